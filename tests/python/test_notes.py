# What a call says besides its result: its notes on the logger "kvx" at INFO, in the
# module's words, and an argument it could not follow as a kvx.KvxWarning.
import logging
import subprocess
import sys
import threading
import warnings

import pytest

import kvx

SEARCH = dict(bus="sim:kvx910@5", address=1, search=True, virtual_time=True)
FOUND = "found the kvx910 at GPIB0 address 5; a Scope opened without an address looks there first"
REMEMBERED = ("using GPIB0 address 5, where an earlier search=True found the kvx910"
              " (address=1 talks to 1; kvx forget forgets it)")
NOT_SIMULATED = "virtual_time=True is for simulated boards; GPIB0 runs in real time"
REFUSED_PORT = "prologix:tcp:127.0.0.1:1"  # nothing listens there; opening does not connect


def notes(caplog):
    return [record.getMessage() for record in caplog.records if record.name == "kvx"]


def acquire_ch1(scope):
    assert len(scope.acquire("CH1")) > 0


def acquire_nothing_found(scope):
    with pytest.raises(kvx.DriverError, match="All addresses searched"):
        scope.acquire("CH1")


@pytest.mark.parametrize(
    "arguments, work, said",
    [
        (SEARCH, acquire_ch1, ["searching the bus", FOUND]),
        (dict(virtual_time=True, sim="silent=1", search=True), acquire_nothing_found, ["searching the bus"]),
        (dict(virtual_time=True, sim="refuse-message=3", retries=1), acquire_ch1, ["retrying"]),
        (dict(virtual_time=True), acquire_ch1, []),
    ],
    ids=["found elsewhere", "found nowhere", "retried", "nothing to note"],
)
def test_the_notes_of_a_call_are_logged_at_info_in_order(caplog, arguments, work, said):
    caplog.set_level(logging.INFO, logger="kvx")
    with kvx.Scope(**arguments) as scope:
        work(scope)
    assert notes(caplog) == said
    assert all(record.levelno == logging.INFO for record in caplog.records if record.name == "kvx")


def test_an_address_a_search_found_is_noted_where_it_is_used(caplog):
    caplog.set_level(logging.INFO, logger="kvx")
    with kvx.Scope(**SEARCH) as scope:
        acquire_ch1(scope)
    caplog.clear()
    with kvx.Scope(bus="sim:kvx910@5", virtual_time=True) as scope:
        acquire_ch1(scope)
    assert notes(caplog) == [REMEMBERED]
    caplog.clear()
    # An address given is used without a word.
    with kvx.Scope(bus="sim:kvx910@5", address=5, virtual_time=True) as scope:
        acquire_ch1(scope)
    assert notes(caplog) == []


def test_the_notes_are_logged_from_the_thread_that_called(caplog):
    caplog.set_level(logging.INFO, logger="kvx")
    # The model named, so that the search is the acquisition's and not the opening's.
    with kvx.Scope(**SEARCH, model="kvx910") as scope:
        worker = threading.Thread(target=acquire_ch1, args=(scope,))
        worker.start()
        worker.join()
    caller = {record.getMessage(): record.thread for record in caplog.records if record.name == "kvx"}
    assert caller == {"searching the bus": worker.ident, FOUND: threading.get_ident()}


@pytest.mark.parametrize(
    "configured, shown",
    [("", ""), ("logging.basicConfig(level=logging.INFO)", f"INFO:kvx:searching the bus\nINFO:kvx:{FOUND}\n")],
    ids=["by default", "basicConfig at INFO"],
)
def test_a_script_sees_the_notes_only_when_it_asks_for_them(configured, shown):
    script = (
        f"import logging, kvx\n{configured}\n"
        "with kvx.Scope(bus='sim:kvx910@5', address=1, search=True, virtual_time=True) as scope:\n"
        "    scope.acquire('CH1')\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stderr == shown


@pytest.mark.parametrize(
    "bus, virtual_time, warned",
    [
        (REFUSED_PORT, True, [NOT_SIMULATED]),
        ("linux-gpib library=/nonexistent/libgpib.so", True, [NOT_SIMULATED]),
        ("sim:kvx910@1", True, []),
        (REFUSED_PORT, False, []),
    ],
    ids=["prologix", "linux-gpib", "simulated", "real time asked"],
)
def test_virtual_time_on_a_board_that_is_not_simulated_is_a_warning(caplog, bus, virtual_time, warned):
    caplog.set_level(logging.INFO, logger="kvx")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        scope = kvx.Scope(bus=bus, virtual_time=virtual_time)
    assert [(warning.category, str(warning.message)) for warning in caught] == [(kvx.KvxWarning, text) for text in warned]
    assert all(warning.filename == __file__ for warning in caught)  # the script's line that opened the scope
    assert notes(caplog) == []  # a warning, not a note as well
    # The scope runs on, in real time.
    assert scope.info()["file"].endswith("kvx910.so")
    scope.close()


def mapped(build):
    with open("/proc/self/maps") as maps:
        return any(line.rstrip().endswith("/" + build + ".so") for line in maps)


def test_a_warning_made_an_error_raises_and_leaves_no_scope_open(caplog):
    caplog.set_level(logging.INFO, logger="kvx")
    with kvx.Scope("kvx950", bus="sim:kvx950@5", address=1, search=True, virtual_time=True) as scope:
        acquire_ch1(scope)
    caplog.clear()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(kvx.KvxWarning, match=NOT_SIMULATED):
            kvx.Scope("kvx950", bus=REFUSED_PORT, virtual_time=True)
        # The note said before the warning is not lost to it.
        assert notes(caplog) == [REMEMBERED.replace("kvx910", "kvx950")]
        # The driver is unloaded and another scope opens; a call that warns nothing runs as ever.
        assert not mapped("kvx950")
        with kvx.Scope("kvx950", bus="sim:kvx950@1", address=1, virtual_time=True) as scope:
            acquire_ch1(scope)


def test_the_warning_class_is_a_user_warning_with_help():
    assert issubclass(kvx.KvxWarning, UserWarning)
    assert not issubclass(kvx.KvxWarning, kvx.Error)
    assert "virtual_time" in kvx.KvxWarning.__doc__
    assert kvx.KvxWarning.__module__ == "kvx"
    # The first name stays for the scripts that use it, out of a star import's way.
    assert kvx.Warning is kvx.KvxWarning
    assert "KvxWarning" in kvx.__all__ and "Warning" not in kvx.__all__

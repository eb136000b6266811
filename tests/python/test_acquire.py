# Acquisitions through kvx.Scope: the same volts as the kvx command, envelopes,
# a round trip through a reference memory, and the failures as exceptions.
import os
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import kvx
from conftest import file_size_limit, read_csv, run_kvx


@pytest.mark.parametrize("settings", [["mode=sample"], ["mode=envelope", "envelopes=10"]], ids=["sample", "envelope"])
def test_acquire_gives_the_volts_that_kvx_writes(settings):
    mode = settings[0].split("=")[1]
    options = [word for setting in settings for word in ("--sim", setting)]
    run_kvx("--sim-time", "virtual", *options, "acquire", "CH1", "--csv", "ch1.csv", "-o", "ch1.isf")
    table = read_csv("ch1.csv")
    with kvx.Scope("kvx910", virtual_time=True, sim=settings) as scope:
        waveform = scope.acquire("CH1")
    assert waveform.envelope == (mode == "envelope")
    assert waveform.name == "CH1"
    assert waveform.model == "kvx910"
    np.testing.assert_allclose(waveform.times, table["time_s"], rtol=1e-5, atol=1e-12)
    if mode == "envelope":
        assert waveform.upper.dtype == np.int8 and waveform.lower.dtype == np.int8
        assert (waveform.upper >= waveform.lower).all()
        np.testing.assert_allclose(waveform.upper_volts, table["upper_V"], rtol=1e-5, atol=1e-9)
        np.testing.assert_allclose(waveform.lower_volts, table["lower_V"], rtol=1e-5, atol=1e-9)
        with pytest.raises(ValueError, match="envelope"):
            waveform.levels
    else:
        assert waveform.levels.dtype == np.int8
        np.testing.assert_allclose(waveform.volts, table["value_V"], rtol=1e-5, atol=1e-9)
        np.testing.assert_allclose(waveform.volts, waveform.offset + waveform.levels * waveform.volts_per_level)
        with pytest.raises(ValueError, match="plain"):
            waveform.upper
    assert waveform.markers == (0, len(waveform) - 1)


def test_a_numpy_sine_sent_to_ref1_comes_back_within_half_a_level(tmp_path):
    points = 1000
    sine = 0.8 * np.sin(np.linspace(0, 4 * np.pi, points)) + 0.1
    sent = kvx.Waveform.from_volts(sine, 2e-6, name="sine")
    scope_folder = str(tmp_path / "scope")
    with kvx.Scope(virtual_time=True, sim_state=scope_folder) as scope:
        scope.send(sent, "REF1", allocate=points)
    # The reference memory lives on in the scope's folder, for a scope opened anew.
    with kvx.Scope(virtual_time=True, sim_state=scope_folder) as scope:
        back = scope.acquire("REF1")
    assert len(back) == points
    assert back.sample_interval == pytest.approx(2e-6)
    assert np.abs(back.volts - sine).max() <= back.volts_per_level / 2 + 1e-12


def test_the_points_between_the_markers_go_where_start_at_says(tmp_path):
    ramp = kvx.Waveform.from_volts(np.linspace(-1, 1, 1000), 1e-6)
    with kvx.Scope(virtual_time=True, sim_state=str(tmp_path / "scope")) as scope:
        scope.send(ramp, "REF1", allocate=1000)
        scope.send(ramp, "REF1", markers=(100, 299), start_at=50)
        back = scope.acquire("REF1")
    expected = np.concatenate([ramp.volts[:50], ramp.volts[100:300], ramp.volts[250:]])
    np.testing.assert_allclose(back.volts, expected, atol=ramp.volts_per_level / 2)
    assert ramp.markers == (0, 999)  # the waveform's own markers are left as they were


def test_an_envelope_goes_to_a_reference_and_comes_back_with_dont_care_fill(tmp_path):
    settings = dict(sim_state=str(tmp_path / "scope"), sim=["mode=envelope", "envelopes=10"], virtual_time=True)
    with kvx.Scope(**settings) as scope:
        envelope = scope.acquire("CH1")
        scope.send(envelope, "REF1", allocate=1000)
        back = scope.acquire("REF1")
        np.testing.assert_array_equal(back.upper, envelope.upper)
        np.testing.assert_array_equal(back.lower, envelope.lower)
        scope.send(envelope, "REF1", markers=(0, 99), start_at=10, dont_care_fill=True)
        filled = scope.acquire("REF1")
    # Before Start At the memory holds don't-care pairs: lower 127 above upper -128.
    assert (filled.upper[:10] == -128).all() and (filled.lower[:10] == 127).all()
    np.testing.assert_array_equal(filled.upper[10:110], envelope.upper[:100])
    np.testing.assert_array_equal(filled.lower[10:110], envelope.lower[:100])


@pytest.mark.parametrize(
    "arguments, message",
    [(dict(target="REF9"), "no reference memory REF9"), (dict(target="REF1", allocate=12345), "cannot be allocated")],
)
def test_a_send_the_dialog_cannot_do_is_cancelled(arguments, message):
    ramp = kvx.Waveform.from_volts(np.linspace(-1, 1, 100), 1e-6)
    with kvx.Scope(virtual_time=True) as scope:
        with pytest.raises(kvx.Cancelled, match=message):
            scope.send(ramp, **arguments)


def test_an_acquisition_can_replace_a_waveform():
    with kvx.Scope(virtual_time=True) as scope:
        first = scope.acquire("CH1", name="first")
        replaced = scope.acquire("CH2", replace=first)
        fresh = scope.acquire("CH2")
    assert replaced is first
    assert first.name == "first"
    np.testing.assert_array_equal(first.levels, fresh.levels)


def test_a_source_the_scope_has_no_waveform_in_is_cancelled():
    with kvx.Scope(virtual_time=True, sim="ch2=off") as scope:
        with pytest.raises(kvx.Cancelled, match="no waveform in CH2"):
            scope.acquire("CH2")
        assert len(scope.acquire("CH1")) > 0


@pytest.mark.parametrize(
    "arguments",
    [dict(address=7, bus="sim:kvx910@1"), dict(sim="silent=1")],
    ids=["nobody at the address", "silent scope"],
)
def test_a_scope_that_does_not_answer_raises_scope_not_found(arguments):
    with kvx.Scope(virtual_time=True, **arguments) as scope:
        with pytest.raises(kvx.ScopeNotFound, match="search=True"):
            scope.acquire("CH1")


def test_a_search_that_finds_nothing_is_the_drivers_error_and_takes_no_real_time():
    started = time.monotonic()
    with kvx.Scope(virtual_time=True, sim="silent=1", search=True) as scope:
        with pytest.raises(kvx.DriverError) as raised:
            scope.acquire("CH1")
    # The search waits on every address; on the real clock that takes seconds.
    assert time.monotonic() - started < 2.5
    assert raised.value.id == 1102
    assert "All addresses searched" in raised.value.text


@pytest.mark.parametrize(
    "sim, retries, expected_id",
    [("refuse-message=3", 0, 1100), ("refuse-message=3", 1, None), ("no-reply=wfmpre:CH1:ymult?", 0, 1100)],
)
def test_a_fault_of_the_scope_raises_the_drivers_error_unless_retried(sim, retries, expected_id):
    with kvx.Scope(virtual_time=True, sim=sim, retries=retries) as scope:
        if expected_id is None:
            assert len(scope.acquire("CH1")) > 0
            return
        with pytest.raises(kvx.DriverError) as raised:
            scope.acquire("CH1")
    assert raised.value.id == expected_id
    assert str(raised.value).startswith(f"E{expected_id}: ")
    assert raised.value.text in str(raised.value)


def test_a_second_thread_is_refused_while_a_driver_call_runs():
    scope = kvx.Scope(sim="silent=1")  # real time: the call waits about a second
    outcome = {}

    def acquire():
        while True:
            try:
                scope.acquire("CH1")
            except kvx.ScopeNotFound as error:
                outcome["error"] = error
                return
            except RuntimeError:
                continue  # refused: this thread came while the other was in info()

    worker = threading.Thread(target=acquire)
    worker.start()
    refusal = None
    # This thread runs only because the call released the interpreter's lock.
    while worker.is_alive() and refusal is None:
        try:
            scope.info()
        except RuntimeError as error:
            refusal = error
        time.sleep(0.005)
    worker.join()
    scope.close()
    assert refusal is not None and "one call at a time" in str(refusal)
    assert isinstance(outcome.get("error"), kvx.ScopeNotFound)


def test_one_scope_at_a_time_and_none_after_close():
    scope = kvx.Scope(virtual_time=True)
    with pytest.raises(RuntimeError, match="already open"):
        kvx.Scope(virtual_time=True)
    scope.close()
    assert scope.closed
    with pytest.raises(RuntimeError, match="closed"):
        scope.acquire("CH1")
    with kvx.Scope(virtual_time=True) as again:
        assert not again.closed
    assert again.closed


@pytest.mark.parametrize(
    "arguments, message",
    [
        (dict(model="kvx999"), "unknown model"),
        (dict(sim="colour=red"), "unknown key"),
        (dict(sim=["mode=envelope", "record-length=1"]), "record-length"),
        (dict(resource="GPIB9::5::INSTR"), "resource"),
        (dict(resource="GPIB0::5::INSTR", address=5), "leave board"),
        (dict(address=31), "address"),
        (dict(retries=-1), "retries"),
    ],
)
def test_arguments_that_do_not_fit_are_value_errors(arguments, message):
    with pytest.raises(ValueError, match=message) as raised:
        kvx.Scope(**arguments)
    assert "--" not in str(raised.value)  # the arguments in the module's words, not kvx's options


@pytest.mark.parametrize(
    "arguments, reason",
    [
        (dict(bus="nonsense:x"), "bus: unknown backend 'nonsense'"),
        (dict(sim_state="/etc/passwd"), "cannot use /etc/passwd as a folder"),
        (dict(bus="sim:kvx910@1", address=5, sim_state="scope"), "sim_state and sim: no simulated scope on GPIB0 address 5"),
    ],
)
def test_a_scope_that_cannot_be_opened_says_why_and_leaves_none_open(arguments, reason):
    with pytest.raises(kvx.Error) as raised:
        kvx.Scope(virtual_time=True, **arguments)
    assert str(raised.value) == reason or str(raised.value).startswith(reason + ":")
    assert "--" not in str(raised.value)
    with kvx.Scope(virtual_time=True) as scope:
        assert len(scope.acquire("CH1")) > 0


def test_a_board_that_fails_says_why_in_every_call():
    # Nothing listens on port 1: the board cannot connect, and a search would not help.
    with kvx.Scope(bus="prologix:tcp:127.0.0.1:1") as scope:
        for _ in range(2):
            with pytest.raises(kvx.BusError) as raised:
                scope.acquire("CH1")
            assert isinstance(raised.value, ConnectionError) and isinstance(raised.value, kvx.Error)
            assert str(raised.value).startswith("GPIB0 prologix: cannot connect to 127.0.0.1:1")
            assert str(raised.value).endswith("; No KVX91X on GPIB0 address 1")


def test_a_scope_not_found_where_a_search_found_it_names_that_address():
    with kvx.Scope(bus="sim:kvx910@5", address=1, search=True, virtual_time=True) as scope:
        assert len(scope.acquire("CH1")) > 0
    with kvx.Scope(bus="sim:kvx910@6", virtual_time=True) as scope:
        with pytest.raises(kvx.ScopeNotFound) as raised:
            scope.acquire("CH1")
    assert str(raised.value) == "No KVX91X on GPIB0 address 5 (search=True searches the bus)"


def test_state_that_cannot_be_kept_is_an_error_of_close(tmp_path):
    folder = tmp_path / "scope"
    ramp = kvx.Waveform.from_volts(np.linspace(-1, 1, 1000), 1e-6)
    with kvx.Scope(virtual_time=True, sim_state=str(folder)) as scope:
        scope.send(ramp, "REF1", allocate=1000)
    kept = {name: (folder / name).read_bytes() for name in os.listdir(folder)}
    scope = kvx.Scope(virtual_time=True, sim_state=str(folder))
    scope.send(ramp, "REF2", allocate=1000)
    # A full disk makes the save of REF2 fail.
    with file_size_limit(1024):
        with pytest.raises(kvx.Error, match="the simulated scope is not saved: cannot write .*File too large"):
            scope.close()
    assert scope.closed
    assert {name: (folder / name).read_bytes() for name in os.listdir(folder)} == kept


def test_the_progress_line_of_kvx_is_not_drawn_on_a_scripts_terminal():
    script = "import kvx\nwith kvx.Scope(virtual_time=True, sim='record-length=75000') as s:\n    s.acquire('CH1')\n"
    controller, terminal = os.openpty()
    try:
        done = subprocess.run([sys.executable, "-c", script], stderr=terminal, stdout=subprocess.PIPE, timeout=60)
        os.set_blocking(controller, False)
        try:
            shown = os.read(controller, 65536)
        except BlockingIOError:
            shown = b""
    finally:
        os.close(terminal)
        os.close(controller)
    assert done.returncode == 0
    assert shown == b""


def test_a_resource_string_places_the_scope():
    with kvx.Scope("kvx920", resource="GPIB1::5::3::INSTR", virtual_time=True) as scope:
        assert repr(scope) == "<kvx.Scope kvx920 at GPIB1::5::3::INSTR>"
        assert len(scope.acquire("CH1")) > 0
    assert repr(scope).endswith(", closed>")


MAX_RECORD_LENGTHS = {"kvx910": 75000, "kvx270": 15000, "kvx920": 50000, "kvx930": 30000,
                      "kvx940": 15000, "kvx250": 2000, "kvx230": 2000, "kvx950": 1000}


@pytest.mark.parametrize("model", MAX_RECORD_LENGTHS)
def test_info_is_what_the_build_answers(model):
    with kvx.Scope(model, virtual_time=True) as scope:
        info = scope.info()
    assert info["driver_version"] == ("3.01.00" if model in ("kvx910", "kvx270") else "3.00")
    assert info["limits"]["max_record_length"] == MAX_RECORD_LENGTHS[model]
    assert (info["limits"]["highest_level"], info["limits"]["lowest_level"]) == (127, -128)
    assert info["file"].endswith(model + ".so")
    assert (info["valid_buses"], info["transfer_capability"], info["external_clock"]) == (1, 0, 0)


def test_a_scope_found_by_a_search_is_found_again_without_an_address():
    with kvx.Scope(bus="sim:kvx910@5", address=1, search=True, virtual_time=True) as scope:
        assert len(scope.acquire("CH1")) > 0
    with kvx.Scope(bus="sim:kvx910@5", virtual_time=True) as scope:
        assert len(scope.acquire("CH1")) > 0
    # An address given is where the scope is looked for.
    with kvx.Scope(bus="sim:kvx910@5", address=1, virtual_time=True) as scope:
        with pytest.raises(kvx.ScopeNotFound):
            scope.acquire("CH1")


def test_a_virtual_time_acquisition_waits_out_timeouts_at_once():
    started = time.monotonic()
    # The refused message costs the driver a ten-second timeout on the real clock.
    with kvx.Scope(virtual_time=True, sim="refuse-message=3", retries=1) as scope:
        waveform = scope.acquire("CH1")
    assert time.monotonic() - started < 3
    assert len(waveform) == 1000

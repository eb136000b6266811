# Scopes open side by side in one process, and a scope closed while another thread
# is inside a call of the driver.
import gc
import threading
import time

import numpy as np
import pytest

import kvx

TWO_ON_ONE_BOARD = "sim scope=kvx910@1 scope=kvx270@2"


@pytest.mark.parametrize(
    "first, second",
    [
        # One board that names both scopes; the second takes the bus as the first set it up.
        (dict(model="kvx910", bus=TWO_ON_ONE_BOARD), dict(model="kvx270", address=2)),
        (dict(model="kvx910", bus=TWO_ON_ONE_BOARD), dict(model="kvx270", address=2, bus=TWO_ON_ONE_BOARD)),
        # Each its built-in simulated scope, on a board of its own.
        (dict(model="kvx950"), dict(model="kvx230", board=1)),
    ],
)
def test_two_models_are_open_at_once_and_each_acquires_from_its_own_scope(first, second):
    with kvx.Scope(virtual_time=True, **first) as one, kvx.Scope(virtual_time=True, **second) as other:
        for scope in (one, other, one):
            waveform = scope.acquire("CH1")
            assert waveform.model == scope.model and len(waveform) > 0
        assert first["model"] in one.info()["file"] and second["model"] in other.info()["file"]
    # The first closed, the second goes on alone, and the first's build opens again.
    one = kvx.Scope(virtual_time=True, **first)
    other = kvx.Scope(virtual_time=True, **second)
    one.close()
    assert len(other.acquire("CH1")) > 0
    with kvx.Scope(virtual_time=True, **first) as again:
        assert len(again.acquire("CH1")) > 0
    other.close()


@pytest.mark.parametrize(
    "second, exception, message",
    [
        (dict(model="kvx910", board=1), RuntimeError, "kvx910 is already open.*one scope at a time"),
        (dict(model="kvx270"), RuntimeError, "kvx910 is open at GPIB0::1::INSTR.*one address"),
        (dict(model="kvx270", address=2, bus="sim scope=kvx270@2"), kvx.Error, "GPIB0 is set up as"),
        # The clock is the process's.
        (dict(model="kvx270", board=1, virtual_time=False), kvx.Error, "virtual clock"),
    ],
)
def test_a_scope_that_cannot_be_open_beside_another_says_why(second, exception, message):
    with kvx.Scope("kvx910", virtual_time=True) as first:
        with pytest.raises(exception, match=message):
            kvx.Scope(**{"virtual_time": True, **second})
        assert len(first.acquire("CH1")) > 0


def test_a_scope_deleted_while_another_thread_reads_a_file_is_closed_and_opens_again(tmp_path):
    kvx.Waveform.from_volts(np.linspace(-1, 1, 20000), 1e-6).save_isf("ramp.isf")
    folder = tmp_path / "scope"
    scope = kvx.Scope(virtual_time=True, sim_state=folder)
    stop = threading.Event()
    reads = []

    def read():
        while not stop.is_set():
            try:
                reads.append(len(kvx.read_isf("ramp.isf")))
            except RuntimeError:
                continue  # refused: the scope was closing

    reader = threading.Thread(target=read)
    reader.start()
    while not reads and reader.is_alive():
        time.sleep(0.001)
    del scope
    gc.collect()
    stop.set()
    reader.join()
    # Closed, its state folder's lock let go: the same build opens on it at once.
    with kvx.Scope(virtual_time=True, sim_state=folder) as again:
        assert len(again.acquire("CH1")) > 0
    assert set(reads) == {20000}


def test_a_scope_deleted_while_another_thread_is_in_a_call_waits_for_it_then_closes(tmp_path):
    folder = tmp_path / "scope"
    scope = kvx.Scope("kvx910", sim_state=folder)
    silent = kvx.Scope("kvx270", board=1, sim="silent=1")  # real time: the call waits about a second
    outcome = {}

    def acquire():
        try:
            silent.acquire("CH1")
        except kvx.ScopeNotFound as error:
            outcome["error"] = error

    worker = threading.Thread(target=acquire)
    worker.start()
    # Refused while the worker's call runs, which released the interpreter's lock.
    while worker.is_alive():
        try:
            scope.info()
        except RuntimeError as refusal:
            assert "one call at a time" in str(refusal)
            break
        time.sleep(0.005)
    del scope  # waits for the worker's call, letting it finish with the interpreter
    worker.join()
    assert isinstance(outcome.get("error"), kvx.ScopeNotFound)
    with kvx.Scope("kvx910", sim_state=folder) as again:
        assert not again.closed
    silent.close()

# Ctrl-C during a call: SIGINT ends the call by the driver's own error paths at once,
# KeyboardInterrupt is raised with the call's failure as its context, and the next
# call works. On the real clock, where a board's waits take seconds.
import logging
import signal
import socket
import threading
import time

import pytest

import kvx

SEARCH_NOTHING = dict(sim="silent=1", search=True)


def interrupted(scope, delay):
    """An acquisition of CH1 that SIGINT interrupts `delay` seconds in: the
    KeyboardInterrupt and how long it came after the signal."""
    return interrupted_call(lambda: scope.acquire("CH1"), delay)


def interrupted_call(call, delay):
    """The call, which SIGINT interrupts `delay` seconds in: the KeyboardInterrupt
    and how long it came after the signal."""
    main = threading.main_thread().ident
    sent = {}

    def press_ctrl_c():
        sent["at"] = time.monotonic()
        signal.pthread_kill(main, signal.SIGINT)

    timer = threading.Timer(delay, press_ctrl_c)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt) as raised:
            call()
        return raised.value, time.monotonic() - sent["at"]
    finally:
        timer.join()


@pytest.mark.parametrize(
    "arguments, delay, context, box",
    [
        # The board's one-second wait at the start of every acquisition.
        (dict(), 0.3, kvx.ScopeNotFound, None),
        # The search's 100 ms on each of the 30 addresses, after the board's wait.
        (SEARCH_NOTHING, 1.6, kvx.DriverError, "All addresses searched"),
    ],
    ids=["board wait", "search"],
)
def test_sigint_during_a_call_raises_keyboard_interrupt_at_once_and_the_next_call_works(
    caplog, arguments, delay, context, box
):
    caplog.set_level(logging.INFO, logger="kvx")
    with kvx.Scope(**arguments) as scope:
        started = time.monotonic()
        interrupt, after = interrupted(scope, delay)
        assert after < 0.1
        assert time.monotonic() - started < delay + 0.5
        # What the driver said as it unwound is not lost.
        assert isinstance(interrupt.__context__, context)
        if box:
            assert interrupt.__context__.id == 1102 and box in interrupt.__context__.text
        if arguments is SEARCH_NOTHING:
            assert [r.getMessage() for r in caplog.records if r.name == "kvx"] == ["searching the bus"]
            return
        assert len(scope.acquire("CH1")) == 1000


def test_the_scripts_own_handler_of_sigint_runs_in_place_of_keyboard_interrupt():
    called = []

    def handler(number, frame):
        called.append(number)

    previous = signal.signal(signal.SIGINT, handler)
    try:
        with kvx.Scope() as scope:
            main = threading.main_thread().ident
            timer = threading.Timer(0.3, lambda: signal.pthread_kill(main, signal.SIGINT))
            timer.start()
            # The handler raises nothing: the call fails as the driver's error paths left it.
            with pytest.raises(kvx.ScopeNotFound):
                scope.acquire("CH1")
            timer.join()
            assert called == [signal.SIGINT]
            assert signal.getsignal(signal.SIGINT) is handler  # back in place after the call
            assert len(scope.acquire("CH1")) == 1000
    finally:
        signal.signal(signal.SIGINT, previous)
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler


def test_a_call_in_another_thread_runs_on_while_the_main_thread_takes_the_interrupt():
    outcome = {}
    with kvx.Scope() as scope:

        def acquire():
            outcome["points"] = len(scope.acquire("CH1"))

        worker = threading.Thread(target=acquire)
        worker.start()
        time.sleep(0.3)
        with pytest.raises(KeyboardInterrupt):
            signal.raise_signal(signal.SIGINT)
            time.sleep(5)  # the interrupt comes in the first moment of it
        worker.join()
    assert outcome == {"points": 1000}


@pytest.fixture
def silent_adapter():
    """A "++" adapter's port that takes the connection and never answers: every read
    waits out the adapter's 10 s timeout."""
    listener = socket.create_server(("127.0.0.1", 0))
    accepted = []
    threading.Thread(target=lambda: accepted.append(listener.accept()[0]), daemon=True).start()
    yield f"prologix:tcp:127.0.0.1:{listener.getsockname()[1]}"
    for connection in accepted:
        connection.close()
    listener.close()


@pytest.mark.parametrize("model, delay", [("auto", 0.3), ("kvx910", 1.5)], ids=["asking the model", "acquiring"])
def test_sigint_during_a_read_from_a_silent_adapter_ends_it_at_once(silent_adapter, model, delay):
    def call():
        # The model is asked of the scope as the scope opens; an acquisition reads after the board's wait.
        with kvx.Scope(model, bus=silent_adapter) as scope:
            scope.acquire("CH1")

    started = time.monotonic()
    _, after = interrupted_call(call, delay)
    assert after < 0.1
    assert time.monotonic() - started < delay + 0.5
    with kvx.Scope(virtual_time=True) as scope:
        assert len(scope.acquire("CH1")) == 1000

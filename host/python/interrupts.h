// Ctrl-C during a call of the driver. Python's own handler of SIGINT runs only once
// the main thread is back in the interpreter, which the call keeps away for seconds;
// for the call's length a handler of the module's raises the platform's interrupt
// instead (win16/interrupt.h), so that the call unwinds by the driver's own error
// paths at once, and afterwards Python's handler runs as if the signal came then.
#pragma once

#include <pybind11/pybind11.h>

#include <csignal>

class CallInterrupts {
public:
    // With the interpreter's lock held. Only on the main thread, which Python's
    // signals go to, and only while Python handles SIGINT (not ignored, not the
    // system's default).
    explicit CallInterrupts(unsigned long mainThread);
    ~CallInterrupts() { end(); }
    CallInterrupts(const CallInterrupts&) = delete;
    CallInterrupts& operator=(const CallInterrupts&) = delete;

    // Python's handler back in place; whether an interrupt came during the call.
    bool end();

private:
    bool installed_ = false;
    struct sigaction previous_ {};
};

// Python's handler of SIGINT run now: KeyboardInterrupt by default, with `failure`
// (the exception the call's own failure raises, or None) as its context. Returns
// when the script's handler raised nothing.
void runInterruptHandler(pybind11::object failure);

/*
 * Swaps the process's SIGINT handler for one that raises the platform's interrupt while a driver
 * call runs, then restores the old one and, if asked, replays the signal to Python.
 */
#include "host/python/interrupts.h"

#include "win16/interrupt.h"

namespace {

void raiseTheInterrupt(int) { win16::raiseInterrupt(); }

}  // namespace

CallInterrupts::CallInterrupts(unsigned long mainThread) {
    if (PyThread_get_thread_ident() != mainThread) return;
    if (sigaction(SIGINT, nullptr, &previous_) != 0) return;
    const bool pythonHandles =
        (previous_.sa_flags & SA_SIGINFO) || (previous_.sa_handler != SIG_IGN && previous_.sa_handler != SIG_DFL);
    if (!pythonHandles) return;
    struct sigaction handler {};
    handler.sa_handler = raiseTheInterrupt;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0;  // no restart: a blocking system call returns at once
    // Cleared before the handler goes in: a leftover interrupt is not counted for this call, and
    // one that comes right after is not wiped.
    win16::clearInterrupt();
    installed_ = sigaction(SIGINT, &handler, nullptr) == 0;
}

bool CallInterrupts::end() {
    if (!installed_) return false;
    // Makes a second end(), such as the destructor's, do nothing.
    installed_ = false;
    sigaction(SIGINT, &previous_, nullptr);
    const bool interrupted = win16::interruptPending();
    win16::clearInterrupt();
    return interrupted;
}

void runInterruptHandler(pybind11::object failure) {
    PyErr_SetInterruptEx(SIGINT);
    if (PyErr_CheckSignals() == 0) return;
    if (!failure.is_none()) {
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        if (traceback) PyException_SetTraceback(value, traceback);
        // SetContext takes over the reference, hence the release().
        PyException_SetContext(value, failure.release().ptr());
        PyErr_Restore(type, value, traceback);
    }
    throw pybind11::error_already_set();
}

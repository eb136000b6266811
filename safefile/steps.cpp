#include "safefile/steps.h"

#include <signal.h>

#include <atomic>

namespace safe_file {

namespace {

// A test switch of the whole process, as the platform's fault switches are.
std::atomic<int> killAt{0};
std::atomic<int> taken{0};

}  // namespace

void killAtStep(int step) {
    killAt = step;
    taken = 0;
}

int stepsTaken() { return taken; }

void stepPoint() {
    int step = ++taken;
    if (step == killAt) raise(SIGKILL);
}

}  // namespace safe_file

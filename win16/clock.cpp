#include "win16/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#include "win16/interrupt.h"
#include "win16/misuse.h"
#include "win16/spin_lock.h"

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using std::chrono::system_clock;

struct Clock {
    win16::SpinLock spin;
    // Changed under the lock; atomic, so that a wait loop's Yield asks without it.
    std::atomic<bool> isVirtual = false;
    // Virtual: the tick count is startTicks + elapsed, cut to 32 bits.
    DWORD startTicks = 0;
    uint64_t elapsed = 0;
    DWORD step = 0;
    // Real: the time of day at one instant of the monotonic source, so that the time
    // of day advances with the ticks (and never jumps when the system time is set).
    steady_clock::time_point steadyBase = steady_clock::now();
    int64_t dayBase = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // While an interrupt is pending, how far each clock reads ahead: a minute more at
    // every read, so that any wait that reads it twice ends; back to 0 once cleared.
    uint64_t ahead = 0;
};

Clock& theClock() {
    static Clock instance;
    return instance;
}

int64_t monotonicMilliseconds() {
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The virtual milliseconds elapsed before this read; moves the clock on by one step.
uint64_t readVirtual(Clock& c) {
    uint64_t before = c.elapsed;
    c.elapsed += c.step;
    return before;
}

// The lead of an interrupted clock at this read.
uint64_t aheadAtRead(Clock& c) {
    constexpr uint64_t leap = 60000;
    c.ahead = win16::interruptPending() ? c.ahead + leap : 0;
    return c.ahead;
}

}  // namespace

// Real: milliseconds of the monotonic source (since boot on Linux), cut to 32 bits.
DWORD GetTickCount() {
    Clock& c = theClock();
    std::lock_guard lock(c.spin);
    const uint64_t ahead = aheadAtRead(c);
    if (!c.isVirtual) return DWORD(uint64_t(monotonicMilliseconds()) + ahead);
    return DWORD(c.startTicks + readVirtual(c) + ahead);
}

// Real: the local time zone (minutes west of UTC, standard time) and daylight flag.
// Virtual: UTC, no daylight saving, so that a test sees the same on every machine.
void _ftime(struct _timeb* now) {
    Clock& c = theClock();
    int64_t ms;
    bool isVirtual;
    {
        std::lock_guard lock(c.spin);
        isVirtual = c.isVirtual;
        ms = int64_t(aheadAtRead(c));
        ms += isVirtual ? int64_t(win16::virtualTimeBase) * 1000 + int64_t(readVirtual(c))
                       : c.dayBase + duration_cast<milliseconds>(steady_clock::now() - c.steadyBase).count();
    }
    now->time = int32_t(ms / 1000);
    now->millitm = uint16_t(ms % 1000);
    now->timezone = 0;
    now->dstflag = 0;
    if (isVirtual) return;
    std::time_t seconds = std::time_t(ms / 1000);
    std::tm local;
    if (!localtime_r(&seconds, &local)) return;
    bool summer = local.tm_isdst > 0;
    now->timezone = int16_t(-local.tm_gmtoff / 60 + (summer ? 60 : 0));
    now->dstflag = summer ? 1 : 0;
}

void Yield() {
    if (win16::virtualClockInUse() || win16::interruptPending()) return;
    std::this_thread::sleep_for(milliseconds(1));
}

namespace win16 {

void useVirtualClock(DWORD startTicks, DWORD stepPerRead) {
    Clock& c = theClock();
    std::lock_guard lock(c.spin);
    c.isVirtual = true;
    c.startTicks = startTicks;
    c.elapsed = 0;
    c.step = stepPerRead;
}

void useRealClock() {
    Clock& c = theClock();
    std::lock_guard lock(c.spin);
    c.isVirtual = false;
}

bool virtualClockInUse() { return theClock().isVirtual; }

void advanceClock(DWORD milliseconds) {
    Clock& c = theClock();
    std::lock_guard lock(c.spin);
    if (!c.isVirtual) {
        recordMisuse("advanceClock: the real clock cannot be moved on");
        return;
    }
    c.elapsed += milliseconds;
}

}  // namespace win16

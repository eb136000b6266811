/*
 * Two listeners drive one status line on standard error: the cursor listener begins and ends a
 * wait, and the traffic listener redraws during it. Bytes and time are counted from the start of
 * that wait, so the rate is its average, not the momentary speed.
 */
#include "host/cli/progress.h"

#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "gpib/traffic.h"
#include "win16/windows.h"

namespace {

using Clock = std::chrono::steady_clock;
// Often enough to look alive, seldom enough not to cost the transfer anything.
constexpr auto redrawInterval = std::chrono::milliseconds(100);

bool waiting = false;
bool drawn = false;
std::uint64_t bytesAtStart = 0;
Clock::time_point startTime, lastDrawn;

void draw(std::uint64_t total) {
    Clock::time_point now = Clock::now();
    // After a hide, drawn is false, so the next traffic redraws at once whatever the interval.
    if (drawn && now - lastDrawn < redrawInterval) return;
    std::uint64_t bytes = total - bytesAtStart;
    double seconds = std::chrono::duration<double>(now - startTime).count();
    // No elapsed time gives rate 0 instead of a division by zero; 3,000,000 bytes in 2 s show as
    // 1.5 MB/s.
    double rate = seconds > 0 ? double(bytes) / seconds : 0;
    const char* unit = "B/s";
    if (rate >= 1e6) {
        rate /= 1e6;
        unit = "MB/s";
    } else if (rate >= 1e3) {
        rate /= 1e3;
        unit = "kB/s";
    }
    std::fprintf(stderr, "\r\033[Kkvx: %" PRIu64 " bytes over the bus, %.1f %s", bytes, rate, unit);
    std::fflush(stderr);
    lastDrawn = now;
    drawn = true;
}

void onTraffic(std::uint64_t total) {
    if (waiting) draw(total);
}

void onCursor(HCURSOR cursor) {
    bool wait = cursor == LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT));
    // A wait cursor set again must not restart the count.
    if (wait == waiting) return;
    waiting = wait;
    if (wait) {
        bytesAtStart = gpib::bytesMoved();
        startTime = Clock::now();
    } else {
        hideProgressLine();
    }
}

}  // namespace

void startProgressLine() {
    if (!isatty(STDERR_FILENO)) return;
    win16::setCursorListener(onCursor);
    gpib::setTrafficListener(onTraffic);
}

void stopProgressLine() {
    hideProgressLine();
    win16::setCursorListener(nullptr);
    gpib::setTrafficListener(nullptr);
    waiting = false;
}

void hideProgressLine() {
    if (!drawn) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn = false;
}

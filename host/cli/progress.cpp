#include "host/cli/progress.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "gpib/traffic.h"
#include "win16/windows.h"

namespace {

// Often enough to look alive, seldom enough not to cost the transfer anything.
constexpr auto redrawInterval = std::chrono::milliseconds(100);

}  // namespace

void ProgressLine::draw(std::uint64_t total) {
    Clock::time_point now = Clock::now();
    if (drawn_ && now - lastDrawn_ < redrawInterval) return;
    std::uint64_t bytes = total - bytesAtStart_;
    double seconds = std::chrono::duration<double>(now - startTime_).count();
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
    lastDrawn_ = now;
    drawn_ = true;
}

// The driver waits a second after it clears the board, before it asks the scope.
void ProgressLine::onInterfaceClear(int board) {
    if (waiting_) return;
    std::fprintf(stderr, "\r\033[Kkvx: GPIB%d cleared, the driver's one-second wait for the board", board);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressLine::onCursor(HCURSOR cursor) {
    bool wait = cursor == LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT));
    if (wait == waiting_) return;
    waiting_ = wait;
    if (wait) {
        hide();
        bytesAtStart_ = gpib::bytesMoved();
        startTime_ = Clock::now();
    } else {
        hide();
    }
}

void ProgressLine::start() {
    if (!isatty(STDERR_FILENO)) return;
    win16::setCursorListener([this](HCURSOR cursor) { onCursor(cursor); });
    gpib::setTrafficListener([this](std::uint64_t total) {
        if (waiting_) draw(total);
    });
    gpib::setInterfaceClearListener([this](int board) { onInterfaceClear(board); });
    listening_ = true;
}

void ProgressLine::stop() {
    hide();
    if (listening_) {
        win16::setCursorListener(nullptr);
        gpib::setTrafficListener(nullptr);
        gpib::setInterfaceClearListener(nullptr);
    }
    listening_ = false;
    waiting_ = false;
}

void ProgressLine::hide() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

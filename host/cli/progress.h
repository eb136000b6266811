// The progress line: while the driver shows the wait cursor and standard error is a
// terminal, one line there shows the data bytes moved over the bus and their rate;
// during the driver's wait after it cleared the board, the line says so.
#pragma once

#include <chrono>
#include <cstdint>

#include "win16/types.h"

class ProgressLine {
public:
    ProgressLine() = default;
    ~ProgressLine() { stop(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Does nothing when standard error is not a terminal.
    void start();
    void stop();
    // Clears the line before other output; the next transfer draws it again.
    void hide();

private:
    using Clock = std::chrono::steady_clock;

    void draw(std::uint64_t total);
    void onCursor(HCURSOR cursor);
    void onInterfaceClear(int board);

    bool listening_ = false;
    bool waiting_ = false;
    bool drawn_ = false;
    std::uint64_t bytesAtStart_ = 0;
    Clock::time_point startTime_, lastDrawn_;
};

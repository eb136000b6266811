// Problems with what a client sends, told once per connection and kind: the first of
// each kind is a trace line ("adapter: ..."), the others are only counted, and the
// count of each kind that came more than once is told when the client leaves. A
// client sending garbage for hours thus gives a handful of lines, not one per message.
// Across connections the lines are rate-limited (a burst of 20, then one a second): a
// flood of hostile clients is told in a few lines, and the lines it cost are counted
// and told, as one, before the next line that is told.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace serve {

struct ProblemCount {
    const char* kind;  // a plural noun phrase: "\"++\" commands ignored"
    size_t count;
};

struct LineBudget {
    static constexpr double burst = 20;
    static constexpr double perSecond = 1;
    double left = burst;
    std::chrono::steady_clock::time_point filled = std::chrono::steady_clock::now();
    size_t untold = 0;  // lines not told since the last one told
};

struct Problems {
    int board = 0;
    const char* who = "";  // the start of each line: "adapter", "socket"
    std::vector<ProblemCount> counts;
    LineBudget budget;  // kept from client to client
};

// A line about a client ("who: " before it), told within the budget.
void tellProblem(Problems& problems, const std::string& text);

// `text` is the trace line of this one problem, without "who: ".
void noteProblem(Problems& problems, const char* kind, const std::string& text);
// The counts as trace lines, and a clean slate for the next client.
void connectionEnded(Problems& problems);

}  // namespace serve

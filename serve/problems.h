// Problems with what a client sends, told once per connection and kind: the first of
// each kind is a trace line ("adapter: ..."), the others are only counted, and the
// count of each kind that came more than once is told when the client leaves. A
// client sending garbage for hours thus gives a handful of lines, not one per message.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace serve {

struct ProblemCount {
    const char* kind;  // a plural noun phrase: "\"++\" commands ignored"
    size_t count;
};

struct Problems {
    int board = 0;
    const char* who = "";  // the start of each line: "adapter", "socket"
    std::vector<ProblemCount> counts;
};

// `text` is the trace line of this one problem, without "who: ".
void noteProblem(Problems& problems, const char* kind, const std::string& text);
// The counts as trace lines, and a clean slate for the next client.
void connectionEnded(Problems& problems);

}  // namespace serve

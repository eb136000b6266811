/*
 * Lets the first problem of a kind through to the trace and counts the repeats until
 * connectionEnded reports and clears them.
 */
#include "serve/problems.h"

#include "gpib/trace.h"

namespace serve {

void noteProblem(Problems& problems, const char* kind, const std::string& text) {
    for (ProblemCount& seen : problems.counts) {
        if (std::string(seen.kind) != kind) continue;
        ++seen.count;
        return;
    }
    // Only the pointer `kind` is kept, so its text must last until connectionEnded clears the
    // counts.
    problems.counts.push_back({kind, 1});
    gpib::addTrace(problems.board, std::string(problems.who) + ": " + text);
}

void connectionEnded(Problems& problems) {
    for (const ProblemCount& seen : problems.counts)
        if (seen.count > 1)
            gpib::addTrace(problems.board, std::string(problems.who) + ": " + std::to_string(seen.count) + " " +
                                               seen.kind + " on this connection, the first of them told above");
    problems.counts.clear();
}

}  // namespace serve

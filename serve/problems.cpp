#include "serve/problems.h"

#include <algorithm>

#include "gpib/trace.h"

namespace serve {

void tellProblem(Problems& problems, const std::string& text) {
    LineBudget& budget = problems.budget;
    const auto now = std::chrono::steady_clock::now();
    budget.left = std::min(LineBudget::burst, budget.left + std::chrono::duration<double>(now - budget.filled).count() *
                                                               LineBudget::perSecond);
    budget.filled = now;
    if (budget.left < 1) {
        ++budget.untold;
        return;
    }
    budget.left -= 1;
    const std::string who = std::string(problems.who) + ": ";
    if (budget.untold > 0)
        gpib::addTrace(problems.board, who + std::to_string(budget.untold) +
                                           " more lines about clients not told: too many came at once");
    budget.untold = 0;
    gpib::addTrace(problems.board, who + text);
}

void noteProblem(Problems& problems, const char* kind, const std::string& text) {
    for (ProblemCount& seen : problems.counts) {
        if (std::string(seen.kind) != kind) continue;
        ++seen.count;
        return;
    }
    problems.counts.push_back({kind, 1});
    tellProblem(problems, text);
}

void connectionEnded(Problems& problems) {
    for (const ProblemCount& seen : problems.counts)
        if (seen.count > 1)
            tellProblem(problems, std::to_string(seen.count) + " " + seen.kind +
                                      " on this connection, the first of them told above");
    problems.counts.clear();
}

}  // namespace serve

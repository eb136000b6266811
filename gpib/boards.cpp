/*
 * Keeps the boards' backends and the setups they were made from, for the whole process. Installing
 * goes in two passes, the old backends out and then the new ones in, and the first lookup of a
 * board applies the configuration before it answers.
 */
#include "gpib/boards.h"

#include "gpib/config.h"
#include "gpib/traced_backend.h"

namespace gpib {

std::array<std::unique_ptr<Backend>, boardCount> boardBackends;
bool boardsInstalled = false;

namespace {

std::array<BoardSetup, boardCount> setupsInUse;

}  // namespace

Backend* boardOnFirstUse(int board) {
    // A configuration that fails still installs empty boards, so later lookups find nullptr
    // instead of trying again.
    resetConfiguration();
    if (board < 0 || board >= boardCount) return nullptr;
    return boardBackends[size_t(board)].get();
}

void installBoards(const std::array<std::optional<BoardSetup>, boardCount>& setups) {
    boardsInstalled = true;
    for (int i = 0; i < boardCount; ++i)
        if (setups[size_t(i)]) {
            boardBackends[size_t(i)].reset();
            setupsInUse[size_t(i)] = *setups[size_t(i)];
        }
    for (int i = 0; i < boardCount; ++i) {
        const auto& setup = setups[size_t(i)];
        // A setup without a kind has emptied its board in the first pass.
        if (!setup || !setup->kind) continue;
        if (auto backend = setup->kind->make(i, setup->options))
            boardBackends[size_t(i)] = tracedBackend(i, std::move(backend));
    }
}

std::string boardSetupText(int board) {
    if (!boardsInstalled) resetConfiguration();
    if (board < 0 || board >= boardCount || !setupsInUse[size_t(board)].kind) return "";
    const BoardSetup& setup = setupsInUse[size_t(board)];
    std::string text = setup.kind->name;
    for (const Option& option : setup.options) text += " " + option.key + "=" + option.value;
    return text;
}

}  // namespace gpib

/*
 * Holds each board's backend and the setup it came from in two arrays under the same index. Every
 * change goes through installBoards, and a lookup before the first installation goes through
 * resetConfiguration.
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
    resetConfiguration();
    if (board < 0 || board >= boardCount) return nullptr;
    return boardBackends[size_t(board)].get();
}

void installBoards(const std::array<std::optional<BoardSetup>, boardCount>& setups) {
    // Set before any backend is made, so that a board() call from inside a maker does not start
    // the default configuration again.
    boardsInstalled = true;
    for (int i = 0; i < boardCount; ++i)
        if (setups[size_t(i)]) {
            boardBackends[size_t(i)].reset();
            setupsInUse[size_t(i)] = *setups[size_t(i)];
        }
    for (int i = 0; i < boardCount; ++i) {
        const auto& setup = setups[size_t(i)];
        // A setup without a maker has already emptied its board in the first pass, which is how
        // removeBoardsOfKind works.
        if (!setup || !setup->make) continue;
        if (auto backend = setup->make(i))
            boardBackends[size_t(i)] = tracedBackend(i, std::move(backend));
    }
}

void removeBoardsOfKind(std::string_view kind) {
    std::array<std::optional<BoardSetup>, boardCount> setups;
    for (int i = 0; i < boardCount; ++i)
        if (setupsInUse[size_t(i)].kind == kind) setups[size_t(i)] = BoardSetup{};
    installBoards(setups);
}

std::string boardSetupText(int board) {
    if (!boardsInstalled) resetConfiguration();
    if (board < 0 || board >= boardCount) return "";
    return setupsInUse[size_t(board)].text;
}

}  // namespace gpib

#include "gpib/boards.h"

#include "gpib/config.h"
#include "gpib/traced_backend.h"

namespace gpib {

namespace {

std::array<std::unique_ptr<Backend>, boardCount> backends;
std::array<BoardSetup, boardCount> setupsInUse;
bool installed = false;

}  // namespace

Backend* board(int board) {
    if (!installed) resetConfiguration();
    if (board < 0 || board >= boardCount) return nullptr;
    return backends[size_t(board)].get();
}

void installBoards(const std::array<std::optional<BoardSetup>, boardCount>& setups) {
    installed = true;
    for (int i = 0; i < boardCount; ++i)
        if (setups[size_t(i)]) {
            backends[size_t(i)].reset();
            setupsInUse[size_t(i)] = *setups[size_t(i)];
        }
    for (int i = 0; i < boardCount; ++i) {
        const auto& setup = setups[size_t(i)];
        if (!setup || !setup->kind) continue;
        if (auto backend = setup->kind->make(i, setup->options))
            backends[size_t(i)] = tracedBackend(i, std::move(backend));
    }
}

std::string boardSetupText(int board) {
    if (!installed) resetConfiguration();
    if (board < 0 || board >= boardCount || !setupsInUse[size_t(board)].kind) return "";
    const BoardSetup& setup = setupsInUse[size_t(board)];
    std::string text = setup.kind->name;
    for (const Option& option : setup.options) text += " " + option.key + "=" + option.value;
    return text;
}

}  // namespace gpib

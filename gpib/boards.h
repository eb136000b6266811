// The four boards GPIB0..GPIB3 and the backend behind each, for the whole process.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gpib/backend_kinds.h"

namespace gpib {

constexpr int boardCount = 4;

// The traced backends of the boards, and whether a configuration has put them there.
// Inline in board(), which every bus operation of the library's entries goes through.
extern std::array<std::unique_ptr<Backend>, boardCount> boardBackends;
extern bool boardsInstalled;

// board() at the first use in a process, which applies the default configuration
// (gpib/config.h).
Backend* boardOnFirstUse(int board);

// The traced backend behind board `board` (0..3); nullptr when it has none.
inline Backend* board(int board) {
    if (!boardsInstalled) [[unlikely]]
        return boardOnFirstUse(board);
    return unsigned(board) < unsigned(boardCount) ? boardBackends[size_t(board)].get() : nullptr;
}

struct BoardSetup {
    std::string kind;  // the backend's kind, "" for no backend
    std::string text;  // as a configuration line writes it, "" for no backend
    std::function<std::unique_ptr<Backend>(int board)> make;  // nullptr for no backend
};

// Puts new backends behind the boards that have a setup; the others stay as they
// are. Every backend replaced is gone before the new ones are made, so that a new
// simulated bus starts from nothing.
void installBoards(const std::array<std::optional<BoardSetup>, boardCount>& setups);

// Every board whose backend is of that kind has none from now on.
void removeBoardsOfKind(std::string_view kind);

// The backend of the board as a configuration line writes it ("sim scope=kvx910@1"),
// "" for a board without one.
std::string boardSetupText(int board);

}  // namespace gpib

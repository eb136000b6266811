// The bus library's board tables as the build loads them, before any connection: a
// program of its own, so that no other test has initialised a board first (this
// program links the kvx910 build's objects).
#include "driver/bus/bus_library.h"
#include "kit/kit.h"

namespace {

// A descriptor of 0 would be a real board's (the first one the library hands out):
// until a board is initialised, its code names no board.
TEST(BusTables, NoBoardIsFoundBeforeItsFirstInitialisation) {
    for (INT16 boardCode : {-1, -2, -3, -4}) EXPECT_EQ(descriptorOf(boardCode), -1) << boardCode;
}

}  // namespace

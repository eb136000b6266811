// The data bytes that crossed the buses, read and written, for the whole process,
// and each interface clear (after which the driver waits for the board): what a
// progress display counts and says.
#pragma once

#include <cstdint>
#include <functional>

namespace gpib {

std::uint64_t bytesMoved();
// Called after every data transfer with the total so far; nullptr for nobody.
void setTrafficListener(std::function<void(std::uint64_t total)> listener);
void noteBytesMoved(std::uint64_t count);
// Called after every interface clear with its board; nullptr for nobody.
void setInterfaceClearListener(std::function<void(int board)> listener);
void noteInterfaceClear(int board);

}  // namespace gpib

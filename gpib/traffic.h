// The data bytes that crossed the buses, read and written, for the whole process:
// what a progress display counts.
#pragma once

#include <cstdint>
#include <functional>

namespace gpib {

std::uint64_t bytesMoved();
// Called after every data transfer with the total so far; nullptr for nobody.
void setTrafficListener(std::function<void(std::uint64_t total)> listener);
void noteBytesMoved(std::uint64_t count);

}  // namespace gpib

/*
 * Keeps a running total of the bytes moved and hands each new total to one listener.
 */
#include "gpib/traffic.h"

namespace gpib {

namespace {

std::uint64_t total = 0;
void (*trafficListener)(std::uint64_t) = nullptr;

}  // namespace

std::uint64_t bytesMoved() { return total; }

void setTrafficListener(void (*listener)(std::uint64_t total)) { trafficListener = listener; }

// A count of 0 still calls the listener.
void noteBytesMoved(std::uint64_t count) {
    total += count;
    if (trafficListener) trafficListener(total);
}

}  // namespace gpib

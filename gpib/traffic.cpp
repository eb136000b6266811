/*
 * Keeps one process-wide total of data bytes and passes it on, as it does each interface clear, to
 * one listener of each kind.
 */
#include "gpib/traffic.h"

#include <utility>

namespace gpib {

namespace {

std::uint64_t total = 0;
std::function<void(std::uint64_t)> trafficListener;
std::function<void(int)> interfaceClearListener;

}  // namespace

std::uint64_t bytesMoved() { return total; }

void setTrafficListener(std::function<void(std::uint64_t total)> listener) { trafficListener = std::move(listener); }

void noteBytesMoved(std::uint64_t count) {
    // Added first, so that the listener's total includes this transfer; a count of 0 still calls
    // it.
    total += count;
    if (trafficListener) trafficListener(total);
}

void setInterfaceClearListener(std::function<void(int board)> listener) {
    interfaceClearListener = std::move(listener);
}

void noteInterfaceClear(int board) {
    if (interfaceClearListener) interfaceClearListener(board);
}

}  // namespace gpib

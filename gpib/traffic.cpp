#include "gpib/traffic.h"

#include <utility>

namespace gpib {

namespace {

std::uint64_t total = 0;
std::function<void(std::uint64_t)> trafficListener;

}  // namespace

std::uint64_t bytesMoved() { return total; }

void setTrafficListener(std::function<void(std::uint64_t total)> listener) { trafficListener = std::move(listener); }

void noteBytesMoved(std::uint64_t count) {
    total += count;
    if (trafficListener) trafficListener(total);
}

}  // namespace gpib

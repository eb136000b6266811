// How much of a client's input the server holds at once. The scope takes far less;
// these only keep a client from making the server hold unbounded input.
#pragma once

#include <cstddef>

namespace serve {

// A message to the device, blocks and all; also the most one read brings back.
constexpr size_t largestMessage = size_t(16) << 20;
// Text outside blocks in one message, and an adapter's "++" command line.
constexpr size_t longestLine = size_t(64) << 10;

}  // namespace serve

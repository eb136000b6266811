// What the GPIB library's callers see beyond records/gpib.h: the status bits besides
// bit 15, the error codes and the timeout codes, with the values GPIB libraries
// commonly use.
//
// Status word: bit 15 error, bit 14 timeout (the wait ran out), bit 13 END (a read
// ended with END), bit 8 complete (the call finished). Error code, when bit 15 is set:
// 2 no listener, 3 the board is not addressed for the transfer, 4 a bad argument (an
// unknown function code, an address above 30, a timeout code above 17), 6 aborted:
// the wait ran out (with the timeout bit) or an interrupt is pending (without it;
// win16/interrupt.h), 7 no board (a descriptor or name with no backend behind it),
// 0 the backend failed.
// Without bit 15, the setters of the board's own address, timeout and END-on-write put
// the previous value in the error code; every other call leaves it 0.
// The short count is the low word of the byte count.
#pragma once

#include "records/gpib.h"

namespace gpibStatusBits {
constexpr WORD error = gpibError;
constexpr WORD timeout = 0x4000;
constexpr WORD end = 0x2000;
constexpr WORD complete = 0x0100;
}  // namespace gpibStatusBits

namespace gpibErrors {
constexpr WORD backendFailed = 0;
constexpr WORD noListener = 2;
constexpr WORD notAddressed = 3;
constexpr WORD badArgument = 4;
constexpr WORD timedOut = 6;
constexpr WORD aborted = 6;
constexpr WORD noBoard = 7;
}  // namespace gpibErrors

namespace gpibTimeouts {
// Timeout codes 0 to 17: none, 10 us, 30 us, 100 us, 300 us, 1 ms, ... 300 s, 1000 s.
constexpr WORD largestCode = 17;
constexpr DWORD microseconds[largestCode + 1] = {
    0,      10,     30,      100,     300,      1000,     3000,      10000,     30000,
    100000, 300000, 1000000, 3000000, 10000000, 30000000, 100000000, 300000000, 1000000000,
};
}  // namespace gpibTimeouts

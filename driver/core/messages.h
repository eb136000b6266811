// String-table ids of the driver's messages.
#pragma once

#include "win16/types.h"

namespace messages {
constexpr WORD outOfMemory = 300;
constexpr WORD nameExists = 304;
constexpr WORD errorCreatingFile = 306;
constexpr WORD errorWritingDisk = 311;
constexpr WORD scaleTooLarge = 312;
constexpr WORD invalidSampleInterval = 313;
// Shown for a typed entry that yields no interval, and by a clock check that is not silent for a
// request not above 0.
constexpr WORD invalidNumber = 350;
constexpr WORD invalidFilename = 358;
constexpr WORD errorAcquiring = 1100;
constexpr WORD errorSending = 1101;
constexpr WORD nothingFound = 1102;
constexpr WORD tooManyPoints = 1103;
// A Yes/No question when the check has an owner; without one it offers just OK, and the slowest
// interval is taken.
constexpr WORD slowestRate = 1104;
constexpr WORD exceedsReference = 1105;
constexpr WORD cannotAllocateReference = 1106;
}  // namespace messages

/*
 * Sets up a KVX94X build, a scope with two channels, whose control numbers depend on that count
 * and so cannot be copied from a four-channel profile.
 */
#include "driver/core/profile.h"

namespace {
// Ends at 15000, the same value as maxRecordLength.
constexpr DWORD recordLengths[] = {500, 1000, 2500, 5000, 10000, 15000};
}

// defaultSendTarget is defaultAcquireSource plus channelCount, 501 + 2 = 503. The question gives
// 4e-05 as 40.0 usec, and 50 points of it as 2.0 msec/div.
constinit const ModelProfile modelProfile = {
    .generation = 2,
    .familyCode = "940",
    .familyLabel = "KVX94X",
    .modelLabel = "KVX94X",
    .identPrefix = "ORN/KVX 94",
    .moduleName = "WDSOKVX",
    .driverVersion = " 3.00 ",
    .acquireCaption = "Acquire - KVX Series",
    .sendCaption = "Send - KVX 94X Series",
    .maxRecordLength = 15000,
    .recordLengths = recordLengths,
    .allocatesReference = true,
    .acquireStop = 99000,
    .fastestInterval = 4e-13,
    .slowestInterval = 4e-05,
    .stepPattern = {2, 2, 2.5},
    .channelCount = 2,
    .referenceCount = 4,
    .mathCount = 3,
    .helpId = 514,
    .searchId = 515,
    .defaultAcquireSource = 501,
    .defaultSendTarget = 503,
    .sendDialogSize = {203, 130},
    .clockRateDialogHeight = 129,
    .slowestRateQuestion = "KVX94X cannot run at clock rates slower than 40.0 usec/point (2.0 msec/div).  Is 40.0 usec/point acceptable?",
};

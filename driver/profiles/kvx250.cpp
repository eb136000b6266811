/*
 * Fixes at compile time what a KVX250 build knows about its scope; shared code, such as the string
 * table, reads it through the one name modelProfile.
 */
#include "driver/core/profile.h"

namespace {
// In ascending order, with the last entry equal to maxRecordLength.
constexpr DWORD recordLengths[] = {500, 1000, 2000};
}

// The question spells out slowestInterval by hand, so the two change together: 0.1 sec/point times
// 50 points is 5.0 sec/div.
constinit const ModelProfile modelProfile = {
    .generation = 2,
    .familyCode = "250",
    .familyLabel = "KVX2XX",
    .modelLabel = "KVX250",
    .identPrefix = "ORN/KVX 25",
    .moduleName = "WDSOKVX",
    .driverVersion = " 3.00 ",
    .acquireCaption = "Acquire - KVX Series",
    .sendCaption = "Send - KVX 2XX Series",
    .maxRecordLength = 2000,
    .recordLengths = recordLengths,
    .allocatesReference = true,
    .acquireStop = 99000,
    .fastestInterval = 1e-11,
    .slowestInterval = 0.1,
    .stepPattern = {2, 2, 2.5},
    .channelCount = 4,
    .referenceCount = 4,
    .mathCount = 3,
    .helpId = 516,
    .searchId = 517,
    .defaultAcquireSource = 501,
    .defaultSendTarget = 505,
    .sendDialogSize = {203, 130},
    .clockRateDialogHeight = 129,
    .slowestRateQuestion = "KVX2XX cannot run at clock rates slower than 0.1 sec/point (5.0 sec/div).  Is 0.1 sec/point acceptable?",
};

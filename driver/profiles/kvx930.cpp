/*
 * Selects the KVX93X limits, texts and control numbers for a build, all in one constant, so that
 * shared code needs no test for the model to read them.
 */
#include "driver/core/profile.h"

namespace {
// Kept ascending; a new longest length also needs a new maxRecordLength.
constexpr DWORD recordLengths[] = {500, 1000, 2500, 5000, 10000, 15000, 30000};
}

// The rate in the question is slowestInterval written out: 0.4 sec/point at 50 points a division
// is 20.0 sec/div.
constinit const ModelProfile modelProfile = {
    .generation = 2,
    .familyCode = "930",
    .familyLabel = "KVX93X",
    .modelLabel = "KVX93X",
    .identPrefix = "ORN/KVX 93",
    .moduleName = "WDSOKVX",
    .driverVersion = " 3.00 ",
    .acquireCaption = "Acquire - KVX Series",
    .sendCaption = "Send - KVX 93X Series",
    .maxRecordLength = 30000,
    .recordLengths = recordLengths,
    .allocatesReference = true,
    .acquireStop = 99000,
    .fastestInterval = 2e-11,
    .slowestInterval = 0.4,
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
    .slowestRateQuestion = "KVX93X cannot run at clock rates slower than 0.4 sec/point (20.0 sec/div).  Is 0.4 sec/point acceptable?",
};

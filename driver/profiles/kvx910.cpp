/*
 * Holds the KVX91X values that shared code reads as modelProfile; a program links one such
 * profile, since a second would define the same name again.
 */
#include "driver/core/profile.h"

namespace {
// Ascending up to 75000, which maxRecordLength must match.
constexpr DWORD recordLengths[] = {500, 1000, 2500, 5000, 15000, 50000, 75000};
}

// Ten rounds of the steps lead from 4e-12 to 0.04; then 2.5 and 2 give 0.1 and 0.2, the slowest
// interval.
constinit const ModelProfile modelProfile = {
    .generation = 1,
    .familyCode = "910",
    .familyLabel = "KVX91X",
    .modelLabel = "KVX91X",
    .identPrefix = "ORN/KVX 91",
    .moduleName = "WKVX",
    .driverVersion = " 3.01.00 ",
    .acquireCaption = "Acquire - KVX91X Series",
    .sendCaption = "Send - KVX91X Series",
    .maxRecordLength = 75000,
    .recordLengths = recordLengths,
    .allocatesReference = true,
    .acquireStop = 500000,
    .fastestInterval = 4e-12,
    .slowestInterval = 0.2,
    .stepPattern = {2.5, 2, 2},
    .channelCount = 4,
    .referenceCount = 4,
    .mathCount = 3,
    .helpId = 516,
    .searchId = 517,
    .defaultAcquireSource = 501,
    .defaultSendTarget = 505,
    .sendDialogSize = {222, 147},
    .clockRateDialogHeight = 129,
    .slowestRateQuestion = "KVX91X cannot run at clock rates slower than 0.2 sec/point (10.0 sec/div).  Is 0.2 sec/point acceptable?",
};

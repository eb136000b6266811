/*
 * Gives a KVX27X build its limits, captions and control numbers as one constant, whose interval
 * steps 2.5, 2 and 2 multiply to 10, so ten rounds of them lead from 4e-12 to 0.04.
 */
#include "driver/core/profile.h"

namespace {
// The longest length is repeated as maxRecordLength, the number the string table prints when data
// has too many points; change both together.
constexpr DWORD recordLengths[] = {500, 1000, 2500, 5000, 15000};
}

// Slowest interval 0.04 s as the ladder says; message 1104 names that value too.
constinit const ModelProfile modelProfile = {
    .generation = 1,
    .familyCode = "270",
    .familyLabel = "KVX27X",
    .modelLabel = "KVX27X",
    .identPrefix = "ORN/KVX 27",
    .moduleName = "WKVX",
    .driverVersion = " 3.01.00 ",
    .acquireCaption = "Acquire - KVX27X Series",
    .sendCaption = "Send - KVX27X Series",
    .maxRecordLength = 15000,
    .recordLengths = recordLengths,
    .allocatesReference = true,
    .acquireStop = 500000,
    .fastestInterval = 4e-12,
    .slowestInterval = 0.04,
    .stepPattern = {2.5, 2, 2},
    .channelCount = 4,
    .referenceCount = 4,
    .mathCount = 3,
    .helpId = 516,
    .searchId = 517,
    .defaultAcquireSource = 501,
    .defaultSendTarget = 505,
    .sendDialogSize = {206, 130},
    .clockRateDialogHeight = 119,
    .slowestRateQuestion = "KVX27X cannot run at clock rates slower than 0.04 sec/point (2.0 sec/div).  Is 0.04 sec/point acceptable?",
};

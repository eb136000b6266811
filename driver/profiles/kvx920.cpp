/*
 * Describes the KVX92X to the shared driver code as one constant, ready before any dynamic
 * initializer runs because constinit demands constant initialization.
 */
#include "driver/core/profile.h"

namespace {
// The last and largest entry is the maxRecordLength below.
constexpr DWORD recordLengths[] = {500, 1000, 2500, 5000, 10000, 15000, 50000};
}

// The steps 2, 2 and 2.5 make a decade: ten rounds lead from 1e-11 to 0.1, and one more step of 2
// reaches 0.2.
constinit const ModelProfile modelProfile = {
    .generation = 2,
    .familyCode = "920",
    .familyLabel = "KVX92X",
    .modelLabel = "KVX92X",
    .identPrefix = "ORN/KVX 92",
    .moduleName = "WDSOKVX",
    .driverVersion = " 3.00 ",
    .acquireCaption = "Acquire - KVX Series",
    .sendCaption = "Send - KVX 92X Series",
    .maxRecordLength = 50000,
    .recordLengths = recordLengths,
    .allocatesReference = true,
    .acquireStop = 99000,
    .fastestInterval = 1e-11,
    .slowestInterval = 0.2,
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
    .slowestRateQuestion = "KVX92X cannot run at clock rates slower than 0.2 sec/point (10.0 sec/div).  Is 0.2 sec/point acceptable?",
};

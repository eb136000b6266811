// The model profile: everything that differs between the eight builds. Each build
// links exactly one definition of `modelProfile`.
#pragma once

#include <span>
#include <string>

#include "win16/types.h"

struct ModelProfile {
    int generation;  // 1: loads GPIB at run time, times waits by the time of day; 2: bound at load, tick count
    const char* familyCode;  // the help keys are this code + "clok", "acq", "send"
    const char* familyLabel;
    const char* modelLabel;
    const char* identPrefix;
    const char* moduleName;
    const char* driverVersion;
    const char* acquireCaption;
    const char* sendCaption;
    DWORD maxRecordLength;
    std::span<const DWORD> recordLengths;
    bool allocatesReference;
    DWORD acquireStop;
    double fastestInterval;
    double slowestInterval;
    double stepPattern[3];
    int channelCount;
    int referenceCount;
    int mathCount;
    WORD helpId;
    WORD searchId;
    WORD defaultAcquireSource;
    WORD defaultSendTarget;
    INT16 sendDialogSize[2];  // width and height of dialog 600, in dialog units
    INT16 clockRateDialogHeight;
    const char* slowestRateQuestion;  // message 1104
};

extern const ModelProfile modelProfile;

// Things every profile has alike.
constexpr int pointsPerDivision = 50;
constexpr const char* moduleDescription = "Driver for the KVX series scopes ";
constexpr WORD firstSourceId = 501;

// One acquisition source: the instrument's name for it (a 6-byte slot) and its control id.
struct Source {
    char name[6];
    WORD id;
};

// The source table: channels, then references, then maths, ids from 501.
std::span<const Source> sourceTable();
const Source* findSource(WORD id);
WORD firstReferenceId();
WORD lastReferenceId();
std::string helpKey(const char* suffix);

// Dialog template ids and the control ids that the templates and their dialog
// procedures share. Ids that follow the source table come from the profile.
#pragma once

#include "driver/core/profile.h"
#include "win16/types.h"

namespace dialogIds {
constexpr WORD noScope = 400;
constexpr WORD acquire = 500;
constexpr WORD send = 600;
constexpr WORD invalidClockRate = 700;
constexpr WORD clockRate = 800;
constexpr WORD detail = 900;
}  // namespace dialogIds

namespace controlIds {
constexpr WORD none = 0xFFFF;  // labels and frames that nobody addresses

// 400
constexpr WORD retryAtAddress = 4;

// 500: the fixed block ends in the Help button.
inline WORD replaceCurrent() { return WORD(modelProfile.helpId - 4); }
inline WORD createNew() { return WORD(modelProfile.helpId - 3); }
inline WORD nameEdit() { return WORD(modelProfile.helpId - 2); }
inline WORD nameLabel() { return WORD(modelProfile.helpId - 1); }

// 600
constexpr WORD locationGroup = 113;
constexpr WORD sendWaveform = 601;
constexpr WORD sendBetweenMarkers = 602;
constexpr WORD dontCareFill = 603;
constexpr WORD startAtEdit = 604;
constexpr WORD startAtSeconds = 605;
constexpr WORD startAtPoints = 606;
constexpr WORD partialGroup = 607;
constexpr WORD startAtLabel = 608;
constexpr WORD recordLengthLabel = 616;
constexpr WORD referenceSize = 617;
constexpr WORD allocateReference = 618;
constexpr WORD firstRecordLength = 619;

// 700
constexpr WORD acceptSlower = 650;

// 800
constexpr WORD timePerDivisionLabel = 112;
constexpr WORD timePerPointLabel = 113;
constexpr WORD frequencyLabel = 115;
constexpr WORD timePerDivision = 550;
constexpr WORD timePerPoint = 551;
constexpr WORD frequency = 552;
constexpr WORD clockRateOk = 1000;

// 900
constexpr WORD xincrValue = 901;
constexpr WORD yscaleValue = 902;
constexpr WORD yoffValue = 903;
constexpr WORD yzeroValue = 904;
}  // namespace controlIds

// The records exchanged with the host, byte for byte. Bytes not listed belong to
// the host. Each record's `size` is the least a block of it must hold.
#pragma once

#include "records/layout.h"

namespace waveformRecord {
inline constexpr Field<HGLOBAL, 0> sampleHandle;
inline constexpr Field<HGLOBAL, 4> infoHandle;
inline constexpr Bytes<10, 15> name;  // NUL-terminated, ending before offset 25
inline constexpr Bytes<25, 136> fileStruct;
inline constexpr Field<WORD, 167> sampleBits;
inline constexpr Field<LONG, 169> sampleCount;
inline constexpr Field<double, 173> levelFactor;
inline constexpr Field<WORD, 183> envelope;
inline constexpr Field<WORD, 185> readMark;
inline constexpr Field<LONG, 187> upperLimit;
inline constexpr Field<LONG, 191> lowerLimit;
inline constexpr Field<HGLOBAL, 195> nextWaveform;
inline constexpr DWORD size = 197;
}  // namespace waveformRecord

namespace waveformInfo {
inline constexpr Field<double, 0> verticalSpan;
inline constexpr Field<double, 8> verticalOffset;
inline constexpr Field<double, 48> sampleInterval;
inline constexpr Field<double, 56> timePerDivision;
inline constexpr Field<BYTE, 64> rateFlag;
inline constexpr Field<LONG, 74> firstMarker;
inline constexpr Field<LONG, 78> secondMarker;
inline constexpr DWORD size = 82;
}  // namespace waveformInfo

namespace instrumentRecord {
inline constexpr Field<BYTE, 30> busType;
inline constexpr Field<INT16, 31> boardCode;
inline constexpr Field<INT16, 33> primaryAddress;
inline constexpr Field<INT16, 35> secondaryAddress;
inline constexpr Field<HGLOBAL, 76> settingsHandle;
inline constexpr DWORD size = 78;
}  // namespace instrumentRecord

namespace settingsBlock {
inline constexpr Field<WORD, 0> acquireSource;
inline constexpr Field<WORD, 2> sendTarget;
inline constexpr Field<BYTE, 4> createNew;
inline constexpr Field<double, 5> startAt;
inline constexpr Field<WORD, 13> betweenMarkers;
inline constexpr Field<BYTE, 15> dontCareFill;
inline constexpr Field<BYTE, 16> startAtUnits;
inline constexpr DWORD size = 17;
}  // namespace settingsBlock

namespace acquisitionResult {
inline constexpr Field<BYTE, 0> reserved;  // always 0
inline constexpr Field<HGLOBAL, 1> newWaveform;
inline constexpr Field<double, 3> sampleInterval;
inline constexpr Field<double, 11> levelRangeScale;
inline constexpr Field<double, 19> fullScale;
inline constexpr Field<double, 27> zeroLevelValue;
inline constexpr Field<WORD, 35> levelRange;
inline constexpr DWORD size = 37;
}  // namespace acquisitionResult

// Far entry points of the host, four bytes each (procedure-instance values).
namespace servicesTable {
inline constexpr Field<FARPROC, 0> helpService;
inline constexpr Field<FARPROC, 4> formatNumberService;
inline constexpr Field<FARPROC, 8> parseNumberService;
inline constexpr Field<FARPROC, 12> entry3;  // copied by the send path, never called
inline constexpr Field<FARPROC, 16> entry4;  // not used
inline constexpr Field<FARPROC, 20> createWaveformService;
inline constexpr DWORD size = 24;
}  // namespace servicesTable

// Only maxRecordLength and the two levels mean something to the driver; the other
// constants are the host's.
namespace instrumentLimits {
inline constexpr Field<double, 0> constantAt0;
inline constexpr Field<double, 8> constantAt8;
inline constexpr Field<double, 16> constantAt16;
inline constexpr Field<double, 24> constantAt24;
inline constexpr Field<DWORD, 32> maxRecordLength;
inline constexpr Field<DWORD, 36> constantAt36;
inline constexpr Field<LONG, 40> highestLevel;
inline constexpr Field<LONG, 44> lowestLevel;
inline constexpr Field<double, 48> constantAt48;
inline constexpr Field<DWORD, 56> constantAt56;
inline constexpr Field<WORD, 60> constantAt60;
inline constexpr DWORD size = 62;
}  // namespace instrumentLimits

// Filled by every call into the GPIB library.
namespace gpibStatus {
inline constexpr Field<WORD, 0> statusWord;  // bit 15 set: the call failed
inline constexpr Field<WORD, 2> errorCode;
inline constexpr Field<WORD, 4> shortCount;
inline constexpr Field<DWORD, 6> byteCount;
inline constexpr DWORD size = 10;
}  // namespace gpibStatus

// The block that GETDRIVERVERSION fills.
namespace versionBlock {
inline constexpr DWORD size = 10;
}

// The host services that the driver calls through the services table.
#pragma once

#include "win16/files.h"
#include "win16/types.h"

namespace services {
// Shows help for the key: (owner, 0, key, 1).
using HelpService = WORD(HWND owner, WORD zero, LPCSTR key, WORD one);
// Writes the value as a short text; the format value is 2.0 for most callers, 4.0 for the Send dialog.
using FormatNumberService = void(double* value, double format, LPSTR text);
// 0 and the value stored when the text is a number.
using ParseNumberService = WORD(LPCSTR text, double* value);
// A new host waveform record, or 0: (name, file structure, 1, 0, kind, 8).
using CreateWaveformService = HGLOBAL(LPCSTR name, OFSTRUCT fileStruct, DWORD one, WORD zero, WORD kind, WORD eight);

inline constexpr WORD kindAcquired = 5;
inline constexpr WORD kindReadFromFile = 3;
}  // namespace services

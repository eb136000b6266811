// What the fuzz targets of the driver's exports check after every input: the
// platform's blocks and the host's records as they were.
#pragma once

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "win16/windows.h"

namespace fuzz_kit {

inline std::vector<HGLOBAL> liveHandles() {
    std::vector<HGLOBAL> handles;
    for (const auto& block : win16::memoryReport().live) handles.push_back(block.handle);
    return handles;
}

// The bytes of a host record, none for no record.
inline std::vector<BYTE> recordBytes(HGLOBAL handle) {
    if (!handle) return {};
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(handle));
    std::vector<BYTE> copy(bytes, bytes + GlobalSize(handle));
    GlobalUnlock(handle);
    return copy;
}

// Ends the run, naming what did not hold and what the platform recorded as misuse,
// so that the fuzzer keeps the input.
inline void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    for (const auto& entry : win16::misuseRecord()) std::fprintf(stderr, "  misuse: %s\n", entry.c_str());
    std::abort();
}

}  // namespace fuzz_kit

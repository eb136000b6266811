// DOTHEREADASISF on any bytes as a file, with the kvx910 build's objects linked in.
// Besides the sanitizers' own reports, every input must leave the platform as it
// found it: no global block leaked or left locked, no file open, no misuse.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/core/exports.h"
#include "fuzz/fuzz_kit.h"
#include "records/records.h"
#include "records/services.h"
#include "win16/windows.h"

extern "C" const ModuleDefinition win16ModuleDefinition;

namespace {

using fuzz_kit::check;
using fuzz_kit::liveHandles;
using fuzz_kit::recordBytes;

HGLOBAL createWaveform(LPCSTR, OFSTRUCT, DWORD, WORD, WORD, WORD) { return GlobalAlloc(GHND, waveformRecord::size); }

// The sample block and the record of a waveform the reader filled.
void freeWaveform(HGLOBAL waveform) {
    HGLOBAL samples = waveformRecord::sampleHandle.get(GlobalLock(waveform));
    GlobalUnlock(waveform);
    GlobalFree(samples);
    GlobalFree(waveform);
}

// The input file lives in a folder of its own under TMPDIR (run.sh points it into
// its work folder).
struct Bench {
    HINSTANCE instance = win16::registerModule(win16ModuleDefinition, "kvx910-fuzz");
    std::string path;
    HGLOBAL services = GlobalAlloc(GHND, servicesTable::size);
    HGLOBAL fileName = 0;

    Bench() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/isf-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern + "/input.isf";
        if (path.size() >= OFS_MAXPATHNAME) {
            std::fprintf(stderr, "isf reader fuzz: %s is too long a path for the platform\n", path.c_str());
            std::abort();
        }
        fileName = GlobalAlloc(GHND, DWORD(path.size() + 1));
        path.copy(static_cast<char*>(GlobalLock(fileName)), path.size());
        GlobalUnlock(fileName);
        servicesTable::createWaveformService.set(
            GlobalLock(services), MakeProcInstance<services::CreateWaveformService>(createWaveform, 0));
        GlobalUnlock(services);
        // Headers may ask for blocks of gigabytes: beyond 64 KiB, which the seeds stay
        // below, they fail as a full memory does, so the fuzzer reaches that path too.
        win16::failAllocationsAbove(DWORD(1) << 16);
    }
};

Bench& bench() {
    static Bench instance;
    return instance;
}

void writeInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bench& b = bench();
    writeInput(b.path, data, size);
    const std::vector<HGLOBAL> baseline = liveHandles();
    // Inputs of odd size go into a waveform the host holds, the others into a new one.
    HGLOBAL target = 0;
    if (size % 2) {
        target = GlobalAlloc(GHND, waveformRecord::size);
        waveformRecord::sampleHandle.set(GlobalLock(target), GlobalAlloc(GHND, 12));
        GlobalUnlock(target);
    }
    const std::vector<BYTE> targetBefore = recordBytes(target);

    HGLOBAL result = DOTHEREADASISF(0, b.instance, 0, 0, target, 0, b.fileName, b.services);
    check(win16::openFileCount() == 0, "a file was left open");
    check(win16::memoryReport().lockedCount() == 0, "a block was left locked");
    if (result) {
        HGLOBAL created = acquisitionResult::newWaveform.get(GlobalLock(result));
        GlobalUnlock(result);
        check((created != 0) == (target == 0), "the waveform filled is not the one asked for");
        GlobalFree(result);
        if (created) freeWaveform(created);
    } else {
        check(recordBytes(target) == targetBefore, "a failed read changed the target");
    }
    if (target) freeWaveform(target);
    check(liveHandles() == baseline, "the read left blocks behind");
    check(win16::misuseRecord().empty(), "the platform recorded misuse");
    win16::clearUnattendedEvents();
    return 0;
}

// DOTHESAVEASISF and DOTHEREADASISF of a 500000-point waveform, plain and envelope,
// with kvx910, beside BareWrite and BareRead: the same number of bytes through the
// same file calls (writes of 15000 bytes, reads of 1000) and nothing else. The
// files live in a folder of their own under the temporary folder.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/driver.h"
#include "host/services.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "win16/windows.h"

namespace {

constexpr LONG points = 500000;

// Made at the first use, removed with everything in it when the program ends.
struct Folder {
    std::string path;
    Folder() {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/isf-bench-XXXXXX";
        if (!mkdtemp(path.data())) std::abort();
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

const std::string& folder() {
    static const Folder made;
    return made.path;
}

HGLOBAL textBlock(const std::string& text) {
    HGLOBAL block = GlobalAlloc(GHND, DWORD(text.size() + 1));
    std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    return block;
}

// A waveform of `points` points whose levels survive the encoders unchanged.
HGLOBAL benchWaveform(bool envelope) {
    HGLOBAL waveform = newWaveform("bench");
    const LONG count = envelope ? 2 * points : points;
    HGLOBAL samples = GlobalAlloc(GHND, DWORD(count + 5) * 4);
    auto* values = static_cast<LONG*>(GlobalLock(samples));
    for (LONG i = 0; i < count; ++i) values[i] = (i * 7) % 256 - 128;
    GlobalUnlock(samples);
    void* record = GlobalLock(waveform);
    HGLOBAL info = waveformRecord::infoHandle.get(record);
    waveformRecord::sampleHandle.set(record, samples);
    waveformRecord::sampleCount.set(record, count);
    waveformRecord::envelope.set(record, envelope ? 1 : 0);
    waveformRecord::levelFactor.set(record, 1.0);
    waveformRecord::upperLimit.set(record, 127);
    waveformRecord::lowerLimit.set(record, -128);
    GlobalUnlock(waveform);
    void* fields = GlobalLock(info);
    waveformInfo::verticalSpan.set(fields, 1.016);
    waveformInfo::sampleInterval.set(fields, 1e-6);
    GlobalUnlock(info);
    return waveform;
}

struct Build {
    HINSTANCE instance = LoadLibrary("kvx910.so");
    HGLOBAL services = createServicesTable();
    ~Build() {
        freeAllWaveforms();
        freeServicesTable(services);
        if (instance >= 32) FreeLibrary(instance);
    }
};

// Saves the waveform under the name in the block; false when the save failed.
bool save(const Build& build, HGLOBAL waveform, HGLOBAL name) {
    auto* doTheSave = driverExport(build.instance, exports::doTheSaveAsIsf);
    HGLOBAL info = waveformRecord::infoHandle.get(GlobalLock(waveform));
    GlobalUnlock(waveform);
    return doTheSave && doTheSave(0, build.instance, 0, info, waveform, name, 0) == 1;
}

void saveIsf(benchmark::State& state, bool envelope) {
    Build build;
    HGLOBAL waveform = benchWaveform(envelope);
    HGLOBAL name = textBlock(folder() + (envelope ? "/save-envelope.isf" : "/save-plain.isf"));
    for (auto _ : state) {
        if (!save(build, waveform, name)) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * points);
    GlobalFree(name);
}

void readIsf(benchmark::State& state, bool envelope) {
    Build build;
    HGLOBAL name = textBlock(folder() + (envelope ? "/read-envelope.isf" : "/read-plain.isf"));
    auto* doTheRead = driverExport(build.instance, exports::doTheReadAsIsf);
    if (!doTheRead || !save(build, benchWaveform(envelope), name)) {
        state.SkipWithError("kvx910.so cannot save the file to read");
        GlobalFree(name);
        return;
    }
    // Each read replaces the target's block, as a host reading into one waveform.
    HGLOBAL target = newWaveform("target");
    for (auto _ : state) {
        HGLOBAL result = doTheRead(0, build.instance, 0, 0, target, 0, name, build.services);
        if (!result) {
            state.SkipWithError("the read failed");
            break;
        }
        GlobalFree(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * points);
    GlobalFree(name);
}

void IsfSavePlain(benchmark::State& state) { saveIsf(state, false); }
void IsfSaveEnvelope(benchmark::State& state) { saveIsf(state, true); }
void IsfReadPlain(benchmark::State& state) { readIsf(state, false); }
void IsfReadEnvelope(benchmark::State& state) { readIsf(state, true); }

// The bytes of the plain file the writer makes, for the bare calls to move.
const std::vector<BYTE>& fileImage() {
    static const std::vector<BYTE> image = [] {
        Build build;
        const std::string path = folder() + "/image.isf";
        HGLOBAL name = textBlock(path);
        save(build, benchWaveform(false), name);
        GlobalFree(name);
        std::ifstream in(path, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return image;
}

void writeChunks(const std::string& path, const std::vector<BYTE>& bytes) {
    OFSTRUCT fileStruct;
    HFILE file = OpenFile(path.c_str(), &fileStruct, OF_CREATE | OF_WRITE);
    for (size_t done = 0; done < bytes.size(); done += 15000)
        _lwrite(file, bytes.data() + done, UINT(std::min<size_t>(15000, bytes.size() - done)));
    _lclose(file);
}

void BareWrite(benchmark::State& state) {
    const std::vector<BYTE>& image = fileImage();
    for (auto _ : state) writeChunks(folder() + "/bare.bin", image);
    state.SetBytesProcessed(int64_t(state.iterations()) * points);
}

void BareRead(benchmark::State& state) {
    const std::string path = folder() + "/bare.bin";
    writeChunks(path, fileImage());
    BYTE buffer[1000];
    for (auto _ : state) {
        OFSTRUCT fileStruct;
        HFILE file = OpenFile(path.c_str(), &fileStruct, OF_READ);
        while (_lread(file, buffer, sizeof buffer) == sizeof buffer) benchmark::DoNotOptimize(buffer);
        _lclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * points);
}

BENCHMARK(BareWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(IsfSavePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(IsfSaveEnvelope)->Unit(benchmark::kMillisecond);
BENCHMARK(BareRead)->Unit(benchmark::kMillisecond);
BENCHMARK(IsfReadPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(IsfReadEnvelope)->Unit(benchmark::kMillisecond);

}  // namespace

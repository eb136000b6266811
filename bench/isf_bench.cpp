// DOTHESAVEASISF and DOTHEREADASISF of a 500000-point waveform, plain and envelope,
// with kvx910, each paired with the raw file calls on the same bytes: raw_write
// writes the file the save makes in writes of 15000 bytes, raw_read reads it in
// reads of 1000, and nothing else; whole_read reads it in one read of the system and
// widens its bytes into a fresh sample block, the floor of any reader. Counters report the peak of global memory beyond
// the block the format or the host needs. The files live in a folder of their own
// under the temporary folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/baselines.h"
#include "bench/paired.h"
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

// The bytes of the file the writer makes, for the raw calls to move.
std::vector<BYTE> fileImage(const Build& build, bool envelope) {
    const std::string path = folder() + (envelope ? "/image-envelope.isf" : "/image-plain.isf");
    HGLOBAL name = textBlock(path);
    save(build, benchWaveform(envelope), name);
    GlobalFree(name);
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The raw write: the same bytes through the same file calls, in writes of 15000.
void writeRaw(const std::string& path, const std::vector<BYTE>& bytes) {
    OFSTRUCT fileStruct;
    HFILE file = OpenFile(path.c_str(), &fileStruct, OF_CREATE | OF_WRITE);
    for (size_t done = 0; done < bytes.size(); done += 15000)
        _lwrite(file, bytes.data() + done, UINT(std::min<size_t>(15000, bytes.size() - done)));
    _lclose(file);
}

// The floor of a read: the whole file in one read of the system, the curve's bytes
// (the last `points` of the file) widened into a fresh sample block as the host needs it.
void readWhole(const std::string& path, std::vector<int8_t>& bytes, DWORD sampleBlock) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (got < points) std::abort();
    HGLOBAL block = GlobalAlloc(GHND, sampleBlock);
    auto* samples = static_cast<int32_t*>(GlobalLock(block));
    baseline::Extremes extremes;
    baseline::widen(bytes.data() + (got - points), uint32_t(points), samples, &extremes);
    benchmark::DoNotOptimize(extremes);
    GlobalUnlock(block);
    GlobalFree(block);
}

// The raw read: the whole file through the same file calls, in reads of 1000.
void readRaw(const std::string& path) {
    BYTE buffer[1000];
    OFSTRUCT fileStruct;
    HFILE file = OpenFile(path.c_str(), &fileStruct, OF_READ);
    while (_lread(file, buffer, sizeof buffer) == sizeof buffer) benchmark::DoNotOptimize(buffer);
    _lclose(file);
}

// A counter for the peak of global memory beyond the block the format or the host
// needs: the save's curve block is the format's own (header and bytes as a send
// puts them on the bus), the read's sample block the host's.
void reportPeak(benchmark::State& state, uint64_t peakBeyond, DWORD needed, const char* name) {
    state.counters[name] = (double(peakBeyond) - needed) / 1024.0;
}

void saveIsf(benchmark::State& state, bool envelope) {
    Build build;
    HGLOBAL waveform = benchWaveform(envelope);
    const std::string path = folder() + (envelope ? "/save-envelope.isf" : "/save-plain.isf");
    HGLOBAL name = textBlock(path);
    const std::vector<BYTE> image = fileImage(build, envelope);
    const std::string rawPath = folder() + (envelope ? "/raw-envelope.bin" : "/raw-plain.bin");
    Paired paired(state, {"raw_write"});
    uint64_t peakBeyond = 0;
    for (auto _ : state) {
        win16::resetPeakLiveBytes();
        const uint64_t before = win16::liveBytes();
        bool saved = false;
        const double subject = Paired::timeOf([&] { saved = save(build, waveform, name); });
        if (!saved) {
            state.SkipWithError("the save failed");
            break;
        }
        peakBeyond = std::max<uint64_t>(peakBeyond, win16::peakLiveBytes() - before);
        paired.record(subject, {Paired::timeOf([&] { writeRaw(rawPath, image); })});
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * points);
    reportPeak(state, peakBeyond, DWORD(points + (envelope ? 15 : 14)), "peak_beyond_block_KiB");
    GlobalFree(name);
}

void readIsf(benchmark::State& state, bool envelope) {
    Build build;
    const std::string path = folder() + (envelope ? "/read-envelope.isf" : "/read-plain.isf");
    HGLOBAL name = textBlock(path);
    auto* doTheRead = driverExport(build.instance, exports::doTheReadAsIsf);
    if (!doTheRead || !save(build, benchWaveform(envelope), name)) {
        state.SkipWithError("kvx910.so cannot save the file to read");
        GlobalFree(name);
        return;
    }
    // Each read replaces the target's block, as a host reading into one waveform.
    HGLOBAL target = newWaveform("target");
    const DWORD sampleBlock = DWORD((points * (envelope ? 2 : 1) + 5) * 4);
    Paired paired(state, {"raw_read", "whole_read"});
    std::vector<int8_t> bytes(std::filesystem::file_size(path));
    uint64_t peakBeyond = 0;
    for (auto _ : state) {
        win16::resetPeakLiveBytes();
        const uint64_t before = win16::liveBytes();
        HGLOBAL result = 0;
        const double subject = Paired::timeOf(
            [&] { result = doTheRead(0, build.instance, 0, 0, target, 0, name, build.services); });
        if (!result) {
            state.SkipWithError("the read failed");
            break;
        }
        peakBeyond = std::max<uint64_t>(peakBeyond, win16::peakLiveBytes() - before);
        GlobalFree(result);
        paired.record(subject, {Paired::timeOf([&] { readRaw(path); }),
                                Paired::timeOf([&] { readWhole(path, bytes, sampleBlock); })});
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * points);
    reportPeak(state, peakBeyond, sampleBlock, "peak_beyond_samples_KiB");
    GlobalFree(name);
}

void IsfSavePlain(benchmark::State& state) { saveIsf(state, false); }
void IsfSaveEnvelope(benchmark::State& state) { saveIsf(state, true); }
void IsfReadPlain(benchmark::State& state) { readIsf(state, false); }
void IsfReadEnvelope(benchmark::State& state) { readIsf(state, true); }
BENCHMARK(IsfSavePlain)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(IsfSaveEnvelope)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(IsfReadPlain)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(IsfReadEnvelope)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

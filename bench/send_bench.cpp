// DOTHESEND of 32767 points to REF1 of the simulated kvx910, plain and envelope with
// the don't-care picks, on the virtual clock with the trace off, beside bare loops
// that scale and clip the same samples into bytes (pairs of two points for the
// envelope, the larger upper and the smaller lower value).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/scope_bench.h"
#include "records/records.h"

namespace {

constexpr LONG points = 32767;
// 254 x YMULT 0.004: a host level of n goes out as level n.
constexpr double span = 1.016;
constexpr double scale = 1.0;

std::vector<LONG> samplesOf(LONG count, int shift) {
    std::vector<LONG> samples(static_cast<size_t>(count));
    for (LONG i = 0; i < count; ++i) samples[size_t(i)] = LONG((i * 7 + shift) % 256 - 128);
    return samples;
}

int8_t clip(double x) {
    double y = x > 0 ? x + 0.5 : x - 0.5;
    y = std::clamp(y, -32767.0, 32767.0);
    return int8_t(std::clamp(int(y), -128, 127));
}

void BareScaleAndClipPlain(benchmark::State& state) {
    const std::vector<LONG> samples = samplesOf(points, 0);
    std::vector<int8_t> bytes(static_cast<size_t>(points));
    for (auto _ : state) {
        for (LONG k = 0; k < points; ++k) bytes[size_t(k)] = clip(samples[size_t(k)] * scale);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BareScaleAndClipPlain)->Unit(benchmark::kMicrosecond);

void BareScaleAndClipEnvelope(benchmark::State& state) {
    const std::vector<LONG> upper = samplesOf(points, 3);
    const std::vector<LONG> lower = samplesOf(points, 0);
    std::vector<int8_t> bytes(static_cast<size_t>(points));
    for (auto _ : state) {
        for (LONG k = 0; k + 1 < points; k += 2) {
            bytes[size_t(k)] = clip(std::min(lower[size_t(k)], lower[size_t(k) + 1]) * scale);
            bytes[size_t(k) + 1] = clip(std::max(upper[size_t(k)], upper[size_t(k) + 1]) * scale);
        }
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BareScaleAndClipEnvelope)->Unit(benchmark::kMicrosecond);

void layWaveform(HGLOBAL waveform, bool envelope) {
    std::vector<LONG> samples = samplesOf(points, 3);
    if (envelope) {
        std::vector<LONG> lower = samplesOf(points, 0);
        samples.insert(samples.end(), lower.begin(), lower.end());
    }
    HGLOBAL block = GlobalAlloc(GHND, DWORD((samples.size() + 5) * sizeof(LONG)));
    std::memcpy(GlobalLock(block), samples.data(), samples.size() * sizeof(LONG));
    GlobalUnlock(block);
    void* record = GlobalLock(waveform);
    waveformRecord::sampleHandle.set(record, block);
    waveformRecord::sampleCount.set(record, LONG(samples.size()));
    waveformRecord::envelope.set(record, envelope ? 1 : 0);
    waveformRecord::levelFactor.set(record, 1.0);
    waveformRecord::upperLimit.set(record, 120);
    waveformRecord::lowerLimit.set(record, -120);
    HGLOBAL info = waveformRecord::infoHandle.get(record);
    GlobalUnlock(waveform);
    void* fields = GlobalLock(info);
    waveformInfo::verticalSpan.set(fields, span);
    waveformInfo::sampleInterval.set(fields, 1e-6);
    waveformInfo::firstMarker.set(fields, 0);
    waveformInfo::secondMarker.set(fields, points - 1);
    GlobalUnlock(info);
}

// The choices of the last send: REF1, the whole waveform from point 0, don't care.
void rememberChoices(HGLOBAL instrument) {
    HGLOBAL settings = GlobalAlloc(GHND, settingsBlock::size);
    void* block = GlobalLock(settings);
    settingsBlock::acquireSource.set(block, 501);
    settingsBlock::sendTarget.set(block, 505);
    settingsBlock::dontCareFill.set(block, 1);
    settingsBlock::startAtUnits.set(block, 1);
    GlobalUnlock(settings);
    instrumentRecord::settingsHandle.set(GlobalLock(instrument), settings);
    GlobalUnlock(instrument);
}

void sendToScope(benchmark::State& state, bool envelope) {
    ScopeBench bench;
    bench.scope().settings().references[0].size = 50000;
    rememberChoices(bench.instrument);
    HGLOBAL waveform = newWaveform("sent");
    layWaveform(waveform, envelope);
    void* record = GlobalLock(waveform);
    HGLOBAL info = waveformRecord::infoHandle.get(record);
    GlobalUnlock(waveform);
    auto* doTheSend = bench.build >= 32 ? driverExport(bench.build, exports::doTheSend) : nullptr;
    if (!doTheSend) {
        state.SkipWithError("kvx910.so with DOTHESEND not found");
        return;
    }
    for (auto _ : state) {
        win16::ScriptedUser user;
        user.expectDialog(600, [](win16::DialogSession& dialog) { dialog.pressEnter(); });
        win16::setUi(&user);
        INT16 result = doTheSend(0, bench.build, bench.instrument, info, waveform, bench.services);
        win16::setUi(nullptr);
        if (result != 1) {
            state.SkipWithError("the send failed");
            break;
        }
    }
}

void SendPlain(benchmark::State& state) { sendToScope(state, false); }
void SendEnvelope(benchmark::State& state) { sendToScope(state, true); }
BENCHMARK(SendPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(SendEnvelope)->Unit(benchmark::kMicrosecond);

}  // namespace

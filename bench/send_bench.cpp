// DOTHESEND of 32767 points to REF1 of the simulated kvx910, plain and envelope
// (with the don't-care picks on), at unit scale (span 1.016 V: YMULT 0.004, a host
// level n goes out as level n) and at span 1.0 V (the same YMULT, scale 0.984), on
// the virtual clock with the trace off. Each is paired with the scale-and-clip loop
// that computes the same bytes from the same samples (for the envelope the smaller
// lower and the larger upper value of every two points), vectorised, at the same
// scale. The first send, outside the timing, checks that the scope received exactly
// the baseline's bytes. A counter reports the peak of the global memory the call
// held beyond its curve block. The Replayed benchmarks time the same call against a
// replay of one recorded send (bench/replay_bus.h), whose every byte written must be
// the recorded one.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/baselines.h"
#include "bench/paired.h"
#include "bench/scope_bench.h"
#include "records/records.h"

namespace {

constexpr LONG points = 32767;
// 254 x YMULT 0.004: unit scale.
constexpr double unitSpan = 1.016;
constexpr double otherSpan = 1.0;

std::vector<LONG> samplesOf(LONG count, int shift) {
    std::vector<LONG> samples(static_cast<size_t>(count));
    for (LONG i = 0; i < count; ++i) samples[size_t(i)] = LONG((i * 7 + shift) % 256 - 128);
    return samples;
}

// Limits beyond every sample: the don't-care picks run but never fire, so the bytes
// are the plain scale-and-clip of the pairs.
void layWaveform(HGLOBAL waveform, bool envelope, double span, const std::vector<LONG>& upper,
                 const std::vector<LONG>& lower) {
    std::vector<LONG> samples = upper;
    if (envelope) samples.insert(samples.end(), lower.begin(), lower.end());
    HGLOBAL block = GlobalAlloc(GHND, DWORD((samples.size() + 5) * sizeof(LONG)));
    std::memcpy(GlobalLock(block), samples.data(), samples.size() * sizeof(LONG));
    GlobalUnlock(block);
    void* record = GlobalLock(waveform);
    waveformRecord::sampleHandle.set(record, block);
    waveformRecord::sampleCount.set(record, LONG(samples.size()));
    waveformRecord::envelope.set(record, envelope ? 1 : 0);
    waveformRecord::levelFactor.set(record, 1.0);
    waveformRecord::upperLimit.set(record, 200);
    waveformRecord::lowerLimit.set(record, -200);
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

void sendToScope(benchmark::State& state, bool envelope, double span, bool replayed) {
    ScopeBench bench;
    bench.scope().settings().references[0].size = 50000;
    rememberChoices(bench.instrument);
    const std::vector<LONG> upper = samplesOf(points, 3);
    const std::vector<LONG> lower = samplesOf(points, 0);
    HGLOBAL waveform = newWaveform("sent");
    layWaveform(waveform, envelope, span, upper, lower);
    HGLOBAL info = waveformRecord::infoHandle.get(GlobalLock(waveform));
    GlobalUnlock(waveform);
    auto* doTheSend = bench.build >= 32 ? driverExport(bench.build, exports::doTheSend) : nullptr;
    if (!doTheSend) {
        state.SkipWithError("kvx910.so with DOTHESEND not found");
        return;
    }
    // YMULT 0.004 (the step 0.1 V/div) for both spans, formed as the first generation's
    // scale step and scale form it.
    const double ymult = 100 * 0.001 / 25;
    const double scale = envelope ? span / 254 / ymult : 1.0 * span / ymult / 254;
    const LONG sent = envelope ? points / 2 * 2 : points;
    std::vector<int8_t> bytes(size_t(points) + 16);
    auto encode = [&] {
        if (envelope)
            baseline::scaleAndClipPairs(upper.data(), lower.data(), uint32_t(sent), scale, bytes.data());
        else
            baseline::scaleAndClip(upper.data(), uint32_t(sent), scale, bytes.data());
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    };

    double lastTime = 0;
    auto send = [&]() -> bool {
        win16::ScriptedUser user;
        user.expectDialog(600, [](win16::DialogSession& dialog) { dialog.pressEnter(); });
        win16::setUi(&user);
        INT16 result = 0;
        lastTime = Paired::timeOf(
            [&] { result = doTheSend(0, bench.build, bench.instrument, info, waveform, bench.services); });
        win16::setUi(nullptr);
        return result == 1;
    };
    if (!send()) {
        state.SkipWithError("the send failed");
        return;
    }
    encode();
    const std::vector<int8_t>& received = bench.scope().settings().references[0].levels;
    if (received.size() < size_t(sent) || std::memcmp(received.data(), bytes.data(), size_t(sent)) != 0) {
        state.SkipWithError("the scope did not receive the baseline's bytes");
        return;
    }
    if (replayed && !bench.replayAfter(send)) {
        state.SkipWithError("the send failed");
        return;
    }

    const DWORD curveBlock = DWORD(sent) + (envelope ? 15 : 14);
    Paired paired(state, {"loop"});
    uint64_t peakBeyond = 0;
    for (auto _ : state) {
        win16::resetPeakLiveBytes();
        const uint64_t before = win16::liveBytes();
        bench.rewind();
        if (!send() || !bench.replayed()) {
            state.SkipWithError(bench.replayed() ? "the send failed" : "the conversation left the recording");
            break;
        }
        peakBeyond = std::max<uint64_t>(peakBeyond, win16::peakLiveBytes() - before);
        const double subject = lastTime;
        paired.record(subject, {Paired::timeOf(encode)});
    }
    state.counters["peak_beyond_block_KiB"] = (double(peakBeyond) - curveBlock) / 1024.0;
}

void SendPlainUnitScale(benchmark::State& state) { sendToScope(state, false, unitSpan, false); }
void SendPlainSpan1V(benchmark::State& state) { sendToScope(state, false, otherSpan, false); }
void SendEnvelopeUnitScale(benchmark::State& state) { sendToScope(state, true, unitSpan, false); }
void SendEnvelopeSpan1V(benchmark::State& state) { sendToScope(state, true, otherSpan, false); }
void SendPlainUnitScaleReplayed(benchmark::State& state) { sendToScope(state, false, unitSpan, true); }
void SendPlainSpan1VReplayed(benchmark::State& state) { sendToScope(state, false, otherSpan, true); }
BENCHMARK(SendPlainUnitScale)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SendPlainSpan1V)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SendEnvelopeUnitScale)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SendEnvelopeSpan1V)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SendPlainUnitScaleReplayed)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SendPlainSpan1VReplayed)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// DOTHEACQUIRE of 500000 points from the simulated kvx910, plain and envelope, on
// the virtual clock with the trace off, paired with two baselines:
// - bare: the widening loop alone, the same bytes into a warm buffer of samples,
//   without the extremes (the floor takes them);
// - floor: what the host's contract cannot do without, a fresh zero-filled sample
//   block from the platform's allocator, one widening pass that also takes the
//   extremes, and the block's release;
// - transfer: the floor with the one copy the transfer needs, the bytes arriving in
//   reads of 15000 into a transfer buffer and widened from there, each read's
//   extremes merged into the whole curve's. What the export
//   spends beyond it is the conversation with the scope (the dialog's probes, the
//   preamble) and the simulated scope's own work.
// The scope's replies (the whole curve block among them) are made once, before the
// timing; a first acquisition outside the timed loop lets the scope prepare them.
// The Replayed benchmarks time the same call against a replay of one recorded
// acquisition (bench/replay_bus.h): the driver and the library without the scope.
// A counter reports the peak of the global memory the call held beyond its sample
// block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/baselines.h"
#include "bench/paired.h"
#include "bench/scope_bench.h"
#include "records/records.h"

namespace {

constexpr DWORD points = 500000;
constexpr DWORD chunk = 15000;

std::vector<int8_t> curveBytes() {
    std::vector<int8_t> bytes(points);
    for (DWORD i = 0; i < points; ++i) bytes[i] = int8_t((i * 7) % 256 - 128);
    return bytes;
}

// "#<digits><length><bytes>" and the terminator.
std::string curveBlock(const std::vector<int8_t>& bytes) {
    const std::string length = std::to_string(bytes.size());
    std::string block(1, '#');
    block += char('0' + length.size());
    block += length;
    block.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    block += '\n';
    return block;
}

void acquireFromScope(benchmark::State& state, bool envelope, bool replayed) {
    ScopeBench bench;
    const std::vector<int8_t> bytes = curveBytes();
    bench.scope().faults().replyOverrides = {{"curve?", curveBlock(bytes)},
                                             {"wfmpre:CH1:nr_pt?", std::to_string(points) + "\n"},
                                             {"wfmpre:CH1:pt_fmt?", envelope ? "ENV\n" : "Y\n"}};
    HGLOBAL current = newWaveform("current");
    auto* doTheAcquire = bench.build >= 32 ? driverExport(bench.build, exports::doTheAcquire) : nullptr;
    if (!doTheAcquire) {
        state.SkipWithError("kvx910.so with DOTHEACQUIRE not found");
        return;
    }
    const DWORD sampleBlock = (points * (envelope ? 2 : 1) + 5) * 4;
    double lastTime = 0;
    auto acquire = [&]() -> bool {
        win16::ScriptedUser user;
        user.expectDialog(500, [](win16::DialogSession& dialog) {
            dialog.click(501);
            dialog.click(512);
            dialog.pressEnter();
        });
        win16::setUi(&user);
        DWORD result = 0;
        // Only the export is timed, not the scripted user's set-up.
        lastTime = Paired::timeOf(
            [&] { result = doTheAcquire(0, bench.build, bench.instrument, 0, 0, current, current, bench.services); });
        win16::setUi(nullptr);
        if (result != 0 && result != acquireCancelled) GlobalFree(LOWORD(result));
        return result != 0 && result != acquireCancelled;
    };
    if (!acquire() || (replayed && !bench.replayAfter(acquire))) {
        state.SkipWithError("the acquisition failed");
        return;
    }

    std::vector<LONG> warm(points + 5);
    std::vector<int8_t> transfer(chunk + 1);
    Paired paired(state, {"bare", "floor", "transfer"});
    uint64_t peakBeyond = 0;
    for (auto _ : state) {
        win16::resetPeakLiveBytes();
        const uint64_t before = win16::liveBytes();
        bench.rewind();
        if (!acquire() || !bench.replayed()) {
            state.SkipWithError(bench.replayed() ? "the acquisition failed" : "the conversation left the recording");
            break;
        }
        peakBeyond = std::max<uint64_t>(peakBeyond, win16::peakLiveBytes() - before);
        const double subject = lastTime;
        const double bare = Paired::timeOf([&] {
            baseline::widen(bytes.data(), points, warm.data());
            benchmark::DoNotOptimize(warm.data());
            benchmark::ClobberMemory();
        });
        // The floor and the transfer start their extremes afresh and hand them out,
        // as the export hands them to the result record.
        const double floor = Paired::timeOf([&] {
            HGLOBAL block = GlobalAlloc(GHND, sampleBlock);
            auto* samples = static_cast<LONG*>(GlobalLock(block));
            baseline::Extremes extremes;
            baseline::widen(bytes.data(), points, samples, &extremes);
            benchmark::DoNotOptimize(samples);
            benchmark::DoNotOptimize(extremes);
            benchmark::ClobberMemory();
            GlobalUnlock(block);
            GlobalFree(block);
        });
        const double transferred = Paired::timeOf([&] {
            HGLOBAL block = GlobalAlloc(GHND, sampleBlock);
            auto* samples = static_cast<LONG*>(GlobalLock(block));
            baseline::Extremes extremes;
            for (DWORD done = 0; done < points; done += chunk) {
                const DWORD count = std::min(chunk, points - done);
                std::memcpy(transfer.data(), bytes.data() + done, count);
                baseline::widen(transfer.data(), count, samples + done, &extremes);
            }
            benchmark::DoNotOptimize(samples);
            benchmark::DoNotOptimize(extremes);
            benchmark::ClobberMemory();
            GlobalUnlock(block);
            GlobalFree(block);
        });
        paired.record(subject, {bare, floor, transferred});
    }
    state.counters["peak_beyond_samples_KiB"] = (double(peakBeyond) - sampleBlock) / 1024.0;
}

void AcquirePlain(benchmark::State& state) { acquireFromScope(state, false, false); }
void AcquireEnvelope(benchmark::State& state) { acquireFromScope(state, true, false); }
void AcquirePlainReplayed(benchmark::State& state) { acquireFromScope(state, false, true); }
void AcquireEnvelopeReplayed(benchmark::State& state) { acquireFromScope(state, true, true); }
BENCHMARK(AcquirePlain)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(AcquireEnvelope)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(AcquirePlainReplayed)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(AcquireEnvelopeReplayed)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// DOTHEACQUIRE of 500000 points from the simulated kvx910, plain and envelope, on
// the virtual clock with the trace off and the curve block prepared before timing,
// beside BareSignExtend, a bare loop that sign-extends the same bytes into 32-bit
// samples in the same chunks. A counter reports the peak of the global memory the
// call held beyond its sample block.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/scope_bench.h"
#include "records/records.h"

namespace {

constexpr DWORD points = 500000;
constexpr DWORD chunk = 15000;

// "#<digits><length><bytes>" and the terminator.
std::string curveBlock(DWORD bytes) {
    std::string length = std::to_string(bytes);
    std::string block = "#" + std::to_string(length.size()) + length;
    for (DWORD i = 0; i < bytes; ++i) block += char(int8_t((i * 7) % 256 - 128));
    return block + "\n";
}

void BareSignExtend(benchmark::State& state) {
    const std::string block = curveBlock(points);
    const auto* data = reinterpret_cast<const int8_t*>(block.data() + block.size() - 1 - points);
    std::vector<LONG> samples(points + 5);
    for (auto _ : state) {
        for (DWORD done = 0; done < points; done += chunk) {
            DWORD count = std::min(chunk, points - done);
            for (DWORD k = 0; k < count; ++k) samples[done + k] = data[done + k];
        }
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BareSignExtend)->Unit(benchmark::kMillisecond);

void acquireFromScope(benchmark::State& state, bool envelope) {
    ScopeBench bench;
    const std::string block = curveBlock(points);
    bench.scope().faults().replyOverrides = {{"curve?", block},
                                     {"wfmpre:CH1:nr_pt?", std::to_string(points) + "\n"},
                                     {"wfmpre:CH1:pt_fmt?", envelope ? "ENV\n" : "Y\n"}};

    HGLOBAL current = newWaveform("current");
    auto* doTheAcquire = bench.build >= 32 ? driverExport(bench.build, exports::doTheAcquire) : nullptr;
    if (!doTheAcquire) {
        state.SkipWithError("kvx910.so with DOTHEACQUIRE not found");
        return;
    }
    const DWORD sampleBlock = (points * (envelope ? 2 : 1) + 5) * 4;
    uint64_t peakBeyond = 0;
    for (auto _ : state) {
        win16::ScriptedUser user;
        user.expectDialog(500, [](win16::DialogSession& dialog) {
            dialog.click(501);
            dialog.click(512);
            dialog.pressEnter();
        });
        win16::setUi(&user);
        win16::resetPeakLiveBytes();
        uint64_t before = win16::liveBytes();
        DWORD result = doTheAcquire(0, bench.build, bench.instrument, 0, 0, current, current, bench.services);
        win16::setUi(nullptr);
        if (result == 0 || result == acquireCancelled) {
            state.SkipWithError("the acquisition failed");
            break;
        }
        peakBeyond = std::max<uint64_t>(peakBeyond, win16::peakLiveBytes() - before);
        GlobalFree(LOWORD(result));
    }
    state.counters["peak_beyond_samples_KiB"] = (double(peakBeyond) - sampleBlock) / 1024.0;
}

void AcquirePlain(benchmark::State& state) { acquireFromScope(state, false); }
void AcquireEnvelope(benchmark::State& state) { acquireFromScope(state, true); }
BENCHMARK(AcquirePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(AcquireEnvelope)->Unit(benchmark::kMillisecond);

}  // namespace

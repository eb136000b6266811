// What the platform substitute costs the driver: a guarded-size block's life
// (allocate zero-filled, lock, unlock, free) and a build's load and unload.
#include <benchmark/benchmark.h>

#include "win16/windows.h"

namespace {

void BlockLife(benchmark::State& state) {
    const DWORD bytes = DWORD(state.range(0));
    for (auto _ : state) {
        HGLOBAL block = GlobalAlloc(GHND, bytes);
        benchmark::DoNotOptimize(GlobalLock(block));
        GlobalUnlock(block);
        GlobalFree(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BlockLife)->Arg(17)->Arg(15001)->Arg(4000020)->Arg(16000020);

void LoadAndFreeBuild(benchmark::State& state) {
    for (auto _ : state) {
        HINSTANCE build = LoadLibrary("kvx910.so");
        if (build < 32) {
            state.SkipWithError("kvx910.so not found");
            break;
        }
        FreeLibrary(build);
    }
}
BENCHMARK(LoadAndFreeBuild)->Unit(benchmark::kMicrosecond);

}  // namespace

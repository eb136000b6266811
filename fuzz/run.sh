#!/usr/bin/env bash
# Builds every fuzz target (fuzz/<name>_fuzz.cpp) in a clang build of the project with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, then runs each for a
# bounded time from a copy of its seed corpus (fuzz/corpus/<name>/). Exits non-zero
# when a target fails to build, crashes, leaks or draws a sanitizer report.
#   FUZZ_SECONDS  how long to fuzz each target (60)
#   FUZZ_TARGETS  the names of the targets to run (all of them)
#   FUZZ_BUILD    the clang build folder (build-fuzz, kept between runs)
#   FUZZ_WORK     folder for working corpora and crash inputs (by default a new
#                 temporary one, removed after a clean run and kept after a failure)
#   FUZZ_CXX      the clang++ to use (clang++-14, else clang++)
#   FUZZ_JOBS     parallel compile jobs (nproc)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD:-$root/build-fuzz}"
work="${FUZZ_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/kvx-fuzz.XXXXXX")}"
cxx="${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}"
if [ -z "$cxx" ]; then
  echo "fuzz/run.sh: clang++ not found" >&2
  exit 1
fi

targets=()
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  for source in "$here"/*_fuzz.cpp; do
    name="$(basename "$source" _fuzz.cpp)"
    targets+=("$name")
  done
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" -DKVX_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz -j "${FUZZ_JOBS:-$(nproc)}"

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
failed=()
for name in "${targets[@]}"; do
  program="$build/bin/${name}_fuzz"
  if [ ! -x "$program" ]; then
    echo "fuzz/run.sh: no target $name" >&2
    failed+=("$name")
    continue
  fi
  mkdir -p "$work/$name/corpus" "$work/$name/tmp"
  if [ -d "$here/corpus/$name" ]; then cp -r "$here/corpus/$name/." "$work/$name/corpus/"; fi
  echo "fuzz/run.sh: $name for ${seconds} s"
  status=0
  TMPDIR="$work/$name/tmp" "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/$name/" -print_final_stats=1 "$work/$name/corpus" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "fuzz/run.sh: $name failed (status $status); the input is in $work/$name" >&2
    failed+=("$name")
  fi
done

if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzz/run.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz/run.sh: no failure in ${#targets[@]} target(s), ${seconds} s each"
[ -n "${FUZZ_WORK:-}" ] || rm -rf "$work"

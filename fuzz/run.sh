#!/usr/bin/env bash
# Builds the ISF reader's fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) from the driver's sources with the kvx910 profile,
# outside the main build, and runs it for a bounded time from the seed corpus.
# Exits non-zero on any crash, leak or sanitizer report.
#   FUZZ_SECONDS  how long to fuzz (60)
#   FUZZ_WORK     folder for objects, the working corpus and crash inputs (by default a
#                 new temporary one, removed after a clean run and kept after a failure)
#   FUZZ_CXX      the clang++ to use (clang++-14, else clang++)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
seconds="${FUZZ_SECONDS:-60}"
work="${FUZZ_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/isf-fuzz.XXXXXX")}"
cxx="${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}"
if [ -z "$cxx" ]; then
  echo "fuzz/run.sh: clang++ not found" >&2
  exit 1
fi
mkdir -p "$work/obj" "$work/corpus"

# The objects of one driver build, as driver/CMakeLists.txt gathers them.
shopt -s nullglob
sources=("$root"/win16/*.cpp
         "$root"/driver/{core,bus,import,export,clock,detail}/*.cpp
         "$root"/driver/profiles/strings.cpp "$root"/driver/profiles/templates_*.cpp
         "$root"/driver/profiles/kvx910.cpp)
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -I"$root"
       -fsanitize=address,undefined -fno-sanitize-recover=undefined)

export cxx work root
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -I{} sh -c '
  source="$1"; shift
  object="$work/obj/$(echo "${source#$root/}" | tr / _).o"
  "$cxx" "$@" -fsanitize=fuzzer-no-link -c "$source" -o "$object"
' sh {} "${flags[@]}"
"$cxx" "${flags[@]}" -fsanitize=fuzzer "$here/isf_reader_fuzz.cpp" "$work"/obj/*.o -ldl -o "$work/isf_reader_fuzz"

cp "$here"/corpus/* "$work/corpus/"
export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
status=0
TMPDIR="$work" "$work/isf_reader_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz/run.sh: the reader failed (status $status); the input is in $work" >&2
  exit "$status"
fi
echo "fuzz/run.sh: no failure in ${seconds} s"
[ -n "${FUZZ_WORK:-}" ] || rm -rf "$work"

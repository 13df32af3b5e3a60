#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in a build folder of their own and runs the
# scale frame reader's target for RUNS executions (default 10 million).
#   scripts/fuzz.sh [RUNS] [extra libFuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
runs="${1:-10000000}"
shift || true

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPRODUCAO_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_balanca -j"${JOBS:-2}"

corpus="$build/corpus/balanca"
mkdir -p "$corpus"
# A few frames of the kinds scales send, so the run starts from real shapes.
printf '\x00\x04\x00\x00\x06\x00\x00\x03\x00\x00\x01S\x01\x02\x00\x02S  001250\xfeab\x02S  001250ABCDEFGHIJKLMNOP' \
  >"$corpus/seed-1"
printf '\x01\x04\x00\x00\x06\x00\x00\x03\x00\x00\x01S\x00\x02\x0a\x02M  01.250\xfe\x02S  00-125\r\n\xfeS  9' \
  >"$corpus/seed-2"

ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
  "$build/bin/fuzz_balanca" -runs="$runs" -max_len=512 -print_final_stats=1 "$@" "$corpus"

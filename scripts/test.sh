#!/usr/bin/env bash
# Builds and runs every test: once normally (warnings as errors), once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
jobs="$(nproc)"

"$root/scripts/check-format.sh"

BUILD_DIR="$root/build" "$root/scripts/build.sh" -DPRODUCAO_WERROR=ON -DPRODUCAO_SANITIZE=OFF
"$root/tests/tools/zpl/install.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure -j"$jobs")

if [ "${SKIP_SANITIZERS:-0}" != "1" ]; then
  BUILD_TYPE=Debug BUILD_DIR="$root/build-asan" "$root/scripts/build.sh" -DPRODUCAO_WERROR=ON -DPRODUCAO_SANITIZE=ON
  "$root/tests/tools/zpl/install.sh" "$root/build-asan"
  (cd "$root/build-asan" &&
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --output-on-failure -j"$jobs")
fi

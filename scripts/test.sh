#!/usr/bin/env bash
# Builds and runs every test: once normally (warnings as errors), the database
# tests again on a throwaway PostgreSQL server, and everything once more under
# AddressSanitizer and UndefinedBehaviorSanitizer (on SQLite).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
jobs="$(nproc)"

"$root/scripts/check-format.sh"

BUILD_DIR="$root/build" "$root/scripts/build.sh" -DPRODUCAO_WERROR=ON -DPRODUCAO_SANITIZE=OFF
"$root/tests/tools/zpl/install.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure -j"$jobs")

# The database tests once more on PostgreSQL: a server of this run's own, in a
# temporary folder, reached through a socket there, stopped at the end.
pgdir="$(mktemp -d)"
# shellcheck disable=SC2317 # called by the trap
stop_postgres() {
  "$root/scripts/pg.sh" stop "$pgdir" || true
  rm -rf "$pgdir"
}
trap stop_postgres EXIT
pgurl="$("$root/scripts/pg.sh" start "$pgdir")"
(cd "$root/build" && PRODUCAO_TEST_POSTGRESQL="$pgurl" ctest --output-on-failure -j"$jobs" -L postgresql)
stop_postgres
trap - EXIT

if [ "${SKIP_SANITIZERS:-0}" != "1" ]; then
  BUILD_TYPE=Debug BUILD_DIR="$root/build-asan" "$root/scripts/build.sh" -DPRODUCAO_WERROR=ON -DPRODUCAO_SANITIZE=ON
  "$root/tests/tools/zpl/install.sh" "$root/build-asan"
  (cd "$root/build-asan" &&
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --output-on-failure -j"$jobs")
fi

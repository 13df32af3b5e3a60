#!/usr/bin/env bash
# Builds with optimisation (RelWithDebInfo) and runs the benchmarks. They print
# figures; they are not tests. Without a quiet machine the figures move:
# the load average is printed first.
#
#   scripts/bench.sh [--db sqlite|postgresql]
#
# --db sqlite (the default) runs every benchmark on SQLite databases.
# --db postgresql starts a throwaway PostgreSQL server (scripts/pg.sh, in a
# temporary folder, stopped and removed on exit) and runs the benchmarks that
# use the database on it: the box list, the plant's page, the cycle against the same statements
# run through libpq, the Vimbrel line, and four stations on one database. The
# others do not touch the database and are left out.
#
#   IDLE_SECONDS  how long the idle station is measured (default 30)
#   BOXES         boxes for the cycle latency (default 1000)
#   WINDOW_MS     the line's weighing window during that run (default 20)
#   LABEL_PAUSE_MS the pause after each good label during that run (default 0: a fast line sets
#                 it to 0 or at most 400 ms, else the labels set its pace)
#   DAY_BOXES     boxes in the day for the box list and the plant's page (default 50000)
#   CYCLE_BOXES   boxes through the cycle per history size (default 1000)
#   HISTORY       history sizes of the ERP database (default 10000,1000000)
#   VIMBREL_BOXES boxes in the Vimbrel line's burst (default 10000)
#   STATION_BOXES boxes per station when several stations share the database
#                 (default 2000; four stations on PostgreSQL, two on SQLite,
#                 which takes one writer at a time)
#   LABELS        labels per figure of the label benchmark (default 2000)
#   QUEUE_LABELS  labels per figure of the label queue benchmark (default 300)
#   WAITING_BOXES boxes arriving while a label message waits (default 1000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

db=sqlite
while (($#)); do
  case "$1" in
  --db)
    db="${2:-}"
    shift 2 || true
    ;;
  --db=*)
    db="${1#--db=}"
    shift
    ;;
  *)
    echo "usage: $0 [--db sqlite|postgresql]" >&2
    exit 2
    ;;
  esac
done
if [ "$db" != sqlite ] && [ "$db" != postgresql ]; then
  echo "usage: $0 [--db sqlite|postgresql]" >&2
  exit 2
fi

"$root/scripts/setup.sh"
BUILD_TYPE=RelWithDebInfo "$root/scripts/build.sh"
bin="${BUILD_DIR:-$root/build}/bin"
echo "bench: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), database $db"

if [ "$db" = postgresql ]; then
  pgdir="$(mktemp -d)"
  trap '"$root/scripts/pg.sh" stop "$pgdir" || true; rm -rf "$pgdir"' EXIT
  PRODUCAO_TEST_POSTGRESQL="$("$root/scripts/pg.sh" start "$pgdir")"
  export PRODUCAO_TEST_POSTGRESQL
  echo "bench: PostgreSQL $("$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)/postgres" --version |
    awk '{print $3}') at $PRODUCAO_TEST_POSTGRESQL (fsync on)"
  "$bin/bench_modelo_caixas" "${DAY_BOXES:-50000}"
  "$bin/bench_painel" "${DAY_BOXES:-50000}"
  "$bin/bench_ciclo" "${CYCLE_BOXES:-1000}" "${HISTORY:-10000,1000000}"
  "$bin/bench_vimbrel" "${VIMBREL_BOXES:-10000}"
  "$bin/bench_vimbrel" "${STATION_BOXES:-2000}" 4
  exit 0
fi

# SQLite whatever a test run left in the environment.
unset PRODUCAO_TEST_POSTGRESQL
"$bin/bench_balanca"
"$bin/bench_serial"
"$bin/bench_modelo_caixas" "${DAY_BOXES:-50000}"
"$bin/bench_painel" "${DAY_BOXES:-50000}"
"$bin/bench_estacao" "${IDLE_SECONDS:-30}" "${BOXES:-1000}" "${WINDOW_MS:-20}" 5 "${LABEL_PAUSE_MS:-0}"
"$bin/bench_asuan" "${ASUAN_IDLE_SECONDS:-10}" "${ASUAN_RISES:-200}"
"$bin/bench_ciclo" "${CYCLE_BOXES:-1000}" "${HISTORY:-10000,1000000}"
"$bin/bench_vimbrel" "${VIMBREL_BOXES:-10000}"
"$bin/bench_vimbrel" "${STATION_BOXES:-2000}" 2
"$bin/bench_etiquetas" "${LABELS:-2000}"
"$bin/bench_fila_etiquetas" "${QUEUE_LABELS:-300}" 8 "${WAITING_BOXES:-1000}"

#!/usr/bin/env bash
# Builds the station and runs it in erp-host on the demo ERP database
# (created on first run) on one of the demo's lines, with linha-sim playing
# the line: by default the scale-and-reader line 4 (a simulated reader and
# scale), or a conveyor line.
#
# With a screen the window stays until closed and boxes keep coming; without
# one the host runs on the offscreen platform for BOXES boxes (default 20),
# linha-sim prints its summary and the window is saved to build/station.png.
# Arguments go to erp-host.
#
#   LINE         reader (default: line 4, reader and scale), asuan (line 1, the PLC's tags),
#                aplipack (line 2, the station a client of the conveyor) or vimbrel (line 3,
#                the station the conveyor's server, answering every box)
#   BOXES        boxes of a run without a screen (default 20)
#   WEIGHING_MS  the reader line's weighing window, set before the run (default 500)
#   INTERVAL_MS  least time from one box to the next (default 1500 with a screen, 200 without)
#   LABELS_DIR   where the station's box labels land (default build/labels): the station's
#                printer port LPT1 is the simulated label printer (impressora-sim), which
#                keeps every label of the run there as label-NNNNNN.zpl (a run starts afresh)
#   SCRIPT       a box script for linha-sim (--script): mix, lote, asuan, aplipack, vimbrel
#                (sim/linha/scripts/NAME.txt) or a file. The script is sent once (with BOXES
#                set, cycled until BOXES boxes) and every box's outcome is checked against it.
#                Its pre-labels are the demo's not used yet: a demo database worn out by many
#                runs is made afresh with
#                erp-db init --db sqlite:~/.local/share/erp-host/demo --demo --force.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build="${BUILD_DIR:-$root/build}"
bin="$build/bin"
demo="${XDG_DATA_HOME:-$HOME/.local/share}/erp-host/demo"
headless=0
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || headless=1

line="${LINE:-reader}"
case "$line" in
  reader) mode=reader-scale line_id=4 ;;
  asuan) mode=asuan line_id=1 ;;
  aplipack) mode=aplipack line_id=2 ;;
  vimbrel) mode=vimbrel line_id=3 ;;
  *) echo "run: LINE is reader, asuan, aplipack or vimbrel, not '$line'" >&2; exit 2 ;;
esac

# erp-host would create the demo on first run; linha-sim needs it first. A demo
# made before the demo data last changed is made afresh.
demo_version=8
db="${DB:-sqlite:$demo}"
station_db="$db"
if [ -n "${DB:-}" ]; then
  # Another database (a PostgreSQL server's): made with the demo when it holds no ERP yet, by the
  # address's user; the station logs in as the demo's ERP user, the line (which writes its settings into
# the ERP, an administrator's job) as the address's user.
  "$bin/erp-db" init --db "$db" --demo
  station_db="$(printf '%s' "$db" | sed -E 's|^(postgres(ql)?://)([^@/]*@)?|\1operador@|')"
elif [ ! -f "$demo/erp.sqlite" ] || [ "$(cat "$demo/demo-version" 2>/dev/null)" != "$demo_version" ]; then
  [ ! -f "$demo/erp.sqlite" ] || echo "run: the demo database predates its current demo data: making it afresh"
  "$bin/erp-db" init --db "sqlite:$demo" --demo --force
  echo "$demo_version" >"$demo/demo-version"
fi

work="$(mktemp -d)"
sim=""
host=""
printer=""
# shellcheck disable=SC2317 # called by the trap
cleanup() {
  [ -z "$host" ] || kill -TERM "$host" 2>/dev/null || true
  [ -z "$sim" ] || kill -TERM "$sim" 2>/dev/null || true
  [ -z "$printer" ] || kill -TERM "$printer" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

script="${SCRIPT:-}"
if [ -n "$script" ] && [ ! -f "$script" ] && [ -f "$root/sim/linha/scripts/$script.txt" ]; then
  script="$root/sim/linha/scripts/$script.txt"
fi
sim_args=("$mode" --db "$db" --line "$line_id" --print-env-file "$work/aliases.env")
# Only the reader line weighs on the station's scale.
[ "$mode" != reader-scale ] || sim_args+=(--set-weighing-ms "${WEIGHING_MS:-500}")
if [ -n "$script" ]; then
  # The script says which boxes go and how many: BOXES only when asked for.
  sim_args+=(--script "$script")
  [ -z "${BOXES:-}" ] || sim_args+=(--boxes "$BOXES")
else
  sim_args+=(--unknown-every 7)
  ((!headless)) || sim_args+=(--boxes "${BOXES:-20}")
fi
if ((headless)); then
  sim_args+=(--interval-ms "${INTERVAL_MS:-200}")
else
  sim_args+=(--interval-ms "${INTERVAL_MS:-1500}")
fi
"$bin/linha-sim" "${sim_args[@]}" &
sim=$!
for _ in $(seq 300); do
  [ -f "$work/aliases.env" ] && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
[ -f "$work/aliases.env" ] || { echo "run: linha-sim did not start" >&2; exit 1; }

# The station finds its peripheral rows through the computer name and starts
# its line by itself; on the reader line it finds the simulated devices
# through the aliases linha-sim printed, on a conveyor line linha-sim says
# which line and station.
export PRODUCAO_COMPUTERNAME=ESTACAO01 PRODUCAO_STATION_AUTOSTARTLINE="$line_id"
set -a
# shellcheck source=/dev/null
. "$work/aliases.env"
set +a

# The station's printer (its port LPT1): the simulated label printer, which
# keeps what it prints. Its first line points the port at it.
labels="${LABELS_DIR:-$build/labels}"
mkdir -p "$labels"
rm -f "$labels"/label-*.zpl # the labels of this run only
"$bin/impressora-sim" --dir "$labels" --name LPT1 >"$work/printer.out" </dev/null &
printer=$!
for _ in $(seq 100); do
  grep -q '^PRODUCAO_PRINTER_LPT1=' "$work/printer.out" 2>/dev/null && break
  kill -0 "$printer" 2>/dev/null || break
  sleep 0.1
done
grep -q '^PRODUCAO_PRINTER_LPT1=' "$work/printer.out" || { echo "run: impressora-sim did not start" >&2; exit 1; }
export "$(grep -m1 '^PRODUCAO_PRINTER_LPT1=' "$work/printer.out")"
echo "run: box labels go to the simulated printer; they land in $labels"

if ((headless)); then
  shot="$build/station.png"
  rm -f "$shot"
  QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="producao.*.info=true" \
    "$bin/erp-host" --db "$station_db" --screenshot "$shot" "$@" &
  host=$!
  # linha-sim ends after its boxes; a host that ends first ends the run.
  set +e
  ended=""
  wait -n -p ended "$sim" "$host"
  code=$?
  if [ "$ended" != "$sim" ]; then
    echo "run: erp-host stopped before the boxes were done" >&2
    kill -TERM "$sim"
    wait "$sim"
    code=$?
  fi
  sim=""
  kill -TERM "$host" 2>/dev/null
  wait "$host"
  host=""
  set -e
  [ -f "$shot" ] && echo "run: the station ran headless; screenshot in $shot"
  printed=$(find "$labels" -maxdepth 1 -name 'label-*.zpl' | wc -l)
  # A run without error labels is no failure: grep finding nothing must not end the script.
  errors=$({ grep -l 'CAIXA REJEITADA' "$labels"/label-*.zpl 2>/dev/null || true; } | wc -l)
  echo "run: $((printed - errors)) box labels and $errors error labels printed into $labels"
  exit "$code"
fi

set +e
"$bin/erp-host" --db "$station_db" "$@"
code=$?
set -e
kill -TERM "$sim" 2>/dev/null || true
wait "$sim" || true
sim=""
exit "$code"

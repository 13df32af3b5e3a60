#!/usr/bin/env bash
# A long run of the station, to see that it keeps every box and does not
# grow: builds with optimisation, makes a demo database in a temporary
# folder and runs erp-host on the demo's reader line while linha-sim feeds it
# BOXES boxes back to back, with the reading thread restarted every
# RESTART_MS. Prints linha-sim's summary (records against boxes, doubles,
# missing boxes, stock and weight mismatches) and the host's resident memory,
# open file descriptors and threads once warm and at the end. Not a test, and
# not run by CI; its exit code is linha-sim's (0: every box recorded once).
#
#   BOXES        boxes to send (default 100000)
#   RESTART_MS   the reading thread's periodic restart (default 5000)
#   WARM_BOXES   boxes before the first figures (default 1000)
#   WEIGHING_MS  the line's weighing window (default 60)
#   SCALE_MS     how often the scale sends its frame (default 5; several frames per window)
#   MIDNIGHT_S   the server's clock set (erp-db clock) so that its midnight comes
#                this many seconds after the start: the run goes across it (default: off)
#   LINE         reader (default): the demo's line 4, a reader and a scale, a
#                weighing window per box; vimbrel: line 3, the Vimbrel conveyor
#                sending each box as soon as the one before was answered (the
#                fastest line: 100,000 boxes in well under an hour)
#
#   scripts/soak.sh [--db sqlite|postgresql]
# With --db postgresql the database is on a throwaway PostgreSQL server of the
# run's own (scripts/pg.sh, in the temporary folder), stopped at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kind=sqlite
while [ $# -gt 0 ]; do
  case "$1" in
  --db)
    kind="${2:-}"
    shift 2 || { echo "usage: $0 [--db sqlite|postgresql]" >&2; exit 2; }
    ;;
  --db=*)
    kind="${1#--db=}"
    shift
    ;;
  *)
    echo "usage: $0 [--db sqlite|postgresql]" >&2
    exit 2
    ;;
  esac
done
case "$kind" in
sqlite | postgresql) ;;
*)
  echo "soak: --db takes sqlite or postgresql" >&2
  exit 2
  ;;
esac
boxes="${BOXES:-100000}"
restart_ms="${RESTART_MS:-5000}"
warm="${WARM_BOXES:-1000}"
line_kind="${LINE:-reader}"
case "$line_kind" in
reader) line=4 ;;
vimbrel) line=3 ;;
*)
  echo "soak: LINE is reader or vimbrel" >&2
  exit 2
  ;;
esac
((warm < boxes)) || warm=$((boxes / 2))

"$root/scripts/setup.sh"
export BUILD_DIR="${BUILD_DIR:-$root/build-soak}"
BUILD_TYPE=RelWithDebInfo "$root/scripts/build.sh"
bin="$BUILD_DIR/bin"

work="$(mktemp -d)"
sim=""
host=""
# shellcheck disable=SC2317 # called by the trap
cleanup() {
  [ -z "$host" ] || kill -TERM "$host" 2>/dev/null || true
  [ -z "$sim" ] || kill -TERM "$sim" 2>/dev/null || true
  wait 2>/dev/null || true
  [ "$kind" != postgresql ] || "$root/scripts/pg.sh" stop "$work/pg" || true
  rm -rf "$work"
}
trap cleanup EXIT

# The demo's pre-labels and order items last a few hundred boxes: a pre-label
# of product 12345 for every box after them, and its order item never done,
# so that the run goes through the accepted box's whole path to the end. The
# conveyor's line has no order of that product: one, open today, whose origin
# is the line's process type.
conveyor_order=""
if [ "$line_kind" = vimbrel ]; then
  if [ "$kind" = postgresql ]; then
    today="date_trunc('day', localtimestamp)"
    schema="ORVEX_PCP."
  else
    today="datetime(date('now', 'localtime'))"
    schema=""
  fi
  conveyor_order="INSERT INTO ${schema}TABELA_PCP (ID_TABELA_PCP, CODIGO_EMPRESA, ID_LINHA_PRODUCAO, DATA_PROGRAMACAO,
    SITUACAO, PRIORIDADE, ORIGEM, OPERACAO) VALUES (3001, 1, 3, $today, 'A', 1, 'E', 'P');
INSERT INTO ${schema}ITEM_TABELA_PCP (ID_ITEM_TABELA_PCP, ID_TABELA_PCP, SEQUENCIAL_PRODUTO, SITUACAO, PRIORIDADE,
    ID_PROCESSO, QUANTIDADE_PRODUZIR, TOLERANCIA, QUANTIDADE_PRODUZIDA, ID_PARAMETRO_LOTE, QTD_MINIMA_PECAS,
    QTD_MAXIMA_PECAS, DIAS_VALIDADE, TIPO_UNIDADE_MEDIDA, SEXO)
    VALUES (3101, 3001, 1, 'A', 1, 3, 1000000000, 0, 0, 1, 1, 10, 0, 'K', 'M');"
fi
if [ "$kind" = postgresql ]; then
  server="$("$root/scripts/pg.sh" start "$work/pg")"
  db="${server%/postgres}/erp_soak"
  "$bin/erp-db" init --db "$db" --demo >/dev/null
  bindir="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
  "$bindir/psql" -q -v ON_ERROR_STOP=1 "$db" <<SQL
INSERT INTO orvex_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, id_linha_producao, codigo_produto, sequencial_produto,
    peso_liquido, amostra)
SELECT 2000000000 + i, 'S' || lpad(i::text, 8, '0'), $line, 12345,
       (SELECT sequencial_produto FROM orvex_pcp.pre_etiqueta WHERE codigo_produto = 12345 LIMIT 1), 20, 'N'
FROM generate_series(1, $boxes) AS i;
UPDATE orvex_pcp.item_tabela_pcp SET quantidade_produzir = 1000000000 WHERE id_item_tabela_pcp = 5001;
$conveyor_order
SQL
  # The station logs in as the ERP's user; the line writes its settings into the ERP, which only the
  # database's owner may.
  login="${db/postgres@/operador@}"
  line_db="$db"
else
  if ! command -v sqlite3 >/dev/null; then
    echo "soak: installing sqlite3"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends sqlite3 >/dev/null
  fi
  db="sqlite:$work/db"
  "$bin/erp-db" init --db "$db" --demo >/dev/null
  sqlite3 "$work/db/orvex_pcp.sqlite" <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $boxes)
INSERT INTO PRE_ETIQUETA (ID_PRE_ETIQUETA, ID_ALFA, ID_LINHA_PRODUCAO, CODIGO_PRODUTO, SEQUENCIAL_PRODUTO,
    PESO_LIQUIDO, AMOSTRA)
SELECT 2000000000 + i, printf('S%08d', i), $line, 12345,
       (SELECT SEQUENCIAL_PRODUTO FROM PRE_ETIQUETA WHERE CODIGO_PRODUTO = 12345 LIMIT 1), 20, 'N'
FROM n;
UPDATE ITEM_TABELA_PCP SET QUANTIDADE_PRODUZIR = 1000000000 WHERE ID_ITEM_TABELA_PCP = 5001;
$conveyor_order
SQL
  login="$db"
  line_db="$db"
fi
# Installation settings of this machine stay out of the run.
export PRODUCAO_SETTINGS="$work/none.ini"

midnight="${MIDNIGHT_S:-}"
if [ -n "$midnight" ]; then
  now="$(date +%s)"
  to_midnight=$(($(date -d "tomorrow 00:00" +%s) - now))
  "$bin/erp-db" clock --db "$line_db" --shift $((to_midnight - midnight)) >/dev/null
  echo "soak: the server's midnight comes $midnight s after the start"
fi

if [ "$line_kind" = vimbrel ]; then
  line_args=(vimbrel --burst)
else
  line_args=(--set-weighing-ms "${WEIGHING_MS:-60}" --scale-interval-ms "${SCALE_MS:-5}" --settle-ms 20)
fi
"$bin/linha-sim" "${line_args[@]}" --db "$line_db" --line "$line" --boxes "$boxes" --progress "$warm" \
  --unknown-every 50 --interval-ms 0 --print-env-file "$work/aliases.env" >"$work/sim.out" 2>&1 &
sim=$!
for _ in $(seq 300); do
  [ -f "$work/aliases.env" ] && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
[ -f "$work/aliases.env" ] || { cat "$work/sim.out" >&2; echo "soak: linha-sim did not start" >&2; exit 1; }
set -a
# shellcheck source=/dev/null
. "$work/aliases.env"
set +a

# Box labels go to a file, without the pause the
# operator's confirmation takes: a label per box, as fast as the line.
QT_QPA_PLATFORM=offscreen PRODUCAO_PRINTER_LPT1="$work/labels.prn" PRODUCAO_LABELS_CONFIRMATIONPAUSEMS=0 \
  PRODUCAO_COMPUTERNAME=ESTACAO01 PRODUCAO_STATION_AUTOSTARTLINE="$line" \
  PRODUCAO_STATION_RESTARTINTERVALMS="$restart_ms" \
  "$bin/erp-host" --db "$login" >/dev/null 2>"$work/host.err" &
host=$!

# The records by the server's day they were made on.
records_by_day() {
  if [ "$kind" = postgresql ]; then
    "$bindir/psql" -qAt -F ' ' "$db" -c "SELECT to_char(data_criacao, 'YYYY-MM-DD'), count(*)
      FROM orvex_pcp.producao_automatica GROUP BY 1 ORDER BY 1"
  else
    sqlite3 -separator ' ' "$work/db/orvex_pcp.sqlite" "SELECT substr(DATA_CRIACAO, 1, 10), count(*)
      FROM PRODUCAO_AUTOMATICA GROUP BY 1 ORDER BY 1"
  fi
}

# Resident memory in kB, open descriptors and threads of the host.
figures() {
  local rss threads fds
  rss="$(awk '/^VmRSS:/ {print $2}' "/proc/$host/status")"
  threads="$(awk '/^Threads:/ {print $2}' "/proc/$host/status")"
  fds="$(find "/proc/$host/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)"
  echo "$rss $fds $threads"
}

echo "soak: $boxes boxes on $kind, $line_kind line, the reading thread restarted every $restart_ms ms; figures after $warm boxes and at the end"
started=$SECONDS
while ! grep -q "^# $warm boxes done" "$work/sim.out"; do
  kill -0 "$sim" 2>/dev/null || break
  kill -0 "$host" 2>/dev/null || break
  sleep 1
done
start_figures=""
if kill -0 "$host" 2>/dev/null && kill -0 "$sim" 2>/dev/null; then
  start_figures="$(figures)"
  echo "soak: warm after $((SECONDS - started)) s"
fi

# The host's resident memory at 10,000 boxes too, on a long run.
mark=10000
mark_figures=""
if ((boxes > mark && mark > warm)); then
  while ! grep -q "^# $mark boxes done" "$work/sim.out"; do
    kill -0 "$sim" 2>/dev/null || break
    kill -0 "$host" 2>/dev/null || break
    sleep 1
  done
  if kill -0 "$host" 2>/dev/null && kill -0 "$sim" 2>/dev/null; then
    mark_figures="$(figures)"
  fi
fi

set +e
ended=""
wait -n -p ended "$sim" "$host"
code=$?
if [ "$ended" != "$sim" ]; then
  echo "soak: erp-host stopped before the boxes were done (exit code $code)" >&2
  kill -TERM "$sim"
  wait "$sim"
  code=$?
  host=""
fi
sim=""
end_figures=""
[ -z "$host" ] || end_figures="$(figures)"
set -e

grep -v '^PRODUCAO_SERIAL' "$work/sim.out"
echo "soak: $((SECONDS - started)) s in all"
if [ -n "$start_figures" ] && [ -n "$end_figures" ]; then
  read -r rss0 fds0 threads0 <<<"$start_figures"
  read -r rss1 fds1 threads1 <<<"$end_figures"
  printf 'soak: %-22s %12s %12s %12s\n' "host" "after $warm" "at the end" "growth"
  printf 'soak: %-22s %12s %12s %12s\n' "resident memory (kB)" "$rss0" "$rss1" "$((rss1 - rss0))"
  if [ -n "$mark_figures" ]; then
    read -r rssm _ <<<"$mark_figures"
    printf 'soak: %-22s %12s kB after %s boxes, %s kB growth from there to the end\n' "resident memory" "$rssm" \
      "$mark" "$((rss1 - rssm))"
  fi
  printf 'soak: %-22s %12s %12s %12s\n' "open descriptors" "$fds0" "$fds1" "$((fds1 - fds0))"
  printf 'soak: %-22s %12s %12s %12s\n' "threads" "$threads0" "$threads1" "$((threads1 - threads0))"
else
  echo "soak: no figures: the run ended before it was warm" >&2
fi
if [ -n "$host" ]; then
  kill -TERM "$host"
  wait "$host" || echo "soak: erp-host ended with exit code $?" >&2
  host=""
fi
echo "soak: records by the server's day:"
records_by_day | sed 's/^/soak:   /'
[ -z "$midnight" ] || echo "soak: the box list moved to the new day: $(grep -c 'the box list moves to the new day' "$work/host.err" || true) time(s)"
# The file port holds the last label only: what the workers said tells.
echo "soak: label jobs that failed: $(grep -c 'label job aborted\|label message:' "$work/host.err" || true)"
# Every accepted box's label job, kept with the box, and its state once the host is gone.
label_jobs_sql="SELECT (SELECT count(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA WHERE ID_LOTE_ENTRADA IS NOT NULL),
  (SELECT count(*) FROM ORVEX_PCP.ETIQUETA_PENDENTE WHERE SITUACAO = 'IMPRESSA'),
  (SELECT count(*) FROM ORVEX_PCP.ETIQUETA_PENDENTE WHERE SITUACAO = 'PENDENTE')"
if [ "$kind" = postgresql ]; then
  jobs="$("$bindir/psql" -qAt -F ' ' "$db" -c "$label_jobs_sql")"
else
  jobs="$(sqlite3 -separator ' ' "$work/db/orvex_pcp.sqlite" "${label_jobs_sql//ORVEX_PCP./}")"
fi
read -r accepted printed pending <<<"$jobs"
echo "soak: label jobs: $printed printed, $pending pending, for $accepted accepted boxes"
grep -E "AddressSanitizer|runtime error:|QThread: Destroyed|Unknown database|label job aborted" "$work/host.err" >&2 || true
exit "$code"

#!/usr/bin/env bash
# A throwaway PostgreSQL server for tests and benchmarks: its own cluster in a
# folder, listening only on a unix socket inside that folder, so that nothing
# else on the machine (a system service, another run) is touched or in the way.
#
#   scripts/pg.sh start DIR   creates (first time) and starts the server in DIR;
#                             prints its address, postgresql://postgres@%2F...%2Fsock/postgres
#   scripts/pg.sh stop DIR    stops it (the folder stays; remove it yourself)
#   scripts/pg.sh url DIR     prints the address again
#
# Needs Debian's postgresql package (scripts/setup.sh installs it). As root the
# server runs as the postgres user, which initdb requires.
set -euo pipefail

command="${1:-}"
dir="${2:-}"
if [ -z "$command" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop|url DIR" >&2
  exit 2
fi
bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
if [ -z "$bindir" ]; then
  echo "pg.sh: PostgreSQL's server is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
data="$dir/data"
sock="$dir/sock"

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    # su's command line is a string: the folder names are quoted into it.
    (cd / && su postgres -s /bin/sh -c "$(printf '%q ' "$@")")
  else
    "$@"
  fi
}

url() {
  local encoded
  encoded="$(printf '%s' "$sock" | sed 's|/|%2F|g')"
  echo "postgresql://postgres@$encoded/postgres"
}

case "$command" in
start)
  if [ ! -f "$data/PG_VERSION" ]; then
    install -d -m 700 "$data"
    install -d -m 755 "$sock"
    if [ "$(id -u)" -eq 0 ]; then
      chown postgres "$data" "$sock"
      # The server must reach its folders through every parent.
      chmod o+x "$dir"
    fi
    as_owner "$bindir/initdb" -D "$data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
      cat "$dir/initdb.log" >&2
      exit 1
    }
  fi
  # No TCP at all; enough connections for several stations with their worker threads.
  as_owner "$bindir/pg_ctl" -D "$data" -l "$data/server.log" -w \
    -o "-c listen_addresses= -k $sock -c max_connections=200 -c fsync=on" start >/dev/null || {
    cat "$data/server.log" >&2
    exit 1
  }
  url
  ;;
stop)
  if [ -f "$data/postmaster.pid" ]; then
    as_owner "$bindir/pg_ctl" -D "$data" -m fast -w stop >/dev/null
  fi
  ;;
url)
  url
  ;;
*)
  echo "usage: $0 start|stop|url DIR" >&2
  exit 2
  ;;
esac

#!/usr/bin/env bash
# Builds the station and opens it in erp-host on the demo ERP database
# (created on first run). With a screen the window stays until closed;
# without one it runs on the offscreen platform for a few seconds and
# leaves a screenshot in build/station.png. Arguments go to erp-host.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
host="${BUILD_DIR:-$root/build}/bin/erp-host"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  shot="${BUILD_DIR:-$root/build}/station.png"
  QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="producao.*.info=true" \
    "$host" --quit-after 4000 --screenshot "$shot" "$@"
  echo "run: the station ran headless; screenshot in $shot"
else
  exec "$host" "$@"
fi

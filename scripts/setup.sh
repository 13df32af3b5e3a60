#!/usr/bin/env bash
# Installs what building and testing the station needs on Debian 12, when it
# is missing. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libqt6sql6-sqlite libqt6sql6-psql
  # The station window's panel of line figures draws its charts with Qt Charts
  # (whose CMake package needs Qt OpenGL's, which its Debian package does not pull in).
  qt6-charts-dev libqt6opengl6-dev
  libsqlite3-dev libcups2-dev
  # Pictures of printed labels draw their barcodes with zint.
  libzint-dev fonts-dejavu-core
  binutils
  clang clang-format libclang-rt-14-dev
  # The spooler tests run a private cupsd (its pass-through queues use the
  # core drivers' gziptoany) and set it up with lpadmin and lpstat.
  cups-daemon cups-core-drivers cups-client
  # The label tests decode the barcodes of rendered labels.
  zbar-tools
  # The report tests turn printed PDFs into page counts, text and pictures
  # (pdfinfo, pdftotext, pdftoppm) and read the Data Matrix symbols back
  # (dmtxread).
  poppler-utils dmtx-utils
  # The database tests run a second time on a throwaway PostgreSQL server
  # (scripts/pg.sh): the server's programs, never its system service.
  postgresql-15
  # The cycle benchmark replays the station's statements through libpq directly.
  libpq-dev
  # erp-painel serves its page with Qt HttpServer (whose CMake package needs Qt WebSockets', which
  # its Debian package does not pull in); its test looks at the page in headless Chromium.
  qt6-httpserver-dev qt6-websockets-dev chromium
)
# The label tests render ZPL with a Node package (tests/tools/zpl); a Node already installed is kept.
command -v node >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

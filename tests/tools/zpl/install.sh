#!/usr/bin/env bash
# Installs the ZPL renderer the label tests use (npm zpl-renderer-js, pinned by
# package-lock.json) into BUILD_DIR/zpl, where the tests built there look for
# it. Does nothing when that lock file is already installed there. Test set-up
# only: the station never needs Node.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: install.sh BUILD_DIR}"
dest="$build/zpl"

if ! command -v npm >/dev/null; then
  echo "zpl: npm is missing; the label tests that render ZPL will be skipped" >&2
  exit 0
fi
if cmp -s "$here/package-lock.json" "$dest/package-lock.json" &&
  [ -f "$dest/node_modules/zpl-renderer-js/package.json" ]; then
  exit 0
fi
mkdir -p "$dest"
cp "$here/package.json" "$here/package-lock.json" "$dest/"
npm ci --prefix "$dest" --no-audit --no-fund --loglevel=error

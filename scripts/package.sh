#!/usr/bin/env bash
# The maker's kit as packages: builds everything (scripts/build.sh), then
# writes the Debian package and the Windows zip (packaging/make-packages.sh)
# into OUT_DIR (default build/kit). Reproducible: SOURCE_DATE_EPOCH, default
# the last commit's time, is every time in both, so the same sources give the
# same bytes.
# usage: scripts/package.sh [OUT_DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVRIX_BUILD_DIR:-$ROOT/build}"
OUT="${1:-$BUILD/kit}"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct)}"
"$ROOT/scripts/build.sh" >/dev/null
"$ROOT/packaging/make-packages.sh" "$BUILD" "$OUT"

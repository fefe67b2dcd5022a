#!/usr/bin/env bash
# Packs the sample product with the native Linux packaging tool, using the
# command the README gives, into <build>/package-fixtures/native/.
# usage: pack_with_native_packer.sh <x86_64 build dir>
set -euo pipefail
BUILD="$1"
packer="$BUILD/../native/tavrix-pack"
if [ ! -x "$packer" ]; then
  echo "native packaging tool not built: $packer (scripts/build.sh builds it)" >&2
  exit 1
fi
out="$BUILD/package-fixtures/native"
rm -rf "$out" && mkdir -p "$out"
"$packer" --stub "$BUILD/src/setup.exe" --product "$BUILD/sample-product" --output "$out/TavrixSetup.exe" \
  --folder Tavrix --name "Tavrix" --version 8.1.0 --url https://www.tavrix.example/ --64bit

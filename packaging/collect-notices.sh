#!/usr/bin/env bash
# Writes the licence notices of every library linked into the setup stub or
# the packaging tool into OUT_DIR, one file each, taken from this machine: the
# Debian source trees scripts/bootstrap.sh fetched (libcurl, cJSON, zlib's
# minizip, 7-Zip's LZMA SDK) and the copyright files of the Debian packages
# that provide the statically linked runtimes (zlib for MinGW, the MinGW-w64
# runtime with winpthreads, libgcc and libstdc++ with the GCC Runtime Library
# Exception). Fails when any of them is missing: a kit must not ship without.
# usage: collect-notices.sh DEPS_SOURCES OUT_DIR
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SRC="$1" OUT="$2"
one() { find "$SRC" -maxdepth 1 -mindepth 1 -type d -name "$1" | sort | tail -n 1; }
need() { [ -f "$1" ] || { echo "collect-notices: missing $1" >&2; exit 1; }; }
curl_src=$(one 'curl-*') cjson_src=$(one 'cjson-*') zlib_src=$(one 'zlib-*') sdk_src=$(one '7zip-*')
for f in "$curl_src/COPYING" "$cjson_src/LICENSE" "$zlib_src/LICENSE" "$zlib_src/contrib/minizip/zip.c" \
  /usr/share/doc/libz-mingw-w64-dev/copyright /usr/share/doc/mingw-w64-common/copyright \
  /usr/share/doc/gcc-mingw-w64-base/copyright; do need "$f"; done
mkdir -p "$OUT"
# header <file> <title> <where from>
header() { printf '%s\n%s\n\nFrom %s.\n\n' "$2" "$(printf '%s' "$2" | tr -c '\n' '=')" "$3" >"$1"; }

# The project's own terms, as the README states them.
printf '%s\n' "Tavrix Setup" "============" "" \
  "Tavrix Setup (the setup program and tavrix-pack) is Tavrix's own software, all rights reserved." \
  "The libraries it links keep their own licences: the other files of this folder." >"$OUT/tavrix-setup.txt"

header "$OUT/libcurl.txt" "libcurl (HTTPS client, in the setup)" "the Debian source package $(basename "$curl_src"), COPYING"
cat "$curl_src/COPYING" >>"$OUT/libcurl.txt"

header "$OUT/cjson.txt" "cJSON (JSON, in the setup)" "the Debian source package $(basename "$cjson_src"), LICENSE"
cat "$cjson_src/LICENSE" >>"$OUT/cjson.txt"

header "$OUT/zlib-minizip.txt" "zlib and minizip (report archive, in the setup)" \
  "the Debian source package $(basename "$zlib_src") (LICENSE, contrib/minizip/zip.c) and the Debian package libz-mingw-w64-dev (copyright)"
{
  cat "$zlib_src/LICENSE"
  printf '\n--- minizip (contrib/minizip/zip.c) ---\n\n'
  sed -n '1,/\*\//p' "$zlib_src/contrib/minizip/zip.c"
  printf '\n--- zlib as built for MinGW-w64 by Debian (libz-mingw-w64-dev) ---\n\n'
  cat /usr/share/doc/libz-mingw-w64-dev/copyright
} >>"$OUT/zlib-minizip.txt"

# The SDK files compiled (deps/CMakeLists.txt) each state their terms in their second line.
header "$OUT/lzma-sdk.txt" "LZMA SDK (7z decoding in the setup, encoding in the packer)" \
  "the Debian source package $(basename "$sdk_src"), the first lines of the C/ files built"
{
  echo "The LZMA SDK files linked into the setup and the packaging tool state in their own words:"
  echo
  for name in $(sed -n '/^set(LZMA_NAMES/,/)/p' "$ROOT/deps/CMakeLists.txt" | tr -d '()' | sed 's/set//; s/LZMA_NAMES//'); do
    [ -f "$sdk_src/C/$name.c" ] || continue
    printf '  C/%s.c: %s\n' "$name" "$(sed -n '2p' "$sdk_src/C/$name.c" | sed 's/ *\*\/ *$//')"
  done
} >>"$OUT/lzma-sdk.txt"
grep -q 'Public domain' "$OUT/lzma-sdk.txt" || { echo "collect-notices: no LZMA SDK statement found" >&2; exit 1; }

header "$OUT/mingw-w64-runtime.txt" "MinGW-w64 runtime and winpthreads (statically linked into the setup and tavrix-pack.exe)" \
  "the Debian package mingw-w64-common, copyright"
cat /usr/share/doc/mingw-w64-common/copyright >>"$OUT/mingw-w64-runtime.txt"

header "$OUT/gcc-runtime.txt" "libgcc and libstdc++ with the GCC Runtime Library Exception (statically linked into the setup and tavrix-pack.exe)" \
  "the Debian package gcc-mingw-w64-base, copyright"
cat /usr/share/doc/gcc-mingw-w64-base/copyright >>"$OUT/gcc-runtime.txt"

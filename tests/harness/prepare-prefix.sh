#!/usr/bin/env bash
# Creates a throwaway Wine prefix for the tests and starts a persistent
# wineserver for it. Safe to call from parallel tests: creation is locked.
set -euo pipefail
prefix="$1"
mkdir -p "$(dirname "$prefix")"
exec 8>"$prefix.lock"
flock 8
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}"
# A prefix made as 32-bit Windows (WINEARCH=win32) has only the 32-bit loader.
wine=/usr/lib/wine/wine64
[ "${WINEARCH:-}" != win32 ] || wine=/usr/lib/wine/wine
if [ ! -f "$prefix/.tavrix-ready" ]; then
  rm -rf "$prefix"
  "$wine" wineboot -i </dev/null >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w
  # A new prefix links Desktop, Documents and the like into $HOME: tests must
  # never touch the real home, so they become real folders.
  for link in "$prefix"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm -f "$link" && mkdir -p "$link"; fi
  done
  # CJK text renders through WenQuanYi where a dialog asks for the Windows face.
  cat >"$prefix/fonts.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"微软雅黑"="WenQuanYi Micro Hei"
"Microsoft YaHei"="WenQuanYi Micro Hei"
REG
  iconv -f UTF-8 -t UTF-16LE "$prefix/fonts.reg" | { printf '\xff\xfe'; cat; } >"$prefix/fonts-utf16.reg"
  "$wine" regedit /S "$("$wine" winepath -w "$prefix/fonts-utf16.reg" 2>/dev/null)" \
    </dev/null >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w
  touch "$prefix/.tavrix-ready"
fi
# A persistent server keeps program start-up fast; its stdio must not hold the
# test runner's pipes open. A server that times out between two tests races
# the next test's start (a program that never starts), so a whole run keeps
# one server with no timeout (TAVRIX_WINESERVER_PERSIST=forever; scripts/test.sh
# sets it and ends the server); a lone ctest run gets a 60-second one.
# Neither may inherit the lock: a server holding it would block the next
# caller until the server ends.
if [ "${TAVRIX_WINESERVER_PERSIST:-60}" = forever ]; then
  setsid /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 8>&- || true
else
  setsid /usr/lib/wine/wineserver -p"${TAVRIX_WINESERVER_PERSIST:-60}" </dev/null >/dev/null 2>&1 8>&- || true
fi
setsid "$wine" hostname.exe </dev/null >/dev/null 2>&1 8>&- || true

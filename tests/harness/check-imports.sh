#!/usr/bin/env bash
# Fails unless every given executable imports only Windows system DLLs (the
# C++ runtime, libgcc and winpthread are linked in statically).
set -u
allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|shlwapi|msvcrt|ws2_32|crypt32|bcrypt|secur32|normaliz|iphlpapi|netapi32|msimg32|uxtheme|dwmapi|version|wininet|userenv|rpcrt4|winmm|imm32|psapi|wldap32|api-ms-win-.*|ntdll)\.dll$'
status=0
for exe in "$@"; do
  if [ ! -f "$exe" ]; then echo "missing: $exe"; status=1; continue; fi
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
  [ -n "$dlls" ] || { echo "$exe: no import table found"; status=1; }
  for dll in $dlls; do
    if ! [[ "$dll" =~ $allowed ]]; then echo "$exe imports non-system $dll"; status=1; fi
  done
  echo "$exe: $(echo $dlls)"
done
exit $status

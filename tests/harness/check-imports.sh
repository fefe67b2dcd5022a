#!/usr/bin/env bash
# Fails unless every given executable's import table names only DLLs that are
# KnownDLLs on every supported Windows (in both the Windows 7 and the Windows
# 10/11 lists), plus ntdll, which is always loaded. Windows loads a DLL of the
# import table before the program runs, from the program's own folder first
# unless it is a KnownDLL; every other system DLL is a delay import or loaded
# at run time from System32 (src/system/system_library.h). The C++ runtime,
# libgcc and winpthread are linked in statically.
set -u
known='advapi32|clbcatq|comdlg32|difxapi|gdi32|imagehlp|imm32|kernel32|msctf|msvcrt|normaliz|nsi|ole32|oleaut32|psapi|rpcrt4|sechost|setupapi|shell32|shlwapi|user32|wldap32|ws2_32'
allowed="^(${known}|ntdll)\\.dll\$"
status=0
for exe in "$@"; do
  if [ ! -f "$exe" ]; then echo "missing: $exe"; status=1; continue; fi
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
  [ -n "$dlls" ] || { echo "$exe: no import table found"; status=1; }
  for dll in $dlls; do
    if ! [[ "$dll" =~ $allowed ]]; then echo "$exe imports $dll, which is not a KnownDLL"; status=1; fi
  done
  echo "$exe: $(echo $dlls)"
done
exit $status

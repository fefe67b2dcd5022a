#!/usr/bin/env bash
# Makes the kit's two packages from a finished build (scripts/build.sh): the
# Debian package (the kit installed under /usr) and the Windows zip
# (tavrix-pack.exe of the x86_64 build, stubs\, cmake\, doc\). Both are
# reproducible: every time is SOURCE_DATE_EPOCH (required), every name sorted,
# every owner root and every mode fixed, so the same build gives the same bytes.
# usage: make-packages.sh BUILD_DIR OUT_DIR      (prints the two files' paths)
set -euo pipefail
BUILD="$(cd "$1" && pwd)" OUT="$2"
: "${SOURCE_DATE_EPOCH:?SOURCE_DATE_EPOCH must be set (seconds since 1970)}"
export SOURCE_DATE_EPOCH
windows_packer="$BUILD/x86_64/tools/tavrix-pack.exe"
[ -f "$windows_packer" ] || { echo "make-packages: $windows_packer is not built" >&2; exit 1; }
arch=$(dpkg --print-architecture)
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
umask 022

# ---- the kit as `cmake --install` lays it out ------------------------------------------------
root="$stage/deb"
DESTDIR="$root" cmake --install "$BUILD/native" --prefix /usr --strip >/dev/null
# As Debian's own packages are stripped: no compiler notes either.
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/tavrix-pack"
doc="$root/usr/share/doc/tavrix-setup"
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$root/usr/share/cmake/TavrixSetup/TavrixSetupConfigVersion.cmake")
[ -n "$version" ] || { echo "make-packages: the kit's install has no version" >&2; exit 1; }

# ---- Debian: copyright, changelog, compressed manual page, control ---------------------------
{
  echo "Tavrix Setup (the maker's kit) ${version}"
  echo
  echo "Tavrix Setup is Tavrix's own software, all rights reserved."
  echo
  echo "The setup program (/usr/share/tavrix-setup/stubs/setup.exe) and the packaging tool link the"
  echo "libraries whose notices follow; they are also in /usr/share/doc/tavrix-setup/notices/."
  echo "On Debian systems the GNU General Public License version 3 that the GCC Runtime Library"
  echo "Exception refers to is in /usr/share/common-licenses/GPL-3."
  for notice in "$doc"/notices/*.txt; do
    [ "$(basename "$notice")" != tavrix-setup.txt ] || continue  # the terms above
    printf '\n\n'
    cat "$notice"
  done
} >"$doc/copyright"
printf 'tavrix-setup (%s) unstable; urgency=medium\n\n  * The maker'"'"'s kit %s.\n\n -- Tavrix Setup maintainers <setup@tavrix.example>  %s\n' \
  "$version" "$version" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")" | gzip -9n >"$doc/changelog.gz"
gzip -9n "$root/usr/share/man/man1/tavrix-pack.1"
depends=$(cd "$stage" && mkdir -p debian && printf 'Source: tavrix-setup\n\nPackage: tavrix-setup\nArchitecture: any\n' \
  >debian/control && dpkg-shlibdeps -O "$root/usr/bin/tavrix-pack" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "make-packages: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
mkdir -p "$root/DEBIAN"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
cat >"$root/DEBIAN/control" <<CONTROL
Package: tavrix-setup
Version: ${version}
Architecture: ${arch}
Maintainer: Tavrix Setup maintainers <setup@tavrix.example>
Installed-Size: $(du -s --apparent-size -k --exclude=DEBIAN "$root" | cut -f1)
Depends: ${depends}
Section: devel
Priority: optional
Homepage: https://www.tavrix.example/
Description: packs products into a one-file Windows setup
 The maker's kit of Tavrix Setup: tavrix-pack, which appends a product
 folder to the setup program and writes one Windows setup file, checks
 setup files and lists them; the 32-bit setup program itself; and a CMake
 package (find_package(TavrixSetup)) with a build step that packs.
CONTROL
find "$root" -type d -exec chmod 0755 {} + && find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/tavrix-pack"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
deb="$OUT/tavrix-setup_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null

# ---- Windows: the zip -------------------------------------------------------------------------
top="tavrix-setup-${version}-windows-x64"
zip_root="$stage/zip/$top"
mkdir -p "$zip_root/stubs" "$zip_root/cmake" "$zip_root/doc"
cp "$windows_packer" "$zip_root/tavrix-pack.exe"
cp "$root/usr/share/tavrix-setup/stubs/setup.exe" "$zip_root/stubs/setup.exe"
cp "$root/usr/share/cmake/TavrixSetup/"*.cmake "$zip_root/cmake/"
cp -r "$doc/README.md" "$doc/notices" "$zip_root/doc/"
cp "$(dirname "${BASH_SOURCE[0]}")/tavrix-pack.1" "$zip_root/doc/"
# Windows has no common-licenses folder: the GPL the runtime exception refers to travels along.
cp /usr/share/common-licenses/GPL-3 "$zip_root/doc/notices/GPL-3.txt"
zip="$OUT/${top}.zip"
python3 - "$stage/zip" "$zip" <<'PY'
import os, sys, time, zipfile
source, target = sys.argv[1], sys.argv[2]
stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]  # zip times start in 1980
names = []
for folder, dirs, files in os.walk(source):
    for name in dirs + files:
        names.append(os.path.relpath(os.path.join(folder, name), source))
with zipfile.ZipFile(target + ".tmp", "w") as archive:
    for name in sorted(names):
        path = os.path.join(source, name)
        folder = os.path.isdir(path)
        info = zipfile.ZipInfo(name + ("/" if folder else ""), stamp)
        info.create_system = 3  # Unix: the modes below are read
        info.external_attr = ((0o40755 if folder else 0o100644) << 16) | (0x10 if folder else 0)
        if folder:
            archive.writestr(info, b"")
        else:
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
os.replace(target + ".tmp", target)
PY
echo "$deb"
echo "$zip"

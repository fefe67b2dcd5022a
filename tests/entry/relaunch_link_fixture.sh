#!/bin/sh
# Links where the relaunch folder should be, made from the Linux side (Wine
# cannot make them; it shows them as reparse points). Under "$1/relaunch-links":
#   dir-link/<folder>  -> ../victim-dir   (the folder's name is a directory link)
#   file-link/<folder>/uninstall.exe -> ../../victim.exe   (a file link inside a real folder)
# victim-dir holds an "MZfake" uninstall.exe and keep.txt; victim.exe is "MZfake".
# The relaunch must remove the links and leave what they point to alone.
set -e
folder='{A61C40E9-7B3D-4QRS-9E2F-C804WXYZB17}'
root="$1/relaunch-links"
rm -rf "$root"
mkdir -p "$root/dir-link" "$root/victim-dir" "$root/file-link/$folder"
printf MZfake >"$root/victim-dir/uninstall.exe"
printf keep >"$root/victim-dir/keep.txt"
printf MZfake >"$root/victim.exe"
ln -s ../victim-dir "$root/dir-link/$folder"
ln -s ../../victim.exe "$root/file-link/$folder/uninstall.exe"

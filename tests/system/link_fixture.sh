#!/bin/sh
# Makes the folder trees of the no-follow tests. Wine's own
# CreateSymbolicLinkW makes nothing, so the links are Unix symbolic links made
# here; Wine shows a linked folder as a reparse point and opens every link as
# its target (it cannot open a link itself).
#   link_fixture.sh <build dir of the tests> <default Wine prefix>
set -e
root="$1/link-fixture"
prefix="${TAVRIX_WINEPREFIX:-$2}"
rm -rf "$root"
mkdir -p "$root/tree/sub" "$root/target/inner" "$root/data/sub" "$root/log" "$root/log-dangling"
echo own >"$root/tree/own.txt"
echo sub >"$root/tree/sub/file.txt"
echo keep >"$root/target/keep.txt"
echo deep >"$root/target/inner/deep.txt"
echo victim >"$root/target/victim.log"
echo locked >"$root/target/locked.txt"
chmod a-w "$root/target/locked.txt"
ln -s ../target "$root/tree/linked"
# A data folder of the product holding links to elsewhere.
echo own >"$root/data/own.txt"
echo x >"$root/data/sub/x.txt"
ln -s ../target "$root/data/linked"
ln -s ../target/locked.txt "$root/data/file-link"
# The log's place taken by a link: to a file, to nothing, and a linked folder.
ln -s ../target/victim.log "$root/log/install.log"
ln -s ../target/missing.log "$root/log-dangling/install.log"
ln -s target "$root/log-folder"
# A Quick Launch folder that is a link to another folder holding a link file
# of the product's name.
mkdir -p "$root/appdata/Microsoft/Internet Explorer"
echo lnk >"$root/target/Tavrix.lnk"
ln -s ../../../target "$root/appdata/Microsoft/Internet Explorer/Quick Launch"
# A desktop whose shortcut name is taken by a link to another file.
mkdir -p "$root/desktop"
echo "not a shortcut" >"$root/target/shortcut-victim.txt"
ln -s ../target/shortcut-victim.txt "$root/desktop/Tavrix.lnk"
# Links to places no install folder can be: a user profile, a volume root.
ln -s "$prefix/drive_c/users/$(id -un)" "$root/profile-link"
ln -s / "$root/root-link"

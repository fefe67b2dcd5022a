#!/bin/sh
# A small drive for the Wine-side tests: a tmpfs of a few MiB, seen by Wine as
# a drive letter of the prefix. The tests start this as a Unix program, which
# gives them no exit code: each command ends by writing its result, "ok ..."
# or "error: ...", to STATUS (whole, by a rename).
#   small_drive.sh mount MOUNT_DIR SIZE_MIB DOSDEVICES_DIR STATUS
#       mounts the tmpfs at MOUNT_DIR and links the first free letter from e:
#       to it; "ok LETTER"
#   small_drive.sh fill MOUNT_DIR LEAVE_BYTES STATUS
#       writes a file (in place of an earlier one) that leaves LEAVE_BYTES
#       (whole pages) free; "ok FREE_BYTES"
#   small_drive.sh empty MOUNT_DIR STATUS
#       removes that file again; "ok FREE_BYTES"
#   small_drive.sh unmount MOUNT_DIR DRIVE_LINK STATUS
#       removes the link, unmounts (lazily when still in use), removes MOUNT_DIR; "ok"
set -u

report() {  # report STATUS TEXT
  printf '%s\n' "$2" >"$1.tmp" && mv -f "$1.tmp" "$1"
}

free_bytes() {
  stat -f -c '%a %S' "$1" | { read -r blocks size && echo $((blocks * size)); }
}

command="$1"
case "$command" in
  mount)
    dir="$2" size="$3" dosdevices="$4" status="$5"
    if ! mkdir -p "$dir"; then report "$status" "error: cannot make $dir"; exit 1; fi
    if ! out=$(mount -t tmpfs -o "size=${size}m,mode=0777" tmpfs "$dir" 2>&1); then
      report "$status" "error: mount -t tmpfs failed (user $(id -un)): $out"
      exit 1
    fi
    for letter in e f g h i j k l m n o p q r s t u v w x y; do
      if ln -s "$dir" "$dosdevices/$letter:" 2>/dev/null; then
        report "$status" "ok $letter"
        exit 0
      fi
    done
    umount "$dir"
    report "$status" "error: no free drive letter in $dosdevices"
    exit 1
    ;;
  fill)
    dir="$2" leave="$3" status="$4"
    rm -f "$dir/filler.bin"
    page=$(stat -f -c '%S' "$dir")
    fill=$(( ($(free_bytes "$dir") - leave) / page ))
    if [ "$fill" -gt 0 ]; then
      # Writing past the end stops at ENOSPC, which is what a full disk is.
      dd if=/dev/zero of="$dir/filler.bin" bs="$page" count="$fill" 2>/dev/null
    fi
    report "$status" "ok $(free_bytes "$dir")"
    ;;
  empty)
    dir="$2" status="$3"
    rm -f "$dir/filler.bin"
    report "$status" "ok $(free_bytes "$dir")"
    ;;
  unmount)
    dir="$2" link="$3" status="$4"
    [ -n "$link" ] && rm -f "$link"
    umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null
    if mountpoint -q "$dir"; then report "$status" "error: $dir stays mounted"; exit 1; fi
    rmdir "$dir" 2>/dev/null
    report "$status" "ok"
    ;;
  *)
    echo "usage: $0 mount|fill|unmount ..." >&2
    exit 2
    ;;
esac

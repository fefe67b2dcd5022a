#!/usr/bin/env python3
"""Checks, after a link, that every delay-import slot of an executable is filled.

A delay-import slot holds, until the first call, the address of the lazy-load
stub that loads the DLL and resolves the function. MinGW's delay imports leave
the PE delay-import directory empty, so nothing but the slot itself says where
a call goes: when the linker drops a stub (--gc-sections did on i686), the slot
stays zero and the first call through it jumps to address 0.

The slots are found in the linker map (the input sections that come from the
delay-import libraries, and the __imp_ symbols defined in them); their bytes are
read from the file through its section table. Every slot must hold an address
inside the image. On a fault the executable is deleted, so that a build with an
empty slot produces no binary, and the script exits 1 naming the slots.

usage: check_delay_slots.py <executable> <linker map> <delay library>...
"""
import os
import re
import struct
import sys

SECTION_LINE = re.compile(r"^ (\S+)\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(.+)$")
# A section whose name is too long for one line puts its address on the next.
SECTION_NAME_ONLY = re.compile(r"^ (\S+)$")
SECTION_CONTINUED = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(.+)$")
SYMBOL_LINE = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+(\S+)$")


def slots_in_map(map_text, libraries):
    """(symbol, address) of every __imp_ symbol defined by a delay library."""
    names = {os.path.basename(library) for library in libraries}
    memory_map = map_text.split("Linker script and memory map", 1)
    if len(memory_map) != 2:
        raise ValueError("the map has no memory map part")
    slots = []
    from_delay_library = False
    after_long_name = False
    for line in memory_map[1].splitlines():
        section = SECTION_LINE.match(line) or (after_long_name and SECTION_CONTINUED.match(line))
        after_long_name = bool(SECTION_NAME_ONLY.match(line))
        if section:
            source = section.group(section.lastindex)
            from_delay_library = os.path.basename(source.split("(")[0]) in names
            continue
        if after_long_name:
            from_delay_library = False
            continue
        symbol = SYMBOL_LINE.match(line)
        if symbol and from_delay_library and symbol.group(2).startswith(("__imp_", "_imp__")):
            slots.append((symbol.group(2), int(symbol.group(1), 16)))
    return slots


def read_image(path):
    """(image base, image size, pointer size, sections [(va, virtual size, raw offset, raw size)], bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    section_count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic == 0x20B:
        image_base = struct.unpack_from("<Q", data, optional + 24)[0]
        pointer_size = 8
    elif magic == 0x10B:
        image_base = struct.unpack_from("<I", data, optional + 28)[0]
        pointer_size = 4
    else:
        raise ValueError("unknown optional header magic 0x%x" % magic)
    image_size = struct.unpack_from("<I", data, optional + 56)[0]
    sections = []
    table = optional + optional_size
    for i in range(section_count):
        virtual_size, va, raw_size, raw_offset = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        sections.append((va, virtual_size, raw_offset, raw_size))
    return image_base, image_size, pointer_size, sections, data


def slot_value(image, address):
    """The pointer stored at a virtual address, or None when the file holds no bytes there."""
    image_base, _, pointer_size, sections, data = image
    rva = address - image_base
    for va, virtual_size, raw_offset, raw_size in sections:
        if va <= rva < va + max(virtual_size, raw_size):
            offset = rva - va
            if offset + pointer_size > raw_size:
                return None  # in the zero-filled tail: nothing in the file
            return int.from_bytes(data[raw_offset + offset:raw_offset + offset + pointer_size], "little")
    return None


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    executable, map_path, libraries = argv[1], argv[2], argv[3:]
    try:
        with open(map_path, encoding="utf-8", errors="replace") as f:
            slots = slots_in_map(f.read(), libraries)
        image = read_image(executable)
    except (OSError, ValueError, struct.error) as error:
        print("delay-import check: %s: %s" % (executable, error), file=sys.stderr)
        return fail(executable)
    image_base, image_size = image[0], image[1]
    empty = []
    for name, address in slots:
        value = slot_value(image, address)
        if value is None or not image_base <= value < image_base + image_size:
            empty.append("%s (0x%x holds %s)" % (name, address, "nothing" if value is None else "0x%x" % value))
    if empty:
        print("delay-import check: %s: %d of %d delay-import slots do not lead to their stub:" %
              (executable, len(empty), len(slots)), file=sys.stderr)
        for line in empty:
            print("  " + line, file=sys.stderr)
        return fail(executable)
    print("delay-import check: %s: %d slots filled" % (os.path.basename(executable), len(slots)))
    return 0


def fail(executable):
    try:
        os.remove(executable)
    except OSError:
        pass
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Size report: the setup stub of both architectures, where its bytes come
from (by library or object group, read from the linker map the setup link
writes beside the executable), the PE flags the size work must keep (ASLR,
DEP, relocations, no exports), and the setup file the packaging tool makes of
the sample product. Prints today's figures beside those before the size work and its
goals; it checks nothing and always exits 0 once it could measure.

usage: size_report.py --build <build root> (holding i686/, x86_64/, native/)
"""
import argparse
import collections
import os
import re
import struct
import subprocess
import sys
import tempfile

# The measurements before the size work, and the goals (must, stretch).
BEFORE = {"i686": 3_165_184, "x86_64": 2_907_648}
GOALS = {"i686": (1_300_000, 1_000_000), "x86_64": (1_200_000, 1_150_000)}
BEFORE_SETUP_FILE = 5_893_313  # x86_64 stub, the demo's sample product
BEFORE_GROUPS_I686 = (  # the linker-map breakdown of the i686 link before the size work
    ("libstdc++", 1_030_000), ("libcurl", 585_000), ("project", 850_000), ("LZMA SDK", 157_000),
    ("the rest", 300_000))

# Input sections that take room in the file (.bss and friends do not).
FILE_SECTIONS = re.compile(r"^\.(text|data|rdata|pdata|xdata|eh_frame|rsrc|idata|tls|CRT|gcc_except_table|ctors|dtors)")
CONTRIBUTION = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(\S.*)$")
SECTION_AND_CONTRIBUTION = re.compile(r"^ (\.\S+)\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(\S.*)$")
SECTION_ALONE = re.compile(r"^ (\.\S+)\s*$")

LIBRARY_GROUPS = (
    (r"libstdc\+\+\.a", "libstdc++"),
    (r"libsupc\+\+\.a", "libstdc++"),
    (r"libgcc(_eh|_s)?\.a|crtbegin|crtend|crtfastmath", "libgcc"),
    (r"lib(win)?pthread\.a", "winpthread"),
    (r"libuuid\.a", "libuuid (interface GUIDs)"),
    (r"libmingw32\.a|libmingwex\.a|libmsvcrt[^/]*\.a|libucrt[^/]*\.a|crt2u?\.o|crt1u?\.o|libmoldname\.a",
     "MinGW C runtime"),
    (r"libcurl\.a", "libcurl"),
    (r"liblzmasdk\.a", "LZMA SDK"),
    (r"libcjson\.a", "cJSON"),
    (r"libminizip\.a", "minizip"),
    (r"libz\.a", "zlib"),
    (r"\.rc\.obj|\.res\b|\.rc\.o", "resources (pictures, texts, manifest)"),
)


def group_of(path, section):
    name = path.strip()
    if section.startswith(".idata"):
        return "import tables"
    project = re.search(r"libtavrix_(\w+)\.a", name)
    if project:
        return "project: " + project.group(1)
    if re.search(r"main\.cpp\.obj", name):
        return "project: app"
    if section.startswith(".rsrc"):
        return "resources (pictures, texts, manifest)"
    for pattern, group in LIBRARY_GROUPS:
        if re.search(pattern, name):
            return group
    if re.search(r"lib\w+\.a\(", name):  # system import libraries (kernel32, user32, ...)
        return "import tables"
    return "other"


def map_groups(map_path):
    """Bytes per group and per archive member (the big ones) from a GNU ld map."""
    groups = collections.Counter()
    members = collections.Counter()
    in_map = False
    pending = None
    with open(map_path, errors="replace") as f:
        for line in f:
            if not in_map:
                in_map = line.startswith("Linker script and memory map")
                continue
            if line.startswith("LOAD ") or not line.strip() or "*fill*" in line:
                pending = None
                continue
            both = SECTION_AND_CONTRIBUTION.match(line)
            if both:
                section, size, path = both.group(1), int(both.group(3), 16), both.group(4)
            else:
                alone = SECTION_ALONE.match(line)
                if alone:
                    pending = alone.group(1)
                    continue
                contribution = CONTRIBUTION.match(line)
                if not (contribution and pending):
                    pending = None
                    continue
                section, size, path = pending, int(contribution.group(2), 16), contribution.group(3)
                pending = None
            if size == 0 or not FILE_SECTIONS.match(section) or path.startswith("0x"):
                continue
            group = group_of(path, section)
            groups[group] += size
            member = re.search(r"([^/\s]+\.a\([^)]+\))", path)
            members[(group, member.group(1) if member else os.path.basename(path))] += size
    return groups, members


def pe_facts(path):
    """DllCharacteristics flags, whether relocations and exports are present."""
    with open(path, "rb") as f:
        data = f.read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    characteristics = struct.unpack_from("<H", data, pe + 22)[0]
    dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    export_size = struct.unpack_from("<I", data, directories + 4)[0]
    reloc_size = struct.unpack_from("<I", data, directories + 5 * 8 + 4)[0]
    flags = [name for bit, name in ((0x40, "DYNAMIC_BASE"), (0x100, "NX_COMPAT"), (0x20, "HIGH_ENTROPY_VA"))
             if dll_characteristics & bit]
    if characteristics & 0x0001:
        flags.append("RELOCS_STRIPPED")
    return flags, reloc_size, export_size


def figure(n):
    return "{:,}".format(n)


def report_stub(build_root, arch):
    exe = os.path.join(build_root, arch, "src", "setup.exe")
    if not os.path.exists(exe):
        print("%-7s %s missing: build it with scripts/build.sh" % (arch, exe))
        return None
    size = os.path.getsize(exe)
    must, stretch = GOALS[arch]
    flags, relocs, exports = pe_facts(exe)
    print("%-7s setup.exe %12s bytes   before: %s   goal: <= %s (stretch %s)   %.0f%% of before" % (
        arch, figure(size), figure(BEFORE[arch]), figure(must), figure(stretch), 100.0 * size / BEFORE[arch]))
    print("        flags: %s; relocations %s bytes; export table %s" % (
        " ".join(flags) or "none", figure(relocs), "none" if exports == 0 else figure(exports) + " bytes"))
    return exe


def report_map(build_root, arch, exe):
    map_path = os.path.join(build_root, arch, "src", "setup.map")
    if not os.path.exists(map_path):
        print("  (no linker map at %s)" % map_path)
        return
    groups, members = map_groups(map_path)
    total = sum(groups.values())
    size = os.path.getsize(exe)
    print("\n%s: bytes by group (linker map, input sections that take file room)" % arch)
    for group, n in sorted(groups.items(), key=lambda item: -item[1]):
        print("  %-40s %10s  %5.1f%%" % (group, figure(n), 100.0 * n / size))
    print("  %-40s %10s  %5.1f%%" % ("headers, alignment, relocations", figure(size - total),
                                      100.0 * (size - total) / size))
    print("  %-40s %10s" % ("file", figure(size)))
    print("  largest library members:")
    libraries = [(key, n) for key, n in members.items() if not key[0].startswith("project")]
    for (group, member), n in sorted(libraries, key=lambda item: -item[1])[:12]:
        print("    %-54s %9s  (%s)" % (member, figure(n), group))
    if arch == "i686":
        print("  before (i686): " + ", ".join("%s %s" % (g, figure(n)) for g, n in BEFORE_GROUPS_I686))


def report_setup_file(build_root, arch, exe):
    packer = os.path.join(build_root, "native", "tavrix-pack")
    product = os.path.join(build_root, arch, "sample-product")
    if not (os.path.exists(packer) and os.path.isdir(product)):
        print("%-7s setup file: needs %s and %s" % (arch, packer, product))
        return
    with tempfile.TemporaryDirectory() as folder:
        output = os.path.join(folder, "TavrixSetup.exe")
        command = [packer, "--stub", exe, "--product", product, "--output", output, "--folder", "Tavrix",
                   "--name", "Tavrix", "--version", "8.1.0", "--url", "https://www.tavrix.example/",
                   "--date", "2026-01-01"] + (["--64bit"] if arch == "x86_64" else [])
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            print("%-7s setup file: packing failed:\n%s" % (arch, done.stdout))
            return
        with open(output, "rb") as f:
            data = f.read()
    header = struct.unpack_from("<Q", data, 32)[0]
    uninstall_offset, uninstall_size = struct.unpack_from("<QI", data, header + 8)
    payload_size = struct.unpack_from("<Q", data, header + 32)[0]
    stub = os.path.getsize(exe)
    overhead = len(data) - payload_size
    region = "its own bytes" if uninstall_offset == 0 else "a copy"
    print("%-7s setup file %11s bytes = stub %s + uninstaller region %s (%s) + header 4,096 + payload %s" % (
        arch, figure(len(data)), figure(stub), figure(uninstall_size), region, figure(payload_size)))
    print("        overhead over the payload %s bytes" % figure(overhead), end="")
    if arch == "x86_64":
        before_overhead = 2 * BEFORE["x86_64"] + 4096  # stub, its copy and the header
        print("   before: setup file %s, overhead %s" % (figure(BEFORE_SETUP_FILE), figure(before_overhead)))
    else:
        print()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build root holding i686/, x86_64/ and native/")
    build_root = os.path.abspath(parser.parse_args().build)
    print("== setup stub (Release, stripped)")
    stubs = {arch: report_stub(build_root, arch) for arch in ("i686", "x86_64")}
    for arch, exe in stubs.items():
        if exe:
            report_map(build_root, arch, exe)
    print("\n== setup file for the sample product (native packaging tool, default level)")
    for arch, exe in stubs.items():
        if exe:
            report_setup_file(build_root, arch, exe)
    return 0 if any(stubs.values()) else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Seed corpora for the fuzz targets: 7z archives of 7zz and of our writer
(every method and filter shape the stepped decoder takes, and a few it hands
to the SDK), small PE32 and PE32+ images signed and unsigned, and small setup
files of both layouts, signed and unsigned.

usage: make_seeds.py <corpus folder> <tavrix-pack>
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

OUT, PACKER = sys.argv[1], sys.argv[2]
TEXTS = ["--folder", "Tavrix", "--name", "Tavrix", "--version", "8.1.0", "--date", "2026-01-01"]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pe_image(plus, size=1024):
    """A PE image with headers only: enough for every parser here."""
    optional_size = 240 if plus else 224
    image = bytearray(size)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, 0x40)
    image[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", image, 0x44, 0x8664 if plus else 0x14C, 0, 0, 0, 0, optional_size, 0x22)
    optional = 0x40 + 24
    struct.pack_into("<H", image, optional, 0x20B if plus else 0x10B)
    struct.pack_into("<I", image, optional + (108 if plus else 92), 16)
    return image


def security_entry(image):
    plus = struct.unpack_from("<H", image, 0x40 + 24)[0] == 0x20B
    return 0x40 + 24 + (112 if plus else 96) + 4 * 8


def signed(image):
    """`image` with a certificate table after it, as a signer appends one."""
    image = bytearray(image) + bytes(-len(image) % 8)
    table = struct.pack("<IHH", 64, 0x200, 2) + bytes(56)
    struct.pack_into("<II", image, security_entry(image), len(image), len(table))
    return bytes(image) + table


def x86_code(n, rng):
    """Bytes with many near calls and jumps, for the branch filters."""
    out = bytearray()
    while len(out) < n:
        out += bytes([0xE8 if rng.random() < 0.5 else 0xE9]) + struct.pack("<i", rng.randrange(-4096, 4096))
        out += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 8)))
    return bytes(out[:n])


def product(root, rng, large=False):
    files = {
        "readme.txt": b"Tavrix sample product\n" * 40,
        "bin/app.exe": bytes(pe_image(True)) + x86_code(6000, rng),
        "data/empty.dat": b"",
        "data/table.bin": bytes(range(256)) * 8,
    }
    if large:  # more than one 64 KiB step of packed input
        files["data/noise.bin"] = bytes(rng.randrange(256) for _ in range(150000))
    for name, data in files.items():
        write(os.path.join(root, name), data)


def sevenzip(corpus, name, tree, *switches):
    target = os.path.join(corpus, name)
    subprocess.run(["7zz", "a", "-bd", "-bso0", "-bsp0", *switches, target, "./*"], cwd=tree, check=True)


def main():
    rng = random.Random(28)
    shutil.rmtree(OUT, ignore_errors=True)
    steps, signature, verify = (os.path.join(OUT, name) for name in ("folder_steps", "signature", "verify"))
    for folder in (steps, signature, verify):
        os.makedirs(folder)
    work = tempfile.mkdtemp(prefix="tavrix-seeds-")
    try:
        small, large = os.path.join(work, "small"), os.path.join(work, "large")
        product(small, rng)
        product(large, rng, large=True)
        for name, tree, switches in (
                ("lzma.7z", small, ["-m0=LZMA", "-mf=off"]),
                ("lzma2.7z", small, ["-m0=LZMA2", "-mf=off"]),
                ("lzma-x86.7z", small, ["-m0=BCJ", "-m1=LZMA"]),
                ("lzma2-x86.7z", small, ["-m0=BCJ", "-m1=LZMA2"]),
                ("lzma2-blocks.7z", small, ["-m0=LZMA2", "-ms=2k", "-mf=off"]),
                ("lzma2-steps.7z", large, ["-m0=LZMA2", "-mf=off"]),
                ("lzma-steps-x86.7z", large, ["-m0=BCJ", "-m1=LZMA"]),
                ("ppmd.7z", small, ["-m0=PPMd"]),
                ("copy.7z", small, ["-m0=Copy"]),
                ("bcj2.7z", small, ["-m0=BCJ2", "-m1=LZMA", "-m2=LZMA", "-m3=LZMA", "-mb0:1", "-mb0s1:2",
                                    "-mb0s2:3"]),
                ("header-plain.7z", small, ["-mhc=off"])):
            sevenzip(steps, name, tree, *switches)

        for plus in (False, True):
            bits = "pe32plus" if plus else "pe32"
            image = pe_image(plus)
            write(os.path.join(signature, f"{bits}.exe"), bytes(image))
            write(os.path.join(signature, f"{bits}-signed.exe"), signed(image))
            inside = bytearray(image)
            entry = security_entry(inside)
            struct.pack_into("<II", inside, entry, entry + 4, len(inside) - entry - 4)
            write(os.path.join(signature, f"{bits}-table-in-entry.exe"), bytes(inside))

        stub = os.path.join(work, "stub.exe")
        write(stub, bytes(pe_image(True)))
        for name, extra in (("shared.exe", ["--level", "1"]), ("stored.exe", ["--level", "0"]),
                            ("two-copies.exe", ["--uninstaller", stub, "--level", "5"])):
            out = os.path.join(verify, name)
            subprocess.run([PACKER, "--stub", stub, "--product", small, "--output", out, *TEXTS, *extra],
                           check=True, capture_output=True)
            data = read(out)
            header = struct.unpack_from("<Q", data, 32)[0]
            payload, payload_size = struct.unpack_from("<QQ", data, header + 24)
            write(os.path.join(steps, "ours-" + name.replace(".exe", ".7z")), data[payload:payload + payload_size])
        write(os.path.join(verify, "shared-signed.exe"), signed(read(os.path.join(verify, "shared.exe"))))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

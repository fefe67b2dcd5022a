#!/usr/bin/env python3
"""Builds the package tests' fixtures on the Linux side: a small product tree
and archives of it made by the real 7-Zip (7zz), which the Wine-side tests
extract with our engine and compare byte for byte.

usage: make_fixtures.py OUTPUT_DIR
"""
import os
import random
import shutil
import subprocess
import sys

out = sys.argv[1]
tree = os.path.join(out, "tree")
archives = os.path.join(out, "7zz")
shutil.rmtree(out, ignore_errors=True)
os.makedirs(archives)

rng = random.Random(20261215)


def put(rel, data):
    path = os.path.join(tree, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def fake_pe(size):
    # An "MZ" image with x86 CALL/JMP opcodes sprinkled in, so the branch
    # filters have something to convert.
    body = bytearray(rng.getrandbits(8) for _ in range(size))
    body[0:2] = b"MZ"
    for i in range(64, size - 5, 37):
        body[i] = 0xE8
    return bytes(body)


words = [b"alpha", b"bravo", b"charlie", b"delta", b"echo", b"foxtrot", b"\xc3\xa9t\xc3\xa9"]
put("readme.txt", b"\n".join(b" ".join(rng.choice(words) for _ in range(12)) for _ in range(2000)))
put("empty.txt", b"")
put("bin/tool.exe", fake_pe(150000))
put("bin/helper.dll", fake_pe(40000))
put("data/blob.bin", bytes(rng.getrandbits(8) for _ in range(200000)))
put("data/zeros.bin", bytes(300000))
put("\u540d\u524d/\u6570\u5b57.txt", "\n".join(str(i) for i in range(5000)).encode())
put("deep/a/b/c/d.txt", b"deep file\n")
put("deep/a/empty-in-deep.txt", b"")
os.makedirs(os.path.join(tree, "emptydir"))
os.makedirs(os.path.join(tree, "deep/empty-leaf"))


def sevenzip(name, *switches):
    target = os.path.join(archives, name)
    subprocess.run(["7zz", "a", "-bd", "-bso0", "-bsp0", *switches, target, "./*"], cwd=tree, check=True)
    return target


sevenzip("lzma2.7z", "-mx5")  # 7-Zip's defaults: LZMA2, executables behind BCJ
sevenzip("lzma.7z", "-m0=LZMA", "-mx7")
sevenzip("ppmd.7z", "-m0=PPMd")
sevenzip("bcj2.7z", "-mf=BCJ2")
sevenzip("copy.7z", "-mx0")
sevenzip("blocks.7z", "-ms=64k")
sevenzip("nonsolid.7z", "-ms=off")
sevenzip("encrypted.7z", "-pSecret")
sevenzip("encrypted-headers.7z", "-pSecret", "-mhe=on")



def far_calls(size):
    # Pieces of "code" full of CALL opcodes, each used again up to a
    # dictionary's length later, between random bytes: the decoder reads
    # back bytes the branch filter must not have touched yet.
    pieces = []
    for _ in range(64):
        piece = bytearray(rng.getrandbits(8) for _ in range(1024))
        for i in range(0, 1019, 23):
            piece[i], piece[i + 4] = 0xE8, 0
        pieces.append(bytes(piece))
    data = bytearray()
    while len(data) < size:
        data += rng.randbytes(1024) + pieces[rng.randrange(len(pieces))]
    return bytes(data[:size])


def sevenzip_of(folder, name, *switches):
    subprocess.run(["7zz", "a", "-bd", "-bso0", "-bsp0", *switches, os.path.join(archives, name), "./*"],
                   cwd=folder, check=True)


# Outside the shared tree: one x86-filtered block with a 1 MiB dictionary,
# and one solid text block for damage in the middle.
far = os.path.join(out, "far")
os.makedirs(far)
with open(os.path.join(far, "code.bin"), "wb") as f:
    f.write(far_calls(2 * 2**20))
sevenzip_of(far, "far-calls.7z", "-m0=BCJ", "-m1=LZMA2:d=1m")
text = os.path.join(out, "text")
os.makedirs(text)
for i in range(24):
    with open(os.path.join(text, "part%02d.txt" % i), "wb") as f:
        f.write(b"\n".join(b" ".join(rng.choice(words) for _ in range(10)) + b" %d" % rng.randrange(10**6)
                           for _ in range(1500)))
sevenzip_of(text, "text.7z", "-m0=LZMA2:d=1m", "-ms=on")

with open(os.path.join(archives, "lzma2.7z"), "rb") as f:
    whole = f.read()
with open(os.path.join(archives, "truncated.7z"), "wb") as f:
    f.write(whole[: len(whole) // 2])
with open(os.path.join(archives, "garbage.7z"), "wb") as f:
    f.write(bytes(rng.getrandbits(8) for _ in range(4096)))

#!/usr/bin/env python3
"""The folders of src/ include one another downwards only.

Each folder names the folders it may include; an #include "<folder>/..." of
any other folder of src/ fails the test. `--print` prints the folders, the
include arrows between them (with their counts) and which of them run
against the order below.
"""
import collections
import os
import re
import sys

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")

# From the bottom up; a folder may include the folders named with it.
ALLOWED = {
    "portable": set(),
    "base": {"portable"},
    "product": {"portable", "base"},
    "system": {"portable", "base", "product"},
    "package": {"portable", "base", "product", "system"},
    "net": {"portable", "base"},
    "stats": {"portable", "base", "net"},
    "ui": {"portable", "base", "product", "system"},
    "engine": {"portable", "base", "product", "system", "package", "net", "stats"},
    "setup": {"portable", "base", "product", "system", "package", "net", "stats", "ui", "engine"},
    "entry": {"portable", "base", "product", "system", "package", "net", "stats", "ui", "engine", "setup"},
}
INCLUDE = re.compile(r'\s*#\s*include\s+"([a-z_]+)/')


def arrows():
    found = collections.Counter()
    where = collections.defaultdict(list)
    for folder in sorted(os.listdir(SRC)):
        top = os.path.join(SRC, folder)
        if not os.path.isdir(top):
            continue
        for directory, _, files in os.walk(top):
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if match and match.group(1) != folder and os.path.isdir(os.path.join(SRC, match.group(1))):
                            found[(folder, match.group(1))] += 1
                            where[(folder, match.group(1))].append(f"{os.path.relpath(path, SRC)}:{number}")
    return found, where


def main():
    found, where = arrows()
    folders = sorted(d for d in os.listdir(SRC) if os.path.isdir(os.path.join(SRC, d)))
    unknown = [f for f in folders if f not in ALLOWED]
    upward = sorted(a for a in found if a[0] in ALLOWED and a[1] not in ALLOWED[a[0]])
    if "--print" in sys.argv:
        print(f"{len(folders)} folders, {len(found)} arrows, {len(upward)} against the order")
        for (a, b), n in sorted(found.items()):
            print(f"  {a} -> {b} ({n}){'  AGAINST THE ORDER' if (a, b) in upward else ''}")
    for folder in unknown:
        print(f"src/{folder} has no place in the order of this test")
    for arrow in upward:
        print(f"src/{arrow[0]} includes src/{arrow[1]}, which is not below it: {', '.join(where[arrow][:5])}")
    return 1 if unknown or upward else 0


if __name__ == "__main__":
    sys.exit(main())

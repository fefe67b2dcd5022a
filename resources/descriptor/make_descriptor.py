#!/usr/bin/env python3
"""Writes the download descriptor (XML) and the version text (TXT) that the
setup carries as resources, from inputs.ini.

The descriptor is UTF-8 without byte-order mark, CR LF line ends, tab
indentation, one empty `item_N` element per mirror and per digest. Its digest
list holds one entry for the whole file and one per started 1 MiB piece, and
the file name ends in the first eight hex digits of the first digest.
"""
import configparser
import hashlib
import sys

PIECE = 1024 * 1024


def digests(seed, size):
    count = 1 + (size + PIECE - 1) // PIECE
    return [hashlib.md5(f"{seed}:{i}".encode()).hexdigest().upper() for i in range(count)]


def descriptor(size, word, version, mirrors, hashes):
    name = f"{word}_downloader_1000_{hashes[0][:8].lower()}.exe"
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             f'<download size="{size}" name="{name}" version="{version}">',
             f'\t<url size="{len(mirrors)}">']
    lines += [f'\t\t<item_{i} value="https://{host}/download/{name}"/>' for i, host in enumerate(mirrors)]
    lines += ['\t</url>', f'\t<hash size="{len(hashes)}">']
    lines += [f'\t\t<item_{i} value="{digest}"/>' for i, digest in enumerate(hashes)]
    lines += ['\t</hash>', '</download>']
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def main(inputs, xml_out, txt_out):
    config = configparser.ConfigParser(inline_comment_prefixes=(";",))
    config.read(inputs, encoding="utf-8")
    d = config["descriptor"]
    size = int(d["size"])
    xml = descriptor(size, d["site_word"], d["version"], d["mirrors"].split(), digests(d["digest_seed"], size))
    with open(xml_out, "wb") as f:
        f.write(xml)
    with open(txt_out, "wb") as f:
        f.write(config["version_text"]["text"].encode("ascii"))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: make_descriptor.py inputs.ini descriptor.xml version.txt")
    main(*sys.argv[1:])

#!/usr/bin/env python3
"""The native packaging tool as a maker's CI runs it: signing with osslsigncode
and a certificate made here, reproducible packs, verify over damaged files,
list, and the progress line on a terminal.

usage: packer_native_test.py <x86_64 build dir> [TestClass ...]
       packer_native_test.py <x86_64 build dir> --signed-fixture
         (writes <build>/package-fixtures/signed/ for the Windows install test)
"""
import hashlib
import json
import os
import pty
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
PACKER = os.path.join(BUILD, "..", "native", "tavrix-pack")
STUB = os.path.join(BUILD, "src", "setup.exe")
STUB32 = os.path.join(BUILD, "..", "i686", "src", "setup.exe")
SAMPLE = os.path.join(BUILD, "sample-product")
TEXTS = ["--folder", "Tavrix", "--name", "Tavrix", "--version", "8.1.0", "--url", "https://www.tavrix.example/",
         "--64bit"]


def run(args, env=None, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, env=env, **kwargs)


def pack(out, product=SAMPLE, stub=STUB, extra=(), env=None):
    return run([PACKER, "--stub", stub, "--product", product, "--output", out, *TEXTS, *extra], env=env)


def verify(setup):
    result = run([PACKER, "verify", setup, "--json"])
    return result.returncode, json.loads(result.stdout)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def signature_fields(data):
    """File offsets of the PE CheckSum and the security directory entry (PE32 or PE32+)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    plus = struct.unpack_from("<H", data, optional)[0] == 0x20B
    return optional + 64, optional + (112 if plus else 96) + 4 * 8


class Certificate:
    """A self-made code-signing certificate and osslsigncode around it."""

    def __init__(self, folder, prefix="", subject="Tavrix Test Signing"):
        self.key = os.path.join(folder, prefix + "key.pem")
        self.cert = os.path.join(folder, prefix + "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key, "-out",
                        self.cert, "-days", "30", "-subj", "/CN=" + subject,
                        "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True)

    def sign_command(self):
        return f"osslsigncode sign -certs '{self.cert}' -key '{self.key}' -in {{in}} -out {{out}}"

    def sign(self, unsigned, signed):
        subprocess.run(["osslsigncode", "sign", "-certs", self.cert, "-key", self.key, "-in", unsigned, "-out", signed],
                       check=True, capture_output=True)

    def verify(self, path):
        return run(["osslsigncode", "verify", "-CAfile", self.cert, "-in", path])


def make_signed_fixture(folder):
    """The signing road: sign the stub, pack it as the uninstaller, sign the setup.
    Beside it a plain pack signed afterwards, and the uninstall.exe it installs:
    its own first bytes with the security directory entry cleared."""
    shutil.rmtree(folder, ignore_errors=True)  # osslsigncode will not overwrite an earlier run's files
    os.makedirs(folder)
    cert = Certificate(folder)
    signed_stub = os.path.join(folder, "setup-signed.exe")
    cert.sign(STUB, signed_stub)
    unsigned = os.path.join(folder, "TavrixSetup-unsigned.exe")
    result = pack(unsigned, extra=["--uninstaller", signed_stub, "--date", "2026-12-01"])
    if result.returncode != 0:
        raise RuntimeError(result.stderr)
    setup = os.path.join(folder, "TavrixSetup.exe")
    cert.sign(unsigned, setup)

    plain_unsigned = os.path.join(folder, "TavrixSetup-plain-unsigned.exe")
    result = pack(plain_unsigned, extra=["--date", "2026-12-01"])
    if result.returncode != 0:
        raise RuntimeError(result.stderr)
    plain = os.path.join(folder, "TavrixSetup-plain.exe")
    cert.sign(plain_unsigned, plain)
    installed = bytearray(read(plain)[:os.path.getsize(STUB)])
    _, security = signature_fields(installed)
    installed[security:security + 8] = bytes(8)
    write(os.path.join(folder, "plain-uninstall.exe"), installed)

    # For the signer rule: the plain pack signed by another signer, and the
    # signed plain pack with one payload byte changed after signing.
    Certificate(folder, "other-", "Someone Else").sign(plain_unsigned, os.path.join(folder, "TavrixSetup-other-signer.exe"))
    tampered = bytearray(read(plain))
    tampered[os.path.getsize(STUB) + 64] ^= 0x01
    write(os.path.join(folder, "TavrixSetup-tampered.exe"), tampered)
    # The test-hook build signed the same way, for a run paused by a test.
    hooks_unsigned = os.path.join(folder, "TavrixSetup-testhooks-unsigned.exe")
    result = pack(hooks_unsigned, stub=os.path.join(BUILD, "src", "setup-testhooks.exe"), extra=["--date", "2026-12-01"])
    if result.returncode != 0:
        raise RuntimeError(result.stderr)
    cert.sign(hooks_unsigned, os.path.join(folder, "TavrixSetup-testhooks.exe"))
    return cert, signed_stub, setup

class Work(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavrix-pack-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)


class PackerSigning(Work):
    def test_signed_stub_as_uninstaller_then_signed_setup(self):
        cert, signed_stub, setup = make_signed_fixture(self.path("road"))
        self.assertEqual(cert.verify(signed_stub).returncode, 0)
        code, report = verify(self.path("road", "TavrixSetup-unsigned.exe"))
        self.assertEqual(code, 0, report)
        region = report["uninstaller"]
        self.assertFalse(region["isSetupExecutable"])
        self.assertTrue(region["signed"])
        data = read(self.path("road", "TavrixSetup-unsigned.exe"))
        self.assertEqual(data[region["offset"]:region["offset"] + region["size"]], read(signed_stub))
        # Our Authenticode digest is the one osslsigncode computes.
        checked = cert.verify(signed_stub).stdout
        self.assertIn(f"Current message digest    : {region['authenticodeSha256'].upper()}", checked)
        # The setup signed after packing still verifies, both ways.
        self.assertEqual(cert.verify(setup).returncode, 0, cert.verify(setup).stdout)
        code, report = verify(setup)
        self.assertEqual(code, 0, report)
        self.assertTrue(report["signed"])
        self.assertGreater(report["certificateTableBytes"], 0)

    def test_another_program_as_uninstaller_is_refused(self):
        other = os.path.join(SAMPLE, "Tavrix64.exe")
        out = self.path("s.exe")
        result = pack(out, extra=["--uninstaller", other])
        self.assertEqual(result.returncode, 2)
        self.assertIn("is not the same program as --stub", result.stderr)
        self.assertEqual(os.listdir(self.dir), [])

    def test_signed_stub_loses_its_certificate_table(self):
        cert = Certificate(self.dir)
        signed_stub = self.path("setup-signed.exe")
        cert.sign(STUB, signed_stub)
        out = self.path("s.exe")
        result = pack(out, stub=signed_stub)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("certificate table of --stub was removed", result.stderr)
        code, report = verify(out)
        self.assertEqual(code, 0, report)
        self.assertTrue(report["uninstaller"]["isSetupExecutable"])
        self.assertFalse(report["uninstaller"]["signed"])
        self.assertFalse(report["signed"])

    def test_plain_pack_signed_afterwards_passes_and_damage_still_fails(self):
        # The shared region's MD5 leaves out the two fields signing rewrites,
        # and nothing else: PE32+ and PE32 (the i686 stub) alike.
        cert = Certificate(self.dir)
        for name, stub in (("x86_64", STUB), ("i686", STUB32)):
            with self.subTest(name):
                out, signed = self.path(f"{name}.exe"), self.path(f"{name}-signed.exe")
                result = pack(out, stub=stub)
                self.assertEqual(result.returncode, 0, result.stderr)
                cert.sign(out, signed)
                self.assertEqual(cert.verify(signed).returncode, 0)
                data = read(signed)
                checksum, security = signature_fields(data)
                self.assertNotEqual(data[security:security + 8], read(out)[security:security + 8])
                code, report = verify(signed)
                self.assertEqual(code, 0, report)
                self.assertTrue(report["signed"])
                self.assertTrue(report["uninstaller"]["isSetupExecutable"])
                # What the setup installs: the unsigned program.
                self.assertFalse(report["uninstaller"]["signed"])
                for what, offset in (("DOS header", 0x3A), ("before the checksum", checksum - 1),
                                     ("between the fields", security - 1), ("after the entry", security + 8),
                                     ("the program's last byte", os.path.getsize(stub) - 1)):
                    with self.subTest(f"{name}: flipped byte, {what}"):
                        damaged = bytearray(data)
                        damaged[offset] ^= 0x01
                        write(self.path("damaged.exe"), damaged)
                        code, report = verify(self.path("damaged.exe"))
                        self.assertEqual(code, 1)
                        self.assertIn("the uninstaller region does not match its MD5", report["fault"])

    def test_sign_command_signs_the_uninstaller_and_the_setup_file(self):
        cert = Certificate(self.dir)
        out = self.path("s.exe")
        write(out, b"an earlier run's file")  # replaced, although signing tools refuse to overwrite
        result = pack(out, extra=["--sign-command", cert.sign_command()])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("signed        the uninstaller and the setup file", result.stdout)
        self.assertEqual(cert.verify(out).returncode, 0, cert.verify(out).stdout)
        code, report = verify(out)
        self.assertEqual(code, 0, report)
        self.assertTrue(report["signed"])
        region = report["uninstaller"]
        self.assertTrue(region["signed"])
        embedded = self.path("embedded.exe")
        write(embedded, read(out)[region["offset"]:region["offset"] + region["size"]])
        self.assertEqual(cert.verify(embedded).returncode, 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["cert.pem", "embedded.exe", "key.pem", "s.exe"])

    def test_failing_sign_command_stops_the_pack(self):
        # Failing on the uninstaller, on the setup file, or writing something that is no signed setup file.
        cert = Certificate(self.dir)
        second_fails = f"case {{in}} in *.uninstall-unsigned.exe) {cert.sign_command()} ;; *) false ;; esac"
        unsigned_copy = "cp {in} {out}"
        for command, message in (("false {in} {out}", "the signing command failed (exit 1)"),
                                 (second_fails, "the signing command failed on the setup file (exit 1)"),
                                 (unsigned_copy, "the signing command wrote an unsigned setup file")):
            with self.subTest(message):
                result = pack(self.path("s.exe"), extra=["--sign-command", command])
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), ["cert.pem", "key.pem"])


class PackerReproducible(Work):
    def make_tree(self, root, order, mtime, mode):
        """The same files, created in `order`, with other times and permission bits."""
        files = {
            "readme.txt": b"Tavrix sample\n" * 50,
            "bin/Tavrix64.exe": read(os.path.join(SAMPLE, "Tavrix64.exe")),
            # Larger than one LZMA2 chunk at level 1, so that threads split it.
            "data/big.bin": b"".join(struct.pack("<I", (i * 2654435761) % 1000) for i in range(800000)),
            "data/empty.dat": b"",
            "docs/licence.txt": b"read-only licence text\n",
        }
        names = sorted(files, reverse=(order == "reverse"))
        os.makedirs(os.path.join(root, "empty-folder"))
        for name in names:
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            write(path, files[name])
            os.chmod(path, mode)
            os.utime(path, (mtime, mtime))
        os.chmod(os.path.join(root, "docs/licence.txt"), 0o444)

    def test_same_bytes_across_threads_days_times_and_machines(self):
        self.make_tree(self.path("a"), "forward", 1_600_000_000, 0o644)
        self.make_tree(self.path("b"), "reverse", 1_700_000_000, 0o664)
        env = dict(os.environ, SOURCE_DATE_EPOCH="1765843200")  # 2025-12-16 00:00:00 UTC
        outputs = []
        for tree, threads, day in (("a", "1", "2031-02-03 10:00:00"), ("b", "3", "2032-07-08 23:59:00")):
            out = self.path(f"{tree}.exe")
            result = run(["faketime", day, PACKER, "--stub", STUB, "--product", self.path(tree), "--output", out,
                          *TEXTS, "--level", "1", "--threads", threads], env=env)
            self.assertEqual(result.returncode, 0, result.stderr)
            outputs.append(read(out))
        self.assertEqual(outputs[0], outputs[1])
        code, report = verify(self.path("a.exe"))
        self.assertEqual(code, 0, report)
        self.assertEqual(report["header"]["packageDate"], "2025-12-16")
        listing = run([PACKER, "list", self.path("a.exe")]).stdout
        lines = {line.split()[-1]: line for line in listing.splitlines() if line.startswith("20")}
        self.assertEqual(lines["docs/licence.txt"].split()[2], ".R..A")
        self.assertEqual(lines["readme.txt"].split()[2], "....A")
        self.assertTrue(all(line.startswith("2025-12-16 00:00:00") for line in lines.values()), listing)

    def test_the_date_is_an_input(self):
        self.make_tree(self.path("a"), "forward", 1_600_000_000, 0o644)
        first, second = self.path("1.exe"), self.path("2.exe")
        self.assertEqual(pack(first, self.path("a"), extra=["--date", "2026-01-01"]).returncode, 0)
        self.assertEqual(pack(second, self.path("a"), extra=["--date", "2026-01-02"]).returncode, 0)
        self.assertNotEqual(read(first), read(second))


class PackerVerify(Work):
    def setUp(self):
        super().setUp()
        product = self.path("product")
        shutil.copytree(SAMPLE, product)
        os.makedirs(self.path("product", "xx"))
        write(self.path("product", "xx", "evil.txt"), b"would land outside the folder\n")
        self.good = self.path("good.exe")
        result = pack(self.good, product, extra=["--level", "1"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.data = read(self.good)
        self.header_offset = struct.unpack_from("<Q", self.data, 32)[0]
        (self.uninstall_offset, self.uninstall_size, self.payload_offset,
         self.payload_size) = struct.unpack_from("<QI4xQQ", self.data, self.header_offset + 8)

    def traversal(self):
        """The payload with "xx/evil.txt" renamed to "../evil.txt" and its 7z CRCs redone."""
        data = bytearray(self.data)
        base = self.payload_offset
        next_offset, next_size = struct.unpack_from("<QQ", data, base + 12)
        header = base + 32 + next_offset
        at = data.find("xx/evil.txt".encode("utf-16-le"), header, header + next_size)
        self.assertGreater(at, 0)
        data[at:at + 4] = "..".encode("utf-16-le")
        struct.pack_into("<I", data, base + 28, zlib.crc32(data[header:header + next_size]))
        struct.pack_into("<I", data, base + 8, zlib.crc32(data[base + 12:base + 32]))
        return bytes(data)

    def flipped(self, offset):
        data = bytearray(self.data)
        data[offset] ^= 0xFF
        return bytes(data)

    def test_damaged_files_name_their_fault(self):
        past_end = bytearray(self.data)
        struct.pack_into("<Q", past_end, 32, len(self.data))
        cases = [
            ("truncated", self.data[:-100], "lies past the end of the file"),
            ("header offset past the end", bytes(past_end), "lies past the end of the file"),
            ("flipped payload byte", self.flipped(self.payload_offset + self.payload_size // 2), "payload: "),
            ("flipped uninstaller byte", self.flipped(self.uninstall_offset + 1000),
             "the uninstaller region does not match its MD5"),
            ("traversal name", self.traversal(), 'payload: entry "../evil.txt" is refused (parent folder reference)'),
            ("bytes after the header", self.data + b"extra", "unexpected bytes after the package header"),
        ]
        for what, data, fault in cases:
            with self.subTest(what):
                damaged = self.path("damaged.exe")
                write(damaged, data)
                code, report = verify(damaged)
                self.assertEqual(code, 1)
                self.assertFalse(report["ok"])
                self.assertIn(fault, report["fault"])
                text = run([PACKER, "verify", damaged])
                self.assertEqual(text.returncode, 1)
                self.assertIn(fault, text.stderr)

    def test_good_file_passes_and_lists(self):
        code, report = verify(self.good)
        self.assertEqual(code, 0, report)
        self.assertTrue(report["uninstaller"]["isSetupExecutable"])
        self.assertEqual(report["uninstaller"]["offset"], 0)
        self.assertEqual(report["uninstaller"]["size"], os.path.getsize(STUB))
        self.assertTrue(report["payload"]["crcsChecked"])
        summary = run([PACKER, "verify", self.good])
        self.assertEqual(summary.returncode, 0)
        self.assertIn("sound", summary.stdout)
        listing = run([PACKER, "list", self.good]).stdout
        for name in ("Tavrix64.exe", "readme.txt", "data/defaults.ini", "xx/evil.txt"):
            self.assertIn(f"  {name}\n", listing)
        size = os.path.getsize(os.path.join(SAMPLE, "readme.txt"))
        self.assertRegex(listing, rf"\.\.\.\.A +{size}  readme.txt")

    def test_two_copy_layout_and_readme_command_pass(self):
        two_copies = self.path("two.exe")
        self.assertEqual(pack(two_copies, extra=["--uninstaller", STUB]).returncode, 0)
        code, report = verify(two_copies)
        self.assertEqual(code, 0, report)
        self.assertEqual(report["uninstaller"]["offset"], os.path.getsize(STUB))
        readme_file = os.path.join(BUILD, "package-fixtures", "native", "TavrixSetup.exe")
        code, report = verify(readme_file)
        self.assertEqual(code, 0, report)


def sevenzip_number(value):
    """A 7z NUMBER: one byte below 0x80, else 0xFF and eight little-endian bytes."""
    return bytes([value]) if value < 0x80 else b"\xff" + struct.pack("<Q", value)


def archive_declaring(unpacked, packed):
    """A 7z archive of one file whose one stored block of `packed` bytes declares `unpacked` bytes."""
    num = sevenzip_number
    name = "big.bin".encode("utf-16-le") + b"\0\0"
    header = (b"\x01\x04" + b"\x06" + num(0) + num(1) + b"\x09" + num(packed) + b"\x00"
              + b"\x07\x0b" + num(1) + b"\x00" + b"\x01\x01\x00" + b"\x0c" + num(unpacked) + b"\x00" + b"\x00"
              + b"\x05" + num(1) + b"\x11" + num(len(name) + 1) + b"\x00" + name + b"\x00" + b"\x00")
    start = struct.pack("<QQI", packed, len(header), zlib.crc32(header))
    return b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start + bytes(packed) + header


class PackerMalformed(Work):
    """Setup files and executables shaped to make a reader overrun or allocate: refused, named, nothing written."""

    def setUp(self):
        super().setUp()
        # The two-copy layout: the uninstaller region's MD5 is of its plain bytes.
        self.two = self.path("two.exe")
        result = pack(self.two, extra=["--uninstaller", STUB, "--level", "1"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.data = read(self.two)
        self.header_offset = struct.unpack_from("<Q", self.data, 32)[0]
        self.region, self.region_size, self.payload_offset = struct.unpack_from("<QI4xQ", self.data,
                                                                               self.header_offset + 8)
        _, self.security = signature_fields(read(STUB))

    def table_inside_the_entry(self, image):
        """`image` with its certificate table starting 4 bytes into the security entry and ending the file."""
        image = bytearray(image)
        start = self.security + 4
        struct.pack_into("<II", image, self.security, start, len(image) - start)
        return bytes(image)

    def with_region(self, region):
        data = bytearray(self.data)
        data[self.region:self.region + self.region_size] = region
        data[self.header_offset + 57:self.header_offset + 73] = hashlib.md5(region).digest()
        return bytes(data)

    def with_payload(self, archive):
        """The setup file with `archive` as its payload and the header moved after it."""
        header = bytearray(self.data[self.header_offset:])
        struct.pack_into("<Q", header, 32, len(archive))
        data = bytearray(self.data[:self.payload_offset] + archive) + header
        struct.pack_into("<Q", data, 32, self.payload_offset + len(archive))
        return bytes(data)

    def test_malformed_signature_layouts_are_refused(self):
        own_table_in_headers = bytearray(self.data)
        struct.pack_into("<II", own_table_in_headers, self.security, self.security, 16)
        beyond_the_end = bytearray(read(STUB))
        struct.pack_into("<II", beyond_the_end, self.security, len(beyond_the_end) - 8, 16)
        crafted = self.table_inside_the_entry(read(STUB))
        write(self.path("crafted.exe"), crafted)
        write(self.path("beyond.exe"), bytes(beyond_the_end))
        inside = "the certificate table starts inside the PE headers"
        for what, data, fault in (
                ("the uninstaller region's table inside its security entry", self.with_region(crafted),
                 "uninstaller region: " + inside),
                ("the setup's own table inside its headers", bytes(own_table_in_headers),
                 "setup executable: " + inside)):
            with self.subTest(f"verify: {what}"):
                write(self.path("damaged.exe"), data)
                code, report = verify(self.path("damaged.exe"))
                self.assertEqual(code, 1, report)
                self.assertIn(fault, report["fault"])
        for what, extra, fault in (
                ("--stub with its table inside the security entry", ["--stub", self.path("crafted.exe")], inside),
                ("--stub with its table past the end", ["--stub", self.path("beyond.exe")],
                 "the security directory points outside the file"),
                ("--uninstaller with its table inside the security entry",
                 ["--uninstaller", self.path("crafted.exe")], inside)):
            with self.subTest(f"pack: {what}"):
                result = run([PACKER, "--stub", STUB, "--product", SAMPLE, "--output", self.path("out.exe"), *TEXTS,
                              *extra])
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(fault, result.stderr)
                self.assertFalse(os.path.exists(self.path("out.exe")))

    def test_block_sizes_the_payload_cannot_hold_are_refused(self):
        for what, archive, fault in (
                ("more than 16384 bytes per packed byte", archive_declaring(256 * 16384 + 1, 256),
                 "payload: block 0 declares 4194305 bytes, more than its 256 packed bytes can hold"),
                ("16 GiB in 256 bytes", archive_declaring(16 << 30, 256), "more than its 256 packed bytes can hold"),
                ("more than the setup decodes", archive_declaring((1 << 30) + 1, 1 << 17),
                 "payload: block 0 holds 1073741825 bytes, more than the setup decodes (1073741824)")):
            with self.subTest(what):
                write(self.path("damaged.exe"), self.with_payload(archive))
                code, report = verify(self.path("damaged.exe"))
                self.assertEqual(code, 1, report)
                self.assertIn(fault, report["fault"])
        # At the bound the same archive is only short of data.
        write(self.path("short.exe"), self.with_payload(archive_declaring(256 * 16384, 256)))
        code, report = verify(self.path("short.exe"))
        self.assertEqual(code, 1, report)
        self.assertIn("big.bin: damaged data", report["fault"])


class PackerProgress(Work):
    def pack_through_terminal(self, extra=()):
        leader, follower = pty.openpty()
        process = subprocess.Popen([PACKER, "--stub", STUB, "--product", SAMPLE, "--output", self.path("s.exe"),
                                    *TEXTS, *extra], stdout=subprocess.DEVNULL, stderr=follower)
        os.close(follower)
        seen = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the terminal closes with the process
                break
            if not chunk:
                break
            seen += chunk
        os.close(leader)
        self.assertEqual(process.wait(), 0)
        return seen.decode()

    def test_progress_on_a_terminal_only(self):
        shown = self.pack_through_terminal()
        self.assertRegex(shown, r"\rpacking \d+/\d+ files, [\d.]+/[\d.]+ MB, [\d.]+ MB/s, [\d:-]+ left")
        self.assertIn("packing 3/3 files", shown)
        self.assertNotIn("packing", self.pack_through_terminal(["--quiet"]))
        piped = pack(self.path("p.exe"))
        self.assertEqual(piped.returncode, 0)
        self.assertNotIn("packing", piped.stderr + piped.stdout)

    def test_errors_name_the_file_and_the_reason(self):
        product = self.path("product")
        shutil.copytree(SAMPLE, product)
        link = os.path.join(product, "data", "elsewhere")
        os.symlink("/etc", link)
        result = pack(self.path("s.exe"), product)
        self.assertEqual(result.returncode, 2)
        self.assertIn(f"links are not packed: {link}", result.stderr)
        os.remove(link)
        fifo = os.path.join(product, "pipe")
        os.mkfifo(fifo)
        result = pack(self.path("s.exe"), product)
        self.assertEqual(result.returncode, 2)
        self.assertIn(f"not a regular file: {fifo}", result.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["product"])


if __name__ == "__main__":
    if sys.argv[2:] == ["--signed-fixture"]:
        make_signed_fixture(os.path.join(BUILD, "package-fixtures", "signed"))
        sys.exit(0)
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]])

#!/usr/bin/env python3
"""The maker's kit as a maker gets it: the Debian package and the Windows zip
made twice (the same bytes), lintian on the package, the unpacked package's
packer without --stub (the same setup as the build tree's packer with the
release stub), the zip's tavrix-pack.exe under wine64 (the same bytes, the
same errors), and the CMake example product built against the unpacked kit.

usage: kit_test.py <x86_64 build dir> --make       (the packages, into <build>/package-fixtures/kit)
       kit_test.py <x86_64 build dir> [TestClass ...]
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from packer_native_test import Work, read  # noqa: E402  (a temporary folder per test)

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_ROOT = os.path.dirname(BUILD)
KIT = os.path.join(BUILD, "package-fixtures", "kit")
EPOCH = "1765843200"  # 2025-12-16 00:00:00 UTC
RELEASE_STUB = os.path.join(BUILD_ROOT, "i686", "src", "setup.exe")
SAMPLE32 = os.path.join(BUILD_ROOT, "i686", "sample-product")
TEXTS = ["--folder", "Tavrix", "--name", "Tavrix", "--version", "8.1.0", "--url", "https://www.tavrix.example/"]
KIT_VERSION = re.search(r"^FILEVERSION (\d+),(\d+),(\d+),(\d+)",
                        open(os.path.join(ROOT, "resources", "setup.rc")).read(), re.M).groups()


def run(args, env=None, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, env=env, **kwargs)


def packages(folder):
    names = sorted(os.listdir(folder))
    deb = [n for n in names if n.endswith(".deb")]
    zips = [n for n in names if n.endswith(".zip")]
    assert len(deb) == 1 and len(zips) == 1, names
    return os.path.join(folder, deb[0]), os.path.join(folder, zips[0])


def make():
    """Both packages twice from the same build, the first unpacked for the other tests."""
    shutil.rmtree(KIT, ignore_errors=True)
    env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
    for name in ("first", "second"):
        subprocess.run([os.path.join(ROOT, "packaging", "make-packages.sh"), BUILD_ROOT, os.path.join(KIT, name)],
                       env=env, check=True, stdout=subprocess.DEVNULL)
    deb, kit_zip = packages(os.path.join(KIT, "first"))
    subprocess.run(["dpkg-deb", "-x", deb, os.path.join(KIT, "root")], check=True)
    with zipfile.ZipFile(kit_zip) as archive:
        archive.extractall(os.path.join(KIT, "zip"))


def linux_packer():
    return os.path.join(KIT, "root", "usr", "bin", "tavrix-pack")


def zip_folder():
    (top,) = os.listdir(os.path.join(KIT, "zip"))
    return os.path.join(KIT, "zip", top)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_windows(args, env=None):
    """A Windows program through the build's wine-run.sh: its exit code's low 8 bits, its output, and its own
    messages (without wine-run's report and Wine's error channels)."""
    result = run([os.path.join(BUILD, "wine-run.sh"), *args], env=env, timeout=300)
    ours = [line for line in result.stderr.replace("\r", "").splitlines()
            if not re.match(r"wine-run: |wine: |[0-9a-f]{4}:(err|fixme|warn):", line)]
    return result.returncode, result.stdout.replace("\r", ""), "\n".join(ours).strip()


def make_tree(root):
    """A product with folders, an empty file, a read-only file and one larger than an LZMA2 chunk."""
    files = {
        "Tavrix.exe": read(os.path.join(SAMPLE32, "Tavrix.exe")),
        "data/big.bin": b"".join(struct.pack("<I", (i * 2654435761) % 1000) for i in range(400000)),
        "data/empty.dat": b"",
        "docs/licence.txt": "read-only licence text, ünïcode name\n".encode(),
        "Ünïcode folder/readme.txt": b"Tavrix\n" * 100,
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "empty-folder"))
    os.chmod(os.path.join(root, "docs", "licence.txt"), 0o444)


class KitPackages(Work):
    def test_same_bytes_twice(self):
        first, second = packages(os.path.join(KIT, "first")), packages(os.path.join(KIT, "second"))
        for a, b in zip(first, second):
            with self.subTest(os.path.basename(a)):
                self.assertEqual(os.path.basename(a), os.path.basename(b))
                self.assertEqual(read(a), read(b))

    def test_lintian_finds_nothing(self):
        deb, _ = packages(os.path.join(KIT, "first"))
        result = run(["lintian", "--fail-on", "error,warning", "--no-tag-display-limit", deb])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EW]: ", result.stdout)

    def test_deb_holds_the_kit_and_depends_on_what_the_packer_loads(self):
        deb, _ = packages(os.path.join(KIT, "first"))
        listing = run(["dpkg-deb", "-c", deb]).stdout
        files = sorted(line.split()[-1] for line in listing.splitlines() if not line.startswith("d"))
        stub = "./usr/share/tavrix-setup/stubs/setup.exe"
        for name in ("./usr/bin/tavrix-pack", stub, "./usr/share/doc/tavrix-setup/README.md",
                     "./usr/share/doc/tavrix-setup/copyright", "./usr/share/man/man1/tavrix-pack.1.gz",
                     "./usr/share/cmake/TavrixSetup/TavrixSetupConfig.cmake"):
            self.assertIn(name, files)
        # One stub: the i686 release build, byte for byte.
        self.assertEqual([f for f in files if "/stubs/" in f], [stub])
        self.assertEqual(read(os.path.join(KIT, "root", stub)), read(RELEASE_STUB))
        depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
        needed = run(["objdump", "-p", linux_packer()]).stdout
        libraries = re.findall(r"NEEDED\s+(\S+)", needed)
        self.assertTrue(libraries)
        # Named with the packer's architecture: the 32-bit table installs i386 copies of the same packages.
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        for package in re.findall(r"([a-z0-9.+-]+)(?: \([^)]*\))?(?:, |$)", depends.strip()):
            with self.subTest(package):
                owned = run(["dpkg", "-L", package + ":" + arch]).stdout
                self.assertTrue(any(("/" + lib) in owned for lib in libraries), f"{package} gives none of {libraries}")

    def test_notices_of_every_linked_library(self):
        copyright_text = read(os.path.join(KIT, "root", "usr/share/doc/tavrix-setup/copyright")).decode()
        _, kit_zip = packages(os.path.join(KIT, "first"))
        with zipfile.ZipFile(kit_zip) as archive:
            zipped = {name.split("/", 1)[1]: name for name in archive.namelist() if "/" in name}
            notices = "".join(archive.read(name).decode() for short, name in zipped.items()
                              if short.startswith("doc/notices/"))
            for name in ("tavrix-pack.exe", "stubs/setup.exe", "doc/README.md", "doc/tavrix-pack.1",
                         "cmake/TavrixSetupConfig.cmake", "doc/notices/GPL-3.txt"):
                self.assertIn(name, zipped)
        for text, where in ((copyright_text, "copyright"), (notices, "zip")):
            for marker in ("Daniel Stenberg",  # libcurl
                           "Dave Gamble",  # cJSON
                           "Jean-loup Gailly and Mark Adler", "Gilles Vollant",  # zlib, minizip
                           "Igor Pavlov : Public domain",  # the LZMA SDK
                           "winpthreads", "mingw-w64-crt",  # the MinGW-w64 runtime
                           "GCC RUNTIME LIBRARY EXCEPTION",  # libgcc, libstdc++
                           "Tavrix's own software"):
                with self.subTest(where=where, marker=marker):
                    self.assertTrue(marker in text, f"{marker!r} is not in the {where}'s notices")


class KitPacker(Work):
    def test_packs_with_its_own_stub_as_the_build_tree_does(self):
        env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
        kit_setup, tree_setup = self.path("kit.exe"), self.path("tree.exe")
        result = run([linux_packer(), "--product", SAMPLE32, "--output", kit_setup, *TEXTS], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run([os.path.join(BUILD_ROOT, "native", "tavrix-pack"), "--stub", RELEASE_STUB,
                      "--product", SAMPLE32, "--output", tree_setup, *TEXTS], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(kit_setup), read(tree_setup))
        verified = run([linux_packer(), "verify", kit_setup])
        self.assertEqual(verified.returncode, 0, verified.stderr)

    def test_version_names_the_kit_and_its_stub(self):
        result = run([linux_packer(), "--version"])
        self.assertEqual(result.returncode, 0, result.stderr)
        stub = os.path.join(KIT, "root", "usr", "share", "tavrix-setup", "stubs", "setup.exe")
        self.assertEqual(result.stdout, f"tavrix-pack {'.'.join(KIT_VERSION[:3])}\n"
                                        f"stub {stub}, file version {'.'.join(KIT_VERSION)}\n")

    def test_found_through_a_link_and_missing_stub_named(self):
        # A link to the packer in another bin folder still finds the kit's stub.
        os.makedirs(self.path("bin"))
        os.symlink(linux_packer(), self.path("bin", "tavrix-pack"))
        self.assertEqual(run([self.path("bin", "tavrix-pack"), "--version"]).returncode, 0)
        # A copy of the kit without its stub says where it looked.
        shutil.copytree(os.path.join(KIT, "root", "usr"), self.path("usr"), symlinks=True)
        os.remove(self.path("usr", "share", "tavrix-setup", "stubs", "setup.exe"))
        for args in (["--product", SAMPLE32, "--output", self.path("s.exe"), *TEXTS], ["--version"]):
            with self.subTest(args[0]):
                result = run([self.path("usr", "bin", "tavrix-pack"), *args])
                self.assertEqual(result.returncode, 2)
                self.assertIn("no --stub given and no setup executable installed with the packer at "
                              + self.path("usr", "share", "tavrix-setup", "stubs", "setup.exe"), result.stderr)
        self.assertFalse(os.path.exists(self.path("s.exe")))


class KitWindowsPacker(Work):
    def test_same_bytes_as_the_linux_packer(self):
        make_tree(self.path("product"))
        env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
        windows_packer = os.path.join(zip_folder(), "tavrix-pack.exe")
        for what, product, extra in (("the sample product", SAMPLE32, []),
                                     ("a product of folders, odd names and a read-only file", self.path("product"),
                                      ["--level", "9", "--block-mib", "1", "--suffix", "beta"])):
            with self.subTest(what):
                linux_out, windows_out = self.path("linux.exe"), self.path("windows.exe")
                result = run([linux_packer(), "--product", product, "--output", linux_out, *TEXTS, *extra], env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                code, printed, errors = run_windows([windows_packer, "--product", windows_path(product), "--output",
                                                     windows_path(windows_out), *TEXTS, *extra], env=env)
                self.assertEqual(code, 0, errors)
                self.assertEqual(read(windows_out), read(linux_out))
                os.remove(windows_out)
        code, printed, _ = run_windows([windows_packer, "--version"])
        self.assertEqual(code, 0)
        self.assertIn(f"stub {windows_path(os.path.join(zip_folder(), 'stubs', 'setup.exe'))}, file version "
                      f"{'.'.join(KIT_VERSION)}\n", printed)

    def test_bad_input_gives_the_same_errors_and_codes(self):
        os.makedirs(self.path("a-folder"))
        with open(self.path("not-a-program.exe"), "w") as f:
            f.write("plain text, no program\n")
        # Both kits without their stub.
        shutil.copytree(os.path.join(KIT, "root", "usr"), self.path("usr"), symlinks=True)
        os.remove(self.path("usr", "share", "tavrix-setup", "stubs", "setup.exe"))
        shutil.copytree(zip_folder(), self.path("zip"))
        os.remove(self.path("zip", "stubs", "setup.exe"))
        whole = (linux_packer(), os.path.join(zip_folder(), "tavrix-pack.exe"))
        stubless = (self.path("usr", "bin", "tavrix-pack"), self.path("zip", "tavrix-pack.exe"))
        cases = (
            ("a missing product folder", whole, ["--product", self.path("none")]),
            ("a stub that is a folder, not a file", whole, ["--stub", self.path("a-folder"), "--product", SAMPLE32]),
            ("a stub that is no program", whole, ["--stub", self.path("not-a-program.exe"), "--product", SAMPLE32]),
            ("a kit without its stub", stubless, ["--product", SAMPLE32]),
        )
        places = ((self.path("usr", "share", "tavrix-setup", "stubs", "setup.exe"),
                   windows_path(self.path("zip", "stubs", "setup.exe"))),)
        for what, (linux_packer_path, windows_packer), args in cases:
            with self.subTest(what):
                args = args + ["--output", self.path("s.exe"), *TEXTS]
                linux = run([linux_packer_path, *args])
                self.assertEqual(linux.returncode, 2, linux.stderr)
                code, _, errors = run_windows([windows_packer, *[windows_path(a) if a.startswith("/") else a
                                                                 for a in args]])
                self.assertEqual(code, linux.returncode, errors)
                # The same text, each naming its paths its own way.
                expected = linux.stderr.strip()
                for unix, windows in [(a, windows_path(a)) for a in args if a.startswith("/")] + list(places):
                    expected = expected.replace(unix, windows)
                self.assertEqual(errors, expected)
                self.assertFalse(os.path.exists(self.path("s.exe")))


class KitCMakeExample(Work):
    def test_example_product_builds_its_setup_against_the_kit(self):
        example = os.path.join(ROOT, "examples", "maker-product")
        env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
        configure = run(["cmake", "-S", example, "-B", self.path("build"), "-G", "Ninja",
                         "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(example, "mingw-i686.cmake"),
                         "-DCMAKE_PREFIX_PATH=" + os.path.join(KIT, "root", "usr")], env=env)
        self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)
        cache = read(self.path("build", "CMakeCache.txt")).decode()
        self.assertIn("TavrixSetup_DIR:PATH=" + os.path.join(KIT, "root", "usr", "share", "cmake", "TavrixSetup"),
                      cache)
        built = run(["cmake", "--build", self.path("build")], env=env)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        setup = self.path("build", "TavrixSetup.exe")
        verified = run([linux_packer(), "verify", setup])
        self.assertEqual(verified.returncode, 0, verified.stderr)
        listing = run([linux_packer(), "list", setup]).stdout
        self.assertRegex(listing, r"  Tavrix\.exe\n")
        self.assertRegex(listing, r"  readme\.txt\n")
        # The stub is the kit's: the setup starts with its bytes.
        stub = read(RELEASE_STUB)
        self.assertEqual(read(setup)[64:len(stub)], stub[64:])


if __name__ == "__main__":
    if sys.argv[2:] == ["--make"]:
        make()
        sys.exit(0)
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]])

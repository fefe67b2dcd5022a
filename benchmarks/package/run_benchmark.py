#!/usr/bin/env python3
"""Package benchmark: builds a product folder (real PE binaries and text,
about 210 MB in 3,119 files), packs it with our packaging tool and with
`7zz a -mx5`, then times under wine64, in one run: UnpackSetupPackage on the
buffer road and on the file road (blocks decoded in parallel, and on one
thread for comparison), the LZMA SDK's sample extractor on the same archive,
and native `7zz x`. Prints medians, ratios and peak memory.

Then the install's two roads, a fresh install into an empty folder and an
upgrade over the same product unpacked there before (untimed): "today"
(unpack straight into the program folder, replaced files moved into a backup
folder, the backups discarded after) and "transaction" (the setup's own:
journal, staging folder, swap, commit, finish). Prints each road's median
and the ratio transaction/today (target <= 1.10).

usage: run_benchmark.py --build <x86_64 build dir> [--runs N] [--pack-runs N] [--install-only]
"""
import argparse
import filecmp
import os
import random
import shutil
import statistics
import struct
import subprocess
import tempfile
import sys
import time

PE_SOURCE = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
WORDS = ("video download quality format audio subtitle playlist channel resolution bitrate stream "
         "converter settings language profile account premium update install folder network proxy "
         "the of and to in is for on with as by at from this that error warning info").split()


def make_product(root):
    """~210 MB, 3,119 files: PE binaries, text and a little incompressible data."""
    stamp = os.path.join(root, ".complete")
    if os.path.exists(stamp):
        return
    shutil.rmtree(root, ignore_errors=True)
    rng = random.Random(3119)
    files = 0
    binaries = sorted(f for f in os.listdir(PE_SOURCE) if f.endswith((".dll", ".exe")))
    total = 0
    for i, name in enumerate(binaries):
        src = os.path.join(PE_SOURCE, name)
        size = os.path.getsize(src)
        if total + size > 125 * 2**20 or size > 12 * 2**20:
            continue
        dest = os.path.join(root, "bin" if i % 3 else "plugins/%02d" % (i % 17), name)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copyfile(src, dest)
        total += size
        files += 1
    for i in range(60):  # media-like data that does not compress
        dest = os.path.join(root, "media", "clip%02d.bin" % i)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        with open(dest, "wb") as f:
            f.write(rng.randbytes(200_000))
        files += 1
    remaining = 3119 - files
    text_budget = 210 * 2**20 - total - 60 * 200_000
    for i in range(remaining):
        size = max(200, int(text_budget / remaining * rng.uniform(0.2, 1.8)))
        dest = os.path.join(root, ("docs", "lang", "scripts", "skins")[i % 4], "d%02d" % (i % 23), "f%04d.txt" % i)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        lines, n = [], 0
        while n < size:
            line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14))) + " %d\n" % rng.randint(0, 99999)
            lines.append(line)
            n += len(line)
        with open(dest, "w") as f:
            f.write("".join(lines)[:size])
    open(stamp, "w").close()


def tree_bytes(root):
    count = size = 0
    for folder, _, names in os.walk(root):
        for n in names:
            if n != ".complete":
                count += 1
                size += os.path.getsize(os.path.join(folder, n))
    return count, size


def descendants(pid):
    """Every living descendant of `pid` (from /proc/<pid>/task/*/children)."""
    found, queue = [], [pid]
    while queue:
        parent = queue.pop()
        try:
            tasks = os.listdir("/proc/%d/task" % parent)
        except OSError:
            continue
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/children" % (parent, task)) as f:
                    children = [int(c) for c in f.read().split()]
            except OSError:
                continue
            found.extend(children)
            queue.extend(children)
    return found


def living_pids():
    return {int(name) for name in os.listdir("/proc") if name.isdigit()}


def windows_program(cmd):
    """The file name of the Windows program a wine-run.sh command starts
    (lower case), or None for a native command."""
    if len(cmd) >= 2 and os.path.basename(cmd[0]) == "wine-run.sh":
        return os.path.basename(cmd[1].replace("\\", "/")).lower()
    return None


def started_program(pids_before, program):
    """The processes started since `pids_before` whose command line names
    `program`: Wine starts a Windows program as no child of its starter (the
    new process is forked twice), so it is found by its name."""
    found = []
    for pid in living_pids() - pids_before:
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                line = f.read().replace(b"\0", b" ").decode(errors="replace").replace("\\", "/").lower()
        except OSError:
            continue
        if program in line:
            found.append(pid)
    return found


def timed(cmd, cwd=None):
    """Wall seconds, peak resident memory (MB) and output of one child process;
    its CPU seconds (user + system) are kept in timed.cpu: on a shared
    machine they compare better than wall time."""
    # Output goes to a file: a pipe read only after the exit would fill up and
    # stall a child that prints a line per extracted file.
    sink = tempfile.TemporaryFile()
    program = windows_program(cmd)
    pids_before = living_pids() if program else set()
    start = time.monotonic()
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=sink, stderr=subprocess.STDOUT)
    # Peak resident memory: the largest VmHWM among the process, its
    # descendants and, for a Windows program, the process of that program
    # (no descendant: see started_program; the descendants are then only the
    # launchers, a few MB), read until it exits.
    peak_kb = 0
    while True:
        watched = [proc.pid] + descendants(proc.pid)
        if program:
            watched += started_program(pids_before, program)
        for pid in watched:
            try:
                with open("/proc/%d/status" % pid) as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            peak_kb = max(peak_kb, int(line.split()[1]))
            except OSError:
                pass
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        time.sleep(0.02)
    sink.seek(0)
    out = sink.read()
    sink.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    seconds = time.monotonic() - start
    timed.cpu = usage.ru_utime + usage.ru_stime
    if proc.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(cmd), out.decode(errors="replace")))
    return seconds, peak_kb / 1024.0, out.decode(errors="replace")


def same_tree(product, out_dir):
    """Every product file byte for byte in `out_dir` (which also holds the uninstaller)."""
    for folder, _, names in os.walk(product):
        for name in names:
            if name == ".complete":
                continue
            theirs = os.path.join(out_dir, os.path.relpath(os.path.join(folder, name), product))
            if not os.path.isfile(theirs) or not filecmp.cmp(os.path.join(folder, name), theirs, shallow=False):
                return False
    return True


LEFTOVERS = ("InstallerJournal", "InstallerBackup")


def key_values(text):
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


def install_roads(runs, product, make_cmd, out_dir):
    """A fresh install and an upgrade, each on the road of today and on the
    transaction's, interleaved within every round (their order turned round
    every other round); prints every run with its steps, the medians and the
    ratios. Times are the program's own (from the start of its road to the
    end) and the wall time of the whole wine64 run; the Windows process is
    no child of this script here, so its cpu and memory are not shown."""
    cases = [(case, road) for case in ("fresh", "upgrade") for road in ("today", "transaction")]
    samples = {}
    print("install roads (%d rounds; seconds inside the program, wall seconds of the whole wine64 run):" % runs,
          flush=True)
    for round_index in range(runs):
        for case in ("fresh", "upgrade"):
            roads = ("today", "transaction") if round_index % 2 == 0 else ("transaction", "today")
            for road in roads:
                shutil.rmtree(out_dir, ignore_errors=True)
                os.makedirs(out_dir)
                if case == "upgrade":  # the earlier version: the same product, unpacked before (untimed)
                    timed(make_cmd(out_dir, "buffer"))
                os.sync()
                wall, rss, text = timed(make_cmd(out_dir, road))
                values = key_values(text)
                steps = " ".join("%s %s" % (k[:-len("_seconds")], v) for k, v in values.items()
                                 if k.endswith("_seconds"))
                samples.setdefault((case, road), []).append((float(values["seconds"]), wall))
                print("  round %d %-7s %-11s %6.2f s (wall %6.2f s) [%s]" % (
                    round_index + 1, case, road, float(values["seconds"]), wall, steps), flush=True)
                if round_index == 0:
                    identical = same_tree(product, out_dir)
                    left = [n for n in LEFTOVERS if os.path.exists(os.path.join(out_dir, n))]
                    print("    output %s the product; %s%s" % (
                        "identical to" if identical else "DIFFERS from",
                        "left behind: " + ", ".join(left) if left else "nothing left behind",
                        "; volume flush: " + values["volume_flush"] if "volume_flush" in values else ""), flush=True)
                    if not identical or left:
                        sys.exit("the %s road of a%s install left a wrong tree" % (
                            road, " fresh" if case == "fresh" else "n upgrade"))
    shutil.rmtree(out_dir, ignore_errors=True)
    medians = {}
    for case, road in cases:
        inner, wall = zip(*samples[(case, road)])
        medians[(case, road)] = (statistics.median(inner), statistics.median(wall))
        print("  %-7s %-11s median %6.2f s (wall %6.2f s)  runs: %s" % (
            case, road, statistics.median(inner), statistics.median(wall), " ".join("%.2f" % t for t in inner)),
            flush=True)
    for case in ("fresh", "upgrade"):
        (t_inner, t_wall), (x_inner, x_wall) = medians[(case, "today")], medians[(case, "transaction")]
        print("%s install: transaction/today %.2fx (wall %.2fx) (target <= 1.10)" % (
            case, x_inner / t_inner, x_wall / t_wall))
    print("load average while measuring: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--pack-runs", type=int, default=1)
    parser.add_argument("--reuse", action="store_true", help="keep the setup and 7zz archive of an earlier run")
    parser.add_argument("--install-only", action="store_true",
                        help="time only the install roads (today and transaction, fresh and upgrade)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.join(build, "package-bench")
    packer = os.path.join(build, "..", "native", "tavrix-pack")
    wine = os.path.join(build, "wine-run.sh")
    for needed in (packer, wine):
        if not os.path.exists(needed):
            sys.exit("missing %s (build with scripts/build.sh --tests --benchmarks)" % needed)
    product = os.path.join(work, "product")
    print("building the product folder ...", flush=True)
    make_product(product)
    os.remove(os.path.join(product, ".complete"))  # not part of the product
    try:
        count, size = tree_bytes(product)
        print("product: %d files, %.1f MB" % (count, size / 2**20))

        setup = os.path.join(work, "BenchSetup.exe")
        pack_times, pack_cpu = [], []
        for _ in range(args.pack_runs if not args.reuse or not os.path.exists(setup) else 0):
            seconds, rss, _ = timed([packer, "--stub", os.path.join(build, "src", "setup.exe"), "--product", product,
                                     "--output", setup, "--folder", "Bench", "--name", "Bench", "--version", "1.0",
                                     "--level", "5"])
            pack_times.append(seconds)
            pack_cpu.append(timed.cpu)
        ref = os.path.join(work, "ref.7z")
        ref_times, ref_cpu = [], []
        # The install roads need only our setup.
        for _ in range(0 if args.install_only else args.pack_runs if not args.reuse or not os.path.exists(ref) else 0):
            if os.path.exists(ref):
                os.remove(ref)
            seconds, _, _ = timed(["7zz", "a", "-mx5", "-bd", "-bso0", "-bsp0", ref, "./*"], cwd=product)
            ref_times.append(seconds)
            ref_cpu.append(timed.cpu)
        # 7-Zip itself under the same solid-block cap as our packer's default:
        # the size the memory targets allow.
        capped = os.path.join(work, "ref-capped.7z")
        if not args.install_only and (not args.reuse or not os.path.exists(capped)):
            if os.path.exists(capped):
                os.remove(capped)
            timed(["7zz", "a", "-mx5", "-ms=64m", "-bd", "-bso0", "-bsp0", capped, "./*"], cwd=product)
    finally:
        open(os.path.join(product, ".complete"), "w").close()

    with open(setup, "rb") as f:
        data = f.read()
    header_offset = struct.unpack_from("<Q", data, 32)[0]
    payload_offset, payload_size = struct.unpack_from("<QQ", data, header_offset + 24)
    payload = os.path.join(work, "payload.7z")
    with open(payload, "wb") as f:
        f.write(data[payload_offset:payload_offset + payload_size])
    ref_size = os.path.getsize(ref) if os.path.exists(ref) else 0

    bench = os.path.join(build, "benchmarks", "package", "package_unpack_benchmark.exe")
    sdk = os.path.join(build, "benchmarks", "package", "lzma_sdk_7zdec.exe")
    results = {}

    plans = {}

    samples = {}

    def run_once(label, make_cmd, in_output=False, check=False):
        out_dir = os.path.join(work, "out")
        shutil.rmtree(out_dir, ignore_errors=True)
        os.makedirs(out_dir)
        # The previous run's writes are flushed first: their write-back must
        # not fall into this run's time.
        os.sync()
        seconds, rss, text = timed(make_cmd(out_dir), cwd=out_dir if in_output else None)
        samples.setdefault(label, []).append((seconds, timed.cpu, rss))
        if check:
            identical = same_tree(product, out_dir)
            print("  %-31s output %s the product" % (label, "identical to" if identical else "DIFFERS from"), flush=True)
        plan = dict(line.split("=", 1) for line in text.splitlines() if line.startswith(("blocks=", "threads=")))
        if plan:
            plans[label] = (int(plan["blocks"]), int(plan["threads"]))

    contenders = [
        ("UnpackSetupPackage buffer", lambda o: [wine, bench, wine_path(setup), wine_path(o), "buffer"], False),
        ("UnpackSetupPackage file", lambda o: [wine, bench, wine_path(setup), wine_path(o), "file"], False),
        ("UnpackSetupPackage buffer 1 thr", lambda o: [wine, bench, wine_path(setup), wine_path(o), "buffer", "1"],
         False),
        ("LZMA SDK 7zdec (same arch.)", lambda o: [wine, sdk, "x", wine_path(payload)], True),
        ("7zz x (native)", lambda o: ["7zz", "x", "-bd", "-bso0", "-bsp0", "-o" + o, payload], False),
    ]
    # The benchmark's own prefix (the test suite may be using the build's),
    # with one wineserver for the whole benchmark: a server that comes and
    # goes between runs would add its start-up (about a second) to some.
    prefix = os.path.join(work, "wineprefix")
    os.environ["TAVRIX_WINEPREFIX"] = prefix
    harness = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "harness")
    subprocess.run([os.path.join(harness, "prepare-prefix.sh"), prefix], check=True,
                   env=dict(os.environ, TAVRIX_WINESERVER_PERSIST="forever"))
    try:
        if args.install_only:
            install_roads(args.runs, product, lambda o, road: [wine, bench, wine_path(setup), wine_path(o), road],
                          os.path.join(work, "out"))
            return
        print("unpacking (%d rounds, each contender once a round, wine64 unless native):" % args.runs)
        # Rounds rather than one contender's runs in a row: a shared
        # machine's slow spells then fall on every contender alike.
        for round_index in range(args.runs):
            for label, make_cmd, in_output in contenders:
                run_once(label, make_cmd, in_output, check=round_index == 0 and label.startswith("Unpack"))
        install_roads(args.runs, product, lambda o, road: [wine, bench, wine_path(setup), wine_path(o), road],
                      os.path.join(work, "out"))
    finally:
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix))
    for label, _, _ in contenders:
        times, cpu, memory = zip(*samples[label])
        results[label] = (statistics.median(times), max(memory), statistics.median(cpu))
        print("  %-31s median %6.2f s (cpu %6.2f s)  peak RSS %6.1f MB" % (
            label, results[label][0], results[label][2], results[label][1]), flush=True)

    sdk_time, sdk_rss, sdk_cpu = results["LZMA SDK 7zdec (same arch.)"]
    print()
    print("payload %.1f MB (%.1f%% of the product); 7zz a -mx5 %.1f MB; size ratio %.3f (target <= 1.02)" % (
        payload_size / 2**20, 100.0 * payload_size / size, ref_size / 2**20, payload_size / ref_size))
    capped_size = os.path.getsize(capped)
    print("7zz a -mx5 -ms=64m (the same 64 MiB solid-block cap) %.1f MB; size ratio %.3f" % (
        capped_size / 2**20, payload_size / capped_size))
    if pack_times and ref_times:
        pack_time, ref_time = statistics.median(pack_times), statistics.median(ref_times)
        print("packing: ours %.1f s (cpu %.1f s), 7zz a -mx5 %.1f s (cpu %.1f s) -> wall ratio %.2f, cpu ratio %.2f "
              "(target <= 1.20)" % (pack_time, statistics.median(pack_cpu), ref_time, statistics.median(ref_cpu),
                                    pack_time / ref_time, statistics.median(pack_cpu) / statistics.median(ref_cpu)))
    cap_mb = 64  # the packer's solid-block cap
    for label in ("UnpackSetupPackage buffer", "UnpackSetupPackage file", "UnpackSetupPackage buffer 1 thr"):
        t, rss, cpu = results[label]
        blocks, threads = plans.get(label, (0, 0))
        if label.endswith("file"):
            limit = threads * cap_mb + 60
        else:
            limit = payload_size / 2**20 + threads * cap_mb + 40
        print("%s: %.2f s = %.2fx the SDK extractor's wall time (target <= 0.60 with several threads), %.2fx its cpu; "
              "%d blocks, %d decoder threads; peak RSS %.1f MB, Wine included (target <= %.0f MB; the SDK "
              "extractor: %.1f MB)" % (label, t, t / sdk_time, cpu / sdk_cpu, blocks, threads, rss, limit, sdk_rss))
    print("load average while measuring: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    main()

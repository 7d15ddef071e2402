#!/usr/bin/env python3
"""Times dezip against the archivers of the machine and prints one table.

Usage: bench/run.py [--build DIR] [--data DIR] [--runs N]

Builds dezip and the libdeflate reference program (bench/inflate_reference) with the
native-release preset into DIR (default build/native-release), prepares its data once into
--data (default build/bench-data, kept between runs):
  - big: usr-include.zip, Debian's `zip -6` of /usr/include and a few large libraries of
    the machine (about 190 MB once extracted);
  - many: many-small.zip, 50,000 small deflated text entries (about 18 MB packed), written
    by Python's zipfile from a seeded generator, so the same on every run;
  - every .jar and .whl found under /usr and the Python installations (~/.pyenv, /usr/local);
  - small.zip: `zip -6` of /usr/include/linux, for the instruction count;
  - million.zip: 1,000,000 tiny stored entries (ZIP64 end record), for the peak memory of
    `dezip l` and `dezip t` on a directory far larger than any buffer.
Then it runs each tool on each data set, the tools taking turns over N rounds (default 3),
and prints, per tool, the median wall time and the median CPU time (user + system, steadier
than wall time on a busy machine), each with its ratio to dezip and to the libdeflate
reference (the in-memory limit), the output's MB/s and the peak memory (the process's
maximum resident size, the largest over the runs). dezip runs as `-j 1` and
`-j 2` side by side, and `-j 1` is the dezip the ratios divide by. Then `dezip x` (with
-j 1 and -j 2) against `unzip` into a folder on tmpfs, `dezip x` on many against unzip,
bsdtar and 7zz with the system's share of each, the peak memory on million.zip, and the
instruction count of `dezip t` on small.zip under callgrind.

Last (alone with --methods-only), the further methods on one entry of the same data
(methods.bin, 64 MB of /usr/include and libraries): deflate64 against our own inflate, and
bzip2, LZMA, XZ and Zstandard against each library's own program (bzip2 -dc, xz -dc,
zstd -dc) decompressing the very same stream from a file, with 7zz t beside both; the load
average of the machine is printed before and after, as CPU times grow on a busy machine.
Needs: zip, unzip, 7zz (7zip), bsdtar (libarchive-tools), valgrind, libdeflate-dev, bzip2,
xz-utils, zstd.
"""
import argparse
import glob
import itertools
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIG_TARGET = 190 * 1000 * 1000  # bytes once extracted
TMPFS = "/dev/shm"
MEASURE = None  # bench/measure of the build, set by build()
MANY_ENTRIES = 50000
MILLION_ENTRIES = 1000000
MANY_SEED = 15
REFERENCE = "libdeflate reference"

PYTHON_READER = r"""
import sys, zipfile
for name in sys.argv[1:]:
    with zipfile.ZipFile(name) as z:
        for info in z.infolist():
            z.read(info)  # checks the CRC
"""


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def build(build_dir):
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        subprocess.run(["cmake", "--preset", "native-release", "-B", build_dir], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "dezip", "inflate_reference", "measure", "-j2"],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    global MEASURE
    MEASURE = os.path.join(build_dir, "bench", "measure")
    return os.path.join(build_dir, "tools", "dezip", "dezip"), os.path.join(build_dir, "bench", "inflate_reference")


def large_libraries(budget):
    """The largest shared libraries of 3 to 12 MB, biggest first, within `budget` bytes."""
    chosen, total = [], 0
    candidates = []
    for path in glob.glob("/usr/lib/x86_64-linux-gnu/*.so*"):
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        size = os.path.getsize(path)
        if 3e6 <= size <= 12e6:
            candidates.append((size, path))
    for size, path in sorted(candidates, reverse=True):
        if total + size > budget:
            continue
        chosen.append(path)
        total += size
        if total > budget * 0.9:
            break
    return chosen


def tree_size(folder):
    """Bytes zip stores for `folder`: it follows symbolic links."""
    total = 0
    for base, _, files in os.walk(folder, followlinks=True):
        for f in files:
            p = os.path.join(base, f)
            if os.path.isfile(p):
                total += os.path.getsize(p)
    return total


def make_many(path):
    """50,000 deflated texts of 25 to 150 words each, drawn with a fixed seed from a made-up
    vocabulary with Zipf-like frequencies: text that compresses about 2:1 in small entries."""
    rng = random.Random(MANY_SEED)
    syllables = ["ka", "lo", "mi", "ne", "ru", "ta", "vi", "so", "pe", "da",
                 "gu", "ri", "ba", "zo", "fe", "chi", "an", "or", "el", "us"]
    vocabulary = ["".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))) for _ in range(3000)]
    weights = list(itertools.accumulate(1.0 / (rank + 1) for rank in range(len(vocabulary))))
    with zipfile.ZipFile(path + ".part", "w") as z:
        for i in range(MANY_ENTRIES):
            words = rng.choices(vocabulary, cum_weights=weights, k=rng.randint(25, 150))
            text = "\n".join(" ".join(words[j:j + 8]) for j in range(0, len(words), 8)) + "\n"
            info = zipfile.ZipInfo("texts/d%03d/f%05d.txt" % (i // 500, i), (2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text, compresslevel=6)
    os.rename(path + ".part", path)


def make_million(path):
    """1,000,000 stored entries of a few bytes each: zipfile writes the ZIP64 end record
    that so many entries need."""
    with zipfile.ZipFile(path + ".part", "w") as z:
        for i in range(MILLION_ENTRIES):
            info = zipfile.ZipInfo("m/%03d/%07d" % (i // 10000, i), (2020, 1, 1, 0, 0, 0))
            z.writestr(info, b"%d\n" % i)
    os.rename(path + ".part", path)


def prepare(data_dir):
    os.makedirs(data_dir, exist_ok=True)
    big = os.path.join(data_dir, "usr-include.zip")
    if not os.path.exists(big):
        libs = large_libraries(BIG_TARGET - tree_size("/usr/include"))
        log("making", big)
        subprocess.run(["zip", "-6", "-q", "-r", "-X", big + ".part", "usr/include"] + [p.lstrip("/") for p in libs],
                       cwd="/", check=True)
        os.rename(big + ".part", big)
    many = os.path.join(data_dir, "many-small.zip")
    if not os.path.exists(many):
        log("making", many)
        make_many(many)
    million = os.path.join(data_dir, "million.zip")
    if not os.path.exists(million):
        log("making", million)
        make_million(million)
    small = os.path.join(data_dir, "small.zip")
    if not os.path.exists(small):
        subprocess.run(["zip", "-6", "-q", "-r", "-X", small + ".part", "usr/include/linux"], cwd="/", check=True)
        os.rename(small + ".part", small)
    roots = ["/usr", os.path.expanduser("~/.pyenv"), "/usr/local"]
    found = set()
    for r in roots:
        for base, _, files in os.walk(r):
            for f in files:
                if f.endswith((".jar", ".whl")):
                    p = os.path.realpath(os.path.join(base, f))
                    if os.path.isfile(p) and zipfile.is_zipfile(p):
                        found.add(p)
    return big, many, sorted(found), small, million


def output_bytes(archives):
    total = 0
    for a in archives:
        with zipfile.ZipFile(a) as z:
            total += sum(i.file_size for i in z.infolist())
    return total


def run_measured(argv, stdout=subprocess.DEVNULL):
    """Runs one command under bench/measure (CPU time to the microsecond, the command's own
    peak memory); gives (wall seconds, user seconds, system seconds, peak KiB, exit status)."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        p = subprocess.run([MEASURE, report.name] + argv, stdout=stdout, stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        fields = report.read().split()
    try:
        return seconds, int(fields[1]) / 1e6, int(fields[2]) / 1e6, int(fields[0]), p.returncode
    except (IndexError, ValueError):
        return seconds, 0.0, 0.0, 0, p.returncode


def run_timed(argv, stdout=subprocess.DEVNULL):
    """Runs one command; gives (wall seconds, CPU seconds, peak KiB, exit status)."""
    seconds, user, system, kib, status = run_measured(argv, stdout)
    return seconds, user + system, kib, status


# The dezip rows: one worker and two.
DEZIP_VARIANTS = [("dezip t -j %d" % n, ["-j", str(n)]) for n in (1, 2)]


def tools(dezip, reference):
    """(name, argv maker, takes the whole set at once) of every tool; dezip comes first."""
    rows = [(name, lambda a, extra=extra: [dezip, "t", a] + extra, False) for name, extra in DEZIP_VARIANTS]
    return rows + [
        (REFERENCE, lambda a: [reference, a], False),
        ("unzip -tqq", lambda a: ["unzip", "-tqq", a], False),
        ("7zz t", lambda a: ["7zz", "t", "-bso0", "-bsp0", a], False),
        ("bsdtar -xOf", lambda a: ["bsdtar", "-xOf", a], False),
        ("python zipfile", lambda archives: [sys.executable, "-c", PYTHON_READER] + archives, True),
    ]


class Row:
    """The medians of one tool on one data set."""

    def __init__(self, label, name, wall, cpu, size, peak_kib, failed):
        self.label, self.name, self.wall, self.cpu = label, name, wall, cpu
        self.size, self.peak_mib, self.failed = size, peak_kib / 1024.0, failed
        self.wall_dezip = self.cpu_dezip = self.wall_ref = self.cpu_ref = None

    def relate(self, dezip, reference):
        """Ratios to the dezip row and to the reference row (None where it is absent)."""
        self.wall_dezip, self.cpu_dezip = self.wall / dezip.wall, self.cpu / dezip.cpu if dezip.cpu else None
        if reference is not None:
            self.wall_ref, self.cpu_ref = self.wall / reference.wall, self.cpu / reference.cpu if reference.cpu else None


def relate_rows(rows):
    """Relates every row to the first (dezip) row and to the reference row of its set."""
    reference = next((r for r in rows if r.name == REFERENCE), None)
    for r in rows:
        r.relate(rows[0], reference)
    return rows


def bench_set(label, archives, dezip, reference, runs):
    """Each tool on every archive of the set, tools taking turns; one table row per tool."""
    size = output_bytes(archives)
    entries = 0
    for a in archives:
        with zipfile.ZipFile(a) as z:
            entries += len(z.infolist())
    log("%s: %d archive(s), %d entries, %.1f MB out" % (label, len(archives), entries, size / 1e6))
    times, cpus, peaks, failures = {}, {}, {}, {}
    chosen = tools(dezip, reference)
    for r in range(runs):
        order = chosen[r % len(chosen):] + chosen[:r % len(chosen)]
        for name, argv, whole_set in order:
            total, cpu, peak, bad = 0.0, 0.0, 0, 0
            groups = [archives] if whole_set else [[a] for a in archives]
            for g in groups:
                seconds, used, kib, status = run_timed(argv(g) if whole_set else argv(g[0]))
                total += seconds
                cpu += used
                peak = max(peak, kib)
                bad += status != 0
            times.setdefault(name, []).append(total)
            cpus.setdefault(name, []).append(cpu)
            peaks[name] = max(peaks.get(name, 0), peak)
            failures[name] = max(failures.get(name, 0), bad)
        log("  round %d/%d done" % (r + 1, runs))
    rows = [Row(label, name, statistics.median(times[name]), statistics.median(cpus[name]), size, peaks[name],
                failures[name]) for name, _, _ in chosen]
    return relate_rows(rows), entries, size


def extractors(dezip):
    """(name, argv maker taking the archive and the destination) of each extracting tool, dezip first."""
    return [("dezip x -j %d" % n, lambda a, d, n=n: [dezip, "x", a, "-d", d, "-j", str(n)]) for n in (1, 2)] + [
        ("unzip -o -qq -d", lambda a, d: ["unzip", "-o", "-qq", a, "-d", d]),
        ("bsdtar -xf -C", lambda a, d: ["bsdtar", "-xf", a, "-C", d]),
        ("7zz x -o", lambda a, d: ["7zz", "x", "-y", "-bso0", "-bsp0", "-o" + d, a]),
    ]


def extract_rounds(label, archive, commands, runs):
    """Each extractor of `commands` (from extractors) into a new folder on tmpfs, tools taking
    turns over the rounds. Gives the rows and each tool's median system time."""
    target = tempfile.mkdtemp(prefix="dezip-bench-", dir=TMPFS)
    walls, cpus, systems, peaks, failures = {}, {}, {}, {}, {}
    try:
        for r in range(runs):
            for name, argv in commands[r % len(commands):] + commands[:r % len(commands)]:
                shutil.rmtree(target, ignore_errors=True)
                os.makedirs(target)
                seconds, user, system, kib, status = run_measured(argv(archive, target))
                walls.setdefault(name, []).append(seconds)
                cpus.setdefault(name, []).append(user + system)
                systems.setdefault(name, []).append(system)
                peaks[name] = max(peaks.get(name, 0), kib)
                failures[name] = max(failures.get(name, 0), int(status != 0))
    finally:
        shutil.rmtree(target, ignore_errors=True)
    size = output_bytes([archive])
    rows = [Row(label, name, statistics.median(walls[name]), statistics.median(cpus[name]), size, peaks[name],
                failures[name]) for name, _ in commands]
    return relate_rows(rows), {name: statistics.median(systems[name]) for name, _ in commands}


def bench_extract(archive, dezip, runs):
    """dezip x (one worker and two) and unzip on the big archive, for the main table."""
    dezip_and_unzip = [c for c in extractors(dezip) if c[0].startswith(("dezip", "unzip"))]
    return extract_rounds("extract to tmpfs", archive, dezip_and_unzip, runs)[0]


def bench_extract_many(archive, dezip, runs):
    """Every extractor on many small files, where the system's own cost (a create, a write, a
    rename per file) is most of the time. Gives the rows and each tool's median system time."""
    return extract_rounds("many: x to tmpfs", archive, extractors(dezip), runs)


def print_extract_many(rows, systems, load_before, load_after):
    print("x on many small files into tmpfs, median of the rounds; system: the kernel's share of the CPU time:")
    print("%-18s %8s %8s %8s %9s %8s" % ("tool", "wall s", "x dezip", "CPU s", "system s", "system %"))
    for r in rows:
        system = systems[r.name]
        print("%-18s %8.3f %8s %8.3f %9.3f %7.0f%%%s" % (r.name, r.wall, ratio(r.wall_dezip), r.cpu, system,
                                                     100.0 * system / r.cpu if r.cpu else 0.0,
                                                     "  FAILED" if r.failed else ""))
    print("Load average (1, 5, 15 min) before: %.2f %.2f %.2f, after: %.2f %.2f %.2f." % (load_before + load_after))
    print()


def bench_memory(archive, dezip):
    """Peak memory of dezip listing and testing a directory of a million entries."""
    rows = []
    for name, argv in (("dezip l", [dezip, "l", archive]), ("dezip t -j 1", [dezip, "t", archive, "-j", "1"]),
                       ("dezip t -j 2", [dezip, "t", archive, "-j", "2"])):
        seconds, used, kib, status = run_timed(argv)
        rows.append(Row("million: 1,000,000", name, seconds, used, 0, kib, int(status != 0)))
    return relate_rows(rows)


def instruction_count(dezip, archive):
    p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", dezip, "t", archive],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in p.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1].strip())
    return None


METHODS_DATA = 64 * 1000 * 1000


def methods_data(data_dir):
    """methods.bin: the first 64 MB of /usr/include's files and the large libraries, in a
    fixed order, so every method compresses the same bytes."""
    path = os.path.join(data_dir, "methods.bin")
    if os.path.exists(path):
        return path
    with open(path + ".part", "wb") as out:
        written = 0
        sources = sorted(glob.glob("/usr/include/**/*", recursive=True)) + large_libraries(40e6)
        for source in sources:
            if written >= METHODS_DATA:
                break
            if os.path.isfile(source) and not os.path.islink(source):
                with open(source, "rb") as f:
                    chunk = f.read(METHODS_DATA - written)
                out.write(chunk)
                written += len(chunk)
    os.rename(path + ".part", path)
    return path


def entry_stream(archive):
    """The compressed bytes of an archive's only entry."""
    with zipfile.ZipFile(archive) as z:
        info = z.infolist()[0]
    with open(archive, "rb") as f:
        f.seek(info.header_offset + 26)
        name_length, extra_length = struct.unpack("<HH", f.read(4))
        f.seek(info.header_offset + 30 + name_length + extra_length)
        return f.read(info.compress_size), info


def one_entry_zip(path, method, stream, plain_crc, plain_size, flags=0):
    """A ZIP of one entry `data.bin` whose data is `stream` (already compressed by `method`)."""
    name = b"data.bin"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, flags, method, 0, 0x5821, plain_crc, len(stream),
                        plain_size, len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x033F, 63, flags, method, 0, 0x5821, plain_crc,
                          len(stream), plain_size, len(name), 0, 0, 0, 0, 0o100644 << 16, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(stream), 0)
    with open(path, "wb") as f:
        f.write(local + stream + central + end)


def prepare_methods(data_dir):
    """(label, archive, reference label, reference argv) of each method on methods.bin."""
    data = methods_data(data_dir)
    folder = os.path.join(data_dir, "methods")
    os.makedirs(folder, exist_ok=True)
    with open(data, "rb") as f:
        plain = f.read()
    crc = zlib.crc32(plain)
    made = {}
    for method in ("Deflate", "Deflate64", "BZip2", "LZMA", "XZ"):
        archive = os.path.join(folder, method.lower() + ".zip")
        if not os.path.exists(archive):
            log("making", archive)
            subprocess.run(["7zz", "a", "-tzip", "-mm=" + method, "-mx=5", "-bso0", "-bsp0", archive + ".part.zip",
                            data], check=True)
            os.rename(archive + ".part.zip", archive)
        made[method] = archive
    zst = os.path.join(folder, "data.zst")
    if not os.path.exists(zst):
        subprocess.run(["zstd", "-q", "-f", "-3", "-T1", data, "-o", zst], check=True)
    with open(zst, "rb") as f:
        one_entry_zip(os.path.join(folder, "zstd.zip"), 93, f.read(), crc, len(plain))
    # The library programs decompress the same streams from files of their own formats.
    raw = {}
    for method, suffix in (("BZip2", ".bz2"), ("XZ", ".xz")):
        stream, _ = entry_stream(made[method])
        raw[method] = os.path.join(folder, "data" + suffix)
        with open(raw[method], "wb") as f:
            f.write(stream)
    stream, info = entry_stream(made["LZMA"])
    properties = stream[4:9]  # after the LZMA SDK version and the properties' size
    size = 0xFFFFFFFFFFFFFFFF if info.flag_bits & 0x02 else info.file_size
    raw["LZMA"] = os.path.join(folder, "data.lzma")
    with open(raw["LZMA"], "wb") as f:
        f.write(properties + struct.pack("<Q", size) + stream[9:])
    return [
        ("deflate64", made["Deflate64"], "dezip t deflated (inflate)", None, made["Deflate"]),
        ("bzip2", made["BZip2"], "bzip2 -dc", ["bzip2", "-dc", raw["BZip2"]], None),
        ("lzma", made["LZMA"], "xz -dc --format=lzma", ["xz", "-dc", "--format=lzma", raw["LZMA"]], None),
        ("xz", made["XZ"], "xz -dc", ["xz", "-dc", "-T1", raw["XZ"]], None),
        ("zstd", os.path.join(folder, "zstd.zip"), "zstd -dc", ["zstd", "-dc", "-T1", zst], None),
    ], len(plain)


METHOD_REPEATS = 10  # each timed run decompresses this many times: well above the clock's 10 ms


def repeated(argv):
    return ["sh", "-c", 'for i in $(seq %d); do "$@" >/dev/null || exit 1; done' % METHOD_REPEATS, "sh"] + argv


def bench_methods(dezip, data_dir, runs):
    """CPU seconds (median, per decompression) of dezip t, its reference and 7zz t on each method."""
    cases, size = prepare_methods(data_dir)
    rows = []
    for label, archive, reference_name, reference_argv, inflate_archive in cases:
        commands = [("dezip t -j 1", [dezip, "t", archive, "-j", "1"]),
                    (reference_name, reference_argv or [dezip, "t", inflate_archive, "-j", "1"]),
                    ("7zz t", ["7zz", "t", "-bso0", "-bsp0", "-mmt1", archive])]
        cpus, failures = {}, {}
        for r in range(runs):
            for name, argv in commands[r % len(commands):] + commands[:r % len(commands)]:
                _, used, _, status = run_timed(repeated(argv))
                cpus.setdefault(name, []).append(used / METHOD_REPEATS)
                failures[name] = max(failures.get(name, 0), int(status != 0))
        medians = {name: statistics.median(cpus[name]) for name, _ in commands}
        rows.append((label, os.path.getsize(archive), medians, [name for name, _ in commands], failures))
    return rows, size


def print_methods(rows, size, load_before, load_after):
    print("further methods on methods.bin (%.1f MB once extracted), CPU s (user + system) per decompression,"
          " median of the rounds (%d decompressions each):" % (size / 1e6, METHOD_REPEATS))
    print("%-10s %10s  %-28s %8s  %-28s %8s %7s  %8s %7s" % ("method", "packed", "dezip", "CPU s", "reference",
                                                               "CPU s", "x ref", "7zz t", "x 7zz"))
    for label, packed, medians, names, failures in rows:
        ours, reference, seven = (medians[n] for n in names)
        failed = " FAILED: " + ", ".join(n for n in names if failures[n]) if any(failures.values()) else ""
        print("%-10s %10d  %-28s %8.3f  %-28s %8.3f %7s  %8.3f %7s%s" % (
            label, packed, names[0], ours, names[1], reference, ratio(ours / reference if reference else None),
            seven, ratio(ours / seven if seven else None), failed))
    print("x ref: dezip's CPU time over the reference's (targets: deflate64 1.5 x our inflate, the library")
    print("methods 1.1 x their own program); x 7zz: over 7zz t with one thread. Load average (1, 5, 15 min)")
    print("before: %.2f %.2f %.2f, after: %.2f %.2f %.2f, on %d processors." % (load_before + load_after +
                                                                             (os.cpu_count(),)))


def ratio(value):
    return "-" if value is None else "%.2f" % value


def print_table(rows):
    header = ("data set", "tool", "wall s", "x dezip", "x ref", "CPU s", "x dezip", "x ref", "MB/s CPU", "peak MiB",
              "failed")
    widths = (22, 22, 8, 7, 6, 8, 7, 6, 9, 9, 6)
    print("  ".join(h.ljust(w) if i < 2 else h.rjust(w) for i, (h, w) in enumerate(zip(header, widths))))
    for r in rows:
        cells = (r.label, r.name, "%.3f" % r.wall, ratio(r.wall_dezip), ratio(r.wall_ref), "%.3f" % r.cpu,
                 ratio(r.cpu_dezip), ratio(r.cpu_ref), "%.0f" % (r.size / r.cpu / 1e6) if r.cpu and r.size else "-",
                 "%.1f" % r.peak_mib, str(r.failed))
        print("  ".join(c.ljust(w) if i < 2 else c.rjust(w) for i, (c, w) in enumerate(zip(cells, widths))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "native-release"))
    parser.add_argument("--data", default=os.path.join(ROOT, "build", "bench-data"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--methods-only", action="store_true", help="only the further methods' table")
    args = parser.parse_args()

    dezip, reference = build(os.path.abspath(args.build))
    data_dir = os.path.abspath(args.data)
    os.makedirs(data_dir, exist_ok=True)
    if args.methods_only:
        load_before = os.getloadavg()
        method_rows, method_size = bench_methods(dezip, data_dir, args.runs)
        print_methods(method_rows, method_size, load_before, os.getloadavg())
        return
    big, many, jars, small, million = prepare(os.path.abspath(args.data))

    rows = []
    described = []
    for label, archives in (("big: usr-include.zip", [big]), ("many: many-small.zip", [many]),
                            ("%d jar/whl" % len(jars), jars)):
        r, entries, size = bench_set(label, archives, dezip, reference, args.runs)
        rows += r
        packed = sum(os.path.getsize(a) for a in archives)
        described.append("%s %.1f MB, %d entries, %.1f MB once extracted" % (label, packed / 1e6, entries, size / 1e6))
    rows += bench_extract(big, dezip, 3)
    load_before = os.getloadavg()
    many_rows, many_systems = bench_extract_many(many, dezip, args.runs)
    many_load = (load_before, os.getloadavg())
    rows += bench_memory(million, dezip)
    instructions = instruction_count(dezip, small)
    small_size = output_bytes([small])

    print("data: " + "; ".join(described))
    print_table(rows)
    if instructions is not None:
        print("dezip t small.zip under callgrind: %d instructions, %.1f per output byte (%.1f MB out)" %
              (instructions, instructions / small_size, small_size / 1e6))
    print("wall s: wall time, median of the rounds; CPU s: user + system time, median; x dezip, x ref: ratio to the")
    print("first dezip row and to the libdeflate reference (whole archive in memory, one call per entry, no I/O).")
    print("'failed' counts the archives a tool did not pass in one round (exit status not 0).")
    print()
    print_extract_many(many_rows, many_systems, *many_load)
    load_before = os.getloadavg()
    method_rows, method_size = bench_methods(dezip, data_dir, args.runs)
    print_methods(method_rows, method_size, load_before, os.getloadavg())


if __name__ == "__main__":
    main()

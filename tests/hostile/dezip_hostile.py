#!/usr/bin/env python3
"""Hostile archives through the built dezip tool: "dezip t" and "dezip x" on the reference
archives cut short and with about 1 % of their bytes changed, on a hundred-byte archive
that declares gigabytes, and on an archive of climbing entry names.

For every run: the exit status is 0, 1 or 2 (no crash, no sanitizer report), every line
names a status from dezip's list, an entry whose last line is not "ok" has no file in the
destination, and nothing is written outside the destination.

    dezip_hostile.py --dezip PATH [--emulator wine] [--fixtures DIR] [--quick]

--quick takes one cut and one seed per archive (for runs under Wine, where each start is slow).
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

STATUS_WORDS = {"ok", "crc error", "write error", "read error", "archive error", "aborted", "unsupported",
                "encrypted", "busy", "skipped", "overlaps another entry", "overlaps the directory"}
EXIT_CODES = {0, 1, 2}
RUN_TIMEOUT = 120
SANITIZER_EXIT = 86
FIXTURES = ["deflate-mixed.zip", "implode-4k-2trees.zip", "implode-8k-3trees.zip", "implode-mixed.zip",
            "reduce-factor1.zip", "reduce-factor4.zip", "shrink-mixed.zip", "shrink-small.zip",
            "stored-mixed.zip"]


def flipped(data, seed, per_mille=10):
    rng = random.Random(seed)
    out = bytearray(data)
    for _ in range(max(1, len(out) * per_mille // 1000)):
        at = rng.randrange(len(out))
        out[at] ^= rng.randrange(1, 256)
    return bytes(out)


def cut_lengths(size, count):
    lengths = {0, 1, 21, 22, 30, 46}
    lengths.update(size - k for k in (1, 2, 3, 5, 8, 13, 21, 22, 23, 30, 46, 60) if size - k > 0)
    lengths.update(size * i // (count + 1) for i in range(1, count + 1))
    return sorted(n for n in lengths if 0 <= n < size)


def gigabyte_archive():
    """One deflated entry of 65 bytes of noise whose headers declare 2 GB, with its directory."""
    data = bytes(random.Random(5).randrange(256) for _ in range(65))
    name = b"big.bin"
    local = struct.pack("<IHHHIIIIHH", 0x04034B50, 20, 0, 8, 0x2B4A6C21, 0x1234ABCD, 0x7FFFFFFF, 0x7FFFFFFF,
                        len(name), 0) + name + data
    central = struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0x2B4A6C21, 0x1234ABCD, 0x7FFFFFFF,
                          0x7FFFFFFF, len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


def climbing_archive():
    names = ["../climb-1.txt", "..\\climb-2.txt", "a/../../climb-3.txt", "..././climb-4.txt", "c:climb-5.txt",
             "/climb-6.txt", "\\climb-7.txt", "a\\..\\..\\..\\climb-8.txt", "honest/one.txt"]
    path = tempfile.mktemp(suffix=".zip")
    with zipfile.ZipFile(path, "w") as archive:
        for name in names:
            info = zipfile.ZipInfo("x")
            info.filename = name  # as is: ZipInfo would otherwise tidy the name
            archive.writestr(info, b"climb " + name.encode())
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


class Runner:
    def __init__(self, dezip, emulator):
        self.command = ([emulator] if emulator else []) + [dezip]
        self.env = dict(os.environ, ASAN_OPTIONS=f"exitcode={SANITIZER_EXIT}:detect_leaks=1",
                        UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1", WINEDEBUG="-all")
        self.problems = []
        self.runs = 0

    def run(self, args, cwd):
        self.runs += 1
        try:
            done = subprocess.run(self.command + args, cwd=cwd, env=self.env, capture_output=True,
                                  timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            return None, "timed out"
        return done, None

    def check(self, label, archive_bytes, scratch):
        archive = os.path.join(scratch, "archive.zip")
        with open(archive, "wb") as f:
            f.write(archive_bytes)
        work = os.path.join(scratch, "work")
        destination = os.path.join(work, "a", "b", "c", "dest")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        for command in ("t", "x"):
            args = [command, archive] + (["-d", destination] if command == "x" else [])
            done, failure = self.run(args, work)
            where = f"{label}: dezip {command}"
            if failure:
                self.problems.append(f"{where}: {failure}")
                continue
            if done.returncode not in EXIT_CODES:
                tail = done.stderr.decode("latin-1")[-2000:]
                self.problems.append(f"{where}: exit status {done.returncode}\n{tail}")
                continue
            last = {}
            # Lines end at a newline only (names may hold other breaks as text); names are UTF-8.
            for line in (raw.decode("utf-8", "surrogateescape") for raw in done.stdout.splitlines()):
                word, sep, name = line.partition("  ")
                if not sep or word not in STATUS_WORDS:
                    self.problems.append(f"{where}: unexpected line {line!r}")
                    continue
                last[name] = word
            if command == "x":
                self.check_outputs(where, last, work, destination)

    def check_outputs(self, where, last, work, destination):
        for name, word in last.items():
            if word == "ok" or not name.isprintable() or name.endswith(("\\", "/")) or "?" in name:
                continue
            path = os.path.join(destination, *name.replace("\\", "/").split("/"))
            if os.path.isfile(path):
                self.problems.append(f"{where}: {word} entry {name!r} left a file")
        inside = os.path.realpath(destination)
        for folder, _, files in os.walk(work):
            for file in files:
                found = os.path.realpath(os.path.join(folder, file))
                if os.path.commonpath([found, inside]) != inside:
                    self.problems.append(f"{where}: written outside the destination: {found}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dezip", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--fixtures", default="")
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()

    runner = Runner(os.path.abspath(args.dezip), args.emulator)
    cases = [("gigabyte archive", gigabyte_archive()), ("climbing names", climbing_archive())]
    cuts, seeds = (0, 1) if args.quick else (10, 8)
    if args.fixtures and os.path.isdir(args.fixtures):
        for name in FIXTURES:
            with open(os.path.join(args.fixtures, name), "rb") as f:
                original = f.read()
            lengths = cut_lengths(len(original), cuts)
            if args.quick:  # one cut inside the directory, the engine's suites under Wine do the rest
                lengths = [len(original) - 30]
            cases += [(f"{name} cut at {n}", original[:n]) for n in lengths]
            cases += [(f"{name} seed {s}", flipped(original, s)) for s in range(1, seeds + 1)]
    else:
        print("dezip_hostile: reference archives not found; generated cases only")

    with tempfile.TemporaryDirectory(prefix="dezip-hostile-") as scratch:
        for label, data in cases:
            runner.check(label, data, scratch)
    for problem in runner.problems[:30]:
        print("FAIL", problem)
    print(f"dezip_hostile: {len(cases)} archives, {runner.runs} runs, {len(runner.problems)} problems")
    return 1 if runner.problems else 0


if __name__ == "__main__":
    sys.exit(main())

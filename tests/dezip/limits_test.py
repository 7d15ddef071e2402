#!/usr/bin/env python3
"""dezip at the limits of its numbers and of its threads.

A directory may declare any 64-bit size or offset. `l` lists them as the unsigned values
they are (its totals exact past 2^64), and nothing overflows on them: not the workers'
batches, not an offset moved by extra bytes, not the count of those bytes, at any -j.
Ctrl-C while several workers run stops every one of them, keeps the lines in order and
leaves no partial file.

The native build runs dezip under the address and undefined-behaviour sanitizers, the tsan
preset runs the tests named "workers" under the thread sanitizer: a finding ends dezip with
a report on standard error, so every test here wants dezip's own lines there and nothing
else. Runs under Wine too (--emulator), but for the signals.
"""
import argparse
import os
import random
import signal
import struct
import subprocess
import sys
import time
import unittest
import zlib

import dezip_test
from dezip_test import ToolCase, host_to_tool, run, zip64_end_records

ARGS = None
TOP = 1 << 64
# The values where a signed or unsigned 64-bit sum, a 32-bit field or a sign turns over.
BOUNDARIES = (0, 1, 5, (1 << 31) - 1, 1 << 31, (1 << 32) - 1, 1 << 32, (1 << 63) - 2, (1 << 63) - 1, 1 << 63,
              (1 << 63) + 1, TOP - 2, TOP - 1)
DOS_TIME = 0x5A6B0000  # 2025-03-11 00:00:00


def zip64_archive(entries, prefix=b"", directory_shift=0):
    """A stored archive whose central records keep size, packed size and offset in a ZIP64
    field only. Each entry is a dict: name, data, and the values to declare in place of the
    true ones: size, packed, offset. The directory's recorded offset is `directory_shift`
    away from where it is (modulo 2^64), and the offsets leave `prefix` out."""
    local, central = b"", b""
    for e in entries:
        data = e["data"]
        crc = zlib.crc32(data)
        size, packed, offset = e.get("size", len(data)), e.get("packed", len(data)), e.get("offset", len(local))
        name = e["name"]
        local_extra = struct.pack("<HHQQ", 1, 16, size, packed)
        local += struct.pack("<IHHHIIIIHH", 0x04034B50, 45, 0, 0, DOS_TIME, crc, 0xFFFFFFFF, 0xFFFFFFFF, len(name),
                             len(local_extra)) + name + local_extra + data
        extra = struct.pack("<HHQQQ", 1, 24, size, packed, offset)
        central += struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, DOS_TIME, crc, 0xFFFFFFFF,
                               0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0, 0xFFFFFFFF) + name + extra
    start = len(local)
    end = zip64_end_records(len(entries), len(central), (start + directory_shift) % TOP, start + len(central))
    return prefix + local + central + end


class LimitsCase(ToolCase):
    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assertOnlyOwnWords(self, err):
        """Standard error holds dezip's own lines, no sanitizer's report."""
        for line in err.splitlines():
            self.assertTrue(line.startswith(b"dezip: "), err.decode("utf-8", "replace")[-3000:])

    def run_clean(self, *args):
        rc, out, err = run(*args)
        self.assertGreaterEqual(rc, 0, "ended by a signal")
        self.assertOnlyOwnWords(err)
        return rc, out, err


class SizeAndOffsetTest(LimitsCase):
    def test_sizes_from_2_63_on_are_listed_unsigned_with_exact_totals(self):
        archive = self.write("sizes.zip", zip64_archive([
            dict(name=b"a.bin", data=b"", size=1 << 63, packed=1 << 63),
            dict(name=b"b.bin", data=b"", size=TOP - 1, packed=(1 << 63) - 1),
            dict(name=b"c.bin", data=b"hello", size=5, packed=TOP - 1)]))
        rc, out, err = self.run_clean("l", host_to_tool(archive))
        self.assertEqual((rc, err), (0, b""))
        columns = [line.split()[:2] for line in out.splitlines()[1:]]
        self.assertEqual(columns, [
            [b"9223372036854775808", b"9223372036854775808"],
            [b"18446744073709551615", b"9223372036854775807"],
            [b"5", b"18446744073709551615"],
            [b"%d" % ((1 << 63) + TOP - 1 + 5), b"%d" % ((1 << 63) + (1 << 63) - 1 + TOP - 1)]])

    def test_packed_sizes_past_any_sum_at_two_workers(self):
        # The workers' batches add the packed sizes up: 2^63 and 2^64 - 1 more than once.
        entries = [dict(name=b"first.txt", data=b"first")]
        entries += [dict(name=b"h%d.bin" % i, data=b"x", packed=p)
                    for i, p in enumerate((1 << 63, 1 << 63, TOP - 1, TOP - 1, (1 << 63) - 1, (1 << 63) - 1))]
        archive = self.write("packed.zip", zip64_archive(entries))
        for command in (["t"], ["x", "-d", host_to_tool(self.path("out"))]):
            with self.subTest(command=command[0]):
                rc, out, err = self.run_clean(command[0], host_to_tool(archive), "-j", "2", *command[1:])
                lines = out.splitlines()
                self.assertEqual((rc, err, len(lines)), (1, b"", len(entries)))
                self.assertEqual(lines[0], b"ok  first.txt")
                for line, e in zip(lines[1:], entries[1:]):
                    self.assertTrue(line.endswith(b"  " + e["name"]) and not line.startswith(b"ok "), line)

    def test_offsets_past_2_63_behind_extra_bytes(self):
        # The stub makes the reader move every offset that finds no header by 100 bytes.
        archive = self.write("offsets.zip", zip64_archive([
            dict(name=b"a.txt", data=b"hello"),
            dict(name=b"b.txt", data=b"b", offset=(1 << 63) - 1),
            dict(name=b"c.txt", data=b"c", offset=(1 << 63) - 50),
            dict(name=b"d.txt", data=b"d", offset=TOP - 1)], prefix=b"S" * 100))
        rc, out, err = self.run_clean("l", host_to_tool(archive))
        self.assertEqual((rc, len(out.splitlines())), (0, 6))
        self.assertIn(b"100 extra bytes", err)
        for jobs in ("1", "2"):
            rc, out, err = self.run_clean("t", host_to_tool(archive), "-j", jobs)
            lines = out.splitlines()
            self.assertEqual((rc, len(lines), lines[0]), (1, 4, b"ok  a.txt"))
            self.assertFalse(any(line.startswith(b"ok ") for line in lines[1:]), out)

    def test_a_directory_recorded_2_63_bytes_past_its_place(self):
        archive = self.write("shifted.zip", zip64_archive([dict(name=b"a.txt", data=b"hello")],
                                                          directory_shift=1 << 63))
        rc, out, err = self.run_clean("t", host_to_tool(archive))
        self.assertEqual((rc, out), (0, b"ok  a.txt\n"))
        self.assertIn(b"the directory starts 9223372036854775808 bytes before its recorded offset", err)

    def test_generated_archives_of_extreme_numbers_at_one_and_two_workers(self):
        """Seeded archives whose entries declare sizes, packed sizes and offsets drawn from the
        boundaries of 32 and 64 bits (or their true values), behind stubs, with directories
        recorded off their place: `l` lists every value as declared, `t` and `x` give the same
        lines and status at -j 1 and -j 2, and no sanitizer finds anything."""
        rng = random.Random(2063)
        rounds = 4 if ARGS.emulator else 12
        for round_ in range(rounds):
            entries = []
            for i in range(250):
                e = dict(name=b"e%03d.bin" % i, data=bytes(rng.randrange(256) for _ in range(rng.randrange(4))))
                for field in ("size", "packed", "offset"):
                    if rng.random() < 0.4:
                        e[field] = rng.choice(BOUNDARIES) if rng.random() < 0.8 else rng.getrandbits(64)
                entries.append(e)
            prefix = b"P" * rng.choice((0, 0, 1, 77))
            shift = rng.choice((0, 0, 0, 1 << 63, TOP - 1, (1 << 63) - 1, rng.getrandbits(64)))
            archive = self.write("g%d.zip" % round_, zip64_archive(entries, prefix, shift))
            with self.subTest(round=round_, prefix=len(prefix), shift=shift):
                rc, out, _ = self.run_clean("l", host_to_tool(archive))
                if rc == 0:
                    listed = [line.split()[:2] for line in out.splitlines()[1:-1]]
                    declared = [[b"%d" % e.get("size", len(e["data"])), b"%d" % e.get("packed", len(e["data"]))]
                                for e in entries]
                    self.assertEqual(listed, declared)
                for command in ("t", "x"):
                    seen = []
                    for jobs in ("1", "2"):
                        dest = ["-d", host_to_tool(self.path("out%d-%s" % (round_, jobs)))] if command == "x" else []
                        rc, out, _ = self.run_clean(command, host_to_tool(archive), "-j", jobs, *dest)
                        seen.append((rc, out))
                    self.assertEqual(seen[0], seen[1], command)


@unittest.skipIf(sys.platform == "win32", "POSIX signals")
class InterruptWorkersTest(LimitsCase):
    BIG = 160 << 20  # zeros: about 160 KiB packed, long enough to inflate to be caught

    def setUp(self):
        super().setUp()
        if ARGS.emulator:
            self.skipTest("signals are sent natively only")

    def archive(self, name, names_and_sizes):
        """A deflated archive; each entry is zeros or a few bytes of text."""
        import zipfile
        path = self.path(name)
        with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as z:
            for entry, size in names_and_sizes:
                if size < 1024:
                    z.writestr(entry, entry.encode() * size)
                    continue
                with z.open(entry, "w", force_zip64=False) as f:
                    block = bytes(1 << 20)
                    for _ in range(size >> 20):
                        f.write(block)
        return path

    def interrupt(self, archive, dest, jobs, when):
        """Runs `x` and sends Ctrl-C once `when(dest)` holds; gives status, lines, errors."""
        proc = subprocess.Popen([ARGS.dezip, "x", archive, "-d", dest, "-j", jobs], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        deadline = time.time() + 120
        while time.time() < deadline and proc.poll() is None and not when(dest):
            time.sleep(0.002)
        if proc.poll() is None:
            proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=300)
        return proc.returncode, out, err

    def files_in(self, dest):
        found = {}
        for folder, _, files in os.walk(dest):
            for f in files:
                path = os.path.join(folder, f)
                found[os.path.relpath(path, dest)] = os.path.getsize(path)
        return found

    def test_ctrl_c_stops_both_workers_and_leaves_no_partial_file(self):
        # 512 entries make a batch: each worker's first entry is a big one.
        entries = [("big0.bin", self.BIG)] + [("s%03d.txt" % i, 3) for i in range(1, 512)]
        entries += [("big1.bin", self.BIG)] + [("t%03d.txt" % i, 3) for i in range(20)]
        archive = self.archive("two.zip", entries)
        dest = self.path("out")

        def both_writing(folder):
            return sum(1 for size in self.files_in(folder).values() if size > 0) >= 2

        rc, out, err = self.interrupt(archive, dest, "2", both_writing)
        if rc == 0:
            self.skipTest("the extraction ended before it could be interrupted")
        self.assertEqual((rc, out, err), (130, b"aborted  big0.bin\naborted  big1.bin\n", b""))
        self.assertEqual(self.files_in(dest), {})

    def test_ctrl_c_at_generated_moments_with_workers(self):
        """Ctrl-C at seeded moments of runs at -j 2 and 3: the lines are those of entries in
        directory order, each "ok" or "aborted"; exactly the entries said ok are on disk,
        whole; the status is 130 (or 0 when the run ended first)."""
        rng = random.Random(130)
        entries = []
        for i in range(1200):
            big = rng.random() < 0.01
            entries.append(("e%04d.%s" % (i, "bin" if big else "txt"), (24 << 20) if big else rng.randrange(1, 40)))
        archive = self.archive("mixed.zip", entries)
        sizes = {name: size if size >= 1024 else len(name) * size for name, size in entries}
        order = [name for name, _ in entries]
        interrupted = 0
        for round_ in range(8):
            jobs = rng.choice(("2", "3"))
            delay = rng.uniform(0, 0.4)
            dest = self.path("out%d" % round_)
            started = []

            def after_delay(folder):
                if not os.path.isdir(folder):
                    return False
                if not started:
                    started.append(time.time())
                return time.time() - started[0] >= delay

            with self.subTest(round=round_, jobs=jobs, delay=delay):
                rc, out, err = self.interrupt(archive, dest, jobs, after_delay)
                self.assertIn(rc, (0, 130))
                self.assertEqual(err, b"")
                said = [line.split(b"  ", 1) for line in out.splitlines()]
                self.assertTrue(all(word in (b"ok", b"aborted") for word, _ in said), out[-2000:])
                names = [name.decode() for _, name in said]
                positions = [order.index(name) for name in names]
                self.assertEqual(positions, sorted(positions))
                ok = {name.decode(): sizes[name.decode()] for word, name in said if word == b"ok"}
                self.assertEqual(self.files_in(dest), ok)
                if rc == 0:
                    self.assertEqual(len(ok), len(entries))
                interrupted += rc == 130
        self.assertGreater(interrupted, 0, "no run was interrupted")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--dezip", required=True)
    parser.add_argument("--fixtures", default="")
    parser.add_argument("--emulator", default="")
    ARGS, rest = parser.parse_known_args()
    ARGS.dezip = os.path.abspath(ARGS.dezip)
    dezip_test.ARGS = ARGS  # its helpers run the same tool the same way
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

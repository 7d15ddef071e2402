#!/usr/bin/env python3
"""dezip on archives whose parts are not where or what they say, end to end: an archive
behind a stub (whose length may put one entry's local header at another's recorded
offset, or which may hold a local header of its own), an end record that miscounts the
directory, overlap bombs, and names and file names that would send a terminal raw bytes.
Every archive is made here, with Python's zipfile or byte by byte.

    archive_trust_test.py --dezip PATH [--emulator wine]
"""
import argparse
import os
import random
import shutil
import struct
import sys
import tempfile
import unittest
import zipfile
import zlib

import dezip_test

ARGS = None


def host_to_tool(path):
    if ARGS.emulator:
        return "Z:" + os.path.abspath(path).replace("/", "\\")
    return path


def run(*args):
    cmd = ([ARGS.emulator] if ARGS.emulator else []) + [ARGS.dezip] + list(args)
    env = dict(os.environ)
    if ARGS.emulator:
        env.setdefault("WINEDEBUG", "-all")
        env["LC_ALL"] = "C.UTF-8"
    proc = dezip_test.run_in_session(cmd, env)
    return proc.returncode, proc.stdout.replace(b"\r\n", b"\n"), proc.stderr.replace(b"\r\n", b"\n")


def lines_of(out):
    return [line.split(b"  ", 1) for line in out.splitlines()]


def local_header(name, data, crc=None, method=0, packed=None, size=None, flags=0):
    crc = zlib.crc32(data) if crc is None else crc
    packed = len(data) if packed is None else packed
    size = len(data) if size is None else size
    return struct.pack("<IHHHIIIIHH", 0x04034B50, 20, flags, method, 0x5A6B0000, crc, packed, size, len(name),
                       0) + name


def central_record(name, offset, crc, packed, size, method=0, flags=0):
    return struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 20, 20, flags, method, 0x5A6B0000, crc, packed, size,
                       len(name), 0, 0, 0, 0, 0, offset) + name


def end_record(count, size, offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, offset, 0)


def with_central(body, records):
    central = b"".join(records)
    return body + central + end_record(len(records), len(central), len(body))


class TrustCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="dezip-trust-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path


class StubTest(TrustCase):
    """An archive behind a stub of any length: each entry's data under its own name, or
    "archive error" where no local header agrees with the entry."""

    def make_archive(self, rng, count):
        path = self.path("plain.zip")
        contents = {}
        with zipfile.ZipFile(path, "w") as z:
            for i in range(count):
                name = "f%d-%s.txt" % (i, "x" * rng.randrange(12))
                data = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 400)))
                z.writestr(name, data, compress_type=rng.choice([zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED]))
                contents[name] = data
        with zipfile.ZipFile(path) as z:
            offsets = [i.header_offset for i in z.infolist()]
        with open(path, "rb") as f:
            return f.read(), contents, offsets

    def check_extracts(self, archive, contents):
        dest = self.path("out")
        rc, out, err = run("x", host_to_tool(archive), "-d", host_to_tool(dest))
        self.assertEqual(rc, 0, err)
        self.assertEqual(sorted(lines_of(out)), sorted([b"ok", n.encode()] for n in contents))
        for name, data in contents.items():
            with open(os.path.join(dest, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        shutil.rmtree(dest)
        return err

    def test_a_stub_as_long_as_the_distance_between_two_entries(self):
        rng = random.Random(4103)
        rounds = 1 if ARGS.emulator else 6
        for _ in range(rounds):
            data, contents, offsets = self.make_archive(rng, 5)
            distances = sorted({b - a for a in offsets for b in offsets if b > a})
            for stub_length in distances[:3] if ARGS.emulator else distances:
                stub = bytes(rng.randrange(1, 80) for _ in range(stub_length))
                archive = self.write("stubbed.zip", stub + data)
                err = self.check_extracts(archive, contents)
                self.assertIn(b"%d extra bytes" % stub_length, err)

    def test_a_stub_that_holds_a_local_header(self):
        # The stub is an archive's local part: its header sits at the first entry's offset.
        stub_path = self.path("stub.zip")
        with zipfile.ZipFile(stub_path, "w") as z:
            z.writestr("prefix.txt", b"THE PREFIX'S TEXT")
        with zipfile.ZipFile(stub_path) as z:
            stub_end = z.infolist()[-1].header_offset + 30 + len("prefix.txt") + len(b"THE PREFIX'S TEXT")
        with open(stub_path, "rb") as f:
            stub = f.read()[:stub_end]
        data, contents, _ = self.make_archive(random.Random(7), 3)
        archive = self.write("stubbed.zip", stub + data)
        self.check_extracts(archive, contents)
        rc, out, err = run("p", host_to_tool(archive))
        self.assertEqual(rc, 0, err)
        self.assertEqual(out, b"".join(contents.values()))
        self.assertNotIn(b"PREFIX", out)

    def test_no_agreeing_local_header_is_an_archive_error(self):
        data, contents, offsets = self.make_archive(random.Random(9), 3)
        spoiled = bytearray(data)
        spoiled[offsets[1] + 30] ^= 0x20  # the second entry's local name no longer agrees
        archive = self.write("spoiled.zip", b"S" * 200 + bytes(spoiled))
        rc, out, _ = run("t", host_to_tool(archive))
        names = list(contents)
        self.assertEqual(rc, 1)
        self.assertEqual(lines_of(out), [[b"ok", names[0].encode()], [b"archive error", names[1].encode()],
                                         [b"ok", names[2].encode()]])

    def test_a_wrong_directory_size_is_said(self):
        data, contents, _ = self.make_archive(random.Random(11), 3)
        for change in (-7, 9):
            spoiled = bytearray(data)
            at = len(data) - 22 + 12
            size = struct.unpack_from("<I", spoiled, at)[0]
            struct.pack_into("<I", spoiled, at, size + change)
            archive = self.write("size.zip", bytes(spoiled))
            rc, out, err = run("t", host_to_tool(archive))
            self.assertEqual((rc, sorted(lines_of(out))), (0, sorted([b"ok", n.encode()] for n in contents)))
            self.assertIn(b"the end record gives the directory %d bytes, it has %d" % (size + change, size), err)
        rc, _, err = run("t", host_to_tool(self.write("right.zip", data)))
        self.assertEqual((rc, err), (0, b""))


class OverlapTest(TrustCase):
    """Entries whose bytes are another entry's, or the directory's, are refused."""

    def shared_header_bomb(self, count, size=1 << 20):
        plain = bytes(size)
        compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = compressor.compress(plain) + compressor.flush()
        crc = zlib.crc32(plain)
        body = local_header(b"0", packed, crc=crc, method=8, size=size) + packed
        records = [central_record(b"%d" % i, 0, crc, len(packed), size, method=8) for i in range(count)]
        return with_central(body, records)

    def test_entries_sharing_one_local_header(self):
        archive = self.write("bomb.zip", self.shared_header_bomb(250))
        expected = [[b"ok", b"0"]] + [[b"overlaps another entry", b"%d" % i] for i in range(1, 250)]
        for command in (["t", "-j", "1"], ["t", "-j", "3"]):
            rc, out, _ = run(command[0], host_to_tool(archive), *command[1:])
            self.assertEqual((rc, lines_of(out)), (1, expected), command)
        dest = self.path("out")
        rc, out, _ = run("x", host_to_tool(archive), "-d", host_to_tool(dest))
        self.assertEqual((rc, lines_of(out)), (1, expected))
        self.assertEqual(os.listdir(dest), ["0"])
        rc, out, err = run("p", host_to_tool(archive))
        self.assertEqual((rc, len(out)), (1, 1 << 20))
        self.assertEqual(lines_of(err), expected)

    def test_data_that_holds_the_entries_behind_it(self):
        # The first entry's stored data is the next two entries, headers and all.
        inner = b""
        records = []
        for name, data in ((b"b", b"bbbb" * 10), (b"c", b"cccc" * 10)):
            records.append((name, 0, data))
            inner += local_header(name, data) + data
        body = local_header(b"a", inner) + inner
        offset = 30 + 1
        central = [central_record(b"a", 0, zlib.crc32(inner), len(inner), len(inner))]
        for name, _, data in records:
            central.append(central_record(name, offset, zlib.crc32(data), len(data), len(data)))
            offset += 30 + len(name) + len(data)
        archive = self.write("quoted.zip", with_central(body, central))
        rc, out, _ = run("t", host_to_tool(archive))
        self.assertEqual((rc, lines_of(out)), (1, [[b"ok", b"a"], [b"overlaps another entry", b"b"],
                                                   [b"overlaps another entry", b"c"]]))

    def test_data_that_runs_into_the_directory(self):
        data = b"x" * 100
        body = local_header(b"a", data) + data + local_header(b"b", data) + data
        central = [central_record(b"a", 0, zlib.crc32(data), 100, 100),
                   central_record(b"b", 131, zlib.crc32(data), 150, 150)]
        archive = self.write("into.zip", with_central(body, central))
        rc, out, _ = run("t", host_to_tool(archive))
        self.assertEqual((rc, lines_of(out)), (1, [[b"ok", b"a"], [b"overlaps the directory", b"b"]]))

    def test_a_directory_out_of_data_order_is_no_overlap(self):
        # zipfile's archive with its directory reversed, then a record that shares a header.
        path = self.path("ordered.zip")
        rng = random.Random(3)
        with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as z:
            for i in range(40):
                z.writestr("f%02d" % i, bytes(rng.randrange(4) for _ in range(rng.randrange(0, 3000))))
        with open(path, "rb") as f:
            data = f.read()
        with zipfile.ZipFile(path) as z:
            infos = z.infolist()
            start = z.start_dir
        records, at = [], start
        for _ in infos:
            n, m, k = struct.unpack_from("<HHH", data, at + 28)
            records.append(data[at:at + 46 + n + m + k])
            at += 46 + n + m + k
        shuffled = records[::-1]
        shuffled[5:5] = [records[3][:-3] + b"dup"]  # f03's record under another name: its bytes
        archive = self.write("reversed.zip", with_central(data[:start], shuffled))
        rc, out, _ = run("t", host_to_tool(archive))
        # dup comes first in the directory and keeps the bytes; f03 is refused.
        expected = [[b"ok", b"f%02d" % i] for i in range(39, -1, -1)]
        expected[39 - 3] = [b"overlaps another entry", b"f03"]
        expected[5:5] = [[b"ok", b"dup"]]
        self.assertEqual((rc, lines_of(out)), (1, expected))
        rc, out, _ = run("t", host_to_tool(self.write("reversed-only.zip", with_central(data[:start],
                                                                                          records[::-1]))))
        self.assertEqual((rc, lines_of(out)), (0, [[b"ok", b"f%02d" % i] for i in range(39, -1, -1)]))


class EscapeTest(TrustCase):
    """Nothing from an archive or the command line reaches the terminal raw."""

    def assertClean(self, text):
        text.decode("utf-8")  # raises on any byte outside well-formed UTF-8
        self.assertFalse(any(b < 0x20 and b not in b"\n\r" or b == 0x7F for b in text), text)
        self.assertNotIn("\u009b".encode(), text)

    def test_a_flagged_name_that_is_not_utf8(self):
        name = b"csi\x9b31mred\xff.txt"
        data = b"x" * 200000
        body = local_header(name, data, flags=0x800) + data
        archive = self.write("bad.zip", with_central(body, [central_record(name, 0, zlib.crc32(data), len(data),
                                                                           len(data), flags=0x800)]))
        rc, out, _ = run("t", host_to_tool(archive))
        shown = b"csi\\x9b31mred\\xff.txt" if not ARGS.emulator else "csi\ufffd31mred\ufffd.txt".encode()
        self.assertEqual((rc, out), (0, b"ok  " + shown + b"\n"))
        if ARGS.emulator:
            return
        rc, out, _ = run("l", archive)
        self.assertClean(out)
        _, _, bar = dezip_test.run_with_terminal_stderr("t", archive, "-j", "1")
        self.assertIn(b"\\x9b31mred\\xff.txt", bar)
        self.assertClean(bar)

    def test_the_archive_name_in_every_message(self):
        if ARGS.emulator:
            self.skipTest("a Windows file name cannot hold these bytes")
        stem = b"\x1b]0;title\x07\x9b\xff"
        folder = os.fsencode(self.tmp)
        good = self.path("good.zip")
        with zipfile.ZipFile(good, "w") as z:
            z.writestr("a.txt", b"a")
        with open(good, "rb") as f:
            data = f.read()
        cases = [
            (b"missing.zip", None, b"no such file"),
            (b"text.zip", b"not a ZIP archive at all, only text", b"not a ZIP archive"),
            (b"stub.zip", b"STUB" * 10 + data, b"40 extra bytes"),
            (b"short.zip", data[:-14] + struct.pack("<HH", 2, 2) + data[-10:], b"directory damaged"),
        ]
        for suffix, content, message in cases:
            path = os.path.join(folder, stem + suffix)
            if content is not None:
                with open(path, "wb") as f:
                    f.write(content)
            _, _, err = run("t", os.fsdecode(path))
            self.assertIn(message, err, suffix)
            self.assertIn(b"\\x1b]0;title\\x07\\x9b\\xff" + suffix, err)
            self.assertClean(err)

    def test_an_unknown_option(self):
        rc, _, err = run("t", "a.zip", "-\x1b[2J\x9b")
        self.assertEqual(rc, 2)
        self.assertIn(b"unknown option -\\x1b[2J\\x9b", err)
        self.assertClean(err)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--dezip", required=True)
    parser.add_argument("--emulator", default="")
    ARGS, rest = parser.parse_known_args()
    ARGS.dezip = os.path.abspath(ARGS.dezip)
    dezip_test.ARGS = ARGS  # its terminal runner runs the same tool
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

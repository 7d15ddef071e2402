#!/usr/bin/env python3
"""dezip beside 7-Zip on what people are sent: deflate64, bzip2, LZMA, XZ and Zstandard
entries, ZipCrypto and AES encryption, and exact times from extra fields.

Every archive is made at test time, by 7zz, Debian's zip or Python (Zstandard entries, and
the extra fields 7zz and zip do not write, by a small writer of our own). Each is extracted
by 7zz (natively, as a black box) and by dezip: the two trees must hold the same files with
the same bytes and the same modification times. Under Wine (--emulator wine) the Windows
dezip reads deflate64 and both encryptions; its bzip2, LZMA, XZ and Zstandard entries are
"unsupported", and that is what is checked for them. Skipped when 7zz is not installed.
"""
import argparse
import os
import pty
import random
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

import dezip_test

from zipextra import modification_time

ARGS = None
LIBRARY_METHODS = {"bzip2", "lzma", "xz", "zstd"}  # read by the native build only
PASSWORD = "s3cret pass"


def host_to_tool(path):
    if ARGS.emulator:
        return "Z:" + os.path.abspath(path).replace("/", "\\")
    return path


def run(*args, env_extra=None):
    """Runs dezip in a session of its own (no terminal: a password is never asked)."""
    cmd = ([ARGS.emulator] if ARGS.emulator else []) + [ARGS.dezip] + list(args)
    env = dict(os.environ)
    env.pop("DEZIP_PASSWORD", None)
    if ARGS.emulator:
        env.setdefault("WINEDEBUG", "-all")
        env["LC_ALL"] = "C.UTF-8"
    env.update(env_extra or {})
    proc = dezip_test.run_in_session(cmd, env)
    return proc.returncode, proc.stdout.replace(b"\r\n", b"\n"), proc.stderr.replace(b"\r\n", b"\n")


def sevenzip(*args):
    subprocess.run(["7zz"] + list(args) + ["-bso0", "-bsp0", "-bse1"], check=True, stdout=subprocess.DEVNULL)


def sample_data(seed, size):
    """Text-like data whose matches reach far back: runs of random words, and blocks repeated
    from 33 to 60 KiB earlier, past deflate's 32 KiB window."""
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(400)]
    out = bytearray()
    while len(out) < size:
        if len(out) > 70000 and rng.random() < 0.3:
            back = rng.randint(33 * 1024, 60 * 1024)
            start = len(out) - back
            out += out[start:start + rng.randint(100, 3000)]
        elif rng.random() < 0.1:
            out += bytes(rng.getrandbits(8) for _ in range(rng.randint(50, 400)))
        else:
            out += b" ".join(rng.choice(words) for _ in range(rng.randint(5, 40))) + b"\n"
    return bytes(out[:size])


def write_tree(root, files):
    """files: {relative name: (bytes, mtime seconds)}; folders get times too."""
    for name, (data, mtime) in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (mtime, mtime))
    for folder, _, _ in os.walk(root):
        if folder != root:
            os.utime(folder, (1600000000, 1600000000))


def tree(root):
    """{relative path: (bytes or None for a folder, mtime_ns)}."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            data = None
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    data = f.read()
            found[rel] = (data, os.stat(path).st_mtime_ns)
    return found


def local_header(name, method, flags, dos_time, dos_date, crc, packed, size, extra=b""):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, dos_time, dos_date, crc, packed, size,
                       len(name), len(extra)) + name + extra


def raw_zip(entries):
    """A ZIP written field by field. entries: dicts with name, data (already compressed),
    method, crc, size, and optional flags, local/central DOS time and date, extra fields."""
    out, central = bytearray(), bytearray()
    for e in entries:
        offset = len(out)
        local_time, local_date = e.get("local_time", (0x6000, 0x5821))
        central_time, central_date = e.get("central_time", (local_time, local_date))
        out += local_header(e["name"], e["method"], e.get("flags", 0), local_time, local_date, e["crc"],
                            len(e["data"]), e["size"], e.get("local_extra", b""))
        out += e["data"]
        extra = e.get("central_extra", b"")
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, e.get("flags", 0), e["method"],
                               central_time, central_date, e["crc"], len(e["data"]), e["size"], len(e["name"]),
                               len(extra), 0, 0, 0, e.get("external", 0o100644 << 16), offset) + e["name"] + extra
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(out), 0)
    return bytes(out + central + end)


def zipcrypto_check(password, header):
    """The last byte of ZipCrypto's 12-byte header decrypted with `password` (PKWARE's
    application note, section 6.1), which the entry's check byte must match."""
    crc = lambda value, byte: zlib.crc32(bytes([byte]), value ^ 0xFFFFFFFF) ^ 0xFFFFFFFF
    keys = [0x12345678, 0x23456789, 0x34567890]

    def stir(byte):
        keys[0] = crc(keys[0], byte)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = crc(keys[2], keys[1] >> 24)

    for byte in password:
        stir(byte)
    plain = 0
    for byte in header:
        t = keys[2] | 2
        plain = byte ^ (((t * (t ^ 1)) >> 8) & 0xFF)
        stir(plain)
    return plain


def zstd_entry(name, data):
    packed = subprocess.run(["zstd", "-q", "-c", "-19"], input=data, stdout=subprocess.PIPE, check=True).stdout
    return {"name": name, "data": packed, "method": 93, "crc": zlib.crc32(data), "size": len(data)}


class MethodsCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="dezip-methods-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def source_tree(self, seed=1):
        src = self.path("src%d" % seed)
        files = {
            "small.txt": (sample_data(seed, 700), 1700000001),
            "empty.bin": (b"", 1500000000),
            "docs/large.txt": (sample_data(seed + 1, 400000), 1600000123),
            "docs/deep/noise.bin": (random.Random(seed).randbytes(70000), 1650000000),
        }
        write_tree(src, files)
        return src

    def extract_both(self, archive, password=None):
        """7zz's tree and dezip's, with dezip's exit status and lines."""
        seven = self.path("by-7zz")
        shutil.rmtree(seven, ignore_errors=True)
        sevenzip("x", archive, "-o" + seven, "-p" + (password or ""), "-y")
        ours = self.path("by-dezip")
        shutil.rmtree(ours, ignore_errors=True)
        args = ["x", host_to_tool(archive), "-d", host_to_tool(ours)] + (["-P", password] if password else [])
        rc, out, err = run(*args)
        return tree(seven), tree(ours) if os.path.isdir(ours) else {}, rc, out, err

    def assert_same_as_7zz(self, archive, password=None, method=None):
        seven, ours, rc, out, err = self.extract_both(archive, password)
        if ARGS.emulator and method in LIBRARY_METHODS:
            self.assertEqual(rc, 1, out)
            self.assertIn(b"unsupported  ", out)
            return
        self.assertEqual((rc, err), (0, b""), out)
        self.assertEqual(sorted(ours), sorted(seven))
        for name, (data, mtime) in seven.items():
            self.assertEqual(ours[name][0], data, name)
            # 7zz keeps 100 ns; Windows files too, so both builds agree to the tick.
            self.assertEqual(ours[name][1] // 100, mtime // 100, name)


class SevenZipMethodsTest(MethodsCase):
    """Archives that 7zz writes, extracted by both."""

    def test_each_method_7zz_writes(self):
        src = self.source_tree()
        for method in ("Deflate64", "BZip2", "LZMA", "XZ", "Deflate", "Copy"):
            with self.subTest(method=method):
                archive = self.path(method + ".zip")
                sevenzip("a", "-tzip", "-mm=" + method, archive, src + "/*")
                self.assert_same_as_7zz(archive, method=method.lower())

    def test_deflate64_at_every_level(self):
        # Faster levels write fixed blocks and short matches; the slowest, long ones.
        src = self.source_tree(seed=5)
        for level in (1, 5, 9):
            with self.subTest(level=level):
                archive = self.path("d64-%d.zip" % level)
                sevenzip("a", "-tzip", "-mm=Deflate64", "-mx=%d" % level, archive, src + "/*")
                self.assert_same_as_7zz(archive)

    def test_encryption_7zz_writes(self):
        src = self.source_tree(seed=3)
        for encryption in ("ZipCrypto", "AES128", "AES192", "AES256"):
            for method in ("Deflate", "Deflate64", "Copy", "BZip2"):
                with self.subTest(encryption=encryption, method=method):
                    archive = self.path("%s-%s.zip" % (encryption, method))
                    sevenzip("a", "-tzip", "-mm=" + method, "-mem=" + encryption, "-p" + PASSWORD, archive,
                             src + "/*")
                    self.assert_same_as_7zz(archive, PASSWORD, method=method.lower())

    def test_listing_names_methods_and_encryption(self):
        src = self.path("texts")
        write_tree(src, {name: (sample_data(seed, 20000), 1700000000) for seed, name in
                         enumerate(("a.txt", "b.txt", "c.txt"))})
        archive = self.path("mixed.zip")
        sevenzip("a", "-tzip", "-mm=Deflate64", archive, os.path.join(src, "a.txt"))
        sevenzip("a", "-tzip", "-mm=PPMd", archive, os.path.join(src, "b.txt"))
        sevenzip("a", "-tzip", "-mm=XZ", "-mem=AES256", "-p" + PASSWORD, archive, os.path.join(src, "c.txt"))
        rc, out, _ = run("l", "-v", host_to_tool(archive))
        self.assertEqual(rc, 0)
        lines = out.split(b"\n")
        self.assertEqual(lines[0].split(), [b"Size", b"Packed", b"Method", b"Date", b"Time", b"CRC-32", b"Name"])
        methods = [line.split()[2] for line in lines[1:] if len(line.split()) >= 7 and line.split()[0].isdigit()]
        self.assertEqual(methods, [b"deflate64", b"ppmd", b"xz"])
        self.assertIn(b"    encrypted: AES-256 (AE-2)", lines)
        rc, out, _ = run("t", host_to_tool(archive), "-P", PASSWORD)
        self.assertIn(b"unsupported  b.txt", out)  # PPMd: named, not read


class OtherWritersTest(MethodsCase):
    """Archives of Python's zipfile, Debian's zip and our own writer (Zstandard)."""

    def test_python_bzip2_and_lzma(self):
        data = sample_data(7, 300000)
        for kind, method in ((zipfile.ZIP_BZIP2, "bzip2"), (zipfile.ZIP_LZMA, "lzma")):
            with self.subTest(method=method):
                archive = self.path(method + ".zip")
                with zipfile.ZipFile(archive, "w") as z:
                    for name, content in (("a.txt", data), ("empty", b"")):
                        info = zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8))
                        info.compress_type = kind  # a ZipInfo keeps its own method
                        z.writestr(info, content)
                self.assert_same_as_7zz(archive, method=method)

    def test_zstandard(self):
        if not shutil.which("zstd"):
            self.skipTest("zstd not installed")
        data = sample_data(9, 500000)
        archive = self.path("zstd.zip")
        with open(archive, "wb") as f:
            f.write(raw_zip([zstd_entry(b"a.txt", data), zstd_entry(b"b.txt", b"x" * 10)]))
        dest = self.path("out")
        rc, out, _ = run("x", host_to_tool(archive), "-d", host_to_tool(dest))
        if ARGS.emulator:
            self.assertEqual((rc, out), (1, b"unsupported  a.txt\nunsupported  b.txt\n"))
            return
        self.assertEqual((rc, out), (0, b"ok  a.txt\nok  b.txt\n"))
        with open(os.path.join(dest, "a.txt"), "rb") as f:
            self.assertEqual(f.read(), data)
        # 7zz reads Zstandard entries too (it does not write them).
        self.assert_same_as_7zz(archive, method="zstd")

    def test_zip_encryption_and_times(self):
        src = self.source_tree(seed=2)
        archive = self.path("zip-p.zip")
        subprocess.run(["zip", "-q", "-r", "-P", PASSWORD, archive, "."], cwd=src, check=True)
        self.assert_same_as_7zz(archive, PASSWORD)

    def test_damaged_streams_are_archive_errors(self):
        data = sample_data(11, 200000)
        src = self.path("one")
        os.makedirs(src)
        with open(os.path.join(src, "a.txt"), "wb") as f:
            f.write(data)
        for method in ("BZip2", "XZ", "LZMA", "Deflate64"):
            if ARGS.emulator and method.lower() in LIBRARY_METHODS:
                continue
            with self.subTest(method=method):
                archive = self.path(method + ".zip")
                sevenzip("a", "-tzip", "-mm=" + method, archive, os.path.join(src, "a.txt"))
                with open(archive, "r+b") as f:
                    f.seek(30 + 5 + 200)  # inside the data, past any header of the stream's own
                    byte = f.read(1)
                    f.seek(-1, 1)
                    f.write(bytes([byte[0] ^ 0x55]))
                dest = self.path("out-" + method)
                rc, out, _ = run("x", host_to_tool(archive), "-d", host_to_tool(dest))
                self.assertEqual(rc, 1)
                self.assertIn(out, (b"archive error  a.txt\n", b"crc error  a.txt\n", b"read error  a.txt\n"))
                self.assertFalse(os.path.exists(os.path.join(dest, "a.txt")))


class PasswordTest(MethodsCase):
    """Where the password comes from, and what a wrong one does."""

    def encrypted(self, encryption):
        src = self.source_tree(seed=6)
        archive = self.path(encryption + ".zip")
        sevenzip("a", "-tzip", "-mem=" + encryption, "-p" + PASSWORD, archive, src + "/*")
        return archive

    def test_wrong_password_writes_nothing(self):
        for encryption in ("ZipCrypto", "AES256"):
            with self.subTest(encryption=encryption):
                archive = self.encrypted(encryption)
                dest = self.path("out-" + encryption)
                rc, out, _ = run("x", host_to_tool(archive), "-d", host_to_tool(dest), "-P", "not it")
                self.assertEqual(rc, 1)
                lines = out.splitlines()
                self.assertTrue(lines)
                for line in lines:
                    self.assertTrue(line.startswith(b"wrong password  ") or line.endswith(b"/"), line)
                files = [f for _, _, fs in os.walk(dest) for f in fs] if os.path.isdir(dest) else []
                self.assertEqual(files, [])
                rc, out, _ = run("t", host_to_tool(archive))
                self.assertEqual(rc, 1)
                self.assertIn(b"encrypted  small.txt\n", out)

    def test_wrong_password_past_the_check_byte_shows_at_the_end(self):
        archive = self.encrypted("ZipCrypto")
        with zipfile.ZipFile(archive) as z:
            info = z.getinfo("docs/large.txt")
        with open(archive, "rb") as f:
            f.seek(info.header_offset + 26)
            name_length, extra_length = struct.unpack("<HH", f.read(4))
            f.seek(info.header_offset + 30 + name_length + extra_length)
            header = f.read(12)
        check = (info._raw_time >> 8) if info.flag_bits & 0x08 else info.CRC >> 24
        self.assertEqual(zipcrypto_check(PASSWORD.encode(), header), check)  # the reading above is right
        # One password in 256 passes the check byte: find one.
        wrong = next(p for p in ("wrong%d" % i for i in range(100000)) if zipcrypto_check(p.encode(), header) == check)
        dest = self.path("out")
        rc, out, _ = run("x", host_to_tool(archive), "docs/large.txt", "-d", host_to_tool(dest), "-P", wrong)
        self.assertEqual((rc, out), (1, b"wrong password  docs/large.txt\n"))
        self.assertFalse(os.path.exists(os.path.join(dest, "docs", "large.txt")))

    def test_password_from_the_environment(self):
        archive = self.encrypted("AES128")
        rc, out, _ = run("t", host_to_tool(archive), env_extra={"DEZIP_PASSWORD": PASSWORD})
        self.assertEqual(rc, 0, out)
        rc, out, _ = run("t", host_to_tool(archive), "-P", PASSWORD, env_extra={"DEZIP_PASSWORD": "other"})
        self.assertEqual(rc, 0, out)  # -P comes first

    def test_damaged_authentication_code_is_an_error(self):
        archive = self.path("one.zip")
        with zipfile.ZipFile(self.path("plain.zip"), "w") as z:
            z.writestr("a.txt", sample_data(12, 5000))
        sevenzip("a", "-tzip", "-mem=AES256", "-p" + PASSWORD, archive, self.path("plain.zip"))
        with zipfile.ZipFile(archive) as z:
            info = z.infolist()[0]
        with open(archive, "r+b") as f:
            f.seek(info.header_offset + 26)
            name_length, extra_length = struct.unpack("<HH", f.read(4))
            code = info.header_offset + 30 + name_length + extra_length + info.compress_size - 10
            f.seek(code)
            byte = f.read(1)
            f.seek(code)
            f.write(bytes([byte[0] ^ 1]))
        rc, out, _ = run("t", host_to_tool(archive), "-P", PASSWORD)
        self.assertEqual((rc, out), (1, b"archive error  plain.zip\n"))

    def test_asked_on_the_terminal_without_echo(self):
        if ARGS.emulator:
            self.skipTest("the terminal is tested natively")
        archive = self.encrypted("ZipCrypto")
        pid, fd = pty.fork()
        if pid == 0:
            os.environ.pop("DEZIP_PASSWORD", None)
            os.execv(ARGS.dezip, [ARGS.dezip, "t", archive, "-j", "1"])
        seen = b""

        def read_until(text):
            nonlocal seen
            deadline = time.time() + 60
            while text not in seen and time.time() < deadline:
                ready, _, _ = select.select([fd], [], [], 1)
                if ready:
                    try:
                        seen += os.read(fd, 4096)
                    except OSError:
                        break
            return text in seen

        self.assertTrue(read_until(b"password for "), seen)
        os.write(fd, b"wrong one\n")
        self.assertTrue(read_until(b"wrong password; password for "), seen)
        os.write(fd, PASSWORD.encode() + b"\n")
        self.assertTrue(read_until(b"ok  small.txt"), seen)
        read_until(b"\x00")  # to the end
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, seen)
        self.assertNotIn(b"wrong one", seen)
        self.assertNotIn(PASSWORD.encode(), seen)
        self.assertEqual(seen.count(b"password for "), 2, seen)  # asked once, then once again


class TimesTest(MethodsCase):
    """Exact times from extra fields, for files and folders, whatever the time zone."""

    def test_times_of_7zz_and_zip_archives_in_two_zones(self):
        src = self.source_tree(seed=8)
        archives = {"7zz": self.path("times-7zz.zip"), "zip": self.path("times-zip.zip")}
        sevenzip("a", "-tzip", archives["7zz"], src + "/*")  # NTFS times
        subprocess.run(["zip", "-q", "-r", archives["zip"], "."], cwd=src, check=True)  # extended timestamps
        for zone in ("UTC", "Asia/Tokyo"):
            for kind, archive in archives.items():
                with self.subTest(zone=zone, writer=kind):
                    os.environ["TZ"] = zone
                    time.tzset()
                    try:
                        dest = self.path("out")
                        shutil.rmtree(dest, ignore_errors=True)
                        rc, out, _ = run("x", host_to_tool(archive), "-d", host_to_tool(dest),
                                         env_extra={"TZ": zone})
                        self.assertEqual(rc, 0, out)
                        for name, when in (("small.txt", 1700000001), ("docs/large.txt", 1600000123)):
                            self.assertEqual(os.stat(os.path.join(dest, name)).st_mtime, when, name)
                        self.assertEqual(os.stat(os.path.join(dest, "docs")).st_mtime, 1600000000)
                    finally:
                        os.environ.pop("TZ")
                        time.tzset()

    def test_each_time_field_and_the_central_dos_time(self):
        data = b"times"
        crc = zlib.crc32(data)
        ntfs_ticks = (1234567890 + 11644473600) * 10**7 + 1234567
        ntfs = struct.pack("<HHIHHQQQ", 0x000A, 32, 0, 1, 24, ntfs_ticks, 0, 0)
        extended = struct.pack("<HHBI", 0x5455, 5, 1, 1300000000)
        old_unix = struct.pack("<HHII", 0x5855, 8, 1000, 1400000000)
        base = {"data": data, "method": 0, "crc": crc, "size": len(data)}
        entries = [
            dict(base, name=b"ntfs.txt", local_extra=ntfs, central_extra=ntfs),
            dict(base, name=b"extended.txt", local_extra=extended, central_extra=extended),
            dict(base, name=b"old-unix.txt", local_extra=old_unix, central_extra=old_unix),
            dict(base, name=b"both.txt", local_extra=extended + ntfs, central_extra=extended + ntfs),
            # The local header's DOS time is 0: the central directory's counts.
            dict(base, name=b"central.txt", local_time=(0, 0), central_time=(0x6000, 0x5821)),
        ]
        archive = self.path("fields.zip")
        with open(archive, "wb") as f:
            f.write(raw_zip(entries))
        self.assert_same_as_7zz(archive)
        dest = self.path("by-dezip")
        self.assertEqual(os.stat(os.path.join(dest, "ntfs.txt")).st_mtime_ns, 1234567890 * 10**9 + 123456700)
        self.assertEqual(os.stat(os.path.join(dest, "extended.txt")).st_mtime, 1300000000)
        self.assertEqual(os.stat(os.path.join(dest, "old-unix.txt")).st_mtime, 1400000000)
        self.assertEqual(os.stat(os.path.join(dest, "both.txt")).st_mtime_ns, 1234567890 * 10**9 + 123456700)
        expected = time.mktime((2024, 1, 1, 12, 0, 0, 0, 0, -1))
        self.assertEqual(os.stat(os.path.join(dest, "central.txt")).st_mtime, expected)

    def test_listing_shows_the_exact_time(self):
        extended = struct.pack("<HHBI", 0x5455, 5, 1, 1700000000)
        archive = self.path("listed.zip")
        with open(archive, "wb") as f:
            f.write(raw_zip([{"name": b"a.txt", "data": b"a", "method": 0, "crc": zlib.crc32(b"a"), "size": 1,
                              "local_extra": extended, "central_extra": extended}]))
        rc, out, _ = run("l", host_to_tool(archive), env_extra={"TZ": "UTC"})
        self.assertEqual(rc, 0)
        self.assertIn(b"  2023-11-14 22:13:20  ", out)
        self.assertEqual(modification_time(extended), 1700000000)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--dezip", required=True)
    parser.add_argument("--emulator", default="")
    ARGS, rest = parser.parse_known_args()
    dezip_test.ARGS = ARGS  # its runner runs the same tool the same way
    if not shutil.which("7zz"):
        print("7zz not installed: skipped")
        return 0
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=1).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

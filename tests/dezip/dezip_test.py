#!/usr/bin/env python3
"""dezip driven end to end, as a user would run it.

The archives come from the reference fixtures, from Debian's zip (skipped when it is not
installed) and from Python's zipfile, which can write what zip will not (names that climb
out of the destination, a method we do not know). What dezip prints and writes is
compared with what zipfile reads from the same archive.

Under Wine (--emulator wine) the Windows tool gets Windows paths (Z: is the host's
root); the tests that need a POSIX signal or a terminal run natively only. dezip prints
names in UTF-8 on both, and Wine stores the names it is given in UTF-8 on the host.
"""
import argparse
import datetime
import os
import pty
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

from zipextra import modification_time

ARGS = None
HAVE_ZIP = shutil.which("zip") is not None


def host_to_tool(path):
    if ARGS.emulator:
        return "Z:" + os.path.abspath(path).replace("/", "\\")
    return path


def run_in_session(cmd, env, cwd=None):
    """Runs the command in a session of its own (no terminal to ask a password on).
    dezip says something on one output or the other whenever it fails; a failure with both
    empty is Wine's, which on a loaded machine now and then cannot start a program: that
    is said, and the command run again."""
    emulated = cmd[0] == ARGS.emulator if ARGS.emulator else False
    for attempt in range(3):
        proc = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=600,
                              start_new_session=True)
        if not (emulated and proc.returncode != 0 and not proc.stdout and not proc.stderr) or attempt == 2:
            return proc
        print("note: %s ended with %d and said nothing; run again" % (" ".join(map(str, cmd)), proc.returncode),
              file=sys.stderr)


def run(*args, cwd=None, check_stderr_empty=False, raw=False):
    """Runs the tool; its lines come back with Windows line ends made plain, unless `raw`."""
    cmd = ([ARGS.emulator] if ARGS.emulator else []) + [ARGS.dezip] + list(args)
    env = dict(os.environ)
    if ARGS.emulator:
        env.setdefault("WINEDEBUG", "-all")
        env["LC_ALL"] = "C.UTF-8"  # Wine reads the host's arguments in the locale's encoding
    proc = run_in_session(cmd, env, cwd)
    if raw:
        return proc.returncode, proc.stdout, proc.stderr.replace(b"\r\n", b"\n")
    out = proc.stdout.replace(b"\r\n", b"\n")
    return proc.returncode, out, proc.stderr.replace(b"\r\n", b"\n")


def run_with_terminal_stderr(*args):
    """Runs the tool natively with its standard error on a terminal: (status, standard
    output, what the terminal showed)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([ARGS.dezip, *args], stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        elif proc.poll() is not None:
            break
    out = proc.stdout.read()
    proc.stdout.close()
    proc.wait()
    os.close(master)
    return proc.returncode, out, seen


def host_name(name):
    """Where an entry named `name` (dezip's UTF-8 bytes) lands on the host: natively the
    bytes are the name; Wine, whose names are always valid UTF-8, stores them as they are."""
    return os.fsdecode(name)


def is_utf8(raw):
    try:
        raw.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def tool_name(stored, flag_bits=0):
    """The name dezip gives an entry whose name is stored as `stored` (no Unicode Path field):
    flagged names are UTF-8; the others are code page 437, except natively (Linux), where a
    name that is valid UTF-8 stays as it is. A flagged name that is not UTF-8 keeps its bytes
    natively and has each ill-formed sequence replaced by U+FFFD on Windows."""
    if flag_bits & 0x800:
        return stored if not ARGS.emulator else stored.decode("utf-8", "replace").encode("utf-8")
    if not ARGS.emulator and is_utf8(stored):
        return stored
    return stored.decode("cp437").encode("utf-8")


def shown_name(name):
    """How dezip prints a name of `name`'s bytes (no control characters in it): each byte that
    is not part of well-formed UTF-8 as \\xNN."""
    return name.decode("utf-8", "backslashreplace").encode("utf-8")


def info_name(info):
    """tool_name of an entry that zipfile read (which decoded its name by the flag alone)."""
    return tool_name(info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437"), info.flag_bits)


METHODS = {0: b"stored", 1: b"shrunk", 2: b"reduced:1", 3: b"reduced:2", 4: b"reduced:3", 5: b"reduced:4",
           6: b"imploded", 8: b"deflated", 9: b"deflate64", 12: b"bzip2", 14: b"lzma", 93: b"zstd", 95: b"xz"}


LISTING_HEADER = b"      Size     Packed  Method     Date       Time      CRC-32    Name"


def expected_mtime(info):
    """The time dezip gives what it extracts: the exact one of an extra field, else the DOS
    date and time as local time; None for a DOS date before 1981, which the tests leave."""
    exact = modification_time(info.extra)
    if exact is not None:
        return exact
    if info.date_time[0] > 1980:
        return time.mktime(info.date_time + (0, 0, -1))
    return None


def expected_listing(path):
    lines = [LISTING_HEADER]
    size = packed = 0
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
    for i in infos:
        exact = modification_time(i.extra)
        y, mo, d, h, mi, s = time.localtime(int(exact))[:6] if exact is not None else i.date_time
        lines.append(b"%10d %10d  %-9s  %04d-%02d-%02d %02d:%02d:%02d  %08x  %s" % (
            i.file_size, i.compress_size, METHODS.get(i.compress_type, b"m%d" % i.compress_type),
            y, mo, d, h, mi, s, i.CRC, info_name(i)))
        size += i.file_size
        packed += i.compress_size
    lines.append(b"%10d %10d  %d %s" % (size, packed, len(infos), b"entry" if len(infos) == 1 else b"entries"))
    return b"\n".join(lines) + b"\n"


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="dezip-test-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def tree(self, root):
        found = set()
        for folder, dirs, files in os.walk(root):
            rel = os.path.relpath(folder, root)
            for d in dirs:
                found.add(os.path.normpath(os.path.join(rel, d)) + "/")
            for f in files:
                found.add(os.path.normpath(os.path.join(rel, f)))
        return found

    def check_archive(self, archive, expect_all_ok=True):
        """l matches zipfile; t says ok for all; x writes what zipfile reads, with times."""
        tool_archive = host_to_tool(archive)
        rc, out, err = run("l", tool_archive)
        self.assertEqual((rc, err), (0, b""))
        self.assertEqual(out, expected_listing(archive))

        with zipfile.ZipFile(archive) as z:
            infos = z.infolist()
            names = [info_name(i) for i in infos]
            rc, out, err = run("t", tool_archive)
            self.assertEqual(out, b"".join(b"ok  " + n + b"\n" for n in names))
            self.assertEqual((rc, err), (0, b""))

            dest = self.path("out")
            rc, out, err = run("x", tool_archive, "-d", host_to_tool(dest))
            self.assertEqual(out, b"".join(b"ok  " + n + b"\n" for n in names))
            self.assertEqual((rc, err), (0, b""))
            for info in infos:
                target = os.path.join(dest, host_name(info_name(info)))
                if info.is_dir():
                    self.assertTrue(os.path.isdir(target), target)
                    continue
                with open(target, "rb") as f:
                    data = f.read()
                if info.compress_type in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
                    self.assertEqual(data, z.read(info), target)
                else:  # a method zipfile cannot read: the recorded CRC and size vouch for it
                    self.assertEqual((zlib.crc32(data), len(data)), (info.CRC, info.file_size), target)
                stamp = expected_mtime(info)
                if stamp is not None:
                    self.assertAlmostEqual(os.path.getmtime(target), stamp, delta=2, msg=target)
        shutil.rmtree(dest)


class FixtureTest(ToolCase):
    def test_every_reference_archive(self):
        if not ARGS.fixtures or not os.path.isdir(ARGS.fixtures):
            self.skipTest("reference archives not found")
        names = sorted(n for n in os.listdir(ARGS.fixtures) if n.endswith(".zip"))
        self.assertTrue(names)
        for name in names:
            with self.subTest(name):
                self.check_archive(os.path.join(ARGS.fixtures, name))


def make_tree(root, files=None):
    rng = random.Random(7)
    os.makedirs(os.path.join(root, "docs", "deep", "er"))
    os.makedirs(os.path.join(root, "empty folder"))
    contents = files or {
        "readme.txt": b"Le vandolier\n" * 500,
        "docs/notes.md": bytes(rng.randrange(32, 127) for _ in range(20000)),
        "docs/deep/er/random.bin": bytes(rng.randrange(256) for _ in range(70000)),
        "docs/deep/zeros.bin": bytes(300000),
        "empty.txt": b"",
    }
    for name, data in contents.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
        os.utime(os.path.join(root, name), (1600000000, 1600000000 + len(data)))


@unittest.skipUnless(HAVE_ZIP, "Debian's zip is not installed")
class DebianZipTest(ToolCase):
    def zip(self, archive, *options, cwd):
        subprocess.run(["zip", "-q", "-r", *options, archive, "."], cwd=cwd, check=True)

    def test_deflated_and_stored_archives(self):
        src = self.path("src")
        make_tree(src)
        # Under an emulator every run costs seconds: the two methods are enough there.
        for options in ([], ["-0"]) if ARGS.emulator else ([], ["-0"], ["-9"], ["-1"]):
            with self.subTest(options=options):
                archive = self.path("made%s.zip" % "".join(options))
                self.zip(archive, *options, cwd=src)
                self.check_archive(archive)

    def test_directory_larger_than_the_window(self):
        src = self.path("many")
        os.makedirs(src)
        count = 900
        for i in range(count):
            name = "%04d_" % i + "n" * 70 + ".txt"
            with open(os.path.join(src, name), "wb") as f:
                f.write(b"entry %d\n" % i * (i % 5))
        archive = self.path("many.zip")
        self.zip(archive, cwd=src)
        with zipfile.ZipFile(archive) as z:
            directory = sum(46 + len(i.filename) + len(i.extra) + len(i.comment) for i in z.infolist())
        self.assertGreater(directory, 65535)
        self.check_archive(archive)
        rc, out, _ = run("l", host_to_tool(archive))
        self.assertIn(b"  %d entries\n" % count, out)

    def test_encrypted_entries_need_their_password(self):
        src = self.path("src")
        make_tree(src)
        archive = self.path("secret.zip")
        subprocess.run(["zip", "-q", "-P", "password", archive, "readme.txt"], cwd=src, check=True)
        rc, out, _ = run("t", host_to_tool(archive))  # no -P, no DEZIP_PASSWORD, no terminal
        self.assertEqual((rc, out), (1, b"encrypted  readme.txt\n"))
        rc, out, _ = run("t", host_to_tool(archive), "-P", "password")
        self.assertEqual((rc, out), (0, b"ok  readme.txt\n"))
        rc, out, _ = run("x", host_to_tool(archive), "-d", host_to_tool(self.path("out")))
        self.assertEqual((rc, out), (1, b"encrypted  readme.txt\n"))
        self.assertEqual(self.tree(self.path("out")), set())


class PathRuleTest(ToolCase):
    def test_entries_that_would_leave_the_folder_are_skipped(self):
        archive = self.path("hostile.zip")
        hostile = ["../up.txt", "..\\up2.txt", "sub/../../up3.txt", "/rooted.txt", "\\rooted2.txt",
                   "C:/drive.txt", "c:drive2.txt", "a/b:stream"]
        with zipfile.ZipFile(archive, "w") as z:
            for name in hostile[:3]:
                z.writestr(zipfile.ZipInfo(name), b"escape")
            z.writestr("kept/inside.txt", b"kept")
            for name in hostile[3:]:
                z.writestr(zipfile.ZipInfo(name), b"escape")
        with zipfile.ZipFile(archive) as z:
            stored = [i.filename for i in z.infolist()]
        box = self.path("box")
        os.makedirs(box)
        rc, out, err = run("x", host_to_tool(archive), "-d", host_to_tool(os.path.join(box, "out")))
        self.assertEqual(rc, 1)
        expected = b"".join((b"ok  " if n == "kept/inside.txt" else b"skipped  ") + n.replace("\\", "/").encode() + b"\n"
                            for n in stored)
        self.assertEqual(out, expected)
        self.assertEqual(self.tree(box), {"out/", "out/kept/", "out/kept/inside.txt"})
        self.assertFalse(os.path.exists(self.path("up.txt")))


class ErrorTest(ToolCase):
    def check_failing_archive(self, archive, lines, extracted):
        """t and x print `lines` and exit with 1; x leaves only the files `extracted`."""
        rc, out, _ = run("t", host_to_tool(archive))
        self.assertEqual((rc, out), (1, lines))
        dest = self.path("out")
        rc, out, _ = run("x", host_to_tool(archive), "-d", host_to_tool(dest))
        self.assertEqual((rc, out), (1, lines))
        self.assertEqual(self.tree(dest), extracted)

    def test_not_an_archive_gives_2_and_one_line(self):
        text = self.path("notes.txt")
        with open(text, "wb") as f:
            f.write(b"just some text, long enough\n")
        folder = self.path("folder.zip")
        os.makedirs(folder)
        cut = self.path("cut.zip")
        with zipfile.ZipFile(cut, "w") as z:
            z.writestr("a.txt", b"a" * 100)
        with open(cut, "r+b") as f:
            f.truncate(os.path.getsize(cut) - 22)
        for target in (text, self.path("absent.zip"), folder, cut):
            for command in ("l", "t", "x"):
                with self.subTest(target=target, command=command):
                    rc, out, err = run(command, host_to_tool(target), cwd=self.tmp)
                    self.assertEqual(rc, 2)
                    self.assertEqual(out, b"")
                    self.assertEqual(err.count(b"\n"), 1, err)
                    self.assertTrue(err.startswith(b"dezip: "), err)

    def test_damaged_entries_are_reported_and_the_rest_still_done(self):
        archive = self.path("damaged.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("first.txt", b"first entry, stored")
            z.writestr("broken.txt", b"B" * 1000)
            z.writestr("last.txt", b"last entry", compress_type=zipfile.ZIP_DEFLATED)
            info = zipfile.ZipInfo("strange.bin")
            z.writestr(info, b"x")
        with zipfile.ZipFile(archive) as z:
            broken = z.getinfo("broken.txt")
            strange = z.getinfo("strange.bin")
        with open(archive, "rb") as f:
            data = bytearray(f.read())
        data[broken.header_offset + 30 + len("broken.txt") + 500] ^= 0xFF
        data[strange.header_offset + 8] = 98  # local method: PPMd, which we do not have
        with open(archive, "wb") as f:
            f.write(data)
        expected = b"ok  first.txt\ncrc error  broken.txt\nok  last.txt\nunsupported  strange.bin\n"
        self.check_failing_archive(archive, expected, {"first.txt", "last.txt"})

    def test_an_earlier_failure_still_gives_1(self):
        # Only the first entry fails: the status must remember it past the good one.
        archive = self.path("first-bad.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("broken.txt", b"B" * 1000)
            z.writestr("good.txt", b"good entry")
        with zipfile.ZipFile(archive) as z:
            broken = z.getinfo("broken.txt")
        with open(archive, "r+b") as f:
            f.seek(broken.header_offset + 30 + len("broken.txt") + 500)
            f.write(b"b")
        self.check_failing_archive(archive, b"crc error  broken.txt\nok  good.txt\n", {"good.txt"})
        rc, out, err = run("p", host_to_tool(archive), raw=True)
        self.assertEqual((rc, err), (1, b"crc error  broken.txt\nok  good.txt\n"))
        self.assertTrue(out.endswith(b"good entry"), out[-20:])

    def test_an_end_record_alone_is_no_archive(self):
        # What zipfile writes for an empty archive starts with no local header, so the
        # archive test (the installer's) does not take it for one.
        archive = self.path("empty.zip")
        zipfile.ZipFile(archive, "w").close()
        rc, out, err = run("l", host_to_tool(archive))
        self.assertEqual((rc, out), (2, b""))
        self.assertEqual(err.count(b"\n"), 1)

    def test_command_line(self):
        rc, out, _ = run("--help")
        self.assertEqual(rc, 0)
        self.assertIn(b"dezip x ARCHIVE [NAME...] [-x NAME...] [-d DIR] [-n|-o] [-j N]", out)
        rc, out, _ = run("--version")
        self.assertEqual(rc, 0)
        self.assertRegex(out, rb"^dezip \d+\.\d+\.\d+\n$")
        for args in ([], ["q", "a.zip"], ["l"], ["x", "a.zip", "-d"], ["t", "-z", "a.zip"], ["t", "a.zip", "-j", "0"],
                     ["x", "a.zip", "-v"], ["l", "a.zip", "-n"], ["t", "a.zip", "-j"]):
            with self.subTest(args=args):
                rc, out, err = run(*args)
                self.assertEqual(rc, 2)
                self.assertIn(b"Usage", err)

    def test_default_destination_is_the_current_folder(self):
        archive = self.path("a.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("dir/", b"")
            z.writestr("dir/sub/file.txt", b"content")
            z.writestr("top.txt", b"top")
        work = self.path("work")
        os.makedirs(work)
        rc, out, _ = run("x", host_to_tool(archive), cwd=work)
        self.assertEqual(rc, 0)
        self.assertEqual(self.tree(work), {"dir/", "dir/sub/", "dir/sub/file.txt", "top.txt"})


def zip64_end_records(count, directory_size, directory_start, record_at):
    """The ZIP64 end record (at `record_at`), its locator and an end record that holds only
    the markers that send a reader to them."""
    return (struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, directory_size,
                        directory_start) +
            struct.pack("<IIQI", 0x07064B50, 0, record_at, 1) +
            struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0))


def raw_zip(entries, prefix=b"", directory_offset=None, zip64=False):
    """An archive built field by field, for what zipfile will not write. Each entry is a dict:
    name (bytes), data (bytes, the plain data), method (0 stored, 8 deflated), and optionally
    descriptor (True, or "unsigned" for one without its signature), local_sizes (False: zeros
    in the local header, as a stream writer leaves them), comment (bytes), flags (more
    general-purpose bits), extra (bytes, the extra field of both headers), zip64_offset (True:
    the central header's offset is the ZIP64 marker, and a ZIP64 field holding that one value
    follows the extra field). With `zip64` the directory's place is in a ZIP64 end record."""
    local, central = b"", b""
    for e in entries:
        plain = e["data"]
        method = e.get("method", 0)
        packed = plain
        if method == 8:
            compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
            packed = compressor.compress(plain) + compressor.flush()
        crc = zlib.crc32(plain)
        descriptor = e.get("descriptor", False)
        flags = (0x0008 if descriptor else 0) | e.get("flags", 0)
        extra = e.get("extra", b"")
        sizes = (crc, len(packed), len(plain))
        local_sizes = sizes if e.get("local_sizes", not descriptor) else (0, 0, 0)
        offset = len(prefix) + len(local)
        name = e["name"]
        local += struct.pack("<IHHHI", 0x04034B50, 20, flags, method, 0x5A6B0000) + struct.pack("<III", *local_sizes)
        local += struct.pack("<HH", len(name), len(extra)) + name + extra + packed
        if descriptor:
            local += (b"" if descriptor == "unsigned" else struct.pack("<I", 0x08074B50)) + struct.pack("<III", *sizes)
        comment = e.get("comment", b"")
        if e.get("zip64_offset"):
            extra += struct.pack("<HHQ", 1, 8, offset)
            offset = 0xFFFFFFFF
        central += struct.pack("<IHHHHI", 0x02014B50, 20, 20, flags, method, 0x5A6B0000) + struct.pack("<III", *sizes)
        central += struct.pack("<HHHHHII", len(name), len(extra), len(comment), 0, 0, 0, offset)
        central += name + extra + comment
    start = len(prefix) + len(local) if directory_offset is None else directory_offset
    if zip64:
        end = zip64_end_records(len(entries), len(central), start, len(prefix) + len(local) + len(central))
    else:
        end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), start, 0)
    return prefix + local + central + end


class SafetyTest(ToolCase):
    """What dezip does with archives that would lose data, write outside the destination or
    pass a failure off as success: one case each, checked on its lines, its status and the disk."""

    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_an_entry_named_as_the_archive_leaves_the_archive_whole(self):
        work = self.path("work")
        os.makedirs(work)
        data = raw_zip([{"name": b"self.zip", "data": b"would overwrite the archive"},
                        {"name": b"other.txt", "data": b"other"}])
        archive = os.path.join(work, "self.zip")
        with open(archive, "wb") as f:
            f.write(data)
        rc, out, _ = run("x", host_to_tool(archive), cwd=work)
        self.assertEqual((rc, out), (1, b"write error  self.zip\nok  other.txt\n"))
        with open(archive, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_a_file_on_another_device_with_the_archives_inode_number_is_replaced(self):
        # Two fresh tmpfs mounts, in a mount namespace of their own that goes with the
        # process: the first file made on each gets the same inode number.
        unshare = shutil.which("unshare")
        if ARGS.emulator or unshare is None:
            self.skipTest("mounts are made natively, with unshare")
        if subprocess.run([unshare, "-m", "true"], capture_output=True, timeout=60).returncode != 0:
            self.skipTest("no mount namespace may be made here")
        archive = self.write("a.zip", raw_zip([{"name": b"kept.txt", "data": b"from the archive"}]))
        one, two = self.path("one"), self.path("two")
        os.makedirs(one)
        os.makedirs(two)
        script = """
mount -t tmpfs vandolier-one "$1" && mount -t tmpfs vandolier-two "$2" || exit 77
cp "$3" "$1/a.zip" && printf "the user's" >"$2/kept.txt" || exit 1
[ "$(stat -c %i "$1/a.zip")" = "$(stat -c %i "$2/kept.txt")" ] || exit 78
"$4" x "$1/a.zip" -d "$2" || exit
cat "$2/kept.txt"
"""
        proc = subprocess.run([unshare, "-m", "sh", "-c", script, "sh", one, two, archive, ARGS.dezip],
                              capture_output=True, timeout=120)
        if proc.returncode == 77:
            self.skipTest("tmpfs cannot be mounted here")
        if proc.returncode == 78:
            self.skipTest("the two files got different inode numbers: nothing to tell apart")
        self.assertEqual((proc.returncode, proc.stdout), (0, b"ok  kept.txt\nfrom the archive"), proc.stderr)

    @unittest.skipIf(ARGS is not None and ARGS.emulator, "links are made natively")
    def test_a_link_in_the_destination_is_replaced_not_written_through(self):
        if ARGS.emulator:
            self.skipTest("links are made natively")
        dest, outside = self.path("dest"), self.path("outside")
        os.makedirs(dest)
        os.makedirs(outside)
        target = os.path.join(outside, "target.txt")
        with open(target, "wb") as f:
            f.write(b"precious")
        os.symlink(target, os.path.join(dest, "file.txt"))
        os.symlink(outside, os.path.join(dest, "linked"))  # a folder link: never gone through
        archive = self.write("a.zip", raw_zip([{"name": b"file.txt", "data": b"from the archive"},
                                                {"name": b"linked/in.txt", "data": b"through the user's link"},
                                                {"name": b"linked/sub/", "data": b""}]))
        rc, out, _ = run("x", archive, "-d", dest)
        self.assertEqual((rc, out), (1, b"ok  file.txt\nwrite error  linked/in.txt\nwrite error  linked/sub/\n"))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"precious")
        self.assertFalse(os.path.islink(os.path.join(dest, "file.txt")))
        with open(os.path.join(dest, "file.txt"), "rb") as f:
            self.assertEqual(f.read(), b"from the archive")
        self.assertEqual(os.listdir(outside), ["target.txt"])

    def test_device_names_are_skipped(self):
        archive = self.write("a.zip", raw_zip([{"name": n, "data": b"to a device"}
                                                for n in (b"NUL.txt", b"com1.txt", b"h/aux", b"Lpt3 .log")] +
                                               [{"name": b"plain.txt", "data": b"plain"}]))
        dest = self.path("out")
        rc, out, _ = run("x", host_to_tool(archive), "-d", host_to_tool(dest))
        self.assertEqual((rc, out), (1, b"skipped  NUL.txt\nskipped  com1.txt\nskipped  h/aux\n"
                                        b"skipped  Lpt3 .log\nok  plain.txt\n"))
        self.assertEqual(self.tree(dest), {"plain.txt"})

    def test_relative_names_and_colons_in_folder_names(self):
        archive = self.write("a.zip", raw_zip([{"name": b"one/a.txt", "data": b"a"},
                                                {"name": b"two/b.txt", "data": b"b"}]))
        # A relative archive name, with entries in new folders (the walk moves the current folder).
        rc, out, _ = run("x", "a.zip", "-d", "out", cwd=self.tmp)
        self.assertEqual((rc, out), (0, b"ok  one/a.txt\nok  two/b.txt\n"))
        self.assertEqual(self.tree(self.path("out")), {"one/", "one/a.txt", "two/", "two/b.txt"})
        if ARGS.emulator:
            return  # Windows names hold no colon
        # On posix a colon is an ordinary character: "q:name" is a folder here, not a drive.
        rc, out, _ = run("x", "a.zip", "-d", "q:name", cwd=self.tmp)
        self.assertEqual(rc, 0)
        self.assertEqual(self.tree(self.path("q:name")), {"one/", "one/a.txt", "two/", "two/b.txt"})
        deep = self.path("z:tmp", "inner")
        rc, out, _ = run("x", self.path("a.zip"), "-d", deep)
        self.assertEqual(rc, 0)
        self.assertEqual(self.tree(deep), {"one/", "one/a.txt", "two/", "two/b.txt"})

    def test_a_damaged_directory_fails_the_run_after_the_entries_it_holds(self):
        entries = [{"name": b"e%d.txt" % i, "data": b"entry %d" % i} for i in range(5)]
        good = raw_zip(entries)
        start = good.rindex(b"PK\x05\x06")
        third = good.index(b"PK\x01\x02" + b"\x14\x00\x14\x00", good.index(b"PK\x01\x02") + 1)
        third = good.index(b"PK\x01\x02", third + 1)
        middle = bytearray(good)
        middle[third + 2] ^= 0xFF
        first = bytearray(good)
        first[good.index(b"PK\x01\x02") + 3] ^= 0xFF
        # The last entry's comment length 4 too large: the entry swallows the end record's
        # signature and ends exactly where the directory's bytes do, so it is still whole.
        swallowing = bytearray(good)
        struct.pack_into("<H", swallowing, good.rindex(b"PK\x01\x02") + 32, 4)
        for label, data, lines, rc_expected in (
                ("two of five", bytes(middle), b"ok  e0.txt\nok  e1.txt\n", 1),
                ("none of five", bytes(first), b"", 2),
                ("five of five, the last up to the end", bytes(swallowing),
                 b"".join(b"ok  e%d.txt\n" % i for i in range(5)), 1)):
            with self.subTest(label):
                archive = self.write("damaged.zip", data)
                read = lines.count(b"\n")
                dest = self.path("out-" + label.replace(" ", "-"))
                for command in ("l", "t", "x"):
                    args = ["-d", host_to_tool(dest)] if command == "x" else []
                    rc, out, err = run(command, host_to_tool(archive), *args)
                    self.assertEqual(rc, rc_expected, command)
                    self.assertIn(b"directory damaged: 5 entries declared, %d read" % read, err)
                    if command != "l":
                        self.assertEqual(out, lines)
                self.assertEqual(len(self.tree(dest)) if os.path.isdir(dest) else 0, read)
        self.assertLess(start, len(good))

    def test_directories_that_are_valid_or_only_misplaced_are_read_whole(self):
        entries = [{"name": b"a.txt", "data": b"a" * 100},
                   {"name": b"commented.txt", "data": b"b", "comment": b"k" * 65000},
                   {"name": b"c.txt", "data": b"c", "method": 8}]
        plain = raw_zip(entries)
        # An MS-DOS program of one 512-byte page, and a shell script: archives behind either.
        program = (b"MZ" + struct.pack("<HH", 0, 1)).ljust(512, b"\0")
        script = b"#!/bin/sh\necho a stub before the archive\nexit 0\n" * 20
        lines = b"ok  a.txt\nok  commented.txt\nok  c.txt\n"
        # Each header offset in a ZIP64 field of one 8-byte value: the offset, not a size.
        zip64 = raw_zip([dict(e, zip64_offset=True) for e in entries], zip64=True)
        for label, data, message in (
                ("an entry comment of 65,000 bytes", plain, b""),
                ("a program put before it", program + plain,
                 b"%d extra bytes before or inside the archive" % len(program)),
                ("a script put before it", script + plain,
                 b"%d extra bytes before or inside the archive" % len(script)),
                ("directory offset 0", raw_zip(entries, directory_offset=0), b"extra bytes"),
                ("directory offset at the end record", raw_zip(entries, directory_offset=len(plain) - 22),
                 b"the directory starts"),
                # Every offset 1,000 too large: the local headers are that much nearer too.
                ("built behind 1,000 bytes that were then cut off", raw_zip(entries, prefix=bytes(1000))[1000:],
                 b"the directory starts 1000 bytes before its recorded offset"),
                ("ZIP64 end record, header offsets in ZIP64 fields", zip64, b""),
                # The locator's offset is off by the script too: the ZIP64 end record is
                # found right before the locator.
                ("a ZIP64 archive behind a script", script + zip64,
                 b"%d extra bytes before or inside the archive" % len(script))):
            with self.subTest(label):
                archive = self.write("a.zip", data)
                rc, out, err = run("t", host_to_tool(archive))
                self.assertEqual((rc, out), (0, lines))
                self.assertIn(message, err)
                rc, out, _ = run("l", host_to_tool(archive))
                self.assertEqual(rc, 0)
                self.assertIn(b"  3 entries\n", out)

    def test_descriptors_as_writers_leave_them(self):
        big = bytes(random.Random(3).randrange(256) for _ in range(2 * 2048 - 5))
        cases = (
            ("a descriptor without its signature",
             [{"name": b"a.txt", "data": b"unsigned descriptor " * 50, "method": 8, "descriptor": "unsigned"}]),
            ("sizes in the local header too, data ending 5 bytes before a block",
             [{"name": b"b.bin", "data": big, "descriptor": True, "local_sizes": True}]),
            ("a stored entry with zero local sizes",
             [{"name": b"c.txt", "data": b"stored to a pipe " * 300, "descriptor": True}]),
        )
        for label, entries in cases:
            with self.subTest(label):
                archive = self.write("d.zip", raw_zip(entries + [{"name": b"next.txt", "data": b"next"}]))
                name = entries[0]["name"]
                rc, out, _ = run("t", host_to_tool(archive))
                self.assertEqual((rc, out), (0, b"ok  " + name + b"\nok  next.txt\n"))
                dest = self.path("out")
                rc, out, _ = run("x", host_to_tool(archive), "-d", host_to_tool(dest))
                self.assertEqual(rc, 0)
                with open(os.path.join(dest, name.decode()), "rb") as f:
                    self.assertEqual(f.read(), entries[0]["data"])
                shutil.rmtree(dest)

    def test_data_under_an_empty_name_is_skipped(self):
        archive = self.write("a.zip", raw_zip([{"name": b"", "data": b"no name"},
                                                {"name": b"named.txt", "data": b"named"}]))
        dest = self.path("out")
        rc, out, _ = run("x", host_to_tool(archive), "-d", host_to_tool(dest))
        self.assertEqual((rc, out), (1, b"skipped  \nok  named.txt\n"))
        self.assertEqual(self.tree(dest), {"named.txt"})

    def test_control_characters_in_names_are_shown_escaped(self):
        names = [b"new\nok  forged.txt", b"esc\x1b[31mred.txt", b"del\x7f.txt", "c1\u009b.txt".encode()]
        archive = self.write("a.zip", raw_zip([{"name": n, "data": b"x", "flags": 0x800} for n in names]))
        shown = [b"new\\x0aok  forged.txt", b"esc\\x1b[31mred.txt", b"del\\x7f.txt", b"c1\\x9b.txt"]
        rc, out, _ = run("t", host_to_tool(archive))
        self.assertEqual((rc, out), (0, b"".join(b"ok  " + n + b"\n" for n in shown)))
        rc, out, _ = run("l", host_to_tool(archive))
        self.assertEqual(out.count(b"\n"), len(names) + 2)  # the header, the entries, the total
        for n in shown:
            self.assertIn(b"  " + n + b"\n", out)
        if not ARGS.emulator:  # Windows names hold no control characters
            dest = self.path("out")
            rc, out, _ = run("x", archive, "-d", dest)
            self.assertEqual((rc, out), (0, b"".join(b"ok  " + n + b"\n" for n in shown)))
            self.assertEqual(sorted(os.listdir(os.fsencode(dest))), sorted(names))

    def test_a_file_that_cannot_be_opened_says_why(self):
        rc, out, err = run("t", host_to_tool(self.path("absent.zip")))
        self.assertEqual((rc, out), (2, b""))
        self.assertIn(b"no such file", err)
        setpriv = shutil.which("setpriv")
        if ARGS.emulator or os.geteuid() != 0 or not setpriv:
            return
        archive = self.write("locked.zip", raw_zip([{"name": b"a.txt", "data": b"a"}]))
        os.chmod(archive, 0)
        os.chmod(self.tmp, 0o755)
        proc = subprocess.run([setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", ARGS.dezip, "t",
                               archive], capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 2)
        self.assertIn(b"permission denied", proc.stderr)


    def test_a_failed_entry_keeps_the_file_it_was_to_replace(self):
        # -o replaces a file only with an entry that came out whole and right.
        archive = self.path("update.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("a.txt", b"A" * 5000)
            z.writestr("b.txt", b"new b")
        with zipfile.ZipFile(archive) as z:
            broken = z.getinfo("a.txt")
        with open(archive, "r+b") as f:
            f.seek(broken.header_offset + 30 + len("a.txt") + 2500)
            f.write(b"a")
        dest = self.path("out")
        os.makedirs(dest)
        for name, content in (("a.txt", b"the user's a"), ("b.txt", b"old b")):
            with open(os.path.join(dest, name), "wb") as f:
                f.write(content)
        for jobs in ("1", "2"):
            rc, out, _ = run("x", host_to_tool(archive), "-d", host_to_tool(dest), "-j", jobs)
            self.assertEqual((rc, out), (1, b"crc error  a.txt\nok  b.txt\n"), jobs)
            with open(os.path.join(dest, "a.txt"), "rb") as f:
                self.assertEqual(f.read(), b"the user's a")
            with open(os.path.join(dest, "b.txt"), "rb") as f:
                self.assertEqual(f.read(), b"new b")
            self.assertEqual(sorted(os.listdir(dest)), ["a.txt", "b.txt"])

    def test_a_failed_entry_under_a_read_only_umask_stops_nothing_after_it(self):
        # A umask of 0222 makes every new file read-only: the failed entry's file must
        # still go, and every entry after it run.
        if ARGS.emulator:
            self.skipTest("a umask is a POSIX matter")
        archive = self.path("many.zip")
        names = ["f%03d.txt" % i for i in range(300)]
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("broken.txt", b"B" * 1000)
            z.writestr("bad.bin", b"C" * 1000, compress_type=zipfile.ZIP_DEFLATED)
            for name in names:
                z.writestr(name, name.encode())
        with zipfile.ZipFile(archive) as z:
            broken = z.getinfo("broken.txt")
            bad = z.getinfo("bad.bin")
        with open(archive, "r+b") as f:
            f.seek(broken.header_offset + 30 + len("broken.txt") + 500)
            f.write(b"b")
            f.seek(bad.header_offset + 30 + len("bad.bin"))
            f.write(b"\x07")  # a final block of type 3, which does not exist
        expected = (b"crc error  broken.txt\narchive error  bad.bin\n" +
                    b"".join(b"ok  %s\n" % n.encode() for n in names))
        for jobs in ("1", "2"):
            dest = self.path("out" + jobs)
            os.makedirs(dest)
            proc = subprocess.run([ARGS.dezip, "x", archive, "-d", dest, "-j", jobs], capture_output=True,
                                  timeout=300, preexec_fn=lambda: os.umask(0o222), start_new_session=True)
            self.assertEqual((proc.returncode, proc.stdout), (1, expected), jobs)
            self.assertEqual(sorted(os.listdir(dest)), names)

    def test_an_entry_that_is_not_its_declared_size_is_an_archive_error(self):
        def with_declared(entries, index, declared):
            data = bytearray(raw_zip(entries))
            local = 0
            for e in entries[:index]:
                local = data.index(b"PK\x03\x04", local + 1)
            central = data.index(b"PK\x01\x02")
            for _ in range(index):
                central = data.index(b"PK\x01\x02", central + 1)
            struct.pack_into("<I", data, local + 22, declared)
            struct.pack_into("<I", data, central + 24, declared)
            return bytes(data)

        cases = [
            ("deflated, declared 10, makes 262,150", {"name": b"bomb.bin", "data": b"\0" * 262150, "method": 8}, 10),
            ("stored, declared 10, holds 20", {"name": b"bomb.bin", "data": b"x" * 20}, 10),
            ("deflated, declared 10, makes 100,000",
             {"name": b"bomb.bin", "data": bytes(random.Random(5).getrandbits(8) for _ in range(100000)), "method": 8},
             10),
            ("deflated, declared 1,000, makes 100", {"name": b"bomb.bin", "data": b"y" * 100, "method": 8}, 1000),
        ]
        for what, entry, declared in cases:
            archive = self.write("sized.zip", with_declared([entry, {"name": b"ok.txt", "data": b"fine"}], 0,
                                                            declared))
            dest = self.path("out")
            shutil.rmtree(dest, ignore_errors=True)
            rc, out, _ = run("x", host_to_tool(archive), "-d", host_to_tool(dest))
            self.assertEqual((rc, out), (1, b"archive error  bomb.bin\nok  ok.txt\n"), what)
            self.assertEqual(sorted(os.listdir(dest)), ["ok.txt"], what)
            rc, out, _ = run("t", host_to_tool(archive))
            self.assertEqual((rc, out), (1, b"archive error  bomb.bin\nok  ok.txt\n"), what)
            rc, out, err = run("p", host_to_tool(archive), "bomb.bin", raw=True)
            self.assertEqual((rc, err), (1, b"archive error  bomb.bin\n"), what)
            self.assertLessEqual(len(out), declared, what)

def sparse_zip64(path, big_size, small=b"after the gap"):
    """A stored entry of `big_size` zero bytes written as a hole (seek, no data), then a small
    stored entry that lies past it: sizes and offsets beyond 32 bits, in ZIP64 extra fields,
    with a ZIP64 end record. The disk holds only the few bytes around the hole."""
    crc = 0
    zero_chunk = bytes(1 << 24)
    left = big_size
    while left:
        n = min(left, len(zero_chunk))
        crc = zlib.crc32(zero_chunk[:n], crc)
        left -= n
    entries = [(b"big.bin", big_size, crc), (b"small.txt", len(small), zlib.crc32(small))]
    central = b""
    with open(path, "wb") as f:
        for name, size, entry_crc in entries:
            offset = f.tell()
            local_extra = struct.pack("<HHQQ", 1, 16, size, size)
            f.write(struct.pack("<IHHHIIIIHH", 0x04034B50, 45, 0, 0, 0x5A6B0000, entry_crc, 0xFFFFFFFF, 0xFFFFFFFF,
                                len(name), len(local_extra)) + name + local_extra)
            if name == b"big.bin":
                f.seek(size, os.SEEK_CUR)
            else:
                f.write(small)
            extra = struct.pack("<HHQQQ", 1, 24, size, size, offset)
            central += struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 0x031E, 45, 0, 0, 0x5A6B0000, entry_crc,
                                   0xFFFFFFFF, 0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0x81A40000,
                                   0xFFFFFFFF) + name + extra
        start = f.tell()
        f.write(central)
        f.write(zip64_end_records(2, len(central), start, f.tell()))


class EverydayArchiveTest(ToolCase):
    """What today's archivers write: ZIP64 in its forms, Unix attributes and links; and what
    people reach for first: choosing entries, printing one, keeping existing files."""

    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_zip64_as_python_and_debian_zip_write_it(self):
        data = bytes(random.Random(5).randrange(256) for _ in range(300000))
        source = self.write("r.bin", data)
        archives = []
        forced = self.path("forced.zip")
        with zipfile.ZipFile(forced, "w", zipfile.ZIP_DEFLATED) as z:
            with z.open("r.bin", "w", force_zip64=True) as f:
                f.write(data)
            z.writestr("plain.txt", b"plain")
        archives.append((forced, [b"r.bin", b"plain.txt"]))
        if HAVE_ZIP:
            fz = self.path("fz.zip")
            subprocess.run(["zip", "-q", "-fz", fz, "r.bin"], cwd=self.tmp, check=True)
            archives.append((fz, [b"r.bin"]))
            streamed = self.path("streamed.zip")  # written to a pipe: ZIP64 descriptors, sizes unknown ahead
            with open(source, "rb") as given, open(streamed, "wb") as out:
                zipper = subprocess.Popen(["zip", "-q"], stdin=given, stdout=subprocess.PIPE)
                out.write(zipper.stdout.read())
                zipper.wait()
            archives.append((streamed, [b"-"]))
        for archive, names in archives:
            with self.subTest(os.path.basename(archive)):
                rc, out, _ = run("t", host_to_tool(archive))
                self.assertEqual((rc, out), (0, b"".join(b"ok  " + n + b"\n" for n in names)))
                dest = self.path("out")
                rc, out, _ = run("x", host_to_tool(archive), "-d", host_to_tool(dest))
                self.assertEqual(rc, 0)
                with open(os.path.join(dest, names[0].decode()), "rb") as f:
                    self.assertEqual(f.read(), data)
                shutil.rmtree(dest)

    def test_sizes_and_offsets_past_4_gib(self):
        archive = self.path("huge.zip")
        big = (4 << 30) + 4097
        sparse_zip64(archive, big)
        rc, out, _ = run("l", host_to_tool(archive))
        self.assertEqual(rc, 0)
        self.assertIn(b"%10d %10d  stored" % (big, big), out)
        self.assertIn(b"  2 entries\n", out)
        rc, out, _ = run("t", host_to_tool(archive), "small.txt")
        self.assertEqual((rc, out), (0, b"ok  small.txt\n"))
        dest = self.path("out")
        rc, out, _ = run("x", host_to_tool(archive), "small.txt", "-d", host_to_tool(dest))
        self.assertEqual((rc, out), (0, b"ok  small.txt\n"))
        with open(os.path.join(dest, "small.txt"), "rb") as f:
            self.assertEqual(f.read(), b"after the gap")
        if not ARGS.emulator:  # gigabytes are read natively only
            rc, out, _ = run("t", archive, "big.bin")
            self.assertEqual((rc, out), (0, b"ok  big.bin\n"))

    def test_an_entry_between_2_and_4_gib(self):
        if ARGS.emulator:
            self.skipTest("gigabytes are read natively only")
        archive = self.path("large.zip")
        sparse_zip64(archive, (2 << 30) + 1)
        rc, out, _ = run("t", archive)
        self.assertEqual((rc, out), (0, b"ok  big.bin\nok  small.txt\n"))

    def test_choosing_entries_by_name(self):
        archive = self.path("a.zip")
        with zipfile.ZipFile(archive, "w") as z:
            for name in ("readme.txt", "docs/a.txt", "docs/b.md", "src/main.c", "src/util.c", "src/util.h"):
                z.writestr(name, name.encode())
        tool = host_to_tool(archive)
        rc, out, err = run("t", tool, "*.txt", "src/*.[ch]", "-x", "*util*")
        self.assertEqual((rc, out, err), (0, b"ok  readme.txt\nok  docs/a.txt\nok  src/main.c\n", b""))
        rc, out, err = run("t", tool, "docs/?.md", "nothing*", "src/main.c")
        self.assertEqual((rc, out), (1, b"ok  docs/b.md\nok  src/main.c\n"))
        self.assertEqual(err, b"dezip: no entry matches nothing*\n")
        rc, out, _ = run("l", tool, "src/*")
        self.assertEqual(rc, 0)
        self.assertIn(b"  3 entries\n", out)
        dest = self.path("out")
        rc, out, _ = run("x", tool, "-d", host_to_tool(dest), "docs/*", "-x", "*.md")
        self.assertEqual((rc, out), (0, b"ok  docs/a.txt\n"))
        self.assertEqual(self.tree(dest), {"docs/", "docs/a.txt"})

    def test_printing_entries_to_standard_output(self):
        archive = self.path("a.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("one.txt", b"first\r\n")
            z.writestr("dir/", b"")
            z.writestr("two.bin", bytes(range(256)) * 100)
        rc, out, err = run("p", host_to_tool(archive), "one.txt", "two.bin", raw=True)
        self.assertEqual(rc, 0)
        self.assertEqual(out, b"first\r\n" + bytes(range(256)) * 100)  # bytes as they are, also on Windows
        self.assertEqual(err, b"ok  one.txt\nok  two.bin\n")
        with zipfile.ZipFile(archive) as z:
            info = z.getinfo("two.bin")
        with open(archive, "r+b") as f:  # a wrong CRC in the directory and the local header
            data = bytearray(f.read())
            for at in (info.header_offset + 14, data.rindex(b"PK\x01\x02", 0, data.rindex(b"PK\x05\x06")) + 16):
                data[at] ^= 0xFF
            f.seek(0)
            f.write(data)
        rc, out, err = run("p", host_to_tool(archive), "two.bin")
        self.assertEqual((rc, err), (1, b"crc error  two.bin\n"))

    def test_existing_files_are_kept_with_n_and_replaced_with_o(self):
        archive = self.path("a.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("kept.txt", b"from the archive")
            z.writestr("new.txt", b"new")
        dest = self.path("out")
        os.makedirs(dest)
        with open(os.path.join(dest, "kept.txt"), "wb") as f:
            f.write(b"the user's")
        rc, out, _ = run("x", host_to_tool(archive), "-d", host_to_tool(dest), "-n")
        self.assertEqual((rc, out), (0, b"exists  kept.txt\nok  new.txt\n"))
        with open(os.path.join(dest, "kept.txt"), "rb") as f:
            self.assertEqual(f.read(), b"the user's")
        rc, out, _ = run("x", host_to_tool(archive), "-o", "-d", host_to_tool(dest))
        self.assertEqual((rc, out), (0, b"ok  kept.txt\nok  new.txt\n"))
        with open(os.path.join(dest, "kept.txt"), "rb") as f:
            self.assertEqual(f.read(), b"from the archive")

    def test_listing_tells_methods_by_name_and_v_adds_the_rest(self):
        archive = self.path("a.zip")
        with zipfile.ZipFile(archive, "w") as z:
            info = zipfile.ZipInfo("tool.sh", (2024, 5, 6, 7, 8, 10))
            info.create_system = 3
            info.external_attr = 0o100755 << 16
            info.comment = b"the build script"
            z.writestr(info, b"#!/bin/sh\n", compress_type=zipfile.ZIP_DEFLATED)
            z.writestr("plain.txt", b"plain")
        rc, out, err = run("l", host_to_tool(archive), "-v")
        self.assertEqual((rc, err), (0, b""), out)
        lines = out.split(b"\n")
        self.assertEqual(lines.pop(0), LISTING_HEADER)
        self.assertIn(b"  deflated   2024-05-06 07:08:10", lines[0])
        self.assertRegex(lines[1], rb"made by Unix \d\.\d, attributes 81ed0000 \(-rwxr-xr-x\)")
        self.assertEqual(lines[2].strip(), b"comment: the build script")
        self.assertIn(b"  stored ", lines[3])

    def test_paths_longer_than_windows_classic_limit(self):
        if ARGS.emulator:
            self.skipTest("Windows keeps its 260-character limit")
        name = "/".join(["folder-%02d-%s" % (i, "n" * 40) for i in range(8)]) + "/file.txt"
        archive = self.path("long.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr(name, b"deep")
        dest = self.path("out")
        rc, out, _ = run("x", archive, "-d", dest)
        self.assertEqual((rc, out), (0, b"ok  " + name.encode() + b"\n"))
        self.assertGreater(len(os.path.join(dest, name)), 400)
        with open(os.path.join(dest, name), "rb") as f:
            self.assertEqual(f.read(), b"deep")

    def test_many_workers_keep_the_lines_in_directory_order(self):
        archive = self.path("many.zip")
        rng = random.Random(11)
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for i in range(400):
                size = rng.choice((10, 1000, 200000))
                z.writestr("f%03d.bin" % i, bytes(rng.randrange(4) for _ in range(size)))
        with zipfile.ZipFile(archive) as z:
            broken = z.getinfo("f123.bin")
        with open(archive, "r+b") as f:
            f.seek(broken.header_offset + 14)
            f.write(b"\xde\xad\xbe\xef")  # its local CRC
        expected = b"".join((b"crc error  " if i == 123 else b"ok  ") + b"f%03d.bin\n" % i for i in range(400))
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                rc, out, _ = run("t", host_to_tool(archive), "-j", jobs)
                self.assertEqual((rc, out), (1, expected))
                dest = self.path("out" + jobs)
                rc, out, _ = run("x", host_to_tool(archive), "-j", jobs, "-d", host_to_tool(dest))
                self.assertEqual((rc, out), (1, expected))
                self.assertEqual(len(os.listdir(dest)), 399)


@unittest.skipIf(sys.platform == "win32", "Unix permissions and links")
class UnixAttributesTest(ToolCase):
    def test_permissions_times_and_links_come_back(self):
        if ARGS.emulator:
            self.skipTest("Unix attributes are restored by the posix build")
        archive = self.path("unix.zip")
        with zipfile.ZipFile(archive, "w") as z:
            def add(name, mode, data=b"", when=(2020, 1, 2, 3, 4, 6)):
                info = zipfile.ZipInfo(name, when)
                info.create_system = 3
                info.external_attr = mode << 16
                z.writestr(info, data)
            add("bin/", 0o40750, when=(2019, 5, 6, 7, 8, 10))
            add("bin/run.sh", 0o104755, b"#!/bin/sh\necho run\n")  # set-uid: dropped
            add("bin/data", 0o100640, b"data")
            add("bin/link-in", 0o120777, b"data")
            add("bin/link-up", 0o120777, b"../readme")
            add("bin/link-out", 0o120777, b"../../outside")
            add("bin/link-abs", 0o120777, b"/etc/passwd")
            add("readme", 0o100644, b"readme")
        dest = self.path("out")
        rc, out, _ = run("x", archive, "-d", dest)
        self.assertEqual(rc, 1)
        # Links come last, once everything else is written.
        self.assertEqual(out, b"ok  bin/\nok  bin/run.sh\nok  bin/data\nok  readme\nok  bin/link-in\n"
                              b"ok  bin/link-up\nskipped  bin/link-out\nskipped  bin/link-abs\n")
        mode = lambda p: os.stat(os.path.join(dest, p)).st_mode & 0o7777
        self.assertEqual(mode("bin/run.sh"), 0o755)
        self.assertEqual(mode("bin/data"), 0o640)
        self.assertEqual(mode("bin"), 0o750)
        self.assertEqual(os.readlink(os.path.join(dest, "bin/link-in")), "data")
        self.assertEqual(os.readlink(os.path.join(dest, "bin/link-up")), "../readme")
        self.assertFalse(os.path.lexists(os.path.join(dest, "bin/link-out")))
        with open(os.path.join(dest, "bin/link-up"), "rb") as f:
            self.assertEqual(f.read(), b"readme")
        # The folder's time is its entry's, although files were written in it afterwards.
        stamp = time.mktime((2019, 5, 6, 7, 8, 10, 0, 0, -1))
        self.assertAlmostEqual(os.path.getmtime(os.path.join(dest, "bin")), stamp, delta=2)

    def test_folders_past_the_ones_kept_in_memory_wait_all_the_same(self):
        # Past 65,536 folders the rest wait in a file: the last folder, read-only, still takes
        # the file written into it afterwards and keeps its own time.
        if ARGS.emulator:
            self.skipTest("Unix attributes are restored by the posix build")
        archive = self.path("many.zip")
        with zipfile.ZipFile(archive, "w") as z:
            def add(name, mode, data=b"", when=(2001, 2, 3, 4, 5, 6)):
                info = zipfile.ZipInfo(name, when)
                info.create_system = 3
                info.external_attr = mode << 16
                z.writestr(info, data)
            for i in range(65536):
                add("f%d/%d/" % (i % 64, i), 0o40755)
            add("deep/er/", 0o40700, when=(2002, 3, 4, 5, 6, 8))
            add("deep/", 0o40555, when=(2003, 4, 5, 6, 7, 10))
            add("deep/er/file", 0o100644, b"inside")
        dest = self.path("out")
        rc, out, _ = run("x", archive, "-d", dest, "-j", "2")
        self.assertEqual((rc, out.count(b"\n"), out[-60:]), (0, 65539, out[-60:]))
        self.assertTrue(out.endswith(b"ok  deep/er/\nok  deep/\nok  deep/er/file\n"))
        with open(os.path.join(dest, "deep/er/file"), "rb") as f:
            self.assertEqual(f.read(), b"inside")
        mode = lambda p: os.stat(os.path.join(dest, p)).st_mode & 0o7777
        self.assertEqual((mode("deep"), mode("deep/er"), mode("f63/65535")), (0o555, 0o700, 0o755))
        for folder, when in (("deep", (2003, 4, 5, 6, 7, 10)), ("deep/er", (2002, 3, 4, 5, 6, 8)),
                             ("f0/0", (2001, 2, 3, 4, 5, 6))):
            stamp = time.mktime(when + (0, 0, -1))
            self.assertAlmostEqual(os.path.getmtime(os.path.join(dest, folder)), stamp, delta=2, msg=folder)
        os.chmod(os.path.join(dest, "deep"), 0o755)
        os.chmod(os.path.join(dest, "deep/er"), 0o755)


class TimeZoneTest(ToolCase):
    def test_dos_times_around_daylight_saving_changes_are_read_as_mktime_reads_them(self):
        # Every day of the months that change the clocks, at the hours skipped in spring and
        # repeated in autumn and beside them, in a seeded order: one run reads the zone once
        # and must still stamp each entry as the C library's mktime reads its time. mktime
        # reads a repeated hour by the offset of its own previous call; called first on the
        # same time a day earlier, it takes the first of the two moments, as dezip does.
        if ARGS.emulator:
            self.skipTest("Windows reads DOS times with the bias in force now")
        stamps = [(year, month, day, hour, minute, second)
                  for year in (1980, 1996, 2007, 2026, 2038, 2107)
                  for month in (3, 4, 10, 11)
                  for day in range(1, 31 if month in (4, 11) else 32)
                  for hour, minute, second in ((0, 59, 58), (1, 30, 0), (2, 0, 0), (2, 30, 58), (3, 0, 0))]
        random.Random(26).shuffle(stamps)
        archive = self.path("clocks.zip")
        with zipfile.ZipFile(archive, "w") as z:
            for i, stamp in enumerate(stamps):
                z.writestr(zipfile.ZipInfo("t/%05d" % i, stamp), b"x")
        # Dublin keeps winter as its daylight-saving time; Sydney changes in the other months.
        for zone in ("Europe/Paris", "America/New_York", "Europe/Dublin", "Australia/Sydney"):
            with self.subTest(zone=zone):
                dest = self.path("out")
                shutil.rmtree(dest, ignore_errors=True)
                previous = os.environ.get("TZ")
                os.environ["TZ"] = zone
                try:
                    time.tzset()
                    rc, out, err = run("x", archive, "-d", dest)
                    self.assertEqual((rc, err), (0, b""))
                    wrong = []
                    for i, stamp in enumerate(stamps):
                        day_before = datetime.datetime(*stamp) - datetime.timedelta(days=1)
                        time.mktime(day_before.timetuple()[:6] + (0, 0, -1))
                        expected = time.mktime(stamp + (0, 0, -1))
                        got = os.stat(os.path.join(dest, "t", "%05d" % i)).st_mtime
                        if got != expected:
                            wrong.append((stamp, got, expected))
                    self.assertEqual(wrong[:10], [], "%d of %d differ" % (len(wrong), len(stamps)))
                finally:
                    if previous is None:
                        os.environ.pop("TZ")
                    else:
                        os.environ["TZ"] = previous
                    time.tzset()


def unicode_path(stored, utf8, crc=None):
    """An Info-ZIP Unicode Path extra field (0x7075): version 1, the CRC-32 of the stored
    name (or `crc`), the name in UTF-8."""
    data = struct.pack("<BI", 1, zlib.crc32(stored) if crc is None else crc) + utf8
    return struct.pack("<HH", 0x7075, len(data)) + data


class NameTest(ToolCase):
    """Names in any script: flagged UTF-8, the Unicode Path field, code page 437, and what
    Linux and Windows each do with a name that no rule makes UTF-8 by itself."""

    def check_names(self, archive, entries, names):
        """l lists, t tests and x extracts every entry of `entries` (raw_zip's dicts) under the
        name of `names` (dezip's UTF-8 bytes, "/" separators), each file holding its data."""
        tool_archive = host_to_tool(archive)
        lines = b"".join(b"ok  " + shown_name(n) + b"\n" for n in names)
        rc, out, err = run("l", tool_archive)
        self.assertEqual((rc, err), (0, b""))
        for n in names:
            self.assertIn(b"  " + shown_name(n) + b"\n", out)
        rc, out, _ = run("t", tool_archive)
        self.assertEqual((rc, out), (0, lines))
        dest = self.path("out")
        rc, out, _ = run("x", tool_archive, "-d", host_to_tool(dest))
        self.assertEqual((rc, out), (0, lines))
        for entry, n in zip(entries, names):
            with open(os.path.join(dest, host_name(n)), "rb") as f:
                self.assertEqual(f.read(), entry["data"], n)
        shutil.rmtree(dest)

    def test_flagged_utf8_names_as_python_writes_them(self):
        archive = self.path("utf8.zip")
        names = ["café.txt", "déjà/", "déjà/garçon.txt", "日本語/テスト.txt", "Ελληνικά/Кириллица.txt",
                 "emoji-\U0001F600.txt", "plain.txt"]
        with zipfile.ZipFile(archive, "w", compression=zipfile.ZIP_DEFLATED) as z:
            for n in names:
                z.writestr(n, b"" if n.endswith("/") else n.encode() * 20)
        with zipfile.ZipFile(archive) as z:
            self.assertEqual([bool(i.flag_bits & 0x800) for i in z.infolist()], [n != "plain.txt" for n in names])
        self.check_archive(archive)

    def test_code_page_437_names(self):
        stored = [b"caf\x82 gar\x87on.txt", b"\x8erger/\x99l.txt", b"na\xc3\xafve.txt"]
        # The whole upper half of the code page, 32 characters a name.
        stored += [bytes(range(first, first + 32)) + b".txt" for first in range(0x80, 0x100, 32)]
        entries = [{"name": n, "data": b"data of %d" % i} for i, n in enumerate(stored)]
        names = [tool_name(n) for n in stored]
        self.assertEqual(names[:2], ["café garçon.txt".encode(), "Ärger/Öl.txt".encode()])
        # Valid UTF-8 without the flag: kept on Linux, code page 437 on Windows as there.
        self.assertEqual(names[2], ("na├»ve.txt" if ARGS.emulator else "naïve.txt").encode())
        self.check_names(self.write_archive(entries), entries, names)

    def test_unicode_path_extra_field(self):
        entries = [
            {"name": b"caf\x82.txt", "extra": unicode_path(b"caf\x82.txt", "日本語-café.txt".encode())},
            {"name": b"_/x.txt", "extra": unicode_path(b"_/x.txt", "Ελληνικά/x.txt".encode())},
            # Renamed by a tool that left the field behind: the CRC no longer matches.
            {"name": b"renamed.txt", "extra": unicode_path(b"original.txt", "ünïcode.txt".encode())},
            {"name": "é.txt".encode(), "flags": 0x800, "extra": unicode_path("é.txt".encode(), b"other.txt")},
        ]
        for i, e in enumerate(entries):
            e["data"] = b"entry %d" % i
        names = ["日本語-café.txt".encode(), "Ελληνικά/x.txt".encode(), b"renamed.txt", "é.txt".encode()]
        archive = self.write_archive(entries)
        if shutil.which("unzip"):  # Debian's unzip reads the hand-made fields the same way
            listed = subprocess.run(["unzip", "-Z1", archive], capture_output=True, check=True).stdout
            self.assertEqual(listed, b"".join(n + b"\n" for n in names))
        self.check_names(archive, entries, names)

    def test_flagged_names_that_are_not_utf8(self):
        stored = [b"bad\xff.txt", b"cut\xe6\x97.txt", b"good.txt"]
        entries = [{"name": n, "data": b"entry %d" % i, "flags": 0x800} for i, n in enumerate(stored)]
        names = [tool_name(n, 0x800) for n in stored]
        if ARGS.emulator:
            self.assertEqual(names[:2], ["bad\ufffd.txt".encode(), "cut\ufffd.txt".encode()])
        self.check_names(self.write_archive(entries), entries, names)

    def test_long_names_are_whole(self):
        # Past the reader's 259-character name field; t and l need no file of that name.
        name = b"d" * 200 + b"/" + "é".encode() * 50 + b".txt"
        archive = self.write_archive([{"name": name, "data": b"long", "flags": 0x800}])
        rc, out, _ = run("t", host_to_tool(archive))
        self.assertEqual((rc, out), (0, b"ok  " + name + b"\n"))
        rc, out, _ = run("l", host_to_tool(archive))
        self.assertIn(b"  " + name + b"\n", out)

    def test_archive_and_folder_named_in_any_script(self):
        folder = self.path("日本語 archives")
        os.makedirs(folder)
        archive = os.path.join(folder, "été.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("a.txt", b"a")
        dest = self.path("sortie-été", "目的地")
        rc, out, _ = run("x", host_to_tool(archive), "-d", host_to_tool(dest))
        self.assertEqual((rc, out), (0, b"ok  a.txt\n"))
        self.assertEqual(self.tree(dest), {"a.txt"})
        rc, out, _ = run("x", "été.zip", cwd=folder)
        self.assertEqual((rc, out), (0, b"ok  a.txt\n"))
        self.assertTrue(os.path.isfile(os.path.join(folder, "a.txt")))
        rc, _, err = run("t", host_to_tool(os.path.join(folder, "absent-ü.zip")))
        self.assertEqual(rc, 2)
        self.assertIn("absent-ü.zip: no such file".encode(), err)

    @unittest.skipUnless(HAVE_ZIP, "Debian's zip is not installed")
    def test_names_as_debian_zip_writes_them(self):
        # UTF-8 bytes without the flag or a Unicode Path field: Linux keeps them, Windows
        # reads them as code page 437, as its own tools do.
        src = self.path("src")
        os.makedirs(os.path.join(src, "déjà"))
        with open(os.path.join(src, "déjà", "café-日本語.txt"), "wb") as f:
            f.write(b"made by zip")
        archive = self.path("debian.zip")
        subprocess.run(["zip", "-q", "-r", archive, "."], cwd=src, check=True)
        with zipfile.ZipFile(archive) as z:
            self.assertFalse(any(i.flag_bits & 0x800 for i in z.infolist()))
        self.check_archive(archive)

    def write_archive(self, entries):
        path = self.path("names.zip")
        with open(path, "wb") as f:
            f.write(raw_zip(entries))
        return path


@unittest.skipIf(sys.platform == "win32", "POSIX signals and terminals")
class InterruptAndProgressTest(ToolCase):
    def big_archive(self):
        archive = self.path("big.zip")
        with zipfile.ZipFile(archive, "w", compression=zipfile.ZIP_DEFLATED) as z:
            z.writestr("small.txt", b"small")
            with z.open("big.bin", "w", force_zip64=False) as f:
                block = bytes(1 << 20)
                for _ in range(400):
                    f.write(block)
            z.writestr("after.txt", b"after")
        return archive

    def test_ctrl_c_aborts_the_running_entry_and_removes_its_file(self):
        # The entry is written under a "~part-" name beside its own, which takes the place
        # of the user's file only once the entry is whole: Ctrl-C leaves that file as it was.
        if ARGS.emulator:
            self.skipTest("signals are sent natively only")
        archive = self.big_archive()
        dest = self.path("out")
        os.makedirs(dest)
        target = os.path.join(dest, "big.bin")
        with open(target, "wb") as f:
            f.write(b"the user's")
        proc = subprocess.Popen([ARGS.dezip, "x", archive, "-d", dest], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

        def unfinished():
            return [n for n in os.listdir(dest) if n.startswith("~part-")]

        def size(name):
            try:
                return os.path.getsize(os.path.join(dest, name))
            except FileNotFoundError:  # renamed into place meanwhile
                return 0

        deadline = time.time() + 120
        while time.time() < deadline and proc.poll() is None:
            parts = unfinished()
            # small.txt's own unfinished file (5 bytes) may be met first, for a moment.
            if parts and size(parts[0]) > len(b"small"):
                break
            time.sleep(0.005)
        if proc.poll() is not None:
            self.skipTest("the extraction ended before it could be interrupted")
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 130)
        self.assertEqual(out, b"ok  small.txt\naborted  big.bin\n")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"the user's")
        self.assertEqual(unfinished(), [])
        self.assertFalse(os.path.exists(os.path.join(dest, "after.txt")))
        self.assertEqual(err, b"")

    def test_progress_bar_only_on_a_terminal(self):
        if ARGS.emulator:
            self.skipTest("terminals are tested natively only")
        archive = self.path("mid.zip")
        with zipfile.ZipFile(archive, "w", compression=zipfile.ZIP_DEFLATED) as z:
            rng = random.Random(1)
            z.writestr("mid.bin", bytes(rng.randrange(256) for _ in range(300000)))
        # One worker reports every whole percent; several draw the bar from time to time.
        rc, out, bar = run_with_terminal_stderr("t", archive, "-j", "1")
        self.assertEqual((rc, out), (0, b"ok  mid.bin\n"))
        self.assertIn(b"100%", bar)
        self.assertIn(b"50%", bar)
        self.assertIn(b"mid.bin", bar)
        rc, out, err = run("t", archive)
        self.assertEqual((rc, out, err), (0, b"ok  mid.bin\n", b""))

    def test_progress_bar_cuts_long_names_between_characters(self):
        if ARGS.emulator:
            self.skipTest("terminals are tested natively only")
        archive = self.path("long.zip")
        name = "日本語" * 10 + "x.bin"  # its last 37 bytes start inside a character
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr(name, bytes(100000))
        rc, out, bar = run_with_terminal_stderr("t", archive, "-j", "1")
        self.assertEqual((rc, out), (0, b"ok  " + name.encode() + b"\n"))
        self.assertIn("...語" + "日本語" * 3 + "x.bin  ", bar.decode("utf-8"))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--dezip", required=True)
    parser.add_argument("--fixtures", default="")
    parser.add_argument("--emulator", default="")
    ARGS, rest = parser.parse_known_args()
    ARGS.dezip = os.path.abspath(ARGS.dezip)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""dezip on names beyond ASCII, where each path reaches the system: whether a file exists
(-n), a folder's time stamp, a link that stands where a file goes. Natively the names are
bytes; under Wine (--emulator) every path goes through the wide (UTF-16) calls, and a name
the ANSI calls would mangle would be missed or made elsewhere."""
import argparse
import os
import sys
import time
import unittest
import zipfile

import dezip_test
from dezip_test import ToolCase, host_to_tool, run

ARGS = None
NAMES = ["café.txt", "日本語/データ.txt", "Ŝtono/ĉapelo ü.txt"]


class WideNameTest(ToolCase):
    def archive(self, entries):
        """entries: (name, data, date_time); a name ending in "/" is a folder."""
        path = self.path("names.zip")
        with zipfile.ZipFile(path, "w") as z:
            for name, data, date_time in entries:
                z.writestr(zipfile.ZipInfo(name, date_time), data)
        return path

    def put(self, dest, name, data):
        target = os.path.join(dest, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)

    def read(self, dest, name):
        with open(os.path.join(dest, name), "rb") as f:
            return f.read()

    def test_existing_files_are_kept_with_n_and_replaced_without(self):
        archive = self.archive([(n, b"archive's " + n.encode(), (2020, 5, 6, 7, 8, 10)) for n in NAMES])
        dest = self.path("out")
        for n in NAMES:
            self.put(dest, n, b"mine")
        rc, out, err = run("x", host_to_tool(archive), "-n", "-d", host_to_tool(dest))
        self.assertEqual((rc, err), (0, b""))
        self.assertEqual(out, b"".join(b"exists  " + n.encode() + b"\n" for n in NAMES))
        self.assertEqual([self.read(dest, n) for n in NAMES], [b"mine"] * len(NAMES))

        rc, out, err = run("x", host_to_tool(archive), "-d", host_to_tool(dest))
        self.assertEqual((rc, out, err), (0, b"".join(b"ok  " + n.encode() + b"\n" for n in NAMES), b""))
        self.assertEqual([self.read(dest, n) for n in NAMES], [b"archive's " + n.encode() for n in NAMES])

    def test_folders_get_their_time_stamps(self):
        folders = [("été/", (2001, 2, 3, 4, 5, 6)), ("été/ŝub/", (2002, 3, 4, 5, 6, 8)),
                   ("日本語/", (2003, 4, 5, 6, 7, 10))]
        entries = [(name, b"", stamp) for name, stamp in folders]
        entries += [("été/ŝub/ĉi.txt", b"inside", (2010, 1, 1, 0, 0, 0)), ("日本語/データ.txt", b"x", (2010, 1, 1, 0, 0, 0))]
        archive = self.archive(entries)
        dest = self.path("out")
        rc, out, err = run("x", host_to_tool(archive), "-d", host_to_tool(dest))
        self.assertEqual((rc, err), (0, b""))
        self.assertEqual(out, b"".join(b"ok  " + name.encode() + b"\n" for name, _, _ in entries))
        for name, stamp in folders:
            self.assertAlmostEqual(os.path.getmtime(os.path.join(dest, name)), time.mktime(stamp + (0, 0, -1)),
                                   delta=2, msg=name)

    def test_a_link_where_a_file_goes_is_replaced_not_written_through(self):
        dest = self.path("out")
        os.makedirs(dest)
        outside = self.path("dehors-é.txt")
        with open(outside, "wb") as f:
            f.write(b"outside")
        os.symlink(outside, os.path.join(dest, "lien-ç.txt"))
        os.symlink("dehors-absent-ü.txt", os.path.join(dest, "pendant-ñ.txt"))  # leads nowhere
        archive = self.archive([("lien-ç.txt", b"from the archive", (2020, 1, 1, 0, 0, 0)),
                                ("pendant-ñ.txt", b"dangling", (2020, 1, 1, 0, 0, 0))])
        rc, out, err = run("x", host_to_tool(archive), "-d", host_to_tool(dest))
        self.assertEqual((rc, out, err), (0, "ok  lien-ç.txt\nok  pendant-ñ.txt\n".encode(), b""))
        with open(outside, "rb") as f:
            self.assertEqual(f.read(), b"outside")
        self.assertFalse(os.path.exists(self.path("out", "dehors-absent-ü.txt")))
        for name, data in (("lien-ç.txt", b"from the archive"), ("pendant-ñ.txt", b"dangling")):
            self.assertFalse(os.path.islink(os.path.join(dest, name)), name)
            self.assertEqual(self.read(dest, name), data)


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

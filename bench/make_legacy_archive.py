#!/usr/bin/env python3
"""Builds the legacy-method benchmark archive from the reference archives.

Usage: bench/make_legacy_archive.py FIXTURES_DIR OUTPUT.zip [--megabytes N] [--methods 1,6]

Takes every shrunk (method 1) and imploded (method 6) entry of the archives in FIXTURES_DIR
and repeats them, in turn, until the entries add up to about N megabytes once extracted
(default 96); --methods keeps only some of the two methods. Each copy gets a local header and a central-directory record of its own, with
a name of its own; its compressed data, flags (which select the implode variant), CRC-32 and
sizes are copied as they are. Debian's `unzip` and `7zz` read both methods, so the archive
times the three tools on the same work. Stays below 65,535 entries (no ZIP64 needed).
"""
import argparse
import os
import struct
import sys
import zipfile

LOCAL_HEADER = struct.Struct("<IHHHIIIIHH")     # signature .. extra length (30 bytes)
CENTRAL_HEADER = struct.Struct("<IHHHHHHIIIHHHHHII")  # signature .. local header offset (46 bytes)
END_RECORD = struct.Struct("<IHHHHIIH")          # end of central directory (22 bytes)
LOCAL_SIGNATURE = 0x04034B50
CENTRAL_SIGNATURE = 0x02014B50
END_SIGNATURE = 0x06054B50
METHODS = (1, 6)
MAX_ENTRIES = 65535


def legacy_entries(fixtures_dir, methods):
    """(method, flags, crc, packed bytes, size, short name) of every distinct legacy entry."""
    seen, found = set(), []
    for name in sorted(os.listdir(fixtures_dir)):
        if not name.endswith(".zip"):
            continue
        path = os.path.join(fixtures_dir, name)
        raw = open(path, "rb").read()
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                if info.compress_type not in methods:
                    continue
                at = info.header_offset
                name_length, extra_length = struct.unpack_from("<HH", raw, at + 26)
                start = at + 30 + name_length + extra_length
                packed = raw[start:start + info.compress_size]
                key = (info.compress_type, info.flag_bits, packed)
                if key in seen:
                    continue
                seen.add(key)
                short = os.path.basename(info.filename.replace("\\", "/")) or "entry"
                if not short.isascii():
                    short = "text.txt"
                found.append((info.compress_type, info.flag_bits, info.CRC, packed, info.file_size, short))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("fixtures")
    parser.add_argument("output")
    parser.add_argument("--megabytes", type=float, default=96)
    parser.add_argument("--methods", default=",".join(str(m) for m in METHODS))
    args = parser.parse_args()

    methods = [int(m) for m in args.methods.split(",")]
    if not methods or any(m not in METHODS for m in methods):
        sys.exit("--methods takes 1, 6 or both")
    entries = legacy_entries(args.fixtures, methods)
    if not entries:
        sys.exit("no shrunk or imploded entries in " + args.fixtures)
    target = int(args.megabytes * 1000 * 1000)
    dos_time, dos_date = 0x6000, 0x2C21  # 12:00, 2002-01-01

    body, central, count, total = bytearray(), bytearray(), 0, 0
    while total < target and count < MAX_ENTRIES:
        method, flags, crc, packed, size, short = entries[count % len(entries)]
        name = ("%05d/%s" % (count, short)).encode("ascii")
        offset = len(body)
        version = 10 if method == 1 else 20
        body += LOCAL_HEADER.pack(LOCAL_SIGNATURE, version, flags, method, dos_time | dos_date << 16, crc,
                                  len(packed), size, len(name), 0)
        body += name + packed
        central += CENTRAL_HEADER.pack(CENTRAL_SIGNATURE, 20, version, flags, method, dos_time, dos_date, crc,
                                       len(packed), size, len(name), 0, 0, 0, 0, 0x20, offset)
        central += name
        count += 1
        total += size
    end = END_RECORD.pack(END_SIGNATURE, 0, 0, count, count, len(central), len(body), 0)
    with open(args.output, "wb") as out:
        out.write(body + central + end)
    print("%s: %d entries, %.1f MB packed, %.1f MB extracted" %
          (args.output, count, (len(body) + len(central)) / 1e6, total / 1e6), file=sys.stderr)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Makes the round-trip archives of the inflate tests (at build time, into the build folder).

Usage: inflate_make_archives.py OUTDIR

The same sample files, made from a fixed seed, are deflated by Debian's `zip` at every level
(and with data descriptors, -fd) and by Python's zlib at every level and strategy, in archives
written here with and without data descriptors. Nothing is kept in the repository: the data
is rebuilt from the seed, and a missing `zip` only leaves its archives out.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SEED = 20261215


def sample_files():
    rng = random.Random(SEED)
    words = [
        "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(1, 9))) for _ in range(800)
    ]
    text = " ".join(rng.choice(words) + ("\n" if rng.random() < 0.08 else "") for _ in range(60000)).encode()
    noise = bytes(rng.getrandbits(8) for _ in range(70000))
    # Structured binary: records with small counters, like tables in an executable.
    records = b"".join(struct.pack("<IHHd", i * 7, i % 300, (i * 31) % 65536, i / 3.0) for i in range(14000))
    # Long runs and repeats at long distances, which exercise 258-byte matches, distance 1
    # and distances near 32 KiB.
    block = bytes(rng.getrandbits(8) for _ in range(32700))
    far = block + b"\0" * 5000 + block + bytes([7]) * 3000 + block[:20000]
    files = {
        "text.txt": text,
        "noise.bin": noise,
        "records.dat": records,
        "far.bin": far,
        "mixed.bin": text[:50000] + noise[:20000] + records[:60000] + far[:40000],
        "exact64k.bin": (text * 2)[:65536],
        "empty.txt": b"",
        "one.txt": b"x",
        "two.txt": b"ab",
    }
    return files


def raw_deflate(data, level, strategy=zlib.Z_DEFAULT_STRATEGY, mem_level=8):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, mem_level, strategy)
    return c.compress(data) + c.flush()


def write_zip(path, members, descriptors):
    """members: list of (name, plain, packed). Method 8 throughout."""
    out = bytearray()
    central = bytearray()
    for name, plain, packed in members:
        crc = zlib.crc32(plain) & 0xFFFFFFFF
        offset = len(out)
        flags = 0x0008 if descriptors else 0
        local_crc, local_c, local_u = (0, 0, 0) if descriptors else (crc, len(packed), len(plain))
        nb = name.encode()
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, 8, 0, 0x21, local_crc, local_c, local_u, len(nb), 0)
        out += nb + packed
        if descriptors:
            out += struct.pack("<IIII", 0x08074B50, crc, len(packed), len(plain))
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, 8, 0, 0x21, crc, len(packed),
                               len(plain), len(nb), 0, 0, 0, 0, 0, offset)
        central += nb
    start = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central), start, 0)
    with open(path, "wb") as f:
        f.write(out)


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    files = sample_files()

    strategies = {"filtered": zlib.Z_FILTERED, "huffman": zlib.Z_HUFFMAN_ONLY, "rle": zlib.Z_RLE,
                  "fixed": zlib.Z_FIXED}
    for level in range(0, 10):
        members = [(n, d, raw_deflate(d, level)) for n, d in files.items()]
        write_zip(os.path.join(outdir, "zlib-%d.zip" % level), members, False)
    for label, strategy in strategies.items():
        members = [(n, d, raw_deflate(d, 6, strategy)) for n, d in files.items()]
        write_zip(os.path.join(outdir, "zlib-%s.zip" % label), members, False)
    members = [(n, d, raw_deflate(d, 9, mem_level=1)) for n, d in files.items()]
    write_zip(os.path.join(outdir, "zlib-descriptor.zip"), members, True)

    zip_tool = shutil.which("zip")
    if zip_tool:
        with tempfile.TemporaryDirectory() as work:
            names = sorted(files)
            for n in names:
                with open(os.path.join(work, n), "wb") as f:
                    f.write(files[n])
            # zip stores what it cannot shrink; -Z deflate keeps it deflated anyway.
            runs = [("zip-%d.zip" % level, ["-%d" % level]) for level in range(1, 10)]
            runs.append(("zip-descriptor.zip", ["-6", "-fd"]))
            for archive, options in runs:
                target = os.path.join(outdir, archive)
                if os.path.exists(target):
                    os.remove(target)
                subprocess.run([zip_tool, "-q", "-X", "-Z", "deflate"] + options + [target] + names, cwd=work,
                               check=True)


if __name__ == "__main__":
    main()

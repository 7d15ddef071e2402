#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets.

Seeds come from the reference archives (when their folder exists) and from archives made
here with Python's zipfile and zlib (stored and deflated entries, data descriptors,
comments, a self-extractor stub, directories long enough for the reader's window). Each
target gets the seeds in its own input layout (see the comment at the top of each target):

    make_seeds.py OUT_DIR [--fixtures DIR] [--gif FILE ...]

OUT_DIR/<target>/ receives the files; existing files are replaced. GIF seeds are the files
given plus a few small pictures made with ImageMagick when `convert` is installed.
"""
import argparse
import hashlib
import io
import os
import random
import shutil
import struct
import subprocess
import tempfile
import zipfile
import zlib

METHOD_INDEX = {0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 5: 5, 6: 6, 8: 7}  # extract target's method byte
MAX_EXTRACT_DATA = 16384   # longer entries are cut: mutations on 40 KB inputs are slow
MAX_INFLATE_DATA = 65536
LOCAL_HEADER = struct.Struct("<IHHHIIIIHH")
CENTRAL_HEADER = struct.Struct("<IHHHHIIIIHHHHHII")
END_RECORD = struct.Struct("<IHHHHIIH")
DOS_TIME = 0x2B4A6C21


def save(folder, data, stem=None):
    os.makedirs(folder, exist_ok=True)
    name = stem or hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def sample_texts():
    rng = random.Random(1234)
    words = b"le vandolier quiz zeb archive fichier installation dossier".split()
    text = b" ".join(rng.choice(words) for _ in range(3000))
    return {
        "empty": b"",
        "one": b"A",
        "text": text,
        "runs": b"a" * 5000 + b"b" * 300 + bytes(range(256)) * 4,
        "random": bytes(rng.getrandbits(8) for _ in range(3000)),
        "long-distance": bytes(rng.getrandbits(8) for _ in range(1000)) * 40,
    }


def generated_archives():
    """(name, bytes) of archives made with zipfile, covering the reader's odd corners."""
    texts = sample_texts()
    archives = []

    def build(entries, comment=b"", compression=zipfile.ZIP_DEFLATED, level=None, stream=False):
        buffer = io.BytesIO()
        target = buffer
        if stream:  # a write-only stream makes zipfile use data descriptors
            class Unseekable(io.RawIOBase):
                def writable(self):
                    return True

                def write(self, b):
                    return buffer.write(b)

            target = Unseekable()
        with zipfile.ZipFile(target, "w", compression=compression, compresslevel=level) as archive:
            for name, data in entries:
                archive.writestr(name, data)
            archive.comment = comment
        return buffer.getvalue()

    entries = [(f"dir/{k}.txt", v) for k, v in texts.items()]
    archives.append(("deflated", build(entries)))
    archives.append(("stored", build(entries, compression=zipfile.ZIP_STORED)))
    archives.append(("fast", build(entries, level=1)))
    archives.append(("descriptors", build(entries, stream=True)))
    archives.append(("comment", build(entries[:2], comment=b"PK\x05\x06 in a comment " + b"x" * 40)))
    archives.append(("folders", build([("a/", b""), ("a/b/", b""), ("a/b/c.txt", b"c")])))
    archives.append(("hostile-names", build([("../up.txt", b"u"), ("a\\..\\b.txt", b"b"),
                                             ("/abs.txt", b"a"), ("c:drive.txt", b"d")])))
    archives.append(("empty", build([])))
    mz = bytearray(512)
    mz[0:2] = b"MZ"
    struct.pack_into("<HH", mz, 2, 0, 1)  # one 512-byte page: the image ends at 512
    archives.append(("selfextractor", bytes(mz) + build(entries[:2])))
    # Directories not where their offsets say: a stub put in front with the offsets left as
    # they were, and a directory offset of 0.
    plain = build(entries[:3], compression=zipfile.ZIP_STORED)
    archives.append(("stub", b"#!/bin/sh\nexit 0\n" * 8 + plain))
    zeroed = bytearray(plain)
    struct.pack_into("<I", zeroed, len(zeroed) - 6, 0)
    archives.append(("offset-zero", bytes(zeroed)))
    archives.append(("zip64", zip64_archive(entries[:2])))
    # The methods of the library of further methods that the extract target reaches.
    archives.append(("bzip2", build(entries, compression=zipfile.ZIP_BZIP2)))
    archives.append(("lzma", build(entries, compression=zipfile.ZIP_LZMA)))
    archives.extend(sevenzip_archives(texts))
    return archives


def sevenzip_archives(texts):
    """Deflate64 archives (and ZipCrypto ones, password "fuzz", as the extract target
    tries) written by 7zz, when it is installed."""
    if not shutil.which("7zz"):
        print("make_seeds: 7zz not installed; no deflate64 seeds")
        return []
    made = []
    with tempfile.TemporaryDirectory() as folder:
        names = []
        for k, v in texts.items():
            names.append(k + ".txt")
            with open(os.path.join(folder, k + ".txt"), "wb") as f:
                f.write(v)
        for stem, options in (("deflate64", ["-mm=Deflate64"]), ("deflate64-fast", ["-mm=Deflate64", "-mx=1"]),
                              ("zipcrypto", ["-mem=ZipCrypto", "-pfuzz"])):
            target = os.path.join(folder, stem + ".zip")
            subprocess.run(["7zz", "a", "-tzip", "-bso0", "-bsp0"] + options + [target] + names, cwd=folder,
                           check=True)
            with open(target, "rb") as f:
                made.append((stem, f.read()))
    return made


def zip64_archive(entries):
    """Stored entries whose sizes and offsets are all in ZIP64 extra fields, with a ZIP64
    end record and its locator before the end record, as writers of large archives make them."""
    local, central = b"", b""
    for name, data in entries:
        name = name.encode()
        crc = zlib.crc32(data)
        offset = len(local)
        local_extra = struct.pack("<HHQQ", 1, 16, len(data), len(data))
        local += LOCAL_HEADER.pack(0x04034B50, 45, 0, 0, DOS_TIME, crc, 0xFFFFFFFF, 0xFFFFFFFF, len(name),
                                   len(local_extra)) + name + local_extra + data
        extra = struct.pack("<HHQQQ", 1, 24, len(data), len(data), offset)
        central += CENTRAL_HEADER.pack(0x02014B50, 45, 45, 0, 0, DOS_TIME, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                                       len(name), len(extra), 0, 0, 0, 0x20, 0xFFFFFFFF) + name + extra
    record_at = len(local) + len(central)
    record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(entries), len(entries), len(central),
                         len(local))
    locator = struct.pack("<IIQI", 0x07064B50, 0, record_at, 1)
    end = END_RECORD.pack(0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return local + central + record + locator + end


def central_entry(name, offset, size=1, crc=0, method=0, comment=b""):
    return CENTRAL_HEADER.pack(0x02014B50, 20, 20, 0, method, DOS_TIME, crc, size, size,
                               len(name), 0, len(comment), 0, 0, 0x20, offset) + name + comment


def windowed_seeds():
    """dirread inputs in its "RPT!" layout: A = one stored entry, B = a directory entry
    repeated R times, C = whatever ends the directory and the end record."""
    name = b"f.bin"
    data = b"x"
    crc = zlib.crc32(data)
    a = LOCAL_HEADER.pack(0x04034B50, 20, 0, 0, DOS_TIME, crc, 1, 1, len(name), 0) + name + data
    b = central_entry(name, 0, crc=crc)
    seeds = []
    # An entry larger than the window, read whole on its own, between ordinary ones.
    big = central_entry(name, 0, crc=crc, comment=b"k" * 65000)
    end = END_RECORD.pack(0x06054B50, 0, 0, 1000, 1000, 999 * len(b) + len(big), len(a), 0)
    seeds.append(b"RPT!" + struct.pack("<HHH", len(a), len(b), 999) + a + b + big + end)
    for repeats, fill in ((1300, 0), (2000, 0), (1278, None)):
        c = b""
        if fill is None:  # one more entry sized so that the directory and signature are exactly 64000 bytes
            rest = 64000 - 4 - repeats * len(b) - 46 - len(name)
            c = central_entry(name, 0, crc=crc, comment=b"c" * rest)
        directory_size = repeats * len(b) + len(c)
        end = END_RECORD.pack(0x06054B50, 0, 0, 0, 0, directory_size, len(a), 0)
        body = a + b + c + end
        seeds.append(b"RPT!" + struct.pack("<HHH", len(a), len(b), repeats) + body)
    return seeds


def local_entries(archive_bytes):
    """(method, flags, compressed bytes, info) of every entry of an archive."""
    result = []
    try:
        archive = zipfile.ZipFile(io.BytesIO(archive_bytes))
    except zipfile.BadZipFile:
        return result
    for info in archive.infolist():
        start = info.header_offset
        fields = LOCAL_HEADER.unpack_from(archive_bytes, start)
        data_start = start + LOCAL_HEADER.size + fields[8] + fields[9]
        packed = archive_bytes[data_start:data_start + info.compress_size]
        result.append((info.compress_type, info.flag_bits, packed, info))
    return result


def extract_seed(method, flags, packed, size, crc, options=0, receiver=0):
    cut = packed[:MAX_EXTRACT_DATA]
    size_rules = 0x30  # compressed size exact, uncompressed size = N
    flag_byte = (flags & 0x0E) | (0xF1 if flags & 0x01 else 0)  # the target encrypts only with 0xF in the high nibble
    header = bytes([METHOD_INDEX.get(method, 0xF0 | (method & 0x0F)), flag_byte, size_rules])
    return header + struct.pack("<II", size, crc) + bytes([options, receiver]) + cut


def inflate_seed(control, data):
    return bytes(control) + data[:MAX_INFLATE_DATA]


def plain_contents(archive_bytes):
    """Contents of the entries Python can read (stored and deflated)."""
    out = []
    try:
        archive = zipfile.ZipFile(io.BytesIO(archive_bytes))
        for info in archive.infolist():
            if info.compress_type in (0, 8) and not info.is_dir() and not info.flag_bits & 0x01:
                out.append(archive.read(info))
    except (zipfile.BadZipFile, NotImplementedError, zlib.error):
        pass
    return out


def gif_seeds(out_dir, gif_files):
    folder = os.path.join(out_dir, "gif")
    for path in gif_files:
        if os.path.isfile(path):
            with open(path, "rb") as f:
                save(folder, f.read())
    convert = shutil.which("convert")
    if not convert:
        return
    recipes = [
        ["-size", "4x3", "xc:red"],
        ["-size", "16x16", "gradient:blue-yellow", "-colors", "7"],
        ["-size", "9x7", "xc:none", "-fill", "green", "-draw", "point 3,3"],
        ["-size", "20x20", "plasma:", "-colors", "200", "-interlace", "GIF"],
        ["-delay", "5", "-loop", "0", "-size", "8x8", "xc:red", "-size", "8x8", "xc:blue",
         "-dispose", "Previous", "-size", "4x4", "xc:green", "-page", "+2+2"],
        ["-delay", "0", "-loop", "3", "-size", "6x5", "xc:white", "-dispose", "Background",
         "-size", "6x5", "xc:none"],
    ]
    with tempfile.TemporaryDirectory() as scratch:
        for index, recipe in enumerate(recipes):
            target = os.path.join(scratch, f"{index}.gif")
            if subprocess.run([convert, *recipe, target], capture_output=True).returncode == 0:
                with open(target, "rb") as f:
                    save(folder, f.read())


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out_dir")
    parser.add_argument("--fixtures", default=None)
    parser.add_argument("--gif", nargs="*", default=[])
    args = parser.parse_args()

    archives = generated_archives()
    if args.fixtures and os.path.isdir(args.fixtures):
        for name in sorted(os.listdir(args.fixtures)):
            if name.lower().endswith(".zip"):
                with open(os.path.join(args.fixtures, name), "rb") as f:
                    archives.append((name, f.read()))
    else:
        print("make_seeds: no reference archives; seeds from generated archives only")

    for target in ("extract", "dirread", "inflate", "gif"):
        shutil.rmtree(os.path.join(args.out_dir, target), ignore_errors=True)

    for name, data in archives:
        save(os.path.join(args.out_dir, "dirread"), data, name)
        for method, flags, packed, info in local_entries(data):
            if info.is_dir():
                continue
            save(os.path.join(args.out_dir, "extract"),
                 extract_seed(method, flags, packed, info.file_size, info.CRC))
            save(os.path.join(args.out_dir, "extract"),
                 extract_seed(method, flags, packed[:200], info.file_size, info.CRC, options=0x01))
            save(os.path.join(args.out_dir, "extract"),
                 extract_seed(method, flags, packed, info.file_size, info.CRC, options=0x01, receiver=30))
    for seed in windowed_seeds():
        save(os.path.join(args.out_dir, "dirread"), seed)

    contents = [v for v in sample_texts().values()]
    for _, data in archives:
        contents.extend(plain_contents(data))
    controls = [(6, 8, 0, 0), (9, 6, 0, 0x10), (1, 50, 2, 0x08), (26, 8, 4, 0x05), (35, 6, 1, 0x02),
                (40, 0, 3, 0x03)]
    for index, data in enumerate(contents):
        save(os.path.join(args.out_dir, "inflate"), inflate_seed(controls[index % len(controls)], data))

    gif_seeds(args.out_dir, args.gif)
    for target in ("extract", "dirread", "inflate", "gif"):
        folder = os.path.join(args.out_dir, target)
        count = len(os.listdir(folder)) if os.path.isdir(folder) else 0
        print(f"make_seeds: {target}: {count} seeds")


if __name__ == "__main__":
    main()

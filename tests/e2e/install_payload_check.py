#!/usr/bin/env python3
"""Checks the payload that setup.exe carries: the archive's form, what its files are,
and that the generator gives the same bytes again.

Usage: install_payload_check.py PAYLOAD_ZIP GENERATOR_SCRIPT
"""
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

LOCAL_HEADER = struct.Struct("<IHHHHHIIIHH")
LOCAL_SIGNATURE = 0x04034B50
FLAG_MAXIMUM_COMPRESSION = 0x0002
FLAG_DATA_DESCRIPTOR = 0x0008
FLAG_ENCRYPTED = 0x0001
METHOD_DEFLATED = 8
VERSION_20 = 20


def check(archive_path):
    problems = []
    data = open(archive_path, "rb").read()
    with zipfile.ZipFile(archive_path) as archive:
        infos = archive.infolist()
        if archive.comment:
            problems.append("archive comment present")
        if len(infos) != 23:
            problems.append("%d entries instead of 23" % len(infos))
        kinds = {".jpg": 0, ".mid": 0, ".bmp": 0, ".txt": 0}
        total = 0
        for info in infos:
            name = info.filename
            if "/" in name or "\\" in name:
                problems.append("%s is not in the root folder" % name)
            if info.compress_type != METHOD_DEFLATED:
                problems.append("%s: method %d" % (name, info.compress_type))
            if info.flag_bits != FLAG_MAXIMUM_COMPRESSION:
                problems.append("%s: flags 0x%04x" % (name, info.flag_bits))
            if info.extract_version != VERSION_20:
                problems.append("%s: version needed %d" % (name, info.extract_version))
            fields = LOCAL_HEADER.unpack_from(data, info.header_offset)
            signature, version, flags, method = fields[0], fields[1], fields[2], fields[3]
            crc, packed, size = fields[6], fields[7], fields[8]
            if signature != LOCAL_SIGNATURE or version != VERSION_20 or method != METHOD_DEFLATED:
                problems.append("%s: local header" % name)
            if flags & (FLAG_DATA_DESCRIPTOR | FLAG_ENCRYPTED) or flags != FLAG_MAXIMUM_COMPRESSION:
                problems.append("%s: local flags 0x%04x" % (name, flags))
            if (crc, packed, size) != (info.CRC, info.compress_size, info.file_size):
                problems.append("%s: local sizes or CRC differ from the directory" % name)
            content = archive.read(info)  # checks the CRC too
            total += len(content)
            extension = os.path.splitext(name)[1]
            kinds[extension] = kinds.get(extension, 0) + 1
            if extension == ".jpg":
                # Baseline: a start-of-frame 0 marker, no progressive one.
                if not (content.startswith(b"\xFF\xD8\xFF\xE0") and content.endswith(b"\xFF\xD9")):
                    problems.append("%s is no JFIF file" % name)
                if b"\xFF\xC0" not in content or b"\xFF\xC2" in content:
                    problems.append("%s is not baseline" % name)
            elif extension == ".mid" and not content.startswith(b"MThd"):
                problems.append("%s is no MIDI file" % name)
            elif extension == ".bmp" and not content.startswith(b"BM"):
                problems.append("%s is no bitmap" % name)
            elif extension == ".txt":
                text = content.decode("cp1252")
                if "\u00e9" not in text or "\r\n" not in text:
                    problems.append("%s is not French text with CRLF lines" % name)
        if kinds != {".jpg": 20, ".mid": 1, ".bmp": 1, ".txt": 1}:
            problems.append("kinds of files: %s" % kinds)
        if not 400_000 <= total <= 600_000:
            problems.append("%d bytes once extracted" % total)
    return problems


def main(argv):
    archive, generator = argv[1], argv[2]
    problems = check(archive)
    with tempfile.TemporaryDirectory() as folder:
        again = os.path.join(folder, "again.zip")
        subprocess.run([sys.executable, generator, again], check=True)
        if open(again, "rb").read() != open(archive, "rb").read():
            problems.append("the generator gave different bytes on a second run")
    for problem in problems:
        print("FAILED:", problem)
    print("payload: %d bytes, %s" % (os.path.getsize(archive), "ok" if not problems else "%d problem(s)" % len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Writes a package from the record tables alone, with struct and zlib, so that
the library is checked against an encoder it has no part in.

usage: write_package.py OUT SOURCE_DIR
"""
import os
import struct
import sys
import zlib

ENTRY_MAGIC = 0x46960CA8
TRAILER_MAGIC = 0xABA0ED48
DIRECTORY, COMPRESSED, AUTOSCRIPT, MAINFILE = 0x1, 0x2, 0x100, 0x200


def extra(records):
    return b"".join(struct.pack("<HH", rid, len(data)) + data for rid, data in records)


def entry_record(name, comment, extra_bytes, flags, size, stored, time, entry_id):
    texts = name.encode() + b"\0" + comment.encode() + b"\0" + extra_bytes
    length = len(texts) + 48
    block = (b"\0" * 6 + struct.pack("<IQQQHIHHI", flags, size, stored, time, 0, entry_id, 0x0100,
                                      length, ENTRY_MAGIC))
    assert len(block) == 48
    return texts + block


def trailer_record(name, comment, extra_bytes, time, package_id):
    texts = name.encode() + b"\0" + comment.encode() + b"\0" + extra_bytes
    length = len(texts) + 48
    block = (b"\0" * 14 + struct.pack("<QIQHIHHI", 0, 0, time, 0, package_id, 0x0100, length,
                                       TRAILER_MAGIC))
    assert len(block) == 48
    return texts + block


def deflate_sync(data):
    # Level 2, a sync flush after every 128 KB, and no final block.
    c = zlib.compressobj(2)
    out = b""
    for i in range(0, len(data), 131072):
        out += c.compress(data[i:i + 131072]) + c.flush(zlib.Z_SYNC_FLUSH)
    return out


def filetime(unix_seconds):
    return (unix_seconds + 11644473600) * 10000000


def main():
    out_path, source = sys.argv[1], sys.argv[2]
    text = open(os.path.join(source, "big.txt"), "rb").read()
    readme = open(os.path.join(source, "readme.txt"), "rb").read()
    packed = deflate_sync(text)
    with open(out_path, "wb") as f:
        f.write(entry_record("docs", "", extra([(1, b"docs\0")]), DIRECTORY, 0, 0, 0, 0x101))
        f.write(readme)
        # An old-form time: a Unix time in the low dword.
        f.write(entry_record("docs\\readme.txt", "read me", extra([(1, b"readme.txt\0"), (40000, b"v")]),
                             MAINFILE, len(readme), len(readme), 1600000000, 0x202))
        f.write(packed)
        f.write(entry_record("data\\big.txt", "", b"", COMPRESSED | AUTOSCRIPT, len(text), len(packed),
                             filetime(1700000000), 0x303))
        f.write(trailer_record("Py", "written by python", extra([(33000, b"pkg")]), filetime(1700000000),
                               0xBEEF))


if __name__ == "__main__":
    main()

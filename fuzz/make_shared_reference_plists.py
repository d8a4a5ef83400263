#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the saved inputs of binary property lists whose arrays each hold the next one twice, the
# last holding one leaf object twice: a file a little larger than the leaf that a reader copying
# every use of an object would expand 2^levels times. With an empty array for a leaf, a few hundred
# bytes become 2^(levels + 1) values; with a data object or a string, a few kilobytes become
# gigabytes. Each is kept under the fuzzers' largest input (64 KB), so that none is cut short.
# Run from the source tree's top: fuzz/make_shared_reference_plists.py
import struct
from pathlib import Path


def shared_reference_plist(levels: int, leaf: bytes = b"\xa0") -> bytes:
    body = bytearray(b"bplist00")
    offsets = []
    for i in range(levels):
        offsets.append(len(body))
        body += bytes([0xA2, i + 1, i + 1])
    offsets.append(len(body))
    body += leaf
    table = len(body)
    offset_size = 2 if table < 0x10000 else 4
    for o in offsets:
        body += o.to_bytes(offset_size, "big")
    body += bytes(6) + bytes([offset_size, 1]) + struct.pack(">QQQ", len(offsets), 0, table)
    return bytes(body)


def sized_object(kind: int, payload: bytes) -> bytes:
    """An object whose marker carries a length: in its low four bits, or from 15 on in an integer after it."""
    units = len(payload) // 2 if kind == 0x6 else len(payload)
    if units < 15:
        return bytes([kind << 4 | units]) + payload
    return bytes([kind << 4 | 0xF, 0x12]) + struct.pack(">I", units) + payload


inputs = {f"shared-references-{levels}-levels.bplist": shared_reference_plist(levels) for levels in (20, 40)}
# One data object or string used 2^levels times: 16 MB of data (which the readers' byte budget
# still takes: it reads), then 64 MB, 4 GB and 2^52 bytes of data, a gigabyte of ASCII, 2^45 bytes of
# UTF-16 text (three bytes of UTF-8 for each unit).
for levels, size in ((12, 4 << 10), (14, 4 << 10), (18, 16 << 10), (40, 4 << 10)):
    inputs[f"shared-data-{size >> 10}k-{levels}-levels.bplist"] = shared_reference_plist(
        levels, sized_object(0x4, bytes(range(256)) * (size // 256)))
inputs["shared-string-1k-20-levels.bplist"] = shared_reference_plist(20, sized_object(0x5, b"x" * 1024))
inputs["shared-utf16-string-2k-32-levels.bplist"] = shared_reference_plist(
    32, sized_object(0x6, "\u20ac".encode("utf-16-be") * 1024))

for harness in ("plist", "state"):
    folder = Path("fuzz/regressions") / harness
    folder.mkdir(parents=True, exist_ok=True)
    for name, content in inputs.items():
        (folder / name).write_bytes(content)

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the saved inputs of binary property lists whose arrays each hold the next one twice: a few
# hundred bytes that a reader copying every use of an object would expand to 2^(levels + 1) values.
# Run from the source tree's top: fuzz/make_shared_reference_plists.py
import struct
from pathlib import Path


def shared_reference_plist(levels: int) -> bytes:
    body = bytearray(b"bplist00")
    offsets = []
    for i in range(levels):
        offsets.append(len(body))
        body += bytes([0xA2, i + 1, i + 1])
    offsets.append(len(body))
    body.append(0xA0)
    table = len(body)
    for o in offsets:
        body += struct.pack(">H", o)
    body += bytes(6) + bytes([2, 1]) + struct.pack(">QQQ", len(offsets), 0, table)
    return bytes(body)


for harness in ("plist", "state"):
    folder = Path("fuzz/regressions") / harness
    folder.mkdir(parents=True, exist_ok=True)
    for levels in (20, 40):
        (folder / f"shared-references-{levels}-levels.bplist").write_bytes(shared_reference_plist(levels))

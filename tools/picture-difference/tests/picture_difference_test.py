#!/usr/bin/python3
"""picture-difference on two small pictures whose figures are known: a pixel apart by more than 32, one
within it, a transparent one that equals white, and a column only one picture has."""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def write_png(path, width, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


tool = sys.argv[1]
with tempfile.TemporaryDirectory() as work:
    ours, theirs = os.path.join(work, "ours.png"), os.path.join(work, "theirs.png")
    write_png(ours, 3, [[(0, 0, 0, 255), (100, 100, 100, 255), (255, 0, 0, 0)]])
    write_png(theirs, 4, [[(40, 0, 0, 255), (100, 100, 110, 255), (255, 255, 255, 255), (0, 0, 0, 255)]])
    figures = json.loads(subprocess.run([tool, ours, theirs], check=True, capture_output=True, text=True).stdout)
    expected = {"mean": 50 / 9, "share": 1 / 3, "rmse": math.sqrt(1700 / 9) / 255}
    for key, value in expected.items():
        if not math.isclose(figures[key], value, rel_tol=1e-12):
            sys.exit(f"{key}: {figures[key]}, expected {value}")
    same = json.loads(subprocess.run([tool, ours, ours], check=True, capture_output=True, text=True).stdout)
    if same != {"mean": 0, "share": 0, "rmse": 0}:
        sys.exit(f"a picture against itself: {same}")
    bad = subprocess.run([tool, ours, os.path.join(work, "missing.png")], capture_output=True, text=True)
    if bad.returncode != 1 or "missing.png" not in bad.stderr:
        sys.exit(f"a missing picture: exit {bad.returncode}, {bad.stderr!r}")
print("picture-difference: ok")

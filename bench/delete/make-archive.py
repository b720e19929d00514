#!/usr/bin/env python3
"""make-archive.py ARCHIVE ENTRIES MEGABYTES: an archive of ENTRIES stored entries of equal size,
MEGABYTES in all, named e000000.bin on; the bytes are noise, the same every time."""
import random
import sys
import zipfile

path, entries, megabytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
size = megabytes * 1024 * 1024 // entries
rng = random.Random(21)
block = rng.randbytes(size + 4096)
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    for i in range(entries):
        start = (i * 37) % 4096
        z.writestr(zipfile.ZipInfo(f"e{i:06d}.bin", (2024, 1, 1, 0, 0, 0)), block[start : start + size])

"""Writes a stored ZIP archive of about SIZE_MIB MiB to PATH: 4 MiB entries of random bytes."""
import os
import sys
import zipfile

path, size_mib = sys.argv[1], int(sys.argv[2])
block = os.urandom(4 << 20)
with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_STORED) as z:
    for i in range(size_mib // 4):
        # Each entry differs from the others in its first bytes.
        z.writestr(f"part{i:04d}.bin", i.to_bytes(8, "little") + block[8:])
os.replace(path + ".part", path)

#!/usr/bin/env python3
"""Writes an archive whose names are stored in a code page without the UTF-8 flag, as archives made on
DOS and Windows systems are: python3 encoded_names.py OUTPUT CODEC NAME...

CODEC is a Python codec ("cp866", "cp932") the names are encoded with, or "hex" for names given as
their stored bytes in hexadecimal. Each entry holds its stored name's bytes in hexadecimal, so a test
sees which entry a file came from."""
import sys
import zipfile


class StoredAs(zipfile.ZipInfo):
    """An entry whose name goes into both headers as the given bytes, without the UTF-8 flag."""

    def __init__(self, raw):
        super().__init__(raw.decode('latin-1'), (2020, 2, 3, 4, 5, 6))
        self.raw = raw
        self.create_system = 0

    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits & ~0x800


def main():
    out, codec, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        for name in names:
            raw = bytes.fromhex(name) if codec == 'hex' else name.encode(codec)
            z.writestr(StoredAs(raw), raw.hex().encode())


if __name__ == '__main__':
    main()

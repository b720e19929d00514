#!/usr/bin/env python3
"""Writes the benchmark archives: make_data.py KIND OUTPUT (list-100k, list-100k-cp932, each-10k,
text-200m, text-1g)."""
import random
import sys
import zipfile


def list_100k(out):
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        for i in range(100000):
            z.writestr('folder%03d/entry%06d.txt' % (i // 1000, i), b'x' * (i % 61))


class Cp932Name(zipfile.ZipInfo):
    """An entry whose name is stored in code page 932 without the UTF-8 flag, as Japanese Windows writes."""

    def _encodeFilenameFlags(self):
        return self.filename.encode('cp932'), self.flag_bits & ~0x800


def list_100k_cp932(out):
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        for i in range(100000):
            z.writestr(Cp932Name('資料%03d/報告書ソース%06d.txt' % (i // 1000, i)), b'x' * (i % 61))


def each_10k(out):
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        for i in range(10000):
            z.writestr('part%02d/file%05d.txt' % (i // 500, i), ('line %d of the file\n' % i).encode() * (i % 40 + 1))


def text_200m(out):
    rng = random.Random(7)
    words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10)))
             for _ in range(6000)]
    lines = [' '.join(rng.choice(words) for _ in range(rng.randint(6, 14))) + '\n' for _ in range(4000)]
    size = 512 * 1024
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        for i in range(400):
            rng.shuffle(lines)
            text = ''.join(lines)
            while len(text) < size:
                text += text
            z.writestr('text/%03d.txt' % i, text[:size])


def text_1g(out):
    rng = random.Random(11)
    words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10)))
             for _ in range(20000)]
    lines = [' '.join(rng.choice(words) for _ in range(rng.randint(6, 14))) + '\n' for _ in range(20000)]
    total = 1 << 30
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        with z.open('big/text-1g.txt', 'w', force_zip64=True) as f:
            written = 0
            while written < total:
                rng.shuffle(lines)
                block = ''.join(lines).encode()[:total - written]
                f.write(block)
                written += len(block)


{'list-100k': list_100k, 'list-100k-cp932': list_100k_cp932, 'each-10k': each_10k,
 'text-200m': text_200m, 'text-1g': text_1g}[sys.argv[1]](sys.argv[2])

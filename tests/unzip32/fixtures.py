#!/usr/bin/env python3
"""Writes the archives the unzip engine tests read: python3 fixtures.py KIND OUTPUT."""
import struct
import sys
import zipfile
import zlib

DATE = (1998, 4, 22, 9, 5, 30)


def info(name, date=DATE, mode=None, system=3):
    zi = zipfile.ZipInfo(name, date)
    zi.create_system = system
    if mode is not None:
        zi.external_attr = mode << 16
    return zi


def listing(out):
    with zipfile.ZipFile(out, 'w') as z:
        z.writestr(info('docs/'), b'')
        z.writestr(info('docs/readme.txt'), b'hello world\n' * 100, zipfile.ZIP_DEFLATED)
        z.writestr(info('stored.bin', (2005, 12, 31, 23, 59, 58)), b'\x00\x01\x02' * 10, zipfile.ZIP_STORED)
        z.writestr(info('b/z.txt', (1980, 1, 1, 0, 0, 0)), b'z' * 5000, zipfile.ZIP_BZIP2)
        z.writestr(info('Grüße/ñame.txt'), b'utf8', zipfile.ZIP_DEFLATED)
        z.comment = b'an archive comment'


def cp437(out):
    # zipfile flags every non-ASCII name as UTF-8, so the CP437 bytes are put in by hand.
    with zipfile.ZipFile(out, 'w') as z:
        z.writestr(info('Gr\x01n\x02.txt'), b'cp437')
    data = open(out, 'rb').read().replace(b'Gr\x01n\x02.txt', b'Gr\x81n\xe1.txt')
    open(out, 'wb').write(data)


def many(out, count):
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:
        for i in range(count):
            z.writestr(info('d%03d/f%06d' % (i // 1000, i)), str(i).encode())


def hostile(out):
    with zipfile.ZipFile(out, 'w') as z:
        for name in ['../evil1.txt', 'sub/../../evil2.txt', '/abs/evil3.txt', 'C:\\win\\evil4.txt',
                     '..\\evil5.txt', 'a/./b//c.txt', 'good.txt']:
            z.writestr(info(name), ('content of ' + name).encode())


def links(out):
    with zipfile.ZipFile(out, 'w') as z:
        z.writestr(info('inside', mode=0o120777), b'good.txt')
        z.writestr(info('outside_abs', mode=0o120777), b'/etc')
        z.writestr(info('outside_rel', mode=0o120777), b'../../outside')
        z.writestr(info('through', mode=0o120777), b'../victim')
        z.writestr(info('through/x.txt', mode=0o100644), b'written through a link')
        z.writestr(info('loop', mode=0o120777), b'.')
        z.writestr(info('loop/../escape.txt', mode=0o100644), b'escape')
        z.writestr(info('good.txt', mode=0o100640), b'good')


def base(out, payload=b'payload ' * 64, method=zipfile.ZIP_STORED, name='one.txt'):
    with zipfile.ZipFile(out, 'w', method) as z:
        z.writestr(info(name), payload)
        z.writestr(info('two.txt'), b'second entry')
    return bytearray(open(out, 'rb').read())


def central_offset(data):
    eocd = data.rfind(b'PK\x05\x06')
    return eocd, struct.unpack_from('<I', data, eocd + 16)[0]


def damaged(out, kind):
    data = base(out)
    eocd, cd = central_offset(data)
    if kind == 'truncated':
        data = data[:len(data) // 2]
    elif kind == 'garbage':
        data = bytearray(b'this is no archive at all ' * 40)
    elif kind == 'empty':
        data = bytearray()
    elif kind == 'badcrc':
        data[30 + len('one.txt') + 3] ^= 0xFF
    elif kind == 'badoffset':
        struct.pack_into('<I', data, cd + 42, 0x7FFFFF00)
    elif kind == 'cdoutside':
        struct.pack_into('<I', data, eocd + 16, len(data) + 1000)
    elif kind == 'badcount':
        struct.pack_into('<HH', data, eocd + 8, 7, 7)
    elif kind == 'hugesize':
        # Both headers declare far more than the data: only the real bytes may be written.
        struct.pack_into('<I', data, 22, 0xFFFFFFF0)
        struct.pack_into('<I', data, cd + 24, 0xFFFFFFF0)
    elif kind == 'shortsize':
        struct.pack_into('<I', data, 22, 10)
        struct.pack_into('<I', data, cd + 24, 10)
    elif kind == 'badlocal':
        data[0:4] = b'XXXX'
    elif kind == 'method':
        struct.pack_into('<H', data, 8, 77)
        struct.pack_into('<H', data, cd + 10, 77)
    elif kind == 'overlap':
        # The second central entry points at the first one's data.
        second = data.find(b'PK\x01\x02', cd + 4)
        struct.pack_into('<I', data, second + 42, 0)
    elif kind == 'namelen':
        struct.pack_into('<H', data, cd + 28, 0xFFFF)
    else:
        raise SystemExit('unknown kind ' + kind)
    open(out, 'wb').write(data)


def bomb(out):
    # One deflated block of zeros, referenced by many central entries that each declare a large size.
    blob = zlib.compressobj(9, zlib.DEFLATED, -15)
    raw = blob.compress(b'\0' * (8 << 20)) + blob.flush()
    crc = zlib.crc32(b'\0' * (8 << 20))
    local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0x21, crc, len(raw), 8 << 20, 5, 0) + b'z0000'
    body = local + raw
    central = b''
    count = 200
    for i in range(count):
        name = b'z%04d' % i
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0x21, crc, len(raw),
                               8 << 20, len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, len(central), len(body), 0)
    open(out, 'wb').write(body + central + end)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind == 'listing':
        listing(out)
    elif kind == 'cp437':
        cp437(out)
    elif kind == 'many':
        many(out, int(sys.argv[3]))
    elif kind == 'hostile':
        hostile(out)
    elif kind == 'links':
        links(out)
    elif kind == 'bomb':
        bomb(out)
    elif kind == 'plain':
        base(out)
    else:
        damaged(out, kind)


if __name__ == '__main__':
    main()

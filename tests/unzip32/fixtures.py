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


def modes(out):
    # Stored modes a careless or hostile archiver may give: world-writable, set-id, sticky, none at all.
    with zipfile.ZipFile(out, 'w') as z:
        for name, mode in [('f0777', 0o100777), ('f0666', 0o100666), ('f4755', 0o104755),
                           ('f2775', 0o102775), ('f1777', 0o101777), ('f0640', 0o100640),
                           ('d0777/', 0o40777), ('d2777/', 0o42777), ('d1777/', 0o41777),
                           ('implied/inner/f0600', 0o100600)]:
            z.writestr(info(name, mode=mode), b'' if name.endswith('/') else name.encode())
        z.writestr(info('fnone', system=0), b'no mode stored')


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
    elif kind in ('swapped', 'swappedoverlap'):
        # The directory lists two.txt first, against the order of the data.
        def record_length(at):
            return 46 + sum(struct.unpack_from('<HHH', data, at + 28))
        second = cd + record_length(cd)
        one, two = data[cd:second], data[second:second + record_length(second)]
        if kind == 'swappedoverlap':
            # one.txt's data, as the directory states it, runs into two.txt's local header.
            struct.pack_into('<II', one, 20, 600, 600)
        data[cd:second + len(two)] = two + one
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


# A hand-made archive, for shapes no tool writes: every header field can be set.

TIME, DATE = 0x4AA3, 0x2496  # 09:05:06, 22 April 1998


class Item:
    def __init__(self, name, data, method=0, flags=0, size=None, crc=None, local_extra=b'', central_extra=b'',
                 local_method=None, local_flags=None, local_sig=0x04034b50, offset=None, fields=None):
        self.name = name if isinstance(name, bytes) else name.encode()
        self.stored = data if method == 0 else deflate(data) if method == 8 else data
        self.method, self.flags = method, flags
        self.size = len(data) if size is None else size
        self.crc = zlib.crc32(data) if crc is None else crc
        self.local_extra, self.central_extra = local_extra, central_extra
        self.local_method = method if local_method is None else local_method
        self.local_flags = flags if local_flags is None else local_flags
        self.local_sig = local_sig
        self.offset = offset  # None: where its local header was written
        self.fields = fields  # central (crc, csize, size, offset) as written, None: the real ones


def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def local_of(it):
    return struct.pack('<IHHHHHIIIHH', it.local_sig, 20, it.local_flags, it.local_method, TIME, DATE, it.crc,
                       len(it.stored), it.size, len(it.name), len(it.local_extra)) + it.name + it.local_extra


def central_of(it):
    crc, csize, size, offset = it.fields or (it.crc, len(it.stored), it.size, it.offset)
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x031E, 20, it.flags, it.method, TIME, DATE, crc, csize,
                       size, len(it.name), len(it.central_extra), 0, 0, 0, 0o100644 << 16, offset) + it.name + \
        it.central_extra


def end_of(count, cd_size, cd_offset, this_disk=None):
    return struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count if this_disk is None else this_disk, count, cd_size,
                       cd_offset, 0)


def zip64_end_of(count, cd_size, cd_offset, at, this_disk=None):
    record = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, count if this_disk is None else this_disk,
                         count, cd_size, cd_offset)
    locator = struct.pack('<IIQI', 0x07064b50, 0, at, 1)
    return record + locator + end_of(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)


def write_items(items, tail=None):
    """Local headers and data, then the directory; tail(body, directory) gives the end records."""
    body = b''
    for it in items:
        if it.offset is None:
            it.offset = len(body)
        body += local_of(it) + it.stored
    directory = b''.join(central_of(it) for it in items)
    if tail is None:
        return body + directory + end_of(len(items), len(directory), len(body))
    return body + directory + tail(body, directory)


PAYLOAD = b'payload ' * 64


def pair(**one):
    """one.txt (stored, the payload) shaped by the arguments, then a sound two.txt."""
    return [Item('one.txt', PAYLOAD, **one), Item('two.txt', b'second entry')]


def zip64_field(*values):
    return struct.pack('<HH', 1, 8 * len(values)) + b''.join(struct.pack('<Q', v) for v in values)


def aes_field(version=2, strength=3, method=8):
    return struct.pack('<HHH2sBH', 0x9901, 7, version, b'AE', strength, method)


def hand_made(kind):
    if kind == 'dupzip64':
        # Two Zip64 fields in one.txt's record: a reader could take either.
        items = pair(central_extra=zip64_field(len(PAYLOAD), len(PAYLOAD), 0) +
                     zip64_field(len(PAYLOAD), len(PAYLOAD), 0))
        items[0].fields = (zlib.crc32(PAYLOAD), 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
        return write_items(items)
    if kind == 'diskcounts':
        return write_items(pair(), lambda body, cd: end_of(2, len(cd), len(body), this_disk=1))
    if kind == 'diskcounts64':
        return write_items(pair(), lambda body, cd: zip64_end_of(2, len(cd), len(body), len(body) + len(cd),
                                                                 this_disk=1))
    if kind == 'zip64end':
        return write_items(pair(), lambda body, cd: zip64_end_of(2, len(cd), len(body), len(body) + len(cd)))
    if kind == 'twoends':
        # An earlier directory and end record in which one.txt is two.txt's data; the last one is sound.
        items = pair()
        good = write_items(items)
        body_len = items[1].offset + len(local_of(items[1])) + len(items[1].stored)
        body, good_tail = good[:body_len], good[body_len:]
        forged = Item('one.txt', b'second entry')
        forged.offset = items[1].offset
        forged_cd = central_of(forged) + central_of(items[1])
        forged_end = end_of(2, len(forged_cd), body_len)
        start = body_len + len(forged_cd) + len(forged_end)
        good_cd = good_tail[:-22]
        return body + forged_cd + forged_end + good_cd + end_of(2, len(good_cd), start)
    if kind == 'localmethod':
        return write_items(pair(local_method=8))
    if kind == 'localcrypt':
        return write_items(pair(local_flags=1))
    if kind == 'emptyname':
        # An entry whose stored name has no byte at all.
        return write_items([Item('', b'nameless'), Item('two.txt', b'second entry')])
    if kind == 'cryptshort':
        # Flagged encrypted in both headers, yet no byte of data: not even the encryption header.
        return write_items([Item('one.txt', b'', flags=1), Item('two.txt', b'second entry')])
    if kind == 'aesshort':
        field = aes_field()
        return write_items([Item('one.txt', b'12345', method=99, flags=1, local_extra=field, central_extra=field),
                            Item('two.txt', b'second entry')])
    if kind == 'aesfield':
        # A deflated entry with a wrong CRC, carrying an AES field although it is not encrypted.
        field = aes_field(version=2)
        return write_items(pair(method=8, crc=zlib.crc32(PAYLOAD) ^ 1, local_extra=field, central_extra=field))
    if kind == 'locatorpast':
        # The Zip64 locator points far past the end of the file; the record itself is right before it.
        return write_items(pair(), lambda body, cd: zip64_end_of(2, len(cd), len(body), len(body) + len(cd) + 4096))
    if kind == 'locatorend':
        # The Zip64 record the locator points at would run past the end of the file.
        return write_items(pair(), lambda body, cd: zip64_end_of(2, len(cd), len(body), len(body) + len(cd) + 60))
    if kind == 'badextra':
        # An extended timestamp field in one.txt's record that declares more bytes than its block holds.
        return write_items(pair(central_extra=struct.pack('<HHB', 0x5455, 9, 1) + struct.pack('<I', 893235930)))
    if kind == 'nulname':
        return write_items([Item(b'ab\0cd.txt', b'zero byte'), Item('ok.txt', b'ok')])
    if kind == 'unicodepath':
        return unicode_path(True)
    if kind == 'unicodepath-stale':
        return unicode_path(False)
    return None


def unicode_path(matching):
    # As the zip tool writes names on systems with 8-bit names: the raw name in the local code page, its
    # UTF-8 form in a Unicode Path field that carries the raw name's CRC.
    raw = 'Grüße.txt'.encode('latin-1')
    utf8 = 'Grüße.txt'.encode()
    crc = zlib.crc32(raw if matching else b'another name')
    field = struct.pack('<HHBI', 0x7075, 5 + len(utf8), 1, crc) + utf8
    return write_items([Item(raw, b'unicode path', local_extra=field, central_extra=field)])


STUB = b'#!/bin/sh\necho unpacking\nexit 0\n' + bytes(range(256)) * 4


def prefixed(kind):
    """A program in front of the pair: 'prefixed' with offsets that do not count it; 'nooffset' with no
    program but a directory offset of 0; 'nooffset-prefixed' with offsets that count the program and a
    directory offset of 0; 'nooffset64' as 'nooffset', the offset 0 being in the Zip64 end record."""
    if kind == 'prefixed':
        return STUB + write_items(pair())
    stub = STUB if kind == 'nooffset-prefixed' else b''
    items = pair()
    for it in items:
        it.offset = len(stub) + sum(len(local_of(x)) + len(x.stored) for x in items[:items.index(it)])
    body = stub + b''.join(local_of(it) + it.stored for it in items)
    cd = b''.join(central_of(it) for it in items)
    if kind == 'nooffset64':
        return body + cd + zip64_end_of(2, len(cd), 0, len(body) + len(cd))
    return body + cd + end_of(2, len(cd), 0)


def bomb_forged(out, kind):
    """Entries that look apart to one reading of the archive (the second Zip64 field of each, or the last
    end record) while another reading (the first field, or an earlier end record) takes them all from
    one stream of 8 MiB of zeros at the end of the data; kind 'zip64' or 'twoends'."""
    zeros = b'\0' * (8 << 20)
    stream, crc, count = deflate(zeros), zlib.crc32(zeros), 50
    name = lambda i: b'z0000' if kind == 'twoends' else b'z%04d' % i  # an earlier reader compared names

    def local(n, csize):
        return struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, TIME, DATE, crc, csize, len(zeros), len(n),
                           0) + n

    # Each entry's own small slot: a local header and ten bytes that are no deflate stream.
    body, decoys = b'', []
    for i in range(count):
        decoys.append(len(body))
        body += local(name(i), 10) + b'\xff' * 10
    shared = len(body)
    body += local(b'z0000', len(stream)) + stream

    def record(n, csize, offset, extra=b''):
        return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x031E, 20, 0, 8, TIME, DATE, crc, csize,
                           len(zeros), len(n), len(extra), 0, 0, 0, 0, offset) + n + extra

    if kind == 'zip64':
        cd = b''.join(record(name(i), 0xFFFFFFFF, 0xFFFFFFFF,
                             zip64_field(len(zeros), len(stream), shared) + zip64_field(len(zeros), 10, decoys[i]))
                      for i in range(count))
        data = body + cd + end_of(count, len(cd), len(body))
    else:
        bomb_cd = b''.join(record(name(i), len(stream), shared) for i in range(count))
        bomb_end = end_of(count, len(bomb_cd), len(body))
        apart_cd = b''.join(record(name(i), 10, decoys[i]) for i in range(count))
        start = len(body) + len(bomb_cd) + len(bomb_end)
        data = body + bomb_cd + bomb_end + apart_cd + end_of(count, len(apart_cd), start)
    open(out, 'wb').write(data)


def decoding(out, size, damage):
    """big.txt, deflated, of size bytes of text, shaped by damage; then a sound two.txt."""
    block = b''.join(b'line %d of the text, %d\n' % (i, i * 7919 % 10007) for i in range(4000))
    data = (block * (size // len(block) + 1))[:size]
    big = Item('big.txt', data)  # stored first: the level does not matter here, the time does
    fast = zlib.compressobj(1, zlib.DEFLATED, -15)
    big.stored, big.method, big.local_method = fast.compress(data) + fast.flush(), 8, 8
    if damage == 'flipped':
        middle = len(big.stored) // 2
        big.stored = big.stored[:middle] + bytes([big.stored[middle] ^ 0x55]) + big.stored[middle + 1:]
    elif damage == 'truncated':
        big.stored = big.stored[:len(big.stored) // 2]
    elif damage == 'longer':
        big.size -= 1
    elif damage == 'shorter':
        big.size += 1
    open(out, 'wb').write(write_items([big, Item('two.txt', b'second entry')]))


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
    elif kind == 'modes':
        modes(out)
    elif kind == 'plain':
        base(out)
    elif kind == 'decoding':
        decoding(out, int(sys.argv[3]), sys.argv[4])
    elif kind in ('bomb-zip64', 'bomb-twoends'):
        bomb_forged(out, kind[5:])
    elif kind in ('prefixed', 'nooffset', 'nooffset-prefixed', 'nooffset64'):
        open(out, 'wb').write(prefixed(kind))
    elif hand_made(kind) is not None:
        open(out, 'wb').write(hand_made(kind))
    else:
        damaged(out, kind)


if __name__ == '__main__':
    main()

#!/usr/bin/python3
# Writes a small image with 2,048-byte sectors whose UDF descriptors are
# made here with an independent CRC (crcmod's XMODEM): the recognition
# sequence BEA01/NSR02/TEA01, an anchor at sector 256 pointing at a volume
# descriptor sequence at sector 32, and in that sequence a descriptor
# pointer. Kinds:
#   loop   the pointer points back at its own sector (a looping disc)
#   chain  the pointer leads on to sector 64, where a logical volume
#          descriptor named by the second argument and a terminator stand
# Usage: udf_image.py <image> <kind> [name]
import struct
import sys

import crcmod.predefined

crc16 = crcmod.predefined.mkCrcFun('xmodem')
SECTOR = 2048


def descriptor(tag_id, location, body):
    body = body.ljust(SECTOR - 16, b'\0')
    crc_len = 496
    crc = crc16(body[:crc_len])
    tag = struct.pack('<HHBBHHHI', tag_id, 3, 0, 0, 1, crc, crc_len, location)
    checksum = (sum(tag[0:4]) + sum(tag[5:16])) & 0xFF
    tag = tag[:4] + bytes([checksum]) + tag[5:]
    return tag + body


def put(image, sector, data):
    image[sector * SECTOR:sector * SECTOR + len(data)] = data


def dstring(text, size):
    raw = b'\x08' + text.encode('ascii')
    return raw.ljust(size - 1, b'\0') + bytes([len(raw)])


def main():
    path, kind = sys.argv[1], sys.argv[2]
    name = sys.argv[3] if len(sys.argv) > 3 else 'CHAINED'
    image = bytearray(SECTOR * 300)
    for i, ident in enumerate([b'BEA01', b'NSR02', b'TEA01']):
        put(image, 16 + i, b'\0' + ident + b'\x01')
    # Anchor: main sequence extent (length, location) at bytes 16-23.
    put(image, 256, descriptor(2, 256, struct.pack('<II', 16 * SECTOR, 32)))
    if kind == 'loop':
        # Sequence number, then the next extent: (length, location) = itself.
        put(image, 32, descriptor(3, 32, struct.pack('<III', 1, 16 * SECTOR, 32)))
    else:
        put(image, 32, descriptor(3, 32, struct.pack('<III', 1, 16 * SECTOR, 64)))
        lvd = bytearray(SECTOR - 16)
        lvd[0:4] = struct.pack('<I', 2)  # sequence number
        lvd[84 - 16:84 - 16 + 128] = dstring(name, 128)
        put(image, 64, descriptor(6, 64, bytes(lvd)))
        put(image, 65, descriptor(8, 65, b''))
    with open(path, 'wb') as f:
        f.write(image)


main()

#!/usr/bin/env python3
"""Writes the golden map files beside the tests, packed field by field with struct
(independent of the program's codec). Run from this folder after a reviewed change."""
import struct

def header(checksum, tracking, devices, submaps):
    return struct.pack('<IIBBBB', 0x7A921A4D, checksum, tracking, devices, submaps, 0)

def submap(id, cw, cdeg, base, first, maxdist, points, top, bottom, quat, nimbet_h,
           helper, deviation, cw2, temps, members):
    b = struct.pack('<IBBH', 0x50617288, id, cw, cdeg)
    b += struct.pack('<iii', *base)
    b += bytes(first) + struct.pack('<BBH', maxdist, len(points), 0)
    pts = b''.join(struct.pack('<hh', *p) for p in points)
    b += pts + bytes(32 - len(pts))
    b += struct.pack('<hh', top, bottom) + struct.pack('<ffff', *quat)
    b += struct.pack('<iBBB', nimbet_h, helper, deviation, cw2) + bytes(temps) + bytes(5)
    for i in range(4):
        adr, h = members[i] if i < len(members) else (0, 0)
        b += struct.pack('<Bh', adr, h)
    b += bytes(1)
    assert len(b) == 108
    return b

def device(adr, version, pos, default_h, activity, flags, owl, block=None):
    b = struct.pack('<IB', 0x1A2B3C4F, adr) + bytes(version)
    b += struct.pack('<iiiiIBI', *pos, default_h, activity, flags, owl)
    assert len(b) == 36
    if block is not None:
        b += struct.pack('<B', len(block)) + b''.join(struct.pack('<I', w) for w in block)
    return b

def tail(map_flags, ulto_id):
    return struct.pack('<IIIII', 0x9A742D01, map_flags, 0, 0, ulto_id)

def two_submaps_five_devices():
    b = header(0x12345678, 3, 5, 2)
    b += submap(0, 0x05, 3025, (1000, -2000, 300), (5, 6, 0, 0), 0x80 | 40,
                [(0, 0), (500, 0), (0, -400)], 250, -20, (1.0, 0.0, 0.0, 0.0), 1200,
                0, 40, 0, (5, 0, 0), [(5, 0), (6, -123)])
    b += submap(1, 0x24, 35950, (0, 0, 0), (6, 0, 0, 0), 158, [], 0, 0,
                (0.5, 0.5, 0.5, 0.5), 0, 6, 40, 0, (5, 1, 2), [(6, 10)])
    b += device(0, (7, 1, 0, 24, 0, 0), (0, 0, 0), 0, 0, 0x03, 1)
    b += device(5, (7, 40, 1, 22, 0, 0), (1000, -2000, 300), 0, 0, 0x83, 1)
    b += device(6, (7, 40, 1, 22, 0, 0), (4000, -2000, -934), 0, 1, 0x43, 2)
    b += device(20, (6, 3, 0, 23, 1, 0), (2000, -1000, 800), 1100, 0, 0x23, 3, [0x5, 0x80000000])
    b += device(30, (1, 2, 3, 10, 0, 0), (2500, -1500, 0), 400, 0, 0x03, 4)
    b += tail(0x11, 255)
    assert len(b) == 437
    return b

def frozen_triangle_and_mobile():
    b = header(0, 3, 5, 1)
    b += submap(0, 0x21, 0, (0, 0, 0), (5, 6, 7, 0), 0x80 | 30, [], 0, 0,
                (1.0, 0.0, 0.0, 0.0), 1000, 0, 40, 0, (5, 0, 0), [(5, 0), (6, 0), (7, 0)])
    b += device(0, (7, 1, 0, 24, 0, 0), (0, 0, 0), 0, 0, 0x03, 1)
    b += device(5, (7, 40, 1, 22, 0, 0), (0, 0, 0), 0, 0, 0x83, 1)
    b += device(6, (7, 40, 1, 22, 0, 0), (4000, 0, 0), 0, 0, 0x83, 1)
    b += device(7, (7, 40, 1, 22, 0, 0), (0, 3000, 0), 0, 2, 0x83, 1)
    b += device(20, (6, 3, 0, 23, 1, 0), (1000, 1000, 0), 1000, 0, 0x23, 1, [0x1])
    b += tail(0, 255)
    assert len(b) == 325
    return b

def frozen_square_one_asleep(mobiles=(20,)):
    """Beacons 5, 6, 7 awake at three corners of a 6 m square, 8 asleep at the fourth,
    the mobiles inside: a frozen map the measuring world can be laid out to match."""
    b = header(0, 3, 5 + len(mobiles), 1)
    b += submap(0, 0x21, 0, (0, 0, 0), (5, 6, 7, 8), 0x80 | 30, [], 0, 0,
                (1.0, 0.0, 0.0, 0.0), 0, 0, 40, 0, (5, 0, 0), [(5, 0), (6, 0), (7, 0), (8, 0)])
    b += device(0, (7, 1, 0, 24, 0, 0), (0, 0, 0), 0, 0, 0x03, 1)
    b += device(5, (7, 40, 1, 22, 0, 0), (0, 0, 0), 0, 0, 0x83, 1)
    b += device(6, (7, 40, 1, 22, 0, 0), (6000, 0, 0), 0, 0, 0x83, 1)
    b += device(7, (7, 40, 1, 22, 0, 0), (6000, 6000, 0), 0, 0, 0x83, 1)
    b += device(8, (7, 40, 1, 22, 0, 0), (0, 6000, 0), 0, 2, 0x83, 1)
    for m in mobiles:
        b += device(m, (6, 3, 0, 23, 1, 0), (3000, 3000, 0), 0, 0, 0x23, 1, [0x1])
    assert len(b) == 12 + 108 + 5 * 36 + len(mobiles) * 41
    b += tail(0, 255)
    return b

def distances():
    b = struct.pack('<II', 0x8A297B14, 0)
    b += struct.pack('<BBIBB', 5, 6, 4000, 0x02, 0)
    b += struct.pack('<BBIBB', 5, 20, 2500, 0x02, 0)
    assert len(b) == 24
    return b

for name, data in [('map_two_submaps.bin', two_submaps_five_devices()),
                   ('map_frozen_triangle.bin', frozen_triangle_and_mobile()),
                   ('map_frozen_square.bin', frozen_square_one_asleep()),
                   ('map_frozen_square_pair.bin', frozen_square_one_asleep((20, 21, 22))),
                   ('distances_pair.bin', distances())]:
    with open(name, 'wb') as f:
        f.write(data)

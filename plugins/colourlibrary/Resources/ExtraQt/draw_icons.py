#!/usr/bin/env python3
"""Draws the search field's three pictures (grey on transparent, 4x4 supersampled) as PNG files
beside this script: run it again after changing a shape here."""
import math
import os
import struct
import zlib

GREY = (96, 96, 96)


def png(path, width, height, coverage):
    rows = b""
    for y in range(height):
        row = b"\0"
        for x in range(width):
            a = max(0.0, min(1.0, coverage(x, y)))
            row += bytes(GREY) + bytes([int(round(a * 255))])
        rows += row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def supersampled(inside):
    def coverage(x, y):
        n = 0
        for i in range(4):
            for j in range(4):
                n += inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4)
        return n / 16
    return coverage


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def magnifier(x, y):  # a ring and its handle
    r = math.hypot(x - 6.5, y - 6.5)
    return (3.6 <= r <= 5.2) or segment_distance(x, y, 10.2, 10.2, 14.5, 14.5) <= 1.2


def cancel(x, y):  # a filled disc with a cross cut out of it
    if math.hypot(x - 8, y - 8) > 7.5:
        return False
    return min(segment_distance(x, y, 5, 5, 11, 11), segment_distance(x, y, 5, 11, 11, 5)) > 0.9


def drop_down(x, y):  # a triangle pointing down
    return 2 <= y <= 6 and abs(x - 5) <= (6 - y) * 1.0 + 0.5 and y >= 2


here = os.path.dirname(os.path.abspath(__file__))
png(os.path.join(here, "DoSearch.png"), 16, 16, supersampled(magnifier))
png(os.path.join(here, "CancelSearch.png"), 16, 16, supersampled(cancel))
png(os.path.join(here, "DropDownIndicator.png"), 10, 8, supersampled(drop_down))

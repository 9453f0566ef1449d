#!/usr/bin/python3
"""Reference bytes of the acquisition pipe's tests, computed with numpy from the same synthetic
image as the test producer: every sample a function of its line, column and plane.

usage: acq_reference.py ROWS COLUMNS PLANES BITS RUN OPERATION [VALUES...]
operations: line | pixel | plane | select K | crop TOP LEFT HEIGHT WIDTH | trans4 | ct44 |
            addalpha line|pixel | premultiply | palette INKS COLOURS |
            curve GAMMA100 line|pixel (8-bit samples through round(255 (v/255)^(GAMMA100/100)))
The bytes go to standard output."""
import sys
import numpy as np


def image(rows, cols, planes, bits, run):
    r = np.arange(rows, dtype=np.uint64).reshape(1, rows, 1)
    c = (np.arange(cols, dtype=np.uint64) // run).reshape(1, 1, cols)
    p = np.arange(planes, dtype=np.uint64).reshape(planes, 1, 1)
    v = r * 7 + c * 13 + p * 61 + ((r * c) >> 2) + (((c * c * 2654435761) & 0xFFFFFFFF) >> 7)
    v &= 0xFFFFFFFF
    if bits < 32:
        v &= (1 << bits) - 1
    return v.astype(np.uint32)


def pack(values, bits):
    values = np.asarray(values).ravel()
    if bits == 1:
        return np.packbits(values.astype(np.uint8)).tobytes()
    return values.astype({8: '<u1', 16: '<u2', 32: '<u4'}[bits]).tobytes()


def runs(bitrow):
    padded = np.concatenate(([0], bitrow.astype(np.int8), [0]))
    edges = np.flatnonzero(np.diff(padded))
    words = np.concatenate(([len(edges)], edges)).astype('<u4')
    return words.tobytes()


def pairs(row):
    change = np.flatnonzero(row[1:] != row[:-1]) + 1
    values = list(row[change - 1])
    ends = list(change)
    if row[-1] != 0:
        values.append(row[-1])
        ends.append(len(row))
    out = [len(values)]
    for v, e in zip(values, ends):
        out += [int(v), int(e)]
    return np.array(out, dtype='<u4').tobytes()


def main(argv):
    if len(argv) == 2 and argv[1] in ('-h', '--help'):
        print(__doc__)
        return 0
    if len(argv) < 7:
        print(__doc__, file=sys.stderr)
        return 2
    rows, cols, planes, bits, run = (int(a) for a in argv[1:6])
    op, values = argv[6], [int(a) for a in argv[7:]]
    img = image(rows, cols, planes, bits, run)
    out = bytearray()
    if op == 'line':
        for y in range(rows):
            for p in range(planes):
                out += pack(img[p, y], bits)
    elif op == 'pixel':
        for y in range(rows):
            out += pack(img[:, y, :].T, bits)
    elif op == 'plane':
        for p in range(planes):
            for y in range(rows):
                out += pack(img[p, y], bits)
    elif op == 'select':
        for y in range(rows):
            out += pack(img[values[0], y], bits)
    elif op == 'crop':
        top, left, height, width = values
        for y in range(top, top + height):
            for p in range(planes):
                out += pack(img[p, y, left:left + width], bits)
    elif op == 'trans4':
        for y in range(rows):
            for p in range(planes):
                out += runs(img[p, y])
    elif op == 'ct44':
        for y in range(rows):
            out += pairs(img[0, y])
    elif op == 'addalpha':
        full = np.concatenate((img, np.full((1, rows, cols), 255, dtype=np.uint32)))
        for y in range(rows):
            if values and values[0] == 1:
                out += pack(full[:, y, :].T, 8)
            else:
                for p in range(planes + 1):
                    out += pack(full[p, y], 8)
    elif op == 'premultiply':
        # the last plane is alpha; colours become round(c * a / 255) (background 0)
        alpha = img[-1].astype(np.float64)
        for y in range(rows):
            for p in range(planes):
                if p == planes - 1:
                    out += pack(img[p, y], 8)
                else:
                    c = img[p, y].astype(np.float64)
                    prod = np.where(alpha[y] == 0, 0, np.floor(c * alpha[y] / 255.0 + 0.5))
                    out += pack(prod, 8)
    elif op == 'palette':
        inks, colours = values
        table = (np.arange(colours * inks, dtype=np.uint32) * 37 % 251).reshape(colours, inks)
        for y in range(rows):
            idx = img[0, y] % colours
            for k in range(inks):
                out += pack(table[idx, k], 8)
    elif op == 'curve':
        curve = np.floor(255.0 * (np.arange(256) / 255.0) ** (values[0] / 100.0) + 0.5).astype(np.uint32)
        mapped = curve[img]
        for y in range(rows):
            if len(values) > 1 and values[1] == 1:
                out += pack(mapped[:, y, :].T, 8)
            else:
                for p in range(planes):
                    out += pack(mapped[p, y], 8)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    sys.stdout.buffer.write(bytes(out))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

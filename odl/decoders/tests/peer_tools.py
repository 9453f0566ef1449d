#!/usr/bin/python3
"""Helpers of the decoder tests around the peer tools.

usage: peer_tools.py COMMAND ARGS...

  mktiff OUT WIDTH HEIGHT BITS RAW   an uncompressed single-strip TIFF (BITS 1: min-is-white
                                     bilevel, 8: grey) holding the packed rows of RAW
  strips IN OUT                      the strips of a TIFF's first image, concatenated
  pdf OUT FILTER DATA                a PDF whose object 4 is a stream of DATA with FILTER
  zlib LEVEL IN OUT                  zlib.compress at LEVEL
  a85 IN OUT                         base64.a85encode(adobe=True)
"""
import base64
import struct
import sys
import zlib


def mktiff(out, width, height, bits, raw):
    data = open(raw, "rb").read()
    tags = [(256, 4, width), (257, 4, height), (258, 3, bits), (259, 3, 1),
            (262, 3, 0 if bits == 1 else 1), (273, 4, 0), (277, 3, 1), (278, 4, height),
            (279, 4, len(data))]
    ifd_offset = 8
    data_offset = ifd_offset + 2 + 12 * len(tags) + 4
    body = struct.pack("<H", len(tags))
    for tag, kind, value in tags:
        if tag == 273:
            value = data_offset
        if kind == 3:
            body += struct.pack("<HHIHH", tag, kind, 1, value, 0)
        else:
            body += struct.pack("<HHII", tag, kind, 1, value)
    body += struct.pack("<I", 0)
    open(out, "wb").write(b"II*\0" + struct.pack("<I", ifd_offset) + body + data)


def strips(path, out):
    b = open(path, "rb").read()
    order = "<" if b[:2] == b"II" else ">"
    (ifd,) = struct.unpack(order + "I", b[4:8])
    (n,) = struct.unpack(order + "H", b[ifd:ifd + 2])
    sizes = {3: 2, 4: 4}
    fields = {}
    for i in range(n):
        tag, kind, count, raw = struct.unpack(order + "HHI4s", b[ifd + 2 + 12 * i: ifd + 14 + 12 * i])
        size = sizes.get(kind, 1)
        where = raw if size * count <= 4 else b[struct.unpack(order + "I", raw)[0]:][:size * count]
        fmt = order + ("H" if size == 2 else "I" if size == 4 else "B") * count
        fields[tag] = struct.unpack(fmt, where[:size * count])
    data = b"".join(b[o:o + c] for o, c in zip(fields[273], fields[279]))
    open(out, "wb").write(data)


def pdf(out, filt, data):
    stream = open(data, "rb").read()
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
            b"<< /Length %d /Filter /%s >>\nstream\n" % (len(stream), filt.encode()) + stream +
            b"\nendstream"]
    text = b"%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(text))
        text += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    xref = len(text)
    text += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offsets:
        text += b"%010d 00000 n \n" % o
    text += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    open(out, "wb").write(text)


# The number of arguments of each command.
ARGUMENTS = {"mktiff": 5, "strips": 2, "pdf": 3, "zlib": 3, "a85": 2}


def main():
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        sys.stdout.write(__doc__)
        return 0
    if len(sys.argv) < 2 or ARGUMENTS.get(sys.argv[1]) != len(sys.argv) - 2:
        sys.stderr.write(__doc__)
        return 2
    cmd = sys.argv[1]
    a = sys.argv[2:]
    if cmd == "mktiff":
        mktiff(a[0], int(a[1]), int(a[2]), int(a[3]), a[4])
    elif cmd == "strips":
        strips(a[0], a[1])
    elif cmd == "pdf":
        pdf(a[0], a[1], a[2])
    elif cmd == "zlib":
        open(a[2], "wb").write(zlib.compress(open(a[1], "rb").read(), int(a[0])))
    elif cmd == "a85":
        open(a[1], "wb").write(base64.a85encode(open(a[0], "rb").read(), adobe=True))
    return 0


sys.exit(main())

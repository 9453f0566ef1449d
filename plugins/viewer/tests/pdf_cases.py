#!/usr/bin/python3
"""Writes one small PDF page (50 mm square) of images and colour spaces for the preview's PDF road.

Cases (positions in millimetres from the top left corner):
- images N: a DeviceCMYK image (5, 5, 20, 20), a DeviceGray image (27, 5, 20, 20) and an image in
  the Separation "Test Red 123" (5, 27, 20, 20), each N x N samples of smooth ramps, Flate
  compressed; a cyan square (27, 27, 20, 20) beside them;
- mesh: a Coons patch mesh (type 6) of 10 x 10 patches over DeviceCMYK (5, 5, 40, 40), cyan
  rising left to right, magenta bottom to top, black 10 %;
- jpeg: a grey DCT image of 64 x 64 samples (5, 5, 40, 40);
- jpeg-variants: grey DCT images (64 x 64 samples, black on the left to white on the right,
  with a white square in the top left quarter) of 12 x 12 mm as real files carry them, in three
  rows of three: cjpeg -grayscale (5, 5), progressive (19, 5), with an Adobe APP14 marker (33, 5);
  /Decode [1 0] (5, 19), an ICCBased space of one component (19, 19), inside a Form XObject (33,
  19); two by two sampling (5, 33), restart markers every row and an embedded ICC profile (19,
  33), an inline image (33, 33);
- jpeg-damaged: grey JPEGs as damaged files carry them: an XObject whose data has a byte before
  the JPEG's start marker (5, 5, 20, 20), an inline image with a second white-space byte after
  ID (27, 5, 20, 20), an inline image cut after half its data (5, 27, 20, 20), and a black
  square (27, 27, 20, 20);
- indexed: Indexed images: 4 bits over DeviceCMYK (5 x 4 samples, 5, 5, 20, 20), 2 bits over
  DeviceCMYK with a reversed Decode (27, 5, 20, 20), 8 bits over DeviceRGB (5, 27, 20, 20) and
  8 bits over DeviceGray (27, 27, 20, 20);
- indexed-icc: Indexed images over an ICC-based RGB space (5, 5, 20, 20) and over Lab (27, 5, 20, 20),
  and below each the same colours as a direct image of its base space (5, 27 and 27, 27);
- truncated: a DeviceCMYK image of 4000 x 4000 samples with 1000 bytes of data (5, 5, 40, 20), a
  DeviceGray image of 400 x 400 samples with 4000 bytes (ten rows of grey, 5, 26, 40, 19) and a
  magenta square (5, 46, 10, 3);
- truncated-filtered: DeviceCMYK images whose filtered data ends early, each at a row's end: a
  Flate image of 200 x 200 samples with 50 rows (5, 5, 40, 12), an ASCII85 and Flate image of
  300 x 150 samples with 60 rows (5, 19, 40, 12) and an inline ASCII85 and Flate image of
  100 x 100 samples with 30 rows (5, 33, 40, 12);
- devn-shadings: on a page of 2 inches (300 pixels at 150 ppi), shadings of types 1, 3, 5 and 7
  in a DeviceN of the spot "Test Red 123" and Black, each in a square of 120 pixels whose sides
  lie on pixel edges: a function
  shading (the spot rising left to right, Black bottom to top; 12, 12 pixels from the top left
  corner), a radial shading from the spot at its centre to Black at its rim, extended (156, 12),
  a lattice of 3 x 3 vertices (12, 156) and a tensor-product patch with straight sides (156, 156);
- smask-bc: luminosity soft masks of the graphics state whose backdrop (/BC) is neither black nor
  white, over a cyan square (5..25) and a spot square (27..47) in each row: a DeviceGray group
  with /BC [0.3] that paints white (5..15) (row 5..15), a DeviceRGB group with /BC [0.6 0.6 0.6]
  that paints black (5..15) (row 18..28), and a DeviceRGB group with /BC [1 0 0] (luminosity
  0.3) that paints grey 0.5 (27..37) (row 31..41);
- rgb-image-black: DeviceRGB images of 8 x 8 samples: black (5, 5, 20, 20), neutral grey 128
  (27, 5, 20, 20), a ramp of neutral greys from black to white left to right (5, 27, 40, 6) and
  the colour 200 50 30 (5, 35, 20, 6); beside them fills of the same colour (27, 35, 18, 6) and
  of "0 0 0 rg" (5, 43, 40, 5);
- all: the Separation "All" at full tint (5, 5, 20, 20) and at half tint (27, 5, 20, 20), a spot
  square (5, 27, 20, 20) and a square of the four process inks (27, 27, 20, 20);
- black: "0 0 0 rg" (5, 5, 20, 20), "0 g" (27, 5, 20, 20), "0.5 g" (5, 27, 20, 20) and a CMYK
  square (27, 27, 20, 20);
- tint-extra: a Separation "Test Red 123" whose type 4 tint transform leaves five values for
  DeviceCMYK (5, 5, 40, 40);
- grey16-grounds: grounds of cyan 60 % (0..25 mm across) and of the spot "Test Red 123" at 70 %
  (25..50 mm), under DeviceGray images of 16 bits, ramps from black on the left to white on the
  right of 64 x 8 samples across both grounds: an XObject (5, 8, 40, 14) and an inline image
  (5, 28, 40, 14);
- no-pages: a document whose page tree has no pages.

Usage: pdf_cases.py CASE out.pdf
"""
import io
import struct
import sys
import zlib

MM = 72 / 25.4
SIDE = 50.0
PAGE = SIDE * MM
SPOT = "[/Separation /Test#20Red#20123 /DeviceCMYK << /FunctionType 2 /Domain [0 1] " \
       "/C0 [0 0 0 0] /C1 [0 0.9 0.8 0.1] /N 1 >>]"


def box(x, y, w, h):
    """A rectangle in millimetres from the top left corner as PDF 're' operands."""
    return "%.3f %.3f %.3f %.3f re" % (x * MM, PAGE - (y + h) * MM, w * MM, h * MM)


def place(x, y, w, h):
    """The 'cm' that puts the unit square on a rectangle in millimetres from the top left corner."""
    return "%.3f 0 0 %.3f %.3f %.3f cm" % (w * MM, h * MM, x * MM, PAGE - (y + h) * MM)


class Pdf:
    def __init__(self):
        self.objects = []

    def add(self, body):
        self.objects.append(body if isinstance(body, bytes) else body.encode("latin-1"))
        return len(self.objects)

    def stream(self, head, data):
        return self.add(("<< %s /Length %d >>\nstream\n" % (head, len(data))).encode() + data + b"\nendstream")

    def write(self, out, root):
        data = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for number, body in enumerate(self.objects, 1):
            offsets.append(len(data))
            data += b"%d 0 obj\n" % number + body + b"\nendobj\n"
        xref = len(data)
        data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for offset in offsets:
            data += b"%010d 00000 n \n" % offset
        data += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(self.objects) + 1, root, xref)
        with open(out, "wb") as f:
            f.write(data)


def page(pdf, content, resources):
    """Adds the catalog, the page tree and one page; returns the catalog's number."""
    contents = pdf.stream("", content.encode("latin-1"))
    catalog = pdf.add("<< /Type /Catalog /Pages %d 0 R >>" % (len(pdf.objects) + 2))
    pages = pdf.add("<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % (len(pdf.objects) + 2))
    pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %.3f %.3f] /Contents %d 0 R /Resources %s >>" %
            (pages, PAGE, PAGE, contents, resources))
    return catalog


def ramps(n, channels):
    """Smooth ramps of n x n samples: the first channel rises left to right, the second top to
    bottom, the third along the diagonal, the fourth stays at 51."""
    import numpy as np
    ramp = (np.arange(n, dtype=np.float64) * 255.0 / max(1, n - 1)).round().astype(np.uint8)
    x = np.broadcast_to(ramp[None, :], (n, n))
    y = np.broadcast_to(ramp[:, None], (n, n))
    d = ((x.astype(np.uint16) + y) // 2).astype(np.uint8)
    planes = [x, y, d, np.full((n, n), 51, np.uint8)][:channels]
    return np.stack(planes, axis=-1).tobytes()


def case_images(pdf, n):
    cmyk = pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceCMYK "
                      "/BitsPerComponent 8 /Filter /FlateDecode" % (n, n), zlib.compress(ramps(n, 4), 6))
    grey = pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 /Filter /FlateDecode" % (n, n), zlib.compress(ramps(n, 1), 6))
    spot = pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s "
                      "/BitsPerComponent 8 /Filter /FlateDecode" % (n, n, SPOT), zlib.compress(ramps(n, 1), 6))
    content = "\n".join([
        "q " + place(5, 5, 20, 20) + " /C Do Q",
        "q " + place(27, 5, 20, 20) + " /G Do Q",
        "q " + place(5, 27, 20, 20) + " /S Do Q",
        "1 0 0 0 k " + box(27, 27, 20, 20) + " f",
    ]) + "\n"
    return page(pdf, content, "<< /XObject << /C %d 0 R /G %d 0 R /S %d 0 R >> >>" % (cmyk, grey, spot))


def case_mesh(pdf):
    patches, x0, y0, side = 10, 5 * MM, PAGE - 45 * MM, 40 * MM
    data = bytearray()

    def coordinate(v, lo, hi):
        return struct.pack(">H", int(round((v - lo) / (hi - lo) * 65535)))

    def colour(u, v):
        return bytes([int(round(u * 255)), int(round(v * 255)), 0, 26])

    for row in range(patches):
        for col in range(patches):
            u0, u1, v0, v1 = col / patches, (col + 1) / patches, row / patches, (row + 1) / patches

            def point(i, j):
                # p_ij: i along x (left to right), j along y (bottom to top), thirds of the patch.
                return (x0 + side * (u0 + (u1 - u0) * i / 3), y0 + side * (v0 + (v1 - v0) * j / 3))

            order = [(0, 0), (0, 1), (0, 2), (0, 3), (1, 3), (2, 3), (3, 3), (3, 2), (3, 1), (3, 0), (2, 0), (1, 0)]
            data += b"\x00"
            for i, j in order:
                px, py = point(i, j)
                data += coordinate(px, 0, PAGE) + coordinate(py, 0, PAGE)
            data += colour(u0, v0) + colour(u0, v1) + colour(u1, v1) + colour(u1, v0)
    shading = pdf.stream("/ShadingType 6 /ColorSpace /DeviceCMYK /BitsPerCoordinate 16 /BitsPerComponent 8 "
                         "/BitsPerFlag 8 /Decode [0 %.3f 0 %.3f 0 1 0 1 0 1 0 1]" % (PAGE, PAGE), bytes(data))
    return page(pdf, "/M sh\n", "<< /Shading << /M %d 0 R >> >>" % shading)


def case_jpeg(pdf):
    from PIL import Image
    import numpy as np
    n = 64
    ramp = (np.arange(n) * 255 // (n - 1)).astype(np.uint8)
    grey = Image.fromarray(np.broadcast_to(ramp[None, :], (n, n)).copy(), "L")
    out = io.BytesIO()
    grey.save(out, "JPEG", quality=95)
    image = pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                       "/BitsPerComponent 8 /Filter /DCTDecode" % (n, n), out.getvalue())
    return page(pdf, "q " + place(5, 5, 40, 40) + " /J Do Q\n", "<< /XObject << /J %d 0 R >> >>" % image)


def grey_jpeg(*options):
    """A grey JPEG of 64 x 64 samples made by libjpeg's cjpeg with the given options: a ramp from
    black (left) to white (right), a white square in its top left quarter."""
    import subprocess
    n = 64
    samples = bytearray(x * 255 // (n - 1) for _ in range(n) for x in range(n))
    for y in range(4, 28):
        samples[y * n + 4:y * n + 28] = b"\xff" * 24
    pgm = b"P5 %d %d 255\n" % (n, n) + bytes(samples)
    return subprocess.run(["cjpeg", "-grayscale", "-quality", "95", *options], input=pgm, capture_output=True,
                          check=True).stdout


def with_adobe_marker(jpeg):
    """The JPEG with an Adobe APP14 marker (transform 0, no colour transform) after its SOI."""
    marker = b"\xff\xee\x00\x0eAdobe\x00\x64\x00\x00\x00\x00\x00"
    return jpeg[:2] + marker + jpeg[2:]


def case_jpeg_variants(pdf):
    with open("/usr/share/color/icc/ghostscript/default_gray.icc", "rb") as f:
        gray_profile = pdf.stream("/N 1 /Alternate /DeviceGray", f.read())

    def image(data, space="/DeviceGray", extra=""):
        return pdf.stream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace %s /BitsPerComponent 8 "
                          "/Filter /DCTDecode %s" % (space, extra), data)

    baseline = grey_jpeg()
    images = {
        "A": image(baseline),
        "B": image(grey_jpeg("-progressive")),
        "C": image(with_adobe_marker(baseline)),
        "D": image(baseline, extra="/Decode [1 0]"),
        "E": image(baseline, "[/ICCBased %d 0 R]" % gray_profile),
        "G": image(grey_jpeg("-sample", "2x2")),
        "H": image(grey_jpeg("-restart", "1", "-icc", "/usr/share/color/icc/ghostscript/default_gray.icc")),
    }
    form = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /A %d 0 R >> >>" %
                      images["A"], b"/A Do\n")
    places = {"A": (5, 5), "B": (19, 5), "C": (33, 5), "D": (5, 19), "E": (19, 19), "F": (33, 19), "G": (5, 33),
              "H": (19, 33)}
    content = ["q %s /%s Do Q" % (place(x, y, 12, 12), name) for name, (x, y) in places.items()]
    content.append("q %s BI /W 64 /H 64 /CS /G /BPC 8 /F /DCT ID" % place(33, 33, 12, 12))
    data = "\n".join(content).encode() + b"\n" + grey_jpeg("-sample", "1x1") + b"\nEI Q\n"
    images["F"] = form
    xobjects = " ".join("/%s %d 0 R" % (k, v) for k, v in sorted(images.items()))
    contents = pdf.stream("", data)
    catalog = pdf.add("<< /Type /Catalog /Pages %d 0 R >>" % (len(pdf.objects) + 2))
    pages = pdf.add("<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % (len(pdf.objects) + 2))
    pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %.3f %.3f] /Contents %d 0 R /Resources << /XObject << %s >> "
            ">> >>" % (pages, PAGE, PAGE, contents, xobjects))
    return catalog


def case_jpeg_damaged(pdf):
    jpeg = grey_jpeg()
    stray = pdf.stream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray "
                       "/BitsPerComponent 8 /Filter /DCTDecode", b"\n" + jpeg)
    inline = "BI /W 64 /H 64 /CS /G /BPC 8 /F /DCT ID\n"
    data = b"".join([
        ("q %s /S Do Q\n" % place(5, 5, 20, 20)).encode(),
        ("q %s %s\n" % (place(27, 5, 20, 20), inline)).encode(), jpeg, b"\nEI Q\n",
        ("q %s %s" % (place(5, 27, 20, 20), inline)).encode(), jpeg[:len(jpeg) // 2], b"\nEI Q\n",
        ("0 0 0 1 k %s f\n" % box(27, 27, 20, 20)).encode(),
    ])
    contents = pdf.stream("", data)
    catalog = pdf.add("<< /Type /Catalog /Pages %d 0 R >>" % (len(pdf.objects) + 2))
    pages = pdf.add("<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % (len(pdf.objects) + 2))
    pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %.3f %.3f] /Contents %d 0 R /Resources << /XObject << "
            "/S %d 0 R >> >> >>" % (pages, PAGE, PAGE, contents, stray))
    return catalog


def pack(indices, bits, width):
    """Rows of indices packed at the given bits per sample, each row padded to a byte."""
    out = bytearray()
    for r in range(0, len(indices), width):
        acc, count = 0, 0
        for v in indices[r:r + width]:
            acc = acc << bits | v
            count += bits
            while count >= 8:
                out.append(acc >> (count - 8) & 0xFF)
                count -= 8
        if count:
            out.append(acc << (8 - count) & 0xFF)
    return bytes(out)


def hexstring(data):
    return "<" + data.hex() + ">"


def case_indexed(pdf):
    cmyk16 = bytes(v for i in range(16) for v in (i * 17, 255 - i * 17, (i * 64) % 256, (i % 4) * 60))
    four = pdf.stream("/Type /XObject /Subtype /Image /Width 5 /Height 4 /ColorSpace [/Indexed /DeviceCMYK 15 %s] "
                      "/BitsPerComponent 4" % hexstring(cmyk16), pack([(3 * i + 1) % 16 for i in range(20)], 4, 5))
    cmyk4 = bytes([255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255])
    two = pdf.stream("/Type /XObject /Subtype /Image /Width 3 /Height 3 /ColorSpace [/Indexed /DeviceCMYK 3 %s] "
                     "/BitsPerComponent 2 /Decode [3 0]" % hexstring(cmyk4), pack([i % 4 for i in range(9)], 2, 3))
    rgb = bytes([0, 0, 0, 255, 255, 255, 128, 128, 128, 64, 64, 64])
    eight = pdf.stream("/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace [/Indexed /DeviceRGB 3 %s] "
                       "/BitsPerComponent 8" % hexstring(rgb), bytes([0, 1, 2, 3, 3, 2, 1, 0]))
    grey = pdf.stream("/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace [/Indexed /DeviceGray 3 <0040A0FF>] "
                      "/BitsPerComponent 8", bytes([0, 1, 2, 3]))
    content = "\n".join([
        "q " + place(5, 5, 20, 20) + " /A Do Q",
        "q " + place(27, 5, 20, 20) + " /B Do Q",
        "q " + place(5, 27, 20, 20) + " /C Do Q",
        "q " + place(27, 27, 20, 20) + " /D Do Q",
    ]) + "\n"
    return page(pdf, content, "<< /XObject << /A %d 0 R /B %d 0 R /C %d 0 R /D %d 0 R >> >>" % (four, two, eight, grey))


def case_indexed_icc(pdf):
    with open("/usr/share/color/icc/ghostscript/srgb.icc", "rb") as f:
        profile = pdf.stream("/N 3 /Alternate /DeviceRGB", f.read())
    icc = "[/ICCBased %d 0 R]" % profile
    lab = "[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-128 127 -128 127] >>]"
    rgb = bytes([0, 0, 0, 255, 255, 255, 128, 128, 128, 64, 64, 64])
    labs = bytes([0, 128, 128, 255, 128, 128, 128, 128, 128, 64, 160, 90])
    order = [0, 1, 2, 3]

    def indexed(base, palette):
        return pdf.stream("/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace [/Indexed %s 3 %s] "
                          "/BitsPerComponent 8" % (base, hexstring(palette)), bytes(order))

    def direct(base, palette):
        return pdf.stream("/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace %s /BitsPerComponent 8" % base,
                          b"".join(palette[3 * i:3 * i + 3] for i in order))

    images = [indexed(icc, rgb), indexed(lab, labs), direct(icc, rgb), direct(lab, labs)]
    content = "\n".join([
        "q " + place(5, 5, 20, 20) + " /A Do Q",
        "q " + place(27, 5, 20, 20) + " /B Do Q",
        "q " + place(5, 27, 20, 20) + " /C Do Q",
        "q " + place(27, 27, 20, 20) + " /D Do Q",
    ]) + "\n"
    return page(pdf, content, "<< /XObject << /A %d 0 R /B %d 0 R /C %d 0 R /D %d 0 R >> >>" % tuple(images))


def case_truncated(pdf):
    image = pdf.stream("/Type /XObject /Subtype /Image /Width 4000 /Height 4000 /ColorSpace /DeviceCMYK "
                       "/BitsPerComponent 8", bytes([255, 0, 0, 0]) * 250)
    grey = pdf.stream("/Type /XObject /Subtype /Image /Width 400 /Height 400 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8", bytes([128]) * 4000)
    content = "q " + place(5, 5, 40, 20) + " /T Do Q\nq " + place(5, 26, 40, 19) + " /G Do Q\n0 1 0 0 k " + \
        box(5, 46, 10, 3) + " f\n"
    return page(pdf, content, "<< /XObject << /T %d 0 R /G %d 0 R >> >>" % (image, grey))


def flate_rows(row, rows):
    """Flate data of the given rows of a row, flushed, without the stream's end: the data stops
    where those rows end."""
    z = zlib.compressobj(6)
    return z.compress(row * rows) + z.flush(zlib.Z_FULL_FLUSH)


def case_truncated_filtered(pdf):
    import base64
    flate = pdf.stream("/Type /XObject /Subtype /Image /Width 200 /Height 200 /ColorSpace /DeviceCMYK "
                       "/BitsPerComponent 8 /Filter /FlateDecode", flate_rows(bytes([255, 0, 0, 0]) * 200, 50))
    a85 = base64.a85encode(flate_rows(bytes([0, 200, 0, 40]) * 300, 60), wrapcol=72) + b"~>"
    both = pdf.stream("/Type /XObject /Subtype /Image /Width 300 /Height 150 /ColorSpace /DeviceCMYK "
                      "/BitsPerComponent 8 /Filter [/ASCII85Decode /FlateDecode]", a85)
    inline = base64.a85encode(flate_rows(bytes([0, 0, 255, 0]) * 100, 30), wrapcol=72).decode() + "~>"
    content = "\n".join([
        "q " + place(5, 5, 40, 12) + " /F Do Q",
        "q " + place(5, 19, 40, 12) + " /B Do Q",
        "q " + place(5, 33, 40, 12) + " BI /W 100 /H 100 /CS /CMYK /BPC 8 /F [/A85 /Fl] ID\n" + inline + "\nEI Q",
    ]) + "\n"
    return page(pdf, content, "<< /XObject << /F %d 0 R /B %d 0 R >> >>" % (flate, both))


def case_devn_shadings(pdf):
    from paint_pages import SPOT_BLACK, SPOT_BLACK_TINT
    px = 72 / 150  # one pixel at 150 ppi, in points

    def x(p):
        return p * px

    def y(p):
        return PAGE - p * px

    tint = pdf.stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", SPOT_BLACK_TINT.encode())
    space = SPOT_BLACK % ("%d 0 R" % tint)
    identity = pdf.stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1]", b"{ }")
    function = pdf.add("<< /ShadingType 1 /ColorSpace %s /Domain [0 1 0 1] /Matrix [%.4f 0 0 %.4f %.4f %.4f] "
                       "/Function %d 0 R >>" % (space, x(120), x(120), x(12), y(132), identity))
    radial = pdf.add("<< /ShadingType 3 /ColorSpace %s /Coords [%.4f %.4f 0 %.4f %.4f %.4f] /Extend [true true] "
                     "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0] /C1 [0 1] /N 1 >> >>" %
                     (space, x(216), y(72), x(216), y(72), x(60)))

    def xy(px_, py_):
        return struct.pack(">II", int(round(x(px_) / PAGE * 0xFFFFFFFF)), int(round(y(py_) / PAGE * 0xFFFFFFFF)))

    def tints(*v):
        return b"".join(struct.pack(">H", int(round(t * 65535))) for t in v)

    def mesh(kind, data, extra):
        return pdf.stream("/ShadingType %d /ColorSpace %s /BitsPerCoordinate 32 /BitsPerComponent 16 %s "
                          "/Decode [0 %.4f 0 %.4f 0 1 0 1]" % (kind, space, extra, PAGE, PAGE), data)

    lattice = [(12, 276, (1, 0)), (72, 276, (0.5, 0.5)), (132, 276, (0, 1)),
               (12, 216, (0.8, 0.1)), (72, 216, (0.2, 0.2)), (132, 216, (0.3, 0.9)),
               (12, 156, (0, 0.6)), (72, 156, (1, 1)), (132, 156, (0.6, 0))]
    five = mesh(5, b"".join(xy(a, b) + tints(*t) for a, b, t in lattice), "/VerticesPerRow 3")
    # The patch's sixteen points, its sides straight: the boundary counter-clockwise from the
    # bottom left corner, then the four inner points.
    x0, y0, x1, y1 = 156, 276, 276, 156  # left, bottom, right, top in pixels from the top left
    w, h = x1 - x0, y1 - y0
    points = [(x0, y0), (x0, y0 + h / 3), (x0, y0 + 2 * h / 3), (x0, y1), (x0 + w / 3, y1), (x0 + 2 * w / 3, y1),
              (x1, y1), (x1, y0 + 2 * h / 3), (x1, y0 + h / 3), (x1, y0), (x0 + 2 * w / 3, y0), (x0 + w / 3, y0),
              (x0 + w / 3, y0 + h / 3), (x0 + w / 3, y0 + 2 * h / 3), (x0 + 2 * w / 3, y0 + 2 * h / 3),
              (x0 + 2 * w / 3, y0 + h / 3)]
    corners = [(1, 0), (0, 1), (0.3, 0.3), (0.9, 0.5)]
    seven = mesh(7, bytes([0]) + b"".join(xy(a, b) for a, b in points) + b"".join(tints(*t) for t in corners),
                 "/BitsPerFlag 8")

    def clip(left, top):
        return "%.4f %.4f %.4f %.4f re W n" % (x(left), y(top + 120), x(120), x(120))

    content = "\n".join(["q %s /F sh Q" % clip(12, 12), "q %s /R sh Q" % clip(156, 12), "/L sh", "/T sh"]) + "\n"
    return page(pdf, content, "<< /Shading << /F %d 0 R /R %d 0 R /L %d 0 R /T %d 0 R >> >>" %
                (function, radial, five, seven))


def smask_rows(pdf, rows):
    """Rows of luminosity soft masks: each (group space, BC, what the group paints) masks a cyan
    square (5..25) and a spot square (27..47), row i at 5 + 13 i."""
    states, content = [], []
    for i, (space, backdrop, draw) in enumerate(rows):
        group = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 %.3f %.3f] /Group << /S /Transparency /CS %s >>" %
                           (PAGE, PAGE, space), (draw + " f\n").encode())
        states.append("/M%d << /Type /ExtGState /SMask << /S /Luminosity /G %d 0 R /BC %s >> >>" % (i, group, backdrop))
        top = 5 + 13 * i
        content += ["q /M%d gs 1 0 0 0 k %s f Q" % (i, box(5, top, 20, 10)),
                    "q /M%d gs /Spot cs 1 scn %s f Q" % (i, box(27, top, 20, 10))]
    return page(pdf, "\n".join(content) + "\n",
                "<< /ExtGState << %s >> /ColorSpace << /Spot %s >> >>" % (" ".join(states), SPOT))


def case_smask_bc(pdf):
    return smask_rows(pdf, [("/DeviceGray", "[0.3]", "1 g " + box(5, 5, 10, 10)),
                            ("/DeviceRGB", "[0.6 0.6 0.6]", "0 0 0 rg " + box(5, 18, 10, 10)),
                            ("/DeviceCMYK", "[0 0 0 0.5]", "0 0 0 0 k " + box(27, 31, 10, 10))])


def case_smask_bc_rgb(pdf):
    return smask_rows(pdf, [("/DeviceRGB", "[1 0 0]", "1 0 0 rg " + box(5, 5, 10, 10)),
                            ("/DeviceRGB", "[0 0 1]", "0 0 1 rg " + box(27, 18, 10, 10)),
                            ("/DeviceRGB", "[0.2 0.7 0.4]", "0.2 0.7 0.4 rg " + box(5, 31, 10, 10))])


def case_rgb_image_black(pdf):
    def rgb(data):
        return pdf.stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8", data)

    black = rgb(bytes(3 * 64))
    grey = rgb(bytes([128]) * 3 * 64)
    ramp = rgb(bytes(v for _ in range(8) for x in range(8) for v in [x * 255 // 7] * 3))
    colour = rgb(bytes([200, 50, 30]) * 64)
    content = "\n".join([
        "q " + place(5, 5, 20, 20) + " /B Do Q",
        "q " + place(27, 5, 20, 20) + " /G Do Q",
        "q " + place(5, 27, 40, 6) + " /R Do Q",
        "q " + place(5, 35, 20, 6) + " /C Do Q",
        "%.6f %.6f %.6f rg %s f" % (200 / 255, 50 / 255, 30 / 255, box(27, 35, 18, 6)),
        "0 0 0 rg " + box(5, 43, 40, 5) + " f",
    ]) + "\n"
    return page(pdf, content, "<< /XObject << /B %d 0 R /G %d 0 R /R %d 0 R /C %d 0 R >> >>" %
                (black, grey, ramp, colour))


def case_all(pdf):
    everything = "[/Separation /All /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 1 1 1] /N 1 >>]"
    content = "\n".join([
        "/All cs 1 scn " + box(5, 5, 20, 20) + " f",
        "/All cs 0.5 scn " + box(27, 5, 20, 20) + " f",
        "/Spot cs 1 scn " + box(5, 27, 20, 20) + " f",
        "1 1 1 1 k " + box(27, 27, 20, 20) + " f",
    ]) + "\n"
    return page(pdf, content, "<< /ColorSpace << /All %s /Spot %s >> >>" % (everything, SPOT))


def case_black(pdf):
    content = "\n".join([
        "0 0 0 rg " + box(5, 5, 20, 20) + " f",
        "0 g " + box(27, 5, 20, 20) + " f",
        "0.5 g " + box(5, 27, 20, 20) + " f",
        "0.2 0.4 0 0.1 k " + box(27, 27, 20, 20) + " f",
    ]) + "\n"
    return page(pdf, content, "<< >>")


def case_tint_extra(pdf):
    function = pdf.stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]",
                          b"{ dup 0 mul exch dup 0.9 mul exch dup 0.8 mul exch dup 0.1 mul exch 0.3 mul }")
    space = "[/Separation /Test#20Red#20123 /DeviceCMYK %d 0 R]" % function
    content = "/Spot cs 1 scn " + box(5, 5, 20, 40) + " f\n/Spot cs 0.5 scn " + box(27, 5, 18, 40) + " f\n"
    return page(pdf, content, "<< /ColorSpace << /Spot %s >> >>" % space)


def case_grey16_grounds(pdf):
    w, h = 64, 8
    row = b"".join(struct.pack(">H", round(65535 * x / (w - 1))) for x in range(w))
    data = row * h
    grey = pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                      "/BitsPerComponent 16 /Filter /FlateDecode" % (w, h), zlib.compress(data, 6))
    content = "\n".join([
        "0.6 0 0 0 k " + box(0, 0, 25, SIDE) + " f",
        "/Sp cs 0.7 scn " + box(25, 0, 25, SIDE) + " f",
        "q " + place(5, 8, 40, 14) + " /G Do Q",
        "q " + place(5, 28, 40, 14) + " BI /W %d /H %d /CS /G /BPC 16 /F /AHx ID %s> EI Q" % (w, h, data.hex()),
    ]) + "\n"
    return page(pdf, content, "<< /XObject << /G %d 0 R >> /ColorSpace << /Sp %s >> >>" % (grey, SPOT))


def case_no_pages(pdf):
    catalog = pdf.add("<< /Type /Catalog /Pages 2 0 R >>")
    pdf.add("<< /Type /Pages /Kids [] /Count 0 >>")
    return catalog


# Cases on a page of a whole number of pixels at 150 ppi (2 inches), so that pixel edges fall at
# the same places whether a renderer counts rows from the top of the page or from its bottom.
WHOLE_PIXEL_PAGES = {"devn-shadings"}


def main():
    global PAGE
    case, out = sys.argv[1], sys.argv[2]
    if case in WHOLE_PIXEL_PAGES:
        PAGE = 144.0
    pdf = Pdf()
    if case.startswith("images"):
        root = case_images(pdf, int(case.split()[1]))
    else:
        root = {"mesh": case_mesh, "jpeg": case_jpeg, "jpeg-variants": case_jpeg_variants,
                "jpeg-damaged": case_jpeg_damaged, "indexed": case_indexed, "indexed-icc": case_indexed_icc,
                "truncated": case_truncated,
                "truncated-filtered": case_truncated_filtered, "devn-shadings": case_devn_shadings,
                "smask-bc": case_smask_bc, "smask-bc-rgb": case_smask_bc_rgb,
                "rgb-image-black": case_rgb_image_black, "grey16-grounds": case_grey16_grounds, "all": case_all, "black": case_black, "tint-extra": case_tint_extra,
                "no-pages": case_no_pages}[case](pdf)
    pdf.write(out, root)


if __name__ == "__main__":
    main()

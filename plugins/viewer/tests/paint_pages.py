#!/usr/bin/python3
"""Writes one small PDF page of painting cases for the preview's PDF road.

Every page is SIZE millimetres square (50 by default) with a CMYK page group, and holds the
Separation "Test Red 123" somewhere, so that every peer writes that plate. Places are in
millimetres from the top left corner. The cases:

- blend: rows of the blend modes Difference, Exclusion, Hue, Saturation, Color and Luminosity;
  in each a CMYK backdrop (5..45) and a spot backdrop at half tint (27..45), a CMYK source
  (9..21) and a spot source (31..41) painted in the row's mode;
- smask: soft masks of an ExtGState over a CMYK and a spot square: a luminosity mask without
  /BC, one with /BC [1] and an alpha mask;
- smaskbc: a luminosity mask whose /BC is not an array (the mask keeps its default backdrop);
- strokealpha: a rectangle stroked 6 mm wide at /CA 0.5 in cyan, one in the spot, a line with
  round caps, and a rectangle filled and stroked at once at half alpha;
- axial: axial shadings from CMYK 0 0 0 0 to cyan, by the sh operator and as a shading pattern;
- spotshadings: a radial Separation shading, an axial Separation shading pattern, an axial
  DeviceN shading of the spot and Black, and a Separation axial shading for comparison;
- spotmeshes: shading types 1, 4, 5, 6 and 7 in the Separation, and type 4 and 6 in a DeviceN
  of the spot and Black;
- curves: a stroked circle, an open arc with round caps and a polyline with round joins;
- hairlines: lines of 0.6 pt (a little over a pixel at 150 ppi), squares of 0.3 pt and small
  discs, filled and stroked.

Usage: paint_pages.py CASE out.pdf [SIZE]
"""
import struct
import sys
import zlib

MM = 72 / 25.4
SPOT = "[/Separation /Test#20Red#20123 /DeviceCMYK << /FunctionType 2 /Domain [0 1] " \
       "/C0 [0 0 0 0] /C1 [0 0.9 0.8 0.1] /N 1 >>]"
# The DeviceN of the spot and Black: its tint transform keeps Black and gives the spot's CMYK.
SPOT_BLACK = "[/DeviceN [/Test#20Red#20123 /Black] /DeviceCMYK %s]"
SPOT_BLACK_TINT = "{ exch dup 0.9 mul exch dup 0.8 mul exch 0.1 mul 4 -1 roll add 0 4 1 roll }"


class Page:
    def __init__(self, size):
        self.size = size
        self.page = size * MM
        self.objects = []  # bodies, numbered from 1 in order
        self.content = []
        self.resources = {"ColorSpace": {"Spot": SPOT}, "ExtGState": {}, "Pattern": {}, "Shading": {},
                          "XObject": {}}

    def y(self, mm):
        return self.page - mm * MM

    def box(self, x, y, w, h):
        """A rectangle in millimetres from the top left corner as PDF 're' operands."""
        return "%.3f %.3f %.3f %.3f re" % (x * MM, self.page - (y + h) * MM, w * MM, h * MM)

    def add(self, body):
        self.objects.append(body)
        return len(self.objects)

    def stream(self, head, data):
        if isinstance(data, str):
            data = data.encode()
        return self.add(("<< %s /Length %d >>\nstream\n" % (head, len(data))).encode() + data + b"\nendstream")

    def obj(self, text):
        return self.add(text.encode())

    def spot_mark(self, x=44, y=44):
        """A small full-tint spot square, so that every page has the spot's plate."""
        self.content.append("/Spot cs 1 scn " + self.box(x, y, 4, 4) + " f")

    def write(self, out):
        contents = self.stream("", "\n".join(self.content) + "\n")
        res = []
        for kind, entries in self.resources.items():
            if entries:
                res.append("/%s << %s >>" % (kind, " ".join("/%s %s" % (k, v) for k, v in entries.items())))
        bbox = "[0 0 %.3f %.3f]" % (self.page, self.page)
        n = len(self.objects)
        catalog, pages, page = n + 1, n + 2, n + 3
        self.obj("<< /Type /Catalog /Pages %d 0 R >>" % pages)
        self.obj("<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
        self.obj("<< /Type /Page /Parent %d 0 R /MediaBox %s /Contents %d 0 R "
                 "/Group << /S /Transparency /CS /DeviceCMYK >> /Resources << %s >> >>" %
                 (pages, bbox, contents, " ".join(res)))
        data = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for number, body in enumerate(self.objects, 1):
            offsets.append(len(data))
            data += b"%d 0 obj\n" % number + body + b"\nendobj\n"
        xref = len(data)
        data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for offset in offsets:
            data += b"%010d 00000 n \n" % offset
        data += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(self.objects) + 1, catalog,
                                                                                   xref)
        with open(out, "wb") as f:
            f.write(data)


def blend(p):
    modes = ["Difference", "Exclusion", "Hue", "Saturation", "Color", "Luminosity"]
    for i, mode in enumerate(modes):
        top = 3 + i * 7.5
        p.resources["ExtGState"]["B%d" % i] = "<< /Type /ExtGState /BM /%s >>" % mode
        p.content += [
            "0.1 0.7 0.2 0.1 k " + p.box(5, top, 40, 6) + " f",
            "/Spot cs 0.5 scn " + p.box(27, top, 18, 6) + " f",
            "q /B%d gs 0.6 0.2 0.5 0.05 k " % i + p.box(9, top + 1, 12, 4) + " f Q",
            "q /B%d gs /Spot cs 0.8 scn " % i + p.box(31, top + 1, 10, 4) + " f Q",
        ]


def soft_mask_group(p, draw, cs="/DeviceGray"):
    bbox = "[0 0 %.3f %.3f]" % (p.page, p.page)
    return p.stream("/Type /XObject /Subtype /Form /BBox %s /Group << /S /Transparency /CS %s >> "
                    % (bbox, cs), draw)


def smask(p, rows=(0, 1, 2)):
    for i in rows:
        top = 3 + i * 11
        grey = "0.5 g " + p.box(5, top, 20, 9) + " f"
        if i == 0:
            mask = "<< /S /Luminosity /G %d 0 R >>" % soft_mask_group(p, grey)
        elif i == 1:
            mask = "<< /S /Luminosity /G %d 0 R /BC [1] >>" % soft_mask_group(p, grey)
        elif i == 2:
            mask = "<< /S /Alpha /G %d 0 R >>" % soft_mask_group(p, "0 g " + p.box(5, top + 2, 20, 5) + " f")
        else:
            mask = "<< /S /Luminosity /G %d 0 R /BC 1 >>" % soft_mask_group(p, grey)
        p.resources["ExtGState"]["M%d" % i] = "<< /Type /ExtGState /SMask %s >>" % mask
        p.content += [
            "q /M%d gs 1 0 0 0 k " % i + p.box(3, top, 14, 9) + " f Q",
            "q /M%d gs /Spot cs 1 scn " % i + p.box(19, top, 14, 9) + " f Q",
        ]
    p.spot_mark()


def smaskbc(p):
    smask(p, (3,))


def strokealpha(p):
    p.resources["ExtGState"]["H"] = "<< /Type /ExtGState /CA 0.5 >>"
    p.resources["ExtGState"]["F"] = "<< /Type /ExtGState /CA 0.5 /ca 0.5 >>"
    p.content += [
        "q /H gs 1 0 0 0 K %.3f w " % (6 * MM) + p.box(8, 8, 16, 14) + " S Q",
        "q /H gs /Spot CS 1 SCN %.3f w 2 j " % (6 * MM) + p.box(10, 30, 30, 10) + " S Q",
        "q /H gs 0 1 0 0 K %.3f w 1 J %.3f %.3f m %.3f %.3f l S Q" % (4 * MM, 32 * MM, p.y(8), 44 * MM, p.y(20)),
        # Filled and stroked at once, both at half alpha: the stroke's outer half lies outside
        # the path.
        "q /F gs 0 0 1 0 K 0 0 0 0.4 k %.3f w " % (4 * MM) + p.box(30, 27, 12, 16) + " B Q",
    ]


def axial(p):
    sh = p.obj("<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [%.3f 0 %.3f 0] /Extend [true true] "
               "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >> >>" %
               (5 * MM, 45 * MM))
    sh2 = p.obj("<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 %.3f 0 %.3f] "
                "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0.5] /N 1 >> >>" %
                (p.y(26), p.y(45)))
    p.resources["Shading"]["S"] = "%d 0 R" % sh
    p.resources["Pattern"]["P"] = "<< /PatternType 2 /Shading %d 0 R >>" % sh2
    p.content += [
        "q " + p.box(5, 5, 40, 16) + " W n /S sh Q",
        "/Pattern cs /P scn " + p.box(5, 26, 30, 19) + " f",
    ]
    p.spot_mark()


def spotshadings(p):
    tint = p.stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", SPOT_BLACK_TINT)
    radial = p.obj("<< /ShadingType 3 /ColorSpace %s /Coords [%.3f %.3f 0 %.3f %.3f %.3f] /Extend [false true] "
                   "/Function << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0.1] /N 1 >> >>" %
                   (SPOT, 14 * MM, p.y(14), 14 * MM, p.y(14), 10 * MM))
    pattern = p.obj("<< /ShadingType 2 /ColorSpace %s /Coords [%.3f 0 %.3f 0] "
                    "/Function << /FunctionType 2 /Domain [0 1] /C0 [0.1] /C1 [1] /N 1 >> >>" %
                    (SPOT, 27 * MM, 45 * MM))
    devn = p.obj("<< /ShadingType 2 /ColorSpace %s /Coords [0 %.3f 0 %.3f] "
                 "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0] /C1 [0 1] /N 1 >> >>" %
                 (SPOT_BLACK % ("%d 0 R" % tint), p.y(27), p.y(45)))
    axial = p.obj("<< /ShadingType 2 /ColorSpace %s /Coords [%.3f 0 %.3f 0] "
                  "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>" %
                  (SPOT, 27 * MM, 45 * MM))
    p.resources["Shading"].update({"R": "%d 0 R" % radial, "D": "%d 0 R" % devn, "A": "%d 0 R" % axial})
    p.resources["Pattern"]["P"] = "<< /PatternType 2 /Shading %d 0 R >>" % pattern
    p.content += [
        "q " + p.box(3, 3, 22, 22) + " W n /R sh Q",
        "/Pattern cs /P scn " + p.box(27, 3, 18, 10) + " f",
        "q " + p.box(27, 15, 18, 10) + " W n /A sh Q",
        "q " + p.box(5, 27, 40, 18) + " W n /D sh Q",
    ]


def spotmeshes(p):
    tint = p.stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", SPOT_BLACK_TINT)
    sb = SPOT_BLACK % ("%d 0 R" % tint)
    # Coordinates of the meshes are 16-bit over the page, colour components 16-bit over 0..1.
    page = p.page

    def xy(x, y):
        return struct.pack(">HH", int(round(x * MM / page * 65535)), int(round((p.page - y * MM) / page * 65535)))

    def c16(*v):
        return b"".join(struct.pack(">H", int(round(t * 65535))) for t in v)

    def mesh(kind, cs, components, data, extra="/BitsPerFlag 8"):
        return p.stream("/ShadingType %d /ColorSpace %s /BitsPerCoordinate 16 /BitsPerComponent 16 %s "
                        "/Decode [0 %.3f 0 %.3f %s]" % (kind, cs, extra, page, page, " ".join(["0 1"] * components)),
                        data)

    # Type 1: a function of x and y over the square (8..20, 3..15).
    # The function of x and y: a type 4 function, the mean of both.
    fn = p.stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ add 2 div }")
    f1 = p.obj("<< /ShadingType 1 /ColorSpace %s /Domain [0 1 0 1] /Matrix [%.3f 0 0 %.3f %.3f %.3f] "
               "/Function %d 0 R >>" % (SPOT, 12 * MM, 12 * MM, 3 * MM, p.y(15), fn))
    # Type 4: two triangles (a square 17..29 x 3..15), one flag byte per vertex.
    tri = [(0, 17, 3, 0.0), (0, 29, 3, 1.0), (0, 17, 15, 0.5), (1, 29, 15, 0.2)]
    d4 = b"".join(bytes([f]) + xy(x, y) + c16(t) for f, x, y, t in tri)
    t4 = mesh(4, SPOT, 1, d4)
    # Type 5: a lattice of 3 x 2 vertices (31..45 x 3..15).
    lat = [(31, 3, 0.0), (38, 3, 0.6), (45, 3, 1.0), (31, 15, 0.3), (38, 15, 1.0), (45, 15, 0.1)]
    d5 = b"".join(xy(x, y) + c16(t) for x, y, t in lat)
    t5 = mesh(5, SPOT, 1, d5, "/VerticesPerRow 3")

    def patch(x0, y0, x1, y1, tints, tensor):
        # The twelve boundary points of a square patch, counter-clockwise from its bottom left
        # corner, with the edges bowed a little so the patch is a curved one.
        w, h = x1 - x0, y1 - y0
        pts = [(x0, y1), (x0 - 1, y1 - h / 3), (x0 + 1, y1 - 2 * h / 3), (x0, y0), (x0 + w / 3, y0 - 1),
               (x0 + 2 * w / 3, y0 + 1), (x1, y0), (x1 + 1, y0 + h / 3), (x1 - 1, y0 + 2 * h / 3), (x1, y1),
               (x1 - w / 3, y1 + 1), (x0 + w / 3, y1 - 1)]
        if tensor:
            pts += [(x0 + w / 3, y1 - h / 3), (x0 + w / 3, y0 + h / 3), (x1 - w / 3, y0 + h / 3),
                    (x1 - w / 3, y1 - h / 3)]
        return bytes([0]) + b"".join(xy(x, y) for x, y in pts) + b"".join(c16(*t) for t in tints)

    d6 = patch(5, 18, 19, 30, [(0.0,), (1.0,), (0.4,), (0.8,)], False)
    t6 = mesh(6, SPOT, 1, d6)
    d7 = patch(22, 18, 36, 30, [(1.0,), (0.0,), (0.7,), (0.2,)], True)
    t7 = mesh(7, SPOT, 1, d7)
    # DeviceN of the spot and Black: a triangle mesh and a Coons patch.
    tri2 = [(0, 5, 33, (1.0, 0.0)), (0, 19, 33, (0.0, 1.0)), (0, 5, 45, (0.5, 0.5)), (1, 19, 45, (0.2, 0.0))]
    dn4 = b"".join(bytes([f]) + xy(x, y) + c16(*t) for f, x, y, t in tri2)
    n4 = mesh(4, sb, 2, dn4)
    dn6 = patch(24, 34, 38, 45, [(1.0, 0.0), (0.0, 1.0), (0.5, 0.0), (0.0, 0.3)], False)
    n6 = mesh(6, sb, 2, dn6)
    names = {"F1": f1, "T4": t4, "T5": t5, "T6": t6, "T7": t7, "N4": n4, "N6": n6}
    for name, number in names.items():
        p.resources["Shading"][name] = "%d 0 R" % number
        p.content.append("/%s sh" % name)
    p.spot_mark(44, 1)


def circle(p, cx, cy, r):
    k = 0.5523 * r
    x, y = cx * MM, p.y(cy)
    r, k = r * MM, k * MM
    return ("%.3f %.3f m %.3f %.3f %.3f %.3f %.3f %.3f c %.3f %.3f %.3f %.3f %.3f %.3f c "
            "%.3f %.3f %.3f %.3f %.3f %.3f c %.3f %.3f %.3f %.3f %.3f %.3f c h" %
            (x + r, y, x + r, y + k, x + k, y + r, x, y + r, x - k, y + r, x - r, y + k, x - r, y, x - r, y - k,
             x - k, y - r, x, y - r, x + k, y - r, x + r, y - k, x + r, y))


def curves(p):
    p.content += [
        "1 0 0 0 K %.3f w " % (2 * MM) + circle(p, 14, 14, 10) + " S",
        # An open quarter arc with round caps, in the spot.
        "/Spot CS 1 SCN %.3f w 1 J %.3f %.3f m %.3f %.3f %.3f %.3f %.3f %.3f c S" %
        (5 * MM, 30 * MM, p.y(6), 38 * MM, p.y(6), 44 * MM, p.y(12), 44 * MM, p.y(20)),
        # A zigzag with round joins, butt caps.
        "0 1 0 0 K %.3f w 1 j %.3f %.3f m %.3f %.3f l %.3f %.3f l %.3f %.3f l S" %
        (5 * MM, 8 * MM, p.y(44), 18 * MM, p.y(30), 28 * MM, p.y(44), 38 * MM, p.y(30)),
    ]


def hairlines(p):
    c = []
    for i in range(5):
        x = 5 + i * 3.3
        c.append("0 0 0 1 K 0.6 w %.3f %.3f m %.3f %.3f l S" % (x * MM, p.y(3), (x + 6) * MM, p.y(25)))
        c.append("1 0 0 0 K 0.6 w %.3f %.3f m %.3f %.3f l S" % (25 * MM, p.y(4 + i * 3.7), 45 * MM, p.y(4.3 + i * 3.7)))
    for i in range(6):
        for j in range(4):
            c.append("0 1 0 0 k " + p.box(5 + i * 3.1 + j * 0.07, 30 + j * 3.3, 0.3 / MM, 0.3 / MM) + " f")
    for i in range(4):
        c.append("/Spot cs 1 scn " + circle(p, 30 + i * 4.1, 34, 0.25 + 0.1 * i) + " f")
        c.append("/Spot CS 1 SCN 0.2 w " + circle(p, 30 + i * 4.1, 41, 1 + 0.1 * i) + " S")
    p.content += c


CASES = {"blend": blend, "smask": smask, "smaskbc": smaskbc, "strokealpha": strokealpha, "axial": axial, "spotshadings": spotshadings,
         "spotmeshes": spotmeshes, "curves": curves, "hairlines": hairlines}


def main():
    case, out = sys.argv[1], sys.argv[2]
    size = float(sys.argv[3]) if len(sys.argv) > 3 else 50.0
    p = Page(size)
    CASES[case](p)
    p.write(out)


if __name__ == "__main__":
    main()

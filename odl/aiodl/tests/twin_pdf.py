#!/usr/bin/python3
"""Writes the twin PDF of a host scene for the exporter's tests.

The scene (JSON) lists drawing operations in paint order: "save", "restore", "clip" (a path
and its winding rule), "draw" (a path with its fill and stroke paint, alpha, blend mode and
overprint), "shade" (a path filled with a "linear" (x0, y0, x1, y1) or "radial" (x, y, r)
gradient of CMYK "stops", each a position and four tints, or of one "spot" (its name and CMYK
simulation) whose stops are a position and a density each), "image" (an image "file" placed
in the rectangle "box": x, y, width, height), "cm" (a matrix "m" of six numbers concatenated),
"pattern" (a coloured tiling pattern "name" with its "bbox", "xstep", "ystep", "matrix" and
"cells", each a path filled with a CMYK colour) and "patfill" (a path filled with a pattern). Paths are lists of ["m", x, y], ["l", x, y], ["c", x1, y1, x2, y2, x3, y3], ["h"]
in PDF user space. Usage: twin_pdf.py scene.json out.pdf
"""
import json
import sys

from reportlab.lib.colors import CMYKColor, CMYKColorSep
from reportlab.pdfbase.pdfdoc import (PDFArray, PDFArrayCompact, PDFDictionary, PDFExponentialFunction, PDFName,
                                      PDFObjectReference, PDFResourceDictionary, PDFShading, PDFStitchingFunction,
                                      PDFStream)
from reportlab.pdfgen import canvas

EVEN_ODD, NON_ZERO = 0, 1


def colour(paint):
    if "spot" in paint:
        return CMYKColorSep(*paint["sim"], spotName=paint["spot"], density=paint["tint"])
    return CMYKColor(*paint["cmyk"])


def path_of(c, ops):
    p = c.beginPath()
    for op in ops:
        if op[0] == "m":
            p.moveTo(op[1], op[2])
        elif op[0] == "l":
            p.lineTo(op[1], op[2])
        elif op[0] == "c":
            p.curveTo(*op[1:7])
        elif op[0] == "h":
            p.close()
    return p


class SpotShading(PDFShading):
    """An axial (2) or radial (3) shading in a Separation space given as its array."""

    def __init__(self, kind, coords, function, space):
        self.kind, self.coords, self.function, self.space = kind, coords, function, space

    def Dict(self, document):
        return PDFDictionary({"ShadingType": self.kind, "ColorSpace": self.space,
                              "Coords": PDFArrayCompact(self.coords), "Function": document.Reference(self.function),
                              "Extend": "[false false]"})


def spot_shade(c, op):
    """A shading of one spot: its Separation space (simulated in CMYK), tints from the stops."""
    spot = op["spot"]
    tint = PDFExponentialFunction(C0=[0, 0, 0, 0], C1=spot["sim"], N=1, Domain="[0 1]")
    space = PDFArray([PDFName("Separation"), PDFName(spot["name"]), PDFName("DeviceCMYK"),
                      c._doc.Reference(tint)])
    stops = sorted(op["stops"])
    if stops[0][0] != 0:
        stops.insert(0, [0.0, stops[0][1]])
    if stops[-1][0] != 1:
        stops.append([1.0, stops[-1][1]])
    pieces = [PDFExponentialFunction(C0=[a[1]], C1=[b[1]], N=1) for a, b in zip(stops, stops[1:])]
    function = pieces[0] if len(pieces) == 1 else PDFStitchingFunction(
        pieces, [s[0] for s in stops[1:-1]], [0.0, 1.0] * len(pieces), Domain="[0.0 1.0]")
    if "radial" in op:
        x, y, r = op["radial"]
        shading = SpotShading(3, (x, y, 0.0, x, y, r), function, space)
    else:
        shading = SpotShading(2, tuple(op["linear"]), function, space)
    c.shade(shading)


# The page's tiling patterns: their resource names and their objects' names in the document.
PATTERNS = {}
_set_shading = PDFResourceDictionary.setShading


def _set_shading_and_patterns(self, used):
    """The page resources gain the patterns beside the shadings."""
    _set_shading(self, used)
    for name, internal in PATTERNS.items():
        self.Pattern[name] = PDFObjectReference(internal)


PDFResourceDictionary.setShading = _set_shading_and_patterns


def ops_text(ops):
    """A path as PDF operators."""
    out = []
    for op in ops:
        if op[0] == "m":
            out.append("%r %r m" % (op[1], op[2]))
        elif op[0] == "l":
            out.append("%r %r l" % (op[1], op[2]))
        elif op[0] == "c":
            out.append("%r %r %r %r %r %r c" % tuple(op[1:7]))
        elif op[0] == "h":
            out.append("h")
    return "\n".join(out)


def define_pattern(c, op):
    """A coloured tiling pattern (paint type 1, tiling type 1) whose cells are filled paths."""
    content = "\n".join("%r %r %r %r k\n%s\nf" % (*cell["cmyk"], ops_text(cell["path"])) for cell in op["cells"])
    d = PDFDictionary({"Type": PDFName("Pattern"), "PatternType": 1, "PaintType": 1, "TilingType": 1,
                       "BBox": PDFArray(op["bbox"]), "XStep": op["xstep"], "YStep": op["ystep"],
                       "Matrix": PDFArray(op["matrix"]), "Resources": PDFDictionary({})})
    internal = "TwinPattern" + op["name"]
    c._doc.Reference(PDFStream(d, content + "\n"), internal)
    PATTERNS[op["name"]] = internal


def main():
    with open(sys.argv[1]) as f:
        scene = json.load(f)
    c = canvas.Canvas(sys.argv[2], pagesize=tuple(scene["page"]))
    for op in scene["ops"]:
        kind = op["op"]
        if kind == "save":
            c.saveState()
        elif kind == "restore":
            c.restoreState()
        elif kind == "clip":
            c.clipPath(path_of(c, op["path"]), stroke=0, fill=0, fillMode=EVEN_ODD if op["evenodd"] else NON_ZERO)
        elif kind == "shade" and "spot" in op:
            c.saveState()
            c.clipPath(path_of(c, op["path"]), stroke=0, fill=0, fillMode=EVEN_ODD if op["evenodd"] else NON_ZERO)
            spot_shade(c, op)
            c.restoreState()
        elif kind == "shade":
            c.saveState()
            c.clipPath(path_of(c, op["path"]), stroke=0, fill=0, fillMode=EVEN_ODD if op["evenodd"] else NON_ZERO)
            colours = [CMYKColor(*stop[1:5]) for stop in op["stops"]]
            positions = [stop[0] for stop in op["stops"]]
            if "radial" in op:
                c.radialGradient(*op["radial"], colours, positions, extend=False)
            else:
                c.linearGradient(*op["linear"], colours, positions, extend=False)
            c.restoreState()
        elif kind == "cm":
            c.transform(*op["m"])
        elif kind == "pattern":
            define_pattern(c, op)
        elif kind == "patfill":
            c.saveState()
            c._code.append("/Pattern cs /%s scn" % op["pattern"])
            c.drawPath(path_of(c, op["path"]), stroke=0, fill=1, fillMode=EVEN_ODD if op["evenodd"] else NON_ZERO)
            c.restoreState()
        elif kind == "image":
            c.drawImage(op["file"], *op["box"])
        elif kind == "draw":
            c.saveState()
            if op.get("blend", "Normal") != "Normal":
                c.setBlendMode(op["blend"])
            fill, stroke = op.get("fill"), op.get("stroke")
            if fill:
                c.setFillColor(colour(fill))
                c.setFillAlpha(op.get("alpha", 1))
                c.setFillOverprint(bool(fill.get("overprint")))
            if stroke:
                c.setStrokeColor(colour(stroke))
                c.setStrokeAlpha(op.get("alpha", 1))
                c.setStrokeOverprint(bool(stroke.get("overprint")))
                c.setLineWidth(stroke["width"])
                c.setLineCap(stroke["cap"])
                c.setLineJoin(stroke["join"])
                c.setMiterLimit(stroke["miter"])
                if stroke["dash"]:
                    c.setDash(stroke["dash"], stroke["phase"])
            c.drawPath(path_of(c, op["path"]), stroke=1 if stroke else 0, fill=1 if fill else 0,
                       fillMode=EVEN_ODD if op["evenodd"] else NON_ZERO)
            c.restoreState()
    c.showPage()
    c.save()


if __name__ == "__main__":
    main()

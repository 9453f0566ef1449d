#!/usr/bin/python3
"""Writes one-page PDFs of what users send to the preview's PDF road, each made by another
program: Ghostscript's pdfwrite from PostScript written here, reportlab, or such a file rewritten
by qpdf. Pages are SIZE millimetres square (50 by default) unless said otherwise.

Usage: road_pages.py KIND OUT.pdf [SIZE]

Kinds:
  hairlines   polylines of 0.24 and 0.3 point (thinner than a pixel at 150 ppi) in Black and
              Cyan, at many angles, and a few of 1 point beside them (Ghostscript's pdfwrite)
  smalltext   lines of Times-Roman, not embedded, at 5 to 10 points in Black, and a line of
              Helvetica at 7 points in Cyan (reportlab)
  textclip    a CMYK image clipped by large Times-Bold text (text render mode 7), over a
              Black rule (reportlab)
  longspots   two Separation colours whose names agree in their first 70 characters and differ
              after them, each a square (Ghostscript's pdfwrite)
  baddiff     Times-Roman text in Black whose font's Differences array holds a code that is no
              integer (reportlab, rewritten by qpdf)
  badjpeg     a Cyan square and a JPEG image whose data is damaged past its header (reportlab,
              rewritten by qpdf)
  unknownop   a Black square, an operator no PDF knows, then a Cyan square (reportlab,
              rewritten by qpdf)
  largepage   a page of SIZE millimetres a side with a Black square near each corner and a
              Cyan band across the middle (Ghostscript's pdfwrite)
"""
import io
import os
import re
import subprocess
import sys
import tempfile

MM = 72 / 25.4


def pdfwrite(ps, out):
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "page.ps")
        with open(source, "w") as f:
            f.write(ps)
        subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                        "-dAutoRotatePages=/None", "-o", out, source], check=True)


def page_head(size):
    page = size * MM
    return "%%!PS\n<< /PageSize [%.3f %.3f] >> setpagedevice\n" % (page, page)


def hairlines(out, size):
    page = size * MM
    ps = [page_head(size), "1 setlinejoin 0 setlinecap\n"]
    # Zigzags of growing steepness: rows of 12 segments, from shallow to steep.
    rows = [(0.24, "0 0 0 1"), (0.3, "0 0 0 1"), (0.24, "1 0 0 0"), (0.3, "1 0 0 0"), (1.0, "0 0 0 1")]
    y = page - 8 * MM
    for width, colour in rows:
        ps.append("%s setcmykcolor %.2f setlinewidth\n" % (colour, width))
        x = 4 * MM
        ps.append("%.3f %.3f moveto\n" % (x, y))
        step = (page - 8 * MM) / 12
        for i in range(12):
            x += step
            rise = (i + 1) * 0.6 * MM * (1 if i % 2 == 0 else -1)
            ps.append("%.3f %.3f lineto\n" % (x, y + (rise if i % 2 == 0 else 0)))
        ps.append("stroke\n")
        y -= 9 * MM
    # Spokes at other angles, and horizontal and vertical lines.
    cx, cy = page * 0.5, 5 * MM
    ps.append("0 0 0 1 setcmykcolor 0.24 setlinewidth\n")
    for k in range(9):
        ps.append("%.3f %.3f moveto %.3f %.3f rlineto stroke\n" % (cx, cy, (k - 4) * 5 * MM, 4 * MM))
    ps.append("0.3 setlinewidth %.3f %.3f moveto %.3f 0 rlineto stroke\n" % (3 * MM, 2 * MM, page - 6 * MM))
    ps.append("%.3f %.3f moveto 0 %.3f rlineto stroke\n" % (page - 2 * MM, 2 * MM, page - 6 * MM))
    ps.append("showpage\n")
    pdfwrite("".join(ps), out)


def smalltext(out, size):
    from reportlab.pdfgen import canvas
    page = size * MM
    c = canvas.Canvas(out, pagesize=(page, page))
    c.setFillColorCMYK(0, 0, 0, 1)
    y = page - 5 * MM
    for points in (5, 6, 7, 8, 9, 10):
        c.setFont("Times-Roman", points)
        c.drawString(2 * MM, y, "Hamburgefonstiv 0123 quick jumps")
        y -= points * 0.6 * MM + 1.5 * MM
        c.drawString(2 * MM, y, "The lazy dog wakes; gold & silver")
        y -= points * 0.6 * MM + 1.5 * MM
    c.setFillColorCMYK(1, 0, 0, 0)
    c.setFont("Helvetica", 7)
    c.drawString(2 * MM, 3 * MM, "Small sans serif text in cyan 456")
    c.save()


def textclip(out, size):
    from PIL import Image
    from reportlab.lib.utils import ImageReader
    from reportlab.pdfgen import canvas
    page = size * MM
    # A CMYK image of smooth ramps, stored without loss.
    w = h = 64
    image = Image.new("CMYK", (w, h))
    image.putdata([(4 * x, 4 * y, 128, 40) for y in range(h) for x in range(w)])
    buffer = io.BytesIO()
    image.save(buffer, "TIFF")
    buffer.seek(0)
    c = canvas.Canvas(out, pagesize=(page, page))
    c.setFillColorCMYK(0, 0, 0, 1)
    c.rect(2 * MM, page - 48 * MM, 4 * MM, 46 * MM, stroke=0, fill=1)
    c.saveState()
    t = c.beginText()
    t.setTextRenderMode(7)
    t.setFont("Times-Bold", 40)
    t.setTextOrigin(8 * MM, page - 20 * MM)
    t.textLine("Hag")
    t.setTextOrigin(8 * MM, page - 42 * MM)
    t.textLine("Wy8")
    c.drawText(t)
    c.drawImage(ImageReader(buffer), 7 * MM, 3 * MM, 42 * MM, 44 * MM)
    c.restoreState()
    c.save()


def longspots(out, size):
    page = size * MM
    stem = "Press Varnish Matte Coating For The Whole Sheet Front Side Station Nr"
    names = [stem + " 1 of the press", stem + " 2 of the press"]
    ps = [page_head(size)]
    for i, name in enumerate(names):
        alternate = (0, 0.8, 0.9, 0) if i == 0 else (0.9, 0.2, 0, 0)
        # The tint transform: t to t times each alternate component.
        tint = " exch ".join("dup %g mul" % a for a in alternate[:3]) + " exch %g mul" % alternate[3]
        ps.append("[/Separation (%s) /DeviceCMYK { %s }] setcolorspace 1 setcolor\n" % (name, tint))
        ps.append("%.3f %.3f %.3f %.3f rectfill\n" % ((5 + 22 * i) * MM, 10 * MM, 18 * MM, 30 * MM))
    ps.append("0 0 0 1 setcmykcolor %.3f %.3f %.3f %.3f rectfill\n" % (5 * MM, 43 * MM, 40 * MM, 3 * MM))
    ps.append("showpage\n")
    pdfwrite("".join(ps), out)


def qdf_rewrite(drawn, out, change):
    """Rewrites a PDF through qpdf's QDF form, changes its bytes and fixes its offsets."""
    with tempfile.TemporaryDirectory() as work:
        qdf = os.path.join(work, "qdf.pdf")
        subprocess.run(["qpdf", "--qdf", "--object-streams=disable", "--compress-streams=n",
                        "--decode-level=generalized", drawn, qdf], check=True)
        with open(qdf, "rb") as f:
            data = f.read()
        changed = change(data)
        if changed == data:
            raise SystemExit("nothing to change in " + drawn)
        with open(qdf, "wb") as f:
            f.write(changed)
        fixed = subprocess.run(["fix-qdf", qdf], check=True, capture_output=True).stdout
        with open(out, "wb") as f:
            f.write(fixed)


def baddiff(out, size):
    from reportlab.pdfgen import canvas
    page = size * MM
    with tempfile.TemporaryDirectory() as work:
        drawn = os.path.join(work, "drawn.pdf")
        c = canvas.Canvas(drawn, pagesize=(page, page))
        c.setFillColorCMYK(0, 0, 0, 1)
        c.setFont("Times-Roman", 24)
        c.drawString(3 * MM, page - 15 * MM, "HagWy")
        c.setFillColorCMYK(1, 0, 0, 0)
        c.rect(3 * MM, 5 * MM, 20 * MM, 15 * MM, stroke=0, fill=1)
        c.save()

        def change(data):
            # The font's encoding gets a Differences array whose code is no integer (it names
            # the glyph the code has anyway).
            return re.sub(rb"(/BaseFont /Times-Roman\s+/Encoding) /WinAnsiEncoding",
                          rb"\1 << /BaseEncoding /WinAnsiEncoding /Differences [ 72.5 /H ] >>", data, count=1)
        qdf_rewrite(drawn, out, change)


def badjpeg(out, size):
    from PIL import Image
    from reportlab import rl_config
    from reportlab.pdfgen import canvas
    rl_config.useA85 = 0  # the JPEG's bytes as they are, so that the rewrite finds its markers
    page = size * MM
    with tempfile.TemporaryDirectory() as work:
        jpeg = os.path.join(work, "ramp.jpg")
        Image.new("RGB", (80, 60), (200, 40, 40)).save(jpeg, "JPEG", quality=90)
        drawn = os.path.join(work, "drawn.pdf")
        c = canvas.Canvas(drawn, pagesize=(page, page))
        c.setFillColorCMYK(1, 0, 0, 0)
        c.rect(3 * MM, 3 * MM, 20 * MM, 20 * MM, stroke=0, fill=1)
        c.drawImage(jpeg, 25 * MM, 25 * MM, 20 * MM, 15 * MM)
        c.setFillColorCMYK(0, 0, 0, 1)
        c.rect(30 * MM, 3 * MM, 15 * MM, 15 * MM, stroke=0, fill=1)
        c.save()

        def change(data):
            # The JPEG keeps its start marker, and its headers are overwritten, so that no
            # decoder can read the image.
            at = data.find(b"/DCTDecode")
            if at < 0:
                return data
            start = data.find(b"stream\n", at) + len(b"stream\n")
            end = data.find(b"endstream", start)
            damaged = data[start:start + 2] + b"\x00" * (end - start - 2)
            return data[:start] + damaged + data[end:]
        qdf_rewrite(drawn, out, change)


def unknownop(out, size):
    from reportlab.pdfgen import canvas
    page = size * MM
    with tempfile.TemporaryDirectory() as work:
        drawn = os.path.join(work, "drawn.pdf")
        c = canvas.Canvas(drawn, pagesize=(page, page), pageCompression=0)
        c.setFillColorCMYK(0, 0, 0, 1)
        c.rect(3 * MM, 3 * MM, 20 * MM, 20 * MM, stroke=0, fill=1)
        c.setFillColorCMYK(1, 0, 0, 0)
        c.rect(27 * MM, 27 * MM, 20 * MM, 20 * MM, stroke=0, fill=1)
        c.save()

        def change(data):
            # An operator of a later PDF or of a damaged writer between the two squares.
            return data.replace(b"1 0 0 0 k", b"1 2 xq\x8f\x01z\n1 0 0 0 k", 1)
        qdf_rewrite(drawn, out, change)


def largepage(out, size):
    page = size * MM
    ps = [page_head(size), "0 0 0 1 setcmykcolor\n"]
    side = 20 * MM
    for x, y in ((5 * MM, 5 * MM), (page - 5 * MM - side, 5 * MM), (5 * MM, page - 5 * MM - side),
                 (page - 5 * MM - side, page - 5 * MM - side)):
        ps.append("%.3f %.3f %.3f %.3f rectfill\n" % (x, y, side, side))
    ps.append("1 0 0 0 setcmykcolor %.3f %.3f %.3f %.3f rectfill\n" % (0, page / 2 - 10 * MM, page, 20 * MM))
    ps.append("showpage\n")
    pdfwrite("".join(ps), out)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    size = float(sys.argv[3]) if len(sys.argv) > 3 else 50.0
    kinds = {"hairlines": hairlines, "smalltext": smalltext, "textclip": textclip, "longspots": longspots,
             "baddiff": baddiff, "badjpeg": badjpeg, "unknownop": unknownop, "largepage": largepage}
    kinds[kind](out, size)


if __name__ == "__main__":
    main()

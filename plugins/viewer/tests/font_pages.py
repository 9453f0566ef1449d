#!/usr/bin/python3
"""Writes one-page PDFs of text in fonts the page does not embed, or in composite fonts, for the
preview's PDF road. Each page is SIZE millimetres square (50 by default) and holds two lines of
large text: one in black, one in cyan (DeviceCMYK), so that two plates carry glyphs.

Usage:
  font_pages.py standard OUT.pdf FONTNAME [SIZE]  one of the 14 standard fonts, written by
                                                  reportlab, which never embeds them
  font_pages.py truetype OUT.pdf PSNAME [SIZE]    a TrueType font of the system, named by its
                                                  PostScript name; Ghostscript's pdfwrite makes the
                                                  page from PostScript without embedding the font
  font_pages.py identity OUT.pdf H|V [SIZE]       DejaVu Sans as an embedded CID TrueType font with
                                                  the Identity-H (or, rewritten, Identity-V) CMap,
                                                  written by cairo; qpdf rewrites the page so that
                                                  its colours are DeviceCMYK
"""
import os
import re
import subprocess
import sys
import tempfile

MM = 72 / 25.4


def standard(out, font, size):
    from reportlab.pdfgen import canvas
    page = size * MM
    c = canvas.Canvas(out, pagesize=(page, page))
    c.setFont(font, 26)
    c.setFillColorCMYK(0, 0, 0, 1)
    c.drawString(3 * MM, page - 18 * MM, "Hag&Wy")
    c.setFillColorCMYK(1, 0, 0, 0)
    c.drawString(3 * MM, page - 40 * MM, "xo5!QR")
    c.save()


def truetype(out, font, size):
    page = size * MM
    ps = ("%%!PS\n<< /PageSize [%.3f %.3f] >> setpagedevice\n/%s findfont 26 scalefont setfont\n"
          "0 0 0 1 setcmykcolor %.3f %.3f moveto (Hag&Wy) show\n"
          "1 0 0 0 setcmykcolor %.3f %.3f moveto (xo5!QR) show\nshowpage\n"
          % (page, page, font, 3 * MM, page - 18 * MM, 3 * MM, page - 40 * MM))
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "page.ps")
        with open(source, "w") as f:
            f.write(ps)
        subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                        "-dEmbedAllFonts=false", "-dSubsetFonts=false", "-o", out, source], check=True)


def identity(out, mode, size):
    import cairo
    page = size * MM
    with tempfile.TemporaryDirectory() as work:
        drawn = os.path.join(work, "cairo.pdf")
        qdf = os.path.join(work, "qdf.pdf")
        surface = cairo.PDFSurface(drawn, page, page)
        c = cairo.Context(surface)
        c.select_font_face("DejaVu Sans")
        c.set_font_size(24)
        # Letters outside WinAnsi, so that cairo writes them with a composite font.
        if mode == "H":
            c.set_source_rgb(0, 0, 0)
            c.move_to(3 * MM, 18 * MM)
            c.show_text("ЖλΩДψ")
            c.set_source_rgb(0, 1, 1)
            c.move_to(3 * MM, 40 * MM)
            c.show_text("ΣЯжπФ")
        else:
            # Vertical text runs down from the point where it starts.
            c.set_source_rgb(0, 0, 0)
            c.move_to(12 * MM, 3 * MM)
            c.show_text("ЖλΩД")
            c.set_source_rgb(0, 1, 1)
            c.move_to(32 * MM, 3 * MM)
            c.show_text("ΣЯжπ")
        surface.finish()
        subprocess.run(["qpdf", "--qdf", "--object-streams=disable", "--compress-streams=n", drawn, qdf],
                       check=True)
        with open(qdf, "rb") as f:
            data = f.read()
        # cairo's grey and RGB colours as DeviceCMYK: black, and cyan for 0 1 1.
        data = re.sub(rb"\b0 0 0 rg\b", b"0 0 0 1 k", data)
        data = re.sub(rb"\b0 1 1 rg\b", b"1 0 0 0 k", data)
        data = re.sub(rb"\b0 g\b", b"0 0 0 1 k", data)
        if mode == "V":
            data = data.replace(b"/Identity-H", b"/Identity-V")
        with open(qdf, "wb") as f:
            f.write(data)
        fixed = subprocess.run(["fix-qdf", qdf], check=True, capture_output=True).stdout
        with open(out, "wb") as f:
            f.write(fixed)


def main():
    kind, out, what = sys.argv[1], sys.argv[2], sys.argv[3]
    size = float(sys.argv[4]) if len(sys.argv) > 4 else 50.0
    {"standard": standard, "truetype": truetype, "identity": identity}[kind](out, what, size)


if __name__ == "__main__":
    main()

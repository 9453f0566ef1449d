#!/usr/bin/python3
"""Writes the twin PDF of text runs for the text export's tests.

The runs (JSON) are a list of {"file", "face", "text", "size", "x", "y", "tracking" (1/1000 em),
"kerns" ([index, 1/1000 em] added after the character of the index), "vertical"}. fontTools
reads each glyph's advance (and, for vertical runs, its vertical origin) from the font file;
every glyph is drawn by reportlab as a DejaVu Sans "x" placed where that glyph's outline origin
falls, so that `mutool trace` lists one glyph per character of the runs.
Usage: text_twin.py runs.json out.pdf
"""
import json
import sys

from fontTools.ttLib import TTFont as ToolsFont
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

MARKER = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def glyph_origins(run):
    font = ToolsFont(run["file"], fontNumber=run.get("face", 0))
    upem = font["head"].unitsPerEm
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    size = run["size"]
    x, y = run["x"], run["y"]
    kerns = {int(i): a for i, a in run.get("kerns", [])}
    out = []
    for i, ch in enumerate(run["text"]):
        name = cmap.get(ord(ch), ".notdef")
        if run.get("vertical"):
            advance = font["vmtx"][name][0] / upem
            origin_y = font["VORG"].VOriginRecords.get(name, font["VORG"].defaultVertOriginY) / upem
            origin_x = hmtx[name][0] / upem / 2
            out.append((x - origin_x * size, y - origin_y * size))
            y -= (advance * 1000 + run.get("tracking", 0) + kerns.get(i, 0)) / 1000 * size
        else:
            out.append((x, y))
            x += (hmtx[name][0] / upem * 1000 + run.get("tracking", 0) + kerns.get(i, 0)) / 1000 * size
    return out


def main():
    runs = json.load(open(sys.argv[1]))
    pdfmetrics.registerFont(TTFont("Marker", MARKER))
    c = canvas.Canvas(sys.argv[2], pagesize=(400, 400))
    for run in runs:
        for (x, y) in glyph_origins(run):
            c.setFont("Marker", run["size"])
            c.drawString(x, y, "x")
    c.save()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Reads `mutool trace` XML on stdin and prints one line per path event (fill, stroke, clip)
with its colour, transform and path, in the order mutool met them; with the argument "glyphs",
the origin of every glyph instead."""
import sys
import xml.etree.ElementTree as ET

text = sys.stdin.read()
root = ET.fromstring(text)


def path(node):
    out = []
    for seg in node:
        a = seg.attrib
        if seg.tag == "moveto":
            out += ["m", a["x"], a["y"]]
        elif seg.tag == "lineto":
            out += ["l", a["x"], a["y"]]
        elif seg.tag == "curveto":
            out += ["c", a["x1"], a["y1"], a["x2"], a["y2"], a["x3"], a["y3"]]
        elif seg.tag == "closepath":
            out += ["h"]
    return " ".join(out)


if len(sys.argv) > 1 and sys.argv[1] == "glyphs":
    # The origin of every glyph, in the order shown.
    for g in root.iter("g"):
        print("%s %s" % (g.attrib["x"], g.attrib["y"]))
    sys.exit(0)

for page in root.iter("page"):
    print("page")
    for node in page.iter():
        a = node.attrib
        if node.tag == "fill_path":
            print("fill %s %s %s | %s | %s" % (a["winding"], a["colorspace"], a["color"], a["transform"], path(node)))
        elif node.tag == "stroke_path":
            dash = a.get("dash", "")
            print("stroke %s [%s] %s %s %s | %s | %s" % (a["linewidth"], dash, a.get("dash_phase", "0") if dash else "0",
                                                     a["colorspace"], a["color"], a["transform"], path(node)))
        elif node.tag == "fill_shade":
            print("shade %s %s" % (a["type"], a["colorspace"]))
        elif node.tag == "clip_path":
            print("clip %s | %s | %s" % (a["winding"], a["transform"], path(node)))

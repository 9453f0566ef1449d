#!/usr/bin/env python3
"""Reads `mutool trace` XML on stdin and prints one line per path event (fill, stroke, clip),
shading and image with its colour, transform and path, in the order mutool met them; with the
argument "glyphs", the origin of every glyph instead; with "text", the origin of every glyph
under the kind of its text event (fill, stroke, clip, ignore), one kind after the other."""
import sys
import xml.etree.ElementTree as ET

USAGE = "usage: mutool_events.py [paths|glyphs|text] < TRACE.xml\n" + __doc__ + "\n"
if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
    sys.stdout.write(USAGE)
    sys.exit(0)
if len(sys.argv) > 2 or (len(sys.argv) == 2 and sys.argv[1] not in ("paths", "glyphs", "text")):
    sys.stderr.write(USAGE)
    sys.exit(2)
mode = sys.argv[1] if len(sys.argv) > 1 else "paths"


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


TEXT_KINDS = {"fill_text": "fill", "stroke_text": "stroke", "clip_text": "clip",
              "clip_stroke_text": "clip", "ignore_text": "ignore"}
glyphs = {"fill": [], "stroke": [], "clip": [], "ignore": []}
out = sys.stdout
# Streamed: the trace of a page of a million operators is large.
for event, node in ET.iterparse(sys.stdin.buffer, events=("start", "end")):
    a = node.attrib
    if event == "start":
        if mode == "paths" and node.tag == "page":
            out.write("page\n")
        continue
    tag = node.tag
    if mode == "glyphs":
        if tag == "g":
            out.write("%s %s\n" % (a["x"], a["y"]))
    elif mode == "text":
        if tag in TEXT_KINDS:
            for g in node.iter("g"):
                glyphs[TEXT_KINDS[tag]].append("%s %s" % (g.attrib["x"], g.attrib["y"]))
    elif tag == "fill_path":
        out.write("fill %s %s %s | %s | %s\n" % (a["winding"], a["colorspace"], a["color"], a["transform"], path(node)))
    elif tag == "stroke_path":
        dash = a.get("dash", "")
        out.write("stroke %s [%s] %s %s %s | %s | %s\n" % (a["linewidth"], dash, a.get("dash_phase", "0") if dash else "0",
                                                       a["colorspace"], a["color"], a["transform"], path(node)))
    elif tag == "fill_shade":
        out.write("shade %s %s\n" % (a["type"], a["colorspace"]))
    elif tag == "clip_path":
        out.write("clip %s | %s | %s\n" % (a["winding"], a["transform"], path(node)))
    elif tag in ("fill_image", "fill_image_mask"):
        out.write("image %s\n" % a["transform"])
    if tag in ("fill_path", "stroke_path", "clip_path", "fill_image", "fill_image_mask", "fill_shade") or \
            tag in TEXT_KINDS or tag == "page":
        node.clear()

if mode == "text":
    for kind in ("fill", "stroke", "clip", "ignore"):
        for g in glyphs[kind]:
            out.write("%s %s\n" % (kind, g))

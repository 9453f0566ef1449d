#!/usr/bin/env python3
"""Reads `qpdf --json --json-key=pages --json-key=qpdf` on stdin and prints one line per fact
the library must agree on: version, pages, inherited boxes, rotation, user unit, labels,
annotation counts, information entries and the file identifier."""
import json
import sys

USAGE = "usage: qpdf_facts.py < QPDF.json\n" + __doc__ + "\n"
if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
    sys.stdout.write(USAGE)
    sys.exit(0)
if len(sys.argv) > 1:
    sys.stderr.write(USAGE)
    sys.exit(2)
doc = json.load(sys.stdin)
header, objects = doc["qpdf"][0], doc["qpdf"][1]


def obj(ref):
    if isinstance(ref, str) and ref.endswith(" R"):
        entry = objects.get("obj:" + ref)
        if entry is None:
            return None
        return entry.get("value")
    return ref


def inherited(page, key):
    node, depth = page, 0
    while isinstance(node, dict) and depth < 64:
        if key in node:
            return obj(node[key])
        node, depth = obj(node.get("/Parent")), depth + 1
    return None


def box(value):
    value = obj(value)
    if not isinstance(value, list) or len(value) != 4:
        return None
    v = [float(obj(x)) for x in value]
    q = lambda x: round(x * 65536) / 65536
    return "%.4f %.4f %.4f %.4f" % (q(min(v[0], v[2])), q(min(v[1], v[3])), q(max(v[0], v[2])), q(max(v[1], v[3])))


print("version", header["pdfversion"])
print("pages", len(doc["pages"]))
for i, p in enumerate(doc["pages"]):
    page = obj(p["object"])
    r = inherited(page, "/Rotate")
    r = int(r) if isinstance(r, int) and r % 90 == 0 else 0
    print("page %d rotate %d" % (i, r % 360))
    for name in ("MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"):
        key = "/" + name
        b = box(inherited(page, key) if name in ("MediaBox", "CropBox") else page.get(key))
        print("page %d %s %s" % (i, name, b if b else "none"))
    uu = obj(page.get("/UserUnit", 1))
    print("page %d userunit %.4f" % (i, float(uu) if isinstance(uu, (int, float)) and uu > 0 else 1.0))
    label = p.get("label")
    if label:
        print("page %d label S=%s P=%s St=%d" % (i, label.get("/S", "/")[1:], label.get("/P", "u:"), label.get("/St", 1)))
    else:
        print("page %d label none" % i)
    annots = obj(page.get("/Annots"))
    print("page %d annots %d" % (i, len(annots) if isinstance(annots, list) else 0))

trailer = objects["trailer"]["value"]
info = obj(trailer.get("/Info"))
if isinstance(info, dict):
    for key in sorted(info):
        v = obj(info[key])
        if isinstance(v, str) and v[:2] in ("u:", "b:"):
            print("info %s %s" % (key[1:], v))
ids = obj(trailer.get("/ID"))
if isinstance(ids, list):
    for n, v in enumerate(ids):
        print("id %d %s" % (n, obj(v)))

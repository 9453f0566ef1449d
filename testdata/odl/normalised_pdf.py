# Small normalised PDFs for the import's tests: reportlab draws pages that each place one form
# (its content, a red box, is the preview), and qpdf's JSON form adds the private keys a
# normaliser writes: the XMP job ticket as the catalog's Metadata and the form's private data.
#
#   normalised_pdf.py OUT.pdf TICKET.xml private IMAGE COLORS [OPTIONS]
#   normalised_pdf.py OUT.pdf TICKET.xml ref FILE PAGE REMAP [OPTIONS]
#   normalised_pdf.py OUT.pdf TICKET.xml plain [OPTIONS]
#
# private: the form stands for the image file IMAGE (VornPNPDFO Private of Type Ref); COLORS is
# the Colors array in qpdf's JSON notation ("-" for none), e.g. '[["/DeviceGray", 0.25]]'.
# ref: the form stands for page PAGE of the PDF file FILE (its Ref dictionary); REMAP is the
# colorant remap array VornPNCRM in qpdf's JSON notation ("-" for none).
# plain: the form has no private data (a file other files refer to).
# OPTIONS: --pages N (N pages, each placing the form; 1 without), --spot NAME (the form fills
# with the Separation NAME, alternate CMYK 0 0.25 1 0, instead of red), --screen (the form's
# content starts with a type 5 halftone whose Default and NAME entries are 150 lpi at 45 degrees,
# dot shape Round, as a normaliser writes them), --preview NAMES HEX (every page carries a
# separations preview VornPNDNT of one row: NAMES "CMYK" for DeviceCMYK, else the channel names
# of a DeviceN space separated by commas; HEX the interleaved 8-bit samples), --preview-alpha HEX
# (the preview's SMask, one byte a pixel), --thresholds W H HEX (a type 16 halftone stream of W x H
# 16-bit thresholds, HEX their big-endian bytes; the text "@thresholds" anywhere in COLORS stands
# for a reference to it).
import base64
import json
import os
import subprocess
import sys

from reportlab.lib.colors import CMYKColorSep
from reportlab.pdfgen import canvas


def draw(path, pages, spot):
    c = canvas.Canvas(path, pagesize=(200, 300))
    c.beginForm("Private", lowerx=10, lowery=10, upperx=110, uppery=60)
    if spot:
        c.setFillColor(CMYKColorSep(0, 0.25, 1, 0, spotName=spot, density=1))
    else:
        c.setFillColorRGB(1, 0, 0)
    c.rect(10, 10, 100, 50, stroke=0, fill=1)
    c.endForm()
    for _ in range(pages):
        c.saveState()
        c.translate(20, 30)
        c.doForm("Private")
        c.restoreState()
        c.showPage()
    c.save()


def options(args):
    pages, spot, screen, rest = 1, None, False, []
    preview, thresholds = {}, None
    i = 0
    while i < len(args):
        if args[i] == "--preview":
            preview["names"], preview["data"] = args[i + 1], bytes.fromhex(args[i + 2])
            i += 3
        elif args[i] == "--preview-alpha":
            preview["alpha"] = bytes.fromhex(args[i + 1])
            i += 2
        elif args[i] == "--thresholds":
            thresholds = (int(args[i + 1]), int(args[i + 2]), bytes.fromhex(args[i + 3]))
            i += 4
        elif args[i] == "--pages":
            pages = int(args[i + 1])
            i += 2
        elif args[i] == "--screen":
            screen = True
            i += 1
        elif args[i] == "--spot":
            spot = args[i + 1]
            i += 2
        else:
            rest.append(args[i])
            i += 1
    return pages, spot, screen, preview, thresholds, rest


def preview_objects(preview, first):
    """The preview image (object first) with its tint transform and mask, as qpdf JSON objects."""
    names = preview["names"]
    channels = 4 if names == "CMYK" else len(names.split(","))
    data = preview["data"]
    if channels == 0 or len(data) % channels:
        raise SystemExit("preview: the samples are not a whole number of pixels")
    width = len(data) // channels
    objects, number = {}, first + 1
    if names == "CMYK":
        space = "/DeviceCMYK"
    else:
        # Every colorant's tint darkens the alternate grey equally.
        tint = "{ " + " ".join(["add"] * (channels - 1)) + " %d div 1 exch sub }" % channels
        objects["obj:%d 0 R" % number] = {"stream": {
            "dict": {"/FunctionType": 4, "/Domain": [0, 1] * channels, "/Range": [0, 1]},
            "data": base64.b64encode(tint.encode("ascii")).decode("ascii")}}
        space = ["/DeviceN", ["/" + n for n in names.split(",")], "/DeviceGray", "%d 0 R" % number]
        number += 1
    image = {"/Type": "/XObject", "/Subtype": "/Image", "/Width": width, "/Height": 1, "/BitsPerComponent": 8,
             "/ColorSpace": space}
    if "alpha" in preview:
        if len(preview["alpha"]) != width:
            raise SystemExit("preview: one alpha byte a pixel")
        objects["obj:%d 0 R" % number] = {"stream": {
            "dict": {"/Type": "/XObject", "/Subtype": "/Image", "/Width": width, "/Height": 1,
                     "/BitsPerComponent": 8, "/ColorSpace": "/DeviceGray"},
            "data": base64.b64encode(preview["alpha"]).decode("ascii")}}
        image["/SMask"] = "%d 0 R" % number
        number += 1
    objects["obj:%d 0 R" % first] = {"stream": {"dict": image, "data": base64.b64encode(data).decode("ascii")}}
    return objects, number - 1


def refer(value, references):
    """value with every text that names an added object replaced by a reference to it."""
    if isinstance(value, list):
        return [refer(v, references) for v in value]
    if isinstance(value, dict):
        return {k: refer(v, references) for k, v in value.items()}
    return references.get(value, value) if isinstance(value, str) else value


def main():
    out, ticket, kind = sys.argv[1:4]
    pages, spot, screen, preview, thresholds, args = options(sys.argv[4:])
    drawn = out + ".drawn.pdf"
    draw(drawn, pages, spot)
    doc = json.loads(subprocess.run(["qpdf", "--json-output", "--decode-level=generalized", drawn, "-"], check=True,
                                    capture_output=True).stdout)
    objects = doc["qpdf"][1]
    newest = doc["qpdf"][0]["maxobjectid"]
    # Objects after the ticket (newest + 1): the preview's, then the threshold halftone.
    added, last = {}, newest + 1
    if preview:
        added, last = preview_objects(preview, newest + 2)
    references = {}
    if thresholds:
        width, height, data = thresholds
        if len(data) != 2 * width * height:
            raise SystemExit("thresholds: two bytes a threshold")
        last += 1
        added["obj:%d 0 R" % last] = {"stream": {
            "dict": {"/Type": "/Halftone", "/HalftoneType": 16, "/Width": width, "/Height": height},
            "data": base64.b64encode(data).decode("ascii")}}
        references["@thresholds"] = "%d 0 R" % last
    # reportlab names a form's spot colour without defining it: the form's resources get it.
    spaces = {}
    if spot:
        spaces["/" + spot] = ["/Separation", "/" + spot, "/DeviceCMYK", {
            "/FunctionType": 2, "/Domain": [0, 1], "/C0": [0, 0, 0, 0], "/C1": [0, 0.25, 1, 0], "/N": 1}]
    for key, obj in objects.items():
        form = "stream" in obj and obj["stream"]["dict"].get("/Subtype") == "/Form"
        if form and spaces:
            resources = obj["stream"]["dict"].setdefault("/Resources", {})
            if isinstance(resources, dict):
                resources.setdefault("/ColorSpace", {}).update(spaces)
        if form and screen:
            dot = {"/Type": "/Halftone", "/HalftoneType": 1, "/Frequency": 150, "/Angle": 45,
                   "/SpotFunction": "/Round", "/VornPNDSN": "/Round"}
            halftone = {"/Type": "/Halftone", "/HalftoneType": 5, "/Default": dot}
            if spot:
                halftone["/" + spot] = dot
            resources = obj["stream"]["dict"].setdefault("/Resources", {})
            resources.setdefault("/ExtGState", {})["/GSScreen"] = {"/Type": "/ExtGState", "/HT": halftone}
            data = base64.b64decode(obj["stream"]["data"])
            obj["stream"]["data"] = base64.b64encode(b"/GSScreen gs\n" + data).decode("ascii")
            obj["stream"]["dict"].pop("/Filter", None)
            obj["stream"]["dict"].pop("/DecodeParms", None)
        if form and kind == "private":
            private = {"/Type": "/Ref", "/F": "u:" + args[0]}
            if args[1] != "-":
                private["/Colors"] = refer(json.loads(args[1]), references)
            obj["stream"]["dict"]["/PieceInfo"] = {"/VornPNPDFO": {"/Private": private}}
        if form and kind == "ref":
            ref = {"/F": "u:" + args[0], "/Page": int(args[1])}
            if args[2] != "-":
                ref["/VornPNCRM"] = json.loads(args[2])
            obj["stream"]["dict"]["/Ref"] = ref
        if "value" in obj and isinstance(obj["value"], dict) and obj["value"].get("/Type") == "/Catalog":
            obj["value"]["/Metadata"] = "%d 0 R" % (newest + 1)
        if preview and "value" in obj and isinstance(obj["value"], dict) and obj["value"].get("/Type") == "/Page":
            obj["value"]["/VornPNDNT"] = "%d 0 R" % (newest + 2)
    with open(ticket, "rb") as f:
        objects["obj:%d 0 R" % (newest + 1)] = {"stream": {
            "dict": {"/Type": "/Metadata", "/Subtype": "/XML"},
            "data": base64.b64encode(f.read()).decode("ascii")}}
    objects.update(added)
    doc["qpdf"][0]["maxobjectid"] = last
    edited = out + ".json"
    with open(edited, "w") as f:
        json.dump(doc, f)
    subprocess.run(["qpdf", "--json-input", edited, out], check=True)
    os.remove(edited)
    os.remove(drawn)


main()

#!/usr/bin/python3
"""Damaged variants of real PDF files, made at test time for the pdf_import replay.

Sound files come from Ghostscript's pdfwrite (text, an image, a mesh shading), reportlab (an
embedded TrueType subset), cairo, hand-written pages of bad content put in order by qpdf, and
qpdf rewrites of them (object and cross-reference streams, uncompressed streams, RC4 and AES-256
encryption). Each is damaged in the kinds the import meets in the field, at several offsets:
objects renumbered, Flate data garbled, stream lengths halved or made huge, cross-reference
offsets moved, filters swapped, bytes flipped in mesh shadings, the file cut short. Every
variant is written as <folder>/<base>-<kind>-<n>.bin with the fuzz program's option byte first.

usage: make_damaged_pdfs.py <folder>
"""
import os
import re
import subprocess
import sys

OUT = sys.argv[1]
BASE = os.path.join(OUT, "base")
os.makedirs(BASE, exist_ok=True)


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw).returncode


def ghostscript(name, program):
    ps, pdf = os.path.join(BASE, name + ".ps"), os.path.join(BASE, name + ".pdf")
    with open(ps, "w") as f:
        f.write(program)
    run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps])
    return pdf


def reportlab(name):
    pdf = os.path.join(BASE, name + ".pdf")
    from reportlab.pdfgen import canvas
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    pdfmetrics.registerFont(TTFont("DejaVu", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
    c = canvas.Canvas(pdf, pageCompression=1)
    c.setFont("DejaVu", 14)
    c.drawString(50, 700, "Damaged files import with a warning")
    c.setFillColorRGB(0.2, 0.5, 0.8)
    c.rect(40, 600, 100, 50, fill=1)
    c.showPage()
    c.setFont("Helvetica", 12)
    c.drawString(50, 700, "Second page")
    c.showPage()
    c.save()
    return pdf


def cairo_pdf(name):
    import cairo
    pdf = os.path.join(BASE, name + ".pdf")
    surface = cairo.PDFSurface(pdf, 300, 200)
    ctx = cairo.Context(surface)
    gradient = cairo.LinearGradient(0, 0, 300, 0)
    gradient.add_color_stop_rgb(0, 1, 0, 0)
    gradient.add_color_stop_rgb(1, 0, 0, 1)
    ctx.set_source(gradient)
    ctx.rectangle(10, 10, 280, 80)
    ctx.fill()
    ctx.set_source_rgb(0, 0, 0)
    ctx.select_font_face("DejaVu Sans")
    ctx.set_font_size(18)
    ctx.move_to(20, 150)
    ctx.show_text("cairo text")
    surface.finish()
    return pdf


def hand(name, content, resources="<< >>", extra=""):
    raw, pdf = os.path.join(BASE, name + ".raw"), os.path.join(BASE, name + ".pdf")
    with open(raw, "wb") as f:
        f.write(b"%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                b"2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                b"3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + resources.encode() +
                b" /Contents 4 0 R >> endobj\n4 0 obj << >> stream\n" + content.encode() +
                b"\nendstream endobj\n" + extra.encode() + b"trailer << /Root 1 0 R /Size 6 >>\n%%EOF\n")
    run(["qpdf", raw, pdf])
    return pdf


def rewrite(source, name, *options):
    out = os.path.join(BASE, name + ".pdf")
    run(["qpdf", *options, source, out])
    return out


MESH = """<< /PageSize [300 300] >> setpagedevice
<< /ShadingType 4 /ColorSpace /DeviceRGB /DataSource [
 0 10 10 1 0 0  0 290 10 0 1 0  0 150 290 0 0 1  0 10 290 1 1 0  1 290 290 0 1 1 ] >> shfill
/Helvetica findfont 14 scalefont setfont 20 20 moveto (pdfwrite text) show
gsave 100 100 translate 40 40 scale 4 4 8 [4 0 0 4 0 0] {<00ff80ff00ff80ff00ff80ff00ff80ff>} image grestore
showpage
"""

bases = {}
gs = ghostscript("pdfwrite", MESH)
bases["pdfwrite"] = gs
bases["pdfwrite-raw"] = rewrite(gs, "pdfwrite-raw", "--stream-data=uncompress")
bases["pdfwrite-objstm"] = rewrite(gs, "pdfwrite-objstm", "--object-streams=generate")
bases["pdfwrite-aes256"] = rewrite(gs, "pdfwrite-aes256", "--encrypt", "", "owner", "256", "--")
bases["pdfwrite-rc4"] = rewrite(gs, "pdfwrite-rc4", "--allow-weak-crypto", "--encrypt", "", "owner", "128",
                                "--use-aes=n", "--")
rl = reportlab("reportlab")
bases["reportlab"] = rl
bases["reportlab-objstm"] = rewrite(rl, "reportlab-objstm", "--object-streams=generate")
bases["cairo"] = cairo_pdf("cairo")
bases["content-nosuch-do"] = hand("content-nosuch-do", "0 0 10 10 re f /NoSuch Do 20 20 10 10 re f")
bases["content-nosuch-gs"] = hand("content-nosuch-gs", "/NoSuch gs 0 0 10 10 re f")
bases["content-string"] = hand("content-string", "0 0 10 10 re f BT /F1 12 Tf (never ended Tj ET")
bases["content-inline"] = hand("content-inline", "0 0 10 10 re f BI /W 2 /H 2 /CS /G /BPC 8 ID abcd 20 20 5 5 re f")
bases["resources-not-dict"] = hand("resources-not-dict", "/F1 12 Tf /X Do 0 0 10 10 re f", "5")
bases["resources-loop"] = hand(
    "resources-loop", "/X Do 0 0 10 10 re f", "<< /XObject << /X 5 0 R >> >>",
    "5 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /X 5 0 R >> >> "
    "/Length 5 >> stream\n/X Do\nendstream endobj\n")


def write(name, mode, data):
    with open(os.path.join(OUT, name + ".bin"), "wb") as f:
        f.write(bytes([mode]) + data)


def spread(items, n):
    """At most n items, spread over the list."""
    if len(items) <= n:
        return items
    return [items[i * (len(items) - 1) // (n - 1)] for i in range(n)]


def streams(data):
    """(dictionary start, data start, data end) of each stream."""
    out = []
    for m in re.finditer(rb"stream\r?\n", data):
        if data[m.start() - 3:m.start()] == b"end":
            continue
        start = m.end()
        end = data.find(b"endstream", start)
        head = data.rfind(b" obj", 0, m.start())
        if end > start and head >= 0:
            out.append((head, start, end))
    return out


count = 0
for name, path in bases.items():
    if not os.path.exists(path):
        continue
    data = open(path, "rb").read()
    variants = []
    # Objects renumbered: the number of "N 0 obj" turned into nines.
    heads = [m for m in re.finditer(rb"(?m)^(\d+) 0 obj", data)]
    for m in spread(heads, 4):
        v = bytearray(data)
        v[m.start(1):m.end(1)] = b"9" * (m.end(1) - m.start(1))
        variants.append(("renumber", bytes(v)))
    # Stream data garbled at a third and two thirds; on the uncompressed file, a mesh shading's
    # coordinates and flags among them.
    for head, start, end in spread(streams(data), 4):
        for frac in (1, 2):
            at = start + (end - start) * frac // 3
            if end - at < 10:
                continue
            v = bytearray(data)
            for i in range(10):
                v[at + i] ^= 0x5A
            variants.append(("garble", bytes(v)))
    # Mesh shadings (types 4 to 7) garbled at every tenth of their data: coordinates far off the
    # page, flags and colours out of range.
    for head, start, end in streams(data):
        if not re.search(rb"/ShadingType [4-7]", data[head:start]):
            continue
        for tenth in range(10):
            at = start + (end - start) * tenth // 10
            v = bytearray(data)
            for i in range(min(10, end - at)):
                v[at + i] ^= 0xA5
            variants.append(("mesh", bytes(v)))
    # Stream lengths halved and made huge (the same number of digits).
    for m in spread(list(re.finditer(rb"/Length (\d+)", data)), 3):
        digits = m.group(1)
        for new in (str(int(digits) // 2).rjust(len(digits)).encode(), b"9" * len(digits)):
            variants.append(("length", data[:m.start(1)] + new + data[m.end(1):]))
    # Cross-reference offsets moved by a few bytes.
    for m in spread(list(re.finditer(rb"(?m)^(\d{10}) 00000 n", data)), 3):
        moved = str(int(m.group(1)) + 7).rjust(10, "0").encode()
        variants.append(("xref", data[:m.start(1)] + moved + data[m.end(1):]))
    # Filters swapped (the same length).
    for m in spread(list(re.finditer(rb"/FlateDecode", data)), 3):
        for other in (b"/DCTDecode  ", b"/LZWDecode  ", b"/RunLengthDe"):
            variants.append(("filter", data[:m.start()] + other + data[m.end():]))
    # Cut short.
    for frac in (4, 2):
        variants.append(("cut", data[:len(data) * (frac - 1) // frac]))
    variants.append(("sound", data))
    for i, (kind, body) in enumerate(variants):
        # Every other variant through the consumer that takes images and their data.
        write("%s-%s-%d" % (name, kind, i), 0x40 if i % 2 else 0, body)
        count += 1
print(count, "variants of", len(bases), "files in", OUT)

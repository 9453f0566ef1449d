#!/usr/bin/python3
"""Writes a small PDF page for the preview's PDF road, before Ghostscript's pdfwrite rewrites it.

The page (SIZE millimetres square, 50 by default) holds, from the top left corner, in
millimetres:
- a Separation "Test Red 123" at full tint (5, 5, 12, 12);
- a DeviceN of Cyan and "Test Red 123" at half tints (20, 5, 12, 12);
- yellow (35, 5, 12, 12) with the spot overprinting its right half (41, 8, 9, 6);
- an isolated knockout group: cyan and magenta at half alpha, overlapping; inside the group the
  magenta knocks the cyan out (5, 20 to 27, 32);
- an isolated transparency group of black 60 % and cyan, painted at half alpha (30, 20 to 47, 32);
- a placed DeviceCMYK image of 8 by 8 samples (5, 35, 40, 12).

Usage: pdf_page.py out.pdf [SIZE]
"""
import sys

MM = 72 / 25.4


def main():
    out = sys.argv[1]
    size = float(sys.argv[2]) if len(sys.argv) > 2 else 50.0
    page = size * MM

    def box(x, y, w, h):
        """A rectangle in millimetres from the top left corner as PDF 're' operands."""
        return "%.3f %.3f %.3f %.3f re" % (x * MM, page - (y + h) * MM, w * MM, h * MM)

    content = "\n".join([
        "/Spot cs 1 scn " + box(5, 5, 12, 12) + " f",
        "/CyanRed cs 0.5 0.5 scn " + box(20, 5, 12, 12) + " f",
        "0 0 1 0 k " + box(35, 5, 12, 12) + " f",
        "q /Over gs /Spot cs 1 scn " + box(41, 8, 9, 6) + " f Q",
        "q /Knockout Do Q",
        "q /Half gs /Group Do Q",
        "q %.3f 0 0 %.3f %.3f %.3f cm /Picture Do Q" % (40 * MM, 12 * MM, 5 * MM, page - 47 * MM),
    ]) + "\n"
    knockout = "\n".join([
        "/Half gs 1 0 0 0 k " + box(5, 20, 14, 12) + " f",
        "/Half gs 0 1 0 0 k " + box(13, 20, 14, 12) + " f",
    ]) + "\n"
    group = "\n".join([
        "0 0 0 0.6 k " + box(30, 20, 11, 12) + " f",
        "1 0 0 0 k " + box(36, 20, 11, 12) + " f",
    ]) + "\n"
    # The image: cyan rising left to right, magenta top to bottom, yellow on alternate
    # columns, black 20 %.
    samples = bytearray()
    for row in range(8):
        for col in range(8):
            samples += bytes([col * 255 // 7, row * 255 // 7, 255 if col % 2 else 0, 51])
    tint = "{ dup 0.9 mul exch dup 0.8 mul exch 0.1 mul }"
    spot = "[/Separation /Test#20Red#20123 /DeviceCMYK << /FunctionType 2 /Domain [0 1] " \
           "/C0 [0 0 0 0] /C1 [0 0.9 0.8 0.1] /N 1 >>]"
    bbox = "[0 0 %.3f %.3f]" % (page, page)
    gstates = "<< /Half << /Type /ExtGState /ca 0.5 /CA 0.5 >> " \
              "/Over << /Type /ExtGState /OP true /op true /OPM 1 >> >>"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        ("<< /Type /Page /Parent 2 0 R /MediaBox %s /Contents 4 0 R /Group << /S /Transparency /CS /DeviceCMYK >> "
         "/Resources << /ColorSpace << /Spot 5 0 R /CyanRed 6 0 R >> /ExtGState %s "
         "/XObject << /Knockout 8 0 R /Group 9 0 R /Picture 10 0 R >> >> >>" % (bbox, gstates)).encode(),
        None,  # the page's content
        spot.encode(),
        ("[/DeviceN [/Cyan /Test#20Red#20123] /DeviceCMYK 7 0 R]").encode(),
        None,  # the DeviceN tint transform
        None,  # the knockout group
        None,  # the isolated group
        None,  # the image
    ]

    def stream(head, data):
        return ("<< %s /Length %d >>\nstream\n" % (head, len(data))).encode() + data + b"\nendstream"

    objects[3] = stream("", content.encode())
    objects[6] = stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", tint.encode())
    objects[7] = stream("/Type /XObject /Subtype /Form /BBox %s /Group << /S /Transparency /I true /K true >> "
                        "/Resources << /ExtGState %s >>" % (bbox, gstates), knockout.encode())
    objects[8] = stream("/Type /XObject /Subtype /Form /BBox %s /Group << /S /Transparency /I true "
                        "/CS /DeviceCMYK >>" % bbox, group.encode())
    objects[9] = stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceCMYK "
                        "/BitsPerComponent 8", bytes(samples))
    data = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        data += b"%010d 00000 n \n" % offset
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes one small PDF page (50 mm square) of what prints and what does not, for the preview's PDF
road; the test has qpdf rewrite it before it is read (qpdf writes the file every reader gets).

Cases (positions in millimetres from the top left corner; every square 10 x 10):
- oc: optional content. Off, of a group the default configuration lists in /OFF: a form XObject
  (cyan, 5, 5), a form XObject inside a form of no group (magenta, 5, 1, 40 x 3), an image
  XObject (black, 35, 5), marked content "BDC /OC" (spot, 5, 20), a form XObject of no group
  inside such marked content inside a form (yellow, 5, 16, 40 x 3). Off by
  membership dictionaries: /P /AllOff over a group that is on (yellow, 20, 20), /P /AnyOff over
  two groups that are on (cyan, 35, 20), /P /AnyOn over the group that is off (magenta, 5, 35),
  /P /AllOn over a group on and the group off (black, 20, 35). Printing: /P /AnyOn over the
  group off and a group on (spot 50 %, 35, 35), a form of a group whose /Usage /Print
  /PrintState is /ON (yellow, 5, 46, 10 x 3) and a form of a group that is on (black 40 %, 20,
  46, 25 x 3).
- oc-print: the print state and visibility expressions. Off: a form (cyan, 5, 5) and marked
  content (magenta, 20, 5) of a group whose /Usage /Print /PrintState is /OFF (on for viewing),
  named by the configuration's auto state (/AS) for the Print event; marked content of /VE
  [/Not on] (magenta, 35, 5). Printing: /VE [/Or off [/And on on]] over /OCGs [off] (yellow, 5,
  20) and a black bar (5, 35, 40 x 10).
- oc-base-off: the configuration's /BaseState /OFF: a form of the group listed in /ON prints
  (cyan, 5, 5), one of a group not listed does not (magenta, 20, 5).
- annots: annotations with appearance streams. Printing: a Square annotation with the print flag
  (cyan, 5, 5), a Stamp with the print and no-view flags (spot, 20, 5), a FreeText annotation
  whose appearance has a /Matrix and a /BBox away from the origin (magenta, 35, 5), a Square
  with two appearance states of which /AS names the black one (5, 20), a widget with the print
  and read-only flags (yellow, 20, 20). Not printing: a Square without the print flag (black,
  35, 20), one with the print and hidden flags (cyan, 5, 35) and one of an optional-content
  group that is off (magenta, 20, 35). The page's own black bar 30 % (5, 46, 40 x 3).

Usage: print_pages.py CASE out.pdf
"""
import sys
import zlib

MM = 72 / 25.4
SIDE = 50.0
PAGE = SIDE * MM
SPOT = "[/Separation /Test#20Red#20123 /DeviceCMYK << /FunctionType 2 /Domain [0 1] " \
       "/C0 [0 0 0 0] /C1 [0 0.9 0.8 0.1] /N 1 >>]"


def box(x, y, w, h):
    """A rectangle in millimetres from the top left corner as PDF 're' operands."""
    return "%.3f %.3f %.3f %.3f re" % (x * MM, PAGE - (y + h) * MM, w * MM, h * MM)


def rect(x, y, w, h):
    """The same rectangle as a PDF rectangle array."""
    return "[%.3f %.3f %.3f %.3f]" % (x * MM, PAGE - (y + h) * MM, (x + w) * MM, PAGE - y * MM)


class Pdf:
    def __init__(self):
        self.objects = []

    def reserve(self):
        self.objects.append(None)
        return len(self.objects)

    def add(self, body, number=None):
        data = body if isinstance(body, bytes) else body.encode("latin-1")
        if number:
            self.objects[number - 1] = data
            return number
        self.objects.append(data)
        return len(self.objects)

    def stream(self, head, data, number=None):
        if isinstance(data, str):
            data = data.encode("latin-1")
        data = zlib.compress(data)
        return self.add(("<< %s /Filter /FlateDecode /Length %d >>\nstream\n" % (head, len(data))).encode() + data +
                        b"\nendstream", number)

    def write(self, out, root):
        data = bytearray(b"%PDF-1.6\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for number, body in enumerate(self.objects, 1):
            offsets.append(len(data))
            data += b"%d 0 obj\n" % number + body + b"\nendobj\n"
        xref = len(data)
        data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for offset in offsets:
            data += b"%010d 00000 n \n" % offset
        data += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(self.objects) + 1, root, xref)
        with open(out, "wb") as f:
            f.write(data)


def page(pdf, content, resources, catalog_extra="", annots=""):
    """Adds the catalog, the page tree and one page; returns the catalog's number."""
    contents = pdf.stream("", content)
    catalog = pdf.add("<< /Type /Catalog /Pages %d 0 R %s >>" % (len(pdf.objects) + 2, catalog_extra))
    pages = pdf.add("<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % (len(pdf.objects) + 2))
    pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %.3f %.3f] /Contents %d 0 R /Resources %s %s >>" %
            (pages, PAGE, PAGE, contents, resources, annots))
    return catalog


def form(pdf, paint, extra="", resources="<< >>"):
    """A form XObject over the whole page painting paint."""
    return pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 %.3f %.3f] /Resources %s %s" %
                      (PAGE, PAGE, resources, extra), paint)


def case_oc(pdf):
    off = pdf.add("<< /Type /OCG /Name (Off) >>")
    on = pdf.add("<< /Type /OCG /Name (On) >>")
    printing = pdf.add("<< /Type /OCG /Name (Print) /Usage << /Print << /PrintState /ON >> >> >>")
    ocmd = lambda groups, policy: pdf.add("<< /Type /OCMD /OCGs [%s] /P /%s >>" %
                                          (" ".join("%d 0 R" % g for g in groups), policy))
    marked = {"MOff": off, "MAllOff": ocmd([on], "AllOff"), "MAnyOff": ocmd([on, printing], "AnyOff"),
              "MAnyOnOff": ocmd([off], "AnyOn"), "MAllOnMixed": ocmd([on, off], "AllOn"),
              "MAnyOnMixed": ocmd([off, on], "AnyOn")}
    forms = {"FmOff": form(pdf, "1 0 0 0 k %s f" % box(5, 5, 10, 10), "/OC %d 0 R" % off),
             "FmPrint": form(pdf, "0 0 1 0 k %s f" % box(5, 46, 10, 3), "/OC %d 0 R" % printing),
             "FmOn": form(pdf, "0 0 0 0.4 k %s f" % box(20, 46, 25, 3), "/OC %d 0 R" % on),
             "FmOuter": form(pdf, "/FmInner Do", resources="<< /XObject << /FmInner %d 0 R >> >>" %
                             form(pdf, "0 1 0 0 k %s f" % box(5, 1, 40, 3), "/OC %d 0 R" % off)),
             "FmMarked": form(pdf, "/OC /MOff BDC /FmPlain Do EMC",
                              resources="<< /Properties << /MOff %d 0 R >> /XObject << /FmPlain %d 0 R >> >>" %
                              (off, form(pdf, "0 0 1 0 k %s f" % box(5, 16, 40, 3)))),
             "ImOff": pdf.stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8 /OC %d 0 R" % off, bytes(4))}
    content = "\n".join([
        "/FmOff Do /FmPrint Do /FmOn Do /FmOuter Do /FmMarked Do",
        "q %.3f 0 0 %.3f %.3f %.3f cm /ImOff Do Q" % (10 * MM, 10 * MM, 35 * MM, PAGE - 15 * MM),
        "/OC /MOff BDC /Spot cs 1 scn %s f EMC" % box(5, 20, 10, 10),
        "/OC /MAllOff BDC 0 0 1 0 k %s f EMC" % box(20, 20, 10, 10),
        "/OC /MAnyOff BDC 1 0 0 0 k %s f EMC" % box(35, 20, 10, 10),
        "/OC /MAnyOnOff BDC 0 1 0 0 k %s f EMC" % box(5, 35, 10, 10),
        "/OC /MAllOnMixed BDC 0 0 0 1 k %s f EMC" % box(20, 35, 10, 10),
        "/OC /MAnyOnMixed BDC /Spot cs 0.5 scn %s f EMC" % box(35, 35, 10, 10),
    ])
    resources = "<< /ColorSpace << /Spot %s >> /XObject << %s >> /Properties << %s >> >>" % (
        SPOT, " ".join("/%s %d 0 R" % kv for kv in forms.items()), " ".join("/%s %d 0 R" % kv for kv in marked.items()))
    return page(pdf, content, resources, properties(pdf, [off, on, printing], off, [printing]))


def properties(pdf, groups, off, printed):
    """The catalog's /OCProperties: the groups, off the one that is off, and the Print event of the
    auto state setting the groups printed by their print state."""
    return ("/OCProperties << /OCGs [%s] /D << /Order [%s] /OFF [%d 0 R] "
            "/AS [<< /Event /Print /OCGs [%s] /Category [/Print] >>] >> >>" %
            (" ".join("%d 0 R" % g for g in groups), " ".join("%d 0 R" % g for g in groups), off,
             " ".join("%d 0 R" % g for g in printed)))


def case_oc_print(pdf):
    off = pdf.add("<< /Type /OCG /Name (Off) >>")
    on = pdf.add("<< /Type /OCG /Name (On) >>")
    noprint = pdf.add("<< /Type /OCG /Name (No print) /Usage << /Print << /PrintState /OFF >> "
                      "/View << /ViewState /ON >> >> >>")
    notOn = pdf.add("<< /Type /OCMD /OCGs [%d 0 R] /VE [/Not %d 0 R] >>" % (on, on))
    eitherOn = pdf.add("<< /Type /OCMD /OCGs [%d 0 R] /VE [/Or %d 0 R [/And %d 0 R %d 0 R]] >>" % (off, off, on, on))
    forms = {"FmNoPrint": form(pdf, "1 0 0 0 k %s f" % box(5, 5, 10, 10), "/OC %d 0 R" % noprint)}
    content = "\n".join([
        "/FmNoPrint Do",
        "/OC /MNoPrint BDC 0 1 0 0 k %s f EMC" % box(20, 5, 10, 10),
        "/OC /MNotOn BDC 0 1 0 0 k %s f EMC" % box(35, 5, 10, 10),
        "/OC /MEitherOn BDC 0 0 1 0 k %s f EMC" % box(5, 20, 10, 10),
        "0 0 0 1 k %s f" % box(5, 35, 40, 10),
    ])
    resources = "<< /XObject << %s >> /Properties << /MNoPrint %d 0 R /MNotOn %d 0 R /MEitherOn %d 0 R >> >>" % (
        " ".join("/%s %d 0 R" % kv for kv in forms.items()), noprint, notOn, eitherOn)
    return page(pdf, content, resources, properties(pdf, [off, on, noprint], off, [noprint]))


def case_oc_base_off(pdf):
    listed = pdf.add("<< /Type /OCG /Name (Listed) >>")
    other = pdf.add("<< /Type /OCG /Name (Other) >>")
    forms = [form(pdf, "1 0 0 0 k %s f" % box(5, 5, 10, 10), "/OC %d 0 R" % listed),
             form(pdf, "0 1 0 0 k %s f" % box(20, 5, 10, 10), "/OC %d 0 R" % other)]
    properties = ("/OCProperties << /OCGs [%d 0 R %d 0 R] /D << /BaseState /OFF /ON [%d 0 R] >> >>" %
                  (listed, other, listed))
    return page(pdf, "/Fm0 Do /Fm1 Do", "<< /XObject << /Fm0 %d 0 R /Fm1 %d 0 R >> >>" % tuple(forms), properties)


def case_annots(pdf):
    off = pdf.add("<< /Type /OCG /Name (Off) >>")
    page_number = None

    def appearance(paint, bbox=(0, 0, 10, 10), extra="", resources="<< >>"):
        b = "[%.3f %.3f %.3f %.3f]" % tuple(v * MM for v in bbox)
        return pdf.stream("/Type /XObject /Subtype /Form /BBox %s /Resources %s %s" % (b, resources, extra), paint)

    full = "0 0 %.3f %.3f re f" % (10 * MM, 10 * MM)
    annots = []

    def annot(subtype, x, y, flags, ap, extra=""):
        f = "/F %d" % flags if flags is not None else ""
        annots.append(pdf.add("<< /Type /Annot /Subtype /%s /Rect %s %s %s %s >>" %
                              (subtype, rect(x, y, 10, 10), f, ("/AP << /N %s >>" % ap) if ap else "", extra)))

    spot = "<< /ColorSpace << /Spot %s >> >>" % SPOT
    annot("Square", 5, 5, 4, "%d 0 R" % appearance("1 0 0 0 k " + full))
    annot("Stamp", 20, 5, 4 | 32, "%d 0 R" % appearance("/Spot cs 1 scn " + full, resources=spot))
    # A box 20 units from the origin, shown through a matrix that halves it: the rectangle takes it.
    annot("FreeText", 35, 5, 4,
          "%d 0 R" % appearance("0 1 0 0 k %.3f %.3f %.3f %.3f re f" % (20 * MM, 20 * MM, 10 * MM, 10 * MM),
                                bbox=(20, 20, 30, 30), extra="/Matrix [0.5 0 0 0.5 0 0]"),
          "/DA (0 g) /Contents ()")
    states = "<< /On %d 0 R /Off %d 0 R >>" % (appearance("0 0 0 1 k " + full), appearance("1 0 0 0 k " + full))
    annot("Square", 5, 20, 4, states, "/AS /On")
    annot("Widget", 20, 20, 4 | 64, "%d 0 R" % appearance("0 0 1 0 k " + full), "/FT /Btn /T (w)")
    annot("Square", 35, 20, 0, "%d 0 R" % appearance("0 0 0 1 k " + full))
    annot("Square", 5, 35, 4 | 2, "%d 0 R" % appearance("1 0 0 0 k " + full))
    annot("Square", 20, 35, 4, "%d 0 R" % appearance("0 1 0 0 k " + full), "/OC %d 0 R" % off)
    content = "0 0 0 0.3 k %s f" % box(5, 46, 40, 3)
    properties = "/OCProperties << /OCGs [%d 0 R] /D << /OFF [%d 0 R] >> >>" % (off, off)
    return page(pdf, content, "<< >>", properties, "/Annots [%s]" % " ".join("%d 0 R" % a for a in annots))


def main():
    case, out = sys.argv[1], sys.argv[2]
    pdf = Pdf()
    root = {"oc": case_oc, "oc-print": case_oc_print, "oc-base-off": case_oc_base_off, "annots": case_annots}[case](pdf)
    pdf.write(out, root)


if __name__ == "__main__":
    main()

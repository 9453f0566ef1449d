#!/usr/bin/env python3
"""Generates src/GTablesData.inc: the glyph list with its indexes by name and by code,
the compatibility pairs, the Latin character table and the byte-to-Unicode tables of
the single-byte encodings.

Sources (all published data, read from files on a Debian machine):
  - the Adobe Glyph List 2.0 and the font encodings, as shipped with Ghostscript
    (gs is asked to print the encoding vectors);
  - the Zapf Dingbats glyph names from the URW Dingbats font metrics;
  - the Unicode character database (unicode-data package).
Run: python3 gen_tables.py > ../src/GTablesData.inc
"""
import glob, re, subprocess, sys, codecs

if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
    print(__doc__.strip())
    sys.exit(0)

def gs_encoding(name):
    out = subprocess.run(["gs", "-q", "-dNODISPLAY", "-dNOSAFER", "-c",
                          "/%s findencoding { == } forall quit" % name],
                         capture_output=True, text=True, check=True).stdout.split()
    assert len(out) == 256, name
    return [None if n == "/.notdef" else n[1:] for n in out]

agl_file = sorted(glob.glob("/usr/share/ghostscript/*/Resource/Init/gs_agl.ps"))[-1]
agl = []
for line in open(agl_file, encoding="latin-1"):
    m = re.match(r"^/(\S+)\s+16#([0-9A-Fa-f]{4})\s*$", line)
    if m:
        agl.append((int(m.group(2), 16), m.group(1)))
agl.sort(key=lambda e: e[1])  # name order (byte order of the names)
agl_first = {}
for code, name in agl:
    agl_first.setdefault(name, code)

udata = {}
compat = []
for line in open("/usr/share/unicode/UnicodeData.txt"):
    f = line.split(";")
    cp = int(f[0], 16)
    udata[cp] = f[1]
    if cp > 0xFFFF:
        continue
    d = f[5].split()
    if len(d) == 2 and d[0] == "<compat>" and int(d[1], 16) <= 0xFFFF:
        compat.append((cp, int(d[1], 16)))
compat += [(0x00A0, 0x0020), (0x00AD, 0x002D)]
compat.sort()

# Zapf Dingbats: font code -> a-name from the metrics; Unicode from the Dingbats block
# layout with the characters that Unicode had already encoded elsewhere.
afm = sorted(glob.glob("/usr/share/fonts/type1/urw-base35/D050000L.afm"))[-1]
zapf = {}
for line in open(afm, encoding="latin-1"):
    m = re.match(r"^C (\d+) ; WX \d+ ; N (\S+) ;", line)
    if m and int(m.group(1)) > 0:
        zapf[int(m.group(1))] = m.group(2)
zapf_exceptions = {0x25: 0x260E, 0x2A: 0x261B, 0x2B: 0x261E, 0x48: 0x2605, 0x6C: 0x25CF,
                   0x6E: 0x25A0, 0x73: 0x25B2, 0x74: 0x25BC, 0x75: 0x25C6, 0x77: 0x25D7,
                   0xA8: 0x2663, 0xA9: 0x2666, 0xAA: 0x2665, 0xAB: 0x2660,
                   0xD5: 0x2192, 0xD6: 0x2194, 0xD7: 0x2195}
for i in range(10):
    zapf_exceptions[0xAC + i] = 0x2460 + i
dingbats = []
for c in list(range(0x21, 0x7F)) + list(range(0xA1, 0xFF)):
    if c not in zapf:
        continue
    u = zapf_exceptions.get(c, 0x2700 + (c - 0x20) if c < 0x80 else 0x2760 + (c - 0xA0))
    dingbats.append((u, udata.get(u, ""), zapf[c]))

std = gs_encoding("StandardEncoding")
mac = gs_encoding("MacRomanEncoding")
win = gs_encoding("WinAnsiEncoding")
pdf = gs_encoding("PDFDocEncoding")
mex = gs_encoding("MacExpertEncoding")
mac_math = {0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBD, 0xC3, 0xC5, 0xC6, 0xD7, 0xF0}
win_bullets = {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D}

def column(enc, skip):
    col = {}
    for c, n in enumerate(enc):
        if n is None or c < 0x20 and enc is not pdf or c in skip:
            continue
        col.setdefault(n, c)
    return col
cstd = column(std, set())
cmac = column(mac, mac_math)
cwin = column(win, win_bullets | {0xA0, 0xAD})
cpdf = column(pdf, set())
names = sorted(set(cstd) | set(cmac) | set(cwin) | set(cpdf))
rows = [(n, cstd.get(n, 0), cmac.get(n, 0), cwin.get(n, 0), cpdf.get(n, 0)) for n in names]
rows += [("hyphen", 0, 0, 0xAD, 0), ("space", 0, 0xCA, 0xA0, 0)]

# Byte -> Unicode tables.
macu = [ord(bytes([c]).decode("mac_roman")) for c in range(256)]
for c in mac_math:
    macu[c] = 0
macu[0xCA] = 0x20
macu[0xDB] = 0xA4
for c in list(range(0x20)) + [0x7F]:
    macu[c] = c
pdfu = [0] * 256
for c, n in enumerate(pdf):
    if n is not None:
        pdfu[c] = agl_first[n]
for c in (0x00, 0x09, 0x0A, 0x0D):
    pdfu[c] = c
pdfu[0x87] = 0x00F7
pdfu[0x8A] = 0x002D
for c in list(range(0x01, 0x09)) + [0x0B, 0x0C] + list(range(0x0E, 0x18)) + [0x7F, 0x9F, 0xAD]:
    pdfu[c] = 0
winu = [0] * 256
for c in range(256):
    if c in (0x09, 0x0A, 0x0D) or 0x20 <= c <= 0x7E or c >= 0xA1:
        winu[c] = c
    elif 0x80 <= c <= 0x9F and c not in win_bullets:
        winu[c] = ord(bytes([c]).decode("cp1252"))
for c in win_bullets:
    winu[c] = 0x2022
winu[0xA0] = 0x20
winu[0xAD] = 0x2D
# Apple's complete Mac OS Roman set above 127 (Python's mac_roman codec: 0xDB the euro,
# 0xF0 the Apple logo).
macos_upper = [ord(bytes([c]).decode("mac_roman")) for c in range(128, 256)]
assert macos_upper[0xDB - 128] == 0x20AC and macos_upper[0xF0 - 128] == 0xF8FF

# The glyph list in the order it is written, and the indexes the look-ups search in place.
glyphs = list(agl)
for u, uname, a in dingbats:
    glyphs += [(u, uname), (u, a)]
assert len(glyphs) < 0x10000

# Name -> code: one entry for each name (a repeated name keeps its last code), sorted by
# the bytes of the name.
last_of_name = {}
for i, (code, name) in enumerate(glyphs):
    last_of_name[name] = i
name_order = sorted(last_of_name.values(), key=lambda i: glyphs[i][1].encode("latin-1"))

# Code -> names: the names of one code in the order they are preferred. Glyph-list order,
# except that a name goes first when it is preferred to the current first one: a name
# that is not of the form a<digits> before one that is, then the shorter.
def is_a_number(n):
    return (2 <= len(n) <= 10 and n[0] == "a" and n[1] != "0" and
            all("0" <= ch <= "9" for ch in n[1:]))
def preferred(n, m):
    if is_a_number(n) != is_a_number(m):
        return not is_a_number(n)
    return len(n) < len(m)
per_code = {}
for i, (code, name) in enumerate(glyphs):
    lst = per_code.setdefault(code, [])
    if lst and preferred(name, glyphs[lst[0]][1]):
        lst.insert(0, i)
    else:
        lst.append(i)
code_order = [i for code in sorted(per_code) for i in per_code[code]]

# Compatibility pairs sorted by the first value; a repeated first value keeps its last pair.
compat = sorted(dict(compat).items())

def cstr(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'

o = sys.stdout
o.write("// Generated by tools/gen_tables.py from the Adobe Glyph List, the Unicode character\n"
        "// database and the published PDF encoding tables. Do not edit.\n\n")
o.write("// Glyph list: %d named characters, then the Zapf Dingbats (%d characters, two names each).\n" % (len(agl), len(dingbats)))
o.write("const GGlyphListEntry kGlyphList[] = {\n")
for code, name in agl:
    o.write("  {0x%04X, %s},\n" % (code, cstr(name)))
for u, uname, a in dingbats:
    o.write("  {0x%04X, %s}, {0x%04X, %s},\n" % (u, cstr(uname), u, cstr(a)))
o.write("  {0, nullptr}};\n\n")
o.write("// Compatibility pairs (%d), ended by (0, 0).\n" % len(compat))
o.write("const unsigned short kCompatPairs[][2] = {\n")
for a, b in compat:
    o.write("  {0x%04X, 0x%04X},\n" % (a, b))
o.write("  {0, 0}};\n\n")

def write_index(nm, comment, idx):
    o.write("// %s\n" % comment)
    o.write("const unsigned short %s[%d] = {\n" % (nm, len(idx)))
    for i in range(0, len(idx), 12):
        o.write("  " + ", ".join("%d" % v for v in idx[i:i + 12]) + ",\n")
    o.write("};\n\n")
write_index("kGlyphNameOrder", "Glyph list entries by name (byte order), one for each name (%d)." % len(name_order),
            name_order)
write_index("kGlyphCodeOrder", "Glyph list entries by code (%d); the names of one code in their preferred order." %
            len(code_order), code_order)
o.write("// Latin character set: name, StandardEncoding, MacRomanEncoding, WinAnsiEncoding, PDFDocEncoding.\n")
o.write("const GLatinRow kLatinTable[] = {\n")
for r in rows:
    o.write("  {%s, 0x%02X, 0x%02X, 0x%02X, 0x%02X},\n" % (cstr(r[0]), r[1], r[2], r[3], r[4]))
o.write("};\nconst int kLatinTableRows = %d;\n\n" % len(rows))
def write_u16(nm, t):
    o.write("const unsigned short %s[%d] = {\n" % (nm, len(t)))
    for i in range(0, len(t), 8):
        o.write("  " + ", ".join("0x%04X" % v for v in t[i:i + 8]) + ",\n")
    o.write("};\n\n")
write_u16("kMacRomanUnicode", macu)
o.write("// Apple's complete Mac OS Roman character set, codes 128 to 255 (below 128 the code is\n"
        "// ASCII): every code has a character, 0xDB the euro and 0xF0 the Apple logo of the\n"
        "// private use area. The table above is PDF's MacRomanEncoding, which lacks some.\n")
write_u16("kMacOSRomanUpperUnicode", macos_upper)
write_u16("kPDFDocUnicode", pdfu)
write_u16("kWinAnsiUnicode", winu)
o.write("// MacExpertEncoding glyph names (null: not encoded).\n")
o.write("const char* const kMacExpertNames[256] = {\n")
for i in range(0, 256, 8):
    o.write("  " + ", ".join(cstr(n) if n else "nullptr" for n in mex[i:i + 8]) + ",\n")
o.write("};\n")
sys.stderr.write("agl %d dingbats %d compat %d rows %d mac %d pdf %d\n" % (
    len(agl), len(dingbats), len(compat), len(rows), sum(1 for r in rows if r[2]), sum(1 for r in rows if r[4])))

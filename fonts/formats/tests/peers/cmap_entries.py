# Lists the header and the mapping entries of every CMap file below a folder,
# read with fontTools' PostScript tokenizer; the font library's test compares
# its own reading with this one.
import os
import sys

USAGE = """usage: cmap_entries.py FOLDER
Lists the header and the mapping entries of every CMap file below FOLDER.
"""
if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
    sys.stdout.write(USAGE)
    sys.exit(0)
if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
    sys.stderr.write(USAGE)
    sys.exit(2)

from fontTools.misc.psLib import PSTokenizer


def tokens(data):
    t = PSTokenizer(data, encoding="latin-1")
    while True:
        kind, tok = t.getnexttoken()
        if kind is None:
            return
        if kind == "do_comment":
            continue
        yield kind, tok


def hexbytes(tok):
    return bytes.fromhex(tok[1:-1].replace(" ", "").replace("\n", "").replace("\r", ""))


def read(path):
    data = open(path, "rb").read()
    head = {"name": "", "wmode": 0, "reg": "", "ord": "", "sup": -1, "use": "-"}
    ranges, chars, bf, last, lastword = [], [], [], 0, ""
    it = tokens(data)
    for kind, tok in it:
        if tok in ("/Registry", "/Ordering"):
            _, v = next(it)
            head["reg" if tok == "/Registry" else "ord"] = v.strip("()")
        elif tok in ("/Supplement", "/WMode"):
            _, v = next(it)
            head["sup" if tok == "/Supplement" else "wmode"] = int(v)
        elif tok == "/CMapName":
            _, v = next(it)
            head["name"] = v[1:]
        elif tok == "usecmap":
            head["use"] = lastword[1:]
        elif tok in ("begincidrange", "begincidchar"):
            for _ in range(last):
                if tok == "begincidrange":
                    lo = hexbytes(next(it)[1])
                    hi = hexbytes(next(it)[1])
                    cid = int(next(it)[1])
                    ranges.append((lo, hi, cid))
                else:
                    c = hexbytes(next(it)[1])
                    cid = int(next(it)[1])
                    chars.append((c, cid))
        elif tok in ("beginbfrange", "beginbfchar"):
            for _ in range(last):
                lo = hexbytes(next(it)[1])
                if tok == "beginbfchar":
                    bf.append((lo, hexbytes(next(it)[1])))
                    continue
                hi = hexbytes(next(it)[1])
                k, d = next(it)
                if k == "do_hexstring":
                    dst = hexbytes(d)
                    for i in range(int.from_bytes(hi, "big") - int.from_bytes(lo, "big") + 1):
                        v = (int.from_bytes(dst, "big") + i) % (1 << (8 * len(dst)))
                        code = (int.from_bytes(lo, "big") + i).to_bytes(len(lo), "big")
                        bf.append((code, v.to_bytes(len(dst), "big")))
                else:
                    i = 0
                    while True:
                        k, d = next(it)
                        if k != "do_hexstring":
                            break
                        code = (int.from_bytes(lo, "big") + i).to_bytes(len(lo), "big")
                        bf.append((code, hexbytes(d)))
                        i += 1
        if kind == "" and tok.isdigit():
            last = int(tok)
        if kind == "do_literal":
            lastword = tok
    return head, ranges, chars, bf


root = sys.argv[1]
for folder, _, files in sorted(os.walk(root)):
    for f in sorted(files):
        path = os.path.join(folder, f)
        head, ranges, chars, bf = read(path)
        print("F %s %s %d %s %s %d %s %d %d" % (path, head["name"], head["wmode"], head["reg"] or "-",
              head["ord"] or "-", head["sup"], head["use"], len(ranges), len(chars)))
        for lo, hi, cid in ranges:
            print("R %s %s %d" % (lo.hex(), hi.hex(), cid))
        for c, cid in chars:
            print("C %s %d" % (c.hex(), cid))
        for c, dst in bf:
            if len(dst) == 1:
                dst = b"\0" + dst
            print("U %s %s" % (c.hex(), dst.hex()))

// Hostile files: patterns, Type 3 glyphs, soft masks and forms that refer to themselves or to
// each other, a Flate bomb, and JPEG 2000 data whose later components are huge.
#include <sys/resource.h>

#include <algorithm>
#include <cstring>

#include "pdflib/pde.h"
#include "pdflib_test_util.h"

using namespace pdflibtest;
using pdfl::ErrorNumberOf;

namespace {

PDDoc Open(const std::string& path) {
  ASPathName p = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), path.c_str(), nullptr);
  PDDoc doc = PDDocOpenEx(p, nullptr, nullptr, nullptr, false);
  ASFileSysReleasePath(nullptr, p);
  return doc;
}

// A file of objects numbered from 1 (1 the catalogue, 2 the pages, 3 the page), written with
// a cross reference of its own.
std::string MakePdf(const std::string& name, const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.6\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj " + objects[i] + " endobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer << /Root 1 0 R /Size " + std::to_string(objects.size() + 1) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  const std::string pdf = Scratch(name + ".pdf");
  WriteFile(pdf, out);
  return pdf;
}

std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >> stream\n" + data + "\nendstream";
}

std::vector<std::string> Head(const std::string& pageResources, const std::string& content) {
  return {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources " + pageResources + " >>",
          Stream("", content)};
}

struct Released {
  PDEObject obj;
  ~Released() { PDERelease(obj); }
};

// Walks contents as the import's content walker does: a pattern fill walks the pattern's cell,
// a Type 3 run its glyph procedure, a soft mask set in the content its group, a form its
// content; each cell, glyph and group is a content made for the walk and released after it
// (also when the walk throws).
struct Walker {
  PDDoc doc;
  int deepest = 0;
  int walked = 0;

  void Walk(PDEContent content, int depth) {
    deepest = std::max(deepest, depth);
    ++walked;
    for (ASInt32 i = 0; i < PDEContentGetNumElems(content); ++i) {
      PDEElement e = PDEContentGetElem(content, i);
      const ASInt32 type = PDEObjectGetType(e);
      PDEGraphicState gs;
      const bool hasState = PDEElementGetGState(e, &gs);
      if (hasState && (gs.wasSet & kPDEExtGStateWasSet) && PDEExtGStateHasSoftMask(gs.extGState)) {
        CosObj group = PDESoftMaskGetGroup(PDEExtGStateGetSoftMask(gs.extGState));
        PDEForm f = PDEFormCreateFromCosObj(&group, nullptr, nullptr);
        Released r{f};
        Walk(PDEFormGetContent(f), depth + 1);
      }
      if (type == kPDEPath && hasState) {
        if (PDEPattern p = PDEColorValueGetPattern(doc, gs.fillColorValue)) {
          CosObj cell = PDEPatternGetCosObj(p);
          PDEContent c = PDEContentCreateFromCosObj(cell, CosDictGetKeyString(cell, "Resources"));
          Released r{c};
          Walk(c, depth + 1);
        }
      } else if (type == kPDEText) {
        for (ASInt32 run = 0; run < PDETextGetNumRuns(e); ++run) {
          CosObj font = PDETextGetRunFont(e, run);
          if (ASAtomGetString(CosNameValue(CosDictGetKeyString(font, "Subtype"))) != std::string("Type3")) continue;
          // The test fonts have one glyph, /a.
          CosObj glyph = CosDictGetKeyString(CosDictGetKeyString(font, "CharProcs"), "a");
          PDEContent c = PDEContentCreateFromCosObj(glyph, PDETextGetRunResources(e, run));
          Released r{c};
          Walk(c, depth + 1);
        }
      } else if (type == kPDEForm) {
        Walk(PDEFormGetContent(e), depth + 1);
      } else if (type == kPDEContainer) {
        Walk(PDEContainerGetContent(e), depth);
      }
    }
  }

  // Walks the first page; the error that ended the walk (0 when none).
  ASErrorCode WalkPage() {
    PDPage page = PDDocAcquirePage(doc, 0);
    PDEContent c = PDPageAcquirePDEContent(page, 0);
    const ASErrorCode code = pdfl::Guard([&] { Walk(c, 0); });
    PDPageReleasePDEContent(page, 0);
    PDPageRelease(page);
    return code;
  }
};

const char* kTiling = "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10";

}  // namespace

TEST(Limits, PatternsGlyphsAndSoftMasksThatReferToThemselvesEndInAnError) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    int deepest;  // the walk's depth when the nesting is refused
  };
  std::vector<Case> cases;
  {  // A tiling pattern whose cell fills with the pattern itself, twice.
    auto o = Head("<< /Pattern << /P 5 0 R >> >>", "/Pattern cs /P scn 0 0 50 50 re f");
    o.push_back(Stream(std::string(kTiling) + " /Resources << /Pattern << /P 5 0 R >> >>",
                       "/Pattern cs /P scn 0 0 5 5 re f 5 5 5 5 re f"));
    cases.push_back({"pattern-self", o, kPDEMaxSameContentNesting});
  }
  {  // Two patterns that fill with each other.
    auto o = Head("<< /Pattern << /A 5 0 R >> >>", "/Pattern cs /A scn 0 0 50 50 re f");
    o.push_back(
        Stream(std::string(kTiling) + " /Resources << /Pattern << /B 6 0 R >> >>", "/Pattern cs /B scn 0 0 5 5 re f"));
    o.push_back(
        Stream(std::string(kTiling) + " /Resources << /Pattern << /A 5 0 R >> >>", "/Pattern cs /A scn 0 0 5 5 re f"));
    cases.push_back({"pattern-mutual", o, 2 * kPDEMaxSameContentNesting});
  }
  {  // A Type 3 glyph that shows itself.
    auto o = Head("<< /Font << /T 5 0 R >> >>", "BT /T 10 Tf 10 10 Td (a) Tj ET");
    o.push_back(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
        "/Widths [1000] /Resources << /Font << /T 5 0 R >> >> >>");
    o.push_back(Stream("", "1000 0 d0 BT /T 1 Tf (a) Tj ET 0 0 100 100 re f"));
    cases.push_back({"glyph-self", o, kPDEMaxSameContentNesting});
  }
  {  // A soft mask whose group sets the same soft mask.
    auto o = Head("<< /ExtGState << /M 5 0 R >> >>", "/M gs 0 0 50 50 re f");
    o.push_back("<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 6 0 R >> >>");
    o.push_back(
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> "
               "/Resources << /ExtGState << /M 5 0 R >> >>",
               "/M gs 0 0 10 10 re f"));
    cases.push_back({"softmask-self", o, kPDEMaxSameContentNesting});
  }
  for (const Case& c : cases) {
    PDDoc doc = Open(MakePdf(c.name, c.objects));
    Walker w{doc};
    const ASErrorCode code = w.WalkPage();
    EXPECT_EQ(ErrorNumberOf(code), pdfl::kErrTooDeep) << c.name;
    EXPECT_EQ(w.deepest, c.deepest) << c.name;
    EXPECT_LE(w.walked, 4 * c.deepest) << c.name;  // refused at once, not after every branch
    // Every content made on the way was released: the page walks (and fails) the same again.
    Walker again{doc};
    EXPECT_EQ(ErrorNumberOf(again.WalkPage()), pdfl::kErrTooDeep) << c.name;
    EXPECT_EQ(again.deepest, c.deepest) << c.name;
    PDDocClose(doc);
  }
}

TEST(Limits, PatternsUsedSideBySideAndLongChainsOfDistinctOnes) {
  // One pattern filled 40 times side by side nests nothing.
  {
    std::string page = "/Pattern cs /P scn";
    for (int i = 0; i < 40; ++i) page += " " + std::to_string(i) + " 0 1 1 re f";
    auto o = Head("<< /Pattern << /P 5 0 R >> >>", page);
    o.push_back(Stream(kTiling, "0 0 5 5 re f"));
    PDDoc doc = Open(MakePdf("side-by-side", o));
    Walker w{doc};
    EXPECT_EQ(w.WalkPage(), 0);
    EXPECT_EQ(w.walked, 41);
    PDDocClose(doc);
  }
  // A chain of 400 distinct patterns, each filling with the next: refused at the total limit.
  {
    auto o = Head("<< /Pattern << /P 5 0 R >> >>", "/Pattern cs /P scn 0 0 5 5 re f");
    const int n = 400;
    for (int i = 0; i < n; ++i) {
      const std::string next = i + 1 < n ? "/Pattern cs /P scn 0 0 5 5 re f" : "0 0 5 5 re f";
      o.push_back(
          Stream(std::string(kTiling) + " /Resources << /Pattern << /P " + std::to_string(6 + i) + " 0 R >> >>", next));
    }
    PDDoc doc = Open(MakePdf("chain", o));
    Walker w{doc};
    EXPECT_EQ(ErrorNumberOf(w.WalkPage()), pdfl::kErrTooDeep);
    EXPECT_EQ(w.deepest, kPDEMaxContentNesting);
    PDDocClose(doc);
  }
}

TEST(Limits, AFormMadeOfItsObjectThatDrawsItselfIsRefusedInside) {
  auto o = Head("<< /XObject << /X 5 0 R >> >>", "/X Do");
  o.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X 5 0 R >> >>",
                     "0 0 1 1 re f /X Do /X Do"));
  PDDoc doc = Open(MakePdf("form-self", o));
  CosObj x = CosDocGetObjByID(doc, 5, 0);
  PDEForm f = PDEFormCreateFromCosObj(&x, nullptr, nullptr);
  PDEContent c = PDEFormGetContent(f);
  ASSERT_NE(c, nullptr);
  const auto errors = PDEContentGetErrors(c);
  ASSERT_EQ(errors.size(), 2u);
  for (ASErrorCode e : errors) EXPECT_EQ(ErrorNumberOf(e), pdfl::kErrTooDeep);
  EXPECT_EQ(PDEContentGetNumElems(c), 3);  // the path and the two refused forms
  PDERelease(f);
  PDDocClose(doc);
}

TEST(Limits, AFlateBombStopsAtTheDecodeLimit) {
  // Deflate a megabyte of zeros with a full flush: the block that follows is the same for
  // every further megabyte, so 64 Gi of zeros fit in 64 Mi of deflate data, which deflated
  // once more takes a few hundred kilobytes. Unbounded, qpdf would inflate for minutes.
  const std::string script = Scratch("bomb.py"), bomb = Scratch("bomb.bin");
  WriteFile(script, R"(import sys, zlib
c = zlib.compressobj(9)
mb = bytes(1 << 20)
first = c.compress(mb) + c.flush(zlib.Z_FULL_FLUSH)
block = c.compress(mb) + c.flush(zlib.Z_FULL_FLUSH)
inner = first + block * 65535 + c.flush()
open(sys.argv[1], 'wb').write(zlib.compress(inner, 9))
)");
  int rc = 0;
  Shell(QX_PYTHON3 " " + Quote(script) + " " + Quote(bomb), &rc);
  ASSERT_EQ(rc, 0);
  const std::string data = ReadFile(bomb);
  ASSERT_LT(data.size(), 1u << 20);
  auto o = Head("<< >>", "0 0 1 1 re f");
  o.push_back(Stream("/Filter [/FlateDecode /FlateDecode]", data));
  PDDoc doc = Open(MakePdf("bomb", o));
  CosObj s = CosDocGetObjByID(doc, 5, 0);
  const std::size_t saved = pdfl::DecodeLimit();
  pdfl::SetDecodeLimit(8u << 20);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { CosStreamLength(s); })), pdfl::kErrTooLarge);
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { ASStmClose(CosStreamOpenStm(s, cosOpenFiltered)); })), pdfl::kErrTooLarge);
  getrusage(RUSAGE_SELF, &after);
  pdfl::SetDecodeLimit(saved);
  const double seconds = static_cast<double>(after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                         static_cast<double>(after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6;
  RecordProperty("cpu_seconds", std::to_string(seconds));
  // The raw data and the rest of the document stay readable.
  ASStm raw = CosStreamOpenStm(s, cosOpenRaw);
  ASStmClose(raw);
  EXPECT_EQ(PDDocGetNumPages(doc), 1);
  PDDocClose(doc);
}

namespace {
void Put16(std::string& s, unsigned v) { s += static_cast<char>(v >> 8), s += static_cast<char>(v & 0xFF); }
void Put32(std::string& s, unsigned v) { Put16(s, v >> 16), Put16(s, v & 0xFFFF); }

// The main header of a JPEG 2000 codestream (no tile data) of a size x size image with the
// given subsampling per component.
std::string Codestream(unsigned size, const std::vector<unsigned>& subsampling) {
  std::string s("\xFF\x4F\xFF\x51", 4);
  Put16(s, static_cast<unsigned>(38 + 3 * subsampling.size()));
  Put16(s, 0);
  for (unsigned v : {size, size, 0u, 0u, size, size, 0u, 0u}) Put32(s, v);
  Put16(s, static_cast<unsigned>(subsampling.size()));
  for (unsigned r : subsampling) s += '\x07', s += static_cast<char>(r), s += static_cast<char>(r);
  s += std::string("\xFF\x52\x00\x0C\x00\x00\x00\x01\x00\x00\x02\x02\x00\x01", 14);  // COD: no levels, 5-3
  s += std::string("\xFF\x5C\x00\x04\x40\x40", 6);                                   // QCD: no quantisation
  s += std::string("\xFF\x90\x00\x0A\x00\x00\x00\x00\x00\x00\x00\x01", 12);          // SOT
  s += std::string("\xFF\x93\xFF\xD9", 4);
  return s;
}
}  // namespace

TEST(Limits, EveryJpegTwoThousandComponentIsSizedBeforeDecoding) {
  // The first component is subsampled 255 times (236 x 236 samples), the second is the whole
  // 60 000 x 60 000: refused by its size, before any decoding.
  auto o = Head("<< /XObject << /I 5 0 R /J 6 0 R >> >>", "/I Do /J Do");
  o.push_back(Stream("/Type /XObject /Subtype /Image /Width 60000 /Height 60000 /Filter /JPXDecode",
                     Codestream(60000, {255, 1})));
  o.push_back(Stream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /Filter /JPXDecode", Codestream(64, {1})));
  PDDoc doc = Open(MakePdf("jpx-sizes", o));
  CosObj big = CosDocGetObjByID(doc, 5, 0), small = CosDocGetObjByID(doc, 6, 0);
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { ASStmClose(CosStreamOpenStm(big, cosOpenFiltered)); })),
            pdfl::kErrTooLarge);
  // The small one passes the size check (whatever its empty tile then decodes to).
  EXPECT_NE(ErrorNumberOf(pdfl::Guard([&] { ASStmClose(CosStreamOpenStm(small, cosOpenFiltered)); })),
            pdfl::kErrTooLarge);
  // Its view reads the header alone: both components' sizes and precisions.
  PDEImage im = PDEImageCreateFromCosObj(big, nullptr);
  PDEJPXImage jpx = PDEImageAcquireJPXImage(im);
  ASSERT_NE(jpx, nullptr);
  PDEJPXAttrs a;
  PDEJPXImageGetAttrs(jpx, &a);
  EXPECT_EQ(a.width, 60000);
  EXPECT_EQ(a.components, 2);
  EXPECT_EQ(a.bitsPerComponent[1], 8);
  PDERelease(jpx);
  PDERelease(im);
  PDDocClose(doc);
}

// Flate data decoding to some megabytes (compressed by Python's zlib) reads back whole through
// a stream, in pieces, as it was compressed; with its compressed data cut short it reads as far
// as zlib's own incremental reader gets, and the damage, met beyond what the stream held at
// opening, is noted once it is read.
TEST(Limits, LargeFlateDataReadsInPiecesAsZlibInflatesIt) {
  std::string plain(3u << 20, '\0');
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>((i * i / 4099 + i / 977) & 0xFF);
  const std::string source = Scratch("large.bin"), packed = Scratch("large.z"), cut = Scratch("large-cut.z");
  WriteFile(source, plain);
  int rc = 0;
  // The peer compresses, and tells how far its incremental reader gets in the data cut at 3/4.
  const std::string peer =
      Shell(QX_PYTHON3
                " -c \"import sys,zlib\nz=zlib.compress(open(sys.argv[1],'rb').read(),6)\n"
                "open(sys.argv[2],'wb').write(z)\nc=z[:len(z)*3//4]\nopen(sys.argv[3],'wb').write(c)\n"
                "sys.stdout.write(str(len(zlib.decompressobj().decompress(c))))\" " +
                Quote(source) + " " + Quote(packed) + " " + Quote(cut),
            &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_FALSE(peer.empty());
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "cut short" : "whole");
    auto o = Head("<< >>", "0 0 1 1 re f");
    o.push_back(Stream("/Filter /FlateDecode", ReadFile(damaged ? cut : packed)));
    PDDoc doc = Open(MakePdf(damaged ? "large-cut" : "large", o));
    CosObj s = CosDocGetObjByID(doc, 5, 0);
    ASStm stm = CosStreamOpenStm(s, cosOpenFiltered);
    auto noted = [&] {
      for (const std::string& n : PDDocTakeRepairNotes(doc))
        if (n.find("object 5 0: Flate data damaged") != std::string::npos) return true;
      return false;
    };
    EXPECT_FALSE(noted());
    std::string out;
    char buf[7777];
    for (ASSize_t n; (n = ASStmRead(buf, 1, sizeof buf, stm)) > 0;) out.append(buf, n);
    // Whole items only: a read of 4-byte items takes none of a last partial one.
    EXPECT_EQ(ASStmRead(buf, 4, 1, stm), 0u);
    ASStmClose(stm);
    if (damaged) {
      EXPECT_EQ(std::to_string(out.size()), peer);
      EXPECT_EQ(out, plain.substr(0, out.size()));
      EXPECT_TRUE(noted());
    } else {
      EXPECT_TRUE(out == plain) << out.size() << " bytes of " << plain.size();
      EXPECT_FALSE(noted());
      EXPECT_EQ(CosStreamLength(s), static_cast<ASInt32>(plain.size()));
    }
    PDDocClose(doc);
  }
}

namespace {
std::string ReadAll(ASStm stm) {
  std::string out;
  char buf[65536];
  for (ASSize_t n; (n = ASStmRead(buf, 1, sizeof buf, stm)) > 0;) out.append(buf, n);
  ASStmClose(stm);
  return out;
}
}  // namespace

// Flate data of noise (compressed by Python's zlib, so larger compressed than decoded) is read
// from its file in pieces: with the decode limit set between its decoded and its compressed
// size it still opens and reads as zlib inflates it, where held whole (the same file opened
// from memory) its compressed data alone is beyond the limit. With its /Length wrong, qpdf's
// recovered length gives the same bytes and notes as the data held whole, and so do bytes before
// the header (qpdf's offsets then count from the header).
TEST(Limits, FlateDataIsReadFromItsFileInPiecesWhateverItsCompressedSize) {
  const std::string noise = Scratch("noise.bin"), packed = Scratch("noise.z");
  int rc = 0;
  Shell(QX_PYTHON3
            " -c \"import sys,zlib,random\nd=random.Random(7).randbytes(3*1024*1024+4321)\n"
            "open(sys.argv[1],'wb').write(d)\nopen(sys.argv[2],'wb').write(zlib.compress(d,9))\" " +
            Quote(noise) + " " + Quote(packed),
        &rc);
  ASSERT_EQ(rc, 0);
  const std::string plain = ReadFile(noise), data = ReadFile(packed);
  ASSERT_GT(data.size(), plain.size());
  const std::string dict =
      "/Type /XObject /Subtype /Image /Width 1024 /Height 769 /ColorSpace /DeviceCMYK "
      "/BitsPerComponent 8 /Filter /FlateDecode /Length ";
  struct Case {
    const char* name;
    std::string length;
    const char* before;  // bytes before the header, from which qpdf then counts the offsets
  };
  const Case cases[] = {{"sound", std::to_string(data.size()), ""},
                        {"length-short", "100", ""},
                        {"length-long", std::to_string(data.size() + 5000), ""},
                        {"length-missing", "6 0 R", ""},
                        {"bytes-before-header", std::to_string(data.size()), "junk %PDF-x\n"},
                        {"bytes-before-header-length-long", std::to_string(data.size() + 99), "@"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = Head("<< /XObject << /I 5 0 R >> >>", "/I Do");
    o.push_back("<< " + dict + c.length + " >> stream\n" + data + "\nendstream");
    const std::string path = MakePdf(std::string("noise-") + c.name, o);
    const std::string bytes = c.before + ReadFile(path);
    WriteFile(path, bytes);
    ASPathName p = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), path.c_str(), nullptr);
    PDDoc file = PDDocOpenEx(p, nullptr, nullptr, nullptr, true);
    ASFileSysReleasePath(nullptr, p);
    PDDoc memory = PDDocOpenFromMemory(bytes.data(), bytes.size(), nullptr, nullptr, true);
    CosObj fromFile = CosDocGetObjByID(file, 5, 0);
    CosObj held = CosDocGetObjByID(memory, 5, 0);
    const std::string expected = ReadAll(CosStreamOpenStm(held, cosOpenFiltered));
    EXPECT_EQ(ReadAll(CosStreamOpenStm(fromFile, cosOpenFiltered)), expected);
    EXPECT_EQ(CosStreamLength(fromFile), CosStreamLength(held));
    EXPECT_EQ(PDDocTakeRepairNotes(file), PDDocTakeRepairNotes(memory));
    if (std::string(c.name) != "length-short") {
      EXPECT_TRUE(expected == plain) << expected.size();
    }
    // Between the decoded and the compressed size the data held whole is refused, the data read
    // from the file is not.
    const std::size_t saved = pdfl::DecodeLimit();
    pdfl::SetDecodeLimit(plain.size() + 16);
    if (expected == plain) {
      EXPECT_TRUE(ReadAll(CosStreamOpenStm(fromFile, cosOpenFiltered)) == plain);
      EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { ASStmClose(CosStreamOpenStm(held, cosOpenFiltered)); })),
                pdfl::kErrTooLarge);
    }
    pdfl::SetDecodeLimit(saved);
    PDDocClose(file);
    PDDocClose(memory);
  }
}

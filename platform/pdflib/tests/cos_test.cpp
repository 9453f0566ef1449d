// Cos objects and stream data of real files against qpdf's own view of them.
#include <set>

#include "pdflib/pdfl.h"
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

std::string Read(ASStm stm) {
  std::string out;
  char buf[777];  // an odd size: reads end in the middle of the data
  for (ASSize_t n; (n = ASStmRead(buf, 1, sizeof buf, stm)) > 0;) out.append(buf, n);
  ASStmClose(stm);
  return out;
}

CosObj Key(CosObj d, const char* k) { return CosDictGetKeyString(d, k); }

const char* kImages = R"(%!PS
<< /AutoFilterColorImages false /ColorImageFilter /DCTEncode /AutoFilterGrayImages false /GrayImageFilter /FlateEncode >> setdistillerparams
<< /PageSize [200 200] >> setpagedevice
/rgb 12288 string def 0 1 12287 { rgb exch dup 7 mul 256 mod put } for
/g 4096 string def 0 1 4095 { g exch dup 256 mod put } for
gsave 10 10 translate 80 80 scale
/DeviceRGB setcolorspace
<< /ImageType 1 /Width 64 /Height 64 /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [64 0 0 64 0 0]
   /DataSource rgb >> image
grestore
gsave 110 10 translate 80 80 scale
64 64 8 [64 0 0 64 0 0] { g } image
grestore
1 0 0 setrgbcolor 20 150 moveto 180 190 lineto 4 setlinewidth stroke
showpage
)";

}  // namespace

TEST(Cos, StreamsDecodeAsQpdfDecodesThem) {
  const std::string pdf = GhostscriptPdf("images", kImages);
  PDDoc doc = Open(pdf);
  PDPage page = PDDocAcquirePage(doc, 0);
  CosObj pageObj = PDPageGetCosObj(page);
  std::vector<CosObj> streams;
  CosObj contents = Key(pageObj, "Contents");
  if (CosObjGetType(contents) == CosArray) {
    for (ASInt32 i = 0; i < CosArrayLength(contents); ++i) streams.push_back(CosArrayGet(contents, i));
  } else {
    streams.push_back(contents);
  }
  CosObj xobjects = Key(PDPageGetResources(page), "XObject");
  ASSERT_EQ(CosObjGetType(xobjects), CosDict);
  CosObjEnum(
      xobjects,
      [](CosObj, CosObj v, void* data) {
        static_cast<std::vector<CosObj>*>(data)->push_back(v);
        return true;
      },
      &streams);
  ASSERT_GE(streams.size(), 3u);
  std::set<std::string> filters;
  for (CosObj s : streams) {
    ASSERT_EQ(CosObjGetType(s), CosStream);
    ASSERT_TRUE(CosObjIsIndirect(s));
    const std::string id = std::to_string(CosObjGetID(s)) + "," + std::to_string(CosObjGetGeneration(s));
    CosObj f = Key(CosStreamDict(s), "Filter");
    if (CosObjGetType(f) == CosName) filters.insert(ASAtomGetString(CosNameValue(f)));
    const std::string decoded =
        Shell("qpdf --show-object=" + id + " --filtered-stream-data --decode-level=all " + Quote(pdf));
    const std::string raw = Shell("qpdf --show-object=" + id + " --raw-stream-data " + Quote(pdf));
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(Read(CosStreamOpenStm(s, cosOpenFiltered)), decoded) << id;
    EXPECT_EQ(CosStreamLength(s), static_cast<ASInt32>(decoded.size())) << id;
    EXPECT_EQ(Read(CosStreamOpenStm(s, cosOpenRaw)), raw) << id;
    // The same stream reached twice is the same object.
    EXPECT_TRUE(CosObjEqual(s, CosDocGetObjByID(doc, CosObjGetID(s), CosObjGetGeneration(s))));
  }
  EXPECT_TRUE(filters.count("DCTDecode")) << "Ghostscript wrote no JPEG image";
  EXPECT_TRUE(filters.count("FlateDecode"));
  // Images of 64 x 64: the decoded length is the pixel data.
  for (CosObj s : streams)
    if (CosObjGetType(Key(CosStreamDict(s), "Width")) == CosInteger) {
      const ASInt32 comps =
          ASAtomGetString(CosNameValue(Key(CosStreamDict(s), "ColorSpace"))) == std::string("DeviceRGB") ? 3 : 1;
      EXPECT_EQ(CosStreamLength(s), 64 * 64 * comps);
    }
  EXPECT_FALSE(CosObjEqual(streams[0], streams[1]));
  EXPECT_EQ(CosObjGetID(Key(CosDocGetRoot(doc), "Type")), 0u);  // direct
  PDPageRelease(page);
  PDDocClose(doc);
}

namespace {
// A one-page file whose image streams use the given filters.
std::string FileWithImage(const std::string& name, const std::string& filter, const std::string& data) {
  const std::string src = Scratch(name + ".src.pdf"), out = Scratch(name + ".pdf");
  WriteFile(
      src,
      "%PDF-1.5\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /Im 4 0 R >> >> >> endobj\n"
      "4 0 obj << /Type /XObject /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 1 /ImageMask true /Filter " +
          filter + " /Length " + std::to_string(data.size()) + " >> stream\n" + data +
          "\nendstream endobj\ntrailer << /Root 1 0 R /Size 5 >>\n%%EOF\n");
  Shell("qpdf " + Quote(src) + " " + Quote(out) + " 2>/dev/null");
  return out;
}

ASErrorCode DecodeImage(const std::string& pdf) {
  PDDoc doc = Open(pdf);
  PDPage page = PDDocAcquirePage(doc, 0);
  CosObj im = Key(Key(PDPageGetResources(page), "XObject"), "Im");
  const ASErrorCode code = pdfl::Guard([&] { ASStmClose(CosStreamOpenStm(im, cosOpenFiltered)); });
  // The raw data stays readable and the rest of the document goes on.
  EXPECT_GT(Read(CosStreamOpenStm(im, cosOpenRaw)).size(), 0u);
  EXPECT_EQ(PDDocGetNumPages(doc), 1);
  PDPageRelease(page);
  PDDocClose(doc);
  return code;
}
}  // namespace

TEST(Cos, RefusedAndUnknownFiltersGiveTheirCodes) {
  struct Case {
    const char* filter;
    std::string data;
    ASInt32 number;
  } cases[] = {
      {"/JBIG2Decode", std::string("\x97JB2\r\n\x1a\n", 8), pdfl::kErrJBIG2},
      {"/CCITTFaxDecode", "\x26\xa0\x00\x10", 0},  // decoded (what the bits give)
      {"/CCITTFaxDecode /DecodeParms << /K -1 /Columns 0 >>", "\x26\xa0\x00\x10", pdfl::kErrCCITT},
      {"/CCITTFaxDecode /DecodeParms << /K -1 /Columns 8 /Rows -3 >>", "\x26\xa0\x00\x10", pdfl::kErrCCITT},
      {"/JPXDecode", std::string("\0\0\0\x0cjP  \r\n\x87\n", 12), pdfl::kErrFilter},  // a signature only
      {"[/ASCIIHexDecode /JPXDecode]", "4142>", pdfl::kErrJPX},
      {"/Nonsense", "abc", pdfl::kErrFilter},
      {"/FlateDecode", "not zlib at all", pdfl::kErrFilter},
      {"[/ASCIIHexDecode /JBIG2Decode]", "4142>", pdfl::kErrJBIG2},
      {"/ASCIIHexDecode", "FF00FF00FF00FF00>", 0},
  };
  for (const Case& c : cases) {
    const std::string pdf = FileWithImage("filter", c.filter, c.data);
    const ASErrorCode code = DecodeImage(pdf);
    EXPECT_EQ(ErrorNumberOf(code), c.number) << c.filter;
    if (code) {
      char text[512];
      EXPECT_STRNE(ASGetErrorString(code, text, sizeof text), "Unknown error");
    }
  }
  char text[512];
  EXPECT_STREQ(ASGetErrorString(pdfl::ErrorCode(pdfl::kSysFilter, pdfl::kErrJBIG2), text, sizeof text),
               "JBIG2 compressed images are not supported");
}

namespace {
// The packed rows of a raw PBM file (P4: 1 is black, rows padded to bytes).
std::string PbmBits(const std::string& pbm, int* width = nullptr, int* height = nullptr) {
  // Header: P4, width, height, each after white space or comments, then one white-space byte.
  std::size_t pos = 0;
  auto token = [&] {
    for (;;) {
      while (pos < pbm.size() && std::isspace(static_cast<unsigned char>(pbm[pos]))) ++pos;
      if (pos < pbm.size() && pbm[pos] == '#') {
        while (pos < pbm.size() && pbm[pos] != '\n') ++pos;
        continue;
      }
      break;
    }
    const std::size_t start = pos;
    while (pos < pbm.size() && !std::isspace(static_cast<unsigned char>(pbm[pos]))) ++pos;
    return pbm.substr(start, pos - start);
  };
  const std::string magic = token();
  const int w = std::atoi(token().c_str()), h = std::atoi(token().c_str());
  if (width) *width = w;
  if (height) *height = h;
  return magic == "P4" && pos < pbm.size() ? pbm.substr(pos + 1) : std::string();
}
std::string Inverted(std::string bits) {
  for (char& c : bits) c = static_cast<char>(~c);
  return bits;
}
// The rows with the bits past the width cleared (their value is not the image's).
std::string Unpadded(std::string bits, int width) {
  const std::size_t stride = static_cast<std::size_t>((width + 7) / 8);
  if (width % 8 == 0 || stride == 0) return bits;
  const auto mask = static_cast<char>(0xFF << (8 - width % 8));
  for (std::size_t i = stride - 1; i < bits.size(); i += stride) bits[i] = static_cast<char>(bits[i] & mask);
  return bits;
}
}  // namespace

TEST(Cos, FaxImagesDecodeAsGhostscriptLibtiffAndPopplerDo) {
  // A bilevel page rendered by Ghostscript as raw PBM and as fax-coded TIFF (Group 4 and
  // Group 3 two-dimensional); tiff2pdf wraps the coded strips unchanged.
  WriteFile(Scratch("fax.ps"),
            "%!PS\n<< /PageSize [203 97] >> setpagedevice 10 10 moveto 190 80 lineto 5 setlinewidth stroke\n"
            "/Helvetica findfont 30 scalefont setfont 20 40 moveto (Fax 123) show\n"
            "100 50 30 0 360 arc fill 0 0 7 7 rectfill 196 90 7 7 rectfill showpage\n");
  int rc = 0;
  Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r72 -sOutputFile=" + Quote(Scratch("fax.pbm")) + " " +
            Quote(Scratch("fax.ps")),
        &rc);
  ASSERT_EQ(rc, 0);
  int w = 0, h = 0;
  const std::string page = PbmBits(ReadFile(Scratch("fax.pbm")), &w, &h);
  ASSERT_EQ(page.size(), static_cast<std::size_t>((w + 7) / 8 * h));
  for (const char* device : {"tiffg4", "tiffg32d", "tiffg3"}) {
    const std::string tif = Scratch(std::string(device) + ".tif"), pdf = Scratch(std::string(device) + ".pdf");
    Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=" + std::string(device) + " -r72 -sOutputFile=" + Quote(tif) + " " +
          Quote(Scratch("fax.ps")));
    Shell("tiff2pdf -o " + Quote(pdf) + " " + Quote(tif), &rc);
    ASSERT_EQ(rc, 0) << device;
    PDDoc doc = Open(pdf);
    PDPage pg = PDDocAcquirePage(doc, 0);
    CosObj im = CosNewNull();
    CosObjEnum(
        Key(PDPageGetResources(pg), "XObject"),
        [](CosObj, CosObj v, void* data) {
          *static_cast<CosObj*>(data) = v;
          return false;
        },
        &im);
    ASSERT_EQ(CosObjGetType(im), CosStream);
    CosObj parms = CosDictGetKeyString(im, "DecodeParms");
    const bool blackIs1 = CosObjGetType(CosDictGetKeyString(parms, "BlackIs1")) == CosBoolean &&
                          CosBooleanValue(CosDictGetKeyString(parms, "BlackIs1"));
    const std::string ours = Read(CosStreamOpenStm(im, cosOpenFiltered));
    EXPECT_EQ(ours, blackIs1 ? page : Inverted(page)) << device;
    // libtiff's decoding of the same strips, and poppler's of the PDF.
    Shell("convert " + Quote(tif) + " " + Quote(Scratch("libtiff.pbm")), &rc);
    ASSERT_EQ(rc, 0) << device;
    EXPECT_EQ(PbmBits(ReadFile(Scratch("libtiff.pbm"))), page) << device;
    Shell("pdfimages " + Quote(pdf) + " " + Quote(Scratch("poppler")), &rc);
    ASSERT_EQ(rc, 0) << device;
    const std::string peer = PbmBits(ReadFile(Scratch("poppler-000.pbm")));
    // Poppler sets the bits past the width.
    EXPECT_TRUE(Unpadded(peer, w) == Unpadded(ours, w) || Unpadded(peer, w) == Unpadded(Inverted(ours), w)) << device;
    PDPageRelease(pg);
    PDDocClose(doc);
  }
}

TEST(Cos, DecodedDataBeyondTheLimitIsRefused) {
  // 64 KiB of zeros deflate to a few hundred bytes.
  const std::string pdf = GhostscriptPdf("images", kImages);
  PDDoc doc = Open(pdf);
  PDPage page = PDDocAcquirePage(doc, 0);
  CosObj im = CosNewNull();
  CosObjEnum(
      Key(PDPageGetResources(page), "XObject"),
      [](CosObj, CosObj v, void* data) {
        *static_cast<CosObj*>(data) = v;
        return false;
      },
      &im);
  const std::size_t saved = pdfl::DecodeLimit();
  pdfl::SetDecodeLimit(100);
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { CosStreamOpenStm(im, cosOpenFiltered); })), pdfl::kErrTooLarge);
  pdfl::SetDecodeLimit(saved);
  EXPECT_GT(CosStreamLength(im), 100);
  PDPageRelease(page);
  PDDocClose(doc);
}

namespace {
// A PNM file of the given samples (P6 RGB 8-bit or P5 gray 16-bit).
std::string Pnm(bool rgb, int w, int h, const std::string& samples) {
  return std::string(rgb ? "P6\n" : "P5\n") + std::to_string(w) + " " + std::to_string(h) +
         (rgb ? "\n255\n" : "\n65535\n") + samples;
}
}  // namespace

TEST(Cos, JpegTwoThousandDecodesToTheSamplesOpenjpegWasGiven) {
  std::string rgb, gray16;
  for (int i = 0; i < 16 * 8; ++i) {
    rgb += static_cast<char>(i * 2), rgb += static_cast<char>(255 - i), rgb += static_cast<char>((i * 37) % 256);
    const int v = (i * 517) % 65536;
    gray16 += static_cast<char>(v >> 8), gray16 += static_cast<char>(v & 0xFF);
  }
  struct Case {
    const char* name;
    bool rgb;
    const std::string* samples;
    const char* ext;
  } cases[] = {{"rgb", true, &rgb, "jp2"}, {"gray16", false, &gray16, "j2k"}};
  for (const Case& c : cases) {
    const std::string pnm = Scratch(std::string(c.name) + (c.rgb ? ".ppm" : ".pgm"));
    const std::string jpx = Scratch(std::string(c.name) + "." + c.ext);
    WriteFile(pnm, Pnm(c.rgb, 16, 8, *c.samples));
    int rc = 0;
    Shell("opj_compress -i " + Quote(pnm) + " -o " + Quote(jpx) + " -n 3 > /dev/null 2>&1",
          &rc);  // lossless by default
    ASSERT_EQ(rc, 0) << c.name;
    const std::string pdf = FileWithImage(c.name, "/JPXDecode", ReadFile(jpx));
    PDDoc doc = Open(pdf);
    PDPage page = PDDocAcquirePage(doc, 0);
    CosObj im = Key(Key(PDPageGetResources(page), "XObject"), "Im");
    EXPECT_EQ(Read(CosStreamOpenStm(im, cosOpenFiltered)), *c.samples) << c.name;
    EXPECT_EQ(CosStreamLength(im), static_cast<ASInt32>(c.samples->size()));
    // Beyond the limit before any plane is allocated.
    const std::size_t saved = pdfl::DecodeLimit();
    pdfl::SetDecodeLimit(64);
    EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { ASStmClose(CosStreamOpenStm(im, cosOpenFiltered)); })),
              pdfl::kErrTooLarge);
    pdfl::SetDecodeLimit(saved);
    PDPageRelease(page);
    PDDocClose(doc);
  }
}

namespace {
// Python's zlib writes Flate data under a PNG predictor, one stream object per case (objects 4
// on), with every row tag 0 to 4 and an unknown one; the rows' bytes are pseudo-random. A case
// "cut" loses bytes of its last row before compression; "broken" loses the end of its
// compressed data.
const char* kPngStreams = R"(import random, sys, zlib
cases = [(5, 3, 8, 40, 0, 0), (13, 1, 1, 30, 0, 0), (7, 2, 16, 25, 0, 0), (9, 4, 4, 31, 0, 0),
         (6, 3, 8, 20, 7, 0), (1000, 4, 8, 800, 0, 0), (300, 4, 8, 300, 0, 1)]
rnd = random.Random(113)
objs = []
for n, (columns, colors, bits, rows, cut, broken) in enumerate(cases):
    row = (columns * colors * bits + 7) // 8
    data = bytearray()
    for r in range(rows):
        data.append([0, 1, 2, 3, 4, 9][r % 6])
        data += bytes(rnd.randrange(256) for _ in range(row))
    if cut:
        del data[-cut:]
    z = zlib.compress(bytes(data))
    if broken:
        z = z[: len(z) * 2 // 3]
    objs.append(b"<< /Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns %d /Colors %d /BitsPerComponent %d >> /Length %d >> stream\n" % (columns, colors, bits, len(z)) + z + b"\nendstream")
kids = b" ".join(b"%d 0 R" % (4 + i) for i in range(len(objs)))
out = b"%PDF-1.5\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
out += b"3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Streams [" + kids + b"] >> endobj\n"
for i, o in enumerate(objs):
    out += b"%d 0 obj " % (4 + i) + o + b" endobj\n"
out += b"trailer << /Root 1 0 R /Size %d >>\n%%%%EOF\n" % (4 + len(objs))
open(sys.argv[1], "wb").write(out)
)";
}  // namespace

// Flate data under a PNG predictor is undone row by row as it is read: every filter type, bit
// depths from 1 to 16, a last row cut short, a stream of 3 MB read in many pulls, each as qpdf
// decodes it whole; data that breaks gives its whole rows before the damage.
TEST(Cos, PredictedFlateReadAsItIsDecodedGivesQpdfsRows) {
  const std::string script = Scratch("png.py"), src = Scratch("png.src.pdf"), pdf = Scratch("png.pdf");
  WriteFile(script, kPngStreams);
  Shell(QX_PYTHON3 " " + Quote(script) + " " + Quote(src));
  // qpdf writes the cross-reference table and keeps the stream data as it is.
  Shell("qpdf --stream-data=preserve " + Quote(src) + " " + Quote(pdf) + " 2>/dev/null");
  PDDoc doc = Open(pdf);
  ASSERT_TRUE(doc);
  PDPage page = PDDocAcquirePage(doc, 0);
  CosObj streams = Key(PDPageGetCosObj(page), "Streams");
  ASSERT_EQ(CosArrayLength(streams), 7);
  for (ASInt32 i = 0; i < CosArrayLength(streams); ++i) {
    CosObj s = CosArrayGet(streams, i);
    const std::string id = std::to_string(CosObjGetID(s)) + ",0";
    std::string got;
    const ASErrorCode code = pdfl::Guard([&] { got = Read(CosStreamOpenStm(s, cosOpenFiltered)); });
    EXPECT_EQ(code, 0) << id;
    if (i < 6) {
      const std::string decoded =
          Shell("qpdf --show-object=" + id + " --filtered-stream-data --decode-level=all " + Quote(pdf));
      ASSERT_FALSE(decoded.empty()) << id;
      EXPECT_EQ(got.size(), decoded.size()) << id;
      EXPECT_TRUE(got == decoded) << id;
      if (i == 5) {
        EXPECT_GT(got.size(), std::size_t{3} << 20);
      }
    } else {
      // 300 columns of 4 bytes: the rows before the damage, whole, and only those.
      EXPECT_GT(got.size(), 0u);
      EXPECT_LT(got.size(), std::size_t{300} * 1200);
      EXPECT_EQ(got.size() % 1200, 0u);
    }
  }
  PDPageRelease(page);
  PDDocClose(doc);
}

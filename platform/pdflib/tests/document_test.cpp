// Documents, pages, boxes, labels, information and identifiers against qpdf --json, and the
// error codes of files the library cannot open.
#include <cstring>

#include "pdflib/pdfl.h"
#include "pdflib_test_util.h"

using namespace pdflibtest;
using pdfl::ErrorNumberOf;

namespace {

struct Doc {
  PDDoc doc = nullptr;
  explicit Doc(const std::string& path, bool repair = false, PDAuthProc auth = nullptr, void* data = nullptr) {
    ASPathName p = ASFileSysCreatePathName(ASGetDefaultFileSys(), ASAtomFromString("Cstring"), path.c_str(), nullptr);
    try {
      doc = PDDocOpenEx(p, ASGetDefaultFileSys(), auth, data, repair);
    } catch (...) {
      ASFileSysReleasePath(nullptr, p);
      throw;
    }
    ASFileSysReleasePath(nullptr, p);
  }
  ~Doc() { PDDocClose(doc); }
};

// The code of opening path, 0 when it opens.
ASErrorCode OpenCode(const std::string& path, bool repair = false, PDAuthProc auth = nullptr, void* data = nullptr) {
  return pdfl::Guard([&] { Doc d(path, repair, auth, data); });
}

std::string Hex(const std::string& bytes) {
  static const char* k = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) s += k[c >> 4], s += k[c & 15];
  return s;
}

std::string Utf8(ASText t) {
  char* c = ASTextGetUTF8Copy(t);
  std::string s = c;
  ASfree(c);
  ASTextDestroy(t);
  return s;
}

// A string value in the form qpdf's JSON gives it: "u:" text or "b:" hex, as the peer chose.
std::string Tagged(const std::string& raw, const std::string& peerValue) {
  if (peerValue.rfind("u:", 0) == 0) return "u:" + Utf8(ASTextFromPDText(raw.data(), static_cast<ASInt32>(raw.size())));
  return "b:" + Hex(raw);
}

std::string Box(const ASFixedRect& r) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.4f %.4f %.4f %.4f", ASFixedToFloat(r.left), ASFixedToFloat(r.bottom),
                ASFixedToFloat(r.right), ASFixedToFloat(r.top));
  return buf;
}

// Our facts of the document, line for line as qpdf_facts.py prints them (string forms follow
// the peer's choice of text or bytes).
std::vector<std::string> OurFacts(PDDoc doc, const std::vector<std::string>& peer) {
  std::vector<std::string> out;
  ASInt16 major = 0, minor = 0;
  PDDocGetVersion(doc, &major, &minor);
  out.push_back("version " + std::to_string(major) + "." + std::to_string(minor));
  const ASInt32 n = PDDocGetNumPages(doc);
  out.push_back("pages " + std::to_string(n));
  char buf[256];
  for (ASInt32 i = 0; i < n; ++i) {
    PDPage page = PDDocAcquirePage(doc, i);
    const std::string pre = "page " + std::to_string(i) + " ";
    out.push_back(pre + "rotate " + std::to_string(PDPageGetRotate(page)));
    for (const char* name : {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"}) {
      ASFixedRect r;
      out.push_back(pre + name + " " + (PDPageGetBox(page, ASAtomFromString(name), &r) ? Box(r) : "none"));
    }
    std::snprintf(buf, sizeof buf, "userunit %.4f", PDPageGetUserUnitSize(page));
    out.push_back(pre + buf);
    ASInt32 first = 0, last = 0;
    PDPageLabel label = PDDocGetPageLabel(doc, i, &first, &last);
    EXPECT_LE(first, i);
    EXPECT_GE(last, i);
    if (PDPageLabelIsValid(label)) {
      out.push_back(pre + "label S=" + ASAtomGetString(PDPageLabelGetStyle(label)) +
                    " P=u:" + Utf8(PDPageLabelGetPrefix(label)) +
                    " St=" + std::to_string(PDPageLabelGetStart(label) + (i - first)));
    } else {
      out.push_back(pre + "label none");
    }
    out.push_back(pre + "annots " + std::to_string(PDPageGetNumAnnots(page)));
    PDPageRelease(page);
  }
  for (const std::string& line : peer) {
    if (line.rfind("info ", 0) == 0) {
      const std::string key = line.substr(5, line.find(' ', 5) - 5);
      const std::string value = line.substr(6 + key.size());
      std::string raw(static_cast<std::size_t>(PDDocGetInfo(doc, key.c_str(), nullptr, 0)), '\0');
      PDDocGetInfo(doc, key.c_str(), raw.data(), static_cast<ASInt32>(raw.size()));
      out.push_back("info " + key + " " + Tagged(raw, value));
    } else if (line.rfind("id ", 0) == 0) {
      const ASInt32 index = line[3] - '0';
      std::string raw(static_cast<std::size_t>(PDDocGetID(doc, index, nullptr, 0)), '\0');
      PDDocGetID(doc, index, raw.data(), static_cast<ASInt32>(raw.size()));
      out.push_back("id " + std::to_string(index) + " " + Tagged(raw, line.substr(5)));
    }
  }
  return out;
}

const char* kThreePages = R"(%!PS
[ /Creator (Quor tests) /Title (Three \(3\) pages) /Author <FEFF0041004C00C9> /DOCINFO pdfmark
<< /PageSize [595 842] >> setpagedevice
/Helvetica findfont 24 scalefont setfont 72 700 moveto (One) show showpage
<< /PageSize [842 595] >> setpagedevice
[ {ThisPage} << /TrimBox [10 10 832 585] >> /PUT pdfmark
72 500 moveto (Two) show showpage
<< /PageSize [200 300.5] >> setpagedevice
0.2 0.4 0.6 0.1 setcmykcolor 10 10 180 280 rectfill showpage
)";

}  // namespace

// Shared with the trace tests: the facts of every file made there.
void pdflibtest::ExpectAgreesWithQpdf(const std::string& pdf) {
  const std::vector<std::string> peer = PeerFacts(pdf);
  ASSERT_GT(peer.size(), 2u) << "qpdf gave no facts of " << pdf;
  Doc d(pdf);
  EXPECT_EQ(OurFacts(d.doc, peer), peer) << pdf;
}

TEST(Document, AgreesWithQpdfOnCraftedTree) {
  // Inherited media, crop box and rotation over two levels of the page tree, every box kind,
  // a reversed box, a user unit, three label ranges, text and UTF-16 information entries.
  ExpectAgreesWithQpdf(CraftedPdf());
}

TEST(Document, AgreesWithQpdfOnGhostscriptFile) {
  const std::string rotated = Scratch("rotated.pdf");
  int rc = 0;
  Shell("qpdf --rotate=+90:2 " + Quote(GhostscriptPdf("three-pages", kThreePages)) + " " + Quote(rotated), &rc);
  ASSERT_EQ(rc, 0);
  ExpectAgreesWithQpdf(rotated);
}

TEST(Document, AgreesWithQpdfOnTiff2pdfFile) {
  const std::string tif = Scratch("g4.tif"), pdf = Scratch("g4.pdf");
  WriteFile(Scratch("g4.ps"),
            "%!PS\n<< /PageSize [144 72] >> setpagedevice 10 10 moveto 130 60 lineto 5 setlinewidth stroke showpage\n");
  int rc = 0;
  Shell(
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r72 -sOutputFile=" + Quote(tif) + " " + Quote(Scratch("g4.ps")),
      &rc);
  ASSERT_EQ(rc, 0);
  Shell("tiff2pdf -o " + Quote(pdf) + " " + Quote(tif), &rc);
  ASSERT_EQ(rc, 0);
  ExpectAgreesWithQpdf(pdf);
}

TEST(Document, LabelTextsFollowTheirStyles) {
  Doc d(CraftedPdf());
  const char* expected[] = {"i", "ii", "A-5", "A-6", "AA"};
  for (ASInt32 i = 0; i < 5; ++i) EXPECT_EQ(Utf8(PDDocGetLabelForPageNum(d.doc, i)), expected[i]) << i;
  ASInt32 first = -1, last = -1;
  PDPageLabel a = PDDocGetPageLabel(d.doc, 3, &first, &last);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 3);
  EXPECT_TRUE(PDPageLabelEqual(a, PDDocGetPageLabel(d.doc, 2, nullptr, nullptr)));
  EXPECT_FALSE(PDPageLabelEqual(a, PDDocGetPageLabel(d.doc, 4, nullptr, nullptr)));
  // Without labels a page is known by its number from 1.
  Doc g(GhostscriptPdf("three-pages", kThreePages));
  EXPECT_EQ(Utf8(PDDocGetLabelForPageNum(g.doc, 1)), "2");
  EXPECT_FALSE(PDPageLabelIsValid(PDDocGetPageLabel(g.doc, 1, nullptr, nullptr)));
}

TEST(Document, AnnotationsAndFlags) {
  Doc d(CraftedPdf());
  PDPage page = PDDocAcquirePage(d.doc, 1);
  ASSERT_EQ(PDPageGetNumAnnots(page), 1);
  PDAnnot a = PDPageGetAnnot(page, 0);
  EXPECT_TRUE(PDAnnotIsValid(a));
  EXPECT_STREQ(ASAtomGetString(PDAnnotGetSubtype(a)), "Text");
  EXPECT_EQ(PDAnnotGetFlags(a), 4);
  ASFixedRect r;
  PDAnnotGetRect(a, &r);
  EXPECT_EQ(Box(r), "50.0000 50.0000 100.0000 100.0000");
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { PDPageGetAnnot(page, 1); })), pdfl::kErrBadArgument);
  PDPageRelease(page);
  EXPECT_EQ(PDDocGetFlags(d.doc) & PDDocNeedsSave, 0);
  PDDocSetFlags(d.doc, PDDocNeedsSave);
  PDDocClearFlags(d.doc, PDDocNeedsSave);
  EXPECT_EQ(PDDocGetFlags(d.doc), 0);
}

TEST(Document, FilesThatDoNotOpenGiveTheirCodes) {
  const std::string good = GhostscriptPdf("three-pages", kThreePages);
  const std::string bytes = ReadFile(good);
  WriteFile(Scratch("text.pdf"), "This is a plain text file, not a PDF.\n");
  const std::size_t xref = bytes.rfind("xref");
  ASSERT_NE(xref, std::string::npos);
  WriteFile(Scratch("no-xref.pdf"), bytes.substr(0, xref));           // trailer and cross reference lost
  WriteFile(Scratch("half.pdf"), bytes.substr(0, bytes.size() / 3));  // most objects lost too
  WriteFile(Scratch("header.pdf"), "%PDF-1.4\n");
  struct Case {
    std::string path;
    bool repair;
    ASInt32 number;
  } cases[] = {
      {Scratch("missing.pdf"), false, pdfl::kErrFileOpen},
      {Scratch("text.pdf"), true, pdfl::kErrNotPDF},
      {Scratch("no-xref.pdf"), false, pdfl::kErrDamaged},
      {Scratch("no-xref.pdf"), true, 0},
      {Scratch("half.pdf"), false, pdfl::kErrDamaged},
      {Scratch("header.pdf"), true, pdfl::kErrDamaged},
      {std::string(QX_TESTDATA_DIR) + "/pdflib/boxes-labels.pdf", false, pdfl::kErrDamaged},
      {std::string(QX_TESTDATA_DIR) + "/pdflib/boxes-labels.pdf", true, 0},
  };
  for (const Case& c : cases) {
    const ASErrorCode code = OpenCode(c.path, c.repair);
    EXPECT_EQ(ErrorNumberOf(code), c.number) << c.path << " repair " << c.repair;
    if (code != 0) {
      EXPECT_EQ(ASGetExceptionErrorCode(), code);
      char text[512];
      EXPECT_STRNE(ASGetErrorString(code, text, sizeof text), "Unknown error");
    }
  }
  // A repaired file gives the pages of the intact one and says it was repaired.
  Doc repaired(Scratch("no-xref.pdf"), true);
  EXPECT_EQ(PDDocGetNumPages(repaired.doc), 3);
  EXPECT_TRUE(PDDocIsRepaired(repaired.doc));
}

TEST(Document, ErrorTextsOfTheRelievedCodes) {
  char text[512];
  EXPECT_STREQ(ASGetErrorString(pdfl::ErrorCode(pdfl::kSysDoc, pdfl::kErrPassword), text, sizeof text),
               "A password is needed to open the PDF file");
  EXPECT_STREQ(ASGetErrorString(pdfl::ErrorCode(pdfl::kSysDoc, pdfl::kErrDamaged), text, sizeof text),
               "The PDF file is damaged and could not be read");
  // A short buffer gets a terminated prefix.
  char small[8];
  EXPECT_STREQ(ASGetErrorString(pdfl::ErrorCode(pdfl::kSysDoc, pdfl::kErrPassword), small, sizeof small), "A passw");
  const ASErrorCode cancel = ASRegisterErrorString(2, "Operation cancelled");
  const ASErrorCode abort = ASRegisterErrorString(3, "Operation aborted");
  EXPECT_NE(cancel, abort);
  EXPECT_STREQ(ASGetErrorString(cancel, text, sizeof text), "Operation cancelled");
  EXPECT_STREQ(ASGetErrorString(abort, text, sizeof text), "Operation aborted");
  EXPECT_NE(ErrorNumberOf(cancel), 23);
}

namespace {
struct Auth {
  const char* password;
  int calls = 0;
};
bool Authorise(PDDoc doc, void* data) {
  auto* a = static_cast<Auth*>(data);
  ++a->calls;
  return PDDocAuthorize(doc, pdPermOpen, a->password) & pdPermOpen;
}
}  // namespace

TEST(Document, PasswordsAndPermissions) {
  const std::string plain = GhostscriptPdf("three-pages", kThreePages);
  const std::string locked = Scratch("locked.pdf"), noextract = Scratch("noextract.pdf");
  int rc = 0;
  Shell("qpdf --encrypt s3cret owner 256 -- " + Quote(plain) + " " + Quote(locked), &rc);
  ASSERT_EQ(rc, 0);
  Shell("qpdf --encrypt '' owner 256 --extract=n -- " + Quote(plain) + " " + Quote(noextract), &rc);
  ASSERT_EQ(rc, 0);

  EXPECT_EQ(ErrorNumberOf(OpenCode(locked)), pdfl::kErrPassword);
  Auth wrong{"guess"};
  EXPECT_EQ(ErrorNumberOf(OpenCode(locked, false, Authorise, &wrong)), pdfl::kErrPassword);
  EXPECT_EQ(wrong.calls, 1);
  Auth right{"s3cret"};
  {
    Doc d(locked, false, Authorise, &right);
    EXPECT_EQ(right.calls, 1);
    EXPECT_TRUE(PDDocIsEncrypted(d.doc));
    EXPECT_EQ(PDDocGetNumPages(d.doc), 3);
    EXPECT_EQ(PDDocPermRequest(d.doc, 1, 21, nullptr), 0);
  }
  // The error text never carries the password.
  char text[512];
  EXPECT_EQ(std::string(ASGetErrorString(pdfl::ErrorCode(pdfl::kSysDoc, pdfl::kErrPassword), text, sizeof text))
                .find("s3cret"),
            std::string::npos);

  Doc open(noextract);
  EXPECT_EQ(PDDocPermRequest(open.doc, 1, 21, nullptr), -1);
  EXPECT_EQ(PDDocPermRequest(open.doc, 2, 21, nullptr), 1);
  EXPECT_EQ(PDDocPermRequest(open.doc, 1, 7, nullptr), 2);
  Doc free(plain);
  EXPECT_EQ(PDDocPermRequest(free.doc, 1, 21, nullptr), 0);
}

TEST(Document, OpensFromMemoryAndRefusesNonPdfBytes) {
  const std::string bytes = ReadFile(GhostscriptPdf("three-pages", kThreePages));
  PDDoc doc = PDDocOpenFromMemory(bytes.data(), bytes.size(), nullptr, nullptr, false);
  EXPECT_EQ(PDDocGetNumPages(doc), 3);
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { PDDocAcquirePage(doc, 3); })), pdfl::kErrBadArgument);
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { PDDocAcquirePage(doc, -1); })), pdfl::kErrBadArgument);
  // Acquiring a page twice gives the same page; it lives until its last release.
  PDPage a = PDDocAcquirePage(doc, 2), b = PDDocAcquirePage(doc, 2);
  EXPECT_EQ(a, b);
  PDPageRelease(a);
  EXPECT_EQ(PDPageGetNumber(b), 2);
  PDPageRelease(b);
  PDDocClose(doc);
  const char junk[] = "GIF89a....";
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { PDDocOpenFromMemory(junk, sizeof junk, nullptr, nullptr, true); })),
            pdfl::kErrNotPDF);
}

namespace {
// A PDF of pages (more than the library reads at opening, in objects) whose page tree has a
// level of nodes, each node holding perNode pages of their own media box and content, written
// by Python; the root counts count pages.
std::string LongTreePdf(const std::string& name, int nodes, int perNode, int count) {
  const std::string script = Scratch(name + ".py"), pdf = Scratch(name + ".pdf");
  WriteFile(script, R"(import sys
out, nodes, per, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
first_node = 3
first_page = first_node + nodes
kids = []
for n in range(nodes):
    node = first_node + n
    kids.append(node)
    pages = []
    for p in range(per):
        i = n * per + p
        page = first_page + 2 * i
        pages.append(page)
        objs[page] = b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R >>" % (node, 100 + i % 50, 200 + i % 7, page + 1)
        data = b"0 0 %d 10 re f" % (i + 1)
        objs[page + 1] = b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
    objs[node] = b"<< /Type /Pages /Parent 2 0 R /Count %d /Kids [%s] >>" % (per, b" ".join(b"%d 0 R" % k for k in pages))
objs[2] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (count, b" ".join(b"%d 0 R" % k for k in kids))
size = max(objs) + 1
with open(out, "wb") as f:
    f.write(b"%PDF-1.4\n")
    offsets = {}
    for k in sorted(objs):
        offsets[k] = f.tell()
        f.write(b"%d 0 obj\n" % k + objs[k] + b"\nendobj\n")
    xref = f.tell()
    f.write(b"xref\n0 %d\n0000000000 65535 f \n" % size)
    for k in range(1, size):
        f.write(b"%010d 00000 n \n" % offsets[k])
    f.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref))
)");
  int rc = 0;
  Shell(QX_PYTHON3 " " + Quote(script) + " " + Quote(pdf) + " " + std::to_string(nodes) + " " +
            std::to_string(perNode) + " " + std::to_string(count),
        &rc);
  return rc == 0 ? pdf : std::string();
}
}  // namespace

// A long sound document's page tree is walked as its pages are asked for: every page, box and
// label agrees with qpdf's walk of the whole tree.
TEST(Document, ALongDocumentsPagesAgreeWithQpdfsWalk) {
  const std::string pdf = LongTreePdf("long-tree", 40, 70, 2800);
  ASSERT_FALSE(pdf.empty());
  ExpectAgreesWithQpdf(pdf);
  Doc d(pdf);
  EXPECT_EQ(PDDocGetNumPages(d.doc), 2800);
  // The last page first, then the first: pages found by the walk stay found.
  for (const ASInt32 n : {2799, 0, 1400}) {
    PDPage page = PDDocAcquirePage(d.doc, n);
    ASFixedRect media{};
    PDPageGetMediaBox(page, &media);
    EXPECT_EQ(ASFixedToFloat(media.right), 100 + n % 50) << n;
    PDPageRelease(page);
  }
  EXPECT_EQ(pdfl::ErrorNumberOf(pdfl::Guard([&] { PDDocAcquirePage(d.doc, 2800); })), pdfl::kErrBadArgument);
}

// A long sound document whose root counts more pages than its tree holds opens (its count is
// the root's), its pages read, and a page past the tree's end is damage, noted.
TEST(Document, ALongTreeHoldingFewerPagesThanItsCountIsDamagedWhereItEnds) {
  const std::string pdf = LongTreePdf("short-tree", 40, 70, 2810);
  ASSERT_FALSE(pdf.empty());
  Doc d(pdf);
  EXPECT_EQ(PDDocGetNumPages(d.doc), 2810);
  PDPageRelease(PDDocAcquirePage(d.doc, 2799));
  EXPECT_EQ(pdfl::ErrorNumberOf(pdfl::Guard([&] { PDDocAcquirePage(d.doc, 2805); })), pdfl::kErrDamaged);
  std::string notes;
  for (const std::string& n : PDDocTakeRepairNotes(d.doc)) notes += n + "\n";
  EXPECT_NE(notes.find("the page tree holds 2800 pages where its root counts 2810"), std::string::npos) << notes;
}

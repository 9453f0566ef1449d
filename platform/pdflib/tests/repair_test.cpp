// Damaged files made at test time from files of Ghostscript's pdfwrite, reportlab and qpdf:
// security handlers the library refuses before decrypting, JPEG data of encrypted files,
// renumbered objects, stream lengths found from their ends, Flate data read up to its damage,
// content operators skipped and the rest read; every repair among the document's notes.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "pdflib/pde.h"
#include "pdflib/pdfl.h"
#include "pdflib_test_util.h"

using namespace pdflibtest;
using pdfl::ErrorNumberOf;

namespace {

struct Doc {
  PDDoc doc = nullptr;
  explicit Doc(const std::string& path, bool repair = false) {
    ASPathName p = ASFileSysCreatePathName(ASGetDefaultFileSys(), ASAtomFromString("Cstring"), path.c_str(), nullptr);
    try {
      doc = PDDocOpenEx(p, ASGetDefaultFileSys(), nullptr, nullptr, repair);
    } catch (...) {
      ASFileSysReleasePath(nullptr, p);
      throw;
    }
    ASFileSysReleasePath(nullptr, p);
  }
  ~Doc() { PDDocClose(doc); }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
};

ASErrorCode OpenCode(const std::string& path, bool repair = false) {
  return pdfl::Guard([&] { Doc d(path, repair); });
}

std::string Read(ASStm stm) {
  std::string out;
  char buf[4096];
  for (ASSize_t n; (n = ASStmRead(buf, 1, sizeof buf, stm)) > 0;) out.append(buf, n);
  ASStmClose(stm);
  return out;
}

std::string Joined(const std::vector<std::string>& notes) {
  std::string all;
  for (const std::string& n : notes) all += n + "\n";
  return all;
}

// The decoded contents of page 1.
std::string PageContents(PDDoc doc) {
  CosObj page = PDDocGetPageObjByNum(doc, 0);
  return Read(CosStreamOpenStm(CosDictGetKeyString(page, "Contents"), cosOpenFiltered));
}

// The bytes with the first match of from replaced by to (the same length, so offsets hold).
std::string Replaced(const std::string& bytes, const std::string& from, const std::string& to) {
  EXPECT_EQ(from.size(), to.size());
  std::string out = bytes;
  const std::size_t at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

// The object holding position at: its number and where its "N 0 obj" line starts.
std::pair<std::string, std::size_t> ObjectAround(const std::string& bytes, std::size_t at) {
  const std::size_t obj = bytes.rfind(" 0 obj", at);
  if (obj == std::string::npos) return {"", std::string::npos};
  std::size_t start = obj;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(bytes[start - 1]))) --start;
  return {bytes.substr(start, obj - start), start};
}

// The digits of the number after key, from position at: where they start and the text.
std::pair<std::size_t, std::string> NumberAfter(const std::string& bytes, const std::string& key, std::size_t at) {
  const std::size_t k = bytes.find(key, at);
  if (k == std::string::npos) return {std::string::npos, ""};
  std::size_t b = k + key.size(), e = b;
  while (e < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[e]))) ++e;
  return {b, bytes.substr(b, e - b)};
}

std::string Plain() {
  return GhostscriptPdf("plain",
                        "<< /PageSize [200 300] >> setpagedevice 0 0 1 setrgbcolor 10 10 50 50 rectfill\n"
                        "/Helvetica findfont 12 scalefont setfont 20 100 moveto (Hello) show showpage\n");
}

// A reportlab page with an embedded DejaVu Sans subset, written without compression of its
// page content so that its objects are easy to find.
std::string Reportlab() {
  const std::string py = Scratch("rl.py"), pdf = Scratch("rl.pdf");
  WriteFile(py,
            "import sys\n"
            "from reportlab.pdfgen import canvas\n"
            "from reportlab.pdfbase import pdfmetrics\n"
            "from reportlab.pdfbase.ttfonts import TTFont\n"
            "pdfmetrics.registerFont(TTFont('DejaVu', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'))\n"
            "c = canvas.Canvas(sys.argv[1], pageCompression=1)\n"
            "c.setFont('DejaVu', 14); c.drawString(50, 700, 'Hello damaged world')\n"
            "c.rect(40, 600, 100, 50, fill=1)\n"
            "c.showPage(); c.save()\n");
  int rc = 0;
  Shell(QX_PYTHON3 " " + Quote(py) + " " + Quote(pdf) + " 2>&1", &rc);
  EXPECT_EQ(rc, 0);
  return pdf;
}

}  // namespace

// Encryption dictionaries changed in place (same lengths): a handler other than the standard
// one, crypt filters and revisions qpdf does not implement, a stream filter naming no crypt
// filter. Each is refused with its own code at opening; the sound files open.
TEST(Repair, UnsupportedSecurityIsRefusedBeforeDecrypting) {
  const std::string plain = Plain();
  const std::string aes128 = Scratch("aes128.pdf"), aes256 = Scratch("aes256.pdf");
  Shell("qpdf --encrypt '' owner 128 --use-aes=y -- " + Quote(plain) + " " + Quote(aes128));
  Shell("qpdf --encrypt '' owner 256 -- " + Quote(plain) + " " + Quote(aes256));
  ASSERT_EQ(OpenCode(aes128), 0);
  ASSERT_EQ(OpenCode(aes256), 0);
  struct Case {
    const std::string* file;
    const char* from;
    const char* to;
  } cases[] = {
      {&aes128, "/Filter /Standard", "/Filter /Standarx"},
      {&aes256, "/Filter /Standard", "/Filter /PubSec  "},
      {&aes128, "/CFM /AESV2", "/CFM /AESV9"},
      {&aes256, "/CFM /AESV3", "/CFM /AESV2"},
      {&aes128, "/StmF /StdCF", "/StmF /Other"},
      {&aes256, "/V 5", "/V 7"},
      {&aes128, "/R 4", "/R 9"},
  };
  for (const Case& c : cases) {
    const std::string path = Scratch("security.pdf");
    WriteFile(path, Replaced(ReadFile(*c.file), c.from, c.to));
    for (bool repair : {false, true})
      EXPECT_EQ(ErrorNumberOf(OpenCode(path, repair)), pdfl::kErrSecurity) << c.to << " repair " << repair;
  }
  char text[512] = {};
  ASGetErrorString(pdfl::ErrorCode(pdfl::kSysDoc, pdfl::kErrSecurity), text, sizeof text);
  EXPECT_NE(std::string(text).find("security handler"), std::string::npos) << text;
}

// A stream of an AES-encrypted file whose filter was made JPEG: qpdf's JPEG decoder failing
// inside its decryption crashed (as `qpdf --check` does on the file); the data is refused.
TEST(Repair, JpegDataOfAnEncryptedFileIsDecodedApart) {
  const std::string plain = Plain();
  for (const char* bits : {"128 --use-aes=y", "256"}) {
    const std::string enc = Scratch("enc.pdf"), path = Scratch("enc-dct.pdf");
    Shell(std::string("qpdf --encrypt '' owner ") + bits + " -- " + Quote(plain) + " " + Quote(enc));
    const std::string bytes = ReadFile(enc);
    std::string damaged = bytes;
    for (std::size_t at = 0; (at = damaged.find("/Filter /FlateDecode", at)) != std::string::npos;)
      damaged.replace(at, 20, "/Filter /DCTDecode  ");
    WriteFile(path, damaged);
    Doc d(path);
    ASSERT_NE(d.doc, nullptr);
    EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { PageContents(d.doc); })), pdfl::kErrFilter) << bits;
    EXPECT_NE(Joined(PDDocTakeRepairNotes(d.doc)).find("cannot decode"), std::string::npos);
  }
}

// The font dictionary renumbered in its "N G obj" line: qpdf alone loses it (and rebuilding
// the cross reference loses it too); the library reads it where the table places it, as
// pdffonts lists it, and notes the repair.
TEST(Repair, RenumberedObjectIsReadWhereTheTableSaysIt) {
  const std::string pdf = Reportlab();
  const std::string bytes = ReadFile(pdf);
  const auto [number, start] = ObjectAround(bytes, bytes.find("/BaseFont /AAAAAA+DejaVuSans"));
  ASSERT_FALSE(number.empty()) << "reportlab's font dictionary";
  const std::string renumbered = std::string(number.size(), '9');
  std::string damaged = bytes;
  damaged.replace(start, number.size(), renumbered);
  const std::string path = Scratch("renumbered.pdf");
  WriteFile(path, damaged);
  // The fonts pdffonts lists (poppler loses the renumbered one, as mutool does).
  std::vector<std::string> peerFonts;
  {
    std::istringstream lines(Shell("pdffonts " + Quote(path) + " 2>/dev/null"));
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n)
      if (n >= 2 && !line.empty()) peerFonts.push_back(line.substr(0, line.find(' ')));
  }
  ASSERT_FALSE(peerFonts.empty());
  for (bool repair : {false, true}) {
    Doc d(path, repair);
    CosObj page = PDDocGetPageObjByNum(d.doc, 0);
    CosObj fonts = CosDictGetKeyString(CosDictGetKeyString(page, "Resources"), "Font");
    ASSERT_EQ(CosObjGetType(fonts), CosDict);
    std::vector<std::string> ours;
    CosObjEnum(
        fonts,
        [](CosObj, CosObj value, void* data) {
          CosObj base = CosDictGetKeyString(value, "BaseFont");
          if (CosObjGetType(base) == CosName)
            static_cast<std::vector<std::string>*>(data)->push_back(ASAtomGetString(CosNameValue(base)));
          return true;
        },
        &ours);
    EXPECT_NE(std::find(ours.begin(), ours.end(), "AAAAAA+DejaVuSans"), ours.end()) << "repair " << repair;
    for (const std::string& f : peerFonts) EXPECT_NE(std::find(ours.begin(), ours.end(), f), ours.end()) << f;
    const std::string notes = Joined(PDDocTakeRepairNotes(d.doc));
    EXPECT_NE(notes.find("object " + number + " 0"), std::string::npos) << notes;
    EXPECT_NE(notes.find("numbered " + renumbered + " 0"), std::string::npos) << notes;
  }
}

// A content stream's /Length halved: without repair the file is damaged (qpdf would lose the
// stream); with repair the length is found from its endstream and the content is whole.
TEST(Repair, StreamLengthIsFoundFromItsEnd) {
  const std::string pdf = Plain();
  std::string original;
  {
    Doc d(pdf);
    original = PageContents(d.doc);
    EXPECT_TRUE(PDDocTakeRepairNotes(d.doc).empty());
  }
  const std::string bytes = ReadFile(pdf);
  CosID contents = 0;
  {
    Doc d(pdf);
    contents = CosObjGetID(CosDictGetKeyString(PDDocGetPageObjByNum(d.doc, 0), "Contents"));
  }
  const std::string head = "\n" + std::to_string(contents) + " 0 obj\n";
  const std::size_t at = bytes.find(head);
  ASSERT_NE(at, std::string::npos);
  const auto [where, length] = NumberAfter(bytes, "/Length ", at);
  ASSERT_FALSE(length.empty());
  std::string halved = std::to_string(std::stoi(length) / 2);
  halved.insert(0, length.size() - halved.size(), ' ');
  std::string damaged = bytes;
  damaged.replace(where, length.size(), halved);
  const std::string path = Scratch("length.pdf");
  WriteFile(path, damaged);
  EXPECT_EQ(ErrorNumberOf(OpenCode(path, false)), pdfl::kErrDamaged);
  Doc d(path, true);
  EXPECT_EQ(PageContents(d.doc), original);
  EXPECT_NE(Joined(PDDocTakeRepairNotes(d.doc)).find("recovered stream length"), std::string::npos);
  EXPECT_TRUE(PDDocTakeRepairNotes(d.doc).empty()) << "notes are given once";
}

// Flate data garbled in its middle is read up to the byte where inflating breaks, as zlib's
// incremental readers (Python's decompressobj here) read it, and noted.
TEST(Repair, FlateIsReadUpToItsDamage) {
  const std::string pdf = Reportlab();
  const std::string bytes = ReadFile(pdf);
  // The font program, the largest Flate stream of the file.
  const std::size_t length1 = bytes.find("/Length1 ");
  ASSERT_NE(length1, std::string::npos);
  const auto [number, objectStart] = ObjectAround(bytes, length1);
  ASSERT_FALSE(number.empty());
  const auto [lengthAt, lengthText] = NumberAfter(bytes, "/Length ", objectStart);
  std::size_t start = bytes.find("stream", lengthAt) + 6;
  if (bytes[start] == '\r') ++start;
  if (bytes[start] == '\n') ++start;
  const std::size_t length = std::stoul(lengthText);
  int cut = 0;
  for (std::size_t eighth = 1; eighth < 8; ++eighth) {
    std::string damaged = bytes;
    for (std::size_t i = 0; i < 10; ++i) damaged[start + length * eighth / 8 + i] ^= 0x5a;
    const std::string path = Scratch("flate.pdf"), raw = Scratch("flate.raw");
    WriteFile(path, damaged);
    WriteFile(raw, damaged.substr(start, length));
    // The peer: zlib's incremental reader, byte by byte: "<bytes read> <1 when it met damage>".
    const std::string peer = Shell(QX_PYTHON3
                                   " -c \"import sys,zlib\nd=zlib.decompressobj();out=b'';bad=0\n"
                                   "data=open(sys.argv[1],'rb').read()\nfor i in range(len(data)):\n"
                                   "  try: out+=d.decompress(data[i:i+1])\n  except zlib.error: bad=1; break\n"
                                   "sys.stdout.write('%d %d' % (len(out), bad))\" " +
                                   Quote(raw));
    ASSERT_FALSE(peer.empty());
    Doc d(path);
    CosObj stream = CosDocGetObjByID(PDDocGetCosDoc(d.doc), static_cast<CosID>(std::stoi(number)), 0);
    const ASErrorCode code = pdfl::Guard([&] {
      const std::string ours = Read(CosStreamOpenStm(stream, cosOpenFiltered));
      EXPECT_EQ(std::to_string(ours.size()), peer.substr(0, peer.find(' '))) << eighth << "/8";
    });
    const std::string notes = Joined(PDDocTakeRepairNotes(d.doc));
    if (peer == "0 1") {
      // Nothing comes out before the damage: the stream is refused, and that is noted.
      EXPECT_EQ(ErrorNumberOf(code), pdfl::kErrFilter);
    } else {
      EXPECT_EQ(code, 0);
    }
    if (peer.back() == '1') {
      ++cut;
      EXPECT_NE(notes.find("object " + number + " 0: Flate data damaged"), std::string::npos) << notes;
    }
  }
  EXPECT_GT(cut, 0) << "some damage stops the inflating";
}

// Bad content: a missing form, a missing ExtGState, an unterminated string and an inline
// image without EI. Each bad operator is skipped, the rest of the content is read (the fill
// after it), and each skip is noted.
TEST(Repair, BadContentIsSkippedAndNoted) {
  struct Case {
    const char* content;
    const char* note;
    int fills;  // fills read, as mutool trace reads them
  } cases[] = {
      {"/NoSuch Do 0 0 10 10 re f", "operator Do skipped", 1},
      {"/NoSuch gs 0 0 10 10 re f", "operator gs skipped", 1},
      {"0 0 10 10 re f BT (never ended Tj ET", "bad token skipped", 1},
      {"0 0 10 10 re f BI /W 2 /H 2 /CS /G /BPC 8 ID abcd", "inline image without EI", 1},
  };
  for (const Case& c : cases) {
    const std::string path = Scratch("content.pdf");
    const std::string hand = Scratch("content-hand.pdf");
    WriteFile(hand, std::string("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                                "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
                                "/Resources << >> /Contents 4 0 R >> endobj\n"
                                "4 0 obj << >> stream\n") +
                        c.content + "\nendstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    // qpdf writes the cross reference (and the stream's length).
    Shell("qpdf " + Quote(hand) + " " + Quote(path) + " 2>/dev/null");
    Doc d(path, true);
    PDDocTakeRepairNotes(d.doc);
    PDPage page = PDDocAcquirePage(d.doc, 0);
    PDEContent content = PDPageAcquirePDEContent(page, 0);
    int fills = 0;
    for (ASInt32 i = 0; i < PDEContentGetNumElems(content); ++i)
      fills += PDEObjectGetType(PDEContentGetElem(content, i)) == kPDEPath ? 1 : 0;
    PDPageReleasePDEContent(page, 0);
    PDPageRelease(page);
    EXPECT_EQ(fills, c.fills) << c.content;
    const std::string trace = Shell("mutool trace " + Quote(path) + " 2>/dev/null");
    std::size_t peerFills = 0;
    for (std::size_t at = 0; (at = trace.find("<fill_path", at)) != std::string::npos; ++at) ++peerFills;
    EXPECT_EQ(peerFills, static_cast<std::size_t>(c.fills)) << c.content << trace;
    const std::string notes = Joined(PDDocTakeRepairNotes(d.doc));
    EXPECT_NE(notes.find(c.note), std::string::npos) << c.content << ": " << notes;
  }
}

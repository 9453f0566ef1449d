// The road into the kernel: PDFs made at test time through the builder's import into a kernel
// document, its pages' sizes and margins in millimetres against pdfinfo -box, its paints and
// layers against mutool trace; each document saved as a native file and loaded again dumps
// the same.
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "compositing/docservices.h"
#include "document/iooptions.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "fontdb/fontdb.h"
#include "jobmeta/xmp_jobmeta.h"
#include "model/ctxt.h"
#include "model/superclass.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/inkdb.h"
#include "model/layer.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "odlquorpdf_utils.h"
#include "tools/solid.h"
#include "pdf_test_support.h"
#include "tests/grs_test_util.h"
#include "tests/kernel_test_util.h"
#include "xmp_docsuite.h"

using namespace pdftest;

namespace {

namespace fs = std::filesystem;

class PdfIntoKernel : public KernelTest, public KernelTestFolder {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("odlpdf-kernel-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    const fs::path data = folder / "pdfdata";
    for (const char* sub : {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode"})
      fs::create_directories(data / sub);
    setenv("QX_DAT", data.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QX_DAT");
    CloseKernelAndRemove(folder);
  }
  // pdfinfo -box of page n: name to (x0, y0, x1, y1).
  std::map<std::string, std::vector<double>> PeerBoxes(const std::string& pdf, int n) {
    std::map<std::string, std::vector<double>> boxes;
    std::istringstream in(
        Shell("pdfinfo -box -f " + std::to_string(n) + " -l " + std::to_string(n) + " " + Quote(pdf) + " 2>/dev/null"));
    for (std::string line; std::getline(in, line);)
      for (const char* name : {"MediaBox", "CropBox", "TrimBox"}) {
        if (line.find(std::string(name) + ":") == std::string::npos) continue;
        std::istringstream v(line.substr(line.find(':') + 1));
        std::vector<double> b(4);
        for (double& d : b) v >> d;
        boxes[name] = b;
      }
    return boxes;
  }
};

// The dump of the current document, its serials one mark whatever their width.
std::string SerialFreeDump() {
  std::string out;
  for (char c : Dump()) {
    if (c == '#' && !out.empty() && out.back() == '#') continue;
    if (c == ')' && !out.empty() && out.back() == ' ' && out.size() > 1 && out[out.size() - 2] == '#') out.pop_back();
    out += c;
  }
  return out;
}

// The same once every CT definition is named (the first dump names unnamed ones by default),
// without the serials of default image names (a definition read back has a serial of its own).
std::string NamedSerialFreeDump() {
  SerialFreeDump();
  return WithoutImageSerials(SerialFreeDump());
}

// The current document saved as a native file and read back dumps as it did before.
void ExpectNativeRoundTrip(const std::string& path) {
  msg_set_callback(&Collect);
  const std::string before = NamedSerialFreeDump();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << path;
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << path;
  EXPECT_EQ(NamedSerialFreeDump(), before) << path;
  msg_set_callback(&Quiet);
}

// A dump without what a native file does not hold: placements at the file's precision (it
// keeps translations in 1/10000 mm and scales in 1/254000, so both are compared to four
// places), and the run-time state of the objects, which follows the current page rather than
// the file: their activity marks ('@' for an inactive object; only the current page is active,
// and a read makes the first page current), the definitions' use counts by active objects and
// the inks' in-use marks.
std::string ContentOf(const std::string& dump) {
  std::istringstream in(dump);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(" T = ", 0) == 0) {
      std::istringstream values(line.substr(5));
      std::string rounded = " T =";
      for (double v; values >> v;) {
        char text[32];
        std::snprintf(text, sizeof text, " %.4f", v);
        rounded += text;
      }
      line = rounded;
    }
    for (size_t at = line.find("!@"); at != std::string::npos; at = line.find("!@", at)) line.erase(at + 1, 1);
    // A CT object's line carries its definition's dump after its own header.
    if (const size_t def = line.find(" CTDEF "); def != std::string::npos) line = line.substr(0, line.find(" /", def));
    if (line.rfind(" [Dx]", 0) == 0) line[3] = ' ';
    out += line + "\n";
  }
  return out;
}

// The current document saved as a native file and read back holds what it held before (its
// content as ContentOf keeps it). The inks' "USED" marks are the current page's, computed when
// asked: both dumps take them fresh, so what the views asked for in between does not count.
void ExpectNativeContentRoundTrip(const std::string& path) {
  msg_set_callback(&Collect);
  INKDB_invalidate_page_marks();
  INKDB_update_page_marks();
  const std::string before = ContentOf(NamedSerialFreeDump());
  ASSERT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << path;
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << path;
  INKDB_invalidate_page_marks();
  INKDB_update_page_marks();
  EXPECT_EQ(ContentOf(NamedSerialFreeDump()), before) << path;
  msg_set_callback(&Quiet);
}

// The named layers of the pages under doc, in order.
std::vector<std::string> NamedLayers(OBJ* doc) {
  std::vector<std::string> out;
  for (OBJ* page = doc ? doc->first_child : nullptr; page; page = page->next)
    for (OBJ* l = page->first_child; l; l = l->next)
      if (OBJ_is_layer(l) && (LAYER_of(l)->layer_flags & 1) && OBJ_get_name(l)) out.push_back(OBJ_get_name(l));
  return out;
}

// The objects under o, at any depth, that carry a fill paint and a stroke paint.
void CountPaints(OBJ* o, int* fills, int* strokes) {
  for (OBJ* c = o ? o->first_child : nullptr; c; c = c->next) {
    if (OBJ_find_attribute(c, &ATTR_is_fillpaint)) ++*fills;
    if (OBJ_find_attribute(c, &ATTR_is_strokepaint)) ++*strokes;
    CountPaints(c, fills, strokes);
  }
}

// The CT objects under o, at any depth.
int CountImages(OBJ* o) {
  int n = 0;
  for (OBJ* c = o ? o->first_child : nullptr; c; c = c->next)
    n += (OBJ_class(c) == KRN_classes.ctobj ? 1 : 0) + CountImages(c);
  return n;
}

// The ink names of the fill paints under o, at any depth.
void FillInks(OBJ* o, std::set<std::string>* inks) {
  for (OBJ* c = o ? o->first_child : nullptr; c; c = c->next) {
    if (ATTR* a = OBJ_find_attribute(c, &ATTR_is_fillpaint))
      if (PAINT* solid = PAI_handle_solid(reinterpret_cast<FILLPAINT*>(a)->ref.paint))
        for (int i = 0; i < SOLID_ink_count(solid); ++i) inks->insert(SOLID_entry(solid, i)->ink->name);
    FillInks(c, inks);
  }
}

// A ticket of a normalised file whose inks are spots of the book TCS.
std::string TicketOf(const std::vector<std::string>& names) {
  XMPJobMeta ticket;
  EXPECT_TRUE(ticket.WriteVersion(202));
  std::vector<XMPInk> inks;
  for (const std::string& n : names) {
    XMPInk ink;
    ink.name = ink.zrName = n;
    ink.type = "spot";
    ink.book = "TCS";
    ink.attribute = "normal";
    inks.push_back(ink);
  }
  EXPECT_TRUE(ticket.WriteInks(inks, true));
  return ticket.SerializeToString();
}

}  // namespace

// A normalised page whose form refers to a page of another normalised file: the referenced
// page's spot fill joins the document in the ink the reference remaps it to.
TEST_F(PdfIntoKernel, ReferencedPageTakesTheJobsInks) {
  const std::string b = NormalisedScriptPdf("b.pdf", TicketOf({"TCS01"}), {"plain", "--spot", "TCS01", "--screen"});
  auto separation = [](const char* name) {
    return std::string(R"(["/Separation", "/)") + name +
           R"(", "/DeviceCMYK", {"/FunctionType": 2, "/Domain": [0, 1], "/C0": [0, 0, 0, 0], "/C1": [1, 0, 0, 0], "/N": 1}])";
  };
  // The referenced colorant with the screen B gives it, onto the job's ink with a screen of its own.
  const std::string screen =
      R"({"/HalftoneType": 1, "/Frequency": 150, "/Angle": 45, "/SpotFunction": "/Round", "/VornPNDSN": "/Round"})";
  const std::string target = R"({"/HalftoneType": 1, "/Frequency": 120, "/Angle": 15, "/VornPNDSN": "/Round"})";
  const std::string remap =
      "[" + separation("TCS01") + ", " + screen + ", " + separation("TCS02") + ", " + target + "]";
  const std::string a = NormalisedScriptPdf("a.pdf", TicketOf({"TCS02"}), {"ref", b, "1", remap});
  ASSERT_FALSE(a.empty() || b.empty());
  ASSERT_EQ(ODLQUORPDF_ImportFile(a.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  std::set<std::string> inks;
  for (OBJ* page = doc->first_child; page; page = page->next) FillInks(page, &inks);
  EXPECT_EQ(inks.count("TCS02"), 1u) << testing::PrintToString(inks);
  EXPECT_EQ(inks.count("TCS01"), 0u) << testing::PrintToString(inks);
}

TEST_F(PdfIntoKernel, ImagesBecomeCTObjects) {
  // Grey, CMYK, 1-bit, soft-masked and colour-keyed XObjects and an inline image.
  auto image = [](const std::string& entries, const std::string& data) {
    return Stream("/Type /XObject /Subtype /Image " + entries, data);
  };
  const std::string grey = image("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "ABCDEFGH");
  const std::string cmyk = image("/Width 2 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8", "0123456789ABCDEF");
  const std::string mono = image("/Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1", "\xA5\x5A");
  const std::string masked =
      image("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 5 0 R", "abcdefgh");
  const std::string keyed =
      image("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [65 66]", "ABCDEFGH");
  const std::string pdf = WritePdf(
      "images.pdf", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                     "/Resources << /XObject << /G 5 0 R /K 6 0 R /M 7 0 R /S 8 0 R /C 9 0 R >> >> >>",
                     Stream("",
                            "q 40 0 0 40 0 0 cm /G Do Q q 40 0 0 40 50 0 cm /K Do Q q 40 0 0 40 100 0 cm /M Do Q "
                            "q 40 0 0 40 0 50 cm /S Do Q q 40 0 0 40 50 50 cm /C Do Q "
                            "q 40 0 0 40 100 50 cm BI /W 2 /H 1 /BPC 8 /CS /G ID \x10\xF0 EI Q"),
                     grey, cmyk, mono, masked, keyed});
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(CountImages(doc), 6);
  // Saved as a native file, every image reads back as it was (the soft-masked one too).
  ExpectNativeContentRoundTrip((folder / "images.grs").string());
  EXPECT_EQ(CountImages(KRN_current_document()), 6);
}

// A document of two pages with an image on each: saved as a native file, both pages and their
// objects read back as they were.
TEST_F(PdfIntoKernel, TwoPagesOfImagesSurviveANativeSaveAndReload) {
  const std::string masked = Stream(
      "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 7 0 R",
      "abcdefgh");
  const std::string mask = Stream(
      "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x10 ABCDEF");
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
      "/Resources << /XObject << /S 6 0 R >> >> >>";
  const std::string pdf =
      WritePdf("twopages.pdf",
               {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page, page,
                Stream("", "q 40 0 0 40 10.5 20.25 cm /S Do Q 0 0 1 rg 100 100 20 20 re f"), masked, mask});
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(DOC_page_count(doc), 2);
  EXPECT_EQ(CountImages(doc), 2);
  ExpectNativeContentRoundTrip((folder / "twopages.grs").string());
  doc = KRN_current_document();
  ASSERT_EQ(DOC_page_count(doc), 2);
  // The read makes the first page current; the second stays inactive, with its objects.
  EXPECT_EQ(DOC_get_current_page(doc), doc->first_child);
  OBJ* second = doc->first_child->next;
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->flags & OBJ_ACTIVE);
  EXPECT_EQ(CountImages(second), 1);
}

TEST_F(PdfIntoKernel, PathsAndFormsBecomeObjectsAsMuPDFCountsThem) {
  const std::string form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 0 30 30 re f 0 0 m 30 30 l S");
  const std::string pdf =
      WritePdf("paths.pdf", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                             "/Resources << /XObject << /F 5 0 R >> >> >>",
                             Stream("",
                                    "0.2 0.4 0 0 k 10 10 50 50 re f 1 0 0 RG 2 w 0 0 m 100 100 l S "
                                    "0.5 g 100 100 m 150 100 l 120 150 l h f* q 1 0 0 1 120 20 cm /F Do Q"),
                             form});
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  int fills = 0, strokes = 0;
  for (OBJ* page = doc->first_child; page; page = page->next) CountPaints(page, &fills, &strokes);
  const std::string trace = Shell("mutool trace " + Quote(pdf) + " 2>/dev/null");
  auto count = [&](const std::string& tag) {
    int n = 0;
    for (size_t at = trace.find("<" + tag + " "); at != std::string::npos; at = trace.find("<" + tag + " ", at + 1))
      ++n;
    return n;
  };
  if (trace.empty()) GTEST_SKIP() << "mutool missing";
  EXPECT_EQ(fills, count("fill_path"));
  EXPECT_EQ(strokes, count("stroke_path"));
  ExpectNativeRoundTrip((folder / "paths.grs").string());
}

// A knockout group under o, at any depth: the number of paints (fills and strokes) inside it.
int KnockoutGroupPaints(OBJ* o) {
  for (OBJ* c = o ? o->first_child : nullptr; c; c = c->next) {
    if (c->group && (c->group->flags & PAINTREF_KNOCKOUT)) {
      int fills = 0, strokes = 0;
      CountPaints(c, &fills, &strokes);
      return fills + strokes;
    }
    if (const int n = KnockoutGroupPaints(c)) return n;
  }
  return 0;
}

// Paths filled and stroked at once give the fills and strokes MuPDF counts; under constant
// alpha the two paints of such a path lie in a knockout group of the document, as MuPDF draws
// them in one.
TEST_F(PdfIntoKernel, FilledAndStrokedPathsUnderAlphaBecomeKnockoutGroups) {
  const std::string pdf = WritePdf(
      "duo.pdf", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                  "/Resources << /ExtGState << /A << /ca 0.5 /CA 0.5 >> >> >> >>",
                  Stream("", "0 0 1 0 k 1 0 0 0 K 4 w 10 10 50 50 re B q /A gs 100 100 50 50 re B Q 0 0 5 5 re f")});
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  int fills = 0, strokes = 0, grouped = 0;
  for (OBJ* page = doc->first_child; page; page = page->next) {
    CountPaints(page, &fills, &strokes);
    if (!grouped) grouped = KnockoutGroupPaints(page);
  }
  EXPECT_EQ(grouped, 2);  // the transparent path's fill and stroke
  const std::string trace = Shell("mutool trace " + Quote(pdf) + " 2>/dev/null");
  if (trace.empty()) GTEST_SKIP() << "mutool missing";
  auto count = [&](const std::string& tag) {
    int n = 0;
    for (size_t at = trace.find("<" + tag + " "); at != std::string::npos; at = trace.find("<" + tag + " ", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(fills, count("fill_path"));
  EXPECT_EQ(strokes, count("stroke_path"));
  EXPECT_EQ(count("group"), 1);
  ExpectNativeRoundTrip((folder / "duo.grs").string());
}

// Optional-content groups become the document's layers as mutool lists them, the paints in
// and outside them as it counts them.
TEST_F(PdfIntoKernel, OptionalContentBecomesLayersAsMuPDFListsThem) {
  const std::string pdf = WritePdf(
      "layers.pdf",
      {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D << /Order [5 0 R 6 0 R] >> >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Properties << "
       "/P1 5 0 R /P2 6 0 R >> >> >>",
       Stream("", "/OC /P1 BDC 0 0 5 5 re f EMC /OC /P2 BDC 10 10 5 5 re f 0 0 m 5 5 l S EMC 20 20 5 5 re f"),
       "<< /Type /OCG /Name (Base) >>", "<< /Type /OCG /Name (Top) >>"});
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  const std::string trace = Shell("mutool trace " + Quote(pdf) + " 2>/dev/null");
  if (trace.empty()) GTEST_SKIP() << "mutool missing";
  std::vector<std::string> theirs;
  for (size_t at = trace.find("<layer name=\""); at != std::string::npos; at = trace.find("<layer name=\"", at + 1)) {
    const size_t from = at + std::strlen("<layer name=\"");
    theirs.push_back(trace.substr(from, trace.find('"', from) - from));
  }
  ASSERT_EQ(theirs.size(), 2u);
  std::vector<std::string> ours = NamedLayers(doc);
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(ours, theirs);
  int fills = 0, strokes = 0;
  for (OBJ* page = doc->first_child; page; page = page->next) CountPaints(page, &fills, &strokes);
  auto count = [&](const std::string& tag) {
    int n = 0;
    for (size_t at = trace.find("<" + tag + " "); at != std::string::npos; at = trace.find("<" + tag + " ", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(fills, count("fill_path"));
  EXPECT_EQ(strokes, count("stroke_path"));
  ExpectNativeRoundTrip((folder / "layers.grs").string());
}

// The layers' locks by name, of the pages under the current document.
std::map<std::string, int> LayerLocks() {
  std::map<std::string, int> out;
  OBJ* doc = KRN_current_document();
  for (OBJ* page = doc ? doc->first_child : nullptr; page; page = page->next)
    for (OBJ* l = page->first_child; l; l = l->next)
      if (OBJ_is_layer(l) && (LAYER_of(l)->layer_flags & 1) && OBJ_get_name(l))
        out[OBJ_get_name(l)] = LAYER_is_locked(l);
  return out;
}

// A group with the private lock key set becomes a locked kernel layer; one that only the
// default configuration lists in /Locked (as qpdf reads it) an unlocked one: the lock comes from
// the private key alone. The locks stay through a native save and load, and the job ticket the
// save stores lists them as exiftool reads it.
TEST_F(PdfIntoKernel, LockedGroupsBecomeLockedLayers) {
  const std::string pdf =
      WritePdf("locked-layers.pdf",
               {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D << /Order [5 0 R 6 0 R] "
                "/Locked [6 0 R] >> >> >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Properties << "
                "/P1 5 0 R /P2 6 0 R >> >> >>",
                Stream("", "/OC /P1 BDC 0 0 5 5 re f EMC /OC /P2 BDC 10 10 5 5 re f EMC"),
                "<< /Type /OCG /Name (Base) /VornPNLck true >>", "<< /Type /OCG /Name (Top) >>"});
  if (!Shell("command -v qpdf").empty()) {
    const std::string json = Shell("qpdf --json --json-key=qpdf " + Quote(pdf) + " 2>/dev/null");
    const size_t at = json.find("\"/Locked\"");
    ASSERT_NE(at, std::string::npos) << json;
    const std::string list = json.substr(at, json.find(']', at) - at);
    EXPECT_NE(list.find("\"6 0 R\""), std::string::npos) << list;
    EXPECT_EQ(list.find("\"5 0 R\""), std::string::npos) << list;
  }
  using Locks = std::map<std::string, int>;
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  EXPECT_EQ(LayerLocks(), (Locks{{"Base", 1}, {"Top", 0}}));
  // The locked layer's objects inherit its lock.
  for (OBJ* l = KRN_current_document()->first_child->first_child; l; l = l->next)
    for (OBJ* o = l->first_child; o; o = o->next) EXPECT_EQ((o->flags & OBJ_SELECTABLE) ? 0 : 1, LAYER_is_locked(l));

  struct Unbind {
    ~Unbind() { DOCXMP_set_acquire_suite(nullptr); }
  } unbind;
  DOCXMP_set_acquire_suite(&XMPSuite_KernelTable);
  const std::string saved = (folder / "locked-layers.grs").string();
  ASSERT_EQ(GRS_write_file(saved.c_str(), nullptr), 1);
  ASSERT_EQ(GRS_read_file(saved.c_str(), 1), 1);
  EXPECT_EQ(LayerLocks(), (Locks{{"Base", 1}, {"Top", 0}}));

  char* text = XMPSuite_ReadFile(saved.c_str());
  ASSERT_NE(text, nullptr);
  XMPJobMeta ticket;
  ASSERT_TRUE(ticket.ParseFromBuffer(text));
  std::free(text);
  std::vector<XMPLayer> layers;
  ASSERT_TRUE(ticket.ReadLayers(layers)) << ticket.GetErrorText();
  std::map<std::string, std::pair<bool, bool>> listed;
  for (const XMPLayer& l : layers) listed[l.name] = {l.printable, l.locked};
  EXPECT_EQ(listed["Base"], std::make_pair(true, true));
  EXPECT_EQ(listed["Top"], std::make_pair(true, false));

  if (Shell("command -v exiftool").empty()) return;
  // exiftool lists each layer's structure fields, one line each, in the ticket's order.
  std::istringstream lines(Shell("exiftool -a -s -G1 -scanForXMP -XMP:All " + Quote(saved) + " 2>/dev/null"));
  std::map<std::string, std::string> fields;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("[XMP-zrLayL]", 0) != 0) continue;
    const size_t colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    std::istringstream tag(line.substr(std::strlen("[XMP-zrLayL]"), colon));
    std::string name;
    tag >> name;
    std::string& field = fields[name];
    field += (field.empty() ? "" : ", ") + line.substr(colon + 3);
  }
  std::string names, locks, printable;
  for (const XMPLayer& l : layers) {
    const char* sep = names.empty() ? "" : ", ";
    names += sep + l.name;
    locks += std::string(sep) + (l.locked ? "True" : "False");
    printable += std::string(sep) + (l.printable ? "True" : "False");
  }
  EXPECT_EQ(fields["LayersName"], names);
  EXPECT_EQ(fields["LayersLocked"], locks);
  EXPECT_EQ(fields["LayersPrintable"], printable);
}

TEST_F(PdfIntoKernel, PageSizesAndMarginsInMillimetres) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /TrimBox [10 12 190 288] /Contents 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /CropBox [0 0 200 300] /TrimBox [10 12 190 288] "
      "/Rotate 0 /Contents 5 0 R >>",
      Stream("", "0 0 1 rg 10 10 50 50 re f")};
  const std::string pdf = WritePdf("kernel.pdf", objects);
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(DOC_page_count(doc), 2);
  const double k = 25.4 / 72;
  for (OBJ* page = doc->first_child; page; page = page->next) {
    const int n = PAGE_get_number(page);
    auto peer = PeerBoxes(pdf, n);
    const auto& trim = peer["TrimBox"];
    const auto& media = peer["MediaBox"];
    ASSERT_EQ(trim.size(), 4u);
    double h = 0, v = 0;
    PAGE_get_size(page, &h, &v);
    EXPECT_NEAR(h, (trim[2] - trim[0]) * k, 1e-3) << n;
    EXPECT_NEAR(v, (trim[3] - trim[1]) * k, 1e-3) << n;
    EXPECT_NEAR(PAGE_of(page)->margin_left, (trim[0] - media[0]) * k, 1e-3) << n;
    EXPECT_NEAR(PAGE_of(page)->margin_bottom, (trim[1] - media[1]) * k, 1e-3) << n;
    EXPECT_NEAR(PAGE_of(page)->margin_top, (media[3] - trim[3]) * k, 1e-3) << n;
    EXPECT_NEAR(PAGE_of(page)->margin_right, (media[2] - trim[2]) * k, 1e-3) << n;
  }
}

namespace {

// A page as pdfinfo -box reports it: its rotation and its five boxes (x0, y0, x1, y1 in points;
// the boxes a page lacks as pdfinfo defaults them).
struct PeerPage {
  int rotation = 0;
  std::map<std::string, std::vector<double>> boxes;
};

std::vector<PeerPage> PeerPages(const std::string& pdf, int count) {
  std::vector<PeerPage> pages(static_cast<size_t>(count));
  std::istringstream in(Shell("pdfinfo -box -f 1 -l " + std::to_string(count) + " " + Quote(pdf) + " 2>/dev/null"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string page, what;
    int n = 0;
    if (!(words >> page >> n >> what) || page != "Page" || n < 1 || n > count) continue;
    PeerPage& p = pages[static_cast<size_t>(n - 1)];
    if (what == "rot:") {
      words >> p.rotation;
    } else if (what.size() > 4 && what.back() == ':' && what.find("Box") != std::string::npos) {
      std::vector<double> b(4);
      for (double& d : b) words >> d;
      p.boxes[what.substr(0, what.size() - 1)] = b;
    }
  }
  return pages;
}

// A box of the page turned as the page's rotation shows it (clockwise), the trim box's lower
// left corner at the origin: what a reader displays.
std::vector<double> Turned(const std::vector<double>& box, const std::vector<double>& trim, int rotation) {
  auto point = [&](double x, double y) -> std::pair<double, double> {
    switch (((rotation % 360) + 360) % 360) {
      case 90:
        return {y - trim[1], trim[2] - x};
      case 180:
        return {trim[2] - x, trim[3] - y};
      case 270:
        return {trim[3] - y, x - trim[0]};
      default:
        return {x - trim[0], y - trim[1]};
    }
  };
  const auto a = point(box[0], box[1]), b = point(box[2], box[3]);
  return {std::min(a.first, b.first), std::min(a.second, b.second), std::max(a.first, b.first),
          std::max(a.second, b.second)};
}

// Every page of the imported document against pdfinfo -box: the page has the size of its trim
// box (which pdfinfo defaults to the crop box, and that to the media box, as the import chooses
// the box that sets the size) as its rotation turns it, margins out to its media box, and the
// crop, bleed and art boxes the page gives as offsets from the trim box's top-left corner,
// downwards. given[i] names the crop, bleed and art boxes page i + 1 gives.
using GivenBoxes = std::vector<std::set<std::string>>;
void ExpectPagesAsPdfinfo(const std::string& pdf, int count, const GivenBoxes& given) {
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(DOC_page_count(doc), count) << pdf;
  const std::vector<PeerPage> peer = PeerPages(pdf, count);
  const double k = 25.4 / 72, e = 1e-3;
  int n = 0;
  for (OBJ* page = doc->first_child; page; page = page->next, ++n) {
    const PeerPage& p = peer[static_cast<size_t>(n)];
    const std::string where = pdf + " page " + std::to_string(n + 1);
    ASSERT_EQ(p.boxes.size(), 5u) << where;
    const std::vector<double>& trim = p.boxes.at("TrimBox");
    const std::vector<double> t = Turned(trim, trim, p.rotation), m = Turned(p.boxes.at("MediaBox"), trim, p.rotation);
    const PAGE* g = PAGE_of(page);
    EXPECT_NEAR(g->hsize, (t[2] - t[0]) * k, e) << where;
    EXPECT_NEAR(g->vsize, (t[3] - t[1]) * k, e) << where;
    EXPECT_NEAR(g->margin_left, (t[0] - m[0]) * k, e) << where;
    EXPECT_NEAR(g->margin_bottom, (t[1] - m[1]) * k, e) << where;
    EXPECT_NEAR(g->margin_right, (m[2] - t[2]) * k, e) << where;
    EXPECT_NEAR(g->margin_top, (m[3] - t[3]) * k, e) << where;
    const std::set<std::string> none;
    const std::set<std::string>& boxes = static_cast<size_t>(n) < given.size() ? given[static_cast<size_t>(n)] : none;
    const std::tuple<const char*, bool, const PAGE_BOX*> kernel[] = {{"CropBox", g->has_crop != 0, &g->crop},
                                                                     {"BleedBox", g->has_bleed != 0, &g->bleed},
                                                                     {"ArtBox", g->has_art != 0, &g->art}};
    for (const auto& [name, present, box] : kernel) {
      EXPECT_EQ(present, boxes.count(name) == 1) << where << " " << name;
      if (!present || !boxes.count(name)) continue;
      const std::vector<double> b = Turned(p.boxes.at(name), trim, p.rotation);
      EXPECT_NEAR(box->xmin, (b[0] - t[0]) * k, e) << where << " " << name;
      EXPECT_NEAR(box->xmax, (b[2] - t[0]) * k, e) << where << " " << name;
      EXPECT_NEAR(box->ymin, (t[3] - b[3]) * k, e) << where << " " << name;
      EXPECT_NEAR(box->ymax, (t[3] - b[1]) * k, e) << where << " " << name;
    }
  }
}

// Four pages by reportlab, each of its own size, boxes and rotation: A4 without boxes, then
// pages turned by 90, 180 and 270 degrees with nested crop, bleed, trim and art boxes (reportlab
// writes the media box of a turned page with width and height exchanged).
std::string ReportlabPagesPdf(const std::string& name) {
  const std::string script = Scratch(name + ".py"), pdf = Scratch(name + ".pdf");
  WriteFile(script,
            "import sys\n"
            "from reportlab.pdfgen import canvas\n"
            "c = canvas.Canvas(sys.argv[1])\n"
            "pages = [\n"
            "  ((595.28, 841.89), None, 0),\n"
            "  ((500, 600), ((10, 12, 590, 490), (20, 24, 580, 480), (30, 30, 570, 470), (40, 45, 560, 460)), 90),\n"
            "  ((420, 595), ((5, 5, 415, 590), (8, 9, 412, 586), (12, 14, 408, 581), (20, 25, 400, 570)), 180),\n"
            "  ((700, 300), ((2, 3, 298, 697), (10, 10, 290, 690), (15, 20, 285, 680), (30, 40, 270, 660)), 270),\n"
            "]\n"
            "for size, boxes, rot in pages:\n"
            "    c.setPageSize(size)\n"
            "    for i, box in enumerate(('crop', 'bleed', 'trim', 'art')):\n"
            "        c.setCropBox(boxes[i] if boxes else None, box)\n"
            "    c.setPageRotation(rot)\n"
            "    c.setFillColorRGB(0, 0, 1)\n"
            "    c.rect(50, 50, 100, 80, fill=1)\n"
            "    c.showPage()\n"
            "c.save()\n");
  const int rc = std::system((QX_PYTHON3 " " + Quote(script) + " " + Quote(pdf)).c_str());
  EXPECT_EQ(rc, 0) << "reportlab failed on " << name;
  return rc == 0 ? pdf : std::string();
}

// An incremental update appended to a PDF with a classic cross-reference table (qpdf's QDF
// form): the page tree's root gets /Rotate 90 and page 1 a new media box and no /Rotate of its
// own, so that it inherits the root's from the newest revision.
bool AppendRotatedRevision(const std::string& pdf, const std::string& media) {
  const std::string script = Scratch("update.py");
  WriteFile(script,
            "import re, sys\n"
            "path, media = sys.argv[1], sys.argv[2]\n"
            "data = open(path, 'rb').read()\n"
            "def obj(n):\n"
            "    m = re.search(rb'\\n%d 0 obj\\n(<<.*?>>)\\nendobj' % n, data, re.S)\n"
            "    return m.group(1)\n"
            "root = int(re.search(rb'/Root (\\d+) 0 R', data).group(1))\n"
            "pages = int(re.search(rb'/Pages (\\d+) 0 R', obj(root)).group(1))\n"
            "first = int(re.search(rb'/Kids \\[\\s*(\\d+) 0 R', obj(pages)).group(1))\n"
            "size = int(re.search(rb'/Size (\\d+)', data[data.rfind(b'trailer'):]).group(1))\n"
            "prev = int(data[data.rfind(b'startxref') + 9:].split()[0])\n"
            "page = re.sub(rb'/Rotate\\s+-?\\d+', b'', obj(first))\n"
            "page = re.sub(rb'/MediaBox\\s*\\[[^\\]]*\\]', b'/MediaBox [' + media.encode() + b']', page)\n"
            "tree = obj(pages)[:-2] + b' /Rotate 90 >>'\n"
            "out = bytearray(data if data.endswith(b'\\n') else data + b'\\n')\n"
            "offsets = {}\n"
            "for n, body in ((first, page), (pages, tree)):\n"
            "    offsets[n] = len(out)\n"
            "    out += b'%d 0 obj\\n' % n + body + b'\\nendobj\\n'\n"
            "xref = len(out)\n"
            "out += b'xref\\n'\n"
            "for n in sorted(offsets):\n"
            "    out += b'%d 1\\n%010d 00000 n \\n' % (n, offsets[n])\n"
            "out += b'trailer\\n<< /Size %d /Root %d 0 R /Prev %d >>\\nstartxref\\n%d\\n%%%%EOF\\n' % (size, root, "
            "prev, xref)\n"
            "open(path, 'wb').write(out)\n");
  return std::system((QX_PYTHON3 " " + Quote(script) + " " + Quote(pdf) + " " + Quote(media)).c_str()) == 0;
}

// The PDF imported into an emptied current document.
int32_t ImportIntoEmptyDocument(const std::string& pdf) {
  if (OBJ* doc = KRN_current_document()) DOC_clear(doc);
  return ODLQUORPDF_ImportFile(pdf.c_str(), nullptr);
}

}  // namespace

// Pages of different sizes, boxes and rotations, each read into a kernel page of its own
// geometry, as pdfinfo -box gives it: Ghostscript's pdfwrite (page sizes from the page device,
// trim, bleed and art boxes from pdfmarks), reportlab (every box, every rotation), qpdf's
// --rotate of those, and an incremental update whose page inherits the page tree's rotation.
TEST_F(PdfIntoKernel, EveryPageKeepsItsOwnSizeBoxesAndRotation) {
  if (Shell("command -v pdfinfo qpdf gs").empty() || std::system(QX_PYTHON3 " -c 'import reportlab' 2>/dev/null") != 0)
    GTEST_SKIP() << "pdfinfo, qpdf, gs or reportlab missing";
  // A4, A5 with trim and bleed boxes, 500 x 600 with trim and art boxes, A4 landscape.
  const std::string gs = GhostscriptPdf(
      "sizes",
      "<< /PageSize [595 842] >> setpagedevice 0 0 1 setrgbcolor 50 50 100 80 rectfill showpage\n"
      "<< /PageSize [420 595] >> setpagedevice [ /TrimBox [20 25 400 570] /BleedBox [10 12 410 583] /PAGE pdfmark\n"
      "0 0 1 setrgbcolor 50 50 100 80 rectfill showpage\n"
      "<< /PageSize [500 600] >> setpagedevice [ /TrimBox [30 30 470 570] /ArtBox [40 40 460 560] /PAGE pdfmark\n"
      "0 0 1 setrgbcolor 50 50 100 80 rectfill showpage\n"
      "<< /PageSize [842 595] >> setpagedevice 0 0 1 setrgbcolor 50 50 100 80 rectfill showpage\n");
  ASSERT_FALSE(gs.empty());
  const GivenBoxes kGsBoxes = {{}, {"BleedBox"}, {"ArtBox"}, {}};
  const std::set<std::string> all = {"CropBox", "BleedBox", "ArtBox"};
  const GivenBoxes kAllBoxes = {{}, all, all, all};
  ASSERT_EQ(ImportIntoEmptyDocument(gs), 1);
  ASSERT_NO_FATAL_FAILURE(ExpectPagesAsPdfinfo(gs, 4, kGsBoxes));
  // The first page keeps A4 although the last is landscape, and page 2 is A5 (in millimetres).
  OBJ* doc = KRN_current_document();
  EXPECT_NEAR(PAGE_of(doc->first_child)->vsize, 842 * 25.4 / 72, 1e-3);
  EXPECT_NEAR(PAGE_of(doc->first_child->next)->vsize, 545 * 25.4 / 72, 1e-3);

  const std::string rl = ReportlabPagesPdf("boxes");
  ASSERT_FALSE(rl.empty());
  ASSERT_EQ(ImportIntoEmptyDocument(rl), 1);
  ASSERT_NO_FATAL_FAILURE(ExpectPagesAsPdfinfo(rl, 4, kAllBoxes));

  // qpdf turns pages of both: the rotations add to those the pages have.
  const std::string turnedGs = Scratch("sizes-turned.pdf"), turnedRl = Scratch("boxes-turned.pdf");
  int rc = 0;
  Shell("qpdf --rotate=+90:1,3 --rotate=-90:2 " + Quote(gs) + " " + Quote(turnedGs) + " 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  Shell("qpdf --rotate=+90:1-4 --object-streams=generate " + Quote(rl) + " " + Quote(turnedRl) + " 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(ImportIntoEmptyDocument(turnedGs), 1);
  ASSERT_NO_FATAL_FAILURE(ExpectPagesAsPdfinfo(turnedGs, 4, kGsBoxes));
  ASSERT_EQ(ImportIntoEmptyDocument(turnedRl), 1);
  ASSERT_NO_FATAL_FAILURE(ExpectPagesAsPdfinfo(turnedRl, 4, kAllBoxes));

  // An updated file: its newest revision gives page 1 an A5 media box and the rotation of the
  // page tree; the other pages keep their own rotations.
  const std::string updated = Scratch("boxes-updated.pdf");
  Shell("qpdf --qdf --object-streams=disable " + Quote(rl) + " " + Quote(updated) + " 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_TRUE(AppendRotatedRevision(updated, "0 0 420 595"));
  Shell("qpdf --check " + Quote(updated) + " >/dev/null 2>&1", &rc);
  ASSERT_EQ(rc, 0) << "qpdf refuses the updated file";
  const std::vector<PeerPage> peer = PeerPages(updated, 4);
  ASSERT_EQ(peer[0].rotation, 90);
  ASSERT_EQ(peer[0].boxes.at("MediaBox")[3], 595);
  ASSERT_EQ(ImportIntoEmptyDocument(updated), 1);
  ASSERT_NO_FATAL_FAILURE(ExpectPagesAsPdfinfo(updated, 4, kAllBoxes));
}

TEST_F(PdfIntoKernel, PageBoxesSurviveANativeSaveAndReload) {
  // Bleed, crop and art boxes, each its own: a native save and load keeps them exactly (the dump
  // prints them). Pages without boxes stay without (the other round trips).
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /CropBox [2 3 198 297] /BleedBox [5 6 195 294] "
      "/TrimBox [10 12 190 288] /ArtBox [20 30 180 270] /Contents 4 0 R >>",
      Stream("", "0 0 1 rg 10 10 50 50 re f")};
  const std::string pdf = WritePdf("boxes.pdf", objects);
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(DOC_page_count(doc), 1);
  const PAGE* first = PAGE_of(doc->first_child);
  ASSERT_TRUE(first->has_crop);
  ASSERT_TRUE(first->has_bleed);
  ASSERT_TRUE(first->has_art);
  const PAGE_BOX crop = first->crop, art = first->art;
  msg_set_callback(&Collect);
  const std::string dump = SerialFreeDump();
  msg_set_callback(&Quiet);
  EXPECT_NE(dump.find("CROP ="), std::string::npos);
  EXPECT_NE(dump.find("BLEED ="), std::string::npos);
  EXPECT_NE(dump.find("ARTB ="), std::string::npos);
  ExpectNativeRoundTrip((folder / "boxes.grs").string());
  doc = KRN_current_document();
  ASSERT_EQ(DOC_page_count(doc), 1);
  // Exactly the boxes that were saved.
  EXPECT_EQ(std::memcmp(&PAGE_of(doc->first_child)->crop, &crop, sizeof crop), 0);
  EXPECT_EQ(std::memcmp(&PAGE_of(doc->first_child)->art, &art, sizeof art), 0);
}

TEST_F(PdfIntoKernel, FailedOpeningsEndTheImportWithStatusZero) {
  const std::string plain = OnePagePdf("plain.pdf", "");
  const std::string locked = Scratch("locked.pdf");
  int rc = 0;
  Shell("qpdf --encrypt user owner 256 -- " + Quote(plain) + " " + Quote(locked) + " 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  const std::string text = Scratch("text.pdf");
  WriteFile(text, "no PDF here\n");
  for (const std::string& file : {locked, text}) {
    Log log(nullptr);
    EXPECT_EQ(ODLQUORPDF_ImportFile(file.c_str(), nullptr), 0) << file;
    // The builder's decisions make both errors of the import.
    EXPECT_TRUE(log.Has(file == locked ? "Error: No permission to open " + file + ". Please specify the password."
                                       : "Error: Failed to open PDF file <" + file + "> for reading"));
  }
  // A good file imports again.
  EXPECT_EQ(ODLQUORPDF_ImportFile(plain.c_str(), nullptr), 1);
}

namespace {

// The objects under o, at any depth, whose fill paint is a vignette, and the images among them.
void CountVignetteFills(OBJ* o, int* vignettes, int* images) {
  for (OBJ* c = o ? o->first_child : nullptr; c; c = c->next) {
    if (ATTR* a = OBJ_find_attribute(c, &ATTR_is_fillpaint))
      *vignettes += PAI_handle_vignette(reinterpret_cast<FILLPAINT*>(a)->ref.paint) != nullptr;
    *images += OBJ_class(c) == CTOBJ_init_class();
    CountVignetteFills(c, vignettes, images);
  }
}

}  // namespace

// A pdfwrite page with an axial, a radial and a triangle-mesh shading: the axial and radial ones
// reach the document as vignettes, the mesh as the raster the shading pipe renders.
TEST_F(PdfIntoKernel, ShadingsBecomeVignettes) {
  const std::string pdf = GhostscriptPdf(
      "shadings",
      "%!PS\n<< /PageSize [200 300] >> setpagedevice\n"
      "gsave 0 0 100 100 rectclip << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function "
      "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> shfill grestore\n"
      "gsave 100 100 100 100 rectclip << /ShadingType 3 /ColorSpace /DeviceCMYK /Coords [150 150 0 150 150 50] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0.5 0 0] /N 1 >> >> shfill grestore\n"
      "gsave 0 150 100 100 rectclip << /ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 150 0  0 100 150 0.5 "
      " 0 50 250 1] >> shfill grestore\nshowpage\n");
  const std::string trace = Shell("mutool trace " + Quote(pdf) + " 2>/dev/null");
  if (trace.empty()) GTEST_SKIP() << "mutool missing";
  ASSERT_NE(trace.find("type=\"linear\""), std::string::npos);
  ASSERT_NE(trace.find("type=\"radial\""), std::string::npos);
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  int vignettes = 0, images = 0;
  for (OBJ* page = doc->first_child; page; page = page->next) CountVignetteFills(page, &vignettes, &images);
  EXPECT_EQ(vignettes, 2);
  EXPECT_EQ(images, 1);
}

// A triangle mesh with a point far off the page (as flipped bytes in mesh data give): the
// raster the shading pipe renders covers the clipped area only, not the mesh's whole extent,
// and the page is imported with its image.
TEST_F(PdfIntoKernel, AMeshFarOffThePageCostsOnlyItsVisiblePart) {
  const std::string pdf = GhostscriptPdf(
      "far-mesh",
      "%!PS\n<< /PageSize [200 300] >> setpagedevice\n"
      "gsave 0 150 100 100 rectclip << /ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 150 0  0 100 150 0.5 "
      " 0 50 500000 1] >> shfill grestore\nshowpage\n");
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  int vignettes = 0, images = 0;
  for (OBJ* page = doc->first_child; page; page = page->next) CountVignetteFills(page, &vignettes, &images);
  ASSERT_EQ(images, 1);
  // The image's raster: the 100 pt clip at the mesh's 180 lines per inch is 250 rows, where the
  // whole mesh takes tens of thousands.
  std::vector<OBJ*> found;
  const std::function<void(OBJ*)> collect = [&](OBJ* o) {
    for (OBJ* c = o ? o->first_child : nullptr; c; c = c->next) {
      if (OBJ_class(c) == CTOBJ_init_class()) found.push_back(c);
      collect(c);
    }
  };
  for (OBJ* page = doc->first_child; page; page = page->next) collect(page);
  ASSERT_EQ(found.size(), 1u);
  const OBJ* definition = CTOBJ_of(found[0])->definition;
  ASSERT_NE(definition, nullptr);
  EXPECT_GT(CTDEF_of(const_cast<OBJ*>(definition))->rows, 0);
  EXPECT_LE(CTDEF_of(const_cast<OBJ*>(definition))->rows, 400);
  EXPECT_LE(CTDEF_of(const_cast<OBJ*>(definition))->columns, 400);
}

TEST_F(PdfIntoKernel, TextBecomesFilledGlyphOutlines) {
  // Embedded CFF text: the glyphs reach the document as filled outlines.
  const std::string pdf = GhostscriptPdf("text",
                                         "/NimbusSans-Regular findfont 24 scalefont setfont 20 100 moveto "
                                         "(Glyphs) show showpage\n");
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  int fills = 0, strokes = 0;
  for (OBJ* page = doc->first_child; page; page = page->next) CountPaints(page, &fills, &strokes);
  EXPECT_GT(fills, 0);
  EXPECT_EQ(strokes, 0);
  ExpectNativeRoundTrip((folder / "text.grs").string());
}

namespace {

// The text objects under o, at any depth, in order.
void TextObjects(OBJ* o, std::vector<OBJ*>* out) {
  for (OBJ* c = o ? o->first_child : nullptr; c; c = c->next) {
    if (OBJ_is_textobj(c)) out->push_back(c);
    TextObjects(c, out);
  }
}

// The fonts pdffonts lists: name (as the PDF gives it, subset prefix included) to type and
// encoding.
std::map<std::string, std::pair<std::string, std::string>> PeerFonts(const std::string& pdf) {
  std::map<std::string, std::pair<std::string, std::string>> fonts;
  std::istringstream in(Shell("pdffonts " + Quote(pdf) + " 2>/dev/null"));
  std::string line;
  for (int n = 0; std::getline(in, line); ++n) {
    // The name, the type (words), the encoding, then emb, sub, uni and the object's number
    // and generation.
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (n < 2 || w.size() < 8) continue;
    std::string type;
    for (size_t i = 1; i + 6 < w.size(); ++i) type += (type.empty() ? "" : " ") + w[i];
    fonts[w[0]] = {type, w[w.size() - 6]};
  }
  return fonts;
}

// The font names pdffonts lists, as the PDF gives them.
std::set<std::string> PeerFontNames(const std::string& pdf) {
  std::set<std::string> names;
  for (const auto& [name, rest] : PeerFonts(pdf)) names.insert(name);
  return names;
}

// The font names of mutool trace's text spans.
std::set<std::string> PeerSpanFonts(const std::string& pdf) {
  std::set<std::string> spans;
  const std::string trace = Shell("mutool trace " + Quote(pdf) + " 2>/dev/null");
  for (size_t pos = trace.find("<span font=\""); pos != std::string::npos; pos = trace.find("<span font=\"", pos + 1))
    spans.insert(trace.substr(pos + 12, trace.find('"', pos + 12) - pos - 12));
  return spans;
}

// The glyph origins of the text spans of mutool trace, in page points.
std::vector<std::pair<double, double>> PeerGlyphOrigins(const std::string& pdf) {
  std::vector<std::pair<double, double>> origins;
  const std::string trace = Shell("mutool trace " + Quote(pdf) + " 2>/dev/null");
  for (size_t pos = trace.find("<g "); pos != std::string::npos; pos = trace.find("<g ", pos + 1)) {
    const size_t end = trace.find('>', pos);
    const std::string g = trace.substr(pos, end - pos);
    auto value = [&g](const char* key) {
      const size_t k = g.find(std::string(" ") + key + "=\"");
      return k == std::string::npos ? 0.0 : std::strtod(g.c_str() + k + std::strlen(key) + 3, nullptr);
    };
    origins.emplace_back(value("x"), value("y"));
  }
  return origins;
}

// The glyph origins of the document's text objects in millimetres, with their font names.
std::vector<std::pair<double, double>> KernelGlyphOrigins(std::set<std::string>* fonts) {
  std::vector<OBJ*> texts;
  TextObjects(KRN_current_document(), &texts);
  std::vector<std::pair<double, double>> origins;
  for (OBJ* t : texts) {
    const LWQ_TMatrix& m = CTXT_of(t)->matrix;
    for (int i = 0; i < CTXT_item_count(t); ++i) {
      const TXT_ITEM* item = CTXT_item(t, i);
      origins.emplace_back(m.tx + m.a * item->h + m.c * item->v, m.ty + m.b * item->h + m.d * item->v);
      FontInfo info{};
      if (fontdb_getFontInfo(item->font, &info) == 0) fonts->insert(info.postScriptName);
    }
  }
  return origins;
}

// Imports the PDF with text kept as text; true when the import succeeded.
bool ImportAsText(const std::string& pdf) {
  const int one = 1, zero = 0;
  IO_set_load_option("QUOR_TXT_MODE", kIO_Integer, &one);
  const int32_t status = ODLQUORPDF_ImportFile(pdf.c_str(), nullptr);
  IO_set_load_option("QUOR_TXT_MODE", kIO_Integer, &zero);
  return status == 1;
}

// The glyphs of the kernel against the peer's: the same count, the same offsets from the first
// glyph (points to millimetres, the vertical axis down), the same font names.
void CompareText(const std::string& pdf, size_t glyphs) {
  // Both in reading order: lines from the top, glyphs from the left (the page keeps its objects
  // in an order of its own).
  auto peer = PeerGlyphOrigins(pdf);
  ASSERT_EQ(peer.size(), glyphs);
  std::sort(peer.begin(), peer.end(), [](const auto& p, const auto& q) {
    return p.second != q.second ? p.second > q.second : p.first < q.first;
  });
  std::set<std::string> fonts;
  auto ours = KernelGlyphOrigins(&fonts);
  ASSERT_EQ(ours.size(), glyphs);
  std::sort(ours.begin(), ours.end(), [](const auto& p, const auto& q) {
    return std::fabs(p.second - q.second) > 1e-6 ? p.second < q.second : p.first < q.first;
  });
  const double k = 25.4 / 72;
  for (size_t i = 1; i < glyphs; ++i) {
    EXPECT_NEAR(ours[i].first - ours[0].first, (peer[i].first - peer[0].first) * k, 0.01) << i;
    EXPECT_NEAR(ours[i].second - ours[0].second, -(peer[i].second - peer[0].second) * k, 0.01) << i;
  }
  // Every font of the text is one pdffonts lists (which lists unused resources too) by the
  // name the PDF gives it, and the text uses those the peer's spans name.
  const std::set<std::string> listed = PeerFontNames(pdf);
  for (const std::string& f : fonts) EXPECT_EQ(listed.count(f), 1u) << f;
  EXPECT_EQ(fonts, PeerSpanFonts(pdf));
}

}  // namespace

TEST_F(PdfIntoKernel, TextKeptAsTextTakesTheFontsOfTheFile) {
  if (Shell("command -v pdffonts mutool").empty()) GTEST_SKIP() << "pdffonts or mutool missing";
  // Two URW fonts embedded by pdfwrite; the second line scaled and slanted.
  const std::string pdf = GhostscriptPdf("textfonts",
                                         "/NimbusSans-Regular findfont 24 scalefont setfont 20 100 moveto "
                                         "(Glyphs) show "
                                         "/NimbusRoman-Bold findfont [18 0 6 18 0 0] makefont setfont 30 50 moveto "
                                         "(Roman) show showpage\n");
  ASSERT_TRUE(ImportAsText(pdf));
  ASSERT_NO_FATAL_FAILURE(CompareText(pdf, 11));
  // The kernel draws the glyphs from its font numbers.
  std::vector<OBJ*> texts;
  TextObjects(KRN_current_document(), &texts);
  ASSERT_FALSE(texts.empty());
  for (OBJ* t : texts) {
    OBJ* outlines = CTXT_to_outlines(t);
    ASSERT_NE(outlines, nullptr);
    int n = 0;
    for (OBJ* c = outlines->first_child; c; c = c->next) ++n;
    EXPECT_EQ(n, CTXT_item_count(t));
    OBJ_delete(&outlines);
    EXPECT_NE(OBJ_find_attribute(t, &ATTR_is_fillpaint), nullptr);
  }
}

TEST_F(PdfIntoKernel, TextOfATrueTypeFontKeptAsText) {
  if (Shell("command -v pdffonts mutool").empty() || std::system(QX_PYTHON3 " -c 'import reportlab' 2>/dev/null") != 0)
    GTEST_SKIP() << "pdffonts, mutool or reportlab missing";
  const std::string script = Scratch("dejavu_text.py"), pdf = Scratch("dejavu_text.pdf");
  WriteFile(script,
            "import sys\n"
            "from reportlab.pdfgen import canvas\n"
            "from reportlab.pdfbase import pdfmetrics\n"
            "from reportlab.pdfbase.ttfonts import TTFont\n"
            "pdfmetrics.registerFont(TTFont('DejaVuSans', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'))\n"
            "c = canvas.Canvas(sys.argv[1], pagesize=(400, 200))\n"
            "t = c.beginText(30, 150)\n"
            "t.setFont('DejaVuSans', 16)\n"
            "t.textOut('Kerning')\n"
            "t.setCharSpace(1.5)\n"
            "t.setTextOrigin(30, 100)\n"
            "t.textOut('Spaced')\n"
            "c.drawText(t)\n"
            "c.save()\n");
  ASSERT_EQ(std::system((QX_PYTHON3 " " + Quote(script) + " " + Quote(pdf)).c_str()), 0);
  ASSERT_TRUE(ImportAsText(pdf));
  ASSERT_NO_FATAL_FAILURE(CompareText(pdf, 13));
}

// Cairo names its subset programs otherwise than the PDF names the fonts (a CFF subset is
// "CairoFont-5-0", a TrueType subset has no name of its own): the text keeps the names the PDF
// gives, as pdffonts and mutool show them; the display names drop the subset prefix. A composite
// font is named by its descendant font with the CMap, as the kernel names every composite font.
TEST_F(PdfIntoKernel, TextOfCairoKeepsTheFontsThePdfNames) {
  if (Shell("command -v pdffonts mutool").empty() || std::system(QX_PYTHON3 " -c 'import cairo' 2>/dev/null") != 0)
    GTEST_SKIP() << "pdffonts, mutool or python3-cairo missing";
  const bool cjk = !Shell("fc-list 'Noto Sans CJK JP' 2>/dev/null").empty();
  const std::string script = Scratch("cairo_text.py"), pdf = Scratch("cairo_text.pdf");
  WriteFile(script,
            "import sys, cairo\n"
            "s = cairo.PDFSurface(sys.argv[1], 300, 200)\n"
            "c = cairo.Context(s)\n"
            "faces = [('DejaVu Sans', cairo.FONT_SLANT_NORMAL, 'Sans'),\n"
            "         ('DejaVu Serif', cairo.FONT_SLANT_ITALIC, 'Serif'),\n"
            "         ('DejaVu Sans Mono', cairo.FONT_SLANT_NORMAL, 'Mono'),\n"
            "         ('Nimbus Sans', cairo.FONT_SLANT_NORMAL, 'Nimbus')]\n"
            "if sys.argv[2] == '1':\n"
            "    faces.append(('Noto Sans CJK JP', cairo.FONT_SLANT_NORMAL, '\\u65e5\\u672c'))\n"
            "for i, (family, slant, text) in enumerate(faces):\n"
            "    c.select_font_face(family, slant, cairo.FONT_WEIGHT_NORMAL)\n"
            "    c.set_font_size(14)\n"
            "    c.move_to(10, 30 + 30 * i)\n"
            "    c.show_text(text)\n"
            "s.finish()\n");
  ASSERT_EQ(std::system((QX_PYTHON3 " " + Quote(script) + " " + Quote(pdf) + (cjk ? " 1" : " 0")).c_str()), 0);
  const auto peer = PeerFonts(pdf);
  ASSERT_EQ(peer.size(), cjk ? 5u : 4u) << testing::PrintToString(peer);
  // The predefined CMap the composite font names, from poppler-data.
  const fs::path cmaps = fs::path(std::getenv("QX_DAT")) / "Resources" / "CMap";
  fs::create_directories(cmaps);
  std::error_code ec;
  fs::create_symlink("/usr/share/poppler/cMap/Identity-H", cmaps / "Identity-H", ec);
  std::set<std::string> wanted, shown;
  for (const auto& [name, typeAndEncoding] : peer) {
    const bool composite = typeAndEncoding.first.rfind("CID", 0) == 0;
    wanted.insert(composite ? name + "-" + typeAndEncoding.second : name);
    shown.insert(name.size() > 7 && name[6] == '+' ? name.substr(7) : name);
  }
  ASSERT_TRUE(ImportAsText(pdf));
  std::vector<OBJ*> texts;
  TextObjects(KRN_current_document(), &texts);
  std::set<std::string> names, displayed;
  for (OBJ* t : texts)
    for (int i = 0; i < CTXT_item_count(t); ++i) {
      FontInfo info{};
      ASSERT_EQ(fontdb_getFontInfo(CTXT_item(t, i)->font, &info), 0);
      names.insert(info.postScriptName);
      displayed.insert(info.name);
    }
  EXPECT_EQ(names, wanted);
  EXPECT_EQ(displayed, shown);
  // mutool's spans name the same fonts (composite ones by their descendant, without the CMap).
  std::set<std::string> spans;
  for (const std::string& n : names)
    spans.insert(n.size() > 11 && n.compare(n.size() - 11, 11, "-Identity-H") == 0 ? n.substr(0, n.size() - 11) : n);
  EXPECT_EQ(spans, PeerSpanFonts(pdf));
}

TEST_F(PdfIntoKernel, TextIsOutlinedUnlessTheLoadKeepsText) {
  const std::string pdf = GhostscriptPdf("outlined",
                                         "/NimbusSans-Regular findfont 24 scalefont setfont 20 100 moveto "
                                         "(Outline) show showpage\n");
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  std::vector<OBJ*> texts;
  TextObjects(KRN_current_document(), &texts);
  EXPECT_TRUE(texts.empty());
}

// Marked content of a group that is off inside a form, around a form of its own: the layer that
// does not print is dropped with what it holds, the placed form's content staying the procedure
// store's (it was deleted with the layer and freed again at the job's end); the form drawn again
// outside it is in the document.
TEST_F(PdfIntoKernel, AFormInANonPrintingLayerInsideAFormStaysTheProcedures) {
  const std::string plain = Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 0 1 0 k 0 0 30 30 re f");
  const std::string pdf =
      WritePdf("oc-form.pdf",
               {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [7 0 R] /D << /OFF [7 0 R] >> >> >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                "/Resources << /XObject << /Outer 5 0 R /Plain 6 0 R >> >> >>",
                Stream("", "/Outer Do q 1 0 0 1 100 100 cm /Plain Do Q"),
                Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Properties << /Off 7 0 R >> "
                       "/XObject << /Plain 6 0 R >> >>",
                       "/OC /Off BDC /Plain Do EMC"),
                plain, "<< /Type /OCG /Name (Off) >>"});
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  int fills = 0, strokes = 0;
  for (OBJ* page = doc->first_child; page; page = page->next) CountPaints(page, &fills, &strokes);
  EXPECT_EQ(fills, 1);
  ExpectNativeRoundTrip((folder / "oc-form.grs").string());
}

namespace {
// The soft masks of the objects under o, at any depth, in tree order: whether the object's own
// paint reference (its group) or an attribute holds the alpha vignette, the vignette's type and
// whether it has its mask (a CT definition or contents).
struct SoftMaskSeen {
  bool own;
  int type;
  bool has_mask;
  bool operator==(const SoftMaskSeen&) const = default;
};
std::vector<SoftMaskSeen> SoftMasks(OBJ* o) {
  std::vector<SoftMaskSeen> out;
  OBJ_for_all(
      [](OBJ* x, void* data) {
        auto& seen = *static_cast<std::vector<SoftMaskSeen>*>(data);
        const auto add = [&seen](const PAINTREF* r, bool own) {
          const ALFVIG* a = r ? static_cast<const ALFVIG*>(r->alpha_vignette) : nullptr;
          if (a && a->vignette)
            seen.push_back({own, a->vignette->VigGeoType,
                            VIG_get_ct_definition(a->vignette) || VIG_get_library_contents(a->vignette)});
        };
        if (OBJ_is_graphic(x)) add(x->group, true);
        for (ATTR* a = x->attributes; a; a = a->next) add(ATTR_get_paint_ref(a), false);
        return 1;
      },
      o, &out);
  return out;
}
}  // namespace

// Images drawn under a luminosity soft mask (a form of a grey ramp image): the eight-bit image
// carries the mask on its paint, the one-bit image becomes a group (image and its white box)
// whose own paint reference holds it. A native save and read keep every mask where it was, with
// its type and mask (the ramp image inside the mask's contents too), and the document holds
// what it held. The file is qpdf's rewrite of one written
// here.
TEST_F(PdfIntoKernel, ImagesUnderASoftMaskKeepTheirMasksThroughANativeSave) {
  if (Shell("command -v qpdf").empty()) GTEST_SKIP() << "qpdf missing";
  const std::string written = WritePdf(
      "smask-in.pdf",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
       "/Resources << /ExtGState << /SM 5 0 R >> /XObject << /Im 6 0 R /Bits 9 0 R >> >> >>",
       Stream("", "q /SM gs 100 0 0 80 50 60 cm /Im Do Q q /SM gs 100 0 0 40 50 10 cm /Bits Do Q"),
       "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 7 0 R >> >>",
       Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
              "/Filter /ASCIIHexDecode",
              "20 60 A0 E0>"),
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS /DeviceGray >> "
              "/Resources << /XObject << /Ramp 8 0 R >> >>",
              "q 100 0 0 150 50 10 cm /Ramp Do Q"),
       Stream("/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
              "/Filter /ASCIIHexDecode",
              "10508FEF>"),
       Stream("/Type /XObject /Subtype /Image /Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 "
              "/Filter /ASCIIHexDecode",
              "A5 5A>")});
  const std::string pdf = Scratch("smask.pdf");
  int rc = 0;
  Shell("qpdf --object-streams=generate " + Quote(written) + " " + Quote(pdf) + " 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  const auto before = SoftMasks(doc);
  ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](const SoftMaskSeen& m) { return m.own; }))
      << "the import made no group with a soft mask\n"
      << Dump();
  for (const SoftMaskSeen& m : before) EXPECT_TRUE(m.has_mask) << m.type;
  // The content as ExpectNativeContentRoundTrip compares it, without the group paint's mark of
  // whether it is prepared for drawing (run-time state: a read paint is).
  const auto content = [] {
    INKDB_invalidate_page_marks();
    INKDB_update_page_marks();
    std::string dump = ContentOf(NamedSerialFreeDump());
    for (size_t at = dump.find("#BM="); at != std::string::npos; at = dump.find("#BM=", at)) dump.insert(++at, " ");
    return dump;
  };
  msg_set_callback(&Collect);
  const std::string held = content();
  const std::string path = (folder / "smask.grs").string();
  ASSERT_EQ(GRS_write_file(path.c_str(), nullptr), 1);
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1);
  EXPECT_EQ(content(), held);
  msg_set_callback(&Quiet);
  EXPECT_TRUE(SoftMasks(KRN_current_document()) == before);
}

// Optional content: the default configuration's states, groups and membership dictionaries,
// against which content mutool trace shows.
#include <map>
#include <set>
#include <sstream>

#include "pdflib/pde.h"
#include "pdflib/pdoc.h"
#include "pdflib_test_util.h"

using namespace pdflibtest;

namespace {

std::string Utf8(ASText t) {
  char* c = ASTextGetUTF8Copy(t);
  std::string s = c;
  ASfree(c);
  ASTextDestroy(t);
  return s;
}

}  // namespace

TEST(OptionalContent, VisibilityOfGroupsAndMemberships) {
  const std::string pdf = Scratch("oc.pdf");
  Shell("qpdf " + Quote(std::string(QX_TESTDATA_DIR) + "/pdflib/optional-content.pdf") + " " + Quote(pdf) +
        " 2>/dev/null");
  ASPathName p = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), pdf.c_str(), nullptr);
  PDDoc doc = PDDocOpenEx(p, nullptr, nullptr, nullptr, false);
  ASFileSysReleasePath(nullptr, p);
  PDOCContext ctx = PDDocGetOCContext(doc);
  EXPECT_EQ(PDDocGetOCContext(doc), ctx);

  std::vector<std::string> names;
  PDDocEnumOCGs(
      doc,
      [](PDOCG g, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(Utf8(PDOCGGetName(g)));
        return true;
      },
      &names);
  EXPECT_EQ(names, (std::vector<std::string>{"One", "Two", "Three\xc3\xa9"}));

  // The page draws squares of side 1..8, each in a container whose /OC is, in order:
  // G1 (on), G2 (off), G3 (on, locked), M1 AllOn [G1 G2], M2 AnyOn [G1 G2], M3 VE Not G2,
  // M4 VE And G1 (Or G2 G3), M5 AnyOff [G1 G2].
  PDPage page = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(page, 0);
  ASSERT_EQ(PDEContentGetNumElems(c), 8);
  std::vector<bool> visible;
  for (ASInt32 i = 0; i < 8; ++i)
    visible.push_back(PDOCContextIsVisible(ctx, PDEContainerGetDict(PDEContentGetElem(c, i))));
  EXPECT_EQ(visible, (std::vector<bool>{true, false, true, false, true, true, true, true}));

  // mutool agrees on the groups and the expressions; on /P AllOn and AnyOff (M1, M5) mutool
  // 1.21 answers the other way round, so those two are checked by the rules above only.
  std::set<int> shown;
  std::istringstream trace(Shell("mutool trace " + Quote(pdf) + " 2>/dev/null"));
  for (std::string line; std::getline(trace, line);) {
    const auto at = line.find("<lineto x=\"");
    if (at != std::string::npos && line.find("y=\"0\"") != std::string::npos)
      shown.insert(std::atoi(line.c_str() + at + 11));
  }
  for (int i : {0, 1, 2, 4, 5, 6})
    EXPECT_EQ(shown.count(i + 1) == 1, visible[static_cast<std::size_t>(i)]) << "square " << i + 1;

  // Groups: state, locking, and a state set by the caller.
  PDOCG g2 = CosDocGetObjByID(doc, 0, 0);
  PDDocEnumOCGs(
      doc,
      [](PDOCG g, void* data) {
        if (Utf8(PDOCGGetName(g)) == "Two") *static_cast<PDOCG*>(data) = g;
        return true;
      },
      &g2);
  EXPECT_FALSE(PDOCGGetCurrentState(g2, ctx));
  EXPECT_FALSE(PDOCGIsLocked(g2, ctx));
  PDOCGSetCurrentState(g2, ctx, true);
  EXPECT_TRUE(PDOCContextIsVisible(ctx, PDEContainerGetDict(PDEContentGetElem(c, 3))));  // AllOn now holds
  EXPECT_TRUE(PDOCContextIsVisible(ctx, CosNewNull()));
  PDPageReleasePDEContent(page, 0);
  PDPageRelease(page);
  PDDocClose(doc);
}

namespace {

// A hand-written file of one page and four groups, rewritten by qpdf (which makes its cross
// references); the groups' states in the document's context, by name.
std::map<std::string, bool> StatesOf(const std::string& catalogProperties, const std::string& groups) {
  const std::string written = Scratch("written.pdf"), pdf = Scratch("oc-print.pdf");
  WriteFile(written, "%PDF-1.6\n1 0 obj << /Type /Catalog /Pages 2 0 R " + catalogProperties +
                         " >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                         "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >> endobj\n" +
                         groups + "trailer << /Size 8 /Root 1 0 R >>\n%%EOF\n");
  Shell("qpdf " + Quote(written) + " " + Quote(pdf) + " 2>/dev/null");
  ASPathName p = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), pdf.c_str(), nullptr);
  PDDoc doc = PDDocOpenEx(p, nullptr, nullptr, nullptr, false);
  ASFileSysReleasePath(nullptr, p);
  struct Walk {
    PDOCContext ctx;
    std::map<std::string, bool> states;
  } walk{PDDocGetOCContext(doc), {}};
  PDDocEnumOCGs(
      doc,
      [](PDOCG g, void* data) {
        auto* w = static_cast<Walk*>(data);
        w->states[Utf8(PDOCGGetName(g))] = PDOCGGetCurrentState(g, w->ctx);
        return true;
      },
      &walk);
  PDDocClose(doc);
  return walk.states;
}

const char* kPrintGroups =
    "4 0 obj << /Type /OCG /Name (Plain) >> endobj\n"
    "5 0 obj << /Type /OCG /Name (Not printed) /Usage << /Print << /PrintState /OFF >> >> >> endobj\n"
    "6 0 obj << /Type /OCG /Name (Not named) /Usage << /Print << /PrintState /OFF >> >> >> endobj\n"
    "7 0 obj << /Type /OCG /Name (Printed) /Usage << /Print << /PrintState /ON >> >> >> endobj\n";

}  // namespace

// The context is the one of printing: the auto state of the Print event sets the groups it names
// by their print state, over the configuration's /OFF; groups it does not name, events of other
// kinds and a Print event without the Print category change nothing.
TEST(OptionalContent, ThePrintEventOfTheAutoStateSetsThePrintState) {
  const std::string ocgs = "/OCGs [4 0 R 5 0 R 6 0 R 7 0 R]";
  EXPECT_EQ(
      StatesOf("/OCProperties << " + ocgs +
                   " /D << /OFF [7 0 R] /AS [<< /Event /Print /OCGs [5 0 R 7 0 R] "
                   "/Category [/Print] >>] >> >>",
               kPrintGroups),
      (std::map<std::string, bool>{{"Plain", true}, {"Not printed", false}, {"Not named", true}, {"Printed", true}}));
  EXPECT_EQ(
      StatesOf("/OCProperties << " + ocgs +
                   " /D << /OFF [7 0 R] /AS [<< /Event /View /OCGs [5 0 R 7 0 R] "
                   "/Category [/Print] >> << /Event /Print /OCGs [5 0 R] /Category [/Zoom] >>] >> >>",
               kPrintGroups),
      (std::map<std::string, bool>{{"Plain", true}, {"Not printed", true}, {"Not named", true}, {"Printed", false}}));
}

// Opening (passwords, repair, permissions, files that are no PDF, the random-failure switch),
// library error reports, type names, file specifications and the matrix helpers.
#include "odlppdf_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "odl/odl_limits.h"
#include "pdf_content_support.h"
#include "pdf_test_support.h"
#include "reuse/pfs.h"
#include "vuro/array_baseclass.h"
#include "vuro/control_baseclass.h"

using namespace pdftest;

namespace {

class PdfOpen : public PdfProducerTest {
 protected:
  std::string Plain() {
    return GhostscriptPdf("plain",
                          "<< /PageSize [200 300] >> setpagedevice 0 0 1 setrgbcolor 10 10 50 50 rectfill showpage\n");
  }
  std::string Encrypted(const std::string& name, const std::string& extra = "") {
    const std::string out = Scratch(name);
    int rc = 0;
    Shell("qpdf --encrypt user owner 256 " + extra + " -- " + Quote(Plain()) + " " + Quote(out) + " 2>&1", &rc);
    EXPECT_EQ(rc, 0);
    return out;
  }
};

}  // namespace

TEST_F(PdfOpen, Passwords) {
  const std::string pdf = Encrypted("locked.pdf");
  {
    Log log(env);
    Run(pdf);
    EXPECT_TRUE(log.Has("-FILEPASS- No permission to open " + pdf + ". Please specify the password."));
    EXPECT_TRUE(log.Has("-PDFRENDERCANCEL-"));
    EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 0u);
    EXPECT_TRUE(recorder->Has("JobStructure ENDJOB null"));
  }
  for (const char* password : {"user", "owner"}) {
    Log log(env);
    SetText("PDFAUTHORISATION", password);
    Run(pdf);
    EXPECT_FALSE(log.Has("-FILEPASS-")) << password;
    EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 1u) << password;
  }
  Log log(env);
  SetText("PDFAUTHORISATION", "wrong");
  Run(pdf);
  EXPECT_TRUE(log.Has("-FILEPASS-"));
}

TEST_F(PdfOpen, PermissionsAreHonoured) {
  const std::string pdf = Encrypted("noextract.pdf", "--extract=n");
  SetText("PDFAUTHORISATION", "user");
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(log.Has("-DARAROZE:NOPERMISSION- No Permission to get contents"));
  EXPECT_TRUE(log.Has("-PDFRENDERCANCEL-"));
  EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 0u);
}

TEST_F(PdfOpen, DamagedFilesAreRepaired) {
  const std::string good = Plain();
  const std::string bytes = ReadFile(good);
  // A cross-reference table pointing nowhere, and a file cut at half.
  std::string broken = bytes;
  const size_t xref = broken.rfind("startxref");
  ASSERT_NE(xref, std::string::npos);
  broken.replace(xref, std::string::npos, "startxref\n999999\n%%EOF\n");
  const std::string brokenPdf = Scratch("broken.pdf"), cutPdf = Scratch("cut.pdf");
  WriteFile(brokenPdf, broken);
  WriteFile(cutPdf, bytes.substr(0, bytes.size() / 2));
  {
    Log log(env);
    Run(brokenPdf);
    EXPECT_EQ(log.Count("-FILEDAMAGED- PDF file <" + brokenPdf + "> is damaged, but is being repaired"), 1u);
    EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 1u);  // as qpdf repairs it
  }
  Log log(env);
  Run(cutPdf);
  EXPECT_TRUE(log.Has("-FILEDAMAGED- PDF file <" + cutPdf + ">"));
  // The peer: what qpdf recovers of the cut file.
  const std::string pages = Shell("qpdf --show-npages " + Quote(cutPdf) + " 2>/dev/null");
  if (std::atoi(pages.c_str()) > 0)
    EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), static_cast<size_t>(std::atoi(pages.c_str())));
  else
    EXPECT_TRUE(log.Has("-FILENORD-") || log.Has("-DARAROZE:PAGECONTENT-"));
}

// Damage found when an object is read, not at opening: the page content's object renumbered
// in its "N G obj" line is read where the cross reference places it, and a skipped operator;
// each repair is a warning of the job ("PDFREPAIRED"), given at opening or after its page, and a
// line on standard error. The file opens without the repair retry, and the page keeps its paint.
TEST_F(PdfOpen, RepairsAndSkipsAreWarnings) {
  const std::string bytes = ReadFile(Plain());
  // The page's content stream: the object the page's /Contents names.
  const std::size_t contents = bytes.find("/Contents ");
  ASSERT_NE(contents, std::string::npos);
  const std::string number = bytes.substr(contents + 10, bytes.find(' ', contents + 10) - contents - 10);
  const std::size_t head = bytes.find("\n" + number + " 0 obj");
  ASSERT_NE(head, std::string::npos);
  std::string damaged = bytes;
  damaged.replace(head + 1, number.size(), std::string(number.size(), '9'));
  const std::string renumbered = Scratch("renumbered.pdf");
  WriteFile(renumbered, damaged);
  {
    Log log(env);
    testing::internal::CaptureStderr();
    Run(renumbered);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(log.Has("-FILEDAMAGED-"));
    EXPECT_TRUE(log.Has("-PDFREPAIRED- PDF file <" + renumbered + ">: object " + number + " 0")) << log.Text();
    EXPECT_NE(errors.find("object " + number + " 0"), std::string::npos) << errors;
    EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 1u);
    EXPECT_GE(recorder->Count("SetColor"), 1u);  // the page's fill is there
  }
  Log log(env);
  testing::internal::CaptureStderr();
  Run(ContentPdf("nosuch.pdf", "/NoSuch Do 0 0 1 rg 0 0 10 10 re f", ""));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.Has("-PDFREPAIRED- page 1: content: operator Do skipped")) << log.Text();
  EXPECT_NE(errors.find("operator Do skipped"), std::string::npos);
  EXPECT_GE(recorder->Count("SetColor"), 1u);  // the fill after it is read
}

TEST_F(PdfOpen, NotAPdf) {
  const std::string path = Scratch("text.pdf");
  WriteFile(path, "this is plain text, no PDF at all\n");
  Log log(env);
  Run(path);
  EXPECT_TRUE(log.Has("-FILENORD- Failed to open PDF file <" + path + "> for reading"));
  EXPECT_TRUE(log.Has("-PDFRENDERCANCEL-"));
}

TEST_F(PdfOpen, RandomFailures) {
  const std::string pdf = Plain();
  setenv("ODLPPDF_RANDOMFAIL", "3", 1);
  ODLPPDF_ResetRandomFail();
  Log log(env);
  std::vector<bool> opened;
  for (int i = 0; i < 6; ++i) {
    Run(pdf);
    opened.push_back(recorder->Count("JobStructure BEGINPAGE") == 1);
  }
  EXPECT_EQ(opened, (std::vector<bool>{true, true, false, true, true, false}));
  EXPECT_EQ(log.Count("-NOMNM- Generating random failures every 3 file"), 1u);
  EXPECT_EQ(log.Count("-FILENORD-"), 2u);
  setenv("ODLPPDF_RANDOMFAIL", "none", 1);
  ODLPPDF_ResetRandomFail();
  Run(pdf);
  Run(pdf);
  Run(pdf);
  EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 1u);
  EXPECT_EQ(log.Count("-NOMNM- Generating random failures every 0 file"), 1u);
  unsetenv("ODLPPDF_RANDOMFAIL");
  ODLPPDF_ResetRandomFail();
}

TEST_F(PdfOpen, LibraryErrorReports) {
  Log log(env);
  ODLPPDF_ReportLibraryError(producer, producer->CancelCode());
  EXPECT_TRUE(
      log.Has("-ACROERR2- Job conversion canceled (error code " + std::to_string(producer->CancelCode()) + ")"));
  ODLPPDF_ReportLibraryError(producer, 0x7FFF1234);
  EXPECT_TRUE(log.Has("-ACROERR1- Error code " + std::to_string(0x7FFF1234)) || log.Has("-ACROERR2-"));
}

TEST_F(PdfOpen, TypeNames) {
  EXPECT_STREQ(ODLPPDF_PDETypeName(2), "PDEPath");
  EXPECT_STREQ(ODLPPDF_PDETypeName(12), "PDEContainer");
  EXPECT_STREQ(ODLPPDF_PDETypeName(27), "PDEPage");
  EXPECT_STREQ(ODLPPDF_PDETypeName(5), "(Unknown)");
  EXPECT_STREQ(ODLPPDF_PDETypeName(28), "(Unknown)");
  EXPECT_STREQ(ODLPPDF_PDETypeName(-1), "(Unknown)");
}

TEST_F(PdfOpen, FileSpecifications) {
  const std::string pdf = OnePagePdf("spec.pdf", "",
                                     "/Wide << /F <FEFF00FC006E00EF002E007000640066> >> /Narrow (other.pdf) "
                                     "/Missing (nowhere.pdf) /Bad 3");
  WriteFile(Scratch("\xC3\xBCn\xC3\xAF.pdf"), "x");
  WriteFile(Scratch("other.pdf"), "x");
  SetText("INFILE", pdf);
  PDDoc doc = ODLPPDF_OpenDocument(producer, pdf.c_str(), false);
  CosObj root = wpdf::CosDocGetRoot(wpdf::PDDocGetCosDoc(doc));
  std::string out;
  EXPECT_GT(ODLPPDF_ResolveFileSpec(producer, &out, wpdf::CosDictGetKeyString(root, "Wide")), 0);
  EXPECT_EQ(out, Scratch("\xC3\xBCn\xC3\xAF.pdf"));
  EXPECT_GT(ODLPPDF_ResolveFileSpec(producer, &out, wpdf::CosDictGetKeyString(root, "Narrow")), 0);
  EXPECT_EQ(out, Scratch("other.pdf"));
  EXPECT_EQ(ODLPPDF_ResolveFileSpec(producer, &out, wpdf::CosDictGetKeyString(root, "Missing")), 0);
  EXPECT_EQ(out, "nowhere.pdf");
  // Asked for the missing file, the user skips it (-1: the job goes on without it), chooses
  // another (found through the question: 1) or refuses (-2: the search is cancelled).
  struct Answer {
    int answer;
    int32_t result;
  } answers[] = {{kPFS_AskSkip, -1}, {1, 1}, {0, -2}};
  static int gAnswer = 0;
  static std::string gChosen;
  gChosen = Scratch("other.pdf");
  const int mode = PFS_set_missing_file_mode(1, 0);
  const PFS_AskUserFn previous = PFS_set_ask_user([](const char*, char* found) {
    std::snprintf(found, kPFS_FoundPathMax, "%s", gChosen.c_str());
    return gAnswer;
  });
  PFS_set_search_cancelled(false);
  for (const Answer& a : answers) {
    gAnswer = a.answer;
    PFS_reset_found_names();
    EXPECT_EQ(ODLPPDF_ResolveFileSpec(producer, &out, wpdf::CosDictGetKeyString(root, "Missing")), a.result)
        << a.answer;
    EXPECT_EQ(out, a.result == 1 ? gChosen : std::string("nowhere.pdf")) << a.answer;
  }
  PFS_set_ask_user(previous);
  PFS_set_missing_file_mode(mode, 0);
  PFS_set_search_cancelled(false);
  PFS_set_search_skipped(false);
  try {
    ODLPPDF_ResolveFileSpec(producer, &out, wpdf::CosDictGetKeyString(root, "Bad"));
    ADD_FAILURE();
  } catch (const WPDFLibException& e) {
    EXPECT_EQ(pdfl::ErrorNumberOf(e.Code()), 23);
  }
  std::vector<char> data;
  EXPECT_EQ(ODLPPDF_ReadStream(wpdf::CosDictGet(wpdf::PDPageGetCosObj(wpdf::PDDocAcquirePage(doc, 0)), PDFATOM("F")), 0,
                               &data),
            -1);
  wpdf::PDDocClose(doc);
}

// A file name in a string is 8-bit text of the system code page: its bytes are converted also when
// they happen to form valid UTF-8, so C3 A9 names "caf\u00C3\u00A9", not "caf\u00E9".
TEST_F(PdfOpen, FileSpecificationBytesAreCodePageTextEvenWhenTheyAreValidUtf8) {
  const std::string pdf = OnePagePdf("latin.pdf", "",
                                     "/Plain (caf\\303\\251.pdf) /Dict << /F (caf\\303\\251.pdf) >> "
                                     "/High (\\374ber.pdf)");
  const std::string codePage = Scratch("caf\xC3\x83\xC2\xA9.pdf");  // the bytes C3 A9 read as cp1252
  WriteFile(codePage, "x");
  WriteFile(Scratch("caf\xC3\xA9.pdf"), "x");  // the name the bytes would give read as UTF-8
  WriteFile(Scratch("\xC3\xBC"
                    "ber.pdf"),
            "x");
  SetText("INFILE", pdf);
  PDDoc doc = ODLPPDF_OpenDocument(producer, pdf.c_str(), false);
  CosObj root = wpdf::CosDocGetRoot(wpdf::PDDocGetCosDoc(doc));
  std::string out;
  EXPECT_GT(ODLPPDF_ResolveFileSpec(producer, &out, wpdf::CosDictGetKeyString(root, "Plain")), 0);
  EXPECT_EQ(out, codePage);
  EXPECT_GT(ODLPPDF_ResolveFileSpec(producer, &out, wpdf::CosDictGetKeyString(root, "Dict")), 0);
  EXPECT_EQ(out, codePage);
  EXPECT_GT(ODLPPDF_ResolveFileSpec(producer, &out, wpdf::CosDictGetKeyString(root, "High")), 0);
  EXPECT_EQ(out, Scratch("\xC3\xBC"
                         "ber.pdf"));
  wpdf::PDDocClose(doc);
}

// Objects converted into values: a shared dictionary is converted at each use; a dictionary or
// array inside itself, nesting past the limit and objects shared until the values would have no
// end are refused (no value), and every conversion returns.
TEST_F(PdfOpen, ValuesOfObjectsThatReferToThemselves) {
  std::vector<std::string> more = {
      "<< /A 6 0 R /B 6 0 R /N 1 >>",  // 5: shares 6 twice
      "<< /V 2 >>",                    // 6
      "<< /Self 7 0 R /N 1 >>",        // 7: itself
      "[1 8 0 R]",                     // 8: an array holding itself
      "<< /Back 10 0 R >>",
      "<< /Back 9 0 R >>",  // 9 and 10: each other
  };
  for (int k = 0; k < 40; ++k)  // 11 to 50: each names the next twice, 2^40 paths
    more.push_back("<< /A " + std::to_string(12 + k) + " 0 R /B " + std::to_string(12 + k) + " 0 R >>");
  more.push_back("<< /End 1 >>");
  std::string deep = "1", fits = "1";
  for (int i = 0; i < kODL_MaxValueDepth + 1; ++i) deep = "<< /In " + deep + " >>";
  for (int i = 0; i < kODL_MaxValueDepth; ++i) fits = "<< /In " + fits + " >>";
  const std::string pdf = OnePagePdf(
      "values.pdf", "",
      "/Shared 5 0 R /Self 7 0 R /Array 8 0 R /Pair 9 0 R /Many 11 0 R /Deep " + deep + " /Fits " + fits, more);
  PDDoc doc = ODLPPDF_OpenDocument(producer, pdf.c_str(), false);
  ASSERT_NE(doc, nullptr);
  CosObj root = wpdf::CosDocGetRoot(wpdf::PDDocGetCosDoc(doc));
  const auto kindOf = [&](const char* key) {
    ODLPPDF_Value v;
    ODLPPDF_CosToValue(wpdf::CosDictGetKeyString(root, key), &v);
    return v.kind;
  };
  {
    ODLPPDF_Value v;
    ODLPPDF_CosToValue(wpdf::CosDictGetKeyString(root, "Shared"), &v);
    ASSERT_EQ(v.kind, ODL_TYPE_OBJECT_GIVEN);
    for (const char* key : {"A", "B"}) {
      void* inner = nullptr;
      int32_t kind = 0;
      ASSERT_EQ(VURO_DiGetStringKey(v.object, &inner, &kind, key), 0) << key;
      void* two = nullptr;
      ASSERT_EQ(VURO_DiGetStringKey(static_cast<VURO_Object*>(inner), &two, &kind, "V"), 0) << key;
      EXPECT_EQ(*static_cast<int32_t*>(two), 2);
    }
  }
  EXPECT_EQ(kindOf("Fits"), ODL_TYPE_OBJECT_GIVEN);
  for (const char* key : {"Self", "Array", "Pair", "Many", "Deep"}) EXPECT_EQ(kindOf(key), 0) << key;
  wpdf::PDDocClose(doc);
}

// The budget of progress levels belongs to the thread: a producer whose nested references use up
// their budget leaves a producer on another thread its own levels.
TEST(PdfProgress, EachThreadHasItsOwnBudgetOfLevels) {
  VURO_Object* here = VURO_New(VURO_ControlClass());
  ASSERT_NE(here, nullptr);
  std::vector<int32_t> levels;
  for (int i = 0; i < kODLPPDF_MaxProgressLevels; ++i) {
    levels.push_back(ODLPPDF_ProgressBegin(here, "nested"));
    EXPECT_GT(levels.back(), 0) << i;
  }
  EXPECT_EQ(ODLPPDF_ProgressBegin(here, "beyond"), 0);  // past the budget: no level
  int32_t there = -1;
  std::thread other([&there] {
    VURO_Object* own = VURO_New(VURO_ControlClass());
    there = ODLPPDF_ProgressBegin(own, "other job");
    ODLPPDF_ProgressEnd(own, there);
    VURO_Destruct(own);
  });
  other.join();
  EXPECT_GT(there, 0);
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) ODLPPDF_ProgressEnd(here, *it);
  // Ended, the levels are free again.
  const int32_t again = ODLPPDF_ProgressBegin(here, "again");
  EXPECT_GT(again, 0);
  ODLPPDF_ProgressEnd(here, again);
  VURO_Destruct(here);
}

TEST(PdfMatrices, Helpers) {
  double m[6];
  ODLPPDF_RotateMatrix(-90, m);
  ExpectMatrix(m, {0, -1, 1, 0, 0, 0});
  ODLPPDF_RotateMatrix(90, m);
  ExpectMatrix(m, {0, 1, -1, 0, 0, 0});
  ODLPPDF_RotateMatrix(-180, m);
  ExpectMatrix(m, {-1, 0, 0, -1, 0, 0});
  ODLPPDF_RotateMatrix(30, m);
  ExpectMatrix(m, {std::sqrt(3.0) / 2, 0.5, -0.5, std::sqrt(3.0) / 2, 0, 0}, 1e-12);
  const double a[6] = {1, 0, 0, 1, 1e-8, 0}, id[6] = {1, 0, 0, 1, 0, 0}, b[6] = {1, 0, 0, 1, 2e-7, 0};
  EXPECT_TRUE(ODLPPDF_MatrixEqual(a, id));
  EXPECT_TRUE(ODLPPDF_MatrixIsIdentity(a));
  EXPECT_FALSE(ODLPPDF_MatrixEqual(b, id));
  const double zero[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(ODLPPDF_MatrixIsZero(zero));
  double t[6], s[6], r[6];
  ODLPPDF_TranslateMatrix(3, 4, t);
  ODLPPDF_ScaleMatrix(2, 5, s);
  ODLPPDF_MatrixConcat(r, t, s);  // translate first
  ExpectMatrix(r, {2, 0, 0, 5, 6, 20});
  double inv[6];
  ASSERT_TRUE(ODLPPDF_MatrixInvert(inv, r));
  ODLPPDF_MatrixConcat(r, r, inv);
  ExpectMatrix(r, {1, 0, 0, 1, 0, 0}, 1e-12);
  EXPECT_FALSE(ODLPPDF_MatrixInvert(inv, zero));
  const double box[4] = {0, 0, 10, 20};
  double out[4];
  ODLPPDF_RotateMatrix(90, m);
  ODLPPDF_TransformRect(m, box, out);
  EXPECT_EQ(out[0], -20);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 10);
  ASFixedRect fixed{fixedOne, 4 * fixedOne, 3 * fixedOne, 2 * fixedOne};
  ODLPPDF_FixedRectToRect(fixed, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[3], 4);
}

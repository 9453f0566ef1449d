// Ink previews from custom-colour comments: which comment each ink takes, the values it
// reads, and the report of values that differ from a process colour's book values.
#include <eps/eps_buffer.h>
#include <psd/psd_ink.h>
#include <eps/eps_inkpreview.h>
#include <eps/eps_param.h>

#include <reuse/lwq_messages.h>
#include <tcms_base.h>
#include <tidb_base.h>
#include <tlibrary.h>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::vector<std::string> g_reports;
void Collect(const char* line) { g_reports.emplace_back(line); }

struct Reports {
  Reports() {
    g_reports.clear();
    old = LWQ_SetMessageSinks({nullptr, [](const char*) {}, &Collect});
  }
  ~Reports() { LWQ_SetMessageSinks(old); }
  LWQ_TMessageSinks old;
};

ACQ_TInkInfo Inks(const std::vector<const char*>& names) {
  ACQ_TInkInfo info(static_cast<QX_TUInt16>(names.size()), 8);
  for (std::size_t i = 0; i < names.size(); ++i) info.inks[i].name = QX_TString(names[i]);
  return info;
}

TEST(EpsInkPreview, EachInkTakesTheCommentThatNamesIt) {
  ACQ_TInkInfo info = Inks({"Orange", "green", "Gold"});
  EPS_SetInkPreviews({"%%RGBCustomColor: 0.2 0.7 0.1 (Green)", "%%CMYKCustomColor: 0 0.6 0.9 0 (Orange)",
                      "%CreoSpotColor: (Gold) 0.1 0.2 0.8 0.05"},
                     info);
  // "Green" reads as the display colour green, the name the ink carries.
  ASSERT_TRUE(info.inks[0].preview && info.inks[1].preview && info.inks[2].preview);
  EXPECT_EQ(info.inks[0].preview->type, 11);
  EXPECT_EQ(info.inks[0].preview->values, (std::vector<double>{0, 0.6, 0.9, 0}));
  EXPECT_EQ(info.inks[1].preview->type, 10);
  EXPECT_EQ(info.inks[1].preview->values, (std::vector<double>{0.2, 0.7, 0.1}));
  EXPECT_EQ(info.inks[2].preview->type, 11);
  EXPECT_EQ(info.inks[2].preview->values, (std::vector<double>{0.1, 0.2, 0.8, 0.05}));
  // A comment naming no ink changes nothing.
  ACQ_TInkInfo other = Inks({"Silver"});
  EPS_SetInkPreviews({"%%CMYKCustomColor: 0 0.6 0.9 0 (Orange)"}, other);
  EXPECT_FALSE(other.inks[0].preview);
}

TEST(EpsInkPreview, AProcessColourThatDiffersFromItsBookIsReported) {
  const Reports reports;
  ACQ_TInkInfo info = Inks({"cyan"});
  EPS_SetInkPreviews({"%%CMYKCustomColor: 0.9 0 0 0 (Cyan)"}, info);
  ASSERT_TRUE(info.inks[0].preview);
  EXPECT_EQ(info.inks[0].preview->values, (std::vector<double>{0.9, 0, 0, 0}));
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("EPS: Different preview values detected for ink \"cyan\"."), std::string::npos);
  struct Case {
    double book, file;
    bool reported;
  };
  for (const Case& c : {Case{0.70, 0.64, true}, Case{0.68, 0.64, false}}) {
    g_reports.clear();
    ACQ_TInkPreview file(11);
    file.values = {c.file, 0, 0, 0};
    const double book[4] = {c.book, 0, 0, 0};
    EPS_CheckInkPreview("x", "process", 11, 4, book, file);
    EXPECT_EQ(g_reports.size(), c.reported ? 1u : 0u) << c.book;
  }
  g_reports.clear();
  ACQ_TInkPreview hsv(14);
  const double none[4] = {0, 0, 0, 0};
  EPS_CheckInkPreview("185", "wqz1000c", 14, 3, none, hsv);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("Hsv preview values detected for wqz1000c ink \"VELMORA 185 C\""), std::string::npos);
}

TEST(EpsInkPreview, NamesMatchByteForByteOrBothOutsideAscii) {
  EXPECT_TRUE(EPS_InkNamesMatch("Orange", "Orange"));
  EXPECT_FALSE(EPS_InkNamesMatch("Orange", "orange"));
  EXPECT_FALSE(EPS_InkNamesMatch("Orange", "Orang"));
  EXPECT_TRUE(EPS_InkNamesMatch("Gr\xc3\xbcn", "Gr\xfc\xfcn"));
  double v[4] = {9, 9, 9, 9};
  EXPECT_EQ(EPS_ProcessInkValues("Orange", v), 1);
  EXPECT_EQ(v[0], 9);
  EXPECT_EQ(EPS_ProcessInkValues("magenta", v), 0);
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v[0], 0);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// A colour database with a book "Greens" of one ink given in CIELAB.
struct BookTree {
  std::string root;
  bool started = false;
  BookTree() {
    fs::create_directories(QX_TEST_TMP_DIR);
    root = std::string(QX_TEST_TMP_DIR) + "/eps_books_" + std::to_string(::getpid());
    fs::remove_all(root);
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::create_directories(root + "/w/idb");
    if (TCMS_InitCMSRootDirSpec(root.c_str()) != 0) return;
    started = true;
    TIDB_CreateBook("Tmp", nullptr, 1, 2, 2);
    const double lab[3] = {60, -40, 10};
    TInk* ink = TInk_NewFromProcData("lab", lab, 0, "Leaf Green", nullptr);
    TIDB_PutInkAtPosition("Tmp", 0, 0, 0, ink, nullptr, false);
    TCMS_ObjDelete(ink);
    TCMSLibraryHandle h;
    TCMSLibrary::TIDB_FlushBookAs(TCMS_GetLibrary(h), "Tmp", "Greens", "Greens", nullptr, nullptr);
    // Name look-ups search the protected books only.
    TCMSLibrary::TIDB_SetWriteProtected(TCMS_GetLibrary(h), "Greens", true);
  }
  ~BookTree() {
    while (TCMS_IsInitialized()) TCMS_Exit();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// lcms2's sRGB of a CIELAB (D50) colour, as fractions.
std::array<double, 3> LcmsRgb(const double lab[3]) {
  cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM xf = cmsCreateTransform(labProfile, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsCIELab in{lab[0], lab[1], lab[2]};
  double out[3] = {};
  cmsDoTransform(xf, &in, out, 1);
  cmsDeleteTransform(xf);
  cmsCloseProfile(labProfile);
  cmsCloseProfile(srgb);
  return {out[0], out[1], out[2]};
}

// Ink names of the comments: process and display names in several languages become the
// standard inks; a name a colour book knows (in any case) takes the book's spelling and the
// book's name as type; any other keeps its text with no type.
TEST(EpsInkPreview, InkNamesAreLookedUpInTheColourBooks) {
  BookTree tree;
  ASSERT_TRUE(tree.started);
  struct Row {
    const char* text;
    const char* name;
    const char* type;
  } rows[] = {{"(Cyan)", "cyan", "process"},
              {"(Schwarz)", "black", "process"},
              {"(Blau)", "blue", "display"},
              {"(leaf green)", "Leaf Green", "Greens"},
              {"(Leaf\\040Green)", "Leaf Green", "Greens"},
              {"(No Such Ink 42)", "No Such Ink 42", ""}};
  for (const Row& r : rows) {
    std::string name, type;
    EPS_ReadInkName(r.text, 0, name, type);
    EXPECT_EQ(name, r.name) << r.text;
    EXPECT_EQ(type, r.type) << r.text;
  }
}

// The ink-name normaliser on its own: the process names only when asked for, the colour
// database only when asked for, and a book ink's CIELAB value.
TEST(EpsInkPreview, TheInkNameNormaliserFollowsItsSwitches) {
  BookTree tree;
  ASSERT_TRUE(tree.started);
  std::string name, type;
  double lab[3] = {0, 0, 0};
  EXPECT_TRUE(IOB_NormalizeInkName("leaf green", name, type, true, lab, true));
  EXPECT_EQ(name, "Leaf Green");
  EXPECT_EQ(type, "Greens");
  EXPECT_NEAR(lab[0], 60, 0.5);
  EXPECT_NEAR(lab[1], -40, 0.5);
  EXPECT_NEAR(lab[2], 10, 0.5);
  EXPECT_FALSE(IOB_NormalizeInkName("leaf green", name, type, false, nullptr, true));
  EXPECT_EQ(name, "leaf green");
  EXPECT_EQ(type, "");
  EXPECT_TRUE(IOB_NormalizeInkName("Gelb", name, type, false, nullptr, true));
  EXPECT_EQ(name, "yellow");
  EXPECT_EQ(type, "process");
  EXPECT_FALSE(IOB_NormalizeInkName("Gelb", name, type, true, nullptr, false));
  EXPECT_EQ(name, "Gelb");
  EXPECT_EQ(type, "");
  name = "Rot";
  EXPECT_TRUE(IOB_NormalizeInkName(name, name, type, true, nullptr, true));
  EXPECT_EQ(name, "red");
  EXPECT_EQ(type, "display");
}

// An ink of a colour book: its preview comes from the file, checked against the book's colour
// (which lcms2 computes from the book's CIELAB value); an ink no book knows is not checked.
TEST(EpsInkPreview, ABookInkIsCheckedAgainstTheBook) {
  BookTree tree;
  ASSERT_TRUE(tree.started);
  const double lab[3] = {60, -40, 10};
  const std::array<double, 3> peer = LcmsRgb(lab);
  auto rgb = [](double r, double g, double b, const char* name) {
    char line[128];
    std::snprintf(line, sizeof line, "%%%%RGBCustomColor: %.4f %.4f %.4f (%s)", r, g, b, name);
    return std::string(line);
  };
  {
    const Reports reports;
    ACQ_TInkInfo info = Inks({"Leaf Green"});
    EPS_SetInkPreviews({rgb(peer[0], peer[1], peer[2], "Leaf Green")}, info);
    ASSERT_TRUE(info.inks[0].preview);
    EXPECT_NEAR(info.inks[0].preview->values[1], peer[1], 1e-4);
    EXPECT_TRUE(g_reports.empty()) << g_reports[0];
  }
  {
    const Reports reports;
    ACQ_TInkInfo info = Inks({"Leaf Green"});
    EPS_SetInkPreviews({rgb(peer[0], std::min(1.0, peer[1] + 0.2), peer[2], "Leaf Green")}, info);
    ASSERT_TRUE(info.inks[0].preview);
    EXPECT_NEAR(info.inks[0].preview->values[1], std::min(1.0, peer[1] + 0.2), 1e-4);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_NE(g_reports[0].find("EPS: Different preview values detected for ink \"Leaf Green\"."), std::string::npos);
  }
  {
    const Reports reports;
    ACQ_TInkInfo info = Inks({"Mystery Orange"});
    EPS_SetInkPreviews({rgb(0.9, 0.5, 0.1, "Mystery Orange")}, info);
    ASSERT_TRUE(info.inks[0].preview);
    EXPECT_TRUE(g_reports.empty());
  }
  // The previews' look-ups leave the database as they found it.
  EXPECT_TRUE(TCMS_IsInitialized());
  TCMS_Exit();
  EXPECT_FALSE(TCMS_IsInitialized());
}

}  // namespace

// The preview a parameter object records for an ink: with the colour database running, the
// book's colour of the ink (the book the type names, or the one the database finds the name
// in), which lcms2 computes from the book's CIELAB value; an ink no book knows takes the
// comment's values, and the process inks without a book ink their fixed previews.
TEST(EpsInkPreview, ParameterPreviewsComeFromTheInkBooks) {
  BookTree tree;
  ASSERT_TRUE(tree.started);
  const double lab[3] = {60, -40, 10};
  const std::array<double, 3> peer = LcmsRgb(lab);
  EPS_TParam p;
  for (const char* type : {"Greens", ""}) {
    const std::vector<double> rgb = p.GetInkRGB("Leaf Green", type, "%%RGBCustomColor: 1 0 1 (Leaf Green)");
    ASSERT_EQ(rgb.size(), 3u) << type;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c], peer[c], 0.05) << type << " " << c;
  }
  // The comment's values stand for an ink no book knows.
  const std::vector<double> other = p.GetInkRGB("No Such Ink 42", "", "%%RGBCustomColor: 0.25 0.5 1 (No Such Ink 42)");
  EXPECT_EQ(other, (std::vector<double>{0.75, 0.5, 0.0}));
  EXPECT_EQ(p.GetInkRGB("No Such Ink 42", "", ""), std::vector<double>{});
  // Added through a custom-colour comment, the book's colour is the ink's preview.
  p.AddCustomColor("%%RGBCustomColor: 1 0 1 (Leaf Green)");
  p.AddInk("Leaf Green", "Greens", "", false);
  const std::vector<double> green = p.GetInkG();
  ASSERT_EQ(green.size(), 1u);
  EXPECT_NEAR(green[0], peer[1], 0.05);
  EXPECT_EQ(p.GetInkR(), p.GetInkComponent(0));
  EXPECT_EQ(p.GetInkB(), p.GetInkComponent(2));
  EXPECT_EQ(p.GetInkRGBFromType("Leaf Green", "Greens"), p.GetInkRGB("Leaf Green", "Greens", ""));
}

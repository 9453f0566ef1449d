// Display colours of Photoshop ink definitions whose colour comes from the colour database: a
// CIELAB ink, a CMYK ink of the colour-standards brand and an ink of another colour space, each
// named after an ink of a book, take that ink's colour.
#include "psd/psd_ink.h"

#include <tcms_base.h>
#include <tidb_base.h>
#include <tlibrary.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A copy of the test colour database with a book "Greens" of two inks given in CIELAB.
struct GreensBook {
  std::string root;
  bool started = false;
  GreensBook() {
    fs::create_directories(QX_TEST_TMP_DIR);
    root = std::string(QX_TEST_TMP_DIR) + "/psd_books_" + std::to_string(::getpid());
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::create_directories(root + "/w/idb");
    if (TCMS_InitCMSRootDirSpec(root.c_str()) != 0) return;
    started = true;
    TIDB_CreateBook("Tmp", nullptr, 1, 2, 2);
    const double leaf[3] = {60, -40, 10}, moss[3] = {45, -20, 30};
    TInk* a = TInk_NewFromProcData("lab", leaf, 0, "Leaf Green", nullptr);
    TIDB_PutInkAtPosition("Tmp", 0, 0, 0, a, nullptr, false);
    TCMS_ObjDelete(a);
    TInk* b = TInk_NewFromProcData("lab", moss, 0, "Velmora Moss", nullptr);
    TIDB_PutInkAtPosition("Tmp", 0, 0, 1, b, nullptr, false);
    TCMS_ObjDelete(b);
    TCMSLibraryHandle h;
    TCMSLibrary::TIDB_FlushBookAs(TCMS_GetLibrary(h), "Tmp", "Greens", "Greens", nullptr, nullptr);
    TCMSLibrary::TIDB_SetWriteProtected(TCMS_GetLibrary(h), "Greens", true);
  }
  ~GreensBook() {
    while (TCMS_IsInitialized()) TCMS_Exit();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The colour the database gives the book's ink (rendering intent 3).
  static void BookColour(const char* ink, double rgb[3]) {
    TInk* found = TInk_New("Greens", ink);
    ASSERT_NE(found, nullptr) << ink;
    ASSERT_EQ(TInk_GetRGBValue(found, rgb, 3), 0);
    TCMS_ObjDelete(found);
  }
};

TEST(PsdInkColours, InksNamedByABookTakeTheBooksColour) {
  GreensBook tree;
  ASSERT_TRUE(tree.started);
  double leaf[3] = {}, moss[3] = {};
  GreensBook::BookColour("Leaf Green", leaf);
  GreensBook::BookColour("Velmora Moss", moss);
  ASSERT_GT(leaf[1], 0.2);  // a green: the colour is no default
  struct Case {
    std::uint16_t space;
    const char* name;
    const double* rgb;
    const char* outName;
  } cases[] = {
      {7, "LEAF GREEN", leaf, "Leaf Green"},      // CIELAB: the book's ink comes first
      {2, "velmora moss", moss, "Velmora Moss"},  // CMYK of the brand: resolved by name
      {8, "Leaf Green", leaf, "Leaf Green"},      // another colour space: resolved by name
  };
  const std::uint16_t components[4] = {1000, 2000, 3000, 4000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name, type;
    double r = -1, g = -1, b = -1, p[4] = {};
    EXPECT_EQ(PSD_InkPreviewColor(c.space, c.name, components, name, type, r, g, b, p), 0);
    EXPECT_EQ(name, c.outName);
    EXPECT_EQ(type, "Greens");
    EXPECT_NEAR(r, c.rgb[0], 1e-9);
    EXPECT_NEAR(g, c.rgb[1], 1e-9);
    EXPECT_NEAR(b, c.rgb[2], 1e-9);
  }
  // An unknown name of another colour space keeps its name and has no colour.
  std::string name, type;
  double r = -1, g = -1, b = -1, p[4] = {};
  EXPECT_EQ(PSD_InkPreviewColor(8, "Nothing Known", components, name, type, r, g, b, p), 0);
  EXPECT_EQ(name, "Nothing Known");
  EXPECT_TRUE(type.empty());
  EXPECT_EQ(r + g + b, 0);
}

}  // namespace

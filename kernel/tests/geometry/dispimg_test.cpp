// The display-image table: images made lazily once by the maker registered for the kind of
// definition, the class reported, a kind without a maker getting no image, and the entries
// dropped by a release (message 198), a change of the definition (209, its users invalidated)
// and a change of the CT quality (157), except the placed file whose second image is being built.
#include "geometry/dispimg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compositing/ict.h"
#include "document/kmessage.h"
#include "document/settings.h"
#include "model/cmbobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/libobj.h"
#include "model/object.h"
#include "model/xlib.h"
#include "placed_test_util.h"
#include "tools/ctlist.h"

namespace {

// What the test makers were asked.
struct Calls {
  int builds = 0, builds2 = 0;
  std::vector<int> qualities;
  int image_class = kDISP_ClassGrey;
  void (*during2)() = nullptr;  // run inside the second build
};
Calls gCalls;

int Build(OBJ*, ICT_Image** image, int* rows, int* columns, int* samples, int* bits, int* flag, int* image_class,
          int quality) {
  ++gCalls.builds;
  gCalls.qualities.push_back(quality);
  *image = ICT_new(10, 20, 254, 2, 4, 0, 8, nullptr, 1, 0);
  *rows = 2;
  *columns = 4;
  *samples = 1;
  *bits = 8;
  *flag = 0;
  *image_class = gCalls.image_class;
  return 1;
}

int Build2(OBJ*, ICT_Image** image, int* rows, int* columns, int* samples, int* bits, int* flag, int* image_class,
           int) {
  ++gCalls.builds2;
  if (gCalls.during2) gCalls.during2();
  *image = ICT_new(10, 20, 254, 3, 5, 0, 1, nullptr, 0, 0);
  *rows = 3;
  *columns = 5;
  *samples = 1;
  *bits = 1;
  *flag = 7;
  *image_class = kDISP_ClassLineWork;
  return 1;
}

// The objects that got message 112 (their display caches cleared).
std::vector<void*> gCleared;
void OnClear(void* o) { gCleared.push_back(o); }

class DisplayImages : public OpenKernelTest {
 protected:
  DisplayImages() : OpenKernelTest("dispimg") {}
  void SetUp() override {
    OpenKernelTest::SetUp();
    gCalls = Calls{};
    gCleared.clear();
    DISP_set_maker(kDISP_CtMain, &Build);
    DISP_set_maker(kDISP_PlacedMain, &Build);
    DISP_set_maker(kDISP_PlacedSecond, &Build2);
    add_message_handler(112, &OnClear);
    quality_ = IO_get_ct_quality();
  }
  void TearDown() override {
    IO_set_ct_quality(quality_);  // the setting is the process's
    remove_message_handler(112, &OnClear);
    for (int k = 0; k < kDISP_MakerKinds; ++k) DISP_set_maker(k, nullptr);
    OpenKernelTest::TearDown();
  }
  int quality_ = 0;
  // A CT definition shown by a CT object on the current layer.
  OBJ* ShownCt(OBJ** user) {
    OBJ* def = CTDEF_new();
    const LWQ_TMatrix m;
    *user = CTOBJ_new(&m, def);
    OBJ_insert_first(Layer(), *user);
    return def;
  }
};

// The table's handlers stand: after the handlers are reset (as a test before this one may do)
// the release of a definition still drops its entry, so no later object at the same address
// finds it.
TEST_F(DisplayImages, AResetOfTheHandlersKeepsTheReleaseOfEntries) {
  OBJ* user = nullptr;
  OBJ* def = ShownCt(&user);
  EXPECT_EQ(DISP_get_class(def), kDISP_ClassGrey);
  ASSERT_NE(DISP_entry(def), nullptr);
  reset_message_handlers();
  add_message_handler(112, &OnClear);
  send_object_message(198, def);
  EXPECT_EQ(DISP_entry(def), nullptr);
}

TEST_F(DisplayImages, ClassFirstBuildsOnceAndTheImageIsKept) {
  OBJ* user = nullptr;
  OBJ* def = ShownCt(&user);
  EXPECT_EQ(DISP_entry(def), nullptr);
  EXPECT_EQ(DISP_get_class(def), kDISP_ClassGrey);
  EXPECT_EQ(gCalls.builds, 1);
  ICT_Image* image = DISP_get_image(def);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ICT_get_width(image), 4);
  EXPECT_EQ(DISP_get_image(def), image);
  EXPECT_EQ(DISP_get_class(def), kDISP_ClassGrey);
  EXPECT_EQ(gCalls.builds, 1);
  ASSERT_NE(DISP_entry(def), nullptr);
  EXPECT_EQ(DISP_entry(def)->quality, IO_get_ct_quality());
  // A CT definition has no second image; its tiles can be let go and it stays usable.
  EXPECT_EQ(DISP_get_image2(def), nullptr);
  EXPECT_EQ(DISP_get_info2(def, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  DISP_release_pixels(def);
  EXPECT_EQ(DISP_get_image(def), image);
  std::vector<uint8_t> row(4);
  EXPECT_TRUE(ICT_read_row(image, 1, 1, row.data()));
  // A release of the record drops the entry; a release of a record without one does nothing.
  const int entries = DISP_entry_count();
  OBJ* other = COMBI_new();
  send_object_message(198, other);
  EXPECT_EQ(DISP_entry_count(), entries);
  send_object_message(198, def);
  EXPECT_EQ(DISP_entry(def), nullptr);
  EXPECT_EQ(DISP_entry_count(), entries - 1);
  OBJ_delete(&other);
}

// The main image's packed copy for windows: made on the first ask from an RGB image and kept,
// freed when the pool asks for the image's memory (made again on the next ask), and gone with
// the entry; a grey image has none.
TEST_F(DisplayImages, ThePackedCopyIsKeptWithTheImage) {
  OBJ* user = nullptr;
  OBJ* grey = ShownCt(&user);
  EXPECT_EQ(DISP_get_packed_rgb(grey), nullptr);
  EXPECT_EQ(DISP_get_packed_rgb(nullptr), nullptr);
  gCalls.builds = 0;
  DISP_set_maker(kDISP_CtMain, [](OBJ*, ICT_Image** image, int* rows, int* columns, int* samples, int* bits, int* flag,
                                  int* image_class, int) {
    ++gCalls.builds;
    *image = ICT_new(10, 20, 254, 2, 4, 3, 8, nullptr, 1, 0);
    for (int p = 1; p <= 3; ++p)
      for (int r = 0; r < 2; ++r) {
        const std::uint8_t line[4] = {std::uint8_t(p), std::uint8_t(r), 7, 9};
        ICT_put_byte_line(*image, line, r, p, 0);
      }
    *rows = 2;
    *columns = 4;
    *samples = 3;
    *bits = 8;
    *flag = 0;
    *image_class = kDISP_ClassColour;
    return 1;
  });
  OBJ* def = ShownCt(&user);
  const ICT_TPackedRgb* packed = DISP_get_packed_rgb(def);
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(gCalls.builds, 1);
  EXPECT_EQ(packed->rows, 2);
  EXPECT_EQ(packed->columns, 4);
  EXPECT_EQ(packed->pixels[4], 0xFF000000u | 1u << 16 | 2u << 8 | 3u);  // row 1, column 0
  EXPECT_EQ(packed->pixels[5], 0xFF010101u);
  EXPECT_EQ(DISP_get_packed_rgb(def), packed);
  DISP_release_pixels(def);
  const ICT_TPackedRgb* again = DISP_get_packed_rgb(def);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->pixels[4], 0xFF000000u | 1u << 16 | 2u << 8 | 3u);
  EXPECT_EQ(gCalls.builds, 1);
  DISP_forget(def);
  EXPECT_EQ(DISP_entry(def), nullptr);
}

TEST_F(DisplayImages, KindsWithoutAMakerGetNoImage) {
  // A group is neither a placed file nor a CT definition: a generator without a build.
  OBJ* group = COMBI_new();
  EXPECT_EQ(DISP_get_image(group), nullptr);
  EXPECT_EQ(DISP_get_class(group), 0);
  ASSERT_NE(DISP_entry(group), nullptr);
  EXPECT_NE(DISP_entry(group)->image, nullptr);
  EXPECT_EQ(gCalls.builds, 0);
  DISP_forget(group);
  EXPECT_EQ(DISP_entry(group), nullptr);
  DISP_forget(group);  // nothing left to forget
  OBJ_delete(&group);
  // A CT definition while no CT maker is registered.
  DISP_set_maker(kDISP_CtMain, nullptr);
  OBJ* user = nullptr;
  OBJ* def = ShownCt(&user);
  EXPECT_EQ(DISP_get_image(def), nullptr);
  EXPECT_EQ(DISP_get_class(def), 0);
  EXPECT_EQ(gCalls.builds, 0);
  EXPECT_EQ(DISP_set_maker(kDISP_MakerKinds, &Build), nullptr);  // no such kind
}

TEST_F(DisplayImages, AChangedDefinitionIsRebuiltAndItsUsersInvalidated) {
  OBJ* user = nullptr;
  OBJ* def = ShownCt(&user);
  ASSERT_NE(DISP_get_image(def), nullptr);
  send_object_message(209, def);
  EXPECT_EQ(DISP_entry(def), nullptr);
  EXPECT_EQ(gCleared, (std::vector<void*>{user}));
  // The next request builds again, at the quality of now.
  const int quality = IO_get_ct_quality() == 4 ? 3 : 4;
  IO_set_ct_quality(quality);
  ASSERT_NE(DISP_get_image(def), nullptr);
  EXPECT_EQ(gCalls.builds, 2);
  EXPECT_EQ(gCalls.qualities.back(), quality);
  EXPECT_EQ(DISP_entry(def)->quality, quality);
}

// The display kinds of the two makers and the main image's geometry, by the object: each made
// once on first use, nothing for an object of a kind without a maker.
TEST_F(DisplayImages, KindsAndGeometryComeFromTheTwoMakers) {
  OBJ* xlib = XLIB_new(WriteLp(Path("kinds.lp"), {"#.", ".#"}).c_str(), 0);
  OBJ* xdef = XLIBDEF_new(xlib);
  OBJ*& defs = DOC_of(KRN_current_document())->containers[kDOC_DefinitionContainer];
  if (!defs) defs = COMBI_new();
  OBJ_insert_last(defs, xdef);
  EXPECT_EQ(DIM_kind_primary(xlib), kDISP_ClassGrey);
  EXPECT_EQ(gCalls.builds, 1);
  int rows = 0, columns = 0, planes = 0, bits = 0, alpha = -1;
  EXPECT_EQ(DIM_get_geometry(xlib, &rows, &columns, &planes, &bits, &alpha), 1);
  EXPECT_EQ((std::vector<int>{rows, columns, planes, bits, alpha}), (std::vector<int>{2, 4, 1, 8, 0}));
  EXPECT_EQ(DIM_get_geometry(xlib, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(gCalls.builds, 1);
  EXPECT_EQ(DIM_kind_secondary(xlib), kDISP_ClassGrey);  // the entry's class, once reported
  EXPECT_EQ(gCalls.builds2, 0);
  DIM_drop(xlib);
  // A fresh entry asked for its second kind first reports the second maker's.
  EXPECT_EQ(DIM_kind_secondary(xlib), kDISP_ClassLineWork);
  EXPECT_EQ(gCalls.builds2, 1);
  // A group has no maker: kind 0 and no geometry.
  OBJ* group = COMBI_new();
  EXPECT_EQ(DIM_kind_primary(group), 0);
  EXPECT_EQ(DIM_get_geometry(group, &rows, nullptr, nullptr, nullptr, nullptr), 0);
  DIM_drop(group);
  OBJ_delete(&group);
}

// A quality change drops the entries of the document's CT and library definitions, but not the
// placed file whose second image is being built (its build changes the quality itself).
TEST_F(DisplayImages, AQualityChangeDropsTheDocumentsEntries) {
  OBJ* user = nullptr;
  OBJ* def = ShownCt(&user);
  ASSERT_NE(DISP_get_image(def), nullptr);
  OBJ* xlib = XLIB_new(WriteLp(Path("placed.lp"), {"#.", ".#"}).c_str(), 0);
  OBJ* xdef = XLIBDEF_new(xlib);
  OBJ*& defs = DOC_of(KRN_current_document())->containers[kDOC_DefinitionContainer];
  if (!defs) defs = COMBI_new();
  OBJ_insert_last(defs, xdef);
  ASSERT_NE(DISP_get_image(xlib), nullptr);
  EXPECT_EQ(DISP_get_class(xlib), kDISP_ClassGrey);
  OBJ* listed = CTDEF_new();  // in the document's CT list, shown by nothing
  CTLIST_add(listed);
  ASSERT_NE(DISP_get_image(listed), nullptr);
  gCleared.clear();
  IO_set_ct_quality(IO_get_ct_quality() == 4 ? 3 : 4);
  EXPECT_EQ(DISP_entry(listed), nullptr);
  EXPECT_EQ(DISP_entry(def), nullptr);
  EXPECT_EQ(DISP_entry(xlib), nullptr);
  EXPECT_EQ(gCleared, (std::vector<void*>{KRN_current_document()}));
  // Now with the second image being built while the quality changes.
  gCalls.during2 = [] { IO_set_ct_quality(IO_get_ct_quality() == 4 ? 3 : 4); };
  int rows = 0, columns = 0, samples = 0, bits = 0, flag = 0;
  EXPECT_EQ(DISP_get_info2(xlib, &rows, &columns, &samples, &bits, &flag), 1);
  EXPECT_EQ(gCalls.builds2, 1);
  EXPECT_EQ((std::vector<int>{rows, columns, samples, bits, flag}), (std::vector<int>{3, 5, 1, 1, 7}));
  ASSERT_NE(DISP_entry(xlib), nullptr);
  EXPECT_EQ(DISP_entry(xlib)->building2, 0);
  EXPECT_EQ(DISP_get_class2(xlib), kDISP_ClassLineWork);
  EXPECT_NE(DISP_get_image2(xlib), nullptr);
  EXPECT_EQ(gCalls.builds2, 1);
}

// A change to a placed file drops the entries of its own definitions too: its CT definitions and,
// further down, those of the placed files it places; by a change notice (with the users
// invalidated) as by a plain drop. While its second image is being built nothing is dropped.
OBJ* gOuterFile = nullptr;
TEST_F(DisplayImages, AChangedPlacedFileDropsItsNestedDefinitions) {
  OBJ* outer = XLIB_new(WriteLp(Path("outer.lp"), {"#.", ".#"}).c_str(), 0);
  OBJ* inner = XLIB_new(WriteLp(Path("inner.lp"), {"##", ".."}).c_str(), 0);
  OBJ*& defs = DOC_of(KRN_current_document())->containers[kDOC_DefinitionContainer];
  if (!defs) defs = COMBI_new();
  OBJ_insert_last(defs, XLIBDEF_new(outer));
  OBJ* nested_ct = CTDEF_new();
  XLIB_of(outer)->local_cts = COMBI_new();
  OBJ_insert_last(XLIB_of(outer)->local_cts, nested_ct);
  XLIB_of(outer)->local_library = COMBI_new();
  OBJ_insert_last(XLIB_of(outer)->local_library, XLIBDEF_new(inner));
  OBJ* deep_ct = CTDEF_new();
  XLIB_of(inner)->local_cts = COMBI_new();
  OBJ_insert_last(XLIB_of(inner)->local_cts, deep_ct);
  const std::vector<OBJ*> all = {outer, nested_ct, inner, deep_ct};
  auto build_all = [&] {
    for (OBJ* d : all) ASSERT_NE(DISP_get_image(d), nullptr);
  };
  auto entries = [&] {
    std::vector<bool> present;
    for (OBJ* d : all) present.push_back(DISP_entry(d) != nullptr);
    return present;
  };
  build_all();
  send_object_message(209, outer);
  EXPECT_EQ(entries(), (std::vector<bool>{false, false, false, false}));
  build_all();
  DISP_drop(outer, 1);
  EXPECT_EQ(entries(), (std::vector<bool>{false, false, false, false}));
  // A change notice while the second image is being built leaves every entry in place.
  build_all();
  gOuterFile = outer;
  gCalls.during2 = [] { send_object_message(209, gOuterFile); };
  EXPECT_NE(DISP_get_image2(outer), nullptr);
  EXPECT_EQ(entries(), (std::vector<bool>{true, true, true, true}));
  gOuterFile = nullptr;
}

// The record of one object's display image: generated on the first query only, also when the
// generator fails; the figures and the identifier come from a successful generation.
int gRecordCalls = 0;
int FailingGenerator(OBJ*, ICT_Image**, int*, int*, int*, int*, int*, int*, int) {
  ++gRecordCalls;
  return 0;
}
int GoodGenerator(OBJ*, ICT_Image** image, int* rows, int* columns, int* samples, int* bits, int* flag, int* id,
                  int parameter) {
  ++gRecordCalls;
  *image = ICT_new(10, 20, 254, 2, 4, 0, 8, nullptr, 1, 0);
  *rows = 2;
  *columns = 4;
  *samples = parameter;
  *bits = 8;
  *flag = 1;
  *id = 77;
  return 1;
}

TEST_F(DisplayImages, RecordFailingGeneratorIsCalledOnce) {
  gRecordCalls = 0;
  OBJ* owner = CTDEF_new();
  DISPIMG* d = DISPIMG_new(owner, &FailingGenerator, 3);
  EXPECT_EQ(DISPIMG_get_id(d), 0);
  EXPECT_EQ(DISPIMG_get_image(d), nullptr);
  int w = -1;
  EXPECT_EQ(DISPIMG_get_info(d, &w, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(gRecordCalls, 1);
  DISPIMG_delete(&d);
  EXPECT_EQ(d, nullptr);
  // Without a generator nothing is generated.
  DISPIMG* none = DISPIMG_new(owner, nullptr, 0);
  EXPECT_EQ(DISPIMG_generate(none, nullptr), 0);
  EXPECT_EQ(DISPIMG_get_image(none), nullptr);
  DISPIMG_delete(&none);
  OBJ_delete(&owner);
}

TEST_F(DisplayImages, RecordGeneratedFiguresAndIdentifier) {
  gRecordCalls = 0;
  OBJ* owner = CTDEF_new();
  DISPIMG* d = DISPIMG_new(owner, &GoodGenerator, 4);
  int w = 0, h = 0, third = 0, f1 = 0, f2 = 0;
  EXPECT_EQ(DISPIMG_get_info(d, &w, &h, &third, &f1, &f2), 1);
  EXPECT_EQ((std::vector<int>{w, h, third, f1, f2}), (std::vector<int>{4, 2, 4, 8, 1}));
  EXPECT_EQ(DISPIMG_get_id(d), 77);
  EXPECT_NE(DISPIMG_get_image(d), nullptr);
  DISPIMG_release_caches(d);  // the image stays usable
  EXPECT_NE(DISPIMG_get_image(d), nullptr);
  EXPECT_EQ(gRecordCalls, 1);
  EXPECT_EQ(DISPIMG_trace_enabled(), 0);
  DISPIMG_delete(&d);
  OBJ_delete(&owner);
}

TEST_F(DisplayImages, RecordBudgetByLevel) {
  IO_set_image_memory_base(64 << 20);
  EXPECT_EQ(IO_display_image_budget(3) * 2, IO_display_image_budget(4));
  EXPECT_EQ(IO_display_image_budget(5), IO_display_image_budget(4));
  EXPECT_EQ(IO_display_image_budget(0), (64 << 20) / 16);
  EXPECT_EQ(IO_display_image_budget(2), (64 << 20) / 16);
  EXPECT_EQ(IO_display_image_budget(4), (64 << 20) / 4);
  IO_set_image_memory_base(0);
}

}  // namespace

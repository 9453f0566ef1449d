// The builder's image handler with LP files and traced one-bit images: external LP files and LP
// masters loaded in the LP mode (as CT definitions or through the kernel's LP reader, with the
// box that keeps the white of single tones and copy-dot images), the endings of internal one-bit
// images (contours of masks under procedural colouring, traced contours, the native file of
// "QUOR_LP_MODE" 1), the paint map of an image repeated by name and the shared definition of
// traced masks that are used several times. Traced outlines are filled back by Ghostscript and
// compared with the bitmap they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "document/iooptions.h"
#include "libgro/ctlp.h"
#include "libgro/grofio.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/refobj.h"
#include "model/superclass.h"
#include "odlquorpdf_image.h"
#include "odlquorpdf_structure.h"
#include "tests/gs_fill_util.h"
#include "tests/placed_test_util.h"
#include "tools/solid.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 6, kColumns = 8;
// The bitmap of the tests' one-bit images, a row per byte (the most significant bit first).
const uint8_t kBits[kRows] = {0xF0, 0x0F, 0x81, 0x3C, 0x00, 0xA5};
// Pixels of 7.2 points (2.54 mm), the image's corner at (72, 72) points.
const double kImage[6] = {7.2, 0, 0, 7.2, 72, 72};

std::vector<std::string> RowsOfBits() {
  std::vector<std::string> rows;
  for (int r = 0; r < kRows; ++r) {
    rows.emplace_back();
    for (int c = 0; c < kColumns; ++c) rows.back() += ((kBits[r] >> (7 - c)) & 1) ? '#' : '.';
  }
  return rows;
}

// Stream matrices [a b c d tx ty]: a followed by b; the inverse.
void Concat(const double a[6], const double b[6], double out[6]) {
  const double r[6] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
                       a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
  std::memcpy(out, r, sizeof r);
}
void Invert(const double m[6], double out[6]) {
  const double det = m[0] * m[3] - m[1] * m[2];
  const double r[6] = {m[3] / det,
                       -m[1] / det,
                       -m[2] / det,
                       m[0] / det,
                       (m[2] * m[5] - m[3] * m[4]) / det,
                       (m[1] * m[4] - m[0] * m[5]) / det};
  std::memcpy(out, r, sizeof r);
}

// The fill paint of an object, or null.
const PAINTREF* FillOf(OBJ* o) {
  ATTR* fill = OBJ_find_attribute(o, &ATTR_is_fillpaint);
  return fill ? &reinterpret_cast<FILLPAINT*>(fill)->ref : nullptr;
}

class OdlQuorPdfImageLp : public BuilderPageTest {
 protected:
  OdlQuorPdfImageLp() : BuilderPageTest("imagelp", true) {}
  void SetUp() override {
    BuilderPageTest::SetUp();
    images = (folder / "img").string();
    IO_set_load_option("QUOR_IMGDIR", kIO_Text, images.c_str());
    IO_set_load_option("QUOR_IMGNAME", kIO_Text, (folder / "job.pdf").c_str());
    b->SetInputPath((folder / "job.pdf").c_str());
  }
  void TearDown() override {
    const std::string none;
    IO_set_load_option("QUOR_IMGDIR", kIO_Text, none.c_str());
    IO_set_load_option("QUOR_IMGNAME", kIO_Text, none.c_str());
    SetLpMode(1);
    BuilderPageTest::TearDown();
  }
  static void SetLpMode(int32_t mode) { IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &mode); }
  // A handler of the full foreign mode (NONATIVE 2).
  std::unique_ptr<ImageObjectHandler> Handler() {
    const int32_t two = 2;
    b->Option("NONATIVE", &two, kVURO_Integer);
    return std::make_unique<ImageObjectHandler>(b);
  }
  // The one-bit image of kBits through the handler as the type: the answer of its offer (the data
  // follows and the image is placed when it is accepted).
  int32_t Feed(ImageObjectHandler& h, int32_t type, const char* master = nullptr, const char* name = "") {
    OfferedDataMode offered{kRows, kColumns, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    ImageHints hints{0, 0, ODL_REUSE_NEVER, master, nullptr};
    const int32_t answer = h.ObjectImage(0, name, type, kImage, 1, 0, 0, &offered, &requested, &hints);
    if (answer != ODL_AcceptImageAsIs) return answer;
    h.Binary(kRows, kBits);
    h.EndObject();
    h.PlaceCompleted();
    return answer;
  }
  // The object placed just before o on the page (null when none).
  OBJ* Before(OBJ* o) {
    std::vector<OBJ*>* objects = b->Structure().PageObjects();
    if (!objects) return nullptr;
    const auto at = std::find(objects->begin(), objects->end(), o);
    return at == objects->end() || at == objects->begin() ? nullptr : *(at - 1);
  }
  // The box of a single tone: a rectangle of the image's area in the first plane's ink at 0 %.
  void ExpectWhiteBox(OBJ* box, OBJ* image) {
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(OBJ_is_cntobj(box));
    EXPECT_EQ(CNTOBJ_contour_count(box), 1);
    LWQ_FBox a{};
    BOX_get_bbox(&a, box);
    EXPECT_NEAR(a.xmax - a.xmin, kColumns * 2.54, 1e-3);
    EXPECT_NEAR(a.ymax - a.ymin, kRows * 2.54, 1e-3);
    if (image && OBJ_is_ctobj(image)) {
      LWQ_FBox c{};
      BOX_get_bbox(&c, image);
      EXPECT_NEAR(a.xmin, c.xmin, 1e-3);
      EXPECT_NEAR(a.ymin, c.ymin, 1e-3);
    }
    const PAINTREF* ref = FillOf(box);
    ASSERT_NE(ref, nullptr);
    PAINT* paint = ref->paint ? PAI_handle_solid(ref->paint) : nullptr;
    ASSERT_NE(paint, nullptr);
    ASSERT_EQ(SOLID_ink_count(paint), 1);
    EXPECT_TRUE(INK_process_index(SOLID_entry(paint, 0)->ink, 4));
    EXPECT_EQ(SOLID_entry(paint, 0)->tint, 0);
  }
  // The rows Ghostscript fills from the contours of a placed object, taken back to the stream
  // image's pixel grid (a row per image row, '#' ink), under the rule.
  std::vector<std::string> FilledBack(OBJ* contours, const char* rule, const std::string& stem) {
    double m[6], inverse[6];
    Concat(kImage, b->GetMatrix(), m);
    Invert(m, inverse);
    std::vector<std::vector<LWQ_FPoint>> polygons = ContourPolygons(contours);
    for (auto& polygon : polygons)
      for (LWQ_FPoint& p : polygon) {
        const double x = p.x, y = p.y;
        p.x = float(x * inverse[0] + y * inverse[2] + inverse[4]);
        p.y = float(x * inverse[1] + y * inverse[3] + inverse[5]);
      }
    return GhostscriptFill(polygons, kColumns, kRows, rule, (folder / stem).string());
  }
  std::string images;
};

}  // namespace

// An external LP file is loaded back by the LP mode: in mode 2 a single tone becomes contours
// through the kernel's LP reader, over a box in its ink at 0 % that keeps its white; the
// contours fill back to the image's set pixels. A copy-dot image is loaded as a CT definition
// of its file, with the same box.
TEST_F(OdlQuorPdfImageLp, ExternalLpFilesAreLoadedBackInTheLpModeWithTheirWhite) {
  EnvScope all({{"ODLQUORPDF_ALLEXTERNAL", "1"}});
  SetLpMode(2);
  auto h = Handler();
  ASSERT_EQ(Feed(*h, ODL_SINGLE_TONE), ODL_AcceptImageAsIs);
  EXPECT_EQ(fs::path(h->LastFile()).extension(), ".lp");
  OBJ* contours = h->LastPlaced();
  ASSERT_NE(contours, nullptr);
  ASSERT_TRUE(OBJ_is_cntobj(contours));
  ExpectWhiteBox(Before(contours), nullptr);
  if (GhostscriptAvailable()) {
    for (const char* rule : {"fill", "eofill"})
      EXPECT_EQ(FilledBack(contours, rule, std::string("external_") + rule), RowsOfBits()) << rule;
  }

  ASSERT_EQ(Feed(*h, ODL_COPYDOT), ODL_AcceptImageAsIs);
  OBJ* ct = h->LastPlaced();
  ASSERT_NE(ct, nullptr);
  ASSERT_TRUE(OBJ_is_ctobj(ct));
  EXPECT_EQ(std::string(CTDEF_get_filename(CTOBJ_of(ct)->definition)), h->LastFile());
  ExpectWhiteBox(Before(ct), ct);
}

// An LP master is placed from its file without its data: the master itself as a CT definition,
// the file written for an original (found in the OPI list) in the LP mode, as contours that fill
// back to the file's pixels; both keep their white through the box. A written file that the LP
// reader refuses places nothing, not even its box.
TEST_F(OdlQuorPdfImageLp, LpMastersArePlacedFromTheirFilesWithTheirWhite) {
  const std::string master = WriteLp((folder / "art.lp").string(), RowsOfBits());
  auto h = Handler();
  SetLpMode(2);
  ASSERT_EQ(Feed(*h, ODL_SINGLE_TONE, master.c_str()), ODL_RefuseImage);
  OBJ* ct = h->LastPlaced();
  ASSERT_NE(ct, nullptr);
  ASSERT_TRUE(OBJ_is_ctobj(ct));
  EXPECT_EQ(std::string(CTDEF_get_filename(CTOBJ_of(ct)->definition)), master);
  ExpectWhiteBox(Before(ct), ct);

  const std::string original = (folder / "art.tif").string();
  std::ofstream(original) << "not read";
  h->OpiList().Register(original, master, false);
  ASSERT_EQ(Feed(*h, ODL_SINGLE_TONE, original.c_str()), ODL_RefuseImage);
  OBJ* contours = h->LastPlaced();
  ASSERT_NE(contours, nullptr);
  ASSERT_TRUE(OBJ_is_cntobj(contours));
  ExpectWhiteBox(Before(contours), nullptr);
  if (GhostscriptAvailable()) {
    EXPECT_EQ(FilledBack(contours, "eofill", "master"), RowsOfBits());
  }

  // A file whose lines are damaged (its header intact).
  const std::string cut = WriteLp((folder / "cut.lp").string(), RowsOfBits());
  {
    const auto size = fs::file_size(cut);
    std::fstream f(cut, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(kGRO_HeaderSize);
    for (auto i = uintmax_t(kGRO_HeaderSize); i < size; ++i) f.put(char(0xFF));
  }
  const std::string other = (folder / "cut.tif").string();
  std::ofstream(other) << "not read";
  h->OpiList().Register(other, cut, false);
  const size_t before = b->Structure().PageObjects()->size();
  EXPECT_EQ(Feed(*h, ODL_SINGLE_TONE, other.c_str()), ODL_RefuseImage);
  EXPECT_EQ(h->LastPlaced(), nullptr);
  EXPECT_EQ(b->Structure().PageObjects()->size(), before);
}

// A mask under procedural colouring becomes the builder's own path of its traced contours,
// filled even-odd like any path of the stream: the path fills back to the mask's set pixels.
TEST_F(OdlQuorPdfImageLp, AMaskUnderProceduralColouringIsFilledAsItsContours) {
  b->State().gs->procColor = 1;
  struct Restore {
    ODL_TQUORPDF* b;
    ~Restore() { b->State().gs->procColor = 0; }
  } restore{b};
  ImageObjectHandler& h = *b->Images();
  ASSERT_EQ(Feed(h, ODL_IMAGE_MASK), ODL_AcceptImageAsIs);
  OBJ* path = h.LastPlaced();
  ASSERT_NE(path, nullptr);
  ASSERT_TRUE(OBJ_is_cntobj(path));
  EXPECT_GE(CNTOBJ_contour_count(path), 2);
  if (GhostscriptAvailable()) {
    EXPECT_EQ(FilledBack(path, "eofill", "proc"), RowsOfBits());
  }
}

// Outside native mode an internal one-bit single tone in LP mode 2 becomes contours traced from
// the image over a box in its ink at 0 %; in LP mode 1 it is saved as a native LP file of a
// generated name and placed from it over the same box, and under an opacity box and image are
// grouped: the group takes the opacity, the image inside is opaque. A mask in LP mode 1 is saved
// and placed without a box.
TEST_F(OdlQuorPdfImageLp, InternalBitmapsAreTracedOrSavedAsLpFilesByTheLpMode) {
  auto h = Handler();
  SetLpMode(2);
  ASSERT_EQ(Feed(*h, ODL_SINGLE_TONE), ODL_AcceptImageAsIs);
  ASSERT_TRUE(h->UsesInternal());
  OBJ* contours = h->LastPlaced();
  ASSERT_NE(contours, nullptr);
  ASSERT_TRUE(OBJ_is_cntobj(contours));
  ExpectWhiteBox(Before(contours), nullptr);
  if (GhostscriptAvailable()) {
    EXPECT_EQ(FilledBack(contours, "eofill", "traced"), RowsOfBits());
  }

  SetLpMode(1);
  ASSERT_EQ(Feed(*h, ODL_SINGLE_TONE), ODL_AcceptImageAsIs);
  ASSERT_TRUE(h->UsesInternal());
  OBJ* ct = h->LastPlaced();
  ASSERT_NE(ct, nullptr);
  ASSERT_TRUE(OBJ_is_ctobj(ct));
  const std::string saved = CTDEF_get_filename(CTOBJ_of(ct)->definition);
  EXPECT_EQ(fs::path(saved).parent_path(), fs::path(images));
  EXPECT_EQ(fs::path(saved).extension(), ".lp");
  EXPECT_EQ(IO_get_file_type(saved.c_str()), 7);
  ExpectWhiteBox(Before(ct), ct);
  const PAINTREF* opaque = FillOf(ct);
  ASSERT_NE(opaque, nullptr);
  EXPECT_EQ(opaque->opacity, 1);

  b->State().gs->constantAlpha = 0.5;
  ASSERT_EQ(Feed(*h, ODL_SINGLE_TONE), ODL_AcceptImageAsIs);
  b->State().gs->constantAlpha = 1;
  OBJ* group = h->LastPlaced();
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(OBJ_is_combi(group));
  EXPECT_TRUE(group->flags & OBJ_SELECTABLE);
  const PAINTREF* outer = group->group;
  ASSERT_NE(outer, nullptr);
  EXPECT_FLOAT_EQ(outer->opacity, 0.5f);
  OBJ* box = group->first_child;
  ASSERT_NE(box, nullptr);
  OBJ* image = box->next;
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(OBJ_is_ctobj(image));
  ExpectWhiteBox(box, image);
  const PAINTREF* inner = FillOf(image);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->opacity, 1);
  EXPECT_EQ(inner->flags & (PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT), 0u);

  // A mask too large to become objects of its bitmap stays internal and is saved too.
  constexpr int kWide = 520;
  OfferedDataMode offered{2, kWide, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  ImageHints hints{0, 0, ODL_REUSE_NEVER, nullptr, nullptr};
  ASSERT_EQ(h->ObjectImage(0, "", ODL_IMAGE_MASK, kImage, 1, 0, 0, &offered, &requested, &hints), ODL_AcceptImageAsIs);
  ASSERT_TRUE(h->UsesInternal());
  const std::vector<uint8_t> data(size_t(h->Expected()), 0xA5);
  h->Binary(int64_t(data.size()), data.data());
  h->EndObject();
  OBJ* mask = h->PlaceCompleted();
  ASSERT_NE(mask, nullptr);
  ASSERT_TRUE(OBJ_is_ctobj(mask));
  EXPECT_EQ(IO_get_file_type(CTDEF_get_filename(CTOBJ_of(mask)->definition)), 7);
  OBJ* before = Before(mask);
  EXPECT_TRUE(before == nullptr || before == group);
}

// A blank one-bit image traced in LP mode 2 keeps its white: single tones and copy-dot images
// get their box, only their empty contours are dropped.
TEST_F(OdlQuorPdfImageLp, BlankTracedBitmapsKeepTheirBox) {
  auto h = Handler();
  SetLpMode(2);
  for (const int32_t type : {ODL_SINGLE_TONE, ODL_COPYDOT}) {
    SCOPED_TRACE(type);
    OfferedDataMode offered{kRows, kColumns, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    ImageHints hints{0, 0, ODL_REUSE_NEVER, nullptr, nullptr};
    ASSERT_EQ(h->ObjectImage(0, "", type, kImage, 1, 0, 0, &offered, &requested, &hints), ODL_AcceptImageAsIs);
    ASSERT_TRUE(h->UsesInternal());
    const uint8_t blank[kRows] = {};
    h->Binary(kRows, blank);
    h->EndObject();
    const size_t before = b->Structure().PageObjects()->size();
    EXPECT_EQ(h->PlaceCompleted(), nullptr);
    std::vector<OBJ*>* objects = b->Structure().PageObjects();
    ASSERT_EQ(objects->size(), before + 1);
    ExpectWhiteBox(objects->back(), nullptr);
  }
}

// A two-colour mask placed from an LP file keeps its zero bits through one box of the zero
// bits' colour (colour slot 2) under it: in LP mode 1 the box of the definition's placement, in
// LP mode 2 the box of the traced file.
TEST_F(OdlQuorPdfImageLp, ATwoColourMaskFromAnLpFileGetsOneBoxOfItsSecondColour) {
  b->DefColorant(1, "normal", "Gold", nullptr);
  b->DefColorant(2, "process", "Cyan", nullptr);
  const int32_t cyan[2] = {2, 0}, gold[2] = {1, 0};
  const double forty[2] = {40, 0}, full[2] = {100, 0};
  b->DefColor(1, cyan, forty);
  b->DefColor(2, gold, full);
  const std::string master = WriteLp((folder / "two.lp").string(), RowsOfBits());
  const std::string original = (folder / "two.tif").string();
  std::ofstream(original) << "not read";
  auto h = Handler();
  SetLpMode(2);
  h->OpiList().Register(original, master, false);
  // The master itself loads in mode 1, the file written for the original in the LP mode (2).
  for (const std::string& file : {master, original}) {
    SCOPED_TRACE(file);
    const size_t before = b->Structure().PageObjects()->size();
    ASSERT_EQ(Feed(*h, ODL_INDEXED, file.c_str()), ODL_RefuseImage);
    ASSERT_TRUE(h->TwoColour());
    OBJ* placed = h->LastPlaced();
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(OBJ_is_ctobj(placed), file == master);
    EXPECT_EQ(OBJ_is_cntobj(placed), file == original);
    std::vector<OBJ*>* objects = b->Structure().PageObjects();
    ASSERT_EQ(objects->size(), before + 2) << "one box and the mask";
    OBJ* box = Before(placed);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(OBJ_is_cntobj(box));
    const PAINTREF* ref = FillOf(box);
    ASSERT_NE(ref, nullptr);
    PAINT* paint = ref->paint ? PAI_handle_solid(ref->paint) : nullptr;
    ASSERT_NE(paint, nullptr);
    ASSERT_EQ(SOLID_ink_count(paint), 1);
    EXPECT_TRUE(INK_process_index(SOLID_entry(paint, 0)->ink, 1));
    EXPECT_NEAR(SOLID_entry(paint, 0)->tint, 0.4, 1e-6);
  }
}

// An image offered again under its name maps the stored definition's inks onto the current
// colour slots again: with the same colours the definition keeps the document's inks; when a
// slot now holds another ink the object is painted through the slots' paints.
TEST_F(OdlQuorPdfImageLp, AnImageRepeatedByNameTriesThePaintMapAgain) {
  b->DefColorant(2, "process", "Cyan", nullptr);
  b->DefColorant(3, "process", "Magenta", nullptr);
  b->DefColorant(4, "process", "Yellow", nullptr);
  const double full[1] = {100};
  auto slot = [&](int32_t number, int32_t colorant) {
    const int32_t colorants[2] = {colorant, 0};
    b->SetColor(number, colorants, full);
  };
  slot(1, 2);
  slot(2, 3);
  ImageObjectHandler& h = *b->Images();
  OfferedDataMode offered{2, 2, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  ASSERT_EQ(h.ObjectImage(0, "pic", ODL_SINGLE_TONE, kImage, 2, 0, 0, &offered, &requested, nullptr),
            ODL_AcceptImageAsIs);
  const std::vector<uint8_t> data(8, 200);
  h.Binary(int64_t(data.size()), data.data());
  h.EndObject();
  OBJ* first = h.PlaceCompleted();
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(CTOBJ_has_channel_paints(first));

  EXPECT_EQ(h.ObjectImage(0, "PIC", ODL_SINGLE_TONE, kImage, 2, 0, 0, &offered, &requested, nullptr), ODL_RefuseImage);
  OBJ* same = h.LastPlaced();
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(CTOBJ_of(same)->definition, CTOBJ_of(first)->definition);
  EXPECT_FALSE(CTOBJ_has_channel_paints(same));

  slot(2, 4);
  EXPECT_EQ(h.ObjectImage(0, "pic", ODL_SINGLE_TONE, kImage, 2, 0, 0, &offered, &requested, nullptr), ODL_RefuseImage);
  OBJ* other = h.LastPlaced();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(CTOBJ_of(other)->definition, CTOBJ_of(first)->definition);
  ASSERT_TRUE(CTOBJ_has_channel_paints(other));
  PAINT_HANDLE* paint = CTOBJ_get_channel_paint(other, 1);
  ASSERT_NE(paint, nullptr);
  SOLID_ENTRY* entry = SOLID_entry(paint->paint, 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(INK_process_index(entry->ink, 3));
}

// A mask that will be used several times is traced once into a shared definition of the
// document and placed by a reference; a repeat by its ID places another reference to the same
// definition, whose contours fill back to the mask's pixels.
TEST_F(OdlQuorPdfImageLp, ATracedMaskUsedSeveralTimesIsASharedDefinition) {
  ImageObjectHandler& h = *b->Images();
  OfferedDataMode offered{kRows, kColumns, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  const ImageHints hints{0, 0, ODL_REUSE_SEVERAL, nullptr, nullptr};
  const int32_t id = h.ObjectImage(0, "", ODL_IMAGE_MASK, kImage, 1, 0, 0, &offered, &requested, &hints);
  ASSERT_GT(id, 0);
  ASSERT_FALSE(h.UsesInternal());
  h.Binary(kRows, kBits);
  h.EndObject();
  OBJ* reference = h.PlaceCompleted();
  ASSERT_NE(reference, nullptr);
  ASSERT_TRUE(OBJ_is_refobj(reference));
  OBJ* definition = REFOBJ_of(reference)->definition;
  ASSERT_NE(definition, nullptr);
  ASSERT_TRUE(OBJ_is_libdef(definition));
  OBJ* contours = LIBDEF_of(definition)->contents;
  ASSERT_NE(contours, nullptr);
  ASSERT_TRUE(OBJ_is_cntobj(contours));
  EXPECT_NE(FillOf(reference), nullptr);

  OBJ* again = h.Repeat(uint32_t(id));
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(OBJ_is_refobj(again));
  EXPECT_EQ(REFOBJ_of(again)->definition, definition);
  if (GhostscriptAvailable()) {
    // The definition's contours placed by the reference's matrix.
    OBJ* placed = OBJ_copy(contours);
    OBJ_transform(placed, &REFOBJ_of(again)->matrix);
    EXPECT_EQ(FilledBack(placed, "eofill", "shared"), RowsOfBits());
    OBJ_delete(&placed);
  }
}

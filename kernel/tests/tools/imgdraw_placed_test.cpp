// The separations display of a placed kernel document: its contents rendered through the blend
// composer into one plane per distinct separation of its inks and an alpha plane, with the
// file's ink definitions taken for the render when they differ from the document's and the ink
// table put back afterwards.
#include <gtest/gtest.h>
#include <algorithm>

#include <cstdlib>
#include <string>
#include <vector>

#include "compositing/compo.h"
#include "compositing/dcaprocessor.h"
#include "compositing/ict.h"
#include "compositing/visu.h"
#include "compositing/xlibvisu.h"
#include "document/settings.h"
#include "geometry/blendcomp.h"
#include "geometry/ictio.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/libobj.h"
#include "model/ptra.h"
#include "model/render_format.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/paintattr.h"
#include "model/xlib.h"
#include "model/fontd.h"
#include "model/embed.h"
#include "document/grotxt.h"
#include "compositing/worktime.h"
#include "tools/attrtools.h"
#include "tools/contour.h"
#include "placed_test_util.h"
#include "tools/imgdraw.h"
#include "tools/objrender.h"
#include "tools/render.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

class PlacedSeparations : public OpenKernelTest {
 protected:
  PlacedSeparations() : OpenKernelTest("imgdraw-placed") {}
  void SetUp() override {
    OpenKernelTest::SetUp();
    XLIBVISU_init();
  }

  // A 100 x 100 document of a 100 % cyan rectangle (10, 10) .. (40, 30) and a 50 % spot
  // rectangle (60, 60) .. (90, 90), written and placed; the placed file with its contents.
  OBJ* PlacedDocument() {
    Fresh(100, 100);
    INK* spot = INK_create(nullptr, "Placed Spot");
    spot->rgb[0] = 0.8f;
    spot->colour_flags |= INK_RGB_VALID;
    spot = INKDB_register(&spot);
    OBJ* cyan = CNTOBJ_new_rectangle(10, 10, 30, 20);
    OBJ_append_attribute(cyan, FILLPAINT_new_with(SOLID_new_handle(Process("Cyan"), 1.0)));
    OBJ_insert_last(Layer(), cyan);
    OBJ* other = CNTOBJ_new_rectangle(60, 60, 30, 30);
    OBJ_append_attribute(other, FILLPAINT_new_with(SOLID_new_handle(spot, 0.5)));
    OBJ_insert_last(Layer(), other);
    const std::string path = Path("placed.grs");
    EXPECT_NE(Write(path), 0);
    Fresh(100, 100);
    OBJ* xlib = XLIB_new(path.c_str(), 0);
    XLIB_of(xlib)->file_kind = 2;
    EXPECT_EQ(XLIB_ensure_loaded(xlib), 1);
    return xlib;
  }
  // A reference in the current layer, at the identity and filled with 100 % black, to a new
  // definition of the placed file among the document's definitions.
  OBJ* BlackReference(OBJ* xlib) {
    OBJ* definition = XLIBDEF_new(xlib);
    OBJ*& definitions = DOC_of(KRN_current_document())->containers[1];
    if (!definitions) definitions = COMBI_new();
    OBJ_insert_last(definitions, definition);
    const LWQ_TMatrix place;
    OBJ* reference = REFOBJ_new(&place, definition);
    OBJ_append_attribute(reference, FILLPAINT_new_with(SOLID_new_handle(Process("Black"), 1.0)));
    OBJ_insert_last(Layer(), reference);
    return reference;
  }
  // A cleared multi-ink buffer of the separations.
  static PBUF* Plates(int rows, int columns) {
    PBUF* b = PBUF_new_alpha(0, rows, 0, columns, SEP_count_mode(SEP_get_mode()));
    PBUF_clear(b);
    return b;
  }
  // A render of the object into the buffer at the scale (window and view the buffer's box).
  static void Render(OBJ* o, PBUF* b, double scale, int level = -1) {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, scale, 0, 0, scale};
    COMPO_set_matrix(&m);
    COMPO_set_window(b->y0, b->y1, b->x0, b->x1);
    COMPO_set_view_rect(b->y0, b->y1, b->x0, b->x1);
    COMPO_set_cache_level(level);
    RENDER_set_paint_filter(1);
    RENDER_set_composite_buffer(b, nullptr, 1);
    RENDER_object(o);
    RENDER_flush();
  }
  // The plate of the separation of the document ink of the name, or null.
  static const std::uint8_t* Plate(PBUF* b, const char* name) {
    const int mode = SEP_get_mode();
    for (int i = 0; i < SEP_count_mode(mode); ++i) {
      SEP_RECORD* s = SEP_get(i, mode);
      INK* ink = s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
      if (ink && std::string(ink->name) == name) return PBUF_plane(b, i);
    }
    return nullptr;
  }
  // The file ink of the name, or -1.
  static int InkIndex(OBJ* xlib, const char* name) {
    XLIB* x = XLIB_of(xlib);
    for (int i = 0; i < x->ink_count; ++i)
      if (x->file_inks[i] && std::string(x->file_inks[i]->name) == name) return i;
    return -1;
  }
  // The plane (from 1) of the separations display that the separation map gives the file ink,
  // or 0.
  static int MapPlane(OBJ* xlib, int ink) {
    XLIB_INK_LIST* list = XLIB_get_separation_map(xlib);
    if (!list || ink < 0) return 0;
    SEP_RECORD* own = SeparationOf(xlib, ink);
    for (int k = 0; k < list->count; ++k)
      if (list->items[k] == ink || (own && SeparationOf(xlib, list->items[k]) == own)) return k + 1;
    return 0;
  }
  // The separation of the document ink a file ink is mapped to, in the mode of the display.
  static SEP_RECORD* SeparationOf(OBJ* xlib, int ink) {
    XLIB* x = XLIB_of(xlib);
    INK* document = x->db_map ? x->db_map[ink] : nullptr;
    if (!document) return nullptr;
    const int previous = SEP_set_mode(0);
    SEP_RECORD* s = SEP_of_ink(document, SEP_get_mode());
    SEP_set_mode(previous);
    return s;
  }
  // The sample of plane p (from 1) at the point in millimetres of the 72 ppi display.
  static int At(ICT_Image* image, int plane, double x, double y) {
    const int row = int(y * 72 / 25.4), column = int(x * 72 / 25.4);
    std::vector<std::uint8_t> line(std::size_t(ICT_get_width(image)));
    EXPECT_TRUE(ICT_get_byte_line(image, row, plane, 0, line.data()));
    return line[std::size_t(column)];
  }
};

TEST_F(PlacedSeparations, ThePlacedDocumentIsRenderedIntoThePlanesOfItsSeparations) {
  OBJ* xlib = PlacedDocument();
  const int cyan = InkIndex(xlib, "C"), spot = InkIndex(xlib, "Placed Spot");
  ASSERT_GE(cyan, 0);
  ASSERT_GE(spot, 0);
  const int inks = INKDB_count();
  XLIB_INK_LIST* distinct = XLIB_get_ink_list(xlib);
  ASSERT_NE(distinct, nullptr);
  const std::vector<std::int32_t> distinctItems(distinct->items, distinct->items + distinct->count);
  EXPECT_NE(std::find(distinctItems.begin(), distinctItems.end(), cyan), distinctItems.end());
  // A composition over the process-wide parameter set is being set up meanwhile: it keeps its
  // separations and resolution.
  blendcomp_reset();
  PTRA* outer = PTRA_new(2);
  PTRA_push(outer, SEP_get(0, SEP_get_mode()));
  blendcomp_set_objects(outer);
  blendcomp_set_resolution(12.5);
  PTRA* kept = blendcomp_params()->separations;
  ICT_Image* image = nullptr;
  int h = 0, w = 0, planes = 0, bits = 0, alpha = 0;
  ASSERT_EQ(XLIB_render_display(xlib, &image, &h, &w, &planes, &bits, &alpha), 1);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(blendcomp_params()->separations, kept);
  ASSERT_EQ(PTRA_count(kept), 1);
  EXPECT_EQ(PTRA_get(kept, 0), PTRA_get(outer, 0));
  EXPECT_EQ(blendcomp_params()->resolution, 12.5);
  blendcomp_reset();
  PTRA_delete(&outer);
  EXPECT_EQ(alpha, 1);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(h, ICT_get_height(image));
  EXPECT_NEAR(w, 100 * 72 / 25.4, 2);
  // The separation map names the first ink of each plane; the distinct-ink list stays the
  // file's distinct, non-technical inks.
  XLIB_INK_LIST* list = XLIB_get_separation_map(xlib);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(XLIB_get_ink_list(xlib), distinct);
  EXPECT_EQ(std::vector<std::int32_t>(distinct->items, distinct->items + distinct->count), distinctItems);
  EXPECT_EQ(planes, list->count + 1);
  int cyanPlane = 0, spotPlane = 0;
  for (int k = 0; k < list->count; ++k) {
    if (list->items[k] == cyan) cyanPlane = k + 1;
    if (list->items[k] == spot) spotPlane = k + 1;
  }
  ASSERT_GT(cyanPlane, 0);
  ASSERT_GT(spotPlane, 0);
  EXPECT_EQ(At(image, cyanPlane, 25, 20), 255);
  EXPECT_EQ(At(image, spotPlane, 25, 20), 0);
  EXPECT_NEAR(At(image, spotPlane, 75, 75), 128, 1);
  EXPECT_EQ(At(image, cyanPlane, 75, 75), 0);
  EXPECT_EQ(At(image, planes, 25, 20), 255);
  EXPECT_EQ(At(image, planes, 50, 45), 0);
  EXPECT_EQ(INKDB_count(), inks);
  ICT_delete(&image);
  OBJ_delete(&xlib);
}

TEST_F(PlacedSeparations, AFileInkThatDiffersIsUsedForTheRenderAndTheInkTableIsPutBack) {
  OBJ* xlib = PlacedDocument();
  XLIB* x = XLIB_of(xlib);
  const int spot = InkIndex(xlib, "Placed Spot");
  ASSERT_GE(spot, 0);
  ASSERT_NE(x->db_map, nullptr);
  INK* document = x->db_map[spot];
  ASSERT_NE(document, nullptr);
  // The file's spot has another screen angle than the document's.
  x->file_inks[spot]->angle = document->angle + 15;
  ASSERT_FALSE(INK_equal_full(document, x->file_inks[spot]));
  INK* before = INK_copy(document);
  INK* file = INK_copy(x->file_inks[spot]);
  const int inks = INKDB_count();
  ICT_Image* image = nullptr;
  int h = 0, w = 0, planes = 0, bits = 0, alpha = 0;
  ASSERT_EQ(XLIB_render_display(xlib, &image, &h, &w, &planes, &bits, &alpha), 1);
  EXPECT_GE(planes, 3);
  // The contents are on the planes of their inks, the alpha plane where anything is painted.
  const int cyanPlane = MapPlane(xlib, InkIndex(xlib, "C")), spotPlane = MapPlane(xlib, spot);
  ASSERT_GT(cyanPlane, 0);
  ASSERT_GT(spotPlane, 0);
  EXPECT_NE(cyanPlane, spotPlane);
  EXPECT_EQ(At(image, cyanPlane, 25, 20), 255);
  EXPECT_EQ(At(image, spotPlane, 25, 20), 0);
  EXPECT_NEAR(At(image, spotPlane, 75, 75), 128, 1);
  EXPECT_EQ(At(image, cyanPlane, 75, 75), 0);
  EXPECT_EQ(At(image, cyanPlane, 50, 45), 0);
  EXPECT_EQ(At(image, planes, 25, 20), 255);
  EXPECT_EQ(At(image, planes, 75, 75), 255);
  EXPECT_EQ(At(image, planes, 50, 45), 0);
  // The document ink and the file ink are as they were; the ink table holds what it held.
  EXPECT_TRUE(INK_equal_full(document, before));
  EXPECT_TRUE(INK_equal_full(x->file_inks[spot], file));
  EXPECT_EQ(INKDB_count(), inks);
  EXPECT_EQ(x->db_map[spot], document);
  // The contents' own copy of the document ink has the document's settings again.
  if (x->local_map && x->local_map[spot]) {
    EXPECT_EQ(x->local_map[spot]->angle, document->angle);
  }
  INK_free(&before);
  INK_free(&file);
  ICT_delete(&image);
  OBJ_delete(&xlib);
}

// A file ink replaced by another document ink renders on the plane of that ink's separation,
// beside the file ink already mapped there; no plane of its own is left for it.
TEST_F(PlacedSeparations, AReplacedInkIsRenderedOnThePlaneOfItsNewInk) {
  OBJ* xlib = PlacedDocument();
  XLIB* x = XLIB_of(xlib);
  const int cyan = InkIndex(xlib, "C"), spot = InkIndex(xlib, "Placed Spot");
  ASSERT_GE(cyan, 0);
  ASSERT_GE(spot, 0);
  ASSERT_NE(x->db_map, nullptr);
  INK* target = x->db_map[cyan];
  ASSERT_NE(target, nullptr);
  XLIB_replace_ink(xlib, x->db_map[spot], target);
  ASSERT_EQ(x->db_map[spot], target);
  const int inks = INKDB_count();
  ICT_Image* image = nullptr;
  int h = 0, w = 0, planes = 0, bits = 0, alpha = 0;
  ASSERT_EQ(XLIB_render_display(xlib, &image, &h, &w, &planes, &bits, &alpha), 1);
  const int cyanPlane = MapPlane(xlib, cyan);
  ASSERT_GT(cyanPlane, 0);
  EXPECT_EQ(MapPlane(xlib, spot), cyanPlane);
  XLIB_INK_LIST* map = XLIB_get_separation_map(xlib);
  ASSERT_NE(map, nullptr);
  // One plane for the two, named by the first of them.
  EXPECT_EQ(
      std::count(map->items, map->items + map->count, spot) + std::count(map->items, map->items + map->count, cyan), 1);
  EXPECT_EQ(planes, map->count + 1);
  EXPECT_EQ(At(image, cyanPlane, 25, 20), 255);
  EXPECT_NEAR(At(image, cyanPlane, 75, 75), 128, 1);
  EXPECT_EQ(At(image, cyanPlane, 50, 45), 0);
  for (int p = 1; p < planes; ++p)
    if (p != cyanPlane) {
      EXPECT_EQ(At(image, p, 25, 20), 0) << p;
      EXPECT_EQ(At(image, p, 75, 75), 0) << p;
    }
  EXPECT_EQ(At(image, planes, 75, 75), 255);
  EXPECT_EQ(INKDB_count(), inks);
  EXPECT_EQ(x->db_map[spot], target);
  ICT_delete(&image);
  OBJ_delete(&xlib);
}

// A reference to the placed document, rendered into a multi-ink buffer of the separations at
// 72 ppi, shows the placed page's colours on the plates of their inks through the placed file's
// separations display.
TEST_F(PlacedSeparations, AReferenceShowsThePlacedPageOnThePlatesOfItsInks) {
  OBJ* xlib = PlacedDocument();
  OBJ* reference = BlackReference(xlib);
  const double scale = 72 / 25.4;
  const int size = int(100 * scale);
  PBUF* b = Plates(size, size);
  ASSERT_EQ(XLIB_of(xlib)->display_mode, 2);
  DCA_reset_stats();
  Render(reference, b, scale);
  // Drawn as an image through the display cache, not from the contents.
  EXPECT_EQ(DCA_stats()->built, 1);
  auto at = [&](const std::uint8_t* p, double x, double y) {
    return int(p[std::size_t(int(y * scale)) * std::size_t(size) + std::size_t(int(x * scale))]);
  };
  const std::uint8_t* cyan = Plate(b, "C");
  const std::uint8_t* spot = Plate(b, "Placed Spot");
  ASSERT_NE(cyan, nullptr);
  ASSERT_NE(spot, nullptr);
  EXPECT_EQ(at(cyan, 25, 20), 255);
  EXPECT_EQ(at(spot, 25, 20), 0);
  EXPECT_NEAR(at(spot, 75, 75), 128, 1);
  EXPECT_EQ(at(cyan, 75, 75), 0);
  EXPECT_EQ(at(cyan, 50, 45), 0);
  EXPECT_EQ(at(spot, 50, 45), 0);
  PBUF_free(&b);
}

// Two placements of one placed document with the display transform's linear part, rendered at
// a cache level, share one buffer of the placed file's cache, shifted to each placement; a
// third, scaled placement draws through its own cache.
TEST_F(PlacedSeparations, RepeatedPlacementsShareOneBuffer) {
  OBJ* xlib = PlacedDocument();
  OBJ* definition = XLIBDEF_new(xlib);
  OBJ*& definitions = DOC_of(KRN_current_document())->containers[1];
  if (!definitions) definitions = COMBI_new();
  OBJ_insert_last(definitions, definition);
  OBJ* page = Layer();
  const LWQ_TMatrix at[3] = {{0, 0, 0.4, 0, 0, 0.4}, {50, 0, 0.4, 0, 0, 0.4}, {0, 50, 0.2, 0, 0, 0.2}};
  std::vector<OBJ*> references;
  for (const LWQ_TMatrix& m : at) {
    OBJ* reference = REFOBJ_new(&m, definition);
    OBJ_append_attribute(reference, FILLPAINT_new_with(SOLID_new_handle(Process("Black"), 1.0)));
    OBJ_insert_last(page, reference);
    references.push_back(reference);
  }
  // The display transform takes the linear part that more than half of the placements share:
  // a placement that moves tells the definition.
  const LWQ_TMatrix still{};
  OBJ_transform(references[0], &still);
  ASSERT_EQ(XLIB_of(xlib)->display_transform[2], 0.4);
  const double scale = 72 / 25.4;
  const int size = int(100 * scale);
  PBUF* b = Plates(size, size);
  DCA_reset_stats();
  Render(page, b, scale, 0);
  EXPECT_EQ(DCA_stats()->built, 2);
  EXPECT_EQ(DCA_stats()->reused, 1);
  const std::uint8_t* cyan = Plate(b, "C");
  ASSERT_NE(cyan, nullptr);
  // The cyan rectangle (10, 10) .. (40, 30) of each placement.
  auto at_mm = [&](double x, double y) {
    return int(cyan[std::size_t(int(y * scale)) * std::size_t(size) + std::size_t(int(x * scale))]);
  };
  EXPECT_EQ(at_mm(0.4 * 25, 0.4 * 20), 255);
  EXPECT_EQ(at_mm(50 + 0.4 * 25, 0.4 * 20), 255);
  EXPECT_EQ(at_mm(0.2 * 25, 50 + 0.2 * 20), 255);
  EXPECT_EQ(at_mm(0.4 * 45, 0.4 * 20), 0);
  EXPECT_EQ(at_mm(50 + 0.4 * 45, 0.4 * 20), 0);
  PBUF_free(&b);
}

// A placed CMYK image of its own file (a CT file of the image's pixels), drawn from its whole
// data (CT quality 6), gives each channel on its process plate.
TEST_F(PlacedSeparations, AFileBasedCmykImageDrawnFromItsDataGivesItsPixelsOnTheProcessPlates) {
  Fresh(100, 100);
  const int rows = 6, columns = 10, block = 3;
  auto value = [](int plane, int row, int column) { return std::uint8_t(30 + 40 * plane + 5 * row + 2 * column); };
  ICT_Image* image = ICT_new(rows * 10, columns * 10, 254, rows, columns, 4, 8, nullptr, 1, 0);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(columns));
  for (int p = 0; p < 4; ++p)
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) line[std::size_t(c)] = value(p, r, c);
      ASSERT_TRUE(ICT_put_byte_line(image, line.data(), r, p + 1, 0));
    }
  const std::string path = Path("image.ct");
  ASSERT_EQ(ICTIO_save(image, path.c_str()), 1);
  ICT_delete(&image);
  OBJ* definition = CTDEF_new();
  CTDEF_set_filename(definition, path.c_str());
  ASSERT_EQ(CTDEF_has_data(definition), 0);
  LWQ_FBox box{};
  CTDEF_bbox(definition, &box);
  // Each pixel a block of device pixels at the identity device matrix, from device (8, 5).
  const double sx = columns * block / (box.xmax - box.xmin), sy = rows * block / (box.ymax - box.ymin);
  const LWQ_TMatrix m{8 - sx * box.xmin, 5 - sy * box.ymin, sx, 0, 0, sy};
  OBJ* o = CTOBJ_new(&m, definition);
  OBJ_append_attribute(o, FILLPAINT_new_with(SOLID_new_handle(Process("Black"), 1.0)));
  const int width = 50, height = 30;
  PBUF* b = Plates(height, width);
  const int quality = IO_get_ct_quality();
  IO_set_ct_quality(6);
  Render(o, b, 1.0);
  IO_set_ct_quality(quality);
  const char* names[4] = {"C", "M", "Y", "K"};
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(names[p]);
    const std::uint8_t* plate = Plate(b, names[p]);
    ASSERT_NE(plate, nullptr);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int r = (y - 5) / block, c = (x - 8) / block;
        const bool inside = y >= 5 && x >= 8 && r < rows && c < columns;
        const int want = inside ? value(p, r, c) : 0;
        if (int(plate[std::size_t(y) * width + x]) != want && wrong++ < 5)
          ADD_FAILURE() << "device (" << x << ", " << y << "): " << int(plate[std::size_t(y) * width + x]) << " for "
                        << want;
      }
    EXPECT_EQ(wrong, 0);
  }
  PBUF_free(&b);
  OBJ_delete(&o);
}

// A placed line-art file shown as its one-bit display is drawn as the coverage of the reference's
// fill: its ink pixels take the fill's inks, the others leave the plates as they were.
TEST_F(PlacedSeparations, PlacedLineArtPaintsItsInkPixelsWithTheFill) {
  Fresh(100, 100);
  const std::vector<std::string> rows{"#..#......", ".##.......", "....####..", "#........#",
                                      "..#..#..#.", "##########", "..........", ".#.#.#.#.#"};
  const std::string path = WriteLp(Path("art.lp"), rows);
  OBJ* xlib = XLIB_new(path.c_str(), 0);
  XLIB_of(xlib)->file_kind = 7;
  XLIB_of(xlib)->lineart_display = 1;
  OBJ* definition = XLIBDEF_new(xlib);
  OBJ*& definitions = DOC_of(KRN_current_document())->containers[1];
  if (!definitions) definitions = COMBI_new();
  OBJ_insert_last(definitions, definition);
  const LWQ_FBox box = XLIB_get_box(xlib);
  ASSERT_NEAR(box.xmax - box.xmin, 10, 1e-3);
  ASSERT_NEAR(box.ymax - box.ymin, 8, 1e-3);
  // 1 mm pixels of 4 x 4 device pixels, the box's corner at device (4, 8).
  const double scale = 4;
  const LWQ_TMatrix place{1 - box.xmin, 2 - box.ymin, 1, 0, 0, 1};
  OBJ* reference = REFOBJ_new(&place, definition);
  PAINT* paint = SOLID_new();
  SOLID_add_ink(paint, Process("Magenta"), 1.0);
  SOLID_add_ink(paint, Process("Yellow"), 0.4);
  OBJ_append_attribute(reference, FILLPAINT_new_with(PAI_handle_new(paint)));
  OBJ_insert_last(Layer(), reference);
  const int width = 60, height = 50;
  PBUF* b = Plates(height, width);
  Render(reference, b, scale);
  const char* names[4] = {"C", "M", "Y", "K"};
  const int tints[4] = {0, 255, 102, 0};
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(names[p]);
    const std::uint8_t* plate = Plate(b, names[p]);
    // Inks the document does not use may have no plate.
    if (!tints[p] && !plate) continue;
    ASSERT_NE(plate, nullptr);
    int wrong = 0;
    // Pixel centres only: the edges of the resampled bits may fall either way.
    for (int r = 0; r < int(rows.size()); ++r)
      for (int c = 0; c < int(rows[0].size()); ++c) {
        const int y = 8 + 4 * r + 2, x = 4 + 4 * c + 2;
        const int want = rows[std::size_t(r)][std::size_t(c)] == '#' ? tints[p] : 0;
        if (std::abs(int(plate[std::size_t(y) * width + x]) - want) > 1 && wrong++ < 5)
          ADD_FAILURE() << "pixel (" << r << ", " << c << "): " << int(plate[std::size_t(y) * width + x]) << " for "
                        << want;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(plate[std::size_t(45) * width + 55], 0);
  }
  PBUF_free(&b);
}

// What a reference draws follows its placed file's representation: the display image (mode 2)
// through the display cache; the contents (mode 3) in the reference's paint; the frame (mode 0)
// in the reference's paint, or for a file whose plates are its own inks (copydot) in every
// document ink of the file at 100 %; at output quality such a file's contents keep their own
// paints, clipped to the file's box.
TEST_F(PlacedSeparations, AReferenceDrawsTheRepresentationItsPlacedFileChooses) {
  OBJ* xlib = PlacedDocument();
  OBJ* reference = BlackReference(xlib);
  const double scale = 72 / 25.4;
  const int size = int(100 * scale);
  struct Case {
    const char* name;
    int mode, copydot, output, built;
    // Samples inside the cyan and the spot rectangle (off the frame's diagonals), and whether
    // the frame's lower edge is marked (its hairline covers part of the pixel); C, spot, K.
    int cyan[3], spot[3], black[3];
  };
  const Case cases[] = {
      {"display image", 2, 0, 0, 1, {255, 0, 0}, {0, 128, 0}, {0, 0, 0}},
      {"contents in the reference's paint", 3, 0, 0, 0, {0, 0, 0}, {0, 0, 0}, {255, 255, 0}},
      {"frame in the reference's paint", 0, 0, 0, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}},
      {"frame of a copydot file in its inks", 0, 1, 0, 0, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}},
      {"copydot contents at output quality", 3, 1, 1, 0, {255, 0, 0}, {0, 128, 0}, {0, 0, 0}},
  };
  RENDER_FORMAT quality{8, 0, 8, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XLIB_of(xlib)->display_mode = c.mode;
    XLIB_of(xlib)->copydot = c.copydot;
    PBUF* b = Plates(size, size);
    DCA_reset_stats();
    {
      RENDER_SCOPE scope;
      const LWQ_TMatrix m{0, 0, scale, 0, 0, scale};
      COMPO_set_matrix(&m);
      COMPO_set_window(b->y0, b->y1, b->x0, b->x1);
      COMPO_set_view_rect(b->y0, b->y1, b->x0, b->x1);
      COMPO_set_cache_level(-1);
      RENDER_set_paint_filter(1);
      RENDER_set_composite_buffer(b, nullptr, 1);
      RENDER_set_settings(c.output ? &quality : nullptr);
      RENDER_object(reference);
      RENDER_flush();
    }
    EXPECT_EQ(DCA_stats()->built, c.built);
    auto at = [&](const std::uint8_t* p, double x, double y) {
      return p ? int(p[std::size_t(int(y * scale)) * std::size_t(size) + std::size_t(int(x * scale))]) : 0;
    };
    const LWQ_FBox box = XLIB_get_box(xlib);
    const double edgeX = 50, edgeY = box.ymin + 0.2;
    const std::uint8_t* plates[3] = {Plate(b, "C"), Plate(b, "Placed Spot"), Plate(b, "K")};
    const int* want[3] = {c.cyan, c.spot, c.black};
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE(p);
      EXPECT_NEAR(at(plates[p], 25, 20), want[p][0], 1);
      EXPECT_NEAR(at(plates[p], 80, 70), want[p][1], 1);
      EXPECT_EQ(at(plates[p], edgeX, edgeY) > 0, want[p][2] != 0);
    }
    PBUF_free(&b);
  }
  XLIB_of(xlib)->copydot = 0;
}

// A placed file shown by its preview: the reference draws the preview (the icon's outline, in
// the reference's paint) where the file's page lies, not the frame (whose diagonals cross the
// page); on the screen the icon shows the page in its colours.
TEST_F(PlacedSeparations, AReferenceInPreviewModeDrawsThePreviewForTheFrame) {
  OBJ* xlib = PlacedDocument();
  OBJ* reference = BlackReference(xlib);
  const double scale = 72 / 25.4;
  const int size = int(100 * scale);
  auto marks = [&](int mode) {
    XLIB_set_mode(xlib, mode);
    PBUF* b = Plates(size, size);
    Render(reference, b, scale);
    const std::uint8_t* k = Plate(b, "K");
    std::vector<int> out;
    if (k) {
      // The lower edge, and the middle of the page on the first diagonal.
      out.push_back(k[std::size_t(int(0.2 * scale)) * std::size_t(size) + std::size_t(int(50 * scale))]);
      out.push_back(k[std::size_t(int(50 * scale)) * std::size_t(size) + std::size_t(int(50 * scale))]);
    }
    PBUF_free(&b);
    return out;
  };
  const std::vector<int> frame = marks(0);
  ASSERT_EQ(frame.size(), 2u);
  EXPECT_GT(frame[0], 0);
  EXPECT_GT(frame[1], 0);
  EXPECT_EQ(XLIB_of(xlib)->preview_state, -1);
  const std::vector<int> preview = marks(1);
  ASSERT_EQ(preview.size(), 2u);
  EXPECT_EQ(XLIB_of(xlib)->preview_state, 1);
  EXPECT_GT(preview[0], 0);
  EXPECT_EQ(preview[1], 0);
  // Drawn for the screen, the preview shows the page in its colours: the cyan rectangle (red
  // taken away), the half-tone red spot and the white page around them.
  VISU_BUFFER* rgba = RGBA_new(0, size, 0, size);
  ASSERT_NE(rgba, nullptr);
  VISU_fill_zero(rgba);
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, scale, 0, 0, scale};
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    COMPO_set_window(0, size, 0, size);
    RENDER_use_buffer(rgba);
    RENDER_object(reference);
    RENDER_flush();
  }
  auto rgb = [&](double x, double y, int shift) {
    const std::uint32_t p = rgba->pixels[std::size_t(int(y * scale)) * std::size_t(size) + std::size_t(int(x * scale))];
    return int(p >> shift & 0xFF);
  };
  EXPECT_LT(rgb(25, 20, 16), 64);
  EXPECT_GT(rgb(25, 20, 0), 192);
  EXPECT_GT(rgb(75, 75, 16), 192);
  EXPECT_LT(rgb(75, 75, 8), 192);
  for (int shift : {0, 8, 16}) EXPECT_EQ(rgb(50, 45, shift), 255) << shift;
  VISU_release_buffer(&rgba);
}

// An embedded-graphic item of a text, drawn by the renderer's item drawer, draws the text's
// inline image of its number into the separations at the item's place and size: its pixels
// inside the image's box and nothing outside it; a number that names no image draws nothing,
// and a stop asked by the progress hook drops what was drawn.
TEST_F(PlacedSeparations, AnEmbeddedGraphicItemDrawsItsImagesPixelsInsideItsBox) {
  Fresh(100, 100);
  ICT_Image* image = ICT_new(40, 40, 254, 4, 4, 4, 8, nullptr, 1, 0);
  const std::vector<std::uint8_t> line(4, 200);
  for (int p = 0; p < 4; ++p)
    for (int r = 0; r < 4; ++r) ASSERT_TRUE(ICT_put_byte_line(image, line.data(), r, p + 1, 0));
  const std::string path = Path("inline.ct");
  ASSERT_EQ(ICTIO_save(image, path.c_str()), 1);
  ICT_delete(&image);
  txt_image_reset();
  const int number = txt_image_filename2id(path.c_str(), 0);
  ASSERT_GT(number, 0);
  OBJ* holder = CNTOBJ_new();
  ATTR* a = FILLPAINT_new_with(SOLID_new_handle(Process("Black"), 1.0));
  OBJ_append_attribute(holder, a);
  // At V 30, H 10 with size 100; the other item names nothing.
  const TXT_ITEM drawn = {0, number, 0, 30, 10, 100, 100, 0, 0, 1.0f, nullptr, -1};
  const TXT_ITEM nothing = {0, number + 7, 0, 30, 10, 100, 100, 0, 0, 1.0f, nullptr, -1};
  FONTD_BOX box;
  ASSERT_TRUE(EMBED_box(number, 30, 10, 100, &box));
  const int size = 40;
  const LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
  // The painted pixels of every plate, and those outside the image's box.
  auto Draw = [&](const TXT_ITEM& item, bool stop, int* outside) {
    WT_HOOKS hooks{};
    hooks.check = [] { return 1; };
    WT_set_hooks(stop ? &hooks : nullptr);
    PBUF* b = Plates(size, size);
    const int quality = IO_get_ct_quality();
    IO_set_ct_quality(6);
    {
      RENDER_SCOPE scope;
      COMPO_set_matrix(&m);
      COMPO_set_window(0, size, 0, size);
      COMPO_set_view_rect(0, size, 0, size);
      COMPO_set_cache_level(-1);
      RENDER_set_paint_filter(1);
      RENDER_set_composite_buffer(b, nullptr, 1);
      FONTD_push_state();
      FONTD_set_matrix(&m);
      RENDER_begin_attribute(a);
      EXPECT_TRUE(RENDER_attribute_active());
      FONTD_draw_items(1, &item, ATTR_get_paint_ref(a), &m);
      RENDER_end_attribute();
      FONTD_pop_state();
      RENDER_flush();
    }
    IO_set_ct_quality(quality);
    WT_set_hooks(nullptr);
    int painted = 0;
    *outside = 0;
    for (const char* name : {"C", "M", "Y", "K"}) {
      const std::uint8_t* plate = Plate(b, name);
      EXPECT_NE(plate, nullptr) << name;
      if (!plate) continue;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
          if (!plate[std::size_t(y) * size + std::size_t(x)]) continue;
          ++painted;
          if (x + 1 < box.xmin || x > box.xmax || y + 1 < box.ymin || y > box.ymax) ++*outside;
        }
    }
    PBUF_free(&b);
    return painted;
  };
  int outside = 0;
  EXPECT_GT(Draw(drawn, false, &outside), 0);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(Draw(drawn, true, &outside), 0);
  EXPECT_EQ(Draw(nothing, false, &outside), 0);
  txt_image_reset();
  OBJ_delete(&holder);
}

}  // namespace

// GRO output of a whole document written in an old format: a transparent CT object at version
// 200, a pre-rip-tagged one at 320, is flattened (its visible area as the clip, its CT image
// written beside the document, listed in the list file and placed), read back through the GRO
// record dispatch, and the CT equals the kernel's own CT output of the object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ct_test_util.h"
#include "gro_record_reader.h"
#include "document/groout.h"
#include "document/grsapi.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "document/ionames.h"
#include "document/iooptions.h"
#include "geometry/ct_out.h"
#include "grs_file_test.h"
#include "grs_test_util.h"
#include "kernel_test_util.h"
#include "libgro/gro_records.h"
#include "libgro/grodispatch.h"
#include "libgro/ctmgr.h"
#include "libgro/gro_icoltable.h"
#include "libgro/gro_imagetable.h"
#include "libgro/grofio.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/objbox.h"
#include "model/inkdb.h"
#include "model/layer.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/ptra.h"
#include "model/vigpai.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/tags.h"
#include "model/quor_docobj.h"
#include "tools/seprec.h"

namespace fs = std::filesystem;

namespace {

class GroDocument : public GrsFileTestOn<::testing::Test> {
 protected:
  GroDocument() : GrsFileTestOn("grodoc") {}
  ~GroDocument() override { IO_begin_save_names(nullptr, nullptr); }  // the folder goes with the test
  // Writes the current document as "old.grs" at the version, the files the save writes named
  // after it; the CT separations are placed in the colours the file registered for their inks.
  // The file is kept as the named seed of the GRO file fuzz target (GRO_SEED_FOLDER).
  // Pre-ripping happens only in a write forced to be rippable.
  // More save options are set by options, after the reset.
  std::string WriteOld(int version, const char* seed, int force_rippable = 1,
                       const std::function<void()>& options = {}) {
    const std::string path = (folder / "old.grs").string();
    // The write options reset the save's, so they come first.
    GRS_reset_write_options();
    GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
    GRS_get_write_options("GRS_FORCE_RIPPABLE", 0, &force_rippable);
    if (options) options();
    // No icon: the file's CT images are the drawing's own.
    const int icon = 0;
    IO_set_save_option("QUOR_SAVE_ICON", 0, &icon);
    IO_set_save_path(path.c_str());
    IO_begin_save_names((folder.string() + "/").c_str(), "old");
    EXPECT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << gMessages;
    EXPECT_EQ(gMessages.find("UNREGISTERED GRS COLOR"), std::string::npos) << gMessages;
    if (const char* seeds = std::getenv("GRO_SEED_FOLDER"))
      fs::copy_file(path, fs::path(seeds) / seed, fs::copy_options::overwrite_existing);
    return path;
  }
};

OBJ* CurrentLayer() { return PAGE_current_layer(DOC_get_current_page(KRN_current_document())); }

// The files the list file beside the document names as written by the output ("T"), as paths.
std::vector<fs::path> WrittenFiles(const fs::path& lis, const fs::path& folder) {
  std::ifstream in(lis.string());
  std::string line;
  std::vector<fs::path> written;
  while (std::getline(in, line)) {
    if (line.rfind("T ", 0) != 0) continue;
    // The list names them as the path layer does ("file:" and the path).
    std::string named = line.substr(2);
    if (named.rfind("file:", 0) == 0) named = named.substr(5);
    written.push_back(fs::path(named).is_absolute() ? fs::path(named) : folder / named);
  }
  return written;
}

// The rows of the kernel's own CT output of the object (for the attribute, or the whole object)
// over its box in the inks it uses, at the GRO output's CT resolution.
std::vector<std::vector<std::uint8_t>> KernelCt(OBJ* object, ATTR* attribute, const std::string& path) {
  PTRA* inks = PTRA_new(4);
  PTRA_ITER it{};
  SEP_iter_used_by_object(&it, object);
  void* record = nullptr;
  while (PTRA_iter_next(&it, &record)) PTRA_push(inks, record);
  LWQ_FBox box;
  EXPECT_TRUE(BOX_get_bbox(&box, object));
  auto rows = KernelCtRows(path, object, attribute, inks, box, GRO_output_settings()->ct_resolution);
  PTRA_delete(&inks);
  return rows;
}

// The contour image the first clip of the records read last places (its area) covers the box
// (xmin, xmax, ymin, ymax).
void ExpectFirstClip(const std::string& path, LWQ_FBox expected) {
  int clip_image = 0;
  for (std::size_t i = 0, image = 0; i < gCommands.size() && !clip_image; ++i) {
    if (gCommands[i] == kGRO_c_img) image = i;
    if (gCommands[i] == kGRO_c_clip) clip_image = ArgOf(image, 3);
  }
  ASSERT_GT(clip_image, 0);
  ASSERT_EQ(grs_open_read(path.c_str(), nullptr), 1);
  OBJ* area = GRS_read_contour_image(clip_image, 0);
  grs_end();
  ASSERT_NE(area, nullptr);
  LWQ_FBox clip;
  EXPECT_TRUE(BOX_get_bbox(&clip, area));
  OBJ_delete(&area);
  EXPECT_NEAR(clip.xmin, expected.xmin, 1e-3);
  EXPECT_NEAR(clip.xmax, expected.xmax, 1e-3);
  EXPECT_NEAR(clip.ymin, expected.ymin, 1e-3);
  EXPECT_NEAR(clip.ymax, expected.ymax, 1e-3);
}

TEST_F(GroDocument, ATransparentObjectOfAnOldFileIsFlattened) {
  INK* spot = RegisteredInk("Flat Ink");
  OBJ* below = CNTOBJ_new_rectangle(0, 0, 20, 10);
  OBJ_append_attribute(below, SolidFill(spot, 1.0));
  // A placed grey image at opacity 0.5: a stream of version 4 cannot draw it, so it is flattened.
  const std::string image = (folder / "grey.ct").string();
  WriteFlatCt(image, 8, 4, 2540, 400, 800, 100);  // 8 x 4 mm
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, image.c_str()), 1);
  LWQ_TMatrix place;
  place.tx = 5;
  place.ty = 2;
  OBJ* seethrough = CTOBJ_new(&place, def);
  ATTR* fill = SolidFill(spot, 1.0);
  ATTR_get_paint_ref(fill)->opacity = 0.5f;
  OBJ_append_attribute(seethrough, fill);
  // The first child is painted last: the transparent object lies above the opaque one.
  OBJ_insert_last(CurrentLayer(), seethrough);
  OBJ_insert_last(CurrentLayer(), below);
  const std::string path = WriteOld(200, "painting_records.grs");
  // The list file beside the document names the CT written for the object.
  const std::vector<fs::path> written = WrittenFiles(folder / "old.lis", folder);
  ASSERT_EQ(written.size(), 1u) << gMessages;
  const fs::path ct = written[0];
  ASSERT_TRUE(fs::exists(ct)) << ct;
  // The records: the opaque rectangle's own fill from its contour image, then the image's
  // visible area as the clip, knocked out and painted (stream version 4), the CT placed in the
  // object's ink, the clip ended.
  ReadRecords(path);
  std::vector<int> commands;
  for (int k : gCommands)
    if (k != kGRO_c_color && k != kGRO_c_sect) commands.push_back(k);
  const int P = kGRO_c_pathmode, I = kGRO_c_img, C = kGRO_c_clip, M = kGRO_c_pmode, F = kGRO_c_fill, T = kGRO_c_ct,
            S = kGRO_c_structure;
  EXPECT_EQ(commands, (std::vector<int>{M, P, I, F, P, I, C, M, P, I, F, M, S, T, S, C}));
  // The clip is the image's visible area at its size: all of its 8 x 4 mm frame (it lies on
  // top), read back through the contour-image reader.
  ExpectFirstClip(path, LWQ_FBox{5, 13, 2, 6});
  std::string placed;
  for (std::size_t i = 0; i < gCommands.size(); ++i)
    if (gCommands[i] == kGRO_c_ct) placed = gNames[i];
  EXPECT_EQ(fs::path(placed).filename(), ct.filename());
  // The CT is the kernel's own CT output of the object over its box.
  const auto expected = KernelCt(seethrough, fill, (folder / "direct.ct").string());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(CtRows(ct.string()), expected);
}

// Without GRS_FORCE_RIPPABLE a document with an object the drawing records cannot say is
// written without pre-ripping: nothing is flattened, no CT is written beside it, the object is
// drawn plainly and the file is marked as not rippable (header flag 0x800); a document of plain
// objects stays rippable.
TEST_F(GroDocument, WithoutForcedRippingNothingIsFlattenedAndTheFileIsNotRippable) {
  INK* spot = RegisteredInk("Flat Ink");
  OBJ* below = CNTOBJ_new_rectangle(0, 0, 20, 10);
  OBJ_append_attribute(below, SolidFill(spot, 1.0));
  OBJ_insert_last(CurrentLayer(), below);
  const auto flags = [](const std::string& path) {
    EXPECT_EQ(gro_open_file(path.c_str(), 0), 1);
    const int f = gro_header_word(kGRO_hFLAGS);
    gro_close();
    return f;
  };
  std::string path = WriteOld(200, "plain_records.grs", 0);
  EXPECT_EQ(flags(path) & 0x800, 0) << "plain objects: rippable";
  OBJ* tagged = CNTOBJ_new_rectangle(4, 3, 6, 5);
  ATTR* fill = SolidFill(spot, 1.0);
  ATTR_get_paint_ref(fill)->opacity = 0.5f;
  OBJ_append_attribute(tagged, fill);
  OBJ_insert_first(CurrentLayer(), tagged);
  path = WriteOld(200, "unripped_records.grs", 0);
  EXPECT_TRUE(WrittenFiles(folder / "old.lis", folder).empty());
  for (const auto& e : fs::directory_iterator(folder)) EXPECT_NE(e.path().extension(), ".ct") << e.path();
  ReadRecords(path);
  std::vector<int> commands;
  for (int k : gCommands)
    if (k != kGRO_c_color && k != kGRO_c_sect) commands.push_back(k);
  const int P = kGRO_c_pathmode, I = kGRO_c_img, M = kGRO_c_pmode, F = kGRO_c_fill;
  EXPECT_EQ(commands, (std::vector<int>{M, P, I, F, M, P, I, F}));
  EXPECT_NE(flags(path) & 0x800, 0) << "not rippable";
}

// At version 320 (GRO stream version 6) opacity alone is drawn; an object tagged for
// pre-ripping is flattened as a whole: below it the opaque rectangle's own fill from its contour
// image, then the tagged object's visible area as the clip, painted in mode 4 (no knockout from
// stream version 5), its CT placed in a section with its own colour table, the clip ended. From
// stream version 6 the CT is an internal image of the file, so the list file names nothing; the
// image equals the kernel's render of the object.
TEST_F(GroDocument, APreRipTaggedObjectOfAVersion320FileIsFlattened) {
  INK* spot = RegisteredInk("Flat Ink");
  OBJ* below = CNTOBJ_new_rectangle(0, 0, 20, 10);
  OBJ_append_attribute(below, SolidFill(spot, 1.0));
  OBJ* tagged = CNTOBJ_new_rectangle(4, 3, 6, 5);
  OBJ_append_attribute(tagged, SolidFill(spot, 0.5));
  TAG_new_int(tagged, "job", "prerip", 1);
  OBJ_insert_last(CurrentLayer(), tagged);
  OBJ_insert_last(CurrentLayer(), below);
  const std::string path = WriteOld(320, "painting_records_internal_ct.grs");
  EXPECT_TRUE(WrittenFiles(folder / "old.lis", folder).empty());
  for (const auto& e : fs::directory_iterator(folder)) EXPECT_NE(e.path().extension(), ".ct") << e.path();
  ReadRecords(path);
  std::vector<int> commands;
  std::vector<int> modes;
  for (std::size_t i = 0; i < gCommands.size(); ++i) {
    const int k = gCommands[i];
    if (k == kGRO_c_pmode) modes.push_back(ArgOf(i, 0));
    if (k != kGRO_c_color && k != kGRO_c_sect) commands.push_back(k);
  }
  const int P = kGRO_c_pathmode, I = kGRO_c_img, C = kGRO_c_clip, M = kGRO_c_pmode, F = kGRO_c_fill, T = kGRO_c_ct;
  EXPECT_EQ(commands, (std::vector<int>{M, P, I, F, P, I, C, M, T, C}));
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.back(), 4);
  // The clip is the tagged object's frame (nothing lies above it).
  ExpectFirstClip(path, LWQ_FBox{4, 10, 3, 8});
  // The file's one CT image is the kernel's render of the object.
  const auto expected = KernelCt(tagged, nullptr, (folder / "direct.ct").string());
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
  std::vector<std::vector<std::vector<std::uint8_t>>> images;
  for (int i = 1; i <= gro_image_count(); ++i) {
    CTM_FILE* f = CTM_open_embedded(i);
    if (!f) continue;  // a contour image
    int rows = 0, columns = 0, planes = 0, orientation = 0;
    CTM_get_size(f, &rows, &columns, nullptr, nullptr, nullptr);
    CTM_get_planes(f, &planes, &orientation);
    std::vector<std::vector<std::uint8_t>> lines;
    for (int r = 0; r < rows; ++r) {
      std::vector<std::uint8_t> row(std::size_t(std::max(planes, 1) + 1) * std::size_t(columns));
      if (!CTM_read_line(f, row.data())) break;
      lines.push_back(row);
    }
    CTM_close(&f);
    images.push_back(lines);
  }
  gro_close();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0], expected);
}

}  // namespace

// A group, tagged for pre-ripping or not, lies above a transparent object of a version 200
// file. An untagged group's child is written as records of its own, so the object's clip leaves
// out only what the child knocks out: an overprinting child overprints the object's raster and
// hides nothing of it. A tagged group is drawn as one raster, which hides its part either way.
TEST_F(GroDocument, AGroupAboveAFlattenedObjectHidesItAsTheWriterDrawsIt) {
  INK* spot = RegisteredInk("Flat Ink");
  for (const int kind : {0, 1, 2, 3}) {
    const bool tagged = kind & 1, overprint = kind < 2;
    SCOPED_TRACE(kind);
    OBJ* layer = CurrentLayer();
    while (OBJ* c = layer->first_child) {
      OBJ_unlink(c);
      OBJ_delete(&c);
    }
    OBJ* seethrough = CNTOBJ_new_rectangle(0, 0, 20, 10);
    ATTR* fill = SolidFill(spot, 1.0);
    ATTR_get_paint_ref(fill)->opacity = 0.5f;
    OBJ_append_attribute(seethrough, fill);
    OBJ* group = COMBI_new();
    if (tagged) TAG_new_int(group, "job", "prerip", 1);
    OBJ* over = CNTOBJ_new_rectangle(10, -2, 20, 14);
    ATTR* print = SolidFill(INKDB_process_ink("M"), 1.0);
    if (overprint) ATTR_get_paint_ref(print)->flags |= PAINTREF_OVERPRINT;
    OBJ_append_attribute(over, print);
    OBJ_insert_last(group, over);
    // The first child is painted last: the group lies above the transparent object.
    OBJ_insert_last(layer, group);
    OBJ_insert_last(layer, seethrough);
    EXPECT_EQ(GRO_is_raster_target(group), tagged ? 1 : 0);
    const std::string path = WriteOld(200, ("group_records_" + std::to_string(kind) + ".grs").c_str());
    ReadRecords(path);
    // A pre-rip-tagged group is drawn as one raster, which hides what lies below it wherever it
    // paints; an untagged group's overprinting child leaves it visible.
    ExpectFirstClip(path, overprint && !tagged ? LWQ_FBox{0, 20, 0, 10} : LWQ_FBox{0, 10, 0, 10});
  }
}

namespace {

// The painting records of the file read last, without its colours and sections.
std::vector<int> Painting() {
  std::vector<int> commands;
  for (int k : gCommands)
    if (k != kGRO_c_color && k != kGRO_c_sect) commands.push_back(k);
  return commands;
}

OBJ* Filled(double x, double y, double w, double h, INK* ink, float opacity = 1.0f) {
  OBJ* o = CNTOBJ_new_rectangle(x, y, w, h);
  ATTR* fill = SolidFill(ink, 1.0);
  ATTR_get_paint_ref(fill)->opacity = opacity;
  OBJ_append_attribute(o, fill);
  return o;
}

// The rows of every internal CT image of a file.
std::vector<std::vector<std::vector<std::uint8_t>>> InternalCts(const std::string& path) {
  std::vector<std::vector<std::vector<std::uint8_t>>> images;
  EXPECT_EQ(gro_open_file(path.c_str(), 0), 1);
  for (int i = 1; i <= gro_image_count(); ++i) {
    CTM_FILE* f = CTM_open_embedded(i);
    if (!f) continue;  // a contour image
    int rows = 0, columns = 0, planes = 0, orientation = 0;
    CTM_get_size(f, &rows, &columns, nullptr, nullptr, nullptr);
    CTM_get_planes(f, &planes, &orientation);
    std::vector<std::vector<std::uint8_t>> lines;
    for (int r = 0; r < rows; ++r) {
      std::vector<std::uint8_t> row(std::size_t(std::max(planes, 1) + 1) * std::size_t(columns));
      if (!CTM_read_line(f, row.data())) break;
      lines.push_back(row);
    }
    CTM_close(&f);
    images.push_back(lines);
  }
  gro_close();
  return images;
}

int Children(OBJ* o) {
  int n = 0;
  for (OBJ* c = o ? o->first_child : nullptr; c; c = c->next) ++n;
  return n;
}

}  // namespace

// A group of which two parts must be flattened (two half-opaque rectangles in a version 200
// file) is drawn as one raster: the group's visible area as the clip, knocked out and painted,
// one CT of the whole group placed, the clip ended; its parts draw nothing of their own. The CT
// is the kernel's render of the group. A group of which only one part must be flattened is not:
// its opaque part is drawn plainly and its transparent part flattened alone. The sections of
// both groups read back whole.
TEST_F(GroDocument, AGroupOfMoreThanOneTransparentPartIsFlattenedAsAWhole) {
  INK* spot = RegisteredInk("Flat Ink");
  const int P = kGRO_c_pathmode, I = kGRO_c_img, C = kGRO_c_clip, M = kGRO_c_pmode, F = kGRO_c_fill, T = kGRO_c_ct,
            S = kGRO_c_structure;
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    OBJ* layer = CurrentLayer();
    while (OBJ* c = layer->first_child) {
      OBJ_unlink(c);
      OBJ_delete(&c);
    }
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".ct") fs::remove(e.path());
    OBJ* below = Filled(0, 0, 20, 10, spot);
    OBJ* top = Filled(2, 2, 4, 4, spot, 0.5f);
    OBJ* bottom = Filled(12, 3, 4, 4, spot, whole ? 0.5f : 1.0f);
    OBJ* group = COMBI_new();
    OBJ_insert_last(group, top);
    OBJ_insert_last(group, bottom);
    OBJ_insert_last(layer, group);
    OBJ_insert_last(layer, below);
    // Outside a write nothing is drawn at all.
    EXPECT_EQ(GRS_written_as_one_raster(group), 0);
    const std::string path = WriteOld(200, whole ? "raster_group_whole.grs" : "raster_group_parts.grs");
    const std::vector<fs::path> written = WrittenFiles(folder / "old.lis", folder);
    ASSERT_EQ(written.size(), 1u) << gMessages;
    ReadRecords(path);
    const std::vector<int> flattened{P, I, C, M, P, I, F, M, S, T, S, C};
    std::vector<int> expected{M, P, I, F};
    if (!whole) expected.insert(expected.end(), {M, P, I, F});
    expected.insert(expected.end(), flattened.begin(), flattened.end());
    EXPECT_EQ(Painting(), expected);
    ExpectFirstClip(path, whole ? LWQ_FBox{2, 16, 2, 7} : LWQ_FBox{2, 6, 2, 6});
    const auto kernel = whole ? KernelCt(group, nullptr, (folder / "direct.ct").string())
                              : KernelCt(top, top->attributes, (folder / "direct.ct").string());
    ASSERT_FALSE(kernel.empty());
    EXPECT_EQ(CtRows(written[0].string()), kernel);
    // The sections are all there.
    ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
    OBJ* read = CurrentLayer()->first_child;
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(OBJ_is_combi(read));
    EXPECT_EQ(Children(read), 2);
    EXPECT_EQ(Children(CurrentLayer()), 2);
  }
}

// An object painted with technical inks alone draws nothing while technical inks do not print;
// its section is written as always. When they print it is drawn.
TEST_F(GroDocument, AnObjectThatPrintsNothingDrawsNothing) {
  INK* tech = RegisteredInk("Cut Line");
  INK_set_type(tech, INK_TYPE_TECHNICAL);
  ASSERT_TRUE(INK_is_technical(tech));
  INK* spot = RegisteredInk("Flat Ink");
  const int P = kGRO_c_pathmode, I = kGRO_c_img, M = kGRO_c_pmode, F = kGRO_c_fill;
  for (const int print : {0, 1}) {
    SCOPED_TRACE(print);
    OBJ* layer = CurrentLayer();
    while (OBJ* c = layer->first_child) {
      OBJ_unlink(c);
      OBJ_delete(&c);
    }
    OBJ* cut = Filled(0, 0, 20, 10, tech);
    OBJ_insert_last(layer, cut);
    OBJ_insert_last(layer, Filled(30, 0, 5, 5, spot));
    const std::string path = WriteOld(200, print ? "technical_printed.grs" : "technical_unprinted.grs", 0, [&] {
      ASSERT_EQ(IO_set_save_option("QUOR_PRINT_TECHNICAL", kIO_Integer, &print), 0);
    });
    ReadRecords(path);
    std::vector<int> expected{M, P, I, F};
    if (print) expected.insert(expected.end(), {M, P, I, F});
    EXPECT_EQ(Painting(), expected);
    ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(Children(CurrentLayer()), 2);
  }
}

// What the writer does not draw hides nothing of a flattened object below it: an opaque object
// in a technical ink while technical inks do not print, and an opaque object on a non-printable
// layer above; the object's clip stays whole.
TEST_F(GroDocument, WhatPrintsNothingHidesNothingOfAFlattenedObject) {
  INK* tech = RegisteredInk("Cut Line");
  INK_set_type(tech, INK_TYPE_TECHNICAL);
  INK* spot = RegisteredInk("Flat Ink");
  OBJ* page = DOC_get_current_page(KRN_current_document());
  for (const bool on_layer : {false, true}) {
    SCOPED_TRACE(on_layer);
    OBJ* layer = CurrentLayer();
    while (OBJ* c = layer->first_child) {
      OBJ_unlink(c);
      OBJ_delete(&c);
    }
    OBJ_insert_last(layer, Filled(0, 0, 20, 10, spot, 0.5f));
    OBJ* hidden = nullptr;
    if (on_layer) {
      hidden = LAYER_new();
      LAYER_of(hidden)->non_printable = 1;
      OBJ_insert_first(page, hidden);
      OBJ_insert_last(hidden, Filled(10, -2, 20, 14, INKDB_process_ink("M")));
    } else {
      OBJ_insert_first(layer, Filled(10, -2, 20, 14, tech));
    }
    const std::string path = WriteOld(200, on_layer ? "hidden_layer_above.grs" : "technical_above.grs");
    ReadRecords(path);
    ExpectFirstClip(path, LWQ_FBox{0, 20, 0, 10});
    if (hidden) {
      OBJ_unlink(hidden);
      OBJ_delete(&hidden);
    }
  }
}

// What a non-printable layer holds draws nothing; the layer and its objects are written.
TEST_F(GroDocument, ANonPrintableLayerDrawsNothing) {
  INK* spot = RegisteredInk("Flat Ink");
  OBJ* page = DOC_get_current_page(KRN_current_document());
  OBJ_insert_last(CurrentLayer(), Filled(0, 0, 20, 10, spot));
  OBJ* hidden = LAYER_new();
  LAYER_of(hidden)->non_printable = 1;
  OBJ_insert_last(page, hidden);
  OBJ_insert_last(hidden, Filled(30, 0, 5, 5, spot));
  OBJ_insert_last(hidden, Filled(40, 0, 5, 5, spot));
  const std::string path = WriteOld(200, "nonprintable_layer.grs", 0);
  ReadRecords(path);
  const int P = kGRO_c_pathmode, I = kGRO_c_img, M = kGRO_c_pmode, F = kGRO_c_fill;
  EXPECT_EQ(Painting(), (std::vector<int>{M, P, I, F}));
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
  int layers = 0, objects = 0;
  for (OBJ* l = DOC_get_current_page(KRN_current_document())->first_child; l; l = l->next) {
    if (!OBJ_is_layer(l) || !LAYER_of(l)->non_printable) continue;
    ++layers;
    objects += Children(l);
  }
  EXPECT_EQ(layers, 1);
  EXPECT_EQ(objects, 2);
  // A save of the chosen objects writes both layers' objects and draws only the printable one.
  OBJ* read = DOC_get_current_page(KRN_current_document());
  for (OBJ* l = read->first_child; l; l = l->next)
    for (OBJ* o = l->first_child; o; o = o->next) {
      o->flags |= 0x800;
      for (OBJ* c = o->first_child; c; c = c->next) c->flags |= 0x800;
    }
  const std::string chosen = WriteOld(200, "nonprintable_layer_selection.grs", 0, [] {
    const int one = 1;
    ASSERT_EQ(IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &one), 0);
  });
  const int zero = 0;
  IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &zero);
  ReadRecords(chosen);
  EXPECT_EQ(Painting(), (std::vector<int>{M, P, I, F}));
  ASSERT_EQ(GRS_read_file(chosen.c_str(), 1), 1) << gMessages;
  objects = 0;
  for (OBJ* l = DOC_get_current_page(KRN_current_document())->first_child; l; l = l->next) objects += Children(l);
  EXPECT_EQ(objects, 3);
  // With QUOR_GENCODES_NONPRINTABLE_LAYERS off that save leaves the non-printable layer out.
  for (OBJ* l = DOC_get_current_page(KRN_current_document())->first_child; l; l = l->next)
    for (OBJ* o = l->first_child; o; o = o->next) {
      o->flags |= 0x800;
      for (OBJ* c = o->first_child; c; c = c->next) c->flags |= 0x800;
    }
  const std::string printable = WriteOld(200, "nonprintable_layer_left_out.grs", 0, [] {
    const int one = 1, off = 0;
    ASSERT_EQ(IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &one), 0);
    ASSERT_EQ(IO_set_save_option("QUOR_GENCODES_NONPRINTABLE_LAYERS", kIO_Integer, &off), 0);
  });
  IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &zero);
  ReadRecords(printable);
  EXPECT_EQ(Painting(), (std::vector<int>{M, P, I, F}));
  ASSERT_EQ(GRS_read_file(printable.c_str(), 1), 1) << gMessages;
  objects = 0;
  for (OBJ* l = DOC_get_current_page(KRN_current_document())->first_child; l; l = l->next) {
    EXPECT_FALSE(OBJ_is_layer(l) && LAYER_of(l)->non_printable);
    objects += Children(l);
  }
  EXPECT_EQ(objects, 1);
}

// At version 320 (stream version 6) a group of two parts tagged for pre-ripping is one internal
// raster: the group's visible area as the clip, painted in mode 4, one CT image of the file (the
// kernel's render of the group) placed; the tagged parts are not flattened one by one.
TEST_F(GroDocument, AGroupOfTwoPreRipTaggedPartsIsOneInternalRaster) {
  INK* spot = RegisteredInk("Flat Ink");
  OBJ* top = Filled(2, 2, 4, 4, spot);
  OBJ* bottom = Filled(12, 3, 4, 4, spot);
  TAG_new_int(top, "job", "prerip", 1);
  TAG_new_int(bottom, "job", "prerip", 1);
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, top);
  OBJ_insert_last(group, bottom);
  OBJ_insert_last(CurrentLayer(), group);
  const std::string path = WriteOld(320, "raster_group_internal_ct.grs");
  ReadRecords(path);
  const int P = kGRO_c_pathmode, I = kGRO_c_img, C = kGRO_c_clip, M = kGRO_c_pmode, T = kGRO_c_ct;
  EXPECT_EQ(Painting(), (std::vector<int>{P, I, C, M, T, C}));
  ExpectFirstClip(path, LWQ_FBox{2, 16, 2, 7});
  const auto expected = KernelCt(group, nullptr, (folder / "direct.ct").string());
  ASSERT_FALSE(expected.empty());
  const auto images = InternalCts(path);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0], expected);
}

// A linear gradient of three stops is drawn as one gradient record too, its profile carrying
// the two pairs of colours, not flattened into an image.
TEST_F(GroDocument, AGradientOfThreeStopsIsDrawnAsOneRamp) {
  INK* spot = RegisteredInk("Ramp Ink");
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 10, 10);
  PAINT_HANDLE* first = SolidHandle(spot, 1.0);
  PAINT_HANDLE* second = SolidHandle(spot, 0.2);
  PAINT* two = VIGPAI_new_two_stops(first, second);
  PAINT_HANDLE* ramp = PAI_handle_new(two);
  PAINT_HANDLE* last = SolidHandle(spot, 0.6);
  PAINT* three = VIGPAI_blend(ramp, last);
  PAI_handle_delete(&ramp);
  PAI_handle_delete(&first);
  PAI_handle_delete(&second);
  PAI_handle_delete(&last);
  ASSERT_EQ(VIGPAI_stop_count(three), 3);
  VIG* geometry = VIGPAI_of(three)->geometry;
  ASSERT_NE(geometry, nullptr);
  VIG_set_modifier(geometry, nullptr);
  VIG_set_type(geometry, 1);
  const LWQ_FPoint frame[3] = {{1, 2}, {9, 2}, {1, 8}};
  VIG_set_geometry(geometry, frame, 3);
  OBJ_append_attribute(box, FillWith(three));
  OBJ_insert_last(CurrentLayer(), box);
  const std::string path = WriteOld(310, "three_stop_gradient.grs", 0);
  ReadRecords(path, {kGRO_c_mgrint, kGRO_c_inten});
  const auto at = std::find(gCommands.begin(), gCommands.end(), int(kGRO_c_mgrint));
  ASSERT_NE(at, gCommands.end()) << ::testing::PrintToString(gCommands) << gMessages;
  EXPECT_EQ(std::count(gCommands.begin(), gCommands.end(), int(kGRO_c_ct)), 0);
  const std::vector<std::int32_t> r = gArgs[std::size_t(at - gCommands.begin())];
  ASSERT_GT(r.size(), 9u);
  EXPECT_EQ(r[7], 1);  // layout 1
  EXPECT_EQ(r[8], 2);  // two pairs of colours
  // Nothing in the document needs flattening: the file stays rippable (no header flag 0x800).
  std::ifstream in(path, std::ios::binary);
  unsigned char header[10] = {};
  ASSERT_TRUE(in.read(reinterpret_cast<char*>(header), sizeof header));
  EXPECT_EQ((header[8] | (header[9] << 8)) & 0x800, 0);
}

// A rectangle filled with a linear gradient of one ink from full strength to 0.2: the plain
// drawing gives it as a gradient record (c_mgrint) of its ramp (the first point, the second and
// third relative to it, v then h, and the linear code) and its profile (one pair of colours at 0
// and 1 with the midpoint shape 0.5), the two colours being entries of the file's colour table
// that hold the stops' ink at their strengths; the flat colour of the first stop alone is gone.
// A gradient of two equal stops is a plain colour (c_color and c_inten), also for a profile of
// mixed inks, whose section names inks rather than stops.
TEST_F(GroDocument, AGradientFillIsDrawnAsItsRampAndProfile) {
  INK* spot = RegisteredInk("Ramp Ink");
  const auto u = [](double mm) { return grs_to_units(mm); };
  for (const double end : {0.2, 1.0, -1.0}) {
    SCOPED_TRACE(end == 1.0 ? "equal stops" : end < 0 ? "equal stops of mixed inks" : "gradient");
    OBJ* layer = CurrentLayer();
    while (OBJ* c = layer->first_child) {
      OBJ_unlink(c);
      OBJ_destroy(c);
    }
    OBJ* box = CNTOBJ_new_rectangle(0, 0, 10, 10);
    PAINT* ramp = VIGPAI_new_two_stops(SolidHandle(spot, end < 0 ? 0.6 : 1.0), SolidHandle(spot, end < 0 ? 0.6 : end));
    if (end < 0) VIGPAI_of(ramp)->profile->kind = 1;
    VIG* geometry = VIGPAI_of(ramp)->geometry;
    ASSERT_NE(geometry, nullptr);
    VIG_set_modifier(geometry, nullptr);
    VIG_set_type(geometry, 1);
    const LWQ_FPoint frame[3] = {{1, 2}, {9, 2}, {1, 8}};
    VIG_set_geometry(geometry, frame, 3);
    OBJ_append_attribute(box, FillWith(ramp));
    OBJ_insert_last(layer, box);
    const std::string path = end < 0      ? WriteOld(320, "flat_mixed_gradient.grs", 0)
                             : end == 1.0 ? WriteOld(310, "flat_gradient.grs", 0)
                                          : WriteOld(310, "gradient.grs", 0);
    ReadRecords(path, {kGRO_c_mgrint, kGRO_c_inten});
    const auto at = std::find(gCommands.begin(), gCommands.end(), int(kGRO_c_mgrint));
    if (end == 1.0 || end < 0) {
      EXPECT_EQ(at, gCommands.end());
      const auto colour = std::find(gCommands.begin(), gCommands.end(), int(kGRO_c_color));
      ASSERT_NE(colour, gCommands.end()) << ::testing::PrintToString(gCommands) << gMessages;
      ASSERT_NE(colour + 1, gCommands.end());
      EXPECT_EQ(*(colour + 1), int(kGRO_c_inten));
      continue;
    }
    ASSERT_NE(at, gCommands.end()) << ::testing::PrintToString(gCommands);
    EXPECT_EQ(std::count(gCommands.begin(), gCommands.end(), int(kGRO_c_color)), 0);
    const std::vector<std::int32_t> r = gArgs[std::size_t(at - gCommands.begin())];
    ASSERT_EQ(r.size(), 18u) << ::testing::PrintToString(r);
    const std::vector<std::int32_t> ramp_part(r.begin(), r.begin() + 7);
    EXPECT_EQ(ramp_part, (std::vector<std::int32_t>{u(2), u(1), 0, u(8), u(6), 0, 2}));
    // Layout 1, one pair of colours, the two scales and their further values, the shape.
    EXPECT_EQ(r[7], 1);
    EXPECT_EQ(r[8], 1);
    const std::vector<std::int32_t> rest(r.begin() + 11, r.end());
    EXPECT_EQ(rest, (std::vector<std::int32_t>{10000, 10000, 10000, 10000, 2, 10000, 5000}));
    // The colours: the stops' ink at full strength and at 0.2, as the file's colour table holds
    // them.
    ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
    const int full = gro_max_intensity();
    ASSERT_GT(full, 0);
    std::vector<std::pair<std::string, int>> colours;
    for (const std::int32_t index : {r[9], r[10]}) {
      GRO_ColourPair pairs[16] = {};
      ASSERT_EQ(gro_get_colour_def(index, pairs), 1) << index;
      int kind = 0;
      std::int32_t code = 0, category = 0, d1 = 0, d2 = 0, d3 = 0;
      char ink[17] = {};
      ASSERT_EQ(gro_get_ink_def(pairs[0].ink, &kind, &code, ink, &category, &d1, &d2, &d3), 1);
      colours.emplace_back(std::string(ink, strnlen(ink, 16)), pairs[0].intensity * 10000 / full);
    }
    gro_close();
    EXPECT_EQ(colours, (std::vector<std::pair<std::string, int>>{{"Ramp Ink", 10000}, {"Ramp Ink", 2000}}));
  }
}

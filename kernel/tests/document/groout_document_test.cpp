// GRO output of a whole document written in an old format: a transparent CT object is flattened
// (its visible area as the clip, its CT image written beside the document, listed in the list
// file and placed), read back through the GRO record dispatch, and the CT equals the kernel's
// own CT output of the object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "libgro/grofio.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/objbox.h"
#include "model/inkdb.h"
#include "model/layer.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/ptra.h"
#include "model/quor_docobj.h"
#include "tools/seprec.h"

namespace fs = std::filesystem;

namespace {

class GroDocument : public GrsFileTestOn<::testing::Test> {
 protected:
  GroDocument() : GrsFileTestOn("grodoc") {}
  ~GroDocument() override { IO_begin_save_names(nullptr, nullptr); }  // the folder goes with the test
};

OBJ* CurrentLayer() { return PAGE_current_layer(DOC_get_current_page(KRN_current_document())); }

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
  const std::string path = (folder / "old.grs").string();
  // The save names the files it writes after its own path (the write options reset the save's).
  GRS_reset_write_options();
  const int version = 200;
  GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
  IO_set_save_path(path.c_str());
  IO_begin_save_names((folder.string() + "/").c_str(), "old");
  ASSERT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << gMessages;
  // The CT's separations are placed in the colours the file registered for their inks.
  EXPECT_EQ(gMessages.find("UNREGISTERED GRS COLOR"), std::string::npos) << gMessages;
  // A seed of the GRO file fuzz target: a file with painting records (GRO_SEED_FOLDER).
  if (const char* seeds = std::getenv("GRO_SEED_FOLDER"))
    fs::copy_file(path, fs::path(seeds) / "painting_records.grs", fs::copy_options::overwrite_existing);
  // The list file beside the document names the CT written for the object.
  std::ifstream in((folder / "old.lis").string());
  std::string line;
  std::vector<std::string> written;
  while (std::getline(in, line))
    if (line.rfind("T ", 0) == 0) written.push_back(line.substr(2));
  ASSERT_EQ(written.size(), 1u) << gMessages;
  // The list names it as the path layer does ("file:" and the path).
  const std::string named = written[0].rfind("file:", 0) == 0 ? written[0].substr(5) : written[0];
  const fs::path ct = fs::path(named).is_absolute() ? fs::path(named) : folder / named;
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
  ASSERT_TRUE(BOX_get_bbox(&clip, area));
  EXPECT_NEAR(clip.xmin, 5, 1e-3);
  EXPECT_NEAR(clip.xmax, 13, 1e-3);
  EXPECT_NEAR(clip.ymin, 2, 1e-3);
  EXPECT_NEAR(clip.ymax, 6, 1e-3);
  OBJ_delete(&area);
  std::string placed;
  for (std::size_t i = 0; i < gCommands.size(); ++i)
    if (gCommands[i] == kGRO_c_ct) placed = gNames[i];
  EXPECT_EQ(fs::path(placed).filename(), ct.filename());
  // The CT is the kernel's own CT output of the object over its box.
  PTRA* inks = PTRA_new(4);
  PTRA_ITER it{};
  SEP_iter_used_by_object(&it, seethrough);
  void* record = nullptr;
  while (PTRA_iter_next(&it, &record)) PTRA_push(inks, record);
  LWQ_FBox box;
  ASSERT_TRUE(BOX_get_bbox(&box, seethrough));
  const std::string direct = (folder / "direct.ct").string();
  CTOUT_init();
  CTOUT_set_inks(inks);
  CTOUT_set_alpha(0);
  CTOUT_set_resolution(GRO_output_settings()->ct_resolution);
  CTOUT_set_area(&box);
  ASSERT_EQ(CTOUT_write_object(direct.c_str(), seethrough, fill), 0);
  PTRA_delete(&inks);
  const auto expected = CtRows(direct);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(CtRows(ct.string()), expected);
}

}  // namespace

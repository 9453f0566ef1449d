// The CT images of GRO output: an object's CT written to a uniquely named file beside the save,
// listed as a file of the output ("T" in the list file), equal row for row to the kernel's CT
// output of the same object over the same box; the internal form an image of the open file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document/groout.h"
#include "document/grsapi.h"
#include "libgro/grodispatch.h"
#include "libgro/gro_records.h"
#include "document/ionames.h"
#include "document/iooptions.h"
#include "geometry/ct_out.h"
#include "libgro/ctlp.h"
#include "libgro/ctmgr.h"
#include "libgro/grofio.h"
#include "model/ptra.h"
#include "ct_test_util.h"
#include "tools/render_test_util.h"

namespace fs = std::filesystem;

namespace {

class GroOutputCt : public RenderTest {
 public:
  void SetUp() override {
    RenderTest::SetUp();
    folder = fs::temp_directory_path() / ("groout_ct_test_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    GRO_init_output_settings();
    IO_push_save_options();
  }
  void TearDown() override {
    while (gro_open_depth() > 0) ct_lp_close();
    IO_begin_save_names(nullptr, nullptr);  // the folder goes with the test
    fs::remove_all(folder);
    RenderTest::TearDown();
  }
  PTRA* Inks() {
    PTRA* inks = PTRA_new(4);
    const int mode = SEP_get_mode();
    for (int i = 0; i < SEP_count_mode(mode); ++i) {
      SEP_RECORD* s = SEP_get(i, mode);
      INK* ink = s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
      if (ink == spot || ink == INKDB_process_ink("M")) PTRA_push(inks, s);
    }
    return inks;
  }
  fs::path folder;
};

// The list file names the file as written by the output ("T").
void ExpectListedAsWritten(const std::string& lis, const std::string& name) {
  std::ifstream in(lis);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("T "), std::string::npos) << text.str();
  EXPECT_NE(text.str().find(fs::path(name).filename().string()), std::string::npos) << text.str();
}

TEST_F(GroOutputCt, AnObjectsCtIsWrittenListedAndEqualsTheKernelsRender) {
  OBJ* o = CNTOBJ_new_rectangle(0.5, 0.25, 2.0, 3.0);
  Fill(o, Solid(spot, 0.4));
  PTRA* inks = Inks();
  ASSERT_EQ(PTRA_count(inks), 2);
  const LWQ_FBox box{0, 4, 0, 4};
  IO_set_save_path((folder / "job.gro").c_str());
  IO_begin_save_names(folder.c_str(), "job");
  const std::string lis = (folder / "job.lis").string();
  IO_set_save_option("QUOR_LIS_FILE", kIO_Text, lis.c_str());
  GRO_list_open();
  char name[4096];
  ASSERT_EQ(GRO_write_object_ct(o, nullptr, &box, "job.gro", inks, 0, 1, 0, 0, name, sizeof name), 0);
  GRO_list_close();
  ASSERT_TRUE(fs::exists(name)) << name;
  EXPECT_EQ(fs::path(name).extension(), ".ct");
  ExpectListedAsWritten(lis, name);
  // The kernel's own CT output of the object over the same box at the same resolution.
  const auto expected =
      KernelCtRows((folder / "direct.ct").string(), o, nullptr, inks, box, GRO_output_settings()->ct_resolution);
  const auto written = CtRows(name);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(written, expected);
  // Internal: an image of the native file open now.
  const std::string outer = (folder / "outer.ct").string();
  ASSERT_NO_FATAL_FAILURE(OpenSmallNativeFile(outer));
  EXPECT_GT(GRO_write_object_ct(o, nullptr, &box, nullptr, inks, 0, 1, 1, 0, nullptr, 0), 0);
  EXPECT_EQ(gro_open_depth(), 1);
  ASSERT_EQ(ct_lp_close(), 0);
  IO_pop_save_options();
  PTRA_delete(&inks);
  OBJ_delete(&o);
}

// The transparency mask of an attribute: at stream version 4 with a path a one-channel ".ct"
// file listed as written, equal to the kernel's coverage raster of the attribute over the box;
// from stream version 5 an internal image of the file open now, whatever the path; nothing
// without a paint reference.
TEST_F(GroOutputCt, TheMaskOfAnAttributeIsAFileOrAnInternalImage) {
  OBJ* o = CNTOBJ_new_rectangle(0.5, 0.25, 2.0, 3.0);
  ATTR* fill = Fill(o, Solid(spot, 0.4, 0.5));
  const LWQ_FBox box{0, 4, 0, 4};
  IO_set_save_path((folder / "job.gro").c_str());
  IO_begin_save_names(folder.c_str(), "job");
  const std::string lis = (folder / "job.lis").string();
  IO_set_save_option("QUOR_LIS_FILE", kIO_Text, lis.c_str());
  GRO_OUTPUT_SETTINGS s = *GRO_output_settings();
  s.stream_version = 4;
  grs_set_output_settings(&s);
  GRO_list_open();
  char name[4096];
  ASSERT_EQ(GRO_write_mask_ct(o, fill, &box, "job.gro", name, sizeof name), 0);
  GRO_list_close();
  ASSERT_TRUE(fs::exists(name)) << name;
  ExpectListedAsWritten(lis, name);
  const std::string direct = (folder / "direct.ct").string();
  CTOUT_init();
  CTOUT_set_alpha(0);
  CTOUT_set_resolution(GRO_output_settings()->ct_resolution);
  CTOUT_set_area(&box);
  ASSERT_EQ(CTOUT_write_bitmap(direct.c_str(), o, fill, nullptr), 0);
  const auto expected = CtRows(direct);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(CtRows(name), expected);
  // Stream version 5: an image of the native file open now, the path ignored.
  s.stream_version = 5;
  grs_set_output_settings(&s);
  const std::string outer = (folder / "outer.ct").string();
  ASSERT_NO_FATAL_FAILURE(OpenSmallNativeFile(outer));
  EXPECT_GT(GRO_write_mask_ct(o, fill, &box, "job.gro", name, sizeof name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(gro_open_depth(), 1);
  ASSERT_EQ(ct_lp_close(), 0);
  // No paint reference: nothing.
  EXPECT_EQ(GRO_write_mask_ct(o, nullptr, &box, "job.gro", name, sizeof name), -1);
  IO_pop_save_options();
  OBJ_delete(&o);
}

// Placed in the stream (version 5): a section with a scope of new colour tables, colour 0 the
// object's ink at full value, one CT placement of the written file with that table.
std::vector<std::int32_t> gPlacement;
void OnPlaceCt(int, std::int32_t count) {
  gPlacement.assign(std::size_t(count), 0);
  gro_read_ints(count, gPlacement.data());
}

TEST_F(GroOutputCt, TheCtIsPlacedWithItsOwnColourTable) {
  OBJ* o = CNTOBJ_new_rectangle(0.5, 0.25, 2.0, 3.0);
  Fill(o, Solid(spot, 0.4));
  const LWQ_FBox box{0, 4, 0, 4};
  IO_set_save_path((folder / "placed.grs").c_str());
  IO_begin_save_names(folder.c_str(), "placed");
  const std::string path = (folder / "placed.grs").string();
  ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
  GRO_OUTPUT_SETTINGS s = *GRO_output_settings();
  s.stream_version = 5;
  grs_set_output_settings(&s);
  EXPECT_EQ(GRO_output_ct(o, nullptr, &box, nullptr, 1), 1);
  ASSERT_EQ(grs_end(), 1);
  int cts = 0;
  for (const auto& e : fs::directory_iterator(folder)) cts += e.path().extension() == ".ct" ? 1 : 0;
  EXPECT_EQ(cts, 1);
  ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
  GRO_Handler* table = gro_new_dispatch(gro_default_handler);
  gro_set_handler(table, kGRO_c_ct, OnPlaceCt);
  gPlacement.clear();
  gro_run_dispatch(table);
  gro_free_dispatch(table);
  gro_close();
  ASSERT_EQ(gPlacement.size(), 8u);
  EXPECT_EQ(gPlacement[0], 0);  // at the section's origin
  EXPECT_EQ(gPlacement[1], 0);
  EXPECT_GT(gPlacement[7], 0);  // the placement's own colour table
  // Stream version 4 names the file in a structure bracket and places one separation of it
  // per ink (the records themselves: the object output's tests).
  const std::string older = (folder / "older.grs").string();
  ASSERT_EQ(grs_create(older.c_str(), 4, 0, 0, kGRS_GenIdent), 1);
  s.stream_version = 4;
  grs_set_output_settings(&s);
  EXPECT_EQ(GRO_output_ct(o, nullptr, &box, nullptr, 1), 1);
  ASSERT_EQ(grs_end(), 1);
  OBJ_delete(&o);
}

}  // namespace

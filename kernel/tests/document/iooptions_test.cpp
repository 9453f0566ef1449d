// Load and save options: conversions by kind, page selections, the negated save keys, exact
// key matching and the 8-deep stacks.
#include "document/iooptions.h"

#include <gtest/gtest.h>

#include "document/iotools.h"
#include "kernel_test_util.h"

namespace {

// Every test starts from empty option stacks, whatever the tests before it left.
class IoOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    while (IO_load_options_depth() > 0) IO_pop_load_options();
    while (IO_save_options_depth() > 0) IO_pop_save_options();
  }
};

TEST_F(IoOptions, LoadOptionsByKindAndPageSelections) {
  IO_init_load_options();
  EXPECT_EQ(IO_get_drw_mode(), 1);
  double d = 1.5;
  EXPECT_EQ(IO_set_load_option("QUOR_DRW_MODE", kIO_Number, &d), 0);
  EXPECT_EQ(IO_get_drw_mode(), 2);
  d = -1.5;
  EXPECT_EQ(IO_set_load_option("QUOR_DRW_MODE", kIO_Number, &d), 0);
  EXPECT_EQ(IO_get_drw_mode(), -2);
  int one = 4;
  EXPECT_NE(IO_set_load_option("quor_obj_mode", kIO_Integer, &one), 0);
  EXPECT_NE(IO_set_load_option("GRS_OBJ_MODE", kIO_Integer, &one), 0);
  EXPECT_NE(IO_set_load_option("QUOR_NO_SUCH", kIO_Integer, &one), 0);
  EXPECT_EQ(IO_get_obj_mode(), 0);
  EXPECT_EQ(IO_set_load_option("QUOR_OBJ_MODE", kIO_Integer, &one), 0);
  EXPECT_EQ(IO_is_obj_mode_4(), 1);
  EXPECT_EQ(IO_set_load_option("QUOR_TXT_MODE", kIO_Integer, &one), 0);

  EXPECT_EQ(IO_set_load_option("QUOR_SELECT_PAGE", kIO_Text, "1-3"), 0);
  EXPECT_EQ(IO_set_load_option("QUOR_SELECT_PAGE", kIO_Text, "*"), 0);
  const IO_PageSelection* s = IO_get_page_selection();
  EXPECT_EQ(s->active, 1);
  EXPECT_EQ(s->total, 3);
  IO_PageSelection r{};
  IO_parse_page_selection(&r, "2-5,9");
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.total, 5);
  EXPECT_EQ(r.first[1], 9);
  IO_parse_page_selection(&r, "(1.4)");
  EXPECT_EQ(r.first[0], 1);
  EXPECT_EQ(r.last[0], 4);
  IO_parse_page_selection(&r, "3");
  EXPECT_EQ(r.total, 1);
  IO_parse_page_selection(&r, "0");
  EXPECT_EQ(r.active, 0);

  // Folders: the image folder falls back on the output folder, then the load folder.
  IO_set_load_path("/data/jobs/a.gro");
  EXPECT_STREQ(IO_get_image_folder(), "/data/jobs/");
  EXPECT_EQ(IO_set_load_option("QUOR_OUTSPEC", kIO_Text, "/out/x/b.gro"), 0);
  EXPECT_STREQ(IO_get_output_folder(), "/out/x/");
  EXPECT_EQ(IO_set_load_option("QUOR_IMGDIR", kIO_Text, "/img"), 0);
  EXPECT_STREQ(IO_get_image_folder(), "/img/");
  const char* name = nullptr;
  EXPECT_EQ(IO_get_image_name(&name), 0);
  EXPECT_STREQ(name, "/out/x/b.gro");
  EXPECT_NE(IO_set_load_option("QUOR_IMGNAME", kIO_Integer, &one), 0);  // text keys want text
  IO_pop_load_options();
  EXPECT_EQ(IO_get_obj_mode(), 0);
}

// The settings the document builder reads by its own names: the image base name is the
// "QUOR_IMGNAME" setting when set (1), else the output specification (0).
TEST_F(IoOptions, BuilderNamesOfTheImageAndOutputSettings) {
  IO_init_load_options();
  IO_push_load_options();
  IO_set_load_path("/data/jobs/a.gro");
  EXPECT_STREQ(DOC_input_path(), "/data/jobs/a.gro");
  EXPECT_STREQ(DOC_output_spec(), "/data/jobs/a.gro");
  EXPECT_STREQ(IO_image_folder(), "/data/jobs/");
  const char* name = nullptr;
  EXPECT_EQ(IO_image_basename(&name), 0);
  EXPECT_STREQ(name, "/data/jobs/a.gro");
  EXPECT_EQ(IO_set_load_option("QUOR_OUTSPEC", kIO_Text, "/out/b.gro"), 0);
  EXPECT_STREQ(DOC_output_spec(), "/out/b.gro");
  EXPECT_STREQ(IO_image_folder(), "/out/");
  EXPECT_EQ(IO_set_load_option("QUOR_IMGNAME", kIO_Text, "picture"), 0);
  EXPECT_EQ(IO_image_basename(&name), 1);
  EXPECT_STREQ(name, "picture");
  EXPECT_STREQ(DOC_input_path(), "/data/jobs/a.gro");
  IO_pop_load_options();
}

TEST_F(IoOptions, SaveOptionsNegationsAndForcedSize) {
  IO_init_save_options();
  int zero = 0;
  EXPECT_EQ(IO_get_only_used_inks(), 0);
  EXPECT_EQ(IO_set_save_option("QUOR_SAVE_ALL_INKS", kIO_Integer, &zero), 0);
  EXPECT_EQ(IO_get_only_used_inks(), 1);
  EXPECT_EQ(IO_get_forced_size(nullptr, nullptr), 0);
  double h = 297.0;
  EXPECT_NE(IO_set_save_option("QUOR_FORCE_VSIZE", kIO_Integer, &zero), 0);
  EXPECT_EQ(IO_set_save_option("QUOR_FORCE_VSIZE", kIO_Number, &h), 0);
  double gotH = 0, gotW = 0;
  EXPECT_EQ(IO_get_forced_size(&gotH, &gotW), 1);
  EXPECT_DOUBLE_EQ(gotH, 297.0);
  int two = 2;
  EXPECT_EQ(IO_set_save_option("QUOR_PFS_MODE", kIO_Integer, &two), 0);
  EXPECT_EQ(IO_pfs_mode_is_table(), 1);
  IO_pop_save_options();
  EXPECT_EQ(IO_pfs_mode_is_table(), 0);
}

// A setting by name goes to the load options when they know it, else to the save options; a
// name neither knows is refused.
TEST_F(IoOptions, SettingsByNameGoToTheLoadOrTheSaveOptions) {
  IO_init_load_options();
  IO_init_save_options();
  int three = 3, one = 1;
  EXPECT_EQ(IO_set_setting("QUOR_OBJ_MODE", kIO_Integer, &three), 0);
  EXPECT_EQ(IO_get_obj_mode(), 3);
  EXPECT_EQ(IO_get_save_fast(), 0);
  EXPECT_EQ(IO_set_setting("QUOR_SAVE_FAST", kIO_Integer, &one), 0);
  EXPECT_EQ(IO_get_save_fast(), 1);
  EXPECT_NE(IO_set_setting("QUOR_NO_SUCH_SETTING", kIO_Integer, &one), 0);
  IO_pop_save_options();
  IO_pop_load_options();
}

TEST_F(IoOptions, EightNestedLoadsAndTheNinthRaises) {
  int mode = 5;
  for (int i = 0; i < kIO_OptionStack; ++i) IO_init_load_options();
  IO_set_load_option("QUOR_OBJ_MODE", kIO_Integer, &mode);
  EXPECT_EQ(RaisedCode([] { IO_init_load_options(); }), kLWQ_ErrorAssertion);
  EXPECT_EQ(IO_get_obj_mode(), 5);  // nothing changed
  EXPECT_EQ(IO_is_loading(), 1);
  for (int i = 0; i < kIO_OptionStack; ++i) IO_pop_load_options();
  EXPECT_EQ(RaisedCode([] { IO_pop_load_options(); }), kLWQ_ErrorAssertion);
  EXPECT_EQ(IO_is_loading(), 0);
  for (int i = 0; i < kIO_OptionStack; ++i) IO_push_save_options();
  EXPECT_EQ(IO_is_saving(), 1);
  EXPECT_EQ(RaisedCode([] { IO_push_save_options(); }), kLWQ_ErrorAssertion);
  for (int i = 0; i < kIO_OptionStack; ++i) IO_pop_save_options();
  EXPECT_EQ(RaisedCode([] { IO_pop_save_options(); }), kLWQ_ErrorAssertion);
  EXPECT_EQ(IO_is_saving(), 0);
}

// The load's ink-list hook belongs to its option block: a new block (the read of a placed file
// begins one) has none, the pop gives the outer load's back, and it is not the readers' look-up.
int gListHookCalls = 0;
INK* gListHookInk = nullptr;
INK** CountingListHook(int, INK* const*) {
  ++gListHookCalls;
  return &gListHookInk;
}
TEST_F(IoOptions, TheInkListHookBelongsToTheLoadBlock) {
  IO_init_load_options();
  IO_set_ink_list_hook(&CountingListHook);
  gListHookCalls = 0;
  EXPECT_EQ(IO_make_ink_list(0, nullptr), &gListHookInk);
  EXPECT_EQ(gListHookCalls, 1);
  EXPECT_EQ(IO_ink_lookup_hook(0, nullptr), nullptr);  // the readers' look-up stays apart
  IO_init_load_options();                              // an inner load starts without the hook
  INK** built = IO_make_ink_list(0, nullptr);
  EXPECT_NE(built, &gListHookInk);
  EXPECT_EQ(gListHookCalls, 1);
  delete[] built;
  IO_pop_load_options();
  EXPECT_EQ(IO_make_ink_list(0, nullptr), &gListHookInk);
  EXPECT_EQ(gListHookCalls, 2);
  IO_pop_load_options();
}

}  // namespace

// The CT list: the same keys give the same definition, another tag or flag another one, a
// temporary definition is never found, RGB images and files that are no image are refused with
// their warnings and leave the list as it was, ink lists as keys, twins, the reset that keeps
// what is shown, ink replacement with its messages, and the use counts.
#include "tools/ctlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/kmessage.h"
#include "libgro/ctmgr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/logger.h"
#include "model/object.h"
#include "model/quor_docobj.h"
#include "placed_test_util.h"

namespace {

std::vector<void*> gAdded, gInksChanged;
void OnAdded(void* d) { gAdded.push_back(d); }
void OnInks(void* d) { gInksChanged.push_back(d); }

class CtList : public OpenKernelTest {
 protected:
  CtList() : OpenKernelTest("ctlist") {}
  void SetUp() override {
    OpenKernelTest::SetUp();
    gAdded.clear();
    gInksChanged.clear();
    add_message_handler(145, &OnAdded);
    add_message_handler(215, &OnInks);
  }
  void TearDown() override {
    remove_message_handler(145, &OnAdded);
    remove_message_handler(215, &OnInks);
    OpenKernelTest::TearDown();
  }
  // A CT file of 2 x 3 pixels of the level and colours.
  std::string Ct(const std::string& name, int level, int colours) {
    const std::string path = Path(name);
    CTM_FILE* f = CTM_create(path.c_str(), 2, 3, 20, 30, 254, level, colours);
    EXPECT_NE(f, nullptr);
    const std::vector<uint8_t> row(static_cast<size_t>(3 * colours), 100);
    for (int r = 0; r < 2; ++r) EXPECT_NE(CTM_write_line(f, row.data()), nullptr);
    EXPECT_EQ(CTM_close_writer(f), 1);
    return path;
  }
  static int Size(OBJ* list) {
    int n = 0;
    for (OBJ* c = list ? list->first_child : nullptr; c; c = c->next) ++n;
    return n;
  }
};

TEST_F(CtList, SameKeysGiveTheSameDefinition) {
  const std::string cmyk = Ct("cmyk.ct", 4, 4);
  OBJ* list = CTLIST_current();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(CTLIST_of(KRN_current_document()), list);
  OBJ* a = CTDEF_find_or_load(cmyk.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->parent, list);
  EXPECT_EQ(gAdded, (std::vector<void*>{a}));
  EXPECT_EQ(CTDEF_find_or_load(cmyk.c_str()), a);
  EXPECT_EQ(CTLIST_get(KRN_current_document(), cmyk.c_str(), 0, 0, nullptr, 0, 0, 0), a);
  EXPECT_EQ(CTLIST_find_by_name(cmyk.c_str()), a);
  EXPECT_EQ(CTDEF_find_by_file(cmyk.c_str()), a);
  EXPECT_EQ(CTDEF_is_listed(a), 1);
  EXPECT_EQ(CTDEF_is_in_document(a, KRN_current_document()), 1);
  // Another tag or another flag: another definition; any inks match the first.
  OBJ* tagged = CTLIST_get(list, cmyk.c_str(), 0, 7, nullptr, 0, 0, 0);
  ASSERT_NE(tagged, nullptr);
  EXPECT_NE(tagged, a);
  OBJ* flagged = CTLIST_get(list, cmyk.c_str(), 0, 0, nullptr, 0, 1, 0);
  ASSERT_NE(flagged, nullptr);
  EXPECT_NE(flagged, a);
  EXPECT_EQ(CTLIST_get(list, cmyk.c_str(), 0, 0, CTLIST_any_inks(), 0, 0, 0), a);
  EXPECT_EQ(Size(list), 3);
  EXPECT_EQ(gAdded.size(), 3u);
  // A temporary definition is never found.
  CTDEF_of(a)->list_temporary = 1;
  OBJ* fresh = CTDEF_find_or_load(cmyk.c_str());
  EXPECT_NE(fresh, a);
  EXPECT_EQ(Size(list), 4);
  // Twins: the unmarked definitions of the same file, tag, flags and inks.
  EXPECT_EQ(CTDEF_find_twin(fresh, 0, list), nullptr);  // a is marked
  CTDEF_of(a)->list_temporary = 0;
  EXPECT_EQ(CTDEF_find_twin(fresh, 0, list), a);
  EXPECT_EQ(CTDEF_find_twin(fresh, 1, list), nullptr);
  EXPECT_EQ(CTDEF_find_twin_in_document(a, KRN_current_document()), a);
  OBJ* outside = CTDEF_new();
  CTDEF_set_filename(outside, cmyk.c_str());
  CTDEF_analyse(outside);
  EXPECT_EQ(CTDEF_is_listed(outside), 0);
  EXPECT_EQ(CTDEF_find_twin_in_document(outside, KRN_current_document()), a);
  CTDEF_of(outside)->list_temporary = 1;
  EXPECT_EQ(CTDEF_find_twin_in_document(outside, KRN_current_document()), nullptr);
  OBJ_delete(&outside);
  // Adding a listed definition does nothing.
  CTLIST_add(a);
  EXPECT_EQ(Size(list), 4);
}

TEST_F(CtList, UnusableImagesAreRefusedWithTheirWarnings) {
  OBJ* list = CTLIST_current();
  const std::string rgb = Ct("rgb.ct", 3, 3);
  EXPECT_EQ(CTDEF_find_or_load(rgb.c_str()), nullptr);
  EXPECT_EQ(Count(gMessages, "WARNING-DONT LOAD RGB CT " + rgb), 1) << gMessages;
  const std::string text = Path("text.ct");
  std::ofstream(text) << std::string(700, 'x');
  EXPECT_EQ(CTDEF_find_or_load(text.c_str()), nullptr);
  EXPECT_EQ(Count(gMessages, "WARNING-UNSUPPORTED CT TYPE " + text), 1) << gMessages;
  EXPECT_EQ(CTDEF_find_or_load(Path("missing.ct").c_str()), nullptr);
  EXPECT_EQ(Size(list), 0);
  EXPECT_TRUE(gAdded.empty());
  // A grey image loads.
  EXPECT_NE(CTDEF_find_or_load(Ct("grey.ct", 0, 1).c_str()), nullptr);
  EXPECT_EQ(Size(list), 1);
}

TEST_F(CtList, InkListsAreKeysAndInksAreReplaced) {
  const std::string grey = Ct("grey.ct", 0, 1);
  INK* gold = INK_create(nullptr, "Gold Leaf");
  INK* gold_registered = INKDB_register(&gold);
  INK* const golds[] = {gold_registered};
  const CTLIST_INKS with_gold{1, golds};
  OBJ* plain = CTDEF_find_or_load(grey.c_str());
  OBJ* inked = CTDEF_find_or_load_with_inks(grey.c_str(), &with_gold);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(inked, nullptr);
  EXPECT_EQ(CTDEF_find_or_load_with_inks(grey.c_str(), &with_gold), inked);
  INK** inks = nullptr;
  ASSERT_EQ(CTDEF_get_document_inks(inked, &inks), 1);
  EXPECT_EQ(inks[0], gold_registered);
  // Replacing an ink no definition uses sends nothing; replacing gold reaches the definition.
  INK* silver = INK_create(nullptr, "Silver Leaf");
  INK* silver_registered = INKDB_register(&silver);
  INK* unused = INK_create(nullptr, "Unused Ink");
  CTLIST_replace_ink(unused, silver_registered);
  EXPECT_TRUE(gInksChanged.empty());
  CTLIST_replace_ink(gold_registered, silver_registered);
  EXPECT_EQ(gInksChanged, (std::vector<void*>{inked}));
  ASSERT_EQ(CTDEF_get_document_inks(inked, &inks), 1);
  EXPECT_EQ(inks[0], silver_registered);
  // Attached (shown in a document) and with the logger recording, the replacement can be undone.
  CTDEF_attach(inked);
  ASSERT_EQ(LOGGER_set_enabled(1), 0);
  LOGMARK_store(1);
  CTLIST_replace_ink(silver_registered, gold_registered);
  EXPECT_EQ(inks[0], gold_registered);
  gInksChanged.clear();
  LOGGER_undo();
  EXPECT_EQ(inks[0], silver_registered);
  EXPECT_EQ(gInksChanged, (std::vector<void*>{inked}));
  LOGGER_reset_for_tests();
  CTDEF_detach(inked);
  INK_free(&unused);
}

TEST_F(CtList, ResetKeepsWhatIsShownAndUsesAreCounted) {
  const std::string grey = Ct("grey.ct", 0, 1), cmyk = Ct("cmyk.ct", 4, 4);
  OBJ* shown = CTDEF_find_or_load(grey.c_str());
  OBJ* spare = CTDEF_find_or_load(cmyk.c_str());
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(spare, nullptr);
  const LWQ_TMatrix m;
  OBJ_insert_first(Layer(), CTOBJ_new(&m, shown));
  OBJ_insert_first(Layer(), CTOBJ_new(&m, shown));
  CTLIST_count_uses();
  EXPECT_EQ(CTDEF_of(shown)->list_uses, 2);
  EXPECT_EQ(CTDEF_of(spare)->list_uses, 0);
  CTLIST_reset(KRN_current_document());
  OBJ* list = CTLIST_current();
  EXPECT_EQ(Size(list), 1);
  EXPECT_EQ(list->first_child, shown);
  EXPECT_EQ(CTLIST_find_by_name(cmyk.c_str()), nullptr);
}

}  // namespace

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
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/logger.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "placed_test_util.h"
#include "tools/solid.h"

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
  EXPECT_EQ(CTDEF_by_filename(cmyk.c_str()), a);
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
  // The loader's form: the plane is the tag, then the copy-dot (FCP) and mask (FIM) flags.
  EXPECT_EQ(CTDEF_load(list, cmyk.c_str(), 0, 7, nullptr, 0, 0, 0), tagged);
  EXPECT_EQ(CTDEF_load(list, cmyk.c_str(), 0, 0, CTLIST_any_inks(), 0, 1, 0), flagged);
  EXPECT_NE(CTDEF_of(flagged)->flags & 0x2u, 0u);
  EXPECT_EQ(CTDEF_of(flagged)->flags & 0x4u, 0u);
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
  // The loader's variant names: the same look-up by the ignore-alpha flag.
  EXPECT_EQ(CTDEF_find_variant(fresh, 0, list), a);
  EXPECT_EQ(CTDEF_find_variant(fresh, 1, list), nullptr);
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
  CTDEF_add_variant(a, list);
  EXPECT_EQ(Size(list), 4);
}

// A definition with a twin in the document is deleted for it; one without is added to the list.
TEST_F(CtList, FindOrAddKeepsTheDocumentsTwin) {
  const std::string cmyk = Ct("twin.ct", 4, 4);
  const std::string grey = Ct("grey.ct", 1, 1);
  OBJ* list = CTLIST_current();
  OBJ* a = CTDEF_find_or_load(cmyk.c_str());
  ASSERT_NE(a, nullptr);
  OBJ* twin = CTDEF_new();
  CTDEF_set_filename(twin, cmyk.c_str());
  CTDEF_analyse(twin);
  EXPECT_EQ(CTDEF_find_or_add(twin), a);
  EXPECT_EQ(Size(list), 1);
  OBJ* other = CTDEF_new();
  CTDEF_set_filename(other, grey.c_str());
  CTDEF_analyse(other);
  EXPECT_EQ(CTDEF_find_or_add(other), other);
  EXPECT_EQ(other->parent, list);
  EXPECT_EQ(Size(list), 2);
  EXPECT_EQ(CTDEF_find_or_add(a), a);
  EXPECT_EQ(Size(list), 2);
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

// A replacement ink the caller gives unregistered reaches the definition as the document's
// registered ink of its identity; the caller's record stays the caller's.
TEST_F(CtList, AnUnregisteredReplacementIsStoredAsTheRegisteredInk) {
  const std::string grey = Ct("grey.ct", 0, 1);
  INK* gold = INK_create(nullptr, "Gold Leaf");
  INK* gold_registered = INKDB_register(&gold);
  INK* const golds[] = {gold_registered};
  const CTLIST_INKS with_gold{1, golds};
  OBJ* inked = CTDEF_find_or_load_with_inks(grey.c_str(), &with_gold);
  ASSERT_NE(inked, nullptr);
  INK* loose = INK_create(nullptr, "Copper Leaf");
  ASSERT_FALSE(INK_is_registered(loose));
  CTLIST_replace_ink(gold_registered, loose);
  INK** inks = nullptr;
  ASSERT_EQ(CTDEF_get_document_inks(inked, &inks), 1);
  ASSERT_NE(inks[0], nullptr);
  EXPECT_NE(inks[0], loose);
  EXPECT_TRUE(INK_is_registered(inks[0]));
  EXPECT_STREQ(inks[0]->name, "Copper Leaf");
  EXPECT_FALSE(INK_is_registered(loose));
  INK_free(&loose);
}

// An ink replaced everywhere (duplicate inks merged, inks moved to another book) is replaced in
// the CT images' inks as well, under the image tools' name too.
TEST_F(CtList, InksReplacedEverywhereReachTheCtImages) {
  const std::string grey = Ct("grey.ct", 0, 1);
  INK* gold = INK_create(nullptr, "Gold Leaf");
  INK* gold_registered = INKDB_register(&gold);
  INK* const golds[] = {gold_registered};
  const CTLIST_INKS with_gold{1, golds};
  OBJ* inked = CTDEF_find_or_load_with_inks(grey.c_str(), &with_gold);
  ASSERT_NE(inked, nullptr);
  INK* silver = INK_create(nullptr, "Silver Leaf");
  INK* silver_registered = INKDB_register(&silver);
  INKDB_replace_ink_everywhere(gold_registered, silver_registered);
  INK** inks = nullptr;
  ASSERT_EQ(CTDEF_get_document_inks(inked, &inks), 1);
  EXPECT_EQ(inks[0], silver_registered);
  EXPECT_EQ(gInksChanged, (std::vector<void*>{inked}));
  CT_replace_ink(silver_registered, gold_registered);
  EXPECT_EQ(inks[0], gold_registered);
}

// A CT file takes the standard inks of its colour mode; a multi-ink file whose ink table names
// no ink has no inks and so no extra channel, while a CMYK file keeps its extra channel.
TEST_F(CtList, AnImageWithoutInksHasNoExtraChannel) {
  // 2 x 3 pixels; the line buffer is long enough for any channel layout of the writer.
  auto Ct = [&](const std::string& name, int level, int colours) {
    const std::string path = Path(name);
    CTM_FILE* f = CTM_create(path.c_str(), 2, 3, 20, 30, 254, level, colours);
    EXPECT_NE(f, nullptr);
    const std::vector<uint8_t> row(static_cast<size_t>(3 * 16), 100);
    for (int r = 0; r < 2; ++r) EXPECT_NE(CTM_write_line(f, row.data()), nullptr);
    EXPECT_EQ(CTM_close_writer(f), 1);
    return path;
  };
  OBJ* cmyk = CTDEF_find_or_load(Ct("cmyka.ct", 0x14, 5).c_str());
  ASSERT_NE(cmyk, nullptr);
  EXPECT_EQ(CTDEF_ink_count(cmyk), 4);
  EXPECT_NE(CTDEF_of(cmyk)->flags & 0x8, 0u);
  OBJ* multi = CTDEF_find_or_load(Ct("multi.ct", 0x11, 3).c_str());
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(CTDEF_ink_count(multi), 0);
  EXPECT_EQ(CTDEF_of(multi)->flags & 0x8, 0u);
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

// An image vignette on the definition.
VIG* ImageVignette(OBJ* def) {
  VIG* v = VIG_new();
  VIG_set_ct_definition(v, def);
  return v;
}
// A rectangle with a fill whose vignette shows the definition.
ATTR* ImageFill(OBJ* def) {
  ATTR* fill = FILLPAINT_new_with(SOLID_new_handle(INKDB_process_ink("K"), 1.0));
  ATTR_get_paint_ref(fill)->vignette = ImageVignette(def);
  return fill;
}

// The reset as a table: what each definition is (its kind, whether something references it)
// and whether it stays; the conversion marks are set again over the list and what stays.
TEST_F(CtList, ResetDropsUnreferencedDefinitionsOfKindZero) {
  const std::string grey = Ct("grey.ct", 0, 1);
  OBJ* list = CTLIST_current();
  struct Case {
    const char* what;
    int kind;
    bool referenced;
    bool stays;
  } const cases[] = {
      {"kind 0, unreferenced", 0, false, false},
      {"kind 1, unreferenced", 1, false, true},
      {"kind 0, shown by a CT object", 0, true, true},
      {"kind 2, shown by a CT object", 2, true, true},
  };
  std::vector<OBJ*> defs;
  std::vector<OBJ*> users;
  int tag = 1;
  for (const Case& k : cases) {
    OBJ* d = CTLIST_get(list, grey.c_str(), 0, tag++, nullptr, 0, 0, 0);
    ASSERT_NE(d, nullptr) << k.what;
    CTDEF_of(d)->list_kind = k.kind;
    const LWQ_TMatrix m;
    // The users are kept outside the document: the reset must not take their definition.
    users.push_back(k.referenced ? CTOBJ_new(&m, d) : nullptr);
    defs.push_back(d);
  }
  OBJ_mark_for_conversion(list, 0);
  CTLIST_reset(KRN_current_document());
  EXPECT_EQ(CTLIST_current(), list);
  EXPECT_EQ(OBJ_is_marked_for_conversion(list), 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    bool listed = false;
    for (OBJ* c = list->first_child; c; c = c->next) listed = listed || c == defs[i];
    EXPECT_EQ(listed, cases[i].stays);
    if (listed) {
      EXPECT_EQ(OBJ_is_marked_for_conversion(defs[i]), 1);
    }
  }
  for (OBJ*& u : users) OBJ_delete(&u);
}

// The reset of a document that is not current makes its list the current CT list (a fresh one
// when it had none), until another document is made current; a freed document's list is current
// no more.
TEST_F(CtList, ResetMakesTheListCurrentAlsoForAnotherDocument) {
  OBJ* current = KRN_current_document();
  OBJ* own = CTLIST_current();
  OBJ* other = DOC_new(1);
  CTLIST_reset(other);
  ASSERT_NE(DOC_of(other)->containers[0], nullptr);
  EXPECT_EQ(CTLIST_current(), DOC_of(other)->containers[0]);
  EXPECT_NE(CTLIST_current(), own);
  EXPECT_EQ(KRN_current_document(), current);
  const std::string grey = Ct("grey.ct", 0, 1);
  OBJ* d = CTDEF_find_or_load(grey.c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(CTDEF_is_in_document(d, other), 1);
  EXPECT_EQ(CTDEF_is_in_document(d, current), 0);
  // Making a document current brings its own list back.
  KRN_set_current_document(current);
  EXPECT_EQ(CTLIST_current(), own);
  CTLIST_reset(other);
  EXPECT_EQ(CTLIST_current(), DOC_of(other)->containers[0]);
  EXPECT_EQ(CTLIST_find_by_name(grey.c_str()), nullptr);  // its kind-0 definition went
  OBJ_delete(&other);
  EXPECT_EQ(CTLIST_current(), own);
  // The current document's own reset keeps its list and makes it current.
  CTLIST_reset(current);
  EXPECT_EQ(CTLIST_current(), own);
}

// The use counts as a table: one use for every CT object and every image vignette on the
// definition, several on one object included.
TEST_F(CtList, UsesCountEveryImageVignette) {
  const std::string grey = Ct("grey.ct", 0, 1), cmyk = Ct("cmyk.ct", 4, 4);
  OBJ* a = CTDEF_find_or_load(grey.c_str());
  OBJ* b = CTDEF_find_or_load(cmyk.c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const LWQ_TMatrix m;
  struct Case {
    const char* what;
    int ct_objects, fills, group_vignettes, alpha_vignettes, nested;
    int uses_a;
  } const cases[] = {
      {"nothing", 0, 0, 0, 0, 0, 0},
      {"one CT object", 1, 0, 0, 0, 0, 1},
      {"two fills with image vignettes on one shape", 0, 2, 0, 0, 0, 2},
      {"a fill and the group's vignette", 0, 1, 1, 0, 0, 2},
      {"a fill's alpha vignette too", 0, 1, 0, 1, 0, 2},
      {"a CT object and a shape in a group", 1, 2, 0, 0, 1, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    OBJ* parent = k.nested ? COMBI_new() : Layer();
    std::vector<OBJ*> made;
    for (int i = 0; i < k.ct_objects; ++i) {
      OBJ* o = CTOBJ_new(&m, a);
      OBJ_insert_last(parent, o);
      made.push_back(o);
    }
    if (k.fills || k.group_vignettes) {
      OBJ* shape = CNTOBJ_new_rectangle(0, 0, 10, 10);
      for (int i = 0; i < k.fills; ++i) {
        ATTR* fill = ImageFill(a);
        if (i == 0 && k.alpha_vignettes) {
          ALFVIG* alpha = ALFVIG_new_empty();
          VIG_delete(&alpha->vignette);
          alpha->vignette = ImageVignette(a);
          ATTR_get_paint_ref(fill)->alpha_vignette = alpha;
        }
        OBJ_append_attribute(shape, fill);
      }
      if (k.group_vignettes) {
        shape->group = PAINTREF_new();
        shape->group->vignette = ImageVignette(a);
      }
      OBJ_insert_last(parent, shape);
      made.push_back(shape);
    }
    // An object on the other definition counts for that one only.
    OBJ* on_b = CTOBJ_new(&m, b);
    OBJ_insert_last(Layer(), on_b);
    if (k.nested) OBJ_insert_last(Layer(), parent);
    CTLIST_count_uses();
    EXPECT_EQ(CTDEF_of(a)->list_uses, k.uses_a);
    EXPECT_EQ(CTDEF_of(b)->list_uses, 1);
    OBJ_remove_and_delete(on_b);
    if (k.nested) {
      OBJ_remove_and_delete(parent);
    } else {
      for (OBJ* o : made) OBJ_remove_and_delete(o);
    }
  }
}

}  // namespace

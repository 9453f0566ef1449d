// The document layer's services: external-file items, the name-prefix map, the placed-file
// profile check, the print process, the metadata suite's forwarding, hooks and fixed answers.
#include "compositing/docservices.h"

#include <lcms2.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "containers/sgenlist.h"
#include "reuse/pfs.h"
#include "document/iooptions.h"
#include "document/kmessage.h"
#include "model/libobj.h"
#include "model/logger.h"
#include "model/quor_docobj.h"
#include "model/tags.h"
#include "containers/darray.h"
#include "open_kernel_test.h"
#include "tools/cocosfm.h"

namespace {

// ---------------------------------------------------------------- external-file items

class ExternalFiles : public KernelTest {
 protected:
  void SetUp() override {
    msg_set_callback(&Collect);
    gOut.clear();
    list = XFL_new_list();
  }
  void TearDown() override {
    XFL_free_list(&list);
    msg_set_callback(nullptr);
  }
  SGL* list = nullptr;
};

TEST_F(ExternalFiles, ConflictsWarnAndKeepTheFirstItem) {
  ASSERT_NE(XFL_add(list, "a.grs", 3, "/src/a.pdf", 2, 2), nullptr);
  struct Case {
    int kind;
    const char* source;
    int page;
    const char* warning;
  } cases[] = {
      {3, "/src/a.pdf", 2, ""},
      {3, "/src/a.pdf", 5, "WARNING : conflicting XFL-item : different page\n"},
      {3, "/src/b.pdf", 2, "WARNING : conflicting XFL-item : different source\n"},
      {4, "/src/a.pdf", 2, "WARNING : conflicting XFL-item : different types\n"},
  };
  for (const Case& c : cases) {
    gOut.clear();
    EXPECT_EQ(XFL_add(list, "a.grs", c.kind, c.source, c.page, 2), nullptr);
    EXPECT_EQ(gOut, c.warning) << c.kind << c.source << c.page;
  }
  EXPECT_EQ(SGL_count(list), 1);
  // Kinds other than 3 and 4 carry no source, page or extra, and equal ones say nothing.
  XFL_ITEM* plain = XFL_add(list, "b.ct", 1, "/ignored", 7, 9);
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(plain->source, "");
  EXPECT_EQ(plain->page, 0);
  EXPECT_EQ(plain->extra, 0);
  gOut.clear();
  EXPECT_EQ(XFL_add(list, "b.ct", 1, nullptr, 0, 0), nullptr);
  EXPECT_EQ(gOut, "");
  XFL_clear_list(list);
  EXPECT_EQ(SGL_count(list), 0);
  XFL_clear_list(nullptr);
}

TEST_F(ExternalFiles, FindBySourceAndPage) {
  XFL_add(list, "any.grs", 3, "/src/any.pdf", 0, 2);
  XFL_add(list, "p3.grs", 3, "/src/multi.pdf", 3, 2);
  XFL_add(list, "c.grs", 4, "/src/c.pdf", 0, 2);  // kind 4 is not looked up
  char out[kXFL_TextSize] = "untouched";
  for (int page : {1, 2, 99}) {
    ASSERT_EQ(XFL_find_source(list, out, "/src/any.pdf", page), 1) << page;
    EXPECT_STREQ(out, "any.grs");
  }
  EXPECT_EQ(XFL_find_source(list, out, "/src/multi.pdf", 3), 1);
  EXPECT_STREQ(out, "p3.grs");
  EXPECT_EQ(RECLIST_lookup(list, out, "/src/multi.pdf", 4), 0);
  EXPECT_EQ(XFL_find_source(list, out, "/src/c.pdf", 0), 0);
  EXPECT_EQ(XFL_find_source(list, out, "/SRC/ANY.PDF", 1), 0);  // byte for byte
}

TEST_F(ExternalFiles, NamesAndSourcesThatDoNotFitAreRefusedNotCut) {
  const std::string fits(1535, 'n'), over(1536, 'n');
  EXPECT_NE(XFL_add(list, fits.c_str(), 3, fits.c_str(), 0, 0), nullptr);
  EXPECT_EQ(XFL_add(list, over.c_str(), 1, nullptr, 0, 0), nullptr);
  EXPECT_EQ(XFL_add(list, "s.grs", 3, over.c_str(), 0, 0), nullptr);
  EXPECT_EQ(SGL_count(list), 1);
  // A long source on a kind without sources is dropped, not refused.
  EXPECT_NE(XFL_add(list, "t.grs", 2, over.c_str(), 0, 0), nullptr);
}

TEST_F(ExternalFiles, TheNameMapTakesThePrefixOrTheStar) {
  SGL* map = RECLIST_new();
  XFL_add(map, "/Jobs/Images/", 3, "/mnt/images", 0, 0);
  XFL_add(map, "*", 3, "/mnt/rest", 0, 0);
  char out[kPFS_PathMax] = "untouched";
  ASSERT_EQ(IO_map_name(map, out, "/jobs/images/sub/pic.tif"), 1);
  EXPECT_STREQ(out, "/mnt/images/sub/pic.tif");
  ASSERT_EQ(IO_map_name(map, out, "/elsewhere/logo.eps"), 1);
  EXPECT_STREQ(out, "/mnt/rest/logo.eps");
  SGL* prefixOnly = XFL_new_list();
  XFL_add(prefixOnly, "/Jobs/", 3, "/mnt", 0, 0);
  std::snprintf(out, sizeof out, "untouched");
  EXPECT_EQ(IO_map_name(prefixOnly, out, "/other/x.tif"), 0);
  EXPECT_STREQ(out, "untouched");
  IO_free_name_map(&prefixOnly);
  IO_free_name_map(&map);
  EXPECT_EQ(map, nullptr);
}

// ---------------------------------------------------------------- documents

std::vector<std::pair<int, std::string>> gShown;
void Shown(int32_t severity, const char* format, va_list args) {
  char text[2048];
  std::vsnprintf(text, sizeof text, format, args);
  gShown.emplace_back(severity, text);
}
std::vector<std::string> g253;
void On253(void* argument) { g253.emplace_back(static_cast<const char*>(argument)); }
int g251 = 0;
void On251(void*) { ++g251; }

class DocumentLayer : public OpenKernelTest {
 protected:
  DocumentLayer() : OpenKernelTest("docservices") {}
  void SetUp() override {
    OpenKernelTest::SetUp();
    QX_PushMessageHandler(&Shown);
    gShown.clear();
    g253.clear();
    g251 = 0;
    add_message_handler(253, &On253);
    add_message_handler(251, &On251);
  }
  void TearDown() override {
    remove_message_handler(253, &On253);
    remove_message_handler(251, &On251);
    QX_PopMessageHandler(&Shown);
    const int zero = 0;
    IO_set_load_option("QUOR_WARN_WHEN_COLORSPACE_MISMATCH", kIO_Integer, &zero);
    OpenKernelTest::TearDown();
  }
  static OBJ* Doc() { return KRN_current_document(); }
};

TEST_F(DocumentLayer, PlacedProfileCheckByReportLevel) {
  DOC_set_print_process(Doc(), "Offset CMYK");
  const std::string text =
      "The placed file (/in/art.grs) has a document profile (Press CMYK)\nthat does not match with the current "
      "document profile (Offset CMYK).";
  struct Case {
    int level;
    const char* profile;
    int severity;  // 0: nothing shown
    bool message;
  } cases[] = {
      {2, "offset cmyk", 0, false}, {2, "Press CMYK", 2, true}, {1, "Press CMYK", 1, true},
      {0, "Press CMYK", 0, true},   {2, "", 0, false},          {2, nullptr, 0, false},
  };
  for (const Case& c : cases) {
    gShown.clear();
    g253.clear();
    IO_set_load_option("QUOR_WARN_WHEN_COLORSPACE_MISMATCH", kIO_Integer, &c.level);
    DOC_check_placed_profile(Doc(), "/in/art.grs", c.profile);
    if (c.severity) {
      ASSERT_EQ(gShown.size(), 1u) << c.level;
      EXPECT_EQ(gShown[0].first, c.severity);
      EXPECT_EQ(gShown[0].second, text);
    } else {
      EXPECT_TRUE(gShown.empty()) << c.level << (c.profile ? c.profile : "null");
    }
    EXPECT_EQ(g253, c.message ? std::vector<std::string>{"Press CMYK"} : std::vector<std::string>{});
  }
  // A document that follows the current process checks nothing.
  DOC_set_print_process(Doc(), "");
  g253.clear();
  DOC_check_placed_profile(Doc(), "/in/art.grs", "Press CMYK");
  EXPECT_TRUE(g253.empty());
}

TEST_F(DocumentLayer, SetPrintProcess) {
  OBJ* other = DOC_new(1);
  EXPECT_EQ(DOC_set_print_process(other, "Press CMYK", 1), 0);
  EXPECT_STREQ(DOC_get_print_process(other), "");
  DOC_delete(&other);

  LOGGER_set_enabled(1);
  const int before = LOGGER_count();
  const bool attached = (Doc()->flags & OBJ_ATTACHED) != 0;
  EXPECT_EQ(DOC_set_print_process(Doc(), "Press CMYK", 1), 1);
  EXPECT_EQ(DOC_set_print_process(Doc(), "Press CMYK", 1), 1);  // the same again: nothing
  EXPECT_EQ(g251, 1);
  EXPECT_EQ(LOGGER_count() - before, attached ? 1 : 0);
  EXPECT_STREQ(DOC_get_print_process(Doc()), "Press CMYK");
  EXPECT_STREQ(COCOSFM_get_print_process(), "Press CMYK");
  EXPECT_EQ(DOC_has_print_process(Doc()), 1);
  // Clearing the flag follows the settings' default and stores its name.
  EXPECT_EQ(DOC_set_print_process(Doc(), "Press CMYK", 0), 1);
  EXPECT_EQ(DOC_has_print_process(Doc()), 0);
  EXPECT_STREQ(DOC_get_print_process(Doc()), "crom_offs");
  EXPECT_EQ(g251, 2);
  if (attached) {
    // The undo gives the name and the flag back.
    LOGMARK_set(2);
    LOGGER_undo();
    EXPECT_STREQ(DOC_get_print_process(Doc()), "Press CMYK");
    EXPECT_EQ(DOC_has_print_process(Doc()), 1);
  }
  LOGGER_set_enabled(0);
}

TEST_F(DocumentLayer, DisplayNameOfThePrintProcess) {
  // An ICC-based process: the description of its profile, read with lcms2 as the peer.
  cmsHPROFILE p = cmsOpenProfileFromFile((root + "/r/icc/default_cmyk.icc").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char description[256] = {};
  cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", description, sizeof description);
  cmsCloseProfile(p);
  DOC_set_print_process(Doc(), "crom_offs");
  EXPECT_STREQ(DOC_get_print_process_display_name(Doc()), description);
  // A process of inks has its own name; an unknown one gives an empty text.
  DOC_set_print_process(Doc(), "TCS Inks");
  EXPECT_STREQ(DOC_profile_description(Doc()), "TCS Inks");
  DOC_set_print_process(Doc(), "No Such Process");
  EXPECT_STREQ(DOC_get_print_process_display_name(Doc()), "");
}

TEST_F(DocumentLayer, FormTagsWriteWhatTheyFind) {
  auto Doubles = [](std::initializer_list<double> values) {
    DA* a = DA_new(sizeof(double), 4);
    for (double v : values) DA_append(a, &v, 1);
    return a;
  };
  OBJ* form = FORMDEF_new(nullptr);
  TAG_new(form, "InternalForm", "Margins", TAG_DOUBLES, Doubles({1, 2, 3, 4}));
  double b1 = -1, b2 = -1, m[4] = {};
  // Only the margins: 0, and the four numbers are still written.
  EXPECT_EQ(FORMDEF_get_form_tags(form, &b1, &b2, &m[0], &m[1], &m[2], &m[3]), 0);
  EXPECT_EQ(b1, -1);
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(m[3], 4);
  TAG_new(form, "InternalForm", "Borders", TAG_DOUBLES, Doubles({210, 297}));
  EXPECT_EQ(FORMDEF_get_form_tags(form, &b1, &b2, &m[0], &m[1], &m[2], &m[3]), 1);
  EXPECT_EQ(b1, 210);
  EXPECT_EQ(b2, 297);
  OBJ_delete(&form);
}

// ---------------------------------------------------------------- metadata suite and hooks

int gAcquired = 0, gStarted = 0;
std::vector<int> gCalled;
std::intptr_t Start(void*, void*, void*) { return ++gStarted, 1; }
template <int Slot>
std::intptr_t Op(void* a, void*, void*) {
  gCalled.push_back(Slot);
  return 100 + Slot + (a ? 1000 : 0);
}
const DOCXMP_SUITE* FakeSuite() {
  ++gAcquired;
  static DOCXMP_SUITE s{{&Start, &Op<1>, &Op<2>, &Op<3>, &Op<4>, &Op<5>, &Op<6>, &Op<7>, &Op<8>, &Op<9>, &Op<10>,
                         &Op<11>, &Op<12>, &Op<13>}};
  return &s;
}
const DOCXMP_SUITE* NoSuite() {
  ++gAcquired;
  return nullptr;
}

TEST(MetadataSuite, AbsentSuiteIsAskedForOnceAndForwardsNothing) {
  gAcquired = 0;
  DOCXMP_set_acquire_suite(&NoSuite);
  int doc = 0;
  EXPECT_EQ(DOCXMP_CreateForDocument(&doc), 0);
  EXPECT_EQ(DOCXMP_Serialize(&doc), 0);
  EXPECT_EQ(DOCXMP_EndReferences(), 0);
  EXPECT_EQ(DOCXMP_acquire(nullptr), 0);
  EXPECT_EQ(gAcquired, 1);
  DOCXMP_set_acquire_suite(nullptr);
  EXPECT_EQ(DOCXMP_GetColorProfile(), 0);
}

TEST(MetadataSuite, ForwardingReachesEachSlot) {
  gAcquired = gStarted = 0;
  gCalled.clear();
  DOCXMP_set_acquire_suite(&FakeSuite);
  int x = 0;
  EXPECT_EQ(DOCXMP_CreateForDocument(&x), 1101);
  EXPECT_EQ(DOCXMP_Dispose(), 102);
  EXPECT_EQ(DOCXMP_Serialize(), 103);
  EXPECT_EQ(DOCXMP_Parse(), 104);
  EXPECT_EQ(DOCXMP_ReadFile(), 105);
  EXPECT_EQ(DOCXMP_GetColorProfile(), 108);
  EXPECT_EQ(DOCXMP_GetModificationInfo(), 109);
  EXPECT_EQ(DOCXMP_GetCreatorVersion(), 110);
  EXPECT_EQ(DOCXMP_BeginReferences(), 111);
  EXPECT_EQ(DOCXMP_AddImageReference(&x, nullptr), 0);  // no name: nothing called
  EXPECT_EQ(DOCXMP_AddImageReference(&x, "img.ct"), 1112);
  EXPECT_EQ(DOCXMP_EndReferences(), 113);
  EXPECT_EQ(gCalled, (std::vector<int>{1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(gAcquired, 1);
  EXPECT_EQ(gStarted, 1);
  EXPECT_EQ(DOCXMP_acquire(nullptr), 1);
  DOCXMP_set_acquire_suite(nullptr);
}

OBJ* gHooked = nullptr;
void Hook(OBJ* o) { gHooked = o; }

TEST(DocumentHooks, CalledOnlyWhenInstalledAndFixedAnswers) {
  OBJ* marker = reinterpret_cast<OBJ*>(&gHooked);
  DOC_call_page_hook(marker);
  DOC_call_object_hook(marker);
  EXPECT_EQ(gHooked, nullptr);
  EXPECT_EQ(DOC_set_page_hook(&Hook), nullptr);
  DOC_call_page_hook(marker);
  EXPECT_EQ(gHooked, marker);
  gHooked = nullptr;
  DOC_set_object_hook(&Hook);
  DOC_call_object_hook(marker);
  EXPECT_EQ(gHooked, marker);
  EXPECT_EQ(DOC_set_page_hook(nullptr), &Hook);
  DOC_set_object_hook(nullptr);

  EXPECT_STREQ(IO_output_format_name(), "PDF");
  char text[16] = "x";
  EXPECT_EQ(IO_probe_output_file("a.pdf", text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(IO_probe_output_file("a.pdf", nullptr), 0);
  std::snprintf(text, sizeof text, "x");
  EXPECT_EQ(DOC_get_host_user_name(text), 0);
  EXPECT_STREQ(text, "");
}

}  // namespace

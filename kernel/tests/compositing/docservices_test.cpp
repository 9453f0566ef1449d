// The document layer's services: external-file items, the name-prefix map, the placed-file
// profile check, the print process, the metadata suite's forwarding, hooks and fixed answers.
#include "compositing/docservices.h"

#include <lcms2.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "containers/sgenlist.h"
#include "reuse/pfs.h"
#include "reuse/qx_messages.h"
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

TEST_F(ExternalFiles, AnEmptyPatternTakesEveryNameWhole) {
  // Each map is a list of (pattern, folder) entries, walked in order.
  struct Case {
    std::vector<std::pair<const char*, const char*>> entries;
    const char* name;
    int mapped;
    const char* path;
  };
  const Case cases[] = {
      {{{"", "/mnt/all"}}, "/jobs/x.tif", 1, "/mnt/all/jobs/x.tif"},
      {{{"", "/mnt/all/"}}, "pic.eps", 1, "/mnt/all/pic.eps"},
      {{{"", "/mnt/all"}}, "", 1, "/mnt/all/"},
      // The first entry that takes the name wins, an empty pattern included.
      {{{"/Jobs/", "/mnt/jobs"}, {"", "/mnt/all"}}, "/jobs/a/b.tif", 1, "/mnt/jobs/a/b.tif"},
      {{{"/Jobs/", "/mnt/jobs"}, {"", "/mnt/all"}}, "/other/b.tif", 1, "/mnt/all/other/b.tif"},
      {{{"", "/mnt/all"}, {"*", "/mnt/star"}}, "/other/b.tif", 1, "/mnt/all/other/b.tif"},
      {{{"*", "/mnt/star"}, {"", "/mnt/all"}}, "/other/b.tif", 1, "/mnt/star/b.tif"},
      // A joined path that does not fit maps nothing and leaves the output as it was.
      {{{"", "/mnt/all"}}, nullptr, 0, "untouched"},
  };
  const std::string longName(kPFS_PathMax, 'x');
  for (const Case& c : cases) {
    SGL* map = XFL_new_list();
    for (const auto& [pattern, folder] : c.entries) ASSERT_NE(XFL_add(map, pattern, 3, folder, 0, 0), nullptr);
    char out[kPFS_PathMax] = "untouched";
    const char* name = c.name ? c.name : longName.c_str();
    EXPECT_EQ(IO_map_name(map, out, name), c.mapped) << name;
    EXPECT_STREQ(out, c.path) << name;
    IO_free_name_map(&map);
  }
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

TEST_F(DocumentLayer, ThePlacedProfileMessageIsLocalised) {
  DOC_set_print_process(Doc(), "Offset CMYK");
  const int level = 2;
  IO_set_load_option("QUOR_WARN_WHEN_COLORSPACE_MISMATCH", kIO_Integer, &level);
  static const char* gAnswer = nullptr;
  QX_SetTranslateFunction([](const char*) { return gAnswer; });
  struct Case {
    const char* translation;
    const char* shown;
  } cases[] = {
      {"Datei %s: Profil %s passt nicht zu %s.", "Datei /in/art.grs: Profil Press CMYK passt nicht zu Offset CMYK."},
      // Conversions that differ from the message's are never used.
      {"Datei %s: Profil %d", nullptr},
      {"Datei %s %s %s %s", nullptr},
      {"Datei %s %s %n", nullptr},
      {nullptr, nullptr},
  };
  const std::string english =
      "The placed file (/in/art.grs) has a document profile (Press CMYK)\nthat does not match with the current "
      "document profile (Offset CMYK).";
  for (const Case& c : cases) {
    gAnswer = c.translation;
    gShown.clear();
    DOC_check_placed_profile(Doc(), "/in/art.grs", "Press CMYK");
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0].second, c.shown ? std::string(c.shown) : english) << (c.translation ? c.translation : "");
  }
  QX_SetTranslateFunction(nullptr);
  // The buffer is always ended, and the count is what it holds.
  char small[8];
  EXPECT_EQ(QX_TranslateFormat(small, sizeof small, "%s-%d", "abcdef", 42), 7);
  EXPECT_STREQ(small, "abcdef-");
  // Without a host translation the localisation library's text of the format is used, under the
  // same rule on its conversions.
  static const char* gLocal = nullptr;
  QX_SetTextLocalizer([](const char*) { return gLocal; });
  struct Reset {
    ~Reset() { QX_SetTextLocalizer(nullptr); }
  } reset;
  char out[64];
  gLocal = "Datei %s, Seite %d";
  EXPECT_GT(QX_TranslateFormat(out, sizeof out, "File %s, page %d", "a.grs", 3), 0);
  EXPECT_STREQ(out, "Datei a.grs, Seite 3");
  gLocal = "Datei %d";
  QX_TranslateFormat(out, sizeof out, "File %s, page %d", "a.grs", 3);
  EXPECT_STREQ(out, "File a.grs, page 3");
  gLocal = nullptr;
  QX_TranslateFormat(out, sizeof out, "File %s, page %d", "a.grs", 3);
  EXPECT_STREQ(out, "File a.grs, page 3");
}

TEST_F(DocumentLayer, SetPrintProcess) {
  OBJ* other = DOC_new(1);
  EXPECT_EQ(DOC_set_print_process(other, "Press CMYK", 1), 0);
  EXPECT_STREQ(DOC_get_print_process(other), "");
  DOC_delete(&other);

  LOGGER_set_enabled(1);
  const int before = LOGGER_count();
  // An attached document: the change is recorded once and undone.
  const bool wasAttached = (Doc()->flags & OBJ_ATTACHED) != 0;
  Doc()->flags |= OBJ_ATTACHED;
  EXPECT_EQ(DOC_set_print_process(Doc(), "Press CMYK", 1), 1);
  EXPECT_EQ(DOC_set_print_process(Doc(), "Press CMYK", 1), 1);  // the same again: nothing
  EXPECT_EQ(g251, 1);
  EXPECT_EQ(LOGGER_count() - before, 1);
  EXPECT_STREQ(DOC_get_print_process(Doc()), "Press CMYK");
  EXPECT_STREQ(COCOSFM_get_print_process(), "Press CMYK");
  EXPECT_EQ(DOC_has_print_process(Doc()), 1);
  // Clearing the flag follows the settings' default and stores its name (one undo step of its
  // own after the mark).
  LOGMARK_set(2);
  EXPECT_EQ(DOC_set_print_process(Doc(), "Press CMYK", 0), 1);
  EXPECT_EQ(DOC_has_print_process(Doc()), 0);
  EXPECT_STREQ(DOC_get_print_process(Doc()), "crom_offs");
  EXPECT_EQ(g251, 2);
  // The undo gives the name and the flag back.
  LOGMARK_set(2);
  LOGGER_undo();
  EXPECT_STREQ(DOC_get_print_process(Doc()), "Press CMYK");
  EXPECT_EQ(DOC_has_print_process(Doc()), 1);

  LOGGER_set_enabled(0);
  if (!wasAttached) Doc()->flags &= ~OBJ_ATTACHED;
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

std::intptr_t FailedStart(void*, void*, void*) { return ++gStarted, 0; }
const DOCXMP_SUITE* SuiteFailingToStart() {
  ++gAcquired;
  static DOCXMP_SUITE s{{&FailedStart, &Op<1>, &Op<2>, &Op<3>, &Op<4>, &Op<5>, &Op<6>, &Op<7>, &Op<8>, &Op<9>, &Op<10>,
                         &Op<11>, &Op<12>, &Op<13>}};
  return &s;
}
const DOCXMP_SUITE* SuiteWithoutStart() {
  ++gAcquired;
  static DOCXMP_SUITE s{{nullptr, &Op<1>, &Op<2>, &Op<3>, &Op<4>, &Op<5>, &Op<6>, &Op<7>, &Op<8>, &Op<9>, &Op<10>,
                         &Op<11>, &Op<12>, &Op<13>}};
  return &s;
}

const DOCXMP_SUITE* SuiteWithGaps() {
  ++gAcquired;
  static DOCXMP_SUITE s{{&Start, &Op<1>, nullptr, &Op<3>, nullptr, &Op<5>, &Op<6>, &Op<7>, nullptr, &Op<9>, &Op<10>,
                         &Op<11>, nullptr, &Op<13>}};
  return &s;
}

// A table that was had is forwarded to whatever its start answered (the start is tried once,
// on the first call, with that call's first argument); the acquire answer stays the start's.
TEST(MetadataSuite, ATableWhoseStartFailsIsStillForwardedTo) {
  for (DOCXMP_ACQUIRE acquire : {&SuiteFailingToStart, &SuiteWithoutStart}) {
    gAcquired = gStarted = 0;
    gCalled.clear();
    DOCXMP_set_acquire_suite(acquire);
    int x = 0;
    EXPECT_EQ(DOCXMP_CreateForDocument(&x), 1101);
    EXPECT_EQ(DOCXMP_Serialize(&x), 1103);
    EXPECT_EQ(DOCXMP_Parse(), 104);
    EXPECT_EQ(DOCXMP_AddImageReference(&x, nullptr), 0);  // no name: nothing called
    EXPECT_EQ(DOCXMP_AddImageReference(&x, "img.ct"), 1112);
    EXPECT_EQ(DOCXMP_EndReferences(), 113);
    EXPECT_EQ(DOCXMP_acquire(nullptr), 0);
    EXPECT_EQ(gCalled, (std::vector<int>{1, 3, 4, 12, 13}));
    EXPECT_EQ(gAcquired, 1);
    EXPECT_EQ(gStarted, acquire == &SuiteFailingToStart ? 1 : 0);
  }
  DOCXMP_set_acquire_suite(nullptr);
}

// A slot the table does not fill answers none; the others are still reached.
TEST(MetadataSuite, AMissingSlotAnswersNone) {
  gAcquired = gStarted = 0;
  gCalled.clear();
  DOCXMP_set_acquire_suite(&SuiteWithGaps);
  struct Case {
    std::intptr_t (*forward)(void*, void*, void*);
    std::intptr_t expected;
  };
  for (const Case& c :
       {Case{&DOCXMP_CreateForDocument, 101}, Case{&DOCXMP_Dispose, 0}, Case{&DOCXMP_Parse, 0},
        Case{&DOCXMP_ReadFile, 105}, Case{&DOCXMP_GetColorProfile, 0}, Case{&DOCXMP_EndReferences, 113}})
    EXPECT_EQ(c.forward(nullptr, nullptr, nullptr), c.expected);
  EXPECT_EQ(DOCXMP_AddImageReference(nullptr, "img.ct"), 0);
  EXPECT_EQ(gCalled, (std::vector<int>{1, 5, 13}));
  EXPECT_EQ(gAcquired, 1);
  EXPECT_EQ(gStarted, 1);
  DOCXMP_set_acquire_suite(nullptr);
}

// A metadata object is released through the suite's dispose slot; none is not handed over,
// and without a suite nothing is called.
TEST(MetadataSuite, ReleaseDisposesThroughTheSuite) {
  gAcquired = gStarted = 0;
  gCalled.clear();
  DOCXMP_set_acquire_suite(&FakeSuite);
  int x = 0;
  XMP_release(nullptr);
  XMP_release(&x);
  EXPECT_EQ(gCalled, (std::vector<int>{2}));
  DOCXMP_set_acquire_suite(nullptr);
  XMP_release(&x);
  EXPECT_EQ(gCalled, (std::vector<int>{2}));
}

// The document's metadata ticket goes back through the suite when the document is reset and
// when it is freed.
TEST_F(DocumentLayer, ResetAndFreeReleaseTheMetadataTicket) {
  gAcquired = gStarted = 0;
  gCalled.clear();
  DOCXMP_set_acquire_suite(&FakeSuite);
  OBJ* doc = DOC_new(1);
  int first = 0, second = 0;
  EXPECT_EQ(DOC_exchange_metadata_ticket(doc, &first), nullptr);
  DOC_reset(doc, 0);
  EXPECT_EQ(DOC_get_metadata_ticket(doc), nullptr);
  EXPECT_EQ(gCalled, (std::vector<int>{2}));
  DOC_exchange_metadata_ticket(doc, &second);
  DOC_delete(&doc);
  EXPECT_EQ(gCalled, (std::vector<int>{2, 2}));
  DOCXMP_set_acquire_suite(nullptr);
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

namespace {

// The last slot called and its arguments.
int gSlot = 0;
void* gArgs[3] = {};
template <int Slot>
std::intptr_t Record(void* a, void* b, void* c) {
  gSlot = Slot;
  gArgs[0] = a;
  gArgs[1] = b;
  gArgs[2] = c;
  return 40 + Slot;
}
const DOCXMP_SUITE* RecordingSuite() {
  static DOCXMP_SUITE s{{&Start, &Record<1>, &Record<2>, &Record<3>, &Record<4>, &Record<5>}};
  return &s;
}

}  // namespace

// The metadata provider's names reach the suite's slots with the suite's argument order: create
// (document, parameters), dispose, serialise (metadata, out size, out data), parse (size, data);
// none without a suite.
TEST(MetadataSuite, TheProviderNamesForwardInTheSuitesArgumentOrder) {
  DOCXMP_set_acquire_suite(&NoSuite);
  int doc = 0, params = 0;
  EXPECT_EQ(META_create(&doc, &params), nullptr);
  EXPECT_EQ(META_parse("x", 1), nullptr);
  DOCXMP_set_acquire_suite(&RecordingSuite);
  EXPECT_EQ(META_create(&doc, &params), reinterpret_cast<void*>(41));
  EXPECT_EQ(gSlot, 1);
  EXPECT_EQ(gArgs[0], &doc);
  EXPECT_EQ(gArgs[1], &params);
  int meta = 0;
  char* data = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(META_serialise(&meta, &data, &size), 43);
  EXPECT_EQ(gSlot, 3);
  EXPECT_EQ(gArgs[0], &meta);
  EXPECT_EQ(gArgs[1], &size);
  EXPECT_EQ(gArgs[2], &data);
  const char packet[] = "<x/>";
  EXPECT_EQ(META_parse(packet, sizeof packet), reinterpret_cast<void*>(44));
  EXPECT_EQ(gSlot, 4);
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(gArgs[0]), static_cast<std::intptr_t>(sizeof packet));
  EXPECT_EQ(gArgs[1], packet);
  gSlot = 0;
  META_free(nullptr);
  EXPECT_EQ(gSlot, 0);
  META_free(&meta);
  EXPECT_EQ(gSlot, 2);
  EXPECT_EQ(gArgs[0], &meta);
  DOCXMP_set_acquire_suite(nullptr);
}

namespace {

// A job metadata module as the host installs it: objects that serialise to their text and parse
// back from it, reference contexts that collect files into their metadata, a creation date and
// a version.
struct FakeMeta {
  std::string text;
  std::vector<std::string> files;
};
struct FakeRefs {
  FakeMeta* meta;
  std::vector<std::string> files;
};
int gLive = 0;
std::intptr_t FakeDispose(void* m, void*, void*) {
  if (m) --gLive;
  delete static_cast<FakeMeta*>(m);
  return 1;
}
std::intptr_t FakeSerialize(void* m, void* size, void* text) {
  const std::string& t = static_cast<FakeMeta*>(m)->text;
  char* copy = static_cast<char*>(std::malloc(t.size() + 1));
  std::memcpy(copy, t.c_str(), t.size() + 1);
  *static_cast<std::int32_t*>(size) = static_cast<std::int32_t>(t.size() + 1);
  *static_cast<char**>(text) = copy;
  return 1;
}
std::intptr_t FakeParse(void*, void* text, void*) {
  ++gLive;
  return reinterpret_cast<std::intptr_t>(new FakeMeta{static_cast<const char*>(text), {}});
}
std::intptr_t FakeProfile(void* m, void* answer, void*) {
  const std::string& t = static_cast<FakeMeta*>(m)->text;
  if (t.rfind("dated", 0) != 0) return 0;
  std::snprintf(static_cast<char*>(answer), 128, "2026-12-31T10:00:00");
  std::snprintf(static_cast<char*>(answer) + 128, 256, "Profile");
  return 1;
}
std::intptr_t FakeModification(void* m, void* answer, void*) {
  const std::string& t = static_cast<FakeMeta*>(m)->text;
  if (t.find("v7") == std::string::npos) return 0;
  std::snprintf(static_cast<char*>(answer), 64, "7");
  std::snprintf(static_cast<char*>(answer) + 64, 64, "someone");
  return 1;
}
std::intptr_t FakeBegin(void* m, void*, void*) {
  auto* meta = static_cast<FakeMeta*>(m);
  return reinterpret_cast<std::intptr_t>(new FakeRefs{meta, meta->files});
}
std::intptr_t FakeAdd(void* r, void* path, void*) {
  static_cast<FakeRefs*>(r)->files.push_back(static_cast<const char*>(path));
  return 1;
}
std::intptr_t FakeEnd(void* r, void*, void*) {
  auto* refs = static_cast<FakeRefs*>(r);
  refs->meta->files = refs->files;
  delete refs;
  return 1;
}
const DOCXMP_SUITE* HostMetadataSuite() {
  static DOCXMP_SUITE s{{&Start, nullptr, &FakeDispose, &FakeSerialize, &FakeParse, nullptr, nullptr, nullptr,
                         &FakeProfile, &FakeModification, nullptr, &FakeBegin, &FakeAdd, &FakeEnd}};
  return &s;
}

}  // namespace

// A copy is a new object with the same serialised content, released through the suite; a file
// added goes into the metadata's referenced files after those it had; the creation date and
// the version come out as a text and a number, and nothing (out untouched) where the metadata
// has none or there is no suite.
TEST(MetadataSuite, CopiesFilesAndItemsGoThroughTheProvider) {
  DOCXMP_set_acquire_suite(&NoSuite);
  FakeMeta outside{"dated v7", {}};
  char date[128] = "untouched";
  std::int32_t version = -5;
  EXPECT_EQ(META_copy(&outside), nullptr);
  EXPECT_EQ(META_add_file(&outside, "a.ct"), 0);
  EXPECT_FALSE(META_get_text(&outside, date));
  EXPECT_FALSE(META_get_number(&outside, &version));
  EXPECT_STREQ(date, "untouched");
  EXPECT_EQ(version, -5);

  DOCXMP_set_acquire_suite(&HostMetadataSuite);
  gLive = 0;
  auto* meta =
      static_cast<FakeMeta*>(reinterpret_cast<void*>(FakeParse(nullptr, const_cast<char*>("dated v7"), nullptr)));
  void* copy = META_copy(meta);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, meta);
  EXPECT_EQ(static_cast<FakeMeta*>(copy)->text, "dated v7");
  EXPECT_EQ(gLive, 2);
  META_release(copy);
  EXPECT_EQ(gLive, 1);
  EXPECT_EQ(META_copy(nullptr), nullptr);

  EXPECT_EQ(META_add_file(meta, "first.ct"), 1);
  EXPECT_EQ(META_add_file(meta, "second.lp"), 1);
  EXPECT_EQ(META_add_file(meta, nullptr), 0);
  EXPECT_EQ(META_add_file(meta, ""), 0);
  EXPECT_EQ(META_add_file(nullptr, "x.ct"), 0);
  EXPECT_EQ(meta->files, (std::vector<std::string>{"first.ct", "second.lp"}));

  ASSERT_TRUE(META_get_text(meta, date));
  EXPECT_STREQ(date, "2026-12-31T10:00:00");
  ASSERT_TRUE(META_get_number(meta, &version));
  EXPECT_EQ(version, 7);
  FakeMeta bare{"plain", {}};
  std::snprintf(date, sizeof date, "untouched");
  version = -5;
  EXPECT_FALSE(META_get_text(&bare, date));
  EXPECT_FALSE(META_get_number(&bare, &version));
  EXPECT_STREQ(date, "untouched");
  EXPECT_EQ(version, -5);
  META_free(meta);
  EXPECT_EQ(gLive, 0);
  DOCXMP_set_acquire_suite(nullptr);
}

// The ink-book suite's procedures in this process, over the host runtime's document and
// without a colour database (the common-documents folder is empty): process names, the
// document's record of ink books, the shared fallback colour record and the bounded copies.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QuorPlugin.h"
#include "VornInkBookSuite.h"
#include "ZRInkSuite.h"
#include "idb_ink.h"
#include "tcms_base.h"
#include "tidb_base.h"
#include "tlibrary.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace fs = std::filesystem;

// The ink manager module carries its panel and with it Qt, whose start-up allocations stay for
// the process.
extern "C" const char* __lsan_default_options() { return "suppressions=lsan-qt.supp"; }

namespace {

class InkBookSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plug-in publishes the colour data it finds in these variables (a preset one keeps
    // its value): the test's folder is this test's own, and the process gets its values back.
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    fs::create_directories(QX_TEST_TMP_DIR);
    std::string t = std::string(QX_TEST_TMP_DIR) + "/inkbookXXXXXX";
    folder = ::mkdtemp(t.data());
    ::setenv("QX_COMMON_DOCUMENTS", folder.c_str(), 1);
    qxhost::Host& host = qxhost::Host::instance();
    host.configure(qxhost::HostSettings{});
    alertsBefore = host.alerts().size();
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.Reset();
    m.SetBasicSuite(host.basicSuite());
    for (const char* name : {kAIDocumentSuite, kAIDictionarySuite, kAIEntrySuite, kAIArraySuite, kAIUserSuite,
                             kAINotifierSuite, kAIColorConversionSuite, kAISwatchListSuite, kAICustomColorSuite})
      m.Require(name);
    m.AcquireAll();
    doc = &host.newDocument(612, 792, kDocCMYKColor);
    host.openDocument(*doc);
    VornInkBookSuiteImpl::Create(nullptr);
  }
  void TearDown() override {
    // The colour data the suite started on goes with the test's folder (the plug-in's
    // shut-down), and the next test starts as the next process does, so it finds its own.
    QuorPlugin_ShutdownKernel();
    QuorPlugin_ResetProcessStateForTests();
    ZRW_AISuiteManager::Instance().ReleaseAll();
    std::error_code ec;
    fs::remove_all(folder, ec);
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i])
        ::setenv(kVariables[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(kVariables[i]);
    }
  }
  const VornInkBookSuite& S() { return VornInkBookSuite_Procedures(); }
  std::string folder;
  qxhost::Document* doc = nullptr;
  size_t alertsBefore = 0;  // the host's alerts of the tests before

 private:
  static constexpr const char* kVariables[] = {"QX_COMMON_DOCUMENTS", "QD_CMS", "QX_DATA_CMS_V010",
                                               "QX_PROG_VELMORALIVE_V010"};
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(InkBookSuite, ProcessNamesNeedNoBookListsAndAreCaseSensitive) {
  struct Case {
    const char* name;
    ASInt32 result;
    const char* book;
    const char* ink;
  };
  // Each attempt to start the colour management tells the other plug-ins first.
  size_t attempts = 0;
  qxhost::Host::instance().setNotifyWatcher([&attempts](const std::string& type, const void*) {
    if (type == "QDQuor_BeforeInitNotifier") ++attempts;
  });
  for (const Case& c : {Case{"Cyan", 0, "process", "Cyan"}, Case{"Black", 0, "process", "Black"},
                        Case{"cyan", 1, "", ""}, Case{"Cyan ", 1, "", ""}}) {
    char book[256] = "x", ink[256] = "x";
    EXPECT_EQ(S().FindBookOfColorInDocument(c.name, book, ink), c.result) << c.name;
    EXPECT_STREQ(book, c.book) << c.name;
    EXPECT_STREQ(ink, c.ink) << c.name;
  }
  EXPECT_EQ(S().CountBooks(), 0);
  EXPECT_EQ(S().GetBookName(0), nullptr);
  EXPECT_EQ(S().FindBook("designer"), -1);
  qxhost::Host::instance().setNotifyWatcher(nullptr);
  // Without the colour data every attempt that asks for the lists fails and shows the alert
  // again, not only the first one of the process.
  const auto& alerts = qxhost::Host::instance().alerts();
  EXPECT_GE(attempts, 2u);
  ASSERT_EQ(alerts.size(), alertsBefore + attempts);
  for (size_t i = alertsBefore; i < alerts.size(); ++i)
    EXPECT_NE(alerts[i].find("Missing CMS resources"), std::string::npos) << alerts[i];
}

TEST_F(InkBookSuite, ALongNameIsRefusedWithEmptyOutputs) {
  const std::string name(300, 'A');
  char book[256] = "x", ink[256] = "x";
  EXPECT_EQ(S().FindBookOfColor(name.c_str(), book, ink), 1);
  EXPECT_STREQ(book, "");
  EXPECT_STREQ(ink, "");
  EXPECT_EQ(S().SetDocumentInkBook(name.c_str(), "b"), 1);
}

TEST_F(InkBookSuite, TheDocumentRecordsTheBookOfAColourOnce) {
  EXPECT_EQ(S().SetDocumentInkBook("Spot 1", "alpha"), 0);
  EXPECT_EQ(S().SetDocumentInkBook("Spot 1", "alpha"), 0);
  EXPECT_EQ(S().SetDocumentInkBook("Spot 2", "beta"), 0);
  AIDictionaryRef d = nullptr;
  ASSERT_EQ(sAIDocumentSuite->GetDictionary(&d), kNoErr);
  AIArrayRef list = nullptr;
  ASSERT_EQ(sAIDictionarySuite->GetArrayEntry(d, sAIDictionarySuite->Key("VB_InkBooksList"), &list), kNoErr);
  EXPECT_EQ(sAIArraySuite->Size(list), 2);
  AIDictionaryRef first = nullptr;
  ASSERT_EQ(sAIArraySuite->GetDictEntry(list, 0, &first), kNoErr);
  const char* book = nullptr;
  EXPECT_EQ(sAIDictionarySuite->GetStringEntry(first, sAIDictionarySuite->Key("VB_InkBooksBookName"), &book), kNoErr);
  EXPECT_STREQ(book, "alpha");
  sAIDictionarySuite->Release(first);
  sAIArraySuite->Release(list);
  sAIDictionarySuite->Release(d);
  // The recorded book comes back from the list of books that hold the colour.
  char out[64] = {};
  AIBoolean guid = true;
  EXPECT_EQ(S().GetProcessInk("Spot 2", out, sizeof out, &guid, 0), 0);
  EXPECT_STREQ(out, "beta");
  EXPECT_FALSE(guid);
}

// The list of recorded colours is searched through an index; an element changed in place by
// someone else (same count) is still found by its new name and never by its old one.
TEST_F(InkBookSuite, AColourRenamedInTheListBehindTheIndexIsFoundByItsNewName) {
  ASSERT_EQ(S().SetDocumentInkBook("Spot 1", "alpha"), 0);
  ASSERT_EQ(S().SetDocumentInkBook("Spot 2", "beta"), 0);
  AIDictionaryRef d = nullptr;
  ASSERT_EQ(sAIDocumentSuite->GetDictionary(&d), kNoErr);
  AIArrayRef list = nullptr;
  ASSERT_EQ(sAIDictionarySuite->GetArrayEntry(d, sAIDictionarySuite->Key("VB_InkBooksList"), &list), kNoErr);
  AIDictionaryRef first = nullptr;
  ASSERT_EQ(sAIArraySuite->GetDictEntry(list, 0, &first), kNoErr);
  const AIDictKey inkName = sAIDictionarySuite->Key("VB_InkBooksInkName");
  ASSERT_EQ(sAIDictionarySuite->SetStringEntry(first, inkName, "Spot 9"), kNoErr);
  sAIDictionarySuite->Release(first);
  // "Spot 1" is gone: recorded anew at the end; "Spot 9" is the renamed element, not a new one.
  EXPECT_EQ(S().SetDocumentInkBook("Spot 1", "gamma"), 0);
  EXPECT_EQ(sAIArraySuite->Size(list), 3);
  EXPECT_EQ(S().SetDocumentInkBook("Spot 9", "delta"), 0);
  EXPECT_EQ(S().SetDocumentInkBook("Spot 2", "beta"), 0);
  EXPECT_EQ(sAIArraySuite->Size(list), 3);
  const char* names[3] = {"Spot 9", "Spot 2", "Spot 1"};
  const char* books[3] = {"delta", "beta", "gamma"};
  for (ASInt32 i = 0; i < 3; ++i) {
    AIDictionaryRef e = nullptr;
    ASSERT_EQ(sAIArraySuite->GetDictEntry(list, i, &e), kNoErr);
    const char* name = nullptr;
    const char* book = nullptr;
    EXPECT_EQ(sAIDictionarySuite->GetStringEntry(e, inkName, &name), kNoErr);
    EXPECT_EQ(sAIDictionarySuite->GetStringEntry(e, sAIDictionarySuite->Key("VB_InkBooksBookName"), &book), kNoErr);
    EXPECT_STREQ(name, names[i]);
    EXPECT_STREQ(book, books[i]);
    sAIDictionarySuite->Release(e);
  }
  sAIArraySuite->Release(list);
  sAIDictionarySuite->Release(d);
}

TEST_F(InkBookSuite, AnotherValueUnderTheRecordKeyIsLeftAsItIs) {
  AIDictionaryRef d = nullptr;
  ASSERT_EQ(sAIDocumentSuite->GetDictionary(&d), kNoErr);
  ASSERT_EQ(sAIDictionarySuite->SetStringEntry(d, sAIDictionarySuite->Key("VB_InkBooksList"), "keep"), kNoErr);
  EXPECT_EQ(S().SetDocumentInkBook("Spot 1", "alpha"), 1);
  const char* value = nullptr;
  EXPECT_EQ(sAIDictionarySuite->GetStringEntry(d, sAIDictionarySuite->Key("VB_InkBooksList"), &value), kNoErr);
  EXPECT_STREQ(value, "keep");
  sAIDictionarySuite->Release(d);
}

TEST_F(InkBookSuite, ProcessInksAndGuidBooks) {
  char out[64] = {};
  AIBoolean guid = true;
  EXPECT_EQ(S().GetProcessInk("Process Magenta", out, sizeof out, &guid, 0), 0);
  EXPECT_STREQ(out, "Process");
  EXPECT_FALSE(guid);
  EXPECT_EQ(S().GetProcessInk("Process Magenta", out, sizeof out, &guid, 1), kVornNoSuchName);
  const char* id = "0123abcd-0123-4567-89ab-0123456789ab";
  ASSERT_EQ(std::strlen(id), 36u);
  ASSERT_EQ(S().SetDocumentInkBook("Cloud Spot", id), 0);
  EXPECT_EQ(S().GetProcessInk("Cloud Spot", out, sizeof out, &guid, 0), 0);
  EXPECT_STREQ(out, id);
  EXPECT_TRUE(guid);
  // The copy is bounded by the caller's length.
  char small[5] = "xxxx";
  EXPECT_EQ(S().GetProcessInk("Cloud Spot", small, sizeof small, &guid, 0), 0);
  EXPECT_STREQ(small, "0123");
}

TEST_F(InkBookSuite, BookDisplayNamesById) {
  struct Case {
    const char* book;
    std::u16string expected;
  };
  for (const Case& c : {Case{"process", u"Process"}, Case{"not-installed", u"not-installed"}}) {
    ASUnicode out[64] = {};
    EXPECT_TRUE(S().GetBookUnicodeNameById(c.book, out, 64)) << c.book;
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out)), c.expected) << c.book;
  }
  ASUnicode three[4] = {'x', 'x', 'x', 'x'};
  EXPECT_TRUE(S().GetBookUnicodeNameById("process", three, 3));
  EXPECT_EQ(three[2], u'o');
  EXPECT_EQ(three[3], u'x');  // a copy that fills the buffer is not terminated
}

TEST_F(InkBookSuite, AnUnusableHandleGivesTheSharedFallbackRecord) {
  const VornInkHandle bad{0, -1, 0, 0};
  const VornInkColorRecord* r = S().GetInkColorRecord(&bad);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r, S().GetInkColorRecord(nullptr));
  EXPECT_EQ(r->device[0], -1);
  EXPECT_EQ(r->deviceValid, 1);
  EXPECT_EQ(r->labValid, 0);
  EXPECT_EQ(S().GetInkName(&bad), nullptr);
  EXPECT_EQ(S().GetInkUnicodeName(&bad), nullptr);
  EXPECT_EQ(S().IsInkValueAboveLimit(&bad), 0);
  ZRW_CustomColorRecord c;
  EXPECT_FALSE(S().GetHostSpotColor(&bad, &c));
  ASInt32 count = 0;
  const char* const* names = S().GetDeltaEMethodNames(&count);
  ASSERT_EQ(count, 5);
  EXPECT_STREQ(names[2], "Delta E 2000");
}

TEST_F(InkBookSuite, DisplayNamesWithoutAColourDatabaseAreTheColourNames) {
  char out[256] = "x";
  EXPECT_EQ(S().TranslateBookName("process", "cyan", out), 1);
  EXPECT_EQ(S().MakeFullColorName("process", "cyan", out), 1);
  EXPECT_STREQ(out, "cyan");
  // A null book copies the name; without the database the answer is 1 all the same.
  EXPECT_EQ(S().TranslateBookName(nullptr, "Alpha", out), 1);
  EXPECT_STREQ(out, "Alpha");
  const std::string longName(300, 'A');
  EXPECT_EQ(S().TranslateBookName(nullptr, longName.c_str(), out), 1);
  EXPECT_STREQ(out, "");
}

TEST_F(InkBookSuite, WithoutAColourDatabaseInksGiveNoHostColours) {
  const VornInkHandle handle{0, 0, 0, 0};
  double values[36] = {7};
  EXPECT_FALSE(S().ConvertInkColor(&handle, "lab", values));
  EXPECT_EQ(values[0], 7);
  const size_t swatches = doc->swatches().size();
  EXPECT_EQ(S().CreateHostSwatch(&handle), nullptr);
  EXPECT_EQ(S().CreateHostSwatch(nullptr), nullptr);
  EXPECT_EQ(doc->swatches().size(), swatches);  // nothing appended for an ink without colour
  AIColor none{};
  none.kind = kNoneColor;
  AISwatchRef swatch = reinterpret_cast<AISwatchRef>(&doc->addSwatch("Plain", none));
  EXPECT_EQ(S().MakeHostCustomColor(&handle, swatch), nullptr);
  double cmyk[4] = {};
  AIBoolean flag = false;
  EXPECT_FALSE(S().GetColorWorkingCMYK("Alpha", cmyk, &flag));
  EXPECT_FALSE(S().GetColorWorkingCMYK(nullptr, cmyk, &flag));
  VornInkBookSuite_SetWorkingCMYKProcess("some_cmyk_process");
  EXPECT_FALSE(S().GetColorWorkingCMYK("Alpha", cmyk, &flag));  // still no colour database
  VornInkBookSuite_SetWorkingCMYKProcess(nullptr);
  EXPECT_FALSE(flag);
}

class ClassicColor : public InkBookSuite {
 protected:
  AICustomColorHandle AddCustom(const std::string& name, ASInt16 kind, ASInt32 flags, AIReal a, AIReal b, AIReal c,
                                AIReal d = 0) {
    AICustomColor rec{};
    rec.kind = kind;
    if (kind == kCustomLabColor)
      rec.c.lab = {a, b, c};
    else
      rec.c.f = {a, b, c, d};
    rec.flags = flags;
    return reinterpret_cast<AICustomColorHandle>(&doc->addCustomColor(name, rec));
  }
  AISwatchRef AddSwatch(const std::string& name, AICustomColorHandle custom) {
    AIColor c{};
    c.kind = kCustomColor;
    c.c.c = AICustomColorStyle{custom, 0.25};
    return reinterpret_cast<AISwatchRef>(&doc->addSwatch(name, c));
  }
};

TEST_F(ClassicColor, ASpotSwatchOfTheNameKeepsItsCustomColourAtFullTint) {
  AICustomColorHandle spot = AddCustom("Alpha", kCustomFourColor, kCustomSpotColor, 0.1, 0.2, 0.3, 0.4);
  AISwatchRef swatch = AddSwatch("Alpha", spot);
  AIColor colour{};
  AIBoolean process = true;
  AISwatchRef found = nullptr;
  ASSERT_TRUE(S().GetClassicColor("", "Alpha", &colour, &process, &found));
  EXPECT_EQ(found, swatch);
  EXPECT_FALSE(process);
  EXPECT_EQ(colour.kind, kCustomColor);
  EXPECT_EQ(colour.c.c.color, spot);
  EXPECT_EQ(colour.c.c.tint, 0);
}

TEST_F(ClassicColor, AProcessSwatchOfTheNameIsReadButNotGivenAsTheSwatch) {
  AddSwatch("Beta", AddCustom("Beta", kCustomFourColor, 0, 0.5, 0.25, 0, 0.125));
  AIColor colour{};
  AIBoolean process = false;
  AISwatchRef found = reinterpret_cast<AISwatchRef>(this);
  ASSERT_TRUE(S().GetClassicColor("", "Beta", &colour, &process, &found));
  EXPECT_EQ(found, nullptr);
  EXPECT_TRUE(process);
  EXPECT_EQ(colour.kind, kFourColor);
  EXPECT_EQ(colour.c.f.cyan, 0.5);
  EXPECT_EQ(colour.c.f.black, 0.125);
}

TEST_F(ClassicColor, CustomColoursAndLiteralProcessNamesWhenNoSwatchIsAskedFor) {
  AddCustom("Gamma", kCustomLabColor, 0, 50, 0, 0);
  AddCustom("Delta", kCustomThreeColor, 0, 1, 0, 0);
  struct Case {
    const char* name;
    bool result;
    ASInt16 kind;
    AIReal cyan, black;
  };
  for (const Case& c : {Case{"CMYK 10,20,30,40", true, kFourColor, 0.1, 0.4},
                        Case{"Gamma", true, kFourColor, -1, -1},  // Lab through the host's conversion
                        Case{"Delta", false, 0, 0, 0},            // an RGB custom colour is not read
                        Case{"CMYK 10,20,30", false, 0, 0, 0}, Case{"CMYK 10,20,30,40x", false, 0, 0, 0},
                        Case{"Nothing", false, 0, 0, 0}}) {
    AIColor colour{};
    AIBoolean process = false;
    EXPECT_EQ(bool(S().GetClassicColor("", c.name, &colour, &process, nullptr)), c.result) << c.name;
    if (!c.result) continue;
    EXPECT_EQ(colour.kind, c.kind) << c.name;
    EXPECT_TRUE(process) << c.name;
    if (c.cyan >= 0) {
      EXPECT_NEAR(colour.c.f.cyan, c.cyan, 1e-12) << c.name;
      EXPECT_NEAR(colour.c.f.black, c.black, 1e-12) << c.name;
    }
  }
  AIColor colour{};
  EXPECT_FALSE(
      S().GetClassicColor("", "CMYK 10,20,30,40", &colour, nullptr, reinterpret_cast<AISwatchRef*>(&colour.c)));
  EXPECT_FALSE(S().GetClassicColor("", nullptr, &colour, nullptr, nullptr));
  EXPECT_FALSE(S().GetClassicColor("", "Alpha", nullptr, nullptr, nullptr));
}

}  // namespace

// The ink manager is a plug-in of its own: the swatch's ink reaches it through "QD Ink Suite" as
// the ink manager module publishes it once the host has started it, and lands in the document's
// ink list as an opaque ink with the default screen.
TEST_F(InkBookSuite, NewSwatchInksJoinTheInkListAsOpaqueInksThroughTheInkSuite) {
  // Before the ink manager publishes its suite nothing is handed on.
  EXPECT_FALSE(VornInkBookSuite_AddOpaqueInk("Alpha", 0.5));
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::HostSettings settings;
  settings.folders[kAIPreferencesFolderType] = folder;
  settings.folders[24] = folder;
  host.configure(settings);
  std::string err;
  ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, err)) << err;
  ASSERT_TRUE(host.loadPlugin(QX_TINTDESK_MODULE, err)) << err;
  ASSERT_TRUE(host.startApplication().empty());
  host.openDocument(*doc);
  const auto* inks = static_cast<const ZR_InkSuite*>(host.findSuite(kQDInkSuite, kQDInkSuiteVersion));
  ASSERT_NE(inks, nullptr);
  struct Case {
    const char* name;
    double opacity;
    bool added;
  };
  for (const Case& c :
       {Case{"Alpha", 0.5, true}, Case{"Beta", 0.01, false}, Case{"Gamma", 0.02, false}, Case{"Delta", 1.0, true}}) {
    EXPECT_EQ(VornInkBookSuite_AddOpaqueInk(c.name, c.opacity), c.added) << c.name;
    ZR_InkRef ink = nullptr;
    EXPECT_EQ(inks->FindInkByName(c.name, &ink) == kNoErr, c.added) << c.name;
    if (!c.added || !ink) continue;
    EXPECT_EQ(inks->GetInkType(ink), kZRInkOpaque) << c.name;
    EXPECT_EQ(inks->GetInkAngle(ink), 45.0f) << c.name;
    EXPECT_EQ(inks->GetInkLPI(ink), 120.0f) << c.name;
    const char* dot = inks->GetInkDotShape(ink);
    EXPECT_STREQ(dot ? dot : "", "") << c.name;
  }
  EXPECT_FALSE(VornInkBookSuite_AddOpaqueInk(nullptr, 0.5));
  // A name the list already holds stays the one ink.
  ZR_InkRef first = nullptr, again = nullptr;
  ASSERT_EQ(inks->FindInkByName("Alpha", &first), kNoErr);
  EXPECT_TRUE(VornInkBookSuite_AddOpaqueInk("Alpha", 0.5));
  ASSERT_EQ(inks->FindInkByName("Alpha", &again), kNoErr);
  EXPECT_EQ(again, first);
  host.shutdownApplication();
}

namespace {

// lcms2's absolute colorimetric CMYK of a colour through a CIELAB output profile's own back
// table: the colour is taken relative to the profile's media white (as an absolute transform
// does) and evaluated through the B2A1 tag's pipeline, whose table of three inputs lcms2
// interpolates by tetrahedra, as the colour management does (a transform switches such a table
// to trilinear interpolation). Percent; false when the profile has no such table.
bool AbsoluteThroughBackTable(cmsHPROFILE profile, const cmsCIELab& in, double out[4]) {
  const auto* white = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigMediaWhitePointTag));
  const auto* lut = static_cast<const cmsPipeline*>(cmsReadTag(profile, cmsSigBToA1Tag));
  const cmsUInt32Number size = cmsReadRawTag(profile, cmsSigBToA1Tag, nullptr, 0);
  if (!white || !lut || size < 4 || cmsGetPCS(profile) != cmsSigLabData || cmsPipelineOutputChannels(lut) != 4)
    return false;
  std::vector<unsigned char> raw(size);
  if (cmsReadRawTag(profile, cmsSigBToA1Tag, raw.data(), size) != size) return false;
  const cmsCIEXYZ* d50 = cmsD50_XYZ();
  cmsCIEXYZ xyz;
  cmsLab2XYZ(d50, &xyz, &in);
  xyz.X *= d50->X / white->X;
  xyz.Y *= d50->Y / white->Y;
  xyz.Z *= d50->Z / white->Z;
  cmsCIELab relative;
  cmsXYZ2Lab(d50, &relative, &xyz);
  // lut16 tables take CIELAB in the version 2 encoding, the others in the 8-bit one.
  const bool legacy = std::memcmp(raw.data(), "mft2", 4) == 0;
  const double l_full = legacy ? 100.390625 : 100.0, ab_full = legacy ? 255.996 : 255.0;
  const double enc[3] = {relative.L / l_full, (relative.a + 128) / ab_full, (relative.b + 128) / ab_full};
  float x[3], y[4];
  for (int k = 0; k < 3; ++k) x[k] = static_cast<float>(enc[k] < 0 ? 0 : enc[k] > 1 ? 1 : enc[k]);
  cmsPipelineEvalFloat(x, y, lut);
  for (int k = 0; k < 4; ++k) out[k] = 100.0 * y[k];
  return true;
}

// The suite over a real colour database in the common-documents folder: books kept in "sc_"
// and "cb_" position files, one standard book, one write-protected and one temporary book.
class InkBookSuiteOnADatabase : public InkBookSuite {
 protected:
  void SetUp() override {
    InkBookSuite::SetUp();
    const std::string root = folder + "/VelmoraLIVE/qx_data_cms_tarvel_v010";
    fs::create_directories(folder + "/VelmoraLIVE");
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::create_directories(root + "/w/idb");
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
    for (const char* book : {"wqz1000c", "designer", "_tmp_one", "beta"})
      ASSERT_EQ(TIDB_CreateBookEx(book, nullptr, 1, 2, 2, 2), 0) << book;
    ASSERT_EQ(TIDB_CreateBookEx("alpha", nullptr, 1, 2, 2, 1), 0);
    const double lab[3] = {50, 20, -30};
    TInk* ink = TInk_NewFromProcData("lab", lab, 100, "Blue", nullptr);
    ASSERT_NE(ink, nullptr);
    ASSERT_EQ(TIDB_PutInkAtPosition("beta", 0, 1, 0, ink, "Blue", false), 0);
    TCMS_ObjDelete(ink);
    for (const char* book : {"wqz1000c", "designer", "_tmp_one", "beta", "alpha"})
      ASSERT_EQ(TIDB_FlushBook(book), 0) << book;
    TCMSLibraryHandle h;
    TCMS_GetLibrary(h);
    ASSERT_EQ(TCMSLibrary::TIDB_SetWriteProtected(h, "designer", true), 0);
    h.reset();
    TCMS_Exit();
    VornInkBookSuiteImpl::Instance()->ClearBookLists();
  }
  void TearDown() override {
    while (TCMS_IsInitialized()) TCMS_Exit();
    InkBookSuite::TearDown();
  }
};

}  // namespace

// The flat book index is the standard books, then the write-protected ones, then the others,
// each sorted; only books of "sc_" position files count, temporary books are left out.
TEST_F(InkBookSuiteOnADatabase, TheBookListsHoldTheStoredBooksOfTheImportKind) {
  ASSERT_EQ(S().CountBooks(), 3);
  EXPECT_STREQ(S().GetBookName(0), "wqz1000c");
  EXPECT_STREQ(S().GetBookName(1), "designer");
  EXPECT_STREQ(S().GetBookName(2), "beta");
  EXPECT_EQ(S().GetBookName(3), nullptr);
  EXPECT_EQ(S().FindBook("alpha"), -1);
  EXPECT_EQ(S().FindBook("_tmp_one"), -1);
}

// An ink record carries the ink's device (screen RGB, sRGB as lcms2 makes it from the Lab) and
// its Lab, both marked valid; a position without an ink gives an empty record.
// Working-space values of a book colour (slot 22) follow the host's colour settings: the process
// of the host's working CMYK profile, the ink's Lab through it under D50, 1 minus each value.
// lcms2 gives the same values from that process's ICC profile. Without a working profile, or with
// one the colour data does not know, there are none.
TEST_F(InkBookSuiteOnADatabase, WorkingSpaceValuesFollowTheHostsWorkingProfile) {
  ASSERT_EQ(S().SetDocumentInkBook("Blue", "beta"), 0);
  ASSERT_EQ(S().FindBook("beta"), 2);
  const VornInkHandle blue{2, 0, 1, 0};
  ASSERT_NE(S().GetInkColorRecord(&blue), nullptr);  // the colour management is started
  qxhost::Host& host = qxhost::Host::instance();
  double cmyk[4] = {};
  AIBoolean flag = false;
  EXPECT_FALSE(S().GetColorWorkingCMYK("Blue", cmyk, &flag)) << "the host names no working CMYK";
  qxhost::HostSettings s;
  s.colorProfiles[2] = "No Such Space";
  host.configure(s);
  EXPECT_FALSE(S().GetColorWorkingCMYK("Blue", cmyk, &flag));
  s.colorProfiles[2] = "Offset CMYK";
  host.configure(s);
  ASSERT_TRUE(S().GetColorWorkingCMYK("Blue", cmyk, &flag));
  EXPECT_TRUE(flag);
  double alias[4] = {};
  ASSERT_TRUE(S().GetColorProcessValuesD50("Blue", alias, &flag)) << "the same procedure by its other name";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(alias[i], cmyk[i]) << i;

  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHPROFILE device =
      cmsOpenProfileFromFile((folder + "/VelmoraLIVE/qx_data_cms_tarvel_v010/r/icc/offset_cmyk.icc").c_str(), "r");
  ASSERT_NE(device, nullptr);
  // Rendering intent 1 of the colour-management interface is absolute colorimetric (it becomes
  // the system's intent 5): lcms2's absolute colorimetric reading of the profile's back table is
  // the peer.
  cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_DBL, device, TYPE_CMYK_DBL, INTENT_ABSOLUTE_COLORIMETRIC, 0);
  ASSERT_NE(t, nullptr);
  auto peerOf = [&](const cmsCIELab& in, double out[4]) {
    if (!AbsoluteThroughBackTable(device, in, out)) cmsDoTransform(t, &in, out, 1);
  };
  double peer[4] = {};
  peerOf(cmsCIELab{50, 20, -30}, peer);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(cmyk[i], peer[i] / 100.0, 0.01) << i;
  // A light and a dark colour through the same process: ink grows with darkness, as lcms2 has it.
  for (const double l : {85.0, 20.0}) {
    const double v[3] = {l, 5, -10};
    TInk* ink = TInk_NewFromProcData("lab", v, 100, "Probe", nullptr);
    ASSERT_NE(ink, nullptr);
    double values[36] = {};
    int32_t n = 0;
    ASSERT_EQ(
        TInk_GetValue(ink, "Offset CMYK", values, &n, 1, TCMS_GetIlluminant("CIE Illuminant D50"), 0, 0, 0, 0.0, "", 0),
        0);
    TCMS_ObjDelete(ink);
    ASSERT_EQ(n, 4);
    peerOf(cmsCIELab{l, 5, -10}, peer);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(1.0 - values[i], peer[i] / 100.0, 0.01) << "L " << l << " ink " << i;
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(device);
  cmsCloseProfile(lab);
  host.configure(qxhost::HostSettings{});
}

TEST_F(InkBookSuiteOnADatabase, InkRecordsCarryDeviceAndLabValues) {
  ASSERT_EQ(S().FindBook("beta"), 2);
  const VornInkHandle blue{2, 0, 1, 0};
  const VornInkColorRecord* c = S().GetInkColorRecord(&blue);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(S().GetInkName(&blue), "Blue");
  EXPECT_EQ(c->labValid, 1);
  EXPECT_NEAR(c->lab[0], 50, 1e-6);
  EXPECT_NEAR(c->lab[1], 20, 1e-6);
  EXPECT_NEAR(c->lab[2], -30, 1e-6);
  ASSERT_EQ(c->deviceValid, 1);
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr), srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  ASSERT_NE(t, nullptr);
  const cmsCIELab in{50, 20, -30};
  double rgb[3];
  cmsDoTransform(t, &in, rgb, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(c->device[i], rgb[i], 0.005) << i;
  const VornInkHandle empty{2, 0, 0, 1};
  const VornInkColorRecord* none = S().GetInkColorRecord(&empty);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->deviceValid, 0);
  EXPECT_EQ(none->labValid, 0);
  EXPECT_EQ(none->device[0], -1);
}

// A book's page layout (slots 4 to 6), the search by part of a colour's name from a start
// position (slot 7), the layout kind (slot 23) and the book's display name of a colour (slot 24).
TEST_F(InkBookSuiteOnADatabase, PageLayoutsSearchesAndDisplayNamesOfBooks) {
  ASSERT_EQ(S().FindBook("beta"), 2);
  EXPECT_EQ(S().GetBookPageCount(2), 1);
  EXPECT_EQ(S().GetBookColumnCount(2), 2);
  EXPECT_EQ(S().GetBookRowCount(2), 2);
  for (const ASInt32 bad : {-1, 3, 99}) {
    EXPECT_EQ(S().GetBookPageCount(bad), 0) << bad;
    EXPECT_EQ(S().GetBookColumnCount(bad), 0) << bad;
    EXPECT_EQ(S().GetBookRowCount(bad), 0) << bad;
    EXPECT_EQ(S().IsScLayoutBook(bad), 0) << bad;
  }
  EXPECT_EQ(S().IsScLayoutBook(2), 1) << "the listed books keep their layouts in \"sc_\" files";

  const ASUnicode part[] = {'l', 'u', 0};
  ASInt32 page = -1, column = -1, row = -1, start = 0;
  ASSERT_TRUE(S().FindInkPosition(2, part, &page, &column, &row, &start));
  EXPECT_EQ(page, 0);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(start, 0) << "the index of the colour in the book";
  ASSERT_TRUE(S().FindInkPosition(2, part, &page, &column, &row, nullptr));
  start = 1;  // past the book's only colour
  EXPECT_FALSE(S().FindInkPosition(2, part, &page, &column, &row, &start));
  const ASUnicode none[] = {'z', 'q', 0};
  EXPECT_FALSE(S().FindInkPosition(2, none, &page, &column, &row, nullptr));
  EXPECT_FALSE(S().FindInkPosition(7, part, &page, &column, &row, nullptr));

  ASSERT_EQ(S().SetDocumentInkBook("Blue", "beta"), 0);
  ASUnicode name[64] = {};
  ASSERT_TRUE(S().GetBookUnicodeNameOfColor("Blue", name, 64));
  const ASUnicode* bookName = S().GetBookUnicodeName(2);
  ASSERT_NE(bookName, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)),
            std::u16string(reinterpret_cast<const char16_t*>(bookName)));
  ASSERT_TRUE(S().GetBookUnicodeNameOfColor("Cyan", name, 64));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Process");
  EXPECT_EQ(S().GetBookUnicodeName(3), nullptr);
}

// Equal handles give one record; after the lists are cleared the next question loads them
// again, and a record handed out before stays readable.
TEST_F(InkBookSuiteOnADatabase, RecordsOutliveAClearOfTheBookLists) {
  const VornInkHandle blue{2, 0, 1, 0}, same{2, 0, 1, 0};
  const VornInkColorRecord* before = S().GetInkColorRecord(&blue);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(S().GetInkColorRecord(&same), before);
  const double l = before->lab[0];
  VornInkBookSuiteImpl::Instance()->ClearBookLists();
  EXPECT_EQ(S().CountBooks(), 3);
  EXPECT_EQ(before->lab[0], l);
  EXPECT_STREQ(S().GetInkName(&blue), "Blue");
  const VornInkHandle noRow{2, 0, 1, -1};
  EXPECT_EQ(S().GetInkName(&noRow), nullptr);
}

// The books that hold a colour (slot 26): a standard book holds a colour named by its display
// name (the brand, the ink and the finish), which the colour database resolves to the book's
// own ink; a book of another kind holds only an ink of the very name.
TEST_F(InkBookSuiteOnADatabase, AStandardBookHoldsTheColoursOfItsDisplayNames) {
  ASSERT_EQ(S().CountBooks(), 3);  // the colour management started on the test's data
  const double lab[3] = {60, 40, 10};
  TInk* ink = TInk_NewFromProcData("lab", lab, 100, "100", nullptr);
  ASSERT_NE(ink, nullptr);
  ASSERT_EQ(TIDB_PutInkAtPosition("wqz1000c", 0, 0, 0, ink, "100", false), 0);
  ASSERT_EQ(TIDB_PutInkAtPosition("beta", 0, 0, 1, ink, "100", false), 0);
  TCMS_ObjDelete(ink);
  char display[256] = {};
  // With the database a null book copies the colour name and answers 0.
  ASSERT_EQ(S().TranslateBookName(nullptr, "100", display), 0);
  EXPECT_STREQ(display, "100");
  ASSERT_EQ(S().TranslateBookName("wqz1000c", "100", display), 0);
  ASSERT_STRNE(display, "100") << "the standard book's colours show under a display name of their own";
  char resolvedBook[256] = {}, resolvedInk[256] = {};
  TIDB_FindInkByName(display, nullptr, resolvedBook, resolvedInk);
  ASSERT_STREQ(resolvedBook, "wqz1000c") << display;
  ASSERT_STREQ(resolvedInk, "100") << display;
  char out[256] = {};
  AIBoolean guid = true;
  EXPECT_EQ(S().GetProcessInk(display, out, sizeof out, &guid, 0), 0) << display;
  EXPECT_STREQ(out, "wqz1000c");
  EXPECT_FALSE(guid);
  EXPECT_EQ(S().GetProcessInk(display, out, sizeof out, &guid, 1), kVornNoSuchName)
      << "beta holds no colour of that name";
  // The ink's own name: beta holds it; the standard book shows it under its display name only.
  EXPECT_EQ(S().GetProcessInk("100", out, sizeof out, &guid, 0), 0);
  EXPECT_STREQ(out, "beta");
  EXPECT_EQ(S().GetProcessInk("100", out, sizeof out, &guid, 1), kVornNoSuchName);
}

// A book's display name by its identifier (slot 28) for a book that is not installed: the name
// the document recorded beside a colour of that book, else the identifier itself.
TEST_F(InkBookSuite, ABookNotInstalledIsNamedAsTheDocumentRecordedIt) {
  ASSERT_EQ(S().SetDocumentInkBook("Cloud Spot", "cloud-book"), 0);
  ASSERT_EQ(S().SetDocumentInkBook("Other Spot", "other-book"), 0);
  // The record's display name of the book, as a document saved where the book was installed
  // carries it.
  AIDictionaryRef doc = nullptr;
  ASSERT_EQ(sAIDocumentSuite->GetDictionary(&doc), kNoErr);
  AIArrayRef list = nullptr;
  ASSERT_EQ(sAIDictionarySuite->GetArrayEntry(doc, sAIDictionarySuite->Key("VB_InkBooksList"), &list), kNoErr);
  ASSERT_EQ(sAIArraySuite->Size(list), 2);
  AIDictionaryRef entry = nullptr;
  ASSERT_EQ(sAIArraySuite->GetDictEntry(list, 0, &entry), kNoErr);
  ASSERT_EQ(sAIDictionarySuite->SetUnicodeStringEntry(entry, sAIDictionarySuite->Key("VB_InkBooksBookGUIName"),
                                                      ai::UnicodeString("Cloud Book")),
            kNoErr);
  sAIDictionarySuite->Release(entry);
  sAIArraySuite->Release(list);
  sAIDictionarySuite->Release(doc);
  ASUnicode out[64] = {};
  EXPECT_TRUE(S().GetBookUnicodeNameById("cloud-book", out, 64));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out)), u"Cloud Book");
  ASUnicode other[64] = {};
  EXPECT_TRUE(S().GetBookUnicodeNameById("other-book", other, 64));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(other)), u"other-book") << "no name recorded";
}

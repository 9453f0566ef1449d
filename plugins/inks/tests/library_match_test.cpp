// The library match of inks and screenings against the job's ink library, and the removal of a
// screening's stored record.
#include <filesystem>
#include <iterator>
#include <string>

#include "LibraryMatch.h"
#include "OutsideSuites.h"
#include "ink_fixture.h"
#include "zrw_arttags.h"
#if defined(QX_KERNEL_MODULE)
#include "kernel_plugin_test_folder.h"
#endif

namespace {

class LibraryMatch : public InkDocument {
 protected:
  void SetUp() override {
    InkDocument::SetUp();
    ClearLibraryInkRecords();
    SetLibraryMatchingEnabled(true);
  }
  void TearDown() override {
    ClearLibraryInkRecords();
    SetLibraryMatchingEnabled(false);
    InkDocument::TearDown();
  }
  static ZRBaseInk Spot(const char* name) {
    ZRBaseInk ink;
    ink.SetName(name);
    ink.SetProcessOrSpot(1);
    return ink;
  }
};

TEST_F(LibraryMatch, StatesAndDetailBits) {
  ZRBaseInk gold = Spot("Gold");
  gold.SetExceptional(1, ZRExceptionalInk(150, 45, "", true));
  UpdateInkLibraryMatch(gold);
  EXPECT_EQ(gold.GetMatchState(), 2u);  // not in the library
  EXPECT_EQ(gold.Exceptional(1)->matchState, 2);
  LibraryInkRecord angleAndRuling, method;
  angleAndRuling.angle = 15;
  angleAndRuling.frequency = 150;
  method.printingMethod = "flexo";
  AddLibraryInkRecord("gold", angleAndRuling);
  AddLibraryInkRecord("gold", method);
  auto [first, last] = FindLibraryInkRecords("gold");
  ASSERT_EQ(std::distance(first, last), 2);
  EXPECT_EQ(first->second.angle, 15);  // in the order added
  EXPECT_EQ(std::next(first)->second.printingMethod, "flexo");
  auto [none1, none2] = FindLibraryInkRecords("Gold");  // the key compares exactly
  EXPECT_EQ(none1, none2);
  gold.UpdateLibraryMatch();
  EXPECT_EQ(gold.GetMatchState(), 1u);
  EXPECT_EQ(gold.GetMatchDetail(), 32u);
  gold.SetPrintingMethod("flexo");
  UpdateInkLibraryMatch(gold);
  EXPECT_EQ(gold.GetMatchState(), 0u);
  EXPECT_EQ(gold.Exceptional(1)->matchState, 0);
  // A tie goes to the later record.
  ClearLibraryInkRecords();
  LibraryInkRecord a, r;
  a.angle = 15;
  r.frequency = 150;
  AddLibraryInkRecord("gold", a);
  AddLibraryInkRecord("gold", r);
  UpdateInkLibraryMatch(gold);
  EXPECT_EQ(gold.GetMatchDetail(), 4u);
  // "None" as dot shape: an ink without a code matches; "Process Cyan" is looked up as "cyan".
  ClearLibraryInkRecords();
  LibraryInkRecord none;
  none.spotFunction = "None";
  AddLibraryInkRecord("cyan", none);
  ZRBaseInk cyan;
  cyan.SetName("Process Cyan");
  UpdateInkLibraryMatch(cyan);
  EXPECT_EQ(cyan.GetMatchState(), 0u);
  cyan.SetDotShape("R");
  UpdateInkLibraryMatch(cyan);
  EXPECT_EQ(cyan.GetMatchDetail(), 16u);
  SetLibraryMatchingEnabled(false);
  UpdateInkLibraryMatch(cyan);
  EXPECT_EQ(cyan.GetMatchState(), 3u);
}

#if defined(QX_KERNEL_MODULE)
// The book of a library record is compared with the book the kernel's "QD InkBook Suite" names
// for the ink (the process inks are in the book "process"), the kernel plug-in loaded in the
// host as it runs beside the ink manager.
TEST_F(LibraryMatch, TheBookComesFromTheKernelsInkBooks) {
  KernelPluginTestFolder folder;
  folder.Make("libmatch");
  struct Cleanup {
    KernelPluginTestFolder& folder;
    ~Cleanup() {
      ReleaseOutsideSuites();
      qxhost::Host::instance().unloadPlugins();
      folder.Remove();
    }
  } cleanup{folder};
  std::filesystem::create_directories(folder.folder + "/plug-ins");
  std::filesystem::create_directories(folder.folder + "/VelmoraLIVE/Brindle.plugin");
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::HostSettings settings;
  settings.folders[kAIPreferencesFolderType] = folder.folder;
  settings.folders[kAIPluginDataFolderType] = folder.folder + "/plug-ins";
  settings.folders[kAIPluginsFolderType] = folder.folder + "/plug-ins";
  settings.folders[24] = folder.folder;
  host.configure(settings);
  std::string error;
  ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, error)) << error;  // the shared preferences
  ASSERT_TRUE(host.loadPlugin(QX_KERNEL_MODULE, error)) << error;
  ASSERT_TRUE(host.startApplication().empty());
  ForgetOutsideSuites();
  ASSERT_NE(GetInkBookSuite(), nullptr);
  LibraryInkRecord process, other;
  process.colorBook = "process";
  other.colorBook = "Alpha Coated";
  AddLibraryInkRecord("cyan", process);
  ZRBaseInk cyan;
  cyan.SetName("Process Cyan");
  UpdateInkLibraryMatch(cyan);
  EXPECT_EQ(cyan.GetMatchState(), 0u) << "detail " << cyan.GetMatchDetail();
  ClearLibraryInkRecords();
  AddLibraryInkRecord("cyan", other);
  UpdateInkLibraryMatch(cyan);
  EXPECT_EQ(cyan.GetMatchState(), 1u);
  EXPECT_EQ(cyan.GetMatchDetail(), 1u);  // only the book differs
}
#endif

TEST_F(LibraryMatch, RemovingAStoredScreeningRenumbersTheLaterOnes) {
  ZRInkRecordList& list = DocumentInkList();
  ZRBaseInk t = Spot("Gold");
  ZRBaseInk* gold = list.AddInk(t, true, false);
  for (ASInt32 h : {1, 2, 3}) gold->SetExceptional(h, ZRExceptionalInk(100.0f + h, 0, "", true));
  list.Save();
  RemoveExceptionalInkRecord("Gold", 2);
  char out[64];
  AIDictionaryRef d = NonRecorded();
  ASSERT_EQ(ZRW_GetDictString(d, "VUD_INK0_EXC_COUNT", out, sizeof out), kNoErr);
  EXPECT_STREQ(out, "2");
  ASSERT_EQ(ZRW_GetDictString(d, "VUD_INK0_EXC1_HANDLE", out, sizeof out), kNoErr);
  EXPECT_STREQ(out, "3");
  EXPECT_NE(ZRW_GetDictString(d, "VUD_INK0_EXC2_HANDLE", out, sizeof out), kNoErr);
}

#if defined(QX_KERNEL_MODULE)
// The colour book of a library record is compared with the book the kernel's "QD InkBook Suite"
// gives for the ink's name: "process" for a process ink.
TEST(LibraryMatchBooks, TheColourBookIsTheOneTheKernelGivesForTheName) {
  qxhost::Host& host = qxhost::Host::instance();
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/library_match_books";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/VelmoraLIVE/Brindle.plugin");
  qxhost::HostSettings s;
  s.folders[kAIPreferencesFolderType] = folder;
  s.folders[kAIPluginDataFolderType] = folder + "/plug-ins";
  s.folders[kAIPluginsFolderType] = folder + "/plug-ins";
  s.folders[24] = folder;
  host.unloadPlugins();
  while (qxhost::Document* open = host.currentDocument()) host.closeDocument(*open);
  host.configure(s);
  std::string err;
  ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, err)) << err;
  ASSERT_TRUE(host.loadPlugin(QX_KERNEL_MODULE, err)) << err;
  ASSERT_TRUE(host.startApplication().empty());
  SPBasicSuite* kept = sSPBasicSuite;
  sSPBasicSuite = host.basicSuite();
  ForgetOutsideSuites();
  ASSERT_NE(GetInkBookSuite(), nullptr);
  ClearLibraryInkRecords();
  SetLibraryMatchingEnabled(true);
  ZRBaseInk cyan;
  cyan.SetName("Process Cyan");
  cyan.SetColor(ZRUnitProcessColor(0));
  LibraryInkRecord record;
  record.colorBook = "process";
  AddLibraryInkRecord("cyan", record);
  UpdateInkLibraryMatch(cyan);
  EXPECT_EQ(cyan.GetMatchState(), 0u);
  ClearLibraryInkRecords();
  record.colorBook = "Another Book";
  AddLibraryInkRecord("cyan", record);
  UpdateInkLibraryMatch(cyan);
  EXPECT_EQ(cyan.GetMatchState(), 1u);
  EXPECT_EQ(cyan.GetMatchDetail(), 1u);
  ClearLibraryInkRecords();
  SetLibraryMatchingEnabled(false);
  ReleaseInkBookSuite();
  sSPBasicSuite = kept;
  host.shutdownApplication();
  host.unloadPlugins();
  std::filesystem::remove_all(folder);
}
#endif

}  // namespace

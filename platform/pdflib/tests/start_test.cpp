// Per-thread start and end of the library, its resource folders and function tables.
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "pdflib/pdflib_start.h"
#include "pdflib_test_util.h"

using namespace pdflibtest;
namespace fs = std::filesystem;

namespace {

// A data tree with the library's resource folders, pointed to by QX_DAT; every variable the
// start-up reads is reset.
class StartTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process environment outlives a test, so values set by an earlier test or by the calling
    // shell are cleared before the new ones go in.
    for (const char* v : {"QX_DAT", "QX_DAT_PDF", "TRANSSCRIPT_DEV1", "TRANSSCRIPT_DEV2", "QX_DATA_FONTS",
                          "PDFLIB_CACHE_DIR", "QX_TMP", "PDFLIB_DEBUG_PRINTPATHS", "PDFLIB_TIMINGS"})
      unsetenv(v);
    root_ = Scratch("data");
    // Tests delete and add folders below the root, so the tree is rebuilt from nothing to keep
    // them independent of their order.
    fs::remove_all(root_);
    for (const char* sub : {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode"})
      fs::create_directories(fs::path(root_) / sub);
    setenv("QX_DAT", root_.c_str(), 1);
    setenv("QX_TMP", Scratch("tmp").c_str(), 1);
  }
  // Stop gives null while the library is started, so the loop runs until it reports an
  // uninitialised library. This also cleans up after a test that left a start open or was cut
  // short by a failed ASSERT.
  void TearDown() override {
    while (PDFLIB_Stop() == nullptr) PDFLIB_Terminate();
  }
  std::string root_;
};

}  // namespace

// Two starts are followed by a single Terminate, which must bring the library all the way down
// rather than undo one start.
TEST_F(StartTest, CountedStartsEndAtOnce) {
  EXPECT_STREQ(PDFLIB_Stop(), "PDF library is not initialised and can not be terminated");
  EXPECT_EQ(PDFLIB_ThreadCoreHFT(), nullptr);
  ASSERT_EQ(PDFLIB_Start(), nullptr);
  EXPECT_TRUE(pdfl::Initialized());
  ASSERT_EQ(PDFLIB_Start(), nullptr);
  EXPECT_EQ(PDFLIB_Stop(), nullptr);
  EXPECT_EQ(PDFLIB_Stop(), nullptr);  // only checks
  const PDFLThreadRecord* rec = PDFLIB_ThreadCoreHFT();
  // An ASSERT, because the record is dereferenced below.
  ASSERT_NE(rec, nullptr);
  for (const auto& e : rec->tables) {
    EXPECT_NE(e.table, nullptr);
    EXPECT_NE(e.version, 0u);
  }
  EXPECT_EQ(rec->tables[kTabAcroSupport].version, 0x80000u);
  EXPECT_EQ(rec->tables[kTabPDSysFont].version, 0x40000u);
  EXPECT_STREQ(rec->tables[kTabPagePDEContent].table->name, "PagePDEContent");
  EXPECT_EQ(PDFLIB_Terminate(), 0);
  EXPECT_STREQ(PDFLIB_Stop(), "PDF library is not initialised and can not be terminated");
  EXPECT_FALSE(pdfl::Initialized());
  EXPECT_EQ(PDFLIB_Terminate(), 0);  // nothing to end
}

// The folder list keeps a fixed order: the data tree's Cmap and Font, then the transcript folder,
// then the fonts folder. The Unicode folder is reported separately and is not in the list.
TEST_F(StartTest, ResourceFoldersAndCaches) {
  const std::string dev = Scratch("dev1");
  fs::create_directories(fs::path(dev) / "Resource/CIDFont");  // Resource/Font missing: skipped
  const std::string fonts = Scratch("fonts");
  fs::create_directories(fonts);
  // The folder is the second comma-separated field and must be followed by another comma; the
  // first field and its leading blanks do not matter.
  setenv("TRANSSCRIPT_DEV1", ("  \tfirst," + dev + ",rest").c_str(), 1);
  // The second field is empty and adds nothing, so the total stays 2 + 1 + 1 = 4.
  setenv("TRANSSCRIPT_DEV2", "x,,fonts", 1);
  setenv("QX_DATA_FONTS", fonts.c_str(), 1);
  setenv("PDFLIB_CACHE_DIR", "", 1);  // empty: as unset
  ASSERT_EQ(PDFLIB_Start(), nullptr);
  const PDFLIB_Resources r = PDFLIB_LastResources();
  const std::string res = root_ + "/pdf/pdflib/Resource";
  ASSERT_EQ(r.folders.size(), 4u);
  EXPECT_EQ(r.folders[0], res + "/Cmap");
  EXPECT_EQ(r.folders[1], res + "/Font");
  EXPECT_EQ(r.folders[2], dev + "/Resource/CIDFont");
  EXPECT_EQ(r.folders[3], fonts);
  EXPECT_EQ(r.cmapFolder, res + "/Cmap");
  EXPECT_EQ(r.unicodeFolder, res + "/Unicode");
  // Caches: below QX_TMP/pdflibcache for resource folders, in "fntlst" for the fonts folder.
  EXPECT_EQ(r.caches[0], Scratch("tmp") + "/pdflibcache" + res + "/Cmap/AdobeFnt09.lst");
  // The start itself has to create this directory. The resource folder's full path is repeated
  // below pdflibcache, so folders of the same name in different trees get separate list files.
  EXPECT_TRUE(fs::is_directory(fs::path(r.caches[0]).parent_path()));
  // Caches run parallel to folders: index 3 is the fonts folder in both.
  EXPECT_EQ(r.caches[3], fonts + "/fntlst/AdobeFnt09.lst");
}

TEST_F(StartTest, TransscriptValuesThatNameNoFolder) {
  const std::string dev = Scratch("dev1");
  fs::create_directories(fs::path(dev) / "Resource/Font");
  setenv("TRANSSCRIPT_DEV2", ("a," + dev + ",").c_str(), 1);  // not read: DEV1 is unset
  setenv("PDFLIB_CACHE_DIR", Scratch("cache").c_str(), 1);
  ASSERT_EQ(PDFLIB_Start(), nullptr);
  EXPECT_EQ(PDFLIB_LastResources().folders.size(), 2u);
  // rfind with position 0 matches at the very beginning only, so this is a prefix test.
  // PDFLIB_CACHE_DIR wins over QX_TMP, which SetUp has also set.
  EXPECT_EQ(PDFLIB_LastResources().caches[1].rfind(Scratch("cache") + "/pdflibcache/", 0), 0u);
  // Ends the first start so that the next one reads the changed environment.
  PDFLIB_Terminate();
  setenv("TRANSSCRIPT_DEV1", ("a," + dev).c_str(), 1);  // no comma after the folder
  ASSERT_EQ(PDFLIB_Start(), nullptr);
  // DEV1 adds no folder itself, but being set it lets DEV2 be read: 2 + 1 = 3.
  EXPECT_EQ(PDFLIB_LastResources().folders.size(), 3u);  // DEV2 read after DEV1, adds its Font folder
  EXPECT_EQ(PDFLIB_LastResources().folders[2], dev + "/Resource/Font");
}

TEST_F(StartTest, FallbackAndMissingFolders) {
  // The CMap folder from the second data tree when the first has none.
  fs::remove_all(fs::path(root_) / "pdf/pdflib/Resource/Cmap");
  const std::string second = Scratch("data2");
  // Below QX_DAT_PDF the path begins at pdflib, without the pdf level used below QX_DAT.
  fs::create_directories(fs::path(second) / "pdflib/Resource/Cmap");
  setenv("QX_DAT_PDF", second.c_str(), 1);
  ASSERT_EQ(PDFLIB_Start(), nullptr);
  EXPECT_EQ(PDFLIB_LastResources().cmapFolder, second + "/pdflib/Resource/Cmap");
  PDFLIB_Terminate();

  fs::remove_all(fs::path(second) / "pdflib/Resource/Cmap");
  // With no CMap folder in either tree, the error names the second variable and writes the path
  // with dots.
  EXPECT_STREQ(PDFLIB_Start(), "QX_DAT_PDF:[pdflib.Resource.Cmap] not found");
  EXPECT_STREQ(PDFLIB_Stop(), "PDF library is not initialised and can not be terminated");  // count unchanged
  fs::create_directories(fs::path(second) / "pdflib/Resource/Cmap");
  // The CMap folder is back, so the failure that follows comes from the missing Unicode folder
  // alone and has a different text.
  fs::remove_all(fs::path(root_) / "pdf/pdflib/Resource/Unicode");
  EXPECT_STREQ(PDFLIB_Start(), "PDF library could not be initialised because of a resource configuration problem");
  fs::create_directories(fs::path(root_) / "pdf/pdflib/Resource/Unicode");
  EXPECT_EQ(PDFLIB_Start(), nullptr);  // the next start tries again
}

TEST_F(StartTest, DebugSwitchesPrint) {
  setenv("PDFLIB_DEBUG_PRINTPATHS", "1", 1);
  setenv("PDFLIB_TIMINGS", "1", 1);
  // Capturing must begin before the start, since the output is printed during it.
  testing::internal::CaptureStdout();
  ASSERT_EQ(PDFLIB_Start(), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Registering the following 2 directories as resources for PDF library :\n  -> <" + root_ +
                     "/pdf/pdflib/Resource/Cmap>\n     <"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("CMap resource at <" + root_ + "/pdf/pdflib/Resource/Cmap>\n"), std::string::npos);
  // The measured time varies, so only the fixed text around it is compared.
  EXPECT_NE(out.find("PDFLInit : TIME="), std::string::npos);
  EXPECT_NE(out.find(" ERR=0\n"), std::string::npos);
}

TEST_F(StartTest, CommonThreadLoadsTablesOnly) {
  std::thread t([] {
    // The mark has to be set before the start whose behaviour it changes.
    PDFLIB_SetCommonThread();
    EXPECT_EQ(PDFLIB_Start(), nullptr);
    EXPECT_FALSE(pdfl::Initialized());  // never initialises the library
    EXPECT_NE(PDFLIB_ThreadCoreHFT(), nullptr);
    // TearDown runs on the test's own thread, so this thread ends its start itself.
    PDFLIB_Terminate();
  });
  t.join();
  EXPECT_EQ(PDFLIB_ThreadCoreHFT(), nullptr);  // this thread has its own record
  ASSERT_EQ(PDFLIB_Start(), nullptr);
  EXPECT_TRUE(pdfl::Initialized());
}

TEST_F(StartTest, LockSerialisesAndTimesOut) {
  // The lock stays held until after the join, so the other thread can get past its wait only by
  // timing out.
  ASSERT_EQ(PDFLIB_LockInit(), 0);
  // Another thread waits for the lock, gives up after the time-out and starts anyway.
  std::thread t([] {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PDFLIB_Start(), nullptr);
    // Only a lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
    PDFLIB_Terminate();
  });
  t.join();
  PDFLIB_UnlockInit();
}

TEST_F(StartTest, PathNamesFromUtf8) {
  ASSERT_EQ(PDFLIB_Start(), nullptr);
  // The name holds a two-byte and a three-byte UTF-8 sequence, and both must come back byte for
  // byte.
  ASPathName p = utf8_make_path_name("/tmp/caf\xc3\xa9 \xe2\x82\xac.pdf");
  EXPECT_STREQ(ASPathNameUTF8(p), "/tmp/caf\xc3\xa9 \xe2\x82\xac.pdf");
  ASFileSysReleasePath(PDFLIB_UnicodeFileSys(), p);
  EXPECT_EQ(utf8_file_system(), PDFLIB_UnicodeFileSys());  // created once
  EXPECT_EQ(PDFLIB_Utf8FileSystem(), PDFLIB_UnicodeFileSys());
  EXPECT_NE(utf8_file_system(), nullptr);
  const std::string longName(1025, 'a');
  // Guard turns the raised error into a non-zero code, which the test takes as the refusal.
  EXPECT_NE(pdfl::Guard([&] { utf8_make_path_name(longName.c_str()); }), 0);  // refused, never cut
}

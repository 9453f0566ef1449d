// The resolved-file cache (a test clock) and the alignment settings.
#include "tools/filecache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "document/iotools.h"
#include "document_test_util.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "model/quor_docobj.h"
#include "reuse/reuse_msg.h"

namespace fs = std::filesystem;

namespace {

std::int64_t gNow = 0;
std::int64_t TestClock() { return gNow; }

std::string gPrinted;
int Capture(const char* format, ...) {
  gPrinted += format;
  return 0;
}

class FileCache : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("fcache-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    gNow = 1000;
    FILECACHE_set_clock(&TestClock);
    FILECACHE_clear();
  }
  void TearDown() override {
    FILECACHE_clear();
    FILECACHE_set_clock(nullptr);
    fs::remove_all(folder);
  }
  std::string Make(const std::string& name) {
    const std::string p = (folder / name).string();
    std::ofstream(p) << "x";
    return p;
  }
  fs::path folder;
};

}  // namespace

// A name looked up twice within 5 seconds is resolved once: the second look-up finds the file
// even after it went. After 6 seconds it is resolved again (and, gone, not found).
TEST_F(FileCache, EntriesExpireAfterFiveSecondsOfTheClock) {
  const std::string p = Make("a.lc");
  char out[kFILECACHE_NameMax];
  ASSERT_EQ(FILECACHE_find_file(out, p.c_str(), nullptr), 1);
  EXPECT_EQ(fs::path(out), fs::absolute(p));
  fs::remove(p);
  struct Case {
    std::int64_t at;
    int found;
  };
  for (const Case& c : {Case{1000 + 4999, 1}, Case{1000 + 5000, 1}, Case{1000 + 6000, 0}}) {
    gNow = c.at;
    EXPECT_EQ(FILECACHE_find_file(out, p.c_str(), nullptr), c.found) << c.at;
  }
  EXPECT_EQ(FILECACHE_count(), 0);
}

// A name given as the resolved path of an entry is found; names compare without case.
TEST_F(FileCache, AnEntryIsFoundByItsNameOrItsPath) {
  const std::string p = Make("b.lc");
  const std::string relative = fs::relative(p, fs::current_path()).string();
  char out[kFILECACHE_NameMax];
  ASSERT_EQ(FILECACHE_find_file(out, relative.c_str(), nullptr), 1);
  FILECACHE_ENTRY* e = FILECACHE_find(out);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, relative.c_str());
  std::string upper = out;
  upper.replace(upper.size() - 2, 2, "LC");
  EXPECT_EQ(FILECACHE_find(upper.c_str()), e);
  EXPECT_EQ(FILECACHE_find("nothing"), nullptr);
}

// With 64 valid entries a new name takes the place of the one cached first.
TEST_F(FileCache, AFullCacheReplacesTheEntryCachedFirst) {
  char out[kFILECACHE_NameMax];
  std::string first;
  for (int i = 0; i < kFILECACHE_Entries; ++i) {
    const std::string p = Make("f" + std::to_string(i) + ".lc");
    if (i == 0) first = p;
    gNow = 1000 + i;
    ASSERT_EQ(FILECACHE_find_file(out, p.c_str(), nullptr), 1);
  }
  EXPECT_EQ(FILECACHE_count(), kFILECACHE_Entries);
  gNow = 2000;
  ASSERT_EQ(FILECACHE_find_file(out, Make("new.lc").c_str(), nullptr), 1);
  EXPECT_EQ(FILECACHE_count(), kFILECACHE_Entries);
  EXPECT_EQ(FILECACHE_find(first.c_str()), nullptr);
  EXPECT_NE(FILECACHE_find((folder / "f1.lc").c_str()), nullptr);
}

// The file type is detected once and cached with the entry; a missing file answers -1.
TEST_F(FileCache, TheFileTypeIsCachedWithTheEntry) {
  EXPECT_EQ(FILECACHE_file_type((folder / "missing.grs").c_str()), -1);
  EXPECT_EQ(FILECACHE_count(), 0);
  const std::string p = Make("c.lc");
  EXPECT_EQ(FILECACHE_file_type(p.c_str()), 6);
  EXPECT_EQ(FTCACHE_get_type(p.c_str()), 6);
  ASSERT_NE(FILECACHE_find(p.c_str()), nullptr);
  EXPECT_EQ(FILECACHE_find(p.c_str())->type, 6);
  EXPECT_EQ(FILECACHE_count(), 1);
}

// A file rewritten under its name after it was typed is typed again (the cached type would
// describe the old file), and one gone answers -1, within the entry's life alike.
TEST_F(FileCache, AFileRewrittenOrGoneUnderItsNameIsNotTakenForTheOldOne) {
  const std::string p = Make("d");
  const int first = IO_detect_file_type(p.c_str());
  ASSERT_EQ(FILECACHE_file_type(p.c_str()), first);
  {
    // A PDF file in place of the first one.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << "%PDF-1.4\n";
    // A later stamp than the first file's, whatever the file system's clock step.
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(2));
  }
  const int retyped = FILECACHE_file_type(p.c_str());
  EXPECT_EQ(retyped, IO_detect_file_type(p.c_str()));
  ASSERT_NE(retyped, first);
  fs::remove(p);
  EXPECT_EQ(FILECACHE_file_type(p.c_str()), -1);
}

// An alignment file name over 510 characters is refused with the debug message, never cut.
TEST(AlignSettings, ALongAlignmentFileNameIsRefused) {
  gPrinted.clear();
  KRN_print_fn previous = KRN_print;
  KRN_print = &Capture;
  struct Case {
    std::size_t length;
    bool kept;
  };
  for (const Case& c : {Case{10, true}, Case{510, true}, Case{511, false}, Case{600, false}}) {
    gPrinted.clear();
    const std::string name(c.length, 'a');
    ALIGN_set_filename(name.c_str());
    EXPECT_EQ(std::string(ALIGN_get_filename()), c.kept ? name : std::string()) << c.length;
    EXPECT_EQ(gPrinted.find("DEBUG : Set_Align_Filename : name too long") != std::string::npos, !c.kept);
  }
  ALIGN_set_filename(nullptr);
  EXPECT_STREQ(ALIGN_get_filename(), "");
  KRN_print = previous;
}

namespace {
class AlignRemoval : public DocumentTest {
 protected:
  void TearDown() override {
    ALIGN_set_mode(0, 0);
    DocumentTest::TearDown();
  }
};
OBJ* Marked(OBJ* o, std::uint32_t bits) {
  o->flags = (o->flags & ~static_cast<std::uint32_t>(OBJ_SELECTION_B)) | bits;
  return o;
}
}  // namespace

// In mode 3 with alignment enabled the end of a load removes the objects marked 0x2000 (not
// 0x4000) with the groups they leave empty; the layer stays, and so does a group that keeps
// other members. Another mode, or alignment disabled, removes nothing.
TEST_F(AlignRemoval, TheEndOfALoadRemovesTheMarkedObjects) {
  struct Case {
    int mode, enabled;
    int removed;
  };
  for (const Case& c : {Case{3, 1, 2}, Case{3, 0, 0}, Case{2, 1, 0}}) {
    // The loader places the objects it reads into the emptied document; its placement sets
    // the alignment mode (the start of the load has reset it).
    ALIGN_set_mode(3, 1);
    ASSERT_EQ(IO_begin_load_document("aligned.grs"), 1);
    EXPECT_NE(ALIGN_object_list(), nullptr);
    ALIGN_set_mode(c.mode, c.enabled);
    OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
    OBJ* lonely = COMBI_new();  // only a marked member: goes with it
    OBJ_insert_last(lonely, Marked(CNTOBJ_new_rectangle(0, 0, 1, 1), 0x2000));
    OBJ_insert_last(layer, lonely);
    OBJ* kept = COMBI_new();  // a marked member and one that stays
    OBJ_insert_last(kept, Marked(CNTOBJ_new_rectangle(0, 0, 1, 1), 0x2000));
    OBJ* stays = CNTOBJ_new_rectangle(2, 0, 1, 1);
    OBJ_insert_last(kept, stays);
    OBJ_insert_last(layer, kept);
    OBJ* both = Marked(CNTOBJ_new_rectangle(4, 0, 1, 1), 0x6000);  // 0x4000 as well: stays
    OBJ_insert_last(layer, both);
    EXPECT_EQ(IO_load_document(1), 1);
    int count = 0;
    for (OBJ* o = layer->first_child; o; o = o->next) ++count;
    EXPECT_EQ(count, c.removed ? 2 : 3) << c.mode << " " << c.enabled;
    if (c.removed) {
      EXPECT_EQ(layer->first_child, kept);
      EXPECT_EQ(kept->first_child, stays);
      EXPECT_EQ(stays->next, nullptr);
      EXPECT_EQ(kept->next, both);
    }
  }
}

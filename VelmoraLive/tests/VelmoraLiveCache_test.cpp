// The local library cache file.
#include "VelmoraLiveCache.h"

#include "cloud_test_fixture.h"

namespace {

// The cache file needs no service, so this fixture opens just a store in a temporary folder of its
// own.
class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Errors are collected so that tests can pop and compare them; clearing drops those an earlier
    // test left behind.
    reuse_set_error_mode(REUSE_ERRMODE_COLLECT);
    reuse_clear_errors();
    folder = qxtest::MakeTempFolder("cache");
    store = qxtest::OpenTreeStore(folder);
    ASSERT_TRUE(store);
  }
  void TearDown() override {
    // The store is let go before the tree is closed, and the folder is deleted last, when nothing
    // should hold its files any more.
    store.reset();
    qxtest::CloseTreeStore();
    std::error_code ec;
    // The overload with an error code does not throw when something cannot be deleted.
    std::filesystem::remove_all(folder, ec);
  }
  // The results go into members that keep their values between calls, so a test can tell a field
  // that was read from one that was left alone.
  int32_t Read() { return Cache_Read_Cachefile(store, user, names, ids, versions); }
  std::string FileText() {
    std::string t;
    qxos::ReadWholeFile(store->CacheFilePath(), t, 64u << 20);
    return t;
  }
  void WriteText(const std::string& path, const std::string& text) {
    // A test may write the file before the client has made its folder.
    qxos::MakeDirectories(qxos::FolderOf(path));
    ASSERT_TRUE(qxos::WriteFileAtomically(path, text.data(), text.size()));
  }
  std::string folder;
  std::shared_ptr<qxtest::TreeStore> store;
  std::string user = "unchanged";
  std::vector<std::string> names, ids;
  std::vector<int32_t> versions;
};

TEST_F(CacheTest, FirstReadCreatesAnEmptyFile) {
  EXPECT_EQ(Read(), 0);
  // The new file has no user id, so the caller's value stays and the missing field is reported as
  // an error, though the read itself succeeds.
  EXPECT_EQ(user, "unchanged");
  EXPECT_TRUE(names.empty());
  EXPECT_NE(FileText().find("[general]"), std::string::npos);
  EXPECT_STREQ(reuse_pop_error(), "ERROR : 'Unable to get field \"userid\"");
}

TEST_F(CacheTest, WriteThenReadGivesTheSameLists) {
  // Names may repeat as long as the ids differ, because each topic is named after the id. A
  // negative version survives the round trip too.
  ASSERT_EQ(Cache_Write_Cachefile(store, "alice", {"Alpha", "Beta", "Alpha"}, {"a1", "b1", "a2"}, {5, 2, -1}), 0);
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(user, "alice");
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Alpha"}));
  EXPECT_EQ(ids, (std::vector<std::string>{"a1", "b1", "a2"}));
  EXPECT_EQ(versions, (std::vector<int32_t>{5, 2, -1}));
  const std::string text = FileText();
  EXPECT_NE(text.find("[library b1]"), std::string::npos) << text;
  EXPECT_NE(text.find("libraryName=Beta"), std::string::npos) << text;
  EXPECT_NE(text.find("Version=2"), std::string::npos) << text;
  // Writing empty lists drops the old entries: a write replaces the lists and does not merge them.
  ASSERT_EQ(Cache_Write_Cachefile(store, "alice", {}, {}, {}), 0);
  ASSERT_EQ(Read(), 0);
  EXPECT_TRUE(names.empty());
}

TEST_F(CacheTest, ReadingIsForgivingAboutTopicsAndItems) {
  // Topic names match in any letter case, items may come in any order, and unknown topics and
  // items are skipped. Entry x2 lacks its version and is left out whole, so the lists stay
  // parallel: x1 with 3, x3 with 4.
  WriteText(store->CacheFilePath(),
            "[GENERAL]\nother=1\nuserid=bob\n"
            "[LIBRARY x1]\nlibraryId=x1\nlibraryName=First\nVersion=3\n"
            "[library x2]\nlibraryId=x2\nlibraryName=No version\n"
            "[library x3]\nVersion=4\nlibraryName=Third\nlibraryId=x3\n"
            "[something else]\nlibraryId=zz\n");
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(user, "bob");
  EXPECT_EQ(ids, (std::vector<std::string>{"x1", "x3"}));
  EXPECT_EQ(versions, (std::vector<int32_t>{3, 4}));
  bool reported = false;
  for (const char* e; (e = reuse_pop_error());) reported |= std::string(e).find("\"Version\"") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST_F(CacheTest, ItemNamesCountLetterCase) {
  // Unlike topic names, item names must match exactly: "UserID" is not "userid".
  WriteText(store->CacheFilePath(), "[General]\nUserID=bob\n");
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(user, "unchanged");
}

TEST_F(CacheTest, DamagedFileReadsEmptyAndIsReplacedWhole) {
  WriteText(store->CacheFilePath(), "no topic here\n\x01\x02");
  // Damage is no read failure; the caller gets empty lists and can write a new file over it.
  ASSERT_EQ(Read(), 0);
  EXPECT_TRUE(names.empty());
  ASSERT_EQ(Cache_Write_Cachefile(store, "carol", {"N"}, {"n1"}, {1}), 0);
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(user, "carol");
}

TEST_F(CacheTest, FileInTheReadTreeIsUsedThere) {
  // The two FolderOf calls strip the file name and its folder; "/../r" then steps over to the
  // neighbouring folder.
  const std::string readPath =
      qxos::FolderOf(qxos::FolderOf(store->CacheFilePath())) + "/../r/velmoraLIVE/VelmoraLiveCache.res";
  WriteText(readPath, "[General]\nuserid=dave\n");
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(user, "dave");
  ASSERT_EQ(Cache_Write_Cachefile(store, "erin", {}, {}, {}), 0);
  std::string text;
  ASSERT_TRUE(qxos::ReadWholeFile(readPath, text, 64u << 20));
  EXPECT_NE(text.find("userid=erin"), std::string::npos);
  // A second copy in the usual place would leave two caches that could disagree.
  EXPECT_FALSE(qxos::PathExists(store->CacheFilePath()));
}

// Texts that would change the file's lines, or be cut, are refused and the file stays as it was.
TEST_F(CacheTest, TextsThatCannotBeStoredAreRefused) {
  ASSERT_EQ(Cache_Write_Cachefile(store, "alice", {"Alpha"}, {"a1"}, {5}), 0);
  const std::string before = FileText();
  struct Case {
    std::string user, name, id;
  };
  // A line break could start a new item or topic, and a "]" would end the topic line inside the
  // id. The others are too long, empty or hold a control character.
  const Case cases[] = {{"alice", "Evil\n[library x]", "a1"},
                        {"alice", "Alpha", "a1]\nlibraryId=x"},
                        {"alice", "Alpha", "a]1"},
                        {"alice\r\nuserid=mallory", "Alpha", "a1"},
                        {"alice", std::string(256, 'n'), "a1"},
                        {"alice", "Alpha", std::string(250, 'i')},
                        {"alice", "Alpha", ""},
                        {"alice", "Tab\tName", "a1"}};
  for (const Case& c : cases) {
    // Version 7 differs from the stored 5, so a write that got through would show in the file's
    // text.
    EXPECT_EQ(Cache_Write_Cachefile(store, c.user, {c.name}, {c.id}, {7}), -1) << c.name << " / " << c.id;
    EXPECT_EQ(FileText(), before);
  }
  // Two names with one id cannot be paired, so lists of unequal length are refused before the file
  // changes.
  EXPECT_EQ(Cache_Write_Cachefile(store, "alice", {"A", "B"}, {"a1"}, {1, 2}), -1);
  EXPECT_EQ(FileText(), before);
}

TEST_F(CacheTest, EmptyHandleFails) {
  EXPECT_EQ(Cache_Read_Cachefile(nullptr, user, names, ids, versions), -1);
  EXPECT_EQ(Cache_Write_Cachefile(nullptr, "u", {}, {}, {}), -1);
}

}  // namespace

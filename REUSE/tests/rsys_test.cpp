// The folder functions rsys_* over platform/os: folder tests, listings, copies and removal.
#include "reuse/rsys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reuse/reuse_list.h"
#include "test_util.h"

namespace {

using reuse_test::read_file;
using reuse_test::TempDir;
using reuse_test::write_file;

// Takes the list over and frees it. The names are copied into strings before list_free, so no
// pointer from the list is used after it. A null list gives an empty vector, so a scan's result
// can be passed straight in.
std::vector<std::string> Names(LIST* list) {
  std::vector<std::string> names;
  for (int i = 0; list && i < list_count(list); ++i) names.emplace_back(static_cast<const char*>(list_getp(list, i)));
  list_free(list);
  return names;
}

// A plain file answers false just as a missing path does: the function tells folders, not
// existence in general.
TEST(Rsys, ExistsTellsFoldersWithAnySeparatorAtTheEnd) {
  TempDir tmp;
  write_file(tmp.file("file"), "x");
  struct Case {
    std::string path;
    bool folder;
  } cases[] = {{tmp.path(), true},
               {tmp.path() + "/", true},
               {tmp.path() + "//", true},
               {tmp.path() + "\\", true},
               {tmp.file("file"), false},
               {tmp.file("missing"), false},
               {"", false}};
  for (const Case& c : cases) EXPECT_EQ(rsys_exists(c.path.c_str()), c.folder) << c.path;
  EXPECT_FALSE(rsys_exists(nullptr));
}

TEST(Rsys, ScanSkipsDotNamesAndSortsWithoutCase) {
  TempDir tmp;
  for (const char* name : {"b.res", "A.res", ".hidden", "c"}) write_file(tmp.file(name), "x");
  ASSERT_EQ(rsys_mkdir(tmp.file("sub").c_str()), 0);
  EXPECT_EQ(Names(rsys_scan_dir(tmp.path().c_str())), (std::vector<std::string>{"A.res", "b.res", "c", "sub"}));
  // Five entries were made and .hidden is left out, so four remain; the separator at the end must
  // not change the count.
  EXPECT_EQ(Names(rsys_scan_dir((tmp.path() + "/").c_str())).size(), 4u);
  EXPECT_TRUE(Names(rsys_scan_dir(tmp.file("missing").c_str())).empty());
}

TEST(Rsys, CopyTreeCopiesFilesAndFoldersButNotDotNames) {
  TempDir tmp;
  const std::string src = tmp.file("src"), dst = tmp.file("dst");
  ASSERT_EQ(rsys_mkdir(src.c_str()), 0);
  ASSERT_EQ(rsys_mkdir((src + "/inner").c_str()), 0);
  write_file(src + "/a", "one");
  write_file(src + "/inner/b", "two");
  write_file(src + "/.skip", "three");
  // Success is 1 here, while rsys_copy and rsys_mkdir answer 0 for it. The target folder is not
  // made beforehand, so the copy has to create it.
  EXPECT_EQ(rsys_copy_tree(dst.c_str(), src.c_str()), 1);
  EXPECT_EQ(read_file(dst + "/a"), "one");
  EXPECT_EQ(read_file(dst + "/inner/b"), "two");
  // PathExists is used because rsys_exists answers false for a file and would hide a wrongly
  // copied one.
  EXPECT_FALSE(qxos::PathExists(dst + "/.skip"));
  // A single file, and a source that does not exist (nothing to copy is no failure).
  EXPECT_EQ(rsys_copy(tmp.file("single").c_str(), (src + "/a").c_str()), 0);
  EXPECT_EQ(read_file(tmp.file("single")), "one");
  EXPECT_EQ(rsys_copy(tmp.file("none").c_str(), tmp.file("missing").c_str()), 0);
  EXPECT_FALSE(qxos::PathExists(tmp.file("none")));
}

TEST(Rsys, RemoveDirRemovesFilesThenTheEmptyFolder) {
  TempDir tmp;
  const std::string folder = tmp.file("f");
  ASSERT_EQ(rsys_mkdir(folder.c_str()), 0);
  write_file(folder + "/a", "x");
  write_file(folder + "/b", "y");
  EXPECT_EQ(rsys_remove_dir((folder + "/").c_str()), 0);
  EXPECT_FALSE(qxos::PathExists(folder));
  // A folder holding a folder with contents stays (only files and empty folders go).
  ASSERT_EQ(rsys_mkdir(folder.c_str()), 0);
  ASSERT_EQ(rsys_mkdir((folder + "/deep").c_str()), 0);
  write_file(folder + "/deep/x", "x");
  // The result is left unchecked; what counts is that deep, which still holds x, survives the
  // call.
  rsys_remove_dir(folder.c_str());
  EXPECT_TRUE(rsys_exists((folder + "/deep").c_str()));
}

TEST(Rsys, MkdirReportsWhatItCannotMake) {
  TempDir tmp;
  // The collector must be in place before the failing call, or pop would have no message to find.
  reuse_test::CollectErrors errors;
  // The parents no/such do not exist, and rsys_mkdir does not create them on the way.
  EXPECT_NE(rsys_mkdir(tmp.file("no/such/deep").c_str()), 0);
  EXPECT_NE(errors.pop().find("rsys_mkdir : Unable to make directory"), std::string::npos);
  EXPECT_NE(rsys_mkdir(nullptr), 0);
}

}  // namespace

// The path layer's folders, file look-up, temporary names and name parts.
#include "reuse/pfs.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(PathLayer, FoldersTempNamesAndNameParts) {
  const std::string root = std::string(QX_TEST_TMP_DIR) + "/pfs";
  char made[kPFS_PathMax];
  ASSERT_EQ(PFS_create_dir(made, root.c_str(), "a/b"), 1);
  EXPECT_EQ(std::string(made), root + "/a/b/");
  struct stat st;
  EXPECT_EQ(::stat(made, &st), 0);
  char found[kPFS_PathMax];
  EXPECT_EQ(PFS_find_file(found, made, nullptr), 1);
  EXPECT_EQ(PFS_find_file(found, (root + "/missing").c_str(), nullptr), 0);
  const std::string longName(300, 'x');
  EXPECT_EQ(PFS_create_dir(made, root.c_str(), longName.c_str()), 0);  // would not fit
  char temp[kPFS_PathMax];
  ASSERT_EQ(PFS_make_temp(temp, "qx"), 1);
  char other[kPFS_PathMax];
  ASSERT_EQ(PFS_make_temp(other, "qx"), 1);
  EXPECT_NE(std::string(temp), std::string(other));
  EXPECT_NE(std::string(temp).find("qx"), std::string::npos);
  EXPECT_EQ(PFS_set_mode(3, 4), 0);
  EXPECT_EQ(PFS_set_mode(0, 0), 3);
  char part[kPFS_PathMax];
  FileNameGetNameType("/some/dir/file.grs", part);
  EXPECT_STREQ(part, "file.grs");
  FileNameGetNameType("c:name.txt", part);
  EXPECT_STREQ(part, "name.txt");
}

TEST(PathLayer, ConcatJoinsWithOneSeparator) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {
      {"/a/b", "c.txt", "/a/b/c.txt"},  {"/a/b/", "c.txt", "/a/b/c.txt"}, {"/a/b/", "/c.txt", "/a/b/c.txt"},
      {"/a/b", "/c.txt", "/a/b/c.txt"}, {"", "c.txt", "c.txt"},           {"/a", "", "/a/"},
  };
  for (const Case& c : cases) {
    char out[kPFS_PathMax] = "";
    ASSERT_EQ(PFS_concat(out, c.folder, c.name), 1) << c.folder << " " << c.name;
    EXPECT_STREQ(out, c.joined);
  }
  char out[kPFS_PathMax] = "kept";
  EXPECT_EQ(PFS_concat(out, nullptr, "c"), 0);
  const std::string longName(300, 'x');
  EXPECT_EQ(PFS_concat(out, "/a", longName.c_str()), 0);  // would not fit
  EXPECT_STREQ(out, "kept");
}

}  // namespace

// The path layer's folders, file look-up, temporary names and name parts.
#include "reuse/pfs.h"
#include "reuse/fdb.h"
#include "reuse/pfs_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reuse/reuse_msg.h"

namespace {

// Temporary names and the temporary folder follow QX_TMP when it names a writable folder; a
// QX_TMP that names no folder leaves TMPDIR in force.
TEST(PathLayer, TemporaryNamesGoBelowQxTmp) {
  const char* kept = std::getenv("QX_TMP");
  const std::string keptText = kept ? kept : "";
  const std::string root = std::string(QX_TEST_TMP_DIR) + "/pfs_qxtmp";
  std::filesystem::create_directories(root);
  struct Case {
    std::string qxtmp;
    std::string expected;
  };
  const char* tmpdir = std::getenv("TMPDIR");
  std::string fallback = tmpdir && *tmpdir ? tmpdir : "/tmp";
  while (fallback.size() > 1 && fallback.back() == '/') fallback.pop_back();
  for (const Case& c : {Case{root, root}, Case{root + "/", root}, Case{root + "/missing", fallback}}) {
    ::setenv("QX_TMP", c.qxtmp.c_str(), 1);
    char folder[kPFS_PathMax];
    ASSERT_EQ(PFS_get_temp_folder(kPFS_PathMax - 1, folder), 1) << c.qxtmp;
    EXPECT_EQ(std::string(folder), c.expected) << c.qxtmp;
    char temp[kPFS_PathMax];
    ASSERT_EQ(PFS_make_temp(temp, "qx"), 1) << c.qxtmp;
    EXPECT_EQ(std::string(temp).rfind(c.expected + "/qx", 0), 0u) << temp;
  }
  if (kept)
    ::setenv("QX_TMP", keptText.c_str(), 1);
  else
    ::unsetenv("QX_TMP");
}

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

namespace {
std::string gTraced;
int Trace(const char* text) {
  gTraced += text;
  return 1;
}
}  // namespace

TEST(PathLayer, StartReadsTheDebugLevelFromTheEnvironment) {
  struct Case {
    const char* value;  // null: unset
    int level;
  };
  const Case cases[] = {{nullptr, 0}, {"", 0},   {"2", 2},  {"1", 1},      {"0", 0},
                        {"-3", 0},    {"x1", 0}, {"3x", 0}, {"100000", 99}};
  const char* saved = std::getenv("PFS_DEBUG");
  const std::string keep = saved ? saved : "";
  for (const Case& c : cases) {
    if (c.value)
      ::setenv("PFS_DEBUG", c.value, 1);
    else
      ::unsetenv("PFS_DEBUG");
    PFS_Exit();
    EXPECT_EQ(PFS_Init(), 0);
    EXPECT_EQ(PFS_debug_level(), c.level) << (c.value ? c.value : "(unset)");
  }
  // Started once: a second start reads nothing until the layer is shut down.
  ::setenv("PFS_DEBUG", "1", 1);
  PFS_Exit();
  PFS_Init();
  ::setenv("PFS_DEBUG", "5", 1);
  PFS_Init();
  EXPECT_EQ(PFS_debug_level(), 1);
  // At a level above 0 the joins are traced.
  gTraced.clear();
  msg_callback_fn old = msg_set_callback(&Trace);
  char out[kPFS_PathMax] = "";
  ASSERT_EQ(PFS_concat(out, "/a", "b.txt"), 1);
  EXPECT_EQ(gTraced, "PFS_concat /a b.txt = /a/b.txt \n");
  gTraced.clear();
  char part[FDB_SPEC_MAX] = "";
  EXPECT_GT(PFS_fparse(part, "/a/b.txt", nullptr, "/nam"), 0);
  EXPECT_EQ(gTraced, "PFS_fparse /a/b.txt  /nam = b\n");
  gTraced.clear();
  char folder[kPFS_PathMax] = "";
  EXPECT_EQ(PFS_make_dirspec(folder, "/a/b.txt"), 0);
  EXPECT_EQ(gTraced, "MakeDirSpec /a/b.txt /a/\n");
  PFS_Exit();
  EXPECT_EQ(PFS_debug_level(), 0);
  gTraced.clear();
  ASSERT_EQ(PFS_concat(out, "/a", "b.txt"), 1);
  EXPECT_EQ(gTraced, "");
  msg_set_callback(old);
  if (saved)
    ::setenv("PFS_DEBUG", keep.c_str(), 1);
  else
    ::unsetenv("PFS_DEBUG");
}

// Equal texts answer 0, any difference (case included) 1; null only equals null.
TEST(PathLayer, StrDiffersComparesWithCase) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  const Case cases[] = {{"Cyan", "Cyan", 0}, {"Cyan", "cyan", 1},   {"Cyan", "Cya", 1}, {"", "", 0},
                        {"", "x", 1},        {nullptr, nullptr, 0}, {nullptr, "", 1},   {"a", nullptr, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(LWQ_StrDiffers(c.a, c.b), c.want) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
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

namespace {

void Touch(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fclose(f);
}

std::string gAsked;
std::string gChoice;
int Ask(const char* name, char* found) {
  gAsked += std::string(name) + "|";
  if (gChoice.empty()) return 0;
  std::snprintf(found, kPFS_FoundPathMax, "%s", gChoice.c_str());
  return 1;
}

// The search of the files a document names: as named, the search folders (newest first), the
// remembered folders (in order), beside the reference folder, then the user; the two flags the
// callers share; the bounds of the lists and of the names.
TEST(PathLayer, SearchFindsFilesAsNamedThenInTheSearchListsThenThroughTheUser) {
  const std::string root = std::string(QX_TEST_TMP_DIR) + "/pfs_search";
  char made[kPFS_PathMax];
  for (const char* sub : {"s1", "s2", "r1", "r2", "ref", "user"}) ASSERT_EQ(PFS_create_dir(made, root.c_str(), sub), 1);
  Touch(root + "/named.tif");
  Touch(root + "/s1/a.tif");
  Touch(root + "/s2/a.tif");
  Touch(root + "/s1/b.tif");
  Touch(root + "/r1/c.tif");
  Touch(root + "/r2/c.tif");
  Touch(root + "/r2/d.tif");
  Touch(root + "/ref/e.tif");
  Touch(root + "/user/chosen.tif");
  PFS_clear_search_lists();
  PFS_set_search_cancelled(false);
  const PFS_AskUserFn previous = PFS_set_ask_user(&Ask);
  EXPECT_EQ(PFS_add_search_folder((root + "/s1").c_str()), 101);
  EXPECT_EQ(PFS_add_search_folder((root + "/s2").c_str()), 102);
  EXPECT_EQ(PFS_add_found_folder((root + "/r1").c_str()), 1);
  EXPECT_EQ(PFS_add_found_folder((root + "/r2/").c_str()), 1);
  EXPECT_EQ(PFS_add_found_folder((root + "/r1").c_str()), 1);  // present: not added again
  EXPECT_EQ(PFS_found_folder_count(), 2);
  struct Case {
    std::string name;
    int result;
    std::string found;
  };
  const std::string ref = root + "/ref";
  const Case cases[] = {
      {root + "/named.tif", 1, root + "/named.tif"},
      {"/elsewhere/a.tif", 102, root + "/s2/a.tif"},  // the newest search folder first
      {"C:\\old\\job\\b.tif", 101, root + "/s1/b.tif"},
      {"/elsewhere/c.tif", 201, root + "/r1/c.tif"},
      {"/elsewhere/d.tif", 202, root + "/r2/d.tif"},
      {"/elsewhere/e.tif", 199, root + "/ref/e.tif"},
  };
  char found[kPFS_FoundPathMax];
  for (const Case& c : cases) {
    EXPECT_EQ(PFS_search_file(found, c.name.c_str(), ref.c_str()), c.result) << c.name;
    EXPECT_EQ(std::string(found), c.found) << c.name;
  }
  EXPECT_EQ(gAsked, "");
  // Not found anywhere: the user is asked. A choice is taken and remembered.
  gChoice = root + "/user/chosen.tif";
  EXPECT_EQ(PFS_search_file(found, "/elsewhere/missing.tif", ref.c_str()), -1);
  EXPECT_EQ(std::string(found), gChoice);
  gChoice.clear();
  EXPECT_EQ(PFS_search_file(found, "/elsewhere/missing.tif", ref.c_str()), -1);
  EXPECT_EQ(gAsked, "/elsewhere/missing.tif|");
  // A load's end forgets the substitutions and its search folders.
  EXPECT_EQ(PFS_reset_found_names(), 2);
  PFS_restore_search_folders(1);
  EXPECT_EQ(PFS_search_folder_count(), 1);
  EXPECT_EQ(PFS_search_file(found, "/elsewhere/a.tif", nullptr), 101);
  // A refusal sets the cancel flag, which stops every later search beyond the name as named.
  EXPECT_EQ(PFS_search_file(found, "/elsewhere/other.tif", nullptr), 0);
  EXPECT_TRUE(PFS_search_cancelled());
  EXPECT_EQ(PFS_search_file(found, "/elsewhere/a.tif", nullptr), 0);
  EXPECT_EQ(PFS_search_file(found, (root + "/named.tif").c_str(), nullptr), 1);
  EXPECT_TRUE(PFS_set_search_cancelled(false));
  // Without interactive locating nobody is asked.
  gAsked.clear();
  EXPECT_EQ(PFS_set_missing_file_mode(0, 1), 1);
  EXPECT_EQ(PFS_missing_policy(), 1);
  EXPECT_EQ(PFS_search_file(found, "/elsewhere/other.tif", nullptr), 0);
  EXPECT_EQ(gAsked, "");
  EXPECT_FALSE(PFS_search_cancelled());
  PFS_set_missing_file_mode(1, 0);
  // Bounds: 32 folders a list, names that would not fit, empty names.
  PFS_clear_search_lists();
  for (int i = 0; i < kPFS_SearchListMax; ++i) {
    EXPECT_EQ(PFS_add_search_folder((root + "/s" + std::to_string(i)).c_str()), 101 + i);
    EXPECT_EQ(PFS_add_found_folder((root + "/r" + std::to_string(i)).c_str()), 1);
  }
  EXPECT_EQ(PFS_add_search_folder((root + "/s1").c_str()), 0);
  EXPECT_EQ(PFS_add_found_folder((root + "/other").c_str()), 0);
  const std::string huge(kPFS_FoundPathMax, 'x');
  EXPECT_EQ(PFS_search_file(found, huge.c_str(), nullptr), 0);
  EXPECT_EQ(PFS_search_file(found, "", nullptr), 0);
  EXPECT_EQ(PFS_search_file(found, nullptr, nullptr), 0);
  PFS_clear_search_lists();
  EXPECT_EQ(PFS_search_folder_count(), 0);
  EXPECT_EQ(PFS_found_folder_count(), 0);
  PFS_set_ask_user(previous);
}

}  // namespace

namespace {

// A scratch folder below the test folder, removed with everything in it at the end.
struct Scratch {
  std::string root;
  explicit Scratch(const char* name) : root(std::string(QX_TEST_TMP_DIR) + "/" + name) {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  void File(const std::string& name) const {
    if (std::FILE* f = std::fopen((root + "/" + name).c_str(), "w")) std::fclose(f);
  }
};

TEST(PathLayer, CreateFolderMakesMissingParentsAndTellsWhetherItMadeOne) {
  Scratch s("pfs_create_folder");
  char made[kPFS_PathMax] = "";
  EXPECT_EQ(PFS_create_folder(made, s.root.c_str(), "a/b/c"), 1);  // parents made on the way
  EXPECT_EQ(std::string(made), s.root + "/a/b/c");
  struct stat st;
  EXPECT_EQ(::stat(made, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(PFS_create_folder(made, s.root.c_str(), "/a/b/c"), 0);  // there already
  EXPECT_EQ(std::string(made), s.root + "/a/b/c");
  s.File("a/plain");
  EXPECT_EQ(PFS_create_folder(made, (s.root + "/a/plain").c_str(), "x"), 0);  // a file in the way
  const std::string tooLong(300, 'x');
  std::strcpy(made, "kept");
  EXPECT_EQ(PFS_create_folder(made, s.root.c_str(), tooLong.c_str()), 0);
  EXPECT_STREQ(made, "kept");
}

std::vector<std::string> ReadAll(const std::string& folder, const char* patterns, int reuse = 0) {
  std::vector<std::string> names;
  PFS_DirListing* listing = PFS_open_dir(folder.c_str(), patterns, reuse);
  EXPECT_NE(listing, nullptr);
  char name[kPFS_DirNameMax];
  while (PFS_read_dir(listing, name)) names.emplace_back(name);
  std::free(listing);
  return names;
}

TEST(PathLayer, FolderListingsSortMatchAndSkipFolders) {
  Scratch s("pfs_listing");
  char made[kPFS_PathMax];
  ASSERT_EQ(PFS_create_folder(made, s.root.c_str(), "Sub.press"), 1);
  for (const char* f : {"b.press", "Untitled.press", "Untitled 1.press", "A.PRESS", ".hidden.press", "notes.txt",
                        "log.txt.12", "ver.press.3"})
    s.File(f);
  using V = std::vector<std::string>;
  // Case ignored in the order; a space sorts before a point; folders and hidden names left out.
  EXPECT_EQ(ReadAll(s.root, nullptr),
            (V{"A.PRESS", "b.press", "log.txt.12", "notes.txt", "Untitled 1.press", "Untitled.press", "ver.press.3"}));
  EXPECT_EQ(ReadAll(s.root, "*"), ReadAll(s.root, "*.*"));
  // A trailing version (a point and digits) is not part of the name a pattern sees.
  EXPECT_EQ(ReadAll(s.root, "*.press"), (V{"A.PRESS", "b.press", "Untitled 1.press", "Untitled.press", "ver.press.3"}));
  EXPECT_EQ(ReadAll(s.root, "*.TXT,?.press"), (V{"A.PRESS", "b.press", "log.txt.12", "notes.txt"}));
  EXPECT_EQ(ReadAll(s.root, "untitled*"), (V{"Untitled 1.press", "Untitled.press"}));
  EXPECT_EQ(ReadAll(s.root + "/missing", nullptr), V{});

  // reuse keeps the entries read for the same folder; without it the folder is read anew.
  ASSERT_EQ(ReadAll(s.root, "new*").size(), 0u);
  s.File("new.press");
  EXPECT_EQ(ReadAll(s.root, "new*", 1), V{});
  EXPECT_EQ(ReadAll(s.root, "new*", 0), V{"new.press"});

  // Sorting switched off: the folder's own order, the same names.
  EXPECT_TRUE(PFS_set_dir_sorting(false));
  V unsorted = ReadAll(s.root, nullptr);
  EXPECT_FALSE(PFS_set_dir_sorting(true));
  V sorted = ReadAll(s.root, nullptr);
  std::sort(unsorted.begin(), unsorted.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(unsorted, sorted);

  // A folder whose name is longer than the layer's path buffers is listed all the same.
  std::string deep = s.root;
  while (deep.size() < 400) {
    deep += "/" + std::string(60, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0777), 0) << deep;
  }
  std::ofstream(deep + "/far.press") << "x";
  EXPECT_EQ(ReadAll(deep, nullptr), V{"far.press"});
}

}  // namespace

namespace {
// The parent of a folder and the end of the walk up through the parents.
TEST(PfsParents, SuperdirAndNoDirectory) {
  const struct {
    const char* folder;
    const char* parent;
  } cases[] = {
      {"/a/b/c", "/a/b/"}, {"/a/b/c/", "/a/b/"}, {"/a/b/c//", "/a/b/"}, {"/a", "/"},
      {"/", "/"},          {"rel/x", "rel/"},    {"name", ""},
  };
  for (const auto& k : cases) {
    char out[kPFS_PathMax] = "untouched";
    EXPECT_EQ(PFS_superdir(out, k.folder), 1) << k.folder;
    EXPECT_STREQ(out, k.parent) << k.folder;
  }
  char out[kPFS_PathMax] = "untouched";
  EXPECT_EQ(PFS_superdir(out, std::string(kPFS_PathMax, 'x').c_str()), 0);
  EXPECT_EQ(PFS_superdir(out, nullptr), 0);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(PFS_no_directory("name.txt"), 1);
  EXPECT_EQ(PFS_no_directory(""), 1);
  EXPECT_EQ(PFS_no_directory("a/name.txt"), 0);
  EXPECT_EQ(PFS_no_directory("/"), 0);
}

TEST(PathLayer, FolderServicesMakeListAndRemoveFolders) {
  Scratch s("pfs_folder_services");
  char made[kPFS_PathMax];
  // Every missing folder of the joined path is made; an existing one answers non-zero too.
  ASSERT_NE(PFS_make_folder(made, s.root.c_str(), "x/y"), 0);
  EXPECT_EQ(std::string(made), s.root + "/x/y/");
  EXPECT_NE(PFS_make_folder(made, s.root.c_str(), "x/y"), 0);
  s.File("x/file.ctc");
  s.File("x/y/inner.ctc");
  using V = std::vector<std::string>;
  auto list = [](const std::string& folder, const char* pattern, int folders) {
    V names;
    PFS_DirListing* listing = PFS_list_open(folder.c_str(), pattern, folders);
    EXPECT_NE(listing, nullptr);
    char name[kPFS_DirNameMax];
    while (PFS_list_next(listing, name)) names.emplace_back(name);
    std::free(listing);
    return names;
  };
  // Folders flag 0: the files only; 1: the folders beside them.
  EXPECT_EQ(list(s.root + "/x", nullptr, 0), V{"file.ctc"});
  EXPECT_EQ(list(s.root + "/x", nullptr, 1), (V{"file.ctc", "y"}));
  EXPECT_EQ(list(s.root + "/x", "*.ctc", 1), V{"file.ctc"});
  // A folder that holds a file stays; an empty one goes, with or without its trailing '/'.
  EXPECT_EQ(PFS_remove_folder((s.root + "/x/y/").c_str()), -1);
  ASSERT_EQ(std::remove((s.root + "/x/y/inner.ctc").c_str()), 0);
  EXPECT_EQ(PFS_remove_folder((s.root + "/x/y/").c_str()), 0);
  struct stat st;
  EXPECT_NE(::stat((s.root + "/x/y").c_str(), &st), 0);
  EXPECT_EQ(PFS_remove_folder((s.root + "/x/y").c_str()), -1);
  EXPECT_EQ(PFS_remove_folder(nullptr), -1);
}

}  // namespace

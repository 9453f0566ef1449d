// The path layer's logical, relative and canonical names, its file parts, and the file calls
// on UTF-8 names.
#include "reuse/pfs_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reuse/qx_file_utf8.h"
#include "test_util.h"

namespace {

// Runs the path layer over tables of names and then over real files in temporary folders. The
// helpers here and below turn a non-zero return code into text such as ERR103, so one expected
// string covers both a result and a refusal. Success is not the same value throughout:
// PFSToLocalName and FileNameParse answer 0, while PFS_copy, PFS_delete, PFS_make_pfs and
// PFS_safe_name answer non-zero. Logical names, the temporary folder, the server and the share
// table depend on environment variables, so tests set these first and, where the layer remembers a
// result, ask it to read again.
std::string Local(const char* name, const char* base) {
  char out[PFS_NAME_MAX];
  const int rc = PFSToLocalName(out, name, base);
  return rc == 0 ? std::string(out) : "ERR" + std::to_string(rc);
}

std::string Parse(const char* spec, const char* def, int mask) {
  char out[PFS_NAME_MAX];
  const int rc = FileNameParse(out, spec, def, mask);
  return rc == 0 ? std::string(out) : "ERR" + std::to_string(rc);
}

std::string Out(const char* folder, const char* base) {
  char out[PFS_NAME_MAX];
  const int rc = FileNameToOut(out, folder, base);
  return rc == 0 ? std::string(out) : "ERR" + std::to_string(rc);
}

// QX_DAT is set without a trailing '/' and QX_DATA_FONTS with one; either way the parts are joined
// by a single '/'. Inside brackets, points part the folders, so QX_DAT:[Resources.CMap] becomes
// /opt/qx/data/Resources/CMap/.
TEST(PathLayerNames, LogicalRelativeAndLocalNames) {
  ::setenv("QX_DAT", "/opt/qx/data", 1);
  ::setenv("QX_DATA_FONTS", "/srv/fonts/", 1);
  ::unsetenv("QX_NOT_SET_HERE");
  struct Case {
    const char* name;
    // A base may name a folder or a file; what follows its last '/' is ignored, so ../localfonts/
    // gives /jobs/localfonts/ from both /jobs/j1/ and /jobs/j1/job.qxj.
    const char* base;
    // ERR103 answers an unset logical name and a malformed bracket, ERR104 a relative name without
    // a base, ERR101 an empty name. Going above the root is no error: ../../../x from /a/ gives
    // /x.
    std::string want;
  } cases[] = {
      {"QX_DAT:[Resources.CMap]", nullptr, "/opt/qx/data/Resources/CMap/"},
      {"QX_DAT:[Resources.CMap]UniJIS-UTF16-H", nullptr, "/opt/qx/data/Resources/CMap/UniJIS-UTF16-H"},
      {"QX_DATA_FONTS:", nullptr, "/srv/fonts/"},
      {"QX_DATA_FONTS:a.pfb", nullptr, "/srv/fonts/a.pfb"},
      {"QX_NOT_SET_HERE:", nullptr, "ERR103"},
      {"QX_DAT:[Resources..x]", nullptr, "/opt/qx/data/Resources/x/"},
      {"QX_DAT:[a.../b]", nullptr, "ERR103"},
      {"QX_DAT:[a", nullptr, "ERR103"},
      {"./localfonts/", "/jobs/j1/", "/jobs/j1/localfonts/"},
      {"../localfonts/", "/jobs/j1/", "/jobs/localfonts/"},
      {"../localfonts/", "/jobs/j1/job.qxj", "/jobs/localfonts/"},
      {"./ufl_cache_win.dat", "/srv/fonts/", "/srv/fonts/ufl_cache_win.dat"},
      {"../../../x", "/a/", "/x"},
      {"/a/./b//c/../d", nullptr, "/a/b/d"},
      {"\\a\\b\\", nullptr, "/a/b/"},
      {"file:/a/b/", nullptr, "/a/b/"},
      {"./x", nullptr, "ERR104"},
      {"", nullptr, "ERR101"},
  };
  for (const auto& c : cases) EXPECT_EQ(Local(c.name, c.base), c.want) << c.name;
  const std::string longName = "/" + std::string(PFS_NAME_MAX, 'a');
  EXPECT_EQ(Local(longName.c_str(), nullptr), "ERR105");
}

TEST(PathLayerNames, ParseByPartMask) {
  struct Case {
    const char* spec;
    const char* def;
    // 0 gives the whole name, 7 the folder part and 24 the name with its type. Parts missing from
    // spec come from def: /abs/a with x.afm gives a.afm. With 7, a relative spec gives an empty
    // text and a logical name stays unresolved.
    int mask;
    std::string want;
  } cases[] = {
      {"a.pfb", "file:/fonts/dir/", 0, "/fonts/dir/a.pfb"},
      {"sub/a.pfb", "/fonts/dir/", 0, "/fonts/dir/sub/a.pfb"},
      {"../a.pfb", "/fonts/dir/", 0, "/fonts/a.pfb"},
      {"/abs/a.pfb", "/fonts/dir/", 0, "/abs/a.pfb"},
      {"/abs/a.pfb", nullptr, 7, "/abs/"},
      {"a.pfb", nullptr, 7, ""},
      {"sub/a.pfb", nullptr, 7, ""},
      {"/abs/a.pfb", nullptr, 24, "a.pfb"},
      {"/abs/a", "x.afm", 24, "a.afm"},
      {"/abs/.hidden", nullptr, 24, ".hidden"},
      {"QX_DATA_FONTS:a.pfb", nullptr, 7, "QX_DATA_FONTS:"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.spec, c.def, c.mask), c.want) << c.spec << " / " << c.mask;
}

TEST(PathLayerNames, OutFormsAndFolders) {
  EXPECT_EQ(Out("/jobs/j1/localfonts/", nullptr), "file:/jobs/j1/localfonts/");
  EXPECT_EQ(Out("/jobs/j1/localfonts/", "/jobs/j1/"), "file:./localfonts/");
  EXPECT_EQ(Out("/jobs/localfonts/", "/jobs/j1/"), "file:../localfonts/");
  EXPECT_EQ(Out("/elsewhere/f/", "/jobs/j1/"), "file:/elsewhere/f/");
  EXPECT_EQ(Out("/jobs/j1/a/b/", "/jobs/j1/job.qxj"), "file:./a/b/");
  // The call returns the former setting, which outlasts the test; without the switch back below,
  // later tests would miss the file: prefix they expect.
  EXPECT_TRUE(PFS_set_scheme_prefix(false));
  EXPECT_EQ(Out("/x/y/", nullptr), "/x/y/");
  PFS_set_scheme_prefix(true);

  reuse_test::TempDir tmp;
  char out[PFS_NAME_MAX];
  ASSERT_EQ(PFS_make_dirspec(out, tmp.path().c_str()), 0);  // an existing folder is its own folder
  EXPECT_EQ(std::string(out), tmp.path() + "/");
  // No file.txt exists, and its parent is the answer; a trailing '/' marks a folder even where
  // none exists.
  ASSERT_EQ(PFS_make_dirspec(out, (tmp.path() + "/file.txt").c_str()), 0);
  EXPECT_EQ(std::string(out), tmp.path() + "/");
  ASSERT_EQ(PFS_make_dirspec(out, "/not/there/"), 0);
  EXPECT_STREQ(out, "/not/there/");
  ASSERT_EQ(FileNameToUNC(out, "/srv/share/a.ttf"), 0);
  EXPECT_STREQ(out, "/srv/share/a.ttf");
}

TEST(PathLayerFiles, TempDirCopyAndDelete) {
  reuse_test::TempDir tmp;
  ::setenv("QX_TMP", tmp.path().c_str(), 1);
  // The folder is remembered, so a change of QX_TMP needs a reset; the one further down keeps
  // later tests from being given this test's folder.
  PFS_reset_tempdir();
  char dir[256];
  ASSERT_NE(PFS_tempdir(sizeof dir, dir), 0);
  EXPECT_EQ(std::string(dir), tmp.path() + "/");
  char tiny[4];
  EXPECT_EQ(PFS_tempdir(sizeof tiny, tiny), 0);
  ::unsetenv("QX_TMP");
  PFS_reset_tempdir();

  const std::string a = tmp.file("a.bin"), b = tmp.file("b.bin");
  { std::ofstream(a, std::ios::binary) << std::string(200000, 'q'); }
  { std::ofstream(b, std::ios::binary) << "old"; }
  char why[256] = "";
  ASSERT_NE(PFS_copy(why, a.c_str(), b.c_str()), 0) << why;
  struct stat st;
  ASSERT_EQ(::stat(b.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 200000);
  // A missing source leaves the target as it was.
  EXPECT_EQ(PFS_copy(why, tmp.file("missing").c_str(), b.c_str()), 0);
  EXPECT_NE(std::string(why).find("cannot open"), std::string::npos);
  ASSERT_EQ(::stat(b.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 200000);
  EXPECT_NE(PFS_delete(b.c_str()), 0);
  // Deleting answers 0 for a file already gone and for a name whose logical part is unset.
  EXPECT_EQ(PFS_delete(b.c_str()), 0);
  EXPECT_EQ(PFS_delete("QX_NOT_SET_HERE:x"), 0);
}

TEST(PathLayerFiles, Utf8FileCalls) {
  reuse_test::TempDir tmp;
  // The escapes are the UTF-8 bytes of é and à. A hex escape runs on over hex digits, so the first
  // one ends where it does because j is none.
  const std::string folder = tmp.file("d\xC3\xA9j\xC3\xA0");
  EXPECT_EQ(QX_MakeDirUtf8(folder.c_str()), 0);
  EXPECT_NE(QX_MakeDirUtf8(folder.c_str()), 0);
  EXPECT_EQ(FILE_make_folder((folder + "/sub").c_str()), 0);
  EXPECT_NE(FILE_make_folder((folder + "/sub").c_str()), 0);
  // Missing parents are not made on the way.
  EXPECT_NE(FILE_make_folder((folder + "/no/such/parent").c_str()), 0);
  const std::string f = folder + "/lock.lck";
  QX_FILE_HANDLE h = QX_CreateFileUtf8(f.c_str(), QX_GENERIC_WRITE, 0, nullptr, QX_OPEN_ALWAYS, 0, -1);
  ASSERT_NE(h, QX_INVALID_HANDLE);
  // No sharing: a second opening without sharing fails while the first is open.
  EXPECT_EQ(QX_CreateFileUtf8(f.c_str(), QX_GENERIC_WRITE, 0, nullptr, QX_OPEN_ALWAYS, 0, -1), QX_INVALID_HANDLE);
  EXPECT_EQ(C_file_create(f.c_str(), QX_GENERIC_WRITE, 0, nullptr, QX_OPEN_ALWAYS, 0, -1), QX_INVALID_HANDLE);
  // The handle goes straight to write, so it is a POSIX file descriptor.
  ASSERT_EQ(::write(h, "abc", 3), 3);
  QX_CloseFileHandle(h);
  // Closing ends the exclusive hold. QX_OPEN_ALWAYS keeps the contents, as the size of 3 below
  // shows.
  h = QX_CreateFileUtf8(f.c_str(), QX_GENERIC_WRITE, 0, nullptr, QX_OPEN_ALWAYS, 0, -1);
  EXPECT_NE(h, QX_INVALID_HANDLE);
  QX_CloseFileHandle(h);
  EXPECT_EQ(QX_CreateFileUtf8(f.c_str(), QX_GENERIC_READ, 1, nullptr, QX_CREATE_NEW, 0, -1), QX_INVALID_HANDLE);
  EXPECT_EQ(QX_CreateFileUtf8(tmp.file("none").c_str(), QX_GENERIC_READ, 1, nullptr, QX_OPEN_EXISTING, 0, -1),
            QX_INVALID_HANDLE);
  QX_FileStatus st{};
  ASSERT_EQ(fileStatus(f.c_str(), &st), 0);
  EXPECT_EQ(st.size, 3);
  EXPECT_GT(st.modificationTime, 1500000000);
  // Access checks and stdio streams on the same names.
  EXPECT_EQ(QX_AccessFileUtf8(f.c_str(), F_OK), 0);
  EXPECT_EQ(QX_AccessFileUtf8(f.c_str(), R_OK | W_OK), 0);
  EXPECT_NE(QX_AccessFileUtf8(tmp.file("none").c_str(), F_OK), 0);
  EXPECT_NE(QX_AccessFileUtf8(("/" + std::string(600, 'x')).c_str(), F_OK), 0);
  EXPECT_NE(QX_AccessFileUtf8(nullptr, F_OK), 0);
  std::FILE* stream = QX_OpenFileUtf8(f.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  // Four zeroed bytes for three read leave a closing zero for the comparison.
  char text[4] = {};
  EXPECT_EQ(std::fread(text, 1, 3, stream), 3u);
  EXPECT_STREQ(text, "abc");
  std::fclose(stream);
  EXPECT_EQ(QX_OpenFileUtf8(tmp.file("none").c_str(), "rb"), nullptr);
  EXPECT_EQ(QX_OpenFileUtf8(nullptr, "rb"), nullptr);
  EXPECT_EQ(QX_RemoveFileUtf8(f.c_str()), 0);
  EXPECT_NE(QX_RemoveFileUtf8(f.c_str()), 0);
  EXPECT_NE(QX_AccessFileUtf8(f.c_str(), F_OK), 0);
  EXPECT_NE(fileStatus(f.c_str(), &st), 0);
  const std::string tooLong = "/" + std::string(600, 'x');
  EXPECT_NE(fileStatus(tooLong.c_str(), &st), 0);
}

// Path-layer names of linked files (relative to a base folder, read back by PFSToLocalName),
// the server tests of network paths and safe names.
TEST(PathLayerNames, PathLayerNamesServersAndSafeNames) {
  char out[PFS_NAME_MAX];
  struct Case {
    const char* local;
    const char* base;
    const char* name;
  };
  const Case cases[] = {
      {"/jobs/a/img/x.tif", "/jobs/a/", "file:./img/x.tif"},
      {"/jobs/b/x.tif", "/jobs/a/", "file:../b/x.tif"},
      {"/srv/x.tif", "/jobs/a/", "file:/srv/x.tif"},
      {"/srv/x.tif", nullptr, "file:/srv/x.tif"},
      {"", "/jobs/a/", ""},
  };
  for (const Case& c : cases) {
    ASSERT_NE(PFS_make_pfs(out, c.local, c.base), 0) << c.local;
    EXPECT_STREQ(out, c.name) << c.local;
    // An empty name cannot make the round trip: PFSToLocalName refuses it with 101.
    if (*c.local) {
      EXPECT_EQ(Local(out, c.base), c.local) << c.local;
    }
  }

  ::unsetenv("QX_V9_SERVER");
  // -1 means that no server is set, NOSERVER included, as against 0 for a path that is not on the
  // set server.
  EXPECT_EQ(PFS_is_on_server("//flow/in/a.tif"), -1);
  ::setenv("QX_V9_SERVER", "NOSERVER", 1);
  EXPECT_EQ(PFS_is_on_server("//flow/in/a.tif"), -1);
  ::setenv("QX_V9_SERVER", "Flow", 1);
  // Server names compare without regard to case, with slashes of either kind.
  EXPECT_EQ(PFS_is_on_server("//FLOW/in/a.tif"), 1);
  EXPECT_EQ(PFS_is_on_server("\\\\flow\\in\\a.tif"), 1);
  EXPECT_EQ(PFS_is_on_server("//other/in/a.tif"), 0);
  EXPECT_EQ(PFS_is_on_server("/local/a.tif"), 0);
  ::unsetenv("QX_V9_SERVER");
  EXPECT_EQ(PFS_same_server("//Files/a", "//files/b/c"), 1);
  EXPECT_EQ(PFS_same_server("//files/a", "//other/a"), 0);
  EXPECT_EQ(PFS_same_server("/local/a", "/local/b"), 0);

  EXPECT_NE(PFS_safe_name(out, "/in/Photo 1+.TIF"), 0);
  // The folder goes, the stem is put in lower case, the blank becomes '_' and '+' its hex code 2B;
  // the type keeps its case.
  EXPECT_STREQ(out, "photo_12B.TIF");
  EXPECT_NE(PFS_safe_name(out, "a$-_z.ct"), 0);
  EXPECT_STREQ(out, "a$-_z.ct");
  char small[4];
  // Too small a buffer answers 0 yet still gets a cut, closed text: 3 characters and the zero.
  EXPECT_EQ(PFS_safe_name(small, "abcdef", sizeof small), 0);
  EXPECT_STREQ(small, "abc");
  // The image server's names are the workflow server's.
  EXPECT_NE(PFS_server_safe_name(out, "/in/Photo 1+.TIF"), 0);
  EXPECT_STREQ(out, "photo_12B.TIF");
  ::unsetenv("QX_V9_SERVER");
  EXPECT_EQ(PFS_on_image_server("//flow/in/"), -1);
  ::setenv("QX_V9_SERVER", "flow", 1);
  EXPECT_EQ(PFS_on_image_server("//Flow/in/"), 1);
  EXPECT_EQ(PFS_on_image_server("/local/in/"), 0);
  ::unsetenv("QX_V9_SERVER");
}

TEST(PathLayerNames, FolderOfAPath) {
  struct Case {
    std::string path;
    int written;
    std::string folder;
  } cases[] = {
      {"/jobs/a/img/x.tif", 1, "/jobs/a/img/"},
      {"/jobs/a/img/", 1, "/jobs/a/img/"},
      {"/x.tif", 1, "/"},
      {"//server/share/x.tif", 1, "//server/share/"},
      {"x.tif", 0, ""},
      {"", 0, ""},
      // A folder of exactly the longest length fits; one byte more gives nothing.
      {"/" + std::string(kPFS_DirectoryMax - 2, 'f') + "/x.tif", 1,
       "/" + std::string(kPFS_DirectoryMax - 2, 'f') + "/"},
      {"/" + std::string(kPFS_DirectoryMax - 1, 'f') + "/x.tif", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 40));
    // Room for the longest folder and its zero: kPFS_DirectoryMax - 2 letters and two '/' make
    // exactly kPFS_DirectoryMax characters. The 'z' filling shows that a refusal also writes an
    // empty text.
    std::vector<char> out(kPFS_DirectoryMax + 1, 'z');
    EXPECT_EQ(FileNameGetDirectory(out.data(), c.path.c_str()), c.written);
    EXPECT_EQ(std::string(out.data()), c.folder);
  }
  EXPECT_EQ(FileNameGetDirectory(nullptr, "/a/b"), 0);
}

}  // namespace

// The share table: other machines' folders mounted here and this machine's own shares, read
// again only when asked to.
TEST(PfsShareList, MountsAndSharesReadAgainOnRebuild) {
  reuse_test::TempDir tmp;
  const std::string mounts = tmp.path() + "/mountinfo", shares = tmp.path() + "/shares";
  // Each stream is a temporary, closed at the end of its statement, so the text is written out
  // before the list is read. The ext4 line is a local disk and is not counted; the cifs line is.
  std::ofstream(mounts) << "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                           "40 22 0:50 / /mnt/work rw,relatime - cifs //FileServer/Work rw\n";
  std::ofstream(shares) << "public\t/srv/public\n";
  setenv("QX_MOUNTINFO_FILE", mounts.c_str(), 1);
  setenv("QX_SHARES_FILE", shares.c_str(), 1);
  std::vector<std::string> local, share;
  EXPECT_EQ(PFS_ShareList(true, &local, &share), 2);
  ASSERT_EQ(local.size(), 2u);
  EXPECT_EQ(local[0], "/mnt/work");
  EXPECT_EQ(share[0], "//FileServer/Work");
  EXPECT_EQ(local[1], "/srv/public");
  // Only the last 7 characters, /public, are compared, which leaves the server part in front open.
  EXPECT_EQ(share[1].substr(share[1].size() - 7), "/public");
  // Without rebuild the cached table answers; with it the system's is read again.
  std::ofstream(shares) << "";
  EXPECT_EQ(PFS_ShareList(false, nullptr, nullptr), 2);
  // The shares file is empty by now, so the cached 2 drops to the one mount.
  EXPECT_EQ(PFS_ShareList(true, nullptr, nullptr), 1);
  unsetenv("QX_MOUNTINFO_FILE");
  unsetenv("QX_SHARES_FILE");
}

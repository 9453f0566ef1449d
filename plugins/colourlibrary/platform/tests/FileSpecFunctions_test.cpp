// File operations, folder walks and AppleDouble side files on a temporary folder.
#include "AppleDouble.h"
#include "FileSpecFunctions.h"
#include "FileType.h"
#include "kelbar_fixture.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using namespace Kelbar;
using kelbartest::TempFolder;
namespace fs = std::filesystem;

class KelbarFileOps : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    ::setenv("XDG_DATA_HOME", P("xdg").c_str(), 1);  // the trash of these tests
  }
  FileSpec S(const std::string& rel) { return FileSpec::FromUTF8(P(rel)); }
  FileSpec D(const std::string& rel) { return FileSpec::FromUTF8(P(rel) + "/"); }
};

TEST_F(KelbarFileOps, CopyingFilesHonoursThePolicies) {
  Write("a.txt", "new");
  Write("dst/a.txt", "old");
  FileSpecFunctions f;
  FileSpec a = S("a.txt"), self = S("a.txt"), dst = D("dst");
  EXPECT_FALSE(f.CopyFileTo(a, self, 1));  // onto itself
  EXPECT_EQ(Read("a.txt"), "new");
  EXPECT_FALSE(f.CopyFileTo(a, dst, 0));
  EXPECT_EQ(Read("dst/a.txt"), "old");
  EXPECT_TRUE(f.CopyFileTo(a, dst, 2));
  EXPECT_EQ(Read("dst/a.txt"), "new");
  EXPECT_EQ(Read("xdg/Trash/files/a.txt"), "old");
  EXPECT_TRUE(fs::exists(P("xdg/Trash/info/a.txt.trashinfo")));
  // No temporary is left beside the target.
  int entries = 0;
  for (auto& e : fs::directory_iterator(P("dst"))) entries += e.path().filename().string()[0] == '.' ? 100 : 1;
  EXPECT_EQ(entries, 1);
}

TEST_F(KelbarFileOps, MovingAFolderByCopyKeepsTheSourceWhenAnEntryFailsToCopy) {
  Write("src/one.txt", "1");
  Write("src/sub/two.txt", "2");
  // An entry that cannot be copied: a link to nothing (its copy fails as any user).
  fs::create_symlink(P("missing-target"), P("src/sub/dangling"));
  fs::create_directory(P("target"));
  FileSpecFunctions f;
  FileSpec src = D("src"), target = D("target");
  EXPECT_FALSE(f.MoveFolderByCopy(src, target, nullptr, 1));
  EXPECT_EQ(Read("src/one.txt"), "1");
  EXPECT_EQ(Read("src/sub/two.txt"), "2");
  EXPECT_TRUE(fs::is_symlink(P("src/sub/dangling")));
  EXPECT_EQ(Read("target/src/one.txt"), "1");  // what could be copied is there

  fs::remove(P("src/sub/dangling"));
  FileSpec again = D("src");
  FileSpec target2 = D("target");
  EXPECT_TRUE(f.MoveFolderByCopy(again, target2, nullptr, 1));
  EXPECT_FALSE(fs::exists(P("src")));
  EXPECT_EQ(Read("target/src/sub/two.txt"), "2");
}

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(folder)) out.push_back(fs::relative(e.path(), folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(KelbarFileOps, ReplacingAFolderByCopyKeepsTheOldContentsUntilEveryFileIsCopied) {
  // A copy that fails half-way: the second folder holds an entry that cannot be copied.
  Write("src/a.txt", "new a");
  Write("src/b/c.txt", "new c");
  fs::create_symlink(P("missing-target"), P("src/b/dangling"));
  Write("src/z.txt", "new z");
  Write("dst/a.txt", "old a");
  Write("dst/old.txt", "old");
  Write("dst/b/keep.txt", "keep");
  const std::vector<std::string> before = Names(P("dst"));
  FileSpecFunctions f;
  for (int policy : {1, 2}) {
    FileSpec src = D("src"), dst = D("dst");
    int failures = 0;
    EXPECT_FALSE(f.CopyFolderContents(src, dst, policy, &failures)) << policy;
    EXPECT_EQ(failures, 1) << policy;
    EXPECT_EQ(Names(P("dst")), before) << policy;  // no copy left, nothing set aside left
    EXPECT_EQ(Read("dst/a.txt"), "old a");
    EXPECT_EQ(Read("dst/b/keep.txt"), "keep");
  }
  EXPECT_FALSE(fs::exists(P("xdg/Trash/files/old.txt")));

  // Moving by copy without a new name replaces the folder of the same name: also only whole.
  Write("t/src/kept.txt", "kept");
  {
    FileSpec src = D("src"), t = D("t");
    EXPECT_FALSE(f.MoveFolderByCopy(src, t, nullptr, 0));  // policy 0 never replaces
    EXPECT_FALSE(f.MoveFolderByCopy(src, t, nullptr, 2));
    EXPECT_EQ(Names(P("t")), (std::vector<std::string>{"src", "src/kept.txt"}));
    EXPECT_EQ(Read("src/b/c.txt"), "new c");  // the source stays
  }

  // Once every file can be copied the old contents go: into the trash for policy 2.
  fs::remove(P("src/b/dangling"));
  {
    FileSpec src = D("src"), dst = D("dst");
    EXPECT_TRUE(f.CopyFolderContents(src, dst, 2));
    EXPECT_EQ(Names(P("dst")), (std::vector<std::string>{"a.txt", "b", "b/c.txt", "z.txt"}));
    EXPECT_EQ(Read("dst/a.txt"), "new a");
    EXPECT_EQ(Read("xdg/Trash/files/old.txt"), "old");
    EXPECT_EQ(Read("xdg/Trash/files/b/keep.txt"), "keep");
  }
  {
    FileSpec src = D("src"), t = D("t");
    EXPECT_TRUE(f.MoveFolderByCopy(src, t, nullptr, 1));
    EXPECT_EQ(Names(P("t")), (std::vector<std::string>{"src", "src/a.txt", "src/b", "src/b/c.txt", "src/z.txt"}));
    EXPECT_FALSE(fs::exists(P("src")));
  }
  // A folder is never replaced by a copy of itself or of its own sub-folder.
  Write("self/in/x.txt", "x");
  FileSpec self = D("self"), in = D("self/in");
  EXPECT_FALSE(f.CopyFolderContents(in, self, 1));
  EXPECT_FALSE(f.CopyFolderContents(self, in, 1));
  EXPECT_EQ(Read("self/in/x.txt"), "x");
}

TEST_F(KelbarFileOps, MovingAFolderOverAnotherReplacesItOnlyOnceTheMoveWorked) {
  Write("a/inks/new.txt", "n");
  Write("b/inks/old.txt", "o");
  FileSpecFunctions f;
  FileSpec src = D("a/inks"), target = D("b");
  EXPECT_FALSE(f.MoveFolder(src, target, nullptr, 0));
  EXPECT_TRUE(f.MoveFolder(src, target, nullptr, 1));
  EXPECT_EQ(Read("b/inks/new.txt"), "n");
  EXPECT_FALSE(fs::exists(P("b/inks/old.txt")));
  EXPECT_FALSE(fs::exists(P("a/inks")));
  // A folder cannot move into itself; the target stays.
  Write("c/x.txt", "x");
  FileSpec c = D("c"), inner = D("c");
  ustring name = U("c2");
  EXPECT_FALSE(f.MoveFolder(c, inner, &name, 1));
  EXPECT_EQ(Read("c/x.txt"), "x");
}

// Only a sub-folder of the name is given up by the replacing policies: a file of that name in the
// target stays, and the move fails.
TEST_F(KelbarFileOps, MovingAFolderNeverReplacesAFileOfItsName) {
  Write("a/inks/new.txt", "n");
  Write("b/inks", "a file");
  FileSpecFunctions f;
  for (int policy : {1, 2}) {
    FileSpec src = D("a/inks"), target = D("b");
    EXPECT_FALSE(f.MoveFolder(src, target, nullptr, policy)) << policy;
    EXPECT_EQ(Read("b/inks"), "a file") << policy;
    EXPECT_EQ(Read("a/inks/new.txt"), "n") << policy;
  }
  EXPECT_FALSE(fs::exists(P("xdg/Trash/files/inks")));
}

// Sets or clears the immutable flag of a file (which even the superuser cannot delete); false
// where the file system or the process cannot.
bool SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// A folder whose removal fails is given up all the same: the file spec is cleared and the
// answer is false; the folder and what could not be deleted stay.
TEST_F(KelbarFileOps, AFolderThatCannotBeRemovedIsStillCleared) {
  Write("stuck/kept.txt", "k");
  Write("stuck/gone.txt", "g");
  if (!SetImmutable(P("stuck/kept.txt"), true)) GTEST_SKIP() << "no immutable files here";
  struct Unstick {
    std::string path;
    ~Unstick() { SetImmutable(path, false); }
  } unstick{P("stuck/kept.txt")};
  FileSpecFunctions f;
  FileSpec stuck = D("stuck");
  EXPECT_FALSE(f.DeleteFolder(stuck, false, false));
  EXPECT_FALSE(stuck.IsValid());
  EXPECT_NE(f.GetLastError(), 0);
  EXPECT_EQ(Read("stuck/kept.txt"), "k");
  EXPECT_FALSE(fs::exists(P("stuck/gone.txt")));
}

TEST_F(KelbarFileOps, DeletingNeverFollowsLinksAndCopyPolicies) {
  Write("keep/precious.txt", "p");
  Write("gone/a.txt", "a");
  fs::create_directory_symlink(P("keep"), P("gone/link"));
  FileSpecFunctions f;
  FileSpec gone = D("gone");
  EXPECT_TRUE(f.DeleteFolder(gone, false, false));
  EXPECT_FALSE(fs::exists(P("gone")));
  EXPECT_EQ(Read("keep/precious.txt"), "p");

  Write("from/a.txt", "new");
  Write("from/b.txt", "b");
  Write("to/a.txt", "old");
  FileSpec from = D("from"), to = D("to");
  EXPECT_FALSE(f.CopyFolderContents(from, to, 0));
  EXPECT_FALSE(fs::exists(P("to/b.txt")));
  int failures = -1;
  EXPECT_TRUE(f.CopyFolderContents(from, to, 3, &failures));
  EXPECT_EQ(Read("to/a.txt"), "old");
  EXPECT_EQ(Read("to/b.txt"), "b");
  EXPECT_EQ(failures, 1);  // the kept file
  fs::create_directory(P("empty"));
  FileSpec empty = D("empty"), to2 = D("to");
  EXPECT_FALSE(f.CopyFolderContents(empty, to2, 4));

  FileSpec missing = S("to/none.txt");
  EXPECT_FALSE(f.Delete(missing, false));
  EXPECT_EQ(f.GetLastError(), 2);
  FileSpec folder = D("to");
  EXPECT_FALSE(f.Delete(folder, false));
  EXPECT_EQ(f.GetLastError(), 267);
}

// A move given a new name puts the file under that name in the target folder, also when it
// goes by copying; an existing file of that name follows the policy.
TEST_F(KelbarFileOps, MovesUnderANewName) {
  for (int policy : {0, 1}) {
    const std::string at = "p" + std::to_string(policy) + "/";
    Write(at + "src/a.txt", "a");
    Write(at + "src/b.txt", "b");
    Write(at + "dst/kept.txt", "old");
    FileSpecFunctions f;
    FileSpec a = S(at + "src/a.txt"), b = S(at + "src/b.txt"), folder = D(at + "dst");
    const ustring byCopy = U("by copy.txt"), moved = U("moved.txt");
    EXPECT_TRUE(f.MoveFileByCopy(a, folder, &byCopy, policy)) << policy;
    EXPECT_EQ(Read(at + "dst/by copy.txt"), "a");
    EXPECT_FALSE(fs::exists(P(at + "src/a.txt")));
    EXPECT_TRUE(f.MoveFileTo(b, folder, &moved, policy)) << policy;
    EXPECT_EQ(Read(at + "dst/moved.txt"), "b");
    // Over an existing file of the new name: policy 0 keeps it and the source.
    Write(at + "src/c.txt", "c");
    FileSpec c = S(at + "src/c.txt");
    const ustring kept = U("kept.txt");
    EXPECT_EQ(f.MoveFileByCopy(c, folder, &kept, policy), policy == 1) << policy;
    EXPECT_EQ(Read(at + "dst/kept.txt"), policy == 1 ? "c" : "old");
    EXPECT_EQ(fs::exists(P(at + "src/c.txt")), policy == 0);
  }
}

// Every file operation that can meet an existing target, under the three replace policies.
TEST_F(KelbarFileOps, FileOperationsUnderTheReplacePolicies) {
  enum Op { kCopy, kRename, kMove, kMoveByCopy, kLink };
  const char* names[] = {"CopyFileTo", "RenameFile", "MoveFileTo", "MoveFileByCopy", "MakeHardLink"};
  const struct {
    Op op;
    int policy;
    bool targetExists;
    bool result;
  } cases[] = {
      {kCopy, 0, false, true},      {kCopy, 0, true, false},       {kCopy, 1, true, true},
      {kCopy, 2, true, true},       {kRename, 0, false, true},     {kRename, 0, true, false},
      {kRename, 1, true, true},     {kRename, 2, true, true},      {kMove, 0, false, true},
      {kMove, 0, true, false},      {kMove, 1, true, true},        {kMove, 2, true, true},
      {kMove, 7, true, false},      {kMoveByCopy, 0, false, true}, {kMoveByCopy, 0, true, false},
      {kMoveByCopy, 1, true, true}, {kMoveByCopy, 2, true, true},  {kLink, 0, false, true},
      {kLink, 0, true, false},      {kLink, 1, true, true},        {kLink, 2, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string at = "case" + std::to_string(n++) + "/", what = std::string(names[c.op]) + " policy " +
                                                                      std::to_string(c.policy) +
                                                                      (c.targetExists ? " over a file" : "");
    ::setenv("XDG_DATA_HOME", P(at + "xdg").c_str(), 1);
    Write(at + "src/a.txt", "new");
    fs::create_directories(P(at + "dst"));
    // Renaming stays in the folder; the others go to dst.
    const std::string target = c.op == kRename ? at + "src/b.txt" : at + "dst/a.txt";
    if (c.targetExists) Write(target, "old");
    FileSpecFunctions f;
    FileSpec source = S(at + "src/a.txt"), folder = D(at + "dst"), link = S(at + "dst/a.txt");
    bool r = false;
    switch (c.op) {
      case kCopy:
        r = f.CopyFileTo(source, folder, c.policy);
        break;
      case kRename:
        r = f.RenameFile(source, U("b.txt"), c.policy);
        break;
      case kMove:
        r = f.MoveFileTo(source, folder, nullptr, c.policy);
        break;
      case kMoveByCopy:
        r = f.MoveFileByCopy(source, folder, nullptr, c.policy);
        break;
      case kLink:
        r = f.MakeHardLink(source, link, c.policy);
        break;
    }
    EXPECT_EQ(r, c.result) << what;
    // A refused operation changes nothing; a done one puts the new bytes in place, the source
    // staying only for copies and links, the old target in the trash only for policy 2.
    EXPECT_EQ(Read(target), r ? "new" : c.targetExists ? "old" : "") << what;
    const bool sourceStays = !r || c.op == kCopy || c.op == kLink;
    EXPECT_EQ(fs::exists(P(at + "src/a.txt")), sourceStays) << what;
    const std::string trashed = P(at + "xdg/Trash/files/" + target.substr(target.find_last_of('/') + 1));
    EXPECT_EQ(fs::exists(trashed), r && c.targetExists && c.policy == 2) << what;
    if (r && c.op == kLink) {
      EXPECT_TRUE(fs::equivalent(P(at + "src/a.txt"), P(target))) << what;
    }
    if (r && c.targetExists && c.policy == 2) {
      EXPECT_EQ(Read(at + "xdg/Trash/files/" + fs::path(target).filename().string()), "old") << what;
    }
  }
  ::setenv("XDG_DATA_HOME", P("xdg").c_str(), 1);

  // Folders: renamed in place, refused over an existing one with policy 0, replaced through the
  // trash with policy 2, kept with policy 1 when the one there holds entries.
  const struct {
    int policy;
    bool targetExists, result;
    const char* kept;
  } folders[] = {{0, false, true, "new"}, {0, true, false, "old"}, {1, true, false, "old"}, {2, true, true, "new"}};
  n = 0;
  for (const auto& c : folders) {
    const std::string at = "folder" + std::to_string(n++) + "/";
    ::setenv("XDG_DATA_HOME", P(at + "xdg").c_str(), 1);
    Write(at + "inks/x.txt", "new");
    if (c.targetExists) Write(at + "books/x.txt", "old");
    FileSpecFunctions f;
    FileSpec inks = D(at + "inks");
    EXPECT_EQ(f.RenameFolder(inks, U("books"), c.policy), c.result) << c.policy;
    EXPECT_EQ(Read(at + "books/x.txt"), c.kept) << c.policy;
    EXPECT_EQ(fs::exists(P(at + "inks/x.txt")), !c.result) << c.policy;
    EXPECT_EQ(inks.IsValid(), !c.result) << "a renamed folder's FileSpec is cleared";
    EXPECT_EQ(fs::exists(P(at + "xdg/Trash/files/books/x.txt")), c.result && c.targetExists) << c.policy;
  }
  ::setenv("XDG_DATA_HOME", P("xdg").c_str(), 1);
  // A name that the file system cannot hold is refused before anything moves.
  Write("bad/a.txt", "a");
  FileSpecFunctions f;
  FileSpec a = S("bad/a.txt");
  EXPECT_FALSE(f.RenameFile(a, U("x/y"), 1));
  EXPECT_EQ(f.GetLastError(), 123);
  EXPECT_EQ(Read("bad/a.txt"), "a");
}

TEST_F(KelbarFileOps, PermissionsTypesAndTimes) {
  Write("p.txt", "p");
  FileSpecFunctions f;
  FileSpec p = S("p.txt");
  // Requests 4 read, 2 write, 1 execute, for the owner; removals first.
  const struct {
    std::uint32_t start, bits, remove, expected;
  } modes[] = {{0600, 1, 0, 0700}, {0600, 0, 2, 0400}, {0600, 5, 2, 0500}, {0400, 2, 0, 0600}, {0644, 0, 7, 0044}};
  for (const auto& m : modes) {
    fs::permissions(P("p.txt"), fs::perms(m.start));
    EXPECT_TRUE(f.SetPermissions(p, m.bits, m.remove));
    EXPECT_EQ(f.GetPermissions(p), S_IFREG | m.expected) << std::oct << m.start << " +" << m.bits << " -" << m.remove;
  }
  fs::permissions(P("p.txt"), fs::perms(0400));
  EXPECT_TRUE(f.AddPermissions(p, 2));
  EXPECT_EQ(f.GetPermissions(p), S_IFREG | 0600u);
  fs::permissions(P("p.txt"), fs::perms(0664));
  EXPECT_TRUE(f.SetReadOnly(p));
  EXPECT_EQ(f.GetPermissions(p), S_IFREG | 0444u);
  EXPECT_TRUE(f.ClearReadOnly(p));
  EXPECT_EQ(f.GetPermissions(p), S_IFREG | 0644u);
  // The mode is the whole one: a folder's says it is a folder.
  fs::create_directories(P("permfolder"));
  fs::permissions(P("permfolder"), fs::perms(0750));
  FileSpec folder = D("permfolder");
  EXPECT_EQ(f.GetPermissions(folder), S_IFDIR | 0750u);
  FileSpec missing = S("none.txt");
  EXPECT_EQ(f.GetPermissions(missing), 0u);
  EXPECT_FALSE(f.SetPermissions(missing, 4, 0));
  EXPECT_FALSE(f.SetReadOnly(missing));

  // Types and creators are written only with the switch on, as the file's AFP information (or
  // its AppleDouble side file where the file system keeps no extended attributes).
  const std::uint32_t text = 0x54455854, creator = 0x74747874;  // TEXT, ttxt
  std::uint32_t t = 1, c = 1;
  EXPECT_FALSE(f.GetTypeAndCreator(p, &t, &c));
  EXPECT_EQ(t, 0u);
  EXPECT_EQ(c, 0u);
  EXPECT_TRUE(f.SetTypeAndCreator(p, text, creator));
  EXPECT_FALSE(ReadAfpInfo(p, t, c)) << "switch off: nothing written";
  EXPECT_FALSE(fs::exists(P("._p.txt")));
  EXPECT_FALSE(f.SetTypeAndCreator(missing, text, creator));
  FileSpecFunctions::SetWriteFileTypes(true);
  FileSpecFunctions::SetDefaultCreator(creator);
  FileSpec made = S("made.txt");
  EXPECT_TRUE(f.CreateFileWithType(made, text));
  EXPECT_TRUE(fs::exists(P("made.txt")));
  const bool inAttribute = ReadAfpInfo(made, t, c);
  if (inAttribute) {
    EXPECT_EQ(t, text);
    EXPECT_EQ(c, creator);
  } else {
    EXPECT_TRUE(fs::exists(P("._made.txt")));
  }
  EXPECT_FALSE(f.CreateFileWithType(made, text)) << "it exists";
  EXPECT_EQ(f.GetLastError(), 183);
  FileType kind;
  kind.AddTypeAndCreator(text, creator);
  FileSpec plain = S("plain.txt");
  EXPECT_TRUE(f.CreateFileWithFileType(plain, kind));
  EXPECT_TRUE(fs::exists(P("plain.txt")));
  EXPECT_FALSE(ReadAfpInfo(plain, t, c)) << "a file type only names codes";
  EXPECT_FALSE(fs::exists(P("._plain.txt")));
  EXPECT_FALSE(f.SetFileType(plain, kind));
  FileSpecFunctions::SetWriteFileTypes(false);
  FileSpecFunctions::SetDefaultCreator(0);

  // Times: the creation time is read but cannot be set here; local broken-down times.
  FileSpec made2 = S("made.txt");
  const std::int64_t now = FileSpecFunctions::CurrentTime();
  std::int64_t stored = 0;
  EXPECT_EQ(FileSpecFunctions::CurrentTime(&stored), stored);
  EXPECT_GE(stored, now);
  const std::int64_t born = f.GetCreationTime(made2);
  EXPECT_GT(born, 0);
  EXPECT_LE(born, stored);
  std::tm local{};
  f.GetCreationTimeLocal(&local, made2);
  std::tm* expected = FileSpecFunctions::LocalTime(&born);
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(local.tm_year, expected->tm_year);
  EXPECT_EQ(local.tm_yday, expected->tm_yday);
  EXPECT_EQ(local.tm_sec, expected->tm_sec);
  EXPECT_EQ(FileSpecFunctions::LocalTime(nullptr), nullptr);
  local.tm_year = 99;
  f.GetCreationTimeLocal(&local, missing);
  EXPECT_EQ(local.tm_year, 0) << "zeroed for a missing file";
  EXPECT_FALSE(f.SetCreationTime(made2, 1000));
  EXPECT_EQ(f.GetLastError(), 50);
  EXPECT_EQ(f.GetCreationTime(made2), born);
  EXPECT_FALSE(f.SetCreationTime(missing, 1000));
  EXPECT_EQ(FileSpecFunctions::FileTimeToSeconds(FileSpecFunctions::SecondsToFileTime(born)), born);
}

// Only policies 1 and 2 give up what holds the new name; a rename never replaces a folder that
// is there, and the trash takes only a folder of that name.
TEST_F(KelbarFileOps, RenamesReplaceOnlyUnderTheirPolicies) {
  ::setenv("XDG_DATA_HOME", P("xdg").c_str(), 1);
  Write("f/a.txt", "new");
  Write("f/b.txt", "old");
  FileSpecFunctions f;
  FileSpec a = S("f/a.txt");
  EXPECT_FALSE(f.RenameFile(a, U("b.txt"), 3)) << "policy 3 keeps the existing file";
  // A file's own name is a name that exists: policy 0 refuses it, the others leave the file.
  FileSpec same = S("f/a.txt");
  EXPECT_FALSE(f.RenameFile(same, U("a.txt"), 0));
  EXPECT_EQ(f.GetLastError(), 183);
  EXPECT_TRUE(f.RenameFile(same, U("a.txt"), 1));
  EXPECT_EQ(Read("f/a.txt"), "new");
  EXPECT_EQ(Read("f/b.txt"), "old");

  Write("d/inks/x.txt", "x");
  fs::create_directories(P("d/books"));
  FileSpec inks = D("d/inks");
  EXPECT_FALSE(f.RenameFolder(inks, U("books"), 1)) << "an empty folder there is kept too";
  EXPECT_TRUE(fs::exists(P("d/inks/x.txt")));
  EXPECT_TRUE(fs::is_directory(P("d/books")));
  EXPECT_FALSE(fs::exists(P("d/books/x.txt")));

  Write("e/inks/x.txt", "x");
  Write("e/books", "a file");
  FileSpec inks2 = D("e/inks");
  EXPECT_FALSE(f.RenameFolder(inks2, U("books"), 2)) << "a file of the new name is not trashed";
  EXPECT_EQ(Read("e/books"), "a file");
  EXPECT_FALSE(fs::exists(P("xdg/Trash/files/books")));
  EXPECT_TRUE(fs::exists(P("e/inks/x.txt")));
}

// The random first number lies between 1 and 10001, whatever range the C generator has.
TEST_F(KelbarFileOps, RandomStartOfUniqueNames) {
  fs::create_directories(P("u"));
  FileSpecFunctions f;
  FileSpec u = D("u");
  for (int i = 0; i < 50; ++i) {
    ustring name;
    f.MakeUniqueName(u, name, true, 1, false);
    const long n = std::stol(Utf16ToUtf8(name));
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 10001);
  }
}

TEST_F(KelbarFileOps, UniqueNamesTimesAndVolumes) {
  Write("r/Report.txt", "");
  Write("r/Report 1.txt", "");
  Write("r/Report 2.txt", "");
  FileSpecFunctions f;
  FileSpec r = D("r");
  ustring name = U("Report.txt");
  f.MakeUniqueName(r, name, true, 0, false);
  EXPECT_EQ(name, u"Report 3.txt");
  ustring none;
  f.MakeUniqueName(r, none, true, 0, false);
  EXPECT_EQ(none, u"1");
  FileSpec folder = D("r");
  EXPECT_EQ(f.GetModificationTime(folder), -1);
  EXPECT_EQ(f.GetLastError(), 5) << "a folder is refused as an open of its attributes is";
  f.CreateEmptyFile(folder);  // any other last error
  EXPECT_EQ(f.GetCreationTime(folder), -1);
  EXPECT_EQ(f.GetLastError(), 5);
  f.CreateEmptyFile(folder);  // any other last error
  EXPECT_FALSE(f.SetModificationTime(folder, 1000000000));
  EXPECT_EQ(f.GetLastError(), 5) << "a folder's times are refused as an open of its attributes is";
  // A folder spec of a folder that is not there fails as the open of a missing path does.
  for (int op = 0; op < 3; ++op) {
    FileSpec gone = D("r/gone");
    f.CreateEmptyFile(folder);  // any other last error
    const bool failed = op == 0   ? f.GetModificationTime(gone) == -1
                        : op == 1 ? f.GetCreationTime(gone) == -1
                                  : !f.SetModificationTime(gone, 1000000000);
    EXPECT_TRUE(failed) << op;
    EXPECT_EQ(f.GetLastError(), 2) << op;
  }
  FileSpec file = S("r/Report.txt");
  EXPECT_TRUE(f.SetModificationTime(file, 1000000000));
  EXPECT_EQ(f.GetModificationTime(file), 1000000000);
  FileSpec a = S("r/Report.txt"), b = S("r/Report 1.txt");
  EXPECT_FALSE(f.AreOnDifferentVolumes(a, b));
  FileSpec fresh = S("r/new.txt");
  EXPECT_TRUE(f.CreateEmptyFile(fresh));
  EXPECT_FALSE(f.CreateEmptyFile(fresh));
  EXPECT_EQ(f.GetLastError(), 183);
}

class CountingWalker : public FolderTree {
 public:
  void VisitFile(FileSpec& entry) override {
    ustring n;
    entry.GetFileName(n);
    files.push_back(Utf16ToUtf8(n));
  }
  bool EnterFolder(FileSpec&) override {
    ++entered;
    return enter;
  }
  void LeaveFolder(FileSpec&) override { ++left; }
  std::vector<std::string> files;
  int entered = 0, left = 0;
  bool enter = true;
};

TEST_F(KelbarFileOps, TheWalkerEndsLinkLoopsAndVisitsDepthFirst) {
  Write("tree/a/one.txt", "");
  Write("tree/a/deep/two.txt", "");
  fs::create_directory_symlink(P("tree"), P("tree/a/deep/back"));  // a loop to the root
  fs::create_directory_symlink(P("tree/a"), P("tree/again"));      // a second way to a folder
  CountingWalker w;
  ASSERT_TRUE(w.WalkFolder(D("tree")));
  std::sort(w.files.begin(), w.files.end());
  EXPECT_EQ(w.files, (std::vector<std::string>{"one.txt", "two.txt"}));
  EXPECT_EQ(w.entered, w.left);

  CountingWalker closed;
  closed.enter = false;
  closed.WalkFolder(D("tree"));
  EXPECT_GT(closed.left, 0);
  EXPECT_TRUE(closed.files.empty());
  fs::create_directory(P("void"));
  CountingWalker empty;
  EXPECT_FALSE(empty.WalkFolder(D("void")));
  EXPECT_EQ(empty.entered, 0);
}

TEST_F(KelbarFileOps, AppleDoubleFilesAreWrittenWholeAndDamagedOnesLoadEmpty) {
  Write("a.txt", "data");
  AppleDoubleFile side(S("a.txt"));
  unsigned char tc[8];
  EXPECT_FALSE(side.GetFinderTypeCreator(tc));
  side.SetFinderTypeCreator(0x54455854, 0x74747874);  // TEXT, ttxt
  ASSERT_TRUE(side.Save());
  const std::string bytes = Read("._a.txt");
  ASSERT_EQ(bytes.size(), 82u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8));
  AppleDoubleFile again(S("a.txt"));
  EXPECT_TRUE(again.Loaded());
  ASSERT_TRUE(again.GetFinderTypeCreator(tc));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tc), 8), "TEXTttxt");

  // A Macintosh-style file with entries 9, 2 and 1 keeps entry 1 and the fork through a save.
  std::string mac("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
  mac += std::string(16, '\0');
  mac += std::string("\x00\x03", 2);
  auto desc = [](std::uint32_t id, std::uint32_t off, std::uint32_t len) {
    std::string d;
    for (std::uint32_t v : {id, off, len})
      for (int i = 3; i >= 0; --i) d += char((v >> (8 * i)) & 0xFF);
    return d;
  };
  mac += desc(9, 62, 32) + desc(2, 94, 4) + desc(1, 98, 3);
  mac += "OLDCOLD!" + std::string(24, '\0') + "FORK" + "abc";
  Write("._b.txt", mac);
  Write("b.txt", "");
  AppleDoubleFile b(S("b.txt"));
  ASSERT_TRUE(b.Loaded());
  b.SetFinderTypeCreator(0x54455854, 0x74747874);
  ASSERT_TRUE(b.Save());
  AppleDoubleFile b2(S("b.txt"));
  ASSERT_EQ(b2.Entries().size(), 3u);
  EXPECT_EQ(std::string(b2.Entries()[1].data->begin(), b2.Entries()[1].data->end()), "FORK");
  EXPECT_EQ(std::string(b2.Entries()[2].data->begin(), b2.Entries()[2].data->end()), "abc");

  // Damaged side files: wrong magic, a count past the file, an entry past the end.
  const std::string damaged[] = {std::string("\x00\x05\x16\x08", 4) + mac.substr(4),
                                 mac.substr(0, 24) + std::string("\xFF\xFF", 2) + mac.substr(26),
                                 mac.substr(0, 26) + desc(9, 62, 0x7FFFFF00) + mac.substr(38), mac.substr(0, 20)};
  for (const std::string& bad : damaged) {
    Write("._c.txt", bad);
    Write("c.txt", "");
    AppleDoubleFile c(S("c.txt"));
    EXPECT_FALSE(c.Loaded());
    EXPECT_EQ(c.Entries().size(), 1u);  // only the resource fork entry it always has
    EXPECT_EQ(Read("._c.txt"), bad);    // the file is left as it was
  }
}

}  // namespace

#include <type_traits>

#include "Localization.h"
#include "SpecialFolders.h"

namespace {

class KelbarSpecialFolders : public kelbartest::TempFolder {};

TEST_F(KelbarSpecialFolders, XdgFoldersApplicationNameAndPackages) {
  ::setenv("XDG_CONFIG_HOME", P("config").c_str(), 1);
  ::setenv("QX_COMMON_DOCUMENTS", P("common").c_str(), 1);
  Kelbar::SetApplicationExecutableForTesting(P("X/Package/Contents/Windows/Illustrator.exe"));
  Kelbar::SetApplicationName(Kelbar::ustring());
  EXPECT_EQ(Kelbar::GetApplicationName(), u"Illustrator");
  EXPECT_TRUE(Kelbar::IsPackagedApplication());
  Write("X/Package/Contents/Windows/Illustrator.exe", "");
  Kelbar::FileSpec f;
  ASSERT_TRUE(Kelbar::GetApplicationPackage(f));
  EXPECT_EQ(f.GetPathUTF8(), P("X/Package"));
  ASSERT_TRUE(Kelbar::GetApplicationFolder(f));
  EXPECT_EQ(f.GetPathUTF8(), P("X"));

  EXPECT_FALSE(Kelbar::FindSpecialFolder(f, Kelbar::FourCC("pref"), false));  // VornBrennick missing
  ASSERT_TRUE(Kelbar::FindPreferenceFile(f, Kelbar::FourCC("prff"), true));
  EXPECT_EQ(f.GetPathUTF8(), P("config/VornBrennick/Preferences/Illustrator Prefs"));
  ASSERT_TRUE(Kelbar::GetLogFile(f));
  EXPECT_EQ(f.GetPathUTF8(), P("config/VornBrennick/Logs/Illustrator.log"));
  EXPECT_TRUE(fs::exists(P("config/VornBrennick/Logs/Illustrator.log")));
  ASSERT_TRUE(Kelbar::FindSpecialFolder(f, Kelbar::FourCC("tapd"), true));
  EXPECT_EQ(f.GetPathUTF8(), P("common/VornBrennick/Illustrator"));
  for (const char* kind : {"\x12\x34\x56\x78"}) {
    const std::uint32_t k = 0x12345678;
    (void)kind;
    EXPECT_FALSE(Kelbar::FindSpecialFolder(f, k, true));
    EXPECT_FALSE(Kelbar::FindPreferenceFile(f, k, true));
    EXPECT_FALSE(Kelbar::FindApplicationFolder(f, k, true));
  }
  EXPECT_FALSE(Kelbar::SetTemporaryFolderOverride(Kelbar::FileSpec::FromUTF8(P("no-such/"))));
  ASSERT_TRUE(Kelbar::FindSpecialFolder(f, Kelbar::FourCC("temp"), false));
  EXPECT_TRUE(f.IsFolder());
  EXPECT_NE(f.GetPathUTF8(), P("no-such"));
  fs::create_directory(P("tmpover"));
  EXPECT_TRUE(Kelbar::SetTemporaryFolderOverride(Kelbar::FileSpec::FromUTF8(P("tmpover/"))));
  ASSERT_TRUE(Kelbar::FindSpecialFolder(f, Kelbar::FourCC("flnt"), false));
  EXPECT_EQ(f.GetPathUTF8(), P("tmpover"));
  Kelbar::SetTemporaryFolderOverride(Kelbar::FileSpec());

  Write("look/img.png", "x");
  const std::size_t before = Kelbar::Packages::PackageStack::Get().Size();
  Kelbar::AddLookupFolder(Kelbar::FileSpec::FromUTF8(P("look/")), false);
  ASSERT_TRUE(Kelbar::FindInPackages("img.png", f));
  EXPECT_EQ(f.GetPathUTF8(), P("look/img.png"));
  Kelbar::Packages::PackageStack::Get().PopAndDelete();
  EXPECT_EQ(Kelbar::Packages::PackageStack::Get().Size(), before);
  EXPECT_EQ(Kelbar::EscapeForUrl(u"a b\u00e9"), "a%20b%c3%a9");
  Kelbar::SetApplicationExecutableForTesting("");
  Kelbar::Packages::PackageStack::Get().ReleaseBaseForTesting();  // the package of the layout above
  Kelbar::SetApplicationName(Kelbar::ustring());
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("QX_COMMON_DOCUMENTS");
}

// The shell folder numbers answer the XDG folders with the shell's result codes; a number
// without a folder, or a folder missing without the create flag, is a failure.
TEST_F(KelbarSpecialFolders, ShellFolderNumbersAnswerTheXdgFoldersWithResultCodes) {
  static_assert(std::has_virtual_destructor_v<Kelbar::FileSupportBase>);
  static_assert(std::is_polymorphic_v<Kelbar::FileSupportBase>);
  ::setenv("XDG_CONFIG_HOME", P("config").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (P("machine") + ":/etc/xdg").c_str(), 1);
  ::setenv("QX_COMMON_DOCUMENTS", P("common").c_str(), 1);
  Kelbar::FileSpec f;
  EXPECT_EQ(Kelbar::GetShellFolder(0x1A, false, f), Kelbar::kShellFolderNotFound);  // not there yet
  ASSERT_EQ(Kelbar::GetShellFolder(0x1A, true, f), Kelbar::kShellFolderOk);
  EXPECT_TRUE(fs::is_directory(P("config")));
  EXPECT_EQ(f.GetPathUTF8(), P("config"));
  ASSERT_EQ(Kelbar::GetShellFolder(0x23, true, f), Kelbar::kShellFolderOk);
  EXPECT_EQ(f.GetPathUTF8(), P("machine"));
  ASSERT_EQ(Kelbar::GetShellFolder(0x2E, true, f), Kelbar::kShellFolderOk);
  EXPECT_EQ(f.GetPathUTF8(), P("common"));
  // The user's documents from the XDG user folders file.
  Write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"" + P("docs") + "\"\n");
  ASSERT_EQ(Kelbar::GetShellFolder(0x05, true, f), Kelbar::kShellFolderOk);
  EXPECT_EQ(f.GetPathUTF8(), P("docs"));
  for (int unknown : {0x00, 0x1B, 0x7FFF, -1}) {
    const std::int32_t hr = Kelbar::GetShellFolder(unknown, true, f);
    EXPECT_LT(hr, 0) << unknown;
    EXPECT_EQ(hr, Kelbar::kShellFolderNotFound) << unknown;
  }
  // The special folders go through it: a missing user folder fails pref without create.
  ::setenv("XDG_CONFIG_HOME", P("config2").c_str(), 1);
  EXPECT_FALSE(Kelbar::FindSpecialFolder(f, Kelbar::FourCC("UsAp"), false));
  EXPECT_TRUE(Kelbar::FindSpecialFolder(f, Kelbar::FourCC("UsAp"), true));
  EXPECT_EQ(f.GetPathUTF8(), P("config2"));
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_CONFIG_DIRS");
  ::unsetenv("QX_COMMON_DOCUMENTS");
}

}  // namespace

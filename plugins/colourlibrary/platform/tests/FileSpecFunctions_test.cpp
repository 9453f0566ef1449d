// File operations, folder walks and AppleDouble side files on a temporary folder.
#include "AppleDouble.h"
#include "FileSpecFunctions.h"
#include "kelbar_fixture.h"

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
  for (auto& e : fs::recursive_directory_iterator(folder))
    out.push_back(fs::relative(e.path(), folder).string());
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
  Kelbar::SetApplicationName(Kelbar::ustring());
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("QX_COMMON_DOCUMENTS");
}

}  // namespace

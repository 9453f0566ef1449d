// The other forms of the file specification, URL and file-operation calls (system code page,
// caller buffers, wide names), the registry store's keys and read-only groups, the integer keys
// and "UserPreferences" forms of the preference interface, and the package a program laid out
// as a package keeps at the bottom of the package stack.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/xattr.h>

#include <algorithm>
#include <memory>
#include <string>

#include "AppleDouble.h"
#include "FileSpecFunctions.h"
#include "FileSpecURL.h"
#include "Localization.h"
#include "Preferences.h"
#include "SpecialFolders.h"
#include "kelbar_fixture.h"
#include "platform/os/os.h"

namespace {

using namespace Kelbar;
using kelbartest::TempFolder;
namespace fs = std::filesystem;

class KelbarForms : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    ::setenv("XDG_DATA_HOME", P("xdg").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    TempFolder::TearDown();
  }
  FileSpec S(const std::string& rel) { return FileSpec::FromUTF8(P(rel)); }
  FileSpec D(const std::string& rel) { return FileSpec::FromUTF8(P(rel) + "/"); }
};

TEST_F(KelbarForms, AFileSpecWithoutNameComposesWithTheSeparator) {
  Write("dir/a.txt", "x");
  FileSpec f = S("dir/a.txt");
  ustring path;
  ASSERT_TRUE(f.GetPath(path));
  EXPECT_EQ(path, Utf8ToUtf16(P("dir/a.txt")));
  ASSERT_TRUE(f.ClearName());
  ASSERT_TRUE(f.GetPath(path));
  EXPECT_EQ(path, Utf8ToUtf16(P("dir") + "/")) << "no name: the path ends with the separator";

  // The path into caller buffers: false and empty when it does not fit.
  FileSpec g = S("dir/a.txt");
  const std::string full = P("dir/a.txt");
  std::vector<uni16> wide(full.size() + 1);
  std::vector<char> narrow(full.size() + 1);
  EXPECT_TRUE(g.GetPath(wide.data(), int(wide.size())));
  EXPECT_EQ(ustring(wide.data()), Utf8ToUtf16(full));
  EXPECT_TRUE(g.GetPath(narrow.data(), int(narrow.size())));
  EXPECT_EQ(std::string(narrow.data()), full);
  EXPECT_FALSE(g.GetPath(wide.data(), int(wide.size()) - 1));
  EXPECT_EQ(wide[0], 0);
  EXPECT_FALSE(g.GetPath(narrow.data(), int(narrow.size()) - 1));
  EXPECT_EQ(narrow[0], 0);
}

// A folder file spec names a folder whether or not it exists yet; the operations that need
// one ask whether it exists too.
TEST_F(KelbarForms, AFolderYetToBeMadeIsAFolder) {
  fs::create_directories(P("parent"));
  FileSpec later = D("parent/later");
  ASSERT_TRUE(later.IsValid());
  EXPECT_TRUE(later.IsFolder());
  EXPECT_TRUE(later.IsDirectory());
  EXPECT_FALSE(later.Exists());
  EXPECT_EQ(later.GetLastError(), 2);
  EXPECT_FALSE(later.IsExistingFolder());
  FileSpecURL url;
  ASSERT_TRUE(url.FromFileSpec(later));
  EXPECT_TRUE(url.IsFolder());
  EXPECT_EQ(url.GetURLString(false).back(), '/');
  FileSpecFunctions f;
  EXPECT_FALSE(f.Delete(later, false));
  EXPECT_EQ(f.GetLastError(), 267) << "a folder specification is no file";
  Write("a.txt", "x");
  FileSpec a = S("a.txt");
  EXPECT_FALSE(f.CopyFileTo(a, later, 0)) << "no copy into a folder that does not exist";
  EXPECT_FALSE(f.DeleteFolder(later, false, false));
  fs::create_directories(P("parent/later"));
  EXPECT_TRUE(later.IsExistingFolder());
  EXPECT_TRUE(f.CopyFileTo(a, later, 0));
  EXPECT_EQ(Read("parent/later/a.txt"), "x");
}

TEST_F(KelbarForms, SystemCodePageFormsOfTheNameOperations) {
  Write("d/r\xC3\xA9sum\xC3\xA9.txt", "x");  // "résumé.txt"
  FileSpec f(P("d") + "/r\xE9sum\xE9.txt");  // the same path in the system code page
  ASSERT_TRUE(f.Exists());
  std::string name;
  EXPECT_TRUE(f.GetFileNameA(name));
  EXPECT_EQ(name, "r\xE9sum\xE9.txt");
  std::string folder;
  EXPECT_TRUE(f.GetFolderNameA(folder));
  EXPECT_EQ(folder, "d");
  char ext[8], base[4];
  EXPECT_TRUE(f.GetExtension(ext, 8));
  EXPECT_STREQ(ext, "txt");
  EXPECT_FALSE(f.GetBaseName(base, 4)) << "six characters do not fit four bytes";
  EXPECT_STREQ(base, "");
  uni16 wbase[8];
  EXPECT_TRUE(f.GetBaseName(wbase, 8));
  EXPECT_EQ(ustring(wbase), u"r\u00e9sum\u00e9");
  EXPECT_TRUE(f.SetExtension(std::string("b\xE4k"), false, 0));  // "bäk"
  ustring now;
  f.GetFileName(now);
  EXPECT_EQ(now, u"r\u00e9sum\u00e9.b\u00e4k");
  EXPECT_TRUE(f.InsertBeforeExtension(std::string("\xB2")));  // superscript two
  f.GetFileName(now);
  EXPECT_EQ(now, u"r\u00e9sum\u00e9\u00b2.b\u00e4k");
  EXPECT_TRUE(f.AppendExtension(std::string("old"), 0));
  f.GetFileName(now);
  EXPECT_EQ(now, u"r\u00e9sum\u00e9\u00b2.b\u00e4k.old");
  // A name without an extension gets the suffix at its end and no dot: a trailing dot names
  // another file here.
  FileSpec plain = f;
  ASSERT_TRUE(plain.SetFileName(U("readme")));
  EXPECT_TRUE(plain.InsertBeforeExtension(U("_1")));
  plain.GetFileName(now);
  EXPECT_EQ(now, u"readme_1");

  fs::create_directories(P("d/sib"));
  FileSpec sub = D("d/sub0");
  fs::create_directories(P("d/sub0"));
  sub = D("d/sub0");
  EXPECT_TRUE(sub.MoveToSibling(std::string("sib"), false));
  EXPECT_EQ(sub.GetPathUTF8(), P("d/sib"));
  FileSpec viaString{std::string(P("d/sib") + "/")};
  EXPECT_TRUE(viaString.IsFolder());
  FileSpec set;
  EXPECT_TRUE(set.SetPath(std::string(P("d/sib") + "/")));
  EXPECT_TRUE(set == viaString);
}

TEST_F(KelbarForms, UrlHostsAreUtf8TextAndFailuresClear) {
  // The host is taken as printed: a percent sign in it is no escape.
  FileSpecURL u(std::string("smb://srv%41/share/a.txt"));
  ASSERT_TRUE(u.IsValid());
  EXPECT_EQ(u.Host(), u"srv%41");
  EXPECT_EQ(u.GetURLString(false), "smb://srv%41/share/a.txt");
  FileSpecURL accented(std::string("smb://h\xC3\xB4te/s/"));
  EXPECT_EQ(accented.Host(), u"h\u00f4te");

  // A path that cannot be appended leaves no half-appended URL.
  FileSpecURL base(std::string("file:///A/B/"));
  EXPECT_FALSE(base.AppendPath("ok/bad%zz/x"));
  EXPECT_FALSE(base.IsValid());
  EXPECT_EQ(base.CountComponents(), 0u);

  // The user information goes with the authority: emptied when made relative, taken from the
  // base when resolved.
  FileSpecURL file(std::string("file:///C%3a/A/B/c.txt"));
  file.SetUser(u"me");
  file.SetPassword(u"pw");
  FileSpecURL folder(std::string("file:///C%3a/A/D/"));
  ASSERT_TRUE(file.MakeRelativeTo(folder));
  EXPECT_EQ(file.User(), u"");
  EXPECT_EQ(file.Password(), u"");
  folder.SetUser(u"you");
  ASSERT_TRUE(file.ResolveAgainst(folder));
  EXPECT_EQ(file.User(), u"you");
  EXPECT_EQ(file.GetURLString(false), "file:///C%3a/A/B/c.txt");
  EXPECT_EQ(file.Component(3), u"c.txt");
  EXPECT_EQ(file.Component(4), u"") << "past the last component";

  // 16-bit text and the GetURL forms.
  FileSpecURL wide(ustring(u"file:///C%3a/Inks/a%20b.txt"));
  ustring printed;
  std::string printed8;
  EXPECT_TRUE(wide.GetURL(printed, true));
  EXPECT_EQ(printed, u"file:///C%24/Inks/a%20b.txt");
  EXPECT_TRUE(wide.GetURL(printed8, false));
  EXPECT_EQ(printed8, "file:///C%3a/Inks/a%20b.txt");
  // The host is printed as UTF-8 text; its 16-bit form reads it back as the path form does.
  FileSpecURL share(std::string("smb://h\xC3\xB4te\xE4\xB8\xAD/share/"));
  EXPECT_EQ(share.Host(), u"h\u00f4te\u4e2d");
  ASSERT_TRUE(share.GetURL(printed, false));
  EXPECT_EQ(printed, u"smb://h\u00f4te\u4e2d/share/");
  ustring path;
  ASSERT_TRUE(share.GetPath(path));
  EXPECT_EQ(path, printed);
}

TEST_F(KelbarForms, UrlConversionsTakeFolderSpecificationsAndText) {
  Write("A/B/c.txt", "x");
  FileSpec base = D("A");
  FileSpecURL rel(std::string("B/c.txt"));
  ASSERT_TRUE(rel.IsRelative());
  FileSpec out;
  ASSERT_TRUE(rel.ToFileSpecFrom(out, base, false));
  EXPECT_EQ(out.GetPathUTF8(), P("A/B/c.txt"));

  FileSpecURL baseUrl;
  ASSERT_TRUE(baseUrl.FromFileSpec(base));
  FileSpec folder = D("A");
  FileSpecURL inner(std::string("B/"));
  ASSERT_TRUE(inner.ApplyToFolder(folder, baseUrl.GetURLString(false), false));
  EXPECT_EQ(folder.GetPathUTF8(), P("A/B"));

  FileSpec file = S("A/B/c.txt"), from = D("A");
  FileSpecURL rebased;
  ASSERT_TRUE(rebased.Rebase(file, from, std::string("smb://srv/share/top/")));
  EXPECT_EQ(rebased.GetURLString(false), "smb://srv/share/top/B/c.txt");
}

TEST(KelbarFileOperations, TheArgumentlessMembersDoNothing) {
  FileSpecFunctions f;
  EXPECT_FALSE(f.ReservedQuery());
  EXPECT_EQ(f.ReservedCount(), 0);
  EXPECT_EQ(f.ReservedCode(), 0);
  EXPECT_EQ(f.GetLastError(), 0);
}

TEST_F(KelbarForms, MoveFolderReplacesOnlyUnderPoliciesOneAndTwo) {
  Write("src/x/f.txt", "new");
  Write("dst/x/g.txt", "old");
  FileSpecFunctions f;
  for (int policy : {0, 3, 7}) {
    FileSpec src = D("src/x"), dst = D("dst");
    EXPECT_FALSE(f.MoveFolder(src, dst, nullptr, policy)) << policy;
    EXPECT_EQ(Read("dst/x/g.txt"), "old") << policy;
    EXPECT_EQ(Read("src/x/f.txt"), "new") << policy;
  }
  FileSpec src = D("src/x"), dst = D("dst");
  EXPECT_TRUE(f.MoveFolder(src, dst, 1));
  EXPECT_EQ(Read("dst/x/f.txt"), "new");
  EXPECT_FALSE(fs::exists(P("dst/x/g.txt")));
}

TEST_F(KelbarForms, TheAfpInformationIsRewrittenOnlyWhereItExists) {
  Write("t.txt", "x");
  FileSpec t = S("t.txt");
  EXPECT_FALSE(WriteAfpInfo(t, 0x54455854, 0x74747874)) << "no AFP information to rewrite";
  std::uint32_t type = 0, creator = 0;
  EXPECT_FALSE(ReadAfpInfo(t, type, creator));
  FileSpecFunctions::SetWriteFileTypes(true);
  FileSpecFunctions f;
  EXPECT_TRUE(f.SetTypeAndCreator(t, 0x54455854, 0x74747874));
  FileSpecFunctions::SetWriteFileTypes(false);
  EXPECT_TRUE(fs::exists(P("._t.txt"))) << "kept in the AppleDouble side file";
  AppleDoubleFile side(t);
  ASSERT_TRUE(side.Loaded());
  unsigned char codes[8] = {};
  EXPECT_TRUE(side.GetFinderTypeCreator(codes));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(codes), 8), "TEXTttxt");
  // Where the file has AFP information, it is rewritten in place.
  unsigned char info[32] = {};
  const std::string path = P("t.txt");
  if (::setxattr(path.c_str(), "user.AFP_AfpInfo", info, sizeof info, 0) == 0) {
    EXPECT_TRUE(WriteAfpInfo(t, 0x3842504Du, 0x3842494Du));
    EXPECT_TRUE(ReadAfpInfo(t, type, creator));
    EXPECT_EQ(type, 0x3842504Du);
    EXPECT_EQ(creator, 0x3842494Du);
  }
}

TEST_F(KelbarForms, NameFormsOfTheMovesAndRenames) {
  Write("a.txt", "a");
  Write("b.txt", "b");
  Write("to/keep", "k");
  FileSpecFunctions f;
  FileSpec a = S("a.txt"), to = D("to");
  EXPECT_TRUE(f.MoveFileTo(a, to, "n\xE9.txt", 0));  // narrow, system code page
  EXPECT_EQ(Read("to/n\xC3\xA9.txt"), "a");
  FileSpec b = S("b.txt");
  EXPECT_TRUE(f.RenameFile(b, std::wstring(L"\u00fc\U0001F600.txt"), 0));
  EXPECT_EQ(Read("\xC3\xBC\xF0\x9F\x98\x80.txt"), "b");
  FileSpec c = S("\xC3\xBC\xF0\x9F\x98\x80.txt"), like = S("to/keep");
  EXPECT_TRUE(f.RenameFile(c, like, 0)) << "the leaf name of another specification";
  EXPECT_EQ(Read("keep"), "b");
}

class KelbarStores : public TempFolder {
 protected:
  void TearDown() override {
    ::unsetenv("QX_REGISTRY_FILE");
    TempFolder::TearDown();
  }
};

TEST_F(KelbarStores, TheRegistryStoresRootKeysReadOnlyGroupsAndNarrowTexts) {
  // A registry that cannot be written gives no root group.
  Write("plain", "x");
  ::setenv("QX_REGISTRY_FILE", P("plain/registry").c_str(), 1);
  {
    PreferencesWinRegistry store("KelbarKeys");
    EXPECT_EQ(store.GetRootGroup(), nullptr);
  }
  ::setenv("QX_REGISTRY_FILE", P("registry").c_str(), 1);
  PreferencesWinRegistry store("KelbarKeys");
  GroupRef root = GroupRef::Adopt(store.GetRootGroup());
  ASSERT_TRUE(root);
  GroupRef made = GroupRef::Adopt(root->CreateGroup("Dialog"));
  ASSERT_TRUE(made && made->SetInteger("Width", 5));
  // Sub-keys are found without regard to case, values only by their exact name.
  EXPECT_EQ(root->GetKind("dialog"), 1);
  EXPECT_EQ(made->GetInteger("width"), 0);
  // An opened group reads; its setters fail at the kind value.
  GroupRef opened = GroupRef::Adopt(root->OpenGroup("Dialog"));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->GetInteger("Width"), 5);
  EXPECT_FALSE(opened->SetInteger("Width", 6));
  EXPECT_FALSE(opened->SetString("Name", "x"));
  EXPECT_EQ(made->GetInteger("Width"), 5);
  GroupRef writable = GroupRef::Adopt(root->CreateGroup("Dialog"));
  EXPECT_TRUE(writable->SetInteger("Width", 6));
  EXPECT_EQ(opened->GetInteger("Width"), 6);
  // A narrow text is system-code-page text; its characters reach the wide reading of a value
  // without a kind.
  EXPECT_TRUE(made->SetString("Title", "Caf\xE9"));
  EXPECT_EQ(made->GetString("Title"), "Caf\xE9");
  qxos::RegistryValue v;
  ASSERT_TRUE(qxos::RegistryGet("HKEY_CURRENT_USER\\software\\VornBrennick\\KelbarKeys\\Dialog", "Title", v));
  EXPECT_EQ(v.data.substr(0, v.data.find('\0')), "Caf\xC3\xA9");
  EXPECT_TRUE(qxos::RegistryDelete("HKEY_CURRENT_USER\\software\\VornBrennick\\KelbarKeys\\Dialog", "Title____Type"));
  EXPECT_EQ(made->GetUnicodeString("Title"), u"Caf\u00e9");
}

TEST_F(KelbarStores, IntegerKeysAndTheUserPreferencesForms) {
  ::setenv("QX_REGISTRY_FILE", P("registry").c_str(), 1);
  auto owned = std::make_unique<PreferencesWinRegistry>("KelbarInts");
  Preferences* raw = owned.get();
  Preferences::RegisterUserOwned(std::move(owned));
  EXPECT_EQ(Preferences::FindUser(), raw);
  EXPECT_TRUE(Preferences::SynchronizeUser());
  EXPECT_TRUE(Preferences::FlushUser());
  {
    GroupRef root = Preferences::GetUserRootGroup();
    ASSERT_TRUE(root);
    PreferencesGroup& g = *root.get();
    GroupRef sub = GroupRef::Adopt(g.CreateGroup(3));
    ASSERT_TRUE(sub);
    EXPECT_TRUE(g.IsGroupKey("3"));
    EXPECT_TRUE(g.IsGroupKey(3));
    EXPECT_TRUE(g.SetReal(7, 3.14159265));
    EXPECT_DOUBLE_EQ(g.GetReal("7"), 3.141593);
    EXPECT_TRUE(g.SetBoolean(8, true));
    EXPECT_TRUE(g.GetBoolean(8));
    EXPECT_TRUE(g.SetWString(9, u"\u4e2d"));
    EXPECT_EQ(g.GetWString("9"), u"\u4e2d");
    EXPECT_TRUE(g.SetProtectedString(10, u"pw"));
    EXPECT_EQ(g.GetProtectedString(10), u"pw");
    EXPECT_TRUE(g.SetData(11, {1, 2, 3}));
    EXPECT_EQ(g.GetData(11), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(g.GetType(11), 7);
    EXPECT_TRUE(g.HasKey(11));
    Write("inks/a.txt", "x");
    EXPECT_TRUE(g.SetFileSpec(12, FileSpec::FromUTF8(P("inks/a.txt"))));
    EXPECT_EQ(g.GetFileSpec(12).GetPathUTF8(), P("inks/a.txt"));
    EXPECT_TRUE(g.SetURL(13, FileSpecURL(std::string("smb://srv/share/a.txt"))));
    EXPECT_EQ(g.GetURL(13).GetURLString(false), "smb://srv/share/a.txt");
    GroupRef again = GroupRef::Adopt(g.GetGroup(3));
    EXPECT_TRUE(again);
  }
  Preferences::UnregisterUser();
  EXPECT_EQ(Preferences::FindUser(), nullptr);
}

class KelbarPackagedProgram : public TempFolder {};

TEST_F(KelbarPackagedProgram, KeepsItsPackageAtTheBottom) {
  auto& stack = Packages::PackageStack::Get();
  // What other tests of this program left on the stack is set aside and put back afterwards.
  std::vector<std::unique_ptr<Packages::Package>> aside;
  stack.ReleaseBaseForTesting();  // a packaged program another test set up may have left its package
  while (Packages::Package* p = stack.Pop()) aside.emplace_back(p);
  ASSERT_EQ(stack.Size(), 0u);
  Write("X/Package/contents/windows/host", "");
  Write("X/Package/Contents/Resources/img.png", "1");
  SetApplicationExecutableForTesting(P("X/Package/contents/windows/host"));
  ASSERT_TRUE(IsPackagedApplication());
  EXPECT_TRUE(stack.AddApplicationPackage());
  EXPECT_EQ(stack.Size(), 1u);
  EXPECT_FALSE(stack.CanPop());
  stack.PopAndDelete();
  EXPECT_EQ(stack.Pop(), nullptr);
  EXPECT_EQ(stack.Size(), 1u) << "the bottom package is never popped";
  EXPECT_EQ(stack.FindResourcesFolder(false).GetPathUTF8(), P("X/Package/Contents/Resources"));
  EXPECT_FALSE(stack.AddApplicationPackage()) << "once only";
  stack.ReleaseBaseForTesting();
  EXPECT_EQ(stack.Size(), 0u);
  // Outside a package layout nothing is pushed.
  SetApplicationExecutableForTesting(P("X/host"));
  EXPECT_FALSE(stack.AddApplicationPackage());
  EXPECT_EQ(stack.Size(), 0u);
  SetApplicationExecutableForTesting("");
  for (auto it = aside.rbegin(); it != aside.rend(); ++it) stack.PushOwned(std::move(*it));
}

// The stack made for the first time while the language lock is held (the available languages
// read the resources folder): the packaged program's package is pushed without reading the
// preferred languages again, and its localisation folders count.
TEST_F(KelbarPackagedProgram, FirstUseUnderTheLanguageLock) {
  Write("Y/Pkg/contents/windows/host", "");
  Write("Y/Pkg/Contents/Resources/German.lproj/HuemillQt.strings", "\"A\" = \"B\";\n");
  SetApplicationExecutableForTesting(P("Y/Pkg/contents/windows/host"));
  const std::vector<std::string>& available = GetAvailableLanguages();
  auto& stack = Packages::PackageStack::Get();
  if (stack.Size() == 1 && !stack.CanPop()) {  // this process made the stack just now
    EXPECT_NE(std::find(available.begin(), available.end(), "de"), available.end());
    stack.ReleaseBaseForTesting();
  }
  SetApplicationExecutableForTesting("");
}

}  // namespace

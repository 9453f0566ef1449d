// File specifications and URL specifications on a temporary folder.
#include "FileSpec.h"
#include "FileSpecURL.h"
#include "kelbar_fixture.h"

namespace {

using namespace Kelbar;
using kelbartest::TempFolder;
namespace fs = std::filesystem;

class KelbarFileSpec : public TempFolder {};

TEST_F(KelbarFileSpec, ParsingFilesFoldersAndMissingPaths) {
  Write("inks/a.txt", "x");
  FileSpec file = FileSpec::FromUTF8(P("inks/a.txt"));
  ASSERT_TRUE(file.Exists());
  EXPECT_FALSE(file.IsFolder());
  EXPECT_EQ(file.GetPathUTF8(), P("inks/a.txt"));
  ustring name;
  EXPECT_TRUE(file.GetFileName(name));
  EXPECT_EQ(name, u"a.txt");
  EXPECT_TRUE(file.GetFolderName(name));
  EXPECT_EQ(name, u"inks");

  FileSpec folder = FileSpec::FromUTF8(P("inks"));
  EXPECT_TRUE(folder.IsFolder());
  std::string path;
  folder.GetPath(path);
  EXPECT_EQ(path, P("inks") + "/");

  // A missing file in an existing folder stays valid (error 2); inside a missing folder the
  // specification is cleared (error 3).
  FileSpec later = FileSpec::FromUTF8(P("inks/b.txt"));
  EXPECT_TRUE(later.IsValid());
  EXPECT_FALSE(later.Exists());
  EXPECT_EQ(later.GetLastError(), 2);
  FileSpec lost = FileSpec::FromUTF8(P("nowhere/b.txt"));
  EXPECT_FALSE(lost.IsValid());

  FileSpec root = FileSpec::FromUTF8("/");
  EXPECT_TRUE(root.IsRoot());
  EXPECT_FALSE(root.MoveToParent());

  // Streams: only ":AFP_Resource" may follow a file name when parsing.
  EXPECT_TRUE(FileSpec::FromUTF8(P("inks/a.txt:AFP_Resource")).IsValid());
  EXPECT_FALSE(FileSpec::FromUTF8(P("inks/a.txt:other")).IsValid());
}

// The read-only attribute is the file's mode without any write permission, whoever asks (the
// owner of every file, root, included); SetReadOnly and ClearReadOnly set and clear it.
TEST_F(KelbarFileSpec, TheReadOnlyAttributeIsAModeWithoutWritePermission) {
  Write("ro.txt", "x");
  FileSpec file = FileSpec::FromUTF8(P("ro.txt"));
  const struct {
    fs::perms mode;
    bool readOnly;
  } cases[] = {{fs::perms(0644), false}, {fs::perms(0444), true},  {fs::perms(0400), true},
               {fs::perms(0604), false}, {fs::perms(0420), false}, {fs::perms(0), true}};
  for (const auto& c : cases) {
    fs::permissions(P("ro.txt"), c.mode);
    EXPECT_EQ(file.IsReadOnly(), c.readOnly) << std::oct << int(c.mode);
  }
  fs::permissions(P("ro.txt"), fs::perms(0644));
  FileSpec missing = FileSpec::FromUTF8(P("none.txt"));
  EXPECT_FALSE(missing.IsReadOnly()) << "no attributes to read";
}

TEST_F(KelbarFileSpec, BadPathInputGivesAnInvalidSpecification) {
  const char16_t lone[] = {u'/', u't', 0xD800, u'x', 0};
  EXPECT_FALSE(FileSpec(ustring(lone)).IsValid());
  EXPECT_FALSE(FileSpec::FromUTF8("/tmp/\xff\xfe").IsValid());
  EXPECT_FALSE(FileSpec::FromUTF8(std::string(5000, 'a')).IsValid());
  EXPECT_FALSE(FileSpec::FromUTF8("").IsValid());
  // A link loop in the path cannot be reached: the file location is cleared.
  fs::create_directory_symlink(P("loopb"), P("loopa"));
  fs::create_directory_symlink(P("loopa"), P("loopb"));
  FileSpec loop = FileSpec::FromUTF8(P("loopa/x"));
  EXPECT_FALSE(loop.Exists());
  EXPECT_FALSE(loop.IsValid());
}

TEST_F(KelbarFileSpec, NamesSubFoldersAndExtensions) {
  FileSpec f = FileSpec::FromUTF8(root + "/");
  ASSERT_TRUE(f.IsFolder());
  struct Case {
    const char16_t* name;
    int check;
  } cases[] = {{u"con.txt", -4}, {u"COM1", -7}, {u"com10", 0},    {u".hidden", 0},       {u"...", 46},   {u"a:b", ':'},
               {u"a?b", '?'},    {u"", -1},     {u"LPT9.x", -24}, {u"a:AFP_AfpInfo", 0}, {u"CLOCK$", -2}};
  for (const Case& c : cases) EXPECT_EQ(CheckFileName(c.name), c.check) << std::string(c.name, c.name + 3);

  FileSpec con = f;
  EXPECT_FALSE(con.SetFileName(U("con.txt")));
  EXPECT_FALSE(con.IsValid());

  FileSpec sub = f;
  EXPECT_FALSE(sub.MoveToSubfolder(U("missing"), false));
  EXPECT_FALSE(sub.IsValid());
  sub = f;
  EXPECT_TRUE(sub.MoveToSubfolder(U("made"), true));
  EXPECT_TRUE(fs::is_directory(P("made")));
  FileSpec escape = f;
  EXPECT_FALSE(escape.MoveToSubfolder(U(".."), true));  // one component only

  FileSpec dotted = f;
  ASSERT_TRUE(dotted.SetFileName(U(".hidden")));
  Write(".hidden", "");
  EXPECT_FALSE(dotted.IsVisible());

  FileSpec e = f;
  e.SetMaxNameLength(12);
  ASSERT_TRUE(e.SetFileName(U("abcdef.txt")));
  FileSpec m1 = e, m2 = e, m0 = e;
  EXPECT_FALSE(m1.SetExtension(U("tiffxx"), false, 1));
  EXPECT_FALSE(m2.SetExtension(U("tiffxx"), false, 2));
  EXPECT_FALSE(m0.SetExtension(U("tiffxx"), false, 0));
  ustring n;
  m1.GetFileName(n);
  EXPECT_EQ(n, u"abcde.tiffxx");
  m2.GetFileName(n);
  EXPECT_EQ(n, u"abcdef.tiffx");
  m0.GetFileName(n);
  EXPECT_EQ(n, u"abcdef");
  EXPECT_TRUE(e.GetExtension(n));
  EXPECT_EQ(n, u"txt");
}

// The operations under the names the rest of the library uses, on real folders.
TEST_F(KelbarFileSpec, SubFoldersParentsAndNamesUnderTheLibrarysNames) {
  FileSpec f = FileSpec::FromUTF8(root + "/");
  ASSERT_TRUE(f.IsFolder());
  EXPECT_FALSE(f.HasSubfolder(U("sub")));
  FileSpec sub = f;
  EXPECT_TRUE(sub.EnterSubFolder(std::string("sub"), true));
  EXPECT_TRUE(fs::is_directory(P("sub")));
  EXPECT_TRUE(f.HasSubfolder(std::string("sub")));
  FileSpec missing = f;
  EXPECT_FALSE(missing.EnterSubFolder(U("none"), false));
  EXPECT_FALSE(missing.IsValid()) << "a sub-folder neither found nor made leaves an empty, invalid file name";

  Write("sub/a.txt", "x");
  FileSpec file = sub;
  ASSERT_TRUE(file.SetFileName(U("a.txt")));
  ustring name;
  EXPECT_TRUE(file.GetName(name));
  EXPECT_EQ(name, u"a.txt");
  EXPECT_EQ(Utf16ToUtf8(file.GetFullPath()), P("sub/a.txt"));
  FileSpec folder = file;
  EXPECT_TRUE(folder.ToFolder());
  EXPECT_FALSE(folder.GetName(name)) << "a folder has no leaf name";
  EXPECT_TRUE(folder.Equals(sub));
  EXPECT_FALSE(folder.Equals(file));
  EXPECT_TRUE(folder.Up());
  EXPECT_TRUE(folder.Equals(f));
  EXPECT_FALSE(folder.IsUnc());
  EXPECT_TRUE(FileSpec::FromUTF8("/").HasNoParent());

  // Buffer forms: terminated copies; a name that does not fit, or none, leaves an empty buffer.
  char16_t wide[16];
  char narrow[16];
  EXPECT_TRUE(file.GetName(wide, 16));
  EXPECT_EQ(ustring(wide), u"a.txt");
  EXPECT_TRUE(file.GetName(narrow, 16));
  EXPECT_STREQ(narrow, "a.txt");
  EXPECT_FALSE(file.GetName(narrow, 5)) << "five bytes hold no five-letter name and its terminator";
  EXPECT_STREQ(narrow, "");
  EXPECT_TRUE(file.GetName(wide, 5)) << "the 16-bit name is cut to the buffer";
  EXPECT_EQ(ustring(wide), u"a.tx");
  EXPECT_TRUE(file.GetFolderName(narrow, 16));
  EXPECT_STREQ(narrow, "sub");
  EXPECT_TRUE(sub.GetFolderName(wide, 16));
  EXPECT_EQ(ustring(wide), u"sub");
  EXPECT_FALSE(sub.GetName(wide, 16)) << "a folder has no leaf name";
  EXPECT_FALSE(FileSpec().GetFolderName(narrow, 16));
  // The same buffer forms under the file-name query's own name.
  EXPECT_TRUE(file.GetFileName(wide, 5));
  EXPECT_EQ(ustring(wide), u"a.tx");
  EXPECT_TRUE(file.GetFileName(narrow, 16));
  EXPECT_STREQ(narrow, "a.txt");
  EXPECT_FALSE(sub.GetFileName(wide, 16));
  EXPECT_EQ(ustring(wide), u"");
}

// Shares of other hosts through the mount table: a mounted share is found whatever the case of
// its names, and everything else (unmounted shares, paths below a share, broken names) is not.
TEST_F(KelbarFileSpec, SharesOfOtherHostsAreTheirLocalMounts) {
  const std::string table = "40 22 0:50 / " + P("work") + " rw,relatime - cifs //FileServer/Work rw\n" +
                            "41 22 0:51 / " + P("images") + " rw - nfs4 store:/images rw\n";
  Write("mountinfo", table);
  fs::create_directories(P("work"));
  ::setenv("QX_MOUNTINFO_FILE", P("mountinfo").c_str(), 1);
  const ustring work = Utf8ToUtf16(P("work") + "/");
  EXPECT_EQ(FindMappedDrive(u"\\\\FileServer\\Work\\"), work);
  EXPECT_EQ(FindMappedDrive(u"\\\\fileserver\\WORK"), work);
  EXPECT_EQ(FindMappedDrive(u"//FileServer/Work/"), work);
  EXPECT_EQ(FindMappedDrive(u"\\\\store\\images"), Utf8ToUtf16(P("images") + "/"));
  for (const char16_t* none :
       {u"\\\\FileServer\\Other\\", u"\\\\FileServer\\Work\\sub\\", u"\\\\\\Work", u"\\\\FileServer", u"C:\\", u""})
    EXPECT_TRUE(FindMappedDrive(none).empty()) << Utf16ToUtf8(none);
  EXPECT_TRUE(IsShareMapped(u"FILESERVER", u"work"));
  EXPECT_FALSE(IsShareMapped(u"FileServer", u"Other"));
  EXPECT_FALSE(IsShareMapped(u"", u"Work"));
  FileSpec share;
  ASSERT_TRUE(share.SetNetworkShare(u"Work", "smb", u"fileserver"));
  std::string path;
  share.GetPath(path);
  EXPECT_EQ(path, P("work") + "/");
  EXPECT_FALSE(share.SetNetworkShare(u"Other", "smb", u"FileServer"));
  ::unsetenv("QX_MOUNTINFO_FILE");
}

// A file inside the local mount of another host's share is stored as the share's URL, and
// that URL leads back to the same file through the mount.
TEST_F(KelbarFileSpec, FilesOnAMountedShareAreStoredAsTheShareUrl) {
  Write("mountinfo", "40 22 0:50 / " + P("mnt/work") + " rw,relatime - cifs //FileServer/Work rw\n");
  Write("mnt/work/inks/a.txt", "x");
  Write("local/b.txt", "x");
  ::setenv("QX_MOUNTINFO_FILE", P("mountinfo").c_str(), 1);
  FileSpec file = FileSpec::FromUTF8(P("mnt/work/inks/a.txt"));
  FileSpecURL url;
  ASSERT_TRUE(url.FromFileSpec(file));
  EXPECT_EQ(url.GetURLString(false), "smb://FileServer/Work/inks/a.txt");
  FileSpec back;
  ASSERT_TRUE(url.ToFileSpec(back, false));
  EXPECT_EQ(back.GetPathUTF8(), P("mnt/work/inks/a.txt"));
  FileSpec local = FileSpec::FromUTF8(P("local/b.txt"));
  ASSERT_TRUE(url.FromFileSpec(local));
  EXPECT_EQ(url.Scheme(), "file");
  ::unsetenv("QX_MOUNTINFO_FILE");
}

// The first component of a URL of this machine is one of its shares, a folder of the root: it is
// entered when it exists and never made, also when the deeper folders may be.
TEST_F(KelbarFileSpec, TheShareOfALocalUrlIsNeverMade) {
  const std::string top = "qx_no_such_share_" + std::to_string(::getpid());
  FileSpec share;
  EXPECT_FALSE(share.SetLocalShare(Utf8ToUtf16(top)));
  EXPECT_FALSE(share.IsValid());
  EXPECT_EQ(share.GetLastError(), 67);
  const std::string firstOfRoot = P("").substr(1, P("").find('/', 1) - 1);  // the share the test folder is on
  ASSERT_TRUE(share.SetLocalShare(Utf8ToUtf16(firstOfRoot)));
  EXPECT_EQ(share.GetPathUTF8(), "/" + firstOfRoot);

  FileSpec out;
  EXPECT_FALSE(FileSpecURL("file:///" + top + "/inks/").ToFileSpec(out, true));
  EXPECT_FALSE(out.IsValid());
  std::error_code ec;
  const bool made = fs::exists("/" + top, ec);
  fs::remove_all("/" + top, ec);
  EXPECT_FALSE(made) << "/" << top << " was made";
  EXPECT_FALSE(FileSpecURL("file:///" + top + "/").ToFileSpec(out, false));

  // Below an existing share the folders are made on request, and a lone component is a file of
  // the root.
  ASSERT_TRUE(FileSpecURL("file://" + P("made/deeper/")).ToFileSpec(out, true));
  EXPECT_TRUE(fs::is_directory(P("made/deeper")));
  ASSERT_TRUE(FileSpecURL("file:///" + top + ".txt").ToFileSpec(out, false));
  EXPECT_EQ(out.GetPathUTF8(), "/" + top + ".txt");
}

// Every failure of making relative or resolving leaves the URL cleared, so a caller that does not
// look at the answer cannot keep the old location.
TEST(KelbarFileSpecURL, FailuresOfRelativeFormsClearTheUrl) {
  struct Case {
    const char* url;
    const char* base;
    bool relative;  // MakeRelativeTo, else ResolveAgainst
  };
  for (const Case& c : {Case{"file:///A/b.txt", "rel/", true}, Case{"rel/b.txt", "file:///A/", true},
                        Case{"file:///A/b.txt", "file:///B/", true}, Case{"file:///A/b.txt", "file:///A/", false},
                        Case{"x/b.txt", "rel/", false}, Case{"x/b.txt", "file:///A/b.txt", false},
                        Case{"../../b.txt", "file:///A/", false}}) {
    FileSpecURL u(c.url);
    const FileSpecURL base(c.base);
    EXPECT_FALSE(c.relative ? u.MakeRelativeTo(base) : u.ResolveAgainst(base)) << c.url << " " << c.base;
    EXPECT_FALSE(u.IsValid()) << c.url << " " << c.base;
    EXPECT_EQ(u.GetURLString(false), "") << c.url << " " << c.base;
  }
}

TEST(KelbarFileSpecURL, ParsingPrintingAndRelativeForms) {
  FileSpecURL a("file:///C%3a/Inks/");
  EXPECT_FALSE(a.IsRelative());
  EXPECT_EQ(a.Scheme(), "file");
  EXPECT_TRUE(a.Host().empty());
  ASSERT_EQ(a.CountComponents(), 2u);
  EXPECT_EQ(a.Component(0), u"C:");
  EXPECT_TRUE(a.IsFolder());
  EXPECT_EQ(a.GetURLString(false), "file:///C%3a/Inks/");
  EXPECT_EQ(a.GetURLString(true), "file:///C%24/Inks/");

  FileSpecURL rel("dir/./x/");
  EXPECT_TRUE(rel.IsRelative());
  EXPECT_EQ(rel.GetURLString(false), "dir/x/");
  FileSpecURL empty;
  EXPECT_EQ(empty.GetURLString(false), "");

  FileSpecURL file("file:///C%3a/A/B/c.txt");
  FileSpecURL base("file:///C%3a/A/D/");
  ASSERT_TRUE(file.MakeRelativeTo(base));
  EXPECT_EQ(file.GetURLString(false), "../B/c.txt");
  ASSERT_TRUE(file.ResolveAgainst(base));
  EXPECT_EQ(file.GetURLString(false), "file:///C%3a/A/B/c.txt");

  FileSpecURL up("../../x");
  FileSpecURL shallow("file:///A/");
  EXPECT_FALSE(up.ResolveAgainst(shallow));
  EXPECT_FALSE(up.IsValid());

  // Text this class refuses: bad escapes, components that are not UTF-8, overlong parts.
  for (const std::string& bad : {std::string("file:///a%zz/"), std::string("file:///a%ff/"), std::string("file:///a%"),
                                 "file:///" + std::string(800, 'a'), "smb://" + std::string(300, 'h') + "/s/"}) {
    FileSpecURL u(bad);
    EXPECT_FALSE(u.IsValid()) << bad.substr(0, 20);
  }
}

TEST_F(KelbarFileSpec, UrlsOfFilesConvertBothWays) {
  Write("lib/a b.txt", "x");
  FileSpec spec = FileSpec::FromUTF8(P("lib/a b.txt"));
  FileSpecURL url;
  ASSERT_TRUE(url.FromFileSpec(spec));
  EXPECT_NE(url.GetURLString(false).find("/lib/a%20b.txt"), std::string::npos);
  FileSpec back;
  ASSERT_TRUE(FileSpecURL(url.GetURLString(false)).ToFileSpec(back, false));
  EXPECT_EQ(back.GetPathUTF8(), P("lib/a b.txt"));
  // A folder that no longer exists gives an empty specification.
  FileSpecURL gone(url.GetURLString(false));
  fs::remove_all(P("lib"));
  FileSpec none;
  EXPECT_FALSE(gone.ToFileSpec(none, false));
  EXPECT_FALSE(none.IsValid());
}

}  // namespace

namespace {

using namespace Kelbar;

class KelbarUrlFolders : public kelbartest::TempFolder {};

TEST_F(KelbarUrlFolders, ApplyingAndRebasing) {
  Write("base/a/b/c.txt", "");
  Write("other/x.txt", "");
  FileSpec base = FileSpec::FromUTF8(P("base") + "/");
  FileSpecURL baseUrl;
  ASSERT_TRUE(baseUrl.FromFileSpec(base));

  FileSpec f = base;
  ASSERT_TRUE(FileSpecURL("a/b/c.txt").ApplyToFolder(f, baseUrl, false));
  EXPECT_EQ(f.GetPathUTF8(), P("base/a/b/c.txt"));
  // Without the outside flag ".." may not leave the starting folder.
  f = base;
  EXPECT_FALSE(FileSpecURL("../other/x.txt").ApplyToFolder(f, baseUrl, false));
  EXPECT_FALSE(f.IsValid());
  f = base;
  ASSERT_TRUE(FileSpecURL("../other/x.txt").ApplyToFolder(f, baseUrl, true));
  EXPECT_EQ(f.GetPathUTF8(), P("other/x.txt"));
  // An absolute URL outside the folder only with the flag.
  FileSpec x = FileSpec::FromUTF8(P("other/x.txt"));
  FileSpecURL abs;
  ASSERT_TRUE(abs.FromFileSpec(x));
  f = base;
  EXPECT_FALSE(abs.ApplyToFolder(f, baseUrl, false));
  f = base;
  ASSERT_TRUE(abs.ApplyToFolder(f, baseUrl, true));
  EXPECT_EQ(f.GetPathUTF8(), P("other/x.txt"));

  // The file a/b/c.txt of base, placed under another base URL.
  FileSpec file = FileSpec::FromUTF8(P("base/a/b/c.txt"));
  FileSpecURL moved;
  ASSERT_TRUE(moved.Rebase(file, base, FileSpecURL("smb://srv/share/jobs/")));
  EXPECT_EQ(moved.GetURLString(false), "smb://srv/share/jobs/a/b/c.txt");
}

}  // namespace

// URLs: parsing, escaping, text form, equality, hash, packing, typed text, paths, parameters
// and local names.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tfileinfo.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tsocket.h>
#include <QXTypes/qx_turl.h>
#include <QXTypes/qx_tvolumeinfo.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace {

// Takes the bytes as UTF-8: the Escaping test passes C3 A9 through here and expects them back as
// %C3%A9.
QX_TString T(const char* s) { return QX_TString(s); }
// A URL from scheme, host and path (a ":" in a path cannot stand unescaped in the text form).
QX_TURL U(const char* scheme, const char* host, const char* path) {
  return QX_TURL(T(scheme), T(host), T(path), QX_TString(), 0, QX_TString(), QX_TString());
}
std::string S(const QX_TString& s) { return s.ToUTF8(); }

class SystemURL : public ::testing::Test {
 protected:
  // Runs once, before the first SystemURL test. The suites further down that use TEST instead of
  // TEST_F do not get this set-up from the fixture.
  static void SetUpTestSuite() {
    QX_TString::ClassDescriptor()->Initialise();
    QX_TAny::ClassDescriptor()->Initialise();
    QX_TURL::ClassDescriptor()->Initialise();
    QX_TFileInfo::ClassDescriptor()->Initialise();
  }
};

TEST_F(SystemURL, ParsingAndText) {
  // The slash after the host separates and is not part of the path, so GetPath starts at "C:". The
  // getters return decoded text, and GetText escapes the colon and the space again.
  QX_TURL u(T("file://srv/C%3A/dir/a%20b.tif"));
  EXPECT_EQ(S(u.GetScheme()), "file");
  EXPECT_EQ(S(u.GetProtocol()), "file");
  EXPECT_EQ(S(u.GetHost()), "srv");
  EXPECT_EQ(u.GetPort(), 0);
  EXPECT_EQ(S(u.GetPath()), "C:/dir/a b.tif");
  EXPECT_EQ(S(u.GetText()), "file://srv/C%3A/dir/a%20b.tif");

  // The port follows the C rules for number prefixes: 0x10 is 16 and 010 is octal, so 8. A colon
  // with nothing after it counts as no port and gives 0.
  struct Port {
    const char* text;
    int port;
  } ports[] = {{"x://h:8080/p", 8080}, {"x://h:0x10/p", 16}, {"x://h:010/p", 8}, {"x://h:/p", 0}};
  for (const Port& p : ports) EXPECT_EQ(QX_TURL(T(p.text)).GetPort(), p.port) << p.text;
  // In order: a raw colon in the path, no slash after the port, no slash after the host, a single
  // slash after the scheme, no scheme at all, and a raw slash inside the parameters.
  for (const char* bad : {"file:///C:/x", "x://h:80", "x://h", "x:/h/p", "xh/p", "x://h/a?k=v/w"})
    EXPECT_THROW(QX_TURL(T(bad)), QX_EIllegalURLName) << bad;
  // GetParameters returns the parameter text still escaped; only GetParameter decodes, turning
  // %2Fw into /w.
  QX_TURL params(T("x://h/a?k=%2Fw"));
  EXPECT_EQ(S(params.GetParameters()), "k=%2Fw");
  EXPECT_EQ(S(params.GetParameter(T("k"))), "/w");

  QX_TURL auth(T("x://me:secret@h/p@q"));
  EXPECT_EQ(S(auth.GetUser()), "me");
  EXPECT_EQ(S(auth.GetPassword()), "secret");
  EXPECT_EQ(S(auth.GetPath()), "p@q");
  QX_TURL userOnly(T("x://me@h/p"));
  EXPECT_EQ(S(userOnly.GetUser()), "me");
  EXPECT_TRUE(userOnly.GetPassword().IsEmpty());
  QX_TURL lateAt(T("x://h/p@q"));
  EXPECT_TRUE(lateAt.GetUser().IsEmpty());
  EXPECT_EQ(S(QX_TURL(T("x://h") + "/").GetText()), "x://h/");
  // A failed parse leaves the URL unchanged.
  QX_TURL keep(T("x://h/a"));
  EXPECT_THROW(keep.SetText(T("nonsense")), QX_EIllegalURLName);
  EXPECT_EQ(S(keep.GetPath()), "a");
}

TEST_F(SystemURL, OverLongTextsAreRefused) {
  std::string longPath(QX_TURL::kMaxTextLength, 'a');
  EXPECT_THROW(QX_TURL(QX_TString(("x://h/" + longPath).c_str())), QX_EIllegalURLName);
  EXPECT_THROW(QX_TURL::Decode(QX_TString(longPath.c_str()) + "b"), QX_EIllegalURLName);
  QX_TURL u(T("x://h/a"));
  EXPECT_THROW(u.SetPath(QX_TString((longPath + "b").c_str())), QX_EIllegalURLName);
  EXPECT_THROW(QX_TURL::FromLocalName(QX_TString(("/" + longPath).c_str())), QX_EIllegalURLName);
  // Just below the limit is fine.
  QX_TURL fits(QX_TString(("x://h/" + std::string(QX_TURL::kMaxTextLength - 6, 'a')).c_str()));
  EXPECT_EQ(fits.GetPath().GetLength(), QX_TURL::kMaxTextLength - 6);
}

TEST_F(SystemURL, Escaping) {
  // A plus decodes to a space. A percent sign without two hex digits after it stays as it is
  // instead of raising, and a decoded zero byte ends the text, so "a%00b" gives "a".
  struct Case {
    const char* in;
    const char* out;
  } decodes[] = {{"a+b", "a b"}, {"%41%6a", "Aj"}, {"100%", "100%"}, {"%zz", "%zz"}, {"%4", "%4"}, {"a%00b", "a"}};
  for (const Case& c : decodes) EXPECT_EQ(S(QX_TURL::Decode(T(c.in))), c.out) << c.in;
  // Decode expects escaped text and raises on a raw space or "=". IsSafeText below has a different
  // rule: it accepts "=", "+" and "?" and rejects the space.
  EXPECT_THROW(QX_TURL::Decode(T("a b")), QX_EIllegalURLEncoding);
  EXPECT_THROW(QX_TURL::Decode(T("a=b")), QX_EIllegalURLEncoding);
  // Encode keeps the slash because it separates path segments. EncodeParameter must escape it,
  // since the parser refuses a raw slash after the "?".
  EXPECT_EQ(S(QX_TURL::Encode(T("a b/\xC3\xA9"))), "a%20b/%C3%A9");
  EXPECT_EQ(S(QX_TURL::EncodeParameter(T("a/b"))), "a%2Fb");
  EXPECT_TRUE(QX_TURL::IsSafeText(T("a=b+c?d")));
  EXPECT_FALSE(QX_TURL::IsSafeText(T("a b")));
}

TEST_F(SystemURL, PathsAndEquality) {
  QX_TURL u(T("x://h/z"));
  // SetPath stores a normal form: the outer slashes, the empty segment and "." disappear, and ".."
  // takes "c" with it, which leaves a/b/d.
  u.SetPath(T("/a//b/./c/../d/"));
  EXPECT_EQ(S(u.GetPath()), "a/b/d");
  // Climbing above the root raises instead of stopping there. In "a/../.." the first ".." reaches
  // the root and the second one goes too far.
  EXPECT_THROW(u.SetPath(T("../a")), QX_EURLTopReached);
  EXPECT_THROW(u.SetPath(T("a/../..")), QX_EURLTopReached);

  // Scheme, host and drive letter compare without regard to case, but the folder names behind the
  // drive do not: "Dir" and "dir" differ.
  EXPECT_TRUE(U("x", "H", "C:/Dir/f") == U("X", "h", "c:/Dir/f"));
  EXPECT_FALSE(U("x", "H", "C:/Dir/f") == U("x", "h", "C:/dir/f"));
  EXPECT_TRUE(QX_TURL(T("x://H/C%3A/Dir/f")) == U("X", "h", "c:/Dir/f"));
  EXPECT_FALSE(QX_TURL(T("x://u:a@h/p")) == QX_TURL(T("x://u:b@h/p")));
  EXPECT_FALSE(QX_TURL(T("x://h/p?a")) == QX_TURL(T("x://h/p?b")));
  // Equal URLs must have equal hashes, so the hash has to ignore the case of scheme and host just
  // as the comparison does.
  EXPECT_EQ(QX_TURL(T("x://h/p")).Hash(0), QX_TURL(T("X://H/p")).Hash(0));

  // The setters change the object they are called on, so each check works on a fresh copy and f
  // keeps a/b.jpg.
  QX_TURL f(T("x://h/a/b.jpg"));
  EXPECT_EQ(S(QX_TURL(f).SetExtension(T("tif")).GetPath()), "a/b.tif");
  EXPECT_EQ(S(QX_TURL(f).SetExtension(T(".tif")).GetPath()), "a/b.tif");
  // An empty extension removes the letters but keeps the dot. A leading dot in the argument is
  // optional, yet a dot or slash inside it is refused.
  EXPECT_EQ(S(QX_TURL(f).SetExtension(T("")).GetPath()), "a/b.");
  EXPECT_THROW(QX_TURL(f).SetExtension(T("t.if")), QX_EIllegalURLExtension);
  EXPECT_THROW(QX_TURL(f).SetExtension(T("a/b")), QX_EIllegalURLExtension);
  EXPECT_EQ(S(QX_TURL(f).SetBaseName(T("c")).GetPath()), "a/c.jpg");
  EXPECT_THROW(QX_TURL(f).SetFileName(T("d/e")), QX_EIllegalURLFileName);
  EXPECT_EQ(S(QX_TURL(f).SetDirectory(T("x/../y")).GetPath()), "y/b.jpg");
  EXPECT_EQ(S(QX_TURL(T("x://h/b.jpg")).SetExtension(T("tif")).GetPath()), "b.tif");
  // The extension starts at the last dot of the last segment and includes that dot. A dot in a
  // folder name does not count, and ".profile" is all extension with an empty base name.
  QX_TURL names(T("x://h/dir/archive.tar.gz"));
  EXPECT_EQ(S(names.GetBaseName()), "archive.tar");
  EXPECT_EQ(S(names.GetExtension()), ".gz");
  EXPECT_EQ(S(QX_TURL(T("x://h/dir.x/file")).GetExtension()), "");
  EXPECT_EQ(S(QX_TURL(T("x://h/.profile")).GetBaseName()), "");
  EXPECT_EQ(S(QX_TURL(T("x://h/.profile")).GetExtension()), ".profile");

  // The root has no last segment to take away or replace, so these calls raise, while GetFileName
  // just returns an empty text. The parent of "a" is still allowed: it is the root itself.
  QX_TURL root(T("x://h/"));
  EXPECT_THROW(root.GetParent(), QX_EURLTopReached);
  EXPECT_THROW(root.GetDirectory(), QX_EURLTopReached);
  EXPECT_THROW(root.SetFileName(T("n")), QX_EURLTopReached);
  EXPECT_TRUE(root.GetFileName().IsEmpty());
  EXPECT_EQ(S(QX_TURL(T("x://h/a")).GetChild(T("c/../d")).GetPath()), "a/d");
  EXPECT_EQ(S(QX_TURL(T("x://h/a/b")).GetParent().GetPath()), "a");
  EXPECT_TRUE(QX_TURL(T("x://h/a")).GetParent().GetPath().IsEmpty());
}

TEST_F(SystemURL, RelativeNamesAndContainment) {
  // The base counts as a folder: from a/b, ".." leads to a, and "c/./d" then gives a/c/d. A
  // leading slash starts again below the host, and an empty name returns the base.
  QX_TURL base(T("x://h/a/b"));
  EXPECT_EQ(S(QX_TURL(base, T("../c/./d")).GetPath()), "a/c/d");
  EXPECT_EQ(S(QX_TURL(base, T("/z")).GetPath()), "z");
  EXPECT_EQ(S(QX_TURL(base, T("")).GetPath()), "a/b");
  EXPECT_THROW(QX_TURL(base, T("../../..")), QX_EURLTopReached);
  // A name with a leading slash needs a base below the root; from the root itself it raises.
  EXPECT_THROW(QX_TURL(QX_TURL(T("x://h/")), T("/z")), QX_EURLTopReached);

  // Names are compared by whole segments, so a/b and a/bc share only "a" and the result is
  // "../bc". A parent is written as "../" with its slash. When the first segments have nothing in
  // common, the result starts at the root, as in "/z".
  struct Rel {
    const char* from;
    const char* to;
    const char* result;
  } rels[] = {{"a/b", "a/c", "../c"},   {"a/b/c", "a/b", "../"}, {"a", "a/b", "b"},
              {"a/b", "a/bc", "../bc"}, {"x/y", "z", "/z"},      {"", "z", "/z"}};
  for (const Rel& r : rels) {
    QX_TURL from(T("x://h/")), to(T("x://h/"));
    from.SetPath(T(r.from));
    to.SetPath(T(r.to));
    EXPECT_EQ(S(from.GetRelativePath(to)), r.result) << r.from << " -> " << r.to;
  }
  QX_TURL ab(T("x://h/ab/c"));
  EXPECT_THROW(ab.GetRelativePath(QX_TURL(T("x://h/ax"))), QX_EURLIsNoRelative);
  // Another port makes it another place, so no relative path exists. The next check shows that a
  // difference in case alone, in scheme or host, does not.
  EXPECT_THROW(base.GetRelativePath(QX_TURL(T("x://h:81/a/c"))), QX_EURLIsNoRelative);
  EXPECT_EQ(S(QX_TURL(T("x://h/a")).GetRelativePath(QX_TURL(T("X://H/a/b")))), "b");

  // A folder contains itself. The match ends at a segment border, so C:/ab is not inside C:/a
  // although its text begins the same way.
  QX_TURL c = U("x", "h", "C:/a");
  EXPECT_TRUE(c.Contains(U("x", "h", "c:/a/b")));
  EXPECT_TRUE(c.Contains(c));
  EXPECT_FALSE(c.Contains(U("x", "h", "C:/ab")));
  EXPECT_FALSE(c.Contains(U("x", "h", "C:/A/b")));
  EXPECT_FALSE(c.Contains(U("x", "h2", "C:/a/b")));
  // The first path segment, a drive or a share, is compared without regard to case and the later
  // ones with it. "DIR" therefore matches "Dir" here, while C:/A/b above falls outside C:/a
  // because its second segment differs.
  EXPECT_TRUE(QX_TURL(T("x://h/Dir")).Contains(QX_TURL(T("x://h/DIR/f"))));
  EXPECT_TRUE(U("x", "h", "c:/a/b").IsWithin(c));
}

// The path below a folder: only what lies below it; a sibling, a parent or another host is no
// relative of it.
TEST_F(SystemURL, MakeRelativeTakesOnlyWhatLiesBelow) {
  const QX_TURL job = U("x", "h", "/d/job");
  EXPECT_EQ(S(job.MakeRelative(U("x", "h", "/d/job/links/a.tif"))), "links/a.tif");
  // The folder itself yields "." and not an empty text. Unlike GetRelativePath, MakeRelative does
  // not climb with "../": what is not below the folder raises.
  EXPECT_EQ(S(job.MakeRelative(U("x", "h", "/d/job"))), ".");
  EXPECT_EQ(S(U("x", "h", "C:/a").MakeRelative(U("x", "h", "c:/a/b"))), "b");
  // The second name checks the segment border: "jobs" begins with "job" but is a sibling of it.
  for (const char* outside : {"/d/other.tif", "/d/jobs/a.tif", "/d", "/e/job/a.tif"})
    EXPECT_THROW(job.MakeRelative(U("x", "h", outside)), QX_EURLIsNoRelative) << outside;
  EXPECT_THROW(job.MakeRelative(U("x", "h2", "/d/job/a")), QX_EURLIsNoRelative);
  EXPECT_THROW(job.MakeRelative(U("y", "h", "/d/job/a")), QX_EURLIsNoRelative);
}

TEST_F(SystemURL, Parameters) {
  // The name "a" occurs twice on purpose. The dictionary keeps the last value, 3, and so has two
  // entries, while FindParameter stops at the first one, 1.
  QX_TURL u(T("x://h/p?a=1&b&a=3"));
  QX_TDict dict;
  u.GetParameterDict(dict);
  EXPECT_EQ(dict.GetCount(), 2u);
  EXPECT_EQ(S(*QX_DynamicCast<QX_TString>(dict.Find("a"))), "3");
  // A name without "=" is present but has no value: the dictionary marks it with kIllegal, and
  // FindParameter returns true and empties the output text.
  EXPECT_EQ(dict.Find("b")->GetKind(), QX_TAny::kIllegal);
  QX_TString value(T("unchanged"));
  EXPECT_TRUE(u.FindParameter(T("a"), value));
  EXPECT_EQ(S(value), "1");
  EXPECT_TRUE(u.FindParameter(T("b"), value));
  EXPECT_TRUE(value.IsEmpty());
  // The exception is caught by hand because its data is checked too: it carries the name of the
  // parameter that was not found.
  try {
    u.GetParameter(T("c"));
    ADD_FAILURE();
  } catch (const QX_EURLParameterNotSet& e) {
    EXPECT_EQ(S(*QX_DynamicCast<QX_TString>(&e.GetData())), "c");
  }
  u.SetParameter(T("a"), T("x y"));
  EXPECT_NE(S(u.GetParameters()).find("a=x%20y"), std::string::npos);
  // SetParameters takes text that is already escaped and refuses a slash at once. A raw space gets
  // through here and raises only when GetParameter decodes the value. SetParameter above escapes
  // the value itself.
  EXPECT_THROW(u.SetParameters(T("a/b")), QX_EIllegalURLParams);
  QX_TURL bad(T("x://h/p"));
  bad.SetParameters(T("k=a b"));
  EXPECT_THROW(bad.GetParameter(T("k")), QX_EIllegalURLEncoding);
}

TEST_F(SystemURL, PackedAndTypedTextForms) {
  QX_TURL u(T("x://me:pw@Host:81/a%20b/c?k=v"));
  QX_TPackage p;
  p.PackObject(u);
  // The first byte of a packed object is its type code, from which GetObject learns which class to
  // create. The package must be rewound before reading, because packing leaves the position at the
  // end.
  EXPECT_EQ(p.GetData()[0], QX_kPackCodeURL);
  p.Rewind();
  std::unique_ptr<QX_IPackable> back(p.GetObject(false));
  EXPECT_TRUE(back->IsEqual(u));

  QX_TMemoryStream text;
  QX_THumanReadableStream w(&text);
  w.WriteHumanReadable(u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.GetData()), text.GetSize()),
            "QX_TURL {\n  \"x://me:pw@Host:81/a%20b/c?k=v\"\n}");
  // Writer and reader share one stream, so it has to go back to the start before the text can be
  // read.
  text.Seek(0);
  QX_THumanReadableStream r(&text);
  std::unique_ptr<QX_IInterface> read(r.ReadAny());
  // ReadAny creates an object of the class named in the text. The check must be an ASSERT, since
  // the next line dereferences the cast.
  ASSERT_NE(QX_DynamicCast<QX_TURL>(read.get()), nullptr);
  EXPECT_TRUE(*QX_DynamicCast<QX_TURL>(read.get()) == u);

  // After the word "local" comes a local file name instead of URL text, so the space needs no
  // escape and the leading slash is dropped from the path. Another word in that place is a syntax
  // error.
  std::string local = "QX_TURL { local \"/tmp/x y\" }";
  QX_TMemoryStream in(local.data(), static_cast<QX_TUInt32>(local.size()));
  QX_THumanReadableStream lr(&in);
  QX_TURL fromLocal;
  lr.ReadHumanReadable(fromLocal);
  EXPECT_EQ(S(fromLocal.GetPath()), "tmp/x y");
  std::string wrong = "QX_TURL { remote \"/tmp\" }";
  QX_TMemoryStream win(wrong.data(), static_cast<QX_TUInt32>(wrong.size()));
  QX_THumanReadableStream wr(&win);
  EXPECT_THROW(wr.ReadHumanReadable(fromLocal), QX_EHRSyntaxError);
}

TEST_F(SystemURL, LocalNames) {
  // The expected host is asked from the machine, since a path without a server gets this machine's
  // own name.
  QX_TString host = QX_TSocket::GetHostName(false);
  QX_TURL u = QX_TURL::FromLocalName(T("/srv/data/../images/a b.tif"));
  EXPECT_EQ(S(u.GetScheme()), "file");
  EXPECT_EQ(u.GetHost(), host);
  EXPECT_EQ(S(u.GetPath()), "srv/images/a b.tif");
  EXPECT_EQ(S(u.GetLocalName()), "/srv/images/a b.tif");

  // The server name is stored in lower case, so the local name comes back with "server" and not as
  // it was typed. Share and folders keep their case.
  QX_TURL unc = QX_TURL::FromLocalName(T("\\\\SERVER\\share\\dir\\f.tif"));
  EXPECT_EQ(S(unc.GetHost()), "server");
  EXPECT_EQ(S(unc.GetPath()), "share/dir/f.tif");
  EXPECT_EQ(S(unc.GetLocalName()), "\\\\server\\share\\dir\\f.tif");
  QX_TURL drive = QX_TURL::FromLocalName(T("C:\\dir\\f.tif"));
  EXPECT_EQ(S(drive.GetPath()), "C:/dir/f.tif");
  EXPECT_EQ(S(drive.GetLocalName()), "C:\\dir\\f.tif");
  EXPECT_THROW(QX_TURL(T("http://h/a")).GetLocalName(), QX_ENotALocalURL);
  // SetLocalName makes an existing URL that of a local name, replacing all it held.
  QX_TURL reused(T("http://h/a?x=1"));
  EXPECT_EQ(&reused.SetLocalName(T("/srv/data/../images/a b.tif")), &reused);
  EXPECT_TRUE(reused.Equals(u));
  EXPECT_TRUE(reused.GetParameters().IsEmpty());
  EXPECT_EQ(S(reused.GetLocalName()), "/srv/images/a b.tif");

  // Shares of this machine name files by share.
  std::string dir = std::string(QX_TEST_TMP_DIR) + "/urlXXXXXX";
  // mkdtemp replaces the six X in place, which is why it gets the writable buffer of the string.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string table = dir + "/shares";
  FILE* f = fopen(table.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // A table line is the share name, a tab and the folder. The folder "pub" is not created: the
  // names are converted by text alone.
  fprintf(f, "Public\t%s/pub\n", dir.c_str());
  fclose(f);
  setenv("QX_SHARES_FILE", table.c_str(), 1);
  QX_TURL shared = QX_TURL::FromLocalName(QX_TString((dir + "/pub/x/y.tif").c_str()));
  EXPECT_EQ(S(shared.GetPath()), "Public/x/y.tif");
  EXPECT_EQ(S(shared.GetLocalName()), dir + "/pub/x/y.tif");
  // The variable belongs to the whole process and would otherwise reach the tests that run later.
  unsetenv("QX_SHARES_FILE");

  // File and volume information through URLs.
  QX_TURL folder = QX_TURL::FromLocalName(QX_TString(dir.c_str()));
  EXPECT_TRUE(QX_TFileInfo::Exists(folder));
  EXPECT_TRUE(QX_TFileInfo::CreateDirectory(folder.GetChild(T("sub"))));
  QX_TFileInfo info(folder.GetChild(T("shares")), 1);
  EXPECT_GT(info.GetSize(), 0.0);
  EXPECT_GT(info.GetModificationTime().GetSeconds(), 0u);
  // For a URL that is no local file, QX_TFileInfo raises, whereas QX_TVolumeInfo below reports an
  // unknown kind and the ejected state.
  EXPECT_THROW(QX_TFileInfo(QX_TURL(T("http://h/shares")), 1), QX_ECouldNotGetFileInfo);
  QX_TVolumeInfo volume(folder);
  EXPECT_EQ(volume.GetState(), QX_TVolumeInfo::kLoaded);
  QX_TVolumeInfo none(QX_TURL(T("http://h/x")));
  EXPECT_EQ(none.GetKind(), QX_TVolumeInfo::kUnknown);
  EXPECT_EQ(none.GetState(), QX_TVolumeInfo::kEjected);

  // A URL that records another volume's serial number is refused.
  QX_TURL moved(folder);
  moved.SetParameter(T("SN"), T("00000000"));
  // On a volume whose serial number really is 00000000 the parameter would match and nothing would
  // be raised, so the check is left out there.
  if (volume.GetSerialNumber() != T("00000000")) {
    EXPECT_THROW(moved.GetLocalName(), QX_ERemovableMediumChanged);
  }
  // By now the folder holds "sub" and the share table, so a plain rmdir would fail.
  QX_TFileInfo(QX_TString(dir.c_str())).Delete(true);
}

}  // namespace

namespace {

TEST(SystemURLRandom, ParsingNeverCrashes) {
  // Mostly characters with a meaning in URLs, some of them repeated so that they come up more
  // often. The "- 1" below leaves out the terminating zero.
  const char alphabet[] = "x:/@?&=%+.2Aaz/:..%4";
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(99);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    std::size_t length = random() % 30;
    for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % (sizeof alphabet - 1)]);
    // A QX_EException is an accepted answer to a malformed text and ends the round. An exception
    // of another type leaves the loop and fails the test. Where both parses succeed, the second
    // URL must equal the first.
    try {
      QX_TURL u(QX_TString(text.c_str()));
      QX_TURL again(u.GetText());
      EXPECT_TRUE(again == u) << text;
      QX_TDict d;
      u.GetParameterDict(d);
    } catch (const QX_EException&) {
    }
  }
}

}  // namespace

namespace {

TEST(SystemURLMounts, NetworkMountsActAsMappedDrives) {
  std::string dir = std::string(QX_TEST_TMP_DIR) + "/mountsXXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string table = dir + "/mountinfo";
  FILE* f = fopen(table.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The line has the layout of Linux's mountinfo: the fifth field is the mount point, and after
  // the "-" come the file system type and the source, here the server and share.
  fprintf(f, "40 22 0:50 / %s/work rw - cifs //FileServer/Jobs rw\n", dir.c_str());
  fclose(f);
  setenv("QX_MOUNTINFO_FILE", table.c_str(), 1);
  // Must come after setenv: the way from a URL to a local name uses cached mounts, and entries
  // read earlier would hide this table.
  QX_TURL::ResetLocalNameCache();

  QX_TURL u = QX_TURL::FromLocalName(QX_TString((dir + "/work/2024/a.tif").c_str()));
  EXPECT_EQ(S(u.GetHost()), "fileserver");
  EXPECT_EQ(S(u.GetPath()), "Jobs/2024/a.tif");
  EXPECT_EQ(S(u.GetLocalName()), dir + "/work/2024/a.tif");
  // The same share named by its UNC name leads to the mounted folder too.
  QX_TURL unc = QX_TURL::FromLocalName(QX_TString("\\\\FILESERVER\\jobs\\x.tif"));
  // Server and share are matched without regard to case, so "jobs" finds the mount of "Jobs". A
  // server without a mount, as below, keeps its UNC name.
  EXPECT_EQ(S(unc.GetLocalName()), dir + "/work/x.tif");
  QX_TURL other = QX_TURL::FromLocalName(QX_TString("\\\\elsewhere\\jobs\\x.tif"));
  EXPECT_EQ(S(other.GetLocalName()), "\\\\elsewhere\\jobs\\x.tif");

  unsetenv("QX_MOUNTINFO_FILE");
  // Reset once more, or later tests could still find the mount in a folder that is deleted here.
  QX_TURL::ResetLocalNameCache();
  unlink(table.c_str());
  rmdir(dir.c_str());
}

}  // namespace

namespace {

// Inputs found by the fuzz programs (fuzz/, files in fuzz/crashes/qx_url/), kept as regression cases.

// A URL without a port whose parameters hold a colon: the text form GetText writes (the
// parameters as they were written) must parse to the same URL. The colon search used to run
// past the host into the parameters and refuse the text.
TEST(FuzzRegressionURL, ColonInParametersWithoutPortReadsBack) {
  for (const char* text : {"http://usp@:ewrhlst:8080/a/b/c.txt?xt??:1&", "x://h/p?k=a:b", "x://u@/a?k:v"}) {
    SCOPED_TRACE(text);
    // The braces matter: with parentheses this line would declare a function that takes a
    // parameter named text.
    QX_TURL url{QX_TString(text)};
    QX_TURL again(url.GetText());
    EXPECT_TRUE(again == url);
  }
  EXPECT_EQ(std::string(QX_TURL(QX_TString("x://h/p?k=a:b")).GetParameters().GetUTF8()), "k=a:b");
  // A colon in the path still has to be escaped.
  for (const char* bad : {"file:///C:/x", "x://h/C:/x?k=v", "x://h/a:b"})
    EXPECT_THROW(QX_TURL{QX_TString(bad)}, QX_EIllegalURLName) << bad;
}

// A password without a user: the text form used to leave the credentials out when the user
// was empty, so the password was lost.
TEST(FuzzRegressionURL, PasswordWithoutUserIsWritten) {
  // The colon before "pw" must be written although the user is empty, since it marks the word as a
  // password. The path is normalised as well, and the parameter "t" keeps its form without "=".
  QX_TURL url{QX_TString("http://:pw@host:8080/a/b/../c.tx?t")};
  EXPECT_EQ(std::string(url.GetPassword().GetUTF8()), "pw");
  EXPECT_EQ(std::string(url.GetText().GetUTF8()), "http://:pw@host:8080/a/c.tx?t");
  QX_TURL again(url.GetText());
  EXPECT_TRUE(again == url);
}

// An '@' or '/' in the user, password or host: the text form escapes them, so that the text
// splits into the same parts when it is read again.
TEST(FuzzRegressionURL, AtAndSlashInTheAuthorityAreEscaped) {
  // In the first case the first @ ends an empty user and the second belongs to the host, so it is
  // written as %40 and the empty credentials vanish. In the third, the @ in the path stays raw
  // because it comes after the first slash.
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {{"4tu://@hst@hst:4/rag", "4tu://hst%40hst:4/rag"},
               {"x://a%40b:p%2Fq@h/p", "x://a%40b:p%2Fq@h/p"},
               {"x://u:p@h%2Fi/p@q", "x://u:p@h%2Fi/p@q"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QX_TURL url{QX_TString(c.text)};
    EXPECT_EQ(std::string(url.GetText().GetUTF8()), c.written);
    QX_TURL again(url.GetText());
    EXPECT_TRUE(again == url);
  }
}

}  // namespace

namespace {

// A table of shares of this machine in a temporary folder, named by $QX_SHARES_FILE while the
// object lives.
class ShareTable {
 public:
  // A constructor cannot use the ASSERT macros, which return from the function, so a failure is
  // only recorded. The variable is not set until Write is called.
  ShareTable() {
    dir_ = std::string(QX_TEST_TMP_DIR) + "/sharesXXXXXX";
    if (!mkdtemp(dir_.data())) ADD_FAILURE() << "mkdtemp";
    table_ = dir_ + "/shares";
  }
  // rmdir removes only an empty folder, so a test must not leave files of its own in dir().
  ~ShareTable() {
    unsetenv("QX_SHARES_FILE");
    unlink(table_.c_str());
    rmdir(dir_.c_str());
  }
  // Replaces the whole table. The text goes through fputs, so a "%" in it has no special meaning.
  // A failed ASSERT ends only this method, not the calling test.
  void Write(const std::string& lines) {
    FILE* f = fopen(table_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(lines.c_str(), f);
    fclose(f);
    setenv("QX_SHARES_FILE", table_.c_str(), 1);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_, table_;
};

TEST(URLLocalNames, UncNamesWithEitherSeparator) {
  // Two separators at the start mark a UNC name, whether they are slashes, backslashes or one of
  // both.
  for (const char* name : {"//Server/share/dir/f.tif", "\\\\Server/share\\dir/f.tif", "/\\Server\\share\\dir\\f.tif"}) {
    SCOPED_TRACE(name);
    QX_TURL u = QX_TURL::FromLocalName(QX_TString(name));
    EXPECT_EQ(S(u.GetHost()), "server");
    EXPECT_EQ(S(u.GetPath()), "share/dir/f.tif");
  }
  QX_TURL serverOnly = QX_TURL::FromLocalName(T("\\\\srv"));
  EXPECT_EQ(S(serverOnly.GetHost()), "srv");
  EXPECT_TRUE(serverOnly.GetPath().IsEmpty());
}

TEST(URLLocalNames, DrivePathsWhateverTheHost) {
  // A path that starts with a drive leads to that drive here, even if the host is another machine.
  // A bare "D:" gets the backslash that makes it the drive's root.
  EXPECT_EQ(S(U("file", "elsewhere", "C:/dir/f.tif").GetLocalName()), "C:\\dir\\f.tif");
  EXPECT_EQ(S(U("FILE", "", "D:").GetLocalName()), "D:\\");
  EXPECT_EQ(S(QX_TURL::GetShareFolder(T("C:"))), "C:");
  EXPECT_EQ(S(QX_TURL::GetShareFolder(T("C:x"))), "C:");
}

TEST(URLLocalNames, MostSpecificShareWinsAndTheFirstAmongEquals) {
  ShareTable shares;
  const std::string d = shares.dir();
  // Inner and Twin name the same folder, as the slash at the end does not count, and Inner wins
  // because it stands first. Outer is a shorter match for pub/x, and Root catches what no other
  // share covers.
  shares.Write("Outer\t" + d + "/pub\n" + "Inner\t" + d + "/pub/x/\n" + "Twin\t" + d + "/pub/x\n" + "Root\t/\n");
  EXPECT_EQ(S(QX_TURL::FindLocalShare(QX_TString((d + "/pub/x/y.tif").c_str()))), "Inner/y.tif");
  EXPECT_EQ(S(QX_TURL::FindLocalShare(QX_TString((d + "/pub/z.tif").c_str()))), "Outer/z.tif");
  // "pubs" is not below "pub", so only Root matches. Its relative name is the full path without
  // the leading slash, hence substr(1).
  EXPECT_EQ(S(QX_TURL::FindLocalShare(QX_TString((d + "/pubs/z.tif").c_str()))),
            "Root/" + (d + "/pubs/z.tif").substr(1));
  QX_TURL u = QX_TURL::FromLocalName(QX_TString((d + "/pub/x").c_str()));
  EXPECT_EQ(S(u.GetPath()), "Inner");
  EXPECT_EQ(S(QX_TURL::GetShareFolder(T("inner"))), d + "/pub/x");
  EXPECT_EQ(S(u.GetLocalName()), d + "/pub/x");
  // The share-relative name must fit 1040 units with its terminating zero.
  const std::string longName = d + "/pub/" + std::string(1040 - std::string("Outer/").size(), 'n');
  // "Outer/" has 6 units and the name 1034, which makes 1040 and leaves no room for the zero. With
  // 1033 the result is 1039 units and just fits.
  EXPECT_THROW(QX_TURL::FindLocalShare(QX_TString(longName.c_str())), QX_EStringFormatException);
  const std::string fits = d + "/pub/" + std::string(1039 - std::string("Outer/").size(), 'n');
  EXPECT_EQ(QX_TURL::FindLocalShare(QX_TString(fits.c_str())).GetLength(), 1039u);
}

TEST(URLLocalNames, AnotherMachinesFileIsNotCheckedForItsMedium) {
  // The same serial number raises for a folder of this machine in the LocalNames test. Here the
  // host is another machine, so the name is formed without that check.
  QX_TURL remote(T("file://elsewhere/jobs/x.tif?SN=00000000"));
  EXPECT_EQ(S(remote.GetLocalName()), "\\\\elsewhere\\jobs\\x.tif");
}

TEST(URLLocalNames, ALaterMountReplacesAnEarlierOne) {
  std::string dir = std::string(QX_TEST_TMP_DIR) + "/mountsXXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string table = dir + "/mountinfo";
  FILE* f = fopen(table.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // Both lines name the same share, differing only in case, so they compete for one entry and the
  // later line decides.
  fprintf(f, "40 22 0:50 / %s/first rw - cifs //FileServer/Jobs rw\n", dir.c_str());
  fprintf(f, "41 22 0:51 / %s/second rw - cifs //fileserver/jobs rw\n", dir.c_str());
  fclose(f);
  setenv("QX_MOUNTINFO_FILE", table.c_str(), 1);
  QX_TURL::ResetLocalNameCache();
  EXPECT_EQ(S(QX_TURL(T("file://fileserver/Jobs/a.tif")).GetLocalName()), dir + "/second/a.tif");
  unsetenv("QX_MOUNTINFO_FILE");
  QX_TURL::ResetLocalNameCache();
  unlink(table.c_str());
  rmdir(dir.c_str());
}

// The universal name of a local path is asked afresh each time: a folder mounted a moment ago
// is named by its server at once, whatever the cache of the way back holds.
TEST(URLLocalNames, ALocalNameSeesAMountAtOnce) {
  std::string dir = std::string(QX_TEST_TMP_DIR) + "/mountsXXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string table = dir + "/mountinfo";
  FILE* f = fopen(table.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  setenv("QX_MOUNTINFO_FILE", table.c_str(), 1);
  QX_TURL::ResetLocalNameCache();
  const std::string file = dir + "/work/a.tif";
  EXPECT_EQ(QX_TURL::FromLocalName(QX_TString(file.c_str())).GetHost(), QX_TSocket::GetHostName(false));
  // The table is rewritten without a call to ResetLocalNameCache in between; adding one would
  // defeat the purpose of the test.
  f = fopen(table.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fprintf(f, "40 22 0:50 / %s/work rw - cifs //FileServer/Jobs rw\n", dir.c_str());
  fclose(f);
  QX_TURL mounted = QX_TURL::FromLocalName(QX_TString(file.c_str()));
  EXPECT_EQ(S(mounted.GetHost()), "fileserver");
  EXPECT_EQ(S(mounted.GetPath()), "Jobs/a.tif");
  unsetenv("QX_MOUNTINFO_FILE");
  QX_TURL::ResetLocalNameCache();
  unlink(table.c_str());
  rmdir(dir.c_str());
}

// With a time-out of 0 the mount table is read again at every lookup. The time-out is read once
// when the library is loaded, so the check runs in a child process of this test program.
TEST(URLLocalNames, ATimeOutOfZeroReadsTheMountsAtEveryLookup) {
  const char* timeout = std::getenv("LOCALNAME_CACHE_TIMEOUT");
  // The parent takes this branch and only judges the child's exit status. The child starts with
  // the variable set to "0", skips the branch and runs the checks below.
  if (!timeout || std::string(timeout) != "0") {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("LOCALNAME_CACHE_TIMEOUT", "0", 1);
      // A fork alone would keep the library with the time-out already read; exec loads it anew.
      // The filter must stay equal to this test's name, or the child would run no checks.
      execl("/proc/self/exe", "qxtypes_tests", "--gtest_filter=URLLocalNames.ATimeOutOfZeroReadsTheMountsAtEveryLookup",
            static_cast<char*>(nullptr));
      // Reached only if exec fails. _exit skips the exit handlers inherited from the parent, and
      // 127 makes the parent's status check fail.
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so that case has to fail before the status is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return;
  }
  std::string dir = std::string(QX_TEST_TMP_DIR) + "/mountsXXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string table = dir + "/mountinfo";
  // The text is used as a printf format: it may hold one %s for the folder. With the empty text
  // the extra argument is simply ignored.
  auto write = [&](const char* lines) {
    FILE* f = fopen(table.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, lines, dir.c_str());
    fclose(f);
  };
  write("");
  setenv("QX_MOUNTINFO_FILE", table.c_str(), 1);
  QX_TURL url(T("file://fileserver/jobs/a.tif"));
  EXPECT_EQ(S(url.GetLocalName()), "\\\\fileserver\\jobs\\a.tif");
  // No cache reset follows, so the next lookup finds the mount only because the table is read
  // again.
  write("40 22 0:50 / %s/work rw - cifs //FileServer/Jobs rw\n");
  EXPECT_EQ(S(url.GetLocalName()), dir + "/work/a.tif");
  unsetenv("QX_MOUNTINFO_FILE");
  unlink(table.c_str());
  rmdir(dir.c_str());
}

}  // namespace

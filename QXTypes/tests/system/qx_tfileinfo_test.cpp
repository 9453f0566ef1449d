// File information and volume information.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tdynamicobject.h>
#include <QXTypes/qx_tfileinfo.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tvolumeinfo.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace {

// Checks file and volume information against real files in a temporary folder. Each fixture test
// gets a folder of its own, which is removed with its content afterwards, and builds its paths
// from that folder. Information objects are also sent through a package or typed text and compared
// with what comes back. The last test works without the folder: it changes an environment variable
// and runs the class initialisation again to see the switch follow.
class SystemFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QX_TString::ClassDescriptor()->Initialise();
    QX_TFileInfo::ClassDescriptor()->Initialise();
    QX_TVolumeInfo::ClassDescriptor();
  }
  void SetUp() override {
    std::string templ = std::string(QX_TEST_TMP_DIR) + "/filesXXXXXX";
    // mkdtemp replaces the six X in place, so templ must be writable and holds the real name only
    // after this call.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    m_dir = templ;
  }
  // The empty name stands for the folder itself, and Delete(true) takes its content along.
  void TearDown() override { QX_TFileInfo(Name("")).Delete(true); }
  QX_TString Name(const std::string& leaf) const {
    return QX_TString((m_dir + (leaf.empty() ? "" : "/" + leaf)).c_str());
  }
  std::string m_dir;
};

TEST_F(SystemFiles, InformationOfAFile) {
  {
    // The inner block closes the file before its size is asked for, so all five bytes have
    // arrived.
    QX_TFile f(Name("a.txt"), QX_TFile::kWrite);
    f.Write("12345", 5);
  }
  std::time_t now = std::time(nullptr);
  // The second argument is kept as the flags and comes back unchanged from GetFlags.
  QX_TFileInfo info(Name("a.txt"), 1);
  EXPECT_EQ(info.GetSize(), 5.0);
  EXPECT_EQ(info.GetFlags(), 1u);
  EXPECT_FALSE(info.IsDirectory());
  // The signed difference allows the stamp to lie up to five seconds on either side of the clock.
  EXPECT_LE(std::abs(static_cast<long>(info.GetModificationStamp().seconds) - static_cast<long>(now)), 5);
  info.SetSize(7);
  EXPECT_EQ(info.GetSize(), 7.0);
  EXPECT_THROW(QX_TFileInfo(Name("missing")), QX_ECouldNotGetFileInfo);
  EXPECT_TRUE(QX_TFileInfo(Name("")).IsDirectory());

  QX_TPackage p;
  p.PackObject(info);
  ASSERT_EQ(p.GetData()[0], QX_kPackCodeFileInfo);
  p.Rewind();
  // GetObject hands over a new object, which the pointer must free.
  std::unique_ptr<QX_IPackable> back(p.GetObject(false));
  EXPECT_TRUE(back->IsEqual(info));
}

TEST_F(SystemFiles, ExistsCreateDelete) {
  EXPECT_TRUE(QX_TFileInfo::Exists(Name("")));
  EXPECT_FALSE(QX_TFileInfo::Exists(Name("sub")));
  EXPECT_TRUE(QX_TFileInfo::CreateDirectory(Name("sub")));
  EXPECT_FALSE(QX_TFileInfo::CreateDirectory(Name("sub")));  // exists already
  EXPECT_FALSE(QX_TFileInfo::CreateDirectory(Name("x/y")));  // one level only
  EXPECT_TRUE(QX_PathExists(Name("sub")));
  EXPECT_FALSE(QX_PathExists(Name("sub/none")));
  { QX_TFile f(Name("sub/file"), QX_TFile::kWrite); }
  EXPECT_FALSE(QX_TFileInfo(Name("sub")).Delete(false));  // not empty
  EXPECT_TRUE(QX_TFileInfo(Name("sub")).Delete(true));
  EXPECT_FALSE(QX_TFileInfo::Exists(Name("sub")));
  EXPECT_FALSE(QX_TFileInfo::Exists(Name("a/b/c")));  // a missing folder on the way is "not found" too
}

TEST_F(SystemFiles, VolumeRootsAndInformation) {
  struct Case {
    const char* name;
    const char* root;
  } cases[] = {{"c:\\data\\file.tif", "c:\\"},
               {"Q:", "Q:\\"},
               {"\\\\server\\share\\x", "\\\\server\\share\\x\\"},
               {"/home/user/", "/home/user/\\"},
               {"folder\\", "folder\\"}};
  // A drive path is cut to its root, so "c:\data\file.tif" gives "c:\". Other names keep their
  // full length and gain a backslash unless they end in one, which is why "/home/user/" becomes
  // "/home/user/\".
  for (const Case& c : cases) EXPECT_EQ(QX_TVolumeInfo::RootOf(QX_TString(c.name)), QX_TString(c.root)) << c.name;

  QX_TVolumeInfo here(Name(""));
  EXPECT_EQ(here.GetState(), QX_TVolumeInfo::kLoaded);
  EXPECT_NE(here.GetKind(), QX_TVolumeInfo::kUnknown);
  EXPECT_EQ(here.GetSerialNumber().GetLength(), 8u);
  EXPECT_FALSE(here.GetFileSystemName().IsEmpty());
  EXPECT_GT(here.GetTotalBytes(), 0.0);

  // Unlike QX_TFileInfo, a volume that cannot be found raises nothing: the object reports the
  // ejected state with empty or zero values.
  QX_TVolumeInfo missing(Name("no/such/place"));
  EXPECT_EQ(missing.GetState(), QX_TVolumeInfo::kEjected);
  EXPECT_EQ(missing.GetKind(), QX_TVolumeInfo::kUnknown);
  EXPECT_TRUE(missing.GetLabel().IsEmpty());
  EXPECT_EQ(missing.GetTotalBytes(), 0.0);

  // Packed and typed text forms give the same information back.
  QX_TPackage p;
  p.PackObject(here);
  p.Rewind();
  std::unique_ptr<QX_IPackable> back(p.GetObject(false));
  EXPECT_TRUE(back->IsEqual(here));
  QX_TMemoryStream text;
  QX_THumanReadableStream w(&text);
  w.WriteHumanReadable(here);
  // Writer and reader share one memory stream, so it must be rewound in between.
  text.Seek(0);
  QX_THumanReadableStream r(&text);
  std::unique_ptr<QX_IInterface> read(r.ReadAny());
  const QX_TVolumeInfo* v = QX_DynamicCast<QX_TVolumeInfo>(read.get());
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->IsEqual(here));
}

// A chroot without an entry of the mount table for the folder still gives the volume's
// file-system name and size (answered from statfs).
TEST_F(SystemFiles, VolumeInformationWithoutMountTable) {
  const std::string empty = m_dir + "/mountinfo";
  std::FILE* f = std::fopen(empty.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The variable is set only while the object is built, so that later tests see the real mount
  // table again.
  setenv("QX_MOUNTINFO_FILE", empty.c_str(), 1);
  QX_TVolumeInfo here(Name(""));
  unsetenv("QX_MOUNTINFO_FILE");
  EXPECT_EQ(here.GetState(), QX_TVolumeInfo::kLoaded);
  EXPECT_NE(here.GetKind(), QX_TVolumeInfo::kUnknown);
  EXPECT_FALSE(here.GetFileSystemName().IsEmpty());
  EXPECT_GT(here.GetTotalBytes(), 0.0);
}

}  // namespace

TEST(FileInfoClass, UtcSwitchFollowsThePresenceOfTheVariable) {
  const char* old = std::getenv("QX_USE_UTC_TIMESTAMPS");
  // The text is copied because setenv may invalidate the pointer from getenv; afterwards old only
  // tells whether the variable was set.
  const std::string saved = old ? old : "";
  // Even "" and "0" switch UTC on, since presence counts and not the value.
  for (const char* value : {"", "0", "1"}) {
    setenv("QX_USE_UTC_TIMESTAMPS", value, 1);
    ASSERT_TRUE(QX_TFileInfo::InitialiseClass());
    EXPECT_TRUE(QX_TFileInfo::UsesUTCTimestamps()) << '"' << value << '"';
  }
  unsetenv("QX_USE_UTC_TIMESTAMPS");
  ASSERT_TRUE(QX_TFileInfo::InitialiseClass());
  EXPECT_FALSE(QX_TFileInfo::UsesUTCTimestamps());
  if (old) setenv("QX_USE_UTC_TIMESTAMPS", saved.c_str(), 1);
  // The switch is read during initialisation, so restoring the variable alone would leave the
  // class with the state of the test.
  QX_TFileInfo::InitialiseClass();
}

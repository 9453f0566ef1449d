// The display-image file information: comparison, packing, printing and relocation, on files
// made in a scratch folder.
#include <dim/dim_fileinfo.h>

#include <iobase/iob_utils.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tstring.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct FileInfo : ::testing::Test {
  std::string dir;
  void SetUp() override {
    dir = std::string(QX_TEST_TMP_DIR) + "/dim_" + std::to_string(::getpid()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir + "/job/links");
    std::ofstream(dir + "/job/links/photo.tif") << "image";
    std::ofstream(dir + "/other.tif") << "other";
  }
  void TearDown() override { fs::remove_all(dir); }
  QX_TURL Url(const std::string& rel) const { return QX_TURL::FromLocalName(QX_TString((dir + "/" + rel).c_str())); }
};

std::string Packed(const DIM_TFileInfo& info) {
  QX_TMemoryStream m;
  QX_TDataStream d(&m);
  d.PackObject(info);
  d.Flush();
  return std::string(reinterpret_cast<const char*>(m.GetData()), m.GetSize());
}

DIM_TFileInfo Unpacked(const std::string& bytes) {
  QX_TMemoryStream m(bytes.data(), static_cast<QX_TUInt32>(bytes.size()));
  QX_TDataStream d(&m);
  DIM_TFileInfo info;
  d.UnpackObject(info);
  return info;
}

}  // namespace

TEST_F(FileInfo, ComparisonAccurateNotAccurateAndNot) {
  const DIM_TFileInfo a(2, Url("job/links/photo.tif"), 260);
  EXPECT_EQ(a.Version, 2);
  EXPECT_EQ(a.ImagePosition, 4);  // the low byte of the position
  EXPECT_TRUE(a.SourceImage.IsEqual(a.File));
  DIM_TFileInfo b(a);
  EXPECT_EQ(a.IsEqual(b), DIM_TFileInfo::EqualAccurate);
  b.SourceImage = Url("other.tif");
  EXPECT_EQ(a.IsEqual(b), DIM_TFileInfo::EqualNoAccurate);
  DIM_TFileInfo c(a);
  c.FileTimeStamp = QX_TTime(a.FileTimeStamp.GetSeconds(), a.FileTimeStamp.GetMicroseconds() + 1);
  EXPECT_EQ(a.IsEqual(c), DIM_TFileInfo::EqualNo);
  DIM_TFileInfo old(a);
  old.Version = 1;
  EXPECT_EQ(a.IsEqual(old), DIM_TFileInfo::EqualNo);
  EXPECT_TRUE(a.IsEqual(static_cast<const QX_IPackable&>(DIM_TFileInfo(a))));
  EXPECT_FALSE(a.IsEqual(static_cast<const QX_IPackable&>(QX_TString("DIM_TFileInfo"))));
  EXPECT_THROW(DIM_TFileInfo(1, Url("missing.tif"), 0), QX_ECouldNotGetFileInfo);
}

TEST_F(FileInfo, PacksAndPrints) {
  DIM_TFileInfo a(7, Url("job/links/photo.tif"), 3);
  a.SourceImage = Url("other.tif");
  const std::string bytes = Packed(a);
  const DIM_TFileInfo back = Unpacked(bytes);
  EXPECT_EQ(a.IsEqual(back), DIM_TFileInfo::EqualAccurate);
  EXPECT_EQ(back.ImageType, 7);
  // A stream cut anywhere raises and leaves the record as it was: every cut, so that the test
  // does not depend on where the cuts fall in the packed bytes (their length follows the scratch
  // folder's name, which holds the process number). The last cut leaves out only the object's
  // end marker, which comes after the record has taken its values.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    DIM_TFileInfo keep;
    QX_TMemoryStream m(bytes.data(), static_cast<QX_TUInt32>(cut));
    QX_TDataStream d(&m);
    EXPECT_ANY_THROW(d.UnpackObject(keep)) << cut;
    EXPECT_EQ(keep.ImageType, 0) << cut;
  }
  std::ostringstream out;
  a.Print(out);
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("DIM_TFileInfo {\n", 0), 0u) << text;
  EXPECT_NE(text.find("  Version: 2\n  ImageType: UnknownImage\n  File: "), std::string::npos) << text;
  EXPECT_NE(text.find("  ImagePosition: 3\n  SourceImage: "), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 3), "\n }");
  EXPECT_STREQ(DIM_TFileInfo::ImageTypeName(1), "Preview");
  EXPECT_STREQ(DIM_TFileInfo::ImageTypeName(2), "Icon");
}

// A URL beside the moved folder is not below it and stays where it is, wherever the folder goes.
TEST_F(FileInfo, RelocateLeavesWhatLiesOutsideTheFolder) {
  fs::create_directories(dir + "/far");
  DIM_TFileInfo a(1, Url("job/links/photo.tif"), 0);
  a.SourceImage = Url("other.tif");
  fs::rename(dir + "/job", dir + "/far/moved");
  ASSERT_TRUE(a.Relocate(Url("job"), Url("far/moved")));
  EXPECT_EQ(std::string(a.File.GetPath().ToUTF8()), std::string(Url("far/moved/links/photo.tif").GetPath().ToUTF8()));
  EXPECT_EQ(std::string(a.SourceImage.GetPath().ToUTF8()), std::string(Url("other.tif").GetPath().ToUTF8()));
  // A folder whose name begins like the moved one's is not inside it either.
  fs::create_directories(dir + "/jobs");
  std::ofstream(dir + "/jobs/x.tif") << "x";
  DIM_TFileInfo b(1, Url("jobs/x.tif"), 0);
  ASSERT_TRUE(b.Relocate(Url("job"), Url("far/moved")));
  EXPECT_EQ(std::string(b.File.GetPath().ToUTF8()), std::string(Url("jobs/x.tif").GetPath().ToUTF8()));
}

TEST_F(FileInfo, RelocateRebasesWhatLiesBelowTheFolder) {
  // The job folder moves; the record's file is an embedded image of a file below it.
  const QX_TURL file = IOB_MakeEmbedURL(Url("job/links/photo.tif"), 3, 1, 0);
  DIM_TFileInfo a(1, file, 0);
  a.SourceImage = Url("other.tif");  // outside the job folder
  fs::rename(dir + "/job", dir + "/moved");
  ASSERT_TRUE(a.Relocate(Url("job"), Url("moved")));
  EXPECT_EQ(std::string(a.File.GetScheme().ToUTF8()), "embed");
  EXPECT_EQ(std::string(a.File.GetParameters().ToUTF8()), std::string(file.GetParameters().ToUTF8()));
  EXPECT_FALSE(std::string(a.File.GetParameters().ToUTF8()).empty());
  EXPECT_EQ(std::string(a.File.GetPath().ToUTF8()), std::string(Url("moved/links/photo.tif").GetPath().ToUTF8()));
  EXPECT_TRUE(a.SourceImage.IsEqual(Url("other.tif")));
  EXPECT_TRUE(a.FileTimeStamp == DIM_TFileInfo::ModificationTime(Url("moved/links/photo.tif")));

  // The same folder only refreshes the time stamp; a removed file fails.
  DIM_TFileInfo b(1, Url("other.tif"), 0);
  b.FileTimeStamp = QX_TTime(1, 0);
  EXPECT_TRUE(b.Relocate(Url("job"), Url("job")));
  EXPECT_FALSE(b.FileTimeStamp == QX_TTime(1, 0));
  fs::remove(dir + "/other.tif");
  EXPECT_FALSE(b.Relocate(Url("job"), Url("job")));
  EXPECT_TRUE(b.IsRelocatable());
}

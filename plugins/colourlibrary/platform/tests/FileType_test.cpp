// File types: the built-in table, look-ups by extension, matching of files, file names.
#include "FileType.h"
#include "SpecialFolders.h"
#include "kelbar_fixture.h"

namespace {

using namespace Kelbar;

class KelbarFileTypes : public kelbartest::TempFolder {};

TEST_F(KelbarFileTypes, TheBuiltInTableAndMatching) {
  const FileType* text = LookupFileType(420);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetName().value_or(u""), u"Plentor Text File");
  EXPECT_EQ(GetFileTypeName(FourCC("LOG ")).value_or(u""), u"Log File");
  std::uint32_t id = 0;
  ASSERT_TRUE(FindFileTypeByExtension(u"TXT", id));
  EXPECT_EQ(id, 420u);
  EXPECT_FALSE(FindFileTypeByExtension(u"nothing", id));
  EXPECT_EQ(LookupFileType(0x12345678), nullptr);

  Write("notes.TXT", "hello");
  Write("photo.jpg", std::string("\xFF\xD8\xFF\xE0", 4));
  Write("photo.bin", std::string("\xFF\xD8\xFF\xE0", 4));
  FileSpec notes = FileSpec::FromUTF8(P("notes.TXT")), jpg = FileSpec::FromUTF8(P("photo.jpg")),
           bin = FileSpec::FromUTF8(P("photo.bin"));
  bool known = false;
  EXPECT_TRUE(FileIsOfType(notes, 420, 0, &known));
  EXPECT_TRUE(known);
  EXPECT_FALSE(FileIsOfType(jpg, 420, 1, &known));
  EXPECT_TRUE(FileIsOfType(jpg, 5000, 1, &known));
  EXPECT_FALSE(FileIsOfType(bin, 5000, 1, &known));
  EXPECT_TRUE(FileIsOfType(bin, 5000, 2, &known));  // by its content
  EXPECT_FALSE(FileIsOfType(bin, 777, 1, &known));
  EXPECT_FALSE(known);
  EXPECT_TRUE(FileIsOfAnyType(bin, {}, 1, &known));
  EXPECT_TRUE(FileIsOfAnyType(notes, {5000, 420}, 1, &known));

  EXPECT_EQ(MakeFileName(u"Report", 423, u"", false, u""), u"Report.tif");
  EXPECT_EQ(MakeFileName(u"Report.tiff", 423, u"_1", false, u""), u"Report_1.tiff");
  EXPECT_EQ(MakeFileName(u"Report.doc", 423, u"", false, u""), u"Report.tif");
  EXPECT_EQ(MakeFileName(u"Report", 423, u"", true, u"png"), u"Report.png");
  SelectFileTypeExtension(423, u"TIFF");
  EXPECT_EQ(MakeFileName(u"Scan", 423, u"", false, u""), u"Scan.tiff");
  SetAddExtensions(false);
  EXPECT_EQ(MakeFileName(u"Scan", 423, u"", false, u""), u"Scan");
  SetAddExtensions(true);
  const ustring longName = MakeFileName(ustring(300, u'n'), 423, u"_x", false, u"");
  EXPECT_EQ(longName.size(), 256u);
  EXPECT_NE(longName.find(u"\u2026_x.tiff"), ustring::npos);
}

}  // namespace

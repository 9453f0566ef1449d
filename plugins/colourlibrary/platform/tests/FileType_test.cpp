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

// File names: the suffix goes before an extension of at most eight characters; a known
// extension of the type stays, another is replaced; a long name is cut just before its end.
TEST_F(KelbarFileTypes, FileNamesKeepKnownExtensionsAndCutBeforeTheEnd) {
  const struct {
    const char16_t* base;
    const char16_t* expected;
  } cases[] = {
      {u"report", u"report_v2.pv"},
      {u"report.art", u"report_v2.art"},
      {u"report.tmp", u"report_v2.pv"},
      {u".profile", u".profile_v2.pv"},
      {u"a.b.toolongext", u"a.b.toolongext_v2.pv"},
      {u"final.", u"final_v2.pv"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MakeFileName(c.base, 419, u"_v2", false, u""), c.expected) << Utf16ToUtf8(c.base);
  const ustring cut = MakeFileName(ustring(300, u'n'), 420, u"", false, u"");
  EXPECT_EQ(cut, ustring(251, u'n') + u"\u2026.txt");
  // Forced: the given extension, also with the switch off; without one, the type's default.
  SetAddExtensions(false);
  EXPECT_EQ(MakeFileName(u"report", 419, u"_v2", false, u""), u"report_v2");
  EXPECT_EQ(MakeFileName(u"report", 419, u"", true, u"eps"), u"report.eps");
  EXPECT_EQ(MakeFileName(u"report", 419, u"", true, u""), u"report.pv");
  SetAddExtensions(true);
  EXPECT_EQ(MakeFileName(u"report", 0x7777, u"", false, u""), u"report");  // no such type
}

// A text type shares 'TEXT' with many others, so a lenient match of it is strict; the ids
// may also be given as an array and its count.
TEST_F(KelbarFileTypes, SharedTypeCodesMatchStrictlyAndIdArrays) {
  Write("run.log", "x");
  Write("run.txt", "x");
  FileSpec log = FileSpec::FromUTF8(P("run.log")), txt = FileSpec::FromUTF8(P("run.txt"));
  bool known = false;
  EXPECT_TRUE(FileIsOfType(log, FourCC("LOG "), 0, &known));
  EXPECT_FALSE(FileIsOfType(txt, FourCC("LOG "), 0, &known));
  const std::uint32_t ids[] = {5000, FourCC("LOG ")};
  EXPECT_TRUE(FileIsOfAnyType(log, ids, 2, 1, &known));
  EXPECT_TRUE(known);
  EXPECT_FALSE(FileIsOfAnyType(txt, ids, 2, 1, &known));
  EXPECT_TRUE(FileIsOfAnyType(txt, ids, 0, 1, &known));  // no ids: any file
  EXPECT_FALSE(known);
}

}  // namespace

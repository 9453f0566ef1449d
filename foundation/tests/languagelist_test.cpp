#include "foundation/GLanguage.h"
#include "foundation/GLanguageList.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}
}  // namespace

TEST(LanguageList, EntriesSurviveTheListFile)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/strings_deDE.lng",
              "StringTable German WinAnsiEncoding\nString 921032 \"Deutsch\"\nString 921033 \"Doitsu\"\nEnd\n");
    GLanguageList list;
    list.SetScript(0);
    list.SetPathAndLoad(PathOf(dir + "/languages.lst"));
    EXPECT_EQ(list.GetCount(), 0);
    GLanguageInfo& de = list.FindOrAdd(PathOf(dir + "/strings_deDE.lng"));
    EXPECT_EQ(de.languageID.ToUTF8(), "deDE");
    EXPECT_EQ(de.romanName.ToUTF8(), "Deutsch");
    EXPECT_EQ(de.japaneseName.ToUTF8(), "Doitsu");
    EXPECT_EQ(&list.FindOrAdd(PathOf(dir + "/STRINGS_DEDE.LNG")), &de);  // same path, other case
    list.Save();

    GLanguageList again;
    again.SetScript(1);
    again.SetPathAndLoad(PathOf(dir + "/languages.lst"));
    ASSERT_EQ(again.GetCount(), 1);
    GString name;
    again.GetDisplayName(GString("deDE"), name);
    EXPECT_EQ(name.ToUTF8(), "Doitsu");
    GString id;
    again.FindIDByDisplayName(GString("Doitsu"), id);
    EXPECT_EQ(id.ToUTF8(), "deDE");
    again.FindIDByDisplayName(GString("English"), id);
    EXPECT_EQ(id.ToUTF8(), "enUS");
    again.FindIDByDisplayName(GString("Klingon"), id);
    EXPECT_TRUE(id.IsEmpty());
    again.GetDisplayName(GString("jaJA"), name);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(again.GetRomanName(GString("enUS")).ToUTF8(), "English");

    // A damaged list file keeps the entries before the damage.
    std::ifstream in(dir + "/languages.lst", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    WriteFile(dir + "/broken.lst", bytes + bytes.substr(2, 30));
    GLanguageList broken;
    broken.SetPathAndLoad(PathOf(dir + "/broken.lst"));
    EXPECT_EQ(broken.GetCount(), 1);
}

TEST(StringFiles, DirectivesCommentsAndPieces)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/x.lng",
              "StringTable Spanish WinAnsiEncoding\n"
              "// unit names\n"
              "String Next, \"uno\"\n"
              "String 1300 \"Points\"\n"
              "/* a comment\n over lines */\n"
              "#ifdef VB_OS_MACOSX\n"
              "String 1302 \"Inches\"\n"
              "#ifdef WIN\n"
              "String 1303 \"nested\"\n"
              "#endif\n"
              "#endif\n"
              "#ifdef WIN\n"
              "String 1302 \"Centimeters\"\n"
              "#endif\n"
              "#ifndef VB_OS_LINUX\n"
              "String 1304 \"not linux\"\n"
              "#endif\n"
              "String 1305 \"a\"\n"
              "   \"b\"\n"
              "   \"c\"\n"
              "End\n"
              "String 1306 \"after the end\"\n");
    GStringFileReader reader(PathOf(dir + "/x.lng"));
    EXPECT_EQ(reader.ReadLanguage().ToUTF8(), "esES");
    reader.Load();
    auto text = [](int32_t id) { return GLookupStringRef(GString("esES"), id).ToUTF8(); };
    EXPECT_EQ(text(1), "uno");
    EXPECT_EQ(text(1300), "Points");
    EXPECT_EQ(text(1302), "Centimeters");
    EXPECT_EQ(text(1303), "");
    EXPECT_EQ(text(1304), "not linux");
    EXPECT_EQ(text(1305), "abc");
    EXPECT_EQ(text(1306), "");
}

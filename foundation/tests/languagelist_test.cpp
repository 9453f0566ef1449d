/*
 * Exercises the language list and the string files behind it, using small files written to a
 * scratch folder. A string file opens a table for one language, its numbered strings go into a
 * table shared by the whole program, and the list takes a language's roman and Japanese names from
 * strings 921032 and 921033. Other tests follow the reader through comments, conditions and table
 * ends, watch its hooks with a recording subclass, and check the cache of file descriptions.
 * String tables and cached descriptions are not tied to a test's local objects.
 */
#include "foundation/GException.h"
#include "foundation/GLanguage.h"
#include "foundation/GLanguageList.h"
#include "foundation/GPlatform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {
// Binary mode keeps the bytes as given, and an existing file is replaced. The stream closes on
// return, so a reader opened next finds the whole content.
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
    // No list file exists yet, so nothing is loaded, but the path stays set and is where Save
    // writes later.
    list.SetPathAndLoad(PathOf(dir + "/languages.lst"));
    EXPECT_EQ(list.GetCount(), 0);
    GLanguageInfo& de = list.FindOrAdd(PathOf(dir + "/strings_deDE.lng"));
    EXPECT_EQ(de.languageID.ToUTF8(), "deDE");
    EXPECT_EQ(de.romanName.ToUTF8(), "Deutsch");
    EXPECT_EQ(de.japaneseName.ToUTF8(), "Doitsu");
    // Comparing addresses shows that the second call found the entry instead of adding an equal
    // one; the count of 1 after reloading confirms it.
    EXPECT_EQ(&list.FindOrAdd(PathOf(dir + "/STRINGS_DEDE.LNG")), &de);  // same path, other case
    list.Save();

    GLanguageList again;
    again.SetScript(1);
    again.SetPathAndLoad(PathOf(dir + "/languages.lst"));
    ASSERT_EQ(again.GetCount(), 1);
    GString name;
    // Script 1 selects the Japanese name, script 0 the roman one. The search by display name goes
    // by the same script, which is why "Doitsu" finds deDE.
    again.GetDisplayName(GString("deDE"), name);
    EXPECT_EQ(name.ToUTF8(), "Doitsu");
    GString id;
    again.FindIDByDisplayName(GString("Doitsu"), id);
    EXPECT_EQ(id.ToUTF8(), "deDE");
    // English is found although the list holds only deDE, so enUS needs no entry.
    again.FindIDByDisplayName(GString("English"), id);
    EXPECT_EQ(id.ToUTF8(), "enUS");
    // The id still holds "enUS" from the last search, so a miss has to clear its output. The same
    // goes for name below, which held "Doitsu".
    again.FindIDByDisplayName(GString("Klingon"), id);
    EXPECT_TRUE(id.IsEmpty());
    again.GetDisplayName(GString("jaJA"), name);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(again.GetRomanName(GString("enUS")).ToUTF8(), "English");

    // A damaged list file keeps the entries before the damage.
    std::ifstream in(dir + "/languages.lst", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A whole list is followed by up to 30 of its own bytes, taken from offset 2, so the damage
    // begins only after the complete entry.
    WriteFile(dir + "/broken.lst", bytes + bytes.substr(2, 30));
    GLanguageList broken;
    broken.SetPathAndLoad(PathOf(dir + "/broken.lst"));
    EXPECT_EQ(broken.GetCount(), 1);
}

TEST(LanguageList, ANewListTakesTheSystemsScript)
{
    // The two names are set in memory, without a string file, and GetDisplayName finds them though
    // nothing was added to the list.
    GLanguageTable* t = GGetLanguageTable(GString("xxXX"));
    t->SetString(921032, GString("Roman"), nullptr);
    t->SetString(921033, GString("Kana"), nullptr);
    GLanguageList list;
    GString name;
    list.GetDisplayName(GString("xxXX"), name);
    EXPECT_EQ(name.ToUTF8(), GPlatform::CanShowJapaneseScript() ? "Kana" : "Roman");
    list.SetScript(0);
    list.GetDisplayName(GString("xxXX"), name);
    EXPECT_EQ(name.ToUTF8(), "Roman");
    // The table is shared, so it would still answer for xxXX in later tests if it stayed.
    GRemoveLanguage(GString("xxXX"));
}

TEST(StringFiles, DirectivesCommentsAndPieces)
{
    std::string dir = MakeScratchFolder();
    // WIN counts as defined, the VB_OS symbols do not. The nested "#ifdef WIN" lies in a skipped
    // block, so 1303 stays out although its own condition holds, and the first "#endif" closes
    // only the inner level. 1302 is therefore set once, by the later block.
    WriteFile(dir + "/x.lng", "StringTable Spanish WinAnsiEncoding\n"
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
    // Looks in the shared esES table that Load filled, not in the reader; an id that was skipped
    // gives an empty text.
    auto text = [](int32_t id) { return GLookupStringRef(GString("esES"), id).ToUTF8(); };
    // "Next" takes the place of a number; for the first string of the table it gives id 1.
    EXPECT_EQ(text(1), "uno");
    EXPECT_EQ(text(1300), "Points");
    EXPECT_EQ(text(1302), "Centimeters");
    EXPECT_EQ(text(1303), "");
    EXPECT_EQ(text(1304), "not linux");
    EXPECT_EQ(text(1305), "abc");
    EXPECT_EQ(text(1306), "");
}

namespace {
// A reader that records the hooks it is given and knows one more directive.
class RecordingReader : public GStringFileReaderBase {
public:
    using GStringFileReaderBase::GStringFileReaderBase;
    std::vector<std::string> events;

protected:
    void OnBeginRead() override { events.push_back("begin"); }
    void OnEndRead() override { events.push_back("end"); }
    void OnBeginTable() override { events.push_back("table " + GetLanguage().ToUTF8()); }
    // The text is recorded and not passed to the base class, so the events show just what the
    // reader delivered and in which order.
    void AddString(int32_t id, const GString& text) override
    {
        events.push_back(std::to_string(id) + "=" + text.ToUTF8());
    }
    // True lets the table go on, false ends it. The word reader stands just behind the directive,
    // so for "#define EXTRA" NextWord yields EXTRA, and the later "#ifdef EXTRA" lets string 6
    // through.
    bool HandleUnknownDirective(const GString& word, GStringFileWordReader& reader) override
    {
        if (word.ToUTF8() != "#define")
            return false;
        GString symbol;
        reader.NextWord(symbol);
        DefineSymbol(symbol);
        reader.SkipRestOfLine();
        return true;
    }
};
}  // namespace

TEST(StringFiles, HooksAndTableEnds)
{
    std::string dir = MakeScratchFolder();
    // Words behind the encoding or behind a closing quote are passed over. String 7 has no piece
    // on its own line and is reported with an empty text; 1305 in the test above could go on over
    // several lines because its first piece stood beside the id.
    WriteFile(dir + "/h.lng", "// StringTable French WinAnsiEncoding in a comment starts nothing\n"
                              "StringTable French WinAnsiEncoding trailing words\n"
                              "String 5 \"five\" ignored\n"
                              "#define EXTRA\n"
                              "#ifdef EXTRA\n"
                              "String 6 \"six\"\n"
                              "#endif\n"
                              "String 7\n"
                              "\"on the next line\"\n"
                              "String 8 \"lost\"\n"
                              "StringTable German WinAnsiEncoding\n"
                              "/* comment*/String 9 \"nine\"\n"
                              "#pragma\n"
                              "String 10 \"after\"\n");
    RecordingReader reader(PathOf(dir + "/h.lng"));
    reader.Read();
    // The quoted piece on its own line ends the first table; "String 8" is skipped
    // outside a table; "*/" gives back the rest of its word; an unknown directive
    // ends the second table.
    const std::vector<std::string> expected = {"begin", "table frFR", "5=five", "6=six",
                                               "7=",    "table deDE", "9=nine", "end"};
    EXPECT_EQ(reader.events, expected);
    EXPECT_EQ(reader.GetLanguage().ToUTF8(), "deDE");  // the last table read
    EXPECT_TRUE(reader.IsSymbolDefined(GString("WIN")));

    // The plain reader ends its table at the unknown directive.
    GStringFileReader plain(PathOf(dir + "/h.lng"));
    // String 5 comes from the first table and 9 from the second; 6 and 7 follow the "#define" and
    // are skipped.
    EXPECT_EQ(plain.Load(), 2);  // "#define" is unknown to it: its first table ends there
    EXPECT_EQ(GLookupStringRef(GString("deDE"), 9).ToUTF8(), "nine");
    EXPECT_EQ(GLookupStringRef(GString("deDE"), 10).ToUTF8(), "");
    // ReadLanguage answers with the first table's language, even after Load has gone on to the
    // German one.
    EXPECT_EQ(plain.ReadLanguage().ToUTF8(), "frFR");
    // A missing file raises the stream's exception.
    GStringFileReader missing(PathOf(dir + "/none.lng"));
    // The constructor stands outside the check: naming an absent file raises nothing until it is
    // read.
    EXPECT_THROW(missing.Load(), GException);
}

TEST(StringFiles, DescriptionsAreCachedPerPath)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/d.lng", "StringTable German WinAnsiEncoding\nString 1 \"eins\"\nEnd\n");
    const GStringFileInfo* info = GStringFileInfoCache::GetInfo(PathOf(dir + "/d.lng"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->language.ToUTF8(), "deDE");
    // The description made at the first request is the one answered later.
    WriteFile(dir + "/d.lng", "StringTable French WinAnsiEncoding\nEnd\n");
    EXPECT_EQ(GStringFileInfoCache::GetInfo(PathOf(dir + "/d.lng")), info);
    // A file that cannot be read has no description, and none is kept for it.
    EXPECT_EQ(GStringFileInfoCache::GetInfo(PathOf(dir + "/missing.lng")), nullptr);
    WriteFile(dir + "/missing.lng", "StringTable Spanish WinAnsiEncoding\nEnd\n");
    const GStringFileInfo* late = GStringFileInfoCache::GetInfo(PathOf(dir + "/missing.lng"));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->language.ToUTF8(), "esES");
    // Only after this does the rewritten d.lng show. The info pointer is fetched anew rather than
    // used across the clearing.
    GStringFileInfoCache::Clear();
    info = GStringFileInfoCache::GetInfo(PathOf(dir + "/d.lng"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->language.ToUTF8(), "frFR");
}

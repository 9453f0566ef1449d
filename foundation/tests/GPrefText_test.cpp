/*
 * Checks that preference text survives writing and reading, that damaged text yields the sections
 * read before the damage, and that the string dump takes its target folder from a prefs file. A
 * GPrefText is filled in memory, turned to bytes by GWritePrefText and parsed back by
 * GReadPrefText. The dump test works on a real file in the program's own folder, so it must remove
 * what it leaves there.
 */
#include "../src/GPrefText.h"
#include "foundation/GFile.h"
#include "foundation/GLanguage.h"
#include "foundation/GPathName.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {
std::string T(const GString& s) { return s.ToUTF8(); }
GBuffer Ascii(const std::string& s) { return GBuffer(s.data(), int32_t(s.size())); }
}  // namespace

TEST(PrefText, RoundTrip)
{
    GPrefText p;
    p.Get("General").Set("Unit", GString("mm"));
    // The lone line feed comes back as a carriage return and line feed, while the existing pair,
    // the quote and the backslash come back unchanged.
    p.Get("General").Set("Odd", GString::FromUTF8("a\nb\r\nc\\\"d\xC3\xA9"));
    p.Get("Empty");
    p.Get("Other").Set("k", GString("v"));
    GBuffer bytes = GWritePrefText(p, GUnicodeEncoding::GetInstance());
    // 0xFF is the first byte of the little-endian UTF-16 mark, FF FE.
    EXPECT_EQ(bytes.GetData()[0], 0xFF);
    GPrefText q;
    ASSERT_TRUE(GReadPrefText(bytes, GUnicodeEncoding::GetInstance(), q));
    ASSERT_EQ(q.sections.size(), 2u);  // the section without keys is not written
    EXPECT_EQ(T(*q.Get("General").Find("Unit")), "mm");
    EXPECT_EQ(T(*q.Get("General").Find("Odd")), "a\r\nb\r\nc\\\"d\xC3\xA9");
    EXPECT_EQ(T(*q.Get("Other").Find("k")), "v");
}

TEST(PrefText, DamagedInput)
{
    GPrefText p;
    EXPECT_FALSE(GReadPrefText(GBuffer(), nullptr, p));
    EXPECT_FALSE(GReadPrefText(Ascii("   \r\n "), nullptr, p));
    // Section A also shows that text after the closing quote of a value is ignored and that a
    // backslash before an ordinary letter stays.
    std::string text = "#BEGINPREFS\r\n\"A\"\r\n#BEGINDICT\r\n\"k\" \"v\" trailing\r\n\"x\\y\" \"1\"\r\n#ENDDICT\r\n"
                       "\"B\"\r\n#BEGINDICT\r\n\"k\" \"v\"\r\n\r\n\"l\" \"w\"\r\n#ENDDICT\r\n"
                       "\"C\"\r\n#BEGINDICT\r\n\"k\" \"v\"\r\n#ENDDICT\r\n#ENDPREFS\r\n";
    EXPECT_TRUE(GReadPrefText(Ascii(text), GASCIIEncoding::GetInstance(), p));
    ASSERT_EQ(p.sections.size(), 1u);  // B has an empty line: dropped, C is not read
    EXPECT_EQ(T(*p.Get("A").Find("k")), "v");
    EXPECT_EQ(T(*p.Get("A").Find("x\\y")), "1");
    // A line starting with an unknown # word ends the section, so "z" is not read. The single
    // entry also shows that reading replaces what p held before.
    std::string hashEnd = "#BEGINPREFS \"A\" #BEGINDICT\n\"k\" \"v\"\n#STOP here\n\"z\" \"q\"\n";
    EXPECT_TRUE(GReadPrefText(Ascii(hashEnd), GASCIIEncoding::GetInstance(), p));
    EXPECT_EQ(p.Get("A").entries.size(), 1u);
    // The result is still true, but the section with the open string is dropped. Find is used
    // below because Get would create the section.
    std::string open = "#BEGINPREFS \"A\" #BEGINDICT\n\"k\" \"never closed";
    EXPECT_TRUE(GReadPrefText(Ascii(open), GASCIIEncoding::GetInstance(), p));
    EXPECT_EQ(p.Find("A"), nullptr);
    // Big-endian UTF-16 with its mark.
    std::string be = "\xFE\xFF";
    // Each ASCII character becomes a zero byte and itself, so "k" is 00 6B.
    for (char c : std::string("#BEGINPREFS \"S\" #BEGINDICT\n\"k\" \"v\"\n#ENDDICT #ENDPREFS")) {
        be += '\0';
        be += c;
    }
    EXPECT_TRUE(GReadPrefText(Ascii(be), nullptr, p));
    EXPECT_EQ(T(*p.Get("S").Find("k")), "v");
}

TEST(PrefText, StringDumpUsesOutputFolder)
{
    GPathName prefs(GPathName(GPathName::kProgramFile).GetParent());
    prefs.AppendString(GString("LentivaStringFiles.prefs"));
    std::string dir = MakeScratchFolder();
    GPrefText p;
    p.Get("General").Set("OutputFolder", PathOf(dir).GetPath());
    GWriteFileAtomically(prefs, GWritePrefText(p, GUnicodeEncoding::GetInstance()));
    GDumpStringTables(GString("t1"));
    GPathName strings = PathOf(dir + "/StringFiles");
    int runs = 0;
    for (GFileSystemIterator it(strings, 2); !it.AtEnd(); ++it) {
        ++runs;
        GString name;
        it.get()->GetName(name);
        // rfind with start 0 is a prefix test: it can match only at the front.
        EXPECT_EQ(T(name).rfind("strings from run t1 UTC_", 0), 0u) << T(name);
        GPathName en(*it.get());
        en.AppendString(GString("__StringFile_enUS_0.lng"));
        EXPECT_TRUE(en.FileExists());
    }
    EXPECT_EQ(runs, 1);
    // Without a value the prefs file's folder is taken and written back.
    GPrefText empty;
    empty.Get("General").Set("Other", GString("x"));
    // Overwrites the first prefs file, so the folder stored for run t1 is gone.
    GWriteFileAtomically(prefs, GWritePrefText(empty, GUnicodeEncoding::GetInstance()));
    GDumpStringTables(GString("t2"));
    GBuffer bytes;
    GFileInStream(prefs).ReadAll(bytes);
    GPrefText back;
    ASSERT_TRUE(GReadPrefText(bytes, GUnicodeEncoding::GetInstance(), back));
    ASSERT_NE(back.Get("General").Find("OutputFolder"), nullptr);
    EXPECT_TRUE(GPathName(*back.Get("General").Find("OutputFolder")) == prefs.GetParent());
    EXPECT_EQ(T(*back.Get("General").Find("Other")), "x");
    GPathName dumped(prefs.GetParent());
    dumped.AppendString(GString("StringFiles"));
    dumped.DeleteFolderTree(1 | 2 | 8, 2 | 8);
    // A prefs file left here would steer later dumps from this program folder.
    prefs.RemoveFile();
}

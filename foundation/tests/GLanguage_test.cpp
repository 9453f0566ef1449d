#include "foundation/GException.h"
#include "foundation/GFile.h"
#include "foundation/GLanguage.h"
#include "foundation/GLibrary.h"
#include "foundation/GLocalizedString.h"
#include "foundation/GPathName.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <vector>

#include <fstream>
#include <string>

namespace {
std::string T(const GString& s) { return s.ToUTF8(); }
GString L(const char* s) { return GString(s); }

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}
}  // namespace

TEST(Language, BuiltinMessages)
{
    EXPECT_EQ(T(GGetString(2453)), "Unexpected end of data");
    EXPECT_EQ(T(GGetString(40010)), "File or directory not found or incomplete path name");
    EXPECT_EQ(T(GGetString(40079)), "Opening %1 in the application %2");
    EXPECT_EQ(T(GGetString(40094)).substr(0, 28), "The application could not op");
    EXPECT_EQ(T(GGetString(40270)), "Random generator already initialised");
    EXPECT_EQ(T(GGetString(7203)), "Portable Document Format (PDF)");
    EXPECT_TRUE(GGetString(123456).IsEmpty());
}

TEST(Language, ChainAndTables)
{
    GLanguageTable* neutral = GGetLanguageTable(L("Neutral"));
    GLanguageTable* en = GGetLanguageTable(L("enUS"));
    en->SetString(900001, L("english"), nullptr);
    neutral->SetString(900001, L("neutral"), nullptr);
    EXPECT_EQ(T(GGetString(900001)), "neutral");
    GLanguageTable* de = GGetLanguageTable(L("deDE"));
    de->SetString(900002, L("deutsch"), nullptr);
    en->SetString(900003, L("only english"), nullptr);
    EXPECT_TRUE(GSetCurrentLanguage(L("deDE")));
    EXPECT_EQ(T(GGetString(900003)), "only english");
    EXPECT_EQ(T(GGetString(900002)), "deutsch");
    GRemoveLanguage(L("deDE"));
    GString cur;
    GGetCurrentLanguage(cur);
    EXPECT_EQ(T(cur), "enUS");
    GRemoveLanguage(L("enUS"));
    EXPECT_NE(GFindLanguageTable(L("enUS")), nullptr);
    EXPECT_FALSE(GSetCurrentLanguage(L("xxYY")));
    GGetCurrentLanguage(cur);
    EXPECT_EQ(T(cur), "enUS");
    en->AddString(900004, L("first"), nullptr);
    en->AddString(900004, L("second"), nullptr);
    EXPECT_EQ(T(GGetString(900004)), "first");
    en->SetString(900004, L("third"), nullptr);
    EXPECT_EQ(T(GGetString(900004)), "third");
    en->SetString(900010, L("a"), nullptr);
    GStringArray list;
    GGetStringList(900010, list);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST(Language, RegisterTable)
{
    const GStringTableEntry entries[] = {{5, "five"}, {-1, "six"}, {-1, "seven"}, {9, "nine"}, {-1, "a\nb\rc\r\nd"}};
    GRegisterStringTable(GBuffer("frFR"), "WinAnsiEncoding", entries, 5, false);
    GLanguageTable* fr = GFindLanguageTable(L("frFR"));
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(T(*fr->FindString(7)), "seven");
    EXPECT_EQ(T(*fr->FindString(10)), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(fr->FindString(8), nullptr);
    const GStringTableEntry again[] = {{5, "other"}};
    GRegisterStringTable(GBuffer("frFR"), "WinAnsiEncoding", again, 1, false);
    EXPECT_EQ(T(*fr->FindString(5)), "five");
    const GStringTableEntry hex[] = {{1, "48690a\\n"}};
    GRegisterStringTable(GBuffer("frFR"), "WinAnsiEncoding", hex, 1, true);
    EXPECT_EQ(T(*fr->FindString(1)), "Hi\n\r\n");
    EXPECT_EQ(GGetEncodingByName(GBuffer("WinAnsiEncoding")), GWinAnsiEncoding::GetInstance());
    EXPECT_EQ(GGetEncodingByName(GBuffer("winansiencoding")), nullptr);
    EXPECT_EQ(T(GLanguageTag(L("zhTW"))), "zh-Hant");
    EXPECT_EQ(T(GLanguageTag(L("deDE"))), "de-DE");
}

TEST(Language, StringFileNames)
{
    auto matches = [](const char* name) {
        GPathName p(GString((std::string("C:/x/") + name).c_str()));
        return p.IsStringFile(GString("AB"), 10, 20, 2, GString("enUS"));
    };
    EXPECT_TRUE(matches("ab15xx_enus.lng"));
    EXPECT_FALSE(matches("AB21enUS.LNG"));
    EXPECT_FALSE(matches("AB15frFR.lng"));
    EXPECT_FALSE(matches("AB15.txt"));
}

TEST(Language, StringFilesLoadOnDemandAndDump)
{
    std::string dir = MakeScratchFolder();
    // A string file in WinAnsi with a quoted text in two pieces, "Next," and an escape.
    WriteFile(dir + "/QX10_deDE.lng", "StringTable deDE WinAnsiEncoding\r\n"
                                      "\tString\t700,\t\"Gr\xfc\xdf"
                                      "e \"\r\n"
                                      "\t\t\"Welt\"\r\n"
                                      "\tString\tNext,\t\"Zeile\\nzwei \\\"q\\\"\"\r\n"
                                      "EndStringTable\r\n");
    WriteFile(dir + "/QX10_broken.lng", "StringTable deDE WinAnsiEncoding\r\n\tString\t99999999999999,\t\"x\r\n");
    GSetStringFileSearch(PathOf(dir), GString("QX"), 10, 10, 2);
    GLanguageTable* de = GFindLanguageTable(L("deDE"));
    ASSERT_NE(de, nullptr);
    ASSERT_NE(de->FindString(700), nullptr);
    EXPECT_EQ(T(*de->FindString(700)), "Gr\xC3\xBC\xC3\x9F"
                                       "e Welt");
    EXPECT_EQ(T(*de->FindString(701)), "Zeile\r\nzwei \"q\"");
    GString out;
    EXPECT_TRUE(GLookupString(L("deDE"), 700, out));
    // Unknown language: loading is tried once.
    EXPECT_FALSE(GSetCurrentLanguage(L("itIT")));
    // The dump writes every table and reads back the same texts.
    std::string dumpDir = MakeScratchFolder();
    GSetStringDumpPrefix(GString("t"));
    GWriteStringFiles(PathOf(dumpDir));
    GPathName file = PathOf(dumpDir + "/t__StringFile_deDE_0.lng");
    ASSERT_TRUE(file.FileExists());
    de->SetString(700, L("changed"), nullptr);
    GStringFileReader reader(file);
    EXPECT_GT(reader.Load(), 0);
    EXPECT_EQ(T(*de->FindString(700)), "Gr\xC3\xBC\xC3\x9F"
                                       "e Welt");
    EXPECT_EQ(T(*de->FindString(701)), "Zeile\r\nzwei \"q\"");
    GPathName en = PathOf(dumpDir + "/t__StringFile_enUS_0.lng");
    EXPECT_TRUE(en.FileExists());
    // A folder that cannot take the files: the writing fails and leaves the
    // tables as they were, not marked busy.
    EXPECT_THROW(GWriteStringFiles(PathOf(dumpDir + "/t__StringFile_deDE_0.lng/inside")), GException);
    EXPECT_EQ(de->busy, 0);
    EXPECT_EQ(GGetLanguageTable(L("enUS"))->busy, 0);
    GSetStringDumpPrefix(GString(""));  // the prefix is process-wide: later dumps go without it
}

TEST(Language, StringFileFolderLoadsWcFilesAtOnce)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/WC10_frFR.lng",
              "StringTable frFR WinAnsiEncoding\r\n\tString\t910001,\t\"wc texte\"\r\nEndStringTable\r\n");
    WriteFile(dir + "/QY10_itIT.lng",
              "StringTable itIT WinAnsiEncoding\r\n\tString\t910002,\t\"testo\"\r\nEndStringTable\r\n");
    WriteFile(dir + "/QY99_esES.lng",
              "StringTable esES WinAnsiEncoding\r\n\tString\t910003,\t\"no\"\r\nEndStringTable\r\n");
    GPathName folder;
    GString prefix;
    int32_t lo = 0, hi = 0, digits = 0;
    GClearStringFileSearch();
    // A "wc" string file in the folder: every matching file is read now and no
    // search settings are stored.
    GSetStringFileFolder(PathOf(dir), GString("QY"), 10, 10, 2);
    EXPECT_FALSE(GGetStringFileSearch(folder, prefix, lo, hi, digits));
    GLanguageTable* fr = GGetLanguageTable(L("frFR"));
    GLanguageTable* it = GGetLanguageTable(L("itIT"));
    ASSERT_NE(fr->FindString(910001), nullptr);
    EXPECT_EQ(T(*fr->FindString(910001)), "wc texte");
    ASSERT_NE(it->FindString(910002), nullptr);
    EXPECT_EQ(T(*it->FindString(910002)), "testo");
    EXPECT_EQ(GGetLanguageTable(L("esES"))->FindString(910003), nullptr);  // version 99 is outside 10..10

    // Without one, the settings are stored and the languages of the matching files listed.
    std::string later = MakeScratchFolder();
    WriteFile(later + "/QZ12_nlNL.lng",
              "StringTable nlNL WinAnsiEncoding\r\n\tString\t910004,\t\"tekst\"\r\nEndStringTable\r\n");
    WriteFile(later + "/QZ12_ptBR.lng",
              "StringTable ptBR WinAnsiEncoding\r\n\tString\t910005,\t\"texto\"\r\nEndStringTable\r\n");
    // A second file of one language (another version) is listed again: the language
    // list drops repeats, the scan reports every file.
    WriteFile(later + "/QZ13_nlNL.lng",
              "StringTable nlNL WinAnsiEncoding\r\n\tString\t910006,\t\"meer\"\r\nEndStringTable\r\n");
    WriteFile(later + "/QZ12_notes.txt", "not a string file");
    GSetStringFileFolder(PathOf(later), GString("QZ"), 11, 13, 2);
    ASSERT_TRUE(GGetStringFileSearch(folder, prefix, lo, hi, digits));
    EXPECT_EQ(T(prefix), "QZ");
    EXPECT_EQ(lo, 11);
    EXPECT_EQ(hi, 13);
    EXPECT_EQ(digits, 2);
    GStringArray langs;
    langs.Append(L("stale"));
    GListStringFileLanguages(langs);
    std::vector<std::string> names;
    for (int32_t i = 0; i < langs.GetCount(); ++i)
        names.push_back(T(langs[i]));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"nlNL", "nlNL", "ptBR"}));
    EXPECT_EQ(GLoadStringFilesForLanguage(L("nlNL")), 2);
    ASSERT_NE(GFindLanguageTable(L("nlNL")), nullptr);
    EXPECT_EQ(T(*GFindLanguageTable(L("nlNL"))->FindString(910004)), "tekst");

    // No settings: no languages.
    GClearStringFileSearch();
    GListStringFileLanguages(langs);
    EXPECT_EQ(langs.GetCount(), 0);
    EXPECT_EQ(GLoadStringFilesForLanguage(L("nlNL")), 0);
    GRemoveLanguage(L("frFR"));
    GRemoveLanguage(L("itIT"));
    GRemoveLanguage(L("nlNL"));
    GRemoveLanguage(L("ptBR"));
    GRemoveLanguage(L("esES"));
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(later);
}

TEST(Language, UnescapeString)
{
    struct {
        std::u16string in;
        std::u16string out;
    } rows[] = {
        {u"a\\tb", u"a\tb"},
        {u"a\tb\nc", u"a\tb\nc"},
        {u"q\\\"x\\'y\\\\z", u"q\"x'y\\z"},
        {u"\u00A5n\u0080t", u"\r\n\t"},
        {u"plain", u"plain"},
    };
    for (auto& r : rows) {
        GString s(reinterpret_cast<const unsigned char*>(r.in.data()), int32_t(2 * r.in.size()),
                  GUnicodeEncoding::GetInstance());
        GUnescapeString(s);
        EXPECT_EQ(s.GetEncoding(), GUnicodeEncoding::GetInstance());
        GString want(reinterpret_cast<const unsigned char*>(r.out.data()), int32_t(2 * r.out.size()),
                     GUnicodeEncoding::GetInstance());
        EXPECT_TRUE(s == want) << T(s) << " / " << T(want);
    }
    GString ascii("x\\ty");
    GUnescapeString(ascii);
    EXPECT_EQ(T(ascii), "x\ty");
    EXPECT_EQ(ascii.GetEncoding(), GUnicodeEncoding::GetInstance());
}

// One quoted piece per line: what follows it on its line is not text, not even a
// quoted piece (a comment that quotes, a second piece), while the next line continues.
TEST(Language, StringFileTakesOneQuotedPiecePerLine)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/pieces.lng", "StringTable yyYY WinAnsiEncoding\r\n"
                                   "\tString\t10,\t\"a\" \"b\"\r\n"
                                   "\tString\t11,\t\"c\"\t// was \"x\"\r\n"
                                   "\tString\t12,\t\"d\" \"ignored\"\r\n"
                                   "\t\t\"e\" \"ignored too\"\r\n"
                                   "EndStringTable\r\n");
    GStringFileReader reader(PathOf(dir + "/pieces.lng"));
    EXPECT_EQ(reader.Load(), 3);
    GLanguageTable* t = GFindLanguageTable(L("yyYY"));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->FindString(12), nullptr);
    EXPECT_EQ(T(*t->FindString(10)), "a");
    EXPECT_EQ(T(*t->FindString(11)), "c");
    EXPECT_EQ(T(*t->FindString(12)), "de");
}

// Only a quoted piece directly after the identifier is a text: another word there leaves
// the text empty and, read as the next word, ends the table (a comment is still a comment).
TEST(Language, StringFileTextFollowsTheIdentifier)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/after.lng", "StringTable xwXW WinAnsiEncoding\r\n"
                                  "\tString\t20, // a note \"not the text\"\r\n"
                                  "\tString\t21, \"twenty-one\"\r\n"
                                  "\tString\t22, = \"lost\"\r\n"
                                  "\tString\t23, \"after the end\"\r\n");
    GStringFileReader reader(PathOf(dir + "/after.lng"));
    EXPECT_EQ(reader.Load(), 3);
    GLanguageTable* t = GFindLanguageTable(L("xwXW"));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->FindString(20), nullptr);
    EXPECT_EQ(T(*t->FindString(20)), "");
    EXPECT_EQ(T(*t->FindString(21)), "twenty-one");
    ASSERT_NE(t->FindString(22), nullptr);
    EXPECT_EQ(T(*t->FindString(22)), "");
    EXPECT_EQ(t->FindString(23), nullptr);
}

// Only a backslash escapes inside a quoted text: the bytes 0x80 and 0xA5 are
// characters of the table's encoding (the euro sign of WinAnsi, the second byte
// of a Shift-JIS katakana) even right before the closing quote.
TEST(Language, StringFileTextEscapesOnlyWithBackslash)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/euro.lng", "StringTable xeXE WinAnsiEncoding\r\n"
                                 "\tString\t1, \"5 \x80\"\r\n"
                                 "\tString\t2, \"\xA5n\\n\\q\"\r\n"
                                 "\tString\t3, \"after\"\r\n");
    GStringFileReader reader(PathOf(dir + "/euro.lng"));
    EXPECT_EQ(reader.Load(), 3);
    GLanguageTable* t = GFindLanguageTable(L("xeXE"));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->FindString(1), nullptr);
    EXPECT_EQ(T(*t->FindString(1)), "5 \u20AC");
    ASSERT_NE(t->FindString(2), nullptr);
    EXPECT_EQ(T(*t->FindString(2)), "\u00A5n\r\n\\q");
    ASSERT_NE(t->FindString(3), nullptr);
    EXPECT_EQ(T(*t->FindString(3)), "after");

    WriteFile(dir + "/kana.lng", "StringTable xkXK ShiftJISEncoding\r\n"
                                 "\tString\t1, \"\x83\x80\"\r\n"
                                 "\tString\t2, \"x\"\r\n");
    GStringFileReader kana(PathOf(dir + "/kana.lng"));
    EXPECT_EQ(kana.Load(), 2);
    GLanguageTable* k = GFindLanguageTable(L("xkXK"));
    ASSERT_NE(k, nullptr);
    ASSERT_NE(k->FindString(1), nullptr);
    EXPECT_EQ(T(*k->FindString(1)), "\u30E0");
    ASSERT_NE(k->FindString(2), nullptr);
}

// An identifier word is read as its leading decimal digits (none give 0); only the word
// "Next," with its comma means the identifier after the previous one.
TEST(Language, StringFileIdentifierWords)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/ids.lng", "StringTable wwWW WinAnsiEncoding\r\n"
                                "\tString\t12abc,\t\"twelve\"\r\n"
                                "\tString\tNext,\t\"thirteen\"\r\n"
                                "\tString\tNext\t\"plain\"\r\n"
                                "\tString\tNext,\t\"one\"\r\n"
                                "EndStringTable\r\n");
    GStringFileReader reader(PathOf(dir + "/ids.lng"));
    EXPECT_EQ(reader.Load(), 4);
    GLanguageTable* t = GFindLanguageTable(L("wwWW"));
    ASSERT_NE(t, nullptr);
    for (int32_t id : {12, 13, 0, 1})
        ASSERT_NE(t->FindString(id), nullptr) << id;
    EXPECT_EQ(T(*t->FindString(12)), "twelve");
    EXPECT_EQ(T(*t->FindString(13)), "thirteen");
    EXPECT_EQ(T(*t->FindString(0)), "plain");
    EXPECT_EQ(T(*t->FindString(1)), "one");
}

TEST(Language, StringFileIdentifierLimits)
{
    // "Next" after the largest identifier has no identifier to take: the line is skipped.
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/limits.lng", "StringTable xxXX WinAnsiEncoding\r\n"
                                   "\tString\t2147483647,\t\"last\"\r\n"
                                   "\tString\tNext,\t\"wrapped\"\r\n"
                                   "\tString\t-5,\t\"negative\"\r\n"
                                   "\tString\tNext,\t\"after negative\"\r\n"
                                   "EndStringTable\r\n");
    GStringFileReader reader(PathOf(dir + "/limits.lng"));
    EXPECT_EQ(reader.Load(), 3);
    GLanguageTable* t = GFindLanguageTable(L("xxXX"));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->FindString(INT32_MAX), nullptr);
    EXPECT_EQ(T(*t->FindString(INT32_MAX)), "last");
    EXPECT_EQ(T(*t->FindString(-4)), "after negative");
    EXPECT_EQ(t->FindString(INT32_MIN), nullptr);
}

TEST(Language, Interning)
{
    GInternEntry* a = nullptr;
    GInternEntry* b = nullptr;
    GBuffer x("glyph"), y("glyph");
    GInternString(a, x);
    GInternString(b, y);
    EXPECT_EQ(a, b);
    GInternEntry* before = a;
    GInternString(a, a->bytes);
    EXPECT_EQ(a, before);
}

TEST(LocalizedString, ResolveAndAppend)
{
    GLocalizedString m(40075);
    m.AddPath(GPathName("C:/a"));
    m.AddPath(GPathName("C:/b"));
    EXPECT_EQ(T(m.GetText()), "Moving C:/a to C:/b");
    GLocalizedString a(GString("A")), b(GString("B")), c(GString("C"));
    GLocalizedString e;
    e.Append(a);
    EXPECT_TRUE(e == a);
    a.Append(GLocalizedString());
    EXPECT_TRUE(a == GLocalizedString(GString("A")));
    a.Append(b);
    a.Append(c);
    EXPECT_EQ(T(a.GetText()), "ABC");
    EXPECT_EQ(a.GetArgCount(), 2);
    GLocalizedString missing(987654);
    GString out;
    EXPECT_FALSE(missing.Resolve(GString("enUS"), out));
    EXPECT_EQ(GLocalizedString(GString("x")).GetFirstID(), 0);
    GLocalizedString nested(GString("%1"));
    nested.AddStringID(2451);
    EXPECT_EQ(nested.GetFirstID(), 2451);
    EXPECT_EQ(T(nested.GetText()), "Out of memory");
}

TEST(LocalizedString, TextForm)
{
    GLocalizedString m(40075);
    m.AddString(GString("a"));
    m.AddString(GString("bc"));
    GString text;
    m.ToText(text);
    EXPECT_EQ(T(text), "s 40075 2 S 1 a S 2 bc");
    EXPECT_TRUE(GLocalizedString::FromText(text) == m);
    GLocalizedString n(GString("with spaces %1"));
    n.AddInt(-5);
    n.AddStringID(7);
    n.AddString(GString("x y  z"));
    n.AddMessage(m);
    n.AddMeasurement(12.5);
    n.ToText(text);
    GLocalizedString back = GLocalizedString::FromText(text);
    EXPECT_TRUE(back == n) << T(text);
    EXPECT_EQ(back.Hash(), n.Hash());
    // Malformed forms never read past the text.
    for (const char* bad : {"", "x", "S 999 ab", "s 5 9 S 100 z", "s 1 2 l 50 s 1 0", "S -3 ab 1 m"}) {
        GLocalizedString r = GLocalizedString::FromText(GString(bad));
        (void)r;
    }
    EXPECT_TRUE(GLocalizedString::FromText(GString("x 1 0")).IsEmpty());
    GLocalizedString z(1), zm(1);
    zm.AddMeasurement(0);
    EXPECT_EQ(z.Hash(), zm.Hash());
}

TEST(Exception, FullMessages)
{
    try {
        throw GSimpleException(40010);
    } catch (const GException& e) {
        EXPECT_EQ(T(e.GetFullMessageText()), T(e.GetMessageText()));
        EXPECT_EQ(T(e.GetMessageText()), "File or directory not found or incomplete path name");
    }
    GPathName a("C:/src/a.txt"), b("C:/dst/b.txt");
    try {
        GExceptionContextScope outer(GString("outer"));
        GExceptionContextScope scope(40076, a, b);
        throw GSimpleException(40012);
    } catch (const GException& e) {
        EXPECT_EQ(T(e.GetFullMessageText()), "Copying C:\\src\\a.txt to C:\\dst\\b.txt: File is locked");
    }
    EXPECT_EQ(GGetExceptionContextDepth(), 0);
    {
        GExceptionContextScope scope(GString("ctx"));
        GMemoryException m;
        EXPECT_TRUE(m.GetContext().IsEmpty());
        GSimpleException s(2450);
        EXPECT_FALSE(s.GetContext().IsEmpty());
    }
    GSimpleException later(2453);
    GSimpleException copy(later);
    EXPECT_TRUE(copy.GetContext().IsEmpty());
    GCustomException custom(2450, GString("custom text"));
    EXPECT_EQ(T(custom.GetMessageText()), "custom text");
    GCustomException c2(custom);
    EXPECT_EQ(T(c2.GetMessageText()), "custom text");
    PWin32SystemException sys(2);
    EXPECT_EQ(sys.GetCode(), 40073);
    EXPECT_FALSE(sys.GetMessageText().IsEmpty());
    EXPECT_EQ(sys.GetSystemError(), 2);
    EXPECT_EQ(T(sys.GetMessageText()), std::strerror(2));
    // A code the system has no text for: the fixed text with the code and the look-up's error.
    EXPECT_EQ(T(PWin32SystemException(123456).GetMessageText()),
              "Get system error string for error code 123456 failed with error code 22");
    EXPECT_EQ(T(PWin32SystemException(-7).GetMessageText()),
              "Get system error string for error code -7 failed with error code 22");
    try {
        throw GMemoryException();
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    {
        GExceptionContextScope* s = nullptr;
        (void)s;
    }
}

// A failed system call's result raises the system error it left in errno; a good result, or a
// failure that left no error, raises nothing.
TEST(Exception, LastErrorOfResults)
{
    auto errorOf = [](auto call) {
        try {
            call();
        } catch (const PWin32SystemException& e) {
            return e.GetSystemError();
        }
        return 0;
    };
    errno = ENOENT;
    EXPECT_EQ(errorOf([] { GThrowLastErrorIfFalse(false); }), ENOENT);
    EXPECT_EQ(errorOf([] { GThrowLastErrorIfFalse(true); }), 0);
    int fd = ::open("/nonexistent-folder-of-this-test/x", O_RDONLY);
    EXPECT_EQ(errorOf([fd] { GThrowLastErrorIfInvalidHandle(fd); }), ENOENT);
    FILE* f = std::fopen("/nonexistent-folder-of-this-test/x", "rb");
    EXPECT_EQ(errorOf([f] { GThrowLastErrorIfInvalidHandle(f); }), ENOENT);
    errno = EACCES;
    EXPECT_EQ(errorOf([] { GThrowLastErrorIfInvalidHandle(reinterpret_cast<const void*>(~uintptr_t(0))); }), EACCES);
    EXPECT_EQ(errorOf([] { GThrowLastErrorIfInvalidHandle(0); }), 0);
    EXPECT_EQ(errorOf([] { GThrowLastErrorIfInvalidHandle(stdout); }), 0);
    errno = 0;
    EXPECT_EQ(errorOf([] { GThrowLastErrorIfInvalidHandle(nullptr); }), 0);
}

// Font library exceptions and their registered texts.
#include "fontformats/GFException.h"
#include "fontformats/GFFreeType.h"

#include "foundation/GLanguage.h"

#include <gtest/gtest.h>

namespace {
// Gives the text as UTF-8, so that it can be compared with plain literals.
std::string Text(const GException& e) { return e.GetMessageText().ToUTF8(); }
}  // namespace

TEST(GFException, CodesSelectTheirTexts)
{
    struct Row {
        int32_t code;
        const char* text;
    } rows[] = {
        {700024, "font format is not Type 1"},
        {700022, "font format not supported"},
        {700010, "internal font or cmap parsing error, no data to process"},
        {700044, "CMap's base map type does not match"},
        {700624, "could not convert font to CFF"},
    };
    for (const Row& r : rows) {
        GFException e(r.code);
        EXPECT_EQ(e.GetCode(), r.code);
        EXPECT_EQ(Text(e), r.text) << r.code;
    }
    // These totals change whenever a message is added or removed, and must then be updated here.
    EXPECT_EQ(GFFontMessageCount(), 124);
    EXPECT_EQ(GFFontCorruptionMessageCount(), 45);
    // This message is read by its own number, without an exception, and that number lies outside
    // the 700000 range of the rows above.
    EXPECT_EQ(GLocalizedString(1300080).GetText().ToUTF8(), "Corrupt font: Not a TrueType Collection (ttc) font.");
}

TEST(GFException, DefaultTextAndCodeForms)
{
    GFException d;
    EXPECT_EQ(d.GetCode(), 2450);
    EXPECT_EQ(Text(d), "unknown font error");

    // A string alone is taken as the finished text, and the code stays at the default 2450.
    GFException t(GString("literal, not looked up"));
    EXPECT_EQ(t.GetCode(), 2450);
    EXPECT_EQ(Text(t), "literal, not looked up");

    // With both a code and a string, the code is kept and the string replaces the registered text.
    GFException a(700010), b(700010, GString("own text"));
    EXPECT_EQ(a.GetCode(), b.GetCode());
    EXPECT_EQ(Text(a), "internal font or cmap parsing error, no data to process");
    EXPECT_EQ(Text(b), "own text");

    GFException copy(a);
    EXPECT_EQ(copy.GetCode(), 700010);
    EXPECT_EQ(Text(copy), Text(a));
}

TEST(GFException, LanguageWithoutTableShowsEnglish)
{
    // The scope object lives until the end of the test, so the text is fetched while frFR is in
    // force.
    GLanguageScope scope(GString("frFR"));
    EXPECT_EQ(Text(GFException(700022)), "font format not supported");
}

TEST(GFFreeTypeException, MessageFromFreeTypesList)
{
    // The general code stays 2450; the message ID tells the cases apart. 700002 carries the number
    // and FreeType's text, 700001 the number alone.
    GFFreeTypeException known(2);
    EXPECT_EQ(known.GetError(), 2);
    EXPECT_EQ(known.GetCode(), 2450);
    EXPECT_EQ(known.GetMessageID().GetID(), 700002);
    EXPECT_EQ(Text(known), "freetype internal error 2, unknown file format");

    // 0x7777 is 30583 in decimal, the form in which the message shows it.
    GFFreeTypeException unknown(0x7777);
    EXPECT_EQ(unknown.GetMessageID().GetID(), 700001);
    EXPECT_EQ(Text(unknown), "freetype internal error 30583");

    // Code 0 is in FreeType's list too.
    GFFreeTypeException none(0);
    EXPECT_EQ(none.GetMessageID().GetID(), 700002);
    EXPECT_EQ(Text(none), "freetype internal error 0, no error");
}

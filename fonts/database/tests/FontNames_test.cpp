// Font names split into family, weight and slant.
#include "fontdb/FontNames.h"

#include <gtest/gtest.h>

namespace {

TEST(FontNames, FamilyWeightAndSlant)
{
    const struct {
        const char* name;
        int32_t number;
        const char *family, *weight, *slant;
    } cases[] = {
        {"HELVETICA BOLD ITALIC", 0, "Helvetica", "Bold", "Italic"},
        {"Foo-BookItalic", 0, "Foo", "Book", "Italic"},
        {"Foo Lt 12", 0, "Foo Lt", "", ""},
        {"Foo L", 0, "Foo", "Light", ""},
        {"Swiss 721 Bold", 0, "Swiss 721", "Bold", ""},
        {"Foo 2000 Bold", 0, "Foo", "Bold", ""},
        {"Foo ITC", 0, "Foo ITC", "", "Italic"},
        {"Foo EXBOLD", 5, "Foo EX", "Bold", ""},
        {"Foo EXBOLD", 0, "Foo", "Extra Bold", ""},
        {"anything", 178, "Times", "Semi Bold", "Italic"},
        {"x", 657, "SWISS 721 (Headline)", "Black", ""},
        {"Nimbus Sans Narrow Bold Oblique", 0, "Nimbus Sans Narrow", "Bold", "Oblique"},
        {"URW Bookman Light Italic", 0, "URW Bookman", "Light", "Italic"},
        {"DejaVu Sans Mono", 0, "DejaVu Sans Mono", "", ""},
        {"C059 Roman", 0, "C059", "Roman", ""},
        {"GARAMOND (TM) ROMAN", -3, "Garamond", "Roman", ""},
        {"Sample Extra Condensed", 0, "Sample Condensed", "Extra", ""},
        {"itc avant garde", 0, "ITC Avant Garde", "", ""},
    };
    for (const auto& c : cases) {
        std::string f, w, s;
        parseFontName(c.name, c.number, f, w, s);
        EXPECT_EQ(f, c.family) << c.name;
        EXPECT_EQ(w, c.weight) << c.name;
        EXPECT_EQ(s, c.slant) << c.name;
    }
}

TEST(FontNames, HelpersAndLongNames)
{
    std::string t = "  a   b  ";
    collapseSpaces(t);
    EXPECT_EQ(t, "a b");
    EXPECT_TRUE(isUniformCase("ABC 12"));
    EXPECT_TRUE(isUniformCase("abc def"));
    EXPECT_FALSE(isUniformCase("Abc"));
    EXPECT_TRUE(isUniformCase("1abC"));
    t = "Foo 123";
    removeTrailingNumber(t);
    EXPECT_EQ(t, "Foo 123");
    t = "Foo12";
    removeTrailingNumber(t);
    EXPECT_EQ(t, "Foo12");
    t = "Times Hea";
    removeTrailingAbbreviation("HEAD", t);
    EXPECT_EQ(t, "Times");
    t = "aXa";
    replaceAllNoCase("x", "yXy", t);  // a replacement holding the pattern ends at the length bound
    EXPECT_LE(t.size(), kFontNameMax);

    // Names of 256 bytes and more are cut inside the buffers.
    const std::string longName = std::string(300, 'A') + " BOLD";
    char family[kFontNameMax + 1], weight[kFontNameMax + 1], slant[kFontNameMax + 1];
    parseFontName(longName.c_str(), 0, family, weight, slant);
    EXPECT_LE(std::string(family).size(), kFontNameMax);
    EXPECT_STREQ(weight, "");  // the cut removed the weight word
    parseFontName(nullptr, 0, family, weight, slant);
    EXPECT_STREQ(family, "");
}

}  // namespace

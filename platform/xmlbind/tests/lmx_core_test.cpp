// Text forms of the XML binding run time: error texts, numbers, dates, base64, UTF, escaping.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <sstream>

#include "lmx/lmx_core.h"
#include "lmx/lmx_reader.h"
#include "lmx/lmx_writer.h"

using namespace lmx;

namespace {

// Every code has its fixed text; callers show these texts to users.
TEST(LmxText, ErrorTexts) {
    const struct {
        elmx_error code;
        const char* text;
    } table[] = {
        {0, "No Error"},
        {1, "Unable to open file"},
        {2, "Violation of xs:all cardinality constraints"},
        {3, "Attribute has already been read"},
        {4, "Attributes found in anonymous compositor"},
        {5, "XML badly formed"},
        {6, "XML character encoding not supported"},
        {7, "Inappropriate choice option selected"},
        {8, "Badly formed comment"},
        {9, "Badly formed DTD"},
        {10, "Bad end of element"},
        {11, "Bad start tag end"},
        {12, "Syntax error in end tag"},
        {13, "Bad XML Decl spec"},
        {14, "Unsupported XML version"},
        {15, "Mis-match between specified char encoding and read bytes"},
        {16, "Element not found"},
        {17, "Reference to external entity"},
        {18, "Fraction digits exceeded"},
        {19, "Length too long"},
        {20, "Length too short"},
        {21, "Mandatory element missing"},
        {22, "No pattern matched"},
        {23, "Not well formed"},
        {24, "Recursive entity definition"},
        {25, "Required attribute(s) missing"},
        {26, "Element instances exceeds maxOccurs"},
        {27, "Total digits exceeded"},
        {28, "Unable to read attribute value"},
        {29, "Unable to read element value"},
        {30, "Unknown element in xs:all"},
        {31, "Unknown element in complexContent"},
        {32, "Unexpected empty element"},
        {33, "Unexpected entity"},
        {34, "Unexpected end of message"},
        {35, "Invalid value format for this type"},
        {36, "Value greater than specified maximum"},
        {37, "Value less than specified minimum"},
        {38, "Value does not match enumerations"},
        {39, "Unexpected attribute"},
        {40, "Nilled element body not empty"},
        {41, "Entity not found"},
        {42, "Undefined error"},
        {43, "Value does not match specified fixed constraint"},
        {44, "Unknown xsi:type"},
        {45, "Type not set"},
        {46, "min/max occurs error on marshaling"},

    };
    // Codes 0 to 46 make 47 rows; the count catches a row dropped or added by accident, which the
    // loop below would not notice.
    ASSERT_EQ(std::size(table), 47u);
    for (const auto& t : table) EXPECT_STREQ(GetErrorText(t.code), t.text) << t.code;
    // The user codes are consecutive from ELMX_USER_DEFINED_1, while their texts count from 1:
    // offset 0 gives "User defined error 1" and offset 8 gives 9.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(GetErrorText(ELMX_USER_DEFINED_1 + i), "User defined error " + std::to_string(i + 1));
    // The marshal results share their numbers with the table above, so 7 is the choice error and
    // 46 the occurs error in both.
    EXPECT_EQ(MarshalOk, 0);
    EXPECT_EQ(MarshalFileError, 1);
    EXPECT_EQ(MarshalChoiceError, 7);
    EXPECT_EQ(MarshalOccursError, 46);
}

// A digit is needed on at least one side of the point, and after an exponent mark. A plus sign is
// accepted on a number but not on INF, the special names are case-sensitive, and leading space is
// not trimmed.
TEST(LmxText, RealForms) {
    for (const char* ok : {"12.5", "1e5", ".5", "5.", "-0.0", "INF", "-INF", "NaN", "+3", "1E-3"})
        EXPECT_TRUE(IsRealForm(ok)) << ok;
    for (const char* bad : {".", "1e", "1,5", "inf", "+INF", "", "50%", "0x7", " 1"})
        EXPECT_FALSE(IsRealForm(bad)) << bad;
}

// Values are compared as text, so the result does not depend on the range of an integer type.
// Leading zeros and a plus sign carry no weight, and among negatives the larger magnitude is the
// smaller value: -32769 comes before -32768.
TEST(LmxText, IntegerCompareAndCanonical) {
    EXPECT_EQ(CompareIntegerText("+0380", "380"), 0);
    EXPECT_LT(CompareIntegerText("359", "360"), 0);
    EXPECT_GT(CompareIntegerText("2147483648", "2147483647"), 0);
    EXPECT_LT(CompareIntegerText("-32769", "-32768"), 0);
    EXPECT_EQ(CompareIntegerText("-0", "0"), 0);
    EXPECT_EQ(CanonicalIntegerText("+0042"), "42");
    EXPECT_EQ(CanonicalIntegerText("-0"), "0");
    EXPECT_EQ(CanonicalIntegerText("-007"), "-7");
}

TEST(LmxText, DateTimeAndBase64Forms) {
    EXPECT_TRUE(IsDateTimeForm("2014-07-01T12:00:00Z"));
    EXPECT_TRUE(IsDateTimeForm("2014-07-01T12:00:00.25+02:00"));
    // Only the shape is checked, not the calendar: month 13 and day 45 pass because each has two
    // digits.
    EXPECT_TRUE(IsDateTimeForm("2014-13-45T12:00:00"));
    EXPECT_FALSE(IsDateTimeForm("2014-07-01"));
    EXPECT_FALSE(IsDateTimeForm("14-07-01T12:00:00"));
    c_datetime d = ParseDateTime("2014-07-01T12:00:05.25+02:00");
    EXPECT_EQ(FormatDateTime(d), "2014-07-01T12:00:05.25+02:00");
    // "Z" and "+00:00" name the same offset, yet each must come back in the spelling it was read
    // with.
    EXPECT_EQ(FormatDateTime(ParseDateTime("2025-08-14T11:10:00Z")), "2025-08-14T11:10:00Z");
    EXPECT_EQ(FormatDateTime(ParseDateTime("2025-08-14T11:10:00+00:00")), "2025-08-14T11:10:00+00:00");
    EXPECT_TRUE(IsBase64Form(""));
    EXPECT_TRUE(IsBase64Form("QUJD"));
    EXPECT_TRUE(IsBase64Form("QQ=="));
    // White space does not count towards the groups of four: without it this is "QUJD". Three
    // characters, or three padding signs, do not make a valid group.
    EXPECT_TRUE(IsBase64Form("QU\n JD"));
    EXPECT_FALSE(IsBase64Form("QUJ"));
    EXPECT_FALSE(IsBase64Form("Q==="));
    EXPECT_FALSE(IsBase64Form("QU*D"));
    // Five bytes are one full group of three and a rest of two, so the round trip also covers
    // padding, along with the extreme values 0 and 255.
    std::vector<std::uint8_t> bytes{0, 1, 2, 250, 255};
    EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes);
}

TEST(LmxText, NumberOutput) {
    // Zero keeps its sign and gets ".0", unlike other whole numbers such as 50, which are written
    // without a fraction.
    EXPECT_EQ(FormatReal(0.0), "0.0");
    EXPECT_EQ(FormatReal(-0.0), "-0.0");
    EXPECT_EQ(FormatReal(HUGE_VAL), "INF");
    EXPECT_EQ(FormatReal(-HUGE_VAL), "-INF");
    EXPECT_EQ(FormatReal(std::nan("")), "NaN");
    EXPECT_EQ(FormatReal(50), "50");
    EXPECT_EQ(FormatReal(-12.5), "-12.5");
    EXPECT_EQ(FormatReal(0.1), "0.1");
    EXPECT_EQ(FormatReal(1.0 / 3), "0.33333333333333");  // 14 significant digits
    EXPECT_EQ(FormatReal(-2.0 / 3), "-0.66666666666667");
    EXPECT_EQ(FormatReal(1e300 / 7), "1.4285714285714e+299");
    EXPECT_EQ(FormatReal(123456789012345678.0), "1.2345678901235e+17");
    EXPECT_EQ(FormatReal(0.123456789012), "0.123456789012");
    EXPECT_EQ(FormatReal(100000), "100000");
}

TEST(LmxText, Utf) {
    // The three characters take 1, 2 and 4 bytes in UTF-8, and the last is a surrogate pair in
    // UTF-16.
    std::u16string s = u"a\u00e9\U0001F3A8";
    EXPECT_EQ(ToUtf16(ToUtf8(s)), s);
    // Conversion stops at the first invalid unit, here a lone surrogate, and keeps what came
    // before; the valid "cd" after it is dropped.
    EXPECT_EQ(ToUtf8(std::u16string(u"ab") + char16_t(0xD800) + u"cd"), "ab");
    // The literal is split because a hex escape takes every hex digit that follows, so "\xffcd"
    // would be read as one escape.
    EXPECT_EQ(ToUtf16("ab\xff"
                      "cd"),
              u"ab");
    EXPECT_EQ(Utf8CharCount("\xc3\xa9"), 1u);
}

// In text, the '>' after "a]" is escaped, but the one in a bare "]>" is left alone. In attribute
// mode, tab and line feed become character references, since a parser would otherwise normalize
// them to spaces.
TEST(LmxText, Escaping) {
    std::string out;
    AppendEscaped(out, "a]>b", false);
    EXPECT_EQ(out, "a]&gt;b");
    out.clear();
    AppendEscaped(out, "]>", false);
    EXPECT_EQ(out, "]>");
    out.clear();
    AppendEscaped(out, "\"'&<\t\n", true);
    EXPECT_EQ(out, "&quot;&apos;&amp;&lt;&#9;&#10;");
}

}  // namespace

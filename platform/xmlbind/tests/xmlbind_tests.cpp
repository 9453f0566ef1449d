/*
 * Checks the run time's text conversions, its pull reader and its writer through literal inputs
 * and exact expected results. The text tests call free functions and need no set-up. The reader
 * tests step through an in-memory document with NextElement and look at the current event after
 * each step, several of them through the Events helper, which turns a whole document into a short
 * string. The writer test compares the full output, so a change of one tab or line end fails it.
 */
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
    // Each row pairs the number itself, not a named constant, with its text, so renumbering a code
    // shows up here as well as rewording it.
    const struct { elmx_error code; const char* text; } table[] = {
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
    // This must be raised together with a new row; the loop below checks only the rows that are
    // present.
    ASSERT_EQ(std::size(table), 47u);
    for (const auto& t : table) EXPECT_STREQ(GetErrorText(t.code), t.text) << t.code;
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(GetErrorText(ELMX_USER_DEFINED_1 + i), "User defined error " + std::to_string(i + 1));
    EXPECT_EQ(MarshalOk, 0);
    EXPECT_EQ(MarshalFileError, 1);
    EXPECT_EQ(MarshalChoiceError, 7);
    EXPECT_EQ(MarshalOccursError, 46);
}

// The accepted list holds edge cases of the number form: no digits before the point, none after
// it, a signed zero and an exponent in either case. The rejected list has near misses such as a
// decimal comma, a percent sign and a hex number.
TEST(LmxText, RealForms) {
    for (const char* ok : {"12.5", "1e5", ".5", "5.", "-0.0", "INF", "-INF", "NaN", "+3", "1E-3"})
        EXPECT_TRUE(IsRealForm(ok)) << ok;
    for (const char* bad : {".", "1e", "1,5", "inf", "+INF", "", "50%", "0x7", " 1"})
        EXPECT_FALSE(IsRealForm(bad)) << bad;
}

// 2147483648 is one past the largest 32-bit signed integer, so a comparison that converted to that
// type would fail here. Negative zero equals zero, and its canonical form loses the sign, while
// "-007" keeps its sign and loses only the zeros.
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
    // A value can pass the form check and still name no real date; a caller that needs a valid
    // date must check the fields itself.
    EXPECT_TRUE(IsDateTimeForm("2014-13-45T12:00:00"));
    EXPECT_FALSE(IsDateTimeForm("2014-07-01"));
    EXPECT_FALSE(IsDateTimeForm("14-07-01T12:00:00"));
    c_datetime d = ParseDateTime("2014-07-01T12:00:05.25+02:00");
    // The fraction comes back as ".25", neither padded nor rounded, and the offset is kept rather
    // than converted to UTC.
    EXPECT_EQ(FormatDateTime(d), "2014-07-01T12:00:05.25+02:00");
    EXPECT_EQ(FormatDateTime(ParseDateTime("2025-08-14T11:10:00Z")), "2025-08-14T11:10:00Z");
    EXPECT_EQ(FormatDateTime(ParseDateTime("2025-08-14T11:10:00+00:00")), "2025-08-14T11:10:00+00:00");
    EXPECT_TRUE(IsBase64Form(""));
    EXPECT_TRUE(IsBase64Form("QUJD"));
    // Two padding signs leave one byte in the group. With three, as in "Q===", the single
    // remaining character carries 6 bits, too few for a byte.
    EXPECT_TRUE(IsBase64Form("QQ=="));
    EXPECT_TRUE(IsBase64Form("QU\n JD"));
    EXPECT_FALSE(IsBase64Form("QUJ"));
    EXPECT_FALSE(IsBase64Form("Q==="));
    EXPECT_FALSE(IsBase64Form("QU*D"));
    std::vector<std::uint8_t> bytes{0, 1, 2, 250, 255};
    EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes);
}

TEST(LmxText, NumberOutput) {
    EXPECT_EQ(FormatReal(0.0), "0.0");
    EXPECT_EQ(FormatReal(-0.0), "-0.0");
    // Infinities and NaN use the XML Schema names, which IsRealForm also accepts, rather than the
    // C library's "inf" and "nan".
    EXPECT_EQ(FormatReal(HUGE_VAL), "INF");
    EXPECT_EQ(FormatReal(-HUGE_VAL), "-INF");
    EXPECT_EQ(FormatReal(std::nan("")), "NaN");
    EXPECT_EQ(FormatReal(50), "50");
    EXPECT_EQ(FormatReal(-12.5), "-12.5");
    EXPECT_EQ(FormatReal(0.1), "0.1");
    EXPECT_EQ(FormatReal(1.0 / 3), "0.33333333333333331");  // 14 digits would not read back
    EXPECT_EQ(FormatReal(0.123456789012), "0.123456789012");
    EXPECT_EQ(FormatReal(100000), "100000");
}

TEST(LmxText, Utf) {
    std::u16string s = u"a\u00e9\U0001F3A8";
    EXPECT_EQ(ToUtf16(ToUtf8(s)), s);
    // A lone high surrogate has no UTF-8 form. The result is the prefix "ab", with no replacement
    // character and no attempt to resume at "cd".
    EXPECT_EQ(ToUtf8(std::u16string(u"ab") + char16_t(0xD800) + u"cd"), "ab");
    EXPECT_EQ(ToUtf16("ab\xff" "cd"), u"ab");
    // Two bytes encode one character here, so the count is of characters and not of bytes.
    EXPECT_EQ(Utf8CharCount("\xc3\xa9"), 1u);
}

TEST(LmxText, Escaping) {
    std::string out;
    AppendEscaped(out, "a]>b", false);
    EXPECT_EQ(out, "a]&gt;b");
    // AppendEscaped adds to the end of its target, so the string is cleared between cases.
    out.clear();
    AppendEscaped(out, "]>", false);
    EXPECT_EQ(out, "]>");
    out.clear();
    AppendEscaped(out, "\"'&<\t\n", true);
    EXPECT_EQ(out, "&quot;&apos;&amp;&lt;&#9;&#10;");
}

// Reads events of a document and renders them compactly.
std::string Events(const std::string& doc, elmx_error* last = nullptr) {
    c_xml_reader_memory r(doc.data(), doc.size());
    std::string out;
    for (;;) {
        elmx_error c = r.NextElement();
        // The loop has no other exit, so a non-null last is always set. Reaching the end of a
        // document also arrives as a nonzero code, ELMX_UNEXPECTED_END_OF_MESSAGE, and callers
        // must tell it from a real error.
        if (c) { if (last) *last = c; break; }
        switch (r.CurrentKind()) {
            case c_xml_reader::K_START: out += "<" + r.CurrentLocal() + "@" + std::to_string(r.CurrentNs()) + ">"; break;
            case c_xml_reader::K_END: out += "</>"; break;
            case c_xml_reader::K_TEXT: out += "T"; break;
            default: break;
        }
    }
    return out;
}

TEST(LmxReader, EventsAndNamespaces) {
    elmx_error c = 0;
    std::string ev = Events("<a xmlns='urn:x'><b/>  <!-- c --> <c>text</c></a>", &c);
    EXPECT_EQ(c, ELMX_UNEXPECTED_END_OF_MESSAGE);
    // The self-closed b yields a start and an end like any other element, while the blanks and the
    // comment between b and c yield no T. The children inherit the default namespace and so show
    // the same number as a; no number was registered for this URI with AddNamespace.
    EXPECT_EQ(ev, "<a@100001><b@100001></><c@100001>T</></>");
}

TEST(LmxReader, MalformedAndEmpty) {
    elmx_error c = 0;
    Events("", &c);
    EXPECT_EQ(c, ELMX_UNEXPECTED_END_OF_MESSAGE);
    Events("not xml at all", &c);
    // Text without a root must be told apart from an empty document, so the end-of-message code
    // would be wrong here.
    EXPECT_NE(c, 0);
    EXPECT_NE(c, ELMX_UNEXPECTED_END_OF_MESSAGE);
    // The end tag a meets the open element b; the reader reports the mismatch instead of closing
    // both.
    Events("<a><b></a>", &c);
    EXPECT_EQ(c, ELMX_BAD_CLOSE_TAG_SYNTAX);
}

TEST(LmxReader, ExternalEntitiesAreRefused) {
    elmx_error c = 0;
    Events("<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>", &c);
    EXPECT_EQ(c, ELMX_EXTERNAL_ENTITY);
    Events("<!DOCTYPE a [<!ENTITY % p SYSTEM \"file:///etc/hostname\"> %p;]><a/>", &c);
    EXPECT_EQ(c, ELMX_EXTERNAL_ENTITY);
    Events("<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/none.dtd\"><a/>", &c);
    EXPECT_EQ(c, ELMX_UNEXPECTED_END_OF_MESSAGE);  // the DTD is not loaded; the document reads
    // Each level refers to the one below ten times, starting from 10 characters: a1 stands for
    // 100, and a9 for 10 to the power 10. A small input would thus expand to about ten billion
    // characters, so the reader has to refuse it before expanding it in full.
    std::string bomb = "<!DOCTYPE a [<!ENTITY a0 \"xxxxxxxxxx\">";
    for (int i = 1; i < 10; ++i)
        bomb += "<!ENTITY a" + std::to_string(i) + " \"" + std::string() +
                [&] { std::string s; for (int k = 0; k < 10; ++k) s += "&a" + std::to_string(i - 1) + ";"; return s; }() + "\">";
    bomb += "]><a>&a9;</a>";
    Events(bomb, &c);
    EXPECT_EQ(c, ELMX_UNEXPECTED_ENTITY);
}

// Attribute values have no text limit of their own: a long replacement text used many
// times in one attribute would grow far beyond the input, so it is refused where the
// entity is declared. Short entities still expand in attributes and in text.
TEST(LmxReader, LongEntityReplacementTextIsRefused) {
    // Taken from the default limits, so the test follows when that default changes.
    const std::size_t limit = c_reader_limits{}.max_entity_value_units;
    auto doc = [](std::size_t len, int refs) {
        std::string d = "<!DOCTYPE a [<!ENTITY e \"" + std::string(len, 'x') + "\">]><a v=\"";
        for (int i = 0; i < refs; ++i) d += "&e;";
        return d + "\">&e;</a>";
    };
    elmx_error c = 0;
    // One unit over the limit is refused even before the start of a is reported, hence the empty
    // event string.
    EXPECT_EQ(Events(doc(limit + 1, 900), &c), "");
    EXPECT_EQ(c, ELMX_UNEXPECTED_ENTITY);

    // A text of exactly the limit is accepted. Its three uses in the attribute give a value three
    // times the limit, which shows that the limit applies to the entity and not to the attribute.
    std::string ok = doc(limit, 3);
    c_xml_reader_memory r(ok.data(), ok.size());
    ASSERT_EQ(r.NextElement(), 0);
    ASSERT_EQ(r.CurrentAttributes().size(), 1u);
    EXPECT_EQ(r.CurrentAttributes()[0].value, std::u16string(3 * limit, u'x'));
}

TEST(LmxReader, CaptureKeepsNamespaceContext) {
    std::string doc = "<r xmlns:s='urn:s'><s:x a='1&amp;2'><s:y>t&lt;</s:y><z/></s:x></r>";
    c_xml_reader_memory r(doc.data(), doc.size());
    ASSERT_EQ(r.NextElement(), 0);
    // The second step moves from r to s:x; CaptureElement works on the element whose start is
    // current.
    ASSERT_EQ(r.NextElement(), 0);
    c_any_info info;
    ASSERT_EQ(r.CaptureElement(info), 0);
    EXPECT_EQ(info.name, "s:x");
    EXPECT_EQ(info.ns, "urn:s");
    // The text is written out again rather than copied: the single quotes become double quotes,
    // while the escapes and the self-closed z remain. The declaration of s stands on r, outside
    // the fragment, so it is handed over in namespaces instead.
    EXPECT_EQ(info.text, "<s:x a=\"1&amp;2\"><s:y>t&lt;</s:y><z/></s:x>");
    ASSERT_EQ(info.namespaces.size(), 1u);
    EXPECT_EQ(info.namespaces[0].first, "s");
    // Capturing consumes the whole element and leaves the reader on its end, so the next step goes
    // on after it.
    EXPECT_TRUE(r.AtEnd());
    // The fragment reads on its own with its context declared first.
    c_xml_reader_memory f(info);
    // Registered before the first read, so that s:x is resolved to the number 1000 that IsStart
    // compares.
    f.AddNamespace("urn:s", 1000);
    ASSERT_EQ(f.NextElement(), 0);
    EXPECT_TRUE(f.IsStart(1000, "x"));
}

// A captured element keeps one binding per prefix in scope (the innermost wins); the
// bindings copied into captures are bounded over one reading, since each capture copies
// all of them.
TEST(LmxReader, CapturedBindingsAreBounded) {
    std::string doc = "<r xmlns:a='urn:1' xmlns:b='urn:2'><s xmlns:a='urn:3'><a:x/><a:x/><a:x/></s></r>";
    c_reader_limits limits;
    // Two prefixes are in scope, so each capture uses 2: the first two reach 4, and the third
    // would need 6, over the limit of 5.
    limits.max_captured_bindings = 5;
    c_xml_reader_memory r(doc.data(), doc.size(), limits);
    ASSERT_EQ(r.NextElement(), 0);
    ASSERT_EQ(r.NextElement(), 0);
    c_any_info info;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(r.NextElement(), 0);
        ASSERT_EQ(r.CaptureElement(info), 0);
        // The inner urn:3 replaces the outer urn:1 for prefix a. As info is reused, the exact
        // match also shows that a second capture replaces the old bindings instead of adding to
        // them.
        const std::vector<std::pair<std::string, std::string>> expected{{"a", "urn:3"}, {"b", "urn:2"}};
        EXPECT_EQ(info.namespaces, expected);
    }
    ASSERT_EQ(r.NextElement(), 0);
    EXPECT_EQ(r.CaptureElement(info), ELMX_UNABLE_TO_READ_ELEMENT_VALUE);
}

TEST(LmxWriter, Layout) {
    std::ostringstream os;
    c_xml_writer w(os);
    w.StartElement("cc:ColorCIELab");
    // The namespaces have to be chosen before WriteNamespaceAttributes, which writes them into the
    // start tag that is still open.
    w.SelectNamespaces({{"cc", "urn:cc"}});
    w.WriteNamespaceAttributes();
    w.WriteAttribute("Name", "Red");
    w.WriteValueElement("cc:L", "50", false);
    w.EndElement("cc:ColorCIELab");
    // The first attribute follows the name on its line and each later one gets its own line with
    // two tabs. The child with text stays on one line, and the root's end tag returns to the
    // margin.
    EXPECT_EQ(os.str(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<cc:ColorCIELab xmlns:cc=\"urn:cc\"\n"
              "\t\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
              "\t\tName=\"Red\">\n"
              "\t<cc:L>50</cc:L>\n"
              "</cc:ColorCIELab>\n");
}

}  // namespace

namespace {
TEST(LmxReader, SelfClosedStartTags) {
    // The byte order mark and the two-byte characters make byte and character positions differ
    // ahead of the tags, and e has blanks and a line end before its slash.
    std::string doc = "\xEF\xBB\xBF<a>\xC3\xA9\xC3\xA9<b/><c x='\xC3\xA9'/><d></d><e  \n/></a>";
    c_xml_reader_memory r(doc.data(), doc.size());
    std::string closed;
    while (r.NextElement() == 0)
        if (r.AtStart()) closed += r.CurrentLocal() + (r.CurrentIsSelfClosed() ? "1" : "0");
    // An element with a separate end tag counts as not self-closed even when it is empty, hence d0
    // beside b1.
    EXPECT_EQ(closed, "a0b1c1d0e1");
}
}  // namespace

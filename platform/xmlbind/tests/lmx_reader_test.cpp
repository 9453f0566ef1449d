// The XML reader of the binding run time: events, namespaces, malformed input, entities, captures.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <sstream>

#include "lmx/lmx_core.h"
#include "lmx/lmx_reader.h"
#include "lmx/lmx_writer.h"

using namespace lmx;

namespace {

// Reads events of a document and renders them compactly.
std::string Events(const std::string& doc, elmx_error* last = nullptr) {
    c_xml_reader_memory r(doc.data(), doc.size());
    std::string out;
    for (;;) {
        elmx_error c = r.NextElement();
        if (c) {
            if (last) *last = c;
            break;
        }
        switch (r.CurrentKind()) {
        case c_xml_reader::K_START:
            out += "<" + r.CurrentLocal() + "@" + std::to_string(r.CurrentNs()) + ">";
            break;
        case c_xml_reader::K_END:
            out += "</>";
            break;
        case c_xml_reader::K_TEXT:
            out += "T";
            break;
        default:
            break;
        }
    }
    return out;
}

TEST(LmxReader, EventsAndNamespaces) {
    elmx_error c = 0;
    std::string ev = Events("<a xmlns='urn:x'><b/>  <!-- c --> <c>text</c></a>", &c);
    EXPECT_EQ(c, ELMX_UNEXPECTED_END_OF_MESSAGE);
    EXPECT_EQ(ev, "<a@100001><b@100001></><c@100001>T</></>");
}

TEST(LmxReader, MalformedAndEmpty) {
    elmx_error c = 0;
    Events("", &c);
    EXPECT_EQ(c, ELMX_UNEXPECTED_END_OF_MESSAGE);
    Events("not xml at all", &c);
    EXPECT_NE(c, 0);
    EXPECT_NE(c, ELMX_UNEXPECTED_END_OF_MESSAGE);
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
    std::string bomb = "<!DOCTYPE a [<!ENTITY a0 \"xxxxxxxxxx\">";
    for (int i = 1; i < 10; ++i)
        bomb += "<!ENTITY a" + std::to_string(i) + " \"" + std::string() + [&] {
            std::string s;
            for (int k = 0; k < 10; ++k) s += "&a" + std::to_string(i - 1) + ";";
            return s;
        }() + "\">";
    bomb += "]><a>&a9;</a>";
    Events(bomb, &c);
    EXPECT_EQ(c, ELMX_UNEXPECTED_ENTITY);
}

// Attribute values have no text limit of their own: a long replacement text used many
// times in one attribute would grow far beyond the input, so it is refused where the
// entity is declared. Short entities still expand in attributes and in text.
TEST(LmxReader, LongEntityReplacementTextIsRefused) {
    const std::size_t limit = c_reader_limits{}.max_entity_value_units;
    auto doc = [](std::size_t len, int refs) {
        std::string d = "<!DOCTYPE a [<!ENTITY e \"" + std::string(len, 'x') + "\">]><a v=\"";
        for (int i = 0; i < refs; ++i) d += "&e;";
        return d + "\">&e;</a>";
    };
    elmx_error c = 0;
    EXPECT_EQ(Events(doc(limit + 1, 900), &c), "");
    EXPECT_EQ(c, ELMX_UNEXPECTED_ENTITY);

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
    ASSERT_EQ(r.NextElement(), 0);
    c_any_info info;
    ASSERT_EQ(r.CaptureElement(info), 0);
    EXPECT_EQ(info.name, "s:x");
    EXPECT_EQ(info.ns, "urn:s");
    EXPECT_EQ(info.text, "<s:x a=\"1&amp;2\"><s:y>t&lt;</s:y><z/></s:x>");
    ASSERT_EQ(info.namespaces.size(), 1u);
    EXPECT_EQ(info.namespaces[0].first, "s");
    EXPECT_TRUE(r.AtEnd());
    // The fragment reads on its own with its context declared first.
    c_xml_reader_memory f(info);
    f.AddNamespace("urn:s", 1000);
    ASSERT_EQ(f.NextElement(), 0);
    EXPECT_TRUE(f.IsStart(1000, "x"));
}

// A fragment read with bindings from its context is read from its own bytes: its XML
// declaration still comes first, so the encoding it names holds, and the reader keeps no
// copy of the text (a change to the bytes before the first read is what is read).
TEST(LmxReader, FragmentWithBindingsIsReadFromItsOwnBytes) {
    c_any_info info;
    info.text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><s:x a=\"caf\xe9\"><s:y>\xe9t\xe9</s:y></s:x>";
    info.namespaces = {{"s", "urn:s"}};
    c_xml_reader_memory f(info);
    f.AddNamespace("urn:s", 1000);
    ASSERT_EQ(f.NextElement(), 0);
    ASSERT_TRUE(f.IsStart(1000, "x"));
    ASSERT_EQ(f.CurrentAttributes().size(), 1u);
    EXPECT_EQ(ToUtf8(f.CurrentAttributes()[0].value), "caf\xc3\xa9");
    EXPECT_EQ(f.CurrentLine(), 1);
    ASSERT_EQ(f.NextElement(), 0);
    ASSERT_TRUE(f.IsStart(1000, "y"));
    std::u16string body;
    bool child = false;
    ASSERT_EQ(f.ReadElementText(body, child), 0);
    EXPECT_EQ(ToUtf8(body), "\xc3\xa9t\xc3\xa9");

    std::string text = "<s:x><s:y/></s:x>";
    c_any_info same;
    same.text = text;
    same.namespaces = {{"s", "urn:s"}};
    c_xml_reader_memory g(same);
    g.AddNamespace("urn:s", 1000);
    same.text[8] = 'z';  // <s:y/> becomes <s:z/> before the reader has read anything
    ASSERT_EQ(g.NextElement(), 0);
    ASSERT_TRUE(g.IsStart(1000, "x"));
    ASSERT_EQ(g.NextElement(), 0);
    EXPECT_TRUE(g.IsStart(1000, "z"));

    // A fragment with bindings but no element holds nothing to read.
    for (const char* text : {"", "<?xml version=\"1.0\"?> <!-- none -->\n"}) {
        c_any_info none;
        none.text = text;
        none.namespaces = {{"s", "urn:s"}};
        c_xml_reader_memory h(none);
        EXPECT_EQ(h.NextElement(), ELMX_UNEXPECTED_END_OF_MESSAGE) << text;
    }
}

// A captured element keeps one binding per prefix in scope (the innermost wins); the
// bindings copied into captures are bounded over one reading, since each capture copies
// all of them.
TEST(LmxReader, CapturedBindingsAreBounded) {
    std::string doc = "<r xmlns:a='urn:1' xmlns:b='urn:2'><s xmlns:a='urn:3'><a:x/><a:x/><a:x/></s></r>";
    c_reader_limits limits;
    limits.max_captured_bindings = 5;
    c_xml_reader_memory r(doc.data(), doc.size(), limits);
    ASSERT_EQ(r.NextElement(), 0);
    ASSERT_EQ(r.NextElement(), 0);
    c_any_info info;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(r.NextElement(), 0);
        ASSERT_EQ(r.CaptureElement(info), 0);
        const std::vector<std::pair<std::string, std::string>> expected{{"a", "urn:3"}, {"b", "urn:2"}};
        EXPECT_EQ(info.namespaces, expected);
    }
    ASSERT_EQ(r.NextElement(), 0);
    EXPECT_EQ(r.CaptureElement(info), ELMX_UNABLE_TO_READ_ELEMENT_VALUE);
}

TEST(LmxReader, SelfClosedStartTags) {
    std::string doc = "\xEF\xBB\xBF<a>\xC3\xA9\xC3\xA9<b/><c x='\xC3\xA9'/><d></d><e  \n/></a>";
    c_xml_reader_memory r(doc.data(), doc.size());
    std::string closed;
    while (r.NextElement() == 0)
        if (r.AtStart()) closed += r.CurrentLocal() + (r.CurrentIsSelfClosed() ? "1" : "0");
    EXPECT_EQ(closed, "a0b1c1d0e1");
}

}  // namespace

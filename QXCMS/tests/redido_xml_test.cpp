// XML services of the curve library.

#include "ccurve_messages.h"
#include "ccurve_vocab.h"
#include "ccurve_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace CCurve;

namespace {

class XmlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitXmlPlatform(), 0); }
    static void TearDownTestSuite() { TerminateXmlPlatform(); }
};

const char kDoc[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!DOCTYPE r [ <!ELEMENT r (a*)> <!ELEMENT a (#PCDATA)> <!ATTLIST a x CDATA #IMPLIED> ]>\n"
                    "<r><a x=\"0.1\">t\xc3\xa9xt</a><a/></r>";

TEST_F(XmlTest, ElementHelpers)
{
    XmlDocument doc = ParseCurveXml(kDoc, sizeof kDoc - 1, true);
    ASSERT_NE(doc.document, nullptr) << doc.firstError;
    DOMElement *root = doc.document->getDocumentElement();
    EXPECT_EQ(CountChildElements(root), 2);
    DOMElement *a = FindFirstElement(root, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(FindFirstElement(root, "b"), nullptr);
    EXPECT_EQ(GetAttributeText(a, "x"), "0.1");
    EXPECT_EQ(GetAttributeFloat(a, "x"), static_cast<double>(0.1f));
    EXPECT_EQ(GetAttributeFloat(a, "missing"), 0.0);
    EXPECT_EQ(GetFirstText(a), "t\xc3\xa9xt");
    EXPECT_EQ(GetFirstText(a->getNextSibling()), "");
    EXPECT_FALSE(SetExistingAttribute(a, "y", "1"));
    EXPECT_FALSE(HasAttributeNamed(a, "y"));
    EXPECT_TRUE(SetExistingAttribute(a, "x", "2"));
    EXPECT_EQ(GetAttributeText(a, "x"), "2");
    SetAttributeValue(a, "z", "3", false);
    EXPECT_FALSE(HasAttributeNamed(a, "z"));
    SetAttributeValue(a, "z", "3", true);
    EXPECT_EQ(GetAttributeText(a, "z"), "3");
    SetAttributeNumber(a, "n", 1.0 / 3.0);
    EXPECT_EQ(GetAttributeText(a, "n"), "0.3333333333");
    // Texts that do not fit 254 units whole become empty.
    const std::string longText(300, 'q');
    SetAttributeText(a, "long", longText.c_str());
    EXPECT_EQ(GetAttributeText(a, "long"), "");
}

TEST_F(XmlTest, RefusesInvalidAndExternalContent)
{
    const std::string tw = std::string(Vocab::kXmlDeclaration) + Vocab::TonewrightDtd() +
                           "<colDgc_xml version=\"1.0\"><administration><creationDate>a</creationDate>"
                           "<modificationDate>b</modificationDate><annotation/></administration>"
                           "<colDgc isExpanded=\"true\"><dgc fileName=\"a.dgc\"/>"
                           "<ink inkBookName=\"p\" inkName=\"C\" isExpanded=\"false\"><NONE/></ink>"
                           "</colDgc></colDgc_xml>";
    XmlDocument bad = ParseCurveXml(tw.data(), tw.size(), true);
    EXPECT_EQ(bad.document, nullptr);
    EXPECT_GT(bad.errors, 0);
    // An external entity is never fetched: the file's content does not appear.
    const std::string xxe = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ELEMENT r (#PCDATA)>"
                            "<!ENTITY e SYSTEM \"file:///etc/hostname\">]><r>&e;</r>";
    XmlDocument x = ParseCurveXml(xxe.data(), xxe.size(), false);
    if (x.document) {
        EXPECT_EQ(GetFirstText(x.document->getDocumentElement()), "");
    }
    // Garbage and truncated text.
    XmlDocument g = ParseCurveXml("\x01\x02garbage<<", 11, false);
    EXPECT_EQ(g.document, nullptr);
    XmlDocument t = ParseCurveXml(kDoc, 60, false);
    EXPECT_EQ(t.document, nullptr);
}

} // namespace

namespace {

std::vector<std::pair<int, std::string>> &Reported()
{
    static std::vector<std::pair<int, std::string>> list;
    return list;
}
void Keep(int severity, const char *text) { Reported().push_back({severity, text}); }

TEST_F(XmlTest, FirstValidationErrorIsReportedWithItsPlaceAndEndsTheParse)
{
    const char bad[] = "<?xml version=\"1.0\"?>\n"
                       "<!DOCTYPE r [ <!ELEMENT r (a*)> <!ELEMENT a EMPTY> ]>\n"
                       "<r><b/><c/></r>";
    const MessageSink old = GetMessageSink();
    SetMessageSink(&Keep);
    Reported().clear();
    XmlDocument doc = ParseCurveXml(bad, sizeof bad - 1, true);
    SetMessageSink(old);
    EXPECT_EQ(doc.document, nullptr);
    EXPECT_GE(doc.errors, 1);
    ASSERT_EQ(Reported().size(), 1u); // the parse ends at the first error
    EXPECT_EQ(Reported()[0].first, 2);
    EXPECT_EQ(Reported()[0].second.rfind("XML parse exception, line 3, column ", 0), 0u) << Reported()[0].second;
    EXPECT_NE(Reported()[0].second.find(", message: "), std::string::npos);
    EXPECT_FALSE(doc.firstError.empty());
}

} // namespace

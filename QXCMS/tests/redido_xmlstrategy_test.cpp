// XML curve strategy base: parsing, version, file image, context selection and the child
// searches, through a minimal strategy that selects a "curve" child by its "ink" attribute.
#include "ccurve_xmlstrategy.h"
#include "ccurve_vocab.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace CCurve;

namespace {

const char kDocType[] = "<!DOCTYPE test_xml [ <!ELEMENT test_xml ANY> ]>\n";

class TestStrategy : public TXMLStrategyBase {
public:
    TestStrategy(const std::string &text, CCurve_TLib *lib)
        : TXMLStrategyBase(text.data(), text.size(), lib, "test_xml", false)
    {
        SelectContextElement("tree");
    }
    TestStrategy(const TestStrategy &other) : TXMLStrategyBase(other) { SelectContextElement("tree"); }

    int32_t IsContextSensitive() override { return 1; }
    const char *GetExtension() override { return ".test"; }
    int32_t GetKind() override { return 0; }
    void ListFiles(std::vector<std::string> &) override {}
    size_t GetDocTypeLength() const override { return std::strlen(kDocType); }
    void CopyDocType(char *buffer) const override { std::memcpy(buffer, kDocType, std::strlen(kDocType)); }
    DOMElement *FindContextNode(DOMElement *node, const CCurve_TContext *context) override
    {
        return FindChildByAttribute(node, "ink", context ? context->inkName : std::string());
    }
};

const char kDoc[] = "<?xml version=\"1.0\"?>\n"
                    "<test_xml version=\"2.1\"><administration><modificationDate>old</modificationDate>"
                    "</administration><tree>"
                    "<plain/>"
                    "<curve ink=\"Cyan\" lpi=\"133.00005\"/>"
                    "<curve ink=\"Black\" lpi=\"150\"/>"
                    "<curve lpi=\"175\"/>"
                    "<curve ink=\"Late\" lpi=\"200\"/>"
                    "</tree></test_xml>\n";

class XmlStrategyTest : public qxtest::CurveLibTest {};

TEST_F(XmlStrategyTest, VersionIsReadAndWrittenBack)
{
    TestStrategy s(kDoc, lib_);
    ASSERT_EQ(s.status, 0);
    int32_t major = 0, minor = 0;
    EXPECT_EQ(s.ReadVersion(nullptr, &major, &minor), 1);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 1);
    TestStrategy none("<test_xml><tree/></test_xml>", lib_);
    major = minor = 7;
    EXPECT_EQ(none.ReadVersion(nullptr, &major, &minor), 0);
    EXPECT_EQ(major, 7);
    s.GetVersion(&major, &minor);
    EXPECT_EQ(major, 0); // the base reads the version only when a strategy asks
    EXPECT_EQ(s.WriteVersion(s.Document(), s.RootElement()), 0);
    EXPECT_EQ(GetAttributeText(s.RootElement(), "version"), "0.0");
    EXPECT_EQ(s.WriteVersion(nullptr, nullptr), -1);
}

TEST_F(XmlStrategyTest, ChildSearchesStopAtAChildWithoutTheAttribute)
{
    TestStrategy s(kDoc, lib_);
    DOMElement *tree = s.ContextElement();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(GetAttributeText(s.FindChildByAttribute(tree, "ink", "BLACK"), "lpi"), "150");
    // "Late" follows a child with attributes but without "ink": not found.
    EXPECT_EQ(s.FindChildByAttribute(tree, "ink", "Late"), nullptr);
    EXPECT_EQ(s.FindChildByText(tree, "ink", "cyan"), s.FindChildByAttribute(tree, "ink", "Cyan"));
    EXPECT_NE(s.FindChildByNumber(tree, "lpi", 133.0), nullptr);
    EXPECT_EQ(s.FindChildByNumber(tree, "lpi", 133.0002), nullptr);
    EXPECT_NE(s.FindChildBy2Attributes(tree, "ink", "black", "lpi", "150"), nullptr);
    EXPECT_EQ(s.FindChildBy2Attributes(tree, "ink", "black", "lpi", "151"), nullptr);
    // The base search ignores the third pair.
    EXPECT_NE(s.FindChildBy3Attributes(tree, "ink", "black", "lpi", "150", "nothere", "x"), nullptr);
}

TEST_F(XmlStrategyTest, ColourNamesInPressOrder)
{
    TestStrategy s(kDoc, lib_);
    struct Case {
        const char *a, *b;
        int want;
    } cases[] = {{"yellow", "MAGENTA", 1}, {"Cyan", "Magenta", -1},      {"Orange", "Black", 1},
                 {"cyan", "CYAN", 0},      {"Magenta", "Cyan", 1},       {"Magenta", "Yellow", -1},
                 {"Yellow", "Black", -1},  {"Pantone 1", "pantone 1", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(s.CompareColourNames(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST_F(XmlStrategyTest, QueriesWithoutAMatchingNodeReportAndFail)
{
    TestStrategy s(kDoc, lib_);
    CCurve_TContext c;
    c.inkName = "Orange";
    double table[4];
    ClearMessages();
    EXPECT_EQ(s.GetCompensationTable(4, table, &c), -1);
    EXPECT_TRUE(Saw("Could not retrieve the compensation table"));
    EXPECT_TRUE(Saw("Selection criteria used: "));
    EXPECT_EQ(s.GetCompensationValue(40, &c), 0.0);
    EXPECT_EQ(s.GetDotGainTable(4, table, &c), -1);
}

TEST_F(XmlStrategyTest, FileImageHasDeclarationDocTypeAndTodaysDate)
{
    TestStrategy s(kDoc, lib_);
    char *bytes = nullptr;
    const int32_t n = s.Serialize(&bytes);
    ASSERT_GT(n, 0);
    const std::string img(bytes, static_cast<size_t>(n));
    std::free(bytes);
    EXPECT_EQ(img.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    EXPECT_EQ(img.substr(39, std::strlen(kDocType)), kDocType);
    EXPECT_EQ(img.find("old"), std::string::npos);
    EXPECT_NE(img.find("<modificationDate>"), std::string::npos);
    EXPECT_NE(img.back(), '\0');
    // The image reads back as the same document.
    TestStrategy again(img, lib_);
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.FindChildByAttribute(again.ContextElement(), "ink", "Black"), nullptr);
}

TEST_F(XmlStrategyTest, CopiesAreDeepAndParseFailuresAreReported)
{
    TestStrategy s(kDoc, lib_);
    TestStrategy copy(s);
    EXPECT_EQ(copy.modified, 1);
    EXPECT_EQ(copy.Parser(), nullptr);
    ASSERT_NE(copy.ContextElement(), nullptr);
    EXPECT_NE(copy.ContextElement(), s.ContextElement());
    copy.ContextElement()->removeChild(copy.FindChildByAttribute(copy.ContextElement(), "ink", "Black"))->release();
    EXPECT_NE(s.FindChildByAttribute(s.ContextElement(), "ink", "Black"), nullptr);

    const std::string secret = dir_.path() + "/secret.txt";
    std::ofstream(secret) << "TOPSECRET";
    for (const std::string &bad : {std::string("<test_xml><tree>"), "<!DOCTYPE test_xml [<!ENTITY x SYSTEM \"file://" +
                                                                        secret + "\">]><test_xml>&x;</test_xml>"}) {
        ClearMessages();
        TestStrategy f(bad, lib_);
        EXPECT_EQ(f.status, -1);
        EXPECT_EQ(f.Document(), nullptr);
        EXPECT_EQ(f.ContextElement(), nullptr);
        EXPECT_TRUE(Saw("Error while parsing XML file: "));
        EXPECT_FALSE(Saw("TOPSECRET"));
        char *bytes = nullptr;
        EXPECT_EQ(f.Serialize(&bytes), 0);
    }
}

} // namespace

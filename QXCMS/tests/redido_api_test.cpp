// Curve library: curve sets through the C interface, annotation buffers, curve attribute
// readers, the folder test and text reports saved by a resource.

#include "ccurve_api.h"
#include "ccurve_api_dgc.h"
#include "ccurve_api_tree.h"
#include "ccurve_curve.h"
#include "ccurve_dgc.h"
#include "ccurve_cvstrategy.h"
#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "ccurve_resource.h"
#include "ccurve_twpro.h"
#include "ccurve_vocab.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace CCurve;

namespace {

std::string Ink(const std::string &book, const std::string &ink, const std::string &curve)
{
    return "<ink name=\"" + ink + "\" inkBookName=\"" + book + "\" inkName=\"" + ink + "\">" + curve + "</ink>";
}

const std::string kB30 = "<CVCurve series=\"b\" midpoint=\"30\" minimum=\"0.0000000\" maximum=\"1.0000000\"/>";
const std::string kE55 = "<CVCurveAdv series=\"e\" midpoint=\"55\" minimum=\"0.0500000\" maximum=\"0.9500000\" "
                         "keep0=\"0.1000000\" shapeHL=\"10.7\" keep100=\"0.5000000\" shapeSH=\"20.2\"/>";

// A curve set with three ink nodes; the annotation holds "Druck " followed by a two-byte
// character, so a cut through it can be seen.
std::string CurveSet()
{
    return std::string(Vocab::kXmlDeclaration) + Vocab::CurvalloDtd() +
           "<colDgc_xml version=\"1.0\"><administration><creationDate>01Jan2026</creationDate>"
           "<modificationDate>02Jan2026</modificationDate><annotation>Druck \xC3\xBC</annotation>"
           "<tags><NONE/></tags></administration><strategy isExpanded=\"false\">" +
           Ink("process", "Cyan", kB30) + Ink("designer", "Orange", kE55) + Ink("", "Other Inks", "<NONE/>") +
           "</strategy></colDgc_xml>\n";
}

class CurveApiTest : public qxtest::CurveLibTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(qxtest::CurveLibTest::SetUp());
        std::ofstream(root_ + "/press.cvset", std::ios::binary) << CurveSet();
    }
};

TEST_F(CurveApiTest, CurveSetTreeThroughTheCInterface)
{
    CCurve_TResource *set = CCurve_OpenResource(lib_, "press.cvset");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(CCurve_GetCurveType(lib_, set), kKindCurvalloStrategy);

    char types[8] = "xx";
    EXPECT_EQ(CCurve_GetInsertionTypes(lib_, set, "", types, sizeof types), 0);
    EXPECT_STREQ(types, "I");

    CCurve_TNodeInfo info;
    ASSERT_EQ(CCurve_GetRootNodeInfo(lib_, set, &info), 0);
    EXPECT_EQ(info.type, 'T');
    EXPECT_EQ(info.childCount, 3);
    EXPECT_STREQ(info.expanded, "false");

    struct Child {
        int32_t index;
        const char *book, *ink, *loaded;
        bool named; // a Curvallo curve name rather than "<none>"
    } children[] = {
        {0, "process", "Cyan", "true", true},
        {1, "designer", "Orange", "true", true},
        {2, "", "Other Inks", "true", false},
    };
    for (const auto &c : children) {
        ASSERT_EQ(CCurve_GetChildNodeInfo(lib_, set, "", c.index, &info), 0) << c.index;
        EXPECT_EQ(info.type, 'I');
        EXPECT_STREQ(info.value1, c.book);
        EXPECT_STREQ(info.value2, c.ink);
        EXPECT_STREQ(info.loaded, c.loaded);
        EXPECT_EQ(info.curveName[0] == '<' && std::strcmp(info.curveName, "<none>") != 0, c.named) << info.curveName;
        // The path ID answers the same node again.
        CCurve_TNodeInfo again;
        EXPECT_EQ(CCurve_GetChildNodeInfo(lib_, set, info.pathId, 0, &again), -1); // an ink has no ink children
    }
    EXPECT_EQ(CCurve_GetChildNodeInfo(lib_, set, "", 3, &info), -1);
    EXPECT_EQ(CCurve_GetChildNodeInfo(lib_, set, "<I\x0Bnone\x0Bnone\x0Bnone>", 0, &info), -1);

    // The name of the curve that serves a context.
    std::string b30;
    ASSERT_EQ(FormatCurvalloName("B", 30, 0.0, 1.0, &b30), 0);
    char name[256];
    EXPECT_EQ(CCurve_GetDgcName(lib_, set, name, sizeof name, "Cyan", "process", "", -1, -1, 1), 0);
    EXPECT_EQ(name, b30);
    EXPECT_EQ(CCurve_GetDgcName(lib_, set, name, sizeof name, "Green", "pantone", "", -1, -1, 1), 0);
    EXPECT_STREQ(name, "<none>");

    // A dot-gain curve is neither strategy kind: the rows' wrong-type messages.
    CCurve_TResource *dgc = CCurve_NewDgc(lib_, "plain");
    ASSERT_NE(dgc, nullptr);
    ClearMessages();
    EXPECT_EQ(CCurve_GetRootNodeInfo(lib_, dgc, &info), -1);
    EXPECT_TRUE(SawLine("Impossible to retrieve info about the root node for a non-dgcstrategy resourceHandle"));
    EXPECT_EQ(CCurve_GetChildNodeInfo(lib_, dgc, "", 0, &info), -1);
    EXPECT_TRUE(SawLine("Impossible to retrieve info about a child node for a non-dgcstrategy resourceHandle"));
    EXPECT_EQ(CCurve_GetInsertionTypes(lib_, dgc, "", types, sizeof types), -1);

    // Null handles.
    ClearMessages();
    EXPECT_EQ(CCurve_GetRootNodeInfo(lib_, nullptr, &info), -1);
    EXPECT_TRUE(SawLine("Could not retrieve the root info: resourceHandle was not properly initialized"));
    EXPECT_EQ(CCurve_GetInsertionTypes(nullptr, set, "", types, sizeof types), -1);
    EXPECT_TRUE(SawLine("Curve library was not properly initialized"));

    CCurve_FreeResource(lib_, dgc);
    CCurve_FreeResource(lib_, set);
}

TEST_F(CurveApiTest, AResourceWithoutACurveFailsSilently)
{
    CCurve_TResource missing(lib_, "missing.dgc", false);
    ASSERT_EQ(missing.GetCurve(), nullptr);
    ClearMessages();
    double d = 7.0;
    CCurve_TNodeInfo info;
    char buf[16];
    EXPECT_EQ(CCurve_GetDgcSmoothing(lib_, &missing, &d), -1);
    EXPECT_EQ(d, 7.0);
    EXPECT_EQ(CCurve_GetRootNodeInfo(lib_, &missing, &info), -1);
    EXPECT_EQ(CCurve_GetInsertionTypes(lib_, &missing, "", buf, sizeof buf), -1);
    EXPECT_EQ(CCurve_SaveDgcAscii(lib_, &missing, (dir_.path() + "/x.txt").c_str(), '.'), -1);
    EXPECT_TRUE(Messages().empty()) << Messages().front().text;
}

TEST_F(CurveApiTest, AnnotationIntoCallerBuffers)
{
    std::ifstream in(root_ + "/press.cvset", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DGC_TCurvalloStrategy set(text.data(), text.size(), lib_);
    ASSERT_EQ(set.status, 0);

    char buf[256];
    EXPECT_EQ(set.GetAnnotation(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Druck \xC3\xBC");
    EXPECT_EQ(set.GetAnnotation(buf, 8), 0); // room for 7 bytes: the two-byte character is left out
    EXPECT_STREQ(buf, "Druck ");
    EXPECT_EQ(set.GetAnnotation(buf, 0), 1);
    EXPECT_EQ(set.GetAnnotation(nullptr, 10), 1);

    // Tonewright strategy: a text that does not fit leaves the buffer empty.
    CCurve_TResource *tw = CCurve_NewStrategy(lib_, "tw");
    ASSERT_NE(tw, nullptr);
    ASSERT_EQ(CCurve_SetAnnotation(lib_, tw, "Press 3, coated"), 0);
    auto *s = static_cast<DGC_TTWProStrategy *>(tw->GetCurve());
    EXPECT_EQ(s->GetAnnotation(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Press 3, coated");
    EXPECT_EQ(s->GetAnnotation(buf, 5), 1);
    EXPECT_STREQ(buf, "");
    ClearMessages();
    std::strcpy(buf, "old");
    EXPECT_EQ(CCurve_GetAnnotation(lib_, tw, buf, 5), 1);
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(SawLine("Could not retrieve the annotation text: could not copy string"));
    CCurve_FreeResource(lib_, tw);
}

TEST_F(CurveApiTest, CurveAttributesAndElementTypes)
{
    std::ifstream in(root_ + "/press.cvset", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DGC_TCurvalloStrategy set(text.data(), text.size(), lib_);
    ASSERT_EQ(set.status, 0);
    std::vector<DOMElement *> curves;
    for (DOMNode *ink = set.StrategyNode()->getFirstChild(); ink; ink = ink->getNextSibling())
        if (ink->getNodeType() == DOMNode::ELEMENT_NODE)
            for (DOMNode *c = ink->getFirstChild(); c; c = c->getNextSibling())
                if (c->getNodeType() == DOMNode::ELEMENT_NODE)
                    curves.push_back(static_cast<DOMElement *>(c));
    ASSERT_EQ(curves.size(), 3u);

    using V = DGC_TCurvalloStrategy::NameValues;
    V basic, adv;
    ASSERT_TRUE(DGC_TCurvalloStrategy::ReadCurveAttributes(curves[0], &basic));
    EXPECT_EQ(basic.series, 'B');
    EXPECT_EQ(basic.midpoint, 30);
    EXPECT_DOUBLE_EQ(basic.maximum, 1.0);
    EXPECT_FALSE(DGC_TCurvalloStrategy::ReadAdvancedAttributes(curves[0], &basic));
    EXPECT_EQ(basic.keep0, 0.0);
    EXPECT_EQ(basic.shapeHL, 0);

    ASSERT_TRUE(DGC_TCurvalloStrategy::ReadCurveAttributes(curves[1], &adv));
    EXPECT_EQ(adv.series, 'E');
    EXPECT_EQ(adv.midpoint, 55);
    EXPECT_NEAR(adv.minimum, 0.05, 1e-6);
    ASSERT_TRUE(DGC_TCurvalloStrategy::ReadAdvancedAttributes(curves[1], &adv));
    EXPECT_NEAR(adv.keep0, 0.1, 1e-6);
    EXPECT_EQ(adv.shapeHL, 10); // truncated
    EXPECT_NEAR(adv.keep100, 0.5, 1e-6);
    EXPECT_EQ(adv.shapeSH, 20);
    EXPECT_FALSE(DGC_TCurvalloStrategy::ReadCurveAttributes(nullptr, &adv));
    EXPECT_FALSE(DGC_TCurvalloStrategy::ReadAdvancedAttributes(nullptr, &adv));

    EXPECT_EQ(DGC_TCurvalloStrategy::GetTypeLetter("ink"), 'I');
    EXPECT_EQ(DGC_TCurvalloStrategy::GetTypeLetter("strategy"), '\0');
    EXPECT_EQ(DGC_TCurvalloStrategy::IsOtherThanInk("ink"), 0);
    EXPECT_EQ(DGC_TCurvalloStrategy::IsOtherThanInk("NONE"), -1);
    std::string b, i, g;
    DGC_TCurvalloStrategy::GetInkAttributeNames(&b, &i, &g);
    EXPECT_EQ(b + "," + i + "," + g, "inkBookName,inkName,name");
}

TEST_F(CurveApiTest, DgcDirectoryTest)
{
    const std::string file = dir_.path() + "/plain.txt";
    std::ofstream(file) << "x";
    struct Case {
        std::string path;
        int32_t expected;
    } cases[] = {
        {"", -1}, {root_, 0}, {root_ + "/", 0}, {root_ + "/refdgc", 0}, {file, -1}, {root_ + "/missing", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CCurve_IsDgcDirectory(c.path.c_str()), c.expected) << c.path;
    EXPECT_EQ(CCurve_IsDgcDirectory(nullptr), -1);
}

TEST_F(CurveApiTest, ResourceSavesTextReport)
{
    CCurve_TResource *dgc = CCurve_NewDgc(lib_, "press7");
    ASSERT_NE(dgc, nullptr);
    const std::string path = dir_.path() + "/press7.txt";
    {
        std::ofstream(path) << "previous";
    }
    ASSERT_EQ(dgc->SaveAscii(path.c_str(), ','), 0);
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    // The curve's path in one piece, then the report with its own two line breaks.
    EXPECT_EQ(text.rfind(lib_->RootDir() + "press7\n\nMaximum_density\t2,10\n", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("Maximum_density"), std::string::npos);
    EXPECT_EQ(dgc->SaveAscii("", '.'), -1);

    // Other kinds are refused without a message; a failed write keeps the old file.
    CCurve_TResource *set = CCurve_OpenResource(lib_, "press.cvset");
    ASSERT_NE(set, nullptr);
    ClearMessages();
    EXPECT_EQ(set->SaveAscii(path.c_str(), '.'), -1);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(dgc->SaveAscii((dir_.path() + "/no/such/folder/x.txt").c_str(), '.'), -1);
    std::ifstream again(path);
    std::stringstream kept;
    kept << again.rdbuf();
    EXPECT_EQ(kept.str(), text);
    CCurve_FreeResource(lib_, set);
    CCurve_FreeResource(lib_, dgc);
}

TEST_F(CurveApiTest, CurvalloResourcesFromParameters)
{
    CCurve_TResource basic(lib_, 'b', 30, 0.0f, 1.0f);
    ASSERT_EQ(basic.Status(), 0);
    std::string b30;
    ASSERT_EQ(FormatCurvalloName("B", 30, 0.0, 1.0, &b30), 0);
    EXPECT_EQ(basic.GetName(), b30);

    // keep100 is a fraction: 0.5 must reach the curve (an integer parameter made it 0).
    CCurve_TResource adv(lib_, 'e', 55, 0.05f, 0.95f, 0.1f, 10, 0.5f, 20);
    ASSERT_EQ(adv.Status(), 0);
    ASSERT_NE(adv.GetCurve(), nullptr);
    DGC_TCVDGC half('E', 55, 0.05f, 0.95f, 0.1f, 10, 0.5f, 20, lib_);
    DGC_TCVDGC none('E', 55, 0.05f, 0.95f, 0.1f, 10, 0.0f, 20, lib_);
    bool differs = false;
    for (double tone = 0; tone <= 100; tone += 2.5) {
        const double v = adv.GetCurve()->GetCompensationValue(tone, nullptr);
        EXPECT_NEAR(v, half.GetCompensationValue(tone, nullptr), 1e-9) << tone;
        differs = differs || std::fabs(v - none.GetCompensationValue(tone, nullptr)) > 1e-6;
    }
    EXPECT_TRUE(differs);
}

// Damaged curve files of every kind: truncated, bytes changed, 32-bit fields set to extremes.
// Each is handed over in a buffer of exactly its length (no terminating zero), so a read past
// the end is seen by the address checker. A curve that still loads must answer lookups and
// write itself out again.
TEST_F(CurveApiTest, DamagedCurveFilesAreRefusedOrUsable)
{
    std::vector<std::pair<std::string, std::string>> images; // (file name, image)
    {
        DGC_TDGC dgc(lib_);
        const double nominal[] = {10, 25, 50, 75, 90}, measured[] = {14, 33, 62, 84, 94};
        ASSERT_EQ(dgc.AddMeasuredValues(5, nominal, measured, false), 0);
        ASSERT_EQ(dgc.SetAnnotation("press \xC3\xBC"), 0);
        for (auto form : {DGC_TDGC::kBinaryForm, DGC_TDGC::kXmlForm}) {
            dgc.SetForm(form);
            char *bytes = nullptr;
            const int32_t n = dgc.GetBytestream(&bytes);
            ASSERT_GT(n, 0);
            images.emplace_back(form == DGC_TDGC::kBinaryForm ? "m.dgc" : "m.dgcx", std::string(bytes, size_t(n)));
            std::free(bytes);
        }
    }
    {
        std::string old(512, '\0'); // an old Dotra curve without measured values
        for (int i = 0; i <= 200; ++i)
            old[4 + size_t(i)] = static_cast<char>(i - 20 * i * (200 - i) / 10000);
        images.emplace_back("old.dgc", old);
    }
    images.emplace_back("press.cvset", CurveSet());
    {
        CCurve_TResource *tw = CCurve_NewStrategy(lib_, "tw");
        ASSERT_NE(tw, nullptr);
        char path[300];
        ASSERT_EQ(CCurve_InsertNode(lib_, tw, "", 'I', "process", "Cyan", path, sizeof path), 0);
        char *bytes = nullptr;
        const int32_t n = tw->GetCurve()->GetBytestream(&bytes);
        ASSERT_GT(n, 0);
        images.emplace_back("t.twpro", std::string(bytes, size_t(n)));
        std::free(bytes);
        CCurve_FreeResource(lib_, tw);
    }
    images.emplace_back("s.scrdgc", "[general]\ndots=Round,Ellipse Dot\n[round]\nnum=2\nmodulo=90\n"
                                    "1=85,0,c85_0,lw\n2=133,45,c133_45,NONE\n[ellipse dot]\nnum=1\nmodulo=90\n"
                                    "1=150,15,e15,e15\n");
    images.emplace_back("d.dud", "<?xml version=\"1.0\"?>\n<TransferCurveSet version=\"1.0\">\n"
                                 "<TransferCurve Separation=\"Cyan\" Curve=\"0 0 0.5 0.6 1 1\"/>\n"
                                 "<TransferCurve Separation=\"All\" Curve=\"0 0 50 40 100 100\"/>\n"
                                 "</TransferCurveSet>\n");

    std::mt19937 rng(20261217);
    const int32_t extremes[] = {0, -1, 1, 0x7FFFFFFF, int32_t(0x80000000), 0x10000, 511, 600};
    for (const auto &[name, image] : images) {
        {
            std::vector<char> exact(image.begin(), image.end());
            std::unique_ptr<TCurve> c(CreateCurve(exact.data(), exact.size(), name.c_str(), kKindRoot, lib_));
            ASSERT_TRUE(c && IsUsableStatus(c->status)) << name << ": " << LastMessage();
        }
        int loaded = 0;
        for (int round = 0; round < 150; ++round) {
            std::string m = image;
            if ((m.compare(0, 4, "<?xm") == 0 || m[0] == '[') && round % 3 != 0) {
                // Text files: numbers and attribute texts changed, so many still parse.
                static const char *const kTexts[] = {"99999999999", "-1", "1e308", "nan", "", "0", "9999", "x"};
                size_t at = rng() % m.size();
                while (at < m.size() && !std::isdigit(static_cast<unsigned char>(m[at])))
                    ++at;
                size_t end = at;
                while (end < m.size() && (std::isdigit(static_cast<unsigned char>(m[end])) || m[end] == '.'))
                    ++end;
                if (at < m.size())
                    m.replace(at, end - at, kTexts[rng() % 8]);
            } else
                switch (round % 3) {
                case 0:
                    m.resize(rng() % m.size());
                    break;
                case 1:
                    for (int k = 0; k < 4; ++k)
                        m[rng() % m.size()] = static_cast<char>(rng());
                    break;
                default:
                    if (m.size() >= 4) {
                        const size_t at = (rng() % (m.size() - 3)) & ~size_t(3);
                        const uint32_t v = static_cast<uint32_t>(extremes[rng() % 8]);
                        for (int b = 0; b < 4; ++b)
                            m[at + size_t(b)] = static_cast<char>(v >> (24 - 8 * b));
                    }
                }
            std::vector<char> exact(m.begin(), m.end());
            ClearMessages();
            std::unique_ptr<TCurve> c(CreateCurve(exact.data(), exact.size(), name.c_str(), kKindRoot, lib_));
            if (!c || !IsUsableStatus(c->status))
                continue;
            ++loaded;
            CCurve_TContext ctx;
            ctx.inkName = ctx.generalInkName = "Cyan";
            ctx.inkBookName = "process";
            double table[11];
            try {
                c->GetCompensationTable(11, table, &ctx);
                c->GetDotGainTable(11, table, &ctx);
                c->GetCompensationValue(37.5, &ctx);
            } catch (const ContextException &) {
            }
            char *out = nullptr;
            c->GetBytestream(&out);
            std::free(out);
        }
        RecordProperty(name + "_loaded", loaded);
    }
}

} // namespace

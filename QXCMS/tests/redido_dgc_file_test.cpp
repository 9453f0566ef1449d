// Dot-gain curve files: the fixed parts of the .dgcx image and the version byte of .dgc.
#include "ccurve_dgc.h"
#include "ccurve_resource.h"
#include "ccurve_vocab.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace CCurve;

namespace {

class DgcFileTest : public qxtest::CurveLibTest {
protected:
    static std::string Image(DGC_TDGC &c)
    {
        char *bytes = nullptr;
        const int32_t n = c.GetBytestream(&bytes);
        std::string s(bytes, static_cast<size_t>(n));
        std::free(bytes);
        return s;
    }
};

TEST_F(DgcFileTest, DgcxImageStartsWithTheFixedDocumentType)
{
    DGC_TDGC c(lib_);
    c.SetForm(DGC_TDGC::kXmlForm);
    const std::string img = Image(c);
    ASSERT_EQ(Vocab::DgcxDtdLength(), 1224u);
    EXPECT_EQ(img.substr(0, 39), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    EXPECT_EQ(img.substr(39, 1224), std::string(Vocab::DgcxDtd()));
    EXPECT_EQ(img.substr(39, 21), "<!DOCTYPE dgcx_xml [ ");
    EXPECT_NE(img.find("referenceDGC CDATA\t #IMPLIED \n"), std::string::npos);
    EXPECT_EQ(img.substr(39 + 1224 - 4, 4), "]> \n");
    // The derived compensation table has 255 entries, x = 0 ... 254.
    EXPECT_NE(img.find("x=\"254\""), std::string::npos);
    EXPECT_EQ(img.find("x=\"255\""), std::string::npos);
    DGC_TDGC back(img.data(), img.size(), lib_);
    EXPECT_EQ(back.status, 0);
}

TEST_F(DgcFileTest, OptimisedCurveUpgradesTheVersionByteOnce)
{
    DGC_TDGC c(lib_);
    int32_t major = -1, minor = -1;
    c.GetVersion(&major, &minor);
    EXPECT_EQ(major, 0); // a new curve has the version 0.2
    EXPECT_EQ(minor, 2);
    c.SetForm(DGC_TDGC::kBinaryForm);
    ASSERT_EQ(c.SetOptimize(1), 0);
    ASSERT_EQ(c.SetBumpLeft(1), 0);
    CCurve::SetDebugLevel(3);
    ClearMessages();
    const std::string first = Image(c);
    EXPECT_EQ(static_cast<unsigned char>(first[511]), 0x03);
    EXPECT_TRUE(Saw("Upgrading to TonewrightPro 2.1 DGC file format (version 0.2)..."));
    ClearMessages();
    const std::string second = Image(c);
    EXPECT_FALSE(Saw("Upgrading to TonewrightPro 2.1"));
    CCurve::SetDebugLevel(0);
    // The file ends after the parameter block (28 bytes) and the bump block (16 bytes).
    auto be = [&](size_t at) {
        const auto *u = reinterpret_cast<const unsigned char *>(second.data() + at);
        return static_cast<size_t>((u[0] << 24) | (u[1] << 16) | (u[2] << 8) | u[3]);
    };
    EXPECT_EQ(second.size(), be(568) + 44);
    DGC_TDGC back(second.data(), second.size(), lib_);
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.Optimize(), 1);
    EXPECT_EQ(back.BumpLeft(), 1);
}

} // namespace

namespace {

TEST_F(DgcFileTest, TextFormIsTheReportWithDecimalCommas)
{
    DGC_TDGC c(lib_);
    c.SetForm(DGC_TDGC::kTextForm);
    EXPECT_STREQ(c.GetExtension(), "txt");
    const std::string img = Image(c);
    EXPECT_EQ(img.rfind("\n\nMaximum_density\t2,10\n", 0), 0u);
    EXPECT_EQ(img.substr(img.size() - 14), "\n100,00\t100,00");
}

} // namespace

namespace {

TEST_F(DgcFileTest, DgcxSegmentsAreTheStoredOnes)
{
    // A curve whose stored cubic is not the one its measured values give: the file's segment
    // is the curve that is read.
    DGC_TDGC c(lib_);
    const double nominal[] = {50.0};
    const double measured[] = {60.0};
    ASSERT_EQ(c.AddMeasuredValues(1, nominal, measured, false), 0);
    c.SetForm(DGC_TDGC::kXmlForm);
    std::string img = Image(c);
    const size_t from = img.find("<Polynoms>");
    const size_t to = img.find("</Polynoms>");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    img.replace(from, to - from,
                "<Polynoms><segment a=\"0\" b=\"0\" c=\"0.5\" d=\"0\" xe=\"40\"/>"
                "<segment a=\"0\" b=\"0\" c=\"1.333333333\" d=\"-33.33333333\"/>");
    DGC_TDGC back(img.data(), img.size(), lib_);
    ASSERT_EQ(back.status, 0);
    EXPECT_NEAR(back.GetCompensationValue(20.0, nullptr), 10.0, 1e-4);
    EXPECT_NEAR(back.GetCompensationValue(70.0, nullptr), 60.0, 1e-4);
    // Segments that do not rise are not used: the curve is computed from the measured values.
    std::string bad = img;
    bad.replace(bad.find("xe=\"40\""), 7, "xe=\"-5\"");
    DGC_TDGC recomputed(bad.data(), bad.size(), lib_);
    ASSERT_EQ(recomputed.status, 0);
    EXPECT_NEAR(recomputed.GetCompensationValue(50.0, nullptr), c.GetCompensationValue(50.0, nullptr), 1e-3);
}

TEST_F(DgcFileTest, SaveResourceWritesTheCurvesOwnForm)
{
    DGC_TDGC curve(lib_);
    curve.SetForm(DGC_TDGC::kXmlForm);
    CCurve_TResource res(lib_, "press", &curve);
    ASSERT_NE(res.GetCurve(), nullptr);
    res.GetCurve()->modified = 1;
    // The extension of the name is replaced by the curve's own.
    ASSERT_EQ(SaveResource(&res, "press.dgc", kKindRoot), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(root_ + "/press.dgcx"));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/press.dgc"));
    EXPECT_EQ(res.GetName(), "press.dgcx");
    EXPECT_EQ(res.GetCurve()->modified, 0);
    static_cast<DGC_TDGC *>(res.GetCurve())->SetForm(DGC_TDGC::kBinaryForm);
    ASSERT_EQ(SaveResource(&res, "target", kKindReference), 0);
    const std::string written = qxtest::ReadAll(root_ + "/refdgc/target.dgc");
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(written.substr(0, 4), "\xCC\xCF\xCB\xC0");
    // Nothing to write: no curve, no resource, an unknown folder.
    CCurve_TResource empty(lib_, "empty", static_cast<TCurve *>(nullptr));
    EXPECT_EQ(SaveResource(&empty, "empty", kKindRoot), -1);
    EXPECT_EQ(SaveResource(nullptr, "x", kKindRoot), -1);
    EXPECT_EQ(SaveResource(&res, "x", 5), -1);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/empty.dgcx"));
}

} // namespace

namespace {

// Every file kind but the XML (1) and the text form (2) is the binary ".dgc" form, named and
// written alike.
TEST_F(DgcFileTest, OtherFileKindsAreTheBinaryForm)
{
    const unsigned char magic[] = {0xCC, 0xCF, 0xCB, 0xC0};
    for (const int32_t kind : {0, 3, 7, -1}) {
        DGC_TDGC c(lib_);
        c.SetFileKind(kind);
        EXPECT_STREQ(c.GetExtension(), ".dgc") << kind;
        const std::string img = Image(c);
        ASSERT_GE(img.size(), 4u) << kind;
        EXPECT_EQ(std::memcmp(img.data(), magic, 4), 0) << kind;
        DGC_TDGC back(img.data(), img.size(), lib_);
        EXPECT_EQ(back.status, 0) << kind;
        EXPECT_EQ(back.GetFileKind(), 0) << kind;
    }
}

} // namespace

namespace {

// The number of compensation table lines of the curve's text report.
size_t ReportTableLines(DGC_TDGC &c)
{
    c.SetFileKind(2);
    char *bytes = nullptr;
    const int32_t n = c.GetBytestream(&bytes);
    const std::string text(bytes ? bytes : "", n > 0 ? static_cast<size_t>(n) : 0);
    std::free(bytes);
    const size_t at = text.find("Compensation_table_in_%");
    if (at == std::string::npos)
        return 0;
    size_t lines = 0;
    for (size_t i = at; i < text.size(); ++i)
        lines += text[i] == '\n';
    return lines;
}

TEST_F(DgcFileTest, BinaryFormKeepsTheCompensationTableSize)
{
    DGC_TDGC c(lib_);
    ASSERT_EQ(c.SetCompensationTableSize(37), 0);
    ASSERT_EQ(ReportTableLines(c), 37u);
    c.SetFileKind(0);
    const std::string img = Image(c);
    ASSERT_GT(img.size(), 532u);
    // The directory names the curve's own table size, and the table block holds that many entries.
    const auto *u = reinterpret_cast<const unsigned char *>(img.data());
    const auto be = [&](size_t at) { return (u[at] << 24) | (u[at + 1] << 16) | (u[at + 2] << 8) | u[at + 3]; };
    EXPECT_EQ(be(528), 37);
    EXPECT_EQ(be(536) - be(524), 37 * 4);
    DGC_TDGC back(img.data(), img.size(), lib_);
    ASSERT_EQ(back.status, 0);
    EXPECT_EQ(ReportTableLines(back), 37u);
    // A copy has the table size of its original.
    DGC_TDGC copy(back);
    EXPECT_EQ(ReportTableLines(copy), 37u);
    // The XML form writes the derived table at 255 entries, and the curve keeps that size.
    copy.SetFileKind(1);
    ASSERT_GT(Image(copy).size(), 0u);
    EXPECT_EQ(ReportTableLines(copy), 255u);
}

TEST_F(DgcFileTest, ACopyIsANewUnsavedCurve)
{
    DGC_TDGC c(lib_);
    ASSERT_GE(c.AddMeasuredValue(50.0, 62.0, false), 0);
    c.modified = 0; // as after a save
    const DGC_TDGC copy(c);
    EXPECT_EQ(copy.modified, 1);
    EXPECT_EQ(c.modified, 0);
}

TEST_F(DgcFileTest, ACopyKeepsTheCallersTableAndItsFileForm)
{
    DGC_TDGC c(lib_);
    const double given[] = {0.0, 30.0, 55.0, 100.0};
    ASSERT_EQ(c.SetCompensationValues(4, given), 0);
    c.SetFileKind(1);
    DGC_TDGC copy(c);
    // The values the caller gave are the copy's too, and it is saved in the form of its original.
    EXPECT_TRUE(copy.HasExternalTable());
    double table[4] = {};
    ASSERT_EQ(copy.GetCompensationTable(4, table, nullptr), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(table[i], given[i]) << i;
    EXPECT_EQ(copy.GetFileKind(), 1);
    EXPECT_STREQ(copy.GetExtension(), ".dgcx");
}

} // namespace

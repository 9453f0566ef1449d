// Dot-gain curve files: the fixed parts of the .dgcx image and the version byte of .dgc.
#include "ccurve_dgc.h"
#include "ccurve_vocab.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

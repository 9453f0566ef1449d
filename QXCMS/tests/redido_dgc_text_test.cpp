// Measured values imported from text into new dot-gain curves: text files of number pairs,
// texts of numbers in 0 to 1, and the text report of a curve read back.
#include "ccurve_api_dgc.h"
#include "ccurve_dgc.h"
#include "ccurve_messages.h"
#include "ccurve_resource.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace CCurve;

namespace {

using Pairs = std::vector<std::pair<double, double>>;

Pairs PairsOf(const DGC_TDGC &c)
{
    Pairs out;
    for (const DGC_TDGC::Pair &p : c.Pairs())
        out.emplace_back(p.nominal, p.measured);
    return out;
}

void ExpectPairs(const Pairs &got, const Pairs &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, want[i].first, 1e-9) << i;
        EXPECT_NEAR(got[i].second, want[i].second, 1e-9) << i;
    }
}

class DgcTextTest : public qxtest::CurveLibTest {
protected:
    std::string Write(const std::string &name, const std::string &text)
    {
        const std::string path = dir_.path() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::unique_ptr<DGC_TDGC> ImportFile(const std::string &text, char separator)
    {
        return std::unique_ptr<DGC_TDGC>(
            DGC_TDGC::ImportMeasuredValuesFile(Write("m.txt", text).c_str(), separator, lib_));
    }
};

TEST_F(DgcTextTest, FileLinesAsPairs)
{
    struct Case {
        std::string text;
        char separator;
        Pairs want; // empty: no curve
    };
    const Case cases[] = {
        // Header skipped, the first line without a pair ends the data.
        {"Tone Gain\n10 12\n50 63\n90 94\nend\n20 30\n", '.', {{0, 0}, {10, 12}, {50, 63}, {90, 94}, {100, 100}}},
        // A letter makes the line no pair, which ends the data.
        {"\n\n 10\t12\r\n\t50  63 trailing?\r\n\r\n70 80\n", '.', {{0, 0}, {10, 12}, {100, 100}}},
        {"\n\n 10\t12\r\n\t50  63 ; 7\r\n\r\n70 80\n", '.', {{0, 0}, {10, 12}, {50, 63}, {100, 100}}},
        {"10,5 12,25\n", ',', {{0, 0}, {10.5, 12.25}, {100, 100}}},
        {"10,5 12,25\n", '.', {}},
        {"1e-3 5\n", '.', {}},
        {"one\n42\n", '.', {}},
        {"", '.', {}},
        {"10 12", '.', {{0, 0}, {10, 12}, {100, 100}}}, // last line without newline
        // An overlong line is no pair: skipped before the data, the end of the data after it.
        {std::string(5000, ' ') + "1 2\n30 40\n" + std::string(5000, ' ') + "5 6\n70 80\n",
         '.',
         {{0, 0}, {30, 40}, {100, 100}}},
        // Tones outside 0 to 100 are limited by the curve.
        {"-5 120\n", '.', {{0, 0}, {0, 100}, {100, 100}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        ClearMessages();
        auto curve = ImportFile(c.text, c.separator);
        if (c.want.empty()) {
            EXPECT_EQ(curve, nullptr);
            EXPECT_TRUE(Messages().empty()); // no pair is silent
            continue;
        }
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->status, 0);
        ExpectPairs(PairsOf(*curve), c.want);
    }
}

TEST_F(DgcTextTest, FilePairCountIsBounded)
{
    auto numbers = [](int n) {
        std::string s = "Nominal Measured\n";
        for (int i = 0; i < n; ++i)
            s += std::to_string(i * 100.0 / 1100) + "\t" + std::to_string(i * 100.0 / 1100) + "\n";
        return s;
    };
    auto curve = ImportFile(numbers(1024), '.');
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->MeasuredCount(), 1025); // (0, 0) is among the imported pairs
    EXPECT_TRUE(Messages().empty());

    const std::string path = Write("big.txt", numbers(1025));
    EXPECT_EQ(DGC_TDGC::ImportMeasuredValuesFile(path.c_str(), '.', lib_), nullptr);
    EXPECT_TRUE(SawLine("File \"" + path + "\" contains more than 1024 values. importing aborted."));
}

TEST_F(DgcTextTest, FileThatCannotBeOpened)
{
    for (const std::string &path : {dir_.path() + "/missing.txt", dir_.path()}) {
        ClearMessages();
        EXPECT_EQ(DGC_TDGC::ImportMeasuredValuesFile(path.c_str(), '.', lib_), nullptr);
        EXPECT_TRUE(SawLine("Could not open \"" + path + "\" for reading measured values"));
    }
}

TEST_F(DgcTextTest, TextScaledToPercent)
{
    struct Case {
        const char *text;
        bool warned;
        Pairs want; // empty: no curve
    };
    const Case cases[] = {
        {"0 0 0.5 0.62 1 1", false, {{0, 0}, {50, 62}, {100, 100}}},
        {"0\n0\n50\t62\n100 100\n", true, {{0, 0}, {50, 62}, {100, 100}}},
        {"0 0 0.5 0.49", false, {{0, 0}, {100, 98}, {100, 100}}},
        {"0 0 0.5", false, {}}, // no complete pair after the first
        {"", false, {}},
        {"0.1 0.2 x", false, {}},
        {"0 0 0 0", false, {}}, // nothing to scale by
        {"-1 -0.5", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ClearMessages();
        std::unique_ptr<DGC_TDGC> curve(DGC_TDGC::ImportMeasuredValuesText(c.text, lib_));
        EXPECT_EQ(SawLine("Incorrect range for values (should have been [0.0 -> 1.0] - scaling down)"), c.warned);
        if (c.want.empty()) {
            EXPECT_EQ(curve, nullptr);
            continue;
        }
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->status, 0);
        ExpectPairs(PairsOf(*curve), c.want);
    }
    EXPECT_EQ(DGC_TDGC::ImportMeasuredValuesText(nullptr, lib_), nullptr);
}

TEST_F(DgcTextTest, TextPairsBeyondTheLimitAreIgnored)
{
    std::string text;
    for (int i = 0; i < 1100; ++i)
        text += std::to_string(i / 2000.0) + " " + std::to_string(i / 2000.0) + "\n";
    std::unique_ptr<DGC_TDGC> curve(DGC_TDGC::ImportMeasuredValuesText(text.c_str(), lib_));
    ASSERT_NE(curve, nullptr);
    // The first 1024 pairs, scaled by the largest of them: the first and the last fall on the
    // default values (0, 0) and (100, 100).
    ASSERT_EQ(curve->MeasuredCount(), 1024);
    EXPECT_NEAR(curve->Pairs()[1].nominal, 100.0 / 1023, 1e-9);
    EXPECT_NEAR(curve->Pairs()[1022].measured, 100.0 * 1022 / 1023, 1e-9);
}

TEST_F(DgcTextTest, ReportLayout)
{
    std::unique_ptr<DGC_TDGC> curve(DGC_TDGC::ImportMeasuredValuesText("0.5 0.625 1 1", lib_));
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->SetMaxDensity(2.1), 0);
    auto report = [&](char separator) {
        char *text = nullptr;
        const int32_t n = curve->WriteAscii(&text, separator);
        EXPECT_GT(n, 0);
        std::string out(text, static_cast<size_t>(n));
        std::free(text);
        return out;
    };
    const std::string plain = report('.');
    EXPECT_EQ(plain.substr(0, plain.find("\nSmoothening")),
              "\n\nMaximum_density\t2.10\nMeasured_values_in_%\n0.00\t0.00\n50.00\t62.50\n100.00\t100.00"
              "\n\nMinimum_value%\t0.00\nMaximum_value%\t100.00\nKeep_0%\tYes\n0%_range\t0.00\nKeep_100%\tYes\n"
              "Use_Reference_Curve\tNo");
    // The curve's own table, at its size of 256 entries.
    EXPECT_NE(plain.find("\nOptimized_Curve\tNo\n\nCompensation_table_in_%\n0.00\t0.00\n0.39\t"), std::string::npos);
    EXPECT_EQ(plain.substr(plain.size() - 14), "\n100.00\t100.00");

    ASSERT_EQ(curve->SetKeep0(1), 0);
    ASSERT_EQ(curve->SetKeep100(0), 0);
    ASSERT_EQ(curve->SetZeroRange(2.5), 0);
    ASSERT_EQ(curve->SetOptimize(1), 0);
    ASSERT_EQ(curve->SetBumpLeft(1), 0);
    ASSERT_EQ(curve->SetLeftDerivative(1.0), 0);
    ASSERT_EQ(curve->SetLeftBumpRange(7.0), 0);
    const std::string comma = report(',');
    EXPECT_NE(comma.find("\nKeep_0%\tYes\n0%_range\t2,50\nKeep_100%\tNo\n"), std::string::npos);
    EXPECT_NE(comma.find("\nOptimized_Curve\tYes\nHighlight_Bump\tYes\nSlope_in_degrees\t45,00\nRange_in_%\t7,00\n\n"),
              std::string::npos);
    EXPECT_EQ(comma.substr(comma.size() - 14), "\n100,00\t100,00");
}

TEST_F(DgcTextTest, ReportListsTheCurvesTableAtItsSize)
{
    std::unique_ptr<DGC_TDGC> curve(DGC_TDGC::ImportMeasuredValuesText("0.5 0.625 1 1", lib_));
    ASSERT_NE(curve, nullptr);
    auto tableLines = [&] {
        char *text = nullptr;
        const int32_t n = curve->WriteAscii(&text, '.');
        EXPECT_GT(n, 0);
        const std::string out(text, static_cast<size_t>(n));
        std::free(text);
        const std::string table = out.substr(out.find("Compensation_table_in_%"));
        return std::count(table.begin(), table.end(), '\n');
    };
    EXPECT_EQ(tableLines(), 256);
    double values[11];
    ASSERT_EQ(curve->GetCompensationTable(11, values, nullptr), 0);
    EXPECT_EQ(tableLines(), 11);
    // An external table is listed as it is stored.
    const double fixed[] = {0, 30, 60, 100};
    ASSERT_EQ(curve->SetCompensationTable(4, fixed), 0);
    EXPECT_EQ(tableLines(), 4);
}

TEST_F(DgcTextTest, NewDgcFromAsciiReadsTheSavedReport)
{
    CCurve_TResource *res = CCurve_NewDgc(lib_, "press.dgcx");
    ASSERT_NE(res, nullptr);
    const double nominal[] = {25, 50, 75};
    const double measured[] = {35.25, 65.5, 85.75};
    ASSERT_EQ(CCurve_AddDgcMeasuredValues(lib_, res, 3, nominal, measured, 0), 0);
    for (const char separator : {'.', ','}) {
        SCOPED_TRACE(separator);
        const std::string path = dir_.path() + "/report.txt";
        ASSERT_EQ(CCurve_SaveDgcAscii(lib_, res, path.c_str(), separator), 0);
        CCurve_TResource *back = CCurve_NewDgcFromAscii(lib_, path.c_str(), 0, separator);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetName(), "");
        ASSERT_EQ(CCurve_GetCurveType(lib_, back), kKindDGC);
        ExpectPairs(PairsOf(*static_cast<DGC_TDGC *>(back->GetCurve())),
                    {{0, 0}, {25, 35.25}, {50, 65.5}, {75, 85.75}, {100, 100}});
        for (const double tone : {0.0, 10.0, 33.0, 50.0, 90.0, 100.0}) {
            double a = -1, b = -2;
            CCurve_GetCompensationValue(lib_, res, tone, &a, "", "", "", 0, 0, 2);
            CCurve_GetCompensationValue(lib_, back, tone, &b, "", "", "", 0, 0, 2);
            EXPECT_NEAR(a, b, 1e-9) << tone;
        }
        CCurve_FreeResource(lib_, back);
    }
    CCurve_FreeResource(lib_, res);
}

TEST_F(DgcTextTest, NewDgcFromAsciiFailures)
{
    const std::string missing = dir_.path() + "/none.txt";
    EXPECT_EQ(CCurve_NewDgcFromAscii(lib_, missing.c_str(), 0, '.'), nullptr);
    EXPECT_TRUE(SawLine("Could not open \"" + missing + "\" for reading measured values"));
    EXPECT_TRUE(SawLine("Could not make a dgc resource out of the ASCII file with name \"" + missing + "\""));

    ClearMessages();
    const std::string empty = Write("words.txt", "no numbers here\n");
    EXPECT_EQ(CCurve_NewDgcFromAscii(lib_, empty.c_str(), 0, '.'), nullptr);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, "Could not make a dgc resource out of the ASCII file with name \"" + empty + "\"");

    ClearMessages();
    EXPECT_EQ(CCurve_NewDgcFromAscii(nullptr, empty.c_str(), 0, '.'), nullptr);
    EXPECT_FALSE(Messages().empty());
    EXPECT_EQ(CCurve_TResource::MakeResourceFromAscii(lib_, empty.c_str(), 0, '.'), nullptr);
}

} // namespace

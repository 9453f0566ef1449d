// Curvallo press-curve names: parsing, range checks, canonical text and descriptions.
#include "curvallo_definition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

// Follows a curve record from text to fields and back to text. Parse and SetBasic fill the record
// and leave their verdict in status and message, and SetAdvanced then adds four more parameters,
// but only to a record whose basic part passed. GetCanonicalText and Describe read the result, and
// a canonical text must parse back to the same canonical text. Tests share no state, since each
// builds its own records.
TEST(CurvalloDefinition, ParsesBasicName)
{
    CCurvalloDefinition d;
    EXPECT_EQ(d.GetCanonicalText(), "<none>");
    EXPECT_EQ(d.Parse("<D50>"), 0);
    EXPECT_EQ(d.defined, 1);
    EXPECT_EQ(d.series, 'D');
    EXPECT_EQ(d.midpoint, 50);
    EXPECT_DOUBLE_EQ(d.minimum, 0.0);
    EXPECT_DOUBLE_EQ(d.maximum, 1.0);
    EXPECT_EQ(d.GetCanonicalText(), "<D50>");
    EXPECT_TRUE(d.message.empty());
}

TEST(CurvalloDefinition, FieldCountsAndCanonicalForms)
{
    struct Case {
        const char *text;
        int status;
        const char *canonical;
    } cases[] = {
        {"<D50>0.05|0.95", 0, "<D50>0.0500000|0.9500000"},
        {"<D50>0.05", 0, "<D50>0.0500000|1.0000000"},
        {"<D50>0.05|0.95|0.1", -200, "<none>"},
        {"<D50>0|1|0.01|5|0|0", 0, "<D50>0.0000000|1.0000000|0.0100000|5|0.0000000|0"},
        {"curve <e 45> 0.02 | 1.0", 0, "<E45>0.0200000|1.0000000"},
        {"", -200, "<none>"},
        {"<", -200, "<none>"},
        {"<D>", -200, "<none>"},
        {"garbage", -200, "<none>"},
        {"<Z50>", -101, "<Z50>"},
        {"<D75>", -102, "<D75>"},
        {"<b30>", 0, "<B30>"},
    };
    for (const auto &c : cases) {
        CCurvalloDefinition d;
        EXPECT_EQ(d.Parse(c.text), c.status) << c.text;
        EXPECT_EQ(d.status, c.status) << c.text;
        EXPECT_EQ(d.GetCanonicalText(), c.canonical) << c.text;
        if (c.status == -200) {
            EXPECT_EQ(d.message, std::string("Invalid Curvallo curve name \"") + c.text + "\"");
        }
        // The canonical text parses back to the same record.
        if (c.status == 0) {
            CCurvalloDefinition e;
            EXPECT_EQ(e.Parse(d.GetCanonicalText().c_str()), 0);
            EXPECT_EQ(e.GetCanonicalText(), d.GetCanonicalText());
        }
    }
}

TEST(CurvalloDefinition, NullTextLeavesResetRecord)
{
    CCurvalloDefinition d;
    d.Parse("<A30>");
    // Null returns 0 yet wipes the A30 parsed before, so a status of 0 alone does not prove that a
    // curve is defined.
    EXPECT_EQ(d.Parse(nullptr), 0);
    EXPECT_EQ(d.defined, 0);
    EXPECT_EQ(d.Describe(0), "LINEAR");
}

TEST(CurvalloDefinition, LaterChecksOverwriteEarlierOnes)
{
    CCurvalloDefinition d;
    // Midpoint 5 is out of range like the 75 above, but the minimum check runs later and replaces
    // the status with -103. The fields stay filled, and the canonical text pads the midpoint to
    // two digits.
    EXPECT_EQ(d.Parse("<d5>"), -103);
    EXPECT_EQ(d.midpoint, 5);
    EXPECT_EQ(d.GetCanonicalText(), "<D05>");
    // rfind with position 0 tests only the start of the message, leaving the computed upper limit
    // open.
    EXPECT_EQ(d.message.rfind("Curvallo Minimum 0.0% out of range (Range: 0.0% - ", 0), 0u) << d.message;
    // A failed record refuses advanced parameters and keeps its state.
    CCurvalloDefinition m;
    m.SetBasic('D', 75, 0.0, 1.05);  // maximum fine, midpoint fails
    EXPECT_EQ(m.status, -102);
    EXPECT_EQ(m.SetAdvanced(0.1, 5, 0.0, 0), -102);
    EXPECT_DOUBLE_EQ(m.keep0, 0.0);
    EXPECT_EQ(m.shapeHighlight, 0);
}

TEST(CurvalloDefinition, LimitsDependOnMidpoint)
{
    CCurvalloDefinition d;
    d.SetBasic('D', 20, 0.0, 1.0);
    double lo, hi;
    // For midpoint 20 the two limits lie equally far from the midpoint: 0.2 - 0.0882 = 0.1118 for
    // the highest minimum and 0.2 + 0.0882 = 0.2882 for the lowest maximum.
    d.GetMinimumRange(&lo, &hi);
    EXPECT_NEAR(hi, 0.1118, 1e-4);
    d.GetMaximumRange(&lo, &hi);
    EXPECT_NEAR(lo, 0.2882, 1e-4);
    EXPECT_DOUBLE_EQ(hi, 1.099);
    // Minimum 0.11 is just under 0.1118 and passes, so the -103 comes from maximum 1.1 exceeding
    // 1.099. Both limits share that status, and only the message tells them apart.
    EXPECT_EQ(d.SetBasic('D', 20, 0.11, 1.1), -103);
    EXPECT_EQ(d.message, "Curvallo Maximum 110.0% out of range (Range: 28.8% - 109.9%)");
    EXPECT_EQ(d.SetBasic('D', 20, 0.12, 1.0), -103);
    EXPECT_EQ(d.message.rfind("Curvallo Minimum 12.0% out of range", 0), 0u);
    // Undefined ranges.
    CCurvalloDefinition u;
    // An undefined record leaves no room to move: the minimum may not rise above 0, nor the
    // maximum fall below 1.
    u.GetMinimumRange(&lo, &hi);
    EXPECT_EQ(hi, 0.0);
    u.GetMaximumRange(&lo, &hi);
    EXPECT_EQ(lo, 1.0);
    // NaN never passes a range.
    EXPECT_EQ(d.SetBasic('D', 50, std::nan(""), 1.0), -103);
}

TEST(CurvalloDefinition, AdvancedParameterChecks)
{
    // Each parameter has its own status, checked in the order keep0, highlight shape or keep100,
    // shadow shape as the rows show one at a time. Unlike the basic checks, the first failure
    // stands. Shapes run from 0 to 99 inclusive, so 99 passes and 100 fails.
    struct Case {
        double k0;
        int shl;
        double k100;
        int ssh;
        int status;
        const char *message;
    } cases[] = {
        {0.3, 0, 0, 0, -401,
         "Advanced Curvallo Parameter Keep0 (0.003%) out of range (Range: 0.000% - 0.003%)"},
        {0.0, 0, 1.5, 0, -402,
         "Advanced Curvallo Parameter Keep100 (0.015%) out of range (Range: 0.000% - 0.010%)"},
        {0.0, -1, 0, 0, -403, "Advanced Curvallo Parameter Shape Highlight (-1) out of range (Range: 0 - 99)"},
        {0.0, 0, 0, 100, -404, "Advanced Curvallo Parameter Shape Shadows (100) out of range (Range: 0 - 99)"},
        {0.3, 100, 0, 0, -401, nullptr},  // first failure ends the checks
        {0.1, 12, 1.0, 99, 0, ""},
    };
    for (const auto &c : cases) {
        CCurvalloDefinition d;
        // The basic part has to pass first, because SetAdvanced on a failed record just returns
        // the earlier status.
        ASSERT_EQ(d.SetBasic('C', 40, 0.0, 1.0), 0);
        EXPECT_EQ(d.SetAdvanced(c.k0, c.shl, c.k100, c.ssh), c.status);
        // A null message skips the text comparison, while an empty string demands that success
        // leaves no message.
        if (c.message) {
            EXPECT_EQ(d.message, c.message);
        }
    }
}

TEST(CurvalloDefinition, DescribeForms)
{
    CCurvalloDefinition d;
    d.Parse("<B30>0.05|0.95");
    EXPECT_EQ(d.Describe(0), "B - 30 (Min=5.00%,Max=95.00%)");
    // Form 1 differs from form 0 here only by the space after the comma; form 2 keeps the name
    // alone and form 3 the limits alone.
    EXPECT_EQ(d.Describe(1), "B - 30 (Min=5.00%, Max=95.00%)");
    EXPECT_EQ(d.Describe(2), "B - 30");
    EXPECT_EQ(d.Describe(3), "Min=5.00%,Max=95.00%");
    d.Parse("<C40>");
    EXPECT_EQ(d.Describe(0), "C - 40");
    d.Parse("<C40>0|1|0.01|12|1|3");
    // Limits of 0 and 1 are left out of form 0, but form 1 prints them beside the advanced values.
    EXPECT_EQ(d.Describe(0), "C - 40 (Keep0%=1.00%,SHStart=12,Keep100%=1,SHEnd=3)");
    EXPECT_EQ(d.Describe(1), "C - 40 (Min=0.00%, Max=100.00%, Keep0%=1.00%, SHStart=12, Keep100%=1, SHEnd=3)");
    d.Parse("<Z40>");
    EXPECT_EQ(d.Describe(0), "(INVALID!) Z - 40");
}

TEST(CurvalloDefinition, CopyAndAssignFrom)
{
    CCurvalloDefinition bad;
    bad.Parse("<D5>");
    // A copy carries the failure along, both status and message, so it can be reported from either
    // record.
    CCurvalloDefinition copy(bad);
    EXPECT_EQ(copy.status, bad.status);
    EXPECT_EQ(copy.message, bad.message);

    CCurvalloDefinition src;
    src.Parse("<F60>0.02|0.98|0.01|5|0|7");
    CCurvalloDefinition dst;
    dst.AssignFrom(src);
    EXPECT_EQ(dst.status, 0);
    // The canonical text holds all six numbers, so one comparison covers the limits and the
    // advanced parameters together.
    EXPECT_EQ(dst.GetCanonicalText(), src.GetCanonicalText());
    CCurvalloDefinition undef;
    // Assigning an undefined record must clear the F60 already held, not leave it in place.
    dst.AssignFrom(undef);
    EXPECT_EQ(dst.defined, 0);

    // Basic names of the library: 8 series by 51 midpoints, all valid.
    int valid = 0;
    for (char s = 'A'; s <= 'H'; ++s)
        for (int m = 20; m <= 70; ++m)
            valid += CCurvalloDefinition().SetBasic(s, m, 0, 1) == 0;
    EXPECT_EQ(valid, 408);
}

// Random texts never crash the parser; whatever parses has a canonical text that parses back.
TEST(CurvalloDefinition, RandomTextsAreSafe)
{
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 rng(9);
    const std::string alphabet = "<>|.-+eE0123456789ABCDHZabdz \t%n";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int len = static_cast<int>(rng() % 40);
        // One round in three uses raw bytes from 1 to 255, leaving out 0 because it would end the
        // C string early. The others draw on characters of the name syntax, which get further into
        // the parser.
        for (int i = 0; i < len; ++i)
            text += round % 3 == 0 ? static_cast<char>(1 + rng() % 255) : alphabet[rng() % alphabet.size()];
        CCurvalloDefinition d;
        const int st = d.Parse(text.c_str());
        ASSERT_LE(st, 0);
        ASSERT_LE(d.Describe(0).size(), 299u);
        if (st == 0 && d.defined) {
            CCurvalloDefinition e;
            ASSERT_EQ(e.Parse(d.GetCanonicalText().c_str()), 0) << text;
            EXPECT_EQ(e.GetCanonicalText(), d.GetCanonicalText());
        }
    }
}

} // namespace

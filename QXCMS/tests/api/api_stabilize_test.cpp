// Stabilisation parameter objects through the colour-management interface: full
// construction and read-out, copies and comparison, limits and options, and rule lists that
// are checked before they are taken.
#include "tcms_coltransf.h"
#include "tcms_proc.h"
#include "tstabilizepar.h"

#include <gtest/gtest.h>

#include <vector>

// The object `p` stays untouched as the reference while its copy is changed, so the comparisons
// show that the two are independent. `p` itself takes a rule list only at the end, and both
// objects are deleted by the caller.
TEST(StabilisationParameters, ReadChangeCopyAndCompare)
{
    // The 17 arguments stand in the order in which TCMS_StabilizeParGetAll hands them back. The
    // fourth, 5, returns as `max`, the ninth, 90, as `fsp`, and the last, 5, as `dmp`.
    TStabilizePar *p = TCMS_StabilizeParNewFull(1, 3.0, 1, 5, 0.5, 1, 1, 2.5, 90, 1, 0, 1.5, 10, 0, 1, 1.0, 5);
    ASSERT_NE(p, nullptr);
    int32_t f = 0, use = 0, max = 0, fs = 0, fso = 0, db = 0, dbo = 0, dm = 0, dmo = 0;
    double total = 0, maxde = 0, fsde = 0, fsp = 0, dbde = 0, dbp = 0, dmde = 0, dmp = 0;
    ASSERT_EQ(TCMS_StabilizeParGetAll(p, &f, &total, &use, &max, &maxde, &fs, &fso, &fsde, &fsp, &db, &dbo, &dbde, &dbp,
                                      &dm, &dmo, &dmde, &dmp),
              0);
    EXPECT_EQ(f, 1);
    EXPECT_DOUBLE_EQ(total, 3.0);
    EXPECT_EQ(max, 5);
    EXPECT_DOUBLE_EQ(fsp, 90);
    EXPECT_EQ(dbo, 0);
    EXPECT_DOUBLE_EQ(dmp, 5);
    // Both start at -1, outside the expected range, so the 0 and 100 read below must have been
    // written by the call.
    double lo = -1, hi = -1;
    EXPECT_DOUBLE_EQ(TCMS_StabilizeParGetLimits(p, &lo, &hi), 1.0);
    EXPECT_DOUBLE_EQ(lo, 0);
    EXPECT_DOUBLE_EQ(hi, 100);
    // A null object is answered with the value 100 and not with an error code, unlike the entry
    // getters, which return -1.
    EXPECT_DOUBLE_EQ(TCMS_StabilizeParGetLimits(nullptr, &lo, &hi), 100.0);

    TStabilizePar *copy = TCMS_StabilizeParCopy(p);
    EXPECT_TRUE(TCMS_StabilizeParEqual(p, copy));
    // The first value stays 1 as in `p`; what changes is the range, from 0..100 to 10..60.
    EXPECT_EQ(TCMS_StabilizeParSetLimits(copy, 1, 10, 60), 0);
    EXPECT_DOUBLE_EQ(TCMS_StabilizeParGetLimits(copy, &lo, &hi), 1.0);
    EXPECT_DOUBLE_EQ(lo, 10);
    EXPECT_DOUBLE_EQ(hi, 60);
    EXPECT_EQ(TCMS_StabilizeParSetOptions(copy, 1, 3, 0.5), 0);
    EXPECT_FALSE(TCMS_StabilizeParEqual(p, copy));
    int32_t options[2] = {};
    double option_de = 0;
    EXPECT_EQ(TCMS_StabilizeParGetOptions(copy, &options[0], &options[1], &option_de), 0);
    EXPECT_EQ(options[1], 3);
    EXPECT_TRUE(TCMS_StabilizeParEqual(nullptr, nullptr));
    EXPECT_FALSE(TCMS_StabilizeParEqual(p, nullptr));

    // A list naming one ink pair twice is refused with the check's code and changes nothing.
    TAvoidCombinationRule r;
    r.first_ink = 0;
    r.second_ink = 1;
    TAvoidCombinationRule swapped = r;
    swapped.first_ink = 1;
    swapped.second_ink = 0;
    const std::vector<TAvoidCombinationRule> twice = {r, swapped};
    // The check's own code is kept and compared with the setter's result, so the test does not
    // depend on its number.
    const int32_t code = TCMS_StabilizeParCheckEntries2(twice);
    EXPECT_NE(code, 0);
    EXPECT_EQ(TCMS_StabilizeParSetEntries2(p, twice), code);
    // The vector starts with one rule. Finding it empty shows that the getter replaces old
    // contents and that the refused list left nothing in `p`.
    std::vector<TAvoidCombinationRule> got = {r};
    EXPECT_EQ(TCMS_StabilizeParGetEntries2(p, &got), 0);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(TCMS_StabilizeParSetEntries2(p, {r}), 0);
    EXPECT_EQ(TCMS_StabilizeParGetEntries2(p, &got), 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0] == r);
    EXPECT_EQ(TCMS_StabilizeParGetEntries2(nullptr, &got), -1);
    TCMS_StabilizeParDelete(copy);
    TCMS_StabilizeParDelete(p);
}

// The cases share one object and run in order. The second leaves {all, cyan} in it, and the two
// refused lists after it must leave exactly those rules in place.
TEST(StabilisationParameters, DropOrForceRulesAreCheckedBeforeTheyAreTaken)
{
    TStabilizePar *p = TCMS_StabilizeParNew(2);
    ASSERT_NE(p, nullptr);
    // Neither target nor ink is set here, so this rule covers all inks through the defaults of its
    // type.
    TDropOrForceRule all;
    all.apply_drop = 1;
    all.drop_percentage = 3;
    TDropOrForceRule cyan;
    cyan.target = 0;
    cyan.ink = 0;
    cyan.apply_force_solid = 1;
    cyan.force_solid_percentage = 95;

    struct Case {
        std::vector<TDropOrForceRule> rules;
        bool valid;
    } cases[] = {
        {{}, true},
        {{all, cyan}, true},
        {{all, all}, false},   // one rule for all inks at most
        {{cyan, cyan}, false}, // one rule per ink at most
    };
    for (const Case &c : cases) {
        const int32_t check = TCMS_StabilizeParCheckEntries(c.rules);
        EXPECT_EQ(check == 0, c.valid) << c.rules.size();
        std::vector<TDropOrForceRule> before, after;
        ASSERT_EQ(TCMS_StabilizeParGetEntries(p, &before), 0);
        EXPECT_EQ(TCMS_StabilizeParSetEntries(p, c.rules), check);
        ASSERT_EQ(TCMS_StabilizeParGetEntries(p, &after), 0);
        EXPECT_EQ(after, c.valid ? c.rules : before);
    }
    // The rule proposed for an ink set is answered in the interface's record.
    TDropOrForceRule proposed;
    // The value -5 is a marker: if it is still there after the call, the record was not filled in.
    proposed.ink = -5;
    EXPECT_GE(TCMS_StabilizeParGetEntryInfo(p, 0, &proposed, nullptr), -1);
    EXPECT_NE(proposed.ink, -5);
    EXPECT_EQ(TCMS_StabilizeParGetEntryInfo(nullptr, 0, &proposed, nullptr), -1);
    EXPECT_EQ(TCMS_StabilizeParSetEntries(nullptr, {}), -1);
    TCMS_StabilizeParDelete(p);
}

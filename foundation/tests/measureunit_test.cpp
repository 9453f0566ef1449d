/*
 * Checks that the unit chosen in the user preferences decides how lengths given in points are
 * written. Each change of unit goes through the preference module that the fixture installs.
 */
#include "foundation/GLocalizedString.h"
#include "foundation/GMeasureUnit.h"
#include "foundation/GPreferences.h"

#include <gtest/gtest.h>

namespace {
// A user module for the unit preference, removed at the end.
struct Units : ::testing::Test {
    void SetUp() override { GPreferences::InstallModule(kGPrefUser, new GPrefMemoryModule(), true); }
    void TearDown() override { GPreferences::RemoveModule(kGPrefUser); }
};
}  // namespace

TEST_F(Units, CurrentUnitAndTexts)
{
    EXPECT_EQ(GMeasureUnit::GetCurrent(), 0);
    // Other keys of the section say nothing about the unit.
    GPreferences::Set(kGPrefUser, "General", "2", GString("3"));
    EXPECT_EQ(GMeasureUnit::GetCurrent(), 0);
    GMeasureUnit::SetCurrent(2);
    EXPECT_EQ(GMeasureUnit::GetCurrent(), 2);
    GString out;
    // 36 points are 36 / 72 = 0.5 inches. The last argument limits the decimals; trailing zeros
    // are dropped, as "(1, 2)" shows below.
    GMeasureUnit::FormatValue(out, 36, 1);
    EXPECT_EQ(out.ToUTF8(), "0.5 in");
    const double xy[2] = {72, 144};
    GMeasureUnit::FormatPoint(out, xy, 1);
    EXPECT_EQ(out.ToUTF8(), "(1, 2) in");
    GMeasureUnit::SetCurrent(0);
    GMeasureUnit::FormatValue(out, 36, 1);
    EXPECT_EQ(out.ToUTF8(), "36 pt");
    // The array holds the two x values and then the two y values, while the text lists corner by
    // corner.
    const double r[4] = {0, 595.28, 0, 841.89};
    GMeasureUnit::FormatRect(out, r, 2);
    EXPECT_EQ(out.ToUTF8(), "(0, 0, 595.28, 841.89) pt");
    GMeasureUnit::SetCurrent(4);
    GMeasureUnit::FormatValue(out, 28.346456692913385, 2);
    EXPECT_EQ(out.ToUTF8(), "10 mm");
    // The unit is stored by name, and case does not matter.
    GPreferences::Set(kGPrefUser, "General", "Unit", GString("PT"));
    EXPECT_EQ(GMeasureUnit::GetCurrent(), 0);
    GPreferences::Set(kGPrefUser, "General", "Unit", GString("cm"));
    EXPECT_EQ(GMeasureUnit::GetCurrent(), 3);
    // The 2 is the unit of the value, inches, not a number of decimals: the current unit is
    // centimeters, yet 1 becomes 72.
    GMeasureUnit::ToPointsText(out, 1, 2);
    EXPECT_EQ(out.ToUTF8(), "72");
    EXPECT_EQ(GMeasureUnit::GetName(9).ToUTF8(), "pt");  // out of range: points
    EXPECT_EQ(GLocalizedString(1303).GetText().ToUTF8(), "Centimeters");
}

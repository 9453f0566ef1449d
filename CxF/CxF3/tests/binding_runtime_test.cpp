// The simple value types of the CxF3 binding run time: checks, codes, conversions, enumeration indexes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "cxf3_test_support.h"

namespace fs = std::filesystem;
using lmx::elmx_error;

namespace {

using namespace cxf3_test;

// ---------------------------------------------------------------------------------------
// Simple value types and enumeration sets.

struct TypeCase {
    std::string text;
    // Zero stands for accepted text; a non-zero code also makes CheckType compare the recorded
    // item.
    elmx_error code;
};

// Runs one text through a specification with no document behind it: the reader over empty input
// serves to carry the item name and the error details. The converted value lands in the caller's
// holder h, and the plain code is returned.
template <class T>
elmx_error Apply(const lmx::ValueSpecification<T>& spec, const std::string& text, lmx::ct_value<T>& h,
                 std::string* item = nullptr) {
    lmx::c_xml_reader_memory r("", 0);
    r.SetItem("cc:Test");
    elmx_error c = lmx::ApplySpecification(r, lmx::ToUtf16(text), h, spec, true);
    if (item) *item = r.GetErrorDetails().item;
    return c;
}

// Gives each text a new holder, so no case starts from a value that an earlier one left behind.
// The failure message shows the type name and the text in brackets, which makes leading and
// trailing blanks visible.
template <class T>
void CheckType(const char* name, const lmx::ValueSpecification<T>& spec, const std::vector<TypeCase>& cases) {
    for (const auto& c : cases) {
        lmx::ct_value<T> h;
        std::string item;
        EXPECT_EQ(Apply(spec, c.text, h, &item), c.code) << name << " [" << c.text << "]";
        if (c.code) {
            EXPECT_EQ(item, "cc:Test");
        }
    }
}

TEST(Cxf3SimpleTypes, ChecksAndCodes) {
    // Blanks around a number are dropped and one side of the decimal point may be empty, but not
    // both. The special words are case-sensitive, and INF takes no plus sign. Text that is no
    // number gives 35.
    CheckType("RealValue", cc::vs::RealValue,
              {{" 12.5 ", 0},
               {"1e5", 0},
               {".5", 0},
               {"5.", 0},
               {"-0.0", 0},
               {"NaN", 0},
               {"INF", 0},
               {".", 35},
               {"1e", 35},
               {"1,5", 35},
               {"inf", 35},
               {"+INF", 35},
               {"", 35}});
    // A number that parses but lies too low gives 37, and so does NaN. INF passes here because
    // this type has no upper limit, while PercentValue refuses it with 36.
    CheckType("NonNegativeRealValue", cc::vs::NonNegativeRealValue,
              {{"0", 0}, {"-0.0001", 37}, {"-INF", 37}, {"NaN", 37}, {"INF", 0}});
    CheckType("PercentValue", cc::vs::PercentValue, {{"0", 0}, {"100", 0}, {"100.0001", 36}, {"INF", 36}, {"NaN", 37}});
    CheckType("HueAngleValue", cc::vs::HueAngleValue, {{"360", 0}, {"360.5", 36}, {"-1", 37}});
    CheckType("UnitIntervalValue", cc::vs::UnitIntervalValue, {{"1", 0}, {"1.01", 36}, {"-0.1", 37}});
    // The bounds 360 and 400 are both included. A sign and leading zeros are accepted, but a
    // decimal point makes the text no integer, so "380.0" gives 35 although its value would fit.
    CheckType(
        "StartWavelengthValue", cc::vs::StartWavelengthValue,
        {{"360", 0}, {"+0380", 0}, {"400", 0}, {"359", 37}, {"401", 36}, {"-1", 37}, {"380.0", 35}, {"380.5", 35}});
    CheckType("ShortValue", cc::vs::ShortValue,
              {{"-32768", 0}, {"00032767", 0}, {"32768", 36}, {"-32769", 37}, {"+10", 0}, {"10.0", 35}});
    CheckType("IntValue", cc::vs::IntValue,
              {{"2147483647", 0}, {"2147483648", 36}, {"-2147483649", 37}, {"+5", 0}, {" 7 ", 0}, {"5.0", 35}});
    // The number stays text, so its length is not tied to an integer type: thirty digits pass
    // where IntValue would report 36.
    CheckType("IntegerText", cc::vs::IntegerText,
              {{"7", 0}, {"+7", 0}, {"-0", 0}, {"123456789012345678901234567890", 0}, {"7.0", 35}, {"0x7", 35}});
    CheckType("BooleanValue", cc::vs::BooleanValue,
              {{"true", 0}, {"false", 0}, {"1", 0}, {"0", 0}, {"True", 35}, {"yes", 35}});
    CheckType("DateTimeValue", cc::vs::DateTimeValue,
              {{"2014-07-01T12:00:00Z", 0},
               {"2014-07-01T12:00:00.25+02:00", 0},
               {"2014-13-45T12:00:00", 0},
               {"2014-07-01", 35},
               {"14-07-01T12:00:00", 35}});
    CheckType("BinaryValue", cc::vs::BinaryValue,
              {{"", 0}, {"QUJD", 0}, {"QQ==", 0}, {"QUJ", 35}, {"Q===", 35}, {"QU*D", 35}, {"QUJDR", 35}});
    CheckType("NonEmptyText", cc::vs::NonEmptyText, {{" ", 0}, {"", 20}});
    // The length is counted in characters, not bytes: the two UTF-8 bytes here form one character
    // and pass. Too long gives 19, empty gives 20.
    CheckType("SingleCharacterText", cc::vs::SingleCharacterText, {{"\xc3\xa9", 0}, {"a", 0}, {"ab", 19}, {"", 20}});
    CheckType("PlainText", cc::vs::PlainText, {{"", 0}, {" any ", 0}});
    // Names are matched as they stand, with no trimming and no change of case, unlike the numeric
    // types above.
    CheckType("IlluminantEnum", cc::vs::IlluminantEnum,
              {{"D65", 0}, {"d65", 38}, {" D65", 38}, {"D65 ", 38}, {"Other", 38}, {"9300", 0}});
    CheckType("DensityFilterEnum", cc::vs::DensityFilterEnum, {{"A", 0}, {"B", 0}, {"Custom_CMF", 38}});
    CheckType("DensityStatusEnum", cc::vs::DensityStatusEnum, {{"A", 0}, {"DIN-NB", 0}});
    CheckType("ObserverEnum", cc::vs::ObserverEnum, {{"Custom_CMF", 0}, {"2_Degree ", 38}});
    CheckType("MethodEnum", cc::vs::MethodEnum, {{"unknown", 0}, {"Custom_CMF", 38}});
    CheckType("LuminanceUnitsEnum", cc::vs::LuminanceUnitsEnum, {{"cd/m2", 0}, {"cd/m^2", 38}});
    CheckType("BackgroundEnum", sic::vs::BackgroundEnum,
              {{"Substrate", 0}, {"substrate", 38}, {"Process Black", 38}, {"Other ", 38}});
    CheckType("QDTypeEnum", qd::vs::QDTypeEnum, {{"Palette", 0}, {"library", 38}, {"Palette ", 38}});
}

TEST(Cxf3SimpleTypes, Conversions) {
    lmx::ct_value<std::string> it;
    // Kept as text, the integer still loses its plus sign and leading zeros.
    ASSERT_EQ(Apply(cc::vs::IntegerText, "+0042", it), 0);
    EXPECT_EQ(it.Get(), "42");
    lmx::ct_value<std::uint16_t> wl;
    ASSERT_EQ(Apply(cc::vs::StartWavelengthValue, "+0380", wl), 0);
    EXPECT_EQ(wl.Get(), 380);
    lmx::ct_value<double> d;
    ASSERT_EQ(Apply(cc::vs::NonNegativeRealValue, "-1", d), 37);
    EXPECT_TRUE(d.IsSet());  // a value that fails only the value check stays stored
    EXPECT_EQ(d.Get(), -1);
    lmx::ct_value<std::u16string> t;
    ASSERT_EQ(Apply(cc::vs::PlainText, "  a  ", t), 0);
    EXPECT_EQ(t.Get(), u"  a  ");
    lmx::ct_value<std::u16string> c;
    ASSERT_EQ(Apply(cc::vs::CollapsedText, "  a \n b  ", c), 0);
    EXPECT_EQ(c.Get(), u"a b");
    // Lists: items split at any white space; a failing item stays appended.
    lmx::c_xml_reader_memory r("", 0);
    lmx::ct_value<std::vector<double>> list;
    EXPECT_EQ(lmx::ApplyListSpecification(r, u"0.5\n\t1   2", list, cc::vs::RealList), 0);
    EXPECT_EQ(list.Get().size(), 3u);
    lmx::ct_value<std::vector<double>> pos;
    // Reading stops at the first bad item: 1 is stored, 0 fails the check but stays, and 2 is not
    // reached, which leaves two items.
    EXPECT_EQ(lmx::ApplyListSpecification(r, u"1 0 2", pos, cc::vs::PositiveRealList), 37);
    EXPECT_EQ(pos.Get().size(), 2u);
    lmx::ct_value<std::vector<double>> empty;
    EXPECT_EQ(lmx::ApplyListSpecification(r, u"  ", empty, cc::vs::PositiveRealList), 0);
    EXPECT_TRUE(empty.IsSet());
    EXPECT_TRUE(empty.Get().empty());
}

TEST(Cxf3SimpleTypes, EnumerationIndexes) {
    cc::ColorDensity density;
    EXPECT_EQ(density.GetStatusEnum(), 0);
    // Index 0 means no listed name, so it can be read but not set. A refused index returns false
    // and leaves the earlier value, here 6, in place.
    EXPECT_TRUE(density.SetStatusEnum(6));
    EXPECT_EQ(density.GetStatus(), u"SpectralX");
    EXPECT_FALSE(density.SetStatusEnum(16));
    EXPECT_FALSE(density.SetStatusEnum(0));
    EXPECT_EQ(density.GetStatusEnum(), 6);
    EXPECT_TRUE(density.SetFilterEnum(10));
    EXPECT_EQ(density.GetFilter(), u"B");
    // The text setter takes a name outside the set without complaint; the index then reads as 0.
    density.SetStatus(u"spectralx");
    EXPECT_EQ(density.GetStatusEnum(), 0);
    cc::SubstrateType sub;
    EXPECT_TRUE(sub.SetValueEnum(11));
    EXPECT_EQ(sub.GetValue(), u"Other");
    EXPECT_FALSE(sub.SetValueEnum(12));
    cc::GeometryChoice g;
    g.SetSphereGeometryEnum(3);
    // A refused index must not switch the choice either: the sphere alternative, index 1, survives
    // until a valid emissive index is given.
    EXPECT_FALSE(g.SetEmissiveModeEnum(4));
    EXPECT_EQ(g.Index(), 1);
    EXPECT_TRUE(g.SetEmissiveModeEnum(2));
    EXPECT_EQ(g.Index(), 0);
    EXPECT_EQ(g.GetEmissiveMode(), u"EmissiveMode_Reflected");
    sic::c_SpotInkCharacterisationSet set;
    EXPECT_FALSE(set.SetOpacityMethodEnum(0));
    EXPECT_FALSE(set.SetOpacityMethodEnum(2));
    EXPECT_TRUE(set.SetOpacityMethodEnum(1));
}

}  // namespace

// Samples as measurement objects and measurements stored back into samples.
#include "tcgats.h"
#include "tcolorimetry.h"
#include "tspectrum.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The spectrum is flat, with 36 bands from 380 to 730 nm in steps of 10, the same bands that the
// spectral chart uses.
std::unique_ptr<TIlluminant> EqualEnergy()
{
    std::vector<double> wl, v;
    for (int i = 0; i < 36; ++i) {
        wl.push_back(380 + 10 * i);
        v.push_back(100);
    }
    TSpectrum s(36, wl.data(), v.data());
    return std::make_unique<TIlluminant>(&s, "E");
}

std::string SpectralChart()
{
    std::string fields = "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K", row1 = "1 0 0 0 0", row2 = "2 100 0 0 50";
    // Field names and both rows grow in the same loop, so that each row keeps one value per field.
    // The second row rises by one percent per band, from 10 to 45, which lets a single band be
    // recognised by its value.
    for (int i = 0; i < 36; ++i) {
        fields += " nm" + std::to_string(380 + 10 * i);
        row1 += " 90";
        row2 += " " + std::to_string(10 + i);
    }
    return "BEGIN_DATA_FORMAT\n" + fields + "\nEND_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n" + row1 + "\n" + row2 +
           "\nEND_DATA\n";
}

} // namespace

TEST(CgatsMeasurement, SpectralSamplesRoundTrip)
{
    auto ill = EqualEnergy();
    TObserver obs(0);
    TMeasGeom geom(0);
    TCgats c(SpectralChart().c_str(), TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0) << c.GetErrorMessage();
    ASSERT_TRUE(c.GetTable(0)->IsPercent());
    // The caller owns the returned measurement.
    std::unique_ptr<TOneMeasurement> m(c.GetMeasurement(0, 1, ill.get(), &obs, &geom));
    ASSERT_TRUE(m);
    int32_t count = 0;
    const double *dv = m->GetDeviceValues(&count);
    ASSERT_EQ(count, 4);
    // Device values come back as one minus the ink fraction, so full ink is 0 and bare paper 1.
    EXPECT_DOUBLE_EQ(dv[0], 0);   // 100 % cyan
    EXPECT_DOUBLE_EQ(dv[3], 0.5); // 50 % black
    double start = 0, end = 0;
    int32_t n = 0;
    const double *values = m->GetSpectrumValues(&start, &end, &n);
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(n, 36);
    EXPECT_NEAR(values[0], 0.10, 1e-9); // fractions

    TCgats copy(c);
    std::unique_ptr<TOneMeasurement> white(c.GetMeasurement(0, 0, ill.get(), &obs, &geom));
    // Sample 1 overwrites sample 0 in the copy. Band 5 thereby changes from 0.90 to 10 + 5 = 15
    // percent, and cyan from 0 back to 100 percent.
    ASSERT_EQ(copy.SetMeasurement(0, 0, m.get(), ill.get(), &obs), 0);
    double sp[36];
    ASSERT_EQ(copy.GetSpectrum(0, 0, sp), 0);
    EXPECT_NEAR(sp[5], 0.15, 1e-9);
    double d[4];
    ASSERT_EQ(copy.GetDeviceValues(0, 0, d), 0);
    EXPECT_DOUBLE_EQ(d[0], 100);
    // The chart has samples 0 and 1, so index 2 yields null.
    EXPECT_EQ(c.GetMeasurement(0, 2, ill.get(), &obs, &geom), nullptr);
}

TEST(CgatsMeasurement, LabSamplesAndDeviceCountMismatch)
{
    auto ill = EqualEnergy();
    TObserver obs(0);
    TMeasGeom geom(0);
    TCgats c("BEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
             "NUMBER_OF_SETS 2\nBEGIN_DATA\n1 0 0 0 95 1 -2\n2 10 20 30 50 20 -30\nEND_DATA\n",
             TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0);
    std::unique_ptr<TOneMeasurement> m(c.GetMeasurement(0, 1, ill.get(), &obs, &geom));
    ASSERT_TRUE(m);
    // Here source and target belong to the same chart: sample 1 replaces sample 0, whose L was 95.
    ASSERT_EQ(c.SetMeasurement(0, 0, m.get(), ill.get(), &obs), 0);
    double lab[3];
    ASSERT_EQ(c.GetLab(0, 0, lab), 0);
    EXPECT_NEAR(lab[0], 50, 1e-6);
    EXPECT_NEAR(lab[2], -30, 1e-6);
    double d[3];
    ASSERT_EQ(c.GetDeviceValues(0, 0, d), 0);
    // Yellow returns in percent after passing through the inverted fraction 0.7.
    EXPECT_NEAR(d[2], 30, 1e-9);
    EXPECT_EQ(c.SetMeasurement(0, 0, m.get(), nullptr, &obs), -1); // Lab needs an illuminant

    TCgats four(SpectralChart().c_str(), TCgatsSource::Text);
    // The measurement still comes from the three-ink chart above, and a differing channel count is
    // refused with -1.
    EXPECT_EQ(four.SetMeasurement(0, 0, m.get(), ill.get(), &obs), -1); // 3 device values for 4 channels
}

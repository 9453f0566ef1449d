// Dot-gain compensation curves from real press measurements: the single-ink ramps of the
// FOGRA39 characterisation data (icc-profiles-free). The tone value increase that the curve
// gives at every measured step is compared with the Murray-Davies value computed directly
// from the file.
#include "ccurve_dgc.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace CCurve;

namespace {

constexpr const char *kFogra39 = "/usr/share/color/icc/FOGRA39L.ti3";

struct Ramp {
    // Nominal tone -> summed reflectance factor of the filter that sees the ink, and the
    // number of patches.
    std::map<double, std::pair<double, int>> steps;
    double Reflectance(double tone) const { return steps.at(tone).first / steps.at(tone).second; }
};

// The tristimulus value a ramp is measured with: the one its ink lowers most, or Y for all.
enum class Filter { kPerInk, kLuminance };

// The single-ink ramps of a CMYK .ti3 file, read from its CMYK and XYZ columns. Each ink is
// seen through the tristimulus value that its absorption lowers most: X for cyan, Y for
// magenta and black, Z for yellow.
bool ReadRamps(const char *path, std::array<Ramp, 4> *ramps, Filter choice = Filter::kPerInk)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    std::vector<std::string> fields;
    bool data = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "BEGIN_DATA_FORMAT") {
            std::getline(in, line);
            std::istringstream names(line);
            for (std::string f; names >> f;)
                fields.push_back(f);
            continue;
        }
        if (first == "BEGIN_DATA") {
            data = true;
            continue;
        }
        if (first == "END_DATA")
            break;
        if (!data || first.empty())
            continue;
        std::map<std::string, double> row;
        std::istringstream values(line);
        for (const std::string &f : fields) {
            double v = 0;
            std::string text;
            values >> text;
            v = std::strtod(text.c_str(), nullptr);
            row[f] = v;
        }
        const double cmyk[4] = {row["CMYK_C"], row["CMYK_M"], row["CMYK_Y"], row["CMYK_K"]};
        double filter[4] = {row["XYZ_X"], row["XYZ_Y"], row["XYZ_Z"], row["XYZ_Y"]};
        if (choice == Filter::kLuminance)
            filter[0] = filter[2] = row["XYZ_Y"];
        int inks = 0, ink = -1;
        for (int k = 0; k < 4; ++k) {
            if (cmyk[k] > 0) {
                ++inks;
                ink = k;
            }
        }
        // Paper belongs to every ramp.
        for (int k = 0; k < 4; ++k) {
            if (inks == 0 || (inks == 1 && ink == k)) {
                auto &s = (*ramps)[static_cast<size_t>(k)].steps[cmyk[k]];
                s.first += filter[k];
                s.second += 1;
            }
        }
    }
    return !fields.empty();
}

// Murray-Davies tone of a step from the reflectances of paper, step and solid.
double MurrayDavies(double paper, double step, double solid)
{
    return 100.0 * (1.0 - step / paper) / (1.0 - solid / paper);
}

class DgcMeasuredTest : public qxtest::CurveLibTest {};

TEST_F(DgcMeasuredTest, Fogra39ToneValueIncreaseMatchesMurrayDavies)
{
    const char *names[4] = {"cyan", "magenta", "yellow", "black"};
    for (Filter filter : {Filter::kPerInk, Filter::kLuminance})
        for (int optimise : {0, 1}) {
            std::array<Ramp, 4> ramps;
            ASSERT_TRUE(ReadRamps(kFogra39, &ramps, filter)) << kFogra39 << " (package icc-profiles-free)";
            double worst = 0;
            for (int k = 0; k < 4; ++k) {
                const Ramp &r = ramps[static_cast<size_t>(k)];
                ASSERT_GE(r.steps.size(), 6u) << names[k];
                const double paper = r.Reflectance(0), solid = r.Reflectance(100);
                // The measured tones go in as densities relative to paper, the solid's density as
                // the maximum: the curve's own density conversion is Murray-Davies.
                DGC_TDGC curve(lib_);
                ASSERT_EQ(curve.SetMaxDensity(-std::log10(solid / paper)), 0);
                ASSERT_EQ(curve.SetOptimize(optimise), 0);
                std::vector<double> nominal, density;
                for (const auto &[tone, sum] : r.steps) {
                    nominal.push_back(tone);
                    density.push_back(-std::log10(r.Reflectance(tone) / paper));
                }
                ASSERT_EQ(
                    curve.AddMeasuredValues(static_cast<int32_t>(nominal.size()), nominal.data(), density.data(), true),
                    0)
                    << names[k];
                for (const auto &[tone, sum] : r.steps) {
                    const double md = MurrayDavies(paper, r.Reflectance(tone), solid);
                    const double tvi = md - tone;
                    const double fitted = curve.GetDotGainValue(tone, nullptr) - tone;
                    EXPECT_NEAR(fitted, tvi, 0.5) << names[k] << " at " << tone << " %, optimised " << optimise;
                    worst = std::max(worst, std::fabs(fitted - tvi));
                    // The compensation brings the printed tone back to the nominal one.
                    if (tone > 0 && tone < 100) {
                        const double plate = curve.GetCompensationValue(md, nullptr);
                        EXPECT_NEAR(plate, tone, 0.5) << names[k] << " at " << tone << " %, optimised " << optimise;
                    }
                }
            }
            std::printf("FOGRA39 ramps, %s, %s fit: largest difference of tone value increase %.3f %%\n",
                        filter == Filter::kPerInk ? "X/Y/Z per ink" : "Y", optimise ? "optimised" : "plain", worst);
        }
}

TEST_F(DgcMeasuredTest, Fogra39RampsGiveRisingCompensation)
{
    std::array<Ramp, 4> ramps;
    ASSERT_TRUE(ReadRamps(kFogra39, &ramps));
    const Ramp &r = ramps[0];
    DGC_TDGC curve(lib_);
    const double paper = r.Reflectance(0), solid = r.Reflectance(100);
    std::vector<double> nominal, tone;
    for (const auto &[t, sum] : r.steps) {
        nominal.push_back(t);
        tone.push_back(MurrayDavies(paper, r.Reflectance(t), solid));
    }
    ASSERT_EQ(curve.AddMeasuredValues(static_cast<int32_t>(nominal.size()), nominal.data(), tone.data(), false), 0);
    // With a minimum dot and keep 0 %: 0 stays 0, every other tone gets at least the minimum,
    // and the compensation never falls.
    ASSERT_EQ(curve.SetMinValue(2.0), 0);
    double table[256];
    ASSERT_EQ(curve.GetCompensationTable(256, table, nullptr), 0);
    EXPECT_EQ(table[0], 0.0);
    EXPECT_EQ(table[255], 100.0);
    for (int i = 1; i < 256; ++i) {
        EXPECT_GE(table[i], table[i - 1] - 1e-9) << i;
        EXPECT_GE(table[i], 2.0 - 1e-9) << i;
    }
}

} // namespace

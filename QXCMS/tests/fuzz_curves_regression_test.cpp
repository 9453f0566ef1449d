// Inputs found by fuzzing the curve files and the colour database's data files: packed
// spectra with extreme exponents and their repacking, illuminant files too long to read
// again, screen sets listing rulings out of order, strategies whose text XML cannot hold, and
// binary dot-gain curves whose values moved on every save.
#include "ccurve_dgc.h"
#include "ccurve_scrdgc.h"
#include "ccurve_twpro.h"
#include "redido_test_util.h"
#include "qxcms_test_util.h"
#include "tspectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace CCurve;

namespace {

void Put16(std::vector<uint8_t> &out, int v)
{
    out.push_back(uint8_t(v & 0xff));
    out.push_back(uint8_t((v >> 8) & 0xff));
}

int Get16s(const uint8_t *p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

// A packed sampled spectrum: kind 1, the wavelengths, then the exponent and the mantissas.
std::vector<uint8_t> PackedSampled(const std::vector<int> &wavelengths, int exponent, const std::vector<int> &mantissas)
{
    std::vector<uint8_t> out;
    Put16(out, 1);
    Put16(out, int(wavelengths.size()));
    for (int w : wavelengths)
        Put16(out, w);
    Put16(out, exponent);
    for (int m : mantissas)
        Put16(out, m);
    return out;
}

std::vector<uint8_t> Pack(const TSpectrum &s)
{
    TSpectrum copy(s);
    int32_t size = 0;
    const uint8_t *p = copy.GetBinary(&size);
    return p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>();
}

TEST(FuzzCurvesRegression, PackedSpectrumWithOverflowingExponentPacksFinitely)
{
    // Exponent 1542: the values read are infinite (or NaN for a zero mantissa).
    const std::vector<uint8_t> bytes = PackedSampled({380, 500, 730}, 1542, {0x0606, 0, 2});
    const uint8_t *after = nullptr;
    TSpectrum s(bytes.data(), bytes.data() + bytes.size(), &after);
    ASSERT_EQ(s.Status(), 0);
    const std::vector<uint8_t> packed = Pack(s);
    ASSERT_EQ(packed.size(), bytes.size());
    EXPECT_EQ(Get16s(packed.data() + 10), 1023);  // the largest exponent of a finite scale
    TSpectrum back(packed.data(), packed.data() + packed.size(), &after);
    ASSERT_EQ(back.Status(), 0);
    for (double v : back.SampleValues())
        EXPECT_TRUE(std::isfinite(v)) << v;
    EXPECT_EQ(back.SampleValues()[0], std::ldexp(1.0, 1023));  // infinity: the largest value
    EXPECT_EQ(back.SampleValues()[1], 0.0);                    // NaN: no value

    // Values too large for the product v * 65535 keep their magnitude; from 2^1023 on (beyond
    // the largest finite scale) they become 2^1023.
    const double wl[] = {380, 500, 730}, big[] = {5e307, 1e308, 1.7e308};
    const std::vector<uint8_t> large = Pack(TSpectrum(3, wl, big));
    TSpectrum large_back(large.data(), large.data() + large.size(), &after);
    ASSERT_EQ(large_back.Status(), 0);
    EXPECT_NEAR(large_back.SampleValues()[0] / 5e307, 1.0, 1e-4);
    EXPECT_EQ(large_back.SampleValues()[1], std::ldexp(1.0, 1023));
    EXPECT_EQ(large_back.SampleValues()[2], std::ldexp(1.0, 1023));
}

TEST(FuzzCurvesRegression, ReadPackedSpectrumPacksToTheSameBytes)
{
    // Mantissas from 32768 up, so that the exponent chosen on writing is the one read.
    std::vector<int> wavelengths, mantissas;
    for (int i = 0; i < kSpectrumMaxSamples; ++i) {
        wavelengths.push_back(300 + i);
        mantissas.push_back(i == 0 ? 65534 : 32768 + i * 32);
    }
    for (int exponent : {-127, -20, -1, 0, 1, 7, 300}) {
        const std::vector<uint8_t> bytes = PackedSampled(wavelengths, exponent, mantissas);
        const uint8_t *after = nullptr;
        TSpectrum s(bytes.data(), bytes.data() + bytes.size(), &after);
        ASSERT_EQ(s.Status(), 0) << exponent;
        EXPECT_EQ(Pack(s), bytes) << exponent;
    }
}

TEST(FuzzCurvesRegression, IlluminantTooLongToReadIsNotWritten)
{
    qxtest::ScratchDir dir;
    auto sampled = [](int n) {
        std::vector<double> wl, v;
        for (int i = 0; i < n; ++i) {
            wl.push_back(380 + i * 350.0 / (n - 1));
            v.push_back(1.0);
        }
        return TSpectrum(n, wl.data(), v.data());
    };
    // 14 bytes of head and name, 6 + 4n of spectrum: 507 samples fill the 2048 bytes.
    const std::string fits = dir / "fits.ill", too_long = dir / "long.ill";
    const TSpectrum s507 = sampled(507), s508 = sampled(508);
    ASSERT_EQ(TIlluminant(&s507, "Long").Write(fits.c_str()), 0);
    EXPECT_EQ(std::filesystem::file_size(fits), 2048u);
    TIlluminant back(fits.c_str());
    EXPECT_EQ(back.Status(), 0);
    EXPECT_STREQ(back.Name(), "Long");

    std::ofstream(too_long) << "old";
    EXPECT_EQ(TIlluminant(&s508, "Long").Write(too_long.c_str()), 3);
    EXPECT_EQ(qxtest::ReadAll(too_long), "old");
}

class FuzzCurvesRegressionLib : public qxtest::CurveLibTest {};

TEST_F(FuzzCurvesRegressionLib, ScreenSetWithRulingsOutOfOrder)
{
    const std::string text = "[general]\ndots=Round\n[round]\nnum=3\nmodulo=90\n"
                             "1=200,0,c200,l200\n2=100,0,c100,l100\n3=150,0,c150,l150\n";
    std::vector<char> exact(text.begin(), text.end());
    DGC_TScrDGC set(exact.data(), exact.size(), lib_);
    ASSERT_EQ(set.Entries().size(), 3u);
    struct Case {
        double ruling;
        const char *ct;
    } cases[] = {{300, "c200.dgc"}, {120, "c200.dgc"}, {-1, "c200.dgc"}};
    for (const Case &c : cases) {
        CCurve_TContext ctx;
        ctx.dotShape = "Round";
        ctx.ruling = c.ruling;
        ctx.angle = 45;
        std::string name;
        EXPECT_EQ(set.GetScreenDgcName(&name, &ctx), 0) << c.ruling;
        EXPECT_EQ(name, c.ct) << c.ruling;
    }
}

TEST_F(FuzzCurvesRegressionLib, StrategyWithTextXmlCannotHoldIsNotWritten)
{
    // A control character in a curve name of a screen set reaches the converted strategy;
    // writing it fails cleanly (and frees the writer).
    const std::string text = "[general]\ndots=Round\n[round]\nnum=2\nmodulo=90\n"
                             "1=133,45,a,a\x0e"
                             "2=150,15,a,nONE\n";
    std::vector<char> exact(text.begin(), text.end());
    DGC_TScrDGC set(exact.data(), exact.size(), lib_);
    ASSERT_TRUE(IsUsableStatus(set.status));
    DGC_TTWProStrategy tw(set, lib_);
    ASSERT_TRUE(IsUsableStatus(tw.status));
    char *bytes = nullptr;
    EXPECT_EQ(tw.GetBytestream(&bytes), 0);
    EXPECT_EQ(bytes, nullptr);
    std::free(bytes);
}

TEST_F(FuzzCurvesRegressionLib, BinaryDotGainCurveKeepsItsValuesOverSaves)
{
    // 0.29 * 100 is 28.999999999999996 in doubles: a truncating writer stored 28.
    DGC_TDGC dgc(lib_);
    const double nominal[] = {0.29, 0.57, 10, 50, 90}, measured[] = {0.58, 1.13, 14.35, 62, 94};
    ASSERT_EQ(dgc.AddMeasuredValues(5, nominal, measured, false), 0);
    ASSERT_EQ(dgc.SetMinValue(0.29), 0);
    dgc.SetForm(DGC_TDGC::kBinaryForm);
    std::string images[3];
    std::vector<DGC_TDGC::Pair> pairs[3];
    DGC_TDGC *current = &dgc;
    std::unique_ptr<DGC_TDGC> loaded[3];
    for (int k = 0; k < 3; ++k) {
        char *bytes = nullptr;
        const int32_t n = current->GetBytestream(&bytes);
        ASSERT_GT(n, 0) << k;
        images[k].assign(bytes, size_t(n));
        std::free(bytes);
        loaded[k] = std::make_unique<DGC_TDGC>(images[k].data(), images[k].size(), lib_);
        ASSERT_TRUE(IsUsableStatus(loaded[k]->status)) << k;
        pairs[k] = loaded[k]->Pairs();
        current = loaded[k].get();
    }
    ASSERT_EQ(pairs[0].size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(pairs[0][i].nominal, nominal[i]) << i;
        EXPECT_DOUBLE_EQ(pairs[0][i].measured, measured[i]) << i;
    }
    EXPECT_DOUBLE_EQ(loaded[0]->MinValue(), 0.29);
    EXPECT_EQ(images[1], images[2]);
}

} // namespace

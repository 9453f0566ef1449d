// The lut8 and lut16 tags of the profiles Debian ships (Ghostscript's, the colour-management
// collection's) read here and by lcms2: matrix, curves and table step by step, evaluation at
// random points, and the tag written back byte for byte; and the version 4 tables (lutAtoB,
// lutBtoA) of profiles lcms2 writes.
#include "ticcluttype.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t sig_of(const char *s) { return get32(reinterpret_cast<const uint8_t *>(s)); }

struct LutCase {
    const char *path;
    const char *sig;
};

// The lut8 and lut16 tags of the shipped profiles (4 and 3 inputs, 3 and 4 outputs, grids of
// 2 to 33 points, curves of 256 and 4096 entries).
const LutCase kCases[] = {
    {"/usr/share/color/icc/ghostscript/default_cmyk.icc", "A2B0"},
    {"/usr/share/color/icc/ghostscript/default_cmyk.icc", "B2A0"},
    {"/usr/share/color/icc/ghostscript/ps_cmyk.icc", "A2B0"},
    {"/usr/share/color/icc/ghostscript/ps_cmyk.icc", "B2A0"},
    {"/usr/share/color/icc/ghostscript/lab.icc", "A2B0"},
    {"/usr/share/color/icc/ITULab.icc", "B2A0"},
    {"/usr/share/color/icc/CineLogCurve.icc", "A2B0"},
};

Bytes read_file(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The data of a tag as the profile's tag table places it; empty when absent.
Bytes tag_data(const Bytes &profile, const char *sig)
{
    if (profile.size() < 132)
        return {};
    const uint32_t n = get32(&profile[128]);
    for (uint32_t i = 0; i < n && 144 + 12 * size_t(i) <= profile.size(); ++i) {
        const uint8_t *e = &profile[132 + 12 * size_t(i)];
        const uint32_t off = get32(e + 4), size = get32(e + 8);
        if (get32(e) == sig_of(sig) && uint64_t(off) + size <= profile.size())
            return Bytes(profile.begin() + off, profile.begin() + off + size);
    }
    return {};
}

// The tag as the tag table makes it, with the PCS of its profile (a Lab profile's back tables
// are interpolated by tetrahedra like every other table of three inputs).
std::unique_ptr<TICCLutType> our_tag(const Bytes &d, const char *sig, const char *pcs = "XYZ ")
{
    const bool a2b = sig[0] == 'A';
    const uint32_t s = sig_of(sig), n = uint32_t(d.size());
    if (std::memcmp(d.data(), "mft1", 4) == 0)
        return a2b ? std::unique_ptr<TICCLutType>(new TICCLut8A2BType(s, d.data(), n, 1, pcs))
                   : std::unique_ptr<TICCLutType>(new TICCLut8B2AType(s, d.data(), n, 1, pcs));
    return a2b ? std::unique_ptr<TICCLutType>(new TICCLut16A2BType(s, d.data(), n, 1, pcs))
               : std::unique_ptr<TICCLutType>(new TICCLut16B2AType(s, d.data(), n, 1, pcs));
}

// The curves of a curve-set stage as lcms2 holds them (16-bit tables).
void expect_curves_as_lcms2(TICCLutType &t, const cmsStage *stage, bool input, const std::string &what)
{
    ASSERT_NE(stage, nullptr) << what;
    ASSERT_EQ(cmsStageType(stage), cmsSigCurveSetElemType) << what;
    const auto *curves = static_cast<const _cmsStageToneCurvesData *>(cmsStageData(stage));
    int32_t entries = 0;
    const uint32_t channels = input ? t.InputChannels() : t.OutputChannels();
    ASSERT_EQ(curves->nCurves, channels) << what;
    std::vector<std::vector<double>> ours(channels, std::vector<double>(4096));
    std::vector<double *> rows;
    for (auto &r : ours)
        rows.push_back(r.data());
    ASSERT_EQ(input ? t.GetInputTables(&entries, rows.data()) : t.GetOutputTables(&entries, rows.data()), 0);
    for (uint32_t c = 0; c < channels; ++c) {
        const cmsToneCurve *peer = curves->TheCurves[c];
        ASSERT_EQ(cmsGetToneCurveEstimatedTableEntries(peer), uint32_t(entries)) << what << " channel " << c;
        const cmsUInt16Number *table = cmsGetToneCurveEstimatedTable(peer);
        for (int32_t j = 0; j < entries; ++j)
            ASSERT_NEAR(ours[c][size_t(j)] * 65535.0, table[j], 1e-6) << what << " channel " << c << " entry " << j;
    }
}

} // namespace

TEST(IccLutPeer, ShippedLookupTablesReadAsLcms2ReadsThem)
{
    int checked = 0;
    for (const LutCase &c : kCases) {
        if (!std::filesystem::exists(c.path))
            continue;
        const std::string what = std::string(c.path) + " " + c.sig;
        const Bytes profile = read_file(c.path);
        const Bytes data = tag_data(profile, c.sig);
        ASSERT_GE(data.size(), 48u) << what;
        const std::string pcs(profile.begin() + 20, profile.begin() + 24);
        std::unique_ptr<TICCLutType> t = our_tag(data, c.sig, pcs.c_str());
        ASSERT_EQ(t->Parse(), 0) << what;
        ASSERT_EQ(t->GetStatus(), 0u) << what;
        // The size the counts give; the tag table may give more (Ghostscript's CMYK profile
        // leaves ten bytes of the writer's memory after its tables).
        const uint32_t size = t->GetSize();
        EXPECT_LE(size, data.size()) << what;

        cmsHPROFILE p = cmsOpenProfileFromFile(c.path, "r");
        ASSERT_NE(p, nullptr) << what;
        auto *lut = static_cast<cmsPipeline *>(cmsReadTag(p, cmsTagSignature(sig_of(c.sig))));
        ASSERT_NE(lut, nullptr) << what;
        ASSERT_EQ(cmsPipelineInputChannels(lut), t->InputChannels()) << what;
        ASSERT_EQ(cmsPipelineOutputChannels(lut), t->OutputChannels()) << what;

        // Step by step: a matrix stage (lcms2 keeps a matrix only when it is not the identity),
        // input curves, the table node after node, output curves.
        const cmsStage *stage = cmsPipelineGetPtrToFirstStage(lut);
        if (stage && cmsStageType(stage) == cmsSigMatrixElemType)
            stage = cmsStageNext(stage);
        expect_curves_as_lcms2(*t, stage, true, what + " input");
        stage = cmsStageNext(stage);
        ASSERT_NE(stage, nullptr) << what;
        ASSERT_EQ(cmsStageType(stage), cmsSigCLutElemType) << what;
        const auto *clut = static_cast<const _cmsStageCLutData *>(cmsStageData(stage));
        const uint32_t in = t->InputChannels(), out = t->OutputChannels(), grid = uint32_t(t->GetGridPointCount());
        uint32_t nodes = 1;
        for (uint32_t k = 0; k < in; ++k)
            nodes *= grid;
        ASSERT_EQ(clut->nEntries, nodes * out) << what;
        // The table alone: without matrix and curves a node's position gives the node.
        t->SkipMatrix(1);
        t->SkipInputCurves(1);
        t->SkipOutputCurves(1);
        for (uint32_t n = 0; n < nodes; n += (n % 7 == 0 ? 1 : 5)) {
            double x[16], y[16];
            uint32_t rest = n;
            for (int k = int(in) - 1; k >= 0; --k) {
                x[k] = double(rest % grid) / double(grid - 1);
                rest /= grid;
            }
            ASSERT_EQ(t->Evaluate(x, y, nullptr, 0), 0) << what;
            for (uint32_t o = 0; o < out; ++o)
                ASSERT_NEAR(y[o] * 65535.0, clut->Tab.T[n * out + o], 1e-6) << what << " node " << n << " " << o;
        }
        t->SkipMatrix(0);
        t->SkipInputCurves(0);
        t->SkipOutputCurves(0);
        expect_curves_as_lcms2(*t, cmsStageNext(stage), false, what + " output");

        // The whole tag at random points.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        double worst = 0;
        for (int i = 0; i < 200; ++i) {
            float xf[16], yf[16];
            double x[16], y[16];
            for (uint32_t k = 0; k < in; ++k)
                x[k] = xf[k] = u(rng);
            cmsPipelineEvalFloat(xf, yf, lut);
            ASSERT_EQ(t->Evaluate(x, y, nullptr, 0), 0) << what;
            for (uint32_t o = 0; o < out; ++o)
                worst = std::max(worst, std::fabs(y[o] - yf[o]));
        }
        // Inside a cell the interpolations differ: both are tetrahedral for three inputs; for
        // four, lcms2 blends two tetrahedral lookups along the first input, and the coarse
        // 5-point grid of Ghostscript's PostScript CMYK profile shows this at the 1.7 % level.
        EXPECT_LT(worst, in == 3 ? 0.002 : 0.02) << what;
        cmsCloseProfile(p);

        // Written back: the bytes read, padded to a multiple of 4.
        std::ostringstream os;
        int32_t status = -1;
        t->Write(os, &status);
        EXPECT_EQ(status, 0) << what;
        const std::string w = os.str();
        ASSERT_EQ(w.size(), (size + 3) / 4 * 4) << what;
        // The reserved bytes (4 to 7, and 11 after the grid points) are written as zeros; the
        // ITU Lab profile has a byte there.
        size_t differ = 0;
        auto reserved = [](size_t i) { return (i >= 4 && i < 8) || i == 11; };
        while (differ < size && (reserved(differ) ? w[differ] == 0 : uint8_t(w[differ]) == data[differ]))
            ++differ;
        EXPECT_EQ(differ, size) << what << ": the bytes written differ from those read";
        EXPECT_EQ(w.find_first_not_of('\0', size), std::string::npos) << what;
        ++checked;
    }
    EXPECT_GE(checked, 4) << "the shipped profiles are missing";
}

TEST(IccLutPeer, ParseStepsNeedTheHeaderAndRebuildWhatTheyRead)
{
    const Bytes profile = read_file("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    const Bytes data = tag_data(profile, "A2B0");
    if (data.empty())
        GTEST_SKIP() << "Ghostscript's profiles are not installed";
    // A step asked for before the tag was parsed has no checked header: refused.
    std::unique_ptr<TICCLutType> fresh = our_tag(data, "A2B0");
    EXPECT_EQ(fresh->ParseCLUT(), 2);
    EXPECT_EQ(fresh->ParseInputTables(), 2);
    EXPECT_EQ(fresh->ParseOutputTables(), 2);
    EXPECT_EQ(fresh->ParseMatrix(), 0); // inside the 48 bytes every lut tag has
    EXPECT_EQ(fresh->Parse(), 0);

    // Steps run again after parsing read the same: the curves replaced by SetInputTables come
    // back from the bytes.
    std::unique_ptr<TICCLutType> t = our_tag(data, "A2B0");
    ASSERT_EQ(t->Parse(), 0);
    const double x[4] = {0.2, 0.4, 0.1, 0.3};
    double before[16], after[16];
    ASSERT_EQ(t->Evaluate(x, before, nullptr, 0), 0);
    ASSERT_EQ(t->SetInputTables(2, nullptr), 0);
    EXPECT_EQ(t->GetInputEntryCount(), 2);
    EXPECT_EQ(t->ParseInputTables(), 0);
    EXPECT_EQ(t->ParseCLUT(), 0);
    EXPECT_EQ(t->GetInputEntryCount(), int32_t(data[48] << 8 | data[49]));
    ASSERT_EQ(t->Evaluate(x, after, nullptr, 0), 0);
    for (uint32_t o = 0; o < t->OutputChannels(); ++o)
        EXPECT_DOUBLE_EQ(after[o], before[o]) << o;

    // A new tag has no bytes to read; its matrix is the identity, another is refused.
    TICCLut16A2BType made(sig_of("A2B0"), 3, 3, 2, 2, 2, nullptr, nullptr, nullptr, nullptr, 1);
    ASSERT_EQ(made.GetStatus(), 0u);
    EXPECT_EQ(made.ParseCLUT(), 2);
    EXPECT_EQ(made.ParseMatrix(), 2);
    const double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(made.InitMatrix(m), 2);
    EXPECT_EQ(made.InitMatrix(nullptr), 0);
    const double clut[8 * 3] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};
    ASSERT_EQ(made.InitCLUT(clut), 0);
    // The first input channel varies fastest in the values given: node (1, 0, 0) is the second.
    const double corner[3] = {1, 0, 0};
    double y[3];
    ASSERT_EQ(made.Evaluate(corner, y, nullptr, 0), 0);
    EXPECT_DOUBLE_EQ(y[0], 1);
    EXPECT_DOUBLE_EQ(y[1], 0);
    EXPECT_DOUBLE_EQ(y[2], 0);
    // Printed with the table node after node in file order (the last input fastest).
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    made.Print(f);
    std::rewind(f);
    std::string printed;
    for (int ch; (ch = std::fgetc(f)) != EOF;)
        printed += char(ch);
    std::fclose(f);
    EXPECT_EQ(printed.rfind("\tlut16Type\n", 0), 0u);
    const size_t table = printed.find("\tCLUT: 3 input channels, 3 output channel(s), 2 gridpoints\n");
    ASSERT_NE(table, std::string::npos);
    EXPECT_EQ(printed.find("\t0\t0\t0\t0.000000\t0.000000\t0.000000\t\n"
                           "\t0\t0\t1\t0.000000\t0.000000\t1.000000\t\n"
                           "\t0\t1\t0\t0.000000\t1.000000\t0.000000\t\n",
                           table),
              table + 59);
    EXPECT_NE(printed.find("\t1\t1\t1\t1.000000\t1.000000\t1.000000\t\n\n\tOutput Luts: 3 output channels"),
              std::string::npos);
    TICCLut16A2BType refused(sig_of("A2B0"), 3, 3, 2, 2, 2, m, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(refused.GetStatus(), 2u);
}

namespace {

// A smooth colour-like function of three inputs for lcms2 to sample into a table.
cmsInt32Number sample_rgb(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo)
{
    const int outputs = *static_cast<int *>(cargo);
    const double r = in[0] / 65535.0, g = in[1] / 65535.0, b = in[2] / 65535.0;
    const double v[4] = {0.6 * r + 0.3 * g * g + 0.1 * b, std::sqrt(0.5 * g + 0.5 * b * r),
                         0.2 + 0.8 * b * b * (1 - 0.3 * r), 0.5 * (r + g) * (1 - b) + 0.25 * b};
    for (int o = 0; o < outputs; ++o)
        out[o] = cmsUInt16Number(std::lround(std::clamp(v[o], 0.0, 1.0) * 65535.0));
    return 1;
}

// A version 4 profile lcms2 writes with one lookup-table tag: curves (gamma), a 9-point table
// sampled from sample_rgb, curves; the profile image and lcms2's own pipeline of the tag.
Bytes lcms2_v4_profile(bool a2b, int outputs)
{
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, outputs == 4 ? cmsSigCmykData : cmsSigRgbData);
    cmsSetPCS(p, cmsSigLabData);
    cmsPipeline *lut = cmsPipelineAlloc(nullptr, 3, cmsUInt32Number(outputs));
    cmsToneCurve *first = cmsBuildGamma(nullptr, 2.2), *last = cmsBuildGamma(nullptr, 0.8);
    std::vector<cmsToneCurve *> in_curves(3, first), out_curves(size_t(outputs), last);
    cmsStage *clut = cmsStageAllocCLut16bit(nullptr, 9, 3, cmsUInt32Number(outputs), nullptr);
    int cargo = outputs;
    cmsStageSampleCLut16bit(clut, sample_rgb, &cargo, 0);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, in_curves.data()));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END,
                           cmsStageAllocToneCurves(nullptr, cmsUInt32Number(outputs), out_curves.data()));
    cmsWriteTag(p, a2b ? cmsSigAToB0Tag : cmsSigBToA0Tag, lut);
    cmsPipelineFree(lut);
    cmsFreeToneCurve(first);
    cmsFreeToneCurve(last);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    Bytes image(size);
    cmsSaveProfileToMem(p, image.data(), &size);
    cmsCloseProfile(p);
    return image;
}

} // namespace

TEST(IccLutPeer, VersionFourTablesWrittenByLcms2)
{
    for (const bool a2b : {true, false}) {
        const int outputs = a2b ? 3 : 4;
        const char *sig = a2b ? "A2B0" : "B2A0";
        const Bytes image = lcms2_v4_profile(a2b, outputs);
        const Bytes data = tag_data(image, sig);
        ASSERT_GE(data.size(), 32u) << sig;
        ASSERT_EQ(std::memcmp(data.data(), a2b ? "mAB " : "mBA ", 4), 0) << sig;
        std::unique_ptr<TICCTag> t;
        if (a2b)
            t.reset(new TICCLutA2BType(sig_of(sig), data.data(), uint32_t(data.size()), 1));
        else
            t.reset(new TICCLutB2AType(sig_of(sig), data.data(), uint32_t(data.size()), 1));
        ASSERT_EQ(t->GetStatus(), 0u) << sig;
        EXPECT_EQ(t->GetGridPointCount(), 9) << sig;

        cmsHPROFILE p = cmsOpenProfileFromMem(image.data(), cmsUInt32Number(image.size()));
        ASSERT_NE(p, nullptr);
        auto *lut = static_cast<cmsPipeline *>(cmsReadTag(p, cmsTagSignature(sig_of(sig))));
        ASSERT_NE(lut, nullptr) << sig;
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        double worst = 0;
        for (int i = 0; i < 300; ++i) {
            float xf[3], yf[4];
            double x[3], y[4];
            for (int k = 0; k < 3; ++k)
                x[k] = xf[k] = u(rng);
            cmsPipelineEvalFloat(xf, yf, lut);
            ASSERT_EQ(t->Evaluate(x, y, nullptr, 0), 0) << sig;
            for (int o = 0; o < outputs; ++o)
                worst = std::max(worst, std::fabs(y[o] - yf[o]));
        }
        EXPECT_LT(worst, 0.002) << sig;
        cmsCloseProfile(p);

        // Written back as lcms2 laid it out (A curves, table, B curves in the order of their
        // offsets).
        std::ostringstream os;
        int32_t status = -1;
        t->Write(os, &status);
        EXPECT_EQ(status, 0) << sig;
        const std::string w = os.str();
        ASSERT_GE(w.size(), data.size() & ~size_t(3)) << sig;
        EXPECT_EQ(std::memcmp(w.data(), data.data(), data.size() & ~size_t(3)), 0) << sig;
    }
}

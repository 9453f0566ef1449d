// The ICC device process against lcms2: device values to CIELAB on a grid of the device cube,
// through the exact tables and through the sampled table, for a FOGRA39 coated profile made
// from the FOGRA39L characterisation data by Argyll's colprof and for Ghostscript's default
// CMYK profile; the inverse through the profiles' own B2A tables, with and without a gamut tag;
// private data, header and bad profiles.
#include "ticcdeviceprof.h"
#include "tcms_proc.h"
#include "tprocfac.h"
#include "tprociccdev.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "links/links_test_profiles.h"

namespace fs = std::filesystem;

namespace {

using links_test::fogra39_profile;
using links_test::kGhostscriptCmyk;

struct Comparison {
    double worst_exact = 0, worst_fast = 0;
    int points = 0;
};

// Device values (process convention: 1 no ink) on a 7-level grid of the CMYK cube.
Comparison compare_with_lcms(const std::string &path)
{
    Comparison c;
    TProcICCDev proc(nullptr, path.c_str(), nullptr);
    EXPECT_EQ(proc.GetStatus(), 0);
    EXPECT_EQ(proc.GetNrOfInks(), 4);
    cmsHPROFILE peer = cmsOpenProfileFromFile(path.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xf = cmsCreateTransform(peer, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                          cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    EXPECT_NE(xf, nullptr);
    if (!xf)
        return c;
    const int levels = 7;
    std::vector<double> device, peer_lab;
    for (int i = 0; i < levels * levels * levels * levels; ++i) {
        int r = i;
        double percent[4];
        for (int k = 3; k >= 0; --k) {
            percent[k] = 100.0 * (r % levels) / (levels - 1);
            r /= levels;
        }
        double out[3];
        cmsDoTransform(xf, percent, out, 1);
        for (int k = 0; k < 4; ++k)
            device.push_back(1.0 - percent[k] / 100.0);
        peer_lab.insert(peer_lab.end(), out, out + 3);
    }
    const size_t n = peer_lab.size() / 3;
    std::vector<double> fast(n * 3);
    EXPECT_EQ(proc.DevToLabFast(device.data(), fast.data(), int64_t(n)), 0);
    for (size_t i = 0; i < n; ++i) {
        double lab_exact[3];
        EXPECT_EQ(proc.DevToLab(&device[i * 4], lab_exact, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        auto de = [&](const double *l) {
            const double *p = &peer_lab[i * 3];
            return std::sqrt((l[0] - p[0]) * (l[0] - p[0]) + (l[1] - p[1]) * (l[1] - p[1]) +
                             (l[2] - p[2]) * (l[2] - p[2]));
        };
        c.worst_exact = std::max(c.worst_exact, de(lab_exact));
        c.worst_fast = std::max(c.worst_fast, de(&fast[i * 3]));
        ++c.points;
    }
    cmsDeleteTransform(xf);
    cmsCloseProfile(lab);
    cmsCloseProfile(peer);
    return c;
}

} // namespace

TEST(ProcICCDev, DeviceToLabMatchesLcmsOnTheCmykCube)
{
    struct Case {
        std::string path;
    } cases[] = {{fogra39_profile()}, {kGhostscriptCmyk}};
    for (const Case &k : cases) {
        ASSERT_FALSE(k.path.empty()) << "colprof could not make the FOGRA39 profile";
        SCOPED_TRACE(k.path);
        const Comparison c = compare_with_lcms(k.path);
        EXPECT_EQ(c.points, 7 * 7 * 7 * 7);
        EXPECT_LT(c.worst_exact, 0.5);
        EXPECT_LT(c.worst_fast, 0.5);
        std::printf("[ peer   ] %-50s worst dE76 exact %.4f sampled %.4f over %d points\n", k.path.c_str(),
                    c.worst_exact, c.worst_fast, c.points);
    }
}

TEST(ProcICCDev, DescribesItselfFromTheProfile)
{
    TProcICCDev p(nullptr, kGhostscriptCmyk, nullptr);
    ASSERT_EQ(p.GetStatus(), 0);
    EXPECT_STREQ(p.GetName(), "default_cmyk.icc");
    EXPECT_STREQ(p.GetType(), "print");
    EXPECT_STREQ(p.GetSubtype(), "iccdevproc");
    EXPECT_EQ(p.IsICCDevice(), 1);
    EXPECT_EQ(p.GetBlackIndex(), 3);
    EXPECT_EQ(p.wenc, 0);
    EXPECT_EQ(p.benc, 100);
    char creator[5], version[16], cls[8], space[8], pcs[8], cmm[8];
    int32_t intent = -1;
    ASSERT_EQ(p.GetICCHeader(creator, version, cls, space, pcs, cmm, &intent), 0);
    EXPECT_EQ(std::string(cls, 4), "prtr");
    int32_t size = 0;
    const uint8_t *bytes = p.GetProfileData(&size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, int32_t(fs::file_size(kGhostscriptCmyk)));
    EXPECT_EQ(p.GetGamutMapping(), 0);
    // Paper is the PCS white; full black is dark.
    const double paper[] = {1, 1, 1, 1}, black[] = {1, 1, 1, 0};
    double lab[3];
    ASSERT_EQ(p.DevToLab(paper, lab, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_GT(lab[0], 90);
    ASSERT_EQ(p.DevToLab(black, lab, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_LT(lab[0], 40);
    // A copy converts the same way.
    std::unique_ptr<TProc> copy(p.Clone());
    double again[3];
    ASSERT_EQ(copy->DevToLab(black, again, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_DOUBLE_EQ(again[0], lab[0]);
}

TEST(ProcICCDev, InkOrderPermutesTheChannels)
{
    TProcICCDev plain(nullptr, kGhostscriptCmyk, nullptr);
    const int32_t order[] = {3, 0, 1, 2}; // process ink k is profile channel order[k]
    TProcICCDev reordered(static_cast<const TProc &>(plain), kGhostscriptCmyk, order);
    ASSERT_EQ(reordered.GetStatus(), 0);
    const double kcmy[] = {0.2, 0.9, 0.5, 1.0}, cmyk[] = {0.9, 0.5, 1.0, 0.2};
    double a[3], b[3];
    ASSERT_EQ(reordered.DevToXYZ(kcmy, a, 3, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(plain.DevToXYZ(cmyk, b, 3, nullptr, nullptr, nullptr, 0), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_DOUBLE_EQ(a[k], b[k]);
    qxtest::ErrorCapture cap;
    const int32_t twice[] = {0, 0, 1, 2};
    TProcICCDev bad(static_cast<const TProc &>(plain), kGhostscriptCmyk, twice);
    EXPECT_NE(bad.GetStatus(), 0);
    EXPECT_TRUE(cap.saw("Bad ink order"));
}

TEST(ProcICCDev, RefusesFilesThatAreNoDeviceProfiles)
{
    qxtest::ScratchDir dir;
    const std::string cut = dir / "cut.icc", text = dir / "text.icc";
    {
        std::ifstream in(kGhostscriptCmyk, std::ios::binary);
        std::vector<char> bytes(100);
        in.read(bytes.data(), 100);
        std::ofstream(cut, std::ios::binary).write(bytes.data(), 100);
        std::ofstream(text) << "not a profile at all";
    }
    qxtest::ErrorCapture cap;
    for (const std::string &path : {cut, text, dir / "missing.icc"}) {
        TProcICCDev p(nullptr, path.c_str(), nullptr);
        EXPECT_NE(p.GetStatus(), 0) << path;
        const double v[] = {1, 1, 1, 1};
        double xyz[3];
        EXPECT_EQ(p.DevToXYZ(v, xyz, 3, nullptr, nullptr, nullptr, 0), -1);
    }
}

// The profile's table of each intent is found once and kept: one process asked through the
// intents in turn, and again, gives what a fresh process gives for each intent alone, the
// absolute intent (the relative table scaled to the media white) included.
TEST(ProcICCDev, IntentsInTurnGiveEachIntentsOwnTable)
{
    const std::string path = kGhostscriptCmyk;
    const double samples[][4] = {{0.2, 0.5, 0.9, 1.0}, {1.0, 0.1, 0.4, 0.7}, {0.6, 0.6, 0.6, 0.3}};
    const int32_t intents[] = {2, 3, 4, 5};
    double alone[4][3][3];
    for (int i = 0; i < 4; ++i) {
        TProcICCDev fresh(nullptr, path.c_str(), nullptr);
        ASSERT_EQ(fresh.GetStatus(), 0);
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(fresh.DevToXYZRaw(samples[k], alone[i][k], intents[i], nullptr, nullptr, nullptr), 0);
    }
    TProcICCDev p(nullptr, path.c_str(), nullptr);
    ASSERT_EQ(p.GetStatus(), 0);
    const int order[] = {1, 0, 2, 1, 3, 0, 0, 2, 3, 1};
    for (int i : order)
        for (int k = 0; k < 3; ++k) {
            double xyz[3];
            ASSERT_EQ(p.DevToXYZRaw(samples[k], xyz, intents[i], nullptr, nullptr, nullptr), 0);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(xyz[c], alone[i][k][c]) << "intent " << intents[i] << " sample " << k;
        }
}

TEST(ProcICCDev, InversionThroughTheProcessAndThroughTheProfileTables)
{
    TProcICCDev p(nullptr, kGhostscriptCmyk, nullptr);
    ASSERT_EQ(p.GetStatus(), 0);
    const double target[] = {0.6, 0.7, 0.8, 1.0};
    double lab[3];
    ASSERT_EQ(p.DevToLab(target, lab, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    double values[4] = {1, 1, 1, 1}, error = 0;
    ASSERT_EQ(p.LabToDev(nullptr, nullptr, nullptr, nullptr, lab, values, &error, 0, 4, 0, nullptr, 0), 0);
    double back[3];
    ASSERT_EQ(p.DevToLab(values, back, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_LT(std::sqrt((back[0] - lab[0]) * (back[0] - lab[0]) + (back[1] - lab[1]) * (back[1] - lab[1]) +
                        (back[2] - lab[2]) * (back[2] - lab[2])),
              1.5);
    // The profile's own B2A tables when asked.
    p.SetUseProfileTables(1);
    double via_tables[4] = {1, 1, 1, 1};
    ASSERT_EQ(p.LabToDev(nullptr, nullptr, nullptr, nullptr, lab, via_tables, &error, 0, 4, 0, nullptr, 0), 0);
    ASSERT_EQ(p.DevToLab(via_tables, back, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_LT(std::fabs(back[0] - lab[0]), 3.0);
}

namespace {
// CIELAB (D50) to the connection space's XYZ (Y = 100).
void lab_to_xyz_d50(const double *lab, double *xyz)
{
    const double white[3] = {96.42, 100.0, 82.49};
    const double fy = (lab[0] + 16) / 116, f[3] = {fy + lab[1] / 500, fy, fy - lab[2] / 200};
    for (int k = 0; k < 3; ++k)
        xyz[k] = white[k] * (f[k] > 6.0 / 29 ? f[k] * f[k] * f[k] : (f[k] - 16.0 / 116) * 3 * 36.0 / 841);
}
} // namespace

// Inverting through the profile's own B2A table gives the device values lcms2 gives through the
// same table, with and without a gamut tag (Ghostscript's profiles have none: their B2A table is
// used bare and the A2B table tells the colours it does not reproduce). Ghostscript's version 4
// CMYK profile has XYZ as connection space and only perceptual tables, which serve the
// relative intent as in lcms2.
TEST(ProcICCDev, ProfileTablesInvertAsLcmsWithOrWithoutGamutTag)
{
    struct Case {
        std::string path;
        bool gamut_tag;
    } cases[] = {
        {fogra39_profile(), true}, {kGhostscriptCmyk, false}, {"/usr/share/color/icc/ghostscript/ps_cmyk.icc", false}};
    for (const Case &k : cases) {
        ASSERT_FALSE(k.path.empty()) << "colprof could not make the FOGRA39 profile";
        SCOPED_TRACE(k.path);
        TProcICCDev p(nullptr, k.path.c_str(), nullptr);
        ASSERT_EQ(p.GetStatus(), 0);
        ASSERT_NE(p.GetProfile(), nullptr);
        EXPECT_EQ(p.GetProfile()->Table()->HasTag(0x67616d74 /* gamt */, 0) != 0, k.gamut_tag);
        p.SetUseProfileTables(1);
        cmsHPROFILE peer = cmsOpenProfileFromFile(k.path.c_str(), "r");
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM xf = cmsCreateTransform(lab, TYPE_Lab_DBL, peer, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                              cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        ASSERT_NE(xf, nullptr);
        double worst = 0, sum = 0;
        int count = 0;
        for (double L = 5; L <= 100; L += 9.5)
            for (double a = -80; a <= 80; a += 20)
                for (double b = -80; b <= 80; b += 20) {
                    const double target[3] = {L, a, b};
                    double xyz[3], values[4] = {9, 9, 9, 9}, gamut = 7, percent[4];
                    lab_to_xyz_d50(target, xyz);
                    // Only real colours: XYZ has no negative component.
                    if (std::min({xyz[0], xyz[1], xyz[2]}) < 0)
                        continue;
                    ASSERT_EQ(p.XYZToDev(nullptr, nullptr, nullptr, nullptr, xyz, values, &gamut, 0, 4, nullptr, 0, 0,
                                         nullptr, 0),
                              0);
                    cmsDoTransform(xf, target, percent, 1);
                    for (int c = 0; c < 4; ++c) {
                        const double d = std::fabs(values[c] - (1.0 - percent[c] / 100.0));
                        worst = std::max(worst, d);
                        sum += d;
                    }
                    ++count;
                }
        std::printf("[ peer   ] %-50s B2A device values: mean %.5f worst %.5f over %d colours\n", k.path.c_str(),
                    sum / (4 * count), worst, count);
        // Within one 8-bit step on average (interpolation and encoding differ in the last
        // bits; the largest differences are dark colours far outside, where the tables are steep).
        EXPECT_LT(sum / (4 * count), 0.004);
        EXPECT_LT(worst, 0.1);
        cmsDeleteTransform(xf);
        cmsCloseProfile(lab);
        cmsCloseProfile(peer);

        // A mid grey is reproduced; a colour far beyond any print is not, and its gamut value
        // is the remaining difference, negated.
        struct Probe {
            double lab[3];
            bool inside;
        } probes[] = {{{60, 0, 0}, true}, {{50, 120, -120}, false}, {{90, -100, 100}, false}};
        for (const Probe &pr : probes) {
            double xyz[3], values[4], gamut = 7;
            lab_to_xyz_d50(pr.lab, xyz);
            ASSERT_EQ(
                p.XYZToDev(nullptr, nullptr, nullptr, nullptr, xyz, values, &gamut, 0, 4, nullptr, 0, 0, nullptr, 0),
                0);
            if (pr.inside)
                EXPECT_EQ(gamut, 0) << pr.lab[0] << " " << pr.lab[1] << " " << pr.lab[2];
            else
                EXPECT_LT(gamut, -20) << pr.lab[0] << " " << pr.lab[1] << " " << pr.lab[2];
        }
    }
}

namespace {
// Argyll's icclu on a profile: each line of values in, the values of its answer out (empty when
// it cannot run or cannot read the profile: it reads version 2 profiles only).
std::vector<std::vector<double>> icclu(const std::string &options, const std::string &profile,
                                       const std::vector<std::vector<double>> &in, const std::string &dir)
{
    const std::string input = dir + "/icclu.in", output = dir + "/icclu.out";
    {
        std::ofstream f(input);
        for (const auto &v : in) {
            for (double x : v)
                f << x << ' ';
            f << '\n';
        }
    }
    const std::string command =
        "icclu " + options + " '" + profile + "' < '" + input + "' > '" + output + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    std::vector<std::vector<double>> out;
    std::ifstream f(output);
    std::string line;
    while (std::getline(f, line)) {
        // "<in> [space] -> <method> -> <out> [space]"
        const size_t arrow = line.rfind("->");
        if (arrow == std::string::npos)
            continue;
        std::istringstream values(line.substr(arrow + 2));
        std::vector<double> v;
        double x;
        while (values >> x)
            v.push_back(x);
        out.push_back(v);
    }
    return out.size() == in.size() ? out : std::vector<std::vector<double>>{};
}

double de76(const double *a, const double *b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// lcms2's evaluation of the relative colorimetric back table of a CIELAB profile itself (the
// B2A1 tag's pipeline: a table of three inputs interpolated by tetrahedra; lcms2's transforms
// switch such a table to trilinear interpolation, Argyll's icclu interpolates it multilinearly
// too). The device values (0 to 1) of a colour; false when the profile has no such table.
bool lcms2_back_table(cmsHPROFILE p, const double lab[3], double *device, int n)
{
    if (cmsGetPCS(p) != cmsSigLabData || !cmsIsTag(p, cmsSigBToA1Tag))
        return false;
    const cmsUInt32Number size = cmsReadRawTag(p, cmsSigBToA1Tag, nullptr, 0);
    std::vector<uint8_t> raw(size);
    if (size < 4 || cmsReadRawTag(p, cmsSigBToA1Tag, raw.data(), size) != size)
        return false;
    const auto *lut = static_cast<const cmsPipeline *>(cmsReadTag(p, cmsSigBToA1Tag));
    if (!lut || cmsPipelineInputChannels(lut) != 3 || int(cmsPipelineOutputChannels(lut)) != n)
        return false;
    // lut16 tables take CIELAB in the version 2 encoding, the others in the 8-bit one.
    const bool legacy = std::memcmp(raw.data(), "mft2", 4) == 0;
    const double l_full = legacy ? 100.390625 : 100.0, ab_full = legacy ? 255.996 : 255.0;
    const double enc[3] = {lab[0] / l_full, (lab[1] + 128) / ab_full, (lab[2] + 128) / ab_full};
    float in[3], out[16];
    for (int k = 0; k < 3; ++k)
        in[k] = float(std::clamp(enc[k], 0.0, 1.0));
    cmsPipelineEvalFloat(in, out, lut);
    for (int k = 0; k < n; ++k)
        device[k] = out[k];
    return true;
}
} // namespace

// Every profile the test tree's colour database ships (its CMYK output profile, Ghostscript's
// CMYK and grey profiles, colord's sRGB) converts through the ICC device process as lcms2 and
// Argyll's icclu convert it: device values to CIELAB (relative colorimetric) within 0.2, and
// CIELAB through the profile's own B2A tables to device values and back to the colour within
// 0.8 for the colours the profile prints; device values of out-of-gamut colours through the
// back tables are those of lcms2's evaluation of the same tables (a CIELAB back table is
// interpolated by tetrahedra, as lcms2 evaluates the tag itself; its transforms and icclu
// interpolate such a table trilinearly, so they are the reference only for the other tables).
TEST(ProcICCDev, EveryShippedProfileConvertsAsLcmsAndArgyll)
{
    qxtest::ScratchDir dir;
    const std::string icc = std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata/r/icc/";
    const bool have_icclu = std::system("icclu -? >/dev/null 2>&1; command -v icclu >/dev/null") == 0;
    for (const char *name : {"offset_cmyk.icc", "default_cmyk.icc", "default_gray.icc", "calibrator_srgb.icc"}) {
        const std::string path = icc + name;
        SCOPED_TRACE(path);
        if (!fs::exists(path))
            continue; // a package's profile that is not installed
        TProcICCDev p(nullptr, path.c_str(), nullptr);
        ASSERT_EQ(p.GetStatus(), 0);
        const int n = p.GetNrOfInks();
        ASSERT_TRUE(n == 1 || n == 3 || n == 4) << n;
        const double high = p.GetProfile()->GetNormHigh(), low = p.GetProfile()->GetNormLow();
        // The profile's own device value (0 to 1) of a process value.
        auto to_icc = [&](double v) { return (v - low) / (high - low); };
        cmsHPROFILE peer = cmsOpenProfileFromFile(path.c_str(), "r");
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        ASSERT_TRUE(peer && lab);
        const cmsUInt32Number type = n == 1 ? TYPE_GRAY_DBL : n == 3 ? TYPE_RGB_DBL : TYPE_CMYK_DBL; // CMYK in percent
        const double scale = n == 4 ? 100.0 : 1.0;
        cmsHTRANSFORM fwd = cmsCreateTransform(peer, type, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                               cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        cmsHTRANSFORM inv = cmsCreateTransform(lab, TYPE_Lab_DBL, peer, type, INTENT_RELATIVE_COLORIMETRIC,
                                               cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        ASSERT_TRUE(fwd && inv);
        // A grid of device values: 6 levels per channel (5 for four channels).
        const int levels = n == 4 ? 5 : n == 3 ? 6 : 21;
        int total = 1;
        for (int k = 0; k < n; ++k)
            total *= levels;
        std::vector<std::vector<double>> device, icc_device, ours;
        for (int i = 0; i < total; ++i) {
            std::vector<double> v(static_cast<size_t>(n)), w(static_cast<size_t>(n));
            for (int k = 0, r = i; k < n; ++k, r /= levels) {
                v[size_t(k)] = double(r % levels) / (levels - 1);
                w[size_t(k)] = to_icc(v[size_t(k)]);
            }
            device.push_back(v);
            icc_device.push_back(w);
        }
        const auto argyll = have_icclu ? icclu("-ff -ir -pl", path, icc_device, dir.path()) : decltype(icc_device){};
        double worst_lcms = 0, worst_argyll = 0, worst_round = 0, worst_peer_round = 0, worst_peers = 0;
        double sum_round = 0, sum_peer_round = 0;
        int round_trips = 0;
        for (size_t i = 0; i < device.size(); ++i) {
            double mine[3], theirs[3], in[4];
            ASSERT_EQ(p.DevToLab(device[i].data(), mine, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
            for (int k = 0; k < n; ++k)
                in[k] = icc_device[i][size_t(k)] * scale;
            cmsDoTransform(fwd, in, theirs, 1);
            worst_lcms = std::max(worst_lcms, de76(mine, theirs));
            if (!argyll.empty()) {
                worst_argyll = std::max(worst_argyll, de76(mine, argyll[i].data()));
                worst_peers = std::max(worst_peers, de76(theirs, argyll[i].data()));
            }
            // Back through the B2A tables (a matrix or grey profile inverts its curves) and
            // forward again, ours and lcms2's, for the colours a press prints (below 260 %
            // total ink: the tables' gamut).
            double ink = 0;
            for (int k = 0; k < n; ++k)
                ink += n == 4 ? icc_device[i][size_t(k)] : 0;
            if (ink > 2.6)
                continue;
            double xyz[3], values[4] = {}, gamut = 0, back[3], peer_values[4], peer_back[3];
            lab_to_xyz_d50(mine, xyz);
            p.SetUseProfileTables(1);
            ASSERT_EQ(
                p.XYZToDev(nullptr, nullptr, nullptr, nullptr, xyz, values, &gamut, 0, 4, nullptr, 0, 0, nullptr, 0),
                0);
            p.SetUseProfileTables(0);
            ASSERT_EQ(p.DevToLab(values, back, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
            double table_values[4];
            if (lcms2_back_table(peer, theirs, table_values, n)) {
                for (int k = 0; k < n; ++k)
                    peer_values[k] = table_values[k] * scale;
            } else {
                cmsDoTransform(inv, theirs, peer_values, 1);
            }
            cmsDoTransform(fwd, peer_values, peer_back, 1);
            worst_round = std::max(worst_round, de76(mine, back));
            worst_peer_round = std::max(worst_peer_round, de76(theirs, peer_back));
            sum_round += de76(mine, back);
            sum_peer_round += de76(theirs, peer_back);
            ++round_trips;
        }
        std::printf("[ peer   ] %-20s device to Lab: lcms2 %.4f icclu %.4f; Lab to device to Lab: ours %.4f "
                    "lcms2 %.4f\n",
                    name, worst_lcms, worst_argyll, worst_round, worst_peer_round);
        // lcms2 interpolates four inputs linearly in the first and by tetrahedra in the other
        // three, icclu and we multilinearly: on a coarse table (the test tree's profile) the
        // peers differ by more than 0.2 from each other, and lcms2 from us by as much.
        EXPECT_LT(worst_lcms, 0.2 + worst_peers) << "icclu against lcms2 " << worst_peers;
        if (!argyll.empty()) {
            EXPECT_LT(worst_argyll, 0.2);
        }
        // The back tables of a low-quality profile do not reach every colour of its forward
        // tables: ours come back as close as lcms2's through the same tables.
        ASSERT_GT(round_trips, 0);
        EXPECT_LT(worst_round, std::max(0.8, worst_peer_round + 0.2));
        EXPECT_LT(sum_round / round_trips, std::max(0.8, sum_peer_round / round_trips + 0.1));
        std::printf("[ peer   ] %-20s mean Lab to device to Lab: ours %.4f lcms2 %.4f\n", name, sum_round / round_trips,
                    sum_peer_round / round_trips);

        // Colours outside the gamut (real ones: no negative XYZ component): the back tables
        // give the peers' device values, within 0.02 (the last bits of the encodings; the dark
        // colours far outside, where the tables are steepest, differ most).
        if (n == 4) {
            const std::vector<std::vector<double>> outside = {{14.5, 20, 20},  {10, 0, 0},    {25, -30, 20},
                                                              {50, 100, -100}, {95, -60, 90}, {30, 60, -60}};
            const auto argyll_values = have_icclu ? icclu("-fb -ir -pl", path, outside, dir.path()) : outside;
            for (size_t i = 0; i < outside.size(); ++i) {
                SCOPED_TRACE(outside[i][0]);
                double xyz[3], values[4], gamut = 0, percent[4];
                lab_to_xyz_d50(outside[i].data(), xyz);
                p.SetUseProfileTables(1);
                ASSERT_EQ(p.XYZToDev(nullptr, nullptr, nullptr, nullptr, xyz, values, &gamut, 0, 4, nullptr, 0, 0,
                                     nullptr, 0),
                          0);
                p.SetUseProfileTables(0);
                double table[4];
                const bool by_table = lcms2_back_table(peer, outside[i].data(), table, 4);
                cmsDoTransform(inv, outside[i].data(), percent, 1);
                for (int k = 0; k < 4; ++k) {
                    EXPECT_NEAR(to_icc(values[k]), by_table ? table[k] : percent[k] / 100.0, 0.02)
                        << "lcms2, ink " << k;
                    if (!by_table && have_icclu && argyll_values.size() == outside.size() &&
                        argyll_values[i].size() == 4) {
                        EXPECT_NEAR(to_icc(values[k]), argyll_values[i][size_t(k)], 0.02) << "icclu, ink " << k;
                    }
                }
            }
        }
        cmsDeleteTransform(inv);
        cmsDeleteTransform(fwd);
        cmsCloseProfile(lab);
        cmsCloseProfile(peer);
    }
}

// The gamut tag is optional: a printer profile without one (Ghostscript's) builds its methods,
// converts both ways and leaves no message; its XYZ-to-device methods through the gamut step
// are not built, so the inversion takes the bare B2A table. A profile with a gamut tag (the
// FOGRA39 one) has them.
TEST(ProcICCDev, ProfileWithoutGamutTagLeavesNoMessage)
{
    struct Case {
        std::string path;
        bool gamut_tag;
    } cases[] = {{kGhostscriptCmyk, false}, {fogra39_profile(), true}};
    for (const Case &k : cases) {
        ASSERT_FALSE(k.path.empty()) << "colprof could not make the FOGRA39 profile";
        SCOPED_TRACE(k.path);
        qxtest::ErrorCapture cap;
        TProcICCDev p(nullptr, k.path.c_str(), nullptr);
        ASSERT_EQ(p.GetStatus(), 0);
        ASSERT_NE(p.GetProfile(), nullptr);
        const double device[4] = {0.6, 0.7, 0.8, 1.0};
        double lab[3], xyz[3], values[4] = {9, 9, 9, 9}, gamut = 7, back[3];
        ASSERT_EQ(p.DevToLab(device, lab, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        lab_to_xyz_d50(lab, xyz);
        for (int32_t tables : {1, 0}) {
            p.SetUseProfileTables(tables);
            ASSERT_EQ(
                p.XYZToDev(nullptr, nullptr, nullptr, nullptr, xyz, values, &gamut, 0, 4, nullptr, 0, 0, nullptr, 0),
                0);
            ASSERT_EQ(p.DevToLab(values, back, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
            EXPECT_LT(std::hypot(back[0] - lab[0], back[1] - lab[1], back[2] - lab[2]), 3.0) << tables;
            EXPECT_EQ(gamut, 0) << tables;
        }
        TICCDeviceMethod *with_gamut = p.GetProfile()->GetMethod(TICCMethodContext(ICC_PCSXYZ2DEV, 1, 2));
        if (k.gamut_tag)
            EXPECT_NE(with_gamut, nullptr);
        else
            EXPECT_EQ(with_gamut, nullptr);
        EXPECT_FALSE(cap.saw("Cannot Find Entry"));
        EXPECT_TRUE(cap.take().empty());
    }
}

// A matrix display profile has no lookup tables, and a profile with perceptual tables only has
// none for the other intents: building the methods leaves no message, and the methods the
// profile has convert.
TEST(ProcICCDev, ProfilesWithoutOptionalLookupTablesLeaveNoMessage)
{
    for (const char *path : {"/usr/share/color/icc/colord/sRGB.icc", "/usr/share/color/icc/ghostscript/ps_cmyk.icc"}) {
        if (!fs::exists(path))
            continue;
        SCOPED_TRACE(path);
        qxtest::ErrorCapture cap;
        TICCDeviceProf p(path);
        ASSERT_EQ(p.GetStatus(), 0);
        ASSERT_EQ(p.BuildMethods(), 0);
        TICCDeviceMethod *forward = p.GetMethod(TICCMethodContext(ICC_DEV2PCSXYZ, -1, -1));
        ASSERT_NE(forward, nullptr);
        EXPECT_GT(forward->OutputChannels(), 0);
        EXPECT_TRUE(cap.take().empty());
    }
}

// The private data block: a profile that lcms2 gave a private block of text lines has private
// data, and its values are read; the profile without one, a process that is no ICC process and
// no process at all have none.
TEST(ProcICCDev, PrivateDataBlockIsFoundAndRead)
{
    qxtest::ScratchDir dir;
    const std::string plain = std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata/r/icc/offset_cmyk.icc";
    const std::string with = dir / "with_private.icc";
    {
        cmsHPROFILE p = cmsOpenProfileFromFile(plain.c_str(), "r");
        ASSERT_NE(p, nullptr);
        // A "data" tag: type signature, reserved word, flag 0 (text), then the lines.
        const std::string lines = "RESOLUTION 17\nDGS press.dgs\n";
        std::string tag("data", 4);
        tag.append(8, '\0');
        tag += lines;
        ASSERT_TRUE(cmsWriteRawTag(p, cmsTagSignature(0x7a726264) /* zrbd */, tag.data(), cmsUInt32Number(tag.size())));
        ASSERT_TRUE(cmsSaveProfileToFile(p, with.c_str()));
        cmsCloseProfile(p);
    }
    TProcICCDev own(nullptr, with.c_str(), nullptr);
    ASSERT_EQ(own.GetStatus(), 0);
    EXPECT_EQ(TCMS_ProcHasPrivateData(&own), 1);
    ASSERT_NE(own.GetPrivateValue("DGS"), nullptr);
    EXPECT_STREQ(own.GetPrivateValue("DGS"), "press.dgs");
    EXPECT_STREQ(own.GetPrivateValue("RESOLUTION"), "17");
    TProcICCDev other(nullptr, plain.c_str(), nullptr);
    ASSERT_EQ(other.GetStatus(), 0);
    EXPECT_EQ(TCMS_ProcHasPrivateData(&other), 0);
    EXPECT_EQ(other.GetPrivateValue("DGS"), nullptr);
    EXPECT_EQ(TCMS_ProcHasPrivateData(nullptr), 0);
    qxtest::CmsTree tree;
    TProc *lab = tree.fac() ? tree.fac()->GetProc("Lab D50") : nullptr;
    ASSERT_NE(lab, nullptr);
    EXPECT_EQ(TCMS_ProcHasPrivateData(lab), 0);
    tree.fac()->ReleaseProc(lab);
}

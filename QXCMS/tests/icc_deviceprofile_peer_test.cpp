// ICC profiles against lcms2 on every profile installed on this machine: the profile opens,
// lists the same tags, and device values reach the same Lab (relative colorimetric, D50)
// through our device methods. A profile we save opens again in lcms2 with the same colours.
#include "tcolorimetry.h"
#include "ticcdeviceprof.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> installed_profiles()
{
    std::vector<std::string> out;
    for (const char *dir : {"/usr/share/color/icc", "/usr/share/color/icc/colord", "/usr/share/color/icc/ghostscript"}) {
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
            std::string ext = e.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (e.is_regular_file() && (ext == ".icc" || ext == ".icm"))
                out.push_back(e.path().string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct LcmsSpace {
    cmsUInt32Number type;
    double scale; // lcms2 input units per ICC unit
};

bool lcms_input(cmsColorSpaceSignature cs, int channels, LcmsSpace &out)
{
    switch (cs) {
    case cmsSigGrayData: out = {TYPE_GRAY_DBL, 1}; return true;
    case cmsSigRgbData: out = {TYPE_RGB_DBL, 1}; return true;
    case cmsSigCmykData: out = {TYPE_CMYK_DBL, 100}; return true;
    case cmsSigCmyData: out = {COLORSPACE_SH(PT_CMY) | CHANNELS_SH(3) | BYTES_SH(0) | FLOAT_SH(1), 100}; return true;
    default: break;
    }
    (void)channels;
    return false;
}

// Our device-to-PCS method for relative colorimetric, as lcms2 picks its tables: the
// colorimetric lookup table, else the perceptual one, else the matrix or gray curve.
TICCDeviceMethod *relative_method(TICCDeviceProf &p)
{
    for (int intent : {1, 0}) {
        TICCDeviceMethod *m = p.GetMethod(TICCMethodContext(ICC_DEV2PCSXYZ, intent, 2));
        if (m)
            return m;
    }
    return p.GetMethod(TICCMethodContext(ICC_DEV2PCSXYZ, -1, -1));
}

struct Comparison {
    int points = 0;
    double worst = 0;
};

Comparison compare_device_to_lab(TICCDeviceProf &ours, cmsHPROFILE peer, const LcmsSpace &sp, int n, bool printing)
{
    Comparison c;
    TICCDeviceMethod *m = relative_method(ours);
    EXPECT_NE(m, nullptr);
    if (!m)
        return c;
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xf = cmsCreateTransform(peer, sp.type, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                          cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    EXPECT_NE(xf, nullptr);
    if (!xf) {
        cmsCloseProfile(lab);
        return c;
    }
    const int levels = n >= 4 ? 5 : 9;
    std::vector<int> idx(size_t(n), 0);
    for (;;) {
        double icc[16], dev[16], xyz[3], lab_ours[3], lab_peer[3], in[16];
        for (int k = 0; k < n; ++k) {
            icc[k] = double(idx[size_t(k)]) / (levels - 1);
            dev[k] = printing ? 1 - icc[k] : icc[k];
            in[k] = icc[k] * sp.scale;
        }
        double aux = 0;
        EXPECT_EQ(m->Evaluate(dev, xyz, &aux, 0), 0);
        // Lab by the peer's formula; negative XYZ components (colours outside the spectral locus
        // of wide-gamut matrices) are set to 0 on both sides, as our Lab space does.
        const cmsCIEXYZ x{std::max(xyz[0], 0.0) / 100, std::max(xyz[1], 0.0) / 100, std::max(xyz[2], 0.0) / 100};
        cmsCIELab l;
        cmsXYZ2Lab(cmsD50_XYZ(), &l, &x);
        lab_ours[0] = l.L;
        lab_ours[1] = l.a;
        lab_ours[2] = l.b;
        cmsDoTransform(xf, in, lab_peer, 1);
        {
            // Both sides are compared with negative XYZ components set to 0 (our Lab space does
            // that when a v2 Lab near the black point decodes to a slightly negative Z).
            cmsCIELab pl{lab_peer[0], lab_peer[1], lab_peer[2]};
            cmsCIEXYZ px;
            cmsLab2XYZ(cmsD50_XYZ(), &px, &pl);
            px.X = std::max(px.X, 0.0);
            px.Y = std::max(px.Y, 0.0);
            px.Z = std::max(px.Z, 0.0);
            cmsXYZ2Lab(cmsD50_XYZ(), &pl, &px);
            lab_peer[0] = pl.L;
            lab_peer[1] = pl.a;
            lab_peer[2] = pl.b;
        }
        const double de = std::sqrt(DeltaESquared(lab_ours, lab_peer, 0));
        c.worst = std::max(c.worst, de);
        if (getenv("QXCMS_PEER_DEBUG") && de > 0.3)
            std::printf("dev %g %g %g %g ours %g %g %g peer %g %g %g\n", icc[0], icc[1], icc[2], n > 3 ? icc[3] : 0,
                        lab_ours[0], lab_ours[1], lab_ours[2], lab_peer[0], lab_peer[1], lab_peer[2]);
        ++c.points;
        int k = 0;
        for (; k < n; ++k) {
            if (++idx[size_t(k)] < levels)
                break;
            idx[size_t(k)] = 0;
        }
        if (k == n)
            break;
    }
    cmsDeleteTransform(xf);
    cmsCloseProfile(lab);
    return c;
}

} // namespace

TEST(IccPeer, EveryInstalledProfileOpensListsTagsAndEvaluatesLikeLcms)
{
    const auto profiles = installed_profiles();
    if (profiles.empty())
        GTEST_SKIP() << "no ICC profiles installed";
    int evaluated = 0, v4 = 0, lut = 0, matrix = 0;
    for (const std::string &path : profiles) {
        SCOPED_TRACE(path);
        cmsHPROFILE peer = cmsOpenProfileFromFile(path.c_str(), "r");
        ASSERT_NE(peer, nullptr);
        TICCDeviceProf ours(path.c_str());
        ASSERT_EQ(ours.GetStatus(), 0u);
        ASSERT_EQ(ours.LoadTagData(), 0u);
        // Same tags in the same order.
        const cmsInt32Number count = cmsGetTagCount(peer);
        ASSERT_EQ(uint32_t(count), ours.Head()->GetTagCount());
        for (cmsInt32Number i = 0; i < count; ++i) {
            auto *el = static_cast<TTagEl *>(ours.Table()->At(i));
            ASSERT_NE(el, nullptr);
            EXPECT_EQ(el->Entry()->signature, uint32_t(cmsGetTagSignature(peer, cmsUInt32Number(i))));
        }
        EXPECT_EQ(ours.Head()->MajorVersion(), int(cmsGetEncodedICCversion(peer) >> 24));
        // Device values to Lab for device classes with a device colour space.
        const cmsProfileClassSignature cls = cmsGetDeviceClass(peer);
        LcmsSpace sp{};
        const int n = ours.GetChannelCount();
        if ((cls == cmsSigInputClass || cls == cmsSigDisplayClass || cls == cmsSigOutputClass ||
             cls == cmsSigColorSpaceClass) &&
            lcms_input(cmsGetColorSpace(peer), n, sp)) {
            const bool printing = std::fabs(ours.GetNormHigh()) < 0.001;
            Comparison c = compare_device_to_lab(ours, peer, sp, n, printing);
            EXPECT_GT(c.points, 0);
            EXPECT_LT(c.worst, 0.5) << "worst dE76 over " << c.points << " points";
            std::printf("[ peer   ] %-60s v%d %-4s %s worst dE76 %.4f over %d points\n", path.c_str(),
                        ours.Head()->MajorVersion(), ours.Head()->GetColorSpace(),
                        ours.Table()->FindEntry(icc_sig("A2B0")) ? "lut" : "matrix/trc", c.worst, c.points);
            ++evaluated;
            if (ours.Head()->MajorVersion() >= 4)
                ++v4;
            if (ours.Table()->FindEntry(icc_sig("A2B0")) || ours.Table()->FindEntry(icc_sig("A2B1")))
                ++lut;
            else
                ++matrix;
        }
        cmsCloseProfile(peer);
    }
    EXPECT_GT(evaluated, 30);
    EXPECT_GT(v4, 5);
    EXPECT_GT(lut, 2);
    EXPECT_GT(matrix, 10);
}

TEST(IccPeer, SavedProfilesReopenInLcmsWithTheSameColours)
{
    qxtest::ScratchDir dir;
    const char *sources[] = {"/usr/share/color/icc/ghostscript/default_cmyk.icc",
                             "/usr/share/color/icc/ghostscript/ps_cmyk.icc", "/usr/share/color/icc/colord/sRGB.icc",
                             "/usr/share/color/icc/sRGB.icc", "/usr/share/color/icc/Gray.icc"};
    int saved = 0;
    for (const char *src : sources) {
        if (!std::filesystem::exists(src))
            continue;
        SCOPED_TRACE(src);
        const std::string out = dir / (std::filesystem::path(src).stem().string() + "_copy.icc");
        {
            TICCDeviceProf p(src);
            ASSERT_EQ(p.GetStatus(), 0u);
            ASSERT_EQ(p.Save(out.c_str()), 0u);
        }
        cmsHPROFILE a = cmsOpenProfileFromFile(src, "r");
        cmsHPROFILE b = cmsOpenProfileFromFile(out.c_str(), "r");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(cmsGetTagCount(a), cmsGetTagCount(b));
        char desc[256] = {};
        cmsGetProfileInfoASCII(b, cmsInfoDescription, "en", "US", desc, sizeof desc);
        EXPECT_EQ(std::string(desc), std::filesystem::path(out).filename().string());
        LcmsSpace sp{};
        ASSERT_TRUE(lcms_input(cmsGetColorSpace(a), 0, sp));
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM xa = cmsCreateTransform(a, sp.type, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        cmsHTRANSFORM xb = cmsCreateTransform(b, sp.type, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        ASSERT_NE(xb, nullptr);
        const int n = int(cmsChannelsOf(cmsGetColorSpace(a)));
        for (int i = 0; i < 64; ++i) {
            double in[4], la[3], lb[3];
            for (int k = 0; k < n; ++k)
                in[k] = ((i * (k + 3) * 7) % 11) / 10.0 * sp.scale;
            cmsDoTransform(xa, in, la, 1);
            cmsDoTransform(xb, in, lb, 1);
            EXPECT_LT(std::sqrt(DeltaESquared(la, lb, 0)), 0.05) << i;
        }
        cmsDeleteTransform(xa);
        cmsDeleteTransform(xb);
        cmsCloseProfile(lab);
        cmsCloseProfile(a);
        cmsCloseProfile(b);
        // And it reads back in our own code.
        TICCDeviceProf again(out.c_str());
        EXPECT_EQ(again.GetStatus(), 0u);
        ++saved;
    }
    EXPECT_GE(saved, 4);
}

namespace {

// Device-to-Lab lookup-table profiles written by lcms2 at test time: RGB sampled through sRGB
// and CMYK through the ghostscript CMYK profile, as version 2 (lut16) and version 4 (lutAtoB).
std::string make_lut_profile(const qxtest::ScratchDir &dir, bool cmyk, double version, int grid)
{
    cmsHPROFILE src = cmyk ? cmsOpenProfileFromFile("/usr/share/color/icc/ghostscript/default_cmyk.icc", "r")
                           : cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xf = cmsCreateTransform(src, cmyk ? TYPE_CMYK_DBL : TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                          INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    const int n = cmyk ? 4 : 3;
    cmsPipeline *pipe = cmsPipelineAlloc(nullptr, cmsUInt32Number(n), 3);
    cmsStage *clut = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(grid), cmsUInt32Number(n), 3, nullptr);
    struct Ctx {
        cmsHTRANSFORM xf;
        int n;
    } ctx{xf, n};
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) -> cmsInt32Number {
            auto *c = static_cast<Ctx *>(cargo);
            double d[4], l[3];
            for (int k = 0; k < c->n; ++k)
                d[k] = in[k] / 65535.0 * (c->n == 4 ? 100 : 1);
            cmsDoTransform(c->xf, d, l, 1);
            cmsCIELab lab{l[0], l[1], l[2]};
            cmsFloat2LabEncoded(out, &lab); // v4 encoding; lcms2 converts for v2 tags itself
            return 1;
        },
        &ctx, 0);
    cmsPipelineInsertStage(pipe, cmsAT_BEGIN, clut);
    // lutAtoB needs curves around the table (identity here).
    cmsPipelineInsertStage(pipe, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(n), nullptr));
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsHPROFILE out = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(out, version);
    cmsSetDeviceClass(out, cmsSigOutputClass);
    cmsSetColorSpace(out, cmyk ? cmsSigCmykData : cmsSigRgbData);
    cmsSetPCS(out, cmsSigLabData);
    cmsWriteTag(out, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsWriteTag(out, cmsSigAToB1Tag, pipe);
    cmsMLU *mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", "generated");
    cmsWriteTag(out, cmsSigProfileDescriptionTag, mlu);
    const std::string path = dir / (std::string(cmyk ? "cmyk" : "rgb") + (version < 4 ? "_v2" : "_v4") + ".icc");
    cmsSaveProfileToFile(out, path.c_str());
    cmsMLUfree(mlu);
    cmsCloseProfile(out);
    cmsPipelineFree(pipe);
    cmsDeleteTransform(xf);
    cmsCloseProfile(lab);
    cmsCloseProfile(src);
    return path;
}

} // namespace

TEST(IccPeer, GeneratedLookupTableProfilesV2AndV4AgreeWithLcms)
{
    qxtest::ScratchDir dir;
    struct Case {
        bool cmyk;
        double version;
        int grid;
        const char *tag;
    };
    for (const Case &c : {Case{false, 2.1, 17, "mft2"}, Case{false, 4.3, 17, "mAB "}, Case{true, 2.1, 9, "mft2"},
                          Case{true, 4.3, 9, "mAB "}}) {
        const std::string path = make_lut_profile(dir, c.cmyk, c.version, c.grid);
        SCOPED_TRACE(path);
        TICCDeviceProf ours(path.c_str());
        ASSERT_EQ(ours.GetStatus(), 0u);
        ASSERT_EQ(ours.LoadTagData(), 0u);
        const TICCTagTEntry *e = ours.Table()->FindEntry(icc_sig("A2B1"));
        ASSERT_NE(e, nullptr);
        std::ifstream f(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), {});
        EXPECT_EQ(bytes.substr(e->offset, 4), c.tag);
        cmsHPROFILE peer = cmsOpenProfileFromFile(path.c_str(), "r");
        LcmsSpace sp{};
        ASSERT_TRUE(lcms_input(cmsGetColorSpace(peer), 0, sp));
        Comparison cmp = compare_device_to_lab(ours, peer, sp, c.cmyk ? 4 : 3, c.cmyk);
        EXPECT_LT(cmp.worst, 0.5) << cmp.points;
        std::printf("[ peer   ] generated %-4s v%.1f %s: worst dE76 %.4f over %d points\n", c.tag, c.version,
                    c.cmyk ? "CMYK" : "RGB ", cmp.worst, cmp.points);
        cmsCloseProfile(peer);
    }
}

// A device link made by lcms2 (sRGB to the ghostscript CMYK profile): our device-to-device
// method gives the same CMYK, the output side denormalised for CMYK.
TEST(IccPeer, DeviceLinkAgreesWithLcms)
{
    qxtest::ScratchDir dir;
    cmsHPROFILE rgb = cmsCreate_sRGBProfile();
    cmsHPROFILE cmyk = cmsOpenProfileFromFile("/usr/share/color/icc/ghostscript/default_cmyk.icc", "r");
    ASSERT_NE(cmyk, nullptr);
    cmsHTRANSFORM xf = cmsCreateTransform(rgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE link = cmsTransform2DeviceLink(xf, 2.1, 0);
    const std::string path = dir / "link.icc";
    ASSERT_TRUE(cmsSaveProfileToFile(link, path.c_str()));
    cmsHPROFILE peer = cmsOpenProfileFromFile(path.c_str(), "r");
    cmsHTRANSFORM lx = cmsCreateTransform(peer, TYPE_RGB_DBL, nullptr, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                          cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(lx, nullptr);
    TICCDeviceProf ours(path.c_str());
    ASSERT_EQ(ours.GetStatus(), 0u);
    TICCDeviceMethod *m = ours.GetMethod(TICCMethodContext(ICC_DEV2DEV, 0, -1));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->InputChannels(), 3);
    EXPECT_EQ(m->OutputChannels(), 4);
    double worst = 0;
    for (int i = 0; i < 125; ++i) {
        const double in[3] = {(i % 5) / 4.0, (i / 5 % 5) / 4.0, (i / 25) / 4.0};
        double out[4], ref[4], aux = 0;
        ASSERT_EQ(m->Evaluate(in, out, &aux, 0), 0);
        cmsDoTransform(lx, in, ref, 1);
        for (int k = 0; k < 4; ++k) // ours: 1 = no ink; lcms2: percent of ink
            worst = std::max(worst, std::fabs((1 - out[k]) * 100 - ref[k]));
    }
    EXPECT_LT(worst, 0.5); // percent of ink
    std::printf("[ peer   ] device link sRGB -> CMYK: worst difference %.4f %% ink over 125 points\n", worst);
    cmsDeleteTransform(lx);
    cmsCloseProfile(peer);
    cmsCloseProfile(link);
    cmsDeleteTransform(xf);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(rgb);
}

namespace {
// A profile made from lookup tables: every table holds one value, the A2B table a mid grey.
struct MadeProfile {
    std::vector<double> a2b, b2a, gamut;
    std::unique_ptr<TICCDeviceProf> prof;
    MadeProfile(int n, const char *kind, const char *const *inks, const char *const *groups, int ga, int gb,
                const double *white)
    {
        size_t na = 1;
        for (int i = 0; i < n; ++i)
            na *= size_t(ga);
        a2b.assign(na * 3, 0);
        for (size_t i = 0; i < na; ++i)
            a2b[i * 3] = 50;
        b2a.assign(size_t(gb * gb * gb) * size_t(n), 0.5);
        gamut.assign(size_t(gb * gb * gb), 0);
        prof = std::make_unique<TICCDeviceProf>(n, kind, inks, groups, ga, nullptr, a2b.data(), gb, b2a.data(), nullptr,
                                                gamut.data(), white, "made", nullptr, 0);
    }
};

int count_methods(TICCDeviceProf &p, int32_t type)
{
    int n = 0;
    for (TICCDeviceMethod *m = p.GetMethodByType(type, 1); m; m = p.GetMethodByType(type, 0))
        ++n;
    return n;
}
} // namespace

// Which methods a profile builds follows its device class and colour space: a device link
// builds only its three device-to-device methods, a CMYK printer profile no gray method, a
// display profile inverts without the gamut tag; a one-ink profile with the smallest grids
// is made, and a media white point far above 100 is reported but answered.
TEST(IccDeviceProfile, MethodsFollowTheDeviceClass)
{
    qxtest::ErrorCapture cap;
    qxtest::ScratchDir dir;
    const double d50[3] = {96.42, 100, 82.49};

    // Device link written by lcms2.
    cmsHPROFILE rgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xf = cmsCreateTransform(rgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(xf, nullptr);
    cmsHPROFILE link = cmsTransform2DeviceLink(xf, 2.1, 0);
    const std::string path = dir / "link.icc";
    ASSERT_TRUE(cmsSaveProfileToFile(link, path.c_str()));
    cmsCloseProfile(link);
    cmsDeleteTransform(xf);
    cmsCloseProfile(lab);
    cmsCloseProfile(rgb);
    TICCDeviceProf linked(path.c_str());
    ASSERT_EQ(linked.GetStatus(), 0u);
    ASSERT_NE(linked.GetMethod(TICCMethodContext(ICC_DEV2DEV, 0, -1)), nullptr);
    // One device-to-device method per intent whose table the link holds (lcms2 writes A2B0).
    int tables = 0;
    for (uint32_t t : {icc_sig("A2B0"), icc_sig("A2B1"), icc_sig("A2B2")})
        tables += linked.Table()->FindEntry(t) ? 1 : 0;
    EXPECT_GE(tables, 1);
    EXPECT_EQ(count_methods(linked, ICC_DEV2DEV), tables);
    for (int32_t type : {ICC_DEV2XYZ, ICC_DEV2PCSXYZ, ICC_XYZ2DEV, ICC_PCSXYZ2DEV, ICC_LAB2DEV})
        EXPECT_EQ(count_methods(linked, type), 0) << type;

    // A CMYK printer profile has lookup tables and no gray curve.
    const char *cmyk_inks[] = {"Cyan", "Magenta", "Yellow", "Black"};
    const char *process4[] = {"process", "process", "process", "process"};
    MadeProfile cmyk(4, "print", cmyk_inks, process4, 3, 3, d50);
    ASSERT_EQ(cmyk.prof->GetStatus(), 0u);
    EXPECT_EQ(cmyk.prof->GetMethod(TICCMethodContext(ICC_DEV2XYZ, 0, 0)), nullptr);
    EXPECT_EQ(cmyk.prof->GetMethod(TICCMethodContext(ICC_XYZ2DEV, 0, 0)), nullptr);
    TICCDeviceMethod *print_inv = cmyk.prof->GetMethod(TICCMethodContext(ICC_PCSXYZ2DEV, 1, -1));
    ASSERT_NE(print_inv, nullptr);
    const auto &ps = print_inv->Signatures();
    EXPECT_NE(std::find(ps.begin(), ps.end(), icc_sig("gamt")), ps.end());

    // A display profile of the same make inverts from XYZ without the gamut tag (from Lab it
    // keeps it, whatever the device class).
    const char *rgb_inks[] = {"R ph", "G ph", "B ph"};
    const char *rgb_groups[] = {"rgb", "rgb", "rgb"};
    MadeProfile mon(3, "mon", rgb_inks, rgb_groups, 3, 3, d50);
    ASSERT_EQ(mon.prof->GetStatus(), 0u);
    for (int32_t type : {ICC_XYZ2DEV, ICC_PCSXYZ2DEV, ICC_LAB2DEV}) {
        TICCDeviceMethod *m = mon.prof->GetMethod(TICCMethodContext(type, 1, 2));
        ASSERT_NE(m, nullptr) << type;
        const auto &s = m->Signatures();
        EXPECT_EQ(std::find(s.begin(), s.end(), icc_sig("gamt")) != s.end(), type == ICC_LAB2DEV) << type;
    }

    // One ink, grids of two points; a white point of Y = 160 is reported and still answered.
    const char *black[] = {"Black"}, *process[] = {"process"};
    const double bright[3] = {96.42, 160, 82.49};
    MadeProfile gray(1, "print", black, process, 2, 2, bright);
    ASSERT_EQ(gray.prof->GetStatus(), 0u);
    EXPECT_EQ(gray.prof->GetChannelCount(), 1);
    double w[3] = {};
    EXPECT_FALSE(cap.saw("Probably the Media White Point Tag is not correct"));
    ASSERT_EQ(gray.prof->GetMediaWhitePoint(w), 0);
    EXPECT_NEAR(w[1], 160, 1e-3);
    EXPECT_TRUE(cap.saw("Probably the Media White Point Tag is not correct"));
    EXPECT_NE(gray.prof->GetMethod(TICCMethodContext(ICC_DEV2PCSXYZ, 1, -1)), nullptr);
}

// The process conversions of the colour-management interface run both ways on the database's
// press process (an ICC device process): CIELAB to device values and back returns the colour,
// against the paper white and absolute, and the absolute colours are lcms2's.
#include "qxcms_test_util.h"
#include "tcms_base.h"
#include "tcms_proc.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocdata.h"
#include "tprocfac.h"
#include "tproc_records.h"
#include "tproclinkfac.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *kPress = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

struct ProcessRoundTrip : ::testing::Test {
    qxtest::ScratchDir dir;
    TProc *press = nullptr;
    void SetUp() override
    {
        if (!fs::exists(kPress))
            GTEST_SKIP() << "libgs-common is not installed";
        const std::string root = dir / "cms";
        // Copying follows the tree's link to the press profile.
        fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
        ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
        press = TCMS_ProcOpen("Press CMYK");
        ASSERT_NE(press, nullptr);
        ASSERT_EQ(TCMS_ProcGetNrOfInks(press), 4);
    }
    void TearDown() override
    {
        if (press)
            TCMS_ProcRelease(press);
        while (TCMS_IsInitialized())
            TCMS_Exit();
    }
};

double de76(const double *x, const double *y)
{
    return std::sqrt((x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]));
}

// CIELAB (D50) of an XYZ with Y = 100.
void lab_of_xyz(const double *xyz, double *lab)
{
    const cmsCIEXYZ x = {xyz[0] / 100.0, xyz[1] / 100.0, xyz[2] / 100.0};
    cmsCIELab l;
    cmsXYZ2Lab(cmsD50_XYZ(), &l, &x);
    lab[0] = l.L, lab[1] = l.a, lab[2] = l.b;
}

// lcms2's colours of device values (1 no ink) of the press: XYZ (Y = 100) or CIELAB, at an
// intent.
struct Peer {
    cmsHPROFILE press = cmsOpenProfileFromFile(kPress, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    ~Peer()
    {
        cmsCloseProfile(xyz);
        cmsCloseProfile(lab);
        cmsCloseProfile(press);
    }
    // Device values to CIELAB at the intent.
    void Lab(const double *device, double *out, int intent) const
    {
        cmsHTRANSFORM t = cmsCreateTransform(press, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, intent, cmsFLAGS_NOCACHE);
        double percent[4];
        for (int k = 0; k < 4; ++k)
            percent[k] = 100.0 * (1.0 - device[k]);
        cmsDoTransform(t, percent, out, 1);
        cmsDeleteTransform(t);
    }
    // Device values to XYZ (Y = 100) at the intent.
    void XYZ(const double *device, double *out, int intent) const
    {
        cmsHTRANSFORM t = cmsCreateTransform(press, TYPE_CMYK_DBL, xyz, TYPE_XYZ_DBL, intent, cmsFLAGS_NOCACHE);
        double percent[4];
        for (int k = 0; k < 4; ++k)
            percent[k] = 100.0 * (1.0 - device[k]);
        cmsCIEXYZ x;
        cmsDoTransform(t, percent, &x, 1);
        cmsDeleteTransform(t);
        out[0] = 100.0 * x.X, out[1] = 100.0 * x.Y, out[2] = 100.0 * x.Z;
    }
};

// Device values (1 no ink) of a grid of the cyan, magenta and yellow inks, without black, below
// 260 % total ink: colours the press prints and the inversion reaches (with black mode 0 it
// holds the black at no ink), so every one lies in its gamut.
std::vector<double> printed_grid()
{
    const double ink[] = {0.0, 0.1, 0.25, 0.4, 0.55, 0.7, 0.85};
    std::vector<double> out;
    for (double c : ink)
        for (double m : ink)
            for (double y : ink) {
                if (c + m + y > 2.6)
                    continue;
                for (double v : {c, m, y, 0.0})
                    out.push_back(1.0 - v);
            }
    return out;
}

} // namespace

// Lab to device values to Lab returns the colour in both white modes: the inversion undoes the
// forward conversion of the same mode (the absolute one scales by the media white).
TEST_F(ProcessRoundTrip, LabToDeviceAndBackReturnsTheColourInBothWhiteModes)
{
    const std::vector<double> device = printed_grid();
    const int32_t count = int32_t(device.size() / 4);
    ASSERT_GT(count, 100);
    for (int32_t white : {1, 0}) {
        SCOPED_TRACE(white ? "paper-relative" : "absolute");
        std::vector<double> lab(size_t(count) * 3), back_device(device.size()), back(lab.size());
        std::vector<double> errors(static_cast<size_t>(count));
        ASSERT_EQ(TCMS_ProcDevToLab(press, white, device.data(), lab.data(), nullptr, count, nullptr), 0);
        ASSERT_EQ(TCMS_ProcLabToDev(press, white, lab.data(), back_device.data(), errors.data(), nullptr, 0, nullptr,
                                    count, nullptr, 0, 0.0, 0),
                  0);
        ASSERT_EQ(TCMS_ProcDevToLab(press, white, back_device.data(), back.data(), nullptr, count, nullptr), 0);
        double worst = 0;
        int32_t at = 0;
        for (int32_t i = 0; i < count; ++i) {
            const double d = de76(&lab[size_t(i) * 3], &back[size_t(i) * 3]);
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        EXPECT_LT(worst, 0.5) << "worst at L " << lab[size_t(at) * 3] << " a " << lab[size_t(at) * 3 + 1] << " b "
                              << lab[size_t(at) * 3 + 2];
    }
}

// The absolute forward conversion is lcms2's absolute colorimetric transform of the profile,
// and the paper-relative one its relative colorimetric transform.
TEST_F(ProcessRoundTrip, ForwardColoursAreLcmsAbsoluteAndRelativeColorimetric)
{
    const std::vector<double> device = printed_grid();
    const int32_t count = int32_t(device.size() / 4);
    cmsHPROFILE peer = cmsOpenProfileFromFile(kPress, "r");
    ASSERT_NE(peer, nullptr);
    cmsHPROFILE lab_profile = cmsCreateLab4Profile(nullptr);
    for (int32_t white : {0, 1}) {
        SCOPED_TRACE(white ? "paper-relative" : "absolute");
        cmsHTRANSFORM xf =
            cmsCreateTransform(peer, TYPE_CMYK_DBL, lab_profile, TYPE_Lab_DBL,
                               white ? INTENT_RELATIVE_COLORIMETRIC : INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOCACHE);
        ASSERT_NE(xf, nullptr);
        std::vector<double> lab(size_t(count) * 3);
        ASSERT_EQ(TCMS_ProcDevToLab(press, white, device.data(), lab.data(), nullptr, count, nullptr), 0);
        double worst = 0;
        for (int32_t i = 0; i < count; ++i) {
            double percent[4], expected[3];
            for (int k = 0; k < 4; ++k)
                percent[k] = 100.0 * (1.0 - device[size_t(i) * 4 + size_t(k)]);
            cmsDoTransform(xf, percent, expected, 1);
            worst = std::max(worst, de76(&lab[size_t(i) * 3], expected));
        }
        EXPECT_LT(worst, 1.0);
        cmsDeleteTransform(xf);
    }
    // The paper itself: absolute is the media white, not L 100.
    const double paper[4] = {1, 1, 1, 1};
    double absolute[3], relative[3];
    ASSERT_EQ(TCMS_ProcDevToLab(press, 0, paper, absolute, nullptr, 1, nullptr), 0);
    ASSERT_EQ(TCMS_ProcDevToLab(press, 1, paper, relative, nullptr, 1, nullptr), 0);
    EXPECT_GT(de76(absolute, relative), 1.0);
    cmsCloseProfile(lab_profile);
    cmsCloseProfile(peer);
}

// XYZ to device values inverts the absolute forward conversion it is paired with: lcms2's
// absolute colours of printed colours come back as device values whose absolute colour (ours
// and lcms2's) is the same colour, although the press's paper is not the reference white.
TEST_F(ProcessRoundTrip, XYZToDeviceInvertsTheAbsoluteConversion)
{
    const Peer peer;
    ASSERT_TRUE(peer.press && peer.lab && peer.xyz);
    const std::vector<double> device = printed_grid();
    const int32_t count = int32_t(device.size() / 4);
    std::vector<double> xyz(size_t(count) * 3), back_device(device.size()), back(xyz.size());
    for (int32_t i = 0; i < count; ++i)
        peer.XYZ(&device[size_t(i) * 4], &xyz[size_t(i) * 3], INTENT_ABSOLUTE_COLORIMETRIC);
    ASSERT_EQ(TCMS_ProcXYZToDev(press, xyz.data(), back_device.data(), nullptr, nullptr, 0, count, nullptr), 0);
    ASSERT_EQ(TCMS_ProcDevToXYZ(press, back_device.data(), back.data(), nullptr, count), 0);
    // The inversion runs through the profile's own B2A table: lcms2's round trip through the
    // same table (XYZ to device values to XYZ, absolute) sets how close it can come.
    cmsHTRANSFORM inverse = cmsCreateTransform(peer.xyz, TYPE_XYZ_DBL, peer.press, TYPE_CMYK_DBL,
                                               INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_NE(inverse, nullptr);
    double worst_ours = 0, worst_peer = 0, worst_lcms = 0, sum = 0, sum_lcms = 0;
    for (int32_t i = 0; i < count; ++i) {
        double want[3], ours[3], theirs[3], peer_xyz[3], percent[4], lcms_device[4], lcms_xyz[3], lcms_lab[3];
        lab_of_xyz(&xyz[size_t(i) * 3], want);
        lab_of_xyz(&back[size_t(i) * 3], ours);
        peer.XYZ(&back_device[size_t(i) * 4], peer_xyz, INTENT_ABSOLUTE_COLORIMETRIC);
        lab_of_xyz(peer_xyz, theirs);
        const cmsCIEXYZ x = {xyz[size_t(i) * 3] / 100.0, xyz[size_t(i) * 3 + 1] / 100.0,
                             xyz[size_t(i) * 3 + 2] / 100.0};
        cmsDoTransform(inverse, &x, percent, 1);
        for (int k = 0; k < 4; ++k)
            lcms_device[k] = 1.0 - percent[k] / 100.0;
        peer.XYZ(lcms_device, lcms_xyz, INTENT_ABSOLUTE_COLORIMETRIC);
        lab_of_xyz(lcms_xyz, lcms_lab);
        worst_ours = std::max(worst_ours, de76(want, ours));
        worst_peer = std::max(worst_peer, de76(want, theirs));
        worst_lcms = std::max(worst_lcms, de76(want, lcms_lab));
        sum += de76(want, ours);
        sum_lcms += de76(want, lcms_lab);
    }
    cmsDeleteTransform(inverse);
    std::printf(
        "[ peer   ] absolute round trip through the B2A table: mean %.3f (lcms2 %.3f), worst %.3f (lcms2 %.3f)\n",
        sum / count, sum_lcms / count, worst_ours, worst_lcms);
    EXPECT_LT(worst_ours, worst_lcms + 0.3) << "lcms2 " << worst_lcms;
    EXPECT_LT(worst_peer, worst_lcms + 0.3) << "lcms2 " << worst_lcms;
    // On average as close as lcms2's own round trip through the table (a lut8 table reads its
    // CIELAB input in the 8-bit encoding, as lcms2 reads it).
    EXPECT_LT(sum / count, sum_lcms / count + 0.05);
    // The paper: its absolute XYZ gives no ink, the reference white (brighter) does not.
    const double paper_device[4] = {1, 1, 1, 1};
    double paper[3], values[4], error = 0;
    ASSERT_EQ(TCMS_ProcDevToXYZ(press, paper_device, paper, nullptr, 1), 0);
    ASSERT_EQ(TCMS_ProcXYZToDev(press, paper, values, &error, nullptr, 0, 1, nullptr), 0);
    for (double v : values)
        EXPECT_GT(v, 0.99);
}

// CIELAB against the paper white inverts the relative conversion (lcms2's relative
// colorimetric colours come back), CIELAB without it the absolute one.
TEST_F(ProcessRoundTrip, LabToDeviceMatchesLcmsInBothWhiteModes)
{
    const Peer peer;
    ASSERT_TRUE(peer.press && peer.lab);
    const std::vector<double> device = printed_grid();
    const int32_t count = int32_t(device.size() / 4);
    for (int32_t white : {1, 0}) {
        SCOPED_TRACE(white ? "paper-relative" : "absolute");
        const int intent = white ? INTENT_RELATIVE_COLORIMETRIC : INTENT_ABSOLUTE_COLORIMETRIC;
        std::vector<double> lab(size_t(count) * 3), back_device(device.size());
        for (int32_t i = 0; i < count; ++i)
            peer.Lab(&device[size_t(i) * 4], &lab[size_t(i) * 3], intent);
        ASSERT_EQ(TCMS_ProcLabToDev(press, white, lab.data(), back_device.data(), nullptr, nullptr, 0, nullptr, count,
                                    nullptr, 0, 0.0, 0),
                  0);
        double worst = 0;
        for (int32_t i = 0; i < count; ++i) {
            double theirs[3];
            peer.Lab(&back_device[size_t(i) * 4], theirs, intent);
            worst = std::max(worst, de76(&lab[size_t(i) * 3], theirs));
        }
        EXPECT_LT(worst, 1.0);
    }
}

// An N-and-K process over the four channels of an ICC process converts as its source in both
// white modes, and its inversion undoes the forward conversion of the same mode: lcms2's
// relative and absolute colours of printed colours come back as device values whose colour
// (lcms2's, of the same intent) is the colour asked for.
TEST_F(ProcessRoundTrip, NAndKOverAnIccProcessInvertsBothWhiteModes)
{
    const Peer peer;
    ASSERT_TRUE(peer.press && peer.lab);
    TCMSLibraryHandle h;
    TCMS_GetLibrary(h);
    ASSERT_TRUE(h);
    TProcFac *fac = h->GetLibrary()->GetProcFac();
    TProcEmpty description(*press);
    ASSERT_EQ(description.SetName("Press CMYK channels"), 0);
    description.SetSubtype("nandk");
    std::unique_ptr<TProc> source(press->Clone());
    ASSERT_NE(source, nullptr);
    const int32_t channels[4] = {0, 1, 2, 3};
    TProc *nandk = fac->AdoptProc(std::make_unique<TProcNAndK>(description, std::move(source), channels));
    ASSERT_NE(nandk, nullptr);
    EXPECT_EQ(TCMS_ProcIsNAndK(nandk), 1);
    const std::vector<double> device = printed_grid();
    const int32_t count = int32_t(device.size() / 4);
    for (int32_t white : {1, 0}) {
        SCOPED_TRACE(white ? "paper-relative" : "absolute");
        const int intent = white ? INTENT_RELATIVE_COLORIMETRIC : INTENT_ABSOLUTE_COLORIMETRIC;
        std::vector<double> lab(size_t(count) * 3), ours(lab.size()), back_device(device.size());
        for (int32_t i = 0; i < count; ++i)
            peer.Lab(&device[size_t(i) * 4], &lab[size_t(i) * 3], intent);
        // The forward conversion is the source's.
        ASSERT_EQ(TCMS_ProcDevToLab(nandk, white, device.data(), ours.data(), nullptr, count, nullptr), 0);
        double worst_forward = 0;
        for (int32_t i = 0; i < count; ++i)
            worst_forward = std::max(worst_forward, de76(&lab[size_t(i) * 3], &ours[size_t(i) * 3]));
        EXPECT_LT(worst_forward, 1.0);
        ASSERT_EQ(TCMS_ProcLabToDev(nandk, white, lab.data(), back_device.data(), nullptr, nullptr, 0, nullptr, count,
                                    nullptr, 0, 0.0, 0),
                  0);
        double worst = 0, sum = 0;
        for (int32_t i = 0; i < count; ++i) {
            double theirs[3];
            peer.Lab(&back_device[size_t(i) * 4], theirs, intent);
            const double d = de76(&lab[size_t(i) * 3], theirs);
            worst = std::max(worst, d);
            sum += d;
        }
        EXPECT_LT(worst, 1.5);
        EXPECT_LT(sum / count, 0.5);
    }
    TCMS_ProcRelease(nandk);
}

namespace {

// A five-ink output profile written by lcms2 (version 2, Lab PCS, sampled tables): its first
// four inks print as the press, the fifth darkens; the media white is the press's.
bool WriteFiveInkProfile(const std::string &path)
{
    struct Context {
        cmsHTRANSFORM forward, inverse;
    };
    cmsHPROFILE press = cmsOpenProfileFromFile(kPress, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    Context c;
    c.forward =
        cmsCreateTransform(press, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    c.inverse =
        cmsCreateTransform(lab, TYPE_Lab_DBL, press, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    auto *white = static_cast<cmsCIEXYZ *>(cmsReadTag(press, cmsSigMediaWhitePointTag));
    cmsHPROFILE five = cmsCreateProfilePlaceholder(nullptr);
    bool ok = c.forward && c.inverse && white && five;
    if (ok) {
        cmsSetProfileVersion(five, 2.4);
        cmsSetDeviceClass(five, cmsSigOutputClass);
        cmsSetColorSpace(five, cmsSig5colorData);
        cmsSetPCS(five, cmsSigLabData);
        cmsMLU *text = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(text, "en", "US", "Five inks");
        ok = cmsWriteTag(five, cmsSigProfileDescriptionTag, text) && cmsWriteTag(five, cmsSigCopyrightTag, text) &&
             cmsWriteTag(five, cmsSigMediaWhitePointTag, white);
        cmsMLUfree(text);
        cmsStage *a2b = cmsStageAllocCLut16bit(nullptr, 9, 5, 3, nullptr);
        cmsStage *b2a = cmsStageAllocCLut16bit(nullptr, 17, 3, 5, nullptr);
        ok = ok && a2b && b2a &&
             cmsStageSampleCLut16bit(
                 a2b,
                 [](const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) -> cmsInt32Number {
                     const auto *ctx = static_cast<Context *>(cargo);
                     double percent[4], lab[3];
                     for (int k = 0; k < 4; ++k)
                         percent[k] = in[k] / 655.35;
                     cmsDoTransform(ctx->forward, percent, lab, 1);
                     lab[0] *= 1.0 - 0.25 * in[4] / 65535.0;
                     const cmsCIELab l = {lab[0], lab[1], lab[2]};
                     cmsFloat2LabEncodedV2(out, &l);
                     return 1;
                 },
                 &c, 0) &&
             cmsStageSampleCLut16bit(
                 b2a,
                 [](const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) -> cmsInt32Number {
                     const auto *ctx = static_cast<Context *>(cargo);
                     cmsCIELab l;
                     cmsLabEncoded2FloatV2(&l, in);
                     const double lab[3] = {l.L, l.a, l.b};
                     double percent[4];
                     cmsDoTransform(ctx->inverse, lab, percent, 1);
                     for (int k = 0; k < 4; ++k)
                         out[k] = cmsUInt16Number(std::clamp(percent[k], 0.0, 100.0) * 655.35 + 0.5);
                     out[4] = 0;
                     return 1;
                 },
                 &c, 0);
        for (cmsTagSignature sig : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag}) {
            cmsPipeline *p = cmsPipelineAlloc(nullptr, 5, 3);
            ok = ok && p && cmsPipelineInsertStage(p, cmsAT_END, cmsStageDup(a2b)) && cmsWriteTag(five, sig, p);
            if (p)
                cmsPipelineFree(p);
        }
        for (cmsTagSignature sig : {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag}) {
            cmsPipeline *p = cmsPipelineAlloc(nullptr, 3, 5);
            ok = ok && p && cmsPipelineInsertStage(p, cmsAT_END, cmsStageDup(b2a)) && cmsWriteTag(five, sig, p);
            if (p)
                cmsPipelineFree(p);
        }
        if (a2b)
            cmsStageFree(a2b);
        if (b2a)
            cmsStageFree(b2a);
        ok = ok && cmsSaveProfileToFile(five, path.c_str());
    }
    if (five)
        cmsCloseProfile(five);
    if (c.forward)
        cmsDeleteTransform(c.forward);
    if (c.inverse)
        cmsDeleteTransform(c.inverse);
    cmsCloseProfile(lab);
    cmsCloseProfile(press);
    return ok;
}

// lcms2's CIELAB of device values (1 no ink) of the first four inks of a five-ink profile, the
// fifth at none.
struct FiveInkPeer {
    cmsHPROFILE five;
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    explicit FiveInkPeer(const std::string &path) : five(cmsOpenProfileFromFile(path.c_str(), "r")) {}
    ~FiveInkPeer()
    {
        cmsCloseProfile(lab);
        if (five)
            cmsCloseProfile(five);
    }
    void Lab(const double *device, double *out, int intent) const
    {
        cmsHTRANSFORM t = cmsCreateTransform(five, TYPE_CMYK5_16, lab, TYPE_Lab_DBL, intent, cmsFLAGS_NOCACHE);
        cmsUInt16Number ink[5] = {};
        for (int k = 0; k < 4; ++k)
            ink[k] = cmsUInt16Number((1.0 - device[k]) * 65535.0 + 0.5);
        cmsDoTransform(t, ink, out, 1);
        cmsDeleteTransform(t);
    }
};

} // namespace

// The four-ink view of a five-ink ICC process (lcms2's profile) is an N-and-K process over the
// profile; in both white modes its conversions are lcms2's and its inversion brings lcms2's
// colours back.
TEST_F(ProcessRoundTrip, FourInkViewOfAFiveInkProfileMatchesLcmsInBothWhiteModes)
{
    const std::string path = dir / "five_inks.icc";
    ASSERT_TRUE(WriteFiveInkProfile(path));
    const FiveInkPeer peer(path);
    ASSERT_NE(peer.five, nullptr);
    TCMSLibraryHandle h;
    TCMS_GetLibrary(h);
    TProc *five = TCMSLibrary::TCMS_ProcInstallICCProfile(h, path.c_str(), "Five inks.icc");
    ASSERT_NE(five, nullptr);
    ASSERT_EQ(TCMS_ProcGetNrOfInks(five), 5);
    TProc *four = TCMSLibrary::TCMS_ProcOpenFourInkView(h, five->GetName());
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(TCMS_ProcIsNAndK(four), 1);
    EXPECT_EQ(TCMS_ProcGetNrOfInks(four), 4);
    const std::vector<double> device = printed_grid();
    const int32_t count = int32_t(device.size() / 4);
    for (int32_t white : {1, 0}) {
        SCOPED_TRACE(white ? "paper-relative" : "absolute");
        const int intent = white ? INTENT_RELATIVE_COLORIMETRIC : INTENT_ABSOLUTE_COLORIMETRIC;
        std::vector<double> lab(size_t(count) * 3), ours(lab.size()), back_device(device.size());
        for (int32_t i = 0; i < count; ++i)
            peer.Lab(&device[size_t(i) * 4], &lab[size_t(i) * 3], intent);
        ASSERT_EQ(TCMS_ProcDevToLab(four, white, device.data(), ours.data(), nullptr, count, nullptr), 0);
        double worst_forward = 0;
        for (int32_t i = 0; i < count; ++i)
            worst_forward = std::max(worst_forward, de76(&lab[size_t(i) * 3], &ours[size_t(i) * 3]));
        EXPECT_LT(worst_forward, 1.0);
        ASSERT_EQ(TCMS_ProcLabToDev(four, white, lab.data(), back_device.data(), nullptr, nullptr, 0, nullptr, count,
                                    nullptr, 0, 0.0, 0),
                  0);
        double worst = 0, sum = 0;
        for (int32_t i = 0; i < count; ++i) {
            double theirs[3];
            peer.Lab(&back_device[size_t(i) * 4], theirs, intent);
            const double d = de76(&lab[size_t(i) * 3], theirs);
            worst = std::max(worst, d);
            sum += d;
        }
        EXPECT_LT(worst, 1.5);
        EXPECT_LT(sum / count, 0.5);
    }
    TCMS_ProcRelease(four);
    TCMS_ProcRelease(five);
}

// The gamut test takes the colour in the white mode asked for: the reference white is the
// paper relative to the paper, and brighter than the paper absolute.
TEST_F(ProcessRoundTrip, GamutTestTakesTheWhiteModeOfTheColour)
{
    const double white[3] = {100, 0, 0};
    EXPECT_EQ(TCMS_ProcIsLabInGamut(press, nullptr, 1, white), 1);
    EXPECT_EQ(TCMS_ProcIsLabInGamut(press, nullptr, 0, white), 0);
    // A printed colour is inside in both modes.
    const Peer peer;
    const double device[4] = {0.6, 0.7, 0.8, 1.0};
    double relative[3], absolute[3];
    peer.Lab(device, relative, INTENT_RELATIVE_COLORIMETRIC);
    peer.Lab(device, absolute, INTENT_ABSOLUTE_COLORIMETRIC);
    EXPECT_EQ(TCMS_ProcIsLabInGamut(press, nullptr, 1, relative), 1);
    EXPECT_EQ(TCMS_ProcIsLabInGamut(press, nullptr, 0, absolute), 1);
}

// The link factory converts one colour through the link between the two processes, with the
// white mode of the record's intent: a CIELAB colour to the press relative to its paper for
// intent 3 (lcms2's relative colorimetric colour) and absolute for intent 5 (its absolute one);
// the press to XYZ is its absolute colour for intent 5.
TEST_F(ProcessRoundTrip, LinkFactoryConvertsThroughTheLinkInBothWhiteModes)
{
    const Peer peer;
    ASSERT_TRUE(peer.press && peer.lab && peer.xyz);
    TLibrary *lib = press->Library();
    ASSERT_NE(lib, nullptr);
    TProcLinkFac *links = lib->GetProcLinkFac();
    ASSERT_NE(links, nullptr);
    const double printed[4] = {0.55, 0.7, 0.85, 1.0};
    for (int intent : {3, 5}) {
        SCOPED_TRACE(intent);
        const int peer_intent = intent == 5 ? INTENT_ABSOLUTE_COLORIMETRIC : INTENT_RELATIVE_COLORIMETRIC;
        double lab[3], out[4] = {1, 1, 1, 1}, theirs[3];
        peer.Lab(printed, lab, peer_intent);
        TMap map(3, 0, 4, 1, 1.0, 4, intent, 0);
        map.SetBlack(1.0);
        ASSERT_EQ(links->ConvertColour("Lab D50", lab, "Press CMYK", out, &map, 0, nullptr), 0);
        peer.Lab(out, theirs, peer_intent);
        EXPECT_LT(de76(lab, theirs), 1.0) << theirs[0] << " " << theirs[1] << " " << theirs[2];
    }
    double xyz[3], expected[3], a[3], b[3];
    TMap map(-1, 0, 4, 0, 0, 3, 5, 0);
    ASSERT_EQ(links->ConvertColour("Press CMYK", printed, "xyz", xyz, &map, 0, nullptr), 0);
    peer.XYZ(printed, expected, INTENT_ABSOLUTE_COLORIMETRIC);
    lab_of_xyz(xyz, a);
    lab_of_xyz(expected, b);
    EXPECT_LT(de76(a, b), 1.0);
}

TEST_F(ProcessRoundTrip, LabWithItsWhitePointConvertsAsItsXYZ)
{
    // A CIELAB colour with its reference white (XYZ, Y = 100) names the XYZ lcms2 makes of the
    // two. Through the link it prints as that XYZ does, and lcms2 reads the printed colour back
    // as that XYZ (absolute).
    const Peer peer;
    ASSERT_TRUE(peer.press && peer.lab && peer.xyz);
    TProcLinkFac *links = press->Library()->GetProcLinkFac();
    ASSERT_NE(links, nullptr);
    // A printable colour (lcms2's absolute XYZ of a press colour) named in CIELAB of the D65
    // white.
    const double device[4] = {0.55, 0.7, 0.85, 1.0};
    double xyz[3];
    peer.XYZ(device, xyz, INTENT_ABSOLUTE_COLORIMETRIC);
    const cmsCIEXYZ white = {0.95047, 1.0, 1.08883}, x = {xyz[0] / 100.0, xyz[1] / 100.0, xyz[2] / 100.0};
    cmsCIELab l;
    cmsXYZ2Lab(&white, &l, &x);
    const double lab_d65[6] = {l.L, l.a, l.b, 100.0 * white.X, 100.0 * white.Y, 100.0 * white.Z};
    double from_lab[4] = {1, 1, 1, 1}, from_xyz[4] = {1, 1, 1, 1};
    TMap map(3, 0, 4, 1, 1.0, 4, 5, 0);
    map.SetBlack(1.0);
    ASSERT_EQ(links->ConvertColour("lab_wp", lab_d65, "Press CMYK", from_lab, &map, 0, nullptr), 0);
    ASSERT_EQ(links->ConvertColour("xyz", xyz, "Press CMYK", from_xyz, &map, 0, nullptr), 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(from_lab[k], from_xyz[k], 1e-6) << k;
    double wanted[3], printed[3];
    lab_of_xyz(xyz, wanted);
    peer.Lab(from_lab, printed, INTENT_ABSOLUTE_COLORIMETRIC);
    EXPECT_LT(de76(wanted, printed), 1.0) << printed[0] << " " << printed[1] << " " << printed[2];

    // Into CIELAB with a white point: the colour lcms2 gives, its white part the reference
    // white itself (zeros).
    for (int intent : {3, 5}) {
        SCOPED_TRACE(intent);
        double out[6] = {9, 9, 9, 9, 9, 9}, theirs[3];
        TMap back(-1, 0, 4, 0, 0, 3, intent, 0);
        ASSERT_EQ(links->ConvertColour("Press CMYK", device, "lab_wp", out, &back, 0, nullptr), 0);
        peer.Lab(device, theirs, intent == 5 ? INTENT_ABSOLUTE_COLORIMETRIC : INTENT_RELATIVE_COLORIMETRIC);
        EXPECT_LT(de76(out, theirs), 1.0) << out[0] << " " << out[1] << " " << out[2];
        EXPECT_EQ(out[3], 0);
        EXPECT_EQ(out[5], 0);
    }
}

// The description of an ICC process is its profile's description tag, as lcms2 reads it; a
// copy of the profile that lcms2 wrote without the tag gives no description, an empty text and
// the message that names the missing tag.
TEST_F(ProcessRoundTrip, TheDescriptionOfAnIccProcessAndOfAProfileWithoutOne)
{
    cmsHPROFILE peer = cmsOpenProfileFromFile(kPress, "r");
    ASSERT_NE(peer, nullptr);
    char expected[256] = {};
    cmsGetProfileInfoASCII(peer, cmsInfoDescription, "en", "US", expected, sizeof expected);
    char text[256] = "x";
    ASSERT_EQ(TCMS_ProcGetDescription(press, text, sizeof text), 0);
    EXPECT_STREQ(text, expected);
    // The same profile without its description.
    const std::string path = dir / "no_description.icc";
    ASSERT_TRUE(cmsWriteTag(peer, cmsSigProfileDescriptionTag, nullptr));
    ASSERT_TRUE(cmsSaveProfileToFile(peer, path.c_str()));
    cmsCloseProfile(peer);
    TCMSLibraryHandle h;
    TCMS_GetLibrary(h);
    TProc *bare = TCMSLibrary::TCMS_ProcInstallICCProfile(h, path.c_str(), "No description.icc");
    ASSERT_NE(bare, nullptr);
    qxtest::ErrorCapture errors;
    std::strcpy(text, "x");
    EXPECT_EQ(TCMS_ProcGetDescription(bare, text, sizeof text), -1);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(errors.saw("Could not get the ProfileDescription Tag of the ICC profile"));
    TCMS_ProcRelease(bare);
}

// Stored CMYK-to-CMYK links against lcms2: the links between the processes of Ghostscript's
// default CMYK profile and of a FOGRA39 coated profile (made from the FOGRA39L characterisation
// data by Argyll's colprof), in both directions, agree with lcms2's relative colorimetric
// transforms between the same two profiles, compared in CIELAB of the output profile on a grid
// of the CMYK cube.
#include "tdevlinkarchive.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tproclinkpl.h"
#include "links_test_lcms2.h"
#include "links_test_profiles.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using links_test::kGhostscriptCmyk;

// Test tree that holds the ICC profiles these tests compare against. The base is told not to open
// at construction, so the profiles are added under its root first and open() then runs on a tree
// that already has them. Where the profiles could not be added, ready stays false and a test must
// skip before it asks for a process by profile name.
struct PeerTree : qxtest::CmsTree {
    bool ready = false;
    PeerTree() : CmsTree({.open = false})
    {
        ready = links_test::add_profiles(root);
        open();
    }
};

} // namespace

// Both directions: Ghostscript's profile has B2A tables but no gamut tag, so the link into it
// inverts through its own B2A table as the link into the FOGRA39 profile does.
TEST(LinksStoredLinkPeer, CMYKToCMYKAgreesWithLcms2)
{
    PeerTree t;
    if (!t.ready)
        GTEST_SKIP() << "colprof or Ghostscript's profiles are not installed";
    // Must outlive the table of directions, which keeps only c_str() pointers into this string.
    const std::string fogra = links_test::fogra39_profile();
    struct Direction {
        const char *source, *destination, *source_path, *destination_path;
    };
    const Direction directions[] = {
        {"default_cmyk.icc", "FOGRA39L_coated.icc", kGhostscriptCmyk, fogra.c_str()},
        {"FOGRA39L_coated.icc", "default_cmyk.icc", fogra.c_str(), kGhostscriptCmyk},
    };
    for (const Direction &dir : directions) {
        // Puts the direction into the message of any failure in this pass, since both passes run
        // the same assertions.
        SCOPED_TRACE(std::string(dir.source) + " -> " + dir.destination);
        TProcFac *procs = t.lib()->GetProcFac();
        TProc *src = procs->GetProc(dir.source), *dst = procs->GetProc(dir.destination);
        ASSERT_NE(src, nullptr);
        ASSERT_NE(dst, nullptr);
        TCMS_ProcLinkParams block;
        block.cmatch = 3;
        block.reuse = 0;
        TProcLinkFac *links = t.lib()->GetProcLinkFac();
        TProcLink *link = links->MakeProcLink("links", src, dst, &block);
        ASSERT_NE(link, nullptr);
        ASSERT_EQ(link->Build(1, nullptr, nullptr), 0); // the stored-link grid
        ASSERT_TRUE(qxtest::LinkHasTables(&*link));

        // Interleaved CMYK, four bytes to a colour, so the number of colours comes from the buffer
        // size and the result buffer gets the same size.
        const std::vector<uint8_t> in = links_test::cmyk_grid(9);
        const int n = int(in.size() / 4);
        std::vector<uint8_t> ours(in.size());
        // The planes of an interleaved buffer are its first four bytes taken as start pointers,
        // walked with a step of 4: ink k of colour i lies at byte 4 * i + k, so ink 2 of colour 5
        // is byte 22. The result is laid out the same way and can go to lcms2 as packed CMYK.
        const uint8_t *sp[4] = {&in[0], &in[1], &in[2], &in[3]};
        uint8_t *dp[4] = {&ours[0], &ours[1], &ours[2], &ours[3]};
        ASSERT_EQ(link->ConvertPlanes(sp, 4, dp, 4, n), 0);

        links_test::PeerDifference d;
        ASSERT_TRUE(links_test::difference_to_lcms2(dir.source_path, dir.destination_path, in, ours, &d));
        std::printf("[ peer   ] link %s -> %s: mean dE76 %.3f, worst %.3f over %d colours\n", dir.source,
                    dir.destination, d.mean, d.worst, n);
        // Wrapping the literal in std::string compares the text and not two pointers. The suffix
        // gives each direction its own property names; a second value under the same key would
        // replace the first.
        const std::string key = dir.source == std::string("default_cmyk.icc") ? "" : "_reverse";
        RecordProperty("mean_dE76" + key, std::to_string(d.mean));
        RecordProperty("worst_dE76" + key, std::to_string(d.worst));
        // Only the mean decides; the worst colour is reported but has no limit of its own.
        EXPECT_LT(d.mean, 1.0) << "worst " << d.worst;
        links->Release(link);
        procs->ReleaseProc(src);
        procs->ReleaseProc(dst);
    }
}

// An ICC device link whose product's list cannot record it is not imported, and the caller
// hears so.
TEST(LinksStoredLinkPeer, AnICCLinkWhoseListCannotBeWrittenIsRefused)
{
    PeerTree t;
    // The shell's command -v returns non-zero when linkicc is not on the path. The profiles are
    // checked first, so the shell is not started when they are missing.
    if (!t.ready || std::system("command -v linkicc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "colprof, linkicc or Ghostscript's profiles are not installed";
    const std::string fogra = links_test::fogra39_profile();
    const std::string path = t / "link.icc";
    // Intent 1 is relative colorimetric. The single quotes keep a path with spaces together as one
    // argument.
    const std::string cmd = "linkicc -t 1 -o '" + path + "' '" + kGhostscriptCmyk + "' '" + fogra + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // The list has to exist before it can be swapped for the obstacle below.
    ASSERT_EQ(t.lib()->GetProcLinkFac()->EnsureLinkLists("links"), 0);
    const std::string list = t / "w/links/qxcms_proc_link.res";
    std::filesystem::remove(list);
    // Puts a directory with a child where the list file belongs. It cannot be opened as a file for
    // writing, and a plain remove or a rename over it fails too because it is not empty. Unlike
    // permission bits, this also stops a process running as root.
    std::filesystem::create_directories(list + "/blocked");
    char message[512] = "";
    {
        qxtest::ErrorCapture quiet;
        EXPECT_EQ(ImportICCDeviceLink(t.lib(), path.c_str(), "links", "linkicc", "default_cmyk.icc",
                                      "FOGRA39L_coated.icc", message, sizeof message),
                  -1);
    }
    EXPECT_STREQ(message, "Cannot write the link list of the device link linkicc");
    // Has to be remove_all: the directory still has its child, and remove would fail on it.
    std::filesystem::remove_all(list);
}

// Device links made by lcms2's linkicc (v2 and v4) import as stored links and convert as lcms2
// converts through the same device link, compared in CIELAB of the output profile.
TEST(LinksStoredLinkPeer, LinkiccDeviceLinksImportAndConvertAsLcms2)
{
    PeerTree t;
    if (!t.ready || std::system("command -v linkicc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "colprof, linkicc or Ghostscript's profiles are not installed";
    const std::string fogra = links_test::fogra39_profile();
    cmsHPROFILE out_profile = cmsOpenProfileFromFile(fogra.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // The common yardstick for both versions, made once before the loop and freed after it. It
    // turns packed CMYK into three doubles of Lab per colour. Without optimisation lcms2 evaluates
    // the profile directly instead of through a resampled table, which would add an error of its
    // own to the measured difference.
    cmsHTRANSFORM to_lab = cmsCreateTransform(out_profile, TYPE_CMYK_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                              cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(to_lab, nullptr);
    for (const char *version : {"2.1", "4.3"}) {
        const std::string path = t / (std::string("link_v") + version + ".icc");
        const std::string cmd = std::string("linkicc -r ") + version + " -t 1 -o '" + path + "' '" + kGhostscriptCmyk +
                                "' '" + fogra + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        char message[512] = "";
        // Each version is imported under its own name, and the same name then opens the stored
        // link.
        const std::string name = std::string("linkicc ") + version;
        ASSERT_EQ(ImportICCDeviceLink(t.lib(), path.c_str(), "links", name.c_str(), "default_cmyk.icc",
                                      "FOGRA39L_coated.icc", message, sizeof message),
                  0)
            << message;
        TProcLinkFac *links = t.lib()->GetProcLinkFac();
        TProcLink *link = links->OpenStoredLink("links", name.c_str());
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->IsPermanent(), 1);

        const int levels = 9, n = levels * levels * levels * levels;
        std::vector<uint8_t> in(size_t(n) * 4), ours(size_t(n) * 4), peer(size_t(n) * 4);
        // Counts through the cube with i as a four-digit number in base 9, the first ink being the
        // lowest digit. For i = 100 the digits are 1, 2, 1, 0, which round to the bytes 32, 64,
        // 32, 0. The 9^4 = 6561 colours include both 0 and 255 for each ink.
        for (int i = 0; i < n; ++i) {
            int r = i;
            for (int k = 0; k < 4; ++k, r /= levels)
                in[size_t(i) * 4 + size_t(k)] = uint8_t(std::lround(255.0 * (r % levels) / (levels - 1)));
        }
        const uint8_t *sp[4] = {&in[0], &in[1], &in[2], &in[3]};
        uint8_t *dp[4] = {&ours[0], &ours[1], &ours[2], &ours[3]};
        ASSERT_EQ(link->ConvertPlanes(sp, 4, dp, 4, n), 0);
        cmsHPROFILE dl = cmsOpenProfileFromFile(path.c_str(), "r");
        // A device link already holds both ends of the conversion, so there is no output profile
        // to give.
        cmsHTRANSFORM xf = cmsCreateTransform(dl, TYPE_CMYK_8, nullptr, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0);
        ASSERT_NE(xf, nullptr);
        cmsDoTransform(xf, in.data(), peer.data(), cmsUInt32Number(n));
        std::vector<double> lo(size_t(n) * 3), lp(size_t(n) * 3);
        // Both results pass through the same transform, so what differs in Lab comes from the two
        // conversions of the link alone.
        cmsDoTransform(to_lab, ours.data(), lo.data(), cmsUInt32Number(n));
        cmsDoTransform(to_lab, peer.data(), lp.data(), cmsUInt32Number(n));
        double sum = 0, worst = 0;
        for (int i = 0; i < n; ++i) {
            const double *p = &lo[size_t(i) * 3], *q = &lp[size_t(i) * 3];
            // Delta E 1976, the plain distance in Lab: differences of 0.3, 0.4 and 0 give 0.5.
            const double e = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
            sum += e;
            worst = std::max(worst, e);
        }
        std::printf("[ peer   ] linkicc v%s: mean dE76 %.3f, worst %.3f over %d colours\n", version, sum / n, worst, n);
        EXPECT_LT(sum / n, 0.5) << version << " worst " << worst;
        cmsDeleteTransform(xf);
        cmsCloseProfile(dl);
        links->Release(link);
    }
    // A profile that is not a device link is refused.
    char message[512] = "";
    // An ordinary output profile in place of a link: the import must return -1 and explain itself
    // in the message buffer.
    EXPECT_EQ(ImportICCDeviceLink(t.lib(), fogra.c_str(), "links", "not a link", "default_cmyk.icc",
                                  "FOGRA39L_coated.icc", message, sizeof message),
              -1);
    EXPECT_NE(std::string(message).find("Not an ICC device link"), std::string::npos) << message;
    cmsDeleteTransform(to_lab);
    cmsCloseProfile(out_profile);
    cmsCloseProfile(lab);
}

// A stored link written as an ICC device link opens in lcms2 and converts as the link does.
TEST(LinksStoredLinkPeer, ExportedICCDeviceLinkOpensInLcms2)
{
    PeerTree t;
    if (!t.ready)
        GTEST_SKIP() << "colprof or Ghostscript's profiles are not installed";
    TProcFac *procs = t.lib()->GetProcFac();
    TProc *src = procs->GetProc("default_cmyk.icc"), *dst = procs->GetProc("FOGRA39L_coated.icc");
    ASSERT_TRUE(src && dst);
    TCMS_ProcLinkParams block;
    block.reuse = 0;
    TProcLinkFac *links = t.lib()->GetProcLinkFac();
    // The export is called on TProcLinkPl while the factory returns the base type. The check below
    // catches both a link that was not made and one of another class.
    auto *link = dynamic_cast<TProcLinkPl *>(links->MakeProcLink("links", src, dst, &block));
    ASSERT_NE(link, nullptr);
    const std::string path = t / "exported_link.icc";
    char message[256] = "";
    ASSERT_EQ(link->ExportICCDeviceLink(path.c_str(), message, sizeof message), 0) << message;
    cmsHPROFILE dl = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(dl, nullptr);
    // Opening the file is not enough: lcms2 must also accept it as a link with CMYK on both sides,
    // without a second profile.
    cmsHTRANSFORM xf = cmsCreateTransform(dl, TYPE_CMYK_8, nullptr, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(xf, nullptr);
    const std::string fogra = links_test::fogra39_profile();
    cmsHPROFILE out_profile = cmsOpenProfileFromFile(fogra.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM to_lab = cmsCreateTransform(out_profile, TYPE_CMYK_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                              cmsFLAGS_NOOPTIMIZE);
    const int n = 4000;
    std::vector<uint8_t> in(size_t(n) * 4), ours(size_t(n) * 4), peer(size_t(n) * 4);
    // A linear congruential generator with a fixed seed, so each run tests the same 4000 colours,
    // and these are not tied to a regular grid. The unsigned product wraps modulo 2^32 by
    // definition. The top byte is taken because the low bits of such a generator repeat after
    // short periods. From 99 the first state is 1873839200, which gives the byte 111.
    uint32_t x = 99;
    for (auto &b : in) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 24);
    }
    const uint8_t *sp[4] = {&in[0], &in[1], &in[2], &in[3]};
    uint8_t *dp[4] = {&ours[0], &ours[1], &ours[2], &ours[3]};
    ASSERT_EQ(link->ConvertPlanes(sp, 4, dp, 4, n), 0);
    // The reference comes from the exported file and the other result from the link in memory,
    // both from the same input, so a loss in writing the file shows up as a difference.
    cmsDoTransform(xf, in.data(), peer.data(), cmsUInt32Number(n));
    std::vector<double> lo(size_t(n) * 3), lp(size_t(n) * 3);
    cmsDoTransform(to_lab, ours.data(), lo.data(), cmsUInt32Number(n));
    cmsDoTransform(to_lab, peer.data(), lp.data(), cmsUInt32Number(n));
    double sum = 0, worst = 0;
    for (int i = 0; i < n; ++i) {
        const double *p = &lo[size_t(i) * 3], *q = &lp[size_t(i) * 3];
        const double e = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
        sum += e;
        worst = std::max(worst, e);
    }
    std::printf("[ peer   ] exported device link: mean dE76 %.3f, worst %.3f over %d colours\n", sum / n, worst, n);
    EXPECT_LT(sum / n, 0.5) << "worst " << worst;
    cmsDeleteTransform(to_lab);
    cmsDeleteTransform(xf);
    cmsCloseProfile(dl);
    cmsCloseProfile(out_profile);
    cmsCloseProfile(lab);
    links->Release(link);
    procs->ReleaseProc(src);
    procs->ReleaseProc(dst);
}

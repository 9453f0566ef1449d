// Loading a colour database that is loaded already: every component is kept (nothing is made
// twice, nothing leaks), and pointers handed out by the first load stay valid.
#include "tidb.h"
#include "tlibrary.h"
#include "tproclinkfac.h"
#include "tspectrum.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

TEST(CmsLibraryReload, SecondLoadKeepsWhatTheFirstLoaded)
{
    qxtest::ScratchDir dir;
    const std::string root = dir / "qx_data_cms_v010";
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    int32_t st = 99;
    auto facade = TLibraryFactory::Instance().Open(root, "", &st, false, false);
    ASSERT_EQ(st, 0);
    ASSERT_NE(facade, nullptr);
    TLibraryRef lib = facade->GetLibrary();
    const void *before[] = {lib->GetConfig(),  lib->GetIlluminantFactory(), lib->GetIlluminant(),
                            lib->GetObserver(), lib->GetMeasGeom(),         lib->GetIdb(),
                            lib->GetCorPitDb(), lib->GetProcFac(),          lib->GetProcLinkFac(),
                            lib->GetGCRParFac(), lib->GetColTransfFac(),    lib->GetCurveFactory()};
    for (const void *p : before)
        ASSERT_NE(p, nullptr);
    for (int round = 0; round < 2; ++round) {
        lib->Load();
        EXPECT_EQ(lib->Status(), 0);
        EXPECT_EQ(lib->LoadIlluminants(), 0);
        EXPECT_EQ(lib->LoadInks(), 0);
        EXPECT_EQ(lib->LoadCorrectionTechniques(), 0);
        const void *after[] = {lib->GetConfig(),  lib->GetIlluminantFactory(), lib->GetIlluminant(),
                               lib->GetObserver(), lib->GetMeasGeom(),         lib->GetIdb(),
                               lib->GetCorPitDb(), lib->GetProcFac(),          lib->GetProcLinkFac(),
                               lib->GetGCRParFac(), lib->GetColTransfFac(),    lib->GetCurveFactory()};
        for (size_t i = 0; i < std::size(before); ++i)
            EXPECT_EQ(after[i], before[i]) << "component " << i;
    }
    // Still one illuminant set and the three standard links.
    EXPECT_EQ(lib->GetIlluminantFactory()->Count(), 3);
    EXPECT_EQ(lib->GetProcLinkFac()->Count(), 3);
    EXPECT_STREQ(lib->GetIlluminant()->Name(), "CIE Illuminant D50");
    int32_t idx = 0;
    EXPECT_STREQ(static_cast<TIdb *>(lib->GetIdb())->NextGroupName(0, &idx), "process");
    // Unloading releases everything (the leak check of the sanitizer build sees the rest);
    // a load after the unload builds the components afresh.
    lib->Unload();
    EXPECT_EQ(lib->GetConfig(), nullptr);
    EXPECT_EQ(lib->GetIlluminantFactory(), nullptr);
    lib->Load();
    EXPECT_NE(lib->GetConfig(), nullptr);
    ASSERT_NE(lib->GetIlluminant(), nullptr);
    EXPECT_STREQ(lib->GetIlluminant()->Name(), "CIE Illuminant D50");
    EXPECT_EQ(lib->GetProcLinkFac()->Count(), 3);
    facade.reset();
    EXPECT_EQ(lib->GetConfig(), nullptr);
    EXPECT_EQ(lib->GetIdb(), nullptr);
}

// Link-table resolution settings read from cms.cfg.
#include "tlibrary.h"
#include "tlinkresolutions.h"
#include "tproclinkfac.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Entries count from 1, so entry n stands at index n - 1: entry 16 is kDefaults[15], which is 8.
const int kDefaults[20] = {3, 7, 3, 8, 4, 16, 3, 8, 4, 12, 5, 9, 5, 13, 4, 8, 5, 10, 8, 16};

// Opens a copy of the committed data tree with the given cms.cfg text.
TLibraryRef OpenWithConfig(const qxtest::ScratchDir &dir, const std::string &cfg)
{
    const std::string root = dir.path() + "/qx_data_cms_v010";
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    // Opening the stream truncates the copied cms.cfg, so the given text is the whole
    // configuration and nothing of the committed one mixes in.
    std::ofstream(root + "/w/cmn/cms.cfg") << cfg;
    int32_t st = 99;
    // A failed open comes back as a null reference, which is why the callers assert on it before
    // going on.
    auto facade = TLibraryFactory::Instance().Open(root, "", &st, false, true);
    return facade ? facade->GetLibrary() : nullptr;
}

TEST(LinkResolutions, DefaultsAndKeys)
{
    TLinkResolutions r;
    EXPECT_FALSE(r.Loaded());
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(r.Get(i), kDefaults[i - 1]) << i;
    // Numbers outside 1 to 20 give 0 instead of reading past the table.
    EXPECT_EQ(r.Get(0), 0);
    EXPECT_EQ(r.Get(21), 0);
    EXPECT_STREQ(TLinkResolutions::Key(13), "accupri6vorn");
    EXPECT_EQ(TLinkResolutions::Key(14), nullptr);
    int keyed = 0;
    for (int i = 1; i <= 20; ++i)
        keyed += TLinkResolutions::Key(i) != nullptr;
    // Only 13 of the 20 entries have a key; for the others Key returns null, and no line in
    // cms.cfg can name them.
    EXPECT_EQ(keyed, 13);
    // The cast picks the overload that takes a configuration. Loading from none leaves the
    // defaults in place but still marks the object as loaded.
    r.Load(static_cast<TConfig *>(nullptr));
    EXPECT_TRUE(r.Loaded());
    EXPECT_EQ(r.Get(16), 8);
}

// A row with entry 0 expects no change at all, since the loop over the entries starts at 1. In the
// second row entry 16 must read 12 while the other 19 keep their defaults.
TEST(LinkResolutions, ReadsOnlyTheResolutionsTopicOnce)
{
    struct Case {
        const char *cfg;
        int entry;
        int value;
    } cases[] = {
        {"[plfac]\nnrcorrectinks=4\n", 0, 0},
        {"[resolutions]\naccupri4=12\n", 16, 12},
        {"[other]\naccupri4=12\n", 0, 0},
        {"[resolutions]\nfastpri3=7\n# a key without an entry is ignored\nunknown=99\n", 17, 7},
    };
    for (const auto &c : cases) {
        qxtest::ScratchDir dir;
        // The library is declared after the scratch folder and so is destroyed before it, while
        // its files are still there.
        TLibraryRef lib = OpenWithConfig(dir, c.cfg);
        ASSERT_NE(lib, nullptr) << c.cfg;
        TLinkResolutions r;
        r.Load(lib);
        EXPECT_TRUE(r.Loaded());
        for (int i = 1; i <= 20; ++i)
            EXPECT_EQ(r.Get(i), i == c.entry ? c.value : kDefaults[i - 1]) << c.cfg << " entry " << i;
    }
    // Once loaded, later loads change nothing; Init returns to the defaults.
    qxtest::ScratchDir dir;
    TLibraryRef lib = OpenWithConfig(dir, "[resolutions]\naccumon3=20\n");
    ASSERT_NE(lib, nullptr);
    TLinkResolutions r;
    // This empty load uses up the one load allowed, so the next one is ignored and entry 6 stays
    // at 16. After Init the same library is read and gives 20.
    r.Load(static_cast<TConfig *>(nullptr));
    r.Load(lib);
    EXPECT_EQ(r.Get(6), 16);
    r.Init();
    r.Load(lib);
    EXPECT_EQ(r.Get(6), 20);
}

TEST(LinkResolutions, OwnedByTheLinkFactory)
{
    qxtest::ScratchDir dir;
    TLibraryRef lib = OpenWithConfig(dir, "[resolutions]\naccupri4=12\n");
    ASSERT_NE(lib, nullptr);
    TProcLinkFac fac;
    fac.SetLibrary(lib);
    const TLinkResolutions &r = fac.Resolutions();
    EXPECT_TRUE(r.Loaded());
    EXPECT_EQ(r.Get(16), 12);
    EXPECT_EQ(r.Get(15), 4);
    // The factory hands out the same object each time, so a reference to it stays good across
    // calls.
    EXPECT_EQ(&fac.Resolutions(), &r);
    TProcLinkFac alone;  // without a colour database: the defaults
    EXPECT_EQ(alone.Resolutions().Get(16), 8);
    // Asking a factory without a library for its settings does not mark them as loaded, unlike a
    // load from a null configuration.
    EXPECT_FALSE(alone.Resolutions().Loaded());
}

} // namespace

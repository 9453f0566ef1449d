// Device-link refinement store: saving, loading by name, listing and removing.
#include "qxcms_test_util.h"
#include "tdevlinkrefinement.h"
#include "tdevlinkrefinementfactory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(DevLinkRefinementStore, SaveLoadListRemove)
{
    qxtest::CmsTree tree;
    TDevLinkRefinementFactory *fac = tree.lib()->GetDevLinkRefinementFactory();
    ASSERT_NE(fac, nullptr);
    EXPECT_EQ(fac->New(-1, nullptr), nullptr);
    std::vector<int32_t> m(56, 0);
    m[7] = 200;
    std::unique_ptr<TDevLinkRefinement> r(fac->New(0, m.data()));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(fac->Save(*r, "warm yellow/2"), 0);
    const std::string path = fac->FilePath("warm yellow/2", "devlinkref");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::path(path).filename().string().find('/'), std::string::npos);
    std::unique_ptr<TDevLinkRefinement> back(fac->Load("warm yellow/2"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetMatrix()[7], 200);
    EXPECT_EQ(fac->Load("absent"), nullptr);

    // A damaged file is not handed out nor listed; the saved one is.
    std::ofstream(fac->FilePath("broken", "devlinkref")) << "[DeviceLinkRefinement14]\nversion=9\n";
    EXPECT_EQ(fac->Load("broken"), nullptr);
    int32_t count = 0;
    const std::vector<std::string> &names = fac->GetCMYKNames(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(names[0], "warm yellow/2");
    EXPECT_EQ(fac->GetNames(5, &count).size(), 0u);
    EXPECT_EQ(fac->GetNames(-1, &count).size(), 1u);

    EXPECT_EQ(fac->Remove("absent"), -1);
    EXPECT_EQ(fac->Remove("warm yellow/2"), 0);
    EXPECT_FALSE(fs::exists(path));
    for (const auto &e : fs::directory_iterator(fs::path(path).parent_path()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos);
}

TEST(DevLinkRefinementStore, LinksKeepOnlyRefinementsOfTheirInkCount)
{
    qxtest::CmsTree tree;
    TDevLinkRefinementFactory *fac = tree.lib()->GetDevLinkRefinementFactory();
    ASSERT_NE(fac, nullptr);
    std::vector<int32_t> m(56, 0);
    m[0] = 300;
    std::unique_ptr<TDevLinkRefinement> r(fac->New(0, m.data()));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(fac->Save(*r, "press"), 0);
    std::unique_ptr<TDevLinkRefinement> four(fac->LoadForLink("press", 4));
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->GetMatrix()[0], 300);
    EXPECT_EQ(fac->LoadForLink("press", 7), nullptr);
    EXPECT_EQ(fac->LoadForLink("absent", 4), nullptr);
    EXPECT_EQ(fac->LoadForLink(nullptr, 4), nullptr);
}

// Loading looks for "devlinkref" before "dlr" and reports each file it does not find; the first
// file found decides (an unreadable one is not passed over for the other extension). Listing
// takes every readable file of the asked ink set under its decoded name; removing needs a
// readable refinement.
TEST(DevLinkRefinementStore, ExtensionsReportsListingAndRemoval)
{
    qxtest::CmsTree tree;
    TDevLinkRefinementFactory *fac = tree.lib()->GetDevLinkRefinementFactory();
    ASSERT_NE(fac, nullptr);
    std::vector<int32_t> m6(6 * 14, 0), m4(56, 0);
    m6[3] = 150;
    m4[5] = -120;
    std::unique_ptr<TDevLinkRefinement> six(fac->New(7, m6.data())), four(fac->New(0, m4.data()));
    ASSERT_NE(six, nullptr);
    ASSERT_NE(four, nullptr);
    ASSERT_STREQ(six->GetFileExtension(), "dlr");
    ASSERT_STREQ(four->GetFileExtension(), "devlinkref");
    ASSERT_EQ(fac->Save(*six, "hexa chrome"), 0);
    ASSERT_EQ(fac->Save(*four, "cmyk press"), 0);

    {
        qxtest::ErrorCapture cap;
        std::unique_ptr<TDevLinkRefinement> back(fac->Load("hexa chrome"));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetNrOfInks(), 6);
        EXPECT_EQ(back->GetMatrix()[3], 150);
        EXPECT_TRUE(cap.saw("TLibrary::SearchFileInDirectory() : file hexa chrome.devlinkref not found"));
        EXPECT_FALSE(cap.saw("hexa chrome.dlr not found"));
        EXPECT_EQ(fac->Load("nowhere"), nullptr);
        EXPECT_TRUE(cap.saw("file nowhere.devlinkref not found"));
        EXPECT_TRUE(cap.saw("file nowhere.dlr not found"));
    }

    // Stored encoded, listed decoded.
    EXPECT_TRUE(
        fs::exists(fs::path(fac->FilePath("cmyk press", "devlinkref")).parent_path() / "cmyk%20press.devlinkref"));
    int32_t count = 0;
    EXPECT_EQ(fac->GetNames(-1, &count), (std::vector<std::string>{"cmyk press", "hexa chrome"}));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(fac->GetNames(7, &count), std::vector<std::string>{"hexa chrome"});
    const std::vector<std::string> cmyk = fac->GetCMYKNames(&count);
    EXPECT_EQ(cmyk, std::vector<std::string>{"cmyk press"});
    EXPECT_EQ(fac->GetNames(0, &count), cmyk);

    // An unreadable "devlinkref" hides a valid "dlr" of the same name, is not listed, and is not
    // removed.
    const std::string damaged = fac->FilePath("hexa chrome", "devlinkref");
    std::ofstream(damaged) << "[DeviceLinkRefinement14]\nversion=1.00000\ninks=4\n";
    EXPECT_EQ(fac->Load("hexa chrome"), nullptr);
    EXPECT_EQ(fac->GetNames(-1, &count).size(), 2u);
    EXPECT_EQ(fac->Remove("hexa chrome"), -1);
    EXPECT_TRUE(fs::exists(damaged));
    EXPECT_TRUE(fs::exists(fac->FilePath("hexa chrome", "dlr")));
    EXPECT_EQ(fac->Remove("cmyk press"), 0);
    EXPECT_EQ(fac->GetCMYKNames(&count).size(), 0u);
}

// A colour mixer file gives a four-ink refinement of version 1.0 and ink set 0 from any path;
// other ink counts and unreadable files give none.
TEST(DevLinkRefinementStore, ColourMixerFiles)
{
    qxtest::CmsTree tree;
    TDevLinkRefinementFactory *fac = tree.lib()->GetDevLinkRefinementFactory();
    ASSERT_NE(fac, nullptr);
    auto mixer = [&](const char *name, int inks, int values, const char *value) {
        const std::string path = tree.dir / name;
        std::ofstream out(path);
        out << "[ColorMixer14]\ninks=" << inks << "\nprintprocess=1\nregions=14\n";
        for (int i = 0; i < values; ++i)
            out << "matrixvalue=" << (i == 13 ? value : "0.000000") << "\n";
        out << "end=ColorMixer14\n";
        return path;
    };
    std::unique_ptr<TDevLinkRefinement> r(fac->LoadColorMixer(mixer("four.cmx", 4, 56, "0.250000").c_str()));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetMatrix()[13], 25);
    EXPECT_EQ(r->GetMatrix()[12], 0);
    EXPECT_STREQ(r->GetFileExtension(), "devlinkref");
    EXPECT_EQ(r->GetInkSet(), 0);
    EXPECT_DOUBLE_EQ(r->GetVersion(), 1.0);
    EXPECT_EQ(fac->LoadColorMixer(mixer("six.cmx", 6, 84, "0.1").c_str()), nullptr);
    EXPECT_EQ(fac->LoadColorMixer(mixer("short.cmx", 4, 20, "0.1").c_str()), nullptr);
    EXPECT_EQ(fac->LoadColorMixer((tree.dir / "absent.cmx").c_str()), nullptr);
    EXPECT_EQ(fac->LoadColorMixer(nullptr), nullptr);
}

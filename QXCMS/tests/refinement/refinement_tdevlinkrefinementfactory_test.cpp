// Device-link refinement store: saving, loading by name, listing and removing.
#include "qxcms_test_util.h"
#include "tdevlinkrefinement.h"
#include "tdevlinkrefinementfactory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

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

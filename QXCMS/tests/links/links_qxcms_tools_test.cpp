// Colour-database file tools: the data tree of a file, and removing a stored link that the
// database does not know.
#include "qxcms_test_util.h"
#include "qxcms_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(QxcmsTools, FileTreeTellsTheTreeOfAFile)
{
    qxtest::CmsTree tree;
    ASSERT_TRUE(tree.facade);
    std::ofstream(tree / "r/links/only_read.res") << "x";
    std::filesystem::create_directories(tree / "r/a/b");
    std::ofstream(tree / "r/a/b/dotted.res") << "x";
    struct Case {
        const char *name, *folder;
        int result;
        const char *tree;
    };
    const Case cases[] = {
        {"qxcms_proc_link", "links", 0, "w"}, // in both trees: the writable one is searched first
        {"only_read", "links", 0, "r"},
        {"missing", "links", -1, ""},
        {"dotted", "a.b", -1, ""}, // a folder name with "." becomes nested folders
    };
    for (const Case &c : cases) {
        char t[2] = {};
        EXPECT_EQ(qxcms_file_tree(tree.facade, c.name, "res", c.folder, t), c.result) << c.name;
        EXPECT_STREQ(t, c.tree) << c.name;
    }
    char t[2];
    EXPECT_EQ(qxcms_file_tree(nullptr, "qxcms_proc_link", "res", "links", t), -1);
}

TEST(QxcmsTools, RemovingAnUnknownLinkFails)
{
    qxtest::CmsTree tree;
    ASSERT_TRUE(tree.facade);
    EXPECT_EQ(qxcms_rem_pl(tree.facade, "links", "no such link"), -1);
    EXPECT_EQ(qxcms_rem_pl(nullptr, "links", "x"), -1);
}

} // namespace

// Colour-database file tools: the data tree of a file, and removing stored links (known or not).
#include "qxcms_test_util.h"
#include "qxcms_tools.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"

#include <gtest/gtest.h>

#include <cstdio>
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

// A saved link is removed with its file; the factory lets go of it, so that the database no
// longer knows it, and a second removal fails.
TEST(QxcmsTools, RemovingAStoredLinkDropsItAndDeletesItsFile)
{
    qxtest::CmsTree tree;
    ASSERT_TRUE(tree.facade);
    TProcFac *procs = tree.fac();
    TProcLinkFac *links = tree.lib()->GetProcLinkFac();
    ASSERT_NE(procs, nullptr);
    ASSERT_NE(links, nullptr);
    TProc *cmyk = procs->GetProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    std::string name;
    {
        TCMS_ProcLinkParams b;
        b.reuse = 0;
        TProcLink *l = links->MakeProcLink("links", cmyk, cmyk, &b);
        ASSERT_NE(l, nullptr);
        name = l->GetName();
        ASSERT_EQ(l->Build(0, nullptr, nullptr), 0);
        ASSERT_EQ(l->Save(1, nullptr, nullptr), 0);
        links->Release(l);
        ASSERT_EQ(links->FlushLinkLists(), 0);
    }
    procs->ReleaseProc(cmyk);
    // The database loads the saved link from its list again.
    tree.open();
    links = tree.lib()->GetProcLinkFac();
    ASSERT_NE(links, nullptr);
    TProcLink *loaded = links->OpenStoredLink("links", name.c_str());
    ASSERT_NE(loaded, nullptr);
    links->Release(loaded);
    const std::filesystem::path file = tree / ("w/links/" + name + ".pl");
    ASSERT_TRUE(std::filesystem::exists(file));
    // A link of four inks a side has no ".mcdl" file: the ".pl" file alone is removed.
    ASSERT_FALSE(std::filesystem::exists(tree / ("w/links/" + name + ".mcdl")));
    EXPECT_EQ(qxcms_rem_pl(tree.facade, "links", name.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(links->OpenStoredLink("links", name.c_str()), nullptr);
    EXPECT_EQ(qxcms_rem_pl(tree.facade, "links", name.c_str()), -1);
}

// Makes and saves a link of four inks a side in "links", opens the database again so that it
// loads the link from its list, and gives the link's name.
std::string saved_link(qxtest::CmsTree &tree)
{
    TProcFac *procs = tree.fac();
    TProcLinkFac *links = tree.lib()->GetProcLinkFac();
    if (!procs || !links)
        return {};
    TProc *cmyk = procs->GetProc("Offset CMYK");
    if (!cmyk)
        return {};
    std::string name;
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    if (TProcLink *l = links->MakeProcLink("links", cmyk, cmyk, &b)) {
        if (l->Build(0, nullptr, nullptr) == 0 && l->Save(1, nullptr, nullptr) == 0)
            name = l->GetName();
        links->Release(l);
    }
    procs->ReleaseProc(cmyk);
    if (name.empty() || links->FlushLinkLists() != 0)
        return {};
    tree.open();
    return name;
}

// A link whose ".pl" file is gone but whose ".mcdl" file is there is removed with that file.
TEST(QxcmsTools, RemovingALinkDeletesItsMultiTableFile)
{
    qxtest::CmsTree tree;
    ASSERT_TRUE(tree.facade);
    const std::string name = saved_link(tree);
    ASSERT_FALSE(name.empty());
    const std::filesystem::path pl = tree / ("w/links/" + name + ".pl"), mcdl = tree / ("w/links/" + name + ".mcdl");
    ASSERT_TRUE(std::filesystem::exists(pl));
    std::filesystem::rename(pl, mcdl);
    EXPECT_EQ(qxcms_rem_pl(tree.facade, "links", name.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(mcdl));
    EXPECT_EQ(tree.lib()->GetProcLinkFac()->OpenStoredLink("links", name.c_str()), nullptr);
}

// A table file that cannot be deleted (here a folder holding a file takes its name) is
// reported with the link's name and the removal fails; the ".pl" report has two blanks.
TEST(QxcmsTools, AFileThatCannotBeDeletedIsReported)
{
    struct Case {
        const char *ext, *message;
    };
    const Case cases[] = {
        {"pl", "qxcms_rem_pl: delete device link file for  %s failed"},
        {"mcdl", "qxcms_rem_pl: delete device link file for %s failed"},
    };
    for (const Case &c : cases) {
        qxtest::CmsTree tree;
        ASSERT_TRUE(tree.facade);
        const std::string name = saved_link(tree);
        ASSERT_FALSE(name.empty());
        const std::filesystem::path pl = tree / ("w/links/" + name + ".pl"),
                                    blocked = tree / ("w/links/" + name + "." + c.ext);
        std::filesystem::remove(pl);
        std::filesystem::create_directories(blocked);
        std::ofstream(blocked / "keep") << "x";
        qxtest::ErrorCapture errors;
        EXPECT_EQ(qxcms_rem_pl(tree.facade, "links", name.c_str()), -1) << c.ext;
        char text[256];
        std::snprintf(text, sizeof text, c.message, name.c_str());
        EXPECT_TRUE(errors.saw(text)) << c.ext;
        EXPECT_TRUE(std::filesystem::exists(blocked / "keep")) << c.ext;
    }
}

// The factory keeps a link that someone still holds, and every permanent link.
TEST(QxcmsTools, DropIfUnusedKeepsHeldLinks)
{
    qxtest::CmsTree tree;
    ASSERT_TRUE(tree.facade);
    TProcLinkFac *links = tree.lib()->GetProcLinkFac();
    TProc *cmyk = tree.fac()->GetProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    TProcLink *l = links->MakeProcLink("links", cmyk, cmyk, &b);
    ASSERT_NE(l, nullptr);
    const int32_t held = links->GetReferenceCount(l);
    ASSERT_GE(held, 1);
    links->ReferenceLink(l);
    EXPECT_EQ(links->DropIfUnused(l), 0);
    EXPECT_EQ(links->GetReferenceCount(l), held + 1); // still held twice: nothing dropped
    links->Release(l);
    EXPECT_EQ(links->DropIfUnused(nullptr), 0);
    links->Release(l);
    tree.fac()->ReleaseProc(cmyk);
}

} // namespace

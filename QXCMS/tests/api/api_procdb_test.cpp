// Stored processes, links and strategies by name on a scratch copy of the colour database.
#include "qxcms_test_util.h"
#include "tlibrary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {
using L = TCMSLibrary;
} // namespace

TEST(ProcessDatabase, QuestionsAboutAStoredProcess)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    const auto &h = tree.facade;
    EXPECT_EQ(L::TCMS_ProcExists(h, "Offset CMYK"), 1);
    EXPECT_EQ(L::TCMS_ProcExists(h, "Nothing here"), 0);
    EXPECT_EQ(L::TCMS_ProcGetNrOfInksByName(h, "Offset CMYK"), 4);
    EXPECT_STREQ(L::TCMS_ProcGetTypeByName(h, "Offset CMYK"), "print");
    EXPECT_STREQ(L::TCMS_ProcGetSubtypeByName(h, "Offset CMYK"), "iccdevproc");
    EXPECT_EQ(L::TCMS_ProcGetBlackIndexByName(h, "Offset CMYK"), 3);
    EXPECT_EQ(L::TCMS_ProcHasBlackIndex3ByName(h, "Offset CMYK"), 1);
    EXPECT_EQ(L::TCMS_ProcHasBlackIndex3ByName(h, "TCS Inks"), 0);
    EXPECT_EQ(L::TCMS_ProcGetCdbSuppByName(h, "Offset CMYK"), 1);
    EXPECT_STREQ(L::TCMS_ProcGetSubstrateByName(h, "Offset CMYK"), "coated");
    EXPECT_EQ(L::TCMS_ProcGetScreenByName(h, "Offset CMYK"), nullptr);
    EXPECT_EQ(L::TCMS_ProcIsICCByName(h, "Offset CMYK"), 1);
    EXPECT_EQ(L::TCMS_ProcIsICCByName(h, "TCS Inks"), 0);
    // The read tree's processes are protected.
    EXPECT_EQ(L::TCMS_ProcIsWriteProtectedByName(h, "Offset CMYK"), 1);
    int32_t count = -1;
    const char *const *inks = nullptr, *const *books = nullptr;
    ASSERT_EQ(L::TCMS_ProcGetInkArraysByName(h, "TCS Inks", &count, &inks, &books), 0);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(inks[2], "TCS12");
    EXPECT_STREQ(books[0], "TCS");

    // Unknown processes and no library give their stated values.
    struct Case {
        const char *what;
        int32_t got, want;
    } cases[] = {
        {"inks of unknown", L::TCMS_ProcGetNrOfInksByName(h, "x"), 0},
        {"black of unknown", L::TCMS_ProcGetBlackIndexByName(h, "x"), -1},
        {"ink set of unknown", L::TCMS_ProcGetInkSetIdByName(h, "x"), 0},
        {"ink set without library", L::TCMS_ProcGetInkSetIdByName(nullptr, "Offset CMYK"), -1},
        {"proof of unknown", L::TCMS_ProcGetProofPrByName(h, "x"), 0},
        {"proof without library", L::TCMS_ProcGetProofPrByName(nullptr, "x"), -1},
        {"ICC of unknown", L::TCMS_ProcIsICCByName(h, "x"), -1},
        {"ICC without library", L::TCMS_ProcIsICCByName(nullptr, "Offset CMYK"), 0},
        {"version of unknown", L::TCMS_ProcGetVersionByName(h, "x"), -1},
        {"ink arrays of unknown", L::TCMS_ProcGetInkArraysByName(h, "x", &count, &inks, &books), 1},
        {"exists without library", L::TCMS_ProcExists(nullptr, "Offset CMYK"), 0},
        {"exists of null", L::TCMS_ProcExists(h, nullptr), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(count, 0);
    EXPECT_EQ(L::TCMS_ProcGetTypeByName(h, nullptr), nullptr);
}

TEST(ProcessDatabase, AFileOfTheNameCountsAsAProcess)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    std::ofstream(tree / "w/cmn/Lonely.meas") << "x";
    EXPECT_EQ(L::TCMS_ProcExists(tree.facade, "Lonely"), 1);
    EXPECT_EQ(L::TCMS_ProcGetNrOfInksByName(tree.facade, "Lonely"), 0);
}

TEST(ProcessDatabase, TextItemsAreCopiedAndSet)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    const auto &h = tree.facade;
    char buffer[64] = "unchanged";
    EXPECT_EQ(L::TCMS_ProcGetProductByName(h, "TCS Inks", buffer, int32_t(sizeof buffer)), -1); // no product yet
    EXPECT_EQ(L::TCMS_ProcSetProductByName(h, "TCS Inks", "Flexo line 3"), 0);
    ASSERT_EQ(L::TCMS_ProcGetProductByName(h, "TCS Inks", buffer, int32_t(sizeof buffer)), 0);
    EXPECT_STREQ(buffer, "Flexo line 3");
    // A short buffer gets a terminated start of the text.
    char small[6];
    ASSERT_EQ(L::TCMS_ProcGetProductByName(h, "TCS Inks", small, int32_t(sizeof small)), 0);
    EXPECT_STREQ(small, "Flexo");
    EXPECT_EQ(L::TCMS_ProcSetGradTabByName(h, "TCS Inks", "grad A"), 0);
    EXPECT_EQ(L::TCMS_ProcSetLinTabByName(h, "TCS Inks", "lin B"), 0);
    ASSERT_EQ(L::TCMS_ProcGetGradTabByName(h, "TCS Inks", buffer, int32_t(sizeof buffer)), 0);
    EXPECT_STREQ(buffer, "grad A");
    ASSERT_EQ(L::TCMS_ProcGetLinTabByName(h, "TCS Inks", buffer, int32_t(sizeof buffer)), 0);
    EXPECT_STREQ(buffer, "lin B");
    EXPECT_EQ(L::TCMS_ProcSetProductByName(h, "x", "y"), -1);
    EXPECT_EQ(L::TCMS_ProcSetComplByName(h, "TCS Inks", 1), 0);
    EXPECT_EQ(L::TCMS_ProcGetComplByName(h, "TCS Inks"), 1);
    EXPECT_EQ(L::TCMS_ProcGetComplByName(h, "x"), 0);
}

TEST(ProcessDatabase, RemovalIterationAndUsers)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    const auto &h = tree.facade;
    EXPECT_EQ(L::TCMS_ProcDBRemove(h, "Offset CMYK"), -3);
    EXPECT_EQ(L::TCMS_ProcExists(h, "Offset CMYK"), 1);
    EXPECT_EQ(L::TCMS_ProcDBRemove(h, "Nothing here"), -1);
    EXPECT_EQ(L::TCMS_ProcDBRemove(nullptr, "Offset CMYK"), -1);

    std::set<std::string> names;
    int32_t state = 0;
    for (int guard = 0; guard < 1000; ++guard) {
        const char *n = L::TCMS_ProcDBNextNameAll(h, &state, nullptr);
        if (!n)
            break;
        names.insert(n);
    }
    EXPECT_EQ(names.count("Offset CMYK"), 1u);
    // Walked to the end, the iteration stays there until started again.
    EXPECT_EQ(L::TCMS_ProcDBNextNameAll(h, &state, nullptr), nullptr);
    state = 0;
    EXPECT_NE(L::TCMS_ProcDBNextNameAll(h, &state, nullptr), nullptr);
    EXPECT_EQ(L::TCMS_ProcDBNextName(nullptr, &state, nullptr), nullptr);

    std::vector<std::string> links{"old"}, products, strategies;
    EXPECT_EQ(L::TCMS_ProcDBGetUsers(h, "Offset CMYK", &links, &products, &strategies), 0);
    EXPECT_TRUE(links.empty());
    EXPECT_EQ(L::TCMS_ProcDBReload(h), 0);
    EXPECT_EQ(L::TCMS_ProcDBReload(nullptr), -1);
}

TEST(LinkDatabase, UnknownLinksGiveTheirStatedValues)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    const auto &h = tree.facade;
    EXPECT_EQ(L::TCMS_ProcLinkDBGetCMatch(h, "qxcms", "none"), 3);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetCMatch(nullptr, "qxcms", "none"), 3);
    EXPECT_EQ(L::TCMS_ProcLinkDBSetCMatch(h, "qxcms", "none", 2), 1);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetKMap(h, "qxcms", "none"), 0);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetKMap(nullptr, "qxcms", "none"), -1);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetUcpl(h, "qxcms", "none"), 0);
    EXPECT_EQ(L::TCMS_ProcLinkDBSetUcpl(h, "qxcms", "none", 1), 1);
    EXPECT_EQ(L::TCMS_ProcLinkDBSetGamutMapping(h, "qxcms", "none", 1), -1);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetIlluminant(h, "qxcms", "none"), nullptr);
    EXPECT_EQ(L::TCMS_ProcLinkDBExists(h, "qxcms", "none"), 0);
    EXPECT_EQ(L::TCMS_ProcLinkDBCountForProc(h, "Offset CMYK"), 0);
    const char *source = "x", *destination = "y";
    EXPECT_EQ(L::TCMS_ProcLinkGetProcNames(h, "qxcms", "none", &source, &destination), -1);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(destination, nullptr);
}

TEST(StrategyDatabase, AnswersNotAvailableUntilStrategiesExist)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    qxtest::ErrorCapture cap;
    std::vector<std::string> list{"old"};
    EXPECT_EQ(L::TCMS_ColtransfListNamesOfKind(tree.facade, &list, 0), -1);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(cap.saw("TCMS_ColtransfListNamesOfKind : colour strategies are not available"));
    EXPECT_EQ(L::TCMS_ColtransfGetKindByName(tree.facade, "any"), -1);
    EXPECT_FALSE(L::TCMS_ColtransfGcrIsUsed(tree.facade, "any"));
    EXPECT_EQ(L::TCMS_ColtransfListNamesUsingProc(nullptr, &list, "x"), -1);
}

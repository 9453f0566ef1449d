// Stored processes, links and strategies by name on a scratch copy of the colour database.
#include "qxcms_test_util.h"
#include "tcoltransffac.h"
#include "tidb_inkset.h"
#include "tlibrary.h"
#include "tprocfac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {
using L = TCMSLibrary;
} // namespace

// The questions go through the library handle and a process name, so the test opens and releases
// no process itself. Known names come first, then the values given for an unknown name, a null
// name and a null library.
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
    // The index counts from 0, so 3 is the last of the four inks. An unknown process gives -1
    // because 0 would already mean the first ink.
    EXPECT_EQ(L::TCMS_ProcGetBlackIndexByName(h, "Offset CMYK"), 3);
    EXPECT_EQ(L::TCMS_ProcHasBlackIndex3ByName(h, "Offset CMYK"), 1);
    // "TCS Inks" has three inks, as the arrays below show, so its indices end at 2 and the answer
    // must be 0.
    EXPECT_EQ(L::TCMS_ProcHasBlackIndex3ByName(h, "TCS Inks"), 0);
    EXPECT_EQ(L::TCMS_ProcGetCdbSuppByName(h, "Offset CMYK"), 1);
    EXPECT_STREQ(L::TCMS_ProcGetSubstrateByName(h, "Offset CMYK"), "coated");
    EXPECT_EQ(L::TCMS_ProcGetScreenByName(h, "Offset CMYK"), nullptr);
    EXPECT_EQ(L::TCMS_ProcIsICCByName(h, "Offset CMYK"), 1);
    EXPECT_EQ(L::TCMS_ProcIsICCByName(h, "TCS Inks"), 0);
    // The read tree's processes are protected.
    EXPECT_EQ(L::TCMS_ProcIsWriteProtectedByName(h, "Offset CMYK"), 1);
    // The count starts at -1, which no successful call leaves behind, so the 3 asserted below has
    // to come from the call.
    int32_t count = -1;
    const char *const *inks = nullptr, *const *books = nullptr;
    ASSERT_EQ(L::TCMS_ProcGetInkArraysByName(h, "TCS Inks", &count, &inks, &books), 0);
    // This is an assertion that ends the test, because the next lines read entry 2 of the array,
    // which exists only with at least three inks.
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(inks[2], "TCS12");
    EXPECT_STREQ(books[0], "TCS");

    // Unknown processes and no library give their stated values.
    struct Case {
        const char *what;
        // The failure values follow no common scheme. For the ink set an unknown name gives 0 and
        // a missing library -1, while for the ICC question it is the other way round. A caller has
        // to check against the value of the function it uses.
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
    // The calls already ran while the table was being initialised, from top to bottom. This loop
    // only compares stored results, and the row for the ink arrays has by now written to the count
    // checked below.
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // The count held 3 from "TCS Inks". The refused call for "x" reset it to 0, so a loop over the
    // count reads nothing even if its caller ignored the result 1.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(L::TCMS_ProcGetTypeByName(h, nullptr), nullptr);
}

TEST(ProcessDatabase, AFileOfTheNameCountsAsAProcess)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    // The stream is a temporary that is destroyed at the end of this statement. The file is
    // therefore written and closed before the next line asks for it.
    std::ofstream(tree / "w/cmn/Lonely.meas") << "x";
    EXPECT_EQ(L::TCMS_ProcExists(tree.facade, "Lonely"), 1);
    // Existing does not mean having data: the ink count is 0, the same answer as for an unknown
    // process.
    EXPECT_EQ(L::TCMS_ProcGetNrOfInksByName(tree.facade, "Lonely"), 0);
}

TEST(ProcessDatabase, TextItemsAreCopiedAndSet)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    const auto &h = tree.facade;
    char buffer[64] = "unchanged";
    // A text that was never set is reported as -1 and not as success with an empty text, so the
    // result has to be checked before the buffer is used.
    EXPECT_EQ(L::TCMS_ProcGetProductByName(h, "TCS Inks", buffer, int32_t(sizeof buffer)), -1); // no product yet
    EXPECT_EQ(L::TCMS_ProcSetProductByName(h, "TCS Inks", "Flexo line 3"), 0);
    ASSERT_EQ(L::TCMS_ProcGetProductByName(h, "TCS Inks", buffer, int32_t(sizeof buffer)), 0);
    EXPECT_STREQ(buffer, "Flexo line 3");
    // A short buffer gets a terminated start of the text.
    char small[6];
    // The text has 12 characters and the buffer 6 bytes, which leaves room for "Flexo" and the
    // terminator. The result is still 0, so the call does not report that the text was cut.
    ASSERT_EQ(L::TCMS_ProcGetProductByName(h, "TCS Inks", small, int32_t(sizeof small)), 0);
    EXPECT_STREQ(small, "Flexo");
    // Both texts are set before either is read back. If the two shared one place, the second would
    // overwrite the first and "grad A" would be lost.
    EXPECT_EQ(L::TCMS_ProcSetGradTabByName(h, "TCS Inks", "grad A"), 0);
    EXPECT_EQ(L::TCMS_ProcSetLinTabByName(h, "TCS Inks", "lin B"), 0);
    ASSERT_EQ(L::TCMS_ProcGetGradTabByName(h, "TCS Inks", buffer, int32_t(sizeof buffer)), 0);
    EXPECT_STREQ(buffer, "grad A");
    ASSERT_EQ(L::TCMS_ProcGetLinTabByName(h, "TCS Inks", buffer, int32_t(sizeof buffer)), 0);
    EXPECT_STREQ(buffer, "lin B");
    EXPECT_EQ(L::TCMS_ProcSetProductByName(h, "x", "y"), -1);
    EXPECT_EQ(L::TCMS_ProcSetComplByName(h, "TCS Inks", 1), 0);
    EXPECT_EQ(L::TCMS_ProcGetComplByName(h, "TCS Inks"), 1);
    // Reading from an unknown process gives 0 and not a negative value, so this answer alone does
    // not show that the process is missing.
    EXPECT_EQ(L::TCMS_ProcGetComplByName(h, "x"), 0);
}

TEST(ProcessDatabase, RemovalIterationAndUsers)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    const auto &h = tree.facade;
    // Every strategy of the tree uses "Offset CMYK": in use comes before protection.
    EXPECT_EQ(L::TCMS_ProcDBRemove(h, "Offset CMYK"), -2);
    // No strategy holds this process, so the check for users lets it pass and the protection
    // refuses it with -3. The codes are thus -1 for unknown or no library, -2 for in use and -3
    // for protected.
    EXPECT_EQ(L::TCMS_ProcDBRemove(h, "Press CMYK"), -3);
    EXPECT_EQ(L::TCMS_ProcExists(h, "Press CMYK"), 1);
    EXPECT_EQ(L::TCMS_ProcExists(h, "Offset CMYK"), 1);
    EXPECT_EQ(L::TCMS_ProcDBRemove(h, "Nothing here"), -1);
    EXPECT_EQ(L::TCMS_ProcDBRemove(nullptr, "Offset CMYK"), -1);

    std::set<std::string> names;
    // The position of the iteration lives with the caller: 0 starts it, and each call moves it on.
    int32_t state = 0;
    // The bound keeps a walk that never reaches its end from hanging the test.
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

    // The old entry shows that the call empties a list even when it has nothing to put in it.
    std::vector<std::string> links{"old"}, products, strategies;
    // The result 1 says that there are users, not how many: three strategies are listed below.
    EXPECT_EQ(L::TCMS_ProcDBGetUsers(h, "Offset CMYK", &links, &products, &strategies), 1);
    EXPECT_TRUE(links.empty());
    EXPECT_EQ(strategies.size(), 3u);
    EXPECT_EQ(L::TCMS_ProcDBReload(h), 0);
    EXPECT_EQ(L::TCMS_ProcDBReload(nullptr), -1);
}

TEST(LinkDatabase, UnknownLinksGiveTheirStatedValues)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    const auto &h = tree.facade;
    // An unknown link and a missing library both read as 3, so this value does not prove that the
    // link exists.
    EXPECT_EQ(L::TCMS_ProcLinkDBGetCMatch(h, "qxcms", "none"), 3);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetCMatch(nullptr, "qxcms", "none"), 3);
    // Failing setters differ in sign: this one and the Ucpl one return 1, the gamut mapping one
    // returns -1. A test for negative results alone would miss the first two.
    EXPECT_EQ(L::TCMS_ProcLinkDBSetCMatch(h, "qxcms", "none", 2), 1);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetKMap(h, "qxcms", "none"), 0);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetKMap(nullptr, "qxcms", "none"), -1);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetUcpl(h, "qxcms", "none"), 0);
    EXPECT_EQ(L::TCMS_ProcLinkDBSetUcpl(h, "qxcms", "none", 1), 1);
    EXPECT_EQ(L::TCMS_ProcLinkDBSetGamutMapping(h, "qxcms", "none", 1), -1);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetIlluminant(h, "qxcms", "none"), nullptr);
    EXPECT_EQ(L::TCMS_ProcLinkDBExists(h, "qxcms", "none"), 0);
    EXPECT_EQ(L::TCMS_ProcLinkDBCountForProc(h, "Offset CMYK"), 0);
    // Both pointers start non-null, so the null checks below prove that the failing call clears
    // them.
    const char *source = "x", *destination = "y";
    EXPECT_EQ(L::TCMS_ProcLinkGetProcNames(h, "qxcms", "none", &source, &destination), -1);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(destination, nullptr);
}

TEST(StrategyDatabase, ListsByKindProcessInkLinkAndPreset)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    const auto &h = tree.facade;
    // Lists with several names are compared sorted, so the test does not depend on the order the
    // library returns. The argument is a copy, and the list itself stays as it was.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    std::vector<std::string> list{"old"};
    // Kind 0 does not restrict the list: it holds "CMYK to CMYK" of kind 1 as well as "Multi ink
    // output" of kind 3.
    EXPECT_EQ(L::TCMS_ColtransfListNamesOfKind(h, &list, 0), 0);
    EXPECT_EQ(sorted(list), (std::vector<std::string>{"CMYK to CMYK", "Multi ink output", "Spot inks to CMYK"}));
    // The list still holds three names from the call before, so a single name afterwards shows
    // that results replace the content and are not appended.
    EXPECT_EQ(L::TCMS_ColtransfListNamesOfKind(h, &list, 3), 0);
    EXPECT_EQ(list, std::vector<std::string>{"Multi ink output"});
    EXPECT_EQ(L::TCMS_ColtransfListNamesOfKind(h, &list, 7), -1);
    EXPECT_TRUE(list.empty());

    list = {"old"};
    // This list goes by the destination process, and the letter case of its name does not matter.
    EXPECT_EQ(L::TCMS_ColtransfListNames(h, &list, "TCS INKS"), 0);
    EXPECT_EQ(list, std::vector<std::string>{"Multi ink output"});
    list = {"old"};
    // Use is wider than destination: "Multi ink output" has "TCS Inks" as its destination and is
    // still listed here.
    EXPECT_EQ(L::TCMS_ColtransfListNamesUsingProc(h, &list, "offset cmyk"), 0);
    EXPECT_EQ(sorted(list), (std::vector<std::string>{"CMYK to CMYK", "Multi ink output", "Spot inks to CMYK"}));

    // Here the result tells whether something was found: 1 with a match, 0 without. For the lists
    // above, 0 means success.
    EXPECT_EQ(L::TCMS_ColtransfListNamesUsingInk(h, &list, TInkKey("TCS", "tcs01")), 1);
    EXPECT_EQ(list, std::vector<std::string>{"Spot inks to CMYK"});
    EXPECT_EQ(L::TCMS_ColtransfListNamesUsingInk(h, &list, TInkKey("TCS", "TCS03")), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(L::TCMS_ColtransfListNamesUsingLink(h, &list, "qxcms", "no such link"), 0);
    EXPECT_EQ(L::TCMS_ColtransfListNamesUsingGcr(h, &list, "no such preset"), 0);
    EXPECT_FALSE(L::TCMS_ColtransfGcrIsUsed(h, "no such preset"));
    EXPECT_FALSE(L::TCMS_ColtransfDevLinkRefinementIsUsed(h, "no such file"));

    EXPECT_EQ(L::TCMS_ColtransfGetKindByName(h, "multi ink output"), 3);
    EXPECT_EQ(L::TCMS_ColtransfGetKindByName(h, "unknown"), -1);
    EXPECT_GE(L::TCMS_ColtransfGetRequiredVersionByName(h, "CMYK to CMYK"), 1300);
    EXPECT_EQ(L::TCMS_ColtransfGetRequiredVersionByName(h, "unknown"), 0);
    // Strategies of the writable tree are not protected.
    EXPECT_FALSE(L::TCMS_ColtransfIsWriteProtectedByName(h, "CMYK to CMYK"));
    EXPECT_FALSE(L::TCMS_ColtransfIsWriteProtectedByName(h, "unknown"));

    // Giving back answers whether only the register holds it, and leaves it listed.
    ColTransf *held = tree.lib()->GetColTransfFac()->GetColTransf("CMYK to CMYK", false);
    ASSERT_NE(held, nullptr);
    // The pointer fetched above is a second holder, so the answer is -1. An unknown name gives -1
    // too, so the code does not tell the two cases apart.
    EXPECT_EQ(L::TCMS_ColtransfReleaseByName(h, "CMYK to CMYK"), -1);
    // This gives back the reference taken above and has to come before the next call, which
    // expects 0 only once the register is the sole holder.
    tree.lib()->GetColTransfFac()->ReleaseColTransf(held);
    EXPECT_EQ(L::TCMS_ColtransfReleaseByName(h, "CMYK to CMYK"), 0);
    EXPECT_EQ(L::TCMS_ColtransfReleaseByName(h, "unknown"), -1);
    EXPECT_EQ(L::TCMS_ColtransfGetKindByName(h, "CMYK to CMYK"), 1);

    // Without library: the stated values.
    struct Case {
        const char *what;
        // Without a library the first three lists return -1, but those by ink, link and preset
        // return 0, the same as when nothing matches.
        int32_t got, want;
    } cases[] = {
        {"kinds", L::TCMS_ColtransfListNamesOfKind(nullptr, &list, 0), -1},
        {"by destination", L::TCMS_ColtransfListNames(nullptr, &list, "x"), -1},
        {"using process", L::TCMS_ColtransfListNamesUsingProc(nullptr, &list, "x"), -1},
        {"using ink", L::TCMS_ColtransfListNamesUsingInk(nullptr, &list, TInkKey("TCS", "TCS01")), 0},
        {"using link", L::TCMS_ColtransfListNamesUsingLink(nullptr, &list, "p", "l"), 0},
        {"using preset", L::TCMS_ColtransfListNamesUsingGcr(nullptr, &list, "g"), 0},
        {"kind", L::TCMS_ColtransfGetKindByName(nullptr, "CMYK to CMYK"), -1},
        {"version", L::TCMS_ColtransfGetRequiredVersionByName(nullptr, "CMYK to CMYK"), -1},
        {"release", L::TCMS_ColtransfReleaseByName(nullptr, "CMYK to CMYK"), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(StrategyDatabase, AProcessAStrategyUsesIsNotRemoved)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    const auto &h = tree.facade;
    std::vector<std::string> links, products, strategies;
    // The strategy that has this process as its destination counts as its user, which is why the
    // removal below ends with -2.
    EXPECT_EQ(L::TCMS_ProcDBGetUsers(h, "TCS Inks", &links, &products, &strategies), 1);
    EXPECT_EQ(strategies, std::vector<std::string>{"Multi ink output"});
    EXPECT_EQ(L::TCMS_ProcDBRemove(h, "TCS Inks"), -2);
    EXPECT_EQ(L::TCMS_ProcExists(h, "TCS Inks"), 1);
}

TEST(ProcessDatabase, RegisterAndFind)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    const auto &h = tree.facade;
    // The two arrays run in parallel: entry i of the second belongs to ink i of the first, and the
    // count passed with them gives the length of both.
    const char *inks[] = {"Cyan", "Magenta", "Yellow", "Black"};
    const char *books[] = {"process", "process", "process", "process"};
    // After the arrays come the black index, 3 for "Black", and the compl value 1; both are read
    // back below.
    ASSERT_EQ(L::TCMS_ProcDBRegister(h, "Press 7", "print", 4, inks, books, 3, 1, 0), 0);
    EXPECT_EQ(L::TCMS_ProcGetNrOfInksByName(h, "Press 7"), 4);
    EXPECT_EQ(L::TCMS_ProcGetBlackIndexByName(h, "Press 7"), 3);
    EXPECT_EQ(L::TCMS_ProcGetComplByName(h, "Press 7"), 1);
    // The registration is written: a fresh read of the lists knows it.
    EXPECT_EQ(L::TCMS_ProcDBReload(h), 0);
    EXPECT_EQ(L::TCMS_ProcGetNrOfInksByName(h, "Press 7"), 4);

    const std::string long_name(300, 'p');
    // Each row gives one reason to refuse. "press 7" is taken because names are compared without
    // regard to letter case, and black index 4 lies outside four inks, whose indices run from 0 to
    // 3. The row with 100 inks still passes arrays of four entries, so the count has to be refused
    // before the arrays are walked.
    struct Case {
        const char *what;
        const char *name;
        int32_t count;
        int32_t black;
    } refused[] = {
        {"taken", "press 7", 4, 3},          {"empty", "", 4, 3},
        {"control character", "a\tb", 4, 3}, {"too long", long_name.c_str(), 4, 3},
        {"negative count", "P8", -1, -1},    {"black outside", "P9", 4, 4},
        {"too many inks", "P10", 100, -1},
    };
    for (const Case &c : refused)
        EXPECT_EQ(L::TCMS_ProcDBRegister(h, c.name, "print", c.count, inks, books, c.black, 1, 0), -1) << c.what;
    EXPECT_EQ(L::TCMS_ProcDBRegister(h, "P11", "print", 2, nullptr, books, -1, 1, 0), -1);
    EXPECT_EQ(L::TCMS_ProcDBRegister(nullptr, "P12", "print", 4, inks, books, 3, 1, 0), -1);

    // Search by name: any letter case, every match once, then the end.
    int32_t state = 0;
    const char *found = L::TCMS_ProcFindByName(h, &state, "PRESS 7");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found, "Press 7");
    // The state was moved on by the first match, so the same search continues behind it and finds
    // the end.
    EXPECT_EQ(L::TCMS_ProcFindByName(h, &state, "PRESS 7"), nullptr);
    // Each new search needs the state back at 0, or it would go on from where the last one
    // stopped.
    state = 0;
    EXPECT_STREQ(L::TCMS_ProcFindByNameKind1(h, &state, "press 7"), "Press 7");
    state = 0;
    EXPECT_EQ(L::TCMS_ProcFindByName(h, &state, "nothing"), nullptr);
    EXPECT_EQ(L::TCMS_ProcFindByName(nullptr, &state, "Press 7"), nullptr);

    // Criteria: ICC processes only, of four inks.
    TProcSearch c;
    c.icc_selection = 2;
    c.nr_inks = 4;
    c.exact_count = 1;
    std::set<std::string> icc;
    state = 0;
    for (const char *n = L::TCMS_ProcFind(h, &state, c); n; n = L::TCMS_ProcFind(h, &state, c))
        icc.insert(n);
    EXPECT_EQ(icc.count("Offset CMYK"), 1u);
    // "Press 7" has four inks as well, so only the ICC criterion can keep it out of the result.
    EXPECT_EQ(icc.count("Press 7"), 0u);
}

// An unknown link has no preset to return, and neither setting nor loading one creates the link:
// the load after the refused set fails as well.
TEST(LinkDatabase, PresetsOfUnknownLinks)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    const auto &h = tree.facade;
    EXPECT_EQ(L::TCMS_ProcLinkDBGetGcr(h, "qxcms", "none"), nullptr);
    EXPECT_EQ(L::TCMS_ProcLinkDBSetGcr(h, "qxcms", "none", nullptr), -1);
    EXPECT_EQ(L::TCMS_ProcLinkDBLoadGcr(h, "qxcms", "none", "any"), -1);
    EXPECT_EQ(L::TCMS_ProcLinkDBLoadGcr(nullptr, "qxcms", "none", "any"), -1);
}

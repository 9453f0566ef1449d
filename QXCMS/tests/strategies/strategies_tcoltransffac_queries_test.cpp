// Use queries and the search by criteria over the strategies of the test tree.
#include "qxcms_test_util.h"

#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// GoogleTest builds a new fixture for each test, so every test starts from its own tree and
// factory, with use counts no other test has touched.
class StrategyQueryTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    TColTransfFac *fac() { return tree.lib()->GetColTransfFac(); }
    // Takes its list by value, so the caller's list keeps its order. Used where a query may answer
    // several names and their order is not part of what is checked.
    std::vector<std::string> sorted(std::vector<std::string> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
    // Reads each strategy's use count while this helper holds it, so the helper's own use is in
    // every number. Two results can be compared only because both are taken this way and in the
    // order of GetNames.
    std::vector<int32_t> uses()
    {
        std::vector<int32_t> out;
        for (const std::string &n : fac()->GetNames()) {
            ColTransf *t = fac()->GetColTransf(n.c_str(), false);
            out.push_back(fac()->GetUseCount(t));
            fac()->ReleaseColTransf(t);
        }
        return out;
    }
};

TEST_F(StrategyQueryTest, NamesByUse)
{
    // Snapshot for the check at the end: a query that took a strategy and did not release it would
    // leave a higher count there.
    const std::vector<int32_t> before = uses();
    // The old entry must be gone afterwards, because GetColTransfNames replaces the list. The 3 is
    // the kind, which only the multi-ink strategy has.
    std::vector<std::string> names{"stale"};
    ASSERT_EQ(fac()->GetColTransfNames(&names, 3), 0);
    EXPECT_EQ(names, std::vector<std::string>{"Multi ink output"});

    names.clear();
    fac()->GetNamesByDstProc(&names, "tcs inks");
    EXPECT_EQ(names, std::vector<std::string>{"Multi ink output"});
    // Here the earlier entry survives, since GetNamesUsingProc adds to the list. Offset CMYK
    // counts whether it is the source or the destination.
    names = {"kept"};
    fac()->GetNamesUsingProc(&names, "Offset CMYK");
    EXPECT_EQ(sorted(names),
              (std::vector<std::string>{"CMYK to CMYK", "Multi ink output", "Spot inks to CMYK", "kept"}));

    // The four names left from the previous query disappear, so this query replaces the list. Book
    // and ink names match in any letter case.
    fac()->GetNamesUsingInk(&names, InkId("tcs01", "TCS"));
    EXPECT_EQ(names, std::vector<std::string>{"Spot inks to CMYK"});
    // A whole book: the multi-ink strategy outputs TCS inks, the spot strategy maps them.
    fac()->GetNamesUsingInk(&names, InkId("", "tcs"));
    EXPECT_EQ(sorted(names), (std::vector<std::string>{"Multi ink output", "Spot inks to CMYK"}));
    EXPECT_TRUE(fac()->IsInkUsed("cyan", "process"));
    EXPECT_FALSE(fac()->IsInkUsed("TCS03", "TCS"));
    std::vector<std::string> outside;
    // Cyan reaches the strategies only through their processes, so nothing is found outside them.
    // TCS01 is named by the spot strategy's own ink mapping and is therefore found.
    EXPECT_FALSE(fac()->GetNamesUsingInkOutsideProcs("cyan", "process", &outside));
    EXPECT_TRUE(fac()->GetNamesUsingInkOutsideProcs("TCS01", "TCS", &outside));
    EXPECT_FALSE(fac()->IsGCRPresetUsed("any"));
    EXPECT_FALSE(fac()->IsDevLinkRefinementUsed("any"));
    EXPECT_EQ(uses(), before);
}

TEST_F(StrategyQueryTest, SearchByCriteria)
{
    // With true the scan starts anew. Null pointers, zeros and the final -1 switch their criteria
    // off, so only kind 3 selects here.
    const char *first = fac()->ScanColorStrategyName(true, nullptr, nullptr, 0, false, false, 0, nullptr, nullptr,
                                                     nullptr, nullptr, 0, 3, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "Multi ink output");
    // With false the same scan goes on after the last name given. Null marks its end.
    EXPECT_EQ(fac()->ScanColorStrategyName(false, nullptr, nullptr, 0, false, false, 0, nullptr, nullptr, nullptr,
                                           nullptr, 0, 3, -1),
              nullptr);
    std::vector<std::string> four;
    // The count 4 with the following true asks for a destination process of exactly four inks. The
    // multi-ink strategy drops out because its destination has three. Each name is copied into the
    // list before the next call.
    for (const char *n = fac()->ScanColorStrategyName(true, nullptr, nullptr, 4, true, false, 0, nullptr, nullptr,
                                                      nullptr, nullptr, 0, 0, -1);
         n; n = fac()->ScanColorStrategyName(false, nullptr, nullptr, 4, true, false, 0, nullptr, nullptr, nullptr,
                                             nullptr, 0, 0, -1))
        four.push_back(n);
    EXPECT_EQ(sorted(four), (std::vector<std::string>{"CMYK to CMYK", "Spot inks to CMYK"}));
    // Versions: the policy-2 strategies need 1300.
    std::vector<std::string> old;
    for (const char *n = fac()->ScanColorStrategyName(true, nullptr, nullptr, 0, false, false, 0, nullptr, nullptr,
                                                      nullptr, nullptr, 1000, 0, -1);
         n; n = fac()->ScanColorStrategyName(false, nullptr, nullptr, 0, false, false, 0, nullptr, nullptr, nullptr,
                                             nullptr, 1000, 0, -1))
        old.push_back(n);
    // With 1000 as the highest allowed version, the strategies needing 1300 are left out. One name
    // remains, so no sorting is needed.
    EXPECT_EQ(old, std::vector<std::string>{"Spot inks to CMYK"});
}

TEST_F(StrategyQueryTest, UseQueriesLeaveTheStrategiesProcessesAsTheyWere)
{
    // Holds the process pointers themselves, not names, so even a process replaced by another
    // object of the same name would show as a change.
    std::vector<std::pair<TProc *, TProc *>> before;
    for (const std::string &n : fac()->GetNames()) {
        ColTransf *t = fac()->GetColTransf(n.c_str(), false);
        before.emplace_back(t->srcProc, t->dstProc);
        fac()->ReleaseColTransf(t);
    }
    // TCS12 is an ink of the multi-ink strategy's destination process, so the answer depends on
    // looking into processes. The unknown ink makes the query go through the strategies without a
    // hit.
    EXPECT_TRUE(fac()->IsInkUsed("TCS12", "TCS"));
    EXPECT_FALSE(fac()->IsInkUsed("nothing", "TCS"));
    ASSERT_NE(fac()->ScanColorStrategyName(true, nullptr, nullptr, 0, false, false, 0, nullptr, nullptr, nullptr,
                                           nullptr, 0, 0, -1),
              nullptr);
    size_t i = 0;
    for (const std::string &n : fac()->GetNames()) {
        ColTransf *t = fac()->GetColTransf(n.c_str(), false);
        // Pairs by position, which relies on GetNames giving the same order as in the first loop.
        EXPECT_EQ(std::make_pair(t->srcProc, t->dstProc), before[i++]) << n;
        fac()->ReleaseColTransf(t);
    }
}

// Binary mode keeps line ends as stored. A file that cannot be opened gives an empty string, which
// replaced() then reports as a text not found.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the file unless the caller passes std::ios::app. The folder must exist already, as an
// output stream creates none.
void spit(const std::string &path, const std::string &text, std::ios::openmode mode = std::ios::trunc)
{
    std::ofstream out(path, std::ios::binary | std::ios::out | mode);
    out << text;
}

// Changes the first occurrence only. A missing text is reported with EXPECT because ASSERT cannot
// be used in a function that returns a value; the text then comes back unchanged.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The test tree with two more strategies: one printing the process inks and orange, and a
// digital one whose destination process is gone (so its output inks cannot be listed).
class StrategySearchTest : public ::testing::Test {
protected:
    StrategySearchTest() : tree(qxtest::CmsTree::Options{"qx_data_cms_v010", false})
    {
        // Appended, so the processes already in the file stay. The new section has the four
        // process inks first and orange fifth, an order the search cases rely on.
        spit(tree / "w/cmn/qxcms_proc.res",
             "[Press CMYKO]\ntype=print\nnrinks=5\ninkn1=cyan\ninkn2=magenta\ninkn3=yellow\ninkn4=black\n"
             "inkn5=Orange\ngrpn1=process\ngrpn2=process\ngrpn3=process\ngrpn4=process\ngrpn5=process\nkink=3\n"
             "wenc=0\nbenc=100\n",
             std::ios::app);
        const std::string folder = tree / "w/coltrfrm/";
        // File names and values carry spaces as %20. Apart from its destination the copy equals
        // CMYK to CMYK, so it also has kind 1 and needs version 1300.
        spit(folder + "Orange%20output.ctr", replaced(slurp(folder + "CMYK%20to%20CMYK.ctr"),
                                                      "dst Process=Offset%20CMYK", "dst Process=Press%20CMYKO"));
        spit(folder + "Lost%20output.ctr",
             replaced(slurp(folder + "Multi%20ink%20output.ctr"), "dst Process=TCS%20Inks", "dst Process=Gone"));
        // Must come last: the library reads processes and strategies when the tree is opened.
        tree.open();
    }
    qxtest::CmsTree tree;
    TColTransfFac *fac() { return tree.lib()->GetColTransfFac(); }

    // The defaults switch every criterion off. The cases below fill the fields by position, so
    // changing their order would change what those cases ask.
    struct Criteria {
        std::vector<const char *> books, inks;
        int32_t count = 0;
        bool check_count = false, as_set = false;
        const char *src = nullptr, *dst = nullptr, *link = nullptr, *product = nullptr;
        int32_t max_version = 0, kind = 0, inkset = -1;
    };
    // Runs a whole scan and sorts its names. Empty lists go in as null, and every continuing call
    // repeats the criteria of the first.
    std::vector<std::string> Search(const Criteria &c)
    {
        std::vector<std::string> out;
        const char *const *books = c.books.empty() ? nullptr : c.books.data();
        const char *const *inks = c.inks.empty() ? nullptr : c.inks.data();
        for (const char *n = fac()->ScanColorStrategyName(true, books, inks, c.count, c.check_count, c.as_set, 0, c.src,
                                                          c.dst, c.link, c.product, c.max_version, c.kind, c.inkset);
             n; n = fac()->ScanColorStrategyName(false, books, inks, c.count, c.check_count, c.as_set, 0, c.src, c.dst,
                                                 c.link, c.product, c.max_version, c.kind, c.inkset))
            out.push_back(n);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(StrategySearchTest, CriteriaSelectByOutputInksProcessesVersionKindAndInkSet)
{
    using V = std::vector<std::string>;
    const char *p = "process";
    TProc *cmyko = tree.fac()->FindProc("Press CMYKO");
    ASSERT_NE(cmyko, nullptr);
    ASSERT_EQ(cmyko->ComputeInkSetId(), 3); // CMYKO, of the family of CMYKR (2)
    const int32_t cmyk = tree.fac()->FindProc("Offset CMYK")->ComputeInkSetId();
    // Orange output belongs here because its first four inks are the CMYK ones; a longer output
    // still matches.
    const V cmyk_out = {"CMYK to CMYK", "Orange output", "Spot inks to CMYK"};
    struct Case {
        const char *what;
        Criteria c;
        V expected;
    };
    // A count without the check is a minimum: 4 accepts the five inks of Orange output, while 6
    // exceeds every output. With the check it must equal the inks of the destination process, so
    // Multi ink output is found under 3 although its extra ink TCS04 makes four outputs. A null
    // ink name leaves that position open. Family 2 also finds ink set 3, but asking for 3 does not
    // bring in the plain CMYK strategies.
    const Case cases[] = {
        {"process inks in order", {{p, p, p, p}, {"cyan", "magenta", "yellow", "black"}, 4}, cmyk_out},
        {"swapped, in order", {{p, p, p, p}, {"magenta", "cyan", "yellow", "black"}, 4}, {}},
        {"swapped, as a set", {{p, p, p, p}, {"magenta", "cyan", "yellow", "black"}, 4, false, true}, cmyk_out},
        {"five inks", {{p, p, p, p, p}, {"cyan", "magenta", "yellow", "black", "orange"}, 5}, {"Orange output"}},
        {"extra output inks count",
         {{"TCS", "TCS", "TCS", "tcs"}, {"TCS09", "TCS10", "TCS12", "tcs04"}, 4},
         {"Multi ink output"}},
        {"one extra output ink", {{"TCS"}, {"TCS04"}, 1, false, true}, {"Multi ink output"}},
        {"names alone", {{}, {"CYAN", nullptr, "yellow"}, 3}, cmyk_out},
        {"names alone, other ink", {{}, {"cyan", "TCS10"}, 2}, {}},
        {"more inks than output", {{}, {}, 6}, {}},
        {"destination ink count", {{}, {}, 5, true}, {"Orange output"}},
        {"destination ink count 3", {{}, {}, 3, true}, {"Multi ink output"}},
        {"kind",
         {{}, {}, 0, false, false, nullptr, nullptr, nullptr, nullptr, 0, 3},
         {"Lost output", "Multi ink output"}},
        {"version", {{}, {}, 0, false, false, nullptr, nullptr, nullptr, nullptr, 1000}, {"Spot inks to CMYK"}},
        {"destination", {{}, {}, 0, false, false, nullptr, "press cmyko"}, {"Orange output"}},
        {"source", {{}, {}, 0, false, false, "nothing"}, {}},
        {"ink set", {{}, {}, 0, false, false, nullptr, nullptr, nullptr, nullptr, 0, 0, 3}, {"Orange output"}},
        {"ink-set family", {{}, {}, 0, false, false, nullptr, nullptr, nullptr, nullptr, 0, 0, 2}, {"Orange output"}},
        {"CMYK ink set",
         {{}, {}, 0, false, false, nullptr, nullptr, nullptr, nullptr, 0, 0, cmyk},
         {"CMYK to CMYK", "Spot inks to CMYK"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Search(c.c), c.expected) << c.what;
}

TEST_F(StrategySearchTest, StrategiesWithoutOutputInksAreReported)
{
    qxtest::ErrorCapture errors;
    Criteria c;
    // Asking for one output ink makes the scan list the output inks, which fails for the strategy
    // whose process is gone. With a count of 0, as in the kind case above, that strategy is still
    // found.
    c.count = 1;
    c.kind = 3;
    EXPECT_EQ(Search(c), std::vector<std::string>{"Multi ink output"});
    EXPECT_TRUE(errors.saw("TColTransfFac::ScanColorStrategyName : strategy Lost output will not be in the list "
                           "because of a problem with output inks."));
}

} // namespace

// Accessors of a strategy: special-book table selection, advanced-item fields, ink mappings and
// the inks of its processes.
#include "qxcms_test_util.h"

#include "tcoltransf.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each test gets a fresh tree and a proof strategy with three destination inks, so settings
// changed on t in one test do not reach the next. Tests that need a strategy read from a file
// construct their own from the same tree.
class StrategyAccessorsTest : public ::testing::Test {
protected:
    // Must stay declared before t: t is constructed from tree.lib(), and reverse destruction order
    // lets it go while the tree still exists.
    qxtest::CmsTree tree;
    ColTransfProof t{tree.lib(), "drvxu", "TCS Inks", "TCS Inks", 1, 0, 3};
};

TEST_F(StrategyAccessorsTest, ProcessInks)
{
    std::vector<std::string> books, inks;
    EXPECT_EQ(t.GetNamesOfDstProcInks(&books, &inks), 3);
    EXPECT_EQ(inks, (std::vector<std::string>{"TCS09", "TCS10", "TCS12"}));
    EXPECT_EQ(books, std::vector<std::string>(3, "TCS"));
    EXPECT_EQ(t.GetNumberOfInksInDstProc(), 3);
    // Success is 0 here, while the destination query returns the ink count; the source count is
    // read from srcInkCount. The vectors still hold three destination names, so a size of 3 also
    // shows that they are replaced, not appended to.
    ASSERT_EQ(t.GetNamesOfSrcProcInks(&books, &inks), 0);
    EXPECT_EQ(inks.size(), 3u);
    EXPECT_EQ(t.srcInkCount, 3);
    EXPECT_TRUE(t.IsProcessInk("tcs", "tcs12"));
    EXPECT_FALSE(t.IsProcessInk("TCS", "TCS01"));

    qxtest::ErrorCapture errors;
    // The changed name takes effect at the next query, which fails to load the profile, returns -1
    // and empties the ink list filled above.
    t.srcProcName = "No such process";
    EXPECT_EQ(t.GetNamesOfSrcProcInks(&books, &inks), -1);
    EXPECT_TRUE(inks.empty());
    EXPECT_TRUE(errors.saw("ColTransf::GetNamesOfSrcProcInks : Unable to load profile No such process"));
}

TEST_F(StrategyAccessorsTest, AdvancedItemFields)
{
    const double device[3] = {1.0, 0.5, 0.0};
    ASSERT_EQ(t.AdvItemAdd(-1, "TCS01", "TCS", 4, 3, device, nullptr), 0) << t.message;
    std::string ink, book;
    ASSERT_EQ(t.AdvItemGetInk(0, &ink), 0);
    ASSERT_EQ(t.AdvItemGetBook(0, &book), 0);
    EXPECT_EQ(book + "/" + ink, "TCS/TCS01");
    int32_t count = -1;
    const char *const *names = t.AdvItemGetMethodNames(0, &count);
    ASSERT_NE(names, nullptr);
    ASSERT_GT(count, t.AdvItemGetMethodPosition(0));
    // The position indexes the name list and is not the method code: the item was added with code
    // 4, and its name is found through the position.
    EXPECT_STREQ(names[t.AdvItemGetMethodPosition(0)], "Custom Values");
    EXPECT_EQ(t.AdvItemUsesConversionTable(0), 0);
    EXPECT_STREQ(t.AdvItemGetConversionTable(0), "");

    // An index outside the list.
    for (int32_t bad : {-1, 1}) {
        // The list has one item, so 1 is the first index past its end. Failure looks different per
        // accessor: -1, a null pointer with the count set to 0, or position 0, which is also a
        // valid position.
        EXPECT_EQ(t.AdvItemGetInk(bad, &ink), -1);
        EXPECT_EQ(t.AdvItemGetMethodNames(bad, &count), nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(t.AdvItemGetMethodPosition(bad), 0);
        // Null means there is no such item; an existing item without a conversion table gives an
        // empty string, as above.
        EXPECT_EQ(t.AdvItemGetConversionTable(bad), nullptr);
        EXPECT_EQ(t.AdvItemUsesConversionTable(bad), -1);
    }
}

TEST_F(StrategyAccessorsTest, InkMappings)
{
    ASSERT_EQ(t.AddInkMapping("TCS", "TCS03", "TCS", "TCS01"), 0);
    EXPECT_EQ(t.GetNumberOfInkMappings(), 1);
    std::string sb = "x", si = "x", db = "x", di = "x";
    ASSERT_EQ(t.GetInkMapping(0, &sb, &si, &db, &di), 0);
    EXPECT_EQ(sb + si + db + di, "TCSTCS03TCSTCS01");
    // Index 1 is just past the only mapping. The marker shows that a failed lookup leaves the
    // caller's string as it was.
    sb = "kept";
    EXPECT_EQ(t.GetInkMapping(1, &sb, &si, &db, &di), -1);
    EXPECT_EQ(sb, "kept");
}

TEST_F(StrategyAccessorsTest, SpecialBookTableSelection)
{
    const std::string code = ColTransf::SpecialBookCode(0);
    const int32_t count = t.specialBookTableCount[0];
    // Start from -1, which no accepted call below stores, so an ignored call can be seen by the
    // index staying put.
    t.specialBookTableIndex[0] = -1;
    // Codes compare with case; negative indices and indices past "Destination Profile" do
    // nothing.
    std::string upper = code;
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // A code without lower-case letters equals its upper-case form; the call would then be a valid
    // selection and change the index.
    if (upper != code) {
        t.SelectSpecialBookTable(count, upper.c_str());
        EXPECT_EQ(t.specialBookTableIndex[0], -1);
    }
    t.SelectSpecialBookTable(-1, code.c_str());
    t.SelectSpecialBookTable(count + 1, code.c_str());
    EXPECT_EQ(t.specialBookTableIndex[0], -1);
    // The index equal to the count is accepted and stands for "Destination Profile". With two
    // tables, 2 would be stored and 3 ignored. No table belongs to it, so its name is empty.
    t.SelectSpecialBookTable(count, code.c_str());
    EXPECT_EQ(t.specialBookTableIndex[0], count);
    EXPECT_STREQ(t.GetSpecialBookTableName(0), "");
    EXPECT_EQ(t.UsesSpecialBookProfile(code.c_str()), 1);
}

TEST_F(StrategyAccessorsTest, PlainSettings)
{
    uint8_t bpc = 9;
    t.GetBlackPointCompensation(&bpc);
    EXPECT_EQ(bpc, t.blackPointCompensation);
    EXPECT_EQ(t.SetConvertOpaqueInks(0), 0);
    EXPECT_EQ(t.GetConvertOpaqueInks(), 0);
    EXPECT_EQ(t.SetConvertUnregisteredInks(0), 0);
    EXPECT_EQ(t.GetConvertUnregisteredInks(), 0);
    // Setting 1 returns 0: the result is a status, not the stored value.
    EXPECT_EQ(t.SetDevLinkRefinementSpotColors(1), 0);
    EXPECT_EQ(t.GetDevLinkRefinementSpotColors(), 1);
}

TEST_F(StrategyAccessorsTest, ReloadIsDueWhenTheFileChanged)
{
    ColTransfProof stored{tree.lib(), "Spot inks to CMYK"};
    ASSERT_STREQ(stored.GetMessage(nullptr), "");
    EXPECT_FALSE(stored.NeedsReload());
    const std::string path = tree / "w/coltrfrm/Spot%20inks%20to%20CMYK.ctr";
    ASSERT_TRUE(std::filesystem::exists(path));
    // The new time is taken from the file's own time, not the clock, and 30 seconds is well above
    // the resolution of coarse file timestamps.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(30));
    EXPECT_TRUE(stored.NeedsReload());
    // A strategy in error is not reloaded; a warning does not stop it.
    stored.SetMessageText("broken", false);
    // The file still counts as changed, since nothing has reloaded it, so the answer here comes
    // from the error message alone.
    EXPECT_FALSE(stored.NeedsReload());
    stored.SetMessageText("note", true);
    EXPECT_TRUE(stored.NeedsReload());
    // A strategy never read from a file has nothing to reload.
    EXPECT_FALSE(t.NeedsReload());
}

TEST_F(StrategyAccessorsTest, ReloadReadsTheFileAgainUnderItsOwnOrAGivenName)
{
    ColTransfProof stored{tree.lib(), "Spot inks to CMYK"};
    ColTransfProof other{tree.lib(), "CMYK to CMYK"};
    const int32_t own = stored.maximumCoverage;
    const int32_t others = other.maximumCoverage;
    // The reloads are told apart by this value, so the two stored strategies must differ in it.
    ASSERT_NE(own, others);
    // Changes made only in memory, which reading the file again has to discard.
    stored.maximumCoverage = own + 7;
    stored.dgcs.clear();
    EXPECT_EQ(stored.Reload(nullptr), 0);
    EXPECT_EQ(stored.maximumCoverage, own);
    EXPECT_STREQ(stored.GetMessage(nullptr), "");
    // Another file is read, and the strategy keeps its name.
    EXPECT_EQ(stored.Reload("CMYK to CMYK"), 0);
    EXPECT_EQ(stored.maximumCoverage, others);
    EXPECT_STREQ(stored.GetName(), "Spot inks to CMYK");
    // A file that is not there leaves its failure in the message.
    EXPECT_EQ(stored.Reload("No such strategy"), 0);
    // Reload returned 0 for the missing file too, so a caller has to look at the message to notice
    // the failure.
    EXPECT_STRNE(stored.GetMessage(nullptr), "");
    EXPECT_STREQ(stored.GetName(), "Spot inks to CMYK");
}

TEST_F(StrategyAccessorsTest, ProcessInkQueryReportsASourceThatCannotBeLoaded)
{
    qxtest::ErrorCapture errors;
    t.srcProcName = "No such process";
    // TCS12 is a destination ink of this strategy, yet the source failure is still reported. The
    // -1 is neither yes nor no and would pass as true in a plain condition.
    EXPECT_EQ(t.InkIsProcessInk("TCS", "TCS12"), -1);
    EXPECT_TRUE(errors.saw("InkIsProcessInk failed for ink TCS TCS12"));
}

} // namespace

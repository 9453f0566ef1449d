// Colour strategies through the colour-management interface on a scratch copy of the colour
// database: creation and its refusals, opening stored strategies, settings, null handles,
// conversion of interleaved buffers, ink modifications and stabilisation parameters.
#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tcgats.h"
#include "tcms_cgats.h"
#include "tcms_coltransf.h"
#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tprocfac.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using L = TCMSLibrary;

// A percentage as it comes back from a chart after its byte round trip.
double percent_to_byte_percent(double v) { return std::floor(v * 2.55 + 0.5) / 2.55; }

// GoogleTest constructs the fixture again for each test, so the tree member and the library it
// hands out are built anew and no test relies on strategies saved by another.
struct StrategyApi : ::testing::Test {
    qxtest::CmsTree tree;
    // Reaches behind the interface for what it does not report: the list of names, the use counts,
    // and strategies made without creation arguments.
    TColTransfFac *fac() { return tree.lib()->GetColTransfFac(); }
    // The book is fixed to "TCS". The result owns the ink, so it has to outlive the raw pointer
    // arrays that the tests build from it for conversion and classification.
    std::unique_ptr<TInk> ink(const char *name) { return tree.ink("TCS", name); }
};

} // namespace

// Each refused call spoils a single argument: the kind (4), the process name, the facade (null) or
// the intent (-1). A null result can therefore be put down to that argument.
TEST_F(StrategyApi, NewRefusesBadKindsProcessesAndIntents)
{
    qxtest::ErrorCapture cap;
    EXPECT_EQ(L::TCMS_ColtransfNew(tree.facade, 4, "drvxu", "Offset CMYK", "", 1, 0, 3, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(L::TCMS_ColtransfNew(tree.facade, 1, "drvxu", "no such process", "", 1, 0, 3, 0, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(L::TCMS_ColtransfNew(nullptr, 1, "drvxu", "Offset CMYK", "", 1, 0, 3, 0, nullptr, nullptr), nullptr);
    // The number of names is taken before the call with the bad intent and compared afterwards,
    // because a refused creation must not leave an entry behind in the list of strategies.
    const size_t before = fac()->GetNames().size();
    EXPECT_EQ(L::TCMS_ColtransfNew(tree.facade, 1, "drvxu", "Offset CMYK", "", 1, 0, -1, 0, nullptr, nullptr), nullptr);
    EXPECT_TRUE(cap.saw("TCMS_ColtransfNew : illegal rendering intent"));
    EXPECT_EQ(fac()->GetNames().size(), before);
}

TEST_F(StrategyApi, NewKeepsTheListedInksInOutput)
{
    // Parallel arrays: entry i of the books belongs to entry i of the inks, and the count of 2
    // passed to the creation call has to match both.
    const char *books[2] = {"TCS", "TCS"}, *inks[2] = {"TCS09", "TCS12"};
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 1, "drvxu", "TCS Inks", "", 1, 0, 1, 2, books, inks);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(TCMS_ColtransfGetNrOfAdvItems(t), 2);
    for (int32_t i = 0; i < 2; ++i) {
        // An option has a number and a position. The number names its meaning, here 6 for "Keep in
        // output"; the position is an index into the options offered for this item and must not be
        // mixed up with it.
        EXPECT_EQ(TCMS_ColtransfGetAdvItemOptionNumber(t, i), 6) << i;
        int32_t count = 0;
        const char *const *options = TCMS_ColtransfGetAdvItemOptions(t, i, &count);
        ASSERT_NE(options, nullptr);
        // The position is checked against the count before it is used as an index, since the error
        // answer -1 would otherwise read in front of the array.
        const int32_t p = TCMS_ColtransfGetAdvItemOption(t, i);
        ASSERT_GE(p, 0);
        ASSERT_LT(p, count);
        EXPECT_STREQ(options[p], "Keep in output");
    }
    char buffer[32];
    EXPECT_EQ(TCMS_ColtransfGetAdvItemInk(t, 1, buffer, sizeof buffer), 0);
    EXPECT_STRCASEEQ(buffer, "TCS12");
    // A name that does not fit is not cut short: the call fails and leaves an empty string, so the
    // text of the previous call does not linger in the buffer.
    EXPECT_EQ(TCMS_ColtransfGetAdvItemBook(t, 1, buffer, 3), -1); // "TCS" and its end do not fit in 3
    EXPECT_STREQ(buffer, "");
    // Index 2 is one past the two items. Both option calls answer 0 here, and 0 is also a valid
    // position, so a caller has to check the index against the item count; the book table call
    // answers -1 instead.
    EXPECT_EQ(TCMS_ColtransfGetAdvItemOptionNumber(t, 2), 0);
    EXPECT_EQ(TCMS_ColtransfGetAdvItemOption(t, 2), 0);
    EXPECT_EQ(TCMS_ColtransfAdvItemUsesBookTable(t, 2), -1);
    EXPECT_EQ(TCMS_ColtransfAdvItemUsesBookTable(t, 0), 0);
    // The lookup ignores the case of ink and book and returns the index of the item, which is 1
    // for the second ink listed.
    EXPECT_EQ(TCMS_ColtransfFindAdvItem(t, "tcs12", "tcs"), 1);

    // The user intent 1 is absolute colorimetric (5).
    const char *src = nullptr, *dst = nullptr, *ill = nullptr;
    // The start values differ from the values expected or lie outside their range, so the intent
    // compared below must have been written by the call.
    int32_t intent = 0, black = -1, gamut = -1, special = -1;
    ASSERT_EQ(TCMS_ColtransfGetInfo(t, &src, &dst, &ill, &intent, &black, &gamut, &special), 0);
    EXPECT_STREQ(src, "TCS Inks");
    EXPECT_STREQ(dst, "TCS Inks");
    EXPECT_STREQ(ill, "CIE Illuminant D50");
    EXPECT_EQ(intent, 5);
    EXPECT_EQ(TCMS_ColtransfNeedsConversion(t, nullptr), 1);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, ProcessNamesWithDefaults)
{
    ColTransf *t = fac()->NewEmptyColTransf(1);
    ASSERT_NE(t, nullptr);
    // The names are emptied on the object itself so that the last argument of the call below
    // decides the answer: 1 puts "crom_offs" in place of an empty name, 0 hands out the empty name
    // as it is stored.
    t->srcProcName.clear();
    t->dstProcName.clear();
    const char *src = "x", *dst = "x";
    ASSERT_EQ(TCMS_ColtransfGetProcNames(t, &src, &dst, 1), 0);
    EXPECT_STREQ(src, "crom_offs");
    EXPECT_STREQ(dst, "crom_offs");
    ASSERT_EQ(TCMS_ColtransfGetProcNames(t, &src, &dst, 0), 0);
    EXPECT_STREQ(src, "");
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, NullStrategyGivesTheNeutralValues)
{
    // With a null handle the outputs still have to be written, so each one starts with a value
    // that differs from the neutral one. The return values are not uniform: depending on the call
    // they are -1, 0, 1, null or -11.
    ColTransf *none = nullptr;
    const char *text = "x";
    uint8_t flag = 7;
    EXPECT_EQ(TCMS_ColtransfGetLastError(none, &text, &flag), -1);
    EXPECT_STREQ(text, "Invalid Strategy Pointer.");
    EXPECT_EQ(flag, 0);
    const char *src = "x", *dst = "x", *ill = "x";
    int32_t intent = 0, black = 9, gamut = 9, special = 9;
    EXPECT_EQ(TCMS_ColtransfGetInfo(none, &src, &dst, &ill, &intent, &black, &gamut, &special), -1);
    EXPECT_EQ(src, nullptr);
    EXPECT_EQ(dst, nullptr);
    EXPECT_EQ(ill, nullptr);
    // The neutral intent is 3, not 0. It is the same value that a strategy reports after its
    // intent has been set to 0.
    EXPECT_EQ(intent, 3);
    // Each of the three starts at 9, so one that was left untouched would normally show as a sum
    // other than zero.
    EXPECT_EQ(black + gamut + special, 0);
    // This call answers a null strategy with 1, so its result cannot be tested for failure in the
    // way the -1 calls can.
    EXPECT_EQ(TCMS_ColtransfGetCMYKProcLink(none, nullptr, nullptr), 1);
    EXPECT_EQ(TCMS_ColtransfGetAdvItemOption(none, 0), -1);
    EXPECT_EQ(TCMS_ColtransfGetAdvItemOptionNumber(none, 0), 0);
    EXPECT_EQ(TCMS_ColtransfAddRef(none), nullptr);
    EXPECT_EQ(TCMS_ColtransfGetName(none), nullptr);
    EXPECT_EQ(TCMS_ColtransfSave(none, "x", 0), -1);
    EXPECT_EQ(TCMS_ColtransfSetMaxCoverage(none, 300), -1);
    EXPECT_EQ(TCMS_ColtransfGetMaxCoverage(none), 0);
    EXPECT_EQ(TCMS_ColtransfGetStabilizePar(none), nullptr);
    EXPECT_EQ(TCMS_ColtransfSimulateInk(none, nullptr, nullptr), -1);
    // Chart conversion has error codes of its own: -11 stands for a missing strategy and, as the
    // chart tests show, for a missing chart too.
    EXPECT_EQ(TCMS_ColtransfConvertCgats(none, nullptr, nullptr, 1, 1, nullptr, nullptr), -11);
    EXPECT_TRUE(TCMS_ColtransfGetFeatureSet(none).empty());
    EXPECT_TRUE(TCMS_ColtransfGetMultiChannelInks(none).empty());
    EXPECT_EQ(TCMS_ColtransfSetMultiChannelInks(none, {}, 0, 0, nullptr), -1);
    // Mapping fails without a strategy, yet the buffers receive the book and ink that were passed
    // in. A caller who ignores the result goes on with the unmapped ink.
    char book[16], ink_name[16];
    EXPECT_EQ(TCMS_ColtransfMapInk(none, "TCS", "TCS01", book, ink_name, sizeof book), -1);
    EXPECT_STREQ(book, "TCS");
    EXPECT_STREQ(ink_name, "TCS01");
    // The pointer leads to an int, not to an ink. The call must hand the same pointer back without
    // looking into it, and the result must not be deleted.
    int marker = 0;
    TInk *fake = reinterpret_cast<TInk *>(&marker);
    EXPECT_EQ(TCMS_ColtransfApplyInkModification(none, fake), fake);
    // There is no value to compare; the test holds if releasing a null handle returns normally.
    TCMS_ColtransfRelease(none);
}

TEST_F(StrategyApi, SettingsAndTheirLimits)
{
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 1, "drvxu", "TCS Inks", "", 1, 0, 3, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    // The limit is 199 characters. One more does not cut the text: the refinement becomes empty
    // although the call still returns 0, so the result does not tell whether the name was kept.
    const std::string n199(199, 'r'), n200(200, 'r');
    EXPECT_EQ(TCMS_ColtransfSetDevLinkRefinement(t, n199.c_str()), 0);
    EXPECT_EQ(TCMS_ColtransfGetDevLinkRefinement(t), n199);
    EXPECT_EQ(TCMS_ColtransfSetDevLinkRefinement(t, n200.c_str()), 0);
    EXPECT_STREQ(TCMS_ColtransfGetDevLinkRefinement(t), "");

    // Policy 1 leaves the CMYK policy as it is; a change resets the tolerance.
    int32_t policy = 0, special = 0;
    double tolerance = -1;
    ASSERT_EQ(TCMS_ColtransfSetCMYKPolicies(t, 0, 1, 2.5), 0);
    ASSERT_EQ(TCMS_ColtransfGetCMYKPolicies(t, &policy, &special, &tolerance), 0);
    EXPECT_EQ(policy, 0);
    EXPECT_EQ(special, 1);
    EXPECT_DOUBLE_EQ(tolerance, 2.5);
    // The stored policy is 0 and the call passes 1; reading it back gives 0, not 1. The two null
    // pointers in the next call show that outputs which are not wanted may be left out.
    ASSERT_EQ(TCMS_ColtransfSetCMYKPolicies(t, 1, 2, 0), 0);
    TCMS_ColtransfGetCMYKPolicies(t, &policy, nullptr, nullptr);
    EXPECT_EQ(policy, 0);

    // Intents are translated when they are set: the user value 0 reads back as 3, just as the user
    // value 1 reads back as 5 after creation.
    EXPECT_EQ(TCMS_ColtransfSetIntent(t, 0), 0);
    int32_t intent = 0;
    TCMS_ColtransfGetInfo(t, nullptr, nullptr, nullptr, &intent, nullptr, nullptr, nullptr);
    EXPECT_EQ(intent, 3);
    EXPECT_EQ(TCMS_ColtransfSetIlluminant(t, ""), 0); // an empty name changes nothing
    EXPECT_STREQ(TCMS_ColtransfGetIlluminant(t), "CIE Illuminant D50");
    EXPECT_EQ(TCMS_ColtransfSetMaxCoverage(t, 280), 0);
    EXPECT_EQ(TCMS_ColtransfGetMaxCoverage(t), 280);
    // The feature set is derived from the settings, so the coverage limit of 280 set above makes
    // MaximumCoverage appear in it.
    EXPECT_EQ(TCMS_ColtransfGetFeatureSet(t).count(TCMS::ColTransfFeature::MaximumCoverage), 1u);
    // A null argument is answered with 1 here, not with the -1 that the next call gives for a
    // preset it cannot find.
    EXPECT_EQ(TCMS_ColtransfSetCleanColors(t, nullptr), 1);
    EXPECT_EQ(TCMS_ColtransfLoadProcessGcr(t, "no such preset"), -1);

    // Standard-book tables: another id is no standard book.
    EXPECT_EQ(TCMS_ColtransfIsBookTableCustom(t, "TCS"), 1);
    EXPECT_EQ(TCMS_ColtransfGetBookTableIndex(t, "TCS"), 0);
    int32_t count = 9;
    EXPECT_EQ(TCMS_ColtransfGetBookTables(t, &count, "TCS"), nullptr);
    EXPECT_EQ(count, 0);
    // An index is accepted although no table with that number has been set up in this test; it is
    // stored as given and the book then counts as custom.
    TCMS_ColtransfSetBookTable(t, 3, "jyxc");
    EXPECT_EQ(TCMS_ColtransfGetBookTableIndex(t, "jyxc"), 3);
    EXPECT_EQ(TCMS_ColtransfIsBookTableCustom(t, "jyxc"), 1);
    // A negative index is ignored, so the 3 set before still stands.
    TCMS_ColtransfSetBookTable(t, -1, "jyxc");
    EXPECT_EQ(TCMS_ColtransfGetBookTableIndex(t, "jyxc"), 3);

    // Curves: an empty curve name adds nothing.
    EXPECT_EQ(TCMS_ColtransfAddDgc(t, "TCS09", "TCS", ""), 0);
    EXPECT_EQ(TCMS_ColtransfGetNrOfDgcs(t), 0);
    const char *a = "x", *b = "x", *c = "x";
    // With an empty list index 0 is already out of range. The call fails and sets the text
    // pointers to null, so they do not keep pointing at "x".
    EXPECT_EQ(TCMS_ColtransfGetDgc(t, 0, &a, &b, &c), -1);
    EXPECT_EQ(a, nullptr);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, OpeningStoredStrategiesKeepsTheirKind)
{
    // A cached open hands out the strategy in the list and counts one more user. The second open
    // below returns the same pointer, so this test owes two releases for it.
    ColTransf *cached = L::TCMS_ColtransfOpenByNameCached(tree.facade, "Multi ink output");
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->GetKind(), 3);
    EXPECT_EQ(L::TCMS_ColtransfOpenByNameCached(tree.facade, "Multi ink output"), cached);
    TCMS_ColtransfRelease(cached);

    // The second user still holds the cached strategy here, so both pointers belong to live
    // objects and their difference shows that this open made an object of its own.
    ColTransf *fresh = L::TCMS_ColtransfOpenByName(tree.facade, "Multi ink output");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, cached);
    EXPECT_EQ(fresh->GetKind(), 3);
    EXPECT_STREQ(TCMS_ColtransfGetName(fresh), "Multi ink output");
    // The use count follows each reference: 1 after opening, 2 after AddRef. The two releases
    // further down match these two.
    EXPECT_EQ(fac()->GetUseCount(fresh), 1);
    EXPECT_EQ(TCMS_ColtransfAddRef(fresh), fresh);
    EXPECT_EQ(fac()->GetUseCount(fresh), 2);
    TCMS_ColtransfRelease(fresh);
    TCMS_ColtransfRelease(fresh);
    TCMS_ColtransfRelease(cached);

    EXPECT_EQ(L::TCMS_ColtransfOpenByName(tree.facade, "no such strategy"), nullptr);
    EXPECT_EQ(L::TCMS_ColtransfOpenByName(nullptr, "Multi ink output"), nullptr);
    EXPECT_EQ(L::TCMS_ColtransfGetArchiveKind(tree.facade, (tree.root + "/none.arc").c_str()), -1);

    // The search is an iteration whose position lives in the caller's variable: it starts at 0 and
    // the same variable goes into each call until null comes back. No filter is set, so the names
    // found must be as many as the factory lists.
    int32_t state = 0;
    std::vector<std::string> found;
    while (const char *name = L::TCMS_ColtransfFind(tree.facade, &state, nullptr, nullptr, 0, false, false, nullptr,
                                                    nullptr, nullptr, nullptr, 0, 0, -1))
        found.push_back(name);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(found.size(), fac()->GetNames().size());
}

// The caller's ink switch mask decides over the strategy's own: a process ink passes through
// unless the mask given switches it off; the absolute intent converts everything.
TEST_F(StrategyApi, ClassifyInksTakesTheCallersMask)
{
    // The user intent 3 is used because the result must depend on the mask; with the absolute
    // intent both inks would be converted whatever the mask says.
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 1, "drvxu", "TCS Inks", "", 1, 0, 3, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    // TCS10 is an ink of the process "TCS Inks", TCS01 is not. The first can pass into its own
    // channel, the second has to be converted.
    auto process = ink("TCS10"), spot = ink("TCS01");
    ASSERT_TRUE(process && spot);
    TInk *one[1] = {process.get()};
    TInk *both[2] = {process.get(), spot.get()};
    // The answer is 0 when no ink needs conversion, 1 when some do and 2 when all do. An empty
    // mask and a null mask both mean that nothing is switched off.
    EXPECT_EQ(TCMS_ColtransfClassifyInks(t, one, 1, ""), 0);
    EXPECT_EQ(TCMS_ColtransfClassifyInks(t, one, 1, nullptr), 0);
    // The mask has one sign for each channel of the process, in the order TCS09, TCS10, TCS12.
    // "+-+" therefore switches TCS10 off, and the ink that passed through before has to be
    // converted.
    EXPECT_EQ(TCMS_ColtransfClassifyInks(t, one, 1, "+-+"), 2);
    // TCS10 passes and TCS01 is converted, which gives the mixed answer 1. With TCS10 switched off
    // below, neither passes and the answer rises to 2.
    EXPECT_EQ(TCMS_ColtransfClassifyInks(t, both, 2, ""), 1);
    EXPECT_EQ(TCMS_ColtransfClassifyInks(t, both, 2, "+-+"), 2);
    EXPECT_EQ(TCMS_ColtransfClassifyInks(nullptr, one, 1, ""), -1);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, InterleavedConversionThroughTheInterface)
{
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 1, "drvxu", "TCS Inks", "", 1, 0, 3, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    // The inputs come in the order TCS12, TCS09, the reverse of their order in the process, so a
    // conversion that copied by position would fail the comparison.
    auto a = ink("TCS12"), b = ink("TCS09");
    ASSERT_TRUE(a && b);
    TInk *inks[2] = {a.get(), b.get()};
    // Two input inks with bytes from 0 to 255 go to three output channels with the same range. The
    // 0 after the 1 is the sample count, which leaves the count to each conversion call.
    ASSERT_EQ(
        TCMS_ColtransfInitConvert(t, inks, nullptr, 2, 2, 0, 255, 3, 0, 255, 1, 0, nullptr, nullptr, "None", 0, 0, 0),
        0);
    ASSERT_EQ(TCMS_ColtransfGetNrOfOutputInks(t), 3);
    // Two samples of two channels each. The first has TCS12 = 10 and TCS09 = 20, so its output is
    // 20, 0, 10; the second has 30 and 40 and gives 40, 0, 30.
    const uint8_t in[4] = {10, 20, 30, 40};
    uint8_t out[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(TCMS_ColtransfConvertInterleaved(t, in, out, 2), 0);
    // Output channels TCS09, TCS10, TCS12.
    const uint8_t expected[6] = {20, 0, 10, 40, 0, 30};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
    const uint8_t flags[2] = {1, 1};
    EXPECT_EQ(TCMS_ColtransfNeedsConversion(t, flags), 0);
    // The prepared conversion ends here. The single ink calls below do not need one; they work on
    // the strategy alone.
    EXPECT_EQ(TCMS_ColtransfEndConvert(t, 0), 0);

    // One byte for each of the three output inks. TCS09 is the first channel, so the ink at full
    // strength gives 255 in values[0]; the marker 9 in the other output has to become 0.
    uint8_t values[3] = {};
    int32_t stabilized = 9;
    EXPECT_EQ(TCMS_ColtransfConvertInk(t, b.get(), values, 3, &stabilized), 0);
    EXPECT_EQ(values[0], 255);
    EXPECT_EQ(stabilized, 0);
    // The capacity is checked against the three output inks, so a buffer of two is refused rather
    // than filled in part.
    EXPECT_EQ(TCMS_ColtransfConvertInk(t, b.get(), values, 2, nullptr), -1); // too small
    EXPECT_EQ(TCMS_ColtransfInkIsProcessInk(t, "TCS", "TCS10"), 1);
    EXPECT_EQ(TCMS_ColtransfInkIsProcessInk(t, "TCS", "TCS01"), 0);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, AdvancedItemsAreWrittenOneLineEach)
{
    const char *books[2] = {"TCS", "TCS"}, *inks[2] = {"TCS09", "TCS12"};
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 1, "drvxu", "TCS Inks", "", 1, 0, 3, 2, books, inks);
    ASSERT_NE(t, nullptr);
    qxtest::ErrorCapture cap;
    // The creation call has already listed TCS09, and an ink can have one advanced item, so the
    // attempt to add it again fails and leaves a message.
    EXPECT_EQ(TCMS_ColtransfAddAdvItem(t, -1, "TCS09", "TCS", nullptr, 0), -1);
    EXPECT_TRUE(cap.saw("Ink already in list"));
    const std::string path = tree.dir / "items.txt";
    ASSERT_EQ(TCMS_ColtransfWriteAdvItems(t, path.c_str()), 0);
    std::ifstream in(path);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        // Each line read has to carry the option text. Together with the count of 2 this shows
        // that no heading, blank line or broken line is written between the items.
        EXPECT_NE(line.find("Keep in output"), std::string::npos) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 2);
    // The folders of the path are not created on the way; a file that cannot be opened gives -1.
    EXPECT_EQ(TCMS_ColtransfWriteAdvItems(t, (tree.dir / "no/such/folder/items.txt").c_str()), -1);
    // Moving item 0 to place 1 turns TCS09, TCS12 into TCS12, TCS09. The removal below then takes
    // TCS12, the item now in front.
    EXPECT_EQ(TCMS_ColtransfMoveAdvItem(t, 0, 1), 0);
    char buffer[16];
    TCMS_ColtransfGetAdvItemInk(t, 0, buffer, sizeof buffer);
    EXPECT_STRCASEEQ(buffer, "TCS12");
    EXPECT_EQ(TCMS_ColtransfRemoveAdvItem(t, 0), 0);
    EXPECT_EQ(TCMS_ColtransfGetNrOfAdvItems(t), 1);
    TCMS_ColtransfRelease(t);
}

// A plain TEST: splitting a text needs neither the library nor the database, so no tree is built.
TEST(StrategyHelpers, SplitInkSpec)
{
    // The text is split at the slash and ends at a carriage return. "TCS/TCS 01\rrest" therefore
    // gives the ink "TCS 01", while in "cr\r/late" the slash comes after the end and counts as
    // missing. Either half may be empty.
    struct Case {
        const char *text;
        int32_t result;
        const char *book, *ink;
    } cases[] = {
        {"TCS/TCS01", 0, "TCS", "TCS01"}, {"TCS/TCS 01\rrest", 0, "TCS", "TCS 01"},
        {"/ink", 0, "", "ink"},           {"book/", 0, "book", ""},
        {"no slash", -1, "", ""},         {"cr\r/late", -1, "", ""},
    };
    for (const Case &c : cases) {
        // Both buffers start with "x", so the rows expecting empty strings prove that a failed
        // split clears them.
        char book[32] = "x", ink[32] = "x";
        EXPECT_EQ(TCMS_ColtransfSplitInkSpec(c.text, book, ink, sizeof book), c.result) << c.text;
        EXPECT_STREQ(book, c.book) << c.text;
        EXPECT_STREQ(ink, c.ink) << c.text;
    }
    // The call takes one size for both buffers, so it has to be the size of the smaller one.
    // "longbook" does not fit into 4 bytes with its end, and the split is refused instead of
    // shortened.
    char small[4], ink[32];
    EXPECT_EQ(TCMS_ColtransfSplitInkSpec("longbook/x", small, ink, sizeof small), -1);
    EXPECT_EQ(TCMS_ColtransfSplitInkSpec(nullptr, small, ink, sizeof small), -1);
}

TEST(StrategyHelpers, InkModificationObjects)
{
    const double percentages[2] = {50, 100};
    // A flat table with three values for each percentage: 40, 90, 1 belong to 50 % and 2, 3, 4 to
    // 100 %. Value 2 of entry 1 is therefore element 1 * 3 + 2 = 5, which is 4.
    const double table[6] = {40, 90, 1, 2, 3, 4};
    TInkModification *m = TCMS_InkModificationNew("TCS", "TCS01", 2, percentages, table, -1);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(TCMS_InkModificationGetBook(m), "TCS");
    EXPECT_STREQ(TCMS_InkModificationGetInk(m), "TCS01");
    EXPECT_EQ(TCMS_InkModificationGetCount(m), 2);
    EXPECT_DOUBLE_EQ(TCMS_InkModificationGetPercentage(m, 1), 100);
    EXPECT_DOUBLE_EQ(TCMS_InkModificationGetValue(m, 1, 2), 4);
    // The caller owns the object and gives it back through the interface's own delete call, which
    // also accepts null, as the end of the test shows.
    TCMS_InkModificationDelete(m);
    // An empty book, a count of zero and missing percentages are each refused with null, so
    // nothing is left to delete after these calls.
    EXPECT_EQ(TCMS_InkModificationNew("", "TCS01", 2, percentages, table, -1), nullptr);
    EXPECT_EQ(TCMS_InkModificationNew("TCS", "TCS01", 0, percentages, table, -1), nullptr);
    EXPECT_EQ(TCMS_InkModificationNew("TCS", "TCS01", 2, nullptr, table, -1), nullptr);
    EXPECT_EQ(TCMS_InkModificationGetCount(nullptr), -1);
    TCMS_InkModificationDelete(nullptr);
}

TEST_F(StrategyApi, StrategiesKeepTheirOwnStabilisationParameters)
{
    // The kind is 2, and it matters further down: the defaults of the stabilisation parameters are
    // tested against the kind of the strategy.
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 2, "drvxu", "TCS Inks", "", 1, 0, 3, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    const TStabilizePar *own = TCMS_ColtransfGetStabilizePar(t);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->IsDefault(2));
    TStabilizePar *p = TCMS_StabilizeParNew(2);
    // The first argument ends up in useMaxInks and the second in maxInks; both are looked at again
    // after the strategy has been saved and reopened.
    p->SetMaxInks(true, 3, 1.0);
    EXPECT_EQ(TCMS_ColtransfSetStabilizePar(t, p), 0);
    // The caller's object is changed after it was handed over. If the strategy held the pointer
    // instead of its own values, the change would show in the next check.
    p->SetMaxInks(false, 4, 0.0);
    EXPECT_TRUE(TCMS_ColtransfGetStabilizePar(t)->useMaxInks); // the strategy kept a copy
    // Null is refused and does not clear the parameters: the strategy saved below still brings
    // back useMaxInks and the limit of 3.
    EXPECT_EQ(TCMS_ColtransfSetStabilizePar(t, nullptr), -1);
    // Deleted before the strategy is saved, so the values that come back cannot have been read
    // from this object.
    TCMS_StabilizeParDelete(p);
    EXPECT_EQ(TCMS_ColtransfSetUseStabilize(t, 1), 0);
    EXPECT_EQ(TCMS_ColtransfGetUseStabilize(t), 1);

    // The parameters are stored with the strategy and come back with it.
    ASSERT_EQ(TCMS_ColtransfSave(t, "Stabilised", 0), 0);
    ColTransf *back = L::TCMS_ColtransfOpenByName(tree.facade, "Stabilised");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(TCMS_ColtransfGetStabilizePar(back), nullptr);
    EXPECT_TRUE(TCMS_ColtransfGetStabilizePar(back)->useMaxInks);
    EXPECT_EQ(TCMS_ColtransfGetStabilizePar(back)->maxInks, 3);
    EXPECT_EQ(TCMS_ColtransfGetUseStabilize(back), 1);
    // A reset gives the parameters of the kind again.
    EXPECT_EQ(TCMS_ColtransfReset(back, ""), 0);
    EXPECT_TRUE(TCMS_ColtransfGetStabilizePar(back)->IsDefault(2));
    TCMS_ColtransfRelease(back);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, AdvancedItemsAreRecalculated)
{
    ColTransf *t = L::TCMS_ColtransfOpenByName(tree.facade, "Multi ink output");
    ASSERT_NE(t, nullptr);
    // Custom values for the item, one number per entry with the count passed along. They differ
    // from what the recalculation gives, so it can be seen whether they were replaced.
    const double percent[4] = {0, 50, 100, 0};
    ASSERT_EQ(TCMS_ColtransfAddAdvItem(t, -1, "TCS10", "TCS", nullptr, 0), 0);
    // The index is looked up rather than assumed, because the stored strategy may bring advanced
    // items of its own.
    const int32_t at = TCMS_ColtransfFindAdvItem(t, "TCS10", "TCS");
    ASSERT_GE(at, 0);
    // The change call wants the position of an option, not its number, so number 4 is first
    // translated into its position in this item's list.
    ASSERT_EQ(TCMS_ColtransfChangeAdvItem(t, at, "TCS10", "TCS", TCMS_ColtransfFindAdvItemOption(t, at, 4), percent, 4),
              0);
    const int32_t n = TCMS_ColtransfGetNrOfAdvItems(t);

    // A list naming an item that is not there changes nothing.
    EXPECT_EQ(TCMS_ColtransfRefineAdvItems(t, {at, n}, 3, nullptr), -1);
    EXPECT_EQ(TCMS_ColtransfGetAdvItemOptionNumber(t, at), 4);
    EXPECT_EQ(TCMS_ColtransfRefineAdvItems(nullptr, {0}, 3, nullptr), -1);
    EXPECT_EQ(TCMS_ColtransfRefineAllAdvItems(nullptr, 3, nullptr), -1);

    // Level 1 leaves custom values; level 2 takes the strategy's values of the ink.
    ASSERT_EQ(TCMS_ColtransfRefineAdvItems(t, {at}, 1, nullptr), 0);
    EXPECT_EQ(TCMS_ColtransfGetAdvItemOptionNumber(t, at), 4);
    // The callback gets no user pointer. A static vector can be reached by a lambda without
    // captures; it is cleared first because it would keep its contents if the test ran again in
    // the same process.
    static std::vector<float> seen;
    seen.clear();
    // Progress is reported once for each of the n items and ends at 100 percent.
    ASSERT_EQ(TCMS_ColtransfRefineAllAdvItems(t, 2, [](int64_t, float p) { seen.push_back(p); }), 0);
    ASSERT_EQ(seen.size(), size_t(n));
    EXPECT_FLOAT_EQ(seen.back(), 100.0f);
    // The custom option 4 has given way to 13, the number of an item whose values were
    // recalculated.
    EXPECT_EQ(TCMS_ColtransfGetAdvItemOptionNumber(t, at), 13);
    // One element more than there are output inks, filled with -1, so the zeros compared below
    // must have been written by the call.
    std::vector<double> values(size_t(TCMS_ColtransfGetNrOfOutputInks(t)) + 1, -1);
    ASSERT_EQ(TCMS_ColtransfGetAdvItemValues(t, at, values.data()), 0);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 100); // the destination's own ink
    EXPECT_EQ(values[2], 0);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, ConversionPreparedForACountConvertsThatCount)
{
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 1, "drvxu", "TCS Inks", "", 1, 0, 3, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    auto a = ink("TCS12");
    ASSERT_TRUE(a);
    TInk *inks[1] = {a.get()};
    // Three samples are offered although the first conversion is prepared for two; the third shows
    // whether the prepared count is kept.
    const uint8_t in[3] = {10, 20, 30};
    // Prepared for two samples: two are converted whatever count is asked for.
    ASSERT_EQ(
        TCMS_ColtransfInitConvert(t, inks, nullptr, 1, 1, 0, 255, 3, 0, 255, 1, 2, nullptr, nullptr, "None", 0, 0, 0),
        0);
    // Three samples of three channels. TCS12 is the third channel, so its values land in elements
    // 2, 5 and 8.
    uint8_t out[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    // The count passed is 0, which would be refused without a prepared count. The 2 given at
    // preparation takes its place.
    EXPECT_EQ(TCMS_ColtransfConvertInterleaved(t, in, out, 0), 0);
    EXPECT_EQ(out[2], 10);
    EXPECT_EQ(out[5], 20);
    EXPECT_EQ(out[8], 9); // the third sample is not touched
    // The first preparation is closed before the strategy is prepared again with other settings.
    EXPECT_EQ(TCMS_ColtransfEndConvert(t, 0), 0);
    // Prepared for no count: the count of each call, and none is refused.
    ASSERT_EQ(
        TCMS_ColtransfInitConvert(t, inks, nullptr, 1, 1, 0, 255, 3, 0, 255, 1, 0, nullptr, nullptr, "None", 0, 0, 0),
        0);
    {
        // The capture is confined to this block, so it covers the one call that is expected to
        // fail.
        qxtest::ErrorCapture errors;
        EXPECT_EQ(TCMS_ColtransfConvertInterleaved(t, in, out, 0), -1);
    }
    // Elements 2 and 5 still hold results of the first run. Filling the buffer again makes sure
    // that what is read next comes from this conversion.
    std::fill(std::begin(out), std::end(out), uint8_t(9));
    EXPECT_EQ(TCMS_ColtransfConvertInterleaved(t, in, out, 3), 0);
    EXPECT_EQ(out[8], 30);
    EXPECT_EQ(TCMS_ColtransfEndConvert(t, 0), 0);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, MeasuredChartsThroughTheStrategy)
{
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 1, "drvxu", "TCS Inks", "", 1, 0, 3, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    // Percentages whose bytes lie near a half: the even neighbour.
    const double rows[4][3] = {{50, 0, 0}, {10, 0, 0}, {30, 0, 0}, {20, 100, 0}};
    const double zero[3] = {0, 0, 0};
    // The chart takes arrays of row pointers, one pointer for each sample, not one flat table.
    const double *values[4] = {rows[0], rows[1], rows[2], rows[3]};
    const double *lab[4] = {zero, zero, zero, zero};
    char message[256] = "";
    std::unique_ptr<TCgats> chart(
        TCMS_CgatsNewFromData(100, 0, 4, nullptr, 3, values, lab, nullptr, nullptr, 0, nullptr, message));
    ASSERT_NE(chart, nullptr) << message;
    // A pointer that is not null and does not belong to a chart. It is there to be overwritten; it
    // must neither be read nor handed to an owner before the call has succeeded.
    TCgats *out = reinterpret_cast<TCgats *>(&message);
    ASSERT_EQ(TCMS_ColtransfConvertCgats(t, chart.get(), &out, 1, 0, "None", nullptr), 0);
    ASSERT_NE(out, nullptr);
    // The converted chart belongs to the caller, so an owner takes it as soon as it is known to be
    // there.
    std::unique_ptr<TCgats> result(out);
    ASSERT_EQ(result->GetNrOfSamples(0), 4);
    // 50 % is 127.5 and becomes 128, 10 % is 25.5 and becomes 26, 30 % is 76.5 and becomes 76,
    // where rounding a half upwards would give 77. The last row, 20 % and 100 %, hits 51 and 255
    // exactly.
    const int expected[4][3] = {{128, 0, 0}, {26, 0, 0}, {76, 0, 0}, {51, 255, 0}};
    for (int i = 0; i < 4; ++i) {
        double got[3] = {};
        ASSERT_EQ(result->GetDeviceValues(0, i, got), 0);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], expected[i][c] / 2.55, 1e-3) << i << " " << c;
        double l[3] = {};
        ASSERT_EQ(result->GetLab(0, i, l), 0);
        EXPECT_GT(l[0], 0.0) << i; // the source process's colour, not the chart's zeros
    }

    // Failures leave the holder empty.
    out = reinterpret_cast<TCgats *>(&message);
    EXPECT_EQ(TCMS_ColtransfConvertCgats(t, nullptr, &out, 1, 0, nullptr, nullptr), -11);
    EXPECT_EQ(out, nullptr);
    // A copy is spoiled, so the original chart stays without an error.
    TCgats broken(*chart);
    broken.SetError(3);
    ASSERT_NE(broken.GetError(), 0);
    out = reinterpret_cast<TCgats *>(&message);
    // A chart that carries an error gives -1, unlike the missing chart with -11. Both set the
    // result pointer to null, so a caller may hand it to an owner without looking at the code
    // first.
    EXPECT_EQ(TCMS_ColtransfConvertCgats(t, &broken, &out, 1, 0, nullptr, nullptr), -1);
    EXPECT_EQ(out, nullptr);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, ChartsOfNamedInksThroughTheStrategy)
{
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 1, "drvxu", "TCS Inks", "", 1, 0, 3, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    // The chart lists its inks in the reverse of their process order, so values have to find their
    // channel by ink and not by column.
    const char *inks[2] = {"TCS12", "TCS09"}, *books[2] = {"TCS", "TCS"};
    const double rows[3][2] = {{100, 0}, {0, 40}, {0, 0}};
    const double zero[3] = {0, 0, 0};
    const double *values[3] = {rows[0], rows[1], rows[2]};
    const double *lab[3] = {zero, zero, zero};
    char message[256] = "";
    std::unique_ptr<TCgats> chart(L::TCMS_CgatsNewFromInks(tree.facade, 100, 0, 3, 2, inks, books, values, lab, nullptr,
                                                           nullptr, 0, nullptr, message));
    ASSERT_NE(chart, nullptr) << message;
    ASSERT_TRUE(chart->HasSpotsOnly(0));

    // Through the strategy into device values: the inks pass into their own channels.
    TCgats *out = nullptr;
    // The first 1 sends the chart through the strategy, the second asks for device values in the
    // result. The calls below switch each of them off in turn.
    ASSERT_EQ(TCMS_ColtransfConvertCgats(t, chart.get(), &out, 1, 1, nullptr, nullptr), 0);
    std::unique_ptr<TCgats> converted(out);
    // Column 0 of the chart is TCS12, so its 100 appears in the third channel; column 1 is TCS09,
    // so its 40 appears in the first. The empty sample stays empty.
    const double expected[3][3] = {{0, 0, 100}, {40, 0, 0}, {0, 0, 0}}; // TCS09, TCS10, TCS12
    for (int i = 0; i < 3; ++i) {
        double got[3] = {};
        ASSERT_EQ(converted->GetDeviceValues(0, i, got), 0);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], percent_to_byte_percent(expected[i][c]), 1e-3) << i << " " << c;
    }
    // A process refinement that cannot be opened is skipped.
    {
        qxtest::ErrorCapture cap;
        out = nullptr;
        // The unknown refinement does not make the call fail, so its result has to equal the
        // conversion without one, here to the last digit.
        ASSERT_EQ(TCMS_ColtransfConvertCgats(t, chart.get(), &out, 1, 1, "no such refinement", nullptr), 0);
        std::unique_ptr<TCgats> same(out);
        double a[3] = {}, b[3] = {};
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(same->GetDeviceValues(0, i, a), 0);
            ASSERT_EQ(converted->GetDeviceValues(0, i, b), 0);
            for (int c = 0; c < 3; ++c)
                EXPECT_DOUBLE_EQ(a[c], b[c]) << i << " " << c;
        }
    }
    // Without the device output every output byte is the marker 66. A process ink is coloured
    // at its coverage through the source process, another ink by its own colour.
    const char *mixed_inks[2] = {"TCS01", "TCS09"};
    // The first sample has just the spot ink at full strength, the second just the process ink at
    // 40 %, so each of the two ways of colouring is seen alone.
    const double mixed_rows[2][2] = {{100, 0}, {0, 40}};
    const double *mixed_values[2] = {mixed_rows[0], mixed_rows[1]};
    std::unique_ptr<TCgats> mixed(L::TCMS_CgatsNewFromInks(tree.facade, 100, 0, 2, 2, mixed_inks, books, mixed_values,
                                                           lab, nullptr, nullptr, 0, nullptr, message));
    ASSERT_NE(mixed, nullptr) << message;
    out = nullptr;
    ASSERT_EQ(TCMS_ColtransfConvertCgats(t, mixed.get(), &out, 1, 0, nullptr, nullptr), 0);
    std::unique_ptr<TCgats> marked(out);
    double got[3] = {}, ink_lab[3] = {}, ink_xyz[3] = {};
    ASSERT_EQ(marked->GetDeviceValues(0, 0, got), 0);
    // The marker is a byte, while the chart returns percentages: 66 / 2.55 is about 25.88.
    EXPECT_NEAR(got[0], 66 / 2.55, 1e-3);
    auto spot = ink("TCS01");
    ASSERT_TRUE(spot);
    // The ink's own colour is that of full strength, which is why the spot sample stands at 100 %
    // in the chart.
    ASSERT_EQ(TCMS_ColtransfInkToLabXYZ(spot.get(), ink_lab, ink_xyz), 0);
    ASSERT_EQ(marked->GetLab(0, 0, got), 0);
    EXPECT_NEAR(got[0], ink_lab[0], 0.01);
    EXPECT_NEAR(got[1], ink_lab[1], 0.01);
    TProc *source = tree.fac()->GetProc("TCS Inks");
    ASSERT_NE(source, nullptr);
    // Device values run the other way round: 1.0 is no ink. 40 % is byte 102, and 1 - 102 / 255
    // gives 0.6 for the first channel, while the other two stay without ink.
    const double device[3] = {1.0 - 102 / 255.0, 1.0, 1.0}; // TCS09 at 40 %
    double want[3] = {}, want_xyz[3] = {};
    ASSERT_EQ(TCMS_ColtransfDevToLabXYZ(device, source, want, want_xyz), 0);
    // The process was taken from the factory and goes back there once the colour has been
    // computed.
    tree.fac()->ReleaseProc(source);
    ASSERT_EQ(marked->GetLab(0, 1, got), 0);
    EXPECT_NEAR(got[0], want[0], 0.01);
    EXPECT_NEAR(got[2], want[2], 0.01);
    // Named inks need the strategy.
    out = nullptr;
    // Without the strategy the inks cannot be assigned to channels; the call has its own code for
    // this, -10, and leaves the result null.
    EXPECT_EQ(TCMS_ColtransfConvertCgats(t, chart.get(), &out, 0, 1, nullptr, nullptr), -10);
    EXPECT_EQ(out, nullptr);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, ChartsShowTheSubstrateForAnInkKeptOutOfTheProof)
{
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 1, "drvxu", "TCS Inks", "", 1, 0, 3, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    const char *inks[2] = {"TCS01", "TCS12"}, *books[2] = {"TCS", "TCS"};
    // Sample 0 is the spot ink at full strength, sample 1 the process ink at 60 % and sample 2
    // bare paper, which serves as the reference for the substrate.
    const double rows[3][2] = {{100, 0}, {0, 60}, {0, 0}};
    const double zero[3] = {0, 0, 0};
    const double *values[3] = {rows[0], rows[1], rows[2]};
    const double *lab[3] = {zero, zero, zero};
    char message[256] = "";
    std::unique_ptr<TCgats> chart(L::TCMS_CgatsNewFromInks(tree.facade, 100, 0, 3, 2, inks, books, values, lab, nullptr,
                                                           nullptr, 0, nullptr, message));
    ASSERT_NE(chart, nullptr) << message;
    // The lambda returns nothing because an ASSERT needs a void function. A failed one leaves just
    // the lambda; the test goes on with the zeros that its arrays started with.
    auto convert = [&](double out[3][3]) {
        TCgats *result = nullptr;
        ASSERT_EQ(TCMS_ColtransfConvertCgats(t, chart.get(), &result, 1, 0, nullptr, nullptr), 0);
        std::unique_ptr<TCgats> owned(result);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(owned->GetLab(0, i, out[i]), 0) << i;
    };
    double before[3][3] = {}, after[3][3] = {};
    convert(before);
    // The ink at full strength shows its own colour, not the paper's.
    EXPECT_GT(std::abs(before[0][0] - before[2][0]) + std::abs(before[0][1] - before[2][1]) +
                  std::abs(before[0][2] - before[2][2]),
              1.0);

    // The ink's advanced item keeps it out of the proof: its sample shows the substrate, the
    // other ink is untouched.
    ASSERT_EQ(TCMS_ColtransfAddAdvItem(t, -1, "TCS01", "TCS", nullptr, 0), 0);
    const int32_t item = TCMS_ColtransfFindAdvItem(t, "TCS01", "TCS");
    ASSERT_GE(item, 0);
    // Number 8 is the option that keeps an ink out of the proof. As the change call works with
    // positions, its place in this item's list is looked up; it takes no values, hence null and 0.
    const int32_t position = TCMS_ColtransfFindAdvItemOption(t, item, 8);
    ASSERT_GE(position, 0);
    ASSERT_EQ(TCMS_ColtransfChangeAdvItem(t, item, "TCS01", "TCS", position, nullptr, 0), 0);
    ASSERT_EQ(TCMS_ColtransfGetAdvItemOptionNumber(t, item), 8);
    convert(after);
    // Each sample is compared with the first run: the spot sample with the paper of that run, the
    // other two with themselves. The narrow tolerance allows for no visible shift.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(after[0][c], before[2][c], 1e-9) << c;
        EXPECT_NEAR(after[1][c], before[1][c], 1e-9) << c;
        EXPECT_NEAR(after[2][c], before[2][c], 1e-9) << c;
    }
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, SavedStrategiesReadBackWithTheirSettings)
{
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 3, "drvxu", "TCS Inks", "", 1, 0, 3, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(TCMS_ColtransfSetMaxCoverage(t, 270), 0);
    ASSERT_EQ(TCMS_ColtransfSetDevLinkRefinement(t, "warm"), 0);
    // The call allocates the text and returns a result above zero. The matching free call has to
    // take it back, not delete or free.
    char *text = nullptr;
    ASSERT_GT(TCMS_ColtransfGetText(t, &text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find("270"), std::string::npos);
    TCMS_ColtransfFreeText(text);

    ASSERT_EQ(TCMS_ColtransfSave(t, "Api saved", 0), 0);
    // The strategy is opened as an object of its own while the first is still in use, so its
    // settings come from what was saved.
    ColTransf *back = L::TCMS_ColtransfOpenByName(tree.facade, "Api saved");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetKind(), 3);
    EXPECT_EQ(TCMS_ColtransfGetMaxCoverage(back), 270);
    EXPECT_STREQ(TCMS_ColtransfGetDevLinkRefinement(back), "warm");

    // Reset: defaults again, the name stays.
    EXPECT_EQ(TCMS_ColtransfReset(back, ""), 0);
    EXPECT_EQ(TCMS_ColtransfGetMaxCoverage(back), 0);
    EXPECT_STREQ(TCMS_ColtransfGetName(back), "Api saved");
    // A file read into a strategy replaces its settings.
    const std::string file = tree / "w/coltrfrm/Api%20saved.ctr";
    EXPECT_EQ(TCMS_ColtransfLoadFile(back, file.c_str()), 0);
    EXPECT_EQ(TCMS_ColtransfGetMaxCoverage(back), 270);
    EXPECT_EQ(TCMS_ColtransfLoadFile(back, (tree.dir / "absent.ctr").c_str()), -1);

    // Archives carry their kind.
    const std::string archive = tree.dir / "saved.arc";
    // The export takes the object as it stands after loading, with kind 3, which the archive then
    // reports without being imported.
    ASSERT_EQ(TCMS_ColtransfExport(back, archive.c_str(), nullptr, 0), 0);
    EXPECT_EQ(L::TCMS_ColtransfGetArchiveKind(tree.facade, archive.c_str()), 3);
    // The caller's shared pointer keeps the import information alive; the pointer returned is
    // merely a look at it and is not deleted.
    std::shared_ptr<TCMS::ColTransfImportInfo> info;
    EXPECT_NE(TCMS_ColtransfGetImportInfo(info, tree.facade, archive.c_str(), 3), nullptr);
    EXPECT_EQ(TCMS_ColtransfGetImportInfo(info, nullptr, archive.c_str(), 3), nullptr);
    TCMS_ColtransfRelease(back);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, MultichannelOutputSwitchesInksOff)
{
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 3, "drvxu", "TCS Inks", "", 1, 0, 3, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    // The list is a copy with one entry for each ink of the process, all switched on. Changing an
    // entry has no effect until the list is handed back.
    std::vector<TCMSMultiChannelInk> inks = TCMS_ColtransfGetMultiChannelInks(t);
    ASSERT_EQ(inks.size(), 3u);
    for (const TCMSMultiChannelInk &e : inks)
        EXPECT_EQ(e.value, 1) << e.ink;
    inks[1].value = 0;
    ASSERT_EQ(TCMS_ColtransfSetMultiChannelInks(t, inks, 0, 0, nullptr), 0);
    const std::vector<TCMSMultiChannelInk> back = TCMS_ColtransfGetMultiChannelInks(t);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].value, 1);
    EXPECT_EQ(back[1].value, 0);
    // The order of the entries is kept, so index 1 still means the same ink after the round trip.
    EXPECT_EQ(back[1].ink, inks[1].ink);
    // The update keeps the user's choice: the ink switched off above stays off.
    EXPECT_EQ(TCMS_ColtransfUpdateMultiChannelInks(t, 0, nullptr), 0);
    EXPECT_EQ(TCMS_ColtransfGetMultiChannelInks(t)[1].value, 0);
    // A list has to name all three inks; with one missing it is refused.
    inks.pop_back();
    EXPECT_EQ(TCMS_ColtransfSetMultiChannelInks(t, inks, 0, 0, nullptr), -1);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, ChartsOnASubstrateColourUseATemporaryCorrectionGroup)
{
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 1, "drvxu", "TCS Inks", "", 1, 0, 3, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    // Sample 0 has no ink and shows the substrate itself, sample 1 has half of the first ink. The
    // zero colours fill the chart's Lab columns and must not appear in the result.
    const double paper[3] = {0, 0, 0}, half[3] = {50, 0, 0}, zero[3] = {0, 0, 0};
    const double *values[2] = {paper, half}, *lab[2] = {zero, zero};
    char message[256] = "";
    std::unique_ptr<TCgats> chart(
        TCMS_CgatsNewFromData(100, 0, 2, nullptr, 3, values, lab, nullptr, nullptr, 0, nullptr, message));
    ASSERT_NE(chart, nullptr) << message;
    // The chart is converted again on each call, because the strategy gets a substrate colour
    // between the measurements.
    auto sample_lab = [&](int sample, double *out) {
        TCgats *result = nullptr;
        ASSERT_EQ(TCMS_ColtransfConvertCgats(t, chart.get(), &result, 1, 0, nullptr, nullptr), 0);
        std::unique_ptr<TCgats> owned(result);
        ASSERT_EQ(owned->GetLab(0, sample, out), 0);
    };
    double white[2][3] = {}, tinted[2][3] = {};
    sample_lab(0, white[0]);
    sample_lab(1, white[1]);
    EXPECT_GT(white[0][0], white[1][0]); // paper is lighter than half an ink
    ASSERT_EQ(TCMS_ColtransfSetSubstrateColor(t, "TCS", "TCS01"), 0);
    std::string book, name;
    ASSERT_EQ(TCMS_ColtransfGetSubstrateColor(t, &book, &name), 0);
    EXPECT_EQ(name, "TCS01");
    sample_lab(0, tinted[0]);
    sample_lab(1, tinted[1]);
    // The source process on the substrate gives every sample a colour (the ink process's model
    // decides how far the substrate shows).
    for (int i = 0; i < 2; ++i)
        EXPECT_GT(tinted[i][0], 0.0) << i;
    // The temporary correction group is gone again.
    EXPECT_EQ(tree.lib()->GetCorPitDb()->GetTemp("_tmp_wfc_convertcgats_"), nullptr);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, ChartsSimulateTheDotGainOfTheirInks)
{
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 1, "drvxu", "TCS Inks", "", 1, 0, 3, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    const double half[3] = {50, 0, 0}, zero[3] = {0, 0, 0};
    const double *values[1] = {half}, *lab[1] = {zero};
    char message[256] = "";
    std::unique_ptr<TCgats> chart(
        TCMS_CgatsNewFromData(100, 0, 1, nullptr, 3, values, lab, nullptr, nullptr, 0, nullptr, message));
    ASSERT_NE(chart, nullptr) << message;
    // The code is handed back instead of being asserted, because the last call is meant to fail.
    // On failure the output stays unchanged, and the owner simply holds null.
    auto lightness = [&](double *out) {
        TCgats *result = nullptr;
        const int32_t r = TCMS_ColtransfConvertCgats(t, chart.get(), &result, 1, 0, nullptr, nullptr);
        std::unique_ptr<TCgats> owned(result);
        double l[3] = {};
        if (r == 0 && owned->GetLab(0, 0, l) == 0)
            *out = l[0];
        return r;
    };
    double plain = 0, gained = 0;
    ASSERT_EQ(lightness(&plain), 0);
    // The curve lives in the curve root beside the colour database.
    const std::string curves = tree.dir / "qx_data_dgc_v010";
    // The folder has to exist before the copy. Both calls throw on an error, so a curve that could
    // not be put in place is not mistaken for a curve without effect.
    std::filesystem::create_directories(curves);
    std::filesystem::copy_file(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata/r/pit/offset_coated.dgc",
                               curves + "/offset_coated.dgc");
    ASSERT_EQ(TCMS_ColtransfAddDgc(t, "TCS09", "TCS", "offset_coated"), 0);
    ASSERT_EQ(lightness(&gained), 0);
    // Compared with the lightness taken before the curve was added; the margin of 0.5 keeps
    // rounding from passing as dot gain.
    EXPECT_LT(gained, plain - 0.5); // more ink on paper: darker
    // A curve that cannot be loaded fails the colour step.
    ASSERT_EQ(TCMS_ColtransfAddDgc(t, "TCS09", "TCS", "no such curve"), 0);
    qxtest::ErrorCapture cap;
    EXPECT_EQ(lightness(&gained), -8);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, ExtraOutputInks)
{
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 3, "drvxu", "TCS Inks", "", 1, 0, 3, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->AddExtraOutputInk("TCS", "TCS01", 0), 0);
    // Entered straight into the list, so an ink that is not in the database can stand beside the
    // first one, as in a strategy whose ink was deleted later.
    t->extraOutputInks.push_back(std::make_unique<ExtraOutputInkInfo>(tree.lib(), "TCS", "TCS_absent", -1));
    // The count takes in entries whose ink cannot be found. Whether an entry can be used is told
    // by its flag: 1 for TCS01, 0 for the absent ink.
    EXPECT_EQ(TCMS_ColtransfGetNrOfExtraOutputInks(t), 2);
    std::string book, name;
    EXPECT_EQ(TCMS_ColtransfGetExtraOutputInk(t, 0, &book, &name), 0);
    EXPECT_EQ(name, "TCS01");
    EXPECT_EQ(TCMS_ColtransfGetExtraOutputInkIndex(t, 0), 0);
    EXPECT_EQ(TCMS_ColtransfGetExtraOutputInkFlag(t, 0), 1);
    EXPECT_EQ(TCMS_ColtransfGetExtraOutputInkFlag(t, 1), 0);
    // Filled with 9, which is neither a channel number of this process nor the -1 for "none", so
    // values that were not written would be noticed.
    int32_t table[3] = {9, 9, 9};
    EXPECT_EQ(TCMS_ColtransfMapExtraOutputInks(t, table, 3), 1);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], -1);
    qxtest::ErrorCapture cap;
    EXPECT_EQ(TCMS_ColtransfGetExtraOutputInk(t, 1, &book, &name), -1);
    EXPECT_TRUE(cap.saw("TCMS_ColtransfGetExtraOutputInk : Extra output ink number 1 from strategy  not found in "
                        "database."));
    // Index 2 lies past both entries. The name is emptied, so TCS01 from the earlier call does not
    // survive the failure.
    EXPECT_EQ(TCMS_ColtransfGetExtraOutputInk(t, 2, &book, &name), -1);
    EXPECT_EQ(name, "");
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, StandardBookTablesCountAsTheSwopOption)
{
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 1, "drvxu", "TCS Inks", "", 1, 0, 3, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    // Longer than a stored table name may be; the checks below expect its first 99 characters.
    const std::string long_name(120, 't');
    // The tables are put in by hand, and three fields have to agree: the names, their count and
    // the chosen index. Slot 0 is the one that belongs to the book "wqz1000c".
    t->specialBookTables[0] = {"Table A", long_name};
    t->specialBookTableCount[0] = 2;
    t->specialBookTableIndex[0] = 0;
    ASSERT_EQ(TCMS_ColtransfAddAdvItem(t, -1, "100 C", "wqz1000c", nullptr, 0), 0) << t->message;
    const int32_t item = TCMS_ColtransfFindAdvItem(t, "100 C", "wqz1000c");
    ASSERT_GE(item, 0);
    // Position 0 of the item's options carries the number 2, the option that takes the book's
    // table; the next call confirms this with 1.
    ASSERT_EQ(TCMS_ColtransfGetAdvItemOption(t, item), 0);
    EXPECT_EQ(TCMS_ColtransfGetAdvItemOptionNumber(t, item), 2);
    EXPECT_EQ(TCMS_ColtransfAdvItemUsesBookTable(t, item), 1);

    int32_t count = 0;
    const std::vector<std::string> *tables = TCMS_ColtransfGetBookTables(t, &count, "wqz1000c");
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(count, 2);
    // Choosing an index also fills the stored name, which is the second table name cut to 99
    // characters. With the name known, the book no longer counts as custom.
    TCMS_ColtransfSetBookTable(t, 1, "wqz1000c");
    EXPECT_EQ(TCMS_ColtransfGetBookTableIndex(t, "wqz1000c"), 1);
    EXPECT_EQ(t->specialBookTableName[0], long_name.substr(0, 99));
    EXPECT_EQ(TCMS_ColtransfIsBookTableCustom(t, "wqz1000c"), 0);
    TCMS_ColtransfSetBookTable(t, 5, "wqz1000c"); // beyond the tables: custom, no name
    EXPECT_EQ(TCMS_ColtransfIsBookTableCustom(t, "wqz1000c"), 1);
    EXPECT_EQ(t->specialBookTableName[0], "");
    // The upper case spelling finds no tables, whereas the lookup of advanced items does ignore
    // the case of the book.
    EXPECT_EQ(TCMS_ColtransfGetBookTables(t, &count, "WQZ1000C"), nullptr); // ids compare exactly
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyApi, OpenedAsAnotherKind)
{
    // The stored strategy is of kind 1. Opening it as kind 3 gives a strategy with that kind's
    // default stabilisation parameters and leaves the one in the list as it was.
    ColTransf *digital = L::TCMS_ColtransfOpenAsKind(tree.facade, "CMYK to CMYK", 3, "", "");
    ASSERT_NE(digital, nullptr);
    EXPECT_EQ(digital->GetKind(), 3);
    EXPECT_TRUE(TCMS_ColtransfGetStabilizePar(digital)->IsDefault(3));
    // Receives the features affected by a change of kind. Without a strategy the call still
    // returns a set, an empty one, so that result can be used without a null check.
    std::shared_ptr<std::set<TCMS::ColTransfFeature>> lost;
    ColTransf *proof = L::TCMS_ColtransfOpenByNameCached(tree.facade, "CMYK to CMYK");
    ASSERT_NE(proof, nullptr);
    ASSERT_NE(TCMS_ColtransfGetKindChangeFeatures(lost, proof, 3), nullptr);
    EXPECT_TRUE(TCMS_ColtransfGetKindChangeFeatures(lost, nullptr, 3)->empty());
    ColTransf *same = L::TCMS_ColtransfOpenAsKind(tree.facade, "CMYK to CMYK", 1, "", "");
    EXPECT_EQ(same, proof); // already of that kind: the listed strategy, one more user
    EXPECT_EQ(L::TCMS_ColtransfOpenAsKind(tree.facade, "CMYK to CMYK", 4, "", ""), nullptr);
    EXPECT_EQ(L::TCMS_ColtransfOpenAsKind(tree.facade, "no such strategy", 3, "", ""), nullptr);
    // same and proof are one object with two users, so both releases are needed; digital is an
    // object of its own.
    TCMS_ColtransfRelease(same);
    TCMS_ColtransfRelease(proof);
    TCMS_ColtransfRelease(digital);
}

// The interface shows an ink as the strategy's ink simulator does: a mapped ink as the ink it is
// mapped to.
TEST_F(StrategyApi, SimulatedInksFollowTheInkMapping)
{
    ColTransf *t = fac()->GetColTransf("Spot inks to CMYK", true);
    ASSERT_NE(t, nullptr);
    // The stored strategy maps TCS01 to TCS02. The interface is asked about the first, the
    // strategy itself about the second, and the colours must agree exactly.
    auto mapped = ink("TCS01"), target = ink("TCS02");
    ASSERT_TRUE(mapped && target);
    double lab[3] = {0, 0, 0}, want[3] = {0, 0, 0};
    ASSERT_EQ(TCMS_ColtransfSimulateInk(t, mapped.get(), lab), 0);
    ASSERT_EQ(t->InkLab(target.get(), want), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(lab[i], want[i]);
    // Without a place for the colour the call fails, even though the ink itself can be simulated.
    EXPECT_EQ(TCMS_ColtransfSimulateInk(t, mapped.get(), nullptr), -1);
}

// A strategy whose source process is missing simulates nothing, and the interface says so with
// zeros, also after the processes were changed.
TEST_F(StrategyApi, ASimulatorWithoutSourceProcessAnswersZeros)
{
    // Built directly on the stack and not through the factory, so it ends with the test and must
    // not be passed to the release call.
    ColTransfProof t(tree.lib(), "drvxu", "no such process", "Offset CMYK", 1, 0, 3);
    auto a = ink("TCS05");
    ASSERT_TRUE(a);
    double lab[3] = {1, 2, 3};
    EXPECT_EQ(TCMS_ColtransfSimulateInk(&t, a.get(), lab), -1);
    // Both names now lead to an existing process, yet the simulator still answers with a failure;
    // the change does not give it a source process afterwards.
    t.SetProcesses("Offset CMYK", "Offset CMYK");
    // Set to 7 so that the zeros checked below can come from this call alone and not from the one
    // before.
    lab[0] = lab[1] = lab[2] = 7;
    EXPECT_EQ(TCMS_ColtransfSimulateInk(&t, a.get(), lab), -1);
    EXPECT_EQ(lab[0], 0);
    EXPECT_EQ(lab[1], 0);
    EXPECT_EQ(lab[2], 0);
}

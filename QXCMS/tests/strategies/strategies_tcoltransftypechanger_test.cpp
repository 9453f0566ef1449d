// Changing the kind of a stored strategy: lost features, folding of ink mappings and the
// settings a digital-printing strategy cannot carry.
#include "qxcms_test_util.h"

#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tcoltransftypechanger.h"
#include "tidb.h"
#include "tlibrary.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using F = TCMS::ColTransfFeature;

// GoogleTest builds a new fixture object for each test, so each test starts with its own tree
// member and library.
class StrategyKindTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    TLibrary *lib() { return tree.lib(); }
};

TEST_F(StrategyKindTest, SameKindGivesTheSameObject)
{
    // A strategy fetched from the factory goes back through ReleaseColTransf. A result taken
    // straight from Change is held in a unique_ptr in the other tests.
    ColTransf *spot = lib()->GetColTransfFac()->GetColTransf("Spot inks to CMYK", false);
    TColTransfTypeChanger same(lib(), spot, 1, nullptr, "");
    // Asking for the kind the strategy already has returns the source pointer itself, not a copy.
    // The result must therefore not get a second owner here, as the factory takes the same object
    // back below.
    EXPECT_EQ(same.Change(), spot);
    EXPECT_TRUE(same.GetLostFeatures()->empty());
    // A null source is accepted by the constructor, and Change then answers null.
    TColTransfTypeChanger none(lib(), nullptr, 3, nullptr, "");
    EXPECT_EQ(none.Change(), nullptr);
    lib()->GetColTransfFac()->ReleaseColTransf(spot);
}

TEST_F(StrategyKindTest, ProofToDigitalListsAndResetsWhatIsLost)
{
    TColTransfFac *fac = lib()->GetColTransfFac();
    ColTransf *spot = fac->GetColTransf("Spot inks to CMYK", false);
    ASSERT_NE(spot, nullptr);
    // The set is copied within the expression in which the temporary changer is still alive.
    const auto lost = *TColTransfTypeChanger(lib(), spot, 3, nullptr, "").GetLostFeatures();
    // The comparison is with the exact set, so an additional feature fails the test just as a
    // missing one does.
    EXPECT_EQ(lost, (std::set<F>{F::MatchInksOrSolids, F::OptimizedDgcs, F::InkMappings}));
    fac->ReleaseColTransf(spot);

    // ChangeKind looks the strategy up by its stored name, which is why the object fetched above
    // can be released first. The result comes back without a name.
    ColTransf *digital = fac->ChangeKind("Spot inks to CMYK", 3, "changed", "");
    ASSERT_NE(digital, nullptr);
    EXPECT_EQ(digital->GetKind(), 3);
    EXPECT_STREQ(digital->GetName(), "");
    EXPECT_EQ(digital->cmykLinkPolicy, 2);
    EXPECT_EQ(digital->cmykProductName, "coltrfrmpl");
    EXPECT_EQ(digital->matchInksOrSolids, 1);
    EXPECT_EQ(digital->useOptimizedDgcs, 0);
    // One mapping of a book of several inks is not folded.
    EXPECT_EQ(digital->inkMappings.size(), 1u);
    EXPECT_TRUE(digital->inkBookMappings.empty());
    ASSERT_EQ(digital->advItems.size(), 1u);
    EXPECT_TRUE(digital->advItems[0]->IsCustomValues());
    fac->ReleaseColTransf(digital);
}

TEST_F(StrategyKindTest, AWholeBookMappedNameByNameBecomesABookMapping)
{
    TIdb *idb = dynamic_cast<TIdb *>(lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    const int32_t n = idb->GetNrOfInksInBook("TCS");
    // The loop below maps by number from 1 to n, so the size of the book is fixed first. Were an
    // ink left out, the mappings would no longer cover the whole book and there would be nothing
    // to fold.
    ASSERT_EQ(n, 15);
    ColTransfProof t(lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3);
    t.maximumCoverage = 400;
    char ink[16];
    for (int32_t i = 1; i <= n; ++i) {
        std::snprintf(ink, sizeof ink, "TCS%02d", i);
        // For i = 7 the ink TCS07 is mapped to "Rot TCS07 x". The number is the part that varies
        // from ink to ink, while the text before and after it is constant.
        ASSERT_EQ(t.AddInkMapping("TCS", ink, "Other", std::string("Rot ") + ink + " x"), 0);
    }
    // A mapping from a book the ink database does not hold stays as it is.
    ASSERT_EQ(t.AddInkMapping("Half", "H1", "Other", "Rot H1"), 0);
    // The name given to Save is also set on the object, so the strategy carries the name it is
    // stored under before the changer takes it.
    ASSERT_EQ(t.Save("to fold", 0), 0);
    t.SetName("to fold");
    // The target kind must differ from the kind of t. For an equal kind Change would return &t,
    // and the unique_ptr would delete an object that lives on the stack.
    std::unique_ptr<ColTransf> changed(TColTransfTypeChanger(lib(), &t, 3, nullptr, "").Change());
    ASSERT_NE(changed, nullptr);
    ASSERT_EQ(changed->inkBookMappings.size(), 1u);
    // Fifteen single mappings have become one rule: the prefix "TCS" turns into "Rot TCS" and the
    // empty suffix into " x", so TCS07 still gives "Rot TCS07 x".
    const InkBookMapping &m = changed->inkBookMappings[0];
    EXPECT_EQ(m.srcBook, "TCS");
    EXPECT_EQ(m.dstBook, "Other");
    EXPECT_EQ(m.prefixFrom, "TCS");
    EXPECT_EQ(m.prefixTo, "Rot TCS");
    EXPECT_EQ(m.suffixFrom, "");
    EXPECT_EQ(m.suffixTo, " x");
    // The folded mappings have left the single list, and the one from the book "Half" remains.
    ASSERT_EQ(changed->inkMappings.size(), 1u);
    EXPECT_EQ(changed->inkMappings[0].src.ink, "H1");
    EXPECT_EQ(changed->maximumCoverage, 400);
}

TEST_F(StrategyKindTest, OtherChangesListNothing)
{
    ColTransfSolvane s(lib());
    s.illuminant = "CIE Illuminant A";
    ASSERT_EQ(s.Save("solvane one", 0), 0);
    s.SetName("solvane one");
    // The list stays empty although the kind does change. The illuminant set above is reported as
    // lost on the way to kind 3, but here it is carried over to the proof.
    TColTransfTypeChanger changer(lib(), &s, 1, nullptr, "");
    EXPECT_TRUE(changer.GetLostFeatures()->empty());
    std::unique_ptr<ColTransf> proof(changer.Change());
    ASSERT_NE(proof, nullptr);
    EXPECT_EQ(proof->GetKind(), 1);
    EXPECT_EQ(proof->illuminant, "CIE Illuminant A");
}

} // namespace

namespace {

// One strategy object serves for the whole table: a setting is applied, the lost features are
// compared with those of the untouched strategy, and the setting is taken back before the next
// case.
TEST_F(StrategyKindTest, EachSettingADigitalStrategyCannotCarryIsAFeature)
{
    ColTransf *spot = lib()->GetColTransfFac()->GetColTransf("Spot inks to CMYK", false);
    ASSERT_NE(spot, nullptr);
    // The strategy loses some features even before a setting is touched, so the cases are measured
    // against this set and not against an empty one.
    const std::set<F> base = *TColTransfTypeChanger(lib(), spot, 3, nullptr, "").GetLostFeatures();
    struct Case {
        F feature;
        // An ASSERT inside one of these lambdas leaves just the lambda. The failure is recorded,
        // but the loop over the cases goes on.
        std::function<void(ColTransf &)> set, undo;
    };
    // The undo value has to be one that does not count as a loss, such as intent 3 or gamut
    // mapping 0. A setting left behind would make the next case find two additional features
    // instead of one.
    const Case cases[] = {
        {F::Illuminant, [](ColTransf &t) { t.illuminant = "CIE Illuminant A"; },
         [](ColTransf &t) { t.illuminant = "CIE Illuminant D50"; }},
        {F::SubstrateColor, [](ColTransf &t) { ASSERT_EQ(t.SetOverruleSubstrateColor("TCS", "TCS01"), 0); },
         [](ColTransf &t) { ASSERT_EQ(t.SetOverruleSubstrateColor("", ""), 0); }},
        {F::RenderingIntent, [](ColTransf &t) { t.renderingIntent = 1; }, [](ColTransf &t) { t.renderingIntent = 3; }},
        {F::GamutMapping, [](ColTransf &t) { t.gamutMapping = 1; }, [](ColTransf &t) { t.gamutMapping = 0; }},
        {F::DevLinkRefinement, [](ColTransf &t) { t.devLinkRefinementFile = "refined"; },
         [](ColTransf &t) { t.devLinkRefinementFile.clear(); }},
        {F::DevLinkRefinementSpotColors, [](ColTransf &t) { t.devLinkRefinementSpotColors = 1; },
         [](ColTransf &t) { t.devLinkRefinementSpotColors = 0; }},
        {F::GamutMappingSpecialInks, [](ColTransf &t) { t.gamutMappingSpecialInks = 1; },
         [](ColTransf &t) { t.gamutMappingSpecialInks = 0; }},
        {F::MaximumCoverage, [](ColTransf &t) { t.maximumCoverage = 300; },
         [](ColTransf &t) { t.maximumCoverage = 0; }},
    };
    for (const Case &k : cases) {
        // Were the feature in the base set already, finding it after the change of the setting
        // would prove nothing.
        ASSERT_EQ(base.count(k.feature), 0u) << int(k.feature);
        k.set(*spot);
        const std::set<F> lost = *TColTransfTypeChanger(lib(), spot, 3, nullptr, "").GetLostFeatures();
        EXPECT_EQ(lost.count(k.feature), 1u) << int(k.feature);
        // The size shows that the setting brings in its own feature and no other.
        EXPECT_EQ(lost.size(), base.size() + 1) << int(k.feature);
        k.undo(*spot);
    }
    // A total ink limit of 400 % is no feature.
    spot->maximumCoverage = 400;
    // Limits of 0 and of 400 both leave the set at its base, while 300 in the table above adds a
    // feature.
    EXPECT_EQ(*TColTransfTypeChanger(lib(), spot, 3, nullptr, "").GetLostFeatures(), base);
    // The change clears an overruling substrate colour.
    ASSERT_EQ(spot->SetOverruleSubstrateColor("TCS", "TCS01"), 0);
    // Intent 1 is a value the digital kind does not keep, so the 3 expected at the end must come
    // from the change.
    spot->renderingIntent = 1;
    ASSERT_EQ(lib()->GetColTransfFac()->SaveColTransf(spot, "Spot inks with paper", 0), 0) << spot->message;
    lib()->GetColTransfFac()->ReleaseColTransf(spot);
    // The strategy is fetched again under its new name, so the overruling colour has to survive
    // saving before the change is tried on it.
    ColTransf *stored = lib()->GetColTransfFac()->GetColTransf("Spot inks with paper", false);
    ASSERT_NE(stored, nullptr);
    // Without this check the null expected after the change could also come from a colour that was
    // never stored.
    ASSERT_NE(stored->overruleSubstrateInk, nullptr);
    {
        // The first route hands the object to the changer directly. The block ends the lives of
        // the result and the changer before their source is released.
        TColTransfTypeChanger changer(lib(), stored, 3, "changed", "");
        std::unique_ptr<ColTransf> made(changer.Change());
        ASSERT_NE(made, nullptr) << stored->message;
    }
    lib()->GetColTransfFac()->ReleaseColTransf(stored);
    // The second route goes through the factory by name, and its result is the one examined in
    // detail.
    ColTransf *digital = lib()->GetColTransfFac()->ChangeKind("Spot inks with paper", 3, "changed", "");
    ASSERT_NE(digital, nullptr);
    EXPECT_EQ(digital->overruleSubstrateInk, nullptr);
    EXPECT_EQ(digital->renderingIntent, 3);
    // The limit set before saving passes through both the store and the change.
    EXPECT_EQ(digital->maximumCoverage, 400);
    lib()->GetColTransfFac()->ReleaseColTransf(digital);
}

} // namespace

TEST_F(StrategyKindTest, AnInkModificationOfAnInkTheBookLacksStopsTheChange)
{
    TColTransfFac *fac = lib()->GetColTransfFac();
    ColTransf *spot = fac->GetColTransf("Spot inks to CMYK", false);
    ASSERT_NE(spot, nullptr);
    const double pct[2] = {50, 100}, r[2] = {0.1, 0.2};
    // The three rows point to the same two values, one for each of the percentages 50 and 100.
    const double *const rows[3] = {r, r, r};
    TInkModification ghost("TCS", "No Such Ink", 2, pct, rows, -1);
    // Neither setting the modification nor saving the strategy looks the ink up in the book. The
    // unknown name first causes a failure when the kind is changed.
    ASSERT_EQ(spot->SetInkModification(&ghost), 0);
    ASSERT_EQ(fac->SaveColTransf(spot, "Ghost modification", 0), 0) << spot->message;
    fac->ReleaseColTransf(spot);

    // The capture is set up after the save and before the change whose message is expected.
    qxtest::ErrorCapture errors;
    EXPECT_EQ(fac->ChangeKind("Ghost modification", 3, "changed", ""), nullptr);
    EXPECT_TRUE(errors.saw("ink 'No Such Ink' not found in book 'TCS'"));
    // The stored strategy is left as it was.
    ColTransf *kept = fac->GetColTransf("Ghost modification", false);
    // Fetching the strategy again shows that the failed change wrote nothing back: the kind is
    // still 1 and the one modification is still there.
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetKind(), 1);
    EXPECT_EQ(kept->GetNumberOfInkModifications(), 1);
    fac->ReleaseColTransf(kept);
}

namespace {

TEST_F(StrategyKindTest, AModifiedInkWithAnItemAlreadyStopsTheChangeInsteadOfDoublingIt)
{
    TColTransfFac *fac = lib()->GetColTransfFac();
    ColTransf *spot = fac->GetColTransf("Spot inks to CMYK", false);
    ASSERT_NE(spot, nullptr);
    const double pct[2] = {50, 100}, r[2] = {0.1, 0.2};
    const double *const rows[3] = {r, r, r};
    // TCS05 gets both an ink modification and an item of its own below, and it is this combination
    // that makes the change fail.
    TInkModification modified("TCS", "TCS05", 2, pct, rows, -1);
    ASSERT_EQ(spot->SetInkModification(&modified), 0);
    // The item takes one device value for each value channel of the strategy, so the vector is
    // sized from the strategy and its size is passed along with the pointer.
    const std::vector<double> device(size_t(spot->ValueChannelCount()), 0.5);
    ASSERT_EQ(spot->AdvItemAdd(-1, "TCS05", "TCS", 4, int32_t(device.size()), device.data(), nullptr), 0)
        << spot->message;
    ASSERT_EQ(fac->SaveColTransf(spot, "Modified and listed", 0), 0) << spot->message;
    fac->ReleaseColTransf(spot);
    EXPECT_EQ(fac->ChangeKind("Modified and listed", 3, "changed", ""), nullptr);
}

TEST_F(StrategyKindTest, IntentAndGamutMappingAreThoseOfTheStoredLink)
{
    ColTransfProof t(lib(), "drvxu", "Offset CMYK", "TCS Inks", 1, 0, 3);
    // With a stored link attached, the intent and the gamut mapping are read from the link and no
    // longer from the fields of the strategy.
    ASSERT_EQ(t.SetCMYKProcLink(0, "links", "Offset to Offset"), 0);
    int32_t intent = 0, gamut = 0;
    std::string s, d;
    ASSERT_EQ(t.GetProfileInfo(&s, &d, &intent, nullptr, &gamut), 0);
    // Intent 3 and gamut mapping 0 are the values that count as no loss, so the two features must
    // stay out of the list as long as the link decides.
    ASSERT_EQ(intent, 3);
    ASSERT_EQ(gamut, 0);
    // Values set behind the link's back are not those the strategy converts with.
    t.renderingIntent = 2;
    t.gamutMapping = 1;
    // In the table test a gamut mapping of 1 in the field is listed as lost. Here the same field
    // value is passed over, because the link says 0.
    const auto lost = *TColTransfTypeChanger(lib(), &t, 3, nullptr, "").GetLostFeatures();
    EXPECT_EQ(lost.count(F::RenderingIntent), 0u);
    EXPECT_EQ(lost.count(F::GamutMapping), 0u);
}

} // namespace

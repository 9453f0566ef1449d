// The settings, lists and queries of a colour strategy through the interface, in tables: each
// entry is set, read back, written to the strategy file, read again from a stored strategy and
// refused on a null strategy; on a scratch copy of the colour database.
#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tcms_coltransf.h"
#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproclinkgcrpar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using L = TCMSLibrary;

struct StrategyEntries : ::testing::Test {
    qxtest::CmsTree tree{{.curves = true}};
    TColTransfFac *fac() { return tree.lib()->GetColTransfFac(); }
    std::unique_ptr<TInk> ink(const char *name) { return tree.ink("TCS", name); }
    ColTransf *make(int32_t kind = 1, const char *src = "TCS Inks", const char *dst = "")
    {
        return L::TCMS_ColtransfNew(tree.facade, kind, "drvxu", src, dst, 1, 0, 3, 0, nullptr, nullptr);
    }
    // The strategy's file text.
    static std::string text_of(ColTransf *t)
    {
        char *text = nullptr;
        if (TCMS_ColtransfGetText(t, &text) <= 0 || !text)
            return std::string();
        std::string out(text);
        TCMS_ColtransfFreeText(text);
        return out;
    }
    // Saves the strategy under the name and opens the stored one anew (the caller's).
    // Each call stores under a name of its own (a stored name is not saved over by another).
    ColTransf *stored_copy(ColTransf *t, const char *name)
    {
        const std::string unique = std::string(name) + " " + std::to_string(++saved);
        if (TCMS_ColtransfSave(t, unique.c_str(), 0) != 0)
            return nullptr;
        return L::TCMS_ColtransfOpenByName(tree.facade, unique.c_str());
    }
    int saved = 0;
};

struct Switch {
    const char *what;
    int32_t (*get)(ColTransf *);
    int32_t (*set)(ColTransf *, int32_t);
    int32_t value;      // the value set, or 0 when it is the default
    const char *stored; // the item of the strategy file
};

const Switch kSwitches[] = {
    {"match inks or solids", TCMS_ColtransfGetMatchInksOrSolids, TCMS_ColtransfSetMatchInksOrSolids, 1,
     "Match Inks or Solids"},
    {"overprint model", TCMS_ColtransfGetOverprintModel, TCMS_ColtransfSetOverprintModel, 1, "Overprint Model"},
    {"optimised dot-gain curves", TCMS_ColtransfGetUseOptimizedDgcs, TCMS_ColtransfSetUseOptimizedDgcs, 1,
     "Use Optimized DGCs"},
    {"convert opaque inks", TCMS_ColtransfGetConvertOpaqueInks, TCMS_ColtransfSetConvertOpaqueInks, 1,
     "Convert Opaque Inks"},
    {"convert unregistered inks", TCMS_ColtransfGetConvertUnregisteredInks, TCMS_ColtransfSetConvertUnregisteredInks, 1,
     "Convert Unregistered Inks"},
    {"refinement of spot colours", TCMS_ColtransfGetDevLinkRefinementSpot, TCMS_ColtransfSetDevLinkRefinementSpot, 1,
     "value for DeviceLinkRefinementSpotColors"},
    {"black point compensation", TCMS_ColtransfGetBlackPointCompensation, TCMS_ColtransfSetBlackPointCompensation, 1,
     "Black Point Compensation"},
    {"process use of B2A", TCMS_ColtransfGetProcessUseB2A, TCMS_ColtransfSetProcessUseB2A, 0, "process_useB2A"},
    {"special use of B2A", TCMS_ColtransfGetSpecialUseB2A, TCMS_ColtransfSetSpecialUseB2A, 0, "special_useB2A"},
    {"special black generation", TCMS_ColtransfGetSpecialBlackGen, TCMS_ColtransfSetSpecialBlackGen, 1,
     "special_blackgen"},
    {"stabilised colour builds", TCMS_ColtransfGetUseStabilize, TCMS_ColtransfSetUseStabilize, 1,
     "Use Stabilize Color Builds"},
};

// The integer settings of GetInfo, by their setters.
struct InfoSetting {
    const char *what;
    int32_t (*set)(ColTransf *, int32_t);
    int32_t value;
    int32_t field; // 0 black mapping, 1 gamut mapping, 2 special gamut mapping
    const char *stored;
};

const InfoSetting kInfoSettings[] = {
    {"black mapping", TCMS_ColtransfSetBlackMapping, 1, 0, "Black Mapping"},
    {"gamut mapping", TCMS_ColtransfSetGamutMapping, 2, 1, "Gamut Mapping"},
    {"special gamut mapping", TCMS_ColtransfSetSpecialGamutMapping, 1, 2, "Gamut Mapping For Special Inks"},
};

int32_t info_field(ColTransf *t, int32_t field)
{
    int32_t v[3] = {-7, -7, -7};
    if (TCMS_ColtransfGetInfo(t, nullptr, nullptr, nullptr, nullptr, &v[0], &v[1], &v[2]) != 0)
        return -99;
    return v[field];
}

} // namespace

TEST_F(StrategyEntries, SwitchesAreSetStoredAndReadBack)
{
    for (const Switch &s : kSwitches) {
        SCOPED_TRACE(s.what);
        ColTransf *t = make(3);
        ASSERT_NE(t, nullptr);
        const int32_t value = s.get(t) != s.value ? s.value : 0;
        ASSERT_NE(s.get(t), value);
        EXPECT_EQ(s.set(t, value), 0);
        EXPECT_EQ(s.get(t), value);
        EXPECT_NE(text_of(t).find(std::string(s.stored) + "="), std::string::npos) << text_of(t);
        ColTransf *back = stored_copy(t, "Switch table");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(s.get(back), value);
        TCMS_ColtransfRelease(back);
        TCMS_ColtransfRelease(t);
        // Without strategy: the getter answers 0, the setter -1.
        EXPECT_EQ(s.get(nullptr), 0);
        EXPECT_EQ(s.set(nullptr, s.value), -1);
    }
}

TEST_F(StrategyEntries, MappingSettingsShowInTheInformation)
{
    for (const InfoSetting &s : kInfoSettings) {
        SCOPED_TRACE(s.what);
        ColTransf *t = make(1);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(info_field(t, s.field), s.value);
        EXPECT_EQ(s.set(t, s.value), 0);
        EXPECT_EQ(info_field(t, s.field), s.value);
        EXPECT_NE(text_of(t).find(std::string(s.stored) + "="), std::string::npos);
        ColTransf *back = stored_copy(t, "Mapping table");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(info_field(back, s.field), s.value);
        TCMS_ColtransfRelease(back);
        TCMS_ColtransfRelease(t);
        EXPECT_EQ(s.set(nullptr, s.value), -1);
    }
}

TEST_F(StrategyEntries, AnIllegalIntentIsRefusedWithoutAReport)
{
    ColTransf *t = make(1);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(TCMS_ColtransfSetIntent(t, 4), 0);
    qxtest::ErrorCapture cap;
    EXPECT_EQ(TCMS_ColtransfSetIntent(t, -1), -1);
    EXPECT_FALSE(cap.saw("illegal rendering intent"));
    int32_t intent = 0;
    TCMS_ColtransfGetInfo(t, nullptr, nullptr, nullptr, &intent, nullptr, nullptr, nullptr);
    EXPECT_EQ(intent, 4);
    EXPECT_EQ(TCMS_ColtransfSetIntent(nullptr, 3), -1);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyEntries, InkMappingsAreAListByIndex)
{
    ColTransf *t = make(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TCMS_ColtransfGetNrOfInkMappings(t), 0);
    ASSERT_EQ(TCMS_ColtransfAddInkMapping(t, "TCS", "TCS01", "TCS", "TCS02"), 0);
    ASSERT_EQ(TCMS_ColtransfAddInkMapping(t, "TCS", "TCS03", "TCS", "TCS04"), 0);
    {
        qxtest::ErrorCapture cap;
        EXPECT_EQ(TCMS_ColtransfAddInkMapping(t, "TCS", "", "TCS", "TCS04"), -1);
        EXPECT_EQ(TCMS_ColtransfAddInkMapping(t, nullptr, "TCS01", "TCS", "TCS04"), -1);
    }
    ASSERT_EQ(TCMS_ColtransfGetNrOfInkMappings(t), 2);
    struct Row {
        int32_t index, result;
        const char *src_ink, *dst_ink;
    } rows[] = {
        {0, 0, "TCS01", "TCS02"}, {1, 0, "TCS03", "TCS04"}, {2, -1, nullptr, nullptr}, {-1, -1, nullptr, nullptr}};
    for (const Row &r : rows) {
        const char *sb = "x", *si = "x", *db = "x", *di = "x";
        EXPECT_EQ(TCMS_ColtransfGetInkMapping(t, r.index, &sb, &si, &db, &di), r.result) << r.index;
        if (r.result == 0) {
            EXPECT_STREQ(sb, "TCS");
            EXPECT_STREQ(si, r.src_ink);
            EXPECT_STREQ(db, "TCS");
            EXPECT_STREQ(di, r.dst_ink);
        } else {
            EXPECT_EQ(sb, nullptr);
            EXPECT_EQ(di, nullptr);
        }
    }
    // The mapping is applied.
    char book[32], name[32];
    ASSERT_EQ(TCMS_ColtransfMapInk(t, "TCS", "TCS03", book, name, sizeof book), 0);
    EXPECT_STREQ(name, "TCS04");
    // Stored and read back.
    ColTransf *back = stored_copy(t, "Ink mapping list");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(TCMS_ColtransfGetNrOfInkMappings(back), 2);
    TCMS_ColtransfRelease(back);

    EXPECT_EQ(TCMS_ColtransfRemoveInkMapping(t, 2), -1);
    EXPECT_EQ(TCMS_ColtransfRemoveInkMapping(t, 0), 0);
    const char *si = nullptr;
    ASSERT_EQ(TCMS_ColtransfGetInkMapping(t, 0, nullptr, &si, nullptr, nullptr), 0);
    EXPECT_STREQ(si, "TCS03");
    EXPECT_EQ(TCMS_ColtransfClearInkMappings(t), 0);
    EXPECT_EQ(TCMS_ColtransfGetNrOfInkMappings(t), 0);
    TCMS_ColtransfRelease(t);

    EXPECT_EQ(TCMS_ColtransfGetNrOfInkMappings(nullptr), 0);
    EXPECT_EQ(TCMS_ColtransfAddInkMapping(nullptr, "TCS", "TCS01", "TCS", "TCS02"), -1);
    EXPECT_EQ(TCMS_ColtransfRemoveInkMapping(nullptr, 0), -1);
    EXPECT_EQ(TCMS_ColtransfClearInkMappings(nullptr), -1);
    EXPECT_EQ(TCMS_ColtransfGetInkMapping(nullptr, 0, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(StrategyEntries, InkBookMappingsAreAListByIndex)
{
    ColTransf *t = make(1);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(TCMS_ColtransfAddInkBookMapping(t, "TCS", "Other", "TCS", "OT", "", "x"), 0);
    ASSERT_EQ(TCMS_ColtransfAddInkBookMapping(t, "Second", "Third", nullptr, nullptr, nullptr, nullptr), 0);
    {
        qxtest::ErrorCapture cap;
        EXPECT_EQ(TCMS_ColtransfAddInkBookMapping(t, "", "Third", "", "", "", ""), -1);
    }
    ASSERT_EQ(TCMS_ColtransfGetNrOfInkBookMappings(t), 2);
    const char *texts[6] = {};
    ASSERT_EQ(TCMS_ColtransfGetInkBookMapping(t, 0, &texts[0], &texts[1], &texts[2], &texts[3], &texts[4], &texts[5]),
              0);
    const char *want[6] = {"TCS", "Other", "TCS", "OT", "", "x"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(texts[i], want[i]) << i;
    EXPECT_EQ(TCMS_ColtransfGetInkBookMapping(t, 2, &texts[0], &texts[1], &texts[2], &texts[3], &texts[4], &texts[5]),
              -1);
    for (const char *text : texts)
        EXPECT_EQ(text, nullptr);

    ColTransf *back = stored_copy(t, "Book mapping list");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(TCMS_ColtransfGetNrOfInkBookMappings(back), 2);
    TCMS_ColtransfRelease(back);

    EXPECT_EQ(TCMS_ColtransfRemoveInkBookMapping(t, 5), -1);
    EXPECT_EQ(TCMS_ColtransfRemoveInkBookMapping(t, 0), 0);
    ASSERT_EQ(TCMS_ColtransfGetInkBookMapping(t, 0, &texts[0], nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(texts[0], "Second");
    EXPECT_EQ(TCMS_ColtransfClearInkBookMappings(t), 0);
    EXPECT_EQ(TCMS_ColtransfGetNrOfInkBookMappings(t), 0);
    TCMS_ColtransfRelease(t);

    EXPECT_EQ(TCMS_ColtransfGetNrOfInkBookMappings(nullptr), 0);
    EXPECT_EQ(TCMS_ColtransfAddInkBookMapping(nullptr, "a", "b", "", "", "", ""), -1);
    EXPECT_EQ(TCMS_ColtransfRemoveInkBookMapping(nullptr, 0), -1);
    EXPECT_EQ(TCMS_ColtransfClearInkBookMappings(nullptr), -1);
}

TEST_F(StrategyEntries, InkModificationsAreKeptPerInk)
{
    ColTransf *t = make(1);
    ASSERT_NE(t, nullptr);
    const double percentages[2] = {50, 100};
    const double table[6] = {40, 90, 1, 2, 3, 4};
    TInkModification *m = TCMS_InkModificationNew("TCS", "TCS09", 2, percentages, table, 0.25);
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(TCMS_InkModificationGetOpacity(m), 0.25);
    EXPECT_EQ(TCMS_InkModificationGetOpacity(nullptr), -1.0);
    EXPECT_EQ(TCMS_ColtransfGetNrOfInkModifications(t), 0);
    ASSERT_EQ(TCMS_ColtransfSetInkModification(t, m), 0);
    ASSERT_EQ(TCMS_ColtransfSetInkModification(t, m), 0); // the same ink again: replaced
    TCMS_InkModificationDelete(m);                        // the strategy keeps its own copy
    ASSERT_EQ(TCMS_ColtransfGetNrOfInkModifications(t), 1);
    const TInkModification *kept = TCMS_ColtransfGetInkModification(t, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(TCMS_InkModificationGetInk(kept), "TCS09");
    EXPECT_EQ(TCMS_ColtransfGetInkModification(t, 1), nullptr);
    EXPECT_EQ(TCMS_ColtransfSetInkModification(t, nullptr), -1);

    // Applied: another ink than the given one for the modified ink (none for these inks of
    // colour only, which have no tint series to modify), the ink itself for another.
    auto modified = ink("TCS09"), other = ink("TCS12");
    ASSERT_TRUE(modified && other);
    TInk *applied = TCMS_ColtransfApplyInkModification(t, modified.get());
    EXPECT_NE(applied, modified.get());
    delete applied;
    EXPECT_EQ(TCMS_ColtransfApplyInkModification(t, other.get()), other.get());
    EXPECT_EQ(TCMS_ColtransfApplyInkModification(nullptr, other.get()), other.get());
    EXPECT_EQ(TCMS_ColtransfGetFeatureSet(t).count(TCMS::ColTransfFeature::InkModifications), 1u);

    ColTransf *back = stored_copy(t, "Modified inks");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(TCMS_ColtransfGetNrOfInkModifications(back), 1);
    TCMS_ColtransfRelease(back);

    EXPECT_EQ(TCMS_ColtransfRemoveInkModification(t, "tcs", "tcs12"), 0); // none: nothing removed
    EXPECT_EQ(TCMS_ColtransfGetNrOfInkModifications(t), 1);
    EXPECT_EQ(TCMS_ColtransfRemoveInkModification(t, "tcs", "tcs09"), 0);
    EXPECT_EQ(TCMS_ColtransfGetNrOfInkModifications(t), 0);
    m = TCMS_InkModificationNew("TCS", "TCS12", 2, percentages, table, -1);
    ASSERT_EQ(TCMS_ColtransfSetInkModification(t, m), 0);
    TCMS_InkModificationDelete(m);
    EXPECT_EQ(TCMS_ColtransfClearInkModifications(t), 0);
    EXPECT_EQ(TCMS_ColtransfGetNrOfInkModifications(t), 0);
    TCMS_ColtransfRelease(t);

    EXPECT_EQ(TCMS_ColtransfGetNrOfInkModifications(nullptr), 0);
    EXPECT_EQ(TCMS_ColtransfGetInkModification(nullptr, 0), nullptr);
    EXPECT_EQ(TCMS_ColtransfRemoveInkModification(nullptr, "TCS", "TCS09"), -1);
    EXPECT_EQ(TCMS_ColtransfClearInkModifications(nullptr), -1);
}

TEST_F(StrategyEntries, CurvesAreListedCheckedAndCleared)
{
    ColTransf *t = make(1);
    ASSERT_NE(t, nullptr);
    const std::string curves = tree.dir / "qx_data_dgc_v010";
    std::filesystem::create_directories(curves);
    std::filesystem::copy_file(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata/r/pit/offset_coated.dgc",
                               curves + "/offset_coated.dgc");
    EXPECT_EQ(TCMS_ColtransfUsesCurves(t), 0);

    struct Family {
        const char *what;
        int32_t (*add)(ColTransf *, const char *, const char *, const char *);
        int32_t (*get)(ColTransf *, int32_t, const char **, const char **, const char **);
        int32_t (*count)(ColTransf *);
        int32_t (*clear)(ColTransf *);
        int32_t (*check)(ColTransf *, int32_t *, const char **);
        const char *message;
    } families[] = {
        {"dot-gain simulation", TCMS_ColtransfAddDgc, TCMS_ColtransfGetDgc, TCMS_ColtransfGetNrOfDgcs,
         TCMS_ColtransfClearDgcs, TCMS_ColtransfCheckDgcs,
         "A Dot Gain Simulation Curve referenced by the strategy could not be loaded."},
        {"tuning", TCMS_ColtransfAddTuningCurve, TCMS_ColtransfGetTuningCurve, TCMS_ColtransfGetNrOfTuningCurves,
         TCMS_ColtransfClearTuningCurves, TCMS_ColtransfCheckTuningCurves,
         "A Tuning Curve referenced by the strategy could not be loaded."},
    };
    for (const Family &f : families) {
        SCOPED_TRACE(f.what);
        ASSERT_EQ(f.add(t, "TCS09", "TCS", "offset_coated"), 0);
        ASSERT_EQ(f.add(t, "TCS12", "TCS", "no such curve"), 0);
        ASSERT_EQ(f.add(t, "TCS10", "TCS", ""), 0); // adds nothing
        ASSERT_EQ(f.count(t), 2);
        EXPECT_EQ(TCMS_ColtransfUsesCurves(t), 1);
        const char *ink_name = "x", *book = "x", *curve = "x";
        ASSERT_EQ(f.get(t, 1, &ink_name, &book, &curve), 0);
        EXPECT_STREQ(ink_name, "TCS12");
        EXPECT_STREQ(book, "TCS");
        EXPECT_STREQ(curve, "no such curve");
        EXPECT_EQ(f.get(t, 2, &ink_name, &book, &curve), -1);
        EXPECT_EQ(curve, nullptr);
        int32_t missing = -1;
        const char *message = nullptr;
        EXPECT_EQ(f.check(t, &missing, &message), 1);
        EXPECT_EQ(missing, 1);
        EXPECT_STREQ(message, f.message);
        ColTransf *back = stored_copy(t, "Curve lists");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(f.count(back), 2);
        TCMS_ColtransfRelease(back);
        EXPECT_EQ(f.clear(t), 0);
        EXPECT_EQ(f.count(t), 0);
        EXPECT_EQ(f.check(t, &missing, &message), 0);
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(TCMS_ColtransfUsesCurves(t), 0);
        // Without strategy.
        EXPECT_EQ(f.add(nullptr, "TCS09", "TCS", "offset_coated"), -1);
        EXPECT_EQ(f.count(nullptr), 0);
        EXPECT_EQ(f.clear(nullptr), -1);
        EXPECT_EQ(f.check(nullptr, &missing, &message), -1);
        EXPECT_EQ(message, nullptr);
    }
    // The general dot-gain curve.
    EXPECT_STREQ(TCMS_ColtransfGetGeneralDgc(t), "");
    ASSERT_EQ(TCMS_ColtransfSetGeneralDgc(t, "offset_coated"), 0);
    EXPECT_STREQ(TCMS_ColtransfGetGeneralDgc(t), "offset_coated");
    EXPECT_NE(text_of(t).find("general dgc=offset_coated"), std::string::npos) << text_of(t);
    ColTransf *back = stored_copy(t, "General curve");
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(TCMS_ColtransfGetGeneralDgc(back), "offset_coated");
    TCMS_ColtransfRelease(back);
    EXPECT_EQ(TCMS_ColtransfGetGeneralDgc(nullptr), nullptr);
    EXPECT_EQ(TCMS_ColtransfSetGeneralDgc(nullptr, "x"), -1);
    EXPECT_EQ(TCMS_ColtransfUsesCurves(nullptr), 0);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyEntries, BlackGenerationPresetsByNameAndObject)
{
    struct Family {
        const char *what;
        const TProcLinkGCRPar *(*get)(ColTransf *);
        const char *(*name)(ColTransf *);
        int32_t (*set)(ColTransf *, const TProcLinkGCRPar *);
        int32_t (*load)(ColTransf *, const char *);
        const char *stored;
    } families[] = {
        {"process", TCMS_ColtransfGetProcessGcr, TCMS_ColtransfGetProcessGcrName, TCMS_ColtransfSetProcessGcr,
         TCMS_ColtransfLoadProcessGcr, "process_gcr_name=Tree%20Light"},
        {"special", TCMS_ColtransfGetSpecialGcr, TCMS_ColtransfGetSpecialGcrName, TCMS_ColtransfSetSpecialGcr,
         TCMS_ColtransfLoadSpecialGcr, "special_gcr_name=Tree%20Light"},
    };
    for (const Family &f : families) {
        SCOPED_TRACE(f.what);
        ColTransf *t = make(1);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(f.load(t, "no such preset"), -1);
        ASSERT_EQ(f.load(t, "Tree Light"), 0);
        EXPECT_STREQ(f.name(t), "Tree Light");
        ASSERT_NE(f.get(t), nullptr);
        EXPECT_NE(text_of(t).find(f.stored), std::string::npos) << text_of(t);
        ColTransf *back = stored_copy(t, "Black generation");
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(f.name(back), "Tree Light");
        // A copy of another strategy's preset.
        ColTransf *other = make(1);
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(f.set(other, f.get(back)), 0);
        EXPECT_STREQ(f.name(other), "Tree Light");
        EXPECT_NE(f.get(other), f.get(back));
        TCMS_ColtransfRelease(back);
        // Null: the default preset, without a name.
        ASSERT_EQ(f.set(other, nullptr), 0);
        EXPECT_EQ(f.name(other), nullptr);
        TCMS_ColtransfRelease(other);
        TCMS_ColtransfRelease(t);
        EXPECT_EQ(f.get(nullptr), nullptr);
        EXPECT_EQ(f.name(nullptr), nullptr);
        EXPECT_EQ(f.set(nullptr, nullptr), -1);
        EXPECT_EQ(f.load(nullptr, "Tree Light"), -1);
    }
}

TEST_F(StrategyEntries, ProcessesAndTheirInks)
{
    ColTransf *t = make(1);
    ASSERT_NE(t, nullptr);
    // Same source and destination: no link needed.
    EXPECT_TRUE(TCMS_ColtransfGetRequiredProducts(t).empty());
    int32_t loaded = 7;
    ASSERT_EQ(TCMS_ColtransfSetProcs(t, "TCS Inks", "Offset CMYK", 1, nullptr, &loaded), 0);
    EXPECT_EQ(loaded, 0);
    const char *src = nullptr, *dst = nullptr;
    ASSERT_EQ(TCMS_ColtransfGetProcNames(t, &src, &dst, 1), 0);
    EXPECT_STREQ(src, "TCS Inks");
    EXPECT_STREQ(dst, "Offset CMYK");
    EXPECT_EQ(TCMS_ColtransfGetRequiredProducts(t), std::vector<std::string>{"drvxu"});
    EXPECT_EQ(TCMS_ColtransfConvertsCMYK(t), 1);
    EXPECT_EQ(TCMS_ColtransfGetNrOfDstInks(t), 4);
    std::vector<std::string> books, inks;
    ASSERT_EQ(TCMS_ColtransfGetDstInkNames(t, &books, &inks), 0);
    ASSERT_EQ(inks.size(), 4u);
    EXPECT_EQ(books.size(), 4u);
    std::vector<std::string> out_books, out_inks;
    ASSERT_EQ(TCMS_ColtransfGetOutputInkNames(t, &out_books, &out_inks), 0);
    EXPECT_EQ(out_inks, inks);
    EXPECT_EQ(out_books, books);
    EXPECT_EQ(TCMS_ColtransfGetNrOfOutputInks(t), 4);

    // An empty source is "crom_offs"; an empty destination the source.
    ASSERT_EQ(TCMS_ColtransfSetProcs(t, "Offset CMYK", "", 0, nullptr, nullptr), 0);
    ASSERT_EQ(TCMS_ColtransfGetProcNames(t, &src, &dst, 0), 0);
    EXPECT_STREQ(src, "Offset CMYK");
    EXPECT_STREQ(dst, "Offset CMYK");
    EXPECT_TRUE(TCMS_ColtransfGetRequiredProducts(t).empty());
    EXPECT_EQ(TCMS_ColtransfConvertsCMYK(t), 0);

    // An ink's output: the destination's ink count.
    ASSERT_EQ(TCMS_ColtransfSetProcs(t, "TCS Inks", "", 0, nullptr, nullptr), 0);
    auto a = ink("TCS09"), b = ink("TCS12");
    ASSERT_TRUE(a && b);
    std::vector<uint8_t> values;
    EXPECT_EQ(TCMS_ColtransfGetInkOutput(t, a.get(), &values, nullptr), 3) << t->message;
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], 255);
    EXPECT_EQ(TCMS_ColtransfGetInkOutput(t, nullptr, &values, nullptr), -1);
    EXPECT_TRUE(values.empty());
    TInk *pair[2] = {a.get(), b.get()};
    EXPECT_EQ(TCMS_ColtransfLoadInks(t, pair, 2), 0);
    TInk *holed[2] = {a.get(), nullptr};
    EXPECT_EQ(TCMS_ColtransfLoadInks(t, holed, 2), -1);

    // The inks the strategy names, from its advanced items and mappings.
    ASSERT_EQ(TCMS_ColtransfAddAdvItem(t, -1, "TCS01", "TCS", nullptr, 0), 0);
    ASSERT_EQ(TCMS_ColtransfAddInkMapping(t, "TCS", "TCS02", "TCS", "TCS03"), 0);
    const std::set<TInkKey> keys = TCMS_ColtransfGetInkKeys(t);
    EXPECT_EQ(keys.count(TInkKey("TCS", "TCS01")), 1u);
    EXPECT_EQ(keys.count(TInkKey("tcs", "tcs02")), 1u);
    TCMS_ColtransfRelease(t);

    EXPECT_EQ(TCMS_ColtransfSetProcs(nullptr, "TCS Inks", "", 0, nullptr, &loaded), -1);
    EXPECT_EQ(TCMS_ColtransfGetNrOfDstInks(nullptr), 0);
    EXPECT_EQ(TCMS_ColtransfGetDstInkNames(nullptr, &books, &inks), -1);
    EXPECT_TRUE(inks.empty());
    EXPECT_EQ(TCMS_ColtransfGetOutputInkNames(nullptr, &books, &inks), -1);
    EXPECT_TRUE(TCMS_ColtransfGetRequiredProducts(nullptr).empty());
    EXPECT_TRUE(TCMS_ColtransfGetInkKeys(nullptr).empty());
    EXPECT_EQ(TCMS_ColtransfConvertsCMYK(nullptr), 0);
    EXPECT_EQ(TCMS_ColtransfLoadInks(nullptr, pair, 2), -1);
    EXPECT_EQ(TCMS_ColtransfGetInkOutput(nullptr, a.get(), &values, nullptr), -1);
}

TEST_F(StrategyEntries, CleanColoursAreCopied)
{
    ColTransf *t = make(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TCMS_ColtransfHasCleanColors(t), 0);
    CleanColorsSettings settings;
    settings.primary = {0, 2};
    settings.secondary = {{0, 1}};
    ASSERT_EQ(TCMS_ColtransfSetCleanColors(t, &settings), 0);
    settings.primary.clear();
    EXPECT_EQ(TCMS_ColtransfHasCleanColors(t), 1);
    const CleanColorsSettings *kept = TCMS_ColtransfGetCleanColors(t);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->primary, (std::vector<int32_t>{0, 2}));
    EXPECT_NE(text_of(t).find("Clean Colors settings"), std::string::npos);
    ColTransf *back = stored_copy(t, "Clean colours");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(TCMS_ColtransfGetCleanColors(back), nullptr);
    EXPECT_EQ(TCMS_ColtransfGetCleanColors(back)->primary, (std::vector<int32_t>{0, 2}));
    TCMS_ColtransfRelease(back);
    TCMS_ColtransfRelease(t);
    EXPECT_EQ(TCMS_ColtransfHasCleanColors(nullptr), 0);
    EXPECT_EQ(TCMS_ColtransfGetCleanColors(nullptr), nullptr);
    EXPECT_EQ(TCMS_ColtransfSetCleanColors(nullptr, &settings), -1);
}

TEST_F(StrategyEntries, SeparatePlanesConvertAsInterleavedPixels)
{
    ColTransf *t = make(1);
    ASSERT_NE(t, nullptr);
    auto a = ink("TCS12"), b = ink("TCS09");
    ASSERT_TRUE(a && b);
    TInk *inks[2] = {a.get(), b.get()};
    // Separate planes: the step within a channel is 1.
    ASSERT_EQ(TCMS_ColtransfInitConvert(t, inks, nullptr, 2, 1, 0, 255, 1, 0, 255, 0, 0, nullptr, nullptr, "", 0, 0, 0),
              0);
    ASSERT_EQ(TCMS_ColtransfGetNrOfOutputInks(t), 3);
    const uint8_t plane_a[2] = {10, 30}, plane_b[2] = {20, 40};
    const uint8_t *in[2] = {plane_a, plane_b};
    uint8_t o0[2] = {9, 9}, o1[2] = {9, 9}, o2[2] = {9, 9};
    uint8_t *out[3] = {o0, o1, o2};
    ASSERT_EQ(TCMS_ColtransfConvert(t, in, out, 2), 0);
    EXPECT_EQ(TCMS_ColtransfEndConvert(t, 0), 0);
    // The same samples interleaved.
    ASSERT_EQ(TCMS_ColtransfInitConvert(t, inks, nullptr, 2, 2, 0, 255, 3, 0, 255, 1, 0, nullptr, nullptr, "", 0, 0, 0),
              0);
    const uint8_t pixels[4] = {10, 20, 30, 40};
    uint8_t result[6] = {};
    ASSERT_EQ(TCMS_ColtransfConvertInterleaved(t, pixels, result, 2), 0);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(o0[s], result[3 * s + 0]) << s;
        EXPECT_EQ(o1[s], result[3 * s + 1]) << s;
        EXPECT_EQ(o2[s], result[3 * s + 2]) << s;
    }
    // Output channels TCS09, TCS10, TCS12.
    EXPECT_EQ(o0[0], 20);
    EXPECT_EQ(o2[1], 30);
    {
        qxtest::ErrorCapture cap;
        EXPECT_EQ(TCMS_ColtransfConvert(t, in, out, 0), -1); // prepared without a count: 0 is refused
    }
    EXPECT_EQ(TCMS_ColtransfEndConvert(t, 0), 0);
    EXPECT_EQ(TCMS_ColtransfConvert(nullptr, in, out, 2), -1);
    EXPECT_EQ(TCMS_ColtransfConvert(t, nullptr, out, 2), -1);
    TCMS_ColtransfRelease(t);
}

TEST_F(StrategyEntries, ArchivesAreImportedIntoAnotherStrategy)
{
    ColTransf *t = make(1);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(TCMS_ColtransfSetMaxCoverage(t, 250), 0);
    ColTransf *named = stored_copy(t, "Carried");
    ASSERT_NE(named, nullptr);
    const std::string archive = tree.dir / "carried.arc";
    ASSERT_EQ(TCMS_ColtransfExport(named, archive.c_str(), nullptr, 0), 0);
    TCMS_ColtransfRelease(named);
    TCMS_ColtransfRelease(t);

    ColTransf *into = TCMSLibrary::TCMS_ColtransfNewOfKind(tree.facade, 1);
    ASSERT_NE(into, nullptr);
    float last = -1;
    static float *seen = nullptr;
    seen = &last;
    auto progress = [](int64_t, float percentage) { *seen = percentage; };
    ASSERT_EQ(TCMS_ColtransfImport(into, archive.c_str(), "Offset to Offset", progress, 0), 0);
    EXPECT_EQ(TCMS_ColtransfGetMaxCoverage(into), 250);
    EXPECT_FLOAT_EQ(last, 100);
    // The named process link becomes the strategy's stored CMYK link.
    const char *link = nullptr, *product = nullptr;
    EXPECT_EQ(TCMS_ColtransfGetCMYKProcLink(into, &link, &product), 0);
    EXPECT_STREQ(link, "Offset to Offset");
    EXPECT_EQ(TCMS_ColtransfImport(into, (tree.dir / "absent.arc").c_str(), nullptr, nullptr, 0), -1);
    EXPECT_EQ(TCMS_ColtransfImport(nullptr, archive.c_str(), nullptr, nullptr, 0), -1);
    TCMS_ColtransfRelease(into);
}

TEST_F(StrategyEntries, AdvancedItemOddsAndEnds)
{
    const char *books[1] = {"TCS"}, *inks[1] = {"TCS09"};
    ColTransf *t = L::TCMS_ColtransfNew(tree.facade, 1, "drvxu", "TCS Inks", "", 1, 0, 3, 1, books, inks);
    ASSERT_NE(t, nullptr);
    // An item without measured values answers -1 and zeros; one with them its CIELAB.
    double lab[3] = {7, 7, 7};
    EXPECT_EQ(TCMS_ColtransfGetAdvItemCustomValues(t, 0, lab), -1);
    EXPECT_EQ(lab[0] + lab[1] + lab[2], 0.0);
    const double measured[3] = {52, 10, -30};
    ASSERT_EQ(t->AdvItemAdd(1, "TCS12", "TCS", 0, 0, nullptr, measured), 0);
    ASSERT_EQ(TCMS_ColtransfGetAdvItemCustomValues(t, 1, lab), 0);
    EXPECT_EQ(lab[0], 52.0);
    EXPECT_EQ(lab[2], -30.0);
    lab[0] = 7;
    EXPECT_EQ(TCMS_ColtransfGetAdvItemCustomValues(t, 5, lab), -1);
    EXPECT_EQ(lab[0], 0.0);
    lab[0] = 7;
    EXPECT_EQ(TCMS_ColtransfGetAdvItemCustomValues(nullptr, 0, lab), -1);
    EXPECT_EQ(lab[0], 0.0);
    EXPECT_EQ(TCMS_ColtransfAdvItemsNoOperation(t), 0);
    EXPECT_EQ(TCMS_ColtransfAdvItemsNoOperation(nullptr), 0);
    TCMS_ColtransfRelease(t);
}

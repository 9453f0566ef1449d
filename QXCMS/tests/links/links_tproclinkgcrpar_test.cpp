// Black-generation presets: the empty base, classic and ink-saving presets with their clamping,
// emptiness, copies, equality and versions.
#include "tproclinkgcrpar.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The entries lie between 0 and 1, the range that keep points are clamped to, so presets built
// from these arrays hold the values unchanged and can be compared exactly.
const double kKeep[4] = {0.9, 0.8, 0.7, 0.6};
const double kBreak[4] = {0.5, 0.4, 0.3, 0.2};
const double kEnd[3] = {0.1, 0.2, 0.3};

// Fixes everything but start and the two flags, so two presets from equal arguments are equal and
// a test can vary a single value. The four numbers after the name are strength 1.0, start, maximum
// black 0.05 and UCR selection 100, in the order that ValuesAreClamped reads back.
TProcLinkGCRParClassic classic(double start = 0.5, bool smooth = false, bool single = false)
{
    return TProcLinkGCRParClassic("gcr", "Medium", 1.0, start, 0.05, 100.0, kKeep, kBreak, kEnd, smooth, single);
}

} // namespace

TEST(LinksGCRPresetBase, NewEmptyIsTheAbsenceOfBlackGeneration)
{
    // NewEmpty hands over a heap object that the caller must free. Kind -1 marks the plain base,
    // while classic presets answer 0 and ink-saving ones 1.
    std::unique_ptr<TProcLinkGCRPar> p(TProcLinkGCRPar::NewEmpty());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetKind(), -1);
    EXPECT_TRUE(p->IsEmpty());
    EXPECT_EQ(p->GetName(), nullptr);
    EXPECT_EQ(p->GetGroup(), nullptr);
    EXPECT_EQ(p->GetMaxK(), 0.0);
    EXPECT_FALSE(p->UsesSmoothBlack());
    // An empty preset still validates: having no black generation is a legal state, not a broken
    // one.
    EXPECT_TRUE(p->Validate());
    std::unique_ptr<TProcLinkGCRPar> c(p->Clone());
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->Equals(p.get()));
}

TEST(LinksGCRPresetBase, TextsAndReset)
{
    // The first argument is the kind and the last the single-colour-black flag, which is read back
    // through the copy below.
    TProcLinkGCRPar p(0, "gcr", "Heavy", 1);
    EXPECT_STREQ(p.GetGroup(), "gcr");
    EXPECT_STREQ(p.GetName(), "Heavy");
    // A null name is refused with 1 and the old name stays; 0 reports a name that was taken.
    EXPECT_EQ(p.SetName(nullptr), 1);
    EXPECT_STREQ(p.GetName(), "Heavy");
    EXPECT_EQ(p.SetName("Light"), 0);
    EXPECT_STREQ(p.GetName(), "Light");
    TProcLinkGCRPar q;
    // The copy starts from a default preset, so both the name and the flag it shows must have come
    // through CopyBase.
    q.CopyBase(p);
    EXPECT_STREQ(q.GetName(), "Light");
    EXPECT_EQ(q.GetSingleColourBlack(), 1);
    p.Reset();
    EXPECT_EQ(p.GetKind(), -1);
    EXPECT_EQ(p.GetName(), nullptr);
    EXPECT_EQ(p.GetSingleColourBlack(), 0);
    EXPECT_TRUE(p.IsEmpty());
}

TEST(LinksGCRPresetClassic, AllZeroIsEmptyValuesAreNot)
{
    // Four zeros also serve for the end values, of which the preset takes three.
    const double z[4] = {0, 0, 0, 0};
    TProcLinkGCRParClassic zero("gcr", "None", 0, 0, 0, 0, z, z, z, false, false);
    EXPECT_TRUE(zero.IsEmpty());
    TProcLinkGCRParClassic def;
    EXPECT_EQ(def.GetKind(), 0);
    EXPECT_TRUE(def.Validate());
    const auto c = classic();
    EXPECT_FALSE(c.IsEmpty());
    EXPECT_DOUBLE_EQ(c.GetMaxK(), 0.05);
    // With these arguments the limit works out at 0.95 + 2.7 = 3.65, a sum of ink fractions rather
    // than a percentage.
    EXPECT_DOUBLE_EQ(c.GetInkLimit(), 0.95 + 3 * 0.9);
}

// A preset's emptiness follows its values when they change after construction: a preset
// filled through its setters generates black, and one whose values all return to 0 none.
TEST(LinksGCRPresetClassic, EmptinessFollowsValuesSetLater)
{
    const double z[4] = {0, 0, 0, 0};
    struct Case {
        const char *what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*set)(TProcLinkGCRParClassic &, double);
    };
    const Case cases[] = {
        {"strength", [](TProcLinkGCRParClassic &p, double v) { p.SetStrength(v); }},
        {"start", [](TProcLinkGCRParClassic &p, double v) { p.SetStart(v); }},
        {"maximum black", [](TProcLinkGCRParClassic &p, double v) { p.SetMaxK(v); }},
        {"ucr selection", [](TProcLinkGCRParClassic &p, double v) { p.SetUCRSelection(v); }},
        {"end values",
         [](TProcLinkGCRParClassic &p, double v) {
             // The three array cases put their value at different places, here the first, below
             // the last and the second. A test for emptiness that looked at the first entry alone
             // would miss two of them.
             const double e[3] = {v, 0, 0};
             p.SetEndValues(e);
         }},
        {"keep point",
         [](TProcLinkGCRParClassic &p, double v) {
             const double k[4] = {0, 0, 0, v};
             p.SetKeepPoint(k);
         }},
        {"break point",
         [](TProcLinkGCRParClassic &p, double v) {
             const double b[4] = {0, v, 0, 0};
             p.SetBreakPoint(b);
         }},
    };
    for (const Case &c : cases) {
        // A fresh all-zero preset per case keeps the value under test the sole non-zero one.
        TProcLinkGCRParClassic p("gcr", "Later", 0, 0, 0, 0, z, z, z, false, false);
        ASSERT_TRUE(p.IsEmpty()) << c.what;
        c.set(p, 0.5);
        EXPECT_FALSE(p.IsEmpty()) << c.what;
        // The clone has to carry the changed state too, or a preset filled by setters would turn
        // back into an empty one when copied.
        std::unique_ptr<TProcLinkGCRPar> copy(p.Clone());
        ASSERT_TRUE(copy);
        EXPECT_FALSE(copy->IsEmpty()) << c.what;
        std::unique_ptr<TProcLinkGCRPar> none(TProcLinkGCRPar::NewEmpty());
        EXPECT_FALSE(copy->Equals(none.get())) << c.what;
        c.set(p, 0);
        EXPECT_TRUE(p.IsEmpty()) << c.what;
    }
    // A default preset filled value by value.
    TProcLinkGCRParClassic filled;
    ASSERT_TRUE(filled.Validate());
    filled.SetMaxK(0.05);
    EXPECT_FALSE(filled.IsEmpty());
    // Setting the smooth-black byte is no value of the black generation.
    TProcLinkGCRParClassic smooth("gcr", "Smooth", 0, 0, 0, 0, z, z, z, false, false);
    smooth.SetSmoothBlack(1);
    EXPECT_TRUE(smooth.IsEmpty());
    // The ink-saving preset likewise.
    TProcLinkGCRParInkSave ink;
    ASSERT_TRUE(ink.Validate());
    ink.SetStart(0.3);
    EXPECT_FALSE(ink.IsEmpty());
}

TEST(LinksGCRPresetClassic, ValuesAreClamped)
{
    const double keep[4] = {-1, 2, 0.5, 1};
    // Each number lies outside its range: strength -1 rises to 0, start 1.5 and maximum black 3
    // fall to 1, and UCR selection 20000 falls to 10000. In the keep point, -1 becomes 0 and 2
    // becomes 1.
    TProcLinkGCRParClassic c("gcr", "X", -1, 1.5, 3, 20000, keep, kBreak, kEnd, false, false);
    EXPECT_EQ(c.GetStrength(), 0.0);
    EXPECT_EQ(c.GetStart(), 1.0);
    EXPECT_EQ(c.GetMaxK(), 1.0);
    EXPECT_EQ(c.GetUCRSelection(), 10000.0);
    EXPECT_EQ(c.GetKeepPoint()[0], 0.0);
    EXPECT_EQ(c.GetKeepPoint()[1], 1.0);
    // Setters return the previous value as stored after clamping, so this gives 1.0 and not the
    // 1.5 passed to the constructor. Strength has no upper limit at 1: 2.5 is kept.
    EXPECT_EQ(c.SetStart(-0.5), 1.0);
    EXPECT_EQ(c.GetStart(), 0.0);
    EXPECT_EQ(c.SetStrength(2.5), 0.0);
    EXPECT_EQ(c.GetStrength(), 2.5);
}

TEST(LinksGCRPresetClassic, CloneIsAnEqualIndependentCopy)
{
    auto c = classic();
    std::unique_ptr<TProcLinkGCRPar> copy(c.Clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetKind(), 0);
    EXPECT_TRUE(copy->Equals(&c));
    EXPECT_TRUE(c.Equals(copy.get()));
    copy->SetName("Other");
    EXPECT_STREQ(c.GetName(), "Medium");
}

TEST(LinksGCRPresetEquality, ClassicIsExactInkSaveWithinOneHundredth)
{
    // The starts 0.5 and 0.505 differ by 0.005, which is enough to separate two classic presets
    // but falls within the 0.01 that ink-saving presets tolerate.
    const auto a = classic(0.5), b = classic(0.505), c = classic(0.5);
    EXPECT_TRUE(a.Equals(&c));
    EXPECT_FALSE(a.Equals(&b));
    TProcLinkGCRParInkSave s1("gcr", "Save", 0, 300, 0.5, 0.1, 1.0, false);
    // The name differs in letter case as well, so equality here ignores case.
    TProcLinkGCRParInkSave s2("gcr", "save", 0, 300, 0.505, 0.1, 1.0, false);
    TProcLinkGCRParInkSave s3("gcr", "Save", 1, 300, 0.5, 0.1, 1.0, false);
    EXPECT_TRUE(s1.Equals(&s2));
    EXPECT_FALSE(s1.Equals(&s3));
    EXPECT_FALSE(s1.Equals(&a));
    EXPECT_FALSE(a.Equals(&s1));
    EXPECT_FALSE(a.Equals(nullptr));
    TProcLinkGCRPar empty;
    EXPECT_FALSE(a.Equals(&empty));
}

TEST(LinksGCRPresetInkSave, ValueConstructorIsNeverEmptyAndClamps)
{
    // Total ink 500 is cut to 400 and gamma 0.1 is raised to 0.2. The two zeros in between do not
    // make the preset empty.
    TProcLinkGCRParInkSave s("gcr", "Save", 2, 500, 0, 0, 0.1, false);
    EXPECT_FALSE(s.IsEmpty());
    EXPECT_EQ(s.GetTAC(), 400.0);
    EXPECT_EQ(s.GetGamma(), 0.2);
    EXPECT_EQ(s.GetMode(), 2);
    EXPECT_TRUE(s.UsesSmoothBlack());
    TProcLinkGCRParInkSave def;
    EXPECT_EQ(def.GetKind(), 1);
    // Mode -1 marks a preset without a chosen mode, and it still validates.
    EXPECT_EQ(def.GetMode(), -1);
    EXPECT_TRUE(def.Validate());
    std::unique_ptr<TProcLinkGCRPar> copy(s.Clone());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->Equals(&s));
}

TEST(LinksGCRPresetVersion, VersionsAndCodes)
{
    struct Row {
        const char *what;
        std::unique_ptr<TProcLinkGCRPar> preset;
        double version;
        int32_t code;
    };
    // Smooth black outranks single-colour black: with both flags set the version is 1.2, not 1.1.
    // Code 1202 belongs to versions 1.2 and 2.0 alike, so the code alone cannot tell them apart.
    Row rows[] = {
        {"ink saving", std::make_unique<TProcLinkGCRParInkSave>("gcr", "S", 0, 300, 0.5, 0.1, 1, false), 2.0, 1202},
        {"smooth black", std::make_unique<TProcLinkGCRParClassic>(classic(0.5, true, true)), 1.2, 1202},
        {"single-colour black", std::make_unique<TProcLinkGCRParClassic>(classic(0.5, false, true)), 1.1, 711},
        {"plain classic", std::make_unique<TProcLinkGCRParClassic>(classic()), 1.0, 76},
        {"empty base", std::make_unique<TProcLinkGCRPar>(), 1.0, 76},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_DOUBLE_EQ(r.preset->GetVersion(), r.version);
        EXPECT_EQ(r.preset->GetVersionCode(), r.code);
    }
}

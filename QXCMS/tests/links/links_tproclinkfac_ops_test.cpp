// The process-link factory's operations by product and name: saving and removing a stored
// link with the users of its processes, the value lookups and their defaults, the walk over
// a product's links, variants of a stored link for other code ranges, one-colour conversions
// between processes of the database, user-defined links and the proofing-device products.
#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"
#include "tproclinkpar.h"
#include "tproc_records.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Holds one reference to the "Offset CMYK" process for the length of a test. A failed lookup
// leaves cmyk null, which is why the tests that use this fixture assert on it before anything
// else.
struct Tree : qxtest::CmsTree {
    TProc *cmyk = nullptr;
    Tree() { cmyk = fac() ? fac()->GetProc("Offset CMYK") : nullptr; }
    ~Tree()
    {
        // The null check also serves a test that gives the process back itself and clears the
        // member before it reopens the tree; without it the reference would be released twice.
        if (cmyk && fac())
            fac()->ReleaseProc(cmyk);
    }
    TProcLinkFac *links() const { return lib()->GetProcLinkFac(); }

    // A stored CMYK link of the product "drvxu" under that name (the caller's reference given back).
    TProcLink *stored(const char *name, int32_t intent, int32_t black_mode)
    {
        TCMS_ProcLinkParams b;
        // Switches off the sharing of links that are already loaded, so each call gets a link of
        // its own to rename and save. The test that wants a loaded link to be shared leaves this
        // field at its default.
        b.reuse = 0;
        b.cmatch = intent;
        b.kmap = black_mode;
        TProcLink *l = links()->MakeProcLink("drvxu", cmyk, cmyk, &b);
        // The name has to be set before the save, because the lookup below asks for the link under
        // it. The chain stops at the first step that fails, and the caller sees null.
        if (!l || l->SetName(name) != 0 || links()->SaveProcLink(l, 1) != 0)
            return nullptr;
        links()->Release(l);
        // The link returned here comes from a lookup, not from MakeProcLink, and the tests do not
        // release it. They only release what MakeProcLink, GetProcLink and MakeUserDefinedLink
        // hand them.
        return links()->FindLink("drvxu", name);
    }
};

} // namespace

TEST(ProcLinkFacOps, SavedLinkCountsAsUserOfItsProcessesUntilRemoved)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TProcFac *procs = t.fac();
    // The baseline is taken after the fixture got its own reference and before the link exists, so
    // the later comparisons show only what saving and removing the link change.
    const int32_t users = procs->GetUserCount("Offset CMYK");
    ASSERT_NE(t.stored("Press run", 2, 1), nullptr);
    // The link's source and destination are the same process: two users more.
    EXPECT_EQ(procs->GetUserCount("Offset CMYK"), users + 2);
    EXPECT_TRUE(t.links()->LinkFileExists("drvxu", "Press run", 0));

    EXPECT_EQ(t.links()->RemoveProcLink("drvxu", "Press run"), 0);
    EXPECT_EQ(procs->GetUserCount("Offset CMYK"), users);
    EXPECT_EQ(t.links()->FindLink("drvxu", "Press run"), nullptr);
    EXPECT_FALSE(t.links()->LinkFileExists("drvxu", "Press run", 0));
    // The name is gone after the first removal, so a second one fails with -1 instead of lowering
    // the user count again. A null name and a null link get the same answer.
    EXPECT_EQ(t.links()->RemoveProcLink("drvxu", "Press run"), -1);
    EXPECT_EQ(t.links()->RemoveProcLink("drvxu", nullptr), -1);
    EXPECT_EQ(t.links()->SaveProcLink(nullptr, 1), -1);
}

// A stored link is one user of each of its processes however often it is saved again, so that
// its removal leaves the processes as free as before.
TEST(ProcLinkFacOps, SavingAStoredLinkAgainAddsNoUsers)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TProcFac *procs = t.fac();
    const int32_t users = procs->GetUserCount("Offset CMYK");
    TProcLink *l = t.stored("Saved twice", 2, 1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(procs->GetUserCount("Offset CMYK"), users + 2);
    // Saves with both values of the second argument, since neither may add users. If every save
    // counted, the total would stand at users + 6 here (three saves of two), and the single
    // removal below would leave four behind.
    ASSERT_EQ(t.links()->SaveProcLink(l, 0), 0);
    ASSERT_EQ(t.links()->SaveProcLink(l, 1), 0);
    EXPECT_EQ(procs->GetUserCount("Offset CMYK"), users + 2);
    EXPECT_EQ(t.links()->RemoveProcLink("drvxu", "Saved twice"), 0);
    EXPECT_EQ(procs->GetUserCount("Offset CMYK"), users);
}

TEST(ProcLinkFacOps, LookupsReadTheLinkOrGiveTheirDefaults)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TProcLink *l = t.stored("Looked up", 2, 1);
    ASSERT_NE(l, nullptr);
    TProcLinkFac *f = t.links();
    // Product and name are given in another case than they were stored in, so the lookup has to
    // ignore case. The intent 2 also proves that the link was read, because an unknown link
    // answers 3.
    EXPECT_EQ(f->GetLinkIntent("DRVXU", "looked up"), 2);
    EXPECT_EQ(f->GetLinkBlackMode("drvxu", "Looked up"), 1);
    EXPECT_EQ(f->GetLinkGamutMapping("drvxu", "Looked up"), l->GetGamutMapping());
    EXPECT_EQ(f->GetLinkUseB2A("drvxu", "Looked up"), int32_t(l->GetUseB2A()));
    EXPECT_EQ(f->GetLinkCMYKPolicy("drvxu", "Looked up"), l->GetCMYKPolicy());
    EXPECT_EQ(f->GetLinkBPC("drvxu", "Looked up"), 0);
    // EXPECT_STREQ accepts two null pointers as equal, so the name is first required to exist.
    ASSERT_NE(f->GetLinkIlluminant("drvxu", "Looked up"), nullptr);
    EXPECT_STREQ(f->GetLinkIlluminant("drvxu", "Looked up"), l->GetIlluminantName());
    EXPECT_EQ(f->GetLinkGCRPreset("drvxu", "Looked up"), l->GetGCRPreset());
    // An unknown link reads as 0, so only the 1 shows that the value really reached the link;
    // setting it back to 0 then shows that it can be cleared.
    EXPECT_EQ(f->SetLinkUcpl("drvxu", "Looked up", 1), 0);
    EXPECT_EQ(f->GetLinkUcpl("drvxu", "Looked up"), 1);
    EXPECT_EQ(f->SetLinkUcpl("drvxu", "Looked up", 0), 0);
    EXPECT_EQ(f->GetLinkUcpl("drvxu", "Looked up"), 0);

    // An unknown link gives the defaults.
    EXPECT_EQ(f->GetLinkIntent("drvxu", "nothing"), 3);
    // Setting a value on an unknown link answers 1, whereas recalculating one answers -1 further
    // down; callers can't test both for the same code.
    EXPECT_EQ(f->SetLinkUcpl("drvxu", "nothing", 1), 1);
    EXPECT_EQ(f->GetLinkUcpl("drvxu", "nothing"), 0);
    // The name exists, but under another product: a link is identified by the pair, so this counts
    // as unknown.
    EXPECT_EQ(f->GetLinkBlackMode("other", "Looked up"), 0);
    EXPECT_EQ(f->GetLinkIlluminant("drvxu", "nothing"), nullptr);
    EXPECT_EQ(f->GetLinkGCRPreset("drvxu", "nothing"), nullptr);
    EXPECT_EQ(f->GetLinkBPC(nullptr, "Looked up"), 0);

    EXPECT_EQ(f->RecalculateProcLink("drvxu", "Looked up"), 0);
    EXPECT_EQ(f->RecalculateProcLink("drvxu", "nothing"), -1);
}

// Four links exist during the walk: two saved ones, an unsaved one of the same product and one of
// another product. The walk must leave out the last, and the unsaved one too when only links with
// a table are asked for.
TEST(ProcLinkFacOps, NextLinkOfProductWalksTheProductsLinks)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    ASSERT_NE(t.stored("First", 3, 0), nullptr);
    ASSERT_NE(t.stored("Second", 2, 0), nullptr);
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    TProcLink *elsewhere = t.links()->MakeProcLink("drvxr", t.cmyk, t.cmyk, &b);
    ASSERT_NE(elsewhere, nullptr);
    TProcLink *temporary = t.links()->MakeProcLink("drvxu", t.cmyk, t.cmyk, &b);
    ASSERT_NE(temporary, nullptr);

    for (int32_t table_only : {0, 1}) {
        std::set<std::string> names;
        // Each step fills these with the source and destination names of the link it returns, and
        // the step that ends the walk sets them back to null, which is checked after the loop.
        const char *s = nullptr, *d = nullptr;
        // The fourth argument starts the walk with 1 and continues it with 0. Passing 1 in the
        // loop's step would begin again at the first link, and the loop would not end.
        for (const char *n = t.links()->NextLinkOfProduct("DRVXU", &s, &d, 1, table_only); n;
             n = t.links()->NextLinkOfProduct("DRVXU", &s, &d, 0, table_only)) {
            // Collected in a set, so the test does not depend on the order in which the links are
            // walked.
            names.insert(n);
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s, "Offset CMYK");
            EXPECT_STREQ(d, "Offset CMYK");
        }
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(d, nullptr);
        std::set<std::string> expected = {"First", "Second"};
        if (!table_only)
            expected.insert(temporary->GetName()); // the temporary link has no table file
        EXPECT_EQ(names, expected) << table_only;
    }
    // Both links are released only after the two walks, because the first walk expects to meet the
    // temporary one.
    t.links()->Release(temporary);
    t.links()->Release(elsewhere);
}

TEST(ProcLinkFacOps, StoredLinkServesOtherCodeRangesThroughAVariant)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TProcLink *stored = t.stored("Ranged", 3, 0);
    ASSERT_NE(stored, nullptr);
    // No link with falling codes on both sides is loaded yet, so the GetProcLink call that follows
    // has to make the variant and can't just find it.
    EXPECT_EQ(t.links()->FindLinkByRanges("drvxu", "Ranged", 255, 0, 255, 0), nullptr);
    TProcLink *v = t.links()->GetProcLink("drvxu", "Ranged", 255, 0, 255, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_NE(v, stored);
    EXPECT_STRNE(v->GetName(), "Ranged");
    EXPECT_EQ(v->GetLinkMode(), stored->GetLinkMode());
    // Inverted codes on both sides: the variant, read from the stored table, gives the mirror
    // of the stored link's answer, computed in memory, to within the table's interpolation (3
    // codes: the press's back table is interpolated by tetrahedra, whose kinks the sampled link
    // follows only at its nodes).
    const uint8_t colours[][4] = {{255, 255, 255, 255}, {0, 0, 0, 0}, {200, 30, 90, 250}};
    for (const auto &c : colours) {
        uint8_t vin[4], sin[4], vout[4] = {}, sout[4] = {};
        // Both links get the same colour in their own codes. The inks {200, 30, 90, 250} go to the
        // variant as they are and to the stored link as {55, 225, 165, 5}; if the stored link then
        // answers 40, the variant has to answer 215, give or take 3.
        for (int k = 0; k < 4; ++k)
            vin[k] = c[k], sin[k] = uint8_t(255 - c[k]);
        const uint8_t *vs[4] = {&vin[0], &vin[1], &vin[2], &vin[3]}, *ss[4] = {&sin[0], &sin[1], &sin[2], &sin[3]};
        uint8_t *vd[4] = {&vout[0], &vout[1], &vout[2], &vout[3]}, *sd[4] = {&sout[0], &sout[1], &sout[2], &sout[3]};
        ASSERT_EQ(v->ConvertPlanes(vs, 1, vd, 1, 1), 0);
        ASSERT_EQ(stored->ConvertPlanes(ss, 1, sd, 1, 1), 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(vout[k], 255 - sout[k], 3) << int(c[0]) << " ink " << k;
    }
    // The variant was handed out with a reference and is given back; the stored link came from a
    // lookup and is left alone.
    t.links()->Release(v);
    {
        // The capture must exist before the failing call to see its message, and the block ends it
        // before the tree is torn down.
        qxtest::ErrorCapture cap;
        EXPECT_EQ(t.links()->GetProcLink("drvxu", "never stored", 0, 255, 0, 255), nullptr);
        EXPECT_TRUE(cap.saw("No Such Process link in database !!"));
    }
}

TEST(ProcLinkFacOps, ConvertColorValuesKeepsItsLinkForTheNextConversion)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TProcLinkFac *f = t.links();
    // In these calls 1 means no ink and 0 full ink, the reverse of the 8-bit codes 0 to 255, where
    // 0 is paper. Four ones therefore give the light paper, and four zeros further down give the
    // dark overprint.
    const double white[4] = {1, 1, 1, 1};
    // Starts at -1 so that an output left unwritten fails the lightness check.
    double lab[4] = {-1, -1, -1, -1};
    ASSERT_EQ(f->ConvertColorValues("Offset CMYK", white, "Lab D50", lab, nullptr, 0, nullptr), 0);
    EXPECT_GT(lab[0], 85.0); // paper (a CIELAB destination takes L, a, b)
    EXPECT_LT(lab[0], 100.5);
    // Counted after the first conversion, which may load a link. The second conversion must leave
    // both this count and the length of the list unchanged; a list that does not exist counts as
    // empty.
    const int32_t loaded = f->Count();
    const int32_t listed = f->List() ? f->List()->Count() : 0;
    const double black[4] = {0, 0, 0, 0};
    double dark[4] = {};
    // The process name comes in lower case on purpose: if the kept link were looked up with regard
    // to case, a second one would be made and the counts below would differ.
    ASSERT_EQ(f->ConvertColorValues("offset cmyk", black, "Lab D50", dark, nullptr, 0, nullptr), 0);
    EXPECT_LT(dark[0], lab[0] - 50.0);
    EXPECT_EQ(f->Count(), loaded); // the same link served
    EXPECT_EQ(f->List() ? f->List()->Count() : 0, listed);

    double out[40] = {};
    EXPECT_EQ(f->ConvertColorValues("Offset CMYK", white, "SPEC", out, nullptr, 0, nullptr), -1);
    EXPECT_EQ(f->ConvertColorValues("No such process", white, "Lab D50", out, nullptr, 0, nullptr), -1);
    EXPECT_EQ(f->ConvertColorValues("Offset CMYK", white, "No such process", out, nullptr, 0, nullptr), -1);
    // Set up after the three failing calls above, so that the message can only come from the call
    // that asks for an alternative gamut mapper.
    qxtest::ErrorCapture cap;
    EXPECT_EQ(f->ConvertColorValues("Offset CMYK", white, "Lab D50", out, nullptr, 1, nullptr), -1);
    EXPECT_TRUE(cap.saw("alternative gamut mappers not supported anymore"));
}

namespace {
// A device converter that answers a fixed colour and counts its calls.
int g_device_calls = 0;
// Has the signature that SetDeviceConverter takes. The calls are counted in a global because the
// test installs the converter with a null user pointer. It writes three values only, and 12.5 has
// an exact binary form, so the test can compare it with EXPECT_EQ.
int32_t fixed_device(void *, TLibrary *, const char *, const double *, const char *, double *out, const TMap *)
{
    ++g_device_calls;
    out[0] = 12.5, out[1] = out[2] = 0;
    return 0;
}
} // namespace

// Processes with models convert through the link between them, whatever converter is
// installed; only a bare description (a process without a model) reaches the converter.
TEST(ProcLinkFacOps, OneColourConversionGoesThroughTheLinkOfProcessesWithModels)
{
    qxtest::CmsTree::Options o;
    // The tree stays closed until the extra process description has been written, so that the
    // library finds it when it opens.
    o.open = false;
    qxtest::CmsTree t(o);
    // Appends to the resource file instead of replacing it, and the leading line break keeps the
    // section header on a line of its own. The stream is a temporary: it is closed at the end of
    // this statement, so the text is on disk before the open.
    std::ofstream(t / "w/cmn/qxcms_proc.res", std::ios::app) << "\n[bare]\ntype=print\nnrinks=4\nkink=3\n";
    t.open();
    ASSERT_NE(t.lib(), nullptr);
    TProcLinkFac *f = t.lib()->GetProcLinkFac();
    const double tint[4] = {0.4, 0.7, 0.9, 1.0};
    double through_link[4] = {1, 1, 1, 1}, hooked[4] = {1, 1, 1, 1};
    // The reference answer is taken before a converter is installed; the same call with the
    // converter in place must return exactly these values.
    ASSERT_EQ(f->ConvertColour("Offset CMYK", tint, "lab", through_link, nullptr, 0, nullptr), 0);
    EXPECT_LT(through_link[0], 90.0); // a tint, darker than the paper
    g_device_calls = 0;
    TProcLinkFac::SetDeviceConverter(&fixed_device, nullptr);
    const int32_t r = f->ConvertColour("Offset CMYK", tint, "lab", hooked, nullptr, 0, nullptr);
    double bare[4] = {1, 1, 1, 1};
    const int32_t r_bare = f->ConvertColour("bare", tint, "lab", bare, nullptr, 0, nullptr);
    // The converter is set through a static method and would outlive this test. It is taken out
    // before the first ASSERT on the results, because a failed ASSERT leaves the function at once
    // and later tests would still run with it.
    TProcLinkFac::SetDeviceConverter(nullptr, nullptr);
    ASSERT_EQ(r, 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(hooked[k], through_link[k]) << k;
    EXPECT_EQ(r_bare, 0);
    EXPECT_EQ(bare[0], 12.5);
    EXPECT_EQ(g_device_calls, 1) << "only the bare description reaches the converter";
    // Without a converter a bare description does not convert.
    EXPECT_EQ(f->ConvertColour("bare", tint, "lab", bare, nullptr, 0, nullptr), -1);
}

namespace {
// Every colour to the same cyan tint.
int32_t to_cyan(void *object, const double *, double *dst, double *)
{
    // The object is the caller's pointer, passed through unchanged; here it points to the test's
    // call counter.
    ++*static_cast<int *>(object);
    dst[0] = 0.5;
    dst[1] = dst[2] = dst[3] = 1.0;
    return 0;
}
} // namespace

TEST(ProcLinkFacOps, UserDefinedLinkConvertsThroughTheCallersTable)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    // Serves as the pattern for the user-defined link, which comes out as a separate object. It is
    // released last because a later call still passes it in.
    TProcLink *model = t.links()->MakeProcLink("drvxu", t.cmyk, t.cmyk, &b);
    ASSERT_NE(model, nullptr);
    int calls = 0;
    TProcLink *l = t.links()->MakeUserDefinedLink(model, &calls, &to_cyan, 1, 0, 0, 0);
    ASSERT_NE(l, nullptr);
    // Nothing has been converted yet, so these calls were made while the link was being built: the
    // callback is sampled then.
    EXPECT_GT(calls, 0);
    EXPECT_NE(l, model);
    EXPECT_EQ(std::strncmp(l->GetName(), "procl_", 6), 0);
    EXPECT_EQ(l->GetLinkMode(), 2);
    EXPECT_EQ(l->GetBlackMode(), 1);
    EXPECT_EQ(l->IsPermanent(), 0);
    const uint8_t in[4] = {10, 200, 30, 90};
    uint8_t out[4] = {};
    const uint8_t *s[4] = {&in[0], &in[1], &in[2], &in[3]};
    uint8_t *d[4] = {&out[0], &out[1], &out[2], &out[3]};
    ASSERT_EQ(l->ConvertPlanes(s, 1, d, 1, 1), 0);
    // The callback's 0.5 is half ink, so the 8-bit code is 255 x (1 - 0.5) = 127.5, within 2 of
    // 128. Its 1.0 means no ink and comes out near 0, whatever the input was.
    EXPECT_NEAR(out[0], 128, 2);
    EXPECT_LE(out[1], 2);
    EXPECT_LE(out[3], 2);
    t.links()->Release(l);
    // Without a callback or without a pattern link no link is made, and the answer is null.
    EXPECT_EQ(t.links()->MakeUserDefinedLink(model, &calls, nullptr, 1, 0, 0, 0), nullptr);
    EXPECT_EQ(t.links()->MakeUserDefinedLink(nullptr, &calls, &to_cyan, 1, 0, 0, 0), nullptr);
    t.links()->Release(model);
}

// The whole display name has to match, with case ignored: "SONDREL" is found, while "Sondrel "
// with its trailing blank is not. Unknown, empty and null names give null.
TEST(ProcLinkFacOps, ProofDeviceProductsByDisplayName)
{
    const struct {
        const char *display, *product;
    } cases[] = {
        {"Digital Pelmarin", "drvxdw"},
        {"SONDREL", "drvxr"},
        {"kestrun/u based proofer", "drvxu"},
        {"QX5200", "qx5200"},
        {"qx5220", "qx5220"},
        {"Qx5250", "qx5250"},
        {"QX5300", nullptr},
        {"", nullptr},
        {"Sondrel ", nullptr},
    };
    for (const auto &c : cases) {
        const char *p = ProofDeviceProduct(c.display);
        if (c.product)
            EXPECT_STREQ(p, c.product) << c.display;
        else
            EXPECT_EQ(p, nullptr) << c.display;
    }
    EXPECT_EQ(ProofDeviceProduct(nullptr), nullptr);
}

TEST(ProcLinkFacOps, PresetTakenByNameFromTheGcrGroup)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    TProcLink *l = t.links()->MakeProcLink("drvxu", t.cmyk, t.cmyk, &b);
    ASSERT_NE(l, nullptr);
    // The name is matched without regard to case, but the link reports it as the preset group
    // spells it.
    ASSERT_EQ(l->SetGCRPresetByName("tree medium"), 0);
    ASSERT_NE(l->GetGCRPresetName(), nullptr);
    EXPECT_STREQ(l->GetGCRPresetName(), "Tree Medium");
    // Kept to show that a failed lookup, by an unknown name or a null one, returns 1 and leaves
    // the earlier preset in place.
    const TProcLinkGCRPar *kept = l->GetGCRPreset();
    EXPECT_EQ(l->SetGCRPresetByName("No such preset"), 1);
    EXPECT_EQ(l->SetGCRPresetByName(nullptr), 1);
    EXPECT_EQ(l->GetGCRPreset(), kept);
    EXPECT_STREQ(l->GetGCRPresetName(), "Tree Medium");
    t.links()->Release(l);
}

// The result lists the asked inks in their order, then the master's remaining inks in rising
// order, then -1 as the end mark. For {2, 0} out of 4 inks that is 2, 0, then 1, 3, then -1, so it
// holds one entry more than the master has inks.
TEST(ProcLinkFacOps, CompleteInkOrderPutsTheAskedInksFirst)
{
    const struct {
        std::vector<int32_t> order;
        int32_t master;
        std::vector<int32_t> full;
    } cases[] = {
        {{2, 0}, 4, {2, 0, 1, 3, -1}},
        {{0, 1, 2, 3}, 4, {0, 1, 2, 3, -1}},
        {{}, 3, {0, 1, 2, -1}},
        {{5, 1, 1, -3}, 3, {1, 0, 2, -1}}, // outside the master or given twice: left out
        {{0}, 0, {-1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CompleteInkOrder(c.order.data(), int32_t(c.order.size()), c.master), c.full) << c.master;
    // A null order counts as empty even when the count says 3; the master's two inks follow in
    // their natural order.
    EXPECT_EQ(CompleteInkOrder(nullptr, 3, 2), (std::vector<int32_t>{0, 1, -1}));
}

TEST(ProcLinkFacOps, PartProcessIsServedByALinkOverItsMastersInks)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    // Ink 0 of the part is ink 2 of the master and ink 1 of the part is ink 0. The reversed order
    // shows whether the link follows the part's order or the master's.
    const int32_t inks[2] = {2, 0};
    TProc *part = t.fac()->GetInkSubsetProc("Offset CMYK", inks, 2, nullptr);
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->GetNrOfInks(), 2);
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    TProcLink *l = t.links()->MakeProcLink("drvxu", part, t.cmyk, &b);
    ASSERT_NE(l, nullptr);
    TProcLink *working = l->GetWorkingLink();
    ASSERT_NE(working, l); // a part link over the full link
    ASSERT_NE(working->GetSrcProc(), nullptr);
    // The working link takes all four inks of the master, with the part's two in front, so plane i
    // of the part is also plane i of the working link.
    EXPECT_EQ(working->GetSrcProc()->GetNrOfInks(), 4);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_STREQ(working->GetSrcProc()->GetInkName(i), part->GetInkName(i)) << i;
    // Towards its caller the link still shows the part as its source, and so the conversion below
    // passes two planes, not four.
    EXPECT_EQ(l->GetSrcProc(), part);
    uint8_t in[2] = {0, 0}, out[4] = {};
    const uint8_t *s[2] = {&in[0], &in[1]};
    uint8_t *d[4] = {&out[0], &out[1], &out[2], &out[3]};
    EXPECT_EQ(l->ConvertPlanes(s, 1, d, 1, 1), 0);
    t.links()->Release(l);

    // A process that is its own master gets no wrapper.
    TProcLink *plain = t.links()->MakeProcLink("drvxu", t.cmyk, t.cmyk, &b);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetWorkingLink(), plain);
    t.links()->Release(plain);
    t.fac()->ReleaseProc(part);
}

TEST(ProcLinkFacOps, APartLinkOfALoadedMasterOnlyWhenPartLinksAreAllowed)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    // The block keeps its default reuse here, unlike in the other tests, because the loaded link
    // is meant to be found and shared.
    TCMS_ProcLinkParams b;
    TProcLink *full = t.links()->MakeProcLink("drvxu", t.cmyk, t.cmyk, &b);
    ASSERT_NE(full, nullptr);
    const int32_t inks[2] = {0, 1};
    TProc *part = t.fac()->GetInkSubsetProc("Offset CMYK", inks, 2, nullptr);
    ASSERT_NE(part, nullptr);
    // Allowed (the default): the loaded link over all the inks serves through a part link.
    TProcLink *served = t.links()->MakeProcLink("drvxu", part, t.cmyk, &b);
    ASSERT_NE(served, nullptr);
    // Compares the working links and not the links themselves: the part link is an object of its
    // own, and sharing shows only in the link beneath it.
    EXPECT_EQ(served->GetWorkingLink(), full->GetWorkingLink());
    t.links()->Release(served);
    // Not allowed: a link of its own.
    b.partLinks = 0;
    TProcLink *own = t.links()->MakeProcLink("drvxu", part, t.cmyk, &b);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->GetWorkingLink(), full->GetWorkingLink());
    t.links()->Release(own);
    // The full link stays loaded until both part cases have run; otherwise the second would prove
    // nothing, as there would be no link to share.
    t.links()->Release(full);
    t.fac()->ReleaseProc(part);
}

TEST(ProcLinkFacOps, ParametersFromAStoredLinkTakeTheAskedCodes)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TProcLink *stored = t.stored("Source of parameters", 2, 1);
    ASSERT_NE(stored, nullptr);
    // The asked codes rise on the source side and fall on the destination side, and all four
    // differ, so a swapped pair would show in GetRanges.
    std::unique_ptr<TProcLinkPar> p(
        TProcLinkPar::FromStoredLink(t.lib(), "drvxu", "Source of parameters", 10, 240, 255, 0));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->GetStatus(), 0);
    int32_t a = 0, b = 0, c = 0, d = 0;
    p->GetRanges(&a, &b, &c, &d);
    EXPECT_EQ(std::vector<int32_t>({a, b, c, d}), std::vector<int32_t>({10, 240, 255, 0}));
    TCMS_ProcLinkParams block;
    p->GetParams(&block);
    // Intent and black mode come from the stored link, which was made with 2 and 1; only the code
    // ranges are replaced by the asked ones.
    EXPECT_EQ(block.cmatch, 2);
    EXPECT_EQ(block.kmap, 1);
    // A block filled by GetParams is handed to its free function after use.
    TCMS_ProcLinkParamsFree(&block);

    std::unique_ptr<TProcLinkPar> none(TProcLinkPar::FromStoredLink(t.lib(), "drvxu", "not stored", 0, 255, 0, 255));
    // An unknown link still yields an object, with status 1, so a caller has to check the status
    // and not just the pointer.
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetStatus(), 1);
}

TEST(ProcLinkFacOps, LinkOfAStrategyIsNotRemoved)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    ColTransfProof strategy(t.lib(), "drvxu", "Offset CMYK", "TCS Inks", 1, 0, 3);
    ASSERT_TRUE(strategy.NeedsCMYKProcLink());
    strategy.cmykLinkPolicy = 2; // the strategy keeps its link under its own name
    ASSERT_EQ(t.lib()->GetColTransfFac()->SaveColTransf(&strategy, "Press strategy", 0), 0) << strategy.message;
    const std::string product = strategy.cmykProductName;
    ASSERT_NE(t.links()->FindLink(product.c_str(), "Press strategy"), nullptr) << product;
    // Taken after the strategy was saved, so it already includes the users its link adds; the
    // refused removal must not change it.
    const int32_t users = t.fac()->GetUserCount("Offset CMYK");
    // The answer -2 sets a link in use by a strategy apart from an unknown one, which gives -1.
    // The refusal leaves the link, its file and the user counts as they were.
    EXPECT_EQ(t.links()->RemoveProcLink(product.c_str(), "Press strategy"), -2);
    EXPECT_NE(t.links()->FindLink(product.c_str(), "Press strategy"), nullptr);
    EXPECT_TRUE(t.links()->LinkFileExists(product.c_str(), "Press strategy", 0));
    EXPECT_EQ(t.fac()->GetUserCount("Offset CMYK"), users);
}

TEST(ProcLinkFacOps, StoredLinkReadsBackWithItsPresetValues)
{
    // The values within each array differ, so that two of them stored in the wrong order can show
    // up in the comparison at the end.
    const double keep[4] = {0.1, 0.2, 0.3, 0.4}, brk[4] = {0.5, 0.6, 0.7, 0.8}, end[3] = {0.25, 0.3, 0.35};
    const TProcLinkGCRParClassic classic("gcr", "Own classic", 0.75, 0.125, 0.05, 80, keep, brk, end, false, false);
    const TProcLinkGCRParInkSave saving("gcr", "Own saving", 2, 2.8, 0.25, 0.1, 1.5, false);
    // The casts give both entries one pointer type, without which the braced list would not
    // compile as a range.
    for (const TProcLinkGCRPar *wanted :
         {static_cast<const TProcLinkGCRPar *>(&classic), static_cast<const TProcLinkGCRPar *>(&saving)}) {
        // Each preset gets a tree of its own, since both links are saved under the same product
        // and name.
        Tree t;
        ASSERT_NE(t.cmyk, nullptr);
        TCMS_ProcLinkParams b;
        b.reuse = 0;
        // The block only points to the preset, so the two presets are declared outside the loop
        // and outlive every link made from them.
        b.gcrPreset = wanted;
        TProcLink *l = t.links()->MakeProcLink("drvxu", t.cmyk, t.cmyk, &b);
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(l->SetName("With preset"), 0);
        ASSERT_EQ(t.links()->SaveProcLink(l, 0), 0);
        t.links()->Release(l);
        t.fac()->ReleaseProc(t.cmyk);
        // Cleared because the process has just been given back: the fixture's destructor would
        // otherwise release it again, after the tree has been reopened.
        t.cmyk = nullptr;
        t.open(); // the stored link is read from its list again
        TProcLink *back = t.links()->FindLink("drvxu", "With preset");
        ASSERT_NE(back, nullptr) << wanted->GetName();
        ASSERT_NE(back->GetGCRPreset(), nullptr);
        EXPECT_EQ(back->GetGCRPreset()->GetKind(), wanted->GetKind()) << wanted->GetName();
        EXPECT_TRUE(back->GetGCRPreset()->Equals(wanted)) << wanted->GetName();
    }
}

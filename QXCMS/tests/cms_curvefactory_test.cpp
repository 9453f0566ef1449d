// Curve factory of the colour database: shared curves by name, reload, DGC conversion.
#include "ccurve_api.h"
#include "ccurve_api_tree.h"
#include "ccurve_messages.h"
#include "dgcif.h"
#include "tcmscurve.h"
#include "tcurvefactory.h"
#include "tlibrary.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

void Quiet(int, const char *) {}

struct CurveTree {
    qxtest::ScratchDir dir;
    std::string cmsRoot, dgcRoot;
    std::shared_ptr<TCMSLibrary> facade; // the facade keeps the database loaded
    TLibraryRef lib;
    CCurve::MessageSink oldSink;
    explicit CurveTree(bool withCurveRoot = true)
    {
        oldSink = CCurve::GetMessageSink();
        CCurve::SetMessageSink(Quiet);
        cmsRoot = dir.path() + "/qx_data_cms_v010";
        dgcRoot = dir.path() + "/qx_data_dgc_v010";
        fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", cmsRoot, fs::copy_options::recursive);
        if (withCurveRoot)
            fs::create_directories(dgcRoot + "/refdgc");
        int32_t st = 99;
        facade = TLibraryFactory::Instance().Open(cmsRoot, "", &st, false, true);
        lib = facade ? facade->GetLibrary() : nullptr;
    }
    ~CurveTree() { CCurve::SetMessageSink(oldSink); }
};

TEST(CurveFactory, SharesCurvesByLowerCasedName)
{
    CurveTree t;
    ASSERT_NE(t.lib, nullptr);
    TCurveFactory *fac = t.lib->GetCurveFactory();
    ASSERT_NE(fac, nullptr);
    ASSERT_TRUE(fac->HasHandle());
    EXPECT_EQ(fac->GetCurve(nullptr), nullptr);
    EXPECT_EQ(fac->GetCurve(""), nullptr);
    auto a = fac->GetCurve("<D50>0.05|0.95");
    ASSERT_NE(a, nullptr);
    auto b = fac->GetCurve("<d50>0.05|0.95");
    EXPECT_EQ(a, b);
    TCurve *first = a.get();
    double y = -1;
    EXPECT_EQ(a->GetValue(50, &y), 0);
    EXPECT_NEAR(y, 50, 1e-6); // a D curve passes through its midpoint
    std::vector<double> table(11);
    EXPECT_EQ(a->GetTable(11, table.data()), 0);
    EXPECT_NEAR(table[0], 0, 1e-9);
    EXPECT_EQ(fac->Reload(), 0);
    a.reset();
    b.reset();
    auto c = fac->GetCurve("<D50>0.05|0.95");
    ASSERT_NE(c, nullptr);
    (void)first; // a new object after the last holder let go (its address may be reused)
    EXPECT_EQ(fac->GetCurve("no-such-file.dgc"), nullptr);
    // A curve from a table is a temporary dot-gain curve of the measured densities: a press
    // whose density rises like the nominal tone's needs no compensation.
    unsigned char tab[201];
    const double dmax = 2.0;
    for (int k = 0; k < 201; ++k) {
        const double tone = k * 0.5 / 100.0;
        tab[k] = static_cast<unsigned char>(std::lround(-std::log10(1 - tone * (1 - std::pow(10, -dmax)))));
    }
    tab[200] = 2;
    auto fromTable = fac->NewCurve(tab);
    ASSERT_NE(fromTable, nullptr);
    EXPECT_TRUE(fromTable->HasResource());
    EXPECT_EQ(fromTable->GetValue(100, &y), 0);
    EXPECT_NEAR(y, 100, 1e-6);
    EXPECT_EQ(fromTable->GetTable(11, table.data()), 0);
    for (int i = 1; i < 11; ++i)
        EXPECT_GE(table[i], table[i - 1]);
    // An empty name has state 1 and no resource.
    TCurve empty(t.lib, "");
    EXPECT_EQ(empty.State(), 1);
    EXPECT_FALSE(empty.HasResource());
    EXPECT_EQ(empty.GetValue(30, &y), -1);
    EXPECT_EQ(y, 30);
    EXPECT_EQ(empty.GetTable(3, table.data()), -1);
    EXPECT_EQ(table[1], 0.5);
}

std::vector<std::string> g_seen;
void Collect(int, const char *text) { g_seen.push_back(text ? text : ""); }

// A curve object asks the curve library's interface for its values: a strategy whose tree
// needs an ink (the curve object's lookups name none) answers the interface's failure, and the
// curve falls back to the identity and the even ramp.
TEST(CurveFactory, LookupsGoThroughTheLibraryInterface)
{
    CurveTree t;
    ASSERT_NE(t.lib, nullptr);
    TCurveFactory *fac = t.lib->GetCurveFactory();
    ASSERT_NE(fac, nullptr);
    const char *books[] = {"process"};
    const char *inks[] = {"Cyan"};
    const char *dgcs[] = {"<none>"};
    CCurve_TResource *res = CCurve_NewStrategyWithInks(fac->Handle(), "inks", 1, books, inks, dgcs, "");
    ASSERT_NE(res, nullptr);
    ASSERT_EQ(CCurve_SaveResource(fac->Handle(), res, "inks"), 0);
    CCurve_FreeResource(fac->Handle(), res);
    auto curve = fac->GetCurve("inks.twpro");
    ASSERT_NE(curve, nullptr);
    ASSERT_TRUE(curve->HasResource());
    g_seen.clear();
    CCurve::SetMessageSink(Collect);
    std::vector<double> table(5, -1);
    EXPECT_EQ(curve->GetTable(5, table.data()), -1);
    EXPECT_EQ(table[2], 0.5);
    bool saw = false;
    for (const std::string &m : g_seen)
        saw = saw || m == "Could not retrieve compensation values: invalid compensation table ";
    EXPECT_TRUE(saw);
    CCurve::SetMessageSink(Quiet);
}

TEST(CurveFactory, DgcConvert)
{
    CurveTree t;
    ASSERT_NE(t.lib, nullptr);
    TCurveFactory *fac = t.lib->GetCurveFactory();
    unsigned char ramp[201];
    for (int k = 0; k < 201; ++k)
        ramp[k] = static_cast<unsigned char>(k / 2); // output = half the input
    dgcif_record *r = dgcif_new(150, 45, ramp, 0, 200);
    ASSERT_EQ(dgcif_write(r, (t.dgcRoot + "/std.dgc").c_str()), 0);
    dgcif_free(r);
    const double in[3] = {10, 50, 100};
    double out[3] = {-1, -1, -1};
    ASSERT_EQ(fac->TCMS_DGCConvert("std", in, out, 2.5), 0);
    EXPECT_DOUBLE_EQ(out[0], 5);
    EXPECT_DOUBLE_EQ(out[1], 25);
    EXPECT_DOUBLE_EQ(out[2], 50);
    qxtest::ErrorCapture errors;
    EXPECT_EQ(fac->TCMS_DGCConvert("std", in, out, 0), 1);
    EXPECT_TRUE(errors.saw("invalid input data given or output buffer not allocated"));
    EXPECT_EQ(fac->TCMS_DGCConvert("", in, out, 1), 1);
    EXPECT_TRUE(errors.saw("invalid DGC curve name given"));
    EXPECT_EQ(fac->TCMS_DGCConvert("missing", in, out, 1), 1);
    EXPECT_TRUE(errors.saw("could not load DGC curve missing at"));
}

TEST(CurveFactory, NoCurveRootNoHandle)
{
    CurveTree t(false);
    ASSERT_NE(t.lib, nullptr);
    ASSERT_NE(t.lib->GetCurveFactory(), nullptr);
    EXPECT_FALSE(t.lib->GetCurveFactory()->HasHandle());
    EXPECT_EQ(t.lib->GetCurveFactory()->GetCurve("<D50>"), nullptr);
}

} // namespace

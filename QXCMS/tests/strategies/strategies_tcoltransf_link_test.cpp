// The CMYK device link of a strategy: a CMYK-to-CMYK strategy converts process inks through
// its link exactly as the link does, keeps the link between conversions, stores it under its
// own name when it is saved (and copies it when saved under another name), and reports links
// that cannot be had.
#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tcms_coltransf.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkpar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Takes strategies through InitConvert, Convert and EndConvert and compares the bytes they write
// and the links they hold. The inks come from inks_of, prepare passes the four CMYK ones to
// InitConvert, and Planes supplies repeatable input with room for the output. A null from
// GetCMYKProcLink or GetSpotLink means that no link is held at that moment. Processes, links and
// strategies obtained from a factory go back to that factory, whereas inks and directly built
// ColTransfProof objects belong to the test.
constexpr int kSamples = 500;

// GoogleTest builds a new fixture, and with it a new tree, for each test. That matters because
// tests write links into the tree, and two of them use the same name, "Press proof".
class StrategyLinkTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    TColTransfFac *strategies() { return tree.lib()->GetColTransfFac(); }
    TProcLinkFac *links() { return tree.lib()->GetProcLinkFac(); }

    // The inks of a process, as the ink database has them.
    std::vector<std::unique_ptr<TInk>> inks_of(const char *process)
    {
        std::vector<std::unique_ptr<TInk>> out;
        // An unknown process yields an empty vector, so callers check the size before they index
        // it.
        TProc *p = tree.fac()->GetProc(process);
        if (!p)
            return out;
        // Ink k of the result is ink k of the process, so the order also fixes which plane belongs
        // to which ink.
        for (int32_t k = 0; k < p->GetNrOfInks(); ++k)
            out.emplace_back(new TInk(tree.lib(), p->GetInkName(k), p->GetInkBook(k), 0));
        tree.fac()->ReleaseProc(p);
        return out;
    }

    // The src and dst tables point into the vectors of the same object. A copied Planes would
    // still point at the buffers of the original, so the tests use each object in place.
    struct Planes {
        std::vector<uint8_t> in[4], out[4];
        Planes()
        {
            // The seed is fixed, so every Planes object holds the same input and the outputs of
            // two objects can be compared directly. Arithmetic wraps at 32 bits and the top byte
            // is taken, as the low bits of such a generator repeat quickly; the first sample comes
            // out as 231. The sequence runs on from plane to plane, which makes the four planes
            // differ.
            uint32_t x = 4242;
            for (auto &p : in) {
                p.resize(kSamples);
                for (auto &v : p)
                    v = uint8_t((x = x * 1103515245u + 12345u) >> 24);
            }
            for (int k = 0; k < 4; ++k) {
                // The buffers get their full size before their addresses are taken, since a later
                // resize could move them and leave dst dangling.
                out[k].assign(kSamples, 0);
                src[k] = in[k].data();
                dst[k] = out[k].data();
            }
        }
        const uint8_t *src[4] = {};
        uint8_t *dst[4] = {};
    };

    // Prepares the strategy for the four process inks of "Offset CMYK", 0 no ink to 255 full.
    int32_t prepare(ColTransf &t, std::vector<std::unique_ptr<TInk>> &inks)
    {
        // The inks go into the caller's vector because InitConvert gets bare pointers to them;
        // they have to outlive this function. A result of -2 means that the inks could not be had,
        // which keeps it apart from the -1 of a failed preparation.
        inks = inks_of("Offset CMYK");
        if (inks.size() != 4)
            return -2;
        TInk *p[4] = {inks[0].get(), inks[1].get(), inks[2].get(), inks[3].get()};
        for (TInk *i : p)
            if (!i)
                return -2;
        return t.InitConvert(p, nullptr, 4, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0);
    }
};

} // namespace

TEST_F(StrategyLinkTest, TreeStrategyConvertsThroughItsLink)
{
    ColTransf *t = strategies()->GetColTransf("CMYK to CMYK", true);
    ASSERT_NE(t, nullptr);
    // Between one process and itself the strategy needs no link: the inks pass straight through.
    std::vector<std::unique_ptr<TInk>> inks;
    ASSERT_EQ(prepare(*t, inks), 0) << t->message;
    // A successful preparation therefore does not promise a link; code that uses the pointer has
    // to allow for null.
    EXPECT_EQ(t->GetCMYKProcLink(), nullptr);
    Planes same;
    ASSERT_EQ(t->Convert(same.src, same.dst, kSamples), 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(same.out[k], same.in[k]) << "ink " << k;
    t->EndConvert(false);

    // Towards another CMYK condition, the process inks go through the device link.
    ASSERT_EQ(t->SetProcesses("Offset CMYK", "Press CMYK"), 0);
    ASSERT_TRUE(t->NeedsCMYKProcLink());
    ASSERT_EQ(prepare(*t, inks), 0) << t->message;
    // This pointer is borrowed from the strategy and is not released here, unlike the peer link
    // made further down.
    TProcLink *link = t->GetCMYKProcLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetIntent(), t->renderingIntent);
    Planes through, direct;
    ASSERT_EQ(t->Convert(through.src, through.dst, kSamples), 0) << t->message;
    ASSERT_EQ(link->ConvertPlanes(direct.src, 1, direct.dst, 1, kSamples), 0);
    // Equal outputs alone would also be found if both sides merely copied their input, so at least
    // one plane has to differ from what went in.
    bool changed = false;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(through.out[k], direct.out[k]) << "ink " << k;
        changed = changed || through.out[k] != through.in[k];
    }
    EXPECT_TRUE(changed);

    // A link made by the factory from the same settings converts the same.
    TProc *s = tree.fac()->GetProc("Offset CMYK"), *d = tree.fac()->GetProc("Press CMYK");
    ASSERT_TRUE(s && d);
    // The settings that shape the link are taken from the strategy; a value that differed here
    // could give other output bytes and make the comparison meaningless.
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    b.cmatch = t->renderingIntent;
    b.cmykPolicy = t->cmykPolicy;
    b.linkMode = 2;
    b.maxCoverage = t->maximumCoverage;
    // The peer is a separate link owned by the test, so agreement shows that the settings alone
    // decide the result, not some state of the strategy's own link.
    TProcLink *peer = links()->MakeProcLink("drvxu", s, d, &b);
    ASSERT_NE(peer, nullptr);
    Planes other;
    ASSERT_EQ(peer->ConvertPlanes(other.src, 1, other.dst, 1, kSamples), 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(through.out[k], other.out[k]) << "ink " << k;
    links()->Release(peer);
    tree.fac()->ReleaseProc(s);
    tree.fac()->ReleaseProc(d);

    // The next conversion keeps the link rather than building it again.
    t->EndConvert(false);
    ASSERT_EQ(prepare(*t, inks), 0) << t->message;
    // The comparison is of addresses: EndConvert(false) has left the CMYK link in place and the
    // second preparation took it up again.
    EXPECT_EQ(t->GetCMYKProcLink(), link);
    t->EndConvert(false);
    strategies()->ReleaseColTransf(t);
}

// Prepared again on other sample scales, the strategy gives its link back, makes it again and
// still converts the process inks through it: exactly as a strategy prepared on those scales
// from the start.
TEST_F(StrategyLinkTest, PreparedAgainOnOtherScalesItConvertsAsAFreshStrategy)
{
    // Does the work of the fixture's prepare, but with the sample values for no ink and full ink
    // chosen by the caller.
    auto prepare_on = [&](ColTransf &t, std::vector<std::unique_ptr<TInk>> &inks, int32_t zero, int32_t full) {
        inks = inks_of("Offset CMYK");
        if (inks.size() != 4)
            return -2;
        TInk *p[4] = {inks[0].get(), inks[1].get(), inks[2].get(), inks[3].get()};
        return t.InitConvert(p, nullptr, 4, 1, zero, full, 1, zero, full, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0);
    };
    ColTransf *again = strategies()->GetColTransf("CMYK to CMYK", true);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->SetProcesses("Offset CMYK", "Press CMYK"), 0);
    std::vector<std::unique_ptr<TInk>> inks;
    ASSERT_EQ(prepare_on(*again, inks, 0, 255), 0) << again->message;
    again->EndConvert(false);
    // The scale is now turned round: a sample of 51 meant 20% ink in the first preparation and
    // means 80% here, because 255 stands for no ink.
    ASSERT_EQ(prepare_on(*again, inks, 255, 0), 0) << again->message;
    ASSERT_NE(again->GetCMYKProcLink(), nullptr);
    Planes a;
    ASSERT_EQ(again->Convert(a.src, a.dst, kSamples), 0) << again->message;
    again->EndConvert(false);
    strategies()->ReleaseColTransf(again);

    // The reference is a second strategy that has not seen the 0 to 255 scale, so anything left
    // over from the earlier preparation would show as a difference.
    ColTransf *fresh = strategies()->GetColTransf("CMYK to CMYK", true);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(fresh->SetProcesses("Offset CMYK", "Press CMYK"), 0);
    std::vector<std::unique_ptr<TInk>> other;
    ASSERT_EQ(prepare_on(*fresh, other, 255, 0), 0) << fresh->message;
    Planes b;
    ASSERT_EQ(fresh->Convert(b.src, b.dst, kSamples), 0) << fresh->message;
    bool changed = false;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(a.out[k], b.out[k]) << "ink " << k;
        changed = changed || b.out[k] != b.in[k];
    }
    EXPECT_TRUE(changed);
    fresh->EndConvert(false);
    strategies()->ReleaseColTransf(fresh);
}

TEST_F(StrategyLinkTest, SavingStoresTheLinkUnderTheStrategyName)
{
    ColTransf *t = strategies()->GetColTransf("CMYK to CMYK", true);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->SetProcesses("Offset CMYK", "Press CMYK"), 0);
    // No conversion has been prepared yet, so the save itself has to make the link before it can
    // store it.
    ASSERT_EQ(t->Save("Press proof", 0), 0) << t->message;
    EXPECT_EQ(t->cmykLinkName, "Press proof");
    // The file name is the link name in lower case with the space written as %20, in a directory
    // named after the product. Lookups through the factory use the plain name.
    EXPECT_TRUE(fs::exists(tree / "w/drvxu/press%20proof.pl"));
    const char *s = nullptr, *d = nullptr;
    ASSERT_EQ(links()->GetLinkProcNames("drvxu", "Press proof", &s, &d), 0);
    EXPECT_STREQ(d, "Press CMYK");

    // Saved again under its name, the stored link stays; under another name it is copied.
    const auto stamp = fs::last_write_time(tree / "w/drvxu/press%20proof.pl");
    ASSERT_EQ(t->Save("Press proof", 0), 0) << t->message;
    // An unchanged write time shows that the second save left the file alone instead of writing an
    // equal one.
    EXPECT_EQ(fs::last_write_time(tree / "w/drvxu/press%20proof.pl"), stamp);
    ASSERT_EQ(t->Save("Second proof", 0), 0) << t->message;
    EXPECT_EQ(t->cmykLinkName, "Second proof");
    EXPECT_TRUE(fs::exists(tree / "w/drvxu/second%20proof.pl"));
    EXPECT_TRUE(fs::exists(tree / "w/drvxu/press%20proof.pl"));

    // The strategy read back converts through the stored link.
    strategies()->ReleaseColTransf(t);
    auto read = std::make_unique<ColTransfProof>(tree.lib(), "Second proof");
    ASSERT_EQ(read->cmykLinkName, "Second proof");
    std::vector<std::unique_ptr<TInk>> inks;
    ASSERT_EQ(prepare(*read, inks), 0) << read->message;
    ASSERT_NE(read->GetCMYKProcLink(), nullptr);
    // The name proves that the stored link was opened; a link built from the processes would not
    // be expected to carry it.
    EXPECT_STREQ(read->GetCMYKProcLink()->GetName(), "Second proof");
    read->EndConvert(false);

    // A changed setting lets the stored link go; the next save replaces it by a new one.
    ASSERT_EQ(read->SetRenderingIntent(read->renderingIntent == 2 ? 3 : 2), 0);
    EXPECT_EQ(read->GetCMYKProcLink(), nullptr);
    // The name goes together with the link. Were it kept, the strategy would still refer to a
    // stored link made with the old intent.
    EXPECT_EQ(read->cmykLinkName, "");
    ASSERT_EQ(read->Save("Second proof", 0), 0) << read->message;
    EXPECT_EQ(read->cmykLinkName, "Second proof");
    ASSERT_NE(read->GetCMYKProcLink(), nullptr);
    // The name is the same as before, so the intent is what shows that the link was made anew with
    // the changed setting.
    EXPECT_EQ(read->GetCMYKProcLink()->GetIntent(), read->renderingIntent);
}

TEST_F(StrategyLinkTest, SavingAStrategyWhoseLinkCannotBeMadeWritesNothing)
{
    ColTransf *t = strategies()->GetColTransf("CMYK to CMYK", true);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->cmykLinkPolicy, 2);
    // SetProcesses accepts a name that no process has and still returns 0. The mistake only comes
    // out when the process is loaded, here inside Save.
    ASSERT_EQ(t->SetProcesses("Offset CMYK", "not a process"), 0);
    ASSERT_TRUE(t->NeedsCMYKProcLink());
    qxtest::ErrorCapture cap;
    EXPECT_EQ(t->Save("Lost press", 0), -1);
    EXPECT_EQ(t->message, "ColTransf::LoadDstProc() : Unable to load profile not a process");
    EXPECT_TRUE(cap.saw("Unable to load profile not a process"));
    EXPECT_EQ(t->cmykLinkName, "");
    // Walks the whole directory, so a partly written file under another extension or product is
    // found too. The search is for "lost" because stored names are in lower case.
    for (const auto &e : fs::recursive_directory_iterator(tree / "w"))
        EXPECT_EQ(e.path().filename().string().find("lost"), std::string::npos) << e.path();
    strategies()->ReleaseColTransf(t);
}

TEST_F(StrategyLinkTest, SavingWithAnOverrulingSubstrateStoresTheLinkForIt)
{
    ColTransf *t = strategies()->GetColTransf("CMYK to CMYK", true);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->SetProcesses("Offset CMYK", "Press CMYK"), 0);
    ASSERT_EQ(t->SetOverruleSubstrateColor("TCS", "TCS13"), 0);
    ASSERT_EQ(t->Save("Substrate proof", 0), 0) << t->message;
    ASSERT_EQ(t->cmykLinkName, "Substrate proof");
    // The stored link prints on the substrate: absolute rendering, as a conversion makes it.
    TProcLink *stored = links()->OpenStoredLink("drvxu", "Substrate proof");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetIntent(), 5);
    links()->Release(stored);
    strategies()->ReleaseColTransf(t);
}

TEST_F(StrategyLinkTest, AHeldSpotLinkStaysLoadedUntilTheNextOneIsMade)
{
    ColTransfProof t(tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3);
    TIdb *idb = dynamic_cast<TIdb *>(tree.lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    std::unique_ptr<TInk> spot(idb->GetInk("TCS", "TCS05"));
    ASSERT_NE(spot, nullptr);
    // A single ink that is not one of the four process inks, which makes the strategy build a spot
    // link for it.
    TInk *inks[1] = {spot.get()};
    auto prepare_spot = [&]() {
        return t.InitConvert(inks, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0);
    };
    // Returns a copy of the name, because the tests below still need it after the link and its own
    // string are gone. No link and a link without a name both give an empty string.
    auto spot_link_name = [&]() {
        TProcLink *l = t.GetSpotLink();
        return std::string(l && l->GetName() ? l->GetName() : "");
    };
    // Ended without holding it, the spot link goes with the conversion.
    ASSERT_EQ(prepare_spot(), 0) << t.message;
    const std::string first = spot_link_name();
    ASSERT_NE(first, "");
    // FindLink serves as the test for being loaded: non-null while the link is in the factory,
    // null once it has been given back.
    ASSERT_NE(links()->FindLink("drvxu", first.c_str()), nullptr);
    ASSERT_EQ(t.EndConvert(false), 0);
    EXPECT_EQ(t.GetSpotLink(), nullptr);
    EXPECT_EQ(links()->FindLink("drvxu", first.c_str()), nullptr);
    // Held, it stays loaded until the next conversion has made its own.
    ASSERT_EQ(prepare_spot(), 0) << t.message;
    const std::string held = spot_link_name();
    // The argument true asks for the spot link to be held. With false, as above, EndConvert gives
    // it back at once.
    ASSERT_EQ(t.EndConvert(true), 0);
    EXPECT_EQ(spot_link_name(), held);
    EXPECT_NE(links()->FindLink("drvxu", held.c_str()), nullptr);
    ASSERT_EQ(prepare_spot(), 0) << t.message;
    const std::string next = spot_link_name();
    // The new link may have the same name as the held one. FindLink would then rightly find the
    // new link, so the check for its absence only makes sense when the names differ.
    if (next != held) {
        EXPECT_EQ(links()->FindLink("drvxu", held.c_str()), nullptr);
    }
    ASSERT_EQ(t.EndConvert(false), 0);
    EXPECT_EQ(links()->FindLink("drvxu", next.c_str()), nullptr);
    // Releasing the links gives a held one back too.
    ASSERT_EQ(prepare_spot(), 0) << t.message;
    const std::string last = spot_link_name();
    ASSERT_EQ(t.EndConvert(true), 0);
    t.ReleaseLinks();
    EXPECT_EQ(t.GetSpotLink(), nullptr);
    EXPECT_EQ(links()->FindLink("drvxu", last.c_str()), nullptr);
}

TEST_F(StrategyLinkTest, MissingLinksAndProcessesAreReported)
{
    ColTransfProof t(tree.lib(), "drvxu", "no such link", 1);
    std::vector<std::unique_ptr<TInk>> inks;
    // Constructing the strategy with an unknown link name raises no error; the failure comes with
    // the first attempt to load it.
    EXPECT_EQ(t.LoadCMYKProcLink(true, nullptr, 0), -1);
    EXPECT_EQ(t.message, "ColTransf::LoadCMYKProcLink() : Cannot load device link no such link \n");

    ColTransfProof p(tree.lib(), "drvxu", "Offset CMYK", "not a process", 1, 0, 3);
    EXPECT_EQ(p.LoadDstProc(), -1);
    EXPECT_EQ(p.message, "ColTransf::LoadDstProc() : Unable to load profile not a process");
    // The result is -1 and not -2, so the inks were found and it was InitConvert that failed on
    // the missing process.
    EXPECT_EQ(prepare(p, inks), -1);
    EXPECT_EQ(p.GetCMYKProcLink(), nullptr);

    // Policy 1 between equal names (in any case) needs no link.
    ColTransfProof q(tree.lib(), "drvxu", "Offset CMYK", "offset cmyk", 1, 0, 3);
    q.cmykLinkPolicy = 1;
    EXPECT_FALSE(q.NeedsCMYKProcLink());
    // Here 0 means that nothing had to be loaded. A caller cannot conclude from it that a link
    // exists.
    EXPECT_EQ(q.LoadCMYKProcLink(true, nullptr, 0), 0);
    EXPECT_EQ(q.GetCMYKProcLink(), nullptr);
}

TEST_F(StrategyLinkTest, CleanColoursGoIntoTheLinkAndAChangeMakesItAgain)
{
    ColTransfProof t(tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3);
    CleanColorsSettings clean;
    clean.primary = {0, 2};
    clean.secondary = {{0, 1}};
    ASSERT_EQ(t.SetCleanColors(&clean), 0);
    // Makes the link without preparing a conversion, which is enough to look at the settings it
    // carries.
    ASSERT_EQ(t.LoadCMYKProcLink(false, nullptr, 0), 0) << t.message;
    TProcLink *link = t.GetCMYKProcLink();
    ASSERT_NE(link, nullptr);
    ASSERT_NE(link->GetCleanColours(), nullptr);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into further macro arguments.
    EXPECT_EQ(link->GetCleanColours()->Primaries(), (std::set<int32_t>{0, 2}));
    EXPECT_EQ(link->GetCleanColours()->Secondaries(), (std::set<std::pair<int32_t, int32_t>>{{0, 1}}));
    // Other clean colours release the link; the next one carries them.
    clean.primary = {1};
    clean.secondary.clear();
    ASSERT_EQ(t.SetCleanColors(&clean), 0);
    // The link is already gone when the setter returns, not only at the next load, so a pointer
    // fetched earlier must not be used after the call.
    EXPECT_EQ(t.GetCMYKProcLink(), nullptr);
    ASSERT_EQ(t.LoadCMYKProcLink(false, nullptr, 0), 0) << t.message;
    ASSERT_NE(t.GetCMYKProcLink(), nullptr);
    EXPECT_EQ(t.GetCMYKProcLink()->GetCleanColours()->Primaries(), (std::set<int32_t>{1}));
    EXPECT_TRUE(t.GetCMYKProcLink()->GetCleanColours()->Secondaries().empty());
}

TEST_F(StrategyLinkTest, AnOverrulingSubstrateMakesAnAbsoluteLinkForTheConversion)
{
    ColTransfProof t(tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3);
    std::vector<std::unique_ptr<TInk>> inks;
    ASSERT_EQ(prepare(t, inks), 0) << t.message;
    ASSERT_NE(t.GetCMYKProcLink(), nullptr);
    // This is the intent given as the last constructor argument. It is the value to return to once
    // the substrate is taken away again.
    EXPECT_EQ(t.GetCMYKProcLink()->GetIntent(), 3);
    EXPECT_EQ(t.substrate, nullptr);
    t.EndConvert(false);

    // The substrate colour releases the link; the next is made for printing on that substrate.
    ASSERT_EQ(t.SetOverruleSubstrateColor("TCS", "TCS13"), 0);
    EXPECT_EQ(t.GetCMYKProcLink(), nullptr);
    ASSERT_EQ(prepare(t, inks), 0) << t.message;
    // The substrate is set up by the preparation, not by the setter, and is cleared again by
    // EndConvert.
    EXPECT_NE(t.substrate, nullptr);
    ASSERT_NE(t.GetCMYKProcLink(), nullptr);
    EXPECT_EQ(t.GetCMYKProcLink()->GetIntent(), 5);
    Planes p;
    ASSERT_EQ(t.Convert(p.src, p.dst, kSamples), 0) << t.message;
    t.EndConvert(false);
    // The substrate lives for the conversion only.
    EXPECT_EQ(t.substrate, nullptr);
    EXPECT_EQ(t.substrateCorrection, nullptr);
    // Without it the link is relative again.
    ASSERT_EQ(t.SetOverruleSubstrateColor(nullptr, nullptr), 0);
    ASSERT_EQ(prepare(t, inks), 0) << t.message;
    EXPECT_EQ(t.GetCMYKProcLink()->GetIntent(), 3);
    t.EndConvert(false);
}

TEST_F(StrategyLinkTest, AnOverrulingSubstrateShowsInTheOutput)
{
    // No ink printed on the overruling substrate comes out as that substrate (as near as the
    // press can print it), for an ICC source and for an ink source alike.
    TIdb *idb = dynamic_cast<TIdb *>(tree.lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    std::unique_ptr<TInk> substrate(idb->GetInk("TCS", "TCS05"));
    ASSERT_NE(substrate, nullptr);
    TProc *press = tree.fac()->GetProc("Press CMYK");
    ASSERT_NE(press, nullptr);
    for (const char *source : {"Offset CMYK", "TCS Inks"}) {
        SCOPED_TRACE(source);
        double distance[2] = {};
        // The same conversion runs first without and then with the overruling substrate, each time
        // on a new strategy so that no link carries over.
        for (int with = 0; with < 2; ++with) {
            ColTransfProof t(tree.lib(), "drvxu", source, "Press CMYK", 1, 0, 3);
            if (with) {
                ASSERT_EQ(t.SetOverruleSubstrateColor("TCS", "TCS05"), 0);
            }
            auto inks = inks_of(source);
            // The number of inks depends on the source process, so the pointer tables are sized
            // from it and not fixed at four.
            std::vector<TInk *> p;
            for (auto &i : inks)
                p.push_back(i.get());
            ASSERT_EQ(t.InitConvert(p.data(), nullptr, int32_t(p.size()), 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr,
                                    nullptr, 0, nullptr, 0),
                      0)
                << t.message;
            // One sample per ink, with the value 0 for no ink: the input describes bare substrate.
            std::vector<std::vector<uint8_t>> in(p.size(), std::vector<uint8_t>(1, 0));
            std::vector<const uint8_t *> ip;
            for (auto &v : in)
                ip.push_back(v.data());
            uint8_t o[4] = {};
            uint8_t *op[4] = {&o[0], &o[1], &o[2], &o[3]};
            // Checked before the conversion because op has room for four output planes only; more
            // would be written past its end.
            ASSERT_EQ(t.outputCount, 4);
            ASSERT_EQ(t.Convert(ip.data(), op, 1), 0) << t.message;
            double want[3], got[3], v[4];
            ASSERT_EQ(t.InkLab(substrate.get(), want), 0);
            // Output bytes count ink upwards from 0, whereas the values given to DevToLab run the
            // other way: a byte of 51 becomes 0.8 and bare paper becomes 1.0.
            for (int k = 0; k < 4; ++k)
                v[k] = 1.0 - o[k] / 255.0;
            // Asks with intent 5, the absolute one, so that the colour of the press's own paper is
            // part of the result and can be compared with the substrate's Lab value.
            ASSERT_EQ(press->DevToLab(v, got, 5, nullptr, nullptr, nullptr, nullptr, 0), 0);
            // The straight-line distance between the two colours in Lab.
            distance[with] = std::hypot(got[0] - want[0], got[1] - want[1], got[2] - want[2]);
            t.EndConvert(false);
        }
        RecordProperty(std::string(source) + "_without", std::to_string(distance[0]));
        RecordProperty(std::string(source) + "_with", std::to_string(distance[1]));
        // The press need not reach the substrate colour exactly, so the test asks for less than
        // half the distance: from 10 without the substrate, it has to fall below 5.
        EXPECT_LT(distance[1], distance[0] / 2) << "without " << distance[0] << ", with " << distance[1];
    }
    tree.fac()->ReleaseProc(press);
}

TEST_F(StrategyLinkTest, AvailableLinksAreTheStoredOnesOfItsProcessesAndKinds)
{
    TProc *s = tree.fac()->GetProc("Offset CMYK"), *d = tree.fac()->GetProc("Press CMYK");
    ASSERT_TRUE(s && d);
    // Stored links: two that fit, one the other way round and one of a kind the strategy does not use.
    struct Stored {
        const char *product, *name;
        TProc *from, *to;
    };
    for (const Stored &k : {Stored{"drvxu", "Fits one", s, d}, Stored{"drvxu", "Fits two", s, d},
                            Stored{"drvxu", "Backwards", d, s}, Stored{"drvxr", "Other kind", s, d}}) {
        TCMS_ProcLinkParams b;
        b.reuse = 0;
        // All four links get intent 2. The walk further down relies on it: it finds "Backwards"
        // when asking for 2 and nothing when asking for 4.
        b.cmatch = 2;
        TProcLink *l = links()->MakeProcLink(k.product, k.from, k.to, &b);
        ASSERT_NE(l, nullptr) << k.name;
        // The name has to be set before StoreLink, as it is the one the link is stored and later
        // found under.
        ASSERT_EQ(l->SetName(k.name), 0);
        ASSERT_EQ(links()->StoreLink(l, 1), 0) << k.name;
        links()->Release(l);
    }
    tree.fac()->ReleaseProc(s);
    tree.fac()->ReleaseProc(d);

    ColTransfProof t(tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3);
    t.cmykLinkPolicy = 1;
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const Pairs found = t.GetAvailableCMYKLinks();
    // Compared as sets, since the order in which stored links are met is not part of what is
    // promised here.
    EXPECT_EQ(std::set(found.begin(), found.end()),
              (std::set<std::pair<std::string, std::string>>{{"drvxu", "Fits one"}, {"drvxu", "Fits two"}}));
    // Asking again starts the walk afresh.
    EXPECT_EQ(t.GetAvailableCMYKLinks(), found);
    EXPECT_EQ(TCMS_ColtransfFindCMYKLinks(&t), found); // the C interface gives the same list

    // The factory walk itself: empty filters match every stored link of the kind, names match
    // without case, and the end is null.
    std::set<std::string> all;
    // The walk keeps its position between calls. The first call passes 1 to begin at the start and
    // later ones pass 0; leaving it at 1 would return the first link again and again without end.
    int32_t restart = 1;
    for (const char *n;
         (n = links()->FindNextLink("drvxu", nullptr, "press cmyk", -1, -1, 1, nullptr, restart, nullptr)) != nullptr;
         restart = 0)
        all.insert(n);
    EXPECT_EQ(all, (std::set<std::string>{"Fits one", "Fits two"}));
    TProcLink *link = nullptr;
    EXPECT_EQ(links()->FindNextLink("drvxu", "Press CMYK", "Offset CMYK", 2, -1, 1, nullptr, 1, &link),
              std::string("Backwards"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(links()->FindNextLink("drvxu", "Press CMYK", "Offset CMYK", 4, -1, 1, nullptr, 1, &link), nullptr);
    // When nothing matches, the output pointer is set to null, so the link from the call before is
    // not mistaken for a result.
    EXPECT_EQ(link, nullptr);

    // Same source and destination: no link kind is needed, so nothing is listed.
    ColTransfProof same(tree.lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3);
    same.cmykLinkPolicy = 1;
    EXPECT_TRUE(same.GetAvailableCMYKLinks().empty());
}

TEST_F(StrategyLinkTest, DefinitionFromAStoredLink)
{
    ColTransf *t = strategies()->GetColTransf("CMYK to CMYK", true);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->SetProcesses("Offset CMYK", "Press CMYK"), 0);
    ASSERT_EQ(t->Save("Press proof", 0), 0) << t->message;
    strategies()->ReleaseColTransf(t);
    // A strategy defined by the stored link takes its processes from it.
    ColTransfProof proof(tree.lib(), "drvxu", "Press proof", 1);
    EXPECT_EQ(proof.cmykLinkPolicy, 0);
    EXPECT_EQ(proof.cmykLinkName, "Press proof");
    EXPECT_EQ(proof.cmykProductName, "drvxu");
    EXPECT_EQ(proof.colorMatchMode, 1);
    std::string src, dst;
    ASSERT_EQ(proof.GetProfileInfo(&src, &dst), 0);
    EXPECT_EQ(src, "Offset CMYK");
    EXPECT_EQ(dst, "Press CMYK");
    // The link's rendering intent, black mapping and gamut mapping, not the strategy's own.
    TProcLink *stored = links()->OpenStoredLink("drvxu", "Press proof");
    ASSERT_NE(stored, nullptr);
    const int32_t link_intent = stored->GetIntent(), link_kmap = stored->GetBlackMode(),
                  link_gamut = stored->GetGamutMapping();
    links()->Release(stored);
    // Each setting is moved away from the link's value, for example intent 1 to 2 and any other to
    // 1, so the answer shows whether it came from the link or from the strategy.
    proof.renderingIntent = link_intent == 1 ? 2 : 1;
    proof.blackMapping = link_kmap == 3 ? 0 : 3;
    proof.gamutMapping = link_gamut + 1;
    proof.gamutMappingSpecialInks = 2;
    // Starting from -1 makes an output that was not written stand out.
    int32_t intent = -1, kmap = -1, gamut = -1, special = -1;
    ASSERT_EQ(proof.GetProfileInfo(nullptr, nullptr, &intent, &kmap, &gamut, &special), 0);
    EXPECT_EQ(intent, link_intent);
    EXPECT_EQ(kmap, link_kmap);
    EXPECT_EQ(gamut, link_gamut);
    // The value for the special inks is the strategy's own even when the rest is read from the
    // link.
    EXPECT_EQ(special, 2);
    // Defined by its processes, the strategy's own settings.
    proof.cmykLinkPolicy = 1;
    ASSERT_EQ(proof.GetProfileInfo(nullptr, nullptr, &intent, &kmap, &gamut, &special), 0);
    EXPECT_EQ(intent, proof.renderingIntent);
    EXPECT_EQ(kmap, proof.blackMapping);
    EXPECT_EQ(gamut, link_gamut + 1);
    // Puts the link definition and matching settings back before the preparation. The fields are
    // written directly, so no setter steps in to release a link.
    proof.cmykLinkPolicy = 0;
    proof.renderingIntent = link_intent;
    proof.blackMapping = link_kmap;
    proof.gamutMapping = link_gamut;
    std::vector<std::unique_ptr<TInk>> inks;
    ASSERT_EQ(prepare(proof, inks), 0) << proof.message;
    ASSERT_NE(proof.GetCMYKProcLink(), nullptr);
    EXPECT_STREQ(proof.GetCMYKProcLink()->GetName(), "Press proof");
    proof.EndConvert(false);
}

TEST_F(StrategyLinkTest, SettingsOfTheLinkReleaseItOnlyWhenTheyChange)
{
    ColTransf *t = strategies()->GetColTransf("CMYK to CMYK", true);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->SetProcesses("Offset CMYK", "Press CMYK"), 0);
    // For one setting, same writes back the current value and changed writes a different one. Both
    // take the strategy as an argument, so the table itself is not tied to one object.
    struct Case {
        const char *name;
        std::function<void(ColTransf &)> same, changed;
    };
    const Case cases[] = {
        {"maximum coverage", [](ColTransf &s) { s.SetMaximumCoverage(s.GetMaximumCoverage()); },
         [](ColTransf &s) { s.SetMaximumCoverage(s.GetMaximumCoverage() + 20); }},
        {"black point compensation",
         [](ColTransf &s) {
             uint8_t v = 0;
             s.GetBlackPointCompensation(&v);
             s.SetBlackPointCompensation(v);
         },
         [](ColTransf &s) {
             uint8_t v = 0;
             s.GetBlackPointCompensation(&v);
             s.SetBlackPointCompensation(v ? 0 : 1);
         }},
        {"gamut mapping", [](ColTransf &s) { s.SetGamutMapping(s.gamutMapping); },
         [](ColTransf &s) { s.SetGamutMapping(s.gamutMapping + 1); }},
        {"black mapping", [](ColTransf &s) { s.SetBlackMapping(s.blackMapping); },
         [](ColTransf &s) { s.SetBlackMapping(s.blackMapping == 2 ? 1 : 2); }},
        {"process use of B2A", [](ColTransf &s) { s.SetProcessUseB2A(s.processUseB2A); },
         [](ColTransf &s) { s.SetProcessUseB2A(s.processUseB2A ? 0 : 1); }},
    };
    std::vector<std::unique_ptr<TInk>> inks;
    for (const Case &c : cases) {
        // The change made in the round before has released the link, so each round first makes a
        // new one. The changes add up: the coverage raised by 20 in the first round stays raised
        // for the others.
        ASSERT_EQ(prepare(*t, inks), 0) << c.name << ": " << t->message;
        t->EndConvert(false);
        ASSERT_NE(t->GetCMYKProcLink(), nullptr) << c.name;
        c.same(*t);
        EXPECT_NE(t->GetCMYKProcLink(), nullptr) << c.name << " unchanged keeps the link";
        c.changed(*t);
        EXPECT_EQ(t->GetCMYKProcLink(), nullptr) << c.name << " changed releases the link";
    }
    // Settings of the special inks leave the CMYK link alone.
    ASSERT_EQ(prepare(*t, inks), 0) << t->message;
    t->EndConvert(false);
    ASSERT_NE(t->GetCMYKProcLink(), nullptr);
    EXPECT_EQ(t->SetSpecialInksPolicy(2, 1.5), 0);
    int32_t policy = -1;
    double tolerance = -1;
    t->GetSpecialInksPolicy(&policy, &tolerance);
    EXPECT_EQ(policy, 2);
    EXPECT_DOUBLE_EQ(tolerance, 1.5);
    const uint8_t before = t->specialUseB2A;
    // This setter returns the former value and not a status: with 0 stored, it returns 0 and
    // leaves 1 behind.
    EXPECT_EQ(t->SetSpecialUseB2A(before ? 0 : 1), before);
    EXPECT_EQ(t->specialUseB2A, before ? 0 : 1);
    EXPECT_EQ(t->SetOverprintModel(1), 0);
    EXPECT_EQ(t->overprintModel, 1);
    EXPECT_NE(t->GetCMYKProcLink(), nullptr);
    EXPECT_FALSE(t->IsSolvane());
    strategies()->ReleaseColTransf(t);
}

TEST_F(StrategyLinkTest, BuffersAllocatedAtPreparationConvertAsOnDemandOnes)
{
    ColTransf *t = strategies()->GetColTransf("CMYK to CMYK", true);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->SetProcesses("Offset CMYK", "Press CMYK"), 0);
    std::vector<std::unique_ptr<TInk>> inks = inks_of("Offset CMYK");
    ASSERT_EQ(inks.size(), 4u);
    // One set of inks serves both preparations, so the only difference between them is how the
    // work buffers are allocated.
    TInk *p[4] = {inks[0].get(), inks[1].get(), inks[2].get(), inks[3].get()};
    Planes on_demand, fixed;
    ASSERT_EQ(t->InitConvert(p, nullptr, 4, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t->message;
    ASSERT_EQ(t->Convert(on_demand.src, on_demand.dst, kSamples), 0) << t->message;
    t->EndConvert(false);
    // Work buffers for all samples made by the preparation: the conversion takes that count.
    ASSERT_EQ(t->InitConvert(p, nullptr, 4, 1, 0, 255, 1, 0, 255, 0, kSamples, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t->message;
    // Convert is told 1 sample, yet the comparison below covers all 500. With a count given at
    // preparation, that count decides how much is read and written, so the planes must be large
    // enough for it whatever is passed here.
    ASSERT_EQ(t->Convert(fixed.src, fixed.dst, 1), 0) << t->message;
    t->EndConvert(false);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(fixed.out[k], on_demand.out[k]) << "ink " << k;
    strategies()->ReleaseColTransf(t);
}

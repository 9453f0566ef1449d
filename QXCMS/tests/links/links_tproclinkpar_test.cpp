// Link parameters: the parameter block, link keys, intent classes, output-channel selections,
// the link illuminant, and parameter sets made from a block or a link-list entry, copied and
// compared.
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkpar.h"
#include "tproclinkregandbuild.h"
#include "tspectrum.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

using Tree = qxtest::CmsTree;

// A process that only carries an illuminant name (for the illuminant rules).
class NamedProc : public TProc {
public:
    // These objects are made directly and not through the factory, which therefore holds no
    // reference to them. Passing null gives a process without an illuminant name.
    NamedProc(TLibrary *library, const char *illuminant) : TProc(library)
    {
        if (illuminant)
            SetIlluminantName(illuminant);
    }
};

// The two processes of the test tree, referenced for the test's lifetime.
struct Procs {
    // The factory is borrowed and used again in the destructor, so the Tree that owns it must be
    // declared before a Procs in a test; locals are destroyed in reverse order.
    TProcFac *fac;
    TProc *lab, *cmyk;
    explicit Procs(TProcFac *f) : fac(f), lab(f->GetProc("Lab D50")), cmyk(f->GetProc("Offset CMYK")) {}
    ~Procs()
    {
        // Gives back the references taken by GetProc in the constructor, which keeps the reference
        // counts balanced for tests that compare them.
        fac->ReleaseProc(lab);
        fac->ReleaseProc(cmyk);
    }
};

// Makes a set under the product "links", which the key and product checks below rely on. The
// result is an object even when a process is missing or refused, so a caller has to look at
// GetStatus() and not just at the pointer.
std::unique_ptr<TProcLinkPar> from_block(TLibrary *lib, TProc *s, TProc *d, const TCMS_ProcLinkParams &b,
                                         const char *name = "link")
{
    return std::unique_ptr<TProcLinkPar>(TProcLinkPar::FromParams(lib, "links", name, s, d, &b, 0));
}

} // namespace

TEST(LinkParamsBlock, DefaultsDescribeARelativeLinkWithFullByteRanges)
{
    TCMS_ProcLinkParams b;
    // Two fields get values unlike the defaults, so that the checks below show Init resetting them
    // rather than leaving them alone.
    b.cmatch = 5;
    b.outputChannels = "+++";
    // Init returns the block it was given, and null for null. Blocks in the later tests skip this
    // call and already hold defaults from construction, such as the 0 to 255 ranges.
    EXPECT_EQ(TCMS_ProcLinkParamsInit(&b), &b);
    EXPECT_EQ(b.illuminant, nullptr);
    EXPECT_EQ(b.inFrom, 0);
    EXPECT_EQ(b.inTo, 255);
    EXPECT_EQ(b.outFrom, 0);
    EXPECT_EQ(b.outTo, 255);
    EXPECT_EQ(b.cmatch, 3);
    EXPECT_EQ(b.kmap, 0);
    EXPECT_EQ(b.useb2a, 1);
    EXPECT_EQ(b.reuse, 1);
    EXPECT_EQ(b.cmykPolicy, 0);
    EXPECT_TRUE(b.outputChannels.empty());
    EXPECT_EQ(b.gcrPreset, nullptr);
    // Freeing a block empties its texts; a null block is ignored.
    TCMS_ProcLinkParamsFree(&b); // two empty texts
    EXPECT_TRUE(b.refinementName.empty());
    TCMS_ProcLinkParamsFree(nullptr);
    EXPECT_EQ(TCMS_ProcLinkParamsInit(nullptr), nullptr);
}

TEST(LinkKeys, Djb2OverLowerCaseProductBackslashName)
{
    // The hash starts at 5381 and takes h * 33 + byte. With both texts empty the separating
    // backslash (92) is still hashed: 5381 * 33 + 92 = 177665. Null counts as empty text.
    EXPECT_EQ(MakeLinkKey("", ""), 177665u);
    EXPECT_EQ(MakeLinkKey(nullptr, nullptr), 177665u);
    EXPECT_EQ(MakeLinkKey("Links", "My Link"), MakeLinkKey("links", "MY LINK"));
    // The backslash between product and name keeps pairs apart that would otherwise join to the
    // same text "ab".
    EXPECT_NE(MakeLinkKey("a", "b"), MakeLinkKey("ab", ""));
    // Traced by hand: 5381 * 33 + 112 = 177685 for 'p', then * 33 + 92 = 5863697 for the
    // backslash, then * 33 + 110 = 193502111 for 'n'. The upper-case input must give the same, so
    // letters are lowered before hashing. Longer texts wrap around in 32 bits.
    uint32_t h = 5381;
    h = h * 33 + 'p';
    h = h * 33 + 92;
    h = h * 33 + 'n';
    EXPECT_EQ(MakeLinkKey("P", "N"), h);
    // Bytes outside A..Z keep their value.
    EXPECT_EQ(MakeLinkKey("\xC4", ""), (5381u * 33 + 0xC4) * 33 + 92);
}

TEST(LinkIntents, RelativeAndAbsoluteClasses)
{
    struct Case {
        int32_t intent;
        bool relative;
        bool reported;
    };
    // Intents 2, 3, 4 and 6 are relative. Intent 5 is valid but absolute, so it answers false
    // without a report, while 1, 7 and -1 answer false and are reported. The return value alone
    // therefore does not show whether an intent was valid.
    const Case cases[] = {{2, true, false}, {3, true, false}, {4, true, false},  {5, false, false},
                          {6, true, false}, {7, false, true}, {-1, false, true}, {1, false, true}};
    for (const Case &c : cases) {
        // A capture per case keeps a report from one intent from counting for the next.
        qxtest::ErrorCapture cap;
        EXPECT_EQ(IsRelativeIntent(c.intent), c.relative) << c.intent;
        EXPECT_EQ(cap.saw("Wrong cmatch parameter"), c.reported) << c.intent;
    }
}

TEST(LinkParams, IntentCompatibilityDependsOnTheDestinationKind)
{
    Tree t;
    ASSERT_NE(t.fac(), nullptr);
    Procs p(t.fac());
    ASSERT_NE(p.lab, nullptr);
    ASSERT_NE(p.cmyk, nullptr);
    // The test depends on this: the stricter rule below applies to a destination that is an ICC
    // device.
    ASSERT_EQ(p.cmyk->IsICCDevice(), 1);
    TCMS_ProcLinkParams b;
    b.cmatch = 4;
    // Both links have intent 4 and differ in direction alone, so different answers below come from
    // the destination.
    auto to_lab = from_block(t.lib(), p.cmyk, p.lab, b);
    auto to_icc = from_block(t.lib(), p.lab, p.cmyk, b);
    ASSERT_EQ(to_lab->GetStatus(), 0u);
    ASSERT_EQ(to_icc->GetStatus(), 0u);
    // A Lab destination accepts another relative intent, here 3 for 4. The ICC device accepts 4
    // for 4 but not 3.
    EXPECT_TRUE(to_lab->IsIntentCompatible(3));
    EXPECT_FALSE(to_icc->IsIntentCompatible(3));
    EXPECT_TRUE(to_icc->IsIntentCompatible(4));
    EXPECT_FALSE(to_lab->IsIntentCompatible(5));
    // Changing to another relative intent does not help: the absolute intent 5 still does not fit.
    to_lab->SetIntent(3);
    EXPECT_FALSE(to_lab->IsIntentCompatible(5));
}

TEST(LinkParams, OutputChannelSelections)
{
    Tree t;
    ASSERT_NE(t.lib(), nullptr);
    TProcLinkPar empty(t.lib());
    // A selection made of plus signs alone, whatever its length here, means the same as no
    // selection, because no channel is left out. One minus sign is enough to make it differ.
    for (const char *plus : {"+", "++", "+++", "++++", "+++++++"})
        EXPECT_TRUE(empty.SameOutputChannels(plus)) << plus;
    EXPECT_TRUE(empty.SameOutputChannels(""));
    EXPECT_TRUE(empty.SameOutputChannels(nullptr));
    EXPECT_FALSE(empty.SameOutputChannels("++-+"));
    TProcLinkPar set(t.lib());
    // Once a minus is stored, the match is on the text itself: "+++" is not taken as a shortened
    // "+++-", and an empty request does not match either.
    set.SetOutputChannels("+++-");
    EXPECT_TRUE(set.SameOutputChannels("+++-"));
    EXPECT_FALSE(set.SameOutputChannels("+++"));
    EXPECT_FALSE(set.SameOutputChannels(""));
    // Seven characters are kept whole, a longer text is cut to its first seven.
    set.SetOutputChannels("+-+-+-+");
    EXPECT_STREQ(set.GetOutputChannels(), "+-+-+-+");
    set.SetOutputChannels("++++++++-");
    EXPECT_STREQ(set.GetOutputChannels(), "+++++++");
    // Null is ignored and the earlier selection stays, so it cannot be used to clear one.
    set.SetOutputChannels(nullptr);
    EXPECT_STREQ(set.GetOutputChannels(), "+++++++");
    // Refinement names of 127 characters or more leave the old name.
    set.SetRefinementFile("ref");
    set.SetRefinementFile(std::string(127, 'r').c_str());
    EXPECT_STREQ(set.GetRefinementFile(), "ref");
    // The longest accepted name has 126 characters. A longer refinement name is dropped whole,
    // unlike a channel selection or a link name, which is cut to fit.
    set.SetRefinementFile(std::string(126, 'r').c_str());
    EXPECT_EQ(std::string(set.GetRefinementFile()).size(), 126u);
}

// The plain getters and setters of a parameter set: defaults, what each setter keeps and that
// every setter answers 0; the threshold and the coverage are read only (set from a block).
TEST(LinkParams, GettersAndSettersOfTheSettings)
{
    Tree t;
    ASSERT_NE(t.lib(), nullptr);
    // A set made from the library alone starts differently from a parameter block: intent 5
    // instead of 3, CMYK policy 2 instead of 0, and ranges of 0 instead of 0 to 255.
    TProcLinkPar p(t.lib());
    EXPECT_EQ(p.GetIntent(), 5);
    EXPECT_EQ(p.GetBlackMode(), 0);
    EXPECT_EQ(p.GetUseB2A(), 1);
    EXPECT_EQ(p.GetUcpl(), 0);
    EXPECT_EQ(p.GetGamutMapping(), 0);
    EXPECT_EQ(p.GetLinkMode(), 0);
    EXPECT_EQ(p.GetBPC(), 0);
    EXPECT_EQ(p.GetCMYKPolicy(), 2);
    EXPECT_EQ(p.GetCMYKThreshold(), 0.0);
    EXPECT_EQ(p.GetMaxCoverage(), 0);
    EXPECT_EQ(p.GetRegAndBuild(), nullptr);
    EXPECT_TRUE(p.GetCleanColours().IsEmpty());
    EXPECT_STREQ(p.GetRefinementFile(), "");
    EXPECT_STREQ(p.GetOutputChannels(), "");
    EXPECT_EQ(p.GetStatus(), 0u);
    // Starting at -1 shows that GetRanges writes the outputs; if it left them alone the sum would
    // be -4.
    int32_t a = -1, b = -1, c = -1, d = -1;
    p.GetRanges(&a, &b, &c, &d);
    EXPECT_EQ(a + b + c + d, 0);
    // This is the key of an empty product and an empty name, so the key is valid before a name is
    // set.
    EXPECT_EQ(p.GetKey(), 177665u);

    struct Case {
        const char *what;
        // std::function is needed because the lambdas capture p by reference, which a plain
        // function pointer cannot hold.
        std::function<int32_t()> set;
        std::function<int64_t()> get;
        int64_t expected;
    } cases[] = {
        {"intent", [&] { return p.SetIntent(2); }, [&] { return int64_t(p.GetIntent()); }, 2},
        {"black mode", [&] { return p.SetBlackMode(3); }, [&] { return int64_t(p.GetBlackMode()); }, 3},
        {"B2A", [&] { return p.SetUseB2A(0); }, [&] { return int64_t(p.GetUseB2A()); }, 0},
        {"ucpl", [&] { return p.SetUcpl(1); }, [&] { return int64_t(p.GetUcpl()); }, 1},
        {"gamut mapping", [&] { return p.SetGamutMapping(2); }, [&] { return int64_t(p.GetGamutMapping()); }, 2},
        {"link mode", [&] { return p.SetLinkMode(4); }, [&] { return int64_t(p.GetLinkMode()); }, 4},
        {"black point", [&] { return p.SetBPC(1); }, [&] { return int64_t(p.GetBPC()); }, 1},
        {"CMYK policy", [&] { return p.SetCMYKPolicy(1); }, [&] { return int64_t(p.GetCMYKPolicy()); }, 1},
    };
    // The cases work on the same object and leave their values in it; the copy made at the end of
    // the test is checked against them.
    for (const Case &k : cases) {
        EXPECT_EQ(k.set(), 0) << k.what;
        EXPECT_EQ(k.get(), k.expected) << k.what;
    }
    // The registration is borrowed; clean colours are copied in.
    TProcLinkRegAndBuildTCMS list(t.lib(), "qxcms_proc_link.res", (t / "w/sep2sep/").c_str(), "sep2sep", 0);
    TProcLinkRegAndBuildTCMS *registration = &list;
    EXPECT_EQ(p.SetRegAndBuild(registration), 0);
    EXPECT_EQ(p.GetRegAndBuild(), registration);
    // The pointer is cleared before list goes away. list is declared after p and so is destroyed
    // first, which would leave p with a dangling pointer.
    EXPECT_EQ(p.SetRegAndBuild(nullptr), 0);
    TCleanColorSets sets;
    sets.AddPrimary(1);
    sets.AddSecondary(1, 0);
    EXPECT_EQ(p.SetCleanColours(sets), 0);
    // Adding a primary to the source afterwards must not show in p, which still has {1}.
    sets.AddPrimary(2);
    EXPECT_EQ(p.GetCleanColours().Primaries(), (std::set<int32_t>{1}));
    EXPECT_EQ(p.GetCleanColours().Secondaries().size(), 1u);
    EXPECT_EQ(p.SetRefinementFile("device link"), 0);
    // Nine characters are cut to the first seven, "+++-+++", and the call still answers 0.
    EXPECT_EQ(p.SetOutputChannels("+++-+++++"), 0);
    EXPECT_STREQ(p.GetOutputChannels(), "+++-+++");
    // A copy carries every setting.
    TProcLinkPar copy(p);
    EXPECT_EQ(copy.GetIntent(), 2);
    EXPECT_EQ(copy.GetBlackMode(), 3);
    EXPECT_EQ(copy.GetUseB2A(), 0);
    EXPECT_EQ(copy.GetUcpl(), 1);
    EXPECT_EQ(copy.GetGamutMapping(), 2);
    EXPECT_EQ(copy.GetLinkMode(), 4);
    EXPECT_EQ(copy.GetBPC(), 1);
    EXPECT_EQ(copy.GetCMYKPolicy(), 1);
    EXPECT_TRUE(copy.GetCleanColours().Equals(p.GetCleanColours()));
    EXPECT_STREQ(copy.GetRefinementFile(), "device link");
    EXPECT_STREQ(copy.GetOutputChannels(), "+++-+++");
}

TEST(LinkIlluminant, ChosenFromTheProcessesAndChecked)
{
    Tree t;
    TLibrary *lib = t.lib();
    ASSERT_NE(lib, nullptr);
    const double wl[] = {380, 730}, v[] = {1, 1};
    // The illuminants share one flat spectrum, so names and addresses are what the checks below
    // tell apart.
    TSpectrum s(2, wl, v);
    TIlluminant d50short(&s, "D50"), d50long(&s, "CIE Illuminant D50"), a(&s, "A"), f2(&s, "F2");
    // "D50" and "CIE Illuminant D50" name the same light. A source and a destination using one
    // spelling each must therefore agree.
    NamedProc ps(lib, "D50"), pd(lib, "CIE Illuminant D50"), pa(lib, "A"), pf(lib, "F2"), none(lib, nullptr);
    qxtest::ErrorCapture cap;

    const TIlluminant *ill = &d50short;
    // The proposal goes in and comes out through the last argument. Either spelling is accepted
    // with 0, and the caller's pointer is kept rather than exchanged for the factory's object.
    EXPECT_EQ(DetermineLinkIlluminant(lib, &ps, &pd, &ill), 0);
    EXPECT_EQ(ill, &d50short);
    ill = &d50long;
    EXPECT_EQ(DetermineLinkIlluminant(lib, &ps, &pd, &ill), 0);
    EXPECT_EQ(ill, &d50long);

    // Neither process given: nothing changes.
    ill = &a;
    EXPECT_EQ(DetermineLinkIlluminant(lib, nullptr, nullptr, &ill), 0);
    EXPECT_EQ(ill, &a);
    // Neither has a name: an absent proposal becomes the database's default.
    ill = nullptr;
    EXPECT_EQ(DetermineLinkIlluminant(lib, &none, &none, &ill), 0);
    // Filling in the default still answers 0, so a caller must read the pointer again even after a
    // success.
    EXPECT_EQ(ill, lib->GetIlluminant());
    EXPECT_TRUE(cap.take().empty());

    // Different illuminants: the source's proposed stays with 1; the destination's is replaced.
    ill = &a;
    // The source process decides. Its illuminant "A" was proposed, so the pointer stays, and 1
    // tells the caller that the destination was measured under another light.
    EXPECT_EQ(DetermineLinkIlluminant(lib, &pa, &pf, &ill), 1);
    EXPECT_EQ(ill, &a);
    EXPECT_TRUE(cap.saw("Processes are characterized by a different illuminant"));
    ill = &f2;
    // Here -1 says that the proposal was replaced. The new pointer is the factory's own "A", not
    // the local object of that name.
    EXPECT_EQ(DetermineLinkIlluminant(lib, &pa, &pf, &ill), -1);
    EXPECT_TRUE(cap.saw("Wrong proposed illuminant"));
    EXPECT_EQ(ill, lib->GetIlluminantFactory()->GetIlluminant("A"));

    // One process with a name: that name; an absent proposal is replaced.
    ill = nullptr;
    // A missing proposal counts as a wrong one as soon as a process names its light, so the answer
    // is -1, unlike the 0 given when neither process has a name.
    EXPECT_EQ(DetermineLinkIlluminant(lib, &none, &pd, &ill), -1);
    EXPECT_EQ(ill, lib->GetIlluminantFactory()->GetIlluminant("CIE Illuminant D50"));
}

TEST(LinkParams, FromABlock)
{
    Tree t;
    ASSERT_NE(t.fac(), nullptr);
    Procs p(t.fac());
    ASSERT_NE(p.cmyk, nullptr);
    TCleanColorSets clean;
    clean.AddPrimary(1);
    TCMS_ProcLinkParams b;
    b.cmatch = 2;
    b.kmap = 1;
    // Policy 1 and threshold 12 are asked for on purpose: with Lab as destination they must come
    // out as 2 and 0.
    b.cmykPolicy = 1;
    b.cmykThreshold = 12;
    // A falling range, 255 down to 0, is legal and has to be kept in this order, not sorted.
    b.inFrom = 255;
    b.inTo = 0;
    // Ten characters, cut to the first seven: "++++-ex". The letters are stored as they come.
    b.outputChannels = "++++-extra";
    b.refinementName = "ref";
    b.cleanColours = &clean;
    b.maxCoverage = 300;
    // The count is taken before the inner block, whose end destroys the link, so the last check of
    // the test can show that the reference was returned.
    const int before = t.fac()->GetReferenceCount(p.cmyk);
    {
        auto par = from_block(t.lib(), p.cmyk, p.lab, b, "My Link");
        ASSERT_EQ(par->GetStatus(), 0u);
        // The link takes a reference of its own on the source process and holds it for its
        // lifetime.
        EXPECT_EQ(t.fac()->GetReferenceCount(p.cmyk), before + 1);
        EXPECT_STREQ(par->GetName(), "My Link");
        EXPECT_STREQ(par->GetOriginalName(), "My Link");
        // The key joins the product that from_block passes with the link's name, both in lower
        // case.
        EXPECT_EQ(par->GetKey(), MakeLinkKey("links", "my link"));
        EXPECT_EQ(par->GetIntent(), 2);
        EXPECT_EQ(par->GetBlackMode(), 1);
        EXPECT_EQ(par->GetCMYKPolicy(), 2); // not a multi-colour destination
        EXPECT_EQ(par->GetCMYKThreshold(), 0.0);
        EXPECT_STREQ(par->GetOutputChannels(), "++++-ex");
        EXPECT_STREQ(par->GetRefinementFile(), "ref");
        EXPECT_EQ(par->GetMaxCoverage(), 300);
        EXPECT_TRUE(par->GetCleanColours().Equals(clean));
        // The block names no illuminant, so the library's default is taken.
        EXPECT_EQ(par->GetIlluminant(), t.lib()->GetIlluminant());
        ASSERT_NE(par->GetObserver(), nullptr);
        // An illuminant by name: one the factory does not know leaves the link's as it was.
        const TIlluminant *own = par->GetIlluminant();
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(par->SetIlluminantByName("No Such Light"), 1);
        EXPECT_EQ(par->SetIlluminantByName(nullptr), 1);
        EXPECT_EQ(par->GetIlluminant(), own);
        // The name is copied before the call, because the call replaces the link's illuminant that
        // the text belongs to.
        const std::string ownName = own->Name();
        EXPECT_EQ(par->SetIlluminantByName(ownName.c_str()), 0);
        EXPECT_EQ(par->GetIlluminant(), t.lib()->GetIlluminantFactory()->GetIlluminant(ownName.c_str()));
        EXPECT_NE(par->GetObserver(), t.lib()->GetObserver()); // an own copy
        // Four inks for the CMYK source and three channels for the Lab destination.
        EXPECT_EQ(par->GetSrcInkCount(), 4);
        EXPECT_EQ(par->GetDstInkCount(), 3);
        int32_t a, bb, c, d;
        par->GetRanges(&a, &bb, &c, &d);
        EXPECT_EQ(a, 255);
        EXPECT_EQ(bb, 0);
        EXPECT_EQ(c, 0);
        EXPECT_EQ(d, 255);
        // Renaming keeps the original name and renews the key.
        par->SetName(std::string(200, 'n').c_str());
        EXPECT_EQ(std::string(par->GetName()).size(), 126u);
        EXPECT_STREQ(par->GetOriginalName(), "My Link");
        EXPECT_EQ(par->GetKey(), MakeLinkKey("links", par->GetName()));

        // Back into a block.
        TCMS_ProcLinkParams back;
        // The observer and the clean colours in the block point into the link and are not copies,
        // so the block may be used just as long as the link lives. The channel text is the
        // shortened one that the link stored.
        par->GetParams(&back);
        EXPECT_EQ(back.cmatch, 2);
        EXPECT_EQ(back.inFrom, 255);
        EXPECT_EQ(back.observer, par->GetObserver());
        EXPECT_EQ(back.cleanColours, &par->GetCleanColours());
        EXPECT_EQ(back.outputChannels, "++++-ex");
        TCMS_ProcLinkParamsFree(&back);
    }
    EXPECT_EQ(t.fac()->GetReferenceCount(p.cmyk), before); // given back
}

TEST(LinkParams, CmyOnlySelectionTurnsBlackMappingOff)
{
    Tree t;
    ASSERT_NE(t.fac(), nullptr);
    Procs p(t.fac());
    ASSERT_NE(p.cmyk, nullptr);
    // The rule under test needs a selection that leaves out the black ink, so this is made sure of
    // first.
    ASSERT_EQ(p.cmyk->SelectsCMYOnly("+++-"), 1);
    TCMS_ProcLinkParams b;
    b.kmap = 1;
    b.outputChannels = "+++-";
    auto par = from_block(t.lib(), p.lab, p.cmyk, b);
    // Black mode 1 was asked for, but with the black channel deselected there is no black to map,
    // so the set stores 0.
    EXPECT_EQ(par->GetBlackMode(), 0);
    // Two different processes and no clean colours in the block leave the set without any; the
    // defaults below come in when source and destination are the same process.
    EXPECT_TRUE(par->GetCleanColours().IsEmpty());
    EXPECT_TRUE(par->NeedsBlackPointStage());
    // Same process on both sides: the default clean colours of its inks.
    auto same = from_block(t.lib(), p.cmyk, p.cmyk, b);
    EXPECT_TRUE(same->GetCleanColours().Equals(TCleanColorSets::MakeDefault(4)));
    // Four inks give three primaries and three secondaries, as many as there are pairs among three
    // inks; two inks give a single pair. The fourth ink adds nothing to either set.
    EXPECT_EQ(TCleanColorSets::MakeDefault(4).Primaries().size(), 3u);
    EXPECT_EQ(TCleanColorSets::MakeDefault(4).Secondaries().size(), 3u);
    EXPECT_EQ(TCleanColorSets::MakeDefault(2).Secondaries().size(), 1u);
}

TEST(LinkParams, MissingOrBrokenProcessesMakeAnUnusableSet)
{
    Tree t;
    ASSERT_NE(t.fac(), nullptr);
    Procs p(t.fac());
    TCMS_ProcLinkParams b;
    // A missing source still gives an object, with a status other than 0, so the failure has to be
    // read from the status.
    auto none = from_block(t.lib(), nullptr, p.lab, b);
    ASSERT_NE(none, nullptr);
    EXPECT_NE(none->GetStatus(), 0u);
    // A process the factory does not hold, here one in a bad state, is refused; it stays its
    // owner's (freed once, here).
    auto broken = std::make_unique<NamedProc>(t.lib(), nullptr);
    broken->SetStatus(1);
    auto bad = from_block(t.lib(), p.lab, broken.get(), b);
    EXPECT_NE(bad->GetStatus(), 0u);
    // The refused process is not kept in the set, so destroying the set cannot touch an object
    // that the unique_ptr here still owns.
    EXPECT_EQ(bad->GetDstProc(), nullptr);
}

TEST(LinkParams, CopiesComparisonsAndServing)
{
    Tree t;
    ASSERT_NE(t.fac(), nullptr);
    Procs p(t.fac());
    ASSERT_NE(p.cmyk, nullptr);
    TCMS_ProcLinkParams b;
    b.cmatch = 3;
    b.kmap = 1;
    auto par = from_block(t.lib(), p.lab, p.cmyk, b);
    ASSERT_NE(par->GetMeasGeom(), nullptr);
    TProcLinkPar copy(*par);
    EXPECT_EQ(copy.GetStatus(), 0u);
    // The addresses must differ while the contents agree: a shared geometry would be freed by both
    // sets.
    EXPECT_NE(copy.GetMeasGeom(), par->GetMeasGeom()); // its own geometry
    EXPECT_TRUE(*copy.GetMeasGeom() == *par->GetMeasGeom());
    // IsEqual compares two sets, while CanServe asks whether an existing link can be used for a
    // request. An exact copy must pass both.
    EXPECT_TRUE(copy.IsEqual(*par));
    EXPECT_TRUE(par->CanServe(copy));

    struct Change {
        const char *what;
        void (*apply)(TCMS_ProcLinkParams &);
    };
    // Each entry changes one setting of the common block, so a failure names the setting that the
    // comparison overlooks.
    const Change changes[] = {
        {"intent", [](TCMS_ProcLinkParams &x) { x.cmatch = 2; }},
        {"b2a", [](TCMS_ProcLinkParams &x) { x.useb2a = 0; }},
        {"ranges", [](TCMS_ProcLinkParams &x) { x.outTo = 254; }},
        {"bpc", [](TCMS_ProcLinkParams &x) { x.blackPointCompensation = 1; }},
        {"coverage", [](TCMS_ProcLinkParams &x) { x.maxCoverage = 280; }},
        // A character, not a literal: GCC 12 at -O3 misreports assigning a literal (bug 105651).
        {"refinement", [](TCMS_ProcLinkParams &x) { x.refinementName = 'r'; }},
        {"channels", [](TCMS_ProcLinkParams &x) { x.outputChannels = "++-+"; }},
        {"unified", [](TCMS_ProcLinkParams &x) { x.unified = 1; }},
        {"link mode", [](TCMS_ProcLinkParams &x) { x.linkMode = 1; }},
    };
    for (const Change &c : changes) {
        // Starts from the unchanged block each time, so the changes do not add up.
        TCMS_ProcLinkParams other = b;
        c.apply(other);
        auto o = from_block(t.lib(), p.lab, p.cmyk, other);
        EXPECT_FALSE(par->IsEqual(*o)) << c.what;
        EXPECT_FALSE(par->CanServe(*o)) << c.what;
    }
    // The black mode counts only when both processes have a black ink.
    TCMS_ProcLinkParams nobm = b;
    nobm.kmap = 2;
    // Lab has no black ink, so black modes 1 and 2 lead to the same link. The temporary set lives
    // until the end of the statement, long enough for the comparison.
    EXPECT_TRUE(par->IsEqual(*from_block(t.lib(), p.lab, p.cmyk, nobm)));
    // With CMYK on both sides the same two modes give different links, and neither comparison may
    // pass.
    auto k1 = from_block(t.lib(), p.cmyk, p.cmyk, b), k2 = from_block(t.lib(), p.cmyk, p.cmyk, nobm);
    EXPECT_FALSE(k1->IsEqual(*k2));
    EXPECT_FALSE(k1->CanServe(*k2));
    // An all-plus selection serves a request without one.
    TCMS_ProcLinkParams plus = b;
    plus.outputChannels = "++++";
    // The set with "++++" is the existing link and par the request. Both use every channel,
    // although the stored texts differ.
    EXPECT_TRUE(from_block(t.lib(), p.lab, p.cmyk, plus)->CanServe(*par));

    // A null product leaves the product unchecked, and a given one is compared without regard to
    // letter case.
    EXPECT_TRUE(par->MatchesSettings(nullptr, p.lab, p.cmyk, par->GetIlluminant(), 0));
    EXPECT_TRUE(par->MatchesSettings("LINKS", p.lab, p.cmyk, par->GetIlluminant(), 0));
    EXPECT_FALSE(par->MatchesSettings("other", p.lab, p.cmyk, par->GetIlluminant(), 0));
    // Source and destination are not interchangeable: the same two processes in the opposite order
    // do not match.
    EXPECT_FALSE(par->MatchesSettings("", p.cmyk, p.lab, par->GetIlluminant(), 0));
    EXPECT_FALSE(par->MatchesSettings("", p.lab, p.cmyk, par->GetIlluminant(), 2));
    EXPECT_TRUE(par->MatchesNameAndRanges("Links", "LINK", 0, 255, 0, 255));
    // The ends of a range are compared in order, so 255 to 0 is not the same as 0 to 255.
    EXPECT_FALSE(par->MatchesNameAndRanges("Links", "LINK", 0, 255, 255, 0));
    EXPECT_FALSE(par->MatchesNameAndRanges("Links", "other", 0, 255, 0, 255));
}

TEST(LinkParams, FromAListEntry)
{
    Tree t;
    ASSERT_NE(t.fac(), nullptr);
    // A list entry refers to its processes by name, so building a set from it includes looking
    // them up, and that can fail.
    TProcLinkPar::ListEntry e;
    e.srcFile = "Lab D50";
    e.dstFile = "Offset CMYK";
    e.illuminant = "CIE Illuminant D50";
    e.date = "2026-01-02";
    e.cmatch = 2;
    e.cmykPolicy = 1;
    e.cmykThreshold = 3;
    e.outputChannels = "+++++++++";
    std::unique_ptr<TProcLinkPar> par(TProcLinkPar::FromListEntry(t.lib(), nullptr, "links", "stored", e));
    ASSERT_EQ(par->GetStatus(), 0u);
    // The entry sets no link mode here, yet the set ends up with 2, not the 0 of a set made from
    // the library alone.
    EXPECT_EQ(par->GetLinkMode(), 2);
    // Policy 1 and threshold 3 from the entry do not survive with this destination; they become 2
    // and 0, as they do for a block.
    EXPECT_EQ(par->GetCMYKPolicy(), 2);
    EXPECT_EQ(par->GetCMYKThreshold(), 0.0);
    EXPECT_STREQ(par->GetDate(), "2026-01-02");
    EXPECT_STREQ(par->GetOutputChannels(), "+++++++");
    EXPECT_NE(par->GetIlluminant(), nullptr);

    qxtest::ErrorCapture cap;
    // The destination name is the one thing changed from the entry that worked, so status 4 and
    // the report are due to it.
    e.dstFile = "no such process";
    std::unique_ptr<TProcLinkPar> bad(TProcLinkPar::FromListEntry(t.lib(), nullptr, "links", "stored", e));
    EXPECT_EQ(bad->GetStatus(), 4u);
    EXPECT_TRUE(cap.saw("Cannot find source or destination process"));
}

TEST(LinkParams, ProcessInfoGivesTheInkCountsALinkTakes)
{
    Tree t;
    ASSERT_NE(t.fac(), nullptr);
    Procs p(t.fac());
    ASSERT_NE(p.cmyk, nullptr);
    const char *kind = nullptr, *file = nullptr;
    int32_t inks = -1, black = -2;
    const char *const *bookNames = nullptr;
    const char *const *inkNames = nullptr;
    const TIlluminant *ill = nullptr;
    // The outputs are used as pointers and as a loop limit below, so the test must stop here if
    // the call fails.
    ASSERT_EQ(p.cmyk->GetInfo(&kind, &file, &inks, &black, &bookNames, &inkNames, &ill), 0);
    EXPECT_EQ(inks, 4);
    EXPECT_EQ(black, p.cmyk->GetBlackIndex());
    ASSERT_NE(kind, nullptr);
    EXPECT_STREQ(kind, p.cmyk->GetType());
    EXPECT_STREQ(file, p.cmyk->GetFileName());
    ASSERT_NE(inkNames, nullptr);
    ASSERT_NE(bookNames, nullptr);
    for (int32_t i = 0; i < inks; ++i) {
        // Both name arrays must hold one entry per ink, since a caller walks them using the ink
        // count from the same call.
        EXPECT_NE(inkNames[i], nullptr) << i;
        EXPECT_NE(bookNames[i], nullptr) << i;
    }
    const char *illName = p.cmyk->GetIlluminantName();
    // The illuminant is found through its name in the factory; a process without a name gives null
    // and not the library's default.
    EXPECT_EQ(ill, illName ? t.lib()->GetIlluminantFactory()->GetIlluminant(illName) : nullptr);
    // Every output may be left out.
    EXPECT_EQ(p.cmyk->GetInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // The link made from the process takes its ink count from it.
    TCMS_ProcLinkParams b;
    auto par = from_block(t.lib(), p.cmyk, p.lab, b);
    ASSERT_EQ(par->GetStatus(), 0u);
    int32_t labInks = -1;
    // One wanted output among nulls is written as usual, so a caller can ask for the ink count
    // alone.
    ASSERT_EQ(p.lab->GetInfo(nullptr, nullptr, &labInks, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(labInks, p.lab->GetNrOfInks());
}

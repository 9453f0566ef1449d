// The process factory's ink processes and process reading over a copy of the test tree: ink
// searches (ordered, unordered, exact, ink-model only), part processes over matches, new ink
// processes, colours of processes as inks, reading text blocks in the three read modes, and
// new process-list entries.
#include "db_group.h"
#include "idb_ink.h"
#include "pitdb.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tprocink.h"
#include "tprocregandbuild.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A null result covers both a tree without a library and an ink database of another class, because
// dynamic_cast gives null for a type that does not match. SetUp turns that null into a failed
// test.
struct InkTree : qxtest::CmsTree {
    TIdb *idb() const { return lib() ? dynamic_cast<TIdb *>(lib()->GetIdb()) : nullptr; }
};

// Holds the same inks twice: `owned` deletes them, `raw` is the plain pointer array that
// GetInkProc takes. Both keep the order of the names given, which is the ink order of the request.
// Growing `owned` moves the unique_ptrs but not the inks, so pointers already in `raw` stay valid
// for as long as this object lives.
struct Inks {
    std::vector<std::unique_ptr<TInk>> owned;
    std::vector<TInk *> raw;
    Inks(TIdb *idb, std::initializer_list<const char *> names)
    {
        for (const char *n : names) {
            owned.emplace_back(idb->GetInk("TCS", n));
            raw.push_back(owned.back().get());
        }
    }
    int32_t size() const { return int32_t(raw.size()); }
};

// Gives a process as the text block that ReadProc and ReadProcFromBlock take back. The end line is
// added here after the fields; a block cut off before it is refused by the reader.
std::string block_of(const TProc *p)
{
    std::ostringstream out;
    p->WriteFields(out);
    out << "@ENDPROC\n";
    return out.str();
}

} // namespace

class ProcFacInk : public ::testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so the tests use `f` and
    // `t.idb()` without checking them again.
    void SetUp() override
    {
        ASSERT_NE(t.fac(), nullptr);
        ASSERT_NE(t.idb(), nullptr);
        f = t.fac();
    }
    // Shortens GetInkProc for requests without a correction group. Without `out` the name goes to
    // a local buffer and is dropped, and `length` is ignored. The length passed is 255 for 256
    // bytes because it does not count the terminating zero. The caller owns one reference to the
    // result and gives it back with ReleaseProc.
    TProc *Get(const Inks &inks, const char *name, char *out = nullptr, int32_t length = 0, int32_t make_new = 0)
    {
        char buffer[256];
        return f->GetInkProc(inks.raw.data(), inks.size(), -1, name, out ? out : buffer, out ? length : 255, nullptr,
                             nullptr, 1, nullptr, 0, make_new);
    }
    InkTree t;
    // Borrowed from the tree `t`, which must outlive each use of it; the fixture never deletes it.
    TProcFac *f = nullptr;
};

TEST_F(ProcFacInk, TheInksOfALoadedProcessFindIt)
{
    Inks inks(t.idb(), {"TCS09", "TCS10", "TCS12"});
    // No name is given, so the inks and their order alone must lead to the loaded process.
    TProc *p = Get(inks, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetName(), "TCS Inks");
    f->ReleaseProc(p);
}

// A process made for a correction group carries its own copy of the group: a later request
// under an equal group finds that process again instead of making one more.
TEST_F(ProcFacInk, AnEqualCorrectionGroupFindsItsProcessAgain)
{
    Inks inks(t.idb(), {"TCS09", "TCS10", "TCS12"});
    // Two separate objects built alike: finding the same process under `equal` shows that groups
    // are compared by content and not by address.
    TWFC first(t.lib(), nullptr), equal(t.lib(), nullptr);
    char out[256];
    TProc *a = f->GetInkProc(inks.raw.data(), inks.size(), -1, nullptr, out, 255, nullptr, &first, 1, nullptr, 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_STRNE(a->GetName(), "TCS Inks"); // a variant of the loaded process under the group
    ASSERT_NE(a->GetCorrectionGroup(), nullptr);
    TProc *b = f->GetInkProc(inks.raw.data(), inks.size(), -1, nullptr, out, 255, nullptr, &equal, 1, nullptr, 0, 0);
    // The same pointer comes back, yet each successful request took its own reference, hence the
    // two releases below.
    EXPECT_EQ(b, a);
    f->ReleaseProc(b);
    f->ReleaseProc(a);
}

TEST_F(ProcFacInk, SomeInksOfANamedPrintProcessGiveAPartProcess)
{
    // Ink objects of the process inks by name only: the search compares book and ink names.
    TInk cyan(t.lib(), "cyan", "process", kInkColor), yellow(t.lib(), "yellow", "process", kInkColor);
    TInk *inks[] = {&cyan, &yellow};
    char out[256];
    // Naming the process limits the request to it: two of its four inks are then served as a part
    // of it, numbered in the order asked for, so cyan is ink 0 and yellow ink 1.
    TProc *p = f->GetInkProc(inks, 2, -1, "Offset CMYK", out, 255, nullptr, nullptr, 1, nullptr, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->IsPartProcess(), 1);
    EXPECT_EQ(p->GetNrOfInks(), 2);
    EXPECT_STREQ(p->GetInkName(1), "yellow");
    // Resolve leads from the part to the process it was taken from.
    EXPECT_STREQ(p->Resolve()->GetName(), "Offset CMYK");
    const std::string name = p->GetName();
    // The part's name is the base name plus six more characters: 11 + 6 = 17 here.
    ASSERT_EQ(name.size(), std::strlen("Offset CMYK") + 6);
    // `rfind(text, 0) == 0` tests that the name starts with the text, as it can match at position
    // 0 only. The tests below use the same idiom.
    EXPECT_EQ(name.rfind("Offset CMYK", 0), 0u);
    EXPECT_STREQ(out, p->GetName());
    f->ReleaseProc(p);
}

TEST_F(ProcFacInk, SomeInksOfAnInkProcessGiveANewInkProcess)
{
    // An ink model answers only for its own ink count: two of its three inks make a new one.
    Inks inks(t.idb(), {"TCS09", "TCS12"});
    TProc *p = Get(inks, "TCS Inks");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->IsPartProcess(), 0);
    EXPECT_EQ(p->IsInkProcess(), 1);
    // The name asked for belongs to the loaded three-ink process, so the new one gets a generated
    // name starting with "proc_" and keeps the requested one as its proposed name.
    EXPECT_EQ(std::string(p->GetName()).rfind("proc_", 0), 0u);
    EXPECT_STREQ(p->GetProposedName(), "TCS Inks");
    f->ReleaseProc(p);
}

TEST_F(ProcFacInk, OtherOrderIsFoundLooselyOnlyByNameAndWithoutExactMatching)
{
    Inks reversed(t.idb(), {"TCS12", "TCS10", "TCS09"});
    TProc *loose = Get(reversed, "TCS Inks");
    ASSERT_NE(loose, nullptr);
    // The loose match is a part holding all three inks in the caller's order, so ink 0 is TCS12
    // although the base process starts with TCS09.
    EXPECT_EQ(loose->IsPartProcess(), 1);
    EXPECT_STREQ(loose->GetInkName(0), "TCS12");
    EXPECT_STREQ(loose->Resolve()->GetName(), "TCS Inks");
    f->ReleaseProc(loose);

    // The switch stays on in this factory, so the loose search has to come first. With exact
    // matching the same request no longer accepts another order and makes a new ink process
    // instead.
    f->SetExactInkMatch();
    TProc *made = Get(reversed, "TCS Inks");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->IsPartProcess(), 0);
    EXPECT_EQ(made->IsInkProcess(), 1);
    EXPECT_STRNE(made->GetName(), "TCS Inks");
    f->ReleaseProc(made);
}

TEST_F(ProcFacInk, NewInkProcessesAreMadeOnceAndFoundAgain)
{
    Inks inks(t.idb(), {"TCS01", "TCS02"});
    char out[6];
    // Filling the buffer with 'x' makes a missing terminator show. With length 5 the name is cut
    // to its first five characters, "proc_", and the zero must go into the sixth byte, out[5].
    std::memset(out, 'x', sizeof out);
    TProc *a = Get(inks, nullptr, out, 5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->IsInkProcess(), 1);
    EXPECT_EQ(std::string(a->GetName()).rfind("proc_", 0), 0u);
    EXPECT_EQ(std::string(out), std::string(a->GetName()).substr(0, 5));
    // `a` is still held here, so the second request has a loaded process to find. It must give
    // that same object and not a twin with another generated name.
    TProc *b = Get(inks, nullptr);
    EXPECT_EQ(a, b);
    f->ReleaseProc(b);

    // A free requested name is kept.
    Inks other(t.idb(), {"TCS03"});
    // Unlike a taken name, a free one becomes the real name as well as the proposed name.
    TProc *c = Get(other, "My inks");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->GetName(), "My inks");
    EXPECT_STREQ(c->GetProposedName(), "My inks");
    f->ReleaseProc(c);
    f->ReleaseProc(a);
}

TEST_F(ProcFacInk, InkModelOnlySearchesSkipProcessesWithAProposedName)
{
    Inks inks(t.idb(), {"TCS04", "TCS05"});
    TProc *named = Get(inks, "Named inks");
    ASSERT_NE(named, nullptr);
    // The setter returns the previous value, so 0 here says that the switch was off, and the 1
    // returned further down says that this call turned it on.
    EXPECT_EQ(f->SetInkModelOnly(1), 0);
    EXPECT_EQ(f->GetInkModelOnly(), 1);
    TProc *again = Get(inks, nullptr);
    ASSERT_NE(again, nullptr);
    // Both processes have the same two inks and `named` is still held, so the difference can come
    // only from the search passing over a process that has a proposed name.
    EXPECT_NE(again, named);
    EXPECT_EQ(f->SetInkModelOnly(0), 1);
    f->ReleaseProc(again);
    f->ReleaseProc(named);
}

TEST_F(ProcFacInk, BadInkRequestsReportAndGiveNothing)
{
    qxtest::ErrorCapture cap;
    TInk *none[1] = {nullptr};
    char out[64];
    // The ink count is 1 but the entry itself is null. The request must end in a report and a null
    // result even though the last argument asks for a new process.
    EXPECT_EQ(f->GetInkProc(none, 1, -1, nullptr, out, 63, nullptr, nullptr, 1, nullptr, 0, 1), nullptr);
    EXPECT_TRUE(cap.saw("Cannot make process!!"));
}

TEST_F(ProcFacInk, ColoursOfProcessesBecomeInks)
{
    struct Case {
        const char *process;
        double value, expected;
    };
    // "Offset CMYK" encodes no ink as 0 and full ink as 100; ink processes 0 and 200.
    const Case cases[] = {{"Offset CMYK", 0.25, 75}, {"Offset CMYK", 1.5, 0}, {"Offset CMYK", -1, 100},
                          {"TCS Inks", 1, 0},        {"TCS Inks", 0.25, 150}, {"Lab D50", 0.5, 0.5}};
    for (const Case &c : cases) {
        // Four equal values are enough for the four inks of "Offset CMYK", the largest process in
        // the table; just the first component is compared.
        double values[4] = {c.value, c.value, c.value, c.value};
        std::unique_ptr<TInk> ink(f->MakeProcInk(c.process, values, 0, "made", nullptr));
        ASSERT_NE(ink, nullptr) << c.process;
        TInkColor colour;
        ASSERT_EQ(ink->GetColourOnWhite(&colour), 0);
        ASSERT_FALSE(colour.values.empty());
        EXPECT_NEAR(colour.values[0], c.expected, 1e-9) << c.process << " " << c.value;
    }
    // The ink database holds the ink made, under the text asked for, and gives its name.
    {
        double values[4] = {0.5, 0.5, 0.5, 0.5};
        char name[256] = {};
        std::unique_ptr<TInk> ink(f->MakeProcInk("Offset CMYK", values, 0, "process colour", name));
        ASSERT_NE(ink, nullptr);
        EXPECT_STREQ(name, "process colour");
        // The database is asked for the ink by group and name, and the result is deleted apart
        // from `ink`, so the two must be separate objects.
        std::unique_ptr<TInk> held(t.idb()->GetInk(kNonsaveable, "process colour"));
        ASSERT_NE(held, nullptr);
        EXPECT_STREQ(held->GetName(), "process colour");
    }
    double v[4] = {};
    EXPECT_EQ(f->MakeProcInk(nullptr, v, 0, "x", nullptr), nullptr);
    EXPECT_EQ(f->MakeProcInk("unknown process", v, 0, "x", nullptr), nullptr);
    // A stored process whose two encodings are equal maps every value to one code: no ink.
    const char *inks[] = {"cyan", "magenta", "yellow", "black"};
    const char *books[] = {"process", "process", "process", "process"};
    // Both encodings are 50, which leaves a range of width zero between no ink and full ink.
    ASSERT_EQ(f->NewMeasuredProc("Flat press", "print", 50, 50, 4, 1, nullptr, inks, books, 3, 0, 0, nullptr), 0);
    EXPECT_EQ(f->MakeProcInk("Flat press", v, 0, "x", nullptr), nullptr);
}

TEST_F(ProcFacInk, InksFromDeviceValuesTakeTheirOpacity)
{
    // Device values are rescaled into the process's encodings: "Offset CMYK" 0 (no ink) to 100.
    double values[4] = {0.25, 1.0, 0.0, 1.0};
    char name[256] = {};
    // The four values become 75, 0, 100 and 0 by the same formula as in the previous test, with
    // the opacity set on top of the finished ink.
    std::unique_ptr<TInk> ink(f->MakeInkFromDevValues("Offset CMYK", values, 1.0, "Opaque white", name));
    ASSERT_NE(ink, nullptr);
    EXPECT_STREQ(name, "Opaque white");
    EXPECT_DOUBLE_EQ(ink->GetOpacity(), 1.0);
    TInkColor colour;
    ASSERT_EQ(ink->GetColourOnWhite(&colour), 0);
    ASSERT_EQ(colour.values.size(), 4u);
    EXPECT_NEAR(colour.values[0], 75, 1e-9);
    EXPECT_NEAR(colour.values[1], 0, 1e-9);
    EXPECT_NEAR(colour.values[2], 100, 1e-9);
    // A negative opacity keeps the ink's own; one above 1 or not finite makes no ink.
    std::unique_ptr<TInk> plain(f->MakeInkFromDevValues("Offset CMYK", values, -1, "plain", nullptr));
    // The same values without an opacity argument show what the ink's own opacity is, so the test
    // needs no fixed number for it.
    std::unique_ptr<TInk> reference(f->MakeProcInk("Offset CMYK", values, 0, "reference", nullptr));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(reference, nullptr);
    EXPECT_DOUBLE_EQ(plain->GetOpacity(), reference->GetOpacity());
    EXPECT_EQ(f->MakeInkFromDevValues("Offset CMYK", values, 1.5, "x", nullptr), nullptr);
    // NaN compares false with each bound, so a plain test for above 1 or below 0 would let it
    // through; it needs a check of its own.
    EXPECT_EQ(f->MakeInkFromDevValues("Offset CMYK", values, std::nan(""), "x", nullptr), nullptr);
    EXPECT_EQ(f->MakeInkFromDevValues("unknown process", values, 1.0, "x", nullptr), nullptr);
}

TEST_F(ProcFacInk, MatchFlagIsTheInkModelSwitch)
{
    EXPECT_EQ(f->GetMatchFlag(), 0);
    // Two pairs of accessors share one state: the value set through SetMatchFlag is read back
    // through GetInkModelOnly. As with SetInkModelOnly, the previous value is returned.
    EXPECT_EQ(f->SetMatchFlag(1), 0);
    EXPECT_EQ(f->GetInkModelOnly(), 1);
    EXPECT_EQ(f->GetMatchFlag(), 1);
    // The switch goes back to 0 before any process is made, so that the searches below run in the
    // default way.
    EXPECT_EQ(f->SetMatchFlag(0), 1);
    EXPECT_EQ(f->GetInkModelOnly(), 0);
    // Making an ink process through the strategies' name gives the process GetInkProc gives.
    Inks inks(t.idb(), {"TCS01", "TCS02"});
    char out[128] = {};
    TProc *made = f->MakeInkProc(inks.raw.data(), 2, -1, nullptr, out, 127, nullptr, nullptr, 1, nullptr, 0, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(out, made->GetName());
    // MakeInkProc and GetInkProc must lead to one object for the same inks, each call adding a
    // reference that is released separately.
    TProc *again = Get(inks, nullptr);
    EXPECT_EQ(again, made);
    f->ReleaseProc(again);
    f->ReleaseProc(made);
}

TEST_F(ProcFacInk, FourInkProcessesOnlyFromLargerInkProcesses)
{
    TProc *cmyk = f->GetProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    // Neither source qualifies: this one has four inks but is an ICC device process, and "TCS
    // Inks" below is an ink process with just three.
    EXPECT_EQ(f->MakeCMYKProc(cmyk), nullptr);
    f->ReleaseProc(cmyk);
    TProc *three = f->GetProc("TCS Inks");
    EXPECT_EQ(f->MakeCMYKProc(three), nullptr);
    f->ReleaseProc(three);

    Inks five(t.idb(), {"TCS01", "TCS02", "TCS03", "TCS04", "TCS05"});
    TProc *p = Get(five, nullptr);
    ASSERT_NE(p, nullptr);
    // The first four of the five inks are kept in order, so ink 3 is TCS04 and TCS05 is dropped.
    // The new name starts with the name of the source process.
    TProc *four = f->MakeCMYKProc(p);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->GetNrOfInks(), 4);
    EXPECT_STREQ(four->GetInkName(3), "TCS04");
    EXPECT_EQ(std::string(four->GetName()).rfind(p->GetName(), 0), 0u);
    f->ReleaseProc(four);

    // In contrast to a search with these five inks, MakeInkProcOf gives a separate process even
    // though `p` with the same inks is loaded.
    TProc *again = f->MakeInkProcOf(p);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetNrOfInks(), 5);
    EXPECT_NE(again, p);
    f->ReleaseProc(again);
    f->ReleaseProc(p);
}

TEST_F(ProcFacInk, StoredProcessesUsingAnInk)
{
    std::vector<std::string> names;
    // The return value is a status and not a count: it is 0 as well for TCS01 below, for which the
    // list stays empty.
    EXPECT_EQ(f->ListProcsWithInk("TCS", "TCS10", &names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"TCS Inks"});
    names.clear();
    EXPECT_EQ(f->ListProcsWithInk("TCS", "TCS01", &names), 0);
    EXPECT_TRUE(names.empty());
}

TEST_F(ProcFacInk, ReadingInTheThreeModes)
{
    Inks inks(t.idb(), {"TCS06", "TCS07"});
    TProc *made = Get(inks, "Read me");
    ASSERT_NE(made, nullptr);
    const std::string text = block_of(made);

    std::istringstream reuse(text);
    // Mode 2 reuses a process that matches the block. It hands out `made` itself with one more
    // reference, which is released on its own while the reference from Get is kept until the end.
    TProc *same = f->ReadProc(t.idb(), nullptr, reuse, nullptr, 2);
    EXPECT_EQ(same, made);
    f->ReleaseProc(same);
    // Reading from memory behaves like mode 2 here. The block's length may be given, or passed as
    // 0 to read up to the terminating zero that c_str provides.
    EXPECT_EQ(f->ReadProcFromBlock(t.idb(), nullptr, text.c_str(), int32_t(text.size())), made);
    f->ReleaseProc(made);
    EXPECT_EQ(f->ReadProcFromBlock(t.idb(), nullptr, text.c_str(), 0), made);
    f->ReleaseProc(made);

    {
        qxtest::ErrorCapture cap;
        std::istringstream refuse(text);
        // Mode 0 refuses a block whose process exists already, and `made` is still held at this
        // point.
        EXPECT_EQ(f->ReadProc(t.idb(), nullptr, refuse, nullptr, 0), nullptr);
        EXPECT_TRUE(cap.saw("such a process exists, we do not make it new"));
    }
    std::istringstream anyway(text);
    // Mode 1 makes a new process without regard to the existing one. As "Read me" is taken, the
    // new name starts with it but differs.
    TProc *second = f->ReadProc(t.idb(), nullptr, anyway, nullptr, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, made);
    EXPECT_EQ(std::string(second->GetName()).rfind("Read me", 0), 0u);
    EXPECT_STRNE(second->GetName(), "Read me");
    EXPECT_EQ(second->GetRc(), 0);
    std::istringstream named(text);
    // A name passed by the caller takes the place of the name in the block.
    TProc *third = f->ReadProc(t.idb(), nullptr, named, "Given", 1);
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(third->GetName(), "Given");
    for (TProc *p : {third, second, made})
        f->ReleaseProc(p);
}

TEST_F(ProcFacInk, ReadNamesAndKinds)
{
    const std::string long_name = "An ink process with a long name";
    const std::string block = "name " + long_name +
                              "@ENDPROCFIELD\ntype print@ENDPROCFIELD\nsubtype emptyproc@ENDPROCFIELD\n"
                              "nrinks 1@ENDPROCFIELD\nkink -1@ENDPROCFIELD\ninkn TCS08@ENDPROCFIELD\n"
                              "grpn TCS@ENDPROCFIELD\n@ENDPROC\n";
    std::istringstream first(block);
    // The block says "emptyproc", yet its print type and its ink from the TCS group make the
    // reader build an ink process.
    TProc *a = f->ReadProc(t.idb(), nullptr, first, nullptr, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->IsInkProcess(), 1);
    EXPECT_STREQ(a->GetName(), long_name.c_str());
    std::istringstream second(block);
    TProc *b = f->ReadProc(t.idb(), nullptr, second, nullptr, 1);
    ASSERT_NE(b, nullptr);
    // The name has 31 characters and is taken by `a`. The second process keeps the first 20 and
    // gets six more, which gives 26. A shorter name such as "Offset CMYK" is kept whole before its
    // six characters.
    EXPECT_EQ(std::string(b->GetName()).substr(0, 20), long_name.substr(0, 20));
    EXPECT_EQ(std::string(b->GetName()).size(), 26u);
    f->ReleaseProc(b);
    f->ReleaseProc(a);
}

// Lab of a few device values through a process.
std::vector<double> labs_of(TProc *p)
{
    std::vector<double> out;
    const double cases[][4] = {{1, 1, 1, 1}, {0.2, 0.6, 0.9, 1}, {0.5, 0.5, 0.5, 0.3}, {0, 1, 0, 0.8}};
    for (const auto &c : cases) {
        double lab[3] = {};
        EXPECT_EQ(p->DevToLab(c, lab, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        out.insert(out.end(), lab, lab + 3);
    }
    return out;
}

TEST_F(ProcFacInk, ICCDeviceAndPartBlocksRebuildTheProcessOnAnotherTree)
{
    TProc *icc = f->GetProc("Offset CMYK");
    ASSERT_NE(icc, nullptr);
    const std::string icc_block = block_of(icc);
    // Indexes into the inks of the base: 1 is magenta and 3 is black.
    const int32_t two[2] = {1, 3};
    TProcPart part(t.lib(), two, 2, -1, icc, "Magenta and black");
    ASSERT_EQ(part.GetStatus(), 0);
    // Both texts and the reference Lab values are taken from the first tree before the second one
    // exists, so what is read there can come only from the blocks and from that tree's own files.
    const std::string part_block = block_of(&part);
    const std::vector<double> icc_labs = labs_of(icc);

    InkTree other;
    TProcFac *g = other.fac();
    ASSERT_NE(g, nullptr);
    // The tree has a process of that name already: mode 1 makes a second one, whose profile
    // is put into the writable tree.
    std::istringstream in(icc_block);
    TProc *made = g->ReadProc(other.idb(), nullptr, in, "Carried CMYK", 1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->IsICCDevice(), 1);
    EXPECT_STREQ(made->GetName(), "Carried CMYK");
    EXPECT_EQ(made->GetNrOfInks(), 4);
    EXPECT_EQ(made->GetBlackIndex(), 3);
    // The block carries the ICC profile itself, and reading it writes that profile as a file into
    // the writable part of the second tree.
    EXPECT_TRUE(fs::exists(other / "w/icc/offset_cmyk.icc"));
    const std::vector<double> made_labs = labs_of(made);
    // The sizes must agree before the loop below uses one index for both lists.
    ASSERT_EQ(made_labs.size(), icc_labs.size());
    for (size_t i = 0; i < made_labs.size(); ++i)
        EXPECT_NEAR(made_labs[i], icc_labs[i], 1e-9) << i;
    // Reading the same block again reuses the profile file there.
    std::istringstream again(icc_block);
    TProc *second = g->ReadProc(other.idb(), nullptr, again, "Carried CMYK 2", 1);
    ASSERT_NE(second, nullptr);
    // A file with a number added to its name would mean that the same profile had been stored
    // twice.
    EXPECT_FALSE(fs::exists(other / "w/icc/offset_cmyk_1.icc"));
    g->ReleaseProc(second);

    TProc *read_part = g->ReadProcFromBlock(other.idb(), nullptr, part_block.c_str(), int32_t(part_block.size()));
    ASSERT_NE(read_part, nullptr);
    EXPECT_EQ(read_part->IsPartProcess(), 1);
    EXPECT_EQ(read_part->IsICCDevice(), 1);
    ASSERT_EQ(read_part->GetNrOfInks(), 2);
    EXPECT_STREQ(read_part->GetInkName(0), "magenta");
    // Black was ink 3 of the base and is ink 1 of the part, so the index is counted within the
    // part.
    EXPECT_EQ(read_part->GetBlackIndex(), 1);
    // The part has two values, magenta 0.4 and black 0.7. For the base the missing cyan and yellow
    // are set to 1, no ink, and both calls must then give the same Lab.
    const double mk[2] = {0.4, 0.7}, full[4] = {1, 0.4, 1, 0.7};
    double a[3], b[3];
    ASSERT_EQ(read_part->DevToLab(mk, a, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(icc->DevToLab(full, b, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(a[k], b[k], 1e-9);
    g->ReleaseProc(read_part);
    g->ReleaseProc(made);
    f->ReleaseProc(icc);
}

TEST_F(ProcFacInk, DamagedBlocksAreRefused)
{
    qxtest::ErrorCapture cap;
    const std::string good = "name Cut@ENDPROCFIELD\ntype print@ENDPROCFIELD\nsubtype inkproc@ENDPROCFIELD\n"
                             "nrinks 2@ENDPROCFIELD\nkink -1@ENDPROCFIELD\ninkn TCS08@ENDPROCFIELD\n"
                             "grpn TCS@ENDPROCFIELD\ninkn TCS09@ENDPROCFIELD\ngrpn TCS@ENDPROCFIELD\n@ENDPROC\n";
    // Every cut of the block short of its end line is refused, whatever line it ends in.
    for (size_t cut = 0; cut + 1 < good.size(); cut += 7) {
        const std::string text = good.substr(0, cut);
        std::istringstream in(text);
        // Mode 1 does not refuse a block because its process exists, so a null result here is due
        // to the cut.
        EXPECT_EQ(f->ReadProc(t.idb(), nullptr, in, nullptr, 1), nullptr) << cut;
    }
    // One character more than the longest name allowed, in a block that is otherwise properly
    // ended.
    const std::string too_long = "name " + std::string(PROC_NAME_MAX + 1, 'n') + "@ENDPROCFIELD\n@ENDPROC\n";
    std::istringstream in(too_long);
    EXPECT_EQ(f->ReadProc(t.idb(), nullptr, in, nullptr, 1), nullptr);
    // An ICC device block without its profile, a part block without its base.
    const std::string icc = "name I@ENDPROCFIELD\nsubtype iccdevproc@ENDPROCFIELD\n@ENDPROC\n";
    EXPECT_EQ(f->ReadProcFromBlock(t.idb(), nullptr, icc.c_str(), int32_t(icc.size())), nullptr);
    const std::string part = "name P@ENDPROCFIELD\nsubtype partproc@ENDPROCFIELD\npartinks 0@ENDPROCFIELD\n@ENDPROC\n";
    EXPECT_EQ(f->ReadProcFromBlock(t.idb(), nullptr, part.c_str(), int32_t(part.size())), nullptr);
    EXPECT_EQ(f->ReadProcFromBlock(t.idb(), nullptr, nullptr, 0), nullptr);
    // The uncut block has to be readable, otherwise the refusals above would prove nothing about
    // the cuts.
    std::istringstream whole(good);
    TProc *p = f->ReadProc(t.idb(), nullptr, whole, nullptr, 1);
    ASSERT_NE(p, nullptr);
    f->ReleaseProc(p);
}

TEST_F(ProcFacInk, NewListEntries)
{
    char folder[2048];
    // The folder of the writable tree in which the process list is stored; the saved file is
    // looked up there further down.
    ASSERT_EQ(t.lib()->GetPath(folder, sizeof folder, "cmn", "", "", "w", false, nullptr), 0);
    const char *inks[] = {"cyan", "magenta", "yellow", "black"};
    const char *books[] = {"process", "process", "process", "process"};
    ASSERT_EQ(f->NewMeasuredProc("Measured press", "print", 0, 100, 4, 1, nullptr, inks, books, 3, 0, 0, nullptr), 0);
    TProc *p = f->GetProc("Measured press");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->IsXYZDevProcess(), 1);
    EXPECT_EQ(p->IsPermanent(), 1);
    f->ReleaseProc(p);
    // The new entry is expected in the file after this call, so the list must be saved before it
    // is opened.
    ASSERT_EQ(f->SaveProcLists(), 0);
    std::ifstream list(std::string(folder) + "/qxcms_proc.res");
    std::stringstream s;
    s << list.rdbuf();
    EXPECT_NE(s.str().find("[Measured press]"), std::string::npos);

    // A loaded name is refused without a report; an unknown registration with one.
    qxtest::ErrorCapture cap;
    EXPECT_EQ(f->NewMeasuredProc("Measured press", "print", 0, 100, 4, 1, nullptr, inks, books, 3, 0, 0, nullptr), -1);
    EXPECT_TRUE(cap.take().empty());
    // The file name is that of a real list but the folder is not, so the factory has no
    // registration object that matches.
    TProcRegAndBuildTCMS elsewhere(t.lib(), "qxcms_proc.res", "/nonexistent/cmn", 0);
    EXPECT_EQ(f->NewEmptyProc("Other", "", "", "print", &elsewhere, 0, 0, 0, nullptr, nullptr, -1, 0, 0, "", "", "", "",
                              nullptr, 0, "", 0, 100, 0, nullptr),
              -1);
    EXPECT_TRUE(cap.saw("Cannot find compatible process registration object in the factory"));
}

TEST_F(ProcFacInk, MeasuredProcessesReplaceEmptyEntriesOnlyWithSoundData)
{
    const char *inks[] = {"cyan", "magenta"};
    const char *books[] = {"process", "process"};
    // Makes the empty entry for two inks, which MakeMeasuredProc can then fill with measured data.
    ASSERT_EQ(f->NewMeasuredProc("Two inks", "print", 0, 100, 2, 0, nullptr, inks, books, -1, 0, 0, nullptr), 0);
    char folder[2048];
    ASSERT_EQ(t.lib()->GetPath(folder, sizeof folder, "cmn", "", "", "w", false, nullptr), 0);
    // A new object and not the factory's own. It is accepted because it names the same list file
    // and folder, whereas `elsewhere` below differs in the folder and is refused.
    TProcRegAndBuildTCMS list(t.lib(), "qxcms_proc.res", folder, 0);
    // Four patches: paper, each ink, both inks.
    const double device[] = {1, 1, 0, 1, 1, 0, 0, 0};
    const double lab[] = {95, 0, -2, 55, -37, -50, 48, 74, -3, 24, 22, -46};

    qxtest::ErrorCapture cap;
    EXPECT_EQ(f->MakeMeasuredProc(&list, "Nobody", 4, device, lab, 5, 1.0, nullptr), nullptr);
    EXPECT_TRUE(cap.saw("Process not yet known!"));
    EXPECT_EQ(f->MakeMeasuredProc(&list, "TCS Inks", 4, device, lab, 5, 1.0, nullptr), nullptr);
    EXPECT_TRUE(cap.saw("This process exists and is not a measured process, so we cannot overwrite it"));
    double with_nan[12];
    std::copy(std::begin(lab), std::end(lab), with_nan);
    // Index 4 is the a value of the second patch. A single number that is not finite must be
    // enough to reject the whole set.
    with_nan[4] = std::nan("");
    EXPECT_EQ(f->MakeMeasuredProc(&list, "Two inks", 4, device, with_nan, 5, 1.0, nullptr), nullptr);
    // A patch count of zero is refused although the arrays themselves are good.
    EXPECT_EQ(f->MakeMeasuredProc(&list, "Two inks", 0, device, lab, 5, 1.0, nullptr), nullptr);
    EXPECT_TRUE(cap.saw("Bad measured data for process Two inks"));
    TProcRegAndBuildTCMS elsewhere(t.lib(), "qxcms_proc.res", "/nonexistent/cmn", 0);
    EXPECT_EQ(f->MakeMeasuredProc(&elsewhere, "Two inks", 4, device, lab, 5, 1.0, nullptr), nullptr);

    // The same call with sound data succeeds after all the refusals, so none of them used up or
    // damaged the empty entry.
    TProc *p = f->MakeMeasuredProc(&list, "Two inks", 4, device, lab, 5, 1.0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetNrOfPatches(), 4);
    // The filled process must be the one the factory now lists under that name. The pointer from
    // FindProc is not released here, in contrast to one from GetProc.
    EXPECT_EQ(f->FindProc("Two inks"), p);
    EXPECT_EQ(p->IsPermanent(), 1);
    f->ReleaseProc(p);
}

TEST_F(ProcFacInk, DescriptionBlocksBecomeXYZDeviceProcessesAndStreamsMoveOn)
{
    const std::string one = "name Press A@ENDPROCFIELD\ntype print@ENDPROCFIELD\nsubtype xyzdevproc@ENDPROCFIELD\n"
                            "nrinks 1@ENDPROCFIELD\nkink -1@ENDPROCFIELD\ninkn black@ENDPROCFIELD\n"
                            "grpn process@ENDPROCFIELD\n@ENDPROC\n";
    const std::string two = "name Inks B@ENDPROCFIELD\ntype print@ENDPROCFIELD\nsubtype inkproc@ENDPROCFIELD\n"
                            "nrinks 1@ENDPROCFIELD\nkink -1@ENDPROCFIELD\ninkn TCS11@ENDPROCFIELD\n"
                            "grpn TCS@ENDPROCFIELD\n@ENDPROC\n";
    // Two blocks in one stream: the first read has to stop right behind its end line, or the
    // second would miss the start of "Inks B".
    std::istringstream in(one + two);
    TProc *a = f->ReadProc(t.idb(), nullptr, in, nullptr, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->IsXYZDevProcess(), 1);
    EXPECT_STREQ(a->GetName(), "Press A");
    TProc *b = f->ReadProc(t.idb(), nullptr, in, nullptr, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->IsInkProcess(), 1);
    EXPECT_STREQ(b->GetName(), "Inks B");
    f->ReleaseProc(b);
    f->ReleaseProc(a);

    // In place, a block is read up to its terminating zero.
    const std::string text = two;
    std::vector<char> with_tail(text.begin(), text.end());
    with_tail.push_back('\0');
    // No zero follows these letters, so with length 0 the reader must stop at the zero before
    // them.
    with_tail.insert(with_tail.end(), {'j', 'u', 'n', 'k'});
    TProc *c = f->ReadProcFromBlock(t.idb(), nullptr, with_tail.data(), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->GetName(), "Inks B");
    f->ReleaseProc(c);
}

TEST_F(ProcFacInk, APartKeepsItsBaseLoaded)
{
    TInk cyan(t.lib(), "cyan", "process", kInkColor);
    TInk *one[] = {&cyan};
    TProc *icc = f->GetProc("Offset CMYK");
    ASSERT_NE(icc, nullptr);
    char out[256];
    TProc *part = f->GetInkProc(one, 1, -1, "Offset CMYK", out, 255, nullptr, nullptr, 1, nullptr, 0, 0);
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->IsPartProcess(), 1);
    // The list's reference, the caller's and the part's.
    EXPECT_EQ(f->GetReferenceCount(icc), 3);
    f->ReleaseProc(icc);
    // Two references remain, the list's and the part's, so `icc` is still a valid pointer although
    // the caller has given up its own.
    EXPECT_EQ(f->GetReferenceCount(icc), 2);
    double xyz[3];
    const double v[1] = {0.5};
    // The part converts through its base, so this call would fail if the base had gone with the
    // caller's reference.
    EXPECT_EQ(part->DevToXYZ(v, xyz, 0, nullptr, nullptr, nullptr, 0), 0);
    f->ReleaseProc(part);
}

TEST_F(ProcFacInk, EveryDamagedCopyOfABlockIsReadSafely)
{
    Inks inks(t.idb(), {"TCS06", "TCS07"});
    TProc *made = Get(inks, "Damaged");
    ASSERT_NE(made, nullptr);
    const std::string good = block_of(made);
    f->ReleaseProc(made);
    qxtest::ErrorCapture cap;
    // Bytes that matter to a reader of such text: a string end, a line end, the start of an end
    // mark, a separator, a digit and a minus sign for the numbers, and a byte outside ASCII.
    const char replacements[] = {'\0', '\n', '@', ' ', '9', '-', '\xff'};
    int32_t read = 0;
    for (size_t at = 0; at < good.size(); ++at)
        for (char c : replacements) {
            // Starting from the good text each time means that a copy differs from it in one byte
            // at most. The string keeps its length even when that byte becomes zero.
            std::string bad = good;
            bad[at] = c;
            // Mode 1 so that every readable copy makes a process of its own.
            std::istringstream in(bad);
            if (TProc *p = f->ReadProc(t.idb(), nullptr, in, nullptr, 1)) {
                ++read;
                // However the name field was changed, a process that does get made must keep
                // within the length limit for names.
                EXPECT_LE(std::strlen(p->GetName()), size_t(PROC_NAME_MAX));
                f->ReleaseProc(p);
            }
            // The same bytes also go through the in-memory reader, with their full length given so
            // that a zero inside does not define the end.
            if (TProc *p = f->ReadProcFromBlock(t.idb(), nullptr, bad.data(), int32_t(bad.size())))
                f->ReleaseProc(p);
        }
    // Changes inside texts leave readable blocks; the walk did read some.
    EXPECT_GT(read, 0);
}

TEST_F(ProcFacInk, TheProcessOfAnInkSetIsALoadedOne)
{
    TProc *cmyk = f->GetProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    const int32_t id = cmyk->GetInkSetId();
    TProc *p = f->GetInkSetProc(id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetInkSetId(), id);
    EXPECT_EQ(p->IsColorimetric(), 0);
    // The search gives the same object as GetInkSetProc, but its result is not released: it adds
    // no reference.
    EXPECT_EQ(f->FindInkProcByInkSetId(id), p);
    f->ReleaseProc(p);
    f->ReleaseProc(cmyk);
    // An id no loaded process has and no known ink set: nothing.
    EXPECT_EQ(f->GetInkSetProc(987654), nullptr);
    // The process found is validated: one that carries an error status is given to nobody and
    // gains no reference.
    TProc *found = f->FindInkProcByInkSetId(id);
    ASSERT_NE(found, nullptr);
    const int32_t before = f->GetReferenceCount(found);
    // The status is set on the shared, loaded object and is therefore seen by later requests,
    // which is why it is put back to 0 before the last one.
    found->SetStatus(-1);
    EXPECT_EQ(f->GetInkSetProc(id), nullptr);
    EXPECT_EQ(f->GetReferenceCount(found), before);
    found->SetStatus(0);
    TProc *again = f->GetInkSetProc(id);
    EXPECT_EQ(again, found);
    f->ReleaseProc(again);
}

TEST_F(ProcFacInk, MixingMeasuredPressesThroughTheirModelFiles)
{
    const char *inks[] = {"cyan", "magenta"};
    const char *books[] = {"process", "process"};
    char folder[2048];
    ASSERT_EQ(t.lib()->GetPath(folder, sizeof folder, "cmn", "", "", "w", false, nullptr), 0);
    TProcRegAndBuildTCMS list(t.lib(), "qxcms_proc.res", folder, 0);
    const double device[] = {1, 1, 0, 1, 1, 0, 0, 0};
    const double lab_a[] = {95, 0, -2, 55, -37, -50, 48, 74, -3, 24, 22, -46};
    // The second press is darker by 10 in L on each patch: paper has 85 against 95 and cyan 45
    // against 55. This gives the mix room to lie strictly between the two.
    const double lab_b[] = {85, 0, 10, 45, -37, -50, 38, 74, -3, 14, 22, -46};
    const double paper[2] = {1, 1};
    // Gives the status of the conversion, 0 on success, and writes the Lab of bare paper to `lab`.
    auto paper_lab = [&](TProc *p, double *lab) {
        return p->DevToLab(paper, lab, 3, nullptr, nullptr, nullptr, nullptr, 0);
    };
    TProc *made[2] = {};
    const char *names[2] = {"Press A", "Press B"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(f->NewMeasuredProc(names[i], "print", 0, 100, 2, 0, nullptr, inks, books, -1, 0, 0, nullptr), 0);
        made[i] = f->MakeMeasuredProc(&list, names[i], 4, device, i ? lab_b : lab_a, 5, 1.0, nullptr);
        ASSERT_NE(made[i], nullptr);
        double lab[3];
        ASSERT_EQ(paper_lab(made[i], lab), 0); // writes the model file; the process is complete
        EXPECT_EQ(made[i]->IsComplete(), 1);
    }
    // Both presses are complete at this point, as the conversion in the loop has written their
    // model files, through which they are mixed.
    ASSERT_EQ(f->MixProcs(made, nullptr, 2, "Press Mix"), 0);
    TProc *mix = f->GetProc("Press Mix");
    ASSERT_NE(mix, nullptr);
    double a[3], b[3], m[3];
    ASSERT_EQ(paper_lab(made[0], a), 0);
    ASSERT_EQ(paper_lab(made[1], b), 0);
    ASSERT_EQ(paper_lab(mix, m), 0);
    // Paper lies between the two; Lab of the mix relative to its own (mixed) white: L 100.
    double xyz_a[3], xyz_b[3], xyz_m[3];
    // Lab is relative to each process's own white, so it would hide the difference between the
    // papers. The raw XYZ keeps it: by the CIE formula ((L + 16) / 116)^3, L 95 is a Y of about
    // 0.88 and L 85 one of about 0.66.
    ASSERT_EQ(made[0]->DevToXYZRaw(paper, xyz_a, 3, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(made[1]->DevToXYZRaw(paper, xyz_b, 3, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(mix->DevToXYZRaw(paper, xyz_m, 3, nullptr, nullptr, nullptr), 0);
    // Index 1 is Y. Taking the smaller and the larger of the two presses frees the test from
    // knowing which one is lighter, and the strict comparisons rule out a mix that merely copies
    // one of them.
    EXPECT_LT(std::min(xyz_a[1], xyz_b[1]), xyz_m[1]);
    EXPECT_GT(std::max(xyz_a[1], xyz_b[1]), xyz_m[1]);
    // Full cyan mixes too.
    const double cyan[2] = {0, 1};
    ASSERT_EQ(made[0]->DevToXYZRaw(cyan, xyz_a, 3, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(made[1]->DevToXYZRaw(cyan, xyz_b, 3, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(mix->DevToXYZRaw(cyan, xyz_m, 3, nullptr, nullptr, nullptr), 0);
    EXPECT_LT(std::min(xyz_a[1], xyz_b[1]), xyz_m[1]);
    EXPECT_GT(std::max(xyz_a[1], xyz_b[1]), xyz_m[1]);
    EXPECT_EQ(mix->IsPermanent(), 1);
    f->ReleaseProc(mix);
    for (TProc *p : made)
        f->ReleaseProc(p);
}

// Curve library handle, curve kinds and curve resources (Curvallo curves and file handling).
#include "ccurve_api.h"
#include "ccurve_api_dgc.h"
#include "ccurve_combiner.h"
#include "ccurve_packer.h"
#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "ccurve_resource.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace CCurve;

namespace {

// Opens the library itself in each test, on folders it prepares first.
class CurveLibTest : public qxtest::CurveFolderTest {
protected:
    void SetUp() override
    {
        // Messages are off by default here; a test that counts clamping messages raises the level
        // itself.
        oldLevel_ = SetDebugLevel(0);
        qxtest::CurveFolderTest::SetUp();
    }
    void TearDown() override
    {
        qxtest::CurveFolderTest::TearDown();
        SetDebugLevel(oldLevel_);
    }
    // Puts raw bytes into a file below the curve folder. Binary mode keeps them exactly as given,
    // and an existing file is replaced.
    void Write(const std::string &rel, const std::string &bytes)
    {
        std::ofstream(root_ + "/" + rel, std::ios::binary) << bytes;
    }
    int oldLevel_ = 0;
};

TEST_F(CurveLibTest, RootFolders)
{
    // Quotes around the path, as they may come from a configuration value, are dropped, and a
    // closing slash is added so that names can be appended directly.
    CCurve_TLib *lib = CCurve_InitWithRootDir(("\"" + root_ + "\"").c_str());
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(CCurve_GetLastError(lib), 0);
    EXPECT_EQ(lib->RootDir(), root_ + "/");
    EXPECT_EQ(lib->ReferenceDir(), root_ + "/refdgc/");
    EXPECT_TRUE(lib->IsCurvalloEnabled());
    char small[4];
    // A buffer that is too small returns the size needed instead of 0: the path, the added slash
    // and the closing zero, hence size + 2. Exactly that size is then enough.
    EXPECT_EQ(CCurve_GetRootDir(lib, small, sizeof small), static_cast<int32_t>(root_.size() + 2));
    std::vector<char> big(root_.size() + 2);
    EXPECT_EQ(CCurve_GetRootDir(lib, big.data(), static_cast<int32_t>(big.size())), 0);
    EXPECT_EQ(std::string(big.data()), root_ + "/");
    CCurve_Exit(lib);

    // This removal works only on an empty folder, which "refdgc" still is at this point.
    fs::remove(root_ + "/refdgc");
    lib = CCurve_InitWithRootDir(root_.c_str());
    ASSERT_NE(lib, nullptr); // a missing reference folder is only a warning
    // The handle is usable although its last error is set, so callers must judge success by the
    // handle and not by the error.
    EXPECT_EQ(CCurve_GetLastError(lib), -12);
    EXPECT_TRUE(Saw("is not a valid Reference DGC directory"));
    CCurve_Exit(lib);

    EXPECT_EQ(CCurve_InitWithRootDir((root_ + "/missing").c_str()), nullptr);
    EXPECT_TRUE(Saw("is not a valid DGC directory"));
    EXPECT_EQ(CCurve_GetLastError(nullptr), -1);

    // The variable may be set in the environment that runs the tests, so it is removed before the
    // failure is tried.
    unsetenv("QX_DATA_DGC");
    EXPECT_EQ(CCurve_Init(), nullptr);
    EXPECT_TRUE(Saw("no QX_DATA_DGC env var found"));
    EXPECT_TRUE(Saw("Error while initializing ccurve library"));
    setenv("QX_DATA_DGC", root_.c_str(), 1);
    lib = CCurve_Init();
    EXPECT_NE(lib, nullptr);
    CCurve_Exit(lib);
    // The environment belongs to the whole process; a value left behind would reach the tests that
    // follow.
    unsetenv("QX_DATA_DGC");
}

TEST_F(CurveLibTest, ResourceListsInNaturalOrder)
{
    CCurve_TLib *lib = CCurve_InitWithRootDir(root_.c_str());
    char **cv = CCurve_GetResourceList(lib, kKindCurvallo);
    ASSERT_NE(cv, nullptr);
    int n = 0;
    while (cv[n])
        ++n;
    // The list is generated, not read from the folder, which holds no such files. Eight letters
    // from A to H with the 51 numbers from 20 to 70 give 8 * 51 = 408 names.
    EXPECT_EQ(n, 408);
    EXPECT_STREQ(cv[0], "<A20>");
    EXPECT_STREQ(cv[407], "<H70>");
    CCurve_FreeList(cv);

    // The content is no valid curve, yet the files are listed: the list goes by the ending of the
    // name alone.
    for (const char *f : {"c10.twpro", "c9.twpro", "C2.twpro", "b.twpro", "x.dgc"})
        Write(f, "x");
    char **tw = CCurve_GetResourceList(lib, kKindTWPro);
    ASSERT_NE(tw, nullptr);
    std::vector<std::string> got;
    for (char **p = tw; *p; ++p)
        got.push_back(*p);
    CCurve_FreeList(tw);
    // Letter case does not count, so "C2" stands after "b", and runs of digits compare as numbers,
    // so 9 comes before 10.
    EXPECT_EQ(got, (std::vector<std::string>{"b.twpro", "C2.twpro", "c9.twpro", "c10.twpro"}));
    // No match gives null and not an empty list.
    EXPECT_EQ(CCurve_GetResourceList(lib, kKindCurvalloStrategy), nullptr);
    EXPECT_TRUE(CCurve_CompareNatural("a2", "a10"));
    EXPECT_FALSE(CCurve_CompareNatural("a10", "a2"));
    EXPECT_TRUE(CCurve_CompareNatural("a01", "a1")); // more zeros skipped sorts first
    CCurve_Exit(lib);
}

TEST_F(CurveLibTest, KindsFromNamesAndFirstBytes)
{
    // The lengths are given because the first text starts with zero bytes and would otherwise be
    // empty.
    const std::string zeros("\0\0\0\0rest", 8), binary("\xCC\xCF\xCB\xC0", 4);
    // With hint 239 the kind comes from the ending, in either letter case. For ".dgc" the first
    // bytes decide between kinds 1 and 2, and unknown bytes or fewer than needed give -1. Hint 32
    // is taken at its word, even for a ".txt" name. The last name is shorter than any ending and
    // must not be read before its start.
    struct Case {
        std::string bytes;
        const char *name;
        int32_t hint;
        int32_t kind;
    } cases[] = {
        {"<?xml version", "curve.DGC", 239, 2},
        {binary, "a.dgcx", 239, 2},
        {zeros, "old.dgc", 239, 1},
        {"ABCD", "curve.dgc", 239, -1},
        {"<?", "short.dgc", 239, -1},
        {"", "s.scrdgc", 239, 4},
        {"", "s.TWPRO", 239, 8},
        {"", "s.curvlo", 239, 64},
        {"", "s.dud", 239, 128},
        {"", "s.txt", 239, -1},
        {"", "s.txt", 32, 32},
        {"", "gc", 239, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CurveKindFromName(c.bytes.data(), c.bytes.size(), c.name, c.hint), c.kind) << c.name;
    // Creating a curve from such bytes ends in null with a message, so the caller gets no
    // half-made curve.
    EXPECT_EQ(CreateCurve("ABCD", 4, "curve.dgc", 239, nullptr), nullptr);
    EXPECT_TRUE(Saw("Unable to derive curve type from filename \"curve.dgc\""));
}

TEST_F(CurveLibTest, CurvalloResources)
{
    CCurve_TLib *lib = CCurve_InitWithRootDir(root_.c_str());
    // Text before the "<" does not belong to the definition; the reference below is parsed without
    // the "x" and must give the same table.
    CCurve_TResource r(lib, "x<D50>0.05|0.95", false);
    ASSERT_NE(r.GetCurve(), nullptr);
    EXPECT_EQ(r.Status(), 0);
    EXPECT_EQ(r.GetCurve()->GetKind(), 32);
    EXPECT_EQ(r.Upgrade(), 0);
    std::vector<double> t(256);
    ASSERT_EQ(r.GetCompensationTable(256, t.data(), nullptr), 0);
    std::vector<double> ref(256);
    CCurvalloDefinition d;
    d.Parse("<D50>0.05|0.95");
    ASSERT_EQ(CurvalloTable(d, 256, ref.data()), 0);
    // The resource works in percent and the plain definition in parts of one, hence the factor
    // 100.
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(t[i], 100 * ref[i], 1e-9);
    // GetTone goes the other way, so a tone sent through both must come back; the tolerance leaves
    // room for the inverse being approximate.
    EXPECT_NEAR(r.GetTone(r.GetCompensationValue(40, nullptr), nullptr), 40, 0.05);

    // Copies clone the curve.
    CCurve_TResource copy(r);
    // Each resource has its own curve object, so changing or freeing one leaves the other alone.
    EXPECT_NE(copy.GetCurve(), r.GetCurve());
    EXPECT_EQ(copy.GetName(), r.GetName());

    // Out-of-range parameters: usable with -57, the definition's message reported.
    CCurve_TResource bad(lib, "<D5>", false);
    // A negative status does not mean that there is no curve. Code that needs one has to test the
    // pointer, and code that needs valid parameters has to test the status.
    EXPECT_EQ(bad.Status(), -57);
    EXPECT_NE(bad.GetCurve(), nullptr);
    EXPECT_TRUE(Saw("Curvallo Minimum"));
    // Syntax errors and the switch.
    CCurve_TResource syntax(lib, "<D50>0.1|0.9|0.1", false);
    EXPECT_EQ(syntax.Status(), -1);
    EXPECT_EQ(syntax.GetCurve(), nullptr);
    EXPECT_TRUE(Saw("Invalid Curvallo curve name \"<D50>0.1|0.9|0.1\""));
    // The switch acts when a resource is made. It is turned on again below because the rest of the
    // test makes more curves with the same library.
    lib->SetCurvalloEnabled(0);
    CCurve_TResource off(lib, "x<D50>", false);
    EXPECT_EQ(off.Status(), -1);
    EXPECT_EQ(off.GetCurve(), nullptr);
    EXPECT_TRUE(Saw("Curvallo workflow is currently not supported, or not enabled"));
    lib->SetCurvalloEnabled(1);

    // From parameters, and through the folder mode 32.
    CCurve_TResource p(lib, 'c', 40, 0.02f, 0.98f);
    EXPECT_EQ(p.Status(), 0);
    // A resource made from parameters names itself: capital letter, then both limits with seven
    // decimals.
    EXPECT_EQ(p.GetName(), "<C40>0.0200000|0.9800000");
    CCurve_TResource adv(lib, 'c', 40, 0.0f, 1.0f, 0.01f, 12, 1, 3);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the text of the later parameters open.
    EXPECT_EQ(adv.GetName().rfind("<C40>0.0000000|1.0000000|0.01", 0), 0u);
    CCurve_TResource m32(lib, "<b30>", kKindCurvallo);
    EXPECT_EQ(m32.Status(), 0);
    // The cast is valid because kind 32 was asked for. The canonical text has the letter in upper
    // case and leaves out limits that were not given.
    EXPECT_EQ(static_cast<DGC_TCVDGC *>(m32.GetCurve())->Definition().GetCanonicalText(), "<B30>");
    std::string name;
    // Limits of 0 and 1 are the full range and are left out of the name.
    EXPECT_EQ(FormatCurvalloName("e", 45, 0, 1, &name), 0);
    EXPECT_EQ(name, "<E45>");
    CCurve_Exit(lib);
}

TEST_F(CurveLibTest, ClampsWithMessages)
{
    CCurve_TLib *lib = CCurve_InitWithRootDir(root_.c_str());
    // An upper limit of 1.05 is accepted and makes the curve overshoot 100 percent, which gives
    // the upper clamp something to do.
    CCurve_TResource r(lib, "<D50>0|1.05", false);
    ASSERT_EQ(r.Status(), 0);
    // The level goes up and the list is emptied only after the resource exists, so the messages
    // checked by index come from the next call alone.
    SetDebugLevel(4);
    ClearMessages();
    EXPECT_EQ(r.GetCompensationValue(-5, nullptr), 0.0);
    // A fatal check, because the next lines index the list. The reason comes first and the
    // correction second.
    ASSERT_GE(Messages().size(), 2u);
    EXPECT_EQ(Messages()[0].text,
              "The value for which the corresponding compensation value was requested, was too small: -5 < 0.0");
    EXPECT_EQ(Messages()[1].text, "Resetting value to 0.0 before retrieving compensation value");
    EXPECT_EQ(Messages()[0].severity, 1);
    ClearMessages();
    EXPECT_EQ(r.GetCompensationValue(100, nullptr), 100.0); // the curve answers 105
    EXPECT_TRUE(Saw("was too big: 105 > 100.0"));
    // Eleven points lie 10 percent apart, so the last one stands for tone 100, where the curve
    // gives 105. The message counts from zero and calls it the 10th.
    std::vector<double> t(11);
    EXPECT_EQ(r.GetCompensationTable(11, t.data(), nullptr), 0);
    EXPECT_EQ(t[10], 100.0);
    EXPECT_TRUE(Saw("The 10th compensation value was too big"));
    EXPECT_TRUE(Saw("Selection criteria for DGC: Color undefined undefined ink undefined general ink Dotshape "
                    "undefined Ruling undefined Angle undefined CT "));
    // Level 0 hides them.
    SetDebugLevel(0);
    ClearMessages();
    // The value is still clamped at this level; only the report is dropped.
    r.GetCompensationValue(-5, nullptr);
    EXPECT_TRUE(Messages().empty());
    CCurve_Exit(lib);
}

TEST_F(CurveLibTest, FilesAndSaving)
{
    CCurve_TLib *lib = CCurve_InitWithRootDir(root_.c_str());
    // Garbage, truncated and missing files are refused with their reports.
    Write("bad.dgc", "ABCDEFGH");
    // One byte is less than the start of a file that tells the kind, so this tries the truncated
    // case, and "ABCD" tries the unknown one.
    Write("tiny.dgc", "\x01");
    for (const char *n : {"bad.dgc", "tiny.dgc"}) {
        CCurve_TResource r(lib, n, false);
        EXPECT_EQ(r.Status(), -1) << n;
        EXPECT_EQ(r.GetCurve(), nullptr);
    }
    CCurve_TResource missing(lib, "none.dgc", false);
    EXPECT_EQ(missing.Status(), -1);
    EXPECT_TRUE(Saw("Could not load bytestream of file \"none.dgc\""));
    // Names that leave the curve folder are not opened.
    std::ofstream(dir_.path() + "/outside.dgc") << "<?xml";
    // The file outside really exists and starts like an XML curve, so the refusal can only come
    // from its name. Both ways out are tried: climbing with ".." and an absolute path.
    size_t len = 0;
    EXPECT_EQ(lib->ReadResourceBytes("../outside.dgc", kKindRoot, &len), nullptr);
    EXPECT_EQ(lib->GetLastError(), -1);
    EXPECT_EQ(lib->ReadResourceBytes((dir_.path() + "/outside.dgc").c_str(), kKindRoot, &len), nullptr);
    EXPECT_EQ(lib->WriteResourceBytes("../evil.dgc", kKindRoot, "x", 1), -1);
    // The refused write is also checked on disk, since the return value alone would not show a
    // file that was created first.
    EXPECT_FALSE(fs::exists(dir_.path() + "/evil.dgc"));

    // A Curvallo curve has no file of its own (its text form is its name): nothing is written.
    CCurve_TResource r(lib, "<E45>0.01|0.99", false);
    // Marked as changed by hand, so that the check after the failed save can show the mark is
    // still there and the change is not taken for saved.
    r.GetCurve()->modified = 1;
    EXPECT_EQ(r.Save("press.old"), -1);
    // A failed save must not rename the resource either, and neither the target nor its temporary
    // file may remain.
    EXPECT_EQ(r.GetName(), "<E45>0.01|0.99");
    EXPECT_EQ(r.IsModified(), 1);
    EXPECT_FALSE(fs::exists(root_ + "/press."));
    EXPECT_FALSE(fs::exists(root_ + "/press..tmp"));
    EXPECT_EQ(r.SaveAsReference("ref"), -1);
    EXPECT_TRUE(Saw("Only DGC files of the Tonewright V1.0 type and higher can be saved as reference"));
    // A warning status is not saved; an empty name on an empty-named resource writes nothing.
    CCurve_TResource warn(lib, "<D5>", false);
    // The resource's own status is handed back instead of a general -1, so the caller learns why
    // nothing was written.
    EXPECT_EQ(warn.Save("w"), -57);
    EXPECT_FALSE(fs::exists(root_ + "/w."));
    // Neither the resource nor the call supplies a name, so there is nothing to save under.
    CCurve_TResource unnamed(lib, "", r.GetCurve());
    EXPECT_EQ(unnamed.Save(""), -1);
    std::vector<std::string> files;
    // Called twice on the same list, which still ends up with one entry: names already present are
    // not added again. Several curves can therefore collect their files into one list.
    EXPECT_EQ(r.ListFiles(files), 0);
    EXPECT_EQ(r.ListFiles(files), 0);
    EXPECT_EQ(files, (std::vector<std::string>{"<E45>0.01|0.99"}));
    EXPECT_EQ(r.GetContextResource(nullptr), nullptr);
    EXPECT_TRUE(Saw("context resource requested form non-strtegy curve"));
    CCurve_Exit(lib);
}

TEST_F(CurveLibTest, CInterface)
{
    CCurve_TLib *lib = CCurve_InitWithRootDir(root_.c_str());
    // The text before the bracket and the small letter are accepted on opening, but the resource
    // reports the canonical name "<G62>".
    CCurve_TResource *r = CCurve_OpenResource(lib, "curve <g62>");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(CCurve_GetCurveType(lib, r), 32);
    EXPECT_EQ(CCurve_IsContextSensitive(lib, r), 0);
    // Preset to a value that the calls do not return here, so the checks prove that each output
    // was written.
    int32_t major = -1, minor = -1, flag = -1;
    EXPECT_EQ(CCurve_GetCurveVersion(r, &major, &minor), 0);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 3);
    EXPECT_EQ(CCurve_IsReferenceResource(lib, r, &flag), 0);
    EXPECT_EQ(flag, 0);
    char small[2], buf[32];
    // As with the root folder, a buffer that is too small returns the size needed: five characters
    // and the closing zero.
    EXPECT_EQ(CCurve_GetFileName(lib, r, small, 2), 6);
    EXPECT_EQ(CCurve_GetFileName(lib, r, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "<G62>");
    EXPECT_EQ(CCurve_IsModified(lib, r), 0);
    EXPECT_EQ(CCurve_SaveDgcAsReference(lib, r, "x"), -1);
    EXPECT_TRUE(Saw("Could not save as ref: wrong curve type"));
    // Storing the reference flag gives the same two messages as saving as reference.
    ClearMessages();
    EXPECT_EQ(CCurve_SetDgcReferenceFlag(r, 1), -1);
    EXPECT_TRUE(SawLine("Could not save as ref: wrong curve type"));
    ClearMessages();
    EXPECT_EQ(CCurve_SetDgcReferenceFlag(nullptr, 1), -1);
    EXPECT_TRUE(SawLine("Could not save the DGC as reference: the resourceHandle was not properly initialized "));
    // A resource without a curve fails without a message.
    {
        // Lives on the stack, so it is handed to the C functions by address and must not be freed
        // through the library.
        CCurve_TResource empty(lib, "none.dgc", false);
        ASSERT_EQ(empty.GetCurve(), nullptr);
        ClearMessages();
        EXPECT_EQ(CCurve_SaveDgcAsReference(lib, &empty, "x"), -1);
        EXPECT_EQ(CCurve_SetDgcReferenceFlag(&empty, 1), -1);
        EXPECT_FALSE(Saw("wrong curve type"));
    }
    // Every function that receives the library handle clears its last error first.
    const char *a_name[] = {"<D50>"};
    // Plants an error that no call gives here, runs the call at once and expects 0. This works
    // only with calls that succeed, since a failing one would set an error of its own.
    auto clears = [&](const char *what, const std::function<void()> &call) {
        lib->SetLastError(-7);
        call();
        EXPECT_EQ(CCurve_GetLastError(lib), 0) << what;
    };
    CCurve_TResource *comb = nullptr;
    clears("NewCombiner", [&] { comb = CCurve_NewCombiner(lib, a_name, 1); });
    ASSERT_NE(comb, nullptr);
    clears("CombinerAddName", [&] { EXPECT_EQ(CCurve_CombinerAddName(lib, comb, "<E50>"), 0); });
    clears("CombinerAddResource", [&] { EXPECT_EQ(CCurve_CombinerAddResource(lib, comb, r, 0), 0); });
    // The inner call sets 0 and returns the old level, which the outer call puts back, so the
    // level is unchanged afterwards.
    clears("SetDebugLevel", [&] { CCurve_SetDebugLevel(lib, CCurve_SetDebugLevel(lib, 0)); });
    // Installs the collector that the message checks of this test read from, so the checks further
    // down still see their messages.
    clears("SetMessageCallback", [&] { CCurve_SetMessageCallback(lib, qxtest::CurveMessages::Collect); });
    // This is also the real release of the combiner; it must not be used after this line.
    clears("FreeResource", [&] { EXPECT_EQ(CCurve_FreeResource(lib, comb), 0); });
    clears("FreePacker", [&] { EXPECT_EQ(CCurve_FreePacker(lib, nullptr), 0); });
    // The combiner rows with no library: their message, then the common one.
    ClearMessages();
    const char *one_name[] = {"a.dgcx"};
    EXPECT_EQ(CCurve_NewCombiner(nullptr, one_name, 1), nullptr);
    EXPECT_EQ(CCurve_CombinerAddName(nullptr, r, "a.dgcx"), -1);
    // Two calls without a library, each giving one line of its own and one common line. The lines
    // are counted by exact text, because a search would not notice one that is doubled or absent
    // once.
    int combinerLines = 0, commonLines = 0;
    for (const qxtest::CurveMessage &m : qxtest::CurveMessages::List()) {
        combinerLines += m.text == "Could not make a new ccurve combiner";
        commonLines += m.text == "Curve library was not properly initialized";
    }
    EXPECT_EQ(combinerLines, 2);
    EXPECT_EQ(commonLines, 2);
    EXPECT_EQ(CCurve_UpgradeResource(lib, r), 0);
    EXPECT_EQ(CCurve_FreeResource(lib, r), 0);

    // Refusals: garbage names, the switch, unusable files, null handles.
    EXPECT_EQ(CCurve_LoadResource(lib, "<D>", 0), nullptr);
    // "<D>" has a letter but no number and fails as a syntax error; the disabled switch below
    // gives -100 instead, so callers can tell the two apart.
    EXPECT_EQ(CCurve_GetLastError(lib), -1);
    lib->SetCurvalloEnabled(0);
    EXPECT_EQ(CCurve_LoadResource(lib, "<D50>", 0), nullptr);
    EXPECT_EQ(CCurve_GetLastError(lib), -100);
    lib->SetCurvalloEnabled(1);
    // The ending is right but the content is not, so the failure comes from reading the file and
    // not from finding its kind.
    Write("junk.twpro", std::string(100, '\xff'));
    EXPECT_EQ(CCurve_OpenResource(lib, "junk.twpro"), nullptr);
    EXPECT_TRUE(Saw("Could not initialize curve resource \"junk.twpro\""));
    // The resource class keeps a curve with out-of-range parameters and a warning status, whereas
    // loading through the C interface gives null for it.
    CCurve_TResource *warn = CCurve_LoadResource(lib, "<H70>0.7|1", 0); // minimum out of range: -57 is not kept
    EXPECT_EQ(warn, nullptr);
    EXPECT_EQ(CCurve_LoadResource(nullptr, "<D50>", 0), nullptr);
    EXPECT_TRUE(Saw("Curve library was not properly initialized"));
    EXPECT_EQ(CCurve_GetCurveType(lib, nullptr), -1);
    EXPECT_EQ(CCurve_SaveResource(lib, nullptr, "x"), -1);
    EXPECT_TRUE(Saw("Could not save: resourceHandle was not properly initialized "));
    EXPECT_EQ(CCurve_GetCurveVersion(nullptr, &major, &minor), -1);
    EXPECT_EQ(major, 0);
    CCurve_Exit(lib);
}

TEST_F(CurveLibTest, CInterfaceLookups)
{
    CCurve_TLib *lib = CCurve_InitWithRootDir(root_.c_str());
    // Limits that lie equally far from 0 and 100 leave the middle in place, so tone 50 must give
    // 50 and tone 100 the upper limit, 95.
    CCurve_TResource *r = CCurve_OpenResource(lib, "<D50>0.05|0.95");
    ASSERT_NE(r, nullptr);
    double v = -1;
    // Ink, ruling and the other criteria select a curve within a strategy; a single Curvallo curve
    // gives the same answer whatever they are.
    EXPECT_EQ(CCurve_GetCompensationValue(lib, r, 50, &v, "Cyan", "process", nullptr, 150, 15, 1), 0);
    EXPECT_NEAR(v, 50, 1e-6);
    std::vector<double> t(5);
    // Null texts and -1 for the numbers are accepted as criteria that are not given. The last of
    // the five points stands for tone 100.
    EXPECT_EQ(CCurve_GetCompensationTable(lib, r, 5, t.data(), nullptr, nullptr, nullptr, -1, -1, 1), 0);
    EXPECT_NEAR(t[4], 95, 1e-9);
    const double tones[3] = {0, 50, 100};
    double out[3];
    // This function takes ruling and angle by address, so they need variables of their own, and
    // null can be passed for them.
    const double ruling = 150, angle = 45;
    EXPECT_EQ(CCurve_GetAdvancedCompensationValues(lib, r, 3, tones, out, "K", "", "", &ruling, &angle, 2), 0);
    EXPECT_NEAR(out[2], 95, 1e-9);
    // With a count of 0 the arrays are not needed, and doing nothing counts as success.
    EXPECT_EQ(CCurve_GetAdvancedCompensationValues(lib, r, 0, nullptr, nullptr, "", "", "", nullptr, nullptr, 1), 0);
    // The interface takes a Curvallo curve's dot-gain table from the curve, which has none.
    ClearMessages();
    // The request passes the interface's kind check and is answered by the curve itself, hence
    // -100 and no message about a wrong type. The single value and the advanced table are turned
    // down with -1.
    EXPECT_EQ(CCurve_GetDotGainTable(lib, r, 5, t.data()), -100);
    EXPECT_FALSE(Saw("wrong curve type"));
    EXPECT_EQ(CCurve_GetDotGainValue(lib, r, 50, &v), -1); // but only a DGC answers single values
    EXPECT_TRUE(Saw("Could not retrieve the dot gain value: wrong curve type"));
    EXPECT_EQ(CCurve_GetAdvancedDotGainTable(lib, r, 3, tones, out), -1);
    char name[64];
    EXPECT_EQ(CCurve_GetDgcName(lib, r, name, sizeof name, "", "", "", -1, -1, 1), -1); // no file behind it
    EXPECT_EQ(CCurve_GetCompensationValue(lib, nullptr, 50, &v, "", "", "", 0, 0, 1), -1);
    EXPECT_TRUE(Saw("Could not retrieve the compensation value: resourceHandle was not properly initialized "));
    EXPECT_EQ(CCurve_GetCompensationTable(nullptr, r, 5, t.data(), "", "", "", 0, 0, 1), -1);
    CCurve_FreeResource(lib, r);
    CCurve_Exit(lib);
}

} // namespace

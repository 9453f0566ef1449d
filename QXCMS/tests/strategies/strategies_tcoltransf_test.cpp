// Colour strategies: defaults of the kinds, the strategy file (write, read, write again gives
// the same bytes), refusal of bad files, validation, required version and stored kind.
#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tcms_coltransf.h"
#include "tcoltransf.h"
#include "tidb_base.h"
#include "tcoltransffac.h"
#include "tdevlinkrefinement.h"
#include "tdevlinkrefinementfactory.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkgcrpar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// Takes strategy objects through building, saving, reading back, validation, damage and conversion
// on a test tree. StrategyTest works on a plain tree and fills a strategy with Fill(), while
// SpecialBookTest writes extra database files before it opens its tree and decides with SetTable()
// which processes are conversion tables. slurp() and spit() go past the strategy code, so that
// tests can compare stored bytes and plant texts of their own. A change made by SetTable() is
// followed by the factory's Synchronize() and then by a new strategy or a rebuild, in that order.
std::string slurp(const std::string &path)
{
    // Binary mode leaves line ends as they are, which the byte comparisons rely on.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A missing file and an empty one both give an empty text, so equal results do not prove that
    // two files exist; the callers assert the saves first.
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string &path, const std::string &text)
{
    // Opening for output empties an existing file, so a short text planted over a long one leaves
    // no tail. The stream closes on return, so the file is complete when the caller reads it.
    std::ofstream out(path, std::ios::binary);
    // Inserting a string object writes its whole length, zero bytes included; a C string would end
    // at the first one.
    out << text;
}

class StrategyTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    TLibrary *lib() { return tree.lib(); }
    // The strategy code makes the path itself, so planted files get the same encoded name that
    // Save() writes to.
    std::string path(const char *name) { return ColTransf::FilePath(lib(), name, "w"); }

    // A proof strategy with something in every list the file keeps.
    void Fill(ColTransf &t)
    {
        t.illuminant = "CIE Illuminant D65";
        t.maximumCoverage = 320;
        // Intent 2 and black mapping 3 differ from the proof defaults 3 and 0, so a value lost on
        // the way through the file cannot come back right by chance.
        t.renderingIntent = 2;
        t.blackMapping = 3;
        t.tolerance = 1.5;
        t.overprintModel = 1;
        t.putOpaqueInksLast = 1;
        // The blank and the slash make the name depend on the escaping of the file.
        t.devLinkRefinementFile = "press 1/a";
        t.devLinkRefinementSpotColors = 1;
        // InkId takes the ink first and the book second; TInkModification below takes the book
        // first.
        t.inkMappings.push_back({InkId("Red 1", "My Book"), InkId("Warm Red", "Other Book")});
        t.inkBookMappings.push_back({"A", "B", "pre", "PRE", "suf", "SUF"});
        // Each row holds one number for each percentage, so its length has to match the count 2
        // that is passed with pct.
        const double pct[2] = {50, 100}, r0[2] = {0.1, 0.2}, r1[2] = {0.3, 0.4}, r2[2] = {0.5, 0.6};
        const double *const rows[3] = {r0, r1, r2};
        t.inkModifications.push_back(std::make_unique<TInkModification>("My Book", "Red 1", 2, pct, rows, 0.25));
        t.multiChannelInks.emplace_back("Orange", "process");
        t.dgcs.push_back({InkId("Red 1", "My Book"), "dgc one", nullptr});
        t.dgcs.push_back({InkId("Blue", "My Book"), "", nullptr});
        t.tuningCurves.push_back({InkId("Cyan", "process"), "tc", nullptr});
        t.generalDgc = "general";
        const double values[4] = {10, 20, 30, 40};
        // The array goes with its count of 4, and the item is expected back from the file as one
        // with custom values.
        t.advItems.push_back(std::make_unique<AdvOptItem>(lib(), "Spot 1", "My Book", 4, nullptr, false, "", 0, nullptr,
                                                          true, values, 4, 1, "", nullptr));
        t.cleanColors->primary = {1, 3};
        t.cleanColors->secondary = {{0, 2}};
        TStabilizePar par(1);
        par.totalDeltaE = 3.25;
        par.SetMaxInks(true, 3, 1.5);
        par.SetBlueBlack(false, 5, 90);
        DropForceRule rule;
        rule.Target = SingleInk;
        rule.Ink = InkCyan;
        rule.ApplyDrop = true;
        rule.DropPercentage = 2;
        AvoidCombinationRule avoid;
        avoid.FirstInk = InkOrange;
        avoid.SecondInk = InkViolet;
        avoid.ApplyRange = true;
        // An ASSERT macro needs a void method and leaves only that method. After a failure here
        // the calling test goes on with a strategy that has no stabilisation parameters from par.
        ASSERT_EQ(par.SetDropForceRules({rule}), 0);
        ASSERT_EQ(par.SetAvoidRules({avoid}), 0);
        // par ends with this method, yet tests read the parameters afterwards, so the strategy has
        // to keep a copy.
        t.SetStabilizePar(&par);
        t.SetUseStabilizeColorBuilds(1);
    }
};

TEST_F(StrategyTest, KindsHaveTheirDefaults)
{
    ColTransfProof proof(lib());
    EXPECT_EQ(proof.GetKind(), 1);
    EXPECT_EQ(proof.srcProcName, "crom_offs");
    EXPECT_EQ(proof.dstProcName, "crom_offs");
    EXPECT_EQ(proof.cmykProductName, "drvxu");
    EXPECT_EQ(proof.renderingIntent, 3);
    EXPECT_EQ(proof.blackMapping, 0);
    EXPECT_EQ(proof.cmykLinkPolicy, 1);
    EXPECT_TRUE(proof.GetRequiredLinkProducts().empty());

    ColTransfSolvane solvane(lib());
    EXPECT_EQ(solvane.GetKind(), 2);
    EXPECT_EQ(solvane.matchInksOrSolids, 1);
    EXPECT_EQ(solvane.gamutMapping, 1);
    EXPECT_EQ(solvane.convertOpaqueInks, 0);
    EXPECT_EQ(solvane.useOptimizedDgcs, 0);
    EXPECT_EQ(solvane.GetRequiredLinkProducts(), std::vector<std::string>{"solvane"});
    // Naming two processes changes the required products from one to two, so the list follows the
    // current processes and is not fixed when the strategy is built.
    solvane.SetProcesses("a", "b");
    EXPECT_EQ(solvane.GetRequiredLinkProducts(), (std::vector<std::string>{"sep2sep", "drvxu"}));

    ColTransfDigital digital(lib());
    EXPECT_EQ(digital.GetKind(), 3);
    EXPECT_EQ(digital.cmykLinkPolicy, 2);
    EXPECT_EQ(digital.matchInksOrSolids, 1);
    EXPECT_EQ(digital.useOptimizedDgcs, 0);

    // Two CMYK processes with black as the fourth ink: an ICC device destination gives no
    // single-colour black; the digital link product is required.
    ColTransfDigital press(lib(), "coltrfrmpl", "Offset CMYK", "Press CMYK", 1, 0, 3);
    EXPECT_EQ(press.cmykLinkPolicy, 2);
    EXPECT_EQ(press.blackMapping, 0);
    EXPECT_EQ(press.cmykPolicy, 2);
    EXPECT_EQ(press.matchInksOrSolids, 1);
    EXPECT_EQ(press.useOptimizedDgcs, 0);
    EXPECT_EQ(press.GetRequiredLinkProducts(), std::vector<std::string>{"coltrfrmpl"});
    // A process that does not exist gives no single-colour black.
    ColTransfDigital missing(lib(), "coltrfrmpl", "Offset CMYK", "no such process", 1, 0, 3);
    EXPECT_EQ(missing.blackMapping, 0);
}

TEST_F(StrategyTest, SpecialInkBooksAreMatchedByteForByte)
{
    ColTransfProof proof(lib());
    ColTransfSolvane solvane(lib());
    int32_t index = -1;
    EXPECT_FALSE(proof.IsSpecialInkBook("WQZ1000C", &index));
    EXPECT_TRUE(proof.IsSpecialInkBook("jyxc", &index));
    EXPECT_EQ(index, 1);
    // A miss writes the index too: the 1 left by the call before becomes 0. Since 0 is also the
    // index of a real book, only the return value tells the two apart.
    EXPECT_FALSE(solvane.IsSpecialInkBook("jyxc", &index));
    EXPECT_EQ(index, 0);
}

TEST_F(StrategyTest, ColourMatchModeFollowsTheEnvironment)
{
    setenv("TCMS_COLOR_MATCH", "", 1);
    EXPECT_EQ(ColTransfProof(lib()).colorMatchMode, 1);
    // The last argument lets setenv replace the value set above; with 0 the old value would stay.
    // A new strategy is then built to pick up the change.
    setenv("TCMS_COLOR_MATCH", "1", 1);
    EXPECT_EQ(ColTransfProof(lib()).colorMatchMode, 2);
    // The environment belongs to the whole process, so a variable left behind would change the
    // mode of strategies built in later tests.
    unsetenv("TCMS_COLOR_MATCH");
}

TEST_F(StrategyTest, InkInfosCompareWithoutCaseAndAssignKeepsTheIndex)
{
    ColTransfInkInfo a(lib(), "Process", "Cyan"), b(lib(), "PROCESS", "cyan");
    EXPECT_TRUE(a.Equals(b));
    // The two indexes differ, so a copied 7 would show up against the 3 that x has to keep.
    ExtraOutputInkInfo x(lib(), "B", "I", 3), y(lib(), "C", "J", 7);
    x.Assign(y);
    EXPECT_EQ(x.ink.ink, "J");
    EXPECT_EQ(x.customValuesIndex, 3);
}

TEST_F(StrategyTest, WriteReadWriteIsByteIdentical)
{
    ColTransfProof first(lib());
    first.SetName("round trip");
    Fill(first);
    ASSERT_EQ(first.Save("round trip", 0), 0) << first.message;
    const std::string stored = slurp(path("round trip"));
    // The name is stored percent-encoded.
    EXPECT_NE(path("round trip").find("round%20trip.ctr"), std::string::npos);

    ColTransfProof second(lib(), "round trip");
    EXPECT_EQ(second.message, "");
    EXPECT_EQ(second.illuminant, "CIE Illuminant D65");
    EXPECT_EQ(second.maximumCoverage, 320);
    EXPECT_EQ(second.renderingIntent, 2);
    EXPECT_EQ(second.blackMapping, 3);
    EXPECT_DOUBLE_EQ(second.tolerance, 1.5);
    EXPECT_EQ(second.overprintModel, 1);
    EXPECT_EQ(second.devLinkRefinementFile, "press 1/a");
    ASSERT_EQ(second.inkMappings.size(), 1u);
    EXPECT_EQ(second.inkMappings[0].src.book, "My Book");
    EXPECT_EQ(second.inkMappings[0].src.ink, "Red 1");
    ASSERT_EQ(second.inkBookMappings.size(), 1u);
    EXPECT_EQ(second.inkBookMappings[0].suffixTo, "SUF");
    ASSERT_EQ(second.inkModifications.size(), 1u);
    EXPECT_DOUBLE_EQ(second.inkModifications[0]->GetOpacity(), 0.25);
    ASSERT_EQ(second.dgcs.size(), 2u);
    // The curves come back in the order in which Fill() added them.
    EXPECT_EQ(second.dgcs[0].curve, "dgc one");
    EXPECT_EQ(second.dgcs[1].curve, "");
    ASSERT_EQ(second.tuningCurves.size(), 1u);
    ASSERT_EQ(second.advItems.size(), 1u);
    EXPECT_TRUE(second.advItems[0]->IsCustomValues());
    EXPECT_EQ(second.cleanColors->primary, (std::vector<int32_t>{1, 3}));
    ASSERT_EQ(second.multiChannelInks.size(), 1u);
    // The stabilisation parameters are kept with the strategy.
    EXPECT_EQ(second.GetUseStabilizeColorBuilds(), 1);
    ASSERT_NE(second.GetStabilizePar(), nullptr);
    // Equals() compares against the parameters held by the first strategy, so this also covers the
    // drop and avoid rules that are not checked one by one.
    EXPECT_TRUE(second.GetStabilizePar()->Equals(*first.GetStabilizePar()));
    EXPECT_DOUBLE_EQ(second.GetStabilizePar()->totalDeltaE, 3.25);
    EXPECT_EQ(second.GetStabilizePar()->avoidCombinationRules.size(), 1u);

    ASSERT_EQ(second.Save("round trip 2", 0), 0) << second.message;
    // The two saves use different names, so equal bytes also show that the strategy's name is not
    // part of the stored text.
    EXPECT_EQ(slurp(path("round trip 2")), stored);

    // Escape sets: the book keeps its blank in the curve topics, the ink in an ink mapping.
    EXPECT_NE(stored.find("SrcInkBookName=My%20Book"), std::string::npos);
    EXPECT_NE(stored.find("SrcInkName=Red 1"), std::string::npos);
    EXPECT_NE(stored.find("inkbookname=My Book"), std::string::npos);
    EXPECT_NE(stored.find("inkname=Red%201"), std::string::npos);

    // A default strategy keeps its form too, and no temporary file is left behind.
    ColTransfDigital plain(lib());
    ASSERT_EQ(plain.Save("plain", 0), 0);
    ColTransfDigital plain_read(lib(), "plain");
    ASSERT_EQ(plain_read.Save("plain 2", 0), 0);
    EXPECT_EQ(slurp(path("plain")), slurp(path("plain 2")));
    EXPECT_EQ(ColTransf::GetStoredKind(lib(), "plain"), 3);
    // Names beginning with a dot are passed over. Each other entry in the folder must end in .ctr,
    // so a leftover under another ending fails the test.
    for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(path("plain")).parent_path()))
        if (e.path().filename().string()[0] != '.') {
            EXPECT_EQ(e.path().extension(), ".ctr") << e.path();
        }
}

TEST_F(StrategyTest, ReadingFollowsTheKeysAndTheirDefaults)
{
    struct Case {
        const char *text;
        // The meaning of the CMYK key depends on the kind: CMYK=0 gives link policy 2 for kind 3
        // but 1 for kind 1, while CMYK=3 gives kind 1 policy 2. The intent is translated as well:
        // 0 in the file becomes 3, and both 1 and -1 become 5.
        int32_t kind, policy, intent, black;
        // The name is stored escaped, so a%20b has to be read as "a b"; texts without the key keep
        // the default process.
        const char *src;
    } cases[] = {
        {"[Default Conversions]\nCMYK=0\n", 3, 2, 3, 0, "crom_offs"},
        {"[Default Conversions]\nCMYK=0\n", 1, 1, 3, 0, "crom_offs"},
        {"[Default Conversions]\nCMYK=3\n", 1, 2, 3, 0, "crom_offs"},
        {"[ICC Process Link Definition for CMYK]\nRendering Intent=0\nNo Black Mapping=1\nSingle Color Black=1\n", 1, 1,
         3, 3, "crom_offs"},
        {"[ICC Process Link Definition for CMYK]\nRendering Intent=1\nBlack Mapping=1\nNo Black Mapping=1\n", 1, 1, 5,
         1, "crom_offs"},
        {"[ICC Process Link Definition for CMYK]\nRendering Intent=-1\nsrc Process=a%20b\n", 1, 1, 5, 0, "a b"},
    };
    for (const Case &c : cases) {
        // The function hands over a new object, which the smart pointer frees. With a null name
        // the strategy starts from the defaults of its kind, so what a text leaves out shows up as
        // a default.
        std::unique_ptr<ColTransf> t(NewColTransfOfKind(lib(), c.kind, nullptr));
        t->LoadColTransf(c.text);
        EXPECT_EQ(t->cmykLinkPolicy, c.policy) << c.text;
        EXPECT_EQ(t->renderingIntent, c.intent) << c.text;
        // Two keys act together here. "No Black Mapping=1" with "Single Color Black=1" gives 3,
        // but beside "Black Mapping=1" it has no effect and the result is 1.
        EXPECT_EQ(t->blackMapping, c.black) << c.text;
        EXPECT_EQ(t->srcProcName, c.src) << c.text;
        // None of the texts names this setting, so it keeps its default through each read.
        EXPECT_EQ(t->processUseB2A, 1);
    }
    // The product of older files: the display name of its proofing device, any letter case.
    const struct {
        // The display name wins over the product key: the first text gives drvxu although its
        // second key says drvxr. The key counts when there is no display name, as in the last
        // text.
        const char *text, *product;
    } products[] = {
        {"[Default Conversions]\nCMYK Product Name=kestrun/u BASED proofer\nCMYK Product=drvxr\n", "drvxu"},
        {"[Default Conversions]\nCMYK Product Name=Sondrel\n", "drvxr"},
        {"[Default Conversions]\nCMYK Product Name=no such device\nCMYK Product=drvxr\n", ""},
        {"[Default Conversions]\nCMYK Product=drvxdw\n", "drvxdw"},
    };
    for (const auto &p : products) {
        ColTransfProof read(lib(), nullptr);
        read.LoadColTransf(p.text);
        EXPECT_EQ(read.cmykProductName, p.product) << p.text;
    }
    ColTransfProof linear(lib(), nullptr);
    linear.SetName("Linear");
    // The text has a section but no keys, so the 1 checked next does not come from the file.
    linear.LoadColTransf("[Default Conversions]\n");
    EXPECT_EQ(linear.putOpaqueInksLast, 1);
}

TEST_F(StrategyTest, StabilisationParametersOfOlderFilesAreThoseOfTheKind)
{
    // Files without the parameters keep those of the strategy's kind; a file with some of
    // them reads the others at the extended-gamut defaults.
    for (int32_t kind = 1; kind <= 3; ++kind) {
        std::unique_ptr<ColTransf> old_file(NewColTransfOfKind(lib(), kind, nullptr));
        // The section is there, but it holds only the on/off switch. That switch is not one of the
        // parameters, so they still count as absent and the kind supplies them.
        old_file->LoadColTransf("[Stabilize Color Builds Settings]\nUse Stabilize Color Builds=0\n");
        ASSERT_NE(old_file->GetStabilizePar(), nullptr);
        EXPECT_TRUE(old_file->GetStabilizePar()->IsDefault(kind)) << kind;
        // Reading an old file must not raise the version it needs, so the figure is compared with
        // that of an untouched strategy of the same kind.
        EXPECT_EQ(old_file->GetRequiredVersion(),
                  std::unique_ptr<ColTransf>(NewColTransfOfKind(lib(), kind, nullptr))->GetRequiredVersion())
            << kind;

        std::unique_ptr<ColTransf> some(NewColTransfOfKind(lib(), kind, nullptr));
        some->LoadColTransf("[Stabilize Color Builds Settings]\nTotal DeltaE=3.5\n");
        EXPECT_DOUBLE_EQ(some->GetStabilizePar()->totalDeltaE, 3.5);
        EXPECT_TRUE(some->GetStabilizePar()->forceSolid);
        EXPECT_EQ(some->GetStabilizePar()->rulesMode, ClassicSolvane);
    }
    // A reset gives the parameters of the kind again.
    ColTransfDigital digital(lib());
    // Parameters made for kind 2 are put on a strategy of kind 3, so that the last check can show
    // the reset going by the strategy's own kind.
    TStabilizePar par(2);
    EXPECT_EQ(digital.SetStabilizePar(&par), 0);
    EXPECT_TRUE(digital.GetStabilizePar()->forceSolid);
    EXPECT_EQ(digital.SetStabilizePar(nullptr), -1);
    digital.ClearSettings();
    digital.Reset();
    EXPECT_TRUE(digital.GetStabilizePar()->IsDefault(3));
}

TEST_F(StrategyTest, BadFilesAreRefusedAndLeftAlone)
{
    ColTransfProof good(lib());
    Fill(good);
    // The good file is saved first because its text is needed below, where half of it serves as
    // the damaged one.
    ASSERT_EQ(good.Save("victim", 0), 0);
    const std::string full = slurp(path("victim"));
    // The text is a string object because the last case holds a zero byte. Its explicit length of
    // 40 covers 29 bytes, the zero and ten more; without it the text would end at the zero.
    struct Case {
        std::string text;
        const char *message;
    } cases[] = {
        {"", "Color Strategy victim could not be loaded: empty file"},
        {full.substr(0, full.size() / 2), "Color Strategy victim could not be loaded: damaged file"},
        {"[Color Strategy]\nQXCMS=14002\n[Convert Special Inks]\n",
         "Color Strategy victim could not be loaded: it needs version 14002 of the colour management"},
        {std::string("[Color Strategy]\nVersion=1.3\n\0[Convert Special Inks]\n", 40),
         "Color Strategy victim could not be loaded: damaged file"},
    };
    for (const Case &c : cases) {
        spit(path("victim"), c.text);
        ColTransfProof t(lib(), "victim");
        EXPECT_EQ(t.message, c.message);
        // A refused file is an error, marked 0; the 1 seen in other tests marks a warning.
        EXPECT_EQ(t.messageIsWarning, 0);
        // The saved strategy had a coverage of 320 and an ink mapping. A refused file must leave
        // neither behind, even where its first half is sound.
        EXPECT_EQ(t.maximumCoverage, 0);
        EXPECT_TRUE(t.inkMappings.empty());
        // Reading may not repair, rewrite or remove the refused file, so its bytes have to be the
        // planted ones.
        EXPECT_EQ(slurp(path("victim")), c.text);
    }
    ColTransfProof missing(lib(), "no such strategy");
    EXPECT_EQ(missing.message, "Color Transformation no such strategy not found");
    // The newest version still reads.
    spit(path("victim"), "[Color Strategy]\nQXCMS=14001\n[Maximum Coverage]\nvalue for Maximum Coverage=280\n"
                         "[Convert Special Inks]\n");
    EXPECT_EQ(ColTransfProof(lib(), "victim").maximumCoverage, 280);
}

TEST_F(StrategyTest, HugeCountsAreBounded)
{
    ColTransfProof t(lib());
    // The counts promise far more than the text holds: two thousand million mappings with none
    // present, and 100000 custom values followed by three numbers. The checks ask only that the
    // sizes stay within the limits.
    t.LoadColTransf("[InkMapping]\nUseInkMapping=1\nNumberOfInkMapping=2000000000\n"
                    "[Extra output inks]\nuse extra output inks=1\nnumber of extra output inks=99999999\n"
                    "[Row0]\nInk=a\nBook=b\nOption=4\nCustom Values=100000 1 2 3\n");
    EXPECT_LE(t.inkMappings.size(), size_t(kColTransfMaxListCount));
    // This stops the test before the next line, which reads the first item.
    ASSERT_FALSE(t.advItems.empty());
    EXPECT_LE(t.advItems[0]->GetValueCount(), kColTransfMaxValues);
}

TEST_F(StrategyTest, WritingFailsWithoutTouchingTheTarget)
{
    ColTransfProof t(lib());
    EXPECT_EQ(t.WriteColTransf((tree.root + "/no/such/folder/x.ctr").c_str(), "x", 0), -1);
    // rfind with position 0 looks only at the start of the message, so this is a prefix test that
    // leaves the rest of the text open.
    EXPECT_EQ(t.message.rfind("Cannot create file ", 0), 0u);
    EXPECT_EQ(t.Save("", 0), -1);
    EXPECT_EQ(t.message, "Cannot save strategy without name");
}

TEST_F(StrategyTest, RequiredVersion)
{
    // Each call builds a new strategy of the kind, applies one change and asks for the version, so
    // a figure shows the effect of that change alone. Without a change a proof strategy gives 76.
    auto version = [&](auto &&change, int32_t kind = 1) {
        std::unique_ptr<ColTransf> t(NewColTransfOfKind(lib(), kind, nullptr));
        change(*t);
        return t->GetRequiredVersion();
    };
    EXPECT_EQ(version([](ColTransf &) {}), 76);
    EXPECT_EQ(version([](ColTransf &t) { t.illuminant = "CIE Illuminant A"; }), 77);
    EXPECT_EQ(version([](ColTransf &t) {
                  t.cmykLinkPolicy = 0;
                  t.cmykProductName = "Solvane";
              }),
              711);
    EXPECT_GE(version([](ColTransf &t) { t.cmykLinkPolicy = 2; }), 1300);
    EXPECT_EQ(version(
                  [](ColTransf &t) {
                      // The smart pointer takes over the new object and frees it with the
                      // strategy.
                      t.processGcr.reset(new TProcLinkGCRParClassic("gcr", "preset", 0.5, 0, 0.9, 0, nullptr, nullptr,
                                                                    nullptr, false, false));
                  },
                  3),
              14001);
    const double pct[1] = {50}, r[1] = {0.1};
    // One row of a single value serves all three rows, which is enough for one percentage.
    const double *const rows[3] = {r, r, r};
    EXPECT_GE(version([&](ColTransf &t) {
                  t.inkModifications.push_back(std::make_unique<TInkModification>("b", "i", 1, pct, rows, 0.5));
              }),
              711);
    EXPECT_GE(version([&](ColTransf &t) {
                  // Only the last argument, the opacity, differs from the case above: with 0.5 at
                  // least 711 is needed, with -1 the bound is 79.
                  t.inkModifications.push_back(std::make_unique<TInkModification>("b", "i", 1, pct, rows, -1));
              }),
              79);
    EXPECT_EQ(version([](ColTransf &t) { t.overprintModel = 1; }), 1201);
    // Stabilisation switched on, or parameters that are not those of the kind.
    EXPECT_EQ(version([](ColTransf &t) { t.SetUseStabilizeColorBuilds(1); }), 710);
    EXPECT_EQ(version([](ColTransf &t) {
                  TStabilizePar par(1);
                  par.SetBlueBlack(false, 0, 100);
                  t.SetStabilizePar(&par);
              }),
              1200);
    EXPECT_EQ(version([](ColTransf &t) {
                  TStabilizePar par(1);
                  // Against the case above only the second argument changes, from 0 to 5, and that
                  // alone moves the version from 1200 to 1202.
                  par.SetBlueBlack(false, 5, 100);
                  t.SetStabilizePar(&par);
              }),
              1202);
    // The same switch that gives 710 for a proof strategy gives 13020 for kind 3, so the figure
    // depends on the kind as well.
    EXPECT_EQ(version([](ColTransf &t) { t.SetUseStabilizeColorBuilds(1); }, 3), 13020);
    // Black switched off on a four-ink press leaves the three-ink set.
    EXPECT_EQ(version([](ColTransf &t) {
                  t.SetProcesses("Offset CMYK", "Offset CMYK");
                  t.SetSwitchedOffInks({InkId("black", "process")});
              }),
              13011);
    // A device-link refinement of the six-ink format needs its reader; one of four inks does not.
    TDevLinkRefinementFactory *refinements = lib()->GetDevLinkRefinementFactory();
    // New() gets a bare pointer without a length, so each vector must have the size of its format:
    // kRegions values for each ink, six inks for format 7 and four for format 0.
    std::vector<int32_t> m6(6 * TDevLinkRefinement::kRegions, 5), m4(4 * TDevLinkRefinement::kRegions, 5);
    std::unique_ptr<TDevLinkRefinement> six(refinements->New(7, m6.data())), four(refinements->New(0, m4.data()));
    // Both pointers are dereferenced below, so the test ends here if either object was not made.
    ASSERT_TRUE(six && four);
    // With the refinement's own figure fixed at 711, the 711 of the strategy naming it can be
    // traced to the refinement.
    ASSERT_EQ(six->GetRequiredVersion(), 711);
    // The strategy holds just the name of a refinement, so both must be stored before its version
    // is asked for.
    ASSERT_EQ(refinements->Save(*six, "six inks"), 0);
    ASSERT_EQ(refinements->Save(*four, "four inks"), 0);
    EXPECT_EQ(version([](ColTransf &t) { t.devLinkRefinementFile = "six inks"; }), 711);
    EXPECT_EQ(version([](ColTransf &t) { t.devLinkRefinementFile = "four inks"; }), 79);
    // A refinement that is not found counts like one of four inks and gives 79; it is no error.
    EXPECT_EQ(version([](ColTransf &t) { t.devLinkRefinementFile = "no such refinement"; }), 79);
    // The query fails nowhere: a destination that cannot be loaded leaves the message alone.
    ColTransfSolvane missing(lib());
    missing.SetProcesses("no such source", "no such destination");
    // Anything that setting the processes may have written is cleared, so the last check sees only
    // what the query itself adds.
    missing.message.clear();
    qxtest::ErrorCapture quiet;
    EXPECT_GE(missing.GetRequiredVersion(), 710);
    EXPECT_TRUE(missing.message.empty()) << missing.message;
}

TEST_F(StrategyTest, Validation)
{
    ColTransfProof t(lib());
    t.cmykLinkPolicy = 0;
    // Validate() gives 1 for a usable strategy and 0 for a failure, the reverse of Save(), where 0
    // is success.
    EXPECT_EQ(t.Validate(), 0);
    EXPECT_EQ(t.message, "No Process Link selected for CMYK.");

    // No link needed: unknown inks of the advanced items do not matter.
    ColTransfProof same(lib());
    same.advItems.push_back(std::make_unique<AdvOptItem>(lib(), "nothing", "nowhere", 8, nullptr, false, "", 0, nullptr,
                                                         true, nullptr, 0, 1, "", nullptr));
    EXPECT_EQ(same.Validate(), 1);

    ColTransfProof missing(lib());
    // Neither name exists, yet the message reports the destination alone.
    missing.SetProcesses("no such source", "no such destination");
    EXPECT_EQ(missing.Validate(), 0);
    EXPECT_EQ(missing.message, "The process \"no such destination\" can not be loaded \n");
}

TEST_F(StrategyTest, StrategiesNamingAMissingInkAreNotSaved)
{
    ColTransfProof t(lib(), "drvxu", "Offset CMYK", "TCS Inks", 1, 0, 3);
    // Unknown inks are ignored where no link is needed, as the validation test shows, so without
    // this condition the refusal below would prove nothing.
    ASSERT_TRUE(t.NeedsCMYKProcLink());
    t.advItems.push_back(std::make_unique<AdvOptItem>(lib(), "Ghost", "TCS", 8, nullptr, false, "", 0, nullptr, true,
                                                      nullptr, 0, 1, "", nullptr));
    EXPECT_EQ(t.Validate(), 0);
    EXPECT_EQ(t.message, "Ink Ghost doesn't exist in book TCS.");
    // Validation fails although the message is marked as a warning, so this flag alone does not
    // tell whether a strategy may be saved.
    EXPECT_EQ(t.messageIsWarning, 1);
    TColTransfFac *fac = lib()->GetColTransfFac();
    EXPECT_EQ(fac->SaveColTransf(&t, "ghostly", 0), -1);
    // The refused save must not leave even an empty file under the name.
    EXPECT_FALSE(std::filesystem::exists(path("ghostly")));
    // The same strategy is used again with an ink that exists, which shows that an earlier failure
    // does not stick.
    t.advItems.clear();
    t.advItems.push_back(std::make_unique<AdvOptItem>(lib(), "TCS03", "TCS", 8, nullptr, false, "", 0, nullptr, true,
                                                      nullptr, 0, 1, "", nullptr));
    EXPECT_EQ(t.Validate(), 1) << t.message;
}

TEST_F(StrategyTest, ATextFileBeginningWithAZeroByteHoldsNoText)
{
    const std::string file = tree.root + "/zero.ctr";
    spit(file, std::string("\0[Color Strategy]\n", 18));
    // ok starts as true so that the false checked below can only come from the call. It is set to
    // true again before the second read, because the first has left it false.
    bool ok = true;
    EXPECT_TRUE(ColTransf::ReadTextFile(file.c_str(), &ok).empty());
    EXPECT_FALSE(ok);
    spit(file, "");
    ok = true;
    EXPECT_TRUE(ColTransf::ReadTextFile(file.c_str(), &ok).empty());
    EXPECT_FALSE(ok);
    spit(file, "[Color Strategy]\n");
    // ok is still false from the read before, so a success has to write true and may not merely
    // leave the flag alone.
    EXPECT_EQ(ColTransf::ReadTextFile(file.c_str(), &ok), "[Color Strategy]\n");
    EXPECT_TRUE(ok);
    std::filesystem::remove(file);
}

TEST_F(StrategyTest, TheLegacyProductDisplayNameGivesItsProduct)
{
    struct Case {
        const char *text, *product;
    };
    const Case cases[] = {
        {"[Default Conversions]\nCMYK Product Name=sondrel\nCMYK Product=drvxu\n", "drvxr"},
        {"[Default Conversions]\nCMYK Product Name=Digital Pelmarin\n", "drvxdw"},
        {"[Default Conversions]\nCMYK Product Name=No such proofer\nCMYK Product=drvxu\n", ""},
        {"[Default Conversions]\nCMYK Product=drvxu\n", "drvxu"},
    };
    // Here the texts pass through a file and the constructor that takes a name. They have no
    // [Color Strategy] section and are still read, so the lack of that section alone is no damage.
    for (const Case &c : cases) {
        spit(path("legacy"), c.text);
        ColTransfProof t(lib(), "legacy");
        EXPECT_EQ(t.cmykProductName, c.product) << c.text;
    }
}

TEST_F(StrategyTest, StoredKindAndArchiveDescriptions)
{
    spit(path("kinded"), "[Color Strategy]\nType=digital\n");
    // The kind follows the Type key whatever its letter case: "digital" gives 3 and "SOLVANE"
    // gives 2.
    EXPECT_EQ(ColTransf::GetStoredKind(lib(), "kinded"), 3);
    spit(path("kinded"), "[Color Strategy]\nType=SOLVANE\n");
    EXPECT_EQ(ColTransf::GetStoredKind(lib(), "kinded"), 2);
    // A strategy that is not stored gives 1, the number of the proof kind, so a result of 1 does
    // not show that the file exists.
    EXPECT_EQ(ColTransf::GetStoredKind(lib(), "absent"), 1);
    EXPECT_STREQ(ColTransf::GetArchiveDescriptionOfKind(4), "");
    EXPECT_STREQ(ColTransfDigital(lib()).GetArchiveDescription(), "Digital Printing Strategy Archive ver1.0");
}

TEST_F(StrategyTest, FileTextFollowsChanges)
{
    ColTransfProof t(lib());
    // GetFileText() allocates the text and leaves it to the caller, who must release it with
    // delete[]. It is copied into a string first, and the pointer is then free for the next call.
    char *text = nullptr;
    ASSERT_GT(t.GetFileText(&text), 0);
    std::string a(text);
    delete[] text;
    t.maximumCoverage = 250;
    ASSERT_GT(t.GetFileText(&text), 0);
    std::string b(text);
    delete[] text;
    // The first text is checked as well, so that the line found in the second is known to come
    // from the change.
    EXPECT_EQ(a.find("value for Maximum Coverage=250"), std::string::npos);
    EXPECT_NE(b.find("value for Maximum Coverage=250"), std::string::npos);
}

} // namespace

namespace {

// Seeded random damage of the test tree's strategy files: every damaged text reads within its
// bytes and the strategy it gives writes again.
TEST_F(StrategyTest, DamagedFilesReadAndWriteWithinBounds)
{
    const char *const files[] = {"CMYK%20to%20CMYK.ctr", "Spot%20inks%20to%20CMYK.ctr", "Multi%20ink%20output.ctr"};
    // A fixed seed gives the same damage on every run, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat in short cycles, so the lowest eight are
        // dropped. The result has 24 bits, at most 16777215.
        return seed >> 8;
    };
    // The zero in the middle is part of the noise. Taking one off sizeof below leaves out only the
    // zero that ends the literal.
    const char noise[] = "=[]\n0123456789 -%.eE\0zZ";
    for (const char *f : files) {
        const std::string good = slurp(tree.root + "/w/coltrfrm/" + f);
        ASSERT_FALSE(good.empty());
        for (int round = 0; round < 60; ++round) {
            std::string text = good;
            const int edits = 1 + int(next() % 12);
            // The loop stops once the text is empty, because the position is a remainder by its
            // size and a division by zero would follow.
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const size_t at = next() % text.size();
                switch (next() % 3) {
                case 0:
                    text[at] = noise[next() % (sizeof noise - 1)];
                    break;
                case 1:
                    // The count may reach past the end; erase then removes just what is left.
                    text.erase(at, 1 + next() % 40);
                    break;
                default:
                    text.insert(at, std::to_string(next()));
                    break;
                }
            }
            // Rounds 0, 7, 14 and so on up to 56 also cut the text. Adding 1 to the size allows
            // the full length and avoids a remainder by zero when the edits have removed
            // everything.
            if (round % 7 == 0)
                text.resize(next() % (text.size() + 1));
            ColTransfProof t(lib());
            // The text goes in as a C string, so a zero byte put in by the noise ends it there.
            t.LoadColTransf(text.c_str());
            // However little was understood, the strategy must still be writable. Each round
            // writes over the same file.
            EXPECT_EQ(t.WriteColTransf((tree.root + "/damaged.ctr").c_str(), "damaged", 0), 0) << t.message;
        }
    }
}

// The first special ink book has a colour group in the test tree, so that the table processes
// of the database are its conversion tables; which processes are tables the tests decide.
class SpecialBookTest : public ::testing::Test {
protected:
    // The false keeps the tree closed, so that the files written in the body are in place before
    // tree.open() at its end.
    SpecialBookTest() : tree(qxtest::CmsTree::Options{"qx_data_cms_v010", false})
    {
        spit(tree / ("w/idb/idb_" + std::string(ColTransf::SpecialBookCode(0)) + "_gen.res"),
             "[General]\nwriteprotected=0\nqxwriteprotected=0\nnr_of_inks=0\n");
        // A process with a name too long to be kept inside a string object.
        std::ofstream(tree / "w/cmn/qxcms_proc.res", std::ios::app)
            << "[" << kLongName << "]\ntype=print\nnrinks=4\ninkn1=cyan\ninkn2=magenta\ninkn3=yellow\ninkn4=black\n"
            << "grpn1=process\ngrpn2=process\ngrpn3=process\ngrpn4=process\nkink=3\nwenc=0\nbenc=100\n";
        tree.open();
    }
    qxtest::CmsTree tree;
    TLibrary *lib() { return tree.lib(); }
    // This is the factory of strategies; tree.fac(), used below, is that of processes.
    TColTransfFac *fac() { return lib()->GetColTransfFac(); }
    void SetTable(const char *process, bool on)
    {
        TProc *p = tree.fac()->FindProc(process);
        // The next line dereferences the process. The macro leaves only SetTable(), so the test
        // itself goes on after a failure.
        ASSERT_NE(p, nullptr) << process;
        // The tests call Synchronize() after changing flags and before they look at the factory's
        // tables again.
        p->SetTableFlag(on ? 1 : 0);
    }
    int32_t cmyk() { return tree.fac()->FindProc("Offset CMYK")->GetInkSetId(); }
    const char *code = ColTransf::SpecialBookCode(0);
    // At 44 characters the text lies in memory of its own, so a pointer kept after its string is
    // gone would not go on reading the right name by luck.
    static constexpr const char *kLongName = "Press CMYK conversion table with a long name";
};

// A strategy whose tables a test can rebuild.
class TableStrategy : public ColTransfProof {
public:
    using ColTransfProof::ColTransfProof;
    // Makes the rebuild, which the tests cannot call on a ColTransfProof, callable from outside.
    void Rebuild(bool keep_selection) { BuildSpecialBookTables(keep_selection); }
};

TEST_F(SpecialBookTest, StrategiesOfferTheFactorysTablesAndKeepTheSelectionByName)
{
    SetTable("Offset CMYK", true);
    SetTable("Press CMYK", true);
    ASSERT_EQ(fac()->Synchronize(), 0);
    const std::vector<std::string> both = fac()->GetSpecialBookTables(code, cmyk()).first;
    ASSERT_EQ(both.size(), 2u);
    // The order of the factory's list is left open, so the position is looked up. If the name is
    // not first it must be second, which the next line confirms.
    const int32_t press = both[0] == "Press CMYK" ? 0 : 1;
    ASSERT_EQ(both[size_t(press)], "Press CMYK");

    TableStrategy t(lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3);
    EXPECT_EQ(t.message, "");
    EXPECT_EQ(t.specialBookTables[0], both);
    EXPECT_EQ(t.specialBookTableCount[0], 2);
    EXPECT_EQ(t.specialBookTableData[0].size(), 2u);
    // "Destination Profile" always follows the tables, so an index equal to the table count
    // selects it: 2 with two tables, 0 with none.
    std::vector<std::string> choices = both;
    choices.push_back("Destination Profile");
    EXPECT_EQ(t.specialBookChoices[0], choices);
    EXPECT_EQ(t.specialBookChoiceCount[0], 3);
    EXPECT_EQ(t.specialBookTableIndex[0], 2); // a new strategy starts on "Destination Profile"
    // The other book has no colour group, so no tables.
    EXPECT_EQ(t.specialBookTableCount[1], 0);
    EXPECT_EQ(t.specialBookChoices[1], std::vector<std::string>{"Destination Profile"});

    // The C interface answers from the same lists.
    int32_t count = -1;
    const std::vector<std::string> *offered = TCMS_ColtransfGetBookTables(&t, &count, code);
    ASSERT_NE(offered, nullptr);
    // The C interface counts the tables alone, so it gives 2 where the list of choices has 3.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(*offered, both);
    EXPECT_EQ(TCMS_ColtransfIsBookTableCustom(&t, code), 1);
    TCMS_ColtransfSetBookTable(&t, press, code);
    EXPECT_EQ(TCMS_ColtransfGetBookTableIndex(&t, code), press);
    EXPECT_EQ(TCMS_ColtransfIsBookTableCustom(&t, code), 0);
    EXPECT_STREQ(t.GetSpecialBookTableName(0), "Press CMYK");

    // The other table goes: the selection follows its name to its new position.
    SetTable("Offset CMYK", false);
    ASSERT_EQ(fac()->Synchronize(), 0);
    // The factory has to be brought up to date first, since the rebuild takes its tables from
    // there. Whether the selection stood at 0 or 1, it has to end at 0, the place of the one table
    // left.
    t.Rebuild(true);
    EXPECT_EQ(t.specialBookTables[0], std::vector<std::string>{"Press CMYK"});
    EXPECT_EQ(t.specialBookTableIndex[0], 0);
    EXPECT_STREQ(t.GetSpecialBookTableName(0), "Press CMYK");
    // The list is asked for again after the rebuild instead of reading through the earlier
    // pointer.
    EXPECT_EQ(*TCMS_ColtransfGetBookTables(&t, &count, code), std::vector<std::string>{"Press CMYK"});
    EXPECT_EQ(count, 1);

    // The selected table goes: "Destination Profile".
    SetTable("Press CMYK", false);
    ASSERT_EQ(fac()->Synchronize(), 0);
    t.Rebuild(true);
    EXPECT_EQ(t.specialBookTableCount[0], 0);
    EXPECT_TRUE(t.specialBookTableData[0].empty());
    EXPECT_EQ(t.specialBookChoices[0], std::vector<std::string>{"Destination Profile"});
    EXPECT_EQ(t.specialBookTableIndex[0], 0);
    EXPECT_STREQ(t.GetSpecialBookTableName(0), "");
    EXPECT_EQ(TCMS_ColtransfIsBookTableCustom(&t, code), 1);

    // Without keeping, a selection inside the new list stays where it is.
    SetTable("Offset CMYK", true);
    SetTable("Press CMYK", true);
    ASSERT_EQ(fac()->Synchronize(), 0);
    // The index is set by hand while the strategy still has no tables. After the rebuild there are
    // two, so 1 means the second table, neither the profile at 2 nor a match by name.
    t.specialBookTableIndex[0] = 1;
    t.Rebuild(false);
    EXPECT_EQ(t.specialBookTableIndex[0], 1);
    EXPECT_EQ(t.specialBookTableCount[0], 2);
}

TEST_F(SpecialBookTest, TheStoredSelectionIsReadBackOrResetWhenItsTableIsGone)
{
    SetTable("Press CMYK", true);
    ASSERT_EQ(fac()->Synchronize(), 0);
    ColTransfProof t(lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3);
    ASSERT_EQ(t.specialBookTableCount[0], 1);
    t.SelectSpecialBookTable(0, code);
    const std::string file = ColTransf::FilePath(lib(), "with table", "w");
    ASSERT_EQ(t.WriteColTransf(file.c_str(), "with table", 0), 0) << t.message;

    ColTransfProof read(lib(), "with table");
    EXPECT_EQ(read.message, "");
    // With one table, index 0 is that table and 1 would be the profile, so this shows that the
    // stored choice was read.
    EXPECT_EQ(read.specialBookTableIndex[0], 0);
    EXPECT_STREQ(read.GetSpecialBookTableName(0), "Press CMYK");

    // A strategy whose file could not be read makes its choices when asked for them.
    ColTransfProof unread(lib(), "no such strategy");
    EXPECT_TRUE(unread.specialBookChoices[0].empty());
    int32_t count = 0;
    const std::vector<std::string> *choices = unread.GetSpecialBookChoices(code, &count);
    ASSERT_NE(choices, nullptr);
    EXPECT_EQ(*choices, (std::vector<std::string>{"Press CMYK", "Destination Profile"}));
    EXPECT_EQ(count, 2);
    // One table is on offer, so 1 is the profile: no selection could be read, and the default
    // applies.
    EXPECT_EQ(unread.specialBookTableIndex[0], 1);

    SetTable("Press CMYK", false);
    ASSERT_EQ(fac()->Synchronize(), 0);
    // The file has not changed since it was written; only the table it refers to is gone.
    ColTransfProof gone(lib(), "with table");
    EXPECT_EQ(gone.message, "The Color Strategy refers to an unknown conversion table for ink book Velmora.\nThe "
                            "conversion table will be reset to default.");
    EXPECT_EQ(gone.messageIsWarning, 1);
    // No tables remain, so index 0 now stands for the profile, while in the first read it stood
    // for the table. The next check tells the two apart.
    EXPECT_EQ(gone.specialBookTableIndex[0], 0);
    EXPECT_EQ(gone.UsesSpecialBookProfile(code), 1);

    // A book of that code stored with a title of its own is named by that title.
    TIdb *idb = dynamic_cast<TIdb *>(lib()->GetIdb());
    // The cast gives null if the database is of another type, and the calls below go through this
    // pointer.
    ASSERT_NE(idb, nullptr);
    const double pct[1] = {100}, full[3] = {50, 60, 20}, paper[3] = {95, 0, -2};
    ASSERT_EQ(idb->CreateBook("dl", nullptr, 1, 2, 2, 2), 0);
    std::unique_ptr<TInk> ink(
        idb->NewMeasuredInkFromData("dl", "Red", "lab", 3, TInkMeasuredData{1, pct, full, paper}));
    ASSERT_NE(ink, nullptr);
    // The book is made under the working name "dl" and then stored under the special code with its
    // own title. The next strategy is built afterwards and so finds that title.
    ASSERT_EQ(idb->FlushBookAs("dl", code, "Velmora Guide", nullptr), 0);
    ColTransfProof titled(lib(), "with table");
    EXPECT_EQ(titled.message,
              "The Color Strategy refers to an unknown conversion table for ink book Velmora Guide.\nThe "
              "conversion table will be reset to default.");
}

TEST_F(SpecialBookTest, KindsWithoutSpecialBooksAndMissingDestinationsOfferNone)
{
    SetTable("Press CMYK", true);
    ASSERT_EQ(fac()->Synchronize(), 0);
    ColTransfSolvane solvane(lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3);
    EXPECT_EQ(solvane.specialBookTableCount[0], 0);
    EXPECT_EQ(solvane.specialBookChoices[0], std::vector<std::string>{"Destination Profile"});
    ColTransfDigital digital(lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3);
    EXPECT_EQ(digital.specialBookTableCount[0], 1);

    // Asking for the tables loads the destination only for the question and leaves the
    // strategy's message alone when it does not load.
    TProc *offset = tree.fac()->FindProc("Offset CMYK");
    // The count is taken before the strategy exists. Finding it unchanged at the end shows that
    // neither the strategy nor the rebuild holds on to the process.
    const int32_t uses = tree.fac()->GetReferenceCount(offset);
    TableStrategy t(lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3);
    // The strategy lets go of its processes, so the rebuild has to load the destination itself,
    // and dstProc must still be null afterwards.
    t.ReleaseProcs();
    t.Rebuild(true);
    EXPECT_EQ(t.specialBookTableCount[0], 1);
    EXPECT_EQ(t.dstProc, nullptr);
    EXPECT_EQ(tree.fac()->GetReferenceCount(offset), uses);
    ColTransfProof lost(lib(), "drvxu", "Offset CMYK", "not a process", 1, 0, 3);
    EXPECT_EQ(lost.message, "");
}

// An ink of a special book with a selected conversion table converts by its device values in
// the table's process, at the relative colorimetric intent.
TEST_F(SpecialBookTest, ASelectedConversionTableGivesTheInksDeviceValues)
{
    SetTable("Press CMYK", true);
    ASSERT_EQ(fac()->Synchronize(), 0);
    TableStrategy t(lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3);
    ASSERT_EQ(t.specialBookTables[0], std::vector<std::string>{"Press CMYK"});
    t.SelectSpecialBookTable(0, code);
    // A 0 confirms that the table is in use. With the profile selected the conversion below would
    // not test the table at all.
    ASSERT_EQ(t.UsesSpecialBookProfile(code), 0);

    // An ink of the special book (the spectrum of TCS05), given to the conversion as it is.
    auto spot = tree.ink("TCS", "TCS05");
    ASSERT_TRUE(spot);
    // Renaming the group is enough to make this ink count as one of the special book; the book on
    // disk stays without inks.
    ASSERT_EQ(spot->SetGroupName(code), 0);
    spot->SetName("Spot1");
    ASSERT_STREQ(spot->GetGroupName(), code);
    double device[64] = {};
    int32_t inks = 0;
    ASSERT_EQ(TInk_GetValue(spot.get(), "Press CMYK", device, &inks, 3, nullptr, 0, 0, 0, 0, nullptr, 0), 0);
    ASSERT_EQ(inks, 4);

    TInk *in_inks[1] = {spot.get()};
    ASSERT_EQ(t.InitConvert(in_inks, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t.message;
    // Convert() gets four output pointers below, so a larger count would lead it past the array.
    ASSERT_EQ(t.outputCount, 4);
    const uint8_t in[1] = {255};
    const uint8_t *ip[1] = {in};
    uint8_t o[4] = {};
    // Input and output are separate planes with one pointer for each ink: one plane in, four out,
    // each of a single byte here.
    uint8_t *op[4] = {&o[0], &o[1], &o[2], &o[3]};
    ASSERT_EQ(t.Convert(ip, op, 1), 0);
    t.EndConvert(false);
    // Output bytes run against the device values: 0 gives 255, 1 gives 0 and 0.25 gives 191.25. A
    // difference of one step allows for rounding to whole bytes.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(o[k], 255.0 * (1.0 - device[k]), 1.0) << "ink " << k;
}

// An advanced item of a special book lists the tables as they were when its method list was
// made, so that rebuilding the strategy's tables leaves it no names that are gone.
TEST_F(SpecialBookTest, AdvancedItemsKeepTheirTableNamesAcrossARebuild)
{
    SetTable(kLongName, true);
    ASSERT_EQ(fac()->Synchronize(), 0);
    TableStrategy t(lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3);
    ASSERT_EQ(t.specialBookTables[0], std::vector<std::string>{kLongName});
    t.SelectSpecialBookTable(0, code);
    ASSERT_EQ(t.AdvItemAdd(-1, "Spot 1", code, 0, 0, nullptr, nullptr), 0) << t.message;
    EXPECT_EQ(t.AdvItemGetMethodPosition(0), 0);
    // The item starts on the table selected in the strategy, which is why the selection is made
    // before the item is added.
    EXPECT_STREQ(t.AdvItemGetConversionTable(0), kLongName);

    SetTable(kLongName, false);
    ASSERT_EQ(fac()->Synchronize(), 0);
    // The rebuild drops the name from the strategy's own list, so from here on the item can rely
    // only on what it kept itself.
    t.Rebuild(true);
    ASSERT_EQ(t.specialBookTableCount[0], 0);
    int32_t count = 0;
    const char *const *methods = t.AdvItemGetMethodNames(0, &count);
    ASSERT_NE(methods, nullptr);
    // The list must have at least two entries, so methods[0] can be read and the item offers more
    // than the table that is gone.
    ASSERT_GE(count, 2);
    // The text is compared, not the address: the item has to own its copy of the name for this to
    // be readable after the rebuild.
    EXPECT_STREQ(methods[0], kLongName);
    EXPECT_STREQ(t.AdvItemGetConversionTable(0), kLongName);
}

} // namespace

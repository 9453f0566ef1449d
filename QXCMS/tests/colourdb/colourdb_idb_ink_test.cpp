// Inks: the ink stream as written and read, sharing of representations, scratch inks, kinds,
// opacity, and the ink-stream helpers.
#include "classicdb_test_util.h"
#include "colourdb_test_util.h"

#include "idb_ink.h"
#include "qxcms_test_util.h"
#include "tcoltransffac.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tidb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using cdbtest::DbTree;
using cdbtest::lab_ink;

namespace {

TInkSeries series(double substrate, double full)
{
    TInkSeries s;
    s.substrate = TInkColor{"spec", std::vector<double>(36, substrate)};
    s.concentrations = {50, 100};
    s.colors = {TInkColor{"spec", std::vector<double>(36, (substrate + full) / 2)},
                TInkColor{"spec", std::vector<double>(36, full)}};
    return s;
}

std::string text_of(const TInk &ink)
{
    std::ostringstream s;
    ink.Write(s);
    return s.str();
}

} // namespace

TEST(ColourDbInk, AMeasuredInkIsWrittenAsTheStreamSaysAndReadBack)
{
    DbTree t;
    TInk ink(t.lib.get(), "Orange 021", series(0.9, 0.4), series(0.5, 0.3), series(0.05, 0.1));
    ink.SetAbbreviation("O");
    const std::string text = text_of(ink);
    ASSERT_EQ(text.rfind("{version 0 @ENDINKFIELD inkrep RealInk { ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 17), " } @ENDINKFIELD }") << text;
    std::istringstream in(text + " tail");
    TInk back(t.lib.get());
    back.Read(in);
    ASSERT_TRUE(in.good());
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "tail");
    EXPECT_TRUE(back.IsRealInk());
    EXPECT_STREQ(back.GetName(), "Orange 021");
    EXPECT_STREQ(back.GetAbbreviation(), "O");
    EXPECT_EQ(text_of(back), text);
    int32_t raster = -1;
    EXPECT_EQ(back.GetNrOfRasterValues(&raster), 0);
    EXPECT_EQ(raster, 3); // two steps and the bare paper
    std::vector<double> tints;
    ASSERT_EQ(back.GetRasterTints(&tints), 0);
    EXPECT_EQ(tints, (std::vector<double>{0.0, 0.5, 1.0}));
    std::vector<TInkColor> on_black;
    ASSERT_EQ(back.GetRasterColorsOnBlack(&on_black, -1), 0);
    ASSERT_EQ(on_black.size(), 3u);
    EXPECT_EQ(on_black.front().values[0], 0.1); // full tone first
    EXPECT_EQ(on_black.back().values[0], 0.05); // the bare black last
}

TEST(ColourDbInk, StreamVariantsAreReadOrRefusedAsWritten)
{
    DbTree t;
    const std::string good = text_of(lab_ink(t.lib, 50, 20, -30, "Violet"));
    std::string version7 = good;
    version7.replace(version7.find("version 0"), 9, "version 7");
    std::string extra = good;
    extra.insert(1, "colour whatever text @ENDINKFIELD ");
    struct Case {
        const char *what;
        std::string text;
        bool read; // the ink holds the representation afterwards
        bool stream_ok;
        const char *message;
    };
    const Case cases[] = {
        {"as written", good, true, true, nullptr},
        {"another version", version7, true, true, nullptr},
        {"unknown field", extra, true, true, nullptr},
        {"no representation", "{version 0 @ENDINKFIELD inkrep  @ENDINKFIELD }", false, false,
         "reading stream failed when reading inkrep"},
        {"version without end", "{version 0 ", false, false, "reading stream failed when reading version"},
        {"no closing brace", good.substr(0, good.size() - 1), true, false, nullptr},
    };
    for (const Case &c : cases) {
        qxtest::ErrorCapture errors;
        std::istringstream in(c.text);
        TInk ink(t.lib.get());
        ink.Read(in);
        EXPECT_EQ(!ink.IsEmpty(), c.read) << c.what;
        EXPECT_EQ(!in.bad() && !in.fail(), c.stream_ok) << c.what;
        if (c.message) {
            EXPECT_TRUE(errors.saw(c.message)) << c.what;
        }
        if (c.read) {
            EXPECT_STREQ(ink.GetName(), "Violet") << c.what;
        }
    }
    // Text that does not start with a brace leaves ink and stream untouched.
    TInk keep = lab_ink(t.lib, 10, 0, 0, "Keep");
    std::istringstream in("  inkrep ColorInk");
    keep.Read(in);
    EXPECT_STREQ(keep.GetName(), "Keep");
    EXPECT_EQ(in.tellg(), 2);
}

TEST(ColourDbInk, AnEmptyInkWritesTwoBlanksBeforeTheEndMarker)
{
    DbTree t;
    TInk empty(t.lib.get());
    EXPECT_EQ(text_of(empty), "{version 0 @ENDINKFIELD inkrep  @ENDINKFIELD }");
    EXPECT_TRUE(empty.IsEmpty());
    int32_t n = 0;
    EXPECT_EQ(empty.GetNrOfRasterValues(&n), -1);
    EXPECT_EQ(lab_ink(t.lib, 50, 0, 0).GetNrOfRasterValues(&n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(empty.IsRealInk());
    EXPECT_EQ(empty.SetName("x"), -1);
    EXPECT_EQ(empty.GetOpacity(), 0);
}

TEST(ColourDbInk, SharingMovesUsesNotData)
{
    DbTree t;
    TInk a = lab_ink(t.lib, 50, 0, 0, "A");
    TInkRep *rep = a.GetInkRep();
    EXPECT_EQ(rep->GetUseCount(), 1);
    {
        TInk b(a);
        EXPECT_EQ(b.GetInkRep(), rep);
        EXPECT_EQ(rep->GetUseCount(), 2);
        TInk c = lab_ink(t.lib, 10, 0, 0, "C");
        c = a;
        EXPECT_EQ(rep->GetUseCount(), 3);
        c = c;
        EXPECT_EQ(rep->GetUseCount(), 3);
    }
    EXPECT_EQ(rep->GetUseCount(), 1);
    TInk *deep = a.DeepCopy();
    ASSERT_NE(deep, nullptr);
    EXPECT_NE(deep->GetInkRep(), rep);
    EXPECT_EQ(text_of(*deep), text_of(a));
    delete deep;
    EXPECT_TRUE(a.IsNamed("a", "")); // no group yet
}

TEST(ColourDbInk, NamesCompareWithoutCase)
{
    DbTree t;
    TInk ink = lab_ink(t.lib, 50, 0, 0, "Warm Red");
    ink.SetGroupName("Spot");
    EXPECT_TRUE(ink.IsNamed("WARM RED", "spot"));
    EXPECT_FALSE(ink.IsNamed("Warm", "Spot"));
}

TEST(ColourDbInk, OpacitiesWithinOneHundredthAreTheSame)
{
    DbTree t;
    struct Case {
        double a, b;
        bool same;
    };
    for (const Case &c : {Case{0.50, 0.51, true}, Case{0.50, 0.52, false}, Case{0.0, 0.0, true}}) {
        TInk x(t.lib.get(), nullptr, 0, "lab", c.a), y(t.lib.get(), nullptr, 0, "lab", c.b);
        EXPECT_EQ(x.SameOpacity(y), c.same) << c.a << " " << c.b;
    }
    TInk empty(t.lib.get());
    EXPECT_FALSE(empty.SameOpacity(empty));
    // A measured ink's opacity comes from its full tone on white and on black.
    TInk opaque(t.lib.get(), "O", series(0.9, 0.5), series(0.5, 0.5), series(0.05, 0.5));
    TInk clear(t.lib.get(), "T", series(0.9, 0.5), series(0.5, 0.3), series(0.05, 0.05));
    EXPECT_NEAR(opaque.GetOpacity(), 1.0, 1e-9);
    EXPECT_NEAR(clear.GetOpacity(), 0.0, 1e-9);
}

TEST(ColourDbInk, TheLastOutsideHolderOfAScratchInkTakesItOutOfTheScratchBook)
{
    DbTree t;
    TIdb db(t.lib.get());
    TInk ink = lab_ink(t.lib, 50, 0, 0);
    char name[260];
    ASSERT_EQ(db.AddToNonsaveable(&ink, "Temp", name), 0);
    EXPECT_STREQ(name, "Temp");
    TInk *held = db.GetInk("nonsaveable", "Temp");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetInkRep()->GetUseCount(), 3); // the group's ink, the book's handle, this one
    EXPECT_EQ(db.GetNrOfInksInBook("nonsaveable"), 1);
    delete held;
    EXPECT_EQ(db.GetNrOfInksInBook("nonsaveable"), 0);
    EXPECT_EQ(db.GetInk("nonsaveable", "Temp"), nullptr);
    // An ink of a saved book is only released.
    ASSERT_EQ(db.CreateBook("Kept", nullptr, 1, 1, 1, 0), 0);
    ASSERT_EQ(db.AddObjectToBook("Kept", 0, 0, 0, &ink, "K", false), 0);
    delete db.GetInk("Kept", "K");
    EXPECT_EQ(db.GetNrOfInksInBook("Kept"), 1);
}

TEST(ColourDbInk, StreamHelpersBoundWhatTheyRead)
{
    std::istringstream a("  { x");
    EXPECT_TRUE(cdbi_peek_open_brace(a));
    cdbi_read_open_brace(a);
    EXPECT_EQ(a.peek(), 'x');
    char buf[8];
    int32_t len = 0;
    std::istringstream b("abcdefghijkl@END rest");
    cdbi_read_until(b, buf, sizeof buf, "@END", &len);
    EXPECT_TRUE(b.good());
    EXPECT_EQ(len, 12);
    EXPECT_STREQ(buf, "abcdefg");
    std::istringstream c("no marker here");
    cdbi_read_until(c, "@END");
    EXPECT_TRUE(c.fail());
    // Only the length: every byte before the marker counts, however long the field.
    std::istringstream d(std::string(1000, 'x') + "@END");
    len = 0;
    cdbi_read_until(d, nullptr, 0, "@END", &len);
    EXPECT_FALSE(d.fail());
    EXPECT_EQ(len, 1000);
    // Raw bytes are appended to what the list holds, without the marker; the marker is only
    // looked for in what was read.
    std::string list = "@EN";
    std::istringstream rs(std::string("D\0\1 @END rest", 13));
    cdbi_read_raw_until(rs, list, "@END");
    EXPECT_FALSE(rs.fail());
    EXPECT_EQ(list, std::string("@END\0\1 ", 7));
    EXPECT_EQ(rs.get(), ' ');
    std::string none;
    std::istringstream f("no marker here");
    EXPECT_TRUE(cdbi_read_raw_until(f, none, "@END").fail());
    EXPECT_EQ(none, "no marker here");
    std::string bounded;
    std::istringstream g(std::string(100, 'y') + "@END");
    EXPECT_TRUE(cdbi_read_raw_until(g, bounded, "@END", 50).fail());
    std::string empty;
    std::istringstream h("abc");
    EXPECT_TRUE(cdbi_read_raw_until(h, empty, "").fail());
    std::ostringstream out;
    cdbi_write_int(-2, out);
    cdbi_write_real(0.5, out);
    cdbi_write_string("ink", out);
    const std::string bytes = out.str();
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xfe\xff\xff\xff", 4));
    EXPECT_EQ(bytes.substr(4, 4), std::string("\x3f\x00\x00\x00", 4));
    std::istringstream in(bytes);
    int32_t i = 0;
    double r = 0;
    std::string s;
    ASSERT_TRUE(cdbi_read_int(&i, in));
    ASSERT_TRUE(cdbi_read_real(&r, in));
    ASSERT_TRUE(cdbi_read_string(&s, in));
    EXPECT_EQ(i, -2);
    EXPECT_EQ(r, 0.5);
    EXPECT_EQ(s, "ink");
    // A length beyond the limit is refused before anything is allocated.
    std::ostringstream big;
    cdbi_write_int(0x7fffffff, big);
    std::istringstream bin(big.str());
    EXPECT_FALSE(cdbi_read_string(&s, bin));
}

namespace {

// Frees a colour handle at the end of a scope.
struct Handle {
    CDB_COLOR c;
    explicit Handle(CDB_COLOR color) : c(color) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { cdb_color_free(c); }
    TInkColor colour() const
    {
        TInkColor out;
        EXPECT_EQ(ink_color_from_handle(c, &out), 0);
        return out;
    }
};

} // namespace

TEST(ColourDbInk, ColoursComeOutAsHandlesOfTheirProcessAndValues)
{
    qxtest::ColourDbTree t;
    TInk real(t.library().get(), "Orange 021", series(0.9, 0.4), series(0.5, 0.3), series(0.05, 0.1));
    const struct {
        const char *what;
        CDB_COLOR (TInk::*get)() const;
        double value; // every sample of the spectrum
    } cases[] = {
        {"on white", &TInk::GetColourOnWhite, 0.4},         {"on grey", &TInk::GetColourOnGrey, 0.3},
        {"on black", &TInk::GetColourOnBlack, 0.1},         {"white paper", &TInk::GetWhiteSubstrateColour, 0.9},
        {"grey paper", &TInk::GetGreySubstrateColour, 0.5}, {"black paper", &TInk::GetBlackSubstrateColour, 0.05}};
    for (const auto &c : cases) {
        Handle h((real.*c.get)());
        ASSERT_NE(h.c, nullptr) << c.what;
        EXPECT_TRUE(cdb_color_is_spectral(h.c)) << c.what;
        EXPECT_EQ(h.colour().values, std::vector<double>(36, c.value)) << c.what;
    }
    // A colour-defined ink has a colour on white only.
    TInk lab = lab_ink(t.library(), 50, 10, -20, "L");
    for (const auto &c : cases) {
        Handle h((lab.*c.get)());
        EXPECT_EQ(h.c == nullptr, &c != &cases[0]) << c.what;
    }
    // An empty ink, and a colour whose value count is not its process's, give no handle.
    EXPECT_EQ(TInk(t.library().get()).GetColourOnWhite(), nullptr);
    EXPECT_EQ(ink_color_to_handle(t.library().get(), TInkColor{"lab", {50, 0}}), nullptr);
    EXPECT_EQ(ink_color_to_handle(t.library().get(), TInkColor{"no such process", {1}}), nullptr);
}

TEST(ColourDbInk, AColourSetFromAHandleWritesTheSameStreamAsTheValues)
{
    qxtest::ColourDbTree t;
    TInk from_values = lab_ink(t.library(), 62.5, -3.25, 40, "Y");
    TInk from_handle = lab_ink(t.library(), 10, 0, 0, "Y");
    const double lab[3] = {62.5, -3.25, 40};
    Handle h(cdbi_color_new(t.library().get(), nullptr, lab, "lab"));
    ASSERT_EQ(from_handle.SetColourOnWhite(h.c), 0);
    EXPECT_EQ(text_of(from_handle), text_of(from_values));
    EXPECT_EQ(TInk(t.library().get()).SetColourOnWhite(h.c), -1);
    EXPECT_EQ(from_handle.SetColourOnWhite(CDB_COLOR(nullptr)), -1);
    EXPECT_EQ(text_of(from_handle), text_of(from_values)) << "a refused colour changes nothing";
}

TEST(ColourDbInk, ValuesInOtherProcessesGoThroughTheColourConversion)
{
    qxtest::ColourDbTree t;
    TInk ink = lab_ink(t.library(), 55, -37, -50, "Cyan");
    double xyz[CDB_MAX_COORD] = {}, lab[CDB_MAX_COORD] = {};
    ASSERT_EQ(ink.GetValue("xyz", 0, xyz), 0);
    EXPECT_GT(xyz[2], xyz[0]); // a cyan: more blue than red
    TInk back(t.library().get(), xyz, 3, "xyz", 0);
    ASSERT_EQ(back.GetValue("lab", 0, lab), 0);
    EXPECT_NEAR(lab[0], 55, 1e-6);
    EXPECT_NEAR(lab[1], -37, 1e-6);
    EXPECT_NEAR(lab[2], -50, 1e-6);
    char proc[CDB_NAME_SIZE];
    double normalised[CDB_MAX_COORD] = {};
    ASSERT_EQ(ink.GetNormalizedValues(normalised, proc), 0);
    EXPECT_STREQ(proc, "lab");
    EXPECT_EQ(normalised[1], -37);
    // Device processes convert through the models' converter (here the tests' toy model).
    double cmyk[CDB_MAX_COORD] = {}, rgb[CDB_MAX_COORD];
    ASSERT_EQ(ink.GetValue("cmyk", 0, cmyk), 0);
    EXPECT_NEAR(cmyk[0], 100 * (1 - xyz[0] / 96.42), 1e-9); // paper 0, solid 100
    EXPECT_NEAR(cmyk[2], 100 * (1 - xyz[2] / 82.49), 1e-9);
    EXPECT_EQ(ink.GetRGBValue(0, rgb), -1) << "the tree has no \"rgb\" process";
    EXPECT_EQ(ink.GetValue("no such process", 0, rgb), -1);
    EXPECT_EQ(TInk(t.library().get()).GetValue("lab", 0, rgb), -1);
    EXPECT_EQ(TInk(t.library().get()).GetNormalizedValues(normalised, proc), -1);
}

// The print processes and the strategies of the test tree that use an ink, asked through the
// ink: the process factory finds "TCS Inks" over TCS09, TCS10 and TCS12, the strategy factory
// the spot-ink strategy that maps TCS01.
TEST(ColourDbInk, ProcessesAndStrategiesThatUseAnInkComeFromTheirFactories)
{
    qxtest::CmsTree tree;
    TLibrary *lib = tree.lib();
    ASSERT_NE(lib, nullptr);
    const TLibraryRef ref = lib->GetSharedPtr();
    ASSERT_NE(lib->GetProcFac(), nullptr);
    ASSERT_NE(lib->GetColTransfFac(), nullptr);
    TInk ten = lab_ink(ref, 55, -37, -50, "tcs10");
    std::vector<std::string> names{"stale"};
    EXPECT_FALSE(ten.ListProcesses(&names)) << "without a group";
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(ten.ListStrategies(nullptr)) << "without a group";
    ten.SetGroupName("tcs"); // names and groups compare ignoring case
    EXPECT_TRUE(ten.ListProcesses(&names));
    EXPECT_EQ(names, (std::vector<std::string>{"TCS Inks"}));
    EXPECT_TRUE(ten.ListProcesses(nullptr));
    // The process's ink is not named by a strategy outside it, but a strategy over the
    // process uses it.
    names = {"stale"};
    EXPECT_TRUE(ten.ListStrategies(&names));
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(std::count(names.begin(), names.end(), "stale"), 0);

    TInk one = lab_ink(ref, 48, 74, -3, "TCS01");
    one.SetGroupName("TCS");
    EXPECT_FALSE(one.ListProcesses(&names)) << "no print process prints TCS01";
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(one.ListStrategies(&names));
    EXPECT_EQ(names, (std::vector<std::string>{"Spot inks to CMYK"}));
    EXPECT_TRUE(one.ListStrategies(nullptr));

    TInk cyan = lab_ink(ref, 55, -37, -50, "cyan");
    cyan.SetGroupName("process");
    EXPECT_TRUE(cyan.ListProcesses(&names));
    EXPECT_NE(std::find(names.begin(), names.end(), "Offset CMYK"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "calibrator"), names.end()) << "a monitor process";

    TInk none = lab_ink(ref, 50, 0, 0, "nothing");
    none.SetGroupName("TCS");
    EXPECT_FALSE(none.ListProcesses(nullptr));
    EXPECT_FALSE(none.ListStrategies(&names));
    EXPECT_TRUE(names.empty());
}

TEST(ColourDbInk, EveryInkKeepsItsOwnInkType)
{
    DbTree t;
    TInk colour(t.lib.get(), TInkColor{"lab", {50, 10, 10}});
    EXPECT_EQ(colour.GetInkType(), kInkColor);
    const std::string plain = text_of(colour);
    EXPECT_EQ(plain.find(" type "), std::string::npos) << "a plain colour ink writes what it always wrote";
    ASSERT_EQ(colour.SetInkType(kInkSmartColour), 0);
    int32_t code = 0;
    ASSERT_EQ(colour.GetPrimaryDefinition(&code), 0);
    EXPECT_EQ(code, kInkSmartColour);
    // The type travels with the stream and with copies.
    std::istringstream in(text_of(colour));
    TInk back(t.lib.get());
    back.Read(in);
    EXPECT_TRUE(back.IsColourInk());
    EXPECT_EQ(back.GetInkType(), kInkSmartColour);
    std::unique_ptr<TInk> copy(back.DeepCopy());
    EXPECT_EQ(copy->GetInkType(), kInkSmartColour);
    // Measured inks: their primary definition, never "COLOR".
    TInk measured(t.lib.get(), "Spot", series(0.9, 0.2), TInkSeries(), TInkSeries());
    EXPECT_EQ(measured.SetInkType(kInkRaster), 0);
    EXPECT_EQ(measured.GetInkType(), kInkRaster);
    EXPECT_EQ(measured.SetInkType(kInkColor), -1);
    EXPECT_EQ(colour.SetInkType(9), -1);
    EXPECT_EQ(colour.SetInkType(0), -1);
    EXPECT_EQ(TInk(t.lib.get()).GetInkType(), -1);
    EXPECT_EQ(TInk(t.lib.get()).SetInkType(kInkColor), -1);
    // An unknown type code in a stream refuses the representation.
    std::string bad = text_of(colour);
    bad.replace(bad.find(" type 8"), 7, " type 42");
    std::istringstream damaged(bad);
    TInk none(t.lib.get());
    none.Read(damaged);
    EXPECT_TRUE(none.IsEmpty());
}

TEST(ColourDbInk, MeasuredColoursSetFromHandlesAndTheDataDerivedFromThem)
{
    qxtest::ColourDbTree t;
    TInk real(t.library().get(), "Orange 021", series(0.9, 0.4), series(0.5, 0.3), series(0.05, 0.1));
    auto spectrum = [&](double v) {
        const std::vector<double> s(36, v);
        return cdbi_color_new(t.library().get(), nullptr, s.data(), "spec");
    };
    const struct {
        const char *what;
        int32_t (TInk::*set)(CDB_COLOR);
        CDB_COLOR (TInk::*get)() const;
        double value;
    } cases[] = {{"on grey", &TInk::SetColourOnGrey, &TInk::GetColourOnGrey, 0.25},
                 {"on black", &TInk::SetColourOnBlack, &TInk::GetColourOnBlack, 0.08},
                 {"white paper", &TInk::SetWhiteSubstrateColour, &TInk::GetWhiteSubstrateColour, 0.92},
                 {"grey paper", &TInk::SetGreySubstrateColour, &TInk::GetGreySubstrateColour, 0.55},
                 {"black paper", &TInk::SetBlackSubstrateColour, &TInk::GetBlackSubstrateColour, 0.04}};
    for (const auto &c : cases) {
        Handle given(spectrum(c.value));
        ASSERT_EQ((real.*c.set)(given.c), 0) << c.what;
        Handle back((real.*c.get)());
        EXPECT_EQ(back.colour().values, std::vector<double>(36, c.value)) << c.what;
    }
    // The full tone on white stays the ink's colour; the opacity follows the series on Update.
    const double before = real.GetOpacity();
    Handle darker(spectrum(0.02));
    ASSERT_EQ(real.SetColourOnBlack(darker.c), 0);
    real.Update();
    EXPECT_NE(real.GetOpacity(), before);
    std::vector<double> steps;
    EXPECT_EQ(real.GetRasterSteps(&steps), 2);
    EXPECT_EQ(steps, (std::vector<double>{50, 100}));
    double xyz[6] = {};
    ASSERT_EQ(real.GetXYZOnSubstrate(t.library()->GetIlluminant(), t.library()->GetObserver(), 1, xyz), 0);
    EXPECT_NEAR(xyz[4] / xyz[1], 0.92 / 0.4, 1e-3) << "the paper against the ink on it";
    EXPECT_FALSE(real.HasExtraMeasurements());
    EXPECT_EQ(real.SetExtraMeasurements(true), 0);
    EXPECT_TRUE(real.HasExtraMeasurements());
    // Colour-defined and empty inks take none of it.
    TInk lab = lab_ink(t.library(), 50, 10, -20, "L");
    Handle any(spectrum(0.5));
    EXPECT_EQ(lab.SetColourOnGrey(any.c), -1);
    EXPECT_EQ(lab.GetRasterSteps(&steps), 0);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(lab.GetXYZOnSubstrate(t.library()->GetIlluminant(), t.library()->GetObserver(), 1, xyz), -1);
    TInk empty(t.library().get());
    EXPECT_EQ(empty.SetWhiteSubstrateColour(any.c), -1);
    EXPECT_EQ(empty.SetExtraMeasurements(true), -1);
    EXPECT_EQ(empty.GetNoObject(), nullptr);
    TObj *pit = nullptr;
    EXPECT_EQ(empty.GetPit(&pit), -1);
}

// Reals are written as printf's "%.17g" writes them: ink values (spectra, tints, Lab) over the
// whole range of magnitudes, ties, values next to powers of ten and the values outside the
// exactly computed range.
TEST(ColourDbInkStream, RealsAreWrittenAsPrintfWritesThemWith17Digits)
{
    auto check = [](double v) {
        char expected[64], got[40];
        std::snprintf(expected, sizeof expected, "%.17g", v);
        const size_t n = cdbi_format_real17(v, got);
        return std::string(got, n) == expected;
    };
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.5,
                                  100.0,
                                  0.88,
                                  0.2265,
                                  1e-6,
                                  9.9999999999999995e-7,
                                  1e-5,
                                  1e-4,
                                  0.001,
                                  0.01,
                                  0.1,
                                  10.0,
                                  1e15,
                                  1e16,
                                  4503599627370495.5,
                                  4503599627370496.0,
                                  1e17,
                                  1e300,
                                  5e-324,
                                  2.2250738585072014e-308,
                                  -37.5,
                                  -0.25,
                                  0.30000000000000004,
                                  123456789.125,
                                  99.999999999999986,
                                  std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::max()};
    for (int k = -8; k <= 17; ++k)
        for (double f : {1.0, 9.9999999999999982, 5.0, 1.0000000000000002}) {
            values.push_back(f * std::pow(10.0, k));
            values.push_back(std::nextafter(f * std::pow(10.0, k), 0.0));
            values.push_back(std::nextafter(f * std::pow(10.0, k), 1e300));
        }
    for (int i = 0; i <= 10000; ++i) {
        values.push_back(i / 10000.0); // reflectances with four digits
        values.push_back(i / 100.0);   // percentages
        values.push_back(0.88 * std::pow((i + 1) / 10001.0 / 0.88, 0.25 * (i % 4 + 1)));
    }
    uint64_t state = 88172645463325252ull; // every bit pattern of a finite real
    for (int i = 0; i < 200000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double v;
        std::memcpy(&v, &state, sizeof v);
        if (std::isfinite(v))
            values.push_back(v);
        // and magnitudes of the exactly computed range
        values.push_back(std::ldexp(double(state >> 11), -53) * std::pow(10.0, double(int(state % 23) - 7)));
    }
    // Twice: the second round finds the texts of the first kept, except where values shared
    // a slot, and the kept texts must be the same.
    int wrong = 0;
    for (int round = 0; round < 2; ++round)
        for (double v : values)
            if (!check(v) && ++wrong <= 5) {
                char text[64];
                std::snprintf(text, sizeof text, "%a", v);
                ADD_FAILURE() << "value " << text << " in round " << round;
            }
    EXPECT_EQ(wrong, 0);
}

// Decimals of up to four places are written from a table made once, every other value as
// before: each k / 10000 for k = 0..10000 and its neighbours on both sides, the same decimals
// made as the reader makes them (digits / 10^places), negative zero and negatives, values above
// 1 and the special values, alone and as the values of colours, against "%.17g".
TEST(ColourDbInkStream, DecimalsOfFourPlacesAreWrittenAsPrintfWritesThem)
{
    std::vector<double> values = {-0.0,
                                  std::nextafter(0.0, 1.0),
                                  std::nextafter(1.0, 2.0),
                                  1.00005,
                                  1.0001,
                                  2.0,
                                  100.0,
                                  -1.0,
                                  -0.5,
                                  -0.0001,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min()};
    for (int k = 0; k <= 10000; ++k) {
        const double v = k / 10000.0;
        values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, 2.0), -v, v + 1.0, v * 100.0});
        if (k % 10 == 0)
            values.push_back((k / 10) / 1000.0);
        if (k % 100 == 0)
            values.push_back((k / 100) / 100.0);
        values.push_back(k / 100000.0);
    }
    auto printed = [](double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", v);
        return std::string(text);
    };
    int wrong = 0;
    for (int round = 0; round < 2; ++round)
        for (double v : values) {
            char got[40];
            const size_t n = cdbi_format_real17(v, got);
            if (std::string(got, n) != printed(v) && ++wrong <= 5) {
                char text[64];
                std::snprintf(text, sizeof text, "%a", v);
                ADD_FAILURE() << "value " << text << ": " << std::string(got, n) << " wanted " << printed(v);
            }
        }
    // The same values as the values of colours (36 each, the last one shorter).
    DbTree t;
    for (size_t at = 0; at < values.size(); at += 36) {
        TInkColor c{"spec", {}};
        std::string want = " white 4:spec " + std::to_string(std::min<size_t>(36, values.size() - at));
        for (size_t i = at; i < values.size() && i < at + 36; ++i) {
            c.values.push_back(values[i]);
            want += " " + printed(values[i]);
        }
        want += " }";
        TColInk ink(t.lib.get(), c);
        std::string text;
        ink.AppendText(text, nullptr);
        if ((text.size() < want.size() || text.compare(text.size() - want.size(), want.size(), want) != 0) &&
            ++wrong <= 5)
            ADD_FAILURE() << "colour at " << at << ": " << text << "\nwanted the end" << want;
    }
    EXPECT_EQ(wrong, 0);
}

// A colour's values are written as "%.17g" writes each, though the texts of whole colours and
// of single values are kept and copied when they come again: colours of every length up to
// beyond the largest a stored colour holds, values over the whole range (subnormals, powers of
// ten and their neighbours, ties, negative zero, values that round up to the next power of
// ten), colours written again and again, colours that differ from a kept one in one value or
// in the sign of a zero only, and more distinct values than are kept, written twice.
TEST(ColourDbInkStream, ColoursAreWrittenAsPrintfWritesEachValue)
{
    DbTree t;
    auto expected = [](const TInkColor &c) {
        std::string s =
            " white " + std::to_string(c.process.size()) + ":" + c.process + " " + std::to_string(c.values.size());
        for (double v : c.values) {
            char text[64];
            std::snprintf(text, sizeof text, " %.17g", v);
            s += text;
        }
        return s + " }";
    };
    int wrong = 0;
    auto check = [&](const TInkColor &c) {
        TColInk ink(t.lib.get(), c);
        std::string text;
        ink.AppendText(text, nullptr);
        const std::string want = expected(c);
        if ((text.size() < want.size() || text.compare(text.size() - want.size(), want.size(), want) != 0) &&
            ++wrong <= 5)
            ADD_FAILURE() << "colour of " << c.values.size() << " values: " << text << "\nwanted the end" << want;
    };
    std::vector<double> special = {0.0,
                                   -0.0,
                                   5e-324,
                                   2.2250738585072009e-308,
                                   2.2250738585072014e-308,
                                   1e-6,
                                   9.9999999999999995e-7,
                                   0.5,
                                   0.2265,
                                   0.88,
                                   0.30000000000000004,
                                   99.999999999999986,
                                   9.9999999999999982,
                                   123456789.125,
                                   4503599627370495.5,
                                   4503599627370496.0,
                                   1e17,
                                   1e300,
                                   -37.5,
                                   std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::infinity()};
    for (int k = -12; k <= 22; ++k) {
        const double p = std::pow(10.0, k);
        special.insert(special.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, 1e308), -p, 0.5 * p, 2.5 * p});
    }
    // Colours of every length (the shortest and the longest are not kept) made of the special
    // values, each written twice in a row and all again afterwards.
    std::vector<TInkColor> colours;
    for (size_t n = 0; n <= size_t(kInkColorMaxValues) + 4; ++n) {
        TInkColor c{n % 2 ? "spec" : "", {}};
        for (size_t i = 0; i < n; ++i)
            c.values.push_back(special[(n * 7 + i * 13) % special.size()]);
        colours.push_back(c);
    }
    // Colours that share the four values that choose a kept colour's place, differing in one
    // value or in the sign of a zero only.
    TInkColor spectrum{"spec", std::vector<double>(36, 0.0)};
    for (size_t i = 0; i < 36; ++i)
        spectrum.values[i] = (i + 1) / 37.0;
    colours.push_back(spectrum);
    for (size_t i : {1u, 5u, 13u, 20u, 34u}) {
        TInkColor other = spectrum;
        other.values[i] = std::nextafter(other.values[i], 1.0);
        colours.push_back(other);
        colours.push_back(spectrum);
        other.values[i] = 0.0;
        colours.push_back(other);
        other.values[i] = -0.0;
        colours.push_back(other);
    }
    for (int round = 0; round < 2; ++round)
        for (const TInkColor &c : colours) {
            check(c);
            check(c);
        }
    // More distinct reflectances of four decimals and their resampled neighbours than are kept,
    // as spectra, written twice: kept texts are replaced and found again.
    std::vector<TInkColor> spectra;
    for (int k = 0; k < 4000; ++k) {
        TInkColor c{"spec", std::vector<double>(36)};
        for (int b = 0; b < 36; ++b) {
            const int four = (k * 36 + b) * 7919 % 100001;
            c.values[size_t(b)] = b % 2 ? four / 100000.0 : 0.88 * std::pow(four / 100001.0 / 0.88, 0.75);
        }
        spectra.push_back(c);
    }
    for (int round = 0; round < 2; ++round)
        for (const TInkColor &c : spectra)
            check(c);
    EXPECT_EQ(wrong, 0);
}

namespace {

// The stream text of a representation field by field as the stream describes it, with the
// reals as "%.17g" writes them and the counts as std::to_string writes them.
std::string real17_text(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string text_field(const std::string &s) { return std::to_string(s.size()) + ":" + s; }

std::string colour_field(const TInkColor &c)
{
    std::string s = text_field(c.process) + " " + std::to_string(c.values.size());
    for (double v : c.values)
        s += " " + real17_text(v);
    return s;
}

std::string common_fields(const TInkRep &rep, const char *group, double opacity)
{
    TInkColor white;
    rep.GetColourOnWhite(&white);
    return "name " + text_field(rep.GetName()) + " abbr " + text_field(rep.GetAbbreviation()) + " group " +
           text_field(group ? group : rep.GetGroupName()) + " pit " + text_field(rep.GetPitName()) + " opacity " +
           real17_text(opacity) + " white " + colour_field(white);
}

std::string real_ink_text(const TRealInk &ink, const char *group, double opacity)
{
    std::string s =
        "{ " + common_fields(ink, group, opacity) + " primdef " + std::to_string(ink.GetPrimaryDefinition());
    for (int k = 0; k < 3; ++k) {
        const TInkSeries &series = ink.Series(k);
        s += " series " + std::to_string(k) + " " + colour_field(series.substrate) + " " +
             std::to_string(series.colors.size());
        for (size_t i = 0; i < series.colors.size(); ++i)
            s += " " + real17_text(i < series.concentrations.size() ? series.concentrations[i] : 100.0) + " " +
                 colour_field(series.colors[i]);
    }
    if (!ink.RecipeStream().empty()) {
        s += " recipe " + std::to_string(2 * ink.RecipeStream().size()) + ":";
        for (unsigned char c : ink.RecipeStream()) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", c);
            s += hex;
        }
    }
    return s + " }";
}

bool has_line_break(const std::string &s) { return s.find_first_of("\r\n") != std::string::npos; }

} // namespace

// A text's answer whether it holds a line break is found eight bytes at a time: texts of 0 to 40
// bytes of each filler (the bytes next to the line breaks, their high-bit twins, zero and 255)
// with no break and with a '\n' or a '\r' at each place, against a search byte by byte; the
// text is written all the same.
TEST(ColourDbInkStream, LineBreaksAreFoundAtEveryPlaceOfATextOfAnyLength)
{
    DbTree t;
    int wrong = 0;
    auto check = [&](const std::string &process) {
        TColInk ink(t.lib.get(), TInkColor{process, {}});
        std::string text;
        const bool one_line = ink.AppendText(text, nullptr);
        const bool breaks = process.find_first_of("\r\n") != std::string::npos;
        const std::string field = " white " + std::to_string(process.size()) + ":" + process + " 0 }";
        if ((one_line == breaks || text.size() < field.size() ||
             text.compare(text.size() - field.size(), field.size(), field) != 0) &&
            ++wrong <= 5)
            ADD_FAILURE() << "text of " << process.size() << " bytes, breaks " << breaks << ": " << text;
    };
    for (char filler : {'a', '\0', '\t', '\v', '\f', '\x0e', '\x8a', '\x8d', '\x7f', '\xff'})
        for (size_t n = 0; n <= 40; ++n) {
            const std::string plain(n, filler);
            check(plain);
            for (size_t at = 0; at < n; ++at)
                for (char line_break : {'\n', '\r'}) {
                    std::string broken = plain;
                    broken[at] = line_break;
                    check(broken);
                }
        }
    check(std::string(255, 'x'));
    check(std::string(254, 'x') + "\n");
    check(std::string(254, 'x') + "\r");
    EXPECT_EQ(wrong, 0);
}

// Measured and colour-defined inks are written field by field as the stream says, appended to
// what the text held: empty inks and series, texts empty, of one byte, with line breaks (the
// answer is then false, the text written all the same) and of 255 bytes, a group name standing
// for the ink's own, colours of 0 to 100 values (shorter and longer than a kept colour),
// special values, fewer concentrations than colours, a recipe of every byte, and series of
// many steps whose text is larger than most.
TEST(ColourDbInkStream, InkTextsAreWrittenFieldByField)
{
    DbTree t;
    const std::vector<double> special = {0.0,
                                         -0.0,
                                         1e-300,
                                         5e-324,
                                         0.88,
                                         0.2265,
                                         99.999999999999986,
                                         1e17,
                                         -37.5,
                                         0.30000000000000004,
                                         1e300,
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN()};
    auto colour = [&](const char *process, size_t n, size_t seed) {
        TInkColor c{process, {}};
        for (size_t i = 0; i < n; ++i)
            c.values.push_back(i % 5 == 4 ? special[(seed + i) % special.size()]
                                          : (seed * 37 + i * 11) % 10001 / 10000.0);
        return c;
    };
    const std::string long_text(255, 'x');
    struct Case {
        const char *name, *abbr, *group_name, *pit, *group;
        std::vector<size_t> lengths; // of the colours on white; the substrate takes the first
        size_t steps;                // colours of each series
        size_t concentrations;       // of each series
        std::string recipe;
    };
    std::string every_byte;
    for (int c = 0; c < 256; ++c)
        every_byte += char(c);
    const std::vector<Case> cases = {
        {"", "", "", "", nullptr, {}, 0, 0, ""},
        {"A", "B", "C", "D", nullptr, {36}, 1, 1, ""},
        {"Orange 021", "O", "basic", "offset", "Library 7", {36, 36, 36}, 4, 4, ""},
        {"Line\nbreak", "", "g", "", nullptr, {36}, 2, 2, ""},
        {"name", "cr\r", "g", "", "other", {3}, 3, 1, ""},
        {"name", "", "g", "pit\n", nullptr, {0, 1, 3, 4, 5}, 5, 0, "r"},
        {long_text.c_str(),
         long_text.c_str(),
         long_text.c_str(),
         long_text.c_str(),
         long_text.c_str(),
         {37, 72, 100},
         3,
         2,
         every_byte},
        {"many steps", "", "g", "", nullptr, {36, 100}, 101, 101, ""},
        {"many long", "", "g", "", "grp", {100}, 101, 50, every_byte + every_byte},
    };
    int wrong = 0;
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case &c = cases[k];
        TInkSeries series[3];
        for (int s = 0; s < 3; ++s) {
            const size_t length = c.lengths.empty() ? 0 : c.lengths[size_t(s) % c.lengths.size()];
            if (s != 1)
                series[s].substrate = colour(s == 2 ? "" : "spec", length, k + size_t(s));
            for (size_t i = 0; i < c.steps; ++i) {
                const size_t n = c.lengths.empty() ? 0 : c.lengths[i % c.lengths.size()];
                series[s].colors.push_back(colour(i % 3 == 1 ? "lab" : "spec", n, k * 7 + i + size_t(s)));
            }
            for (size_t i = 0; i < c.concentrations; ++i)
                series[s].concentrations.push_back(i % 4 == 3 ? special[i % special.size()] : 100.0 * (i + 1) / 3);
        }
        TRealInk ink(t.lib.get(), c.name, series[0], series[1], series[2]);
        ink.SetAbbreviation(c.abbr);
        ink.SetGroupName(c.group_name);
        ink.SetPitName(c.pit);
        const double opacity = k % 2 ? 0.25 * double(k) : special[k % special.size()];
        ink.SetOpacity(opacity);
        ink.SetRecipeStream(c.recipe);
        if (k % 3 == 1)
            ink.SetPrimaryDefinition(kInkSmartColour);
        bool breaks = has_line_break(c.name) || has_line_break(c.abbr) || has_line_break(c.pit) ||
                      has_line_break(c.group ? c.group : c.group_name);
        for (int i = 0; i < 3; ++i) {
            breaks = breaks || has_line_break(series[i].substrate.process);
            for (const TInkColor &col : series[i].colors)
                breaks = breaks || has_line_break(col.process);
        }
        for (int round = 0; round < 2; ++round) {
            std::string text = "before";
            const bool one_line = ink.AppendText(text, c.group);
            const std::string want = "before" + real_ink_text(ink, c.group, opacity);
            if ((text != want || one_line == breaks) && ++wrong <= 3)
                ADD_FAILURE() << "measured ink " << k << " in round " << round << ":\n" << text << "\nwanted\n" << want;
        }
        // The same names and colour as a colour-defined ink, within an ink's text.
        TInkColor on_white;
        ink.GetColourOnWhite(&on_white);
        TColInk col(t.lib.get(), on_white);
        col.SetName(c.name);
        col.SetAbbreviation(c.abbr);
        col.SetGroupName(c.group_name);
        col.SetPitName(c.pit);
        col.SetOpacity(opacity);
        if (k % 2)
            col.SetInkType(kInkBasic);
        std::string text;
        const bool one_line = col.AppendText(text, c.group);
        std::string want = "{ " + common_fields(col, c.group, opacity);
        if (k % 2)
            want += " type " + std::to_string(kInkBasic);
        want += " }";
        const bool colour_breaks = has_line_break(c.name) || has_line_break(c.abbr) || has_line_break(c.pit) ||
                                   has_line_break(c.group ? c.group : c.group_name) || has_line_break(on_white.process);
        if ((text != want || one_line == colour_breaks) && ++wrong <= 3)
            ADD_FAILURE() << "colour ink " << k << ":\n" << text << "\nwanted\n" << want;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ColourDbInk, AnInkMadeFromItsColoursOnThreeBackgroundsIsABlackAndWhiteMeasuredInk)
{
    qxtest::ColourDbTree t;
    auto spectrum = [&](double v) {
        const std::vector<double> s(36, v);
        return cdbi_color_new(t.library().get(), nullptr, s.data(), "spec");
    };
    Handle on_white(spectrum(0.4)), white(spectrum(0.9)), on_grey(spectrum(0.3)), grey(spectrum(0.5)),
        on_black(spectrum(0.1)), black(spectrum(0.05));
    TInk ink(t.library().get(), on_white.c, white.c, on_grey.c, grey.c, on_black.c, black.c);
    ASSERT_FALSE(ink.IsEmpty());
    EXPECT_TRUE(ink.IsRealInk());
    int32_t code = 0;
    ASSERT_EQ(ink.GetPrimaryDefinition(&code), 0);
    EXPECT_EQ(code, kInkBlackAndWhite);
    EXPECT_STREQ(ink.GetName(), "");
    // The bare substrate (concentration 0) and the full tone (100) on each background.
    int32_t n = 0;
    ASSERT_EQ(ink.GetNrOfRasterValues(&n), 0);
    EXPECT_EQ(n, 2);
    std::vector<double> steps;
    EXPECT_EQ(ink.GetRasterSteps(&steps), 1);
    EXPECT_EQ(steps, std::vector<double>{100});
    const struct {
        CDB_COLOR (TInk::*get)() const;
        double value;
    } cases[] = {{&TInk::GetColourOnWhite, 0.4},       {&TInk::GetColourOnGrey, 0.3},
                 {&TInk::GetColourOnBlack, 0.1},       {&TInk::GetWhiteSubstrateColour, 0.9},
                 {&TInk::GetGreySubstrateColour, 0.5}, {&TInk::GetBlackSubstrateColour, 0.05}};
    for (const auto &c : cases) {
        Handle h((ink.*c.get)());
        ASSERT_NE(h.c, nullptr) << c.value;
        EXPECT_EQ(h.colour().values, std::vector<double>(36, c.value));
    }
    // It is written and read back as any measured ink.
    const std::string text = text_of(ink);
    EXPECT_NE(text.find("RealInk"), std::string::npos);
    TInk back(t.library().get());
    std::istringstream in(text);
    back.Read(in);
    ASSERT_FALSE(back.IsEmpty());
    EXPECT_EQ(text_of(back), text);
    // A missing colour gives an ink without representation.
    TInk missing(t.library().get(), on_white.c, white.c, nullptr, grey.c, on_black.c, black.c);
    EXPECT_TRUE(missing.IsEmpty());
}

TEST(ColourDbInk, InksFromMeasurementsFromSpectraAndAsTints)
{
    qxtest::ColourDbTree t;
    TLibrary *lib = t.library().get();
    // Lab measurements on white at 100 and 50 (any order) over the paper.
    const double pct[2] = {100, 50};
    const double lab[6] = {50, 60, -20, 70, 30, -10};
    const double paper[3] = {95, 0, 2};
    const TInkMeasuredData white{2, pct, lab, paper};
    TInk measured(lib, "Rubine", "house", "lab", 3, white, {}, {});
    ASSERT_FALSE(measured.IsEmpty());
    EXPECT_TRUE(measured.IsRealInk());
    EXPECT_STREQ(measured.GetName(), "Rubine");
    EXPECT_STREQ(measured.GetGroupName(), "house");
    std::vector<double> steps;
    ASSERT_EQ(measured.GetRasterSteps(&steps), 2);
    EXPECT_EQ(steps, (std::vector<double>{50, 100}));
    {
        Handle full(measured.GetColourOnWhite());
        ASSERT_NE(full.c, nullptr);
        EXPECT_EQ(full.colour().values, (std::vector<double>{50, 60, -20}));
        Handle sub(measured.GetWhiteSubstrateColour());
        EXPECT_EQ(sub.colour().values, (std::vector<double>{95, 0, 2}));
    }
    // Unusable measurements give an ink without representation.
    const double zero[1] = {0};
    const double twice[2] = {50, 50};
    const struct {
        const char *what;
        const char *process;
        int32_t count;
        TInkMeasuredData data;
    } bad[] = {{"a count lab cannot hold", "lab", 4, white},
               {"no step on white", "lab", 3, {0, pct, lab, paper}},
               {"a percentage of 0", "lab", 3, {1, zero, lab, paper}},
               {"one percentage twice", "lab", 3, {2, twice, lab, paper}},
               {"no substrate", "lab", 3, {2, pct, lab, nullptr}},
               {"no process", "", 3, white}};
    for (const auto &b : bad) {
        TInk ink(lib, "Rubine", "house", b.process, b.count, b.data, {}, {});
        EXPECT_TRUE(ink.IsEmpty()) << b.what;
    }

    // From spectra: one step on white and on black, none on grey.
    const std::vector<double> ink_w(36, 0.4), sub_w(36, 0.9), ink_k(36, 0.1), sub_k(36, 0.05);
    const double full[1] = {100};
    TInk spectral(lib, "Sky", TInkMeasuredData{1, full, ink_w.data(), sub_w.data()}, TInkMeasuredData{},
                  TInkMeasuredData{1, full, ink_k.data(), sub_k.data()});
    ASSERT_FALSE(spectral.IsEmpty());
    EXPECT_TRUE(spectral.HasSpectrum());
    {
        Handle on_white(spectral.GetColourOnWhite()), on_black(spectral.GetColourOnBlack());
        ASSERT_NE(on_white.c, nullptr);
        ASSERT_NE(on_black.c, nullptr);
        EXPECT_EQ(on_white.colour().values, ink_w);
        EXPECT_EQ(on_black.colour().values, ink_k);
    }
    const double dark = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> unmeasured = ink_w;
    unmeasured[7] = dark;
    TInk cut(lib, "Sky", TInkMeasuredData{1, full, unmeasured.data(), sub_w.data()}, {}, {});
    EXPECT_TRUE(cut.IsEmpty()) << "a spectrum with a value that is no number";

    // A tint at 75: the step at 50 rescaled to 66.67, the full tone halfway between 50 and 100.
    TInk tint(measured, 75, "offset");
    ASSERT_FALSE(tint.IsEmpty());
    EXPECT_STREQ(tint.GetName(), "Rubine 75%");
    EXPECT_STREQ(tint.GetGroupName(), "house");
    EXPECT_EQ(tint.GetLibrary().get(), measured.GetLibrary().get());
    char pit[64] = {};
    tint.GetPitName(pit, sizeof pit);
    EXPECT_STREQ(pit, "offset");
    ASSERT_EQ(tint.GetRasterSteps(&steps), 2);
    EXPECT_NEAR(steps[0], 50 * 100 / 75.0, 1e-9);
    EXPECT_EQ(steps[1], 100);
    {
        Handle at(tint.GetColourOnWhite());
        ASSERT_NE(at.c, nullptr);
        const std::vector<double> v = at.colour().values;
        ASSERT_EQ(v.size(), 3u);
        EXPECT_NEAR(v[0], 60, 1e-9);
        EXPECT_NEAR(v[1], 45, 1e-9);
        EXPECT_NEAR(v[2], -15, 1e-9);
    }
    for (double out_of_range : {0.0, -5.0, 100.5}) {
        TInk none(measured, out_of_range, nullptr);
        EXPECT_TRUE(none.IsEmpty()) << out_of_range;
    }
    const double cmyk[4] = {10, 20, 30, 0};
    TInk colour_ink(lib, cmyk, 4, "cmyk", 1.0);
    TInk colour_tint(colour_ink, 50, nullptr);
    EXPECT_TRUE(colour_tint.IsEmpty()) << "a colour-defined ink has no measured steps to tint";
}

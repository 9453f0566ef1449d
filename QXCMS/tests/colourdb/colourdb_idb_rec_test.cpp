// Kubelka-Munk data of measured inks and ink recipes: interpolation over concentrations,
// prediction on three backgrounds, matching a target, and the recipe stream.
#include "classicdb_test_util.h"
#include "qxcms_test_util.h"
#include "cdb_data.h"
#include "cdbi.h"
#include "idb_ink.h"
#include "idb_rec.h"
#include "tcdb_base.h"
#include "tidb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

double ks(double r) { return (1 - r) * (1 - r) / (2 * r); }
double refl(double k) { return 1 + k - std::sqrt(k * k + 2 * k); }

// A synthetic measured ink: substrate reflectance s, K/S increment growing linearly with the
// concentration (percent) at a slope per wavelength.
TInkSeries series(double s, double strength)
{
    // The three steps follow K/S = ks(s) + strength * (1 + w % 7) * c / 100, so a test can state
    // the expected value at any step in closed form. With strength 0.8, wavelength index 3 and
    // concentration 50 the increment is 0.8 * 4 * 0.5 = 1.6.
    TInkSeries out;
    out.substrate = {"spec", std::vector<double>(36, s)};
    for (double c : {25.0, 50.0, 100.0}) {
        std::vector<double> r(36);
        // The factor 1 + w % 7 runs from 1 to 7 and starts again, so the spectrum is not flat and
        // a mixed-up wavelength index shows in most checks. Index 0 has factor 1 and index 3 has
        // factor 4, the two the tests look at.
        for (int w = 0; w < 36; ++w)
            r[size_t(w)] = refl(ks(s) + strength * (1 + w % 7) * c / 100);
        // Concentrations and colours are parallel lists: the entry at one index belongs to the
        // entry at the same index in the other, so both must grow together.
        out.concentrations.push_back(c);
        out.colors.push_back({"spec", r});
    }
    return out;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own tree and its
// own error capture, and the book names of one test cannot clash with those of another. The colour
// handles from spec belong to the caller, who frees them with cdb_color_free.
struct Recipes : ::testing::Test {
    qxtest::ColourDbTree tree;
    qxtest::ErrorCapture errors;
    TLibrary *lib() { return tree.library().get(); }
    CDB_COLOR spec(double v) { return spec(std::vector<double>(36, v)); }
    CDB_COLOR spec(std::vector<double> v) { return cdbi_color_new(lib(), nullptr, v.data(), "spec"); }
};

} // namespace

TEST_F(Recipes, KSDataInterpolatesOverConcentrations)
{
    CDB_COLOR sub = spec(0.8);
    // Here 0.5 belongs to concentration 60 and 0.3 to 20, because samples and concentrations are
    // paired by index. The checks below hold only if sorting by concentration moves the samples
    // along.
    CDB_COLOR samples[2] = {spec(0.5), spec(0.3)};
    const double concs[2] = {60, 20}; // given out of order
    IDB_KS *d = idb_ks_new(2, concs, samples, sub);
    ASSERT_NE(d, nullptr);
    // The data holds the increment over the substrate, not the K/S of the print itself. ks(0.3) is
    // about 0.8167 and ks(0.8) is 0.025, which leaves about 0.7917; at 60 it is 0.25 - 0.025 =
    // 0.225.
    const double at20 = ks(0.5 * 0 + 0.3) - ks(0.8); // the sample at 20 is the darker one
    const double at60 = ks(0.5) - ks(0.8);
    double out[36], v = 0;
    // 40 lies midway between 20 and 60, so linear interpolation gives the plain mean, about
    // 0.5083. The samples are flat spectra, so any index of out would do.
    ASSERT_EQ(idb_ks_at_conc(d, 40, out), 0);
    EXPECT_NEAR(out[7], (at20 + at60) / 2, 1e-12);
    ASSERT_EQ(idb_ks_at_conc(d, 90, out), 0);
    EXPECT_NEAR(out[0], at60, 1e-12) << "above the highest: the highest's value";
    ASSERT_EQ(idb_ks_at_conc(d, 5, out), 0);
    EXPECT_NEAR(out[0], at20, 1e-12) << "below the lowest: the lowest's value";
    ASSERT_EQ(idb_ks_at_wavelength(d, 500, 90, &v), 0);
    EXPECT_NEAR(v, at60, 1e-12);
    // Below the lowest step the two lookups differ. The whole-spectrum call holds the value of the
    // lowest step, while this one runs a line from 0 at concentration 0, so 10 gives half the
    // value at 20, about 0.396. Code that swaps one call for the other changes its results for
    // thin inks.
    ASSERT_EQ(idb_ks_at_wavelength(d, 500, 10, &v), 0);
    EXPECT_NEAR(v, at20 / 2, 1e-12) << "one wavelength: from 0 at concentration 0";
    // 740 is refused with -1 rather than answered with the value of the last wavelength.
    EXPECT_EQ(idb_ks_at_wavelength(d, 740, 10, &v), -1);
    EXPECT_EQ(idb_ks_max_conc(d), 60);
    // mode is the cursor of the walk: it starts at 0 and the call advances it. Steps come in
    // ascending order, each with a colour handle the caller must free, and the end is marked by -1
    // together with a null handle.
    int32_t mode = 0;
    CDB_COLOR c = nullptr;
    EXPECT_EQ(idb_ks_next_conc(d, &mode, &c), 20);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(*c, *samples[1]);
    cdb_color_free(c);
    EXPECT_EQ(idb_ks_next_conc(d, &mode, &c), 60);
    cdb_color_free(c);
    EXPECT_EQ(idb_ks_next_conc(d, &mode, &c), -1);
    EXPECT_EQ(c, nullptr);
    // Zero reflectances are taken as 0.0001 (substrate) and 0.001 (samples).
    CDB_COLOR black = spec(0.0);
    // Only concs[0], which is 60, is used here. The two floors differ, so a black sample on a
    // black substrate has a negative increment: about 499 - 4999 = -4500. The data keeps it as it
    // is and does not cut it off at 0.
    IDB_KS *z = idb_ks_new(1, concs, &black, black);
    ASSERT_NE(z, nullptr);
    double sks[36];
    idb_ks_get_substrate_ks(z, sks);
    EXPECT_NEAR(sks[0], ks(0.0001), 1e-9);
    idb_ks_at_conc(z, 60, out);
    EXPECT_NEAR(out[0], ks(0.001) - ks(0.0001), 1e-6);
    // Sets: copies, absent slots, the white data's figures.
    IDB_KS_SET *set = idb_ks_set_new3(d, nullptr, z);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(idb_ks_set_is_absent(set, IDB_KS_GREY));
    EXPECT_TRUE(idb_ks_set_is_present(set, IDB_KS_BLACK));
    IDB_KS_SET *copy = idb_ks_set_copy(set);
    EXPECT_TRUE(idb_ks_set_is_absent(copy, IDB_KS_GREY));
    // The white slot came from d, which has the steps 20 and 60, hence two steps and a maximum of
    // 60.
    EXPECT_EQ(idb_ks_set_white_count(copy), 2);
    EXPECT_EQ(idb_ks_set_white_max_conc(copy), 60);
    // Solids come first and substrates second, each as white, grey, black: index 0 is the solid on
    // white and index 3 the white substrate. The absent grey leaves its solid null, and the
    // freeing loop passes that null on as well. idb_rec_predict fills its six colours the other
    // way round.
    CDB_COLOR solids[6];
    ASSERT_EQ(idb_ks_set_solid_spectra(lib(), copy, solids), 0);
    ASSERT_NE(solids[0], nullptr);
    EXPECT_EQ(solids[1], nullptr);
    double r[CDB_MAX_COORD];
    cdb_color_get_coord(solids[0], "spec", r);
    EXPECT_NEAR(r[0], 0.5, 1e-9) << "solid: the highest measured concentration";
    cdb_color_get_coord(solids[3], "spec", r);
    EXPECT_NEAR(r[0], 0.8, 1e-9);
    for (CDB_COLOR s : solids)
        cdb_color_free(s);
    idb_ks_set_free(copy);
    idb_ks_set_free(set);
    idb_ks_free(z);
    idb_ks_free(d);
    for (CDB_COLOR x : {sub, samples[0], samples[1], black})
        cdb_color_free(x);
    EXPECT_EQ(idb_ks_new(0, concs, samples, sub), nullptr);
}

TEST_F(Recipes, PredictionAndMatching)
{
    TInk cyan(lib(), "Cyan", series(0.9, 0.8), series(0.5, 0.8), series(0.05, 0.8));
    TInk magenta(lib(), "Magenta", series(0.9, 0.3), series(0.5, 0.3), series(0.05, 0.3));
    TInk *inks[2] = {&cyan, &magenta};
    // Magenta takes part at 0, so the mixture must equal cyan alone. This catches a prediction
    // that adds anything for an unused ink.
    const double concs[2] = {50, 0};
    TRecipe *r = idb_rec_new1(lib(), 2, concs, inks);
    ASSERT_NE(r, nullptr);
    // The six colours are the substrates at 0 to 2 and the mixtures at 3 to 5, each as white,
    // grey, black. The caller frees all six.
    CDB_COLOR out[6];
    ASSERT_EQ(idb_rec_predict(r, out), 0);
    double v[CDB_MAX_COORD];
    // On white, cyan at 50 gives its measured sample at 50: magenta at 0 adds nothing.
    ASSERT_EQ(cdb_color_get_coord(out[3], "spec", v), 0);
    // The expected K/S is ks(0.9) + 1.6, about 1.6056, which refl turns into a reflectance of
    // about 0.1995.
    EXPECT_NEAR(v[3], refl(ks(0.9) + 0.8 * 4 * 0.5), 1e-9);
    cdb_color_get_coord(out[0], "spec", v);
    EXPECT_NEAR(v[0], 0.9, 1e-9);
    // On black each ink adds the change it makes alone, never below 0.
    cdb_color_get_coord(out[5], "spec", v);
    // Nothing is cut off at 0 here, since the increment is positive: 9.025 + 1.6 = 10.625, a
    // reflectance of about 0.043.
    EXPECT_NEAR(v[3], refl(ks(0.05) + 0.8 * 4 * 0.5), 1e-9);
    double lab_target[CDB_MAX_COORD];
    ASSERT_EQ(cdb_color_get_coord(out[3], "lab", lab_target), 0);
    for (CDB_COLOR c : out)
        cdb_color_free(c);

    double de = -1;
    // The count of 1 offers cyan alone. The target was predicted with magenta at 0, so one ink can
    // reach it and the search should come back to about 50. The tolerances allow for a minimiser
    // that stops near the minimum.
    TRecipe *m = idb_rec_match(lib(), lab_target, 1, inks, &de);
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->concentrations[0], 50.0, 1.0);
    EXPECT_LT(de, 0.5);
    delete m;

    // The index counts from 0, the concentration goes to the last argument, and the ink returned
    // belongs to the caller. An index equal to the number of inks already gives null and a
    // message.
    TInk *second = idb_rec_get_ink(r, 1, &v[0]);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->GetName(), "Magenta");
    delete second;
    EXPECT_EQ(idb_rec_get_ink(r, 2, &v[0]), nullptr);
    EXPECT_TRUE(errors.saw("idb_rec_get_ink : there are only 2 inks in this recipe"));
    TRecipe *copy = idb_rec_copy(r);
    int32_t n = 0;
    ASSERT_EQ(idb_rec_get_nrinks(copy, &n), 0);
    EXPECT_EQ(n, 2);
    delete copy;
    delete r;
    EXPECT_EQ(idb_rec_new1(lib(), 0, concs, inks), nullptr);
    // One null among the inks refuses the whole recipe; it is not skipped.
    TInk *missing[2] = {&cyan, nullptr};
    EXPECT_EQ(idb_rec_new1(lib(), 2, concs, missing), nullptr);
}

TEST_F(Recipes, MatchingGivesARecipeWhereTheMinimiserStops)
{
    TInk cyan(lib(), "Cyan", series(0.9, 0.8), series(0.5, 0.8), series(0.05, 0.8));
    TInk *inks[1] = {&cyan};
    // A target the cost cannot measure keeps the minimiser from converging: it stops at its
    // iteration limit, and the recipe is still built from where it stopped.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double target[3] = {nan, 0, 0};
    double de = 0;
    TRecipe *m = idb_rec_match(lib(), target, 1, inks, &de);
    ASSERT_NE(m, nullptr);
    // The colour difference reports the NaN to the caller, which is how a failed match can be told
    // from a good one, as the recipe itself is not null.
    EXPECT_TRUE(std::isnan(de));
    int32_t n = 0;
    ASSERT_EQ(idb_rec_get_nrinks(m, &n), 0);
    EXPECT_EQ(n, 1);
    // This also shows that the NaN has not reached the concentration, because a comparison with
    // NaN is false and the check would fail.
    EXPECT_GE(m->concentrations[0], 0.0);
    delete m;
    EXPECT_TRUE(errors.saw("condirmin: maxiter"));
}

TEST_F(Recipes, StreamRoundTrip)
{
    TIdb *idb = dynamic_cast<TIdb *>(lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    ASSERT_EQ(tcdb_create_book(idb, "Base Inks", nullptr, nullptr, 0, 0), 0);
    TInk *cyan =
        idb->NewMeasuredInk("Base Inks", "Process Cyan", series(0.9, 0.8), series(0.5, 0.8), series(0.05, 0.8));
    ASSERT_NE(cyan, nullptr);
    // An empty group name makes an ink outside any book, so the stream has to name it without a
    // group.
    TInk *temp = idb->NewMeasuredInk("", "Scratch Ink", series(0.9, 0.2), series(0.5, 0.2), series(0.05, 0.2));
    ASSERT_NE(temp, nullptr);
    TInk *inks[2] = {cyan, temp};
    // 0.375 and 12.5 are exact in binary, even as float. That is why the concentrations read back
    // can be compared with EXPECT_EQ although they may lose precision on the way.
    const double concs[2] = {0.375, 12.5};
    TRecipe *r = idb_rec_new1(lib(), 2, concs, inks);
    std::ostringstream out;
    idb_rec_write(out, r);
    const std::string text = out.str();
    // An ink of a book is written as group/name and one without a book by its name alone. Blanks
    // become underscores, because a blank separates the words of the stream.
    EXPECT_NE(text.find("inkinfo Base_Inks/Process_Cyan Scratch_Ink "), std::string::npos) << text;
    std::istringstream in(text);
    TRecipe *back = nullptr;
    idb_rec_read(lib(), in, &back);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->inks.size(), 2u);
    EXPECT_EQ(back->concentrations[0], double(float(0.375)));
    EXPECT_EQ(back->concentrations[1], 12.5);
    EXPECT_STREQ(back->inks[0]->GetName(), "Process Cyan");
    EXPECT_STREQ(back->inks[1]->GetName(), "Scratch Ink");
    delete back;
    // Damaged streams give no recipe: cut anywhere, or a count beyond the limit.
    for (size_t cut = 0; cut < text.size(); cut += 7) {
        std::istringstream part(text.substr(0, cut));
        TRecipe *none = nullptr;
        idb_rec_read(lib(), part, &none);
        EXPECT_EQ(none, nullptr) << cut;
    }
    std::string huge = text;
    // "nrinks " is 7 characters long, so + 10 hits the fourth character of the count that follows
    // it. The text keeps its length and only the count changes.
    huge[huge.find("nrinks ") + 10] = '\x7f';
    std::istringstream bad(huge);
    TRecipe *none = nullptr;
    idb_rec_read(lib(), bad, &none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(idb_rec_field_index("perc"), 2);
    EXPECT_EQ(idb_rec_field_index("other"), -1);
    delete r;
    delete cyan;
    delete temp;
}

// A looked-up ink that a recipe cannot mix (no K/S data) gives way to the "nonsaveable" ink of
// the whole text, and without one to the white placeholder; a stream that ends inside the
// version is reported.
TEST_F(Recipes, ReadingTakesOnlyUsableInksAndReportsAFailedVersion)
{
    TIdb *idb = dynamic_cast<TIdb *>(lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    ASSERT_EQ(tcdb_create_book(idb, "Base Inks", nullptr, nullptr, 0, 0), 0);
    TInkColor red{"lab", {45, 60, 40}};
    // This ink is defined by a Lab colour alone, so it can be found in the book but offers no K/S
    // data to a recipe.
    TInk flat(lib(), red);
    ASSERT_EQ(idb->AddObjectToBook("Base Inks", 0, 0, 0, &flat, "Flat Red", false), 0);
    std::unique_ptr<TInk> cyan(
        idb->NewMeasuredInk("Base Inks", "Process Cyan", series(0.9, 0.8), series(0.5, 0.8), series(0.05, 0.8)));
    ASSERT_NE(cyan, nullptr);
    // Proves that the lookup itself works. Without this check the placeholder below could just as
    // well mean that the ink was not found.
    ASSERT_NE(std::unique_ptr<TInk>(idb->GetInk("Base Inks", "Flat Red")), nullptr);
    // The same ink may stand in a recipe twice, with a concentration for each place.
    TInk *inks[2] = {cyan.get(), cyan.get()};
    const double concs[2] = {10, 20};
    std::unique_ptr<TRecipe> r(idb_rec_new1(lib(), 2, concs, inks));
    ASSERT_NE(r, nullptr);
    std::ostringstream out;
    idb_rec_write(out, r.get());
    std::string text = out.str();
    // rfind takes the last occurrence, so the first ink stays valid and serves as the control. The
    // new name is shorter, 18 characters for 22, and the stream must still read.
    const size_t second = text.rfind("Base_Inks/Process_Cyan");
    ASSERT_NE(second, std::string::npos);
    text.replace(second, std::strlen("Base_Inks/Process_Cyan"), "Base_Inks/Flat_Red");
    {
        std::istringstream in(text);
        TRecipe *back = nullptr;
        idb_rec_read(lib(), in, &back);
        ASSERT_NE(back, nullptr);
        std::unique_ptr<TRecipe> own(back);
        ASSERT_EQ(back->inks.size(), 2u);
        EXPECT_STREQ(back->inks[0]->GetGroupName(), cyan->GetGroupName());
        // The placeholder keeps the name of the ink it stands for and can be told only by its
        // group name, "calibrator".
        EXPECT_STREQ(back->inks[1]->GetName(), "Flat Red");
        EXPECT_STREQ(back->inks[1]->GetGroupName(), "calibrator");
    }
    // A measured "nonsaveable" ink named by the whole text comes before the placeholder.
    std::unique_ptr<TInk> scratch(
        idb->NewMeasuredInk("", "Base Inks/Flat Red", series(0.9, 0.3), series(0.5, 0.3), series(0.05, 0.3)));
    ASSERT_NE(scratch, nullptr);
    {
        std::istringstream in(text);
        TRecipe *back = nullptr;
        idb_rec_read(lib(), in, &back);
        ASSERT_NE(back, nullptr);
        std::unique_ptr<TRecipe> own(back);
        EXPECT_STREQ(back->inks[1]->GetName(), "Base Inks/Flat Red");
        EXPECT_STRNE(back->inks[1]->GetGroupName(), "calibrator");
    }
    errors.take();
    std::istringstream cut("{ version ");
    TRecipe *none = nullptr;
    idb_rec_read(lib(), cut, &none);
    EXPECT_EQ(none, nullptr);
    // good() is false after a mere end of file as well, so the reader must hand the stream back
    // with no error flag set. Callers learn of the failure from the null recipe and the message,
    // not from the stream.
    EXPECT_TRUE(cut.good());
    EXPECT_TRUE(errors.saw("reading stream failed when reading version"));
}

TEST_F(Recipes, InkMixedByARecipeKeepsItThroughItsStream)
{
    TIdb *idb = dynamic_cast<TIdb *>(lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    ASSERT_EQ(tcdb_create_book(idb, "Mixing Inks", nullptr, nullptr, 0, 0), 0);
    std::unique_ptr<TInk> cyan(
        idb->NewMeasuredInk("Mixing Inks", "Cyan", series(0.9, 0.8), series(0.5, 0.8), series(0.05, 0.8)));
    std::unique_ptr<TInk> yellow(
        idb->NewMeasuredInk("Mixing Inks", "Yellow", series(0.9, 0.3), series(0.5, 0.3), series(0.05, 0.3)));
    ASSERT_TRUE(cyan && yellow);
    TInk *inks[2] = {cyan.get(), yellow.get()};
    const double concs[2] = {40, 60};
    std::unique_ptr<TRecipe> recipe(idb_rec_new1(lib(), 2, concs, inks));
    ASSERT_TRUE(recipe);

    // The ink is built from the recipe alone, with no measured series, so its colours have to come
    // from the recipe's prediction.
    TInk green(lib(), recipe.get());
    ASSERT_FALSE(green.IsEmpty());
    int32_t code = 0;
    ASSERT_EQ(green.GetPrimaryDefinition(&code), 0);
    EXPECT_EQ(code, kInkRecipe);
    // Its full tone on white is the recipe's mixture on white.
    CDB_COLOR predicted[6];
    ASSERT_EQ(idb_rec_predict(recipe.get(), predicted), 0);
    double expect[CDB_MAX_COORD];
    cdb_color_get_coord(predicted[3], "spec", expect);
    for (CDB_COLOR c : predicted)
        cdb_color_free(c);
    TInkColor white;
    ASSERT_EQ(green.GetColourOnWhite(&white), 0);
    ASSERT_EQ(white.values.size(), 36u);
    EXPECT_NEAR(white.values[10], expect[10], 1e-12);

    // Written and read back as an ink stream: the recipe comes back with its inks.
    std::ostringstream out;
    green.Write(out);
    EXPECT_EQ(out.str().find('\n'), std::string::npos) << "stays on one line of the group file";
    std::istringstream in(out.str());
    TInk back(lib());
    back.Read(in);
    ASSERT_FALSE(back.IsEmpty());
    // GetRecipe hands out a recipe the caller owns, hence the unique_ptr around each call.
    std::unique_ptr<TRecipe> again(back.GetRecipe());
    ASSERT_TRUE(again);
    ASSERT_EQ(again->inks.size(), 2u);
    EXPECT_STREQ(again->inks[0]->GetName(), "Cyan");
    // The group name shows that the second ink was found again in its book and is not the
    // placeholder.
    EXPECT_STREQ(again->inks[1]->GetGroupName(), "Mixing Inks");
    EXPECT_EQ(again->concentrations[1], 60.0);
    // Stored in a book and read back from disk by another ink database.
    int32_t page = 0, column = 0, row = 0;
    ASSERT_EQ(idb->GetFreePositionInBook("Mixing Inks", &page, &column, &row), 0);
    ASSERT_EQ(idb->PutInkAtPosition("Mixing Inks", page, column, row, &green, "Green Mix", false), 0);
    // The second database reads from disk, so the book must be flushed before it is asked for the
    // ink.
    ASSERT_EQ(idb->FlushBook("Mixing Inks", nullptr), 0);
    {
        // A second TIdb on the same library has to load the group file itself, so what it returns
        // proves the stored form and not the memory of the first.
        TIdb other(lib());
        std::unique_ptr<TInk> stored(other.GetInk("Mixing Inks", "Green Mix"));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->GetInkType(), kInkRecipe);
        std::unique_ptr<TRecipe> kept(stored->GetRecipe());
        ASSERT_TRUE(kept);
        ASSERT_EQ(kept->inks.size(), 2u);
        EXPECT_STREQ(kept->inks[1]->GetName(), "Yellow");
        EXPECT_EQ(kept->concentrations[0], 40.0);
    }
    // A damaged recipe text refuses the representation and leaves the ink as it was.
    std::string text = out.str();
    const size_t at = text.find("recipe ");
    ASSERT_NE(at, std::string::npos);
    // Changes a single character, the third after the first colon that follows "recipe ". The rest
    // of the text stays in shape, so only the recipe part can be the reason for refusal.
    text[text.find(':', at) + 3] = 'z';
    std::istringstream bad(text);
    // The read goes into a copy that already holds an ink. An empty ink could not show whether a
    // failed read leaves the old contents alone.
    TInk kept(*cyan);
    kept.Read(bad);
    EXPECT_STREQ(kept.GetName(), "Cyan");
    EXPECT_EQ(std::unique_ptr<TRecipe>(kept.GetRecipe()), nullptr);
    // Inks without recipe have none; a colour-defined ink takes none.
    EXPECT_EQ(std::unique_ptr<TRecipe>(cyan->GetRecipe()), nullptr);
    TInk lab(lib(), TInkColor{"lab", {50, 10, 10}});
    EXPECT_EQ(lab.SetRecipe(recipe.get()), -1);
    // The cast selects the constructor that takes a recipe; a null recipe gives an empty ink.
    EXPECT_TRUE(TInk(lib(), static_cast<const TRecipe *>(nullptr)).IsEmpty());
}

TEST_F(Recipes, KSDataThroughTheInkHandle)
{
    TInk cyan(lib(), "Cyan", series(0.9, 0.8), series(0.5, 0.8), series(0.05, 0.8));
    double v[36];
    ASSERT_EQ(cyan.GetKSWhiteAtConc(50, v), 0);
    // The result is the increment over the substrate, 1.6, without the ks(0.9) of the paper. The
    // substrate has its own call, checked next.
    EXPECT_NEAR(v[3], 0.8 * 4 * 0.5, 1e-9);
    ASSERT_EQ(cyan.GetKSBlackSubstrateKS(v), 0);
    EXPECT_NEAR(v[0], ks(0.05), 1e-9);
    ASSERT_EQ(cyan.GetKSGreyAtConc(200, v), 0);
    EXPECT_NEAR(v[0], 0.8, 1e-9) << "above the highest concentration: the highest's value";
    TInk lab(lib(), TInkColor{"lab", {50, 10, 10}});
    EXPECT_EQ(lab.GetKSWhiteAtConc(50, v), -1);
    EXPECT_EQ(TInk(lib()).GetKSWhiteSubstrateKS(v), -1);
    // NaN is refused outright. It compares false with every step, so a range check alone would not
    // place it.
    EXPECT_EQ(cyan.GetKSWhiteAtConc(std::nan(""), v), -1);
}

TEST_F(Recipes, DerivedColoursInTheClassicGroup)
{
    CDB_DATA *cdb = cdb_data_new(tree.library(), "derived");
    ASSERT_NE(cdb, nullptr);
    // The group must exist in the classic data before colours are written, and the ink's group
    // name decides which group they go to.
    ASSERT_EQ(cdbi_gr_add_group(cdb->groups.get(), "Spot", 0, 0, 5, 5, 0, 0, -1, "w", "", 1), 0);
    TInk cyan(lib(), "Cyan", series(0.9, 0.8), series(0.5, 0.8), series(0.05, 0.8));
    cyan.SetGroupName("Spot");
    ASSERT_EQ(cyan.WriteCutColours(cdb), 0);
    ASSERT_EQ(cyan.WriteRasterColours(cdb), 0);
    ASSERT_EQ(cyan.WriteCutColours(cdb), 0) << "written again: replaced";
    // Three writes leave two entries, since the second cut replaces the first under the same name.
    // The entries are the ink's name with "_cut" or "_ras" added.
    EXPECT_EQ(cdbi_gr_get_nroc(cdb->groups.get(), "Spot"), 2);
    CDB_ENTRY e;
    EXPECT_EQ(cdbi_read_entry(cdb, "Spot", "Cyan_cut", &e), 0);
    EXPECT_EQ(cdbi_read_entry(cdb, "Spot", "Cyan_ras", &e), 0);
    TInk lab(lib(), TInkColor{"lab", {50, 10, 10}});
    lab.SetName("Flat");
    lab.SetGroupName("Spot");
    EXPECT_EQ(lab.WriteRasterColours(cdb), -1) << "a colour-defined ink has no raster colours";
    EXPECT_EQ(lab.WriteCutColours(cdb), 0);
    // Removing a full tone that was never written counts as success and touches nothing else: the
    // two entries of Cyan and the one of Flat are still there.
    EXPECT_EQ(cyan.RemoveFullToneColour(cdb), 0);
    EXPECT_EQ(cdbi_gr_get_nroc(cdb->groups.get(), "Spot"), 3);
    // Removes both derived entries of this ink alone; the cut colour of the other ink in the same
    // group survives.
    EXPECT_EQ(cyan.RemoveDerivedColours(cdb), 0);
    EXPECT_EQ(cdbi_gr_get_nroc(cdb->groups.get(), "Spot"), 1);
    EXPECT_EQ(cdbi_read_entry(cdb, "Spot", "Flat_cut", &e), 0);
    EXPECT_EQ(TInk(lib()).WriteCutColours(cdb), -1);
    EXPECT_EQ(cyan.WriteCutColours(nullptr), -1);
    cdb_data_release(cdb);
}

TEST_F(Recipes, AMeasuredInkOfTheMostStepsIsStoredAndReadBack)
{
    TIdb *idb = dynamic_cast<TIdb *>(lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    ASSERT_EQ(tcdb_create_book(idb, "Fine Steps", nullptr, nullptr, 0, 0), 0);
    // 101 steps on each background with spectra of full precision: the longest ink text the
    // database writes.
    auto fine = [](double paper) {
        TInkSeries s;
        s.substrate = {"spec", std::vector<double>(36, paper)};
        // The last step is 101 * 100 / 101 = 100, the full tone; those between are fractions that
        // do not end, so their texts are long. The divisor serves the same purpose for the
        // reflectances.
        for (int c = 1; c <= 101; ++c) {
            std::vector<double> r(36);
            for (int w = 0; w < 36; ++w)
                r[size_t(w)] = paper / (1.0 + c * (w + 1) / 1234.5678901);
            s.concentrations.push_back(c * 100.0 / 101);
            s.colors.push_back({"spec", r});
        }
        return s;
    };
    std::unique_ptr<TInk> ink(idb->NewMeasuredInk("Fine Steps", "Fine", fine(0.9), fine(0.5), fine(0.05)));
    ASSERT_TRUE(ink);
    ASSERT_EQ(idb->FlushBook("Fine Steps", nullptr), 0);
    TIdb other(lib());
    std::unique_ptr<TInk> back(other.GetInk("Fine Steps", "Fine"));
    ASSERT_TRUE(back) << "a group the database wrote is read again";
    std::vector<TInkColor> raster;
    ASSERT_EQ(back->GetRasterColors(&raster, -1, 2), 0);
    // The 101 steps and the substrate make 102 colours.
    EXPECT_EQ(raster.size(), 102u);
}

TEST_F(Recipes, RasterDataFromTheClassicGroup)
{
    CDB_DATA *cdb = cdb_data_new(tree.library(), "raster");
    ASSERT_NE(cdb, nullptr);
    ASSERT_EQ(cdbi_gr_add_group(cdb->groups.get(), "Spot", 0, 0, 5, 5, 0, 0, -1, "w", "", 1), 0);
    const struct {
        const char *name;
        double r;
    } colours[] = {{"Paper", 0.9}, {"Half", 0.5}, {"Solid", 0.2}, {"Quarter", 0.7}};
    for (const auto &c : colours) {
        CDB_COLOR h = spec(c.r);
        ASSERT_EQ(cdbi_add_colour(cdb, "Spot", h, c.name, 0, 0), 0) << c.name;
        cdb_color_free(h);
    }
    TInk ink(lib(), "Spot Ink", series(0.8, 0.1), series(0.5, 0.1), series(0.05, 0.1));
    ink.SetGroupName("Spot");
    // Tints and names are paired by index and given out of order on purpose. Tint 0 is the paper:
    // it replaces the substrate and does not count as a step, which leaves 25, 50 and 100.
    const double tints[4] = {0, 50, 100, 25};
    const char *names[4] = {"Paper", "Half", "Solid", "Quarter"};
    ASSERT_EQ(ink.SetRasterData(cdb, 4, tints, names), 0);
    std::vector<double> steps;
    EXPECT_EQ(ink.GetRasterSteps(&steps), 3);
    EXPECT_EQ(steps, (std::vector<double>{25, 50, 100}));
    TInkColor white;
    ASSERT_EQ(ink.GetColourOnWhite(&white), 0);
    EXPECT_NEAR(white.values[5], 0.2, 1e-6) << "the full tone is the ink's colour";
    std::vector<TInkColor> raster;
    ASSERT_EQ(ink.GetRasterColors(&raster, -1), 0);
    ASSERT_EQ(raster.size(), 4u);
    // The ink began with a substrate of 0.8, so 0.9 proves that the paper was replaced along with
    // the steps.
    EXPECT_NEAR(raster.back().values[0], 0.9, 1e-6) << "the substrate last";
    // A missing colour, a bad tint or no steps leave the ink as it was.
    const char *missing[2] = {"Half", "Nothing"};
    const double two[2] = {50, 100};
    EXPECT_EQ(ink.SetRasterData(cdb, 2, two, missing), -1);
    const double bad[2] = {50, 120};
    // names + 1 gives "Half" and "Solid", which both exist, so the refusal can come only from the
    // tint of 120, above 100.
    EXPECT_EQ(ink.SetRasterData(cdb, 2, bad, names + 1), -1);
    const double paper_only[1] = {0};
    EXPECT_EQ(ink.SetRasterData(cdb, 1, paper_only, names), -1);
    // Still three steps after three refusals, so the input is checked as a whole before the ink is
    // changed.
    EXPECT_EQ(ink.GetRasterSteps(&steps), 3);
    TInk lab(lib(), TInkColor{"lab", {50, 10, 10}});
    EXPECT_EQ(lab.SetRasterData(cdb, 4, tints, names), -1);
    cdb_data_release(cdb);
}

// A group of some megabytes is written as it is composed, a piece at a time: every ink reads
// back as it was written. When the disk fills half-way (a file-size limit stands in for it)
// the flush fails, the stored group stays as it was and no temporary is left.
TEST_F(Recipes, ALargeGroupIsStoredWholeOrNotAtAll)
{
    TIdb *idb = dynamic_cast<TIdb *>(lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    ASSERT_EQ(tcdb_create_book(idb, "Many Inks", nullptr, nullptr, 0, 0), 0);
    // The ink number goes into the divisor, so every ink has spectra of its own and a mix-up
    // between inks shows in the text comparison.
    auto steps = [](double paper, int ink) {
        TInkSeries s;
        s.substrate = {"spec", std::vector<double>(36, paper)};
        for (int c = 1; c <= 10; ++c) {
            std::vector<double> r(36);
            for (int w = 0; w < 36; ++w)
                r[size_t(w)] = paper / (1.0 + c * (w + 1 + ink) / 987.654321);
            s.concentrations.push_back(c * 10.0);
            s.colors.push_back({"spec", r});
        }
        return s;
    };
    auto add = [&](int i) {
        const std::string name = "Ink " + std::to_string(i);
        std::unique_ptr<TInk> ink(
            idb->NewMeasuredInk("Many Inks", name.c_str(), steps(0.9, i), steps(0.5, i), steps(0.05, i)));
        return ink != nullptr;
    };
    auto text = [](const TInk &ink) {
        std::ostringstream out;
        ink.Write(out);
        return out.str();
    };
    auto read = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // 100 inks with 3 backgrounds of 11 spectra at 36 values make 118,800 values. That many are
    // needed for the file to pass 2 MiB; a smaller count or shorter numbers would fail the size
    // check below.
    constexpr int kInks = 100;
    for (int i = 0; i < kInks; ++i)
        ASSERT_TRUE(add(i)) << i;
    ASSERT_EQ(idb->FlushBook("Many Inks", nullptr), 0);
    // The blank in the book name appears as %20 in the file name.
    const std::string file = tree / "w/idb/idb_Many%20Inks_gen.res";
    const std::string stored = read(file);
    ASSERT_GT(stored.size(), size_t(2) << 20) << "several pieces";
    TIdb other(lib());
    for (int i = 0; i < kInks; ++i) {
        const std::string name = "Ink " + std::to_string(i);
        std::unique_ptr<TInk> written(idb->GetInk("Many Inks", name.c_str()));
        std::unique_ptr<TInk> back(other.GetInk("Many Inks", name.c_str()));
        ASSERT_TRUE(written && back) << name;
        EXPECT_EQ(text(*back), text(*written)) << name;
    }

    // One more ink gives the book something new to store, so the next flush has to write the group
    // again.
    ASSERT_TRUE(add(kInks));
    // Declared outside the block so that the checks run after the limit object is gone and cannot
    // be affected by it.
    int32_t flushed = 0;
    {
        // 1 MiB is less than half of the stored file, so writing starts normally and fails part of
        // the way through.
        qxtest::FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.ok());
        flushed = idb->FlushBook("Many Inks", nullptr);
    }
    EXPECT_EQ(flushed, -1);
    EXPECT_TRUE(errors.saw("Resource file Many Inks could not be created"));
    EXPECT_EQ(read(file), stored);
    for (const auto &entry : std::filesystem::directory_iterator(tree / "w/idb"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// A group or position file larger than the reader accepts is never written: the flush fails
// with a message naming the limit, the stored files stay as they were and read back whole,
// and nothing of the refused file is left. The limits are lowered so that small books reach
// them; a file exactly at the limit is still written and read.
TEST_F(Recipes, ABookLargerThanTheReaderAcceptsIsNotWritten)
{
    // The limits are global to the process. The destructor resets them even when an ASSERT leaves
    // the test early, so that they do not reach the tests that follow.
    struct Limits {
        ~Limits()
        {
            IdbSetMaxGroupFileSize(0);
            DbBookSetMaxPosFileSize(0);
        }
    } restore;
    TIdb *idb = dynamic_cast<TIdb *>(lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    ASSERT_EQ(tcdb_create_book(idb, "Limited", nullptr, nullptr, 0, 0), 0);
    auto add = [&](int i) {
        const std::string name = "Ink " + std::to_string(i);
        std::unique_ptr<TInk> ink(idb->NewMeasuredInk("Limited", name.c_str(), series(0.9, 0.01 * (i + 1)),
                                                      series(0.5, 0.01 * (i + 1)), series(0.05, 0.01 * (i + 1))));
        return ink != nullptr;
    };
    auto read = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(add(i));
    ASSERT_EQ(idb->FlushBook("Limited", nullptr), 0);
    const std::string group = tree / "w/idb/idb_Limited_gen.res";
    const std::string positions = tree / "w/idb/cb_Limited_pos.res";
    const std::string stored_group = read(group), stored_positions = read(positions);
    ASSERT_FALSE(stored_group.empty());
    ASSERT_FALSE(stored_positions.empty());

    struct Case {
        const char *what;
        bool group_limit;
        const char *message;
    };
    for (const Case &c : {Case{"group file", true, "Ink group Limited is not stored: its file would be larger than"},
                          Case{"position file", false, "Book Limited is not stored: its position file would be"}}) {
        SCOPED_TRACE(c.what);
        // Ink 10 from the first case is still in the book in memory during the second; the numbers
        // differ so that the names do not clash.
        ASSERT_TRUE(add(c.group_limit ? 10 : 11));
        // The stored files fit the limit exactly; the book with one ink more does not.
        if (c.group_limit)
            IdbSetMaxGroupFileSize(stored_group.size());
        else
            DbBookSetMaxPosFileSize(stored_positions.size());
        // Both files are compared below in both cases. In the second the group file has no lowered
        // limit, yet it must not change either, or the stored group and its positions would no
        // longer belong together.
        EXPECT_EQ(idb->FlushBook("Limited", nullptr), -1);
        EXPECT_TRUE(errors.saw(c.message));
        EXPECT_EQ(read(group), stored_group);
        EXPECT_EQ(read(positions), stored_positions);
        for (const auto &entry : std::filesystem::directory_iterator(tree / "w/idb"))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
        // Another database reads the stored book whole under the same limit.
        TIdb other(lib());
        for (int i = 0; i < 3; ++i) {
            std::unique_ptr<TInk> back(other.GetInk("Limited", ("Ink " + std::to_string(i)).c_str()));
            EXPECT_TRUE(back) << i;
        }
        // Reset before the next case. With the group limit still in force, the second case would
        // be refused for its group file and the position limit would go untested.
        IdbSetMaxGroupFileSize(0);
        DbBookSetMaxPosFileSize(0);
    }
}

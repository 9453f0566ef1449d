// Measured data of a process: the file block written and read back, damaged blocks refused
// with their status, the default key, wavelengths, prediction and safe saving.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "qxcms_test_util.h"
#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tprocfiledata.h"
#include "tspectrum.h"

namespace fs = std::filesystem;

namespace {

using DS = TProcDataStructure;

class ProcFileData : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir / "cms";
        fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
        library = std::make_unique<TLibrary>(root, "");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // library that has no illuminants.
        ASSERT_EQ(library->LoadIlluminants(), 0);
    }
    // Cyan over two black levels, three steps: 6 patches.
    static DS layout()
    {
        DS d(4);
        const int32_t key[4] = {1, -1, -1, 0};
        const double lv[2] = {1.0, 0.0}, st[3] = {1.0, 0.5, 0.0};
        const int32_t counts[2] = {3, 3};
        const double *steps[2] = {st, st};
        // The three calls build up one series in this order: the key, then its levels, then one
        // step list for each level. AddSteps gets no level count of its own.
        d.AddKey(key);
        d.AddLevels(2, lv);
        d.AddSteps(counts, steps);
        return d;
    }
    // Builds a full set of six patches in the given colour space. The patches always go in as Lab
    // and the paper as XYZ, whatever the space, so tests that use this set find no spectrum in it.
    std::unique_ptr<TProcFileData> filled(int32_t space)
    {
        const char *names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
        const char *books[4] = {"process", "process", "process", "process"};
        auto data = std::make_unique<TProcFileData>(library.get(), 0, -1, layout(), 4, names, books, 3, space, 0,
                                                    nullptr, "today");
        std::vector<std::vector<double>> v(6, std::vector<double>(4));
        std::vector<double *> ptrs;
        for (auto &x : v)
            ptrs.push_back(x.data());
        std::vector<int32_t> series(6);
        EXPECT_EQ(data->GetLayout().EnumeratePatches(ptrs.data(), series.data()), 0);
        for (int p = 0; p < 6; ++p) {
            // Each patch gets a colour of its own, so a mix-up of patches shows: patch 0 is (90,
            // 0, 2), patch 5 is (40, -25, 7).
            double lab[3] = {90.0 - 10 * p, -5.0 * p, 2.0 + p};
            double W[3];
            // Lab values mean something only against a white point, so W comes from the same
            // illuminant and observer that the measurement is given.
            TColorimetry(library->GetIlluminant(), library->GetObserver(), 36).GetWhitePoint(W);
            TLABMeasurement m(lab, library->GetIlluminant(), library->GetObserver(), W, 4, ptrs[p]);
            // The -1 gives no patch index; SetPatch places the patch itself.
            EXPECT_EQ(data->SetPatch(-1, ptrs[p], &m), 0);
        }
        double paper[3] = {85, 88, 75};
        TXYZMeasurement white(paper, library->GetIlluminant(), library->GetObserver());
        data->SetWhite(&white);
        data->SetChartName("chart");
        return data;
    }
    static std::string block_of(const TProcFileData &d)
    {
        std::ostringstream out;
        EXPECT_EQ(d.Write(out), 0);
        return out.str();
    }
    // Members are destroyed in reverse order, so the library goes before the folder that holds its
    // files.
    qxtest::ScratchDir dir;
    std::string root;
    std::unique_ptr<TLibrary> library;
};

TEST_F(ProcFileData, BlockRoundTrip)
{
    for (int32_t space : {0, 1}) {
        auto data = filled(space);
        EXPECT_TRUE(data->IsComplete());
        std::string block = block_of(*data);
        std::istringstream in(block);
        TProcFileData back(library.get(), in);
        EXPECT_EQ(back.GetErrorCode(), 0);
        // A reader has two things to check: the error code of the data and the state of the
        // stream. Some damage shows only in the stream, as the table of damaged blocks further
        // down spells out.
        EXPECT_FALSE(in.fail());
        EXPECT_TRUE(back.GetLayout().IsEqual(data->GetLayout()));
        EXPECT_EQ(back.GetInkNameList(), data->GetInkNameList());
        EXPECT_EQ(back.GetBlackInk(), 3);
        EXPECT_EQ(back.GetColourSpace(), space);
        EXPECT_EQ(back.GetChartName(), "chart");
        EXPECT_EQ(back.GetDateAndTime(), "today");
        ASSERT_EQ(back.GetNrOfPatches(true), 6);
        for (int p = 0; p < 6; ++p) {
            double a[3], b[3];
            ASSERT_EQ(TProcFileData::GetPatchXYZ(data.get(), p, a), 0);
            ASSERT_EQ(TProcFileData::GetPatchXYZ(&back, p, b), 0);
            // The tolerance is relative above 1 and absolute below it: a value of 50 may be off by
            // 0.005, a value of 0.2 by 0.0001.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(a[k], b[k], 1e-4 * std::max(1.0, std::fabs(a[k])));
            int32_t n;
            const double *dv = back.GetPatchDeviceValues(p, &n);
            ASSERT_NE(dv, nullptr);
            EXPECT_EQ(n, 4);
        }
        double wa[3], wb[3];
        ASSERT_EQ(TProcFileData::GetWhiteXYZ(&back, wb), 0);
        ASSERT_EQ(TProcFileData::GetWhiteXYZ(data.get(), wa), 0);
        EXPECT_NEAR(wa[1], wb[1], 1e-4);
        // Reading gives the block the database's default conditions; from then on it is stable.
        std::string again = block_of(back);
        EXPECT_NE(again.find("illuminant "), std::string::npos);
        std::istringstream in2(again);
        TProcFileData third(library.get(), in2);
        // The comparison is with the second block, not the first, because the first was written
        // before reading had added the default conditions.
        EXPECT_EQ(block_of(third), again);
    }
}

TEST_F(ProcFileData, UnknownFieldsAreKeptAndWrittenBack)
{
    auto data = filled(1);
    std::string block = block_of(*data);
    // The length 5 is given because the value is raw bytes: 1, 2, a blank, '@' and 'x'. The blank
    // and the '@' inside it check that the field ends only at the whole end mark, not at the first
    // character that looks like one.
    std::string extra = std::string("vendor_blob ") + std::string("\x01\x02 @x", 5) + " @ENDDATAFIELD ";
    size_t at = block.find("white ");
    // Without this check a missing field would make the insert below throw, as npos lies past the
    // end of the string.
    ASSERT_NE(at, std::string::npos);
    block.insert(at, extra);
    std::istringstream in(block);
    TProcFileData back(library.get(), in);
    ASSERT_EQ(back.GetErrorCode(), 0);
    ASSERT_EQ(back.GetUserFields().size(), 1u);
    EXPECT_EQ(back.GetUserFields()[0].first, "vendor_blob");
    // The blank after the keyword and the one before the end mark are separators and do not belong
    // to the value.
    EXPECT_EQ(back.GetUserFields()[0].second, std::string("\x01\x02 @x", 5));
    EXPECT_NE(block_of(back).find(extra), std::string::npos);
}

TEST_F(ProcFileData, DamagedBlocksAreRefusedWithTheirStatus)
{
    auto data = filled(0);
    const std::string block = block_of(*data);
    size_t data_at = block.find("data ");
    size_t res_at = block.find("resolution ");
    ASSERT_NE(data_at, std::string::npos);
    std::string v2 = block;
    // Numbers follow their keyword in binary, lowest byte first. The 8 is the length of "version "
    // with its blank, so ver is the low byte of the version number.
    size_t ver = v2.find("version ") + 8;
    v2[ver] = 2;
    std::string many = block;
    many[data_at + 5] = 100; // 100 patches in a layout of 6
    std::string hugeText = block;
    // The 14 skips "date_and_time " to the four-byte length of the text. Setting its highest byte
    // to 0x40 adds 0x40000000, which is 1,073,741,824, to the real length of 5.
    size_t date = hugeText.find("date_and_time ") + 14;
    hugeText[date + 3] = 0x40; // a text of a billion bytes
    // The member error is the expected error code, fail the expected state of the stream. The rows
    // with error 0 are refused through the stream alone. In the cut positions 5 is the length of
    // "data " and 4 that of the patch count, so data_at + 5 + 4 + 10 ends ten bytes into the first
    // patch, while data_at + 6 leaves one byte of the count.
    struct Case {
        const char *what;
        std::string bytes;
        int32_t error;
        bool fail;
    } cases[] = {
        {"cut in the first patch", block.substr(0, data_at + 5 + 4 + 10), TProcFileData::kDataCutShort, true},
        {"cut in the last patch", block.substr(0, block.size() - 30), TProcFileData::kDataCutShort, true},
        {"cut before the patch count", block.substr(0, data_at + 6), TProcFileData::kDataCutShort, true},
        {"more patches than the layout", many, TProcFileData::kDataCutShort, true},
        {"newer version", v2, TProcFileData::kNewerVersion, true},
        {"cut in the resolution", block.substr(0, res_at + 20), 0, true},
        {"no opening brace", block.substr(1), 0, true},
        {"no closing brace", block.substr(0, block.size() - 1), 0, true},
        {"text longer than the block", hugeText, 0, true},
    };
    for (const Case &c : cases) {
        std::istringstream in(c.bytes);
        TProcFileData back(library.get(), in);
        EXPECT_EQ(back.GetErrorCode(), c.error) << c.what;
        EXPECT_EQ(in.fail(), c.fail) << c.what;
        // Damage must not make the set grow: even the block that claims 100 patches may leave at
        // most the 6 of its layout.
        EXPECT_LE(back.GetNrOfPatches(true), 6) << c.what;
    }
}

TEST_F(ProcFileData, BlockWithoutKeysReadsOneSeriesWithTheDefaultKey)
{
    auto data = filled(0);
    std::string block = block_of(*data);
    for (const char *kw : {"nr_of_series ", "keys "}) {
        size_t a = block.find(kw);
        // The 14 is the length of the end mark with its blank, so the erase below takes the field
        // from its keyword through its mark and the next field follows directly.
        size_t b = block.find("@ENDDATAFIELD ", a) + 14;
        block.erase(a, b - a);
    }
    std::istringstream in(block);
    TProcFileData back(library.get(), in);
    ASSERT_EQ(back.GetErrorCode(), 0);
    ASSERT_FALSE(in.fail());
    ASSERT_EQ(back.GetNrOfSeries(), 1);
    const int32_t *key = back.GetLayout().GetKey(0);
    ASSERT_NE(key, nullptr);
    // In the default key the black ink, index 3, gets 0 and the other inks are numbered 1, 2, 3 in
    // order. The key {1, -1, -1, 0} that was written went with the erased field.
    EXPECT_EQ(key[3], 0);
    EXPECT_EQ(key[0], 1);
    EXPECT_EQ(key[1], 2);
    EXPECT_EQ(key[2], 3);
}

TEST_F(ProcFileData, WavelengthsUniformOrListed)
{
    // The second list is evenly spaced too, by 5, but does not count as uniform: equal spacing
    // alone is not enough.
    const int32_t even[3] = {400, 410, 420}, odd[3] = {400, 405, 410};
    TProcFileData a(library.get(), 0, -1, layout(), 4, nullptr, nullptr, 3, 2, 3, even, "");
    TProcFileData b(library.get(), 0, -1, layout(), 4, nullptr, nullptr, 3, 2, 3, odd, "");
    EXPECT_TRUE(a.IsUniform());
    EXPECT_FALSE(b.IsUniform());
    std::string bb = block_of(b);
    EXPECT_NE(bb.find("spectral_info "), std::string::npos);
    std::istringstream in(block_of(a));
    TProcFileData back(library.get(), in);
    ASSERT_EQ(back.GetErrorCode(), 0);
    // Three wavelengths went in and 36 come back: a uniform block is read onto the full grid from
    // 380 to 730 in steps of 10, (730 - 380) / 10 + 1 values.
    ASSERT_EQ(back.GetWavelengths().size(), 36u);
    EXPECT_EQ(back.GetWavelengths().front(), 380);
    EXPECT_EQ(back.GetWavelengths().back(), 730);
}

TEST_F(ProcFileData, PredictionCopiesMeasuredPatchesAndInterpolates)
{
    auto data = filled(1);
    int32_t n;
    const double *dv = data->GetPatchDeviceValues(2, &n);
    ASSERT_NE(dv, nullptr);
    // Predict returns a new measurement that the caller has to delete, hence the unique_ptr. At
    // the device values of a measured patch the result must be that patch, here to 1e-9.
    std::unique_ptr<TOneMeasurement> same(data->Predict(dv));
    ASSERT_NE(same, nullptr);
    double a[3], b[3];
    same->GetXYZ(library->GetIlluminant(), library->GetObserver(), a);
    TProcFileData::GetPatchXYZ(data.get(), 2, b);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(a[k], b[k], 1e-9);
    const double between[4] = {0.75, 1.0, 1.0, 1.0};
    std::unique_ptr<TOneMeasurement> mid(data->Predict(between));
    ASSERT_NE(mid, nullptr);
    // The only key marks magenta with -1, so no series covers a patch with magenta in it, and
    // Predict answers null instead of guessing.
    const double magenta[4] = {1.0, 0.5, 1.0, 1.0};
    EXPECT_EQ(data->Predict(magenta), nullptr);
}

TEST_F(ProcFileData, SpectralDataPredictASpectrumBetweenTheirPatches)
{
    // Six reflectance spectra: each patch darker and bluer than the one before.
    std::vector<int32_t> waves;
    // Gives 36 wavelengths, one for each of the kSpectrumGridCount values that every patch gets
    // below.
    for (int32_t w = 380; w <= 730; w += 10)
        waves.push_back(w);
    const char *names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    const char *books[4] = {"process", "process", "process", "process"};
    TProcFileData data(library.get(), 0, -1, layout(), 4, names, books, 3, 2, int32_t(waves.size()), waves.data(),
                       "today");
    std::vector<std::vector<double>> v(6, std::vector<double>(4));
    std::vector<double *> ptrs;
    for (auto &x : v)
        ptrs.push_back(x.data());
    std::vector<int32_t> series(6);
    ASSERT_EQ(data.GetLayout().EnumeratePatches(ptrs.data(), series.data()), 0);
    for (int p = 0; p < 6; ++p) {
        // Patch 0 is flat at 0.85. Patch 5 falls from 0.25 at the short end to 0.25 * 0.6 = 0.15
        // at the long end, so all the input values are positive.
        double grid[kSpectrumGridCount];
        for (int k = 0; k < kSpectrumGridCount; ++k)
            grid[k] = (0.85 - 0.12 * p) * (1.0 - 0.4 * p * k / (5.0 * (kSpectrumGridCount - 1)));
        TSpectrum spectrum(grid);
        TReflectionSpectrum m(&spectrum, 4, ptrs[p]);
        ASSERT_EQ(data.SetPatch(-1, ptrs[p], &m), 0);
    }
    // Half way between two steps of cyan: a reflectance spectrum, as the data hold, whose colour
    // lies between the two patches'.
    const double between[4] = {0.75, 1.0, 1.0, 1.0};
    std::unique_ptr<TOneMeasurement> mid(data.Predict(between));
    ASSERT_NE(mid, nullptr);
    int32_t n = 0;
    // With null for both conditions the call asks for the values without naming an illuminant or
    // observer; n tells how many there are.
    const double *values = mid->GetSpectrumValues(nullptr, nullptr, &n);
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(n, kSpectrumGridCount);
    // The measured values are all above zero, so a negative one here could come only from the
    // interpolation.
    for (int k = 0; k < n; ++k)
        EXPECT_GE(values[k], 0.0);
    double W[3];
    TColorimetry(library->GetIlluminant(), library->GetObserver(), 36).GetWhitePoint(W);
    double xyz[3], lab[3], lab_a[3], lab_b[3], pa[3], pb[3];
    ASSERT_EQ(mid->GetXYZ(library->GetIlluminant(), library->GetObserver(), xyz), 0);
    TLabSpace space(W);
    space.XYZToLab(xyz, lab);
    // The two patches of the bracket: cyan 1.0 and 0.5 over no black.
    int32_t a = -1, b = -1;
    // The bracket is looked up by device values, so the test does not depend on the order in which
    // the layout lists its patches. The == is exact, as 1.0 and 0.5 have exact binary forms.
    for (int p = 0; p < 6; ++p) {
        if (v[p][3] == 1.0 && v[p][0] == 1.0)
            a = p;
        if (v[p][3] == 1.0 && v[p][0] == 0.5)
            b = p;
    }
    // Both checks are fatal because a and b go on as patch indexes and would still be -1 if
    // nothing had matched.
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_EQ(TProcFileData::GetPatchXYZ(&data, a, pa), 0);
    ASSERT_EQ(TProcFileData::GetPatchXYZ(&data, b, pb), 0);
    space.XYZToLab(pa, lab_a);
    space.XYZToLab(pb, lab_b);
    // Lightness at the midpoint must lie within 0.5 of the mean of its neighbours. That is a loose
    // bound, since the interpolation need not be linear in Lab.
    EXPECT_NEAR(lab[0], 0.5 * (lab_a[0] + lab_b[0]), 0.5);
}

TEST_F(ProcFileData, SavingReplacesTheFileWholeOrNotAtAll)
{
    auto data = filled(1);
    std::string path = dir / "measured.dat";
    // The unnamed stream is destroyed at the end of this statement, so the old contents are on
    // disk and the file is closed before Save replaces it.
    std::ofstream(path) << "old contents";
    ASSERT_EQ(data->Save(path.c_str()), 0);
    // Binary mode matters, because the block holds raw number bytes that a text mode may
    // translate.
    std::ifstream in(path, std::ios::binary);
    TProcFileData back(library.get(), in);
    EXPECT_EQ(back.GetErrorCode(), 0);
    EXPECT_EQ(back.GetNrOfPatches(true), 6);
    qxtest::ErrorCapture errors;
    // Save does not create missing folders: it returns -1, and the check below finds that not even
    // the first of them was made.
    EXPECT_EQ(data->Save((dir / "missing/folder/x.dat").c_str()), -1);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(ProcFileData, ExtractionAndReferences)
{
    auto data = filled(0);
    // Cyan and black are kept and renumbered, so black moves from ink 3 to ink 1. All six patches
    // remain, because the layout varies no other ink.
    const int32_t inks[2] = {0, 3};
    std::unique_ptr<TProcFileData> two(TProcFileData::ExtractInks(data.get(), inks, 2, false));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->GetNrOfInks(), 2);
    EXPECT_EQ(two->GetInkNameList()[1], "Black");
    EXPECT_EQ(two->GetNrOfPatches(true), 6);
    int32_t n;
    const double *dv = two->GetPatchDeviceValues(0, &n);
    ASSERT_NE(dv, nullptr);
    EXPECT_EQ(n, 2);
    // Valid patch indexes run from 0 to 5. Index 6 is one past the end and -1 one before the
    // start, and CopyPatch refuses a bad index in either argument.
    EXPECT_EQ(data->CopyPatch(0, 6), -1);
    EXPECT_EQ(data->CopyPatch(-1, 0), -1);
    // Data with one owner come back from MakeUnique themselves; the last release deletes them.
    TProcFileData *single = new TProcFileData(*data, nullptr, 0, false);
    EXPECT_EQ(single->GetRefCount(), 1);
    EXPECT_EQ(TProcFileData::MakeUnique(single), single);
    TProcFileData::ReleaseProcFileData(single);
    // Releasing null must do nothing, so callers need no check of their own.
    TProcFileData::ReleaseProcFileData(nullptr);
}

} // namespace

namespace {

// Every byte of a written block changed in turn, and every length it can be cut to, read by
// data without a colour database (as the fuzz target does): never a fault, and data that
// read are written again.
TEST_F(ProcFileData, EveryDamagedCopyOfABlockIsReadSafely)
{
    auto data = filled(1);
    const std::string block = block_of(*data);
    for (size_t i = 0; i < block.size(); ++i) {
        // In the highest byte of a four-byte number 0x7f makes a huge value and 0xff a negative
        // one, while 0x00 can turn a count into zero or cut a keyword.
        for (unsigned char v : {0x00, 0x7f, 0xff}) {
            std::string bad = block;
            bad[i] = static_cast<char>(v);
            std::istringstream in(bad);
            TProcFileData d(nullptr, in);
            // No status is expected here, because a changed byte may fall inside a text and leave
            // a valid block. Data that do read have to get through Write as well.
            if (!d.GetErrorCode() && !in.fail()) {
                std::ostringstream out;
                d.Write(out);
            }
        }
        std::istringstream cut(block.substr(0, i));
        TProcFileData c(nullptr, cut);
        // The cuts run from the empty string to one byte short of the whole, so the closing brace
        // is missing from each and none may pass as complete.
        EXPECT_TRUE(cut.fail() || c.GetErrorCode()) << i;
    }
}

} // namespace

namespace {

TEST_F(ProcFileData, AccessorsOfConditionsTextsSeriesAndSpectra)
{
    auto data = filled(1);
    // Texts: a null name leaves the proofer's name as it is.
    EXPECT_EQ(data->GetProoferName(), "");
    data->SetProoferName("Proofer X");
    data->SetProoferName(nullptr);
    EXPECT_EQ(data->GetProoferName(), "Proofer X");
    std::istringstream in(block_of(*data));
    TProcFileData back(library.get(), in);
    ASSERT_EQ(back.GetErrorCode(), 0);
    EXPECT_EQ(back.GetProoferName(), "Proofer X");
    // Conditions: the colour database's defaults of a Lab block.
    ASSERT_NE(data->GetMeasGeom(), nullptr);
    ASSERT_NE(data->GetMeasGeomName(), nullptr);
    EXPECT_STREQ(data->GetMeasGeomName(), TMeasGeom::NameOf(library->GetMeasGeom()->Index()));
    ASSERT_NE(data->GetObserver(), nullptr);
    TProcMetaInfo info;
    // The data carry the chart name "chart" from filled, so "kept" surviving the call shows that
    // ExportInfo leaves this member to the caller.
    info.chart = "kept";
    data->ExportInfo(&info);
    EXPECT_EQ(info.observer, data->GetObserver()->Name());
    EXPECT_EQ(info.userInfo, "");
    EXPECT_EQ(info.chart, "kept");
    // Inks into the caller's buffers, cut to their size; a null buffer is skipped.
    char a[8], b[3], d[16];
    char *buffers[4] = {a, nullptr, b, d};
    // One size serves all the buffers, so it has to be that of the smallest, b. A size of 3 leaves
    // two characters and the terminator: "Yellow" becomes "Ye", and "Cyan" becomes "Cy" although a
    // has room for more.
    data->GetInkNames(buffers, 3);
    EXPECT_STREQ(a, "Cy");
    EXPECT_STREQ(b, "Ye");
    data->GetInkBooks(buffers, 3);
    EXPECT_STREQ(d, "pr");
    // The series: step counts and level count.
    int32_t levels = -1;
    const int32_t *steps = TProcFileData::GetSeriesNrOfSteps(data.get(), 0, &levels);
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(levels, 2);
    EXPECT_EQ(steps[0], 3);
    EXPECT_EQ(steps[1], 3);
    // The layout has series 0 only. A bad series number gives null and also sets the level count
    // to 0, so a loop over the levels does not run on an old value.
    EXPECT_EQ(TProcFileData::GetSeriesNrOfSteps(data.get(), 1, &levels), nullptr);
    EXPECT_EQ(levels, 0);
    EXPECT_EQ(TProcFileData::GetSeriesNrOfSteps(nullptr, 0, &levels), nullptr);
    EXPECT_EQ(data->GetNrOfLevels(0), 2);
    EXPECT_EQ(data->GetKey(0)[3], 0);
    // Lab patches and an XYZ white have no spectrum.
    EXPECT_EQ(TProcFileData::GetPatchSpectrum(data.get(), 0), nullptr);
    EXPECT_EQ(TProcFileData::GetWhiteSpectrum(data.get()), nullptr);
    // An index past the last patch gives null, the same answer as for a patch without a spectrum;
    // the caller cannot tell the two apart.
    EXPECT_EQ(TProcFileData::GetPatchSpectrum(data.get(), 99), nullptr);

    // A spectral white and patch hand out their 36 values.
    TProcFileData spectral(library.get(), 0, -1, layout(), 4, nullptr, nullptr, 3, 2, 36, nullptr, "");
    // The ramp runs from 0.2 to 0.2 + 0.02 * 35 = 0.9 with no value repeated, so the checks of the
    // first and last entries would notice a shifted or reversed spectrum.
    std::vector<double> r(36);
    for (size_t k = 0; k < r.size(); ++k)
        r[k] = 0.2 + 0.02 * double(k);
    TSpectrum spectrum(r.data());
    const double device[4] = {0.0, 1.0, 1.0, 1.0};
    TReflectionSpectrum patch(&spectrum, 4, device);
    // This is the only patch set, with -1 for its index, and it is read back below as patch 0.
    ASSERT_EQ(spectral.SetPatch(-1, device, &patch), 0);
    spectral.SetWhite(&patch);
    int32_t n = 0;
    const double *v = TProcFileData::GetPatchSpectrum(&spectral, 0, &n);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(n, 36);
    EXPECT_DOUBLE_EQ(v[35], r[35]);
    v = TProcFileData::GetWhiteSpectrum(&spectral, &n);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(n, 36);
    EXPECT_DOUBLE_EQ(v[0], r[0]);
}

} // namespace

namespace {

TEST_F(ProcFileData, ADescriptionRecordGivesConditionsAndTexts)
{
    TProcMetaInfo info;
    info.observer = library->GetObserver()->Name();
    info.geometry = TMeasGeom::NameOf(1);
    info.spectrophotometer = "Spectro";
    info.device = "Press 4";
    info.substrate = "Coated";
    info.screen = "AM 150";
    info.userInfo = "note";
    info.chart = "IT8.7/4";
    // The date is passed as an empty text and the conditions come in through info, the last
    // argument. The record names no illuminant, which is why the check further down expects a
    // default one.
    TProcFileData data(library.get(), 0, -1, layout(), 4, nullptr, nullptr, 3, 1, 0, nullptr, "", &info);
    EXPECT_EQ(data.GetChartName(), "IT8.7/4");
    // The chart text of the record fills two fields, chart name and proofer name. The device text
    // "Press 4" is kept apart and comes out through ExportInfo.
    EXPECT_EQ(data.GetProoferName(), "IT8.7/4");
    EXPECT_EQ(data.GetSpectrophotometer(), "Spectro");
    ASSERT_NE(data.GetMeasGeomName(), nullptr);
    EXPECT_STREQ(data.GetMeasGeomName(), TMeasGeom::NameOf(1));
    ASSERT_NE(data.GetIlluminant(), nullptr); // Lab data: the database's default
    TProcMetaInfo back;
    data.ExportInfo(&back);
    EXPECT_EQ(back.userInfo, "note");
    EXPECT_EQ(back.device, "Press 4");
    EXPECT_EQ(back.observer, info.observer);
    // The texts travel with the block.
    std::istringstream in(block_of(data));
    TProcFileData read(library.get(), in);
    ASSERT_EQ(read.GetErrorCode(), 0);
    EXPECT_EQ(read.GetProoferName(), "IT8.7/4");
    // A fresh record is used, so "Press 4" can only have come from the block that was read.
    TProcMetaInfo again;
    read.ExportInfo(&again);
    EXPECT_EQ(again.device, "Press 4");
}

} // namespace

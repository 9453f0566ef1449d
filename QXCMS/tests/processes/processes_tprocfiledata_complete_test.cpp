// Completion of measured data: shared patches and derived two-ink and three-ink series.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "qxcms_test_util.h"
#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tprocfiledata.h"

namespace fs = std::filesystem;

namespace {

using DS = TProcDataStructure;

class DataCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string root = dir / "cms";
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    library = std::make_unique<TLibrary>(root, "");
    ASSERT_EQ(library->LoadIlluminants(), 0);
  }
  // Adds one series with two black levels, 1.0 and 0.0, and the same steps st0 at both. With the
  // default three steps a series has 2 * 3^n patches for n inks besides black: 54 for three inks,
  // 18 for two. AddSteps is told no level count, so AddLevels comes before it.
  static void add(DS& d, std::vector<int32_t> key, std::vector<double> st0 = {1.0, 0.5, 0.0}) {
    const double lv[2] = {1.0, 0.0};
    const int32_t counts[2] = {static_cast<int32_t>(st0.size()), static_cast<int32_t>(st0.size())};
    const double* steps[2] = {st0.data(), st0.data()};
    d.AddKey(key.data());
    d.AddLevels(2, lv);
    d.AddSteps(counts, steps);
  }
  // Every patch gets the XYZ (p + 1, p + 2, p + 3) of its index p; filled in one pass.
  std::unique_ptr<TProcFileData> filled(const DS& layout, int32_t inks) {
    auto data = std::make_unique<TProcFileData>(library.get(), 0, -1, layout, inks, nullptr, nullptr, 3, 0, 0,
                                                nullptr, "");
    int32_t total = layout.CountPatches(0);
    std::vector<std::vector<double>> v(total, std::vector<double>(inks));
    std::vector<double*> ptrs;
    for (auto& x : v) ptrs.push_back(x.data());
    std::vector<int32_t> series(total);
    EXPECT_EQ(layout.EnumeratePatches(ptrs.data(), series.data()), 0);
    for (int32_t p = 0; p < total; ++p) {
      double xyz[3] = {p + 1.0, p + 2.0, p + 3.0};
      TXYZMeasurement m(xyz, library->GetIlluminant(), library->GetObserver(), inks, ptrs[p]);
      // Once the last patch is in, the set is full and completion has run: the tests find the
      // derived series as soon as this loop ends.
      EXPECT_EQ(data->SetPatch(p, ptrs[p], &m), 0);
    }
    return data;
  }
  // X is enough to tell patches apart, because filled gives patch p the X value p + 1.
  double x_of(TProcFileData& d, int32_t p) {
    double xyz[3] = {-1, -1, -1};
    TProcFileData::GetPatchXYZ(&d, p, xyz);
    return xyz[0];
  }
  qxtest::ScratchDir dir;
  std::unique_ptr<TLibrary> library;
};

std::vector<std::vector<int32_t>> derived_keys(const TProcFileData& d) {
  std::vector<std::vector<int32_t>> out;
  const DS& l = d.GetLayout();
  // Derived series stand behind the measured ones. With 8 series of which 6 are derived, the loop
  // reads series 2 to 7.
  for (int32_t s = l.GetNrOfSeries() - l.GetNrOfDerived(); s < l.GetNrOfSeries(); ++s) {
    const int32_t* k = l.GetKey(s);
    out.emplace_back(k, k + l.GetNrOfInks());
  }
  return out;
}

// Each measured key holds three inks besides black and yields its three pairs, the pairs of the
// second key first. Cyan with magenta comes out of both keys, and the two results differ only in
// the last entry, -2 against -1.
TEST_F(DataCompletion, FiveInkChartWithAnExtraInkGainsTwoInkSeries) {
  DS layout(5);
  add(layout, {1, 2, 3, 0, -1});
  add(layout, {1, 2, -1, 0, 3});
  auto data = filled(layout, 5);
  ASSERT_TRUE(data->IsCompleted());
  EXPECT_EQ(data->GetDerivationMark(), 15);
  std::vector<std::vector<int32_t>> want = {
      {1, -1, -1, 0, 2}, {-1, 1, -1, 0, 2}, {1, 2, -1, 0, -2}, {1, 2, -1, 0, -1}, {1, -1, 2, 0, -1}, {-1, 1, 2, 0, -1}};
  EXPECT_EQ(derived_keys(*data), want);
  // Two series of 3^3 step combinations at 2 levels make 108 measured patches; six derived pairs
  // of 3^2 combinations at 2 levels add another 108.
  const int32_t measured = 2 * 27 * 2;
  EXPECT_EQ(data->GetNrOfPatches(false), measured);
  EXPECT_EQ(data->GetNrOfPatches(true), measured + 6 * 2 * 9);
  // A derived C-M patch (level 1, steps 2 and 1) is the CMYK patch with Y at step 0.
  int32_t cm = data->GetNrOfSeries() - 3;
  // Entry 3 is the black level, the other entries are step indexes. The derived keys fill series 2
  // to 7, so 8 - 3 = 5 is the fourth wanted key, {1, 2, -1, 0, -1}.
  const int32_t at[5] = {2, 1, 0, 1, 0};
  int32_t derived = data->GetPatchIndex(3, at, cm);
  int32_t source = data->GetPatchIndex(3, at, 0);
  ASSERT_GE(derived, measured);
  EXPECT_EQ(x_of(*data, derived), x_of(*data, source));
  // Derived series are not written and come back when the block is read.
  std::ostringstream out;
  ASSERT_EQ(data->Write(out), 0);
  std::istringstream in(out.str());
  TProcFileData back(library.get(), in);
  EXPECT_EQ(back.GetErrorCode(), 0);
  EXPECT_EQ(derived_keys(back), want);
  EXPECT_EQ(back.GetNrOfPatches(true), measured + 6 * 2 * 9);
}

// Cyan with magenta is measured here, so only the two pairs with yellow are added. Magenta-yellow
// comes before cyan-yellow, the reverse of the order in the test above.
TEST_F(DataCompletion, MissingThreeInkSeriesAreDerivedInOrder) {
  DS layout(5);
  add(layout, {1, 2, 3, 0, -1});
  add(layout, {1, 2, -1, 0, -1});
  add(layout, {-1, -1, -1, 0, 1});
  auto data = filled(layout, 5);
  EXPECT_EQ(data->GetDerivationMark(), -1);
  std::vector<std::vector<int32_t>> want = {{-1, 1, 2, 0, -1}, {1, -1, 2, 0, -1}};
  EXPECT_EQ(derived_keys(*data), want);
}

// Both later steps lie 0.0004 from 0.5, yet only the upper one is shared, so the match is no
// symmetric tolerance. Cutting to thousandths would tell them apart in this way: 500 against 499.
TEST_F(DataCompletion, FourInkChartsGainNothingButShareTheirPatches) {
  struct Case {
    double later_step;
    bool shared;
  } cases[] = {{0.5004, true}, {0.4996, false}};
  for (const Case& c : cases) {
    DS layout(4);
    add(layout, {1, 2, -1, 0});
    add(layout, {1, -1, 2, 0}, {1.0, c.later_step, 0.0});
    auto data = filled(layout, 4);
    EXPECT_TRUE(derived_keys(*data).empty());
    // Cyan at step 1, level 0, in both series.
    const int32_t at[4] = {1, 0, 0, 0};
    int32_t a = data->GetPatchIndex(3, at, 0), b = data->GetPatchIndex(3, at, 1);
    EXPECT_EQ(x_of(*data, a) == x_of(*data, b), c.shared) << c.later_step;
  }
}

// Replacing a patch of a full set must not derive again: the count stays at 8, two measured series
// and six derived.
TEST_F(DataCompletion, CompletionRunsOnce) {
  DS layout(5);
  add(layout, {1, 2, 3, 0, -1});
  add(layout, {1, 2, -1, 0, 3});
  auto data = filled(layout, 5);
  int32_t series = data->GetNrOfSeries();
  double xyz[3] = {9, 9, 9}, dv[5] = {1, 1, 1, 1, 1};
  TXYZMeasurement m(xyz, library->GetIlluminant(), library->GetObserver(), 5, dv);
  EXPECT_EQ(data->SetPatch(0, dv, &m), 0);
  EXPECT_EQ(data->GetNrOfSeries(), series);
}

}  // namespace

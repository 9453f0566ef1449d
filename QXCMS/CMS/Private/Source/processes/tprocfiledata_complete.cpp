// Completion of measured data: shared patches made identical, and two-ink and three-ink
// series that a chart of five to seven inks lacks derived by copying measured patches.
#include <cmath>
#include <vector>

#include "tcolorimetry.h"
#include "tprocfiledata.h"

namespace {

using DS = TProcDataStructure;

// Counts the inks of a key whose role satisfies the predicate. With roles above 0 for grid inks
// and 0 or more for varied ones, a key such as {1, 2, 0, -1} has two grid inks and three varied
// ones.
int32_t count_role(const int32_t* key, int32_t n, bool (*pred)(int32_t)) {
  int32_t c = 0;
  for (int32_t i = 0; i < n; ++i)
    if (pred(key[i])) ++c;
  return c;
}
bool is_grid(int32_t r) { return r > 0; }
bool is_varied(int32_t r) { return r >= 0; }
bool is_solid(int32_t r) { return r == DS::kSolid; }

// Step values agree when their thousandths, truncated, are equal.
bool same_step(double a, double b) {
  // Truncation splits values at thousandth boundaries, not by distance: 0.3333 and 0.3339 both
  // give 333 and agree, while 0.3339 and 0.3341 give 333 and 334 and do not.
  return static_cast<long>(a * 1000.0) == static_cast<long>(b * 1000.0);
}

}  // namespace

// The order matters. Shared patches are unified first so that the derived series copy the unified
// values, and the three-ink step looks at what the two-ink step has left. The completed flag makes
// a second call stop after the count.
void TProcFileData::Complete() {
  CountPatches();
  if (!complete || completed) return;
  UnifySharedPatches();
  DeriveTwoInkSeries();
  DeriveThreeInkSeries();
  completed = true;
}

// Makes the patches that series j and l share along ink e identical, where e is a grid ink of
// both. Series j is the source and its patches overwrite those of l.
void TProcFileData::UnifyPatches(int32_t j, int32_t l, int32_t e) {
  if (blackInk < 0 || blackInk >= nrOfInks) return;
  std::vector<int32_t> idx(nrOfInks, 0);
  const int32_t* sj = layout.GetNrOfSteps(j);
  const int32_t* sl = layout.GetNrOfSteps(l);
  int32_t Lj = layout.GetNrOfLevels(j), Ll = layout.GetNrOfLevels(l);
  if (!sj || !sl || Lj < 1 || Ll < 1) return;
  // One index vector addresses both series, since the shared patch has the same ink steps in each.
  // The patch is cloned so that the two slots own separate objects.
  auto copy = [&]() {
    int32_t from = GetPatchIndex(blackInk, idx.data(), j), to = GetPatchIndex(blackInk, idx.data(), l);
    if (from >= 0 && to >= 0 && static_cast<size_t>(from) < patches.size() &&
        static_cast<size_t>(to) < patches.size() && patches[from])
      patches[to].reset(patches[from]->Clone());
  };
  const auto& stj = layout.GetSteps(j);
  const auto& stl = layout.GetSteps(l);
  // At black level 0 the whole ramp of ink e is shared, provided both series have the same number
  // of steps there. All other indices are still 0.
  if (sj[0] == sl[0] && sj[0] > 0) {
    for (int32_t i = 0; i < sj[0]; ++i) {
      idx[e] = i;
      if (same_step(stj[0][i], stl[0][i])) copy();
    }
  }
  // On the higher black levels just the last step of e is unified. A level whose step counts
  // differ is skipped, because the same index would then mean different steps.
  for (int32_t f = 1; f < Lj && f < Ll; ++f) {
    int32_t s = sj[f];
    if (s <= 0 || s != sl[f]) continue;
    idx[e] = s - 1;
    idx[blackInk] = f;
    if (same_step(stj[f][s - 1], stl[f][s - 1])) copy();
  }
}

void TProcFileData::UnifySharedPatches() {
  if (!complete) return;
  // Derived series are appended behind the measured ones, so this difference bounds the loop to
  // measured series.
  int32_t S = layout.GetNrOfSeries() - layout.GetNrOfDerived();
  for (int32_t j = 0; j < S; ++j)
    for (int32_t l = j + 1; l < S; ++l) {
      const int32_t* kj = layout.GetKey(j);
      const int32_t* kl = layout.GetKey(l);
      if (!kj || !kl) continue;
      int32_t gj = count_role(kj, nrOfInks, is_grid), gl = count_role(kl, nrOfInks, is_grid);
      if (gj < 2 || gj > 3 || gl < 2 || gl > 3) continue;
      // A solid ink is present in every patch of its series, so such a series has no pure ramp of
      // e to share.
      if (count_role(kj, nrOfInks, is_solid) || count_role(kl, nrOfInks, is_solid)) continue;
      for (int32_t e = 0; e < nrOfInks; ++e)
        if (kj[e] > 0 && kl[e] > 0) UnifyPatches(j, l, e);
    }
}

// Appends a series with two grid inks and the level ink and fills it with clones from src. With
// solid given, the source plane at the full step of that ink is taken: patch (d1, d2) of the new
// series comes from (d1, d2, s - 1) of the source.
void TProcFileData::DeriveSeries(int32_t src, int32_t first, int32_t second, int32_t solid) {
  if (blackInk < 0 || blackInk >= nrOfInks) return;
  std::vector<int32_t> key(nrOfInks, DS::kAbsent);
  key[first] = 1;
  key[second] = 2;
  key[blackInk] = DS::kLevelInk;
  if (solid >= 0) key[solid] = DS::kSolid;
  int32_t before = nrOfLayoutPatches;
  layout.AppendDerivedSeries(key.data(), src);
  int32_t n = layout.GetNrOfSeries() - 1;
  // The offsets must include the new series before GetPatchIndex can address it, and the patch
  // vector must grow to the new total before anything is stored.
  UpdatePatchOffsets();
  if (nrOfLayoutPatches < before) return;
  patches.resize(static_cast<size_t>(nrOfLayoutPatches));
  const int32_t* steps = layout.GetNrOfSteps(n);
  const int32_t* srcKey = layout.GetKey(src);
  for (int32_t k = 0; k < layout.GetNrOfLevels(n); ++k) {
    int32_t s = steps[k];
    for (int32_t d1 = 0; d1 < s; ++d1)
      for (int32_t d2 = 0; d2 < s; ++d2) {
        std::vector<int32_t> to(nrOfInks, 0), from(nrOfInks, 0);
        to[blackInk] = from[blackInk] = k;
        to[first] = from[first] = d1;
        to[second] = from[second] = d2;
        if (solid >= 0 && srcKey[solid] > 0) from[solid] = s - 1;
        int32_t a = GetPatchIndex(blackInk, from.data(), src), b = GetPatchIndex(blackInk, to.data(), n);
        if (a >= 0 && b >= 0 && static_cast<size_t>(a) < patches.size() && patches[a])
          patches[b].reset(patches[a]->Clone());
      }
  }
  CountPatches();
}

void TProcFileData::DeriveTwoInkSeries() {
  if (!complete || nrOfInks < 5 || nrOfInks > 7 || blackInk < 0) return;
  int32_t S = layout.GetNrOfSeries() - layout.GetNrOfDerived();
  if (S < 2) return;
  int32_t cmyk = -1;
  for (int32_t s = 0; s < S; ++s) {
    const int32_t* key = layout.GetKey(s);
    // One measured series without exactly four varied inks stops the whole derivation, not just
    // its own.
    if (!key || count_role(key, nrOfInks, is_varied) != 4) return;
    bool isCmyk = true;
    // The series wanted here varies inks 0 to 3 and no other; the first such series is kept.
    for (int32_t i = 0; i < nrOfInks; ++i)
      if ((i < 4) != (key[i] >= 0)) isCmyk = false;
    if (isCmyk && cmyk < 0) cmyk = s;
  }
  if (cmyk < 0) return;
  for (int32_t s = 0; s < S; ++s) {
    if (s == cmyk) continue;
    const int32_t* key = layout.GetKey(s);
    std::vector<int32_t> g;
    int32_t levels = 0;
    for (int32_t i = 0; i < nrOfInks; ++i) {
      if (key[i] > 0) g.push_back(i);
      if (key[i] == DS::kLevelInk) ++levels;
    }
    if (g.size() != 3 || levels != 1) continue;
    // At least one grid ink must lie beyond the first four. As g is in ascending order, g[2] is
    // then such an ink.
    if (g[0] < 4 && g[1] < 4 && g[2] < 4) continue;
    derivationMark = 15;
    // Grid inks {0, 1, 4} yield the pairs 0+4 and 1+4, and 0+1 printed over solid 4.
    DeriveSeries(s, g[0], g[2], -1);
    DeriveSeries(s, g[1], g[2], -1);
    DeriveSeries(s, g[0], g[1], g[2]);
  }
  DeriveSeries(cmyk, 0, 1, -1);
  DeriveSeries(cmyk, 0, 2, -1);
  DeriveSeries(cmyk, 1, 2, -1);
  UpdatePatchOffsets();
}

void TProcFileData::DeriveThreeInkSeries() {
  // Runs only when no derived patches exist, so it does not add to what the two-ink step has
  // produced. The pairs below assume black at index 3.
  if (!complete || nrOfInks < 5 || nrOfInks > 7 || nrOfDerivedPatches > 0 || blackInk != 3) return;
  int32_t S = layout.GetNrOfSeries() - layout.GetNrOfDerived();
  int32_t cmyk = -1;
  for (int32_t s = 0; s < S; ++s) {
    const int32_t* k = layout.GetKey(s);
    if (k && count_role(k, nrOfInks, is_varied) == 4 && k[0] > 0 && k[1] > 0 && k[2] > 0 && k[3] == 0) cmyk = s;
  }
  if (cmyk < 0) return;
  // CM, MY, CY: the two grid inks and the absent third of C, M, Y.
  const int32_t pairs[3][3] = {{0, 1, 2}, {1, 2, 0}, {0, 2, 1}};
  bool present[3] = {false, false, false};
  for (int32_t s = 0; s < S; ++s) {
    const int32_t* k = layout.GetKey(s);
    if (!k || count_role(k, nrOfInks, is_varied) != 3 || k[3] != 0) continue;
    bool extrasAbsent = true;
    for (int32_t i = 4; i < nrOfInks; ++i)
      if (k[i] != DS::kAbsent) extrasAbsent = false;
    if (!extrasAbsent) continue;
    for (int p = 0; p < 3; ++p)
      if (k[pairs[p][0]] > 0 && k[pairs[p][1]] > 0 && k[pairs[p][2]] == DS::kAbsent) present[p] = true;
  }
  // Pairs the chart measured itself are left alone. If just inks 0 and 1 were measured together,
  // the pairs 1+2 and 0+2 are copied from the four-ink series.
  for (int p = 0; p < 3; ++p)
    if (!present[p]) DeriveSeries(cmyk, pairs[p][0], pairs[p][1], -1);
  UpdatePatchOffsets();
}

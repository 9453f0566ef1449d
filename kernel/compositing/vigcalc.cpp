// Vignette colour ramps: the ramp builder over stop values, the entry count a vignette needs,
// the separation, opacity and preview-colour ramps and the values at one position.
#include "compositing/vigcalc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "containers/kheap.h"
#include "model/ink.h"
#include "model/paint.h"
#include "reuse/reuse_msg.h"
#include "tools/cocosfm.h"
#include "tools/solid.h"

namespace {

// Adding or subtracting the half before truncating makes -2.5 give -3, where floor(v + 0.5) alone
// would give -2.
int Round(double v) { return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }
// Rounds before clamping, so 127.5 gives 128, 255.4 gives 255 and a negative value gives 0 instead
// of wrapping round.
std::uint8_t Byte(double v) { return std::uint8_t(std::clamp(Round(v), 0, 255)); }

// The quintic of six control values at t.
double Quintic(const double* c, double t) {
  // The six weights add up to 1 and the result is linear in the control values. Evenly spaced
  // values 0, 0.2 to 0.8, 1 therefore give back t itself, and blending two sets of control values
  // blends their curves in the same proportion.
  const double s = 1.0 - t;
  return c[0] * s * s * s * s * s + 5 * t * s * s * s * s * c[1] + 10 * t * t * s * s * s * c[2] +
         10 * t * t * t * s * s * c[3] + 5 * t * t * t * t * s * c[4] + t * t * t * t * t * c[5];
}

// The midpoint rows: the known rows, the rows between two known rows blended from them so that
// the curve passes one half at the row's midpoint, the upper half by symmetry.
struct MidpointTable {
  double rows[101][6];
  MidpointTable() {
    struct Known {
      int row;
      double c[4];
    };
    // Must stay in rising row order, since the loop below fills the gap between each pair of
    // neighbours. Row 13 gives 1 - (1 - t)^5, which is about 0.498 at t = 0.13; row 50 is the
    // straight line.
    static const Known known[] = {{13, {1, 1, 1, 1}},
                                  {14, {0.917886, 1, 1, 1}},
                                  {20, {0.621201, 0.911500, 1, 1}},
                                  {30, {0.387463, 0.688993, 0.885651, 0.999346}},
                                  {40, {0.268595, 0.528259, 0.718934, 0.937344}},
                                  {49, {0.207910, 0.407872, 0.609818, 0.819048}},
                                  {50, {0.2, 0.4, 0.6, 0.8}}};
    auto set = [this](int m, const double* c) {
      rows[m][0] = 0;
      for (int i = 0; i < 4; ++i) rows[m][i + 1] = c[i];
      rows[m][5] = 1;
    };
    // Rows 0 to 13 are all the same curve, so limiting a row number to 13 from below loses
    // nothing.
    for (int m = 0; m <= 13; ++m) set(m, known[0].c);
    for (std::size_t k = 1; k < std::size(known); ++k) {
      const Known& a = known[k - 1];
      const Known& b = known[k];
      set(b.row, b.c);
      // Because the quintic is linear in its control values, the weight l that takes ua to one
      // half at t = m / 100 can be applied to the control values themselves. The clamp keeps the
      // new row between its two neighbours, and equal values at t take the lower row instead of
      // dividing by zero.
      for (int m = a.row + 1; m < b.row; ++m) {
        const double t = m / 100.0;
        const double ua = Quintic(rows[a.row], t), ub = Quintic(rows[b.row], t);
        const double l = ub != ua ? std::clamp((0.5 - ua) / (ub - ua), 0.0, 1.0) : 0.0;
        for (int i = 0; i < 6; ++i) rows[m][i] = (1 - l) * rows[a.row][i] + l * rows[b.row][i];
      }
    }
    // Runs last because it reads the finished lower half. Row m at t is 1 minus row 100 - m at 1 -
    // t: rows[60][1] is 1 - 0.937344 = 0.062656, and row 87 becomes t^5.
    for (int m = 51; m <= 100; ++m)
      for (int i = 0; i < 6; ++i) rows[m][i] = 1.0 - rows[100 - m][5 - i];
  }
};

const MidpointTable& Midpoints() {
  // Built on the first call and not written afterwards, so pointers into its rows stay good for
  // the rest of the run.
  static const MidpointTable table;
  return table;
}

int MidpointIndex(double p1) { return std::clamp(Round(p1 * 100), 13, 87); }

// Position k of the ramp: listed, else k / (stops − 1), or 1 with a single stop.
double Position(const VIGCALC_TColourRamp* ramp, int stops, int k) {
  // Listed and computed positions can mix: with five stops and two listed positions, stops 2 to 4
  // get 0.5, 0.75 and 1.
  if (ramp && k < ramp->positionCount && ramp->positions) return ramp->positions[k];
  return stops > 1 ? double(k) / double(stops - 1) : 1.0;
}

// Null stands for a straight segment, whether the ramp, the list or the entry is absent;
// VIGCALC_curve takes null and returns t.
const VIGCALC_TCurve* Curve(const VIGCALC_TColourRamp* ramp, int segment) {
  if (!ramp || !ramp->curves || segment < 0 || segment >= ramp->curveCount) return nullptr;
  return ramp->curves[segment];
}

// Whether g has passed the end h of its segment: a position on a stop belongs to the later
// segment in the first half and to the earlier one in the second half.
bool Passed(double g, double h) { return g < 0.5 ? g >= h : g > h; }

// The index is not checked against stopCount, so callers keep it in range. A null result is caught
// by IsSolid.
PAINT* Stop(const VIGCALC_TVignette* v, int i) { return v->stops ? v->stops[i] : nullptr; }

bool IsSolid(PAINT* p) { return p && PAI_is_solid(p); }

// One stop value per stop: tint or opacity, 0 (and a debug report) for a stop that is no solid.
template <typename Fn>
std::vector<std::uint8_t> StopValues(const VIGCALC_TVignette* v, Fn value) {
  std::vector<std::uint8_t> out(std::size_t(std::max(v->stopCount, 0)), 0);
  for (int i = 0; i < v->stopCount; ++i) {
    PAINT* p = Stop(v, i);
    if (!IsSolid(p)) {
      LWQ_DebugBreak();
      continue;
    }
    out[std::size_t(i)] = Byte(value(p));
  }
  return out;
}

void OneRamp(const VIGCALC_TVignette* v, const std::vector<std::uint8_t>& values, std::uint8_t* output, int start,
             int end, int before, int after, int stride) {
  // The stop values at the output's stride.
  std::vector<std::uint8_t> strided(values.size() * std::size_t(std::max(stride, 1)), 0);
  // VIGCALC_interpolate uses one stride per plane for both reading stops and writing entries, so
  // tightly packed stop values must be spread first. With stride 4, three stops go to offsets 0, 4
  // and 8.
  for (std::size_t i = 0; i < values.size(); ++i) strided[i * std::size_t(std::max(stride, 1))] = values[i];
  const std::uint8_t* in[1] = {strided.data()};
  std::uint8_t* out[1] = {output};
  const int strides[1] = {std::max(stride, 1)};
  VIGCALC_interpolate(&v->ramp, 1, v->stopCount, in, start, end, before, after, out, strides);
}

}  // namespace

const double* VIGCALC_midpoint_row(int row) { return Midpoints().rows[std::clamp(row, 0, 100)]; }

double VIGCALC_curve(const VIGCALC_TCurve* c, double t) {
  // Starting from t makes the straight line the result for a null curve, an unknown type and a
  // logarithmic curve whose base is unusable.
  double u = t;
  if (c) {
    switch (c->type) {
      case 1: {
        const double k[6] = {0, c->p1, c->p2, c->p3, c->p4, 1};
        u = Quintic(k, t);
        break;
      }
      case 2:
        u = Quintic(VIGCALC_midpoint_row(MidpointIndex(c->p1)), t);
        break;
      case 3:
        // Runs from 0 at t = 0 to 1 at t = 1; base 10 gives log(5.5) / log(10), about 0.74, at t =
        // 0.5. Base 1 would divide by log 1 = 0 and a base of 0 or less has no logarithm, so those
        // stay straight.
        if (c->p1 > 1 || (c->p1 > 0 && c->p1 < 1)) u = std::log(1 + t * (c->p1 - 1)) / std::log(c->p1);
        break;
      default:
        break;
    }
  }
  // Control values p1 to p4 are not limited on input, so a quintic can leave 0..1; callers scale
  // the result to 255 and need it in range.
  return std::clamp(u, 0.0, 1.0);
}

void VIGCALC_free_tables(VIGCALC_TVignette* v) {
  if (!v) return;
  KRN_free(v->preview);
  KRN_free(v->previewAlpha);
  KRN_free(v->longTable);
  // Pointers, count and flags are cleared together, so the next table call allocates and fills
  // afresh instead of using freed memory.
  v->preview = nullptr;
  v->previewAlpha = nullptr;
  v->longTable = nullptr;
  v->longCount = 0;
  v->flags &= ~(kVIGCALC_PreviewValid | kVIGCALC_LongValid);
}

double VIGCALC_max_slope(const VIGCALC_TColourRamp* ramp, int stops, int* before, int* after) {
  if (before) *before = 1;
  if (after) *after = 1;
  double slope = 0;
  for (int k = 0; k + 1 < stops; ++k) {
    const double f = Position(ramp, stops, k), h = Position(ramp, stops, k + 1);
    // Two stops at one position, or positions that fall, have no usable length: the segment is
    // left out, which also avoids dividing by zero below.
    const double length = h - f;
    if (length < 1e-30) {
      if (before && f <= 0) *before = 1;
      if (after && h >= 1) *after = 1;
      continue;
    }
    double d = 1;
    if (const VIGCALC_TCurve* c = Curve(ramp, k)) {
      if (c->type == 1) {
        // A quintic from 0 to 1 has slope 5 · p1 at its start and 5 · (1 - p4) at its end, and the
        // larger one counts. With p1 = 0.6 and p4 = 0.9 that is 3.
        d = 5 * std::max(c->p1, 1 - c->p4);
      } else if (c->type == 2) {
        const int m = Round(c->p1 * 100);
        if (m < 14) {
          d = 5 * VIGCALC_midpoint_row(13)[1];
        } else {
          const int r = std::min(m, 87);
          // Lower rows are steep at their start and upper rows at their end, so each half reads
          // its own end. Rows 30 and 70 mirror each other and both give 5 · 0.387463, about 1.94.
          d = r < 50 ? 5 * VIGCALC_midpoint_row(r)[1] : 5 * (1 - VIGCALC_midpoint_row(r)[4]);
        }
      }
    }
    // The curve's slope is per segment, so a short segment counts for more: a straight one of
    // length 0.25 has slope 4.
    slope = std::max(slope, d / length);
  }
  return slope;
}

std::uint16_t VIGCALC_ramp_size(const VIGCALC_TVignette* v, int* before, int* after) {
  if (before) *before = 0;
  if (after) *after = 0;
  if (!v) return 1;
  // A stepped ramp needs one entry per stop, and before and after stay 0.
  if (v->ramp.kind == 1) return std::uint16_t(std::clamp(v->stopCount, 1, 65535));
  int b = 1, a = 1;
  // One entry more than the number of 8-bit levels crossed at the steepest slope, so neighbouring
  // entries differ by about one level there. Two stops at 0 and 1 with a straight segment give
  // 256; three evenly spaced stops have slope 2 and give 511. Without any slope the count still
  // comes out as 256.
  const double n = std::floor(255.0 * VIGCALC_max_slope(&v->ramp, v->stopCount, &b, &a) + 0.5) + 1;
  if (before) *before = b;
  if (after) *after = a;
  if (n <= 256) return 256;
  if (n >= 65533) return 65533;
  return std::uint16_t(n);
}

void VIGCALC_interpolate(const VIGCALC_TColourRamp* ramp, int planes, int stops, const std::uint8_t* const* values,
                         int start, int end, int before, int after, std::uint8_t* const* outputs, const int* strides) {
  // A negative before or after stands for the start or end entry itself.
  const int beforeIndex = before < 0 ? start : before, afterIndex = after < 0 ? end : after;
  if (stops <= 0) {
    for (int p = 0; p < planes; ++p) {
      const std::ptrdiff_t s = strides[p];
      for (int i = start; i <= end; ++i) outputs[p][i * s] = 0;
      outputs[p][beforeIndex * s] = 0;
      outputs[p][afterIndex * s] = 0;
    }
    return;
  }
  const int kind = ramp ? ramp->kind : 0;
  // The segment index s carries over from entry to entry and only moves forward, which works
  // because g rises with i.
  int s = 0;
  double f = Position(ramp, stops, 0), h = Position(ramp, stops, std::min(1, stops - 1));
  for (int i = start; i <= end; ++i) {
    const double g = end > start ? double(i - start) / double(end - start) : 0.0;
    // A loop rather than a single test, since one entry can pass several stops. With positions 0,
    // 0.5, 0.5, 1 the entry at g = 0.5 still ends the first segment, and the next entry passes
    // both middle stops. Past the last stop f equals h, so l stays 0 and that stop's value is
    // held.
    while (s < stops - 1 && Passed(g, h)) {
      ++s;
      f = h;
      h = Position(ramp, stops, std::min(s + 1, stops - 1));
    }
    double l = 0;
    if (h - f >= 1e-30) {
      // Before the first position q is negative, and the first stop's value is held.
      const double q = (g - f) / (h - f);
      l = q > 0 ? std::min(q, 1.0) : 0.0;
    }
    if (kind == 1)
      l = l < 0.5 ? 0 : 1;
    else if (kind != 3)
      if (const VIGCALC_TCurve* c = Curve(ramp, s)) l = VIGCALC_curve(c, l);
    // The two weights add up to 255: l = 0.25 gives t = 64, so 191 parts of stop s and 64 of the
    // next.
    const unsigned t = unsigned(Round(255 * l));
    const int next = std::min(s + 1, stops - 1);
    for (int p = 0; p < planes; ++p) {
      const std::ptrdiff_t st = strides[p];
      outputs[p][i * st] = std::uint8_t(LWQ_Mul8(255 - t, values[p][s * st]) + LWQ_Mul8(t, values[p][next * st]));
    }
  }
  const int last = std::min(s + 1, stops - 1);
  // Must follow the loop: where before or after was negative these are the start and end entries,
  // and the values here replace what the loop wrote.
  for (int p = 0; p < planes; ++p) {
    const std::ptrdiff_t st = strides[p];
    outputs[p][beforeIndex * st] = values[p][0];
    outputs[p][afterIndex * st] = values[p][last * st];
  }
}

void VIGCALC_ink_ramp(const VIGCALC_TVignette* v, const SEP_RECORD* separation, std::uint8_t* output, int start,
                      int end, int before, int after, int stride) {
  if (!v || !output) return;
  KRN_guard_allocation("vigcalc", __LINE__, [&] {
    const auto values =
        StopValues(v, [&](PAINT* p) { return 255.0 * SOLID_ink_tint(p, const_cast<SEP_RECORD*>(separation)); });
    OneRamp(v, values, output, start, end, before, after, stride);
  });
}

void VIGCALC_stop_opacity_ramp(const VIGCALC_TVignette* v, double scale, std::uint8_t* output, int start, int end,
                               int before, int after, int stride) {
  if (!v || !output) return;
  KRN_guard_allocation("vigcalc", __LINE__, [&] {
    // The scale goes in before rounding, so opacity 0.5 at scale 0.5 becomes byte 64 directly.
    // VIGCALC_opacity_ramp's fast path rounds scale and opacity separately and can differ
    // slightly.
    const auto values = StopValues(v, [&](PAINT* p) { return 255.0 * scale * SOLID_of(p)->opacity; });
    OneRamp(v, values, output, start, end, before, after, stride);
  });
}

void VIGCALC_opacity_ramp(VIGCALC_TVignette* v, double scale, std::uint8_t* output, int start, int end, int before,
                          int after) {
  if (!v || !output) return;
  // The fast path needs the paint's own alpha table (rebuilt when its flag is clear); without
  // one the stop opacities are interpolated directly.
  if (start == 0 && end == 255 && before < 0 && after < 0 && v->previewAlpha) {
    // Brings the alpha table up to date before it is read. A rebuild also makes the colours, so a
    // stop that is no solid raises 4297 here, while the direct way below counts it as opacity 0.
    VIGCALC_preview_table(v);
    {
      const unsigned k = Byte(255.0 * scale);
      for (int i = 0; i < 256; ++i) output[i] = LWQ_Mul8(k, v->previewAlpha[i]);
      return;
    }
  }
  VIGCALC_stop_opacity_ramp(v, scale, output, start, end, before, after, 1);
}

namespace {
void RgbaRamp(const VIGCALC_TVignette* v, std::uint32_t* colours, std::uint8_t* alphas, int last);
}  // namespace

void VIGCALC_rgba_ramp(const VIGCALC_TVignette* v, std::uint32_t* colours, std::uint8_t* alphas, int last) {
  if (!v || !colours || !alphas || last < 0) return;
  KRN_guard_allocation("vigcalc", __LINE__, [&] { RgbaRamp(v, colours, alphas, last); });
}

namespace {
void RgbaRamp(const VIGCALC_TVignette* v, std::uint32_t* colours, std::uint8_t* alphas, int last) {
  // The stops used: all, or for a stepped vignette of more than last stops at most last + 1.
  std::vector<int> used;
  const int n = v->stopCount;
  // Stop i maps to entry i · last / (n - 1), and the first stop to reach each new entry is kept.
  // With six stops and last = 3 the entries are 0, 0, 1, 1, 2, 3, so stops 0, 2, 4 and 5 are used.
  // The product is formed in 64 bits so that it can't overflow.
  if (v->ramp.kind == 1 && n > last && n > 1) {
    for (int i = 0; i < n; ++i) {
      const long long at = i == n - 1 ? last : (long long)i * last / (n - 1);
      if (i == 0 || at >= (long long)used.size()) used.push_back(i);
    }
  } else {
    for (int i = 0; i < n; ++i) used.push_back(i);
  }
  const int m = int(used.size());
  // Plane k starts at k · m. At least one value per plane is reserved, and without stops
  // VIGCALC_interpolate reads none and writes zeros, so every entry ends up transparent.
  std::vector<std::uint8_t> stopValues(std::size_t(9) * std::size_t(std::max(m, 1)), 0);
  for (int j = 0; j < m; ++j) {
    PAINT* p = Stop(v, used[std::size_t(j)]);
    // Checked before the paint is read as a solid below.
    if (!IsSolid(p)) LWQ_Raise("vigcalc", __LINE__, 4297);
    double cmyk[4], factors[3];
    if (const int plate = COMPO_colour_plate(); plate >= 0) {
      // One plate in grey levels: no process colour, the grey as the factor of white.
      cmyk[0] = cmyk[1] = cmyk[2] = cmyk[3] = 0;
      factors[0] = factors[1] = factors[2] = SOLID_plate_grey(p, plate);
    } else {
      SOLID_preview_colour(p, cmyk, factors);
    }
    for (int k = 0; k < 4; ++k) stopValues[std::size_t(k * m + j)] = Byte(255 * cmyk[k]);
    for (int k = 0; k < 3; ++k) stopValues[std::size_t((4 + k) * m + j)] = Byte(255 * factors[k]);
    stopValues[std::size_t(7 * m + j)] = 255;
    stopValues[std::size_t(8 * m + j)] = Byte(255 * SOLID_of(p)->opacity);
  }
  // Nine planes of last + 1 entries: c, m, y, k, three factors, 255, alpha.
  const std::size_t count = std::size_t(last) + 1;
  std::vector<std::uint8_t> planes(9 * count, 0);
  const std::uint8_t* in[9];
  std::uint8_t* out[9];
  int strides[9];
  for (int k = 0; k < 9; ++k) {
    in[k] = stopValues.data() + std::size_t(k * m);
    out[k] = planes.data() + std::size_t(k) * count;
    strides[k] = 1;
  }
  // The stops taken keep their own positions (a stepped ramp uses no curves).
  VIGCALC_TColourRamp ramp = v->ramp;
  std::vector<double> positions;
  if (used.size() != std::size_t(n)) {
    // Asked for with the full count n, because the shortened list would space its stops anew:
    // stops 0, 2, 4, 5 of six evenly spaced ones must stay at 0, 0.4, 0.8, 1, not move to thirds.
    for (const int i : used) positions.push_back(Position(&v->ramp, n, i));
    ramp.positionCount = m;
    // Taken after the last push_back, which could move the storage; the vector is declared outside
    // this block so that it outlives the interpolation.
    ramp.positions = positions.data();
    ramp.curveCount = 0;
    ramp.curves = nullptr;
  }
  VIGCALC_interpolate(&ramp, 9, m, in, 0, last, -1, -1, out, strides);
  std::vector<std::uint32_t> cmyk(count), rgb(count, 0);
  // Stops are blended as process tints and converted afterwards, so an entry between two stops
  // shows the mixed tints and not a mix of two RGB colours.
  for (std::size_t i = 0; i < count; ++i)
    cmyk[i] = std::uint32_t(planes[i]) | std::uint32_t(planes[count + i]) << 8 |
              std::uint32_t(planes[2 * count + i]) << 16 | std::uint32_t(planes[3 * count + i]) << 24;
  // For a single plate the tints are all 0 and white is set directly, bypassing the transform, so
  // the factor planes alone carry the grey.
  if (COMPO_colour_plate() >= 0)
    std::fill(rgb.begin(), rgb.end(), 0xFFFFFFu);
  else if (!COCOSFM_cmyk_to_rgb(cmyk.data(), rgb.data(), int(count), 1))
    for (std::size_t i = 0; i < count; ++i) {
      // Without a colour transform: the naive complement of the process tints.
      const unsigned k = planes[3 * count + i];
      const unsigned r = LWQ_Mul8(255 - planes[i], 255 - k), g = LWQ_Mul8(255 - planes[count + i], 255 - k),
                     b = LWQ_Mul8(255 - planes[2 * count + i], 255 - k);
      rgb[i] = r << 16 | g << 8 | b;
    }
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned r = LWQ_Mul8((rgb[i] >> 16) & 255, planes[4 * count + i]);
    const unsigned g = LWQ_Mul8((rgb[i] >> 8) & 255, planes[5 * count + i]);
    const unsigned b = LWQ_Mul8(rgb[i] & 255, planes[6 * count + i]);
    const unsigned a = planes[8 * count + i];
    alphas[i] = std::uint8_t(a);
    // An opaque entry needs no products; any other has its channels multiplied by its alpha.
    colours[i] =
        a == 255
            ? (0xFF000000u | r << 16 | g << 8 | b)
            : (a << 24 | unsigned(LWQ_Mul8(a, r)) << 16 | unsigned(LWQ_Mul8(a, g)) << 8 | unsigned(LWQ_Mul8(a, b)));
  }
}

}  // namespace

namespace {
// Colour tables made under other display colour tables are made again.
void CheckColourState(VIGCALC_TVignette* v) {
  if (v->colourState == COMPO_colour_state()) return;
  // The tables stay allocated and are refilled in place. Both table functions call this before
  // testing their flag, otherwise colours from the former state would pass as valid.
  v->flags &= ~(kVIGCALC_PreviewValid | kVIGCALC_LongValid);
  v->colourState = COMPO_colour_state();
}
}  // namespace

void VIGCALC_preview_table(VIGCALC_TVignette* v) {
  if (!v) return;
  CheckColourState(v);
  if (v->flags & kVIGCALC_PreviewValid) return;
  // 256 colours of four bytes each; a block from an earlier build is used again.
  if (!v->preview) v->preview = static_cast<std::uint32_t*>(KRN_alloc(1024));
  if (!v->previewAlpha) v->previewAlpha = static_cast<std::uint8_t*>(KRN_alloc(256));
  VIGCALC_rgba_ramp(v, v->preview, v->previewAlpha, 255);
  // Set last, so an error raised while building leaves the flag clear and the next call builds
  // again.
  v->flags |= kVIGCALC_PreviewValid;
}

void VIGCALC_table(VIGCALC_TVignette* v) {
  if (!v) return;
  CheckColourState(v);
  if (v->flags & kVIGCALC_LongValid) return;
  const int n = VIGCALC_ramp_size(v, nullptr, nullptr);
  // A vignette that needs 256 entries has no long table: the preview table serves, longTable is
  // null and longCount 0, yet the long flag is still set below.
  if (n == 256) {
    KRN_free(v->longTable);
    v->longTable = nullptr;
    v->longCount = 0;
    VIGCALC_preview_table(v);
  } else {
    if (v->longCount != n) {
      KRN_free(v->longTable);
      v->longTable = nullptr;
      // Pointer and count are cleared before the allocation, so if it fails the vignette holds
      // neither a freed pointer nor an old count.
      v->longCount = 0;
      v->longTable = static_cast<std::uint32_t*>(KRN_alloc(std::size_t(n) * 4));
      v->longCount = n;
    }
    KRN_guard_allocation("vigcalc", __LINE__, [&] {
      // Scratch space, since VIGCALC_rgba_ramp needs somewhere to put the alphas; the colour words
      // already hold them in the top byte.
      std::vector<std::uint8_t> alphas(static_cast<std::size_t>(n));
      VIGCALC_rgba_ramp(v, v->longTable, alphas.data(), n - 1);
    });
  }
  v->flags |= kVIGCALC_LongValid;
}

double VIGCALC_locate(const VIGCALC_TVignette* v, int* startStop, int* endStop, double x) {
  int s0 = 0, s1 = 0;
  double fraction = 0;
  const int n = v ? v->stopCount : 0;
  if (n > 0) {
    // A negative x names a stop, counted from -1: -3 gives stop 2, and -10 with four stops gives
    // stop 3. Anything from just above -0.5 rounds to 0 and is taken as a position.
    const int r = Round(x);
    if (r < 0) {
      s0 = s1 = std::min(-r, n) - 1;
    } else {
      double previous = Position(&v->ramp, n, 0), end = previous;
      int segment = -1;
      // With positions 0, 0.25, 1 and x = 0.5, the walk passes 0 and 0.25 and ends with stops 1
      // and 2, segment 1 and fraction 0.25 / 0.75. Before the first position both indexes stay 0;
      // past the last one the final pair is kept and the fraction is limited to 1.
      while (s1 < n - 1 && Passed(x, end)) {
        s0 = s1;
        ++s1;
        ++segment;
        previous = end;
        end = Position(&v->ramp, n, s1);
      }
      if (s0 != s1 && end - previous >= 1e-30) {
        fraction = (x - previous) / (end - previous);
        if (v->ramp.kind == 1)
          fraction = fraction < 0.5 ? 0 : 1;
        else
          fraction = VIGCALC_curve(Curve(&v->ramp, segment), std::clamp(fraction, 0.0, 1.0));
      }
    }
  }
  // Both stops are tested here so that the functions below can read them as solids without a check
  // of their own.
  if (n > 0 && (!IsSolid(Stop(v, s0)) || !IsSolid(Stop(v, s1)))) LWQ_Raise("vigcalc", __LINE__, 4297);
  if (startStop) *startStop = s0;
  if (endStop) *endStop = s1;
  return fraction;
}

double VIGCALC_ink_tint_at(const VIGCALC_TVignette* v, const SEP_RECORD* separation, double x) {
  int s0, s1;
  const double f = VIGCALC_locate(v, &s0, &s1, x);
  // VIGCALC_locate accepts a null or empty vignette and sets both indexes to 0, but there is no
  // stop to read, so the tint is 0.
  if (!v || v->stopCount <= 0) return 0;
  const double t0 = SOLID_ink_tint(Stop(v, s0), const_cast<SEP_RECORD*>(separation));
  if (s0 == s1) return t0;
  // Blended in floating point, without the 8-bit rounding of the ramps.
  return (1 - f) * t0 + f * SOLID_ink_tint(Stop(v, s1), const_cast<SEP_RECORD*>(separation));
}

double VIGCALC_opacity_at(const VIGCALC_TVignette* v, double scale, double x) {
  int s0, s1;
  const double f = VIGCALC_locate(v, &s0, &s1, x);
  // Without stops the scale alone is the opacity, as if the stops were opaque.
  if (!v || v->stopCount <= 0) return scale;
  const double o0 = SOLID_of(Stop(v, s0))->opacity;
  if (s0 == s1) return o0 * scale;
  return ((1 - f) * o0 + f * SOLID_of(Stop(v, s1))->opacity) * scale;
}

PAINT_HANDLE* VIGCALC_solid_at(const VIGCALC_TVignette* v, double x) {
  int s0, s1;
  const double f = VIGCALC_locate(v, &s0, &s1, x);
  // The result is null when there are no stops, so callers must be ready for it.
  if (!v || v->stopCount <= 0) return nullptr;
  PAINT* mixed = SOLID_mix(Stop(v, s0), Stop(v, s1), s0 == s1 ? 0.0 : f);
  // The colour carries the settings of the vignette's paint.
  PAI_copy_settings(mixed, v->paint);
  return PAI_handle_new(mixed);
}

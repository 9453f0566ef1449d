// Vignette paints of shading colours.
#include "odlquorpdf_vignette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "ZADaduBase/LWQGeometry.h"
#include "containers/egenlist.h"
#include "containers/sgenlist.h"
#include "geometry/vigpro.h"
#include "model/alfvig.h"
#include "model/paint.h"
#include "model/vigpai.h"
#include "odl/zrm_vignette.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_utils.h"
#include "tools/solid.h"

namespace {

// The highest colorant index a sampled stop collects.
constexpr int32_t kSampledColorants = 256;

// The two lists run in parallel, and only the length of colorants is passed on, so tints must be
// at least as long. Null when the builder cannot turn the colorants into inks; otherwise the
// caller owns the new handle.
PAINT_HANDLE* SolidOf(ODL_TQUORPDF* builder, std::vector<int32_t>& colorants, std::vector<double>& tints) {
  std::vector<INK*> inks;
  std::vector<double> inkTints;
  if (!builder->ColorState().ColorantsToInks(static_cast<int32_t>(colorants.size()), colorants.data(), tints.data(),
                                             inks, inkTints))
    return nullptr;
  PAINT* solid = SOLID_new();
  for (size_t i = 0; i < inks.size(); ++i) SOLID_add_ink(solid, inks[i], inkTints[i]);
  return PAI_handle_new(solid);
}

// The shape of one segment; the number of parameters read depends on the kind: four for a curve,
// one for a midpoint or logarithmic value, none for the default.
VIGSHAPE* ShapeOf(ODL_TQUORPDF* builder, const ZRMGROVignetteSegment& s) {
  switch (s.kind) {
    case ZRM_VIGSEG_BEZIER:
      return VIGSHAPE_new_curve(s.params[0], s.params[1], s.params[2], s.params[3]);
    case ZRM_VIGSEG_ILLUSTRATOR:
      return VIGSHAPE_new_mid(s.params[0]);
    case ZRM_VIGSEG_LOGARITHMIC:
      if (s.params[0] == 0) ODLQUORPDF_Error(builder, "Invalid logarithmic vignette with value %d", 0);
      return VIGSHAPE_new_value(s.params[0]);
    default:
      // The linear shape, and shapes outside the shading model's vocabulary: a midpoint at half.
      return VIGSHAPE_new_mid(0.5);
  }
}

// A VIGNET paint of the profile kind with an empty profile of stops and shapes.
PAINT* NewVignette(int32_t kind) { return VIGNET_new(kind); }

// Appends a stop (the handle is copied and then freed); false for a missing stop.
bool Append(PAINT* vignette, PAINT_HANDLE* stop) {
  // A null stop means its colour could not be made. The loops that build a profile carry the false
  // result in their condition, so they end at the first failure.
  if (!stop) return false;
  VIGPAI_append_stop(vignette, stop);
  PAI_handle_delete(&stop);
  return true;
}

// The two-colour vignette of colours first and second, or null when either is missing.
PAINT* TwoColours(ODL_TQUORPDF* builder, const ZRMColorInfo& colors, int32_t first, int32_t second) {
  PAINT_HANDLE* a = ODLQUORPDF_FunctionColorPaint(builder, first, colors);
  // The second colour is looked up only when the first exists. Both handles are released here on
  // success and failure alike, so the caller has only the paint to free.
  PAINT_HANDLE* b = a ? ODLQUORPDF_FunctionColorPaint(builder, second, colors) : nullptr;
  PAINT* paint = a && b ? VIGPAI_new_two_stops(a, b) : nullptr;
  PAI_handle_delete(&a);
  PAI_handle_delete(&b);
  return paint;
}

}  // namespace

// The low byte selects the geometry and the two flags select its variant: a low byte of 3 gives 5
// plain, 6 with updown, 18 with eccentric and 19 with both. Geometries 1 and 5 ignore the
// eccentric flag. -1 marks an unknown geometry.
int32_t ODLQUORPDF_VignetteKind(int32_t type) {
  const bool updown = (type & ZRM_VIG_UPDOWN) != 0, eccentric = (type & ZRM_VIG_ECCENTRIC) != 0;
  switch (type & 0xFF) {
    case 1:
      return updown ? 1 : 0;
    case 2:
      return eccentric ? (updown ? 17 : 16) : (updown ? 3 : 2);
    case 3:
      return eccentric ? (updown ? 19 : 18) : (updown ? 6 : 5);
    case 4:
      return eccentric ? (updown ? 21 : 20) : (updown ? 13 : 12);
    case 5:
      return updown ? 15 : 14;
    default:
      return -1;
  }
}

VIG* ODLQUORPDF_VignetteGeometry(ODL_TQUORPDF* builder, const ZRMGROVignetteParams* params) {
  if (!params) {
    ODLQUORPDF_Error(builder, "unknown vignet geometry");
    return nullptr;
  }
  const int32_t type = params->GetVignetteType();
  int32_t kind = ODLQUORPDF_VignetteKind(type);
  // An unknown geometry is reported but still drawn as kind 0, the plain form of geometry 1, so
  // null is returned only for missing parameters.
  if (kind < 0) {
    ODLQUORPDF_Error(builder, "unknown vignet geometry");
    kind = 0;
  }
  double g[6], f[2];
  params->GetGeometry(g[0], g[1], g[2], g[3], g[4], g[5]);
  params->GetFocus(f[0], f[1]);
  LWQ_FPoint points[4];
  // The six numbers are three x, y pairs: point 1 takes g[2] and g[3].
  for (int i = 0; i < 3; ++i) points[i] = LWQ_FPoint{static_cast<float>(g[2 * i]), static_cast<float>(g[2 * i + 1])};
  points[3] = LWQ_FPoint{static_cast<float>(f[0]), static_cast<float>(f[1])};
  VIG* v = VIG_new();
  VIG_set_type(v, kind);
  // The focus is always stored as the fourth point, but it is counted only when the eccentric flag
  // is set.
  VIG_set_geometry(v, points, (type & ZRM_VIG_ECCENTRIC) ? 4 : 3);
  return v;
}

// Colours that do not exist make GetColor throw, which becomes null here and so a missing stop for
// the callers.
PAINT_HANDLE* ODLQUORPDF_FunctionColorPaint(ODL_TQUORPDF* builder, int32_t k, const ZRMColorInfo& colors) {
  std::vector<int32_t> colorants;
  std::vector<double> tints;
  try {
    const ZRMColorInfo::Color& c = colors.GetColor(k);
    // A zero colorant ends the list, so 3, 7, 0, 5 yields only 3 and 7. A colorant without an
    // intensity gets 0.
    for (size_t i = 0; i < c.colorants.size() && c.colorants[i] != 0; ++i) {
      colorants.push_back(c.colorants[i]);
      const double v = i < c.intensities.size() ? c.intensities[i] : 0;
      // Turns a percentage into a fraction rounded to thousandths: 33.3333 becomes 0.333.
      tints.push_back(std::round(v / 100 * 1000) / 1000);
    }
  } catch (const std::logic_error&) {
    return nullptr;  // no such colour
  }
  return SolidOf(builder, colorants, tints);
}

// Mixes n colour components into one solid, each weighted by its sample; samples must hold n
// values. The table starts at -1 so that a colorant used with tint 0 differs from one never used.
PAINT_HANDLE* ODLQUORPDF_SampledStopPaint(ODL_TQUORPDF* builder, int32_t n, const double* samples) {
  std::vector<double> table(kSampledColorants, -1);
  int32_t colorants[ODL_COLOR_ENTRIES + 1];
  double values[ODL_COLOR_ENTRIES + 1];
  for (int32_t i = 0; i < n; ++i) {
    // Components are numbered from 1, samples from 0. A component the builder cannot resolve adds
    // nothing.
    if (!builder->GetColorComponents(i + 1, colorants, values)) continue;
    for (int j = 0; j < ODL_COLOR_ENTRIES && colorants[j] != 0; ++j) {
      // The sign is dropped, so 5 and -5 share one entry.
      const int32_t c = std::abs(colorants[j]);
      if (c >= kSampledColorants) continue;
      // Components sharing a colorant keep the larger tint, not the sum: a sample of 0.5 with
      // value 80 gives 0.4, and a later 0.3 leaves it at 0.4.
      table[static_cast<size_t>(c)] = std::max(table[static_cast<size_t>(c)], samples[i] * values[j] / 100);
    }
  }
  std::vector<int32_t> used;
  std::vector<double> tints;
  for (int32_t c = 0; c < kSampledColorants; ++c)
    if (table[static_cast<size_t>(c)] >= 0) {
      used.push_back(c);
      tints.push_back(table[static_cast<size_t>(c)]);
    }
  return SolidOf(builder, used, tints);
}

// Gives every solid stop the same set of inks: a stop with only ink A and one with only ink B both
// end with A and B, the added ink at tint 0. Inks are compared by pointer.
void ODLQUORPDF_CompleteStops(PAINT* vignette) {
  const int n = VIGPAI_stop_count(vignette);
  std::vector<INK*> inks;
  for (int i = 0; i < n; ++i) {
    PAINT* s = VIGPAI_stop_solid(vignette, i);
    for (int j = 0; s && j < SOLID_ink_count(s); ++j) {
      INK* ink = SOLID_entry(s, j)->ink;
      if (std::find(inks.begin(), inks.end(), ink) == inks.end()) inks.push_back(ink);
    }
  }
  // A separate pass, because an ink first met in the last stop may be missing from the first.
  for (int i = 0; i < n; ++i)
    if (PAINT* s = VIGPAI_stop_solid(vignette, i))
      for (INK* ink : inks)
        if (!SOLID_has_ink(s, ink)) SOLID_add_ink(s, ink, 0);
}

// The caller owns the returned handle. It holds a vignette, or a plain copy of the first stop when
// all stops have the same colour; null means no parameters, a missing colour or no stops.
PAINT_HANDLE* ODLQUORPDF_VignettePaint(ODL_TQUORPDF* builder, const ZRMGROVignetteParams* params) {
  if (!params) return nullptr;
  const ZRMColorInfo& colors = params->GetColorInfo();
  const int32_t type = params->GetVignetteType();
  int32_t mode = 0, n = 0, m = 0;
  const void* data = nullptr;
  params->GetProfile(mode, n, m, data);
  PAINT* paint = nullptr;
  bool complete = true;
  if (!(type & ZRM_VIG_PROFILE)) {
    // Two colours: from colour 2 to colour 1, but from 1 to 2 for linear geometries.
    paint = (type & 0xFF) == 1 ? TwoColours(builder, colors, 1, 2) : TwoColours(builder, colors, 2, 1);
    complete = paint != nullptr;
  } else if (mode > ZRM_VIGPROFILE_SMOOTH) {
    // Modes beyond the smooth one keep only the first and last of the n colours.
    paint = TwoColours(builder, colors, 1, n);
    complete = paint != nullptr;
  } else if (mode == ZRM_VIGPROFILE_SAMPLES) {
    ODLQUORPDF_Trace(builder, kODLQUORPDF_GSTATE, "samplevignet : %d x %d\n", n, m);
    const std::vector<double>& v = params->GetValues();
    paint = NewVignette(1);
    // Value 0 is the profile's parameter, which is why the sample rows start at index 1.
    VIGPAI_of(paint)->profile->param = v.empty() ? 0 : v[0];
    for (int32_t i = 0; complete && i < m; ++i) {
      // With n = 4, row 2 starts at 1 + 2 * 4 = 9 and needs values 9 to 12. A short table ends the
      // loop without failing, and the rows already read are kept.
      const size_t at = 1 + static_cast<size_t>(i) * static_cast<size_t>(n);
      if (at + static_cast<size_t>(n) > v.size()) break;  // rows beyond the samples given
      complete = Append(paint, ODLQUORPDF_SampledStopPaint(builder, n, &v[at]));
    }
  } else if (mode == ZRM_VIGPROFILE_SEGMENTS) {
    const std::vector<ZRMGROVignetteSegment>& segments = params->GetSegments();
    paint = NewVignette(2);
    VIGPRO* profile = VIGPAI_of(paint)->profile;
    // Segments lie between stops, so m segments need m + 1 stops; this is the one at position 0.
    complete = Append(paint, ODLQUORPDF_FunctionColorPaint(builder, std::min(n, 1), colors));
    ELIST_add_double(profile->stops, 0);
    for (int32_t i = 0; complete && i < m && static_cast<size_t>(i) < segments.size(); ++i) {
      // The last colour repeats when there are too few: n = 3 and m = 4 give the stops colours 1,
      // 2, 3, 3, 3.
      complete = Append(paint, ODLQUORPDF_FunctionColorPaint(builder, std::min(n, i + 2), colors));
      // The last of the m segments ends at exactly 1, whatever end it carries.
      ELIST_add_double(profile->stops, i == m - 1 ? 1.0 : segments[static_cast<size_t>(i)].end);
      SGL_append(profile->shapes, ShapeOf(builder, segments[static_cast<size_t>(i)]));
    }
  } else {
    const std::vector<double>& positions = params->GetValues();
    paint = NewVignette(3);
    VIGPRO* profile = VIGPAI_of(paint)->profile;
    for (int32_t j = 0; complete && j < m && static_cast<size_t>(j) < positions.size(); ++j) {
      complete = Append(paint, ODLQUORPDF_FunctionColorPaint(builder, std::min(n, j + 1), colors));
      ELIST_add_double(profile->stops, positions[static_cast<size_t>(j)]);
      // A shape joins a stop to the one before it, so there is one shape fewer than stops.
      if (j > 0) SGL_append(profile->shapes, VIGSHAPE_new_mid(0.5));
    }
  }
  // After a failed two-colour paint the pointer is null, but complete is then false, so the count
  // is not taken.
  if (!complete || VIGPAI_stop_count(paint) == 0) {
    if (paint) PAI_delete(&paint);
    return nullptr;
  }
  if (VIGPAI_stops_same_colour(paint)) {
    // The stop belongs to the paint, so it is copied before the paint is deleted.
    PAINT_HANDLE* first = PAI_handle_copy(VIGPAI_stop(paint, 0));
    PAI_delete(&paint);
    return first;
  }
  ODLQUORPDF_CompleteStops(paint);
  return PAI_handle_new(paint);
}

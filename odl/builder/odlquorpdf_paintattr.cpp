// The private paint attributes of the maker's files and the warp grids of its images.
#include "odlquorpdf_paintattr.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ZADaduBase/LWQBox.h"
#include "compositing/warppoint.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/paintattr.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_utils.h"
#include "pdfdict.h"
#include "vuro/array_baseclass.h"

namespace {

// The common gate of the readers below. It succeeds only when the lookup returns 0 and yields a
// non-null value, so a null dictionary, a null key and a null entry all count as absent. The
// caller must still check kind before casting value.
bool Value(VURO_Object* dict, const char* key, void** value, int32_t* kind) {
  return dict && key && VURO_DiGetStringKey(dict, value, kind, key) == 0 && *value;
}

// Leaves out untouched on failure, so callers preset the default they want for a missing or
// non-numeric element.
bool NumberAt(VURO_Object* array, int32_t i, double* out) {
  void* v = nullptr;
  int32_t kind = 0;
  if (VURO_ArGetAt(array, &v, &kind, i) != 0 || !v) return false;
  if (kind == kVURO_Integer)
    *out = *static_cast<const int32_t*>(v);
  else if (kind == kVURO_Double)
    *out = *static_cast<const double*>(v);
  else
    return false;
  return true;
}

ALFVIG* AlphaOf(void* p) { return static_cast<ALFVIG*>(p); }

// The alpha (or width) vignette's factors and geometry from one dictionary.
void ReadAlpha(ALFVIG* v, VURO_Object* dict) {
  // The present opacities serve as fallbacks, so a dictionary holding only one of the two keys
  // changes that one and writes the other back as it was.
  const double start = ODLQUORPDF_ParamReal(dict, "AlfVigBeginValue", ALFVIG_start_opacity(v));
  const double end = ODLQUORPDF_ParamReal(dict, "AlfVigEndValue", ALFVIG_end_opacity(v));
  ALFVIG_set_opacities(v, start, end);
  if (!v->vignette) v->vignette = VIG_new();
  ODLQUORPDF_ReadVignetteGeometry(v->vignette, dict);
}

// The array holds the column count, the row count, then one x, y pair per point. The output
// parameters take rows first, the reverse of the array's order.
void ReadGrid(VURO_Object* array, int32_t* rows, int32_t* columns, LWQ_FPoint** points, bool* tooLarge) {
  *rows = *columns = 0;
  *points = nullptr;
  if (!array) return;
  double c = 0, r = 0;
  NumberAt(array, 0, &c);
  NumberAt(array, 1, &r);
  // Counts are cut to whole numbers, and a negative, NaN or huge one becomes 0. The bound of 1e9
  // on each keeps the conversion defined and the product, below 1e18, within int64_t.
  const int64_t cols = c > 0 && c < 1e9 ? static_cast<int64_t>(c) : 0,
                rws = r > 0 && r < 1e9 ? static_cast<int64_t>(r) : 0;
  // The limit itself is allowed: 1024 by 1024 gives 1048576 points and passes, 1025 by 1024 is
  // refused. The flag is only ever set here, so one variable can serve several calls.
  if (cols * rws > kODLQUORPDF_WarpPointsMax) {
    *tooLarge = true;
    return;
  }
  if (cols * rws == 0) return;
  const size_t n = static_cast<size_t>(cols * rws);
  *points = static_cast<LWQ_FPoint*>(LWQ_Malloc(n * sizeof(LWQ_FPoint)));
  // The counts are still 0 here. They are stored only after the points are filled in, so they
  // never describe a missing array.
  if (!*points) return;
  for (size_t k = 0; k < n; ++k) {
    double x = 0, y = 0;
    // Point k starts at element 2 + 2k: in a grid of 3 columns and 2 rows, point 1 is read from
    // elements 4 and 5 and the last, point 5, from 12 and 13. An array that is too short gives
    // zero coordinates for the rest.
    NumberAt(array, static_cast<int32_t>(2 + 2 * k), &x);
    NumberAt(array, static_cast<int32_t>(3 + 2 * k), &y);
    (*points)[k].x = static_cast<float>(x);
    (*points)[k].y = static_cast<float>(y);
  }
  *columns = static_cast<int32_t>(cols);
  *rows = static_cast<int32_t>(rws);
}

}  // namespace

double ODLQUORPDF_ParamReal(VURO_Object* dict, const char* key, double fallback) {
  void* v = nullptr;
  int32_t kind = 0;
  if (!Value(dict, key, &v, &kind)) return fallback;
  if (kind == kVURO_Integer) return *static_cast<const int32_t*>(v);
  if (kind == kVURO_Double) return *static_cast<const double*>(v);
  return fallback;
}

int32_t ODLQUORPDF_ParamInt(VURO_Object* dict, const char* key, int32_t fallback) {
  void* v = nullptr;
  int32_t kind = 0;
  if (!Value(dict, key, &v, &kind)) return fallback;
  if (kind == kVURO_Integer || kind == kVURO_Boolean) return *static_cast<const int32_t*>(v);
  if (kind == kVURO_Double) {
    const double d = *static_cast<const double*>(v);
    // The comparison d == d rejects NaN, and the strict bounds keep the cast defined. So 2.9 gives
    // 2 and -2.9 gives -2, while 3e9 gives the fallback, as does a real of exactly -2147483648.
    return d == d && d < 2147483647.0 && d > -2147483648.0 ? static_cast<int32_t>(d) : fallback;
  }
  return fallback;
}

VURO_Object* ODLQUORPDF_ParamDict(VURO_Object* dict, const char* key) {
  void* v = nullptr;
  int32_t kind = 0;
  if (!Value(dict, key, &v, &kind) || (kind != kVURO_Object && kind != kVURO_ObjectCopy)) return nullptr;
  auto* o = static_cast<VURO_Object*>(v);
  // An empty dictionary gives null just like a missing key, so callers can't tell the two apart.
  return DictAccess::Entries(o) > 0 ? o : nullptr;
}

void ODLQUORPDF_ReadVignetteGeometry(VIG* g, VURO_Object* dict) {
  if (!g) return;
  g->VigGeoType = ODLQUORPDF_ParamInt(dict, "VigGeoType", g->VigGeoType);
  static const char* const kKeys[8] = {"VigGeoX0", "VigGeoY0", "VigGeoX1", "VigGeoY1",
                                       "VigGeoX2", "VigGeoY2", "VigGeoX3", "VigGeoY3"};
  for (int i = 0; i < 4; ++i) {
    // Keys alternate x and y, so corner i uses entries 2i and 2i + 1: i = 2 reads VigGeoX2 and
    // VigGeoY2. Each coordinate falls back on its own, so a partial dictionary moves only what it
    // names.
    g->p[i].x = static_cast<float>(ODLQUORPDF_ParamReal(dict, kKeys[2 * i], g->p[i].x));
    g->p[i].y = static_cast<float>(ODLQUORPDF_ParamReal(dict, kKeys[2 * i + 1], g->p[i].y));
  }
  g->VigGeoLengthRatio = ODLQUORPDF_ParamReal(dict, "VigGeoLengthRatio", g->VigGeoLengthRatio);
  g->VigGeoOffsetRatio = ODLQUORPDF_ParamReal(dict, "VigGeoOffsetRatio", g->VigGeoOffsetRatio);
  g->VigGeoNoise = ODLQUORPDF_ParamReal(dict, "VigGeoNoise", g->VigGeoNoise);
}

bool ODLQUORPDF_ApplyPaintAttributes(PAINTREF* ref, STROKE* stroke, VURO_Object* dict) {
  if (ref) {
    // The stroke pointer alone selects the key family, so a fill must be passed with a null
    // stroke.
    const std::string p = stroke ? "StrokePaintAttr" : "FillPaintAttr";
    ref->opacity = static_cast<float>(ODLQUORPDF_ParamReal(dict, (p + "AlphaSolid").c_str(), ref->opacity));
    // The paint's geometry must be read before the alpha entry, because the branch below may copy
    // it into the alpha vignette.
    if (VURO_Object* geo = ODLQUORPDF_ParamDict(dict, (p + "PaintGeo").c_str())) {
      if (!ref->vignette) ref->vignette = VIG_new();
      ODLQUORPDF_ReadVignetteGeometry(static_cast<VIG*>(ref->vignette), geo);
    }
    VURO_Object* alpha = ODLQUORPDF_ParamDict(dict, (p + "AlphaVig").c_str());
    if (!alpha) {
      // An empty entry: an alpha vignette that is not image-based follows the paint's geometry.
      ALFVIG* a = AlphaOf(ref->alpha_vignette);
      if (a && ref->vignette && (!a->vignette || a->vignette->VigGeoType != 8)) {
        if (!a->vignette) a->vignette = VIG_new();
        VIG_assign(a->vignette, static_cast<VIG*>(ref->vignette));
      }
    } else if (ODLQUORPDF_ParamInt(alpha, "VigGeoType", 0) != 22) {
      if (!ref->alpha_vignette) ref->alpha_vignette = ALFVIG_new(1, 1);
      ReadAlpha(AlphaOf(ref->alpha_vignette), alpha);
    }
  }
  if (!stroke) return true;
  // Without a paint reference the same stroke fields are read from the StrokeMaskAttr keys.
  if (VURO_Object* width = ODLQUORPDF_ParamDict(dict, ref ? "StrokePaintAttrWidthVig" : "StrokeMaskAttrWidthVig")) {
    if (!stroke->width_vignette) stroke->width_vignette = ALFVIG_new(1, 1);
    ReadAlpha(AlphaOf(stroke->width_vignette), width);
  }
  DASH* d = stroke->dash;
  VURO_Object* dash = d ? ODLQUORPDF_ParamDict(dict, ref ? "StrokePaintAttrDash" : "StrokeMaskAttrDash") : nullptr;
  if (!dash) return true;
  // The number of lengths comes from the existing dash, not from the dictionary: keys past count
  // are ignored and no dash is created here.
  for (int i = 0; i < d->count && d->lengths; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "DashLength_%d", i);
    d->lengths[i] = static_cast<float>(ODLQUORPDF_ParamReal(dash, key, d->lengths[i]));
  }
  d->begin_offset = static_cast<float>(ODLQUORPDF_ParamReal(dash, "DashBeginOffset", d->begin_offset));
  d->auto_adapt = static_cast<int16_t>(ODLQUORPDF_ParamInt(dash, "DashAutoAdapt", d->auto_adapt));
  d->end_offset = static_cast<float>(ODLQUORPDF_ParamReal(dash, "DashEndOffset", d->end_offset));
  d->adapt_black_white = static_cast<int16_t>(ODLQUORPDF_ParamInt(dash, "DashAdaptBlackWhite", d->adapt_black_white));
  d->adapt_at_corner = static_cast<int16_t>(ODLQUORPDF_ParamInt(dash, "DashAdaptAtCorner", d->adapt_at_corner));
  // Tested after the updates above, so an auto_adapt already set in the stroke counts even when
  // its key is absent. A missing version reads as 0 and also gives false.
  return !(d->auto_adapt && ODLQUORPDF_ParamInt(dash, "DashAutoAdaptVersion", 0) < 1);
}

ATTR* ODLQUORPDF_ReadRunaround(VURO_Object* dict) {
  void* v = nullptr;
  int32_t kind = 0;
  // ODLQUORPDF_ParamDict would not do here: an empty dictionary must still give an attribute, with
  // all values 0, and an array must not. The kind is checked first because the cast depends on it.
  if (!Value(dict, "Runaround", &v, &kind) || (kind != kVURO_Object && kind != kVURO_ObjectCopy) ||
      !IsDictObject(static_cast<VURO_Object*>(v)))
    return nullptr;
  auto* r = static_cast<VURO_Object*>(v);
  ATTR* a = RUNAROUND_new();
  RUNAROUND* run = reinterpret_cast<RUNAROUND*>(a);
  run->Type = ODLQUORPDF_ParamInt(r, "Type", 0);
  run->Distance = ODLQUORPDF_ParamReal(r, "Distance", 0);
  run->Alpha = ODLQUORPDF_ParamInt(r, "Alpha", 0);
  run->AlphaValue = ODLQUORPDF_ParamInt(r, "AlphaValue", 0);
  return a;
}

VGRID* ODLQUORPDF_ReadWarpGrid(ODL_TQUORPDF* builder, VURO_Object* vgrid) {
  if (!vgrid) return nullptr;
  // A missing version reads as 0 and so is warned about too.
  if (ODLQUORPDF_ParamInt(vgrid, "Version", 0) != 1) ODLQUORPDF_Warning(builder, "Unsupported VGrid version");
  VGRID* g = VGRID_new();
  if (!g) return nullptr;
  // The kernel's grid record: the step size and precision are its two segmentation tolerances,
  // reduce and force-subsample its two user flags, the point map its points-only mode.
  g->id = ODLQUORPDF_ParamInt(vgrid, "ID", 0);
  g->tolerance_a = ODLQUORPDF_ParamReal(vgrid, "StepSize", 0);
  g->tolerance_b = ODLQUORPDF_ParamReal(vgrid, "Precision", 0);
  g->user_flags[1] = ODLQUORPDF_ParamInt(vgrid, "ForceSubsample", 0);
  g->user_flags[0] = ODLQUORPDF_ParamInt(vgrid, "Reduce", 0);
  g->points_only = ODLQUORPDF_ParamInt(vgrid, "PointMap", 0);
  g->periodic = ODLQUORPDF_ParamInt(vgrid, "Repeating", 0);
  bool tooLarge = false;
  void* v = nullptr;
  int32_t kind = 0;
  // The lambda reuses v and kind for both lookups, so each result is passed straight to ReadGrid.
  auto array = [&](const char* key) -> VURO_Object* {
    return Value(vgrid, key, &v, &kind) && (kind == kVURO_Object || kind == kVURO_ObjectCopy)
               ? static_cast<VURO_Object*>(v)
               : nullptr;
  };
  ReadGrid(array("SourceGrid"), &g->source_rows, &g->source_columns, &g->source, &tooLarge);
  ReadGrid(array("DestinationGrid"), &g->destination_rows, &g->destination_columns, &g->destination, &tooLarge);
  // Checked once after both grids: if either is too large the whole record is dropped, even when
  // the other was read in full, and a single warning is given.
  if (tooLarge) {
    ODLQUORPDF_Warning(builder, "VGrid of more than %lld points refused",
                       static_cast<long long>(kODLQUORPDF_WarpPointsMax));
    VGRID_delete(&g);
  }
  return g;
}

// GRO output of documents (see groout.h).
#include "document/groout.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQRaise.h"
#include "model/ptra.h"
#include "document/grsapi.h"
#include "document/ionames.h"
#include "document/iooptions.h"
#include "document/grswrite.h"
#include "libgro/gro_icoltable.h"
#include "tools/seprec.h"
#include "geometry/ct_out.h"
#include "reuse/qx_messages.h"
#include "libgro/gro_records.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "tools/contour.h"

namespace {

GRO_OUTPUT_SETTINGS gSettings;
double gUnitsPerMm = 16000.0 / 25.4;

struct Output {
  bool open = false;
  bool any = false;  // a point written since the contour began
  std::int32_t v = 0, h = 0;
  // Flattening: the current point in millimetres.
  double ch = 0, cv = 0;
  bool flatten = false;
};
Output gOut;

// Transparency of 0.998 and below counts; above it a paint is opaque.
constexpr double kOpaque = 0.998;

std::int32_t Units(double mm, double origin) {
  const double u = mm * gUnitsPerMm;
  const double r = u < 0 ? std::ceil(u - 0.5) : std::floor(u + 0.5);
  return static_cast<std::int32_t>(r - origin);
}

void Flatten(double h0, double v0, double h1, double v1, double h2, double v2, double h3, double v3) {
  // Segments by the control polygon's length over the flatness, at least 1, at most 256.
  const double length = std::hypot(h1 - h0, v1 - v0) + std::hypot(h2 - h1, v2 - v1) + std::hypot(h3 - h2, v3 - v2);
  const double flat = gSettings.flatness > 0 ? gSettings.flatness : 0.01;
  int n = static_cast<int>(std::ceil(std::sqrt(length / flat)));
  n = n < 1 ? 1 : n > 256 ? 256 : n;
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n, s = 1 - t;
    const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
    GRO_emit_lineto(a * h0 + b * h1 + c * h2 + d * h3, a * v0 + b * v1 + c * v2 + d * v3);
  }
}

// The contour walk's callbacks (x is h, y is v).
void WalkMove(double x, double y) {
  GRO_emit_moveto(x, y);
  gOut.ch = x;
  gOut.cv = y;
}
void WalkLine(double x, double y) {
  GRO_emit_lineto(x, y);
  gOut.ch = x;
  gOut.cv = y;
}
void WalkCurve(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (gOut.flatten)
    Flatten(gOut.ch, gOut.cv, x1, y1, x2, y2, x3, y3);
  else
    GRO_emit_curveto(x1, y1, x2, y2, x3, y3);
  gOut.ch = x3;
  gOut.cv = y3;
}

int OutputContours(OBJ* o, int all_paths, bool flatten) {
  if (!o || !OBJ_is_cntobj(o)) return 0;
  int written = 0;
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, o);
  OBJ* c = nullptr;
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    if (!c || CNT_is_empty(c) || (!all_paths && !CNT_is_closed(c))) continue;
    GRO_begin_contour();
    gOut.flatten = flatten;
    CNT_walk(c, &WalkMove, &WalkLine, &WalkCurve, nullptr);
    if (CNT_is_closed(c)) GRO_emit_closepath();
    GRO_end_contour();
    written = 1;
  }
  return written;
}

PAINTREF* PaintRefOf(ATTR* a) { return a ? ATTR_get_paint_ref(a) : nullptr; }

}  // namespace

void GRO_init_output_settings() {
  gSettings = GRO_OUTPUT_SETTINGS{};
  gUnitsPerMm = gSettings.resolution / 25.4;
}

void grs_reset_output_settings() {
  gSettings.curves_on = 1;
  gSettings.stream_version = 5;
  gSettings.forced_transparency = 0;
  gSettings.vignette_flattening = 0;
  gSettings.mode_switch = 1;
  gSettings.group_depth = 2;
  gSettings.origin_v = gSettings.origin_h = 0;
  gSettings.colour_index = &grs_colour_index;
}

void grs_set_output_settings(const GRO_OUTPUT_SETTINGS* s) {
  if (!s) return;
  gSettings = *s;
  if (!(gSettings.resolution > 0)) gSettings.resolution = 16000;
  if (!(gSettings.flatness > 0)) gSettings.flatness = 0.01;
  gUnitsPerMm = gSettings.resolution / 25.4;
}

const GRO_OUTPUT_SETTINGS* GRO_output_settings() { return &gSettings; }
double GRO_units_per_mm() { return gUnitsPerMm; }
std::int32_t GRO_units_h(double h) { return Units(h, gSettings.origin_h); }
std::int32_t GRO_units_v(double v) { return Units(v, gSettings.origin_v); }

void GRO_begin_contour() {
  gro_cntr_begin(0, 0, 0, 0, 1, 128);
  gOut.open = true;
  gOut.any = false;
}

void GRO_end_contour() {
  if (!gOut.open) return;
  gro_cntr_end();
  gOut.open = false;
}

void GRO_emit_moveto(double h, double v) {
  gOut.h = GRO_units_h(h);
  gOut.v = GRO_units_v(v);
  gro_cntr_moveto(gOut.v, gOut.h);
  gOut.any = true;
}

void GRO_emit_lineto(double h, double v) {
  const std::int32_t uh = GRO_units_h(h), uv = GRO_units_v(v);
  if (gOut.any && uh == gOut.h && uv == gOut.v) return;
  gOut.h = uh;
  gOut.v = uv;
  gro_cntr_lineto(uv, uh);
  gOut.any = true;
}

void GRO_emit_curveto(double h1, double v1, double h2, double v2, double h3, double v3) {
  const std::int32_t a = GRO_units_h(h1), b = GRO_units_v(v1), c = GRO_units_h(h2), d = GRO_units_v(v2),
                     e = GRO_units_h(h3), f = GRO_units_v(v3);
  if (gOut.any && a == gOut.h && c == gOut.h && e == gOut.h && b == gOut.v && d == gOut.v && f == gOut.v) return;
  gro_cntr_curveto(b, a, d, c, f, e);
  gOut.h = e;
  gOut.v = f;
  gOut.any = true;
}

void GRO_emit_closepath() {
  if (gOut.open) gro_cntr_closepath();
}

int GRO_contour_open() { return gOut.open ? 1 : 0; }
void GRO_last_point(std::int32_t* v, std::int32_t* h) {
  if (v) *v = gOut.v;
  if (h) *h = gOut.h;
}

int GRO_output_box(double h0, double v0, double h1, double v1) {
  GRO_begin_contour();
  GRO_emit_moveto(h0, v0);
  GRO_emit_lineto(h1, v0);
  GRO_emit_lineto(h1, v1);
  GRO_emit_lineto(h0, v1);
  GRO_emit_closepath();
  GRO_end_contour();
  return 1;
}

int GRO_output_contours(OBJ* o, int all_paths) { return OutputContours(o, all_paths, gSettings.curves_on == 0); }
int GRO_output_contours_flat(OBJ* o) { return OutputContours(o, 0, true); }

int GRO_has_prerip_tag(OBJ* o) {
  if (!o) return 0;
  for (ATTR* a = OBJ_tags(o); a; a = a->next) {
    const TAG* t = reinterpret_cast<const TAG*>(a);
    const char* sub = TAG_get_subkey_name(t);
    if (sub && std::string_view(sub) == "prerip" && t->kind == TAG_INT && t->value.integer == 1) return 1;
  }
  return 0;
}

int GRO_has_transparency(ATTR* a) {
  if (gSettings.stream_version >= 5 && gSettings.forced_transparency == 0) return 0;
  PAINTREF* r = PaintRefOf(a);
  if (!r) return 0;
  if (r->opacity <= kOpaque) return 1;
  if (const auto* v = static_cast<const ALFVIG*>(r->alpha_vignette))
    if (ALFVIG_start_opacity(v) <= kOpaque || ALFVIG_end_opacity(v) <= kOpaque) return 1;
  if (r->paint && PAI_handle_is_transparent(r->paint)) return 1;
  OBJ* owner = static_cast<OBJ*>(a->owner);
  if (owner && OBJ_is_ctobj(owner)) {
    OBJ* def = reinterpret_cast<CTOBJ*>(owner)->definition;
    if (def && CTDEF_has_alpha(def)) return 1;
  }
  return 0;
}

int GRO_is_group_like(OBJ* o) {
  return o && (OBJ_is_document(o) || OBJ_is_page(o) || OBJ_is_layer(o) || OBJ_is_combi(o) || OBJ_is_combict(o)) ? 1 : 0;
}

int GRO_count_raster_objects(OBJ* o) {
  if (!o) return 0;
  if (GRO_has_prerip_tag(o)) return 1;
  if (o->attributes) {
    int n = 0;
    for (ATTR* a = o->attributes; a; a = a->next)
      if (GRO_has_transparency(a) || (PaintRefOf(a) && OBJ_is_blend(o))) ++n;
    return n;
  }
  int n = 0;
  for (OBJ* c = o->first_child; c; c = c->next) n += GRO_count_raster_objects(c);
  return n;
}

int GRO_write_object_ct(OBJ* object, ATTR* attribute, const LWQ_FBox* box, const char* path, PTRA* inks, int extra,
                        int object_based, int internal, int four_inks, char* file_name, unsigned long size) {
  if (file_name && size) *file_name = 0;
  if (!object || !box) return -1;
  ATTR* target = object_based ? nullptr : attribute;
  // Four channels for a four-ink split: the first four separations of the list.
  PTRA* channels = inks;
  PTRA* four = nullptr;
  if (four_inks && inks && PTRA_count(inks) > 4) {
    four = PTRA_new(4);
    for (int i = 0; i < 4; ++i) PTRA_push(four, PTRA_get(inks, i));
    channels = four;
  }
  struct Cleanup {
    PTRA** four;
    ~Cleanup() {
      CTOUT_end();
      if (*four) PTRA_delete(four);
    }
  } cleanup{&four};
  CTOUT_init();
  CTOUT_set_inks(channels);
  CTOUT_set_alpha(extra);
  CTOUT_set_resolution(gSettings.ct_resolution);
  LWQ_FBox area = *box;
  CTOUT_set_area(&area);
  if (!CTOUT_setup()) LWQ_Raise("groout", __LINE__, 4398);
  if (internal) {
    const int image = CTOUT_write_object(nullptr, object, target);
    if (image <= 0) LWQ_Raise("groout", __LINE__, 4398);
    return image;
  }
  // A unique name of the type ".ct" from the path given.
  std::string source = path ? path : "";
  if (const std::size_t dot = source.find_last_of('.');
      dot != std::string::npos && source.find('/', dot) == std::string::npos)
    source.erase(dot);
  source += ".ct";
  char name[4096];
  IO_make_image_file_name(name, sizeof name, source.c_str());
  QX_MessageInfo("INFO-WRITING FILE %s", name);
  char link[4096];
  if (IO_link_file_name(link, sizeof link, name) == 0) std::snprintf(link, sizeof link, "%s", name);
  GRO_list_add(link, 2, nullptr, 0);
  if (CTOUT_write_object(name, object, target) != 0) LWQ_Raise("groout", __LINE__, 4398);
  if (file_name && size) std::snprintf(file_name, size, "%s", name);
  return 0;
}

void GRO_colour_entry(int index, int ink_number) {
  const std::int32_t full = gro_max_intensity() > 0 ? gro_max_intensity() : 10000;
  const GRO_ColourPair pair{static_cast<std::uint16_t>(ink_number), static_cast<std::uint16_t>(full)};
  gro_define_colour(index, &pair, 1);
}

int GRO_output_ct(OBJ* object, ATTR* attribute, const LWQ_FBox* box, OBJ* painted, int object_based) {
  if (!object || !box || gSettings.stream_version < 5) return 0;
  PTRA* inks = PTRA_new(8);
  struct Free {
    PTRA** p;
    ~Free() { PTRA_delete(p); }
  } freeInks{&inks};
  PTRA_ITER it{};
  SEP_iter_used_by_object(&it, painted ? painted : object);
  void* record = nullptr;
  while (PTRA_iter_next(&it, &record)) PTRA_push(inks, record);
  if (PTRA_count(inks) == 0) return 0;
  const bool internal = gSettings.stream_version >= 6;
  char name[4096] = "";
  const int image = GRO_write_object_ct(object, attribute, box, static_cast<const char*>(IO_get_save_path()), inks, 0,
                                        object_based, internal ? 1 : 0, 0, name, sizeof name);
  char link[4096] = "";
  if (!internal && IO_link_file_name(link, sizeof link, name) == 0) std::snprintf(link, sizeof link, "%s", name);
  gro_begin_section(GRO_units_v(box->ymin), GRO_units_h(box->xmin), 0);
  grs_push_scope();
  const int table = grs_begin_colour_tables();
  for (int i = 0; i < PTRA_count(inks); ++i) {
    auto* s = static_cast<SEP_RECORD*>(PTRA_get(inks, i));
    INK* ink = s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
    GRO_colour_entry(i, GRS_register_ink_entry(ink));
  }
  gro_place_ct(internal ? nullptr : link, internal ? image : 0, 0, 0, 1.0f, 0, 0, table);
  grs_pop_scope(1);
  gro_end_section();
  return 1;
}

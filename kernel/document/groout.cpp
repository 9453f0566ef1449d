// GRO output of documents (see groout.h).
#include "document/groout.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/cttools.h"
#include "compositing/vigstack.h"
#include "compositing/worktime.h"
#include "geometry/cnotools.h"
#include "geometry/merge.h"
#include "geometry/mrgobj.h"
#include "model/bxo.h"
#include "model/ink.h"
#include "model/layer.h"
#include "model/libobj.h"
#include "model/xlib.h"
#include "geometry/setop_i.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/smallobj.h"
#include "model/vigpai.h"
#include "model/ptra.h"
#include "document/grsapi.h"
#include "document/ionames.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "libgro/gro_icoltable.h"
#include "tools/ptb.h"
#include "model/inkdb.h"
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
  int depth = 0;  // nested contour brackets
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

// A contour object filled by the nonzero, positive or negative rule paints the area its
// contours wind around, which the even-odd contours of the stream draw only once it is a plain
// outline; every path as it is otherwise (open paths have no fill rule).
OBJ* PlainOutline(OBJ* o) {
  switch (CNTOBJ_of(o)->fill_rule) {
    case 1:
      return CNTOBJ_outline_kind1(o);
    case 2:
      return CNTOBJ_outline_kind2(o);
    case 3:
      return CNTOBJ_outline_kind3(o);
    default:
      return nullptr;
  }
}

struct DeleteOnExit {
  OBJ* o;
  ~DeleteOnExit() {
    if (o) OBJ_delete(&o);
  }
};

int OutputContours(OBJ* o, int all_paths, bool flatten) {
  if (!o || !OBJ_is_cntobj(o)) return 0;
  DeleteOnExit outline{all_paths ? nullptr : PlainOutline(o)};
  if (outline.o) o = outline.o;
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
    WT_add(1);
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

void grs_set_stream_version(int n) { gSettings.stream_version = n; }

void GRO_set_output_resolution(double units_per_inch) {
  if (!(units_per_inch > 0)) return;
  gSettings.resolution = units_per_inch;
  gUnitsPerMm = units_per_inch / 25.4;
}

const GRO_OUTPUT_SETTINGS* GRO_output_settings() { return &gSettings; }
double GRO_units_per_mm() { return gUnitsPerMm; }
std::int32_t GRO_units_h(double h) { return Units(h, gSettings.origin_h); }
std::int32_t GRO_units_v(double v) { return Units(v, gSettings.origin_v); }

// Contours nest: inside the object output's contour (its visible area), the outlines of the
// geometry add subpaths to the one contour record instead of beginning their own.
void GRO_begin_contour() {
  if (gOut.depth++ > 0) return;
  gro_cntr_begin(0, 0, 0, 0, 1, 128);
  gOut.open = true;
  gOut.any = false;
}

void GRO_end_contour() {
  if (gOut.depth > 0 && --gOut.depth > 0) return;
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

namespace {
int NeedsFlattening(OBJ* owner, ATTR* a);
}

int GRO_count_raster_objects(OBJ* o) {
  if (!o) return 0;
  if (GRO_has_prerip_tag(o)) return 1;
  if (o->attributes) {
    int n = 0;
    for (ATTR* a = o->attributes; a; a = a->next)
      if (GRO_has_transparency(a) || NeedsFlattening(o, a)) ++n;
    return n;
  }
  int n = 0;
  for (OBJ* c = o->first_child; c; c = c->next) n += GRO_count_raster_objects(c);
  return n;
}

namespace {

// The stem of a rendered CT file's name: the document's own name (letters, digits, "-" and "_"
// kept, any other byte "_", at most 64), "flat" for a document without one.
std::string RenderedStem() {
  OBJ* doc = KRN_current_document();
  const char* own = doc ? OBJ_get_name(doc) : nullptr;
  std::string stem;
  for (const char* p = own; p && *p && stem.size() < 64; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    stem += std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(c) : '_';
  }
  return stem.empty() ? std::string("flat") : stem;
}

// The key of a file's content: 16 hexadecimal digits of its bytes' 64-bit FNV-1a hash; empty
// when the file cannot be read.
std::string ContentKey(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return {};
  std::uint64_t h = 14695981039346656037ull;
  unsigned char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    for (std::size_t i = 0; i < n; ++i) h = (h ^ buffer[i]) * 1099511628211ull;
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return {};
  char key[17];
  std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(h));
  return key;
}

// A file made under a new unique name from a template ending in "XXXXXX.ct"; removed at the
// end of the scope unless it was renamed.
class TTemporaryFile {
 public:
  explicit TTemporaryFile(std::string name) : fPath(std::move(name)) {
    const int fd = ::mkstemps(fPath.data(), 3);
    fMade = fd >= 0;
    if (fMade) ::close(fd);
  }
  ~TTemporaryFile() {
    if (fMade) ::unlink(fPath.c_str());
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;
  bool made() const { return fMade; }
  const char* path() const { return fPath.c_str(); }
  bool rename_to(const char* name) {
    if (!fMade || std::rename(fPath.c_str(), name) != 0) return false;
    fMade = false;
    return true;
  }

 private:
  std::string fPath;
  bool fMade = false;
};

}  // namespace

PAINT_HANDLE* GRO_colour_paint_of(PAINT_HANDLE* h) {
  if (h && h->paint && PAI_is_vignette(h->paint)) h = VIGPAI_stop(h->paint, 0);
  return h;
}

int GRO_colour_index_of(PAINT_HANDLE* h) {
  h = GRO_colour_paint_of(h);
  if (!h) return -1;
  int (*index)(void*) = gSettings.colour_index ? gSettings.colour_index : &grs_colour_index;
  return index(GRS_paint_slot(h));
}

namespace {

// Writes a rendered CT file through write (0 on success) and names it after the document's own
// name and its content: two writes of one document name (and write) the same files whatever
// exists already, and a file of another object is never taken. It is written under a temporary
// name first, renamed when complete, and listed as written ("T"); 4398 on any failure.
template <typename Write>
int WriteNamedCt(const char* path, char* file_name, unsigned long size, Write write) {
  const std::string stem = RenderedStem();
  std::string folder = IO_save_names_folder();
  if (folder.empty()) {
    // Outside a save that names its files they go beside the file being written (never into
    // the working folder).
    std::string written = grs_context_depth() > 0 && grs_file_name() ? grs_file_name() : "";
    if (written.empty()) written = path ? path : "";
    const std::size_t slash = written.find_last_of('/');
    folder = slash == std::string::npos ? std::string("./") : written.substr(0, slash + 1);
  }
  TTemporaryFile temporary(folder + stem + "_XXXXXX.ct");
  if (!temporary.made() || write(temporary.path()) != 0) LWQ_Raise("groout", __LINE__, 4398);
  const std::string key = ContentKey(temporary.path());
  if (key.empty()) LWQ_Raise("groout", __LINE__, 4398);
  char name[4096];
  if (*IO_save_names_folder()) {
    IO_keyed_image_file_name(name, sizeof name, (stem + ".ct").c_str(), key.c_str());
  } else {
    std::snprintf(name, sizeof name, "%s%s_%s.ct", folder.c_str(), stem.c_str(), key.c_str());
  }
  if (!temporary.rename_to(name)) LWQ_Raise("groout", __LINE__, 4398);
  QX_MessageInfo("INFO-WRITING FILE %s", name);
  char link[4096];
  if (IO_link_file_name(link, sizeof link, name) == 0) std::snprintf(link, sizeof link, "%s", name);
  GRO_list_add(link, 2, nullptr, 0);
  if (file_name && size) std::snprintf(file_name, size, "%s", name);
  return 0;
}

}  // namespace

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
  return WriteNamedCt(path, file_name, size,
                      [&](const char* temporary) { return CTOUT_write_object(temporary, object, target); });
}

int GRO_write_mask_ct(OBJ* object, ATTR* attribute, const LWQ_FBox* box, const char* path, char* file_name,
                      unsigned long size) {
  if (file_name && size) *file_name = 0;
  PAINTREF* r = PaintRefOf(attribute);
  if (!object || !box || !r) return -1;
  // From stream version 5 the mask is always an image of the file itself.
  if (gSettings.stream_version >= 5) path = nullptr;
  auto* alpha = static_cast<ALFVIG*>(r->alpha_vignette);
  struct End {
    ~End() { CTOUT_end(); }
  } end;
  CTOUT_init();
  CTOUT_set_alpha(0);
  CTOUT_set_resolution(gSettings.ct_resolution);
  LWQ_FBox area = *box;
  CTOUT_set_area(&area);
  if (!CTOUT_setup()) LWQ_Raise("groout", __LINE__, 4398);
  if (!path) {
    const int image = CTOUT_write_bitmap(nullptr, object, attribute, alpha);
    if (image <= 0) LWQ_Raise("groout", __LINE__, 4398);
    return image;
  }
  return WriteNamedCt(path, file_name, size,
                      [&](const char* temporary) { return CTOUT_write_bitmap(temporary, object, attribute, alpha); });
}

void GRO_colour_entry(int index, int ink_number) {
  const std::int32_t full = gro_max_intensity() > 0 ? gro_max_intensity() : 10000;
  const GRO_ColourPair pair{static_cast<std::uint16_t>(ink_number), static_cast<std::uint16_t>(full)};
  gro_define_colour(index, &pair, 1);
}

namespace {

INK* InkOf(void* record) {
  auto* s = static_cast<SEP_RECORD*>(record);
  return s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
}

// The separations the painted object (or the object) uses.
struct InkList {
  PTRA* inks = PTRA_new(8);
  ~InkList() { PTRA_delete(&inks); }
  explicit InkList(OBJ* o) {
    PTRA_ITER it{};
    SEP_iter_used_by_object(&it, o);
    void* record = nullptr;
    while (PTRA_iter_next(&it, &record)) PTRA_push(inks, record);
  }
  int count() const { return PTRA_count(inks); }
};

// The path-layer name of a written file (the file's own name when the layer has none).
std::string LinkName(const char* name) {
  char link[4096] = "";
  if (IO_link_file_name(link, sizeof link, name) == 0) std::snprintf(link, sizeof link, "%s", name);
  return link;
}

const char* SavePath() { return static_cast<const char*>(IO_get_save_path()); }

// The colour of an ink: the file registers an ink with a palette paint through that paint.
void* InkColourKey(INK* ink) {
  PAINT_HANDLE* h = PTB_find_palette_paint(ink);
  return h && grs_colour_registered(h) ? static_cast<void*>(h) : static_cast<void*>(ink);
}
void WriteInkColour(INK* ink) { grs_write_colour_of(InkColourKey(ink)); }

}  // namespace

int GRO_output_ct(OBJ* object, ATTR* attribute, const LWQ_FBox* box, OBJ* painted, int object_based) {
  if (!object || !box) return 0;
  if (gSettings.stream_version < 4) return GRO_output_ct_split(object, attribute, box, painted, object_based);
  InkList list(painted ? painted : object);
  if (list.count() == 0) return 0;
  const bool internal = gSettings.stream_version >= 6;
  char name[4096] = "";
  const int image = GRO_write_object_ct(object, attribute, box, SavePath(), list.inks, 0, object_based,
                                        internal ? 1 : 0, 0, name, sizeof name);
  gro_begin_section(GRO_units_v(box->ymin), GRO_units_h(box->xmin), 0);
  if (gSettings.stream_version >= 5) {
    const std::string link = internal ? std::string() : LinkName(name);
    grs_push_scope();
    const int table = grs_begin_colour_tables();
    for (int i = 0; i < list.count(); ++i) GRO_colour_entry(i, GRS_register_ink_entry(InkOf(PTRA_get(list.inks, i))));
    gro_place_ct(internal ? nullptr : link.c_str(), internal ? image : 0, 0, 0, 1.0f, 0, 0, table);
    grs_pop_scope(1);
  } else {
    // Stream version 4 names the file once and places one separation of it per ink.
    if (internal) LWQ_Raise("groout", __LINE__, 4297);
    gro_structure(5, name);
    for (int i = 0; i < list.count(); ++i) {
      WriteInkColour(InkOf(PTRA_get(list.inks, i)));
      grs_place_ct_file(name, 0, 0, 1.0f, i + 1);
    }
    gro_structure(6, name);
  }
  gro_end_section();
  return 1;
}

int GRO_output_ct_split(OBJ* object, ATTR* attribute, const LWQ_FBox* box, OBJ* painted, int object_based) {
  if (!object || !box) return 0;
  InkList list(painted ? painted : object);
  const int n = list.count();
  if (n == 0) return 0;
  const int files = (n - 1) / 4 + 1;
  // The channel position of each ink: process inks alone in one file take the channel of their
  // process index (C, M, Y, K: a CMK object leaves the yellow channel empty); otherwise the inks
  // in their order, four to a file. `slots` holds the separation rendered into each channel
  // and `painted` whether the object paints it.
  std::vector<void*> slots;
  std::vector<bool> painted_slot;
  for (int i = 0; i < n; ++i) slots.push_back(PTRA_get(list.inks, i));
  painted_slot.assign(slots.size(), true);
  bool process = files == 1;
  for (void* r : slots) process = process && INK_process_index(InkOf(r), 0) > 0;
  if (process) {
    std::vector<void*> by_index(4, nullptr);
    for (void* r : slots) by_index[std::size_t(INK_process_index(InkOf(r), 0) - 1) % 4] = r;
    std::vector<bool> used(4, false);
    for (std::size_t k = 0; k < 4; ++k) used[k] = by_index[k] != nullptr;
    // An unpainted process channel renders its own separation, which the object leaves empty.
    static const char* const kLetters[4] = {"C", "M", "Y", "K"};
    bool complete = true;
    for (std::size_t k = 0; k < 4 && complete; ++k)
      if (!by_index[k]) {
        INK* ink = INKDB_process_ink(kLetters[k]);
        by_index[k] = ink ? SEP_find(ink) : nullptr;
        complete = by_index[k] != nullptr;
      }
    // Without all four separations the file cannot hold them by their index: in their order.
    if (complete) {
      slots = by_index;
      painted_slot = used;
    }
  }
  const int channels = static_cast<int>(slots.size());
  std::vector<std::string> names(static_cast<std::size_t>(files));
  for (int f = 0; f < files; ++f) {
    PTRA* group = PTRA_new(4);
    struct Free {
      PTRA** p;
      ~Free() { PTRA_delete(p); }
    } free_group{&group};
    for (int l = 4 * f; l < channels && l < 4 * f + 4; ++l) PTRA_push(group, slots[static_cast<std::size_t>(l)]);
    char name[4096] = "";
    const int r =
        GRO_write_object_ct(object, attribute, box, SavePath(), group, 0, object_based, 0, 0, name, sizeof name);
    if (r != 0) LWQ_Raise("groout", __LINE__, 4297);
    names[static_cast<std::size_t>(f)] = name;
  }
  gro_begin_section(GRO_units_v(box->ymin), GRO_units_h(box->xmin), 0);
  for (int l = 0; l < channels; ++l) {
    if (!painted_slot[static_cast<std::size_t>(l)]) continue;
    INK* ink = InkOf(slots[static_cast<std::size_t>(l)]);
    WriteInkColour(ink);
    grs_place_ct_file(names[static_cast<std::size_t>(l / 4)].c_str(), 0, 0, 1.0f, l % 4 + 1);
    if (gSettings.mode_switch == 0) {
      // The GRS field record 8: the separation and its ink's colour.
      const std::int32_t record[2] = {l % 4, grs_colour_index(InkColourKey(ink))};
      grs_cntr_field(8, 2, record);
    }
  }
  gro_end_section();
  return 1;
}

int GRO_output_object(OBJ* object, ATTR* attribute) {
  if (!object) return 0;
  // The visible area as an internal image of one contour.
  const int image = grs_begin_image(1);
  int written = 0;
  {
    struct EndImage {
      ~EndImage() { grs_end_image(); }
    } end_image;
    grs_attr(1);
    GRO_begin_contour();
    struct EndContour {
      ~EndContour() { GRO_end_contour(); }
    } end_contour;
    written = GRO_output_visible_area(object, attribute, nullptr, 0, 0);
  }
  // Nothing of the object is visible: nothing to clip and nothing to paint.
  if (!written) return 0;
  gro_pathmode(-1);
  grs_place_image(image, 1);
  gro_clip(1);
  PAINTREF* r = PaintRefOf(attribute);
  const bool t = !attribute || !r || ATTR_is_transparent(attribute);
  const bool o = GRO_overprints(attribute) != 0;
  if (gSettings.stream_version >= 5) {
    gro_pmode(t ? 4 : o ? 0 : 4);
  } else if (!t && o) {
    gro_pmode(0);
  } else {
    // Older streams knock the clip out first, then paint the image over it.
    gro_pmode(3);
    gro_pathmode(-1);
    grs_place_image(image, 1);
    gro_fill();
    gro_pmode(0);
  }
  LWQ_FBox box;
  if (BOX_get_bbox(&box, object)) {
    if (gSettings.stream_version >= 4)
      GRO_output_ct(object, attribute, &box, nullptr, attribute ? 0 : 1);
    else
      GRO_output_ct_split(object, attribute, &box, nullptr, attribute ? 0 : 1);
  }
  gro_clip(0);
  return 1;
}

// ---------------------------------------------------------------- decisions, vignettes and strokes
namespace {

OBJ* OwnerOf(ATTR* a) { return a ? static_cast<OBJ*>(a->owner) : nullptr; }

PAINT* VignetteOf(PAINTREF* r) { return r && r->paint ? PAI_handle_vignette(r->paint) : nullptr; }

// The CT rules: storage kinds outside 4 to 7 need flattening, and below stream version 4 (which
// places the separations of process CT files only) a CT with channel paints of its own, one of
// named-ink planes, or one whose channels are not all process inks.
int CtRefused(OBJ* owner) {
  OBJ* def = CTOBJ_of(owner)->definition;
  const int kind = def ? CTDEF_get_storage_kind(def) : -1;
  if (kind < 0) return 0;
  if (kind < 4 || kind > 7) return 1;
  if (gSettings.stream_version < 4) {
    if (CTOBJ_has_channel_paints(owner)) return 1;
    if (CTDEF_is_named_ink_model(def) || !CTDEF_is_process(def)) return 1;
  }
  return 0;
}

STROKE* StrokeOf(ATTR* a) { return a ? static_cast<STROKE*>(ATTR_get_stroke(a)) : nullptr; }

// The painted attribute's own reasons for flattening (transparency aside).
int NeedsFlattening(OBJ* owner, ATTR* a) {
  PAINTREF* r = PaintRefOf(a);
  if (!r) return 0;
  if (OBJ_is_ctobj(owner)) return CtRefused(owner);
  if (OBJ_is_blend(owner)) return 1;
  if (GRO_has_blend(a)) return 1;
  PAINT* v = VignetteOf(r);
  if (!v) return 0;
  if (gSettings.vignette_flattening) return 1;
  return VIGNET_is_two_stop_gro(v) == 0 && (gSettings.mode_switch == 0 || gSettings.stream_version <= 3) ? 1 : 0;
}

}  // namespace

int GRO_overprints(ATTR* a) {
  PAINTREF* r = PaintRefOf(a);
  return r && (r->flags & PAINTREF_OVERPRINT) ? 1 : 0;
}

int GRO_has_blend(ATTR* a) {
  PAINTREF* r = PaintRefOf(a);
  PAINT* v = VignetteOf(r);
  if (!v) return 0;
  if (VIGNET_stops_equal(v)) return 0;
  // The geometry: the paint reference's own, else the paint's.
  const VIG* g = r->vignette ? static_cast<const VIG*>(r->vignette) : VIGPAI_of(v)->geometry;
  if (!g) return 0;
  if (VIG_blend_measure(g) > 0.005) return 1;
  // A geometry the stream cannot draw: from stream version 4 one without defining points for
  // that version, below it one that is no linear or radial shading.
  if (gSettings.stream_version < 4) return VIG_is_gro_vignette(g, OwnerOf(a)) ? 0 : 1;
  int kind = 0;
  LWQ_FPoint points[4];
  return VIG_get_shading_ext(g, gSettings.stream_version, OwnerOf(a), &kind, points, 4) > 0 ? 0 : 1;
}

int GRO_attribute_is_plain(ATTR* a) {
  if (GRO_has_transparency(a)) return 0;
  PAINTREF* r = PaintRefOf(a);
  if (!r) return 1;
  OBJ* owner = OwnerOf(a);
  if (owner && GRO_has_prerip_tag(owner)) return 0;
  if (owner && OBJ_is_ctobj(owner)) return CtRefused(owner) ? 0 : 1;
  if (owner && OBJ_is_blend(owner)) return 0;
  if (GRO_has_blend(a)) return 0;
  PAINT* v = VignetteOf(r);
  if (!v) return 1;
  if (gSettings.vignette_flattening) return 0;
  const int w = VIGNET_is_two_stop_gro(v);
  if (w == 1) return 1;
  return gSettings.mode_switch != w && gSettings.stream_version >= 4 ? 1 : 0;
}

int GRO_needs_area_output(ATTR* a) {
  OBJ* owner = OwnerOf(a);
  if (owner && OBJ_is_refobj(owner)) return 0;
  if (!GRO_attribute_is_plain(a)) return 1;
  if (GRO_group_modifier_active()) return 1;
  if (!owner || !OBJ_is_cntobj(owner)) return 0;
  // Values along the points (a varying width or tint) have no drawing record of their own.
  if (CNTOBJ_has_point_values(owner)) return 1;
  const STROKE* s = StrokeOf(a);
  if (!s) return 0;
  // A one-sided stroke, a stroke of varying width, or a dash with caps: the outline through the
  // merge.
  if (s->side != 0 || s->width_vignette) return 1;
  if (s->dash && s->dash->count > 0 && s->cap != 0) return 1;
  return 0;
}

int GRO_stroke_class(ATTR* a) {
  OBJ* owner = OwnerOf(a);
  if (owner && !OBJ_is_cntobj(owner)) return 0;
  const STROKE* s = StrokeOf(a);
  if (!s || !s->dash || s->dash->count <= 0 || !s->dash->lengths) return 0;
  double sum = 0;
  for (int i = 0; i < s->dash->count; ++i) sum += s->dash->lengths[i];
  if (sum < 0.001) return 0;
  return s->dash->count > 2 || s->dash->begin_offset != 0 ? 2 : 1;
}

int GRO_stroke_mode(ATTR* a) {
  OBJ* owner = OwnerOf(a);
  if (gSettings.curves_on || !owner || !OBJ_is_cntobj(owner)) return 0;
  const STROKE* s = StrokeOf(a);
  if (!s) return 0;
  if (!CNTOBJ_any_area_contour(owner)) return 2;
  const bool dashed = s->dash && s->dash->count > 0;
  if (CNTOBJ_any_later_curve(owner) && s->join == 0 && (CNTOBJ_all_closed(owner) || s->cap == 0) && !dashed) return 1;
  return 0;
}

int GRO_is_form_ref_raster(OBJ* o) {
  if (!o) return 0;
  OBJ* def = OBJ_is_refobj(o) ? REFOBJ_of(o)->definition : o;
  if (!def || !OBJ_is_libdef(def) || !LIBDEF_is_external(def)) return 0;
  // An image definition the output can draw from contours (an LC drawing, a small LP file).
  return XDEF_is_contourizable(def);
}

namespace {
OBJ* gRasterTarget = nullptr;
}

void GRO_set_raster_target(OBJ* o) { gRasterTarget = o; }

int GRO_is_raster_target(OBJ* o) {
  if (!o) return 0;
  if (o == gRasterTarget || GRO_has_prerip_tag(o)) return 1;
  if (OBJ_is_refobj(o) || !OBJ_is_combi(o)) return 0;
  if (o->flags & 0x400) {
    OBJ* page = OBJ_get_page(o);
    OBJ* p = o;
    for (int i = 0; i < gSettings.group_depth; ++i) {
      p = p->parent;
      if (!p || p == page) return 0;
    }
  }
  return GRO_count_raster_objects(o) > 1 ? 1 : 0;
}

// ---------------------------------------------------------------- geometry and outlines
namespace {

// The corners of a box object as h, v pairs.
int OutputBoxObject(OBJ* o) {
  float c[8];
  BXO_get_corners(o, c);
  GRO_begin_contour();
  GRO_emit_moveto(c[0], c[1]);
  GRO_emit_lineto(c[2], c[3]);
  GRO_emit_lineto(c[4], c[5]);
  GRO_emit_lineto(c[6], c[7]);
  GRO_emit_closepath();
  GRO_end_contour();
  return 1;
}

}  // namespace

int GRO_output_geometry(OBJ* o, int all_paths) {
  o = o ? OBJ_resolve_linked(o) : nullptr;
  if (!o) return 0;
  if (OBJ_is_cntobj(o)) return GRO_output_contours(o, all_paths);
  if (OBJ_is_box(o)) return OutputBoxObject(o);
  if (OBJ_is_refobj(o)) {
    // The definition's contents where the reference places them: an image definition by the
    // contours that stand for an LC drawing or a small LP file, nothing for other images.
    OBJ* def = REFOBJ_of(o)->definition;
    if (!def || !OBJ_is_libdef(def)) return 0;
    OBJ* contents = nullptr;
    if (LIBDEF_is_external(def)) {
      OBJ* x = XLIBDEF_xlib(def);
      const int kind = x ? XLIB_of(x)->file_kind : 0;
      if (kind == 6 || kind == 7) contents = XDEF_get_contour_substitute(def);
    } else {
      contents = LIBDEF_of(def)->contents;
    }
    if (!contents || OBJ_is_refobj(contents)) return 0;
    DeleteOnExit copy{OBJ_copy(contents)};
    if (!copy.o) return 0;
    OBJ_transform(copy.o, &REFOBJ_of(o)->matrix);
    // Contours as contours; contents of another class (a CT, a box) by their own outline.
    return GRO_output_geometry(copy.o, all_paths);
  }
  if (OBJ_is_ctobj(o)) {
    DeleteOnExit mask{CT_get_mask_contour(o, 0)};
    return mask.o ? GRO_output_geometry(mask.o, 0) : 0;
  }
  return 0;
}

int GRO_output_outline(ATTR* a, int mode) {
  OBJ* o = OwnerOf(a);
  if (!o) return 0;
  STROKE* s = StrokeOf(a);
  if (!s) return GRO_output_geometry(o, 0);
  if (GRO_needs_area_output(a)) return GRO_output_stroke_area(a);
  const int cls = GRO_stroke_class(a);
  const int smode = GRO_stroke_mode(a);
  DeleteOnExit dashed{nullptr};
  OBJ* target = o;
  if (cls == 2) {
    dashed.o = CNTOBJ_apply_dash(o, s->dash, gSettings.flatness);
    if (dashed.o) target = dashed.o;
  }
  (void)mode;
  if (smode == 1) return OBJ_is_cntobj(target) ? GRO_output_contours_flat(target) : 0;
  return GRO_output_geometry(target, 1);
}

// ---------------------------------------------------------------- the visible area
// The merge runs on the grid of one output unit, so its points are written back exactly. Its
// levels stack upwards: the target's painting lowest, then every painted attribute above it in
// painting order; a knockout contour hides what lies below it, an overprinting one does not.
// The clipping masks that act on the target (mask objects painted below it in its own group or
// in a group around it) enter last, above everything, as the plane outside the mask with an
// empty set, so that only what lies inside them stays.
namespace {

constexpr int kTargetId = 1;
constexpr int kKnockoutId = 0;
constexpr unsigned kMaskLevel = 0xffff;
// Levels go up to the masks' one; beyond that many painted attributes the top ones share it.
constexpr unsigned kMaxPaintLevel = kMaskLevel - 1;

// A region's contours on the merge grid, (sweep, scan) pairs, as a batch leaves them.
using GridContour = std::vector<std::pair<std::int32_t, std::int32_t>>;

struct AreaMerge {
  double grid = 0;
  double flat = 0;
  unsigned level = 1;
  int next_id = 2;
  bool merging = false;
  // The walk of the result: written as contours, or kept for the next batch when collect is set.
  bool in_target = false;
  bool contour_started = false;
  int written = 0;
  std::vector<GridContour>* collect = nullptr;
  // Group vignette modifiers (no fill paint of their own) pushed by the merge's walk and active.
  int group_modifiers = 0;
  ~AreaMerge() {
    if (merging) mergefree(0);
  }
};
AreaMerge* gMerge = nullptr;

}  // namespace

int GRO_group_modifier_active() { return gMerge && gMerge->group_modifiers > 0 ? 1 : 0; }

namespace {

// The area the attribute paints enters the merge with the set, at the next paint priority: a CT
// object by its frame; a reference whose painting is plain and whose definition is not drawn
// from contours by the outline of its definition; anything else by the area it paints.
void EnterPaintedArea(OBJ* o, ATTR* a, ATTRSET set, int knockout) {
  AreaMerge& m = *gMerge;
  const unsigned level = m.level < kMaxPaintLevel ? m.level++ : kMaxPaintLevel;
  if (OBJ_is_ctobj(o)) {
    // A CT object enters by its frame (its box on the merge grid).
    LWQ_FBox box;
    if (!BOX_get_bbox(&box, o) || box.xmin > box.xmax || box.ymin > box.ymax) return;
    const auto grid = [&](double mm) { return static_cast<std::int32_t>(std::lround(mm / m.grid)); };
    const std::int32_t y0 = grid(box.ymin), y1 = grid(box.ymax), x0 = grid(box.xmin), x1 = grid(box.xmax);
    mergecnt(set, level, knockout);
    mergepnt(y0, x0);
    mergepnt(y0, x1);
    mergepnt(y1, x1);
    mergepnt(y1, x0);
    mergepnt(y0, x0);
    mergeend();
    return;
  }
  if (OBJ_is_refobj(o) && GRO_attribute_is_plain(a) && !GRO_is_form_ref_raster(o)) {
    MRG_add_definition_area(o, m.grid, m.flat, set, level, knockout);
    return;
  }
  MRG_add_object_area(o, a, m.grid, m.flat, set, level, knockout);
}

struct SetHolder {
  ATTRSET set;
  SetHolder() { ATTRSET_init(&set); }
  ~SetHolder() { ATTRSET_free(&set); }
  SetHolder(const SetHolder&) = delete;
  SetHolder& operator=(const SetHolder&) = delete;
};

// A painted attribute enters the merge: the target's with the target's id, any other with the
// knock-out id unless it overprints, at the next paint priority.
void GRO_add_target_area(OBJ* o, ATTR* a, bool target) {
  AreaMerge& m = *gMerge;
  SetHolder ids;
  const bool overprint = GRO_overprints(a) != 0;
  if (target) {
    ATTRSET_add(&ids.set, kTargetId);
  } else {
    ATTRSET_add(&ids.set, m.next_id < 4095 ? m.next_id++ : 4095);
    if (!overprint) ATTRSET_add(&ids.set, kKnockoutId);
  }
  EnterPaintedArea(o, a, ids.set, target ? 0 : (overprint ? 0 : 1));
}

// Every painted attribute under an object drawn as one raster, from its last child up, enters
// the merge with the set.
void EnterWholeObject(OBJ* object, ATTRSET set, int knockout) {
  std::vector<OBJ*> pending{object};
  while (!pending.empty()) {
    OBJ* o = pending.back();
    pending.pop_back();
    if (!o || OBJ_is_vigobj(o)) continue;
    if (o->attributes || OBJ_is_leaf(o)) {
      for (ATTR* a = o->attributes; a; a = a->next)
        if (ATTR_get_paint_ref(a)) EnterPaintedArea(o, a, set, knockout);
      continue;
    }
    // The last child is painted first: it goes on the stack last so that it comes off first.
    for (OBJ* c = o->first_child; c; c = c->next) pending.push_back(c);
  }
}

// A group that is the target is flattened to a raster as a whole: everything it paints enters
// with the target's id.
void GRO_add_group_area(OBJ* group) {
  SetHolder ids;
  ATTRSET_add(&ids.set, kTargetId);
  EnterWholeObject(group, ids.set, 0);
}

// An object above the target that is written as one raster hides what lies below it wherever
// it paints: everything it paints enters with its own id and the knock-out id.
void AddRasterGroup(OBJ* group) {
  AreaMerge& m = *gMerge;
  SetHolder ids;
  ATTRSET_add(&ids.set, m.next_id < 4095 ? m.next_id++ : 4095);
  ATTRSET_add(&ids.set, kKnockoutId);
  EnterWholeObject(group, ids.set, 1);
}

// The painted attributes of a leaf from the first (lowest) to the last (topmost); the
// attributes of the target are its own (only the one given, when one is).
void AddLeaf(OBJ* o, OBJ* target, ATTR* target_attribute) {
  for (ATTR* a = o->attributes; a; a = a->next) {
    if (!ATTR_get_paint_ref(a)) continue;
    if (o == target && target_attribute && a != target_attribute) {
      // Another attribute of the target hides it where painted above it.
      bool above = false;
      for (ATTR* b = target_attribute->next; b; b = b->next) above = above || b == a;
      if (above) GRO_add_target_area(o, a, false);
      continue;
    }
    GRO_add_target_area(o, a, o == target);
  }
}

// A container's children are painted from the last (lowest) to the first (topmost). A vignette
// modifier met among them acts on the children above it until the group ends, as it does when
// the group is drawn.
void AddObject(OBJ* o, OBJ* target, ATTR* target_attribute, int depth) {
  if (!o || depth > kGRS_MaxDrawDepth) return;
  if (OBJ_is_vigobj(o)) {
    VIGSTACK_push(o);
    if (VIGSTACK_top() && VIGSTACK_top()->kind == 2) ++gMerge->group_modifiers;
    return;
  }
  // What the writer does not draw hides nothing: an object that prints nothing (technical inks
  // while they do not print) and whatever a non-printable layer holds.
  if (OBJ_is_layer(o) && LAYER_of(o)->non_printable) return;
  if (!IO_is_printable_object(o)) return;
  // An object the writer draws as one raster (GRS_written_as_one_raster: a pre-rip-tagged one,
  // or a group of more than one part to flatten) hides what lies below it wherever it paints,
  // overprinting children too: its raster covers its whole area.
  if (GRS_written_as_one_raster(o)) {
    AddRasterGroup(o);
    return;
  }
  if (o->attributes || OBJ_is_leaf(o)) {
    AddLeaf(o, target, target_attribute);
    return;
  }
  // Any other group above the target enters from its last child, child by child, an
  // overprinting child as overprinting records that leave what lies below it visible.
  VIGSTACK_ENTRY* mark = VIGSTACK_top();
  const int modifiers = gMerge->group_modifiers;
  struct Restore {
    VIGSTACK_ENTRY* mark;
    int modifiers;
    ~Restore() {
      VIGSTACK_pop_to(mark);
      gMerge->group_modifiers = modifiers;
    }
  } restore{mark, modifiers};
  for (OBJ* c = OBJ_last_child(o); c; c = c->previous) AddObject(c, target, target_attribute, depth + 1);
}

// A mask attribute enters the merge with an empty id set at the mask priority.
void GRO_add_object_area(OBJ* below, ATTR* a, AreaMerge& m) {
  ATTRSET empty;
  ATTRSET_init(&empty);
  MRGOBJ_feed_knockout(below, a, m.grid, m.flat, empty, kMaskLevel, 1);
}

void AddMasks(OBJ* target) {
  AreaMerge& m = *gMerge;
  OBJ* page = OBJ_get_page(target);
  for (OBJ* node = target; node && node != page && node->parent; node = node->parent) {
    for (OBJ* below = node->next; below; below = below->next) {
      if (!OBJ_has_mask_attribute(below)) continue;
      for (ATTR* a = below->attributes; a; a = a->next)
        if (ATTR_is_mask(a)) GRO_add_object_area(below, a, m);
    }
  }
}

// The target itself: its attributes (only the one given, when one is), or for a group that is
// output as a whole, everything it paints.
void AddTarget(OBJ* object, ATTR* attribute) {
  if (!attribute && !object->attributes && !OBJ_is_leaf(object) && GRO_is_group_like(object))
    GRO_add_group_area(object);
  else
    AddLeaf(object, object, attribute);
}

// The target at the bottom of the first batch: its attributes and the masks below it.
void GRO_add_target_area_of(OBJ* object, ATTR* attribute) {
  AddTarget(object, attribute);
  AddMasks(object);
}

void OnBegin(ATTRSET, int, int, ATTRSET) {}
void OnAttribute(ATTRSET set, int) { gMerge->in_target = ATTRSET_contains(&set, kTargetId) != 0; }
void OnContourBegin() { gMerge->contour_started = false; }
void OnPoint(std::int32_t a, std::int32_t b) {
  AreaMerge& m = *gMerge;
  if (!m.in_target) return;
  m.written = 1;
  if (m.collect) {
    if (!m.contour_started) m.collect->emplace_back();
    m.contour_started = true;
    m.collect->back().emplace_back(a, b);
    return;
  }
  const double h = b * m.grid, v = a * m.grid;
  if (!m.contour_started) {
    GRO_emit_moveto(h, v);
    m.contour_started = true;
  } else {
    GRO_emit_lineto(h, v);
  }
}
void OnContourEnd(int, int) {
  AreaMerge& m = *gMerge;
  if (m.in_target && m.contour_started && !m.collect) GRO_emit_closepath();
  m.contour_started = false;
}
void OnEnd(int, int) {}

// The target's area a batch left, entered again as the target at the bottom of the next one
// (its regions are disjoint, so the even-odd rule of the merge keeps their holes).
void AddArea(const std::vector<GridContour>& area) {
  AreaMerge& m = *gMerge;
  const unsigned level = m.level++;
  for (const GridContour& c : area) {
    if (c.size() < 3) continue;
    ATTRSET set;
    ATTRSET_init(&set);
    ATTRSET_add(&set, kTargetId);
    struct Free {
      ATTRSET* s;
      ~Free() { ATTRSET_free(s); }
    } free_set{&set};
    mergecnt(set, level, 0);
    for (const auto& p : c) mergepnt(p.first, p.second);
    mergepnt(c.front().first, c.front().second);
    mergeend();
  }
}

// One merge on the output grid: feed enters the areas, then the result is walked (written, or
// kept in collect). 1 when any region shows the target.
template <typename Feed>
int RunMerge(Feed feed, std::vector<GridContour>* collect) {
  if (gMerge) LWQ_Raise("groout", __LINE__, 4297);  // one merge at a time
  AreaMerge m;
  m.grid = 25.4 / (gSettings.resolution > 0 ? gSettings.resolution : 16000);
  m.flat = gSettings.flatness > 2 * m.grid ? gSettings.flatness : 2 * m.grid;
  m.collect = collect;
  // The modifiers the walk pushes go again when the merge ends, however it ends.
  struct Current {
    VIGSTACK_ENTRY* mark = VIGSTACK_top();
    explicit Current(AreaMerge* p) { gMerge = p; }
    ~Current() {
      VIGSTACK_pop_to(mark);
      gMerge = nullptr;
    }
  } current{&m};
  LWQ_TExceptionModeScope exceptions(0);
  mergeinit();
  m.merging = true;
  mrg__env(1, 0, nullptr);
  mrg__env(2, 1, nullptr);
  {
    WT_TRange range(0.7, 1);
    feed();
  }
  WT_TRange range(0.3, 1);
  merge(OnBegin, OnAttribute, OnContourBegin, OnPoint, OnContourEnd, OnEnd);
  m.merging = false;
  return m.written;
}

// Above this many hiding objects the merge runs in batches of about the square root of their
// number, each batch over the area the batches before it left of the target.
constexpr std::size_t kMaxUnbatched = 5;

}  // namespace

int GRO_count_hiding_objects(OBJ* object, OBJ* const* related, int related_count, int mode, int* batched) {
  int n = 0;
  if (related) {
    n = related_count > 0 ? related_count : 0;
  } else if (mode == 0 && object) {
    OBJ* page = OBJ_get_page(object);
    for (OBJ* node = object; node && node != page && node->parent; node = node->parent)
      for (OBJ* above = node->previous; above; above = above->previous) ++n;
  }
  if (batched) *batched = static_cast<std::size_t>(n) > kMaxUnbatched ? 1 : 0;
  return n;
}

int GRO_output_stroke_area(ATTR* a) {
  OBJ* o = OwnerOf(a);
  return o ? GRO_output_visible_area(o, a, nullptr, 0, 1) : 0;
}

namespace {

// A reference whose definition holds objects of its own (not an image definition).
bool ReferencesObjects(OBJ* o) {
  if (!OBJ_is_refobj(o)) return false;
  OBJ* def = REFOBJ_of(o)->definition;
  return def && OBJ_is_libdef(def) && !LIBDEF_is_external(def) && LIBDEF_of(def)->contents;
}

}  // namespace

namespace {

// One batch of the merge: the target (the first batch) or the area the batches before left of
// it, then the hiding objects from start to end; the area left of the target into next, 0
// when nothing of it is left.
int GRO_merge_batch(OBJ* object, ATTR* attribute, const std::vector<OBJ*>& hiding, std::size_t start, std::size_t end,
                    const std::vector<GridContour>& area, std::vector<GridContour>* next) {
  return RunMerge(
      [&] {
        if (start == 0) {
          GRO_add_target_area_of(object, attribute);
        } else {
          AddArea(area);
        }
        for (std::size_t i = start; i < end; ++i) AddObject(hiding[i], object, attribute, 0);
      },
      next);
}

// The merge in batches of about the square root of the number of hiding objects; 0 when the
// target is hidden entirely (nothing above can show it again).
int GRO_merge_objects(OBJ* object, ATTR* attribute, const std::vector<OBJ*>& hiding, std::vector<GridContour>* area) {
  const std::size_t batch = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(hiding.size()))));
  for (std::size_t start = 0; start < hiding.size(); start += batch) {
    std::vector<GridContour> next;
    const std::size_t end = std::min(hiding.size(), start + batch);
    if (!GRO_merge_batch(object, attribute, hiding, start, end, *area, &next)) return 0;
    area->swap(next);
  }
  return 1;
}

}  // namespace

int GRO_output_visible_area(OBJ* object, ATTR* attribute, OBJ* const* related, int related_count, int mode) {
  if (!object) return 0;
  const bool stroke = attribute && StrokeOf(attribute);
  if (!related && stroke && mode == 0 &&
      (OBJ_is_cntobj(object) || OBJ_is_box(object) || OBJ_is_ctobj(object) || ReferencesObjects(object)))
    return GRO_output_outline(attribute, mode);
  // What is painted above the object, from just above it upwards: the related objects, else the
  // siblings before it, then those before each group around it on its page.
  std::vector<OBJ*> hiding;
  if (related) {
    for (int i = 0; i < related_count; ++i) hiding.push_back(related[i]);
  } else if (mode == 0) {
    OBJ* page = OBJ_get_page(object);
    for (OBJ* node = object; node && node != page && node->parent; node = node->parent)
      for (OBJ* above = node->previous; above; above = above->previous) hiding.push_back(above);
  }
  if (hiding.size() <= kMaxUnbatched) {
    return RunMerge(
        [&] {
          AddTarget(object, attribute);
          for (OBJ* o : hiding) AddObject(o, object, attribute, 0);
          AddMasks(object);
        },
        nullptr);
  }
  std::vector<GridContour> area;
  if (!GRO_merge_objects(object, attribute, hiding, &area)) return 0;
  // The area left after the last batch, written on the output grid.
  const double grid = 25.4 / (gSettings.resolution > 0 ? gSettings.resolution : 16000);
  int written = 0;
  for (const GridContour& c : area) {
    if (c.empty()) continue;
    GRO_emit_moveto(c.front().second * grid, c.front().first * grid);
    for (std::size_t i = 1; i < c.size(); ++i) GRO_emit_lineto(c[i].second * grid, c[i].first * grid);
    GRO_emit_closepath();
    written = 1;
  }
  return written;
}

// ---------------------------------------------------------------- the painting records of objects
namespace {

struct Painter {
  int (*test)(const void*);
  void (*paint)(OBJ* object, int image, ATTR* attribute);
};
// The classes whose plain painting this output writes; the others write none.
void PaintCt(OBJ* o, int, ATTR* a) { CTOBJ_write_gro(o, a); }
void PaintReference(OBJ* o, int image, ATTR* a) { REFOBJ_write_gro(o, a, image); }
void PaintContours(OBJ* o, int image, ATTR* a) { CNTOBJ_write_gro(o, image, a); }
void PaintText(OBJ* o, int, ATTR* a) { CTXT_write_gro_painting(o, a); }
void PaintBox(OBJ* o, int, ATTR* a) { BXO_write_gro(o, a); }
const Painter kPainters[] = {
    {OBJ_is_cntobj, PaintContours}, {OBJ_is_textobj, PaintText}, {OBJ_is_box, PaintBox},
    {OBJ_is_bmpobj, BMP_write_gro}, {OBJ_is_ctobj, PaintCt},     {OBJ_is_refobj, PaintReference},
};

void PaintPlain(OBJ* o, int image, ATTR* a) {
  for (const Painter& p : kPainters)
    if (p.test(o)) {
      p.paint(o, image, a);
      return;
    }
}

}  // namespace

void GRS_write_painting(OBJ* o, int image) {
  if (!o || !grs_gro_output_on()) return;
  const bool allowed = grs_gro_allowed() != 0;
  if (GRO_has_prerip_tag(o)) {
    if (allowed) {
      GRO_output_object(o, nullptr);
      return;
    }
    grs_clear_rippable();
  }
  const bool form = GRS_is_form_reference(o) != 0;
  // A CT object without pixel data (an offline placeholder) has nothing to rasterise: its
  // placement records stand for it, with white transparent for an image with its own alpha.
  const bool placeholder =
      OBJ_is_ctobj(o) && CTOBJ_of(o)->definition && (CTDEF_of(CTOBJ_of(o)->definition)->flags & 0x100);
  for (ATTR* a = o->attributes; a; a = a->next) {
    // A box's fill mask clips what follows it to the box.
    if (OBJ_is_box(o) && ATTR_is_fillmask(a)) {
      PaintPlain(o, image, a);
      continue;
    }
    if (!ATTR_get_paint_ref(a)) continue;
    const bool plain = form || placeholder || GRS_attribute_is_plain(a);
    if (plain) {
      PaintPlain(o, image, a);
    } else if (allowed) {
      GRO_output_object(o, a);
    } else {
      // Drawn as well as the records can, and the file no longer counts as rippable.
      PaintPlain(o, image, a);
      grs_clear_rippable();
    }
  }
}

// CONTOUR_OBJECT sections and their contour stream. The contours of a contour object are
// written into the section's own stream (the in-stream form of the contour image: moveto 55,
// lineto 57, curveto 61 and closepath 56 records with vertical-first pairs, lineto and curveto
// relative to the current point, and the extension codes 30 to 36 as fields of the section).
// The same records also make contour images: internal line-art images of the GRO container
// (header code G1 or K1) that image definitions and contour sections name by their number. In a
// contour image the extension codes are c_gen (32) records whose first integer is the code.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "libgro/grofio.h"
#include "libgro/gro_imagetable.h"
#include "libgro/gro_records.h"

#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "model/cntobj.h"
#include "containers/darray.h"
#include "containers/sgenlist.h"
#include "tools/contour.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "document/groout.h"
#include "geometry/cnotools.h"
#include "geometry/mrgobj.h"
#include "model/attr.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/superclass.h"
#include "document/iotools.h"
#include "model/object.h"
#include "model/tags.h"
#include "model/vigpai.h"
#include "model/alfvig.h"
#include "model/ctdef.h"
#include "model/klist.h"
#include "model/objbox.h"
#include "tools/solid.h"
#include "document/grshelpers.h"
#include "document/grswrite.h"
#include "document/ionames.h"
#include "document/iooptions.h"

namespace {

// Node flags: bits 4-6 hold the curve kind of a curve node (the builder's curveto gives kind 1).
constexpr uint32_t kCurveKindShift = 4;
constexpr uint32_t kCurveKindMask = 0x70;

// Per-point values of a vector contour travel as a tag of doubles on the contour.
constexpr const char* kValueKey = "QUOR";
constexpr const char* kValueSubkey = "PointValues";
// Room reserved for an announced vector contour and its values, at most.
constexpr int kMaxAnnounced = 1 << 20;

// The reader's contour state: the target object, the contour being built and the modes.
struct Reader {
  OBJ* target = nullptr;
  OBJ* contour = nullptr;
  OBJ* last_inserted = nullptr;
  bool vector_mode = false;
  int vector_count = 0;
  bool vector_values = false;
  std::vector<double> values;
  bool extension_seen = false;
  int32_t v = 0, h = 0;
  bool pending_handles = false;
  LWQ_FPoint handles[2]{};
  int pending_curve_kind = 1;
  // The point kind the following nodes get (extension code 32) and the curve kind the
  // following curve nodes get (code 33).
  int point_kind = 1;
  int curve_kind = 1;
  // The page filter: records make contours only while it is on (page 0: always).
  int page = 0;
  bool filter_on = true;
};

Reader gR;
// The current per-point value (code 35) is kept from one contour image to the next of a read.
double gPointValue = 0;

// The file's argument of codes 32 and 33 and the kernel's kind: 0 or none is kind 1, 1 is 0.
int KindFromFile(int count, const int32_t* args) {
  const int v = count > 0 ? args[0] : 0;
  if (v == 0) return 1;
  if (v == 1) return 0;
  return v == 2 || v == 3 ? v : 1;
}

CNT_NODE* LastNode(OBJ* c) {
  NCNT* n = CNT_of(c);
  return n->segments ? static_cast<CNT_NODE*>(n->segments->last) : nullptr;
}
CNT_NODE* FirstNode(OBJ* c) {
  NCNT* n = CNT_of(c);
  return n->segments ? static_cast<CNT_NODE*>(n->segments->first) : nullptr;
}

void MarkLast() {
  if (gR.contour && !CNT_is_vector(gR.contour)) CNT_set_last_point_type(gR.contour, gR.point_kind);
}

void StoreValue() {
  if (gR.contour && gR.vector_values && CNT_is_vector(gR.contour)) gR.values.push_back(gPointValue);
}

LWQ_FPoint Point(int32_t v, int32_t h) {
  return LWQ_FPoint{static_cast<float>(grs_from_units(h)), static_cast<float>(grs_from_units(v))};
}

// Gives a vector contour its per-point values, one a point (more values than points are cut,
// fewer leave the rest at the last value read).
void AttachValues(OBJ* c, std::vector<double>& values) {
  if (!CNT_is_vector(c) || values.empty()) return;
  const int n = CNT_of(c)->count;
  if (n <= 0) return;
  values.resize(static_cast<size_t>(n), values.back());
  DA* array = DA_new(sizeof(double), n);
  DA_append(array, values.data(), n);
  OBJ_remove_tags(c, kValueKey, kValueSubkey);
  TAG_new(c, kValueKey, kValueSubkey, TAG_DOUBLES, array);
}

void Finish() {
  if (!gR.contour) return;
  OBJ* c = gR.contour;
  gR.contour = nullptr;
  if (!gR.target) {
    OBJ_delete(&c);
    return;
  }
  if (gR.vector_values) AttachValues(c, gR.values);
  gR.values.clear();
  if (gR.last_inserted && gR.last_inserted->parent == gR.target)
    OBJ_insert_after(gR.last_inserted, c);
  else
    CNTOBJ_append_contour(gR.target, c);
  gR.last_inserted = c;
}

void Begin(int32_t v, int32_t h) {
  gR.v = v;
  gR.h = h;
  if (!gR.filter_on) return;
  Finish();
  if (!gR.target) return;
  const int room = gR.vector_count > 0 && gR.vector_count < kMaxAnnounced ? gR.vector_count : 4;
  gR.contour = gR.vector_mode ? CNT_new_vector(room) : CNT_new_curve();
  gR.values.clear();
  if (gR.vector_mode && gR.vector_values) gR.values.reserve(static_cast<size_t>(room));
  CNT_moveto(gR.contour, Point(v, h));
  if (!gR.vector_mode && gR.pending_handles) {
    // The first node carries the handles of the contour's first curve (code 34).
    CNT_NODE* first = FirstNode(gR.contour);
    first->flags = (first->flags & ~(CNT_KIND_MASK | CNT_FORM_MASK | kCurveKindMask)) | CNT_KIND_CURVE |
                   CNT_FORM_EXPLICIT | (static_cast<uint32_t>(gR.pending_curve_kind) << kCurveKindShift);
    first->a = gR.handles[0];
    first->b = gR.handles[1];
  }
  gR.pending_handles = false;
  MarkLast();
  StoreValue();
}

// Closed vector contours are stored with their last point first from format version 108
// revision 1 on; older files hold them in their own order.
bool ClosedVectorsRotated() {
  const int v = grs_get_version();
  return v > 108 || (v == 108 && grs_get_sub_version() > 0);
}

// The contour records as the record layer's contour pass gives them (GRS units, x and y).
int MoveTo(int32_t x, int32_t y) {
  Begin(y, x);
  return 1;
}

int LineTo(int32_t x, int32_t y) {
  gR.v = y;
  gR.h = x;
  if (gR.contour && gR.filter_on) {
    CNT_lineto(gR.contour, Point(y, x));
    MarkLast();
    StoreValue();
  }
  return 1;
}

int CurveTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  gR.v = y3;
  gR.h = x3;
  if (!gR.contour || !gR.filter_on) return 1;
  if (CNT_is_vector(gR.contour)) LWQ_Raise("cnogrs", __LINE__, 4397);  // curves need the segment form
  CNT_curveto(gR.contour, Point(y1, x1), Point(y2, x2), Point(y3, x3));
  CNT_NODE* n = LastNode(gR.contour);
  n->flags = (n->flags & ~kCurveKindMask) | (static_cast<uint32_t>(gR.curve_kind) << kCurveKindShift);
  MarkLast();
  return 1;
}

int ClosePath() {
  OBJ* c = gR.contour;
  if (!c || !gR.filter_on) return 1;
  NCNT* n = CNT_of(c);
  if (CNT_is_vector(c) && n->count >= 2 && !ClosedVectorsRotated()) {
    n->closed = 1;
  } else if (CNT_is_vector(c) && n->count >= 2) {
    // The writer puts the last point first; it becomes the last again, its value with it.
    const LWQ_FPoint first = n->points[0];
    std::memmove(n->points, n->points + 1, sizeof(LWQ_FPoint) * static_cast<size_t>(n->count - 1));
    n->points[n->count - 1] = first;
    n->closed = 1;
    if (gR.vector_values && gR.values.size() >= 2) {
      const size_t m = std::min(gR.values.size(), static_cast<size_t>(n->count));
      std::rotate(gR.values.begin(), gR.values.begin() + 1, gR.values.begin() + static_cast<long>(m));
    }
  } else {
    if (!gR.extension_seen) CNT_make_vector_if_lines(c);
    CNT_close(c);
  }
  Finish();
  return 1;
}

int FieldVector(int count, const int32_t* args) {
  gR.extension_seen = true;
  if (!gR.filter_on) return 1;
  gR.vector_mode = true;
  gR.vector_count = count > 0 ? args[0] : 0;
  gR.vector_values = count > 1 && args[1] != 0;
  return 1;
}
int FieldSegments(int, const int32_t*) {
  gR.extension_seen = true;
  if (!gR.filter_on) return 1;
  gR.vector_mode = false;
  gR.vector_values = false;
  return 1;
}
int FieldSinglePoint(int count, const int32_t* args) {
  gR.extension_seen = true;
  if (!gR.filter_on) return 1;
  Begin(count > 0 ? args[0] : 0, count > 1 ? args[1] : 0);
  return 1;
}
int FieldPointKind(int count, const int32_t* args) {
  gR.extension_seen = true;
  if (gR.filter_on) gR.point_kind = KindFromFile(count, args);
  return 1;
}
int FieldCurveKind(int count, const int32_t* args) {
  gR.extension_seen = true;
  if (gR.filter_on) gR.curve_kind = KindFromFile(count, args);
  return 1;
}
int FieldFirstHandles(int count, const int32_t* args) {
  gR.extension_seen = true;
  if (!gR.filter_on) return 1;
  auto arg = [&](int i) { return i < count ? args[i] : 0; };
  gR.pending_handles = true;
  gR.pending_curve_kind = gR.curve_kind;
  gR.handles[0] = Point(arg(0), arg(1));
  gR.handles[1] = Point(arg(2), arg(3));
  return 1;
}
int FieldValue(int count, const int32_t* args) {
  gR.extension_seen = true;
  if (gR.filter_on) gPointValue = (count > 0 ? args[0] : 0) / 10000.0;
  return 1;
}
// An extension record of a contour image: the first integer is the code, the others its
// arguments (an empty record is code 0). Codes outside 30 to 36 clear the extension mark, so a
// later closepath closes as in a stream without extension records.
int Extension(int code, int argc, const int32_t* args) {
  switch (code) {
    case 30:
      FieldVector(argc, args);
      break;
    case 31:
      FieldSegments(argc, args);
      break;
    case 32:
      FieldPointKind(argc, args);
      break;
    case 33:
      FieldCurveKind(argc, args);
      break;
    case 34:
      FieldFirstHandles(argc, args);
      break;
    case 35:
      FieldValue(argc, args);
      break;
    case 36:
      FieldSinglePoint(argc, args);
      break;
    default:
      gR.extension_seen = false;
      break;
  }
  return 1;
}

// Runs the contour records of the current GRO file (a contour image, header code G1 or K1) into
// target, appending its contours; the reader's state around it is kept. False (with the warning)
// for a file of another kind. page 0 reads every page; a page above 0 only the records that
// page lists name.
bool ReadContourRecords(OBJ* target, int page = 0) {
  const uint16_t ident = gro_header_word(kGRO_hIDENT);
  if (ident != kGRO_IdentG1 && ident != kGRO_IdentK1) {
    grs_warning(1, "UNKNOWN INTERNAL IMAGE");
    return false;
  }
  struct Restore {
    Reader saved = std::move(gR);
    ~Restore() {
      // A contour left half-built by a raised error is dropped.
      if (gR.contour) OBJ_delete(&gR.contour);
      gR = std::move(saved);
    }
  } restore;
  gR = Reader{};
  gR.target = target;
  gR.page = page > 0 ? page : 0;
  GRS_read_contours(MoveTo, LineTo, CurveTo, ClosePath, Extension, gR.page);
  gR.filter_on = true;
  Finish();
  return true;
}

// Reads contour image number image of the file being read into target.
bool ReadContourImage(int image, OBJ* target) {
  if (image <= 0 || !grs_open_internal_image(image)) {
    grs_warning(1, "UNKNOWN INTERNAL IMAGE");
    return false;
  }
  // The image is closed on every way out, a kernel error from a bad record included, so the
  // file being read is current again.
  struct Close {
    ~Close() { gro_close(); }
  } close;
  return ReadContourRecords(target);
}

int FieldImage(int count, const int32_t* args) {
  if (count < 1 || !gR.target) return 1;
  Finish();
  OBJ* target = gR.target;
  ReadContourImage(args[0], target);
  // The image holds the object's contours: records after it add none.
  gR.target = nullptr;
  return 1;
}

GRO_Handler gOverlay[256];

void ContourOpen(GRS_SECTION* s, int count, const int32_t* args) {
  OBJ* o = CNTOBJ_new();
  if (count >= 1) CNTOBJ_set_fill_rule(o, args[0] >= 0 && args[0] <= 3 ? args[0] : 0);
  s->object = o;
  gR = Reader{};
  gR.target = o;
  if (count >= 2) {
    ReadContourImage(args[1], o);
    gR.target = nullptr;
  }
  GRS_set_contour_callbacks(MoveTo, LineTo, CurveTo, ClosePath, nullptr);
  for (int command : {c_move, c_pline, c_3spline, c_close}) gOverlay[command] = GRS_contour_handler(command);
  GRS_push_dispatch(gOverlay);
}

void ContourClose(GRS_SECTION* s) {
  Finish();
  gR = Reader{};
  GRS_pop_dispatch();
  // Old outline offsets become their outline geometry: a group in place of the object.
  if (OBJ* o = static_cast<OBJ*>(s->object); o && OBJ_is_cntobj(o) && GRS_has_sac_outline(o)) {
    if (OBJ* converted = GRS_sac_convert(o)) {
      s->object = converted;
      OBJ_delete(&o);
    }
  }
  // The common close of the object classes attaches the object.
  GRS_CLASS* base = GRS_object_base();
  if (base && base->close) base->close(s);
}

// The per-point values of a vector contour, when it has one for each point.
const DA* Values(OBJ* c) {
  TAG* t = TAG_find(c, kValueKey, kValueSubkey);
  if (!t || t->kind != TAG_DOUBLES || !t->value.doubles) return nullptr;
  return DA_count(t->value.doubles) == CNT_of(c)->count ? t->value.doubles : nullptr;
}

// The state of the extension codes while one image or section is written.
struct WriteState {
  int point_kind = 1;
  int curve_kind = 1;
  bool value_written = false;
  int32_t value = 0;
};

// Code 35 before a point whose value differs from the last one written.
void WriteValue(const DA* values, int i, WriteState* w) {
  if (!values) return;
  const double scaled = static_cast<const double*>(DA_data(values))[i] * 10000.0;
  const int32_t v = static_cast<int32_t>(std::lround(std::clamp(scaled, -2147483647.0, 2147483647.0)));
  if (w->value_written && v == w->value) return;
  w->value_written = true;
  w->value = v;
  grs_cntr_field(35, 1, &v);
}

void WriteVector(OBJ* c, WriteState* w) {
  NCNT* n = CNT_of(c);
  const DA* values = Values(c);
  const int32_t head[2] = {n->count, values ? 1 : 0};
  w->value_written = false;
  grs_cntr_field(30, 2, head);
  if (n->count <= 0) return;
  const LWQ_FPoint* p = n->points;
  if (n->closed && !ClosedVectorsRotated()) {
    // Older readers take the points of a closed contour in the order they come.
    WriteValue(values, 0, w);
    grs_cntr_moveto(p[0].x, p[0].y);
    for (int i = 1; i < n->count; ++i) {
      WriteValue(values, i, w);
      grs_cntr_lineto(p[i].x, p[i].y);
    }
    grs_cntr_closepath();
  } else if (n->closed) {
    WriteValue(values, n->count - 1, w);
    grs_cntr_moveto(p[n->count - 1].x, p[n->count - 1].y);
    for (int i = 0; i + 1 < n->count; ++i) {
      WriteValue(values, i, w);
      grs_cntr_lineto(p[i].x, p[i].y);
    }
    grs_cntr_closepath();
  } else {
    WriteValue(values, 0, w);
    if (n->count == 1) {
      const int32_t at[2] = {grs_to_units(p[0].y), grs_to_units(p[0].x)};
      grs_cntr_field(36, 2, at);
    } else {
      grs_cntr_moveto(p[0].x, p[0].y);
    }
    for (int i = 1; i < n->count; ++i) {
      WriteValue(values, i, w);
      grs_cntr_lineto(p[i].x, p[i].y);
    }
    grs_cntr_flush();
  }
}

// Codes 32 and 33 before a node whose point kind, or curve kind, differs from the current one
// (kind 0 is written as argument 1, kind 1 without an argument).
void WriteKind(int code, int kind, int* current) {
  if (kind == *current) return;
  *current = kind;
  const int32_t arg = kind == 0 ? 1 : kind;
  grs_cntr_field(code, kind == 1 ? 0 : 1, &arg);
}
int CurveKindOf(const CNT_NODE* n) { return static_cast<int>((n->flags & kCurveKindMask) >> kCurveKindShift) & 3; }

void WriteSegments(OBJ* c, WriteState* w) {
  grs_cntr_field(31, 0, nullptr);
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, c);
  CNT_SEGMENT seg;
  bool first = true;
  const bool closed = CNT_is_closed(c);
  // The first node of an open contour that carries the handles of its first curve.
  const CNT_NODE* head = closed ? nullptr : FirstNode(c);
  if (head && (head->flags & CNT_KIND_MASK) == CNT_KIND_CURVE) {
    WriteKind(33, CurveKindOf(head), &w->curve_kind);
    const bool corner = (head->flags & CNT_FORM_MASK) == CNT_FORM_CORNER;
    const LWQ_FPoint h1 = head->a, h2 = corner ? head->a : head->b;
    const int32_t at[4] = {grs_to_units(h1.y), grs_to_units(h1.x), grs_to_units(h2.y), grs_to_units(h2.x)};
    grs_cntr_field(34, 4, at);
  }
  while (CNT_seg_iter_next(&it, &seg)) {
    if (first) {
      WriteKind(32, seg.start_type, &w->point_kind);
      grs_cntr_moveto(seg.p[0].x, seg.p[0].y);
      first = false;
    }
    WriteKind(32, seg.end_type, &w->point_kind);
    if (seg.kind == 3) {
      WriteKind(33, CurveKindOf(it.previous), &w->curve_kind);
      grs_cntr_curveto(seg.p[1].x, seg.p[1].y, seg.p[2].x, seg.p[2].y, seg.p[3].x, seg.p[3].y);
    } else {
      grs_cntr_lineto(seg.p[1].x, seg.p[1].y);
    }
  }
  if (first) {
    if (CNT_count(c) < 1) return;
    const LWQ_FPoint p = CNT_start_point(c);
    WriteKind(32, CNT_first_point_kind(c), &w->point_kind);
    const int32_t at[2] = {grs_to_units(p.y), grs_to_units(p.x)};
    grs_cntr_field(36, 2, at);
  }
  if (closed)
    grs_cntr_closepath();
  else
    grs_cntr_flush();
}

}  // namespace

void GRS_register_contour_readers() {
  GRS_CLASS* c =
      GRS_register_class(GRS_object_base(), kGRS_CONTOUR_OBJECT, ContourOpen, ContourClose, "CONTOUR_OBJECT");
  GRS_set_field_handler(c, 14, FieldImage);
  GRS_set_field_handler(c, 30, FieldVector);
  GRS_set_field_handler(c, 31, FieldSegments);
  GRS_set_field_handler(c, 32, FieldPointKind);
  GRS_set_field_handler(c, 33, FieldCurveKind);
  GRS_set_field_handler(c, 34, FieldFirstHandles);
  GRS_set_field_handler(c, 35, FieldValue);
  GRS_set_field_handler(c, 36, FieldSinglePoint);
}

namespace {

// Writes the contours of o into the current stream; only_closed leaves the open ones out.
// False when nothing was written.
bool WriteContours(OBJ* o, bool only_closed = false) {
  grs_cntr_begin();
  OBJ_ITER it;
  CNTOBJ_contour_iter_first(&it, o);
  OBJ* c = nullptr;
  WriteState w;
  bool any = false;
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    if (only_closed && !CNT_is_closed(c)) continue;
    any = true;
    if (CNT_is_vector(c))
      WriteVector(c, &w);
    else
      WriteSegments(c, &w);
  }
  grs_cntr_end();
  return any;
}

bool HasClosed(OBJ* o) {
  OBJ_ITER it;
  CNTOBJ_contour_iter_first(&it, o);
  for (OBJ* c = nullptr; CNTOBJ_contour_iter_next(&it, &c);)
    if (CNT_is_closed(c)) return true;
  return false;
}

}  // namespace

int GRS_write_contour_image_ex(OBJ* o, int flags) {
  if (!o || !OBJ_is_cntobj(o) || CNTOBJ_contour_count(o) <= 0) return 0;
  const bool only_closed = flags & kGRS_ContourImageOnlyClosed;
  if (only_closed && !HasClosed(o)) return 0;
  const int image = gro_create(nullptr, 0, 0, kGRO_DefaultBuffer, kGRO_Drawing);
  if (image <= 0) return 0;
  bool closed = false;
  struct Close {
    bool* closed;
    ~Close() {
      if (!*closed) gro_close();
    }
  } guard{&closed};
  gro_set_header_key("IDENT", kGRO_IdentG1);
  gro_set_header_key("GUPI", grs_get_resolution());
  if (flags & kGRS_ContourImageClearFlags) gro_set_header_key("CLEARFLAGS", 0x8000);
  const int32_t one = 1;
  gro_attr(&one, 1);
  WriteContours(o, only_closed);
  closed = true;
  return gro_close() == 0 ? image : 0;
}

int GRS_write_contour_image(OBJ* o) { return GRS_write_contour_image_ex(o, 0); }

int CNTOBJ_has_point_values(OBJ* o) {
  if (!o || !OBJ_is_cntobj(o)) return 0;
  OBJ_ITER it;
  CNTOBJ_contour_iter_first(&it, o);
  for (OBJ* c = nullptr; CNTOBJ_contour_iter_next(&it, &c);)
    if (c && CNT_is_vector(c) && TAG_find(c, kValueKey, kValueSubkey)) return 1;
  return 0;
}

namespace {
template <typename F>
bool AnyContour(OBJ* o, F f) {
  if (!o || !OBJ_is_cntobj(o)) return false;
  OBJ_ITER it;
  CNTOBJ_contour_iter_first(&it, o);
  for (OBJ* c = nullptr; CNTOBJ_contour_iter_next(&it, &c);)
    if (c && !CNT_is_empty(c) && f(c)) return true;
  return false;
}

bool SamePoint(LWQ_FPoint a, LWQ_FPoint b) { return a.x == b.x && a.y == b.y; }
}  // namespace

int CNTOBJ_any_area_contour(OBJ* o) {
  return AnyContour(o,
                    [](OBJ* c) {
                      if (CNT_is_closed(c)) return true;
                      if (CNT_count(c) < 3) return false;
                      if (CNT_is_vector(c)) return true;
                      CNT_SEG_ITER si;
                      CNT_SEGMENT seg;
                      CNT_seg_iter_init(&si, c);
                      while (CNT_seg_iter_next(&si, &seg))
                        if (seg.kind == 3 && !SamePoint(seg.p[1], seg.p[0]) && !SamePoint(seg.p[2], seg.p[3]))
                          return true;
                      return false;
                    })
             ? 1
             : 0;
}

int CNTOBJ_any_later_curve(OBJ* o) {
  return AnyContour(o,
                    [](OBJ* c) {
                      if (CNT_is_vector(c)) return false;
                      CNT_SEG_ITER si;
                      CNT_SEGMENT seg;
                      CNT_seg_iter_init(&si, c);
                      for (bool first = true; CNT_seg_iter_next(&si, &seg); first = false)
                        if (!first && seg.kind == 3) return true;
                      return false;
                    })
             ? 1
             : 0;
}

int CNTOBJ_all_closed(OBJ* o) {
  return AnyContour(o, [](OBJ* c) { return !CNT_is_closed(c); }) ? 0 : 1;
}

int GRS_write_contours_here(OBJ* o, int only_closed) {
  if (!o || !OBJ_is_cntobj(o) || CNTOBJ_contour_count(o) <= 0) return 0;
  if (only_closed && !HasClosed(o)) return 0;
  return WriteContours(o, only_closed != 0) ? 1 : 0;
}

int GRS_read_contour_image_into(int image, int page, OBJ* target) {
  if (!target || !OBJ_is_cntobj(target)) return 0;
  if (image <= 0 || !grs_open_internal_image(image)) {
    grs_warning(1, "UNKNOWN INTERNAL IMAGE");
    return 0;
  }
  struct Close {
    ~Close() { gro_close(); }
  } close;
  return ReadContourRecords(target, page) ? 1 : 0;
}

void GRS_reset_point_value() { gPointValue = 0; }

OBJ* GRS_read_contour_image(int image, int fill_rule) {
  OBJ* o = CNTOBJ_new();
  CNTOBJ_set_fill_rule(o, fill_rule >= 0 && fill_rule <= 3 ? fill_rule : 0);
  try {
    ReadContourImage(image, o);
  } catch (...) {
    OBJ_delete(&o);
    throw;
  }
  if (CNTOBJ_contour_count(o) <= 0) OBJ_delete(&o);
  return o;
}

void GRS_write_contour_object(OBJ* o) {
  grs_open(kGRS_CONTOUR_OBJECT, 1, CNTOBJ_of(o)->fill_rule);
  WriteContours(o);
  GRS_write_common_items(o);
  GRS_write_object_paint(o);
  GRS_write_selection(o);
  GRS_write_attributes(o);
  // The drawing records of the object's paintings, for readers of the plain drawing: its
  // contours once as a contour image that the fills and strokes place.
  int image = 0;
  if (grs_gro_output_on())
    for (ATTR* a = o->attributes; a && image == 0; a = a->next)
      if (ATTR_get_paint_ref(a) && (ATTR_is_fillpaint(a) || ATTR_is_strokepaint(a))) image = GRS_write_contour_image(o);
  GRS_write_painting(o, image);
  grs_close(kGRS_CONTOUR_OBJECT);
}

// ---------------------------------------------------------------- GRO painting of contour objects
namespace {

// The image reference of a contour image (under the transform when one is given).
void PlaceContourImage(int image, const LWQ_TMatrix* transform) {
  if (transform) {
    const double m[6] = {transform->tx, transform->ty, transform->a, transform->b, transform->c, transform->d};
    grs_place_image_matrix(image, m, 1);
  } else {
    grs_place_image(image, 1);
  }
}

// Form 1 (fill rule 0) or 2 (c_fill 1) of a filled contour image.
void FillForm(int image, int form, const LWQ_TMatrix* transform) {
  gro_pathmode(-1);
  PlaceContourImage(image, transform);
  if (form == 2) {
    const int32_t one = 1;
    gro_univ(kGRO_c_fill, &one, 1);
  } else {
    gro_fill();
  }
}

// Form 3: the stroke of a contour image, under the stroke's pen transform when it has one.
void StrokeForm(int image, const STROKE* s, const LWQ_TMatrix* transform) {
  gro_pathmode(-1);
  PlaceContourImage(image, transform);
  GRS_write_pen_stroke(s);
}

bool AllClosed(OBJ* o) {
  OBJ_ITER it{};
  OBJ* c = nullptr;
  CNTOBJ_contour_iter_first(&it, o);
  while (CNTOBJ_contour_iter_next(&it, &c))
    if (c && !CNT_is_empty(c) && !CNT_is_closed(c)) return false;
  return true;
}

// The image of the closed contours: the object's own when all are closed, else a new one.
int ClosedImage(OBJ* o, int image) {
  return AllClosed(o) && image > 0 ? image : GRS_write_contour_image_ex(o, kGRS_ContourImageOnlyClosed);
}

// A temporary object deleted however the painting ends.
struct TTemporary {
  OBJ* o = nullptr;
  ~TTemporary() {
    if (o) OBJ_delete(&o);
  }
};

}  // namespace

int GRS_gro_paint_mode(const PAINTREF* r, OBJ* owner) {
  if (!r) return 0;
  // A technical paint prints normally while technical separations print, unless the writer
  // tag gives the attribute a mode of its own; else the old mode of the blend byte and the
  // overprint bit. One rule at every version: a writer tag read from a file is written again
  // whatever version the file is saved at.
  if (!(owner && TAG_find(owner, "QUOROLDSTUFFWRITER", "PMode")) && r->paint &&
      PAI_handle_has_technical_ink(r->paint) && IO_get_print_technical())
    return 0;
  return GRS_written_old_mode(r, owner);
}

namespace {

// The GRO command of the transparency record of a painting.
constexpr int kGroTransparency = 83;

int32_t Ten4(double x) { return static_cast<int32_t>(std::lround(x * 10000.0)); }

// The transparency of a paint reference as the plain drawing can say it: a constant opacity,
// one ramp (of an alpha vignette), one image-based alpha vignette, or anything else (a mask
// image rendered for the object).
struct TTransparency {
  bool any = false;
  double opacity = 1.0;
  int ramps = 0, images = 0, others = 0;
  const ALFVIG* alpha = nullptr;  // the alpha vignette of the ramp or image
  PAINT* ramp_paint = nullptr;    // the vignette paint whose stops the ramp carries
  int geometry = 0;               // the ramp's geometry code
  int points = 0;                 // 3 or 4
  LWQ_FPoint p[4]{};
};

// The ramp a geometric vignette reduces to for the stream version (0 when none).
int RampOf(const VIG* v, OBJ* owner, int version, int* code, LWQ_FPoint p[4]) {
  if (!v || version < 4) return 0;
  return VIG_get_shading_ext(v, version, owner, code, p, 4);
}

TTransparency Classify(const PAINTREF* r, OBJ* owner) {
  TTransparency t;
  const int version = grs_get_file_version();
  t.opacity = r->opacity;
  if (Ten4(r->opacity) < 10000) t.any = true;
  if (const auto* v = static_cast<const ALFVIG*>(r->alpha_vignette)) {
    const double start = ALFVIG_start_opacity(v), end = ALFVIG_end_opacity(v);
    if (start < 1.0 || end < 1.0) {
      t.any = true;
      if (start == end) {
        t.opacity *= start;
      } else if (RampOf(v->vignette, owner, version, &t.geometry, t.p) > 0) {
        t.points = RampOf(v->vignette, owner, version, &t.geometry, t.p);
        t.alpha = v;
        ++t.ramps;
      } else if (version < 5) {
        ++t.others;
      } else if (v->vignette && VIG_get_ct_definition(v->vignette) && start == 0.0 && end == 1.0) {
        t.alpha = v;
        ++t.images;
      } else {
        ++t.others;
      }
    }
  }
  // A vignette paint of transparent stops: a ramp of its stops when its geometry (the
  // reference's own, else the paint's) reduces to one, else the object's mask image.
  if (r->paint && r->paint->paint && PAI_is_vignette(r->paint->paint) && PAI_handle_is_transparent(r->paint)) {
    t.any = true;
    const VIG* geometry = r->vignette ? static_cast<const VIG*>(r->vignette) : VIGPAI_of(r->paint->paint)->geometry;
    int code = 0;
    LWQ_FPoint p[4]{};
    const int points = RampOf(geometry, owner, version, &code, p);
    if (points > 0 && t.ramps == 0) {
      t.points = points;
      t.geometry = code;
      for (int i = 0; i < 4; ++i) t.p[i] = p[i];
      t.ramp_paint = r->paint->paint;
      ++t.ramps;
    } else {
      ++t.others;
    }
  }
  return t;
}

void PushPoint(std::vector<int32_t>& out, LWQ_FPoint p) {
  out.push_back(grs_to_units(p.y));
  out.push_back(grs_to_units(p.x));
}

// Kind 2 for one image-based alpha vignette: its CT image placed by the vignette's frame.
bool WriteImageTransparency(int first, const TTransparency& t) {
  const VIG* v = t.alpha->vignette;
  OBJ* def = VIG_get_ct_definition(v);
  auto* d = def ? reinterpret_cast<CTDEF*>(def) : nullptr;
  if (!d) return false;
  int32_t image = 0;
  std::string name;
  if (d->image) {
    image = grs_image_index(d->image);
    if (image <= 0) LWQ_Raise("cnogrs", __LINE__, 4398);
  } else {
    char mapped[4096];
    name = GRS_map_output_path(mapped, sizeof mapped, d->file_name) ? mapped : d->file_name;
    image = gro_image_find(1, name.c_str());
    if (image <= 0) image = gro_add_image_name(name.c_str());
    if (image <= 0) LWQ_Raise("cnogrs", __LINE__, 4398);
    GRO_list_refer(name.c_str());
  }
  const LWQ_TMatrix m = VIG_get_frame_matrix(v);
  grs_push_scope();
  struct Pop {
    ~Pop() { grs_pop_scope(1); }
  } pop;
  const double matrix[6] = {m.tx, m.ty, m.a, m.b, m.c, m.d};
  grs_begin_section(matrix);
  const int32_t values[9] = {
      first, 2, grs_to_units(d->ref_y), grs_to_units(d->ref_x), 0, image, d->channel_selector, 0, d->file_type};
  gro_pmode(5);
  gro_univ(kGroTransparency, values, 9);
  grs_end_section();
  return true;
}

// Kind 2 in every other case: the object's transparency rendered into a mask image.
bool WriteMaskTransparency(int first, ATTR* a, OBJ* owner) {
  if (!owner) return false;
  LWQ_FBox box{};
  if (!BOX_get_paint_bbox(&box, owner) || !(box.xmax > box.xmin) || !(box.ymax > box.ymin)) return false;
  char name[4096] = "";
  int image = 0;
  try {
    image = GRO_write_mask_ct(owner, a, &box, static_cast<const char*>(IO_get_save_path()), name, sizeof name);
  } catch (...) {
    // No mask image: the object keeps its painting without a transparency record.
    return false;
  }
  if (image < 0) return false;
  gro_pmode(5);
  if (image == 0) grs_put_string(name);
  const int32_t values[7] = {first, 2, grs_to_units(box.ymax), grs_to_units(box.xmin), 0, image, 0};
  gro_univ(kGroTransparency, values, 7);
  return true;
}

// The transparency record of a painting in mode 0 (first value 1) or 4 (0); false when the
// painting has no transparency the record gives.
bool WriteTransparency(ATTR* a, const PAINTREF* r, OBJ* owner, int mode) {
  if (mode != 0 && mode != 4) return false;
  const TTransparency t = Classify(r, owner);
  if (!t.any) return false;
  const int first = mode == 0 ? 1 : 0;
  if (t.ramps == 0 && t.images == 0 && t.others == 0) {
    const int32_t values[4] = {first, 0, Ten4(t.opacity), 10000};
    gro_pmode(5);
    gro_univ(kGroTransparency, values, 4);
    return true;
  }
  if (t.ramps == 1 && t.images == 0 && t.others == 0) {
    std::vector<int32_t> values{first, 1};
    PushPoint(values, t.p[0]);
    PushPoint(values, LWQ_FPoint{t.p[1].x - t.p[0].x, t.p[1].y - t.p[0].y});
    PushPoint(values, LWQ_FPoint{t.p[2].x - t.p[0].x, t.p[2].y - t.p[0].y});
    values.push_back(t.geometry);
    if (t.points == 4) PushPoint(values, LWQ_FPoint{t.p[3].x - t.p[0].x, t.p[3].y - t.p[0].y});
    if (t.ramp_paint) {
      const std::vector<int32_t> stops = GRS_vignette_opacity_profile(t.ramp_paint, t.opacity);
      values.insert(values.end(), stops.begin(), stops.end());
    } else {
      const double start = ALFVIG_start_opacity(t.alpha), end = ALFVIG_end_opacity(t.alpha);
      for (int32_t x : {1, 1, 10000, 10000, Ten4(start * t.opacity), Ten4(end * t.opacity), 0, 10000})
        values.push_back(x);
    }
    gro_pmode(5);
    gro_univ(kGroTransparency, values.data(), static_cast<int32_t>(values.size()));
    return true;
  }
  if (t.images == 1 && t.ramps == 0 && t.others == 0 && Ten4(t.opacity) >= 10000)
    return WriteImageTransparency(first, t);
  return WriteMaskTransparency(first, a, owner);
}

}  // namespace

int GRS_write_gro_paint_mode(ATTR* a, OBJ* owner, int with_paint) {
  PAINTREF* r = a ? ATTR_get_paint_ref(a) : nullptr;
  if (!r) return 0;
  if (!owner) owner = static_cast<OBJ*>(a->owner);
  const int mode = GRS_gro_paint_mode(r, owner);
  if (!WriteTransparency(a, r, owner, mode)) gro_pmode(mode);
  // The paint through its class's drawing writer: a SOLID by the colour the file registered for
  // its paint-table slot, a VIGNET by its ramp and profile.
  if (with_paint) PAI_write_gro(r->paint, a);
  return 1;
}

int GRS_write_gro_knockout(ATTR* a, OBJ* owner) {
  PAINTREF* r = a ? ATTR_get_paint_ref(a) : nullptr;
  if (!r || !r->paint || !r->paint->paint || !PAI_is_solid(r->paint->paint)) return 0;
  if (!owner) owner = static_cast<OBJ*>(a->owner);
  if (GRS_gro_paint_mode(r, owner) != 6) return 0;
  PAINT_HANDLE* source = GRS_paint_slot(r->paint);
  // Built once per paint and kept for the file (cache B owns the list and its handle).
  KLIST* kept = grs_cache_b_lookup(source);
  if (!kept) {
    kept = KLIST_new();
    PAINT* zero = SOLID_new();
    PAINT* p = source->paint;
    for (int i = 0; i < SOLID_ink_count(p); ++i) {
      SOLID_ENTRY* e = SOLID_entry(p, i);
      if (e && e->ink && e->tint == 0) SOLID_add_ink(zero, e->ink, 1.0);
    }
    if (SOLID_ink_count(zero) > 0)
      KLIST_append(kept, PAI_handle_new(zero));
    else
      PAI_delete(&zero);
    grs_cache_b_add(source, kept);
  }
  auto* knockout = static_cast<PAINT_HANDLE*>(kept->first);
  if (!knockout) return 0;
  gro_pmode(1);
  if (!grs_colour_registered(knockout)) {
    const int colour = grs_register_colour(knockout, 0);
    if (!grs_get_nocolours_flag()) GRS_write_paint_colour(colour, knockout->paint);
  }
  grs_write_colour_of(knockout);
  return 1;
}

void GRS_write_pen_stroke(const STROKE* s) {
  if (s && s->matrix) {
    grs_begin_section(s->matrix);
    gro_stroke();
    grs_end_section();
  } else {
    gro_stroke();
  }
}

void GRS_write_gro_stroke_style(const STROKE* s) {
  if (!s) return;
  gro_width(grs_to_units(s->width));
  gro_join(s->join >= 3 ? 1 : GRS_stroke_second_code(s->join), s->cap >= 3 ? 1 : GRS_stroke_first_code(s->cap),
           grs_miter_to_units(s->miter_limit));
}

void CNTOBJ_write_gro(OBJ* o, int image, ATTR* a, const LWQ_TMatrix* transform) {
  if (!o || !OBJ_is_cntobj(o) || !a) return;
  const int form = CNTOBJ_of(o)->fill_rule == 0 ? 1 : 2;
  if (ATTR_is_fillmask(a)) {
    const int closed = ClosedImage(o, image);
    if (closed <= 0) return;
    gro_pathmode(-1);
    PlaceContourImage(closed, transform);
    if (form == 1)
      grs_begin_clip();
    else
      grs_begin_clip2();
    return;
  }
  if (ATTR_is_strokemask(a)) {
    TTemporary outline{MRGOBJ_contourize_stroke(o, static_cast<const STROKE*>(ATTR_get_stroke(a)))};
    const int traced = outline.o ? GRS_write_contour_image(outline.o) : 0;
    if (traced <= 0) return;
    gro_pathmode(-1);
    PlaceContourImage(traced, transform);
    grs_begin_clip2();
    return;
  }
  PAINTREF* r = ATTR_get_paint_ref(a);
  if (!r) return;
  OBJ* pattern = GRS_attribute_pattern(a);
  if (pattern) PAT_gro_begin(pattern, o);
  // The paint mode the file's sections give the attribute (its writer tag, else its blend
  // byte and overprint flag), its transparency, then its colour; an overprinting SOLID first
  // knocks out the inks it holds at 0.
  const auto paint = [&] {
    if (ATTR_is_fillpaint(a)) {
      const int closed = ClosedImage(o, image);
      if (closed > 0) FillForm(closed, form, transform);
    } else if (ATTR_is_strokepaint(a)) {
      const STROKE* s = STROKEPAINT_get_stroke(a);
      if (image <= 0) image = GRS_write_contour_image(o);
      if (image <= 0) {
        // Nothing to stroke.
      } else if (s && (s->side != 0 || s->width_vignette)) {
        // A stroke the drawing cannot say (one-sided, of varying width): its outline, filled.
        TTemporary outline{MRGOBJ_contourize_stroke(o, s)};
        const int traced = outline.o ? GRS_write_contour_image(outline.o) : 0;
        if (traced > 0) FillForm(traced, 2, transform);
      } else if (s) {
        GRS_write_gro_stroke_style(s);
        const DASH* d = s->dash;
        const int dash_class = GRO_stroke_class(a);
        if (dash_class == 1) {
          // A plain dash the drawing strokes itself, cleared after the stroke.
          const int32_t dash[3] = {grs_to_units(d->lengths[0]), grs_to_units(d->lengths[d->count - 1]),
                                   grs_to_units(d->begin_offset)};
          gro_univ(c_dash, dash, 3);
          StrokeForm(image, s, transform);
          gro_univ(c_dash, nullptr, 0);
        } else if (dash_class == 2) {
          // Any other dash is applied here: its pieces as an image of their own.
          TTemporary pieces{CNO_dash_outline(o, d, GRO_output_settings()->flatness)};
          const int dashed = pieces.o ? GRS_write_contour_image(pieces.o) : 0;
          if (dashed > 0) StrokeForm(dashed, s, transform);
        } else {
          StrokeForm(image, s, transform);
        }
      }
    }
  };
  if (GRS_write_gro_knockout(a, o)) paint();
  GRS_write_gro_paint_mode(a, o);
  paint();
  if (pattern) PAT_gro_end(pattern);
}

int GRS_find_image(int kind, int page) {
  const int lc = gro_find_image(kind, kGRO_IdentG1, page);
  const int slc = gro_find_image(kind, kGRO_IdentK1, page);
  if (lc < 0) return slc;
  if (slc < 0) return lc;
  return lc < slc ? lc : slc;
}

int GRS_image_header(const char* path, int index, uint8_t* out) {
  uint8_t h[kGRO_HeaderSize] = {};
  if (!out || !gro_get_header_info(path, index, h)) return 0;
  std::memcpy(out, h, sizeof h);
  const uint16_t ident = static_cast<uint16_t>(h[0] | h[1] << 8);
  if (ident != kGRO_IdentK1) return 1;
  // The short header in the places of the long one: flags, resolution, sizes, reference point,
  // then the data length and offset.
  std::memset(out, 0, kGRO_HeaderSize);
  out[0] = kGRO_IdentG1 & 0xFF;
  out[1] = kGRO_IdentG1 >> 8;
  std::memcpy(out + kGRO_hFLAGS, h + 2, 2);
  std::memcpy(out + kGRO_hGUPI, h + 8, 4);
  std::memcpy(out + kGRO_hVSIZE, h + 12, 4);
  std::memcpy(out + kGRO_hHSIZE, h + 16, 4);
  std::memcpy(out + kGRO_hVREF, h + 20, 4);
  std::memcpy(out + kGRO_hHREF, h + 24, 4);
  std::memcpy(out + kGRO_hDataLength, h + 32, 4);
  std::memcpy(out + kGRO_hDataOffset, h + 36, 4);
  return 1;
}

namespace {
int32_t Long(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
}  // namespace

OBJ* GRS_read_image_file(const char* path, int kind, int page, int place, int set_page) {
  if (!path || !*path) return nullptr;
  grs_begin_nofile();
  struct End {
    int opened = 0;
    ~End() {
      while (opened-- > 0) gro_close();
      grs_end();
    }
  } end;
  if (!gro_open_file(path, 0)) return nullptr;
  end.opened = 1;
  uint8_t file[kGRO_HeaderSize] = {};
  if (!GRS_image_header(nullptr, -1, file)) return nullptr;
  const int32_t file_resolution = Long(file + kGRO_hGUPI);
  const int image = kind == -1 ? 0 : GRS_find_image(kind, page);
  if (image < 0) return nullptr;
  uint8_t header[kGRO_HeaderSize] = {};
  if (image > 0 ? !GRS_image_header(nullptr, image, header) : !GRS_image_header(nullptr, -1, header)) return nullptr;
  const int32_t resolution = Long(header + kGRO_hGUPI);
  const uint16_t flags = Word(header + kGRO_hFLAGS);
  const int32_t vref = Long(header + kGRO_hVREF), href = Long(header + kGRO_hHREF);
  grs_set_resolution(resolution > 0 ? resolution : kGRS_Resolution);
  const double fr = file_resolution > 0 ? file_resolution : kGRS_Resolution;
  if (set_page) {
    // The page of the file, and its margins, in millimetres.
    const double mm = 25.4 / fr;
    IO_set_page_size(Long(file + kGRO_hHSIZE) * mm, Long(file + kGRO_hVSIZE) * mm, Long(file + 32) * mm,
                     Long(file + 36) * mm, Long(file + 40) * mm, Long(file + 44) * mm);
  }
  if (image > 0) {
    if (!gro_open_internal(image, 0, -1)) return nullptr;
    end.opened = 2;
  }
  OBJ* o = CNTOBJ_new();
  try {
    ReadContourRecords(o);
  } catch (...) {
    OBJ_delete(&o);
    throw;
  }
  if (CNTOBJ_contour_count(o) <= 0) {
    OBJ_delete(&o);
    return nullptr;
  }
  if (place && (flags & 0x8000)) {
    // The image's reference point goes to the file's top left corner.
    const double r = resolution > 0 ? resolution : kGRS_Resolution;
    LWQ_TMatrix m;
    LWQ_MatrixTranslate(&m, -href * 25.4 / r, Long(file + kGRO_hVSIZE) * 25.4 / fr - vref * 25.4 / r);
    OBJ_transform(o, &m);
  }
  return o;
}

OBJ* GRS_read_lc_file(const char* path, int page) { return GRS_read_image_file(path, 3, page, 1, 0); }

GRO_Handler* GRS_contour_overlay() { return gOverlay; }

// CONTOUR_OBJECT sections and their contour stream. The contours of a contour object are
// written into the section's own stream (the in-stream form of the contour image: moveto 55,
// lineto 57, curveto 61 and closepath 56 records with vertical-first pairs, lineto and curveto
// relative to the current point, and the extension codes 30 to 36 as fields of the section);
// internal images of the GRO container are not written yet, and a section that names one is
// read without its contours and the warning "UNKNOWN INTERNAL IMAGE".
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "cntobj.h"
#include "contour.h"
#include "grsapi.h"
#include "grsread.h"
#include "grssections.h"
#include "object.h"

namespace {

// The reader's contour state: the target object, the contour being built and the modes.
struct Reader {
  OBJ* target = nullptr;
  OBJ* contour = nullptr;
  OBJ* last_inserted = nullptr;
  bool vector_mode = false;
  int vector_count = 0;
  bool extension_seen = false;
  int32_t v = 0, h = 0;
  bool pending_handles = false;
  LWQ_FPoint handles[2]{};
  // The point kind the following nodes get (extension code 32).
  int point_kind = 1;
};

Reader gR;

// The file's argument of code 32 and the kernel's point kind: 0 or none is kind 1, 1 is kind 0.
int KindFromFile(int count, const int32_t* args) {
  const int v = count > 0 ? args[0] : 0;
  if (v == 0) return 1;
  if (v == 1) return 0;
  return v == 2 || v == 3 ? v : 1;
}

void MarkLast() {
  if (gR.contour && !CNT_is_vector(gR.contour)) CNT_set_last_point_type(gR.contour, gR.point_kind);
}

LWQ_FPoint Point(int32_t v, int32_t h) {
  return LWQ_FPoint{static_cast<float>(grs_from_units(h)), static_cast<float>(grs_from_units(v))};
}

void Finish() {
  if (!gR.contour) return;
  OBJ* c = gR.contour;
  gR.contour = nullptr;
  if (!gR.target) {
    OBJ_delete(&c);
    return;
  }
  if (gR.last_inserted && gR.last_inserted->parent == gR.target)
    OBJ_insert_after(gR.last_inserted, c);
  else
    CNTOBJ_append_contour(gR.target, c);
  gR.last_inserted = c;
}

void Begin(int32_t v, int32_t h) {
  Finish();
  gR.v = v;
  gR.h = h;
  if (!gR.target) return;
  const int room = gR.vector_count > 0 && gR.vector_count < (1 << 20) ? gR.vector_count : 4;
  gR.contour = gR.vector_mode ? CNT_new_vector(room) : CNT_new_curve();
  CNT_moveto(gR.contour, Point(v, h));
  MarkLast();
}

void MoveHandler(int, int32_t count) {
  int32_t a[2] = {};
  gro_read_ints(2, a);
  if (count > 2) gro_skip_args(55, count - 2);
  Begin(a[0], a[1]);
}

void LineHandler(int, int32_t count) {
  for (int32_t i = 0; i < count; i += 2) {
    int32_t d[2] = {};
    gro_read_ints(count - i >= 2 ? 2 : 1, d);
    gR.v += d[0];
    gR.h += d[1];
    if (gR.contour) {
      CNT_lineto(gR.contour, Point(gR.v, gR.h));
      MarkLast();
    }
  }
}

void CurveHandler(int, int32_t count) {
  for (int32_t i = 0; i < count; i += 6) {
    int32_t d[6] = {};
    gro_read_ints(count - i >= 6 ? 6 : count - i, d);
    const int32_t v1 = gR.v + d[0], h1 = gR.h + d[1];
    const int32_t v2 = v1 + d[2], h2 = h1 + d[3];
    gR.v = v2 + d[4];
    gR.h = h2 + d[5];
    if (!gR.contour) continue;
    if (CNT_is_vector(gR.contour)) LWQ_Raise("cnogrs", __LINE__, 4397);  // curves need the segment form
    CNT_curveto(gR.contour, Point(v1, h1), Point(v2, h2), Point(gR.v, gR.h));
    MarkLast();
  }
}

void CloseHandler(int command, int32_t count) {
  gro_skip_args(command, count);
  OBJ* c = gR.contour;
  if (!c) return;
  NCNT* n = CNT_of(c);
  if (CNT_is_vector(c) && n->count >= 2) {
    // The writer puts the last point first; it becomes the last again.
    const LWQ_FPoint first = n->points[0];
    std::memmove(n->points, n->points + 1, sizeof(LWQ_FPoint) * static_cast<size_t>(n->count - 1));
    n->points[n->count - 1] = first;
    n->closed = 1;
  } else {
    if (!gR.extension_seen) CNT_make_vector_if_lines(c);
    CNT_close(c);
  }
  Finish();
}

int FieldVector(int count, const int32_t* args) {
  gR.extension_seen = true;
  gR.vector_mode = true;
  gR.vector_count = count > 0 ? args[0] : 0;
  return 1;
}
int FieldSegments(int, const int32_t*) {
  gR.extension_seen = true;
  gR.vector_mode = false;
  return 1;
}
int FieldSinglePoint(int count, const int32_t* args) {
  gR.extension_seen = true;
  Begin(count > 0 ? args[0] : 0, count > 1 ? args[1] : 0);
  return 1;
}
int FieldPointKind(int count, const int32_t* args) {
  gR.extension_seen = true;
  gR.point_kind = KindFromFile(count, args);
  return 1;
}
int FieldOtherExtension(int, const int32_t*) {
  gR.extension_seen = true;
  return 1;
}
int FieldImage(int, const int32_t*) {
  grs_warning(1, "UNKNOWN INTERNAL IMAGE");
  return 1;
}

GRO_Handler gOverlay[256];

void ContourOpen(GRS_SECTION* s, int count, const int32_t* args) {
  OBJ* o = CNTOBJ_new();
  if (count >= 1) CNTOBJ_set_fill_rule(o, args[0] >= 0 && args[0] <= 3 ? args[0] : 0);
  s->object = o;
  gR = Reader{};
  gR.target = o;
  if (count >= 2) grs_warning(1, "UNKNOWN INTERNAL IMAGE");
  gOverlay[55] = MoveHandler;
  gOverlay[57] = LineHandler;
  gOverlay[61] = CurveHandler;
  gOverlay[56] = CloseHandler;
  GRS_push_dispatch(gOverlay);
}

void ContourClose(GRS_SECTION* s) {
  Finish();
  gR = Reader{};
  GRS_pop_dispatch();
  // The common close of the object classes attaches the object.
  GRS_CLASS* base = GRS_object_base();
  if (base && base->close) base->close(s);
}

void WriteVector(OBJ* c) {
  NCNT* n = CNT_of(c);
  const int32_t head[2] = {n->count, 0};
  grs_cntr_field(30, 2, head);
  if (n->count <= 0) return;
  const LWQ_FPoint* p = n->points;
  if (n->closed) {
    grs_cntr_moveto(p[n->count - 1].x, p[n->count - 1].y);
    for (int i = 0; i + 1 < n->count; ++i) grs_cntr_lineto(p[i].x, p[i].y);
    grs_cntr_closepath();
  } else {
    if (n->count == 1) {
      const int32_t at[2] = {grs_to_units(p[0].y), grs_to_units(p[0].x)};
      grs_cntr_field(36, 2, at);
    } else {
      grs_cntr_moveto(p[0].x, p[0].y);
    }
    for (int i = 1; i < n->count; ++i) grs_cntr_lineto(p[i].x, p[i].y);
    grs_cntr_flush();
  }
}

// Code 32 before a node whose point kind differs from the current one (kind 0 is written as
// argument 1, kind 1 without an argument).
void WritePointKind(int kind, int* current) {
  if (kind == *current) return;
  *current = kind;
  const int32_t arg = kind == 0 ? 1 : kind;
  grs_cntr_field(32, kind == 1 ? 0 : 1, &arg);
}

void WriteSegments(OBJ* c, int* kind) {
  grs_cntr_field(31, 0, nullptr);
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, c);
  CNT_SEGMENT seg;
  bool first = true;
  while (CNT_seg_iter_next(&it, &seg)) {
    if (first) {
      WritePointKind(seg.start_type, kind);
      grs_cntr_moveto(seg.p[0].x, seg.p[0].y);
      first = false;
    }
    WritePointKind(seg.end_type, kind);
    if (seg.kind == 3)
      grs_cntr_curveto(seg.p[1].x, seg.p[1].y, seg.p[2].x, seg.p[2].y, seg.p[3].x, seg.p[3].y);
    else
      grs_cntr_lineto(seg.p[1].x, seg.p[1].y);
  }
  if (first) {
    if (CNT_count(c) < 1) return;
    const LWQ_FPoint p = CNT_start_point(c);
    WritePointKind(CNT_first_point_kind(c), kind);
    const int32_t at[2] = {grs_to_units(p.y), grs_to_units(p.x)};
    grs_cntr_field(36, 2, at);
  }
  if (CNT_is_closed(c))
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
  GRS_set_field_handler(c, 33, FieldOtherExtension);
  GRS_set_field_handler(c, 34, FieldOtherExtension);
  GRS_set_field_handler(c, 35, FieldOtherExtension);
  GRS_set_field_handler(c, 36, FieldSinglePoint);
}

void GRS_write_contour_object(OBJ* o) {
  grs_open(kGRS_CONTOUR_OBJECT, 1, CNTOBJ_of(o)->fill_rule);
  grs_cntr_begin();
  OBJ_ITER it;
  CNTOBJ_contour_iter_first(&it, o);
  OBJ* c = nullptr;
  int kind = 1;
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    if (CNT_is_vector(c))
      WriteVector(c);
    else
      WriteSegments(c, &kind);
  }
  grs_cntr_end();
  GRS_write_common_items(o);
  GRS_write_attributes(o);
  grs_close(kGRS_CONTOUR_OBJECT);
}

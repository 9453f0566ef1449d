// The path store of the document builder.
#include "odlquorpdf_path.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "model/attr.h"
#include "model/cntobj.h"
#include "model/ctxt.h"
#include "model/libobj.h"
#include "model/refobj.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "containers/darray.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_utils.h"
#include "tools/contour.h"

namespace {

void DeleteObject(OBJ* object) {
  if (!object) return;
  if (object->parent) OBJ_unlink(object);
  OBJ_delete(&object);
}

int32_t TraceLevel(const ODL_TQUORPDF& b) {
  const int32_t mask = b.DebugMask();
  if (mask & kODLQUORPDF_COORD) return 3;
  if (mask & kODLQUORPDF_PATH) return 2;
  return (mask & kODLQUORPDF_CACHE) ? 1 : 0;
}

// Closes the open contours when asked (true when one was open) and sets the fill rule.
bool CloseAll(OBJ* path, bool close, bool winding) {
  bool closedSome = false;
  OBJ_ITER it;
  OBJ* c = nullptr;
  CNTOBJ_contour_iter_first(&it, path);
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    if (close && !CNT_is_closed(c)) {
      CNT_close(c);
      closedSome = true;
    }
  }
  if (winding) CNTOBJ_set_fill_rule(path, 1);
  return closedSome;
}

void Translate(OBJ* object, double dx, double dy) {
  if (!object || (std::fabs(dx) < 1e-9 && std::fabs(dy) < 1e-9)) return;
  LWQ_TMatrix m;
  m.tx = dx;
  m.ty = dy;
  OBJ_transform(object, &m);
}

}  // namespace

ODLQUORPDF_PathStore::ODLQUORPDF_PathStore(ODL_TQUORPDF& builder) : builder_(builder) {}

void ODLQUORPDF_PathStore::Start(int32_t traceLevel, bool native, bool duo) {
  started_ = true;
  traceLevel_ = traceLevel;
  native_ = native;
  duo_ = duo;
}

int32_t ODLQUORPDF_PathStore::Level() const { return started_ ? traceLevel_ : TraceLevel(builder_); }
bool ODLQUORPDF_PathStore::Native() const { return started_ ? native_ : builder_.Options().noNative == 0; }
bool ODLQUORPDF_PathStore::Duo() const { return started_ ? duo_ : builder_.Options().useDuoRegistry != 0; }

ODLQUORPDF_PathStore::~ODLQUORPDF_PathStore() {
  if (Level() >= 1) ODLQUORPDF_Trace(&builder_, ~0, "cache hits %d\n", hits_);
  if (mode_ != 1) DeleteObject(path_);
  path_ = nullptr;
  DropDeferred();
  DeleteObject(pendingStroke_);
  for (auto& [id, s] : store_) DeleteObject(s.object);
}

void ODLQUORPDF_PathStore::DropDeferred() {
  DeleteObject(deferred_.object);
  deferred_ = Entry{};
}

void ODLQUORPDF_PathStore::ForgetLast() {
  last_ = nullptr;
  lastSerial_ = 0;
  lastRefX_ = lastRefY_ = 0;
}

int32_t ODLQUORPDF_PathStore::Begin(uint32_t id, double x, double y, const LineartHints* hints, bool once) {
  const int32_t reuse = hints ? hints->reuse : ODL_REUSE_DONT_KNOW;
  // A path still open is dropped with the new object (a restored one belongs to the store).
  if (path_ && mode_ != 1) DeleteObject(path_);
  path_ = nullptr;
  if (id >= 1)
    mode_ = 1;
  else if (reuse == ODL_REUSE_NEVER || Duo())
    mode_ = 0;
  else
    mode_ = reuse == ODL_REUSE_SEVERAL ? 3 : 2;
  once_ = mode_ == 2 && once;
  builder_.Transform(x, y, &refX_, &refY_);
  dashed_ = false;
  contour_ = nullptr;
  contourOpen_ = false;
  DropDeferred();
  // A stroke path kept by StrokePath is not stroked once another object begins.
  DeleteObject(pendingStroke_);
  pendingStroke_ = nullptr;
  int32_t result = -1;
  origins_.clear();
  if (mode_ != 1) {
    path_ = CNTOBJ_new();
    // Glyph outlines of shown text carry the mark of outlines made of text (with their size).
    if (const int32_t em = builder_.TextOutlineSize(); em > 0) CTXT_tag_outlines(path_, 0, em, false);
    currentId_ = mode_ == 0 ? 0 : counter_++;
    result = static_cast<int32_t>(currentId_);
    dashed_ = builder_.State().gs->dashCount > 0;
  } else {
    const auto it = store_.find(id);
    if (it == store_.end()) LWQ_Raise("odlquorpdf_path", __LINE__, 4297);
    path_ = it->second.object;
    restoredId_ = id;
    currentId_ = id;
    ++hits_;
    if (Level() >= 1) ODLQUORPDF_Trace(&builder_, ~0, "CACHE RESTORE %d\n", static_cast<int32_t>(id));
    RestoredPathBox(it->second);
  }
  return result;
}

// A restored path gets no path operations: the builder's path box is the stored object's tight
// box (a reference's definition placed by its matrix) moved by the change of reference point, so
// clip records and procedural colours see the path; an empty path leaves no path box.
void ODLQUORPDF_PathStore::RestoredPathBox(const Entry& entry) {
  ODL_TStateRecord& state = builder_.State();
  state.pathFlag = false;
  OBJ* contours = ContourOf(entry.object);
  if (!contours || CNTOBJ_contour_count(contours) == 0) return;
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, contours);
  if (contours != entry.object) {
    LWQ_FBox placed;
    LWQ_BoxTransform(&placed, &box, &REFOBJ_of(entry.object)->matrix);
    box = placed;
  }
  if (LWQ_BoxIsEmpty(&box)) return;
  const double mx = refX_ - entry.refX, my = refY_ - entry.refY;
  state.pathBox[0] = box.xmin + mx;
  state.pathBox[1] = box.ymin + my;
  state.pathBox[2] = box.xmax + mx;
  state.pathBox[3] = box.ymax + my;
  state.pathFlag = true;
}

void ODLQUORPDF_PathStore::Point(double ux, double uy, float* dx, float* dy) {
  double x = 0, y = 0;
  builder_.Transform(ux, uy, &x, &y);
  devX_ = x;
  devY_ = y;
  userX_ = ux;
  userY_ = uy;
  // A path kept as a shared definition is drawn relative to its reference point.
  if (mode_ == 3) {
    x -= refX_;
    y -= refY_;
  }
  *dx = static_cast<float>(x);
  *dy = static_cast<float>(y);
}

void ODLQUORPDF_PathStore::EndContour() {
  if (!contour_) return;
  if (!curve_ && !dashed_) CNT_make_vector_if_lines(contour_);
  // An open contour left in segment form has its straight segments marked as open-path ones.
  if (!CNT_is_closed(contour_)) CNT_mark_open_segments(contour_);
  contour_ = nullptr;
  contourOpen_ = false;
}

void ODLQUORPDF_PathStore::EnsureContour() {
  // Through the builder, so that the base stream's current point, subpath start and path box
  // begin at the same point as the new contour.
  if (!contourOpen_) builder_.Moveto(userX_, userY_);
}

void ODLQUORPDF_PathStore::Moveto(double x, double y) {
  if (!path_ || mode_ == 1) return;
  TraceOperator(contourOpen_ ? "\nM" : "M", x, y);
  EndContour();
  float px = 0, py = 0;
  Point(x, y, &px, &py);
  StartContour(px, py);
}

void ODLQUORPDF_PathStore::StartContour(float x, float y) {
  contour_ = CNT_new_curve();
  CNT_moveto(contour_, LWQ_FPoint{x, y});
  CNTOBJ_add_contour(path_, contour_);
  const double none = std::numeric_limits<double>::quiet_NaN();
  origins_.emplace_back(glyphOpen_ ? glyphX_ : none, glyphOpen_ ? glyphY_ : none);
  contourOpen_ = true;
  curve_ = false;
}

void ODLQUORPDF_PathStore::TraceOperator(const char* letter, double x, double y) const {
  const int32_t level = Level();
  if (level < 2) return;
  ODLQUORPDF_Trace(&builder_, ~0, "%s", letter);
  if (level >= 3) ODLQUORPDF_Trace(&builder_, ~0, " %8.3f %8.3f\n", x, y);
}

void ODLQUORPDF_PathStore::TraceCurve(const char* letter, const double p[6]) const {
  const int32_t level = Level();
  if (level < 2) return;
  ODLQUORPDF_Trace(&builder_, ~0, "%s", letter);
  if (level < 3) return;
  for (int i = 0; i < 6; ++i) ODLQUORPDF_Trace(&builder_, ~0, " %8.3f", p[i]);
  ODLQUORPDF_Trace(&builder_, ~0, "\n");
}

void ODLQUORPDF_PathStore::RelativePoint(double dx, double dy, float* px, float* py) {
  // The offset moves the device current point as the current matrix maps it now; the user
  // current point moves by the offset itself.
  double ddx = 0, ddy = 0;
  builder_.DTransform(dx, dy, &ddx, &ddy);
  devX_ += ddx;
  devY_ += ddy;
  userX_ += dx;
  userY_ += dy;
  // The contour of a shared definition is drawn relative to its reference point.
  const double back = mode_ == 3 ? 1 : 0;
  *px = static_cast<float>(devX_ - back * refX_);
  *py = static_cast<float>(devY_ - back * refY_);
}

void ODLQUORPDF_PathStore::Lineto(double x, double y) {
  if (!path_ || mode_ == 1) return;
  TraceOperator("L", x, y);
  EnsureContour();
  float px = 0, py = 0;
  Point(x, y, &px, &py);
  CNT_lineto_general(contour_, LWQ_FPoint{px, py});
}

void ODLQUORPDF_PathStore::Curveto(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!path_ || mode_ == 1) return;
  const double given[6] = {x1, y1, x2, y2, x3, y3};
  TraceCurve("B", given);
  EnsureContour();
  float p[6];
  Point(x1, y1, &p[0], &p[1]);
  Point(x2, y2, &p[2], &p[3]);
  Point(x3, y3, &p[4], &p[5]);
  CNT_curveto(contour_, LWQ_FPoint{p[0], p[1]}, LWQ_FPoint{p[2], p[3]}, LWQ_FPoint{p[4], p[5]});
  curve_ = true;
}

void ODLQUORPDF_PathStore::RMoveto(double dx, double dy) {
  if (!path_ || mode_ == 1) return;
  TraceOperator(contourOpen_ ? "\nm" : "m", dx, dy);
  EndContour();
  float px = 0, py = 0;
  RelativePoint(dx, dy, &px, &py);
  StartContour(px, py);
}

void ODLQUORPDF_PathStore::RLineto(double dx, double dy) {
  if (!path_ || mode_ == 1) return;
  TraceOperator("l", dx, dy);
  EnsureContour();
  float px = 0, py = 0;
  RelativePoint(dx, dy, &px, &py);
  CNT_lineto_general(contour_, LWQ_FPoint{px, py});
}

void ODLQUORPDF_PathStore::RCurveto(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!path_ || mode_ == 1) return;
  const double given[6] = {x1, y1, x2, y2, x3, y3};
  TraceCurve("b", given);
  EnsureContour();
  // All three points are offsets from the current point; the end point becomes the new one.
  const double startX = devX_, startY = devY_, startUX = userX_, startUY = userY_;
  float p[6];
  for (int i = 0; i < 3; ++i) {
    devX_ = startX;
    devY_ = startY;
    userX_ = startUX;
    userY_ = startUY;
    RelativePoint(given[2 * i], given[2 * i + 1], &p[2 * i], &p[2 * i + 1]);
  }
  CNT_curveto(contour_, LWQ_FPoint{p[0], p[1]}, LWQ_FPoint{p[2], p[3]}, LWQ_FPoint{p[4], p[5]});
  curve_ = true;
}

void ODLQUORPDF_PathStore::ClosePath() {
  if (!contourOpen_ || !contour_) return;
  if (Level() >= 2) ODLQUORPDF_Trace(&builder_, ~0, "C");
  CNT_close(contour_);
  if (!CNT_is_empty(contour_)) {
    const LWQ_FPoint start = CNT_start_point(contour_);
    const double back = mode_ == 3 ? 1 : 0;
    // Both current points return to the start, so that a relative operation goes on from there.
    devX_ = start.x + back * refX_;
    devY_ = start.y + back * refY_;
    builder_.ITransform(devX_, devY_, &userX_, &userY_);
  }
  EndContour();
}

void ODLQUORPDF_PathStore::NormaliseStart(OBJ* path) {
  if (CNTOBJ_contour_count(path) != 1) return;
  OBJ* c = path->first_child;
  int n = CNT_count(c);
  if (!CNT_is_vector(c) || !CNT_is_closed(c)) return;
  // A closing point equal to the start does not count as a corner.
  if (n == 5 && CNT_point(c, 0).x == CNT_point(c, 4).x && CNT_point(c, 0).y == CNT_point(c, 4).y) n = 4;
  if (n != 4) return;
  LWQ_FPoint p[4];
  for (int i = 0; i < 4; ++i) p[i] = CNT_point(c, i);
  const float tolerance = 1e-3f;
  if (std::fabs(p[0].x + p[2].x - p[1].x - p[3].x) > tolerance ||
      std::fabs(p[0].y + p[2].y - p[1].y - p[3].y) > tolerance)
    return;
  int a = 0, b = 0;
  for (int i = 1; i < 4; ++i) {
    if (p[i].y < p[a].y || (p[i].y == p[a].y && p[i].x < p[a].x)) a = i;
    if (p[i].x < p[b].x || (p[i].x == p[b].x && p[i].y < p[b].y)) b = i;
  }
  const int chosen = a != b && std::fabs(p[b].x - p[a].x) > std::fabs(p[b].y - p[a].y) ? b : a;
  if (chosen) CNT_rotate_start(c, chosen);
  const LWQ_FPoint s = CNT_point(c, 0), next = CNT_point(c, 1);
  if (next.x - s.x <= 0) {
    // Reversed, starting again at the chosen corner.
    CNT_reverse(c);
    for (int i = 0; i < CNT_count(c); ++i) {
      const LWQ_FPoint q = CNT_point(c, i);
      if (q.x == s.x && q.y == s.y) {
        if (i) CNT_rotate_start(c, i);
        break;
      }
    }
  }
}

void ODLQUORPDF_PathStore::BeginGlyph(double x, double y) {
  builder_.Transform(x, y, &glyphX_, &glyphY_);
  glyphOpen_ = std::isfinite(glyphX_) && std::isfinite(glyphY_);
}

void ODLQUORPDF_PathStore::TagGlyphOrigins(OBJ* result, bool reversed) {
  // Only a path whose every contour belongs to a glyph (the outlines of one shown text).
  if (!result || !OBJ_is_cntobj(result) || !CTXT_is_text_outline(result)) return;
  // Contours go in first (CNTOBJ_add_contour), so the path holds them last begun first, unless
  // its children were turned round since.
  std::vector<std::pair<double, double>> origins = origins_;
  if (!reversed) std::reverse(origins.begin(), origins.end());
  if (origins.empty() || static_cast<size_t>(CNTOBJ_contour_count(result)) != origins.size()) return;
  std::vector<double> d;
  d.reserve(2 * origins.size());
  size_t i = 0;
  for (OBJ* c = result->first_child; c; c = c->next, ++i) {
    if (!std::isfinite(origins[i].first) || CNT_is_empty(c)) return;
    const LWQ_FPoint s = CNT_start_point(c);
    d.push_back(origins[i].first - s.x);
    d.push_back(origins[i].second - s.y);
  }
  DA* values = DA_new(sizeof(double), static_cast<int>(d.size()));
  DA_append(values, d.data(), static_cast<int>(d.size()));
  TAG_new(result, "quortext", "glyphorigins", TAG_DOUBLES, values);
}

void ODLQUORPDF_PathStore::MarkGlyphOutlines() {
  if (path_ && OBJ_is_cntobj(path_) && !CTXT_is_text_outline(path_)) CTXT_tag_outlines(path_, 0, 0, false);
}

OBJ* ODLQUORPDF_PathStore::Finish(bool close, bool winding) {
  if (mode_ != 1) EndContour();
  if (!path_) return nullptr;
  OBJ* result = nullptr;
  const int32_t serial = OBJ_id(path_);
  bool reversed = false, closedDefinition = false;
  switch (mode_) {
    case 1: {
      // The stored reference point, also of a path flushed while it was restored.
      const auto stored = store_.find(restoredId_);
      const Entry s = stored != store_.end()      ? stored->second
                      : deferred_.object == path_ ? deferred_
                                                  : Entry{path_, refX_, refY_};
      result = OBJ_copy(path_);
      Translate(result, refX_ - s.refX, refY_ - s.refY);
      // A placement of a shared definition that must be closed or filled by the non-zero rule
      // where the definition is not gets a contour object of its own: changing the definition
      // would change every placement made before.
      if (NeedsOwnContours(result, close, winding)) result = Resolve(result);
      if (Level() >= 1) ODLQUORPDF_Trace(&builder_, ~0, "AGAIN COPY %d -> %d\n", serial, result ? OBJ_id(result) : 0);
      break;
    }
    case 3: {
      // Drawn several times: the path becomes a library definition of the document, placed by
      // references moved to their reference points (an empty path stays a path and is dropped).
      if (CNTOBJ_contour_count(path_) == 0) {
        result = path_;
        break;
      }
      closedDefinition = CloseAll(path_, close, winding);
      if (!Native() && !dashed_) NormaliseStart(path_);
      OBJ* definition = LIBDEF_new(path_);
      LIBDEF_insert(definition);
      LWQ_TMatrix m;
      m.tx = refX_;
      m.ty = refY_;
      OBJ* reference = REFOBJ_new(&m, definition);
      store_[currentId_] = Entry{reference, refX_, refY_};
      result = OBJ_copy(reference);
      if (Level() >= 1)
        ODLQUORPDF_Trace(&builder_, ~0, "CHARDEF %d -> %d: %8.3f %8.3f\n", OBJ_id(definition), serial, refX_, refY_);
      break;
    }
    case 2:
      if (once_) {
        // Nothing can place it again before its identifier goes: the path itself is the
        // result, as the copy of the stored path would be.
        result = path_;
        if (Level() >= 1) ODLQUORPDF_Trace(&builder_, ~0, "ONCE %d\n", static_cast<int32_t>(currentId_));
        break;
      }
      result = OBJ_copy(path_);
      store_[currentId_] = Entry{path_, refX_, refY_};
      if (Level() >= 1) {
        ODLQUORPDF_Trace(&builder_, ~0, "CACHE STORE %d\n", static_cast<int32_t>(currentId_));
        ODLQUORPDF_Trace(&builder_, ~0, "FIRST COPY %d -> %d\n", serial, result ? OBJ_id(result) : 0);
      }
      break;
    default:
      reversed = Native();
      if (reversed) OBJ_reverse_children(path_);
      result = path_;
  }
  path_ = nullptr;
  contour_ = nullptr;
  contourOpen_ = false;
  DropDeferred();
  OBJ* contours = ContourOf(result);
  if (!result || !contours || CNTOBJ_contour_count(contours) == 0) {
    DeleteObject(result);
    return nullptr;
  }
  bool closedSome = closedDefinition;
  if (contours == result) {
    closedSome = CloseAll(result, close, winding);
    if (!Native() && !dashed_) NormaliseStart(result);
    if (mode_ == 0 || mode_ == 2) TagGlyphOrigins(result, reversed);
  }
  origins_.clear();
  glyphOpen_ = false;
  DeleteObject(pendingStroke_);
  pendingStroke_ = nullptr;
  last_ = result;
  // A path handed out once is never restored (its identifier is flushed next), so no stroke
  // reuses it, as after the flush of a stored one.
  lastSerial_ = closedSome || (mode_ == 2 && once_) ? 0 : serial;
  lastRefX_ = refX_;
  lastRefY_ = refY_;
  return result;
}

OBJ* ODLQUORPDF_PathStore::FinishResolved(bool close, bool winding) {
  OBJ* result = Finish(close, winding);
  if (!result || OBJ_is_cntobj(result)) return result;
  if (!ContourOf(result)) {
    if (last_ == result) ForgetLast();
    DeleteObject(result);
    return nullptr;
  }
  OBJ* resolved = Resolve(result);
  CloseAll(resolved, close, winding);
  if (last_ == result) last_ = resolved;
  return resolved;
}

bool ODLQUORPDF_PathStore::NeedsOwnContours(OBJ* object, bool close, bool winding) {
  OBJ* contours = ContourOf(object);
  if (!contours || contours == object) return false;
  if (winding && CNTOBJ_of(contours)->fill_rule != 1) return true;
  if (!close) return false;
  OBJ_ITER it;
  OBJ* c = nullptr;
  CNTOBJ_contour_iter_first(&it, contours);
  while (CNTOBJ_contour_iter_next(&it, &c))
    if (!CNT_is_closed(c)) return true;
  return false;
}

OBJ* ODLQUORPDF_PathStore::Resolve(OBJ* reference) {
  // The definition's contours placed by the reference's matrix, with the reference's attributes.
  OBJ* copy = OBJ_copy(ContourOf(reference));
  OBJ_transform(copy, &REFOBJ_of(reference)->matrix);
  OBJ_delete_attributes(copy);
  if (reference->attributes) OBJ_set_attributes(copy, ATTR_copy_chain(reference->attributes));
  DeleteObject(reference);
  return copy;
}

namespace {

// The outline of a stroke, collected from the kernel's stroke engine into a contour object.
struct OutlineSink {
  OBJ* object = nullptr;
  OBJ* contour = nullptr;
  void End() {
    if (!contour) return;
    CNT_close(contour);
    CNTOBJ_append_contour(object, contour);
    contour = nullptr;
  }
};
void OutlineMove(float x, float y, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  s->End();
  s->contour = CNT_new_curve();
  CNT_moveto(s->contour, LWQ_FPoint{x, y});
}
void OutlineLine(float x, float y, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  if (s->contour) CNT_lineto_general(s->contour, LWQ_FPoint{x, y});
}
void OutlineClose(void* user) { static_cast<OutlineSink*>(user)->End(); }

}  // namespace

OBJ* ODLQUORPDF_StrokeOutline(OBJ* contours, const STROKE& stroke) {
  OutlineSink sink;
  sink.object = CNTOBJ_new();
  if (contours) BOX_stroke_outline(contours, &stroke, &OutlineMove, &OutlineLine, &OutlineClose, &sink);
  sink.End();
  CNTOBJ_set_fill_rule(sink.object, 1);
  return sink.object;
}

int32_t ODLQUORPDF_PathStore::StrokePath() {
  if (Level() >= 2) ODLQUORPDF_Trace(&builder_, ~0, "strokepath\n");
  OBJ* path = Finish(false, false);
  if (!path) return 0;
  STROKE stroke;
  STROKE_init(&stroke);
  double residual[6];
  bool hasResidual = false;
  builder_.FillStroke(stroke, residual, &hasResidual);
  OBJ* outline = ODLQUORPDF_StrokeOutline(ContourOf(path), stroke);
  STROKE_release(&stroke);
  if (OBJ_is_refobj(path)) OBJ_transform(outline, &REFOBJ_of(path)->matrix);
  // The kept path is no longer the last finished object: a later stroke must not find it.
  last_ = nullptr;
  lastSerial_ = 0;
  if (CNTOBJ_contour_count(outline) == 0) {
    DeleteObject(outline);
    DeleteObject(path);
    return 0;
  }
  const int32_t result = Emit(outline);
  DeleteObject(outline);
  DeleteObject(pendingStroke_);
  pendingStroke_ = path;
  return result;
}

OBJ* ODLQUORPDF_PathStore::ReuseStrokePath() {
  if (!pendingStroke_) return nullptr;
  OBJ* pending = pendingStroke_;
  pendingStroke_ = nullptr;
  if (Level() >= 1)
    ODLQUORPDF_Trace(&builder_, ~0, "REUSE STROKEPATH %d -> %d\n", path_ ? OBJ_id(path_) : 0, OBJ_id(pending));
  // The outline sent as the current path goes (Finish would drop the kept path with it).
  OBJ* outline = path_ ? Finish(true, false) : nullptr;
  DeleteObject(outline);
  last_ = nullptr;
  lastSerial_ = 0;
  return pending;
}

int32_t ODLQUORPDF_PathStore::Emit(OBJ* object) {
  const int32_t result = builder_.ObjectLineart(0, 0, 0, nullptr);
  OBJ_ITER it;
  OBJ* c = nullptr;
  CNTOBJ_contour_iter_first(&it, object);
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    CNT_SEG_ITER s;
    CNT_seg_iter_init(&s, c);
    CNT_SEGMENT seg;
    bool first = true;
    double ux = 0, uy = 0;
    while (CNT_seg_iter_next(&s, &seg)) {
      if (first) {
        builder_.ITransform(seg.p[0].x, seg.p[0].y, &ux, &uy);
        builder_.Moveto(ux, uy);
        first = false;
      }
      if (seg.kind == 3) {
        double u[6];
        for (int i = 0; i < 3; ++i) builder_.ITransform(seg.p[i + 1].x, seg.p[i + 1].y, &u[2 * i], &u[2 * i + 1]);
        builder_.Curveto(u[0], u[1], u[2], u[3], u[4], u[5]);
      } else {
        builder_.ITransform(seg.p[1].x, seg.p[1].y, &ux, &uy);
        builder_.Lineto(ux, uy);
      }
    }
    if (!first && CNT_is_closed(c)) builder_.ClosePath();
  }
  return result;
}

OBJ* ODLQUORPDF_PathStore::ContourOf(OBJ* object) {
  if (!object) return nullptr;
  if (OBJ_is_cntobj(object)) return object;
  if (!OBJ_is_refobj(object)) return nullptr;
  OBJ* definition = REFOBJ_of(object)->definition;
  OBJ* contents = definition ? LIBDEF_of(definition)->contents : nullptr;
  return contents && OBJ_is_cntobj(contents) ? contents : nullptr;
}

void ODLQUORPDF_PathStore::KeptDefinitions(std::vector<OBJ*>& out) const {
  for (const auto& [id, entry] : store_)
    if (entry.object && OBJ_is_refobj(entry.object) && REFOBJ_of(entry.object)->definition)
      out.push_back(REFOBJ_of(entry.object)->definition);
}

OBJ* ODLQUORPDF_PathStore::ReusePath() {
  if (!path_ || !last_ || lastSerial_ == 0 || OBJ_id(path_) != lastSerial_) return nullptr;
  if (std::fabs(refX_ - lastRefX_) > 1e-4 || std::fabs(refY_ - lastRefY_) > 1e-4) return nullptr;
  if (Level() >= 1) ODLQUORPDF_Trace(&builder_, ~0, "REUSE PATH %d -> %d\n", lastSerial_, OBJ_id(last_));
  if (mode_ != 1) DeleteObject(path_);
  path_ = nullptr;
  contour_ = nullptr;
  contourOpen_ = false;
  DropDeferred();
  return last_;
}

void ODLQUORPDF_PathStore::FlushObject(uint32_t id) {
  const auto it = store_.find(id);
  if (it == store_.end()) return;
  const Entry entry = it->second;
  OBJ* object = entry.object;
  if (Level() >= 1) ODLQUORPDF_Trace(&builder_, ~0, "FLUSH OBJECT %d\n", OBJ_id(object));
  if (OBJ_id(object) == lastSerial_) lastSerial_ = 0;
  store_.erase(it);
  if (object == path_) {
    // The current path is the flushed object: it goes once the path is finished or dropped.
    DropDeferred();
    deferred_ = entry;
    return;
  }
  DeleteObject(object);
}

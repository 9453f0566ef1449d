// The pattern store of the document builder: pattern records, predefined kernel patterns, the
// reduction of uncoloured content to one kernel pattern, the pattern attribute of fills and
// strokes, and explicit tiling inside a clip group bounded by the path.
#include "odlquorpdf_pattern.h"

#include <cmath>
#include <cstring>

#include "ZADaduBase/LWQRaise.h"
#include "containers/sgenlist.h"
#include "geometry/setop_i.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctobj.h"
#include "model/libobj.h"
#include "model/attr.h"
#include "model/paint.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "document/iotools.h"
#include "model/patdef.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_path.h"
#include "odlquorpdf_proc.h"
#include "odlquorpdf_utils.h"
#include "pdfdict.h"
#include "tools/ptb.h"
#include "vuro/array_baseclass.h"

namespace {

LWQ_TMatrix Kernel(const double m[6]) { return ODLQUORPDF_KernelMatrix(m); }

void Translation(double out[6], double x, double y) {
  const double t[6] = {1, 0, 0, 1, x, y};
  std::memcpy(out, t, sizeof t);
}

void MapPoint(const double m[6], double x, double y, double* ox, double* oy) {
  *ox = m[0] * x + m[2] * y + m[4];
  *oy = m[1] * x + m[3] * y + m[5];
}

void Transform(OBJ* object, const double m[6]) {
  const LWQ_TMatrix k = Kernel(m);
  OBJ_transform(object, &k);
}

void DeleteObject(OBJ* object) {
  if (!object) return;
  if (object->parent) OBJ_unlink(object);
  OBJ_delete(&object);
}

// A real value of the dictionary, taken only when stored as a real number.
double RealOnly(VURO_Object* dict, const char* key) {
  void* v = nullptr;
  int32_t kind = 0;
  if (!dict || VURO_DiGetStringKey(dict, &v, &kind, key) != 0 || kind != kVURO_Double || !v) return 0;
  return *static_cast<const double*>(v);
}
int32_t IntOnly(VURO_Object* dict, const char* key) {
  void* v = nullptr;
  int32_t kind = 0;
  if (!dict || VURO_DiGetStringKey(dict, &v, &kind, key) != 0 || kind != kVURO_Integer || !v) return 0;
  return *static_cast<const int32_t*>(v);
}
void Numbers(const DictAccess& d, const char* key, double* out, int n) {
  if (!d.Has(key)) return;
  DictAccess a = d.SubDict(key);
  for (int i = 0; i < n; ++i) out[i] = a.ElementReal(i, 0);
}

// The kernel pattern definition of the document equal to the new one (the new one deleted), or
// the new one registered; one reference taken either way.
OBJ* RegisterKernelPattern(OBJ* def) {
  def = DEFLIB_find_or_add(def);
  PATDEF_add_ref(def);
  return def;
}

// The rectangle of the cell box mapped by the matrix, as a contour object.
OBJ* CellRectangle(const double bbox[4], const double m[6]) {
  OBJ* rect = CNTOBJ_new_rectangle(bbox[0], bbox[1], bbox[2] - bbox[0], bbox[3] - bbox[1]);
  Transform(rect, m);
  return rect;
}

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-4; }

}  // namespace

void ODLQUORPDF_PreparePattern(ODLQUORPDF_Pattern* record) {
  if (!record) return;
  if (record->definition) OBJ_prepare(record->definition);
  for (ATTR* a : record->paintPatterns) ATTR_prepare(a, 1);
}

void ODLQUORPDF_TileRange(double p0, double p1, double c0, double c1, double step, int32_t* first, int32_t* last) {
  if (step == 0) {
    *first = *last = 0;
    return;
  }
  const double u = (p1 - c0) / step, v = (p0 - c1) / step;
  const double lo = std::ceil(std::fmin(u, v)), hi = std::floor(std::fmax(u, v));
  if (!std::isfinite(u) || !std::isfinite(v) || lo > 1e6 || hi < -1e6) {
    // Coordinates beyond any tile a page can hold (or not numbers): no tile.
    *first = 1;
    *last = 0;
    return;
  }
  // Bounded so a degenerate step cannot ask for billions of tiles.
  *first = static_cast<int32_t>(std::fmax(lo, -1e6));
  *last = static_cast<int32_t>(std::fmin(hi, 1e6));
}

// ------------------------------------------------------------------------- definitions

uint32_t ODLQUORPDF_PatternStore::DefinePattern(const char* className, VURO_Object* dict, ODL_TBase** consumerOut) {
  const char* name = className ? className : "";
  stack_.emplace_back(definingKind_, definingId_);
  auto* p = new ODLQUORPDF_Pattern();
  DictAccess d(dict, false);
  p->tilingType = IntOnly(dict, "TilingType");
  p->xStep = RealOnly(dict, "XStep");
  p->yStep = RealOnly(dict, "YStep");
  Numbers(d, "BBox", p->bbox, 4);
  Numbers(d, "Matrix", p->matrix, 6);
  builder_.Procedures().DefinitionMatrix(p->defineMatrix);
  ODL_ConcatMatrix(p->patternMatrix, p->matrix, p->defineMatrix);
  bool refused = false;
  if (std::strcmp(name, "odlduopredefpattern") == 0) {
    p->predefType = IntOnly(dict, "PredefPatternType");
    p->width = RealOnly(dict, "Width");
    p->kind = kODLQUORPDF_PatternKernel;
    refused = !MakePredefined(*p);
  } else if (std::strcmp(name, "odlduopattern") == 0) {
    ODLQUORPDF_Trace(&builder_, kODLQUORPDF_PATTERN, "\tInternal Colored Pattern\n\tXS=%f YS=%f\n", p->xStep, p->yStep);
    p->kind = kODLQUORPDF_PatternColored;
  } else if (std::strcmp(name, "odlduouncoloredpattern") == 0) {
    const char* external = d.GetString("External", nullptr);
    if (external && *external) {
      // How an external pattern file would become a kernel pattern is not settled: refused.
      ODLQUORPDF_Trace(&builder_, kODLQUORPDF_PATTERN, "\tExternal Uncolored Pattern %s\n\tXS=%f YS=%f\n", external,
                       p->xStep, p->yStep);
      refused = true;
    } else {
      ODLQUORPDF_Trace(&builder_, kODLQUORPDF_PATTERN, "\tInternal Uncolored Pattern\n\tXS=%f YS=%f\n", p->xStep,
                       p->yStep);
      p->kind = kODLQUORPDF_PatternUncolored;
    }
  } else {
    ODLQUORPDF_Error(&builder_, "UNSUPPORTED PATTERN TYPE");
    refused = true;
  }
  if (refused) {
    FreePattern(p);
    // The refused definition never ends here: the state pushed for it is taken back now.
    definingKind_ = stack_.back().first;
    definingId_ = stack_.back().second;
    stack_.pop_back();
    const uint32_t base = builder_.BaseGblDefProc(name, dict, consumerOut);
    ODLQUORPDF_Trace(&builder_, kODLQUORPDF_PATTERN, "BaseClass pattern : %u\n", base);
    return base;
  }
  const uint32_t id = builder_.Procedures().RegisterPattern(p);
  definingKind_ = p->kind;
  definingId_ = id;
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_PATTERN, "Storing Pattern : %u\n", id);
  if (consumerOut) {
    ODL_ConsumerRelease(*consumerOut);
    *consumerOut = builder_.RefCopy(nullptr);
  }
  if (KRN_current_document())
    collecting_.push_back(builder_.Structure().BeginProcStore());
  else
    collecting_.push_back(nullptr);
  builder_.GstateSave();
  savedStates_.push_back(builder_.SaveClipStack());
  builder_.ResetGstate();
  if (p->kind == kODLQUORPDF_PatternUncolored) builder_.SetMatrix(p->defineMatrix);
  if (p->kind == kODLQUORPDF_PatternColored) builder_.SetMatrix(p->patternMatrix);
  return id;
}

bool ODLQUORPDF_PatternStore::MakePredefined(ODLQUORPDF_Pattern& p) {
  if (std::fabs(p.xStep - p.yStep) > 0.001) {
    ODLQUORPDF_Error(&builder_, "anisomorifc predefined pattern");
    return false;
  }
  double x = p.bbox[0], y = p.bbox[1];
  int32_t kind = p.predefType;
  switch (p.predefType) {
    case 1:
    case 2:
    case 4:
      break;
    case 3:
      y = p.bbox[1] - p.yStep / 2;
      break;
    case 5:
      x = (p.bbox[0] + p.bbox[2]) / 2 - p.xStep / 2;
      y = (p.bbox[1] + p.bbox[3]) / 2 - p.yStep / 2;
      break;
    default:
      ODLQUORPDF_Error(&builder_, "undefined pattern type");
      kind = 0;
  }
  const double e = p.matrix[0] * x + p.matrix[2] * y + p.matrix[4];
  const double f = p.matrix[1] * x + p.matrix[3] * y + p.matrix[5];
  p.matrix[4] = e;
  p.matrix[5] = f;
  double dx = 0, dy = 0;
  builder_.DTransform(1, 1, &dx, &dy);
  p.xStep *= dx;
  p.width *= dx;
  p.yStep *= dy;
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_PATTERN, "\tPredefined : TP=%d STEP=%f WIDTH=%f \n", p.predefType, p.xStep,
                   p.width);
  // Kernel patterns are kernel objects: without the kernel's document the stream is only checked.
  if (!KRN_current_document()) return true;
  OBJ* def = PATDEF_new();
  PATDEF_set_predefined(def, kind, p.xStep, p.width);
  const double scale[6] = {dx != 0 ? 1 / dx : 1, 0, 0, dy != 0 ? 1 / dy : 1, 0, 0};
  double placement[6];
  ODL_ConcatMatrix(placement, scale, p.patternMatrix);
  const LWQ_TMatrix k = Kernel(placement);
  PATDEF_set_matrix(def, &k);
  p.definition = RegisterKernelPattern(def);
  return true;
}

void ODLQUORPDF_PatternStore::EndPattern(ODLQUORPDF_Pattern* record) {
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_PATTERN, "pattern endproc\n");
  if (!savedStates_.empty()) {
    builder_.RestoreClipStack(std::move(savedStates_.back()));
    savedStates_.pop_back();
  }
  builder_.GstateRestore();
  OBJ* content = nullptr;
  if (!collecting_.empty()) {
    if (collecting_.back()) {
      // An unbalanced end leaves the content's group with the structure, which still owns it:
      // the pattern gets no content rather than a group with two owners.
      content = builder_.Structure().EndProcStore();
    }
    collecting_.pop_back();
  }
  if (record) {
    if (record->kind == kODLQUORPDF_PatternKernel) {
      DeleteObject(content);
      if (record->definition) PATDEF_acquire(record->definition);
    } else {
      record->definition = content;
      if (record->kind == kODLQUORPDF_PatternUncolored && content) ReduceToKernelPattern(*record);
    }
  }
  if (!stack_.empty()) {
    definingKind_ = stack_.back().first;
    definingId_ = stack_.back().second;
    stack_.pop_back();
  } else {
    definingKind_ = 0;
    definingId_ = 0;
  }
}

// ------------------------------------------------------------------------- reduction

OBJ* ODLQUORPDF_PatternStore::Reduce(ODLQUORPDF_Pattern& p, OBJ* object, bool* failed) {
  if (!object || *failed) return nullptr;
  if (OBJ_is_cntobj(object))
    return OBJ_find_attribute(object, &ATTR_is_fillpaint) || OBJ_find_attribute(object, &ATTR_is_strokepaint) ? object
                                                                                                              : nullptr;
  if (OBJ_is_ctobj(object) || OBJ_is_bmpobj(object)) return object;
  if (!OBJ_is_combi(object)) return nullptr;
  const int n = OBJ_child_count(object);
  if (n == 0) return nullptr;
  if (n == 1) return Reduce(p, object->first_child, failed);
  OBJ* last = OBJ_last_child(object);
  bool keptClip = false;
  if (last && OBJ_has_mask_attribute(last)) {
    const double* m = p.kind == kODLQUORPDF_PatternUncolored ? p.defineMatrix : p.patternMatrix;
    double x0, y0, x1, y1;
    MapPoint(m, p.bbox[0], p.bbox[1], &x0, &y0);
    MapPoint(m, p.bbox[2], p.bbox[3], &x1, &y1);
    LWQ_FBox box;
    BOX_get_tight_bbox(&box, last);
    if (Near(x0, box.xmin) && Near(y0, box.ymax) && Near(x1, box.xmax) && Near(y1, box.ymin))
      DeleteObject(last);
    else
      keptClip = true;
  }
  std::vector<OBJ*> contours, images;
  for (OBJ* c = object->first_child; c; c = c->next) {
    if (keptClip && c == last) break;
    OBJ* r = Reduce(p, c, failed);
    if (!r) continue;
    (OBJ_is_cntobj(r) ? contours : images).push_back(r);
  }
  if (contours.empty() || !images.empty()) return images.size() == 1 && !keptClip ? images[0] : nullptr;
  if (contours.size() == 1 && !keptClip) return contours[0];
  // One shape: the fills of the contour results and the outlines of their strokes united, then
  // cut by a kept clip. The shape joins the group, so that it goes with the content.
  SGL* parts = SGL_new_ptrlist();
  std::vector<OBJ*> made;
  for (OBJ* c : contours)
    for (ATTR* a = OBJ_get_attributes(c); a; a = a->next) {
      OBJ* part = nullptr;
      if (ATTR_is_fillpaint(a)) {
        part = OBJ_copy(c);
      } else if (ATTR_is_strokepaint(a)) {
        part = ODLQUORPDF_StrokeOutline(c, reinterpret_cast<STROKEPAINT*>(a)->stroke);
        if (part && CNTOBJ_contour_count(part) == 0) OBJ_delete(&part);
      }
      if (!part) continue;
      made.push_back(part);
      SGL_add_ptr(parts, part);
    }
  OBJ* shape = made.empty() ? nullptr : CNT_union_list(parts);
  SGL_free_ptrlist(&parts);
  for (OBJ*& part : made) OBJ_delete(&part);
  if (shape && keptClip) {
    OBJ* cut = CNT_intersect(shape, last);
    OBJ_delete(&shape);
    shape = cut;
  }
  if (!shape || CNTOBJ_contour_count(shape) == 0) {
    if (shape) OBJ_delete(&shape);
    *failed = true;
    return nullptr;
  }
  OBJ_set_attributes(shape, FILLPAINT_new());
  OBJ_insert_last(object, shape);
  return shape;
}

bool ODLQUORPDF_PatternStore::ReduceToKernelPattern(ODLQUORPDF_Pattern& p) {
  OBJ* work = OBJ_copy(p.definition);
  bool failed = false;
  OBJ* r = work ? Reduce(p, work, &failed) : nullptr;
  if (!r) {
    DeleteObject(work);
    return false;
  }
  OBJ* shape = nullptr;
  if (OBJ_is_cntobj(r)) {
    // A fill contributes the object, a stroke its outline; the cell is their union with one
    // fill of an empty paint (a filled and stroked object keeps the area its stroke covers).
    OBJ* fill = OBJ_find_attribute(r, &ATTR_is_fillpaint) ? OBJ_copy(r) : nullptr;
    OBJ* outline = nullptr;
    if (ATTR* s = OBJ_find_attribute(r, &ATTR_is_strokepaint)) {
      outline = ODLQUORPDF_StrokeOutline(r, reinterpret_cast<STROKEPAINT*>(s)->stroke);
      if (outline && CNTOBJ_contour_count(outline) == 0) DeleteObject(outline), outline = nullptr;
    }
    if (fill && outline) {
      SGL* parts = SGL_new_ptrlist();
      SGL_add_ptr(parts, fill);
      SGL_add_ptr(parts, outline);
      shape = CNT_union_list(parts);
      SGL_free_ptrlist(&parts);
      DeleteObject(fill);
      DeleteObject(outline);
      if (shape && CNTOBJ_contour_count(shape) == 0) DeleteObject(shape), shape = nullptr;
    } else {
      shape = fill ? fill : outline;
    }
    if (shape) OBJ_set_attributes(shape, FILLPAINT_new());
  } else {
    shape = OBJ_copy(r);
  }
  DeleteObject(work);
  if (!shape) return false;
  double dInv[6], t[6], x[6];
  ODL_InvertMatrix(dInv, p.defineMatrix);
  ODL_ConcatMatrix(t, dInv, p.matrix);
  ODL_ConcatMatrix(x, t, p.defineMatrix);
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, shape);
  double h[6], hInv[6], placement[6];
  Translation(h, -box.xmin, -box.ymin);
  Transform(shape, h);
  Translation(hInv, box.xmin, box.ymin);
  ODL_ConcatMatrix(placement, hInv, x);
  const double* D = p.defineMatrix;
  const double horizontal = D[0] * p.xStep + D[2] * p.yStep;
  const double vertical = std::fabs(D[1] * p.xStep + D[3] * p.yStep);
  // The translation reduced to the cell nearest the origin (rounding half away from zero).
  if (horizontal != 0) placement[4] -= std::round(placement[4] / horizontal) * horizontal;
  if (vertical != 0) placement[5] -= std::round(placement[5] / vertical) * vertical;
  OBJ* def = PATDEF_new();
  PATDEF_set_contents(def, shape, horizontal, vertical);
  const LWQ_TMatrix k = Kernel(placement);
  PATDEF_set_matrix(def, &k);
  DeleteObject(p.definition);
  p.definition = RegisterKernelPattern(def);
  p.kind = kODLQUORPDF_PatternKernel;
  return true;
}

// ------------------------------------------------------------------------- rendering

ODLQUORPDF_Pattern* ODLQUORPDF_PatternStore::Current(bool* unregistered) {
  *unregistered = false;
  const uint32_t id = builder_.State().gs->procColor;
  if (id == 0) return nullptr;
  const ODLQUORPDF_ProcEntry* e = builder_.Procedures().EntryAt(id);
  if (!e) {
    *unregistered = true;
    return nullptr;
  }
  if (!e->isPattern || !e->definition) LWQ_Raise("odlquorpdf_pattern", __LINE__, 4297);
  return static_cast<ODLQUORPDF_Pattern*>(e->definition);
}

int32_t ODLQUORPDF_PatternStore::PatternAttribute(ATTR* attribute) {
  if (builder_.State().gs->procColor == 0) return 0;
  const ODLQUORPDF_ProcEntry* e = builder_.Procedures().EntryAt(builder_.State().gs->procColor);
  if (!e || !e->definition) return 0;
  if (!e->isPattern) LWQ_Raise("odlquorpdf_pattern", __LINE__, 4297);
  auto* p = static_cast<ODLQUORPDF_Pattern*>(e->definition);
  if (p->kind != kODLQUORPDF_PatternKernel || !p->definition) return 0;
  ATTR_set_definition(attribute, p->definition);
  return 1;
}

int32_t ODLQUORPDF_PatternStore::RenderPattern(int32_t mode) {
  bool unregistered = false;
  // Without the kernel's document nothing is drawn: the ordinary render only checks the stream.
  if (builder_.State().gs->procColor == 0 || !KRN_current_document()) return 0;
  ODLQUORPDF_Pattern* p = Current(&unregistered);
  if (unregistered) {
    // The duo registry may hold the pattern: the base renders the path with it.
    if (!builder_.Options().useDuoRegistry) ODLQUORPDF_Warning(&builder_, "Unregistered Pattern");
    return 2;
  }
  // A kernel pattern has no content to tile: inside another pattern's content too it is the
  // ordinary fill or stroke with its kernel definition.
  if (p->kind == kODLQUORPDF_PatternKernel) return 0;
  if (definingKind_ != 0) {
    const ODLQUORPDF_ProcEntry* e = builder_.Procedures().EntryAt(definingId_);
    ODLQUORPDF_Pattern* enclosing =
        e && e->isPattern && e->definition ? static_cast<ODLQUORPDF_Pattern*>(e->definition) : nullptr;
    Tile(*p, enclosing, mode);
    return 1;
  }
  if (!p->paintTried) {
    p->paintTried = true;
    MakePaintPatterns(*p);
  }
  if (!p->paintPatterns.empty())
    ApplyPaintPatterns(*p, mode);
  else
    Tile(*p, nullptr, mode);
  return 1;
}

OBJ* ODLQUORPDF_PatternStore::CellGroup(const ODLQUORPDF_Pattern& p) const {
  OBJ* group = COMBI_new();
  OBJ* content = OBJ_copy(p.definition);
  if (p.kind == kODLQUORPDF_PatternUncolored) {
    // Uncoloured content was collected under the define matrix: it takes the pattern's matrix
    // here, and the current colour.
    double dInv[6], t[6], x[6];
    ODL_InvertMatrix(dInv, p.defineMatrix);
    ODL_ConcatMatrix(t, dInv, p.matrix);
    ODL_ConcatMatrix(x, t, p.defineMatrix);
    Transform(content, x);
    ODLQUORPDF_PaintProcObject(&builder_, content);
  }
  OBJ_insert_last(group, content);
  OBJ* rect = CellRectangle(p.bbox, p.patternMatrix);
  OBJ_set_attributes(rect, FILLMASK_new());
  OBJ_insert_last(group, rect);
  return group;
}

void ODLQUORPDF_PatternStore::Tile(ODLQUORPDF_Pattern& p, ODLQUORPDF_Pattern* enclosing, int32_t mode) {
  OBJ* path = builder_.PathStore().Finish(mode != 4, mode == 3);
  if (!path) LWQ_Raise("odlquorpdf_pattern", __LINE__, 4297);
  if (!p.definition || p.kind == kODLQUORPDF_PatternKernel) {
    DeleteObject(path);
    return;
  }
  OBJ* clip = OBJ_copy(path);
  OBJ_delete_attributes(clip);
  double margin = 0;
  if (mode == 4) {
    ATTR* a = STROKEMASK_new();
    double residual[6];
    bool hasResidual = false;
    builder_.FillStroke(reinterpret_cast<STROKEMASK*>(a)->stroke, residual, &hasResidual);
    margin = STROKE_half_extent(&reinterpret_cast<STROKEMASK*>(a)->stroke);
    OBJ_set_attributes(clip, a);
  } else {
    OBJ_set_attributes(clip, FILLMASK_new());
  }
  double T[6], tInv[6];
  if (enclosing)
    ODL_ConcatMatrix(T, p.matrix, enclosing->patternMatrix);
  else
    std::memcpy(T, p.patternMatrix, sizeof T);
  ODL_InvertMatrix(tInv, T);
  Transform(path, tInv);
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, path);
  DeleteObject(path);
  double px0 = box.xmin, px1 = box.xmax, py0 = box.ymin, py1 = box.ymax;
  if (margin > 0) {
    const double scale = std::fmax(std::hypot(T[0], T[1]), std::hypot(T[2], T[3]));
    const double g = scale > 0 ? margin / scale : 0;
    px0 -= g;
    px1 += g;
    py0 -= g;
    py1 += g;
  }
  int32_t i0, i1, j0, j1;
  ODLQUORPDF_TileRange(px0, px1, p.bbox[0], p.bbox[2], p.xStep, &i0, &i1);
  ODLQUORPDF_TileRange(py0, py1, p.bbox[1], p.bbox[3], p.yStep, &j0, &j1);
  if (i1 < i0 || j1 < j0) {
    DeleteObject(clip);
    return;
  }
  const double* P = p.patternMatrix;
  auto shift = [&](int32_t i, int32_t j, double out[6]) {
    Translation(out, i * p.xStep * P[0] + j * p.yStep * P[2], i * p.xStep * P[1] + j * p.yStep * P[3]);
  };
  const int64_t tiles = (int64_t(i1) - i0 + 1) * (int64_t(j1) - j0 + 1);
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_PATTERN, "explicit tiling %d..%d x %d..%d\n", i0, i1, j0, j1);
  if (tiles > kODLQUORPDF_MaxTiles) {
    // More cells than a page can show apart: the fill is left out rather than making millions
    // of objects.
    ODLQUORPDF_Warning(&builder_, "Pattern fill of %lld tiles left out (at most %lld are painted)",
                       static_cast<long long>(tiles), static_cast<long long>(kODLQUORPDF_MaxTiles));
    DeleteObject(clip);
    return;
  }
  builder_.Structure().PushClip(clip, 1);
  if (tiles == 1 || enclosing) {
    double toEnclosing[6] = {1, 0, 0, 1, 0, 0};
    if (enclosing) {
      double dInv[6];
      ODL_InvertMatrix(dInv, p.defineMatrix);
      ODL_ConcatMatrix(toEnclosing, dInv, enclosing->patternMatrix);
    }
    for (int32_t i = i0; i <= i1; ++i)
      for (int32_t j = j0; j <= j1; ++j) {
        OBJ* group = CellGroup(p);
        double m[6];
        shift(i, j, m);
        Transform(group, m);
        if (enclosing) Transform(group, toEnclosing);
        builder_.InsertObject(group);
      }
    builder_.Structure().PopClip(1);
    return;
  }
  if (!p.form) {
    p.form = LIBDEF_new(CellGroup(p));
    LIBDEF_insert(p.form);
  }
  for (int32_t i = i0; i <= i1; ++i)
    for (int32_t j = j0; j <= j1; ++j) {
      double m[6];
      shift(i, j, m);
      const LWQ_TMatrix k = Kernel(m);
      OBJ* reference = REFOBJ_new(&k, p.form);
      OBJ_set_nil_fill(reference);
      builder_.InsertObject(reference);
    }
  if (OBJ* group = builder_.Structure().PopClip(1)) {
    COMBI_set_flags(group, 1, 1, 1);
    TAG_new_int(group, "InternalForm", "PatternCombi", 1);
  }
}

namespace {

// One shape of a paint pattern: the object (a contour, or a bitmap), its paint reference and the
// clip it lies under (none, or a contour object of the collection's clips).
struct Shape {
  OBJ* object;
  const PAINTREF* ref;
  OBJ* clip;
};

bool SolidOpaquePaint(const PAINTREF* ref) {
  return ref && ref->paint && PAI_handle_solid(ref->paint) && !ref->alpha_vignette;
}

// A clip object that the split can cut shapes with: a contour object whose attributes are all
// fill masks (a stroke clip's area is its outline, which the split does not make).
bool FillClip(OBJ* o) {
  if (!OBJ_is_cntobj(o)) return false;
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
    if (!ATTR_is_fillmask(a)) return false;
  return OBJ_get_attributes(o) != nullptr;
}

// The shapes of the content, last drawn first as the kernel's children go; false when the
// content cannot be split (transparency or blending of groups, other objects or paints). A
// group's clip (its child carrying a mask, met first from the last child) is the current clip of
// the children before it, cut by an outer clip; the clips made go to the pool.
bool CollectShapes(OBJ* o, std::vector<Shape>& out, OBJ* clip, std::vector<OBJ*>& pool) {
  if (OBJ_is_combi(o)) {
    if (o->group && (PAINTREF_is_transparent(o->group, 0) || (o->group->flags & PAINTREF_BLEND_MASK))) return false;
    OBJ* current = clip;
    for (OBJ* c = OBJ_last_child(o); c; c = c->previous) {
      if (OBJ_has_mask_attribute(c)) {
        if (!FillClip(c)) return false;
        OBJ* cut = clip ? CNT_intersect(c, clip) : OBJ_copy(c);
        if (!cut) return false;
        pool.push_back(cut);
        current = cut;
        continue;
      }
      if (!CollectShapes(c, out, current, pool)) return false;
    }
    return true;
  }
  if (!OBJ_is_cntobj(o) && !OBJ_is_bmpobj(o)) return false;
  // A bitmap cannot be cut: under a clip the pattern is tiled, which keeps the clip.
  if (OBJ_is_bmpobj(o) && clip) return false;
  std::vector<ATTR*> attrs;
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) attrs.push_back(a);
  if (OBJ_is_bmpobj(o) && !OBJ_find_attribute(o, &ATTR_is_fillpaint)) return false;
  for (size_t i = attrs.size(); i-- > 0;) {
    ATTR* a = attrs[i];
    if (ATTR_is_mask(a)) continue;
    if (!ATTR_is_fillpaint(a) && !(ATTR_is_strokepaint(a) && OBJ_is_cntobj(o))) return false;
    const PAINTREF* ref = ATTR_get_paint_ref(a);
    if (!SolidOpaquePaint(ref)) return false;
    OBJ* shape = nullptr;
    if (ATTR_is_fillpaint(a)) {
      shape = OBJ_copy(o);
    } else {
      shape = ODLQUORPDF_StrokeOutline(o, reinterpret_cast<STROKEPAINT*>(a)->stroke);
      if (CNTOBJ_contour_count(shape) == 0) {
        OBJ_delete(&shape);
        continue;
      }
    }
    OBJ_set_attributes(shape, FILLPAINT_new());
    out.push_back({shape, ref, clip});
  }
  return true;
}

// One paint run: the same paint (the same registered handle), opacity, blend mode and overprint.
bool SameRun(const PAINTREF* a, const PAINTREF* b) {
  if (!a || !b) return a == b;
  const bool samePaint =
      a->paint == b->paint || (a->paint && b->paint && a->paint->paint && b->paint->paint && a->paint->paint->mother &&
                               a->paint->paint->mother == b->paint->paint->mother);
  return samePaint && std::fabs(a->opacity - b->opacity) <= 1e-6 &&
         (a->flags & PAINTREF_BLEND_MASK) == (b->flags & PAINTREF_BLEND_MASK) &&
         (a->flags & PAINTREF_OVERPRINT) == (b->flags & PAINTREF_OVERPRINT);
}

// The shapes merged by paint runs: consecutive shapes of one run under one clip become their
// union cut by that clip (a bitmap is a run of its own); a run the clip leaves empty paints
// nothing and goes. False when a set operation fails or there are more paint runs than paint
// patterns (counted by their paints: a clip between two shapes of one paint starts no new run
// of the count, its two parts still become two shapes).
bool MergeRuns(std::vector<Shape>& shapes) {
  size_t counted = 0;
  for (size_t i = 0; i < shapes.size(); ++i)
    if (i == 0 || OBJ_is_bmpobj(shapes[i].object) || OBJ_is_bmpobj(shapes[i - 1].object) ||
        !SameRun(shapes[i - 1].ref, shapes[i].ref))
      ++counted;
  if (counted > kODLQUORPDF_PaintPatternsMax) return false;
  std::vector<Shape> runs;
  bool ok = true;
  for (size_t i = 0; i < shapes.size();) {
    size_t j = i + 1;
    if (!OBJ_is_bmpobj(shapes[i].object))
      while (j < shapes.size() && !OBJ_is_bmpobj(shapes[j].object) && shapes[j].clip == shapes[i].clip &&
             SameRun(shapes[i].ref, shapes[j].ref))
        ++j;
    if (!ok || (j - i == 1 && !shapes[i].clip)) {
      for (size_t k = i; k < j; ++k) runs.push_back(shapes[k]);
      i = j;
      continue;
    }
    OBJ* united = nullptr;
    if (j - i == 1) {
      united = OBJ_copy(shapes[i].object);
    } else {
      SGL* list = SGL_new_ptrlist();
      for (size_t k = i; k < j; ++k) SGL_add_ptr(list, shapes[k].object);
      united = CNT_union_list(list);
      SGL_free_ptrlist(&list);
    }
    if (united && shapes[i].clip) {
      OBJ* cut = CNT_intersect(united, shapes[i].clip);
      OBJ_delete(&united);
      united = cut;
    }
    if (!united) {
      ok = false;
      for (size_t k = i; k < j; ++k) runs.push_back(shapes[k]);
      i = j;
      continue;
    }
    for (size_t k = i; k < j; ++k) OBJ_delete(&shapes[k].object);
    if (CNTOBJ_contour_count(united) == 0) {
      OBJ_delete(&united);
    } else {
      OBJ_set_attributes(united, FILLPAINT_new());
      runs.push_back({united, shapes[i].ref, nullptr});
    }
    i = j;
  }
  shapes = std::move(runs);
  return ok;
}

}  // namespace

bool ODLQUORPDF_PatternStore::MakePaintPatterns(ODLQUORPDF_Pattern& p) {
  if (!p.definition || !KRN_current_document()) return false;
  // A content reaching beyond its cell is split under the cell's clip: the content and the cell
  // rectangle as a clip group.
  OBJ* rect = CellRectangle(p.bbox, p.patternMatrix);
  LWQ_FBox cell, content;
  BOX_get_tight_bbox(&cell, rect);
  BOX_get_tight_bbox(&content, p.definition);
  OBJ* source = p.definition;
  OBJ* wrapper = nullptr;
  if (content.xmin < cell.xmin || content.xmax > cell.xmax || content.ymin < cell.ymin || content.ymax > cell.ymax) {
    OBJ_set_attributes(rect, FILLMASK_new());
    wrapper = COMBI_new();
    OBJ_insert_last(wrapper, OBJ_copy(p.definition));
    OBJ_insert_last(wrapper, rect);
    source = wrapper;
  } else {
    OBJ_delete(&rect);
  }
  std::vector<Shape> shapes;
  std::vector<OBJ*> clips;
  bool ok = CollectShapes(source, shapes, nullptr, clips) && MergeRuns(shapes);
  for (OBJ*& c : clips) OBJ_delete(&c);
  // The shapes' paint references point into the content they were collected from: it goes once
  // the paint patterns hold copies of them.
  if (!ok || shapes.empty()) {
    for (Shape& s : shapes) OBJ_delete(&s.object);
    if (wrapper) OBJ_delete(&wrapper);
    return false;
  }
  double inverse[6];
  ODL_InvertMatrix(inverse, p.patternMatrix);
  const LWQ_TMatrix placement = Kernel(p.patternMatrix);
  // The kernel's children go last drawn first: the shapes are painted in drawing order.
  for (size_t i = shapes.size(); i-- > 0;) {
    Shape& s = shapes[i];
    Transform(s.object, inverse);
    OBJ* def = PATDEF_new();
    PATDEF_set_contents(def, s.object, p.xStep, std::fabs(p.yStep));
    PATDEF_set_matrix(def, &placement);
    def = RegisterKernelPattern(def);
    ATTR* fill = FILLPAINT_new();
    PAINTREF_assign(&reinterpret_cast<FILLPAINT*>(fill)->ref, s.ref);
    ATTR_set_definition(fill, def);
    PATDEF_release(def);  // the attribute holds its own reference
    p.paintPatterns.push_back(fill);
  }
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_PATTERN, "paint patterns : %zu\n", p.paintPatterns.size());
  if (wrapper) OBJ_delete(&wrapper);
  DeleteObject(p.definition);
  p.definition = nullptr;
  return true;
}

void ODLQUORPDF_PatternStore::ApplyPaintPatterns(ODLQUORPDF_Pattern& p, int32_t mode) {
  OBJ* path = builder_.PathStore().Finish(mode != 4, mode == 3);
  if (!path) LWQ_Raise("odlquorpdf_pattern", __LINE__, 4297);
  const size_t n = p.paintPatterns.size();
  OBJ* group = n > 1 ? COMBI_new() : nullptr;
  for (size_t i = 0; i < n; ++i) {
    const ATTR* pattern = p.paintPatterns[i];
    const FILLPAINT* f = reinterpret_cast<const FILLPAINT*>(pattern);
    ATTR* a = nullptr;
    if (mode == 4) {
      a = STROKEPAINT_new();
      STROKEPAINT* s = reinterpret_cast<STROKEPAINT*>(a);
      double residual[6];
      bool hasResidual = false;
      builder_.FillStroke(s->stroke, residual, &hasResidual);
      PAINTREF_assign(&s->ref, &f->ref);
      ATTR_set_definition(a, f->definition);
    } else {
      a = ATTR_copy(const_cast<ATTR*>(pattern));
    }
    OBJ* o = i + 1 < n ? OBJ_copy(path) : path;
    OBJ_delete_attributes(o);
    OBJ_set_attributes(o, a);
    if (group) {
      // The shapes drawn first go last among the group's children.
      OBJ_insert_first(group, o);
      continue;
    }
    PAINTREF* ref = ATTR_get_paint_ref(a);
    const uint32_t overprint = ref->flags & PAINTREF_OVERPRINT, blend = ref->flags & PAINTREF_BLEND_MASK;
    const float opacity = ref->opacity;
    builder_.SetPaintFlags(*ref);
    ref->flags |= overprint;
    ref->opacity *= opacity;
    if (blend) ref->flags = (ref->flags & ~static_cast<uint32_t>(PAINTREF_BLEND_MASK)) | blend;
    builder_.InsertObject(o);
  }
  if (group) {
    group->group = PAINTREF_new();
    if (group->group) builder_.SetPaintFlags(*group->group);
    builder_.InsertObject(group);
  }
}

void ODLQUORPDF_PatternStore::FreePattern(ODLQUORPDF_Pattern*& record) {
  ODLQUORPDF_Pattern* p = record;
  record = nullptr;
  if (!p) return;
  if (p->kind == kODLQUORPDF_PatternKernel) {
    if (p->definition && OBJ_is_patdef(p->definition) && PATDEF_of(p->definition)->references > 0)
      PATDEF_release(p->definition);
  } else {
    DeleteObject(p->definition);
  }
  for (ATTR*& a : p->paintPatterns) ATTR_delete(&a);
  delete p;
}

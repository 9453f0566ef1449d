// Painting, clipping and rendering of the builder's objects: the current path becomes a kernel
// contour object with a fill, stroke or mask attribute made from the graphics state, and goes
// into the structure stack.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZADaduBase/LWQGeometry.h"
#include "containers/kheap.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/settings.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/refobj.h"
#include "model/quor_docobj.h"
#include "model/superclass.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_image.h"
#include "odlquorpdf_path.h"
#include "odlquorpdf_softmask.h"
#include "odlquorpdf_utils.h"
#include "odlquorpdf_vignette.h"
#include "tools/contour.h"

namespace {

// Kernel blend codes of the stream's blend modes 0 to 15.
constexpr int32_t kBlendCodes[16] = {0, 2, 4, 5, 1, 3, 6, 7, 8, 9, 15, 16, 20, 21, 22, 23};

bool Near(double left, double right) {
  return right == 0 ? left == 0 : std::fabs(left - right) <= std::fabs(right) * 0.001;
}

bool TagIs(const ODL_TQUORPDF& b, const char* text) {
  const char* tag = b.GetTag(2);
  return tag && std::strcmp(tag, text) == 0;
}

}  // namespace

int32_t ODLQUORPDF_FixTechnicalOverprint(ATTR* attribute) {
  if (!attribute || !IO_get_technical_separations()) return 0;
  PAINTREF* ref = ATTR_get_paint_ref(attribute);
  if (!ref || !ref->paint || !ref->paint->paint || !PAI_is_solid(ref->paint->paint) ||
      !PAI_handle_has_technical_ink(ref->paint))
    return 0;
  bool changed = false;
  if (ref->opacity != 1.0f) {
    ref->opacity = 1.0f;
    changed = true;
  }
  if (ref->alpha_vignette) {
    ALFVIG* alpha = static_cast<ALFVIG*>(ref->alpha_vignette);
    ALFVIG_delete(&alpha);
    ref->alpha_vignette = nullptr;
    changed = true;
  }
  if ((ref->flags & PAINTREF_BLEND_MASK) != 0 || !(ref->flags & PAINTREF_OVERPRINT)) {
    ref->flags = (ref->flags & ~PAINTREF_BLEND_MASK) | PAINTREF_OVERPRINT;
    changed = true;
  }
  if (changed) IO_count_knockout_correction(nullptr);
  return changed ? 1 : 0;
}

int32_t ODLQUORPDF_BlendCode(int32_t mode) { return mode >= 0 && mode < 16 ? kBlendCodes[mode] : -2; }

void ODLQUORPDF_CleanMatrix(double m[6]) {
  double& a = m[0];
  double& b = m[1];
  double& c = m[2];
  double& d = m[3];
  if (std::fabs(b) * 0.0001 > std::fabs(a)) a = 0;
  if (std::fabs(b) < std::fabs(a) * 0.0001) b = 0;
  if (std::fabs(d) * 0.0001 > std::fabs(c)) c = 0;
  if (std::fabs(d) < std::fabs(c) * 0.0001) d = 0;
  if (d != 0 && std::fabs(std::fabs(a) - std::fabs(d)) < (std::fabs(a) + std::fabs(d)) * 0.0001)
    d = std::copysign(std::fabs(a), d);
  if (b != 0 && std::fabs(std::fabs(c) - std::fabs(b)) < (std::fabs(c) + std::fabs(b)) * 0.0001)
    b = std::copysign(std::fabs(c), b);
}

bool ODLQUORPDF_IsConformal(const double m[6]) {
  const double a = m[0], b = m[1], c = m[2], d = m[3];
  return (Near(a, d) && Near(-b, c)) || (Near(-a, d) && Near(b, c));
}

void ODL_TQUORPDF::FillStroke(STROKE& stroke, double residual[6], bool* hasResidual) {
  const ODL_TGstate& g = *State().gs;
  double m[6];
  std::memcpy(m, g.ctm, sizeof m);
  ODLQUORPDF_CleanMatrix(m);
  *hasResidual = false;
  double s = 0;
  if (ODLQUORPDF_IsConformal(m)) {
    s = std::max(std::hypot(m[0], m[1]), std::hypot(m[2], m[3]));
  } else {
    // The conformal part is the kernel's (the first column's rotation and scale); the residual
    // is what remains of the matrix after it, in the page's space, where the stroke engine
    // applies it to the pen (and StrokeAsFill undoes and redoes it on the path). The kernel's
    // own residual is applied before the conformal part: stored as it is, the pen of a rotated
    // distortion would lie across. A singular matrix has neither and strokes at no width.
    const double det = m[0] * m[3] - m[1] * m[2];
    if (det != 0 && std::isfinite(det)) {
      const LWQ_TMatrix source{0, 0, m[0], m[1], m[2], m[3]};
      LWQ_TMatrix conformal;
      LWQ_MatrixSplitConformal(&source, nullptr, &conformal);
      s = std::max(std::hypot(conformal.a, conformal.b), std::hypot(conformal.c, conformal.d));
      const double cdet = conformal.a * conformal.d - conformal.b * conformal.c;
      if (cdet != 0) {
        // R = C⁻¹·M in the row-vector convention [x y]·M, so that M = C·R.
        const double inv[4] = {conformal.d / cdet, -conformal.b / cdet, -conformal.c / cdet, conformal.a / cdet};
        residual[0] = inv[0] * m[0] + inv[1] * m[2];
        residual[1] = inv[0] * m[1] + inv[1] * m[3];
        residual[2] = inv[2] * m[0] + inv[3] * m[2];
        residual[3] = inv[2] * m[1] + inv[3] * m[3];
        residual[4] = residual[5] = 0;
        *hasResidual = true;
      }
    }
  }
  double w = s * g.strokeWidth;
  double resY = 0, resX = 0;
  DeviceResolution(&resY, &resX);
  const double pixel = std::max(resX > 0 ? 25.4 / resX : 0, resY > 0 ? 25.4 / resY : 0);
  if (static_cast<float>(pixel) > static_cast<float>(w) && TagIs(*this, "overscan")) {
    w = pixel;
    *hasResidual = false;
  }
  stroke.width = static_cast<float>(w);
  switch (g.lineCap) {
    case 0:
      stroke.cap = 2;
      break;
    case 1:
      stroke.cap = 0;
      break;
    case 2:
      stroke.cap = 1;
      break;
    default:
      break;
  }
  switch (g.lineJoin) {
    case 0:
      stroke.join = 1;
      break;
    case 1:
      stroke.join = 0;
      break;
    case 2:
      stroke.join = 2;
      break;
    default:
      break;
  }
  const double sine = std::fabs(std::sin(g.miterAngle * M_PI / 360));
  stroke.miter_limit = sine < 0.01 ? 100 : 1 / sine;
  if (g.dashCount > 0) {
    DASH_delete(&stroke.dash);
    stroke.dash = DASH_new(g.dashCount);
    for (int i = 0; i < g.dashCount && i < ODL_DASH_MAX; ++i) DASH_set_length(stroke.dash, i, s * g.dash[i]);
    DASH_set_begin_offset(stroke.dash, s * g.dashPhase);
  }
  if (*hasResidual) {
    KRN_free(stroke.matrix);
    // Kernel order: tx, ty, a, b, c, d.
    stroke.matrix = static_cast<double*>(KRN_alloc(6 * sizeof(double)));
    const double k[6] = {0, 0, residual[0], residual[1], residual[2], residual[3]};
    std::memcpy(stroke.matrix, k, sizeof k);
  }
}

void ODL_TQUORPDF::SetHairline(STROKE& stroke) {
  double resY = 0, resX = 0;
  DeviceResolution(&resY, &resX);
  stroke.width = static_cast<float>(std::max(resX > 0 ? 25.4 / resX : 0, resY > 0 ? 25.4 / resY : 0));
  stroke.cap = 1;
  stroke.join = 1;
  stroke.flags |= STROKE_LOCKED;
  stroke.miter_limit = 4;
}

void ODL_TQUORPDF::SetPaintFlags(PAINTREF& ref) {
  const ODL_TGstate& g = *State().gs;
  ref.flags &= ~static_cast<uint32_t>(PAINTREF_BLEND_MASK | PAINTREF_ALPHA_IS_SHAPE | PAINTREF_OVERPRINT);
  ref.flags |= static_cast<uint32_t>(ODLQUORPDF_BlendCode(g.blendMode)) & PAINTREF_BLEND_MASK;
  if (g.overprint) ref.flags |= PAINTREF_OVERPRINT;
  if (g.ais) ref.flags |= PAINTREF_ALPHA_IS_SHAPE;
  ref.opacity = static_cast<float>(std::round(g.constantAlpha * 10000) / 10000);
}

int32_t ODL_TQUORPDF::MakePaint(PAINTREF& ref, int32_t slot, OBJ* object) {
  PAINT_HANDLE* paint = nullptr;
  // The current colour of a shading (the shading pipe made it a kernel vignette): a VIGNET
  // paint and its geometry; without its vignette form the object stays unpainted.
  const bool shaded = slot == 1 && State().gs->colorMode == 2;
  const ZRMGROVignetteParams* shading = shaded ? State().gs->deviceShading.get() : nullptr;
  // The content of an uncoloured pattern or of an uncoloured form being defined is a shape: its
  // paint reference stays empty and takes the current colour where the content is placed.
  if (patternStore_->DefiningUncolored() || procedures_->InnerIsUncoloured()) return 1;
  paint = shaded ? ODLQUORPDF_VignettePaint(this, shading) : SlotPaint(slot);
  // A colour without paint, overprinting while the kernel imports, paints nothing at all; a
  // shading colour whose vignette cannot be made stays without paint.
  if (!paint && !shaded && slot != 0 && IO_get_kernel_import() && State().gs->overprint) paint = PAI_new_solid_handle();
  if (!paint) return 0;
  // The document's paint table keeps the registered handle; the reference holds its own copy.
  PAINT_HANDLE* registered = IO_register_paint(&paint);
  if (!registered) return 0;
  ref.paint = PAI_handle_copy(registered);
  if (ref.paint && ref.paint->paint) ref.paint->paint->mother = registered;
  if (shading && PAI_handle_vignette(ref.paint) && !ref.vignette)
    ref.vignette = ODLQUORPDF_VignetteGeometry(this, shading);
  PAI_handle_activate(ref.paint);
  SetPaintFlags(ref);
  // The soft mask of the graphics state becomes the paint's alpha vignette.
  if (State().gs->softMask.group != 0) ODLQUORPDF_AddSoftMask(this, &ref, object);
  return 1;
}

PAINT_HANDLE* ODL_TQUORPDF::SlotPaint(int32_t slot) { return colorState_->SlotPaint(slot); }

namespace {

// The colour slot that paints an object: a placed image's definition's colour count (at least
// 1), 0 for an image without data; 1 otherwise.
int32_t PaintSlotOf(OBJ* object) {
  if (!OBJ_is_ctobj(object)) return 1;
  OBJ* def = CTOBJ_of(object)->definition;
  if (!def || CTDEF_flag_0x100(def)) return 0;
  const int32_t colours = CTDEF_of(def)->ink_count;
  return colours > 0 ? colours : 1;
}

}  // namespace

int32_t ODL_TQUORPDF::PaintObject(OBJ* object) { return object ? PaintObject(object, PaintSlotOf(object)) : 0; }

int32_t ODL_TQUORPDF::PaintObject(OBJ* object, int32_t slot) {
  if (!object) return 0;
  ATTR* attribute = FILLPAINT_new();
  if (!MakePaint(reinterpret_cast<FILLPAINT*>(attribute)->ref, slot, object)) {
    ATTR_delete(&attribute);
    return 0;
  }
  OBJ_set_attributes(object, attribute);
  return 1;
}

void ODL_TQUORPDF::PaintEmpty(OBJ* object) {
  if (!object) return;
  FillWith(object, PAI_new_solid_handle());
}

PAINTREF* ODL_TQUORPDF::FillWith(OBJ* object, PAINT_HANDLE* paint) {
  if (!object) {
    PAI_handle_delete(&paint);
    return nullptr;
  }
  ATTR* attribute = FILLPAINT_new();
  PAINTREF& ref = reinterpret_cast<FILLPAINT*>(attribute)->ref;
  PAINT_HANDLE* registered = paint ? IO_register_paint(&paint) : nullptr;
  ref.paint = registered ? PAI_handle_copy(registered) : nullptr;
  if (ref.paint && ref.paint->paint) ref.paint->paint->mother = registered;
  OBJ_set_attributes(object, attribute);
  return &ref;
}

void ODL_TQUORPDF::PaintGlyphs(OBJ* object) {
  if (!object) return;
  if (OBJ_is_combi(object)) {
    for (OBJ* c = object->first_child; c; c = c->next) PaintObject(c);
  } else {
    PaintObject(object);
  }
  InsertObject(object);
}

// Objects and paths.

int32_t ODL_TQUORPDF::ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) {
  if (collectingGlyphs_) return 0;
  // What came before the object goes into the drawing first: the pending path, and an image
  // still waiting for its end.
  InsertPendingPath();
  if (images_) images_->CompletePending();
  const int32_t result = ODL_TBase::ObjectLineart(id, x, y, hints);
  // Paths are kernel objects: without the kernel's document the stream is only checked.
  if (!KRN_current_document()) return result;
  // A text run the base draws as one path (textFlag_) is painted once and its identifier
  // flushed right after.
  return pathStore_->Begin(id, x, y, hints, textFlag_ != 0);
}

int32_t ODL_TQUORPDF::AWidthCharPath(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                                     ODL_CharCode code, const double m[6]) {
  if (!State().pathFlag || collectingGlyphs_) return ODL_TBase::AWidthCharPath(text, length, ax, ay, cx, cy, code, m);
  collectingGlyphs_ = true;
  int32_t result = -1;
  try {
    result = ODL_TBase::AWidthCharPath(text, length, ax, ay, cx, cy, code, m);
  } catch (...) {
    collectingGlyphs_ = false;
    throw;
  }
  collectingGlyphs_ = false;
  pathStore_->MarkGlyphOutlines();
  return result;
}

int32_t ODL_TQUORPDF::GlyphOutline(const GFGlyph& glyph, const double g[6], int32_t renderMode, bool cached) {
  pathStore_->BeginGlyph(g[4], g[5]);
  struct End {
    ODLQUORPDF_PathStore& store;
    ~End() { store.EndGlyph(); }
  } end{*pathStore_};
  return ODL_TBase::GlyphOutline(glyph, g, renderMode, cached);
}

void ODL_TQUORPDF::AWidthShow(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                              ODL_CharCode code, const double* m) {
  if (!textHandler_ || collectingGlyphs_) {
    ODL_TBase::AWidthShow(text, length, ax, ay, cx, cy, code, m);
    return;
  }
  InsertPendingPath();
  textHandler_->ShowText(text, length, ax, ay, cx, cy, code, m);
}

void ODL_TQUORPDF::InsertPendingPath() {
  if (!pathStore_->HasPath()) return;
  if (OBJ* o = pathStore_->Finish(true, false)) InsertObject(o);
}

void ODL_TQUORPDF::Moveto(double x, double y) {
  pathStore_->Moveto(x, y);
  ODL_TBase::Moveto(x, y);
}
void ODL_TQUORPDF::Lineto(double x, double y) {
  pathStore_->Lineto(x, y);
  ODL_TBase::Lineto(x, y);
}
void ODL_TQUORPDF::Curveto(double x1, double y1, double x2, double y2, double x3, double y3) {
  pathStore_->Curveto(x1, y1, x2, y2, x3, y3);
  ODL_TBase::Curveto(x1, y1, x2, y2, x3, y3);
}
void ODL_TQUORPDF::RMoveto(double dx, double dy) {
  pathStore_->RMoveto(dx, dy);
  ODL_TBase::RMoveto(dx, dy);
}
void ODL_TQUORPDF::RLineto(double dx, double dy) {
  pathStore_->RLineto(dx, dy);
  ODL_TBase::RLineto(dx, dy);
}
void ODL_TQUORPDF::RCurveto(double x1, double y1, double x2, double y2, double x3, double y3) {
  pathStore_->RCurveto(x1, y1, x2, y2, x3, y3);
  ODL_TBase::RCurveto(x1, y1, x2, y2, x3, y3);
}
void ODL_TQUORPDF::ClosePath() {
  pathStore_->ClosePath();
  ODL_TBase::ClosePath();
}

void ODL_TQUORPDF::FlushObject(int32_t kind, uint32_t id) {
  if (kind == ODL_OBJ_LINEART) pathStore_->FlushObject(id);
  // Images are flushed by the image handler.
  if (kind == ODL_OBJ_IMAGE && images_) images_->Forget(id);
  ODL_TBase::FlushObject(kind, id);
}

// Painting.

uint32_t ODL_TQUORPDF::StrokePath() {
  if (!KRN_current_document() || !pathStore_->HasPath()) return ODL_TBase::StrokePath();
  const int32_t result = pathStore_->StrokePath();
  return static_cast<uint32_t>(result);
}

void ODL_TQUORPDF::Fill(int32_t rule) {
  TraceOperation(rule == 2 ? "eofill" : "nzwfill");
  // A fill of the outline StrokePath sent strokes the kept path instead.
  // Without a paint it goes as an unpainted fill does: kept for a native file, else dropped.
  if (OBJ* kept = pathStore_->ReuseStrokePath()) {
    if (!AddStrokePaint(kept) && nativeVersion_ == 0) {
      OBJ_delete(&kept);
      return;
    }
    InsertObject(kept);
    return;
  }
  OBJ* object = pathStore_->Finish(true, rule == 3);
  if (!object) return;
  const bool centerscan = TagIs(*this, "centerscan");
  // A definition filled under "centerscan" is marked for the renderer (flag 4 of its class data).
  if (centerscan && OBJ_is_refobj(object) && REFOBJ_of(object)->definition)
    REFOBJ_of(object)->definition->class_data |= 4u;
  bool area = centerscan || nativeVersion_ != 0;
  if (!area) {
    // A contour without area (a line drawn as a fill) becomes a hairline stroke.
    OBJ_ITER it;
    OBJ* c = nullptr;
    OBJ* contours = ODLQUORPDF_PathStore::ContourOf(object);
    if (!contours) area = true;
    if (contours) CNTOBJ_contour_iter_first(&it, contours);
    while (!area && CNTOBJ_contour_iter_next(&it, &c)) {
      // A contour with curves has area; a polygon's area is measured on its points, taken in
      // vector form (a copy only for a polygon kept as a segment list).
      if (!CNT_is_polyline(c)) {
        area = true;
        break;
      }
      OBJ* copy = CNT_is_vector(c) ? nullptr : OBJ_copy(c);
      OBJ* polygon = copy ? copy : c;
      if (copy) CNT_make_vector(copy);
      if (!CNT_is_vector(polygon)) {
        area = true;
        OBJ_delete(&copy);
        break;
      }
      double twice = 0;
      const int n = CNT_count(polygon);
      for (int i = 0; i < n; ++i) {
        const LWQ_FPoint p = CNT_point(polygon, i), q = CNT_point(polygon, (i + 1) % n);
        twice += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
      }
      area = std::fabs(twice) > 1e-9;
      if (copy) OBJ_delete(&copy);
    }
  }
  ATTR* attribute = nullptr;
  PAINTREF* ref = nullptr;
  if (area) {
    attribute = FILLPAINT_new();
    ref = &reinterpret_cast<FILLPAINT*>(attribute)->ref;
  } else {
    attribute = STROKEPAINT_new();
    STROKEPAINT* s = reinterpret_cast<STROKEPAINT*>(attribute);
    SetHairline(s->stroke);
    ref = &s->ref;
  }
  if (MakePaint(*ref, 1, object)) {
    ODLQUORPDF_FixTechnicalOverprint(attribute);
    patternStore_->PatternAttribute(attribute);
    OBJ_set_attributes(object, attribute);
  } else {
    ATTR_delete(&attribute);
    if (nativeVersion_ == 0) {
      OBJ_delete(&object);
      return;
    }
  }
  InsertObject(object);
}

int32_t ODL_TQUORPDF::StrokeAsFill(OBJ* path) {
  if (!path || !StrokeBecomesOutline()) return 0;
  STROKE stroke;
  STROKE_init(&stroke);
  double residual[6];
  bool hasResidual = false;
  FillStroke(stroke, residual, &hasResidual);
  if (!hasResidual) {
    // An overscan stroke of a pixel stays a stroke.
    STROKE_release(&stroke);
    return 0;
  }
  // The stroke engine applies the residual as the pen's matrix: the outline is the stroke's.
  OBJ* outline = ODLQUORPDF_StrokeOutline(path, stroke);
  STROKE_release(&stroke);
  OBJ_delete(&path);
  if (CNTOBJ_contour_count(outline) == 0) {
    CNTOBJ_free(&outline);
    return -1;
  }
  // The outline is painted as the stroke would be: the colour, and the pattern of a pattern
  // colour (no technical-overprint fix: it is a fill).
  ATTR* attribute = FILLPAINT_new();
  if (MakePaint(reinterpret_cast<FILLPAINT*>(attribute)->ref, 1, outline)) {
    patternStore_->PatternAttribute(attribute);
    OBJ_insert_attribute_first(outline, attribute);
  } else {
    ATTR_delete(&attribute);
  }
  InsertObject(outline);
  return 1;
}

bool ODL_TQUORPDF::StrokeBecomesOutline() {
  if (IO_get_output_resolution() >= 400) return false;
  double m[6];
  std::memcpy(m, State().gs->ctm, sizeof m);
  ODLQUORPDF_CleanMatrix(m);
  if (ODLQUORPDF_IsConformal(m)) return false;
  // An overscan stroke widened to a pixel keeps no residual and stays a stroke.
  STROKE stroke;
  STROKE_init(&stroke);
  double residual[6];
  bool hasResidual = false;
  FillStroke(stroke, residual, &hasResidual);
  STROKE_release(&stroke);
  return hasResidual;
}

void ODL_TQUORPDF::Stroke() {
  OBJ* object = pathStore_->ReusePath();
  const bool placed = object != nullptr;
  if (!object) object = pathStore_->Finish(false, false);
  // A stroke under a distorting transform becomes its filled outline, also the stroke of a
  // fill drawn again: that outline is an object of its own beside the fill, made from a copy
  // of its path. An empty outline took the path with it: the stroke is traced and nothing
  // more is drawn of a path of its own.
  if (object && OBJ_is_cntobj(object)) {
    const int32_t outline = !placed                  ? StrokeAsFill(object)
                            : StrokeBecomesOutline() ? StrokeAsFill(OBJ_copy(object))
                                                     : 0;
    if (outline > 0) return;
    if (outline < 0 && !placed) object = nullptr;
  }
  // The stroke is traced also when there is no path to stroke.
  TraceOperation("stroke");
  if (!object) return;
  AddStrokePaint(object);
  if (!placed) InsertObject(object);
}

bool ODL_TQUORPDF::AddStrokePaint(OBJ* object) {
  ATTR* attribute = STROKEPAINT_new();
  STROKEPAINT* s = reinterpret_cast<STROKEPAINT*>(attribute);
  double residual[6];
  bool hasResidual = false;
  FillStroke(s->stroke, residual, &hasResidual);
  if (MakePaint(s->ref, 1, object)) {
    ODLQUORPDF_FixTechnicalOverprint(attribute);
    patternStore_->PatternAttribute(attribute);
    OBJ_insert_attribute_first(object, attribute);
    return true;
  }
  ATTR_delete(&attribute);
  return false;
}

void ODL_TQUORPDF::Render(int32_t mode) {
  if (mode == 1) {
    TraceOperation("norender");
    if (OBJ* object = pathStore_->Finish(false, false)) InsertObject(object);
  } else {
    // A pattern of the store as the current colour: its route, or the ordinary paint with the
    // pattern's kernel definition; the base does not run the pattern again. A render the
    // pattern route did not take may be the clip of an AI clip group.
    const int32_t pattern = mode >= 2 && mode <= 4 ? patternStore_->RenderPattern(mode) : 0;
    if (pattern != 1 && Structure().AIClipHook(mode)) {
      if (mode == 2) EOClip();
      if (mode == 3) NZWClip();
    } else {
      if (pattern != 2 && State().gs->procColor != 0 && procedures_->EntryAt(State().gs->procColor))
        State().pathFlag = false;
      if (pattern == 1) return;
      if (mode == 2 || mode == 3) Fill(mode);
      if (mode == 4) Stroke();
    }
  }
  ODL_TBase::Render(mode);
}

void ODL_TQUORPDF::Clip(bool evenOdd) {
  TraceOperation(evenOdd ? "eoclip" : "nzwclip");
  // A clip by the outline StrokePath sent clips by the kept path's stroke.
  if (OBJ* kept = pathStore_->ReuseStrokePath()) {
    ATTR* attribute = STROKEMASK_new();
    double residual[6];
    bool hasResidual = false;
    FillStroke(reinterpret_cast<STROKEMASK*>(attribute)->stroke, residual, &hasResidual);
    OBJ_set_attributes(kept, attribute);
    Structure().PushClip(kept, 0);
    return;
  }
  // Without a path there is no clip object, but the clip level is opened all the same.
  OBJ* object = pathStore_->Finish(true, !evenOdd);
  if (object) OBJ_set_attributes(object, FILLMASK_new());
  Structure().PushClip(object, 0);
}

void ODL_TQUORPDF::EOClip() {
  Clip(true);
  ODL_TBase::EOClip();
}

void ODL_TQUORPDF::NZWClip() {
  Clip(false);
  ODL_TBase::NZWClip();
}

int32_t ODL_TQUORPDF::ObjectShading(ZRMShading* shading) {
  // Shadings are expanded by the shading pipe in front of the builder.
  ODLQUORPDF_Error(this, "%s : Not Yet Implemented", "objectshading");
  return ODL_TBase::ObjectShading(shading);
}

int32_t ODL_TQUORPDF::ObjectExternal(const char* name, const double* box, int32_t logicalPage, int32_t physicalPage,
                                     const ColorantRemap* remap, ExternalHints* hints) {
  InsertPendingPath();
  if (images_) images_->CompletePending();
  // A placed page becomes a reference to a library definition; refused, its content follows.
  if (externalDepth_ == 0 && KRN_current_document() &&
      externalHandler_->ObjectExternal(name, logicalPage, physicalPage, remap) == -1)
    return -1;
  const int32_t result = ODL_TBase::ObjectExternal(name, box, logicalPage, physicalPage, remap, hints);
  if (result != -1) ++externalDepth_;
  return result;
}

void ODL_TQUORPDF::EndObjectExternal() {
  if (externalDepth_ > 0)
    --externalDepth_;
  else
    ODLQUORPDF_Warning(this, "Unexpected endobjectexternal");
  ODL_TBase::EndObjectExternal();
}

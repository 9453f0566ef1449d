// Kernel result builders (see gma2quor.h).
#include "bridge/gma2quor.h"

#include <algorithm>
#include <cmath>

#include "bridge/quor2gma_attr.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "tools/contour.h"

// Builds kernel objects from the region outlines and fill attributes that a planar map reports.
// The contour engine scales incoming points and collects them in one contour object, created on
// first use and handed over by TakeResult. The region outputs pass geometry to that engine only
// while fActive is set. The filter and the contour mode decide that flag from the fill callbacks,
// so they rely on a region's fill arriving before its contours. Objects not taken are deleted with
// their holder.
double QUOR2GMA_Pythag(double a, double b, int rounds) {
  double p = std::max(std::fabs(a), std::fabs(b));
  double q = std::min(std::fabs(a), std::fabs(b));
  if (p == 0) return q;
  // Each round moves length from q into p while p*p + q*q stays the same, without squaring the
  // inputs themselves, so large values do not overflow. For 3 and 4, p goes from 4 to about 4.986
  // and then to about 5.000.
  for (int i = 0; i < rounds; ++i) {
    const double r = (q / p) * (q / p);
    const double s = r / (4 + r);
    p += 2 * s * p;
    q *= s;
  }
  return p;
}

// ---------------------------------------------------------------- contour engine

GMA2QUOR_TContourEngine::GMA2QUOR_TContourEngine(double scale, bool flipY, double minimumDistance)
    : ADT::TDoubleContourEngine(1.0), fScale(scale), fFlipY(flipY), fMinimumDistance(minimumDistance) {}

GMA2QUOR_TContourEngine::~GMA2QUOR_TContourEngine() {
  if (fObject != nullptr) OBJ_delete(&fObject);
}

void GMA2QUOR_TContourEngine::Ensure() {
  if (fObject == nullptr) fObject = CNTOBJ_new();
}

namespace {

LWQ_FPoint Point(double x, double y, double scale, bool flip) {
  const double sy = scale * y;
  return LWQ_FPoint{static_cast<float>(scale * x), static_cast<float>(flip ? -sy : sy)};
}

}  // namespace

void GMA2QUOR_TContourEngine::MoveTo(double x, double y) {
  Ensure();
  const LWQ_FPoint p = Point(x, y, fScale, fFlipY);
  if (fMinimumDistance > 0) {
    fLastX = p.x;
    fLastY = p.y;
  }
  fContour = CNT_new_curve();
  // The contour joins fObject at once, so the destructor deletes fObject alone and fContour only
  // points at the contour still open.
  CNTOBJ_add_contour(fObject, fContour);
  CNT_moveto(fContour, p);
}

void GMA2QUOR_TContourEngine::LineTo(double x, double y) {
  Ensure();
  if (fContour == nullptr) return MoveTo(x, y);
  const LWQ_FPoint p = Point(x, y, fScale, fFlipY);
  if (fMinimumDistance > 0) {
    // The distance is taken in scaled units from the last kept point, so short steps add up. With
    // a minimum of 1 and points at 0, 0.6 and 1.2 on a line, 0.6 is dropped and 1.2 is kept.
    if (QUOR2GMA_Pythag(p.x - fLastX, p.y - fLastY, 4) < fMinimumDistance) return;
    fLastX = p.x;
    fLastY = p.y;
  }
  CNT_lineto(fContour, p);
}

void GMA2QUOR_TContourEngine::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  Ensure();
  // With no contour open, the curve only sets a start at its end point and both control points are
  // dropped.
  if (fContour == nullptr) return MoveTo(x3, y3);
  CNT_curveto(fContour, Point(x1, y1, fScale, fFlipY), Point(x2, y2, fScale, fFlipY), Point(x3, y3, fScale, fFlipY));
}

void GMA2QUOR_TContourEngine::EndClose() {
  if (fObject == nullptr || fContour == nullptr) return;
  CNT_close(fContour);
  CNT_make_vector_if_lines(fContour);
  // With no contour open, a second end call does nothing and the next LineTo starts a new contour.
  fContour = nullptr;
}

void GMA2QUOR_TContourEngine::EndOpen() {
  if (fObject == nullptr || fContour == nullptr) return;
  CNT_make_vector_if_lines(fContour);
  fContour = nullptr;
}

OBJ* GMA2QUOR_TContourEngine::TakeResult() {
  OBJ* o = fObject != nullptr ? fObject : CNTOBJ_new();
  // Both pointers are cleared so that the destructor cannot delete the caller's object and the
  // next MoveTo builds in a fresh one.
  fObject = nullptr;
  fContour = nullptr;
  return o;
}

// ---------------------------------------------------------------- curve interfaces

void GMA2QUOR_TRegionOutput::MoveTo(double x, double y) {
  if (fActive) fEngine.MoveTo(x, y);
}
void GMA2QUOR_TRegionOutput::LineTo(double x, double y) {
  if (fActive) fEngine.LineTo(x, y);
}
void GMA2QUOR_TRegionOutput::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (fActive) fEngine.CurveTo(x1, y1, x2, y2, x3, y3);
}
void GMA2QUOR_TRegionOutput::CloseContour() {
  if (fActive) fEngine.EndClose();
}

namespace {

// The kernel attribute behind an element attribute of the walker, null for others.
ATTR* KernelAttributeOf(const GeoMapper::TElementAttribute* a) {
  const auto* k = dynamic_cast<const QUOR2GMA_TElementAttributeBase*>(a);
  return k != nullptr ? k->KernelAttribute() : nullptr;
}

// A new fill-paint attribute with a copy of the paint reference.
ATTR* FillPaintCopy(const PAINTREF* ref) {
  ATTR* fill = FILLPAINT_new();
  PAINTREF_assign(ATTR_get_paint_ref(fill), ref);
  return fill;
}

}  // namespace

GMA2QUOR_TCurveInterface::GMA2QUOR_TCurveInterface(const CurveApprox::TApproxStore& store, bool contourMode,
                                                   bool withUniverse)
    : GMA2QUOR_TRegionOutput(store, withUniverse, true), fContourMode(contourMode) {
  fAttributes.reserve(16);
}

GMA2QUOR_TCurveInterface::~GMA2QUOR_TCurveInterface() {
  if (fGroup != nullptr) OBJ_delete(&fGroup);
}

void GMA2QUOR_TCurveInterface::Start() {
  fActive = true;
  if (fGroup != nullptr) OBJ_delete(&fGroup);
  if (!fContourMode) fGroup = COMBI_new();
}

void GMA2QUOR_TCurveInterface::NewFill(std::int32_t fill) {
  // Contour mode goes on collecting the attributes of all kept regions for TakeResult; object mode
  // needs only the current region's and starts afresh.
  if (fContourMode)
    fActive = fill > 0;
  else
    fAttributes.clear();
}

void GMA2QUOR_TCurveInterface::FillElement(const GeoMapper::TElementAttribute* attribute) {
  if (fActive) fAttributes.push_back(attribute);
}

void GMA2QUOR_TCurveInterface::EndFill(std::int32_t fill) {
  if (fContourMode) fActive = fill > 0;
}

void GMA2QUOR_TCurveInterface::EndRegion() {
  if (fContourMode || fGroup == nullptr) return;
  OBJ* outline = fEngine.TakeResult();
  const std::size_t n = fAttributes.size();
  if (n == 0) {
    OBJ_insert_last(fGroup, outline);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    // The last attribute may take the outline itself, which saves a copy. With two paints the
    // first gets a copy and the second the original. If the last attribute has no paint, the
    // original is still held after the loop and is deleted there.
    const bool last = i + 1 == n;
    ATTR* attribute = KernelAttributeOf(fAttributes[i]);
    const auto* k = dynamic_cast<const QUOR2GMA_TElementAttributeBase*>(fAttributes[i]);
    PAINTREF* ref = attribute != nullptr ? ATTR_get_paint_ref(attribute) : nullptr;
    if (k != nullptr && k->IsPlacedImage() && ATTR_get_owner(attribute) != nullptr) {
      OBJ* piece = last ? outline : OBJ_copy(outline);
      if (last) outline = nullptr;
      OBJ* image = OBJ_copy(ATTR_get_owner(attribute));
      OBJ* group = COMBI_new();
      OBJ_insert_first(group, image);
      OBJ_set_attributes(piece, FILLMASK_new());
      OBJ_insert_last(group, piece);
      OBJ_insert_last(fGroup, group);
    } else if (ref != nullptr) {
      OBJ* piece = last ? outline : OBJ_copy(outline);
      if (last) outline = nullptr;
      OBJ_append_attribute(piece, FillPaintCopy(ref));
      OBJ_insert_last(fGroup, piece);
    }
  }
  if (outline != nullptr) OBJ_delete(&outline);
}

OBJ* GMA2QUOR_TCurveInterface::TakeResult() {
  if (!fContourMode) {
    OBJ* g = fGroup != nullptr ? fGroup : COMBI_new();
    fGroup = nullptr;
    return g;
  }
  OBJ* o = fEngine.TakeResult();
  for (const GeoMapper::TElementAttribute* a : fAttributes) {
    ATTR* attribute = KernelAttributeOf(a);
    PAINTREF* ref = attribute != nullptr ? ATTR_get_paint_ref(attribute) : nullptr;
    if (ref != nullptr) OBJ_append_attribute(o, FillPaintCopy(ref));
  }
  return o;
}

// ---------------------------------------------------------------- filter interface

GMA2QUOR_TFilterCurveInterface::GMA2QUOR_TFilterCurveInterface(const CurveApprox::TApproxStore& store,
                                                               bool withUniverse)
    : GMA2QUOR_TRegionOutput(store, withUniverse, false) {}

void GMA2QUOR_TFilterCurveInterface::NewRegion(bool /*universe*/) { fActive = true; }
void GMA2QUOR_TFilterCurveInterface::NewFill(std::int32_t /*fill*/) { fIndex = 0; }
void GMA2QUOR_TFilterCurveInterface::FillElement(const GeoMapper::TElementAttribute* attribute) {
  if (!fActive) return;
  // Matches by address and in order, testing the bound before the read. With the filter B, A a
  // region reporting B, A passes, one reporting A first fails at once, and one reporting B, A, C
  // fails at C.
  if (fIndex < fSize && fFilter[fIndex] == attribute)
    ++fIndex;
  else
    fActive = false;
}
void GMA2QUOR_TFilterCurveInterface::EndFill(std::int32_t /*fill*/) {
  // A fill that stops short of the whole list, such as B alone against B, A, is refused here.
  if (fActive && fIndex != fSize) fActive = false;
}

// Glyphs made from FreeType's glyph slot.
#include "fontformats/GFGlyph.h"

#include FT_OUTLINE_H
#include FT_BBOX_H

namespace {
// Turns a FreeType outline into a GPath and computes a glyph's width, box and vertical metrics in
// thousandths of the em. FT_Outline_Decompose hands each segment to the four callbacks, which
// share one Walk through the user pointer: the scale, the current point and the state of the
// contour. The GFGlyphImp constructor picks the scale, fills the outline through that walk and
// then reads the metrics from the same slot, so the glyph must already be loaded into the face.
struct Walk {
    GPath* path;
    double scale = 1;
    GPoint current;
    GPoint start;
    bool pending = false;  // a move waits for the first drawing segment
    bool drawing = false;  // the current contour has drawn something
};

GPoint Pt(const FT_Vector* v, double s) { return GPoint{double(v->x) * s, double(v->y) * s}; }

void Begin(Walk& w)
{
    // Writing the move this late means that a contour made only of a move, or of zero-length
    // lines, leaves nothing in the path.
    if (w.pending) {
        w.path->MoveTo(w.start);
        w.pending = false;
        w.drawing = true;
    }
}

int MoveTo(const FT_Vector* to, void* user)
{
    auto& w = *static_cast<Walk*>(user);
    // FreeType reports no end of contour, so the next move closes the previous one, provided that
    // it drew something.
    if (w.drawing) {
        w.path->ClosePath();
        w.drawing = false;
    }
    w.start = Pt(to, w.scale);
    w.current = w.start;
    w.pending = true;
    return 0;
}

int LineTo(const FT_Vector* to, void* user)
{
    auto& w = *static_cast<Walk*>(user);
    GPoint p = Pt(to, w.scale);
    if (p.x == w.current.x && p.y == w.current.y)
        return 0;
    Begin(w);
    w.path->LineTo(p);
    w.current = p;
    return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto& w = *static_cast<Walk*>(user);
    Begin(w);
    GPoint q = Pt(control, w.scale), p = Pt(to, w.scale), p0 = w.current;
    // Raises the quadratic curve to an equal cubic: with p0 = 0, q = 3 and p = 6 the new controls
    // are 2 and 4.
    w.path->CurveTo(GPoint{(2 * q.x + p0.x) / 3, (2 * q.y + p0.y) / 3},
                    GPoint{(2 * q.x + p.x) / 3, (2 * q.y + p.y) / 3}, p);
    w.current = p;
    return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto& w = *static_cast<Walk*>(user);
    Begin(w);
    w.path->CurveTo(Pt(c1, w.scale), Pt(c2, w.scale), Pt(to, w.scale));
    w.current = Pt(to, w.scale);
    return 0;
}

void GrowBox(GRect& b, bool& any, GPoint p)
{
    if (!any) {
        b = GRect{p.x, p.y, p.x, p.y};
        any = true;
        return;
    }
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
}

// The fallback box. It counts control points, so it can be larger than the curve itself.
GRect BoxOfPath(const GPath& path)
{
    GRect b;
    bool any = false;
    GOutlinePathReader r(path);
    while (r.Next()) {
        GPoint p1, p2, p3;
        switch (r.GetKind()) {
        case kGMoveTo:
        case kGLineTo:
            GrowBox(b, any, r.GetPoint());
            break;
        case kGCurveTo:
            r.GetCurve(p1, p2, p3);
            GrowBox(b, any, p1);
            GrowBox(b, any, p2);
            GrowBox(b, any, p3);
            break;
        default:
            break;
        }
    }
    return b;
}
}  // namespace

bool GFDecomposeOutline(const FT_Outline& outline, GPath& path) { return GFDecomposeOutline(outline, 1.0, path); }

bool GFDecomposeOutline(const FT_Outline& outline, double scale, GPath& path)
{
    static const FT_Outline_Funcs funcs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    Walk w;
    w.path = &path;
    w.scale = scale;
    // A failed walk clears the whole path, including anything it held before the call.
    if (FT_Outline_Decompose(const_cast<FT_Outline*>(&outline), &funcs, &w) != 0) {
        path.Clear();
        return false;
    }
    // No further move follows the last contour, so it is closed here.
    if (w.drawing)
        path.ClosePath();
    return true;
}

GFGlyphImp::GFGlyphImp(FT_Face face, bool scaled)
    : width_(0), verticalAdvance_(-1000), verticalOriginX_(0), verticalOriginY_(880)
{
    FT_GlyphSlot slot = face->glyph;
    if (!slot || slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return;
    double s = 1;
    // x_scale is 16.16 fixed point, so dividing by it takes scaled coordinates back to font units:
    // 0x20000 is 2.0 and gives s = 0.5.
    if (scaled && face->size && face->size->metrics.x_scale != 0x10000)
        s = 1.0 / (double(face->size->metrics.x_scale) / 65536.0);
    // Brings font units to 1000 per em; 2048 units per em multiplies s by 0.48828125.
    if (face->units_per_EM != 1000 && face->units_per_EM != 0)
        s *= 1000.0 / face->units_per_EM;
    // The outline is written at its final scale into a path kept for the next
    // glyph, then copied once at its exact length.
    static thread_local GPath scratch;
    scratch.Clear();
    if (GFDecomposeOutline(slot->outline, s, scratch))
        outline_.Set(scratch.GetData(), scratch.GetLength());
    FT_BBox box;
    if (slot->outline.n_points == 0)
        bounds_ = GRect{};
    else if (FT_Outline_Get_BBox(&slot->outline, &box) == 0)
        bounds_ = GRect{double(box.xMin) * s, double(box.yMin) * s, double(box.xMax) * s, double(box.yMax) * s};
    else
        bounds_ = BoxOfPath(outline_);

    const FT_Glyph_Metrics& m = slot->metrics;
    // The linear advance is in 16.16 pixels, so 6.0 pixels at 12 ppem gives a width of 500.
    if (scaled && face->size && face->size->metrics.x_ppem)
        width_ = double(slot->linearHoriAdvance) / 65536.0 / face->size->metrics.x_ppem * 1000.0;
    else
        width_ = double(slot->advance.x) * s;
    verticalOriginX_ = width_ / 2;
    if (FT_HAS_VERTICAL(face)) {
        if (scaled && face->size && face->size->metrics.y_ppem)
            verticalAdvance_ = double(slot->linearVertAdvance) / 65536.0 / face->size->metrics.y_ppem * -1000.0;
        else
            verticalAdvance_ = -double(m.vertAdvance) * s;
        // The difference between the horizontal and vertical bearings places the vertical origin
        // relative to the horizontal one: a top at 800 with a vertical bearing of 80 puts it at
        // 880.
        verticalOriginX_ = double(m.horiBearingX - m.vertBearingX) * s;
        verticalOriginY_ = double(m.vertBearingY + m.horiBearingY) * s;
    }
}

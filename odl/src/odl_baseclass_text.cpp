// The base consumer's own drawing of the predefined pattern cells and of text as glyph outlines
// (optionally as cached glyph objects reused within a job).
#include <cmath>
#include <cstring>

#include "fontdb/GFSimpleEncodingSetup.h"
#include "fontformats/GFCodeIterator.h"
#include "fontformats/GFEncoding.h"
#include "fontformats/GFFont.h"
#include "odl/odl_baseclass.h"
#include "vuro/array_baseclass.h"

namespace {

// Reads a number of the given kind from the parameters Dict; false when missing or of another kind.
bool ReadNumber(VURO_Object* params, const char* key, int32_t wantKind, double* out) {
  if (!params) return false;
  void* value = nullptr;
  int32_t kind = 0;
  // The kind must match exactly: an integer stored where a double is wanted counts as missing. The
  // output is left untouched in that case.
  if (VURO_DiGetStringKey(params, &value, &kind, key) != 0 || !value || kind != wantKind) return false;
  *out = kind == kVURO_Integer ? *static_cast<const int32_t*>(value) : *static_cast<const double*>(value);
  return true;
}

}  // namespace

// Returns a reference that the caller must give back with GRefCount::Release, or null when there
// is no usable font or the setup throws a GException.
GFEncoding* ODL_FontEncoding(const GFFont* font) {
  if (!font || font->IsEmpty()) return nullptr;
  auto* encoding = new GFEncodingSimple;
  encoding->AddRef();
  try {
    // The font's own encoding; a font without one gets the encoding laid from its glyph names.
    GFGlyphIndexArray builtIn;
    if (font->GetBuiltInEncoding(builtIn) && builtIn.GetCount() > 0) {
      encoding->SetFont(*font);
      encoding->SetBaseEncodingName(GBuffer("BuiltInEncoding"));
    } else {
      GFSetupSimpleEncoding(*font, true, GString(), *encoding);
    }
    return encoding;
  } catch (const GException&) {
    GRefCount::Release(encoding);
    return nullptr;
  }
}

// A name that cannot be read gives an empty string, so DecodeText can build its messages without
// handling GException.
std::string ODL_FontName(const GFFont* font) {
  GString name;
  try {
    if (font && !font->IsEmpty()) font->GetPostScriptName(name);
  } catch (const GException&) {
    return std::string();
  }
  return name.ToUTF8();
}

// One text run decoded through the current font: the codes with their glyphs and metrics.
struct ODL_TBase::TextRun {
  struct Glyph {
    uint32_t code = 0;
    int32_t index = -1;  // glyph number, -1 when missing
    GFGlyph glyph;
    double advance[2] = {0, 0};  // in text space
    double origin[2] = {0, 0};   // offset of the glyph origin in text space (vertical writing)
  };
  // Codes without a glyph stay in the run with index -1, because their advance still moves the
  // glyphs that follow.
  std::vector<Glyph> glyphs;
  bool vertical = false;
  const void* fontKey = nullptr;
};

bool ODL_TBase::DecodeText(const uint8_t* text, int32_t length, TextRun* run) {
  const GFFont* font = current_->gs->font;
  GFEncoding* encoding = current_->gs->fontEncoding;
  // The encoding of the graphics state is borrowed, while ODL_FontEncoding hands over a reference.
  // The extra AddRef makes the two cases alike, so one Release fits both.
  if (encoding)
    encoding->AddRef();
  else
    encoding = ODL_FontEncoding(font);
  if (!encoding) return false;
  if (!font || font->IsEmpty()) {
    GRefCount::Release(encoding);
    return false;
  }
  run->vertical = encoding->GetWritingMode() != 0;
  run->fontKey = font->GetFontImp();
  // A null text or a negative length decodes as an empty run, which counts as success.
  GFCodeIterator codes(GBuffer(text, text ? (length > 0 ? length : 0) : 0), encoding);
  const int32_t glyphCount = font->GetGlyphCount();
  while (codes.Next()) {
    const GSmallByteString& code = codes.Current();
    TextRun::Glyph g;
    g.code = code.ToUInt();
    int32_t gid = 0;
    try {
      // Glyph 0, the .notdef glyph of common font formats, counts as missing.
      if (encoding->CodeToGlyphIndex(code, gid) && gid > 0 && gid < glyphCount) {
        g.glyph = font->GetGlyph(gid);
        if (g.glyph.IsValid()) g.index = gid;
      }
    } catch (const GException&) {
      // A glyph that cannot be loaded is treated as missing, so it does not end the run.
      g.index = -1;
    }
    if (g.index < 0) {
      GBuffer name;
      if (encoding->MapCodeToGlyphName(code, name) && !name.IsEmpty())
        Message(
            __LINE__, ODL_LEVEL_WARNING, "MISSGLYPH2", "Glyph %s (character code %d) is missing in font %s",
            std::string(reinterpret_cast<const char*>(name.GetData()), static_cast<size_t>(name.GetLength())).c_str(),
            static_cast<int>(g.code), ODL_FontName(font).c_str());
      else
        Message(__LINE__, ODL_LEVEL_WARNING, "MISSGLYPH1", "Character code %d is missing in font %s",
                static_cast<int>(g.code), ODL_FontName(font).c_str());
      // The advance the font library gives for the code still counts.
      double a[2];
      encoding->GetAdvance(code, a);
      // Font metrics are in thousandths of the text unit: an advance of 500 becomes 0.5.
      g.advance[0] = a[0] / 1000;
      g.advance[1] = a[1] / 1000;
    } else if (run->vertical) {
      // In vertical writing the pen moves along y, and the origin offset is later subtracted from
      // the pen position to place the outline.
      g.advance[1] = g.glyph.GetVerticalAdvance() / 1000;
      g.origin[0] = g.glyph.GetVerticalOriginX() / 1000;
      g.origin[1] = g.glyph.GetVerticalOriginY() / 1000;
    } else {
      g.advance[0] = g.glyph.GetWidth() / 1000;
    }
    run->glyphs.push_back(std::move(g));
  }
  GRefCount::Release(encoding);
  return true;
}

// Sends one outline through the matrix g as path operators. The result is the new object's ID, 0
// when the outline joins a path that is already open, or negative when the outline is empty or no
// object could be opened.
int32_t ODL_TBase::GlyphOutline(const GFGlyph& glyph, const double g[6], int32_t renderMode, bool cached) {
  const GPath& outline = glyph.GetOutline();
  if (outline.GetLength() == 0) return -1;
  int32_t id = 0;
  // With pathFlag set the outline is added to the current path, so no object of its own is opened.
  if (!current_->pathFlag) {
    LineartHints hints = {};
    hints.consume = renderMode;
    hints.reuse = cached ? ODL_REUSE_SEVERAL : ODL_REUSE_DONT_KNOW;
    id = ObjectLineart(0, g[4], g[5], &hints);
    if (id < 0) return id;
  }
  // Outline points are in thousandths: with g of 12, 0, 0, 12, 100, 200 the point 500, 700 maps to
  // 106, 208.4.
  auto map = [g](GPoint p, double* x, double* y) {
    const double u = p.x / 1000, v = p.y / 1000;
    *x = g[0] * u + g[2] * v + g[4];
    *y = g[1] * u + g[3] * v + g[5];
  };
  GOutlinePathReader reader(outline);
  double x0, y0, x1, y1, x2, y2;
  while (reader.Next()) {
    switch (reader.GetKind()) {
      case kGMoveTo:
        map(reader.GetPoint(), &x0, &y0);
        Moveto(x0, y0);
        break;
      case kGLineTo:
        map(reader.GetPoint(), &x0, &y0);
        Lineto(x0, y0);
        break;
      case kGCurveTo: {
        GPoint a, b, c;
        reader.GetCurve(a, b, c);
        map(a, &x0, &y0);
        map(b, &x1, &y1);
        map(c, &x2, &y2);
        Curveto(x0, y0, x1, y1, x2, y2);
        break;
      }
      case kGClosePath:
        ClosePath();
        break;
      default:
        break;  // glyph outlines hold only the four kinds above
    }
  }
  return id;
}

namespace {

// Adds a glyph's advance to the running offsets.
void Advance(uint32_t code, const double advance[2], double ax, double ay, double cx, double cy, uint32_t character,
             double* X, double* Y) {
  // Adds ax and ay for every code, and cx and cy as well for the one given character: an advance
  // of 0.5 with ax 0.1 and cx 0.3 moves by 0.6, or by 0.9 for that character.
  double dx = advance[0] + ax, dy = advance[1] + ay;
  if (code == character) {
    dx += cx;
    dy += cy;
  }
  *X += dx;
  *Y += dy;
}

}  // namespace

// Adds the outlines of a run without rendering them and returns the first result that is not
// negative, or -1 when nothing was drawn. The matrix m maps text space to the current coordinates;
// null stands for the identity.
int32_t ODL_TBase::AWidthCharPath(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                                  ODL_CharCode character, const double* m) {
  TextRun run;
  if (!DecodeText(text, length, &run)) return -1;
  static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
  if (!m) m = kIdentity;
  int32_t result = -1;
  double X = 0, Y = 0;
  for (const TextRun::Glyph& g : run.glyphs) {
    if (g.index >= 0) {
      const double u = X - g.origin[0], v = Y - g.origin[1];
      // The pen position goes through m, so the spacing scales with the glyphs: with m of 12, 0,
      // 0, 12, 100, 200 and X at 0.5, the glyph is placed at 106, 200.
      const double gm[6] = {m[0], m[1], m[2], m[3], m[0] * u + m[2] * v + m[4], m[1] * u + m[3] * v + m[5]};
      const int32_t id = GlyphOutline(g.glyph, gm, textFlag_ ? ODL_NZW_FILL : 0, false);
      // Later glyphs that join the open path return 0, which must not replace the object ID needed
      // by AWidthShow.
      if (result < 0 && id >= 0) result = id;
    }
    Advance(g.code, g.advance, ax, ay, cx, cy, character.code, &X, &Y);
  }
  return result;
}

// Fills a run of text. With a glyph cache, an outline becomes an object that stays alive and is
// placed again for the same font, glyph and device scale.
void ODL_TBase::AWidthShow(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                           ODL_CharCode character, const double* m) {
  if (!TextCont() || glyphCache_.empty()) {
    // Without a glyph cache (no TEXTCONT, or text before "BEGINJOB") the run is one path.
    textFlag_ = 1;
    const int32_t r = AWidthCharPath(text, length, ax, ay, cx, cy, character, m);
    textFlag_ = 0;
    if (r >= 0) {
      Render(current_->pathFlag ? ODL_NZW_FILL : ODL_NO_RENDER);
      // A result of 0 means the outlines went into a path that was open before, so there is no
      // object to flush.
      if (r > 0) FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(r));
    }
    return;
  }
  TextRun run;
  if (!DecodeText(text, length, &run)) return;
  static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
  if (!m) m = kIdentity;
  double device[6];
  // The key uses the text matrix combined with the current one, because the same glyph at another
  // size or rotation needs its own outline. The translation is not part of the key, as it is given
  // with each placement.
  ODL_ConcatMatrix(device, m, GetMatrix());
  double X = 0, Y = 0;
  for (const TextRun::Glyph& g : run.glyphs) {
    if (g.index >= 0) {
      const double u = X - g.origin[0], v = Y - g.origin[1];
      const double gm[6] = {m[0], m[1], m[2], m[3], m[0] * u + m[2] * v + m[4], m[1] * u + m[3] * v + m[5]};
      // Each hash value has a single entry, so two keys with the same hash displace each other.
      // The hash reaches 0x7fff, which requires 32768 entries in a cache that is not empty.
      GlyphCacheEntry& e = glyphCache_[GlyphHash(run.fontKey, g.index, device)];
      int32_t id;
      const double tolerance = std::ldexp(1.0, -23);
      // The hash just selects the entry; the full key is compared here, because different keys can
      // share a hash.
      bool hit = e.font == run.fontKey && e.glyph == g.index && e.id > 0;
      for (int i = 0; hit && i < 4; ++i) hit = std::fabs(e.linear[i] - device[i]) <= tolerance;
      if (hit) {
        id = ObjectLineart(static_cast<uint32_t>(e.id), gm[4], gm[5], nullptr);
        if (id >= 0) id = e.id;
      } else {
        const int32_t older = e.id;
        e.font = run.fontKey;
        e.glyph = g.index;
        for (int i = 0; i < 4; ++i) e.linear[i] = device[i];
        id = GlyphOutline(g.glyph, gm, ODL_NZW_FILL, true);
        // Without an object of its own, as for an empty outline, the entry gets -1 and so fails
        // the hit test the next time.
        e.id = id < 1 ? -1 : id;
        // The displaced object has no cache entry any more, so this is the last place that can
        // flush it.
        if (older > 0) FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(older));
      }
      if (id >= 0) Render(current_->pathFlag ? ODL_NZW_FILL : ODL_NO_RENDER);
    }
    // Runs for missing glyphs too, so that the rest of the line keeps its position.
    Advance(g.code, g.advance, ax, ay, cx, cy, character.code, &X, &Y);
  }
}

uint32_t ODL_TBase::GlyphHash(const void* font, int32_t glyph, const double linear[4]) {
  // FNV-1a over the key's bytes, folded to 15 bits.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  const uintptr_t f = reinterpret_cast<uintptr_t>(font);
  mix(&f, sizeof f);
  mix(&glyph, sizeof glyph);
  // The reals are rounded to the cache's tolerance so that equal keys hash alike.
  for (int i = 0; i < 4; ++i) {
    // Rounds to steps of 1/65536, so 12.0 becomes 786432. Values within the tolerance but on two
    // sides of a step can hash differently, which costs a new outline but not a wrong one.
    const int64_t q = static_cast<int64_t>(std::llround(linear[i] * 65536.0));
    mix(&q, sizeof q);
  }
  return static_cast<uint32_t>((h ^ (h >> 15) ^ (h >> 30) ^ (h >> 45)) & 0x7fff);
}

// Predefined patterns: an uncoloured pattern proc whose cell the base draws itself.

namespace {

struct CellPath {
  ODL_TBase* body;
  void M(double x, double y) { body->Moveto(x, y); }
  void L(double x, double y) { body->Lineto(x, y); }
  void C(double a, double b, double c, double d, double e, double f) { body->Curveto(a, b, c, d, e, f); }
};

// Draws one shape of the cell as a lineart object; the path is given by draw.
template <typename Draw>
void CellShape(ODL_TBase* body, Draw draw) {
  const int32_t id = body->ObjectLineart(0, 0, 0, nullptr);
  if (id < 0) return;
  CellPath p{body};
  draw(p);
  // Closes the last subpath; a shape with several closes the earlier ones itself. With the
  // even-odd rule, overlapping subpaths would cancel out, so shapes avoid overlaps.
  body->ClosePath();
  body->Render(ODL_EO_FILL);
  if (id > 0) body->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(id));
}

}  // namespace

// Defines a pattern proc and draws its cell. On success with out given, the caller receives the
// open body and has to end and release it; without out, both happen here. A missing parameter or
// unknown type undoes the definition and returns 0.
uint32_t ODL_TBase::PredefinedPattern(VURO_Object* params, ODL_TBase** out) {
  ODL_TBase* local = nullptr;
  ODL_TBase** bodyOut = out ? out : &local;
  const uint32_t id = GblDefProc("odlduouncoloredpattern", params, bodyOut);
  if (id == 0) return 0;
  ODL_TBase* body = *bodyOut;
  double type = 0, width = 0, step = 0;
  bool ok = ReadNumber(params, "PredefPatternType", kVURO_Integer, &type) &&
            ReadNumber(params, "Width", kVURO_Double, &width) && ReadNumber(params, "XStep", kVURO_Double, &step);
  if (!ok) {
    Message(__LINE__, ODL_LEVEL_ERROR, "NOPREPAT", "No valid predefined pattern type, width or step in store options");
  } else if (body) {
    // XStep serves as both sides of the square cell, and a width above it is cut to the cell.
    const double s = step, w = std::min(width, s);
    switch (static_cast<int32_t>(type)) {
      case 1:
        // A band along the bottom edge, which repeats as horizontal stripes.
        CellShape(body, [&](CellPath& p) {
          p.M(0, 0);
          p.L(0, w);
          p.L(s, w);
          p.L(s, 0);
        });
        break;
      case 2:
        // A vertical and a horizontal band in one outline, which repeat as a grid. Two separate
        // rectangles would leave their common corner unfilled under the even-odd rule.
        CellShape(body, [&](CellPath& p) {
          p.M(0, 0);
          p.L(0, w);
          p.L(0, s);
          p.L(w, s);
          p.L(w, w);
          p.L(s, w);
          p.L(s, 0);
          p.L(w, 0);
        });
        break;
      case 3:
        CellShape(body, [&](CellPath& p) {
          // A square of the smaller of the cell and the width, at the origin.
          p.M(0, 0);
          p.L(0, w);
          p.L(w, w);
          p.L(w, 0);
        });
        break;
      case 4: {
        const double h = s / 2;
        // Two squares on the diagonal: a step of 10 and a width of 3 fill 0 to 3 and 5 to 8 in
        // both directions.
        if (w <= h) {
          CellShape(body, [&](CellPath& p) {
            p.M(0, 0);
            p.L(0, w);
            p.L(w, w);
            p.L(w, 0);
            p.body->ClosePath();
            p.M(h, h);
            p.L(h, h + w);
            p.L(h + w, h + w);
            p.L(h + w, h);
          });
        } else {
          // The squares now overlap and the second one runs out of the cell, so what it covers in
          // the neighbouring cells is wrapped in. With a step of 10 and a width of 7, v is 2, and
          // the outline leaves two 3 by 3 gaps.
          const double v = w - h;
          CellShape(body, [&](CellPath& p) {
            p.M(0, 0);
            p.L(0, v);
            p.L(0, h);
            p.L(0, s);
            p.L(v, s);
            p.L(v, v + h);
            p.L(h, v + h);
            p.L(h, s);
            p.L(s, s);
            p.L(s, h);
            p.L(v + h, h);
            p.L(v + h, v);
            p.L(s, v);
            p.L(s, 0);
            p.L(h, 0);
            p.L(v, 0);
          });
        }
        break;
      }
      case 5: {
        // The diameter is limited to the cell's diagonal, at which the circle covers the whole
        // cell.
        const double d = std::min(width, std::sqrt(2.0) * s), r = d / 2, g = s / 2;
        if (d <= s) {
          // The usual factor for drawing a quarter circle as one Bezier curve.
          const double k = 0.552 * r;
          CellShape(body, [&](CellPath& p) {
            p.M(g, g + r);
            p.C(g + k, g + r, g + r, g + k, g + r, g);
            p.C(g + r, g - k, g + k, g - r, g, g - r);
            p.C(g - k, g - r, g - r, g - k, g - r, g);
            p.C(g - r, g + k, g - k, g + r, g, g + r);
          });
        } else if (2 * g * g - r * r <= 1e-12 * s * s) {
          // The circle reaches the cell's corners: what is left of it is the whole cell (the
          // arc formula below would divide zero by zero).
          CellShape(body, [&](CellPath& p) {
            p.M(0, 0);
            p.L(0, s);
            p.L(s, s);
            p.L(s, 0);
          });
        } else {
          // The circle is cut by the cell's sides, and q is half the length of each cut. A step of
          // 8 and a width of 10 give r 5, g 4, q 3, so the top side is filled from 1 to 7.
          const double q = std::sqrt(r * r - g * g), l = g + q;
          // Scales the tangents so that the middle of each corner curve lies on the circle; in the
          // same example u is about 0.095, and the first control point is about 7.38, 7.72.
          const double u = ((std::sqrt(2.0) * r - g - q) * 4 / 3) * l / (2 * g * g - r * r);
          const double o = u * g + q + g, pp = 2 * g - u * q, t = g - (u * g + q), n = u * q;
          CellShape(body, [&](CellPath& p) {
            p.M(l, s);
            p.C(o, pp, pp, o, s, l);
            p.L(s, g - q);
            p.C(pp, t, o, n, l, 0);
            p.L(g - q, 0);
            p.C(t, n, n, t, 0, g - q);
            p.L(0, l);
            p.C(n, o, t, pp, g - q, s);
          });
        }
        break;
      }
      default:
        Message(__LINE__, ODL_LEVEL_ERROR, "UNKWNPREDEF", "Unknown predefined pattern type : %d",
                static_cast<int>(type));
        ok = false;
    }
  }
  if (ok) {
    if (!out) {
      // Nobody receives the body: end the definition here, as the producer would.
      if (body) body->EndGblDefProc(id);
      ODL_ConsumerRelease(local);
    }
    return id;
  }
  // The proc was defined before the parameters were checked, so it is ended, flushed and released
  // here, and the caller's pointer is cleared so that it does not refer to a released body.
  if (body) body->EndGblDefProc(id);
  FlushProc(id);
  ODL_ConsumerRelease(*bodyOut);
  *bodyOut = nullptr;
  return 0;
}

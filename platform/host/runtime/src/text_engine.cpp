// The stand-in's text engine: one run of characters in one font laid out along a line, with the
// glyph IDs, origins, advances, metrics and outlines FreeType reads from the font's file.
#include "text_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_OUTLINE_H

#include <cmath>
#include <map>
#include <memory>
#include <utility>

namespace qxhost {
namespace {

// Faces opened once per file and face index for the life of the process.
class Faces {
 public:
  // Faces go before the library: FT_Done_FreeType destroys the faces the library still owns, so
  // calling FT_Done_Face afterwards would touch freed memory.
  ~Faces() {
    for (auto& [key, face] : faces_)
      if (face) FT_Done_Face(face);
    if (library_) FT_Done_FreeType(library_);
  }
  FT_Face get(const std::string& file, ASInt32 index) {
    auto key = std::make_pair(file, index);
    auto it = faces_.find(key);
    // A stored null counts as a hit, so a file that failed to open is not tried again, even if it
    // becomes readable later.
    if (it != faces_.end()) return it->second;
    FT_Face face = nullptr;
    if (!library_ && FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    if (library_ && FT_New_Face(library_, file.c_str(), index, &face) != 0) face = nullptr;
    // Callers divide by units_per_EM, so a face without an em size, such as a bitmap-only font, is
    // treated as unreadable.
    if (face && face->units_per_EM == 0) {
      FT_Done_Face(face);
      face = nullptr;
    }
    faces_[key] = face;
    return face;
  }

 private:
  FT_Library library_ = nullptr;
  std::map<std::pair<std::string, ASInt32>, FT_Face> faces_;
};

Faces& faces() {
  static Faces f;
  return f;
}

FT_Face faceOf(const Font& font) { return font.files.empty() ? nullptr : faces().get(font.files[0], font.faceIndex); }

// Loads the glyph into the face's single slot, in font units. The next load on the same face
// overwrites face->glyph, so callers read what they need from it straight away.
bool loadUnscaled(FT_Face face, unsigned glyph, bool vertical) {
  FT_Int32 flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING;
  if (vertical) flags |= FT_LOAD_VERTICAL_LAYOUT;
  return glyph < static_cast<unsigned>(face->num_glyphs) && FT_Load_Glyph(face, glyph, flags) == 0;
}

// Code points of UTF-16 text with the number of units each takes.
std::vector<std::pair<char32_t, int>> codePoints(const std::u16string& text) {
  std::vector<std::pair<char32_t, int>> out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate joins the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600, counted as 2 units. A lone surrogate passes through as its own value with 1 unit.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      out.emplace_back(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00), 2);
      ++i;
    } else {
      out.emplace_back(c, 1);
    }
  }
  return out;
}

// Receives FreeType's outline callbacks and builds contours from them, scaling font units to em.
// FreeType starts each contour with a move, so line and cubic can rely on contours->back()
// existing.
struct OutlineSink {
  std::vector<std::vector<AIPathSegment>>* contours;
  double scale;
  AIRealPoint point(const FT_Vector* v) const {
    return AIRealPoint{static_cast<AIReal>(v->x * scale), static_cast<AIReal>(v->y * scale)};
  }
  void start(const FT_Vector* to) {
    const AIRealPoint p = point(to);
    contours->push_back({AIPathSegment{p, p, p, true}});
  }
  void line(const FT_Vector* to) {
    const AIRealPoint p = point(to);
    contours->back().push_back(AIPathSegment{p, p, p, true});
  }
  // A curve's two handles sit on different segments: c1 leaves the previous point, so it is
  // written there, and c2 arrives at the new one. The new point's outgoing handle stays on the
  // point until another curve follows.
  void cubic(AIRealPoint c1, AIRealPoint c2, AIRealPoint to) {
    auto& c = contours->back();
    c.back().out = c1;
    c.push_back(AIPathSegment{to, c2, to, false});
  }
};

}  // namespace

bool engineIsTrueType(const std::string& file, ASInt32 index) {
  FT_Face face = faces().get(file, index);
  const char* format = face ? FT_Get_Font_Format(face) : nullptr;
  // An unreadable face gives false, as does an OpenType font with CFF outlines, for which FreeType
  // reports "CFF".
  return format && std::string(format) == "TrueType";
}

bool engineGlyphAdvance(const Font& font, unsigned glyph, bool vertical, AIReal* advance) {
  FT_Face face = faceOf(font);
  if (!face || !loadUnscaled(face, glyph, vertical)) return false;
  // An advance of 1024 units in a face of 2048 units per em comes out as 0.5.
  const double units = vertical ? face->glyph->metrics.vertAdvance : face->glyph->metrics.horiAdvance;
  *advance = static_cast<AIReal>(units / face->units_per_EM);
  return true;
}

int engineGlyphText(const Font& font, unsigned glyph, ASUnicode text[2]) {
  FT_Face face = faceOf(font);
  if (!face) return 0;
  FT_UInt g = 0;
  // Walks the face's active character map in rising code order, so the lowest code mapped to the
  // glyph wins. FreeType signals the end with glyph 0, which means glyph 0 itself gets no text.
  // Each call is a linear scan.
  for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0; c = FT_Get_Next_Char(face, c, &g)) {
    if (g != glyph) continue;
    if (c < 0x10000) {
      text[0] = static_cast<ASUnicode>(c);
      return 1;
    }
    text[0] = static_cast<ASUnicode>(0xD800 + ((c - 0x10000) >> 10));
    text[1] = static_cast<ASUnicode>(0xDC00 + ((c - 0x10000) & 0x3FF));
    return 2;
  }
  return 0;
}

bool engineFontMetrics(const Font& font, AIReal* ascent, AIReal* descent, AIReal* underlinePosition,
                       AIReal* underlineThickness) {
  FT_Face face = faceOf(font);
  if (!face) return false;
  // FreeType measures upwards from the baseline, so the descender and underline position are
  // negated: a descender of -200 in a 1000-unit em becomes 0.2.
  const double em = face->units_per_EM;
  *ascent = static_cast<AIReal>(face->ascender / em);
  *descent = static_cast<AIReal>(-face->descender / em);
  *underlinePosition = static_cast<AIReal>(-face->underline_position / em);
  *underlineThickness = static_cast<AIReal>(face->underline_thickness / em);
  return true;
}

// Appends to contours without clearing it, so callers pass an empty list. A glyph with no
// contours, such as a space, succeeds and adds nothing.
bool engineGlyphOutline(const Font& font, unsigned glyph, std::vector<std::vector<AIPathSegment>>* contours) {
  FT_Face face = faceOf(font);
  if (!face || !loadUnscaled(face, glyph, false) || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  OutlineSink sink{contours, 1.0 / face->units_per_EM};
  FT_Outline_Funcs funcs{};
  // Returning 0 from a callback lets the decomposition go on; another value would abort it.
  funcs.move_to = [](const FT_Vector* to, void* user) {
    static_cast<OutlineSink*>(user)->start(to);
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    static_cast<OutlineSink*>(user)->line(to);
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    const AIRealPoint p0 = s->contours->back().back().p, q = s->point(control), p3 = s->point(to);
    // Raises a quadratic curve to a cubic by placing each handle two thirds of the way from its
    // end point to the control point. With ends at 0 and 0.6 and the control at 0.3, the handles
    // are at 0.2 and 0.4.
    const AIRealPoint c1{p0.h + (q.h - p0.h) * 2 / 3, p0.v + (q.v - p0.v) * 2 / 3};
    const AIRealPoint c2{p3.h + (q.h - p3.h) * 2 / 3, p3.v + (q.v - p3.v) * 2 / 3};
    s->cubic(c1, c2, p3);
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    s->cubic(s->point(c1), s->point(c2), s->point(to));
    return 0;
  };
  if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink) != 0) return false;
  // A contour closes on its start point: the closing segment's incoming handle moves to the
  // first segment.
  for (auto& c : *contours)
    if (c.size() > 1 && c.back().p.h == c.front().p.h && c.back().p.v == c.front().p.v) {
      // The equality test above can be exact because both points come from the same integer
      // coordinates and the same scale.
      c.front().in = c.back().in;
      c.pop_back();
    }
  return true;
}

Font& Document::addFontFile(const std::string& name, const std::string& file, ASInt32 face) {
  Font& f = addFont(name, -1);
  f.files.push_back(file);
  f.faceIndex = face;
  // An unreadable file also ends up with technology 0, since engineIsTrueType returns false for
  // it.
  f.info.technology = engineIsTrueType(file, face) ? 1 : 0;
  return f;
}

const Font& Document::shownFont(const Font& f) const {
  // The negative test comes before the cast, which would turn -1 into a huge index. The
  // substitution is one step: a substitute that is itself missing is returned as it is.
  if (!f.info.missing || f.info.substituteIndex < 0 || static_cast<size_t>(f.info.substituteIndex) >= fonts.size())
    return f;
  return *fonts[static_cast<size_t>(f.info.substituteIndex)];
}

// Builds the run in a local and attaches it at the end, so each false return leaves the frame
// unchanged. There is one glyph per code point, without ligatures or other shaping.
bool Document::layoutRun(Art& frame, size_t line, const TextRunSpec& spec) {
  if (!spec.font || !isLiveFont(spec.font)) return false;
  // The text of a missing font is laid out in the font the host shows it in.
  const Font& shown = shownFont(*spec.font);
  FT_Face face = faceOf(shown);
  // The limit on line bounds the resize below, which creates all the lines up to it.
  if (!face || line > 4096) return false;
  const bool vertical = spec.orientation == 1;
  GlyphRun run;
  run.layout = spec;
  // The run keeps the requested font although its glyph IDs belong to the shown one, so whoever
  // reads the glyphs must go through shownFont again.
  run.font = spec.font;
  run.size = spec.size;
  run.hScale = spec.hScale;
  run.vScale = spec.vScale;
  run.orientation = spec.orientation;
  run.tracking = spec.tracking / 1000 * spec.size;
  run.underline = spec.underline;
  run.strikethrough = spec.strikethrough;
  AIReal ascent = 0, descent = 0, position = 0, thickness = 0;
  engineFontMetrics(shown, &ascent, &descent, &position, &thickness);
  run.underlinePosition = position * spec.size;
  run.underlineThickness = thickness * spec.size;
  run.paint.fillPaint = true;
  run.paint.fill.color = spec.fill;
  run.paint.strokePaint = spec.strokeOn;
  run.paint.stroke.color = spec.stroke;
  run.paint.stroke.width = spec.strokeWidth;
  run.paint.stroke.miterLimit = 4;
  run.strokeAssigned = spec.strokeOn;
  run.matrix = AIRealMatrix{1, 0, 0, 1, 0, 0};
  AIRealPoint pen = spec.origin;
  const auto points = codePoints(spec.text);
  for (size_t i = 0; i < points.size(); ++i) {
    // A character the font lacks maps to glyph 0 and still takes its place in the run.
    const unsigned gid = FT_Get_Char_Index(face, points[i].first);
    AIReal advance = 0;
    if (!engineGlyphAdvance(shown, gid, vertical, &advance)) return false;
    run.glyphs.push_back(static_cast<ASUInt16>(gid));
    run.origins.push_back(pen);
    AIReal kern = 0;
    for (const auto& [index, amount] : spec.kerns)
      if (index == i) kern += amount;
    // Advance is in em, tracking and kerning in thousandths of an em. An advance of 0.5, tracking
    // 20 and kern -50 at size 12 give (500 + 20 - 50) / 1000 * 12 = 5.64. Kern indexes count code
    // points, not UTF-16 units, and repeated entries for one index add up.
    const double step = (advance * 1000 + spec.tracking + kern) / 1000 * spec.size;
    if (vertical)
      pen.v = static_cast<AIReal>(pen.v - step * spec.vScale);
    else
      pen.h = static_cast<AIReal>(pen.h + step * spec.hScale);
  }
  // Contents are UTF-16 units, so they can outnumber the glyphs: a surrogate pair is two units but
  // one glyph.
  run.contents.assign(spec.text.begin(), spec.text.end());
  run.glyphCount = static_cast<ASInt32>(run.glyphs.size());
  frame.text.lines.resize(std::max(frame.text.lines.size(), line + 1));
  frame.text.lines[line].runs.push_back(std::move(run));
  touch(frame);
  return true;
}

}  // namespace qxhost

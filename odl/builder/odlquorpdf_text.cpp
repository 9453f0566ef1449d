/*
 * Turns a shown string into a kernel text object: ShowText chooses between text and outlines,
 * MakeText decodes the codes and lays them out as items, and the result is painted, split by
 * baseline and inserted into the builder. Layout uses integer item coordinates, enlarged by a
 * factor that the object's matrix takes out again. Font, encoding and matrices are read at the
 * time of the call, so the graphics state must be set before the string is shown. Font numbers
 * stay cached for the handler's life, while its record context lasts from Start to Stop.
 */
#include "odlquorpdf_text.h"

#include <algorithm>
#include <cmath>

#include "ZADaduBase/LWQGeometry.h"
#include "fontdb/FontMapping.h"
#include "fontformats/GFCodeIterator.h"
#include "fontformats/GFEncoding.h"
#include "fontformats/GFFont.h"
#include "libgro/grofio.h"
#include "model/attr.h"
#include "model/ctxt.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/superclass.h"
#include "odl_quorpdfclass.h"
#include "tools/solid.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Half away from zero, as the kernel rounds item coordinates.
int32_t Round(double v) { return static_cast<int32_t>(std::round(v)); }

struct Decoded {
  uint32_t code = 0;
  bool empty = true;           // no glyph, or a glyph without outline
  double advance[2] = {0, 0};  // 1/1000 em
};

// Removes a fill of a solid paint without any ink that overprints: it has no effect.
void DropWhiteOverprint(OBJ* text) {
  ATTR* fill = OBJ_find_attribute(text, &ATTR_is_fillpaint);
  if (!fill) return;
  PAINTREF& ref = reinterpret_cast<FILLPAINT*>(fill)->ref;
  PAINT* solid = ref.paint ? PAI_handle_solid(ref.paint) : nullptr;
  if ((ref.flags & PAINTREF_OVERPRINT) && solid && SOLID_ink_count(solid) == 0) ATTR_remove_and_delete(fill);
}

}  // namespace

ODLQUORPDF_TextHandler::ODLQUORPDF_TextHandler(ODL_TQUORPDF* builder) : builder_(builder) {}

// Stop runs here too, so deleting a started handler still restores the earlier context; a repeated
// Stop finds both numbers at -1 and does nothing.
ODLQUORPDF_TextHandler::~ODLQUORPDF_TextHandler() {
  Stop();
  for (auto& entry : fonts_) {
    GFEncoding* key = entry.first;
    GRefCount::Release(key);
  }
}

void ODLQUORPDF_TextHandler::Setup(int32_t outlineText, int32_t native) {
  outlineText_ = outlineText ? 1 : 0;
  native_ = native ? 1 : 0;
}

void ODLQUORPDF_TextHandler::Start() {
  if (!native_) return;
  const int32_t current = gro_set_context(-1);
  // A second Start finds its own context current and must not save that one, or Stop would lose
  // the context to return to.
  if (current != ownContext_) savedContext_ = current > 0 ? current : -1;
  if (ownContext_ <= 0 || !gro_context_in_use(ownContext_)) {
    const int32_t made = gro_new_context();
    ownContext_ = made > 0 ? made : -1;
  }
  if (ownContext_ > 0) {
    gro_set_context(ownContext_);
  } else if (savedContext_ > 0) {
    gro_set_context(savedContext_);
  }
}

void ODLQUORPDF_TextHandler::Stop() {
  if (ownContext_ > 0 && gro_context_in_use(ownContext_)) gro_free_context(ownContext_);
  if (savedContext_ > 0 && gro_context_in_use(savedContext_)) gro_set_context(savedContext_);
  ownContext_ = savedContext_ = -1;
}

int32_t ODLQUORPDF_TextHandler::CurrentFontNumber() {
  const ODL_TGstate& g = *builder_->State().gs;
  if (!g.font || g.font->IsEmpty()) return 0;
  GFEncoding* encoding = g.fontEncoding;
  if (!encoding) {
    // A font given without encoding is shown through its own; that encoding object is new for
    // every run, so it is not cached.
    encoding = ODL_FontEncoding(g.font);
    return encoding ? fontdb_getEncodingFontnr(encoding) : 0;
  }
  // A number of 0 is cached as well, so an encoding without a kernel font is looked up once.
  const auto found = fonts_.find(encoding);
  if (found != fonts_.end()) return found->second;
  encoding->AddRef();  // consumed by the look-up
  const int32_t number = fontdb_getEncodingFontnr(encoding);
  // This reference keeps the encoding alive while it is a key; otherwise a new encoding at the
  // same address could find the old number.
  encoding->AddRef();  // the cache's key
  fonts_[encoding] = number;
  return number;
}

OBJ* ODLQUORPDF_TextHandler::MakeText(const uint8_t* bytes, int32_t length, double ax, double ay, double cx, double cy,
                                      ODL_CharCode chosen, const double* textMatrix) {
  static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
  const double* T = textMatrix ? textMatrix : kIdentity;
  const double* C = builder_->GetMatrix();
  const double a = T[0], b = T[1], c = T[2], d = T[3];
  const double f = std::hypot(a, b);
  double g = std::hypot(c, d);
  // Written as a negated comparison so that NaN is rejected along with a zero axis; both lengths
  // are divisors below.
  if (!(f > 0) || !(g > 0)) return nullptr;

  // Slant: the angle between the axes.
  double slant = 0, cosAngle = 0;
  const double h = (a * c + b * d) / (f * g);
  if (std::fabs(h) > 1e-6) {
    // Rounding can push the cosine slightly past 1, where acos gives NaN, hence the clamp. Axes 60
    // degrees apart give h = 0.5 and a slant of 30.
    const double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, h)));
    slant = 90.0 - angle * 180.0 / kPi;
    if (!exactSlant_) slant = std::round(slant);
    if (slant > 180) slant -= 360;
    // From here g is the height perpendicular to the baseline, no longer the length of the second
    // axis.
    g *= std::sin(angle);
    cosAngle = h;
  }
  // Mirroring.
  bool mirrored = false;
  if (std::round(a * d - b * c) < 0) {
    mirrored = true;
    // For the matrix 1 0 0 -1 the item y axis built below points to positive y, so subtracting a
    // positive ay would move glyphs to negative y; the changed sign prevents that. The spacing
    // stored at the end carries the changed sign too.
    if (a > 0) {
      ay = -ay;
      cy = -cy;
    }
  }
  // Glyph units.
  double o = resolution_ / 72.0;
  // Small text gets finer units because item values are rounded to integers. At 7200 per inch o is
  // 100: size 12 stays at 1200 units, while size 0.5 gives 50, so o becomes 10000 and the width
  // 5000.
  if (o * f < 10)
    o *= 1000;
  else if (o * f < 100)
    o *= 100;

  // A positive number also means that the graphics state has a non-empty font, which the code
  // below dereferences.
  const int32_t font = CurrentFontNumber();
  if (font <= 0) return nullptr;
  const ODL_TGstate& gs = *builder_->State().gs;
  GFEncoding* encoding = gs.fontEncoding;
  // Either branch leaves one reference to release, on the normal path and in the catch.
  if (encoding)
    encoding->AddRef();
  else
    encoding = ODL_FontEncoding(gs.font);
  if (!encoding) return nullptr;
  std::vector<Decoded> codes;
  try {
    const bool vertical = encoding->GetWritingMode() != 0;
    const int32_t glyphCount = gs.font->GetGlyphCount();
    GFCodeIterator it(GBuffer(bytes, bytes && length > 0 ? length : 0), encoding);
    while (it.Next()) {
      const GSmallByteString& code = it.Current();
      Decoded dc;
      dc.code = code.ToUInt();
      int32_t gid = 0;
      GFGlyph glyph;
      if (encoding->CodeToGlyphIndex(code, gid) && gid > 0 && gid < glyphCount) glyph = gs.font->GetGlyph(gid);
      if (glyph.IsValid()) {
        dc.empty = glyph.GetOutline().GetLength() == 0;
        if (vertical)
          dc.advance[1] = glyph.GetVerticalAdvance();
        else
          dc.advance[0] = glyph.GetWidth();
      } else {
        // Codes without a usable glyph still move the pen, by the encoding's advance, and stay
        // marked empty.
        encoding->GetAdvance(code, dc.advance);
      }
      codes.push_back(dc);
    }
  } catch (const GException&) {
    GRefCount::Release(encoding);
    return nullptr;
  }
  GRefCount::Release(encoding);
  // At most one trailing empty code is dropped; those further in remain as items.
  if (!codes.empty() && codes.back().empty) codes.pop_back();
  if (codes.empty()) return nullptr;

  OBJ* text = CTXT_new();
  CTXT_reserve_items(text, static_cast<int>(codes.size()));
  const int32_t height = std::max(1, Round(o * g)), width = std::max(1, Round(o * f));
  double x = 0, y = 0;
  int32_t index = 0;
  for (const Decoded& dc : codes) {
    // Each position is rounded from the unrounded running sum, so rounding errors do not add up
    // along the string. An advance of 500 at size 12 adds 6 to x, which is 600 item units when o
    // is 100.
    TXT_ITEM item{font,  static_cast<int32_t>(dc.code), index++, Round(y * o), Round(x * o), height,
                  width, static_cast<float>(slant),     0.0f,    1.0f,         nullptr,      -1};
    CTXT_add_item(text, &item);
    const double vertical = dc.advance[1] * g / 1000 + ay * g;
    x += dc.advance[0] * f / 1000 + ax * f;
    if (slant != 0) x += vertical * cosAngle;
    y -= vertical;
    // The extra spacing follows the chosen code, so it shifts the later glyphs and not this one.
    if (dc.code == chosen.code) {
      y += cy * g;
      x += cx * f;
    }
  }
  // Item space: the text's baseline direction and its perpendicular pointing away from the
  // glyphs' up, then the current matrix, in units of 1/o.
  LWQ_TMatrix unit;
  unit.tx = T[4];
  unit.ty = T[5];
  // Only directions go in here, since the font size is already part of the item coordinates.
  unit.a = a / f;
  unit.b = b / f;
  unit.c = mirrored ? -b / f : b / f;
  unit.d = mirrored ? a / f : -a / f;
  LWQ_TMatrix ctm;
  ctm.a = C[0];
  ctm.b = C[1];
  ctm.c = C[2];
  ctm.d = C[3];
  ctm.tx = C[4];
  ctm.ty = C[5];
  LWQ_TMatrix m;
  LWQ_MatrixConcat(&m, &unit, &ctm);
  // Only the linear part is divided by o; tx and ty already hold the transformed origin.
  m.a /= o;
  m.b /= o;
  m.c /= o;
  m.d /= o;
  CTXT* t = CTXT_of(text);
  t->matrix = m;
  t->spacing_present = 1;
  // The item positions already include these amounts.
  t->spacing[0] = static_cast<float>(ax);
  t->spacing[1] = static_cast<float>(ay);
  t->spacing[2] = static_cast<float>(cx);
  t->spacing[3] = static_cast<float>(cy);
  return text;
}

void ODLQUORPDF_TextHandler::ShowText(const uint8_t* bytes, int32_t length, double ax, double ay, double cx, double cy,
                                      ODL_CharCode chosen, const double* textMatrix) {
  if (builder_->State().gs->procColor != 0 || outlineText_ || !KRN_current_document() || CurrentFontNumber() <= 0) {
    // The em height of the text in kernel units (1/7200 inch) from the device's millimetres.
    static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
    const double* T = textMatrix ? textMatrix : kIdentity;
    const double* C = builder_->GetMatrix();
    const double em = std::hypot(C[0] * T[2] + C[2] * T[3], C[1] * T[2] + C[3] * T[3]) * 7200.0 / 25.4;
    // The cap keeps the cast within int32_t, and a non-finite height becomes 0.
    const int32_t emSize = std::isfinite(em) ? static_cast<int32_t>(std::min(std::round(em), 1e9)) : 0;
    builder_->BaseAWidthShow(bytes, length, ax, ay, cx, cy, chosen, textMatrix, emSize);
    return;
  }
  OBJ* text = MakeText(bytes, length, ax, ay, cx, cy, chosen, textMatrix);
  if (!text) return;
  // The text is painted with the fill of the graphics state, then cut into one text per
  // baseline (vertical spacing moves glyphs off the first one; each part keeps a copy of the
  // paint). A white overprinting fill (which has no effect) is dropped.
  if (paintGlyphs_) paintGlyphs_(builder_, text);
  OBJ* result = CTXT_split_by_baseline(text, 1);
  if (!result) return;
  // The split gives either one text object or a parent with the texts as direct children, so both
  // shapes are handled.
  if (OBJ_is_textobj(result)) {
    DropWhiteOverprint(result);
  } else {
    for (OBJ* part = result->first_child; part; part = part->next)
      if (OBJ_is_textobj(part)) DropWhiteOverprint(part);
  }
  builder_->InsertObject(result);
}

ODLQUORPDF_TextHandler* ODLQUORPDF_TextHandlerNew(ODL_TQUORPDF* builder) { return new ODLQUORPDF_TextHandler(builder); }

// Has the signature of PaintGlyphsFn, so it can be set through SetPaintGlyphs; ShowText skips the
// painting step when no function is set.
void ODLQUORPDF_PaintGlyphs(ODL_TQUORPDF* builder, OBJ* text) {
  if (builder) builder->PaintObject(text);
}

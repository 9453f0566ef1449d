// Glyph placement, glyph outlines and the glyph cache.
#include "model/fontd.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "ZADaduBase/LWQRaise.h"
#include "model/cntobj.h"
#include "model/embed.h"
#include "geometry/cnotools.h"
#include "model/paintattr.h"
#include "tools/contour.h"
#include "libgro/textdraw.h"
#include "tools/krnexit.h"
#include "tools/render.h"
#include "fontdb/FontMapping.h"
#include "fontdb/fontdb.h"
#include "fontdb/QxGlyphContext.h"
#include "reuse/reuse_misc.h"
#include "fontformats/GFEncoding.h"
#include "fontformats/GFLibrary.h"

namespace {

// Turns text items (glyphs, rules and embedded images) into positions, boxes, contours and
// renderer paths, and keeps a cache of glyph bitmaps. One current placement state, holding a
// matrix or a text device, steers placing and drawing, so it is set before they run; a small stack
// saves it around nested work. Glyph outlines go through one walk, whose call-backs build contour
// objects or feed the renderer. The bitmap cache works on glyphs already placed, keyed by rounded
// sizes and angles, and calls the rasteriser on a miss. The CTXT functions share one current font
// and its encoding.
constexpr double kPi = 3.14159265358979323846;
// Millimetres per item unit, used for sizes when a device rather than a matrix is set: 7200 units
// make 25.4 mm, so 100 units are about 0.353 mm.
constexpr double kKernelUnit = 25.4 / 7200.0;

// ---------------------------------------------------------------- font library state
bool gFontsReady = false;
QxGlyphContext* gGlyphNames = nullptr;
// Changes together with gCurrentEncoding: it is -1 while no encoding is held.
std::int32_t gCurrentFont = -1;
GFEncoding* gCurrentEncoding = nullptr;

// ---------------------------------------------------------------- placement state
struct PlacementState {
  LWQ_TMatrix matrix;
  double sx = kKernelUnit, sy = kKernelUnit;
  double rotation = 0, skew = 0;  // degrees
  // Follows the last setter: FONTD_set_matrix stores -1 for a mirroring matrix and 1 otherwise,
  // FONTD_set_device stores 0.
  int sign = 1;
  int vertical = 0;
  // Borrowed, not owned: the state and its stack copy only the pointer, so the device must outlive
  // every entry that names it.
  FONTD_DEVICE* device = nullptr;
};
PlacementState gState;
constexpr int kStackDepth = 16;
PlacementState gStack[kStackDepth];
int gDepth = 0;
int gGreekThreshold = 8;

float gCos[360], gSin[360], gTan[360];
bool gTables = false;

// Brings an angle into [0, 360), with 0 for NaN and infinities. The second test is needed for tiny
// negative angles: -1e-20 + 360 rounds to exactly 360, which would index one past the end of the
// tables.
double Reduce360(double a) {
  if (!std::isfinite(a)) return 0;
  double r = std::fmod(a, 360.0);
  if (r < 0) r += 360.0;
  if (r >= 360.0) r = 0;
  return r;
}

// Nearest whole degree as an index 0..359. For example 359.6 rounds to 360 and wraps to 0, while
// -90.4 rounds to -90 and becomes 270.
int TableIndex(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  const double r = std::round(std::fmod(degrees, 360.0));  // half away from zero
  int i = static_cast<int>(r) % 360;
  if (i < 0) i += 360;
  return i;
}

double Deg(double rad) { return rad * 180.0 / kPi; }
double Rad(double deg) { return deg * kPi / 180.0; }

// The coefficients of the outline walk for a rotation and slant (degrees).
struct Coefficients {
  double cos_t, sin_t, tan_s;
  // Either 1 or -1. It is -1 when the slant lies between 90 and 270 degrees, where the tangent
  // alone cannot tell a half turn: slant 180 has tangent 0 like slant 0, but m = -1 turns the
  // glyph upside down.
  double m;
};

Coefficients CoefficientsOf(double rotation, double slant) {
  if (!gTables) FONTD_init_tables();
  Coefficients k;
  k.m = ((slant > 90 && slant < 270) || (slant > -270 && slant < -90)) ? -1.0 : 1.0;
  const double r = Reduce360(rotation), s = Reduce360(slant);
  // The tables serve angles at most a hundredth of a degree above a whole one, so 30.005 takes
  // entry 30 while 30.5 and 29.995 are computed. Both angles must qualify, or all three values are
  // computed.
  if (r - std::floor(r) < 0.01 && s - std::floor(s) < 0.01) {
    const int ri = static_cast<int>(std::floor(r)) % 360, si = static_cast<int>(std::floor(s)) % 360;
    k.cos_t = gCos[ri];
    k.sin_t = gSin[ri];
    k.tan_s = gTan[si];
  } else {
    k.cos_t = std::cos(Rad(rotation));
    k.sin_t = std::sin(Rad(rotation));
    k.tan_s = std::tan(Rad(slant));
  }
  return k;
}

// (X, Y) in 1/1000 em (origin offset added) to the offset from the glyph origin.
inline void Apply(const Coefficients& k, double X, double Y, double hs, double vs, double* dx, double* dy) {
  *dx = X * k.cos_t * hs + Y * (k.cos_t * k.tan_s + k.sin_t) * k.m * vs;
  *dy = X * k.sin_t * hs + Y * (k.sin_t * k.tan_s - k.cos_t) * k.m * vs;
}

// The glyph of an item and its origin offset (the negated vertical origin in vertical writing).
bool GlyphOf(std::int32_t font, std::int32_t code, GFGlyph* glyph, double* ox, double* oy) {
  int32_t vertical = 0;
  *glyph = fontdb_getGlyph(font, static_cast<uint32_t>(code), &vertical);
  // On failure ox and oy stay unset, so callers must return before they use them.
  if (!glyph->IsValid()) return false;
  *ox = *oy = 0;
  if (vertical) {
    *ox = -glyph->GetVerticalOriginX();
    *oy = -glyph->GetVerticalOriginY();
  }
  return true;
}

// The box of a glyph at (x, y) with scales hs, vs (per 1/1000 em), rotation and slant.
bool GlyphBox(std::int32_t font, std::int32_t code, double x, double y, double hs, double vs, double rotation,
              double slant, bool turned, FONTD_BOX* box) {
  GFGlyph g;
  double ox, oy;
  if (!GlyphOf(font, code, &g, &ox, &oy)) return false;
  const GRect& b = g.GetBoundingBox();
  // Upright glyphs need no trigonometry. Glyph y grows upwards and item y downwards, so the edges
  // swap: with y = 100, vs = 0.01 and a glyph from 0 to 700, ymin is 93 and ymax is 100.
  if (!turned) {
    const double left = (b.x0 + ox) * hs, right = (b.x1 + ox) * hs;
    const double bottom = (b.y0 + oy) * vs, top = (b.y1 + oy) * vs;
    box->xmin = static_cast<float>(x + left);
    box->xmax = static_cast<float>(x + right);
    box->ymin = static_cast<float>(y - top);
    box->ymax = static_cast<float>(y - bottom);
    return true;
  }
  const Coefficients k = CoefficientsOf(rotation, slant);
  // Start with an inverted, empty range, so that the first corner sets all four limits. Rotation
  // and slant can make any corner the extreme one, hence all four are mapped.
  double xmin = std::numeric_limits<double>::max(), xmax = -xmin, ymin = xmin, ymax = -xmin;
  const double cx[4] = {b.x0, b.x1, b.x1, b.x0}, cy[4] = {b.y0, b.y0, b.y1, b.y1};
  for (int i = 0; i < 4; ++i) {
    double dx, dy;
    Apply(k, cx[i] + ox, cy[i] + oy, hs, vs, &dx, &dy);
    xmin = std::min(xmin, dx);
    xmax = std::max(xmax, dx);
    ymin = std::min(ymin, dy);
    ymax = std::max(ymax, dy);
  }
  box->xmin = static_cast<float>(x + xmin);
  box->xmax = static_cast<float>(x + xmax);
  box->ymin = static_cast<float>(y + ymin);
  box->ymax = static_cast<float>(y + ymax);
  return true;
}

// The rule's rectangle in item space: false when its ends differ in both V and H.
bool RuleRect(const TXT_ITEM& i, int* vlo, int* vhi, int* hlo, int* hhi) {
  // For a rule, index holds the thickness. The halving drops an odd unit, so thickness 7 at v =
  // 100 spans 97 to 103. When both ends coincide the first case below applies and the rectangle
  // has no length.
  const int half = i.index / 2;
  if (i.v == i.vs) {
    *hlo = std::min(i.h, i.hs);
    *hhi = std::max(i.h, i.hs);
    *vlo = i.v - half;
    *vhi = i.v + half;
    return true;
  }
  if (i.h == i.hs) {
    *vlo = std::min(i.v, i.vs);
    *vhi = std::max(i.v, i.vs);
    *hlo = i.h - half;
    *hhi = i.h + half;
    return true;
  }
  return false;
}

// Slant of a placed glyph through a matrix of the given sign and skew (degrees): steps 4 and 5
// of the placement.
double PlaceSlant(double slant, int sign, double skew_deg) {
  // The arctangent only yields angles within a quarter turn of 0, so the half in which the slant
  // lay is lost and must be put back by adding 180. Slant 180 with sign 1 gives about 0 and then
  // 180 again. A mirroring matrix swaps the halves: slant 0 with sign -1 becomes 180, which makes
  // m in CoefficientsOf -1.
  const double s = Reduce360(slant);
  double out = s;
  if (s != 0 || sign != 1 || skew_deg != 0) out = Deg(std::atan(std::tan(Rad(s)) * sign + std::tan(Rad(skew_deg))));
  if (sign * ((s > 90 && s < 270) ? 1 : -1) == 1) out = Reduce360(out + 180);
  return out;
}

// ---------------------------------------------------------------- contour building
struct ContourBuilder {
  OBJ* glyph;
  // The contour being drawn, null between contours; FinishContour either hands it to the glyph
  // object or frees it.
  OBJ* current;
};

// Ends the open contour, if there is one: closes it, drops it when empty, and otherwise adds it to
// the glyph. Calling it with nothing open does nothing, so a close followed by a move or by the
// end of the outline is harmless.
void FinishContour(ContourBuilder* b) {
  if (!b->current) return;
  OBJ* c = b->current;
  b->current = nullptr;
  if (!CNT_is_closed(c)) CNT_close(c);
  CNT_make_vector_if_lines(c);
  if (CNT_is_empty(c)) {
    CNT_free(&c);
    return;
  }
  CNTOBJ_add_contour(b->glyph, c);
}

void BMove(void* d, double x, double y) {
  ContourBuilder* b = static_cast<ContourBuilder*>(d);
  // An outline may start a new contour without closing the last one; without this call the earlier
  // contour would be lost.
  FinishContour(b);
  b->current = CNT_new_curve();
  CNT_moveto(b->current, LWQ_FPoint{static_cast<float>(x), static_cast<float>(y)});
}
void BLine(void* d, double x, double y) {
  ContourBuilder* b = static_cast<ContourBuilder*>(d);
  // A segment that arrives before any move, or after a close, has no contour to extend and is
  // dropped.
  if (b->current) CNT_lineto(b->current, LWQ_FPoint{static_cast<float>(x), static_cast<float>(y)});
}
void BCurve(void* d, double x1, double y1, double x2, double y2, double x3, double y3) {
  ContourBuilder* b = static_cast<ContourBuilder*>(d);
  if (b->current)
    CNT_curveto(b->current, LWQ_FPoint{static_cast<float>(x1), static_cast<float>(y1)},
                LWQ_FPoint{static_cast<float>(x2), static_cast<float>(y2)},
                LWQ_FPoint{static_cast<float>(x3), static_cast<float>(y3)});
}
void BClose(void* d) { FinishContour(static_cast<ContourBuilder*>(d)); }

// ---------------------------------------------------------------- glyph cache
struct Slot {
  // Nonzero marks an unused slot, whose key and stamp mean nothing. calloc leaves 0 here, so a new
  // table has to be marked free slot by slot.
  std::int32_t free;
  // Larger means used more recently; the slot search evicts the smallest among its candidates.
  std::int32_t stamp;
  FONTD_GLYPH_KEY key;
};
// Null until the first FONTD_cached_glyph call and again after FONTD_cache_reset. The store is
// made and freed together with it.
Slot* gSlots = nullptr;
std::int32_t gUseCounter = 0;
// The bitmap store: a block cache of one item per slot (item id = slot + 1) over
// kFONTD_CacheBlocks blocks of kFONTD_CacheBlockSize bytes, made with the slot table.
CACHE* gStore = nullptr;
// The bitmap the size call-back made, kept for the copy call-back that follows it.
std::uint8_t* gKept = nullptr;
std::size_t gKeptSize = 0;
// Set by the size call-back when the rasterised bitmap cannot fit the whole store.
bool gTooLarge = false;
// Returns a malloc'd block whose first eight bytes hold its total size, or null for no bitmap.
// StoreSize takes ownership and releases it with std::free.
FONTD_rasterise_fn gRasterise = &GLYPH_rasterise;

void DropKept() {
  std::free(gKept);
  gKept = nullptr;
  gKeptSize = 0;
}

// Rasterises the glyph whose key sits in the slot, so the key must be written and the slot marked
// used before Cache_get is called. The bitmap is made here, because its size is not known earlier,
// and waits in gKept for StoreCopy. Zero tells the cache that there is nothing to store.
long StoreSize(void*, int id) {
  const int slot = id - 1;
  if (!gSlots || slot < 0 || slot >= kFONTD_CacheSlots || gSlots[slot].free)
    LWQ_Raise("fontd", 800, kLWQ_ErrorAssertion);
  DropKept();
  std::uint8_t* b = gRasterise(&gSlots[slot].key);
  if (!b) return 0;
  std::uint64_t size;
  // Copied out bytewise, so the block needs no particular alignment. The count includes these
  // eight bytes themselves, which is why a smaller value is refused below.
  std::memcpy(&size, b, sizeof size);
  if (size < sizeof size || size > kFONTD_CacheBytes) {
    // Larger than the whole store: the glyph is drawn from its outline instead.
    std::free(b);
    gTooLarge = true;
    return 0;
  }
  gKept = b;
  gKeptSize = static_cast<std::size_t>(size);
  return static_cast<long>(size);
}

void StoreCopy(void*, int, void* dst) {
  if (gKept) std::memcpy(dst, gKept, gKeptSize);
  DropKept();
}

// Needed when a slot changes its key: the store knows only the slot number and would otherwise go
// on returning the bitmap of the previous glyph.
void DropBitmap(int slot) {
  if (gStore) Cache_delete(gStore, slot + 1);
}

void Stamp(int slot) {
  if (gUseCounter == std::numeric_limits<std::int32_t>::max()) {
    // Renumber so that the order of use survives the counter's wrap.
    for (int i = 0; i < kFONTD_CacheSlots; ++i) gSlots[i].stamp = 0;
    gUseCounter = 1;
  }
  gSlots[slot].stamp = gUseCounter++;
}

// Rounds half away from zero and clamps to the 16-bit range: 12.5 gives 13 and 40000 gives 32767.
// The negated comparison also catches NaN, which becomes -32768 instead of reaching the cast.
std::int16_t Round16(double v) {
  const double r = std::round(v);
  if (!(r > -32768)) return -32768;
  if (r > 32767) return 32767;
  return static_cast<std::int16_t>(r);
}

}  // namespace

// ---------------------------------------------------------------- the font library for text
void CTXT_fonts_init() {
  if (gFontsReady) return;
  // Set before the work starts, so a nested or repeated call returns at once and the exit handler
  // is added once per start.
  gFontsReady = true;
  // The font database's flag word starts cleared for the kernel.
  fontdb_setFlag(0);
  gGlyphNames = fontdb_newGlyphNameContext();
  fontdb_init();
  GFInitialize();
  fontdb_flush(0, nullptr);
  FONTD_init_tables();
  // Closed with the kernel's other shut-downs (level 0, after the font database's flush at
  // level 1).
  KRN_add_exit_handler([](std::intptr_t) { CTXT_fonts_exit(); }, 0, 0);
}

// Undoes CTXT_fonts_init. The glyph names, the held encoding and the bitmap cache go first, while
// the font database and library they depend on are still open. A second call finds the flag
// cleared and does nothing.
void CTXT_fonts_exit() {
  if (!gFontsReady) return;
  gFontsReady = false;
  fontdb_freeGlyphNameContext(gGlyphNames);
  gGlyphNames = nullptr;
  GRefCount::Release(gCurrentEncoding);
  gCurrentEncoding = nullptr;
  gCurrentFont = -1;
  FONTD_cache_reset();
  fontdb_exit();
  GFTerminate();
}

int CTXT_fonts_ready() { return gFontsReady ? 1 : 0; }

QxGlyphContext* CTXT_glyph_name_context() { return gGlyphNames; }

// Keeps one reference to the encoding of the chosen font, and releases the previous one. If the
// font has no encoding, nothing stays selected and the advance and code queries answer 0 or
// undefined. The test on the encoding matters for font -1, which equals the idle value of
// gCurrentFont.
bool CTXT_select_font(std::int32_t font) {
  if (font == gCurrentFont && gCurrentEncoding) return true;
  GFEncoding* e = fontdb_getEncoding(font);
  GRefCount::Release(gCurrentEncoding);
  gCurrentEncoding = e;
  gCurrentFont = e ? font : -1;
  return e != nullptr;
}

std::int32_t CTXT_current_font() { return gCurrentFont; }

bool CTXT_code_undefined(std::int32_t code) {
  if (!gCurrentEncoding) return true;
  // The conversion takes over a reference: add one so the current encoding stays held.
  gCurrentEncoding->AddRef();
  const GSmallByteString bytes = fontdb_code_to_bytes(gCurrentEncoding, static_cast<uint32_t>(code));
  if (bytes.IsEmpty()) return true;
  // The glyph status reports glyphs not yet loaded as missing: the code's glyph index decides.
  try {
    // Starts at -1, so that a conversion which succeeds without setting an index still counts as
    // undefined.
    int32_t gid = -1;
    return !gCurrentEncoding->CodeToGlyph(bytes, gid) || gid < 0;
  } catch (const GException&) {
    return true;
  }
}

double CTXT_advance(std::int32_t code, double size) {
  if (!gCurrentEncoding) return 0;
  // The conversion takes over a reference: add one so the current encoding stays held.
  gCurrentEncoding->AddRef();
  const GSmallByteString bytes = fontdb_code_to_bytes(gCurrentEncoding, static_cast<uint32_t>(code));
  if (bytes.IsEmpty()) return 0;
  double adv[2] = {0, 0};
  try {
    gCurrentEncoding->GetAdvance(bytes, adv);
  } catch (const GException&) {
    return 0;
  }
  // The length of the advance vector, so vertical writing also gives a positive distance. The
  // vector is in 1/1000 em: 500 units at size 20 give 10.
  return std::hypot(adv[0], adv[1]) * size / 1000.0;
}

bool CTXT_advance_vector(std::int32_t font, std::int32_t code, double* dx, double* dy) {
  *dx = *dy = 0;
  // Works on its own reference to the encoding, so the font chosen by CTXT_select_font stays as it
  // was.
  GFEncoding* e = fontdb_getEncoding(font);
  if (!e) return false;
  bool ok = false;
  try {
    // The byte conversion uses up one reference. This extra one leaves the first for GetAdvance
    // and for the release at the end, which is reached after a GException too.
    e->AddRef();
    const GSmallByteString bytes = fontdb_code_to_bytes(e, static_cast<uint32_t>(code));
    if (!bytes.IsEmpty()) {
      double adv[2] = {0, 0};
      e->GetAdvance(bytes, adv);
      *dx = adv[0];
      *dy = adv[1];
      ok = true;
    }
  } catch (const GException&) {
    ok = false;
  }
  GRefCount::Release(e);
  return ok;
}

// Mode 2 accepts any font that has an encoding. Modes 0 and 1 also demand type code 1 and, for a
// composite encoding, one of two known names; other modes are refused. The reference to the
// encoding is released on each path that got one.
bool CTXT_font_usable(std::int32_t font, int mode) {
  GFEncoding* e = fontdb_getEncoding(font);
  if (!e) return false;
  bool ok = false;
  if (mode == 2) {
    ok = true;
  } else if (mode == 0 || mode == 1) {
    FontFileInfo info;
    if (fontdb_getFileInfo(font, &info) == 0 && info.typeCode == 1) {
      ok = true;
      // A font with type code 1 whose encoding is not composite passes without a name check.
      if (auto* composite = dynamic_cast<GFEncodingComposite*>(e)) {
        const GBuffer& name = composite->GetName();
        const std::string n(reinterpret_cast<const char*>(name.GetData()), static_cast<size_t>(name.GetLength()));
        ok = n == "83pv-RKSJ-H" || n == "Identity-H";
      }
    }
  }
  GRefCount::Release(e);
  return ok;
}

void CTXT_update_font_lists(const char* directory) { fontdb_updateFontLists(directory, 3); }

// ---------------------------------------------------------------- placement state
void FONTD_init_tables() {
  for (int i = 0; i < 360; ++i) {
    gCos[i] = static_cast<float>(std::cos(Rad(i)));
    gSin[i] = static_cast<float>(std::sin(Rad(i)));
    gTan[i] = static_cast<float>(std::tan(Rad(i)));
  }
  // Exact at the quarter turns.
  gCos[90] = gCos[270] = 0;
  gSin[180] = 0;
  gTables = true;
}

float FONTD_cos(double degrees) {
  if (!gTables) FONTD_init_tables();
  return gCos[TableIndex(degrees)];
}
float FONTD_sin(double degrees) {
  if (!gTables) FONTD_init_tables();
  return gSin[TableIndex(degrees)];
}
float FONTD_tan(double degrees) {
  if (!gTables) FONTD_init_tables();
  return gTan[TableIndex(degrees)];
}

// Splits the matrix once into scales, angles and mirroring, so that FONTD_place_item need not do
// so for each item. Setting a matrix drops the device, and the vertical flag is kept.
void FONTD_set_matrix(const LWQ_TMatrix* matrix) {
  gState.matrix = *matrix;
  double sx, sy, rot, skew, mirror;
  LWQ_MatrixGetRotation(matrix, &sx, &sy, &rot, &skew, &mirror);
  gState.sx = sx;
  gState.sy = sy;
  gState.rotation = Deg(rot);
  gState.skew = Deg(skew);
  gState.sign = mirror < 0 ? -1 : 1;
  gState.device = nullptr;
}

const LWQ_TMatrix* FONTD_matrix() { return &gState.matrix; }

// Selects a device in place of the matrix's scales and angles. It clears the vertical flag, so
// FONTD_set_vertical has to come after this call. The matrix itself is not touched.
void FONTD_set_device(FONTD_DEVICE* device) {
  gState.device = device;
  gState.sign = 0;
  gState.vertical = 0;
  gState.rotation = gState.skew = 0;
  gState.sx = gState.sy = kKernelUnit;
}

void FONTD_set_vertical(int flag) { gState.vertical = flag; }

// Saves a copy of the whole state and leaves the current one in force. At most sixteen levels fit;
// one more raises an assertion, as does a pop without a matching push.
void FONTD_push_state() {
  if (gDepth >= kStackDepth) LWQ_Raise("fontd", 116, kLWQ_ErrorAssertion);
  gStack[gDepth++] = gState;
}

void FONTD_pop_state() {
  if (gDepth <= 0) LWQ_Raise("fontd", 125, kLWQ_ErrorAssertion);
  gState = gStack[--gDepth];
}

int FONTD_state_depth() { return gDepth; }

LWQ_FPoint FONTD_map_point(LWQ_FPoint p) {
  LWQ_MatrixTransformPoint(&gState.matrix, &p);
  return p;
}

// Hands back the old value, so a caller can change the threshold for a while and then restore it.
int FONTD_set_greek_threshold(int value) {
  const int old = gGreekThreshold;
  gGreekThreshold = value;
  return old;
}
int FONTD_greek_threshold() { return gGreekThreshold; }

// ---------------------------------------------------------------- glyphs
int FONTD_place_item(const TXT_ITEM* item, FONTD_PLACED* placed, const LWQ_TMatrix* extra) {
  placed->font = item->font;
  placed->code = item->code;
  // An embedded item keeps its graphic's index, so that its placed box can be found.
  placed->reserved = TXT_is_embedded(*item) ? item->code : 0;
  // A device with its own placement replaces everything below, so only font, code and reserved are
  // filled in before it runs, and its result is passed on.
  if (gState.device && gState.device->place) return gState.device->place(gState.device, item, placed);
  const LWQ_TMatrix& m = gState.matrix;
  double x, y, vs, hs;
  if (TXT_is_rule(*item)) {
    x = m.tx + m.a * item->h + m.c * item->v;
    y = m.ty + m.b * item->h + m.d * item->v;
    // For a rule, hs and vs hold the second end, not a size, so they are mapped as a point. For
    // other items they are sizes and take only the scales.
    hs = m.tx + m.a * item->hs + m.c * item->vs;
    vs = m.ty + m.b * item->hs + m.d * item->vs;
  } else {
    x = m.tx + m.a * item->h + m.c * item->v;
    y = m.ty + m.b * item->h + m.d * item->v;
    vs = item->vs * gState.sy;
    hs = item->hs * gState.sx;
  }
  // A mirroring matrix reverses the sense of the item's own angle: 30 degrees under a mirrored
  // matrix turned by 10 gives -30 + 10 = -20.
  double rotation = (gState.sign > 0 ? item->a : -item->a) + gState.rotation;
  double slant = PlaceSlant(item->sl, gState.sign, gState.skew);
  if (extra) {
    const LWQ_TMatrix& X = *extra;
    // A positive scale with a shift changes no angle, so the decomposition can be skipped.
    if (X.b == 0 && X.c == 0 && X.a > 0 && X.d > 0) {
      x = x * X.a + X.tx;
      y = y * X.d + X.ty;
      hs *= X.a;
      vs *= X.d;
    } else {
      // Both coordinates are worked out before either is stored, because each needs the old x and
      // the old y.
      const double nx = X.tx + X.a * x + X.c * y, ny = X.ty + X.b * x + X.d * y;
      x = nx;
      y = ny;
      double sx2, sy2, rot2, skew2, mirror2;
      LWQ_MatrixGetRotation(&X, &sx2, &sy2, &rot2, &skew2, &mirror2);
      const int sign2 = mirror2 < 0 ? -1 : 1;
      hs *= sx2;
      vs *= sy2;
      rotation = Deg(rot2) + (sign2 > 0 ? rotation : -rotation);
      slant = PlaceSlant(slant, sign2, Deg(skew2));
    }
  }
  placed->x = static_cast<float>(x);
  placed->y = static_cast<float>(y);
  placed->vs = static_cast<float>(vs);
  placed->hs = static_cast<float>(hs);
  placed->rotation = static_cast<float>(rotation);
  placed->slant = static_cast<float>(slant);
  return 1;
}

// Note the order of the arguments: y before x and vs before hs. The scales are per 1/1000 em, so
// callers divide the glyph size by 1000. False for an invalid glyph, before any call-back has run.
bool FONTD_walk_outline(double y, double x, double vs, double hs, double rotation, double slant, std::int32_t font,
                        std::int32_t code, const FONTD_WALKER* w) {
  GFGlyph g;
  double ox, oy;
  if (!GlyphOf(font, code, &g, &ox, &oy)) return false;
  const Coefficients k = CoefficientsOf(rotation, slant);
  // Rotation, slant and scaling are linear, so mapping the control points of a curve maps the
  // curve exactly.
  auto map = [&](GPoint p, double* px, double* py) {
    double dx, dy;
    Apply(k, p.x + ox, p.y + oy, hs, vs, &dx, &dy);
    *px = x + dx;
    *py = y + dy;
  };
  GOutlinePathReader r(g.GetOutline());
  while (r.Next()) {
    switch (r.GetKind()) {
      case kGMoveTo: {
        double px, py;
        map(r.GetPoint(), &px, &py);
        w->moveto(w->data, px, py);
        break;
      }
      case kGLineTo: {
        double px, py;
        map(r.GetPoint(), &px, &py);
        w->lineto(w->data, px, py);
        break;
      }
      case kGCurveTo: {
        GPoint p1, p2, p3;
        r.GetCurve(p1, p2, p3);
        double a[6];
        map(p1, &a[0], &a[1]);
        map(p2, &a[2], &a[3]);
        map(p3, &a[4], &a[5]);
        w->curveto(w->data, a[0], a[1], a[2], a[3], a[4], a[5]);
        break;
      }
      case kGClosePath:
        // The close call-back is optional; the other three must be set.
        if (w->close) w->close(w->data);
        break;
      default:
        return false;  // the font layer delivers no other kinds
    }
  }
  return true;
}

bool FONTD_item_box(const TXT_ITEM* item, FONTD_BOX* box) {
  if (TXT_is_glyph(*item)) {
    // Rotation and slant both 0 select the short upright computation in GlyphBox. The result is in
    // item space and does not depend on the placement state.
    return GlyphBox(item->font, item->code, item->h, item->v, item->hs / 1000.0, item->vs / 1000.0, item->a, item->sl,
                    item->a != 0 || item->sl != 0, box);
  }
  if (TXT_is_rule(*item)) {
    int vlo, vhi, hlo, hhi;
    if (!RuleRect(*item, &vlo, &vhi, &hlo, &hhi)) return false;
    *box =
        FONTD_BOX{static_cast<float>(hlo), static_cast<float>(hhi), static_cast<float>(vlo), static_cast<float>(vhi)};
    return true;
  }
  return EMBED_box(item->code, static_cast<float>(item->v), static_cast<float>(item->h), static_cast<float>(item->vs),
                   box);
}

bool FONTD_placed_box(const FONTD_PLACED* p, FONTD_BOX* box) {
  // Font 0 with code 0 is a rule and has no box here. For an embedded image the table index is
  // read from reserved, where FONTD_place_item put it.
  if (p->font == 0) return p->code != 0 && EMBED_box(p->reserved, p->y, p->x, p->vs, box);
  return GlyphBox(p->font, p->code, p->x, p->y, p->hs / 1000.0, p->vs / 1000.0, p->rotation, p->slant,
                  p->rotation != 0 || p->slant != 0, box);
}

namespace {
// The open contour a text device draws a rule's centre line into (its path call-backs carry no
// data of their own).
OBJ* gRuleLine = nullptr;
// The path call-backs reach their target through gRuleLine, so outside RuleLineThroughDevice,
// where it is null, they do nothing.
void RuleMove(float x, float y) {
  if (!gRuleLine) return;
  OBJ* c = CNT_new_vector(2);
  CNT_moveto(c, LWQ_FPoint{x, y});
  CNTOBJ_add_contour(gRuleLine, c);
}
void RuleLine(float x, float y) {
  // Lines extend the first contour of the object, so the device has to start with a move.
  if (gRuleLine && gRuleLine->first_child) CNT_lineto(gRuleLine->first_child, LWQ_FPoint{x, y});
}

// The centre line of a rule as the text device draws it (along H at the middle V, or along V
// with vertical writing), as a contour object; null when the device draws nothing.
OBJ* RuleLineThroughDevice(int vlo, int vhi, int hlo, int hhi) {
  OBJ* line = CNTOBJ_new();
  // The earlier target is put back by the guard below on return and on an exception, so a nested
  // call does not disturb an outer one.
  OBJ* saved = std::exchange(gRuleLine, line);
  struct Restore {
    OBJ* saved;
    ~Restore() { gRuleLine = saved; }
  } restore{saved};
  try {
    if (gState.vertical)
      TXTDEV_draw_line(gState.device, static_cast<float>((hlo + hhi) / 2.0), float(vlo), float(vhi), &RuleMove,
                       &RuleLine);
    else
      TXTDEV_draw_line(gState.device, static_cast<float>((vlo + vhi) / 2.0), float(hlo), float(hhi), &RuleMove,
                       &RuleLine);
  } catch (...) {
    OBJ_delete(&line);
    throw;
  }
  if (!line->first_child) OBJ_delete(&line);
  return line;
}
// The contours of an object in device points into the renderer's current path, each closed.
void FillDevicePath(OBJ* outline) {
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, outline);
  OBJ* c = nullptr;
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    CNT_SEG_ITER si;
    CNT_seg_iter_init(&si, c);
    LWQ_FPoint p;
    // A contour without a starting point adds nothing to the path.
    if (!CNT_seg_iter_point(&si, &p)) continue;
    RENDER_moveto(p.x, p.y);
    CNT_SEGMENT g;
    while (CNT_seg_iter_next(&si, &g)) {
      // Kind 3 is a cubic curve with two control points and an end. p[0] is where the path already
      // stands, so it is not sent again.
      if (g.kind == 3)
        RENDER_curveto(g.p[1].x, g.p[1].y, g.p[2].x, g.p[2].y, g.p[3].x, g.p[3].y);
      else
        RENDER_lineto(g.p[1].x, g.p[1].y);
    }
    RENDER_closepath();
  }
}
}  // namespace

// Builds a new object that the caller owns. A glyph that cannot be found, a slanting rule or an
// invalid image yields an empty contour object rather than null.
OBJ* FONTD_item_to_contours(const TXT_ITEM* item) {
  OBJ* glyph = CNTOBJ_new();
  if (TXT_is_glyph(*item)) {
    CNTOBJ_set_fill_rule(glyph, 1);
    FONTD_PLACED p;
    FONTD_place_item(item, &p, nullptr);
    ContourBuilder b{glyph, nullptr};
    const FONTD_WALKER w{&BMove, &BLine, &BCurve, &BClose, &b};
    FONTD_walk_outline(p.y, p.x, p.vs / 1000.0, p.hs / 1000.0, p.rotation, p.slant, p.font, p.code, &w);
    // Picks up a last contour that the outline left without a close.
    FinishContour(&b);
    return glyph;
  }
  if (TXT_is_rule(*item)) {
    CNTOBJ_set_fill_rule(glyph, 0);
    int vlo, vhi, hlo, hhi;
    if (!RuleRect(*item, &vlo, &vhi, &hlo, &hhi)) return glyph;
    if (gState.device) {
      // The device draws the centre line; its outline, stroked as the renderer strokes the
      // rule (half the thickness on either side, cap 2, miter limit 10), is the rule.
      OBJ* line = RuleLineThroughDevice(vlo, vhi, hlo, hhi);
      if (!line) return glyph;
      STROKE stroke;
      STROKE_reset(&stroke);
      // Without vertical writing the thickness lies along V, with it along H. A rule of thickness
      // 7 spans 6 units after the halving in RuleRect, so half is 3 and the width is 6 * 25.4 /
      // 7200, about 0.021 mm.
      const int half = gState.vertical ? (hhi - hlo) / 2 : (vhi - vlo) / 2;
      stroke.width = static_cast<float>(2 * half * kKernelUnit);
      stroke.cap = 2;
      stroke.miter_limit = 10;
      OBJ* outline = nullptr;
      try {
        // A rule of no thickness has no outline, and the empty object is returned.
        outline = stroke.width > 0 ? CNO_stroke_outline(line, &stroke, CNO_outline_tolerance(stroke.width)) : nullptr;
      } catch (...) {
        OBJ_delete(&line);
        OBJ_delete(&glyph);
        throw;
      }
      OBJ_delete(&line);
      if (!outline) return glyph;
      // The outline takes the place of the object made at the start, which would leak if it were
      // kept.
      OBJ_delete(&glyph);
      CNTOBJ_set_fill_rule(outline, 0);
      return outline;
    }
    const float hx[4] = {float(hlo), float(hhi), float(hhi), float(hlo)};
    const float vy[4] = {float(vlo), float(vlo), float(vhi), float(vhi)};
    OBJ* c = CNT_new_vector(4);
    for (int i = 0; i < 4; ++i) {
      // Each corner is mapped by itself, so a rotating or skewing matrix gives the right
      // parallelogram.
      LWQ_FPoint q = FONTD_map_point(LWQ_FPoint{hx[i], vy[i]});
      if (i == 0)
        CNT_moveto(c, q);
      else
        CNT_lineto(c, q);
    }
    CNT_close(c);
    CNTOBJ_add_contour(glyph, c);
    return glyph;
  }
  // An embedded image: a reference to it placed at (H, V) with size VS under the placement
  // matrix; an invalid id leaves the empty non-zero contour object.
  CNTOBJ_set_fill_rule(glyph, 1);
  OBJ* placed = nullptr;
  LWQ_TMatrix place;
  if (!EMBED_object(item->code, static_cast<float>(item->v), static_cast<float>(item->h), static_cast<float>(item->vs),
                    &placed, &place))
    return glyph;
  // The placed reference becomes the result, so the unused contour object is freed.
  OBJ_delete(&glyph);
  return placed;
}

// ---------------------------------------------------------------- drawing runs of items
namespace {
FONTD_item_drawer_fn gDrawer = &TEXT_draw_item;
void Draw(const TXT_ITEM* item, PAINTREF* paint, double opacity) { gDrawer(item, paint, opacity); }

// The renderer's current path, fed with device points.
void RMove(void*, double x, double y) { RENDER_moveto(static_cast<float>(x), static_cast<float>(y)); }
void RLine(void*, double x, double y) { RENDER_lineto(static_cast<float>(x), static_cast<float>(y)); }
void RCurve(void*, double x1, double y1, double x2, double y2, double x3, double y3) {
  RENDER_curveto(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2),
                 static_cast<float>(x3), static_cast<float>(y3));
}
void RClose(void*) { RENDER_closepath(); }
}  // namespace

// Null brings back the default drawer. The drawer must accept a null item, which FONTD_draw_items
// sends before and after each run.
void FONTD_set_item_drawer(FONTD_item_drawer_fn fn) { gDrawer = fn ? fn : &TEXT_draw_item; }

// Only adds the outline to the renderer's current path and sets the fill rule; painting is left to
// the caller. False when the glyph is invalid.
bool FONTD_draw_placed(const FONTD_PLACED* p) {
  RENDER_set_fill_rule(1);
  const FONTD_WALKER w{&RMove, &RLine, &RCurve, &RClose, nullptr};
  return FONTD_walk_outline(p->y, p->x, p->vs / 1000.0, p->hs / 1000.0, p->rotation, p->slant, p->font, p->code, &w);
}

void FONTD_draw_rule(int vlo, int vhi, int hlo, int hhi) {
  if (gState.device) {
    // The centre line through the device (device points), stroked: along H at the middle V, or
    // along V with vertical writing; the stroke's half width is half the rule's thickness in
    // millimetres under the renderer's line scale.
    static STROKE ruleStroke;
    // The stroke is static and keeps the values of the last call, so it is reset before each use.
    // Being static, it also stays valid after RENDER_set_stroke has been given its address.
    STROKE_reset(&ruleStroke);
    const double unit = kKernelUnit * RENDER_line_scale();
    const double half = (gState.vertical ? (hhi - hlo) / 2 : (vhi - vlo) / 2) * unit;
    ruleStroke.width = static_cast<float>(2 * half);
    ruleStroke.cap = 2;
    ruleStroke.miter_limit = 10;
    if (RENDER_is_stroking()) {
      // A stroking attribute's path takes the line itself, stroked with the rule's stroke.
      RENDER_set_stroke(&ruleStroke, ruleStroke.width);
      auto move = [](float x, float y) { RENDER_moveto(x, y); };
      auto line = [](float x, float y) { RENDER_lineto(x, y); };
      if (gState.vertical)
        TXTDEV_draw_line(gState.device, static_cast<float>((hlo + hhi) / 2.0), float(vlo), float(vhi), move, line);
      else
        TXTDEV_draw_line(gState.device, static_cast<float>((vlo + vhi) / 2.0), float(hlo), float(hhi), move, line);
      return;
    }
    // A fill's path would drop an open line: the line's stroke outline is filled instead.
    if (ruleStroke.width <= 0) return;
    OBJ* line = RuleLineThroughDevice(vlo, vhi, hlo, hhi);
    if (!line) return;
    OBJ* outline = nullptr;
    try {
      outline = CNO_stroke_outline(line, &ruleStroke, CNO_outline_tolerance(ruleStroke.width));
    } catch (...) {
      OBJ_delete(&line);
      throw;
    }
    OBJ_delete(&line);
    if (!outline) return;
    RENDER_set_fill_rule(1);
    FillDevicePath(outline);
    OBJ_delete(&outline);
    return;
  }
  // The rectangle's corners through the placement matrix, then the renderer's matrix, as one
  // closed polygon.
  const float hx[4] = {float(hlo), float(hhi), float(hhi), float(hlo)};
  const float vy[4] = {float(vlo), float(vlo), float(vhi), float(vhi)};
  for (int i = 0; i < 4; ++i) {
    float x, y;
    // The placement matrix comes first and the renderer's matrix second; with a rotation in
    // either, swapping them would move the corners.
    RENDER_transform_point(FONTD_map_point(LWQ_FPoint{hx[i], vy[i]}), &x, &y);
    if (i == 0)
      RENDER_moveto(x, y);
    else
      RENDER_lineto(x, y);
  }
  RENDER_closepath();
}

// Draws items in order, gathering neighbours on one line into a run. A run too small to read is
// replaced by a single half-opaque bar, which costs one rule instead of many glyphs.
void FONTD_draw_items(int count, const TXT_ITEM* items, PAINTREF* paint, const LWQ_TMatrix* device) {
  Draw(nullptr, paint, 1);
  const double s = device ? LWQ_MatrixMaxScale(device) : 1.0;
  // With a text device each item is drawn by itself and small text is not replaced by bars.
  if (gState.device) {
    for (int i = 0; i < count; ++i) Draw(&items[i], paint, 1);
    Draw(nullptr, paint, 1);
    return;
  }
  int i = 0;
  while (i < count) {
    const TXT_ITEM& first = items[i];
    if (TXT_is_rule(first)) {
      Draw(&first, paint, 1);
      ++i;
      continue;
    }
    int end = i + 1;
    // One bar must stand for the whole run, so its members share position, size, paint and blend.
    // A rule ends the run and is drawn on its own.
    while (end < count && !TXT_is_rule(items[end]) && items[end].v == first.v && items[end].vs == first.vs &&
           items[end].paint == first.paint && items[end].blend == first.blend)
      ++end;
    bool any = false;
    double lo = 0, hi = 0;
    for (int k = i; k < end; ++k) {
      const TXT_ITEM& it = items[k];
      double w = 0;
      FONTD_BOX box;
      const bool hasBox = FONTD_item_box(&it, &box);
      if (TXT_is_glyph(it)) {
        // Measuring changes the current font, which is left at the last glyph measured.
        CTXT_select_font(it.font);
        w = CTXT_advance(it.code, it.hs);
      } else if (hasBox) {
        w = box.xmax - box.xmin;
      }
      // Skips items narrower than one unit, and NaN widths too because the test is negated. They
      // do not widen the bar but are still drawn if the run is drawn in full.
      if (!(w >= 1)) continue;
      // An advance larger than the horizontal size says little about the ink, so the width of the
      // box is used.
      if (it.hs < w && hasBox) w = box.xmax - box.xmin;
      if (!any) {
        lo = it.h;
        hi = it.h + w;
        any = true;
      } else {
        lo = std::min(lo, static_cast<double>(it.h));
        hi = std::max(hi, it.h + w);
      }
    }
    // The size of the text after the placement scale and the device scale, compared with the greek
    // threshold.
    const double g = first.vs * gState.sy * s;
    if (g < gGreekThreshold && any && hi > lo) {
      // With vs = 1000, sy = 25.4 / 7200 and s = 1, g is about 3.53 and t is 537. For a line at
      // 10000 the centre v is (20000 - 537) / 2 = 9731, so the bar covers 9463 to 9999 and stands
      // on the baseline. At g <= 1 the thickness is 0.
      const std::int32_t t = g <= 1 ? 0 : static_cast<std::int32_t>((1 - 1 / g) * 0.75 * first.vs);
      const std::int32_t v = (2 * first.v - t) / 2;
      // Both ends carry the same v, which makes the bar a horizontal rule from lo to hi.
      const TXT_ITEM bar{
          0, 0,    t,           v,          static_cast<std::int32_t>(lo), v, static_cast<std::int32_t>(hi), 0,
          0, 1.0f, first.paint, first.blend};
      Draw(&bar, paint, 0.5);
    } else {
      for (int k = i; k < end; ++k) Draw(&items[k], paint, 1);
    }
    i = end;
  }
  Draw(nullptr, paint, 1);
}

// ---------------------------------------------------------------- glyph cache
void FONTD_set_rasteriser(FONTD_rasterise_fn fn) { gRasterise = fn ? fn : &GLYPH_rasterise; }

// Only the code counts here, so one glyph in several fonts or sizes begins at the same slot.
// Neighbouring codes begin four slots apart, the width of the eviction search. The unsigned
// product makes negative codes and overflow well defined.
int FONTD_cache_slot_of(const FONTD_GLYPH_KEY* key) {
  const std::uint32_t start = (static_cast<std::uint32_t>(key->code) * 4u) % kFONTD_CacheSlots;
  return static_cast<int>(start);
}

std::size_t FONTD_cache_bytes() {
  if (!gStore) return 0;
  std::size_t bytes = 0;
  for (int i = 0; i < kFONTD_CacheSlots; ++i) bytes += static_cast<std::size_t>(Cache_held_bytes(gStore, i + 1));
  return bytes;
}

// Looks through the whole table without stamping or rasterising, so asking does not alter the
// order of use. Keys are compared as raw bytes, so the caller must zero the padding of its key.
int FONTD_cache_find(const FONTD_GLYPH_KEY* key) {
  if (!gSlots) return -1;
  for (int i = 0; i < kFONTD_CacheSlots; ++i)
    if (!gSlots[i].free && std::memcmp(&gSlots[i].key, key, sizeof *key) == 0) return i;
  return -1;
}

void FONTD_cache_reset() {
  // The store goes before the slot table, as its size call-back reads the slots. The next
  // FONTD_cached_glyph call builds both again.
  if (gStore) Cache_free(gStore);
  gStore = nullptr;
  DropKept();
  if (!gSlots) return;
  std::free(gSlots);
  gSlots = nullptr;
  gUseCounter = 0;
}

// Returns 1 with a bitmap, 2 when the glyph should be drawn from its outline, and 0 when the
// rasteriser made nothing. In the last two cases the bitmap pointer is null.
int FONTD_cached_glyph(const FONTD_PLACED* placed, const std::uint8_t** bitmap) {
  *bitmap = nullptr;
  if (!gSlots) {
    gSlots = static_cast<Slot*>(std::calloc(kFONTD_CacheSlots, sizeof(Slot)));
    gStore = gSlots ? Cache_new(kFONTD_CacheSlots, kFONTD_CacheBlocks, kFONTD_CacheBlockSize, &StoreSize, &StoreCopy,
                                nullptr)
                    : nullptr;
    if (!gStore) {
      std::free(gSlots);
      gSlots = nullptr;
      LWQ_Raise("fontd", 210, kLWQ_ErrorAllocation);
    }
    for (int i = 0; i < kFONTD_CacheSlots; ++i) gSlots[i].free = 1;
    gUseCounter = 0;
  }
  const double slant_rad = Rad(placed->slant);
  // Estimates the extent including the lean of the slant, and leaves large glyphs to the outline.
  // At slant 45 the tangent is 1, so the limit is already reached at a size of 128.
  if ((std::fabs(std::tan(slant_rad)) + 1) * std::max(placed->vs, placed->hs) > 256) return 2;
  FONTD_GLYPH_KEY key;
  // Clears the padding as well, since keys are compared with memcmp and stray bytes would make
  // equal glyphs look different.
  std::memset(&key, 0, sizeof key);
  key.font = placed->font;
  key.code = placed->code;
  // Sizes are rounded to whole units and angles to whole degrees, so glyphs at 12.1 and 12.4 share
  // one bitmap.
  key.vs = Round16(placed->vs);
  key.hs = Round16(placed->hs);
  key.rotation = static_cast<std::int16_t>(TableIndex(placed->rotation));
  key.slant = static_cast<std::int16_t>(TableIndex(placed->slant));
  // Slants near a quarter turn, where the tangent grows without bound, also go to the outline.
  if ((key.slant >= 51 && key.slant <= 129) || (key.slant >= 231 && key.slant <= 309)) return 2;

  const int start = FONTD_cache_slot_of(&key);
  int hit = -1, firstFree = -1;
  // A free slot does not end the search, because a matching key may sit anywhere in the table. The
  // first free one is remembered for a miss.
  for (int n = 0; n < kFONTD_CacheSlots; ++n) {
    const int i = (start + n) % kFONTD_CacheSlots;
    if (gSlots[i].free) {
      if (firstFree < 0) firstFree = i;
      continue;
    }
    if (std::memcmp(&gSlots[i].key, &key, sizeof key) == 0) {
      hit = i;
      break;
    }
  }
  int slot = hit;
  if (slot < 0) {
    if (firstFree >= 0) {
      slot = firstFree;
    } else {
      slot = start;
      // The table is full: of the four slots from the start, the one used longest ago gives way.
      // Looking at four rather than all keeps the choice cheap, and the full search above still
      // finds the key wherever it lands.
      for (int n = 1; n < 4; ++n) {
        const int i = (start + n) % kFONTD_CacheSlots;
        if (gSlots[i].stamp < gSlots[slot].stamp) slot = i;
      }
      DropBitmap(slot);
    }
    gSlots[slot].free = 0;
    gSlots[slot].key = key;
  }
  Stamp(slot);
  // Cleared right before the lookup, because only the size call-back sets it; a value left by an
  // earlier glyph would turn a plain failure into 2.
  gTooLarge = false;
  // On a miss this runs StoreSize and StoreCopy, which read the key stored in the slot above.
  // After a failure the slot keeps its key, so the next request for the glyph tries again.
  void* item = Cache_get(gStore, slot + 1);
  // A bitmap the call-backs made but the cache did not take is not kept.
  DropKept();
  if (!item) return gTooLarge ? 2 : 0;
  *bitmap = static_cast<const std::uint8_t*>(item);
  return 1;
}

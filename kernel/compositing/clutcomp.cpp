// The palette compositor: span functions over palette-index pixels.
#include "compositing/clutcomp.h"

#include <algorithm>
#include <unordered_map>

#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "tools/rendercontext.h"

namespace {

enum : int { kIndex = 0, kIndexImage = 1, kColourImage = 2, kBuffer = 3 };

// A source colour: premultiplied, alpha in the top byte, and the palette index it stands for
// when the caller named one (-1 for a colour of its own).
struct Source {
  std::uint32_t colour;
  int index;
};

struct State {
  VISU_BUFFER* out = nullptr;
  const std::uint32_t* palette = nullptr;
  int kind = kIndex;
  int index = 0, alpha = 0;
  LWQ_TBitmap* image = nullptr;
  const std::uint32_t* table = nullptr;
  VISU_BUFFER* paint = nullptr;
  LWQ_TBitmap* mask = nullptr;
  const std::uint8_t* maskTable = nullptr;
  int maskFlag = 0;
  int opacity = 255;
  Source flat{0, 0};
  std::uint32_t* row = nullptr;
  int rowNumber = 0;
};
// The compositor's state, its save stack and the nearest palette index of each colour asked
// for (kept while the palette is bound; bounded so that a render of many colours cannot grow it
// without end): one per render context (the calling thread's render).
struct Own {
  State state;
  State stack[16];
  int depth = 0;
  std::unordered_map<std::uint32_t, std::uint8_t> nearest;
};
Own& Ctx() { return RENDER_context_part<Own>(kRENDER_PartClutCompositor); }
State& S() { return Ctx().state; }
constexpr std::size_t kNearestLimit = 1u << 16;

inline const std::uint8_t* Mul(unsigned i) { return LWQ_ProductTable() + (std::size_t(i) << 8); }
inline unsigned Byte(std::uint32_t v, int i) { return (v >> (8 * i)) & 255u; }

int Nearest(const std::uint32_t* palette, std::uint32_t rgb) {
  if (!palette) return 0;
  rgb &= 0xFFFFFFu;
  if (auto it = Ctx().nearest.find(rgb); it != Ctx().nearest.end()) return it->second;
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 256; ++i) {
    long d = 0;
    for (int c = 0; c < 3; ++c) {
      const long e = long(Byte(rgb, c)) - long(Byte(palette[i], c));
      d += e * e;
    }
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
      if (d == 0) break;
    }
  }
  if (Ctx().nearest.size() >= kNearestLimit) Ctx().nearest.clear();
  Ctx().nearest.emplace(rgb, std::uint8_t(best));
  return best;
}

// The paint's colour and weight at (r, c); false when there is none.
inline bool At(const State& s, int r, int c, Source* p, unsigned* k) {
  switch (s.kind) {
    case kIndex:
      *p = s.flat;
      break;
    case kIndexImage: {
      unsigned v;
      if (!VISU_sample(s.image, r, c, &v)) return false;
      const int i = int(s.table[v] & 255u);
      *p = Source{0xFF000000u | (s.palette[i] & 0xFFFFFFu), i};
      break;
    }
    case kColourImage: {
      unsigned v;
      if (!VISU_sample(s.image, r, c, &v)) return false;
      *p = Source{s.table[v], -1};
      break;
    }
    default: {
      const VISU_BUFFER* b = s.paint;
      if (r < b->y0 || r >= b->y1 || c < b->x0 || c >= b->x1) return false;
      *p = Source{b->pixels[std::size_t(r - b->y0) * std::size_t(b->x1 - b->x0) + std::size_t(c - b->x0)], -1};
      break;
    }
  }
  if (s.maskFlag) {
    unsigned v;
    if (!VISU_sample(s.mask, r, c, &v)) return false;
    *k = s.maskTable[v];
  } else {
    *k = unsigned(s.opacity);
  }
  return true;
}

// The pixel rule for weight k: full cover writes the paint's index (its nearest one for a
// colour of its own), partial cover the index nearest to the paint over the pixel's colour.
inline void Put(const State& s, const Source& p, unsigned k, std::uint32_t* d) {
  const unsigned w = Mul(k)[p.colour >> 24];
  if (w == 0) return;
  if (w == 255) {
    *d = std::uint32_t(p.index >= 0 ? p.index : Nearest(s.palette, p.colour));
    return;
  }
  const std::uint32_t below = s.palette[*d & 255u];
  const std::uint8_t* kp = Mul(k);
  const std::uint8_t* inv = Mul(255 - w);
  std::uint32_t rgb = 0;
  for (int i = 0; i < 3; ++i)
    rgb |= std::uint32_t(std::min(kp[Byte(p.colour, i)] + inv[Byte(below, i)], 255)) << (8 * i);
  *d = std::uint32_t(Nearest(s.palette, rgb));
}

void Row(int row) {
  State& s = S();
  s.row = VISU_row(s.out, row);
  s.rowNumber = row;
}

void NoRow(int) {}
void NoSpan(int, int) {}
int NoBlock(LWQ_TBitmap*, int, int, int, int) { return 0; }

void Span(int first, int last) {
  State& s = S();
  if (!s.row) return;
  first = std::max(first, s.out->x0);
  last = std::min(last, s.out->x1 - 1);
  std::uint32_t* d = s.row + (first - s.out->x0);
  for (int c = first; c <= last; ++c, ++d) {
    Source p;
    unsigned k;
    if (At(s, s.rowNumber, c, &p, &k)) Put(s, p, k, d);
  }
}

// Block calls: an 8-bit coverage bitmap over an inclusive rectangle weights the paint.
int Block(LWQ_TBitmap* coverage, int firstRow, int lastRow, int firstColumn, int lastColumn) {
  State& s = S();
  VISU_for_coverage(s.out, coverage, firstRow, lastRow, firstColumn, lastColumn,
                    [&](int r, int c, std::uint32_t* d, unsigned v) {
                      Source p;
                      unsigned k;
                      if (At(s, r, c, &p, &k)) Put(s, p, Mul(v)[k], d);
                    });
  return 1;
}

void Install() {
  State& s = S();
  bool draws = s.out && s.palette && (s.maskFlag || s.opacity > 0);
  switch (s.kind) {
    case kIndex:
      draws = draws && s.flat.colour >> 24 != 0;
      break;
    case kIndexImage:
    case kColourImage:
      draws = draws && s.image && s.image->kind == kLWQ_BitmapBytes && s.table;
      break;
    default:
      draws = draws && s.paint && s.paint->pixels;
      break;
  }
  if (s.maskFlag && (!s.mask || s.mask->kind != kLWQ_BitmapBytes)) draws = false;
  if (draws)
    COMPO_set_span_functions(Row, Span, Block);
  else
    COMPO_set_span_functions(NoRow, NoSpan, NoBlock);
}

void SetFlat(int index, int alpha) {
  State& s = S();
  s.index = index & 255;
  s.alpha = std::clamp(alpha, 0, 255);
  const std::uint32_t rgb = s.palette ? s.palette[s.index] : 0;
  const std::uint8_t* t = COMPO_opacity_table(s.alpha);
  s.flat = Source{std::uint32_t(s.alpha) << 24 | std::uint32_t(t[Byte(rgb, 2)]) << 16 |
                      std::uint32_t(t[Byte(rgb, 1)]) << 8 | t[Byte(rgb, 0)],
                  s.index};
}

// A new paint: full opacity, no mask.
void Paint(int kind) {
  State& s = S();
  s.kind = kind;
  s.opacity = 255;
  s.maskFlag = 0;
}

// An 8-bit image through its table of 256 entries.
void Image(int kind, LWQ_TBitmap* bitmap, const std::uint32_t* table) {
  State& s = S();
  Paint(kind);
  s.image = bitmap;
  s.table = table;
  Install();
}

}  // namespace

void CLUTCOMP_set_buffer(VISU_BUFFER* buffer, const std::uint32_t* palette) {
  State& s = S();
  s.out = buffer && palette ? buffer : nullptr;
  s.palette = s.out ? palette : nullptr;
  s.row = nullptr;
  Ctx().nearest.clear();
  if (!s.out) return;
  Paint(kIndex);
  SetFlat(0, 0);
  COMPO_set_span_functions(NoRow, NoSpan, NoBlock);
}

void CLUTCOMP_set_index(int index, int alpha) {
  Paint(kIndex);
  SetFlat(index, alpha);
  Install();
}

void CLUTCOMP_set_index_image(LWQ_TBitmap* bitmap, const std::uint32_t* indexes) {
  Image(kIndexImage, bitmap, indexes);
}

void CLUTCOMP_set_colour_image(LWQ_TBitmap* bitmap, const std::uint32_t* colours) {
  Image(kColourImage, bitmap, colours);
}

void CLUTCOMP_set_buffer_paint(VISU_BUFFER* buffer) {
  Paint(kBuffer);
  S().paint = buffer;
  Install();
}

void CLUTCOMP_set_opacity(int opacity) {
  State& s = S();
  s.opacity = std::clamp(opacity, 0, 255);
  s.maskFlag = 0;
  Install();
}

void CLUTCOMP_set_mask(LWQ_TBitmap* mask, const std::uint8_t* table) {
  State& s = S();
  s.mask = mask;
  s.maskTable = table ? table : VISU_identity_table();
  s.maskFlag = 1;
  Install();
}

int CLUTCOMP_nearest(std::uint32_t rgb) { return Nearest(S().palette, rgb); }

void CLUTCOMP_push() {
  if (Ctx().depth >= 16) LWQ_Raise("clutcomp", __LINE__, 4198);
  State& saved = Ctx().stack[Ctx().depth++];
  saved = S();
  saved.row = nullptr;
}

void CLUTCOMP_pop() {
  if (Ctx().depth <= 0) LWQ_Raise("clutcomp", __LINE__, 4198);
  // The span functions come back with the compositor context's own pop.
  const State v = Ctx().stack[--Ctx().depth];
  if (v.palette != S().palette) Ctx().nearest.clear();
  S() = v;
}

int CLUTCOMP_depth() { return Ctx().depth; }

void CLUTCOMP_flush() {
  S() = State{};
  Ctx().nearest.clear();
}

void CLUTCOMP_reset() {
  CLUTCOMP_flush();
  Ctx().depth = 0;
}

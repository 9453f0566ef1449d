// The RGBA compositor: span functions over premultiplied 32-bit pixels.
#include "compositing/rgbacomp.h"

#include <algorithm>

#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "tools/rendercontext.h"

namespace {

struct State {
  VISU_BUFFER* out = nullptr;
  int s = 0, m = 0;
  int kind = kRGBACOMP_Colour;
  std::uint8_t colour[4] = {};  // c2, c1, c0, alpha (the word's bytes from the lowest)
  std::uint32_t word = 0;
  VISU_BUFFER* paint = nullptr;
  LWQ_TBitmap* index = nullptr;
  const std::uint32_t* table = nullptr;
  std::uint32_t own[256] = {};
  LWQ_TBitmap* mask = nullptr;
  const std::uint8_t* maskTable = nullptr;
  int maskFlag = 0;
  int opacity = 255;
  int overprint = 0;
  // The current row.
  std::uint32_t* row = nullptr;
  int rowNumber = 0;
};
struct Saved {
  int overprint, kind, maskFlag;
  VISU_BUFFER* out;
  VISU_BUFFER* paint;
  LWQ_TBitmap* index;
  LWQ_TBitmap* mask;
  const std::uint32_t* table;
  const std::uint8_t* maskTable;
  int s;
  std::uint8_t colour[4];
  int opacity;
};
// The compositor's state and its save stack: one per render context (the calling thread's
// render).
struct Own {
  State state;
  Saved stack[16];
  int depth = 0;
};
Own& Ctx() { return RENDER_context_part<Own>(kRENDER_PartRgbaCompositor); }
State& S() { return Ctx().state; }

inline const std::uint8_t* Mul(unsigned i) { return LWQ_ProductTable() + (std::size_t(i) << 8); }
inline unsigned Byte(std::uint32_t v, int i) { return (v >> (8 * i)) & 255u; }

// The pixel rule for weight k, then the overprint combination with the old pixel.
inline std::uint32_t Rule(std::uint32_t p, std::uint32_t d, unsigned k, int overprint) {
  const unsigned w = Mul(k)[p >> 24];
  std::uint32_t r;
  if (w == 0) return d;
  if (w == 255) {
    r = p;
  } else {
    const std::uint8_t* inv = Mul(255 - w);
    const std::uint8_t* kp = Mul(k);
    r = 0;
    for (int i = 0; i < 4; ++i) r |= std::uint32_t(std::min(inv[Byte(d, i)] + kp[Byte(p, i)], 255)) << (8 * i);
  }
  if (!overprint) return r;
  const unsigned da = d >> 24, ra = r >> 24;
  if (da == 0) return r;
  std::uint32_t o = std::uint32_t(ra) << 24;
  for (int i = 0; i < 3; ++i) {
    const unsigned rc = Byte(r, i), dc = Byte(d, i);
    const unsigned limit = da == 255 ? dc : unsigned(std::clamp(int(dc) + int(ra) - int(da), 0, 255));
    o |= std::uint32_t(std::min(rc, limit)) << (8 * i);
  }
  return o;
}

// A pixel of a 32-bit source at (row, column) of its own box; false outside it.
inline bool BufferPixel(const VISU_BUFFER* b, int r, int c, std::uint32_t* p) {
  if (r < b->y0 || r >= b->y1 || c < b->x0 || c >= b->x1) return false;
  *p = b->pixels[std::size_t(r - b->y0) * std::size_t(b->x1 - b->x0) + std::size_t(c - b->x0)];
  return true;
}

// The paint pixel and weight at a source position; false when there is none.
inline bool Source(const State& s, int sr, int sc, std::uint32_t* p, unsigned* k) {
  if (s.kind == kRGBACOMP_Colour) {
    *p = s.word;
    *k = 255;
    return true;
  }
  if (s.kind == kRGBACOMP_Buffer) {
    if (!BufferPixel(s.paint, sr, sc, p)) return false;
    *k = unsigned(s.opacity);
  } else {
    unsigned i;
    if (!VISU_sample(s.index, sr, sc, &i)) return false;
    *p = s.table[i];
    *k = 255;
  }
  if (s.maskFlag) {
    unsigned v;
    if (!VISU_sample(s.mask, sr, sc, &v)) return false;
    *k = s.maskTable[v];
  }
  return true;
}

void Row(int row) {
  State& s = S();
  s.row = VISU_row(s.out, row);
  s.rowNumber = row;
}

// Clips a span to the output buffer; false when nothing is left or no row is current.
inline bool ClipSpan(const State& s, int* first, int* last) {
  if (!s.row) return false;
  *first = std::max(*first, s.out->x0);
  *last = std::min(*last, s.out->x1 - 1);
  return *first <= *last;
}

void NoRow(int) {}
void NoSpan(int, int) {}
int NoBlock(LWQ_TBitmap*, int, int, int, int) { return 0; }

void FillSpan(int first, int last) {
  State& s = S();
  if (!ClipSpan(s, &first, &last)) return;
  std::fill(s.row + (first - s.out->x0), s.row + (last - s.out->x0) + 1, s.word);
}

void OverSpan(int first, int last) {
  State& s = S();
  if (!ClipSpan(s, &first, &last)) return;
  const std::uint8_t* inv = Mul(255u - s.colour[3]);
  const std::uint32_t p = s.word;
  for (std::uint32_t* d = s.row + (first - s.out->x0); first <= last; ++first, ++d) {
    const std::uint32_t v = *d;
    // A colour that is not premultiplied cannot carry into the next channel.
    *d = std::min(Byte(p, 0) + inv[Byte(v, 0)], 255u) | std::min(Byte(p, 1) + inv[Byte(v, 1)], 255u) << 8 |
         std::min(Byte(p, 2) + inv[Byte(v, 2)], 255u) << 16 | std::min(Byte(p, 3) + inv[Byte(v, 3)], 255u) << 24;
  }
}

void ColourOverprintSpan(int first, int last) {
  State& s = S();
  if (!ClipSpan(s, &first, &last)) return;
  for (std::uint32_t* d = s.row + (first - s.out->x0); first <= last; ++first, ++d) *d = Rule(s.word, *d, 255, 1);
}

// Buffer and index paints, with or without mask: the source column follows the destination
// column as described in the header (a new source pixel after every column whose offset from
// the buffer's first column has its lowest s bits set).
void SourceSpan(int first, int last) {
  State& s = S();
  if (!ClipSpan(s, &first, &last)) return;
  const int sr = s.rowNumber >> s.s;
  int sc = first >> s.s;
  std::uint32_t* d = s.row + (first - s.out->x0);
  for (int c = first; c <= last; ++c, ++d) {
    std::uint32_t p;
    unsigned k;
    if (Source(s, sr, sc, &p, &k)) *d = Rule(p, *d, k, s.overprint);
    if (((c - s.out->x0) & s.m) == s.m) ++sc;
  }
}

// Block calls: an 8-bit coverage bitmap over an inclusive rectangle.
int Block(LWQ_TBitmap* coverage, int firstRow, int lastRow, int firstColumn, int lastColumn) {
  State& s = S();
  VISU_for_coverage(s.out, coverage, firstRow, lastRow, firstColumn, lastColumn,
                    [&](int r, int c, std::uint32_t* d, unsigned v) {
                      std::uint32_t p;
                      unsigned k;
                      if (!Source(s, r >> s.s, c >> s.s, &p, &k)) return;
                      // Colour: k = v; buffer: MUL[v][opacity]; masked buffer: MUL[v][mask table[mask]].
                      *d = Rule(p, *d, s.kind == kRGBACOMP_Colour ? v : Mul(v)[k], s.overprint);
                    });
  return 1;
}

int IndexBlock(LWQ_TBitmap*, int, int, int, int) { LWQ_Raise("rgbacomp", __LINE__, kLWQ_ErrorAssertion); }

void Install() {
  State& s = S();
  LWQ_TSpanFunction span = NoSpan;
  LWQ_TBlockFunction block = NoBlock;
  LWQ_TRowFunction row = Row;
  switch (s.kind) {
    case kRGBACOMP_Colour:
      if (s.colour[3] == 0) {
        row = NoRow;
      } else {
        span = s.overprint ? ColourOverprintSpan : s.colour[3] == 255 ? FillSpan : OverSpan;
        block = Block;
      }
      break;
    case kRGBACOMP_Buffer:
      if (!s.paint || !s.paint->pixels || (!s.maskFlag && s.opacity == 0)) {
        row = NoRow;
      } else {
        span = SourceSpan;
        block = Block;
      }
      break;
    default:
      if (!s.index || s.index->kind != kLWQ_BitmapBytes || !s.table) {
        row = NoRow;
      } else {
        span = SourceSpan;
        block = IndexBlock;
      }
      break;
  }
  if (s.maskFlag && (!s.mask || s.mask->kind != kLWQ_BitmapBytes)) {
    row = NoRow;
    span = NoSpan;
    block = NoBlock;
  }
  COMPO_set_span_functions(row, span, block);
}

void SetColourBytes(int c0, int c1, int c2, int alpha) {
  State& s = S();
  s.colour[0] = std::uint8_t(c2);
  s.colour[1] = std::uint8_t(c1);
  s.colour[2] = std::uint8_t(c0);
  s.colour[3] = std::uint8_t(alpha);
  s.word = std::uint32_t(s.colour[3]) << 24 | std::uint32_t(s.colour[2]) << 16 | std::uint32_t(s.colour[1]) << 8 |
           s.colour[0];
}

std::uint32_t Scale(std::uint32_t p, unsigned k) {
  const std::uint8_t* t = Mul(k);
  return std::uint32_t(t[Byte(p, 0)]) | std::uint32_t(t[Byte(p, 1)]) << 8 | std::uint32_t(t[Byte(p, 2)]) << 16 |
         std::uint32_t(t[Byte(p, 3)]) << 24;
}

}  // namespace

void RGBACOMP_set_buffer(VISU_BUFFER* buffer) {
  State& s = S();
  s.out = buffer;
  s.row = nullptr;
  if (!buffer) return;
  s.kind = kRGBACOMP_Colour;
  SetColourBytes(0, 0, 0, 0);
  s.opacity = 255;
  s.maskFlag = 0;
  s.overprint = 0;
  COMPO_set_span_functions(NoRow, NoSpan, NoBlock);
}

void RGBACOMP_set_source_shift(int level) {
  State& s = S();
  s.s = std::clamp(level, 0, 16);
  s.m = (1 << s.s) - 1;
}

void RGBACOMP_set_colour(int c0, int c1, int c2, int alpha, int overprint) {
  State& s = S();
  s.kind = kRGBACOMP_Colour;
  SetColourBytes(c0 & 255, c1 & 255, c2 & 255, alpha & 255);
  s.opacity = 255;
  s.maskFlag = 0;
  s.overprint = overprint != 0;
  Install();
}

void RGBACOMP_set_buffer_paint(VISU_BUFFER* buffer, int overprint) {
  State& s = S();
  s.kind = kRGBACOMP_Buffer;
  s.paint = buffer;
  s.opacity = 255;
  s.maskFlag = 0;
  s.overprint = overprint != 0;
  Install();
}

void RGBACOMP_set_index_image(LWQ_TBitmap* bitmap, const std::uint32_t* table, int overprint) {
  State& s = S();
  s.kind = kRGBACOMP_Index;
  s.index = bitmap;
  s.table = table;
  s.opacity = 255;
  s.maskFlag = 0;
  s.overprint = overprint != 0;
  Install();
}

void RGBACOMP_set_opacity(int opacity) {
  State& s = S();
  opacity = std::clamp(opacity, 0, 255);
  s.maskFlag = 0;
  switch (s.kind) {
    case kRGBACOMP_Colour: {
      const std::uint8_t* t = Mul(unsigned(opacity));
      SetColourBytes(t[s.colour[2]], t[s.colour[1]], t[s.colour[0]], t[s.colour[3]]);
      s.opacity = 255;
      break;
    }
    case kRGBACOMP_Buffer:
      s.opacity = opacity;
      break;
    default:
      if (s.table) {
        for (int i = 0; i < 256; ++i) s.own[i] = Scale(s.table[i], unsigned(opacity));
        s.table = s.own;
      }
      s.opacity = 255;
      break;
  }
  Install();
}

void RGBACOMP_set_mask(LWQ_TBitmap* mask, const std::uint8_t* table) {
  State& s = S();
  if (!table) table = VISU_identity_table();
  if (s.kind == kRGBACOMP_Colour) {
    for (int i = 0; i < 256; ++i) s.own[i] = Scale(s.word, table[i]);
    s.kind = kRGBACOMP_Index;
    s.index = mask;
    s.table = s.own;
    s.maskFlag = 0;
  } else {
    s.mask = mask;
    s.maskTable = table;
    s.maskFlag = 1;
  }
  Install();
}

void RGBACOMP_push() {
  if (Ctx().depth >= 16) LWQ_Raise("rgbacomp", __LINE__, 4198);
  const State& s = S();
  Saved& v = Ctx().stack[Ctx().depth++];
  v.overprint = s.overprint;
  v.kind = s.kind;
  v.maskFlag = s.maskFlag;
  v.out = s.out;
  v.paint = s.paint;
  v.index = s.index;
  v.mask = s.mask;
  v.table = s.table;
  v.maskTable = s.maskTable;
  v.s = s.s;
  std::copy_n(s.colour, 4, v.colour);
  v.opacity = s.opacity;
}

void RGBACOMP_pop() {
  if (Ctx().depth <= 0) LWQ_Raise("rgbacomp", __LINE__, 4198);
  const Saved v = Ctx().stack[--Ctx().depth];
  RGBACOMP_set_buffer(v.out);
  switch (v.kind) {
    case kRGBACOMP_Colour:
      RGBACOMP_set_colour(v.colour[2], v.colour[1], v.colour[0], v.colour[3], v.overprint);
      break;
    case kRGBACOMP_Buffer:
      RGBACOMP_set_buffer_paint(v.paint, v.overprint);
      break;
    default:
      RGBACOMP_set_index_image(v.index, v.table, v.overprint);
      break;
  }
  if (v.maskFlag)
    RGBACOMP_set_mask(v.mask, v.maskTable);
  else
    RGBACOMP_set_opacity(v.opacity);
  RGBACOMP_set_source_shift(v.s);
}

int RGBACOMP_depth() { return Ctx().depth; }

// The end of a render: the output and every paint source (a buffer, an index image, a mask) are
// the caller's and may be freed once it returns, so none of them is kept. A later push would
// save them and its pop would install them again, reading freed memory.
void RGBACOMP_flush() {
  State& s = S();
  s.out = nullptr;
  s.row = nullptr;
  s.kind = kRGBACOMP_Colour;
  s.paint = nullptr;
  s.index = nullptr;
  s.table = nullptr;
  s.mask = nullptr;
  s.maskTable = nullptr;
  s.maskFlag = 0;
  SetColourBytes(0, 0, 0, 0);
  s.opacity = 255;
  s.overprint = 0;
}

// A fresh compositor: nothing bound, nothing saved.
void RGBACOMP_reset() {
  RGBACOMP_flush();
  Ctx().depth = 0;
  RGBACOMP_set_source_shift(0);
}

int RGBACOMP_paint_kind() { return S().kind; }
std::uint32_t RGBACOMP_colour_word() { return S().word; }

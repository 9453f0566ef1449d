// Internal images and their pixel store.
#include "compositing/ict.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "containers/kheap.h"
#include "model/ink.h"
#include "model/ptra.h"

// ---------------------------------------------------------------- the pixel store

LWQ_TImageHandle* LWQ_ImageNew(int planes, int rows, int columns, int bits) {
  if (planes < 1 || rows < 1 || columns < 1) return nullptr;
  const int b = bits == 1 ? 1 : 8;
  const std::int64_t row_bytes = b == 1 ? (static_cast<std::int64_t>(columns) + 7) / 8 : columns;
  if (row_bytes * rows > kLWQ_ImageMaxBytes / planes) return nullptr;
  LWQ_TImageHandle* h = new (std::nothrow) LWQ_TImageHandle;
  if (!h) return nullptr;
  try {
    h->planes = planes;
    h->rows = rows;
    h->columns = columns;
    h->bits = b;
    h->row_bytes = static_cast<std::int32_t>(row_bytes);
    h->data.resize(static_cast<std::size_t>(planes));
    for (auto& p : h->data) p.assign(static_cast<std::size_t>(row_bytes * rows), 0);
  } catch (const std::bad_alloc&) {
    delete h;
    return nullptr;
  }
  return h;
}

LWQ_TImageHandle* LWQ_ImageCopy(const LWQ_TImageHandle* h) {
  if (!h) return nullptr;
  try {
    return new LWQ_TImageHandle(*h);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void LWQ_ImageDelete(LWQ_TImageHandle** h) {
  if (!h) return;
  delete *h;
  *h = nullptr;
}

// ---------------------------------------------------------------- creation

namespace {

INK* ImageInk(INK* ink) {
  if (!ink) return nullptr;
  ink->state |= INK_IMAGE;
  return ink;
}

PTRA* CopyInks(PTRA* source) {
  PTRA* out = PTRA_new(4);
  for (int i = 0; i < PTRA_count(source); ++i) {
    INK* ink = static_cast<INK*>(PTRA_get(source, i));
    PTRA_push(out, ink ? ImageInk(INK_copy(ink)) : nullptr);
  }
  return out;
}

void ReleaseInks(PTRA** inks) {
  if (!*inks) return;
  for (int i = 0; i < PTRA_count(*inks); ++i) {
    INK* ink = static_cast<INK*>(PTRA_get(*inks, i));
    PTRA_set(*inks, i, nullptr);
    if (ink) INK_release(&ink);
  }
  PTRA_delete(inks);
}

}  // namespace

ICT_Image* ICT_init(ICT_Image* r, int vsize, int hsize, int upi, int rows, int columns, int mode, int bits, PTRA* inks,
                    int premultiplied, int vref, int href, int contone, int copydot) {
  if (!r) return nullptr;
  *r = ICT_Image{};
  r->vsize = vsize;
  r->hsize = hsize;
  r->units_per_inch = upi;
  r->vsize_mm = upi ? vsize * 25.4 / upi : 0.0;
  r->hsize_mm = upi ? hsize * 25.4 / upi : 0.0;
  r->mode = mode;
  r->vref = vref == kICT_DefaultVref ? vsize : vref;
  r->href = href;
  r->premultiplied = premultiplied ? 1 : 0;
  r->contone = contone ? 1 : 0;
  r->copydot = copydot ? 1 : 0;
  switch (mode & ICT_MODEL_MASK) {
    case 0:
      r->colour_planes = 1;
      break;
    case 1:
      if (inks) {
        r->inks = CopyInks(inks);
        r->colour_planes = PTRA_count(inks);
      }
      break;
    case 3:
      r->colour_planes = 3;
      break;
    case 4: {
      r->inks = PTRA_new(4);
      for (const char* name : {"C", "M", "Y", "K"}) PTRA_push(r->inks, ImageInk(INK_create_process(name)));
      r->colour_planes = 4;
      break;
    }
    default:
      break;
  }
  const int planes = r->colour_planes + ((mode & ICT_MODE_ALPHA) ? 1 : 0);
  r->pixels = LWQ_ImageNew(planes, rows, columns, bits);
  return r;
}

ICT_Image* ICT_new(int vsize, int hsize, int upi, int rows, int columns, int mode, int bits, PTRA* inks, int contone,
                   int copydot) {
  ICT_Image* r = new (std::nothrow) ICT_Image;
  if (!r) return nullptr;
  try {
    ICT_init(r, vsize, hsize, upi, rows, columns, mode, bits, inks, 1, kICT_DefaultVref, 0, contone, copydot);
  } catch (...) {
    ICT_clear(r);
    delete r;
    throw;
  }
  // An image whose pixels could not be held is no image.
  if (!r->pixels && r->colour_planes + ((mode & ICT_MODE_ALPHA) ? 1 : 0) > 0 && rows > 0 && columns > 0) {
    ICT_delete(&r);
    return nullptr;
  }
  return r;
}

ICT_Image* ICT_copy(const ICT_Image* image) {
  if (!image) return nullptr;
  ICT_Image* r = new (std::nothrow) ICT_Image(*image);
  if (!r) return nullptr;
  r->inks = image->inks ? CopyInks(image->inks) : nullptr;
  r->pixels = image->pixels ? LWQ_ImageCopy(image->pixels) : nullptr;
  if (image->pixels && !r->pixels) {
    ICT_delete(&r);
    return nullptr;
  }
  return r;
}

void ICT_clear(ICT_Image* image) {
  if (!image) return;
  ReleaseInks(&image->inks);
  LWQ_ImageDelete(&image->pixels);
}

void ICT_delete(ICT_Image** image) {
  if (!image || !*image) return;
  ICT_clear(*image);
  delete *image;
  *image = nullptr;
}

// ---------------------------------------------------------------- accessors

int ICT_get_mode(const ICT_Image* i) { return i ? i->mode : -1; }
int ICT_get_bits(const ICT_Image* i) { return i ? (i->pixels ? i->pixels->bits : 8) : -1; }
int ICT_get_width(const ICT_Image* i) { return i ? (i->pixels ? i->pixels->columns : 0) : -1; }
int ICT_get_height(const ICT_Image* i) { return i ? (i->pixels ? i->pixels->rows : 0) : -1; }
int ICT_get_planes(const ICT_Image* i) { return i ? (i->pixels ? i->pixels->planes : 0) : -1; }
int ICT_get_colour_planes(const ICT_Image* i) { return i ? i->colour_planes : -1; }
int ICT_get_vsize(const ICT_Image* i) { return i ? i->vsize : -1; }
int ICT_get_hsize(const ICT_Image* i) { return i ? i->hsize : -1; }
int ICT_get_units_per_inch(const ICT_Image* i) { return i ? i->units_per_inch : -1; }
int ICT_get_vref(const ICT_Image* i) { return i ? i->vref : -1; }
int ICT_get_href(const ICT_Image* i) { return i ? i->href : -1; }
int ICT_get_ink_count(const ICT_Image* i) { return i && i->inks ? PTRA_count(i->inks) : 0; }
INK* ICT_get_ink(const ICT_Image* i, int index) {
  if (!i || !i->inks || index < 0 || index >= PTRA_count(i->inks)) return nullptr;
  return static_cast<INK*>(PTRA_get(i->inks, index));
}
int ICT_is_premultiplied(const ICT_Image* i) { return i ? i->premultiplied : 0; }
int ICT_is_copydot(const ICT_Image* i) { return i ? i->copydot : 0; }
int ICT_is_contone(const ICT_Image* i) { return i ? i->contone : 0; }

// ---------------------------------------------------------------- headers

namespace {

void PutWord(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLong(std::uint8_t* p, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The fields both headers share (offsets of the CT/LP header).
void FillCommon(const ICT_Image* i, std::uint8_t* h, std::uint16_t ident, int level, std::uint32_t flags) {
  std::memset(h, 0, 512);
  PutWord(h + 0, ident);
  PutWord(h + 2, 6);
  PutWord(h + 4, static_cast<std::uint32_t>(level) & 0xFFFF);
  PutWord(h + 6, 5);
  const int inks = ICT_get_ink_count(i);
  PutWord(h + 10, static_cast<std::uint32_t>(inks));
  PutLong(h + 16, i->units_per_inch);
  PutLong(h + 20, i->units_per_inch);
  PutLong(h + 24, i->vsize);
  PutLong(h + 28, i->hsize);
  PutLong(h + 32, ICT_get_height(i));
  PutLong(h + 36, ICT_get_width(i));
  PutLong(h + 40, inks);
  if (i->vref != i->vsize || i->href != 0) {
    flags |= 0x8000;
    PutLong(h + 48, i->vref);
    PutLong(h + 52, i->href);
  }
  PutWord(h + 8, flags);
}

}  // namespace

bool ICT_fill_ct_header(const ICT_Image* i, std::uint8_t* h) {
  if (!i || !h) return false;
  FillCommon(i, h, 0x3149 /* "I1" */, i->mode, i->premultiplied ? 0x200u : 0u);
  return true;
}

bool ICT_fill_lp_header(const ICT_Image* i, std::uint8_t* h) {
  if (!i || !h) return false;
  if (ICT_get_bits(i) != 1 && i->mode != 0) return false;
  FillCommon(i, h, 0x3148 /* "H1" */, 0, 0);
  PutLong(h + 44, -1);
  return true;
}

// ---------------------------------------------------------------- lines

namespace {

struct Target {
  int row, column;
};

// Where sample k of line `line` lands for the orientation code.
Target Land(int code, int line, int k, int H, int W) {
  switch (code) {
    case 1:
      return {H - 1 - k, line};
    case 2:
      return {H - 1 - line, W - 1 - k};
    case 3:
      return {k, W - 1 - line};
    case 4:
      return {line, W - 1 - k};
    case 5:
      return {H - 1 - k, W - 1 - line};
    case 6:
      return {H - 1 - line, k};
    case 7:
      return {k, line};
    default:
      return {line, k};
  }
}

// The line's length and whether the line index exists for the code.
bool LineOf(const LWQ_TImageHandle* h, int code, int line, int* n) {
  if (code < 0 || code > 7) return false;
  const bool odd = code & 1;
  *n = odd ? h->rows : h->columns;
  return line >= 0 && line < (odd ? h->columns : h->rows);
}

bool GetBit(const LWQ_TImageHandle* h, int plane, int row, int column) {
  const std::uint8_t b =
      h->data[static_cast<std::size_t>(plane)][static_cast<std::size_t>(row) * h->row_bytes + column / 8];
  return (b >> (7 - column % 8)) & 1;
}
void SetBit(LWQ_TImageHandle* h, int plane, int row, int column, bool on) {
  std::uint8_t& b = h->data[static_cast<std::size_t>(plane)][static_cast<std::size_t>(row) * h->row_bytes + column / 8];
  const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (column % 8));
  b = on ? (b | mask) : (b & ~mask);
}
std::uint8_t& Byte(LWQ_TImageHandle* h, int plane, int row, int column) {
  return h->data[static_cast<std::size_t>(plane)][static_cast<std::size_t>(row) * h->row_bytes + column];
}

// The planes a call addresses (plane counted from 1, below 1 all).
bool Planes(const LWQ_TImageHandle* h, int plane, int* first, int* count) {
  if (plane < 1) {
    *first = 0;
    *count = h->planes;
    return true;
  }
  if (plane > h->planes) return false;
  *first = plane - 1;
  *count = 1;
  return true;
}

}  // namespace

bool ICT_get_bit_line(const ICT_Image* i, int row, int plane, std::uint8_t* buffer) {
  if (!i || !i->pixels || !buffer || i->pixels->bits != 1) return false;
  const LWQ_TImageHandle* h = i->pixels;
  if (plane < 1 && h->planes != 1) return false;
  if (row < 0 || row >= h->rows || plane > h->planes) return false;
  const int p = plane < 1 ? 0 : plane - 1;
  std::memcpy(buffer, h->data[static_cast<std::size_t>(p)].data() + static_cast<std::size_t>(row) * h->row_bytes,
              static_cast<std::size_t>(h->row_bytes));
  return true;
}

std::uint8_t ICT_product(std::uint8_t s, std::uint8_t a) {
  return static_cast<std::uint8_t>((static_cast<unsigned>(s) * a + 127) / 255);
}
std::uint8_t ICT_quotient(std::uint8_t s, std::uint8_t a) {
  if (s == 0) return 0;
  if (s >= a) return 255;
  return static_cast<std::uint8_t>((2u * s * 255u + a) / (2u * a));
}

bool ICT_get_byte_line(const ICT_Image* i, int row, int plane, int premultiplied, std::uint8_t* buffer) {
  if (!i || !i->pixels || !buffer) return false;
  const LWQ_TImageHandle* h = i->pixels;
  int first = 0, count = 0;
  if (row < 0 || row >= h->rows || !Planes(h, plane, &first, &count)) return false;
  const int W = h->columns;
  for (int p = 0; p < count; ++p) {
    std::uint8_t* out = buffer + static_cast<std::size_t>(p) * W;
    if (h->bits == 1) {
      for (int x = 0; x < W; ++x) out[x] = GetBit(h, first + p, row, x) ? 255 : 0;
    } else {
      std::memcpy(out,
                  h->data[static_cast<std::size_t>(first + p)].data() + static_cast<std::size_t>(row) * h->row_bytes,
                  static_cast<std::size_t>(W));
    }
  }
  // Alpha correction of the colour samples read.
  const bool alpha = (i->mode & ICT_MODE_ALPHA) && h->planes > i->colour_planes;
  const bool all = plane < 1;
  if (!alpha || (!all && plane > i->colour_planes)) return true;
  const bool want = premultiplied != 0;
  if (want == (i->premultiplied != 0)) return true;
  std::vector<std::uint8_t> temporary;
  const std::uint8_t* a;
  if (all) {
    a = buffer + static_cast<std::size_t>(h->planes - 1) * W;
  } else {
    temporary.resize(static_cast<std::size_t>(W));
    if (!ICT_get_byte_line(i, row, i->colour_planes + 1, premultiplied, temporary.data())) return false;
    a = temporary.data();
  }
  const int planes = all ? i->colour_planes : 1;
  for (int p = 0; p < planes; ++p) {
    std::uint8_t* s = buffer + static_cast<std::size_t>(p) * W;
    for (int x = 0; x < W; ++x) {
      if (a[x] == 0)
        s[x] = 0;
      else if (a[x] != 255)
        s[x] = want ? ICT_product(s[x], a[x]) : ICT_quotient(s[x], a[x]);
    }
  }
  return true;
}

bool ICT_put_bit_line(ICT_Image* i, const std::uint8_t* buffer, int line, int plane, int code) {
  if (!i || !i->pixels || !buffer || i->pixels->bits != 1) return false;
  LWQ_TImageHandle* h = i->pixels;
  if (plane < 1 && h->planes != 1) return false;
  if (plane > h->planes) return false;
  int n = 0;
  if (!LineOf(h, code, line, &n)) return false;
  const int p = plane < 1 ? 0 : plane - 1;
  for (int k = 0; k < n; ++k) {
    const Target t = Land(code, line, k, h->rows, h->columns);
    SetBit(h, p, t.row, t.column, (buffer[k / 8] >> (7 - k % 8)) & 1);
  }
  return true;
}

bool ICT_put_byte_line(ICT_Image* i, const std::uint8_t* buffer, int line, int plane, int code) {
  if (!i || !i->pixels || !buffer || i->pixels->bits != 8) return false;
  LWQ_TImageHandle* h = i->pixels;
  int first = 0, count = 0, n = 0;
  if (!Planes(h, plane, &first, &count) || !LineOf(h, code, line, &n)) return false;
  for (int p = 0; p < count; ++p) {
    const std::uint8_t* in = buffer + static_cast<std::size_t>(p) * n;
    if (code == 0) {
      std::memcpy(&Byte(h, first + p, line, 0), in, static_cast<std::size_t>(n));
      continue;
    }
    for (int k = 0; k < n; ++k) {
      const Target t = Land(code, line, k, h->rows, h->columns);
      Byte(h, first + p, t.row, t.column) = in[k];
    }
  }
  return true;
}

bool ICT_put_bgra_line(ICT_Image* i, const std::uint8_t* pixels, int line, int code) {
  if (!i || !i->pixels || !pixels || i->pixels->bits != 8) return false;
  LWQ_TImageHandle* h = i->pixels;
  int n = 0;
  if (!LineOf(h, code, line, &n)) return false;
  // The planar work line; kept per thread (the whole process has one per thread).
  thread_local std::vector<std::uint8_t> work;
  if (work.size() != static_cast<std::size_t>(4) * n) work.assign(static_cast<std::size_t>(4) * n, 0);
  static constexpr int kByteOfPlane[4] = {2, 1, 0, 3};
  const int planes = std::min(4, h->planes);
  for (int p = 0; p < planes; ++p)
    for (int k = 0; k < n; ++k) work[static_cast<std::size_t>(p) * n + k] = pixels[4 * k + kByteOfPlane[p]];
  for (int p = 0; p < planes; ++p)
    if (!ICT_put_byte_line(i, work.data() + static_cast<std::size_t>(p) * n, line, p + 1, code)) return false;
  return true;
}

bool ICT_get_pixel(const ICT_Image* i, std::uint8_t* value, LWQ_FPoint point, int plane, const LWQ_TMatrix* matrix,
                   int clamp) {
  if (!i || !i->pixels) return false;
  const LWQ_TImageHandle* h = i->pixels;
  if (plane < 0 || plane >= h->planes) return false;
  LWQ_TMatrix pixel{0.0, 0.0, i->hsize_mm / h->columns, 0.0, 0.0, i->vsize_mm / h->rows};
  LWQ_TMatrix product = pixel, inverse;
  if (matrix) LWQ_MatrixConcat(&product, &pixel, matrix);
  if (!LWQ_MatrixInvert(&inverse, &product)) return false;
  LWQ_FPoint p = point;
  LWQ_MatrixTransformPoint(&inverse, &p);
  int column = static_cast<int>(std::floor(p.x));
  int row = static_cast<int>(std::floor(p.y));
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  if (row < 0 || column < 0 || row >= h->rows || column >= h->columns) {
    if (!clamp) {
      if (value) *value = 0;
      return true;
    }
    row = std::clamp(row, 0, h->rows - 1);
    column = std::clamp(column, 0, h->columns - 1);
  }
  if (value)
    *value = h->bits == 1
                 ? (GetBit(h, plane, row, column) ? 255 : 0)
                 : h->data[static_cast<std::size_t>(plane)][static_cast<std::size_t>(row) * h->row_bytes + column];
  return true;
}

std::uint8_t ICT_kth_smallest(std::uint8_t* a, int count, int k) {
  if (!a || count <= 0) return 0;
  k = std::clamp(k, 0, count - 1);
  int left = 0, right = count - 1;
  while (left < right) {
    const std::uint8_t x = a[k];
    int i = left, j = right;
    do {
      while (a[i] < x) ++i;
      while (x < a[j]) --j;
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j < k) left = i;
    if (k < i) right = j;
  }
  return a[k];
}

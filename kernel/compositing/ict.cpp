// Internal images and their pixel store.
#include "compositing/ict.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "ADT/Exception.h"
#include "ZADaduBase/LWQMulDiv.h"
#include "containers/kheap.h"
#include "model/ink.h"
#include "model/ptra.h"

// ---------------------------------------------------------------- creation

namespace {

// Marks the ink in place and hands back the same pointer, so it is given only inks the image owns:
// fresh copies or newly created process inks.
INK* ImageInk(INK* ink) {
  if (!ink) return nullptr;
  ink->state |= INK_IMAGE;
  return ink;
}

PTRA* CopyInks(PTRA* source) {
  PTRA* out = PTRA_new(4);
  for (int i = 0; i < PTRA_count(source); ++i) {
    INK* ink = static_cast<INK*>(PTRA_get(source, i));
    // A null entry is pushed as null rather than skipped, so an ink's index keeps matching its
    // colour plane.
    PTRA_push(out, ink ? ImageInk(INK_copy(ink)) : nullptr);
  }
  return out;
}

void ReleaseInks(PTRA** inks) {
  if (!*inks) return;
  for (int i = 0; i < PTRA_count(*inks); ++i) {
    INK* ink = static_cast<INK*>(PTRA_get(*inks, i));
    // The slot is emptied before the ink is released, so the array does not keep a pointer to an
    // ink given up.
    PTRA_set(*inks, i, nullptr);
    if (ink) INK_release(&ink);
  }
  PTRA_delete(inks);
}

}  // namespace

// Fills a record the caller provides. Whatever the record held is overwritten without being
// released, so a record in use must go through ICT_clear first. The record is returned even when
// its pixel handle is null; ICT_new makes that check for heap images.
ICT_Image* ICT_init(ICT_Image* r, int vsize, int hsize, int upi, int rows, int columns, int mode, int bits, PTRA* inks,
                    int premultiplied, int vref, int href, int contone, int copydot) {
  if (!r) return nullptr;
  *r = ICT_Image{};
  r->vsize = vsize;
  r->hsize = hsize;
  r->units_per_inch = upi;
  // Sizes in millimetres: 3000 units at 300 per inch give 254 mm. Zero units per inch give a size
  // of 0 instead of a division by zero.
  r->vsize_mm = upi ? vsize * 25.4 / upi : 0.0;
  r->hsize_mm = upi ? hsize * 25.4 / upi : 0.0;
  r->mode = mode;
  // The default value puts the vertical reference at vsize. Together with a horizontal reference
  // of 0 this is the case in which the headers leave the reference fields out.
  r->vref = vref == kICT_DefaultVref ? vsize : vref;
  r->href = href;
  r->premultiplied = premultiplied ? 1 : 0;
  r->contone = contone ? 1 : 0;
  r->copydot = copydot ? 1 : 0;
  // The low four bits choose the colour planes. An ink image has one plane per entry of the
  // caller's array, null entries included, and none without an array; a model not listed here also
  // gets none.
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
      // The order of the names fixes which plane each ink belongs to: C is plane 0 and K is plane
      // 3.
      for (const char* name : {"C", "M", "Y", "K"}) PTRA_push(r->inks, ImageInk(INK_create_process(name)));
      r->colour_planes = 4;
      break;
    }
    default:
      break;
  }
  // The alpha plane is added after the colour planes, so its index equals colour_planes;
  // ICT_get_byte_line relies on that. Mode 0x13 gives 3 + 1 = 4 planes, mode 0x14 gives 5.
  const int planes = r->colour_planes + ((mode & ICT_MODE_ALPHA) ? 1 : 0);
  r->pixels = LWQ_ImageNew(planes, rows, columns, bits);
  return r;
}

// Heap images start as premultiplied, with the default vertical reference and a horizontal
// reference of 0. A caller that needs other values uses ICT_init. Running out of memory for the
// record gives null, while an exception from ICT_init is passed on after the clean-up.
ICT_Image* ICT_new(int vsize, int hsize, int upi, int rows, int columns, int mode, int bits, PTRA* inks, int contone,
                   int copydot) {
  ICT_Image* r = new (std::nothrow) ICT_Image;
  if (!r) return nullptr;
  try {
    ICT_init(r, vsize, hsize, upi, rows, columns, mode, bits, inks, 1, kICT_DefaultVref, 0, contone, copydot);
  } catch (...) {
    // The new record starts with indeterminate fields, but ICT_init empties it before it
    // allocates, so the pointers seen here are null or owned by the record.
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
  // The member-wise copy shares the source's inks and pixels for the moment. Both pointers must be
  // replaced before the copy can be deleted, or the source's data would be released with it.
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

// Releases the inks and pixels but leaves the scalar fields, so mode, sizes and colour_planes
// still answer for the old image afterwards. The record itself is not freed, which lets it live in
// the caller's storage.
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
// A record without pixels answers 8 bits here and 0 for width, height and planes; -1 is kept for a
// null image.
int ICT_get_bits(const ICT_Image* i) { return i ? (i->pixels ? i->pixels->Bits() : 8) : -1; }
int ICT_get_width(const ICT_Image* i) { return i ? (i->pixels ? i->pixels->Columns() : 0) : -1; }
int ICT_get_height(const ICT_Image* i) { return i ? (i->pixels ? i->pixels->Rows() : 0) : -1; }
int ICT_get_planes(const ICT_Image* i) { return i ? (i->pixels ? i->pixels->Planes() : 0) : -1; }
int ICT_get_colour_planes(const ICT_Image* i) { return i ? i->colour_planes : -1; }
int ICT_get_vsize(const ICT_Image* i) { return i ? i->vsize : -1; }
int ICT_get_hsize(const ICT_Image* i) { return i ? i->hsize : -1; }
int ICT_get_units_per_inch(const ICT_Image* i) { return i ? i->units_per_inch : -1; }
int ICT_get_vref(const ICT_Image* i) { return i ? i->vref : -1; }
int ICT_get_href(const ICT_Image* i) { return i ? i->href : -1; }
// A null image counts as having 0 inks here, not -1, so the result can bound a loop directly.
int ICT_get_ink_count(const ICT_Image* i) { return i && i->inks ? PTRA_count(i->inks) : 0; }
// The ink stays owned by the image and must not be released by the caller. Null can mean an index
// out of range or an entry that was null in the array given.
INK* ICT_get_ink(const ICT_Image* i, int index) {
  if (!i || !i->inks || index < 0 || index >= PTRA_count(i->inks)) return nullptr;
  return static_cast<INK*>(PTRA_get(i->inks, index));
}
int ICT_is_premultiplied(const ICT_Image* i) { return i ? i->premultiplied : 0; }
int ICT_is_copydot(const ICT_Image* i) { return i ? i->copydot : 0; }
int ICT_is_contone(const ICT_Image* i) { return i ? i->contone : 0; }
int ICT_has_preview(const ICT_Image* i) { return i ? i->preview : 0; }
// Sets the mark alone and touches no pixels. ICT_copy carries it over and ICT_init resets it to 0.
void ICT_set_preview(ICT_Image* i, int on) {
  if (i) i->preview = on ? 1 : 0;
}

// ---------------------------------------------------------------- headers

namespace {

// Stores the low 16 bits, low byte first, and drops the rest: 0x3149 becomes the bytes 0x49 0x31,
// which read "I1" in the file.
void PutWord(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLong(std::uint8_t* p, std::int32_t value) {
  // Going through unsigned gives negative values defined bytes: -1 is stored as four bytes of
  // 0xFF.
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The fields both headers share (offsets of the CT/LP header).
void FillCommon(const ICT_Image* i, std::uint8_t* h, std::uint16_t ident, int level, std::uint32_t flags) {
  // Fields that are not written below stay zero, and the caller's buffer must hold all 512 bytes.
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
  // The reference point is stored only when it differs from the default, and bit 0x8000 tells a
  // reader that the two fields are filled.
  if (i->vref != i->vsize || i->href != 0) {
    flags |= 0x8000;
    PutLong(h + 48, i->vref);
    PutLong(h + 52, i->href);
  }
  // The flags go in last because the reference test above may still add a bit to them.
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
  // Accepts a one-bit image of whatever mode, or an image of mode exactly 0 at other depths. The
  // alpha bit makes the mode non-zero, so an eight-bit grey image with alpha is refused.
  if (ICT_get_bits(i) != 1 && i->mode != 0) return false;
  FillCommon(i, h, 0x3148 /* "H1" */, 0, 0);
  PutLong(h + 44, -1);
  return true;
}

// ---------------------------------------------------------------- lines

namespace {

// A lock on one tile's data, released when it goes out of scope (also when a transfer raises).
class TileLock {
 public:
  TileLock(LWQ_TImageTile* tile, bool write) : fTile(tile) {
    // Both kinds of lock share one pointer, so the const is cast away for reading; code holding a
    // read lock must not write through Data().
    fData = write ? tile->LockForWrite() : const_cast<std::uint8_t*>(tile->LockForRead());
  }
  TileLock(const TileLock&) = delete;
  TileLock& operator=(const TileLock&) = delete;
  ~TileLock() {
    // A lock that gave no data is not unlocked. Callers test Data() for null before using it.
    if (fData) fTile->Unlock();
  }
  std::uint8_t* Data() const { return fData; }

 private:
  LWQ_TImageTile* fTile;
  std::uint8_t* fData;
};

// A written line: a row (even codes) or a column (odd codes) at `fixed`, its samples in reverse
// order for the reversed codes; n samples.
struct Orient {
  bool column, reversed;
  int fixed, n;
};

bool OrientOf(const LWQ_TImageHandle* h, int code, int line, Orient* o) {
  if (code < 0 || code > 7) return false;
  const int H = h->Rows(), W = h->Columns();
  o->column = code & 1;
  o->n = o->column ? H : W;
  // The limit depends on the direction: column lines are counted against the width, row lines
  // against the height.
  if (line < 0 || line >= (o->column ? W : H)) return false;
  if (!o->column) {
    o->fixed = (code == 2 || code == 6) ? H - 1 - line : line;
    o->reversed = code == 2 || code == 4;
  } else {
    o->fixed = (code == 3 || code == 5) ? W - 1 - line : line;
    o->reversed = code == 1 || code == 5;
  }
  return true;
}

// The planes a call addresses (plane counted from 1, below 1 all).
bool Planes(const LWQ_TImageHandle* h, int plane, int* first, int* count) {
  // The results are an index from 0 and a count, whereas the argument counts from 1: plane 3 gives
  // first 2 and count 1.
  if (plane < 1) {
    *first = 0;
    *count = h->Planes();
    return true;
  }
  if (plane > h->Planes()) return false;
  *first = plane - 1;
  *count = 1;
  return true;
}

// The leftmost sample is the highest bit of its byte: sample 10 is bit 0x20 of byte 1.
inline bool Bit(const std::uint8_t* bytes, int k) { return (bytes[k >> 3] >> (7 - (k & 7))) & 1; }
// The other seven bits of the byte are kept, which writing a column needs, as it changes a single
// bit in each row.
inline void SetBit(std::uint8_t* bytes, int k, bool on) {
  const auto mask = static_cast<std::uint8_t>(0x80 >> (k & 7));
  bytes[k >> 3] = on ? (bytes[k >> 3] | mask) : (bytes[k >> 3] & ~mask);
}

bool Covers(const LWQ_TImageTile* t, const Orient& o) {
  return o.column ? o.fixed >= t->firstColumn && o.fixed < t->firstColumn + t->Columns()
                  : o.fixed >= t->firstRow && o.fixed < t->firstRow + t->Rows();
}

// Writes a line of planes [first, first + count) tile by tile.
bool WriteLine(LWQ_TImageHandle* h, const std::uint8_t* buffer, const Orient& o, int first, int count) {
  const bool bits = h->Bits() == 1;
  const int H = h->Rows(), W = h->Columns();
  // The buffer holds the planes one after another, each one line long. A one-bit line is padded to
  // whole bytes, so 10 samples take 2 bytes.
  const std::size_t lineBytes = bits ? (static_cast<std::size_t>(o.n) + 7) / 8 : static_cast<std::size_t>(o.n);
  const int select = count == 1 ? first : -1;
  try {
    LWQ_TImageTileIterator it = o.column ? LWQ_TImageTileIterator(h, 0, H, o.fixed, o.fixed + 1, select)
                                         : LWQ_TImageTileIterator(h, o.fixed, o.fixed + 1, 0, W, select);
    LWQ_TImageTile* t = nullptr;
    while (it.Next(&t)) {
      // Tiles already visited keep what was written, so a false result can leave the line partly
      // changed.
      if (t->Bits() != h->Bits() || !Covers(t, o)) return false;
      TileLock lock(t, true);
      if (!lock.Data()) return false;
      const int ls = t->LineStride(), ps = t->PixelStride(), pls = t->PlaneStride();
      const int r0 = t->firstRow, c0 = t->firstColumn;
      // A tile may hold several planes, or planes outside the call, so the two ranges are
      // intersected. With planes 0 to 3 asked for and a tile holding plane 2 alone, the loop runs
      // for p = 2 and reads the buffer at 2 * lineBytes.
      const int from = std::max(first, t->firstPlane), to = std::min(first + count, t->firstPlane + t->Planes());
      for (int p = from; p < to; ++p) {
        const std::uint8_t* src = buffer + static_cast<std::size_t>(p - first) * lineBytes;
        std::uint8_t* base = lock.Data() + static_cast<std::ptrdiff_t>(p - t->firstPlane) * pls;
        if (!o.column) {
          std::uint8_t* row = base + static_cast<std::ptrdiff_t>(o.fixed - r0) * ls;
          const int columns = t->Columns();
          if (bits) {
            // Whole bytes can be copied only when the tile starts on a byte boundary of the line
            // and the order is forward. A tile at column 16 copies from source byte 2; one at
            // column 12 would need its bits shifted, so it goes sample by sample.
            if (!o.reversed && c0 % 8 == 0) {
              std::memcpy(row, src + c0 / 8, static_cast<std::size_t>(columns + 7) / 8);
            } else {
              for (int c = 0; c < columns; ++c) SetBit(row, c, Bit(src, o.reversed ? W - 1 - (c0 + c) : c0 + c));
            }
          } else if (!o.reversed && ps == 1) {
            std::memcpy(row, src + c0, static_cast<std::size_t>(columns));
          } else if (!o.reversed) {
            for (int c = 0; c < columns; ++c) row[static_cast<std::ptrdiff_t>(c) * ps] = src[c0 + c];
          } else {
            // The mirror is taken over the whole image width, not the tile's: with W = 100, the
            // first column of a tile at column 64 takes source sample 35.
            for (int c = 0; c < columns; ++c) row[static_cast<std::ptrdiff_t>(c) * ps] = src[W - 1 - (c0 + c)];
          }
        } else {
          const int cc = o.fixed - c0;
          for (int r = 0; r < t->Rows(); ++r) {
            // The buffer index follows the image row, so each tile picks its own stretch of the
            // column. With H = 50 and a reversed line, row 32 takes sample 17.
            const int k = o.reversed ? H - 1 - (r0 + r) : r0 + r;
            std::uint8_t* line = base + static_cast<std::ptrdiff_t>(r) * ls;
            if (bits)
              SetBit(line, cc, Bit(src, k));
            else
              line[static_cast<std::ptrdiff_t>(cc) * ps] = src[k];
          }
        }
      }
    }
  } catch (...) {
    // An exception from a tile transfer becomes a plain false; by then the lock's destructor has
    // released the tile.
    return false;
  }
  return true;
}

// Reads row `row` of planes [first, first + count): as bytes (one-bit samples as 0 or 255), or
// as packed bits (one-bit images only).
bool ReadRow(const LWQ_TImageHandle* h, int row, int first, int count, bool asBits, std::uint8_t* buffer) {
  const int W = h->Columns();
  const std::size_t lineBytes = asBits ? (static_cast<std::size_t>(W) + 7) / 8 : static_cast<std::size_t>(W);
  // Made only so that Covers can check that each tile contains the row.
  const Orient o{false, false, row, W};
  try {
    LWQ_TImageTileIterator it(h, row, row + 1, 0, W, count == 1 ? first : -1);
    LWQ_TImageTile* t = nullptr;
    while (it.Next(&t)) {
      if (t->Bits() != h->Bits() || !Covers(t, o)) return false;
      TileLock lock(t, false);
      if (!lock.Data()) return false;
      const int ls = t->LineStride(), ps = t->PixelStride(), pls = t->PlaneStride();
      const int c0 = t->firstColumn, columns = t->Columns();
      const int from = std::max(first, t->firstPlane), to = std::min(first + count, t->firstPlane + t->Planes());
      for (int p = from; p < to; ++p) {
        const std::uint8_t* src = lock.Data() + static_cast<std::ptrdiff_t>(p - t->firstPlane) * pls +
                                  static_cast<std::ptrdiff_t>(row - t->firstRow) * ls;
        std::uint8_t* out = buffer + static_cast<std::size_t>(p - first) * lineBytes;
        // The caller has to make sure the image is one-bit before asking for packed bits;
        // ICT_get_bit_line does.
        if (asBits) {
          if (c0 % 8 == 0) {
            std::memcpy(out + c0 / 8, src, static_cast<std::size_t>(columns + 7) / 8);
          } else {
            for (int c = 0; c < columns; ++c) SetBit(out, c0 + c, Bit(src, c));
          }
        } else if (t->Bits() == 1) {
          for (int c = 0; c < columns; ++c) out[c0 + c] = Bit(src, c) ? 255 : 0;
        } else if (ps == 1) {
          std::memcpy(out + c0, src, static_cast<std::size_t>(columns));
        } else if (ps == 0) {
          // With a pixel stride of zero a single stored byte stands for the tile's whole row, so
          // it is repeated over the columns.
          std::memset(out + c0, src[0], static_cast<std::size_t>(columns));
        } else {
          for (int c = 0; c < columns; ++c) out[c0 + c] = src[static_cast<std::ptrdiff_t>(c) * ps];
        }
      }
    }
  } catch (...) {
    return false;
  }
  return true;
}

// One sample (0 or 255 for one-bit images); false when the tile cannot be read.
bool Sample(const LWQ_TImageHandle* h, int row, int column, int plane, std::uint8_t* value) {
  LWQ_TImageTile* t = h->GetTile(row, column, plane);
  if (!t) return false;
  try {
    // The sample is copied out while the lock is held, as the data pointer is not used after the
    // unlock.
    TileLock lock(t, false);
    if (!lock.Data()) return false;
    const std::uint8_t* base = lock.Data() + static_cast<std::ptrdiff_t>(plane - t->firstPlane) * t->PlaneStride() +
                               static_cast<std::ptrdiff_t>(row - t->firstRow) * t->LineStride();
    const int c = column - t->firstColumn;
    *value = t->Bits() == 1 ? (Bit(base, c) ? 255 : 0) : base[static_cast<std::ptrdiff_t>(c) * t->PixelStride()];
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace

bool ICT_get_bit_line(const ICT_Image* i, int row, int plane, std::uint8_t* buffer) {
  if (!i || !i->pixels || !buffer || i->pixels->Bits() != 1) return false;
  const LWQ_TImageHandle* h = i->pixels;
  if (plane < 1 && h->Planes() != 1) return false;
  if (row < 0 || row >= h->Rows() || plane > h->Planes()) return false;
  return ReadRow(h, row, plane < 1 ? 0 : plane - 1, 1, true, buffer);
}

std::uint8_t ICT_product(std::uint8_t s, std::uint8_t a) { return LWQ_Mul8(s, a); }
std::uint8_t ICT_quotient(std::uint8_t s, std::uint8_t a) { return LWQ_Div8(s, a); }

// Reads first, then converts the colour samples between straight and premultiplied if the stored
// form is not the one asked for. The buffer needs one width of bytes per plane read. When false is
// returned it may already hold samples.
bool ICT_get_byte_line(const ICT_Image* i, int row, int plane, int premultiplied, std::uint8_t* buffer) {
  if (!i || !i->pixels || !buffer) return false;
  const LWQ_TImageHandle* h = i->pixels;
  int first = 0, count = 0;
  if (row < 0 || row >= h->Rows() || !Planes(h, plane, &first, &count)) return false;
  if (!ReadRow(h, row, first, count, false, buffer)) return false;
  const int W = h->Columns();
  // Alpha correction of the colour samples read.
  const bool alpha = (i->mode & ICT_MODE_ALPHA) && h->Planes() > i->colour_planes;
  const bool all = plane < 1;
  // The alpha plane itself is returned as stored: in an RGB image with alpha, plane 4 is past the
  // 3 colour planes.
  if (!alpha || (!all && plane > i->colour_planes)) return true;
  const bool want = premultiplied != 0;
  if (want == (i->premultiplied != 0)) return true;
  std::vector<std::uint8_t> temporary;
  const std::uint8_t* a;
  if (all) {
    // Reading all planes has already put the alpha row last in the buffer: with 4 planes of 100
    // columns it starts at byte 300. A single colour plane comes without it, so the other branch
    // reads it separately.
    a = buffer + static_cast<std::size_t>(h->Planes() - 1) * W;
  } else {
    try {
      temporary.resize(static_cast<std::size_t>(W));
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!ReadRow(h, row, i->colour_planes, 1, false, temporary.data())) return false;
    a = temporary.data();
  }
  const std::uint8_t* table = want ? LWQ_ProductTable() : LWQ_QuotientTable();
  // Stopping at the colour planes keeps the alpha row unchanged, which matters because it may lie
  // in this same buffer.
  const int planes = all ? i->colour_planes : 1;
  for (int p = 0; p < planes; ++p) {
    std::uint8_t* s = buffer + static_cast<std::size_t>(p) * W;
    for (int x = 0; x < W; ++x) {
      // Alpha 0 gives colour 0 in both directions, so the quotient is never looked up for a zero
      // alpha; alpha 255 leaves the sample as it is. Otherwise the sample is the high byte of the
      // table index: sample 0x80 with alpha 0x40 reads entry 0x8040.
      if (a[x] == 0)
        s[x] = 0;
      else if (a[x] != 255)
        s[x] = table[static_cast<unsigned>(s[x]) << 8 | a[x]];
    }
  }
  return true;
}

// The buffer holds the line in packed bits, as many samples as the image is wide for even codes
// and as it is high for odd ones. Without a plane number the image must have a single plane.
bool ICT_put_bit_line(ICT_Image* i, const std::uint8_t* buffer, int line, int plane, int code) {
  if (!i || !i->pixels || !buffer || i->pixels->Bits() != 1) return false;
  LWQ_TImageHandle* h = i->pixels;
  if (plane < 1 && h->Planes() != 1) return false;
  if (plane > h->Planes()) return false;
  Orient o;
  if (!OrientOf(h, code, line, &o)) return false;
  return WriteLine(h, buffer, o, plane < 1 ? 0 : plane - 1, 1);
}

// Samples are stored as given, with no alpha conversion, so they must already match the image's
// premultiplied flag.
bool ICT_put_byte_line(ICT_Image* i, const std::uint8_t* buffer, int line, int plane, int code) {
  if (!i || !i->pixels || !buffer || i->pixels->Bits() != 8) return false;
  LWQ_TImageHandle* h = i->pixels;
  int first = 0, count = 0;
  Orient o;
  if (!Planes(h, plane, &first, &count) || !OrientOf(h, code, line, &o)) return false;
  return WriteLine(h, buffer, o, first, count);
}

// Splits interleaved four-byte pixels into planes and passes them to WriteLine. The fourth byte
// goes to plane 3 whatever that plane means in the image's mode, and no alpha conversion is made.
bool ICT_put_bgra_line(ICT_Image* i, const std::uint8_t* pixels, int line, int code) {
  if (!i || !i->pixels || !pixels || i->pixels->Bits() != 8) return false;
  LWQ_TImageHandle* h = i->pixels;
  Orient o;
  if (!OrientOf(h, code, line, &o)) return false;
  const int n = o.n;
  // The planar work line, kept between calls (one per thread).
  thread_local std::vector<std::uint8_t> work;
  try {
    // The work line is reallocated or cleared only when the line length changes. Old bytes may
    // remain in planes the image lacks, but WriteLine is told the plane count and does not read
    // them.
    if (work.size() != static_cast<std::size_t>(4) * n) work.assign(static_cast<std::size_t>(4) * n, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Maps plane to byte: a pixel stored as 10, 20, 30, 255 gives 30 to plane 0, 20 to plane 1, 10
  // to plane 2 and 255 to plane 3. An image with one plane therefore takes the third byte alone.
  static constexpr int kByteOfPlane[4] = {2, 1, 0, 3};
  const int planes = std::min(4, h->Planes());
  for (int p = 0; p < planes; ++p)
    for (int k = 0; k < n; ++k) work[static_cast<std::size_t>(p) * n + k] = pixels[4 * k + kByteOfPlane[p]];
  return WriteLine(h, work.data(), o, 0, planes);
}

bool ICT_get_pixel(const ICT_Image* i, std::uint8_t* value, LWQ_FPoint point, int plane, const LWQ_TMatrix* matrix,
                   int clamp) {
  if (!i || !i->pixels) return false;
  const LWQ_TImageHandle* h = i->pixels;
  if (plane < 0 || plane >= h->Planes()) return false;
  // Maps pixel coordinates to millimetres: an image 100 mm wide with 1000 columns has a step of
  // 0.1 mm. The inverse of this, joined with the caller's matrix, leads from the point back to a
  // pixel.
  LWQ_TMatrix pixel{0.0, 0.0, i->hsize_mm / h->Columns(), 0.0, 0.0, i->vsize_mm / h->Rows()};
  LWQ_TMatrix product = pixel, inverse;
  if (matrix) LWQ_MatrixConcat(&product, &pixel, matrix);
  if (!LWQ_MatrixInvert(&inverse, &product)) return false;
  LWQ_FPoint p = point;
  LWQ_MatrixTransformPoint(&inverse, &p);
  // NaN or infinity could not be converted to an integer below.
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  // Far outside the image every coordinate is simply outside; clamp before converting.
  const double fx = std::clamp(std::floor(static_cast<double>(p.x)), -1.0, static_cast<double>(h->Columns()));
  // Floor rather than truncation sends -0.3 to -1, outside the image, instead of into row 0. The
  // limits -1 and Rows() are themselves outside, so the range test still recognises far points.
  const double fy = std::clamp(std::floor(static_cast<double>(p.y)), -1.0, static_cast<double>(h->Rows()));
  int column = static_cast<int>(fx), row = static_cast<int>(fy);
  if (row < 0 || column < 0 || row >= h->Rows() || column >= h->Columns()) {
    // Without clamp a point outside is a success with value 0, not a failure.
    if (!clamp) {
      if (value) *value = 0;
      return true;
    }
    row = std::clamp(row, 0, h->Rows() - 1);
    column = std::clamp(column, 0, h->Columns() - 1);
  }
  // With no place for a value the call only tells whether a tile can be had for the pixel.
  if (!value) return h->GetTile(row, column, plane) != nullptr;
  return Sample(h, row, column, plane, value);
}

// Selects in place by repeated partitioning, so the caller's array is reordered. k counts from 0
// and is clamped: for 9, 2, 7, 4, 5 and k = 2 the answer is 5, the median. An empty array gives 0.
std::uint8_t ICT_kth_smallest(std::uint8_t* a, int count, int k) {
  if (!a || count <= 0) return 0;
  k = std::clamp(k, 0, count - 1);
  int left = 0, right = count - 1;
  while (left < right) {
    // The pivot is copied because the swaps below may move a[k].
    const std::uint8_t x = a[k];
    int i = left, j = right;
    do {
      while (a[i] < x) ++i;
      while (x < a[j]) --j;
      // Elements equal to the pivot are swapped as well, so both indexes move on and the scans
      // cannot stall on duplicates.
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    // Only the side that contains k is searched further. When k lies between j and i both bounds
    // move, they cross, and the loop ends with a[k] in place.
    if (j < k) left = i;
    if (k < i) right = j;
  }
  return a[k];
}

// The CT factory.
#include "compositing/ctfac.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "compositing/imagepool.h"
#include "compositing/visu.h"
#include "compositing/worktime.h"
#include "document/settings.h"
#include "model/ptra.h"
#include "reuse/qx_messages.h"
#include "tools/seprec.h"

namespace {

// Renders a composer's drawing into a new image by way of oversampled bands. The constructor fixes
// the image size, the oversampling factor and the matrix to pixels; Compose then runs once, sizing
// a band to the memory at hand, letting the composer paint band after band and averaging the
// subsamples down to pixels. When the composer needs coverage, uncovered pixels beside covered
// ones take on their neighbours' colour, and strips of coverage kept across band borders let this
// work where two bands meet. The image under construction, the band memory and the strips are
// shared state of the factory, released at the end of a run or on failure. The render job
// functions at the end wrap a factory behind a plain pointer.
constexpr char kModule[] = "ctfac";
constexpr int kLimit = 65536;
constexpr int kComposeError = 4398;

// The cast truncates towards zero, so the half is added away from zero: 2.5 gives 3 and -2.5 gives
// -3.
int RoundHalfAway(double v) { return static_cast<int>(v > 0 ? v + 0.5 : v - 0.5); }

// A tile of an image locked for writing for as long as the accessor keeps it: the reduction and
// the bleeding touch neighbouring pixels of one tile in a row, so the last few tiles stay
// locked until the pixels leave them.
class TileAccess {
 public:
  explicit TileAccess(LWQ_TImageHandle* image) : fImage(image) {}
  TileAccess(const TileAccess&) = delete;
  TileAccess& operator=(const TileAccess&) = delete;
  ~TileAccess() {
    for (Slot& s : fSlots)
      if (s.tile) s.tile->Unlock();
  }

  // The sample (one-bit samples as 0 or 255); 0 outside the image.
  int Get(int plane, int row, int column) {
    // The pointer Find yields is used at once, because a later Find may unlock its tile to make
    // room for another.
    std::uint8_t* p = nullptr;
    int bit = 0;
    const Slot* s = Find(plane, row, column, &p, &bit);
    if (!s) return 0;
    if (s->tile->Bits() == 1) return (*p >> (7 - bit)) & 1 ? 255 : 0;
    return *p;
  }
  void Put(int plane, int row, int column, int value) {
    std::uint8_t* p = nullptr;
    int bit = 0;
    const Slot* s = Find(plane, row, column, &p, &bit);
    if (!s) return;
    if (s->tile->Bits() == 1) {
      // Image tiles keep the leftmost pixel in the highest bit, so bit 0 of a byte's pixels has
      // mask 0x80; values from 128 up set it.
      const auto mask = static_cast<std::uint8_t>(0x80 >> bit);
      *p = value >= 128 ? (*p | mask) : (*p & ~mask);
    } else {
      *p = static_cast<std::uint8_t>(value);
    }
  }

 private:
  // One locked tile. A null tile marks a free slot, and age is the clock value of the last use.
  struct Slot {
    LWQ_TImageTile* tile = nullptr;
    std::uint8_t* data = nullptr;
    unsigned age = 0;
  };
  // Finds the sample's tile among the locked ones or locks it, evicting the least recently used,
  // and returns the sample's address. For one-bit tiles bit is the position counted from the left
  // of the byte; for others it stays as the caller set it. Null means the position is outside the
  // image or has no tile.
  const Slot* Find(int plane, int row, int column, std::uint8_t** p, int* bit) {
    if (row < 0 || column < 0 || row >= fImage->Rows() || column >= fImage->Columns()) return nullptr;
    LWQ_TImageTile* t = fImage->GetTile(row, column, plane);
    if (!t) return nullptr;
    Slot* use = nullptr;
    for (Slot& s : fSlots)
      if (s.tile == t) use = &s;
    if (!use) {
      // A slot never used has age 0 while a used one has at least 1, so free slots are taken
      // before a locked tile is given up.
      use = &fSlots[0];
      for (Slot& s : fSlots)
        if (!s.tile || s.age < use->age) use = &s;
      if (use->tile) use->tile->Unlock();
      // Cleared before the new lock is tried: if that fails and raises, the destructor must not
      // unlock the old tile a second time.
      use->tile = nullptr;
      std::uint8_t* data = t->LockForWrite();
      if (!data) LWQ_Raise(kModule, __LINE__, kComposeError);
      use->tile = t;
      use->data = data;
    }
    use->age = ++fClock;
    const int c = column - t->firstColumn;
    std::uint8_t* base = use->data + static_cast<std::ptrdiff_t>(plane - t->firstPlane) * t->PlaneStride() +
                         static_cast<std::ptrdiff_t>(row - t->firstRow) * t->LineStride();
    if (t->Bits() == 1) {
      *p = base + (c >> 3);
      *bit = c & 7;
    } else {
      *p = base + static_cast<std::ptrdiff_t>(c) * t->PixelStride();
    }
    return use;
  }

  LWQ_TImageHandle* fImage;
  Slot fSlots[8];
  unsigned fClock = 0;
};

// Tests one pixel of a coverage bitmap; a missing bitmap and positions outside its box count as
// uncovered. Its last row and column are inclusive, and its leftmost pixel is in the lowest bit,
// the reverse of the image tiles.
inline bool Covered(const LWQ_TBitmap* b, int row, int column) {
  if (!b || row < b->firstRow || row > b->lastRow || column < b->firstColumn || column > b->lastColumn) return false;
  const int k = column - b->firstColumn;
  return (b->data[static_cast<std::ptrdiff_t>(row - b->firstRow) * b->rowBytes + (k >> 3)] >> (k & 7)) & 1;
}

// The sum of the F bytes at p (F of 2, 4, 8 or 16): four or eight bytes at a time, folded in
// halves within the word (the byte order of the load does not change a sum of all its bytes).
template <int F>
inline int BytesSum(const std::uint8_t* p) {
  if constexpr (F == 2) {
    return p[0] + p[1];
  } else if constexpr (F == 4) {
    std::uint32_t x;
    std::memcpy(&x, p, 4);
    // Alternate bytes are added in 16-bit lanes so that no carry reaches a neighbour. Bytes 1, 2,
    // 3, 4 loaded low byte first give lanes 1 + 2 = 3 and 3 + 4 = 7, which the next line folds to
    // 10.
    const std::uint32_t v = (x & 0x00FF00FFu) + ((x >> 8) & 0x00FF00FFu);
    return int((v & 0xFFFFu) + (v >> 16));
  } else if constexpr (F == 8) {
    // Copying with memcpy rather than casting the pointer keeps the load valid at unaligned
    // addresses.
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    std::uint64_t v = (x & 0x00FF00FF00FF00FFull) + ((x >> 8) & 0x00FF00FF00FF00FFull);
    v = (v & 0x0000FFFF0000FFFFull) + ((v >> 16) & 0x0000FFFF0000FFFFull);
    return int((v & 0xFFFFFFFFull) + (v >> 32));
  } else {
    return BytesSum<8>(p) + BytesSum<8>(p + 8);
  }
}

// The sums of the F x F blocks of n output pixels into sums: F subsample rows of stride bytes,
// each summed over F adjacent bytes a pixel, a row at a time.
template <int F>
void BlockSumsOf(const std::uint8_t* rows, std::size_t stride, int n, std::uint16_t* sums) {
  for (int k = 0; k < n; ++k) sums[k] = 0;
  for (int i = 0; i < F; ++i) {
    const std::uint8_t* s = rows + std::size_t(i) * stride;
    for (int k = 0; k < n; ++k) sums[k] = static_cast<std::uint16_t>(sums[k] + BytesSum<F>(s + std::size_t(k) * F));
  }
}

// Picks the unrolled sum for the factor at run time. The constructor yields only factors 1, 2, 4,
// 8 and 16, and ReduceBand handles 1 by itself, so the plain loops are just the general form.
void BlockSums(int F, const std::uint8_t* rows, std::size_t stride, int n, std::uint16_t* sums) {
  switch (F) {
    case 2:
      return BlockSumsOf<2>(rows, stride, n, sums);
    case 4:
      return BlockSumsOf<4>(rows, stride, n, sums);
    case 8:
      return BlockSumsOf<8>(rows, stride, n, sums);
    case 16:
      return BlockSumsOf<16>(rows, stride, n, sums);
    default:
      for (int k = 0; k < n; ++k) {
        int sum = 0;
        for (int i = 0; i < F; ++i)
          for (int j = 0; j < F; ++j) sum += rows[std::size_t(i) * stride + std::size_t(k) * F + std::size_t(j)];
        sums[k] = static_cast<std::uint16_t>(sum);
      }
  }
}

// Restores the progress hook however the run ends.
class ProgressHookOff {
 public:
  // Turns the hook off for the run. The blend composer's step loops give up as soon as they see a
  // hook set, so one left on would cut a stroked blend short.
  ProgressHookOff() : fPrevious(WT_set_progress_hook(0)) {}
  ~ProgressHookOff() { WT_set_progress_hook(fPrevious); }
  ProgressHookOff(const ProgressHookOff&) = delete;
  ProgressHookOff& operator=(const ProgressHookOff&) = delete;

 private:
  int fPrevious;
};

}  // namespace

// Sets up the matrix and the empty image. Degenerate sizes, a non-positive resolution in box mode
// or a singular placement matrix end it early without an image, and Compose then returns null
// instead of raising.
LWQ_TCtFactory::LWQ_TCtFactory(const LWQ_TCtFactoryParams& p) {
  RENDER_FORMAT_init(&fSettings, 8, 0);
  fShift = std::clamp(p.shift, 0, 4);
  // The composers derive their own scale as 1 << level, so the level must stay equal to the shift
  // behind fFactor; otherwise they would draw at another size than the band buffer has.
  fSettings.level = fShift;
  if (p.quality)
    fSettings.format_flags |= 4u;
  else
    fSettings.format_flags &= ~4u;
  fFactor = 1 << fShift;
  fFactorSquared = fFactor * fFactor;
  fFactorMinusOne = fFactor - 1;
  fSeparations = p.separations ? PTRA_copy(p.separations) : nullptr;
  PTRA* inks = p.inks;
  // Without inks from the caller, an image whose model bits equal 1 gets a list built from the
  // first ink of each separation, in separation order. The factory keeps this list and deletes it
  // in its destructor.
  if (!inks && fSeparations && (p.imageMode & ICT_MODEL_MASK) == 1) {
    fBuiltInks = PTRA_new(8);
    for (int i = 0; i < PTRA_count(fSeparations); ++i)
      PTRA_push(fBuiltInks, SEP_first_ink(static_cast<SEP_RECORD*>(PTRA_get(fSeparations, i))));
    inks = fBuiltInks;
  }
  int vsize = 0, hsize = 0, units = 0, rows = 0, columns = 0;
  if (p.boxMode) {
    units = static_cast<int>(UNITS_get_resolution());
    // The box is in millimetres: the size in units goes through 25.4 mm per inch, while the
    // resolution counts pixels per millimetre. A side of 10 mm at 12 pixels per millimetre gives
    // 120 pixels, and a very thin box still gets one.
    const double dx = double(p.box.xmax) - double(p.box.xmin), dy = double(p.box.ymax) - double(p.box.ymin);
    vsize = RoundHalfAway(units * dy / 25.4);
    hsize = RoundHalfAway(units * dx / 25.4);
    rows = std::max(1, RoundHalfAway(p.resolution * dy));
    columns = std::max(1, RoundHalfAway(p.resolution * dx));
    if (vsize <= 0 || hsize <= 0 || !(p.resolution > 0)) return;
    const LWQ_FBox pixels{0.0f, float(columns), 0.0f, float(rows)};
    LWQ_MatrixBoxToBox(&fMatrix, &p.box, &pixels);
  } else {
    if (p.placedVerticalSize <= 0 || p.placedHorizontalSize <= 0 || p.placedUnits <= 0 ||
        LWQ_MatrixIsSingular(&p.matrix))
      return;
    vsize = p.placedVerticalSize;
    hsize = p.placedHorizontalSize;
    units = p.placedUnits;
    columns = std::max(1, p.placedColumns);
    rows = std::max(1, p.placedRows);
    // The inverse placement takes a point back to the image's own millimetres, and the scale takes
    // those to pixels. With 600 units at 300 per inch the width is 50.8 mm, so 200 columns give
    // about 3.94 pixels per millimetre.
    LWQ_TMatrix inverse, scale;
    LWQ_MatrixInvert(&inverse, &p.matrix);
    LWQ_MatrixScale(&scale, columns / (hsize * 25.4 / units), rows / (vsize * 25.4 / units));
    LWQ_MatrixConcat(&fMatrix, &inverse, &scale);
  }
  fImage = new ICT_Image;
  try {
    ICT_init(fImage, vsize, hsize, units, rows, columns, p.imageMode, p.bitsPerSample, inks, 1, vsize, 0, 0, 0);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the partly initialised image has to be
    // cleared and deleted here.
    ICT_clear(fImage);
    delete fImage;
    fImage = nullptr;
    throw;
  }
  fRows = rows;
  fColumns = columns;
}

// The factory still owns whatever image was not handed out: Compose and TakeCoverageImage null
// their member when they pass one on.
LWQ_TCtFactory::~LWQ_TCtFactory() {
  Release();
  PTRA_delete(&fSeparations);
  PTRA_delete(&fBuiltInks);
  ICT_delete(&fImage);
  ICT_delete(&fCoverageImage);
}

// Passes ownership to the caller; a second call returns null. The coverage image is made only when
// the composer asked for alpha, and a failed Compose deletes it.
ICT_Image* LWQ_TCtFactory::TakeCoverageImage() {
  ICT_Image* image = fCoverageImage;
  fCoverageImage = nullptr;
  return image;
}

// Runs the composer over the whole image and hands the result to the caller. It works once per
// factory: afterwards fImage is null, and a further call returns null.
ICT_Image* LWQ_TCtFactory::Compose(LWQ_TBufferComposer* composer) {
  if (!fImage || !composer) return nullptr;
  // The subsample grid must stay below 65536 on each side. At factor 16 an image of 4095 columns
  // passes (65520) and one of 4096 is refused. The products are formed in 64 bits so that they
  // cannot overflow before the test.
  if (std::int64_t(fColumns) * fFactor >= kLimit || std::int64_t(fRows) * fFactor >= kLimit) {
    const bool columns = std::int64_t(fColumns) * fFactor >= kLimit;
    const std::string text = columns
                                 ? "Reached max. number of 65536 columns of pixels with " + std::to_string(fColumns) +
                                       " columns and " + std::to_string(fFactor) + " as anti-aliasingfactor"
                                 : "Reached max. number of 65536 rows of pixels with " + std::to_string(fRows) +
                                       " rows and " + std::to_string(fFactor) + " as anti-aliasingfactor";
    QX_MessageError("%s", text.c_str());
    LWQ_Raise(kModule, __LINE__, kComposeError);
  }
  if (!fImage->pixels) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAllocation);
  // Whatever is thrown is reduced to two codes, allocation failure or general compose error, and
  // raised again only after the cleanup below.
  int code = 0;
  try {
    Run(composer);
  } catch (LWQ_EKernelError e) {
    code = e == kLWQ_ErrorAllocation ? int(kLWQ_ErrorAllocation) : kComposeError;
  } catch (const LWQ_TSystemException& e) {
    code = e.code == kLWQ_ErrorAllocation ? int(kLWQ_ErrorAllocation) : kComposeError;
  } catch (const std::bad_alloc&) {
    code = kLWQ_ErrorAllocation;
  } catch (...) {
    code = kComposeError;
  }
  if (code) {
    // The band objects go first, then both images, so a half-drawn image can never be fetched
    // after a failure.
    Release();
    ICT_delete(&fImage);
    ICT_delete(&fCoverageImage);
    LWQ_Raise(kModule, __LINE__, code);
  }
  ICT_Image* image = fImage;
  fImage = nullptr;
  return image;
}

// Chooses the band size and its memory before the first band. Run relies on the flags, plane
// counts and band extents set here.
void LWQ_TCtFactory::Prepare(LWQ_TBufferComposer* composer) {
  fCoverage = composer->NeedsAlpha() ? 1 : 0;
  fAlpha = (fImage->mode & ICT_MODE_ALPHA) ? 1 : 0;
  fPlanes = ICT_get_planes(fImage);
  fColourPlanes = fImage->colour_planes;
  const int R = fRows, C = fColumns, F = fFactor, F2 = fFactorSquared;
  int g = 1;
  if (fCoverage) {
    fCoverageImage = new ICT_Image;
    ICT_init(fCoverageImage, fImage->vsize, fImage->hsize, fImage->units_per_inch, R, C, 0, 1, nullptr, 0,
             fImage->vsize, 0, 0, 0);
    if (!fCoverageImage->pixels) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAllocation);
    // Columns per band are kept to a multiple of g so that a band starts on a whole byte of
    // subsample coverage: 8 at factor 1, 4 at factor 2, 2 at factor 4. From factor 8 on one pixel
    // already spans whole bytes.
    if (F <= 4) g = 8 / F;
  }
  // Memory: B bits of the large scratch buffer, p bits per output pixel of a band.
  const std::int64_t B = std::int64_t(VISU_bigbuf_size()) * 8;
  // Four planes at factor 4 with coverage need 4 * 16 * 8 + 16 = 528 bits per pixel.
  const std::int64_t p = std::int64_t(fPlanes) * F2 * 8 + (fCoverage ? F2 : 0);
  // d is the number of output pixels that fit in one band. The test also avoids dividing by zero
  // when there are no planes, and the floor of 1 keeps a band possible however small the buffer
  // is.
  std::int64_t d = p > 1 ? B / p : B;
  d = std::max<std::int64_t>(d, 1);
  auto up = [g](std::int64_t v) { return (v + g - 1) / g * g; };
  std::int64_t bc = 0, br = 0;
  // A narrow tall image gets bands of its full width, a low one bands of its full height, and
  // others roughly square bands. Full-length bands leave borders in one direction only.
  if (C < R && std::int64_t(C) * C < 2 * d) {
    bc = up(C);
    br = d / bc;
  } else if (std::int64_t(R) * R < 2 * d) {
    br = R;
    // Rounded down to the multiple of g, since rounding up could overrun the memory budget; g
    // itself is the least width.
    bc = std::max<std::int64_t>(g, d / R / g * g);
  } else {
    bc = up(std::max<std::int64_t>(1, static_cast<std::int64_t>(std::sqrt(double(d)))));
    // With d = 15887 and g = 2 the root gives 126 columns, already even, and 15887 / 126 gives 126
    // rows.
    br = d / bc;
  }
  br = std::clamp<std::int64_t>(br, 1, R);
  // The upper bound is the rounded width, not C, so the multiple of g survives; Run cuts the band
  // off at the true image edge.
  bc = std::clamp<std::int64_t>(bc, 1, up(C));
  fBandRows = static_cast<int>(br);
  fBandColumns = static_cast<int>(bc);
  fFullBandRows = fBandRows;
  // The band buffer: the planes, then the subsample coverage bitmap.
  const std::int64_t subRows = br * F, subColumns = bc * F;
  const std::int64_t planeBytes = subRows * subColumns;
  const std::int64_t coverageBytes = fCoverage ? subRows * ((subColumns + 7) / 8) : 0;
  const std::int64_t total = planeBytes * fPlanes + coverageBytes;
  // The shared scratch buffer is used only if the final band fits, because rounding and the
  // minimum sizes can exceed the estimate. If it does not fit or is not to be had, the factory
  // allocates its own memory.
  if (p <= B && total <= std::int64_t(VISU_bigbuf_size())) fBigBuffer = VISU_get_bigbuf();
  if (fBigBuffer) {
    fMemory = static_cast<std::uint8_t*>(fBigBuffer);
  } else {
    fOwnMemory.resize(static_cast<std::size_t>(total));
    fMemory = fOwnMemory.data();
  }
  fRowStripsMade = fColumnStripsMade = 0;
}

// Runs at the end of a run, after a failure and again in the destructor, so it leaves its members
// null or empty.
void LWQ_TCtFactory::Release() {
  // The buffer record and the subsample bitmap point into fMemory, so they are freed before the
  // memory behind them is given back.
  if (fBuffer) PBUF_free_record(&fBuffer);
  LWQ_BitmapFree(&fSubsamples);
  LWQ_BitmapFree(&fPixelCoverage);
  LWQ_BitmapFree(&fTop);
  LWQ_BitmapFree(&fBottom);
  LWQ_BitmapFree(&fLeft);
  LWQ_BitmapFree(&fRight);
  if (fBigBuffer) VISU_release_bigbuf(fBigBuffer);
  fBigBuffer = nullptr;
  fOwnMemory.clear();
  // clear alone keeps the vector's capacity; this asks for the memory back.
  fOwnMemory.shrink_to_fit();
  fMemory = nullptr;
}

// Makes a full-width coverage strip of four rows around the border above row end, two from either
// band. For a border at 100 it holds rows 98 to 101, and Bleed later fills only rows 99 and 100,
// whose neighbours are then known.
LWQ_TBitmap* LWQ_TCtFactory::NewRowStrip(int end) {
  ++fRowStripsMade;
  LWQ_TBitmap* b = LWQ_BitmapNew(end - 2, end + 1, 0, fColumns - 1);
  if (!b) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAllocation);
  return b;
}

// The same for the border at the band's right side: four columns, but only as tall as the band.
// The pixels at its two ends are left to the row strips, which run the full width.
LWQ_TBitmap* LWQ_TCtFactory::NewColumnStrip(const Band& band) {
  ++fColumnStripsMade;
  LWQ_TBitmap* b = LWQ_BitmapNew(band.y0, band.y1 - 1, band.x1 - 2, band.x1 + 1);
  if (!b) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAllocation);
  return b;
}

// Walks the bands from left to right and top to bottom. That order matters: a border can be bled
// only after the bands on both sides have put their coverage into its strip.
void LWQ_TCtFactory::Run(LWQ_TBufferComposer* composer) {
  ProgressHookOff hook;
  WT_TRange whole(1, 1);
  Prepare(composer);
  const int R = fRows, C = fColumns, F = fFactor;
  // Both divisions round up: 250 rows in bands of 100 give (249 / 100) + 1 = 3.
  const int bands = ((R - 1) / fBandRows + 1) * ((C - 1) / fBandColumns + 1);
  WT_TRange all(1, bands);
  Band band{0, 0, 0, 0};
  bool first = true;
  for (;;) {
    // Next band: across the columns first, then down the rows.
    if (first || band.x1 >= C) {
      const int y0 = first ? 0 : band.y1;
      if (y0 >= R) break;
      band.y0 = y0;
      band.y1 = std::min(R, y0 + fBandRows);
      band.x0 = 0;
      band.x1 = std::min(C, fBandColumns);
      LWQ_BitmapFree(&fTop);
      // The strip below the finished row of bands becomes the one above the next row. Nulling
      // fBottom hands over ownership, so the strip is not freed twice.
      fTop = fBottom;
      fBottom = nullptr;
      LWQ_BitmapFree(&fLeft);
      LWQ_BitmapFree(&fRight);
      if (fCoverage && band.y1 < R) fBottom = NewRowStrip(band.y1);
    } else {
      band.x0 = band.x1;
      band.x1 = std::min(C, band.x0 + fBandColumns);
      LWQ_BitmapFree(&fLeft);
      // The right strip already holds the previous band's last two columns and now collects the
      // first two of this band.
      fLeft = fRight;
      fRight = nullptr;
    }
    if (fCoverage && band.x1 < C) fRight = NewColumnStrip(band);
    first = false;
    WT_TRange step(1, 1);
    // From here on the composer sees subsample coordinates: pixel rows 100 to 199 at factor 4 are
    // subsample rows 400 to 799.
    const int sy0 = band.y0 * F, sy1 = band.y1 * F, sx0 = band.x0 * F, sx1 = band.x1 * F;
    const std::size_t planeBytes = std::size_t(sy1 - sy0) * std::size_t(sx1 - sx0);
    if (fBuffer) PBUF_free_record(&fBuffer);
    fBuffer =
        PBUF_wrap(sy0, sy1, sx0, sx1, fColourPlanes, fMemory, fAlpha ? fMemory + planeBytes * fColourPlanes : nullptr);
    if (!fBuffer) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAllocation);
    // Bands reuse the same memory, so the previous band's paint has to be wiped, alpha included.
    std::memset(fMemory, 0, planeBytes * std::size_t(fPlanes));
    LWQ_BitmapFree(&fSubsamples);
    LWQ_BitmapFree(&fPixelCoverage);
    if (fCoverage) {
      // The coverage bits lie directly behind the planes of this band. Near the image edge the
      // band is smaller, and the offset shrinks with it.
      fSubsamples = LWQ_BitmapWrapBits(sy0, sy1 - 1, sx0, sx1 - 1, fMemory + planeBytes * std::size_t(fPlanes));
      if (!fSubsamples) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAllocation);
      LWQ_BitmapClear(fSubsamples);
      // At factor 1 a subsample is a pixel, so the subsample bitmap serves as pixel coverage and
      // no second one is needed.
      if (F > 1) {
        fPixelCoverage = LWQ_BitmapNew(band.y0, band.y1 - 1, band.x0, band.x1 - 1);
        if (!fPixelCoverage) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAllocation);
      }
    }
    // A composer that returns false leaves the band's pixels in the image untouched and adds
    // nothing to the strips.
    if (composer->Compose(fBuffer, fSubsamples, &fMatrix, &fSettings)) {
      if (fCoverage) {
        LWQ_TImageTileIterator it(fCoverageImage->pixels, band.y0, band.y1, band.x0, band.x1, -1);
        LWQ_TImageTile* t = nullptr;
        while (it.Next(&t)) {
          if (!t->LockForWrite()) LWQ_Raise(kModule, __LINE__, kComposeError);
          t->Unlock();
        }
      }
      ReduceBand(band);
    }
    // Both sides of the left border are final now, and at the end of a row-band those of the
    // top border.
    if (fLeft) Bleed(fLeft);
    if (band.x1 >= C && fTop) Bleed(fTop);
  }
  Release();
}

// Averages the band's subsamples into the image, tile by tile, then bleeds the inside of the band
// and records its border coverage in the strips.
void LWQ_TCtFactory::ReduceBand(const Band& band) {
  LWQ_TImageHandle* h = fImage->pixels;
  const int F = fFactor, F2 = fFactorSquared;
  const std::size_t subColumns = std::size_t(fBuffer->x1 - fBuffer->x0);
  const std::size_t planeBytes = PBUF_plane_bytes(fBuffer);
  std::vector<std::uint16_t> covered, sums;
  LWQ_TImageTileIterator it(h, band.y0, band.y1, band.x0, band.x1, -1);
  LWQ_TImageTile* t = nullptr;
  while (it.Next(&t)) {
    // A tile may reach beyond the band on any side, so only the shared part is written; the rest
    // belongs to other bands.
    const int r0 = std::max(band.y0, t->firstRow), r1 = std::min(band.y1, t->firstRow + t->Rows());
    const int c0 = std::max(band.x0, t->firstColumn), c1 = std::min(band.x1, t->firstColumn + t->Columns());
    if (r0 >= r1 || c0 >= c1) continue;
    std::uint8_t* data = t->LockForWrite();
    if (!data) LWQ_Raise(kModule, __LINE__, kComposeError);
    struct Unlock {
      LWQ_TImageTile* t;
      ~Unlock() { t->Unlock(); }
    } unlock{t};
    const bool bits = t->Bits() == 1;
    // The covered subsamples of each pixel's block, counted once for all planes: blocks covered
    // wholly or not at all (the most) are then averaged without testing a subsample.
    const std::size_t tileColumns = std::size_t(c1 - c0);
    if (F > 1 && fCoverage) {
      covered.assign(std::size_t(r1 - r0) * tileColumns, 0);
      // Restricted to tiles that start at plane 0, so that a pixel is not marked again for tiles
      // holding further planes.
      const bool markCoverage = fPixelCoverage && t->firstPlane == 0 &&
                                (fColourPlanes > 0 ? fBuffer->planes != nullptr : fBuffer->alpha != nullptr);
      for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
          int E = 0;
          for (int i = 0; i < F; ++i)
            for (int j = 0; j < F; ++j) E += Covered(fSubsamples, r * F + i, c * F + j) ? 1 : 0;
          covered[std::size_t(r - r0) * tileColumns + std::size_t(c - c0)] = static_cast<std::uint16_t>(E);
          // One covered subsample is enough to make the whole pixel covered, even 1 of 256 at
          // factor 16.
          if (E > 0 && markCoverage) LWQ_BitmapSetPixel(fPixelCoverage, r, c);
        }
    }
    for (int plane = t->firstPlane; plane < t->firstPlane + t->Planes(); ++plane) {
      const std::uint8_t* source =
          plane < fColourPlanes ? fBuffer->planes + planeBytes * std::size_t(plane) : fBuffer->alpha;
      // Without an alpha buffer there is nothing to write to a plane past the colours.
      if (!source) continue;
      std::uint8_t* base = data + static_cast<std::ptrdiff_t>(plane - t->firstPlane) * t->PlaneStride();
      for (int r = r0; r < r1; ++r) {
        std::uint8_t* row = base + static_cast<std::ptrdiff_t>(r - t->firstRow) * t->LineStride();
        const std::uint8_t* srow = source + std::size_t(r - band.y0) * F * subColumns;
        if (F == 1) {
          const std::uint8_t* s = srow + (c0 - band.x0);
          if (bits) {
            for (int c = c0; c < c1; ++c, ++s) {
              const int k = c - t->firstColumn;
              const auto mask = static_cast<std::uint8_t>(0x80 >> (k & 7));
              row[k >> 3] = *s >= 128 ? (row[k >> 3] | mask) : (row[k >> 3] & ~mask);
            }
          } else if (t->PixelStride() == 1) {
            // Samples lying side by side can be copied as a run; with a wider pixel stride they
            // are spread one at a time.
            std::memcpy(row + (c0 - t->firstColumn), s, std::size_t(c1 - c0));
          } else {
            for (int c = c0; c < c1; ++c, ++s)
              row[static_cast<std::ptrdiff_t>(c - t->firstColumn) * t->PixelStride()] = *s;
          }
          continue;
        }
        // 16 x 16 blocks of 255 sum to 65 280: the sums fit 16 bits.
        sums.resize(tileColumns);
        BlockSums(F, srow + std::size_t(c0 - band.x0) * F, subColumns, c1 - c0, sums.data());
        for (int c = c0; c < c1; ++c) {
          const std::uint8_t* block = srow + std::size_t(c - band.x0) * F;
          int D = 0, E = 0;
          // Without coverage the block counts as full, and the plain average of its F2 subsamples
          // is used.
          const int counted = fCoverage ? covered[std::size_t(r - r0) * tileColumns + std::size_t(c - c0)] : F2;
          if (counted == 0) {
            // With nothing covered there is no average to take; the first subsample stands in with
            // a divisor of 1, which also avoids dividing by zero. Bleed may replace the value
            // later.
            E = 1;
            D = block[0];
          } else if (counted < F2) {
            // Only covered subsamples count, so edge pixels keep the paint's strength. At factor 2
            // with three covered samples of 200 and a blank one this gives 600 / 3 = 200, not 600
            // / 4 = 150.
            const int sr = r * F, sc = c * F;
            for (int i = 0; i < F; ++i)
              for (int j = 0; j < F; ++j)
                if (Covered(fSubsamples, sr + i, sc + j)) D += block[std::size_t(i) * subColumns + j];
            E = counted;
          } else {
            D = sums[std::size_t(c - c0)];
            E = F2;
          }
          const int k = c - t->firstColumn;
          if (bits) {
            const auto mask = static_cast<std::uint8_t>(0x80 >> (k & 7));
            // The bit is set when the average reaches 127.5, tested without a division. Two of
            // four samples at 255 give D = 510, and 1020 >= 1020 sets it.
            row[k >> 3] = 2 * D >= 255 * E ? (row[k >> 3] | mask) : (row[k >> 3] & ~mask);
          } else {
            row[static_cast<std::ptrdiff_t>(k) * t->PixelStride()] = static_cast<std::uint8_t>(D / E);
          }
        }
      }
    }
  }
  // Without coverage it is unknown which pixels were painted, so there is no bleeding.
  if (!fCoverage) return;
  const LWQ_TBitmap* coverage = F > 1 ? fPixelCoverage : fSubsamples;
  // A colour plane of the band that reached no tile plane 0 (an image without colour planes)
  // still marks its coverage from the subsamples.
  if (F > 1 && fColourPlanes == 0) {
    // The single index i runs through the block row by row: at factor 4, i = 5 is subsample row 1,
    // column 1. The first covered one settles the pixel.
    for (int r = band.y0; r < band.y1; ++r)
      for (int c = band.x0; c < band.x1; ++c)
        for (int i = 0; i < F * F; ++i)
          if (Covered(fSubsamples, r * F + i / F, c * F + i % F)) {
            LWQ_BitmapSetPixel(fPixelCoverage, r, c);
            break;
          }
  }
  Bleed(coverage);
  OrIntoStrips(coverage, band);
}

// Copies the band's two outermost rows or columns at each inner border into the strip there.
// Coverage is ORed in, so what the neighbouring band has recorded stays. The image edge has no
// strip.
void LWQ_TCtFactory::OrIntoStrips(const LWQ_TBitmap* coverage, const Band& band) {
  auto* source = const_cast<LWQ_TBitmap*>(coverage);
  // The bitmap of the subsamples at factor 1 has the pixel box already.
  if (fTop) LWQ_BitmapOrRect(source, band.y0, band.y0 + 1, band.x0, band.x1 - 1, fTop);
  if (fBottom) LWQ_BitmapOrRect(source, band.y1 - 2, band.y1 - 1, band.x0, band.x1 - 1, fBottom);
  if (fLeft) LWQ_BitmapOrRect(source, band.y0, band.y1 - 1, band.x0, band.x0 + 1, fLeft);
  if (fRight) LWQ_BitmapOrRect(source, band.y0, band.y1 - 1, band.x1 - 2, band.x1 - 1, fRight);
}

// Gives an uncovered pixel the mean of its covered neighbours, in every plane including alpha. The
// coverage itself is not changed, so filled pixels do not count as sources and the colour spreads
// by one pixel only.
void LWQ_TCtFactory::Bleed(const LWQ_TBitmap* coverage) {
  if (!coverage) return;
  int r0 = coverage->firstRow, r1 = coverage->lastRow, c0 = coverage->firstColumn, c1 = coverage->lastColumn;
  // The outermost row and column on each side are left to the strips, except on the image edge.
  r0 = r0 <= 0 ? 0 : r0 + 1;
  // For a band over columns 100 to 199 of a wider image, 101 to 198 are handled here; 100 and 199
  // need neighbours from other bands. Strips go through the same trimming, which leaves their
  // middle two lines.
  c0 = c0 <= 0 ? 0 : c0 + 1;
  r1 = r1 >= fRows - 1 ? fRows - 1 : r1 - 1;
  c1 = c1 >= fColumns - 1 ? fColumns - 1 : c1 - 1;
  if (r0 > r1 || c0 > c1) return;
  // Opened once for the whole pass, so its tiles stay locked from pixel to pixel and are unlocked
  // on return or when something raises.
  TileAccess access(fImage->pixels);
  std::vector<int> sums(static_cast<std::size_t>(fPlanes));
  // Neighbours sharing a side come first; the diagonal ones are consulted only if none of those is
  // covered.
  static constexpr int kDirect[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  static constexpr int kDiagonal[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      if (Covered(coverage, r, c)) continue;
      int count = 0;
      std::fill(sums.begin(), sums.end(), 0);
      for (const auto* set : {kDirect, kDiagonal}) {
        for (int k = 0; k < 4; ++k) {
          const int nr = r + set[k][0], nc = c + set[k][1];
          if (nr < 0 || nc < 0 || nr >= fRows || nc >= fColumns || !Covered(coverage, nr, nc)) continue;
          for (int p = 0; p < fPlanes; ++p) sums[std::size_t(p)] += access.Get(p, nr, nc);
          ++count;
        }
        if (count) break;
      }
      if (!count) continue;
      // The mean is truncated: 100 and 51 give 75. On one-bit planes a tie clears the bit, since
      // 255 and 0 give 127, below the threshold in Put.
      for (int p = 0; p < fPlanes; ++p) access.Put(p, r, c, sums[std::size_t(p)] / count);
    }
  }
}

// ---------------------------------------------------------------- render jobs

struct LWQ_TRenderJob {
  explicit LWQ_TRenderJob(const LWQ_TCtFactoryParams& params) : factory(params) {}
  LWQ_TCtFactory factory;
};

// Returns null for null parameters. Running out of memory is turned into a kernel error; anything
// else the factory's constructor throws passes through unchanged.
LWQ_TRenderJob* LWQ_RenderJobNew(const LWQ_TCtFactoryParams* params) {
  if (!params) return nullptr;
  LWQ_TRenderJob* job = nullptr;
  try {
    job = new LWQ_TRenderJob(*params);
  } catch (const std::bad_alloc&) {
    LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAllocation);
  }
  return job;
}

// The caller owns the returned image, and freeing the job does not touch it. A job yields one
// image: a second run returns null.
ICT_Image* LWQ_RenderJobRun(LWQ_TRenderJob* job, LWQ_TBufferComposer* composer) {
  if (!job || !composer) return nullptr;
  return job->factory.Compose(composer);
}

// Takes the address of the caller's pointer and clears it after deletion, so calling it again with
// the same variable does nothing.
void LWQ_RenderJobFree(LWQ_TRenderJob** job) {
  if (!job || !*job) return;
  delete *job;
  *job = nullptr;
}

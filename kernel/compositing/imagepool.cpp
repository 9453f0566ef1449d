// Image pools, image handles, tiles and tile iterators; the kernel's pool and template.
#include "compositing/imagepool.h"
#include "model/imagemem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "ADT/Exception.h"

// ---------------------------------------------------------------- the pool

LWQ_TImagePool::LWQ_TImagePool(std::uint32_t classCount, const std::int32_t* blockSizes, const std::int32_t* thresholds,
                               std::int32_t poolBlockSize, std::int32_t minPoolBlocks)
    : fBlocks(classCount, blockSizes, poolBlockSize, static_cast<std::uint32_t>(std::max(minPoolBlocks, 0))),
      fThresholds(thresholds && classCount > 1 ? thresholds : nullptr,
                  thresholds && classCount > 1 ? thresholds + (classCount - 1) : nullptr),
      fMinPoolBlocks(minPoolBlocks),
      fPoolBlockSize(poolBlockSize) {
  // No image is registered yet, so this sets the cap to the number of thresholds plus one, or to
  // fMinPoolBlocks when that is larger.
  ApplyCap();
}

// Thresholds are tried in index order and the first one not below total wins, so they have to be
// passed in ascending order. With thresholds 1024 and 131072, a total of 1024 takes class 0,
// 100000 takes class 1, and 200000 passes both and takes the largest block size. Without
// thresholds the largest size is the answer for any total.
std::int32_t LWQ_TImagePool::TileSizeFor(std::int64_t total) const {
  for (std::size_t i = 0; i < fThresholds.size(); ++i)
    if (fThresholds[i] >= total) return fBlocks.SizeClass(static_cast<std::uint32_t>(i)).blockSize;
  return fBlocks.GetMaxBlockSize();
}

// The list is sorted heaviest first, so the first fImageCount entries are the heaviest images. The
// count starts at 0, and until SetImageCount raises it no weight enters the sum. Each change to
// the list, the count or the minimum has to end here, or the block pool keeps a stale cap.
void LWQ_TImagePool::ApplyCap() {
  std::int64_t sum = 0;
  std::int32_t counted = 0;
  for (const LWQ_TImageHandle* i = fHead; i && counted < fImageCount; i = i->fNext, ++counted) sum += i->fWeight;
  // The division rounds down and the final 1 covers the remainder. With two thresholds, pool
  // blocks of 4 MiB and weights adding up to 10 MiB, this gives 2 + 2 + 1 = 5.
  const std::int64_t blocks =
      static_cast<std::int64_t>(fThresholds.size()) + (fPoolBlockSize > 0 ? sum / fPoolBlockSize : 0) + 1;
  // A zero or negative minimum has no effect because blocks is at least 1. The upper limit keeps
  // the cast below from wrapping.
  const std::int64_t cap = std::min<std::int64_t>(std::max<std::int64_t>(blocks, fMinPoolBlocks), UINT32_MAX);
  fBlocks.SetMaxPoolBlocks(static_cast<std::uint32_t>(cap));
}

// Keeps the list in descending weight, which ApplyCap relies on. The search runs from the tail and
// stops at the first image that is not lighter, so equal weights stay in order of registration: a
// new 5 in the list 9, 5, 2 goes between 5 and 2.
void LWQ_TImagePool::RegisterImage(LWQ_TImageHandle* image) {
  image->fNext = image->fPrevious = nullptr;
  if (!fHead) {
    fHead = fTail = image;
  } else {
    LWQ_TImageHandle* at = fTail;
    while (at && at->fWeight < image->fWeight) at = at->fPrevious;
    if (at) {
      image->fPrevious = at;
      image->fNext = at->fNext;
      if (at->fNext)
        at->fNext->fPrevious = image;
      else
        fTail = image;
      at->fNext = image;
    } else {
      // Every listed image is lighter, so the new one becomes the head.
      image->fNext = fHead;
      fHead->fPrevious = image;
      fHead = image;
    }
  }
  ApplyCap();
}

// An image with no predecessor that is not the head is not in the list, and the call returns
// without touching anything.
void LWQ_TImagePool::UnregisterImage(LWQ_TImageHandle* image) {
  if (image->fPrevious)
    image->fPrevious->fNext = image->fNext;
  else if (fHead == image)
    fHead = image->fNext;
  else
    return;
  if (image->fNext)
    image->fNext->fPrevious = image->fPrevious;
  else
    fTail = image->fPrevious;
  // Cleared links let a second call for the same image be recognised as unlisted.
  image->fNext = image->fPrevious = nullptr;
  ApplyCap();
}

// Sets how many of the heaviest images ApplyCap adds up; zero or less counts none.
void LWQ_TImagePool::SetImageCount(std::int32_t n) {
  fImageCount = n;
  ApplyCap();
}

void LWQ_TImagePool::SetMinPoolBlocks(std::int32_t n) {
  fMinPoolBlocks = n;
  ApplyCap();
}

// ---------------------------------------------------------------- image handles

LWQ_TImageHandle::LWQ_TImageHandle(LWQ_TImagePool* pool, std::int32_t planes, std::int32_t rows, std::int32_t columns,
                                   std::int32_t bits, LWQ_TFilenameTemplate* filenames)
    : fPool(pool), fPlanes(planes), fRows(rows), fColumns(columns), fBits(bits == 1 ? 1 : 8) {
  // Checked before Geometry, which calls the pool and divides by the counts.
  if (!pool || planes < 1 || rows < 1 || columns < 1)
    throw ADT::TGenericException("LWQ_TImageHandle::LWQ_TImageHandle ()", ADT::kGenericFailure, "imagepool", __LINE__);
  Geometry();
  // Widened first, since the product of three 32-bit counts can exceed 32 bits.
  const std::int64_t count = static_cast<std::int64_t>(fPlaneTiles) * fTilesDown * fTilesAcross;
  try {
    fTiles.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < fPlaneTiles; ++i)
      for (std::int32_t j = 0; j < fTilesDown; ++j)
        for (std::int32_t k = 0; k < fTilesAcross; ++k) {
          // Tiles at the far edges are cut to what is left: 1000 rows in tiles of 512 give tiles
          // of 512 and 488 rows. The nesting, with columns fastest, has to match the strides used
          // by TileIndex.
          const std::int32_t p0 = i * fPlanesPerTile, r0 = j * fTileRows, c0 = k * fTileColumns;
          fTiles.push_back(std::make_unique<LWQ_TImageTile>(
              p0, r0, c0, std::min(fPlanes - p0, fPlanesPerTile), std::min(fRows - r0, fTileRows),
              std::min(fColumns - c0, fTileColumns), fBits, &pool->Blocks(), filenames));
        }
  } catch (const std::bad_alloc&) {
    throw ADT::TMemoryException("LWQ_TImageHandle::LWQ_TImageHandle ()", ADT::kOutOfMemory, "imagepool", __LINE__);
  }
  // Registration comes last. If the constructor throws, the destructor does not run, and an image
  // registered earlier would leave a dangling pointer in the pool's list.
  fPool->RegisterImage(this);
}

// The geometry and weight are copied, not computed again, so tile indexes agree between the two
// images. The list links are left out and start as null, because the copy gets its own place in
// the pool's list.
LWQ_TImageHandle::LWQ_TImageHandle(const LWQ_TImageHandle& o)
    : fPool(o.fPool),
      fPlanes(o.fPlanes),
      fRows(o.fRows),
      fColumns(o.fColumns),
      fBits(o.fBits),
      fWeight(o.fWeight),
      fPlanesPerTile(o.fPlanesPerTile),
      fTileRows(o.fTileRows),
      fTileColumns(o.fTileColumns),
      fPlaneTiles(o.fPlaneTiles),
      fTilesDown(o.fTilesDown),
      fTilesAcross(o.fTilesAcross),
      fPlaneStride(o.fPlaneStride),
      fRowStride(o.fRowStride),
      fColumnStride(o.fColumnStride),
      fTileBytes(o.fTileBytes) {
  try {
    fTiles.reserve(o.fTiles.size());
    for (const auto& t : o.fTiles) fTiles.push_back(std::make_unique<LWQ_TImageTile>(*t));
  } catch (const std::bad_alloc&) {
    throw ADT::TMemoryException("LWQ_TImageHandle::LWQ_TImageHandle ()", ADT::kOutOfMemory, "imagepool", __LINE__);
  }
  fPool->RegisterImage(this);
}

// The handle leaves the list before its tiles go, so the pool cannot walk to a half-destroyed
// image. An exception must not leave a destructor, hence the empty catch. The pool has to outlive
// the handle.
LWQ_TImageHandle::~LWQ_TImageHandle() {
  try {
    fPool->UnregisterImage(this);
  } catch (...) {
  }
  fTiles.clear();
}

// Chooses the tile size from the bytes of the whole image, then how many planes share a tile, then
// a roughly square tile shape. For 4 planes of 50 x 50 at 8 bits on the kernel's pool, 10000 bytes
// select 16384-byte tiles; 6 planes would fit, leaving 2730 bytes each, and the shape becomes 50
// rows by 54 columns. One tile holds the whole image.
void LWQ_TImageHandle::Geometry() {
  const std::int64_t R = fRows, C = fColumns, NP = fPlanes;
  // One-bit rows round up to whole bytes: 9 columns take 2.
  const std::int64_t bpl = fBits == 1 ? (C - 1) / 8 + 1 : C;
  std::int64_t tileBytes;
  fPlanesPerTile = 1;
  // With both sides below 46340 a plane stays under 2^31 bytes. Other planes, except single rows
  // or single-byte rows, skip the product and take the largest tile with one plane in each.
  if (R == 1 || bpl == 1 || (R < 46340 && bpl < 46340)) {
    const std::int64_t planeBytes = bpl * R;
    tileBytes = fPool->TileSizeFor(planeBytes * NP);
    if (planeBytes > 0 && planeBytes < tileBytes) fPlanesPerTile = static_cast<std::int32_t>(tileBytes / planeBytes);
  } else {
    tileBytes = fPool->GetMaxTileSize();
  }
  fTileBytes = static_cast<std::int32_t>(tileBytes);
  // The share of the tile's bytes that one plane may fill.
  const std::int64_t x = tileBytes / fPlanesPerTile;
  std::int64_t rows, columns;
  if (fBits == 8) {
    // Starts from a square. If the image is shorter or narrower than that, the tile takes the
    // image's size on that side and spends the bytes on the other. The loop after it widens the
    // tile while another column still fits.
    const std::int64_t s = static_cast<std::int64_t>(std::sqrt(static_cast<double>(x)));
    rows = columns = s;
    if (R < s) {
      rows = R;
      columns = x / R;
    } else if (C < s) {
      columns = C;
      rows = x / C;
    }
    while ((columns + 1) * rows <= x) ++columns;
  } else {
    // Each byte holds 8 samples, so the square is taken from 8 * x: 16384 bytes give a side of
    // 362.
    const std::int64_t s = static_cast<std::int64_t>(std::sqrt(static_cast<double>(8 * x)));
    rows = columns = s;
    if (R < s) {
      rows = R;
      columns = 8 * x / R;
    } else if (C < s) {
      columns = C;
      rows = 8 * x / C;
    }
    // Tile rows must fill whole bytes, so columns round up to a multiple of 8 and rows then shrink
    // until the tile fits. A side of 362 becomes 368 columns, 46 bytes a row, and 356 rows use
    // 16376 of 16384 bytes.
    columns = (columns + 7) / 8 * 8;
    while (rows > 1 && columns * rows / 8 > x) --rows;
    while (columns * (rows + 1) / 8 < x) ++rows;
  }
  // Both sides are divisors below and must not be 0.
  rows = std::max<std::int64_t>(rows, 1);
  columns = std::max<std::int64_t>(columns, 1);
  fTileRows = static_cast<std::int32_t>(std::min<std::int64_t>(rows, INT32_MAX));
  fTileColumns = static_cast<std::int32_t>(std::min<std::int64_t>(columns, INT32_MAX));
  // Rounds up, so a partly filled last tile counts. The sums are 64-bit and cannot overflow near
  // the largest row or column count.
  fTilesDown = static_cast<std::int32_t>((R + fTileRows - 1) / fTileRows);
  fTilesAcross = static_cast<std::int32_t>((C + fTileColumns - 1) / fTileColumns);
  fPlaneTiles = static_cast<std::int32_t>((NP + fPlanesPerTile - 1) / fPlanesPerTile);
  fColumnStride = 1;
  fRowStride = fTilesAcross;
  fPlaneStride = fTilesAcross * fTilesDown;
  // One row and one column of tiles share a corner tile, hence the minus 1. An image 4 tiles down
  // and 3 across needs 6 tiles for each plane tile. RegisterImage sorts by this value, so it must
  // be set before registration.
  const std::int64_t weight = (static_cast<std::int64_t>(fTilesDown) + fTilesAcross - 1) * fPlaneTiles * tileBytes;
  fWeight = static_cast<std::int32_t>(std::min<std::int64_t>(weight, INT32_MAX));
}

// The bounds check is needed because TileIndex checks nothing, and a column too large would land
// in the next row of tiles. With tiles of 512 x 512, row 600 and column 100 lie in tile row 1,
// tile column 0.
LWQ_TImageTile* LWQ_TImageHandle::GetTile(std::int32_t row, std::int32_t column, std::int32_t plane) const {
  if (row < 0 || row >= fRows || column < 0 || column >= fColumns || plane < 0 || plane >= fPlanes) return nullptr;
  return fTiles[TileIndex(plane / fPlanesPerTile, row / fTileRows, column / fTileColumns)].get();
}

// Tiles without a memory block are passed over.
void LWQ_TImageHandle::MarkTilesLeastRecentlyUsed() {
  for (const auto& t : fTiles)
    if (t->Block()) fPool->Blocks().MarkLeastRecentlyUsed(t->Block());
}

// ---------------------------------------------------------------- iterators

LWQ_TImageTileIterator::LWQ_TImageTileIterator(const LWQ_TImageHandle* image, std::int32_t plane) : fImage(image) {
  // The empty ranges make Select take the whole image.
  Select(0, 0, 0, 0, plane);
}

LWQ_TImageTileIterator::LWQ_TImageTileIterator(const LWQ_TImageHandle* image, std::int32_t firstRow,
                                               std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn,
                                               std::int32_t plane)
    : fImage(image) {
  Select(firstRow, endRow, firstColumn, endColumn, plane);
}

void LWQ_TImageTileIterator::Select(std::int32_t r0, std::int32_t r1, std::int32_t c0, std::int32_t c1,
                                    std::int32_t plane) {
  // States: 0 not started, 1 first pass over tiles in memory, 2 second pass over the rest, 3 done.
  // Starting at 3 means that every early return below leaves an iterator that yields nothing.
  fState = 3;
  if (!fImage) return;
  const LWQ_TImageHandle& im = *fImage;
  // Tested before clipping, so only a range passed in empty means the whole image. Rows 2000 to
  // 2100 of a 1000-row image become empty through clipping and select nothing.
  if (r1 <= r0 || c1 <= c0) {
    r0 = c0 = 0;
    r1 = im.Rows();
    c1 = im.Columns();
  }
  r0 = std::max(r0, 0);
  c0 = std::max(c0, 0);
  r1 = std::min(r1, im.Rows());
  c1 = std::min(c1, im.Columns());
  if (r1 <= r0 || c1 <= c0) return;
  fRow0 = r0 / im.TileRows();
  // Divides the last included row, then adds 1 for an exclusive end. With 512-row tiles, an end
  // row of 512 gives 1 and 513 gives 2.
  fRow1 = (r1 - 1) / im.TileRows() + 1;
  fColumn0 = c0 / im.TileColumns();
  fColumn1 = (c1 - 1) / im.TileColumns() + 1;
  if (plane < 0) {
    fPlane0 = 0;
    fPlane1 = im.PlaneTiles();
  } else if (plane < im.Planes()) {
    fPlane0 = plane / im.PlanesPerTile();
    fPlane1 = fPlane0 + 1;
  } else {
    return;
  }
  if (fRow0 < fRow1 && fColumn0 < fColumn1 && fPlane0 < fPlane1) fState = 0;
}

// Steps columns first, then rows, then planes, and resets each to its start when it runs out. At
// the end of the first pass everything is therefore back on the first tile, and true is returned
// for that tile in the second pass.
bool LWQ_TImageTileIterator::Advance() {
  if (++fColumn < fColumn1) return true;
  fColumn = fColumn0;
  if (++fRow < fRow1) return true;
  fRow = fRow0;
  if (++fPlane < fPlane1) return true;
  fPlane = fPlane0;
  if (fState == 1) {
    fState = 2;
    return true;
  }
  fState = 3;
  return false;
}

bool LWQ_TImageTileIterator::Next(LWQ_TImageTile** tile) {
  if (fState == 3) return false;
  // On the first call the start tile must be examined before any step, or it would be skipped.
  bool positioned = false;
  if (fState == 0) {
    fRow = fRow0;
    fColumn = fColumn0;
    fPlane = fPlane0;
    // One zeroed flag for each tile of the image, not of the selection, because it is indexed by
    // TileIndex.
    fVisited.reset(new std::uint8_t[fImage->TileCount()]());
    fState = 1;
    positioned = true;
  }
  for (;;) {
    if (!positioned && !Advance()) return false;
    positioned = false;
    const std::size_t index = fImage->TileIndex(fPlane, fRow, fColumn);
    LWQ_TImageTile* t = fImage->TileAt(index);
    if (fState == 1) {
      // Whether a tile is in memory is asked when the pass reaches it. The flag then decides the
      // second pass, so a tile that gains or loses its block between calls is still returned once.
      if (t->Block()) {
        fImage->Pool()->Blocks().MarkRecentlyUsed(t->Block());
        fVisited[index] = 1;
        if (tile) *tile = t;
        return true;
      }
    } else if (!fVisited[index]) {
      fVisited[index] = 1;
      if (tile) *tile = t;
      return true;
    }
  }
}

// ---------------------------------------------------------------- the kernel's pool

namespace {

// At process exit the spill files of images still alive are removed and the pool's memory
// released; the template goes last, removing its folder when empty. The record itself is never
// destroyed: exit handlers registered before its first use (a kernel close at exit) still reach
// it after this clean-up has run, and then find no pool.
struct KernelImages {
  std::unique_ptr<LWQ_IPO_TFilenameTemplate> filenames;
  LWQ_TImagePool* pool = nullptr;
  void AtExit() {
    if (pool) {
      // An exception leaving an exit handler would end the process through std::terminate.
      try {
        pool->CleanupAllFiles();
        delete pool;
      } catch (...) {
      }
      pool = nullptr;
    }
    filenames.reset();
  }
};

KernelImages& Kernel() {
  static KernelImages* const k = [] {
    auto* images = new KernelImages;
    // The handler calls Kernel() again, but only at exit, when this initialisation has long
    // finished.
    std::atexit([] { Kernel().AtExit(); });
    return images;
  }();
  return *k;
}

}  // namespace

// Made on demand, so a call after LWQ_ImageShutdown has dropped the template creates a new one.
LWQ_IPO_TFilenameTemplate* LWQ_KernelTileTemplate() {
  KernelImages& k = Kernel();
  if (!k.filenames) k.filenames = std::make_unique<LWQ_IPO_TFilenameTemplate>(nullptr, "img", ".ctc", nullptr, nullptr);
  return k.filenames.get();
}

// The pool is the kernel image memory's: made by its update on first use with the budget.
LWQ_TImagePool* LWQ_KernelImagePool() {
  LWQ_ImagePoolUpdate();
  return Kernel().pool;
}

LWQ_TImagePool* LWQ_KernelImagePoolIfAny() { return Kernel().pool; }

void LWQ_KernelImagePoolInstall(LWQ_TImagePool* pool) {
  // A later pool is ignored and not deleted here; it remains the caller's.
  if (!Kernel().pool) Kernel().pool = pool;
}

LWQ_TImageHandle* LWQ_ImageNew(int planes, int rows, int columns, int bits) {
  if (planes < 1 || rows < 1 || columns < 1) return nullptr;
  const std::int64_t rowBytes = bits == 1 ? (static_cast<std::int64_t>(columns) + 7) / 8 : columns;
  // Dividing the limit avoids a product of three factors that could overflow 64 bits. For 3
  // planes, each may take up to 715827882 bytes.
  if (rowBytes * rows > kLWQ_ImageMaxBytes / planes) return nullptr;
  try {
    LWQ_TImagePool* pool = LWQ_KernelImagePool();
    return new LWQ_TImageHandle(pool, planes, rows, columns, bits, LWQ_KernelTileTemplate());
  } catch (const ADT::TException&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

LWQ_TImageHandle* LWQ_ImageCopy(const LWQ_TImageHandle* handle) {
  if (!handle) return nullptr;
  try {
    return new LWQ_TImageHandle(*handle);
  } catch (const ADT::TException&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void LWQ_ImageDelete(LWQ_TImageHandle** handle) {
  if (!handle) return;
  // Deleting null does nothing, so a pointer already cleared may be passed again.
  delete *handle;
  *handle = nullptr;
}

LWQ_TMemoryBlock* LWQ_ImagePoolAlloc(std::int32_t bytes) {
  try {
    return LWQ_KernelImagePool()->Blocks().AllocateBlock(bytes);
  } catch (const ADT::TException&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void LWQ_ImagePoolFree(LWQ_TMemoryBlock* block) {
  // A block with an owner is left alone; only blocks without one are freed here.
  if (block && Kernel().pool && block->owner == nullptr) Kernel().pool->Blocks().FreeBlock(block);
}

// Reads the pool without creating it, unlike LWQ_KernelImagePool.
std::uint32_t LWQ_ImageMemoryInUse() { return Kernel().pool ? Kernel().pool->GetTotalSize() : 0; }

void LWQ_ImagePoolSetChunkLimit(LWQ_TImagePool* pool, std::int32_t n) {
  if (pool) pool->SetMinPoolBlocks(n);
}

void LWQ_ImagePoolSetCount(LWQ_TImagePool* pool, std::int32_t n) {
  if (pool) pool->SetImageCount(n);
}

std::uint32_t LWQ_ImagePoolUsageOf(const LWQ_TImagePool* pool) { return pool ? pool->GetTotalSize() : 0; }

void LWQ_ImagePoolRelease(LWQ_TImagePool* pool) {
  if (!pool) return;
  try {
    pool->Blocks().DeallocatePoolBlocks();
  } catch (const ADT::TException&) {
    // A block is still in use: its memory stays with the image holding it.
  }
}

void LWQ_ImageShutdown() {
  KernelImages& k = Kernel();
  // Spill files go before the template is dropped. The pool itself stays installed.
  if (k.pool) k.pool->CleanupAllFiles();
  // The template stays while images still name it.
  if (!k.pool || !k.pool->FirstImage()) k.filenames.reset();
}

void LWQ_ImageSetSaveFailureCallback(LWQ_TFailureCallback callback) {
  // Creates the template if there is none. The callback is set on that object, so it has to be set
  // again once a shutdown has dropped it.
  LWQ_KernelTileTemplate()->SetSaveFailureCallback(callback);
}

// Tiled raster images: an image handle splits an image of some planes, rows and columns at 1 or
// 8 bits into tiles whose byte size is one block size of the image pool, so that each tile lives
// in one memory block and can be spilled or kept solid (raster block handles). The image pool
// sizes the tiles and raises its cap on pool blocks so that the heaviest images can always keep
// a row and a column of tiles in memory. Tile iterators walk the tiles of an image or of a
// rectangle of it, tiles in memory first. One thread, no locks; an iterator must not outlive
// its image.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compositing/ctlpblockhandle.h"
#include "compositing/filenametemp.h"
#include "compositing/multifixblockpool.h"

class LWQ_TImageHandle;

class LWQ_TImagePool {
 public:
  // classCount block sizes, classCount - 1 thresholds, the pool block size and the minimum number
  // of pool blocks (the block pool's first maximum).
  LWQ_TImagePool(std::uint32_t classCount, const std::int32_t* blockSizes, const std::int32_t* thresholds,
                 std::int32_t poolBlockSize, std::int32_t minPoolBlocks);
  LWQ_TImagePool(const LWQ_TImagePool&) = delete;
  LWQ_TImagePool& operator=(const LWQ_TImagePool&) = delete;
  virtual ~LWQ_TImagePool() noexcept(false) = default;

  // The block size of the first class whose threshold is at least total; else the largest.
  std::int32_t TileSizeFor(std::int64_t total) const;
  void RegisterImage(LWQ_TImageHandle* image);
  void UnregisterImage(LWQ_TImageHandle* image);
  void SetImageCount(std::int32_t n);
  void SetMinPoolBlocks(std::int32_t n);
  std::uint32_t GetTotalSize() const { return fBlocks.GetTotalSize(); }
  std::int32_t GetMaxTileSize() const { return fBlocks.GetMaxBlockSize(); }
  void CleanupAllFiles() { fBlocks.CleanupAllFiles(); }

  LWQ_TMultiFixedSizeBlockPool& Blocks() { return fBlocks; }
  const LWQ_TImageHandle* FirstImage() const { return fHead; }
  std::int32_t ImageCount() const { return fImageCount; }
  std::int32_t MinPoolBlocks() const { return fMinPoolBlocks; }

 private:
  void ApplyCap();

  LWQ_TMultiFixedSizeBlockPool fBlocks;
  std::vector<std::int32_t> fThresholds;
  LWQ_TImageHandle* fHead = nullptr;
  LWQ_TImageHandle* fTail = nullptr;
  std::int32_t fMinPoolBlocks;
  std::int32_t fPoolBlockSize;
  std::int32_t fImageCount = 0;
};

// A tile: a raster block handle of layout 2 (line-interleaved) with solid reads, and its place.
class LWQ_TImageTile : public LWQ_TCtLpBlockHandle {
 public:
  LWQ_TImageTile(std::int32_t firstPlane, std::int32_t firstRow, std::int32_t firstColumn, std::int32_t planes,
                 std::int32_t rows, std::int32_t columns, std::int32_t bits, LWQ_TMemoryBlockPool* pool,
                 LWQ_TFilenameTemplate* filenames)
      : LWQ_TCtLpBlockHandle(planes, rows, columns, bits, kLWQ_LayoutLine, pool, filenames, true),
        firstRow(firstRow),
        firstColumn(firstColumn),
        firstPlane(firstPlane) {}
  LWQ_TImageTile(LWQ_TImageTile& other)
      : LWQ_TCtLpBlockHandle(other),
        firstRow(other.firstRow),
        firstColumn(other.firstColumn),
        firstPlane(other.firstPlane) {}

  std::int32_t firstRow, firstColumn, firstPlane;
};

class LWQ_TImageHandle {
 public:
  // Bits 1 stays 1, anything else means 8; every tile solid 0 without memory. Counts below 1
  // raise ADT::TGenericException; a tile array that cannot be held ADT::TMemoryException.
  LWQ_TImageHandle(LWQ_TImagePool* pool, std::int32_t planes, std::int32_t rows, std::int32_t columns,
                   std::int32_t bits, LWQ_TFilenameTemplate* filenames);
  // Same pool and geometry, a copy of each tile.
  LWQ_TImageHandle(const LWQ_TImageHandle& other);
  LWQ_TImageHandle& operator=(const LWQ_TImageHandle&) = delete;
  virtual ~LWQ_TImageHandle();

  // The tile holding the sample, or null outside the image.
  LWQ_TImageTile* GetTile(std::int32_t row, std::int32_t column, std::int32_t plane) const;
  void MarkTilesLeastRecentlyUsed();

  LWQ_TImagePool* Pool() const { return fPool; }
  std::int32_t Planes() const { return fPlanes; }
  std::int32_t Rows() const { return fRows; }
  std::int32_t Columns() const { return fColumns; }
  std::int32_t Bits() const { return fBits; }
  std::int32_t Weight() const { return fWeight; }
  std::int32_t PlanesPerTile() const { return fPlanesPerTile; }
  std::int32_t TileRows() const { return fTileRows; }
  std::int32_t TileColumns() const { return fTileColumns; }
  std::int32_t PlaneTiles() const { return fPlaneTiles; }
  std::int32_t TilesDown() const { return fTilesDown; }
  std::int32_t TilesAcross() const { return fTilesAcross; }
  std::int32_t TileBytes() const { return fTileBytes; }
  std::size_t TileCount() const { return fTiles.size(); }
  LWQ_TImageTile* TileAt(std::size_t index) const { return fTiles[index].get(); }
  std::size_t TileIndex(std::int32_t planeTile, std::int32_t tileRow, std::int32_t tileColumn) const {
    return static_cast<std::size_t>(planeTile) * fPlaneStride + static_cast<std::size_t>(tileRow) * fRowStride +
           static_cast<std::size_t>(tileColumn) * fColumnStride;
  }
  const LWQ_TImageHandle* Next() const { return fNext; }

 private:
  friend class LWQ_TImagePool;
  void Geometry();

  LWQ_TImagePool* fPool;
  std::int32_t fPlanes, fRows, fColumns, fBits;
  LWQ_TImageHandle* fNext = nullptr;
  LWQ_TImageHandle* fPrevious = nullptr;
  std::int32_t fWeight = 0;
  std::int32_t fPlanesPerTile = 1, fTileRows = 0, fTileColumns = 0;
  std::int32_t fPlaneTiles = 0, fTilesDown = 0, fTilesAcross = 0;
  std::int32_t fPlaneStride = 0, fRowStride = 0, fColumnStride = 1;
  std::int32_t fTileBytes = 0;
  std::vector<std::unique_ptr<LWQ_TImageTile>> fTiles;
};

class LWQ_TImageTileIterator {
 public:
  // All tiles of the image; plane < 0 every plane tile, a plane of the image the plane tile
  // holding it, a plane beyond the image nothing.
  LWQ_TImageTileIterator(const LWQ_TImageHandle* image, std::int32_t plane);
  // The tiles covering rows [firstRow, endRow) and columns [firstColumn, endColumn), clipped to
  // the image; an empty row or column range selects the whole image.
  LWQ_TImageTileIterator(const LWQ_TImageHandle* image, std::int32_t firstRow, std::int32_t endRow,
                         std::int32_t firstColumn, std::int32_t endColumn, std::int32_t plane);
  LWQ_TImageTileIterator(const LWQ_TImageTileIterator&) = delete;
  LWQ_TImageTileIterator& operator=(const LWQ_TImageTileIterator&) = delete;
  virtual ~LWQ_TImageTileIterator() = default;

  // Every selected tile once: those in memory when the first pass reaches them first, then the
  // others; false when done.
  bool Next(LWQ_TImageTile** tile);
  bool Done() const { return fState == 3; }

 private:
  void Select(std::int32_t firstRow, std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn,
              std::int32_t plane);
  bool Advance();

  const LWQ_TImageHandle* fImage;
  std::int32_t fRow0 = 0, fRow1 = 0, fColumn0 = 0, fColumn1 = 0, fPlane0 = 0, fPlane1 = 0;
  std::int32_t fRow = 0, fColumn = 0, fPlane = 0;
  std::int32_t fState = 0;
  std::unique_ptr<std::uint8_t[]> fVisited;
};

// ---------------------------------------------------------------- the kernel's images

// The kernel's one image pool (blocks of 1024, 16384 and 262144 bytes, thresholds 1024 and
// 131072, pool blocks of 4 MiB, a cap of the image memory budget in pool blocks) and its one
// spill-file template (a new private folder in the temporary folder), both made on first use
// by the image memory's update (model/imagemem).
LWQ_TImagePool* LWQ_KernelImagePool();
// The pool when it was made, else null; the pool the image memory made (the first one stays).
LWQ_TImagePool* LWQ_KernelImagePoolIfAny();
void LWQ_KernelImagePoolInstall(LWQ_TImagePool* pool);
LWQ_IPO_TFilenameTemplate* LWQ_KernelTileTemplate();
// The largest image made by LWQ_ImageNew, in bytes.
constexpr std::int64_t kLWQ_ImageMaxBytes = std::int64_t(1) << 31;
// A new image on the kernel's pool; null for a count below 1, beyond kLWQ_ImageMaxBytes or when
// memory runs out.
LWQ_TImageHandle* LWQ_ImageNew(int planes, int rows, int columns, int bits);
LWQ_TImageHandle* LWQ_ImageCopy(const LWQ_TImageHandle* handle);
void LWQ_ImageDelete(LWQ_TImageHandle** handle);
// Memory blocks of the kernel's pool outside any image (never evicted); null when refused.
LWQ_TMemoryBlock* LWQ_ImagePoolAlloc(std::int32_t bytes);
void LWQ_ImagePoolFree(LWQ_TMemoryBlock* block);
// Bytes the kernel's pool holds in pool blocks (0 before it exists).
std::uint32_t LWQ_ImageMemoryInUse();
// The pool's cap on pool blocks (at least the number a row and column of the heaviest image
// need).
void LWQ_ImagePoolSetChunkLimit(LWQ_TImagePool* pool, std::int32_t n);
void LWQ_ImagePoolSetCount(LWQ_TImagePool* pool, std::int32_t n);
std::uint32_t LWQ_ImagePoolUsageOf(const LWQ_TImagePool* pool);
// Gives the memory of the pool's block pool back (at process exit); nothing for null, and
// nothing while a block of the pool is still in use (its image still holds it).
void LWQ_ImagePoolRelease(LWQ_TImagePool* pool);
// Stores the tile-file callback (asked whether to retry when a tile cannot be saved) of a tile
// file-name template; nothing for null.
inline void LWQ_FilenameTemplateSetCallback(LWQ_IPO_TFilenameTemplate* filenames, LWQ_TFailureCallback callback) {
  if (filenames) filenames->SetSaveFailureCallback(callback);
}
// Removes every spill file of the kernel's pool and destroys its template.
void LWQ_ImageShutdown();
void LWQ_ImageSetSaveFailureCallback(LWQ_TFailureCallback callback);

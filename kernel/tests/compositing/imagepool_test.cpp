// Image pools and tiled images: the tile geometry of the kernel's pool, the pool's cap and image
// order, the tile iterators' selections and order, and a 12-megapixel image written and read back
// through its tiles under a cap of a quarter of them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "compositing/imagepool.h"

namespace {

// The tile sizes on offer, with the thresholds between them choosing one by the amount of data. In
// the geometry cases 10 x 10 samples use 1024-byte tiles, 100 x 100 use 16384 and 1000 x 1000 use
// 262144.
const std::int32_t kSizes[3] = {1024, 16384, 262144};
const std::int32_t kThresholds[2] = {1024, 131072};

// Gives each test its own spill file names and checks afterwards that nothing stays on disk.
// Images are locals of the test bodies, so they are gone before TearDown destroys the template
// they point to.
class TiledImages : public ::testing::Test {
 protected:
  void SetUp() override {
    filenames = std::make_unique<LWQ_IPO_TFilenameTemplate>(nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // The folder name is copied first, because the template that supplies it is destroyed on the
    // next line.
    const std::string folder = filenames->Folder();
    filenames.reset();
    EXPECT_FALSE(std::filesystem::exists(folder)) << "spill files or folders left behind";
  }
  // Works only while the template's folder exists; the directory iterator throws for a missing
  // path.
  std::size_t SpillFiles() const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(filenames->Folder()))
      if (e.is_regular_file()) ++n;
    return n;
  }
  std::unique_ptr<LWQ_IPO_TFilenameTemplate> filenames;
};

}  // namespace

TEST_F(TiledImages, TileGeometryOfTheKernelPool) {
  LWQ_TImagePool pool(3, kSizes, kThresholds, 4194304, 64);
  struct Case {
    int planes, rows, columns, bits;
    int tileBytes, planesPerTile, tileRows, tileColumns, planeTiles, down, across, weight;
    int lastRows, lastColumns, lastPlanes;  // of the last tile
  };
  // Weight equals planeTiles * (down + across - 1) * tileBytes in these cases: 4 * 3 * 262144 =
  // 3145728 in the second, 13 * 262144 = 3407872 in the fourth. TileColumns is the tile's
  // capacity, so it can exceed the image: 163 columns for an image of 100, as 163 * 100 = 16300
  // still fits 16384 bytes. One-bit tiles have whole bytes per row: 440 columns are 55 bytes, and
  // 297 such rows take 16335.
  const Case cases[] = {
      {1, 100, 100, 8, 16384, 1, 100, 163, 1, 1, 1, 16384, 100, 100, 1},
      {4, 1000, 1000, 8, 262144, 1, 512, 512, 4, 2, 2, 3145728, 488, 488, 1},
      {4, 10, 10, 8, 1024, 10, 10, 10, 1, 1, 1, 1024, 10, 10, 4},
      {1, 10000, 10000, 1, 262144, 1, 1448, 1448, 1, 7, 7, 3407872, 10000 - 6 * 1448, 10000 - 6 * 1448, 1},
      {1, 300, 300, 1, 16384, 1, 297, 440, 1, 2, 1, 16384 * 2, 3, 300, 1},
  };
  for (const Case& c : cases) {
    LWQ_TImageHandle image(&pool, c.planes, c.rows, c.columns, c.bits, filenames.get());
    SCOPED_TRACE(testing::Message() << c.planes << " x " << c.rows << " x " << c.columns << " at " << c.bits);
    EXPECT_EQ(image.TileBytes(), c.tileBytes);
    EXPECT_EQ(image.PlanesPerTile(), c.planesPerTile);
    EXPECT_EQ(image.TileRows(), c.tileRows);
    EXPECT_EQ(image.TileColumns(), c.tileColumns);
    EXPECT_EQ(image.PlaneTiles(), c.planeTiles);
    EXPECT_EQ(image.TilesDown(), c.down);
    EXPECT_EQ(image.TilesAcross(), c.across);
    EXPECT_EQ(image.Weight(), c.weight);
    ASSERT_EQ(image.TileCount(), static_cast<std::size_t>(c.planeTiles * c.down * c.across));
    const LWQ_TImageTile* last = image.TileAt(image.TileCount() - 1);
    EXPECT_EQ(last->Rows(), c.lastRows);
    EXPECT_EQ(last->Columns(), c.lastColumns);
    EXPECT_EQ(last->Planes(), c.lastPlanes);
    EXPECT_LE(image.TileAt(0)->Size(), c.tileBytes);
    // The image's last sample must lie in the last tile by index, which ties the tile order to the
    // coordinates; one step outside in any direction gives null.
    EXPECT_EQ(image.GetTile(c.rows - 1, c.columns - 1, c.planes - 1), last);
    EXPECT_EQ(image.GetTile(c.rows, 0, 0), nullptr);
    EXPECT_EQ(image.GetTile(0, -1, 0), nullptr);
    EXPECT_EQ(image.GetTile(0, 0, c.planes), nullptr);
    // New tiles are solid and have no memory, so creating an image costs the pool nothing until a
    // tile is locked.
    for (std::size_t i = 0; i < image.TileCount(); ++i) {
      EXPECT_TRUE(image.TileAt(i)->IsSolid());
      EXPECT_FALSE(image.TileAt(i)->IsResident());
    }
  }
  EXPECT_EQ(pool.GetTotalSize(), 0u);
}

TEST_F(TiledImages, ImagesAreOrderedByWeightAndTheCapCountsTheHeaviest) {
  // Pool blocks of 1 MiB so that the weights show in the cap.
  LWQ_TImagePool pool(3, kSizes, kThresholds, 1048576, 0);
  EXPECT_EQ(pool.Blocks().MaxPoolBlocks(), 3u);
  LWQ_TImageHandle light(&pool, 1, 100, 100, 8, filenames.get());     // weight 16384
  LWQ_TImageHandle heavy1(&pool, 4, 1000, 1000, 8, filenames.get());  // weight 3145728
  LWQ_TImageHandle heavy2(&pool, 4, 1000, 1000, 8, filenames.get());
  // Heaviest first; images of equal weight keep the order in which they were made.
  const LWQ_TImageHandle* i = pool.FirstImage();
  EXPECT_EQ(i, &heavy1);
  EXPECT_EQ(i->Next(), &heavy2);
  EXPECT_EQ(i->Next()->Next(), &light);
  EXPECT_EQ(i->Next()->Next()->Next(), nullptr);
  pool.SetImageCount(1);
  // Only the heaviest image counts: 3145728 / 1048576 = 3 blocks, plus the fixed 2 and 1, makes 6.
  EXPECT_EQ(pool.Blocks().MaxPoolBlocks(), 2u + 3u + 1u);
  pool.SetImageCount(3);
  // Integer division drops the light image's share: 6307840 / 1048576 = 6, so the cap is 9 blocks.
  EXPECT_EQ(pool.Blocks().MaxPoolBlocks(), 2u + (2u * 3145728u + 16384u) / 1048576u + 1u);
  // The minimum wins when it is larger than the computed cap, here 40 over 9.
  pool.SetMinPoolBlocks(40);
  EXPECT_EQ(pool.Blocks().MaxPoolBlocks(), 40u);
  {
    // A copy joins the list behind the images of its own weight and before the lighter one, and
    // leaves the list when it is destroyed.
    LWQ_TImageHandle copy(heavy2);
    EXPECT_EQ(copy.Weight(), heavy2.Weight());
    EXPECT_EQ(pool.FirstImage()->Next()->Next(), &copy);
  }
  EXPECT_EQ(pool.FirstImage()->Next()->Next(), &light);
}

TEST_F(TiledImages, IteratorsSelectRectanglesAndDeliverTilesInMemoryFirst) {
  LWQ_TImagePool pool(3, kSizes, kThresholds, 4194304, 64);
  LWQ_TImageHandle image(&pool, 2, 1000, 1000, 8, filenames.get());  // 2 x 2 tiles per plane
  // Takes the iterator by reference and runs it to its end; the extra call checks that a finished
  // iterator keeps answering false.
  auto collect = [&](LWQ_TImageTileIterator& it) {
    std::vector<const LWQ_TImageTile*> out;
    LWQ_TImageTile* t = nullptr;
    while (it.Next(&t)) out.push_back(t);
    EXPECT_FALSE(it.Next(&t));
    return out;
  };
  // Plane -1 selects all planes: 2 x 2 x 2 = 8 tiles.
  LWQ_TImageTileIterator all(&image, -1);
  EXPECT_EQ(collect(all).size(), 8u);
  LWQ_TImageTileIterator plane(&image, 1);
  const auto p1 = collect(plane);
  ASSERT_EQ(p1.size(), 4u);
  for (const auto* t : p1) EXPECT_EQ(t->firstPlane, 1);
  LWQ_TImageTileIterator beyond(&image, 2);
  EXPECT_TRUE(collect(beyond).empty());
  // First and last row are equal, so the rectangle is empty and stands for no restriction, unlike
  // the next one, which lies wholly below the image and selects nothing.
  LWQ_TImageTileIterator emptyRows(&image, 300, 300, 0, 10, -1);  // whole image
  EXPECT_EQ(collect(emptyRows).size(), 8u);
  LWQ_TImageTileIterator below(&image, 1000, 1200, 0, 1000, -1);
  EXPECT_TRUE(collect(below).empty());
  // The rectangle sticks out at the top and right and is cut to the image, which leaves the top
  // right tile.
  LWQ_TImageTileIterator corner(&image, -50, 100, 600, 5000, 0);
  const auto c = collect(corner);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], image.GetTile(0, 999, 0));
  // Two tiles in memory, two not: the two in memory come first, each tile once.
  LWQ_TImageTile* t10 = image.GetTile(600, 0, 0);
  LWQ_TImageTile* t11 = image.GetTile(600, 600, 0);
  // Locking brings a tile into memory and it stays there after Unlock. The tiles of the upper half
  // have not been locked, so they must come last.
  ASSERT_NE(t10->LockForWrite(), nullptr);
  t10->Unlock();
  ASSERT_NE(t11->LockForWrite(), nullptr);
  t11->Unlock();
  LWQ_TImageTileIterator order(&image, 0);
  const auto o = collect(order);
  ASSERT_EQ(o.size(), 4u);
  EXPECT_EQ(o[0], t10);
  EXPECT_EQ(o[1], t11);
  EXPECT_EQ(std::set<const LWQ_TImageTile*>(o.begin(), o.end()).size(), 4u);
  // Marked least recently used, the image's tiles are the first to go.
  image.MarkTilesLeastRecentlyUsed();
  EXPECT_EQ(pool.Blocks().LeastRecentlyUsed()->owner == t10 || pool.Blocks().LeastRecentlyUsed()->owner == t11, true);
}

namespace {

std::uint8_t Pattern(int plane, int row, int column) {
  // Flat areas (solid tiles), runs and busy texture.
  if (row < 512 && plane == 0) return 200;
  // Squares of 64 x 64 samples, picked along diagonals, have one value per plane, for example 80
  // in plane 2 at row 0, column 0.
  if ((row / 64 + column / 64) % 5 == 0) return static_cast<std::uint8_t>(plane * 40);
  return static_cast<std::uint8_t>((row * 7 + column * 13 + plane * 101 + (row * column) % 17) & 0xFF);
}

}  // namespace

int gTileFileCalls = 0;
// Non-zero on the first call only, so that one failed save is answered with a retry and the next
// is not.
int RetryOnce(const char*) { return ++gTileFileCalls == 1; }

// The release leaves the block pool's memory while an image holds a block (no raise at exit),
// and the pool is empty after it; the template's tile-file callback is the one asked on a failed save.
TEST_F(TiledImages, PoolReleaseAndTemplateCallback) {
  LWQ_TImagePool pool(3, kSizes, kThresholds, 4194304, 64);
  {
    LWQ_TImageHandle image(&pool, 1, 64, 64, 8, filenames.get());
    LWQ_TImageTile* t = image.GetTile(0, 0, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->LockForWrite(), nullptr);
    t->Unlock();
    // The tile is unlocked but still in memory, so the pool's usage is above 0 and must be the
    // same after the refused release.
    const std::uint32_t used = LWQ_ImagePoolUsageOf(&pool);
    ASSERT_GT(used, 0u);
    LWQ_ImagePoolRelease(&pool);
    EXPECT_EQ(LWQ_ImagePoolUsageOf(&pool), used);
  }
  LWQ_ImagePoolRelease(&pool);
  EXPECT_EQ(LWQ_ImagePoolUsageOf(&pool), 0u);
  LWQ_ImagePoolRelease(nullptr);

  EXPECT_FALSE(filenames->RetryAfterSaveFailure());
  LWQ_FilenameTemplateSetCallback(filenames.get(), RetryOnce);
  // A null template is accepted and must leave the real one's callback in place. The final count
  // of 2 shows that neither this call nor the question asked before the callback was set has run
  // it.
  LWQ_FilenameTemplateSetCallback(nullptr, RetryOnce);
  EXPECT_TRUE(filenames->RetryAfterSaveFailure());
  EXPECT_FALSE(filenames->RetryAfterSaveFailure());
  EXPECT_EQ(gTileFileCalls, 2);
}

TEST_F(TiledImages, ATwelveMegapixelImageRoundTripsThroughSpillFiles) {
  LWQ_TImagePool pool(3, kSizes, kThresholds, 4194304, 3);
  const int P = 4, R = 3000, C = 4000;
  std::size_t maxResident = 0;
  {
    LWQ_TImageHandle image(&pool, P, R, C, 8, filenames.get());
    ASSERT_EQ(image.TileBytes(), 262144);
    const std::size_t tiles = image.TileCount();
    // 3000 rows need 6 tiles of 512 and 4000 columns need 8, for each of the 4 planes: 192 tiles.
    ASSERT_EQ(tiles, 4u * 6u * 8u);
    // A cap of a quarter of the tiles: 48 tiles of 256 KiB in 3 pool blocks of 4 MiB.
    EXPECT_EQ(pool.Blocks().MaxPoolBlocks() * 16u, tiles / 4);
    {
      LWQ_TImageTileIterator it(&image, -1);
      LWQ_TImageTile* t = nullptr;
      while (it.Next(&t)) {
        // Tiles are filled through the three strides, never as a packed block, because edge tiles
        // are smaller and the layout is the tile's own. The image position is the tile's first
        // plane, row and column plus the local index.
        std::uint8_t* d = t->LockForWrite();
        ASSERT_NE(d, nullptr);
        for (int p = 0; p < t->Planes(); ++p)
          for (int r = 0; r < t->Rows(); ++r)
            for (int c = 0; c < t->Columns(); ++c)
              d[p * t->PlaneStride() + r * t->LineStride() + c * t->PixelStride()] =
                  Pattern(t->firstPlane + p, t->firstRow + r, t->firstColumn + c);
        // Without the Unlock the tile could not be spilled, and the pool would run out of blocks
        // long before tile 192.
        t->Unlock();
        maxResident = std::max<std::size_t>(maxResident, pool.GetTotalSize());
      }
    }
    EXPECT_LE(maxResident, 3u * 4194304u);
    // Counted while the image is alive, since its files go with it.
    EXPECT_GT(SpillFiles(), tiles / 2);
    // Read back twice: rectangles across tile borders, then every tile.
    LWQ_TImageTileIterator part(&image, 1100, 1200, 3900, 4000, 2);
    LWQ_TImageTile* t = nullptr;
    int parts = 0;
    while (part.Next(&t)) ++parts;
    EXPECT_EQ(parts, 1);
    std::size_t mismatches = 0, solid = 0;
    LWQ_TImageTileIterator it(&image, -1);
    while (it.Next(&t)) {
      const std::uint8_t* d = t->LockForRead();
      ASSERT_NE(d, nullptr);
      // Asked after the lock, so it tells how the tile came back and not how it was first written.
      if (t->IsSolid()) ++solid;
      for (int p = 0; p < t->Planes(); ++p)
        for (int r = 0; r < t->Rows(); ++r)
          for (int c = 0; c < t->Columns(); ++c)
            mismatches += d[p * t->PlaneStride() + r * t->LineStride() + c * t->PixelStride()] !=
                          Pattern(t->firstPlane + p, t->firstRow + r, t->firstColumn + c);
      t->Unlock();
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(solid, 0u);  // the flat top of plane 0 came back solid
    LWQ_TImageHandle copy(image);
    // The bottom right tile of the last plane must be readable through the copy too, and its lock
    // is given back before the copy goes out of scope.
    const std::uint8_t* d = copy.GetTile(2999, 3999, 3)->LockForRead();
    ASSERT_NE(d, nullptr);
    copy.GetTile(2999, 3999, 3)->Unlock();
  }
  // Both images are gone by now but the template is not, so its folder can still be searched and
  // must hold no files.
  EXPECT_EQ(SpillFiles(), 0u);
  EXPECT_EQ(pool.GetTotalSize(), 0u);
}

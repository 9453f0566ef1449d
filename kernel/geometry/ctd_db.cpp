// CT resolution levels over the tiled CT file library.
#include "geometry/ctd_db.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ZADaduBase/LWQRaise.h"
#include "ctd/ctd.h"
#include "reuse/fdb.h"

namespace {

constexpr const char* kModule = "ctd_db";

// A buffer of n bytes (n already checked to fit 32 bits); raises 4197 when it cannot be had.
std::uint8_t* Allocate(std::int64_t n) {
  // At least one byte is requested, because calloc may return null for a size of zero and that
  // would look like a failure. The zero fill also gives row padding a defined value.
  auto* p = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(n > 0 ? n : 1), 1));
  if (!p) LWQ_Raise(kModule, __LINE__, 4197);
  return p;
}

// Rounds a row up to a multiple of 4 bytes: 5 RGB pixels take 15 bytes and get 16, 5 grey pixels
// get 8.
std::int64_t Stride(std::int64_t width, bool colour) { return ((colour ? 3 : 1) * width + 3) / 4 * 4; }

}  // namespace

// Decodes from the quarter reduction down to the wanted one, since each finer level is read with
// the previous level's pixels as reference. At most two pixel buffers are alive at a time.
CTDDB_IMAGE* CTDDB_load(FDB_FILE* stream, int reduction) {
  ctd_file* ctd = CTD_open(stream);
  if (!ctd) return nullptr;
  std::uint32_t lines = 0, width = 0, per_tile = 0, resolution = 0;
  std::int32_t tiles = 0;
  int colour = 0;
  if (CTD_level_info(ctd, 2, &lines, &width, &tiles, &per_tile, &resolution, &colour) != 0) {
    CTD_close(ctd);
    return nullptr;
  }
  int r = reduction < 0 ? 0 : reduction > 2 ? 2 : reduction;
  // The resolution here is that of level 2. A value of 20 with reduction 0 requested loads
  // reduction 1; a value of 10 loads reduction 2 whatever was asked.
  if (resolution < 13)
    r = 2;
  else if (resolution < 25 && r < 1)
    r = 1;
  // Owned here: the finished buffer of the previous level, null during the first pass.
  std::uint8_t* coarser = nullptr;
  std::int64_t coarser_tile_bytes = 0;
  CTDDB_IMAGE result{};
  for (int level = 2; level >= r; --level) {
    CTD_level_info(ctd, level, &lines, &width, &tiles, &per_tile, &resolution, &colour);
    const bool rgb = colour > 0;
    const std::int64_t stride = Stride(width, rgb);
    // Tile row j lands at j * stride * lines per tile row: the buffer holds every tile row at
    // that size, which may be more than the level's lines when the tile height does not divide.
    const std::int64_t tile_bytes = stride * per_tile;
    const std::int64_t rows_held = std::max<std::int64_t>(lines, static_cast<std::int64_t>(tiles) * per_tile);
    const std::int64_t bytes = stride * rows_held;
    // The quarter reduction is stored raw: a file too short to hold its samples is damaged,
    // and the finer reductions are at most 16 times as large.
    if (level == 2 && static_cast<std::int64_t>(lines) * width * (rgb ? 3 : 1) > fdb_size(stream)) {
      CTD_close(ctd);
      return nullptr;
    }
    // Checked before allocating. The buffer and the file are plain pointers, so they are released
    // by hand before the raise.
    if (width < 1 || lines < 1 || tiles < 1 || per_tile < 1 || bytes > INT32_MAX) {
      std::free(coarser);
      CTD_close(ctd);
      LWQ_Raise(kModule, __LINE__, 4397);
    }
    std::uint8_t* buffer = nullptr;
    try {
      buffer = Allocate(bytes);
    } catch (...) {
      std::free(coarser);
      CTD_close(ctd);
      throw;
    }
    for (std::int32_t j = 0; j < tiles; ++j) {
      // Tile row j of this level is paired with tile row j of the coarser one; the quarter level
      // has no reference.
      const std::uint8_t* reference = coarser ? coarser + j * coarser_tile_bytes : nullptr;
      if (CTD_read_tile_row(ctd, j, level, buffer + j * tile_bytes, reference) != 0) {
        std::free(buffer);
        std::free(coarser);
        CTD_close(ctd);
        return nullptr;
      }
    }
    // Freed only after the last tile row, because each of them may read it. The new buffer then
    // becomes the reference or, after the last pass, the result.
    std::free(coarser);
    coarser = buffer;
    coarser_tile_bytes = tile_bytes;
    // Overwritten on each pass, so the record ends up describing the finest level loaded.
    result.stride = static_cast<std::int32_t>(stride);
    result.lines = static_cast<std::int32_t>(lines);
    result.width = static_cast<std::int32_t>(width);
    result.resolution = static_cast<std::int32_t>(resolution);
    result.format = rgb ? CTDDB_RGB : CTDDB_GREY;
  }
  CTD_close(ctd);
  // Allocated with malloc to match the std::free in CTDDB_free.
  auto* image = static_cast<CTDDB_IMAGE*>(std::malloc(sizeof(CTDDB_IMAGE)));
  if (!image) {
    std::free(coarser);
    LWQ_Raise(kModule, __LINE__, 4197);
  }
  *image = result;
  image->pixels = coarser;
  return image;
}

void CTDDB_to_inverted_grey(CTDDB_IMAGE* image) {
  if (!image || image->format == CTDDB_INVERTED_GREY) return;
  const std::int64_t w = image->width, n = w * image->lines;
  const int bytes = image->format == CTDDB_RGB ? 3 : image->format == CTDDB_32BIT ? 4 : 1;
  // Allocated before the image is touched, so a raise leaves it as it was.
  std::uint8_t* out = Allocate(n);
  for (std::int64_t y = 0; y < image->lines; ++y) {
    const std::uint8_t* in = image->pixels + y * image->stride;
    for (std::int64_t x = 0; x < w; ++x) {
      // The 32-bit form keeps red in byte 2 of its little-endian value.
      const std::uint8_t v = bytes == 4 ? in[4 * x + 2] : in[bytes * x];
      out[y * w + x] = static_cast<std::uint8_t>(255 - v);
    }
  }
  std::free(image->pixels);
  image->pixels = out;
  image->stride = image->width;
  image->format = CTDDB_INVERTED_GREY;
}

void CTDDB_to_32bit(CTDDB_IMAGE* image) {
  if (!image || image->format == CTDDB_32BIT) return;
  const std::int64_t w = image->width, n = w * image->lines;
  // The product is formed in 64 bits and checked before it is used as a size or narrowed to the
  // stride.
  if (4 * n > INT32_MAX) LWQ_Raise(kModule, __LINE__, 4397);
  std::uint8_t* out = Allocate(4 * n);
  for (std::int64_t y = 0; y < image->lines; ++y) {
    const std::uint8_t* in = image->pixels + y * image->stride;
    for (std::int64_t x = 0; x < w; ++x) {
      std::uint32_t v;
      if (image->format == CTDDB_RGB) {
        const std::uint8_t r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
        // Pure white becomes 0, top byte included, while (16, 32, 48) becomes 0xFF102030.
        v = r == 255 && g == 255 && b == 255 ? 0u : 0xFF000000u + r * 65536u + g * 256u + b;
      } else {
        // Undoes the inversion first, so both grey forms give the same pixels. Multiplying by
        // 65793, which is 0x010101, copies the grey into three bytes: 128 gives 0xFF808080.
        const std::uint8_t g = image->format == CTDDB_INVERTED_GREY ? static_cast<std::uint8_t>(255 - in[x]) : in[x];
        v = 0xFF000000u + g * 65793u;
      }
      std::uint8_t* q = out + 4 * (y * w + x);
      // Stored low byte first whatever the machine's byte order; CTDDB_to_inverted_grey relies on
      // red being at byte 2.
      q[0] = static_cast<std::uint8_t>(v);
      q[1] = static_cast<std::uint8_t>(v >> 8);
      q[2] = static_cast<std::uint8_t>(v >> 16);
      q[3] = static_cast<std::uint8_t>(v >> 24);
    }
  }
  std::free(image->pixels);
  image->pixels = out;
  image->stride = static_cast<std::int32_t>(4 * w);
  image->format = CTDDB_32BIT;
}

// Clearing the holder makes a second call with it do nothing.
void CTDDB_free(CTDDB_IMAGE** image) {
  if (!image || !*image) return;
  std::free((*image)->pixels);
  std::free(*image);
  *image = nullptr;
}

// Resampling internal images into kernel bitmaps, plane buffers and window buffers:
// nearest-neighbour sampling at target pixel centres, walked tile by tile over the image's
// tiles, each tile's data locked once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQMulDiv.h"
#include "compositing/ict.h"
#include "compositing/visu.h"

namespace {

// What one sample becomes in the target.
enum class Write { kBits, kBytes, kPlane, kPixelByte };

struct Job {
  const ICT_Image* image;
  LWQ_TBitmap* bitmap;  // kBits and kBytes
  int plane;            // counted from 0; -1: no tile qualifies
  const LWQ_TMatrix* matrix;
  bool clamp;
  Write write;
  int operation;  // for kBits: 1 set only, 0 clear only, else both
  // kPlane: one plane of (rows x columns) bytes over the target box; kPixelByte: byte `shift`
  // of each 32-bit pixel over the box.
  int tr0 = 0, tr1 = 0, tc0 = 0, tc1 = 0;
  std::uint8_t* plane_data = nullptr;
  std::uint32_t* pixels = nullptr;
  int shift = 0;
};

inline double Floor(double v) { return std::clamp(std::floor(v), -2147483648.0, 2147483647.0); }

inline void PutBit(LWQ_TBitmap* b, int row, int column, bool on, int operation) {
  std::uint8_t& byte = b->data[static_cast<std::size_t>(row - b->firstRow) * b->rowBytes +
                               static_cast<std::size_t>((column - b->firstColumn) >> 3)];
  const auto mask = static_cast<std::uint8_t>(1u << ((column - b->firstColumn) & 7));
  if (on) {
    if (operation != 0) byte |= mask;
  } else if (operation != 1) {
    byte &= static_cast<std::uint8_t>(~mask);
  }
}

bool Run(const Job& job) {
  const ICT_Image* i = job.image;
  const LWQ_TImageHandle* h = i->pixels;
  LWQ_TBitmap* bm = job.bitmap;
  const int H = h->Rows(), W = h->Columns();
  // Target box, ends exclusive.
  const bool bitmapTarget = job.write == Write::kBits || job.write == Write::kBytes;
  const int tr0 = bitmapTarget ? bm->firstRow : job.tr0, tr1 = bitmapTarget ? bm->lastRow + 1 : job.tr1;
  const int tc0 = bitmapTarget ? bm->firstColumn : job.tc0, tc1 = bitmapTarget ? bm->lastColumn + 1 : job.tc1;
  const std::size_t targetWidth = static_cast<std::size_t>(tc1 - tc0);
  if (tr1 <= tr0 || tc1 <= tc0 || job.plane < 0) return true;
  LWQ_TMatrix pixel{0.0, 0.0, i->hsize_mm / W, 0.0, 0.0, i->vsize_mm / H};
  LWQ_TMatrix D = pixel, I;
  if (job.matrix) LWQ_MatrixConcat(&D, &pixel, job.matrix);
  if (!LWQ_MatrixInvert(&I, &D)) return false;
  // The image rows and columns the widened target box reaches.
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (const double x : {tc0 - 1.0, tc1 + 2.0})
    for (const double y : {tr0 - 1.0, tr1 + 2.0}) {
      double u, v;
      LWQ_MatrixApply(&I, x, y, &u, &v);
      minX = std::min(minX, u);
      maxX = std::max(maxX, u);
      minY = std::min(minY, v);
      maxY = std::max(maxY, v);
    }
  if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY)) return false;
  int ir0 = static_cast<int>(Floor(minY)), ir1 = static_cast<int>(-Floor(-maxY));
  int ic0 = static_cast<int>(Floor(minX)), ic1 = static_cast<int>(-Floor(-maxX));
  if (job.clamp) {
    ir0 = std::min(ir0, H - 1);
    ic0 = std::min(ic0, W - 1);
    ir1 = std::max(ir1, 1);
    ic1 = std::max(ic1, 1);
  }
  ir0 = std::max(ir0, 0);
  ic0 = std::max(ic0, 0);
  ir1 = std::min(ir1, H);
  ic1 = std::min(ic1, W);
  if (ir1 <= ir0 || ic1 <= ic0) return true;
  const bool axis = std::fabs(I.b) < 1e-6 && std::fabs(I.c) < 1e-6;
  std::vector<std::int32_t> columns, rows;
  try {
    LWQ_TImageTileIterator it(h, ir0, ir1, ic0, ic1, job.plane);
    LWQ_TImageTile* t = nullptr;
    while (it.Next(&t)) {
      const int p = job.plane;
      if (p < t->firstPlane || p >= t->firstPlane + t->Planes()) continue;
      const int r0 = t->firstRow, r1 = r0 + t->Rows(), c0 = t->firstColumn, c1 = c0 + t->Columns();
      // The target rectangle the tile can reach.
      int jr0 = tr0, jr1 = tr1, jc0 = tc0, jc1 = tc1;
      const bool border = r0 == 0 || c0 == 0 || r1 == H || c1 == W;
      if (!(job.clamp && border)) {
        double a0 = 1e300, a1 = -1e300, b0 = 1e300, b1 = -1e300;
        for (const double x : {static_cast<double>(c0), static_cast<double>(c1)})
          for (const double y : {static_cast<double>(r0), static_cast<double>(r1)}) {
            double u, v;
            LWQ_MatrixApply(&D, x, y, &u, &v);
            a0 = std::min(a0, u);
            a1 = std::max(a1, u);
            b0 = std::min(b0, v);
            b1 = std::max(b1, v);
          }
        jc0 = std::max(jc0, static_cast<int>(Floor(a0)));
        jc1 = std::min(jc1, static_cast<int>(-Floor(-a1)));
        jr0 = std::max(jr0, static_cast<int>(Floor(b0)));
        jr1 = std::min(jr1, static_cast<int>(-Floor(-b1)));
      }
      if (jr1 <= jr0 || jc1 <= jc0) continue;
      const std::uint8_t* data = nullptr;
      auto unlock = [&] {
        if (data) t->Unlock();
        data = nullptr;
      };
      auto value = [&](int r, int c) -> std::uint8_t {
        const std::uint8_t* base = data + static_cast<std::ptrdiff_t>(p - t->firstPlane) * t->PlaneStride() +
                                   static_cast<std::ptrdiff_t>(r - r0) * t->LineStride();
        const int k = c - c0;
        if (t->Bits() == 1) return (base[k >> 3] >> (7 - (k & 7))) & 1 ? 255 : 0;
        return base[static_cast<std::ptrdiff_t>(k) * t->PixelStride()];
      };
      auto put = [&](int j, int k, int r, int c) -> bool {
        if (!data) {
          data = t->LockForRead();
          if (!data) return false;
        }
        const std::uint8_t v = value(r, c);
        if (job.write == Write::kBytes) {
          bm->data[static_cast<std::size_t>(j - bm->firstRow) * bm->rowBytes + (k - bm->firstColumn)] = v;
        } else if (job.write == Write::kPlane) {
          job.plane_data[static_cast<std::size_t>(j - tr0) * targetWidth + static_cast<std::size_t>(k - tc0)] = v;
        } else if (job.write == Write::kPixelByte) {
          std::uint32_t& px =
              job.pixels[static_cast<std::size_t>(j - tr0) * targetWidth + static_cast<std::size_t>(k - tc0)];
          px = (px & ~(0xFFu << job.shift)) | (std::uint32_t(v) << job.shift);
        } else {
          PutBit(bm, j, k, v > 128, job.operation);
        }
        return true;
      };
      bool ok = true;
      try {
        if (axis) {
          double x0, y0;
          LWQ_MatrixApply(&I, 0.5, 0.5, &x0, &y0);
          columns.resize(static_cast<std::size_t>(jc1 - jc0));
          rows.resize(static_cast<std::size_t>(jr1 - jr0));
          LWQ_IndexTable(x0 + jc0 * I.a, I.a, jc1 - jc0, columns.data());
          LWQ_IndexTable(y0 + jr0 * I.d, I.d, jr1 - jr0, rows.data());
          if (job.clamp) {
            for (auto& c : columns) c = std::clamp(c, 0, W - 1);
            for (auto& r : rows) r = std::clamp(r, 0, H - 1);
          }
          for (int j = jr0; j < jr1 && ok; ++j) {
            const int r = rows[static_cast<std::size_t>(j - jr0)];
            if (r < r0 || r >= r1) continue;
            for (int k = jc0; k < jc1 && ok; ++k) {
              const int c = columns[static_cast<std::size_t>(k - jc0)];
              if (c >= c0 && c < c1) ok = put(j, k, r, c);
            }
          }
        } else {
          for (int j = jr0; j < jr1 && ok; ++j) {
            double x, y;
            LWQ_MatrixApply(&I, jc0 + 0.5, j + 0.5, &x, &y);
            for (int k = jc0; k < jc1 && ok; ++k, x += I.a, y += I.b) {
              int c = static_cast<int>(Floor(x)), r = static_cast<int>(Floor(y));
              if (job.clamp) {
                c = std::clamp(c, 0, W - 1);
                r = std::clamp(r, 0, H - 1);
              }
              if (r >= r0 && r < r1 && c >= c0 && c < c1) ok = put(j, k, r, c);
            }
          }
        }
      } catch (...) {
        unlock();
        throw;
      }
      unlock();
      if (!ok) return false;
    }
  } catch (...) {
    return false;
  }
  return true;
}

// The plane (from 0) a bitmap resampler addresses: plane from 1, 0 only for single-plane images
// (or as plane 1 where zeroIsFirst); -1 for negative planes of single-plane images (no tile
// qualifies); false when refused.
bool PlaneOf(const LWQ_TImageHandle* h, int plane, bool zeroIsFirst, int* out) {
  if (plane > h->Planes()) return false;
  if (plane >= 1) {
    *out = plane - 1;
    return true;
  }
  if (plane == 0 && zeroIsFirst) {
    *out = 0;
    return true;
  }
  if (h->Planes() != 1) return false;
  *out = plane == 0 ? 0 : -1;
  return true;
}

}  // namespace

bool ICT_render_bitmap_op(const ICT_Image* image, LWQ_TBitmap* bitmap, int plane, const LWQ_TMatrix* matrix,
                          int operation) {
  if (!image || !image->pixels || !bitmap || !bitmap->data || bitmap->kind != kLWQ_BitmapBits) return false;
  int p = 0;
  if (!PlaneOf(image->pixels, plane, false, &p)) return false;
  if (operation == -1) LWQ_BitmapClear(bitmap);
  return Run(Job{image, bitmap, p, matrix, false, Write::kBits, operation});
}

bool ICT_render_bitmap(const ICT_Image* image, LWQ_TBitmap* bitmap, int plane, const LWQ_TMatrix* matrix, int clamp) {
  if (!image || !image->pixels || !bitmap || !bitmap->data) return false;
  int p = 0;
  if (bitmap->kind == kLWQ_BitmapBytes) {
    if (!PlaneOf(image->pixels, plane, true, &p)) return false;
    LWQ_BitmapClear(bitmap);
    return Run(Job{image, bitmap, p, matrix, clamp != 0, Write::kBytes, 2});
  }
  if (bitmap->kind != kLWQ_BitmapBits || !PlaneOf(image->pixels, plane, false, &p)) return false;
  LWQ_BitmapClear(bitmap);
  return Run(Job{image, bitmap, p, matrix, clamp != 0, Write::kBits, -1});
}

namespace {

// Whether the image has an alpha plane after its colour planes.
bool HasAlpha(const ICT_Image* image) {
  return (image->mode & ICT_MODE_ALPHA) && image->pixels->Planes() > image->colour_planes;
}

// Marks with 255 the target pixels of the box whose sample point maps inside the image, 0 the
// others; put(index, value) writes pixel index (row-major over the box).
template <typename Put>
bool MarkFootprint(const ICT_Image* image, const LWQ_TMatrix* matrix, int y0, int y1, int x0, int x1, Put put) {
  const LWQ_TImageHandle* h = image->pixels;
  const int H = h->Rows(), W = h->Columns();
  LWQ_TMatrix pixel{0.0, 0.0, image->hsize_mm / W, 0.0, 0.0, image->vsize_mm / H};
  LWQ_TMatrix D = pixel, I;
  if (matrix) LWQ_MatrixConcat(&D, &pixel, matrix);
  if (!LWQ_MatrixInvert(&I, &D)) return false;
  std::size_t index = 0;
  for (int j = y0; j < y1; ++j)
    for (int k = x0; k < x1; ++k, ++index) {
      double x, y;
      LWQ_MatrixApply(&I, k + 0.5, j + 0.5, &x, &y);
      put(index, x >= 0.0 && x < W && y >= 0.0 && y < H ? std::uint8_t{255} : std::uint8_t{0});
    }
  return true;
}

// The buffer plane of image colour plane i under the map, -1 to skip it.
int TargetPlane(const ICT_Image* image, const PBUF* buffer, const ICT_PlaneMap* map, int i) {
  const int n = buffer->n;
  if (image->colour_planes == n && (!map || map->allow_identity)) return i;
  if (!map) {
    // The next buffer plane in order for each colour plane that has an ink.
    int next = 0;
    for (int p = 0; p <= i; ++p) {
      if (!ICT_get_ink(image, p)) {
        if (p == i) return -1;
        continue;
      }
      if (p == i) return next < n ? next : -1;
      ++next;
    }
    return -1;
  }
  int target = -1;
  if (map->list) {
    if (i < map->list_count) target = map->list[i];
  } else if (map->entries && i < map->count) {
    target = map->entries[i];
  }
  return target >= 0 && target < n ? target : -1;
}

}  // namespace

bool ICT_render_planes(const ICT_Image* image, PBUF* buffer, const LWQ_TMatrix* matrix, int clamp,
                       const ICT_PlaneMap* map) {
  if (!image || !image->pixels || !buffer || buffer->n < 0) return false;
  const int y0 = buffer->y0, y1 = buffer->y1, x0 = buffer->x0, x1 = buffer->x1;
  const std::int64_t area = VISU_box_bytes(y0, y1, x0, x1, 1);
  if (area < 0) return false;
  if (area > 0 && ((buffer->n > 0 && !buffer->planes))) return false;
  const std::size_t size = static_cast<std::size_t>(area);
  if (size > 0) {
    if (buffer->n > 0) std::memset(buffer->planes, 0, size * static_cast<std::size_t>(buffer->n));
    if (buffer->alpha) std::memset(buffer->alpha, 0, size);
  }
  if (size == 0) return true;
  const bool alpha = HasAlpha(image);
  Job job{image, nullptr, 0, matrix, clamp != 0, Write::kPlane, 2};
  job.tr0 = y0, job.tr1 = y1, job.tc0 = x0, job.tc1 = x1;
  for (int i = 0; i < image->colour_planes && i < image->pixels->Planes(); ++i) {
    const int target = TargetPlane(image, buffer, map, i);
    if (target < 0) continue;
    job.plane = i;
    job.plane_data = buffer->planes + size * static_cast<std::size_t>(target);
    if (!Run(job)) return false;
  }
  if (!buffer->alpha) return true;
  if (alpha) {
    job.plane = image->colour_planes;
    job.plane_data = buffer->alpha;
    if (!Run(job)) return false;
    if (!image->premultiplied)
      for (int p = 0; p < buffer->n; ++p) {
        std::uint8_t* plane = buffer->planes + size * static_cast<std::size_t>(p);
        for (std::size_t q = 0; q < size; ++q) plane[q] = LWQ_Mul8(plane[q], buffer->alpha[q]);
      }
    return true;
  }
  if (clamp) {
    std::memset(buffer->alpha, 255, size);
    return true;
  }
  return MarkFootprint(image, matrix, y0, y1, x0, x1, [&](std::size_t q, std::uint8_t v) { buffer->alpha[q] = v; });
}

bool ICT_render_rgb(const ICT_Image* image, VISU_BUFFER* buffer, const LWQ_TMatrix* matrix, int clamp) {
  if (!image || !image->pixels || !buffer) return false;
  if ((image->mode & ICT_MODEL_MASK) != 3 || image->colour_planes != 3 || image->pixels->Planes() < 3) return false;
  const int y0 = buffer->y0, y1 = buffer->y1, x0 = buffer->x0, x1 = buffer->x1;
  const std::int64_t bytes = VISU_box_bytes(y0, y1, x0, x1, 4);
  if (bytes < 0 || (bytes > 0 && !buffer->pixels)) return false;
  if (bytes == 0) return true;
  const std::size_t size = static_cast<std::size_t>(bytes / 4);
  std::memset(buffer->pixels, 0, static_cast<std::size_t>(bytes));
  Job job{image, nullptr, 0, matrix, clamp != 0, Write::kPixelByte, 2};
  job.tr0 = y0, job.tr1 = y1, job.tc0 = x0, job.tc1 = x1;
  job.pixels = buffer->pixels;
  // Red into byte 2, green into byte 1, blue into byte 0.
  for (int i = 0; i < 3; ++i) {
    job.plane = i;
    job.shift = 8 * (2 - i);
    if (!Run(job)) return false;
  }
  if (HasAlpha(image)) {
    job.plane = image->colour_planes;
    job.shift = 24;
    if (!Run(job)) return false;
    if (!image->premultiplied)
      for (std::size_t q = 0; q < size; ++q) {
        const std::uint32_t px = buffer->pixels[q], a = px >> 24;
        buffer->pixels[q] = a << 24 | std::uint32_t(LWQ_Mul8((px >> 16) & 255u, a)) << 16 |
                            std::uint32_t(LWQ_Mul8((px >> 8) & 255u, a)) << 8 | LWQ_Mul8(px & 255u, a);
      }
    return true;
  }
  if (clamp) {
    for (std::size_t q = 0; q < size; ++q) buffer->pixels[q] |= 0xFF000000u;
    return true;
  }
  return MarkFootprint(image, matrix, y0, y1, x0, x1, [&](std::size_t q, std::uint8_t v) {
    buffer->pixels[q] = (buffer->pixels[q] & 0x00FFFFFFu) | std::uint32_t(v) << 24;
  });
}

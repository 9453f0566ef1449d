// Resampling internal images into kernel bitmaps, plane buffers and window buffers:
// nearest-neighbour sampling at target pixel centres, walked tile by tile over the image's
// tiles, each tile's data locked once.
#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "ZADaduBase/LWQMulDiv.h"
#include "compositing/ict.h"
#include "compositing/visu.h"

namespace {

// What one sample becomes in the target.
enum class Write { kBits, kBytes };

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

// Target pixels (row, column) to (row, column + count - 1) receive count samples: a run of a
// row at a time, so that the sink's call is paid once a run, not once a pixel.
using Sink = std::function<void(int row, int column, const std::uint8_t* values, int count)>;

struct Job {
  const ICT_Image* image;
  int tr0, tr1, tc0, tc1;  // the target box, ends exclusive
  int plane;               // counted from 0; -1: no tile qualifies
  const LWQ_TMatrix* matrix;
  bool clamp;
  Sink sink;
};

// The device matrix (pixel matrix times the caller's) and its inverse; false when singular.
bool Matrices(const ICT_Image* i, const LWQ_TMatrix* matrix, LWQ_TMatrix* D, LWQ_TMatrix* I) {
  const LWQ_TImageHandle* h = i->pixels;
  const LWQ_TMatrix pixel{0.0, 0.0, i->hsize_mm / h->Columns(), 0.0, 0.0, i->vsize_mm / h->Rows()};
  *D = pixel;
  if (matrix) LWQ_MatrixConcat(D, &pixel, matrix);
  return LWQ_MatrixInvert(I, D) != 0;
}

Sink BitmapSink(LWQ_TBitmap* bm, Write write, int operation) {
  return [bm, write, operation](int j, int k, const std::uint8_t* v, int n) {
    if (write == Write::kBytes)
      std::memcpy(bm->data + static_cast<std::size_t>(j - bm->firstRow) * bm->rowBytes + (k - bm->firstColumn), v,
                  static_cast<std::size_t>(n));
    else
      for (int i = 0; i < n; ++i) PutBit(bm, j, k + i, v[i] > 128, operation);
  };
}

bool Run(const Job& job) {
  const ICT_Image* i = job.image;
  const LWQ_TImageHandle* h = i->pixels;
  const int H = h->Rows(), W = h->Columns();
  const int tr0 = job.tr0, tr1 = job.tr1, tc0 = job.tc0, tc1 = job.tc1;
  if (tr1 <= tr0 || tc1 <= tc0 || job.plane < 0) return true;
  LWQ_TMatrix D, I;
  if (!Matrices(i, job.matrix, &D, &I)) return false;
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
  std::vector<std::uint8_t> line;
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
      auto lock = [&]() -> bool {
        if (!data) data = t->LockForRead();
        return data != nullptr;
      };
      auto put = [&](int j, int k, int r, int c) -> bool {
        if (!lock()) return false;
        const std::uint8_t v = value(r, c);
        job.sink(j, k, &v, 1);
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
          // Each row's pixels that sample this tile, in runs handed on at once.
          line.resize(static_cast<std::size_t>(jc1 - jc0));
          const bool oneBit = t->Bits() == 1;
          const std::ptrdiff_t pixelStride = t->PixelStride();
          for (int j = jr0; j < jr1 && ok; ++j) {
            const int r = rows[static_cast<std::size_t>(j - jr0)];
            if (r < r0 || r >= r1) continue;
            const std::int32_t* column = columns.data();
            for (int k = jc0; k < jc1 && ok;) {
              const int first = column[k - jc0];
              if (first < c0 || first >= c1) {
                ++k;
                continue;
              }
              if (!lock()) {
                ok = false;
                break;
              }
              const std::uint8_t* base = data + static_cast<std::ptrdiff_t>(p - t->firstPlane) * t->PlaneStride() +
                                         static_cast<std::ptrdiff_t>(r - r0) * t->LineStride();
              const int start = k;
              std::uint8_t* out = line.data();
              for (; k < jc1; ++k) {
                const int c = column[k - jc0];
                if (c < c0 || c >= c1) break;
                const int at = c - c0;
                *out++ = oneBit ? ((base[at >> 3] >> (7 - (at & 7))) & 1 ? 255 : 0) : base[at * pixelStride];
              }
              job.sink(j, start, line.data(), int(out - line.data()));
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

// Several planes of one image sampled together when the matrix keeps the axes and the image has
// 8 bits: each row's run hands the sink the row of every plane in its tile and the byte offsets
// of the run's source pixels in those rows (the columns relative to the tile times the pixel
// stride, made once per tile), so that the sink reads all planes of a pixel at once and writes
// a packed target once. The runs are those of Run's axis path
// (the same index tables per tile), the tile of every further plane taken at the first plane's
// tile position. With a packed copy of the image the runs are the same, but each row's source
// is the copy's row from the tile's first column (handed on as the only row, the offsets in
// pixels) and no tile is locked.

bool CanRunPlanes(const ICT_Image* i, const LWQ_TMatrix* matrix) {
  if (!i || !i->pixels || i->pixels->Bits() != 8) return false;
  LWQ_TMatrix D, I;
  return Matrices(i, matrix, &D, &I) && std::fabs(I.b) < 1e-6 && std::fabs(I.c) < 1e-6;
}

template <class Sink>
bool RunPlanes(const ICT_Image* i, int tr0, int tr1, int tc0, int tc1, const int* planes, int count,
               const LWQ_TMatrix* matrix, bool clamp, const ICT_TPackedRgb* packed, Sink sink) {
  const LWQ_TImageHandle* h = i->pixels;
  const int H = h->Rows(), W = h->Columns();
  if (tr1 <= tr0 || tc1 <= tc0 || count <= 0) return true;
  LWQ_TMatrix D, I;
  if (!Matrices(i, matrix, &D, &I)) return false;
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (const double x : {tc0 - 1.0, tc1 + 2.0})
    for (const double y : {tr0 - 1.0, tr1 + 2.0}) {
      double u, v;
      LWQ_MatrixApply(&I, x, y, &u, &v);
      minX = std::min(minX, u), maxX = std::max(maxX, u), minY = std::min(minY, v), maxY = std::max(maxY, v);
    }
  if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY)) return false;
  int ir0 = static_cast<int>(Floor(minY)), ir1 = static_cast<int>(-Floor(-maxY));
  int ic0 = static_cast<int>(Floor(minX)), ic1 = static_cast<int>(-Floor(-maxX));
  if (clamp) {
    ir0 = std::min(ir0, H - 1), ic0 = std::min(ic0, W - 1);
    ir1 = std::max(ir1, 1), ic1 = std::max(ic1, 1);
  }
  ir0 = std::max(ir0, 0), ic0 = std::max(ic0, 0), ir1 = std::min(ir1, H), ic1 = std::min(ic1, W);
  if (ir1 <= ir0 || ic1 <= ic0) return true;
  double x0, y0;
  LWQ_MatrixApply(&I, 0.5, 0.5, &x0, &y0);
  std::vector<std::int32_t> columns, rows;
  const std::uint8_t* out[4] = {};
  if (count > 4) return false;
  std::vector<LWQ_TImageTile*> tiles(static_cast<std::size_t>(count));
  std::vector<const std::uint8_t*> data(static_cast<std::size_t>(count));
  const int perTile = std::max(1, h->PlanesPerTile());
  try {
    LWQ_TImageTileIterator it(h, ir0, ir1, ic0, ic1, planes[0]);
    LWQ_TImageTile* t = nullptr;
    while (it.Next(&t)) {
      if (planes[0] < t->firstPlane || planes[0] >= t->firstPlane + t->Planes()) continue;
      const int r0 = t->firstRow, r1 = r0 + t->Rows(), c0 = t->firstColumn, c1 = c0 + t->Columns();
      int jr0 = tr0, jr1 = tr1, jc0 = tc0, jc1 = tc1;
      const bool border = r0 == 0 || c0 == 0 || r1 == H || c1 == W;
      if (!(clamp && border)) {
        double a0 = 1e300, a1 = -1e300, b0 = 1e300, b1 = -1e300;
        for (const double x : {static_cast<double>(c0), static_cast<double>(c1)})
          for (const double y : {static_cast<double>(r0), static_cast<double>(r1)}) {
            double u, v;
            LWQ_MatrixApply(&D, x, y, &u, &v);
            a0 = std::min(a0, u), a1 = std::max(a1, u), b0 = std::min(b0, v), b1 = std::max(b1, v);
          }
        jc0 = std::max(jc0, static_cast<int>(Floor(a0)));
        jc1 = std::min(jc1, static_cast<int>(-Floor(-a1)));
        jr0 = std::max(jr0, static_cast<int>(Floor(b0)));
        jr1 = std::min(jr1, static_cast<int>(-Floor(-b1)));
      }
      if (jr1 <= jr0 || jc1 <= jc0) continue;
      columns.resize(static_cast<std::size_t>(jc1 - jc0));
      rows.resize(static_cast<std::size_t>(jr1 - jr0));
      LWQ_IndexTable(x0 + jc0 * I.a, I.a, jc1 - jc0, columns.data());
      LWQ_IndexTable(y0 + jr0 * I.d, I.d, jr1 - jr0, rows.data());
      if (clamp) {
        for (auto& c : columns) c = std::clamp(c, 0, W - 1);
        for (auto& r : rows) r = std::clamp(r, 0, H - 1);
      }
      // The columns of this tile: a run [k0, k1) of target columns (the tables rise or fall
      // with the matrix, so the run is found once for the tile, not per row).
      int k0 = -1, k1 = -1;
      for (int k = 0; k < jc1 - jc0; ++k) {
        const int c = columns[std::size_t(k)];
        if (c < c0 || c >= c1) {
          if (k0 >= 0 && k1 < 0) k1 = k;
          continue;
        }
        if (k0 < 0)
          k0 = k;
        else if (k1 >= 0) {
          k0 = -2;  // not one run: let the general path handle the tile
          break;
        }
      }
      if (k0 == -2) return false;
      if (k0 < 0) continue;
      if (k1 < 0) k1 = jc1 - jc0;
      for (int k = k0; k < k1; ++k) columns[std::size_t(k)] -= c0;
      // The tiles of every plane at this position, locked for the rows that sample them.
      const int tileRow = r0 / std::max(1, h->TileRows()), tileColumn = c0 / std::max(1, h->TileColumns());
      struct Locks {
        std::vector<LWQ_TImageTile*>& tiles;
        std::vector<const std::uint8_t*>& data;
        ~Locks() {
          for (std::size_t q = 0; q < tiles.size(); ++q)
            if (data[q]) tiles[q]->Unlock(), data[q] = nullptr;
        }
      } locks{tiles, data};
      bool locked = false;
      const int n = k1 - k0;
      for (int j = jr0; j < jr1; ++j) {
        const int r = rows[static_cast<std::size_t>(j - jr0)];
        if (r < r0 || r >= r1) continue;
        if (packed) {
          out[0] = reinterpret_cast<const std::uint8_t*>(packed->pixels.data() + std::size_t(r) * std::size_t(W) +
                                                         std::size_t(c0));
          sink(j, jc0 + k0, out, columns.data() + k0, n);
          continue;
        }
        if (!locked) {
          for (int q = 0; q < count; ++q) {
            LWQ_TImageTile* pt = q == 0 ? t : h->TileAt(h->TileIndex(planes[q] / perTile, tileRow, tileColumn));
            if (!pt || planes[q] < pt->firstPlane || planes[q] >= pt->firstPlane + pt->Planes() || pt->firstRow != r0 ||
                pt->firstColumn != c0 || pt->PixelStride() != t->PixelStride())
              return false;
            tiles[std::size_t(q)] = pt;
            if (!(data[std::size_t(q)] = pt->LockForRead())) return false;
          }
          locked = true;
          // The planes share the pixel stride: the columns become byte offsets in a plane's row.
          const std::int32_t stride = static_cast<std::int32_t>(t->PixelStride());
          for (int k = k0; k < k1; ++k) columns[std::size_t(k)] *= stride;
        }
        for (int q = 0; q < count; ++q) {
          const LWQ_TImageTile* pt = tiles[std::size_t(q)];
          out[q] = data[std::size_t(q)] + static_cast<std::ptrdiff_t>(planes[q] - pt->firstPlane) * pt->PlaneStride() +
                   static_cast<std::ptrdiff_t>(r - r0) * pt->LineStride();
        }
        sink(j, jc0 + k0, out, columns.data() + k0, n);
      }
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
  return Run(Job{image, bitmap->firstRow, bitmap->lastRow + 1, bitmap->firstColumn, bitmap->lastColumn + 1, p, matrix,
                 false, BitmapSink(bitmap, Write::kBits, operation)});
}

bool ICT_render_bitmap(const ICT_Image* image, LWQ_TBitmap* bitmap, int plane, const LWQ_TMatrix* matrix, int clamp) {
  if (!image || !image->pixels || !bitmap || !bitmap->data) return false;
  int p = 0;
  if (bitmap->kind == kLWQ_BitmapBytes) {
    if (!PlaneOf(image->pixels, plane, true, &p)) return false;
    LWQ_BitmapClear(bitmap);
    return Run(Job{image, bitmap->firstRow, bitmap->lastRow + 1, bitmap->firstColumn, bitmap->lastColumn + 1, p, matrix,
                   clamp != 0, BitmapSink(bitmap, Write::kBytes, 2)});
  }
  if (bitmap->kind != kLWQ_BitmapBits || !PlaneOf(image->pixels, plane, false, &p)) return false;
  LWQ_BitmapClear(bitmap);
  return Run(Job{image, bitmap->firstRow, bitmap->lastRow + 1, bitmap->firstColumn, bitmap->lastColumn + 1, p, matrix,
                 clamp != 0, BitmapSink(bitmap, Write::kBits, -1)});
}

namespace {

// The memory byte of a 32-bit pixel that holds the bits from shift up.
constexpr int ShiftByte(int shift) { return std::endian::native == std::endian::little ? shift / 8 : 3 - shift / 8; }

// The alpha rules after a drawing: an image alpha premultiplies the colours of a straight
// image; without one the alpha is 255 where the sample point lies in the image (everywhere
// with clamp).
template <typename Colour, typename Alpha>
void AlphaRules(const ICT_Image* image, bool hasAlpha, const LWQ_TMatrix* matrix, bool clamp, int y0, int y1, int x0,
                int x1, int colours, Colour colour, Alpha alpha) {
  if (hasAlpha) {
    if (image->premultiplied) return;
    for (int j = y0; j < y1; ++j)
      for (int k = x0; k < x1; ++k) {
        const unsigned a = alpha(j, k);
        if (a == 255) continue;
        for (int c = 0; c < colours; ++c) {
          std::uint8_t& v = colour(c, j, k);
          v = a == 0 ? 0 : LWQ_Mul8(v, a);
        }
      }
    return;
  }
  LWQ_TMatrix D, I;
  const bool invertible = Matrices(image, matrix, &D, &I);
  const int H = image->pixels->Rows(), W = image->pixels->Columns();
  for (int j = y0; j < y1; ++j)
    for (int k = x0; k < x1; ++k) {
      bool inside = clamp;
      if (!inside && invertible) {
        double x, y;
        LWQ_MatrixApply(&I, k + 0.5, j + 0.5, &x, &y);
        inside = x >= 0 && x < W && y >= 0 && y < H;
      }
      alpha(j, k) = inside ? 255 : 0;
    }
}

}  // namespace

bool ICT_render_planes(const ICT_Image* image, PBUF* buffer, const LWQ_TMatrix* matrix, int clamp,
                       const ICT_TPlaneMap* map) {
  if (!image || !image->pixels || !buffer || !buffer->planes || buffer->n < 0) return false;
  const int n = buffer->n, colours = std::max(0, image->colour_planes);
  const bool hasAlpha = image->pixels->Planes() > colours;
  const int y0 = buffer->y0, y1 = buffer->y1, x0 = buffer->x0, x1 = buffer->x1;
  const std::size_t plane = PBUF_plane_bytes(buffer), width = std::size_t(std::max(0, x1 - x0));
  // Every target plane of the image's colour planes (-1: skipped).
  std::vector<int> target(std::size_t(colours), -1);
  if (colours == n && (!map || map->allowsIdentity)) {
    for (int i = 0; i < colours; ++i) target[std::size_t(i)] = i;
  } else if (!map) {
    int next = 0;
    for (int i = 0; i < colours && next < n; ++i)
      if (ICT_get_ink(image, i)) target[std::size_t(i)] = next++;
  } else if (map->list) {
    for (int i = 0; i < colours && i < map->listCount; ++i) target[std::size_t(i)] = map->list[i];
  } else if (map->entries) {
    for (int i = 0; i < colours && i < map->entryCount; ++i) target[std::size_t(i)] = map->entries[i];
  }
  for (int& t : target)
    if (t >= n) t = -1;
  PBUF_clear(buffer);
  if (buffer->alpha) std::memset(buffer->alpha, 0, plane);
  auto at = [=](std::uint8_t* base, int j, int k) -> std::uint8_t& {
    return base[std::size_t(j - y0) * width + std::size_t(k - x0)];
  };
  for (int i = 0; i < colours; ++i) {
    const int t = target[std::size_t(i)];
    if (t < 0) continue;
    std::uint8_t* base = PBUF_plane(buffer, t);
    if (!Run(Job{image, y0, y1, x0, x1, i, matrix, clamp != 0,
                 [&](int j, int k, const std::uint8_t* v, int n) { std::memcpy(&at(base, j, k), v, std::size_t(n)); }}))
      return false;
  }
  if (!buffer->alpha) return true;
  if (hasAlpha &&
      !Run(Job{image, y0, y1, x0, x1, colours, matrix, clamp != 0, [&](int j, int k, const std::uint8_t* v, int n) {
                 std::memcpy(&at(buffer->alpha, j, k), v, std::size_t(n));
               }}))
    return false;
  // Colours only for the planes drawn.
  std::vector<int> drawn;
  for (int t : target)
    if (t >= 0) drawn.push_back(t);
  AlphaRules(
      image, hasAlpha, matrix, clamp != 0, y0, y1, x0, x1, int(drawn.size()),
      [&](int c, int j, int k) -> std::uint8_t& { return at(PBUF_plane(buffer, drawn[std::size_t(c)]), j, k); },
      [&](int j, int k) -> std::uint8_t& { return at(buffer->alpha, j, k); });
  return true;
}

namespace {

// The window pixel of a sample: opaque without an alpha plane, premultiplied when the image's
// alpha is straight.
template <bool kAlpha, bool kPremultiply>
inline std::uint32_t WindowPixel(unsigned R, unsigned G, unsigned B, unsigned A) {
  if constexpr (!kAlpha) {
    return 0xFF000000u | R << 16 | G << 8 | B;
  } else {
    if constexpr (kPremultiply) {
      if (A != 255) {
        R = LWQ_Mul8(R, A);
        G = LWQ_Mul8(G, A);
        B = LWQ_Mul8(B, A);
      }
    }
    return A << 24 | R << 16 | G << 8 | B;
  }
}

// A packed copy can stand for the image: an RGB image of 8 bits and the copy's size.
bool Packable(const ICT_Image* image) {
  return image && image->pixels && image->pixels->Bits() == 8 && (image->mode & 0xF) == 3 && image->colour_planes == 3;
}

// The bytes of every packed copy alive in the process, and what they may take together: the
// copies live outside the image pool (they cannot be spilled), so beyond the budget an image is
// drawn from its planes, as it was before copies were kept.
std::atomic<std::int64_t> gPackedBytes{0};
std::atomic<std::int64_t> gPackedBudget{std::int64_t(64) << 20};

}  // namespace

std::int64_t ICT_set_packed_rgb_budget(std::int64_t bytes) {
  return gPackedBudget.exchange(std::max<std::int64_t>(0, bytes));
}

std::int64_t ICT_packed_rgb_total_bytes() { return gPackedBytes.load(); }

ICT_TPackedRgb* ICT_pack_rgb(const ICT_Image* image) {
  if (!Packable(image)) return nullptr;
  const LWQ_TImageHandle* h = image->pixels;
  const int H = h->Rows(), W = h->Columns(), planes = h->Planes();
  const bool hasAlpha = planes > 3, straight = hasAlpha && !image->premultiplied;
  // Refused where a window buffer of the image's size would be.
  const std::int64_t bytes = VISU_box_bytes(0, H, 0, W, 4);
  if (H <= 0 || W <= 0 || bytes < 0) return nullptr;
  if (gPackedBytes.fetch_add(bytes) + bytes > gPackedBudget.load()) {
    gPackedBytes.fetch_sub(bytes);
    return nullptr;
  }
  // Counted from here; given back on every path that keeps no copy.
  struct Claim {
    std::int64_t bytes;
    bool kept = false;
    ~Claim() {
      if (!kept) gPackedBytes.fetch_sub(bytes);
    }
  } claim{bytes};
  try {
    auto packed = std::make_unique<ICT_TPackedRgb>();
    packed->rows = H;
    packed->columns = W;
    packed->pixels.resize(std::size_t(H) * std::size_t(W));
    // Every plane of a row as stored (no alpha correction), then each pixel as a window pixel.
    std::vector<std::uint8_t> line(std::size_t(planes) * std::size_t(W));
    const std::uint8_t *r = line.data(), *g = r + W, *b = g + W, *a = b + W;
    for (int y = 0; y < H; ++y) {
      if (!ICT_get_byte_line(image, y, 0, image->premultiplied, line.data())) return nullptr;
      std::uint32_t* p = packed->pixels.data() + std::size_t(y) * std::size_t(W);
      for (int x = 0; x < W; ++x)
        p[x] = !hasAlpha  ? WindowPixel<false, false>(r[x], g[x], b[x], 255)
               : straight ? WindowPixel<true, true>(r[x], g[x], b[x], a[x])
                          : WindowPixel<true, false>(r[x], g[x], b[x], a[x]);
    }
    claim.kept = true;
    return packed.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool ICT_rgb_along_axes(const ICT_Image* image, const LWQ_TMatrix* matrix) {
  return Packable(image) && CanRunPlanes(image, matrix);
}

void ICT_free_packed_rgb(ICT_TPackedRgb** packed) {
  if (!packed) return;
  if (*packed) gPackedBytes.fetch_sub(ICT_packed_rgb_bytes(*packed));
  delete *packed;
  *packed = nullptr;
}

std::int64_t ICT_packed_rgb_bytes(const ICT_TPackedRgb* packed) {
  return packed ? std::int64_t(packed->pixels.size()) * 4 : 0;
}

bool ICT_render_rgb(const ICT_Image* image, VISU_BUFFER* buffer, const LWQ_TMatrix* matrix, int clamp) {
  return ICT_render_rgb(image, buffer, matrix, clamp, nullptr);
}

bool ICT_render_rgb(const ICT_Image* image, VISU_BUFFER* buffer, const LWQ_TMatrix* matrix, int clamp,
                    const ICT_TPackedRgb* packed) {
  if (!image || !image->pixels || !buffer || !buffer->pixels) return false;
  if ((image->mode & 0xF) != 3 || image->colour_planes != 3) return false;
  const bool hasAlpha = image->pixels->Planes() > 3;
  const int y0 = buffer->y0, y1 = buffer->y1, x0 = buffer->x0, x1 = buffer->x1;
  const std::size_t width = std::size_t(std::max(0, x1 - x0));
  const std::size_t height = std::size_t(std::max(0, y1 - y0));
  // The shift of a byte in the 32-bit pixel (alpha << 24 | red << 16 | green << 8 | blue).
  auto put = [&](int shift) {
    return [&, shift](int j, int k, const std::uint8_t* v, int n) {
      std::uint32_t* p = buffer->pixels + std::size_t(j - y0) * width + std::size_t(k - x0);
      const std::uint32_t keep = ~(0xFFu << shift);
      for (int i = 0; i < n; ++i) p[i] = (p[i] & keep) | std::uint32_t(v[i]) << shift;
    };
  };
  // Along the axes the colours (and the alpha) are sampled together and each pixel written
  // once, opaque where it samples the image; premultiplied there when the image's alpha is
  // straight. Elsewhere plane by plane.
  if (CanRunPlanes(image, matrix)) {
    const int planes[4] = {0, 1, 2, 3};
    // The pixel's planes at the source column, packed (the values the loop needs held in
    // locals: stores to the pixels may alias the planes' bytes).
    std::uint32_t* const pixels = buffer->pixels;
    auto pack = [pixels, width, y0, x0](auto alpha, auto premultiply) {
      return [=](int j, int k, const std::uint8_t* const* v, const std::int32_t* offset, int n) {
        std::uint32_t* const p = pixels + std::size_t(j - y0) * width + std::size_t(k - x0);
        const std::uint8_t *const r = v[0], *const g = v[1], *const b = v[2], *const a = v[3];
        for (int i = 0; i < n; ++i) {
          const std::int32_t at = offset[i];
          p[i] = WindowPixel<decltype(alpha)::value, decltype(premultiply)::value>(
              r[at], g[at], b[at], decltype(alpha)::value ? a[at] : 255);
        }
      };
    };
    // From a packed copy the window pixels are made already: one read a pixel.
    auto copy = [pixels, width, y0, x0](int j, int k, const std::uint8_t* const* v, const std::int32_t* offset, int n) {
      std::uint32_t* const p = pixels + std::size_t(j - y0) * width + std::size_t(k - x0);
      const std::uint32_t* const source = reinterpret_cast<const std::uint32_t*>(v[0]);
      for (int i = 0; i < n; ++i) p[i] = source[offset[i]];
    };
    const bool straight = hasAlpha && !image->premultiplied;
    if (packed &&
        (!Packable(image) || packed->rows != image->pixels->Rows() || packed->columns != image->pixels->Columns() ||
         packed->pixels.size() != std::size_t(packed->rows) * std::size_t(packed->columns)))
      packed = nullptr;
    // The columns written in each row: when they make one rectangle (as sampling along the
    // axes does), only the pixels around it are cleared; otherwise the whole buffer is drawn
    // again plane by plane.
    std::vector<int> first(height, INT_MAX), last(height, -1), count(height, 0);
    auto tracked = [&](auto inner) {
      return [&, inner](int j, int k, const std::uint8_t* const* v, const std::int32_t* offset, int n) {
        inner(j, k, v, offset, n);
        const std::size_t r = std::size_t(j - y0);
        first[r] = std::min(first[r], k);
        last[r] = std::max(last[r], k + n - 1);
        count[r] += n;
      };
    };
    const bool fused = packed ? RunPlanes(image, y0, y1, x0, x1, planes, 1, matrix, clamp != 0, packed, tracked(copy))
                       : !hasAlpha ? RunPlanes(image, y0, y1, x0, x1, planes, 3, matrix, clamp != 0, nullptr,
                                               tracked(pack(std::false_type{}, std::false_type{})))
                       : straight  ? RunPlanes(image, y0, y1, x0, x1, planes, 4, matrix, clamp != 0, nullptr,
                                               tracked(pack(std::true_type{}, std::true_type{})))
                                   : RunPlanes(image, y0, y1, x0, x1, planes, 4, matrix, clamp != 0, nullptr,
                                               tracked(pack(std::true_type{}, std::false_type{})));
    if (fused) {
      std::size_t top = height, bottom = 0;
      for (std::size_t r = 0; r < height; ++r)
        if (count[r] > 0) top = std::min(top, r), bottom = r + 1;
      bool rectangle = true;
      for (std::size_t r = top; r < bottom && rectangle; ++r)
        rectangle = first[r] == first[top] && last[r] == last[top] && count[r] == last[r] - first[r] + 1;
      if (rectangle) {
        for (std::size_t r = 0; r < height; ++r) {
          std::uint32_t* row = pixels + r * width;
          if (r < top || r >= bottom) {
            std::fill(row, row + width, 0u);
            continue;
          }
          std::fill(row, row + std::size_t(first[top] - x0), 0u);
          std::fill(row + std::size_t(last[top] - x0 + 1), row + width, 0u);
        }
        return true;
      }
    }
  }
  std::fill(buffer->pixels, buffer->pixels + width * height, 0u);
  for (int i = 0; i < 3; ++i)
    if (!Run(Job{image, y0, y1, x0, x1, i, matrix, clamp != 0, put(16 - 8 * i)})) return false;
  if (hasAlpha && !Run(Job{image, y0, y1, x0, x1, 3, matrix, clamp != 0, put(24)})) return false;
  auto channel = [&](int c, int j, int k) -> std::uint8_t& {
    // Colour c (red, green, blue) as a byte of the pixel in memory order.
    std::uint32_t& p = buffer->pixels[std::size_t(j - y0) * width + std::size_t(k - x0)];
    return reinterpret_cast<std::uint8_t*>(&p)[ShiftByte(16 - 8 * c)];
  };
  auto alpha = [&](int j, int k) -> std::uint8_t& {
    std::uint32_t& p = buffer->pixels[std::size_t(j - y0) * width + std::size_t(k - x0)];
    return reinterpret_cast<std::uint8_t*>(&p)[ShiftByte(24)];
  };
  AlphaRules(image, hasAlpha, matrix, clamp != 0, y0, y1, x0, x1, 3, channel, alpha);
  return true;
}

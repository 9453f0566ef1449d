// The warp composer: a source image drawn through a quadrilateral grid into the band. Each grid
// cell's device quadrilateral is scan-converted (centre sampling); a pixel centre is mapped back
// into the cell's source quadrilateral by inverse bilinear interpolation and takes the nearest
// source pixel. Colours of a source that is not premultiplied are multiplied by its alpha (its
// last plane, else 255) through the 8-bit product table; a sample outside the source reads 0.
#include <cstring>

#include "ZADaduBase/LWQMulDiv.h"
#include "compositing/compo.h"
#include "compositing/ctcomposer.h"
#include "compositing/cvscan.h"
#include "compositing/ict.h"
#include "compositing/imagepool.h"
#include "compositing/visu.h"
#include "compositing/warppoint.h"
#include "geometry/ictio.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/superclass.h"
#include "libgro/ctpreview.h"

namespace {
// The composer whose band the scan converter's callbacks paint (drawing is not re-entrant): the
// calling thread's, set for the drawing's span (bands drawn side by side each paint their own).
constinit thread_local LWQ_TWarpComposer* gCurrent = nullptr;
}  // namespace

LWQ_TWarpComposer::LWQ_TWarpComposer() { LWQ_MatrixIdentity(&fImageMatrix); }

LWQ_TWarpComposer::~LWQ_TWarpComposer() { DropSource(); }

void LWQ_TWarpComposer::DropSource() {
  VGRID_delete(&fDevice);
  if (fOwned) ICT_delete(&fImage);
  fImage = nullptr;
  fOwned = false;
  fGrid = nullptr;
  fTiles.clear();
}

void LWQ_TWarpComposer::SetImage(ICT_Image* image, int selector, const LWQ_TMatrix* matrix, VGRID* grid) {
  DropSource();
  fImage = image;
  fSelector = selector;
  fGrid = grid;
  if (matrix)
    fImageMatrix = *matrix;
  else
    LWQ_MatrixIdentity(&fImageMatrix);
  fTiles.assign(std::size_t(image ? std::max(0, ICT_get_planes(image)) : 0), TileCache{});
}

void LWQ_TWarpComposer::SetPlacedImage(OBJ* object) {
  DropSource();
  OBJ* definition = nullptr;
  LWQ_TMatrix matrix;
  LWQ_MatrixIdentity(&matrix);
  if (object && OBJ_is_ctobj(object)) {
    matrix = CTOBJ_of(object)->matrix;
    definition = CTOBJ_of(object)->definition;
  } else if (object && OBJ_is_ctdef(object)) {
    definition = object;
  }
  if (!definition) return;
  // The definition's internal image at its plane selector; else its file's data when already
  // loaded (the definition keeps it); else an image read from its file, which the composer owns.
  if (ICT_Image* image = CTDEF_get_image(definition)) {
    SetImage(image, CTDEF_of(definition)->channel_selector, &matrix, CTDEF_of(definition)->warp);
    return;
  }
  if (ICT_Image* loaded = CTDEF_peek_display_image(definition)) {
    SetImage(loaded, 0, &matrix, CTDEF_of(definition)->warp);
    return;
  }
  ICT_Image* made = ICTIO_load_definition(definition);
  if (!made) return;
  SetImage(made, 0, &matrix, CTDEF_of(definition)->warp);
  fOwned = true;
}

void LWQ_TWarpComposer::BuildDeviceGrid(const LWQ_TMatrix& device) {
  VGRID_delete(&fDevice);
  const int rows = ICT_get_height(fImage), columns = ICT_get_width(fImage);
  if (fGrid) {
    VGRID_copy(fGrid, &fDevice);
    if (!fDevice) return;
    // Source points from millimetres to source pixels.
    LWQ_TMatrix toPixels;
    LWQ_MatrixScale(&toPixels, fImage->hsize_mm > 0 ? columns / fImage->hsize_mm : 1.0,
                    fImage->vsize_mm > 0 ? rows / fImage->vsize_mm : 1.0);
    VGRID_transform_source(fDevice, &toPixels);
  } else {
    fDevice = VGRID_new();
    if (!fDevice) return;
    const float w = float(columns), h = float(rows), wm = float(fImage->hsize_mm), hm = float(fImage->vsize_mm);
    const LWQ_FPoint source[4] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    const LWQ_FPoint target[4] = {{0, 0}, {wm, 0}, {0, hm}, {wm, hm}};
    fDevice->source_rows = fDevice->source_columns = fDevice->destination_rows = fDevice->destination_columns = 2;
    fDevice->source = static_cast<LWQ_FPoint*>(LWQ_Malloc(sizeof source));
    fDevice->destination = static_cast<LWQ_FPoint*>(LWQ_Malloc(sizeof target));
    if (!fDevice->source || !fDevice->destination) {
      VGRID_delete(&fDevice);
      return;
    }
    std::memcpy(fDevice->source, source, sizeof source);
    std::memcpy(fDevice->destination, target, sizeof target);
  }
  LWQ_TMatrix toDevice;
  LWQ_MatrixConcat(&toDevice, &fImageMatrix, &device);
  VGRID_transform_destination(fDevice, &toDevice);
  fDeviceMatrix = device;
}

int LWQ_TWarpComposer::Sample(int plane, int row, int column) {
  LWQ_TImageHandle* h = fImage->pixels;
  if (!h || row < 0 || column < 0 || row >= h->Rows() || column >= h->Columns()) return 0;
  LWQ_TImageTile* t = h->GetTile(row, column, plane);
  if (!t) return 0;
  TileCache& cache = fTiles[std::size_t(plane)];
  if (cache.tile != t) {
    if (cache.tile) static_cast<LWQ_TImageTile*>(cache.tile)->Unlock();
    cache.tile = nullptr;
    cache.data = t->LockForRead();
    if (!cache.data) return 0;
    cache.tile = t;
  }
  const std::uint8_t* base = cache.data + static_cast<std::ptrdiff_t>(plane - t->firstPlane) * t->PlaneStride() +
                             static_cast<std::ptrdiff_t>(row - t->firstRow) * t->LineStride();
  const int c = column - t->firstColumn;
  if (t->Bits() == 1) return (base[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0;
  return base[static_cast<std::ptrdiff_t>(c) * t->PixelStride()];
}

void LWQ_TWarpComposer::Row(int row) { gCurrent->fRow = row; }

void LWQ_TWarpComposer::Span(int first, int last) {
  LWQ_TWarpComposer& w = *gCurrent;
  PBUF* b = w.fBuffer;
  const int r = w.fRow;
  if (r < b->y0 || r >= b->y1) return;
  first = std::max(first, b->x0);
  last = std::min(last, b->x1 - 1);
  if (first > last) return;
  const ICT_Image* image = w.fImage;
  const int colourPlanes = image->colour_planes;
  const bool hasAlpha = (image->mode & ICT_MODE_ALPHA) && ICT_get_planes(image) > colourPlanes;
  const bool premultiply = !image->premultiplied;
  const std::size_t width = std::size_t(b->x1 - b->x0), planeBytes = PBUF_plane_bytes(b);
  for (int c = first; c <= last; ++c) {
    double sx = 0, sy = 0;
    VGRID_map_in_quad(w.fTarget, w.fSource, c + 0.5, r + 0.5, &sx, &sy);
    const int row = sy < 0 ? -1 : int(sy), column = sx < 0 ? -1 : int(sx);
    const int alpha = hasAlpha ? w.Sample(ICT_get_planes(image) - 1, row, column) : 255;
    const std::size_t at = std::size_t(r - b->y0) * width + std::size_t(c - b->x0);
    for (int j = 0; j < b->n; ++j) {
      const int plane = w.fSelector > 0 ? w.fSelector - 1 : j;
      int v = plane < colourPlanes ? w.Sample(plane, row, column) : 0;
      if (premultiply) v = LWQ_Mul8(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(alpha));
      b->planes[planeBytes * std::size_t(j) + at] = static_cast<std::uint8_t>(v);
    }
    if (b->alpha) b->alpha[at] = static_cast<std::uint8_t>(alpha);
  }
  if (w.fCoverageBitmap) LWQ_BitmapSetSpan(w.fCoverageBitmap, r, first, last);
}

bool LWQ_TWarpComposer::Compose(PBUF* b, LWQ_TBitmap* coverage, const LWQ_TMatrix* matrix, RENDER_SETTINGS* settings) {
  const int F = 1 << (settings ? settings->level : 0);
  LWQ_TMatrix device = *matrix;
  LWQ_MatrixPostScale(&device, F, F);
  if (!fImage) return true;
  if (!fDevice || !LWQ_MatrixEqual(&device, &fDeviceMatrix)) BuildDeviceGrid(device);
  if (!fDevice) return true;
  CVSCAN_save(0);
  struct Restore {
    LWQ_TWarpComposer* w;
    ~Restore() {
      for (TileCache& c : w->fTiles)
        if (c.tile) static_cast<LWQ_TImageTile*>(c.tile)->Unlock();
      for (TileCache& c : w->fTiles) c = TileCache{};
      gCurrent = nullptr;
      w->fBuffer = nullptr;
      w->fCoverageBitmap = nullptr;
      CVSCAN_restore(0);
    }
  } restore{this};
  CVSCAN_start_clip(b->y0, b->y1, b->x0, b->x1);
  std::memset(b->planes, 0, PBUF_plane_bytes(b) * std::size_t(std::max(0, b->n)));
  if (b->alpha) std::memset(b->alpha, 0, PBUF_plane_bytes(b));
  if (coverage) LWQ_BitmapClear(coverage);
  fBuffer = b;
  fCoverageBitmap = coverage;
  gCurrent = this;
  const int rows = fDevice->source_rows, columns = fDevice->source_columns;
  const int drows = fDevice->destination_rows, dcolumns = fDevice->destination_columns;
  if (rows != drows || columns != dcolumns) return true;
  auto at = [](const LWQ_FPoint* p, int columns, int r, int c) { return p[std::size_t(r) * columns + c]; };
  try {
    for (int r = 0; r + 1 < rows; ++r)
      for (int c = 0; c + 1 < columns; ++c) {
        // Cell order: (r, c), (r, c + 1), (r + 1, c + 1), (r + 1, c).
        const int cr[4] = {r, r, r + 1, r + 1}, cc[4] = {c, c + 1, c + 1, c};
        for (int k = 0; k < 4; ++k) {
          fSource[k] = at(fDevice->source, columns, cr[k], cc[k]);
          fTarget[k] = at(fDevice->destination, columns, cr[k], cc[k]);
        }
        CVSCAN_moveto(fTarget[0].x, fTarget[0].y);
        for (int k = 1; k < 4; ++k) CVSCAN_lineto(fTarget[k].x, fTarget[k].y);
        CVSCAN_lineto(fTarget[0].x, fTarget[0].y);
        CVSCAN_fill(1, nullptr, Row, Span, nullptr);
      }
  } catch (...) {
    // A failure while drawing ends the drawing quietly: what was drawn stays.
  }
  return true;
}

// Internal images (ICT): continuous-tone or line-work rasters the kernel holds in memory
// instead of in a CT or LP file, with the geometry of such a file (sizes in length units, units
// per inch, colour mode, inks, reference point). Pixels live in a tiled image handle on the
// kernel's image pool (imagepool.h), so tiles may be spilled or held solid; lines are read tile by
// tile and written in eight orientations, single pixels sampled through a matrix, and the 512-byte
// CT or LP header filled for writers. Every call accepts a null image and answers its failure
// value (false, null, 0 or -1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "compositing/imagepool.h"

struct PTRA;
struct INK;
struct PBUF;
struct VISU_BUFFER;

enum : std::int32_t { ICT_MODE_ALPHA = 0x10, ICT_MODEL_MASK = 0xF };

struct ICT_Image {
  LWQ_TImageHandle* pixels;
  std::int32_t vsize, hsize, units_per_inch;
  double vsize_mm, hsize_mm;
  std::int32_t mode;
  std::int32_t vref, href;
  PTRA* inks;
  std::int32_t colour_planes;
  std::uint8_t premultiplied, copydot, contone;
};

constexpr std::int32_t kICT_DefaultVref = 2147483647;

ICT_Image* ICT_new(int vsize, int hsize, int units_per_inch, int rows, int columns, int mode, int bits, PTRA* inks,
                   int contone, int copydot);
ICT_Image* ICT_init(ICT_Image* record, int vsize, int hsize, int units_per_inch, int rows, int columns, int mode,
                    int bits, PTRA* inks, int premultiplied, int vref, int href, int contone, int copydot);
ICT_Image* ICT_copy(const ICT_Image* image);
void ICT_clear(ICT_Image* image);
void ICT_delete(ICT_Image** image);

int ICT_get_mode(const ICT_Image* image);
int ICT_get_bits(const ICT_Image* image);
int ICT_get_width(const ICT_Image* image);
int ICT_get_height(const ICT_Image* image);
int ICT_get_planes(const ICT_Image* image);
int ICT_get_colour_planes(const ICT_Image* image);
int ICT_get_vsize(const ICT_Image* image);
int ICT_get_hsize(const ICT_Image* image);
int ICT_get_units_per_inch(const ICT_Image* image);
int ICT_get_vref(const ICT_Image* image);
int ICT_get_href(const ICT_Image* image);
int ICT_get_ink_count(const ICT_Image* image);
INK* ICT_get_ink(const ICT_Image* image, int index);
int ICT_is_premultiplied(const ICT_Image* image);
int ICT_is_copydot(const ICT_Image* image);
int ICT_is_contone(const ICT_Image* image);

// The 512-byte header (little-endian fields) of a CT or LP file describing the image.
bool ICT_fill_ct_header(const ICT_Image* image, std::uint8_t* header);
bool ICT_fill_lp_header(const ICT_Image* image, std::uint8_t* header);

// Planes counted from 1; below 1: all planes (bit lines: only for a single-plane image).
bool ICT_get_bit_line(const ICT_Image* image, int row, int plane, std::uint8_t* buffer);
bool ICT_get_byte_line(const ICT_Image* image, int row, int plane, int premultiplied, std::uint8_t* buffer);
bool ICT_put_bit_line(ICT_Image* image, const std::uint8_t* buffer, int line, int plane, int orientation);
bool ICT_put_byte_line(ICT_Image* image, const std::uint8_t* buffer, int line, int plane, int orientation);
bool ICT_put_bgra_line(ICT_Image* image, const std::uint8_t* pixels, int line, int orientation);
// Plane counted from 0; the point in millimetres mapped by the matrix (null: identity).
bool ICT_get_pixel(const ICT_Image* image, std::uint8_t* value, LWQ_FPoint point, int plane, const LWQ_TMatrix* matrix,
                   int clamp);

std::uint8_t ICT_kth_smallest(std::uint8_t* bytes, int count, int k);

// The eight-bit product and quotient of a sample and its alpha, as premultiplying uses them.
std::uint8_t ICT_product(std::uint8_t sample, std::uint8_t alpha);
std::uint8_t ICT_quotient(std::uint8_t sample, std::uint8_t alpha);

// ---------------------------------------------------------------- resampling
// Nearest-neighbour sampling at target pixel centres (k + 0.5, j + 0.5) through the matrix from
// the image's millimetre space to target pixels (null: identity), walked tile by tile. Without
// clamp, target pixels outside the image keep what the target was prepared with; with clamp they
// take the nearest edge pixel. False when refused (plane out of range, wrong bitmap kind,
// missing data, an error inside a tile transfer).

// Into a one-bit bitmap (kind 0). Plane counted from 1; 0 the only plane of a single-plane image.
// A pixel is on when its bit is set (one-bit images) or its value is above 128. Operation 1 sets
// on pixels, 0 clears off pixels, -1 clears the bitmap first and then sets and clears, any other
// value sets and clears.
bool ICT_render_bitmap_op(const ICT_Image* image, LWQ_TBitmap* bitmap, int plane, const LWQ_TMatrix* matrix,
                          int operation);
// Into a byte bitmap (kind 2; plane 0 means plane 1; the samples, one-bit ones as 0 or 255), or
// into a one-bit bitmap as ICT_render_bitmap_op with operation -1 and the clamp; the bitmap is
// cleared first.
bool ICT_render_bitmap(const ICT_Image* image, LWQ_TBitmap* bitmap, int plane, const LWQ_TMatrix* matrix, int clamp);

// Which plane buffer plane each colour plane of the image goes to (the caller's record).
// With allow_identity and as many colour planes as buffer planes, plane i goes to plane i;
// otherwise an explicit list gives plane i the list's entry i, and without one the entries do.
// Entries below 0 or not below the buffer's plane count skip the plane.
struct ICT_PlaneMap {
  int allow_identity;
  const int* list;
  int list_count;
  const int* entries;
  int count;
};

// Into a plane buffer: every colour plane through the map (no map: plane i to plane i when the
// counts agree, else each plane with an ink to the next buffer plane), one-bit samples as 0 or
// 255, the image's alpha plane into the buffer's alpha plane; planes and alpha cleared first.
// With an alpha plane in the buffer: an image alpha multiplies the colour of an image that is
// not premultiplied; without image alpha the buffer's alpha is 255 everywhere with clamp, else
// 255 exactly where the sample point falls inside the image.
bool ICT_render_planes(const ICT_Image* image, PBUF* buffer, const LWQ_TMatrix* matrix, int clamp,
                       const ICT_PlaneMap* map);
// Into a window buffer of 32-bit pixels, RGB images only (colour model 3, three colour planes):
// red into byte 2, green into byte 1, blue into byte 0, alpha into byte 3 by the alpha rules of
// ICT_render_planes; every pixel cleared first.
bool ICT_render_rgb(const ICT_Image* image, VISU_BUFFER* buffer, const LWQ_TMatrix* matrix, int clamp);

// ---------------------------------------------------------------- other names
// The names the neighbouring modules use for the functions above.
inline bool ICT_get_header(const ICT_Image* image, std::uint8_t* header) { return ICT_fill_ct_header(image, header); }
// One row of one plane (from 1; below 1 all planes) as stored.
inline bool ICT_read_row(const ICT_Image* image, int row, int plane, std::uint8_t* buffer) {
  return ICT_get_byte_line(image, row, plane, ICT_is_premultiplied(image), buffer);
}
inline bool ICT_get_lines(const ICT_Image* image, int row, int plane, std::uint8_t* buffer) {
  return ICT_read_row(image, row, plane, buffer);
}
inline int ICT_get_plane_count(const ICT_Image* image) { return ICT_get_planes(image); }
// One row of 32-bit pixels (blue, green, red, alpha in memory).
inline bool ICT_put_row(ICT_Image* image, const std::uint8_t* pixels, int row, int orientation) {
  return ICT_put_bgra_line(image, pixels, row, orientation);
}
inline bool ICT_put_rgba_line(ICT_Image* image, const std::uint8_t* pixels, int row, int orientation) {
  return ICT_put_bgra_line(image, pixels, row, orientation);
}
inline bool ICT_render_plane(const ICT_Image* image, int plane, const LWQ_TMatrix* matrix, LWQ_TBitmap* bitmap) {
  return ICT_render_bitmap(image, bitmap, plane, matrix, 0);
}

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
  std::uint8_t preview;  // the image carries a preview of itself (set by its maker)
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
int ICT_has_preview(const ICT_Image* image);
void ICT_set_preview(ICT_Image* image, int on);

// The 512-byte header (little-endian fields) of a CT or LP file describing the image.
bool ICT_fill_ct_header(const ICT_Image* image, std::uint8_t* header);
bool ICT_fill_lp_header(const ICT_Image* image, std::uint8_t* header);

// Planes counted from 1; below 1: all planes (bit lines: only for a single-plane image).
bool ICT_get_bit_line(const ICT_Image* image, int row, int plane, std::uint8_t* buffer);
bool ICT_get_byte_line(const ICT_Image* image, int row, int plane, int premultiplied, std::uint8_t* buffer);
bool ICT_put_bit_line(ICT_Image* image, const std::uint8_t* buffer, int line, int plane, int orientation);
bool ICT_put_byte_line(ICT_Image* image, const std::uint8_t* buffer, int line, int plane, int orientation);
bool ICT_put_bgra_line(ICT_Image* image, const std::uint8_t* pixels, int line, int orientation);
inline bool ICT_put_rgb_line(ICT_Image* image, const std::uint8_t* pixels, int line, int orientation) {
  return ICT_put_bgra_line(image, pixels, line, orientation);
}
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

// The target plane of each colour plane of an image drawn into a plane buffer (the record is
// its callers'): with allowsIdentity an image of as many colour planes as the buffer goes plane
// by plane; else an explicit list gives each plane's target, or the entries do; a target of -1
// or at least the buffer's plane count skips the plane.
struct ICT_TPlaneMap {
  std::int32_t allowsIdentity;
  std::int32_t listCount;
  const std::int32_t* list;  // null: no explicit list
  std::int32_t entryCount;
  const std::int32_t* entries;
};
struct PBUF;
struct VISU_BUFFER;
// Every colour plane into its buffer plane (without a map: plane by plane when the counts
// match, else each plane with an ink into the next buffer plane), the image's alpha plane into
// the buffer's; one-bit samples as 0 or 255; the planes and alpha cleared first. Then, with a
// buffer alpha plane: an image alpha premultiplies a straight image's colours; without one the
// alpha is 255 where the sample point lies inside the image (everywhere with clamp).
bool ICT_render_planes(const ICT_Image* image, PBUF* buffer, const LWQ_TMatrix* matrix, int clamp,
                       const ICT_TPlaneMap* map);
// An RGB image (colour mode 3, three colour planes) into 32-bit pixels: red in bits 16 to 23,
// green 8 to 15, blue 0 to 7, alpha 24 to 31, every pixel 0 first; the same alpha rules. False
// for other images.
bool ICT_render_rgb(const ICT_Image* image, VISU_BUFFER* buffer, const LWQ_TMatrix* matrix, int clamp);
// A packed copy of an RGB image for window buffers: each pixel as ICT_render_rgb writes it
// (alpha << 24 | red << 16 | green << 8 | blue, premultiplied, alpha 255 without an alpha
// plane), row by row. Sampling one 32-bit pixel instead of a byte from each plane is what makes
// a window drawn along the axes cheap; the copy takes 4 bytes a pixel beside the image.
struct ICT_TPackedRgb {
  std::int32_t rows, columns;
  std::vector<std::uint32_t> pixels;
};
// The copy of an 8-bit RGB image (colour mode 3, three colour planes); null for other images,
// when a line cannot be read or the memory cannot be had. Owned by the caller; it does not
// follow later changes of the image's pixels (made again then).
ICT_TPackedRgb* ICT_pack_rgb(const ICT_Image* image);
// Whether ICT_render_rgb draws the image under the matrix along the axes, where a packed copy
// serves it.
bool ICT_rgb_along_axes(const ICT_Image* image, const LWQ_TMatrix* matrix);
void ICT_free_packed_rgb(ICT_TPackedRgb** packed);
std::int64_t ICT_packed_rgb_bytes(const ICT_TPackedRgb* packed);
// The copies alive in the process take at most the budget together (64 MiB unless set): a copy
// that would pass it is refused, and its image drawn from the planes. The previous budget.
std::int64_t ICT_set_packed_rgb_budget(std::int64_t bytes);
std::int64_t ICT_packed_rgb_total_bytes();
// As above, sampling along the axes from the image's packed copy when one of its size is given
// (the same pixels; null or a copy of another size: the image's planes).
bool ICT_render_rgb(const ICT_Image* image, VISU_BUFFER* buffer, const LWQ_TMatrix* matrix, int clamp,
                    const ICT_TPackedRgb* packed);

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
// The renderer's names: one line of all planes (plane below 1) or one plane, with or without
// alpha correction; the pixel data freed while the record stays (an image made by ICT_init
// in the caller's record); whether the image holds pixels; its grid units per inch; the ink of
// a channel (from 0).
inline bool ICT_read_line(const ICT_Image* image, int line, int plane, int premultiplied, std::uint8_t* buffer) {
  return ICT_get_byte_line(image, line, plane, premultiplied, buffer);
}
inline void ICT_free_data(ICT_Image* image) { ICT_clear(image); }
// The contents of a record made with ICT_init released, the record kept (ICT_delete frees it).
inline void ICT_free(ICT_Image* image) { ICT_clear(image); }
// The mask flag of ICT_init and ICT_new: the slot before the copy-dot flag, which holds the
// continuous-tone flag, and a one-bit image's image-mask mark.
inline int ICT_is_mask(const ICT_Image* image) { return ICT_is_contone(image); }
inline int ICT_has_pixels(const ICT_Image* image) { return image && image->pixels ? 1 : 0; }
inline int ICT_get_units(const ICT_Image* image) { return ICT_get_units_per_inch(image); }
inline INK* ICT_channel_ink(const ICT_Image* image, int channel) { return ICT_get_ink(image, channel); }
// The names the CT definitions read an internal image by: units per inch, the horizontal (x)
// and vertical (y) reference values, and the ink count (-1 for none, like the other values).
inline int ICT_get_resolution(const ICT_Image* image) { return ICT_get_units_per_inch(image); }
inline int ICT_get_reference_x(const ICT_Image* image) { return ICT_get_href(image); }
inline int ICT_get_reference_y(const ICT_Image* image) { return ICT_get_vref(image); }
inline int ICT_ink_count(const ICT_Image* image) { return image ? ICT_get_ink_count(image) : -1; }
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

// Internal images (ICT): continuous-tone or line-work rasters the kernel holds in memory
// instead of in a CT or LP file, with the geometry of such a file (sizes in length units, units
// per inch, colour mode, inks, reference point). Pixels live in an image handle; lines are read
// and written in eight orientations, single pixels sampled through a matrix, and the 512-byte
// CT or LP header filled for writers. Every call accepts a null image and answers its failure
// value (false, null, 0 or -1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"

struct PTRA;
struct INK;

// The pixel store of an internal image: planes of rows of samples, 1 or 8 bits per sample
// (one-bit rows packed most significant bit first). It holds each plane as one tile.
struct LWQ_TImageHandle {
  std::int32_t planes = 0, rows = 0, columns = 0, bits = 8;
  std::int32_t row_bytes = 0;
  std::vector<std::vector<std::uint8_t>> data;  // one block per plane
};
// The largest handle made, in bytes; beyond it (or for a count below 1) LWQ_ImageNew answers null.
constexpr std::int64_t kLWQ_ImageMaxBytes = std::int64_t(1) << 31;
LWQ_TImageHandle* LWQ_ImageNew(int planes, int rows, int columns, int bits);
LWQ_TImageHandle* LWQ_ImageCopy(const LWQ_TImageHandle* handle);
void LWQ_ImageDelete(LWQ_TImageHandle** handle);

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

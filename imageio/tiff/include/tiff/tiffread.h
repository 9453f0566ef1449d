// The TIFF reader: opens one TIFF or TIFF/IT file through caller-supplied file callbacks, reads
// one image file directory at a time, classifies the image (CT, LP, HC, FP) and delivers it line
// by line: CT lines as planes of 8-bit samples through the value table, LP and HC lines as run
// lists. It keeps every directory entry in a tag list for later tag access.
//
// The reader never throws. Operations return 0 on success and -1 on failure unless stated; errors
// go to the error callback with the module name "tiffread" (or "tiffexpd") and set a sticky error
// flag after which every read reports "Unable to proceed". Every count, offset and size read
// from the file is checked against the file's length before it is used or allocated.
//
// Calling order: open; optionally ink names, tag access, FP parts; then TIFFRD_select_read_kind,
// TIFFRD_get_color_table where the kind has one, the lines from first to last, each once; close.
// One record is worked on at a time: the operations take a process-wide lock for their duration,
// so reads of several files may alternate, also from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TIFFEXPD;
struct TIFCOL;
struct TIFFRD;

// Kinds of image.
inline constexpr std::int32_t TIFFRD_KIND_LP = 0x3148;
inline constexpr std::int32_t TIFFRD_KIND_CT = 0x3149;
inline constexpr std::int32_t TIFFRD_KIND_HC = 0x4852;
inline constexpr std::int32_t TIFFRD_KIND_FP = 0x4650;
inline constexpr std::int32_t TIFFRD_KIND_UNKNOWN = 0xFFFF;

inline constexpr int TIFFRD_MAX_CHANNELS = 32;
inline constexpr int TIFFRD_MAX_TILES_ACROSS = 1024;
inline constexpr std::int32_t TIFFRD_DEFAULT_READ_BUFFER = 98304;

// Limits of the reader (each refused with an error of its own).
inline constexpr std::uint32_t TIFFRD_MAX_WIDTH = 1u << 20;        // pixels of a line
inline constexpr std::uint32_t TIFFRD_MAX_LINE_BYTES = 1u << 26;   // bytes of one raw line
inline constexpr std::uint32_t TIFFRD_MAX_DIRECTORIES = 65536;     // directories walked in one file
inline constexpr std::uint32_t TIFFRD_MAX_ENTRIES = 4096;          // entries of one directory

using TIFFRD_open_fn = std::int64_t (*)(const char* file_name);
using TIFFRD_seek_fn = std::int64_t (*)(std::int64_t handle, std::int64_t offset, int whence);
using TIFFRD_read_fn = long (*)(std::int64_t handle, void* buffer, long count);
using TIFFRD_close_fn = void (*)(std::int64_t handle);
using TIFFRD_info_fn = void (*)(std::uint64_t user_data, TIFFRD* record, const char* text);
using TIFFRD_error_fn = void (*)(std::uint64_t user_data, TIFFRD* record, const char* module,
                                 int line, const char* text);

struct TIFFRD_params {
  char file_name[1024] = {};
  TIFFRD_open_fn open = nullptr;
  TIFFRD_seek_fn seek = nullptr;
  TIFFRD_read_fn read = nullptr;
  TIFFRD_close_fn close = nullptr;
  TIFFRD_info_fn info = nullptr;
  TIFFRD_error_fn error = nullptr;
  std::uint64_t user_data = 0;
  std::int32_t ct_out_0 = 0;      // CT output for 0 % ink
  std::int32_t ct_out_100 = 255;  // CT output for 100 % ink
  std::int32_t lp_out_0 = 0;
  std::int32_t lp_out_100 = 255;
  std::int32_t invert = 0;
  std::int32_t verbosity = 0;
  std::int32_t kind = TIFFRD_KIND_UNKNOWN;  // written by the open
  std::int32_t read_buffer_size = 0;        // 0 or less: 98304
  char color_process[256] = {};
};

// The file callbacks over POSIX files (open, lseek, read, close).
void TIFFRD_use_posix_files(TIFFRD_params* params);

// One directory entry.
struct TIFFRD_tag {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;  // after normalisation (6, 7 -> 1; 8 -> 3; 9 -> 4; 10 -> 5)
  std::uint32_t count = 0;
  std::uint32_t offset = 0;  // file offset of the values
  bool cached = false;
  std::vector<std::uint8_t> values;  // in memory form (see TIFFRD_type_size)
};

struct TIFFRD {
  TIFFRD_params params;  // a copy of the caller's block
  std::string base_name;
  std::string document_name, image_description, software, make, model;
  bool has_description = false;
  char ink_names[TIFFRD_MAX_CHANNELS][80] = {};
  const char* ink_name_ptrs[TIFFRD_MAX_CHANNELS] = {};
  std::uint8_t value_table[256] = {};
  std::vector<std::uint8_t> ct_buf;
  std::vector<std::uint8_t> color_map;       // 3 x entries: reds, greens, blues
  std::vector<std::uint8_t> color_map_cmyk;  // 4 bytes per entry plus one leading entry
  std::vector<std::vector<std::uint8_t>> read_buf;
  std::int64_t handle = -1;
  std::uint64_t file_size = 0;
  int error_flag = 0;
  int fp_flag = 0;
  int lw_seen = 0, ct_seen = 0;
  int byte_swap = 0;
  int min_is_black = 0;
  int color_conversion = 0;
  std::uint32_t current_strip = 0;
  std::uint32_t lp_capacity = 0;
  int chunky = 1, line_interleaved = 0, planar = 0;
  std::uint32_t line_pad = 0;
  int palette_as_lp = 0;
  int highest_palette_index = -1;
  std::int32_t out_0 = 0, out_100 = 255;  // the pair in force for the value table
  std::int32_t dot_0 = 0, dot_100 = 255;
  std::vector<std::uint64_t> consumed;
  std::uint32_t resolution_unit = 2;
  std::int32_t kind = TIFFRD_KIND_UNKNOWN;
  std::uint32_t number_of_inks = 1;
  std::int32_t color_count = 0;
  std::uint32_t raster_padding = 0;
  std::uint32_t ink_set = 0;
  std::uint32_t channel[TIFFRD_MAX_CHANNELS] = {};
  std::uint32_t extra_samples[31] = {};
  std::uint32_t extra_count = 0;
  std::uint32_t samples_per_pixel = 1;
  int reduced_resolution = 0, transparency_mask = 0;
  std::uint32_t palette_entries = 0;
  std::uint32_t fill_order = 1;
  std::uint32_t planar_config = 1;
  std::uint32_t photometric = 0xFFFF;
  std::uint32_t orientation = 1;
  std::uint32_t compression = 1;
  std::uint32_t predictor = 1;
  std::uint32_t t4_options = 0;
  std::uint32_t bits_per_sample = 1;
  std::vector<std::uint32_t> strip_offsets, strip_byte_counts;
  bool has_strip_byte_counts = false;
  std::uint32_t tile_width = 300, tile_length = 300;
  std::vector<std::uint32_t> tile_offsets, tile_byte_counts;
  bool tiled = false;
  std::uint32_t tiles_across = 0, tiles_down = 0, tile_rows = 0;
  std::uint32_t tile_row = 0;
  std::uint8_t transparency_indicator = 0;
  std::uint32_t current_line = 0;
  std::uint32_t image_width = 300;
  std::uint32_t line_bytes = 0;
  std::uint32_t plane_stride = 1, pixel_stride = 1;
  std::uint32_t image_length = 300;
  std::uint32_t rows_per_strip = 300;
  std::uint32_t strip_count = 0;
  std::uint32_t strips_per_plane = 0;
  std::uint64_t next_ifd_pointer = 4;
  std::vector<std::uint64_t> visited_ifds;  // directory offsets already read (loop guard)
  std::uint32_t bits_per_run_length = 8, bits_per_ext_run_length = 0;
  std::vector<std::uint8_t> it8_color_table, color_table, transp_table;
  double x_resolution = 300.0, y_resolution = 300.0;
  double x_position = 0.0, y_position = 0.0;
  std::vector<TIFFEXPD*> expanders;
  TIFCOL* colour = nullptr;
  std::vector<TIFFRD_tag> tags;  // ascending by tag
  std::int32_t conversion_integer = 0;
  std::string source_process = "scan", second_name, third_name;
  std::int32_t conversion_params[3] = {0, 1, 1};
  bool ct_prepared = false;
  bool lp_prepared = false;
  std::vector<std::uint32_t> tile_runs;  // one column's runs while a tiled line is assembled
  std::vector<std::uint8_t> strip_buf;   // the uncompressed strip being read (as much as the file holds)
  bool strip_cached = false;
  std::uint64_t cached_strip = 0;
};

TIFFRD* TIFFRD_open(TIFFRD_params* params);
TIFFRD* TIFFRD_open_cms(TIFFRD_params* params, std::int32_t integer, const char* source_process,
                        const char* second_name, const char* third_name, std::int32_t p1,
                        std::int32_t p2, std::int32_t p3);
int TIFFRD_close(TIFFRD* rd);
// Ink names in channel order; the array stays valid until the next directory or the close.
int TIFFRD_get_ink_names(TIFFRD* rd, int* count, const char*** names, int* is_cmyk);
// 1 when a component was found (name, then behind its NUL a second name), 0 when none is left.
int TIFFRD_next_fp_part(TIFFRD* rd, char name[1024], std::int32_t* kind, double* width_mm,
                        double* height_mm, double* x_mm, double* y_mm, int* orientation);
// A copy of the tag's values in memory form (caller frees with std::free); -1 when absent.
int TIFFRD_get_tag_content(TIFFRD* rd, int tag, int* type, std::uint32_t* count, void** values);
int TIFFRD_find_photoshop_tag(TIFFRD* rd, std::uint32_t* offset, std::uint32_t* length);
int TIFFRD_has_icc_profile(TIFFRD* rd);
int TIFFRD_type_size(int type);

// Lines and colour tables.
int TIFFRD_select_read_kind(TIFFRD* rd, std::int32_t* kind);
int TIFFRD_get_ct_line(TIFFRD* rd, std::uint8_t** planes, int pixel_step, int plane_count,
                       int map_extra);
int TIFFRD_get_ct_ink_line(TIFFRD* rd, std::uint8_t** planes, int pixel_step);
// Entries of the next LP line (LP capacity 32-bit entries at most; HC: records of
// SamplesPerPixel colour bytes and a 32-bit end, capacity records); -1 past the last line or
// on error.
long TIFFRD_get_lp_line(TIFFRD* rd, std::uint32_t* runs);
int TIFFRD_get_color_table(TIFFRD* rd, std::int32_t* count, const std::uint8_t** colours,
                           const std::uint8_t** transparencies);

// The tiled CT file library: tiled continuous-tone files whose horizontal tiles are stored at
// three resolutions as a pyramid (quarter size raw, half and full size as Huffman-coded
// differences to the enlarged smaller image). Opened on an open file of the buffered file layer
// (not owned), it answers the sizes at each reduction and decodes one tile at one reduction.
//
// Results are reported through ctd_status() and left in the file layer's fdb_status() too (0 for
// success; the codes below). Every block range, tile count, symbol count and size read from the
// file is checked against the file and the tables it fills; a tile whose data the file lacks
// gives status 5, never a read outside.
#pragma once

#include <cstddef>
#include <cstdint>

struct FDB_FILE;

inline constexpr int CTD_ERR_MAIN_HEADER = 198003;
inline constexpr int CTD_ERR_NOT_CT = 198016;
inline constexpr int CTD_ERR_NO_TILED_IMAGE = 12;
inline constexpr int CTD_ERR_MEMORY = -4;
inline constexpr int CTD_ERR_TILE_DATA = 5;
inline constexpr int CTD_ERR_NO_HANDLE = 2;
inline constexpr int CTD_ERR_TILE_INDEX = 3;
inline constexpr int CTD_ERR_NO_SMALLER = 4;
inline constexpr int CTD_ERR_NO_OUTPUT = 10;
inline constexpr int CTD_ERR_REDUCTION = 1;
inline constexpr int CTD_ERR_TABLES = 101;

struct ctd_file;

// The status of the last operation (kept per thread).
int ctd_status();

ctd_file* ctd_open(FDB_FILE* file);
// A container that lies inside the file: `length` bytes (0: to the end) from `base`; its
// offsets count from there and nothing outside the region is read.
ctd_file* ctd_open_region(FDB_FILE* file, std::uint64_t base, std::uint64_t length);
void ctd_close(ctd_file* ctd);
// reduction 0, 1, 2: full, half, quarter size; another reduction counts as 0.
int ctd_get_size(ctd_file* ctd, int reduction, std::uint32_t* rows, std::uint32_t* columns, std::int32_t* tiles,
                 std::uint32_t* tile_rows, std::uint32_t* resolution, int* channels_flag);
// Bytes the output area of one tile must hold at that reduction (converted or not); 0 for a
// bad handle, tile or reduction.
std::size_t ctd_tile_bytes(ctd_file* ctd, int tile, int reduction, bool converted);
// Decodes one tile; 'smaller' is the tile at the next smaller reduction as ctd_read_tile wrote
// it (reduction 2 needs none). 0, or the status.
int ctd_read_tile(ctd_file* ctd, int tile, int reduction, std::uint8_t* out, const std::uint8_t* smaller);
int ctd_read_tile_converted(ctd_file* ctd, int tile, int reduction, std::uint8_t* out, const std::uint8_t* smaller);

// Names other modules use: open, the sizes at a reduction (rows, columns, band count, rows of a
// band, resolution, colour flag), one band decoded from the band of the next coarser reduction
// (none for reduction 2; the outcome is left in ctd_status()), and close.
inline ctd_file* ctd_db_open(FDB_FILE* file) { return ctd_open(file); }
inline int ctd_db_get_info(ctd_file* ctd, int reduction, std::uint32_t* rows, std::uint32_t* columns,
                           std::int32_t* bands, std::uint32_t* band_rows, std::uint32_t* resolution, int* colour) {
  return ctd_get_size(ctd, reduction, rows, columns, bands, band_rows, resolution, colour);
}
inline void ctd_db_read_band(ctd_file* ctd, int band, int reduction, std::uint8_t* out, const std::uint8_t* coarser) {
  ctd_read_tile(ctd, band, reduction, out, coarser);
}
inline void ctd_db_close(ctd_file* ctd) { ctd_close(ctd); }
// The sizes at a reduction: rows, columns, tile count, rows of a tile, resolution, colour flag.
inline int ctd_info(ctd_file* ctd, int reduction, std::uint32_t* rows, std::uint32_t* columns, std::int32_t* tiles,
                    std::uint32_t* tile_rows, std::uint32_t* resolution, int* colour) {
  return ctd_get_size(ctd, reduction, rows, columns, tiles, tile_rows, resolution, colour);
}
// The same sizes in the order the native raster library asks them: width, height, tile count,
// rows of a tile, resolution, whether the image has three channels.
inline int ctd_get_level_info(ctd_file* ctd, int reduction, std::uint32_t* width, std::uint32_t* height,
                              std::int32_t* tiles, std::uint32_t* tile_rows, std::uint32_t* resolution, int* colour) {
  return ctd_get_size(ctd, reduction, height, width, tiles, tile_rows, resolution, colour);
}
// One tile row of a coarser reduction as the decoder keeps it (the next finer one is built
// from it), and one of the reduction delivered, in the converted pixels.
inline int ctd_load_tile_row(ctd_file* ctd, int tile, int reduction, std::uint8_t* out, const std::uint8_t* coarser) {
  return ctd_read_tile(ctd, tile, reduction, out, coarser);
}
inline int ctd_build_tile_row(ctd_file* ctd, int tile, int reduction, std::uint8_t* out, const std::uint8_t* coarser) {
  return ctd_read_tile_converted(ctd, tile, reduction, out, coarser);
}

// The tiled-CT entries of the kernel's resolution levels: the handle on an open stream (null
// when it is no tiled CT file; the stream stays the caller's), the sizes of a reduction (lines,
// width, tile rows, lines per tile row, resolution, colour flag: > 0 three channels; 0 or the
// status), one tile row decoded in the unconverted layout (rows padded to 4 bytes, RGB pixels
// interleaved) from the tile row of the next coarser reduction (none for reduction 2; 0 or the
// status), and the handle freed.
inline ctd_file* CTD_open(FDB_FILE* stream) { return ctd_open(stream); }
inline int CTD_level_info(ctd_file* ctd, int reduction, std::uint32_t* lines, std::uint32_t* width,
                          std::int32_t* tile_rows, std::uint32_t* lines_per_tile_row, std::uint32_t* resolution,
                          int* colour) {
  return ctd_get_size(ctd, reduction, lines, width, tile_rows, lines_per_tile_row, resolution, colour);
}
inline int CTD_read_tile_row(ctd_file* ctd, int tile_row, int reduction, std::uint8_t* destination,
                             const std::uint8_t* coarser) {
  return ctd_read_tile(ctd, tile_row, reduction, destination, coarser);
}
inline void CTD_close(ctd_file* ctd) { ctd_close(ctd); }

// The line records of CT and LP rasters: packed CT lines (4-bit delta, run and raw codes
// behind a varint length) and LP rows (transition distances, with colours for multicolour
// rows, ended by 00 00), and the check of a raster header against its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Unsigned varint, most significant 7-bit group first.
void ctlp_put_uvarint(uint32_t value, std::vector<uint8_t>& out);
// The value, or -1 when the data end first or the value passes 32 bits.
int64_t ctlp_get_uvarint(const uint8_t* data, size_t size, size_t* used);

// Appends the record of one CT line of ncols samples read with the given stride.
void ct_pack_line(const uint8_t* samples, int32_t ncols, int32_t stride, std::vector<uint8_t>& out);
// Decodes one CT line record at data (size bytes available) into ncols samples written with
// the stride; the bytes of the record used, or -1 for a broken record.
int64_t ct_unpack_line(const uint8_t* data, size_t size, int32_t ncols, uint8_t* out,
                       int32_t stride);

// Appends the record of one LP row: positions (bi-level) or, with colours, run ends and
// their colours.
void lp_encode_row(const int32_t* positions, const int32_t* colours, int32_t count,
                   std::vector<uint8_t>& out);
// Result of decoding one LP record.
enum LP_Record : int { kLP_Broken = -1, kLP_End = 0, kLP_Row = 1, kLP_Repeat = 2 };
// Decodes one LP record: a row's transitions into positions (and colours when multicolour;
// at most capacity, each at most ncols), a repeat count, or the end of the data.
int lp_decode_row(const uint8_t* data, size_t size, bool multicolour, int32_t ncols,
                  int32_t capacity, int32_t* positions, int32_t* colours, int32_t* count,
                  int64_t* repeat, size_t* used);

// Planes of a CT image of the level and number of colours.
int64_t ct_planes(int32_t level, int32_t colours);
// Largest number of samples in one row this library accepts.
constexpr int64_t kCTLP_RowSamplesMax = int64_t{1} << 26;

// Checks the raster fields of a CT or LP header (512 bytes) whose data block is dataLength
// bytes: null when they fit, else the reason.
const char* ctlp_check_header(const uint8_t* header, int64_t dataLength);

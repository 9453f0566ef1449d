// The line records of CT and LP rasters: packed CT lines (4-bit delta, run and raw codes
// behind a varint length) and LP rows (transition distances, with colours for multicolour
// rows, ended by 00 00), and the check of a raster header against its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

struct FDB_FILE;

// Unsigned varint, most significant 7-bit group first.
void ctlp_put_uvarint(uint32_t value, std::vector<uint8_t>& out);
// The value, or -1 when the data end first or the value passes 32 bits.
int64_t ctlp_get_uvarint(const uint8_t* data, size_t size, size_t* used);

// Appends the record of one CT line of ncols samples read with the given stride.
void ct_pack_line(const uint8_t* samples, int32_t ncols, int32_t stride, std::vector<uint8_t>& out);
// Appends the records of the four planes of ncols pixel-interleaved pixels, plane k's to out[k]:
// the bytes of ct_pack_line with the stride 4 from pixels + k, the pixels read once.
void ct_pack_lines_of_four(const uint8_t* pixels, int32_t ncols, std::vector<uint8_t> out[4]);
// Decodes one CT line record at data (size bytes available) into ncols samples written with
// the stride; the bytes of the record used, or -1 for a broken record.
int64_t ct_unpack_line(const uint8_t* data, size_t size, int32_t ncols, uint8_t* out, int32_t stride);

// Appends the record of one LP row: positions (bi-level) or, with colours, run ends and
// their colours.
void lp_encode_row(const int32_t* positions, const int32_t* colours, int32_t count, std::vector<uint8_t>& out);
// Result of decoding one LP record.
enum LP_Record : int { kLP_Broken = -1, kLP_End = 0, kLP_Row = 1, kLP_Repeat = 2 };
// Decodes one LP record: a row's transitions into positions (and colours when multicolour;
// at most capacity, each at most ncols), a repeat count, or the end of the data.
int lp_decode_row(const uint8_t* data, size_t size, bool multicolour, int32_t ncols, int32_t capacity,
                  int32_t* positions, int32_t* colours, int32_t* count, int64_t* repeat, size_t* used);

// Row coders over an open output: each coded row goes out behind its length (an unsigned
// varint of the code's bytes), in the record forms of ct_pack_line and lp_encode_row. They
// write to an FDB stream or to a stdio file at its current position.
struct CTLP_CT_CODER;
struct CTLP_LP_CODER;

// A CT coder for rows of up to n samples (n from 1 to kCTLP_RowSamplesMax); null when n is out
// of range or memory fails.
CTLP_CT_CODER* ctlp_ct_open(FDB_FILE* stream, int32_t n);
CTLP_CT_CODER* ctlp_ct_open(std::FILE* stream, int32_t n);
// Frees the coder (null is allowed); 0.
int ctlp_ct_close(CTLP_CT_CODER* coder);
// Codes count samples taken every stride bytes (count above the coder's n is cut to n) and
// writes the record: the code's length, or -1 when the write failed. count 0 writes the two
// bytes 00 00 and answers 0.
int32_t ctlp_ct_write_line(CTLP_CT_CODER* coder, const uint8_t* samples, int32_t count, int32_t stride);

// An LP coder: mode 0 codes positions (one 32-bit entry each), mode 1 (value, position) pairs
// (two 32-bit words an entry, the value first) for rows of up to capacity entries. Null for
// another mode, a capacity out of range, or when memory fails.
CTLP_LP_CODER* ctlp_lp_open(FDB_FILE* stream, int mode, int32_t capacity);
CTLP_LP_CODER* ctlp_lp_open(std::FILE* stream, int mode, int32_t capacity);
// Hands back (when largest is not null) the largest entry count written in one row since the
// coder was opened, and frees the coder (null is allowed); 0.
int ctlp_lp_close(CTLP_LP_CODER* coder, int32_t* largest);
// Codes count entries (cut to the capacity) and writes the record: the code's length, or -1
// when the write failed. count below 0 writes the end mark 00 00 and answers 0.
int32_t ctlp_lp_write_line(CTLP_LP_CODER* coder, const int32_t* entries, int32_t count);

// The runs of set pixels of a 1-bit row (most significant bit first) of count pixels as
// positions: for each run its first index and the index after its last pixel. Stops at the
// end of the row or when fewer than two of the capacity slots are left; the slots filled.
int32_t ctlp_bits_to_transitions(const uint8_t* bits, int32_t count, int32_t* slots, int32_t capacity);

// Planes of a CT image of the level and number of colours.
int64_t ct_planes(int32_t level, int32_t colours);
// Largest number of samples in one row this library accepts.
constexpr int64_t kCTLP_RowSamplesMax = int64_t{1} << 26;

// Checks the raster fields of a CT or LP header (512 bytes) whose data block is dataLength
// bytes: null when they fit, else the reason.
const char* ctlp_check_header(const uint8_t* header, int64_t dataLength);

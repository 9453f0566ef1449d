// Packed row formats on buffered files: value rows (non-decreasing integers, such as the run
// positions of a bitmap row, as delta codes, with repeat records) and byte rows (8-bit samples
// as 4-bit codes of differences, runs and literals, with a raw fallback); packed bitmap rows to
// run positions and back; the base-128 number code both formats use.
#pragma once

#include <cstdint>

#include <reuse/fdb.h>

namespace odl {

// --- Number code: 7-bit groups, most significant first, bit 7 set on all but the last. ---
// Writes 1 to 3 bytes; numbers of 2^21 and above are refused (-1). 0 on success.
int Varint_Write(FDB_FILE* file, std::uint32_t number);
// The number, or -1 at the end of the file or when it does not fit in 32 bits.
long long Varint_Read(FDB_FILE* file);

// --- Value rows. mode 0: single values; mode 1: pairs (first, second), second coded as the
// row's non-decreasing value, first as a number code. ---
struct ValueRows;
// None for a mode other than 0 or 1, a maxCount below 1 or above 2^24, or short memory.
ValueRows* ValueRows_New(FDB_FILE* file, int mode, long maxCount);
// Gives the largest row written (elements) and frees; 0.
int ValueRows_Free(ValueRows* rows, long* largest);
// Codes a row of count elements (pairs in mode 1, as first, second, first, second...) and
// writes it; count < 0 writes the end of data. The number of code bytes, 0 for the end, -1
// when the row is longer than maxCount, decreases, or has a difference or first of 2^21 and
// above, or the file refuses the bytes.
long ValueRows_Write(ValueRows* rows, const std::uint32_t* values, long count);
// The next r rows equal the last row: 0, -1 when the file refuses the bytes or r >= 2^21.
int ValueRows_WriteRepeat(ValueRows* rows, std::uint32_t r);
// The next row into values (capacity elements; pairs take two places each in mode 1, and
// capacity counts pairs): its element count, 0 at the end of data (which stays visible),
// -3 a row longer than the buffer or a short file, -4 a bad marker, -2 codes past the row's
// length, -1 a row that does not end within capacity.
long ValueRows_Read(ValueRows* rows, std::uint32_t* values, long capacity);
// Passes over one row: 1, 0 at the end of data, -1 on a bad length or marker.
int ValueRows_Skip(ValueRows* rows);

// --- Byte rows. ---
struct ByteRows;
// maxRowBytes 1 to 2^28, else none.
ByteRows* ByteRows_New(FDB_FILE* file, long maxRowBytes);
void ByteRows_Free(ByteRows* rows);
// Codes count samples (every step-th byte) and writes them; count 0 writes the end of data.
// Code bytes written, 0 for the end, -1 when count exceeds maxRowBytes or the file fails.
long ByteRows_Write(ByteRows* rows, const std::uint8_t* samples, long count, int step);
// The next row into count samples every step bytes: count; the stored length when it is 0 or
// negative; -1 for a length above the buffer, a short file or bad codes.
long ByteRows_Read(ByteRows* rows, std::uint8_t* samples, long count, int step);
// The next row's length; its code bytes are skipped when it is positive.
long ByteRows_Skip(ByteRows* rows);
// Codes into 'codes' (room for count x 3 / 2 + 6 bytes): the number of code bytes.
long ByteRows_Compress(const std::uint8_t* samples, std::uint8_t* codes, long count, int step);
// count, or -1 when decoding reads past the codes (a zero byte right after them ends the row).
long ByteRows_Expand(const std::uint8_t* codes, long codeCount, std::uint8_t* samples, long count,
                     int step);

// --- Packed bitmap rows, most significant bit first. ---
// Start and end (exclusive) of each run of 1 bits; stops when fewer than 2 places remain.
long BitRow_ToRuns(const std::uint8_t* bits, long width, std::uint32_t* runs, long capacity);
// 0 bits before the first value, then alternately 1 and 0 bits; values beyond the width count as
// the width; after an odd count the last run of 1 bits reaches the width. Bits of the last byte
// beyond the width are left as they were.
void BitRow_FromRuns(std::uint8_t* bits, long width, const std::uint32_t* runs, long count);
void BitRow_Set(std::uint8_t* bits, long start, long end);
void BitRow_Clear(std::uint8_t* bits, long start, long end);
void BitRow_Invert(std::uint8_t* bits, long start, long end);

// Names other modules use.
inline void BITS_FromTransitions(std::uint8_t* bits, long width, const std::uint32_t* runs,
                                 long count) { BitRow_FromRuns(bits, width, runs, count); }
inline long BITS_ToTransitions(const std::uint8_t* bits, long width, std::uint32_t* runs,
                               long capacity) { return BitRow_ToRuns(bits, width, runs, capacity); }

}  // namespace odl

// Incremental stream decoders: Flate (zlib format), LZW (with the early code-width change), DCT,
// run length, ASCII85, CCITT Group 3 / Group 4 fax into transition lists, and transition lists
// into packed bitmap bytes.
//
// Every decoder works the same way: create it, call Decode with a piece of input and an output
// area as often as needed (input that was not consumed is presented again at the start of the
// next call), read Consumed / Produced of the last call, test IsFinished / IsFailed, and Free
// it. Problems go to the controller given at creation, with the sender name "DECODE".
// Counts are in bytes, except the CCITT decoder's output and the transitions decoder's input,
// which are 32-bit transitions. Negative counts and capacities are taken as 0.
#pragma once

#include <cstdint>

#include "odl/decode_control.h"

namespace odl {

// Status bits of every decoder: running, finished; both set means failed.
inline constexpr unsigned DECODE_RUNNING = 1;
inline constexpr unsigned DECODE_FINISHED = 2;
inline constexpr unsigned DECODE_FAILED = DECODE_RUNNING | DECODE_FINISHED;

// Why a decoder stopped, for callers that word their own messages: an end code in the data,
// a code the data cannot hold, an end of facsimile block, an unsupported or unknown mode.
enum DecodeStop : int {
  DECODE_STOP_NONE = 0,
  DECODE_STOP_END_CODE,
  DECODE_STOP_BAD_CODE,
  DECODE_STOP_END_OF_BLOCK,
  DECODE_STOP_EXTENSION,
  DECODE_STOP_UNKNOWN_MODE,
  DECODE_STOP_TABLE_FULL,      // LZW in full-table mode: a code other than clear after the table filled
  DECODE_STOP_TABLE_OVERFLOW,  // LZW in full-table mode: an entry past the table's last was needed
};

struct DecoderState {
  Control* controller = nullptr;  // not owned
  unsigned status = 0;
  int stop = DECODE_STOP_NONE;  // the last reason the decoder stopped
  long stopCode = 0;            // the code it stopped at (bad or unknown codes)
  long consumed = 0;
  long produced = 0;
};

#define ODL_DECODER_COMMON(P, T)         \
  struct T;                              \
  long P##_Consumed(const T* decoder);   \
  long P##_Produced(const T* decoder);   \
  bool P##_IsFinished(const T* decoder); \
  bool P##_IsFailed(const T* decoder);   \
  int P##_StopKind(const T* decoder);    \
  long P##_StopCode(const T* decoder);   \
  void P##_Free(T* decoder);

ODL_DECODER_COMMON(FLATED, FlateDecoder)
ODL_DECODER_COMMON(LZWD, LzwDecoder)
ODL_DECODER_COMMON(RLED, RunLengthDecoder)
ODL_DECODER_COMMON(ASCII85D, Ascii85Decoder)
ODL_DECODER_COMMON(CCITTD, CcittDecoder)
ODL_DECODER_COMMON(TRANSD, TransitionsDecoder)
ODL_DECODER_COMMON(DCTD, DctDecoder)

// --- Flate: a zlib stream (2-byte header, deflate blocks, Adler-32 checksum). ---
FlateDecoder* FLATED_New(Control* controller);
long FLATED_Decode(FlateDecoder* d, const std::uint8_t* in, long count, std::uint8_t* out, long capacity);

// --- LZW: codes most significant bit first, 256 clears, 257 ends, 258 is the first free code.
// maxCodeBits 9 to 16, else none. ---
LzwDecoder* LZWD_New(int maxCodeBits, Control* controller);
// No more input will come: a code left incomplete at the end finishes the decoder.
void LZWD_SetLastInput(LzwDecoder* d, bool last);
// Full-table mode (off by default): the table is full once its next free code is the last code
// of maxCodeBits (4095 for 12 bits), and the code after that must be a clear or end code; any other
// code fails the decoder with DECODE_STOP_TABLE_FULL. Without it, a full table simply stops
// growing and the stream goes on, as PDF readers expect.
void LZWD_SetFullTableMode(LzwDecoder* d, bool on);
long LZWD_Decode(LzwDecoder* d, const std::uint8_t* in, long count, std::uint8_t* out, long capacity);

// --- DCT (JPEG) through the JPEG library: all input is consumed (kept until the library has
// read it); whole scanlines of width x components bytes are written, as many as fit. ---
DctDecoder* DCTD_New(Control* controller);
long DCTD_Decode(DctDecoder* d, const std::uint8_t* in, long count, std::uint8_t* out, long capacity);

// --- Run length: bitsPerSample must be 8, else none. ---
RunLengthDecoder* RLED_New(int bitsPerSample, Control* controller);
long RLED_Decode(RunLengthDecoder* d, const std::uint8_t* in, long count, std::uint8_t* out, long capacity);

// --- ASCII85 ("z" four zero bytes, "~" ends the data). ---
Ascii85Decoder* ASCII85D_New(Control* controller);
long ASCII85D_Decode(Ascii85Decoder* d, const std::uint8_t* in, long count, std::uint8_t* out, long capacity);

// --- CCITT fax: K < 0 Group 4, K = 0 Group 3 one-dimensional, K > 0 Group 3 two-dimensional.
// Output: absolute bit positions (row x padded width + column, the width padded to a multiple
// of 8) where the colour changes, in pairs per row (black run start, black run end). ---
inline constexpr long CCITTD_MAX_COLUMNS = 1L << 20;  // widest row accepted
CcittDecoder* CCITTD_New(int k, long columns, Control* controller);
// The image ends after that many rows (0: no limit; negative: refused, decoder failed).
CcittDecoder* CCITTD_WriteOptRows(CcittDecoder* d, long rows);
void CCITTD_SetEndOfLine(CcittDecoder* d, bool required);
void CCITTD_SetByteAlign(CcittDecoder* d, bool aligned);
void CCITTD_SetLastInput(CcittDecoder* d, bool last);
// Rows decoded so far (their transitions handed out or waiting for the next call).
long CCITTD_RowsDecoded(const CcittDecoder* d);
long CCITTD_Decode(CcittDecoder* d, const std::uint8_t* in, long count, std::uint32_t* out, long capacity);

// --- Transitions into packed bits, most significant bit first: colour 0 writes 1 bits,
// colour 1 writes 0 bits, the colour toggles at each transition. ---
TransitionsDecoder* TRANSD_New(Control* controller);
void TRANSD_SetStartColour1(TransitionsDecoder* d, bool one);
void TRANSD_SetLastInput(TransitionsDecoder* d, bool last);
long TRANSD_Decode(TransitionsDecoder* d, const std::uint32_t* in, long count, std::uint8_t* out, long capacity);

// Names other modules use for the same operations.
inline FlateDecoder* flatedecode_new(Control* c) { return FLATED_New(c); }
inline LzwDecoder* lzwdecode_new(int bits, Control* c) { return LZWD_New(bits, c); }
inline RunLengthDecoder* rledecode_new(int bits, Control* c) { return RLED_New(bits, c); }
inline Ascii85Decoder* ascii85decode_new(Control* c) { return ASCII85D_New(c); }
inline CcittDecoder* ccittdecode_new(int k, long columns, Control* c) { return CCITTD_New(k, columns, c); }
inline DctDecoder* jpegdecode_new(Control* c) { return DCTD_New(c); }
inline TransitionsDecoder* transdecode_new(Control* c) { return TRANSD_New(c); }
inline long flatedecode_decode(FlateDecoder* d, const std::uint8_t* i, long n, std::uint8_t* o, long c) {
  return FLATED_Decode(d, i, n, o, c);
}
inline long lzwdecode_decode(LzwDecoder* d, const std::uint8_t* i, long n, std::uint8_t* o, long c) {
  return LZWD_Decode(d, i, n, o, c);
}
inline long rledecode_decode(RunLengthDecoder* d, const std::uint8_t* i, long n, std::uint8_t* o, long c) {
  return RLED_Decode(d, i, n, o, c);
}
inline long ascii85decode_decode(Ascii85Decoder* d, const std::uint8_t* i, long n, std::uint8_t* o, long c) {
  return ASCII85D_Decode(d, i, n, o, c);
}
inline long ccittdecode_decode(CcittDecoder* d, const std::uint8_t* i, long n, std::uint32_t* o, long c) {
  return CCITTD_Decode(d, i, n, o, c);
}
inline long jpegdecode_decode(DctDecoder* d, const std::uint8_t* i, long n, std::uint8_t* o, long c) {
  return DCTD_Decode(d, i, n, o, c);
}
inline long transdecode_decode(TransitionsDecoder* d, const std::uint32_t* i, long n, std::uint8_t* o, long c) {
  return TRANSD_Decode(d, i, n, o, c);
}

}  // namespace odl

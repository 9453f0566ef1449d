// The system's own baseline JPEG encoder: sequential DCT, Huffman coding, 8-bit samples, one to
// four components at full resolution, fixed quantisation tables scaled by a factor derived
// from the JPEG quality, optional restart markers and Adobe APP14 segment; no JFIF segment, no
// comment, no colour profile. One encoder per image: jenc_create writes the headers,
// jenc_encode_mcu codes one MCU (one 8x8 block per component) per call in raster order,
// jenc_finish writes EOI. The stream goes into a buffer the caller owns; whole bytes may be
// moved out between calls, and the encoder hands them to the output's sink itself whenever the
// room left could not take the next MCU, so it never writes past the buffer's end.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Takes n whole bytes of the stream; 0 on success. A failure stops the encoder.
typedef int (*jenc_sink)(void* context, const uint8_t* bytes, size_t n);

struct jenc_output {
  uint8_t* data;
  int32_t capacity;   // bytes of data; at least kJencMinCapacity when there is a sink
  int32_t bitCount;   // bits written: the last byte may be incomplete
  jenc_sink sink;     // null: the caller empties the buffer itself between calls
  void* context;
  int32_t failed;     // set when the buffer was full and the sink missing or failing
};

struct jenc_quant_set {
  uint8_t write;          // DQT segments are written
  int32_t table[4];       // quantisation table of each component
  const int16_t* q[4];    // 64 entries each in zigzag order; null: absent
};

struct jenc_huffman_spec {
  int32_t counts[16];     // codes of each length 1..16
  const uint8_t* symbols; // in code order
};

struct jenc_huffman_set {
  uint8_t write;          // DHT segments are written
  int32_t dc[4];          // DC table of each component
  int32_t ac[4];          // AC table of each component
  const jenc_huffman_spec* spec[4];  // DC 0, DC 1, AC 0, AC 1; null: absent
};

struct jenc_state;

// The headers take at most this many bytes; one MCU of four components at most
// kJencMcuWorst more.
inline constexpr int32_t kJencHeaderMax = 632;
inline constexpr int32_t kJencMcuWorst = 4 * 64 * 2 * 4 + 16;
inline constexpr int32_t kJencMinCapacity = kJencHeaderMax + kJencMcuWorst;

// Adobe modes.
enum : int32_t { kJencNoAdobe = 0, kJencAdobePlain = 1, kJencAdobeTransform = 2 };

// The two fixed table sets: the two-table set for YCbCr and YCCK, the single-table set (table
// 0 of the two-table set for every component) for gray, RGB and CMYK.
extern const jenc_quant_set jenc_two_table_quant;
extern const jenc_huffman_set jenc_two_table_huffman;
extern const jenc_quant_set jenc_single_table_quant;
extern const jenc_huffman_set jenc_single_table_huffman;

// A new encoder, with the headers written into out (bit count reset to 0); null when the
// arguments are outside what the encoder takes (components 1 to 4, width and height 1 to
// 65535, a table the sets name missing, a buffer smaller than the headers) or the state cannot
// be allocated; nothing is written then.
jenc_state* jenc_create(int32_t components, uint32_t width, uint32_t height, double scale,
                        int32_t restartInterval, int32_t adobeMode, const jenc_quant_set* quant,
                        const jenc_huffman_set* huffman, jenc_output* out);
// Codes the next MCU: per component eight cursors, one per line of the current 8-line strip;
// eight samples are read through each and each is advanced by 8. 0, or -1 when the output has
// failed (nothing more is written then).
int jenc_encode_mcu(jenc_state* state, const uint8_t* (*cursors)[8], jenc_output* out);
// Writes EOI, hands the rest of the whole bytes to the sink when there is one, and frees the
// encoder. 0, or -1 when the output failed at any point.
int jenc_finish(jenc_state* state, jenc_output* out);

double jenc_quality_scale(double quality);

// In place: R, G, B lines to Y, Cb, Cr (inverted: every sample s taken as 255 - s first).
void jenc_rgb_to_ycc(uint8_t* r, uint8_t* g, uint8_t* b, size_t n, int inverted);
// In place: C, M, Y, K lines to Y, Cb, Cr, K (growing: values grow with the amount of ink).
void jenc_cmyk_to_ycck(uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, size_t n, int growing);

// Fill the process-wide tables; each runs once however often and from however many threads
// it is called (jenc_create calls both).
void jenc_init_tables(void);
void jenc_init_bit_lengths(void);
}

// ODLF, the byte form of a graphics stream: an 8-byte header ("P1", version 100 and the
// byte-order mark in native order) and records of one token byte followed by the operation's
// operands. Integers are written most significant byte first; reals, matrices and raw records
// in native order. The writer and reader here go through a framework stream's buffer window and
// call the stream's operations only when the window is used up.
#pragma once

#include <cstdint>
#include <cstring>

#include "vuro/stream_baseclass.h"

// Tokens.
enum : uint8_t {
  ODLF_END = 0x00,
  ODLF_SKIP = 0x01,
  ODLF_DEFEND = 0x02,
  ODLF_PAGEDEVICE = 0x0A,
  ODLF_PAGEDEVICE_CLEARED = 0x0B,
  ODLF_JOBINFO = 0x0C,
  ODLF_JOBSTRUCTURE = 0x0D,
  ODLF_XFRM = 0x14,
  ODLF_TRANSLATE = 0x15,
  ODLF_ROTATE = 0x16,
  ODLF_SCALE = 0x17,
  ODLF_SETMATRIX = 0x18,
  ODLF_GSAVE = 0x1E,
  ODLF_GRESTORE = 0x1F,
  ODLF_DEFCOLORANT = 0x28,
  ODLF_DEFCOLORANTSIMULATION = 0x29,
  ODLF_GBLDEFSCREEN = 0x2A,
  ODLF_GBLDEFSAMPLEDSCREEN = 0x2B,
  ODLF_GBLDEFTHRESHOLDS = 0x2C,
  ODLF_DEFHALFTONE = 0x2D,
  ODLF_FLUSHHALFTONE = 0x2E,
  ODLF_SETSCREENREGISTER = 0x2F,
  ODLF_DEFCOLOR = 0x32,
  ODLF_SETCOLOR = 0x33,
  ODLF_SETIDXCOLOR = 0x34,
  ODLF_SETINTEN = 0x35,
  ODLF_SETSHADINGCOLOR = 0x36,  // duo recordings only
  ODLF_SETPROCCOLOR = 0x37,
  ODLF_BLENDMODE = 0x3C,
  ODLF_AIS = 0x3D,
  ODLF_SETSOFTMASK = 0x3E,
  ODLF_CONSTANTALPHA = 0x3F,
  ODLF_OVERPRINT = 0x40,
  ODLF_GBLDEFPROC = 0x46,
  ODLF_ENDGBLDEFPROC = 0x47,
  ODLF_FLUSHPROC = 0x48,
  ODLF_EXECPROC = 0x49,
  ODLF_OBJECTLINEART = 0x64,
  ODLF_OBJECTIMAGE = 0x65,
  ODLF_OBJECTEXTERNAL = 0x66,
  ODLF_ENDOBJECTEXTERNAL = 0x67,
  ODLF_OBJECTSHADING = 0x68,  // duo recordings only
  ODLF_FLUSHOBJECT = 0x69,
  ODLF_MOVETO = 0x6E,
  ODLF_RMOVETO = 0x6F,
  ODLF_LINETO = 0x70,
  ODLF_RLINETO = 0x71,
  ODLF_CURVETO = 0x72,
  ODLF_RCURVETO = 0x73,
  ODLF_CLOSEPATH = 0x74,
  ODLF_SETSTROKEWIDTH = 0x78,
  ODLF_SETSTROKEPARAMS = 0x79,
  ODLF_SETDASH = 0x7A,
  ODLF_SETSAC = 0x7B,
  ODLF_SETFLATNESS = 0x7C,
  ODLF_STROKEPATH = 0x7D,
  ODLF_RENDER = 0x7E,
  ODLF_SETTAG = 0x7F,
  ODLF_EOCLIP = 0x82,
  ODLF_NZWCLIP = 0x83,
  ODLF_POPCLIP = 0x84,
  ODLF_IGNORED = 0xFF,
};

inline constexpr int32_t ODLF_VERSION = 100;
inline constexpr int32_t ODLF_BYTE_ORDER = 1234;
inline constexpr int32_t ODLF_HEADER_SIZE = 8;
// Sizes of the raw records.
inline constexpr int32_t ODLF_LINEART_HINTS_SIZE = 56;
inline constexpr int32_t ODLF_COLORANT_ATTRIBUTES_SIZE = 16;
inline constexpr int32_t ODLF_SOFTMASK_SIZE = 48;
inline constexpr int32_t ODLF_BOX_SIZE = 32;
inline constexpr int32_t ODLF_OFFERED_MODE_SIZE = 32;
inline constexpr int32_t ODLF_EXTERNAL_HINTS_SIZE = 8;
// The longest text a string record holds (its 16-bit length).
inline constexpr int32_t ODLF_STRING_MAX = 65535;
// Padding of short image data and screen data are written in blocks of this size.
inline constexpr int32_t ODLF_CHUNK_MAX = 1048576;

// Writes records into a framework stream (put bytes straight into its buffer while it has room).
class ODLF_Writer {
 public:
  void Attach(VURO_Object* stream) { s_ = stream; }
  VURO_Object* Stream() const { return s_; }
  void Byte(uint32_t b) {
    auto* s = reinterpret_cast<VURO_Stream*>(s_);
    if (s->position && s->position < s->writeLimit)
      *s->position++ = static_cast<uint8_t>(b);
    else
      VURO_StWriteByte(s_, static_cast<int32_t>(b & 0xFF));
  }
  void Int16(uint32_t v) {
    Byte(v >> 8);
    Byte(v);
  }
  void Int32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    Bytes(b, 4);
  }
  void Bytes(const void* data, int64_t n) {
    auto* s = reinterpret_cast<VURO_Stream*>(s_);
    if (n <= 0) return;
    if (s->position && s->writeLimit - s->position >= n) {
      std::memcpy(s->position, data, static_cast<size_t>(n));
      s->position += n;
      return;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
      const int32_t part = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
      if (VURO_StWrite(s_, p, part) != part) return;
      p += part;
      n -= part;
    }
  }
  void Real(double v) { Bytes(&v, 8); }
  void Matrix(const double m[6]) { Bytes(m, 48); }
  // A string record; false when the text had to be cut to 65535 bytes.
  bool String(const char* text) {
    size_t n = text ? std::strlen(text) : 0;
    const bool fits = n <= static_cast<size_t>(ODLF_STRING_MAX);
    if (!fits) n = ODLF_STRING_MAX;
    Int16(static_cast<uint32_t>(n));
    Bytes(text, static_cast<int64_t>(n));
    return fits;
  }
  int32_t Tell() const { return VURO_StTell(s_); }

 private:
  VURO_Object* s_ = nullptr;
};

// Reads records from a framework stream with a known end, so that every length can be checked
// against the bytes left before anything is read or allocated.
class ODLF_Reader {
 public:
  // Reads from the stream's current position to its end.
  void Attach(VURO_Object* stream);
  VURO_Object* Stream() const { return s_; }
  bool Failed() const { return !s_ || VURO_StState(s_) != 0; }
  int64_t Position() const;
  int64_t End() const { return end_; }
  int64_t Left() const {
    const int64_t left = end_ - Position();
    return left > 0 ? left : 0;
  }
  // False when the stream failed or fewer than n bytes are left.
  bool Has(int64_t n) const {
    // Bytes of the buffer window are data of the stream: no call is needed for them.
    const auto* s = reinterpret_cast<const VURO_Stream*>(s_);
    if (s && s->state == 0 && s->position && n >= 0 && s->windowEnd - s->position >= n) return true;
    return !Failed() && n >= 0 && Left() >= n;
  }
  bool Seek(int64_t position);
  uint32_t Byte() {
    auto* s = reinterpret_cast<VURO_Stream*>(s_);
    if (s->position && s->position < s->windowEnd) return *s->position++;
    return static_cast<uint32_t>(VURO_StReadByte(s_)) & 0xFF;
  }
  uint32_t Int16() {
    const uint32_t a = Byte();
    return (a << 8) | Byte();
  }
  uint32_t Int32() {
    uint8_t b[4] = {0, 0, 0, 0};
    Bytes(b, 4);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  }
  // False when fewer than n bytes could be read (the rest of out is zeroed).
  bool Bytes(void* out, int64_t n) {
    auto* s = reinterpret_cast<VURO_Stream*>(s_);
    if (n <= 0) return true;
    if (s->position && s->windowEnd - s->position >= n) {
      std::memcpy(out, s->position, static_cast<size_t>(n));
      s->position += n;
      return true;
    }
    return SlowBytes(out, n);
  }
  double Real() {
    double v = 0;
    Bytes(&v, 8);
    return v;
  }
  // Skips n bytes forward; false past the end.
  bool Skip(int64_t n) { return n >= 0 && n <= Left() && Seek(Position() + n); }

 private:
  bool SlowBytes(void* out, int64_t n);
  VURO_Object* s_ = nullptr;
  int64_t end_ = 0;
};

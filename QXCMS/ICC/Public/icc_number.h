// Number helpers of the ICC file format: byte order and fixed-point encodings.
#pragma once

#include <cstdint>

uint32_t icc_swap32(uint32_t v);
uint16_t icc_swap16(uint16_t v);
// The second form of each swap, for code that keeps every stored number in 32 bits: the same
// byte reversal, the 16-bit pattern's result zero-extended.
namespace icc_number {
inline uint32_t icc_swap32(uint32_t v) { return ::icc_swap32(v); }
inline uint32_t icc_swap16(uint16_t v) { return ::icc_swap16(v); }
} // namespace icc_number
// Four bytes of an s15Fixed16Number as stored -> value.
double icc_s15f16_to_double(const uint8_t *bytes);
// Value -> four bytes in file order (rounded, saturated).
void icc_double_to_s15f16(double x, uint8_t *bytes);
// Four bytes of a u16Fixed16Number as stored -> value.
double icc_u16f16_to_double(const uint8_t *bytes);
void icc_double_to_u16f16(double x, uint8_t *bytes);
double icc_u8f8_to_double(const uint8_t *bytes);
void icc_double_to_u8f8(double x, uint8_t *bytes);

// Big-endian readers and writers on byte buffers.
inline uint32_t icc_get32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint16_t icc_get16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline void icc_put32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void icc_put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
// Signature from four characters, most significant first ("A2B0" -> 0x41324230).
constexpr uint32_t icc_sig(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

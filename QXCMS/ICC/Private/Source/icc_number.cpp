// Number helpers of the ICC file format.
#include "icc_number.h"

#include <algorithm>
#include <cmath>

// Converts between the fixed-point numbers stored in a profile and double, and swaps byte order.
// The encoders round to the nearest step, hold values outside the range at its ends and store NaN
// as 0.
uint32_t icc_swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

uint16_t icc_swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }

double icc_s15f16_to_double(const uint8_t *b) { return double(int32_t(icc_get32(b))) / 65536.0; }

void icc_double_to_s15f16(double x, uint8_t *b)
{
    // For x = -0.5 the sum is floor(-32767.5) = -32768, stored as 0xffff8000.
    uint32_t v;
    if (!(x < 32768.0) && !std::isnan(x))
        v = 0x7fffffffu;
    else if (x <= -32768.0)
        v = 0x80000000u;
    else if (std::isnan(x))
        v = 0;
    else
        // Values just below the limit round up to it: the rounded value is clamped before it
        // becomes an integer.
        v = uint32_t(int32_t(std::min(2147483647.0, std::floor(x * 65536.0 + 0.5))));
    icc_put32(b, v);
}

void icc_double_to_u16f16(double x, uint8_t *b)
{
    uint32_t v;
    // NaN fails this test and x > 0 alike, so it ends up as 0.
    if (x >= 65536.0)
        v = 0xffffffffu;
    else if (!(x > 0))
        v = 0;
    else
        v = uint32_t(std::min(4294967295.0, std::floor(x * 65536.0 + 0.5)));
    icc_put32(b, v);
}

double icc_u16f16_to_double(const uint8_t *b) { return double(icc_get32(b)) / 65536.0; }

double icc_u8f8_to_double(const uint8_t *b) { return double(icc_get16(b)) / 256.0; }

void icc_double_to_u8f8(double x, uint8_t *b)
{
    // For x = 2.2 the result is floor(563.7) = 563, stored as 0x0233.
    uint16_t v;
    if (x >= 256.0)
        v = 0xffff;
    else if (!(x > 0))
        v = 0;
    else
        v = uint16_t(std::min(65535.0, std::floor(x * 256.0 + 0.5)));
    icc_put16(b, v);
}

// Helpers shared by the units of the link representation.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace linkrep_detail {

// The low byte of a code truncated toward zero; NaN gives 0 and huge values stay defined.
inline uint8_t low_byte(double code)
{
    if (!std::isfinite(code))
        return 0;
    if (code > 1e9)
        code = 1e9;
    if (code < -1e9)
        code = -1e9;
    return uint8_t(int64_t(code) & 0xff);
}

// A code-range number that a table can use: finite and within the byte range.
inline bool code_ok(double v) { return std::isfinite(v) && v >= 0.0 && v <= 255.0; }

// Copies at most max characters and terminates (dst holds max + 1 bytes).
inline void copy_name(char *dst, const char *src, std::size_t max)
{
    std::size_t n = 0;
    if (src)
        while (n < max && src[n])
            ++n;
    if (n)
        std::memcpy(dst, src, n);
    dst[n] = '\0';
}

} // namespace linkrep_detail

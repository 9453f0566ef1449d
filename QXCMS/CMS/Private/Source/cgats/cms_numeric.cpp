// Alpha tables, ICC 8.8 fixed-point numbers and opening files by UTF-8 names.
#include "cms_numeric.h"

#include <reuse/qx_file_utf8.h>

#include <cstring>
#include <vector>

namespace {

uint8_t g_product[256 * 256];
uint8_t g_quotient[256 * 256];
const uint8_t *g_productRows[256];
const uint8_t *g_quotientRows[256];
bool g_productBuilt = false;
bool g_quotientBuilt = false;

} // namespace

const uint8_t *const *g_MultiplyTable = nullptr;
const uint8_t *const *g_DivideTable = nullptr;

int InitMultiplyTable()
{
    if (g_productBuilt)
        return 0;
    for (int v = 0; v < 256; ++v) {
        for (int a = 0; a < 256; ++a)
            g_product[v * 256 + a] = uint8_t((double(v) * a + 127.5) / 255.0);
        g_productRows[v] = g_product + v * 256;
    }
    g_MultiplyTable = g_productRows;
    g_productBuilt = true;
    return 0;
}

int InitDivideTable()
{
    if (g_quotientBuilt)
        return 0;
    for (int v = 0; v < 256; ++v) {
        g_quotient[v * 256] = 255;
        for (int a = 1; a < 256; ++a) {
            double q = double(v) * 255.0 / a + 0.5;
            g_quotient[v * 256 + a] = q >= 255.0 ? 255 : uint8_t(q);
        }
        g_quotientRows[v] = g_quotient + v * 256;
    }
    g_DivideTable = g_quotientRows;
    g_quotientBuilt = true;
    return 0;
}

namespace {

template <typename Op8, typename Op16>
int Walk(void **channels, int c, int stride, int is16, int n, Op8 op8, Op16 op16)
{
    if (!channels || c < 0 || n <= 0)
        return 0;
    if (is16) {
        std::vector<uint16_t *> p(size_t(c) + 1);
        for (int i = 0; i <= c; ++i)
            p[size_t(i)] = static_cast<uint16_t *>(channels[i]);
        for (int px = 0; px < n; ++px) {
            uint32_t a = *p[size_t(c)];
            for (int i = 0; i < c; ++i) {
                *p[size_t(i)] = op16(*p[size_t(i)], a);
                p[size_t(i)] += stride;
            }
            p[size_t(c)] += stride;
        }
    } else {
        std::vector<uint8_t *> p(size_t(c) + 1);
        for (int i = 0; i <= c; ++i)
            p[size_t(i)] = static_cast<uint8_t *>(channels[i]);
        for (int px = 0; px < n; ++px) {
            uint8_t a = *p[size_t(c)];
            for (int i = 0; i < c; ++i) {
                *p[size_t(i)] = op8(*p[size_t(i)], a);
                p[size_t(i)] += stride;
            }
            p[size_t(c)] += stride;
        }
    }
    return 0;
}

} // namespace

int Premultiply(void **channels, int c, int stride, int is16, int n)
{
    if (!is16)
        InitMultiplyTable();
    return Walk(
        channels, c, stride, is16, n, [](uint8_t v, uint8_t a) { return g_productRows[v][a]; },
        [](uint32_t v, uint32_t a) { return uint16_t((a * v) >> 16); });
}

int Unpremultiply(void **channels, int c, int stride, int is16, int n)
{
    if (!is16)
        InitDivideTable();
    return Walk(
        channels, c, stride, is16, n, [](uint8_t v, uint8_t a) { return g_quotientRows[v][a]; },
        [](uint32_t v, uint32_t a) -> uint16_t {
            if (a == 0)
                return 65535;
            uint64_t q = uint64_t(v) * 65535u / a;
            return q > 65535 ? 65535 : uint16_t(q);
        });
}

double U8Fixed8ToDouble(uint16_t fileOrder)
{
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&fileOrder);
    return (b[0] * 256 + b[1]) / 256.0;
}

uint16_t DoubleToU8Fixed8(double v)
{
    uint16_t n;
    if (v >= 256.0)
        n = 0xFFFF;
    else if (!(v > 0.0))
        n = 0;
    else {
        double x = v * 256.0 + 0.5;
        n = x > 65535.0 ? 0xFFFF : uint16_t(x);
    }
    uint16_t out;
    uint8_t b[2] = {uint8_t(n >> 8), uint8_t(n & 0xFF)};
    std::memcpy(&out, b, 2);
    return out;
}

// The base library's checked opening: names it cannot convert or that exceed its limit are
// refused here too, so every file of the colour management is opened by the same rules.
std::FILE *OpenFileUtf8(const char *fileName, const char *mode) { return QX_OpenFileUtf8(fileName, mode); }

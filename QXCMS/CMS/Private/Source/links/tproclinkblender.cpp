// Link blenders: remapping tables of the code ranges, the default multiplication table and the
// maximum blender.
#include "tproclinkblender.h"

#include <cmath>

namespace {

// Rounded to the nearest integer, halves away from zero; the low byte is stored.
uint8_t round_byte(double v) { return uint8_t(std::lround(v) & 0xff); }

// Row i holds j scaled by i / 255, rounded: rows[128][128] is 64, and row 255 returns j unchanged.
struct DefaultTable {
    uint8_t rows[256][256];
    // These pointers refer to the rows of this same object, so a copy would still point into the
    // original table.
    const uint8_t *ptr[256];
    DefaultTable()
    {
        for (int i = 0; i < 256; ++i) {
            for (int j = 0; j < 256; ++j)
                rows[i][j] = round_byte(double(j) * i / 255.0);
            ptr[i] = rows[i];
        }
    }
};

template <bool Max>
void blend_interleaved(int channels, const uint8_t *in, int32_t in_step, uint8_t *out, int32_t out_step, int32_t count)
{
    // Steps are converted to size_t below, where a negative one would become a huge offset.
    if (!in || !out || in_step < 0 || out_step < 0)
        return;
    for (int k = 0; k < channels; ++k)
        for (int32_t s = 0; s < count; ++s) {
            const uint8_t a = in[size_t(k) + size_t(s) * size_t(in_step)];
            uint8_t &o = out[size_t(k) + size_t(s) * size_t(out_step)];
            // Blends in place: out holds one operand on entry and the result on return.
            o = Max ? (a > o ? a : o) : (a < o ? a : o);
        }
}

template <bool Max>
void blend_planar(int channels, const uint8_t *const *in, int32_t in_step, uint8_t *const *out, int32_t out_step,
                  int32_t count)
{
    if (!in || !out || in_step < 0 || out_step < 0)
        return;
    for (int k = 0; k < channels; ++k) {
        // A missing plane skips its channel only; the other channels are still blended.
        if (!in[k] || !out[k])
            continue;
        for (int32_t s = 0; s < count; ++s) {
            const uint8_t a = in[k][size_t(s) * size_t(in_step)];
            uint8_t &o = out[k][size_t(s) * size_t(out_step)];
            o = Max ? (a > o ? a : o) : (a < o ? a : o);
        }
    }
}

} // namespace

const uint8_t *const *TProcLinkBlender::DefaultMultiplication()
{
    // Built on the first call and kept until the program ends, so blenders can hold row pointers
    // into it without owning them.
    static const DefaultTable table;
    return table.ptr;
}

TProcLinkBlender::TProcLinkBlender(int32_t channels, int32_t b, int32_t c, int32_t d, int32_t e,
                                   const uint8_t *const *multiplication)
    : b_(b), c_(c), d_(d), e_(e), channels_(channels < 0 ? 0 : channels)
{
    // Only the 256 row pointers are copied, so a table passed by the caller must outlive the
    // blender.
    const uint8_t *const *m = multiplication ? multiplication : DefaultMultiplication();
    for (int i = 0; i < 256; ++i)
        mul_[i] = m[i];
    // Equal ends would make a divisor below zero. The tables become the identity and status_
    // records it.
    if (b == c || d == e) {
        status_ = 1;
        for (int i = 0; i < 256; ++i)
            remap_[i] = expand_[i] = normal_[i] = uint8_t(i);
        return;
    }
    // remap_ takes code e to 0 and d to 255; normal_ does the same for c and b, and expand_ is the
    // way back. With d = 235 and e = 16, code 128 becomes 112 * 255 / 219, rounded to 130.
    for (int i = 0; i < 256; ++i) {
        remap_[i] = round_byte(double(i - e) * 255.0 / double(d - e));
        expand_[i] = round_byte(double(i) * double(b - c) / 255.0 + c);
        normal_[i] = round_byte(double(i - c) * 255.0 / double(b - c));
    }
}

// The base blender writes nothing and still returns 0, so out keeps its bytes.
int32_t TProcLinkBlender::BlendInterleaved(void *, void *, const uint8_t *, void *, const uint8_t *, int32_t, uint8_t *,
                                           int32_t, int32_t)
{
    return 0;
}

int32_t TProcLinkBlender::BlendPlanar(void *, void *, const uint8_t *, void *, const uint8_t *const *, int32_t,
                                      uint8_t *const *, int32_t, int32_t)
{
    return 0;
}

// Either branch keeps the code with more ink in each channel. With b = 255 and c = 0, paper is 255
// and the smaller code is the heavier one. The first four arguments play no part.
int32_t TProcLinkMaxBlender::BlendInterleaved(void *, void *, const uint8_t *, void *, const uint8_t *in,
                                              int32_t in_step, uint8_t *out, int32_t out_step, int32_t count)
{
    // Codes grow with ink when the code of 1.0 (no ink) is below that of 0.0.
    return b_ < c_ ? MaxInterleaved(in, in_step, out, out_step, count)
                   : MinInterleaved(in, in_step, out, out_step, count);
}

// Makes the same choice as BlendInterleaved, for data with one buffer per channel.
int32_t TProcLinkMaxBlender::BlendPlanar(void *, void *, const uint8_t *, void *, const uint8_t *const *in,
                                         int32_t in_step, uint8_t *const *out, int32_t out_step, int32_t count)
{
    return b_ < c_ ? MaxPlanar(in, in_step, out, out_step, count) : MinPlanar(in, in_step, out, out_step, count);
}

// The result is 0 even when blend_interleaved turns the buffers or steps down and leaves out
// untouched.
int32_t TProcLinkMaxBlender::MaxInterleaved(const uint8_t *in, int32_t in_step, uint8_t *out, int32_t out_step,
                                            int32_t count)
{
    blend_interleaved<true>(channels_, in, in_step, out, out_step, count);
    return 0;
}

int32_t TProcLinkMaxBlender::MaxPlanar(const uint8_t *const *in, int32_t in_step, uint8_t *const *out, int32_t out_step,
                                       int32_t count)
{
    blend_planar<true>(channels_, in, in_step, out, out_step, count);
    return 0;
}

int32_t TProcLinkMaxBlender::MinInterleaved(const uint8_t *in, int32_t in_step, uint8_t *out, int32_t out_step,
                                            int32_t count)
{
    blend_interleaved<false>(channels_, in, in_step, out, out_step, count);
    return 0;
}

int32_t TProcLinkMaxBlender::MinPlanar(const uint8_t *const *in, int32_t in_step, uint8_t *const *out, int32_t out_step,
                                       int32_t count)
{
    blend_planar<false>(channels_, in, in_step, out, out_step, count);
    return 0;
}

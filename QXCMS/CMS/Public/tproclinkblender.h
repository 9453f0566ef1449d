// Link blenders merge the 8-bit output of one link into output that other links have already
// written, channel by channel. The base keeps the code ranges of the links it serves, three
// remapping tables built from them and a 256 x 256 multiplication table; the maximum blender
// keeps, in every channel, the code that carries more ink. Blending is byte-wise and
// table-driven. A blender is immutable after construction.
#pragma once

#include <cstdint>

class TProcLinkBlender {
public:
    // b / c: output codes of the values 1.0 / 0.0; d / e: input codes of 1.0 / 0.0. A null
    // table selects the process-wide default multiplication table (row i, entry j = i * j / 255
    // rounded). Equal ends (b = c or d = e) cannot be remapped: status() is then 1 and the
    // remapping tables are identities.
    TProcLinkBlender(int32_t channels, int32_t b, int32_t c, int32_t d, int32_t e,
                     const uint8_t *const *multiplication = nullptr);
    virtual ~TProcLinkBlender() = default;
    TProcLinkBlender(const TProcLinkBlender &) = delete;
    TProcLinkBlender &operator=(const TProcLinkBlender &) = delete;

    // Channel k of sample s is the byte at k + s * step. The base does nothing. 0.
    virtual int32_t BlendInterleaved(void *, void *, const uint8_t *mask, void *, const uint8_t *in, int32_t in_step,
                                     uint8_t *out, int32_t out_step, int32_t count);
    virtual int32_t BlendPlanar(void *, void *, const uint8_t *mask, void *, const uint8_t *const *in, int32_t in_step,
                                uint8_t *const *out, int32_t out_step, int32_t count);

    int32_t status() const { return status_; }
    int32_t channels() const { return channels_; }
    const uint8_t *input_remap() const { return remap_; }    // I: entry i = (i - e) * 255 / (d - e)
    const uint8_t *output_expand() const { return expand_; } // X: entry j = j * (b - c) / 255 + c
    const uint8_t *output_normal() const { return normal_; } // N: entry j = (j - c) * 255 / (b - c)
    const uint8_t *const *multiplication() const { return mul_; }

    // The process-wide default multiplication table, made on first use.
    static const uint8_t *const *DefaultMultiplication();

protected:
    int32_t b_, c_, d_, e_;
    int32_t channels_;
    int32_t status_ = 0;
    const uint8_t *mul_[256];
    uint8_t remap_[256];
    uint8_t expand_[256];
    uint8_t normal_[256];
};

class TProcLinkMaxBlender : public TProcLinkBlender {
public:
    using TProcLinkBlender::TProcLinkBlender;

    // The code with more ink in every channel (the mask is ignored). 0.
    int32_t BlendInterleaved(void *, void *, const uint8_t *mask, void *, const uint8_t *in, int32_t in_step,
                             uint8_t *out, int32_t out_step, int32_t count) override;
    int32_t BlendPlanar(void *, void *, const uint8_t *mask, void *, const uint8_t *const *in, int32_t in_step,
                        uint8_t *const *out, int32_t out_step, int32_t count) override;
    virtual int32_t MaxInterleaved(const uint8_t *in, int32_t in_step, uint8_t *out, int32_t out_step, int32_t count);
    virtual int32_t MaxPlanar(const uint8_t *const *in, int32_t in_step, uint8_t *const *out, int32_t out_step,
                              int32_t count);
    virtual int32_t MinInterleaved(const uint8_t *in, int32_t in_step, uint8_t *out, int32_t out_step, int32_t count);
    virtual int32_t MinPlanar(const uint8_t *const *in, int32_t in_step, uint8_t *const *out, int32_t out_step,
                              int32_t count);
};

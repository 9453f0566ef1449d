// Correction printing technique (curve from the curve data root) and the multiplying blender.
#include "tcorrectionpit.h"

#include "tlibrary.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// Shared by all correction techniques: the reason the last curve could not be loaded.
char g_message[1024] = {};

// A curve name becomes part of a file name: it must stay inside the curve data root.
bool curve_name_is_plain(const char *name)
{
    // Separators and the colon are refused anywhere, but dots only when they make up the whole
    // name, so "a..b" passes while ".." does not. Null and empty names fail first, before strpbrk
    // reads the text.
    return name && *name && !std::strpbrk(name, "/\\:") && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Entry [i][j] is i * j / 255 rounded to nearest: 128 * 128 = 16384 gives 64. Row 255 returns j
// unchanged and row 0 is all zero. ptr points into the object's own rows, so a bytewise copy would
// still refer to the source object.
struct MultiplyTable {
    uint8_t rows[256][256];
    const uint8_t *ptr[256];
    MultiplyTable()
    {
        for (int i = 0; i < 256; ++i) {
            for (int j = 0; j < 256; ++j)
                rows[i][j] = uint8_t(std::floor((double(i) * j + 127.5) / 255.0));
            ptr[i] = rows[i];
        }
    }
};

} // namespace

// ---------------------------------------------------------------- correction technique

TCorrectionPit::TCorrectionPit(TLibrary *library) : TPit(library) {}

TCorrectionPit::TCorrectionPit(const TPit &other) : TPit(other) {}

TCorrectionPit::TCorrectionPit(const TCorrectionPit &other) : TPit(other), status_(other.status_) {}

TCorrectionPit::TCorrectionPit(TLibrary *library, const char *curve) : TPit(library, curve) { LoadCurve(curve); }

// Takes a curve record that already exists, so LoadCurve is not run.
TCorrectionPit::TCorrectionPit(TLibrary *library, const dgcif_record *curve) : TPit(library, curve) {}

// The base constructor receives second before first.
TCorrectionPit::TCorrectionPit(TLibrary *library, const char *first, const char *second, const char *curve)
    : TPit(library, second, first, curve)
{
    LoadCurve(curve);
}

TCorrectionPit::~TCorrectionPit() = default;

// Sets status_ to 0 on success and 1 on failure. Success leaves g_message as it was, so the text
// describes this load only when status_ is 1.
void TCorrectionPit::LoadCurve(const char *curve)
{
    char path[1024];
    dgcif_record *record = nullptr;
    if (curve_name_is_plain(curve) && GetFileName(path, sizeof path, curve, "dgc") == 0)
        record = dgcif_read(path);
    if (record) {
        SetCurve(record);
        status_ = 0;
        return;
    }
    std::snprintf(g_message, sizeof g_message, "Error in %s : dgc file %s could not be loaded",
                  "TCorrectionPit::TCorrectionPit", curve ? curve : "");
    status_ = 1;
}

int32_t TCorrectionPit::GetPath(char *out, int32_t size, const char *name, const char *extension, const char *tree)
{
    if (out && size > 0)
        out[0] = 0;
    return out && size > 0 && library_ &&
                   library_->GetPath(out, size, "wfc", name, extension, tree, false, nullptr) == 0
               ? 0
               : -1;
}

int32_t TCorrectionPit::GetFileName(char *out, int32_t size, const char *name, const char *extension) const
{
    if (!out || size <= 0)
        return -1;
    out[0] = 0;
    if (!library_)
        return -1;
    std::string root = library_->CurveRoot();
    // A root ending in either kind of slash is kept; "C:/curves" with "a" and "dgc" becomes
    // "C:/curves/a.dgc".
    if (root.empty() || (root.back() != '/' && root.back() != '\\'))
        root += '/';
    const int n =
        std::snprintf(out, size_t(size), "%s%s.%s", root.c_str(), name ? name : "", extension ? extension : "");
    // snprintf returns the length it needed, so n == size already means a lost character. The cut
    // path is emptied because it could name a different file.
    if (n < 0 || n >= size) {
        out[0] = 0;
        return -1;
    }
    return 0;
}

const char *TCorrectionPit::Message() { return g_message; }

// Binds to the TPit constructor even when other is a TCorrectionPit, so status_ is not carried
// over. Null when the object cannot be allocated.
TPit *TCorrectionPit::MakeCopy(const TPit &other) { return new (std::nothrow) TCorrectionPit(other); }

// ---------------------------------------------------------------- multiplying blender

TProcLinkMulBlender::TProcLinkMulBlender(int32_t channels, int32_t b, int32_t c, int32_t d, int32_t e,
                                         const uint8_t *const *multiplication)
    : TProcLinkBlender(channels, b, c, d, e, multiplication)
{
}

TProcLinkMulBlender::~TProcLinkMulBlender() = default;

// Built on the first call and kept until the program ends, so the returned pointers stay valid for
// every blender.
const uint8_t *const *TProcLinkMulBlender::MakeMultiplyTable()
{
    static const MultiplyTable table;
    return table.ptr;
}

uint8_t TProcLinkMulBlender::Blend(uint8_t o, uint8_t in, const uint8_t *mask_byte) const
{
    const uint8_t n_in = normal_[in];
    const uint8_t p = mul_[normal_[o]][n_in];
    if (!mask_byte)
        return expand_[p];
    const uint8_t m = *mask_byte;
    // Mask 0 keeps the product and 255 gives the incoming value alone. With normalised values of
    // 128 and mask 128, p is 64 and the sum is 32 + 64 = 96.
    const int sum = int(mul_[p][255 - m]) + int(mul_[m][n_in]);
    return expand_[sum > 255 ? 255 : sum];
}

int32_t TProcLinkMulBlender::BlendInterleaved(void *, void *, const uint8_t *mask, void *, const uint8_t *in,
                                              int32_t in_step, uint8_t *out, int32_t out_step, int32_t count)
{
    // Negative steps would wrap to huge offsets in the size_t casts below.
    if (!in || !out || in_step < 0 || out_step < 0)
        return 0;
    for (int32_t k = 0; k < channels_; ++k)
        for (int32_t s = 0; s < count; ++s) {
            // With out_step 4, channel 1 of pixel 2 is byte 9. The mask has one byte per pixel,
            // shared by its channels.
            uint8_t &o = out[size_t(k) + size_t(s) * size_t(out_step)];
            o = Blend(o, in[size_t(k) + size_t(s) * size_t(in_step)], mask ? mask + s : nullptr);
        }
    return 0;
}

int32_t TProcLinkMulBlender::BlendPlanar(void *, void *, const uint8_t *mask, void *, const uint8_t *const *in,
                                         int32_t in_step, uint8_t *const *out, int32_t out_step, int32_t count)
{
    if (!in || !out || in_step < 0 || out_step < 0)
        return 0;
    for (int32_t k = 0; k < channels_; ++k) {
        // A channel without a plane on either side is skipped and its output stays untouched.
        if (!in[k] || !out[k])
            continue;
        for (int32_t s = 0; s < count; ++s) {
            uint8_t &o = out[k][size_t(s) * size_t(out_step)];
            o = Blend(o, in[k][size_t(s) * size_t(in_step)], mask ? mask + s : nullptr);
        }
    }
    return 0;
}

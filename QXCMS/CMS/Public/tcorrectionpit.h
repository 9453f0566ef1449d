// The correction printing technique and the multiplying link blender, two small pieces of the
// conversion of a colour strategy.
//
// TCorrectionPit is a printing technique whose dot-gain curve is read from a curve file ("<name>.dgc")
// under the library's curve data root. Strategies hold one per dot-gain and tuning curve;
// correction groups of the ink database make them too. A curve that cannot be read leaves the
// object usable without a curve: Status() is then 1 and the reason is in Message().
//
// TProcLinkMulBlender merges the output of an ink or a link into an output plane by multiplying
// transmissions (255 = no ink, 0 = full ink), optionally weighted by an opacity mask.
#pragma once

#include "idb_pit.h"
#include "tproclinkblender.h"

#include <cstdint>

class TCorrectionPit : public TPit {
public:
    explicit TCorrectionPit(TLibrary *library);
    // Copy of another technique: its names, a copy of its curve, its group.
    explicit TCorrectionPit(const TPit &other);
    TCorrectionPit(const TCorrectionPit &other);
    // Loads the curve "<curve_root>/<curve>.dgc".
    TCorrectionPit(TLibrary *library, const char *curve);
    // Keeps a copy of the record (none for null).
    TCorrectionPit(TLibrary *library, const dgcif_record *curve);
    // Ink and ink group (book) of the technique, then the curve it loads; the full name is
    // "<second>/<first>" when both parts are given.
    TCorrectionPit(TLibrary *library, const char *first, const char *second, const char *curve);
    TCorrectionPit &operator=(const TCorrectionPit &) = delete;
    ~TCorrectionPit() override;

    // The stored file of the technique in the library folder "wfc". 0, or -1.
    int32_t GetPath(char *out, int32_t size, const char *name, const char *extension, const char *tree) override;
    // "<curve_root>/<name>.<extension>". 0, or -1 when it does not fit or there is no library.
    int32_t GetFileName(char *out, int32_t size, const char *name, const char *extension) const;

    // 1 when the curve file was not read, 0 otherwise.
    int32_t Status() const { return status_; }

    // The last message of a curve that could not be loaded (shared by all correction
    // techniques; empty when none failed yet).
    static const char *Message();

    // A copy of a technique for the correction groups of the ink database (owned by the caller).
    static TPit *MakeCopy(const TPit &other);

private:
    void LoadCurve(const char *curve);

    int32_t status_ = 0;
};

class TProcLinkMulBlender : public TProcLinkBlender {
public:
    // b / c: output codes of no ink / full ink; d / e: input codes of no ink / full ink (kept
    // for the base; this blender normalises both sides with the output range). A null table
    // selects the process-wide default multiplication table.
    TProcLinkMulBlender(int32_t channels, int32_t b, int32_t c, int32_t d, int32_t e,
                        const uint8_t *const *multiplication = nullptr);
    ~TProcLinkMulBlender() override;

    // out = X[ M[N(out)][N(in)] ] per channel; with a mask byte m per sample (255 = opaque):
    // out = X[ M[M[N(out)][N(in)]][255 - m] + M[m][N(in)] ]. 0.
    int32_t BlendInterleaved(void *, void *, const uint8_t *mask, void *, const uint8_t *in, int32_t in_step,
                             uint8_t *out, int32_t out_step, int32_t count) override;
    int32_t BlendPlanar(void *, void *, const uint8_t *mask, void *, const uint8_t *const *in, int32_t in_step,
                        uint8_t *const *out, int32_t out_step, int32_t count) override;

    // The shared multiplication table of the strategies: entry [i][j] = floor((i j + 127.5) / 255),
    // made on first use and kept until the process ends.
    static const uint8_t *const *MakeMultiplyTable();

private:
    uint8_t Blend(uint8_t o, uint8_t in, const uint8_t *mask_byte) const;
};

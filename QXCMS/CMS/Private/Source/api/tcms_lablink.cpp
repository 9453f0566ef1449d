// CIELAB into an output process through the Lab link (see tcms_lablink.h).
#include "tcms_lablink.h"

#include <algorithm>
#include <cmath>

#include "api_guard.h"
#include "tcms_proc.h"
#include "tcms_proclink.h"
#include "tlibrary.h"
#include "tproclinkpar.h"

namespace {

// Links from an ICC output process convert colour by colour; runs keep each call small.
constexpr int32_t kRun = 100;

// NaN needs its own branch because std::clamp would hand it back unchanged, and casting NaN to an
// integer in TCMS_LabLinkEncode is undefined behaviour.
double Held(double v, double low, double high) { return std::isnan(v) ? low : std::clamp(v, low, high); }

} // namespace

// Intents 1 and 5 share a case, so for an ICC output both become 5 and for others both become 1.
// The remaining values collapse to 0 unless the output is ICC: intent 2 gives 2 for ICC and 0
// otherwise, and an unknown 7 gives 3 or 0.
int32_t TCMS_LabLinkIntent(int32_t intent, bool icc_output)
{
    switch (intent) {
    case 1:
    case 5:
        return icc_output ? 5 : 1;
    case 2:
        return icc_output ? 2 : 0;
    case 4:
        return icc_output ? 4 : 0;
    default: // 0, 3 and any other value: relative colorimetric
        return icc_output ? 3 : 0;
    }
}

// Takes the caller's intent, not the mapped one: an intent of 2 maps to 0 for a non-ICC output,
// yet must still give no compensation.
int32_t TCMS_LabLinkCompensation(int32_t intent) { return intent == 0 || intent == 3 ? 1 : 0; }

void TCMS_LabLinkEncode(const double lab[3], uint8_t bytes[3])
{
    const double l = Held(lab[0], 0, 110), a = Held(lab[1], -127, 128), b = Held(lab[2], -127, 128);
    // Adding 0.5 before the truncating cast rounds to the nearest step. L 55 gives 127.5 + 0.5 =
    // 128. On the next two lines the offset of 127 makes the value non-negative: a = 0 becomes
    // byte 127, and 128 becomes 255.
    bytes[0] = uint8_t(long(l / 110 * 255 + 0.5));
    bytes[1] = uint8_t(long((a + 127) / 255 * 255 + 0.5));
    bytes[2] = uint8_t(long((b + 127) / 255 * 255 + 0.5));
}

TProcLink *TCMS_LabLinkNew(TCMSLibraryHandle h, TProc *lab, TProc *output, int32_t intent,
                           const TIlluminant *illuminant)
{
    if (!h || !lab || !output)
        return nullptr;
    return cms_api::guard(static_cast<TProcLink *>(nullptr), [&]() -> TProcLink * {
        if (!illuminant)
            illuminant = TCMSLibrary::TCMS_GetIlluminant(h, "CIE Illuminant D50");
        const bool one = TCMS_ProcGetNrOfInks(output) == 1;
        // B2A tables used, gamut technique 0, mode value 1, CMYK policy 0, CMYK threshold 0.0, no
        // black-generation preset, no reference link, part-link flag 1, no refinement.
        TCMS_ProcLinkParams block;
        TCMS_ProcLinkParamsInit(&block);
        block.illuminant = illuminant;
        block.inFrom = 255;
        block.inTo = 0;
        // A one-ink output runs from 255 to 0 and others from 0 to 255. TCMS_LabLinkConvertColour
        // relies on this direction when it turns bytes into device values.
        block.outFrom = one ? 255 : 0;
        block.outTo = one ? 0 : 255;
        block.cmatch = TCMS_LabLinkIntent(intent, TCMS_ProcIsICC(output) != 0);
        block.kmap = 0;
        block.useb2a = 1;
        block.gamutMapping = 0;
        block.linkMode = 1;
        block.cmykPolicy = 0;
        block.cmykThreshold = 0.0;
        block.gcrPreset = nullptr;
        block.matchLink = nullptr;
        block.reuse = 1;
        block.refinementName = "";
        block.blackPointCompensation = uint8_t(TCMS_LabLinkCompensation(intent));
        return TCMSLibrary::TCMS_ProcLinkNew(h, kTCMS_LabLinkName, lab, output, &block);
    });
}

int32_t TCMS_LabLinkConvert(TProcLink *link, bool prepared, const uint8_t *lab, uint8_t *out, int32_t outputs,
                            int32_t count)
{
    if (!link || count <= 0)
        return count < 0 || !link ? -1 : 0;
    if (prepared)
        return TCMS_ProcLinkConvertInterleaved(link, lab, 3, out, outputs, count);
    // A count of 250 runs as 100, 100 and 50. The first failing run ends the loop with its code,
    // and the output of earlier runs stays written.
    for (int32_t at = 0; at < count; at += kRun) {
        const int32_t run = std::min(kRun, count - at);
        // The offsets are widened to size_t before multiplying, so a large count cannot overflow
        // 32-bit arithmetic.
        if (const int32_t r = TCMS_ProcLinkConvertInterleaved(link, lab + size_t(at) * 3, 3,
                                                              out + size_t(at) * size_t(outputs), outputs, run))
            return r;
    }
    return 0;
}

int32_t TCMS_LabLinkConvertColour(TProcLink *link, bool prepared, const double lab[3], double *device, int32_t outputs)
{
    // The upper limit of 4 matches the local out buffer, so it must grow together with that array.
    if (!link || !lab || !device || outputs < 1 || outputs > 4)
        return -1;
    uint8_t in[3], out[4] = {};
    TCMS_LabLinkEncode(lab, in);
    if (TCMS_LabLinkConvert(link, prepared, in, out, outputs, 1) != 0)
        return -1;
    // One ink: 255 is no ink; more: 255 is full ink.
    for (int32_t i = 0; i < outputs; ++i)
        device[i] = outputs == 1 ? out[i] / 255.0 : 1.0 - out[i] / 255.0;
    return 0;
}

// Conversion of 8-bit ink planes through a strategy, for the inks that pass straight into an
// output channel: destination inks when no CMYK device link is needed, and extra output inks.
// Inks that need the CMYK device link or the spot-ink link are refused by the preparation.
#include "tcoltransf.h"

#include "idb_ink.h"
#include "tlibrary.h"
#include "tproc.h"

#include "reuse/reuse_error.h"

#include <cctype>
#include <cmath>

namespace {
const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransf";
} // namespace

int32_t ColTransf::InitConvert(TInk *const *inks, const double * /*opacities*/, int32_t count, int32_t in_step,
                               int32_t in_zero, int32_t in_full, int32_t out_step, int32_t out_zero,
                               int32_t out_full, int32_t interleaved, int32_t /*samples*/, int32_t /*progress*/,
                               const char *mask, const char * /*refinement*/, int64_t user,
                               void (*callback)(int64_t, float, float), int32_t /*load_only*/)
{
    convertInitialised = 1;
    inputInkCount = count;
    inputZero = in_zero;
    inputFull = in_full;
    outputZero = out_zero;
    outputFull = out_full;
    inputInterleaved = interleaved ? 1 : 0;
    inputStep = interleaved ? count : in_step;
    outputStep = out_step;
    if (user)
        progressUserData = user;
    if (callback)
        progressCallback = callback;
    inputChannels.assign(size_t(std::max(count, 0)), -1);
    auto fail = [&](const std::string &text) {
        message = text.substr(0, 1023);
        messageIsWarning = 0;
        reuse_error(message.c_str(), kFile, __LINE__);
        return -1;
    };
    if (count < 0 || (count > 0 && !inks) || in_zero == in_full)
        return fail("Error in ColTransf::InitConvert : strategy " + name + ". Invalid sample scale or inks");
    for (int32_t i = 0; i < count; ++i)
        if (!inks[i])
            return fail("Error in ColTransf::InitConvert : strategy " + name + ". Could not load ink nr " +
                        std::to_string(i));
    if (LoadProcs() != 0 || !dstProc)
        return fail("Error in ColTransf::InitConvert : strategy " + name + ". Cannot load the processes");
    const std::string switches = mask && *mask ? std::string(mask) : GetInkSwitchMask();
    const bool link = NeedsCMYKProcLink();
    const int32_t d = dstProc->GetNrOfInks();
    outputCount = d + int32_t(extraOutputInks.size());
    for (int32_t i = 0; i < count; ++i) {
        std::string book = inks[i]->GetGroupName(), ink = inks[i]->GetName(), mb, mi;
        if (MapInk(book, ink, &mb, &mi) == 0) {
            book = mb;
            ink = mi;
        }
        const int32_t item = AdvItemFind(ink.c_str(), book.c_str());
        if (item >= 0 && AdvItemGetMethod(item) == 8)
            continue; // "Do not Proof": the ink leaves no trace in the output
        const InkId id(ink, book);
        int32_t channel = -1;
        for (int32_t k = 0; k < d && channel < 0 && !link; ++k) {
            const char *n = dstProc->GetInkName(k), *b = dstProc->GetInkBook(k);
            if (InkId(n ? n : "", b ? b : "").Same(id) && !(int32_t(switches.size()) > k && switches[size_t(k)] == '-'))
                channel = k;
        }
        for (size_t e = 0; e < extraOutputInks.size() && channel < 0; ++e)
            if (extraOutputInks[e]->ink.Same(id))
                channel = d + int32_t(e);
        if (channel < 0)
            return fail("Error in ColTransf::InitConvert : strategy " + name + ". Ink " + book + " " + ink +
                        " needs a colour conversion through a link");
        inputChannels[size_t(i)] = channel;
    }
    return 0;
}

int32_t ColTransf::Convert(const uint8_t *const *in, uint8_t *const *out, int32_t count)
{
    if (!convertInitialised || !in || !out || count < 0) {
        message = "Error in ColTransf::Convert : strategy " + name + ". The conversion is not prepared";
        messageIsWarning = 0;
        return -1;
    }
    const double in_range = double(inputFull - inputZero), out_range = double(outputFull - outputZero);
    const int32_t in_stride = inputInterleaved ? inputStep : std::max(inputStep, 1);
    const int32_t out_stride = std::max(outputStep, 1);
    std::vector<double> coverage(static_cast<size_t>(outputCount));
    for (int32_t s = 0; s < count; ++s) {
        std::fill(coverage.begin(), coverage.end(), 0.0);
        for (int32_t i = 0; i < inputInkCount; ++i) {
            const int32_t ch = inputChannels[size_t(i)];
            if (ch < 0)
                continue;
            double a = (double(in[i][size_t(s) * size_t(in_stride)]) - inputZero) / in_range;
            a = a < 0 ? 0 : a > 1 ? 1 : a;
            // Inks printed on one channel overprint: their coverages multiply as transmissions.
            coverage[size_t(ch)] = 1.0 - (1.0 - coverage[size_t(ch)]) * (1.0 - a);
        }
        for (int32_t ch = 0; ch < outputCount; ++ch)
            out[ch][size_t(s) * size_t(out_stride)] =
                uint8_t(std::lround(outputZero + coverage[size_t(ch)] * out_range));
    }
    if (progressCallback)
        progressCallback(progressUserData, 100.0f, 100.0f);
    return 0;
}

int32_t ColTransf::ConvertInterleaved(const uint8_t *in, uint8_t *out, int32_t count)
{
    if (!in || !out || !inputInterleaved)
        return -1;
    std::vector<const uint8_t *> ip(static_cast<size_t>(inputInkCount));
    std::vector<uint8_t *> op(static_cast<size_t>(outputCount));
    for (int32_t i = 0; i < inputInkCount; ++i)
        ip[size_t(i)] = in + i;
    for (int32_t j = 0; j < outputCount; ++j)
        op[size_t(j)] = out + j;
    return Convert(ip.data(), op.data(), count);
}

int32_t ColTransf::EndConvert(bool /*hold_spot_link*/)
{
    convertInitialised = 0;
    inputChannels.clear();
    inputInkCount = 0;
    ReleaseProcs();
    return 0;
}

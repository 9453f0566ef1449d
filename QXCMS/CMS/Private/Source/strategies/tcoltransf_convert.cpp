// Conversion of 8-bit ink planes through a strategy: the process inks of the source go
// through the CMYK device link when the strategy needs one, destination inks pass straight
// into their channel when it does not, and extra output inks into theirs. Inks that need the
// spot-ink link are refused by the preparation.
#include "tcoltransf.h"

#include "idb_ink.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproclink.h"

#include "reuse/reuse_error.h"

#include <cctype>
#include <algorithm>
#include <cmath>

namespace {
const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransf";
} // namespace

int32_t ColTransf::InitConvert(TInk *const *inks, const double * /*opacities*/, int32_t count, int32_t in_step,
                               int32_t in_zero, int32_t in_full, int32_t out_step, int32_t out_zero, int32_t out_full,
                               int32_t interleaved, int32_t /*samples*/, int32_t progress, const char *mask,
                               const char * /*refinement*/, int64_t user, void (*callback)(int64_t, float, float),
                               int32_t /*load_only*/)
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
    linkChannels.assign(size_t(std::max(count, 0)), -1);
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
    if (link) {
        // The link works on the sample scales of this conversion: one of other scales is
        // given back and made again.
        if (cmykLink && !linkScalesMatch())
            ReleaseCMYKProcLink();
        if (LoadCMYKProcLink(true, switches.c_str(), progress) != 0 || !cmykLink) {
            const std::string reason = message;
            return fail("Error in ColTransf::InitConvert : strategy " + name + ". " +
                        (reason.empty() ? std::string("Cannot load the CMYK device link") : reason));
        }
        linkScales[0] = in_zero;
        linkScales[1] = in_full;
        linkScales[2] = out_zero;
        linkScales[3] = out_full;
    }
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
        // A process ink of the source feeds its channel of the CMYK device link.
        for (int32_t k = 0; link && srcProc && k < srcProc->GetNrOfInks() && linkChannels[size_t(i)] < 0; ++k) {
            const char *n = srcProc->GetInkName(k), *b = srcProc->GetInkBook(k);
            if (InkId(n ? n : "", b ? b : "").Same(id))
                linkChannels[size_t(i)] = k;
        }
        if (linkChannels[size_t(i)] >= 0)
            continue;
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
    const bool through_link =
        cmykLink && std::any_of(linkChannels.begin(), linkChannels.end(), [](int32_t c) { return c >= 0; });
    int32_t link_outputs = 0;
    if (through_link) {
        // The process inks go through the link on planes of their own: a source channel no
        // input ink feeds holds no ink.
        const int32_t ns = srcProc ? srcProc->GetNrOfInks() : 0;
        link_outputs = dstProc ? std::min(dstProc->GetNrOfInks(), outputCount) : 0;
        if (ns <= 0 || link_outputs <= 0) {
            message = "Error in ColTransf::Convert : strategy " + name + ". The conversion is not prepared";
            messageIsWarning = 0;
            return -1;
        }
        const size_t n = static_cast<size_t>(count);
        const std::vector<uint8_t> no_ink(n, static_cast<uint8_t>(inputZero));
        std::vector<std::vector<uint8_t>> src(static_cast<size_t>(ns), no_ink);
        std::vector<std::vector<uint8_t>> dst(static_cast<size_t>(dstProc->GetNrOfInks()), std::vector<uint8_t>(n));
        for (int32_t i = 0; i < inputInkCount; ++i) {
            const int32_t k = linkChannels[size_t(i)];
            if (k < 0 || k >= ns)
                continue;
            for (int32_t s = 0; s < count; ++s)
                src[size_t(k)][size_t(s)] = in[i][size_t(s) * size_t(in_stride)];
        }
        std::vector<const uint8_t *> sp;
        std::vector<uint8_t *> dp;
        for (auto &p : src)
            sp.push_back(p.data());
        for (auto &p : dst)
            dp.push_back(p.data());
        if (count > 0 && cmykLink->ConvertPlanes(sp.data(), 1, dp.data(), 1, count) < 0) {
            message = "Error in ColTransf::Convert : strategy " + name + ". The CMYK device link cannot convert";
            messageIsWarning = 0;
            return -1;
        }
        for (int32_t ch = 0; ch < link_outputs; ++ch)
            for (int32_t s = 0; s < count; ++s)
                out[ch][size_t(s) * size_t(out_stride)] = dst[size_t(ch)][size_t(s)];
    }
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
        for (int32_t ch = link_outputs; ch < outputCount; ++ch)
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
    linkChannels.clear();
    inputInkCount = 0;
    ReleaseProcs();
    return 0;
}

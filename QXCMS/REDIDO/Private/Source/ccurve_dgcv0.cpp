// Old Dotra dot-gain curve: reading, V8 -> V9 upgrade and compensation lookups.
#include "ccurve_dgcv0.h"

#include "ccurve_messages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace CCurve {

DGC_TDGCV0::DGC_TDGCV0(const char *bytes, size_t length, CCurve_TLib *)
{
    if (!bytes || length < kRecordSize) {
        ReportMessage(0, 2, "The old DGC file is truncated");
        status = -1;
        return;
    }
    std::memcpy(record_, bytes, kRecordSize);
    const int version = record_[511];
    if (version >= 2) {
        status = -2;
        return;
    }
    if (version == 1) {
        ReportMessage(3, 0, "Dotra V9 DGC file format");
        return;
    }
    const int32_t used = UsedMeasuredBytes();
    if (used < 4) {
        ReportMessage(3, 0, "Dotra V8 DGC file format without measured values (written by Lumivex)");
        ReportMessage(3, 0, "Upgrading from Dotra V8 to V9 DGC file format...");
        std::memset(record_ + 460, 0, 6);
        record_[461] = 200;
        int k = 0;
        for (int i = 0; i <= 5; ++i, ++k) {
            record_[260 + 2 * k] = record_[4 + 2 * i];
            record_[261 + 2 * k] = static_cast<unsigned char>(2 * i);
        }
        for (int j = 0; j <= 18; ++j, ++k) {
            record_[260 + 2 * k] = record_[4 + 20 + 10 * j];
            record_[261 + 2 * k] = static_cast<unsigned char>(20 + 10 * j);
        }
        SetUsed(50);
    } else {
        ReportMessage(3, 0, "Dotra V8 DGC file format");
        ReportMessage(3, 0, "Upgrading to Dotrag V9 DGC file format...");
        const unsigned char *trailer = record_ + 260 + used - 3;
        const unsigned char maxPercent = trailer[0], minPercent = trailer[1], flags = trailer[2];
        SetUsed(used - 3);
        record_[461] = static_cast<unsigned char>(std::min(2 * maxPercent, 255));
        record_[460] = static_cast<unsigned char>(std::min(2 * minPercent, 255));
        record_[462] = (flags & 1) ? 0 : 1;
        if (record_[462] && record_[490] == 0)
            std::memcpy(record_ + 490, "ref", 4);
        record_[463] = (flags & 2) ? 1 : 0;
        record_[464] = (flags & 4) ? 1 : 0;
        int zero = 0;
        if (flags & 8) {
            while (zero + 1 <= 200 && record_[4 + zero + 1] == 0 && record_[4] == 0)
                ++zero;
        }
        record_[465] = static_cast<unsigned char>(zero);
    }
    record_[511] = 1;
}

int32_t DGC_TDGCV0::UsedMeasuredBytes() const
{
    int32_t used = 0;
    std::memcpy(&used, record_ + 256, 4);  // little-endian on this platform's files and hosts
    // The area holds 200 bytes; a larger count cannot come from a sound file.
    return std::clamp(used, 0, 200);
}

void DGC_TDGCV0::SetUsed(int32_t used)
{
    std::memcpy(record_ + 256, &used, 4);
}

std::vector<std::pair<int, int>> DGC_TDGCV0::MeasuredPairs() const
{
    std::vector<std::pair<int, int>> out;
    const int32_t used = UsedMeasuredBytes();
    for (int32_t i = 0; i + 1 < used; i += 2)
        out.emplace_back(record_[260 + i], record_[261 + i]);
    return out;
}

std::string DGC_TDGCV0::ReferenceName() const
{
    const char *p = reinterpret_cast<const char *>(record_ + 490);
    return std::string(p, strnlen(p, 20));
}

void DGC_TDGCV0::ListFiles(std::vector<std::string> &files)
{
    if (!UsesReference())
        return;
    const std::string name = "refdgc/" + ReferenceName() + ".dgc";
    if (std::find(files.begin(), files.end(), name) == files.end())
        files.push_back(name);
}

// The stored points joined by straight lines (each point is a half-percent step).
double DGC_TDGCV0::GetCompensationValue(double tone, const CCurve_TContext *)
{
    const double x = std::clamp(std::isnan(tone) ? 0.0 : tone, 0.0, 100.0) * 2.0;
    const int i = std::min(static_cast<int>(x), 199);
    const double f = x - i;
    const double a = Curve()[i], b = Curve()[i + 1];
    return 0.5 * (a + f * (b - a));
}

int32_t DGC_TDGCV0::GetCompensationTable(int32_t count, double *values, const CCurve_TContext *context)
{
    if (count < 2 || !values)
        return -1;
    for (int32_t i = 0; i < count; ++i)
        values[i] = GetCompensationValue(100.0 * i / (count - 1), context);
    return 0;
}

int32_t DGC_TDGCV0::GetCompensationValues(int32_t count, const double *tones, double *values,
                                          const CCurve_TContext *context)
{
    if (count < 1 || !tones || !values)
        return -1;
    for (int32_t i = 0; i < count; ++i)
        values[i] = GetCompensationValue(tones[i], context);
    return 0;
}

} // namespace CCurve

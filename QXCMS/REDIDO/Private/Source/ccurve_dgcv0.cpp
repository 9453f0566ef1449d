// Old Dotra dot-gain curve: reading, V8 -> V9 upgrade and compensation lookups.
#include "ccurve_dgcv0.h"

#include "ccurve_lib.h"
#include "ccurve_messages.h"

#include <reuse/reuse_list.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace CCurve {

// Reads a fixed-size curve record, brings it to the version 1 layout in memory and answers tone
// lookups from a fitted curve. The constructor keeps the raw bytes, and the other methods decode
// pairs, reference name and curve directly from them. Smooth fits the stored curve at the first
// lookup and leaves segments and zero start for FittedAt, so FittedAt may run only after Smooth
// has returned 0. A record that is too short sets status -53 and is not copied.
DGC_TDGCV0::DGC_TDGCV0(const char *bytes, size_t length, CCurve_TLib *lib) : lib_(lib)
{
    if (!bytes || length < kRecordSize) {
        ReportMessage(0, 2, "The old DGC file is truncated");
        status = -53;
        if (lib_)
            lib_->SetLastError(status);
        return;
    }
    std::memcpy(record_, bytes, kRecordSize);
    if (GetDebugLevel() >= 4) {
        ReportMessage(4, 0, "201 values that were read from old DGC file:");
        for (int i = 0; i <= 200; ++i)
            ReportMessage(4, 0, "#" + std::to_string(i) + ": " + std::to_string(int(record_[4 + i])));
    }
    const int version = record_[511];
    // A record of a later version is kept as read, not upgraded; the curve stays usable.
    if (version >= 2) {
        errorMark_ = -2;
        return;
    }
    if (version == 1) {
        ReportMessage(3, 0, "Dotra V9 DGC file format");
        return;
    }
    const int32_t used = UsedMeasuredBytes();
    // Fewer than 4 bytes cannot hold one pair plus the 3-byte trailer, so pairs are sampled from
    // the curve itself. A negative stored count also lands here, because UsedMeasuredBytes clamps
    // it to 0.
    if (used < 4) {
        ReportMessage(3, 0, "Dotra V8 DGC file format without measured values (written by Lumivex)");
        ReportMessage(3, 0, "Upgrading from Dotra V8 to V9 DGC file format...");
        std::memset(record_ + 460, 0, 6);
        record_[461] = 200;
        int k = 0;
        // Each pair is the curve byte followed by its index. These six cover indexes 0 to 10,
        // which is 0 to 5 % in steps of 1 %.
        for (int i = 0; i <= 5; ++i, ++k) {
            record_[260 + 2 * k] = record_[4 + 2 * i];
            record_[261 + 2 * k] = static_cast<unsigned char>(2 * i);
        }
        // The next 19 pairs cover indexes 20 to 200, or 10 to 100 % in steps of 10 %. For j = 0, k
        // is 6, so bytes 272 and 273 receive curve byte 20 and the number 20. With the first six
        // this makes 25 pairs, hence 50 bytes.
        for (int j = 0; j <= 18; ++j, ++k) {
            record_[260 + 2 * k] = record_[4 + 20 + 10 * j];
            record_[261 + 2 * k] = static_cast<unsigned char>(20 + 10 * j);
        }
        SetUsed(50);
    } else {
        ReportMessage(3, 0, "Dotra V8 DGC file format");
        ReportMessage(3, 0, "Upgrading to Dotrag V9 DGC file format...");
        // The last three used bytes are settings, not measurements. They are read before the count
        // shrinks by 3, so that MeasuredPairs does not return them as a pair.
        const unsigned char *trailer = record_ + 260 + used - 3;
        const unsigned char maxPercent = trailer[0], minPercent = trailer[1], flags = trailer[2];
        SetUsed(used - 3);
        // Whole percents become half percents, so 100 is stored as 200. The cap at 255 keeps a
        // larger input from wrapping in the byte.
        record_[461] = static_cast<unsigned char>(std::min(2 * maxPercent, 255));
        record_[460] = static_cast<unsigned char>(std::min(2 * minPercent, 255));
        // Bit 0 is inverted: a clear bit sets byte 462. In that case an empty name at 490 is
        // filled with "ref" and its terminator.
        record_[462] = (flags & 1) ? 0 : 1;
        if (record_[462] && record_[490] == 0)
            std::memcpy(record_ + 490, "ref", 4);
        record_[463] = (flags & 2) ? 1 : 0;
        record_[464] = (flags & 4) ? 1 : 0;
        int zero = 0;
        if (flags & 8) {
            // Counts the zero bytes after index 0, provided index 0 is zero too. Curve bytes 0, 0,
            // 0, 5 give 2.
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
    std::memcpy(&used, record_ + 256, 4); // little-endian on this platform's files and hosts
    // The area holds 200 bytes; a larger count cannot come from a sound file.
    return std::clamp(used, 0, 200);
}

void DGC_TDGCV0::SetUsed(int32_t used) { std::memcpy(record_ + 256, &used, 4); }

std::vector<std::pair<int, int>> DGC_TDGCV0::MeasuredPairs() const
{
    std::vector<std::pair<int, int>> out;
    const int32_t used = UsedMeasuredBytes();
    // An odd last byte has no partner and is dropped, so 5 used bytes give two pairs.
    for (int32_t i = 0; i + 1 < used; i += 2)
        out.emplace_back(record_[260 + i], record_[261 + i]);
    return out;
}

std::string DGC_TDGCV0::ReferenceName() const
{
    const char *p = reinterpret_cast<const char *>(record_ + 490);
    // The name field may fill all 20 bytes without a terminator, so the length is bounded and the
    // read ends before the version byte at 511.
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

namespace {

constexpr int kEnd = 200; // last index of the stored curve; byte 200 is 100 %

// Both numbers are passed whatever the format uses; printf ignores surplus arguments. Text beyond
// 95 characters is cut.
std::string Printf(const char *fmt, double a, double b)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

} // namespace

// The stored bytes are quantised to half percent; a run of equal bytes stands for a rising
// stretch of the real curve. Each run is spread between the midpoints to its neighbours,
// and a cubic Bezier fit through the 201 values smooths the steps away.
int32_t DGC_TDGCV0::Smooth()
{
    if (smoothed_)
        return 0;
    const unsigned char *c = Curve();
    double v[kEnd + 1];
    int zeroStart = 0;
    double prevMid = c[0];
    bool first = true;
    for (int s = 0; s < kEnd;) {
        const unsigned char e = c[s];
        int t = s + 1;
        // Bytes 0 and 200 are the ends of the scale and are stepped singly, because they map to
        // exactly 0.0 and 1.0 below instead of being spread.
        if (e != 0 && e != kEnd) {
            while (t < kEnd && c[t] == e)
                ++t;
        }
        const int n = t - s;
        const double mid = (c[t] + c[t - 1]) * 0.5;
        double start = first ? c[0] : prevMid;
        // Coming out of zeros, the midpoint to the left neighbour would pull the start too low.
        // This start makes the first sample equal the stored byte: for 0, 4, 4, 6, n is 2, mid is
        // 5 and start is 3.667, so the first sample is 3.667 + 1.333 / 4 = 4.
        if (!first && c[s - 1] == 0 && e > 1) {
            start = e - (mid - e) * 0.5 / (n - 0.5);
            zeroStart = s;
        }
        // The odd weights g place samples at the centres of n equal parts between start and mid.
        // An opening run 10, 10 followed by 12 has start 10 and mid 11, giving 10.25 and 10.75
        // before division by 200.
        for (int i = s, g = 1; i < t; ++i, g += 2) {
            if (c[i] == 0)
                v[i] = 0.0;
            else if (c[i] == kEnd)
                v[i] = 1.0;
            else
                v[i] = (start + (mid - start) * g / (2.0 * n)) / kEnd;
        }
        prevMid = mid;
        first = false;
        s = t;
    }
    v[kEnd] = c[kEnd] / static_cast<double>(kEnd);
    if (GetDebugLevel() >= 4) {
        ReportMessage(4, 0, "dgc curve before bezier smoothing: inresol " + std::to_string(kEnd));
        for (int i = 0; i <= kEnd; ++i)
            ReportMessage(4, 0, Printf("x %.0f y %f ", i, v[i]));
    }
    double x[kEnd + 1];
    for (int i = 0; i <= kEnd; ++i)
        x[i] = i;
    std::unique_ptr<POLY_BEZIER, void (*)(POLY_BEZIER *)> pb(Poly_bezier_new(3), Poly_bezier_free);
    if (!pb)
        return 904;
    if (Poly_bezier_fit(pb.get(), kEnd + 1, x, v, nullptr, 1, 1.0 / kEnd) != 0)
        return 903;
    const int count = Poly_bezier_count(pb.get());
    std::vector<POLY_BEZIER_SEGMENT> segments(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k)
        Poly_bezier_segment(pb.get(), k, &segments[static_cast<size_t>(k)]);
    if (segments.empty())
        return 902;
    // Members change only once the fit has succeeded, so after a failure the next call tries
    // again.
    segments_ = std::move(segments);
    zeroStart_ = zeroStart;
    smoothed_ = true;
    return 0;
}

double DGC_TDGCV0::FittedAt(double d, size_t *cursor) const
{
    size_t k = cursor ? *cursor : 0;
    if (cursor) {
        // One step per sample: the samples come in rising order.
        if (k + 1 < segments_.size() && d >= segments_[k + 1].x_start)
            ++k;
        *cursor = k;
    } else {
        while (k + 1 < segments_.size() && d >= segments_[k + 1].x_start)
            ++k;
    }
    double y = 0.0;
    Bezier_get_y(&segments_[k].bezier, d, &y);
    return y;
}

// Takes a tone in percent and doubles it to a curve index; NaN counts as 0. A failed fit is
// returned as about -0.39, not as an error code.
double DGC_TDGCV0::GetCompensationValue(double tone, const CCurve_TContext *)
{
    if (Smooth() != 0)
        return -1.0 * 100.0 / 255.0;
    const double a = 2.0 * (std::isnan(tone) ? 0.0 : tone);
    double y;
    if (a < zeroStart_ + 0.0001)
        y = 0.0;
    else if (std::fabs(a - kEnd) < 0.0001 && Curve()[kEnd] == kEnd)
        y = 255.0;
    else
        y = 255.0 * FittedAt(a, nullptr);
    return y * 100.0 / 255.0;
}

int32_t DGC_TDGCV0::GetCompensationTable(int32_t count, double *values, const CCurve_TContext *)
{
    if (count < 2 || !values)
        return -1;
    const int32_t rc = Smooth();
    if (rc != 0)
        return rc;
    const int N = count - 1;
    // Integer division rounds down: with 101 entries and a zero start of 5, z is 2, so entries 0
    // and 1 are forced to zero.
    const int z = N * zeroStart_ / kEnd;
    size_t cursor = 0;
    for (int j = 0; j <= N; ++j) {
        const double d = static_cast<double>(j) * kEnd / N;
        // Evaluated even for entries that are then forced to zero, since the cursor moves at most
        // one segment per call and must keep pace with d.
        const double y = FittedAt(d, &cursor);
        double out;
        if (j < z)
            out = 0.0;
        else if (j == N && Curve()[kEnd] == kEnd)
            out = N;
        else
            out = N * y;
        values[j] = out * 100.0 / N;
    }
    if (GetDebugLevel() >= 4) {
        // The samples on the table's own scale first, then on the percent scale.
        ReportMessage(4, 0, "DGC curve after bezier smoothing and rescale to intens_resol");
        for (int j = 0; j <= N; ++j)
            ReportMessage(4, 0, Printf("x %.0f y %f ", j, values[j] * N / 100.0));
        ReportMessage(4, 0, Printf("DGC curve after bezier smoothing and rescale to default range (%f)", 100.0, 0));
        for (int j = 0; j <= N; ++j)
            ReportMessage(4, 0, Printf("x %f y %f ", 100.0 * j / N, values[j]));
    }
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

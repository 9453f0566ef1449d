// Small records of the processes: inversion parameters, file time stamps, the background
// correction and the fast 8-bit Neugebauer interpolator.
#include "tproc_records.h"

#include "tproc.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace {
// Holds parameter records, compares file times and computes Neugebauer mixtures in two forms.
// TTimeStamp keeps a broken-down local time and sets it against the modification time of its file.
// TNgbModel interpolates in doubles between the 2^n ink corners, and TBackgrCorr samples a
// device-to-XYZ callback once, in its constructor, to build such a model. TFNgb does a similar
// mixture in bytes, with lookup tables filled in its constructor. Constructors report failure
// through a status, a flag or an empty model, and the evaluating methods then return -1.
constexpr const char *kSource = "QXCMS/CMS/Private/Source/tproc_records";

// Fills six values from second (index 0) up to year (index 5). Compare relies on this order.
// Months count from 0 and years from 1900, as in std::tm.
void broken_down(std::time_t t, int32_t *out)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    out[0] = tm.tm_sec;
    out[1] = tm.tm_min;
    out[2] = tm.tm_hour;
    out[3] = tm.tm_mday;
    out[4] = tm.tm_mon;
    out[5] = tm.tm_year;
}

uint8_t round_byte(double v)
{
    // Half away from zero, kept within a byte.
    const double r = std::round(v);
    // NaN is handled first because clamp would pass it through, and converting it to a byte is
    // undefined.
    return uint8_t(std::isnan(r) ? 0 : std::clamp(r, 0.0, 255.0));
}
} // namespace

// ---------------------------------------------------------------- TMap

TMap::TMap(int32_t black_index, int32_t keep_black, int32_t mode_value, int32_t black_mode, double max_black,
           int32_t channel_count, int32_t intent, int32_t gamut_mapping)
    : black_index_(black_index), keep_black_(keep_black), mode_value_(mode_value), black_mode_(black_mode),
      max_black_(max_black), channel_count_(channel_count), intent_(intent), gamut_mapping_(gamut_mapping)
{
}

// Returns null both when memory runs out and when the map reports a non-zero status; in the second
// case the unique_ptr deletes it.
TMap *t_map_new(int32_t black_index, int32_t keep_black, int32_t mode_value, int32_t black_mode, double max_black,
                int32_t channel_count, int32_t intent, int32_t gamut_mapping)
{
    // The new map is the caller's.
    std::unique_ptr<TMap> map(new (std::nothrow) TMap(black_index, keep_black, mode_value, black_mode, max_black,
                                                      channel_count, intent, gamut_mapping));
    if (map && map->GetStatus() != 0)
        return nullptr;
    return map.release();
}

void t_map_copy(TMap *destination, const TMap *source)
{
    if (destination && source && destination != source)
        *destination = *source;
}

// ---------------------------------------------------------------- TTimeStamp

TTimeStamp::TTimeStamp()
{
    broken_down(std::time(nullptr), time_);
    has_time_ = true;
}

// With create set, an empty file is made only when stat fails, because opening with "wb" would
// truncate an existing one. If the file can be neither found nor made, has_file_ is not set.
TTimeStamp::TTimeStamp(const char *path, int32_t create) : path_(path ? path : "")
{
    if (path_.empty())
        return;
    struct stat st {};
    if (create && ::stat(path_.c_str(), &st) != 0) {
        FILE *f = std::fopen(path_.c_str(), "wb");
        if (!f)
            return;
        std::fclose(f);
    }
    if (ReadFileTime(path_.c_str()) == 0)
        has_file_ = 1;
}

int32_t TTimeStamp::FileTime(const char *path, int32_t *time6)
{
    struct stat st {};
    if (!path || ::stat(path, &st) != 0)
        return -1;
    broken_down(st.st_mtime, time6);
    return 0;
}

int32_t TTimeStamp::ReadFileTime(const char *path)
{
    // Reads into a local array so that a failed stat leaves the stored time as it was.
    int32_t t[6];
    if (FileTime(path, t) != 0)
        return -1;
    std::copy(t, t + 6, time_);
    has_time_ = true;
    return 0;
}

// Starts at the year, index 5, so the most significant difference decides: 31 December 2023 comes
// before 1 January 2024 although its day and month are larger.
int32_t TTimeStamp::Compare(const int32_t *a, const int32_t *b)
{
    // Year, month, day, hour, minute, second.
    for (int32_t i = 5; i >= 0; --i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

// A stamp that follows no file counts as up to date. A file that has vanished since does not, and
// equal times do; the resolution is one second.
int32_t TTimeStamp::IsUpToDate() const
{
    if (path_.empty() || !has_file_)
        return 1;
    int32_t now[6];
    if (FileTime(path_.c_str(), now) != 0)
        return 0;
    return Compare(now, time_) > 0 ? 0 : 1;
}

// Without a file the stamp simply takes the current time. With one, the time is read again only if
// the file is newer or gone; when it is gone the result is -1 and the old time stays.
int32_t TTimeStamp::Update()
{
    if (!has_file_) {
        broken_down(std::time(nullptr), time_);
        has_time_ = true;
        return 0;
    }
    if (IsUpToDate())
        return 0;
    return ReadFileTime(path_.c_str());
}

int32_t TTimeStamp::Touch()
{
    // A stamp without a time has nothing to mark; one without a path has no file to open.
    if (!has_time_ || path_.empty())
        return -1;
    // Only data-less marker files are touched: recreating them loses nothing. A stamp whose file
    // was missing when it was made, and that took the time since, makes the file here.
    FILE *f = std::fopen(path_.c_str(), "wb");
    if (!f)
        return -1;
    std::fclose(f);
    // Takes the time from the file itself, so that the next IsUpToDate compares like with like
    // instead of finding the file newer than the stamp.
    if (ReadFileTime(path_.c_str()) == 0)
        has_file_ = 1;
    return 0;
}

// A stamp without a time counts as older than one that has a time, and two without a time are not
// newer than each other.
int32_t TTimeStamp::IsNewerThan(const TTimeStamp &other) const
{
    if (!has_time_)
        return 0;
    if (!other.has_time_)
        return 1;
    return Compare(time_, other.time_) > 0 ? 1 : 0;
}

void TTimeStamp::SetTime(const int32_t *time6)
{
    // Null clears only the flag and leaves the old numbers in time_, so has_time_ has to be tested
    // before they are used.
    if (!time6) {
        has_time_ = false;
        return;
    }
    std::copy(time6, time6 + 6, time_);
    has_time_ = true;
}

void TTimeStamp::SetTime(std::time_t t)
{
    broken_down(t, time_);
    has_time_ = true;
}

// ---------------------------------------------------------------- Neugebauer model

TNgbModel::TNgbModel(int32_t n, int32_t m, std::vector<double> corners, std::vector<double> steps_at,
                     std::vector<double> curves)
    : n_(n), m_(m), corners_(std::move(corners)), steps_at_(std::move(steps_at)), curves_(std::move(curves))
{
    const size_t steps = steps_at_.size();
    // The range test on n must come before the shift that uses it. The members are checked because
    // the parameters have already been moved from. Corners are stored as [corner][output] and
    // curves as [ink][step][output].
    if (n < 0 || n > 16 || m <= 0 || corners_.size() != (size_t(1) << n) * size_t(m) ||
        curves_.size() != size_t(n) * steps * size_t(m))
        status_ = -1;
}

int32_t TNgbModel::Evaluate(const double *device, double *out) const
{
    if (status_ != 0 || !device || !out)
        return -1;
    const size_t steps = steps_at_.size();
    std::vector<double> a(static_cast<size_t>(n_));
    for (int32_t j = 0; j < n_; ++j) {
        // Device values run from 1 for no ink to 0 for full ink, so coverage is the complement. It
        // stays the plain 1 - d when there is no usable curve or no segment contains d.
        const double d = std::clamp(device[j], 0.0, 1.0);
        double coverage = 1.0 - d;
        // Effective coverage from the ink's curve, scaled between its ends (no ink, full ink)
        // where its first output moves; the Demichel weights then use it.
        if (steps >= 2) {
            const double *first = &curves_[(size_t(j) * steps) * size_t(m_)];
            const double *last = &curves_[(size_t(j) * steps + steps - 1) * size_t(m_)];
            const double span = last[0] - first[0];
            // A curve whose first output hardly moves would mean dividing by almost nothing, so
            // the linear coverage is kept.
            if (std::fabs(span) > 1e-9)
                for (size_t s = 0; s + 1 < steps; ++s) {
                    const double x0 = steps_at_[s], x1 = steps_at_[s + 1];
                    // Both directions are tested because the steps may fall, as those from
                    // TBackgrCorr do, or rise.
                    if ((d <= x0 && d >= x1) || (d >= x0 && d <= x1)) {
                        const double t = x1 == x0 ? 0 : (d - x0) / (x1 - x0);
                        const double *row0 = &curves_[(size_t(j) * steps + s) * size_t(m_)];
                        const double *row1 = row0 + m_;
                        const double v = row0[0] + t * (row1[0] - row0[0]);
                        // With ends of 80 (no ink) and 20 (full ink), an interpolated 50 gives (50
                        // - 80) / -60 = 0.5. The sign of the span cancels, so falling and rising
                        // curves both work.
                        coverage = std::clamp((v - first[0]) / span, 0.0, 1.0);
                        break;
                    }
                }
        }
        a[size_t(j)] = coverage;
    }
    std::fill(out, out + m_, 0.0);
    const size_t corners = size_t(1) << n_;
    for (size_t c = 0; c < corners; ++c) {
        double w = 1;
        // Bit j of the corner index says whether ink j is present. With coverages 0.25 and 0.5,
        // corner 1 weighs 0.25 * 0.5 = 0.125. The weights of all corners add up to 1.
        for (int32_t j = 0; j < n_; ++j)
            w *= (c & (size_t(1) << j)) ? a[size_t(j)] : 1.0 - a[size_t(j)];
        if (w == 0)
            continue;
        for (int32_t o = 0; o < m_; ++o)
            out[o] += w * corners_[c * size_t(m_) + size_t(o)];
    }
    return 0;
}

// ---------------------------------------------------------------- TBackgrCorr

TBackgrCorr::TBackgrCorr(int32_t n, const double *background, const double *white, const double *s, TProc *process,
                         int32_t, DevToXYZFunc dev_to_xyz)
    : n_(n)
{
    // Any early return here or below leaves model_ empty, which Evaluate reports as -1. The white
    // values are divisors in the next statement, so none may be zero.
    if (n < 0 || n > 16 || !background || !white || !s || !dev_to_xyz || white[0] == 0 || white[1] == 0 ||
        white[2] == 0)
        return;
    // Relative difference of the background from white: where both are equal the factor is 0 and
    // that component's correction vanishes.
    const double e = background[0] / white[0] - 1, f = background[1] / white[1] - 1, g = background[2] / white[2] - 1;
    const size_t corners = size_t(1) << n;
    std::vector<double> corner(corners * 3), d(static_cast<size_t>(n));
    for (size_t c = 0; c < corners; ++c) {
        double l = 1;
        for (int32_t j = 0; j < n; ++j) {
            // Uses the same bit order as TNgbModel::Evaluate, which reads these corners. Each ink
            // present multiplies l by 1 - s[j], so values of 0.2 and 0.5 together leave 0.4.
            const bool present = c & (size_t(1) << j);
            d[size_t(j)] = present ? 0 : 1;
            if (present)
                l *= 1 - s[j];
        }
        double xyz[3];
        if (dev_to_xyz(process, d.data(), xyz) != 0)
            return;
        corner[c * 3] = e * l * xyz[0];
        corner[c * 3 + 1] = f * l * xyz[1];
        corner[c * 3 + 2] = g * l * xyz[2];
    }
    constexpr int32_t kSteps = 11;
    std::vector<double> steps_at(kSteps), curves(size_t(n) * kSteps * 3);
    // The steps fall from 1.0 (no ink) to 0.0 (full ink), so the first and last rows of each curve
    // are the ends that TNgbModel scales between.
    for (int32_t k = 0; k < kSteps; ++k)
        steps_at[size_t(k)] = 1.0 - k / 10.0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < kSteps; ++k) {
            // Resets every ink to none, so that only ink i varies and nothing remains from the
            // previous ink or from the corner loop.
            std::fill(d.begin(), d.end(), 1.0);
            d[size_t(i)] = 1.0 - k / 10.0;
            double xyz[3];
            if (dev_to_xyz(process, d.data(), xyz) != 0)
                return;
            double *row = &curves[(size_t(i) * kSteps + size_t(k)) * 3];
            const double di = d[size_t(i)];
            row[0] = ((1 - s[i]) * xyz[0] + corner[0] * di * s[i]) * e;
            row[1] = ((1 - s[i]) * xyz[1] + corner[1] * di * s[i]) * f;
            row[2] = ((1 - s[i]) * xyz[2] + corner[2] * di * s[i]) * g;
        }
    // The vectors are handed over here, so corner must not be read after this; the curve loop
    // above still needs its first entries.
    model_.reset(new (std::nothrow) TNgbModel(n, 3, std::move(corner), std::move(steps_at), std::move(curves)));
    if (!model_)
        reuse_error("NoMemory", kSource, __LINE__);
}

// Makes its own copy of the model, so the two objects can be destroyed independently. If the
// allocation fails the copy has no model and its Evaluate returns -1.
TBackgrCorr::TBackgrCorr(const TBackgrCorr &other) : n_(other.n_)
{
    if (other.model_) {
        model_.reset(new (std::nothrow) TNgbModel(*other.model_));
        if (!model_)
            reuse_error("NoMemory", kSource, __LINE__);
    }
}

TBackgrCorr::~TBackgrCorr() = default;

int32_t TBackgrCorr::Evaluate(const double *device, double *xyz_correction) const
{
    return model_ ? model_->Evaluate(device, xyz_correction) : -1;
}

// ---------------------------------------------------------------- TFNgb

const uint8_t *TFNgb::MultiplicationTable()
{
    // P(a, w) = floor((a * w + 127.5) / 255), made once for the process.
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(256 * 256);
        for (int32_t a = 0; a < 256; ++a)
            for (int32_t w = 0; w < 256; ++w)
                t[size_t(a) * 256 + size_t(w)] = uint8_t(std::floor((a * w + 127.5) / 255.0));
        return t;
    }();
    return table.data();
}

TFNgb::TFNgb(int32_t n, int32_t m, int32_t input_low, int32_t input_high, int32_t output_low, int32_t output_high,
             const double *values, int32_t layout)
    : n_(uint8_t(n)), m_(uint8_t(m)), length_(0)
{
    // Equal low and high ends would divide by zero in the tables below. The limit of 16 also keeps
    // the shift for length_ in range.
    if (n < 0 || n > 16 || m <= 0 || m > 255 || !values || input_high == input_low || output_high == output_low) {
        failed_ = 1;
        return;
    }
    length_ = 1 << n;
    for (int32_t k = 0; k < 256; ++k) {
        // Maps low to 0 and high to 255 and clamps what lies outside. With 0 and 100, an input of
        // 50 gives 127.5, which rounds to 128. A high end below the low end reverses the scale.
        input_table_[k] = round_byte(double(k - input_low) * 255.0 / double(input_high - input_low));
        output_table_[k] = round_byte(double(k - output_low) * 255.0 / double(output_high - output_low));
    }
    try {
        corners_.resize(size_t(m) * size_t(length_));
    } catch (const std::bad_alloc &) {
        failed_ = 1;
        return;
    }
    for (int32_t o = 0; o < m; ++o)
        for (int32_t c = 0; c < length_; ++c) {
            // Layout 1 holds all corners of one output together, any other value all outputs of
            // one corner. Storage is always grouped by output, so Convert can copy one contiguous
            // run.
            const double v = layout == 1 ? values[size_t(o) * size_t(length_) + size_t(c)]
                                         : values[size_t(c) * size_t(m) + size_t(o)];
            corners_[size_t(o) * size_t(length_) + size_t(c)] = output_table_[round_byte(v)];
        }
    // Builds the shared table now, so that the first Convert finds it ready.
    MultiplicationTable();
}

TFNgb::~TFNgb() = default;

int32_t TFNgb::Convert(const uint8_t *const *in, int32_t in_step, uint8_t *const *out, int32_t out_step,
                       int32_t count) const
{
    if (failed_ || !in || !out || count < 0)
        return -1;
    const uint8_t *P = MultiplicationTable();
    std::vector<uint8_t> t(static_cast<size_t>(length_));
    for (int32_t s = 0; s < count; ++s) {
        for (int32_t o = 0; o < m_; ++o) {
            // The folding below overwrites its input, so each output of each pixel starts from a
            // fresh copy of the corners.
            std::copy_n(&corners_[size_t(o) * size_t(length_)], size_t(length_), t.begin());
            int32_t L = length_ / 2;
            // Goes from the highest ink down, because the two halves of the table differ just in
            // that ink's bit. Each pass halves the table: for two inks 4 entries become 2, then 1,
            // and t[0] is the result. With no inks the loop is skipped and the single corner is
            // used.
            for (int32_t j = n_ - 1; j >= 0; --j, L /= 2) {
                // Corners 200 and 100 with w = 64 give P(200, 191) + P(100, 64) = 150 + 25 = 175.
                // The two weights add up to 255 and P(255, w) equals w, so the sum cannot exceed a
                // byte.
                const uint8_t w = input_table_[in[j][ptrdiff_t(s) * in_step]];
                for (int32_t k = 0; k < L; ++k)
                    t[size_t(k)] = uint8_t(P[size_t(t[size_t(k)]) * 256 + size_t(255 - w)] +
                                           P[size_t(t[size_t(L + k)]) * 256 + w]);
            }
            out[o][ptrdiff_t(s) * out_step] = output_table_[t[0]];
        }
    }
    return 0;
}

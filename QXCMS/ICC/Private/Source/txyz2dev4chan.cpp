// Lookup-based, minimising and four-channel XYZ-to-device methods.
#include "txyz2dev4chan.h"

#include "clg.h"
#include "condirmin.h"
#include "sep2sep_clust.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Works on a copy, so the caller's map keeps its settings. The gamut mode comes before the channel
// count in the parameter list; both are plain integers, so swapped arguments would still compile.
TMap map_like(const TMap &m, int32_t lookup_mode, int32_t gamut_mode, int32_t channels)
{
    TMap r(m);
    r.SetModeValue(lookup_mode);
    r.SetChannelCount(channels);
    r.SetGamutMapping(gamut_mode);
    return r;
}
} // namespace

// ---- colour-lookup method --------------------------------------------------------------------

TXYZ2DevClgMethod::TXYZ2DevClgMethod(TLibraryRef library, const char *illuminant, const TObserver *observer,
                                     const TMeasGeom *geometry, int32_t n, int32_t black_channel, void *callback_data,
                                     int32_t mode, TXYZ2DevPlainCallback callback, int32_t second_setting,
                                     int32_t lookup_channels, const TClgGrid &grid, const std::vector<double> *levels)
    : TXYZ2DevMethod(std::move(library), illuminant, observer, geometry, n, black_channel, callback_data, mode,
                     callback),
      grid_(grid)
{
    // This base constructor takes no second setting, so it is stored here. It has to happen before
    // Setup, which reads it to choose the number of levels.
    second_setting_ = second_setting;
    Setup(lookup_channels, levels);
}

TXYZ2DevClgMethod::TXYZ2DevClgMethod(TLibraryRef library, TProc *process, const char *illuminant,
                                     const TObserver *observer, const TMeasGeom *geometry, int32_t first_setting,
                                     int32_t n, int32_t black_channel, int32_t mode, int32_t second_setting,
                                     TXYZ2DevProcessCallback callback, const std::vector<int32_t> &channel_map,
                                     int32_t lookup_channels, const TClgGrid &grid, const std::vector<double> *levels)
    : TXYZ2DevMethod(std::move(library), process, illuminant, observer, geometry, first_setting, n, black_channel, mode,
                     second_setting, callback, channel_map),
      grid_(grid)
{
    Setup(lookup_channels, levels);
}

// Chooses the channels to invert and their sampling levels, then creates an empty lookup. No
// device colour is computed here; Fill does that on first use. On failure status_ becomes
// non-zero, and XYZToDevice and IsInGamut test it before anything else.
void TXYZ2DevClgMethod::Setup(int32_t lookup_channels, const std::vector<double> *levels)
{
    // Takes the first channels in index order, skipping the black and stopping at four because
    // samples are passed in arrays of four. With n_ = 4, black_ = 3 and three lookup channels this
    // gives 0, 1, 2.
    for (int32_t c = 0; c < n_ && int32_t(lookup_.size()) < std::min(lookup_channels, 4); ++c)
        if (c != black_)
            lookup_.push_back(c);
    if (levels && !levels->empty()) {
        levels_ = *levels;
    } else {
        // At least two levels are needed, since the step divides by m - 1. The fallback of 11
        // gives 0, 0.1, 0.2 and so on up to 1.
        const int32_t m = second_setting_ >= 2 ? second_setting_ : 11;
        for (int32_t i = 0; i < m; ++i)
            levels_.push_back(double(i) / (m - 1));
    }
    lab_ = std::make_unique<TLabSpace>(blank_);
    // Written as a negated comparison so that a NaN blank Y is refused as well as zero or a
    // negative value.
    if (lab_->Status() != 0 || !(blank_[1] > 0)) {
        status_ = 2;
        return;
    }
    clg_ = clg_new(int(lookup_.size()), grid_.Lmin, grid_.Lmax, grid_.Lstep, grid_.amin, grid_.amax, grid_.astep,
                   grid_.bmin, grid_.bmax, grid_.bstep);
    if (!clg_ || lookup_.empty())
        status_ = 1;
}

// clg_ is a raw handle owned by this object. It is released here and in Fill, where a new one
// replaces it.
TXYZ2DevClgMethod::~TXYZ2DevClgMethod() { clg_free(clg_); }

// Samples the device over a full grid of the lookup channels and stores the Lab results in clg_.
// The table holds one black setting at a time and is reused while that setting stays the same, so
// alternating between black amounts costs a complete resampling at every change.
bool TXYZ2DevClgMethod::Fill(double black, bool black_fixed)
{
    // Tested before the cache check: if an earlier refill could not create a new lookup, the
    // filled_ fields still describe the old one.
    if (!clg_)
        return false;
    // A negative filled_black_ means nothing has been sampled yet. When the black is not fixed its
    // amount plays no part in the samples, so it is not compared either.
    if (filled_black_ >= 0 && filled_fixed_ == black_fixed && (!black_fixed || filled_black_ == black))
        return true;
    if (filled_black_ >= 0) {
        // Another black amount: start a fresh lookup.
        clg_free(clg_);
        clg_ = clg_new(int(lookup_.size()), grid_.Lmin, grid_.Lmax, grid_.Lstep, grid_.amin, grid_.amax, grid_.astep,
                       grid_.bmin, grid_.bmax, grid_.bstep);
        if (!clg_)
            return false;
    }
    const size_t k = lookup_.size(), m = levels_.size();
    std::vector<size_t> idx(k, 0);
    // 1 is the blank end of the device scale. Channels that are neither looked up nor a fixed
    // black stay at 1 in every sample.
    std::vector<double> dev(size_t(n_), 1.0);
    if (black_fixed && black_ >= 0)
        dev[size_t(black_)] = black;
    // Counts through all level combinations like an odometer, with the first lookup channel
    // turning fastest. Three channels at 11 levels make 11 * 11 * 11 = 1331 device evaluations.
    for (;;) {
        // The lookup is handed four device values whatever k is; positions beyond k stay at 1.
        double d4[4] = {1, 1, 1, 1};
        for (size_t i = 0; i < k; ++i) {
            dev[size_t(lookup_[i])] = levels_[idx[i]];
            d4[i] = levels_[idx[i]];
        }
        double xyz[3], lab[3];
        // A combination the device model cannot convert is left out, and the fill carries on with
        // the rest.
        if (DeviceToXYZ(dev.data(), xyz) == 0) {
            lab_->XYZToLab(xyz, lab);
            clg_add_sample(clg_, d4, lab);
        }
        // Advances the first index and carries into the next when it wraps. For two channels with
        // three levels the order is (0,0), (1,0), (2,0), (0,1) and so on; after (2,2) all indices
        // wrap, i reaches k and the outer loop ends.
        size_t i = 0;
        for (; i < k; ++i) {
            if (++idx[i] < m)
                break;
            idx[i] = 0;
        }
        if (i == k)
            break;
    }
    filled_black_ = black;
    filled_fixed_ = black_fixed;
    return true;
}

// Inverts one colour through the sampled table. Apart from the blank shortcut, device is written
// after the lookup has succeeded, so a return of -1 leaves it unchanged.
int32_t TXYZ2DevClgMethod::XYZToDevice(const TMap &map, const double *xyz, double *device, double *quality)
{
    if (status_ != 0)
        return -1;
    // The blank itself maps to all channels at 1, without interpolation and without filling the
    // table. This comes before the black is read, so it also applies when the map fixes one.
    if (std::fabs(xyz[0] - blank_[0]) < 1e-5 && std::fabs(xyz[1] - blank_[1]) < 1e-5 &&
        std::fabs(xyz[2] - blank_[2]) < 1e-5) {
        for (int32_t c = 0; c < n_; ++c)
            device[c] = 1;
        if (quality)
            *quality = 0;
        return 0;
    }
    const bool fixed = map.HasFixedBlack();
    if (!Fill(map.GetBlack(), fixed))
        return -1;
    double lab[3], d4[4] = {1, 1, 1, 1}, gamut = 0;
    lab_->XYZToLab(xyz, lab);
    int r;
    // The mode decides how a colour outside the table is approached: 1 takes the nearest point, 2
    // stays in a plane of equal lightness, and other values stay in a plane through the lightness
    // axis.
    switch (map.GetModeValue()) {
    case 1:
        r = clg_lookup_nearest(clg_, lab, d4, &gamut);
        break;
    case 2: {
        // Read as coefficients for L, a, b and a constant, this is L - lab[0] = 0, so the result
        // keeps the lightness asked for.
        const double plane[4] = {1, 0, 0, -lab[0]};
        r = clg_lookup_in_plane(clg_, lab, plane, d4, &gamut);
        break;
    }
    default: {
        // This plane is -b0 * a + a0 * b = 0, which contains the L axis and the target, so hue is
        // kept while lightness and chroma may move. For a0 = 30, b0 = 40 the point (15, 20) lies
        // in it: -600 + 600 = 0.
        const double plane[4] = {0, -lab[2], lab[1], 0};
        r = clg_lookup_in_plane(clg_, lab, plane, d4, &gamut);
        break;
    }
    }
    if (r != 0)
        return -1;
    for (int32_t c = 0; c < n_; ++c)
        device[c] = 1;
    // The fixed black goes back at the amount the table was sampled with. The loop below cannot
    // overwrite it, because Setup keeps the black out of lookup_.
    if (fixed && black_ >= 0)
        device[black_] = map.GetBlack();
    for (size_t i = 0; i < lookup_.size(); ++i)
        device[lookup_[i]] = std::clamp(d4[i], 0.0, 1.0);
    if (quality)
        *quality = gamut;
    return 0;
}

// Tests against the table with the black left at 1. If the table was sampled for a fixed black it
// is replaced, and the next conversion with that black must sample again. A failure also returns
// 0, the same as a colour outside the gamut.
int32_t TXYZ2DevClgMethod::IsInGamut(const double *xyz)
{
    if (status_ != 0 || !Fill(1.0, false))
        return 0;
    double lab[3];
    lab_->XYZToLab(xyz, lab);
    return clg_in_gamut(clg_, lab);
}

// Works from the channel list alone, so the table need not be filled. The black is not among the
// channels passed on.
int32_t TXYZ2DevClgMethod::GetHueOutline(std::vector<std::array<double, 3>> &out, const TLabSpace &space)
{
    return HueOutline(lookup_, out, space);
}

int32_t TXYZ2DevClgMethod::GetBlackPoint(double *lab, const TLabSpace &space)
{
    return BlackPoint(lookup_, lab, space);
}

// ---- separation-cluster method ---------------------------------------------------------------

TXYZ2DevS2SMethod::TXYZ2DevS2SMethod(TLibraryRef library, const char *illuminant, const TObserver *observer,
                                     const TMeasGeom *geometry, int32_t n, int32_t black_channel, void *callback_data,
                                     int32_t mode, TXYZ2DevPlainCallback callback)
    : TXYZ2DevMethod(std::move(library), illuminant, observer, geometry, n, black_channel, callback_data, mode,
                     callback)
{
    Setup();
}

TXYZ2DevS2SMethod::TXYZ2DevS2SMethod(TLibraryRef library, TProc *process, const char *illuminant,
                                     const TObserver *observer, const TMeasGeom *geometry, int32_t first_setting,
                                     int32_t n, int32_t black_channel, int32_t mode, int32_t second_setting,
                                     TXYZ2DevProcessCallback callback, const std::vector<int32_t> &channel_map)
    : TXYZ2DevMethod(std::move(library), process, illuminant, observer, geometry, first_setting, n, black_channel, mode,
                     second_setting, callback, channel_map)
{
    Setup();
}

TXYZ2DevS2SMethod::TXYZ2DevS2SMethod(TLibraryRef library, TProc *process, const char *illuminant,
                                     const TObserver *observer, const TMeasGeom *geometry, int32_t first_setting,
                                     int32_t n, int32_t black_channel, int32_t mode, int32_t second_setting,
                                     TXYZ2DevProcessCallback callback, const std::vector<int32_t> &channel_map,
                                     std::vector<double> extra, std::vector<std::vector<double>> levels,
                                     uint8_t search_window_30, uint8_t rounding)
    : TXYZ2DevMethod(std::move(library), process, illuminant, observer, geometry, first_setting, n, black_channel, mode,
                     second_setting, callback, channel_map),
      extra_(std::move(extra)), levels_(std::move(levels)), window30_(search_window_30), rounding_(rounding)
{
    // Setup reads levels_, rounding_ and window30_, so it can run only after the initialisers
    // above have stored them.
    Setup();
}

TXYZ2DevS2SMethod::~TXYZ2DevS2SMethod() { s2s_cl_free(clusters_); }

namespace {
// The source side of the clusters is XYZ itself, so its three values pass through unchanged.
int32_t s2s_identity(void *, const double *values, double *xyz)
{
    std::copy(values, values + 3, xyz);
    return 0;
}

// The user pointer is the method object that Setup stored in dst.user; the forward device model of
// that object supplies the colours.
int32_t s2s_device(void *user, const double *values, double *xyz)
{
    return static_cast<const TXYZ2DevMethod *>(user)->DeviceToXYZ(values, xyz);
}
} // namespace

// Builds the clusters between XYZ and the device channels. A null clusters_ with status_ 0 is a
// valid outcome: it marks a device with too many channels, and XYZToDevice and IsInGamut then use
// MinimiseAll.
void TXYZ2DevS2SMethod::Setup()
{
    if (!(blank_[1] > 0) || n_ < 1) {
        status_ = 2;
        return;
    }
    if (n_ > S2S_MAX_CHANNELS)
        return; // inverted by minimisation over all channels (MinimiseAll)
    s2s_sep_desc src, dst;
    src.n = 3;
    std::strcpy(src.names[0], "X");
    std::strcpy(src.names[1], "Y");
    std::strcpy(src.names[2], "Z");
    src.convert = s2s_identity;
    dst.n = n_;
    // The names are padded to two places: channel 0 becomes "s 0" and channel 10 becomes "s10".
    for (int32_t c = 0; c < n_; ++c)
        std::snprintf(dst.names[c], sizeof dst.names[c], "s%2d", c);
    // Only a four-channel device has a fixed channel: the black if its index is 0 to 3, otherwise
    // the last one. XYZToDevice repeats this choice when it writes the held black back, so the two
    // must stay the same.
    dst.fixed = n_ == 4 ? (black_ >= 0 && black_ < 4 ? black_ : 3) : -1;
    dst.convert = s2s_device;
    // The clusters call back into this object, so they must not outlive it; the destructor frees
    // them.
    dst.user = this;
    // The grid size comes from the number of entries in the first level list, not their values. If
    // that list is missing or too short, second_setting_ is used, and below the minimum the
    // default stays. Both sources are capped at S2S_MAX_GRID.
    int32_t g = kDefaultGrid;
    if (!levels_.empty() && levels_[0].size() >= size_t(S2S_MIN_GRID))
        g = int32_t(std::min<size_t>(levels_[0].size(), size_t(S2S_MAX_GRID)));
    else if (second_setting_ >= S2S_MIN_GRID)
        g = std::min(second_setting_, S2S_MAX_GRID);
    clusters_ = s2s_cl_new(&src, &dst, g, 0);
    if (!clusters_) {
        status_ = 1;
        return;
    }
    s2s_set_source_white(clusters_, blank_);
    s2s_set_search_mode(clusters_, 0);
    s2s_set_cluster_mode(clusters_, 1);
    s2s_set_no_level_search(clusters_, 0);
    // The black is held where the map asks for it: no lower bound beyond the lookups' own.
    s2s_set_fixed_minimum(clusters_, 0.0);
    s2s_set_rounding(clusters_, rounding_);
    if (window30_)
        s2s_set_search_window(clusters_, 30);
}

// Converts through the clusters or by minimisation, turns the remaining colour difference into a
// quality that is 0 or negative, and then tries gamut mapping if the colour was not reached and
// the map asks for it.
int32_t TXYZ2DevS2SMethod::XYZToDevice(const TMap &map, const double *xyz, double *device, double *quality)
{
    if (status_ != 0 || !xyz || !device)
        return -1;
    if (std::fabs(xyz[0] - blank_[0]) < 1e-5 && std::fabs(xyz[1] - blank_[1]) < 1e-5 &&
        std::fabs(xyz[2] - blank_[2]) < 1e-5) {
        std::fill(device, device + n_, 1.0);
        if (quality)
            *quality = 0;
        return 0;
    }
    double d = 0;
    if (clusters_) {
        // A black the map holds stays at the level asked for (the colour is then reached as
        // nearly as that black allows); otherwise the search may move the black to other levels.
        const bool held = map.HasFixedBlack() != 0;
        const double x = held ? std::clamp(map.GetBlack(), 0.0, 1.0) : 1.0;
        // The setting stays in clusters_ between calls, so it is written in both directions;
        // otherwise one held black would affect later conversions.
        s2s_set_no_level_search(clusters_, held ? 1 : 0);
        double dev[4];
        d = s2s_convert(clusters_, xyz, x, dev);
        // A negative difference signals failure. The result is still in the local array, so device
        // is unchanged.
        if (d < 0)
            return -1;
        std::copy(dev, dev + n_, device);
        // The clusters work at the nearest of 256 black levels; the held black is handed back
        // exactly as asked.
        if (held && n_ == 4)
            device[black_ >= 0 && black_ < 4 ? black_ : 3] = x;
    } else {
        d = MinimiseAll(map, xyz, device);
    }
    // A colour reproduced within 0.5 counts as reached (a minimisation always reports its
    // small remaining difference).
    double q = d > 0.5 ? -d : 0;
    if (q < -0.1 && map.GetGamutMapping() != 0 && n_ > 2) {
        // The mapped values go into their own buffer because device is passed in as the unmapped
        // result. They replace it only if the mapping succeeds; otherwise the first result and its
        // quality stand.
        std::vector<double> mapped_dev(static_cast<size_t>(n_));
        double mapped[3], q2 = q;
        if (XYZToDevGamutMapped(map, xyz, mapped, device, mapped_dev.data(), q, &q2) == 0) {
            std::copy(mapped_dev.begin(), mapped_dev.end(), device);
            q = q2;
        }
    }
    if (quality)
        *quality = q;
    return 0;
}

int32_t TXYZ2DevS2SMethod::IsInGamut(const double *xyz)
{
    if (status_ != 0 || !xyz)
        return 0;
    if (clusters_)
        return s2s_in_gamut(clusters_, xyz);
    TMap map(black_, 0, 1, 0, 1.0, n_, 3, 0);
    std::vector<double> d(static_cast<size_t>(n_));
    // Uses the same 0.5 limit as XYZToDevice, so both agree on what counts as reached. Each query
    // costs a whole minimisation, and the device values found are dropped.
    return MinimiseAll(map, xyz, d.data()) <= 0.5 ? 1 : 0;
}

namespace {
// Carries the problem through the minimiser's untyped pointer. free translates parameter positions
// into channels: with six channels and black 3 held it is 0, 1, 2, 4, 5, so p[3] drives channel 4.
// Held channels keep their value in device throughout.
struct MinimiseContext {
    const TXYZ2DevMethod *method;
    const TLabSpace *space;
    double target[3];
    std::vector<int32_t> free;
    std::vector<double> device;
};

// Returns the squared colour difference to the target plus a penalty for leaving 0..1. As a side
// effect it leaves the clamped channel values in the context, which MinimiseAll reads afterwards.
double minimise_objective(void *context, void *, const double *p)
{
    auto *c = static_cast<MinimiseContext *>(context);
    double penalty = 0;
    for (size_t i = 0; i < c->free.size(); ++i) {
        const double v = p[i];
        const double cl = std::clamp(v, 0.0, 1.0);
        // The device model sees clamped values, so beyond the range the colour stops changing and
        // only this term pushes the search back. An overshoot to 1.02 adds 0.02 * 0.02 * 10000 =
        // 4, as much as a colour difference of 2.
        penalty += (v - cl) * (v - cl) * 1e4;
        c->device[size_t(c->free[i])] = cl;
    }
    double xyz[3], lab[3];
    c->method->DeviceToXYZ(c->device.data(), xyz);
    c->space->XYZToLab(xyz, lab);
    return DeltaESquared(lab, c->target, 0) + penalty;
}
} // namespace

// Searches all channels that are not held for the closest colour, starting from the middle of the
// range, and returns the remaining difference.
double TXYZ2DevS2SMethod::MinimiseAll(const TMap &map, const double *xyz, double *device)
{
    TLabSpace space(blank_);
    MinimiseContext ctx{this, &space, {}, {}, std::vector<double>(size_t(n_), 1.0)};
    space.XYZToLab(xyz, ctx.target);
    for (int32_t c = 0; c < n_; ++c) {
        if (c == black_ && map.HasFixedBlack())
            ctx.device[size_t(c)] = std::clamp(map.GetBlack(), 0.0, 1.0);
        else
            ctx.free.push_back(c);
    }
    std::vector<double> p(ctx.free.size(), 0.5);
    unsigned iterations = 0;
    double value = 0;
    // With one channel that is also the held black there is nothing to vary; the evaluation below
    // then just measures that single colour.
    if (!p.empty())
        condirmin(p.data(), int(p.size()), 1e-8, &iterations, &value, minimise_objective, &ctx, nullptr);
    // Evaluated once more at the final point, because the minimiser may have tried other points
    // last. This makes ctx.device and value belong to p.
    value = minimise_objective(&ctx, nullptr, p.data());
    std::copy(ctx.device.begin(), ctx.device.end(), device);
    // The objective is squared, so a value of 9 is returned as a difference of 3, comparable with
    // the 0.5 limit used by the callers.
    return std::sqrt(std::max(value, 0.0));
}

// ---- four-channel method ---------------------------------------------------------------------------

TXYZ2Dev4Chan::TXYZ2Dev4Chan(TLibraryRef library, const char *illuminant, const TObserver *observer,
                             const TMeasGeom *geometry, int32_t n, int32_t black_channel, void *callback_data,
                             int32_t mode, TXYZ2DevPlainCallback callback, int32_t second_setting, const TClgGrid &grid)
    : TXYZ2DevMethod(library, illuminant, observer, geometry, n, black_channel, callback_data, mode, callback)
{
    second_setting_ = second_setting;
    // The library reference is copied to the base rather than moved, since it is needed again
    // here. At most three channels are looked up; a fourth is left to the black handling.
    lookup_ = std::make_unique<TXYZ2DevClgMethod>(library, illuminant, observer, geometry, n, black_channel,
                                                  callback_data, mode, callback, second_setting, std::min(n, 3), grid);
}

TXYZ2Dev4Chan::TXYZ2Dev4Chan(TLibraryRef library, TProc *process, const char *illuminant, const TObserver *observer,
                             const TMeasGeom *geometry, int32_t first_setting, int32_t n, int32_t black_channel,
                             int32_t mode, int32_t second_setting, TXYZ2DevProcessCallback callback,
                             const std::vector<int32_t> &channel_map, const TClgGrid &grid)
    : TXYZ2DevMethod(library, process, illuminant, observer, geometry, first_setting, n, black_channel, mode,
                     second_setting, callback, channel_map)
{
    lookup_ = std::make_unique<TXYZ2DevClgMethod>(library, process, illuminant, observer, geometry, first_setting, n,
                                                  black_channel, mode, second_setting, callback, channel_map,
                                                  std::min(n, 3), grid);
}

TXYZ2Dev4Chan::TXYZ2Dev4Chan(TLibraryRef library, TProc *process, const char *illuminant, const TObserver *observer,
                             const TMeasGeom *geometry, int32_t first_setting, int32_t n, int32_t black_channel,
                             int32_t mode, int32_t second_setting, TXYZ2DevProcessCallback callback,
                             const std::vector<int32_t> &channel_map, std::vector<double> extra,
                             std::vector<std::vector<double>> levels, uint8_t flag1, uint8_t flag2,
                             const TClgGrid &grid)
    : TXYZ2DevMethod(library, process, illuminant, observer, geometry, first_setting, n, black_channel, mode,
                     second_setting, callback, channel_map),
      extra_(std::move(extra)), levels_(std::move(levels)), flag1_(flag1), flag2_(flag2)
{
    // Points at the member, as the levels parameter has already been moved from. The lookup method
    // copies the list, and its channels all share this first one.
    lookup_ = std::make_unique<TXYZ2DevClgMethod>(library, process, illuminant, observer, geometry, first_setting, n,
                                                  black_channel, mode, second_setting, callback, channel_map,
                                                  std::min(n, 3), grid, levels_.empty() ? nullptr : &levels_[0]);
}

TXYZ2Dev4Chan::~TXYZ2Dev4Chan() = default;

// Picks the lookup method when the map has no black mode and the cluster method otherwise. The
// cluster method is built on first demand and kept. The pointer returned stays owned by this
// object.
TXYZ2DevMethod *TXYZ2Dev4Chan::Choose(const TMap &map)
{
    if (!map.GetBlackMode())
        return lookup_.get();
    if (!s2s_) {
        // Extra data and levels are passed as copies, so the members remain intact. flag1_ becomes
        // the search-window switch and flag2_ the rounding.
        if (process_ && proc_cb_ && (!extra_.empty() || !levels_.empty()))
            s2s_ = std::make_unique<TXYZ2DevS2SMethod>(
                GetLibrary(), process_, illuminant_, observer_.get(), geometry_.get(), first_setting_, n_, black_,
                mode_, second_setting_, proc_cb_, channel_map_, extra_, levels_, flag1_, flag2_);
        else if (process_ && proc_cb_)
            s2s_ = std::make_unique<TXYZ2DevS2SMethod>(GetLibrary(), process_, illuminant_, observer_.get(),
                                                       geometry_.get(), first_setting_, n_, black_, mode_,
                                                       second_setting_, proc_cb_, channel_map_);
        else
            s2s_ = std::make_unique<TXYZ2DevS2SMethod>(GetLibrary(), illuminant_, observer_.get(), geometry_.get(), n_,
                                                       black_, data_, mode_, plain_);
    }
    // A cluster method that failed to set up is kept, so later calls get null again without
    // another attempt. The lookup method is not checked here; it reports its own status when used.
    return s2s_->Status() == 0 ? s2s_.get() : nullptr;
}

int32_t TXYZ2Dev4Chan::Convert(const TMap &map, const double *xyz, double *device, double *quality)
{
    TXYZ2DevMethod *m = Choose(map);
    if (!m)
        return -1;
    return m->XYZToDevice(map, xyz, device, quality) == 0 ? 0 : -1;
}

// Takes the nearest colour first. If that misses, it tries gamut mapping where the map asks for
// it, and for large misses it moves over to a second conversion that keeps the hue in the lookup
// method. Only a failure of the first conversion returns -1.
int32_t TXYZ2Dev4Chan::XYZToDevice(const TMap &map, const double *xyz, double *device, double *quality)
{
    TMap first = map_like(map, 1, map.GetGamutMapping(), n_);
    first.SetBlack(map.GetBlack());
    std::vector<double> d1(static_cast<size_t>(n_));
    double q = 0;
    if (Convert(first, xyz, d1.data(), &q) != 0)
        return -1;
    std::copy(d1.begin(), d1.end(), device);
    if (quality)
        *quality = q;
    if (q < -0.1 && first.GetGamutMapping() != 0 && n_ > 2) {
        std::vector<double> d2(static_cast<size_t>(n_));
        double q2 = q, mapped[3];
        // On success the mapped result is final and the blending below is skipped. If mapping
        // fails, d1 is still the nearest result and the blending may use it.
        if (XYZToDevGamutMapped(first, xyz, mapped, d1.data(), d2.data(), q, &q2) == 0) {
            std::copy(d2.begin(), d2.end(), device);
            if (quality)
                *quality = q2;
            return 0;
        }
    }
    if (n_ > 2 && q < -20) {
        // Mode 0 selects the hue plane in the lookup method, and gamut mapping is set to 1
        // whatever the map asked for.
        TMap second = map_like(first, 0, 1, n_);
        second.SetBlack(map.GetBlack());
        std::vector<double> d2(static_cast<size_t>(n_));
        double q2 = 0;
        if (q < -50) {
            // Beyond -50 the second result is used alone. If it fails, the nearest result already
            // in device remains.
            if (Convert(second, xyz, d2.data(), &q2) == 0) {
                std::copy(d2.begin(), d2.end(), device);
                if (quality)
                    *quality = q2;
            }
        } else if (Convert(second, xyz, d2.data(), &q2) == 0) {
            // The weight rises from 0 at q = -20 to 1 at q = -50, so the output does not jump at
            // either limit. For q = -35 it is 0.5: channel values 0.2 and 0.6 give 0.4, and a q2
            // of -41 gives a quality of -38.
            const double w = -(q + 20) / 30;
            for (int32_t c = 0; c < n_; ++c)
                device[c] = d1[size_t(c)] + w * (d2[size_t(c)] - d1[size_t(c)]);
            if (quality)
                *quality = q + w * (q2 - q);
        }
    }
    return 0;
}

// The probe map serves only to choose the method and is not passed on. If no method is usable the
// answer is 0, the same as for a colour outside the gamut.
int32_t TXYZ2Dev4Chan::IsInGamut(const double *xyz)
{
    TMap probe(0, 0, 1, 0, 0, n_, 0, 0);
    TXYZ2DevMethod *m = Choose(probe);
    return m ? m->IsInGamut(xyz) : 0;
}

// Goes to the same method Convert would use for this map, so mapping and conversion work on the
// same device model; -1 means none was usable.
int32_t TXYZ2Dev4Chan::GamutMap(const TMap &map, const double *xyz, double *device, double *quality)
{
    TXYZ2DevMethod *m = Choose(map);
    return m ? m->GamutMap(map, xyz, device, quality) : -1;
}

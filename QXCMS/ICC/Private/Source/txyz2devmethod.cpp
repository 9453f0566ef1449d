// XYZ-to-device method base: callbacks, blank XYZ, gamut mapping, hue outline, black point.
#include "txyz2devmethod.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// The blank's XYZ is measured here, once, with every channel at 1 (no ink). It stays unmeasured
// when the callback or its data is null or n is not positive.
TXYZ2DevMethod::TXYZ2DevMethod(TLibraryRef library, const char *illuminant, const TObserver *observer,
                               const TMeasGeom *geometry, int32_t n, int32_t black_channel, void *callback_data,
                               int32_t mode, TXYZ2DevPlainCallback callback)
    : TCMSObj(std::move(library)), illuminant_(illuminant), n_(n), data_(callback_data), plain_(callback), mode_(mode),
      black_(black_channel)
{
    // Observer and geometry are copied, so the caller's objects need not outlive this one; a null
    // argument leaves the member empty.
    if (observer)
        observer_ = std::make_unique<TObserver>(*observer);
    if (geometry)
        geometry_ = std::make_unique<TMeasGeom>(*geometry);
    if (callback_data && callback && n > 0) {
        std::vector<double> ones(size_t(n), 1.0);
        callback(callback_data, illuminant, ones.data(), blank_, mode);
    }
}

TXYZ2DevMethod::TXYZ2DevMethod(TLibraryRef library, TProc *process, const char *illuminant, const TObserver *observer,
                               const TMeasGeom *geometry, int32_t first_setting, int32_t n, int32_t black_channel,
                               int32_t mode, int32_t second_setting, TXYZ2DevProcessCallback callback,
                               const std::vector<int32_t> &channel_map)
    : TCMSObj(std::move(library)), illuminant_(illuminant), n_(n), process_(process), proc_cb_(callback),
      first_setting_(first_setting), second_setting_(second_setting), mode_(mode), black_(black_channel),
      channel_map_(channel_map)
{
    if (observer)
        observer_ = std::make_unique<TObserver>(*observer);
    if (geometry)
        geometry_ = std::make_unique<TMeasGeom>(*geometry);
    if (process && callback && n > 0) {
        std::vector<double> ones(size_t(n), 1.0);
        std::vector<int32_t> map = channel_map;
        // Only this local map turns -2 into -1 for the blank measurement. channel_map_ keeps its
        // -2 entries, and DeviceToXYZ passes those on.
        for (int32_t &c : map)
            if (c == -2)
                c = -1;
        callback(process, illuminant, observer_.get(), geometry_.get(), ones.data(), blank_, mode, map);
    }
}

TXYZ2DevMethod::~TXYZ2DevMethod() = default;

int32_t TXYZ2DevMethod::DeviceToXYZ(const double *device, double *xyz) const
{
    // The process callback takes precedence over the plain one; with neither set the result is -1
    // and xyz is left untouched.
    if (process_ && proc_cb_)
        return proc_cb_(process_, illuminant_, observer_.get(), geometry_.get(), device, xyz, mode_, channel_map_);
    if (plain_)
        return plain_(data_, illuminant_, device, xyz, mode_);
    return -1;
}

int32_t TXYZ2DevMethod::DeviceVectorToXYZ(const std::vector<double> &device, double *xyz) const
{
    // The vector's length is not checked, so it must hold a value for each of the n_ channels.
    return DeviceToXYZ(device.data(), xyz);
}

int32_t TXYZ2DevMethod::XYZToDevice(const TMap &map, const double *xyz, double *device, double *quality)
{
    // The base forms adapt the result form to each other; a subclass overrides one of them.
    if (depth_ > 0)
        return -1;
    // depth_ is shared with XYZToDeviceVector. If a subclass overrides neither form, the second
    // base call finds depth_ at 1 and returns -1 instead of recursing forever.
    ++depth_;
    std::vector<double> v(size_t(std::max(n_, 0)));
    const int32_t r = XYZToDeviceVector(map, xyz, v, quality);
    --depth_;
    // The caller's array is written only on success.
    if (r == 0)
        std::copy(v.begin(), v.end(), device);
    return r;
}

int32_t TXYZ2DevMethod::XYZToDeviceVector(const TMap &map, const double *xyz, std::vector<double> &device,
                                          double *quality)
{
    if (depth_ > 0)
        return -1;
    ++depth_;
    // Sized before the call because the array form writes through a bare pointer and cannot grow
    // the vector.
    device.assign(size_t(std::max(n_, 0)), 0.0);
    const int32_t r = XYZToDevice(map, xyz, device.data(), quality);
    --depth_;
    return r;
}

int32_t TXYZ2DevMethod::GamutMap(const TMap &map, const double *xyz, double *device, double *quality)
{
    std::vector<double> first(size_t(std::max(n_, 1)));
    double q = 0;
    // The first conversion runs on a copy with gamut mapping off, giving the mapper an unmapped
    // starting point and its difference q. The caller's map keeps its technique for the second
    // step.
    TMap plain(map);
    plain.SetGamutMapping(0);
    if (XYZToDevice(plain, xyz, first.data(), &q) != 0)
        return -1;
    // q2 starts as q, so quality still gets the first difference if the mapper leaves its output
    // unset.
    double mapped[3], q2 = q;
    const int32_t r = XYZToDevGamutMapped(map, xyz, mapped, first.data(), device, q, &q2);
    if (quality)
        *quality = q2;
    return r;
}

int32_t TXYZ2DevMethod::XYZToDevGamutMapped(const TMap &map, const double *xyz, double *mapped_xyz,
                                            const double *first_device, double *device, double diff, double *diff_out,
                                            uint8_t flag1, void *pointer, int32_t value, uint8_t flag2)
{
    const int32_t technique = map.GetGamutMapping();
    // The mapper is kept between calls and replaced only when the technique it reports differs
    // from the map's. Technique 1 selects the focus mapper, any other value the closest one.
    if (!mapper_ || mapper_->GetTechnique() != technique) {
        mapper_.reset();
        if (technique == 1)
            mapper_ = std::make_unique<TGamutMapFocus>(GetLibrary(), this);
        else
            mapper_ = std::make_unique<TGamutMapClosest>(GetLibrary(), this);
    }
    if (mapper_->MapIntoGamut(map, xyz, mapped_xyz, first_device, device, diff, diff_out, flag1, pointer, value,
                              flag2) == 0)
        return 0;
    // When the chosen mapper fails, a temporary closest mapper works from the same inputs and
    // writes to the same outputs. The return value 1 tells the caller that this fallback ran.
    TGamutMapClosest closest(GetLibrary(), this);
    closest.MapIntoGamut(map, xyz, mapped_xyz, first_device, device, diff, diff_out, flag1, pointer, value, flag2);
    return 1;
}

int32_t TXYZ2DevMethod::GetHueOutline(std::vector<std::array<double, 3>> &out, const TLabSpace &space)
{
    std::vector<int32_t> all(size_t(std::max(n_, 0)));
    for (int32_t i = 0; i < n_; ++i)
        all[size_t(i)] = i;
    return HueOutline(all, out, space);
}

// Black takes part here, whereas HueOutline drops it.
int32_t TXYZ2DevMethod::GetBlackPoint(double *lab, const TLabSpace &space)
{
    std::vector<int32_t> all(size_t(std::max(n_, 0)));
    for (int32_t i = 0; i < n_; ++i)
        all[size_t(i)] = i;
    return BlackPoint(all, lab, space);
}

// Points are appended to out, which is not cleared; a return of -1 adds none. Channel numbers
// index dev directly and must lie in 0 to n_ - 1.
int32_t TXYZ2DevMethod::HueOutline(const std::vector<int32_t> &channels, std::vector<std::array<double, 3>> &out,
                                   const TLabSpace &space)
{
    std::vector<int32_t> ch;
    for (int32_t c : channels)
        if (c != black_)
            ch.push_back(c);
    // Fewer than three primaries cannot form a polygon around the neutral axis.
    if (ch.size() <= 2)
        return -1;
    std::vector<double> dev(size_t(n_), 1.0);
    struct Primary {
        int32_t channel;
        double lhc[3];
        double a, b;
    };
    std::vector<Primary> prim;
    for (int32_t c : ch) {
        dev[size_t(c)] = 0;
        double xyz[3], lab[3];
        DeviceToXYZ(dev.data(), xyz);
        dev[size_t(c)] = 1;
        space.XYZToLab(xyz, lab);
        Primary p{c, {}, lab[1], lab[2]};
        LabToLhC(lab, p.lhc);
        // Insert after every earlier primary of equal or smaller hue.
        auto at = std::upper_bound(prim.begin(), prim.end(), p.lhc[1],
                                   [](double h, const Primary &q) { return h < q.lhc[1]; });
        prim.insert(at, p);
    }
    // Does the polygon of the primaries (in hue order) hold the neutral axis?
    bool inside = false;
    for (size_t i = 0; i < prim.size(); ++i) {
        const Primary &p = prim[i], &q = prim[(i + 1) % prim.size()];
        // Even-odd test along the negative a* axis. An edge from (a -40, b 30) to (-20, -10)
        // crosses b = 0 at -40 + 20 * 0.75 = -25, so it toggles inside. Differing signs also keep
        // the divisor from being 0.
        if ((p.b < 0) != (q.b < 0)) {
            const double a = p.a + (q.a - p.a) * (0 - p.b) / (q.b - p.b);
            if (a < 0)
                inside = !inside;
        }
    }
    if (!inside)
        return -1;
    const size_t k = prim.size();
    for (size_t i = 0; i < k; ++i) {
        const Primary &p = prim[i];
        out.push_back({p.lhc[0], p.lhc[1], p.lhc[2]});
        dev[size_t(p.channel)] = 0;
        // With this primary at full ink, the previous and then the next neighbour in hue order is
        // stepped from 0.1 to 0.9. Each primary thus adds 1 + 2 * 9 = 19 points, 57 for three.
        // Adding k before subtracting 1 keeps the unsigned index from wrapping at i = 0.
        for (int32_t neighbour : {prim[(i + k - 1) % k].channel, prim[(i + 1) % k].channel}) {
            for (int s = 1; s <= 9; ++s) {
                dev[size_t(neighbour)] = s / 10.0;
                double xyz[3], lab[3], lhc[3];
                DeviceToXYZ(dev.data(), xyz);
                space.XYZToLab(xyz, lab);
                LabToLhC(lab, lhc);
                out.push_back({lhc[0], lhc[1], lhc[2]});
            }
            // Back to no ink, so that the next ramp mixes two channels only.
            dev[size_t(neighbour)] = 1;
        }
        dev[size_t(p.channel)] = 1;
    }
    return 0;
}

int32_t TXYZ2DevMethod::BlackPoint(const std::vector<int32_t> &channels, double *lab, const TLabSpace &space)
{
    const size_t m = channels.size();
    // The search doubles with each channel; 24 already means 16,777,216 evaluations. The cap also
    // keeps the shift below within 32 bits.
    if (m > 24)
        return -1;
    std::vector<double> dev(size_t(n_), 1.0);
    double best = HUGE_VAL;
    for (uint32_t combo = 0; combo < (1u << m); ++combo) {
        // Bit i set puts channels[i] at full ink: combo 5 (binary 101) inks the first and third.
        // Combo 0 is the blank, so lab can be filled even from an empty list.
        for (size_t i = 0; i < m; ++i)
            dev[size_t(channels[i])] = (combo >> i) & 1 ? 0.0 : 1.0;
        double xyz[3], l[3];
        DeviceToXYZ(dev.data(), xyz);
        space.XYZToLab(xyz, l);
        // Squared distance from Lab 0, 0, 0, so colour cast counts as well as lightness: L* 20
        // neutral (400) beats L* 10 with a* 20 (500). On a tie the earlier combination stays.
        const double d = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
        if (d < best) {
            best = d;
            std::memcpy(lab, l, sizeof l);
        }
    }
    return 0;
}

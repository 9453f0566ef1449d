// Base of the methods that invert a device model (XYZ to device values): the device-to-XYZ
// callback of the process being inverted, the observing conditions, the XYZ of the blank
// device, the gamut-mapping strategy, the hue outline of the primaries and the black point.
#pragma once

#include "tcolorimetry.h"
#include "tobj.h"
#include "tgamutmap.h"
#include "tprocfac.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TXYZ2DevMethod;

using TXYZ2DevPlainCallback = int32_t (*)(void *data, const char *illuminant, const double *device, double *xyz,
                                          int32_t mode);
using TXYZ2DevProcessCallback = int32_t (*)(TProc *process, const char *illuminant, const TObserver *observer,
                                            const TMeasGeom *geometry, const double *device, double *xyz, int32_t mode,
                                            const std::vector<int32_t> &channel_map);

class TXYZ2DevMethod : public TCMSObj {
public:
    TXYZ2DevMethod(TLibraryRef library, const char *illuminant, const TObserver *observer, const TMeasGeom *geometry,
                   int32_t n, int32_t black_channel, void *callback_data, int32_t mode, TXYZ2DevPlainCallback callback);
    TXYZ2DevMethod(TLibraryRef library, TProc *process, const char *illuminant, const TObserver *observer,
                   const TMeasGeom *geometry, int32_t first_setting, int32_t n, int32_t black_channel, int32_t mode,
                   int32_t second_setting, TXYZ2DevProcessCallback callback, const std::vector<int32_t> &channel_map);
    ~TXYZ2DevMethod() override;

    // quality: 0 when reached, negative growing with the distance outside the reachable colours.
    virtual int32_t XYZToDevice(const TMap &map, const double *xyz, double *device, double *quality);
    virtual int32_t XYZToDeviceVector(const TMap &map, const double *xyz, std::vector<double> &device, double *quality);
    virtual int32_t IsInGamut(const double *) { return 0; }
    // A plain inversion followed, for a colour outside the gamut, by the gamut mapping of the
    // map's technique; 0 when mapped, 1 when the plain result was kept.
    virtual int32_t GamutMap(const TMap &map, const double *xyz, double *device, double *quality);
    // Maps a colour with the held mapper (made or replaced for the record's technique: focus
    // for 1, closest otherwise); when the focus mapping fails the closest mapping fills the
    // outputs and the result is 1. Arguments as TGamutMap::MapIntoGamut.
    int32_t XYZToDevGamutMapped(const TMap &map, const double *xyz, double *mapped_xyz, const double *first_device,
                                double *device, double diff, double *diff_out, uint8_t flag1 = 0,
                                void *pointer = nullptr, int32_t value = 0, uint8_t flag2 = 0);
    // The same operations under the names the gamut mappers use.
    int32_t XYZToDev(const TMap &map, const double *xyz, double *device, double *diff, uint8_t = 0, void * = nullptr,
                     int32_t = 0, uint8_t = 0)
    {
        return XYZToDevice(map, xyz, device, diff);
    }
    int32_t DevToXYZ(const double *device, double *xyz) const { return DeviceToXYZ(device, xyz); }
    int32_t GetHueRing(std::vector<std::array<double, 3>> &out, const TLabSpace &space)
    {
        return GetHueOutline(out, space);
    }
    int32_t GetDarkestCorner(double *lab, const TLabSpace &space) { return GetBlackPoint(lab, space); }
    TGamutMap *HeldGamutMap() const { return mapper_.get(); }
    // (L, hue, chroma) triples of the primaries and their mixtures; -1 when the primaries do
    // not surround the neutral axis.
    virtual int32_t GetHueOutline(std::vector<std::array<double, 3>> &out, const TLabSpace &space);
    virtual int32_t GetBlackPoint(double *lab, const TLabSpace &space);

    int32_t DeviceToXYZ(const double *device, double *xyz) const;
    int32_t DeviceVectorToXYZ(const std::vector<double> &device, double *xyz) const;
    int32_t Channels() const { return n_; }
    int32_t BlackChannel() const { return black_; }
    const double *BlankXYZ() const { return blank_; }
    int32_t Status() const { return status_; }
    const TObserver *Observer() const { return observer_.get(); }
    const char *IlluminantName() const { return illuminant_; }

protected:
    int32_t HueOutline(const std::vector<int32_t> &channels, std::vector<std::array<double, 3>> &out,
                       const TLabSpace &space);
    int32_t BlackPoint(const std::vector<int32_t> &channels, double *lab, const TLabSpace &space);

    const char *illuminant_;
    std::unique_ptr<TObserver> observer_;
    std::unique_ptr<TMeasGeom> geometry_;
    int32_t n_;
    void *data_ = nullptr;
    TProc *process_ = nullptr;
    double blank_[3] = {};
    TXYZ2DevPlainCallback plain_ = nullptr;
    TXYZ2DevProcessCallback proc_cb_ = nullptr;
    int32_t first_setting_ = 5, second_setting_ = -1;
    int32_t mode_;
    int32_t black_;
    std::vector<int32_t> channel_map_;
    std::unique_ptr<TGamutMap> mapper_;
    int32_t status_ = 0;
    int depth_ = 0; // guards the base forms that call each other
};

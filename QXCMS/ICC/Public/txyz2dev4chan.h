// XYZ-to-device methods built on the base TXYZ2DevMethod:
//  - TXYZ2DevClgMethod: nearest-neighbour lookup in a Lab colour-lookup grid filled by
//    sampling the lookup channels (direct, constant-hue or constant-lightness lookups);
//  - TXYZ2DevS2SMethod: separation-to-separation clusters with the black held;
//  - TXYZ2Dev4Chan: the four-channel inversion that combines both and blends their results
//    for colours outside the reachable range.
#pragma once

#include "txyz2devmethod.h"

#include <memory>
#include <vector>

struct clg;
struct s2s_cl;

struct TClgGrid {
    double Lmin = 0, Lmax = 100, Lstep = 0.25;
    double amin = -500, amax = 500, astep = 0.25;
    double bmin = -200, bmax = 200, bstep = 0.25;
};

class TXYZ2DevClgMethod : public TXYZ2DevMethod {
public:
    TXYZ2DevClgMethod(TLibraryRef library, const char *illuminant, const TObserver *observer, const TMeasGeom *geometry,
                      int32_t n, int32_t black_channel, void *callback_data, int32_t mode,
                      TXYZ2DevPlainCallback callback, int32_t second_setting, int32_t lookup_channels,
                      const TClgGrid &grid, const std::vector<double> *levels = nullptr);
    TXYZ2DevClgMethod(TLibraryRef library, TProc *process, const char *illuminant, const TObserver *observer,
                      const TMeasGeom *geometry, int32_t first_setting, int32_t n, int32_t black_channel, int32_t mode,
                      int32_t second_setting, TXYZ2DevProcessCallback callback, const std::vector<int32_t> &channel_map,
                      int32_t lookup_channels, const TClgGrid &grid, const std::vector<double> *levels = nullptr);
    ~TXYZ2DevClgMethod() override;
    int32_t XYZToDevice(const TMap &map, const double *xyz, double *device, double *quality) override;
    int32_t IsInGamut(const double *xyz) override;
    int32_t GetHueOutline(std::vector<std::array<double, 3>> &out, const TLabSpace &space) override;
    int32_t GetBlackPoint(double *lab, const TLabSpace &space) override;
    const std::vector<int32_t> &LookupChannels() const { return lookup_; }

private:
    void Setup(int32_t lookup_channels, const std::vector<double> *levels);
    bool Fill(double black, bool black_fixed);

    std::vector<int32_t> lookup_;
    std::vector<double> levels_;
    TClgGrid grid_;
    std::unique_ptr<TLabSpace> lab_;
    clg *clg_ = nullptr;
    double filled_black_ = -1;
    bool filled_fixed_ = false;
};

// Inversion by separation-to-separation clusters: the black (or, without one, the last of four
// channels) is held at the map's fixed black amount while the other channels come from level
// lookups of the device; destinations of up to three channels, and of more than four, are
// inverted by minimisation.
class TXYZ2DevS2SMethod : public TXYZ2DevMethod {
public:
    TXYZ2DevS2SMethod(TLibraryRef library, const char *illuminant, const TObserver *observer, const TMeasGeom *geometry,
                      int32_t n, int32_t black_channel, void *callback_data, int32_t mode,
                      TXYZ2DevPlainCallback callback);
    TXYZ2DevS2SMethod(TLibraryRef library, TProc *process, const char *illuminant, const TObserver *observer,
                      const TMeasGeom *geometry, int32_t first_setting, int32_t n, int32_t black_channel, int32_t mode,
                      int32_t second_setting, TXYZ2DevProcessCallback callback,
                      const std::vector<int32_t> &channel_map);
    // With the extra array and sample-level arrays of the calling method: the level lookups
    // take as many grid points per channel as the first level array has; search_window_30
    // limits the level search to 30 levels either side, rounding rounds results to 1/255.
    TXYZ2DevS2SMethod(TLibraryRef library, TProc *process, const char *illuminant, const TObserver *observer,
                      const TMeasGeom *geometry, int32_t first_setting, int32_t n, int32_t black_channel, int32_t mode,
                      int32_t second_setting, TXYZ2DevProcessCallback callback, const std::vector<int32_t> &channel_map,
                      std::vector<double> extra, std::vector<std::vector<double>> levels, uint8_t search_window_30,
                      uint8_t rounding);
    ~TXYZ2DevS2SMethod() override;
    int32_t XYZToDevice(const TMap &map, const double *xyz, double *device, double *quality) override;
    int32_t IsInGamut(const double *xyz) override;
    s2s_cl *Clusters() const { return clusters_; }
    const std::vector<double> &Extra() const { return extra_; }
    const std::vector<std::vector<double>> &Levels() const { return levels_; }

    // Grid points per channel of the level lookups unless the caller gives them.
    static constexpr int32_t kDefaultGrid = 17;

private:
    void Setup();
    // Processes of more than four channels: a minimisation of the colour difference over every
    // channel (the black held when the map fixes it); the remaining difference.
    double MinimiseAll(const TMap &map, const double *xyz, double *device);

    s2s_cl *clusters_ = nullptr;
    std::vector<double> extra_;
    std::vector<std::vector<double>> levels_;
    uint8_t window30_ = 0, rounding_ = 1;
};

class TXYZ2Dev4Chan : public TXYZ2DevMethod {
public:
    TXYZ2Dev4Chan(TLibraryRef library, const char *illuminant, const TObserver *observer, const TMeasGeom *geometry,
                  int32_t n, int32_t black_channel, void *callback_data, int32_t mode, TXYZ2DevPlainCallback callback,
                  int32_t second_setting, const TClgGrid &grid = TClgGrid());
    TXYZ2Dev4Chan(TLibraryRef library, TProc *process, const char *illuminant, const TObserver *observer,
                  const TMeasGeom *geometry, int32_t first_setting, int32_t n, int32_t black_channel, int32_t mode,
                  int32_t second_setting, TXYZ2DevProcessCallback callback, const std::vector<int32_t> &channel_map,
                  const TClgGrid &grid = TClgGrid());
    // With an extra array and a list of sample-level arrays (the lookup samples the first).
    TXYZ2Dev4Chan(TLibraryRef library, TProc *process, const char *illuminant, const TObserver *observer,
                  const TMeasGeom *geometry, int32_t first_setting, int32_t n, int32_t black_channel, int32_t mode,
                  int32_t second_setting, TXYZ2DevProcessCallback callback, const std::vector<int32_t> &channel_map,
                  std::vector<double> extra, std::vector<std::vector<double>> levels, uint8_t flag1 = 0,
                  uint8_t flag2 = 1, const TClgGrid &grid = TClgGrid());
    ~TXYZ2Dev4Chan() override;
    int32_t XYZToDevice(const TMap &map, const double *xyz, double *device, double *quality) override;
    int32_t IsInGamut(const double *xyz) override;
    int32_t GamutMap(const TMap &map, const double *xyz, double *device, double *quality) override;
    TXYZ2DevClgMethod *Lookup() const { return lookup_.get(); }

private:
    TXYZ2DevMethod *Choose(const TMap &map);
    int32_t Convert(const TMap &map, const double *xyz, double *device, double *quality);

    std::unique_ptr<TXYZ2DevClgMethod> lookup_;
    std::unique_ptr<TXYZ2DevS2SMethod> s2s_;
    std::vector<double> extra_;
    std::vector<std::vector<double>> levels_;
    uint8_t flag1_ = 0, flag2_ = 1;
};

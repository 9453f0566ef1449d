// Gamut mapping of the XYZ-to-device inversion methods: when a requested colour lies outside
// what a destination process can print, a mapper chooses the colour to print instead.
//  - TGamutMapFocus walks the colour at constant hue towards a focus point in a modified Lab
//    space until the inversion reproduces it, lifting dark saturated colours first and
//    cleaning small ink amounts afterwards;
//  - TGamutMapClosest asks the inversion for the plain closest colour.
// Mappers are made, held and called only by an inversion method (TXYZ2DevMethod).
//
// The modified Lab space comes from two tables of the colour database ("LabToModLab.dat" and
// "ModLabToLab.dat" in the read-only "cmn" folder), shared by all focus mappers of the process
// and loaded while at least one lives; without them the focus mapping works in plain Lab.
#pragma once

#include "tobj.h"
#include "tproc_records.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TXYZ2DevMethod;
class TLabSpace;
struct md_tetrad_t;

// (L, hue angle in radians in [0, 2 pi), chroma) of a Lab colour, and back.
void LabToLCh(const double *lab, double *lhc);
void LChToLab(const double *lhc, double *lab);

inline constexpr int32_t kModLabGridPoints = 51;
inline constexpr int32_t kModLabEntries = kModLabGridPoints * kModLabGridPoints * kModLabGridPoints;

class TGamutMap : public TCMSObj {
public:
    TGamutMap(TLibraryRef library, TXYZ2DevMethod *method, int32_t technique);
    ~TGamutMap() override = default;
    // Maps the requested XYZ into the gamut. diff is the signed difference the plain inversion
    // reported for it (0 or more: reproduced; negative: outside, its magnitude the remaining
    // difference); first_device (or null) the device values of that inversion. The last four
    // arguments go to the inversion unchanged. 0 done, 1 failed.
    virtual int32_t MapIntoGamut(const TMap &map, const double *xyz, double *mapped_xyz, const double *first_device,
                                 double *device, double diff, double *diff_out, uint8_t flag1, void *pointer,
                                 int32_t value, uint8_t flag2) = 0;
    int32_t GetTechnique() const { return technique_; }
    int32_t GetChannelCount() const { return channels_; }

protected:
    int32_t technique_;
    int32_t channels_;
    TXYZ2DevMethod *method_; // not owned
};

class TGamutMapClosest : public TGamutMap {
public:
    TGamutMapClosest(TLibraryRef library, TXYZ2DevMethod *method);
    int32_t MapIntoGamut(const TMap &map, const double *xyz, double *mapped_xyz, const double *first_device,
                         double *device, double diff, double *diff_out, uint8_t flag1, void *pointer, int32_t value,
                         uint8_t flag2) override;
};

class TGamutMapFocus : public TGamutMap {
public:
    TGamutMapFocus(TLibraryRef library, TXYZ2DevMethod *method);
    ~TGamutMapFocus() override;
    int32_t MapIntoGamut(const TMap &map, const double *xyz, double *mapped_xyz, const double *first_device,
                         double *device, double diff, double *diff_out, uint8_t flag1, void *pointer, int32_t value,
                         uint8_t flag2) override;

    // One Lab triple through the forward or inverse table: 0, or -1 (output = input) when the
    // tables are not loaded.
    static int32_t LabToModLab(const double *in, double *out);
    static int32_t ModLabToLab(const double *in, double *out);
    // Ink amounts (1 - value) below the thresholds of a mapping of strength x are removed or
    // ramped down in the first four of n channels.
    static void CleanSmallInks(double *device, int32_t n, double x);
    // Reads a table file; 0, 3 when missing, 2 when damaged (the table stays absent).
    static int32_t ReadModLabTable(const char *path, md_tetrad_t **table);
    // Live focus mappers (users of the shared tables) and whether the tables are loaded.
    static int32_t ModLabUsers();
    static bool ModLabLoaded();

    // Steps of the walk, exposed for tests.
    int32_t LiftDarkColour(const double *p, double *t);
    int32_t FocusDirection(const double *p, double *k);
    const std::array<double, 3> &LowestCusp() const { return low_; }
    // The reference white of the mapper's Lab space.
    const double *LabWhite() const;

private:
    void AcquireModLabTables();
    void ReleaseModLabTables();
    int32_t BuildHueRing();
    void FindWhiteAndBlack();
    int32_t CuspAtHue(const double *p, double *cusp);
    void ToXYZ(const double *t, double *xyz) const;

    std::unique_ptr<TLabSpace> space_;
    std::vector<std::array<double, 3>> ring_;
    bool ring_built_ = false;
    std::array<double, 3> white_{-1, 0, 0}, black_{-1, 0, 0}, low_{-1, 0, 0};
};

// Device-link refinement: a small, hand-editable correction applied to the ink values a
// device link computes. Each colour is split into fourteen region weights (light, dark and
// twelve hue regions); each ink moves by the weighted sum of its corrections per region.
//
// Stored as text: "[DeviceLinkRefinement14]", version, inks, (ink set), print process,
// regions, one "matrixvalue=" line per ink and region, "end=DeviceLinkRefinement14".
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

class TDevLinkRefinement {
public:
    static constexpr int32_t kRegions = 14;
    // Most inks a refinement may correct (and a file may declare).
    static constexpr int32_t kMaxInks = 8;

    explicit TDevLinkRefinement(int32_t inkSet);
    TDevLinkRefinement(const int32_t *matrix, int32_t inkSet);
    TDevLinkRefinement(const char *path, bool colorMixer);
    TDevLinkRefinement(const TDevLinkRefinement &) = default;
    TDevLinkRefinement &operator=(const TDevLinkRefinement &) = default;
    virtual ~TDevLinkRefinement() = default;

    bool Failed() const { return failed_ != 0; }
    int32_t GetNrOfInks() const { return inks_; }
    int32_t GetNrOfRegions() const { return regions_; }
    int32_t GetInkSet() const { return inkSet_; }
    double GetVersion() const { return version_; }
    // Region names by index ("Light", the twelve hue regions from "Blue" to "Cyan-Blue", "Dark").
    static const char *const regionNames[kRegions];
    static const char *GetRegionName(int32_t index);
    static void GetRegionColor(int32_t index, int32_t *red, int32_t *green, int32_t *blue);
    const int32_t *GetMatrix() const { return matrix_.empty() ? nullptr : matrix_.data(); }
    void SetMatrix(const int32_t *values);
    const char *GetFileExtension() const { return version_ >= 2.0 ? "dlr" : "devlinkref"; }
    int32_t GetRequiredVersion() const { return version_ >= 2.0 ? 711 : 79; }
    // 14 weights (0..100) of ink percentages (one byte per ink).
    void ComputeRegionWeights(const uint8_t *inks, uint8_t *weights) const;
    // Corrects one colour: values 1.0 no ink, 0.0 full ink; the refinement as user datum.
    static int32_t Refine(void *refinement, void *ignored, const double *in, double *out);
    int32_t Write(FILE *stream) const;
    int32_t ReadFile(const char *path);
    int32_t ReadColorMixerFile(const char *path);
    int32_t MapInkTypes();
    // Position in the ink order of the ink of type 0, 1, 2, 3, 4, 6 and 7; -1 for none.
    const int32_t *GetInkIndex() const { return inkIndex; }

private:
    // The text of a refinement file or of a colour mixer file (four inks, version 1.0).
    int32_t ReadText(const char *path, bool colorMixer);

    int32_t inks_ = 4;
    int32_t regions_ = kRegions;
    int32_t inkSet_ = 0;
    std::vector<int32_t> matrix_;
    int32_t inkIndex[7] = {0, 1, 2, 3, -1, -1, -1};
    int32_t failed_ = 0;
    double version_ = 1.0;
};

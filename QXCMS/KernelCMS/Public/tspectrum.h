// Spectral vocabulary of the colour kernel: spectra on the fixed 380..730 nm grid with
// their packed and text forms and densities, illuminants and their files, the illuminant
// list of a colour database, standard observers, measurement geometries and the correlated
// colour temperature.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int kSpectrumGridCount = 36;
constexpr double kSpectrumGridStart = 380.0;
constexpr double kSpectrumGridEnd = 730.0;
constexpr double kSpectrumGridStep = 10.0;
constexpr int kSpectrumMaxSamples = 1024;

class TSpectrum {
public:
    // Empty: kind 0, grid unset.
    TSpectrum();
    // 36 grid values.
    explicit TSpectrum(const double *grid);
    // N wavelengths (nm) and N values; resampled to the grid.
    TSpectrum(int32_t n, const double *wavelengths, const double *values);
    // Packed spectrum read from a word cursor bounded by end; *out receives the cursor
    // behind the data (or null on failure).
    TSpectrum(const uint8_t *cursor, const uint8_t *end, const uint8_t **out);
    // Packed values only; kind, N and wavelengths come from the reference.
    TSpectrum(const TSpectrum *reference, const uint8_t *cursor, const uint8_t *end, const uint8_t **out);
    // Text spectrum: N, N wavelengths, N values.
    explicit TSpectrum(const char *text);
    // Element-wise product of two grids.
    TSpectrum(const TSpectrum *a, const TSpectrum *b);
    TSpectrum(const TSpectrum &other);
    TSpectrum &operator=(const TSpectrum &other);
    virtual ~TSpectrum() = default;

    const double *GetValues(double *start = nullptr, double *end = nullptr, int32_t *count = nullptr) const;
    double GetStep() const { return kSpectrumGridStep; }
    int32_t Resample(double start, double end, int32_t n, double *out) const;
    // The 36 grid values of n samples (wavelengths in nm, any order; a wavelength given again
    // is ignored), as a spectrum made from them holds them, into grid, without making one;
    // false (grid untouched) when n is outside 1 to kSpectrumMaxSamples.
    static bool GridFromSamples(int32_t n, const double *wavelengths, const double *values, double *grid);
    const uint8_t *GetBinary(int32_t *size);
    const uint8_t *GetBinaryValues(const TSpectrum *reference, int32_t *size);
    void Clear();

    bool GridSet() const { return grid_[0] != -1.0; }
    int32_t Status() const { return status_; }
    int32_t Kind() const { return kind_; }
    int32_t SampleCount() const { return int32_t(wavelengths_.size()); }
    const std::vector<double> &Wavelengths() const { return wavelengths_; }
    const std::vector<double> &SampleValues() const { return samples_; }

private:
    void ResampleSamples();

    std::vector<uint8_t> packed_;
    std::vector<uint8_t> packed_values_;
    int32_t packed_size_ = 0;
    int32_t kind_ = 0;
    std::vector<double> wavelengths_;
    std::vector<double> samples_;
    double grid_[kSpectrumGridCount];
    int32_t status_ = 0;
};

int32_t SpectrumDot(const TSpectrum *a, const TSpectrum *b, double *out);
double SpectrumDistance(const TSpectrum *a, const TSpectrum *b);
// Densities of the four channels of a density standard (0..3) and the dominant channel.
int32_t SpectrumDensity(const TSpectrum *s, int32_t standard, double *densities, int32_t *dominant);
const char *const *DensityStandardNames();
double ScanDouble(const char **cursor);
int32_t ScanInt(const char **cursor);
bool IsNumberChar(char c);
// Packs n values (m x 2^e / 65535, little-endian); appends to out.
void PackValues(const double *values, int32_t n, std::vector<uint8_t> &out);

class TIlluminant : public TObj {
public:
    TIlluminant(const TSpectrum *spectrum, const char *name);
    explicit TIlluminant(const char *path);
    TIlluminant(const uint8_t *block, size_t size);
    ~TIlluminant() override;
    // 0; 2 without a path, 3 without spectrum or name or when the file would be longer than an
    // illuminant file may be (2048 bytes), 4 when it could not be written (the old file is kept).
    int32_t Write(const char *path) const;
    // Same illuminant: names equal byte for byte.
    bool IsSame(const TIlluminant *other) const { return other && name_ == other->name_; }

    int32_t Status() const { return status_; }
    const char *Name() const { return name_.c_str(); }
    const TSpectrum *Spectrum() const { return spectrum_; }

private:
    void ReadBlock(const uint8_t *block, size_t size);

    TSpectrum *spectrum_ = nullptr;
    int32_t status_ = 0;
    std::string name_;
};

class TIlluminantFactory : public TObjFac {
public:
    TIlluminantFactory() = default;
    ~TIlluminantFactory() override = default;
    TIlluminant *GetIlluminant(const char *name);
    TIlluminant *GetIlluminantByTemperature(double kelvin);
    int32_t LoadFolder(const char *folder);
    TIlluminant *AddFromSpectrum(const TSpectrum *spectrum, const char *name);
    TIlluminant *AddFromFile(const char *path);
    TIlluminant *AddFromMemory(const uint8_t *block, size_t size);
    int32_t Add(TIlluminant *illuminant);
    int32_t WriteIlluminant(const TIlluminant *illuminant, const char *path);
};

class TObserver {
public:
    explicit TObserver(int32_t kind = 0);
    explicit TObserver(const char *name);
    TObserver(const TObserver &other);
    TObserver &operator=(const TObserver &other);
    virtual ~TObserver() = default;

    const TSpectrum *GetXBar() const;
    const TSpectrum *GetYBar() const;
    const TSpectrum *GetZBar() const;
    int32_t SpectrumToXYZ(const TSpectrum *stimulus, const TSpectrum *illuminant, double *xyz) const;
    int32_t EmissionToXYZ(const TSpectrum *spectrum, double *xyz) const;
    static void GetNames(const char *const **names, int32_t *count);
    bool operator==(const TObserver &o) const { return kind_ == o.kind_; }
    bool operator!=(const TObserver &o) const { return kind_ != o.kind_; }

    int32_t Kind() const { return kind_; }
    int32_t Status() const { return status_; }
    const char *Name() const;

private:
    int32_t kind_ = 0;
    int32_t status_ = 0;
};

class TMeasGeom {
public:
    explicit TMeasGeom(int32_t index = 0);
    explicit TMeasGeom(const char *name);
    TMeasGeom(const TMeasGeom &other) = default;
    TMeasGeom &operator=(const TMeasGeom &other) = default;
    virtual ~TMeasGeom() = default;
    static void GetNames(const char *const **names, int32_t *count);
    static const char *NameOf(int32_t index);
    static int32_t IndexOf(const char *name);
    bool operator==(const TMeasGeom &o) const { return index_ == o.index_; }

    int32_t Index() const { return index_; }
    int32_t Status() const { return status_; }

private:
    int32_t index_ = 0;
    int32_t status_ = 0;
};

// Correlated colour temperature (Robertson); 0, or -1 when it cannot be determined.
int32_t ColourTemperature(const double *xyz, double *kelvin);

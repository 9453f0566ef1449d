// Process factory: registrations of processes (registration files of folder "cmn" and ICC
// profiles of folder "icc" of both trees), the standard spectral, XYZ and Lab processes, and
// the inversion parameter record TMap.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class TIlluminant;
class TObserver;
class TMeasGeom;

// What the colour database knows of a process without building its model: its kind text
// ("print", "mon", "spec", "xyz", "lab", ...), channel count, black channel, the device values
// of white (no ink) and of full black, and whether classic colour databases keep values in it.
// Registered processes take these from the items "type", "nrinks", "kink", "wenc", "benc" and
// "cdb_supp" of their topic in the process list; the colorimetric built-ins "lab", "lab_wp",
// "xyz" and "spec" have fixed descriptions.
struct TProcDescription {
    std::string type;
    int32_t nr_inks = 0;
    int32_t black_index = -1;
    double wenc = 0;
    double benc = 0;
    int32_t cdb_supp = 0;
};

class TProc : public TCMSObj {
public:
    enum Kind { Spectral, XYZ, Lab, Registered, ICC };
    // library: the database whose process factory owns the process (borrowed).
    TProc(TLibrary *library, std::string name, Kind kind, double temperature, std::string path = {},
          TProcDescription description = {})
        : TCMSObj(library), name_(std::move(name)), kind_(kind), temperature_(temperature), path_(std::move(path)),
          description_(std::move(description))
    {
        wenc = description_.wenc;
        benc = description_.benc;
    }
    const std::string &Name() const { return name_; }
    Kind GetKind() const { return kind_; }
    double Temperature() const { return temperature_; }
    const std::string &Path() const { return path_; }

    const char *GetName() const { return name_.c_str(); }
    // Base name of the process's files.
    const char *GetFileName() const { return name_.c_str(); }
    int32_t GetNrOfInks() const { return description_.nr_inks; }
    int32_t GetBlackIndex() const { return description_.black_index; }
    const TProcDescription &Description() const { return description_; }
    // Normalised device values (1 white, 0 black; Lab, XYZ and spectra as they are) to XYZ
    // under the illuminant and observer (the library's when none). 0, or -1 when the process
    // has no model that gives XYZ.
    int32_t DevToXYZ(const double *values, double *xyz, int32_t mode, const TIlluminant *illuminant,
                     const TObserver *observer, const TMeasGeom *geometry, int32_t flag);

    // White and black encodings: the device values of white (no ink) and of full black.
    double wenc = 0;
    double benc = 0;

private:
    std::string name_;
    Kind kind_;
    double temperature_;
    std::string path_;
    TProcDescription description_;
};

// One registration: a process name and the file that registers it.
struct TProcRegistration {
    std::string name;
    std::string file;
    bool read_only;
    bool icc;
    int64_t stamp;
    TProcDescription description;
};

class TProcFac : public TCMSObjFac {
public:
    TProcFac() = default;
    int32_t RegisterList(const char *file_name, const char *folder, int32_t read_only);
    // The process factory's own name of RegisterList.
    int32_t RegisterProcList(const char *file_name, const char *folder, int32_t read_only)
    {
        return RegisterList(file_name, folder, read_only);
    }
    int32_t RegisterICCFolder(const char *folder, int32_t read_only);
    TProc *GetProc(const char *name, const TProcRegistration *registration = nullptr);
    TProc *GetXYZProc(double temperature);
    TProc *GetLabProc(double temperature);
    int32_t Release(TObj *process) override { return TObjFac::Release(process); }
    int32_t ReleaseProc(TProc *process) { return Release(process); }
    bool NeedsSync();
    int32_t Reset() override;
    const std::vector<TProcRegistration> &Registrations() const { return registrations_; }

    // Queries by process name, answered from the registrations without building the process.
    // Names compare without ASCII case.
    // Description of a known process (registered or built in); false when unknown.
    bool Describe(const char *name, TProcDescription *out) const;
    // Stored spelling of a known process, null when unknown.
    const char *GetProcName(const char *name) const;
    int32_t GetNrOfInks(const char *name) const;
    int32_t GetBlackIndex(const char *name) const;
    // Encodings truncated to integers (0 for an unknown process).
    double GetWhiteEncoding(const char *name) const;
    double GetBlackEncoding(const char *name) const;
    int32_t IsCdbSupported(const char *name) const;
    // Kind text of a process, null when unknown.
    const char *GetKindText(const char *name) const;
    // Values of no ink and of full ink; -1 when the process is unknown or the two are equal.
    int32_t GetRange(const char *name, double *no_ink, double *full_ink) const;
    // Number of processes the factory lists (built-ins and registrations).
    int32_t GetNrOfProcs(int32_t *count) const;
    // Next process name after *iterator (0 starts): with a prefix only names starting with it
    // (without case), with only_supported only those with colour-database support; "klab" is
    // never listed. Null at the end.
    const char *NextProcName(int32_t *iterator, const char *prefix, int32_t only_supported) const;
    // Reads the registrations again from the files registered before; 0 or -1.
    int32_t LoadProcList();

private:
    TProc *Find(const std::string &name);
    const TProcRegistration *FindRegistration(const char *name) const;
    void AddRegistration(TProcRegistration r);

    struct ListSource {
        std::string file, folder;
        int32_t read_only;
        bool icc;
    };
    std::vector<TProcRegistration> registrations_;
    std::vector<ListSource> sources_;
};

// Parameters of one device inversion.
class TMap {
public:
    TMap(double first, double second, int32_t lookup_mode, int32_t s2s, double fifth, int32_t channels,
         double seventh, int32_t gamut_mode)
        : first_(first), second_(second), lookup_mode_(lookup_mode), s2s_(s2s), fifth_(fifth), channels_(channels),
          seventh_(seventh), gamut_mode_(gamut_mode)
    {
    }
    virtual ~TMap() = default;
    void SetBlack(double black)
    {
        black_ = black;
        black_fixed_ = true;
    }
    double GetBlack() const { return black_; }
    bool BlackFixed() const { return black_fixed_; }
    int32_t LookupMode() const { return lookup_mode_; }
    void SetLookupMode(int32_t m) { lookup_mode_ = m; }
    int32_t GamutMode() const { return gamut_mode_; }
    void SetGamutMode(int32_t m) { gamut_mode_ = m; }
    int32_t Channels() const { return channels_; }
    void SetChannels(int32_t n) { channels_ = n; }
    int32_t S2S() const { return s2s_; }
    void CopyFurther(const TMap &o)
    {
        extra_int_ = o.extra_int_;
        extra_a_ = o.extra_a_;
        extra_b_ = o.extra_b_;
    }
    double First() const { return first_; }
    double Second() const { return second_; }
    double Fifth() const { return fifth_; }
    double Seventh() const { return seventh_; }

private:
    double first_, second_;
    int32_t lookup_mode_, s2s_;
    double fifth_;
    int32_t channels_;
    double seventh_;
    int32_t gamut_mode_;
    double black_ = 1.0;
    bool black_fixed_ = false;
    int32_t extra_int_ = 0;
    double extra_a_ = 0, extra_b_ = 0;
};

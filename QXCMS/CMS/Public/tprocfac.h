// Process factory: registrations of processes (registration files of folder "cmn" and ICC
// profiles of folder "icc" of both trees), the standard spectral, XYZ and Lab processes, and
// the inversion parameter record TMap.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class TProc : public TCMSObj {
public:
    enum Kind { Spectral, XYZ, Lab, Registered, ICC };
    // library: the database whose process factory owns the process (borrowed).
    TProc(TLibrary *library, std::string name, Kind kind, double temperature, std::string path = {})
        : TCMSObj(library), name_(std::move(name)), kind_(kind), temperature_(temperature),
          path_(std::move(path))
    {
    }
    const std::string &Name() const { return name_; }
    Kind GetKind() const { return kind_; }
    double Temperature() const { return temperature_; }
    const std::string &Path() const { return path_; }

private:
    std::string name_;
    Kind kind_;
    double temperature_;
    std::string path_;
};

// One registration: a process name and the file that registers it.
struct TProcRegistration {
    std::string name;
    std::string file;
    bool read_only;
    bool icc;
    int64_t stamp;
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

private:
    TProc *Find(const std::string &name);
    void AddRegistration(TProcRegistration r);

    std::vector<TProcRegistration> registrations_;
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

// Process factory: registrations of processes (registration files of folder "cmn" and ICC
// profiles of folder "icc" of both trees), the standard spectral, XYZ and Lab processes, and
// the inversion parameter record TMap.
#pragma once

#include "tobj.h"
#include "tproc.h"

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


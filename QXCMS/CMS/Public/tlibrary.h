// The colour database root: one object per colour-management data folder, with the read
// ("r") and writable ("w") trees below it, path building and file search (writable tree
// first), and the load, unload and synchronisation of every colour-management component.
// Also the library factory with its facade, the configuration (cms.cfg) and progress chains.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TConfig;
class TIlluminant;
class TIlluminantFactory;
class TObserver;
class TMeasGeom;
class TDb;
class TIdb;
class TCorPitDb;
class TProcFac;
class TProcLinkFac;
class TProcLinkGCRParFac;
class TDevLinkRefinementFactory;
class TColTransfFac;
class TCurveFactory;
class TCacheFile;
class TCgats;
struct TCgatsColour;

// Lower-case form of a root folder with a trailing separator; on this platform the letters
// keep their case (the file system is case-sensitive) and '/' is the separator.
std::string NormaliseRootPath(const std::string &root);
bool NoCaseEqual(const std::string &a, const std::string &b);
double IlluminantColourTemperature(const TIlluminant *illuminant);
// Applies the reporting switches of the colour-management interface (TCMS_ENABLE_ERROR,
// TCMS_ENABLE_DEBUG).
int32_t TCMS_ApplyReportingSwitches();

// The library owns its configuration, illuminants and factories; they refer back to it by a
// borrowed pointer (it outlives them), so nothing keeps the library alive but the shared
// references of its users: the facade TCMSLibrary, and objects handed out to callers (curves).
class TLibrary : public std::enable_shared_from_this<TLibrary> {
public:
    TLibrary(const std::string &cms_root, const std::string &curve_root);
    TLibrary(const TLibrary &) = delete;
    TLibrary &operator=(const TLibrary &) = delete;
    virtual ~TLibrary();
    // A library held by a shared pointer from the start, as the library factory makes them;
    // null when memory runs out.
    static TLibraryRef Create(const std::string &cms_root, const std::string &curve_root);
    // The shared reference of a library a shared pointer holds; null for one that none holds
    // (made on the stack or by unique_ptr): such a library hands out no curves.
    TLibraryRef GetSharedPtr();

    int32_t GetPath(char *buffer, int32_t size, const char *folder, const char *name, const char *extension,
                    const char *tree, bool escape, const char *escape_set) const;
    int32_t SearchFile(char *buffer, int32_t size, const char *folder, const char *name, const char *extension,
                       bool escape, const char *escape_set, bool report);
    int32_t SearchFileInDirectory(char *buffer, int32_t size, const char *folder, const char *name,
                                  const char *extension, const char *tree, bool escape, const char *escape_set,
                                  bool report);
    static bool FileExists(const char *path);
    static bool IsDirectory(const char *path);
    int32_t EnsureFolder(const char *folder);
    static int32_t GetDgcPath(TLibrary *library, char *buffer, int32_t size, const char *name, const char *extension);
    static std::string DgcRootFromCmsRoot(const std::string &root);

    void Load();
    void Unload();
    bool NeedsSync();
    int32_t Synchronize();
    int32_t RescanWritableProfiles();
    int32_t ReloadInks();
    int32_t LoadCurves();
    int32_t LoadIlluminants();
    int32_t LoadProfiles();
    int32_t LoadDeviceLinks();
    int32_t LoadBlackGenerationPresets();
    int32_t LoadDeviceLinkRefinements();
    int32_t LoadInks();
    int32_t LoadColorStrategies();
    int32_t LoadCorrectionTechniques();
    int32_t MakeStandardProcesses();
    int32_t MakeStandardLinks();
    int32_t ReloadProfiles();
    int32_t ReloadDeviceLinks();
    void UnloadCurves();
    void UnloadIlluminants();
    void UnloadProfiles();
    void UnloadDeviceLinks();
    void UnloadBlackGenerationPresets();
    void UnloadDeviceLinkRefinements();
    void UnloadColorStrategies();
    void UnloadInks();
    void UnloadCorrectionTechniques();
    int32_t ResetProfiles();
    int32_t ResetDeviceLinks();

    // The components, owned by the library (null when not loaded).
    TConfig *GetConfig() const { return config_.get(); }
    TDb *GetIdb() const;
    TIlluminantFactory *GetIlluminantFactory() const { return illuminant_factory_.get(); }
    TProcFac *GetProcFac() const { return proc_fac_.get(); }
    TProcLinkFac *GetProcLinkFac() const { return link_fac_.get(); }
    TProcLinkGCRParFac *GetGCRParFac() const { return gcr_fac_.get(); }
    TDevLinkRefinementFactory *GetDevLinkRefinementFactory() const { return refinement_fac_.get(); }
    TColTransfFac *GetColTransfFac() const { return strategy_fac_.get(); }
    TCorPitDb *GetCorPitDb() const { return corpit_db_.get(); }
    TCurveFactory *GetCurveFactory() const { return curve_fac_.get(); }
    TIlluminant *GetIlluminant() const { return illuminant_; }
    TObserver *GetObserver() const { return observer_.get(); }
    TMeasGeom *GetMeasGeom() const { return geometry_.get(); }

    int32_t Status() const { return status_; }
    const std::string &CmsRoot() const { return cms_root_; }
    const std::string &CurveRoot() const { return curve_root_; }

private:
    std::string cms_root_;
    std::string curve_root_;
    int32_t status_ = 0;
    std::unique_ptr<TConfig> config_;
    // The default illuminant, owned by the illuminant factory.
    TIlluminant *illuminant_ = nullptr;
    std::unique_ptr<TObserver> observer_;
    std::unique_ptr<TMeasGeom> geometry_;
    std::unique_ptr<TIdb> idb_;
    std::unique_ptr<TIlluminantFactory> illuminant_factory_;
    std::unique_ptr<TProcFac> proc_fac_;
    std::unique_ptr<TProcLinkFac> link_fac_;
    std::unique_ptr<TProcLinkGCRParFac> gcr_fac_;
    std::unique_ptr<TDevLinkRefinementFactory> refinement_fac_;
    std::unique_ptr<TColTransfFac> strategy_fac_;
    std::unique_ptr<TCorPitDb> corpit_db_;
    std::unique_ptr<TCurveFactory> curve_fac_;
};

class TCMSLibrary {
public:
    explicit TCMSLibrary(TLibraryRef library = nullptr) : library_(std::move(library)) {}
    TCMSLibrary(const TCMSLibrary &) = delete;
    TCMSLibrary &operator=(const TCMSLibrary &) = delete;
    virtual ~TCMSLibrary();
    TLibraryRef GetLibrary() const { return library_; }

    // A spot chart of inks named by book and ink through the library's ink database; null
    // without a library (no message) or when the chart cannot be built (message).
    static TCgats *TCMS_CgatsNewFromInks(std::shared_ptr<TCMSLibrary> library, double maximum, double minimum,
                                         int32_t patches, int32_t inks, const char *const *inkNames,
                                         const char *const *bookNames, const double *const *values,
                                         const double *const *lab, const double *const *xyz,
                                         const double *const *spectra, int32_t wavelengthCount,
                                         const double *wavelengths, char *message);
    // Colour files as charts of their colours with device values (tcms_cgats.h).
    static TCgats *TCMS_CgatsNewFromCioFile(std::shared_ptr<TCMSLibrary> library, const char *fileName,
                                            char *message);
    static TCgats *TCMS_CgatsNewFromColourFile(std::shared_ptr<TCMSLibrary> library,
                                               std::vector<TCgatsColour> colours, char *message);
    // Repeated measurements and extended-gamut charts (tcms_cgats.h).
    static std::vector<double> TCMS_CgatsQualityCheck(std::shared_ptr<TCMSLibrary> library,
                                                      const std::vector<const TCgats *> &charts);
    static std::vector<TCgats *> TCMS_CgatsQualityCheckSets(std::shared_ptr<TCMSLibrary> library,
                                                            const std::vector<const TCgats *> &charts,
                                                            std::vector<std::vector<double>> *averageLab,
                                                            std::vector<std::vector<std::vector<double>>> *chartLab);
    static TCgats *TCMS_CgatsAverage(std::shared_ptr<TCMSLibrary> library, const std::vector<const TCgats *> &charts);
    static int32_t TCMS_CgatsGetSectionCodes(std::shared_ptr<TCMSLibrary> library, const TCgats *chart,
                                             std::vector<int32_t> &codes);
    static bool TCMS_CgatsCheckSection(std::shared_ptr<TCMSLibrary> library, const TCgats *section, int32_t patches);
    static std::vector<TCgats *> TCMS_CgatsSplitSections(std::shared_ptr<TCMSLibrary> library, const TCgats *chart);

private:
    TLibraryRef library_;
};

class TLibraryFactory {
public:
    virtual ~TLibraryFactory();
    static TLibraryFactory &Instance();
    std::shared_ptr<TCMSLibrary> Open(const std::string &cms_root, const std::string &curve_root, int32_t *status,
                                      bool synchronise, bool force_new);
    void Unregister(const std::string &cms_root);

private:
    std::map<std::string, std::weak_ptr<TCMSLibrary>> open_;
};

// The configuration cms.cfg of the writable tree ("w/cmn") of a database.
class TConfig {
public:
    explicit TConfig(const TLibrary &library);
    explicit TConfig(const TLibraryRef &library);
    virtual ~TConfig();
    int32_t GetInt(const char *topic, const char *item, int32_t *value);
    bool HasFile() const { return file_ != nullptr; }

private:
    void Open(const TLibrary &library);

    std::unique_ptr<TCacheFile> file_;
};

class TProgress {
public:
    TProgress(TProgress *parent, float start, float end) : parent_(parent), start_(start), end_(end) {}
    virtual ~TProgress() = default;
    virtual int32_t Notify(float) { return 0; }
    static int32_t Report(TProgress *node, float percentage);

protected:
    TProgress *parent_;
    float start_, end_;
};

class TProgressInfoFunc1 : public TProgress {
public:
    using Callback = int32_t (*)(void *user, float percentage);
    TProgressInfoFunc1(Callback callback, void *user) : TProgress(nullptr, 0, 100), callback_(callback), user_(user) {}
    int32_t Notify(float percentage) override;

private:
    Callback callback_;
    void *user_;
    int32_t last_ = 0;
};

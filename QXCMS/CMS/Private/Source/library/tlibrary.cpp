// Colour database root: trees, paths, file search, and the load, unload and synchronisation
// order of the colour-management components; the library factory, facade and configuration.
#include "tlibrary.h"

#include "tcachefile.h"
#include "tcms_base.h"
#include "tcoltransffac.h"
#include "tcolorimetry.h"
#include "tcurvefactory.h"
#include "tdevlinkrefinementfactory.h"
#include "tidb.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tspectrum.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>
#include <reuse/reuse_utf8.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
const char kFile[] = "QXCMS/CMS/Private/Source/tlibrary";
constexpr char kSep = '/';
constexpr int kPath = 256;
// Unregister touches the map only while this holds its starting value. The factory's destructor
// zeroes it, so a later close does not reach a destroyed map.
int32_t g_factory_marker = 123456789;

void debug(const char *text) { reuse_debug(text); }
} // namespace

// Gives a root one trailing separator, so "/db" and "/db/" become the same key in TLibraryFactory.
// An empty root stays empty, which callers read as "none given". Case, links and ".." are not
// resolved, so such spellings count as different roots.
std::string NormaliseRootPath(const std::string &root)
{
    if (root.empty())
        return root;
    std::string r = root;
    if (r.back() != kSep)
        r += kSep;
    return r;
}

bool NoCaseEqual(const std::string &a, const std::string &b) { return reuse_strcmp_nocase(a.c_str(), b.c_str()) == 0; }

// Returns the temperature of the illuminant's white point to the nearest 10, or 0 on failure. For
// example 5003 gives floor(500.8) * 10 = 5000 and 5006 gives floor(501.1) * 10 = 5010.
// MakeStandardProcesses and MakeStandardLinks both pass this value to the process factory, so they
// must derive it the same way to ask for the same processes.
double IlluminantColourTemperature(const TIlluminant *illuminant)
{
    TObserver observer("2 degree");
    TColorimetry c(illuminant, observer, 36);
    double white[3];
    if (c.Status() != 0 || c.GetWhitePoint(white) != 0)
        return 0;
    double t = 0;
    if (ColourTemperature(white, &t) != 0)
        return 0;
    return std::floor(t / 10 + 0.5) * 10;
}

// ---- TLibrary --------------------------------------------------------------------------------

TLibrary::TLibrary(const std::string &cms_root, const std::string &curve_root)
    : cms_root_(NormaliseRootPath(cms_root)), curve_root_(NormaliseRootPath(curve_root))
{
    // The reporting switches of the environment hold for every library constructed.
    if (TCMS_ApplyEnvironmentSwitches() != 0) {
        status_ = -1;
        return;
    }
    char r[kPath], w[kPath];
    const bool rp = GetPath(r, kPath, "", "", "", "r", false, nullptr) == 0;
    const bool wp = GetPath(w, kPath, "", "", "", "w", false, nullptr) == 0;
    // The database needs both trees, "r" and "w", directly under the root. The check for the
    // resource file still follows, and if that fails too its -3 replaces this -2.
    if (!rp || !wp || !IsDirectory(r) || !IsDirectory(w)) {
        reuse_errorf(kFile, __LINE__, "Error in %s : Expected subfolder structure under %s not present.\n",
                     "TLibrary::Load()", cms_root_.c_str());
        status_ = -2;
    }
    char path[kPath];
    // Tells the two failures apart: a path that could be built but has no file behind it, and a
    // path that could not be built at all, in which case the buffer must not be printed as a file
    // name.
    bool built = false;
    for (const char *tree : {"w", "r"}) {
        if (GetPath(path, kPath, "cmn", "qxcms_proc", "res", tree, false, nullptr) != 0)
            continue;
        built = true;
        // One copy in either tree is enough. Returning here leaves the status as the folder check
        // set it.
        if (FileExists(path))
            return;
    }
    if (built)
        reuse_errorf(kFile, __LINE__, "TLibrary::SearchFile() : file %s not found", "qxcms_proc.res");
    reuse_errorf(kFile, __LINE__, "Error in %s :File %s could not be accessed.\n", "TLibrary::Load()",
                 built ? path : "");
    status_ = -3;
}

TLibrary::~TLibrary() { Unload(); }

// Creation goes through a shared pointer because GetSharedPtr relies on weak_from_this, which
// yields null for an object no shared pointer owns. The constructor does not load anything: the
// caller checks Status first and then calls Load.
TLibraryRef TLibrary::Create(const std::string &cms_root, const std::string &curve_root)
{
    try {
        return std::make_shared<TLibrary>(cms_root, curve_root);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

TLibraryRef TLibrary::GetSharedPtr() { return weak_from_this().lock(); }

bool TLibrary::IsDirectory(const char *path) { return rsys_exists(path); }

// Tries to open the file for reading, then falls back to an existence test, so a file that is
// present but cannot be opened still counts as existing.
bool TLibrary::FileExists(const char *path)
{
    if (!path)
        return false;
    if (std::FILE *f = utf8_fopen(path, "rb")) {
        std::fclose(f);
        return true;
    }
    return utf8_access(path, 0) == 0;
}

// Builds root/tree/folder/name.extension. With root "/db/", tree "w", folder "a.b", name "x" and
// extension "res" the result is "/db/w/a/b/x.res": dots in the folder become separators. Without a
// tree the result is the root alone, and folder and name are ignored. Returns -1 with an empty
// buffer when the extension is wrong or the path does not fit.
int32_t TLibrary::GetPath(char *buffer, int32_t size, const char *folder, const char *name, const char *extension,
                          const char *tree, bool escape, const char *escape_set) const
{
    if (!buffer || size <= 0)
        return -1;
    const std::string n = name ? name : "";
    const std::string ext = extension ? extension : "";
    std::string nm = n;
    if (escape) {
        // Room for every character to become a three-character escape, plus the terminator.
        std::vector<char> tmp(n.size() * 3 + 1);
        percent_escape_name(n.c_str(), tmp.data(), escape_set ? escape_set : kEscapeStandard);
        nm = tmp.data();
    } else {
        const size_t dot = n.find('.');
        // The extension is taken from the first dot and compared without case. "x.RES" passes for
        // "res", but "a.b.res" is refused because "b.res" is compared. Escaped names skip this
        // check.
        if (dot != std::string::npos && !ext.empty() && reuse_strcmp_nocase(n.c_str() + dot + 1, ext.c_str()) != 0) {
            reuse_errorf(kFile, __LINE__, "TLibrary::GetPath() : File %s has wrong extension, should be %s", n.c_str(),
                         ext.c_str());
            buffer[0] = 0;
            return -1;
        }
    }
    std::string p = cms_root_;
    if (p.empty() || p.back() != kSep)
        p += kSep;
    if (tree && *tree) {
        p += tree[0];
        p += kSep;
        if (folder && *folder) {
            for (const char *c = folder; *c; ++c)
                p += *c == '.' ? kSep : *c;
            p += kSep;
        }
        // The dot is looked for in the name as given, not in its escaped form. A name that has one
        // is taken to carry its own extension, so none is added.
        if (ext.empty() || n.find('.') != std::string::npos)
            p += nm;
        else
            p += nm + "." + ext;
    }
    // The terminator counts, so a buffer of 256 takes a path of at most 255 characters.
    if (p.size() + 1 > size_t(size)) {
        buffer[0] = 0;
        return -1;
    }
    std::memcpy(buffer, p.c_str(), p.size() + 1);
    return 0;
}

// Looks in the writable tree first, so a file there hides one of the same name in the read-only
// tree. Returns 0 with the path in the buffer, -1 when a path cannot be built and -2 when neither
// tree has the file; the buffer then holds the last path tried.
int32_t TLibrary::SearchFile(char *buffer, int32_t size, const char *folder, const char *name, const char *extension,
                             bool escape, const char *escape_set, bool report)
{
    for (const char *tree : {"w", "r"}) {
        if (GetPath(buffer, size, folder, name, extension, tree, escape, escape_set) != 0)
            return -1;
        if (FileExists(buffer))
            return 0;
    }
    if (report) {
        if (extension && *extension && name && !std::strchr(name, '.'))
            reuse_errorf(kFile, __LINE__, "TLibrary::SearchFile() : file %s.%s not found", name, extension);
        else
            reuse_errorf(kFile, __LINE__, "TLibrary::SearchFile() : file %s not found", name ? name : "");
    }
    return -2;
}

int32_t TLibrary::SearchFileInDirectory(char *buffer, int32_t size, const char *folder, const char *name,
                                        const char *extension, const char *tree, bool escape, const char *escape_set,
                                        bool report)
{
    // No tree named means both are searched, the writable one first.
    if (!tree)
        return SearchFile(buffer, size, folder, name, extension, escape, escape_set, false);
    if (GetPath(buffer, size, folder, name, extension, tree, escape, escape_set) != 0)
        return -1;
    if (FileExists(buffer))
        return 0;
    if (report) {
        if (extension && *extension && name && !std::strchr(name, '.'))
            reuse_errorf(kFile, __LINE__, "TLibrary::SearchFileInDirectory() : file %s.%s not found", name, extension);
        else
            reuse_errorf(kFile, __LINE__, "TLibrary::SearchFileInDirectory() : file %s not found", name ? name : "");
    }
    return -2;
}

// Makes the folder in both trees, since a database is expected to have the same structure in each.
// Levels that exist are left alone, so repeated calls do no harm.
int32_t TLibrary::EnsureFolder(const char *folder)
{
    for (const char *tree : {"r", "w"}) {
        char path[kPath];
        if (GetPath(path, kPath, folder, "", "", tree, false, nullptr) != 0)
            return -1;
        if (IsDirectory(path))
            continue;
        // Make every missing level of the folder.
        std::string p = path, sofar;
        for (size_t i = 0; i < p.size(); ++i) {
            sofar += p[i];
            // Works at each separator, parents first: for "/db/r/icc/" it tests "/db/", "/db/r/"
            // and "/db/r/icc/" in turn. The path from GetPath ends in a separator, so the last
            // level is covered too. The size test skips the leading "/".
            if (p[i] == kSep && sofar.size() > 1 && !IsDirectory(sofar.c_str()) && rsys_mkdir(sofar.c_str()) != 0)
                return -1;
        }
    }
    return 0;
}

// Curve files lie flat under the curve root, with no tree or folder level: root "/dgc/", name
// "coated" and extension "dgc" give "/dgc/coated.dgc". Without a library, or with an empty curve
// root, the path starts at "/".
int32_t TLibrary::GetDgcPath(TLibrary *library, char *buffer, int32_t size, const char *name, const char *extension)
{
    std::string root = library ? library->curve_root_ : std::string();
    if (root.empty() || root.back() != kSep)
        root += kSep;
    std::snprintf(buffer, size_t(size), "%s%s.%s", root.c_str(), name ? name : "", extension ? extension : "");
    return 0;
}

// Derives the curve root from the naming of the database folder: "/x/qx_data_cms_v010/" becomes
// "/x/qx_data_dgc_v010/". A root without that folder name gives an empty string, and the curve
// factory then opens no handle.
std::string TLibrary::DgcRootFromCmsRoot(const std::string &root)
{
    const size_t at = root.find("qx_data_cms_v010");
    if (at == std::string::npos)
        return std::string();
    std::string r = root;
    // Both folder names are 16 characters long; the count must follow if the searched name
    // changes.
    r.replace(at, 16, "qx_data_dgc_v010");
    return r;
}

// The library keeps ownership. The result is null until LoadInks has run, and Unload or ReloadInks
// ends the life of the object behind it.
TDb *TLibrary::GetIdb() const { return idb_.get(); }

// Loads the components in order of need: the standard processes need the profile factory and an
// illuminant, and the standard links need the link factory as well, so those two steps come last.
// The first failing step sets the status to -1 and ends the load; what was loaded before it stays
// until Unload.
void TLibrary::Load()
{
    reuse_debugf("Loading CMS Database on %s:", cms_root_.c_str());
    // Every step keeps a component that is already loaded, so a second load (without an
    // unload in between) only completes what is missing: objects handed out from the first
    // load stay valid and nothing is made twice.
    if (!config_)
        config_.reset(new (std::nothrow) TConfig(*this));
    // The result is left out of the status on purpose of order: a database without a usable curve
    // root still loads.
    LoadCurves();
    auto step = [&](int32_t r) {
        if (r != 0)
            status_ = -1;
        return r == 0;
    };
    if (!step(LoadIlluminants()) || !step(LoadProfiles()) || !step(LoadDeviceLinks()) ||
        !step(LoadBlackGenerationPresets()) || !step(LoadDeviceLinkRefinements()))
        return;
    debug("Loading Inks and Ink Books...");
    if (!step(LoadInks()))
        return;
    debug("Loading Color Strategies...");
    if (!step(LoadColorStrategies()) || !step(LoadCorrectionTechniques()) || !step(MakeStandardProcesses()) ||
        !step(MakeStandardLinks()))
        return;
    debug("CMS Database Loaded.");
}

int32_t TLibrary::LoadCurves()
{
    debug("Loading Curves...");
    if (!curve_fac_)
        curve_fac_.reset(new (std::nothrow) TCurveFactory(this));
    return curve_fac_ && curve_fac_->HasHandle() ? 0 : -1;
}

int32_t TLibrary::LoadIlluminants()
{
    debug("Loading Illuminants...");
    // Loaded already: the factory, default illuminant, observer and geometry exist together
    // (a failed step leaves none of them).
    if (illuminant_factory_ && illuminant_ && observer_ && geometry_)
        return 0;
    // Clears whatever part of the set is present, so the four objects are made together from a
    // clean start.
    UnloadIlluminants();
    illuminant_factory_.reset(new (std::nothrow) TIlluminantFactory);
    bool ok = illuminant_factory_ && illuminant_factory_->Status() == 0;
    if (ok) {
        for (const char *tree : {"r", "w"}) {
            char path[kPath - 1];
            if (GetPath(path, sizeof path, "cmn", "", "", tree, false, nullptr) == 0)
                illuminant_factory_->LoadFolder(path);
        }
        // The pointer is used without ownership here; UnloadIlluminants clears it before the
        // factory goes.
        illuminant_ = illuminant_factory_->GetIlluminant("CIE Illuminant D50");
        if (!illuminant_) {
            reuse_errorf(kFile, __LINE__, "%s", "CMS data tree not compatible with current software");
            reuse_errorf(kFile, __LINE__, "%s", "Could not create illuminant.");
        }
        observer_.reset(new (std::nothrow) TObserver("2 degree"));
        if (!observer_ || observer_->Status() != 0)
            reuse_errorf(kFile, __LINE__, "%s", "Could not create observer.");
        geometry_.reset(new (std::nothrow) TMeasGeom("Ill 45, Obs 0"));
        if (!geometry_ || geometry_->Status() != 0)
            reuse_errorf(kFile, __LINE__, "%s", "Could not create geometry.");
        ok = illuminant_ && observer_ && observer_->Status() == 0 && geometry_ && geometry_->Status() == 0;
    }
    if (!ok) {
        UnloadIlluminants();
        return -1;
    }
    return 0;
}

// Creates the factory once and fills it through ReloadProfiles, which Synchronize also calls after
// a reset to fill the same factory again.
int32_t TLibrary::LoadProfiles()
{
    debug("Loading Profiles...");
    if (proc_fac_)
        return 0;
    proc_fac_.reset(new (std::nothrow) TProcFac);
    if (!proc_fac_)
        return -1;
    return ReloadProfiles();
}

int32_t TLibrary::ReloadProfiles()
{
    if (!proc_fac_)
        return -1;
    proc_fac_->SetLibrary(this);
    char path[kPath];
    for (const char *tree : {"r", "w"}) {
        if (GetPath(path, kPath, "cmn", "", "", tree, false, nullptr) != 0)
            return -1;
        // The last argument marks entries from the "r" tree. Lists from both trees are registered
        // before the ICC folders.
        proc_fac_->RegisterList("qxcms_proc.res", path, tree[0] == 'r');
    }
    for (const char *tree : {"r", "w"}) {
        if (GetPath(path, kPath, "icc", "", "", tree, false, nullptr) != 0)
            return -1;
        proc_fac_->RegisterICCFolder(path, tree[0] == 'r');
    }
    return 0;
}

int32_t TLibrary::LoadDeviceLinks()
{
    debug("Loading Device Links...");
    if (link_fac_)
        return 0;
    link_fac_.reset(new (std::nothrow) TProcLinkFac);
    if (!link_fac_ || link_fac_->Status() != 0)
        return -1;
    return ReloadDeviceLinks();
}

// Registers two list files per link folder, from the writable tree before the read-only one. A
// folder whose path cannot be built is skipped, but having no link folders at all counts as
// failure.
int32_t TLibrary::ReloadDeviceLinks()
{
    if (!link_fac_)
        return -1;
    link_fac_->SetLibrary(this);
    const std::vector<std::string> folders = link_fac_->ListLinkFolders();
    for (const std::string &f : folders) {
        struct L {
            const char *file;
            const char *tree;
            int32_t kind;
        };
        for (const L &l : {L{"qxcms_proc_link.res", "w", 0}, L{"qxcms_proc_link.res", "r", 0},
                           L{"cms_device_link.res", "w", 1}, L{"cms_device_link.res", "r", 1}}) {
            char path[kPath];
            if (GetPath(path, kPath, f.c_str(), "", "", l.tree, false, nullptr) != 0)
                continue;
            link_fac_->RegisterLinkList(l.file, path, f.c_str(), l.kind);
        }
    }
    return folders.empty() ? -1 : 0;
}

// Unlike the other load steps, this one registers its groups again even when the factory exists.
// Synchronize drops the factory first to start from an empty one.
int32_t TLibrary::LoadBlackGenerationPresets()
{
    debug("Loading Black Generation Presets...");
    if (!gcr_fac_) {
        if (cms_root_.size() >= kPath)
            return -1;
        gcr_fac_.reset(new (std::nothrow) TProcLinkGCRParFac(this, "qxcms_gcrparam.res"));
        if (!gcr_fac_)
            return -1;
    }
    gcr_fac_->RegisterGroup("gcr", 0);
    gcr_fac_->RegisterGroup("gcr", 1);
    return 0;
}

int32_t TLibrary::LoadDeviceLinkRefinements()
{
    debug("Loading Device Link refinements...");
    if (!refinement_fac_)
        refinement_fac_.reset(new (std::nothrow) TDevLinkRefinementFactory(this));
    return 0;
}

int32_t TLibrary::LoadInks()
{
    if (idb_)
        return 0;
    idb_.reset(new (std::nothrow) TIdb(this));
    if (!idb_)
        return 0;
    // The lists of ink groups, ink books and measured printing techniques on disk.
    idb_->NextGroupName(0, nullptr);
    // Reset to 0 before each listing, because the call receives its address and may change it.
    int32_t mode = 0;
    idb_->NextBookName(&mode);
    if (TPitDb *pits = idb_->GetPitDb()) {
        mode = 0;
        pits->NextPitName(&mode);
    }
    return 0;
}

int32_t TLibrary::LoadColorStrategies()
{
    if (strategy_fac_)
        return 0;
    strategy_fac_.reset(new (std::nothrow) TColTransfFac);
    if (!strategy_fac_)
        return -1;
    return strategy_fac_->SetLibraryChecked(this) == 0 ? 0 : -1;
}

int32_t TLibrary::LoadCorrectionTechniques()
{
    if (corpit_db_)
        return 0;
    corpit_db_.reset(new (std::nothrow) TCorPitDb(this));
    if (corpit_db_)
        corpit_db_->NextGroupName(0, nullptr);
    return 0;
}

// Asks the factory for the spectral, XYZ and Lab processes so that a database unable to supply
// them fails at load. Run it after the profiles and illuminants are in place, and again after a
// profile reset.
int32_t TLibrary::MakeStandardProcesses()
{
    if (!proc_fac_ || !illuminant_)
        return -1;
    const double t = IlluminantColourTemperature(illuminant_);
    return proc_fac_->GetProc("spec") && proc_fac_->GetXYZProc(t) && proc_fac_->GetLabProc(t) ? 0 : -1;
}

// Requests the links spectral to XYZ, XYZ to Lab and Lab to XYZ under the default illuminant,
// observer and geometry. The && chain stops at the first link that cannot be made.
int32_t TLibrary::MakeStandardLinks()
{
    if (!proc_fac_ || !link_fac_ || !illuminant_)
        return -1;
    const double t = IlluminantColourTemperature(illuminant_);
    TProc *spec = proc_fac_->GetProc("spec"), *xyz = proc_fac_->GetXYZProc(t), *lab = proc_fac_->GetLabProc(t);
    bool ok = spec && xyz && lab;
    if (ok) {
        ok = link_fac_->GetLink("", spec, xyz, illuminant_, observer_.get(), geometry_.get(), 0, nullptr) &&
             link_fac_->GetLink("", xyz, lab, illuminant_, observer_.get(), geometry_.get(), 0, nullptr) &&
             link_fac_->GetLink("", lab, xyz, illuminant_, observer_.get(), geometry_.get(), 0, nullptr);
    }
    // The processes obtained above are given back on success and failure alike; one that could not
    // be obtained is null and is skipped.
    for (TProc *p : {spec, xyz, lab})
        if (p)
            proc_fac_->Release(p);
    return ok ? 0 : -1;
}

void TLibrary::UnloadCurves()
{
    debug("Unloading Curves...");
    curve_fac_.reset();
}

// Also serves as the clean-up of a failed LoadIlluminants, so it must cope with a partly built
// set.
void TLibrary::UnloadIlluminants()
{
    illuminant_ = nullptr;
    observer_.reset();
    if (illuminant_factory_) {
        debug("Unloading Illuminants...");
        illuminant_factory_.reset();
    }
    geometry_.reset();
}

void TLibrary::UnloadProfiles()
{
    if (!proc_fac_)
        return;
    debug("Unloading Profiles...");
    proc_fac_->Reset();
    proc_fac_.reset();
}

void TLibrary::UnloadDeviceLinks()
{
    if (!link_fac_)
        return;
    debug("Unloading Device Links...");
    link_fac_->Reset();
    link_fac_.reset();
}

void TLibrary::UnloadBlackGenerationPresets()
{
    if (!gcr_fac_)
        return;
    debug("Unloading Black Generation Presets...");
    gcr_fac_.reset();
}

void TLibrary::UnloadDeviceLinkRefinements()
{
    if (!refinement_fac_)
        return;
    debug("Unloading Device Link refinements...");
    refinement_fac_.reset();
}

void TLibrary::UnloadColorStrategies()
{
    if (!strategy_fac_)
        return;
    debug("Unloading Color Strategies...");
    strategy_fac_.reset();
}

void TLibrary::UnloadInks()
{
    if (!idb_)
        return;
    debug("Unloading Inks and Ink Books...");
    idb_.reset();
}

void TLibrary::UnloadCorrectionTechniques() { corpit_db_.reset(); }

int32_t TLibrary::ResetProfiles() { return proc_fac_ ? proc_fac_->Reset() : -1; }
int32_t TLibrary::ResetDeviceLinks() { return link_fac_ ? link_fac_->Reset() : -1; }

// Takes components down users first: strategies, refinements and links go before the profiles, and
// profiles before illuminants and inks. Keep that order when adding a component. It may run twice,
// from the facade and again from the destructor: the steps skip what is gone, and status 1 keeps
// the closing message from repeating.
void TLibrary::Unload()
{
    config_.reset();
    UnloadColorStrategies();
    UnloadDeviceLinkRefinements();
    UnloadDeviceLinks();
    UnloadBlackGenerationPresets();
    UnloadProfiles();
    UnloadIlluminants();
    UnloadInks();
    UnloadCorrectionTechniques();
    UnloadCurves();
    if (status_ != 1) {
        debug("CMS Database Unloaded.");
        status_ = 1;
    }
}

// A component that is not loaded asks for nothing. The tests here must match the flags Synchronize
// gathers, or it would return 0 although this returned true.
bool TLibrary::NeedsSync()
{
    return (idb_ && idb_->NeedsSync()) || (proc_fac_ && proc_fac_->NeedsSync()) ||
           (link_fac_ && link_fac_->NeedsSync()) || (strategy_fac_ && strategy_fac_->NeedsSync()) ||
           (gcr_fac_ && gcr_fac_->Changed() != 0);
}

// Returns 0 when nothing had changed, 1 after a synchronisation and -1 when a step failed.
// Teardown runs from links to profiles to inks, and rebuilding runs the other way, so links are
// not kept across a reset of the profiles they join.
int32_t TLibrary::Synchronize()
{
    // The flags are taken once, before any work, because the resets and reloads below may change
    // what NeedsSync answers.
    const bool inks = idb_ && idb_->NeedsSync();
    const bool procs = proc_fac_ && proc_fac_->NeedsSync();
    const bool links = link_fac_ && link_fac_->NeedsSync();
    const bool strategies = strategy_fac_ && strategy_fac_->NeedsSync();
    const bool presets = gcr_fac_ && gcr_fac_->Changed() != 0;
    if (!inks && !procs && !links && !strategies && !presets)
        return 0;
    debug("Starting QXCMS synchronization:");
    // Changes spread downwards: changed inks force the profiles to reload, and reloaded profiles
    // force the links. If only the links changed, inks and profiles are left as they are.
    const bool reload_profiles = inks || procs;
    const bool reload_links = reload_profiles || links;
    auto fail = [](const char *text) {
        reuse_errorf(kFile, __LINE__, "%s", text);
        return -1;
    };
    debug("Preparing Color Strategies for sync...");
    // Strategies prepare before links and profiles are reset and finish after both are back. Both
    // calls are made even when the change lies in another component.
    if (strategy_fac_ && strategy_fac_->PrepareSync() != 0)
        return fail("Prepare Color Strategy sync failed!");
    if (reload_links) {
        debug("Unloading Device Links...");
        if (ResetDeviceLinks() != 0)
            return fail("Unload Device Links failed!");
    }
    if (reload_profiles) {
        debug("Unloading Profiles...");
        if (ResetProfiles() != 0)
            return fail("Unload Profiles failed!");
    }
    if (inks) {
        debug("Synchronizing Ink Database...");
        if (idb_->Synchronize() != 0)
            return fail("Synchronizing Ink Database failed!");
    }
    if (reload_profiles) {
        debug("Reloading Profiles...");
        if (ReloadProfiles() != 0 || MakeStandardProcesses() != 0)
            return fail("Reload Profiles failed!");
    }
    if (reload_links) {
        debug("Reloading Device Links...");
        if (ReloadDeviceLinks() != 0 || MakeStandardLinks() != 0)
            return fail("Reload Device Links failed!");
    }
    debug("Synchronizing Color Strategies...");
    if (strategy_fac_ && strategy_fac_->Synchronize() != 0)
        return fail("Synchronize Color Strategies failed!");
    if (presets) {
        debug("Reloading Black generation presets...");
        // The load step keeps an existing factory, so it has to be removed for the presets to be
        // built anew.
        UnloadBlackGenerationPresets();
        if (LoadBlackGenerationPresets() != 0)
            return fail("Reload Black generation presets failed!");
    }
    if (curve_fac_) {
        debug("Reloading curves...");
        // A curve that fails to reload is reported but does not fail the synchronisation, which
        // still returns 1.
        if (curve_fac_->Reload() != 0)
            reuse_errorf(kFile, __LINE__, "%s", "Reload curves failed!");
    }
    debug("QXCMS synchronization finished.");
    return 1;
}

// A lighter step than Synchronize: it registers the ICC folder of the writable tree again without
// resetting profiles or links. Returns 0 when the profile factory sees no change.
int32_t TLibrary::RescanWritableProfiles()
{
    if (!proc_fac_ || !proc_fac_->NeedsSync())
        return 0;
    char path[kPath];
    if (GetPath(path, kPath, "icc", "", "", "w", false, nullptr) != 0)
        return -1;
    return proc_fac_->RegisterICCFolder(path, 0);
}

// Destroys the ink database and builds a new one, so pointers taken earlier from GetIdb must be
// fetched again.
int32_t TLibrary::ReloadInks()
{
    UnloadInks();
    return LoadInks();
}

// ---- facade, factory, configuration -----------------------------------------------------------

TCMSLibrary::~TCMSLibrary()
{
    if (!library_)
        return;
    // Copied before the library is released, as the factory needs it to find the entry.
    const std::string root = library_->CmsRoot();
    TLibraryFactory::Instance().Unregister(root);
    // Called explicitly because other holders of a TLibraryRef may keep the library object alive;
    // its components are unloaded when the facade goes, not when the last reference does.
    library_->Unload();
    library_.reset();
}

TLibraryFactory &TLibraryFactory::Instance()
{
    // Never destroyed: a host may close its last library from a static object's destructor,
    // which runs after the destructors of statics made later than that object (this one is
    // made at the first open). It holds weak references only, so nothing is kept alive by it.
    static TLibraryFactory *factory = new TLibraryFactory;
    return *factory;
}

TLibraryFactory::~TLibraryFactory()
{
    open_.clear();
    g_factory_marker = 0;
}

void TLibraryFactory::Unregister(const std::string &cms_root)
{
    if (g_factory_marker != 123456789)
        return;
    open_.erase(NormaliseRootPath(cms_root));
}

// Hands out one shared facade per normalised root while someone holds it, and loads a library when
// there is none or force_new is set. On failure the result is null and the status tells why: -2
// for an empty root, -4 for a different curve root, -1 for a failed creation, load or
// synchronisation, or the library's own status when its folders or files are missing.
std::shared_ptr<TCMSLibrary> TLibraryFactory::Open(const std::string &cms_root, const std::string &curve_root,
                                                   int32_t *status, bool synchronise, bool force_new)
{
    if (status)
        *status = 0;
    if (cms_root.empty()) {
        if (status)
            *status = -2;
        return nullptr;
    }
    const std::string key = NormaliseRootPath(cms_root);
    // Remembered because only a curve root the caller named is compared with that of an open
    // library; a derived one is not.
    const bool explicit_curve = !curve_root.empty();
    const std::string curves = explicit_curve ? NormaliseRootPath(curve_root) : TLibrary::DgcRootFromCmsRoot(key);
    std::shared_ptr<TCMSLibrary> existing;
    // The entry is weak, so an expired one locks to null and leads to a new load.
    if (auto it = open_.find(key); it != open_.end())
        existing = it->second.lock();
    if (force_new || !existing) {
        TLibraryRef lib = TLibrary::Create(key, curves);
        if (!lib) {
            if (status)
                *status = -1;
            return nullptr;
        }
        if (lib->Status() != 0) {
            if (status)
                *status = lib->Status();
            return nullptr;
        }
        // The facade exists before the load so that dropping it on failure also unloads what was
        // loaded.
        auto facade = std::make_shared<TCMSLibrary>(lib);
        lib->Load();
        if (lib->Status() != 0) {
            if (status)
                *status = -1;
            facade.reset();
            return nullptr;
        }
        // Entered after a successful load, so later callers do not find a half-loaded library.
        open_[key] = facade;
        return facade;
    }
    TLibraryRef lib = existing->GetLibrary();
    if (explicit_curve && curves != lib->CurveRoot()) {
        if (status)
            *status = -4;
        return nullptr;
    }
    if (synchronise && lib->NeedsSync() && lib->Synchronize() < 0) {
        if (status)
            *status = -1;
        return nullptr;
    }
    return existing;
}

TConfig::TConfig(const TLibrary &library) { Open(library); }

TConfig::TConfig(const TLibraryRef &library)
{
    if (library)
        Open(*library);
}

// Opens cms.cfg in the "cmn" folder of the writable tree. If that fails, file_ stays empty and
// GetInt answers -1, so a missing configuration does not stop the load.
void TConfig::Open(const TLibrary &library)
{
    char path[kPath];
    if (library.GetPath(path, kPath, "cmn", "", "", "w", false, nullptr) != 0)
        return;
    file_.reset(new (std::nothrow) TCacheFile("cms.cfg", path, false));
    if (file_ && file_->Status() != 0)
        file_.reset();
}

TConfig::~TConfig() = default;

int32_t TConfig::GetInt(const char *topic, const char *item, int32_t *value)
{
    if (!file_ || !value)
        return -1;
    // Read into a local first, so the caller's value, often a preset default, is unchanged on
    // failure.
    int32_t v = 0;
    if (file_->GetInts(topic, item, &v, 1, false) != 0)
        return -1;
    *value = v;
    return 0;
}

// ---- progress --------------------------------------------------------------------------------

int32_t TProgress::Report(TProgress *node, float percentage)
{
    if (!node)
        return 0;
    float p = percentage < 0 ? 0 : (percentage > 100 ? 100 : percentage);
    // Climbs to the root, turning the share done of a step into the share done of its parent. With
    // a range of 20 to 60, 50 percent becomes 20 + 40 * 50 / 100 = 40; if that parent covers 50 to
    // 100 of its own parent, 40 becomes 70. Notify is called on the root alone.
    while (node->parent_) {
        p = float(double(node->start_) + (double(node->end_) - double(node->start_)) * double(p) / 100.0);
        node = node->parent_;
        p = p < 0 ? 0 : (p > 100 ? 100 : p);
    }
    return node->Notify(p);
}

int32_t TProgressInfoFunc1::Notify(float percentage)
{
    const int32_t whole = int32_t(percentage);
    // Passes on whole percents and only when they rise: after 41, a report of 41.9 or 30 is
    // dropped and returns 0. This limits the number of callbacks and keeps the shown progress from
    // running backwards.
    if (whole <= last_)
        return 0;
    last_ = whole;
    return callback_ ? callback_(user_, float(whole)) : 0;
}

// The process-wide colour database, library handles, the interface's vocabulary and its
// illuminants.
#include "tcms_base.h"

#include "api_guard.h"
#include "tcms_colour.h"
#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tspectrum.h"

#include <reuse/filepacker.h>
#include <reuse/reuse_env.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

const char kSource[] = "QXCMS/CMS/Private/Source/tcms_base";

// Codes and names are parallel arrays joined by index, here and in the pairs below. An entry added
// to one needs its partner at the same place, and the literal counts in the functions below must
// follow.
const int32_t kColorimetricCodes[] = {3, 5};
const char *const kColorimetricNames[] = {"Relative Colorimetric", "Absolute Colorimetric"};
const int32_t kFullCodes[] = {2, 3, 4, 5};
const char *const kFullNames[] = {"Perceptual", "Relative Colorimetric", "Saturation", "Absolute Colorimetric"};
// These names share codes 3 and 5 with the colorimetric ones, so they work as input only:
// "Background" gives 5, and 5 turns back into "Absolute Colorimetric".
const int32_t kBackgroundCodes[] = {3, 5};
const char *const kBackgroundNames[] = {"No Background", "Background"};
// Codes 0 and 1 are accepted by TCMS_MatchIDToName but not produced by TCMS_MatchNameToID: 1 gives
// "Absolute Colorimetric", and that name gives 5.
const int32_t kUserCodes[] = {0, 1};
const char *const kUserNames[] = {"Relative Colorimetric", "Absolute Colorimetric"};

// The index in this list is the space number that the two formula functions take, so reordering it
// means changing their switches too.
const char *const kColorSpaces[] = {"CIELAB (Classic)", "CIECAM97s", "CIECAM02"};
const char *const kLabFormulas[] = {"CIELAB Delta E (Classic)", "Delta E 94", "Delta E 2000", "CMC(1:1)", "CMC(2:1)"};
const char *const kCam97Formulas[] = {"CIECAM97s Delta E"};
const char *const kCam02Formulas[] = {"CIECAM02 Delta E"};
const char *const kDensityStatuses[] = {"ANSI A", "ANSI T", "DIN", "DIN NB"};

// The one colour database of the process. All callers run on one thread (the host's
// user-interface thread); only the handle's shared count is atomic.
struct ProcessLibrary {
    // Counts the TCMS_Init calls that found a library and have not yet been matched by TCMS_Exit.
    // The library is opened when this is 0.
    uint64_t uses = 0;
    TCMSLibraryHandle handle;
    // The result of the latest open, handed again to each further TCMS_Init while the library
    // stays in use.
    int32_t status = 0;
    // Kept after TCMS_Exit, so a later TCMS_Init opens the same folder without consulting the
    // environment again.
    std::string root;
};
ProcessLibrary &process_library()
{
    static ProcessLibrary *p = new ProcessLibrary; // never destroyed: C entries may run at exit
    return *p;
}

// Cuts the value to 255 characters. An unset variable and an empty one both give an empty text,
// and the flag, which must not be null, tells them apart.
std::string getenv_text(const char *name, bool *defined)
{
    const char *v = std::getenv(name);
    *defined = v != nullptr;
    return v ? std::string(v).substr(0, 255) : std::string();
}

} // namespace

// ---------------------------------------------------------------- vocabulary

const char *TCMS_GetVersion() { return "CMS V14.0"; }

// Either pointer may be null to skip that result. The codes are a static array, so the caller must
// not free them; the three functions that follow work the same way.
void TCMS_GetColorimetricMatchIDs(int32_t *count, const int32_t **codes)
{
    if (count)
        *count = 2;
    if (codes)
        *codes = kColorimetricCodes;
}
void TCMS_GetColorimetricMatchNames(int32_t *count, const char *const **names)
{
    if (count)
        *count = 2;
    if (names)
        *names = kColorimetricNames;
}
void TCMS_GetMatchIDs(int32_t *count, const int32_t **codes)
{
    if (count)
        *count = 4;
    if (codes)
        *codes = kFullCodes;
}
void TCMS_GetMatchNames(int32_t *count, const char *const **names)
{
    if (count)
        *count = 4;
    if (names)
        *names = kFullNames;
}

// Searches the tables in order, ignoring case, and the first hit wins. "Saturation" is not in the
// first table and gives 4 from the second. A null or unknown name reports an error and gives -1.
int32_t TCMS_MatchNameToID(const char *name)
{
    if (name) {
        for (int i = 0; i < 2; ++i)
            if (reuse_strcmp_nocase(name, kColorimetricNames[i]) == 0)
                return kColorimetricCodes[i];
        for (int i = 0; i < 4; ++i)
            if (reuse_strcmp_nocase(name, kFullNames[i]) == 0)
                return kFullCodes[i];
        for (int i = 0; i < 2; ++i)
            if (reuse_strcmp_nocase(name, kBackgroundNames[i]) == 0)
                return kBackgroundCodes[i];
    }
    reuse_error("Invalid MatchName", kSource, __LINE__);
    return -1;
}

// The three tables have to be searched in terms of their own codes: 3 is found in the first, 4 in
// the second and 0 in the third. An unknown code reports an error and gives null.
const char *TCMS_MatchIDToName(int32_t code)
{
    for (int i = 0; i < 2; ++i)
        if (code == kColorimetricCodes[i])
            return kColorimetricNames[i];
    for (int i = 0; i < 4; ++i)
        if (code == kFullCodes[i])
            return kFullNames[i];
    for (int i = 0; i < 2; ++i)
        if (code == kUserCodes[i])
            return kUserNames[i];
    reuse_error("Invalid MatchID", kSource, __LINE__);
    return nullptr;
}

int32_t TCMS_GetNrOfColorSpaces() { return 3; }
const char *const *TCMS_GetColorSpaceNames() { return kColorSpaces; }

// The counts must equal the lengths of the formula arrays that TCMS_GetDeltaEFormulaNames returns
// for the same space, as those arrays have no end mark.
int32_t TCMS_GetNrOfDeltaEFormulas(int32_t space)
{
    switch (space) {
    case 0:
        return 5;
    case 1:
        return 1;
    case 2:
        return 1;
    default:
        return -1;
    }
}

const char *const *TCMS_GetDeltaEFormulaNames(int32_t space)
{
    switch (space) {
    case 0:
        return kLabFormulas;
    case 1:
        return kCam97Formulas;
    case 2:
        return kCam02Formulas;
    default:
        return nullptr;
    }
}

const char *const *TCMS_GetDensityStatusNames(int32_t *count)
{
    if (count)
        *count = 4;
    return kDensityStatuses;
}

const std::map<int32_t, const char *> &TCMS_GetObjectKindTable()
{
    // The keys must run from 2 to 17 without a gap. TCMS_GetFileKind searches a description for
    // each of these names, and a missing kind would give an empty name, which strstr finds in
    // every text.
    static const std::map<int32_t, const char *> kinds = {
        {2, "Ink Book"},
        {3, "SCIB"},
        {4, "Vorn Profile"},
        {5, "ICC Profile"},
        {6, "RGB->CMYK process link"},
        {7, "VuzedOvor process link"},
        {8, "RuvodIdodi process link"},
        {9, "InkSwitch process link"},
        {10, "VivuvAdevu process link"},
        {11, "Solvane process link"},
        {12, "Color Strategy Archive"},
        {13, "Solvane Strategy Archive"},
        {14, "Digital Printing Strategy Archive"},
        {15, "Compare Inks Session"},
        {16, "Layout v1.0"},
        {17, "Inklimit v1.0"},
    };
    return kinds;
}

std::string TCMS_GetObjectKindName(int32_t kind)
{
    const std::map<int32_t, const char *> &kinds = TCMS_GetObjectKindTable();
    const auto it = kinds.lower_bound(kind);
    // lower_bound stops at the first key not below the kind, so the key has to be compared as
    // well: kind 1 lands on 2 and must give an empty text, and 18 lands on the end.
    return it == kinds.end() || it->first != kind ? std::string() : std::string(it->second);
}

int32_t TCMS_ApplyEnvironmentSwitches()
{
    // A switch counts when its variable holds a text; an empty or unset one switches off.
    char value[256];
    // What the variable says does not matter, as long as it holds something: a value of "0"
    // switches error printing on too.
    if (getenv_copy("TCMS_ENABLE_ERROR", value, sizeof value) > 0) {
        reuse_set_error_mode(REUSE_ERRMODE_PRINT);
        reuse_set_warning_level(0);
    } else {
        reuse_set_error_mode(REUSE_ERRMODE_KEEP_LAST);
        reuse_set_warning_level(5);
    }
    if (getenv_copy("TCMS_ENABLE_DEBUG", value, sizeof value) > 0) {
        if (reuse_set_debug(1) == 0)
            reuse_debug("CMS V14.0");
    } else {
        reuse_set_debug(0);
    }
    return 0;
}

// The kind of object a file holds: by its extension, else by the description of a FilePacker
// archive, else by a process text's start "{proc". 0 for every kind of failure.
int32_t TCMS_GetFileKind(const char *path)
{
    return cms_api::guard(0, [&]() -> int32_t {
        if (!path)
            return 0;
        // A known extension decides without opening the file, so "x.icc" gives 5 even if no such
        // file exists. A dot in a folder name yields an extension that matches nothing, and the
        // content decides.
        const char *dot = std::strrchr(path, '.');
        if (dot) {
            const char *ext = dot + 1;
            if (reuse_strcmp_nocase(ext, "cio") == 0 || reuse_strcmp_nocase(ext, "cxf") == 0)
                return 2;
            if (reuse_strcmp_nocase(ext, "icc") == 0 || reuse_strcmp_nocase(ext, "icm") == 0)
                return 5;
            if (reuse_strcmp_nocase(ext, "txt") == 0 || reuse_strcmp_nocase(ext, "it8") == 0)
                return 4;
        }
        FilePacker *archive = FilePacker_New();
        if (!archive)
            return 0;
        // Deletes the archive object on every return below and also when an exception leaves the
        // function.
        struct Free {
            FilePacker *a;
            ~Free() { FilePacker_Delete(a); }
        } free_archive{archive};
        if (FilePacker_Open(archive, path, FILEPACKER_READ, nullptr) != FILEPACKER_OK) {
            FILE *f = std::fopen(path, "rb");
            if (!f)
                return 0;
            // The five characters have no terminator, so they are compared by length. A file
            // shorter than five bytes fails the count check and gives 0.
            char start[5] = {};
            const size_t n = std::fread(start, 1, sizeof start, f);
            std::fclose(f);
            return n == 5 && std::memcmp(start, "{proc", 5) == 0 ? 4 : 0;
        }
        char description[FILEPACKER_TEXT_SIZE] = {};
        FilePacker_GetDescription(archive, description);
        FilePacker_Close(archive);
        if (!description[0])
            return 0;
        // The name may stand anywhere in the description, and the lowest matching kind wins. A
        // description that contains none of the names gives 1, which has no entry in the kind
        // table.
        for (int32_t kind = 2; kind <= 17; ++kind)
            if (std::strstr(description, TCMS_GetObjectKindName(kind).c_str()))
                return kind;
        return 1;
    });
}

// ---------------------------------------------------------------- libraries

TCMSLibraryHandle TCMS_LibraryOpen(const char *cms_root, const char *dgc_root, uint32_t *status, bool synchronise,
                                   bool force_new)
{
    return cms_api::guard(TCMSLibraryHandle(), [&] {
        int32_t st = 0;
        TCMSLibraryHandle h = TLibraryFactory::Instance().Open(cms_root ? cms_root : "", dgc_root ? dgc_root : "", &st,
                                                               synchronise, force_new);
        // A missing library must not look like success, so a zero status without a handle becomes
        // -1. The caller's unsigned status then holds 4294967295, which TCMS_Init casts back to
        // -1.
        if (!h && st == 0)
            st = -1;
        if (status)
            *status = uint32_t(st);
        return h;
    });
}

int32_t TCMS_LibraryTest(const char *cms_root, const char *dgc_root, uint32_t *status)
{
    uint32_t st = 0;
    // The returned handle is a temporary that is dropped at the end of this statement, so the test
    // keeps no hold on the library.
    TCMS_LibraryOpen(cms_root, dgc_root, &st, false, false);
    if (status)
        *status = st;
    return int32_t(st);
}

// ---------------------------------------------------------------- the process-wide database

int32_t TCMS_Init()
{
    return cms_api::guard(-1, [] {
        ProcessLibrary &p = process_library();
        // Opening happens for the first user only. Later calls skip this block, raise the count
        // and return the stored status.
        if (p.uses == 0) {
            bool defined = false;
            // A root set earlier comes first, then QX_CMS, then QX_DATA_CMS. A variable that is
            // defined but empty leaves the root empty, so the next one is still tried.
            if (p.root.empty()) {
                std::string r = getenv_text("QX_CMS", &defined);
                if (defined)
                    p.root = r;
            }
            if (p.root.empty()) {
                std::string r = getenv_text("QX_DATA_CMS", &defined);
                if (defined)
                    p.root = r;
            }
            const std::string dgc = getenv_text("QX_DATA_DGC", &defined);
            uint32_t st = 0;
            TCMSLibraryHandle h =
                p.root.empty() ? nullptr : TCMS_LibraryOpen(p.root.c_str(), dgc.c_str(), &st, false, false);
            // An empty root is the missing folder structure of the open.
            p.status = p.root.empty() ? -2 : int32_t(st);
            p.handle = std::move(h);
        }
        const int32_t result = p.status;
        // A call that ends without a library is not counted. The count then stays 0, so the next
        // call tries to open again and no TCMS_Exit is owed for the failed one.
        if (p.handle)
            ++p.uses;
        return result;
    });
}

int32_t TCMS_InitCMSRootDirSpec(const char *root)
{
    // The root is stored even while a library is in use, but it takes effect at the next open,
    // when the count is 0. A null root clears it and brings the environment variables back into
    // play.
    process_library().root = root ? root : "";
    return TCMS_Init();
}

int32_t TCMS_Exit()
{
    return cms_api::guard(0, [] {
        ProcessLibrary &p = process_library();
        // With two users the count goes from 2 to 1 and the library stays. From 1 it reaches 0 and
        // the release below runs. A surplus call at 0 also gets there and finds an empty handle.
        if (p.uses > 0 && --p.uses > 0)
            return 0;
        TCMSLibraryHandle old;
        // The process-wide handle is emptied before the library goes, so code that runs during the
        // unloading and asks for the process library finds none.
        old.swap(p.handle);
        old.reset(); // the last holder unloads the library
        return 0;
    });
}

int32_t TIDB_Init() { return TCMS_Init(); }
int32_t TIDB_Exit() { return TCMS_Exit(); }
bool TCMS_IsInitialized() { return process_library().uses > 0; }

namespace {
int32_t gFactoryFlag = 0;
}
// Stores 1 for any non-zero argument and returns the previous value, so a caller can put it back
// afterwards.
int32_t TCMS_SetFactoryFlag(int32_t on)
{
    const int32_t was = gFactoryFlag;
    gFactoryFlag = on ? 1 : 0;
    return was;
}
int32_t TCMS_GetFactoryFlag() { return gFactoryFlag; }

uint8_t TCMSLibrary::TCMS_SetFactoryReuseFlag(Handle h, uint8_t flag)
{
    return cms_api::with_library(std::move(h), uint8_t(0), [&](TLibrary &lib) -> uint8_t {
        // Either factory may be absent. The answer comes from the link factory alone, so 0 can
        // also mean that there is no library or no link factory.
        if (TProcFac *processes = lib.GetProcFac())
            processes->SetReuseRestriction(flag);
        TProcLinkFac *links = lib.GetProcLinkFac();
        return links ? links->SetSkipPermanent(flag) : uint8_t(0);
    });
}

uint8_t TCMS_SetFactoryReuseFlag(uint8_t flag)
{
    return TCMSLibrary::TCMS_SetFactoryReuseFlag(process_library().handle, flag);
}

// The caller's variable becomes a further holder and lets go of what it held before. While it is
// kept, TCMS_Exit empties the process handle but does not unload the library.
TCMSLibraryHandle &TCMS_GetLibrary(TCMSLibraryHandle &handle)
{
    handle = process_library().handle;
    return handle;
}

// Returns a copy on purpose of its type: the entry that receives it shares the library for the
// length of its call.
TCMSLibraryHandle cms_api::process_handle() { return process_library().handle; }

// C interface: objects the entries return as new are the caller's, freed here (null is
// nothing to delete).
int32_t TCMS_ObjDelete(TObj *object)
{
    delete object;
    return 0;
}

const char *TCMS_PopError() { return reuse_pop_error(); }
int32_t TIDB_NoOperation() { return 0; }

// ---------------------------------------------------------------- library-handle forms

bool TCMSLibrary::TCMS_LibraryNeedsSync(Handle h)
{
    return cms_api::with_library(h, false, [](TLibrary &lib) { return lib.NeedsSync(); });
}

int32_t TCMSLibrary::TCMS_LibrarySync(Handle h)
{
    // -1 stands for an empty handle and for an exception in the library as well; the entries below
    // that return -1 follow the same rule.
    return cms_api::with_library(h, -1, [](TLibrary &lib) { return lib.Synchronize(); });
}

const char *TCMSLibrary::TCMS_LibraryGetCMSRoot(Handle h)
{
    // No copy of the text is made, so the caller needs a handle of its own for as long as it uses
    // the pointer. Without a library the answer is an empty text, not null.
    return cms_api::with_library(h, "", [](TLibrary &lib) { return lib.CmsRoot().c_str(); });
}

const char *TCMSLibrary::TCMS_LibraryGetDGCRoot(Handle h)
{
    return cms_api::with_library(h, "", [](TLibrary &lib) { return lib.CurveRoot().c_str(); });
}

int32_t TCMSLibrary::TCMS_LibraryGetPath(Handle h, char *buffer, int32_t size, const char *folder, const char *name,
                                         const char *extension, const char *tree, bool encode, const char *reserved)
{
    return cms_api::with_library(h, -1, [&](TLibrary &lib) {
        return lib.GetPath(buffer, size, folder, name, extension, tree, encode, reserved);
    });
}

int32_t TCMSLibrary::TCMS_LibrarySearchFile(Handle h, char *buffer, int32_t size, const char *folder, const char *name,
                                            const char *extension, bool encode, const char *reserved)
{
    return cms_api::with_library(h, -1, [&](TLibrary &lib) {
        return lib.SearchFile(buffer, size, folder, name, extension, encode, reserved, true);
    });
}

int32_t TCMSLibrary::TCMS_LibrarySearchFileInDirectory(Handle h, char *buffer, int32_t size, const char *folder,
                                                       const char *name, const char *extension, const char *tree,
                                                       bool encode, const char *reserved)
{
    return cms_api::with_library(h, -1, [&](TLibrary &lib) {
        return lib.SearchFileInDirectory(buffer, size, folder, name, extension, tree, encode, reserved, true);
    });
}

int32_t TCMSLibrary::TCMS_LibraryScanICCFolder(Handle h)
{
    return cms_api::with_library(h, -1, [](TLibrary &lib) { return lib.ScanICCFolder(); });
}

int32_t TCMSLibrary::TCMS_LibraryEnsureFolder(Handle h, const char *folder)
{
    return cms_api::with_library(h, -1, [&](TLibrary &lib) { return lib.EnsureFolder(folder); });
}

TIlluminant *TCMSLibrary::TCMS_GetDefaultIlluminant(Handle h)
{
    // The reference held for the call is gone when the plain pointer reaches the caller, whose own
    // handle must keep the library loaded. The observer and measuring geometry entries work alike.
    return cms_api::with_library(h, static_cast<TIlluminant *>(nullptr),
                                 [](TLibrary &lib) { return lib.GetIlluminant(); });
}

TIlluminant *TCMSLibrary::TCMS_GetIlluminant(Handle h, const char *name)
{
    return cms_api::with_library(h, static_cast<TIlluminant *>(nullptr), [&](TLibrary &lib) -> TIlluminant * {
        // Without a name, or without a factory to look it up in, the library's default.
        if (!name || !*name || !lib.GetIlluminantFactory())
            return lib.GetIlluminant();
        // The factory's answer is passed on as it is; a name that was given is not replaced by the
        // default illuminant here.
        return lib.GetIlluminantFactory()->GetIlluminant(name);
    });
}

TIlluminant *TCMS_GetDefaultIlluminant() { return TCMSLibrary::TCMS_GetDefaultIlluminant(cms_api::process_handle()); }
TIlluminant *TCMS_GetIlluminant(const char *name)
{
    return TCMSLibrary::TCMS_GetIlluminant(cms_api::process_handle(), name);
}

TObserver *TCMSLibrary::TCMS_GetObserver(Handle h)
{
    return cms_api::with_library(h, static_cast<TObserver *>(nullptr), [](TLibrary &lib) { return lib.GetObserver(); });
}

TMeasGeom *TCMSLibrary::TCMS_GetMeasGeom(Handle h)
{
    return cms_api::with_library(h, static_cast<TMeasGeom *>(nullptr), [](TLibrary &lib) { return lib.GetMeasGeom(); });
}

int32_t TCMSLibrary::TCMS_IlluminantGetSpectrum(Handle h, const char *name, double *start, double *end,
                                                const double **values, int32_t *count)
{
    return cms_api::with_library(h, -1, [&](TLibrary &lib) -> int32_t {
        TIlluminantFactory *f = lib.GetIlluminantFactory();
        // A null name is a failure here and does not select the default illuminant. On failure
        // none of the outputs is written.
        const TIlluminant *ill = f && name ? f->GetIlluminant(name) : nullptr;
        const double *v = ill && ill->Spectrum() ? ill->Spectrum()->GetValues() : nullptr;
        if (!v)
            return -1;
        // The spectrum is described by a fixed grid: 36 values from 380 to 730 are a step of 350 /
        // 35 = 10. Each output may be null, and the values are lent, not copied.
        if (start)
            *start = 380.0;
        if (end)
            *end = 730.0;
        if (values)
            *values = v;
        if (count)
            *count = 36;
        return 0;
    });
}

int32_t TCMSLibrary::TCMS_IlluminantGetChromaticity(Handle h, const char *name, double *x, double *y, double *cct)
{
    return cms_api::with_library(h, -1, [&](TLibrary &lib) -> int32_t {
        TIlluminantFactory *f = lib.GetIlluminantFactory();
        const TIlluminant *ill = f && name ? f->GetIlluminant(name) : nullptr;
        double white[3];
        if (!ill || TCMS_IlluminantGetWhitePoint(ill, white) != 0)
            return -1;
        // The chromaticity is each component's share of the sum. A white of 95, 100, 105 sums to
        // 300 and gives x = 0.3167 and y = 0.3333; a sum of zero gives 0 instead of a division by
        // zero.
        const double sum = white[0] + white[1] + white[2];
        if (x)
            *x = sum > 0 ? white[0] / sum : 0;
        if (y)
            *y = sum > 0 ? white[1] / sum : 0;
        double kelvin = 0;
        ColourTemperature(white, &kelvin);
        // Rounds to the nearest ten by adding a half and truncating: 6504 becomes 650.9, then 650,
        // then 6500, while 6506 becomes 6510.
        if (cct)
            *cct = double(int64_t(kelvin / 10 + 0.5) * 10);
        return 0;
    });
}

const char *TCMSLibrary::TCMS_IlluminantGetNext(Handle h, int32_t *first, const void *, const void *)
{
    return cms_api::with_library(h, static_cast<const char *>(nullptr), [&](TLibrary &lib) -> const char * {
        TIlluminantFactory *f = lib.GetIlluminantFactory();
        if (!f)
            return nullptr;
        int32_t restart = 0;
        // The caller starts with 0 in its variable, which is set to 1 so that the following calls
        // continue. The position itself is not with the caller, so two loops over one library
        // disturb each other. Null ends the loop.
        if (first && *first == 0) {
            *first = 1;
            restart = 1;
        }
        const auto *ill = dynamic_cast<const TIlluminant *>(f->Next(restart));
        return ill ? ill->Name() : nullptr;
    });
}

int32_t TCMSLibrary::TCMS_IlluminantNew(Handle h, const TEmissionSpectrum *measurement, const char *name)
{
    return cms_api::with_library(h, -1, [&](TLibrary &lib) -> int32_t {
        TIlluminantFactory *f = lib.GetIlluminantFactory();
        if (!f || !measurement || !measurement->GetSpectrum() || !name || !*name)
            return -1;
        const TSpectrum spectrum(*measurement->GetSpectrum());
        // The illuminant enters the factory before its file is written. A -1 from the path or the
        // write below therefore means that it was not stored on disk, not that the factory does
        // not have it.
        const TIlluminant *ill = f->AddFromSpectrum(&spectrum, name);
        if (!ill)
            return -1;
        char path[300];
        if (lib.GetPath(path, int32_t(sizeof path), "cmn", name, "ill", "w", true, nullptr) != 0)
            return -1;
        return ill->Write(path) == 0 ? 0 : -1;
    });
}

int32_t TCMSLibrary::TCMS_IlluminantNewFromSamples(Handle h, const char *name, double first, double last,
                                                   const double *samples, int32_t count, int32_t)
{
    // At least two samples are needed, because the spacing below divides by count - 1.
    if (!h || !samples || count < 2)
        return -1;
    std::vector<double> wavelengths;
    // This allocation lies outside the guard of TCMS_IlluminantNew, so running out of memory is
    // turned into the failure value here.
    try {
        wavelengths.resize(size_t(count));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    // Spreads the wavelengths evenly with both ends included: for 380 to 730 and 36 samples, index
    // 1 gives 380 + 350 / 35 = 390 and index 35 gives 730.
    for (int32_t i = 0; i < count; ++i)
        wavelengths[size_t(i)] = first + double(i) * (last - first) / double(count - 1);
    const TSpectrum spectrum(count, wavelengths.data(), samples);
    const TEmissionSpectrum emission(&spectrum);
    return TCMS_IlluminantNew(std::move(h), &emission, name);
}

double TCMSLibrary::TCMS_FitSpectrum(Handle h, const double *start, double *result, const double *target_xyz)
{
    return cms_api::with_library(h, -1.0, [&](TLibrary &lib) -> double {
        if (!start || !result || !target_xyz || !lib.GetIlluminant())
            return -1.0;
        // The library's own observer is used if it has one, otherwise observer 0.
        // TCMS_IlluminantGetWhitePoint differs in that it uses observer 0 in every case.
        const TObserver obs = lib.GetObserver() ? *lib.GetObserver() : TObserver(0);
        TColorimetry col(lib.GetIlluminant(), obs, 36);
        double white[3];
        // The constructor reports its outcome through Status, so that is checked before the white
        // point is requested. A failure gives -1.0.
        if (col.Status() != 0 || col.GetWhitePoint(white) != 0)
            return -1.0;
        return col.FitSpectrum(target_xyz, white, nullptr, nullptr, start, 0, result);
    });
}

TObserver *TCMS_GetObserver() { return TCMSLibrary::TCMS_GetObserver(cms_api::process_handle()); }
TMeasGeom *TCMS_GetMeasGeom() { return TCMSLibrary::TCMS_GetMeasGeom(cms_api::process_handle()); }

const char *TCMS_IlluminantGetName(const TIlluminant *illuminant) { return illuminant ? illuminant->Name() : ""; }

int32_t TCMS_IlluminantGetWhitePoint(const TIlluminant *illuminant, double *xyz)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!illuminant || !xyz)
            return -1;
        // The white point is computed anew on each call from a temporary object, and depends on
        // the illuminant alone, not on a library's observer.
        TColorimetry col(illuminant, TObserver(0), 36);
        return col.Status() == 0 && col.GetWhitePoint(xyz) == 0 ? 0 : -1;
    });
}

int32_t TCMS_LabChangeWhite(const double *lab_in, const double *source_white, const double *destination_white,
                            double *lab_out, int32_t count)
{
    if (!lab_in || !lab_out || count < 0)
        return -1;
    // The values are packed in threes, so a count of 2 reads and writes six numbers. A count of 0
    // succeeds without writing.
    for (int32_t i = 0; i < count; ++i) {
        double xyz[3];
        // Each colour passes through a local XYZ, so input and output may be the same array. The
        // XYZ is not adapted between the two whites. A failure stops the loop and leaves the
        // colours before it already written.
        if (sfm_lab_to_xyz(source_white, lab_in + 3 * i, xyz) != 0 ||
            sfm_xyz_to_lab(destination_white, xyz, lab_out + 3 * i) != 0)
            return -1;
    }
    return 0;
}

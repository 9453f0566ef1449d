// Process-wide forms of library-handle entries (tcms_processwide.h).
#include "tcms_processwide.h"

#include "api_guard.h"
#include "tcms_proc.h"
#include "tcms_proclink.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkpar.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

// Gives callers that hold no library handle the same entries as callers that do, by passing
// cms_api::process_handle() to the TCMSLibrary forms. Two paths do more than forward. Tag-list
// data that is not a tag list is tried as an ICC profile, which is registered as a process and
// wrapped in a new list. The long argument list of a new process link is packed into a parameter
// block, which the handle form then copies, checks and maps.
const char *TCMS_GetLastErrorText() { return TCMS_PopError(); }

int32_t TCMS_SetProcFactoryFlag(int32_t on) { return TCMS_SetFactoryFlag(on); }

namespace {

// The largest profile taken from outside data (a PDF's embedded profiles are far smaller).
constexpr uint32_t kMaxProfileBytes = 64u << 20;

bool LooksLikeICCProfile(const uint8_t *data, uint32_t length)
{
    // 132 bytes are the 128-byte ICC header plus the 4-byte tag count, so the reads at offsets 0
    // to 3 and 36 to 39 below stay inside the data.
    if (!data || length < 132 || length > kMaxProfileBytes)
        return false;
    // The profile size is stored big-endian: bytes 00 00 0C 48 give 0x0C48, or 3144. The casts
    // come before the shifts because a first byte of 0x80 or more would not fit a signed int.
    const uint32_t declared = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    // Bytes after the declared end are accepted, but ProcessOfProfile hashes and writes all of
    // length, so the same profile with other trailing bytes gets another name.
    return declared <= length && declared >= 132 && std::memcmp(data + 36, "acsp", 4) == 0;
}

// The process of a profile's bytes: registered once in the writable "icc" folder under a name
// made from the bytes ("embedded_<hash>.icc"), so that the same profile met again is the same
// process. One reference, or null.
TProc *ProcessOfProfile(TLibrary &lib, const uint8_t *data, uint32_t length)
{
    TProcFac *fac = lib.GetProcFac();
    if (!fac)
        return nullptr;
    uint64_t hash = 1469598103934665603ull;
    for (uint32_t i = 0; i < length; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    char name[64];
    // The name takes 9 + 16 + 4 = 29 characters, and the zero-padded hash keeps that length fixed.
    std::snprintf(name, sizeof name, "embedded_%016llx.icc", static_cast<unsigned long long>(hash));
    if (fac->FindProc(name))
        return fac->GetProc(name);
    // The import copies a profile file: the bytes go to a file of this process first.
    namespace fs = std::filesystem;
    std::error_code ec;
    // The process id in the name keeps two running programs that import the same profile from
    // writing to one file.
    const fs::path temp =
        fs::temp_directory_path(ec) / (std::string("qxcms_") + std::to_string(::getpid()) + "_" + name);
    if (ec)
        return nullptr;
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return nullptr;
    const bool written = std::fwrite(data, 1, length, f) == length;
    // The file is closed even after a short write, and a failed close counts as a failed write,
    // because buffered bytes may reach the disk only then.
    const bool closed = std::fclose(f) == 0;
    TProc *process = written && closed ? fac->ImportICCProfile(temp.c_str(), name) : nullptr;
    fs::remove(temp, ec);
    return process;
}

} // namespace

TTagList *TCMS_TagListNewFromData(const uint8_t *data, uint32_t length)
{
    // The tag-list reading goes first; the profile test sees only data that it turned down.
    if (TTagList *list = TCMSLibrary::TCMS_TagListNew(cms_api::process_handle(), data, length))
        return list;
    // The bytes of an ICC profile: a tag list of the profile's process.
    if (!LooksLikeICCProfile(data, length))
        return nullptr;
    return cms_api::with_library(cms_api::process_handle(), static_cast<TTagList *>(nullptr),
                                 [&](TLibrary &lib) -> TTagList * {
                                     TProc *process = ProcessOfProfile(lib, data, length);
                                     if (!process)
                                         return nullptr;
                                     TTagList *list = TCMSLibrary::TCMS_ICCTagListNewEmpty(cms_api::process_handle());
                                     const bool set = list && TCMS_TagListSetFromProc(list, process) == 0;
                                     // Gives back the reference obtained from ProcessOfProfile,
                                     // whether or not the list could be set, so neither path below
                                     // has to.
                                     lib.GetProcFac()->ReleaseProc(process);
                                     if (!set) {
                                         TCMS_TagListDelete(list);
                                         return nullptr;
                                     }
                                     return list;
                                 });
}

TProc *TCMS_ProcNew(TInk *const *inks, int32_t count, int32_t black, const char *name, char *file_name,
                    int32_t name_length, const char *illuminant)
{
    return TCMSLibrary::TCMS_ProcNew(cms_api::process_handle(), inks, count, black, name, file_name, name_length,
                                     illuminant, nullptr, 0);
}

TProcLink *TCMS_ProcLinkNew(const char *name, TProc *source, TProc *destination, const TIlluminant *illuminant,
                            int32_t in_from, int32_t in_to, int32_t out_from, int32_t out_to, int32_t intent,
                            int32_t black_mapping, int32_t no_b2a, int32_t gamut, int32_t mode, int32_t cmyk_policy,
                            double cmyk_threshold, int64_t gcr_preset, int64_t match_link, int32_t part_link,
                            const char *refinement, int32_t black_point_compensation)
{
    return cms_api::guard(static_cast<TProcLink *>(nullptr), [&]() -> TProcLink * {
        TCMS_ProcLinkParams block;
        // Init must come before the assignments: fields not set here, such as the observer, keep
        // its defaults, and a null refinement leaves the default name in place.
        TCMS_ProcLinkParamsInit(&block);
        block.illuminant = illuminant;
        block.inFrom = in_from;
        block.inTo = in_to;
        block.outFrom = out_from;
        block.outTo = out_to;
        block.cmatch = intent;
        block.kmap = black_mapping;
        // The sense is reversed: no_b2a 0 gives useb2a 1, and any other value gives 0.
        block.useb2a = no_b2a == 0 ? 1 : 0;
        block.gamutMapping = gamut;
        block.linkMode = mode;
        block.cmykPolicy = cmyk_policy;
        block.cmykThreshold = cmyk_threshold;
        // Both 64-bit integers carry pointers of this process, with 0 for none.
        block.gcrPreset = reinterpret_cast<const TProcLinkGCRPar *>(static_cast<intptr_t>(gcr_preset));
        block.matchLink = reinterpret_cast<TProcLink *>(static_cast<intptr_t>(match_link));
        block.reuse = part_link ? 1 : 0;
        if (refinement)
            block.refinementName = refinement;
        block.blackPointCompensation = black_point_compensation ? 1 : 0;
        return TCMSLibrary::TCMS_ProcLinkNew(cms_api::process_handle(), name, source, destination, &block);
    });
}

TProcLink *TCMS_ProcLinkOpen(const char *type, const char *name, int32_t in_from, int32_t in_to, int32_t out_from,
                             int32_t out_to)
{
    return TCMSLibrary::TCMS_ProcLinkOpen(cms_api::process_handle(), type, name, in_from, in_to, out_from, out_to);
}

int32_t TCMS_ProcLinkGetProcNames(const char *product, const char *name, const char **source, const char **destination)
{
    // Cleared before the lookup, so that a failed one does not leave the caller's old pointers
    // standing.
    if (source)
        *source = nullptr;
    if (destination)
        *destination = nullptr;
    return TCMSLibrary::TCMS_ProcLinkGetProcNames(cms_api::process_handle(), product, name, source, destination);
}

TProcLink *TCMS_ProcLinkAddRef(TProcLink *link) { return TCMS_ProcLinkRetain(link); }

// Stored processes by name through the interface: their information in one call, copies,
// new names and the file names the factory derives from process names; and the name of the
// black-generation preset an ICC process's profile records.
#include "tcms_proc.h"

#include "api_guard.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tprociccdev.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstring>

namespace {

const char kSource[] = "QXCMS/CMS/Private/Source/tcms_procdb";

// Null, empty and over-long names all fail; a name of exactly PROC_NAME_MAX characters passes, so
// storage for one needs a further byte for the terminator.
bool usable_name(const char *name) { return name && *name && std::strlen(name) <= size_t(PROC_NAME_MAX); }

} // namespace

// Failure is 1 here, not the -1 the other entries return.
int32_t TCMSLibrary::TCMS_ProcGetInfoByName(Handle h, const char *name, const char **kind, int32_t *count,
                                            int32_t *black, const char *const **books, const char *const **inks)
{
    return cms_api::with_library(std::move(h), 1, [&](TLibrary &lib) -> int32_t {
        TProcFac *fac = lib.GetProcFac();
        if (!fac || !usable_name(name))
            return 1;
        // GetProcInks takes black before count, the reverse of this signature. Both are int32_t
        // pointers, so swapping them would still compile.
        return fac->GetProcInks(name, kind, black, count, books, inks) == 0 ? 0 : 1;
    });
}

int32_t TCMS_ProcGetInfoByName(const char *name, const char **kind, int32_t *count, int32_t *black,
                               const char *const **books, const char *const **inks)
{
    return TCMSLibrary::TCMS_ProcGetInfoByName(cms_api::process_handle(), name, kind, count, black, books, inks);
}

int32_t TCMSLibrary::TCMS_ProcRenameByName(Handle h, const char *name, const char *new_name)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcFac *fac = lib.GetProcFac();
        // FindProc runs only with a factory and a usable name. A non-null p therefore also proves
        // fac non-null, which the second lookup relies on.
        TProc *p = fac && usable_name(name) ? fac->FindProc(name) : nullptr;
        if (!p || !usable_name(new_name))
            return -1;
        // Two stored processes never share a name (names are compared as the factory does).
        if (TProc *other = fac->FindProc(new_name); other && other != p) {
            reuse_errorf(kSource, __LINE__, "TCMS_ProcRenameByName : process %s already exists", new_name);
            return -1;
        }
        // Also reached when new_name finds p itself, so a process may take a new spelling that the
        // factory matches to its present name.
        if (p->SetName(new_name) != 0)
            return -1;
        // Marked only after SetName succeeded, so a failed rename leaves the changed flag as it
        // was.
        if (p->IsPermanent())
            p->SetChanged(1);
        return 0;
    });
}

// Returns the length of the file name without its terminator, or -1.
int32_t TCMSLibrary::TCMS_ProcMakeFileName(Handle h, const char *name, char *buffer, int32_t size)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &) -> int32_t {
        if (!name || !buffer || size < 1)
            return -1;
        if (TProcFac::GetSafeFileName(name, buffer, size) != 0) {
            // Callers that ignore the result then read an empty string, not leftover text.
            buffer[0] = '\0';
            return -1;
        }
        return int32_t(std::strlen(buffer));
    });
}

int32_t TCMSLibrary::TCMS_ProcDBCopy(Handle h, const char *name, const char *new_name)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcFac *fac = lib.GetProcFac();
        if (!fac || !usable_name(name) || !usable_name(new_name))
            return -1;
        return fac->CopyProc(name, new_name, 1) == 0 ? 0 : -1;
    });
}

int32_t TCMS_ProcGetGCRName(TProc *process, char *out, int32_t size)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        // A process that resolves to anything but a TProcICCDev ends in -1, as does a null one.
        auto *icc = process ? dynamic_cast<TProcICCDev *>(process->Resolve()) : nullptr;
        if (!icc || !out || size < 1)
            return -1;
        const char *name = icc->GetPrivateValue("GCRNAME");
        // A profile without the value gives an empty string and 0, which callers can tell from the
        // -1 of a non-ICC process.
        reuse_strncpy0(out, name ? name : "", size_t(size - 1));
        return 0;
    });
}

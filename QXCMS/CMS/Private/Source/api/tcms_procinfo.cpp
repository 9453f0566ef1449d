// Entries over the process, link, tag-list and ink code for callers that convert image data.
#include "tcms_procinfo.h"

#include "api_guard.h"
#include "cmsif_tag_list.h"
#include "idb_ink.h"
#include "tcms_proclink.h"
#include "tcms_processwide.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproclinkpar.h"

#include <algorithm>

// Answers questions about processes, tag lists and inks, and makes links with fewer arguments, for
// callers that convert image data. The functions are thin layers: they forward to the process-wide
// and link entries or call the object directly under cms_api::guard. What they add is the argument
// checks and defined outputs on failure.
int32_t TCMS_ProcFacGetProcInfo(const char *name, const char **type, int32_t *black_index, int32_t *nr_inks,
                                const char *const **books, const char *const **inks)
{
    return TCMSLibrary::TCMS_ProcGetInfoByName(cms_api::process_handle(), name, type, nr_inks, black_index, books,
                                               inks);
}

int32_t TCMS_ProcGetInfo(const TProc *process, const char **type, const char **file_name, int32_t *nr_inks,
                         int32_t *black_index, const char *const **books, const char *const **inks,
                         const TIlluminant **illuminant)
{
    // Gives all outputs a defined value before the process is looked at, so a null process leaves
    // them cleared too. The black index becomes -1 and not 0, because 0 is the index of the first
    // ink.
    auto clear = [&] {
        if (type)
            *type = nullptr;
        if (file_name)
            *file_name = nullptr;
        if (nr_inks)
            *nr_inks = 0;
        if (black_index)
            *black_index = -1;
        if (books)
            *books = nullptr;
        if (inks)
            *inks = nullptr;
        if (illuminant)
            *illuminant = nullptr;
    };
    return cms_api::guard(-1, [&]() -> int32_t {
        clear();
        if (!process)
            return -1;
        return process->GetInfo(type, file_name, nr_inks, black_index, books, inks, illuminant);
    });
}

TProcLink *TCMS_ProcLinkNewSimple(const char *product, TProc *source, TProc *destination, const TIlluminant *illuminant,
                                  int32_t in_from, int32_t in_to, int32_t out_from, int32_t out_to, int32_t intent,
                                  int32_t black_mapping, int32_t no_b2a, int32_t gamut, int32_t mode,
                                  int64_t gcr_preset, int64_t match_link)
{
    // The full form with its defaults: no CMYK policy, a loaded equal link may be reused, no
    // refinement, no black point compensation.
    return TCMS_ProcLinkNew(product, source, destination, illuminant, in_from, in_to, out_from, out_to, intent,
                            black_mapping, no_b2a, gamut, mode, 0, 0, gcr_preset, match_link, 1, nullptr, 0);
}

const char *TCMS_ProcLinkDstProcName(const TProcLink *link)
{
    // The test is needed here because TCMS_ProcLinkGetDstProcName dereferences the link at once.
    return link ? TCMS_ProcLinkGetDstProcName(link) : nullptr;
}

TProc *TCMS_TagListGetProc(TTagList *list, int32_t index)
{
    // Only a null list and a negative index are refused here; an index past the end is left to
    // GetTag.
    return cms_api::guard(static_cast<TProc *>(nullptr),
                          [&]() -> TProc * { return list && index >= 0 ? list->GetTag(index) : nullptr; });
}

int32_t TInk_GetCMYKValue(const TInk *ink, double *cmyk)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        TInkColor colour;
        // Exactly four values are required because the copy below writes as many doubles as the
        // colour holds. A three-value colour returns -1 and leaves cmyk untouched.
        if (!ink || !cmyk || ink->GetColourOnWhite(&colour) != 0 || colour.values.size() != 4)
            return -1;
        std::copy(colour.values.begin(), colour.values.end(), cmyk);
        return 0;
    });
}

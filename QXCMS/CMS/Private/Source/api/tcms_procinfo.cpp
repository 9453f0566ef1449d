// Entries over the process, link, tag-list and ink code for callers that convert image data.
#include "tcms_procinfo.h"

#include "api_guard.h"
#include "cmsif_tag_list.h"
#include "idb_ink.h"
#include "tcms_proclink.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproclinkpar.h"

#include <algorithm>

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
    return cms_api::guard(static_cast<TProcLink *>(nullptr), [&]() -> TProcLink * {
        TCMS_ProcLinkParams block;
        TCMS_ProcLinkParamsInit(&block);
        block.illuminant = illuminant;
        block.inFrom = in_from;
        block.inTo = in_to;
        block.outFrom = out_from;
        block.outTo = out_to;
        block.cmatch = intent;
        block.kmap = black_mapping;
        block.useb2a = no_b2a == 0 ? 1 : 0;
        block.gamutMapping = gamut;
        block.linkMode = mode;
        block.cmykPolicy = 0;
        block.gcrPreset = reinterpret_cast<const TProcLinkGCRPar *>(static_cast<intptr_t>(gcr_preset));
        block.matchLink = reinterpret_cast<TProcLink *>(static_cast<intptr_t>(match_link));
        block.blackPointCompensation = 0;
        return TCMSLibrary::TCMS_ProcLinkNew(cms_api::process_handle(), product, source, destination, &block);
    });
}

const char *TCMS_ProcLinkDstProcName(const TProcLink *link)
{
    return link ? TCMS_ProcLinkGetDstProcName(link) : nullptr;
}

TProc *TCMS_TagListGetProc(TTagList *list, int32_t index)
{
    return cms_api::guard(static_cast<TProc *>(nullptr),
                          [&]() -> TProc * { return list && index >= 0 ? list->GetTag(index) : nullptr; });
}

int32_t TInk_GetCMYKValue(const TInk *ink, double *cmyk)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        TInkColor colour;
        if (!ink || !cmyk || ink->GetColourOnWhite(&colour) != 0 || colour.values.size() != 4)
            return -1;
        std::copy(colour.values.begin(), colour.values.end(), cmyk);
        return 0;
    });
}

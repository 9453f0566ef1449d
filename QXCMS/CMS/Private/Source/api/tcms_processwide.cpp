// Process-wide forms of library-handle entries (tcms_processwide.h).
#include "tcms_processwide.h"

#include "api_guard.h"
#include "tcms_proclink.h"
#include "tlibrary.h"
#include "tproclinkpar.h"

const char *TCMS_GetLastErrorText() { return TCMS_PopError(); }

int32_t TCMS_SetProcFactoryFlag(int32_t on) { return TCMS_SetFactoryFlag(on); }

TTagList *TCMS_TagListNewFromData(const uint8_t *data, uint32_t length)
{
    return TCMSLibrary::TCMS_TagListNew(cms_api::process_handle(), data, length);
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
        block.cmykPolicy = cmyk_policy;
        block.cmykThreshold = cmyk_threshold;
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
    if (source)
        *source = nullptr;
    if (destination)
        *destination = nullptr;
    return TCMSLibrary::TCMS_ProcLinkGetProcNames(cms_api::process_handle(), product, name, source, destination);
}

TProcLink *TCMS_ProcLinkAddRef(TProcLink *link) { return TCMS_ProcLinkRetain(link); }

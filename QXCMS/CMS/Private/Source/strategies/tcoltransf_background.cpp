// The paper of an absolute-colorimetric conversion. When the CMYK device link renders
// absolutely, "no ink" of the source comes out as the source's paper simulated in the
// destination inks (the background separation). Spot inks printed over it must not bring a
// paper of their own: their part-link white is divided out and their colour values are
// printed on the background instead of over it.
#include "tcoltransf.h"
#include "tcoltransf_conversion.h"

#include "tlibrary.h"
#include "tproclink.h"
#include "tproclinkfac.h"

const std::vector<uint8_t> &ColTransf::GetBackgroundSeparation() const
{
    static const std::vector<uint8_t> none;
    return conversion_ ? conversion_->backgroundSeparation : none;
}

int32_t ColTransf::CMYKLinkIntent()
{
    const bool stored = cmykLinkPolicy == 0 || (cmykLinkPolicy == 2 && !cmykLinkName.empty());
    if (!stored)
        return renderingIntent;
    if (cmykLink)
        return cmykLink->GetIntent();
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    TProcLink *model = links ? links->OpenStoredLink(cmykProductName.c_str(), cmykLinkName.c_str()) : nullptr;
    const int32_t intent = model ? model->GetIntent() : renderingIntent;
    if (model)
        links->Release(model);
    return intent;
}

// Setters of the strategy settings: a value that goes into the CMYK device link releases the
// link so that the next preparation makes it again.
#include "tcoltransf.h"
#include "tcoltransf_text.h"

#include "tlibrary.h"
#include "tproclinkgcrpar.h"
#include "tproclinkgcrparfac.h"

#include <cctype>
#include <cstring>

// Stores strategy settings and drops what was computed from the old values. Most setters compare
// first, so that setting the same value again keeps a CMYK link that is costly to rebuild.
// Illuminant and rendering intent also reset the ink simulator, while the choice between inks and
// solids resets only the simulator. Black generation parameters are held as objects the strategy
// owns, and the last methods look up special ink books by code in tables built on demand.
int32_t ColTransf::SetBlackMapping(int32_t v)
{
    if (v != blackMapping) {
        blackMapping = v;
        ReleaseCMYKProcLink();
    }
    return 0;
}

int32_t ColTransf::SetMatchInksOrSolids(int32_t v)
{
    if (v != matchInksOrSolids) {
        matchInksOrSolids = v;
        ResetInkSimulator();
    }
    return 0;
}

int32_t ColTransf::SetCMYKPolicy(int32_t v)
{
    // Policy 1 is ignored, yet the call still returns 0, so success does not prove that the value
    // was taken.
    if (v == 1 || v == cmykPolicy)
        return 0;
    cmykPolicy = v;
    // A real policy change also zeroes the tolerance, so a caller that wants one must set it
    // afterwards.
    tolerance = 0;
    ReleaseCMYKProcLink();
    return 0;
}

int32_t ColTransf::SetGamutMapping(int32_t v)
{
    if (v != gamutMapping) {
        gamutMapping = v;
        ReleaseCMYKProcLink();
    }
    return 0;
}

int32_t ColTransf::SetIlluminant(const char *n)
{
    // The comparison ignores case, so a name that differs only in case keeps the stored spelling
    // and the link.
    if (!n || !*n || nocase_equal(n, illuminant))
        return 0;
    illuminant = n;
    ReleaseCMYKProcLink();
    ResetInkSimulator();
    return 0;
}

int32_t ColTransf::SetRenderingIntent(int32_t intent)
{
    if (intent != renderingIntent) {
        renderingIntent = intent;
        ReleaseCMYKProcLink();
        ResetInkSimulator();
    }
    return 0;
}

int32_t ColTransf::SetBlackPointCompensation(uint8_t v)
{
    if (v != blackPointCompensation) {
        blackPointCompensation = v;
        ReleaseCMYKProcLink();
    }
    return 0;
}

int32_t ColTransf::SetMaximumCoverage(int32_t v)
{
    if (v != maximumCoverage) {
        maximumCoverage = v;
        ReleaseCMYKProcLink();
    }
    return 0;
}

int32_t ColTransf::SetDevLinkRefinementFile(const char *file)
{
    // A name of 199 characters is kept; null or 200 characters and more clear the refinement. The
    // CMYK link stays, because RefineCMYKLink reads this name and picks the refined link on top of
    // it.
    if (file && std::strlen(file) < 200)
        devLinkRefinementFile = file;
    else
        devLinkRefinementFile.clear();
    return 0;
}

int32_t ColTransf::SetProcessGCR(const TProcLinkGCRPar *preset)
{
    // The strategy keeps its own clone, so the caller still owns the preset; null stands for empty
    // parameters.
    std::unique_ptr<TProcLinkGCRPar> copy(preset ? preset->Clone() : TProcLinkGCRPar::NewEmpty());
    if (!copy)
        return -1;
    if (processGcr && processGcr->Equals(copy.get()))
        return 0;
    processGcr = std::move(copy);
    ReleaseCMYKProcLink();
    return 0;
}

int32_t ColTransf::SetProcessGCRPreset(const char *preset)
{
    TProcLinkGCRParFac *gf = library_ ? library_->GetGCRParFac() : nullptr;
    TProcLinkGCRPar *found = gf && preset ? gf->GetPreset("gcr", preset) : nullptr;
    if (!found)
        return -1;
    // The strategy takes over the found object. Nothing is compared here, so choosing the same
    // preset again still releases the link.
    processGcr.reset(found);
    ReleaseCMYKProcLink();
    return 0;
}

// Returns the previous value, not a status, so a caller can put it back later.
uint8_t ColTransf::SetProcessUseB2A(uint8_t v)
{
    const uint8_t old = processUseB2A;
    if (v != processUseB2A) {
        processUseB2A = v;
        ReleaseCMYKProcLink();
    }
    return old;
}

int32_t ColTransf::SetSpecialGCR(const TProcLinkGCRPar *preset)
{
    std::unique_ptr<TProcLinkGCRPar> copy(preset ? preset->Clone() : TProcLinkGCRPar::NewEmpty());
    if (!copy)
        return -1;
    specialGcr = std::move(copy);
    return 0;
}

int32_t ColTransf::SetSpecialGCRPreset(const char *preset)
{
    TProcLinkGCRParFac *gf = library_ ? library_->GetGCRParFac() : nullptr;
    TProcLinkGCRPar *found = gf && preset ? gf->GetPreset("gcr", preset) : nullptr;
    if (!found)
        return -1;
    specialGcr.reset(found);
    return 0;
}

int32_t ColTransf::SetCleanColors(const CleanColorsSettings *settings)
{
    if (!settings)
        return 1;
    // Only primary and secondary decide whether the settings count as changed.
    if (!cleanColors || cleanColors->primary != settings->primary || cleanColors->secondary != settings->secondary) {
        cleanColors = std::make_unique<CleanColorsSettings>(*settings);
        ReleaseCMYKProcLink();
    }
    return 0;
}

const std::vector<std::string> *ColTransf::GetSpecialBookChoices(const char *code, int32_t *count)
{
    int32_t i = 0;
    // An unknown book has no choices; the count is left as the caller set it.
    if (!IsSpecialInkBook(code, &i))
        return nullptr;
    // The tables are built on the first request. The returned pointer refers to the strategy's own
    // list, so the caller must not free it or use it after the strategy is gone.
    if (specialBookChoices[i].empty())
        BuildSpecialBookTables(true);
    if (count)
        *count = specialBookChoiceCount[i];
    return &specialBookChoices[i];
}

int32_t ColTransf::UsesSpecialBookProfile(const char *code) const
{
    int32_t i = 0;
    if (!IsSpecialInkBook(code, &i))
        return 1;
    // With two tables, indexes 0 and 1 select a table and give 0, while index 2 gives 1, as does
    // an unknown book.
    return specialBookTableIndex[i] >= specialBookTableCount[i] ? 1 : 0;
}

int32_t ColTransf::GetSpecialBookTableIndex(const char *code) const
{
    int32_t i = 0;
    // An unknown book also gives 0, the same as the first table.
    return IsSpecialInkBook(code, &i) ? specialBookTableIndex[i] : 0;
}

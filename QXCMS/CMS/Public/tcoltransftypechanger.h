// Changing the kind of a stored strategy: a new strategy of the target kind read from the same
// file, its per-ink settings made explicit, its ink mappings folded into ink-book mappings
// where a whole book maps name by name, and the settings the target kind does not carry reset.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class ColTransf;

namespace TCMS {
enum class ColTransfFeature : int32_t {
    Illuminant = 0,
    SubstrateColor = 1,
    InkModifications = 2,
    RenderingIntent = 3,
    BlackGeneration = 4,
    ProcessUseB2A = 6,
    GamutMapping = 7,
    CMYKPolicy = 8,
    CMYKLinkPolicy = 9,
    DevLinkRefinement = 10,
    DevLinkRefinementSpotColors = 11,
    MatchInksOrSolids = 12,
    GamutMappingSpecialInks = 13,
    SpecialBlackGeneration = 14,
    SpecialUseB2A = 15,
    MaximumCoverage = 16,
    OptimizedDgcs = 17,
    TuningCurves = 18,
    InkMappings = 19
};
} // namespace TCMS

class TColTransfTypeChanger : public TCMSObj {
public:
    TColTransfTypeChanger(TLibrary *library, ColTransf *strategy, int32_t kind, const char *new_name,
                          std::string gcr_preset);
    ~TColTransfTypeChanger() override = default;
    // What a change from proof to digital printing would drop; empty for other changes.
    std::shared_ptr<std::set<TCMS::ColTransfFeature>> GetLostFeatures();
    // The strategy of the target kind (the given one when it has that kind already, else a new
    // unnamed one the caller owns), or null.
    ColTransf *Change();

private:
    int32_t ConvertInkSettings(ColTransf &target);
    int32_t FoldInkMappings(ColTransf &target);
    int32_t ApplyKindDefaults(ColTransf &target);

    std::string sourceName, newName;
    ColTransf *strategy = nullptr;
    int32_t targetKind = 1;
    std::string gcrPresetName;
};

// State of one prepared conversion of a colour strategy: where each input ink goes (straight
// into an output channel, through the CMYK device link, through the spot-ink link or by a
// colour value of its own), the links and values built for it, and the work planes reused by
// every batch of samples.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TInk;
class TLibrary;
class TProc;
class TProcLink;
class TProcRefinement;
class TProcLinkMulBlender;
struct InkBookMapping;

// The prefix and suffix rewriting of an ink name by an ink-book mapping, byte for byte.
std::string RewriteByInkBookMapping(std::string name, const InkBookMapping &mapping);

struct ColTransfConversion {
    // Most inks a source process of a conversion may have.
    static constexpr int32_t kMaxSourceInks = 7;

    // An input ink that goes straight into an output channel.
    struct Route {
        int32_t input = -1;
        int32_t channel = -1;
        double opacity = 0;
    };
    // An ink converted through the spot-ink link (no input: it stands in with no ink).
    struct SpotLinkEntry {
        std::unique_ptr<TInk> ink;
        int32_t input = -1;
        double opacity = 0;
    };
    // An ink converted by a colour value per output channel; values run from spotValueNoInk to
    // spotValueFullInk (1 to 0 for device values, 0 to 100 for percentages).
    struct SpotValue {
        std::unique_ptr<TInk> ink;
        int32_t input = -1;
        std::string method;
        std::vector<double> spotValues;
        double spotValueNoInk = 1, spotValueFullInk = 0;
        double opacity = 0;
    };
    // An opaque ink printed over inks that reach the output through the CMYK link: it
    // knocks them out in the input planes.
    struct Opaque {
        int32_t input = -1;
        double opacity = 0;
        std::vector<int32_t> below;
    };

    ~ColTransfConversion();

    std::vector<Route> keptInkInputs;     // into a destination or extra output channel
    std::vector<Route> extraOutputInputs; // inks that are extra output inks of the strategy
    // Whether the CMYK device link is needed is the strategy's own cmykLinkNeeded.
    int32_t intent = 3; // rendering intent of the spot inks
    int32_t sourceInks = 0;
    // Per input ink: 1 when the strategy converts it, 0 when it passes straight through.
    std::vector<uint8_t> inkNeedsConversion;
    int32_t processSubstituteInputs[kMaxSourceInks] = {-1, -1, -1, -1, -1, -1, -1};
    std::vector<std::vector<int32_t>> processChannelInputs;
    bool multipleInksPerProcessChannel = false;
    std::vector<SpotLinkEntry> spotLinkInks;
    std::vector<SpotValue> spotValueInks;
    std::vector<Opaque> opaqueInkRecords;

    // Spot-ink link from the ink process of the spot-link inks to the destination process.
    TLibrary *library = nullptr;
    TProc *inkProc = nullptr;
    TProcLink *spotLink = nullptr;
    std::vector<TProcLink *> partLinks;
    std::vector<int32_t> partInks;
    std::vector<std::vector<double>> partWhite;
    // Per part and destination ink: what undoes the part's white (1 / (1 - white / full ink),
    // or no-ink value / white on a backwards scale).
    std::vector<std::vector<double>> partWhiteFactor;
    // Absolute rendering through the CMYK link: the source's paper as the link renders it, one
    // byte per output channel (no ink beyond the destination inks); empty otherwise.
    std::vector<uint8_t> backgroundSeparation;
    // The refined CMYK link applied to every destination output (held by the strategy's cache)
    // and the colour-match link of absolute colorimetric work (one reference, owned here).
    TProcLink *refinedOutputLink = nullptr;
    TProcLink *colourMatchLink = nullptr;

    // Work planes for allocated samples (fixed when the preparation allocated them).
    int32_t allocatedSamples = 0;
    bool samplesAllocated = false;
    std::vector<uint8_t> noInk, knockout, mix, cmykOut, partOut, spotPlanes;
    std::vector<uint8_t> written;
    // 8-bit tables: per input ink its dot-gain curve, per output channel its tuning curve
    // (empty: none).
    std::vector<std::vector<uint8_t>> inputInkTables, tuningTables;
    std::vector<uint8_t> dotGain;
    // The process refinement applied to the outputs, prepared for this conversion.
    std::unique_ptr<TProcRefinement> refinement;
    // Multiplying blenders: mainBlender puts inks and link outputs into the output planes
    // (output scale against input scale), processMixBlender combines several inputs that feed
    // one channel of the CMYK link (input scale on both sides).
    std::unique_ptr<TProcLinkMulBlender> mainBlender, processMixBlender;
};

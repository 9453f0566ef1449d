// A device link from a process to itself that leaves every colour as it is and then corrects it
// by a device-link refinement: the refined version of a device link, applied to the link's
// output in place. It works on device values (1.0 no ink, 0.0 full ink) and keeps its own copy
// of the refinement; the process-link factory never hands it out for another request.
#pragma once

#include "tdevlinkrefinement.h"
#include "tproclink.h"

#include <cstdint>

class TProcLinkFac;

class TProcLinkDeviceRefined : public TProcLink {
public:
    // A link of product and name from process to itself, byte codes 0 (no ink) and 255 (full
    // ink) on both sides, relative colorimetric; status non-zero when it cannot be made.
    TProcLinkDeviceRefined(TLibrary *library, const char *product, const char *name, TProc *process,
                           const TDevLinkRefinement &refinement);

    int32_t Build(int32_t, void *, void *) override { return 0; }
    int32_t ConvertColour(const double *src, double *dst, double *colour_error, int32_t flag_a,
                          int32_t flag_b) override;
    int32_t ConvertPlanes(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst, int32_t dst_step,
                          int32_t count) override;
    int32_t ConvertInterleaved(const uint8_t *src, int32_t src_step, uint8_t *dst, int32_t dst_step,
                               int32_t count) override;
    // Never serves a request for another link.
    int32_t Matches(TProcLinkPar *parameters, const TProcLinkGCRPar *, int32_t) override;
    int32_t MatchesMappedParams(const char *, const TProc *, const TProc *, const TIlluminant *, const TObserver *,
                                int32_t, const TMap *) override
    {
        return 0;
    }
    int32_t HasSameParameters(const TProcLinkPar &, const TProcLinkGCRPar *) override { return 0; }

    // Planes of any byte scale (zero: the code of no ink, full: the code of full ink, on both
    // sides); src and dst may be the same planes. 0, or -1 for bad arguments.
    int32_t ConvertPlanesScaled(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst, int32_t dst_step,
                                int32_t count, int32_t zero, int32_t full);
    const TDevLinkRefinement &GetRefinement() const { return refinement_; }

private:
    TDevLinkRefinement refinement_;
    int32_t inks_ = 0;
};

// The refined version of a link: a new link from the link's destination process to itself
// that corrects its colours by the refinement, taken into the process-link factory under the
// link's product and a unique name (one reference, given back with the factory's Release).
// Null when the link's processes or names are missing or the refinement corrects another
// number of inks than the destination prints.
TProcLink *MakeRefinedDeviceLink(TProcLink *link, const TDevLinkRefinement *refinement);

// Converts planes of destination values through a link in place at the given byte scale: a
// refined device link at that scale, any other link as it converts.
int32_t ConvertPlanesInPlace(TProcLink *link, uint8_t *const *planes, int32_t step, int32_t count, int32_t zero,
                             int32_t full);

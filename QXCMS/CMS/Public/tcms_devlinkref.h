// Device-link refinements through the colour-management interface: plain functions on a
// refinement object, and the application of a refinement to a process link. Creating,
// loading, listing, saving and deleting stored refinements are library-handle forms of
// TCMSLibrary (tlibrary.h). A refinement handed out belongs to the caller, who frees it with
// DevLinkRefinementFree. No entry lets an exception escape.
#pragma once

#include "tcms_base.h"

#include <cstdint>

class TDevLinkRefinement;
class TProcLink;

// 0; destroys the refinement when one is given.
int32_t DevLinkRefinementFree(TDevLinkRefinement *refinement);
// Ink and region counts; 0 for none.
int32_t DevLinkRefinementGetNrOfInks(const TDevLinkRefinement *refinement);
int32_t DevLinkRefinementGetNrOfRegions(const TDevLinkRefinement *refinement);
// The weights (0..100) of the colour regions for a device value (one byte per ink, ink
// percent 0..100) into one byte per region; 0, or -1 for a missing argument.
int32_t DevLinkRefinementGetRegionWeights(const TDevLinkRefinement *refinement, const uint8_t *device,
                                          uint8_t *weights);
// Writes the region's display colour (0..255 each), white for an index outside the regions;
// always null.
void *DevLinkRefinementGetRegionColor(const TDevLinkRefinement *refinement, int32_t index, int32_t *rgb);
// The matrix values (ink by ink, region by region, percent of full ink), owned by the
// refinement; null when it has none.
const int32_t *DevLinkRefinementGetMatrix(const TDevLinkRefinement *refinement);
// The region's name, an empty text for an index outside the regions.
const char *DevLinkRefinementGetRegionName(const TDevLinkRefinement *refinement, int32_t index);
// A new user-defined link of the stored link's destination process into itself whose table
// holds the refinement's correction of device values; the refinement is used only while the
// table is filled, and the link carries one factory reference (TCMS_ProcLinkRelease). Null
// when the link is not a stored one, a process is missing or the link cannot be made.
TProcLink *DevLinkRefinementApply(TProcLink *link, const TDevLinkRefinement *refinement);

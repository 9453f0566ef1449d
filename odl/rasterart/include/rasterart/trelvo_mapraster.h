// Mapping a raster image: the record's channels turned into the name quadruples and tints of the
// image channel-map pipe, the channel-mapped image stream run from the image into a target group,
// the new raster art given the image's overprint, and an unchanged copy of the image in the group
// when the stream cannot map it. The run is one titled group of messages in the message centre.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxhost/ai_types.h"

class TrelvoInfoImp;

// The channel-mapped image stream's run of an image into a group: four names (source book and
// colour, target book and colour) and one tint per mapped channel; true when the new raster art
// is complete. The channel-mapped image stream by default; null sets it back.
using TrelvoStreamRunner = bool (*)(AIArtHandle image, AIArtHandle group, const std::vector<std::string>& names,
                                    const std::vector<double>& tints, bool ignoreClipping);
void TrelvoSetStreamRunner(TrelvoStreamRunner runner);

// Maps the image into the empty target group below it (the record's pending values committed);
// answers 0. A run that fails leaves no partial art: the group then holds an unchanged copy.
// mapped (may be null) tells whether the stream wrote the mapped art.
int32_t MapRasterImage(AIArtHandle image, AIArtHandle group, ASInt16 type, TrelvoInfoImp* record,
                       bool* mapped = nullptr);
// The quadruples and tints of the record's channels, in channel order (channels whose source or
// target cannot be split into book and name are left out).
void TrelvoBuildChannelMap(TrelvoInfoImp* record, std::vector<std::string>* names, std::vector<double>* tints);
// An ink name as book and colour name: "Process Cyan" ... "Process Black" are of the book
// "process"; others are asked of "QD InkBook Suite". 0 when split.
int32_t SplitInkName(const char* ink, std::string* book, std::string* name);
// True only for placed art whose content holds no clipping path and no object of type 0 or 14.
bool PlacedArtHasNoClipping(AIArtHandle art);

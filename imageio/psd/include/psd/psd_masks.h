// The Photoshop paths of an image as its line-work mask images: the list of mask positions the
// main image's ticket carries, and the ticket of one mask. Shared by the image modules whose
// files hold Photoshop image resources (TIFF, JPEG).
#pragma once

#include <cstdint>

#include <QXTypes/qx_types.h>

#include "psd/psd_file.h"

class QX_TDict;
class IOB_TImageTicket;

// Photoshop resolutions (resource 1005) in pixels per inch; false without the resource or for
// values below one pixel per inch (16.16 values written without the scaling), which count as
// absent.
bool PSD_PlausibleResolution(PSD_TResource& resources, double& h, double& v);

// The paths 2000 to 2998 as images from `first` on: "LWMasks" (their positions), with
// `withNames` "LWMasks.Names", and "LWMasks.ClipID" (the ordinal of the path named as the
// clipping path). Nothing is written without paths.
void PSD_LWMasksToTicket(QX_TDict& info, PSD_TResource& resources, QX_TInt32 first, bool withNames);

// The ticket of mask `index` (the index-th path) of an image of columns x rows pixels whose
// resource block lies at offset, length in the file: an internal LW image (Acquire "limited",
// ODL "full") in inches at the Photoshop resolution, else in pixels, with "PSD.Resource" and
// "PSD.MaskToShow" (the path's resource number). 0, or 4 when there is no such path.
QX_TInt32 PSD_LWMaskTicket(IOB_TImageTicket& ticket, QX_TInt32 level, PSD_TResource& resources, QX_TInt32 index,
                           std::uint32_t columns, std::uint32_t rows, std::uint64_t offset, std::uint64_t length);

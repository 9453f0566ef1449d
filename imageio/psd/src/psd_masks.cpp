// Photoshop paths as line-work mask images: the list in the main image's ticket and the ticket
// of one mask.
#include "psd/psd_masks.h"

#include <iobase/iob_image_ticket.h>
#include <iobase/iob_typedefs.h>

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_tstring.h>

#include <memory>
#include <string>

// HRes and VRes are 16.16 fixed point, so a stored 4718592 gives 4718592 / 65536 = 72. The lower
// bound of 1 keeps zero out, which PSD_LWMaskTicket relies on when it divides by h and v. When the
// resource is missing, h and v stay as the caller set them.
bool PSD_PlausibleResolution(PSD_TResource& resources, double& h, double& v) {
  if (!resources.ResolutionInfo()) return false;
  h = resources.HRes / 65536.0;
  v = resources.VRes / 65536.0;
  return h >= 1.0 && v >= 1.0 && h <= 1e6 && v <= 1e6;
}

void PSD_LWMasksToTicket(QX_TDict& info, PSD_TResource& resources, QX_TInt32 first, bool withNames) {
  std::string clip;
  const bool clipped = resources.ClippingPathInfo(clip);
  QX_TList masks, names;
  QX_TInt32 clipId = -1;
  const std::uint16_t count = resources.PathCount();
  for (std::uint16_t i = 0; i < count; ++i) {
    std::string name;
    const int number = resources.PathID(i);
    // PathInfo also moves the resource object's knot cursor to this path, so a caller's earlier
    // cursor is lost here.
    if (number < 0 || !resources.PathInfo(static_cast<std::uint16_t>(number), name)) continue;
    masks.Append(QX_TAny(static_cast<QX_TInt32>(first + i)));
    names.Append(QX_TAny(QX_TString(name.c_str())));
    // The first path whose name equals the clipping path's wins; later duplicates are ignored. The
    // value is i itself, without first added.
    if (clipped && clipId < 0 && name == clip) clipId = i;
  }
  // With nothing listed the dictionary is left untouched, so "LWMasks" is either absent or
  // non-empty.
  if (masks.GetCount() == 0) return;
  info.Set("LWMasks", QX_TAny(masks));
  if (withNames) info.Set("LWMasks.Names", QX_TAny(names));
  if (clipId >= 0) info.Set("LWMasks.ClipID", QX_TAny(clipId));
}

QX_TInt32 PSD_LWMaskTicket(IOB_TImageTicket& ticket, QX_TInt32 level, PSD_TResource& resources, QX_TInt32 index,
                           std::uint32_t columns, std::uint32_t rows, std::uint64_t offset, std::uint64_t length) {
  // Returns 4 for an index that names no path, before the ticket is changed, and 0 on success.
  if (index < 0 || index >= resources.PathCount()) return 4;
  const int number = resources.PathID(static_cast<std::uint16_t>(index));
  if (number < 0) return 4;
  ticket.SetAcquireLevel(2);
  ticket.SetODLLevel(3);
  ticket.ImageType = 4;     // Internal
  ticket.ImageSubtype = 3;  // LW
  double h = 0, v = 0;
  if (PSD_PlausibleResolution(resources, h, v)) {
    ticket.MeasurementUnits = 3;  // Inch
    ticket.HResolution = h;
    ticket.VResolution = v;
    // Pixels over pixels per inch give inches: 3000 columns at 300 make 10.
    ticket.VRealSize = rows / v;
    ticket.HRealSize = columns / h;
  } else {
    ticket.MeasurementUnits = 0;  // Pixel
    ticket.HResolution = ticket.VResolution = 1;
    ticket.VRealSize = rows;
    ticket.HRealSize = columns;
  }
  ticket.Rotation = 0;
  ticket.ChannelEncoding = 0;
  ticket.AlphaPlane = 0;
  ticket.NrInks = 0;
  ticket.NrPages = 1;
  // An existing dictionary is kept, so its other entries survive.
  if (!ticket.ExtendedInfoDict) ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
  ticket.ExtendedInfoDict->Set("PSD.Resource", QX_TAny(IOB_TTag(QX_TUInt64{offset}, QX_TUInt64{length})));
  // This is the path's resource number, not its index; PSD_TLWMaskTransfer reads it back as its
  // path id.
  ticket.ExtendedInfoDict->Set("PSD.MaskToShow", QX_TAny(static_cast<QX_TInt32>(number)));
  ticket.FillLevel = level;
  return 0;
}

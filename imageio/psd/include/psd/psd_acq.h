// The Photoshop image-input module: detection of Photoshop documents (PSD_TFTD, which describes
// the merged composite in a ticket and names "PSD_TFactory" as its processor), the producer
// factory and the pixel transfer that delivers the composite line by line through the file
// library, and the module start.
#pragma once

#include <vector>

#include <acquire/acq_transfer.h>
#include <ftd/ftd_plugin.h>

#include <psd/psd_file.h>

#include <memory>

struct IOG_TGlueEntry;
struct PSD_Images;  // the images of one file besides its composite

class PSD_TFTD : public FTD_TPlugin {
  QX_DECLARE_CLASS(PSD_TFTD)

 public:
  explicit PSD_TFTD(const QX_TString& selection = QX_TString()) : FTD_TPlugin(selection) {}
  // Position 0 is the composite; then the alpha masks (image types 0x08), the thumbnail (as an
  // embedded JPEG image), the layers (0x20) and the paths as line-work masks (0x10). 0
  // described, 1 not a Photoshop document, 4 no image at that position, 5 an image of a type
  // not asked for, 7 an image the pipe is not offered (the ticket then names no processor).
  QX_TInt32 ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                      QX_TInt32 imageTypes) override;
  // Registers the plug-in "PSD_TFTD" and the magic table "PSD".
  static bool InitialiseClass();
  // "ImageLayers" (positions from 'first') and "ImageLayers.Names" of the layers the section
  // describes.
  static void LayerInfo(QX_TDict& info, PSD_TLayers& layers, QX_TInt32 first);
  // "CMSProfile" and "CMSProfile.Tag" (the profile's place in the file) when resource 1039 holds one.
  static void ICCInfo(QX_TDict& info, const PSD_TFile& file, PSD_TResource& resources);

 private:
  QX_TInt32 Other(const PSD_TFile& file, PSD_TResource& resources, PSD_TLayers& layers, const PSD_Images& images,
                  IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position, QX_TInt32 imageTypes);
};

class PSD_TFactory : public ACQ_TFactory {
  QX_DECLARE_CLASS(PSD_TFactory)

 public:
  // The registry's creator: a factory of an empty ticket (what ACQ_TFactory's default makes);
  // it offers nothing and its PixelData and LWMask raise ACQ_EProducerInvalidImageTicket.
  PSD_TFactory();
  explicit PSD_TFactory(const IOB_TImageTicket& ticket);
  static ACQ_TFactory* Creator(const IOB_TImageTicket& ticket);
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest& request) override;
  // The paths of the image ("LWMasks") through PSD_TLWMaskTransfer.
  ACQ_TLWMaskTransfer* LWMask(const ACQ_LWMaskRequest& request) override;
  static bool InitialiseClass();
};

// Line-interleaved planes of the composite (Grayscale, RGB and CMYK as ink amounts), of one
// alpha mask ("PSD.PlainToShow": one channel as intensity) or of one layer ("PSD.LayerToShow":
// its colour channels, then its transparency).
class PSD_TPixelDataTransfer : public ACQ_TPixelDataTransfer {
  QX_DECLARE_CLASS(PSD_TPixelDataTransfer)

 public:
  PSD_TPixelDataTransfer() = default;
  PSD_TPixelDataTransfer(ACQ_TFactory* factory, QX_TUInt32 index);
  ~PSD_TPixelDataTransfer() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  bool Restart() override;
  // The embedded ICC profile: the region of the file that "CMSProfile.Tag" names, opened on the
  // first call and kept; null without one.
  IOB_IBuffer* CMSProfile() override;

 private:
  std::unique_ptr<IOB_IBuffer> profile;
  // The ticket of a layer asked for by its image index (null for image 0).
  std::unique_ptr<IOB_TImageTicket> own;
  std::unique_ptr<PSD_TFile> file;
  std::unique_ptr<PSD_TLayers> layers;  // for a layer's transfer
  // The composite's image data (one image), or one image per channel of a layer.
  std::vector<std::unique_ptr<PSD_TImage>> images;
  std::vector<std::uint32_t> channels;  // per plane: the composite's plane, or the layer's channel
  bool alphaLast = false;               // a layer's transparency as the last plane
  QX_TUInt16 unpremultiplied = 0;       // colour planes divided by the alpha plane (normal alpha)
  bool invert = true;
  std::vector<std::vector<std::uint8_t>> duotone;  // per ink: its curve over the gray value's ink
  std::vector<std::uint8_t> wideRow;               // one 16-bit gray row of a duotone composite
  const std::uint8_t* thumbnail = nullptr;         // the raw thumbnail's rows, in the mapped file
  std::uint32_t thumbnailStride = 0;
};

extern "C" bool __QX_INITIALIZATION_FUNCTION_PSD_IMODULE__();

// The glue entries of the module's detection and acquisition classes, parents first.
const std::vector<IOG_TGlueEntry>& PSD_GlueTable();

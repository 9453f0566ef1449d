// The image handler of the document builder: it answers the graphics stream's image
// negotiation (ObjectImage), chooses the internal or the external feeder for the samples,
// passes the data blocks to it (Binary) and completes the image (EndObject). The placement of
// the samples as kernel objects, the external file names and the colour-slot mapping of the
// planes are the work of the builder's other image units; this unit keeps the completed
// internal image for them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "odl/odl_types.h"
#include "odlquorpdf_imagefeeder.h"

class ODL_TQUORPDF;
struct ODLQUORPDF_Options;
struct ICT_Image;
struct OBJ;

// Where an image lies: its size H x V in millimetres, the placement P (kernel order tx, ty, a, b,
// c, d) from the definition's millimetre space onto the page, the pixel matrix Q from the pixel
// grid into that space and the registration matrix R (the transformation followed by P's
// inverse). Stream matrices are in the order a, b, c, d, tx, ty.
struct ODLQUORPDF_Placement {
  double hsize = 0, vsize = 0;
  double p[6] = {0, 0, 1, 0, 0, 1};
  double q[6] = {1, 0, 0, 1, 0, 0};
  double r[6] = {1, 0, 0, 1, 0, 0};
};

// The placement of an image of rows x columns whose image matrix maps its pixel grid into user
// space under the current transformation ctm. With both hint sizes positive (thousandths of an
// inch) the image takes exactly that size when the transformation's scale is within a small
// tolerance of it; the orientation flags (0x1000 a quarter turn, 0x2000 a half turn, 0x4000 a
// mirror) apply only with hint sizes.
ODLQUORPDF_Placement ODLQUORPDF_ComputePlacement(const double ctm[6], const double image[6], int32_t rows,
                                                 int32_t columns, double vhint, double hhint, int32_t flags);

// The settings the handler takes from the builder's options when it is made.
struct ODLQUORPDF_ImageSettings {
  bool native = true, negotiation = false;
  int32_t internalPreference = 1, nameStyle = 0, rawData = 0, reuseSearch = 0, proxies = 0;
  double finalResolution = 0;
  int32_t specialForms = 0, trace = 0;
  bool allExternal = false, nameIsMaster = false;
};

// The settings of the options and the environment ("ODLQUOR_RAWIMAGEDATA",
// "ODLQUORPDF_ALLEXTERNAL").
ODLQUORPDF_ImageSettings ODLQUORPDF_ImageSettingsFrom(const ODLQUORPDF_Options& options);

class ImageObjectHandler {
 public:
  explicit ImageObjectHandler(ODL_TQUORPDF* builder);
  ImageObjectHandler(const ImageObjectHandler&) = delete;
  ImageObjectHandler& operator=(const ImageObjectHandler&) = delete;
  ~ImageObjectHandler();

  // At the start of each job: new feeders, no registered images, the ID counter at 1.
  void Reset();
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints);
  void Binary(int64_t length, const void* data);
  void EndObject();

  const ODLQUORPDF_ImageSettings& Settings() const { return settings_; }
  bool IsOpen() const { return open_; }
  bool UsesInternal() const { return internal_; }
  int64_t Expected() const { return expected_; }
  // The file the external feeder writes the next image to (named by the external-file rules);
  // without one the image is gathered internally.
  void SetExternalFileName(const std::string& name) { externalName_ = name; }
  // The internal image the last EndObject completed (the caller owns it), or null.
  ICT_Image* TakeImage();
  // The completed external file of the last EndObject (empty when none).
  const std::string& LastFile() const { return lastFile_; }
  const std::string& ImageName() const { return imageName_; }
  int32_t ReuseMode() const { return reuseMode_; }
  int32_t ImageType() const { return type_; }
  bool TwoColour() const { return twoColour_; }
  bool Inverted() const { return inverted_; }
  const ODLQUORPDF_Placement& Placement() const { return placement_; }
  // Places the internal image the last EndObject completed as a CT object of the kernel's
  // document at the image's placement, painted through the builder's fill paint; the object, or
  // null when there was no complete image or no document.
  OBJ* PlaceCompleted();
  // A copy of the image registered under the ID placed again under the current transformation
  // (nothing for an unknown ID); Forget deletes the registered image.
  OBJ* Repeat(uint32_t id);
  void Forget(uint32_t id);
  bool IsRegistered(uint32_t id) const { return registered_.count(id) != 0; }
  // The object the last PlaceCompleted added (the document's), or null.
  OBJ* LastPlaced() const { return lastPlaced_; }

 private:
  bool ChooseInternal(const OfferedDataMode& offered, uint32_t planes) const;
  void Configure(LWQ_ImageFeeder& feeder, uint32_t planes);
  // An Indexed image as a Single_Tone or Image_Mask image over colour slot 1 (and 2): a 1-bit
  // image of two colours, an 8-bit palette of one ink, or a tint ramp; -1 when none fits.
  int32_t MapIndexed(uint32_t planes, const OfferedDataMode& offered);
  // The negotiation of the planes' colorants over their colour slots: 0 when the image may go
  // on, else the request code (each request asked once per image).
  int32_t NegotiateColorants(uint32_t planes, const OfferedDataMode& offered, RequestedDataMode* requested);
  // The ink of each colour plane from the slot paint of its colour slot.
  void SetPlaneInks(LWQ_ImageFeeder& feeder, uint32_t planes, const OfferedDataMode& offered);

  ODL_TQUORPDF* builder_;
  ODLQUORPDF_ImageSettings settings_;
  std::unique_ptr<LWQ_ImageFeederInternal> internalFeeder_;
  std::unique_ptr<LWQ_ImageFeederExternal> externalFeeder_;
  bool open_ = false, internal_ = true, started_ = false;
  int64_t expected_ = 0;
  int32_t firstRows_ = 0, firstColumns_ = 0, type_ = 0, reuseMode_ = 0;
  uint32_t nextId_ = 1;
  double vsize_ = 0, hsize_ = 0;
  ODLQUORPDF_Placement placement_;
  // The mapping of the current image: two colours (zero bits painted too), inverted samples,
  // and the index-to-tint table of a one-ink palette.
  bool twoColour_ = false, inverted_ = false, palette_ = false;
  uint8_t lookup_[256] = {};
  bool askedDuplicates_ = false, askedPercentages_ = false, askedOneColorant_ = false, askedPlanes_ = false,
       askedAlpha_ = false;
  OBJ* lastPlaced_ = nullptr;
  // The images registered for repetition: ID -> the object at the definition's own placement
  // and the registration matrix R.
  struct Registered {
    OBJ* object;
    double r[6];
  };
  std::map<uint32_t, Registered> registered_;
  uint32_t currentId_ = 0;
  int32_t storageMode_ = 0;
  std::string masterName_, imageName_, externalName_, lastFile_;
  ICT_Image* done_ = nullptr;
};

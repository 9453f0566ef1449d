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
#include <vector>

#include "odlquorpdf_imagefiles.h"

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "odl/odl_types.h"
#include "odlquorpdf_imagefeeder.h"

class ODL_TQUORPDF;
struct ODLQUORPDF_Options;
struct ICT_Image;
struct OBJ;
struct INK;
struct PAINT_HANDLE;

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
// mirror) apply only with hint sizes. The hints and the image's rows and columns are the stored
// raster's; H x V is the size as the page shows it (exchanged by a quarter turn).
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
  // The file the external feeder writes the next images to, in place of the names of the
  // external-file rules (empty: those names).
  void SetExternalFileName(const std::string& name) { externalName_ = name; }
  // The path of the next external file: an OPI copy of the master in the image folder (the
  // first derived name that is free or already a copy of it), else a generated name (the
  // counter raised; repeated while a CT definition of the document uses the path); lp selects
  // "lp" over "ct". Empty when there is no image folder.
  std::string MakeOutputName(bool lp);
  // A page begins: style 0 counts the images of each page from 0 (the page's number and label
  // are read from the page state when a file is named).
  void NewPage();
  // The page label the page processing gives (only when pages are split one per file and
  // numbered by their labels): generated names carry it, its digits as "%03d".
  void SetPageName(const std::string& name) { pageName_ = name; }
  const std::string& PageName() const { return pageName_; }
  int32_t Counter() const { return counter_; }
  // The written files of the document context's originals; the re-use search of an original's
  // master (the OPI list, then with REUSEIMAGES an earlier run's file in the image folder):
  // the file to use in the master's place, or empty.
  ODLQUORPDF_OpiList& OpiList() { return opiList_; }
  // With traceMiss, a master that has no written file traces that its data is asked for.
  std::string FindWrittenMaster(const std::string& original, bool traceMiss = true);
  // The image taken from its master file (the master buffer): a native CT or LP master, the
  // file written for it earlier (the OPI list, then with REUSEIMAGES an earlier run's file) or a
  // file the acquisition pipe reads, placed with the orientation flags of its header (hint sizes
  // vsize x hsize, thousandths of an inch, when sizeKnown); 1 when it was taken (its data is
  // then refused), else 0.
  int32_t TakeFromMasterFile(const double matrix[6], bool sizeKnown, double vsize, double hsize,
                             const OfferedDataMode& offered);
  // The OPI list and the name list under their other names.
  void RegisterOpi(const std::string& original, const std::string& written, bool deleteFile) {
    opiList_.Register(original, written, deleteFile);
  }
  const char* FindOpi(const std::string& original) { return opiList_.Find(original); }
  void ClearOpiList() { opiList_.Clear(); }
  void ClearNameList() { ForgetNames(); }
  // The name derived from an original for the index, made server-safe on the image server, in
  // the image folder; empty when there is no image folder.
  std::string MakeOpiName(const std::string& original, int32_t index, bool lp) const;
  // The OPI text given to the last external file ("" for a generated one).
  const std::string& OpiText() const { return opiText_; }
  // The registration number of the last external file (0 for a temporary one).
  int32_t Registration() const { return registration_; }
  // The internal image the last EndObject completed (the caller owns it), or null.
  ICT_Image* TakeImage();
  // The completed external file of the last EndObject (empty when none).
  const std::string& LastFile() const { return lastFile_; }
  // The file being written (empty when none), and whether it is a temporary one: a 1-bit image
  // of one plane that the kernel takes apart as a bitmap (LP mode not 1, no ALLEXTERNAL) goes
  // to the path layer's temporary folder "STRTMP:", is not announced or registered, and is
  // removed once placed (an OPI copy of an original when the OPI list is cleared).
  const std::string& CurrentFile() const { return currentFile_; }
  bool Temporary() const { return temporary_; }
  // The path layer's temporary folder, empty when it has none.
  static std::string TemporaryFolder();
  const std::string& ImageName() const { return imageName_; }
  int32_t ReuseMode() const { return reuseMode_; }
  int32_t ImageType() const { return type_; }
  bool TwoColour() const { return twoColour_; }
  bool Inverted() const { return inverted_; }
  int32_t SelectedPlane() const { return selectedPlane_; }
  const ODLQUORPDF_Placement& Placement() const { return placement_; }
  // Places the internal image the last EndObject completed as a CT object of the kernel's
  // document at the image's placement, painted through the builder's fill paint; the object, or
  // null when there was no complete image or no document.
  OBJ* PlaceCompleted();
  // A raster file (native CT or LP, or a file the acquisition pipe reads) placed at the image's
  // placement; null when it cannot be read or there is no document. The file is searched by the
  // path layer; a missing one is skipped, and reported only once the missing-image prompt was
  // declined. The definition takes the selected single plane alone, else the file's inks
  // matched to the planes' colour slots (its own inks when they do not match); an offer without
  // alpha takes the variant of a file with alpha that ignores it.
  OBJ* PlaceFile(const std::string& file, bool registerName = false);
  // An LP file (an external LP file or an LP master) placed at the image's placement in the LP
  // mode (0 bitmap objects, 1 the file as a CT definition, 2 traced contours): the builder's
  // load permission asked, the file searched (a native LP file also with ".lp" added); a single
  // tone, a copy-dot image or a two-colour mask gets the background box of the file's area
  // first. Mode 1 and copy-dot images load the file as a CT definition, the other modes read it
  // through the kernel's LP reader and place its object. Null when the file is missing, the
  // reader refuses it or there is no document.
  OBJ* LoadLpFile(const std::string& file, int32_t mode, bool nativeLp, bool registerName = false);
  // A copy of the image registered under the ID placed again under the current transformation
  // (nothing for an unknown ID); Forget deletes the registered image.
  OBJ* Repeat(uint32_t id);
  void Forget(uint32_t id);
  // The images registered by name let their definitions go (at the end of the job).
  void ForgetNames();
  // The number of placements of the image registered under the name (ignoring case), 0 none.
  int32_t NameUses(const std::string& name) const;
  bool IsRegistered(uint32_t id) const { return registered_.count(id) != 0; }
  // The object the last PlaceCompleted added (the document's), or null.
  OBJ* LastPlaced() const { return lastPlaced_; }
  // An image still open (its end not yet received) is completed with the data that arrived and
  // placed, as at its end; the object placed, or null when no image was open.
  OBJ* CompletePending();

 private:
  bool ChooseInternal(const OfferedDataMode& offered, uint32_t planes) const;
  // The definition of a raster file found by the path layer, loaded as PlaceFile says; null
  // when the kernel refuses it.
  OBJ* LoadDefinition(const std::string& path);
  // Recomputes the placement with the orientation flags of a master's header.
  void ApplyOrientation(const double matrix[6], int32_t flags, bool sizeKnown, double vsize, double hsize);
  uint32_t planes_ = 0;
  int32_t offeredAlpha_ = 0;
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
  // The external-file naming: the counter, the announcements, the OPI original, text and path
  // of the current file, and the OPI list.
  int32_t counter_ = 0, registration_ = 0;
  std::string opiOriginal_, opiText_, currentFile_, pageName_;
  bool opiCopy_ = false, temporary_ = false, lastTemporary_ = false;
  std::string lastOriginal_;
  ODLQUORPDF_WriteAnnouncer announcer_;
  ODLQUORPDF_OpiList opiList_;
  bool CanNameFiles() const;
  // Places a definition (one reference handed over) at the image's placement; with
  // registerName an image name registers the definition for later images of that name.
  // With usePaintMap the object's planes are painted through the paints of their colour slots.
  OBJ* PlaceDefinition(OBJ* definition, bool registerName = false, bool usePaintMap = false);
  // The document inks of the planes' colour slots for a definition's count inks: each plane's
  // slot paint must have a first ink equal to the definition's ink of that plane, and no two
  // inks of the definition may be the same. True when the map fails (mapped is then empty).
  bool PaintMap(int32_t count, INK* const* inks, std::vector<INK*>& mapped);
  // The trace of a plane's paint: "%d%%%s " per ink, or the vignette's or a missing paint's mark.
  void TracePaint(int32_t plane, PAINT_HANDLE* paint) const;
  // The colour slots of the current image's colour planes (the offer's list, else 1, 2, 3 ...).
  std::vector<int32_t> planeSlots_;
  // The plane colour list (and first slot) of an offer.
  void SetPlaneSlots(uint32_t planes, const OfferedDataMode& offered);
  int32_t PlaneSlot(int32_t plane) const {
    return plane >= 0 && size_t(plane) < planeSlots_.size() ? planeSlots_[size_t(plane)] : plane + 1;
  }
  // The images by name: the name, the definition (one reference held), the number of uses, and
  // the pixel matrix Q and size of the image that registered it.
  struct Named {
    std::string name;
    OBJ* definition;
    int32_t uses;
    double q[6];
    double hsize, vsize;
  };
  std::vector<Named> named_;
  // The definition of an earlier image of the name placed again for the current image: P becomes
  // the inverse of the stored Q, followed by the current Q and P.
  OBJ* RepeatByName(Named& named);
  // The rectangle behind a bitmap or a two-colour mask, added to the document before the image:
  // the definition's box at the image's placement, filled with the paint of the colour slot (slot
  // 0: the first plane's paint with every ink at 0 percent). With gstateFlags the paint takes
  // the graphics state's blend, alpha-is-shape, overprint and opacity, else only its overprint.
  OBJ* BackgroundBox(OBJ* definition, int32_t slot, bool gstateFlags);
  // The same for a box of the definition's space placed by the matrix.
  OBJ* BackgroundBox(const LWQ_FBox& box, const LWQ_TMatrix& matrix, int32_t slot, bool gstateFlags);
  // A one-plane 1-bit image: a single tone stays internal in LP mode 1; a mask is kept as an
  // image under procedural colouring, else small masks (or any without a preference for
  // internal images in LP mode 0) are gathered as a bitmap to become objects.
  void ChooseBitmapRoute(const OfferedDataMode& offered, uint32_t planes);
  // The bitmap as a bitmap object at the image's pixel matrix (traced into contours in LP mode
  // 2 or for a shared mask; an empty tracing places nothing), with its background box, placed.
  OBJ* BitmapToObjects(LWQ_TBitmap* bitmap);
  // Registers the object for repetition when the image is registered (placing a copy), places it
  // by P, paints it when it takes attributes and adds it to the document.
  OBJ* PlaceObject(OBJ* object);
  // The fill paint of a placed object (the colour slot of its plane).
  void PaintPlaced(OBJ* object);
  // P as a kernel matrix.
  LWQ_TMatrix PlacementOfP() const;
  // The matrix that takes a box of a definition's or a file's own space onto the image's H x V
  // millimetres (the definition's space of P).
  LWQ_TMatrix FitMatrix(const LWQ_FBox& box) const;
  // Whether the builder lets the file be loaded (it grants every load).
  bool LoadPermitted(const std::string& file) const;
  // The rectangle of BackgroundBox, not yet added to the document.
  OBJ* MakeBackgroundBox(const LWQ_FBox& box, const LWQ_TMatrix& matrix, int32_t slot, bool gstateFlags);
  // The endings of a completed internal 1-bit image: a mask under procedural colouring sent as
  // the builder's own path of its traced contours and filled even-odd; contours traced from the
  // image ("QUOR_LP_MODE" 2); the image saved as a native file and placed from it
  // ("QUOR_LP_MODE" 1). Each takes the image over; null when it placed nothing.
  OBJ* FillMaskContours(ICT_Image* image);
  OBJ* TraceInternalBitmap(ICT_Image* image);
  OBJ* SaveAndPlaceBitmap(ICT_Image* image);
  // The contours of a one-bit internal image in the definition's space (null when empty).
  OBJ* TraceImage(const ICT_Image* image) const;
  // The contours as a shared definition of the document, placed by a reference with the
  // identity (the contours taken over).
  OBJ* SharedContours(OBJ* contours) const;
  bool bitmapContours_ = false;
  LWQ_TBitmap* bitmap_ = nullptr;
  // The colour slot of the current image's first plane.
  int32_t firstSlot_ = 1;
  // The selected single plane (1-based, 0 none): the one plane of an image without alpha whose
  // colour slot holds colorants that count (all but the technical "None") when the others hold
  // none.
  int32_t SelectPlane(uint32_t planes, const OfferedDataMode& offered) const;
  int32_t selectedPlane_ = 0;
  // A group marker: a one-row 1-bit Basic_Inverted mask whose first plane's paint is a solid of
  // kept inks at 0 percent. Its bytes, gathered until the row is complete, open or close a group.
  bool IsGroupMarker(const OfferedDataMode& offered, uint32_t planes) const;
  void FeedGroupMarker(const uint8_t* bytes, int64_t length);
  std::vector<uint8_t> marker_;
  int64_t markerExpected_ = 0;
  // The matrix that places a definition at the image's placement.
  LWQ_TMatrix PlacementMatrix(OBJ* definition) const;
  // The Photoshop master split into its composite and its spots (the files of an earlier split
  // of the same original re-used), placed as one group; false when it cannot be split.
  bool PlaceSplit(const OfferedDataMode& offered, uint32_t planes);
  std::string ImageFolder() const;
  ICT_Image* done_ = nullptr;
};

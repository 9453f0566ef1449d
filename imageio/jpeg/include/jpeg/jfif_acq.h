// The JPEG image-input module: file-type detection of JPEG files (JFIF_TFTD, which describes the
// main image in a ticket and names "JFIF_TFactory" as its processor), the producer factory and
// the pixel transfer that delivers the image line by line through the module's own decoder,
// and the module start.
#pragma once

#include <acquire/acq_transfer.h>
#include <ftd/ftd_plugin.h>

#include <jpeg/jfif_decoder.h>

#include <ftd/ftd_magic.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class PSD_TResource;

class IOB_IBuffer;

// The bytes of a file as detection reads them: regions of the file buffer of at most
// kRegion bytes, one at a time (never the whole file at once), or bytes already in memory.
// A pointer it answers stays valid until the next read through the view.
class JFIF_TFileView {
 public:
  static constexpr std::size_t kRegion = 65536;

  JFIF_TFileView() = default;
  JFIF_TFileView(const std::uint8_t* bytes, std::size_t length) : bytes_(bytes), length_(length) {}
  JFIF_TFileView(IOB_IBuffer& buffer, std::size_t length) : buffer_(&buffer), length_(length) {}
  std::size_t size() const { return length_; }
  std::uint8_t operator[](std::size_t i) const { return *Bytes(i, 1); }
  // `n` bytes (at most kRegion) from `at`, all inside the file, in one piece. Raises the
  // buffer's exception when the file cannot be read there.
  const std::uint8_t* Bytes(std::size_t at, std::size_t n) const;

 private:
  const std::uint8_t* bytes_ = nullptr;
  IOB_IBuffer* buffer_ = nullptr;
  std::size_t length_ = 0;
  // The region read last.
  mutable const std::uint8_t* region_ = nullptr;
  mutable std::size_t regionStart_ = 0, regionLength_ = 0;
};

// What a walk over a file's markers found: the first frame header (its marker, lines,
// samples per line and components), the first ICC profile segment, whether the end of image
// was reached, and the Photoshop resource block of the APP13 "Photoshop 3.0" segments, pieces
// joined in file order (writers split a long block over several segments) with where each
// piece lies in the file.
struct JFIF_TMarkerScan {
  int frameMarker = 0;
  std::uint32_t width = 0, height = 0;
  int components = 0;
  std::size_t iccOffset = 0, iccLength = 0;
  int iccChunks = 0;  // segments the ICC profile is spread over
  bool ended = false;
  // The bytes of the last COM segment, when there is one.
  bool hasComment = false;
  std::vector<std::uint8_t> comment;
  std::vector<std::uint8_t> photoshop;
  std::vector<std::pair<std::size_t, std::size_t>> pieces;  // file offset, length

  // The file offset of `length` bytes at `at` of the joined block; false when they do not lie
  // inside one piece (and so are not one region of the file).
  bool FileRegion(std::size_t at, std::size_t length, std::size_t& offset) const;
};

class JFIF_TFTD : public FTD_TPlugin {
  QX_DECLARE_CLASS(JFIF_TFTD)

 public:
  explicit JFIF_TFTD(const QX_TString& selection = QX_TString());
  // Position 0 is the main image, 1 the thumbnail of the Photoshop resource block (referred to
  // as an embedded JPEG image), 2 and up its paths as line-work masks (when the image types ask
  // for path masks, 0x10). 0 described, 1 not a JPEG (or no end of image), 4 no image at that
  // position, 7 a process other than baseline (the ticket then names no processor); for the
  // thumbnail the embedded-image referral's result.
  QX_TInt32 ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                      QX_TInt32 imageTypes) override;
  // Registers the plug-in "JFIF_TFTD", its extension map and the magic table "JFIF".
  static bool InitialiseClass();
  // The detector's creator: a plug-in with the key as its selection.
  static FTD_IPlugin* Creator(const QX_TString& key);
  // "JPEG:jpg,JPG,jpeg,JPEG".
  static const char* ExtensionMap();
  // The magic table: one entry for files starting FF D8 FF.
  static FTD_TMagicTable Magic();
  // The marker walk over the whole file up to its end of image, a region at a time, every
  // segment length checked against the file.
  static JFIF_TMarkerScan ScanMarkers(const JFIF_TFileView& file);
  // The Photoshop resource block of the segments before the frame header, and the frame's
  // lines and samples per line; false when there is no block there. A block behind the frame
  // header is not found.
  static bool FindPhotoshopResources(const JFIF_TFileView& file, JFIF_TMarkerScan& out);
  // "Ink.Names" cyan, magenta, yellow, black and "Ink.Types" four times "process".
  static void SetProcessInks(QX_TDict& info);
  // The ticket of path `index` of the resources as a line-work mask of a rows x columns image
  // (the block at blockOffset, blockLength bytes in the file; 0 when it is in several pieces):
  // 0 filled, 4 no such path.
  QX_TInt32 LWMaskInfo(IOB_TImageTicket& ticket, QX_TInt32 level, PSD_TResource& resources, QX_TInt32 index,
                       QX_TUInt32 rows, QX_TUInt32 columns, QX_TUInt32 blockOffset, QX_TUInt32 blockLength);
  // Lists the Photoshop paths of the resources as line-work masks ("LWMasks", numbered from
  // 'first', and "LWMasks.ClipID" for the clipping path).
  void LWMasksInfo(QX_TDict& info, PSD_TResource& resources, QX_TInt32 first);
  // The selection's items "key=value" (separated by ",", blanks removed) into the dictionary:
  // texts, "0x" hexadecimal numbers as signed, "0." numbers as doubles, other numbers unsigned.
  static void ParseSelection(const QX_TString& selection, QX_TDict& out);

 private:
  QX_TInt32 Embedded(const JFIF_TFileView& file, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                     QX_TInt32 imageTypes);
};

class JFIF_TFactory : public ACQ_TFactory {
  QX_DECLARE_CLASS(JFIF_TFactory)

 public:
  JFIF_TFactory();  // the registry's creator: raises ACQ_EProducerInvalidImageTicket
  explicit JFIF_TFactory(const IOB_TImageTicket& ticket);
  static ACQ_TFactory* Creator(const IOB_TImageTicket& ticket);
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest& request) override;
  // The path of the ticket's "LWMasks" at the request's index, knot by knot, through the
  // line-work transfer registered as "PSD_TLWMaskTransfer".
  ACQ_TLWMaskTransfer* LWMask(const ACQ_LWMaskRequest& request) override;
  // Registers the creator under "JFIF_TFactory" and builds the decoder's colour tables.
  static bool InitialiseClass();
};

// Line-interleaved planes of ink amounts (0 white, 255 full ink), 8 bits each.
class JFIF_TPixelDataTransfer : public ACQ_TPixelDataTransfer {
  QX_DECLARE_CLASS(JFIF_TPixelDataTransfer)

 public:
  JFIF_TPixelDataTransfer() = default;
  JFIF_TPixelDataTransfer(ACQ_TFactory* factory, const ACQ_ProducerRequest& request);
  ~JFIF_TPixelDataTransfer() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  bool Restart() override;
  IOB_IBuffer* CMSProfile() override;

 private:
  friend void JFIF_ProcessImage(JFIF_TPixelDataTransfer& transfer);
  std::unique_ptr<JFIF_TSource> source;  // the file, read a region at a time
  std::unique_ptr<JFIF_TDecoder> decoder;
  std::unique_ptr<IOB_IBuffer> profile;
};

// The marker walk of a transfer's file: loads the tables and the frame into a new decoder
// standing at the first scan's data (raises the decoder's exceptions for a damaged file).
void JFIF_ProcessImage(JFIF_TPixelDataTransfer& transfer);

extern "C" bool __QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__();
// Initialises the class descriptors of the module (its exceptions, plug-in, factory and pixel
// transfer); false at the first that fails.
bool JFIF_RegisterClasses();

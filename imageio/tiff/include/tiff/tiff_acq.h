// The TIFF image-input module: file-type detection of TIFF and TIFF/IT files (TIFF_TFTD, which
// describes an image in a ticket and names "TIFF_TFactory" as its processor), the producer
// factory of the acquisition pipe (TIFF_TFactory) and the pixel transfers that deliver an image
// line by line through the module's own TIFF reader, and the module start.
//
// A factory must outlive the transfers it made. Each transfer owns a reader record of its own;
// the reader serialises its operations, so transfers of several files may alternate.
#pragma once

#include <string>

#include <acquire/acq_transfer.h>
#include <ftd/ftd_plugin.h>

#include <tiff/tiffread.h>

#include <memory>
#include <vector>

// Acquisition and detection exceptions, parents before children, each family in the order the
// module start registers it.
#define TIFF_ACQ_EXCEPTION_FAMILY(X)           \
  X(TIFF_EAcq, QX_EException)                  \
  X(TIFF_EAcqCannotOpenTiffContext, TIFF_EAcq) \
  X(TIFF_EAcqTiffContextNotDefined, TIFF_EAcq) \
  X(TIFF_EAcqTiffinlibError, TIFF_EAcq)        \
  X(TIFF_EAcqWrongImageType, TIFF_EAcq)        \
  X(TIFF_EAcqNoPalette, TIFF_EAcq)             \
  X(TIFF_EFileNameTooLong, TIFF_EAcq)
#define TIFF_FTD_EXCEPTION_FAMILY(X)                  \
  X(TIFF_EFTD, FTD_EPlugin)                           \
  X(TIFF_EFTDInternal, TIFF_EFTD)                     \
  X(TIFF_EFTDCannotOpenTiffContext, TIFF_EFTD)        \
  X(TIFF_EFTDTiffinlibError, TIFF_EFTD)               \
  X(TIFF_EFTDUnknownResolutionUnits, TIFF_EFTD)       \
  X(TIFF_EFTDUnknownImageOrientation, TIFF_EFTD)      \
  X(TIFF_EFTDUnknownExtraSampleDefinition, TIFF_EFTD) \
  X(TIFF_EFTDUnknownCompression, TIFF_EFTD)           \
  X(TIFF_EFTDUnknownChannelEncoding, TIFF_EFTD)       \
  X(TIFF_EFTDUnknownImageType, TIFF_EFTD)
#define TIFF_EXCEPTION_FAMILY(X) TIFF_ACQ_EXCEPTION_FAMILY(X) TIFF_FTD_EXCEPTION_FAMILY(X)

TIFF_EXCEPTION_FAMILY(QX_DECLARE_EXCEPTION)

// The reader's file and message callbacks. The file callbacks read through the image I/O
// base's file buffer of the name (a mapped view of the file); the handle is the reader handle
// object, -1 when the file cannot be opened. Seek: whence 0 sets the position, 1 moves it, 2
// sets it to the size minus the offset; a target outside the file gives -1 and keeps the
// position. Reads are cut at the end of the file. The message callbacks write to the log.
std::int64_t tiff_iobase_open(const char* file_name);
std::int64_t tiff_iobase_seek(std::int64_t handle, std::int64_t offset, int whence);
long tiff_iobase_read(std::int64_t handle, void* buffer, long count);
void tiff_iobase_close(std::int64_t handle);
void tiff_iobase_info(std::uint64_t user_data, TIFFRD* record, const char* text);
void tiff_iobase_error(std::uint64_t user_data, TIFFRD* record, const char* module, int line, const char* text);

// The reader's parameter block for a file: the six callbacks above and the output values given.
TIFFRD_params TIFF_ReaderParams(const char* name, int ct0, int ct100, int lp0, int lp100);

// The name the reader opens for a ticket's URL: the file's local name, or for a TIFF inside
// another file (an "embed" URL) the URL's text, which the open callback reads as that region.
std::string TIFF_ReaderFileName(const QX_TURL& url);

// Detection: the magic table "TIFF" (both byte orders) hands TIFF files to this plug-in.
class PSD_TResource;

class TIFF_TFTD : public FTD_TPlugin {
  QX_DECLARE_CLASS(TIFF_TFTD)

 public:
  explicit TIFF_TFTD(const QX_TString& selection = QX_TString());
  ~TIFF_TFTD() override;
  // A new plug-in for the detector's key.
  static FTD_IPlugin* Creator(const QX_TString& key);
  // 0 described, 1 not a TIFF, 4 no image at that position, 7 an image this module cannot read
  // (the ticket then names no processor).
  QX_TInt32 ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                      QX_TInt32 imageTypes) override;
  // The ticket of line-work mask 'index' (a Photoshop path) of an image of the given size whose
  // Photoshop block lies at offset, length: 0, or 4 when there is no such path.
  QX_TInt32 LWMaskInfo(IOB_TImageTicket& ticket, QX_TInt32 level, PSD_TResource& resources, QX_TUInt32 index,
                       QX_TUInt32 columns, QX_TUInt32 rows, QX_TUInt32 offset, QX_TUInt32 length);
  // Lists the line-work masks of the main image ("LWMasks", "LWMasks.Names", "LWMasks.ClipID"),
  // numbered from 'first'.
  void LWMaskInfo(QX_TDict& info, PSD_TResource& resources, QX_TInt32 first);
  // Opens the reader on the file for detection (output values 255, 0, 0, 255, no colour
  // process): TIFF_EFTDCannotOpenTiffContext without a record, TIFF_EFTDTiffinlibError for a
  // record with the error flag. The caller closes it.
  static TIFFRD* OpenReader(const char* fileName);
  static TIFFRD* OpenReader(TIFFRD_params params);  // with these parameters (a copy is opened)
  // The alpha of the ExtraSamples values: 0 none, 1 normal, 2 premultiplied (a Photoshop grey
  // file's associated alpha counts as normal); TIFF_EFTDUnknownExtraSampleDefinition for any
  // value but 0, 1 and 2.
  static QX_TInt32 AlphaType(const TIFFRD* reader);
  // Registers the plug-in "TIFF_TFTD" and the magic table "TIFF".
  static bool InitialiseClass();
};

class TIFF_TFactory : public ACQ_TFactory {
  QX_DECLARE_CLASS(TIFF_TFactory)

 public:
  TIFF_TFactory();  // the registry's creator: a factory without an image
  explicit TIFF_TFactory(const IOB_TImageTicket& ticket);
  ~TIFF_TFactory() override;

  static ACQ_TFactory* Creator(const IOB_TImageTicket& ticket);
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest& request) override;
  ACQ_TLWMaskTransfer* LWMask(const ACQ_LWMaskRequest& request) override;
  const TIFFRD_params& ReaderParams() const { return params; }
  // Registers the creator under "TIFF_TFactory".
  static bool InitialiseClass();

 private:
  TIFFRD_params params;
};

// The common part of every TIFF pixel transfer: the description from the factory's ticket and
// the reader record, which the transfer owns.
class TIFF_TPixelTransfer : public ACQ_TPixelDataTransfer {
  QX_DECLARE_CLASS(TIFF_TPixelTransfer)

 public:
  TIFF_TPixelTransfer() = default;
  TIFF_TPixelTransfer(ACQ_TFactory* factory, TIFFRD* reader, QX_TInt32 interleave, QX_TInt32 compression);
  ~TIFF_TPixelTransfer() override;

  IOB_IBuffer* CMSProfile() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;

 protected:
  // The frame of every GetNext: false at the end; a missing list is made, a supplied one is
  // checked for `elements` (0: the columns).
  bool BeginLine(ACQ_TBufferList*& bufferlist, QX_TUInt32 elements);
  void EndLine() { ++nextregion->t; }
  void MakePaletteInfo(QX_TInt32 encoding, bool compressed);
  // Preview colours of the inks: CMYK equivalents, the ticket's preview arrays, or the
  // Photoshop display information of the spot channels.
  void SetInkPreviews();
  // Spot channels delivered after the colour planes and before alpha: the reader's channel
  // map from "TIFF.SpotChannelMap", else the plane order from "TIFF.NrSpotChannels".
  void MapSpotChannels();
  [[noreturn]] void ReaderFailed();

  // The reader record, closed with the transfer (also when its constructor raises).
  struct ReaderCloser {
    void operator()(TIFFRD* rd) const { TIFFRD_close(rd); }
  };
  std::unique_ptr<TIFFRD, ReaderCloser> owned;
  TIFFRD* reader = nullptr;
  std::unique_ptr<IOB_IBuffer> profile;
  std::vector<std::uint32_t> runs;  // the reader's LP entries of one line
};

#define TIFF_DECLARE_TRANSFER(C)                                                           \
  class C : public TIFF_TPixelTransfer {                                                   \
    QX_DECLARE_CLASS(C)                                                                    \
   public:                                                                                 \
    C() = default;                                                                         \
    C(ACQ_TFactory* factory, TIFFRD* reader, QX_TInt32 interleave, QX_TInt32 compression); \
    ~C() override;                                                                         \
    QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;                              \
  };

TIFF_DECLARE_TRANSFER(TIFF_TPixelTransferCT)
TIFF_DECLARE_TRANSFER(TIFF_TPixelTransferHC)
TIFF_DECLARE_TRANSFER(TIFF_TPixelTransferLP)
TIFF_DECLARE_TRANSFER(TIFF_TPixelTransferBitmap)
TIFF_DECLARE_TRANSFER(TIFF_TPixelTransferPaletteRGB)
TIFF_DECLARE_TRANSFER(TIFF_TPixelTransferPaletteCMYK)

// The module start: the base, detection and pipe modules, then every class of the module.
// Remembers only success.
extern "C" bool __QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__();

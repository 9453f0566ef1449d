// The TIFF image-input module: file-type detection of TIFF and TIFF/IT files (TIFF_TFTD, which
// describes an image in a ticket and names "TIFF_TFactory" as its processor), the producer
// factory of the acquisition pipe (TIFF_TFactory) and the pixel transfers that deliver an image
// line by line through the module's own TIFF reader, and the module start.
//
// A factory must outlive the transfers it made. Each transfer owns a reader record of its own;
// the reader serialises its operations, so transfers of several files may alternate.
#pragma once

#include <acquire/acq_transfer.h>
#include <ftd/ftd_plugin.h>

#include <tiff/tiffread.h>

#include <vector>

// Acquisition and detection exceptions, parents before children.
#define TIFF_EXCEPTION_FAMILY(X)                      \
  X(TIFF_EAcq, QX_EException)                         \
  X(TIFF_EAcqCannotOpenTiffContext, TIFF_EAcq)        \
  X(TIFF_EAcqTiffContextNotDefined, TIFF_EAcq)        \
  X(TIFF_EAcqTiffinlibError, TIFF_EAcq)               \
  X(TIFF_EAcqWrongImageType, TIFF_EAcq)               \
  X(TIFF_EAcqNoPalette, TIFF_EAcq)                    \
  X(TIFF_EFileNameTooLong, TIFF_EAcq)                 \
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

TIFF_EXCEPTION_FAMILY(QX_DECLARE_EXCEPTION)

// The reader's parameter block for a file: POSIX file callbacks, the module's message callbacks
// and the output values given.
TIFFRD_params TIFF_ReaderParams(const char* name, int ct0, int ct100, int lp0, int lp100);

// Detection: the magic table "TIFF" (both byte orders) hands TIFF files to this plug-in.
class TIFF_TFTD : public FTD_TPlugin {
  QX_DECLARE_CLASS(TIFF_TFTD)

 public:
  explicit TIFF_TFTD(const QX_TString& selection = QX_TString()) : FTD_TPlugin(selection) {}
  // 0 described, 1 not a TIFF, 4 no image at that position, 7 an image this module cannot read
  // (the ticket then names no processor).
  QX_TInt32 ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                      QX_TInt32 imageTypes) override;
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
  void SetInkPreviews();
  [[noreturn]] void ReaderFailed();

  TIFFRD* reader = nullptr;
  std::unique_ptr<IOB_IBuffer> profile;
  std::vector<std::uint32_t> runs;  // the reader's LP entries of one line
};

#define TIFF_DECLARE_TRANSFER(C)                                                        \
  class C : public TIFF_TPixelTransfer {                                                \
    QX_DECLARE_CLASS(C)                                                                 \
   public:                                                                              \
    C() = default;                                                                      \
    C(ACQ_TFactory* factory, TIFFRD* reader, QX_TInt32 interleave, QX_TInt32 compression); \
    ~C() override;                                                                      \
    QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;                           \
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

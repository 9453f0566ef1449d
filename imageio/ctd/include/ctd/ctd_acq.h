// The tiled CT image-input module: detection of tiled CT images (CTD_TFTD, code "J1", which
// describes the image in a ticket and names "CTD_TFactory" as its processor), the producer
// factory and the pixel transfer that delivers rows at the reduction that suits the resolution
// asked for, and the module start.
#pragma once

#include <acquire/acq_transfer.h>
#include <ftd/ftd_plugin.h>

#include <ctd/ctd.h>

#include <vector>

// The producer's exceptions, and the detection family: registered with the others, but the
// plug-in answers with result codes and raises none of them.
#define CTD_EXCEPTION_FAMILY(X)                \
  X(CTD_EAcq, ACQ_EProducer)                   \
  X(CTD_EAcqCannotOpenCTDFile, CTD_EAcq)       \
  X(CTD_EAcqNoAvailableMemory, CTD_EAcq)       \
  X(CTD_EAcqCannotReadBand, CTD_EAcq)          \
  X(CTD_EFTD, FTD_EPlugin)                     \
  X(CTD_EFTDCannotCloseCTDContext, CTD_EFTD)   \
  X(CTD_EFTDCannotOpenCTDContext, CTD_EFTD)    \
  X(CTD_EFTDInternal, CTD_EFTD)                \
  X(CTD_EFTDUnknownImageOrientation, CTD_EFTD) \
  X(CTD_EFTDUnknownResolutionUnits, CTD_EFTD)

CTD_EXCEPTION_FAMILY(QX_DECLARE_EXCEPTION)

class CTD_TFTD : public FTD_TPlugin {
  QX_DECLARE_CLASS(CTD_TFTD)

 public:
  explicit CTD_TFTD(const QX_TString& selection = QX_TString()) : FTD_TPlugin(selection) {}
  QX_TInt32 ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                      QX_TInt32 imageTypes) override;
  static bool InitialiseClass();
};

class CTD_TFactory : public ACQ_TFactory {
  QX_DECLARE_CLASS(CTD_TFactory)

 public:
  CTD_TFactory();  // the registry's creator: raises ACQ_EProducerInvalidImageTicket
  explicit CTD_TFactory(const IOB_TImageTicket& ticket);
  static ACQ_TFactory* Creator(const IOB_TImageTicket& ticket);
  // The reduction follows the request's "PPI" (500 when absent): below 50 quarter size, below
  // 100 half size, else full size.
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest& request) override;
  static bool InitialiseClass();
};

class CTD_TPixelDataTransfer : public ACQ_TPixelDataTransfer {
  QX_DECLARE_CLASS(CTD_TPixelDataTransfer)

 public:
  CTD_TPixelDataTransfer() = default;
  CTD_TPixelDataTransfer(ACQ_TFactory* factory, QX_TInt32 interleave, QX_TDouble resolution);
  ~CTD_TPixelDataTransfer() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  int Reduction() const { return level; }

 private:
  struct FDB_FILE* file = nullptr;
  ctd_file* ctd = nullptr;
  int level = 0;
  int channels = 1;
  std::uint32_t bandRows[3] = {}, rowBytes[3] = {};
  std::vector<std::uint8_t> bands[3];
};

extern "C" bool __QX_INITIALIZATION_FUNCTION_CTD_IMODULE__();

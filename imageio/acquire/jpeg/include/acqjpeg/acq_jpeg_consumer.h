// The JPEG writer: the end of an acquisition pipe that writes the pixel data of each pipe as a
// baseline JPEG stream through the system's own encoder. 8-bit gray, RGB and CMYK data,
// delivered line by line with one buffer per plane (gray also pixel-interleaved), without
// compression or alpha; RGB and CMYK as they are or, on request, as YCbCr and YCCK.
//
// The file is written as a temporary beside the target and renamed over it when the consumer is
// destroyed, so a failure (a refused transfer, a failed write, an exception of the pipe) leaves
// the file that was there before untouched. Every AddPipe appends complete streams.
#pragma once

#include <acquire/acq_pipe.h>

#include <QXTypes/qx_turl.h>

#include <cstdio>
#include <string>

class ACQ_TJPEGConsumer : public QX_TObject {
  QX_DECLARE_CLASS(ACQ_TJPEGConsumer)

 public:
  // Reached only through the class registry: raises ACQ_EJPEGConsumerInternal.
  ACQ_TJPEGConsumer();
  // "embed" URLs raise ACQ_EJPEGConsumerEmbeddedURLNotSupported, other non-file URLs
  // QX_ENotALocalURL; a file that cannot be created raises ACQ_EJPEGConsumerCantCreateOutputFile.
  explicit ACQ_TJPEGConsumer(const QX_TURL& output);
  ACQ_TJPEGConsumer(const ACQ_TJPEGConsumer&) = delete;
  ACQ_TJPEGConsumer& operator=(const ACQ_TJPEGConsumer&) = delete;
  // Puts the written file in place of the target, unless something failed.
  ~ACQ_TJPEGConsumer() override;

  // Encodes every pixel-data pipe of the factory in pipe order; mask pipes are passed over.
  // restart: MCUs between restart markers (0 none); quality 1 to 100 (50 keeps the tables).
  void AddPipe(ACQ_TPipeFactory& factory, QX_TInt16 restart, QX_TInt16 quality, bool ycbcr,
               const QX_TString& description);
  void AddPixelData(ACQ_TDataTransfer& transfer, QX_TInt16 restart, QX_TInt16 quality, bool ycbcr,
                    const QX_TString& description);
  void ProcessImage(ACQ_TDataTransfer& transfer, QX_TInt16 restart, QX_TInt16 quality, bool ycbcr,
                    const QX_TString& description);

  const QX_TString& OutputName() const { return filename; }
  // Gives the file up: the destructor then leaves the file that was there before.
  void Discard() { failed = true; }
  static bool InitialiseClass();

 private:
  enum class Kind { Gray, Rgb, Cmyk, YCbCr, YCbCrK };
  // Runs work; any exception marks the consumer failed (the old file stays) and passes on.
  template <class F>
  void Guarded(F&& work);
  QX_TAny Self();
  void EncodeImage(ACQ_TDataTransfer& transfer, QX_TInt16 restart, QX_TInt16 quality, bool ycbcr);
  void ProcessPixelGray(ACQ_TDataTransfer& transfer, QX_TInt16 restart, QX_TInt16 quality);
  void ProcessPixelRgb(ACQ_TDataTransfer& transfer, QX_TInt16 restart, QX_TInt16 quality);
  void ProcessPixelYCbCr(ACQ_TDataTransfer& transfer, QX_TInt16 restart, QX_TInt16 quality);
  void ProcessPixelCmyk(ACQ_TDataTransfer& transfer, QX_TInt16 restart, QX_TInt16 quality);
  void ProcessPixelYCbCrK(ACQ_TDataTransfer& transfer, QX_TInt16 restart, QX_TInt16 quality);
  void Encode(ACQ_TDataTransfer& transfer, Kind kind, QX_TInt16 restart, QX_TInt16 quality);

 public:
  // The encoder's sink: whole bytes to the temporary file; raises on a failed write.
  void Write(const QX_TUInt8* bytes, std::size_t n);

 private:
  std::FILE* output = nullptr;
  QX_TString filename;
  std::string target;     // UTF-8 name of the file put in place at the end
  std::string temporary;  // the file written until then
  bool failed = false;
};

// The module start: the base types, the image I/O base and the acquisition pipe, then the
// consumer's classes. Remembers only success.
extern "C" bool __QX_INITIALIZATION_FUNCTION_ACQ_JPEG_CONSUMER__();

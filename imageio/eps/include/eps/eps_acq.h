// Acquisition of EPS images: the producer factory "EPS_TFactory" and the pixel transfers that
// deliver the image line by line from the file's data section, through the decoders its coding
// and compression name (ASCII hex, ASCII85, Flate, LZW, run length, DCT, CCITT fax).
//
// A factory must outlive the transfers it made. A transfer owns its file and its decoder chain.
#pragma once

#include <eps/eps_exceptions.h>

#include <acquire/acq_transfer.h>
#include <odl/decode_control.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// A stage of the decoder chain: fills `out` with up to `capacity` bytes, answers how many;
// 0 only at the end of the data, kStarved when nothing came out because the window of coded
// data at hand is used up and more of the data follow in the next window.
class EPS_TSource {
 public:
  static constexpr long kStarved = -1;
  virtual ~EPS_TSource() = default;
  virtual long Read(std::uint8_t* out, long capacity) = 0;
  // True once the stage's decoder has reached the end of its coded data.
  virtual bool AtEnd() const { return false; }
};
class EPS_TWindowSource;

// The codec controller of a transfer's decoders: their messages (category "DECODE") are traced
// and counted. Each transfer has its own, so that no message crosses to another transfer.
class EPS_TCodecControl : public odl::Control {
 public:
  void Message(const char* sender, const char* file, int line, int severity, const char* id, const char* text) override;
  std::size_t Messages() const { return count; }

 private:
  std::size_t count = 0;
};

// The stages of a transfer's data, from the file on: the coding of the bytes, then the
// compression of the samples.
std::unique_ptr<EPS_TSource> EPS_FileSource(const std::string& path, std::uint64_t offset, std::uint64_t length);
// Bytes in memory (not owned; they must outlive the source).
std::unique_ptr<EPS_TSource> EPS_MemorySource(const std::uint8_t* bytes, std::size_t size);
std::unique_ptr<EPS_TSource> EPS_HexSource(std::unique_ptr<EPS_TSource> inner);
// name: "ASCII85", "ASCII85-DCT" (ASCII85 in front of JPEG data), "Flate", "LZW", "PackBits",
// "DCT"; a decoding error raises EPS_EAcqErrorInCompressLibrary naming the stage. Raises the matching
// EPS_EAcqCannotInitialize... exception when the decoder cannot be made. The decoder's messages
// go to `controller` (a null one: to the trace).
std::unique_ptr<EPS_TSource> EPS_DecoderSource(const char* name, std::unique_ptr<EPS_TSource> inner,
                                               odl::Control* controller = nullptr);
// CCITT fax into packed rows of `columns` bits (1 is black when blackIs1).
std::unique_ptr<EPS_TSource> EPS_CCITTSource(std::unique_ptr<EPS_TSource> inner, int k, long columns, long rows,
                                             bool endOfLine, bool byteAlign, bool blackIs1,
                                             odl::Control* controller = nullptr);

class EPS_TFactory : public ACQ_TFactory {
  QX_DECLARE_CLASS(EPS_TFactory)

 public:
  EPS_TFactory();  // the registry's creator: a factory of an empty ticket
  explicit EPS_TFactory(const IOB_TImageTicket& ticket);
  static ACQ_TFactory* Creator(const IOB_TImageTicket& ticket);
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest& request) override;
  // The line-work mask of a Photoshop path the ticket lists in "LWMasks".
  ACQ_TLWMaskTransfer* LWMask(const ACQ_LWMaskRequest& request) override;
  static bool InitialiseClass();
};

// The common transfer: plane lines assembled into the requested interleave.
class EPS_TPixelDataTransfer : public ACQ_TPixelDataTransfer {
  QX_DECLARE_CLASS(EPS_TPixelDataTransfer)

 public:
  EPS_TPixelDataTransfer() = default;
  EPS_TPixelDataTransfer(ACQ_TFactory* factory, QX_TInt32 interleave);
  ~EPS_TPixelDataTransfer() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  bool Restart() override;
  // Moves the next line n lines on without delivering the lines between: 1, or 0 (nothing
  // skipped, the transfer at its end until Restart) when that reaches the last line.
  QX_TInt32 SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) override;
  // The ICC profile embedded as hex text at "CMSProfile.Tag", read once; null without one.
  IOB_IBuffer* CMSProfile() override;
  // Converts the coded bytes source[0, length) of the window into samples after the leftover
  // bytes of the previous conversion in `dest` (binary data: none are copied, the lines are
  // read in the window itself); answers the source bytes consumed and sets the converted byte
  // count (leftover + bytes produced).
  virtual long ConvertToBin(const std::uint8_t* source, long length, std::uint8_t* dest, long size);
  // The window bytes already converted, after sliding the window forward when too few coded
  // bytes are left in it.
  virtual long Reallocate();
  long ConvertedByteCount() const { return converted; }
  // The converted samples: the work buffer, or the window for binary data.
  const std::uint8_t* ReadPosition() const { return readPos; }
  // The codec controller of the decoders: made by the first Restart that makes a decoder (by
  // the constructor of the JPEG transfer), kept across restarts; null before.
  const EPS_TCodecControl* CodecController() const { return controller.get(); }
  // At the end of the image: the window and the file are let go until Restart maps them again.
  // The planar transfers call it on their planes' transfers too.
  void ReleaseWindow();

 protected:
  // The chain of the data; the base reads binary or ASCII-hex coded bytes.
  virtual std::unique_ptr<EPS_TSource> MakeChain();
  // The codec controller, made when first asked for (a failure raises EPS_EAcqNoMemory).
  EPS_TCodecControl* Controller();
  // The coded bytes: the window, then the stage of the coding (ASCII hex, ASCII85).
  std::unique_ptr<EPS_TSource> CodedBytes();
  std::unique_ptr<EPS_TSource> WindowBytes();
  // Converts window data until at least one whole source line is available.
  void FillBuffer();
  // ConvertToBin through the decoder chain: the chain is fed the window bytes.
  long ChainToBin(const std::uint8_t* source, long length, std::uint8_t* dest, long size);
  // Raises EPS_EAcqInvalidData when the chain's last decoder has reached the end of its data.
  void RefuseAfterEnd() const;
  std::size_t SourceLine() const { return tones ? lineBytes : lineBytes * (planes + pad); }
  void MapWindow();
  // Reallocate's slide: kept while `keep` coded bytes are left after the conversion position.
  long SlideWindow(std::size_t keep, const char* trace);
  // Reads the Photoshop resource block "PSD.Resource" names (hex text in the file); empty when
  // the ticket has none or it cannot be read.
  std::vector<std::uint8_t> ReadPhotoshopResource() const;
  // The bytes of the hex text that a tag of the ticket's file names (at most three text bytes
  // a byte are looked at); empty when the text runs short or the tag lies outside the file.
  std::vector<std::uint8_t> ReadHexTag(const char* key) const;
  // The duotone set-up: the tone count, its tables and the inks' previews from the resource.
  void SetUpDuotone(const std::vector<std::uint8_t>& resource);

  std::string path;
  std::uint64_t offset = 0, length = 0;
  QX_TInt32 coding = 1;
  std::string compression;
  QX_TUInt8 bits = 8, planes = 1, pad = 0;
  bool inverted = false, pixelSource = false;
  std::size_t lineBytes = 0;  // one plane line
  // A duotone image: one grey plane that the tone tables turn into one plane per ink.
  QX_TUInt8 tones = 0;
  std::uint8_t duotone[4][256] = {};
  std::unique_ptr<EPS_TSource> chain;
  EPS_TWindowSource* feeder = nullptr;  // the chain's first stage (owned by the chain)
  // The source window over the image data: its bytes, file position, the data still ahead of
  // that position, and the next byte not yet converted.
  std::ifstream file;
  std::vector<std::uint8_t> window;
  std::uint64_t windowAt = 0, dataLeft = 0;
  std::size_t initialWindow = 0, convPos = 0;
  std::vector<std::uint8_t> work;  // converted data (every coding but binary)
  const std::uint8_t* readPos = nullptr;
  QX_TUInt32 linesAvailable = 0;
  long converted = 0, leftover = 0;
  // Set by a skip that reached the last line: no line is delivered until Restart.
  bool atEnd = false;
  std::unique_ptr<IOB_IBuffer> profile;  // the embedded ICC profile, once read
  std::unique_ptr<EPS_TCodecControl> controller;
};

#define EPS_DECLARE_TRANSFER(C)                                                                         \
  class C : public EPS_TPixelDataTransfer {                                                             \
    QX_DECLARE_CLASS(C)                                                                                 \
   public:                                                                                              \
    C() = default;                                                                                      \
    C(ACQ_TFactory* factory, QX_TInt32 interleave);                                                     \
    long ConvertToBin(const std::uint8_t* source, long length, std::uint8_t* dest, long size) override; \
                                                                                                        \
   protected:                                                                                           \
    std::unique_ptr<EPS_TSource> MakeChain() override;                                                  \
  };

// Samples interleaved per pixel in the data; converts as the common transfer does.
class EPS_TPixelDataTransfer_Pixel : public EPS_TPixelDataTransfer {
  QX_DECLARE_CLASS(EPS_TPixelDataTransfer_Pixel)
 public:
  EPS_TPixelDataTransfer_Pixel() = default;
  EPS_TPixelDataTransfer_Pixel(ACQ_TFactory* factory, QX_TInt32 interleave);

 protected:
  std::unique_ptr<EPS_TSource> MakeChain() override;
};

EPS_DECLARE_TRANSFER(EPS_TPixelDataTransfer_Ascii85)
EPS_DECLARE_TRANSFER(EPS_TPixelDataTransfer_Flate)
EPS_DECLARE_TRANSFER(EPS_TPixelDataTransfer_LZW)
EPS_DECLARE_TRANSFER(EPS_TPixelDataTransfer_PackBits)
// DCT data (Photoshop JPEG: ASCII85 in front): the JPEG library writes its samples per pixel,
// so the lines are assembled as those of the pixel-interleaved transfer.
class EPS_TPixelDataTransfer_Jpeg : public EPS_TPixelDataTransfer_Pixel {
  QX_DECLARE_CLASS(EPS_TPixelDataTransfer_Jpeg)
 public:
  EPS_TPixelDataTransfer_Jpeg() = default;
  EPS_TPixelDataTransfer_Jpeg(ACQ_TFactory* factory, QX_TInt32 interleave);
  long ConvertToBin(const std::uint8_t* source, long length, std::uint8_t* dest, long size) override;

 protected:
  std::unique_ptr<EPS_TSource> MakeChain() override;
};
// CCITT fax data: its window slides by its own rule.
class EPS_TPixelDataTransfer_CCITT : public EPS_TPixelDataTransfer {
  QX_DECLARE_CLASS(EPS_TPixelDataTransfer_CCITT)
 public:
  EPS_TPixelDataTransfer_CCITT() = default;
  EPS_TPixelDataTransfer_CCITT(ACQ_TFactory* factory, QX_TInt32 interleave);
  long ConvertToBin(const std::uint8_t* source, long length, std::uint8_t* dest, long size) override;
  long Reallocate() override;

 protected:
  std::unique_ptr<EPS_TSource> MakeChain() override;

 private:
  // Inverted data: the fax decoder writes white runs as 0 bits, so the rows come out
  // complemented once and are not complemented again on delivery.
  bool whiteAsZero = false;
};

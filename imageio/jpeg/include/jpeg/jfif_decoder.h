// The JPEG module's own baseline decoder: the marker walk up to the first scan (tables, frame,
// restart interval, Adobe segment, the ICC profile and Photoshop block assembled from their
// APP2 and APP13 pieces) and the decoding of the interleaved scan one MCU row at a time into
// plane buffers of ink amounts (0 no ink, 255 full ink).
//
// Only the baseline process: sequential DCT, Huffman tables 0 and 1 of each class, 8-bit
// samples, one scan over all components, at most 10 blocks per MCU. Everything else is refused
// with the module's exceptions before decoding starts. Every segment length, table count and
// component count is checked against the data and the slots it fills.
#pragma once

#include <ioglue/iog_exceptions.h>

#include <cstdint>
#include <memory>
#include <vector>

// JFIF_EFTD, JFIF_EFTDInternal, JFIF_EAcqWrongImageType, JFIF_ECodec_MemAllocError and
// JFIF_ECodec_InsufficientData are registered for callers that catch them; the module raises
// none of them.
#define JFIF_EXCEPTION_FAMILY(X)                            \
  X(JFIF_EFTD, FTD_EPlugin)                                 \
  X(JFIF_EFTDInternal, JFIF_EFTD)                           \
  X(JFIF_EAcq, QX_EException)                               \
  X(JFIF_EAcqWrongImageType, JFIF_EAcq)                     \
  X(JFIF_EAcqOnly8bitPrecisionSupported, JFIF_EAcq)         \
  X(JFIF_EAcqOnlyBaselineDCTSequentialSupported, JFIF_EAcq) \
  X(JFIF_EAcqMaximum10MCUsExceeded, JFIF_EAcq)              \
  X(JFIF_ECodec, QX_EException)                             \
  X(JFIF_ECodec_NoHuffTable, JFIF_ECodec)                   \
  X(JFIF_ECodec_BadHuffTable, JFIF_ECodec)                  \
  X(JFIF_ECodec_MemAllocError, JFIF_ECodec)                 \
  X(JFIF_ECodec_InsufficientData, JFIF_ECodec)              \
  X(JFIF_ECodec_UnsyncError, JFIF_ECodec)                   \
  X(JFIF_ECodec_BadSegment, JFIF_ECodec)                    \
  X(JFIF_ECodec_NoScan, JFIF_ECodec)

JFIF_EXCEPTION_FAMILY(QX_DECLARE_EXCEPTION)

void JFIF_RegisterExceptionFamily();

// The colour tables, indexed by the sample value (built once, read-only afterwards).
struct JFIF_ColourTables {
  std::int32_t CrR[256], CbB[256], CbG[256], CrG[256];
};
const JFIF_ColourTables& JFIF_BuildColourTables();

// A derived Huffman table (ITU T.81 Annex C with an 8-bit lookahead).
struct JFIF_DerivedTable {
  std::int32_t maxcode[18] = {};
  std::int32_t valoffset[17] = {};
  std::uint8_t values[256] = {};
  std::int32_t lookLength[256] = {};
  std::uint8_t lookSymbol[256] = {};
};

// The accurate integer inverse DCT of one block: coefficients in natural order, dequantised by
// 'quant', level-shifted and clamped samples into 'out' (8 x 8, row stride 8).
void JFIF_InverseDCT(const std::int16_t* coefficients, const std::uint16_t* quant, std::uint8_t* out);

class JFIF_TDecoder;

// Where the decoder's bytes come from: the file (or its embedded range) read one region at a
// time, so that a file is never held in memory whole.
class JFIF_TSource {
 public:
  virtual ~JFIF_TSource() = default;
  // The bytes of the data.
  virtual std::uint64_t Size() const = 0;
  // 'length' bytes at 'offset' (inside the data); valid until the next call. Null when they
  // cannot be read.
  virtual const std::uint8_t* Region(std::uint64_t offset, std::size_t length) = 0;
};

// A source over bytes in memory (borrowed).
class JFIF_TMemorySource : public JFIF_TSource {
 public:
  JFIF_TMemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}
  std::uint64_t Size() const override { return size_; }
  const std::uint8_t* Region(std::uint64_t offset, std::size_t) override { return data_ + offset; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// The regions the decoder takes: the marker walk reads segments of up to 65,536 bytes at a time,
// the entropy-coded data is read 16,384 bytes at a time.
inline constexpr std::size_t JFIF_kWalkRegion = 65536;
inline constexpr std::size_t JFIF_kDataRegion = 16384;

// The decoder's steps as free functions over a decoder (the class calls them in this order for
// each scan and MCU; tests and callers that drive a scan by hand use them directly).
// Scan start: table numbers of each scan component, their derived tables, last DC values 0,
// bit buffer empty, restarts to go reset. 'sos' points at the component count of the scan
// header, 'length' its bytes from there; 'dataStart' is the offset of the entropy-coded data.
void Start_Huff_Decoder(JFIF_TDecoder& decoder, const std::uint8_t* sos, std::size_t length, std::size_t dataStart);
// Builds the derived table of a class (DC when 'dc') and number from the raw tables.
void JFIF_MakeDerivedTable(JFIF_TDecoder& decoder, bool dc, int number, JFIF_DerivedTable& table);
// Reads the entropy-coded data of data[start, dataEnd) from here on (borrowed).
void JFIF_StartSource(JFIF_TDecoder& decoder, const std::uint8_t* data, std::size_t dataEnd, std::size_t start);
// Reads the entropy-coded data of the source from 'start' up to 'dataEnd' (clamped to its size),
// a region of at most 16,384 bytes at a time; the source is borrowed.
void JFIF_StartSource(JFIF_TDecoder& decoder, JFIF_TSource& source, std::uint64_t dataEnd, std::uint64_t start);
// Fills the bit buffer to 25 valid bits or up to a marker; zero bits when fewer than 'needed'
// could be had. Always true.
bool Fill_Bit_Buffer(JFIF_TDecoder& decoder, int needed);
// The bit-by-bit Huffman decode from 'minLength' bits on; symbol 0 for a code past 16 bits.
int jpeg_huff_decode(JFIF_TDecoder& decoder, const JFIF_DerivedTable& table, int minLength);
// Decodes one MCU into blocks[0 .. blocks per MCU); false at EOI at a restart point.
bool JFIF_DecodeMCU(JFIF_TDecoder& decoder, std::int16_t (*blocks)[64]);
// Consumes the expected RSTn (reading on to it when none is pending); false at EOI.
bool JFIF_ProcessRestart(JFIF_TDecoder& decoder);
// Reads on to the next marker and keeps it as the unread marker.
void JFIF_NextMarker(JFIF_TDecoder& decoder);
// Dequantises and transforms every block of an MCU with its own quantisation table.
void JFIF_InverseDCT_MCU(JFIF_TDecoder& decoder, const std::int16_t (*blocks)[64], std::uint8_t (*samples)[64]);
// Converts the MCU's samples into the plane buffers from column 'column' on.
void JFIF_ConvertMCU(JFIF_TDecoder& decoder, std::size_t column);

class JFIF_TDecoder {
 public:
  // The walk over data[0, size) (borrowed: must outlive the decoder). 'planes' is the number of
  // planes delivered (0: the number of components). Raises the module's exceptions.
  JFIF_TDecoder(const std::uint8_t* data, std::size_t size, int planes = 0);
  // The walk over a source (borrowed: must outlive the decoder), read in regions.
  explicit JFIF_TDecoder(JFIF_TSource& source, int planes = 0);

  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }
  int Components() const { return components_; }
  int Planes() const { return planes_; }
  int Mode() const { return mode_; }
  bool AdobeFlag() const { return adobe_; }
  std::uint32_t Signature() const { return signature_; }
  std::uint16_t RestartInterval() const { return restartInterval_; }
  // The ICC profile of the APP2 segments, pieces put in their sequence order (empty when absent
  // or when a piece is missing).
  const std::vector<std::uint8_t>& IccProfile() const { return icc_; }
  // The Photoshop image resources of the APP13 segments, pieces joined in file order.
  const std::vector<std::uint8_t>& PhotoshopResources() const { return photoshop_; }
  // Traces of the decoding (the insufficient-data and wrong-code lines), counted.
  int InsufficientDataCount() const { return insufficient_; }
  int WrongCodeCount() const { return wrongCodes_; }

  // The next line into planes[0 .. Planes()), Width() bytes each; false after the last line.
  bool NextLine(std::uint8_t* const* planes);
  // Back to line 0 (the walk runs again).
  void Restart();

 private:
  friend void Start_Huff_Decoder(JFIF_TDecoder&, const std::uint8_t*, std::size_t, std::size_t);
  friend void JFIF_MakeDerivedTable(JFIF_TDecoder&, bool, int, JFIF_DerivedTable&);
  friend void JFIF_StartSource(JFIF_TDecoder&, const std::uint8_t*, std::size_t, std::size_t);
  friend void JFIF_StartSource(JFIF_TDecoder&, JFIF_TSource&, std::uint64_t, std::uint64_t);
  friend bool Fill_Bit_Buffer(JFIF_TDecoder&, int);
  friend int jpeg_huff_decode(JFIF_TDecoder&, const JFIF_DerivedTable&, int);
  friend bool JFIF_DecodeMCU(JFIF_TDecoder&, std::int16_t (*)[64]);
  friend bool JFIF_ProcessRestart(JFIF_TDecoder&);
  friend void JFIF_NextMarker(JFIF_TDecoder&);
  friend void JFIF_InverseDCT_MCU(JFIF_TDecoder&, const std::int16_t (*)[64], std::uint8_t (*)[64]);
  friend void JFIF_ConvertMCU(JFIF_TDecoder&, std::size_t);

  void Walk();
  void NextMarker();
  void StartScan(const std::uint8_t* sos, std::size_t length, std::size_t dataStart);
  void MakeDerived(bool dc, int number, JFIF_DerivedTable& table);
  void Fill(int needed);
  int Bits(int n);
  int Decode(const JFIF_DerivedTable& table);
  int HuffSlow(const JFIF_DerivedTable& table, int minLength);
  bool DecodeMCU(std::int16_t (*blocks)[64]);
  bool ProcessRestart();
  void ConvertMCU(std::size_t column);
  void PrepareConversion();

  // The walk's view of the source: 'length' bytes at 'offset', read when not in the window.
  const std::uint8_t* Bytes(std::uint64_t offset, std::size_t length);
  // The entropy-coded data: the next byte (false at the data end) and a look at it.
  bool TakeRegion();
  bool NextByte(int& c) {
    if (regionLeft_ == 0 && !TakeRegion()) return false;
    --regionLeft_;
    ++pos_;
    c = *region_++;
    return true;
  }
  bool PeekByte(int& c) {
    if (regionLeft_ == 0 && !TakeRegion()) return false;
    c = *region_;
    return true;
  }

  std::unique_ptr<JFIF_TSource> ownSource_;      // the memory source of the data constructor
  std::unique_ptr<JFIF_TSource> ownDataSource_;  // the memory source JFIF_StartSource was given
  JFIF_TSource* source_ = nullptr;
  std::uint64_t size_ = 0;
  int requestedPlanes_;
  // The walk's window.
  const std::uint8_t* window_ = nullptr;
  std::uint64_t windowOffset_ = 0;
  std::size_t windowLength_ = 0;
  // The data source of the entropy-coded data.
  JFIF_TSource* dataSource_ = nullptr;
  std::uint64_t dataEnd_ = 0;
  const std::uint8_t* region_ = nullptr;
  std::size_t regionLeft_ = 0;

  // Tables and frame.
  std::uint8_t rawHuff_[2][2][17 + 256] = {};  // [class][number]
  bool haveHuff_[2][2] = {};
  std::uint16_t quant_[16][64] = {};
  int components_ = 0;
  int h_[4] = {}, v_[4] = {}, tq_[4] = {};
  int hmax_ = 1, vmax_ = 1;
  std::uint32_t signature_ = 0;
  int blocks_ = 0;
  int blockComponent_[10] = {}, blockQuant_[10] = {};
  std::uint32_t width_ = 0, height_ = 0;
  bool frame_ = false;
  bool adobe_ = false;
  std::vector<std::uint8_t> icc_, photoshop_;

  // Scan and entropy decoder.
  JFIF_DerivedTable dc_[2], ac_[2];
  int scanDc_[4] = {}, scanAc_[4] = {};
  std::uint16_t restartInterval_ = 0;
  int restartsToGo_ = 0;
  int nextRestart_ = 0;
  std::uint32_t bitBuffer_ = 0;
  int bitCount_ = 0;
  std::int32_t lastDc_[4] = {};
  int unreadMarker_ = 0;
  bool insufficientFlag_ = false;
  std::uint64_t pos_ = 0;  // file offset of the next byte of the entropy-coded data
  int insufficient_ = 0;
  int wrongCodes_ = 0;

  // Conversion and lines.
  int planes_ = 0;
  int mode_ = 0;
  std::uint32_t mcuWidth_ = 8, mcuHeight_ = 8, mcusPerRow_ = 0, mcuRows_ = 0;
  std::size_t stride_ = 0;
  std::vector<std::uint8_t> planeBuf_[4];
  std::int32_t T_[64] = {};
  std::uint8_t M_[256] = {};
  std::int16_t coef_[10][64] = {};
  std::uint8_t samples_[10][64] = {};
  std::uint32_t row_ = 0;
};

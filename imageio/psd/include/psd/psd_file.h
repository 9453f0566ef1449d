// The Photoshop file library: the file and its four sections (PSD_TFile), the image resources
// (PSD_TResource), the layers (PSD_TLayers) and the pixel rows of the composite image and of
// layer channels (PSD_TImage).
//
// All numbers are big-endian. Every section length, resource size, layer record and row count
// is checked against the bytes that hold it before it is used: a section that passes the end of
// the file, a resource that passes its block, a layer walk or row table that leaves the section
// raise PSD_EImage (PSD_EImageCompressedDataCorrupted for PackBits data), never a read outside.
// Texts: counted strings are in the ANSI code page (Windows-1252) and handed out as UTF-8.
#pragma once

#include <ioglue/iog_exceptions.h>
#include <iobase/iob_buffer.h>

#include <QXTypes/qx_classinfo.h>
#include <QXTypes/qx_turl.h>

#include <reuse/lwq_messages.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The trace flag of the Photoshop file library; row reads trace at level 64, the rest at 4.
inline constexpr std::uint32_t PSD_kTraceMask = 0x10000;

// A view of bytes: start and length.
struct PSD_Span {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
};

// The most rows and columns of an image (and of a layer) in a file of this version: 30,000 in
// Photoshop documents (version 1), 300,000 in the large document format (version 2).
inline std::uint32_t PSD_SizeLimit(std::uint16_t version) { return version == 2 ? 300000u : 30000u; }

// A Photoshop file: the header and the four section lengths read through small windows of the
// file's buffer, each section a slice of it made on first use. Only the colour-mode data and the
// image resources are mapped whole (they are small and read in place); the layer section and the
// image data are read through windows of their own by PSD_TLayers and PSD_TImage.
class PSD_TFile : public QX_TObject {
  QX_DECLARE_CLASS(PSD_TFile)

 public:
  // No file (the class registry's creation): every section is empty.
  PSD_TFile() = default;
  // The file of the URL (a plain file or an embedded region).
  explicit PSD_TFile(const QX_TURL& url);
  // Bytes the caller keeps alive as long as the object (a Photoshop file held in memory).
  PSD_TFile(const std::uint8_t* data, std::uint32_t size);
  ~PSD_TFile() override;
  PSD_TFile(const PSD_TFile&) = delete;
  PSD_TFile& operator=(const PSD_TFile&) = delete;

  std::uint16_t Version = 0, Channels = 0, Depth = 0, ColorMode = 0;
  std::uint32_t Rows = 0, Columns = 0;
  std::uint32_t FileSize = 0;
  std::uint32_t ColorModeDataStart = 26, ResourcesStart = 0, LayersStart = 0, ImageDataStart = 0;
  std::uint32_t ColorModeDataLength = 0, ResourcesLength = 0, LayersLength = 0, ImageDataLength = 0;

  // The resource blocks (after the section's length field); null when the section is empty.
  // The bytes stay in place as long as the file.
  const std::uint8_t* ResourceBlock(std::uint32_t& length) const;
  // Where a byte of the resource block lies in the file.
  std::uint64_t ResourceOffset(const std::uint8_t* p) const;
  // The layer-and-mask section with its 4-byte length field, as a buffer of the file.
  IOB_IBuffer* LayersBlock() const;
  // A window over the first 65,536 bytes of the image data section (its compression field
  // first), valid until the next call; null when the section is empty.
  const std::uint8_t* ImageBlock(std::uint32_t& length) const;
  // The file's buffer, of which the sections and the images' plane buffers are slices.
  IOB_IBuffer& FileBuffer() const;
  // 256 entries of plane 0 (red), 1 (green) or 2 (blue) of the indexed-colour palette.
  const std::uint8_t* Palette(std::uint8_t plane) const;

  std::uint16_t DuoInkCount() const;
  int DuoInkColorSpace(std::uint16_t index) const;
  const std::uint8_t* DuoInkData(std::uint16_t index) const;
  std::string DuoInkName(std::uint16_t index) const;
  void DuoInkTransfer(std::uint16_t index, std::uint8_t table[256]) const;

  // The file the object reads; empty for bytes held in memory and for a default object.
  const QX_TURL& URL() const { return url_; }

 private:
  enum { kColourMode, kResources, kLayers, kImageData };
  void Parse();
  // Section k as a slice of the file buffer, made on first use.
  IOB_TBuffer& Section(int k) const;
  // The colour-mode section mapped whole (with its length field); null when it is empty.
  const std::uint8_t* ColourModeData() const;
  std::unique_ptr<IOB_TBuffer> buffer_;
  mutable std::unique_ptr<IOB_TBuffer> sections_[4];
  mutable const std::uint8_t* colourMode_ = nullptr;
  mutable const std::uint8_t* resources_ = nullptr;
  QX_TURL url_;
};

// Expands a 28-byte transfer-curve record into a 256-entry table (left as it is with fewer than
// two set points).
void ExpandTransferCurve(const std::uint8_t* curve, std::uint8_t table[256]);

// A counted string (length byte, ANSI text) as UTF-8; 'available' bounds what may be read.
std::string PSD_CountedString(const std::uint8_t* p, std::size_t available);

struct PSD_DisplayInfoRecord {
  std::uint16_t ColorSpace = 0;
  std::uint16_t Components[4] = {};
  std::uint8_t RawComponents[8] = {};  // as stored (big-endian)
  std::uint16_t Opacity = 0;
  std::uint8_t Kind = 0;  // 2: a spot channel
};

struct PSD_DuotoneInfoRecord {
  std::uint16_t ColorSpace = 0;
  std::uint16_t Components[4] = {};
  std::uint8_t RawComponents[8] = {};
};

struct PSD_VersionInfoRecord {
  std::uint32_t Version = 0;
  std::uint8_t HasRealMergedData = 0;
  std::string WriterName, ReaderName;
  std::uint32_t FileVersion = 0;
};

// A path record decoded: the selector, the preceding, anchor and leaving points as (horizontal,
// vertical) fractions of the image, and the 12 16-bit words of bytes 2 to 25.
struct PSD_KnotRecord {
  std::uint32_t Selector = 0;
  double Preceding[2] = {}, Anchor[2] = {}, Leaving[2] = {};
  std::uint16_t Words[12] = {};
};
void PSD_DecodeKnot(const std::uint8_t raw[26], PSD_KnotRecord& knot);

class PSD_TResource : public QX_TObject {
  QX_DECLARE_CLASS(PSD_TResource)

 public:
  explicit PSD_TResource(const PSD_TFile& file);
  PSD_TResource(const std::uint8_t* data, std::uint32_t size);
  PSD_TResource() = default;

  std::uint16_t Count();
  void GetNextReset() { position_ = 0; }
  bool GetNext(std::uint16_t& number, const std::uint8_t*& data, std::uint32_t& size, std::string& name);
  bool Find(std::uint16_t number, const std::uint8_t*& data, std::uint32_t& size, std::string& name) const;
  bool Find(const std::string& name, const std::uint8_t*& data, std::uint32_t& size) const;

  // 1005: resolutions in 16.16 fixed point and their units.
  bool ResolutionInfo();
  std::uint32_t HRes = 0, VRes = 0;
  std::uint16_t HResUnit = 0, WidthUnit = 0, VResUnit = 0, HeightUnit = 0;
  // 1045 (Unicode names), else 1006 (counted names).
  bool AlphaPlaneInfo();
  std::size_t NrAlphaPlanes() const { return alphaNames_.size(); }
  std::string AlphaPlane(std::uint8_t index) const {
    return index < alphaNames_.size() ? alphaNames_[index] : std::string();
  }
  bool IndexedTransparentColor(std::uint16_t& index) const;
  bool EPSOptions(std::uint8_t& option) const;
  // 1007 (14-byte entries), else 1077 (13-byte entries after a version).
  bool DisplayInfo(std::uint8_t index, PSD_DisplayInfoRecord& record);
  // 1036: the thumbnail; its JPEG data at JpegOffset from the block start.
  bool PreviewInfo();
  std::uint32_t PreviewFormat = 0, PreviewWidth = 0, PreviewHeight = 0, PreviewBytesPerRow = 0,
                PreviewCompressedSize = 0, PreviewJpegOffset = 0;
  bool VersionInfo(PSD_VersionInfoRecord& record) const;
  // 1016, else 1017, else 1015: curve 'index' expanded into the table.
  bool TransferFunction(std::uint8_t index, std::uint8_t table[256], bool& override_) const;
  // The duotone resource 1018.
  std::uint16_t DuoInkCount() const;
  int DuoInkColorSpace(std::uint16_t index) const;
  const std::uint8_t* DuoInkData(std::uint16_t index) const;
  std::string DuoInkName(std::uint16_t index) const;
  void DuoInkTransfer(std::uint16_t index, std::uint8_t table[256]) const;
  bool DuotoneInfo(std::uint8_t index, PSD_DuotoneInfoRecord& record) const;
  // Paths: resources 2000 to 2998 (at most 999), the clipping path named by 2999.
  std::uint16_t PathCount();
  int PathID(std::uint16_t index);
  bool PathInfo(std::uint16_t number, std::string& name);
  bool ClippingPathInfo(std::string& name);
  bool PathNextKnot(std::uint8_t raw[26]);
  // The bounding box of the current path's curves (fractions of the image); consumes its knots.
  bool PathBounds(double& minV, double& minH, double& maxV, double& maxH);

 private:
  const std::uint8_t* Duotone(std::uint32_t& size) const;
  // The resource at 'at': false at the end, at a block without "8BIM", or when the resource
  // passes the block (the walk stops there).
  bool At(std::uint32_t at, std::uint16_t& number, std::uint32_t& nameAt, std::uint32_t& dataAt, std::uint32_t& size,
          std::uint32_t& next) const;
  const std::uint8_t* block_ = nullptr;
  std::uint32_t blockSize_ = 0;
  std::uint16_t count_ = 0;  // 0: not counted (or a walk that met a bad signature)
  std::uint32_t position_ = 0;
  std::vector<std::string> alphaNames_;
  std::vector<int> paths_;
  mutable bool duotoneLocated_ = false;  // DuoInkCount found the duotone resource
  // The display-information entries, located on first use: where, how many, bytes each.
  const std::uint8_t* display_ = nullptr;
  std::uint32_t displayCount_ = 0, displayEntry_ = 14;
  const std::uint8_t* path_ = nullptr;
  std::uint32_t pathRemaining_ = 0, pathKnots_ = 0;
};

// The layer records of the layer-and-mask section, read through windows of the section's
// content (the bytes after its length field): the records are walked once, each checked against
// the content, and only their fixed parts are kept.
class PSD_TLayers : public QX_TObject {
  QX_DECLARE_CLASS(PSD_TLayers)

 public:
  PSD_TLayers() = default;
  explicit PSD_TLayers(const PSD_TFile& file);
  ~PSD_TLayers() override;
  PSD_TLayers(const PSD_TLayers&) = delete;
  PSD_TLayers& operator=(const PSD_TLayers&) = delete;

  // The stored layer count as an unsigned 16-bit value (its signed reading's sign is a flag).
  std::uint16_t Count() const { return rawCount_; }
  std::uint16_t Layers() const {
    return static_cast<std::uint16_t>(std::abs(static_cast<int>(static_cast<std::int16_t>(rawCount_))));
  }
  bool Layer(std::uint16_t number);
  bool ChannelInfo(std::uint16_t index, std::int16_t& channel, std::uint32_t& length) const;
  // The content buffer (after the section length field) and, of channel c of the selected
  // layer, its data's offset in it and length. Null without layers.
  IOB_IBuffer* ChannelData(std::uint8_t c, std::uint32_t& offset, std::uint32_t& length);

  std::int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;
  std::int16_t Channels = 0;
  std::uint8_t Opacity = 0, Clipping = 0, Flags = 0;
  std::string BlendKey, Name;
  // The selected layer's mask data and blending ranges, each with its 4-byte length field first;
  // empty when its length is 0 (and cleared by every selection).
  std::vector<std::uint8_t> MaskData, BlendingRanges;
  std::uint32_t ContentSize() const { return size_; }

 private:
  struct Record {
    std::uint32_t at = 0, next = 0;
    std::int16_t channels = 0;
    std::vector<std::uint8_t> fixed;  // bytes 0 to 34 + 6n of the record
  };
  // The records walked once and checked against the content.
  void Walk();
  // n bytes at 'at' of the content, checked against it, through a window.
  const std::uint8_t* Window(std::uint64_t at, std::uint32_t n);
  std::unique_ptr<IOB_TBuffer> content_;
  std::uint32_t size_ = 0;
  std::uint16_t rawCount_ = 0;
  std::vector<Record> records_;
  std::uint32_t recordsEnd_ = 0;
  std::uint32_t sizeLimit_ = 30000;  // the file version's limit on rows and columns
  int current_ = -1;
  int locatedChannel_ = -1;  // the channel ChannelData located last, and where
  std::uint32_t locatedOffset_ = 0, locatedLength_ = 0;
};

class PSD_TImage : public QX_TObject {
  QX_DECLARE_CLASS(PSD_TImage)

 public:
  // No rows: every ReadLine raises PSD_EImage.
  PSD_TImage() = default;
  // The composite image of the file: one buffer over the image data per plane, each with a
  // window of its own.
  explicit PSD_TImage(const PSD_TFile& file);
  // Channel 'channel' of the layer selected in 'layers', whose samples have 'depth' bits (8 or
  // 16); 16-bit samples are delivered narrowed to 8 bits (rounded, as 65535 -> 255 scales). The
  // image reads a slice of its own of the layer content.
  PSD_TImage(PSD_TLayers& layers, std::uint8_t channel, std::uint16_t depth = 8);
  ~PSD_TImage() override;
  PSD_TImage(const PSD_TImage&) = delete;
  PSD_TImage& operator=(const PSD_TImage&) = delete;

  std::uint32_t Planes = 0, Rows = 0, BytesPerRow = 0;
  bool PackBits = false;

  // The size of the window each plane maps (a longer row gets a window of its length).
  static constexpr std::uint32_t kWindow = 0x100000;

  // One row of one plane (BytesPerRow bytes); 16-bit samples are put in the machine's order,
  // 'invert' complements every byte. Raises PSD_EImage for rows the data do not hold, and
  // PSD_EImageCompressedDataCorrupted for a PackBits row that does not decode (the other rows
  // stay readable).
  bool ReadLine(std::uint32_t row, std::uint32_t plane, std::uint8_t* out, bool invert);
  // Decodes one PackBits row of 'length' bytes; the number of compressed bytes consumed. A run
  // longer than the bytes left of the row raises PSD_EImageCompressedDataCorrupted with the
  // overshoot (negative) as its datum, after an error report naming 'owner'.
  static std::uint32_t UnpackBits(const std::uint8_t* in, std::uint32_t available, std::uint8_t* out,
                                  std::uint32_t length, const void* owner = nullptr);
  // Rewinds the image to its first row: the windows are dropped and the PackBits row table is
  // built again from the byte counts of the data (the constructors call it; a producer calls it
  // when it restarts). Raises PSD_EImageCompressedDataCorrupted for a table the data do not hold.
  void Reset();

 private:
  struct Plane {
    std::unique_ptr<IOB_TBuffer> buffer;  // the channel data, compression field first
    std::uint64_t windowStart = 0;
    std::uint32_t windowLength = 0;  // 0: no window mapped
    const std::uint8_t* window = nullptr;
  };
  // Checks the compression field and the raw rows against the data, then Reset.
  void Prepare(std::uint16_t compression, std::uint32_t rows, std::uint32_t bytesPerRow);
  // n bytes at 'at' of plane p's data, through its window (moved when they do not fit).
  const std::uint8_t* Bytes(std::uint32_t p, std::uint64_t at, std::uint32_t n);
  std::vector<Plane> planes_;
  std::uint32_t size_ = 0;  // bytes of each plane's data
  bool swap_ = false;
  bool exact_ = false;                   // a layer channel: its PackBits rows end where its data end
  bool narrow_ = false;                  // 16-bit samples delivered as 8 bits
  std::vector<std::uint8_t> scratch_;    // the 16-bit row before narrowing
  std::vector<std::uint64_t> rowStart_;  // PackBits: offset of each row (row + plane x rows), and its end
};

// A holder of resource data to be written (a byte block, a table of numbers, three object
// arrays and a text). Nothing in the system fills or writes it; it exists so that it can be
// created by name through its class descriptor.
class PSD_TResWriter : public QX_TObject {
  QX_DECLARE_CLASS(PSD_TResWriter)

 public:
  PSD_TResWriter() = default;
  ~PSD_TResWriter() override { std::free(block_); }
  PSD_TResWriter(const PSD_TResWriter&) = delete;
  PSD_TResWriter& operator=(const PSD_TResWriter&) = delete;

 private:
  void* block_ = nullptr;
  std::vector<std::uint32_t> numbers_;
  std::vector<std::unique_ptr<QX_TObject>> objects_[3];
  QX_TString text_;
};

// Starts the base types and the image I/O base, then registers the library's classes: the file,
// the resources, the layers, the exceptions it raises, the image and the resource writer.
extern "C" bool __QX_INITIALIZATION_FUNCTION_PSD_FILE__();

// The image feeders of the document builder: they receive the sample data of one accepted
// image and store it. The internal feeder gathers it into an internal image of the kernel, the
// external feeder writes it to a native CT or LP file through the CT/LP writer in a GRO context
// of its own (with an optional final subsampling that picks samples). Both convert incoming data
// by data type first: samples of 1 to 8 bits become bytes (1-bit data stays packed), 16-bit
// samples are narrowed to their high byte, inverted and reduced forms are mapped, RLE rows are
// decoded. Blocks may end anywhere: a partial pixel row or line group is kept until the next
// block completes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/prevred.h"
#include "odl/odl_types.h"

class ODL_TQUORPDF;
struct ICT_Image;
struct INK;
struct PTRA;
struct LWQ_TBitmap;

// The accepted data mode of an image as the feeders keep it.
struct LWQ_ImageMode {
  int32_t rows = 0, columns = 0, bits = 8;
  int32_t alpha = ODL_ALPHA_NONE;
  int32_t organisation = ODL_PIXEL_INTERLEAVED;
  int32_t dataType = ODL_BASIC;
};

// The block converter the feeders share: whole input units (a pixel row for pixel-interleaved
// data, a line group for line-interleaved data, one plane line for plane-interleaved data or
// one RLE block) are converted into output units of 8-bit samples (1-bit data: packed bytes,
// most significant bit first) and handed to the sink with the unit's row and plane (plane -1:
// every plane).
class LWQ_ImageConverter {
 public:
  // False for a mode it cannot convert (no rows or columns, planes below 1, bits not 1 to 8 or
  // 16, an organisation or data type outside the stream's values).
  bool Configure(const LWQ_ImageMode& mode, int32_t planes, int32_t selectedPlane);
  void InstallLookupTable(const uint8_t table[256]);

  // The data handed to the sink is valid until Feed returns (it may be the block itself).
  using Sink = void (*)(void* context, int32_t row, int32_t plane, const uint8_t* data, int32_t length);
  // Converts the bytes of a block; returns the bytes taken (input beyond the image is not
  // taken).
  int32_t Feed(const uint8_t* data, int32_t length, Sink sink, void* context);
  // Completes an image whose data ended early: the units that never arrived (and the rest of a
  // partial one) are converted from zero bytes; the rows of run-length data that never arrived
  // stay as the sink's image began them.
  void PadToEnd(Sink sink, void* context);

  int32_t OutputRowBytes() const { return outRowBytes_; }  // bytes of one plane's row
  int32_t OutputUnitBytes() const { return outUnitBytes_; }
  int32_t InputUnitBytes() const { return inUnitBytes_; }
  int64_t InputExpected() const { return int64_t(inUnitBytes_) * units_; }
  int64_t InputReceived() const { return int64_t(inUnitBytes_) * unitsDone_ + int64_t(pending_.size()); }
  bool Complete() const { return unitsDone_ >= units_; }
  bool MapActive() const { return mapActive_; }
  const uint8_t* Map() const { return map_; }

 private:
  void ConvertUnit(const uint8_t* in, int32_t length, Sink sink, void* context);
  void Sample(const uint8_t* in, int32_t index, uint8_t* out) const;
  bool AlphaSample(int32_t indexInUnit) const;

  LWQ_ImageMode mode_;
  int32_t planes_ = 1, selectedPlane_ = 0;
  int32_t inUnitBytes_ = 0, outUnitBytes_ = 0, outRowBytes_ = 0, samplesPerUnit_ = 0;
  int64_t units_ = 0, unitsDone_ = 0;
  bool rle_ = false;
  uint8_t map_[256] = {};
  bool mapActive_ = false;
  std::vector<uint8_t> pending_, whole_, out_;
};

class LWQ_ImageFeeder {
 public:
  explicit LWQ_ImageFeeder(ODL_TQUORPDF* builder) : builder_(builder) {}
  LWQ_ImageFeeder(const LWQ_ImageFeeder&) = delete;
  LWQ_ImageFeeder& operator=(const LWQ_ImageFeeder&) = delete;
  // Not virtual: the owner destroys each feeder through its own class.
  ~LWQ_ImageFeeder();

  virtual int32_t Remaining() { return 0; }
  virtual int32_t Negotiate(const OfferedDataMode* offered, RequestedDataMode* requested);
  virtual int32_t Feed(const uint8_t* /*data*/, int32_t length) { return length; }
  virtual bool Start(const LWQ_ImageMode& mode);
  virtual void Reset();
  virtual std::string Dump() const;

  void SetFinalResolution(double ppi) { finalResolution_ = ppi; }
  void SetPlanes(int32_t planes) { planes_ = planes; }
  void SetVerticalSize(double mm) { vsize_ = mm; }
  void SetHorizontalSize(double mm) { hsize_ = mm; }
  void SetImageType(int32_t type) { imageType_ = type; }
  void SetSelectedPlane(int32_t plane) { selectedPlane_ = plane; }
  // Stores a copy of the ink for the plane (counted from 0); an absent ink stores nothing.
  void SetPlaneInk(int32_t plane, const INK* ink);
  void InstallLookupTable(const uint8_t table[256]) { converter_.InstallLookupTable(table); }

  int32_t Rows() const { return mode_.rows; }
  int32_t Columns() const { return mode_.columns; }
  int32_t Planes() const { return planes_; }
  const LWQ_ImageConverter& Converter() const { return converter_; }

 protected:
  void ReleaseInks();
  int32_t ColourPlanes() const { return mode_.alpha != ODL_ALPHA_NONE && planes_ > 1 ? planes_ - 1 : planes_; }

  ODL_TQUORPDF* builder_;
  double finalResolution_ = 0, vsize_ = 0, hsize_ = 0;
  int32_t planes_ = 1, imageType_ = 1, selectedPlane_ = 0;
  PTRA* inks_ = nullptr;
  LWQ_ImageMode mode_;
  LWQ_ImageConverter converter_;
  bool askedPlanes_ = false, askedOrganisation_ = false, askedOnce_ = false;
};

class LWQ_ImageFeederInternal : public LWQ_ImageFeeder {
 public:
  explicit LWQ_ImageFeederInternal(ODL_TQUORPDF* builder) : LWQ_ImageFeeder(builder) {}
  ~LWQ_ImageFeederInternal();

  int32_t Remaining() override;
  int32_t Negotiate(const OfferedDataMode* offered, RequestedDataMode* requested) override;
  int32_t Feed(const uint8_t* data, int32_t length) override;
  bool Start(const LWQ_ImageMode& mode) override;
  std::string Dump() const override;

  // The image when every expected byte arrived (the caller owns it), else null; the plane inks
  // are released either way.
  ICT_Image* TakeImage();
  // The image being filled (still the feeder's).
  const ICT_Image* Image() const { return image_; }

 private:
  static void Store(void* context, int32_t row, int32_t plane, const uint8_t* data, int32_t length);
  void StorePlaneRow(int32_t row, int32_t plane, const uint8_t* samples, int32_t stride, int32_t first);

  ICT_Image* image_ = nullptr;
  int32_t storedRows_ = 0, storedColumns_ = 0;
  double vfactor_ = 1, hfactor_ = 1;
  bool subsampling_ = false;
  std::vector<int32_t> rowOfSource_, sourceColumn_;
  std::vector<uint8_t> line_;
};

class LWQ_ImageFeederExternal : public LWQ_ImageFeeder {
 public:
  explicit LWQ_ImageFeederExternal(ODL_TQUORPDF* builder) : LWQ_ImageFeeder(builder) {}
  ~LWQ_ImageFeederExternal();

  int32_t Remaining() override;
  int32_t Negotiate(const OfferedDataMode* offered, RequestedDataMode* requested) override;
  int32_t Feed(const uint8_t* data, int32_t length) override;
  bool Start(const LWQ_ImageMode& mode) override;
  void Reset() override;
  std::string Dump() const override;

  void SetFileName(const char* name);
  void SetColourMode(int32_t level) { level_ = level; }
  // The OPI text of the file (at most kODLQUORPDF_OpiTextMax bytes kept): the header field
  // holds what fits, the tag table the whole text.
  void SetOpiText(const char* text);
  // With the proxy switch on, a small 8-bit preview of the image (72 pixels per inch from 150 ppi
  // on, 35 from 72; below that only files of named inks, at most 35; bitmaps of one plane from
  // 300 ppi on at an eighth of their size) is reduced from the rows and stored in the file as
  // one more image. Not for line-work files of inks nor for RGB files.
  void SetProxy(bool on) { proxyWanted_ = on; }
  // The proxy being built (still the feeder's), or null.
  const ICT_Image* Proxy() const { return proxy_; }
  // In bitmap mode a one-plane 1-bit image fills a 1-bit bitmap (for contours) instead of a file.
  void SetBitmapMode(bool on) { bitmapMode_ = on; }
  // The bitmap of the last image in bitmap mode (the caller owns it), or null.
  LWQ_TBitmap* TakeBitmap();
  // Completes the file: the final subsampling flushed, the header keys, the inks; false when
  // no file is open or writing failed.
  bool Finish();

  // Set by Negotiate when the image goes to the internal feeder instead.
  bool HandedOver() const { return handOver_; }
  int32_t FileKind() const { return fileKind_; }  // 1 LP, 2 CT, 3 a bitmap, 0 none open
  int32_t OutputRows() const { return subsample_ ? outRows_ : mode_.rows; }
  int32_t OutputColumns() const { return subsample_ ? outColumns_ : mode_.columns; }

 private:
  static void Write(void* context, int32_t row, int32_t plane, const uint8_t* data, int32_t length);
  void WriteRow(const uint8_t* row);
  // Copies the last row written into lastRow_ when it lies in the caller's block.
  void KeepLastRow();
  void EmitSubsampledRow(const uint8_t* pixels);

  void StartProxy(const LWQ_ImageMode& mode);
  void DropProxy();
  bool proxyWanted_ = false;
  ICT_Image* proxy_ = nullptr;
  PREVRED reducer_{};

  std::string fileName_, opiText_;
  bool bitmapMode_ = false;
  LWQ_TBitmap* bitmap_ = nullptr;
  // The colour and ink tables of a file of colour mode 1 in the current context; false when
  // the table could not be made.
  bool WriteInkTable();
  int32_t level_ = 0, fileKind_ = 0;
  int context_ = -1;
  bool handOver_ = false;
  // Final subsampling: each output row is one picked input row, each output pixel one picked
  // input pixel.
  bool subsample_ = false;
  int32_t outRows_ = 0, outColumns_ = 0, outWritten_ = 0, inRow_ = 0;
  std::vector<int32_t> columnOf_;  // input column of each output column
  std::vector<uint8_t> pixelRow_, outRow_, lastRow_;
  // The last row written (in one of the rows above, or in the caller's block during Feed).
  const uint8_t* lastWritten_ = nullptr;
  bool lastIsCallers_ = false;
};

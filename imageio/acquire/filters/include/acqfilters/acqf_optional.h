// The optional acquisition filters, which a pipe creates by class name between a producer and
// a consumer: gradation (translation tables per ink) and RGB to CMYK. Each filter class
// registers, when the module starts, its creator under "ACQ_TFilter", its flags record under
// "ACQ_TFilter_Flags" and its mandatory-parameter provider under "ACQ_TFilter_Params", all
// under its class name. Filters are made through the pipe factory, never constructed directly:
// the class registry's default constructors have no previous transfer and raise.
//
// Parameters come in one dictionary whose keys are "<prefix>.<key>" ("Gradation.Invert",
// "Rgb2cmyk.Dot0"); each filter reads only its own prefix and takes a default for every key
// that is missing. A value of the wrong kind raises QX_EIllegalCastFromAny.
#pragma once

#include <acquire/acq_filter.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

// Starts the base types, the image I/O base and the acquisition pipe, then registers and
// initialises every class of the optional filters. Remembers only success.
extern "C" bool __QX_INITIALIZATION_FUNCTION_ACQFILTERS__();

// ---- Gradation ------------------------------------------------------------------------------

// Maps every 8-bit sample through a table per ink: the image's gamma tables (kinds 0 and 1, 1
// validating them first), tables of the caller rising (2) or falling (3) with the value, or a
// built-in table (4 "TiffHC", 5 "Invert" and "QXCTV2"). Indexed input keeps its indices and
// gets a translated palette; ColorTransitionsN4 lines get their colour bytes translated and
// ColorTransitions44 lines of grey data the value of every run.
class ACQF_TGradation : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TGradation)

 public:
  // A table array: one pointer per ink to 256 entries; with two inks or more and a null second
  // pointer the first table serves every ink. The caller keeps it alive as long as the filter.
  using TableArray = const QX_TUInt8* const*;

  ACQF_TGradation() : ACQF_TGradation(nullptr, 0, nullptr) {}
  ACQF_TGradation(ACQ_TDataTransfer* previous, QX_TInt32 kind, TableArray tables);
  ~ACQF_TGradation() override;

  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  bool Restart() override;

  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget& wanted, QX_TDict& parameters);
  static bool InitialiseClass();

  // The built-in table arrays (one table and a null pointer).
  static TableArray InvertTables();
  static TableArray QXCTV2Tables();
  static TableArray TiffHCTables();

 private:
  enum class Routine { Indexed, TransitionsN4, Transitions44, Uncompressed };
  QX_TInt32 GetNextIndexed(ACQ_TBufferList*& bufferlist);
  QX_TInt32 GetNextTransitionsN4(ACQ_TBufferList*& bufferlist);
  QX_TInt32 GetNextTransitions44(ACQ_TBufferList*& bufferlist);
  QX_TInt32 GetNextuncompressed(ACQ_TBufferList*& bufferlist);
  void TranslatePalette();

  Routine routine = Routine::Uncompressed;
  std::vector<const QX_TUInt8*> tables;  // one per position; the tables are not owned
  QX_TUInt8 planepass = 0;
  std::unique_ptr<std::array<QX_TUInt8, 256>> alphatable;
  ACQ_TBufferList* inputlist = nullptr;
};

// ---- Narrowing ----------------------------------------------------------------------------

// 16-bit samples (in the machine's order, one buffer per plane) to 8 bits, each v * 255 / 65535
// rounded; the inks' 0% and 100% values narrowed alike, their 16-bit gamma tables dropped. The
// display-image pipe puts it in front of writers that take 8 bits only.
class ACQF_TNarrow16 : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TNarrow16)

 public:
  ACQF_TNarrow16() : ACQF_TNarrow16(nullptr) {}
  explicit ACQF_TNarrow16(ACQ_TDataTransfer* previous);
  ~ACQF_TNarrow16() override;

  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;

  static QX_TUInt8 NarrowSample(QX_TUInt16 v);
  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool InitialiseClass();

 private:
  ACQ_TBufferList* inputlist = nullptr;
};

// ---- Pixel pick ----------------------------------------------------------------------------

// Nearest-pixel resampling to R rows and C columns on an even grid whose first and last points
// are the first and last input pixels. Equal sizes make it a pass-through.
class ACQF_TPixelPick : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TPixelPick)

 public:
  ACQF_TPixelPick() : ACQF_TPixelPick(nullptr, QX_TUInt32{1}, QX_TUInt32{1}) {}
  ACQF_TPixelPick(ACQ_TDataTransfer* previous, QX_TUInt32 rows, QX_TUInt32 columns);
  // Steps of 0 or less raise ACQF_EPixelPickNegativeStepValue.
  ACQF_TPixelPick(ACQ_TDataTransfer* previous, QX_TDouble rowstep, QX_TDouble colstep);
  ~ACQF_TPixelPick() override;

  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  bool Restart() override;
  QX_TUInt32 SourceLinesPerLine() override;

  bool IsPassThrough() const { return passthrough; }
  QX_TDouble RowStep() const { return rowstep; }
  QX_TDouble ColumnStep() const { return colstep; }

  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget& wanted, QX_TDict& parameters);
  static bool InitialiseClass();

 private:
  void Build(QX_TUInt32 rows, QX_TUInt32 columns);
  // Pulls input lines until the previous transfer's current line is 0 or beyond `line`.
  bool ReadUntil(QX_TUInt32 line, bool firstofpass);

  QX_TDouble rowstep = 0;
  QX_TDouble colstep = 0;
  bool passthrough = false;
  QX_TUInt8 elementstep = 0;
  QX_TUInt8 copywidth = 0;
  QX_TUInt16 buffers = 0;
  QX_TUInt8 planepass = 0;
  QX_TUInt32 outrows = 0;
  QX_TUInt32 outcols = 0;
  bool planeinterleaved = false;
  bool onebit = false;
  bool msbfirst = true;
  ACQ_TBufferList* inputlist = nullptr;
};

// ---- 8x8 average ---------------------------------------------------------------------------

// 1-bit data to 8-bit data an eighth of the size each way: each sample is the share of set bits
// of an 8 x 8 cell scaled to 0..255; the bottom rows repeat the last line and the last column
// counts only the bits of the image. Announces Intensity, Grayscale or NamedIntensity.
class ACQF_TAverage8x8 : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TAverage8x8)

 public:
  ACQF_TAverage8x8() : ACQF_TAverage8x8(nullptr, 0) {}
  ACQF_TAverage8x8(ACQ_TDataTransfer* previous, QX_TInt32 encoding);
  ~ACQF_TAverage8x8() override;

  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  bool Restart() override;
  QX_TUInt32 SourceLinesPerLine() override { return Previous()->SourceLinesPerLine() * 8; }

  QX_TUInt8 EdgeMask() const { return edgemask; }

  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget& wanted, QX_TDict& parameters);
  static bool InitialiseClass();

 private:
  std::array<ACQ_TBufferList*, 8> inputlists{};
  QX_TUInt8 edgemask = 0xFF;
  QX_TUInt32 inbytes = 0;
  QX_TUInt32 outcols = 0;
};

// ---- Border --------------------------------------------------------------------------------

// Surrounds the image with a one-colour border up to a size ("AddBorder.OutCols"/"OutRows") or
// by a width on each side ("AddBorder.BorderWidth"/"BorderHeight"), the image centred with the
// odd pixel of a margin at the bottom and right; "AddBorder.NoAlpha" drops the alpha plane.
class ACQF_TAddBorder : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TAddBorder)

 public:
  ACQF_TAddBorder() : ACQF_TAddBorder(nullptr, 0, 0, false, QX_TArray(), false) {}
  // `sizemode`: the values are the output size; else the border on each side.
  ACQF_TAddBorder(ACQ_TDataTransfer* previous, QX_TInt32 columns, QX_TInt32 rows, bool noalpha, const QX_TArray& color,
                  bool sizemode);
  ~ACQF_TAddBorder() override;

  // A pass-through border follows the previous transfer's lines.
  ACQ_TRectangle* NextRegion() override { return passthrough ? Previous()->NextRegion() : ACQ_TFilter::NextRegion(); }
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  bool Restart() override;

  bool IsPassThrough() const { return passthrough; }
  QX_TUInt32 TopBorder() const { return top; }
  QX_TUInt32 LeftBorder() const { return left; }
  const std::vector<QX_TUInt32>& BorderColor() const { return color; }

  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget& wanted, QX_TDict& parameters);
  static bool InitialiseClass();

 private:
  void Fill(QX_TUInt8* at, QX_TUInt32 count, std::size_t step, QX_TUInt32 value) const;
  // Has the previous transfer deliver its line into views of `output` at the left border (a
  // dropped alpha plane of line-interleaved data into the scratch buffer); its result.
  QX_TInt32 DeliverInto(ACQ_TBufferList& output);

  std::vector<QX_TUInt32> color;
  bool passthrough = false;
  bool dropalpha = false;
  QX_TUInt8 planepass = 0;
  QX_TUInt8 samplebytes = 1;
  QX_TUInt32 top = 0;
  QX_TUInt32 left = 0;
  QX_TUInt32 outrows = 0;
  QX_TUInt32 outcols = 0;
  QX_TUInt32 inrows = 0;
  QX_TUInt32 incols = 0;
  ACQ_TBufferList* inputlist = nullptr;
  std::vector<QX_TUInt8> scratch;  // receives a dropped alpha plane of line-interleaved data
};

// ---- Buffer and rotation -------------------------------------------------------------------

// The transform kind that turns an image of orientation `source` into orientation `destination`
// (orientation codes 0 to 7: notrotated, rot90, rot180, rot270, mirrored, mirrot90, mirrot180,
// mirrot270); -1 outside that range.
QX_TInt32 ACQF_RotationKind(QX_TInt32 source, QX_TInt32 destination);

// Buffers the whole source image and delivers it in another orientation and, on the way, in
// another interleave mode (pixel- or line-interleaved). The creator makes one of the variants,
// or an interleaving filter when the orientation does not change.
// The buffered image of the buffer filter, seen through the transform kind that turns the
// source orientation into the destination one. `Pixel` answers the address of an element of
// the current line (`SetLine`) under that kind, `PixelInverse` under the reverse kind.
class ACQ_TBufferImage {
 public:
  virtual ~ACQ_TBufferImage() = default;
  virtual void SetLine(QX_TUInt32 line) = 0;
  virtual QX_TUInt8* Pixel(QX_TUInt32 position, QX_TUInt32 plane) = 0;
  virtual QX_TUInt8* PixelInverse(QX_TUInt32 position, QX_TUInt32 plane) = 0;
};

// The whole source image, one buffer list per source line read from the previous transfer (as
// many as it delivers, at most rows + 1): `Pixel` maps element `position` of output line
// `line` to the source element it takes.
class ACQ_TBufferLine : public ACQ_TBufferImage {
 public:
  ACQ_TBufferLine(ACQ_TDataTransfer* previous, QX_TInt32 source, QX_TInt32 destination);
  ~ACQ_TBufferLine() override;
  ACQ_TBufferLine(const ACQ_TBufferLine&) = delete;
  ACQ_TBufferLine& operator=(const ACQ_TBufferLine&) = delete;

  void SetLine(QX_TUInt32 l) override { line = l; }
  QX_TUInt8* Pixel(QX_TUInt32 position, QX_TUInt32 plane) override;
  QX_TUInt8* PixelInverse(QX_TUInt32 position, QX_TUInt32 plane) override;
  QX_TUInt32 Lines() const { return static_cast<QX_TUInt32>(lines.size()); }

 private:
  QX_TUInt8* Address(QX_TInt32 kind, QX_TUInt32 position, QX_TUInt32 plane);
  ACQ_TDataTransfer* previous;  // not owned
  std::vector<ACQ_TBufferList*> lines;
  QX_TUInt32 rows = 0, columns = 0, planes = 0;
  QX_TInt32 source, destination;
  QX_TUInt32 line = 0;
};

// The output image in the caller's buffer list, each plane holding the output rows one after
// another: `Pixel` maps element `position` of source line `line` to the output element that
// takes it.
class ACQ_TBufferFull : public ACQ_TBufferImage {
 public:
  ACQ_TBufferFull(ACQ_TDataTransfer* previous, ACQ_TBufferList& output, const ACQ_TPlaneInfo& outplanes,
                  QX_TUInt32 outrows, QX_TUInt32 outcolumns, QX_TInt32 source, QX_TInt32 destination);

  void SetLine(QX_TUInt32 l) override { line = l; }
  QX_TUInt8* Pixel(QX_TUInt32 position, QX_TUInt32 plane) override;
  QX_TUInt8* PixelInverse(QX_TUInt32 position, QX_TUInt32 plane) override;

 private:
  QX_TUInt8* Address(QX_TInt32 kind, QX_TUInt32 position, QX_TUInt32 plane);
  ACQ_TDataTransfer* previous;  // not owned
  ACQ_TBufferList& output;
  const ACQ_TPlaneInfo& outplanes;
  QX_TUInt32 outrows, outcolumns;
  QX_TInt32 source, destination;
  QX_TUInt32 line = 0;
};

// Moves one element between a buffer and the buffered image's element that `Pixel` finds.
class ACQ_TMovePixel {
 public:
  explicit ACQ_TMovePixel(ACQ_TBufferImage& image) : image(image) {}
  virtual ~ACQ_TMovePixel() = default;
  virtual void Get(QX_TUInt8* buffer, QX_TUInt32 position, QX_TUInt32 plane) = 0;
  virtual void Put(const QX_TUInt8* buffer, QX_TUInt32 position, QX_TUInt32 plane) = 0;

 protected:
  ACQ_TBufferImage& image;
};

template <class T>
class ACQ_TMovePixelOf : public ACQ_TMovePixel {
 public:
  using ACQ_TMovePixel::ACQ_TMovePixel;
  void Get(QX_TUInt8* buffer, QX_TUInt32 position, QX_TUInt32 plane) override {
    std::memcpy(buffer, image.Pixel(position, plane), sizeof(T));
  }
  void Put(const QX_TUInt8* buffer, QX_TUInt32 position, QX_TUInt32 plane) override {
    std::memcpy(image.Pixel(position, plane), buffer, sizeof(T));
  }
};
using ACQ_TMovePixel8 = ACQ_TMovePixelOf<QX_TUInt8>;
using ACQ_TMovePixel16 = ACQ_TMovePixelOf<QX_TUInt16>;
using ACQ_TMovePixel32 = ACQ_TMovePixelOf<QX_TUInt32>;
using ACQ_TMovePixel64 = ACQ_TMovePixelOf<std::uint64_t>;

// Elements of any whole number of bytes, copied as a block.
class ACQ_TMovePixelAny : public ACQ_TMovePixel {
 public:
  ACQ_TMovePixelAny(ACQ_TBufferImage& image, QX_TUInt8 size) : ACQ_TMovePixel(image), size(size) {}
  void Get(QX_TUInt8* buffer, QX_TUInt32 position, QX_TUInt32 plane) override {
    std::memcpy(buffer, image.Pixel(position, plane), size);
  }
  void Put(const QX_TUInt8* buffer, QX_TUInt32 position, QX_TUInt32 plane) override {
    std::memcpy(image.Pixel(position, plane), buffer, size);
  }

 private:
  QX_TUInt8 size;
};

// The mover for elements of `bits` bits: 8, 16, 32 and 64 have their own, any other size is
// copied as bits / 8 bytes.
std::unique_ptr<ACQ_TMovePixel> ACQ_NewMovePixel(ACQ_TBufferImage& image, QX_TUInt32 bits);

class ACQF_TBuffer : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TBuffer)

 public:
  ACQF_TBuffer() : ACQF_TBuffer(nullptr, ACQ_cLineInterleaved) {}
  ACQF_TBuffer(ACQ_TDataTransfer* previous, QX_TInt32 interleave);
  ~ACQF_TBuffer() override;

  QX_TUInt32 SourceLinesPerLine() override { return Previous()->ImageInfo()->rows; }

  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget& wanted, QX_TDict& parameters);
  static bool InitialiseClass();

 protected:
  // Sets the rotated image information, the plane information (maximum elements `maxelements`
  // when `own`) and the kind; `transfers` 0 keeps the rotated row count.
  void Orient(QX_TInt32 source, QX_TInt32 destination, bool own, QX_TUInt32 maxelements, QX_TUInt32 transfers);

  QX_TInt32 interleave;
  QX_TInt32 kind = 0;
  QX_TUInt32 srcrows = 0;
  QX_TUInt32 srccols = 0;
};

class ACQF_TLineBuffer : public ACQF_TBuffer {
  QX_DECLARE_CLASS(ACQF_TLineBuffer)

 public:
  ACQF_TLineBuffer() : ACQF_TLineBuffer(nullptr, ACQ_cLineInterleaved, 0, 0) {}
  ACQF_TLineBuffer(ACQ_TDataTransfer* previous, QX_TInt32 interleave, QX_TInt32 source, QX_TInt32 destination);
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  bool Restart() override;

 private:
  QX_TInt32 source;
  QX_TInt32 destination;
  QX_TUInt32 delivered = 0;
  std::unique_ptr<ACQ_TBufferLine> image;  // made on the first GetNext
  std::unique_ptr<ACQ_TMovePixel> mover;
};

class ACQF_TFullBuffer : public ACQF_TBuffer {
  QX_DECLARE_CLASS(ACQF_TFullBuffer)

 public:
  ACQF_TFullBuffer() : ACQF_TFullBuffer(nullptr, ACQ_cLineInterleaved, 0, 0) {}
  ACQF_TFullBuffer(ACQ_TDataTransfer* previous, QX_TInt32 interleave, QX_TInt32 source, QX_TInt32 destination);
  ACQ_TDataInfo* DataInfo() override { return &datainfo; }
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  bool Restart() override;

 private:
  QX_TInt32 source;
  QX_TInt32 destination;
  bool delivered = false;
  ACQ_TDataInfo datainfo;
};

// ---- Bitmap to index -----------------------------------------------------------------------

// N one-bit planes (at most 8) to one plane of N-bit colour indices with a palette of 2^N
// entries (ink 0 the most significant bit); transition input becomes ColorTransitions44.
class ACQF_TBmp2Index : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TBmp2Index)

 public:
  ACQF_TBmp2Index() : ACQF_TBmp2Index(nullptr) {}
  explicit ACQF_TBmp2Index(ACQ_TDataTransfer* previous);
  ~ACQF_TBmp2Index() override;

  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;

  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool InitialiseClass();

  // One pixel of the unpacking schedule: the input bytes to load into the bit accumulator
  // first, then the right shift that brings the pixel's bits to the bottom.
  struct UnpackStep {
    QX_TUInt8 bytes;
    QX_TUInt8 shift;
  };
  // The schedule of pixels of `bits` bits (1 to 8) packed in bytes: one step for each pixel of
  // the cycle after which the bit alignment repeats, 8 / gcd(bits, 8) pixels.
  static std::vector<UnpackStep> UnpackSchedule(QX_TUInt16 bits);
  // The schedule of packed pixels in use (empty for transition input).
  const std::vector<UnpackStep>& UnpackTable() const { return schedule; }

 private:
  // Makes the schedule and the index mask of the filter's N-bit pixels.
  void BuildUnpackTable();
  void ConvertPixels(ACQ_TBufferList& out);
  void ConvertTransitions(ACQ_TBufferList& out);

  bool transitions = false;
  std::vector<UnpackStep> schedule;
  QX_TUInt32 indexmask = 0;
  QX_TUInt16 planes = 0;
  QX_TUInt32 columns = 0;
  ACQ_TBufferList* inputlist = nullptr;
  ACQ_TDataTransfer* source = nullptr;
  std::unique_ptr<ACQ_TFilter> interleaving;  // the stage made on top of the previous transfer
};

// ---- RGB to CMYK ----------------------------------------------------------------------------

// 8-bit RGB to 8-bit CMYK by a fixed formula: each of R, G, B mapped linearly onto the output
// range (C, M, Y, no under-colour removal) and a skeleton black from the grey component. An
// alpha plane passes unchanged unless "Rgb2cmyk.NoAlpha" drops it.
class ACQF_TRgb2cmyk : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TRgb2cmyk)

 public:
  ACQF_TRgb2cmyk() : ACQF_TRgb2cmyk(nullptr, 0, 255, false, 45, 70) {}
  ACQF_TRgb2cmyk(ACQ_TDataTransfer* previous, QX_TInt32 dot0, QX_TInt32 dot100, bool noalpha, QX_TUInt8 skelkstart,
                 QX_TUInt8 skelkmax);
  ~ACQF_TRgb2cmyk() override;

  IOB_IBuffer* CMSProfile() override { return nullptr; }
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;

  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget& wanted, QX_TDict& parameters);
  static bool InitialiseClass();

  const std::array<QX_TUInt8, 256>& BlackTable() const { return blacktable; }
  const std::array<QX_TUInt8, 256>& ColorTable() const { return colortable; }

 private:
  QX_TInt32 dot0;
  QX_TInt32 dot100;
  std::array<QX_TUInt8, 256> blacktable{};
  std::array<QX_TUInt8, 256> colortable{};
  ACQ_TBufferList* inputlist = nullptr;
};

// The ramp both RGB-to-CMYK tables are built by: entries 0..x0 take y0, entries x1..255 take
// y1 (winning where the two meet), entries between rise by (y1 - y0) / (x1 - x0) per step,
// each rounded half up.
void ACQF_Ramp(std::array<QX_TUInt8, 256>& table, QX_TUInt8 x0, QX_TUInt8 y0, QX_TUInt8 x1, QX_TUInt8 y1);

// ---- Colour conversion through the colour-management system ---------------------------------

class TProc;
class TProcLink;
class TTagList;

// Converts the colours of an image into the colour space of a destination process of the
// colour-management system: pixel data line by line through a process link, an indexed image by
// converting its palette once. The link is a stored one named by "Qxcms.ProcLink" (link road),
// or is built between a source and a destination process chosen by name, by position in the
// image's colour profile or (source only) from the image's channel encoding and inks (process
// road). A working filter holds two uses of the process-wide colour library.
class ACQF_TQxcms : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TQxcms)

 public:
  // The marker source name that derives the source process from the channel encoding.
  static constexpr const char* kUseSrcEncoding = "Qxcms.UseSrcEncoding";

  ACQF_TQxcms() : ACQF_TQxcms(nullptr, QX_TString(), QX_TString(), QX_TString(), 0, 255, false, false, -1, -1) {}
  // Link road.
  ACQF_TQxcms(ACQ_TDataTransfer* previous, const QX_TString& rootdir, const QX_TString& cmsprod,
              const QX_TString& proclink, QX_TInt32 dot0, QX_TInt32 dot100, bool noalpha, bool aligned,
              QX_TUInt32 hwlevel, QX_TUInt32 unusedval);
  // Process road; a profile index of -1 selects the name instead.
  ACQF_TQxcms(ACQ_TDataTransfer* previous, const QX_TString& rootdir, const QX_TString& cmsprod, QX_TInt32 srcindex,
              const QX_TString& srcproc, QX_TInt32 dstindex, const QX_TString& dstproc, const QX_TString& monitorproc,
              const QX_TString& printproc, const QX_TString& intensityink, const QX_TString& intensitybook,
              QX_TInt32 dot0, QX_TInt32 dot100, bool noalpha, bool aligned, QX_TUInt32 hwlevel, QX_TUInt32 unusedval,
              QX_TUInt32 cmatch, QX_TUInt32 kmap);
  ~ACQF_TQxcms() override;

  IOB_IBuffer* CMSProfile() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;

  bool IsIndexed() const { return indexed; }
  QX_TUInt16 SourceInkCount() const { return srcinks; }
  TProcLink* Link() const { return link.get(); }

  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget& wanted, QX_TDict& parameters);
  static bool InitialiseClass();
  // 0, else the failing call's result (-1 after an exception): the library holds two more uses.
  static QX_TInt32 InitCMS(const QX_TString& rootdir);
  static void ExitCMS();
  // Whether the environment variable QX_CMS exists (read once per process).
  static bool IsQX_CMS();

  struct ProcDeleter {
    void operator()(TProc* p) const;
  };
  struct LinkDeleter {
    void operator()(TProcLink* l) const;
  };
  struct TagListDeleter {
    void operator()(TTagList* t) const;
  };
  // The two uses of the colour library, dropped when the filter goes (also after a failed
  // construction).
  struct CmsUses {
    bool held = false;
    ~CmsUses();
  };

  // Interpolates `samples` pixels of three (`inputs` 3) or four device inputs from a grid of
  // 16-bit nodes (`gridpoints` an axis, the last input varying fastest, `outputs` values a
  // node, 1 to 8): linearly along the first of four inputs and in tetrahedra of the other three, each
  // value rounded once to a byte. src and dst: one pointer per input and output, stepped by
  // instep and outstep bytes. The filter's own conversion of links of 3 or 4 inputs.
  static void InterpolateGrid(const QX_TUInt16* grid, QX_TInt32 gridpoints, QX_TInt32 outputs, QX_TInt32 inputs,
                              const QX_TUInt8* const* src, QX_TInt32 instep, QX_TUInt8* const* dst, QX_TInt32 outstep,
                              QX_TUInt32 samples);

 private:
  struct ProcDescription;
  void Start(const QX_TString& rootdir);
  void SourceByName(const QX_TString& name);
  void SourceFromProcess(TProc* process);
  void CheckSource(const ProcDescription& d);
  void DestinationByName(const QX_TString& name, QX_TInt32 dot0, QX_TInt32 dot100, bool aligned, bool noalpha);
  void DestinationFromProcess(TProc* process, QX_TInt32 dot0, QX_TInt32 dot100, bool aligned, bool noalpha);
  void OutputRecords(const ProcDescription& d, QX_TInt32 dot0, QX_TInt32 dot100, bool aligned, bool noalpha);
  TProc* SourceFromEncoding(const QX_TString& monitorproc, const QX_TString& printproc, const QX_TString& intensityink,
                            const QX_TString& intensitybook);
  void LinkRanges(QX_TInt32& in0, QX_TInt32& in100, QX_TInt32& out0, QX_TInt32& out100);
  void ConvertPalette();
  void SampleLink();
  void Convert(const QX_TUInt8* const* src, QX_TInt32 instep, QX_TUInt8* const* dst, QX_TInt32 outstep,
               QX_TUInt32 samples) const;

  CmsUses uses;  // first: released last
  std::unique_ptr<IOB_IBuffer> profile;
  std::unique_ptr<TTagList, TagListDeleter> taglist;
  std::unique_ptr<TProc, ProcDeleter> dstproc;
  std::unique_ptr<TProc, ProcDeleter> srcproc;
  std::unique_ptr<TProcLink, LinkDeleter> link;
  ACQ_TBufferList* inputlist = nullptr;  // deleted first by the destructor
  bool indexed = false;
  bool keepalpha = false;
  QX_TUInt16 srcinks = 0;
  // The link sampled on a grid of 16-bit nodes (three or four device inputs): each pixel is
  // interpolated from it and rounded once, so the output lies within the link's own colours
  // to a fraction of a code. Empty: the link converts the pixels itself.
  std::vector<QX_TUInt16> grid;
  QX_TInt32 gridpoints = 0;
  QX_TUInt16 gridoutputs = 0;
};

// Acquisition data types: the value records that describe an image while it flows through a
// pipe (planes, inks, palette, line-work masks, geometry, what a transfer delivers) and the
// three sides of format negotiation (what a producer offers, what a consumer asks for, what a
// filter accepts), each with its printed form for the transfers' trace output.
#pragma once

#include <ioglue/iog_exceptions.h>

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_tstring.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

enum ACQ_TCompressType : QX_TInt32 {
  ACQ_cNoCompress = 0,
  ACQ_cRunLength1 = 1,
  ACQ_cRunLength2 = 2,
  ACQ_cRunLength4 = 3,
  ACQ_cPackBits = 4,
  ACQ_cColorRunLength44 = 5,
  ACQ_cTransitions4 = 6,
  ACQ_cTarnoCT = 7,
  ACQ_cASCII85 = 8,
  ACQ_cColorTransitions44 = 9,
  ACQ_cColorRunLengthN4 = 10,
  ACQ_cColorTransitionsN4 = 11,
  ACQ_cUnknownCompress = 12,
};
const char* ACQ_CompressTypeText(QX_TInt32 value);

enum ACQ_TInterleavedType : QX_TInt32 {
  ACQ_cPixelInterleaved = 1,
  ACQ_cLineInterleaved = 2,
  ACQ_cPlaneInterleaved = 3,
};
const char* ACQ_InterleavedTypeText(QX_TInt32 value);

enum ACQ_TTransferType : QX_TInt32 {
  ACQ_cLineByLine = 1,
  ACQ_cTileByTile = 2,
  ACQ_cStripByStrip = 3,
  ACQ_cKnotByKnot = 4,
};
const char* ACQ_TransferTypeText(QX_TInt32 value);
// The names the consumer gives the types in its refusals.
inline const char* ACQ_TransferTypeName(QX_TInt32 value) { return ACQ_TransferTypeText(value); }
inline const char* ACQ_CompressionName(QX_TInt32 value) { return ACQ_CompressTypeText(value); }
inline const char* ACQ_InterleaveName(QX_TInt32 value) { return ACQ_InterleavedTypeText(value); }

enum ACQ_TProducerType : QX_TInt32 {
  ACQ_cPixelDataProducer = 1,
  ACQ_cPixelMaskProducer = 2,
  ACQ_cLWMaskProducer = 3,
};
const char* ACQ_ProducerTypeText(QX_TInt32 value);

enum ACQ_TLWMaskFillRule : QX_TInt32 {
  ACQ_cFillUseLast = 0,
  ACQ_cFillEvenOdd = 1,
  ACQ_cFillNonZeroWinding = 2,
};
const char* ACQ_FillRuleText(QX_TInt32 value);

enum ACQ_TLWMaskSubpathOp : QX_TInt32 {
  ACQ_cSubPathUseLast = -1,
  ACQ_cSubPathXOR = 0,
  ACQ_cSubPathUnion = 1,
  ACQ_cSubPathSubtract = 2,
  ACQ_cSubPathIntersect = 3,
};
const char* ACQ_SubpathOpText(QX_TInt32 value);

// What a producer can do itself when a request asks for it.
using ACQ_TCanFlags = QX_TUInt8;
enum : QX_TUInt8 {
  ACQ_cCanPlaneSelection = 0x01,
  ACQ_cCanHRegion = 0x02,
  ACQ_cCanVRegion = 0x04,
  ACQ_cCanPPI = 0x08,
  ACQ_cCanSegments = 0x10,
  ACQ_cCanMSB = 0x20,
};
std::string ACQ_CanFlagsText(QX_TUInt8 flags);

// What has been done to the image on its way through the pipe.
using ACQ_TImageFlags = QX_TUInt8;
enum : QX_TUInt8 {
  ACQ_cImagePlaneSelection = 0x01,
  ACQ_cImageRectSelection = 0x02,
  ACQ_cImageSegments = 0x04,
  ACQ_cImageColorConversion = 0x08,
  ACQ_cImageSubsampled = 0x10,
  ACQ_cImageBorderAdded = 0x20,
};
std::string ACQ_ImageFlagsText(QX_TUInt32 flags);  // looks at the low byte

// The result of comparing a transfer with what a filter accepts.
using ACQ_TValidityFlags = QX_TUInt8;
enum : QX_TUInt8 {
  ACQ_cNOCOMPRESS = 0x01,
  ACQ_cNOTRANSFER = 0x02,
  ACQ_cNOINTERLEAVED = 0x04,
  ACQ_cNOBPP = 0x08,
  ACQ_cNOALPHA = 0x10,
  ACQ_cNOENCODING = 0x20,
  ACQ_cNOIMAGEFLAGS = 0x40,
};
std::string ACQ_ValidityFlagsText(QX_TUInt8 flags);
// The mismatch text of a capability test, the name the filters report it by.
inline std::string ACQ_CapabilityText(QX_TUInt8 flags) { return ACQ_ValidityFlagsText(flags); }

// Blanks of an indentation level of the printed forms, capped at 20.
std::string ACQ_Indent(int indent);

// One plane: bits per sample, the bit step between its elements, its buffer order.
struct ACQ_TPlane {
  QX_TUInt8 nrbits = 0;
  QX_TUInt16 inc = 0;
  QX_TUInt16 index = 0;
};

// The raise points of the records' index operations, as the pipe's peers know them: the
// records' header "acq_typedefs" with the line of each operation (ink index 941, plane index
// 684, buffer-list plane index 1013, buffer-list buffer lookup 1009).
inline constexpr const char* kACQ_TypedefsRaisePoint = "acq_typedefs";
inline constexpr QX_TUInt32 kACQ_InkIndexRaiseLine = 941;
inline constexpr QX_TUInt32 kACQ_PlaneIndexRaiseLine = 684;
inline constexpr QX_TUInt32 kACQ_BufferIndexRaiseLine = 1013;
inline constexpr QX_TUInt32 kACQ_BufferLookupRaiseLine = 1009;

class ACQ_TPlaneInfo {
 public:
  ACQ_TPlaneInfo(QX_TUInt16 count, QX_TUInt8 nrbits, QX_TUInt16 inc, QX_TInt32 alpha, QX_TInt32 interleave,
                 QX_TInt32 compression, QX_TUInt32 maxelements, bool msbfirst);
  ACQ_TPlaneInfo(const ACQ_TPlaneInfo&) = default;
  ACQ_TPlaneInfo& operator=(const ACQ_TPlaneInfo&) = default;
  virtual ~ACQ_TPlaneInfo() = default;

  QX_TUInt16 Count() const { return static_cast<QX_TUInt16>(m_planes.size()); }
  // Plane by position; ACQ_EProducerPlaneIndexOutOfBounds past the count.
  ACQ_TPlane& operator[](QX_TUInt32 position);
  const ACQ_TPlane& operator[](QX_TUInt32 position) const;

  bool IsByteAligned(bool sameIncrement, bool excludeAlpha) const;
  bool HasUniformNrBits(QX_TUInt8 nrbits, bool excludeAlpha) const;
  // Every plane (the alpha plane left out when asked) has `nrbits` bits (0: as many as the first).
  bool AllPlanesHaveBits(QX_TUInt8 nrbits, bool excludeAlpha = false) const {
    return HasUniformNrBits(nrbits, excludeAlpha);
  }
  bool HasUniformIncrement(QX_TUInt16 inc, bool excludeAlpha) const;
  // The names the filters ask these tests by.
  bool AllPlanesHaveIncrement(QX_TUInt16 inc, bool excludeAlpha) const {
    return HasUniformIncrement(inc, excludeAlpha);
  }
  bool IncrementsWholeBytes(bool sameIncrement, bool excludeAlpha) const {
    return IsByteAligned(sameIncrement, excludeAlpha);
  }
  QX_TUInt16 GetMaxIncrement() const;
  // Position of the plane whose index is `index`; ACQ_EProducerPlaneIndexOutOfBounds if none.
  QX_TUInt32 GetPosition(QX_TUInt16 index) const;
  QX_TUInt32 PositionOfBuffer(QX_TUInt16 index) const { return GetPosition(index); }
  void GetIndexMap(QX_TUInt32 bound, QX_TUInt32* map) const;
  std::ostream& Print(std::ostream& out, int indent) const;

  QX_TInt32 alpha;
  QX_TInt32 interleave;
  QX_TInt32 compression;
  QX_TUInt32 maxelements;
  bool msbfirst;

 private:
  std::size_t Considered(bool excludeAlpha) const;
  std::vector<ACQ_TPlane> m_planes;
};

std::ostream& ACQ_PrintPlane(std::ostream& out, const ACQ_TPlane& plane, int indent);

// ---- Inks -----------------------------------------------------------------------------------

// The display colour of an ink: Rgb (10), Labcolor (12), Hsv (14) with 3 values, Cmyk (11)
// with 4; any other encoding carries none.
class ACQ_TInkPreview {
 public:
  explicit ACQ_TInkPreview(QX_TInt32 type);
  ACQ_TInkPreview(const ACQ_TInkPreview&) = default;
  ACQ_TInkPreview& operator=(const ACQ_TInkPreview&) = default;
  virtual ~ACQ_TInkPreview() = default;

  static QX_TUInt32 NumberOfValues(QX_TInt32 type);
  QX_TUInt32 GetNumberOfValues() const { return static_cast<QX_TUInt32>(values.size()); }
  // A new preview in Rgb or Cmyk, or null for an unsupported pair.
  std::unique_ptr<ACQ_TInkPreview> ConvertTo(QX_TInt32 target) const;
  std::ostream& Print(std::ostream& out, int indent) const;

  QX_TInt32 type;
  std::vector<QX_TDouble> values;
};

// Lab (stored L/100-scaled values as the formula takes them) to sRGB, and RGB to CMYK.
void ACQ_LabToRGB(const QX_TDouble lab[3], QX_TDouble rgb[3]);
void ACQ_RGBToCMYK(const QX_TDouble rgb[3], QX_TDouble cmyk[4]);
// HSV to RGB, all in 0 ... 1 (inputs clamped, hue 1 taken as 0): saturation 0 gives grey at
// the value, otherwise the six sectors of floor(6 x hue). The ink previews of type 14 convert
// through it.
void PSD_HsvToRgb(QX_TDouble hue, QX_TDouble saturation, QX_TDouble value, QX_TDouble& red, QX_TDouble& green,
                  QX_TDouble& blue);

class ACQ_TInk {
 public:
  ACQ_TInk() = default;
  ACQ_TInk(const ACQ_TInk& other) { CopyFrom(other, true); }
  ACQ_TInk& operator=(const ACQ_TInk& other);
  virtual ~ACQ_TInk() = default;

  void CopyFrom(const ACQ_TInk& other, bool withGamma);
  void NewPreview(QX_TInt32 type) { preview = std::make_unique<ACQ_TInkPreview>(type); }
  // A new preview of that kind in place of the ink's one (3 values for Rgb, Labcolor and Hsv, 4
  // for Cmyk), handed back for filling; the ink owns it.
  ACQ_TInkPreview* SetPreview(QX_TInt32 type) {
    NewPreview(type);
    return preview.get();
  }
  // Sets the ink's name and type together.
  void SetNameAndType(const QX_TString& inkname, const QX_TString& inktype) {
    name = inkname;
    type = inktype;
  }
  void SetPreview(const ACQ_TInkPreview& p) { preview = std::make_unique<ACQ_TInkPreview>(p); }
  QX_TUInt32 GammaSize() const { return 1u << nrbits; }
  std::ostream& Print(std::ostream& out, int indent) const;

  QX_TUInt8 nrbits = 0;
  QX_TInt32 zero = 0;
  QX_TInt32 hundred = 255;
  QX_TString name;
  QX_TString type;
  std::unique_ptr<ACQ_TInkPreview> preview;
  std::unique_ptr<std::vector<QX_TUInt8>> gamma;  // 2^nrbits entries when present
  bool appliedalpha = true;
};

class ACQ_TInkInfo {
 public:
  ACQ_TInkInfo(QX_TUInt16 count, QX_TUInt8 nrbits, QX_TInt32 zero = 0, QX_TInt32 hundred = 255);
  ACQ_TInkInfo(const ACQ_TInkInfo& other, bool withGamma = true);
  // Only ink `index` of the other (with its gamma table) and the other's global table.
  ACQ_TInkInfo(const ACQ_TInkInfo& other, QX_TUInt32 index);
  ACQ_TInkInfo& operator=(const ACQ_TInkInfo&) = delete;
  virtual ~ACQ_TInkInfo() = default;

  QX_TUInt16 Count() const { return static_cast<QX_TUInt16>(inks.size()); }
  ACQ_TInk& operator[](QX_TUInt32 i);
  const ACQ_TInk& operator[](QX_TUInt32 i) const;
  void SetRange(QX_TInt32 z, QX_TInt32 h) {
    zero = z;
    hundred = h;
  }
  bool HasUniformRange() const;
  bool AllInksEqualDots() const { return HasUniformRange(); }
  // The global 0% and 100% values.
  void SetDots(QX_TInt32 z, QX_TInt32 h) { SetRange(z, h); }
  std::vector<QX_TUInt8>* MakeGammaTables(bool global);
  QX_TUInt32 CountGammaTables() const;
  QX_TUInt32 GammaTableCount() const { return CountGammaTables(); }
  bool SetNames(const QX_TList& names, const QX_TList& types);
  // The same under the name the producers call it by.
  bool SetInks(const QX_TList& names, const QX_TList& types) { return SetNames(names, types); }
  // The same: ink i takes name i and type i when both lists hold one entry per ink.
  bool SetNamesAndTypes(const QX_TList& names, const QX_TList& types) { return SetNames(names, types); }
  bool SetProcessCMYK();
  bool SetDisplayRGB();
  // The same under the names the filters ask them by.
  bool IsProcessCMYK() { return SetProcessCMYK(); }
  bool IsDisplayRGB() { return SetDisplayRGB(); }
  bool SetLab();
  std::ostream& Print(std::ostream& out, int indent) const;

  QX_TInt32 zero;
  QX_TInt32 hundred;
  QX_TUInt8 nrbits;
  std::vector<ACQ_TInk> inks;
  std::unique_ptr<std::vector<QX_TUInt8>> gamma;
  QX_TDict attributes;
};

// ---- Palette --------------------------------------------------------------------------------

class ACQ_TPaletteInfo {
 public:
  ACQ_TPaletteInfo(QX_TUInt16 inks, QX_TUInt32 colors, bool withTransparency, bool smooth);
  ACQ_TPaletteInfo(const ACQ_TPaletteInfo&) = default;
  virtual ~ACQ_TPaletteInfo() = default;

  // The components of colour i; ACQ_EProducerColorIndexOutOfBounds at or above maxcolors or
  // without that table.
  QX_TUInt8* GetColor(QX_TUInt32 i);
  const QX_TUInt8* GetColor(QX_TUInt32 i) const;
  // The same entry.
  QX_TUInt8* operator[](QX_TUInt32 i) { return GetColor(i); }
  const QX_TUInt8* operator[](QX_TUInt32 i) const { return GetColor(i); }
  QX_TUInt8* GetTransparency(QX_TUInt32 i);
  bool HasColorTable() const { return !colortable.empty(); }
  bool HasTransparency() const { return !transparency.empty(); }
  std::ostream& Print(std::ostream& out, int indent) const;

  QX_TUInt16 inks;
  QX_TUInt32 colors;
  QX_TUInt32 maxcolors;
  std::vector<QX_TUInt8> colortable;    // maxcolors x inks, or empty
  std::vector<QX_TUInt8> transparency;  // same shape, or empty
  bool smooth;
};

// ---- Line-work masks ------------------------------------------------------------------------

struct ACQ_TLWMaskEntry {
  QX_TInt16 number = 0;
  QX_TInt32 fillrule = ACQ_cFillUseLast;
  QX_TInt32 subpathop = ACQ_cSubPathUseLast;
};

class ACQ_TLWMaskInfo {
 public:
  ACQ_TLWMaskInfo() = default;
  virtual ~ACQ_TLWMaskInfo() = default;
  QX_TInt16 Count() const { return static_cast<QX_TInt16>(entries.size()); }
  std::ostream& Print(std::ostream& out, int indent) const;

  std::vector<ACQ_TLWMaskEntry> entries;
  QX_TInt32 initialrule = ACQ_cFillEvenOdd;
};

// ---- Geometry -------------------------------------------------------------------------------

struct ACQ_TImageInfo {
  QX_TUInt32 rows = 0;
  QX_TUInt32 columns = 0;
  QX_TDouble vrealsize = 0;
  QX_TDouble hrealsize = 0;
  QX_TUInt32 transfers = 0;
  QX_TDouble voffset = 0;
  QX_TDouble hoffset = 0;
  QX_TInt32 rotation = 0;
  std::ostream& Print(std::ostream& out, int indent) const;
};

struct ACQ_TRectangle {
  QX_TUInt32 t = 0, l = 0, h = 0, w = 0;
  std::ostream& Print(std::ostream& out, int indent) const;
};

class ACQ_TRRectangle : public QX_TObject,
                        public virtual QX_IPackable,
                        public virtual QX_IHumanReadable,
                        public virtual QX_IPrintable {
  QX_DECLARE_CLASS(ACQ_TRRectangle)

 public:
  ACQ_TRRectangle() = default;
  ACQ_TRRectangle(QX_TDouble top, QX_TDouble left, QX_TDouble height, QX_TDouble width, QX_TInt32 units)
      : top(top), left(left), height(height), width(width), units(units) {}
  ACQ_TRRectangle(const ACQ_TRRectangle&) = default;
  ACQ_TRRectangle& operator=(const ACQ_TRRectangle&) = default;

  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  // Raises std::bad_alloc without memory rather than answering null: a variant stores a null
  // copy as an empty value, which would lose the rectangle without a word.
  QX_IPackable* Clone() const override { return new ACQ_TRRectangle(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;
  bool IsMultiLine() const override { return false; }
  std::ostream& Print(std::ostream& out) const override;

  QX_TDouble top = 0, left = 0, height = 0, width = 0;
  QX_TInt32 units = 0;
};

// The class factory makes an empty rectangle in inches.
template <>
inline QX_TObject* QX_NewInstanceOf<ACQ_TRRectangle>() {
  return new (std::nothrow) ACQ_TRRectangle(0.0, 0.0, 0.0, 0.0, 3);
}

// ---- What a transfer delivers ---------------------------------------------------------------

struct ACQ_TDataInfo {
  QX_TInt32 producertype = 0;
  QX_TUInt32 index = 0;
  QX_TString name;
  QX_TInt32 transfertype = 0;
  QX_TInt32 units = 0;
  std::ostream& Print(std::ostream& out, int indent) const;
};

// ---- Negotiation ----------------------------------------------------------------------------

// The integer value of a variant of any integer kind.
QX_TInt64 ACQ_IntegerOf(const QX_TAny& value);
// Whether a list of integers holds `value` (elements compared by their 32-bit value).
bool ACQ_ListHas(const QX_TList& list, QX_TInt32 value);
// The first element of a list as an integer, or `none` for an empty list.
QX_TInt32 ACQ_ListFirst(const QX_TList& list, QX_TInt32 none);

struct ACQ_TProducerFlags {
  QX_TUInt32 number = 0;
  QX_TArray names;
  QX_TList compressions;  // the first is the producer's own
  QX_TList transfertypes;
  QX_TList interleavings;  // the first is the producer's own
  ACQ_TCanFlags canflags = 0;

  bool HasInterleaving(QX_TInt32 value) const { return ACQ_ListHas(interleavings, value); }
  std::ostream& Print(std::ostream& out, int indent) const;
};

struct ACQ_TLWProducerFlags {
  QX_TUInt32 number = 0;
  QX_TArray names;
  QX_TList transfertypes;
  QX_TInt32 clipid = -1;
  std::ostream& Print(std::ostream& out, int indent) const;
};

// What a filter accepts; the first element of compressions, interleavings and alphas is the
// one a basic filter converts to.
struct ACQ_TFilterFlags {
  QX_TUInt32 imageflags = 0;
  QX_TList compressions;
  QX_TList transfertypes;
  QX_TList interleavings;
  QX_TList encodings;
  QX_TList bits;
  QX_TList alphas;
};

struct ACQ_ProducerRequest {
  QX_TUInt32 index = 0;
  QX_TInt32 compression = ACQ_cUnknownCompress;
  QX_TInt32 transfertype = 0;
  QX_TInt32 interleaving = 0;
  QX_TDict parameters;  // "PlaneSelection", "RectSelection", "PPI", "MSB", "MaxBufferSize", ...
};

struct ACQ_LWMaskRequest {
  QX_TUInt32 index = 0;
  QX_TInt32 transfertype = 0;
};

void ACQ_InitProducerRequest(ACQ_ProducerRequest& request, const ACQ_TProducerFlags& flags, QX_TUInt32 index);
void ACQ_InitLWMaskRequest(ACQ_LWMaskRequest& request, const ACQ_TLWProducerFlags& flags);
bool ACQ_CheckProducerRequest(const ACQ_ProducerRequest& request, const ACQ_TProducerFlags& flags);
bool ACQ_CheckLWMaskRequest(const ACQ_LWMaskRequest& request, const ACQ_TLWProducerFlags& flags);

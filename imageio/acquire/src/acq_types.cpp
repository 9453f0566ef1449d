// Acquisition data types.
#include <acquire/acq_types.h>

#include <iobase/iob_utils.h>

#include <QXTypes/qx_thumanreadablestream.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

// Holds the records that producers and consumers of image data exchange: plane layout, inks with
// previews and gamma tables, palettes, line-work masks, geometry, and the flags and requests used
// in negotiation. A producer's flags list what it offers, the Init functions turn the first
// entries into a request, and the Check functions test a request against the same flags. Planes
// and inks are reached through operators that raise for a bad position. The Print methods turn
// numeric codes into words through the text functions, which have a fallback for unknown values.
QX_IMPLEMENT_CLASS(ACQ_TRRectangle, QX_TObject, nullptr, QX_IPackable, QX_IHumanReadable, QX_IPrintable)

std::string ACQ_Indent(int indent) { return std::string(static_cast<std::size_t>(std::clamp(indent, 0, 20)), ' '); }

namespace {

// The set bits' texts joined in the given order; `empty` for no bit.
std::string FlagsText(QX_TUInt32 flags, const QX_TUInt32* bits, const char* const* names, int n, const char* empty) {
  // Walks two parallel arrays of length n, so bits and names must stay in step. The names bring
  // their own trailing space, and the result keeps it. Bits that are not in the table add nothing;
  // if just such bits are set, the text for no bit comes back.
  std::string out;
  for (int i = 0; i < n; ++i)
    if (flags & bits[i]) out += names[i];
  return out.empty() ? empty : out;
}

std::string Text(const QX_TString& s) { return s.ToUTF8(); }

}  // namespace

const char* ACQ_CompressTypeText(QX_TInt32 value) {
  // The code is the index into this table, so the entries must keep the numeric order of the
  // compression codes, and the 12 in the test must follow the table's length. Value 4 gives
  // "PackBits"; -1 and 12 give the fallback.
  static const char* const names[] = {"NoCompress", "RunLength1",         "RunLength2",       "RunLength4",
                                      "PackBits",   "ColorRunLength44",   "Transitions4",     "TarnoCT",
                                      "ASCII85",    "ColorTransitions44", "ColorRunLengthN4", "ColorTransitionsN4"};
  return value >= 0 && value < 12 ? names[value] : "UnknownCompress";
}

// A value outside the known ones yields a fallback text, so printing a damaged or newer record
// does not fail. The text functions below work the same way.
const char* ACQ_InterleavedTypeText(QX_TInt32 value) {
  switch (value) {
    case ACQ_cPixelInterleaved:
      return "PixelInterleaved";
    case ACQ_cLineInterleaved:
      return "LineInterleaved";
    case ACQ_cPlaneInterleaved:
      return "PlaneInterleaved";
    default:
      return "UnknownInterleaved";
  }
}

const char* ACQ_TransferTypeText(QX_TInt32 value) {
  switch (value) {
    case ACQ_cLineByLine:
      return "LineByLine";
    case ACQ_cTileByTile:
      return "TileByTile";
    case ACQ_cStripByStrip:
      return "StripByStrip";
    case ACQ_cKnotByKnot:
      return "KnotByKnot";
    default:
      return "UnknownTransfer";
  }
}

const char* ACQ_ProducerTypeText(QX_TInt32 value) {
  switch (value) {
    case ACQ_cPixelDataProducer:
      return "PixelDataProducer";
    case ACQ_cPixelMaskProducer:
      return "PixelMaskProducer";
    case ACQ_cLWMaskProducer:
      return "LWMaskProducer";
    default:
      return "UnknownProducer";
  }
}

const char* ACQ_FillRuleText(QX_TInt32 value) {
  switch (value) {
    case ACQ_cFillUseLast:
      return "FillUseLast";
    case ACQ_cFillEvenOdd:
      return "FillEvenOdd";
    case ACQ_cFillNonZeroWinding:
      return "FillNonZeroWinding";
    default:
      return "UnknownLWMaskFillRule";
  }
}

const char* ACQ_SubpathOpText(QX_TInt32 value) {
  switch (value) {
    case ACQ_cSubPathXOR:
      return "SubPathXOR";
    case ACQ_cSubPathUnion:
      return "SubPathUnion";
    case ACQ_cSubPathSubtract:
      return "SubPathSubtract";
    case ACQ_cSubPathIntersect:
      return "SubPathIntersect";
    case ACQ_cSubPathUseLast:
      return "SubPathUseLast";
    default:
      return "UnknownLWMaskSubpathOp";
  }
}

std::string ACQ_CanFlagsText(QX_TUInt8 flags) {
  // 0x20 stands before 0x10 here, so flags 0x30 print as "MSB SEGMENTS " and not in numeric order.
  // A change to one array needs the same change in the other.
  static const QX_TUInt32 bits[] = {0x01, 0x02, 0x04, 0x08, 0x20, 0x10};
  static const char* const names[] = {"PLANE_SELECTION ", "HREGION ", "VREGION ", "PPI ", "MSB ", "SEGMENTS "};
  return FlagsText(flags, bits, names, 6, "");
}

std::string ACQ_ImageFlagsText(QX_TUInt32 flags) {
  static const QX_TUInt32 bits[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20};
  static const char* const names[] = {"PLANE_SELECTION ",  "RECT_SELECTION ", "SEGMENTS ",
                                      "COLOR_CONVERSION ", "SUBSAMPLED ",     "BORDER_ADDED "};
  // Bits above the low eight are cut off, and 0x40 and 0x80 have no name, so a value with just
  // those also prints as NATURAL.
  return FlagsText(flags & 0xFF, bits, names, 6, "NATURAL ");
}

std::string ACQ_ValidityFlagsText(QX_TUInt8 flags) {
  static const QX_TUInt32 bits[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};
  static const char* const names[] = {"NOCOMPRESS ", "NOTRANSFER ", "NOINTERLEAVED ", "NOBPP ",
                                      "NOALPHA ",    "NOENCODING ", "NOIMAGEFLAGS "};
  // Zero means that nothing was refused. For example 0x05 gives "NOCOMPRESS NOINTERLEAVED ", and 0
  // gives "VALIDALL ".
  return FlagsText(flags, bits, names, 7, "VALIDALL ");
}

ACQ_TPlaneInfo::ACQ_TPlaneInfo(QX_TUInt16 count, QX_TUInt8 nrbits, QX_TUInt16 inc, QX_TInt32 alpha_,
                               QX_TInt32 interleave_, QX_TInt32 compression_, QX_TUInt32 maxelements_, bool msbfirst_)
    : alpha(alpha_),
      interleave(interleave_),
      compression(compression_),
      maxelements(maxelements_),
      msbfirst(msbfirst_),
      m_planes(count) {
  // Index and position start out equal. They are separate values, though, so code that holds an
  // index must go through GetPosition before it uses operator[].
  for (QX_TUInt16 i = 0; i < count; ++i) m_planes[i] = ACQ_TPlane{nrbits, inc, i};
}

ACQ_TPlane& ACQ_TPlaneInfo::operator[](QX_TUInt32 position) {
  // The argument is a position in stored order, not a plane index. The raise reports a fixed point
  // and line from constants, so the reported place does not move when this source is edited. The
  // const overload has to report the same.
  if (position >= m_planes.size())
    IOG_Raise(ACQ_EProducerPlaneIndexOutOfBounds(), kACQ_TypedefsRaisePoint, kACQ_PlaneIndexRaiseLine);
  return m_planes[position];
}

const ACQ_TPlane& ACQ_TPlaneInfo::operator[](QX_TUInt32 position) const {
  if (position >= m_planes.size())
    IOG_Raise(ACQ_EProducerPlaneIndexOutOfBounds(), kACQ_TypedefsRaisePoint, kACQ_PlaneIndexRaiseLine);
  return m_planes[position];
}

std::size_t ACQ_TPlaneInfo::Considered(bool excludeAlpha) const {
  const std::size_t n = m_planes.size();
  // Alpha is taken to be the last plane, so leaving it out just shortens the range: 4 planes with
  // alpha give 3, and 4 without alpha stay 4. The n > 0 test keeps n - 1 from wrapping round to a
  // huge unsigned value.
  return excludeAlpha && alpha != 0 && n > 0 ? n - 1 : n;
}

bool ACQ_TPlaneInfo::IsByteAligned(bool sameIncrement, bool excludeAlpha) const {
  // No planes counts as not aligned. A lone alpha plane that is excluded, however, leaves nothing
  // to test and gives true.
  if (m_planes.empty()) return false;
  const std::size_t n = Considered(excludeAlpha);
  for (std::size_t i = 0; i < n; ++i) {
    // Increments are measured in bits: 8, 16 and 24 pass, 12 fails. With sameIncrement, increments
    // of 8, 8, 16 fail at the third plane although each is a whole number of bytes.
    if (m_planes[i].inc % 8 != 0) return false;
    if (sameIncrement && m_planes[i].inc != m_planes[0].inc) return false;
  }
  return true;
}

bool ACQ_TPlaneInfo::HasUniformNrBits(QX_TUInt8 nrbits, bool excludeAlpha) const {
  if (m_planes.empty()) return false;
  // Zero asks whether the planes agree among themselves, with the first one as the measure. Depths
  // 8, 8, 8, 1 then fail, but pass once the last plane is excluded as alpha.
  const QX_TUInt8 want = nrbits ? nrbits : m_planes[0].nrbits;
  const std::size_t n = Considered(excludeAlpha);
  for (std::size_t i = 0; i < n; ++i)
    if (m_planes[i].nrbits != want) return false;
  return true;
}

bool ACQ_TPlaneInfo::HasUniformIncrement(QX_TUInt16 inc, bool excludeAlpha) const {
  if (m_planes.empty()) return false;
  // As with the depth, 0 takes the first plane's increment as the measure; another value demands
  // exactly that increment.
  const QX_TUInt16 want = inc ? inc : m_planes[0].inc;
  const std::size_t n = Considered(excludeAlpha);
  for (std::size_t i = 0; i < n; ++i)
    if (m_planes[i].inc != want) return false;
  return true;
}

QX_TUInt16 ACQ_TPlaneInfo::GetMaxIncrement() const {
  // Starting from 0 makes an empty plane set return 0 without a special case.
  QX_TUInt16 m = 0;
  for (const ACQ_TPlane& p : m_planes) m = std::max(m, p.inc);
  return m;
}

QX_TUInt32 ACQ_TPlaneInfo::GetPosition(QX_TUInt16 index) const {
  // With indices stored as 2, 0, 1, index 0 is found at position 1. The first match wins if an
  // index occurs twice. An index that no plane has raises, so a returned position is valid for
  // operator[].
  for (std::size_t p = 0; p < m_planes.size(); ++p)
    if (m_planes[p].index == index) return static_cast<QX_TUInt32>(p);
  IOG_RAISE(ACQ_EProducerPlaneIndexOutOfBounds());
}

void ACQ_TPlaneInfo::GetIndexMap(QX_TUInt32 bound, QX_TUInt32* map) const {
  // Writes the inverse of the stored order: indices 2, 0, 1 give map[2] = 0, map[0] = 1 and map[1]
  // = 2. The map needs room for bound entries, and larger indices are skipped to stay inside it.
  // Entries without a plane are not written, so the caller has to preset them if gaps are
  // possible.
  for (std::size_t p = 0; p < m_planes.size(); ++p)
    if (m_planes[p].index < bound) map[m_planes[p].index] = static_cast<QX_TUInt32>(p);
}

std::ostream& ACQ_PrintPlane(std::ostream& out, const ACQ_TPlane& p, int) {
  // The depth is an 8-bit type, which a stream would print as a character without the cast.
  return out << "ACQ_TPlane { index: " << p.index << " nrbits: " << unsigned(p.nrbits) << " inc: " << p.inc << " }";
}

std::ostream& ACQ_TPlaneInfo::Print(std::ostream& out, int indent) const {
  // Inner lines go two spaces deeper than the closing brace. ACQ_Indent clamps to 0..20, so very
  // deep nesting stops moving to the right.
  const std::string pad = ACQ_Indent(indent), in = ACQ_Indent(indent + 2);
  out << "ACQ_TPlaneInfo {\n" << in << "Number of planes: " << m_planes.size() << "\n";
  for (const ACQ_TPlane& p : m_planes) ACQ_PrintPlane(out << in, p, indent + 2) << "\n";
  out << in << "Alpha plane: " << Text(IOB_AlphaTypeName(alpha)) << "\n"
      << in << "Interleaved type: " << ACQ_InterleavedTypeText(interleave) << "\n"
      << in << "Compression: " << ACQ_CompressTypeText(compression) << "\n"
      << in << "Max. elements: " << maxelements << "\n"
      << in << "MSB first: " << (msbfirst ? "True" : "False") << "\n"
      << pad << "}";
  return out;
}

// ---- Inks -----------------------------------------------------------------------------------

QX_TUInt32 ACQ_TInkPreview::NumberOfValues(QX_TInt32 type) {
  // Gives the length of the values vector. ConvertTo treats 10 as RGB, 11 as CMYK, 12 as Lab and
  // 14 as HSV, which explains three or four values. Another type gets none, and Print then shows
  // NULL.
  switch (type) {
    case 10:
    case 12:
    case 14:
      return 3;
    case 11:
      return 4;
    default:
      return 0;
  }
}

// Sizing the vector from the type is what lets ConvertTo read values[3] for type 11 without a
// length check of its own.
ACQ_TInkPreview::ACQ_TInkPreview(QX_TInt32 type_) : type(type_), values(NumberOfValues(type_), 0.0) {}

void PSD_HsvToRgb(QX_TDouble hue, QX_TDouble saturation, QX_TDouble value, QX_TDouble& red, QX_TDouble& green,
                  QX_TDouble& blue) {
  // Out-of-range inputs are clamped, so a hue of 1.2 is treated as 1.0 and does not wrap to 0.2.
  const QX_TDouble h = std::clamp(hue, 0.0, 1.0), s = std::clamp(saturation, 0.0, 1.0), v = std::clamp(value, 0.0, 1.0);
  if (s == 0) {
    red = green = blue = v;
    return;
  }
  // Hue 1.0 is the same red as 0.0 and folds back to sector 0. Hue 0.5 gives hh = 3, sector 3 and
  // f = 0; with saturation and value at 1, the row {p, q, v} is 0, 1, 1, which is cyan.
  const QX_TDouble hh = h >= 1.0 ? 0.0 : h * 6.0;
  const int sector = std::min(static_cast<int>(std::floor(hh)), 5);
  const QX_TDouble f = hh - sector, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  const QX_TDouble table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
  red = table[sector][0];
  green = table[sector][1];
  blue = table[sector][2];
}

void ACQ_LabToRGB(const QX_TDouble lab[3], QX_TDouble rgb[3]) {
  // The input is scaled Lab: lab[0] is L / 116, lab[1] is a / 500 and lab[2] is b / 200, so the
  // divisions of the usual formula do not appear. White, L = 100, comes in as 100 / 116, which
  // makes fy = 1 and Y = 1.
  const QX_TDouble fy = lab[0] + 16.0 / 116.0, fx = fy + lab[1], fz = fy - lab[2];
  // Inverse of the Lab curve: a cube above the threshold, a straight line near black.
  auto inv = [](QX_TDouble f) { return f * f * f > 0.008856 ? f * f * f : (f - 16.0 / 116.0) / 7.787; };
  const QX_TDouble X = inv(fx) * 95.047 / 100, Y = inv(fy) * 100 / 100, Z = inv(fz) * 108.883 / 100;
  const QX_TDouble lin[3] = {3.2406 * X - 1.5372 * Y - 0.4986 * Z, -0.9689 * X + 1.8758 * Y + 0.0415 * Z,
                             0.0557 * X - 0.204 * Y + 1.057 * Z};
  // The sRGB curve is a power above 0.0031308 and linear below it. Negative values, from colors
  // outside the RGB gamut, take the linear branch, so pow gets no negative base. The results are
  // not clamped to 0..1.
  for (int i = 0; i < 3; ++i) rgb[i] = lin[i] > 0.0031308 ? 1.055 * std::pow(lin[i], 1 / 2.4) - 0.055 : 12.92 * lin[i];
}

void ACQ_RGBToCMYK(const QX_TDouble rgb[3], QX_TDouble cmyk[4]) {
  // Black is what the three colors lack in common; it is subtracted from each ink without
  // rescaling by 1 - k. RGB 0.2, 0.5, 0.4 gives k = 0.5 and C, M, Y of 0.3, 0, 0.1.
  const QX_TDouble k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
  for (int i = 0; i < 3; ++i) cmyk[i] = std::clamp(1 - rgb[i] - k, 0.0, 1.0);
  cmyk[3] = std::clamp(k, 0.0, 1.0);
}

std::unique_ptr<ACQ_TInkPreview> ACQ_TInkPreview::ConvertTo(QX_TInt32 target) const {
  // RGB and CMYK are the possible targets. Null is the answer for a pair without a conversion, so
  // callers must test for it. A matching type still yields a new object, which the caller owns
  // like a converted one.
  if (target != 10 && target != 11) return nullptr;
  if (target == type) return std::make_unique<ACQ_TInkPreview>(*this);
  QX_TDouble rgb[3];
  switch (type) {
    case 10:
      for (int i = 0; i < 3; ++i) rgb[i] = values[i];
      break;
    case 11:
      if (target != 10) return nullptr;
      // The stronger of ink and black decides: cyan 0.3 with black 0.5 gives red min(0.7, 0.5) =
      // 0.5.
      for (int i = 0; i < 3; ++i) rgb[i] = std::min(1 - values[i], 1 - values[3]);
      break;
    case 12:
      if (target != 10) return nullptr;
      ACQ_LabToRGB(values.data(), rgb);
      break;
    case 14:
      // HSV can reach both targets, because the step after the switch makes CMYK from rgb when
      // that is asked for. Lab and CMYK sources go to RGB and nowhere else.
      PSD_HsvToRgb(values[0], values[1], values[2], rgb[0], rgb[1], rgb[2]);
      break;
    default:
      return nullptr;
  }
  auto out = std::make_unique<ACQ_TInkPreview>(target);
  if (target == 10)
    for (int i = 0; i < 3; ++i) out->values[i] = rgb[i];
  else
    ACQ_RGBToCMYK(rgb, out->values.data());
  return out;
}

std::ostream& ACQ_TInkPreview::Print(std::ostream& out, int) const {
  out << "ACQ_TInkPreview { " << Text(IOB_ChannelEncodingName(type));
  if (values.empty()) out << " NULL";
  for (QX_TDouble v : values) out << " " << v;
  return out << " }";
}

ACQ_TInk& ACQ_TInk::operator=(const ACQ_TInk& other) {
  // Preview and gamma table sit behind unique_ptr, which rules out a generated copy. Assignment
  // takes the gamma table along; CopyFrom with false is the way to leave it out.
  if (this != &other) CopyFrom(other, true);
  return *this;
}

void ACQ_TInk::CopyFrom(const ACQ_TInk& other, bool withGamma) {
  // More than a shortcut: copying an ink onto itself without gamma would otherwise delete its own
  // table.
  if (this == &other) return;
  name = other.name;
  type = other.type;
  nrbits = other.nrbits;
  zero = other.zero;
  hundred = other.hundred;
  appliedalpha = other.appliedalpha;
  // Preview and gamma are duplicated, so either ink can change its own afterwards. What the source
  // lacks is reset in the target, and with withGamma false the target also loses a table it had
  // before.
  preview = other.preview ? std::make_unique<ACQ_TInkPreview>(*other.preview) : nullptr;
  gamma = withGamma && other.gamma ? std::make_unique<std::vector<QX_TUInt8>>(*other.gamma) : nullptr;
}

std::ostream& ACQ_TInk::Print(std::ostream& out, int indent) const {
  const std::string pad = ACQ_Indent(indent), in = ACQ_Indent(indent + 2);
  out << "ACQ_TInk {\n"
      << in << "Name: " << Text(name) << " Type: " << Text(type) << "\n"
      << in << "NrBits: " << unsigned(nrbits) << " 0%: " << zero << " 100%: " << hundred
      << " Applied alpha: " << (appliedalpha ? "True" : "False") << "\n";
  if (preview) preview->Print(out << in << "Ink preview: ", 0) << "\n";
  if (gamma) out << in << "Gamma table: TRUE\n";
  return out << pad << "}";
}

ACQ_TInkInfo::ACQ_TInkInfo(QX_TUInt16 count, QX_TUInt8 nrbits_, QX_TInt32 zero_, QX_TInt32 hundred_)
    : zero(zero_), hundred(hundred_), nrbits(nrbits_), inks(count) {
  // The common depth and range are repeated in every ink, because inks may later differ. Changing
  // the info's own fields afterwards does not reach them.
  for (ACQ_TInk& ink : inks) {
    ink.nrbits = nrbits_;
    ink.zero = zero_;
    ink.hundred = hundred_;
  }
}

ACQ_TInkInfo::ACQ_TInkInfo(const ACQ_TInkInfo& other, bool withGamma)
    : zero(other.zero),
      hundred(other.hundred),
      nrbits(other.nrbits),
      inks(other.inks.size()),
      attributes(other.attributes) {
  // With withGamma false, both kinds of table are left out: those of the inks and the global one
  // below.
  for (std::size_t i = 0; i < inks.size(); ++i) inks[i].CopyFrom(other.inks[i], withGamma);
  if (withGamma && other.gamma) gamma = std::make_unique<std::vector<QX_TUInt8>>(*other.gamma);
}

ACQ_TInkInfo::ACQ_TInkInfo(const ACQ_TInkInfo& other, QX_TUInt32 index)
    : zero(other.zero), hundred(other.hundred), nrbits(other.nrbits), attributes(other.attributes) {
  // Makes an info with a single ink, which ends up at position 0 whatever its index was. A bad
  // index raises before an ink is copied. The global gamma table comes along, as does the ink's
  // own.
  if (index >= other.inks.size()) IOG_RAISE(ACQ_EProducerInkIndexOutOfBounds());
  inks.resize(1);
  inks[0].CopyFrom(other.inks[index], true);
  if (other.gamma) gamma = std::make_unique<std::vector<QX_TUInt8>>(*other.gamma);
}

ACQ_TInk& ACQ_TInkInfo::operator[](QX_TUInt32 i) {
  if (i >= inks.size()) IOG_Raise(ACQ_EProducerInkIndexOutOfBounds(), kACQ_TypedefsRaisePoint, kACQ_InkIndexRaiseLine);
  return inks[i];
}

const ACQ_TInk& ACQ_TInkInfo::operator[](QX_TUInt32 i) const {
  if (i >= inks.size()) IOG_Raise(ACQ_EProducerInkIndexOutOfBounds(), kACQ_TypedefsRaisePoint, kACQ_InkIndexRaiseLine);
  return inks[i];
}

bool ACQ_TInkInfo::HasUniformRange() const {
  // The first ink is the measure, so one ink counts as uniform. With no inks the loop does not
  // run, inks[0] is not touched and the answer is true.
  for (const ACQ_TInk& ink : inks)
    if (ink.zero != inks[0].zero || ink.hundred != inks[0].hundred) return false;
  return true;
}

std::vector<QX_TUInt8>* ACQ_TInkInfo::MakeGammaTables(bool global) {
  if (global) {
    const QX_TUInt8 bits = inks.empty() ? nrbits : inks[0].nrbits;
    // One byte per input level, so 8 bits give 256 zeroed entries. The exponent is capped at 24,
    // which limits a table to 16777216 bytes and keeps the shift valid for large depths. An
    // existing global table is replaced, and the ink tables go next, so one kind is in force at a
    // time.
    gamma = std::make_unique<std::vector<QX_TUInt8>>(std::size_t{1} << std::min<QX_TUInt8>(bits, 24), 0);
    for (ACQ_TInk& ink : inks) ink.gamma.reset();
    return gamma.get();
  }
  // Inks that have a table keep it with its contents; the others get a zeroed one sized by their
  // own depth. The global table is dropped afterwards, so it is still there if an allocation
  // throws.
  for (ACQ_TInk& ink : inks)
    if (!ink.gamma)
      ink.gamma = std::make_unique<std::vector<QX_TUInt8>>(std::size_t{1} << std::min<QX_TUInt8>(ink.nrbits, 24), 0);
  gamma.reset();
  // A borrowed pointer to the first ink's table; the rest are reached through their inks. Null is
  // returned when there are no inks.
  return inks.empty() ? nullptr : inks[0].gamma.get();
}

QX_TUInt32 ACQ_TInkInfo::CountGammaTables() const {
  // The global table counts as one, so the result is 1 after MakeGammaTables(true) and the number
  // of inks after MakeGammaTables(false).
  QX_TUInt32 n = gamma ? 1 : 0;
  for (const ACQ_TInk& ink : inks) n += ink.gamma ? 1 : 0;
  return n;
}

bool ACQ_TInkInfo::SetNames(const QX_TList& names, const QX_TList& types) {
  // Both lengths are compared before the first write, so a mismatch leaves the inks as they were.
  if (names.GetCount() != inks.size() || types.GetCount() != inks.size()) return false;
  for (QX_TUInt32 i = 0; i < inks.size(); ++i) {
    inks[i].name = QX_TString(names[i].GetUTF8Text());
    inks[i].type = QX_TString(types[i].GetUTF8Text());
  }
  return true;
}

namespace {
bool NameInks(std::vector<ACQ_TInk>& inks, std::size_t count, const char* const* names, const char* type) {
  // The count must match exactly: SetProcessCMYK on an info with five inks returns false and
  // renames none of them.
  if (inks.size() != count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    inks[i].name = QX_TString(names[i]);
    inks[i].type = QX_TString(type);
  }
  return true;
}
}  // namespace

bool ACQ_TInkInfo::SetProcessCMYK() {
  static const char* const n[] = {"cyan", "magenta", "yellow", "black"};
  return NameInks(inks, 4, n, "process");
}

bool ACQ_TInkInfo::SetDisplayRGB() {
  static const char* const n[] = {"red", "green", "blue"};
  return NameInks(inks, 3, n, "display");
}

bool ACQ_TInkInfo::SetLab() {
  static const char* const n[] = {"l", "a", "b"};
  return NameInks(inks, 3, n, "");
}

std::ostream& ACQ_TInkInfo::Print(std::ostream& out, int indent) const {
  const std::string pad = ACQ_Indent(indent), in = ACQ_Indent(indent + 2);
  out << "ACQ_TInkInfo {\n" << in << "Number of inks: " << inks.size() << "\n";
  for (const ACQ_TInk& ink : inks) ink.Print(out << in, indent + 2) << "\n";
  if (!attributes.IsEmpty()) out << in << Text(IOB_PrintToString(attributes)) << "\n";
  if (gamma) out << in << "Gamma table: TRUE\n";
  return out << pad << "}";
}

// ---- Palette --------------------------------------------------------------------------------

ACQ_TPaletteInfo::ACQ_TPaletteInfo(QX_TUInt16 inks_, QX_TUInt32 colors_, bool withTransparency, bool smooth_)
    : inks(inks_), colors(colors_), maxcolors(colors_), smooth(smooth_) {
  if (inks_ && colors_) {
    // 4 inks and 256 colors give 1024 bytes, all zero. The cast comes before the product, so it is
    // computed in size_t. If either count is 0, both tables stay empty and GetColor raises for
    // every index.
    colortable.assign(static_cast<std::size_t>(inks_) * colors_, 0);
    if (withTransparency) transparency.assign(colortable.size(), 0);
  }
}

QX_TUInt8* ACQ_TPaletteInfo::GetColor(QX_TUInt32 i) {
  // The bound is maxcolors, which the constructor sets to the allocated count, and not colors, so
  // a slot past the current number of colors can still be filled.
  if (i >= maxcolors || colortable.empty()) IOG_RAISE(ACQ_EProducerColorIndexOutOfBounds());
  // Colors lie one after another with a byte per ink: with 3 inks, color 5 starts at byte 15.
  return colortable.data() + static_cast<std::size_t>(i) * inks;
}

const QX_TUInt8* ACQ_TPaletteInfo::GetColor(QX_TUInt32 i) const {
  // Shares the bounds check with the overload above. The cast is harmless because that body just
  // computes an address.
  return const_cast<ACQ_TPaletteInfo*>(this)->GetColor(i);
}

QX_TUInt8* ACQ_TPaletteInfo::GetTransparency(QX_TUInt32 i) {
  // Raised at the records' header like the other index operations; no fixed line is known
  // for this one, so the line is this source's own.
  if (i >= maxcolors || transparency.empty())
    IOG_Raise(ACQ_EProducerColorIndexOutOfBounds(), kACQ_TypedefsRaisePoint, __LINE__);
  // The layout equals that of the color table, so one offset serves both, as Print relies on.
  return transparency.data() + static_cast<std::size_t>(i) * inks;
}

std::ostream& ACQ_TPaletteInfo::Print(std::ostream& out, int indent) const {
  const std::string pad = ACQ_Indent(indent), in = ACQ_Indent(indent + 2);
  out << "ACQ_TPaletteInfo {\n"
      << in << "Number of inks: " << inks << "\n"
      << in << "Number of colors: " << colors << "\n"
      << in << "Maximum number of colors: " << maxcolors << "\n";
  // The smaller count is used, so a value of colors above maxcolors does not take the loop beyond
  // the table.
  const QX_TUInt32 shown = std::min(colors, maxcolors);
  if (inks > 0 && shown > 0 && !colortable.empty()) {
    char cell[32];
    out << in << (transparency.empty() ? "Color table:\n" : "Color/transparency table:\n");
    for (QX_TUInt32 c = 0; c < shown; ++c) {
      std::snprintf(cell, sizeof cell, "%4d:", static_cast<int>(c));
      out << in << cell;
      for (QX_TUInt16 k = 0; k < inks; ++k) {
        const std::size_t at = static_cast<std::size_t>(c) * inks + k;
        // With transparency each cell shows a pair: color 12 with transparency 255 prints as "
        // 12: 255". Both values come from the same offset.
        if (transparency.empty())
          std::snprintf(cell, sizeof cell, " %4d", colortable[at]);
        else
          std::snprintf(cell, sizeof cell, " %4d:%4d", colortable[at], transparency[at]);
        out << cell;
      }
      out << "\n";
    }
    if (!transparency.empty()) out << in << (smooth ? "Smooth transparency: TRUE\n" : "Smooth transparency: FALSE\n");
  }
  return out << pad << "}";
}

// ---- Line-work masks, geometry, data info ---------------------------------------------------

std::ostream& ACQ_TLWMaskInfo::Print(std::ostream& out, int indent) const {
  const std::string pad = ACQ_Indent(indent), in = ACQ_Indent(indent + 2);
  out << "ACQ_TLWMaskInfo {\n"
      << in << "InitialRule: " << ACQ_FillRuleText(initialrule) << "\n"
      << in << "Entries: " << entries.size() << "\n";
  for (std::size_t i = 0; i < entries.size(); ++i)
    out << in << "Entry #" << i << " { " << entries[i].number << ", " << ACQ_SubpathOpText(entries[i].subpathop) << ","
        << ACQ_FillRuleText(entries[i].fillrule) << " }\n";
  return out << pad << "}";
}

std::ostream& ACQ_TImageInfo::Print(std::ostream& out, int indent) const {
  const std::string pad = ACQ_Indent(indent), in = ACQ_Indent(indent + 2);
  return out << "ACQ_TImageInfo {\n"
             << in << "Number of rows: " << rows << "\n"
             << in << "Number of columns: " << columns << "\n"
             << in << "Vertical real size: " << vrealsize << "\n"
             << in << "Horizontal real size: " << hrealsize << "\n"
             << in << "Number of transfers: " << transfers << "\n"
             << in << "Vertical offset: " << voffset << "\n"
             << in << "Horizontal offset: " << hoffset << "\n"
             << in << "Rotation: " << Text(IOB_RotationName(rotation)) << "\n"
             << pad << "}";
}

std::ostream& ACQ_TRectangle::Print(std::ostream& out, int) const {
  return out << "ACQ_TRectangle { t: " << t << " l: " << l << " h: " << h << " w: " << w << " }";
}

std::ostream& ACQ_TDataInfo::Print(std::ostream& out, int indent) const {
  const std::string pad = ACQ_Indent(indent), in = ACQ_Indent(indent + 2);
  return out << "ACQ_TDataInfo {\n"
             << in << "Producer type: " << ACQ_ProducerTypeText(producertype) << "\n"
             << in << "Index: " << index << "\n"
             << in << "Name: " << Text(name) << "\n"
             << in << "Transfer type: " << ACQ_TransferTypeText(transfertype) << "\n"
             << in << "Global units: " << Text(IOB_UnitsName(units)) << "\n"
             << pad << "}";
}

// ---- ACQ_TRRectangle ------------------------------------------------------------------------

QX_IPacking& ACQ_TRRectangle::Pack(QX_IPacking& s) const {
  // Order and types form the packed format. Unpack reads the same five values in the same order,
  // so a change here has to be made there too.
  s.PackDouble(top);
  s.PackDouble(left);
  s.PackDouble(height);
  s.PackDouble(width);
  s.PackInt32(units);
  return s;
}

QX_IUnpacking& ACQ_TRRectangle::Unpack(QX_IUnpacking& s) {
  s.UnpackDouble(top);
  s.UnpackDouble(left);
  s.UnpackDouble(height);
  s.UnpackDouble(width);
  s.UnpackInt32(units);
  return s;
}

bool ACQ_TRRectangle::IsEqual(const QX_IPackable& other) const {
  // An object of another class gives a null cast and so false. Doubles are compared exactly, and
  // units are not converted: a width of 1 inch differs from one of 25.4 mm.
  const auto* o = dynamic_cast<const ACQ_TRRectangle*>(&other);
  return o && top == o->top && left == o->left && height == o->height && width == o->width && units == o->units;
}

bool ACQ_TRRectangle::WriteBody(QX_THumanReadableStream& s) const {
  // Writes top, left, height and width separated by commas, then the units after a space. ReadBody
  // expects exactly this sequence.
  s.WriteDouble(top).WriteText(", ").WriteDouble(left).WriteText(", ").WriteDouble(height).WriteText(", ");
  s.WriteDouble(width).WriteText(" ").WriteText(IOB_UnitsName(units));
  return true;
}

bool ACQ_TRRectangle::ReadBody(QX_THumanReadableStream& s) {
  QX_TDouble* fields[] = {&top, &left, &height, &width};
  for (int i = 0; i < 4; ++i) {
    // A comma is demanded before the second, third and fourth number. Values go straight into the
    // members, so after a syntax error the ones read so far are already overwritten.
    if (i && std::string(s.ReadToken().ToUTF8()) != ",") s.RaiseSyntaxError();
    s.ReadDouble(*fields[i]);
  }
  // The written form spells the units "Pixel", "Inch", ...: they are read in any case, so that
  // a rectangle reads back what it wrote.
  static const char* const words[] = {"PIXEL", "MM", "CM", "INCH", "MIL"};
  std::string word(s.ReadToken().ToUTF8());
  // toupper needs a value that fits an unsigned char; a plain char may be negative for bytes above
  // 127, hence the inner cast.
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The place in the list is the unit's code, so "Inch" becomes "INCH" and gives 3. The list
  // therefore has to follow the numbering that IOB_UnitsName uses when writing.
  for (QX_TInt32 u = 0; u < 5; ++u)
    if (word == words[u]) {
      units = u;
      return false;
    }
  s.RaiseSyntaxError();
}

std::ostream& ACQ_TRRectangle::Print(std::ostream& out) const {
  return out << "ACQ_TRRectangle { Top: " << top << " Left: " << left << " Height: " << height << " Width: " << width
             << " " << Text(IOB_UnitsName(units)) << " }";
}

// ---- Negotiation ----------------------------------------------------------------------------

QX_TInt64 ACQ_IntegerOf(const QX_TAny& v) {
  // Widens the integer kinds to 64 bits, so lists may mix them and still be compared by value. A
  // bool counts as 0 or 1.
  switch (v.GetKind()) {
    case QX_TAny::kInt8:
      return v.GetInt8();
    case QX_TAny::kInt16:
      return v.GetInt16();
    case QX_TAny::kInt32:
      return v.GetInt32();
    case QX_TAny::kInt64:
      return v.GetInt64();
    case QX_TAny::kUInt8:
      return v.GetUInt8();
    case QX_TAny::kUInt16:
      return v.GetUInt16();
    case QX_TAny::kUInt32:
      return v.GetUInt32();
    case QX_TAny::kUInt64:
      return static_cast<QX_TInt64>(v.GetUInt64());
    case QX_TAny::kBool:
      return v.GetBool() ? 1 : 0;
    case QX_TAny::kChar:
      return v.GetChar();
    default:
      return v.GetInt64();  // raises the variant's cast error for a non-integer
  }
}

bool ACQ_ListHas(const QX_TList& list, QX_TInt32 value) {
  for (QX_TUInt32 i = 0; i < list.GetCount(); ++i)
    if (ACQ_IntegerOf(list[i]) == value) return true;
  return false;
}

QX_TInt32 ACQ_ListFirst(const QX_TList& list, QX_TInt32 none) {
  // The first entry acts as the default choice, so the order of a producer's list matters. An
  // empty list gives the caller's substitute.
  return list.IsEmpty() ? none : static_cast<QX_TInt32>(ACQ_IntegerOf(list[0]));
}

namespace {
void PrintList(std::ostream& out, const QX_TList& list, const char* (*text)(QX_TInt32)) {
  for (QX_TUInt32 i = 0; i < list.GetCount(); ++i) out << " " << text(list[i].GetInt32());
}
void PrintNames(std::ostream& out, const QX_TArray& names) {
  for (int i = 0; i < names.GetCount(); ++i) out << " " << reinterpret_cast<const char*>(names[i].GetUTF8Text());
}
}  // namespace

std::ostream& ACQ_TProducerFlags::Print(std::ostream& out, int indent) const {
  const std::string pad = ACQ_Indent(indent), in = ACQ_Indent(indent + 2);
  out << "ACQ_TProducerFlags {\n" << in << "Number: " << number << "\n";
  // With number 0 the producer offers nothing, so its lists are left out.
  if (number > 0) {
    out << in << "Names:";
    PrintNames(out, names);
    out << "\n" << in << "Compressions:";
    PrintList(out, compressions, ACQ_CompressTypeText);
    out << "\n" << in << "Transfer types:";
    PrintList(out, transfertypes, ACQ_TransferTypeText);
    out << "\n" << in << "Interleaved types:";
    PrintList(out, interleavings, ACQ_InterleavedTypeText);
    out << "\n" << in << "Can flags: " << ACQ_CanFlagsText(canflags) << "\n";
  }
  return out << pad << "}";
}

std::ostream& ACQ_TLWProducerFlags::Print(std::ostream& out, int indent) const {
  const std::string pad = ACQ_Indent(indent), in = ACQ_Indent(indent + 2);
  out << "ACQ_TLWProducerFlags {\n" << in << "Number: " << number << "\n";
  if (number > 0) {
    out << in << "Names:";
    PrintNames(out, names);
    out << "\n" << in << "Transfer types:";
    PrintList(out, transfertypes, ACQ_TransferTypeText);
    out << "\n" << in << "ClipID: " << clipid << "\n";
  }
  return out << pad << "}";
}

void ACQ_InitProducerRequest(ACQ_ProducerRequest& request, const ACQ_TProducerFlags& flags, QX_TUInt32 index) {
  // The index is stored unchecked; ACQ_CheckProducerRequest compares it with the number on offer.
  request.index = index;
  request.parameters = QX_TDict();
  // Taking the first entry of each list yields a request that passes the list tests of the check
  // below. An empty list gives ACQ_cUnknownCompress or 0 instead, which that check refuses, since
  // an empty list contains no value.
  request.compression = ACQ_ListFirst(flags.compressions, ACQ_cUnknownCompress);
  request.transfertype = ACQ_ListFirst(flags.transfertypes, 0);
  request.interleaving = ACQ_ListFirst(flags.interleavings, 0);
}

void ACQ_InitLWMaskRequest(ACQ_LWMaskRequest& request, const ACQ_TLWProducerFlags& flags) {
  // A clipid of -1 selects index 0; another id is used as the index itself, so 2 gives 2.
  request.index = flags.clipid == -1 ? 0u : static_cast<QX_TUInt32>(flags.clipid);
  request.transfertype = ACQ_ListFirst(flags.transfertypes, 0);
}

bool ACQ_CheckProducerRequest(const ACQ_ProducerRequest& request, const ACQ_TProducerFlags& flags) {
  // The index must lie below number, so a producer with number 0 refuses every request. The three
  // choices must each be in the matching list.
  const bool base = request.index < flags.number && ACQ_ListHas(flags.compressions, request.compression) &&
                    ACQ_ListHas(flags.transfertypes, request.transfertype) &&
                    ACQ_ListHas(flags.interleavings, request.interleaving);
  if (!base || request.parameters.IsEmpty()) return base;
  static const struct {
    const char* key;
    QX_TUInt8 bit;
  } needs[] = {
      {"PlaneSelection", 0x01}, {"RectSelection", 0x02}, {"PPI", 0x08}, {"MSB", 0x20}, {"MaxBufferSize", 0x10}};
  // A parameter counts by its presence, not its value, and needs its capability bit: "PPI" needs
  // 0x08, so canflags 0x03 refuses it and 0x09 lets it pass. Keys outside the table are not judged
  // here.
  for (const auto& n : needs)
    if (request.parameters.HasKey(n.key) && !(flags.canflags & n.bit)) return false;
  return true;
}

bool ACQ_CheckLWMaskRequest(const ACQ_LWMaskRequest& request, const ACQ_TLWProducerFlags& flags) {
  // A mask request has no compression or interleaving to test. An index from ACQ_InitLWMaskRequest
  // can still fail here if clipid is not below number.
  return request.index < flags.number && ACQ_ListHas(flags.transfertypes, request.transfertype);
}

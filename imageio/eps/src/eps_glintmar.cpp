// The Glintmar flavour of EPS: separation lines, the colour preview, the CCITT operands, the
// ticket keys of the separations and the one-separation tickets of the plane producers.
#include <eps/eps_glintmar.h>

#include <acquire/acq_transfer.h>
#include <acquire/acq_types.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_typedefs.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tlist.h>

#include <cctype>

// Plugs a flavour into the generic EPS reader: a factory registered by name makes the plug-in, the
// plug-in makes a context plug-in, and both share one parameter object. While the file is scanned,
// ParseComment hands lines the flavour knows to that object, which collects separation lines,
// preview geometry, CCITT operands and the trim box. The context plug-in later turns these into
// tickets, one for the main image and one for the preview, so the scan must come first. The free
// functions at the ends of the file work from a filled ticket alone, reading back the separation
// keys that FillTicket stored.
QX_IMPLEMENT_CLASS(EPS_GLINTMAR_TFTD, FTD_TPlugin, &EPS_GLINTMAR_TFTD::InitialiseClass, FTD_IPlugin)
QX_IMPLEMENT_CLASS(EPS_GLINTMAR_TContextPlugin, FTD_TContextPlugin, nullptr, FTD_IContextPlugin)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;
// Operand lines read ahead after a procedure definition.
constexpr int kMaxOperandLines = 7;

// Compares byte by byte after tolower. The cast to unsigned char is needed because tolower is
// undefined for negative char values, which bytes above 127 can be.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// "%SepInfo", alone or followed by "[" and anything.
bool IsSeparationKeyword(const std::string& k) { return k.substr(0, k.find('[')) == "%SepInfo"; }

QX_TArray Strings(const std::vector<std::string>& v) {
  QX_TArray a;
  for (const std::string& s : v) a.Append(QX_TAny(QX_TString(s.c_str())));
  return a;
}
// Stores the values as a QX_TArray, the first of the two containers that IntegersOf accepts when
// the ticket is read back.
QX_TArray Integers(const std::vector<std::int32_t>& v) {
  QX_TArray a;
  for (std::int32_t i : v) a.Append(QX_TAny(QX_TInt32{i}));
  return a;
}

// The integers of an array- or list-valued key; false when the key is absent or of another kind.
bool IntegersOf(const IOB_TImageTicket& t, const char* key, std::vector<QX_TInt64>& out) {
  // Cleared before the lookup, so a failed call leaves an empty vector instead of the caller's old
  // values.
  out.clear();
  const QX_TAny* v = t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(key) : nullptr;
  if (!v) return false;
  if (const auto* a = static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray"))) {
    // The array may start at an index other than zero, so the loop counts from zero and adds the
    // lower bound.
    for (QX_TInt32 i = 0; i < a->GetCount(); ++i) out.push_back(ACQ_IntegerOf((*a)[a->GetLowerBound() + i]));
    return true;
  }
  if (const auto* l = static_cast<const QX_TList*>(v->DynamicCast("QX_TList"))) {
    for (QX_TUInt32 i = 0; i < l->GetCount(); ++i) out.push_back(ACQ_IntegerOf(l->GetAt(i)));
    return true;
  }
  return false;
}

}  // namespace

namespace {
const QX_TAny* KeyOf(const IOB_TImageTicket& t, const char* key) {
  return t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(key) : nullptr;
}
}  // namespace

// Succeeds when both keys are present as an array or list. It doesn't compare their lengths, so a
// caller must check its index against both vectors. If the offsets fail, sizes is left untouched.
bool EPS_GLINTMAR_PlaneSections(const IOB_TImageTicket& ticket, std::vector<QX_TInt64>& offsets,
                                std::vector<QX_TInt64>& sizes) {
  return IntegersOf(ticket, "EPS.Vorn.Offsets", offsets) && IntegersOf(ticket, "EPS.Vorn.Sizes", sizes);
}

// ---- Parameters ----------------------------------------------------------------------------

std::uint32_t EPS_GLINTMAR_TParam::GetCCITTRowSize() const {
  // Worked out in 64 bits and clamped to UINT32_MAX, so a huge column count can't wrap to a small
  // row. The mask clears the low three bits: 100 columns at 1 bit give 107, then 104, a whole
  // number of bytes counted in bits. Zero columns or bits give 0.
  const std::uint64_t columns = StoredColumns(), bits = StoredBitsPerPlane();
  if (!columns || !bits) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(((columns + 7) * bits) & ~std::uint64_t{7}, UINT32_MAX));
}

// With no ink or one ink the answer is fixed at true; the base class decides from two inks
// upwards.
bool EPS_GLINTMAR_TParam::IsInverted() { return GetNrInks() < 2 ? true : EPS_TParam::IsInverted(); }

// A preview counts when it has rows, columns and 3 or 4 samples; any other sample count has
// encoding 0 and is treated as no preview.
bool EPS_GLINTMAR_TParam::HasAlternateImage() const {
  return previewRows && previewColumns && GetPreviewChannelEncoding() != 0;
}

std::int32_t EPS_GLINTMAR_TParam::GetPreviewChannelEncoding() const {
  return previewSamples == 3 ? 10 : previewSamples == 4 ? 11 : 0;
}

// Appends to both vectors in step and returns the total size of names, so the caller must pass
// empty vectors for the result to be the ink count. Sample counts other than 3 and 4 add nothing.
std::uint32_t EPS_GLINTMAR_TParam::GetPreviewInks(std::vector<std::string>& names,
                                                  std::vector<std::string>& types) const {
  static const char* const kRgb[] = {"red", "green", "blue"};
  static const char* const kCmyk[] = {"cyan", "magenta", "yellow", "black"};
  if (previewSamples == 3)
    for (const char* n : kRgb) names.emplace_back(n), types.emplace_back("display");
  if (previewSamples == 4)
    for (const char* n : kCmyk) names.emplace_back(n), types.emplace_back("process");
  return static_cast<std::uint32_t>(names.size());
}

void EPS_GLINTMAR_TParam::AddSeparationLine(const std::string& line) {
  // Offsets and lengths come from the file: a negative one names no data either.
  if (EPS_ParseIntToken(line, 9) > 0 && EPS_ParseIntToken(line, 10) > 0) separations.push_back(line);
}

// Builds a list parallel to inks from one token of the stored lines, matching token 1 against the
// ink names without regard to case. It starts with one zero per line and grows when a match lies
// further on: lines for cyan and black with inks cyan, magenta, black give {c, 0, k}. A line with
// an unknown name keeps its zero slot, so the result can differ in length from inks. A repeated
// name overwrites the earlier value.
std::vector<std::int32_t> EPS_GLINTMAR_TParam::Separations(const std::vector<std::string>& inks, int token) const {
  std::vector<std::int32_t> out(separations.size(), 0);
  for (const std::string& line : separations) {
    std::string name;
    EPS_CopyToken(line, 1, name);
    for (std::size_t i = 0; i < inks.size(); ++i) {
      if (!SameIgnoringCase(name, inks[i])) continue;
      if (i >= out.size()) out.resize(i + 1, 0);
      out[i] = EPS_ParseIntToken(line, token);
      break;
    }
  }
  return out;
}

// Tokens 9 and 10 are the ones AddSeparationLine required to be positive, so a zero in either
// result means that no line matched that ink.
std::vector<std::int32_t> EPS_GLINTMAR_TParam::GetSeparationOffsets(const std::vector<std::string>& inks) const {
  return Separations(inks, 9);
}
std::vector<std::int32_t> EPS_GLINTMAR_TParam::GetSeparationSizes(const std::vector<std::string>& inks) const {
  return Separations(inks, 10);
}

void EPS_GLINTMAR_TParam::SetCCITTFromOperands(const std::vector<std::string>& lines) {
  const std::size_t n = lines.size();
  // The operands are counted from the end, as the last four lines: K, byte align, end of line, end
  // of block. Earlier lines are ignored, and with fewer than four nothing is set.
  if (n < 4) return;
  const std::string& kLine = lines[n - 4];
  // The K line must carry zeros in its second and third tokens, as in "-1 0 0"; otherwise the
  // parameters stay as they were.
  if (EPS_ParseIntToken(kLine, 1) != 0 || EPS_ParseIntToken(kLine, 2) != 0) return;
  const std::int32_t k = EPS_ParseIntToken(kLine, 0);
  SetCCITTK(k);
  SetCCITTEncodedByteAlign(EPS_ParseBoolToken(lines[n - 3], 0));
  SetCCITTEndOfLine(EPS_ParseBoolToken(lines[n - 2], 0));
  SetCCITTEndOfBlock(EPS_ParseBoolToken(lines[n - 1], 0));
  // K selects the scheme: -1 is pure two-dimensional Group 4, 0 is one-dimensional Group 3, and
  // any other value is taken as mixed Group 3.
  SetCompression(k == -1 ? "CCITT_Group4_T6" : k == 0 ? "CCITT_Group3" : "CCITT_Group3_T4");
}

// ---- The plug-in -----------------------------------------------------------------------------

EPS_GLINTMAR_TFTD::EPS_GLINTMAR_TFTD(const QX_TString& selection) : EPS_TFTD(selection) {
  LWQ_Trace(kMask, 4, "EPS_GLINTMAR_TFTD::EPS_GLINTMAR_TFTD(This = %p)\n", static_cast<void*>(this));
}

EPS_GLINTMAR_TFTD::~EPS_GLINTMAR_TFTD() {
  LWQ_Trace(kMask, 4, "EPS_GLINTMAR_TFTD::~EPS_GLINTMAR_TFTD(This = %p)\n", static_cast<void*>(this));
}

// Hands a new object to its caller as a raw pointer; InitialiseClass registers this function as
// the factory for the name.
FTD_IPlugin* EPS_GLINTMAR_TFTD::Creator(const QX_TString& key) {
  LWQ_Trace(kMask, 4, "EPS_GLINTMAR_TFTD::Creator\n");
  return new EPS_GLINTMAR_TFTD(key);
}

bool EPS_GLINTMAR_TFTD::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of EPS_GLINTMAR_TFTD\n");
  FTD_RegisterPlugin(QX_TString("EPS_GLINTMAR_TFTD"), &EPS_GLINTMAR_TFTD::Creator);
  return true;
}

FTD_IContextPlugin* EPS_GLINTMAR_TFTD::CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                                           QX_TInt32 imageTypes, const QX_TList& plugins) {
  LWQ_Trace(kMask, 4, "EPS_GLINTMAR_TFTD::CreateContextPlugin(This = %p)\n", static_cast<void*>(this));
  // These flags belong to the plug-in, not the context, so they are reset here to keep one file's
  // state out of the next.
  onceEob = onceEba = onceEol = false;
  // The parameter object must be of this flavour: FillTicket and AlternateImageInfo static_cast
  // Params() to it without a check.
  return new EPS_GLINTMAR_TContextPlugin(this, url, buffer, level, imageTypes, plugins, new EPS_GLINTMAR_TParam());
}

// Looks ahead without consuming: the position is saved, up to kMaxOperandLines lines are
// collected, and the buffer is rewound. An empty line, an incomplete buffer, a binary marker or
// the data start line ends the list and isn't included, so the last line collected is the last
// operand.
std::vector<std::string> EPS_GLINTMAR_TFTD::ReadOperandLines(EPS_TBuffer& b) const {
  std::vector<std::string> lines;
  const std::uint32_t back = b.Position();
  while (static_cast<int>(lines.size()) < kMaxOperandLines && b.Position() < b.Size()) {
    const std::string line = b.ReadLine();
    if (line.empty() || b.IsIncomplete()) break;
    std::string first;
    EPS_CopyToken(line, 0, first);
    if (first == "%%BeginBinary:" || first == "%%BeginBinary") break;
    if (!dataStart.empty() && line == dataStart) break;
    lines.push_back(line);
  }
  // The main scan reads these lines again.
  b.Rewind(back);
  return lines;
}

int EPS_GLINTMAR_TFTD::ParseComment(EPS_TBuffer& b, EPS_TParam& base, const std::string& line, const std::string& k) {
  // The base class sees the line first, and a nonzero result ends the matter before the flavour's
  // own keywords are tried.
  if (const int stop = EPS_TFTD::ParseComment(b, base, line, k)) return stop;
  EPS_GLINTMAR_TParam* p = dynamic_cast<EPS_GLINTMAR_TParam*>(&base);
  if (!p) return 0;
  if (IsSeparationKeyword(k)) {
    p->AddSeparationLine(line);
  } else if (k == "%%StartPreview") {
    p->SetPreviewColumns(EPS_ParseIntToken(line, 1));
    p->SetPreviewRows(EPS_ParseIntToken(line, 2));
    // Turns total bits per pixel into 8-bit samples: 24 gives 3 and 32 gives 4. The remainder
    // keeps the value below 32.
    p->SetPreviewSamples((EPS_ParseIntToken(line, 3) / 8) % 32);
    p->SetPreviewOffset(b.AbsolutePosition());
  } else if (k == "%%EndPreview") {
    const std::uint32_t at = b.AbsolutePosition();
    // The comparison stops the unsigned subtraction from wrapping when the end isn't past the
    // recorded start; the length is then 0.
    p->SetPreviewLength(at > p->GetPreviewOffset() ? at - p->GetPreviewOffset() : 0);
  } else if (line.compare(0, 10, "} bind def") == 0) {
    p->SetCCITTFromOperands(ReadOperandLines(b));
  } else if (k == "%VornTrimBoundingBox:") {
    // Box values are in PostScript points, 72 to the inch, so 144 becomes 2 inches.
    p->SetTrimLeft(EPS_ParseNumberToken(line, 1) / 72, false);
    p->SetTrimTop(EPS_ParseNumberToken(line, 2) / 72, false);
    p->SetTrimWidth(EPS_ParseNumberToken(line, 3) / 72, false);
    p->SetTrimHeight(EPS_ParseNumberToken(line, 4) / 72, false);
  }
  return 0;
}

// ---- The context plug-in -----------------------------------------------------------------------

EPS_GLINTMAR_TContextPlugin::EPS_GLINTMAR_TContextPlugin(EPS_GLINTMAR_TFTD* plugin, const QX_TURL& url,
                                                         const IOB_IBuffer& buffer, QX_TInt32 level,
                                                         QX_TInt32 imageTypes, const QX_TList& plugins,
                                                         EPS_GLINTMAR_TParam* given)
    : EPS_TContextPlugin(plugin, url, buffer, level, imageTypes, plugins, given) {
  LWQ_Trace(kMask, 4, "EPS_GLINTMAR_TContextPlugin::EPS_GLINTMAR_TContextPlugin(This = %p)\n",
            static_cast<void*>(this));
}

EPS_GLINTMAR_TContextPlugin::~EPS_GLINTMAR_TContextPlugin() {
  LWQ_Trace(kMask, 4, "EPS_GLINTMAR_TContextPlugin::~EPS_GLINTMAR_TContextPlugin(This = %p)\n",
            static_cast<void*>(this));
}

QX_TInt32 EPS_GLINTMAR_TContextPlugin::FillTicket(IOB_TImageTicket& t, QX_TInt32 level) {
  {
    // The plain fill empties the ticket, and with it the detection's plug-in queue kept in its
    // extended information; the queue is put back, so that detection asks for the preview
    // that follows the main image.
    std::unique_ptr<QX_TAny> queue;
    // Copied by value, because the pointer found here would not survive the base fill that empties
    // the ticket.
    if (const QX_TAny* q = t.ExtendedInfoDict ? t.ExtendedInfoDict->Find("ftd_plugins") : nullptr)
      queue = std::make_unique<QX_TAny>(*q);
    EPS_TContextPlugin::FillTicket(t, level);
    if (queue && Params().HasAlternateImage()) {
      if (!t.ExtendedInfoDict) t.ExtendedInfoDict = std::make_unique<QX_TDict>();
      t.ExtendedInfoDict->Set("ftd_plugins", *queue);
    }
  }
  if (level <= IOB_TImageTicket::kBasicInfo) return 0;
  const EPS_GLINTMAR_TParam& p = static_cast<const EPS_GLINTMAR_TParam&>(Params());
  const std::vector<std::string>& inks = p.GetInkNames();
  const std::vector<std::int32_t> offsets = p.GetSeparationOffsets(inks), sizes = p.GetSeparationSizes(inks);
  // The separation keys are written when there is exactly one entry per ink. Three inks with lines
  // for the first two give two entries, so the ticket stays without them; lines for the first and
  // third give three, the middle one zero.
  if (offsets.empty() || sizes.size() != offsets.size() || inks.size() != offsets.size()) return 0;
  if (!t.ExtendedInfoDict) t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  QX_TDict& x = *t.ExtendedInfoDict;
  x.Set("EPS.Vorn.Offsets", QX_TAny(Integers(offsets)));
  x.Set("EPS.Vorn.Sizes", QX_TAny(Integers(sizes)));
  x.Set("EPS.Interleave", QX_TAny(QX_TInt32{3}));
  return 0;
}

// Describes the preview instead of the main image, filling the ticket in stages and returning as
// soon as the requested level is reached. The ticket is cleared first, so nothing of the main
// image remains in it.
QX_TInt32 EPS_GLINTMAR_TContextPlugin::AlternateImageInfo(IOB_TImageTicket& t, QX_TInt32 level) {
  EPS_GLINTMAR_TParam& p = static_cast<EPS_GLINTMAR_TParam&>(Params());
  t.Clear();
  t.FillLevel = level;
  t.FileFormat = QX_TString("EPS");
  std::string creator = p.GetCreator();
  // Reduces the creator to its first word: "(Writer 2.0)" becomes "Writer". A word longer than
  // EPS_kMaxText is dropped whole, not cut.
  if (!creator.empty() && creator[0] == '(') creator.erase(0, 1);
  creator = creator.substr(0, creator.find(' '));
  if (creator.size() > EPS_kMaxText) creator.clear();
  t.FileFormatVersion = QX_TString((p.GetEPSFVersion() + " " + creator).c_str());
  if (level <= IOB_TImageTicket::kFileType) return 0;
  t.ImageProcessor = QX_TString("EPS_TFactory");
  t.ImageSubtype = 1;
  if (level <= IOB_TImageTicket::kImageProcessor) return 0;
  t.ImageType = 1;
  t.MeasurementUnits = 3;
  t.VRealSize = p.GetVRealSize();
  t.HRealSize = p.GetHRealSize();
  t.AlphaPlane = 0;
  t.Rotation = 0;
  t.NrPages = 1;
  t.RelatedIndex = LinkedRelatedIndex(t);
  t.SetODLLevel(1);
  t.SetAcquireLevel(3);
  // The preview covers the same real size as the main image, so its resolution follows from its
  // own rows and columns: 720 rows over a size of 10 give 72. A size of zero gives 0 instead of a
  // division by zero.
  t.VResolution = t.VRealSize > 0 ? p.GetPreviewRows() / t.VRealSize : 0;
  t.HResolution = t.HRealSize > 0 ? p.GetPreviewColumns() / t.HRealSize : 0;
  t.ChannelEncoding = p.GetPreviewChannelEncoding();
  std::vector<std::string> names, types;
  const std::uint32_t inks = p.GetPreviewInks(names, types);
  t.NrInks = static_cast<QX_TUInt16>(inks);
  t.NrRows = p.GetPreviewRows();
  t.NrColumns = p.GetPreviewColumns();
  if (level <= IOB_TImageTicket::kBasicInfo) return 0;
  if (!t.ExtendedInfoDict) t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  QX_TDict& x = *t.ExtendedInfoDict;
  if (inks) {
    x.Set("Ink.Names", QX_TAny(Strings(names)));
    x.Set("Ink.Types", QX_TAny(Strings(types)));
  }
  // At least one plane is reported, even when the sample count yields no inks.
  x.Set("NrPlanes", QX_TAny(static_cast<QX_TUInt8>(inks ? inks : 1)));
  x.Set("BitsPerPlane", QX_TAny(QX_TUInt8{8}));
  x.Set("ImageData", QX_TAny(IOB_TTag(QX_TUInt64{p.GetPreviewOffset()}, QX_TUInt64{p.GetPreviewLength()})));
  x.Set("EPS.TypeCoding", QX_TAny(QX_TInt32{2}));
  x.Set("EPS.Interleave", QX_TAny(QX_TInt32{1}));
  return 0;
}

// Returns a new ticket that the caller owns. Without separation sections, or with a plane outside
// either list, it is an unaltered full copy; otherwise the copy is narrowed to that one plane's
// data.
IOB_TImageTicket* EPS_GLINTMAR_PlaneTicket(const IOB_TImageTicket& ticket, QX_TInt32 plane) {
  auto copy = std::make_unique<IOB_TImageTicket>(ticket, IOB_TImageTicket::kFullInfo);
  std::vector<QX_TInt64> offsets, sizes;
  if (!EPS_GLINTMAR_PlaneSections(ticket, offsets, sizes) || plane < 0 ||
      static_cast<std::size_t>(plane) >= offsets.size() || static_cast<std::size_t>(plane) >= sizes.size())
    return copy.release();
  const QX_TInt64 offset = offsets[static_cast<std::size_t>(plane)];
  const QX_TInt64 size = sizes[static_cast<std::size_t>(plane)];
  copy->NrInks = 0;
  // A separation of one bit per pixel is a bitmap; deeper planes (a planar file of grey plates)
  // keep the image's encoding, as a bitmap's inversion would turn their values over.
  const QX_TAny* bits = KeyOf(ticket, "BitsPerPlane");
  if (!bits || ACQ_IntegerOf(*bits) <= 1) copy->ChannelEncoding = 1;
  QX_TDict& x = copy->ExtendedInfo();
  // Negative values are raised to 0 before the unsigned conversion, which would otherwise make
  // them enormous.
  x.Set("ImageData", QX_TAny(IOB_TTag(QX_TUInt64(offset > 0 ? offset : 0), QX_TUInt64(size > 0 ? size : 0))));
  x.Set("NrPlanes", QX_TAny(QX_TUInt8{1}));
  x.Set("EPS.Inverted", QX_TAny(QX_TBool(true)));
  // These keys describe the whole set of inks and no longer fit a single plane. With the section
  // keys gone, calling this function on the result gives a plain copy.
  for (const char* key : {"Ink.Names", "Ink.Types", "EPS.Interleave", "EPS.Vorn.Offsets", "EPS.Vorn.Sizes"})
    x.Remove(key);
  return copy.release();
}

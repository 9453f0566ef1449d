// The Tarno flavour of EPS: its comments, its colour-mode rule and its ticket fill.
#include <eps/eps_tarno.h>

#include <acquire/acq_transfer.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_typedefs.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_tarray.h>

// Extends the Photoshop flavour with further comments for compression, CCITT settings, preview
// data and trim boxes, and with its own rules for inversion and inks. The plug-in lets the
// Photoshop parser handle each comment first and then stores its own values in the same parameter
// object. The context plug-in relies on its parent for scanning and for the basic ticket. It then
// applies the colour mode again and rewrites the ticket entries that depend on the ink count.
QX_IMPLEMENT_CLASS(EPS_TARNO_TFTD, FTD_TPlugin, &EPS_TARNO_TFTD::InitialiseClass, FTD_IPlugin)
QX_IMPLEMENT_CLASS(EPS_TARNO_TContextPlugin, FTD_TContextPlugin, nullptr, FTD_IContextPlugin)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;

bool IsCCITT(const std::string& c) { return c == "CCITT_Group3" || c == "CCITT_Group3_T4" || c == "CCITT_Group4_T6"; }

QX_TArray Strings(const std::vector<std::string>& v) {
  QX_TArray a;
  for (const std::string& s : v) a.Append(QX_TAny(QX_TString(s.c_str())));
  return a;
}

}  // namespace

// ---- Parameters ----------------------------------------------------------------------------

void EPS_TARNO_TParam::SetColorMode(std::int64_t mode) {
  EPS_PSD_TParam::SetColorMode(mode);
  // Runs after the parent call so that the standard set for mode 1 has the last word over any inks
  // set there.
  if (mode == 1) SetStandardInks(1, true);
}

void EPS_TARNO_TParam::ParseImageData(const std::string& line, std::string& dataStart) {
  EPS_PSD_TParam::ParseImageData(line, dataStart);
  // The fourth field of the line, counted from 0 at the key, replaces whatever depth the parent's
  // parse arrived at.
  SetBitsPerPlane(EPS_ParseIntToken(line, 3), true);
}

bool EPS_TARNO_TParam::IsInverted() {
  std::vector<double> v;
  // Once the data is CCITT and its decode text can be read, the answer is settled here and the
  // parent's rule is not asked.
  if (IsCCITT(GetCompression()) && DecodeCheck(v)) {
    // The decode text's first value, or its second for 1-bit data, against BlackIs1.
    const std::size_t at = GetBitsPerPlane() == 1 ? 1 : 0;
    // A missing value becomes -1, which matches neither case and so means not inverted. For 1-bit
    // data with decode values 1 and 0, the second value 0 gives inverted when BlackIs1 is false
    // and not inverted when it is true.
    const double d = at < v.size() ? v[at] : -1;
    return (d == 0 && !GetCCITTBlackIs1()) || (d == 1 && GetCCITTBlackIs1());
  }
  return EPS_PSD_TParam::IsInverted();
}

// ---- The plug-in -----------------------------------------------------------------------------

EPS_TARNO_TFTD::EPS_TARNO_TFTD(const QX_TString& selection) : EPS_PSD_TFTD(selection) {
  LWQ_Trace(kMask, 4, "EPS_TARNO_TFTD::EPS_TARNO_TFTD(This = %p)\n", static_cast<void*>(this));
}

EPS_TARNO_TFTD::~EPS_TARNO_TFTD() {
  LWQ_Trace(kMask, 4, "EPS_TARNO_TFTD::~EPS_TARNO_TFTD(This = %p)\n", static_cast<void*>(this));
}

FTD_IPlugin* EPS_TARNO_TFTD::Creator(const QX_TString& key) {
  LWQ_Trace(kMask, 4, "EPS_TARNO_TFTD::Creator\n");
  return new EPS_TARNO_TFTD(key);
}

bool EPS_TARNO_TFTD::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of EPS_TARNO_TFTD\n");
  FTD_RegisterPlugin(QX_TString("EPS_TARNO_TFTD"), &EPS_TARNO_TFTD::Creator);
  return true;
}

FTD_IContextPlugin* EPS_TARNO_TFTD::CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                                        QX_TInt32 imageTypes, const QX_TList& plugins) {
  LWQ_Trace(kMask, 4, "EPS_TARNO_TFTD::CreateContextPlugin(This = %p)\n", static_cast<void*>(this));
  // The parent's version is not called, because it would build the context with the Photoshop
  // parameter class, and FillTicket below casts to this flavour's own.
  FTD_IContextPlugin* made =
      new EPS_TARNO_TContextPlugin(this, url, buffer, level, imageTypes, plugins, new EPS_TARNO_TParam());
  // The once-flags are cleared after the scan, so the next file starts afresh.
  onceEob = onceEba = onceEol = false;
  return made;
}

int EPS_TARNO_TFTD::ParseComment(EPS_TBuffer& b, EPS_TParam& base, const std::string& line, const std::string& k) {
  if (const int stop = EPS_PSD_TFTD::ParseComment(b, base, line, k)) return stop;
  std::string text;
  if (k == "%QXImageCompression:") {
    // The whole rest of the line must match one of the names exactly, including letter case; any
    // other text marks the file as not acquirable.
    EPS_CopyRest(line, 1, text);
    if (text == "None")
      base.SetCompression("NoCompress");
    else if (text == "LZW" || text == "Flate")
      base.SetCompression(text);
    else if (text == "CCITT")
      base.SetCompression("CCITT_Group4_T6");
    else
      base.SetNotAcquirable();
  } else if (k == "%QXCompressionCCITT:") {
    const std::int32_t kk = EPS_ParseIntToken(line, 1);
    base.SetCCITTK(kk);
    // Only -1 selects Group 4 and only 0 plain Group 3; any other value, such as 2, gives the T4
    // form.
    base.SetCompression(kk == -1 ? "CCITT_Group4_T6" : kk == 0 ? "CCITT_Group3" : "CCITT_Group3_T4");
    base.SetCCITTEndOfLine(EPS_ParseBoolToken(line, 2));
    base.SetCCITTEncodedByteAlign(EPS_ParseBoolToken(line, 3));
    // The divisions below use the ink count and depth known at this moment, so comments that set
    // them have to come earlier in the file. A written 32000 with 4 inks of 8 bits becomes 8000
    // and then 1000; a count of zero skips its division.
    std::int64_t rowSize = EPS_ParseIntToken(line, 4);
    base.SetCCITTEndOfBlock(EPS_ParseBoolToken(line, 5));
    base.SetCCITTBlackIs1(EPS_ParseBoolToken(line, 6));
    // The row size is written for all inks and bits together.
    if (const std::uint32_t inks = base.GetNrInks()) rowSize /= inks;
    if (const std::uint8_t bits = base.GetBitsPerPlane()) rowSize /= bits;
    base.SetCCITTRowSize(rowSize);
  } else if (k == "%QXPreviewImageData:") {
    base.ParseImageData(line, dataStart);
  } else if (k == "%CreoScannerTrimRect:") {
    base.SetTrimLeft(EPS_ParseIntToken(line, 1), true);
    base.SetTrimTop(EPS_ParseIntToken(line, 2), true);
    base.SetTrimWidth(EPS_ParseIntToken(line, 3), true);
    base.SetTrimHeight(EPS_ParseIntToken(line, 4), true);
  } else if (k == "%VornTrimBoundingBox:") {
    // PostScript points become inches, 72 to the inch, so 144 is stored as 2. The false flag goes
    // with these converted values, while the whole numbers of the rectangle above are passed with
    // true.
    base.SetTrimLeft(EPS_ParseNumberToken(line, 1) / 72, false);
    base.SetTrimTop(EPS_ParseNumberToken(line, 2) / 72, false);
    base.SetTrimWidth(EPS_ParseNumberToken(line, 3) / 72, false);
    base.SetTrimHeight(EPS_ParseNumberToken(line, 4) / 72, false);
  }
  return 0;
}

// ---- The context plug-in -----------------------------------------------------------------------

EPS_TARNO_TContextPlugin::EPS_TARNO_TContextPlugin(EPS_TARNO_TFTD* plugin, const QX_TURL& url,
                                                   const IOB_IBuffer& buffer, QX_TInt32 level, QX_TInt32 imageTypes,
                                                   const QX_TList& plugins, EPS_TARNO_TParam* given)
    : EPS_PSD_TContextPlugin(plugin, url, buffer, level, imageTypes, plugins, given) {
  LWQ_Trace(kMask, 4, "EPS_TARNO_TContextPlugin::EPS_TARNO_TContextPlugin(This = %p)\n", static_cast<void*>(this));
}

EPS_TARNO_TContextPlugin::~EPS_TARNO_TContextPlugin() {
  LWQ_Trace(kMask, 4, "EPS_TARNO_TContextPlugin::~EPS_TARNO_TContextPlugin(This = %p)\n", static_cast<void*>(this));
}

QX_TInt32 EPS_TARNO_TContextPlugin::FillTicket(IOB_TImageTicket& t, QX_TInt32 level) {
  EPS_PSD_TContextPlugin::FillTicket(t, level);
  // Ink data is not part of the lowest levels, so the ticket stays as the parent filled it.
  if (level <= IOB_TImageTicket::kImageProcessor) return 0;
  EPS_TARNO_TParam& p = static_cast<EPS_TARNO_TParam&>(Params());
  // The colour mode again: it may replace the inks by the mode's standard set or empty them.
  p.SetColorMode(p.GetColorMode());
  // Must be read after the colour mode is applied, which can change the count; the encoding and
  // the ink lists below have to describe the same set.
  const std::uint32_t inks = p.GetNrInks();
  t.ChannelEncoding = p.GetChannelEncoding(inks);
  t.NrInks = static_cast<QX_TUInt16>(p.GetNrInks());
  if (level <= IOB_TImageTicket::kBasicInfo) return 0;
  if (!t.ExtendedInfoDict) t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  QX_TDict& x = *t.ExtendedInfoDict;
  if (t.NrInks) {
    x.Set("Ink.Names", QX_TAny(Strings(p.GetInkNames())));
    x.Set("Ink.Types", QX_TAny(Strings(p.GetInkTypes())));
  } else {
    // The parent's fill may have entered names for inks that the colour mode has since emptied, so
    // the keys are taken out rather than left stale.
    x.Remove("Ink.Names");
    x.Remove("Ink.Types");
  }
  // This and the row size are corrected only if the key is already there. An image without inks
  // still counts as one plane.
  if (x.HasKey("NrPlanes")) x.Set("NrPlanes", QX_TAny(static_cast<QX_TUInt8>(t.NrInks ? t.NrInks : 1)));
  if (x.HasKey("EPS.CCITT.RowSize"))
    x.Set("EPS.CCITT.RowSize", QX_TAny(QX_TInt32(static_cast<QX_TInt32>(p.GetNrColumns()))));
  return 0;
}

// Detection of Scitex DCS masters: the plates are the entries of the "/HRFileNameType" array,
// and the master may state the pixel and point size of its plates.
#include <dcs/dcs.h>

#include <eps/eps_exceptions.h>
#include <ftd/ftd_plugin.h>
#include <reuse/lwq_messages.h>

#include <cstdlib>

// Reads a Scitex master by scanning its lines into a parameter object, with one separation added
// for each plate entry. CreateContextPlugin readies the master's URL and the name search, then
// builds a context that holds the plug-in and a fresh DCS_SCITEX_TParam. ParseComment takes one
// line at a time and relies on inList, kept in the plug-in between calls, to tell array entries
// from size keywords.
QX_IMPLEMENT_CLASS(DCS_SCITEX_TFTD, DCS_TFTD, &DCS_SCITEX_TFTD::InitialiseClass, FTD_IPlugin)
QX_IMPLEMENT_CLASS(DCS_SCITEX_TContextPlugin, FTD_TContextPlugin, nullptr, FTD_IContextPlugin)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// A size stated in the master: a count of pixels that does not fit 32 bits is no size.
std::uint32_t PixelCount(const std::string& line) {
  const long long n = EPS_ParseIntToken(line, 1);
  return n > 0 && n <= 0x7FFFFFFF ? static_cast<std::uint32_t>(n) : 0;
}

}  // namespace

DCS_SCITEX_TContextPlugin::DCS_SCITEX_TContextPlugin() = default;

FTD_IPlugin* DCS_SCITEX_TFTD::Creator(const QX_TString& key) { return new DCS_SCITEX_TFTD(key); }

bool DCS_SCITEX_TFTD::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of DCS_SCITEX_TFTD\n");
  FTD_RegisterPlugin(QX_TString("DCS_SCITEX_TFTD"), &DCS_SCITEX_TFTD::Creator);
  return true;
}

FTD_IContextPlugin* DCS_SCITEX_TFTD::CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                                         QX_TInt32 imageTypes, const QX_TList& plugins) {
  LWQ_Trace(kMask, 4, "DCS_SCITEX_TFTD::CreateContextPlugin(This = %p)\n", static_cast<void*>(this));
  // An array left open by an earlier master would otherwise make this one's lines count as plates.
  inList = false;
  PrepareMaster(url);
  // The destructor runs after the return expression, or when it throws, so the name search lasts
  // while the context is constructed.
  const struct Drop {
    DCS_TFTD& plugin;
    ~Drop() { plugin.DropNameSearch(); }
  } drop{*this};
  return new DCS_SCITEX_TContextPlugin(this, url, buffer, level, imageTypes, plugins, new DCS_SCITEX_TParam());
}

int DCS_SCITEX_TFTD::ParseComment(EPS_TBuffer& b, EPS_TParam& base, const std::string& line, const std::string& k) {
  if (const int stop = DCS_TFTD::ParseComment(b, base, line, k)) return stop;
  DCS_SCITEX_TParam& p = static_cast<DCS_SCITEX_TParam&>(base);
  if (k == "/HRFileNameType") {
    std::string second;
    EPS_CopyWord(line, 1, second);
    // Only a bracket on the keyword's own line opens the array.
    if (!second.empty() && second[0] == '[') inList = true;
    return 0;
  }
  if (k == "]") {
    inList = false;
    return 0;
  }
  // Lines in the array return here, so "/WidthPIX 99" among the plates sets no width.
  if (inList) {
    const std::size_t open = line.find('(');
    if (open == std::string::npos) return 0;
    // "  (plate_Cyan.eps!plate" gives "plate_Cyan.eps": the text after the parenthesis, at most
    // 255 bytes, cut at the first "!".
    std::string name = line.substr(open + 1, 255);
    name = Trimmed(name.substr(0, name.find('!')));
    if (!NameSearch()) IOG_RAISE(EPS_EFTDNoMemory());
    name = DCS_PlateNameAsUtf8(name);
    // Every plate goes to the name search, whatever its path.
    const IOB_TReference ref = name.empty() ? IOB_TReference(QX_TURL(), 3, 0.0, 0.0) : FindPlate(Master(), name);
    // An empty scheme means no file was found. The separation is still added below, so later
    // plates keep their positions.
    if (ref.File().GetScheme().IsEmpty()) {
      LWQ_Log(("DCS_Scitex_TFTD: Unknown separation: " + name).c_str());
      p.SetSeparationMissing();
    } else if (IsMasterItself(ref)) {
      LWQ_Log(("DCS_Scitex_TFTD: Separation is the master file itself: " + name).c_str());
      p.SetSeparationMissing();
    }
    // A Scitex master states no DCS version.
    p.AddSeparation(ref, std::string(), std::string());
    return 0;
  }
  if (k == "/WidthPIX") {
    p.SetWidthPixels(PixelCount(line));
  } else if (k == "/HeightPIX") {
    p.SetHeightPixels(PixelCount(line));
  } else if (k == "/WidthPNT" || k == "/HeightPNT") {
    const double v = std::strtod(Trimmed(line.substr(k.size())).c_str(), nullptr);
    // Text that is no number reads as 0 and is dropped. Height is the first argument below, and
    // the side not stated is passed as 0.
    if (v > 0 && v < 1e7) {
      if (k == "/WidthPNT")
        p.SetBoundingBoxSize(0, v, true);
      else
        p.SetBoundingBoxSize(v, 0, true);
    }
  }
  return 0;
}

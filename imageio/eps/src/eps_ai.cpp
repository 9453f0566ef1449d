// The host illustration program's documents: comments, program version and ticket fill.
#include <eps/eps_ai.h>

#include <acquire/acq_transfer.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_typedefs.h>
#include <reuse/lwq_messages.h>

#include <cctype>
#include <cstring>

// Turns the header comments of illustration documents into image ticket entries, on top of the
// general EPS plug-in. The plug-in makes each context with a fresh parameter object, and
// ParseComment stores creator, file format version and bounding box in such an object. ImageInfo
// checks the first bytes and either hands out an embedded preview or calls FillTicket, which reads
// the stored parameters back. The comments must have been scanned by then, or the ticket cannot
// name a version.
QX_IMPLEMENT_CLASS(EPS_AI_TFTD, FTD_TPlugin, &EPS_AI_TFTD::InitialiseClass, FTD_IPlugin)
QX_IMPLEMENT_CLASS(EPS_AI_TContextPlugin, FTD_TContextPlugin, nullptr, FTD_IContextPlugin)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;

// "%AI5_FileFormat" versions and the program versions that wrote them.
struct VersionRow {
  const char* format;
  const char* program;
};
constexpr VersionRow kVersions[] = {{"4.0", "8.0"}, {"3.0", "7.0"},   {"2.1", "6.0.1"}, {"2.0", "6.0"},
                                    {"2.5", "5.5"}, {"1.2", "5.0.1"}, {"1.1", "5.0"}};

}  // namespace

// ---- Parameters ----------------------------------------------------------------------------

std::string EPS_AI_TParam::GetApplicationVersion() {
  // The match is on the whole text: "3.0" gives "7.0", while "3" matches no row and falls through
  // to the creator comment. A hit leaves applicationVersion as it was.
  for (const VersionRow& row : kVersions)
    if (fileFormatVersion == row.format) return row.program;
  // Cutting the creator at this word makes the version token 1 whatever comes before it: "Adobe
  // Illustrator(R) 9.0" becomes "Illustrator(R) 9.0" and yields "9.0".
  const std::size_t at = GetCreator().find("Illustrator");
  if (at == std::string::npos) return std::string();
  EPS_CopyWord(GetCreator().substr(at), 1, applicationVersion);
  // Keeps only leading digits and dots, so "9.0)" becomes "9.0" and a word starting with a letter
  // becomes empty. The cast is needed because isdigit is undefined for negative char values.
  std::size_t n = 0;
  while (n < applicationVersion.size() &&
         (std::isdigit(static_cast<unsigned char>(applicationVersion[n])) || applicationVersion[n] == '.'))
    ++n;
  applicationVersion.resize(n);
  return applicationVersion;
}

void EPS_AI_TParam::SetFileFormatVersion(const char* text) {
  if (text) fileFormatVersion = std::string(text).substr(0, EPS_kMaxText);
}

// ---- The plug-in -----------------------------------------------------------------------------

EPS_AI_TFTD::EPS_AI_TFTD(const QX_TString& selection) : EPS_TFTD(selection) {
  LWQ_Trace(kMask, 4, "EPS_AI_TFTD::EPS_AI_TFTD(This = %p)\n", static_cast<void*>(this));
}

EPS_AI_TFTD::~EPS_AI_TFTD() { LWQ_Trace(kMask, 4, "EPS_AI_TFTD::~EPS_AI_TFTD(This = %p)\n", static_cast<void*>(this)); }

FTD_IPlugin* EPS_AI_TFTD::Creator(const QX_TString& key) {
  LWQ_Trace(kMask, 4, "EPS_AI_TFTD::Creator\n");
  return new EPS_AI_TFTD(key);
}

bool EPS_AI_TFTD::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of EPS_AI_TFTD\n");
  FTD_RegisterPlugin(QX_TString("EPS_AI_TFTD"), &EPS_AI_TFTD::Creator);
  return true;
}

FTD_IContextPlugin* EPS_AI_TFTD::CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                                     QX_TInt32 imageTypes, const QX_TList& plugins) {
  LWQ_Trace(kMask, 4, "EPS_AI_TFTD::CreateContextPlugin(This = %p)\n", static_cast<void*>(this));
  // These flags live in the plug-in, not in the context, so marks left by one document would carry
  // over to the next without this reset.
  onceEob = onceEba = onceEol = false;
  return new EPS_AI_TContextPlugin(this, url, buffer, level, imageTypes, plugins, new EPS_AI_TParam());
}

int EPS_AI_TFTD::ParseComment(EPS_TBuffer& b, EPS_TParam& base, const std::string& line, const std::string& k) {
  // A header without an EPSF version would stop the plain scan: documents are read on.
  EPS_TFTD::ParseComment(b, base, line, k);
  EPS_AI_TParam* p = dynamic_cast<EPS_AI_TParam*>(&base);
  if (!p) return 0;
  std::string text;
  if (k == "%AI5_FileFormat") {
    EPS_CopyToken(line, 1, text);
    p->SetFileFormatVersion(text.c_str());
  } else if (p->GetCreator().empty() && k.compare(0, 10, "%%Creator:") == 0) {
    // The first creator wins. The key is 10 characters long, and token 0 of what follows starts
    // after the blanks, so the creator text is kept with the blanks inside it.
    const std::size_t at = line.find("%%Creator:");
    EPS_CopyRest(line.substr(at + 10), 0, text);
    p->SetCreator(text);
  } else if (k.compare(0, 14, "%%BoundingBox:") == 0) {
    // For "%%BoundingBox: 10 20 110 220" this passes 200 and 100, height before width. A missing
    // or non-numeric token reads as 0, so "(atend)" gives 0 by 0.
    const std::string rest = line.substr(line.find("%%BoundingBox:") + 14);
    const double llx = EPS_ParseIntToken(rest, 0), lly = EPS_ParseIntToken(rest, 1), urx = EPS_ParseIntToken(rest, 2),
                 ury = EPS_ParseIntToken(rest, 3);
    p->SetBoundingBoxSize(ury - lly, urx - llx, false);
  }
  return 0;
}

// ---- The context plug-in -----------------------------------------------------------------------

EPS_AI_TContextPlugin::EPS_AI_TContextPlugin(EPS_AI_TFTD* plugin, const QX_TURL& url, const IOB_IBuffer& buffer,
                                             QX_TInt32 level, QX_TInt32 imageTypes, const QX_TList& plugins,
                                             EPS_AI_TParam* given)
    : EPS_TContextPlugin(plugin, url, buffer, level, imageTypes, plugins, given) {
  LWQ_Trace(kMask, 4, "EPS_AI_TContextPlugin::EPS_AI_TContextPlugin(This = %p)\n", static_cast<void*>(this));
}

EPS_AI_TContextPlugin::~EPS_AI_TContextPlugin() {
  LWQ_Trace(kMask, 4, "EPS_AI_TContextPlugin::~EPS_AI_TContextPlugin(This = %p)\n", static_cast<void*>(this));
}

// Position 0 is the document and position 1 the preview of a file with a binary header; other
// positions are refused with 1.
QX_TInt32 EPS_AI_TContextPlugin::ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 position) {
  LWQ_Trace(kMask, 16,
            "EPS_AI_TContextPlugin::ImageInfo(This = %p, FillLevel = %d, Position = %d, ImageTypes = 0x%x)\n",
            static_cast<void*>(this), GetFillLevel(), position, GetImageTypes());
  IOB_TBuffer& b = GetBuffer();
  // Null for fewer than 4 bytes, so the comparisons below do not read past a short buffer.
  const std::uint8_t* head = b.Size() >= 4 ? b.PointerAt(0) : nullptr;
  if (Params().GetPostScriptOffset()) {
    static const std::uint8_t kMagic[] = {197, 208, 211, 198};
    if (!head || std::memcmp(head, kMagic, 4) != 0) return 1;
    if (position == 1) {
      const EPS_DosHeader& dos = DosHeader();
      if (dos.wmfOffset)
        return FTD_TCore::SetEmbeddedImage(ticket, GetImageTypes(), dos.wmfOffset, dos.wmfLength, 0, 1, 0, 0);
      if (dos.tiffOffset)
        return FTD_TCore::SetEmbeddedImage(ticket, GetImageTypes(), dos.tiffOffset, dos.tiffLength, 0, 1, 0, 0);
      return 1;
    }
    if (position != 0) return 1;
  } else if (!head || std::memcmp(head, "%!PS", 4) != 0 || position != 0) {
    return 1;
  }
  ticket.Clear();
  return FillTicket(ticket, GetFillLevel());
}

// The base class fills the ticket first; its format entries are replaced only when there is no
// EPSF version. The static cast relies on CreateContextPlugin having supplied an EPS_AI_TParam.
QX_TInt32 EPS_AI_TContextPlugin::FillTicket(IOB_TImageTicket& t, QX_TInt32 level) {
  EPS_TContextPlugin::FillTicket(t, level);
  EPS_AI_TParam& p = static_cast<EPS_AI_TParam&>(Params());
  if (!p.GetEPSFVersion().empty()) return 0;
  t.FileFormat = QX_TString("AI");
  std::string creator = p.GetCreator();
  // Works on a copy. EPS_CopyWord keeps parentheses, so "(Adobe Illustrator" would otherwise give
  // "(Adobe"; with version "9.0" the ticket now reads "9.0 Adobe".
  if (!creator.empty() && creator[0] == '(') creator.erase(0, 1);
  std::string word;
  EPS_CopyWord(creator, 0, word);
  t.FileFormatVersion = QX_TString((p.GetApplicationVersion() + " " + word).c_str());
  return 0;
}

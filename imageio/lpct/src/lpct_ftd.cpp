// Detection of the native raster family and the image tickets of CT, LP, LC, SLC and GRO files.
#include <lpct/lpct.h>

#include <ftd/ftd_core.h>
#include <ftd/ftd_magic.h>
#include <ftd/ftd_module.h>
#include <ioglue/iog_exceptions.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>
#include <iobase/iob_xmp_extractor.h>
#include <jobmeta/xmp_jobmeta.h>
#include <reuse/pfs.h>
#include <reuse/pfs_path.h>
#include <reuse/lwq_messages.h>

#include <tcms_base.h>
#include "tools/krnexit.h"
#include "libgro/gro_fontinfo.h"
#include "libgro/gro_ctable.h"
#include "libgro/grofio.h"
#include <tidb_base.h>
#include <iobase/iob_cfswrap.h>
#include <reuse/qx_messages.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// Recognises the native CT, LP, LC, SLC and GRO files by the two-byte code they start with and
// fills an image ticket from their headers. Class initialisation registers the rules, the
// extension map and a creator; the detector then builds a context object by code, whose ImageInfo
// reads as deep as the fill level asks. Index 0 describes the image itself; for CT, LP and GRO a
// higher index describes a directory entry, which becomes a reference to a file region that is
// detected anew. Contexts read through Bytes, which refuses ranges outside the buffer, and write
// dictionary values through Target. The colour-management session is held by the detector and
// started when an ink needs it.
LPCT_EXCEPTION_FAMILY(IOB_IMPLEMENT_EXCEPTION)

QX_IMPLEMENT_CLASS(LPCT_TContextFTD, FTD_TPlugin, &LPCT_TContextFTD::InitialiseClass, FTD_IPlugin)
// The context classes are registered under the detection core's context class, with the
// context interface of their own: the C++ helper base they share with other formats (which
// forwards the interface's operations) is no class of the registry's chain.
QX_IMPLEMENT_CLASS(LPCT_TContextPlugin, FTD_TContextPlugin, nullptr, FTD_IContextPlugin)
QX_IMPLEMENT_CLASS(CT_TContextPlugin, LPCT_TContextPlugin, nullptr, FTD_IContextPlugin)
QX_IMPLEMENT_CLASS(LP_TContextPlugin, LPCT_TContextPlugin, nullptr, FTD_IContextPlugin)
QX_IMPLEMENT_CLASS(LC_TContextPlugin, LPCT_TContextPlugin, nullptr, FTD_IContextPlugin)
QX_IMPLEMENT_CLASS(GRO_TContextPlugin, LPCT_TContextPlugin, nullptr, FTD_IContextPlugin)

namespace {

constexpr QX_TUInt32 kMask = 4;

// The raster header's fields by their names (offsets from the image base).
using namespace GRO_Field;

// Little-endian, so the file bytes 0x46 0x31 read as 0x3146, the form in which the codes are
// compared here. The caller must have checked that two bytes are there.
QX_TUInt32 U16(const QX_TUInt8* p) { return static_cast<QX_TUInt32>(p[0] | (p[1] << 8)); }
// Built from unsigned parts, because shifting a byte of 0x80 or more by 24 as a signed int would
// overflow. The bytes FF FF FF FF give -1.
QX_TInt32 I32(const QX_TUInt8* p) {
  return static_cast<QX_TInt32>(static_cast<QX_TUInt32>(p[0]) | (static_cast<QX_TUInt32>(p[1]) << 8) |
                                (static_cast<QX_TUInt32>(p[2]) << 16) | (static_cast<QX_TUInt32>(p[3]) << 24));
}
// The same bits as I32 taken as unsigned: FF FF FF FF gives 4294967295. Used for lengths and
// positions, which Bytes then checks.
QX_TUInt32 U32(const QX_TUInt8* p) { return static_cast<QX_TUInt32>(I32(p)); }

// The two bytes of each first code, and bytes 56 to 59 that must differ from 0x12345678's.
const char* const kLP[] = {"[0]=72",
                           "[1]=49",
                           "[56]!=120",
                           "[57]!=86",
                           "[58]!=52",
                           "[59]!=18",
                           "ftd_plugin=LPCT_TFTD",
                           "FileFormat=QX_LP",
                           "ImageProcessor=LPCT_TFactory",
                           nullptr};
// 73 and 49 are 0x49 and 0x31, the code 0x3149.
const char* const kCT[] = {"[0]=73",
                           "[1]=49",
                           "[56]!=120",
                           "[57]!=86",
                           "[58]!=52",
                           "[59]!=18",
                           "ftd_plugin=LPCT_TFTD",
                           "FileFormat=QX_CT",
                           "ImageProcessor=LPCT_TFactory",
                           nullptr};
// 71 and 49 make the code 0x3147, which shares its context class with SLC's 0x314B.
const char* const kLC[] = {"[0]=71",
                           "[1]=49",
                           "[56]!=120",
                           "[57]!=86",
                           "[58]!=52",
                           "[59]!=18",
                           "ftd_plugin=LPCT_TFTD",
                           "FileFormat=QX_LC",
                           "ImageProcessor=LPCT_TFactory",
                           nullptr};
// 75 and 49 make the code 0x314B. The same LC context serves it, but reads a shorter header with
// other offsets.
const char* const kSLC[] = {"[0]=75",
                            "[1]=49",
                            "[56]!=120",
                            "[57]!=86",
                            "[58]!=52",
                            "[59]!=18",
                            "ftd_plugin=LPCT_TFTD",
                            "FileFormat=QX_SLC",
                            "ImageProcessor=LPCT_TFactory",
                            nullptr};
// 70 and 49 make the code 0x3146. There is no ImageProcessor entry, in line with GRO's ImageInfo,
// which sets an empty one.
const char* const kGRO[] = {
    "[0]=70",         "[1]=49", "[56]!=120", "[57]!=86", "[58]!=52", "[59]!=18", "ftd_plugin=LPCT_TFTD",
    "FileFormat=GRO", nullptr};
// Both levels end with a null pointer instead of carrying a length, so a new rule list goes before
// the last entry and must itself end in nullptr.
const char* const* const kRules[] = {kLP, kCT, kLC, kSLC, kGRO, nullptr};

// Tests only the bit patterns of lead and continuation bytes. An empty string is valid. One bad
// byte makes the whole text invalid, so TextToString converts a text as a whole or not at all.
bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte announces: 0xC3 is 110 in its top bits
    // and gives 1, 0xE2 gives 2. A stray continuation byte such as 0x80 fits no pattern and gives
    // -1.
    const int n = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // Refuses a sequence cut off by the end: a lone 0xC3 has i = 0, n = 1 and size 1, so 1 >= 1
    // fails it, while C3 A9 has 1 >= 2 and passes. For n = 0 the added 1 keeps the last plain
    // character from being refused.
    if (n < 0 || i + static_cast<std::size_t>(n) >= s.size() + (n == 0 ? 1 : 0)) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) >> 6) != 2) return false;
    // Steps over the lead byte and its n continuation bytes to the next lead byte.
    i += static_cast<std::size_t>(n) + 1;
  }
  return true;
}

// Windows-1252 to UTF-8 (undefined bytes become U+FFFD).
std::string From1252(const std::string& s) {
  // Indexed by the byte minus 0x80; only 0x80 to 0x9F differ from Latin-1. The first entry, for
  // byte 0x80, is U+20AC.
  static const char32_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  for (unsigned char b : s) {
    // From 0xA0 up the code point equals the byte. Byte 0xE9 stays 0xE9 and is written as C3 A9;
    // byte 0x80 becomes 0x20AC and is written as E2 82 AC.
    const char32_t c = b < 0x80 ? b : b < 0xA0 ? high[b - 0x80] : b;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // Three bytes are enough here, because the largest value in the table is 0xFFFD; no
      // four-byte form is needed.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

// A header text: UTF-8 when it is valid UTF-8, else taken from the Windows-1252 code page.
QX_TString TextToString(const char* text, QX_TInt32 length) {
  // A null text gives an empty string, so callers need no test of their own.
  if (!text) return QX_TString("");
  std::string s;
  // A negative length means a zero-terminated text. Otherwise the text is a fixed-width field that
  // may fill its whole width without a terminator, so strnlen bounds the read.
  if (length < 0)
    s = text;
  else
    s.assign(text, strnlen(text, static_cast<std::size_t>(length)));
  return QX_TString((ValidUtf8(s) ? s : From1252(s)).c_str());
}

// ---- The detector ------------------------------------------------------------------------

LPCT_TContextFTD::LPCT_TContextFTD(const QX_TString& selection) : FTD_TPlugin(selection) {
  LWQ_Trace(kMask, 4, "LPCT_TContextFTD::LPCT_TContextFTD(this=%p,selection=%s)\n", static_cast<void*>(this),
            selection.ToUTF8());
}

namespace {

// The detectors holding a colour-management session: the kernel's exit ends theirs, so that no
// session outlives the kernel while a detector stays cached.
std::mutex gSessionsLock;
// A local static, so the set exists from the first call whatever the order of static
// initialisation. Callers must hold gSessionsLock while they use the reference.
std::set<LPCT_TContextFTD*>& Sessions() {
  static std::set<LPCT_TContextFTD*> sessions;
  return sessions;
}

// Runs as the kernel's exit handler. Detectors that have already released their session are no
// longer in the set, so a repeated run leaves them alone.
void EndSessions(std::intptr_t) {
  std::set<LPCT_TContextFTD*> open;
  {
    // The set is copied under the lock and walked without it: ReleaseCMS takes the same
    // non-recursive mutex and erases from the set, so walking the set itself would deadlock and
    // invalidate the iterator.
    const std::lock_guard<std::mutex> lock(gSessionsLock);
    open = Sessions();
  }
  for (LPCT_TContextFTD* d : open) d->ReleaseCMS();
}

}  // namespace

// Releasing here also takes this detector out of the session set; otherwise the exit handler would
// call a destroyed object.
LPCT_TContextFTD::~LPCT_TContextFTD() {
  LWQ_Trace(kMask, 4, "LPCT_TContextFTD::~LPCT_TContextFTD(this=%p)\n", static_cast<void*>(this));
  ReleaseCMS();
}

// Starts the session once per detector. A failed start leaves the flag false, so the next ink that
// needs the colour database tries again.
bool LPCT_TContextFTD::StartCMS() {
  if (cmsStarted) return true;
  cmsStarted = LPCT_TContextPlugin::InitCMS();
  if (cmsStarted) {
    // The detector enters the set only after a successful start, so the set holds detectors with a
    // session to end.
    const std::lock_guard<std::mutex> lock(gSessionsLock);
    Sessions().insert(this);
    // Level 0: the last step of the kernel's exit, after every module that may still look up.
    KRN_add_exit_handler(&EndSessions, 0, 0);
  }
  return cmsStarted;
}

// Can be called repeatedly, from the destructor and from the exit handler: cmsStarted lets
// TCMS_Exit run once for each successful start.
void LPCT_TContextFTD::ReleaseCMS() {
  LWQ_Trace(kMask, 4, "LPCT_TContextFTD::ReleaseCMS()\n");
  try {
    {
      // The inner block gives the lock back before TCMS_Exit, so the session's shutdown does not
      // run under the mutex.
      const std::lock_guard<std::mutex> lock(gSessionsLock);
      Sessions().erase(this);
    }
    if (cmsStarted) {
      // Cleared before the call, so that a TCMS_Exit that throws is not called a second time for
      // the same session.
      cmsStarted = false;
      TCMS_Exit();
    }
  } catch (...) {
    // The destructor calls this method, and an exception leaving a destructor ends the process;
    // the failure is therefore logged and dropped.
    LWQ_Log("LPCT_TContextFTD: CMS/CDB destructor failed\n");
  }
}

// The factory registered in InitialiseClass. Nothing here keeps the new detector until it starts a
// session, when it joins the session set.
FTD_IPlugin* LPCT_TContextFTD::Creator(const QX_TString& key) {
  LWQ_Trace(kMask, 4, "LPCT_TContextFTD::Creator(key=%s)\n", key.ToUTF8());
  return new LPCT_TContextFTD(key);
}

FTD_TMagicTable LPCT_TContextFTD::Magic() {
  LWQ_Trace(kMask, 4, "LPCT_TContextFTD::Magic\n");
  return kRules;
}

// Entries are separated by semicolons, each a format name, a colon and its extensions in both
// cases. The names that FlavourName can return for GRO files have their entries here, so a new
// flavour has to be added in both places.
const char* LPCT_TContextFTD::ExtensionMap() {
  return "GRA:gra,GRA;GRC:grc,GRC;GRI:gri,GRI;GRM:grm,GRM;GRQ:grq,GRQ;GRR:grr,GRR;GRT:grt,GRT;GRS:grs,GRS;"
         "GRV:grv,GRV;STA:sta,STA;QX_PLA:pla,PLA;TCP:tcp,TCP;QX_LC:lc,LC;QX_LP:lp,LP;QX_CT:ct,CT;GRZ:grz,GRZ;"
         "GRO:gro,GRO";
}

// Given to the class registration at the top. It is what links the rule table, the extension map
// and the creator to the detection core.
bool LPCT_TContextFTD::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of LPCT_TContextFTD\n");
  // This name must equal the ftd_plugin value in the rule lists, and the extension map below must
  // be registered under the same one.
  FTD_RegisterPlugin(QX_TString("LPCT_TFTD"), &LPCT_TContextFTD::Creator);
  FTD_RegisterPluginExtMap(QX_TString("LPCT_TFTD"), &LPCT_TContextFTD::ExtensionMap);
  FTD_TMagic::RegisterMagic(QX_TString("QX_LPCT"), &LPCT_TContextFTD::Magic);
  return true;
}

// Chooses the context class by the first two bytes alone and returns null for an unknown code or a
// buffer too short to hold one. Header checks are left to each ImageInfo. The detector passes
// itself on as owner, which is how a context later finds the session to start.
FTD_IContextPlugin* LPCT_TContextFTD::CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                                          QX_TInt32 imageTypes, const QX_TList& plugins) {
  LWQ_Trace(kMask, 4, "LPCT_TContextFTD::CreateContextPlugin(this=%p,url=%s,f_level=%s)\n", static_cast<void*>(this),
            url.GetText().ToUTF8(), IOB_FillLevelName(level).ToUTF8());
  if (buffer.Size() < 2) return nullptr;
  const QX_TUInt8* head = buffer.PointerAt(0);
  if (!head) return nullptr;
  // The low byte comes first: a file starting with 0x49 0x31 gives 0x3149 and so a CT context.
  switch (head[0] | (head[1] << 8)) {
    case 0x3146:
      return new GRO_TContextPlugin(this, url, buffer, level, imageTypes, plugins);
    case 0x3147:
    case 0x314B:
      return new LC_TContextPlugin(this, url, buffer, level, imageTypes, plugins);
    case 0x3148:
      return new LP_TContextPlugin(this, url, buffer, level, imageTypes, plugins);
    case 0x3149:
      return new CT_TContextPlugin(this, url, buffer, level, imageTypes, plugins);
    default:
      return nullptr;
  }
}

// ---- The shared frame ----------------------------------------------------------------------

LPCT_TContextPlugin::LPCT_TContextPlugin() { IOG_RAISE(FTD_EPluginInternal()); }

LPCT_TContextPlugin::LPCT_TContextPlugin(FTD_IPlugin* owner, const QX_TURL& url, const IOB_IBuffer& buffer,
                                         QX_TInt32 level, QX_TInt32 imageTypes, const QX_TList& plugins)
    : FTD_TFormatContext(owner, url, buffer, level, imageTypes, plugins) {
  LWQ_Trace(kMask, 4, "LPCT_TContextPlugin::LPCT_TContextPlugin(this=%p,url=%s,f_level=%s)\n", static_cast<void*>(this),
            url.GetText().ToUTF8(), IOB_FillLevelName(level).ToUTF8());
}

LPCT_TContextPlugin::~LPCT_TContextPlugin() { LWQ_Trace(kMask, 4, "LPCT_TContextPlugin::~LPCT_TContextPlugin()\n"); }

CT_TContextPlugin::CT_TContextPlugin(FTD_IPlugin* owner, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                                     QX_TInt32 imageTypes, const QX_TList& plugins)
    : LPCT_TContextPlugin(owner, url, buffer, level, imageTypes, plugins) {
  LWQ_Trace(kMask, 4, "CT_TContextPlugin::CT_TContextPlugin(this=%p,url=%s,f_level=%s)\n", static_cast<void*>(this),
            url.GetText().ToUTF8(), IOB_FillLevelName(level).ToUTF8());
}

CT_TContextPlugin::~CT_TContextPlugin() { LWQ_Trace(kMask, 4, "CT_TContextPlugin::~CT_TContextPlugin()\n"); }

LC_TContextPlugin::LC_TContextPlugin(FTD_IPlugin* owner, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                                     QX_TInt32 imageTypes, const QX_TList& plugins)
    : LPCT_TContextPlugin(owner, url, buffer, level, imageTypes, plugins) {
  LWQ_Trace(kMask, 4, "LC_TContextPlugin::LC_TContextPlugin(this=%p,url=%s,f_level=%s)\n", static_cast<void*>(this),
            url.GetText().ToUTF8(), IOB_FillLevelName(level).ToUTF8());
}

LC_TContextPlugin::~LC_TContextPlugin() { LWQ_Trace(kMask, 4, "LC_TContextPlugin::~LC_TContextPlugin()\n"); }

LP_TContextPlugin::LP_TContextPlugin(FTD_IPlugin* owner, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                                     QX_TInt32 imageTypes, const QX_TList& plugins)
    : LPCT_TContextPlugin(owner, url, buffer, level, imageTypes, plugins) {
  LWQ_Trace(kMask, 4, "LP_TContextPlugin::LP_TContextPlugin(this=%p,url=%s,f_level=%s)\n", static_cast<void*>(this),
            url.GetText().ToUTF8(), IOB_FillLevelName(level).ToUTF8());
}

LP_TContextPlugin::~LP_TContextPlugin() { LWQ_Trace(kMask, 4, "LP_TContextPlugin::~LP_TContextPlugin()\n"); }

GRO_TContextPlugin::GRO_TContextPlugin(FTD_IPlugin* owner, const QX_TURL& url, const IOB_IBuffer& buffer,
                                       QX_TInt32 level, QX_TInt32 imageTypes, const QX_TList& plugins)
    : LPCT_TContextPlugin(owner, url, buffer, level, imageTypes, plugins) {
  LWQ_Trace(kMask, 4, "GRO_TContextPlugin::GRO_TContextPlugin(this=%p,url=%s,f_level=%s)\n", static_cast<void*>(this),
            url.GetText().ToUTF8(), IOB_FillLevelName(level).ToUTF8());
  // The path layer resolves the file's external references; once started it stays so (a later
  // start does nothing).
  PFS_Init();
}

GRO_TContextPlugin::~GRO_TContextPlugin() {
  LWQ_Trace(kMask, 4, "GRO_TContextPlugin::~GRO_TContextPlugin(this=%p)\n", static_cast<void*>(this));
}

// Stands in for the format's own method and raises when reached; a new context class has to
// override it.
QX_TInt32 LPCT_TContextPlugin::ImageInfo(IOB_TImageTicket&, QX_TInt32) {
  IOG_RAISE(FTD_EPluginInternal(QX_TString("This pure virtual method must not be called!")));
}

// The range check that the readers below rely on: a null result means that the range is not wholly
// inside the buffer, or that it is empty. Offsets taken from a file go through here before they
// are followed.
const QX_TUInt8* LPCT_TContextPlugin::Bytes(QX_TUInt64 position, QX_TUInt64 length) {
  IOB_TBuffer& b = GetBuffer();
  const QX_TUInt64 size = b.Size();
  // Written as a subtraction because position + length could wrap around. With 100 bytes, position
  // 90 and length 20, 20 > 10 refuses the read; the first test keeps size - position from going
  // below zero.
  if (position > size || length > size - position) return nullptr;
  // An empty range counts as absent, so a directory entry of length 0 is refused like one outside
  // the file.
  if (length == 0) return nullptr;
  return b.GetRegion(position, length);
}

// Lets the readers set keys without asking for the fill level. Below the extended level the values
// go into the context's scratch dictionary, where later steps of the same call can still read
// them, as the CT reader does with the ink types, but the ticket does not show them.
QX_TDict& LPCT_TContextPlugin::Target(IOB_TImageTicket& t) {
  if (GetFillLevel() >= IOB_TImageTicket::kExtendedInfo) {
    if (!t.ExtendedInfoDict) t.ExtendedInfoDict = std::make_unique<QX_TDict>();
    return *t.ExtendedInfoDict;
  }
  return scratch;
}

// Puts a reused ticket into a known state and must run before any field is set. It runs before the
// code check in each ImageInfo, so a refused file leaves a cleared ticket too.
void LPCT_TContextPlugin::Begin(IOB_TImageTicket& t) {
  // Otherwise keys of an earlier image would be found again by readers that look into Target.
  scratch = QX_TDict();
  // The detection core keeps its plug-in queue in the extended information while it calls us:
  // the dictionary itself stays, only the keys this family writes are dropped.
  std::unique_ptr<QX_TDict> info = std::move(t.ExtendedInfoDict);
  t.Clear();
  if (info) {
    // Keep this list in step with the keys written here and by the XMP extractor: a key that is
    // missing from it survives from the last image into the next one on the same ticket.
    static const char* const kKeys[] = {
        "HReference", "VReference", "GammaTable", "CMSProfile", "CMSProfile.Tag", "BitsPerPlane", "NrPlanes",
        "NrColors", "Transparency", "ImgExtPath", "ImgDescription", "GRX.AdminData", "PixelMasks", "LWMasks",
        "LWMasks.ClipID", "GRX.Level", "GRX.GenIdent", "GRX.Flags", "GRX.VShrink", "GRX.HShrink", "GRX.GUPI",
        "GRX.TUPI", "GRX.Pages", "SmartID", "Ink.Codes", "Ink.Names", "Ink.Attrs", "Ink.Types", "Ink.AnglesD",
        "Ink.DotShape", "Ink.LineaturesD", "Ink.R", "Ink.G", "Ink.B",
        // What the XMP packet and the font table of a GRO file give.
        "Ink.OriginalNames", "Ink.Cov", "Ink.Cov.mm2", "Ink.Cov.pct", "Ink.PrintingMethods", "Font.Names", "Font.Files",
        "Font.Types", "Font.Locations", "Font.Protections", "Page.Ranges", "Page.Start", "Page.End", "Page.Inks",
        "XMP.Doc.BaseURL", "XMP.Doc.Creator", "XMP.Doc.DateCr", "XMP.Doc.DateModi", "XMP.Doc.DateMeta",
        "XMP.Doc.Description", "XMP.Job.Name", "XMP.Job.URL", "XMP.Job.ID", "XMP.Job.Description", "XMP.Job.OrderID",
        "XMP.Job.SuborderID", "XMP.Layer.Name", "XMP.Layer.Locked", "XMP.Layer.Printable", "XMP.ColorSpace.Location",
        "XMP.ColorSpace.Name", "XMP.ColorSpace.Description", "XMP.ScreenReg", "XMP.IsTrapped", "XMP.CADFiles",
        "XMP.Dim.HShrink", "XMP.Dim.VShrink", "XMP.Dim.ReaderSpread", "XMP.SAR.Type", "XMP.SAR.Name", "XMP.SAR.Station",
        "XMP.SAR.Front", "XMP.SAR.Back", "XMP.SAR.HNr", "XMP.SAR.VNr", "XMP.SAR.FrontPage", "XMP.SAR.BackPage",
        "XMP.SAR.Count", "XMP.Bar.Type", "XMP.Bar.SymbolType", "XMP.Bar.Code", "XMP.Bar.Code2", "XMP.Bar.Resolution",
        "XMP.Bar.WidthRed", "XMP.Bar.DeviceComp", "XMP.Bar.Mag", "XMP.Bar.Mag.Value", "XMP.Bar.Narrow",
        "XMP.Bar.Ratio"};
    for (const char* key : kKeys)
      if (info->Find(key)) info->Remove(key);
  }
  // Gives back the same dictionary object with the other keys in place, or null when the ticket
  // had none; Target creates one when needed.
  t.ExtendedInfoDict = std::move(info);
  t.ExternalRefs.reset();
}

// Turns header units into real sizes, resolutions and a reference point. ImageSubtype must be set
// before the call, and SetOrientation must come after it, since it may replace values written
// here.
void LPCT_TContextPlugin::SetGeometry(IOB_TImageTicket& t, QX_TUInt32 flags, QX_TInt32 gupi, QX_TUInt32 cols,
                                      QX_TUInt32 rows, QX_TInt32 hsize, QX_TInt32 vsize, QX_TInt32 href,
                                      QX_TInt32 vref) {
  QX_TDict& d = Target(t);
  double g;
  // gupi counts units per inch. A multiple of 254 above 2540 is taken as metric and turned into
  // units per millimetre: 25400 gives g = 1000 with measurement unit 1. A gupi of 1000 stays g =
  // 1000 with unit 3, and 2540 itself stays in inches as well.
  if (gupi > 2540 && gupi % 254 == 0) {
    t.MeasurementUnits = 1;
    g = static_cast<double>(static_cast<QX_TInt32>(gupi / 25.4));
  } else {
    t.MeasurementUnits = 3;
    g = gupi;
  }
  // Only the raster subtypes, 1 for CT and 2 for LP, have pixel counts. LC and GRO set subtype 3
  // and pass zeros.
  if (t.ImageSubtype == 1 || t.ImageSubtype == 2) {
    t.NrRows = rows;
    t.NrColumns = cols;
  }
  // 0x1000 is the lowest of the three rotation bits that SetRotation reads. When it is set, the
  // two extents change places.
  const bool swapped = (flags & 0x1000) != 0;
  // The three values are divisors below; if one is zero, the sizes, resolutions and the reference
  // point all become zero instead.
  if (g != 0 && vsize != 0 && hsize != 0) {
    // With g = 1000 and hsize = 100000 the width is 100 units. With 2000 columns the resolution
    // below is 2000 * 1000 / 100000 = 20 pixels per unit.
    t.HRealSize = (swapped ? vsize : hsize) / g;
    t.VRealSize = (swapped ? hsize : vsize) / g;
    // Without pixels the resolution is that of the coordinates, g itself. This is the path of LC,
    // SLC and GRO.
    if (rows == 0 && cols == 0) {
      t.VResolution = t.HResolution = g;
    } else {
      t.VResolution = rows * g / (swapped ? hsize : vsize);
      t.HResolution = cols * g / (swapped ? vsize : hsize);
    }
    // Bit 0x8000 says that the header's own reference point counts. Without it the point is 0
    // across and the full vsize down.
    if (flags & 0x8000) {
      d.Set("HReference", QX_TAny(href / g));
      d.Set("VReference", QX_TAny(vref / g));
    } else {
      d.Set("HReference", QX_TAny(0.0));
      d.Set("VReference", QX_TAny(vsize / g));
    }
  } else {
    t.HRealSize = t.VRealSize = t.VResolution = t.HResolution = 0;
    d.Set("HReference", QX_TAny(0.0));
    d.Set("VReference", QX_TAny(0.0));
  }
}

// Lists the mask images of the directory by number. Numbers start at 1, so each can be passed to
// ImageInfo as an index. If the table does not lie wholly in the file, nothing is recorded.
void LPCT_TContextPlugin::SetMasks(IOB_TImageTicket& t, const QX_TUInt8* h) {
  const QX_TUInt32 images = U16(h + IMAGES);
  const QX_TUInt8* table = images ? Bytes(U32(h + IMGPTR), QX_TUInt64{images} * 32) : nullptr;
  if (!table) return;
  QX_TList pixel, lw;
  QX_TInt32 clip = -1, lwCount = 0;
  bool kindZero = false;
  for (QX_TUInt32 i = 0; i < images; ++i) {
    // An entry has 32 bytes, with the kind in the first 16-bit word and the format code in the
    // second.
    const QX_TUInt8* e = table + 32 * i;
    const QX_TUInt32 kind = U16(e), code = U16(e + 2);
    if (code == 0x3149 && kind == 5) pixel.Append(QX_TAny(QX_TUInt32{i + 1}));
    if (code == 0x3147 || code == 0x314B) {
      // The clip mask is noted by its place in the LWMasks list, counted from 0, and not by its
      // directory number; the last entry of kind 1 wins. For a CT of kind 5, an LC of kind 0 and
      // an LC of kind 1, PixelMasks is [1], LWMasks is [2, 3] and ClipID is 1.
      if (kind == 1) clip = lwCount;
      if (kind == 0) kindZero = true;
      lw.Append(QX_TAny(QX_TUInt32{i + 1}));
      ++lwCount;
    }
  }
  QX_TDict& d = Target(t);
  if (pixel.GetCount()) d.Set("PixelMasks", QX_TAny(pixel));
  if (lw.GetCount()) {
    d.Set("LWMasks", QX_TAny(lw));
    // Without an entry of kind 1, an entry of kind 0 makes the first mask of the list the clip
    // mask. With neither, the key stays unset.
    if (clip >= 0)
      d.Set("LWMasks.ClipID", QX_TAny(static_cast<QX_TUInt32>(clip)));
    else if (kindZero)
      d.Set("LWMasks.ClipID", QX_TAny(QX_TUInt32{0}));
  }
}

// Splits the administration text into a dictionary of keys and values, one pair per line. A zero
// position or length means that there is none, and a block outside the file is passed over.
void LPCT_TContextPlugin::AdminInfo(IOB_TImageTicket& t, QX_TUInt32 position, QX_TUInt32 length) {
  LWQ_Trace(kMask, 4, "LPCT_TContextPlugin::AdminInfo(this=%p,offset=%u,length=%u)\n", static_cast<void*>(this),
            position, length);
  if (!position || !length) return;
  const QX_TUInt8* block = Bytes(position, length);
  if (!block) return;
  // The text ends at the first zero byte, or at the block's end when there is none.
  const std::string text(reinterpret_cast<const char*>(block), strnlen(reinterpret_cast<const char*>(block), length));
  QX_TDict admin;
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    // The colon is looked for first and the equals sign only without one: "a=b:c" gives the key
    // "a=b" and the value "c".
    std::size_t sep = line.find(':');
    if (sep == std::string::npos) sep = line.find('=');
    if (sep == std::string::npos) {
      // A first line without a separator means that the block is free text and not pairs, so the
      // whole of it becomes one annotation.
      if (first) {
        std::string annotation = text;
        // Carriage returns and vertical bars both stand for line breaks in an annotation.
        std::replace(annotation.begin(), annotation.end(), '\r', '\n');
        std::replace(annotation.begin(), annotation.end(), '|', '\n');
        admin.Set("ANNOTATION", QX_TAny(TextToString(annotation.c_str(), -1)));
      } else {
        // A later line without a separator, an empty one included, stops the reading. The pairs
        // found so far stay, and the whole text is kept under this key.
        admin.Set("__ERROR_OCURRED__", QX_TAny(TextToString(text.c_str(), -1)));
      }
      break;
    }
    admin.Set(TextToString(line.substr(0, sep).c_str(), -1), QX_TAny(TextToString(line.substr(sep + 1).c_str(), -1)));
    first = false;
    // Steps over the line feed. After a last line without one, this goes past the end and finishes
    // the loop.
    at = end + 1;
  }
  Target(t).Set("GRX.AdminData", QX_TAny(admin));
}

// Both texts are fixed fields of 64 bytes that need not be terminated. A first byte of zero means
// no text, and the key is then not set.
void LPCT_TContextPlugin::Texts(IOB_TImageTicket& t, const QX_TUInt8* h) {
  if (h[EXTPATH]) Target(t).Set("ImgExtPath", QX_TAny(TextToString(reinterpret_cast<const char*>(h + EXTPATH), 64)));
  if (h[DESCR]) Target(t).Set("ImgDescription", QX_TAny(TextToString(reinterpret_cast<const char*>(h + DESCR), 64)));
}

// Starts a session and reports only success or failure: exceptions end here, since the kernel also
// takes this function as a callback. With QX_CMS in the environment the toolkit finds its own
// data; otherwise the folder comes from the configuration store.
bool LPCT_TContextPlugin::InitCMS() {
  LWQ_Trace(kMask, 4, "LPCT_TContextPlugin::InkInfo() - CMS Initialization requested\n");
  try {
    if (std::getenv("QX_CMS")) return TCMS_Init() == 0;
    std::string root;
    try {
      root = IOB_CfsWrap()->ResourceRootDirectory(QX_TString("qx_data_cms"), QX_TString()).GetLocalName().ToUTF8();
    } catch (const QX_EException&) {
      // A store that cannot answer does not end the attempt; the start is tried with an empty
      // root.
      root.clear();
    }
    return TCMS_InitCMSRootDirSpec(root.c_str()) == 0;
  } catch (...) {
    return false;
  }
}

// Makes sure a session is running before the colour database is asked. Later calls are cheap,
// because the detector remembers a started session. The flag is set for 12-byte ink records.
bool LPCT_TContextPlugin::StartCMS(bool shortRecord) {
  auto* detector = dynamic_cast<LPCT_TContextFTD*>(GetFTDPlugin());
  try {
    // Without a detector of this module (a context made on its own) the session is the
    // kernel's, ended at its exit.
    if (detector ? detector->StartCMS() : KRN_cms_on_demand(&LPCT_TContextPlugin::InitCMS)) return true;
  } catch (...) {
    // For a short record an exception becomes a report and a false result, so the reading goes on
    // without the database. For the others it travels on to the caller of ImageInfo.
    if (!shortRecord) throw;
    LWQ_Report(2, "LPCT_FTD - CMS/CDB initialization failed - unhandled exception!");
    return false;
  }
  LWQ_Report(2, "LPCT_FTD - CMS can't be initialised");
  return false;
}

// Resolves an ink name to its book, its name in that book and its colour. A session must be
// running. When false is returned, the three outputs are untouched, so the caller keeps the name
// and the colour it had.
bool LPCT_TContextPlugin::LookUpInk(const std::string& name, std::string* ink, std::string* book, double rgb[3]) {
  char bookName[256] = {}, inkName[256] = {};
  // An unresolved name comes back as itself with an empty book.
  if (name.empty() || TIDB_FindInkByName(name.c_str(), nullptr, bookName, inkName) != 0 || !bookName[0]) return false;
  // From here on the ink is known. If its object or its colour cannot be had, the result is still
  // true with a colour of zeros.
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (TInk* object = TInk_New(bookName, inkName)) {
    if (TInk_GetRGBValue(object, rgb, 3) != 0) rgb[0] = rgb[1] = rgb[2] = 0;
    // The object from TInk_New is ours and is released after the colour has been copied out.
    TCMS_ObjDelete(object);
  }
  *ink = inkName;
  *book = bookName;
  return true;
}

// Reads the ink table of a CT or LP. The table starts with two 16-bit words, and the second is the
// record count, so the records are handed on from byte 2.
void LPCT_TContextPlugin::InkInfo(IOB_TImageTicket& t, const QX_TUInt8* h, bool ct) {
  const QX_TUInt32 length = U32(h + CTABLEN), position = U32(h + CTABPTR);
  const QX_TUInt8* table = length >= 4 ? Bytes(position, length) : nullptr;
  if (!table) return;
  // Only an LP below version 2 has the short records of 12 bytes; a CT is read with 36 bytes
  // whatever its version.
  const QX_TUInt32 size = (!ct && U16(h + VERSION) < 2) ? 12 : 36;
  InkRecords(t, table + 2, length - 2, size, 200, false);
  // Runs after InkRecords, because it corrects the name and type arrays which that method has just
  // stored.
  if (ct) InkNameBlock(t, h);
}

// The ink-name block of a CT (tag 127 of the tag table; the last such entry counts): a number
// that is not used, the number N of lines, then N lines, the name of ink j on line j. It names
// the inks without a type and the designer and book inks: through the colour database when the
// colour management runs and knows the name, else as the line stands with no type. A line is
// read up to 1023 bytes; a block with fewer lines than it announces names the inks it has. One
// more line than there are inks raises the arrays' index-range exception.
void LPCT_TContextPlugin::InkNameBlock(IOB_TImageTicket& t, const QX_TUInt8* h) {
  const QX_TUInt32 tagLength = U32(h + TAGLEN), tagAt = U32(h + TAGPTR);
  // A tag entry has 16 bytes: the tag in the first word, the data length at 8 and the data
  // position at 12, counted from the start of the tag table.
  const QX_TUInt8* tags = tagLength >= 16 ? Bytes(tagAt, tagLength) : nullptr;
  if (!tags) return;
  const QX_TUInt8* text = nullptr;
  QX_TUInt32 textLength = 0;
  for (QX_TUInt32 i = 0; i + 16 <= tagLength; i += 16) {
    if (U16(tags + i) != 127) continue;
    const QX_TUInt32 len = U32(tags + i + 8);
    // An entry whose data lie outside the file is passed over and leaves an earlier good one in
    // force.
    if (const QX_TUInt8* at = Bytes(QX_TUInt64{tagAt} + U32(tags + i + 12), len)) text = at, textLength = len;
  }
  if (!text) return;
  QX_TDict& d = Target(t);
  QX_TAny* namesAny = d.Find("Ink.Names");
  QX_TAny* typesAny = d.Find("Ink.Types");
  // Without the two arrays, as after a table with no records, there is nothing to name.
  const auto* namesIn = namesAny ? static_cast<const QX_TArray*>(namesAny->DynamicCast("QX_TArray")) : nullptr;
  const auto* typesIn = typesAny ? static_cast<const QX_TArray*>(typesAny->DynamicCast("QX_TArray")) : nullptr;
  if (!namesIn || !typesIn) return;
  // The work is done on copies that are stored at the end. An index-range exception on the way
  // therefore leaves the dictionary's arrays as they were.
  QX_TArray names = *namesIn, types = *typesIn;
  const std::string block(reinterpret_cast<const char*>(text),
                          strnlen(reinterpret_cast<const char*>(text), textLength));
  std::size_t at = 0;
  // Hands out one line per call and false once the text is used up. An empty line is still a line,
  // so the names after it keep their places.
  const auto line = [&](std::string* out) {
    if (at >= block.size()) return false;
    std::size_t end = block.find('\n', at);
    if (end == std::string::npos) end = block.size();
    *out = block.substr(at, std::min<std::size_t>(end - at, 1023));
    // Takes off the carriage return of a CR LF line end, which would otherwise become part of the
    // ink name.
    if (!out->empty() && out->back() == '\r') out->pop_back();
    at = end + 1;
    return true;
  };
  std::string first, count;
  if (!line(&first) || !line(&count)) return;
  // A count that is no number reads as 0, so no ink is renamed.
  const long announced = std::strtol(count.c_str(), nullptr, 10);
  auto* detector = dynamic_cast<LPCT_TContextFTD*>(GetFTDPlugin());
  // No session is started here. The database is asked only if an earlier ink or image of this
  // detector has already opened it.
  const bool cms = detector && detector->CMSStarted();
  std::string name;
  for (long j = 0; j < announced && line(&name); ++j) {
    const auto J = static_cast<QX_TInt32>(j);
    const auto* typeText = static_cast<const QX_TString*>(types[J].DynamicCast("QX_TString"));
    std::string type = typeText ? typeText->ToUTF8() : "";
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    // Inks with any other type, such as process or display, keep the name their record gave them.
    // Their line in the block is still used up, so line j stays with ink j.
    if (!type.empty() && type != "designer" && type != "wqz1000c") continue;
    std::string ink, book;
    double rgb[3] = {};
    if (cms && LookUpInk(name, &ink, &book, rgb)) {
      names[J] = QX_TAny(TextToString(ink.c_str(), -1));
      types[J] = QX_TAny(QX_TString(book.c_str()));
    } else {
      names[J] = QX_TAny(TextToString(name.c_str(), -1));
      types[J] = QX_TAny(QX_TString(""));
    }
  }
  d.Set("Ink.Names", QX_TAny(names));
  d.Set("Ink.Types", QX_TAny(types));
}

// Finds the ink table of a GRO, whose place and layout depend on the version. From version 6 on,
// two more bytes precede the count and colour values run to 255 instead of 200. Unused slots are
// left out, and the number of inks is that of the used ones.
void LPCT_TContextPlugin::GroInkInfo(IOB_TImageTicket& t, const QX_TUInt8* h) {
  const QX_TUInt32 version = U16(h + VERSION);
  const QX_TUInt32 r = version < 6 ? 0 : 2;
  const double scale = version >= 6 ? 255 : 200;
  // A table announced by the header is taken first and ends the search, even when it lies outside
  // the file.
  if (U16(h + CTABS) != 0) {
    const QX_TUInt32 length = U32(h + CTABLEN);
    const QX_TUInt8* table = length >= 4 + r ? Bytes(U32(h + CTABPTR), length) : nullptr;
    // Before version 6 the count is at byte 2 and from version 6 at byte 4. Records have 12 bytes
    // up to version 2 and 36 from version 3.
    if (table) InkRecords(t, table + 2 + r, length - 2 - r, version < 3 ? 12 : 36, scale, true);
    return;
  }
  if (version < 6) return;
  // Table 2 of the table directory: the count at 4, records of 36 bytes from 6.
  const QX_TUInt32 dirLength = U32(h + 112);
  const QX_TUInt8* dir = dirLength >= 16 ? Bytes(U32(h + 116), dirLength) : nullptr;
  // Table 2 exists only when more than two tables are declared and its entry, bytes 32 to 39, lies
  // inside the directory.
  if (!dir || U32(dir + 4) <= 2 || 16 + 8 * 3 > dirLength) return;
  const QX_TUInt32 length = U32(dir + 16 + 8 * 2), at = U32(dir + 16 + 8 * 2 + 4);
  const QX_TUInt8* table = length >= 6 ? Bytes(at, length) : nullptr;
  if (table) InkRecords(t, table + 4, length - 4, 36, scale, true);
}

// The records after a 16-bit count: `table` points at the count, `length` bytes from there.
void LPCT_TContextPlugin::InkRecords(IOB_TImageTicket& t, const QX_TUInt8* table, QX_TUInt32 length, QX_TUInt32 size,
                                     double s, bool onlyUsed) {
  if (length < 2) return;
  // Only the records that lie inside the table are read.
  const QX_TUInt32 stored = std::min<QX_TUInt32>(U16(table), (length - 2) / size);
  std::vector<const QX_TUInt8*> records;
  for (QX_TUInt32 j = 0; j < stored; ++j) {
    const QX_TUInt8* rec = table + 2 + size * j;
    if (onlyUsed) {
      // A slot counts as used if its code or kind is not zero, or, in the long layout, if its text
      // is not empty.
      const bool used =
          size == 12 ? (I32(rec + 8) != 0 || rec[7] != 0) : (I32(rec + 16) != 0 || rec[6] != 0 || rec[20] != 0);
      if (!used) continue;
    }
    records.push_back(rec);
  }
  // Set before the early return, so a GRO with no used inks gets 0. CT and LP take their ink count
  // from the table's header word instead.
  if (onlyUsed) t.NrInks = static_cast<QX_TUInt16>(records.size());
  if (records.empty()) return;
  const auto n = static_cast<QX_TInt32>(records.size());
  // One below the full colour value: 199 for a scale of 200 and 254 for 255. A display colour one
  // step short of full still counts as pure.
  const QX_TUInt32 full = static_cast<QX_TUInt32>(s) - 1;
  // The arrays run in parallel, so place J describes the same ink in each. J counts the records
  // kept, not the slots in the file.
  QX_TArray codes(n), names(n), attrs(n), types(n), angles(n), shapes(n), rulings(n), r(n), g(n), b(n);
  for (QX_TInt32 J = 0; J < n; ++J) {
    const QX_TUInt8* rec = records[static_cast<size_t>(J)];
    const auto j = static_cast<QX_TUInt32>(J);
    // Kind and code sit at 7 and 8 in a short record, and at 6 and 16 in a long one.
    const int kind = size == 12 ? rec[7] : rec[6];
    const QX_TInt32 code = size == 12 ? I32(rec + 8) : I32(rec + 16);
    codes[J] = QX_TAny(static_cast<QX_TUInt32>(code));
    attrs[J] = QX_TAny(QX_TUInt32{rec[0]});
    // Screen: dot shape at 4 in both layouts; a 12-byte record keeps the ruling at 5 and the angle
    // at 6, a 36-byte record the angle at 5 and a 16-bit ruling at 8.
    shapes[J] = QX_TAny(QX_TUInt32{rec[4]});
    angles[J] = QX_TAny(static_cast<double>(size == 36 ? rec[5] : rec[6]));
    rulings[J] = QX_TAny(static_cast<double>(size == 36 ? U16(rec + 8) : rec[5]));
    // The record's own colour, scaled to 0 to 1: 100 with a scale of 200 is 0.5. A successful
    // look-up replaces it with the database's colour.
    double rgb[3] = {rec[1] / s, rec[2] / s, rec[3] / s};
    // The long record's text field is 16 bytes wide and may be full without a terminator. A short
    // record has no text.
    std::string text = size == 36 ? std::string(reinterpret_cast<const char*>(rec + 20),
                                                strnlen(reinterpret_cast<const char*>(rec + 20), 16))
                                  : "";
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string name, type;
    // When this is cleared, the ink's place in the names array is left without a value, which
    // differs from an empty name.
    bool nameSet = true;
    if (kind == 2) {
      static const char* const process[5] = {"", "yellow", "magenta", "cyan", "black"};
      // A code outside 1 to 4 leaves both the name and the type empty.
      if (code >= 1 && code <= 4) type = "process", name = process[code];
    } else if (kind == 1) {
      // A book ink is named by the standard-ink table of its code; a 36-byte record may name
      // it by its text instead, which the colour database then resolves.
      type = "wqz1000c";
      const char* standard = nullptr;
      // The result of the start is not tested here: the standard-ink table is asked either way,
      // and a failed look-up leaves the name empty.
      if (size == 12) {
        StartCMS(true);
        if (gro_standard_ink(code, &standard) >= 0) name = standard;
      } else if (code != 0) {
        StartCMS();
        if (gro_standard_ink(code, &standard) >= 0) name = standard;
      }
      // Reached when the code gave no name. The record's text then has to identify the ink.
      if (size == 36 && name.empty() && rec[20] != 0) {
        // A first byte of 128 marks a designer ink and is not part of the name, which is why the
        // name starts at 21 and has at most 15 bytes.
        if (rec[20] == 128) {
          type = "designer";
          name = std::string(reinterpret_cast<const char*>(rec + 21),
                             strnlen(reinterpret_cast<const char*>(rec + 21), 15));
        } else {
          name = text;
        }
        // The session is started for the look-up when no earlier record started it: looking up
        // only in an already open session would name the same ink differently by what was
        // detected before.
        std::string ink, book;
        // If the look-up fails, the name from the record and the type chosen above stay.
        if (StartCMS() && LookUpInk(name, &ink, &book, rgb)) name = ink, type = book;
      }
    } else if (kind == 3) {
      // A pure colour needs one channel at full and the other two at exactly zero. With a scale of
      // 200, the bytes 199, 0, 0 are red, but 199, 1, 0 are not.
      const bool red = rec[1] >= full && !rec[2] && !rec[3], green = !rec[1] && rec[2] >= full && !rec[3],
                 blue = !rec[1] && !rec[2] && rec[3] >= full;
      const bool black = !rec[1] && !rec[2] && !rec[3];
      // A black display ink may be an unfilled record, so its place decides instead: the first
      // three are red, green and blue.
      const char* byPlace = j == 0 ? "red" : j == 1 ? "green" : j == 2 ? "blue" : nullptr;
      if (size == 12) {
        const char* pick = red ? "red" : green ? "green" : blue ? "blue" : nullptr;
        if (black) pick = byPlace;
        if (pick)
          type = "display", name = pick;
        else if (black)
          type = "display", nameSet = false;  // a later black display colour has no name by place
      } else if ((red && lower == "red") || (green && lower == "green") || (blue && lower == "blue")) {
        // In a long record the text must agree with the colour, in whatever case it is written.
        // Pure red with the text "Red" gives the display ink "red"; with another text it goes on
        // to the look-up.
        type = "display", name = lower;
      } else if (!black || !text.empty()) {
        std::string ink, book;
        // An ink the database does not know keeps its text and has no type. In a CT, such an ink
        // can still be named by InkNameBlock.
        if (StartCMS() && LookUpInk(text, &ink, &book, rgb))
          name = ink, type = book;
        else
          name = text;
      } else if (byPlace) {
        type = "display", name = byPlace;
      } else {
        type = "display", nameSet = false;
      }
    } else {
      // A kind other than 1, 2 and 3 keeps its text as name and an empty type, without a look-up.
      name = text;
    }
    r[J] = QX_TAny(rgb[0]);
    g[J] = QX_TAny(rgb[1]);
    b[J] = QX_TAny(rgb[2]);
    if (nameSet) names[J] = QX_TAny(TextToString(name.c_str(), -1));
    types[J] = QX_TAny(QX_TString(type.c_str()));
  }
  QX_TDict& d = Target(t);
  d.Set("Ink.Codes", QX_TAny(codes));
  d.Set("Ink.Names", QX_TAny(names));
  d.Set("Ink.Attrs", QX_TAny(attrs));
  d.Set("Ink.Types", QX_TAny(types));
  d.Set("Ink.AnglesD", QX_TAny(angles));
  d.Set("Ink.DotShape", QX_TAny(shapes));
  d.Set("Ink.LineaturesD", QX_TAny(rulings));
  d.Set("Ink.R", QX_TAny(r));
  d.Set("Ink.G", QX_TAny(g));
  d.Set("Ink.B", QX_TAny(b));
}

void LPCT_TContextPlugin::SetRotation(IOB_TImageTicket& t, QX_TUInt32 flags) {
  // Takes bits 12 to 14: flags of 0x3000 give 3. Bit 15, the reference-point flag, is masked out.
  t.Rotation = static_cast<QX_TInt32>((flags >> 12) & 7);
}

// What the detector says of an image reached through another image's ticket (an icon, preview
// or mask of a CT file): the index of that ticket in its proxy and what this image is to it.
const FTD_TLink* LPCT_TContextPlugin::Link(const IOB_TImageTicket& t) {
  return reinterpret_cast<const FTD_TLink*>(t.FTDLink());
}

// An image reached on its own gets -1 and image type 3. A linked one takes both from the link, but
// a parent image type of 0 counts as not given and also yields 3.
void LPCT_TContextPlugin::SetRelation(IOB_TImageTicket& t) {
  const FTD_TLink* link = Link(t);
  t.RelatedIndex = link ? link->parentPosition : -1;
  t.ImageType = link && link->parentImageType != 0 ? link->parentImageType : 3;
}

// A linked image takes its orientation from the ticket it belongs to; an icon shows that whole
// image (margins included) at its own pixel size, in the parent's units and reference point.
// An image of its own, or a link the parent proxy does not hold, reads the flags' rotation.
void LPCT_TContextPlugin::SetOrientation(IOB_TImageTicket& t, QX_TUInt32 flags, bool iconGeometry) {
  const FTD_TLink* link = Link(t);
  const IOB_TImageTicket* parent = nullptr;
  // The position comes with the link and may be negative or past the parent proxy's tickets;
  // either case is handled as having no parent.
  if (link && link->parentPosition >= 0 && link->proxy &&
      static_cast<QX_TUInt32>(link->parentPosition) < link->proxy->Tickets().GetCount())
    parent = link->proxy->GetTicket(static_cast<QX_TUInt32>(link->parentPosition));
  // A ticket that would be its own parent must read its own flags, since its rotation has not been
  // set yet.
  if (!parent || parent == &t) {
    SetRotation(t, flags);
    return;
  }
  // Image type 2 is the icon. A preview or a mask takes only the parent's rotation and keeps its
  // own geometry.
  if (link->parentImageType != 2) {
    t.Rotation = parent->Rotation;
    return;
  }
  // The icon shows the parent as it is seen, so it is not turned again.
  t.Rotation = 0;
  // Only CT asks for the parent's geometry; LP, LC and GRO stop after the rotation.
  if (!iconGeometry) return;
  // A parent 100 high with margins of 5 above and below gives an icon height of 110. With 220
  // rows, its resolution becomes 220 / 110 = 2.
  t.VRealSize = parent->MarginTop + parent->VRealSize + parent->MarginBottom;
  t.HRealSize = parent->MarginLeft + parent->HRealSize + parent->MarginRight;
  // A parent without a size leaves the icon's resolution as its own header gave it.
  if (t.VRealSize > 0) t.VResolution = t.NrRows / t.VRealSize;
  if (t.HRealSize > 0) t.HResolution = t.NrColumns / t.HRealSize;
  QX_TDict& d = Target(t);
  const QX_TDict* info = parent->ExtendedInfoDict.get();
  const QX_TAny* href = info ? info->Find("HReference") : nullptr;
  const QX_TAny* vref = info ? info->Find("VReference") : nullptr;
  // The reference point is taken over only as a pair. Otherwise the one that SetGeometry wrote
  // from the icon's own header is removed, as it would not fit the new size.
  if (href && vref) {
    d.Set("HReference", *href);
    d.Set("VReference", *vref);
  } else {
    d.Remove("HReference");
    d.Remove("VReference");
  }
  t.MeasurementUnits = parent->MeasurementUnits;
}

// Bit 9 alone is a premultiplied alpha, bit 10 an alpha of one, neither a normal alpha.
void LPCT_TContextPlugin::SetAlpha(IOB_TImageTicket& t, QX_TUInt32 flags) {
  // Bit 0x400 is stronger: flags of 0x600 give 3, 0x200 alone gives 2, and neither gives 1. The CT
  // reader calls this only for a type with an alpha plane.
  t.AlphaPlane = (flags & 0x200) && !(flags & 0x400) ? 2 : (flags & 0x400) ? 3 : 1;
}

namespace {

// One row of the table of formats that a directory entry may name. The subtype is the value the
// ticket's ImageSubtype takes.
struct KnownImage {
  QX_TUInt32 code;
  const char* format;
  QX_TInt32 subtype;
};

// Returns a row of a static table that the caller must not free, or null for an unknown code.
// 0x314A is known here although CreateContextPlugin has no context for it.
const KnownImage* FindKnownImage(QX_TUInt32 code) {
  static const KnownImage known[] = {{0x3146, "GRO", 3},   {0x3147, "QX_LC", 3}, {0x3148, "QX_LP", 2},
                                     {0x3149, "QX_CT", 1}, {0x314A, "CTD", 1},   {0x314B, "QX_SLC", 3}};
  for (const KnownImage& c : known)
    if (c.code == code) return &c;
  return nullptr;
}

// The image type of a directory entry: LP, CT and CTD entries by kind, the others internal.
QX_TInt32 DirectoryImageType(QX_TUInt32 code, QX_TUInt32 kind) {
  const bool raster = code == 0x3148 || code == 0x3149 || code == 0x314A;
  if (!raster) return 4;
  // Kind 1 is an icon and gives 2, kinds 2 to 4 give 1, and kind 5, a mask, gives 4. For any other
  // kind, a CTD counts as 1, and LP and CT as 4.
  return kind == 1 ? 2 : (kind >= 2 && kind <= 4) ? 1 : kind == 5 ? 4 : code == 0x314A ? 1 : 4;
}

}  // namespace

// Describes entry n, counted from 0, of the directory used by CT, LP and older GRO files. It
// returns 0 when done, 1 for an unusable entry, 4 for one that is not there and 5 for one the
// selection leaves out; otherwise it passes on EmbeddedRegion's result.
QX_TInt32 LPCT_TContextPlugin::DirectoryImageInfo(IOB_TImageTicket& t, const QX_TUInt8* h, QX_TUInt32 n) {
  // An image the detector reached through another one's directory does not open its own
  // directory again: a file whose entries name itself would multiply at every level.
  if (const FTD_TLink* link = Link(t); link && link->parentImageType != 0) return 5;
  // Added up in 64 bits, so that a large directory position does not wrap around to a place inside
  // the file.
  const QX_TUInt8* e = Bytes(QX_TUInt64{U32(h + IMGPTR)} + 32ull * n, 32);
  if (!e) return 4;
  const QX_TUInt32 kind = U16(e), code = U16(e + 2);
  const KnownImage* k = FindKnownImage(code);
  t.FileFormatVersion = QX_TString("");
  if (!k) {
    // An unknown code still gets the file-type level, but the result 1 marks the entry as
    // unusable.
    t.FillLevel = IOB_TImageTicket::kFileType;
    return 1;
  }
  const bool raster = code == 0x3148 || code == 0x3149 || code == 0x314A;
  const QX_TInt32 type = DirectoryImageType(code, kind);
  t.FileFormat = QX_TString(k->format);
  t.ImageSubtype = k->subtype;
  t.ImageType = type;
  // The directory's images are described at the file-type level: where each one lies in the
  // file is checked, its own ticket comes from detecting it there.
  const QX_TInt64 at = QX_TInt64{U32(h + IMGPTR)} + I32(e + 12), length = I32(e + 8);
  // The signs are tested before the casts, which would turn a negative value into a huge unsigned
  // one.
  if (length < 0 || at < 0 || !Bytes(static_cast<QX_TUInt64>(at), static_cast<QX_TUInt64>(length))) return 1;
  if (GetFillLevel() == IOB_TImageTicket::kFileType) {
    t.FillLevel = IOB_TImageTicket::kFileType;
    return 0;
  }
  const QX_TInt32 mask = GetImageTypes();
  // The lines below overwrite this default, and the last one that applies decides. Masks need bit
  // 8, line work needs bit 16, and icons, previews and CTD images are taken whatever the selection
  // says.
  bool wanted = (mask & 127) != 0;
  if (raster && kind == 5) wanted = (mask & 8) != 0;
  if (raster && ((kind >= 1 && kind <= 4) || code == 0x314A)) wanted = true;
  if (code == 0x3147 || code == 0x314B) wanted = (mask & 16) != 0;
  if (!wanted) return 5;
  return EmbeddedRegion(t, static_cast<QX_TUInt64>(at), static_cast<QX_TUInt64>(length), type);
}

// The image becomes a reference to its region of the file, for the core to detect anew; the
// region counts from the file's start even when this image is itself embedded.
QX_TInt32 LPCT_TContextPlugin::EmbeddedRegion(IOB_TImageTicket& t, QX_TUInt64 at, QX_TUInt64 length, QX_TInt32 type) {
  QX_TUInt64 base = 0;
  // An image inside a 4096-byte offset region with a part at 512 must be given as 4608; without
  // the base, the core would look at 512 of the outer file.
  if (GetURL().GetScheme() == QX_TString("embed")) {
    std::unique_ptr<IOB_TTag> outer(IOB_EmbeddedRegionOfURL(GetURL()));
    base = outer->Position();
  }
  return FTD_TCore::SetEmbeddedImage(t, GetImageTypes(), static_cast<double>(base + at), static_cast<double>(length), 0,
                                     type, 0, 0);
}

// The counterpart of DirectoryImageInfo for files from version 6 on, with the same result codes.
// The caller has already looked up position and length in the table directory, so they count from
// the file's start and are unsigned.
QX_TInt32 LPCT_TContextPlugin::GroDirectoryImageInfo(IOB_TImageTicket& t, QX_TUInt32 code, QX_TUInt32 kind,
                                                     QX_TUInt64 position, QX_TUInt64 length) {
  // An image the detector reached through another one's directory does not open its own
  // directory again: a file whose entries name itself would multiply at every level.
  if (const FTD_TLink* link = Link(t); link && link->parentImageType != 0) return 5;
  const KnownImage* k = FindKnownImage(code);
  t.FileFormatVersion = QX_TString("");
  if (!k) {
    t.FillLevel = IOB_TImageTicket::kFileType;
    return 1;
  }
  const bool raster = code == 0x3148 || code == 0x3149 || code == 0x314A;
  const QX_TInt32 type = DirectoryImageType(code, kind);
  t.FileFormat = QX_TString(k->format);
  t.ImageSubtype = k->subtype;
  t.ImageType = type;
  // Checked before the selection, so a region outside the file gives 1 even for an image that
  // would be left out.
  if (!Bytes(position, length)) return 1;
  // Unlike the old directory, the selection applies at the file-type level as well.
  const QX_TInt32 mask = GetImageTypes();
  bool wanted = true;  // LP and CT entries of other kinds
  // Here icons and previews need one of the bits 1, 2 or 4, while DirectoryImageInfo takes them
  // without asking.
  if (code == 0x3146 || code == 0x3147 || code == 0x314B)
    wanted = (mask & 16) != 0;
  else if (raster && kind == 5)
    wanted = (mask & 8) != 0;
  else if (raster && ((kind >= 1 && kind <= 4) || code == 0x314A))
    wanted = (mask & 7) != 0;
  if (!wanted) return 5;
  if (GetFillLevel() == IOB_TImageTicket::kFileType) {
    t.FillLevel = IOB_TImageTicket::kFileType;
    return 0;
  }
  return EmbeddedRegion(t, position, length, type);
}

namespace {

// The central fonts folder, before the first font is looked up: QX_DATA_FONTS, or when that is
// empty or unset the configuration store's location of "qx_data_fonts", which QX_DATA_FONTS
// then keeps for the rest of the process. A store that cannot answer leaves the folder empty.
// `resolver` picks the trace of the font-specification resolver.
void SetUpCentralFontsFolder(bool resolver) {
  // The environment is set at most once: a folder that is already known is left alone.
  if (!GRO_central_fonts_folder().empty()) return;
  try {
    const std::string folder =
        IOB_CfsWrap()->ResourceRootDirectory(QX_TString("qx_data_fonts"), QX_TString()).GetLocalName().ToUTF8();
    // At most 255 bytes of the folder are kept.
    const std::string kept = folder.substr(0, std::min<std::size_t>(folder.size(), 255));
    if (kept.empty()) return;
    ::setenv("QX_DATA_FONTS", kept.c_str(), 1);
    if (resolver)
      LWQ_Trace(kMask, 4, "LPCT_TContextPlugin::FontInfo: env. variable QX_DATA_FONTS set to <%s>\n", kept.c_str());
    else
      LWQ_Trace(kMask, 4, "LPCT_TContextPlugin::FontInfo: env. variable QX_DATA_FONTS set to \"%s\" \n", kept.c_str());
  } catch (...) {
    // No central folder: fonts marked central keep their bare names.
  }
}

}  // namespace

// Finds the file of one font specification, seen from the drawing's folder. It needs no context
// object, so the XMP extractor can reach it through ResolveFontFile. A null argument gives an
// empty string.
std::string LPCT_TContextPlugin::FontInfo(const char* spec, const char* folder) {
  if (!spec || !folder) return std::string();
  // Must precede the look-up, which needs the central folder for fonts marked as central.
  SetUpCentralFontsFolder(true);
  return LPCT_font_file(spec, folder);
}

// ---- CT ------------------------------------------------------------------------------------

QX_TInt32 CT_TContextPlugin::ImageInfo(IOB_TImageTicket& t, QX_TInt32 index) {
  LWQ_Trace(kMask, 4, "CT_TContextPlugin::ImageInfo(this=%p,ticket=%p,index=%u)\n", static_cast<void*>(this),
            static_cast<void*>(&t), static_cast<unsigned>(index));
  // The header is read as one block of 512 bytes, so the fixed offsets below need no further
  // checks. A shorter file is refused before the ticket is touched.
  const QX_TUInt8* h = Bytes(0, 512);
  if (!h) return 1;
  Begin(t);
  if (U16(h) != 0x3149) return 1;
  // A positive index asks for an entry of the directory, counted from 1; one beyond the declared
  // count gives 4.
  if (index > 0)
    return static_cast<QX_TUInt32>(index) > U16(h + IMAGES)
               ? 4
               : DirectoryImageInfo(t, h, static_cast<QX_TUInt32>(index - 1));
  t.SetODLLevel(1);
  t.SetAcquireLevel(3);
  t.FileFormat = QX_TString("QX_CT");
  t.ImageProcessor = QX_TString("LPCT_TFactory");
  t.FileFormatVersion = QX_TString::Format("%u", U16(h + VERSION));
  const QX_TInt32 level = GetFillLevel();
  // At these two levels the name, version and processor are enough. The rest of the header is
  // neither read nor checked, so a CT with a bad colour model still succeeds here.
  if (level == IOB_TImageTicket::kFileType || level == IOB_TImageTicket::kImageProcessor) {
    t.FillLevel = level;
    return 0;
  }
  t.NrPages = 1;
  SetRelation(t);
  // SetGeometry looks at the subtype to decide whether to store the rows and columns, so this
  // comes first.
  t.ImageSubtype = 1;
  const QX_TUInt32 flags = U16(h + FLAGS);
  SetGeometry(t, flags, I32(h + GUPI), U32(h + NCOLS), U32(h + NROWS), I32(h + HSIZE), I32(h + VSIZE), I32(h + HREF),
              I32(h + VREF));
  SetOrientation(t, flags, true);
  QX_TDict& d = Target(t);
  d.Set("GammaTable", QX_TAny(U16(h + XFERS) != 0));
  if (const QX_TUInt32 taglen = U32(h + TAGLEN)) {
    const QX_TUInt32 tagptr = U32(h + TAGPTR);
    // Only whole entries of 16 bytes are read: a length of 40 gives two entries and ignores the
    // last 8 bytes.
    if (const QX_TUInt8* tags = Bytes(tagptr, taglen / 16 * 16))
      for (QX_TUInt32 i = 0; i < taglen / 16; ++i)
        if (U16(tags + 16 * i) == 1) {
          // Tag 1 is the colour profile. Its position counts from the tag table: a table at 2048
          // and an offset of 64 give 2112. With several such tags, the last one set stands.
          d.Set("CMSProfile", QX_TAny("QXCMS"));
          d.Set("CMSProfile.Tag", QX_TAny(IOB_TTag(tagptr + U32(tags + 16 * i + 12), 0, U32(tags + 16 * i + 8), 0)));
        }
  }
  SetMasks(t, h);
  d.Set("BitsPerPlane", QX_TAny(QX_TUInt8{8}));
  t.AlphaPlane = 0;
  const QX_TUInt32 type = U16(h + LEVEL);
  // 16 added to the type means the same colour model plus an alpha plane: type 20 is model 4 with
  // alpha, which makes 4 + 1 = 5 planes.
  const QX_TUInt32 model = type >= 16 ? type - 16 : type;
  const QX_TInt32 colours = I32(h + COLORS);
  const bool tables = U16(h + CTABS) != 0;
  QX_TUInt32 planes = 1;
  switch (model) {
    case 0:
      t.ChannelEncoding = 6, t.NrInks = 0, planes = 1;
      break;
    case 1:
      // In model 1 each colour has a plane of its own, so the count must be usable as a number of
      // planes. Anything else refuses the file.
      if (colours < 1 || colours > 255) return 1;
      // Several inks give 16 with an ink table and 15 without one; a single ink gives 8 or 6.
      t.ChannelEncoding = colours > 1 ? (tables ? 16 : 15) : (tables ? 8 : 6);
      t.NrInks = static_cast<QX_TUInt16>(colours);
      planes = static_cast<QX_TUInt32>(colours);
      break;
    case 2:
      t.ChannelEncoding = 9, t.NrInks = static_cast<QX_TUInt16>(colours), planes = 1;
      break;
    case 3:
      t.ChannelEncoding = 10, t.NrInks = 3, planes = 3;
      break;
    case 4:
      t.ChannelEncoding = 11, t.NrInks = 4, planes = 4;
      break;
    default:
      return 1;
  }
  if (type > 20) return 1;
  d.Set("NrPlanes", QX_TAny(static_cast<QX_TUInt8>(planes + (type >= 16 ? 1 : 0))));
  // Only these two models name their inks by a table; the others have a fixed set.
  if ((model == 1 || model == 2) && tables) {
    // The header's count is kept, because the table's count replaces it in the ticket and both are
    // compared below.
    const QX_TUInt16 before = t.NrInks;
    if (const QX_TUInt8* table = Bytes(U32(h + CTABPTR), 4)) t.NrInks = static_cast<QX_TUInt16>(U16(table + 2));
    InkInfo(t, h, true);
    if (before == 4) {
      const QX_TAny* types = d.Find("Ink.Types");
      const QX_TAny* codes = d.Find("Ink.Codes");
      const auto* ta = types ? static_cast<const QX_TArray*>(types->DynamicCast("QX_TArray")) : nullptr;
      const auto* ca = codes ? static_cast<const QX_TArray*>(codes->DynamicCast("QX_TArray")) : nullptr;
      bool cmyk = ta && ca && ta->GetCount() >= 4 && ca->GetCount() >= 4;
      // The codes of cyan, magenta, yellow and black, as InkRecords numbers the process inks. Four
      // process inks in just this order make the image plain CMYK, and it gets the same encoding
      // 11 as model 4.
      static const QX_TInt32 order[4] = {3, 2, 1, 4};
      for (QX_TInt32 i = 0; cmyk && i < 4; ++i) {
        const auto* s = static_cast<const QX_TString*>((*ta)[i].DynamicCast("QX_TString"));
        // The conversion is tested for null first: a place without a type text ends the check as
        // not CMYK.
        cmyk = s && IOB_InkTypeFromName(*s) == 1 && ACQ_IntegerOf((*ca)[i]) == order[i];
      }
      if (cmyk) t.ChannelEncoding = 11;
    }
    // An empty ink table is only reported; the ticket is still filled.
    if (before != 0 && t.NrInks == 0)
      LWQ_Report(1, "LPCT_FTD - Multichannel image with no useful inks, file could be invalid!");
  }
  if (type >= 16) SetAlpha(t, flags);
  Texts(t, h);
  AdminInfo(t, U32(h + ADMPTR), U32(h + ADMLEN));
  // Set last, so that a ticket refused on the way does not claim the full level.
  t.FillLevel = level;
  return 0;
}

// ---- LP ------------------------------------------------------------------------------------

QX_TInt32 LP_TContextPlugin::ImageInfo(IOB_TImageTicket& t, QX_TInt32 index) {
  LWQ_Trace(kMask, 16, "LP_TContextPlugin::ImageInfo_LP\n");
  const QX_TUInt8* h = Bytes(0, 512);
  if (!h) return 1;
  // The ticket is cleared before the code is checked, so a wrong code leaves an empty ticket and
  // the result 1.
  Begin(t);
  if (U16(h) != 0x3148) return 1;
  if (index > 0)
    return static_cast<QX_TUInt32>(index) > U16(h + IMAGES)
               ? 4
               : DirectoryImageInfo(t, h, static_cast<QX_TUInt32>(index - 1));
  t.SetODLLevel(1);
  t.SetAcquireLevel(3);
  t.FileFormat = QX_TString("QX_LP");
  t.ImageProcessor = QX_TString("LPCT_TFactory");
  t.FileFormatVersion = QX_TString::Format("%u", U16(h + VERSION));
  const QX_TInt32 level = GetFillLevel();
  if (level == IOB_TImageTicket::kFileType || level == IOB_TImageTicket::kImageProcessor) {
    t.FillLevel = level;
    return 0;
  }
  t.NrPages = 1;
  SetRelation(t);
  t.ImageSubtype = 2;
  const QX_TUInt32 flags = U16(h + FLAGS);
  SetGeometry(t, flags, I32(h + GUPI), U32(h + NCOLS), U32(h + NROWS), I32(h + HSIZE), I32(h + VSIZE), I32(h + HREF),
              I32(h + VREF));
  // An LP used as an icon keeps the size and resolution of its own header.
  SetOrientation(t, flags, false);
  QX_TDict& d = Target(t);
  d.Set("Transparency", QX_TAny((flags & 0x40) != 0));
  const bool tables = U16(h + CTABS) != 0;
  // At least four bytes are asked for, so that the two counts can be read even if the header gives
  // a smaller length.
  const QX_TUInt8* ctab = tables ? Bytes(U32(h + CTABPTR), std::max<QX_TUInt32>(U32(h + CTABLEN), 4)) : nullptr;
  QX_TUInt32 nrColors = 0;
  if (ctab) {
    // The second word is the number of inks and the first the number of colours. InkInfo fills the
    // ink arrays but leaves NrInks alone for an LP.
    t.NrInks = static_cast<QX_TUInt16>(U16(ctab + 2));
    nrColors = U16(ctab);
    InkInfo(t, h, false);
  } else {
    t.NrInks = 0;
  }
  d.Set("NrColors", QX_TAny(nrColors));
  t.AlphaPlane = 0;
  const QX_TUInt32 type = U16(h + LEVEL);
  if (type == 0) {
    t.ChannelEncoding = ctab ? 2 : 1;
    d.Set("NrPlanes", QX_TAny(QX_TUInt8{1}));
    // Replaces the value stored above: type 0 has one bit per pixel and reports no colours,
    // whatever the table says.
    d.Set("NrColors", QX_TAny(QX_TUInt32{0}));
    d.Set("BitsPerPlane", QX_TAny(QX_TUInt8{1}));
  } else if (type == 1) {
    if (ctab) {
      // Must be the same choice as in InkInfo, or the kinds and codes below would be read from the
      // wrong bytes.
      const QX_TUInt32 size = U16(h + VERSION) < 2 ? 12 : 36;
      auto rec = [&](QX_TUInt32 j) -> const QX_TUInt8* {
        // Records follow the two counts, so record 1 of the long layout starts at 4 + 36 = 40. A
        // record outside the file gives null, which the two readers below turn into -1.
        return Bytes(QX_TUInt64{U32(h + CTABPTR)} + 4 + size * j, size);
      };
      auto kindOf = [&](QX_TUInt32 j) {
        const QX_TUInt8* r = rec(j);
        return r ? (size == 12 ? r[7] : r[6]) : -1;
      };
      auto codeOf = [&](QX_TUInt32 j) {
        const QX_TUInt8* r = rec(j);
        return r ? (size == 12 ? I32(r + 8) : I32(r + 16)) : -1;
      };
      bool cmyk = t.NrInks == 4, rgb = t.NrInks == 3;
      static const QX_TInt32 order[4] = {3, 2, 1, 4};
      // CMYK needs four process inks with the codes 3, 2, 1, 4, that is cyan, magenta, yellow,
      // black. Another order falls through to the general encoding 5.
      for (QX_TUInt32 j = 0; j < 4 && cmyk; ++j) cmyk = kindOf(j) == 2 && codeOf(j) == order[j];
      // For three inks the display kind is enough; their codes are not compared.
      for (QX_TUInt32 j = 0; j < 3 && rgb; ++j) rgb = kindOf(j) == 3;
      t.ChannelEncoding = cmyk ? 4 : rgb ? 3 : 5;
    } else {
      // A coloured LP without a readable table is reported and gets encoding 0, but is not
      // refused.
      LWQ_Report(1, "LPCT_FTD - No inkinfo in multicolor LP");
      t.ChannelEncoding = 0;
    }
    d.Set("NrPlanes", QX_TAny(QX_TUInt8{1}));
    // A pixel holds a colour index, so 256 colours still fit in 8 bits and 257 need 16.
    d.Set("BitsPerPlane", QX_TAny(static_cast<QX_TUInt8>(nrColors <= 256 ? 8 : 16)));
  } else {
    return 1;
  }
  Texts(t, h);
  SetMasks(t, h);
  AdminInfo(t, U32(h + ADMPTR), U32(h + ADMLEN));
  t.FillLevel = level;
  return 0;
}

// ---- LC and SLC ----------------------------------------------------------------------------

QX_TInt32 LC_TContextPlugin::ImageInfo(IOB_TImageTicket& t, QX_TInt32 index) {
  // An SLC header is short and its fields lie within these 40 bytes. An LC needs the full 512,
  // which are asked for once the code is known.
  const QX_TUInt8* head = Bytes(0, 40);
  if (!head) return 1;
  Begin(t);
  // These formats have no image directory, so there is no image beyond index 0.
  if (index > 0) return 4;
  const QX_TUInt32 code = U16(head);
  if (code != 0x3147 && code != 0x314B) return 1;
  const bool slc = code == 0x314B;
  const QX_TUInt8* h = slc ? head : Bytes(0, 512);
  if (!h) return 1;
  t.SetODLLevel(3);
  t.SetAcquireLevel(2);
  t.FileFormat = QX_TString(slc ? "QX_SLC" : "QX_LC");
  t.ImageProcessor = QX_TString("LPCT_TFactory");
  // No version is read for an SLC; the field stays as Begin left it.
  if (!slc) t.FileFormatVersion = QX_TString::Format("%u", U16(h + VERSION));
  const QX_TInt32 level = GetFillLevel();
  if (level == IOB_TImageTicket::kFileType || level == IOB_TImageTicket::kImageProcessor) {
    t.FillLevel = level;
    return 0;
  }
  t.NrPages = 1;
  SetRelation(t);
  t.ImageSubtype = 3;
  t.ChannelEncoding = 0;
  t.AlphaPlane = 0;
  // The flags are at byte 2 in an SLC and at byte 8 in an LC, but their bits are used alike.
  const QX_TUInt32 flags = slc ? U16(h + 2) : U16(h + 8);
  // The SLC header stores the vertical value before the horizontal one, so the offsets look
  // crossed: vsize at 12 and hsize at 16, vref at 20 and href at 24. The zero rows and columns
  // make SetGeometry use the coordinate resolution.
  if (slc)
    SetGeometry(t, flags, I32(h + 8), 0, 0, I32(h + 16), I32(h + 12), I32(h + 24), I32(h + 20));
  else
    SetGeometry(t, flags, I32(h + GUPI), 0, 0, I32(h + HSIZE), I32(h + VSIZE), I32(h + HREF), I32(h + VREF));
  SetOrientation(t, flags, false);
  if (!slc) AdminInfo(t, U32(h + ADMPTR), U32(h + ADMLEN));
  t.FillLevel = level;
  return 0;
}

// ---- GRO -----------------------------------------------------------------------------------

std::string GRO_TContextPlugin::FlavourName(QX_TUInt32 gen, const QX_TURL& url) {
  // The flavour follows from the generator number, and the file name decides only where one number
  // covers several flavours. With 12, a name ending in ".gri" gives "GRI" and an unlisted
  // extension gives "GRS".
  const std::string path = url.GetPath().ToUTF8();
  const std::size_t dot = path.rfind('.'), slash = path.rfind('/');
  // A dot counts only after the last slash: "/a.b/file" has no extension.
  std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(dot) : "";
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  if (gen == 2) return ext == ".GRR" ? "GRR" : "GRA";
  if (gen == 5) return "GRC";
  if (gen == 16) return "TCP";
  if (gen == 10 || gen == 12 || gen == 13 || gen == 14) {
    static const char* const kExt[][2] = {{".GRI", "GRI"}, {".GRM", "GRM"}, {".GRQ", "GRQ"}, {".GRR", "GRR"},
                                          {".GRT", "GRT"}, {".GRV", "GRV"}, {".STA", "STA"}, {".PLA", "QX_PLA"}};
    for (const auto& e : kExt)
      if (ext == e[0]) return e[1];
    return "GRS";
  }
  return ext == ".GRZ" ? "GRZ" : "GRO";
}

// Collects the XMP text (tag 122) and the smart identifier (tag 126) in one pass over the tag
// table. Errors are logged and do not reach the caller, and what was read before the error is
// kept.
std::string GRO_TContextPlugin::ReadXmpPacket(QX_TInt32& smartId, bool& hasSmartId) {
  std::string packet;
  hasSmartId = false;
  smartId = 0;
  try {
    const QX_TUInt8* h = Bytes(0, 512);
    const QX_TUInt32 tagLength = h ? U32(h + TAGLEN) : 0, tagAt = h ? U32(h + TAGPTR) : 0;
    if (!tagLength) return packet;
    const QX_TUInt8* tags = Bytes(tagAt, tagLength);
    if (!tags) throw std::runtime_error("tag table outside the file");
    bool hasPacket = false;
    // The first entry of each tag counts, and the loop ends once both are found. InkNameBlock
    // differs: there the last entry wins.
    for (QX_TUInt32 i = 0; i + 16 <= tagLength && !(hasPacket && hasSmartId); i += 16) {
      const QX_TUInt32 tag = U16(tags + i), length = U32(tags + i + 8);
      const QX_TUInt64 at = QX_TUInt64{tagAt} + U32(tags + i + 12);
      if (tag == 122 && !hasPacket) {
        const QX_TUInt8* text = Bytes(at, length);
        if (!text) throw std::runtime_error("XMP packet outside the file");
        packet.assign(reinterpret_cast<const char*>(text), length);
        hasPacket = true;
      } else if (tag == 126 && !hasSmartId) {
        const QX_TUInt8* value = length >= 4 ? Bytes(at, 4) : nullptr;
        if (!value) throw std::runtime_error("smart identifier outside the file");
        smartId = I32(value);
        hasSmartId = true;
      }
    }
  } catch (...) {
    LWQ_Log("GRO_TContextPlugin: Error occured when getting XMP block\n");
  }
  return packet;
}

// Stores the page numbers in an array that starts at 1, so that place i is page i of the file.
void GRO_TContextPlugin::SetPages(IOB_TImageTicket& t, QX_TUInt32 count, QX_TUInt32 position, QX_TUInt32 length) {
  // Keeps the low 16 bits, the range of the header's page field; a result of 0 stores no array.
  count &= 0xFFFF;
  if (count == 0) return;
  const QX_TUInt8* table = length ? Bytes(position, length) : nullptr;
  QX_TArray numbers(1, static_cast<QX_TInt32>(count));
  if (table) {
    // A table with more entries than pages raises the array's index-range exception.
    for (QX_TUInt32 i = 1; i <= length / 8; ++i) {
      // A table entry has 8 bytes, with the page number in the word at 4. A zero there means no
      // number of its own, so the third entry becomes page 3.
      const QX_TUInt32 stored = U16(table + 8 * (i - 1) + 4);
      numbers[static_cast<QX_TInt32>(i)] = QX_TAny(stored ? stored : i);
    }
  } else {
    for (QX_TUInt32 i = 1; i <= count; ++i) numbers[static_cast<QX_TInt32>(i)] = QX_TAny(i);
  }
  Target(t).Set("GRX.Pages", QX_TAny(numbers));
}

// Copies the table directory and the image directory (table 4) into the context, where
// ExternalImages and later ImageInfo calls use them again. Missing or short data leave the vectors
// empty, which the users have to test.
void GRO_TContextPlugin::InitializeTables(QX_TUInt32 position, QX_TUInt32 length) {
  LWQ_Trace(kMask, 4, "GRO_TContextPlugin::InitializeTables(this=%p,buffer=%p,offset=%u,length=%u)\n",
            static_cast<void*>(this), static_cast<void*>(&GetBuffer()), position, length);
  // Set first, so that a directory that cannot be read is not tried again at every index.
  m_tablesRead = true;
  m_tables.clear();
  m_images.clear();
  const QX_TUInt8* dir = Bytes(position, length);
  if (!dir) return;
  m_tables.assign(dir, dir + length);
  // Table 4 needs five entries behind the 16-byte head, so at least 56 bytes, and more than four
  // declared tables.
  if (length < 16 + 8 * 5 || U32(dir + 4) <= 4) return;
  const QX_TUInt32 imagesLength = U32(dir + 16 + 32), imagesAt = U32(dir + 16 + 32 + 4);
  if (const QX_TUInt8* images = imagesLength >= 16 ? Bytes(imagesAt, imagesLength) : nullptr)
    m_images.assign(images, images + imagesLength);
}

namespace {

// The entries of a copied image directory that lie inside it: count at 4, size at 8, from 16.
QX_TUInt32 DirectoryEntries(const std::vector<QX_TUInt8>& images, QX_TUInt32& size) {
  if (images.size() < 16) return size = 0;
  size = U32(images.data() + 8);
  const QX_TUInt32 count = U32(images.data() + 4);
  // The fields in use reach up to byte 12 of an entry, so a smaller entry size is unusable. The
  // test also keeps a size of 0 out of the division below.
  if (size < 12) return 0;
  // A copy of 100 bytes with 12-byte entries holds (100 - 16) / 12 = 7 entries, even if more are
  // declared.
  return static_cast<QX_TUInt32>(std::min<QX_TUInt64>(count, (images.size() - 16) / size));
}

}  // namespace

// Lists the images a new GRO refers to in other files. It depends on the copies made by
// InitializeTables and makes them itself if ImageInfo has not been asked for an index yet.
void GRO_TContextPlugin::ExternalImages(IOB_TImageTicket& t, QX_TUInt64 fileLength) {
  LWQ_Trace(kMask, 4, "GRO_TContextPlugin::ExternalImages(this=%p,ticket=%p,file_len=%u)\n", static_cast<void*>(this),
            static_cast<void*>(&t), static_cast<unsigned>(fileLength));
  const QX_TUInt8* h = Bytes(0, 512);
  if (!h || U16(h + VERSION) < 6) return;
  const QX_TUInt32 dirLength = U32(h + 112), dirAt = U32(h + 116);
  // Added in 64 bits, so that two large values cannot wrap around and seem to fit.
  if (dirLength == 0 || QX_TUInt64{dirAt} + dirLength > fileLength) return;
  if (!m_tablesRead) InitializeTables(dirAt, dirLength);
  if (m_tables.size() < 16 || U32(m_tables.data() + 4) <= 4 || m_images.size() < 16) return;
  QX_TUInt32 size = 0;
  const QX_TUInt32 entries = DirectoryEntries(m_images, size);
  // The names' text area lies directly behind the last entry the directory declares.
  const QX_TUInt64 textAt = 16 + QX_TUInt64{U32(m_images.data() + 4)} * size;
  // Names are resolved against the folder of the GRO file.
  const std::string path = GetURL().GetLocalName().ToUTF8();
  const std::size_t slash = path.rfind('/');
  // A path without a slash gives "./", so names are then resolved against the current folder.
  const std::string folder = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/";
  QX_TList refs;
  for (QX_TUInt32 i = 0; i < entries; ++i) {
    const QX_TUInt8* e = m_images.data() + 16 + QX_TUInt64{i} * size;
    // The word at 4 tells where the image is: 1 is an external file, and 0 is an image inside this
    // file, which ImageInfo serves by index.
    if (U16(e + 4) != 1) continue;
    const QX_TUInt32 nameLength = U16(e + 6);
    const QX_TUInt64 at = textAt + U32(e + 8);
    // A name that does not lie in the directory, or that is too long for a file name, is
    // refused as an invalid reference rather than cut.
    std::string name;
    // Compared by subtraction, as in Bytes, after making sure that the start lies inside.
    const bool inside = at <= m_images.size() && nameLength <= m_images.size() - at;
    if (inside) name.assign(reinterpret_cast<const char*>(m_images.data() + at), nameLength);
    // The stored length may include a terminator; without one, find gives npos and the name stays
    // whole.
    name = name.substr(0, name.find('\0'));
    char local[PFS_NAME_MAX];
    local[0] = 0;
    const bool resolves = inside && nameLength < 1536 && !name.empty() &&
                          PFSToLocalName(local, name.c_str(), folder.c_str()) == 0 && local[0];
    if (resolves) {
      const QX_TURL url = QX_TURL::FromLocalName(TextToString(local, -1));
      refs.Append(QX_TAny(static_cast<const QX_IPackable&>(IOB_TReference(url, 3, 0.0, 0.0, name.c_str()))));
      LWQ_Trace(kMask, 4, "LPCT_FTD - GRO: External reference %s\n%s\n", local, url.GetText().ToUTF8());
    } else {
      // A name that does not resolve stays in the list with an empty URL, so the user of the
      // ticket still sees that a reference exists.
      refs.Append(QX_TAny(static_cast<const QX_IPackable&>(IOB_TReference(QX_TURL(), 3, 0.0, 0.0, name.c_str()))));
      LWQ_Report(1, ("LPCT_FTD - GRO: Invalid external reference " + name).c_str());
    }
  }
  if (refs.IsEmpty()) return;
  if (!t.ExternalRefs) t.ExternalRefs = std::make_unique<QX_TList>();
  *t.ExternalRefs = refs;
}

namespace {

// Passed to the XMP extractor as the callback for fonts, in the signature it expects. Null
// arguments count as empty texts.
QX_TString& ResolveFontFile(QX_TString& out, const char* spec, const char* base) {
  // The base is the folder's URL text; the font layer takes a local folder.
  std::string folder = base ? base : "";
  if (folder.rfind("file://", 0) == 0) folder = folder.substr(7);
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  out = TextToString(LPCT_TContextPlugin::FontInfo(spec ? spec : "", folder.c_str()).c_str(), -1);
  return out;
}

}  // namespace

// For index 0, reads the drawing itself, with the XMP packet first and the header as fallback. A
// higher index gives an image inside the file, through table 4 from version 6 on and through the
// old directory before that.
QX_TInt32 GRO_TContextPlugin::ImageInfo(IOB_TImageTicket& t, QX_TInt32 index) {
  LWQ_Trace(kMask, 4, "GRO_TContextPlugin::ImageInfo(this=%p,ticket=%p,index=%u)\n", static_cast<void*>(this),
            static_cast<void*>(&t), static_cast<unsigned>(index));
  const QX_TUInt8* h = Bytes(0, 512);
  if (!h) return 1;
  Begin(t);
  if (index > 0 && U16(h + VERSION) >= 6) {
    // A new file lists its images in table 4 of its table directory.
    const QX_TUInt32 dirLength = U32(h + 112), dirAt = U32(h + 116);
    if (dirLength == 0 || !Bytes(dirAt, dirLength)) return 4;
    if (!m_tablesRead) InitializeTables(dirAt, dirLength);
    if (m_tables.size() < 16) return 4;
    // Only the entries that lie inside the directory count as tables.
    const QX_TUInt32 tables = std::min<QX_TUInt32>(U32(m_tables.data() + 4), (dirLength - 16) / 8);
    if (tables <= 4) return 1;
    QX_TUInt32 size = 0;
    const QX_TUInt32 entries = DirectoryEntries(m_images, size);
    const QX_TUInt32 wanted = static_cast<QX_TUInt32>(index - 1);
    // Tested against the declared count; entries that are declared but lie outside the copy end in
    // the result 1 below.
    if (static_cast<QX_TUInt32>(index) > (m_images.size() >= 16 ? U32(m_images.data() + 4) : 0)) return 4;
    // Indices are usually asked in order: the scan resumes where the last one was found.
    QX_TUInt32 i = 0, counter = 0;
    // Resuming also steps past excluded entries. If A is excluded, index 1 gives B; index 2 then
    // starts from B with counter 0, counts B and gives the entry after it. A lower index than the
    // last one starts from the front again.
    if (wanted >= m_counter) {
      i = m_entry;
      counter = m_counter;
    }
    QX_TInt32 result = 1;
    for (; i < entries; ++i) {
      const QX_TUInt8* e = m_images.data() + 16 + QX_TUInt64{i} * size;
      // External images are not counted here; they are listed by ExternalImages.
      if (U16(e + 4) != 0) continue;
      if (counter < wanted) {
        ++counter;
        continue;
      }
      m_entry = i;
      m_counter = counter;
      // The entry holds the number of a table, not a file position. The table directory then gives
      // the length at 0 and the position at 4 of that table's entry.
      const QX_TUInt32 table = U32(e + 8);
      if (table >= tables) return 4;
      const QX_TUInt8* d = m_tables.data() + 16 + 8 * table;
      result = GroDirectoryImageInfo(t, U16(e + 2), U16(e), U32(d + 4), U32(d));
      // An excluded image does not count: the next one of its class stands in for it.
      if (result != 5) return result;
    }
    // 5 if the images left were all excluded, 1 if none was reached.
    return result;
  }
  if (index > 0) {
    // An old drawing's image descriptor table must lie inside the file as a whole.
    const bool inside = QX_TUInt64{U32(h + IMGPTR)} + U32(h + IMGLEN) <= GetBuffer().Size();
    return static_cast<QX_TUInt32>(index) > U16(h + IMAGES) || !inside
               ? 4
               : DirectoryImageInfo(t, h, static_cast<QX_TUInt32>(index - 1));
  }
  if (U16(h) != 0x3146) return 1;
  t.SetODLLevel(3);
  t.SetAcquireLevel(1);
  t.FileFormat = QX_TString(FlavourName(U16(h + GENIDENT), GetURL()).c_str());
  t.ImageProcessor = QX_TString("");
  t.FileFormatVersion = QX_TString::Format("%u", U16(h + VERSION));
  const QX_TInt32 level = GetFillLevel();
  if (level == IOB_TImageTicket::kFileType || level == IOB_TImageTicket::kImageProcessor) {
    t.FillLevel = level;
    return 0;
  }
  QX_TDict& d = Target(t);
  // What the XMP packet says comes first; the file's own tables fill in what it does not.
  QX_TInt32 smartId = 0;
  bool hasSmartId = false;
  // Built even when there is no packet. Each step below returns false when the packet has nothing
  // for it, and the header takes its place.
  IOB_TXMPExtractor extractor(QX_TString(ReadXmpPacket(smartId, hasSmartId).c_str()));
  // A value of the packet that the toolkit cannot read is logged and taken as missing data:
  // the file's own tables then describe the file instead of the file being lost.
  const auto xmp = [&extractor](auto step) -> bool {
    try {
      // Only the toolkit's own error is caught; any other exception leaves ImageInfo.
      return step(extractor);
    } catch (const XMPJobMeta_Error& e) {
      LWQ_Log((std::string("GRO_TContextPlugin: XMP data skipped: ") + e.what() + "\n").c_str());
      return false;
    }
  };
  QX_TURL base;
  xmp([&](IOB_TXMPExtractor& e) { return e.AddDocumentData(t, d, base); });
  QX_TURL folder = GetURL();
  // With the file name removed, the URL is the drawing's folder, against which the steps below
  // resolve their files.
  folder.SetFileName(QX_TString());
  xmp([&](IOB_TXMPExtractor& e) { return e.AddCADFilesData(t, d, folder); });
  xmp([&](IOB_TXMPExtractor& e) { return e.AddJobData(t, d); });
  xmp([&](IOB_TXMPExtractor& e) { return e.AddTarnodesData(t, d); });
  xmp([&](IOB_TXMPExtractor& e) { return e.AddLayersData(t, d); });
  xmp([&](IOB_TXMPExtractor& e) { return e.AddColorSpaceData(t, d); });
  xmp([&](IOB_TXMPExtractor& e) { return e.AddScreenRegData(t, d); });
  xmp([&](IOB_TXMPExtractor& e) { return e.AddTrappingData(t, d); });
  xmp([&](IOB_TXMPExtractor& e) { return e.AddSRData(t, d, folder); });
  const QX_TUInt32 pages = U16(h + 14);
  t.NrPages = static_cast<QX_TInt32>(pages);
  SetRelation(t);
  t.ImageSubtype = 3;
  const QX_TUInt32 flags = U16(h + FLAGS);
  if (xmp([&](IOB_TXMPExtractor& e) { return e.AddDimensionData(t, d); })) {
    const QX_TInt32 units = t.MeasurementUnits;
    // The packet has given the sizes and their unit, so only the header's units per inch have to
    // be converted to that unit. Without a unit the resolution is set to 1.
    const double resolution = units != 0 ? IOB_ConvertLength(I32(h + GUPI), units, 3, 72) : 1;
    t.VResolution = t.HResolution = resolution;
  } else {
    SetGeometry(t, flags, I32(h + GUPI), 0, 0, I32(h + HSIZE), I32(h + VSIZE), I32(h + HREF), I32(h + VREF));
    const QX_TInt32 gupi = I32(h + GUPI);
    // The same metric rule as in SetGeometry, which does not hand out its g. The two must stay
    // alike, or margins and sizes would be in different units.
    const double g = gupi > 2540 && gupi % 254 == 0 ? static_cast<double>(static_cast<QX_TInt32>(gupi / 25.4)) : gupi;
    if (g != 0 && I32(h + VSIZE) != 0 && I32(h + HSIZE) != 0) {
      // The header keeps the margins in the order top, bottom, left, right, from byte 32 on.
      t.MarginTop = I32(h + 32) / g;
      t.MarginLeft = I32(h + 40) / g;
      t.MarginBottom = I32(h + 36) / g;
      t.MarginRight = I32(h + 44) / g;
    }
    d.Set("GRX.VShrink", QX_TAny(static_cast<QX_TUInt16>(U16(h + VSHRINK))));
    d.Set("GRX.HShrink", QX_TAny(static_cast<QX_TUInt16>(U16(h + HSHRINK))));
  }
  d.Set("GRX.Level", QX_TAny(static_cast<QX_TUInt16>(U16(h + LEVEL))));
  d.Set("GRX.GenIdent", QX_TAny(static_cast<QX_TUInt16>(U16(h + GENIDENT))));
  d.Set("GRX.Flags", QX_TAny(static_cast<QX_TUInt16>(flags)));
  d.Set("GRX.GUPI", QX_TAny(I32(h + GUPI)));
  d.Set("GRX.TUPI", QX_TAny(I32(h + TUPI)));
  SetOrientation(t, flags, false);
  // The ink tables of the file are read only if the packet gave no inks, so the two sources are
  // not mixed.
  if (!xmp([&](IOB_TXMPExtractor& e) { return e.AddInkData(t, d, false); })) {
    GroInkInfo(t, h);
  } else if (QX_TAny* types = d.Find(QX_TString("Ink.Types"))) {
    // Inks of the packet that are neither process nor standard book inks count as designer inks.
    if (auto* a = static_cast<QX_TArray*>(types->DynamicCast("QX_TArray"))) {
      // Runs over the array's own bounds, since an array from the extractor need not start at 0.
      for (QX_TInt32 i = a->GetLowerBound(); i <= a->GetUpperBound(); ++i) {
        const auto* type = static_cast<const QX_TString*>((*a)[i].DynamicCast("QX_TString"));
        const std::string text = type ? type->ToUTF8() : std::string();
        if (!text.empty() && text != "process" && text != "wqz1000c") (*a)[i] = QX_TAny(QX_TString("designer"));
      }
    }
  }
  t.ChannelEncoding = 0;
  t.AlphaPlane = 0;
  // Before the page table is read, because the packet may change NrPages, which the fallback below
  // uses.
  xmp([&](IOB_TXMPExtractor& e) { return e.AddPageData(t, d); });
  {
    const QX_TUInt32 length = U32(h + 80), at = U32(h + 84);
    // The file's page table is used only if the header has pages and the table lies in the file.
    // Otherwise the pages are numbered from 1 to NrPages.
    if (pages != 0 && length != 0 && Bytes(at, length))
      SetPages(t, pages, at, length);
    else
      SetPages(t, static_cast<QX_TUInt32>(t.NrPages), 0, 0);
  }
  // Texts, fonts and the smart identifier are costly or of no use at lower levels, where Target
  // would only keep them in the scratch dictionary.
  if (level >= IOB_TImageTicket::kExtendedInfo) {
    Texts(t, h);
    AdminInfo(t, U32(h + ADMPTR), U32(h + ADMLEN));
    if (!xmp([&](IOB_TXMPExtractor& e) { return e.AddFontData(t, d, folder, ResolveFontFile); })) FontInfo(t, h);
    if (hasSmartId) d.Set("SmartID", QX_TAny(smartId));
    // External references are resolved at the full level only. ExternalImages is the fallback when
    // the packet lists none.
    if (level == IOB_TImageTicket::kFullInfo &&
        !xmp([&](IOB_TXMPExtractor& e) { return e.AddExtRefsData(t, d, folder); }))
      ExternalImages(t, GetBuffer().Size());
  }
  t.FillLevel = level;
  return 0;
}

// The fonts of a new file's font table (table 7 of the table directory), each resolved
// through the font database from the file's folder.
void GRO_TContextPlugin::FontInfo(IOB_TImageTicket& t, const QX_TUInt8* h) {
  LWQ_Trace(kMask, 4, "GRO_TContextPlugin::FontInfo(this=%p, ticket=%p)\n", static_cast<void*>(this),
            static_cast<void*>(&t));
  if (U16(h + VERSION) < 6) return;
  const QX_TUInt32 dirLength = U32(h + 112);
  LWQ_Trace(kMask, 4, "GRO_TContextPlugin::FontInfo(this=%p, fpt_pos=%u, fpt_len=%u)\n", static_cast<void*>(this),
            static_cast<unsigned>(U32(h + 116)), static_cast<unsigned>(dirLength));
  const QX_TUInt8* dir = dirLength >= 16 ? Bytes(U32(h + 116), dirLength) : nullptr;
  // Table 7 needs more than seven declared tables and its entry, bytes 72 to 79, so a directory of
  // at least 80 bytes.
  if (!dir || U32(dir + 4) <= 7 || 16 + 8 * 8 > dirLength) return;
  const QX_TUInt32 length = U32(dir + 16 + 8 * 7), at = U32(dir + 16 + 8 * 7 + 4);
  const QX_TUInt8* table = length >= 16 ? Bytes(at, length) : nullptr;
  if (!table) return;
  // The drawing's folder as a local path: the files found are given as paths in it.
  std::string path = GetURL().GetLocalName().ToUTF8();
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  // Has to run before GRO_font_info, which looks up the font files.
  SetUpCentralFontsFolder(false);
  GRO_FontInfo info;
  // A table that cannot be read or that names no fonts leaves the font keys unset, not empty.
  if (!GRO_font_info(table, length, folder, &info) || info.names.empty()) return;
  // Stores one column of the font list as an array from 0. Place i belongs to the same font in the
  // arrays stored below.
  const auto put = [&](const char* key, const std::vector<std::string>& values) {
    QX_TArray a(static_cast<QX_TInt32>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
      a[static_cast<QX_TInt32>(i)] = QX_TAny(TextToString(values[i].c_str(), -1));
    Target(t).Set(key, QX_TAny(a));
  };
  put("Font.Names", info.names);
  put("Font.Files", info.files);
  put("Font.Types", info.types);
  put("Font.Locations", info.locations);
}

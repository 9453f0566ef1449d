// Colour conversion through the colour-management system: a stored link, or a link built
// between a source and a destination process, converts the pixels line by line (or the palette
// of an indexed image once) into the colour space of the destination process.
#include "acqf_common.h"

#include <acqfilters/acqf_optional.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_cfswrap.h>
#include <iobase/iob_utils.h>

#include <reuse/reuse_utf8.h>

#include <QXTypes/qx_trwlock.h>

#include <tcms_base.h>
#include <tcms_proc.h>
#include <tcms_procinfo.h>
#include <tcms_proclink.h>
#include <idb_ink.h>
#include <tidb_base.h>
#include <tlibrary.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Converts image data into the colour space of a destination process as regions are pulled through
// a chain of filters. AddMandatoryParams completes a parameter set, Creator picks one of two
// constructors, and the constructor does the whole set-up: start the library, check the source,
// build the output records, open the link, convert a palette, sample the link. That order matters,
// because later steps read what earlier ones stored in indexed, srcinks, inkinfo and link. GetNext
// then fetches a region from the previous stage and converts it through the sampled grid if there
// is one, otherwise through the link. Indexed pixels pass through untouched, since their palette
// was converted during construction.
QX_IMPLEMENT_CLASS(ACQF_TQxcms, ACQ_TFilter, &ACQF_TQxcms::InitialiseClass)

using acqf::kMask;

namespace {

// One record shared by all objects of the filter; Flags() hands it out, both for registration and
// for the check in CheckSource.
acqf::FlagsRecord g_flags;

// What the colour-management system tells of a process.
const char kMonitorTypes[][8] = {"mon", "scantr", "scanng", "scanrf"};

// The match is exact and case-sensitive. Encoding gives a matching process with three inks the
// value 10, or 3 when indexed, so adding a type to the table widens what the filter takes.
bool IsMonitorType(const std::string& type) {
  for (const char* t : kMonitorTypes)
    if (type == t) return true;
  return false;
}

// Compares lengths first, so the loop can index both texts without a further bound. The casts to
// unsigned char are needed because tolower is undefined for negative values, which a plain char
// above 127 can be.
bool NoCaseEqual(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The ink type the image records for a book of the colour-management system.
std::string MapBook(const std::string& book) {
  if (book == "rgb") return "display";
  return book;  // "process" and "designer" map to themselves, any other book stays
}

// The ink name the image records: the colour names of process and display inks.
std::string MapName(const std::string& type, const std::string& name) {
  const char first = name.empty() ? '\0' : name[0];
  // Only the first letter decides, so "Cyan", "c" and "CYAN" all become "cyan". Both B and K mean
  // black here, whereas the same B in a display ink means blue; the type must therefore be tested
  // before the letter.
  if (NoCaseEqual(type, "process")) {
    switch (first) {
      case 'C':
      case 'c':
        return "cyan";
      case 'M':
      case 'm':
        return "magenta";
      case 'Y':
      case 'y':
        return "yellow";
      case 'B':
      case 'b':
      case 'K':
      case 'k':
        return "black";
      default:
        break;
    }
  } else if (type == "display") {
    // The type arrives already mapped by MapBook, so an "rgb" book is seen here as "display".
    switch (first) {
      case 'R':
      case 'r':
        return "red";
      case 'G':
      case 'g':
        return "green";
      case 'B':
      case 'b':
        return "blue";
      default:
        break;
    }
  }
  // Inks of other books, and process or display inks with an unknown or missing first letter, keep
  // their name unchanged.
  return name;
}

// The fallback stands in for a missing key only. A key that is present but yields no text gives an
// empty string, so callers can tell "not given" from "given without text" by asking Has.
std::string ReadText(const QX_TDict& params, const char* key, const char* fallback) {
  const QX_TAny* v = params.Find(key);
  if (!v) return fallback;
  const unsigned char* text = v->GetUTF8Text();
  return text ? reinterpret_cast<const char*>(text) : "";
}

QX_TUInt32 ReadUInt32(const QX_TDict& params, const char* key, QX_TUInt32 fallback) {
  const QX_TAny* v = params.Find(key);
  return v ? v->GetUInt32() : fallback;
}

// An unsigned index whose default -1 means "none".
QX_TInt32 ReadIndex(const QX_TDict& params, const char* key) {
  const QX_TAny* v = params.Find(key);
  // The value is read as unsigned and then cast, so a stored 0xFFFFFFFF comes out as -1 as well
  // and counts as "no index given".
  return v ? static_cast<QX_TInt32>(v->GetUInt32()) : -1;
}

bool Has(const QX_TDict& params, const char* key) { return params.Find(key) != nullptr; }

QX_TAny Text(const std::string& s) { return QX_TAny(QX_TString(s.c_str())); }

// The handle is fetched afresh on each call and not cached, so callers must have started the
// library through Start first.
TCMSLibraryHandle Library() {
  TCMSLibraryHandle h;
  TCMS_GetLibrary(h);
  return h;
}

// Guards the two flags below: g_envread says that the environment has been looked at, g_envset
// says what was found.
QX_TRWLock g_envlock;
bool g_envread = false;
bool g_envset = false;

}  // namespace

// The values of a process that decide the encoding and the inks; the texts stay owned by the
// colour-management system for as long as the process is registered or open.
struct ACQF_TQxcms::ProcDescription {
  std::string type;
  QX_TInt32 count = 0;
  // books and inks run parallel and are both exactly count long after Fill, so an index below
  // count is valid in either, even where the library supplied no text.
  std::vector<std::string> books;
  std::vector<std::string> inks;

  // Copies everything into strings, so the description does not depend on the arrays passed in. A
  // negative count becomes 0, and a null array or null entry leaves an empty string, which the
  // tests below treat as "no letter".
  void Fill(const char* t, QX_TInt32 n, const char* const* b, const char* const* i) {
    type = t ? t : "";
    count = std::max<QX_TInt32>(n, 0);
    books.assign(static_cast<std::size_t>(count), std::string());
    inks.assign(static_cast<std::size_t>(count), std::string());
    for (QX_TInt32 k = 0; k < count; ++k) {
      if (b && b[k]) books[static_cast<std::size_t>(k)] = b[k];
      if (i && i[k]) inks[static_cast<std::size_t>(k)] = i[k];
    }
  }

  // Four process inks in the order cyan, magenta, yellow, black.
  bool IsProcessCMYK() const {
    // First letters are compared by position. Inks named Cyan, Magenta, Yellow, K pass; the same
    // four with yellow before magenta fail, and Encoding then reports 16 instead of 11. The fourth
    // place takes K besides B.
    static const char kLetters[4][3] = {"Cc", "Mm", "Yy", "Bb"};
    if (count != 4) return false;
    for (std::size_t k = 0; k < 4; ++k) {
      if (!NoCaseEqual(MapBook(books[k]), "process") || inks[k].empty()) return false;
      const char c = inks[k][0];
      const bool ok = c == kLetters[k][0] || c == kLetters[k][1] || (k == 3 && (c == 'K' || c == 'k'));
      if (!ok) return false;
    }
    return true;
  }

  // The channel encoding the process reads or writes.
  QX_TUInt32 Encoding(bool indexed) const {
    // The result depends on type, ink count and indexed together. A monitor process with a count
    // other than 3 falls through all the tests and ends in the exception at the bottom, as does an
    // indexed lab process.
    if (IsMonitorType(type) && count == 3) return indexed ? 3 : 10;
    if (type == "lab" && count == 3 && !indexed) return 12;
    if (type == "print" && count > 0) {
      // The four-ink process case must be tested before the general ones, otherwise such a process
      // would come out as 5 or 16.
      if (IsProcessCMYK()) return indexed ? 4 : 11;
      if (indexed) return 5;
      // A single ink is 7 when its first letter marks it as black and 8 otherwise. CheckSource
      // relies on this split when it lets a black process read an image of encoding 8.
      if (count == 1) {
        const char c = inks[0].empty() ? '\0' : inks[0][0];
        return c == 'B' || c == 'b' || c == 'K' || c == 'k' ? 7 : 8;
      }
      return 16;
    }
    // Reached for unknown types and for print processes without inks. Raising here ends the
    // construction, so no filter exists with an encoding it cannot name.
    IOG_RAISE(ACQF_EQxcmsTCMSUnknownProcType(QX_TString("Cannot map process type: %s"), Text(type)));
  }
};

// Processes, links and tag lists come from the library and go back through its own calls, never
// through delete. As unique_ptr deleters they also run when a constructor throws half way, where
// the class destructor would not.
void ACQF_TQxcms::ProcDeleter::operator()(TProc* p) const { TCMS_ProcRelease(p); }
void ACQF_TQxcms::LinkDeleter::operator()(TProcLink* l) const { TCMS_ProcLinkRelease(l); }
void ACQF_TQxcms::TagListDeleter::operator()(TTagList* t) const { TCMS_TagListDelete(t); }
// Gives the library back only if Start got it running. When InitCMS fails, held is still false and
// ExitCMS is not called for uses that were never taken.
ACQF_TQxcms::CmsUses::~CmsUses() {
  if (held) ExitCMS();
}

// ---- Class, flags, parameters -----------------------------------------------------------------

const ACQ_TFilterFlags* ACQF_TQxcms::Flags() {
  // CheckSource matches the previous stage against this same record, so a value added or removed
  // here changes which images the constructors accept, not just what is advertised.
  return g_flags.Get(0x3E, {ACQ_cNoCompress}, {ACQ_cLineByLine, ACQ_cTileByTile, ACQ_cStripByStrip},
                     {ACQ_cLineInterleaved, ACQ_cPixelInterleaved}, {10, 11, 8, 16, 12, 3, 4, 5, 7, 6}, {8, 16, 32},
                     {1, 3, 0});
}

// Registers the creator, the flags and the parameter helper under the class name, which is what
// lets the filter be made by name and with default parameters.
bool ACQF_TQxcms::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TQxcms\n");
  acqf::Register("ACQF_TQxcms", &ACQF_TQxcms::Creator, &ACQF_TQxcms::Flags, &ACQF_TQxcms::AddMandatoryParams);
  return true;
}

// Looks at the environment on the first call and answers from the stored flags afterwards, so a
// variable set later has no effect. The write lock covers test and update together; two threads
// cannot both do the first read.
bool ACQF_TQxcms::IsQX_CMS() {
  QX_TWriteLock guard(g_envlock);
  if (!g_envread) {
    g_envread = true;
    // Presence alone counts: a variable that is set to any value, even an empty one, makes the
    // answer true.
    if (const char* value = std::getenv("QX_CMS")) {
      g_envset = true;
      LWQ_Trace(kMask, 4, "ACQF_TQxcms::IsQX_CMS = %s\n", value);
    }
  }
  return g_envset;
}

// Takes two uses of the library with the ink update between them, and returns 0 only when all
// three calls succeeded. An empty root selects the plain TCMS_Init. Other results are passed on,
// and an exception becomes -1, so Start needs to test just for non-zero.
QX_TInt32 ACQF_TQxcms::InitCMS(const QX_TString& rootdir) {
  try {
    const std::string root = rootdir.ToUTF8();
    QX_TInt32 result;
    if (!root.empty()) {
      LWQ_Trace(kMask, 4, "ACQF_TQxcms::InitCMS(TCMS_InitCMSRootDirSpec(%s))\n", root.c_str());
      result = TCMS_InitCMSRootDirSpec(root.c_str());
    } else {
      LWQ_Trace(kMask, 4, "ACQF_TQxcms::InitCMS(TCMS_Init())\n");
      result = TCMS_Init();
    }
    if (result != 0) return result;
    // A failed ink update ends the start with its result; the use taken above goes back, so
    // nothing is held.
    result = TCMS_ProcFacUpdateInks();
    if (result != 0) {
      TCMS_Exit();
      return result;
    }
    result = TCMS_Init();
    // The first use stays taken when the second fails: give it back, so nothing is held.
    if (result != 0) TCMS_Exit();
    return result;
  } catch (...) {
    LWQ_Log("ACQF_TQxcms: Exception during QXCMS initialization\n");
    return -1;
  }
}

// Gives back the two uses that a successful InitCMS took, so the calls must stay balanced with it.
// It is reached from the CmsUses destructor, hence exceptions are logged and swallowed: one
// leaving a destructor would end the program.
void ACQF_TQxcms::ExitCMS() {
  try {
    TCMS_Exit();
    TCMS_Exit();
  } catch (...) {
    LWQ_Log("ACQF_TQxcms: Exception during QXCMS end\n");
  }
}

namespace {

// The default product by wanted and source encoding; empty when the filter cannot do it.
std::string DefaultProduct(QX_TInt32 wanted, QX_TInt32 source) {
  // Source encodings that describe inks rather than monitor or Lab values: 4 to 8, 11 and 16. A
  // wanted 10 with source 16 therefore gives "qx2400", while wanted 10 with source 3 gives
  // nothing.
  const bool named = (source >= 4 && source <= 8) || source == 11 || source == 16;
  if (wanted == 3 || wanted == 10) {
    if (named) return "qx2400";
    if (source == 12) return "dic";
    return "";
  }
  if (wanted == 4 || wanted == 11) {
    if (source == 3 || source == 10) return "scan";
    if (named) return "sep2sep";
    if (source == 12) return "dic";
    return "";
  }
  // A wanted 12 gets the same product whatever the source, with no check of the source here;
  // AddMandatoryParams still turns down a source encoding it cannot match to a process.
  if (wanted == 12) return "dic";
  return "";
}

}  // namespace

// Fills only what the caller left open and returns false when no default fits the pair of
// encodings. The keys it sets are those Creator reads, and the monitor and print defaults are the
// same in both, so the two must be changed together.
bool ACQF_TQxcms::AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget& wanted, QX_TDict& parameters) {
  if (!previous) return false;
  const QX_TInt32 source = static_cast<QX_TInt32>(previous->ChannelEncoding());
  const QX_TInt32 target = wanted.encoding;
  const std::string monitor = ReadText(parameters, "Qxcms.DefaultMonitorProc", "calibrator");
  const std::string print = ReadText(parameters, "Qxcms.DefaultPrintProc", "crom_offs");
  if (!Has(parameters, "Qxcms.CmsProd")) {
    const std::string product = DefaultProduct(target, source);
    if (product.empty()) return false;
    parameters.Set(QX_TString("Qxcms.CmsProd"), Text(product));
  }
  // A stored link already names both its processes, so none are chosen when one is given.
  if (!Has(parameters, "Qxcms.ProcLink")) {
    // Any one of the three source keys settles the source. Without them, encodings 3 and 10 take
    // the monitor process, 4 and 11 the print process and 12 "lab"; 5 to 8 and 16 ask for a
    // process built from the image's own inks.
    if (!Has(parameters, "Qxcms.SrcProfIndex") && !Has(parameters, "Qxcms.SrcProc") &&
        !Has(parameters, "Qxcms.UseSrcEncoding")) {
      if (source == 3 || source == 10)
        parameters.Set(QX_TString("Qxcms.SrcProc"), Text(monitor));
      else if (source == 4 || source == 11)
        parameters.Set(QX_TString("Qxcms.SrcProc"), Text(print));
      else if (source == 12)
        parameters.Set(QX_TString("Qxcms.SrcProc"), Text("lab"));
      else if ((source >= 5 && source <= 8) || source == 16)
        parameters.Set(QX_TString("Qxcms.UseSrcEncoding"), QX_TAny(true));
      else
        return false;
    }
    // The destination is judged on its own, so a caller may give just the source and still get the
    // default for the wanted encoding.
    if (!Has(parameters, "Qxcms.DstProfIndex") && !Has(parameters, "Qxcms.DstProc")) {
      std::string destination;
      if (target == 3 || target == 10)
        destination = monitor;
      else if (target == 4 || target == 11)
        destination = print;
      else if (target == 12)
        destination = "lab";
      else
        return false;
      parameters.Set(QX_TString("Qxcms.DstProc"), Text(destination));
      // Monitor data count 0% at white: the byte range runs from 255 down to 0.
      if (destination == monitor && (!Has(parameters, "Qxcms.Dot0") || !Has(parameters, "Qxcms.Dot100"))) {
        // Both ends are written even if one of them was given, so a lone Dot0 does not survive;
        // the range is kept as a matching pair.
        parameters.Set(QX_TString("Qxcms.Dot0"), QX_TAny(QX_TInt32{255}));
        parameters.Set(QX_TString("Qxcms.Dot100"), QX_TAny(QX_TInt32{0}));
      }
    }
  }
  return true;
}

// Turns the dictionary into constructor arguments and returns a new filter. A source together with
// a destination selects the constructor that builds a link, even if a stored link is named too;
// anything less needs "Qxcms.ProcLink".
ACQ_TFilter* ACQF_TQxcms::Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters) {
  LWQ_Trace(kMask, 4, "ACQF_TQxcms::Creator(previous=%p)\n", static_cast<void*>(previous));
  if (!Has(parameters, "Qxcms.CmsProd"))
    IOG_RAISE(ACQ_EFilterInvalidParameters(QX_TString("A mandatory parameter is missing: \"ACQF_QXCMS_CMSPROD\"")));
  const std::string product = ReadText(parameters, "Qxcms.CmsProd", "");
  const QX_TInt32 dot0 = acqf::ReadInt32(parameters, "Qxcms.Dot0", 0);
  const QX_TInt32 dot100 = acqf::ReadInt32(parameters, "Qxcms.Dot100", 255);
  const bool noalpha = acqf::ReadBool(parameters, "Qxcms.NoAlpha", false);
  const bool aligned = acqf::ReadBool(parameters, "Qxcms.Aligned", false);
  const QX_TUInt32 hwlevel = ReadUInt32(parameters, "Qxcms.HWLevel", static_cast<QX_TUInt32>(-1));
  const QX_TUInt32 unusedval = ReadUInt32(parameters, "Qxcms.UnusedVal", static_cast<QX_TUInt32>(-1));
  const QX_TInt32 srcindex = ReadIndex(parameters, "Qxcms.SrcProfIndex");
  const QX_TInt32 dstindex = ReadIndex(parameters, "Qxcms.DstProfIndex");
  const std::string monitor = ReadText(parameters, "Qxcms.DefaultMonitorProc", "calibrator");
  const std::string print = ReadText(parameters, "Qxcms.DefaultPrintProc", "crom_offs");
  const std::string intensityink = ReadText(parameters, "Qxcms.IntensityInk", "black");
  const std::string intensitybook = ReadText(parameters, "Qxcms.IntensityInkType", "process");

  // The root is chosen in order: the parameter, then nothing if QX_CMS is set, then the resource
  // folder. A failed folder lookup also leaves it empty, and InitCMS then starts the library
  // without a root.
  std::string root;
  if (Has(parameters, "Qxcms.RootDir")) {
    root = ReadText(parameters, "Qxcms.RootDir", "");
  } else if (!IsQX_CMS()) {
    try {
      QX_TURL folder;
      root = IOB_CfsWrap()->GetResourceURL(folder, QX_TString("qx_data_cms"), QX_TString()).GetLocalName().ToUTF8();
    } catch (...) {
      root.clear();
    }
  }

  const bool usesrcencoding = acqf::ReadBool(parameters, "Qxcms.UseSrcEncoding", false);
  // The source may come from an index, a name or the image's encoding; the destination only from
  // an index or a name.
  const bool hassource = srcindex >= 0 || Has(parameters, "Qxcms.SrcProc") || usesrcencoding;
  const bool hasdestination = dstindex >= 0 || Has(parameters, "Qxcms.DstProc");
  if (hassource && hasdestination) {
    const QX_TUInt32 cmatch = ReadUInt32(parameters, "Qxcms.CMatch", 0);
    const QX_TUInt32 kmap = ReadUInt32(parameters, "Qxcms.KMap", 0);
    std::string srcname;
    // An index wins over a name and leaves srcname empty. Without an index, a given name wins over
    // the request to use the source encoding, which is passed on as the marker kUseSrcEncoding.
    if (srcindex == -1)
      srcname = Has(parameters, "Qxcms.SrcProc") ? ReadText(parameters, "Qxcms.SrcProc", "") : kUseSrcEncoding;
    const std::string dstname = dstindex == -1 ? ReadText(parameters, "Qxcms.DstProc", "") : std::string();
    return new ACQF_TQxcms(previous, QX_TString(root.c_str()), QX_TString(product.c_str()), srcindex,
                           QX_TString(srcname.c_str()), dstindex, QX_TString(dstname.c_str()),
                           QX_TString(monitor.c_str()), QX_TString(print.c_str()), QX_TString(intensityink.c_str()),
                           QX_TString(intensitybook.c_str()), dot0, dot100, noalpha, aligned, hwlevel, unusedval,
                           cmatch, kmap);
  }
  if (!Has(parameters, "Qxcms.ProcLink"))
    IOG_RAISE(ACQ_EFilterInvalidParameters(QX_TString("A mandatory parameter is missing")));
  const std::string linkname = ReadText(parameters, "Qxcms.ProcLink", "");
  return new ACQF_TQxcms(previous, QX_TString(root.c_str()), QX_TString(product.c_str()), QX_TString(linkname.c_str()),
                         dot0, dot100, noalpha, aligned, hwlevel, unusedval);
}

// ---- Construction -------------------------------------------------------------------------------

void ACQF_TQxcms::Start(const QX_TString& rootdir) {
  // InitCMS has already undone its own calls when it reports a failure, so raising before held is
  // set leaves nothing to give back.
  if (InitCMS(rootdir) != 0)
    IOG_RAISE(ACQF_EQxcmsTCMSInitializationFailed(QX_TString("TCMS initialization failed: %s"),
                                                  QX_TAny(QX_TString(rootdir))));
  uses.held = true;
  const QX_TUInt32 encoding = Previous()->ChannelEncoding();
  // Must be known before the source is checked and the output is built, because Encoding and the
  // branches for palettes depend on it.
  indexed = encoding == 3 || encoding == 4 || encoding == 5;
}

ACQF_TQxcms::ACQF_TQxcms(ACQ_TDataTransfer* previous_, const QX_TString& rootdir, const QX_TString& cmsprod,
                         const QX_TString& proclink, QX_TInt32 dot0, QX_TInt32 dot100, bool noalpha, bool aligned,
                         QX_TUInt32, QX_TUInt32)
    : ACQ_TFilter(previous_) {
  const std::string product = cmsprod.ToUTF8(), name = proclink.ToUTF8();
  LWQ_Trace(kMask, 4, "ACQF_TQxcms::ACQF_TQxcms(this=%p, previous=%p, cmsprod=%s, proclink=%s)\n",
            static_cast<void*>(this), static_cast<void*>(previous_), product.c_str(), name.c_str());
  // Comes before any other library call. From here on a throw is covered by the members, whose
  // destructors run even though the object was never completed.
  Start(rootdir);
  const char* srcname = nullptr;
  const char* dstname = nullptr;
  if (TCMSLibrary::TCMS_ProcLinkGetProcNames(Library(), product.c_str(), name.c_str(), &srcname, &dstname) != 0 ||
      !srcname || !dstname)
    IOG_RAISE(ACQF_EQxcmsTCMSWrongProcessLink(QX_TString("Wrong process link: %s"), Text(name)));
  // The names belong to the stored link list; copy them before anything else is loaded.
  const std::string source = srcname, destination = dstname;
  // This route works from registered process information and opens neither process, so srcproc and
  // dstproc stay empty; CMSProfile has to ask the link for its destination instead.
  SourceByName(QX_TString(source.c_str()));
  DestinationByName(QX_TString(destination.c_str()), dot0, dot100, aligned, noalpha);
  QX_TInt32 in0, in100, out0, out100;
  // Needs the inkinfo that DestinationByName has just made, and its ranges are fixed into the link
  // when that is opened.
  LinkRanges(in0, in100, out0, out100);
  link.reset(TCMSLibrary::TCMS_ProcLinkOpen(Library(), product.c_str(), name.c_str(), in0, in100, out0, out100));
  if (!link) IOG_RAISE(ACQF_EQxcmsTCMSWrongProcessLink(QX_TString("Wrong process link: %s"), Text(name)));
  // The palette is converted with the finished link. SampleLink follows and does nothing for an
  // indexed image, so the order of these two is free, but neither can come before the link.
  if (indexed) ConvertPalette();
  SampleLink();
}

ACQF_TQxcms::ACQF_TQxcms(ACQ_TDataTransfer* previous_, const QX_TString& rootdir, const QX_TString& cmsprod,
                         QX_TInt32 srcindex, const QX_TString& srcprocname, QX_TInt32 dstindex,
                         const QX_TString& dstprocname, const QX_TString& monitorproc, const QX_TString& printproc,
                         const QX_TString& intensityink, const QX_TString& intensitybook, QX_TInt32 dot0,
                         QX_TInt32 dot100, bool noalpha, bool aligned, QX_TUInt32, QX_TUInt32, QX_TUInt32 cmatch,
                         QX_TUInt32 kmap)
    : ACQ_TFilter(previous_) {
  const std::string product = cmsprod.ToUTF8(), srcname = srcprocname.ToUTF8(), dstname = dstprocname.ToUTF8();
  LWQ_Trace(kMask, 4, "ACQF_TQxcms::ACQF_TQxcms(this=%p, previous=%p, cmsprod=%s, src_proc=%s, dst_proc=%s)\n",
            static_cast<void*>(this), static_cast<void*>(previous_), product.c_str(), srcname.c_str(), dstname.c_str());
  // Starts the library before the profile and the processes are touched, with the same cover
  // against a later throw as in the other constructor.
  Start(rootdir);
  // One tag list serves both indexes and is loaded once. It is needed as soon as either index is
  // given, and a previous stage without a profile is then an error.
  if (srcindex >= 0 || dstindex >= 0) {
    IOB_IBuffer* given = Previous()->CMSProfile();
    if (!given) IOG_RAISE(ACQF_EQxcmsNoCMSProfile());
    taglist.reset(TCMSLibrary::TCMS_TagListNew(Library(), given->Data(), given->Size()));
    if (!taglist) IOG_RAISE(ACQF_EQxcmsTCMSInvalidCMSProfile());
  }

  if (srcindex >= 0) {
    srcproc.reset(TCMS_TagListGetProc(taglist.get(), srcindex));
    if (!srcproc) IOG_RAISE(ACQF_EQxcmsTCMSWrongSrcCMSProfile());
    SourceFromProcess(srcproc.get());
  } else if (srcname != kUseSrcEncoding) {
    SourceByName(srcprocname);
    srcproc.reset(TCMS_ProcOpen(srcname.c_str()));
    if (!srcproc) IOG_RAISE(ACQF_EQxcmsTCMSWrongSrcProcess(QX_TString("Wrong src process: %s"), Text(srcname)));
  } else {
    // The process built from the image is checked like any other, so a process whose ink order or
    // count does not fit the image's encoding still fails in CheckSource.
    srcproc.reset(SourceFromEncoding(monitorproc, printproc, intensityink, intensitybook));
    if (!srcproc) IOG_RAISE(ACQF_EQxcmsTCMSWrongSrcProcess());
    SourceFromProcess(srcproc.get());
  }

  if (dstindex >= 0) {
    dstproc.reset(TCMS_TagListGetProc(taglist.get(), dstindex));
    if (!dstproc) IOG_RAISE(ACQF_EQxcmsTCMSWrongDstCMSProfile());
  } else {
    dstproc.reset(TCMS_ProcOpen(dstname.c_str()));
    if (!dstproc) IOG_RAISE(ACQF_EQxcmsTCMSWrongDstProcess(QX_TString("Wrong dst process: %s"), Text(dstname)));
  }
  // Works from the opened process for both the index and the name, and sets inkinfo, which
  // LinkRanges reads next.
  DestinationFromProcess(dstproc.get(), dot0, dot100, aligned, noalpha);

  QX_TInt32 in0, in100, out0, out100;
  LinkRanges(in0, in100, out0, out100);
  link.reset(TCMS_ProcLinkNewSimple(product.c_str(), srcproc.get(), dstproc.get(), nullptr, in0, in100, out0, out100,
                                    static_cast<QX_TInt32>(cmatch), static_cast<QX_TInt32>(kmap), 0, 0, 1, 0, 0));
  if (!link) IOG_RAISE(ACQF_EQxcmsTCMSWrongProcessLink());
  if (indexed) ConvertPalette();
  SampleLink();
}

ACQF_TQxcms::~ACQF_TQxcms() {
  LWQ_Trace(kMask, 4, "ACQF_TQxcms destructor of %p\n", static_cast<void*>(this));
  // inputlist is a plain pointer that GetNext fills and reuses from call to call; this object owns
  // it and must delete it itself.
  delete inputlist;
  inputlist = nullptr;
  // The members go in reverse order: link, source, destination, tag list, profile, then the
  // two uses of the colour library.
}

// Reads the registered description without opening the process. Any non-zero result is reported as
// a wrong source under the name asked for.
void ACQF_TQxcms::SourceByName(const QX_TString& name) {
  const std::string n = name.ToUTF8();
  const char* type = nullptr;
  QX_TInt32 black = -1, count = 0;
  const char* const* books = nullptr;
  const char* const* inks = nullptr;
  if (TCMS_ProcFacGetProcInfo(n.c_str(), &type, &black, &count, &books, &inks) != 0)
    IOG_RAISE(ACQF_EQxcmsTCMSWrongSrcProcess(QX_TString("Wrong source process: %s"), Text(n)));
  ProcDescription d;
  d.Fill(type, count, books, inks);
  CheckSource(d);
}

// Same check for a process that is already open, which may have no registered name. The file name
// serves just for the message and may be missing.
void ACQF_TQxcms::SourceFromProcess(TProc* process) {
  const char* type = nullptr;
  const char* file = nullptr;
  QX_TInt32 black = -1, count = 0;
  const char* const* books = nullptr;
  const char* const* inks = nullptr;
  if (TCMS_ProcGetInfo(process, &type, &file, &count, &black, &books, &inks, nullptr) != 0) {
    const char* name = TCMS_ProcGetFileName(process);
    IOG_RAISE(ACQF_EQxcmsTCMSWrongSrcProcess(QX_TString("Wrong source process: %s"), Text(name ? name : "")));
  }
  ProcDescription d;
  d.Fill(type, count, books, inks);
  CheckSource(d);
}

// Raises or refuses when the previous stage does not deliver what the link will read. It stores
// nothing, and it relies on indexed having been set by Start.
void ACQF_TQxcms::CheckSource(const ProcDescription& d) {
  ACQ_TDataTransfer& prev = *Previous();
  if (const ACQ_TValidityFlags v = prev.MatchFilterFlags(*Flags())) ACQF_REFUSE_WITH(ACQ_ValidityFlagsText(v));
  const QX_TUInt32 encoding = prev.ChannelEncoding();
  // Encoding 6 is left out of the ink checks, so an image of a single intensity is accepted with
  // any described process and any ink record.
  if (encoding != 6) {
    // The process must read exactly the encoding the image has, with one exception: a process of
    // one black ink (7) may read an image of encoding 8.
    const QX_TUInt32 own = d.Encoding(indexed);
    if (own != encoding && !(own == 7 && encoding == 8))
      IOG_RAISE(ACQF_EQxcmsWrongSrcChannelEnc(QX_TString("Wrong source channel encoding: %s"),
                                              QX_TAny(IOB_ChannelEncodingName(static_cast<QX_TInt32>(encoding)))));
    const ACQ_TInkInfo& inks = *prev.InkInfo();
    if (inks.Count() != d.count || !inks.HasUniformRange()) ACQF_REFUSE_WITH(std::string("InkInfo"));
  }
  // The planes of an indexed image hold indexes and never go through the link, so their layout
  // does not matter.
  if (!indexed) {
    const ACQ_TPlaneInfo& planes = *prev.PlaneInfo();
    if (planes.Count() == 0) ACQF_REFUSE_WITH(std::string("PlaneInfo"));
    // GetNext derives one byte step from the first plane and uses it for all source planes. Hence
    // equal increments, whole bytes and 8-bit samples are required: 24 is fine for three
    // interleaved channels, 12 is not.
    const QX_TUInt16 inc = planes[0].inc;
    for (QX_TUInt32 p = 0; p < planes.Count(); ++p)
      if (planes[p].nrbits != 8 || planes[p].inc != inc || inc % 8 != 0 || inc == 0)
        ACQF_REFUSE_WITH(std::string("PlaneInfo"));
  }
}

// Counterpart of SourceByName: takes the registered description and leaves the output records to
// OutputRecords.
void ACQF_TQxcms::DestinationByName(const QX_TString& name, QX_TInt32 dot0, QX_TInt32 dot100, bool aligned,
                                    bool noalpha) {
  const std::string n = name.ToUTF8();
  const char* type = nullptr;
  QX_TInt32 black = -1, count = 0;
  const char* const* books = nullptr;
  const char* const* inks = nullptr;
  if (TCMS_ProcFacGetProcInfo(n.c_str(), &type, &black, &count, &books, &inks) != 0)
    IOG_RAISE(ACQF_EQxcmsTCMSWrongDstProcess(QX_TString("Wrong destination process: %s"), Text(n)));
  ProcDescription d;
  d.Fill(type, count, books, inks);
  OutputRecords(d, dot0, dot100, aligned, noalpha);
}

// Counterpart of SourceFromProcess for an open destination, used for both a process from the
// profile and one opened by name.
void ACQF_TQxcms::DestinationFromProcess(TProc* process, QX_TInt32 dot0, QX_TInt32 dot100, bool aligned, bool noalpha) {
  const char* type = nullptr;
  const char* file = nullptr;
  QX_TInt32 black = -1, count = 0;
  const char* const* books = nullptr;
  const char* const* inks = nullptr;
  if (TCMS_ProcGetInfo(process, &type, &file, &count, &black, &books, &inks, nullptr) != 0) {
    const char* name = TCMS_ProcGetFileName(process);
    IOG_RAISE(ACQF_EQxcmsTCMSWrongDstProcess(QX_TString("Wrong destination process: %s"), Text(name ? name : "")));
  }
  ProcDescription d;
  d.Fill(type, count, books, inks);
  OutputRecords(d, dot0, dot100, aligned, noalpha);
}

// Sets up what this filter reports to the next stage, and the counts that LinkRanges,
// ConvertPalette, SampleLink and GetNext depend on. It must run before any of them.
void ACQF_TQxcms::OutputRecords(const ProcDescription& d, QX_TInt32 dot0, QX_TInt32 dot100, bool aligned,
                                bool noalpha) {
  ACQ_TDataTransfer& prev = *Previous();
  const ACQ_TPlaneInfo& in = *prev.PlaneInfo();
  srcinks = prev.InkInfo()->Count();
  // An image without ink records still has one channel to convert, unless its sole plane is alpha;
  // then srcinks stays 0.
  if (srcinks == 0 && !(in.Count() == 1 && in.alpha != 0)) srcinks = 1;

  // Raises for a destination the filter cannot express, for instance an indexed image sent to lab.
  channelencoding = d.Encoding(indexed);
  const QX_TUInt16 n = static_cast<QX_TUInt16>(d.count);
  // All destination inks get the same range. With dot0 255 and dot100 0 the output runs downwards,
  // and LinkRanges passes that on to the link.
  inkinfo = std::make_unique<ACQ_TInkInfo>(n, 8, dot0, dot100);
  for (QX_TUInt16 i = 0; i < n; ++i) {
    const std::string type = MapBook(d.books[i]);
    (*inkinfo)[i].type = QX_TString(type.c_str());
    (*inkinfo)[i].name = QX_TString(MapName(type, d.inks[i]).c_str());
  }
  imageflags = ACQ_cImageColorConversion;
  if (indexed) return;  // the index plane passes through

  // The link reads the first srcinks planes; an alpha plane, when kept, follows them.
  keepalpha = in.alpha != 0 && !noalpha;
  // A source of four inks with a kept alpha needs at least five planes, since GetNext reads alpha
  // from plane number srcinks.
  if (in.Count() < srcinks + (keepalpha ? 1u : 0u)) ACQF_REFUSE_WITH(std::string("PlaneInfo"));
  const QX_TUInt16 planes = static_cast<QX_TUInt16>(n + (keepalpha ? 1 : 0));
  // Aligned output is pixel-interleaved whatever the input layout was; otherwise the layout of the
  // input is kept.
  const QX_TInt32 interleave = aligned ? ACQ_cPixelInterleaved : in.interleave;
  QX_TUInt32 pixel = planes;
  // Three planes become 4 bytes a pixel, so inc is 32. Without alignment the same three planes
  // give 24 when interleaved and 8 when each plane stands alone.
  if (aligned) pixel = 4 * (pixel / 4 + 1);
  const QX_TUInt16 inc = static_cast<QX_TUInt16>(interleave == ACQ_cPixelInterleaved ? 8 * pixel : 8);
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(planes, 8, inc, keepalpha ? in.alpha : 0, interleave, ACQ_cNoCompress,
                                               in.maxelements, in.msbfirst);
}

// Returns a process the caller owns, or null when none can be made. Encodings 3, 4, 10, 11 and 12
// open a named process; 6 makes one from the given intensity ink; 5, 7, 8 and 16 make one from the
// inks of the image.
TProc* ACQF_TQxcms::SourceFromEncoding(const QX_TString& monitorproc, const QX_TString& printproc,
                                       const QX_TString& intensityink, const QX_TString& intensitybook) {
  ACQ_TDataTransfer& prev = *Previous();
  const QX_TUInt32 encoding = prev.ChannelEncoding();
  const std::string monitor = monitorproc.ToUTF8(), print = printproc.ToUTF8();
  if (encoding == 3 || encoding == 10) return TCMS_ProcOpen(monitor.c_str());
  if (encoding == 4 || encoding == 11) return TCMS_ProcOpen(print.c_str());
  if (encoding == 12) return TCMS_ProcOpen("lab");

  // Ink objects are owned here until the process has been made. Every return after the first push
  // must go through release, directly or by way of newprocess.
  std::vector<TInk*> made;
  auto release = [&made] {
    for (TInk* ink : made) TCMS_ObjDelete(ink);
    made.clear();
  };
  // The inks are freed right after the call whether or not it produced a process, so a null result
  // needs no further clean-up by the caller.
  auto newprocess = [&]() -> TProc* {
    char name[256] = {};
    TProc* p = TCMSLibrary::TCMS_ProcNew(Library(), made.data(), static_cast<int32_t>(made.size()), -1, nullptr, name,
                                         255, nullptr, nullptr, 0);
    release();
    return p;
  };
  if (encoding == 6) {
    const std::string book = intensitybook.ToUTF8(), ink = intensityink.ToUTF8();
    TInk* one = TInk_New(book.c_str(), ink.c_str());
    if (!one) return nullptr;
    made.push_back(one);
    return newprocess();
  }
  // Other encodings carry no inks to build from; the null makes the constructor raise.
  if (encoding != 5 && encoding != 7 && encoding != 8 && encoding != 16) return nullptr;

  const ACQ_TInkInfo& inks = *prev.InkInfo();
  if (inks.Count() == 0) return nullptr;
  for (QX_TUInt32 i = 0; i < inks.Count(); ++i) {
    const ACQ_TInk& ink = inks[i];
    std::string utf8 = ink.name.ToUTF8();
    // The byte 0x80 cannot begin a UTF-8 character, so it is cut off to leave convertible text
    // behind it.
    if (!utf8.empty() && static_cast<unsigned char>(utf8[0]) == 0x80) utf8.erase(0, 1);
    char converted[256] = {};
    // A name that cannot be expressed in the local code page becomes empty instead of ending the
    // search; the preview may still describe the ink.
    if (utf8_to_acp_strict(utf8.c_str(), -1, converted, sizeof converted) <= 0) converted[0] = '\0';
    const std::string book = ink.type.ToUTF8();
    TInk* object = TInk_New(book.c_str(), converted);
    // The preview is a second choice, used when no ink can be had by book and name.
    if (!object && ink.preview) {
      // Owns a converted preview for as long as the plain pointer below may refer to it, which is
      // why it is declared outside the branch.
      std::unique_ptr<ACQ_TInkPreview> rgb;
      const ACQ_TInkPreview* preview = ink.preview.get();
      // Types 10, 11 and 12 can be read through the monitor, print and lab processes as they are.
      // Others are converted to 10 first; if that fails, preview is null and the ink stays
      // undescribed.
      if (preview->type != 10 && preview->type != 11 && preview->type != 12) {
        rgb = preview->ConvertTo(10);
        preview = rgb.get();
      }
      if (preview) {
        // A copy, so that the inversion for type 11 does not alter the preview held by the image.
        std::vector<double> values(preview->values.begin(), preview->values.end());
        const char* process = monitor.c_str();
        if (preview->type == 11) {
          process = print.c_str();
          // Type 11 values are turned round for the print process: 0.25 is passed as 0.75.
          for (double& v : values) v = 1.0 - v;
        } else if (preview->type == 12) {
          process = "lab";
        }
        // Too few values for the type would let the library read past the end of the vector, so
        // such a preview is not used.
        if (values.size() >= ACQ_TInkPreview::NumberOfValues(preview->type) && !values.empty())
          object = TInk_NewFromProcData(process, values.data(), 0.0, converted, nullptr);
      }
    }
    // An ink the database cannot describe leaves no process to build.
    if (!object) {
      // One failed ink drops the whole set: a process with an ink missing would no longer match
      // the image's planes.
      release();
      return nullptr;
    }
    made.push_back(object);
  }
  return newprocess();
}

// Takes each range from the first ink alone. That is enough for the source because CheckSource
// insists on a uniform range, except for encoding 6, and for the destination because OutputRecords
// gives all inks the same one. Without source inks the range is 0 to 255.
void ACQF_TQxcms::LinkRanges(QX_TInt32& in0, QX_TInt32& in100, QX_TInt32& out0, QX_TInt32& out100) {
  const ACQ_TInkInfo& prev = *Previous()->InkInfo();
  in0 = prev.Count() ? prev[0].zero : 0;
  in100 = prev.Count() ? prev[0].hundred : 255;
  out0 = inkinfo->Count() ? (*inkinfo)[0].zero : inkinfo->zero;
  out100 = inkinfo->Count() ? (*inkinfo)[0].hundred : inkinfo->hundred;
}

// Converts the colour table as if it were a row of interleaved pixels, one entry per pixel. It
// needs the link, srcinks and inkinfo, so it runs last but for the sampling.
void ACQF_TQxcms::ConvertPalette() {
  const ACQ_TPaletteInfo& given = *Previous()->PaletteInfo();
  // Never more than the table's stated maximum, even if the colour count claims more.
  const QX_TUInt32 entries = std::min(given.colors, given.maxcolors);
  if (entries == 0 || !given.HasColorTable()) IOG_RAISE(ACQF_EQxcmsNoPalette());
  // The link reads srcinks components of each entry: the table must hold them.
  const QX_TUInt32 step = given.inks;
  // A table may hold more components per entry than the link reads, but not fewer. With 256
  // entries and step 4, at least 1024 bytes must be there.
  if (step < srcinks || srcinks == 0 || given.colortable.size() < static_cast<std::size_t>(entries) * step)
    IOG_RAISE(ACQF_EQxcmsNoPalette());
  const QX_TUInt16 n = inkinfo->Count();
  paletteinfo = std::make_unique<ACQ_TPaletteInfo>(n, entries, false, given.smooth);
  paletteinfo->colors = entries;
  std::vector<const QX_TUInt8*> src(srcinks);
  std::vector<QX_TUInt8*> dst(n);
  // Component k of entry e lies at e * step + k, so starting pointer k bytes in and stepping by
  // whole entries reaches it; the output table is laid out the same way with n components.
  for (QX_TUInt16 k = 0; k < srcinks; ++k) src[k] = given.colortable.data() + k;
  for (QX_TUInt16 k = 0; k < n; ++k) dst[k] = paletteinfo->colortable.data() + k;
  TCMS_ProcLinkConvert(link.get(), src.data(), static_cast<int32_t>(step), dst.data(), n,
                       static_cast<int32_t>(entries));
  if (given.HasTransparency()) LWQ_Report(1, "The transparency information is lost");
}

// The link is sampled once on a grid of 17 nodes an axis for four inputs and 33 for three, and
// each pixel is interpolated from 16-bit nodes: linearly along the first input and in tetrahedra
// of the other three, the output rounded once at the end. The link's own byte tables round every
// node, weight and product to a byte, which puts pixels up to 3 codes from the colour the link
// computes; these nodes keep it to a fraction of a code plus what the grid cannot follow.
void ACQF_TQxcms::SampleLink() {
  // An empty grid is the signal to GetNext to use the link. Clearing it first makes each early
  // return below mean just that.
  grid.clear();
  // The limit of 8 outputs matches the fixed arrays in InterpolateGrid and GetNext; raising it
  // means enlarging those as well.
  const QX_TUInt16 m = inkinfo->Count();
  // Lab is scaled differently by the byte and the value conversions: the link keeps Lab.
  if (!link || indexed || (srcinks != 3 && srcinks != 4) || m == 0 || m > 8 || Previous()->ChannelEncoding() == 12 ||
      ChannelEncoding() == 12)
    return;
  // This gives 17^4 = 83521 nodes for four inputs and 33^3 = 35937 for three.
  const QX_TInt32 g = srcinks == 4 ? 17 : 33;
  std::size_t nodes = 1;
  for (QX_TUInt16 k = 0; k < srcinks; ++k) nodes *= static_cast<std::size_t>(g);
  std::vector<double> in(nodes * srcinks), out(nodes * m);
  for (std::size_t i = 0; i < nodes; ++i) {
    // Splits the node number into grid coordinates, the last input varying fastest. With 33
    // points, node 34 is (0, 1, 1), and a coordinate of 1 stands for the input 255 * 1 / 32 =
    // 7.97. InterpolateGrid's strides assume this same order.
    std::size_t r = i;
    for (int k = srcinks - 1; k >= 0; --k, r /= static_cast<std::size_t>(g))
      in[i * srcinks + static_cast<std::size_t>(k)] =
          255.0 * static_cast<double>(r % static_cast<std::size_t>(g)) / (g - 1);
  }
  if (TCMS_ProcLinkConvertScaled(link.get(), in.data(), srcinks, out.data(), m, static_cast<int32_t>(nodes)) != 0)
    return;  // the link converts the pixels itself
  grid.resize(out.size());
  // The factor 257 maps 0..255 onto 0..65535 exactly, as 255 * 257 = 65535. Clamping comes first
  // because the link's values may lie outside the byte range and would wrap in 16 bits.
  for (std::size_t i = 0; i < out.size(); ++i)
    grid[i] = static_cast<QX_TUInt16>(std::lround(std::clamp(out[i], 0.0, 255.0) * 257.0));
  // Stored only with a filled grid, so the three fields describe the same sampling.
  gridpoints = g;
  gridoutputs = m;
}

// Valid only while grid is not empty; GetNext checks that before calling.
void ACQF_TQxcms::Convert(const QX_TUInt8* const* src, QX_TInt32 instep, QX_TUInt8* const* dst, QX_TInt32 outstep,
                          QX_TUInt32 samples) const {
  InterpolateGrid(grid.data(), gridpoints, gridoutputs, srcinks, src, instep, dst, outstep, samples);
}

// Works purely on its arguments. The grid must hold gridpoints to the power of inputs nodes with
// outputs values each; steps are in bytes, and src needs as many pointers as inputs, dst as many
// as outputs.
void ACQF_TQxcms::InterpolateGrid(const QX_TUInt16* grid, QX_TInt32 gridpoints, QX_TInt32 outputs, QX_TInt32 inputs,
                                  const QX_TUInt8* const* src, QX_TInt32 instep, QX_TUInt8* const* dst,
                                  QX_TInt32 outstep, QX_TUInt32 samples) {
  // Out of these limits nothing is written to dst. Two points are the least that form a cell, and
  // 8 outputs the most the local arrays hold.
  if (outputs < 1 || outputs > 8 || gridpoints < 2 || (inputs != 3 && inputs != 4)) return;
  const bool four = inputs == 4;
  const QX_TInt32 g1 = gridpoints - 1, m = outputs;
  // Node strides of the three tetrahedral axes (the last three inputs) and of the first input
  // of four.
  const QX_TUInt32 sz = static_cast<QX_TUInt32>(m), sy = sz * static_cast<QX_TUInt32>(gridpoints),
                   sx = sy * static_cast<QX_TUInt32>(gridpoints), sa = sx * static_cast<QX_TUInt32>(gridpoints);
  // Node offset and weight (16 fractional bits, 65536 at the last node) of each input byte, per axis.
  std::array<QX_TUInt32, 256> ox{}, oy{}, oz{}, oa{}, weight{};
  for (QX_TInt32 v = 0; v < 256; ++v) {
    // Position on the axis with 16 fractional bits. For 33 points, byte 128 gives 1052688, that is
    // cell 16 with weight 4112. The largest product, 255 * 32 << 16, still fits a signed 32-bit
    // integer.
    const QX_TUInt32 x = static_cast<QX_TUInt32>((v * g1 << 16) / 255);
    // Byte 255 lands exactly on the last node. Holding the cell at g1 - 1 and letting the weight
    // reach 65536 keeps the high corner inside the grid.
    const QX_TUInt32 cell = std::min(x >> 16, static_cast<QX_TUInt32>(g1 - 1));
    weight[v] = x - (cell << 16);
    ox[v] = cell * sx, oy[v] = cell * sy, oz[v] = cell * sz, oa[v] = cell * sa;
  }
  const QX_TUInt16* d = grid;
  // The node values of a cell's tetrahedron weighted, 16 fractional bits (at most 65535 << 16).
  QX_TUInt32 lo[8] = {}, hi[8] = {};
  // Walks from corner to corner by adding one stride at a time. The fractions must come in falling
  // order, f0 >= f1 >= f2, or the unsigned differences below wrap round.
  auto tetra = [&](const QX_TUInt16* p, QX_TUInt32 s0, QX_TUInt32 s1, QX_TUInt32 s2, QX_TUInt32 f0, QX_TUInt32 f1,
                   QX_TUInt32 f2, QX_TUInt32* out) {
    const QX_TUInt16 *p1 = p + s0, *p2 = p1 + s1, *p3 = p2 + s2;
    // The four weights add up to 65536, so a sum is at most 65535 * 65536, just below 2^32, and 32
    // bits suffice.
    const QX_TUInt32 q0 = 65536 - f0, q1 = f0 - f1, q2 = f1 - f2, q3 = f2;
    for (QX_TInt32 o = 0; o < m; ++o) out[o] = p[o] * q0 + p1[o] * q1 + p2[o] * q2 + p3[o] * q3;
  };
  // No byte equals -1, so the first pixel is always computed.
  QX_TInt32 last[4] = {-1, -1, -1, -1};
  QX_TUInt8 res[8] = {};
  for (QX_TUInt32 e = 0; e < samples; ++e) {
    const std::size_t ip = static_cast<std::size_t>(e) * static_cast<std::size_t>(instep);
    const QX_TInt32 v[4] = {src[0][ip], src[1][ip], src[2][ip], four ? src[3][ip] : 0};
    // A pixel equal to the one before reuses res, which saves the lookup in even areas. With three
    // inputs v[3] stays 0 and never causes a difference.
    if (v[0] != last[0] || v[1] != last[1] || v[2] != last[2] || v[3] != last[3]) {
      std::copy(v, v + 4, last);
      // Four inputs: the first interpolated linearly between two tetrahedral lookups of the
      // other three; three inputs: one tetrahedral lookup.
      const QX_TInt32* t = four ? v + 1 : v;
      const QX_TUInt32 wx = weight[t[0]], wy = weight[t[1]], wz = weight[t[2]];
      const QX_TUInt16* p = d + ox[t[0]] + oy[t[1]] + oz[t[2]] + (four ? oa[v[0]] : 0);
      // The axes by falling weight: the walk from the cell's low corner to its high one.
      QX_TUInt32 s0, s1, s2, f0, f1, f2;
      // Picks one of the six tetrahedra of the cell. With weights x 0.2, y 0.7, z 0.5 the walk
      // goes y, z, x, so s0 = sy, s1 = sz, s2 = sx. On a tie the corner between the equal axes
      // gets weight 0, so either order gives the same result.
      if (wx >= wy) {
        if (wy >= wz)
          s0 = sx, s1 = sy, s2 = sz, f0 = wx, f1 = wy, f2 = wz;
        else if (wx >= wz)
          s0 = sx, s1 = sz, s2 = sy, f0 = wx, f1 = wz, f2 = wy;
        else
          s0 = sz, s1 = sx, s2 = sy, f0 = wz, f1 = wx, f2 = wy;
      } else if (wx >= wz) {
        s0 = sy, s1 = sx, s2 = sz, f0 = wy, f1 = wx, f2 = wz;
      } else if (wy >= wz) {
        s0 = sy, s1 = sz, s2 = sx, f0 = wy, f1 = wz, f2 = wx;
      } else {
        s0 = sz, s1 = sy, s2 = sx, f0 = wz, f1 = wy, f2 = wx;
      }
      tetra(p, s0, s1, s2, f0, f1, f2, lo);
      // Held in 64 bits so that the products with lo and hi below are formed in 64 bits too.
      const QX_TUInt64 fa = four ? weight[v[0]] : 0;
      // With weight 0 the upper lookup would count for nothing and is skipped. At first input 255
      // the weight is 65536 and the result comes wholly from hi.
      if (fa != 0) tetra(p + sa, s0, s1, s2, f0, f1, f2, hi);
      for (QX_TInt32 o = 0; o < m; ++o) {
        // 16-bit value with 32 fractional bits, then a byte rounded to nearest.
        const QX_TUInt64 value = fa != 0 ? lo[o] * (65536 - fa) + hi[o] * fa : static_cast<QX_TUInt64>(lo[o]) << 16;
        // Adding half the divisor rounds to nearest. A node value of 32896 (128 * 257) scales to
        // exactly 128, and 65535 to 255; the intermediate stays near 2^56 and so within 64 bits.
        res[o] = static_cast<QX_TUInt8>((value * 255 + (65535ULL << 31)) / (65535ULL << 32));
      }
    }
    // Runs for repeated pixels as well, because the output must be written even when res is
    // reused.
    for (QX_TInt32 o = 0; o < m; ++o) dst[o][static_cast<std::size_t>(e) * static_cast<std::size_t>(outstep)] = res[o];
  }
}

// ---- Data ---------------------------------------------------------------------------------------

IOB_IBuffer* ACQF_TQxcms::CMSProfile() {
  // Built on first request and kept for later ones. If it could not be built, null is returned and
  // the next call tries again.
  if (profile) return profile.get();
  std::unique_ptr<TTagList, TagListDeleter> list(TCMSLibrary::TCMS_TagListNewEmpty(Library()));
  TProc* process = dstproc.get();
  std::unique_ptr<TProc, ProcDeleter> opened;
  // A filter made from a stored link has no open destination process, so the link is asked for the
  // name and the process is opened for the length of this call; opened releases it on return.
  if (!process && link) {
    const char* name = TCMS_ProcLinkDstProcName(link.get());
    if (name) opened.reset(TCMS_ProcOpen(name));
    process = opened.get();
  }
  // Any missing piece leaves profile null instead of raising, so callers must be ready for an
  // image without a profile.
  if (list && process && TCMS_TagListSetFromProc(list.get(), process) == 0) {
    int32_t size = 0;
    const uint8_t* data = TCMS_TagListGetData(list.get(), &size);
    if (data && size > 0)
      profile.reset(IOB_TMemoryBuffer::Create(static_cast<QX_TUInt32>(size), const_cast<uint8_t*>(data), true));
  }
  return profile.get();
}

// Delivers the next region and returns the previous stage's result, 0 meaning that nothing was
// delivered. A null bufferlist is replaced by a new one through the reference; an existing one is
// reused and must be large enough.
QX_TInt32 ACQF_TQxcms::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 64, "ACQF_TQxcms::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(bufferlist), static_cast<int>(NextRegion()->t));
  // The caller's buffers go straight to the previous stage, as the indexes stay valid for the
  // converted palette.
  if (indexed) return Previous()->GetNext(bufferlist);
  // Copied before the previous stage is asked for data, so the size belongs to the region about to
  // be delivered even if that call moves on to the next.
  const ACQ_TRectangle region = *Previous()->NextRegion();
  const QX_TInt32 result = Previous()->GetNext(inputlist);
  if (result == 0) return 0;
  const QX_TUInt32 samples = region.h * region.w;
  if (!bufferlist)
    bufferlist = NewBufferList(samples);
  else if (!InitBufferList(*bufferlist, samples))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());

  const ACQ_TPlaneInfo& in = *Previous()->PlaneInfo();
  const ACQ_TPlaneInfo& out = *planeinfo;
  // Increments are in bits, steps in bytes: 24 becomes 3. One step serves all source planes
  // because CheckSource demanded equal increments.
  const int32_t instep = in[0].inc / 8, outstep = out[0].inc / 8;
  const QX_TUInt16 n = inkinfo->Count();
  if (!grid.empty()) {
    // Fixed arrays are enough here, as SampleLink fills the grid only for three or four inputs and
    // at most 8 outputs.
    std::array<const QX_TUInt8*, 4> src{};
    std::array<QX_TUInt8*, 8> dst{};
    for (QX_TUInt16 k = 0; k < srcinks; ++k) src[k] = (*inputlist)[in[k].index];
    for (QX_TUInt16 k = 0; k < n; ++k) dst[k] = (*bufferlist)[out[k].index];
    Convert(src.data(), instep, dst.data(), outstep, samples);
  } else if (in.interleave == ACQ_cPixelInterleaved && out.interleave == ACQ_cPixelInterleaved && in[0].inc % 32 == 0 &&
             out[0].inc % 32 == 0) {
    // Taken only when both pixels span a multiple of 4 bytes; a 3-byte pixel goes the way of
    // separate plane pointers below. The buffers of the first planes stand for the whole pixels.
    TCMS_ProcLinkConvertInterleaved(link.get(), (*inputlist)[in[0].index], instep, (*bufferlist)[out[0].index], outstep,
                                    static_cast<int32_t>(samples));
  } else {
    // Sized by the actual counts, because images the grid does not cover may have any number of
    // inks.
    std::vector<const QX_TUInt8*> src(srcinks);
    std::vector<QX_TUInt8*> dst(n);
    for (QX_TUInt16 k = 0; k < srcinks; ++k) src[k] = (*inputlist)[in[k].index];
    for (QX_TUInt16 k = 0; k < n; ++k) dst[k] = (*bufferlist)[out[k].index];
    TCMS_ProcLinkConvert(link.get(), src.data(), instep, dst.data(), outstep, static_cast<int32_t>(samples));
  }
  // Alpha is copied byte for byte, not converted. It follows the colour planes on both sides, at
  // srcinks in the source and n in the output, and is written after the conversion so that its
  // bytes stand in the finished buffer.
  if (keepalpha) {
    const QX_TUInt8* a = (*inputlist)[in[srcinks].index];
    QX_TUInt8* b = (*bufferlist)[out[n].index];
    for (QX_TUInt32 e = 0; e < samples; ++e)
      b[static_cast<std::size_t>(e) * static_cast<std::size_t>(outstep)] =
          a[static_cast<std::size_t>(e) * static_cast<std::size_t>(instep)];
  }
  return result;
}

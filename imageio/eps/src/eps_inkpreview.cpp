// Ink previews from custom-colour comments, checked against the process colours' book values.
#include <eps/eps_buffer.h>
#include <eps/eps_exceptions.h>
#include <eps/eps_inkpreview.h>

#include <acquire/acq_transfer.h>
#include <psd/psd_file.h>
#include <iobase/iob_cfswrap.h>
#include <ioglue/iog_exceptions.h>
#include <reuse/lwq_messages.h>
#include <QXTypes/qx_trwlock.h>
#include <tcms_base.h>
#include <tcms_procinfo.h>
#include <tidb_base.h>

#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr double kTolerance = 0.05;
constexpr std::size_t kMaxComment = 255;
constexpr QX_TInt32 kRgb = 10, kCmyk = 11, kHsv = 14;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Set while EPS_SetInkPreviews holds the colour database: only then are colour books asked.
thread_local bool cmsStarted = false;

// The book values of an ink the colour database knows by name: Cmyk complemented as the file
// states coverage, Rgb at rendering intent 3. False when the ink is unknown or its value fails.
bool BookValues(const std::string& name, QX_TInt32 kind, double book[4]) {
  if (!cmsStarted || name.empty() || name.size() >= 256) return false;
  char bookName[256] = {}, inkName[256] = {};
  if (TIDB_FindInkByName(name.c_str(), nullptr, bookName, inkName) != 0 || !bookName[0]) return false;
  bookName[sizeof bookName - 1] = 0;
  inkName[sizeof inkName - 1] = 0;
  TInk* ink = TInk_New(bookName, inkName);
  if (!ink) return false;
  bool known = false;
  double v[4] = {0, 0, 0, 0};
  if (kind == kCmyk) {
    if (TInk_GetCMYKValue(ink, v) == 0) {
      for (int c = 0; c < 4; ++c) book[c] = 1.0 - v[c];
      known = true;
    }
  } else if (TInk_GetRGBValue(ink, v, 3) == 0) {
    for (int c = 0; c < 3; ++c) book[c] = v[c];
    known = true;
  }
  TCMS_ObjDelete(ink);
  return known;
}

// A new preview of the kind in place of the ink's previous one; memory that cannot be had is
// reported as EPS_EAcqNoMemory and leaves the previous preview.
void NewPreview(ACQ_TInk& ink, QX_TInt32 kind) {
  try {
    ink.NewPreview(kind);
  } catch (const std::bad_alloc&) {
    IOG_RAISE(EPS_EAcqNoMemory());
  }
  if (!ink.preview) IOG_RAISE(EPS_EAcqNoMemory());
}

// One use of the colour database for the length of a scope. A database that cannot be started
// raises EPS_EAcqTCMSInitializationFailed (out of the producer that sets the previews).
class CmsScope {
 public:
  CmsScope() {
    EPS_StartCMS();
    cmsStarted = true;
  }
  ~CmsScope() {
    cmsStarted = false;
    TCMS_Exit();
  }
  CmsScope(const CmsScope&) = delete;
  CmsScope& operator=(const CmsScope&) = delete;
};

}  // namespace

std::string EPS_CMSStoreRoot() {
  IOB_ICfs* store = IOB_CfsWrap();
  if (!store) return std::string();
  return store->ResourceRootDirectory(QX_TString("qx_data_cms"), QX_TString()).GetLocalName().ToUTF8();
}

bool EPS_StartCMSAt(const std::string& root) {
  const int32_t result = root.empty() ? TCMS_Init() : TCMS_InitCMSRootDirSpec(root.c_str());
  if (result == 0) return true;
  // A failed start may still have counted a use.
  if (TCMS_IsInitialized()) TCMS_Exit();
  return false;
}

void EPS_StartCMS() {
  std::string root;
  // The store's root is read also while a database is running: starting at a root only names
  // where the database opens when it is not open yet, so a running one is counted once more
  // where it is and its other users keep it unchanged.
  if (!EPS_IsQXCMSSet()) {
    try {
      root = EPS_CMSStoreRoot();
    } catch (...) {
      root.clear();  // the store has no root: the default place
    }
  }
  if (!EPS_StartCMSAt(root)) IOG_RAISE(EPS_EAcqTCMSInitializationFailed());
}

bool EPS_InkNamesMatch(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y && !(x >= 128 && y >= 128)) return false;
  }
  return true;
}

int EPS_ProcessInkValues(const std::string& name, double values[4]) {
  static const char* const kNames[] = {"cyan", "magenta", "yellow", "black"};
  for (int i = 0; i < 4; ++i)
    if (name == kNames[i]) {
      for (int c = 0; c < 4; ++c) values[c] = c == i ? 1.0 : 0.0;
      return 0;
    }
  return 1;
}

void EPS_CheckInkPreview(const std::string& name, const std::string& type, QX_TInt32 kind, QX_TUInt32 count,
                         const double book[4], const ACQ_TInkPreview& file) {
  const std::string shown = type == "wqz1000c" ? "VELMORA " + name + " C" : name;
  if (kind == kHsv) {
    LWQ_Report(0, Format("EPS: Hsv preview values detected for %s ink \"%s\".\n", type.c_str(), shown.c_str()).c_str());
    return;
  }
  bool differs = false;
  for (QX_TUInt32 c = 0; c < count && c < file.values.size() && c < 4; ++c)
    differs = differs || std::fabs(book[c] - file.values[c]) > kTolerance;
  if (!differs) return;
  auto value = [&](std::size_t c) { return c < file.values.size() ? file.values[c] : 0.0; };
  LWQ_Report(1, Format("EPS: Different preview values detected for ink \"%s\".\n", shown.c_str()).c_str());
  LWQ_Log(Format("EPS: Ink \"%s\".\n", shown.c_str()).c_str());
  if (kind == kCmyk) {
    LWQ_Log(
        Format("EPS:   Book preview values  C:%f; M:%f; Y:%f; K:%f.\n", book[0], book[1], book[2], book[3]).c_str());
    LWQ_Log(Format("EPS:   Image preview values C:%f; M:%f; Y:%f; K:%f.\n", value(0), value(1), value(2), value(3))
                .c_str());
  } else {
    LWQ_Log(Format("EPS:   Book preview values  R:%f; G:%f; B:%f.\n", book[0], book[1], book[2]).c_str());
    LWQ_Log(Format("EPS:   Image preview values R:%f; G:%f; B:%f.\n", value(0), value(1), value(2)).c_str());
  }
}

bool EPS_ParseInkPreview(const std::string& given, ACQ_TInk& ink, bool checkName) {
  std::string comment = given.substr(0, kMaxComment);
  std::string keyword;
  EPS_CopyToken(comment, 0, keyword);
  int nameWord = 4;
  QX_TInt32 kind = kRgb;
  if (keyword == "%CreoSpotColor:") {
    nameWord = 1;
    kind = kCmyk;
  } else if (keyword == "%%CMYKCustomColor:") {
    nameWord = 5;
    kind = kCmyk;
  }
  std::string rest, name, type;
  EPS_CopyRest(comment, nameWord, rest);
  EPS_ReadInkName(rest, 0, name, type);
  if (checkName && !EPS_InkNamesMatch(std::string(ink.name.ToUTF8()), name)) return false;
  // Book values: those of the process colours, else those of the colour book that knows the
  // name; an ink no book knows keeps its preview from the file unchecked.
  double book[4] = {0, 0, 0, 0};
  const bool known =
      kind == kCmyk && type == "process" ? EPS_ProcessInkValues(name, book) == 0 : BookValues(name, kind, book);
  NewPreview(ink, kind);
  // The values follow the keyword; in a Creo comment they follow the name's ")", so that text
  // after it is read from its first word.
  int first = 1;
  if (keyword == "%CreoSpotColor:") {
    const std::size_t close = comment.find(')');
    comment = close == std::string::npos ? std::string() : comment.substr(close + 1);
    first = 0;
  }
  for (std::size_t c = 0; c < ink.preview->values.size(); ++c)
    ink.preview->values[c] = EPS_ParseNumberToken(comment, static_cast<int>(c) + first);
  if (known) EPS_CheckInkPreview(name, type, kind, ink.preview->GetNumberOfValues(), book, *ink.preview);
  return true;
}

void EPS_SetInkPreviews(const std::vector<std::string>& previews, ACQ_TInkInfo& info) {
  const CmsScope cms;
  const std::size_t n = info.inks.size();
  if (previews.size() == n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (EPS_ParseInkPreview(previews[i], info.inks[i], true)) continue;
      for (std::size_t j = 0; j < previews.size(); ++j)
        if (j != i && EPS_ParseInkPreview(previews[j], info.inks[i], true)) break;
    }
    return;
  }
  for (ACQ_TInk& ink : info.inks)
    for (const std::string& comment : previews)
      if (EPS_ParseInkPreview(comment, ink, true)) break;
}

void EPS_SetDuotonePreviews(ACQ_TInkInfo& info, const PSD_TResource& resource, unsigned tones) {
  const CmsScope cms;
  for (unsigned i = 0; i < tones && i < info.inks.size() && i < 4; ++i) {
    PSD_DuotoneInfoRecord record;
    ACQ_TInk& ink = info.inks[i];
    if (!resource.DuotoneInfo(static_cast<std::uint8_t>(i), record) || ink.preview) continue;
    const std::string name = ink.name.ToUTF8(), type = ink.type.ToUTF8();
    double book[4] = {0, 0, 0, 0};
    bool check = false;
    QX_TInt32 kind = 0;
    switch (record.ColorSpace) {
      case 0:
        kind = kRgb;
        check = BookValues(name, kind, book);
        break;
      case 1:
        // An HSB colour is not compared: only an info report for the inks a book should know.
        kind = kHsv;
        check = type == "process" || type == "wqz1000c";
        break;
      case 2:
        // Only the colour books' values are compared (the process colours are no book's).
        kind = kCmyk;
        check = BookValues(name, kind, book);
        break;
      default:
        continue;
    }
    NewPreview(ink, kind);
    for (std::size_t c = 0; c < ink.preview->values.size() && c < 4; ++c) {
      const double v = record.Components[c] / 65535.0;
      ink.preview->values[c] = kind == kCmyk ? 1.0 - v : v;
    }
    if (check) EPS_CheckInkPreview(name, type, kind, ink.preview->GetNumberOfValues(), book, *ink.preview);
  }
}

bool EPS_IsQXCMSSet() {
  // The variable is read once, under the write lock, by the first caller of any thread.
  static QX_TRWLock lock;
  static bool read = false, set = false;
  QX_TWriteLock hold(lock);
  if (!read) {
    read = true;
    if (const char* v = std::getenv("QX_CMS")) {
      set = true;
      LWQ_Trace(ACQ_kTraceMask, 4, "DCS_TWrap::IsQX_CMS = %s\n", v);
    }
  }
  return set;
}

// Ink descriptions of Photoshop data: display colours of ink definitions and the ticket entries
// of duotone inks and spot channels.
#include "psd/psd_ink.h"

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_turl.h>
#include <iobase/iob_cfswrap.h>
#include <iobase/iob_utils.h>
#include <tcms_base.h>
#include <tidb_base.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {

// The standard inks a name denotes, as the image I/O base knows them: 1 cyan to 4 black
// (process), 5 red to 7 blue (display).
int StandardInk(const std::string& name) {
  // The result is used as a 1-based index into a table of seven names, so a caller tests it for 0
  // before subtracting 1.
  return IOB_StandardInkOf(QX_TString(name.c_str(), static_cast<int>(name.size())));
}

// A ticket entry as the array it must be; another kind of value raises the cast error, recorded
// at the resource reader's raise point that callers' reports name.
constexpr const char* kPSD_InkArrayRaisePoint = "psd_resource";

// Put assigns through this reference, so it has to denote the array held by the ticket itself.
QX_TArray& Array(QX_TDict& ticket, const char* key) {
  return *static_cast<QX_TArray*>(ticket[key].CastTo("QX_TArray", kPSD_InkArrayRaisePoint, __LINE__));
}

// The probe key alone decides for its group. A ticket that has it keeps the whole group as it
// stands, so inks written earlier survive; without it every listed key is set to an empty array,
// even one that already held values.
void Ensure(QX_TDict& ticket, const char* probe, std::initializer_list<const char*> keys) {
  if (ticket.HasKey(probe)) return;
  for (const char* k : keys) ticket.Set(k, QX_TAny(QX_TArray()));
}

// Grows the array on demand, so inks can start above 0: index 4 in an empty array makes five
// entries, of which only the last is assigned here. A value already at the index is replaced.
void Put(QX_TDict& ticket, const char* key, int index, const QX_TAny& value) {
  QX_TArray& a = Array(ticket, key);
  if (index >= a.GetCount()) a.SetCount(index + 1);
  a[index] = value;
}

// Has to run before Describe, whose Put calls need each array in place. Without lab, the Lab
// entries are neither created nor checked.
void Prepare(QX_TDict& ticket, bool lab) {
  Ensure(ticket, "Ink.Names", {"Ink.Names", "Ink.Types"});
  Ensure(ticket, "Ink.R", {"Ink.R", "Ink.G", "Ink.B"});
  Ensure(ticket, "PSD.CMYKPrev.C", {"PSD.CMYKPrev.C", "PSD.CMYKPrev.M", "PSD.CMYKPrev.Y", "PSD.CMYKPrev.K"});
  Ensure(ticket, "PSD.HSVPrev.H", {"PSD.HSVPrev.H", "PSD.HSVPrev.S", "PSD.HSVPrev.V"});
  if (lab) Ensure(ticket, "PSD.LabPrev.L", {"PSD.LabPrev.L", "PSD.LabPrev.a", "PSD.LabPrev.b"});
  // Each entry must be an array (a wrong type raises the cast error).
  for (const char* k : {"Ink.Names", "Ink.Types", "Ink.R", "Ink.G", "Ink.B", "PSD.CMYKPrev.C", "PSD.CMYKPrev.M",
                        "PSD.CMYKPrev.Y", "PSD.CMYKPrev.K", "PSD.HSVPrev.H", "PSD.HSVPrev.S", "PSD.HSVPrev.V"})
    Array(ticket, k);
  if (lab)
    for (const char* k : {"PSD.LabPrev.L", "PSD.LabPrev.a", "PSD.LabPrev.b"}) Array(ticket, k);
}

// Writes one ink at the same index of every parallel array, so that index describes the same ink
// throughout the ticket.
void Describe(QX_TDict& ticket, int ink, std::uint16_t space, const std::string& name, const std::uint16_t c[4],
              bool lab) {
  std::string outName, outType;
  double r = 0, g = 0, b = 0, p[4] = {};
  const int kind = PSD_InkPreviewColor(space, name, c, outName, outType, r, g, b, p);
  static const char* const cmyk[] = {"PSD.CMYKPrev.C", "PSD.CMYKPrev.M", "PSD.CMYKPrev.Y", "PSD.CMYKPrev.K"};
  static const char* const hsv[] = {"PSD.HSVPrev.H", "PSD.HSVPrev.S", "PSD.HSVPrev.V"};
  // At most one of the two groups gets numbers: kind 1 fills CMYK, kind 2 fills HSV, and kind 0
  // leaves both null. The nulls are still stored, which keeps the arrays equally long and
  // overwrites what an earlier ink left at this index.
  for (int k = 0; k < 4; ++k) Put(ticket, cmyk[k], ink, kind == 1 ? QX_TAny(p[k]) : QX_TAny::GetNull());
  for (int k = 0; k < 3; ++k) Put(ticket, hsv[k], ink, kind == 2 ? QX_TAny(p[k]) : QX_TAny::GetNull());
  // No kind stands for Lab components, so these entries only keep step with the other arrays; an
  // ink given in Lab shows its colour through Ink.R, Ink.G and Ink.B.
  if (lab)
    for (const char* k : {"PSD.LabPrev.L", "PSD.LabPrev.a", "PSD.LabPrev.b"}) Put(ticket, k, ink, QX_TAny::GetNull());
  Put(ticket, "Ink.Names", ink, QX_TAny(QX_TString(outName.c_str())));
  Put(ticket, "Ink.Types", ink, QX_TAny(QX_TString(outType.c_str())));
  Put(ticket, "Ink.R", ink, QX_TAny(r));
  Put(ticket, "Ink.G", ink, QX_TAny(g));
  Put(ticket, "Ink.B", ink, QX_TAny(b));
}

// Only the text is lowered, so the word must be passed in lower case.
bool ContainsNoCase(const std::string& text, const char* word) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return lower.find(word) != std::string::npos;
}

}  // namespace

// Hue is a fraction of the full circle, cut into six sectors. For h = 0.5, s = 1, v = 1: h6 = 3,
// sector 3, f = 0, p = 0, q = 1, which gives r = 0, g = 1, b = 1.
void PSD_HSBToRGB(double h, double s, double v, double& r, double& g, double& b) {
  h = std::clamp(h, 0.0, 1.0);
  s = std::clamp(s, 0.0, 1.0);
  v = std::clamp(v, 0.0, 1.0);
  if (s == 0) {
    r = g = b = v;
    return;
  }
  // A full turn is the same hue as 0. Left at 1 it would give i = 6 and fall into the default
  // sector with f = 0, turning pure red into r = v, b = v.
  if (h == 1) h = 0;
  const double h6 = 6 * h;
  const int i = static_cast<int>(h6);
  // Within a sector one channel stays at v and one at the low level p, while the third falls along
  // q or rises along t as f goes from 0 to 1.
  const double f = h6 - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0:
      r = v;
      g = t;
      b = p;
      break;
    case 1:
      r = q;
      g = v;
      b = p;
      break;
    case 2:
      r = p;
      g = v;
      b = t;
      break;
    case 3:
      r = p;
      g = q;
      b = v;
      break;
    case 4:
      r = t;
      g = p;
      b = v;
      break;
    default:
      r = v;
      g = p;
      b = q;
      break;
  }
}

namespace {

// One use of the process-wide colour database for the length of a look-up: taken when the
// database is already started or the environment names its root, else at the root the
// configuration store gives for the resource (or, without one, the set named at "Servers/
// QXCMS/Resource"). Released once when this scope opened it.
class CmsUse {
 public:
  // Failures do not leave the constructor as exceptions from the store; they leave the object
  // unopened, so callers test usable() before any look-up.
  explicit CmsUse(bool labStore) {
    // TCMS_Init is called even when the database is already started, so the TCMS_Exit in the
    // destructor has a call of its own to match.
    if (TCMS_IsInitialized() || std::getenv("QX_CMS") || std::getenv("QX_DATA_CMS")) {
      opened_ = TCMS_Init() == 0;
      return;
    }
    std::string root;
    try {
      IOB_ICfs* store = IOB_CfsWrap();
      if (!store) return;
      if (labStore) {
        const QX_TAny set = store->Get(QX_TString("Servers/QXCMS/Resource"));
        // A setting that is not a string makes the cast raise, which the handler below turns into
        // an unopened scope.
        const QX_TString name = *static_cast<const QX_TString*>(set.CastToConst("QX_TString", __FILE__, __LINE__));
        if (name.IsEmpty()) return;
        const QX_TAny url = store->Expand(QX_TString("Resources/") + name + "/RootDirectory");
        const QX_TURL* u = static_cast<const QX_TURL*>(url.CastToConst("QX_TURL", __FILE__, __LINE__));
        root = u->GetLocalName().ToUTF8();
      } else {
        root = store->ResourceRootDirectory(QX_TString("qx_data_cms"), QX_TString()).GetLocalName().ToUTF8();
      }
    } catch (...) {
      return;  // the store has no root: no colour management
    }
    if (root.empty()) return;
    opened_ = TCMS_InitCMSRootDirSpec(root.c_str()) == 0;
  }
  ~CmsUse() {
    if (opened_) TCMS_Exit();
  }
  // A copy would call TCMS_Exit a second time for a single start.
  CmsUse(const CmsUse&) = delete;
  CmsUse& operator=(const CmsUse&) = delete;
  bool usable() const { return opened_; }

 private:
  bool opened_ = false;
};

}  // namespace

// Tries the standard inks, then the colour database. True means the name was recognised, not that
// a colour was found: rgb and lab are written only when the database supplies values, so callers
// preset them. On false, outName is the given name and outType is empty.
bool PSD_NamedInkColor(const std::string& name, std::string& outName, std::string& outType, bool useColourManagement,
                       double* rgb, bool recogniseStandardInks, double* lab) {
  outName.clear();
  outType.clear();
  if (recogniseStandardInks) {
    static const char* const standard[] = {"cyan", "magenta", "yellow", "black", "red", "green", "blue"};
    // For example 5 gives "red" with type "display", and 4 gives "black" with type "process".
    if (const int ink = StandardInk(name)) {
      outName = standard[ink - 1];
      outType = ink >= 5 ? "display" : "process";
      return true;
    }
  }
  outName = name;
  if (!useColourManagement || name.empty() || name.size() >= 256) return false;
  CmsUse cms(false);
  if (!cms.usable()) return false;
  // The colour database resolves the name into one of its books; an unknown name comes back
  // with an empty book.
  char book[256] = {}, ink[256] = {};
  if (TIDB_FindInkByName(name.c_str(), nullptr, book, ink) != 0 || !book[0]) return false;
  book[sizeof book - 1] = 0;
  ink[sizeof ink - 1] = 0;
  if (TInk* found = TInk_New(book, ink)) {
    // Values land here first and are copied only after a successful call, so a failed one leaves
    // the caller's numbers alone.
    double value[3] = {0, 0, 0};
    if (rgb && TInk_GetRGBValue(found, value, 3) == 0)
      for (int k = 0; k < 3; ++k) rgb[k] = value[k];
    if (lab && TInk_GetLab(found, value) == 0)
      for (int k = 0; k < 3; ++k) lab[k] = value[k];
    // The ink is deleted while the database is still open; cms releases its use only when the
    // function returns.
    TCMS_ObjDelete(found);
  }
  // The name and book found count even if no ink object could be made from them.
  outName = ink;
  outType = book;
  return true;
}

namespace {

// The process and display ink names, in lower case, and the standard names and types they give.
struct KnownInk {
  const char* name;
  const char* normal;
  const char* type;
};
// Names are compared whole against lowered text, so an entry's first field must be in lower case:
// "Gelb" becomes "gelb" and gives "yellow", "process".
constexpr KnownInk kKnownInks[] = {
    {"cyan", "cyan", "process"},     {"magenta", "magenta", "process"}, {"yellow", "yellow", "process"},
    {"black", "black", "process"},   {"cyaan", "cyan", "process"},      {"gelb", "yellow", "process"},
    {"schwarz", "black", "process"}, {"jaune", "yellow", "process"},    {"noir", "black", "process"},
    {"red", "red", "display"},       {"green", "green", "display"},     {"blue", "blue", "display"},
    {"rot", "red", "display"},       {"gruen", "green", "display"},     {"blau", "blue", "display"},
};

}  // namespace

// The table is asked before the database, and a table match leaves lab untouched. An unrecognised
// name comes back unchanged with an empty type and false.
bool IOB_NormalizeInkName(const std::string& raw, std::string& name, std::string& type, bool useColourDatabase,
                          double* lab, bool recogniseProcessNames) {
  const std::string text = raw;  // name may be raw itself
  if (recogniseProcessNames) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const KnownInk& k : kKnownInks)
      if (lower == k.name) {
        name = k.normal;
        type = k.type;
        return true;
      }
  }
  std::string bookName, bookType;
  // Standard inks are not recognised in this call, so with recogniseProcessNames off even "cyan"
  // is looked up in the books.
  if (useColourDatabase && !text.empty() && PSD_NamedInkColor(text, bookName, bookType, true, nullptr, false, lab) &&
      !bookType.empty()) {
    name = bookName;
    type = bookType;
    return true;
  }
  name = text;
  type.clear();
  return false;
}

// True only when rgb was written, so a null rgb gives false.
bool PSD_LabInkColor(const std::string& name, double L, double a, double b, double* rgb) {
  CmsUse cms(true);
  if (!cms.usable()) return false;
  const double lab[3] = {L, a, b};
  TInk* ink = TInk_NewFromProcData("lab", lab, 0, name.c_str(), nullptr);
  if (!ink) return false;
  bool done = false;
  double value[3] = {0, 0, 0};
  if (rgb && TInk_GetRGBValue(ink, value, 3) == 0) {
    for (int k = 0; k < 3; ++k) rgb[k] = value[k];
    done = true;
  }
  TCMS_ObjDelete(ink);
  return done;
}

namespace {

// The display colour of an ink known by its name only: the book's colour when a book has it,
// else 0 (also for a standard ink, whose colour is not looked up).
void NamedColour(const std::string& name, std::string& outName, std::string& outType, double& r, double& g, double& b) {
  // The zeros stand when no book colour is found; the result can be ignored because outName and
  // outType are set on every path.
  double rgb[3] = {0, 0, 0};
  PSD_NamedInkColor(name, outName, outType, true, rgb, true);
  r = rgb[0];
  g = rgb[1];
  b = rgb[2];
}

}  // namespace

// The return value says which entries of p were filled: 0 none, 1 four CMYK amounts, 2 hue,
// saturation and brightness. Other entries keep the caller's values, and r, g, b start at 0 for
// inks without a colour.
int PSD_InkPreviewColor(std::uint16_t space, const std::string& name, const std::uint16_t c[4], std::string& outName,
                        std::string& outType, double& r, double& g, double& b, double p[4]) {
  r = g = b = 0;
  switch (space) {
    case 0:
      outName = name;
      outType.clear();
      r = c[0] / 65535.0;
      g = c[1] / 65535.0;
      b = c[2] / 65535.0;
      return 0;
    case 1:
      outName = name;
      outType.clear();
      p[0] = c[0] / 65535.0;
      p[1] = c[1] / 65535.0;
      p[2] = c[2] / 65535.0;
      PSD_HSBToRGB(p[0], p[1], p[2], r, g, b);
      return 2;
    case 7: {
      // The name first: an ink a book knows takes the book's colour (a standard ink none).
      double rgb[3] = {0, 0, 0};
      if (PSD_NamedInkColor(name, outName, outType, true, rgb, true) && !outType.empty()) {
        r = rgb[0];
        g = rgb[1];
        b = rgb[2];
        return 0;
      }
      rgb[0] = rgb[1] = rgb[2] = 0;
      outName = name;
      outType.clear();
      // The components are signed hundredths: 5000 is 50.0, and 63536 read as signed is -2000, so
      // -20.0. Without the cast it would be 635.36. If the conversion fails, the ink keeps its
      // name and the colour 0.
      if (PSD_LabInkColor(name, static_cast<std::int16_t>(c[0]) / 100.0, static_cast<std::int16_t>(c[1]) / 100.0,
                          static_cast<std::int16_t>(c[2]) / 100.0, rgb)) {
        r = rgb[0];
        g = rgb[1];
        b = rgb[2];
      }
      return 0;
    }
    case 2:
      // Such an ink is resolved by name alone: its components are not used, and the 0 returned
      // makes its CMYK entries null.
      if (ContainsNoCase(name, "velmora")) {
        NamedColour(name, outName, outType, r, g, b);
        return 0;
      }
      outName = name;
      outType.clear();
      // The stored values are inverted: 0 is full ink (1.0) and 65535 is none (0.0).
      for (int k = 0; k < 4; ++k) p[k] = (65535 - c[k]) / 65535.0;
      // Each channel takes the darker of its ink and black, not their product: p = {1, 0, 0, 0.25}
      // gives r = 0, g = 0.75, b = 0.75.
      r = std::min(1 - p[0], 1 - p[3]);
      g = std::min(1 - p[1], 1 - p[3]);
      b = std::min(1 - p[2], 1 - p[3]);
      return 1;
    default:
      NamedColour(name, outName, outType, r, g, b);
      return 0;
  }
}

// The file takes precedence and the resources serve only without one; with neither, the ticket
// just gets its arrays. Inks are written from index 0.
void PSD_DuotoneInksToTicket(QX_TDict& ticket, const PSD_TFile* file, const PSD_TResource* resources) {
  Prepare(ticket, false);
  if (file) {
    for (std::uint16_t i = 0; i < file->DuoInkCount(); ++i) {
      // The loop bound keeps i below the ink count, so the pointer is not null. It points past the
      // 2-byte colour space at four big-endian 16-bit components.
      const std::uint8_t* d = file->DuoInkData(i);
      const std::uint16_t c[4] = {
          static_cast<std::uint16_t>(d[0] << 8 | d[1]), static_cast<std::uint16_t>(d[2] << 8 | d[3]),
          static_cast<std::uint16_t>(d[4] << 8 | d[5]), static_cast<std::uint16_t>(d[6] << 8 | d[7])};
      Describe(ticket, i, static_cast<std::uint16_t>(file->DuoInkColorSpace(i)), file->DuoInkName(i), c, false);
    }
  } else if (resources) {
    for (std::uint16_t i = 0; i < resources->DuoInkCount(); ++i) {
      PSD_DuotoneInfoRecord record;
      resources->DuotoneInfo(static_cast<std::uint8_t>(i), record);
      Describe(ticket, i, record.ColorSpace, resources->DuoInkName(i), record.Components, false);
    }
  }
}

void PSD_SpotInksToTicket(QX_TDict& ticket, PSD_TResource& resources, std::uint8_t firstInk) {
  Prepare(ticket, true);
  if (!resources.AlphaPlaneInfo() || resources.NrAlphaPlanes() == 0) return;
  int n = 0;
  // The bound of 255 keeps i within the 8-bit index the resource calls take.
  for (int i = 0; i < 255 && static_cast<std::size_t>(i) < resources.NrAlphaPlanes(); ++i) {
    PSD_DisplayInfoRecord record;
    // Skipped planes do not advance n, so spot inks stay consecutive: kinds 2, 0, 2 with firstInk
    // 4 put planes 0 and 2 at ticket indexes 4 and 5.
    if (!resources.DisplayInfo(static_cast<std::uint8_t>(i), record) || record.Kind != 2) continue;
    Describe(ticket, firstInk + n, record.ColorSpace, resources.AlphaPlane(static_cast<std::uint8_t>(i)),
             record.Components, true);
    ++n;
  }
}

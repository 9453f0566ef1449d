/*
 * Keeps the settings of one ink, with a main screening and a set of exceptional screenings, and
 * moves them between memory, the preferences and a dictionary of string entries. The tracked
 * setters set modified_ when a value really changes and, while writeThrough_ is on, write the
 * preferences at once; reading or writing the dictionary record clears modified_. Exceptional
 * screenings are found by handle: a positive number names one, 0 means no match, and -1 stands for
 * the main screening or for nothing to promote. The record's keys carry the ink's position, so
 * reading, writing and removing must use the same position.
 */
#include "ZRBaseInk.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "InkHost.h"
#include "qxlocale/qx_text.h"
#include "zrw_arttags.h"
#include "zrw_colors.h"

// The order is cyan, magenta, yellow, black. An index into this table is also the index
// ZRUnitProcessColor takes, so the two must keep the same order.
const char* const kZRProcessInkNames[4] = {"Process Cyan", "Process Magenta", "Process Yellow", "Process Black"};

// Exact, case-sensitive match; a null name skips the loop and gives -1.
int ZRProcessIndex(const char* name) {
  for (int i = 0; name && i < 4; ++i)
    if (std::strcmp(name, kZRProcessInkNames[i]) == 0) return i;
  return -1;
}
int ZRProcessIndexIgnoringCase(const char* name) {
  for (int i = 0; name && i < 4; ++i)
    if (strcasecmp(name, kZRProcessInkNames[i]) == 0) return i;
  return -1;
}
// Full strength in one channel and none in the others: index 1 gives 0, 1, 0, 0. An index outside
// 0 to 3 matches no channel and gives a four-colour value of all zeros.
AIColor ZRUnitProcessColor(int index) {
  AIColor c{};
  c.kind = kFourColor;
  double* v[4] = {&c.c.f.cyan, &c.c.f.magenta, &c.c.f.yellow, &c.c.f.black};
  for (int i = 0; i < 4; ++i) *v[i] = i == index ? 1.0 : 0.0;
  return c;
}

// Always ends the text with a zero byte when there is room for at least one byte. With capacity 4,
// "abé" is four bytes long, so the cut falls at 3, on the second byte of é; stepping back to its
// lead at 2 leaves "ab". The buffers must not overlap, because the bytes go through memcpy.
void ZRCopyText(char* to, const char* from, size_t capacity) {
  if (!to || capacity == 0) return;
  if (!from) from = "";
  size_t n = std::strlen(from);
  if (n > capacity - 1) {
    n = capacity - 1;
    // Cut before a sequence the limit split: step back over continuation bytes to its lead.
    size_t lead = n;
    while (lead > 0 && (static_cast<unsigned char>(from[lead]) & 0xC0) == 0x80) --lead;
    n = lead;
  }
  std::memcpy(to, from, n);
  to[n] = 0;
}

// The tolerance absorbs the rounding of values that were stored as text with six decimals. The
// shape must match exactly, case included, and a null shape equals an empty one.
bool ZRExceptionalInk::SameScreening(float r, float a, const char* shape) const {
  return std::fabs(ruling - r) < 0.0001f && std::fabs(angle - a) < 0.0001f && dotShape == (shape ? shape : "");
}

ZRBaseInk::ZRBaseInk() { color_.kind = kGrayColor; }

// A copied ink starts as in use and not yet found, whatever the source says. CopyFrom leaves these
// three flags alone, so copying into an existing ink keeps that ink's own flags.
ZRBaseInk::ZRBaseInk(const ZRBaseInk& other) {
  CopyFrom(other);
  inUse_ = 1;
  foundUnused_ = foundUsed_ = 0;
}

// Assigns the fields directly instead of through the setters, so copying an ink whose
// writeThrough_ is on writes no preferences. The copy takes over modified_ and writeThrough_, and
// its later setter calls behave like those of the source.
void ZRBaseInk::CopyFrom(const ZRBaseInk& o) {
  if (this == &o) return;
  std::memcpy(name_, o.name_, sizeof name_);
  tint_ = o.tint_;
  opacity_ = o.opacity_;
  type_ = o.type_;
  ruling_ = o.ruling_;
  rulingUnits_ = o.rulingUnits_;
  std::memcpy(dotShape_, o.dotShape_, sizeof dotShape_);
  std::memcpy(printingMethod_, o.printingMethod_, sizeof printingMethod_);
  angle_ = o.angle_;
  color_ = o.color_;
  processOrSpot_ = o.processOrSpot_;
  matchState_ = o.matchState_;
  matchDetail_ = o.matchDetail_;
  isBase_ = o.isBase_;
  letter_ = o.letter_;
  modified_ = o.modified_;
  writeThrough_ = o.writeThrough_;
  print_ = o.print_;
  exceptionals_ = o.exceptionals_;
  met_ = o.met_;
  mainUsed_ = o.mainUsed_;
  scanDiscovered_ = o.scanDiscovered_;
}

template <typename T>
void ZRBaseInk::Track(T& field, T value) {
  // NaN compares unequal to everything, so it always counts as a change.
  if (!modified_ && !(field == value)) modified_ = 1;
  // The value is stored before the preferences are written, because WritePreferences reads the
  // fields. That write happens even when the value did not change.
  field = value;
  if (writeThrough_) WritePreferences();
}

void ZRBaseInk::SetName(const char* name) {
  // The new name is cut first and compared afterwards, so an overlong name whose cut form equals
  // the stored one is no change. The local copy also lets a caller pass this ink's own name.
  char cut[kZRNameBytes];
  ZRCopyText(cut, name, sizeof cut);
  bool differs = false;
  if (!modified_ && std::strcmp(cut, name_) != 0) {
    modified_ = 1;
    differs = true;
  }
  std::memcpy(name_, cut, sizeof cut);
  // Runs after name_ is replaced, since LoadDefaults looks the defaults up by the name held there.
  if (differs && writeThrough_) LoadDefaults();
}
void ZRBaseInk::SetTint(double v) { Track(tint_, v); }
void ZRBaseInk::SetOpacity(double v) { Track(opacity_, v); }
void ZRBaseInk::SetType(ASInt32 v) { Track(type_, v); }
void ZRBaseInk::SetRuling(float v) { Track(ruling_, v); }
void ZRBaseInk::SetRulingUnits(ASUInt32 v) { Track(rulingUnits_, v); }
void ZRBaseInk::SetAngle(float v) { Track(angle_, v); }
void ZRBaseInk::SetDotShape(const char* code) {
  // Cut to the field, then before the first byte that begins no whole UTF-8 sequence.
  char cut[kZRDotShapeBytes];
  QX_CopyText(cut, code ? code : "", sizeof cut);
  if (!modified_ && std::strcmp(cut, dotShape_) != 0) modified_ = 1;
  std::memcpy(dotShape_, cut, sizeof cut);
  if (writeThrough_) WritePreferences();
}
void ZRBaseInk::SetPrintingMethod(const char* method) {
  ZRCopyText(printingMethod_, method, sizeof printingMethod_);
  if (writeThrough_) WritePreferences();
}
// The process or spot flag follows the colour's kind: a custom colour makes the ink a spot, any
// other kind makes it process.
void ZRBaseInk::SetColor(const AIColor& c) {
  color_ = c;
  processOrSpot_ = c.kind == kCustomColor ? 1 : 0;
}

void ZRBaseInk::SetBaseLetter(char letter) {
  isBase_ = 1;
  letter_ = letter;
}
// Does nothing on an ink that is not a base ink, so such a call does not mark it as modified.
void ZRBaseInk::ClearBaseInk() {
  if (!isBase_) return;
  modified_ = 1;
  isBase_ = 0;
  letter_ = 0;
}
void ZRBaseInk::SetBaseLetterChecked(char letter) {
  if (!modified_ && letter != letter_) modified_ = 1;
  if (letter >= 'a' && letter <= 'z') {
    isBase_ = 1;
    letter_ = letter;
  }
}
void ZRBaseInk::SetIsBaseInk(bool flag) {
  if (!modified_ && (isBase_ != 0) != flag) modified_ = 1;
  isBase_ = flag;
}

// ---------------------------------------------------------------- preferences

void ZRBaseInk::WritePreferences() const {
  std::string section;
  if (!InkPreferenceSection(name_, section)) return;
  const char* s = section.c_str();
  InkPrefs_PutReal(s, "InkTint", tint_);
  InkPrefs_PutReal(s, "InkOpacity", opacity_);
  InkPrefs_PutInteger(s, "InkType", type_);
  InkPrefs_PutReal(s, "InkLPI", ruling_);
  InkPrefs_PutInteger(s, "LPIUnits", static_cast<ASInt32>(rulingUnits_));
  InkPrefs_PutString(s, "DotShapeCode", dotShape_);
  InkPrefs_PutString(s, "PrintingMethod", printingMethod_);
  InkPrefs_PutReal(s, "InkAngle", angle_);
  InkPrefs_PutInteger(s, "ProcessOrSpot", static_cast<ASInt32>(processOrSpot_));
}

// The locals start from the ink's present values, so whatever InkDefaults leaves alone is set back
// unchanged. Going through the setters marks the ink as modified when a default differs from what
// it had.
void ZRBaseInk::LoadDefaults() {
  float angle = angle_, ruling = ruling_;
  ASInt32 units = static_cast<ASInt32>(rulingUnits_), type = type_;
  char shape[kZRNameBytes];
  ZRCopyText(shape, dotShape_, sizeof shape);
  InkDefaults(name_, &angle, &ruling, &units, &type, shape);
  bool through = writeThrough_ != 0;
  writeThrough_ = 0;  // storing the defaults must not write them back one by one
  SetAngle(angle);
  SetRuling(ruling);
  SetRulingUnits(static_cast<ASUInt32>(units));
  SetType(type);
  SetDotShape(shape);
  writeThrough_ = through;
}

// ---------------------------------------------------------------- colours

void ZRBaseInk::GetSpotCMYK(double& c, double& m, double& y, double& k) const {
  if (processOrSpot_ != 1) return;
  // A spot can hold a plain four-colour value: a stored record may say Spot while its colour kind
  // is four-colour, and reading sets the two separately.
  if (color_.kind == kFourColor) {
    c = color_.c.f.cyan, m = color_.c.f.magenta, y = color_.c.f.yellow, k = color_.c.f.black;
    return;
  }
  if (color_.kind != kCustomColor || !InkCustomColorValid(color_.c.c.color)) return;
  AICustomColor cc{};
  if (sAICustomColorSuite->GetCustomColor(color_.c.c.color, &cc) || cc.kind != kCustomFourColor) return;
  c = cc.c.f.cyan, m = cc.c.f.magenta, y = cc.c.f.yellow, k = cc.c.f.black;
}

// Judges by the swatch that bears the ink's name, not by the name itself or by color_. Without a
// document, a swatch of that name or a valid custom colour in it, the answer is false.
bool ZRBaseInk::IsRegistrationSwatch() const {
  ZRW_AISwatchList list;
  if (!InkHaveDocument() || !ZRW_GetSwatchList(&list, nullptr)->ref) return false;
  ZRW_AISwatch sw{ZRW_FindSwatchByName(&list, name_)};
  AIColor c{};
  if (!sw.ref || ZRW_GetSwatchColor(&sw, &c) != kNoErr || c.kind != kCustomColor) return false;
  AICustomColor cc{};
  if (!InkCustomColorValid(c.c.c.color) || sAICustomColorSuite->GetCustomColor(c.c.c.color, &cc)) return false;
  return (cc.flags & kCustomRegistrationColor) != 0;
}

// An ink that is not a base ink needs no swatch and answers true. Otherwise true means the swatch
// was already in the list; a call that inserts one still answers false.
bool ZRBaseInk::EnsureBaseSwatch(bool create) {
  if (!isBase_) return true;
  ZRW_AISwatchList list;
  if (!InkHaveDocument() || !ZRW_GetSwatchList(&list, nullptr)->ref) return false;
  // The prefix with its letter takes seven bytes, so eight more than the name's size hold the
  // longest name and the closing zero. Letter a and name Gold give "@QX:Ba:Gold".
  char swatchName[kZRNameBytes + 8];
  std::snprintf(swatchName, sizeof swatchName, "@QX:B%c:%s", letter_, name_);
  if (ZRW_FindSwatchByName(&list, swatchName)) return true;
  if (!create) return false;
  AICustomColor def{};
  // A four-colour ink gets a new spot definition with the same values, while a custom colour
  // passes on its own definition, flags included. Other kinds, such as gray, cannot become a
  // swatch.
  if (color_.kind == kFourColor) {
    def.kind = kCustomFourColor;
    def.c.f = color_.c.f;
    def.flags = kCustomSpotColor;
  } else if (color_.kind == kCustomColor && InkCustomColorValid(color_.c.c.color)) {
    if (sAICustomColorSuite->GetCustomColor(color_.c.c.color, &def)) return false;
  } else {
    return false;
  }
  ZRW_AICustomColorHandle made(def, swatchName);
  if (!made.Get()) return false;
  ZRW_AISwatch sw{ZRW_InsertNthSwatch(&list, -1)};
  if (!sw.ref) return false;
  AIColor c{};
  c.kind = kCustomColor;
  c.c.c.color = made.Get();
  c.c.c.tint = 0;
  ZRW_SetSwatchColor(&sw, &c);
  ZRW_SetSwatchName(&sw, swatchName);
  return false;
}

bool IsMetallicName(const char* name) {
  char up[kZRNameBytes];
  ZRCopyText(up, name, sizeof up);
  // Only the letters a to z are raised, so the bytes of other UTF-8 characters stay as they are.
  for (char* p = up; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  const char* word = std::strstr(up, "VELMORA");
  if (!word) return false;
  // The word is seven characters long and the next one is skipped as a separator, so at least
  // eight must be there before word + 8 may be read.
  if (std::strlen(word) < 8) return false;
  std::string rest(word + 8);
  // Drops what follows the last blank, so "8045 C" becomes "8045"; strtol then stops at the first
  // character that is no digit.
  size_t blank = rest.rfind(' ');
  if (blank != std::string::npos) rest.resize(blank);
  long n = std::strtol(rest.c_str(), nullptr, 10);
  // In the last range the remainder by 20 decides: 8045 leaves 5 and passes, 8046 leaves 6 and
  // fails.
  return (n >= 871 && n <= 877) || (n >= 8001 && n <= 8006) || (n >= 8020 && n <= 8965 && n % 20 <= 5);
}
bool ZRBaseInk::IsMetallic() const { return IsMetallicName(name_); }

// A number must follow the fixed words, but text after it does no harm: "TL Ink 12" converts one
// item and "TL Ink 12b" two, and both pass. "TL Ink" alone converts none and fails.
bool IsDefaultTechnicalName(const char* name) {
  if (!name) return false;
  int n = 0;
  char tail = 0;
  if (std::sscanf(name, "TL Technical Ink %d%c", &n, &tail) >= 1) return true;
  if (std::sscanf(name, "TL Ink %d%c", &n, &tail) >= 1) return true;
  return std::strcmp(name, "TL Darkest Ink") == 0;
}

// ---------------------------------------------------------------- exceptional screenings

ZRExceptionalInk* ZRBaseInk::Exceptional(ASInt32 h) {
  auto it = exceptionals_.find(h);
  return it == exceptionals_.end() ? nullptr : &it->second;
}
const ZRExceptionalInk* ZRBaseInk::Exceptional(ASInt32 h) const {
  auto it = exceptionals_.find(h);
  return it == exceptionals_.end() ? nullptr : &it->second;
}

// Returns 0 when nothing matches, which works because 0 is not used as a handle;
// ReadExceptionalRecords drops stored handles that are not positive.
ASInt32 ZRBaseInk::FindEqualExceptional(float ruling, float angle, const char* shape) const {
  for (const auto& [h, e] : exceptionals_)
    if (e.SameScreening(ruling, angle, shape)) return h;
  return 0;
}

// An equal screening is reused and marked in use, and freeHandle then stays unspent. The caller
// must pass a positive handle this ink does not use, since a record already under it would be
// replaced.
ASInt32 ZRBaseInk::FindOrAddExceptional(float ruling, float angle, const char* shape, ASInt32 freeHandle) {
  if (ASInt32 h = FindEqualExceptional(ruling, angle, shape)) {
    exceptionals_[h].inUse = true;
    return h;
  }
  exceptionals_[freeHandle] = ZRExceptionalInk(ruling, angle, shape, true);
  return freeHandle;
}

// Appends to out without clearing it, so handles of several inks can be gathered in one list.
void ZRBaseInk::GetExceptionalHandles(std::vector<ASInt32>& out, bool inUseOnly) const {
  for (const auto& [h, e] : exceptionals_)
    if (!inUseOnly || e.inUse) out.push_back(h);
}

int ZRBaseInk::CountExceptionals(bool notFoundOnly) const {
  int n = 0;
  for (const auto& [h, e] : exceptionals_)
    if (!notFoundOnly || !e.found) ++n;
  return n;
}

// Makes an exceptional screening the main one and drops its record. The returned handle no longer
// finds anything in this ink, so whatever still refers to it must be moved to the main screening;
// -1 means there was none to promote.
ASInt32 ZRBaseInk::PromoteFirstExceptional() {
  if (exceptionals_.empty()) return -1;
  auto it = exceptionals_.begin();
  ASInt32 h = it->first;
  ZRExceptionalInk e = it->second;
  SetRuling(e.ruling);
  SetAngle(e.angle);
  SetDotShape(e.dotShape.c_str());
  exceptionals_.erase(h);
  return h;
}

// Reports each duplicate as a pair of the handle that goes and the one that replaces it, where -1
// is the main screening. A handle may come up more than once: if 5, 6 and 7 are alike, the pairs
// are 6 to 5, 7 to 5 and 7 to 6. The first pair for a handle names a screening that stays, so the
// order of the pairs matters.
void ZRBaseInk::MergeDuplicateScreenings(std::vector<std::pair<ASInt32, ASInt32>>& pairs) {
  std::vector<ASInt32> handles;
  GetExceptionalHandles(handles, false);
  std::vector<ASInt32> duplicates;
  auto same = [](float r1, float a1, const std::string& s1, float r2, float a2, const std::string& s2) {
    // The numbers must be identical here and the shape ignores case, whereas SameScreening allows
    // a small difference in the numbers but none in the case.
    return r1 == r2 && a1 == a2 && strcasecmp(s1.c_str(), s2.c_str()) == 0;
  };
  // The main screening first, then each screening against the later ones.
  for (ASInt32 h : handles) {
    const ZRExceptionalInk& e = exceptionals_[h];
    if (same(ruling_, angle_, dotShape_, e.ruling, e.angle, e.dotShape)) {
      pairs.emplace_back(h, -1);
      duplicates.push_back(h);
      // Use of the removed screening now falls to the main one, so that counts as used.
      mainUsed_ = 1;
    }
  }
  for (size_t i = 0; i < handles.size(); ++i) {
    const ZRExceptionalInk& ref = exceptionals_[handles[i]];
    for (size_t j = i + 1; j < handles.size(); ++j) {
      const ZRExceptionalInk& e = exceptionals_[handles[j]];
      if (same(ref.ruling, ref.angle, ref.dotShape, e.ruling, e.angle, e.dotShape)) {
        pairs.emplace_back(handles[j], handles[i]);
        duplicates.push_back(handles[j]);
      }
    }
  }
  // Erased only after both loops, because they look entries up with the index operator, which
  // would create an empty record for a missing handle. A handle listed twice is harmless, as
  // erasing an absent key does nothing.
  for (ASInt32 h : duplicates) exceptionals_.erase(h);
}

// A screening stays if it is marked in use or was found; both flags must be off for it to go.
bool ZRBaseInk::RemoveUnusedExceptionals() {
  bool removed = false;
  for (auto it = exceptionals_.begin(); it != exceptionals_.end();) {
    if (!it->second.inUse && !it->second.found) {
      it = exceptionals_.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}

// ---------------------------------------------------------------- the stored record
//
// Every entry goes through the framework's scrambled string entries; the two name keys keep
// their values plain. The code-page forms of the name (InkName, AIColorUnion) use the
// framework's local code page, written and read back through the same conversion.

namespace {

// Position 3 and suffix InkTint give "VUD_INK3_InkTint".
std::string Key(int position, const char* suffix) { return "VUD_INK" + std::to_string(position) + "_" + suffix; }
// The second number counts the records from 0 and is not the handle: "VUD_INK3_EXC0_LPI" belongs
// to the first record.
std::string ExcKey(int position, int j, const char* suffix) {
  return "VUD_INK" + std::to_string(position) + "_EXC" + std::to_string(j) + "_" + suffix;
}
// Shared by all inks and not reset in this code, so a caller learns whether its own writes failed
// by comparing the count before and after them.
int gWriteFailures = 0;
void Put(AIDictionaryRef d, const std::string& key, const char* value) { ZRInkStorePut(d, key.c_str(), value); }
// Six decimals are kept, so a value read back can differ slightly from the one written.
void PutF(AIDictionaryRef d, const std::string& key, double v) {
  char t[64];
  std::snprintf(t, sizeof t, "%f", v);
  Put(d, key, t);
}
void PutI(AIDictionaryRef d, const std::string& key, long v) {
  char t[32];
  std::snprintf(t, sizeof t, "%li", v);
  Put(d, key, t);
}
bool Get(AIDictionaryRef d, const std::string& key, char* out, int capacity = kZRW_ScrambleBufferBytes) {
  return ZRW_GetDictString(d, key.c_str(), out, capacity) == kNoErr;
}
// The index is the ink type's number. Records hold the word, so a new order here would give stored
// inks another type when they are read.
const char* const kTypeNames[4] = {"Normal", "Opaque", "Varnish", "Technical"};

// Replaces text the lookup knows by the code of its table entry, and keeps unknown text as it
// stands, cut to the field. The output must have room for kZRDotShapeBytes bytes.
void ReadDotShape(const char* text, char* out) {
  int i = LookupDotShapeCode(text);
  char code[kZRDotShapeBytes];
  if (i >= 0 && GetDotShapeCodeByIndex(static_cast<ASUInt32>(i), code))
    ZRCopyText(out, code, kZRDotShapeBytes);
  else
    ZRCopyText(out, text, kZRDotShapeBytes);
}

}  // namespace

void ZRInkStorePut(AIDictionaryRef d, const char* key, const char* value) {
  if (ZRW_SetDictString(d, key, value) != kNoErr) ++gWriteFailures;
}
int ZRInkStoreWriteFailures() { return gWriteFailures; }

// Failed writes do not stop the record; they only raise the count that ZRInkStoreWriteFailures
// returns.
void ZRBaseInk::WriteToDictionary(AIDictionaryRef d, int pos) {
  Put(d, Key(pos, "InkNameUTF8"), name_);
  Put(d, Key(pos, "InkName"), ZRW_Utf8ToLocalCodePage(name_).c_str());
  PutF(d, Key(pos, "InkTint"), tint_);
  PutF(d, Key(pos, "InkOpacity"), opacity_);
  if (type_ >= 0 && type_ <= 3) Put(d, Key(pos, "InkType"), kTypeNames[type_]);
  PutF(d, Key(pos, "InkLPI"), ruling_);
  Put(d, Key(pos, "InkDotShape"), dotShape_);
  Put(d, Key(pos, "InkPrintingMethod"), printingMethod_);
  if (processOrSpot_ <= 1) Put(d, Key(pos, "ProcessOrSpot"), processOrSpot_ ? "Spot" : "Process");
  // These values let ReadColorRecord build the custom colour again in a document that has none of
  // that name.
  if (processOrSpot_ == 1) {
    double c = 0, m = 0, y = 0, k = 0;
    GetSpotCMYK(c, m, y, k);
    char t[160];
    std::snprintf(t, sizeof t, "%f %f %f %f", c, m, y, k);
    Put(d, Key(pos, "CMYK"), t);
  }
  PutF(d, Key(pos, "InkAngle"), angle_);
  if (rulingUnits_ <= 1) Put(d, Key(pos, "InkLPIUnits"), rulingUnits_ ? "Pixelsmm" : "PixelsInch");
  Put(d, Key(pos, "InkIsBase"), isBase_ ? "T" : "F");
  if (isBase_) {
    char t[2] = {letter_, 0};
    Put(d, Key(pos, "InkLetter"), t);
  }
  Put(d, Key(pos, "DoPrint"), print_ ? "T" : "F");
  Put(d, Key(pos, "InUse"), inUse_ ? "T" : "F");
  WriteExceptionalRecords(d, pos);
  WriteColorRecord(d, pos);
  modified_ = 0;
}

// The handle is stored as a value, so handles survive a round trip although the records are
// numbered without gaps. Whether a screening was found by a scan is not stored.
void ZRBaseInk::WriteExceptionalRecords(AIDictionaryRef d, int pos) {
  PutI(d, Key(pos, "EXC_COUNT"), static_cast<long>(exceptionals_.size()));
  int j = 0;
  for (const auto& [h, e] : exceptionals_) {
    PutI(d, ExcKey(pos, j, "HANDLE"), h);
    PutF(d, ExcKey(pos, j, "LPI"), e.ruling);
    PutF(d, ExcKey(pos, j, "ANGLE"), e.angle);
    Put(d, ExcKey(pos, j, "DOTSHAPECODE"), e.dotShape.c_str());
    Put(d, ExcKey(pos, j, "INUSE"), e.inUse ? "T" : "F");
    ++j;
  }
}

void ZRBaseInk::WriteColorRecord(AIDictionaryRef d, int pos) {
  PutI(d, Key(pos, "AIColorKind"), color_.kind);
  char t[kZRW_ScrambleBufferBytes];
  std::string unionKey = Key(pos, "AIColorUnion");
  switch (color_.kind) {
    case kGrayColor:
      std::snprintf(t, sizeof t, "%f", color_.c.g.gray);
      Put(d, unionKey, t);
      break;
    case kFourColor:
      std::snprintf(t, sizeof t, "%f,%f,%f,%f", color_.c.f.cyan, color_.c.f.magenta, color_.c.f.yellow,
                    color_.c.f.black);
      Put(d, unionKey, t);
      break;
    case kCustomColor: {
      // The ink's own name is the fallback when the custom colour is not valid; otherwise the
      // colour's name is stored, which may differ from the ink's.
      char own[kZRNameBytes];
      ZRCopyText(own, name_, sizeof own);
      if (InkCustomColorValid(color_.c.c.color)) ZRW_AICustomColorHandle(color_.c.c.color).GetName(own, sizeof own);
      // Tint first, then the name, as in "0.250000,Gold". The reader splits at the first comma, so
      // a name may itself contain commas.
      std::snprintf(t, sizeof t, "%f,%s", color_.c.c.tint, ZRW_Utf8ToLocalCodePage(own).c_str());
      Put(d, unionKey, t);
      std::snprintf(t, sizeof t, "%f,%s", color_.c.c.tint, own);
      Put(d, unionKey + "UTF8", t);
      break;
    }
    default:
      Put(d, unionKey, "");
      break;
  }
}

// A missing entry leaves the field as it was, except for the printing method, which is emptied.
// The fields are set directly, so reading writes no preferences.
void ZRBaseInk::ReadFromDictionary(AIDictionaryRef d, int pos, int version) {
  char t[kZRW_ScrambleBufferBytes];
  if (Get(d, Key(pos, "InkNameUTF8"), t)) ZRCopyText(name_, t, sizeof name_);
  if (Get(d, Key(pos, "InkTint"), t)) tint_ = std::atof(t);
  if (Get(d, Key(pos, "InkOpacity"), t)) opacity_ = std::atof(t);
  if (Get(d, Key(pos, "InkType"), t))
    for (int i = 0; i < 4; ++i)
      if (std::strcmp(t, kTypeNames[i]) == 0) type_ = i;
  if (Get(d, Key(pos, "InkLPI"), t)) ruling_ = static_cast<float>(std::atof(t));
  if (Get(d, Key(pos, "InkDotShape"), t)) ReadDotShape(t, dotShape_);
  if (Get(d, Key(pos, "InkPrintingMethod"), t))
    ZRCopyText(printingMethod_, t, sizeof printingMethod_);
  else
    printingMethod_[0] = 0;
  if (Get(d, Key(pos, "ProcessOrSpot"), t)) {
    if (std::strcmp(t, "Process") == 0) processOrSpot_ = 0;
    if (std::strcmp(t, "Spot") == 0) processOrSpot_ = 1;
  }
  if (Get(d, Key(pos, "InkAngle"), t)) angle_ = static_cast<float>(std::atof(t));
  if (Get(d, Key(pos, "InkLPIUnits"), t)) {
    if (std::strcmp(t, "PixelsInch") == 0) rulingUnits_ = 0;
    if (std::strcmp(t, "Pixelsmm") == 0) rulingUnits_ = 1;
  }
  if (Get(d, Key(pos, "InkIsBase"), t)) isBase_ = t[0] == 'T';
  if (isBase_ && Get(d, Key(pos, "InkLetter"), t)) letter_ = t[0];
  if (Get(d, Key(pos, "DoPrint"), t)) print_ = t[0] == 'T';
  if (Get(d, Key(pos, "InUse"), t)) inUse_ = t[0] == 'T';
  ReadExceptionalRecords(d, pos, sAIDictionarySuite ? sAIDictionarySuite->Size(d) : 0);
  // Must come after the process or spot entry is read, because a colour that turns out to be a
  // process ink sets that flag back to process.
  ReadColorRecord(d, pos, version);
  modified_ = 0;
}

void ZRBaseInk::ReadExceptionalRecords(AIDictionaryRef d, int pos, int bound) {
  char t[kZRW_ScrambleBufferBytes];
  long count = Get(d, Key(pos, "EXC_COUNT"), t) ? std::strtol(t, nullptr, 10) : 0;
  // The count is the document's: never read more records than the dictionary holds entries.
  if (count < 0) count = 0;
  // Each record is written as five entries, so a count that matches its records stays well below
  // this bound.
  if (count > bound) count = bound;
  for (int j = 0; j < count; ++j) {
    long h = Get(d, ExcKey(pos, j, "HANDLE"), t) ? std::strtol(t, nullptr, 10) : 0;
    float r = Get(d, ExcKey(pos, j, "LPI"), t) ? static_cast<float>(std::atof(t)) : 0;
    float a = Get(d, ExcKey(pos, j, "ANGLE"), t) ? static_cast<float>(std::atof(t)) : 0;
    char shape[kZRDotShapeBytes] = {};
    if (Get(d, ExcKey(pos, j, "DOTSHAPECODE"), t)) ReadDotShape(t, shape);
    // A record without this entry counts as in use, so it is not dropped as unused.
    bool used = Get(d, ExcKey(pos, j, "INUSE"), t) ? t[0] == 'T' : true;
    // Zero means no match and -1 means the main screening, so neither may become a key. Of two
    // records with the same handle the later one stays.
    if (h <= 0 || h > INT32_MAX) continue;
    exceptionals_[static_cast<ASInt32>(h)] = ZRExceptionalInk(r, a, shape, used);
  }
}

void ZRBaseInk::ReadColorRecord(AIDictionaryRef d, int pos, int version) {
  char t[kZRW_ScrambleBufferBytes];
  if (!Get(d, Key(pos, "AIColorKind"), t)) return;
  // Clears the values first, so channels that a short or unreadable text does not fill are zero.
  // Without a stored kind the ink keeps the colour it had.
  color_ = AIColor{};
  color_.kind = static_cast<ASInt16>(std::atoi(t));
  std::string unionKey = Key(pos, "AIColorUnion");
  if (color_.kind == kGrayColor) {
    if (Get(d, unionKey, t)) std::sscanf(t, "%lf", &color_.c.g.gray);
    return;
  }
  if (color_.kind == kFourColor) {
    if (Get(d, unionKey, t))
      std::sscanf(t, "%lf,%lf,%lf,%lf", &color_.c.f.cyan, &color_.c.f.magenta, &color_.c.f.yellow, &color_.c.f.black);
    return;
  }
  if (color_.kind != kCustomColor) return;
  char raw[kZRW_ScrambleBufferBytes] = {};
  Get(d, unionKey, raw);
  std::string text;
  // The UTF-8 entry is used from record version 2 on; older records, or an empty entry, fall back
  // to the code-page text converted to UTF-8.
  if (version >= 2 && Get(d, unionKey + "UTF8", t) && t[0]) text = t;
  if (text.empty()) text = ZRW_LocalCodePageToUtf8(raw);
  // Conversion stops at the comma: "0.250000,Gold" gives the tint 0.25, and the name is what
  // follows.
  double tint = std::atof(text.c_str());
  size_t comma = text.find(',');
  std::string name = comma == std::string::npos ? text : text.substr(comma + 1);
  std::string rawName = raw;
  if (size_t rc = rawName.find(','); rc != std::string::npos) rawName = rawName.substr(rc + 1);
  AICustomColorHandle h = ZRW_FindCustomColorByName(name.c_str());
  // The second search uses the stored code-page bytes as they are, for names that did not come
  // through the conversion unchanged.
  if (!h) h = ZRW_FindCustomColorByLocalName(rawName.c_str());
  if (h) {
    color_.c.c.color = h;
    color_.c.c.tint = tint;
    return;
  }
  // Tried only after both searches, so a custom colour of the document that bears a process name
  // wins. Otherwise the ink becomes a plain process colour and the stored tint is dropped.
  if (int p = ZRProcessIndexIgnoringCase(name.c_str()); p >= 0) {
    color_ = ZRUnitProcessColor(p);
    processOrSpot_ = 0;
    return;
  }
  // As a last resort a new spot colour is made from the stored CMYK values, or from zeros when
  // there are none.
  AICustomColor def{};
  def.kind = kCustomFourColor;
  def.flags = kCustomSpotColor;
  if (Get(d, Key(pos, "CMYK"), t))
    std::sscanf(t, "%lf %lf %lf %lf", &def.c.f.cyan, &def.c.f.magenta, &def.c.f.yellow, &def.c.f.black);
  ZRW_AICustomColorHandle made(def, name.c_str());
  color_.c.c.color = made.Get();
  color_.c.c.tint = tint;
}

void ZRBaseInk::RemoveFromDictionary(AIDictionaryRef d, int pos) {
  for (const char* k :
       {"InkName", "InkNameUTF8", "InkTint", "InkOpacity", "InkType", "InkLPI", "InkDotShape", "InkPrintingMethod",
        "InkAngle", "ProcessOrSpot", "CMYK", "InkLPIUnits", "InkIsBase", "InkLetter", "DoPrint"})
    ZRW_RemoveDictEntry(d, Key(pos, k).c_str());
  RemoveExceptionalRecords(d, pos);
  RemoveColorRecord(d, pos);
}

void ZRBaseInk::RemoveExceptionalRecords(AIDictionaryRef d, int pos) {
  char t[kZRW_ScrambleBufferBytes];
  // The count must be read before its entry is removed below, or the number of records to remove
  // would be lost. A negative count removes none, as the loop does not start.
  long count = Get(d, Key(pos, "EXC_COUNT"), t) ? std::strtol(t, nullptr, 10) : 0;
  long bound = sAIDictionarySuite ? sAIDictionarySuite->Size(d) : 0;
  if (count > bound) count = bound;
  ZRW_RemoveDictEntry(d, Key(pos, "EXC_COUNT").c_str());
  for (int j = 0; j < count; ++j)
    for (const char* k : {"HANDLE", "LPI", "ANGLE", "DOTSHAPECODE"}) ZRW_RemoveDictEntry(d, ExcKey(pos, j, k).c_str());
}

void ZRBaseInk::RemoveColorRecord(AIDictionaryRef d, int pos) {
  for (const char* k : {"InkAIColor", "AIColorKind", "AIColorUnion", "AIColorUnionUTF8"})
    ZRW_RemoveDictEntry(d, Key(pos, k).c_str());
}

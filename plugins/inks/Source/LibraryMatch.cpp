/*
 * Compares each ink, and each of its exceptional screenings, with records kept in a table under
 * the lower-case ink name, and stores a match state with a mask of the differing fields on the ink
 * or screening. The ink's own match is set first and its screenings follow, because a screening
 * takes over part of the ink's result. A global switch turns the comparison off without emptying
 * the table. Apart from that, a consistency check gathers the screening tags found on the
 * document's art and removes the screenings that no art carries, both from the inks and from the
 * stored ink dictionary.
 */
#include "LibraryMatch.h"

#include "OutsideSuites.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "InkHost.h"
#include "InkLayers.h"
#include "QuorKernelSuites.h"
#include "ZRArtInkScanner.h"
#include "ZRInkRecordList.h"
#include "ZRInksPlugin.h"
#include "zrw_ailanguage.h"
#include "zrw_artiterator.h"
#include "zrw_arttags.h"
#include "zrw_utilities.h"

namespace {

std::multimap<std::string, LibraryInkRecord>& Table() {
  static std::multimap<std::string, LibraryInkRecord> table;
  return table;
}
bool gMatching = false;
const char* const kTypeNames[4] = {"Normal", "Opaque", "Varnish", "Technical"};

// Bits of the match detail: an ink that differs in type and angle has 2 + 8 = 10.
constexpr ASUInt32 kBook = 1, kType = 2, kRuling = 4, kAngle = 8, kShape = 16, kMethod = 32;

// An empty library value makes no demand. Otherwise the value may be the shape's code, its name or
// the form "name (code)"; "None", also translated, agrees only with an empty code.
bool ShapeDiffers(const std::string& given, const char* code) {
  if (given.empty()) return false;
  const char* none = QX_TranslateText("None");
  if (given == "None" || (none && given == none)) return code[0] != 0;
  if (given == code) return false;
  int i = LookupDotShapeCode(code);
  if (i >= 0) {
    if (const char* name = DotShapeNameAt(static_cast<ASUInt32>(i))) {
      if (given == name) return false;
      if (given == std::string(name) + " (" + code + ")") return false;
    }
  }
  return true;
}

std::string BookOf(const std::string& name) {
  const VornInkBookSuite* books = GetInkBookSuite();
  if (!books) return "\x01";  // no ink-book suite: the book never differs
  // The book the kernel's lookup gives for the colour (empty when no book holds it).
  char book[256] = {}, colour[256] = {};
  // A failed lookup gives an empty book, which differs from every book a record names, whereas the
  // "\x01" returned above keeps the book out of the comparison.
  if (!books->FindBookOfColorInDocument || books->FindBookOfColorPreferNamed(name.c_str(), book, colour) != 0)
    return "";
  book[sizeof book - 1] = 0;
  return book;
}

// Fields the record leaves unset are not compared: empty text, angle -999, frequency 0. Numbers
// agree within 0.001, so an angle of 45.0005 matches 45.
ASUInt32 InkDifferences(const ZRBaseInk& ink, const LibraryInkRecord& r, const std::string& lookupName, int* count) {
  ASUInt32 bits = 0;
  if (!r.colorType.empty() && ink.GetType() >= 0 && ink.GetType() <= 3 && r.colorType != kTypeNames[ink.GetType()])
    bits |= kType;
  if (r.angle != -999 && std::fabs(ink.GetAngle() - r.angle) > 0.001) bits |= kAngle;
  if (r.frequency != 0 && std::fabs(ink.GetRuling() - r.frequency) > 0.001) bits |= kRuling;
  if (ShapeDiffers(r.spotFunction, ink.GetDotShape())) bits |= kShape;
  if (!r.printingMethod.empty() && r.printingMethod != ink.GetPrintingMethod()) bits |= kMethod;
  if (!r.colorBook.empty()) {
    std::string book = BookOf(lookupName);
    if (book != "\x01" && book != r.colorBook) bits |= kBook;
  }
  *count = __builtin_popcount(bits);
  return bits;
}

// Only process inks lose the eight characters; any other ink called "Process Blue" keeps its full
// name.
std::string LookupName(const ZRBaseInk& ink) {
  std::string name(ink.GetName());
  if (ink.IsProcess() && name.compare(0, 8, "Process ") == 0) name = name.substr(8);
  return name;
}

}  // namespace

void AddLibraryInkRecord(const std::string& key, const LibraryInkRecord& record) { Table().emplace(key, record); }
void ClearLibraryInkRecords() { Table().clear(); }
LibraryInkRecordRange FindLibraryInkRecords(const std::string& key) {
  const auto& table = Table();
  return table.equal_range(key);
}
void ZRBaseInk::UpdateLibraryMatch() { UpdateInkLibraryMatch(*this); }
void SetLibraryMatchingEnabled(bool on) { gMatching = on; }
bool LibraryMatchingEnabled() { return gMatching; }

std::string LibraryKey(const ZRBaseInk& ink) {
  std::string key = LookupName(ink);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// Match states: 3 matching is off, 2 no record under the key, 1 records that all differ, 0 a
// record without differences.
void UpdateInkLibraryMatch(ZRBaseInk& ink) {
  if (!gMatching) {
    ink.SetMatch(3, 0);
  } else {
    auto [first, last] = FindLibraryInkRecords(LibraryKey(ink));
    if (first == last) {
      ink.SetMatch(2, 0);
    } else {
      // Starts above the six possible differences, so the first record is always taken. The detail
      // is that of the closest record, the later one on a tie: records that differ by angle and
      // ruling (12) and by angle alone (8) leave 8.
      int best = 7;
      ASUInt32 detail = 0;
      bool perfect = false;
      for (auto it = first; it != last; ++it) {
        int n = 0;
        ASUInt32 bits = InkDifferences(ink, it->second, LookupName(ink), &n);
        if (n <= best) {
          best = n;
          detail = bits;
        }
        if (n == 0) {
          perfect = true;
          break;
        }
      }
      ink.SetMatch(perfect ? 0 : 1, perfect ? 0 : detail);
    }
  }
  // Runs after SetMatch, since the screenings read the state and detail just stored on the ink.
  UpdateExceptionalLibraryMatch(ink, 0);
}

void UpdateExceptionalLibraryMatch(ZRBaseInk& ink, ASInt32 handle) {
  std::vector<ASInt32> handles;
  if (handle)
    handles.push_back(handle);
  else
    ink.GetExceptionalHandles(handles, false);
  for (ASInt32 h : handles) {
    ZRExceptionalInk* e = ink.Exceptional(h);
    if (!e) continue;
    if (!gMatching || ink.GetMatchState() >= 2) {
      e->matchState = gMatching ? static_cast<ASInt32>(ink.GetMatchState()) : 3;
      e->matchDetail = 0;
      continue;
    }
    // Book, type and method belong to the ink and pass to the screening; ruling, angle and shape
    // are compared with the screening's own values. An ink detail of 10 (type and angle) passes on
    // 2, so the screening gets state 1 even when its angle fits.
    ASUInt32 inherited = ink.GetMatchDetail() & ~(kRuling | kAngle | kShape);
    auto [first, last] = FindLibraryInkRecords(LibraryKey(ink));
    int best = 4;
    ASUInt32 detail = 0;
    bool perfect = false;
    for (auto it = first; it != last; ++it) {
      const LibraryInkRecord& r = it->second;
      ASUInt32 bits = 0;
      if (r.angle != -999 && std::fabs(e->angle - r.angle) > 0.001) bits |= kAngle;
      if (r.frequency != 0 && std::fabs(e->ruling - r.frequency) > 0.001) bits |= kRuling;
      if (ShapeDiffers(r.spotFunction, e->dotShape.c_str())) bits |= kShape;
      int n = __builtin_popcount(bits);
      if (n <= best) {
        best = n;
        detail = bits;
      }
      if (n == 0) {
        perfect = true;
        break;
      }
    }
    e->matchDetail = static_cast<ASInt32>(detail | inherited);
    e->matchState = perfect && !inherited ? 0 : 1;
  }
}

void RecomputeAllLibraryMatches() {
  ZRInkRecordList& doc = DocumentInkList();
  // Next moves a position kept in the list itself, so the walk has to start from a rewound list.
  doc.Rewind();
  for (ZRBaseInk* ink = nullptr; doc.Next(&ink);) UpdateInkLibraryMatch(*ink);
}

// Every object of the layers that take part (neither excluded from scans nor CAD layers), through
// the framework's art iterator: also the art of symbol definitions, placed and plug-in art and
// the paths of compound paths, where the scan that lists the inks finds screening tags too.
std::vector<AIArtHandle> ScreeningWalkArt() {
  ZRW_ArtIterator it;
  it.SetLayerFilter([](AILayerHandle layer) { return ExcludedOrCadLayerFilter(layer) ? 0 : 1; });
  it.SetArtFilter(
      [](AIArtHandle art, void*) {
        ASBoolean layerGroup = false;
        return sAIArtSuite->IsArtLayerGroup(art, &layerGroup) == kNoErr && layerGroup ? 0 : 1;
      },
      nullptr);
  it.SetOptions(0x400 | 0x4000 | 0x100 | 0x80 | 0x10 | 0x2);
  std::vector<AIArtHandle> arts;
  for (AIArtHandle art = nullptr; it.Next(&art);) arts.push_back(art);
  return arts;
}

void CheckInkConsistency() {
  if (!InkHaveDocument()) return;
  ZR_InksPlugin* plugin = GetInksPlugin();
  // The panel's rows stand for the screenings about to go: it keeps its selection and lets them
  // go first, and rebuilds its rows from the checked list at the end.
  if (plugin) plugin->PanelInksWillUpdate();
  ZRW_SetProgressText("Checking Inks Consistency...");
  const std::vector<AIArtHandle> arts = ScreeningWalkArt();
  std::set<ASInt32> used;
  const ASInt32 total = static_cast<ASInt32>(std::min<size_t>(arts.size(), 0x7FFFFFFF));
  for (ASInt32 i = 0; i < total; ++i) {
    if (sAIUserSuite) sAIUserSuite->UpdateProgress(i + 1, total);
    std::vector<ASInt32> handles;
    ReadArtExceptionalHandles(arts[static_cast<size_t>(i)], handles);
    used.insert(handles.begin(), handles.end());
  }
  if (sAIUserSuite) sAIUserSuite->CloseProgress();
  for (ZRBaseInk* ink : DocumentInkList().Inks()) {
    // The handles are copied out first, because RemoveExceptional changes the screenings they come
    // from.
    std::vector<ASInt32> handles;
    ink->GetExceptionalHandles(handles, false);
    for (ASInt32 h : handles)
      if (!used.count(h)) {
        ink->RemoveExceptional(h);
        RemoveExceptionalInkRecord(ink->GetName(), h);
      }
  }
  if (plugin) plugin->PanelInksUpdated();
}

void RemoveExceptionalInkRecord(const char* name, ASInt32 handle) {
  AIDictionaryRef d = InkNonRecordedDictionary();
  if (!d) return;
  char t[kZRW_ScrambleBufferBytes];
  // A nonzero result means the entry was not read; the recorded dictionary is tried when the first
  // one has no ink count.
  if (ZRW_GetDictString(d, "VUD_INKDB_NumInks", t, sizeof t)) {
    InkRelease(d);
    d = InkRecordedDictionary();
    if (!d || ZRW_GetDictString(d, "VUD_INKDB_NumInks", t, sizeof t)) {
      InkRelease(d);
      ShowInkMessage("Cannot get dictionary entry.");
      return;
    }
  }
  // Each ink and each screening takes at least one entry, so the dictionary's size caps the stored
  // counts and keeps a damaged number from running the loops on.
  long bound = sAIDictionarySuite->Size(d);
  long n = std::min(std::strtol(t, nullptr, 10), bound);
  auto key = [](long i, const char* rest) { return "VUD_INK" + std::to_string(i) + "_" + rest; };
  auto exc = [](long i, long j, const char* rest) {
    return "VUD_INK" + std::to_string(i) + "_EXC" + std::to_string(j) + "_" + rest;
  };
  long i = 0;
  for (; i < n; ++i)
    if (!ZRW_GetDictString(d, key(i, "InkNameUTF8").c_str(), t, sizeof t) && std::strncmp(t, name, 256) == 0) break;
  if (i >= n) {
    InkRelease(d);
    return;
  }
  long c = ZRW_GetDictString(d, key(i, "EXC_COUNT").c_str(), t, sizeof t) ? 0 : std::strtol(t, nullptr, 10);
  c = std::clamp(c, 0L, bound);
  long j = 0;
  for (; j < c; ++j)
    if (!ZRW_GetDictString(d, exc(i, j, "HANDLE").c_str(), t, sizeof t) && std::strtol(t, nullptr, 10) == handle) break;
  if (j >= c) {
    InkRelease(d);
    return;
  }
  const char* fields[5] = {"HANDLE", "LPI", "ANGLE", "DOTSHAPECODE", "INUSE"};
  for (const char* f : fields) ZRW_RemoveDictEntry(d, exc(i, j, f).c_str());
  // Later screenings move down one place to keep the numbering without gaps: with three and the
  // second removed, EXC2 becomes EXC1 and the count 2. A field missing at the source also ends up
  // missing at the target, whose old entry is already gone.
  for (long k = j + 1; k < c; ++k)
    for (const char* f : fields) {
      if (!ZRW_GetDictString(d, exc(i, k, f).c_str(), t, sizeof t)) ZRInkStorePut(d, exc(i, k - 1, f).c_str(), t);
      ZRW_RemoveDictEntry(d, exc(i, k, f).c_str());
    }
  ZRW_RemoveDictEntry(d, key(i, "EXC_COUNT").c_str());
  ZRInkStorePut(d, key(i, "EXC_COUNT").c_str(), std::to_string(c - 1).c_str());
  InkRelease(d);
}

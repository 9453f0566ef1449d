/*
 * Keeps one process-wide table of base inks and does the arithmetic on mix names that refer to
 * those inks by letter. LoadBaseInks refills the table from the document's swatches, AddBaseInk
 * appends an ink together with its colour and swatch, and the lookups turn letters into names and
 * back. NormaliseMixName and AddAmountToMix work on the name text alone, while MixHasNonProcessInk
 * needs a loaded table because it looks letters up there.
 */
#include "BaseInks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "InkHost.h"
#include "zrw_colors.h"

namespace {

BaseInkTable gTable;

bool IsFree(int i) { return gTable[i].name[0] == 0; }
std::string NameOf(int i) { return gTable[i].name; }
// A name beyond the entry's 35 characters is cut, and an empty name leaves the entry counting as
// free.
void SetEntry(int i, const std::string& ink) {
  BaseInkEntry& e = gTable[i];
  e.letter = static_cast<char>('a' + i);
  e.index = i;
  std::snprintf(e.name, sizeof e.name, "%s", ink.c_str());
}

struct ProcessDefinition {
  const char* name;
  double c, m, y, k;
};
const ProcessDefinition kProcessDefinitions[] = {
    {"Process Cyan", 1, 0, 0, 0},       {"Process Magenta", 0, 1, 0, 0},
    {"Process Yellow", 0, 0, 1, 0},     {"Process Black", 0, 0, 0, 1},
    {"Polytinta Cyan", 1, 0, 0, 0},     {"Polytinta Magenta", 0, 1, 0, 0},
    {"Polytinta Yellow", 0, 0, 1, 0},   {"Polytinta Black", 0, 0, 0, 1},
    {"Polytinta Green", 0.75, 0, 1, 0}, {"Polytinta Orange", 0, static_cast<double>(0.6f), 1, 0}};

std::string UpToLineEnd(const char* s) {
  std::string out(s ? s : "");
  size_t cut = out.find_first_of("\r\n");
  if (cut != std::string::npos) out.resize(cut);
  return out;
}

}  // namespace

void ClearBaseInks() {
  for (BaseInkEntry& e : gTable) e = BaseInkEntry{};
}

ASErr LoadBaseInks() {
  // Clearing comes before the document check, so without a document or swatch list the table ends
  // up empty rather than stale.
  ClearBaseInks();
  ZRW_AISwatchList list;
  if (!InkHaveDocument() || !ZRW_GetSwatchList(&list, nullptr)->ref) return kNoErr;
  bool duplicate = false;
  for (AISwatchRef s = ZRW_GetFirstSwatch(&list); s; s = ZRW_GetNextSwatch(&list, s)) {
    ZRW_AISwatch sw{s};
    char name[65];  // the swatch name cut to 63 bytes (the reader keeps two zeros)
    if (ZRW_GetSwatchName(&sw, name, sizeof name) || std::strlen(name) <= 5 || std::strncmp(name, "@QX:B", 5) != 0)
      continue;
    const char* p = name + 5;
    long code = 0;
    // The letters after the prefix form a base-26 number: "@QX:Bc:Gold" gives 2, the entry of
    // letter c, while "ba" gives 26 and is rejected below. The cap keeps a long run of letters
    // from overflowing.
    for (; *p && *p != ':'; ++p)
      if (*p >= 'a' && *p <= 'z') code = std::min<long>(code * 26 + (*p - 'a'), 1L << 20);
    if (code < 0 || code >= kZRBaseInkCount) continue;
    std::string ink = UpToLineEnd(*p == ':' ? p + 1 : p);
    if (ink.size() > kZRBaseInkNameChars) ink.resize(kZRBaseInkNameChars);
    // The first swatch of a letter wins; a later one only sets the result code, and loading goes
    // on with the rest.
    if (!IsFree(int(code))) {
      duplicate = true;
      continue;
    }
    SetEntry(int(code), ink);
  }
  return duplicate ? kZRDuplicateBaseInk : kNoErr;
}

// Counts up to the first free entry, so the result is also the index that AddBaseInk fills next.
int CountBaseInks() {
  int n = 0;
  while (n < kZRBaseInkCount && !IsFree(n)) ++n;
  return n;
}

std::string BaseInkName(int index) { return index >= 0 && index < kZRBaseInkCount ? NameOf(index) : std::string(); }

const BaseInkTable& GetBaseInkTable() { return gTable; }

char BaseInkLetter(const char* name) {
  for (int i = 0; name && i < CountBaseInks(); ++i)
    if (NameOf(i) == name) return static_cast<char>('a' + i);
  return 0;
}

// The match is exact and case-sensitive, and def is written only when a name matches.
bool ProcessNameDefinition(const char* name, AICustomColor* def) {
  for (const ProcessDefinition& p : kProcessDefinitions)
    if (name && std::strcmp(name, p.name) == 0) {
      *def = AICustomColor{};
      def->kind = kCustomFourColor;
      def->c.f = {p.c, p.m, p.y, p.k};
      def->flags = kCustomSpotColor;
      return true;
    }
  return false;
}

ASErr AddBaseInk(const char* name) {
  if (!name) return kSPBadParameterError;
  int n = CountBaseInks();
  for (int i = 0; i < n; ++i)
    if (NameOf(i).substr(0, 31) == name) return kZRAlreadyBaseInk;  // a stored name counts to 31 characters
  if (n == kZRBaseInkCount) return kZRBaseInksFull;
  // The prefix, letter and colon take 7 characters, so 24 more keep the colour name within 31.
  if (std::strlen(name) > 24) return kZRNameTooLong;
  std::string ink = UpToLineEnd(name);
  std::string colourName = "@QX:B" + std::string(1, static_cast<char>('a' + n)) + ":" + ink;
  if (ZRW_FindCustomColorByName(colourName.c_str())) return kNoErr;
  AICustomColor def{};
  // A process name brings its own definition; another ink must already have a colour in the
  // document to copy from.
  if (!ProcessNameDefinition(name, &def)) {
    AICustomColorHandle h = ZRW_FindCustomColorByName(name);
    if (!h || sAICustomColorSuite->GetCustomColor(h, &def)) return kNoErr;
  }
  ZRW_AICustomColorHandle made(def, colourName.c_str());
  if (!made.Get()) return kNoErr;  // no colour, no entry
  ZRW_AISwatchList list;
  if (ZRW_GetSwatchList(&list, nullptr)->ref) {
    ZRW_AISwatch sw{ZRW_InsertNthSwatch(&list, -1)};
    if (sw.ref) {
      ZRW_SetSwatchName(&sw, colourName.c_str());
      AIColor c{};
      c.kind = kCustomColor;
      c.c.c.color = made.Get();
      ZRW_SetSwatchColor(&sw, &c);
    }
  }
  SetEntry(n, ink);
  return kNoErr;
}

// Rewrites the components in letter order, each letter once: "@QX:M:50cb30a" becomes
// "@QX:M:30ab50c". A repeated letter takes its last non-zero amount, and a component of amount 0
// sets nothing.
bool NormaliseMixName(std::string& name) {
  if (name.compare(0, 6, "@QX:M:") != 0) return false;
  int slots[kZRBaseInkCount];
  for (int& s : slots) s = -1;
  int amount = -1, digits = 0;
  for (size_t i = 6; i < name.size(); ++i) {
    char c = name[i];
    if (c >= '0' && c <= '9') {
      if (digits < 2) amount = (amount < 0 ? 0 : amount) * 10 + (c - '0');
      ++digits;
    } else if (c >= 'a' && c <= 'z') {
      int& slot = slots[c - 'a'];
      if (amount < 0)
        slot = 100;
      else if (amount > 0)
        slot = amount;
      amount = -1;
      digits = 0;
    }
  }
  std::string out = "@QX:M:";
  for (int i = 0; i < kZRBaseInkCount; ++i) {
    if (slots[i] < 0) continue;
    if (slots[i] < 100) out += std::to_string(slots[i]);
    out += static_cast<char>('a' + i);
  }
  name = out;
  return true;
}

// The name is expected to start with the six-character mix prefix. A letter whose entry is free
// has an empty name and so counts as non-process.
bool MixHasNonProcessInk(const std::string& name) {
  for (size_t i = 6; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z' && BaseInkName(c - 'a').compare(0, 7, "Process") != 0) return true;
  }
  return false;
}

// Takes the letter's present component out, adds x and appends the sum: "@QX:M:30a" plus 0.25 of a
// becomes "@QX:M:55a". A sum that rounds below 1 % drops the component, and 100 % or more is
// written as the bare letter.
bool AddAmountToMix(std::string& name, char letter, double x) {
  if (x == 0) return true;
  // The work is done on a copy so that the name stays unchanged when the result is too long.
  std::string spec = name;
  size_t at = spec.find(letter, 6);
  if (at != std::string::npos) {
    size_t start = at;
    while (start > 6 && spec[start - 1] >= '0' && spec[start - 1] <= '9') --start;
    int amount = 100;
    if (start != at) {
      amount = 0;
      for (size_t i = start; i < at; ++i) amount = std::min(amount * 10 + (spec[i] - '0'), 100000);
    }
    spec.erase(start, at - start + 1);
    x += amount / 100.0;
  }
  if (x < 0) x = 0;
  long a = std::lround(std::floor(x * 100 + 0.5));
  if (a >= 100)
    spec += letter;
  else if (a >= 1)
    spec += std::to_string(a) + letter;
  if (spec.size() > kZRMixNameMax) return false;
  name = spec;
  return true;
}

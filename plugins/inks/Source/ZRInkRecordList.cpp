/*
 * Keeps ink records in a fixed order and stores them in the document as numbered dictionary
 * entries. Inks enter through AddInk, which finds a new ink's place by three placement rules, or
 * through Load, which takes the stored order as it is. Purge and MergeAllDuplicateScreenings
 * collect changes to screening handles and pass them to RetagExceptionalInks in one go. Each list
 * has one cursor, shared by Next, FindByName and the methods that move or remove inks. The CMYK
 * order and the process switches are file-wide, so all lists see the same ones.
 */
#include "ZRInkRecordList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "InkHost.h"
#include "InkLayers.h"
#include "ZRArtInkScanner.h"
#include "zrw_arttags.h"
#include "tdict_params.h"
#include "zrw_colors.h"

namespace {

int gOrder[4] = {0, 0, 0, 0};  // colour index printed at each CMYK position
bool gUseDefaultPositions = false;
bool gProcessSwitches[4] = {true, true, true, true};

// A running count: a caller compares the value before and after its own writes to learn whether
// one failed.
int WriteFailures() { return ZRInkStoreWriteFailures(); }

}  // namespace

ZRInkRecordList::ZRInkRecordList() {
  // All zeros marks an order not set yet. A full order holds each colour once, so 0 cannot stand
  // in both of the first two places, and testing those two is enough.
  if (gOrder[0] == 0 && gOrder[1] == 0)
    for (int i = 0; i < 4; ++i) gOrder[i] = i;
  cursor_ = inks_.end();
}

void ZRInkRecordList::SetCMYKOrder(int c, int m, int y, int k, bool useDefault) {
  // The arguments are positions and gOrder is the inverse map: c=3, m=0, y=1, k=2 gives {1, 2, 3,
  // 0}, magenta first and cyan last. A position outside 0 to 3 writes nothing.
  const int pos[4] = {c, m, y, k};
  for (int i = 0; i < 4; ++i)
    if (pos[i] >= 0 && pos[i] < 4) gOrder[pos[i]] = i;
  gUseDefaultPositions = useDefault;
}
void ZRInkRecordList::GetCMYKOrder(int order[4], bool* useDefault) {
  for (int i = 0; i < 4; ++i) order[i] = gOrder[i];
  if (useDefault) *useDefault = gUseDefaultPositions;
}
const char* ZRInkRecordList::ProcessNameAt(int p) {
  // The mask wraps p into 0 to 3, so 5 reads position 1.
  int i = gOrder[p & 3];
  return kZRProcessInkNames[i >= 0 && i < 4 ? i : 0];
}
bool ZRInkRecordList::ProcessSwitch(int i) { return gProcessSwitches[i & 3]; }
void ZRInkRecordList::ResetProcessSwitches() {
  for (bool& b : gProcessSwitches) b = true;
}

void ZRInkRecordList::Clear() {
  inks_.clear();
  cursor_ = inks_.end();
}

bool ZRInkRecordList::Next(ZRBaseInk** ink) {
  // At the end the caller gets null and false; the walk does not start over without a Rewind.
  if (cursor_ == inks_.end()) {
    if (ink) *ink = nullptr;
    return false;
  }
  if (ink) *ink = cursor_->get();
  ++cursor_;
  return true;
}

// Searches with the shared cursor and leaves it just behind the match, so a walk in progress loses
// its place. Find does the same search without touching the cursor.
ZRBaseInk* ZRInkRecordList::FindByName(const char* name) {
  Rewind();
  ZRBaseInk* ink = nullptr;
  while (Next(&ink))
    if (name && std::strcmp(ink->GetName(), name) == 0) return ink;
  return nullptr;
}
ZRBaseInk* ZRInkRecordList::Find(const char* name) const {
  for (const auto& i : inks_)
    if (name && std::strcmp(i->GetName(), name) == 0) return i.get();
  return nullptr;
}
ZRBaseInk* ZRInkRecordList::InkAt(int position) const {
  if (position < 0) return nullptr;
  for (const auto& i : inks_)
    if (position-- == 0) return i.get();
  return nullptr;
}
int ZRInkRecordList::IndexOf(const ZRBaseInk* ink) const {
  int n = 0;
  for (const auto& i : inks_) {
    if (i.get() == ink) return n;
    ++n;
  }
  return -1;
}
std::vector<ZRBaseInk*> ZRInkRecordList::Inks() const {
  std::vector<ZRBaseInk*> out;
  for (const auto& i : inks_) out.push_back(i.get());
  return out;
}
ZRBaseInk* ZRInkRecordList::OwnerOfExceptional(ASInt32 h) const {
  for (const auto& i : inks_)
    if (i->HasExceptional(h)) return i.get();
  return nullptr;
}
// When no ink owns the handle, name is left as it was; otherwise it needs room for kZRNameBytes.
bool ZRInkRecordList::NameOfExceptionalOwner(ASInt32 h, char* name) const {
  const ZRBaseInk* owner = OwnerOfExceptional(h);
  if (!owner) return false;
  ZRCopyText(name, owner->GetName(), kZRNameBytes);
  return true;
}
ASInt32 ZRInkRecordList::FreeExceptionalHandle() const {
  // Takes the lowest free number: with 1, 2 and 4 in use the result is 3. Handle 0 is never given
  // out.
  for (ASInt32 h = 1;; ++h)
    if (!OwnerOfExceptional(h)) return h;
}

ZRInkRecordList::Iter ZRInkRecordList::FindIter(const ZRBaseInk* ink) {
  for (auto it = inks_.begin(); it != inks_.end(); ++it)
    if (it->get() == ink) return it;
  return inks_.end();
}
ZRInkRecordList::Iter ZRInkRecordList::FindIterByName(const char* name) {
  for (auto it = inks_.begin(); it != inks_.end(); ++it)
    if (std::strcmp((*it)->GetName(), name) == 0) return it;
  return inks_.end();
}
void ZRInkRecordList::InsertAt(Iter where, std::unique_ptr<ZRBaseInk> ink) { inks_.insert(where, std::move(ink)); }

// Rule 1: the process inks at their CMYK positions.
bool ZRInkRecordList::PlaceProcessPosition(std::unique_ptr<ZRBaseInk>& ink, const bool present[4]) {
  // p is the position the ink's name has in the current order, or -1 for an ink that is not a
  // process ink. The ink is moved from only when the method returns true, so after false the
  // caller can try the next rule.
  int p = -1;
  for (int i = 0; i < 4; ++i)
    if (std::strcmp(ink->GetName(), ProcessNameAt(i)) == 0) p = i;
  if (p < 0) return false;
  // The new ink goes behind its nearest present predecessor. With positions 0 and 1 in the list
  // and 2 missing, position 3 goes behind position 1. Position 0 goes to the front, as does an ink
  // whose predecessor is not found.
  int after = -1;
  if (p == 1) after = 0;
  if (p == 2) after = present[1] ? 1 : 0;
  if (p == 3) after = present[2] ? 2 : present[1] ? 1 : 0;
  if (after < 0) {
    InsertAt(inks_.begin(), std::move(ink));
    return true;
  }
  Iter it = FindIterByName(ProcessNameAt(after));
  InsertAt(it == inks_.end() ? inks_.begin() : std::next(it), std::move(ink));
  return true;
}

// Rule 2: behind the last process ink.
bool ZRInkRecordList::PlaceProcessBlock(std::unique_ptr<ZRBaseInk>& ink, bool useDefault) {
  // Opaque and technical inks are turned down here while their rules are on, which leaves them to
  // the later rules.
  if (opaqueRule_ && ink->GetType() == kZRInkOpaqueType) return false;
  if (technicalRule_ && ink->GetType() == kZRInkTechnicalType) return false;
  if (IsDefaultTechnicalName(ink->GetName())) ink->SetType(kZRInkTechnicalType);
  Iter last = inks_.end();
  for (auto it = inks_.begin(); it != inks_.end(); ++it)
    if ((*it)->IsProcess()) last = it;
  // A new ink lands directly behind the last process ink, ahead of spot inks added earlier: C M Y
  // K Red plus Blue becomes C M Y K Blue Red. With useDefault, or without process inks, it goes to
  // the end.
  if (useDefault || last == inks_.end())
    InsertAt(inks_.end(), std::move(ink));
  else
    InsertAt(std::next(last), std::move(ink));
  return true;
}

// Rule 3: opaque inks before the trailing technical inks.
bool ZRInkRecordList::PlaceOpaque(std::unique_ptr<ZRBaseInk>& ink) {
  if (!opaqueRule_ || ink->GetType() != kZRInkOpaqueType) return false;
  // Walks back over the technical inks at the end and inserts behind the first other ink. For
  // Cyan, Black, then one technical ink, the opaque ink lands behind Black. An empty or wholly
  // technical list takes it at the front.
  for (auto it = inks_.end(); it != inks_.begin();) {
    --it;
    if ((*it)->GetType() != kZRInkTechnicalType) {
      InsertAt(std::next(it), std::move(ink));
      return true;
    }
  }
  InsertAt(inks_.begin(), std::move(ink));
  return true;
}

// Names are unique among inks added here: a known name updates its record and returns it, and a
// new name gets a placed copy of the template. The list owns the returned ink. The template itself
// is changed when the name is new, since defaults and perhaps the opaque type are set on it.
ZRBaseInk* ZRInkRecordList::AddInk(ZRBaseInk& tmpl, bool mainUsed, bool scanDiscovered) {
  for (auto& i : inks_) {
    if (std::strcmp(i->GetName(), tmpl.GetName()) == 0) {
      // A scan hit on an unused ink only flags it and leaves it unused; a direct add takes the new
      // colour and puts it in use.
      if (!i->IsInUse()) {
        if (scanDiscovered) {
          i->SetScanDiscovered(true);
        } else {
          i->SetColor(tmpl.GetColor());
          i->SetInUse(true);
        }
      }
      // One direct add clears the scan mark for good, and Purge then no longer drops the ink
      // merely for being absent from the scanned layers.
      if (i->IsScanDiscovered() && !scanDiscovered) i->SetScanDiscovered(false);
      if (mainUsed) i->SetMainScreeningUsed(true);
      return i.get();
    }
  }
  // No ink of that name: which process inks the list holds decides the new ink's place.
  bool present[4] = {false, false, false, false};
  // ZRProcessIndex gives a colour, while present is indexed by position, so gOrder translates.
  // With the order {1, 2, 3, 0}, finding cyan (0) sets present[3].
  for (auto& i : inks_)
    if (int p = ZRProcessIndex(i->GetName()); p >= 0)
      for (int pos = 0; pos < 4; ++pos)
        if (gOrder[pos] == p) present[pos] = true;
  tmpl.LoadDefaults();
  if (tmpl.IsMetallic()) tmpl.SetType(kZRInkOpaqueType);
  auto ink = std::make_unique<ZRBaseInk>(tmpl);
  // The copy must not keep the screening handles met for the template.
  ink->MetHandles().clear();
  ink->SetScanDiscovered(scanDiscovered);
  if (!mainUsed) ink->SetMainScreeningUsed(false);
  // The placement rules move the pointer out of ink, so the raw address is kept for the steps
  // after them.
  ZRBaseInk* made = ink.get();
  if (cursor_ == inks_.end()) cursor_ = inks_.end();
  if (!gUseDefaultPositions) {
    if (!PlaceProcessPosition(ink, present) && !PlaceProcessBlock(ink, false) && !PlaceOpaque(ink))
      InsertAt(inks_.end(), std::move(ink));
  } else {
    // With default positions the block rule comes first and appends, so a process ink that is
    // neither opaque nor technical lands at the end in order of arrival, not at its CMYK position.
    if (!PlaceProcessBlock(ink, true) && !PlaceProcessPosition(ink, present) && !PlaceOpaque(ink))
      InsertAt(inks_.end(), std::move(ink));
  }
  made->SetInUse(true);
  made->SetWriteThrough(true);
  if (!mainUsed) made->WritePreferences();
  return made;
}

void ZRInkRecordList::MoveInk(const ZRBaseInk* anchor, ZRBaseInk* ink, bool before) {
  Iter from = FindIter(ink);
  // An ink cannot be its own anchor: it is erased before the anchor is looked up and would not be
  // found.
  if (from == inks_.end() || anchor == ink) return;
  // Ownership is taken out before the erase, which would otherwise destroy the ink. The cursor
  // test also has to come first, while from is still valid.
  std::unique_ptr<ZRBaseInk> owned = std::move(*from);
  bool cursorHere = cursor_ == from;
  inks_.erase(from);
  // A cursor on the moved ink goes to the end, so a walk standing there stops.
  if (cursorHere) cursor_ = inks_.end();
  Iter at = FindIter(anchor);
  // An anchor that is null or not in the list sends the ink to the end.
  if (at == inks_.end())
    InsertAt(inks_.end(), std::move(owned));
  else
    InsertAt(before ? at : std::next(at), std::move(owned));
}

void ZRInkRecordList::RemoveInk(ZRBaseInk* ink) {
  Iter it = FindIter(ink);
  if (it == inks_.end()) return;
  // The cursor steps on before its element is erased, so a walk goes on with the next ink. The ink
  // is destroyed, and pointers to it are dead afterwards.
  if (cursor_ == it) ++cursor_;
  inks_.erase(it);
}

void ZRInkRecordList::AddProcessInks() {
  for (int p = 0; p < 4; ++p) {
    ZRBaseInk ink;
    ink.SetName(ProcessNameAt(p));
    ink.SetColor(ZRUnitProcessColor(ZRProcessIndex(ProcessNameAt(p))));
    ink.SetTint(1.0);
    AddInk(ink, true, false);
  }
}

void ZRInkRecordList::MarkFoundInArt() {
  // Which inks and screenings the art of hidden and non-printing layers uses.
  for (auto& i : inks_) {
    i->SetFoundWhileUsed(false);
    i->SetFoundWhileUnused(false);
  }
  // The scan fills a separate list, so it adds no inks to this one; only the marks are carried
  // over, by name.
  ZRInkRecordList hidden;
  ScanHiddenAndNonPrintingLayers(hidden);
  for (ZRBaseInk* found : hidden.Inks()) {
    if (ZRBaseInk* mine = Find(found->GetName())) {
      if (mine->IsInUse())
        mine->SetFoundWhileUsed(true);
      else
        mine->SetFoundWhileUnused(true);
    }
    // Handles are looked up across the whole list, not just in the ink of the same name. Only a
    // screening not in use needs the found mark.
    for (ASInt32 h : found->MetHandles())
      if (ZRBaseInk* owner = OwnerOfExceptional(h))
        if (ZRExceptionalInk* e = owner->Exceptional(h); e && !e->inUse) e->found = true;
  }
}

// Drops inks and screenings that neither the current use nor the hidden and non-printing layers
// need. It returns true if anything changed and has no save of its own, unlike
// MergeAllDuplicateScreenings.
bool ZRInkRecordList::Purge() {
  MarkFoundInArt();
  bool changed = false;
  std::vector<std::pair<ASInt32, ASInt32>> remap;
  for (auto it = inks_.begin(); it != inks_.end();) {
    ZRBaseInk& ink = **it;
    bool remove = false;
    // Three outcomes: an ink neither in use nor found goes; one found, or in use through a direct
    // add, stays and is tidied; one in use only through a scan that no longer finds it goes, and
    // its handles are remapped.
    if (!ink.IsInUse() && !ink.FoundWhileUnused()) {
      remove = true;
    } else if (ink.FoundWhileUsed() || ink.FoundWhileUnused() || !ink.IsScanDiscovered()) {
      if (ink.RemoveUnusedExceptionals()) changed = true;
      ink.MergeDuplicateScreenings(remap);
      if (!ink.MainScreeningUsed() && !ink.FoundWhileUsed()) {
        changed = true;
        // When nothing uses the main screening, the first exceptional one takes its place. Its
        // handle is then paired with -1, meaning that no other handle replaces it.
        ASInt32 h = ink.PromoteFirstExceptional();
        if (h > 0) remap.emplace_back(h, -1);
      }
    } else {
      std::vector<ASInt32> handles;
      ink.GetExceptionalHandles(handles, false);
      for (ASInt32 h : handles) remap.emplace_back(h, -1);
      remove = true;
    }
    if (remove) {
      if (cursor_ == it) ++cursor_;
      it = inks_.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  if (!remap.empty()) {
    // Retagging waits until the loop is done, so all handle changes are applied together against
    // the final list.
    RetagExceptionalInks(*this, remap);
    changed = true;
  }
  return changed;
}

void ZRInkRecordList::MarkBaseInks() {
  if (inks_.empty()) return;
  // Old letters are cleared first, so they are gone even when there is no document or swatch list
  // to read new ones from.
  for (auto& i : inks_) i->ClearBaseInk();
  ZRW_AISwatchList list;
  if (!InkHaveDocument() || !ZRW_GetSwatchList(&list, nullptr)->ref) return;
  for (AISwatchRef s = ZRW_GetFirstSwatch(&list); s; s = ZRW_GetNextSwatch(&list, s)) {
    ZRW_AISwatch sw{s};
    // Eight bytes more than a name leave room for the seven characters in front of it.
    char name[kZRNameBytes + 8];
    if (ZRW_GetSwatchName(&sw, name, sizeof name) || std::strncmp(name, "@QX:B", 5) != 0 || std::strlen(name) < 7)
      continue;
    // Character 5 is the letter and the ink name starts at 7: "@QX:BK-Black" gives K to the ink
    // Black. Character 6 is not looked at.
    if (ZRBaseInk* ink = Find(name + 7)) ink->SetBaseLetter(name[5]);
  }
}

void ZRInkRecordList::MergeAllDuplicateScreenings() {
  std::vector<std::pair<ASInt32, ASInt32>> remap;
  for (auto& i : inks_) i->MergeDuplicateScreenings(remap);
  if (remap.empty()) return;
  RetagExceptionalInks(*this, remap);
  SaveWithMode(0);
}

void ZRInkRecordList::CollectExceptionalHandles(std::vector<ASInt32>& out) {
  // An empty list is first loaded from the document, so this call can replace the list's contents.
  if (inks_.empty()) Load(nullptr);
  for (auto& i : inks_) i->GetExceptionalHandles(out, false);
}

// ---------------------------------------------------------------- the document ink database

namespace {

// No size is passed along by the callers, so out must hold kZRW_ScrambleBufferBytes.
bool GetString(AIDictionaryRef d, const char* key, char* out) {
  return ZRW_GetDictString(d, key, out, kZRW_ScrambleBufferBytes) == kNoErr;
}
void PutString(AIDictionaryRef d, const char* key, const char* value) { ZRInkStorePut(d, key, value); }

}  // namespace

void ZRInkRecordList::WriteDatabase(AIDictionaryRef d) {
  char t[kZRW_ScrambleBufferBytes];
  bool allSaved = GetString(d, "VUD_AllInksSaved", t) && std::atoi(t) != 0;
  // The old records go first. Writing three inks over five would otherwise leave records 3 and 4
  // behind, along with outdated switch entries.
  RemoveDatabase(d);
  int n = 0;
  for (auto& i : inks_) i->WriteToDictionary(d, n++);
  std::snprintf(t, sizeof t, "%d", n);
  PutString(d, "VUD_INKDB_NumInks", t);
  PutString(d, "VUD_INKDB_Version", "2");
  PutString(d, "VUD_INKDB_UpToDate", "1");
  const char* noKeys[4] = {"VUD_NO_C_IN_IMAGES", "VUD_NO_M_IN_IMAGES", "VUD_NO_Y_IN_IMAGES", "VUD_NO_K_IN_IMAGES"};
  for (int i = 0; i < 4; ++i)
    if (!gProcessSwitches[i]) PutString(d, noKeys[i], "0");
  // Once set, the flag survives later saves; otherwise it becomes 1 only when no layer is hidden
  // or non-printing.
  if (allSaved) return;
  PutString(d, "VUD_AllInksSaved", AnyLayerHiddenOrNonPrinting() ? "0" : "1");
}

// Appends to the list without clearing it, which Load does beforehand. Returns the number of
// records read, or -1 when there is no count entry; 0 therefore means a database that exists but
// yields no inks.
int ZRInkRecordList::ReadDatabase(AIDictionaryRef d, ASInt32* upToDate) {
  char t[kZRW_ScrambleBufferBytes];
  // Without an entry the database counts as up to date, and below as version 1.
  if (upToDate) *upToDate = GetString(d, "VUD_INKDB_UpToDate", t) ? std::atoi(t) : 1;
  ResetProcessSwitches();
  int version = GetString(d, "VUD_INKDB_Version", t) ? std::atoi(t) : 1;
  if (!GetString(d, "VUD_INKDB_NumInks", t)) return -1;
  long count = std::strtol(t, nullptr, 10);
  // The count is the document's: an ink record is several entries, so never read more records
  // than the dictionary holds entries.
  long bound = sAIDictionarySuite ? sAIDictionarySuite->Size(d) : 0;
  // A count of 500 in a dictionary of 40 entries is cut to 40, and a negative one to 0. Text that
  // is not a number gives 0.
  if (count < 0) count = 0;
  if (count > bound) count = bound;
  int read = 0;
  for (int i = 0; i < count; ++i) {
    // A position without a name holds no ink (a damaged or shortened database): skipped.
    std::string nameKey = "VUD_INK" + std::to_string(i) + "_InkNameUTF8";
    if (!GetString(d, nameKey.c_str(), t)) continue;
    ++read;
    auto ink = std::make_unique<ZRBaseInk>();
    // The record is read under its own number i, even after a gap; the next save numbers the inks
    // without gaps.
    ink->ReadFromDictionary(d, i, version);
    inks_.push_back(std::move(ink));
  }
  cursor_ = inks_.end();
  return read;
}

void ZRInkRecordList::RemoveDatabase(AIDictionaryRef d) {
  char t[kZRW_ScrambleBufferBytes];
  // The count entry tells how many numbered records there are, so they are removed before it is.
  if (GetString(d, "VUD_INKDB_NumInks", t)) {
    long count = std::strtol(t, nullptr, 10);
    long bound = sAIDictionarySuite ? sAIDictionarySuite->Size(d) : 0;
    if (count > bound) count = bound;
    ZRBaseInk scratch;
    for (int i = 0; i < count; ++i) scratch.RemoveFromDictionary(d, i);
  }
  for (const char* k : {"VUD_INKDB_NumInks", "VUD_INKDB_Version", "VUD_INKDB_UpToDate", "VUD_INKDB_AddCMYK",
                        "VUD_NO_C_IN_IMAGES", "VUD_NO_M_IN_IMAGES", "VUD_NO_Y_IN_IMAGES", "VUD_NO_K_IN_IMAGES"})
    ZRW_RemoveDictEntry(d, k);
}

// Returns true when the list ends up empty, not when loading worked. It destroys the inks held
// before, so pointers to them must not be kept. It may also write: a database found in an older
// place is copied to the non-recorded dictionary.
bool ZRInkRecordList::Load(ASInt32* upToDate) {
  Clear();
  if (!InkHaveDocument()) return true;
  AIDictionaryRef nonRecorded = InkNonRecordedDictionary();
  int read = nonRecorded ? ReadDatabase(nonRecorded, upToDate) : -1;
  // Only a missing database (-1) leads to the recorded dictionary; one with no inks (0) does not.
  if (read < 0) {
    if (AIDictionaryRef recorded = InkRecordedDictionary()) {
      if (ReadDatabase(recorded, upToDate) >= 0 && nonRecorded) {
        // The old copy goes only once the new one is written whole.
        int before = WriteFailures();
        WriteDatabase(nonRecorded);
        if (WriteFailures() == before) RemoveDatabase(recorded);
      }
      InkRelease(recorded);
    }
  }
  // The tag art is the last source, tried whenever the list is still empty, even after a database
  // with no inks was read.
  if (inks_.empty()) {
    if (AIArtHandle tagArt = FindInkDatabaseArt(false)) {
      if (AIDictionaryRef d = TDict_Params::GetDictionaryOf(tagArt)) {
        if (ReadDatabase(d, upToDate) >= 0 && nonRecorded) WriteDatabase(nonRecorded);
        InkRelease(d);
      }
    }
  }
  InkRelease(nonRecorded);
  return inks_.empty();
}

// The caller has to release the returned dictionary, and null means there is nowhere to save.
AIDictionaryRef ZRInkRecordList::SaveDictionary() {
  if (tagObjectMode_) {
    AIArtHandle art = FindInkDatabaseArt(true);
    return art ? TDict_Params::GetDictionaryOf(art) : nullptr;
  }
  return InkNonRecordedDictionary();
}

void ZRInkRecordList::Save() {
  if (!InkHaveDocument()) return;
  AIDictionaryRef d = SaveDictionary();
  if (!d) return;
  WriteDatabase(d);
  InkRelease(d);
  InkSetDocumentModified();
}

void ZRInkRecordList::SaveWithMode(ASInt32 mode) {
  // The mode holds for this one save and is then reset, so a later Save goes to the non-recorded
  // dictionary again.
  tagObjectMode_ = mode;
  Save();
  tagObjectMode_ = 0;
}

// Call it after Save, not before: WriteDatabase always writes 1 here and would overwrite another
// value.
void ZRInkRecordList::SetUpToDate(ASInt32 value) {
  if (!InkHaveDocument()) return;
  AIDictionaryRef d = SaveDictionary();
  if (!d) return;
  char t[32];
  std::snprintf(t, sizeof t, "%d", value);
  PutString(d, "VUD_INKDB_UpToDate", t);
  InkRelease(d);
}

bool ZRInkRecordList::GetAllInksSaved() {
  if (!InkHaveDocument()) return false;
  AIDictionaryRef d = SaveDictionary();
  if (!d) return false;
  char t[kZRW_ScrambleBufferBytes];
  // A missing entry and a stored 0 both read as false.
  bool v = GetString(d, "VUD_AllInksSaved", t) && std::atoi(t) != 0;
  InkRelease(d);
  return v;
}

// A non-zero value is kept by later saves, while 0 lets the next save work the flag out from the
// layers again.
void ZRInkRecordList::SetAllInksSaved(ASUInt8 value) {
  if (!InkHaveDocument()) return;
  AIDictionaryRef d = SaveDictionary();
  if (!d) return;
  char t[8];
  std::snprintf(t, sizeof t, "%d", value);
  PutString(d, "VUD_AllInksSaved", t);
  InkRelease(d);
}

ZRInkRecordList& DocumentInkList() {
  // Made on the first call and kept from then on, so later preference changes do not reach the
  // order through here. The list starts without inks; loading is up to the caller.
  static ZRInkRecordList* list = [] {
    auto* l = new ZRInkRecordList;
    ASInt32 useDefault = 0, c = 0, m = 1, y = 2, k = 3;
    InkPrefs_GetInteger(kInkManagerSection, "DefaultCMYKPosition", &useDefault);
    InkPrefs_GetInteger(kInkManagerSection, "DefaultCyanPosition", &c);
    InkPrefs_GetInteger(kInkManagerSection, "DefaultMagentaPosition", &m);
    InkPrefs_GetInteger(kInkManagerSection, "DefaultYellowPosition", &y);
    InkPrefs_GetInteger(kInkManagerSection, "DefaultBlackPosition", &k);
    // The constructor has already filled an unset order with 0 to 3, so a position out of range
    // falls back on that: black at 7 leaves gOrder[3] at 3.
    ZRInkRecordList::SetCMYKOrder(c, m, y, k, useDefault != 0);
    return l;
  }();
  return *list;
}

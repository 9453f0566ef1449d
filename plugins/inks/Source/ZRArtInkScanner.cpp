/*
 * Finds the inks a document's art uses and records them in a target list, gathers their names, or
 * selects the art that uses chosen inks. The entry points collect art from the layers into walk_
 * or take one object; ScanArt then handles each object by its type and enters nested contents
 * through WalkContents, which calls ScanArt again. Colours funnel through RecordColor and
 * RecordInkSet into the target. Current art, container, registration flag and active screening
 * tags are members, saved or pushed around each nested scan and put back after it.
 */
#include "ZRArtInkScanner.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "InkHost.h"
#include "InkLayers.h"
#include "ZRInk.h"
#include "zrw_aiart.h"
#include "zrw_ailanguage.h"
#include "zrw_artiterator.h"
#include "zrw_colors.h"
#include "zrw_utilities.h"

namespace {

// Art nested deeper than this is left out without a status, unlike layers; the limit keeps the
// recursive walks from exhausting the stack.
constexpr int kMaxDepth = 2000;
// Sub-layers nested deeper than this are refused: the scan stops with kLayersTooDeep.
constexpr int kMaxLayerDepth = 100;

// Which of the walk's keys the art's dictionary holds: bit 0 skip the art, 1 skip fills,
// 2 skip strokes.
int SkipKeys(AIArtHandle art) {
  AIDictionaryRef d = nullptr;
  // Art without a dictionary has nothing to skip.
  if (!sAIArtSuite || sAIArtSuite->GetDictionary(art, &d) || !d) return 0;
  // Dictionary keys are the host's interned texts: made once for the process.
  static const AIDictKey kSkip = sAIDictionarySuite->Key("VB_InkMan_Skip_Art_For_Ink_Scanning");
  static const AIDictKey kFills = sAIDictionarySuite->Key("VB_InkMan_Skip_ArtFills_For_Ink_Scanning");
  static const AIDictKey kStrokes = sAIDictionarySuite->Key("VB_InkMan_Skip_ArtStrokes_For_Ink_Scanning");
  int bits = 0;
  // The bits add up: art with the fill and stroke keys but not the skip key gives 6.
  if (sAIDictionarySuite->IsKnown(d, kSkip)) bits |= 1;
  if (sAIDictionarySuite->IsKnown(d, kFills)) bits |= 2;
  if (sAIDictionarySuite->IsKnown(d, kStrokes)) bits |= 4;
  InkRelease(d);
  return bits;
}

bool IsGuide(AIArtHandle art, ASInt16 type) {
  if (type != kPathArt || !sAIPathSuite) return false;
  AIBoolean guide = false;
  // When the host cannot answer, the path counts as ordinary art.
  return sAIPathSuite->GetPathIsGuide(art, &guide) == kNoErr && guide;
}

bool IsLayerGroup(AIArtHandle art) {
  ASBoolean yes = false;
  return sAIArtSuite->IsArtLayerGroup(art, &yes) == kNoErr && yes;
}

// The channel analysis of raster art, kept per art and redone when the record or the art's
// modification stamp changes.
struct RasterAnalysis {
  AIRasterRecord rec{};
  ASInt32 stamp = 0;
  // One byte per channel, as in kMaskBits. All bits set means that every channel counts as used,
  // which is also the value after a failed analysis.
  uint32_t mask = 0xFFFFFFFFu;
  bool empty = false;
  bool ok = false;
};
std::map<AIArtHandle, RasterAnalysis>& RasterCache() {
  static std::map<AIArtHandle, RasterAnalysis> cache;
  return cache;
}
// A change in any of these fields forces a new analysis, even if the art's stamp is the same.
bool SameRecord(const AIRasterRecord& a, const AIRasterRecord& b) {
  return a.flags == b.flags && a.bounds.left == b.bounds.left && a.bounds.top == b.bounds.top &&
         a.bounds.right == b.bounds.right && a.bounds.bottom == b.bounds.bottom && a.byteWidth == b.byteWidth &&
         a.colorSpace == b.colorSpace && a.bitsPerPixel == b.bitsPerPixel &&
         a.originalColorSpace == b.originalColorSpace;
}
// Returns a reference into the cache, valid until the entry is erased; std::map keeps it in place
// when other entries are added. A failed analysis leaves ok false, so the next call tries again.
const RasterAnalysis& Analyse(AIArtHandle art, const AIRasterRecord& rec) {
  RasterAnalysis& e = RasterCache()[art];
  ASInt32 stamp = sAIArtSuite->GetArtModificationStamp(art);
  if (e.ok && SameRecord(e.rec, rec) && e.stamp == stamp) return e;
  e.rec = rec;
  e.stamp = stamp;
  ZRW_AIRaster raster(art);
  int c, m, y, k;
  bool empty = false;
  uint32_t mask = 0xFFFFFFFFu;
  e.ok = raster.AnalyseProcessChannels(&c, &m, &y, &k, &mask, &empty) == kNoErr;
  // After a failure the result claims every channel and no emptiness, so a caller that does not
  // check ok drops no ink.
  e.mask = e.ok ? mask : 0xFFFFFFFFu;
  e.empty = e.ok && empty;
  return e;
}
// Indexed like the process inks: 0 cyan, 1 magenta, 2 yellow, 3 black.
constexpr uint32_t kMaskBits[4] = {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu};

}  // namespace

void ForgetAllRasterAnalyses() { RasterCache().clear(); }

// For a group or chart the entries of its children go too, down through nested groups and charts.
// A null handle ends after the erase.
void ForgetRasterAnalysis(AIArtHandle art) {
  RasterCache().erase(art);
  ASInt16 type = kUnknownArt;
  if (!art || sAIArtSuite->GetArtType(art, &type) || (type != kGroupArt && type != kChartArt)) return;
  AIArtHandle child = nullptr;
  for (sAIArtSuite->GetArtFirstChild(art, &child); child;) {
    ForgetRasterAnalysis(child);
    if (sAIArtSuite->GetArtSibling(child, &child)) break;
  }
}

ZRArtInkScanner::ZRArtInkScanner(ZRInkRecordList* target, InkUsageListRef selection, bool skipHidden,
                                 bool skipNonPrinting, bool expandRegistration, bool infoPanelRule, ASInt32 paintMask)
    : target_(target),
      selection_(selection),
      skipHidden_(skipHidden),
      skipNonPrinting_(skipNonPrinting),
      expandRegistration_(expandRegistration),
      infoPanelRule_(infoPanelRule),
      paintMask_(paintMask) {}

// These two suites are acquired on first use, so either may never have been held; the HeldSuite
// members release their own.
ZRArtInkScanner::~ZRArtInkScanner() {
  if (pluginGroups_ && sSPBasicSuite) sSPBasicSuite->ReleaseSuite(kAIPluginGroupSuite, kAIPluginGroupSuiteVersion);
  if (meshVertices_ && sSPBasicSuite) sSPBasicSuite->ReleaseSuite(kAIMeshVertexSuite, kAIMeshVertexSuiteVersion);
}

// Asks the host once. A failure is remembered as null for as long as this object lives, so the
// request is not repeated for object after object.
const void* ZRArtInkScanner::HeldSuite::Get() {
  if (!asked_) {
    asked_ = true;
    if (!sSPBasicSuite || sSPBasicSuite->AcquireSuite(name_, version_, &block_)) block_ = nullptr;
  }
  return block_;
}

ZRArtInkScanner::HeldSuite::~HeldSuite() {
  if (block_ && sSPBasicSuite) sSPBasicSuite->ReleaseSuite(name_, version_);
}

// ---------------------------------------------------------------- walks

void ZRArtInkScanner::ForEachDocumentArt(bool skipHidden, bool skipNonPrinting, void (*visit)(AIArtHandle, void*),
                                         void* data) {
  struct Walker {
    bool skipHidden, skipNonPrinting;
    void (*visit)(AIArtHandle, void*);
    void* data;
    // Visits a parent before its children. Layer groups met among the children are left out
    // because Layers reaches the sublayers itself; otherwise their art would be visited twice.
    void Art(AIArtHandle art, int depth) {
      if (depth > kMaxDepth) return;
      AIArtHandle child = nullptr;
      for (sAIArtSuite->GetArtFirstChild(art, &child); child;) {
        ASInt16 type = kUnknownArt;
        sAIArtSuite->GetArtType(child, &type);
        if (!IsLayerGroup(child) && !IsGuide(child, type)) {
          visit(child, data);
          if (type == kGroupArt || type == kCompoundPathArt) Art(child, depth + 1);
        }
        // The sibling replaces child in place; leaving on an error keeps the loop from staying on
        // the same object.
        if (sAIArtSuite->GetArtSibling(child, &child)) break;
      }
    }
    void Layers(AILayerHandle layer, int depth) {
      for (; layer && depth < 64;) {
        AIBoolean visible = true, printed = true;
        sAILayerSuite->GetLayerVisible(layer, &visible);
        sAILayerSuite->GetLayerPrinted(layer, &printed);
        // A layer that is left out takes its sublayers with it, while its next sibling is still
        // looked at.
        if (!(skipHidden && !visible) && !(skipNonPrinting && !printed) && !LayerIsExcludedFromScan(layer)) {
          AIArtHandle group = nullptr;
          if (sAIArtSuite->GetFirstArtOfLayer(layer, &group) == kNoErr && group) Art(group, 0);
          AILayerHandle child = nullptr;
          if (sAILayerSuite->GetLayerFirstChild(layer, &child) == kNoErr && child) Layers(child, depth + 1);
        }
        AILayerHandle next = nullptr;
        if (sAILayerSuite->GetNextLayer(layer, &next)) break;
        layer = next;
      }
    }
  } w{skipHidden, skipNonPrinting, visit, data};
  AILayerHandle first = nullptr;
  if (sAILayerSuite && sAILayerSuite->GetFirstLayer(&first) == kNoErr) w.Layers(first, 0);
}

// Collects the art of a document scan with the skip flags that apply to it: the art filter and
// the skip keys hold for an object and everything below it.
void ZRArtInkScanner::WalkArt(AIArtHandle art, bool skipFill, bool skipStroke, int depth) {
  if (depth > kMaxDepth) return;
  AIArtHandle child = nullptr;
  for (sAIArtSuite->GetArtFirstChild(art, &child); child;) {
    ASInt16 type = kUnknownArt;
    sAIArtSuite->GetArtType(child, &type);
    if (!IsLayerGroup(child) && !IsGuide(child, type)) {
      int keys = SkipKeys(child);
      if (!(keys & 1)) {
        // The flags only add up on the way down: a path without keys inside a group that has the
        // fill key is collected with skipFill set.
        bool f = skipFill || (keys & 2), s = skipStroke || (keys & 4);
        // The container goes into the list before its contents and gets a scan of its own, for its
        // appearance and its tags.
        walk_.push_back({child, f, s});
        if (type == kGroupArt || type == kCompoundPathArt) WalkArt(child, f, s, depth + 1);
      }
    }
    if (sAIArtSuite->GetArtSibling(child, &child)) break;
  }
}

void ZRArtInkScanner::ScanCollected() { ScanCollected(nullptr); }

// Scans the collected art; registrationMet, when given, is set when any object met the
// registration colour.
void ZRArtInkScanner::ScanCollected(ASUInt8* registrationMet) {
  // walk_ is complete before the first scan, so the total for the progress bar is known, and art
  // made during a scan, such as converted legacy text, does not join it.
  total_ = static_cast<int>(walk_.size());
  position_ = 0;
  for (const Walked& w : walk_) {
    // Asked before each object, so a cancel leaves the rest unscanned; ScanDocument then reads
    // cancelled_ to put the list back.
    if (sAIUserSuite && sAIUserSuite->Cancel()) {
      cancelled_ = true;
      break;
    }
    skipFills_ = w.skipFill;
    skipStrokes_ = w.skipStroke;
    ++position_;
    if (sAIUserSuite) sAIUserSuite->UpdateProgress(position_, total_);
    ASUInt8 met = 0;
    ScanArt(w.art, nullptr, &met);
    if (registrationMet && met) *registrationMet = 1;
  }
  // Cleared so that a later scan of a single object does not inherit the flags of the last one
  // collected.
  skipFills_ = skipStrokes_ = false;
  walk_.clear();
}

// With hiddenOnly every layer is descended, but only art on hidden or non-printing layers is
// collected. A visible, printing layer with a hidden sublayer thus gives no art of its own, while
// the sublayer does, and so does everything beneath it, which is passed insideHidden.
void ZRArtInkScanner::WalkLayer(AILayerHandle layer, bool hiddenOnly, bool insideHidden, int depth) {
  if (depth > kMaxLayerDepth) {
    tooDeep_ = true;
    return;
  }
  // Siblings are followed in a loop and only sublayers recurse. guard bounds a sibling chain that
  // never ends, and tooDeep_ stops the loops on all levels.
  for (int guard = 0; layer && guard < 100000 && !tooDeep_; ++guard) {
    AIBoolean visible = true, printed = true;
    sAILayerSuite->GetLayerVisible(layer, &visible);
    sAILayerSuite->GetLayerPrinted(layer, &printed);
    bool hidden = insideHidden || !visible || !printed;
    bool take = hiddenOnly
                    ? true
                    : !(skipHidden_ && !visible) && !(skipNonPrinting_ && !printed) && !LayerIsExcludedFromScan(layer);
    if (take) {
      if (!hiddenOnly || hidden) {
        AIArtHandle group = nullptr;
        if (sAIArtSuite->GetFirstArtOfLayer(layer, &group) == kNoErr && group) WalkArt(group, false, false, 0);
      }
      AILayerHandle child = nullptr;
      if (sAILayerSuite->GetLayerFirstChild(layer, &child) == kNoErr && child)
        WalkLayer(child, hiddenOnly, hidden, depth + 1);
    }
    AILayerHandle next = nullptr;
    if (sAILayerSuite->GetNextLayer(layer, &next)) break;
    layer = next;
  }
}

// Walks what an object's scan enters (placed contents, outlines): compound paths descended,
// guides left out, containers yielded as well.
void ZRArtInkScanner::WalkContents(AIArtHandle root, AIArtHandle container, ASUInt8* met, bool includeRoot) {
  struct Step {
    AIArtHandle art;
    int depth;
  };
  std::vector<Step> stack;
  // Without the root, its children start at depth 1 and the root itself is not scanned, as for the
  // art of a pattern.
  if (includeRoot) {
    stack.push_back({root, 0});
  } else {
    AIArtHandle child = nullptr;
    std::vector<AIArtHandle> kids;
    for (sAIArtSuite->GetArtFirstChild(root, &child); child;) {
      kids.push_back(child);
      if (sAIArtSuite->GetArtSibling(child, &child)) break;
    }
    // Pushed in reverse, so the stack gives them back in the host's order: children A, B, C go in
    // as C, B, A and A is taken first.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, 1});
  }
  // Each object's scan starts its flag afresh; the walk met the registration colour when any
  // object did.
  ASUInt8 any = 0;
  while (!stack.empty()) {
    Step s = stack.back();
    stack.pop_back();
    ASInt16 type = kUnknownArt;
    // Art whose type cannot be read is dropped along with its contents.
    if (sAIArtSuite->GetArtType(s.art, &type) || IsGuide(s.art, type)) continue;
    ASUInt8 one = 0;
    // Each object gets the same container, so that a selection lands on the object that holds the
    // contents and not on art inside it.
    ScanArt(s.art, container, met ? &one : nullptr);
    any |= one;
    // A group's contents follow as steps of their own after its ScanArt has ended, so the tags
    // pushed for the group are no longer active for them.
    if ((type == kGroupArt || type == kCompoundPathArt) && s.depth < kMaxDepth) {
      std::vector<AIArtHandle> kids;
      AIArtHandle child = nullptr;
      for (sAIArtSuite->GetArtFirstChild(s.art, &child); child;) {
        kids.push_back(child);
        if (sAIArtSuite->GetArtSibling(child, &child)) break;
      }
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, s.depth + 1});
    }
  }
  if (met) *met = any;
}

// ---------------------------------------------------------------- scans

void ZRArtInkScanner::ScanDocument(ASInt32* status) {
  // Answers, seen symbols and kept ink sets hold for one scan only. Kept longer, a symbol would be
  // passed over in the next scan and an old answer would unlock art without asking.
  unsupportedReported_ = false;
  objectsAsked_ = objectsAnswer_ = false;
  layerAnswers_.clear();
  cancelled_ = false;
  knownHandles_.clear();
  seenSymbols_.clear();
  inkSets_.clear();
  // Taken before the scan, since CheckExceptionalTags counts a tag as stale when its handle is not
  // in this list; a collect-only scan checks no tags and needs no list.
  if (!collectOnly_) target_->CollectExceptionalHandles(knownHandles_);
  // What a cancel puts back.
  struct Saved {
    ZRBaseInk* ink;
    bool inUse, mainUsed;
    std::map<ASInt32, bool> screenings;
    size_t met;
  };
  // For MetHandles the former length is enough, because a scan only appends to it and a cancel can
  // cut it back.
  std::vector<Saved> saved;
  for (ZRBaseInk* ink : target_->Inks()) {
    Saved s{ink, ink->IsInUse(), ink->MainScreeningUsed(), {}, ink->MetHandles().size()};
    for (const auto& [h, e] : ink->Exceptionals()) s.screenings[h] = e.inUse;
    saved.push_back(std::move(s));
    // The flags start from false; for a screening, CheckExceptionalTags sets inUse again when the
    // scan meets a valid tag.
    ink->SetInUse(false);
    ink->SetMainScreeningUsed(false);
    for (const auto& [h, e] : ink->Exceptionals()) ink->Exceptional(h)->inUse = false;
  }
  status_ = 0;
  ZRW_SetProgressText(selection_ ? "Selecting art using selected ink(s)..." : "Refreshing Ink List...");
  // From here on stale tags are queued instead of removed, so that a cancel can leave them on the
  // art.
  deferRemovals_ = true;
  AILayerHandle first = nullptr;
  walk_.clear();
  tooDeep_ = false;
  if (sAILayerSuite && sAILayerSuite->GetFirstLayer(&first) == kNoErr) WalkLayer(first, false, false);
  if (tooDeep_) {
    // Layers nested beyond reason: nothing is scanned and the list stays as it was.
    cancelled_ = true;
    status_ = kLayersTooDeep;
  } else {
    ScanCollected();
  }
  deferRemovals_ = false;
  if (sAIUserSuite) sAIUserSuite->CloseProgress();
  if (cancelled_) {
    for (ZRBaseInk* ink : target_->Inks()) {
      auto it = std::find_if(saved.begin(), saved.end(), [&](const Saved& s) { return s.ink == ink; });
      // An ink without a snapshot came in during the scan.
      if (it == saved.end()) {
        target_->RemoveInk(ink);
        continue;
      }
      ink->SetInUse(it->inUse);
      ink->SetMainScreeningUsed(it->mainUsed);
      for (const auto& [h, used] : it->screenings)
        if (ZRExceptionalInk* e = ink->Exceptional(h)) e->inUse = used;
      ink->MetHandles().resize(it->met);
    }
    // The queued removals are dropped unapplied.
    pendingRemovals_.clear();
    if (status) *status = status_;
    return;
  }
  // Only a scan that ran to its end changes the art's tags and purges the list; after half a scan,
  // inks not reached yet would still look unused.
  for (const auto& [art, handle] : pendingRemovals_) RemoveArtExceptionalHandle(art, handle);
  pendingRemovals_.clear();
  target_->Purge();
  target_->MarkBaseInks();
  if (status) *status = status_;
}

// Scans one object into the target without changing the tags on the art, since collectOnly_ keeps
// ScanArt from checking them. In-use flags are not cleared first, and the null registration flag
// turns off the part of RecordInkSet that adds the document's inks.
void ZRArtInkScanner::ScanArtObject(AIArtHandle art, ASInt32* status) {
  unsupportedReported_ = false;
  objectsAsked_ = objectsAnswer_ = false;
  layerAnswers_.clear();
  inkSets_.clear();
  status_ = 0;
  bool was = collectOnly_;
  collectOnly_ = true;
  ScanArt(art, nullptr, nullptr);
  collectOnly_ = was;
  if (status) *status = status_;
}

void ZRArtInkScanner::WalkSelectedArt(AIArtHandle art, int depth) {
  if (depth > kMaxDepth) return;
  AIArtHandle child = nullptr;
  for (sAIArtSuite->GetArtFirstChild(art, &child); child;) {
    ASInt16 type = kUnknownArt;
    sAIArtSuite->GetArtType(child, &type);
    if (!IsLayerGroup(child) && !IsGuide(child, type)) {
      // A group that is only partly selected is not collected itself but still searched; a fully
      // selected one is collected along with its fully selected contents.
      ASInt32 attrs = 0;
      if (sAIArtSuite->GetArtUserAttr(child, kArtFullySelected, &attrs) == kNoErr && (attrs & kArtFullySelected))
        walk_.push_back({child, false, false});
      if (type == kGroupArt || type == kCompoundPathArt) WalkSelectedArt(child, depth + 1);
    }
    if (sAIArtSuite->GetArtSibling(child, &child)) break;
  }
}

void ZRArtInkScanner::WalkSelectedLayers(AILayerHandle layer, int depth) {
  for (int guard = 0; layer && guard < 100000 && depth < 64; ++guard) {
    // Excluded and CAD layers drop out with their sublayers; hidden and non-printing ones stay in.
    if (!LayerIsExcludedFromScan(layer) && !IsCadLayer(layer)) {
      AIArtHandle group = nullptr;
      if (sAIArtSuite->GetFirstArtOfLayer(layer, &group) == kNoErr && group) WalkSelectedArt(group, 0);
      AILayerHandle child = nullptr;
      if (sAILayerSuite->GetLayerFirstChild(layer, &child) == kNoErr && child) WalkSelectedLayers(child, depth + 1);
    }
    AILayerHandle next = nullptr;
    if (sAILayerSuite->GetNextLayer(layer, &next)) break;
    layer = next;
  }
}

void ZRArtInkScanner::ScanFullySelectedArt(ASInt32* status) {
  unsupportedReported_ = false;
  inkSets_.clear();
  objectsAsked_ = objectsAnswer_ = false;
  layerAnswers_.clear();
  status_ = 0;
  bool was = collectOnly_;
  collectOnly_ = true;
  walk_.clear();
  AILayerHandle first = nullptr;
  if (sAILayerSuite && sAILayerSuite->GetFirstLayer(&first) == kNoErr) WalkSelectedLayers(first, 0);
  ZRW_SetProgressText("Creating list from the selected arts.");
  total_ = static_cast<int>(walk_.size());
  position_ = 0;
  for (const Walked& w : walk_) {
    ++position_;
    if (sAIUserSuite) sAIUserSuite->UpdateProgress(position_, total_);
    // Nothing here reads met, yet it has to be passed: RecordInkSet adds the document's inks for
    // the registration colour only when registrationMet_ points to a flag.
    ASUInt8 met = 0;
    ScanArt(w.art, nullptr, &met);
  }
  walk_.clear();
  if (sAIUserSuite) sAIUserSuite->CloseProgress();
  collectOnly_ = was;
  if (status) *status = status_;
}

// In name mode RecordInkSet puts names into names_, and ScanArt reads no tags. The latter is
// needed because CheckExceptionalTags calls this on a scanner of its own; checking the tags there
// as well could go on without end.
void ZRArtInkScanner::CollectInkNames(AIArtHandle art) {
  names_.clear();
  bool was = nameMode_;
  nameMode_ = true;
  ASUInt8 met = 0;
  ScanArt(art, nullptr, &met);
  nameMode_ = was;
}

bool ZRArtInkScanner::HasCollectedName(const char* name) const {
  // A null name is looked up as an empty one.
  return std::find(names_.begin(), names_.end(), name ? name : "") != names_.end();
}

void ZRArtInkScanner::ScanHiddenAndNonPrintingLayers(ASUInt8* registrationMet) {
  if (registrationMet) *registrationMet = 0;
  bool was = collectOnly_;
  collectOnly_ = true;
  AILayerHandle first = nullptr;
  walk_.clear();
  // The walk starts at the first layer with hiddenOnly set, so the scanner's own skip flags play
  // no part in it.
  if (sAILayerSuite && sAILayerSuite->GetNthLayer(0, &first) == kNoErr) WalkLayer(first, true, false);
  ScanCollected(registrationMet);
  collectOnly_ = was;
}

void ScanHiddenAndNonPrintingLayers(ZRInkRecordList& list) {
  ZRArtInkScanner scanner(&list, nullptr, false, false, false, true, 3);
  scanner.ScanHiddenAndNonPrintingLayers(nullptr);
}

// The centre of the scanner, entered again for nested contents. The tags come first, because
// RecordInkSet goes by the active names when it decides whether an ink is used through its main
// screening. The recording by type and the appearance follow, and the tags are taken off at the
// end.
void ZRArtInkScanner::ScanArt(AIArtHandle art, AIArtHandle container, ASUInt8* met) {
  std::vector<ASInt32> handles;
  if (!nameMode_) {
    // The art's tags are read once; only tags removed at once by the check are read again.
    const bool read = ReadArtExceptionalHandles(art, handles) == kNoErr;
    // True means that tags were removed at once, so the handles in hand are out of date; deferred
    // removals are still on the art and need no second reading.
    if (!collectOnly_ && read && !handles.empty() && CheckExceptionalTags(art, handles))
      ReadArtExceptionalHandles(art, handles);
    PushHandles(handles);
  }
  // Nested scans overwrite these members, so each call restores what its caller was working on.
  AIArtHandle savedArt = currentArt_, savedContainer = container_;
  ASUInt8* savedMet = registrationMet_;
  currentArt_ = art;
  container_ = container;
  registrationMet_ = met;
  if (met) *met = 0;
  ASInt16 type = kUnknownArt;
  sAIArtSuite->GetArtType(art, &type);
  switch (type) {
    case kUnknownArt:
      if (!unsupportedReported_) {
        unsupportedReported_ = true;
        // In the user's language; only a user at the host is told, a batch run goes on silently.
        ZRW_MessageAlert("Art of type kUnknownArt is not supported.");
      }
      break;
    case kPlacedArt:
      RecordPlaced(art, container, met);
      break;
    case kRasterArt: {
      AIRasterRecord rec{};
      if (sAIRasterSuite && sAIRasterSuite->GetRasterInfo(art, &rec) == kNoErr)
        RecordRaster(rec, art, container, false);
      break;
    }
    case kPluginArt:
      RecordPluginArt(art, container, met);
      break;
    case kMeshArt:
      RecordMesh(art, container);
      break;
    case kTextFrameArt:
      RecordTextFrame(art, container, met);
      break;
    case kSymbolArt:
      RecordSymbol(art, container, met);
      break;
    case kLegacyTextArt:
      RecordLegacyText(art, container, met);
      break;
    case kForeignArt:
      // What the foreign object cannot report is read as a text frame's.
      if (!RecordForeign(art, container)) RecordTextFrame(art, container, met);
      break;
    // Paths and groups have nothing to read by type; their paint comes from RecordAppearance.
    default:
      break;
  }
  RecordAppearance(art, type);
  if (!nameMode_) {
    // Looked up after the recording, since the owner may have entered the target list through this
    // very art. A handle whose owner is not in the target is passed over.
    for (ASInt32 h : handles) {
      char owner[kZRNameBytes];
      if (DocumentInkList().NameOfExceptionalOwner(h, owner))
        if (ZRBaseInk* ink = target_->Find(owner)) ink->MetHandles().push_back(h);
    }
    PopHandles(handles);
  }
  currentArt_ = savedArt;
  container_ = savedContainer;
  registrationMet_ = savedMet;
}

// ---------------------------------------------------------------- colours

void ZRArtInkScanner::RecordColor(const AIColor& c, AIArtHandle art, AIArtHandle container) {
  // No paint, no ink. Patterns and gradients are taken apart below, and any other colour becomes
  // one ink set.
  if (c.kind == kNoneColor) return;
  if (c.kind == kPattern) {
    RecordPattern(c.c.p.pattern, art, container);
    return;
  }
  if (c.kind == kGradient) {
    ASInt16 n = 0;
    if (!sAIGradientSuite || sAIGradientSuite->GetGradientStopCount(c.c.b.gradient, &n)) return;
    for (ASInt16 i = 0; i < n; ++i) {
      AIGradientStop stop{};
      if (sAIGradientSuite->GetNthGradientStop(c.c.b.gradient, i, &stop)) continue;
      // Each stop makes its own set, so a gradient from one spot ink to another records both; a
      // stop that cannot be read is skipped.
      ZRInk set(stop, target_, expandRegistration_, registrationMet_, false);
      if (selection_) SelectIfUsesSelectedInk(art, set, &stop.color, container);
      RecordInkSet(set, ArtIsOnCadLayer(art));
    }
    return;
  }
  // Sets of custom colours are kept for the scan by colour and tint, so one colour at two tints
  // makes two sets. Selection takes the plain path at the end, where each object is tested.
  if (c.kind == kCustomColor && !selection_) {
    const auto key = std::make_pair(c.c.c.color, c.c.c.tint);
    auto it = inkSets_.find(key);
    if (it == inkSets_.end()) {
      auto set = std::make_unique<ZRInk>(c, target_, expandRegistration_, registrationMet_, false);
      // Not kept, because making the set is what raises the registration flag; a kept one would
      // record its inks without raising it.
      if (set->RegistrationMet()) {
        RecordInkSet(*set, ArtIsOnCadLayer(art));
        return;
      }
      it = inkSets_.emplace(key, std::move(set)).first;
    } else if (registrationMet_) {
      *registrationMet_ = 0;  // as a set made afresh starts
    }
    RecordInkSet(*it->second, ArtIsOnCadLayer(art));
    return;
  }
  ZRInk set(c, target_, expandRegistration_, registrationMet_, false);
  if (selection_) SelectIfUsesSelectedInk(art, set, &c, container);
  RecordInkSet(set, ArtIsOnCadLayer(art));
}

// The second argument of AddInk is false when an active tag belongs to one of the ink's
// screenings, because such art uses the ink through that screening and not through its main one.
// Art painted in Black and Cyan and tagged with a screening of Black passes false for Black and
// true for Cyan.
void ZRArtInkScanner::RecordInkSet(ZRInk& set, bool cad) {
  auto isActive = [&](const char* name) {
    return std::find(activeNames_.begin(), activeNames_.end(), name) != activeNames_.end();
  };
  // For the registration colour inks of the document's list are added too, as many from its front
  // as are in use: with four of six in use, entries 0 to 3.
  if (registrationMet_ && *registrationMet_ == 1) {
    ZRInkRecordList& doc = DocumentInkList();
    int used = 0;
    for (ZRBaseInk* i : doc.Inks())
      if (i->IsInUse()) ++used;
    std::vector<ZRBaseInk*> all = doc.Inks();
    for (int i = 0; i < used && i < static_cast<int>(all.size()); ++i) {
      // A copy, so that the technical type set below does not reach the document's own ink.
      ZRBaseInk copy(*all[static_cast<size_t>(i)]);
      if (insideInfoPanel_ && IsDefaultTechnicalName(copy.GetName())) continue;
      if (nameMode_) {
        names_.emplace_back(copy.GetName());
        continue;
      }
      if (cad) copy.SetType(kZRInkTechnicalType);
      target_->AddInk(copy, !isActive(copy.GetName()), true);
    }
  }
  for (int i = 0; i < set.Count(); ++i) {
    ZRBaseInk* ink = set.At(i);
    if (nameMode_) {
      names_.emplace_back(ink->GetName());
      continue;
    }
    if (insideInfoPanel_ && IsDefaultTechnicalName(ink->GetName())) continue;
    if (cad) {  // the set may be kept for other art: the technical type goes to a copy
      ZRBaseInk technical(*ink);
      technical.SetType(kZRInkTechnicalType);
      target_->AddInk(technical, !isActive(technical.GetName()), false);
      continue;
    }
    target_->AddInk(*ink, !isActive(ink->GetName()), false);
  }
}

// The colours of the fill-style and stroke-style entries of one dictionary (one level deep).
void ZRArtInkScanner::RecordDictionaryColors(AIDictionaryRef dict, AIArtHandle art) {
  // Nothing is read when neither fills nor strokes are wanted.
  if (!dict || !sAIDictionaryIteratorSuite || !sAIEntrySuite || (!TakeFills() && !TakeStrokes())) return;
  AIDictionaryIterator it = nullptr;
  if (sAIDictionarySuite->Begin(dict, &it) || !it) return;
  // Recorded after the walk: a colour's record may read dictionaries of the host.
  std::vector<AIColor> colours;
  for (; !sAIDictionaryIteratorSuite->AtEnd(it); sAIDictionaryIteratorSuite->Next(it)) {
    AIEntryRef e = sAIDictionaryIteratorSuite->GetEntry(it);
    if (!e) continue;
    const ASInt32 type = sAIEntrySuite->GetType(e);
    AIFillStyle fill{};
    AIStrokeStyle stroke{};
    if (type == FillStyleType && TakeFills() && sAIEntrySuite->ToFillStyle(e, &fill) == kNoErr)
      colours.push_back(fill.color);
    else if (type == StrokeStyleType && TakeStrokes() && sAIEntrySuite->ToStrokeStyle(e, &stroke) == kNoErr)
      colours.push_back(stroke.color);
    // Every entry fetched is given back, whatever its type.
    sAIEntrySuite->Release(e);
  }
  sAIDictionaryIteratorSuite->Release(it);
  for (const AIColor& c : colours) RecordColor(c, art, container_);
}

// The appearance: the colours in the style's transparency, in the parameters of its effects and
// of each paint field's effects and transparency, and (except for raster art) the paint of every
// fill and stroke.
void ZRArtInkScanner::RecordAppearance(AIArtHandle art, ASInt16 type) {
  if (!sAIArtStyleSuite || !sAIArtStyleParserSuite) return;
  AIArtStyleHandle style = nullptr;
  if (sAIArtStyleSuite->GetArtStyle(art, &style) || !style) return;
  AIArtStyleParser parser = nullptr;
  if (sAIArtStyleParserSuite->NewParser(&parser) || !parser) return;
  const auto& p = *sAIArtStyleParserSuite;
  // A dictionary the host fills (blend dictionaries are copied into the caller's). Most blend
  // dictionaries are empty: one dictionary serves until a fill leaves entries in it.
  AIDictionaryRef scratch = nullptr;
  auto filled = [&](auto&& fill) {
    if (!scratch && (sAIDictionarySuite->CreateDictionary(&scratch) || !scratch)) {
      scratch = nullptr;
      return;
    }
    // A failed fill may still have left entries. The size is looked at first, so such a dictionary
    // is dropped unread and does not carry its colours into the next fill.
    const bool read = fill(scratch) == kNoErr;
    if (sAIDictionarySuite->Size(scratch) == 0) return;
    if (read) RecordDictionaryColors(scratch, art);
    sAIDictionarySuite->Release(scratch);
    scratch = nullptr;
  };
  auto effect = [&](void* e) {
    AIDictionaryRef params = nullptr;
    // GetEffectParams hands over a reference, which is released once the colours are read.
    if (!e || p.GetEffectParams(e, &params) || !params) return;
    RecordDictionaryColors(params, art);
    sAIDictionarySuite->Release(params);
  };
  if (p.ParseStyle(parser, style) == kNoErr) {
    void* blend = nullptr;
    if (p.GetStyleBlendField && p.GetStyleBlendField(parser, &blend) == kNoErr && blend)
      filled([&](AIDictionaryRef d) { return p.GetBlendDictionary(blend, d); });
    const ASInt32 pre = p.CountPreEffects(parser), post = p.CountPostEffects(parser);
    for (ASInt32 i = 0; i < pre; ++i) {
      void* e = nullptr;
      if (p.GetNthPreEffect(parser, i, &e) == kNoErr) effect(e);
    }
    for (ASInt32 i = 0; i < post; ++i) {
      void* e = nullptr;
      if (p.GetNthPostEffect(parser, i, &e) == kNoErr) effect(e);
    }
    const ASInt32 n = p.CountPaintFields(parser);
    for (ASInt32 i = 0; i < n; ++i) {
      void* field = nullptr;
      if (p.GetNthPaintField(parser, i, &field) || !field) continue;
      filled([&](AIDictionaryRef d) { return p.GetPaintBlendDictionary(field, d); });
      const ASInt32 effects = p.CountEffectsOfPaintField(field);
      for (ASInt32 k = 0; k < effects && p.GetNthEffectOfPaintField; ++k) {
        void* e = nullptr;
        if (p.GetNthEffectOfPaintField(field, k, &e) == kNoErr) effect(e);
      }
      // Comes after the blend and the effects, which are read for raster art too; the ink of the
      // image itself is left to RecordRaster.
      if (type == kRasterArt) continue;
      if (p.IsFill(field) && TakeFills()) {
        AIFillStyle fill{};
        if (p.GetFill(field, &fill, nullptr) == kNoErr) RecordColor(fill.color, art, container_);
      } else if (p.IsStroke(field) && TakeStrokes()) {
        AIStrokeStyle stroke{};
        if (p.GetStroke(field, &stroke, nullptr) == kNoErr) RecordColor(stroke.color, art, container_);
      }
    }
  }
  // Reached whether or not the style could be parsed, so neither scratch nor the parser stays
  // behind.
  if (scratch) sAIDictionarySuite->Release(scratch);
  p.DisposeParser(parser);
}

// v holds cyan, magenta, yellow and black, with 1.0 for a channel that counts as used; {0, 0, 0,
// 1} stands for black alone. It takes the same path as any other four-colour paint, selection
// included.
void ZRArtInkScanner::RecordProcessUsage(const double v[4], AIArtHandle art, AIArtHandle container) {
  AIColor c{};
  c.kind = kFourColor;
  c.c.f = {v[0], v[1], v[2], v[3]};
  RecordColor(c, art, container);
}

// Every vertex colour of a mesh, with the mesh as the art.
void ZRArtInkScanner::RecordMesh(AIArtHandle art, AIArtHandle container) {
  // Asked for once per scanner, even when that fails; the destructor gives the suite back.
  if (!meshVerticesAsked_) {
    meshVerticesAsked_ = true;
    const void* block = nullptr;
    if (sSPBasicSuite && sSPBasicSuite->AcquireSuite(kAIMeshVertexSuite, kAIMeshVertexSuiteVersion, &block) == kNoErr)
      meshVertices_ = static_cast<const AIMeshVertexSuite*>(block);
  }
  ASInt32 n = 0;
  if (!meshVertices_ || !meshVertices_->CountVertices || !meshVertices_->GetVertexColor ||
      meshVertices_->CountVertices(art, &n))
    return;
  // The cap of 16,777,216 bounds the loop whatever count the host reports.
  for (ASInt32 i = 0; i < n && i < (1 << 24); ++i) {
    AIColor c{};
    if (meshVertices_->GetVertexColor(art, i, &c) == kNoErr) RecordColor(c, art, container);
  }
}

// Plug-in art is read through what it draws (its result art), except an information panel
// ("Tabulor") under the information-panel rule: its key objects (edit art) are read and its
// default technical inks ("TL Ink %d") are left out.
void ZRArtInkScanner::RecordPluginArt(AIArtHandle art, AIArtHandle container, ASUInt8* met) {
  // Called for its effect: it fills pluginGroups_ on first use.
  PluginGroups();
  if (!pluginGroups_ || !pluginGroups_->GetPluginArtEditArt || !pluginGroups_->GetPluginArtResultArt) return;
  const char* name = nullptr;
  bool panel = infoPanelRule_ && pluginGroups_->GetPluginArtName &&
               pluginGroups_->GetPluginArtName(art, &name) == kNoErr && name && std::strcmp(name, "Tabulor") == 0;
  AIArtHandle root = nullptr;
  // A root equal to the art itself is refused, since WalkContents would come straight back here
  // without end.
  if ((panel ? pluginGroups_->GetPluginArtEditArt(art, &root) : pluginGroups_->GetPluginArtResultArt(art, &root)) ||
      !root || root == art)
    return;
  bool was = insideInfoPanel_;
  // Raised here but not lowered for other plug-in art, so art inside a panel keeps the panel's
  // rule even if it is no panel itself.
  if (panel) insideInfoPanel_ = true;
  WalkContents(root, container, met, true);
  insideInfoPanel_ = was;
}

// A text frame: the paint of each run of its characters, then its own path object with the
// frame as container.
void ZRArtInkScanner::RecordTextFrame(AIArtHandle art, AIArtHandle container, ASUInt8* met) {
  ASInt32 n = 0;
  if (sAITextFrameSuite && sAITextFrameSuite->CountTextRuns && sAITextFrameSuite->GetTextRunPaint &&
      sAITextFrameSuite->CountTextRuns(art, &n) == kNoErr) {
    for (ASInt32 i = 0; i < n && i < (1 << 24); ++i) {
      AIBoolean fillOn = false, strokeOn = false;
      AIFillStyle fill{};
      AIStrokeStyle stroke{};
      // A run whose paint cannot be read is skipped and the others still count.
      if (sAITextFrameSuite->GetTextRunPaint(art, i, &fillOn, &fill, &strokeOn, &stroke)) continue;
      if (fillOn && TakeFills()) RecordColor(fill.color, art, container);
      if (strokeOn && TakeStrokes()) RecordColor(stroke.color, art, container);
    }
  }
  AIArtHandle own = nullptr;
  if (sAITextFrameSuite && sAITextFrameSuite->GetOwnArt(art, &own) == kNoErr && own) WalkContents(own, art, met, true);
}

// The art of a pattern, each object with the art painted with the pattern as container. A
// pattern whose art paints with the pattern itself is entered once.
void ZRArtInkScanner::RecordPattern(AIPatternHandle pattern, AIArtHandle art, AIArtHandle container) {
  const auto* suite = static_cast<const AIPatternSuite*>(patterns_.Get());
  AIArtHandle root = nullptr;
  // A pattern being read sits in openPatterns_, so one that contains itself, directly or through
  // others, ends here; the size of 64 limits chains of different patterns.
  if (!pattern || !suite || !suite->GetPatternArt || openPatterns_.size() >= 64 ||
      std::find(openPatterns_.begin(), openPatterns_.end(), pattern) != openPatterns_.end() ||
      suite->GetPatternArt(pattern, &root) || !root)
    return;
  openPatterns_.push_back(pattern);
  // An outer container is passed on unchanged, so a pattern on art inside a symbol still points to
  // the symbol instance.
  WalkContents(root, container ? container : art, registrationMet_, false);
  openPatterns_.pop_back();
}

namespace {
struct DynamicSymbols {
  bool tried = false;
  const AIDynamicSymbolSuite* suite = nullptr;
} gDynamicSymbols;

const AIDynamicSymbolSuite* DynamicSymbolSuite() {
  // The flag is set only once the host's basic suite exists, so an earlier call does not use up
  // the attempt. The answer then outlives the single scanner and is kept until
  // ReleaseDynamicSymbolSuite.
  if (!gDynamicSymbols.tried && sSPBasicSuite) {
    gDynamicSymbols.tried = true;
    const void* block = nullptr;
    if (sSPBasicSuite->AcquireSuite(kAIDynamicSymbolSuite, kAIDynamicSymbolSuiteVersion, &block) == kNoErr)
      gDynamicSymbols.suite = static_cast<const AIDynamicSymbolSuite*>(block);
  }
  return gDynamicSymbols.suite;
}
}  // namespace

void ReleaseDynamicSymbolSuite() {
  if (gDynamicSymbols.suite && sSPBasicSuite)
    sSPBasicSuite->ReleaseSuite(kAIDynamicSymbolSuite, kAIDynamicSymbolSuiteVersion);
  // After the reset a later call asks the host again.
  gDynamicSymbols = DynamicSymbols{};
}

// A symbol instance: the art the host gives for an instance whose appearance is its own, else
// the art of its definition, each object with the instance as container. A document scan reads
// each definition once.
void ZRArtInkScanner::RecordSymbol(AIArtHandle art, AIArtHandle, ASUInt8* met) {
  // Tried first, because an instance with an appearance of its own can use other inks than its
  // definition.
  if (const AIDynamicSymbolSuite* dynamic = DynamicSymbolSuite(); dynamic && dynamic->GetDynamicSymbolArt) {
    AIArtHandle own = nullptr;
    if (dynamic->GetDynamicSymbolArt(art, &own) == kNoErr && own) {
      WalkContents(own, art, met, true);
      return;
    }
  }
  const auto* suite = static_cast<const AISymbolSuite*>(symbols_.Get());
  AIPatternHandle symbol = nullptr;
  AIArtHandle root = nullptr;
  if (!suite || !suite->GetSymbolPatternOfSymbolArt || !suite->GetSymbolPatternArt ||
      suite->GetSymbolPatternOfSymbolArt(art, &symbol) || !symbol)
    return;
  // Only plain recording passes over a definition already read: a selection has to look at each
  // instance, and a name scan needs the names for the object at hand.
  if (!selection_ && !nameMode_ && !seenSymbols_.insert(symbol).second) return;
  // Symbols and patterns share one handle type and one open list, so a symbol holding a pattern
  // that places the same symbol again is stopped as well.
  if (std::find(openPatterns_.begin(), openPatterns_.end(), symbol) != openPatterns_.end() ||
      openPatterns_.size() >= 64 || suite->GetSymbolPatternArt(symbol, &root) || !root)
    return;
  openPatterns_.push_back(symbol);
  // The definition's art is read as an instance's own art is, its top group included.
  WalkContents(root, art, met, true);
  openPatterns_.pop_back();
}

namespace {
// One selected object anywhere below is enough; attrs holds just the bit asked for, so nonzero
// means selected.
bool SelectedWithin(AIArtHandle art, int depth) {
  ASInt32 attrs = 0;
  if (sAIArtSuite->GetArtUserAttr(art, kArtSelected, &attrs) == kNoErr && attrs) return true;
  AIArtHandle child = nullptr;
  for (sAIArtSuite->GetArtFirstChild(art, &child); child && depth < kMaxDepth;) {
    if (SelectedWithin(child, depth + 1)) return true;
    if (sAIArtSuite->GetArtSibling(child, &child)) break;
  }
  return false;
}
}  // namespace

// Legacy text is read through native text made from it above itself, which is disposed of again.
void ZRArtInkScanner::RecordLegacyText(AIArtHandle art, AIArtHandle container, ASUInt8* met) {
  const auto* suite = static_cast<const AILegacyTextConversionSuite*>(legacyText_.Get());
  AIArtHandle made = nullptr;
  // The new text is real art in the document and belongs to this call, which has to dispose of it
  // once it has been read.
  if (!suite || !suite->ConvertToNative || suite->ConvertToNative(art, kPlaceAbove, art, &made) || !made) return;
  WalkContents(made, container, met, true);
  // In selection mode the temporary text may have been selected in place of the legacy text; the
  // selection is passed on before the temporary is gone.
  if (selection_ && SelectedWithin(made, 0)) SelectArt(art, container);
  sAIArtSuite->DisposeArt(made);
}

namespace {
// What a foreign object reports, gathered while the host enumerates it.
struct ForeignReport {
  ZRArtInkScanner* scanner;
  AIArtHandle art, container;
  bool insidePlaced;
  // Gathered over the whole enumeration and recorded once at its end.
  double process[4] = {0, 0, 0, 0};
  bool otherImage = false;
  ASInt32 value = 0;
};
}  // namespace

// A foreign object through the host's report of its contents: false when it cannot be read so.
bool ZRArtInkScanner::RecordForeign(AIArtHandle art, AIArtHandle container) {
  const auto* suite = static_cast<const AIFOConversionSuite*>(foreignObjects_.Get());
  if (!suite || !suite->EnumerateContents) return false;
  ForeignReport report{this, art, container, insidePlaced_};
  // Without captures the lambda converts to the plain function pointer the host takes, so all it
  // needs travels in the report.
  auto item = [](const AIFOContentsItem* x, void* data) -> AIErr {
    auto& r = *static_cast<ForeignReport*>(data);
    if (!x) return kNoErr;
    switch (x->kind) {
      case kAIFOContentsProcessInks: {
        // bits gives the report's flag for each ink in the order of process: 9 is 8 + 1, so yellow
        // and black are set. Inside placed art the ink's process switch has to be on as well.
        const int bits[4] = {2, 4, 8, 1};  // cyan, magenta, yellow, black
        for (int i = 0; i < 4; ++i)
          if ((x->processInks & bits[i]) && (!r.insidePlaced || ZRInkRecordList::ProcessSwitch(i))) r.process[i] = 1.0;
        break;
      }
      case kAIFOContentsCustomColor:
        if (x->customColor) {
          AIColor c{};
          c.kind = kCustomColor;
          c.c.c.color = x->customColor;
          c.c.c.tint = 0;
          r.scanner->RecordColor(c, r.art, r.container);
        }
        break;
      case kAIFOContentsImage: {
        const int space = x->image.colorSpace & ~kColorSpaceHasAlpha;
        // The last argument marks the image as coming from the report, which keeps RecordRaster
        // from analysing the art as a raster.
        r.scanner->RecordRaster(x->image, r.art, r.container, true);
        if (space != kSeparationColorSpace && space != kNChannelColorSpace) r.otherImage = true;
        break;
      }
      case kAIFOContentsValue:
        r.value = x->value;
        break;
      default:
        break;
    }
    return kNoErr;
  };
  // On false ScanArt reads the object as a text frame; what the callback has recorded by then
  // stays recorded.
  if (suite->EnumerateContents(art, item, &report)) return false;
  if (report.value != 0 && insidePlaced_) return false;
  // Inside placed art the gathered process inks give way when the report held an image in a space
  // other than separation or NChannel, which has already been through RecordRaster.
  if (!(report.otherImage && insidePlaced_)) RecordProcessUsage(report.process, art, container);
  return true;
}

// Images count as fills. Which inks one uses depends on its colour space once the alpha bit is
// taken off: process channels for RGB, CMYK and Lab, colorants by name for separation, NChannel
// and indexed, and the fill paint or black for gray.
void ZRArtInkScanner::RecordRaster(const AIRasterRecord& rec, AIArtHandle art, AIArtHandle container, bool foreign) {
  if (!TakeFills()) return;
  const int space = rec.colorSpace & ~kColorSpaceHasAlpha;
  const bool alpha = (rec.colorSpace & kColorSpaceHasAlpha) != 0;
  if (space == kRGBColorSpace || space == kCMYKColorSpace || space == kLabColorSpace) {
    double v[4];
    // Starts from every process ink that is switched on, and the analysis can only take inks away.
    // With all four on and a mask of 0xFF0000FF, magenta and yellow drop out and cyan and black
    // stay.
    for (int i = 0; i < 4; ++i) v[i] = ZRInkRecordList::ProcessSwitch(i) ? 1.0 : 0.0;
    if (!foreign && colorSpaces_.Get()) {
      const RasterAnalysis& a = Analyse(art, rec);
      // Without a usable analysis all switched-on inks remain.
      if (a.ok)
        for (int i = 0; i < 4; ++i)
          if (a.empty || !(a.mask & kMaskBits[i])) v[i] = 0;
    }
    RecordProcessUsage(v, art, container);
    return;
  }
  if (space == kSeparationColorSpace || space == kNChannelColorSpace || space == kIndexedColorSpace) {
    const auto* spaces = static_cast<const AIColorSpaceSuite*>(colorSpaces_.Get());
    if (foreign || !spaces) return;
    AIColorSpaceHandle cs = nullptr;
    ASInt32 count = 0;
    if (sAIRasterSuite->GetColorSpaceInfo(art, &cs)) return;
    // An indexed image paints with the colorants of its base space.
    AIColorSpaceHandle base = nullptr;
    if (space == kIndexedColorSpace && (!spaces->GetBaseColorSpace || spaces->GetBaseColorSpace(cs, &base) || !base))
      return;
    if (base) cs = base;
    if (spaces->CountColorants(cs, &count)) return;
    // ok is not asked here: a failed analysis has a full mask and is not empty, so each
    // switched-on process colorant still counts.
    const RasterAnalysis& a = Analyse(art, rec);
    for (ASInt32 i = 0; i < count && i < 64; ++i) {
      ai::UnicodeString n;
      char name[kZRNameBytes];
      // A colorant without a readable name is skipped and the others still count.
      if (spaces->GetNthColorantName(cs, i, n) || !ZRW_HostNameToText(n, name, sizeof name) || !name[0]) continue;
      int p = -1;
      if (!std::strcmp(name, "Cyan")) p = 0;
      if (!std::strcmp(name, "Magenta")) p = 1;
      if (!std::strcmp(name, "Yellow")) p = 2;
      if (!std::strcmp(name, "Black") || !std::strcmp(name, "Gray")) p = 3;
      if (p >= 0) {
        // Process colorants obey the switch and the analysis; the other colorants further down are
        // recorded without regard to the mask.
        if (a.empty || !ZRInkRecordList::ProcessSwitch(p) || !(a.mask & kMaskBits[p])) continue;
        double v[4] = {0, 0, 0, 0};
        v[p] = 1.0;
        RecordProcessUsage(v, art, container);
        continue;
      }
      // Any other colorant counts only if a custom colour of that name is found.
      if (AICustomColorHandle h = ZRW_FindCustomColorByName(name)) {
        AIColor c{};
        c.kind = kCustomColor;
        c.c.c.color = h;
        c.c.c.tint = 0;
        RecordColor(c, art, container);
      }
    }
    return;
  }
  if (space == kGrayColorSpace) {
    AIPathStyle ps{};
    AIBoolean adv = false;
    // A grayscale image can take its ink from the fill paint set on it; without alpha any such
    // paint is used.
    bool fill = sAIPathStyleSuite && sAIPathStyleSuite->GetPathStyle(art, &ps, &adv) == kNoErr && ps.fillPaint;
    if (!alpha && fill) {
      RecordColor(ps.fill.color, art, container);
      return;
    }
    // With alpha the fill counts only when it is a custom colour with a flag set or of a kind
    // other than four-colour; in the other cases black is considered below.
    if (alpha && fill && ps.fill.color.kind == kCustomColor) {
      AICustomColor cc{};
      if (InkCustomColorValid(ps.fill.color.c.c.color) &&
          sAICustomColorSuite->GetCustomColor(ps.fill.color.c.c.color, &cc) == kNoErr &&
          (cc.flags != 0 || cc.kind != kCustomFourColor)) {
        RecordColor(ps.fill.color, art, container);
        return;
      }
    }
    // Inside painted placed art black is not recorded, as RecordPlaced deals with that paint
    // itself.
    if (!placedPainted_) {
      double v[4] = {0, 0, 0, 1.0};
      RecordProcessUsage(v, art, container);
    }
  }
}

// Reads placed art from several sides: the contents it holds, the process inks the host reports,
// its custom colours by name and, last, the paint set on it. insidePlaced_ and placedPainted_ are
// set before the contents are walked, because RecordForeign and RecordRaster read them on the way.
void ZRArtInkScanner::RecordPlaced(AIArtHandle art, AIArtHandle container, ASUInt8* met) {
  AIPathStyle ps{};
  AIBoolean adv = false;
  bool painted = sAIPathStyleSuite && sAIPathStyleSuite->GetPathStyle(art, &ps, &adv) == kNoErr && ps.fillPaint &&
                 ps.fill.color.kind != kNoneColor;
  placedPainted_ = painted;
  bool wasInside = insidePlaced_;
  insidePlaced_ = true;
  AIArtHandle child = nullptr;
  if (sAIPlacedSuite && sAIPlacedSuite->GetPlacedChild(art, &child) == kNoErr && child)
    WalkContents(child, container, met, true);
  insidePlaced_ = wasInside;
  bool lastOk = false;
  ASInt32 bits = 0;
  if (sAIPlacedSuite) {
    lastOk = sAIPlacedSuite->GetProcessInkSet(art, &bits) == kNoErr;
    if (lastOk && (bits & 0xF)) {
      // The host's bits are 1 black, 2 cyan, 4 magenta and 8 yellow; 5 therefore gives {0, 1, 0,
      // 1}, magenta and black, before the process switches are applied.
      double v[4] = {(bits & 2) ? 1.0 : 0, (bits & 4) ? 1.0 : 0, (bits & 8) ? 1.0 : 0, (bits & 1) ? 1.0 : 0};
      for (int i = 0; i < 4; ++i)
        if (!ZRInkRecordList::ProcessSwitch(i)) v[i] = 0;
      RecordProcessUsage(v, art, container);
    }
    ASInt16 placedType = 1;
    ASInt32 count = 0;
    // Custom colour names are read only for placed type 0.
    if (sAIPlacedSuite->GetPlacedType(art, &placedType) == kNoErr && placedType == 0 &&
        sAIPlacedSuite->CountPlacedCustomColors(art, &count) == kNoErr) {
      for (ASInt32 i = 0; i < count && i < 100000; ++i) {
        ai::UnicodeString n;
        char name[kZRNameBytes];
        if (sAIPlacedSuite->GetNthPlacedCustomColorName(art, i, n) || !ZRW_HostNameToText(n, name, sizeof name) ||
            !name[0])
          continue;
        // The status tells the caller that such a name was met; the scan goes on with it like any
        // other.
        if (std::strncmp(name, "@QX:", 4) == 0) status_ = 1;
        AICustomColorHandle h = ZRW_FindCustomColorByName(name);
        lastOk = h != nullptr;
        if (!h) continue;
        // The registration colour gets no ink set here: it raises the flag, adds the process inks
        // when expansion is on and selects the art in selection mode.
        if (sAICustomColorSuite->IsCurrentRegistrationColor(h)) {
          if (met) *met = 1;
          if (expandRegistration_) target_->AddProcessInks();
          if (selection_) SelectArt(art, container);
          continue;
        }
        ZRInk set(h, target_, expandRegistration_, registrationMet_, false);
        if (selection_) SelectIfUsesSelectedInk(art, set, nullptr, container);
        RecordInkSet(set, ArtIsOnCadLayer(art));
      }
    }
  }
  if (TakeFills() && painted && lastOk) RecordColor(ps.fill.color, art, container);
  placedPainted_ = false;
}

// ---------------------------------------------------------------- exceptional screenings

bool ZRArtInkScanner::CheckExceptionalTags(AIArtHandle art, const std::vector<ASInt32>& handles) {
  // Tests each tag on three conditions: the handle was known before the scan, an ink of the
  // document owns it, and the art uses that ink. A tag for a screening of Black on art painted
  // only in Cyan fails the last one and goes. Valid tags mark their screening as in use. Handles
  // of zero or less are left alone.
  bool removed = false;
  // A second scanner, so that the name scan does not disturb the members of the one at work.
  ZRArtInkScanner names(target_, nullptr, false, false, expandRegistration_, infoPanelRule_, paintMask_);
  names.CollectInkNames(art);
  ZRInkRecordList& doc = DocumentInkList();
  for (ASInt32 h : handles) {
    ZRBaseInk* owner = h > 0 ? doc.OwnerOfExceptional(h) : nullptr;
    bool known = std::find(knownHandles_.begin(), knownHandles_.end(), h) != knownHandles_.end();
    if (h > 0 && (!known || !owner || !names.HasCollectedName(owner->GetName()))) {
      // Not reported as removed, since the art carries the tag until ScanDocument applies the
      // queue.
      if (deferRemovals_) {
        pendingRemovals_.emplace_back(art, h);
      } else {
        RemoveArtExceptionalHandle(art, h);
        removed = true;
      }
      continue;
    }
    // The owner is looked up again in the target, which need not be the document's list and may
    // lack the ink.
    if (ZRBaseInk* mine = h > 0 ? target_->OwnerOfExceptional(h) : nullptr)
      if (ZRExceptionalInk* e = mine->Exceptional(h)) e->inUse = true;
  }
  return removed;
}

// activeHandles_ and activeNames_ go together: the first holds the tags in force, the second the
// inks that own them, each name once however many of its screenings are tagged.
void ZRArtInkScanner::PushHandles(const std::vector<ASInt32>& handles) {
  for (ASInt32 h : handles) {
    if (h <= 0 || std::find(activeHandles_.begin(), activeHandles_.end(), h) != activeHandles_.end()) continue;
    activeHandles_.push_back(h);
    char name[kZRNameBytes];
    if (DocumentInkList().NameOfExceptionalOwner(h, name) &&
        std::find(activeNames_.begin(), activeNames_.end(), name) == activeNames_.end())
      activeNames_.emplace_back(name);
  }
}

void ZRArtInkScanner::PopHandles(const std::vector<ASInt32>& handles) {
  ZRInkRecordList& doc = DocumentInkList();
  for (ASInt32 h : handles) {
    auto it = std::find(activeHandles_.begin(), activeHandles_.end(), h);
    if (it == activeHandles_.end()) continue;
    activeHandles_.erase(it);
    char name[kZRNameBytes];
    if (!doc.NameOfExceptionalOwner(h, name)) continue;
    bool still = false;
    for (ASInt32 other : activeHandles_) {
      char n2[kZRNameBytes];
      if (doc.NameOfExceptionalOwner(other, n2) && std::strcmp(n2, name) == 0) still = true;
    }
    // The name stays while another active tag belongs to the same ink: of tags 3 and 5, both
    // screenings of Black, taking off 3 keeps Black active.
    if (!still) activeNames_.erase(std::remove(activeNames_.begin(), activeNames_.end(), name), activeNames_.end());
  }
}

// Remembers the answer for the last layer only, which is enough to spare the test while art of one
// layer comes in sequence. Without a layer the answer is false and the remembered one is
// unchanged.
bool ZRArtInkScanner::ArtIsOnCadLayer(AIArtHandle art) {
  AILayerHandle layer = nullptr;
  if (!art || sAIArtSuite->GetLayerOfArt(art, &layer) || !layer) return false;
  if (layer != cadLayer_) {
    cadLayer_ = layer;
    cadAnswer_ = IsCadLayer(layer);
  }
  return cadAnswer_;
}

// ---------------------------------------------------------------- selecting art

namespace {
bool Contains(const std::vector<ASInt32>& v, ASInt32 h) { return std::find(v.begin(), v.end(), h) != v.end(); }
bool Contains(const std::vector<std::string>& v, const char* n) { return std::find(v.begin(), v.end(), n) != v.end(); }
// A failed query leaves kUnknownArt.
ASInt16 TypeOf(AIArtHandle art) {
  ASInt16 t = kUnknownArt;
  sAIArtSuite->GetArtType(art, &t);
  return t;
}
}  // namespace

// A yes from the user counts as a change, whether it concerned the objects or any one layer.
bool ZRArtInkScanner::ChangedLocks() const {
  if (objectsAnswer_) return true;
  for (const auto& [layer, yes] : layerAnswers_)
    if (yes) return true;
  return false;
}

void ZRArtInkScanner::SelectIfUsesSelectedInk(AIArtHandle art, ZRInk& set, const AIColor* colour,
                                              AIArtHandle container) {
  if (!selection_) return;
  const InkUsageEntry* begin = selection_->begin;
  const InkUsageEntry* end = selection_->end;
  bool match = false;
  // Registration prints on every ink, so the names in the set are not compared. It is enough that
  // a selected screening's tag is active, or that a selected ink has no active screening on this
  // art.
  if (colour && colour->kind == kCustomColor && begin != end) {
    AICustomColor cc{};
    if (InkCustomColorValid(colour->c.c.color) &&
        sAICustomColorSuite->GetCustomColor(colour->c.c.color, &cc) == kNoErr && (cc.flags & kCustomRegistrationColor))
      for (const InkUsageEntry* e = begin; e != end && !match; ++e)
        match = e->kind == kZRUsageExceptionalScreening ? Contains(activeHandles_, e->variantHandle)
                                                        : !Contains(activeNames_, e->inkName);
  }
  // An entry for a screening needs its ink in the set and its tag active; an entry for an ink
  // needs the ink in the set without an active screening. Art in Black tagged with screening 7
  // answers to the entry for 7, not to the one for Black.
  for (int i = 0; i < set.Count() && !match; ++i) {
    const char* name = set.At(i)->GetName();
    for (const InkUsageEntry* e = begin; e != end && !match; ++e) {
      if (e->kind == kZRUsageExceptionalScreening) {
        char owner[kZRNameBytes];
        match = DocumentInkList().NameOfExceptionalOwner(e->variantHandle, owner) && std::strcmp(owner, name) == 0 &&
                Contains(activeHandles_, e->variantHandle);
      } else {
        match = std::strcmp(e->inkName, name) == 0 && !Contains(activeNames_, name);
      }
    }
  }
  if (match) SelectArt(art, container);
}

// Collects the art and its parents, since a lock or hidden state on a parent bars the object as
// well. False means that the user chose to leave the locks alone.
bool ZRArtInkScanner::SelectUnlocking(AIArtHandle art) {
  std::vector<AIArtHandle> chain;
  for (AIArtHandle a = art; a && chain.size() < 2000;) {
    chain.push_back(a);
    AIArtHandle parent = nullptr;
    if (sAIArtSuite->GetArtParent(a, &parent)) break;
    a = parent;
  }
  bool barred = false;
  for (AIArtHandle a : chain) {
    ASInt32 attrs = 0;
    sAIArtSuite->GetArtUserAttr(a, kArtLocked | kArtHidden, &attrs);
    if (attrs) barred = true;
  }
  if (barred) {
    // One question covers the whole scan; the answer is used for every barred object after it.
    if (!objectsAsked_) {
      objectsAsked_ = true;
      objectsAnswer_ = ZRW_YesNoAlert(
                           "Object(s) containing the selected ink(s) are locked or hidden.  Do you wish to "
                           "unlock these objects or make them visible?") == 1;
    }
    if (!objectsAnswer_) return false;
    // The whole chain is opened, not just the art: a group still locked would keep its member from
    // being selected.
    for (AIArtHandle a : chain) sAIArtSuite->SetArtUserAttr(a, kArtLocked | kArtHidden, 0);
  }
  sAIArtSuite->SetArtUserAttr(art, kArtSelected, kArtSelected);
  return true;
}

// Settles a locked layer first, then finds the object the user can select: the container if one is
// given, the key objects of plug-in art, or the nearest placed art above.
void ZRArtInkScanner::SelectArt(AIArtHandle art, AIArtHandle container) {
  AIArtHandle object = container ? container : art;
  AILayerHandle layer = nullptr;
  if (sAIArtSuite->GetLayerOfArt(object, &layer) || !layer) {
    ZRW_MessageAlert("SelectArt: Cannot get layer of art.");
    return;
  }
  AIBoolean editable = true;
  sAILayerSuite->GetLayerEditable(layer, &editable);
  if (!editable) {
    // Each locked layer is asked about once per scan and the answer is kept, a no included.
    auto it = layerAnswers_.find(layer);
    if (it == layerAnswers_.end()) {
      ai::UnicodeString title;
      sAILayerSuite->GetLayerTitle(layer, title);
      std::string t = title.as_UTF8().substr(0, 128);
      bool yes = ZRW_YesNoAlert(
                     "Object(s) containing the selected ink(s) are on locked layer %s.  Do you wish to "
                     "unlock this layer now?",
                     t.c_str()) == 1;
      it = layerAnswers_.emplace(layer, yes).first;
    }
    if (!it->second) return;
    // The parent layers are made editable too, since a locked parent would still lock the layer.
    for (AILayerHandle l = layer; l;) {
      sAILayerSuite->SetLayerEditable(l, true);
      AILayerHandle parent = nullptr;
      if (sAILayerSuite->GetLayerParent(l, &parent)) break;
      l = parent;
    }
  }
  ASInt16 objectType = TypeOf(object);
  // editable still holds the state before unlocking, so art on a layer just unlocked takes the
  // second branch, which looks at the object itself and two levels up.
  if (editable) {
    // Art drawn by plug-in art (its result art, or the plug-in art itself) is selected through
    // the plug-in art's key objects, the only art of it the user can select.
    for (AIArtHandle a = object; a;) {
      if (TypeOf(a) == kPluginArt) {
        SelectPluginEditArt(a);
        return;
      }
      AIArtHandle parent = nullptr;
      if (sAIArtSuite->GetArtParent(a, &parent)) break;
      a = parent;
    }
  } else {
    if (objectType == kPluginArt) {
      SelectPluginEditArt(object);
      return;
    }
    AIArtHandle parent = nullptr, grand = nullptr;
    if (sAIArtSuite->GetArtParent(object, &parent) == kNoErr && parent &&
        sAIArtSuite->GetArtParent(parent, &grand) == kNoErr && grand && TypeOf(grand) == kPluginArt) {
      SelectPluginEditArt(grand);
      return;
    }
  }
  // Art inside placed art: the nearest placed art above it is what the user selects.
  for (AIArtHandle a = object; a;) {
    AIArtHandle parent = nullptr;
    if (sAIArtSuite->GetArtParent(a, &parent) || !parent) break;
    // The first placed art on the way up ends the search, so with placed art inside placed art the
    // inner one is chosen.
    if (TypeOf(parent) == kPlacedArt) {
      object = parent;
      break;
    }
    a = parent;
  }
  if (!SelectUnlocking(object)) return;
  objectType = TypeOf(object);
  // The contents of a group, compound path or chart are selected as well, but only after the
  // object itself could be selected.
  if (objectType == kGroupArt || objectType == kCompoundPathArt || objectType == kChartArt) SelectInside(object);
}

// Every art object inside root (not root itself), each with its locks and visibility asked about.
void ZRArtInkScanner::SelectInside(AIArtHandle root) {
  std::vector<AIArtHandle> stack;
  AIArtHandle child = nullptr;
  for (sAIArtSuite->GetArtFirstChild(root, &child); child;) {
    stack.push_back(child);
    if (sAIArtSuite->GetArtSibling(child, &child)) break;
  }
  while (!stack.empty()) {
    AIArtHandle a = stack.back();
    stack.pop_back();
    // A refusal skips this object only; its contents are still tried.
    SelectUnlocking(a);
    for (sAIArtSuite->GetArtFirstChild(a, &child); child;) {
      stack.push_back(child);
      if (sAIArtSuite->GetArtSibling(child, &child)) break;
    }
  }
}

// The key objects of plug-in art: everything inside its edit art; nothing without one.
void ZRArtInkScanner::SelectPluginEditArt(AIArtHandle plugin) {
  const AIPluginGroupSuite* groups = PluginGroups();
  AIArtHandle edit = nullptr;
  if (!groups || !groups->GetPluginArtEditArt || groups->GetPluginArtEditArt(plugin, &edit) || !edit) return;
  // As the framework's plain art walk yields them: the objects inside the edit art, not the
  // groups that hold them, and a compound path as one object.
  ZRW_ArtIterator walk(edit);
  // The walk's own starting art is passed over should it turn up.
  for (AIArtHandle a = nullptr; walk.Next(&a) && a;)
    if (a != edit) SelectUnlocking(a);
}

// Acquired on first request and shared by RecordPluginArt and SelectPluginEditArt. Null means that
// the suite is absent, which stays so for this scanner.
const AIPluginGroupSuite* ZRArtInkScanner::PluginGroups() {
  if (!pluginGroupsAsked_) {
    pluginGroupsAsked_ = true;
    const void* block = nullptr;
    if (sSPBasicSuite && sSPBasicSuite->AcquireSuite(kAIPluginGroupSuite, kAIPluginGroupSuiteVersion, &block) == kNoErr)
      pluginGroups_ = static_cast<const AIPluginGroupSuite*>(block);
  }
  return pluginGroups_;
}

/*
 * Reorders the document's used inks through the ink suite. Each command first takes a snapshot of
 * the used inks, works out the target order from it, and then issues relative moves, each anchored
 * on an ink already placed. The moves run inside a batch object that replaces per-move
 * notifications with one pair. Saving and restoring the process ink positions share a format of
 * one block number and four ranks, indexed cyan to black.
 */
#include "InkOrder.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "InkHost.h"
#include "ZRBaseInk.h"
#include "ZRInkSuiteImp.h"

namespace {

// The iterator position is kept in the suite, so the list is read to its end before any caller
// moves an ink.
std::vector<ZR_InkRef> UsedInks(const ZR_InkSuite* suite) {
  std::vector<ZR_InkRef> inks;
  suite->ResetInkIterator(nullptr);
  ZR_InkRef ink = nullptr;
  while (suite->NextUsedInk(nullptr, &ink) && ink) inks.push_back(ink);
  return inks;
}

// -1 for an ink that is not one of the four process inks, else 0 (cyan) to 3 (black).
int ProcessSlot(const ZR_InkSuite* suite, ZR_InkRef ink) {
  char name[kZRInkNameBytes] = {};
  suite->GetInkName(ink, name);
  static const char* const kNames[4] = {"Process Cyan", "Process Magenta", "Process Yellow", "Process Black"};
  for (int p = 0; p < 4; ++p)
    if (std::strcmp(name, kNames[p]) == 0) return p;
  return -1;
}

// Suspends the ink notifications for the moves of one command and sends one pair around them
// when they were not suspended already.
class MoveBatch {
 public:
  // The order matters: the first notice goes out before suspension starts, and the destructor
  // restores the old state before sending the second. If notifications were already suspended, an
  // outer batch is in charge and this one sends nothing.
  explicit MoveBatch(const ZR_InkSuite* suite) : suite_(suite) {
    wasSuspended_ = InkNotificationsSuspended();
    if (!wasSuspended_) SendInksWillUpdate();
    suite_->SetInkNotificationsSuspended(true);
  }
  ~MoveBatch() {
    suite_->SetInkNotificationsSuspended(wasSuspended_);
    if (!wasSuspended_) SendInksUpdated();
  }
  MoveBatch(const MoveBatch&) = delete;
  MoveBatch& operator=(const MoveBatch&) = delete;

 private:
  const ZR_InkSuite* suite_;
  bool wasSuspended_ = false;
};

bool ConvertToLab(ASInt32 space, const AIFloat* in, double* l) {
  AIFloat out[4] = {0, 0, 0, 0};
  AIBoolean inGamut = true;
  AIFloat source[4] = {in[0], in[1], in[2], in[3]};
  if (!sAIColorConversionSuite || sAIColorConversionSuite->ConvertSampleColor(space, source, kAILabColorSpace, out, &inGamut))
    return false;
  *l = out[0];
  return true;
}

}  // namespace

// Inks A B C D become D A B C by the first move, then D C A B and D C B A in the loop. A is never
// moved and ends last.
void ReverseInkOrder(const ZR_InkSuite* suite) {
  if (!suite) return;
  std::vector<ZR_InkRef> u = UsedInks(suite);
  const size_t n = u.size();
  if (n < 2) return;
  MoveBatch batch(suite);
  suite->MoveInkBefore(u[0], u[n - 1]);
  for (size_t k = n - 1; k >= 2; --k) suite->MoveInkAfter(u[k], u[k - 1]);
}

// Block is the number of used inks ahead of the first process ink, and the ranks give the order
// among the process inks. Spot, Black, Cyan saves block 1, black 0 and cyan 1.
void SaveDefaultCMYKOrder(const ZR_InkSuite* suite) {
  if (!suite) return;
  std::vector<ZR_InkRef> u = UsedInks(suite);
  ASInt32 rank[4] = {-1, -1, -1, -1};
  ASInt32 block = 0, next = 0;
  bool processMet = false;
  for (size_t i = 0; i < u.size(); ++i) {
    int p = ProcessSlot(suite, u[i]);
    if (p >= 0) {
      if (rank[p] < 0) rank[p] = next++;
      processMet = true;
    } else if (!processMet) {
      block = static_cast<ASInt32>(i + 1);
    }
  }
  if (!processMet) return;
  // Absent process inks take the remaining ranks from 3 downwards, yellow 3 and magenta 2 in that
  // example, so the four ranks stay a permutation of 0 to 3.
  ASInt32 free = 3;
  for (int p = 3; p >= 0; --p)
    if (rank[p] < 0) rank[p] = free--;
  suite->SetDefaultCMYKPositions(block, rank[0], rank[1], rank[2], rank[3]);
}

void RestoreDefaultCMYKOrder(const ZR_InkSuite* suite) {
  if (!suite) return;
  ASInt32 block = 0, rank[4] = {0, 1, 2, 3};
  suite->GetDefaultCMYKPositions(&block, &rank[0], &rank[1], &rank[2], &rank[3]);
  std::vector<ZR_InkRef> u = UsedInks(suite);
  ZR_InkRef process[4] = {nullptr, nullptr, nullptr, nullptr};
  bool any = false;
  for (ZR_InkRef ink : u)
    if (int p = ProcessSlot(suite, ink); p >= 0 && !process[p]) {
      process[p] = ink;
      any = true;
    }
  if (!any || u.size() < 2) return;
  // Slot of each rank; a rank outside 0 to 3 (a damaged preference) places nothing.
  int slot[4] = {-1, -1, -1, -1};
  for (int p = 0; p < 4; ++p)
    if (rank[p] >= 0 && rank[p] < 4) slot[rank[p]] = p;
  // The moves first, so that a list with nothing to move gets no notifications.
  std::vector<std::pair<ZR_InkRef, ZR_InkRef>> moves;  // (anchor, ink)
  // Only zero or non-zero matters for block here: zero gathers the process inks at the front,
  // anything else at the end. At the front they are placed from the highest rank down, each before
  // the previous one, so rank 0 finishes first.
  ZR_InkRef anchor = block == 0 ? u.front() : u.back();
  for (int k = 0; k < 4; ++k) {
    int s = block == 0 ? 3 - k : k;
    ZR_InkRef ink = slot[s] >= 0 ? process[slot[s]] : nullptr;
    // An ink that is itself the anchor already stands at the right end and cannot be moved
    // relative to itself; it stays the anchor for the next one.
    if (!ink || ink == anchor) continue;
    moves.emplace_back(anchor, ink);
    anchor = ink;
  }
  if (moves.empty()) return;
  MoveBatch batch(suite);
  for (const auto& [reference, ink] : moves)
    block == 0 ? suite->MoveInkBefore(reference, ink) : suite->MoveInkAfter(reference, ink);
}

double GetInkSortLightness(const ZR_InkSuite* suite, ZR_InkRef ink) {
  if (!suite || !ink) return 0;
  AIFloat in[4] = {0, 0, 0, 0};
  ASInt32 space = -1;
  if (int p = ProcessSlot(suite, ink); p >= 0) {
    // A process ink is measured as full coverage of its own channel, whatever colour the suite
    // holds for it.
    in[p] = 1;
    space = kAICMYKColorSpace;
  } else {
    AIColor c{};
    if (suite->GetInkColor(ink, &c)) return 0;
    if (c.kind == kGrayColor) {
      // The gray value is used as the black channel of a CMYK colour.
      in[3] = static_cast<AIFloat>(c.c.g.gray);
      space = kAICMYKColorSpace;
    } else if (c.kind == kFourColor) {
      in[0] = static_cast<AIFloat>(c.c.f.cyan), in[1] = static_cast<AIFloat>(c.c.f.magenta);
      in[2] = static_cast<AIFloat>(c.c.f.yellow), in[3] = static_cast<AIFloat>(c.c.f.black);
      space = kAICMYKColorSpace;
    } else if (c.kind == kCustomColor) {
      AICustomColor cc{};
      if (!InkCustomColorValid(c.c.c.color) || !sAICustomColorSuite ||
          sAICustomColorSuite->GetCustomColor(c.c.c.color, &cc))
        return 0;
      // Lab colours already carry L*, so they skip the conversion.
      if (cc.kind == kCustomLabColor) return cc.c.lab.l;
      if (cc.kind == kCustomFourColor) {
        in[0] = static_cast<AIFloat>(cc.c.f.cyan), in[1] = static_cast<AIFloat>(cc.c.f.magenta);
        in[2] = static_cast<AIFloat>(cc.c.f.yellow), in[3] = static_cast<AIFloat>(cc.c.f.black);
        space = kAICMYKColorSpace;
      } else if (cc.kind == kCustomThreeColor) {
        in[0] = static_cast<AIFloat>(cc.c.rgb.red), in[1] = static_cast<AIFloat>(cc.c.rgb.green);
        in[2] = static_cast<AIFloat>(cc.c.rgb.blue);
        space = kAIRGBColorSpace;
      }
    }
  }
  double l = 0;
  if (space < 0 || !ConvertToLab(space, in, &l)) return 0;
  return l;
}

void SortInksByLightness(const ZR_InkSuite* suite, bool darkestFirst) {
  if (!suite) return;
  std::vector<ZR_InkRef> u = UsedInks(suite);
  if (u.size() < 2) return;
  std::vector<std::pair<ZR_InkRef, double>> sorted;
  // Lightness is computed once per ink, which keeps host calls out of the comparison. Inks that
  // yield 0 sort as the darkest, and inks of equal lightness may end in either order.
  for (ZR_InkRef ink : u) sorted.emplace_back(ink, GetInkSortLightness(suite, ink));
  std::sort(sorted.begin(), sorted.end(), [darkestFirst](const auto& a, const auto& b) {
    return darkestFirst ? a.second < b.second : a.second > b.second;
  });
  MoveBatch batch(suite);
  if (sorted.front().first != u.front()) suite->MoveInkBefore(u.front(), sorted.front().first);
  for (size_t k = 1; k < sorted.size(); ++k) suite->MoveInkAfter(sorted[k - 1].first, sorted[k].first);
  // The index stays put after a technical ink is moved, because the next ink slides into its
  // place: T A B becomes A B T, and A is examined next. Counting rounds separately ends the loop
  // instead of cycling through technical inks already at the end.
  for (size_t i = 0, round = 0; round < u.size(); ++round) {
    ZRBaseInk* at = GetInkAtIndex(static_cast<int>(i));
    if (!at) break;
    if (suite->GetInkType(RefOf(at)) == kZRInkTechnical)
      MoveTechnicalInkLast(RefOf(at));
    else
      ++i;
  }
}

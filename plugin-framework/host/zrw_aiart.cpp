/*
 * Wraps host art, placed art, rasters and layers in small handle objects that turn the host's
 * error codes and output parameters into plain answers. Suites are loaded on first use. A typical
 * method checks its handle and suite, makes one host call and keeps the result in last_, so last_
 * speaks of the latest call. Some methods do more: IsValid searches layers and opacity masks
 * through Contains and FoundBelow, visible bounds come from the recursive walk of Evaluate, and
 * GetProcessInkUsage reads pixels row by row.
 */
#include "zrw_aiart.h"

#include <cstring>
#include <vector>

#include "zrw_aiplugin.h"
#include "zrw_aisuitemanager.h"
#include "zrw_artiterator.h"
#include "zrw_colors.h"
#include "zrw_utilities.h"

namespace {

// Loads the suite at first use and answers the variable, which can still be null, so callers test
// the result before calling through it. var is a reference because Require is expected to fill the
// global pointer; a copy would still show the old null.
template <class S>
S* Suite(S*& var, const char* name) {
  if (!var) ZRW_AISuiteManager::Instance().Require(name, -1);
  return var;
}
AIArtSuite* Art() { return Suite(sAIArtSuite, kAIArtSuite); }
AILayerSuite* Layers() { return Suite(sAILayerSuite, kAILayerSuite); }
AIMaskSuite* Masks() { return Suite(sAIMaskSuite, kAIMaskSuite); }
AIBlendStyleSuite* Blends() { return Suite(sAIBlendStyleSuite, kAIBlendStyleSuite); }
AIPathStyleSuite* PathStyles() { return Suite(sAIPathStyleSuite, kAIPathStyleSuite); }

// Every expansion of the art iterator: groups, compounds, text frames, envelopes and the rest.
constexpr uint32_t kEveryExpansion = 0x1C7DB;
// Opacity masks can hold art with masks of their own; their nesting is bounded.
constexpr int kMaskNestingLimit = 64;

// Walks the tree below root and also enters the opacity mask of each art it meets. nesting counts
// masks within masks, not groups, which the iterator handles by itself.
bool FoundBelow(AIArtHandle root, AIArtHandle wanted, int nesting) {
  ZRW_ArtIterator it(root);
  it.SetOptions(kEveryExpansion);
  AIArtHandle a = nullptr;
  while (it.Next(&a)) {
    if (a == wanted) return true;
    AIMaskRef mask = nullptr;
    // At the limit masks are no longer opened, but the walk of this level goes on. Art without a
    // mask also just moves on to the next.
    if (nesting >= kMaskNestingLimit || !Masks() || Masks()->GetMask(a, &mask) != kNoErr || !mask) continue;
    AIArtHandle maskArt = Masks()->GetArt(mask);
    const bool hit = maskArt && (maskArt == wanted || FoundBelow(maskArt, wanted, nesting + 1));
    // The mask is held while its art is searched and released before the result is looked at, so a
    // hit does not keep it open.
    Masks()->Release(mask);
    if (hit) return true;
  }
  return false;
}

// Depth of an art and its following siblings (iterative over siblings, recursive over children,
// whose nesting the host bounds).
int Depth(AIArtHandle a, int level) {
  // Each pass takes one sibling and the largest depth wins: a leaf gives 1, a group holding a leaf
  // 2, and the two side by side 2. At level 10000 the loop does not run and answers 0, which ends
  // the recursion.
  int best = 0;
  for (; a && level < 10000;) {
    AIArtHandle child = nullptr;
    Art()->GetArtFirstChild(a, &child);
    int d = 1 + (child ? Depth(child, level + 1) : 0);
    if (d > best) best = d;
    AIArtHandle next = nullptr;
    // An error ends the sibling walk with the best depth found so far.
    if (Art()->GetArtSibling(a, &next)) break;
    a = next;
  }
  return best;
}

// The result for one subtree. bounds counts only with hasBounds and covers ordinary art; clip
// counts only with hasClip and covers clipping shapes. nothing means that clips do not overlap, so
// no area is left, which differs from both flags being false, where neither kind was found.
struct Eval {
  bool hasBounds = false, hasClip = false, nothing = false;
  AIRealRect bounds{}, clip{};
};

// With a matrix, every host bound is taken under it. Charts count as groups unless the kernel
// form of the host layer runs, which takes only groups as groups.
bool Evaluate(AIArtHandle a, const AIRealMatrix* m, ASInt32 options, Eval& out, int level, bool chartsAreGroups) {
  // Art nested too deep counts as unreadable, and the group above leaves it out.
  if (level > 10000) return false;
  ASInt16 type = kUnknownArt;
  if (Art()->GetArtType(a, &type)) return false;
  AIRealRect r{};
  if (type == kGroupArt || (chartsAreGroups && type == kChartArt)) {
    // A group gathers its children into out. A child that cannot be evaluated is skipped, so one
    // unreadable object does not void the bounds of the rest.
    AIArtHandle child = nullptr;
    Art()->GetArtFirstChild(a, &child);
    bool first = true;
    bool clipFromChildren = false;
    for (; child;) {
      Eval c;
      if (Evaluate(child, m, options, c, level + 1, chartsAreGroups)) {
        // The first readable child supplies the whole starting state. A separate flag records
        // this, because hasBounds stays false when that child is a clipping path.
        if (first) {
          out = c;
          first = false;
          // Remembers that a clip came from the children; the end of this branch needs it to
          // decide whether a clipped group absorbs the clip.
          clipFromChildren = c.hasClip || c.nothing;
          if (out.nothing) break;
        } else {
          // Once the clips leave no area, later children cannot add any, so the walk stops.
          if (c.nothing) {
            out.nothing = true;
            clipFromChildren = true;
            break;
          }
          if (c.hasBounds) {
            // The flag must be tested first: uniting with the unset zero rectangle would pull the
            // origin into the bounds.
            if (out.hasBounds)
              sAIRealMathSuite->AIRealRectUnion(&out.bounds, &c.bounds, &out.bounds);
            else
              out.bounds = c.bounds;
            out.hasBounds = true;
          }
          if (c.hasClip) {
            clipFromChildren = true;
            // Several clips narrow each other: x from 0 to 100 and x from 60 to 200 leave 60 to
            // 100. Without an overlap the group has no area left.
            if (!out.hasClip) {
              out.clip = c.clip;
              out.hasClip = true;
            } else if (!sAIRealMathSuite->AIRealRectIntersect(&out.clip, &c.clip, &out.clip)) {
              out.nothing = true;
              break;
            }
          }
          // The running bounds are cut after each child: a clip from x 0 to 100 and art from 50 to
          // 150 leave 50 to 100. Art wholly outside clears hasBounds, and a later child can set it
          // again.
          if (out.hasClip && out.hasBounds &&
              !sAIRealMathSuite->AIRealRectIntersect(&out.bounds, &out.clip, &out.bounds))
            out.hasBounds = false;
        }
      }
      AIArtHandle next = nullptr;
      if (Art()->GetArtSibling(child, &next)) break;
      child = next;
    }
    // Covers a group whose only child brought both a clip and bounds. Otherwise it repeats the
    // last cut, which changes nothing, as intersecting twice with the same clip gives the same
    // rectangle.
    if (!first && out.hasClip && out.hasBounds &&
        !sAIRealMathSuite->AIRealRectIntersect(&out.bounds, &out.clip, &out.bounds))
      out.hasBounds = false;
    AIBoolean clipped = false;
    // A clipped group keeps its clip to itself: its bounds are already cut, so hasClip is dropped
    // and art beside the group is not narrowed. In a group that is not clipped the clip stays set
    // and goes up to the parent. In the same way, nothing turns into a plain lack of bounds here
    // and does not empty the parent.
    if (sAIGroupSuite && sAIGroupSuite->GetGroupClipped(a, &clipped) == kNoErr && clipped && clipFromChildren) {
      out.hasClip = false;
      if (out.nothing) {
        out.nothing = false;
        out.hasBounds = false;
      }
    }
    return true;
  }
  // Art not taken as a group has its bounds from the host. On an error the group above skips it.
  if (Art()->GetArtTransformBounds(a, m, options, &r)) return false;
  if (type == kPathArt || type == kCompoundPathArt) {
    AIBoolean isClip = false;
    // Paths and compound paths tell by different calls whether they clip: a query of the path
    // suite, and a user attribute. A clipping shape is reported as clip, so it limits its
    // neighbours instead of enlarging the bounds.
    if (type == kPathArt && sAIPathSuite) sAIPathSuite->GetPathIsClip(a, &isClip);
    if (type == kCompoundPathArt) {
      ASInt32 attr = 0;
      Art()->GetArtUserAttr(a, kArtIsClipMask, &attr);
      isClip = (attr & kArtIsClipMask) != 0;
    }
    if (isClip) {
      out.hasClip = true;
      out.clip = r;
      return true;
    }
  }
  out.hasBounds = true;
  out.bounds = r;
  return true;
}

}  // namespace

ZRW_AIArt::ZRW_AIArt(ASInt16 type, ASInt16 paintOrder, AIArtHandle prep) {
  if (!Art()) {
    last_ = 1;
    return;
  }
  // When the host fails, art_ is null, so later calls see missing art, and last_ holds the host's
  // error.
  last_ = Art()->NewArt(type, paintOrder, prep, &art_);
  if (last_) art_ = nullptr;
}

// The usual gate. Without handle or suite it records 1 in last_, so a method can return last_
// right after a false answer. It does not ask the host whether the handle is still valid;
// ReadyAndValid does, at the price of a possible search.
bool ZRW_AIArt::Ready() {
  if (art_ && Art()) return true;
  last_ = 1;
  return false;
}

// Validated members: the art must be valid as IsValid finds it with its search (art the
// host's own check misses counts when it lies below a layer); invalid art counts as missing.
bool ZRW_AIArt::ReadyAndValid() {
  if (!Ready()) return false;
  if (!IsValid(true)) {
    last_ = 1;
    return false;
  }
  // The yes-or-no queries that follow this gate give no error code, so last_ is set here;
  // otherwise an older error could be taken for theirs.
  last_ = kNoErr;
  return true;
}

// Nothing to dispose counts as success and leaves last_ alone. The handle is dropped even when the
// host reports an error, so this wrapper cannot dispose the same art twice.
ASErr ZRW_AIArt::Dispose() {
  if (!art_ || !Art()) return kNoErr;
  last_ = Art()->DisposeArt(art_);
  art_ = nullptr;
  return last_;
}
ASErr ZRW_AIArt::Reorder(ASInt16 order, AIArtHandle prep) {
  if (!Ready()) return 1;
  return last_ = Art()->ReorderArt(art_, order, prep);
}
// The wrapper stays on the original. The copy is handed back as a bare handle, or null on an
// error.
AIArtHandle ZRW_AIArt::Duplicate(ASInt16 order, AIArtHandle prep) {
  AIArtHandle out = nullptr;
  if (!Ready()) return nullptr;
  last_ = Art()->DuplicateArt(art_, order, prep, &out);
  return last_ ? nullptr : out;
}
// The host checks the handle first; invalid art answers null and leaves last_ as it was.
AILayerHandle ZRW_AIArt::GetLayer() {
  if (!Ready() || !Art()->ValidArt(art_, true)) return nullptr;
  AILayerHandle l = nullptr;
  last_ = Art()->GetLayerOfArt(art_, &l);
  return last_ ? nullptr : l;
}
ASInt16 ZRW_AIArt::GetType() {
  ASInt16 t = -1;
  if (!Ready()) return -1;
  last_ = Art()->GetArtType(art_, &t);
  return last_ ? -1 : t;
}
// Answers the bits under mask, or 0 on a failure. Without art or suite last_ keeps its earlier
// value, unlike in the methods that go through Ready.
ASInt32 ZRW_AIArt::GetUserAttr(ASInt32 mask) {
  ASInt32 v = 0;
  if (!art_ || !Art()) return 0;
  last_ = Art()->GetArtUserAttr(art_, mask, &v);
  return last_ ? 0 : v;
}
// Only the bits in mask change: mask kArtHidden with value 0 shows the art and leaves its lock and
// selection as they are.
ASErr ZRW_AIArt::SetUserAttr(ASInt32 mask, ASInt32 value) {
  if (!Ready()) return last_;
  return last_ = Art()->SetArtUserAttr(art_, mask, value);
}
// Generates the neighbour queries. Null means either no such neighbour or an error, and last_
// holds the host's code. The loops below rely on null to end.
#define ZRW_RELATIVE(Name, Call)     \
  AIArtHandle ZRW_AIArt::Name() {    \
    AIArtHandle out = nullptr;       \
    if (!Ready()) return nullptr;    \
    last_ = Art()->Call(art_, &out); \
    return last_ ? nullptr : out;    \
  }
ZRW_RELATIVE(GetParent, GetArtParent)
ZRW_RELATIVE(GetFirstChild, GetArtFirstChild)
ZRW_RELATIVE(GetSibling, GetArtSibling)
ZRW_RELATIVE(GetPriorSibling, GetArtPriorSibling)
#undef ZRW_RELATIVE
ASErr ZRW_AIArt::GetBounds(AIRealRect* b) {
  if (!Ready()) return last_;
  return last_ = Art()->GetArtBounds(art_, b);
}
ASErr ZRW_AIArt::SetBounds() {
  if (!Ready()) return last_;
  return last_ = Art()->SetArtBounds(art_);
}
AIBoolean ZRW_AIArt::GetCenterPointVisible() {
  AIBoolean visible = false;
  if (!Ready()) return 0;
  last_ = Art()->GetArtCenterPointVisible(art_, &visible);
  return last_ ? 0 : visible;
}
ASErr ZRW_AIArt::SetCenterPointVisible(bool visible) {
  if (!Ready()) return 0;
  return last_ = Art()->SetArtCenterPointVisible(art_, visible);
}
ASErr ZRW_AIArt::GetTransformBounds(const AIRealMatrix* matrix, ASInt32 options, AIRealRect* bounds) {
  if (!Ready()) return last_;
  return last_ = Art()->GetArtTransformBounds(art_, matrix, options, bounds);
}
// True needs both a successful call and a reported update, so false alone does not mean an error.
bool ZRW_AIArt::UpdateLink(bool force) {
  AIBoolean updated = false;
  if (!Ready()) return false;
  last_ = Art()->UpdateArtworkLink(art_, force, &updated);
  return !last_ && updated;
}
ASInt16 ZRW_AIArt::GetOrder(AIArtHandle other) {
  ASInt16 order = -1;
  if (!Ready()) return -1;
  last_ = Art()->GetArtOrder(art_, other, &order);
  return last_ ? -1 : order;
}
// The host answers this query with a bare yes or no and cannot report bad art that way, so
// validity is settled first. Missing or invalid art answers false with last_ set to 1.
bool ZRW_AIArt::HasFill() {
  if (!ReadyAndValid()) return false;
  return Art()->ArtHasFill(art_) != 0;
}
bool ZRW_AIArt::HasStroke() {
  if (!ReadyAndValid()) return false;
  return Art()->ArtHasStroke(art_) != 0;
}
bool ZRW_AIArt::HasEqualPaths(AIArtHandle other) {
  if (!ReadyAndValid()) return false;
  return Art()->ArtsHaveEqualPaths(art_, other) != 0;
}
bool ZRW_AIArt::IsStyledArt() {
  if (!ReadyAndValid()) return false;
  return Art()->IsArtStyledArt(art_) != 0;
}
// Reads the whole path style and hands out its fill part. The output is written only on success,
// and a null pointer is accepted from a caller who wants just the error.
ASErr ZRW_AIArt::GetFillStyle(AIFillStyle* fill) {
  AIPathStyle style{};
  AIBoolean advanced = false;
  if (!art_ || !PathStyles()) return last_ = 1;
  last_ = PathStyles()->GetPathStyle(art_, &style, &advanced);
  if (!last_ && fill) *fill = style.fill;
  return last_;
}
// The two outputs are independent: either pointer may be null, and neither is written on an error.
ASErr ZRW_AIArt::GetStrokeStyle(AIBoolean* strokePaint, AIStrokeStyle* stroke) {
  AIPathStyle style{};
  AIBoolean advanced = false;
  if (!art_ || !PathStyles()) return last_ = 1;
  last_ = PathStyles()->GetPathStyle(art_, &style, &advanced);
  if (!last_) {
    if (strokePaint) *strokePaint = style.strokePaint;
    if (stroke) *stroke = style.stroke;
  }
  return last_;
}
bool ZRW_AIArt::IsClipping() {
  if (!ReadyAndValid()) return false;
  return Art()->IsArtClipping(art_);
}
bool ZRW_AIArt::IsLayerGroup() {
  ASBoolean b = false;
  if (!Ready()) return false;
  last_ = Art()->IsArtLayerGroup(art_, &b);
  return !last_ && b;
}
ASErr ZRW_AIArt::SetName(const char* utf8) {
  if (!Ready()) return last_;
  return last_ = Art()->SetArtName(art_, ai::UnicodeString(utf8 ? utf8 : ""));
}
ASErr ZRW_AIArt::GetName(char* utf8, int capacity) {
  if (!Ready()) return last_;
  ai::UnicodeString name;
  ASBoolean isDefault = false;
  last_ = Art()->GetArtName(art_, name, &isDefault);
  // After a host error an empty name is converted, so a partly filled one does not reach the
  // caller. A failed conversion replaces the earlier code.
  if (!ZRW_HostNameToText(last_ ? ai::UnicodeString() : name, utf8, capacity)) last_ = kSPBadParameterError;
  return last_;
}
// Missing art and a host error count as visible. The host keeps the opposite bit, kArtHidden,
// which is why SetVisible passes its argument inverted.
bool ZRW_AIArt::IsVisible() {
  ASInt32 v = 0;
  if (!Ready()) return true;
  last_ = Art()->GetArtUserAttr(art_, kArtHidden, &v);
  return last_ || !(v & kArtHidden);
}
ASErr ZRW_AIArt::SetVisible(bool visible) { return SetUserAttr(kArtHidden, visible ? 0 : kArtHidden); }
bool ZRW_AIArt::IsLocked() { return (GetUserAttr(kArtLocked) & kArtLocked) != 0; }
ASErr ZRW_AIArt::SetLocked(bool locked) { return SetUserAttr(kArtLocked, locked ? kArtLocked : 0); }
bool ZRW_AIArt::IsSelected() {
  ASInt32 v = GetUserAttr(kArtSelected);
  return last_ == kNoErr && (v & kArtSelected);
}
// Sets this art first and then, with recursive, each child's whole subtree before the child's
// sibling is fetched. Without recursive only this art's attribute is written.
ASErr ZRW_AIArt::Select(bool selected, bool recursive) {
  SetUserAttr(kArtSelected, selected ? kArtSelected : 0);
  if (!recursive || !art_) return last_;
  for (AIArtHandle c = GetFirstChild(); c;) {
    ZRW_AIArt child(c);
    child.Select(selected, true);
    last_ = child.GetLastError();
    c = child.GetSibling();
  }
  return last_;
}
// Stops at the first unselected art in the subtree. Art without children is fully selected when it
// is selected itself.
bool ZRW_AIArt::IsFullySelected() {
  if (!IsSelected()) return false;
  for (AIArtHandle c = GetFirstChild(); c;) {
    ZRW_AIArt child(c);
    if (!child.IsFullySelected()) return false;
    c = child.GetSibling();
  }
  return true;
}

// The host's quick check comes first, as the search can visit the art of every layer. Invalid art
// answers false while last_ stays kNoErr, so callers must go by the result, as ReadyAndValid does.
bool ZRW_AIArt::IsValid(bool search) {
  if (!Ready()) return false;
  last_ = kNoErr;
  if (Art()->ValidArt(art_, true)) return true;
  if (!search) return false;
  // Art the host's own search does not reach (inside opacity masks, text frames, envelopes):
  // looked for below every top-level layer.
  ZRW_LayerWalker walker;
  for (AILayerHandle l = nullptr; walker.Next(&l);) {
    AIArtHandle first = nullptr;
    // A layer whose first art cannot be had is skipped, and the search goes on with the next.
    if (Art()->GetFirstArtOfLayer(l, &first) == kNoErr && first && Contains(first)) return true;
  }
  return false;
}

// Root itself counts as contained. art_ may be a stale handle, because it is only compared and not
// passed to the host, and this is what lets IsValid use the search. root does go to the iterator
// and must be valid.
bool ZRW_AIArt::Contains(AIArtHandle root) {
  if (!art_ || !root) return false;
  if (root == art_) return true;
  return Art() && FoundBelow(root, art_, 0);
}

ASErr ZRW_AIArt::GetTransformedBounds(const AIRealMatrix* matrix, ASInt32 options, AIRealRect* bounds) {
  if (!art_ || !Art()) return last_ = kZRW_Cant;
  if (!bounds) return last_ = kSPBadParameterError;
  // Without a matrix there is no corner to hold fixed, so one host call is enough.
  if (!matrix) return last_ = Art()->GetArtTransformBounds(art_, nullptr, options, bounds);
  AIRealRect plain{};
  if ((last_ = Art()->GetArtTransformBounds(art_, nullptr, options, &plain))) return last_;
  // p' = M (p - P) + P with P the bottom-left corner: the corner is the matrix's fixed point.
  const AIReal l = plain.left, b = plain.bottom;
  AIRealMatrix m = *matrix;
  m.tx = matrix->tx + l - (matrix->a * l + matrix->c * b);
  m.ty = matrix->ty + b - (matrix->b * l + matrix->d * b);
  return last_ = Art()->GetArtTransformBounds(art_, &m, options, bounds);
}

// Here and in the thin calls up to IsLockedInDocument, a missing suite is answered with a fixed
// code and last_ stays as it was, so the return value tells of that case and last_ does not.
ASErr ZRW_AIArt::CopyFillStyleIfEqualPaths(AIArtHandle source) {
  if (!art_ || !Art()) return kZRW_NoArt;
  return last_ = Art()->ArtCopyFillStyleIfEqualPaths(art_, source);
}
ASErr ZRW_AIArt::GetRotatedBounds(AIReal angle, ASInt32 flags, AIRealRect* bounds) {
  if (!art_ || !Art()) return 1;
  return last_ = Art()->GetArtRotatedBounds(art_, angle, flags, bounds);
}
ASErr ZRW_AIArt::GetLastChild(AIArtHandle* child) {
  if (!art_ || !Art()) return 1;
  return last_ = Art()->GetArtLastChild(art_, child);
}
ASErr ZRW_AIArt::ConvertPointTypeToAreaType(AIArtHandle* newArt) {
  if (!Art()) return 1;
  return last_ = Art()->ConvertPointTypeToAreaType(art_, newArt);
}
ASErr ZRW_AIArt::CountChildren(ASInt32* count) {
  if (!art_ || !Art()) return kZRW_NoArt;
  return last_ = Art()->CountArtChildren(art_, count);
}
ASErr ZRW_AIArt::IsVisibleInDocument(AIBoolean* visible) {
  if (!art_ || !Art()) return kZRW_NoArt;
  return last_ = Art()->IsArtVisibleInDocument(art_, visible);
}
ASErr ZRW_AIArt::IsLockedInDocument(AIBoolean* locked) {
  if (!art_ || !Art()) return kZRW_NoArt;
  return last_ = Art()->IsArtLockedInDocument(art_, locked);
}
AIArtHandle ZRW_AIArt::DuplicateAbove() {
  if (!Art()) return nullptr;
  return Art()->DuplicateArtAbove(art_);
}

// Without art or suite the blend getters answer fixed values, such as mode 0, opacity 1.0 and not
// isolated, and they do not touch last_. The setters then do nothing and return last_ unchanged.
ASInt32 ZRW_AIArt::GetBlendingMode() { return art_ && Blends() ? Blends()->GetBlendingMode(art_) : 0; }
AIReal ZRW_AIArt::GetOpacity() { return art_ && Blends() ? Blends()->GetOpacity(art_) : 1.0; }
ASErr ZRW_AIArt::SetOpacity(AIReal opacity) {
  return art_ && Blends() ? (last_ = Blends()->SetOpacity(art_, opacity)) : last_;
}
bool ZRW_AIArt::GetIsolated() { return art_ && Blends() && Blends()->GetIsolated(art_); }
ASErr ZRW_AIArt::SetIsolated(bool isolated) {
  return art_ && Blends() ? (last_ = Blends()->SetIsolated(art_, isolated)) : last_;
}
ASInt32 ZRW_AIArt::GetInheritedKnockout() { return art_ && Blends() ? Blends()->GetInheritedKnockout(art_) : 0; }
ASErr ZRW_AIArt::SetAlphaIsShape(bool alphaIsShape) {
  return art_ && Blends() ? (last_ = Blends()->SetAlphaIsShape(art_, alphaIsShape)) : last_;
}

// A zero-based position: art with two predecessors gives 2. For a layer's own group the preceding
// layers are counted instead of art.
int ZRW_AIArt::GetIndex() {
  if (!Ready()) return 0;
  int n = 0;
  if (IsLayerGroup()) {
    AILayerHandle l = nullptr;
    if (Art()->GetLayerOfArt(art_, &l) || !Layers()) return 0;
    for (AILayerHandle p = nullptr; Layers()->GetPrevLayer(l, &p) == kNoErr && p; l = p) ++n;
    return n;
  }
  // The loop condition makes the host call: each step back counts one, until the host reports an
  // error or no predecessor.
  for (AIArtHandle a = art_, p = nullptr; Art()->GetArtPriorSibling(a, &p) == kNoErr && p; a = p) ++n;
  return n;
}

// The art itself is counted too: the third of five objects gives 5. As it can stand anywhere in
// the list, the walk needs the first element before it counts forward.
int ZRW_AIArt::CountSiblings() {
  if (!Ready()) return 0;
  if (IsLayerGroup()) {
    AILayerHandle l = nullptr, parent = nullptr, first = nullptr;
    if (Art()->GetLayerOfArt(art_, &l) || !Layers()) return 0;
    // A nested layer is counted from its parent's first child, a top-level layer from the
    // document's first layer. If neither call yields a layer, first stays null and the count is 0.
    if (Layers()->GetLayerParent(l, &parent) == kNoErr && parent)
      Layers()->GetLayerFirstChild(parent, &first);
    else
      Layers()->GetFirstLayer(&first);
    int n = 0;
    for (AILayerHandle x = first; x; ++n) {
      AILayerHandle next = nullptr;
      // On an error next is reset, whatever the call left in it, so the walk ends; the current
      // layer is still counted.
      if (Layers()->GetNextLayerAtSameLevel(x, &next)) next = nullptr;
      x = next;
    }
    return n;
  }
  AIArtHandle first = art_;
  for (AIArtHandle p = nullptr; Art()->GetArtPriorSibling(first, &p) == kNoErr && p;) first = p;
  int n = 0;
  for (AIArtHandle a = first; a; ++n) {
    AIArtHandle next = nullptr;
    if (Art()->GetArtSibling(a, &next)) next = nullptr;
    a = next;
  }
  return n;
}

// Includes the art's following siblings, because Depth walks them as well. Missing art gives 0.
int ZRW_AIArt::GetDepth() { return Ready() ? Depth(art_, 0) : 0; }

ASErr ZRW_AIArt::GetVisibleBounds(AIRealRect* bounds, bool strokeOption) {
  if (!Ready() || !bounds) return 1;
  // Evaluate calls the math suite untested, so it must be there before the walk starts. The group
  // and path suites are tested where they are used, and without them the walk goes on.
  if (!sAIRealMathSuite) ZRW_AISuiteManager::Instance().Require(kAIRealMathSuite, -1);
  if (!sAIGroupSuite) ZRW_AISuiteManager::Instance().Require(kAIGroupSuite, -1);
  if (!sAIPathSuite) ZRW_AISuiteManager::Instance().Require(kAIPathSuite, -1);
  if (!sAIRealMathSuite) return 1;
  Eval e;
  // The kernel form always asks the host for untransformed bounds (it has no transformed
  // variant) and takes charts as other art.
  const bool chartsAreGroups = ZRW_GetFrameworkBuild() != ZRW_FrameworkBuild::kKernel;
  // bounds is written only on success. Art that yields only clips, or clips that do not overlap,
  // answers 1.
  if (!Evaluate(art_, nullptr, strokeOption ? 0x52 : 0x50, e, 0, chartsAreGroups) || !e.hasBounds || e.nothing)
    return 1;
  *bounds = e.bounds;
  return kNoErr;
}

ASErr ZRW_AIArt::GetTransformedVisibleBounds(const AIRealMatrix* matrix, AIRealRect* bounds, bool strokeOption,
                                             bool clipOnly) {
  // Works like GetVisibleBounds, but measures under the matrix and takes charts as groups in every
  // build. The matrix goes down to each leaf, so the union is made of transformed bounds, which
  // under a rotation can be tighter than turning one finished box.
  if (!Ready() || !bounds) return 1;
  if (!sAIRealMathSuite) ZRW_AISuiteManager::Instance().Require(kAIRealMathSuite, -1);
  if (!sAIGroupSuite) ZRW_AISuiteManager::Instance().Require(kAIGroupSuite, -1);
  if (!sAIPathSuite) ZRW_AISuiteManager::Instance().Require(kAIPathSuite, -1);
  if (!sAIRealMathSuite) return 1;
  Eval e;
  if (!Evaluate(art_, matrix, strokeOption ? 0x52 : 0x50, e, 0, true) || e.nothing) return 1;
  // Bounds of ordinary art come first. A clip alone is an answer only when the caller allows it
  // with clipOnly; otherwise it counts as no bounds.
  if (e.hasBounds)
    *bounds = e.bounds;
  else if (clipOnly && e.hasClip)
    *bounds = e.clip;
  else
    return 1;
  return kNoErr;
}

// ------------------------------------------------------------------ placed
namespace {
AIPlacedSuite* Placed() { return Suite(sAIPlacedSuite, kAIPlacedSuite); }
}  // namespace

ASErr ZRW_AIPlaced::GetFileSpecification(ai::FilePath& file) {
  if (!art_ || !Placed()) return last_ = 1;
  return last_ = Placed()->GetPlacedFileSpecification(art_, file);
}
ASErr ZRW_AIPlaced::GetFileSpecification(char* utf8, int capacity) {
  ai::FilePath f;
  // A host error returns before the conversion; otherwise last_ ends up with the conversion's
  // result.
  if (GetFileSpecification(f)) return last_;
  return last_ = ZRW_FilePathToText(f, utf8, capacity);
}
ASErr ZRW_AIPlaced::SetFileSpecification(const char* utf8) {
  if (!art_ || !Placed()) return last_ = 1;
  return last_ = Placed()->SetPlacedFileSpecification(art_, ai::FilePath(std::string(utf8 ? utf8 : "")));
}
ASErr ZRW_AIPlaced::GetMatrix(AIRealMatrix* m) {
  if (!art_ || !Placed()) return last_ = 1;
  return last_ = Placed()->GetPlacedMatrix(art_, m);
}
ASErr ZRW_AIPlaced::SetMatrix(const AIRealMatrix* m) {
  if (!art_ || !Placed()) return last_ = 1;
  return last_ = Placed()->SetPlacedMatrix(art_, m);
}
ASErr ZRW_AIPlaced::GetBoundingBox(AIRealRect* r) {
  if (!art_ || !Placed()) return last_ = 1;
  return last_ = Placed()->GetPlacedBoundingBox(art_, r);
}
ASInt16 ZRW_AIPlaced::GetPlacedType() {
  // Missing art also answers 1, so a caller who must tell this from a reported type 1 needs last_.
  ASInt16 t = 1;
  if (!art_ || !Placed()) {
    last_ = 1;
    return 1;
  }
  last_ = Placed()->GetPlacedType(art_, &t);
  return t;
}
AIArtHandle ZRW_AIPlaced::GetPlacedChild() {
  AIArtHandle c = nullptr;
  // IsValid rather than a plain null test, so that the host's check of the handle comes before the
  // call that uses it.
  if (!IsValid() || !Placed()) return nullptr;
  last_ = Placed()->GetPlacedChild(art_, &c);
  return last_ ? nullptr : c;
}
ASInt32 ZRW_AIPlaced::CountCustomColors() {
  ASInt32 n = 0;
  if (!IsValid() || !Placed()) return 0;
  last_ = Placed()->CountPlacedCustomColors(art_, &n);
  return last_ ? 0 : n;
}

ASErr ZRW_AIPlaced::GetNthPlacedCustomColorName(ASInt32 n, ai::UnicodeString& name) {
  // Invalid art has a code of its own, which callers can tell from the 1 of a missing suite.
  if (!IsValid()) return last_ = QXFourCC("!ART");
  if (!Placed()) return last_ = 1;
  return last_ = Placed()->GetNthPlacedCustomColorName(art_, n, name);
}
ASErr ZRW_AIPlaced::GetNthPlacedCustomColorName(ASInt32 n, char* utf8, int capacity) {
  // Emptied before anything can fail, so an early return still leaves a terminated text.
  if (utf8 && capacity > 0) utf8[0] = 0;
  ai::UnicodeString name;
  if (GetNthPlacedCustomColorName(n, name)) return last_;
  // A capacity below 2 must leave here: capacity - 2 in the last line is unsigned and would wrap
  // round to a huge limit.
  if (!utf8 || capacity < 2) return last_ = QXFourCC("SMAL");
  ZRW_HostNameToText(name, utf8, capacity);
  // The whole UTF-8 name is measured, not what reached the buffer. With capacity 10 a name of 8
  // bytes answers kNoErr and one of 9 answers "SMAL"; the conversion has run in both cases.
  return last_ = name.as_UTF8().size() > static_cast<size_t>(capacity) - 2 ? QXFourCC("SMAL") : kNoErr;
}
ASErr ZRW_AIPlaced::SetPlacedObject(AIArtHandle* group) {
  if (!art_ || !Placed()) return last_ = 1;
  // The host writes into a local, so after an error the caller gets null and no half-set handle.
  // group itself may be null.
  AIArtHandle g = nullptr;
  last_ = Placed()->SetPlacedObject(art_, &g);
  if (group) *group = last_ ? nullptr : g;
  return last_;
}
AIArtHandle ZRW_AIPlaced::MakePlacedObjectNative(bool askForParam) {
  if (!IsValid()) {
    last_ = QXFourCC("!ART");
    return nullptr;
  }
  if (!Placed()) {
    last_ = 1;
    return nullptr;
  }
  AIArtHandle native = nullptr;
  last_ = Placed()->MakePlacedObjectNative(art_, &native, askForParam);
  return last_ ? nullptr : native;
}
// Needs no art, so only the suite is tested. With a null utf8Path the request goes out with the
// file its caller put there; otherwise request.file points to the local path during the call,
// which replaces the caller's pointer.
ASErr ZRW_AIPlaced::ExecPlaceRequest(AIPlaceRequestData& request, const char* utf8Path) {
  if (!Placed()) return last_ = 1;
  if (!utf8Path) return last_ = Placed()->ExecPlaceRequest(&request);
  ai::FilePath path;
  ZRW_TextToFilePath(utf8Path, path);
  request.file = &path;
  last_ = Placed()->ExecPlaceRequest(&request);
  request.file = nullptr;  // the path lives only for the call
  return last_;
}

// Forwarders: without suite or art the last result, unchanged.
#define ZRW_PLACED_FORWARD(Params, Call, ...)         \
  ASErr ZRW_AIPlaced::Params {                        \
    if (!art_ || !Placed()) return last_;             \
    return last_ = Placed()->Call(art_, __VA_ARGS__); \
  }
// Each use gives the method's name with its parameters, the host call, and the arguments that
// follow art_.
ZRW_PLACED_FORWARD(GetPlaceOptions(ASInt32* method, ASInt32* alignment, AIBoolean* clip), GetPlaceOptions, method,
                   alignment, clip)
ZRW_PLACED_FORWARD(SetPlaceOptions(ASInt32 method, ASInt32 alignment, bool clip), SetPlaceOptions, method, alignment,
                   clip)
ZRW_PLACED_FORWARD(GetDimensions(AIRealPoint* size, AIRealRect* viewBounds, AIRealMatrix* viewMatrix),
                   GetPlacedDimensions, size, viewBounds, viewMatrix)
ZRW_PLACED_FORWARD(SetBoundingBox(const AIRealRect* box), SetPlacedBoundingBox, box)
ZRW_PLACED_FORWARD(GetPlacedRasterInfo(AIRasterRecord* info, AIBoolean* isRaster), GetPlacedRasterInfo, info, isRaster)
ZRW_PLACED_FORWARD(FileExists(AIBoolean* exists), GetPlacedFileExists, exists)
ZRW_PLACED_FORWARD(ConcatMatrix(const AIRealMatrix* m), ConcatPlacedMatrix, m)
#undef ZRW_PLACED_FORWARD

// ------------------------------------------------------------------ raster
ASErr ZRW_AIRaster::GetRasterInfo(AIRasterRecord* info) {
  // GetProcessInkUsage calls through sAIRasterSuite directly and relies on a successful call of
  // this method having loaded it.
  if (!sAIRasterSuite) ZRW_AISuiteManager::Instance().Require(kAIRasterSuite, -1);
  if (!art_ || !sAIRasterSuite) return last_ = 1;
  return last_ = sAIRasterSuite->GetRasterInfo(art_, info);
}

namespace {
AIRasterSuite* Rasters() { return Suite(sAIRasterSuite, kAIRasterSuite); }
}  // namespace

ASErr ZRW_AIRaster::SetRasterInfo(const AIRasterRecord* info) {
  if (!art_ || !Rasters()) return last_ = 1;
  return last_ = Rasters()->SetRasterInfo(art_, info);
}
ASErr ZRW_AIRaster::GetFileSpecification(ai::FilePath& file) {
  if (!art_ || !Rasters()) return last_ = 1;
  return last_ = Rasters()->GetRasterFileSpecification(art_, file);
}
ASErr ZRW_AIRaster::GetFileSpecification(char* utf8, int capacity) {
  ai::FilePath f;
  if (GetFileSpecification(f)) return last_;
  return last_ = ZRW_FilePathToText(f, utf8, capacity);
}
ASErr ZRW_AIRaster::SetFileSpecification(const ai::FilePath& file) {
  if (!art_ || !Rasters()) return last_ = 1;
  return last_ = Rasters()->SetRasterFileSpecification(art_, file);
}
// Converts the text and leaves the checks and last_ to the overload above.
ASErr ZRW_AIRaster::SetFileSpecification(const char* utf8) {
  ai::FilePath f;
  ZRW_TextToFilePath(utf8, f);
  return SetFileSpecification(f);
}
ASErr ZRW_AIRaster::GetMatrix(AIRealMatrix* m) {
  if (!art_ || !Rasters()) return last_ = 1;
  return last_ = Rasters()->GetRasterMatrix(art_, m);
}
ASErr ZRW_AIRaster::SetMatrix(const AIRealMatrix* m) {
  if (!art_ || !Rasters()) return last_ = 1;
  return last_ = Rasters()->SetRasterMatrix(art_, m);
}
ASErr ZRW_AIRaster::GetBoundingBox(AIRealRect* r) {
  if (!art_ || !Rasters()) return last_ = 1;
  return last_ = Rasters()->GetRasterBoundingBox(art_, r);
}
ASErr ZRW_AIRaster::SetBoundingBox(const AIRealRect* r) {
  if (!art_ || !Rasters()) return last_ = 1;
  return last_ = Rasters()->SetRasterBoundingBox(art_, r);
}
// artSlice picks the part of the raster and workSlice its place in workTile. GetProcessInkUsage
// makes the same host call for single rows.
ASErr ZRW_AIRaster::GetRasterTile(const AISlice* artSlice, AITile* workTile, const AISlice* workSlice) {
  if (!art_ || !Rasters()) return last_ = 1;
  return last_ = Rasters()->GetRasterTile(art_, artSlice, workTile, workSlice);
}
ASErr ZRW_AIRaster::SetRasterTile(const AISlice* artSlice, AITile* workTile, const AISlice* workSlice) {
  if (!art_ || !Rasters()) return last_ = 1;
  return last_ = Rasters()->SetRasterTile(art_, artSlice, workTile, workSlice);
}

// Forwarders: without suite or art the last result, unchanged.
#define ZRW_RASTER_FORWARD(Params, Call, ...)                        \
  ASErr ZRW_AIRaster::Params {                                       \
    if (!art_ || !Rasters()) return last_;                           \
    return last_ = Rasters()->Call(art_ __VA_OPT__(, ) __VA_ARGS__); \
  }
// __VA_OPT__ drops the comma when nothing follows art_, so Invert() and Embed() expand to calls
// with the art alone.
ZRW_RASTER_FORWARD(GetResolution(AIReal* hppi, AIReal* vppi), GetRasterResolution, hppi, vppi)
ZRW_RASTER_FORWARD(SetResolution(AIReal hppi, AIReal vppi), SetRasterResolution, hppi, vppi)
ZRW_RASTER_FORWARD(GetDimensions(ASInt32* width, ASInt32* height), GetRasterDimensions, width, height)
ZRW_RASTER_FORWARD(CountChannels(ASInt32* channels), CountRasterChannels, channels)
ZRW_RASTER_FORWARD(IsChannelEmpty(ASInt32 channel, AIBoolean* empty), IsRasterChannelEmpty, channel, empty)
ZRW_RASTER_FORWARD(GetChannelRange(ASInt32 channel, ASUInt8* low, ASUInt8* high), GetRasterChannelRange, channel, low,
                   high)
ZRW_RASTER_FORWARD(FillChannel(ASInt32 channel, ASUInt8 value), FillRasterChannel, channel, value)
ZRW_RASTER_FORWARD(Invert(), InvertRaster)
ZRW_RASTER_FORWARD(IsLinked(AIBoolean* linked), IsRasterLinked, linked)
ZRW_RASTER_FORWARD(Embed(), EmbedRaster)
#undef ZRW_RASTER_FORWARD

ASErr ZRW_AIRaster::GetProcessInkUsage(int* cyan, int* magenta, int* yellow, int* black, uint32_t* mask,
                                       bool* noProcessInk) {
  // The channels that carry cyan, magenta, yellow and black, in this order, with -1 for an ink
  // without one. The colour space fills them in first; then those channels are read until a
  // nonzero byte turns up, and the inks found make up the mask.
  int ch[4] = {-1, -1, -1, -1};
  // All bits set reads as all four inks in use, which holds until the pixels have been looked at.
  uint32_t m = 0xFFFFFFFFu;
  // Writes the current state to the pointers that are not null. It runs once before anything can
  // fail, so an early error leaves -1 and the full mask in the outputs, and again when the result
  // is ready.
  auto put = [&] {
    if (cyan) *cyan = ch[0];
    if (magenta) *magenta = ch[1];
    if (yellow) *yellow = ch[2];
    if (black) *black = ch[3];
    if (mask) *mask = m;
  };
  if (noProcessInk) *noProcessInk = false;
  put();
  AIRasterRecord info{};
  if (ASErr e = GetRasterInfo(&info)) return e;
  // With the alpha flag masked out, one comparison serves a colour space with and without alpha.
  const int space = info.colorSpace & ~kColorSpaceHasAlpha;
  const bool alpha = (info.colorSpace & kColorSpaceHasAlpha) != 0;
  int channels = 0;
  if (space == kGrayColorSpace) {
    // A grey image is taken as black ink without reading its pixels. Alpha takes channel 0, so
    // grey is then channel 1.
    ch[3] = alpha ? 1 : 0;
    m = 0x000000FF;
    put();
    return kNoErr;
  }
  if (space == kCMYKColorSpace) {
    ch[0] = 0;
    ch[1] = 1;
    ch[2] = 2;
    ch[3] = 3;
    channels = 4;
  } else if (space == kSeparationColorSpace || space == kNChannelColorSpace) {
    if (!sAIColorSpaceSuite) ZRW_AISuiteManager::Instance().Require(kAIColorSpaceSuite, -1);
    AIColorSpaceHandle cs = nullptr;
    ASInt32 count = 0;
    if (!sAIColorSpaceSuite || sAIRasterSuite->GetColorSpaceInfo(art_, &cs) ||
        sAIColorSpaceSuite->CountColorants(cs, &count))
      return last_ = kZRW_NoChannels;
    // The count comes from the host and sets the number of loop passes, so values outside 0 to 64
    // are refused first.
    if (count < 0 || count > 64) return last_ = kZRW_NoChannels;
    channels = count;
    // Colorants are matched by exact name, with Gray standing for black; other names leave ch
    // alone. A first colorant named Black beside one of another name gives ch[3] = 0 and -1 for
    // the rest. A name that cannot be read is passed over.
    for (ASInt32 i = 0; i < count; ++i) {
      ai::UnicodeString n;
      char name[256];
      if (sAIColorSpaceSuite->GetNthColorantName(cs, i, n) || !ZRW_HostNameToText(n, name, sizeof name)) continue;
      if (!std::strcmp(name, "Cyan"))
        ch[0] = i;
      else if (!std::strcmp(name, "Magenta"))
        ch[1] = i;
      else if (!std::strcmp(name, "Yellow"))
        ch[2] = i;
      else if (!std::strcmp(name, "Black") || !std::strcmp(name, "Gray"))
        ch[3] = i;
    }
  } else if (space == kIndexedColorSpace) {
    // Pixels of an indexed image are positions in a table, so a nonzero byte would say nothing
    // about ink.
    return last_ = kZRW_Indexed;
  } else {
    return last_ = kZRW_NotProcessSpace;
  }
  // Alpha comes first and pushes the colorants up by one: CMYK channels 0 to 3 become 1 to 4, with
  // 5 channels in all. An ink without a channel must stay at -1, hence the test.
  if (alpha) {
    for (int& c : ch)
      if (c >= 0) ++c;
    ++channels;
  }
  if (channels == 0) {
    put();
    return last_ = kZRW_NoChannels;
  }
  const long width = long(info.bounds.right) - info.bounds.left, height = long(info.bounds.bottom) - info.bounds.top;
  // From here on the mask starts empty, and a byte of it is set only when ink is found.
  m = 0;
  // One row of one channel at a time; the width is the host's, bounded before allocating.
  if (width > 0 && height > 0 && width <= (1L << 24)) {
    std::vector<unsigned char> row(static_cast<size_t>(width));
    // One byte per ink, from cyan at the top to black at the bottom: ink in cyan and black alone
    // gives 0xFF0000FF.
    static const uint32_t kBits[4] = {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    for (int k = 0; k < 4; ++k) {
      // An ink without a channel is not read and its byte stays 0.
      if (ch[k] < 0 || ch[k] >= channels) continue;
      for (long y = 0; y < height; ++y) {
        // The art slice is row y over the full width and the one channel ch[k]. The work slice
        // maps it to row 0, channel 0 of the tile, so each pass reuses the same buffer.
        AISlice art{static_cast<ASInt32>(y),     0,     static_cast<ASInt32>(y + 1),
                    static_cast<ASInt32>(width), ch[k], ch[k] + 1};
        AISlice work{0, 0, 1, static_cast<ASInt32>(width), 0, 1};
        AITile tile{};
        tile.data = row.data();
        tile.bounds = {0, 0, static_cast<ASInt32>(width), 1};
        // One byte per pixel and no padding: the row fills the buffer exactly, so the test below
        // can run over all of it.
        tile.rowBytes = static_cast<ASInt32>(width);
        tile.colBytes = 1;
        tile.planeBytes = 0;
        tile.channelInterleave[0].front = 0;
        if (sAIRasterSuite->GetRasterTile(art_, &art, &tile, &work)) break;
        bool ink = false;
        for (unsigned char b : row) ink = ink || b != 0;
        // The first inked row settles the channel, and the remaining rows need not be read.
        if (ink) {
          m |= kBits[k];
          break;
        }
      }
    }
  }
  // Only a plain N-channel image (no alpha) may use no process ink at all and still report it.
  if (m == 0 && info.colorSpace != kNChannelColorSpace) {
    // No ink found is reported as the full mask together with the flag, so callers must look at
    // noProcessInk before they read the mask as four inks in use.
    m = 0xFFFFFFFFu;
    if (noProcessInk) *noProcessInk = true;
  }
  put();
  return last_ = kNoErr;
}

// ------------------------------------------------------------------ layers
ZRW_AILayer::ZRW_AILayer(const char* utf8Title) {
  if (!Layers()) {
    last_ = 1;
    return;
  }
  // Looks up an existing layer and creates none. Without a match the handle is null and later
  // calls stop in Ready.
  last_ = Layers()->GetLayerByTitle(&layer_, ai::UnicodeString(utf8Title ? utf8Title : ""));
  if (last_) layer_ = nullptr;
}
// A failed creation leaves no layer and the host's error (1 without the suite).
ZRW_AILayer::ZRW_AILayer(AILayerHandle relative, ASInt16 paintOrder) {
  if (!Layers()) {
    last_ = 1;
    return;
  }
  last_ = Layers()->InsertLayer(relative, paintOrder, &layer_);
  if (last_) layer_ = nullptr;
}
ZRW_AILayer::ZRW_AILayer(AIArtHandle art, ASInt16 paintOrder) {
  if (!Layers()) {
    last_ = 1;
    return;
  }
  last_ = Layers()->InsertLayerAtArt(art, paintOrder, &layer_);
  if (last_) layer_ = nullptr;
}
// The same gate as for art: a false answer has put 1 in last_, which the methods below then
// return.
bool ZRW_AILayer::Ready() {
  if (layer_ && Layers()) return true;
  last_ = 1;
  return false;
}
ASErr ZRW_AILayer::SetCurrent() { return Ready() ? (last_ = Layers()->SetCurrentLayer(layer_)) : last_; }
AILayerHandle ZRW_AILayer::GetNext() {
  AILayerHandle n = nullptr;
  if (!Ready()) return nullptr;
  last_ = Layers()->GetNextLayer(layer_, &n);
  return last_ ? nullptr : n;
}
// The handle is given up even when the host reports an error, so later calls on this wrapper count
// as having no layer.
ASErr ZRW_AILayer::Delete() {
  if (!Ready()) return last_;
  last_ = Layers()->DeleteLayer(layer_);
  layer_ = nullptr;
  return last_;
}
// The title is converted only after a successful read, so on a host error utf8 is not written. A
// failed conversion has its own code.
ASErr ZRW_AILayer::GetTitle(char* utf8, int capacity) {
  if (!Ready()) return last_;
  ai::UnicodeString t;
  last_ = Layers()->GetLayerTitle(layer_, t);
  if (!last_ && !ZRW_HostNameToText(t, utf8, capacity)) last_ = kSPBadParameterError;
  return last_;
}
ASErr ZRW_AILayer::SetTitle(const char* utf8) {
  return Ready() ? (last_ = Layers()->SetLayerTitle(layer_, ai::UnicodeString(utf8 ? utf8 : ""))) : last_;
}
// The handle is checked as a layer, but the art suite does the selecting, so both suites are
// needed.
ASErr ZRW_AILayer::SelectNamedArt(const ai::UnicodeString& name, bool deselectOthers) {
  if (!Ready() || !Art()) return last_;
  return last_ = Art()->SelectNamedArtOfLayer(layer_, name, deselectOthers);
}
ASErr ZRW_AILayer::SelectNamedArt(const char* name, bool deselectOthers) {
  return SelectNamedArt(ai::UnicodeString(name ? name : ""), deselectOthers);
}
// The queries made with this macro answer true when the layer is missing or the host fails; those
// of the next macro answer false. last_ tells a fallback from a real answer.
#define ZRW_LAYER_FLAG(Name, Call)      \
  bool ZRW_AILayer::Name() {            \
    AIBoolean b = true;                 \
    if (!Ready()) return true;          \
    last_ = Layers()->Call(layer_, &b); \
    return last_ ? true : b != 0;       \
  }
ZRW_LAYER_FLAG(IsVisible, GetLayerVisible)
ZRW_LAYER_FLAG(IsEditable, GetLayerEditable)
ZRW_LAYER_FLAG(IsPrinted, GetLayerPrinted)
ZRW_LAYER_FLAG(IsPreview, GetLayerPreview)
#undef ZRW_LAYER_FLAG
#define ZRW_LAYER_PROPERTY(Name, Call)  \
  bool ZRW_AILayer::Name() {            \
    AIBoolean b = false;                \
    if (!Ready()) return false;         \
    last_ = Layers()->Call(layer_, &b); \
    return !last_ && b != 0;            \
  }
ZRW_LAYER_PROPERTY(IsDimPlacedImages, GetLayerDimPlacedImages)
ZRW_LAYER_PROPERTY(IsSelected, GetLayerSelected)
ZRW_LAYER_PROPERTY(HasArt, LayerHasArt)
ZRW_LAYER_PROPERTY(HasSelectedArt, LayerHasSelectedArt)
ZRW_LAYER_PROPERTY(IsTemplate, GetLayerIsTemplate)
#undef ZRW_LAYER_PROPERTY
#define ZRW_LAYER_SETTER(Name, Call) \
  ASErr ZRW_AILayer::Name(bool on) { return Ready() ? (last_ = Layers()->Call(layer_, on)) : last_; }
ZRW_LAYER_SETTER(SetVisible, SetLayerVisible)
ZRW_LAYER_SETTER(SetPreview, SetLayerPreview)
ZRW_LAYER_SETTER(SetEditable, SetLayerEditable)
ZRW_LAYER_SETTER(SetPrinted, SetLayerPrinted)
ZRW_LAYER_SETTER(SetDimPlacedImages, SetLayerDimPlacedImages)
ZRW_LAYER_SETTER(SetSelected, SetLayerSelected)
ZRW_LAYER_SETTER(SetTemplate, SetLayerIsTemplate)
#undef ZRW_LAYER_SETTER
ASErr ZRW_AILayer::GetColor(ASUInt16 rgb[3]) {
  // A null array is refused first, whether or not there is a layer, because the host call takes
  // the pointer as it is.
  if (!rgb) return last_ = kSPBadParameterError;
  return Ready() ? (last_ = Layers()->GetLayerColor(layer_, rgb)) : last_;
}
ASErr ZRW_AILayer::SetColor(const ASUInt16 rgb[3]) {
  if (!rgb) return last_ = kSPBadParameterError;
  return Ready() ? (last_ = Layers()->SetLayerColor(layer_, rgb)) : last_;
}
// 0 is also the answer on a failure, so last_ decides whether it is a real percentage.
ASInt32 ZRW_AILayer::GetDimmedPercent() {
  ASInt32 percent = 0;
  if (!Ready()) return 0;
  last_ = Layers()->GetLayerDimmedPercent(layer_, &percent);
  return last_ ? 0 : percent;
}
ASErr ZRW_AILayer::SetDimmedPercent(ASInt32 percent) {
  return Ready() ? (last_ = Layers()->SetLayerDimmedPercent(layer_, percent)) : last_;
}
ASErr ZRW_AILayer::DeselectArt() { return Ready() ? (last_ = Layers()->DeselectArtOnLayer(layer_)) : last_; }
ASErr ZRW_AILayer::SelectArt() { return Ready() ? (last_ = Layers()->SelectArtOnLayer(layer_)) : last_; }
// Null is the answer both on an error and when the host finds no such layer; last_ holds its code.
#define ZRW_LAYER_NEIGHBOUR(Name, Call) \
  AILayerHandle ZRW_AILayer::Name() {   \
    AILayerHandle n = nullptr;          \
    if (!Ready()) return nullptr;       \
    last_ = Layers()->Call(layer_, &n); \
    return last_ ? nullptr : n;         \
  }
ZRW_LAYER_NEIGHBOUR(GetPrev, GetPrevLayer)
ZRW_LAYER_NEIGHBOUR(GetFirstChild, GetLayerFirstChild)
ZRW_LAYER_NEIGHBOUR(GetParent, GetLayerParent)
ZRW_LAYER_NEIGHBOUR(GetNextPreorder, GetNextPreorderLayer)
ZRW_LAYER_NEIGHBOUR(GetNextAtSameLevel, GetNextLayerAtSameLevel)
ZRW_LAYER_NEIGHBOUR(GetPrevAtSameLevel, GetPrevLayerAtSameLevel)
#undef ZRW_LAYER_NEIGHBOUR
AIArtHandle ZRW_AILayer::GetFirstArt() {
  AIArtHandle a = nullptr;
  if (!Ready() || !Art()) return nullptr;
  last_ = Art()->GetFirstArtOfLayer(layer_, &a);
  return last_ ? nullptr : a;
}
// Covers the layer's first art and the siblings after it, as Depth walks both; a layer without art
// gives 0. The depth is taken through a temporary wrapper, so last_ here still tells about
// fetching the first art.
int ZRW_AILayer::GetArtDepth() {
  AIArtHandle a = GetFirstArt();
  return a ? ZRW_AIArt(a).GetDepth() : 0;
}

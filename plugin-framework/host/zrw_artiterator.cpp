/*
 * Flattens host artwork into a list of art handles, in depth-first order, and hands them out one
 * at a time. The layer walker steps through the document's layers and passes those that fit two
 * bit masks and an optional filter. The art iterator starts from one layer's first art or, without
 * one, from the layers the walker passes; Visit decides by art type and option bits whether to
 * list an art, enter it or both, and Record applies the art masks and filter. The list is built
 * once, on the first read, so masks and options must be set before that.
 */
#include "zrw_artiterator.h"

#include <algorithm>

#include "zrw_aisuitemanager.h"

namespace {

// Takes the global suite pointer by reference and returns it as it stands after Require, so the
// result can still be null and callers test it before use.
template <class S>
S* Suite(S*& var, const char* name) {
  if (!var) ZRW_AISuiteManager::Instance().Require(name, -1);
  return var;
}
AIArtSuite* Art() { return Suite(sAIArtSuite, kAIArtSuite); }
AILayerSuite* Layers() { return Suite(sAILayerSuite, kAILayerSuite); }

constexpr uint32_t kArtAttributeBits = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x1000;

// The art the host derives from the appearance, when it exists and differs from the art.
AIArtHandle StyledArt(AIArtHandle art) {
  // Art that is itself styled art is turned away here, so visiting a styled result does not ask
  // for a further styled version of it.
  if (!Suite(sAIArtStyleSuite, kAIArtStyleSuite) || Art()->IsArtStyledArt(art)) return nullptr;
  AIArtHandle s = nullptr;
  if (sAIArtStyleSuite->GetStyledArt(art, &s) || s == art) return nullptr;
  return s;
}

bool IsGuide(AIArtHandle art, ASInt16 type) {
  if (!Suite(sAIPathSuite, kAIPathSuite)) return false;
  // A compound path is a guide when its innermost first path is.
  for (int depth = 0; type == kCompoundPathArt && depth < kZRW_MaxArtDepth; ++depth) {
    AIArtHandle child = nullptr;
    // Both art and type move down one level per turn, so a path two compounds deep is reached
    // after two turns. A failed read or an empty compound counts as no guide.
    if (Art()->GetArtFirstChild(art, &child) || !child || Art()->GetArtType(child, &type)) return false;
    art = child;
  }
  AIBoolean guide = false;
  return type == kPathArt && sAIPathSuite->GetPathIsGuide(art, &guide) == kNoErr && guide;
}

// The art of the pattern that fills a path, when its fill is a pattern that has art.
AIArtHandle PatternFillArt(AIArtHandle path) {
  if (!Suite(sAIPathStyleSuite, kAIPathStyleSuite) || !Suite(sAIPatternSuite, kAIPatternSuite)) return nullptr;
  AIPathStyle style{};
  AIBoolean advanced = false;
  // An unpainted fill is refused even if its colour still names a pattern.
  if (sAIPathStyleSuite->GetPathStyle(path, &style, &advanced) || !style.fillPaint ||
      style.fill.color.kind != kPattern || !style.fill.color.c.p.pattern)
    return nullptr;
  AIArtHandle art = nullptr;
  if (sAIPatternSuite->GetPatternArt(style.fill.color.c.p.pattern, &art)) return nullptr;
  return art;
}

}  // namespace

uint32_t ZRW_LayerWalker::Properties(AILayerHandle l) {
  struct Prop {
    uint32_t bit;
    AIErr (*AILayerSuite::*get)(AILayerHandle, AIBoolean*);
    // The answer used when the host cannot be asked: the first four properties then count as set,
    // the others as clear.
    bool failed;
  };
  static const Prop kProps[] = {
      {0x1, &AILayerSuite::GetLayerVisible, true},           {0x2, &AILayerSuite::GetLayerPreview, true},
      {0x4, &AILayerSuite::GetLayerEditable, true},          {0x8, &AILayerSuite::GetLayerPrinted, true},
      {0x20, &AILayerSuite::GetLayerSelected, false},        {0x40, &AILayerSuite::LayerHasArt, false},
      {0x80, &AILayerSuite::LayerHasSelectedArt, false},     {0x100, &AILayerSuite::GetLayerIsTemplate, false},
      {0x200, &AILayerSuite::GetLayerDimPlacedImages, false}};
  uint32_t bits = 0;
  for (const Prop& p : kProps) {
    AIBoolean v = false;
    bool value = (Layers() && (Layers()->*p.get)(l, &v) == kNoErr) ? v != 0 : p.failed;
    if (value) bits |= p.bit;
  }
  return bits;
}

bool ZRW_LayerWalker::Next(AILayerHandle* layer) {
  if (layer) *layer = nullptr;
  if (!Layers()) return false;
  for (;;) {
    AILayerHandle next = nullptr;
    ASErr e = started_ ? Layers()->GetNextLayer(current_, &next) : Layers()->GetNthLayer(0, &next);
    started_ = true;
    if (e || !next) return false;
    current_ = next;
    // 0x10 is missing from 0x3EF because Properties never sets it; masking must_ as well keeps
    // that bit from rejecting every layer. With must_ 0x5 and mustNot_ 0x20, a layer with 0x4F
    // passes and one with 0x6F does not.
    uint32_t props = Properties(next) & 0x3EF;
    bool pass = (props & must_ & 0x3EF) == (must_ & 0x3EF) && (props & mustNot_ & 0x3EF) == 0;
    if (pass && filter_) pass = filter_(next) != 0;
    if (pass) {
      if (layer) *layer = next;
      return true;
    }
  }
}

bool ZRW_LayerWalker::NextLayer(ZRW_AILayer& layer) {
  AILayerHandle l = nullptr;
  bool ok = Next(&l);
  layer = ZRW_AILayer(l);
  return ok;
}

ZRW_ArtIterator::ZRW_ArtIterator(AILayerHandle layer) {
  // Once root_ is set, Collect visits that art alone and the layer masks and filter play no part.
  if (layer && Art()) Art()->GetFirstArtOfLayer(layer, &root_);
}

int ZRW_ArtIterator::SetLayerMasks(uint32_t must, uint32_t mustNot) {
  // The setters return 1 and change nothing once the list exists, since it would no longer match
  // them.
  if (collected_) return 1;
  layerMust_ = must;
  layerMustNot_ = mustNot;
  return 0;
}
int ZRW_ArtIterator::SetArtMasks(uint32_t must, uint32_t mustNot) {
  if (collected_) return 1;
  artMust_ = must;
  artMustNot_ = mustNot;
  return 0;
}
int ZRW_ArtIterator::SetOptions(uint32_t options) {
  if (collected_) return 1;
  // 0x400 on its own is a shorthand for a whole set of expansions that includes 0x400 itself;
  // combined with any other bit, as in 0x420, it is taken literally.
  options_ = options == 0x400 ? 0x47DB : options;
  return 0;
}
int ZRW_ArtIterator::ClearOptions(uint32_t bits) {
  if (collected_) return 1;
  options_ &= ~bits;
  return 0;
}

void ZRW_ArtIterator::Collect() {
  if (collected_) return;
  // Set before the work starts, so even a collection that finds nothing is not repeated.
  collected_ = true;
  list_.clear();
  cursor_ = 0;
  if (!Art()) return;
  if (root_) {
    Visit(root_, 0);
    return;
  }
  ZRW_LayerWalker walker(layerMust_, layerMustNot_);
  walker.SetFilter(layerFilter_);
  for (AILayerHandle l = nullptr; walker.Next(&l);) {
    AIArtHandle first = nullptr;
    if (Art()->GetFirstArtOfLayer(l, &first) == kNoErr && first) Visit(first, 0);
  }
}

void ZRW_ArtIterator::Record(AIArtHandle art) {
  ASInt32 attrs = 0;
  uint32_t must = artMust_ & kArtAttributeBits, mustNot = artMustNot_ & kArtAttributeBits;
  // The host is asked only when a mask has a relevant bit; art whose attributes cannot be read is
  // then left out.
  if ((must | mustNot) && Art()->GetArtUserAttr(art, static_cast<ASInt32>(must | mustNot), &attrs)) return;
  uint32_t a = static_cast<uint32_t>(attrs);
  if ((a & must) != must || (a & mustNot) != 0) return;
  if (artFilter_ && !artFilter_(art, artFilterData_)) return;
  list_.push_back(art);
}

void ZRW_ArtIterator::VisitChildren(AIArtHandle art, int depth) {
  AIArtHandle child = nullptr;
  if (Art()->GetArtFirstChild(art, &child)) return;
  while (child) {
    Visit(child, depth + 1);
    AIArtHandle next = nullptr;
    if (Art()->GetArtSibling(child, &next)) return;
    child = next;
  }
}

void ZRW_ArtIterator::Visit(AIArtHandle art, int depth) {
  // Styled, pattern, symbol and placed art all add to the depth, so the limit also ends a chain of
  // expansions that leads back to itself.
  if (!art || depth > kZRW_MaxArtDepth) return;
  ASInt16 type = kUnknownArt;
  ASInt32 attrs = 0;
  if (Art()->GetArtType(art, &type)) return;
  Art()->GetArtUserAttr(art, kArtLocked | kArtHidden, &attrs);
  // Barring stops the descent only: a hidden group can still be listed itself, as the masks in
  // Record decide that separately.
  const bool barred = ((options_ & 0x800) && (attrs & kArtHidden)) || ((options_ & 0x1000) && (attrs & kArtLocked));
  const bool listContainers = (options_ & 0x400) != 0;
  if ((options_ & 0x20) && (type == kPathArt || type == kCompoundPathArt) && IsGuide(art, type)) return;
  switch (type) {
    case kUnknownArt:
      if ((options_ & 0x4000) && Art()->ArtHasChildren(art)) VisitChildren(art, depth);
      return;
    case kGroupArt:
    case kChartArt: {
      AIArtHandle parent = nullptr;
      // With 0x4, a group that has a parent is listed whole and its content is not walked. The
      // root is exempt, otherwise nothing below it would be reached.
      if ((options_ & 0x4) && art != root_ && Art()->GetArtParent(art, &parent) == kNoErr && parent) {
        Record(art);
        return;
      }
      if (listContainers || (options_ & 0x20000)) Record(art);
      if (barred) return;
      // Styled art takes the place of the children; visiting both would list the same artwork in
      // two forms.
      AIArtHandle styled = (options_ & 0x40) ? StyledArt(art) : nullptr;
      if (styled)
        Visit(styled, depth + 1);
      else
        VisitChildren(art, depth);
      return;
    }
    case kPathArt:
    case kCompoundPathArt: {
      // Keeps a path from being listed twice when several options apply. With 0x640, a path with
      // styled art and a pattern fill is listed once, then its styled art is visited, then the
      // pattern art.
      bool recorded = false;
      if (options_ & 0x40) {
        if (AIArtHandle styled = StyledArt(art)) {
          if (listContainers) {
            Record(art);
            recorded = true;
          }
          if (!barred) Visit(styled, depth + 1);
        } else {
          Record(art);
          recorded = true;
        }
      }
      if (type == kPathArt) {
        // The art of the pattern that fills the path.
        if (options_ & 0x200) {
          if (AIArtHandle pattern = PatternFillArt(art)) {
            if (listContainers && !recorded) Record(art);
            if (!barred) Visit(pattern, depth + 1);
            return;
          }
          if (!recorded) Record(art);
          return;
        }
        // With 0x40 set, the block above has already dealt with the path.
        if (!(options_ & 0x40)) Record(art);
        return;
      }
      if (options_ & 0x2) {
        if (listContainers && !recorded) Record(art);
        if (!barred) VisitChildren(art, depth);
        return;
      }
      if (!recorded) Record(art);
      return;
    }
    case kPlacedArt:
      if (options_ & 0x80) {
        if (listContainers) Record(art);
        AIArtHandle child = nullptr;
        if (!barred && Suite(sAIPlacedSuite, kAIPlacedSuite) && sAIPlacedSuite->GetPlacedChild(art, &child) == kNoErr &&
            child)
          Visit(child, depth + 1);
        return;
      }
      Record(art);
      return;
    case kPluginArt: {
      const bool isStyled = Art()->IsArtStyledArt(art) != 0;
      // Without 0x10, plug-in art is opened only if 0x40 is set and it is styled art; otherwise it
      // is listed as a single item.
      if (!(options_ & 0x10) && !((options_ & 0x40) && isStyled)) {
        Record(art);
        return;
      }
      AIArtHandle expanded = nullptr;
      if (options_ & 0x40) expanded = StyledArt(art);
      if (!expanded && Suite(sAIPluginGroupSuite, kAIPluginGroupSuite)) {
        // Fallback when no styled art was found: the result art, or the edit art if 0x2000 is set
        // without 0x40.
        AIArtHandle a = nullptr;
        AIErr e = (!(options_ & 0x40) && (options_ & 0x2000)) ? sAIPluginGroupSuite->GetPluginArtEditArt(art, &a)
                                                              : sAIPluginGroupSuite->GetPluginArtResultArt(art, &a);
        if (e == kNoErr) expanded = a;
      }
      if (expanded) {
        if (listContainers) Record(art);
        if (!barred) Visit(expanded, depth + 1);
      }
      // An envelope's object (the art it distorts) is entered as well.
      if ((options_ & 0x10000) && Suite(sAIEnvelopeSuite, kAIEnvelopeSuite) && sAIEnvelopeSuite->IsEnvelope(art)) {
        AIArtHandle object = nullptr;
        if (sAIEnvelopeSuite->GetEnvelopeObject(art, &object) == kNoErr && object && !barred) Visit(object, depth + 1);
      }
      return;
    }
    case kSymbolArt:
      if (options_ & 0x100) {
        AIArtHandle definition = nullptr;
        AIPatternHandle symbol = nullptr;
        if (Suite(sAISymbolSuite, kAISymbolSuite) &&
            sAISymbolSuite->GetSymbolPatternOfSymbolArt(art, &symbol) == kNoErr && symbol &&
            sAISymbolSuite->GetSymbolPatternArt(symbol, &definition) != kNoErr)
          definition = nullptr;
        if (listContainers) Record(art);
        if (!barred && definition) Visit(definition, depth + 1);
        return;
      }
      Record(art);
      return;
    case kTextFrameArt:
    case kForeignArt: {
      // Text frames have their own bit for expansion, while foreign art shares 0x40 with paths and
      // groups.
      uint32_t bit = type == kTextFrameArt ? 0x8000 : 0x40;
      AIArtHandle styled = (options_ & bit) ? StyledArt(art) : nullptr;
      if (styled) {
        if (listContainers) Record(art);
        if (!barred) Visit(styled, depth + 1);
        return;
      }
      Record(art);
      return;
    }
    default:
      Record(art);
      return;
  }
}

bool ZRW_ArtIterator::Next(AIArtHandle* art) {
  Collect();
  // Counts calls, even those past the end, whereas cursor_ stops at the list's size: after a
  // Rewind, three calls on a list of two leave position_ at 3 and cursor_ at 2.
  ++position_;
  if (cursor_ >= list_.size()) {
    if (art) *art = nullptr;
    return false;
  }
  if (art) *art = list_[cursor_];
  ++cursor_;
  return true;
}

bool ZRW_ArtIterator::NextArt(ZRW_AIArt& art) {
  AIArtHandle a = nullptr;
  bool ok = Next(&a);
  art = ZRW_AIArt(a);
  return ok;
}

// Gives the art the following Next will return, without moving cursor_ or position_.
bool ZRW_ArtIterator::Peek(AIArtHandle* art) {
  Collect();
  bool ok = cursor_ < list_.size();
  if (art) *art = ok ? list_[cursor_] : nullptr;
  return ok;
}

int ZRW_ArtIterator::GetPosition() {
  Collect();
  return position_;
}
int ZRW_ArtIterator::GetCount() {
  Collect();
  return static_cast<int>(list_.size());
}
// Restarts the reading only; the list is kept, so later changes to the artwork do not show and the
// setters stay locked.
void ZRW_ArtIterator::Rewind() {
  position_ = 0;
  cursor_ = 0;
}

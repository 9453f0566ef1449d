// The in-memory document: tree operations shared by the suites and the builder API.
#include "qxhost/document.h"

#include "host_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace qxhost {

// ------------------------------------------------------------------ dictionary values
Entry* newEntry(AIEntryType t) {
  auto* e = new Entry;
  e->type = t;
  return e;
}
// A null pointer is accepted here and in the other addRef and release overloads, so callers can
// pass optional dict and array fields straight in.
void addRef(Entry* e) {
  if (e) ++e->refs;
}
// Gives back one reference and destroys the entry once the count reaches zero. Nested dictionaries
// and arrays are released in turn, so dropping the last reference to an outer entry can take down
// a whole tree of values. The uid object is only uncounted here, not deleted, and its count stops
// at zero.
void release(Entry* e) {
  if (!e || --e->refs > 0) return;
  if (e->uid && e->uid->refs > 0) --e->uid->refs;
  release(e->dict);
  release(e->array);
  delete e;  // art of an ArtType entry belongs to its document's arena
}
Dict* newDict() { return new Dict; }
void addRef(Dict* d) {
  if (d) ++d->refs;
}
// The last release gives back one reference on each stored entry. An entry that someone else has
// also counted therefore outlives the dictionary.
void release(Dict* d) {
  if (!d || --d->refs > 0) return;
  for (auto& [k, e] : d->entries) release(e);
  delete d;
}
Array* newArray() { return new Array; }
void addRef(Array* a) {
  if (a) ++a->refs;
}
void release(Array* a) {
  if (!a || --a->refs > 0) return;
  for (Entry* e : a->items) release(e);
  delete a;
}
// Takes over the caller's reference to e: no count is added here, and the dictionary gives that
// reference back when the key is overwritten or the dictionary dies. A caller who wants to keep
// using e on its own account has to addRef it first.
void dictSet(Dict& d, const std::string& key, Entry* e) {
  auto it = d.entries.find(key);
  if (it != d.entries.end()) {
    release(it->second);
    it->second = e;
  } else {
    d.entries.emplace(key, e);
  }
}
// The result is borrowed. No reference is added, so it must not be released by the caller, and it
// can die when the key is next set.
Entry* dictFind(const Dict& d, const std::string& key) {
  auto it = d.entries.find(key);
  return it == d.entries.end() ? nullptr : it->second;
}

// ------------------------------------------------------------------ document
Document::Document(AIReal w, AIReal h, AIDocumentColorModel model, std::string t)
    : title(std::move(t)), width(w), height(h), colorModel(model), recorded_(newDict()), nonRecorded_(newDict()) {
  AIArtboardRecord ab{};
  // Left, top, right, bottom with the origin at the lower left and v growing upwards. A 612 by 792
  // document gets {0, 792, 612, 0}, and its view centre below becomes (306, 396).
  ab.bounds = AIRealRect{0, h, w, 0};
  std::snprintf(ab.name, sizeof ab.name, "Artboard 1");
  artboards.push_back(ab);
  swatchGroups.push_back(std::make_unique<SwatchGroup>());
  viewCenter = AIRealPoint{w / 2, h / 2};
}

Document::~Document() {
  // An Art does not release its own dictionary, so this has to run while the arena still holds the
  // objects. Dead art is included, because kill leaves the dict pointer in place.
  for (auto& a : arena_) release(a->dict);
  release(recorded_);
  release(nonRecorded_);
}

// Creates art that belongs to the arena but has no parent yet; callers link it in or mark it
// detached. The arena holds each Art by unique_ptr, so the returned address stays valid while the
// arena vector grows.
Art* Document::make(ASInt16 type) {
  arena_.push_back(std::make_unique<Art>());
  Art* a = arena_.back().get();
  a->type = type;
  a->doc = this;
  a->stamp = ++stamp_;
  if (type == kPathArt) {
    a->style.fillPaint = true;
    a->style.fill.color.kind = kGrayColor;
    // In this colour record 1.0 is full ink. In convertSample a grey sample of 1.0 becomes RGB
    // white, so the two scales must not be mixed.
    a->style.fill.color.c.g.gray = 1.0;  // black
    a->style.stroke.color.kind = kNoneColor;
    a->style.stroke.width = 1.0;
    a->style.stroke.miterLimit = 4.0;
  }
  // live_ and the alive flag describe the same fact and have to change together, as they do in
  // kill and in the failure path of newArt.
  live_.insert(a);
  return a;
}

// Searches by address and never dereferences l, so a pointer to something that was never a layer
// of this document simply yields false. The other isLive functions below work the same way.
bool Document::isLiveLayer(const Layer* l) const {
  for (auto& x : layerStore_)
    if (x.get() == l) return x->alive;
  return false;
}

// A layer counts as editable only if all its ancestors are too: one locked parent locks the whole
// branch. A null layer gives true, which is what lets art in a detached tree, with no layer above
// it, be changed.
bool Document::layerEditable(const Layer* l) const {
  for (; l; l = l->parent)
    if (!l->editable) return false;
  return true;
}

bool Document::isLiveCustomColor(const CustomColor* c) const {
  for (auto& cc : customColors)
    if (cc.get() == c) return cc->alive;
  return false;
}

Font& Document::addFont(const std::string& name, ASInt32 number) {
  fonts.push_back(std::make_unique<Font>());
  fonts.back()->name = name;
  fonts.back()->number = number;
  return *fonts.back();
}

// Fonts carry no alive flag in this test; being in the list is enough.
bool Document::isLiveFont(const Font* f) const {
  for (auto& x : fonts)
    if (x.get() == f) return true;
  return false;
}

bool Document::isLiveGradient(const Gradient* g) const {
  for (auto& x : gradients)
    if (x.get() == g) return x->alive;
  return false;
}

bool Document::isLivePattern(const Pattern* p) const {
  for (auto& x : patterns)
    if (x.get() == p) return x->alive;
  return false;
}

Pattern& Document::addPattern(const std::string& name, bool symbol) {
  patterns.push_back(std::make_unique<Pattern>());
  Pattern& p = *patterns.back();
  p.name = name;
  p.symbol = symbol;
  // The pattern's art hangs under no layer, so layer locks do not apply to it.
  p.art = newDetachedArt(kGroupArt);
  modified = true;
  return p;
}

Gradient& Document::addGradient(const std::string& name, ASInt16 type, std::vector<AIGradientStop> stops) {
  gradients.push_back(std::make_unique<Gradient>());
  Gradient& g = *gradients.back();
  g.name = name;
  g.type = type;
  g.stops = std::move(stops);
  modified = true;
  return g;
}

// Creates a layer together with its art group and enters both into the tree. Two orderings must
// agree: the list of sibling layers, and for a sub-layer also the position of its group among the
// children of the parent's group. In both lists the front is the top.
Layer& Document::insertLayer(Layer* rel, ASInt16 order, const std::string& t) {
  if (order == kPlaceAboveAll || order == kPlaceBelowAll) rel = nullptr;  // the document's top or bottom
  layerStore_.push_back(std::make_unique<Layer>());
  Layer* l = layerStore_.back().get();
  l->title = t;
  l->group = make(kGroupArt);
  l->group->layer = l;
  // Placing inside rel makes it the parent. Any other order relative to rel makes the new layer
  // its sibling, and without rel the layer is top-level.
  if (rel && (order == kPlaceInsideOnTop || order == kPlaceInsideOnBottom)) {
    l->parent = rel;
  } else if (rel) {
    l->parent = rel->parent;
  }
  // The parent has to be set before this call, since the list it returns depends on it.
  std::vector<Layer*>& list = siblingsOf(l);
  auto at = list.end();
  if (rel && l->parent == rel) {
    at = order == kPlaceInsideOnTop ? list.begin() : list.end();
  } else if (rel) {
    at = std::find(list.begin(), list.end(), rel);
    // Inserting puts the layer before the iterator, so "below" needs one step past rel. With
    // layers [A, B] and rel A, above gives [new, A, B] and below gives [A, new, B].
    if (order != kPlaceAbove && at != list.end()) ++at;
  } else if (order == kPlaceAbove || order == kPlaceAboveAll || order == kPlaceInsideOnTop) {
    // With no reference layer, the orders that mean "top" go to the front and the rest keep the
    // end position set above.
    at = list.begin();
  }
  list.insert(at, l);
  if (l->parent) {
    // The sub-layer's group goes among its parent's art: at the top or the bottom of it, or
    // right above or below the layer it was placed against.
    auto& kids = l->parent->group->children;
    auto pos = kids.end();
    if (l->parent == rel) {
      pos = order == kPlaceInsideOnTop ? kids.begin() : kids.end();
    } else {
      // Searched separately from the layer list, because the parent's group may also hold ordinary
      // art, so the two positions can differ.
      pos = std::find(kids.begin(), kids.end(), rel->group);
      if (order != kPlaceAbove && pos != kids.end()) ++pos;
    }
    kids.insert(pos, l->group);
    l->group->parent = l->parent->group;
  }
  // The first layer of a document becomes the current one; later additions leave the choice alone.
  if (!currentLayer) currentLayer = l;
  modified = true;
  return *l;
}

Layer& Document::addLayer(const std::string& t) { return insertLayer(nullptr, kPlaceBelowAll, t); }

Layer& Document::addSublayer(Layer& parent, const std::string& t) {
  return insertLayer(&parent, kPlaceInsideOnBottom, t);
}

// Removes a layer with all its sub-layers and their art. The layer must still be in its sibling
// list, because the result of the search is erased unchecked.
void Document::deleteLayer(Layer* l) {
  std::vector<Layer*> gone{l};
  // The list grows while it is walked, which collects sub-layers at every depth. It is indexed
  // because push_back may move the storage.
  for (std::size_t i = 0; i < gone.size(); ++i)
    for (Layer* s : gone[i]->sublayers) gone.push_back(s);
  auto& list = siblingsOf(l);
  list.erase(std::find(list.begin(), list.end(), l));
  unlink(l->group);
  // One call covers the art of the sub-layers too, since their groups are children of this group.
  kill(l->group);
  for (Layer* g : gone) g->alive = false;
  // Decided after the flags are set, so it also catches a current layer that was a nested
  // sub-layer of the deleted one. The topmost remaining layer takes over, or null if none is left.
  if (currentLayer && !currentLayer->alive) currentLayer = layers.empty() ? nullptr : layers.front();
  modified = true;
}

// Marks art and everything below it as gone (the arena keeps the memory, so stale handles stay
// safe to test).
void Document::kill(Art* a) {
  // An explicit stack replaces recursion, so the depth of the art tree does not matter. Parent and
  // child links inside the dead tree are left as they were; a caller who wants the root out of its
  // parent's list calls unlink first.
  std::vector<Art*> stack{a};
  while (!stack.empty()) {
    Art* x = stack.back();
    stack.pop_back();
    x->alive = false;
    live_.erase(x);
    // A surviving text frame must not keep pointing at a dead neighbour. Killing B in the thread
    // A, B, C leaves A linked to C.
    unthread(*x);
    for (Art* c : x->children) stack.push_back(c);
  }
}

// Takes a text frame out of its thread: its neighbours close the gap.
void Document::unthread(Art& a) {
  Art* prev = a.text.threadPrev;
  Art* next = a.text.threadNext;
  if (prev) prev->text.threadNext = next;
  if (next) next->text.threadPrev = prev;
  a.text.threadPrev = a.text.threadNext = nullptr;
}

AIErr Document::linkText(Art& first, Art& second) {
  if (first.type != kTextFrameArt || second.type != kTextFrameArt || &first == &second || !isLiveArt(&first) ||
      !isLiveArt(&second))
    return kBadParameterErr;
  // The second frame must start a thread of its own and the first must end one, and they may
  // not be of one thread already (that would close a loop).
  if (first.text.threadNext || second.text.threadPrev) return kBadParameterErr;
  // Walking backwards from first is enough: second has no predecessor, so it could only share the
  // thread as its head. For the thread A, B, C, linking C to A is refused here.
  for (const Art* f = &first; f; f = f->text.threadPrev)
    if (f == &second) return kBadParameterErr;
  first.text.threadNext = &second;
  second.text.threadPrev = &first;
  return kNoErr;
}

// Only the tie to the parent is cut. The art stays live and keeps its own children, so it can be
// inserted elsewhere.
void Document::unlink(Art* a) {
  if (!a->parent) return;
  auto& c = a->parent->children;
  c.erase(std::remove(c.begin(), c.end(), a), c.end());
  a->parent = nullptr;
}

// Places a (already unlinked) relative to prep.
AIErr Document::insert(Art* a, ASInt16 order, Art* prep) {
  // With no reference art the current layer's group stands in. That group is itself the container,
  // so the beside orders are turned into inside orders; otherwise kPlaceAbove would ask for a
  // sibling of the layer group.
  if (!prep) {
    if (!currentLayer) return kNoDocumentErr;
    prep = currentLayer->group;
    if (order == kPlaceAbove || order == kPlaceAboveAll) order = kPlaceInsideOnTop;
    if (order == kPlaceBelow || order == kPlaceBelowAll) order = kPlaceInsideOnBottom;
  }
  if (!isLiveArt(prep)) return kAIBadArtErr;
  // Putting art beneath itself would turn the tree into a loop, and the walks up the parent links
  // would never end.
  for (Art* p = prep; p; p = p->parent)
    if (p == a) return kBadParameterErr;  // into itself
  Art* parent = nullptr;
  std::size_t at = 0;
  switch (order) {
    case kPlaceInsideOnTop:
    case kPlaceInsideOnBottom:
      if (prep->type != kGroupArt && prep->type != kCompoundPathArt && prep->type != kTextFrameArt)
        return kBadParameterErr;
      parent = prep;
      // Index 0 is the topmost child, so "on bottom" means past the last one.
      at = order == kPlaceInsideOnTop ? 0 : prep->children.size();
      break;
    case kPlaceAbove:
    case kPlaceBelow: {
      parent = prep->parent;
      if (!parent) return kBadParameterErr;  // beside a layer group: use the layer suite
      auto it = std::find(parent->children.begin(), parent->children.end(), prep);
      // With prep at index 2, above inserts at 2 and pushes prep down, while below inserts at 3.
      at = std::size_t(it - parent->children.begin()) + (order == kPlaceBelow ? 1 : 0);
      break;
    }
    case kPlaceAboveAll:
    case kPlaceBelowAll: {
      // Climbs past sub-layers as well, because their groups are children of the parent layer's
      // group. The art therefore lands at the top or bottom of the whole top-level layer, or of
      // the detached tree.
      Art* top = prep;
      while (top->parent) top = top->parent;
      parent = top;
      at = order == kPlaceAboveAll ? 0 : top->children.size();
      break;
    }
    default:
      return kBadParameterErr;
  }
  if (parent->type == kCompoundPathArt && a->type != kPathArt) return kBadParameterErr;
  // Checked on the final parent, after the order is resolved, since that may lie in another layer
  // than prep. Nothing has been changed up to this point, so each refusal leaves the tree as it
  // was.
  if (!layerEditable(layerOf(*parent))) return kAIReorderRefusedErr;
  parent->children.insert(parent->children.begin() + long(at), a);
  a->parent = parent;
  a->detached = false;
  touch(*parent);
  return kNoErr;
}

// Creates art and places it through insert, which does the checks on position and layer. *out is
// written only on success.
AIErr Document::newArt(ASInt16 type, ASInt16 order, Art* prep, Art** out) {
  if (type < kUnknownArt || type > kChartArt) return kBadParameterErr;
  Art* a = make(type);
  AIErr e = insert(a, order, prep);
  if (e) {
    // The object was never linked, so it has no children or neighbours to clean up. The arena
    // still holds the memory.
    a->alive = false;
    live_.erase(a);
    return e;
  }
  if (type == kTextFrameArt || type == kPlacedArt) {  // own art / placed content group
    // These inner groups are linked by hand because insert refuses placed and plug-in art as a
    // container.
    Art* own = make(kGroupArt);
    own->parent = a;
    a->children.push_back(own);
  }
  if (type == kPluginArt)  // edit art and result art
    for (int i = 0; i < 2; ++i) {
      Art* g = make(kGroupArt);
      g->parent = a;
      a->children.push_back(g);
    }
  *out = a;
  return kNoErr;
}

Art* Document::newDetachedArt(ASInt16 type) {
  Art* a = make(type);
  a->detached = true;
  return a;
}

// Takes art out of the tree but keeps it live, so it can be inserted again later. Layer groups are
// refused, since a layer depends on its group.
AIErr Document::detachArt(Art* a) {
  if (!isLiveArt(a)) return kAIBadArtErr;
  if (a->layer) return kBadParameterErr;
  if (!layerEditable(layerOf(*a))) return kAIReorderRefusedErr;
  // The ancestors can only be reached while the parent link exists, so they are stamped before
  // unlink clears it.
  if (a->parent) touch(*a->parent);
  unlink(a);
  a->detached = true;
  return kNoErr;
}

AIErr Document::disposeArt(Art* a) {
  if (!isLiveArt(a)) return kAIBadArtErr;
  if (a->layer) return kBadParameterErr;  // layer groups go with their layer
  if (!layerEditable(layerOf(*a))) return kAIReorderRefusedErr;
  if (a->parent) touch(*a->parent);
  unlink(a);
  kill(a);
  modified = true;
  return kNoErr;
}

AIErr Document::setPlacedContent(Art* placed, Art** group) {
  if (!isLiveArt(placed)) return kAIBadArtErr;
  if (placed->type != kPlacedArt) return kAIWrongTypeErr;
  if (!layerEditable(layerOf(*placed))) return kAIReorderRefusedErr;
  while (!placed->children.empty()) {
    // Taken from the back and unlinked before being killed; unlink shortens the children list,
    // which is what ends this loop.
    Art* old = placed->children.back();
    unlink(old);
    kill(old);
  }
  Art* own = make(kGroupArt);
  own->parent = placed;
  placed->children.push_back(own);
  touch(*placed);
  if (group) *group = own;
  return kNoErr;
}

// Replaces placed art by its content group at the same position among its siblings. Placed art
// without content is replaced by a new empty group.
AIErr Document::makePlacedNative(Art* placed, Art** native) {
  if (!isLiveArt(placed)) return kAIBadArtErr;
  if (placed->type != kPlacedArt) return kAIWrongTypeErr;
  if (!placed->parent) return kBadParameterErr;
  if (!layerEditable(layerOf(*placed))) return kAIReorderRefusedErr;
  Art* content = nullptr;
  if (placed->children.empty()) {
    content = make(kGroupArt);
  } else {
    content = placed->children.front();
    // Has to happen before the placed art is disposed of, because kill walks the children and
    // would take the content with it.
    unlink(content);
  }
  Art* parent = placed->parent;
  auto it = std::find(parent->children.begin(), parent->children.end(), placed);
  // Goes directly in front of the placed art. With siblings [X, placed, Y] the list becomes [X,
  // content, placed, Y], and disposing of placed leaves [X, content, Y].
  parent->children.insert(it, content);
  content->parent = parent;
  AIErr e = disposeArt(placed);
  if (e) return e;
  touch(*content);
  if (native) *native = content;
  return kNoErr;
}

AIErr Document::reorderArt(Art* a, ASInt16 order, Art* prep) {
  if (!isLiveArt(a) || (prep && !isLiveArt(prep))) return kAIBadArtErr;
  if (a->layer) return kBadParameterErr;
  if (!layerEditable(layerOf(*a))) return kAIReorderRefusedErr;
  // Tested before anything moves, so this refusal needs no undoing.
  for (Art* p = prep; p; p = p->parent)
    if (p == a) return kBadParameterErr;
  Art* oldParent = a->parent;
  std::size_t oldAt = 0;
  if (oldParent) {
    // The old index is remembered because insert can still fail after the art has been unlinked,
    // for example on a locked target layer.
    oldAt =
        std::size_t(std::find(oldParent->children.begin(), oldParent->children.end(), a) - oldParent->children.begin());
  }
  // Must come before insert, which expects unlinked art and works out its index from the list
  // without it.
  unlink(a);
  AIErr e = insert(a, order, prep);
  if (e && oldParent) {  // put it back where it was
    oldParent->children.insert(oldParent->children.begin() + long(oldAt), a);
    a->parent = oldParent;
  }
  return e;
}

// The host's defect a test can play: a copy of a text frame whose second line wraps one glyph
// later than the text (the first glyph of the second line ends the first line of the copy).
void Document::wrapCopiedText(Art& copy) {
  TextContent& t = copy.text;
  if (!t.copyWrapsLater || t.lines.size() < 2 || t.lines[0].runs.empty() || t.lines[1].runs.empty()) return;
  GlyphRun& from = t.lines[1].runs.front();
  GlyphRun& to = t.lines[0].runs.back();
  if (from.glyphs.empty() || from.origins.empty() || from.contents.empty()) return;
  // With lines ABC and DEF, the copy ends up with ABCD and EF. Glyph, origin and contents move
  // together and both counts follow, so the parallel lists of each run stay in step.
  to.glyphs.push_back(from.glyphs.front());
  to.origins.push_back(from.origins.front());
  to.contents.push_back(from.contents.front());
  ++to.glyphCount;
  from.glyphs.erase(from.glyphs.begin());
  from.origins.erase(from.origins.begin());
  from.contents.erase(from.contents.begin());
  --from.glyphCount;
}

// Copies a subtree into new arena objects and returns its root without a parent. The caller must
// place the copy, or kill it if placing fails, as duplicateArt does.
Art* Document::copyTree(const Art& src) {
  Art* a = make(src.type);
  Art* keepParent = nullptr;
  std::vector<Art*> kids;
  // The whole-object assignment below overwrites everything make has set up, so the identity
  // fields are saved or reset around it: the copy needs its own stamp, no parent, no layer and an
  // empty child list.
  uint32_t stamp = a->stamp;
  *a = src;
  a->parent = keepParent;
  a->children = kids;
  a->layer = nullptr;
  a->alive = true;
  a->stamp = stamp;
  // The assignment copied the source's pointer without counting it. It must be dropped, or both
  // objects would release the same dictionary.
  a->dict = nullptr;
  a->text.threadPrev = a->text.threadNext = nullptr;  // a copy is not threaded
  wrapCopiedText(*a);
  if (src.dict) {  // a deep copy of the dictionary
    a->dict = newDict();
    for (auto& [k, e] : src.dict->entries) {
      // Source and copy have separate dictionaries that hold the same entry objects, one reference
      // each. Setting a key in one does not affect the other, but changing an entry in place shows
      // in both.
      addRef(e);
      a->dict->entries.emplace(k, e);
    }
  }
  for (Art* c : src.children) {
    Art* cc = copyTree(*c);
    cc->parent = a;
    a->children.push_back(cc);
  }
  return a;
}

AIErr Document::duplicateArt(Art* a, ASInt16 order, Art* prep, Art** out) {
  if (!isLiveArt(a)) return kAIBadArtErr;
  if (a->layer) return kBadParameterErr;
  Art* c = copyTree(*a);
  AIErr e = insert(c, order, prep);
  if (e) {
    // The copied descendants are live as well, so the whole tree is marked, not just its root. The
    // copies are unthreaded, so the original's text thread is not disturbed.
    kill(c);
    return e;
  }
  *out = c;
  return kNoErr;
}

// Finds the nearest layer group, starting with the art itself. Inside a sub-layer that is the
// sub-layer's group, not the top-level one; detached art gives null.
Art* Document::layerGroupOf(const Art& a) const {
  for (const Art* p = &a; p; p = p->parent)
    if (p->layer) return const_cast<Art*>(p);
  return nullptr;
}
Layer* Document::layerOf(const Art& a) const {
  Art* g = layerGroupOf(a);
  return g ? g->layer : nullptr;
}

void Document::touch(Art& a) {
  // Every ancestor gets a new, higher stamp, so a change deep in the tree can be noticed at any
  // level above it. If the counter is at 10, a path inside a group inside a layer group gets 11,
  // 12 and 13.
  for (Art* p = &a; p; p = p->parent) p->stamp = ++stamp_;
  modified = true;
}

static void addPoint(AIRealRect& r, bool& any, AIReal h, AIReal v) {
  // The first point defines the box. Starting from the zero rectangle instead would stretch every
  // result to include the origin.
  if (!any) {
    r = AIRealRect{h, v, h, v};
    any = true;
    return;
  }
  r.left = std::min(r.left, h);
  r.right = std::max(r.right, h);
  r.bottom = std::min(r.bottom, v);
  r.top = std::max(r.top, v);
}

// Computes the box from geometry alone; stroke width plays no part. Art with nothing to measure
// yields the all-zero rectangle.
AIRealRect Document::bounds(const Art& a) const {
  AIRealRect r{0, 0, 0, 0};
  bool any = false;
  switch (a.type) {
    case kPathArt:
      for (auto& s : a.segments) {
        // Handles count along with anchors. A Bézier curve stays within the hull of its control
        // points, so the box contains the curve but can be larger than it.
        addPoint(r, any, s.p.h, s.p.v);
        addPoint(r, any, s.in.h, s.in.v);
        addPoint(r, any, s.out.h, s.out.v);
      }
      break;
    case kRasterArt: {
      const auto& b = a.raster.bounds;
      // All four corners go through the matrix, since under rotation or skew two opposite corners
      // would not give the extremes.
      AIReal xs[2] = {AIReal(b.left), AIReal(b.right)}, ys[2] = {AIReal(b.top), AIReal(b.bottom)};
      for (AIReal x : xs)
        for (AIReal y : ys)
          addPoint(r, any, a.matrix.a * x + a.matrix.c * y + a.matrix.tx,
                   a.matrix.b * x + a.matrix.d * y + a.matrix.ty);
      break;
    }
    case kMeshArt:
      // The mesh's vertices: the corners of its patches.
      for (std::size_t i = 0; i + 16 <= a.meshPoints.size(); i += 16)
        for (std::size_t k : {0, 3, 6, 9}) addPoint(r, any, a.meshPoints[i + k].h, a.meshPoints[i + k].v);
      break;
    case kPlacedArt:
    case kForeignArt:  // a foreign object covers its box too
      addPoint(r, any, a.placedBox.left, a.placedBox.top);
      addPoint(r, any, a.placedBox.right, a.placedBox.bottom);
      break;
    default:
      for (const Art* c : a.children) {
        if (!c->alive) continue;
        AIRealRect cr = bounds(*c);
        // An empty child reports a zero box that means "nothing"; adding it would pull the union
        // towards the origin.
        if (cr.left == 0 && cr.right == 0 && cr.top == 0 && cr.bottom == 0 && c->children.empty() &&
            c->segments.empty())
          continue;
        addPoint(r, any, cr.left, cr.top);
        addPoint(r, any, cr.right, cr.bottom);
      }
  }
  return r;
}

// ------------------------------------------------------------------ builder
Art& Document::addPath(Art& parent, const std::vector<AIPathSegment>& segs, bool closed) {
  Art* a = nullptr;
  // The builder treats a refused parent, such as art on a locked layer, as a mistake by the caller
  // and throws instead of returning an error code.
  if (newArt(kPathArt, kPlaceInsideOnBottom, &parent, &a) != kNoErr) throw std::invalid_argument("addPath: bad parent");
  a->segments = segs;
  a->closed = closed;
  return *a;
}

Art& Document::addRect(Art& parent, AIReal l, AIReal t, AIReal r, AIReal b) {
  // Both handles sit on the anchor, which makes the sides straight. The path is closed, so four
  // corners are enough for four sides.
  auto seg = [](AIReal h, AIReal v) { return AIPathSegment{{h, v}, {h, v}, {h, v}, true}; };
  return addPath(parent, {seg(l, t), seg(r, t), seg(r, b), seg(l, b)}, true);
}

// Shared by the builder functions. Each addition goes to the bottom, so art added first lies on
// top of art added later.
static Art& child(Document& d, Art& parent, ASInt16 type) {
  Art* a = nullptr;
  if (d.newArt(type, kPlaceInsideOnBottom, &parent, &a) != kNoErr) throw std::invalid_argument("bad parent");
  return *a;
}
Art& Document::addGroup(Art& parent) { return child(*this, parent, kGroupArt); }
Art& Document::addCompound(Art& parent) { return child(*this, parent, kCompoundPathArt); }
Art& Document::addTextFrame(Art& parent) { return child(*this, parent, kTextFrameArt); }
Art& Document::addPluginArt(Art& parent, const std::string& pluginName) {
  Art& a = child(*this, parent, kPluginArt);
  a.pluginName = pluginName;
  return a;
}
Art& Document::addMesh(Art& parent, std::vector<AIColor> vertexColors) {
  Art& a = child(*this, parent, kMeshArt);
  a.meshColors = std::move(vertexColors);
  return a;
}

Art& Document::addSymbolInstance(Art& parent, Pattern& symbol) {
  Art& a = child(*this, parent, kSymbolArt);
  a.symbol = &symbol;
  return a;
}
// The group is made on first request and then reused, so repeated calls return the same art.
Art& Document::dynamicSymbolArt(Art& instance) {
  if (!instance.dynamicArt) instance.dynamicArt = newDetachedArt(kGroupArt);
  return *instance.dynamicArt;
}
Art& Document::addLegacyText(Art& parent, std::vector<TextRun> runs) {
  Art& a = child(*this, parent, kLegacyTextArt);
  a.textRuns = std::move(runs);
  return a;
}
Art& Document::addForeign(Art& parent, std::vector<ForeignItem> contents) {
  Art& a = child(*this, parent, kForeignArt);
  a.foreign = std::move(contents);
  return a;
}

Art& Document::addRaster(Art& parent, const AIRasterRecord& rec, std::vector<uint8_t> px, const AIRealMatrix& m) {
  Art& a = child(*this, parent, kRasterArt);
  a.raster = rec;
  a.pixels = std::move(px);
  a.matrix = m;
  return a;
}

Art& Document::addPlaced(Art& parent, const std::string& f, const AIRealRect& box) {
  Art& a = child(*this, parent, kPlacedArt);
  a.file = f;
  a.placedBox = box;
  // Scale one and a shift to the lower left corner of the box; the box itself is stored separately
  // and is what bounds reads.
  a.matrix = AIRealMatrix{1, 0, 0, 1, box.left, box.bottom};
  return a;
}

CustomColor& Document::addCustomColor(const std::string& name, const AICustomColor& c) {
  customColors.push_back(std::make_unique<CustomColor>());
  customColors.back()->name = name;
  customColors.back()->rec = c;
  modified = true;
  return *customColors.back();
}

Swatch& Document::addSwatch(const std::string& name, const AIColor& c) {
  swatchStore.push_back(std::make_unique<Swatch>());
  Swatch* s = swatchStore.back().get();
  s->name = name;
  s->color = c;
  swatches().push_back(s);
  return *s;
}

// ------------------------------------------------------------------ colour conversion
namespace {
double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// The sRGB transfer curve: a straight piece near black and a power curve above it. toGamma is its
// inverse, with the threshold expressed in linear light.
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double toGamma(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }
const double kWhite[3] = {0.96422, 1.0, 0.82521};  // D50
// sRGB to XYZ(D50), Bradford-adapted.
const double kToXYZ[3][3] = {
    {0.4360747, 0.3850649, 0.1430804}, {0.2225045, 0.7168786, 0.0606169}, {0.0139322, 0.0971045, 0.7141733}};
const double kToRGB[3][3] = {
    {3.1338561, -1.6168667, -0.4906146}, {-0.9787684, 1.9161415, 0.0334540}, {0.0719453, -0.2289914, 1.4052427}};
// The CIE Lab curve. The cube root is replaced by a line for very dark values, and the two meet at
// t = 216/24389, where both give 24/116. finv switches at the same point by testing the cube.
double f(double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; }
double finv(double t) { return t * t * t > 216.0 / 24389 ? t * t * t : (116 * t - 16) * 27 / 24389; }

void rgbToLab(const double rgb[3], double lab[3]) {
  double lin[3], xyz[3];
  // Lab describes linear light, so the gamma curve has to be undone before the matrix is applied.
  // RGB white (1, 1, 1) becomes XYZ equal to kWhite, which gives Lab (100, 0, 0).
  for (int i = 0; i < 3; ++i) lin[i] = toLinear(clamp01(rgb[i]));
  for (int i = 0; i < 3; ++i) xyz[i] = kToXYZ[i][0] * lin[0] + kToXYZ[i][1] * lin[1] + kToXYZ[i][2] * lin[2];
  double fx = f(xyz[0] / kWhite[0]), fy = f(xyz[1] / kWhite[1]), fz = f(xyz[2] / kWhite[2]);
  lab[0] = 116 * fy - 16;
  lab[1] = 500 * (fx - fy);
  lab[2] = 200 * (fy - fz);
}
// Always fills rgb with values clipped to 0..1; the return value tells whether clipping changed
// the colour noticeably.
bool labToRgb(const double lab[3], double rgb[3]) {
  double fy = (lab[0] + 16) / 116, fx = fy + lab[1] / 500, fz = fy - lab[2] / 200;
  double xyz[3] = {finv(fx) * kWhite[0], finv(fy) * kWhite[1], finv(fz) * kWhite[2]};
  bool in = true;
  for (int i = 0; i < 3; ++i) {
    double lin = kToRGB[i][0] * xyz[0] + kToRGB[i][1] * xyz[1] + kToRGB[i][2] * xyz[2];
    // The small tolerance absorbs rounding in the matrices, so that colours on the edge of the
    // gamut, such as pure white, still count as inside.
    if (lin < -1e-4 || lin > 1 + 1e-4) in = false;
    rgb[i] = toGamma(clamp01(lin));
  }
  return in;
}
}  // namespace

// Converts one sample between grey, RGB, CMYK and Lab. An unknown source or destination space
// returns false with out and inGamut untouched. Only a Lab source can report being out of gamut,
// and inGamut may be null.
bool convertSample(ASInt32 src, const AIFloat* in, ASInt32 dst, AIFloat* out, bool* inGamut) {
  double rgb[3];
  bool gamut = true;
  switch (src) {  // everything goes through RGB, except CMYK <-> CMYK and grey <-> CMYK
    case kAIGrayColorSpace:
      rgb[0] = rgb[1] = rgb[2] = clamp01(in[0]);
      break;
    case kAIRGBColorSpace:
      for (int i = 0; i < 3; ++i) rgb[i] = clamp01(in[i]);
      break;
    case kAICMYKColorSpace: {
      double k = clamp01(in[3]);
      // Each ink removes its complementary light and black dims all three. Pure cyan (1, 0, 0, 0)
      // gives RGB (0, 1, 1).
      for (int i = 0; i < 3; ++i) rgb[i] = (1 - clamp01(in[i])) * (1 - k);
      break;
    }
    case kAILabColorSpace: {
      double lab[3] = {in[0], in[1], in[2]};
      gamut = labToRgb(lab, rgb);
      break;
    }
    default:
      return false;
  }
  // Going through RGB would redistribute the inks, so the four channels are passed on directly and
  // only clamped.
  if (src == kAICMYKColorSpace && dst == kAICMYKColorSpace) {
    for (int i = 0; i < 4; ++i) out[i] = clamp01(in[i]);
  } else if (src == kAICMYKColorSpace && dst == kAIGrayColorSpace) {
    out[0] = AIFloat(clamp01(1 - (1 - clamp01(in[3])) * (1 - (in[0] + in[1] + in[2]) / 3)));
  } else {
    switch (dst) {
      case kAIGrayColorSpace:
        out[0] = (rgb[0] + rgb[1] + rgb[2]) / 3;
        break;
      case kAIRGBColorSpace:
        for (int i = 0; i < 3; ++i) out[i] = rgb[i];
        break;
      case kAICMYKColorSpace: {
        double k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
        // Black takes the part common to all inks and the rest is rescaled. RGB (0.5, 0.25, 0)
        // gives k = 0.5 and then (0, 0.5, 1). For black, k is 1 and the division would be 0/0, so
        // the inks are set to zero.
        for (int i = 0; i < 3; ++i) out[i] = k >= 1 ? 0 : (1 - rgb[i] - k) / (1 - k);
        out[3] = k;
        break;
      }
      case kAILabColorSpace: {
        double lab[3];
        rgbToLab(rgb, lab);
        for (int i = 0; i < 3; ++i) out[i] = lab[i];
        break;
      }
      default:
        return false;
    }
  }
  if (inGamut) *inGamut = gamut;
  return true;
}

}  // namespace qxhost

// ---------------------------------------------------------------- undo states

namespace qxhost {

namespace {

Dict* copyDict(const Dict& d);
Array* copyArray(const Array& a);
// Copies an entry with its nested dictionaries and arrays, so later edits to the original do not
// reach a saved state. The art pointer is copied as it is, since the entry does not own the art.
Entry* copyEntry(const Entry& e) {
  Entry* c = newEntry(e.type);
  c->i = e.i;
  c->r = e.r;
  c->s = e.s;
  c->art = e.art;
  c->fill = e.fill;
  c->stroke = e.stroke;
  c->uid = e.uid;  // the copy holds a count of its own
  if (c->uid) ++c->uid->refs;
  if (e.dict) c->dict = copyDict(*e.dict);
  if (e.array) c->array = copyArray(*e.array);
  return c;
}
Dict* copyDict(const Dict& d) {
  Dict* c = newDict();
  for (auto& [k, e] : d.entries) c->entries[k] = copyEntry(*e);
  return c;
}
Array* copyArray(const Array& a) {
  Array* c = newArray();
  for (Entry* e : a.items) c->items.push_back(copyEntry(*e));
  return c;
}
// The contents of a saved dictionary into a live one (the live object stays, so references
// plug-ins hold keep working).
void assignDict(Dict& to, const Dict& from) {
  // The old entries give back their references before the map is cleared. from must be a different
  // dictionary than to, or its entries would be gone before they are copied.
  for (auto& [k, e] : to.entries) release(e);
  to.entries.clear();
  for (auto& [k, e] : from.entries) to.entries[k] = copyEntry(*e);
}

}  // namespace

// A full copy of the document's undoable content, pairing each object's address with its saved
// value. Restoring writes the values back to the same addresses, so pointers between objects
// remain valid. Artboards and fonts are not part of a state.
struct DocumentState {
  struct ArtState {
    Art* art;
    Art value;  // every field; value.dict is a private copy (or null)
  };
  std::vector<ArtState> arts;
  std::unordered_set<Art*> live;
  std::vector<std::pair<Layer*, Layer>> layerValues;
  std::vector<Layer*> layers;
  Layer* currentLayer = nullptr;
  std::vector<std::pair<CustomColor*, CustomColor>> colors;
  CustomColor* registrationColor = nullptr;
  std::vector<std::pair<Gradient*, Gradient>> gradients;
  std::vector<std::pair<Pattern*, Pattern>> patterns;
  std::vector<std::pair<Swatch*, Swatch>> swatchValues;
  std::vector<std::vector<Swatch*>> groupSwatches;
  Dict* recorded = nullptr;
  Dict* nonRecorded = nullptr;
  bool modified = false;
  ~DocumentState() {
    // The state owns these dictionary copies, and Art does not release them itself.
    for (auto& a : arts) release(a.value.dict);
    release(recorded);
    release(nonRecorded);
  }
};

// Captures the entire arena, dead art included, so the cost grows with everything the document has
// ever created and not just with what is visible.
std::shared_ptr<DocumentState> Document::snapshot() const {
  auto s = std::make_shared<DocumentState>();
  s->arts.reserve(arena_.size());
  for (auto& a : arena_) {
    DocumentState::ArtState st{a.get(), *a};
    // The copied struct still holds the live dictionary's pointer. Unless it is replaced, the
    // state's destructor would release a dictionary it never counted.
    st.value.dict = a->dict ? copyDict(*a->dict) : nullptr;
    s->arts.push_back(std::move(st));
  }
  s->live = live_;
  for (auto& l : layerStore_) s->layerValues.emplace_back(l.get(), *l);
  s->layers = layers;
  s->currentLayer = currentLayer;
  for (auto& c : customColors) s->colors.emplace_back(c.get(), *c);
  s->registrationColor = registrationColor;
  for (auto& g : gradients) s->gradients.emplace_back(g.get(), *g);
  for (auto& p : patterns) s->patterns.emplace_back(p.get(), *p);
  for (auto& w : swatchStore) s->swatchValues.emplace_back(w.get(), *w);
  for (auto& g : swatchGroups) s->groupSwatches.push_back(g->swatches);
  s->recorded = copyDict(*recorded_);
  s->nonRecorded = copyDict(*nonRecorded_);
  s->modified = modified;
  return s;
}

// Puts a saved state back in place. The state itself is not changed, so the same one can be
// restored again or shared between an undo step and checkpoint_.
void Document::restore(const DocumentState& s) {
  std::set<Art*> saved;
  for (const auto& st : s.arts) {
    saved.insert(st.art);
    // The assignment brings in the state's own dictionary pointer. The live pointer is put back
    // afterwards and only its contents are replaced, so ownership stays separate.
    Dict* live = st.art->dict;
    *st.art = st.value;
    st.art->dict = live;
    if (st.value.dict) {
      if (!st.art->dict) st.art->dict = newDict();
      assignDict(*st.art->dict, *st.value.dict);
    } else if (st.art->dict) {
      // The art had no dictionary when it was saved. The present one is emptied, not released, so
      // that a reference held elsewhere still refers to this art's dictionary.
      assignDict(*st.art->dict, Dict{});
    }
  }
  // Art made after the state was saved is gone again.
  for (auto& a : arena_)
    if (!saved.count(a.get())) a->alive = false;
  live_ = s.live;
  for (const auto& [l, v] : s.layerValues) *l = v;
  std::set<Layer*> savedLayers;
  for (const auto& lv : s.layerValues) savedLayers.insert(lv.first);
  // Layers created since the save stay in the store but are marked dead. The same is done below
  // for custom colours, gradients and patterns.
  for (auto& l : layerStore_)
    if (!savedLayers.count(l.get())) l->alive = false;
  layers = s.layers;
  currentLayer = s.currentLayer;
  std::set<CustomColor*> savedColors;
  for (const auto& [c, v] : s.colors) {
    *c = v;
    savedColors.insert(c);
  }
  for (auto& c : customColors)
    if (!savedColors.count(c.get())) c->alive = false;
  registrationColor = s.registrationColor;
  std::set<Gradient*> savedGradients;
  for (const auto& [g, v] : s.gradients) {
    *g = v;
    savedGradients.insert(g);
  }
  for (auto& g : gradients)
    if (!savedGradients.count(g.get())) g->alive = false;
  std::set<Pattern*> savedPatterns;
  for (const auto& [p, v] : s.patterns) {
    *p = v;
    savedPatterns.insert(p);
  }
  for (auto& p : patterns)
    if (!savedPatterns.count(p.get())) p->alive = false;
  // Swatches added since the save have no alive flag set here; they drop out of sight because the
  // saved group lists do not mention them.
  for (const auto& [w, v] : s.swatchValues) *w = v;
  // Groups are matched by index. One that was added after the save remains, but empty.
  for (std::size_t i = 0; i < swatchGroups.size(); ++i)
    swatchGroups[i]->swatches = i < s.groupSwatches.size() ? s.groupSwatches[i] : std::vector<Swatch*>{};
  assignDict(*recorded_, *s.recorded);
  assignDict(*nonRecorded_, *s.nonRecorded);
}

// Records an undo step. Its "before" state is the last checkpoint, so edits made between that
// checkpoint and this call belong to the step. Any redo history is dropped, because it no longer
// follows from the present state.
void Document::beginTransaction() {
  Transaction t;
  t.before = checkpoint_ ? checkpoint_ : snapshot();
  undo.push_back(std::move(t));
  // Limits memory by discarding the oldest snapshot while keeping its step in the list. With a
  // limit of 3 and 5 steps, index 1 is cleared now and index 0 was cleared one step earlier.
  if (undo.size() > kMaxUndoSnapshots) undo[undo.size() - kMaxUndoSnapshots - 1].before.reset();
  checkpoint_ = snapshot();
  redoCount = 0;
  redoStates_.clear();
}

// Moves the starting point of the next step to the present state, so edits made before this call
// are not undone with it.
void Document::markTransactionStart() { checkpoint_ = snapshot(); }

bool Document::undoLast() {
  if (undo.empty()) return false;
  Transaction t = std::move(undo.back());
  undo.pop_back();
  // The present state has to be saved before restore overwrites it, since redo returns to it.
  redoStates_.push_back(snapshot());
  // A step whose snapshot was discarded is still counted and removed, but the content stays as it
  // is.
  if (t.before) {
    restore(*t.before);
    checkpoint_ = t.before;
  }
  ++redoCount;
  return true;
}

bool Document::redoLast() {
  if (redoCount == 0) return false;
  --redoCount;
  Transaction t;
  // Taken before the restore, so the redone step can be undone again. For an edit from state A to
  // B, undo restores A and keeps B for redo; redo then restores B and records A as the step's
  // "before".
  t.before = checkpoint_ ? checkpoint_ : snapshot();
  if (!redoStates_.empty()) {
    restore(*redoStates_.back());
    redoStates_.pop_back();
  }
  undo.push_back(std::move(t));
  // The next step starts from the redone state, not from the one before it.
  checkpoint_ = snapshot();
  return true;
}

}  // namespace qxhost

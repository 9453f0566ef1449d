/*
 * Turns the input stack and the planar map into a sequence of calls on a TIOInterface. What a
 * record refers to is written first: its serial number from TIndexMap is exchanged for the sink's
 * id, and Store keeps that id for later records to look up with Id. So attributes come before
 * objects, groups before elements, objects or elements before fills, and fills and chains before
 * the contour tree. The calls for one map share the same sink and index map. Trees are walked with
 * explicit stacks, so a deep tree does not use up the call stack.
 */
#include "io/MapWriter.h"

#include "query/Queries.h"
#include "thin/Measures.h"

#include <cstdio>

namespace GeoMapper {

using Input::TObject;

std::string AddressName(const void* p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", p);
  return buffer;
}

namespace {

using TIO = TIOInterface;

// Pushes the list back to front, so its head ends on top of the stack: a, b, c is pushed as c, b,
// a and popped as a, b, c.
void PushList(const Input::TObjectList& l, std::vector<TObject*>& stack) {
  std::vector<TObject*> items;
  for (TObject* o = l.head; o != nullptr; o = o->NextSibling()) items.push_back(o);
  stack.insert(stack.end(), items.rbegin(), items.rend());
}

bool IsGraphics(const TObject* o) { return o->Kind() == Input::kElementKind || o->Kind() == Input::kGroupKind; }

// The pointer loses its type here; WriteAttributes goes by the same Kind to cast it back. A hard
// mask falls to the default and has none.
const void* AttributeOf(const TObject* o) {
  switch (o->Kind()) {
    case Input::kElementKind:
      return static_cast<const Input::TElement*>(o)->Attribute();
    case Input::kGroupKind:
      return static_cast<const Input::TGroup*>(o)->Attribute();
    case Input::kSoftMaskKind:
      return static_cast<const Input::TSoftMask*>(o)->Attribute();
    default:
      return nullptr;
  }
}

bool Wanted(const TObject* o, bool selectedOnly) { return !selectedOnly || o->IsMarked(); }

// The nearest attributed ancestor (not a group, or a group with an attribute).
const TObject* Parent(const TObject* o) { return o->FilteredOwner(1); }

// The nearest enclosing group with an attribute.
const Input::TGroup* EnclosingGroup(const TObject* o) {
  // Groups without an attribute are passed over because WriteGroups gives them no record, so there
  // is no id to refer to.
  for (const TObject* p = o->Owner(); p != nullptr; p = p->Owner())
    if (p->Kind() == Input::kGroupKind && static_cast<const Input::TGroup*>(p)->Attribute() != nullptr)
      return static_cast<const Input::TGroup*>(p);
  return nullptr;
}

}  // namespace

std::vector<TObject*> ObjectsInOrder(TObject* root) {
  std::vector<TObject*> out;
  if (root == nullptr) return out;
  std::vector<TObject*> stack{root};
  while (!stack.empty()) {
    TObject* o = stack.back();
    stack.pop_back();
    out.push_back(o);
    // Pushed in reverse: children last, masks (each before its content) first.
    if (o->Kind() == Input::kGroupKind) PushList(static_cast<Input::TGroup*>(o)->Children(), stack);
    // The content lands on top of the stack, so it follows its own mask before the next mask comes
    // up.
    if (o->Kind() == Input::kSoftMaskKind) stack.push_back(static_cast<Input::TSoftMask*>(o)->Content());
    if (IsGraphics(o)) PushList(static_cast<Input::TGraphicsObject*>(o)->Masks(), stack);
  }
  return out;
}

// Runs in two passes because BeginAttributes needs the count before the first record. The first
// pass enters attributes as -1, the second writes those still at -1. Two elements sharing one
// attribute give a count of 1 and one record.
void WriteAttributes(Input::TGroup* root, TIOInterface& io, TIndexMap& map, TAttributeFactory& factory,
                     bool selectedOnly) {
  const std::vector<TObject*> objects = ObjectsInOrder(root);
  // Each attribute of a written object counts once and is written once, so the records match
  // the count.
  std::int32_t count = 0;
  for (const TObject* o : objects) {
    const void* a = AttributeOf(o);
    if (a == nullptr || !Wanted(o, selectedOnly) || map.IsAttributeMarked(a)) continue;
    map.MarkAttribute(a);
    ++count;
  }
  io.BeginAttributes(root != nullptr ? count : 0);
  for (const TObject* o : objects) {
    const void* a = AttributeOf(o);
    if (a == nullptr || !Wanted(o, selectedOnly) || !map.IsMarkedUnindexed(a)) continue;
    void* data = nullptr;
    switch (o->Kind()) {
      case Input::kElementKind: {
        const auto* e = static_cast<const TElementAttribute*>(a);
        // The object's Kind decides the cast, as the pointer is untyped. Levels are cut to their
        // low two bits, so 5 would be written as 1; the group case below passes them uncut.
        io.WriteElementAttribute(e->GetCompositingLevel() & 3, e->GetOpacityLevel() & 3, e->GetShapeLevel() & 3,
                                 factory.ElementAttributeName(e));
        // Caller data lives for one sink call: the factory supplies it, the sink writes it, the
        // same factory takes it back. Null means no data record. It has to stand between the
        // attribute and its number, where the reader expects it.
        data = factory.ElementAttributeData(e);
        if (data != nullptr) {
          io.WriteElementAttributeData(data);
          factory.ReleaseElementAttributeData(data);
        }
        break;
      }
      case Input::kGroupKind: {
        const auto* g = static_cast<const TGroupAttribute*>(a);
        const std::string name = factory.GroupAttributeName(g);
        if (g->IsPlain())
          io.WritePlainGroupAttribute(name);
        else
          io.WriteGroupAttribute(static_cast<std::uint8_t>(g->GetLocalFlag()),
                                 static_cast<std::uint8_t>(g->GetInheritedFlag()), g->GetCompositingLevel(),
                                 g->GetOpacityLevel(), g->GetShapeLevel(), name);
        data = factory.GroupAttributeData(g);
        if (data != nullptr) {
          io.WriteGroupAttributeData(data);
          factory.ReleaseGroupAttributeData(data);
        }
        break;
      }
      default: {
        const auto* s = static_cast<const TSoftMaskAttribute*>(a);
        io.WriteSoftMaskAttribute(s->GetOpacityLevel() & 3, s->GetShapeLevel() & 3, s->AffectsOpacity() != 0 ? 1 : 0,
                                  s->AffectsShape() != 0 ? 1 : 0, factory.SoftMaskAttributeName(s));
        data = factory.SoftMaskAttributeData(s);
        if (data != nullptr) {
          io.WriteSoftMaskAttributeData(data);
          factory.ReleaseSoftMaskAttributeData(data);
        }
        break;
      }
    }
    // Replaces the -1 by the next serial number, which also stops a later object with the same
    // attribute from writing it again.
    const std::int32_t serial = map.IndexOfAttribute(a);
    io.Store(TIO::kAttributes, serial, io.NumberAttribute(serial));
  }
  io.EndAttributes();
}

// Needs WriteAttributes to have run with the same sink, map and selectedOnly, because an attribute
// whose id was not stored raises std::out_of_range in Id.
void WriteObjects(Input::TGroup* root, TIOInterface& io, TIndexMap& map, bool selectedOnly) {
  const std::vector<TObject*> objects = ObjectsInOrder(root);
  std::vector<const TObject*> written;
  for (const TObject* o : objects) {
    if (!Wanted(o, selectedOnly)) continue;
    // Groups without an attribute are structure only; hard and soft masks, elements and
    // attributed groups are records.
    if (o->Kind() == Input::kGroupKind && static_cast<const Input::TGroup*>(o)->Attribute() == nullptr) continue;
    written.push_back(o);
  }
  io.BeginObjects(static_cast<std::int32_t>(written.size()));
  for (const TObject* o : written) {
    // Pre-order visits an owner before what it owns, so a written parent has its id stored by now.
    // A null parent gives serial 0 and, through zeroIsNone, id 0.
    const std::int32_t parent = io.Id(TIO::kObjects, map.IndexOfObject(Parent(o)), true);
    const std::int32_t attribute = io.Id(TIO::kAttributes, map.IndexOfAttribute(AttributeOf(o)), true);
    switch (o->Kind()) {
      case Input::kElementKind:
        io.WriteElementObject(parent, attribute);
        break;
      case Input::kGroupKind:
        io.WriteGroupObject(parent, attribute);
        break;
      case Input::kSoftMaskKind:
        io.WriteSoftMaskObject(parent, attribute);
        break;
      default:
        io.WriteHardMaskObject(parent);
        break;
    }
    const std::int32_t serial = map.IndexOfObject(o);
    io.Store(TIO::kObjects, serial, io.NumberObject(serial));
  }
  io.EndObjects();
}

// Nests groups by EnclosingGroup; pre-order puts an outer group's number ahead of the groups
// inside it. Members of a group without an attribute attach to the next attributed group outside,
// or to 0 if there is none.
void WriteGroups(Input::TGroup* root, TIOInterface& io, TIndexMap& map, TAttributeFactoryV1& factory,
                 bool selectedOnly) {
  std::vector<const Input::TGroup*> groups;
  for (const TObject* o : ObjectsInOrder(root)) {
    if (o->Kind() != Input::kGroupKind || !Wanted(o, selectedOnly)) continue;
    const auto* g = static_cast<const Input::TGroup*>(o);
    if (g->Attribute() != nullptr) groups.push_back(g);
  }
  io.BeginGroups(static_cast<std::int32_t>(groups.size()));
  for (const Input::TGroup* g : groups) {
    io.WriteGroup(io.Id(TIO::kGroups, map.IndexOfGroup(EnclosingGroup(g)), true), factory.GroupName(g, map));
    if (void* data = factory.GroupData(g); data != nullptr) {
      io.WriteGroupData(data);
      factory.ReleaseGroupData(data);
    }
    const std::int32_t serial = map.IndexOfGroup(g);
    io.Store(TIO::kGroups, serial, io.NumberGroup(serial));
  }
  io.EndGroups();
}

// Runs after WriteGroups, whose ids it looks up. Elements without an attribute are missing from
// both the count and the records.
void WriteElements(Input::TGroup* root, TIOInterface& io, TIndexMap& map, TAttributeFactoryV1& factory,
                   bool selectedOnly) {
  std::vector<const Input::TElement*> elements;
  for (const TObject* o : ObjectsInOrder(root)) {
    if (o->Kind() != Input::kElementKind || !Wanted(o, selectedOnly)) continue;
    const auto* e = static_cast<const Input::TElement*>(o);
    if (e->Attribute() != nullptr) elements.push_back(e);
  }
  io.BeginElements(static_cast<std::int32_t>(elements.size()));
  for (const Input::TElement* e : elements) {
    io.WriteElement(io.Id(TIO::kGroups, map.IndexOfGroup(EnclosingGroup(e)), true), factory.ElementName(e, map));
    if (void* data = factory.ElementData(e); data != nullptr) {
      io.WriteElementData(data);
      factory.ReleaseElementData(data);
    }
    const std::int32_t serial = map.IndexOfElement(e);
    // Element ids go into the kAttributes table, where WriteFills looks up components below
    // version 20. Element and attribute serials both start at 1, so the two sections must not
    // share one set of tables.
    io.Store(TIO::kAttributes, serial, io.NumberElement(serial));
  }
  io.EndElements();
}

// One body serves both formats: below version 20 it uses the V1 calls, factoryV1 and element ids,
// otherwise the newer calls, factory and object ids. A null factory just means no caller data. The
// components must have been written before.
void WriteFills(TFillPool& pool, TIOInterface& io, TIndexMap& map, TAttributeFactory* factory,
                TAttributeFactoryV1* factoryV1) {
  const bool v1 = io.Version() < 20;
  const std::vector<const TFill*>& fills = pool.FillList();
  // Pool kind 1 is written as 2 and any other kind as 1, the two values the reader accepts.
  const std::int32_t kind = pool.Kind() == 1 ? 2 : 1;
  const auto count = static_cast<std::int32_t>(fills.size());
  if (v1)
    io.BeginFillsV1(kind, count);
  else
    io.BeginFills(kind, count);
  // The list is walked from its end, so its last fill gets the first record.
  for (auto it = fills.rbegin(); it != fills.rend(); ++it) {
    const TFill* f = *it;
    if (v1)
      io.BeginFillV1(f->ElementCount());
    else
      io.BeginFill(f->ElementCount());
    for (std::int32_t i = 0; i < f->ElementCount(); ++i) {
      const Input::TElement* e = f->GetElement(i);
      if (v1)
        io.WriteElementComponent(io.Id(TIO::kAttributes, map.IndexOfElement(e)));
      else
        io.WriteFillComponent(io.Id(TIO::kObjects, map.IndexOfObject(e)));
    }
    void* data = v1 ? (factoryV1 != nullptr ? factoryV1->FillData(f) : nullptr)
                    : (factory != nullptr ? factory->FillData(f) : nullptr);
    if (data != nullptr) {
      if (v1) {
        io.WriteFillDataV1(data);
        factoryV1->ReleaseFillData(data);
      } else {
        io.WriteFillData(data);
        factory->ReleaseFillData(data);
      }
    }
    const std::int32_t serial = map.IndexOfFill(f);
    io.Store(TIO::kFills, serial, v1 ? io.NumberFillV1(serial) : io.NumberFill(serial));
  }
  if (v1)
    io.EndFillsV1();
  else
    io.EndFills();
}

namespace {

// The vertices of a boundary along its walk, first to last, rounded onto the grid.
std::vector<TIOPoint> BoundaryPoints(const Query::TBoundary& b) {
  std::vector<TIOPoint> out;
  std::vector<TExactPoint> v;
  // Caps the number of sides walked, so a boundary whose links do not lead to Last ends too. An
  // owner count of 10 allows 28 sides; no owner allows 8.
  const std::uint64_t limit =
      2 * static_cast<std::uint64_t>(b.Chain()->owner != nullptr ? b.Chain()->owner->Count() : 0) + 8;
  Query::TChainSide s = b.First();
  for (std::uint64_t n = 0; s.chain != nullptr && n < limit; ++n) {
    SideVertices(*s.chain, s.side, v);
    // Consecutive sides share a vertex, so from the second side on the first vertex is skipped: A
    // B C followed by C D gives A B C D.
    for (std::size_t i = out.empty() ? 0 : 1; i < v.size(); ++i) {
      const ADT::TIntPoint p = v[i].IsInteger() ? v[i].ToIntPoint() : v[i].Rounded();
      out.push_back({p.x, p.y});
    }
    if (s == b.Last()) break;
    s = s.Next();
  }
  return out;
}

}  // namespace

// Returns false and writes nothing if Set declines the chain, which lets WriteChains simply pass
// it the whole list. The points are gathered first because the opening call carries their number.
bool WriteBoundary(const TRatCutChain* chain, TIOInterface& io, TIndexMap& map) {
  Query::TBoundary b;
  if (!b.Set(chain)) return false;
  const bool v1 = io.Version() < 20;
  const std::vector<TIOPoint> pts = BoundaryPoints(b);
  const std::int32_t closed = b.IsClosed() ? 1 : 0;
  if (v1)
    io.BeginChainV1(closed, static_cast<std::int32_t>(pts.size()));
  else
    io.BeginChain(closed, static_cast<std::int32_t>(pts.size()));
  for (const TIOPoint& p : pts) {
    if (v1)
      io.WriteChainPointV1(&p);
    else
      io.WriteChainPoint(&p);
  }
  const std::int32_t serial = map.IndexOfChain(chain);
  io.Store(TIO::kChains, serial, v1 ? io.NumberChainV1(serial) : io.NumberChain(serial));
  return true;
}

void WriteChains(const TRatGraph& graph, TIOInterface& io, TIndexMap& map) {
  const bool v1 = io.Version() < 20;
  // The sink gets the count first, so leaders are counted ahead. The count has to agree with the
  // chains WriteBoundary accepts below, or the reader rejects the section.
  std::int32_t count = 0;
  for (const TRatCutChain* c = graph.Chains().Head(); c != nullptr; c = c->next)
    if (Query::IsBoundaryLeader(c)) ++count;
  if (v1)
    io.BeginChainsV1(count);
  else
    io.BeginChains(count);
  for (const TRatCutChain* c = graph.Chains().Head(); c != nullptr; c = c->next) WriteBoundary(c, io, map);
  if (v1)
    io.EndChainsV1();
  else
    io.EndChains();
}

// A null start gives 0. Children of holes are followed too, because the regions inside a hole hang
// below it.
std::int32_t CountOuterContours(const TRatContour* contour) {
  std::int32_t n = 0;
  std::vector<const TRatContour*> stack{contour};
  while (!stack.empty()) {
    const TRatContour* c = stack.back();
    stack.pop_back();
    if (c == nullptr) continue;
    if (c->IsOuter()) ++n;
    for (const TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) stack.push_back(k);
  }
  return n;
}

namespace {

// Each boundary once, by its leader, with the largest gap width of the boundary's sides on the
// leader's side s (the walked side for s = 1, the other for s = 0).
void WriteSides(const TRatContour* c, TIOInterface& io, TIndexMap& map, bool v1) {
  // A boundary may run over several chains, and those that are not its leader return without
  // output. The chain ids come from WriteChains, which has to run first.
  ForEachContourSide(c, [&](TRatCutChain* k, int s) {
    std::uint16_t along = 0, opposite = 0;
    if (!Query::IsBoundaryLeader(k, nullptr, nullptr, nullptr, &along, &opposite)) return;
    const std::uint16_t gap = s == 1 ? along : opposite;
    const std::int32_t id = io.Id(TIO::kChains, map.IndexOfChain(k));
    if (v1)
      io.WriteContourSideV1(id, static_cast<std::uint8_t>(s), gap);
    else
      io.WriteContourSide(id, static_cast<std::uint8_t>(s), gap);
  });
}

bool IsUniverse(const TRatContour* c) { return (c->flags & 1u) != 0 || c->parent == nullptr; }

}  // namespace

// Emits the region records alone; BeginContours and EndContours are not called here.
// CountOuterContours of the same root gives the number of region records.
void WriteContourTree(const TRatContour* root, TIOInterface& io, TIndexMap& map) {
  if (root != nullptr) root->WriteTree(io, map);
}

void WriteContourTreeV1(const TRatContour* root, TIOInterface& io, TIndexMap& map) {
  if (root != nullptr) root->WriteTreeV1(io, map);
}

// An outer contour opens a region and writes its children as holes; a hole popped from the stack
// only passes on its own children, the regions lying in it. For a universe with hole h around
// region r the calls are root region, hole h with its number, region number, then region r with
// h's id as parent.
void TRatContour::WriteTree(TIOInterface& io, TIndexMap& map) const {
  std::vector<const TRatContour*> stack{this};
  while (!stack.empty()) {
    const TRatContour* c = stack.back();
    stack.pop_back();
    if (c == nullptr) continue;
    if (c->IsOuter()) {
      const std::int32_t fill = io.Id(TIO::kFills, map.IndexOfFill(c->fill));
      if (IsUniverse(c)) {
        io.WriteRootRegion(fill);
      } else {
        io.WriteRegion(io.Id(TIO::kContours, map.IndexOfContour(c->parent)), fill);
        io.BeginOuterContour();
        WriteSides(c, io, map, false);
        const std::int32_t serial = map.IndexOfContour(c);
        io.Store(TIO::kContours, serial, io.NumberContour(serial));
      }
      for (const TRatContour* h = c->firstChild; h != nullptr; h = h->nextSibling) {
        io.BeginHole();
        WriteSides(h, io, map, false);
        const std::int32_t serial = map.IndexOfContour(h);
        io.Store(TIO::kContours, serial, io.NumberContour(serial));
      }
      const std::int32_t serial = map.IndexOfRegion(c);
      io.Store(TIO::kRegions, serial, io.NumberRegion(serial));
    }
    std::vector<const TRatContour*> kids;
    for (const TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) kids.push_back(k);
    // Reversed, so the first child is popped first and siblings keep their order.
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
}

// Nesting replaces parent ids: what lies inside a contour is written between its opening and
// closing record. Contours and regions get no number calls, so no id is stored for them.
void TRatContour::WriteTreeV1(TIOInterface& io, TIndexMap& map) const {
  // Entries: a contour to open, or (with `close`) the end record of one already open.
  struct TEntry {
    const TRatContour* contour;
    bool close;
  };
  std::vector<TEntry> stack{{this, false}};
  while (!stack.empty()) {
    const TEntry e = stack.back();
    stack.pop_back();
    const TRatContour* c = e.contour;
    if (c == nullptr) continue;
    if (e.close) {
      if (c->IsHole())
        io.EndHoleV1();
      else
        io.EndRegionV1();
      continue;
    }
    if (c->IsHole()) {
      io.BeginHoleV1();
    } else {
      const std::int32_t fill = io.Id(TIO::kFills, map.IndexOfFill(c->fill));
      if (IsUniverse(c))
        io.WriteRootRegionV1(fill);
      else
        io.WriteRegionV1(fill);
    }
    // Sides come directly after the opening record and before the children, because the reader
    // adds them to the newest contour of the open region.
    if (!IsUniverse(c)) WriteSides(c, io, map, true);
    // Pushed before the children, so it surfaces once the subtree is done: hole h with regions r1
    // and r2 gives open h, r1 open and close, r2 open and close, close h.
    stack.push_back({c, true});
    std::vector<const TRatContour*> kids;
    for (const TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) kids.push_back(k);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, false});
  }
}

void Input::TStackStore::WriteAttributes(TIOInterface& io, TIndexMap& map, TAttributeFactory& factory,
                                         bool selectedOnly) {
  // The qualified name is needed, since the plain one would find this member.
  GeoMapper::WriteAttributes(Root(), io, map, factory, selectedOnly);
}

void Input::TStackStore::WriteObjects(TIOInterface& io, TIndexMap& map, bool selectedOnly) {
  GeoMapper::WriteObjects(Root(), io, map, selectedOnly);
}

void Input::TStackStore::WriteGroups(TIOInterface& io, TIndexMap& map, TAttributeFactoryV1& factory,
                                     bool selectedOnly) {
  GeoMapper::WriteGroups(Root(), io, map, factory, selectedOnly);
}

void Input::TStackStore::WriteElements(TIOInterface& io, TIndexMap& map, TAttributeFactoryV1& factory,
                                       bool selectedOnly) {
  GeoMapper::WriteElements(Root(), io, map, factory, selectedOnly);
}

}  // namespace GeoMapper

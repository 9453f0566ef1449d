// The input model of the planar map: an ordered tree of filled paths (elements), groups and
// masks over one reference-counted store that also keeps every path's geometry as monotone
// point chains in a block pool. A caller fills a TStack; a graph built from it takes its own
// reference on the store, so the graph outlives the caller's handle.
#pragma once

#include "input/Attributes.h"
#include "input/PointPool.h"

#include <ADT/Allocator.h>
#include <ADT/ContourEngine.h>
#include <ADT/Exception.h>

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace GeoMapper {
class TIOInterface;
class TIndexMap;
class TAttributeFactory;
class TAttributeFactoryV1;
}  // namespace GeoMapper

namespace GeoMapper::Input {

enum : std::int32_t { kElementKind = 1, kGroupKind = 2, kHardMaskKind = 3, kSoftMaskKind = 4 };

// Input coordinates lie within +-kCoordinateLimit (the corners of the store's frame chains);
// the exact geometry relies on it, so paths refuse anything outside (and NaN) at entry.
constexpr std::int32_t kCoordinateLimit = 536870911;

// Raised by a path for a coordinate outside the input range or not a number.
class TRangeException : public ADT::TGenericException {
 public:
  using ADT::TGenericException::TGenericException;
};

bool IsInsideByRule(std::int32_t rule, std::int32_t w);
// Whether a winding count lies inside under a fill rule: 10 odd, 11 not 0, 12 above 0, 13 below
// 0, and their inversions 100 even, 101 0, 102 not below 0, 103 below 1; other rules never.
inline bool FillRuleInside(std::int32_t rule, std::int32_t count) { return IsInsideByRule(rule, count); }

class TStackStore;
class TGroup;
class TPath;
class TChainBuilder;

class TObject {
 public:
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;

  TStackStore* Store() const { return fStore; }
  std::int32_t Kind() const { return fKind; }
  TObject* Owner() const { return fOwner; }
  std::int32_t Number() const { return fNumber; }
  std::uint32_t Flags() const { return fFlags; }
  bool IsMarked() const { return (fFlags & 1u) != 0; }
  void SetMark() { fFlags |= 1u; }
  TObject* NextSibling() const { return fNext; }
  TObject* PrevSibling() const { return fPrev; }

  bool PassesFilter(int filter) const;
  TObject* FilteredOwner(int filter) const;
  // The object itself when it passes, then each filtered owner up to the top, nearest first.
  bool CollectFilteredChain(std::vector<const TObject*>& chain, int filter) const;
  // The first ancestor that is not a group or is a group with a group attribute; none at the top.
  static TObject* AttributedAncestor(const TObject* object) {
    return object != nullptr ? object->FilteredOwner(1) : nullptr;
  }
  // The last object of a child or mask list that passes the filter (walked from the tail).
  static TObject* LastFiltered(const struct TObjectList& list, int filter);
  // Pre-order numbering from `first` (children, then masks); the next free number. Walks with
  // an explicit stack, so nesting depth is bounded by memory only.
  std::int32_t Renumber(std::int32_t first);
  void ClearMarks();

 protected:
  TObject(TStackStore* store, std::int32_t kind, TObject* owner) : fStore(store), fKind(kind), fOwner(owner) {}
  std::uint32_t fFlags = 0;  // bit 0: mark
  std::uint32_t fProps = 0;  // element levels, group flags

 private:
  friend class TGraphicsObject;
  friend class TGroup;
  friend class TStackStore;
  friend struct TObjectList;
  TStackStore* fStore;
  std::int32_t fKind;
  TObject* fOwner;
  std::int32_t fNumber = 0;
  TObject* fPrev = nullptr;  // the list node: links of the owner's child or mask list
  TObject* fNext = nullptr;
};

// A doubly linked list of objects through their sibling links.
struct TObjectList {
  TObject* head = nullptr;
  TObject* tail = nullptr;
  void Link(TObject* o, bool atBack);
  bool Empty() const { return head == nullptr; }
};

class TMaskObject;

class TGraphicsObject : public TObject {
 public:
  ~TGraphicsObject() override;
  // A hard mask on the path, at the head of the mask list.
  class THardMask* AddHardMask(TPath* path);
  TPath* NewHardMask();
  // A soft mask at the head of the mask list; its content group is returned.
  TGroup* AddSoftMask(const TSoftMaskAttribute* attribute);
  void InsertMask(TMaskObject* mask, bool atBack);
  std::int32_t CountHardMasks() const;
  void ReleaseMasks();
  const TObjectList& Masks() const { return fMasks; }

 protected:
  using TObject::TObject;
  TObjectList fMasks;

 private:
  std::int32_t CountHardMasksInTree() const;
};

class TElement : public TGraphicsObject {
 public:
  TElement(TStackStore* store, TGroup* parent, TPath* path, const TElementAttribute* attribute);
  TElement(TStackStore* store, TGroup* parent, const TElementAttribute* attribute);
  TPath* Path() const { return fPath; }
  const TElementAttribute* Attribute() const { return fAttribute; }
  void SetAttribute(const TElementAttribute* attribute);
  int ShapeLevel() const { return static_cast<int>(fProps & 3u); }
  int OpacityLevel() const { return static_cast<int>((fProps >> 2) & 3u); }
  int CompositingLevel() const { return static_cast<int>((fProps >> 4) & 3u); }
  std::uint32_t Levels() const { return fProps & 0x3Fu; }
  // "(A n)  of G m" and a line end.
  void Print(std::ostream& os) const;

 private:
  TPath* fPath;
  const TElementAttribute* fAttribute;
};

class TGroup : public TGraphicsObject {
 public:
  TGroup(TStackStore* store, TObject* owner);  // plain group (or the root)
  TGroup(TStackStore* store, TGroup* owner, const TGroupAttribute* attribute);
  struct TSoftMaskContent {};
  TGroup(TStackStore* store, TObject* softMask, TSoftMaskContent);
  ~TGroup() override;

  const TGroupAttribute* Attribute() const { return fAttribute; }
  std::uint32_t GroupFlags() const { return fProps; }
  const TObjectList& Children() const { return fChildren; }

  void AddChild(TObject* object, bool atBack);
  TElement* AddElement(TPath* path, const TElementAttribute* attribute, bool atBack);
  // A new path with an element of its own; the element through `element` when given.
  TPath* NewPathElement(const TElementAttribute* attribute, bool atBack, TElement** element = nullptr);
  TElement* AddPathlessElement(const TElementAttribute* attribute, bool atBack);
  TGroup* NewGroup(bool atBack);
  TGroup* NewGroup(const TGroupAttribute* attribute, bool atBack);
  std::int32_t CountLeaves() const;
  void ReleaseChildren();
  void Print(std::ostream& os) const;

 private:
  std::int32_t CountLeavesInTree() const;
  const TGroupAttribute* fAttribute = nullptr;
  TObjectList fChildren;
};

class TMaskObject : public TObject {
 protected:
  using TObject::TObject;
};

class THardMask : public TMaskObject {
 public:
  THardMask(TStackStore* store, TObject* parent, TPath* path);
  THardMask(TStackStore* store, TObject* parent) : THardMask(store, parent, nullptr) {}
  TPath* Path() const { return fPath; }
  void Print(std::ostream& os) const;

 private:
  TPath* fPath;
};

class TSoftMask : public TMaskObject {
 public:
  TSoftMask(TStackStore* store, TObject* parent, const TSoftMaskAttribute* attribute);
  ~TSoftMask() override;
  TGroup* Content() { return &fContent; }
  const TGroup* Content() const { return &fContent; }
  const TSoftMaskAttribute* Attribute() const { return fAttribute; }
  std::uint32_t Mode() const { return fMode; }
  // Both levels 2: the mask changes nothing and fills leave it out.
  bool IsNeutral() const { return (fMode & 3u) == 2 && ((fMode >> 2) & 3u) == 2; }
  void Print(std::ostream& os) const;

 private:
  TGroup fContent;
  const TSoftMaskAttribute* fAttribute;
  std::uint32_t fMode = 0;
};

// A run of points rising strictly in (y, x) order, stored in the store's point pool.
struct TPointChain {
  TPointChain* nextInStore = nullptr;
  TPointChain* nextOfPath = nullptr;
  TPointChain* nextAlongContour = nullptr;
  TPointChain* prevAlongContour = nullptr;
  TPointChain* firstOfNextContour = nullptr;
  TPath* path = nullptr;
  ADT::TIntPoint* points = nullptr;
  std::int32_t* ids = nullptr;
  std::uint16_t count = 0;
  std::uint16_t flags = 0;  // bit 0 stored forward, bit 1 id direction
  bool StoredForward() const { return (flags & 1u) != 0; }
};
using TPointBlock = TPointChain;

// Cuts incoming contours into monotone runs and stores them as chains linked into rings.
class TChainBuilder {
 public:
  static constexpr std::uint64_t kRunCapacity = 2048;

  void Bind(TPath* path, TStackStore* store);
  void MoveTo(const ADT::TIntPoint& p);
  void LineTo(const ADT::TIntPoint& p);
  void SetSegmentId(std::int32_t id, bool forward) {
    fSegmentId = id;
    fIdDirection = forward;
  }
  void CloseContour();
  // Ends the contour without closing its ring.
  void EndContour();
  TPointChain* EndPath();
  void Reset();
  void StartRunAt(const ADT::TIntPoint& p);
  // The point builder's names: a new contour at p (the one under way is closed first), a point
  // of the contour, and the end of the path with its list of chains.
  void BeginContour(const ADT::TIntPoint& p) { MoveTo(p); }
  void AddPoint(const ADT::TIntPoint& p) { LineTo(p); }
  TPointChain* CloseBuilder() { return EndPath(); }

 private:
  void Append(const ADT::TIntPoint& p);
  void Flush();
  void ResetContour();

  std::uint64_t fCount = 0;
  int fRunDirection = 0;
  ADT::TIntPoint fRun[kRunCapacity];
  std::int32_t fIds[kRunCapacity];
  TPath* fPath = nullptr;
  TStackStore* fStore = nullptr;
  ADT::TIntPoint fFirst{};
  ADT::TIntPoint fLast{};
  TPointChain* fPathFirst = nullptr;
  TPointChain* fPathLast = nullptr;
  TPointChain* fContourFirst = nullptr;
  TPointChain* fContourLast = nullptr;
  TPointChain* fPrevContourFirst = nullptr;
  std::int32_t fSegmentId = 0;
  bool fIdDirection = true;
  bool fRunIdDirection = false;
  bool fIdsInRun = false;
};
using TPointBuilder = TChainBuilder;

class TPath : public ADT::TIntPointVectorContourEngine {
 public:
  explicit TPath(TStackStore* store);
  ~TPath() override;

  using ADT::TIntPointVectorContourEngine::LineTo;
  using ADT::TIntPointVectorContourEngine::MoveTo;
  void MoveTo(const ADT::TIntPoint& p) override;
  void LineTo(const ADT::TIntPoint& p) override;
  // Real coordinates are checked before rounding: NaN and values outside the range raise.
  void MoveTo(double x, double y) override;
  void MoveTo(const ADT::TDoublePoint& p) override { MoveTo(p.x, p.y); }
  void LineTo(double x, double y) override;
  void LineTo(const ADT::TDoublePoint& p) override { LineTo(p.x, p.y); }
  void SegmentId(std::uint32_t id, bool forward) override;
  void EndOpen() override {}
  void EndClose() override {}
  void TangentTo(const ADT::TIntPoint& /*v*/) override {}

  void Finish();
  void AddUser(TObject* user);
  void CopyFrom(TPath* source);
  void EmitTo(ADT::TVectorContourEngine& engine) const;
  void AddRectangle(std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1, bool orientation);
  void AddCircle(std::int32_t cx, std::int32_t cy, std::int32_t r, std::int32_t n, bool orientation);

  std::int32_t WindingRule() const { return fWindingRule; }
  void SetWindingRule(std::int32_t rule) { fWindingRule = rule; }
  // The path was made from a text's outlines (the kernel bridge marks it; the map does not read it).
  bool InsideText() const { return fInsideText != 0; }
  void SetInsideText(bool inside) { fInsideText = inside ? 1 : 0; }
  std::int32_t Number() const { return fNumber; }
  void SetNumber(std::int32_t n) { fNumber = n; }
  TObject* FirstUser() const { return fUsers.empty() ? fFirstUser : fUsers.front(); }
  const std::vector<TObject*>& Users() const { return fUsers; }
  std::int32_t UserCount() const {
    return fUsers.empty() ? (fFirstUser != nullptr ? 1 : 0) : static_cast<std::int32_t>(fUsers.size());
  }
  TObject* User(std::int32_t i) const { return fUsers.empty() ? fFirstUser : fUsers[static_cast<std::size_t>(i)]; }
  // Finished chains of this path in creation order (through nextOfPath), including copies.
  TPointChain* Chains() const { return fChains; }
  bool IsOpen() const override { return fBuilder != nullptr; }
  TStackStore* Store() const { return fStore; }

 private:
  static std::int32_t Checked(double v);
  static void Check(const ADT::TIntPoint& p);

  std::uint16_t fShort = 1;
  std::uint8_t fInsideText = 0;
  std::int32_t fWindingRule = 10;
  std::int32_t fNumber = 0;
  TStackStore* fStore;
  TObject* fFirstUser = nullptr;
  std::vector<TObject*> fUsers;
  TChainBuilder* fBuilder = nullptr;
  TPointChain* fChains = nullptr;
  TPointChain* fLastCopy = nullptr;
};

class TStackStore {
 public:
  static constexpr std::int32_t kMaxSpareBuilders = 16;

  TStackStore();
  ~TStackStore();
  TStackStore(const TStackStore&) = delete;
  TStackStore& operator=(const TStackStore&) = delete;

  void AddRef() { ++fRefCount; }
  std::int32_t Release() { return --fRefCount; }
  // The new count; the holder that takes it to 0 destroys the store.
  std::int32_t ReleaseRef() { return Release(); }
  std::int32_t RefCount() const { return fRefCount; }

  TGroup* Root() { return fRoot; }
  // The stack's sections of a serialised map, from the root group (io/MapWriter.h): attributes
  // and objects (version 20), groups and elements (older versions).
  void WriteAttributes(TIOInterface& io, TIndexMap& map, TAttributeFactory& factory, bool selectedOnly);
  void WriteObjects(TIOInterface& io, TIndexMap& map, bool selectedOnly);
  void WriteGroups(TIOInterface& io, TIndexMap& map, TAttributeFactoryV1& factory, bool selectedOnly);
  void WriteElements(TIOInterface& io, TIndexMap& map, TAttributeFactoryV1& factory, bool selectedOnly);
  TElement* NewElement(TGroup* parent, TPath* path, const TElementAttribute* attribute);
  TElement* NewElement(TGroup* parent, const TElementAttribute* attribute);
  TGroup* NewGroup(TGroup* parent);
  TGroup* NewGroup(TGroup* parent, const TGroupAttribute* attribute);
  THardMask* NewHardMask(TObject* parent, TPath* path);
  TSoftMask* NewSoftMask(TObject* parent, const TSoftMaskAttribute* attribute);
  TPath* NewPath();
  void DestroyObject(TObject* object);
  // The object store's names of the same: objects made on the store, owned by the given
  // object but not yet linked into its lists (the caller does that).
  TElement* CreateElement(TGroup* group, TPath* path, const TElementAttribute* attribute) {
    return NewElement(group, path, attribute);
  }
  TElement* CreateElement(TGroup* group, const TElementAttribute* attribute) { return NewElement(group, attribute); }
  TGroup* CreateGroup(TGroup* owner) { return NewGroup(owner); }
  TGroup* CreateGroup(TGroup* owner, const TGroupAttribute* attribute) { return NewGroup(owner, attribute); }
  THardMask* CreateHardMask(TObject* owner, TPath* path) { return NewHardMask(owner, path); }
  TSoftMask* CreateSoftMask(TObject* owner, const TSoftMaskAttribute* attribute) {
    return NewSoftMask(owner, attribute);
  }
  TPath* CreatePath() { return NewPath(); }
  void ReleaseObject(TObject* object) { DestroyObject(object); }

  TChainBuilder* GetChainBuilder(TPath* path);
  void ReturnChainBuilder(TChainBuilder* builder);
  void ReturnPointBuilder(TChainBuilder* builder) { ReturnChainBuilder(builder); }
  std::int32_t SpareBuilderCount() const { return static_cast<std::int32_t>(fSpares.size()); }

  // The one way chains enter the store; see the chain builder.
  TPointChain* AddChain(TPath* path, std::uint64_t n, const ADT::TIntPoint* points, bool forward,
                        const std::int32_t* ids, bool idDirection, TPointChain*& pathFirst, TPointChain*& pathLast,
                        TPointChain*& contourFirst, TPointChain*& contourLast, TPointChain* prevContourFirst);
  TPointChain* AddChainCopy(TPath* path, const TPointChain* source, TPointChain*& first, TPointChain*& previous);
  // Ends every path still open, clears the path numbers and numbers the objects from 1.
  void FinishPaths();
  void NumberModel() { FinishPaths(); }
  // Appends every path of an inverted fill rule (100 and above).
  void CollectInversePaths(std::vector<TPath*>& out) const;
  void CollectComplementPaths(std::vector<TPath*>& out) const { CollectInversePaths(out); }

  std::int32_t CountObjects() const;
  std::int32_t CountMasks() const;
  std::uint64_t PointCount() const { return fPoints.UsedEntries(); }
  std::int32_t ChainCount() const { return fChainCount; }
  TPointChain* ChainList() const { return fChainList; }
  const TPointChain& LowerFrame() const { return *fLowerFrame; }
  const TPointChain& UpperFrame() const { return *fUpperFrame; }
  const std::vector<TPath*>& Paths() const { return fPaths; }
  // Bytes the store's allocator has handed out and not had back (objects, paths, chains).
  std::uint64_t AllocatedBytes() const { return fAllocator.BytesInUse(); }
  void PrintStatistics(std::ostream& os) const;
  // The point pool's statistics on standard output.
  void PrintPointPoolStatistics() const;

  std::int32_t TopInheritedFlag() const { return fTopInherited; }
  void SetTopInheritedFlag(std::int32_t v) { fTopInherited = v; }

  ADT::TSmallAllocator& Allocator() { return fAllocator; }
  TPointPool<ADT::TIntPoint>& PointPool() { return fPoints; }
  TPointPool<std::int32_t>& IdPool() { return fIds; }

 private:
  // Memory from the store's allocator; TMemoryException when it is refused.
  void* Allocate(std::uint64_t bytes);
  // An object built in the store's allocator (its memory goes back when the constructor throws).
  template <class T, class... A>
  T* Make(A&&... args);

  std::int32_t fRefCount = 0;
  TGroup* fRoot = nullptr;
  std::vector<TChainBuilder*> fSpares;
  TPointPool<ADT::TIntPoint> fPoints;
  TPointPool<std::int32_t> fIds;
  std::int32_t fChainCount = 0;
  TPointChain* fChainList = nullptr;
  // Frame chains: left and top edges, bottom and right edges of the coordinate range.
  TPointChain* fUpperFrame = nullptr;
  TPointChain* fLowerFrame = nullptr;
  std::vector<TPath*> fPaths;
  // Every object, path and chain record of the store comes from it (not the builders and the
  // pools' blocks).
  ADT::TSmallAllocator fAllocator{1024};
  std::int32_t fTopInherited = 0;
};
using TObjectStore = TStackStore;

// The caller's handle to a store.
class TStack {
 public:
  TStack();
  ~TStack();
  TStack(const TStack&) = delete;
  TStack& operator=(const TStack&) = delete;

  TGroup* GetRoot() const { return fStore->Root(); }
  TPath* NewPath() { return fStore->NewPath(); }
  void SetTopInheritedFlag(std::int32_t v) { fStore->SetTopInheritedFlag(v); }
  std::int32_t GetTopInheritedFlag() const { return fStore->TopInheritedFlag(); }
  std::uint64_t GetPointCount() const { return fStore->PointCount(); }
  std::int32_t CountObjects() const { return fStore->CountObjects(); }
  std::int32_t CountAttributes() const { return fStore->CountObjects(); }
  std::int32_t CountMasks() const { return fStore->CountMasks(); }
  void PrintStatistics(std::ostream& os) const;
  // The same on standard output.
  void PrintStatistics() const;
  TStackStore* Store() const { return fStore; }

 private:
  TStackStore* fStore;
};

}  // namespace GeoMapper::Input

// Fills of the planar map's faces, the pools that hand them out (one shared record per distinct
// fill, so fills compare by address everywhere else), the winding lists of the faces and the
// fill computation that decides which covering elements contribute through their groups and
// masks.
#pragma once

#include "input/Attributes.h"
#include "input/Stack.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <vector>

namespace GeoMapper {

struct TSegment;

using TObjectChain = std::vector<const Input::TObject*>;
// One object chain per contributing element: the element first, then its owners upward.
using TStackState = std::vector<TObjectChain>;

class TFill {
 public:
  // A node of the fill's component tree: the input tree cut down to the objects of the fill's
  // entries. Elements and groups are children of groups (and of a soft mask, its content); the
  // soft masks of an element or group are its masks. The root stands for the level above the
  // input's top-level objects and counts as a group. Every node is one of the kinds below
  // (TElement, TGroup, TSoftMask), made by the tree builder for its object's kind.
  struct TComponent {
    const TComponent* parent = nullptr;
    const Input::TObject* object = nullptr;
    bool isMask = false;
    std::int32_t position = 0;  // in the parent's children or masks
    std::vector<std::unique_ptr<TComponent>> children;
    std::vector<std::unique_ptr<TComponent>> masks;

    TComponent() = default;
    // Frees the subtree from an explicit list, so deep nesting stays off the call stack.
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    // Frees every component below this one (children and masks); the component stays.
    void Release();

    std::int32_t Kind() const { return object != nullptr ? object->Kind() : Input::kGroupKind; }
    const TComponent* FirstChild() const { return children.empty() ? nullptr : children.front().get(); }
    const TComponent* LastChild() const { return children.empty() ? nullptr : children.back().get(); }
    const TComponent* NextSibling() const { return Neighbour(false, 1); }
    const TComponent* PrevSibling() const { return Neighbour(false, -1); }
    const TComponent* NextMask() const { return Neighbour(true, 1); }
    const TComponent* PrevMask() const { return Neighbour(true, -1); }
    // Of an element component: whether what lies below shows through it. Not see-through only
    // when the element is opaque (compositing level 2) and fully covering (shape and opacity
    // level 2), has no soft mask, and so is every non-plain group above it; inside a soft
    // mask's content it is see-through. The partly-covering test leaves out the compositing
    // levels.
    bool IsSeeThrough() const { return Shows(true); }
    bool IsPartlyCovering() const { return Shows(false); }

   private:
    bool Shows(bool compositing) const;
    const TComponent* Neighbour(bool mask, int step) const;
  };
  // An element or group component: it may carry soft-mask components (its masks).
  struct TGraphicsComponent : TComponent {};
  struct TElement : TGraphicsComponent {};
  // A group component (the root too): its children are element and group components.
  struct TGroup : TGraphicsComponent {};
  // A mask component; the soft mask's children are the components of its content.
  struct TMaskComponent : TComponent {};
  struct TSoftMask : TMaskComponent {};

  // Appends a component to the children of a group or soft-mask component.
  static void AddChild(TComponent& parent, std::unique_ptr<TComponent> child);
  // Appends a soft-mask component to the masks of an element or group component.
  static void AddMask(TGraphicsComponent& component, std::unique_ptr<TSoftMask> mask);

  // The components below a start one whose objects pass the object filter, in pre-order
  // forwards or backwards: a passing component is returned and its subtree skipped, another
  // one is entered. Elements and soft masks always pass.
  class TComponentIterator {
   public:
    TComponentIterator(const TComponent* start, int filter, bool forward);
    const TComponent* Next();

   private:
    std::vector<std::pair<const TComponent*, std::size_t>> fStack;
    int fFilter;
    bool fForward;
  };

  // The soft masks of an element or group component, forwards or backwards.
  class TMaskIterator {
   public:
    TMaskIterator(const TComponent* component, bool forward)
        : fComponent(component), fForward(forward), fNext(component != nullptr && !component->masks.empty() ? 0 : -1) {}
    const TComponent* Next() {
      if (fNext < 0 || fNext >= static_cast<std::int64_t>(fComponent->masks.size())) return nullptr;
      const std::size_t n = static_cast<std::size_t>(fNext++);
      return fComponent->masks[fForward ? n : fComponent->masks.size() - 1 - n].get();
    }

   private:
    const TComponent* fComponent;
    bool fForward;
    std::int64_t fNext;
  };
  // The element components of entries from..to (from up to to forwards, down to it backwards).
  class TIndexIterator {
   public:
    TIndexIterator(const TFill& fill, std::int32_t from, std::int32_t to, bool forward)
        : fFill(fill), fAt(from), fTo(to), fForward(forward) {}
    const TComponent* Next() {
      while (fForward ? fAt <= fTo : fAt >= fTo) {
        const TComponent* c = fFill.ElementComponent(fAt);
        fAt += fForward ? 1 : -1;
        if (c != nullptr) return c;
      }
      return nullptr;
    }

   private:
    const TFill& fFill;
    std::int32_t fAt;
    std::int32_t fTo;
    bool fForward;
  };

  std::int32_t useCount = -1;
  std::int32_t index = 0;

  TFill() = default;
  // Takes the state's chains; an entry that gets no element component in the tree (mask
  // content under a group or element that paints nothing here) is no entry of the fill.
  explicit TFill(const TStackState& state) : fEntries(state) { DropUnplacedEntries(); }
  // Takes the state's chains (use count -1) and builds the component tree level by level.
  void Build(const TStackState& state);
  // Frees the component tree; the entries stay (the tree is built again on use).
  void Release() const;
  // The component tree, built on first use; the component of entry i.
  const TComponent& Root() const;
  const TComponent* ElementComponent(std::int32_t i) const;
  std::int32_t ElementCount() const { return static_cast<std::int32_t>(fEntries.size()); }
  const Input::TElement* GetElement(std::int32_t i) const;
  const TObjectChain& Entry(std::int32_t i) const { return fEntries[static_cast<std::size_t>(i)]; }
  bool ContainsAttribute(const TElementAttribute* a) const;
  bool FirstHasAttribute(const TElementAttribute* a) const;
  bool LastHasAttribute(const TElementAttribute* a) const;
  void MarkObjects() const;
  void Swap(TFill& other) {
    fEntries.swap(other.fEntries);
    fRoot.swap(other.fRoot);
    fElementComponents.swap(other.fElementComponents);
  }
  // Order by element chains: kinds, then attribute addresses (equal fills paint alike).
  int Compare(const TFill& other) const;
  // The same walk on object numbers.
  int CompareByNumbers(const TFill& other) const;
  // An order over whole component trees: the two components by kind and attribute address (or
  // by object number), then their children pairwise, the shorter list first, then their soft
  // masks with their contents in the same way. A component without object counts as a group.
  static int CompareSubtrees(const TComponent& a, const TComponent& b, bool byNumbers = false);
  void Print(std::ostream& os) const;

 private:
  class TTreeBuilder;

  // Removes the entries without element component. Only chains through a soft mask can be
  // left out, so a state without one is taken as it is and no tree is built for it.
  void DropUnplacedEntries();

  TStackState fEntries;
  mutable std::unique_ptr<TComponent> fRoot;
  mutable std::vector<const TComponent*> fElementComponents;
};

class TFillPool {
 public:
  explicit TFillPool(std::uint8_t kind, std::uint8_t byte) : fKind(kind), fByte(byte) {}
  virtual ~TFillPool() = default;
  TFillPool(const TFillPool&) = delete;
  TFillPool& operator=(const TFillPool&) = delete;

  void AddRef() { ++fRefCount; }
  // Drops a reference; deletes the pool at 0.
  void Release() {
    if (--fRefCount == 0) delete this;
  }
  std::uint32_t RefCount() const { return fRefCount; }
  std::uint8_t Kind() const { return fKind; }
  std::uint8_t ConstructionByte() const { return fByte; }

  virtual const TFill* FillForState(const TStackState& state) = 0;
  virtual void ReleaseFill(const TFill* fill) = 0;
  virtual void ReleaseAll() {}
  virtual void CollectFills(std::vector<const TFill*>& out) const = 0;

  const std::vector<const TFill*>& FillList();
  bool Contains(const TFill* fill);
  bool ContainsFill(const TFill* fill) { return Contains(fill); }
  // MarkObjects of every listed fill.
  void MarkUsedObjects();
  void MarkAllFills() { MarkUsedObjects(); }

  // Working arrays of the fill computation, reused from face to face.
  TStackState& ScratchState() { return fState; }

 protected:
  void Invalidate() {
    fCacheValid = false;
    fCache.clear();
  }

 private:
  std::uint32_t fRefCount = 0;
  std::uint8_t fKind;
  std::uint8_t fByte;
  std::vector<const TFill*> fCache;
  bool fCacheValid = false;
  TStackState fState;
};

class TMultiFillPool : public TFillPool {
 public:
  explicit TMultiFillPool(std::uint8_t topInherited = 0) : TFillPool(0, topInherited) {}
  ~TMultiFillPool() override;
  const TFill* FillForState(const TStackState& state) override;
  void ReleaseFill(const TFill* fill) override;
  void ReleaseAll() override;
  void CollectFills(std::vector<const TFill*>& out) const override;
  std::size_t Size() const { return fSet.size(); }

 private:
  struct TLess {
    bool operator()(const TFill* a, const TFill* b) const { return a->Compare(*b) < 0; }
  };
  std::set<TFill*, TLess> fSet;
};

class TBinaryFillPool : public TFillPool {
 public:
  TBinaryFillPool() : TFillPool(1, 0) {
    fInside.useCount = 1;
    fInside.index = 1;
    fOutside.useCount = 1;
    fOutside.index = 0;
  }
  const TFill* FillForState(const TStackState& state) override { return TestState(state) ? &fInside : &fOutside; }
  void ReleaseFill(const TFill* /*fill*/) override {}
  void CollectFills(std::vector<const TFill*>& out) const override {
    out.push_back(&fOutside);
    out.push_back(&fInside);
  }
  virtual bool TestState(const TStackState& state) const { return !state.empty(); }
  const TFill* InsideFill() const { return &fInside; }
  const TFill* OutsideFill() const { return &fOutside; }

 private:
  TFill fInside;
  TFill fOutside;
};

// The expression compiled once: nodes in post-order (operands before the node), chains of one
// associative operation (and, or, exclusive or) merged into one node, and each node's value
// with every operand false. A face's state sets only the few operands that cover it, so only
// the nodes above those operands are evaluated again, each from its value with every operand
// false and the changes of its operands.
class TCompiledExpression {
 public:
  explicit TCompiledExpression(const TExpression* expression);
  // The value with exactly the given operands true.
  bool Evaluate(const std::vector<const TBooleanAttribute*>& trueOperands) const;

 private:
  struct TNode {
    std::int32_t operation;
    std::vector<std::int32_t> operands;  // -1: a missing operand (false)
    std::vector<std::int32_t> users;
    bool base;               // the value with every operand false
    std::int32_t baseCount;  // or: operands true, and: operands false, xor: parity
  };
  std::vector<TNode> fNodes;
  std::int32_t fRoot = -1;
  std::vector<std::pair<const TBooleanAttribute*, std::int32_t>> fLeaves;  // sorted by attribute
  // Scratch of one evaluation.
  mutable std::vector<std::uint32_t> fStamp;
  mutable std::vector<std::int32_t> fDelta;
  mutable std::vector<char> fValue;
  mutable std::vector<std::int32_t> fMarked;
  mutable std::uint32_t fCurrent = 0;
};

class TBooleanFillPool : public TBinaryFillPool {
 public:
  explicit TBooleanFillPool(const TExpression* expression) : fExpression(expression), fCompiled(expression) {}
  bool TestState(const TStackState& state) const override;

 private:
  const TExpression* fExpression;
  TCompiledExpression fCompiled;
  mutable std::vector<const TBooleanAttribute*> fTrue;
};

// The caller's test of an element attribute.
class TColorTester {
 public:
  virtual ~TColorTester() = default;
  virtual bool Test(const TElementAttribute* attribute) const = 0;
};

class TMonoChromeFillPool : public TBinaryFillPool {
 public:
  explicit TMonoChromeFillPool(const TColorTester* tester) : fTester(tester) {}
  bool TestState(const TStackState& state) const override;

 private:
  const TColorTester* fTester;
};

// The winding numbers of a face's surrounding outlines: one entry per element or hard mask, in
// descending stack order (object number). Entries of normal rules disappear at count 0;
// entries of inverse rules (100..103) stay, being inside at 0.
class TWindingList {
 public:
  struct TEntry {
    std::int32_t count;
    std::int32_t rule;
    const Input::TObject* object;
  };

  void InitFromStore(const Input::TStackStore& store);
  void Add(const Input::TObject* object, std::int32_t delta);
  // Every user of the path; the number of users.
  std::int32_t AddPath(const Input::TPath* path, std::int32_t delta);
  // Crossing the segments of an overlap list from the face below to the face above (add) or
  // back (subtract).
  void AddSegments(const TSegment* list);
  void SubtractSegments(const TSegment* list);
  void Merge(const TWindingList& other);
  void Clear() { fEntries.clear(); }
  const TEntry* Find(const Input::TObject* object) const;
  std::int32_t Count() const { return static_cast<std::int32_t>(fEntries.size()); }
  bool IsSmall(std::int32_t n) const { return std::int64_t{n} * n >= Count(); }
  const std::vector<TEntry>& Entries() const { return fEntries; }
  const TFill* ComputeFill(TFillPool& pool) const;
  friend bool operator==(const TWindingList& a, const TWindingList& b);

 private:
  std::vector<TEntry> fEntries;
};

// Rule of the path an object stands for (element path, hard-mask clip path).
std::int32_t ObjectRule(const Input::TObject* object);

}  // namespace GeoMapper

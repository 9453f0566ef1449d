// Spatial index of integer boxes (closed: a box contains its edges), each with a user pointer
// and a 16-bit tag. A two-dimensional tree is built in one pass (split alternately by lower x
// and lower y at the median) with the extent of each child subtree along the split axis kept
// for pruning; boxes inserted after the last build wait in a pending list that every query
// scans. Removal only marks a built node dead until the next rebuild.
#pragma once

#include <ADT/Allocator.h>
#include <ADT/Array.h>

#include <cstdint>

namespace ADT {

struct TIntSegment;

struct TIntBox {
  std::int32_t xmin = 0;
  std::int32_t xmax = 0;
  std::int32_t ymin = 0;
  std::int32_t ymax = 0;

  bool Meets(const TIntBox& o) const {
    return xmin <= o.xmax && xmax >= o.xmin && ymin <= o.ymax && ymax >= o.ymin;
  }
  friend bool operator==(const TIntBox&, const TIntBox&) = default;
};

struct TBoxTreeNode {
  static constexpr std::uint16_t kAlive = 0x01;
  static constexpr std::uint16_t kPending = 0x02;
  static constexpr std::uint16_t kSplitsOnX = 0x04;
  static constexpr std::uint16_t kMarked = 0x08;
  static constexpr std::uint16_t kSegment = 0x10;
  static constexpr std::uint16_t kXReversed = 0x20;  // the segment runs from xmax to xmin
  static constexpr std::uint16_t kYReversed = 0x40;  // the segment runs from ymax to ymin

  TIntBox box;
  void* data;
  TBoxTreeNode* stackLink;
  TBoxTreeNode* left;   // next node while in the pending list
  TBoxTreeNode* right;
  std::int32_t leftMin, leftMax;    // extent of the left subtree along the split axis
  std::int32_t rightMin, rightMax;
  std::uint16_t flags;
  std::uint16_t tag;

  bool IsAlive() const { return (flags & kAlive) != 0; }
  bool IsMarked() const { return (flags & kMarked) != 0; }
  void SetMarked(bool on) {
    flags = static_cast<std::uint16_t>(on ? flags | kMarked : flags & ~kMarked);
  }
};

class TBoxTree {
 public:
  static constexpr std::uint64_t kNodeSize = sizeof(TBoxTreeNode);  // 72
  // A handle of a running iteration: it reads null once the iteration has ended.
  using THandle = TBoxTree* const*;

  explicit TBoxTree(TAllocator* allocator = nullptr);
  ~TBoxTree();
  TBoxTree(const TBoxTree&) = delete;
  TBoxTree& operator=(const TBoxTree&) = delete;

  TBoxTreeNode* Insert(const TIntBox& box, void* data, std::uint16_t tag = 0);
  TBoxTreeNode* InsertSegment(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                              void* data, std::uint16_t tag = 0);
  TBoxTreeNode* InsertSegment(const TIntSegment& segment, void* data, std::uint16_t tag = 0);
  void Remove(TBoxTreeNode* node);
  // Builds the tree anew from all live nodes. A running iteration is ended.
  void Rebuild();
  // Dismantles the tree into the pending list (dead nodes are freed).
  void DiscardTree();
  // Cost ratio of the tree's depth against the pending scan; rebuild when it is low.
  double GetEfficiency() const;

  bool Intersects(const TIntBox& box, bool markedOnly = false);
  // The nodes meeting the box (pending hits first); the caller owns the array.
  TDynArray<void*>* FindAll(const TIntBox& box, bool markedOnly = false);
  TBoxTreeNode* FindNode(const TIntBox& box, void* data);
  TBoxTreeNode* FindNode(const TIntBox& box, void* data, std::uint16_t tag);
  // Live nodes in the built tree.
  std::int32_t CountAlive() const { return fNodeCount - fPendingCount - fDeadCount; }

  THandle BeginQuery(const TIntBox& box);
  THandle BeginQueryMarked(const TIntBox& box);
  THandle BeginAll();
  THandle BeginAllMarked();
  TBoxTreeNode* Next(THandle handle);
  void End(THandle handle);
  void Begin(const TIntBox& box, bool markedOnly);
  void Begin(bool markedOnly);
  TBoxTreeNode* Next();
  void End();
  void ClearMarks();

  std::int32_t NodeCount() const { return fNodeCount; }
  std::int32_t DeadCount() const { return fDeadCount; }
  std::int32_t PendingCount() const { return fPendingCount; }
  bool IsIdle() const { return fIdle; }
  const TBoxTreeNode* Root() const { return fRoot; }

 private:
  TBoxTreeNode* NewNode(const TIntBox& box, void* data, std::uint16_t tag, std::uint16_t flags);
  void FreeNode(TBoxTreeNode* node);
  void RequireIdle(std::int32_t line) const;
  void StartIteration(const TIntBox* box, bool markedOnly);
  TBoxTreeNode* NextFilteredTreeHit(const TIntBox& q, bool markedOnly);
  TIntBox Build(TBoxTreeNode** nodes, std::int32_t lo, std::int32_t hi, bool onX);
  void FreeTree(TBoxTreeNode* root);

  TBoxTreeNode* fRoot = nullptr;
  TBoxTreeNode* fPending = nullptr;
  std::int32_t fNodeCount = 0;
  std::int32_t fDeadCount = 0;
  std::int32_t fPendingCount = 0;
  bool fIdle = true;
  bool fInPendingPhase = false;
  bool fMarkedOnly = false;
  bool fFiltered = false;
  TBoxTreeNode* fCursor = nullptr;
  TIntBox fQueryBox{};
  TAllocator* fAllocator;
  bool fOwnsAllocator;
  TBoxTree* fIterationOwner = nullptr;
};

}  // namespace ADT

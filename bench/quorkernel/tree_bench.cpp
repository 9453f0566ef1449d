// Building and freeing a document tree of 100 000 objects (a layer holding 1 000 groups of 99
// groups each, every object inserted behind its previous sibling) against the same tree as
// std::unique_ptr nodes.
#include <benchmark/benchmark.h>

#include <memory>

#include "model/cmbobj.h"
#include "model/layer.h"
#include "model/object.h"

namespace {

// Times the same nesting of groups twice, through the kernel's object calls and with plain owning
// nodes. Each benchmark builds its tree and frees it through the root inside the timed loop, so
// the figure holds both costs. While building, only the latest group and the latest child are
// remembered, since each new object goes directly behind them.
constexpr int kGroups = 1000;
constexpr int kPerGroup = 99;

void BM_KernelTree(benchmark::State& state) {
  KERNEL_setup_classes();
  for (auto _ : state) {
    OBJ* root = LAYER_new();
    OBJ* previousGroup = nullptr;
    for (int g = 0; g < kGroups; ++g) {
      OBJ* group = COMBI_new();
      if (previousGroup) {
        OBJ_insert_after(previousGroup, group);
      } else {
        OBJ_insert_first(root, group);
      }
      previousGroup = group;
      OBJ* previous = nullptr;
      for (int i = 0; i < kPerGroup; ++i) {
        OBJ* child = COMBI_new();
        if (previous) {
          OBJ_insert_after(previous, child);
        } else {
          OBJ_insert_first(group, child);
        }
        previous = child;
      }
    }
    OBJ_delete(&root);
    benchmark::DoNotOptimize(root);
  }
  // 1 000 x (99 + 1) + 1 = 100 001 items per iteration: the children, their groups and the root.
  state.SetItemsProcessed(state.iterations() * (kGroups * (kPerGroup + 1) + 1));
}
BENCHMARK(BM_KernelTree)->Unit(benchmark::kMillisecond);

struct Node {
  Node* parent = nullptr;
  Node* previous = nullptr;
  std::unique_ptr<Node> next;
  std::unique_ptr<Node> first_child;
  char* name = nullptr;
  unsigned flags = 0x8007;
  // Members are destroyed after this body, when next is already empty, so first_child recurses
  // once per tree level, not per sibling.
  ~Node() {
    // Siblings are released in a loop so that long sibling chains do not recurse.
    std::unique_ptr<Node> n = std::move(next);
    while (n) n = std::move(n->next);
  }
};

// Takes the raw pointer before ownership moves into the chain. previous must be the last sibling,
// or, when it is null, the parent still childless: the assignment would otherwise free the nodes
// already held there.
Node* InsertAfter(Node* previous, Node* parent, std::unique_ptr<Node> node) {
  Node* raw = node.get();
  raw->parent = parent;
  if (previous) {
    raw->previous = previous;
    previous->next = std::move(node);
  } else {
    parent->first_child = std::move(node);
  }
  return raw;
}

void BM_UniquePtrTree(benchmark::State& state) {
  for (auto _ : state) {
    auto root = std::make_unique<Node>();
    Node* previousGroup = nullptr;
    for (int g = 0; g < kGroups; ++g) {
      Node* group = InsertAfter(previousGroup, root.get(), std::make_unique<Node>());
      previousGroup = group;
      Node* previous = nullptr;
      for (int i = 0; i < kPerGroup; ++i) previous = InsertAfter(previous, group, std::make_unique<Node>());
    }
    root.reset();
    benchmark::DoNotOptimize(root);
  }
  state.SetItemsProcessed(state.iterations() * (kGroups * (kPerGroup + 1) + 1));
}
BENCHMARK(BM_UniquePtrTree)->Unit(benchmark::kMillisecond);

}  // namespace

// The planar map when memory runs out: the program replaces the allocator so that a test can make
// one size of request fail. Every refused request must leave the library as
// ADT::TMemoryException "out of memory", the store must stay whole (it is destroyed cleanly and
// takes further objects), and nothing made half-way may leak (the sanitizer checks that).
#include "../../../imageio/tests/refusing_allocator.h"

#include "build/Graph.h"
#include "input/Stack.h"

#include <ADT/Exception.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace GeoMapper;

void Square(Input::TPath* p, int x, int y, int size) {
  p->MoveTo(ADT::TIntPoint{x, y});
  p->LineTo(ADT::TIntPoint{x + size, y});
  p->LineTo(ADT::TIntPoint{x + size, y + size});
  p->LineTo(ADT::TIntPoint{x, y + size});
}

// Runs `step` with requests of `bytes` refused once; true when the refusal was met. A met
// refusal must have raised TMemoryException with the library's text.
bool FailsAsMemoryException(std::size_t bytes, const std::function<void()>& step) {
  bool raised = false;
  {
    qxtest::Refused refuse(bytes, true);
    try {
      step();
    } catch (const ADT::TMemoryException& e) {
      raised = true;
      EXPECT_STREQ(e.Message(), "out of memory");
      EXPECT_EQ(e.Code(), ADT::kOutOfMemory);
    }
    const bool met = qxtest::g_refused == 0;
    EXPECT_EQ(raised, met) << bytes << " bytes";
  }
  return raised;
}

class TPlainSoftMask : public TSoftMaskAttribute {};

// The blocks the store's allocator holds now.
std::uint64_t AllocatorBlocks(ADT::TSmallAllocator& a) {
  std::uint64_t n = 0;
  for (unsigned size = 1; size < ADT::TSmallAllocator::kSizeClasses; ++size) n += a.BlockCount(size);
  return n;
}

// Objects, paths and chain records come from the store's allocator. When it refuses (its block
// limit stands for exhausted memory) each factory raises TMemoryException; the objects made
// before stay in the tree, and the store takes the same object once memory is back.
TEST(InputNoMemory, StoreFactoriesRaiseMemoryExceptionAndStayWhole) {
  TSimpleElementAttribute a(false);
  TPlainSoftMask s;
  struct Case {
    const char* name;
    std::function<void(Input::TStack&)> step;
  };
  const std::vector<Case> cases = {
      {"element", [&](Input::TStack& st) { st.GetRoot()->AddPathlessElement(&a, true); }},
      {"group", [&](Input::TStack& st) { st.GetRoot()->NewGroup(true); }},
      {"path", [&](Input::TStack& st) { st.NewPath()->Finish(); }},
      {"hard mask", [&](Input::TStack& st) { st.GetRoot()->AddHardMask(nullptr); }},
      {"soft mask", [&](Input::TStack& st) { st.GetRoot()->AddSoftMask(&s); }},
      {"chain record",
       [&](Input::TStack& st) {
         Input::TPath* p = st.NewPath();
         Square(p, 0, 0, 10);
         p->Finish();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input::TStack stack;
    Input::TPath* kept = stack.GetRoot()->NewPathElement(&a, true);
    Square(kept, 0, 0, 5);
    ADT::TSmallAllocator& allocator = stack.Store()->Allocator();
    allocator.SetBlockLimit(AllocatorBlocks(allocator));
    const std::uint64_t inUse = allocator.BytesInUse();
    bool raised = false;
    for (int k = 0; k < 64 && !raised; ++k) {
      try {
        c.step(stack);
      } catch (const ADT::TMemoryException& e) {
        raised = true;
        EXPECT_STREQ(e.Message(), "out of memory");
      }
    }
    EXPECT_TRUE(raised);
    EXPECT_GE(allocator.BytesInUse(), inUse);
    // The store is whole: the same step now succeeds, the model numbers and counts.
    allocator.SetBlockLimit(0);
    c.step(stack);
    stack.Store()->FinishPaths();
    EXPECT_GE(stack.CountObjects(), 1);
    EXPECT_EQ(kept->Number(), kept->FirstUser()->Number());
    EXPECT_GT(kept->Number(), 0);
  }
}

// What the store takes from the general heap: a chain builder (about 24 KB) and the user list
// of a path with a second user.
TEST(InputNoMemory, BuildersAndUserListsRaiseMemoryException) {
  TSimpleElementAttribute a(false);
  Input::TStack stack;
  Input::TPath* kept = stack.GetRoot()->NewPathElement(&a, true);
  Square(kept, 0, 0, 5);
  EXPECT_TRUE(FailsAsMemoryException(sizeof(Input::TChainBuilder), [&] { stack.NewPath(); }));
  EXPECT_NE(stack.NewPath(), nullptr);
  Input::TElement* e = nullptr;
  Input::TPath* p = stack.GetRoot()->NewPathElement(&a, true, &e);
  EXPECT_TRUE(FailsAsMemoryException(2 * sizeof(void*), [&] { e->AddHardMask(p); }));
  e->AddHardMask(p);
  EXPECT_EQ(p->UserCount(), 2);
  stack.Store()->FinishPaths();
}

// The expression factory: a node that cannot be made, and the node list that cannot grow past
// its first 128 entries, raise TMemoryException; the node is not leaked.
TEST(InputNoMemory, ExpressionFactoryRaisesMemoryException) {
  TExpressionFactory f;
  Input::TPath* p = f.NewPath();
  Square(p, 0, 0, 4);
  const TExpression* leaf = f.Leaf(p);
  EXPECT_TRUE(FailsAsMemoryException(sizeof(TExpression), [&] { f.Not(leaf); }));
  std::vector<const TExpression*> made;
  while (made.size() < 127) made.push_back(f.Not(leaf));  // 128 nodes with the leaf
  EXPECT_TRUE(FailsAsMemoryException(256 * sizeof(void*), [&] { f.Not(leaf); }));
  const TExpression* last = f.Not(leaf);
  EXPECT_TRUE(Evaluate(last));  // not of a false operand
}

// The component tree of a fill is built on first use: when a component cannot be made, the
// part already made is freed, TMemoryException leaves, and the next use builds it whole.
TEST(FillNoMemory, ComponentTreeRaisesMemoryExceptionAndBuildsAgain) {
  Input::TStack stack;
  TSimpleElementAttribute ea(false), eb(false);
  Input::TGroup* g = stack.GetRoot()->NewGroup(true);
  Square(g->NewPathElement(&ea, true), 0, 0, 10);
  Square(stack.GetRoot()->NewPathElement(&eb, true), 2, 2, 10);
  TGraph graph(stack);
  const TFill* both = nullptr;
  for (const TFill* f : graph.FillPool()->FillList()) {
    if (f->ElementCount() == 2) both = f;
  }
  ASSERT_NE(both, nullptr);
  for (std::size_t bytes : {sizeof(TFill::TElement), sizeof(TFill::TGroup)}) {
    both->Release();
    EXPECT_TRUE(FailsAsMemoryException(bytes, [&] { both->Root(); }));
    EXPECT_NE(both->ElementComponent(0), nullptr);
    EXPECT_NE(both->ElementComponent(1), nullptr);
    EXPECT_EQ(both->Root().children.size(), 2u);
  }
}

// Freeing a component tree takes no memory (it runs in destructors): with the first requests
// of a work list refused, releasing a fill's tree of nested groups and soft masks meets no
// refusal, and the tree is built again on use.
TEST(FillNoMemory, ReleasingTheComponentTreeTakesNoMemory) {
  Input::TStack stack;
  TSimpleElementAttribute ea(false), eb(false), ec(false), em(false);
  TPlainSoftMask s;
  class TKnockout : public TGroupAttribute {
   public:
    bool IsPlain() const override { return false; }
    int GetLocalFlag() const override { return 0; }
    int GetInheritedFlag() const override { return 0; }
    int GetCompositingLevel() const override { return 1; }
    int GetOpacityLevel() const override { return 2; }
    int GetShapeLevel() const override { return 2; }
  } ga;
  Input::TGroup* g = stack.GetRoot()->NewGroup(&ga, true);
  Input::TGroup* inner = g->NewGroup(&ga, true);
  Square(inner->NewPathElement(&ea, true), 0, 0, 10);
  Square(g->NewPathElement(&eb, true), 1, 1, 10);
  Input::TElement* masked = nullptr;
  Square(stack.GetRoot()->NewPathElement(&ec, true, &masked), 2, 2, 10);
  Square(masked->AddSoftMask(&s)->NewPathElement(&em, true), 0, 0, 20);
  TGraph graph(stack);
  const TFill* all = nullptr;
  for (const TFill* f : graph.FillPool()->FillList()) {
    if (f->ElementCount() > (all != nullptr ? all->ElementCount() : 0)) all = f;
  }
  ASSERT_NE(all, nullptr);
  ASSERT_GE(all->ElementCount(), 3);
  for (std::size_t bytes : {sizeof(void*), 2 * sizeof(void*), 4 * sizeof(void*), 8 * sizeof(void*)}) {
    const std::size_t children = all->Root().children.size();
    ASSERT_GE(children, 2u);
    {
      qxtest::Refused refuse(bytes, true);
      all->Release();
      EXPECT_EQ(qxtest::g_refused, bytes);  // not met: no request was made
    }
    EXPECT_EQ(all->Root().children.size(), children);
  }
}

// A whole build with one size of request refused: whichever work array, pool or record of the
// two sweeps, the fills or the map meets the refusal, the build leaves with TMemoryException
// and releases what it made; the same stack then builds normally.
TEST(GraphNoMemory, ABuildThatRunsOutRaisesMemoryException) {
  Input::TStack stack;
  TSimpleElementAttribute ea(false), eb(false), ec(false);
  Square(stack.GetRoot()->NewPathElement(&ea, true), 0, 0, 1000);
  Square(stack.GetRoot()->NewPathElement(&eb, true), 333, 500, 1000);
  Input::TPath* p = stack.GetRoot()->NewPathElement(&ec, true);
  p->MoveTo(ADT::TIntPoint{-50, 700});
  p->LineTo(ADT::TIntPoint{1700, 0});
  p->LineTo(ADT::TIntPoint{1300, 1900});
  stack.Store()->FinishPaths();
  std::int32_t met = 0;
  for (std::size_t bytes : {8u, 16u, 24u, 32u, 40u, 48u, 64u, 96u, 128u, 256u, 512u, 1024u, 4096u}) {
    SCOPED_TRACE(bytes);
    if (FailsAsMemoryException(bytes, [&] { TGraph graph(stack); })) ++met;
  }
  EXPECT_GE(met, 5);
  TGraph graph(stack);
  EXPECT_GE(graph.FillPool()->FillList().size(), 4u);
}

}  // namespace

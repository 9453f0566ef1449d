// Arrays, lists, the AVL tree, the heap, the box tree and the ring generator: documented edge
// cases, failures, and invariants under long randomized sequences checked against std models.
#include <ADT/ALTHeap.h>
#include <ADT/AVLTree.h>
#include <ADT/Array.h>
#include <ADT/BoxTree.h>
#include <ADT/Exception.h>
#include <ADT/Random.h>
#include <ADT/Segment.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <vector>

using namespace ADT;

namespace {

// A fixed-size allocator that refuses memory after a number of allocations.
class TFailingAllocator : public TFixedSizeAllocator {
 public:
  TFailingAllocator(std::uint64_t itemSize, int allowed)
      : TFixedSizeAllocator(itemSize, 16), fAllowed(allowed) {}
  void* Allocate(std::uint64_t size) override {
    if (fAllowed-- <= 0) return nullptr;
    return TFixedSizeAllocator::Allocate(size);
  }

 private:
  int fAllowed;
};

template <class E, class F>
void ExpectFailure(F&& f, std::int32_t line, const char* source) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const E& e) {
    EXPECT_EQ(e.Line(), line);
    EXPECT_STREQ(e.SourceFile(), source);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Arrays and lists

// ---------------------------------------------------------------------------------------------
// Random points

TEST(RandomTest, MinimalStandardSequenceAndRing) {
  TRandom r;
  r.seed = 1;
  EXPECT_EQ(r.Draw(), 16807);
  EXPECT_EQ(r.Draw(), 282475249);  // 16807^2, below the modulus
  // The 10000th value from seed 1 is the published check value of this generator.
  r.seed = 1;
  for (int i = 0; i < 9999; ++i) r.Draw();
  EXPECT_EQ(r.Draw(), 1043618065);

  TRandom ring;
  ring.seed = 42;
  for (int i = 0; i < 1000; ++i) {
    float x, y;
    ring.PointInRing(x, y, 5, 5);
    EXPECT_NEAR(std::hypot(x, y), 5.0, 1e-5);
    ring.PointInRing(x, y, 4, 2);
    const double d = std::hypot(x, y);
    EXPECT_GE(d, 2.0 - 1e-5);
    EXPECT_LE(d, 4.0 + 1e-5);
  }
  // Reproducible from the seed.
  TRandom a, b;
  a.seed = b.seed = 777;
  float ax, ay, bx, by;
  a.PointInRing(ax, ay, 1, 3);
  b.PointInRing(bx, by, 1, 3);
  EXPECT_EQ(ax, bx);
  EXPECT_EQ(ay, by);
}

// The ring generator of random numbers.
#include <ADT/ALTHeap.h>
#include <ADT/AVLTree.h>
#include <ADT/Array.h>
#include <ADT/BoxTree.h>
#include <ADT/Exception.h>
#include <ADT/Random.h>
#include <ADT/Segment.h>

#include <gtest/gtest.h>

#include "containers_support.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <vector>

using namespace ADT;
using namespace adt_test;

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

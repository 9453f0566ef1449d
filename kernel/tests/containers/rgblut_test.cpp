// The shared colour look-up table.
#include "containers/rgblut.h"

#include <vector>

#include "kernel_test_util.h"

namespace {

struct Change {
  int index, r, g, b;
};
// Record receives no context argument, so the changes go into a global. The fixture does not empty
// it, so a test that uses it has to clear it first.
std::vector<Change> gChanges;
void Record(int index, std::uint16_t r, std::uint16_t g, std::uint16_t b) { gChanges.push_back({index, r, g, b}); }

class ColourTable : public KernelTest {
 protected:
  // The table is shared state that outlives a test, and a second CLUT_init raises an assertion, so
  // it is reset both before and after each test.
  void SetUp() override { CLUT_reset_for_tests(); }
  void TearDown() override { CLUT_reset_for_tests(); }
};

TEST_F(ColourTable, NamedIndicesAfterCreation) {
  EXPECT_EQ(RaisedCode([] { CLUT_alloc_index(1); }), kLWQ_ErrorAssertion);  // no table yet
  CLUT_init(0, nullptr);
  EXPECT_EQ(CLUT_count(), 256);
  for (int i = 0; i < 34; ++i) EXPECT_EQ(CLUT_state(i), 1) << i;
  EXPECT_EQ(CLUT_state(34), 0);
  std::uint16_t r, g, b;
  EXPECT_EQ(CLUT_get_index(12, &r, &g, &b), 1);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 0, 255}));
  // An index outside the table returns 0 but still fills the outputs, here with pure green, so the
  // caller gets a usable colour.
  EXPECT_EQ(CLUT_get_index(300, &r, &g, &b), 0);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 255, 0}));
  const struct {
    int index, r, g, b;
  } colours[] = {{3, 0, 0, 0},      {4, 255, 0, 0}, {7, 127, 127, 127}, {8, 0, 0, 200},
                 {10, 255, 255, 0}, {27, 0, 0, 0},  {20, 237, 164, 164}};
  for (const auto& c : colours) {
    CLUT_get_index(c.index, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.r, c.g, c.b})) << c.index;
  }
  EXPECT_EQ(RaisedCode([] { CLUT_init(0, nullptr); }), kLWQ_ErrorAssertion);
}

TEST_F(ColourTable, SetAllocReleaseAndTheirFaults) {
  CLUT_init(0, nullptr);
  // Setting a free index also takes it: its state goes from 0 to 1, which is why allocating 40
  // afterwards raises.
  CLUT_set_index(40, 10, 20, 30);
  EXPECT_EQ(CLUT_state(40), 1);
  EXPECT_EQ(RaisedCode([] { CLUT_alloc_index(40); }), kLWQ_ErrorAssertion);
  EXPECT_EQ(RaisedCode([] { CLUT_set_index(256, 1, 1, 1); }), kLWQ_ErrorAssertion);
  EXPECT_EQ(RaisedCode([] { CLUT_copy_index(50, 40); }), kLWQ_ErrorAssertion);  // 50 is free
  testing::internal::CaptureStdout();
  CLUT_release_index(21);  // the fallback is never released
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "debug break\n");
  EXPECT_EQ(RaisedCode([] { CLUT_release_index(5); }), kLWQ_ErrorAssertion);  // in use
  testing::internal::CaptureStdout();
  const int handed = CLUT_new_releasable_index();
  EXPECT_EQ(handed, 34);
  // State 2 marks an index that may be given back. Index 5, in state 1, raises on release, while
  // this one returns to 0.
  EXPECT_EQ(CLUT_state(handed), 2);
  CLUT_release_index(handed);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(CLUT_state(handed), 0);
}

TEST_F(ColourTable, ChangeCallbackSeesTheCreationOrder) {
  gChanges.clear();
  CLUT_init(128, &Record);
  // Must be an ASSERT: the element accesses below are undefined on an empty vector.
  ASSERT_EQ(gChanges.size(), 44u);
  EXPECT_EQ(gChanges[0].index, 2);
  EXPECT_EQ(gChanges[0].r + gChanges[0].g + gChanges[0].b, 0);
  EXPECT_EQ(gChanges.back().index, 12);
  EXPECT_EQ(gChanges.back().b, 255);
  // Without this reset the next CLUT_init would raise because a table exists, and the size of 20
  // would go untested.
  CLUT_reset_for_tests();
  EXPECT_EQ(RaisedCode([] { CLUT_init(20, &Record); }), kLWQ_ErrorAssertion);  // too few entries
}

}  // namespace

TEST_F(ColourTable, AFailedAllocationRaises4197AndLeavesNoTable) {
  EXPECT_EQ(RaisedWithHeapBudget(0, [] { CLUT_init(0, nullptr); }), kLWQ_ErrorAllocation);
  EXPECT_EQ(CLUT_count(), 0);
  CLUT_init(0, nullptr);  // a later creation succeeds
  EXPECT_EQ(CLUT_count(), 256);
}

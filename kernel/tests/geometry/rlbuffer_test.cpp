// Run-length render modes and text-engine objects: sixteen pushes and a seventeenth that raises
// 4297 with the stack as it was, a pop of the empty stack, the previous mode's hooks back after
// a pop, message 131 clearing every remembered object at the same depth, nested run buffers,
// and the text-engine operations over an engine of the test's (the engine is outside the
// system): marked runs, the box through the placement and the conversion from the runs.
#include "geometry/rlbuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "containers/darray.h"
#include "document/kmessage.h"
#include "kernel_test_util.h"
#include "tools/render_test_util.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "model/superclass.h"

namespace {

std::vector<char> gRuns;
void RunA(const void*, int) { gRuns.push_back('A'); }
void RunB(const void*, int) { gRuns.push_back('B'); }

class RenderModes : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    RL_reset();
    RL_init();
    gRuns.clear();
  }
  void TearDown() override {
    TXE_set_engine(nullptr);
    RL_reset();
  }
};

TEST_F(RenderModes, SixteenPushesAndTheSeventeenthRaises) {
  for (int i = 0; i < kRL_StackDepth; ++i) ASSERT_EQ(RaisedBy([] { RL_push_mode(); }), 0) << i;
  EXPECT_EQ(RL_depth(), 16);
  EXPECT_EQ(RaisedBy([] { RL_push_mode(); }), 4297);
  EXPECT_EQ(RL_depth(), 16);
  for (int i = 0; i < kRL_StackDepth; ++i) ASSERT_EQ(RaisedBy([] { RL_pop_mode(); }), 0) << i;
  EXPECT_EQ(RaisedBy([] { RL_pop_mode(); }), 4297);
  EXPECT_EQ(RL_depth(), 0);
}

TEST_F(RenderModes, APopGivesBackThePreviousModesHooks) {
  RL_MODE a{};
  a.run = &RunA;
  RL_set_mode(&a);
  RL_emit_run(nullptr, 0);
  RL_push_mode();
  RL_MODE b{};
  b.run = &RunB;
  RL_set_mode(&b);
  RL_emit_run(nullptr, 0);
  RL_pop_mode();
  RL_emit_run(nullptr, 0);
  EXPECT_EQ(std::string(gRuns.begin(), gRuns.end()), "ABA");
}

TEST_F(RenderModes, MessageOneThirtyOneForgetsEveryObject) {
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 1, 1);
  RL_set_object(o, 0);
  RL_push_mode();
  RL_push_mode();
  RL_set_object(o, 0);
  ASSERT_EQ(RL_state()->object, o);
  send_object_message(131, o);
  EXPECT_EQ(RL_depth(), 2);
  EXPECT_EQ(RL_state()->object, nullptr);
  RL_pop_mode();
  EXPECT_EQ(RL_state()->object, nullptr);
  RL_pop_mode();
  EXPECT_EQ(RL_state()->object, nullptr);
  OBJ_delete(&o);
}

TEST_F(RenderModes, NestedRunBuffersCollectTheirOwnRuns) {
  std::int32_t run[12] = {};
  DA* outer = RL_buffer_mode();
  RL_emit_run(run, sizeof run);
  DA* inner = RL_buffer_mode();
  RL_emit_run(run, sizeof run);
  RL_emit_run(run, sizeof run);
  EXPECT_EQ(RL_current_buffer(), inner);
  RL_pop_mode();
  EXPECT_EQ(RL_current_buffer(), outer);
  RL_emit_run(run, sizeof run);
  RL_pop_mode();
  EXPECT_EQ(RL_current_buffer(), nullptr);
  EXPECT_EQ(DA_count(outer), 2);
  EXPECT_EQ(DA_count(inner), 2);
  DA_free(inner);
  DA_free(outer);
}

// ---------------------------------------------------------------- a text engine of the test's

OBJ* gEngineObject = nullptr;
std::int32_t gMark = -1;
int IsEngineObject(OBJ* o) { return o == gEngineObject; }
int Kind(OBJ*) { return 0; }
void Placement(OBJ*, float m[6], float origin[2]) {
  const float v[6] = {2, 0, 0, 3, 99, 99};
  std::memcpy(m, v, sizeof v);
  origin[0] = 10;
  origin[1] = 20;
}
void Draw(OBJ*) {
  std::int32_t run[12];
  for (std::int32_t& v : run) v = -1;
  RL_emit_run(run, sizeof run);
  run[11] = gMark;
  RL_emit_run(run, sizeof run);
}
void Extent(OBJ*, float box[4]) {
  box[0] = 0;
  box[1] = 0;
  box[2] = 5;
  box[3] = 1;
}
int gRunsSeen = 0;
OBJ* FromRuns(OBJ*, DA* runs, const float*) {
  gRunsSeen = DA_count(runs);
  return CNTOBJ_new_rectangle(0, 0, 1, 1);
}

TEST_F(RenderModes, TextEngineObjectsThroughTheEngine) {
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 1, 1);
  float box[4];
  EXPECT_EQ(TXE_bounds(o, box), 0);  // no engine
  EXPECT_EQ(TXE_to_text_object(o), nullptr);
  const TXE_ENGINE engine{&IsEngineObject, &Kind, &Placement, &Draw, &Extent, &FromRuns};
  TXE_set_engine(&engine);
  gEngineObject = o;
  gMark = -1;
  EXPECT_EQ(TXE_has_marked_runs(o), 0);
  gMark = 4;
  EXPECT_EQ(TXE_has_marked_runs(o), 1);
  EXPECT_EQ(RL_depth(), 0);
  // Kind 0: the matrix moved to the origin point.
  ASSERT_EQ(TXE_bounds(o, box), 1);
  EXPECT_EQ((std::vector<float>(box, box + 4)), (std::vector<float>{10, 20, 20, 23}));
  OBJ* text = TXE_to_text_object(o);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(gRunsSeen, 2);
  EXPECT_EQ(RL_depth(), 0);
  OBJ_delete(&text);
  OBJ_delete(&o);
}

}  // namespace

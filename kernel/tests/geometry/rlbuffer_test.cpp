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
#include "compositing/warppoint.h"
#include "model/cntobj.h"
#include "model/ctxt.h"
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
std::vector<float> gMatrixSeen;
std::vector<float> gPositionsSeen;
OBJ* FromRuns(OBJ*, DA* runs, const float* m) {
  gRunsSeen = DA_count(runs);
  gMatrixSeen.assign(m, m + 6);
  gPositionsSeen.clear();
  for (int i = 0; i < DA_count(runs); ++i) {
    const float* p = static_cast<const float*>(DA_at(runs, i));
    gPositionsSeen.insert(gPositionsSeen.end(), p, p + 2);
  }
  return CNTOBJ_new_rectangle(0, 0, 1, 1);
}

TEST_F(RenderModes, TextEngineObjectsThroughTheEngine) {
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 1, 1);
  float box[4];
  EXPECT_EQ(TXE_bounds(o, box), 0);  // no engine
  EXPECT_EQ(TXE_to_text_object(o), nullptr);
  const TXE_ENGINE engine{&IsEngineObject, &Kind, &Placement, &Draw, &Extent, &FromRuns, nullptr, nullptr, nullptr};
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
  // The text is built with the placement matrix, moved to the origin point for kind 0.
  EXPECT_EQ(gMatrixSeen, (std::vector<float>{2, 0, 0, 3, 10, 20}));
  EXPECT_EQ(RL_depth(), 0);
  OBJ_delete(&text);
  OBJ_delete(&o);
}

// ---------------------------------------------------------------- warped text-engine objects

// A text-engine object of kind 2 placed by {2, 0, 0, 4, 10, 20} whose warp grid takes its
// 10 x 5 box onto a trapezoid; its runs carry their position in their first two floats (the
// engine emits them in document units) and their mark in the twelfth int.
int gWarpKind = 2;
VGRID* gWarp = nullptr;
int KindWarped(OBJ*) { return gWarpKind; }
void PlacementWarped(OBJ*, float m[6], float origin[2]) {
  const float v[6] = {2, 0, 0, 4, 10, 20};
  std::memcpy(m, v, sizeof v);
  origin[0] = 1;
  origin[1] = 2;
}
void DrawPositioned(OBJ*) {
  for (const float xy : {0.0f, 1.0f}) {
    std::int32_t run[12];
    for (std::int32_t& v : run) v = -1;
    const float p[2] = {10 + 2 * (3 + xy), 20 + 4 * (1 + xy)};  // (3, 1) and (4, 2) placed
    std::memcpy(run, p, sizeof p);
    RL_emit_run(run, sizeof run);
  }
}
void ExtentWarped(OBJ*, float box[4]) {
  box[0] = 0;
  box[1] = 0;
  box[2] = 10;
  box[3] = 5;
}
VGRID* WarpGrid(OBJ*, int* flag) {
  *flag = gWarp ? 7 : 0;
  return gWarp;
}
float* RunPosition(void* run) { return static_cast<float*>(run); }

VGRID* Grid(int rows, int columns, const std::vector<LWQ_FPoint>& source, const std::vector<LWQ_FPoint>& destination) {
  VGRID* g = VGRID_new();
  g->source_rows = g->destination_rows = rows;
  g->source_columns = g->destination_columns = columns;
  const std::size_t n = std::size_t(rows) * std::size_t(columns);
  g->source = static_cast<LWQ_FPoint*>(LWQ_Malloc(n * sizeof(LWQ_FPoint)));
  g->destination = static_cast<LWQ_FPoint*>(LWQ_Malloc(n * sizeof(LWQ_FPoint)));
  for (std::size_t i = 0; i < n; ++i) {
    g->source[i] = source[i];
    g->destination[i] = destination[i];
  }
  return g;
}

// The top edge spread out to twice the width, the bottom edge kept, all moved by (100, 50).
VGRID* Trapezoid() {
  return Grid(2, 2, {{0, 0}, {10, 0}, {0, 5}, {10, 5}}, {{100, 50}, {110, 50}, {95, 55}, {115, 55}});
}

class WarpedTextEngineObjects : public RenderModes {
 protected:
  void SetUp() override {
    RenderModes::SetUp();
    object_ = CNTOBJ_new_rectangle(0, 0, 1, 1);
    gEngineObject = object_;
    gWarp = Trapezoid();
    gWarpKind = 2;
    const TXE_ENGINE engine{&IsEngineObject, &KindWarped, &PlacementWarped, &DrawPositioned, &ExtentWarped,
                            &FromRuns,       nullptr,     &WarpGrid,        &RunPosition};
    TXE_set_engine(&engine);
  }
  void TearDown() override {
    RenderModes::TearDown();
    VGRID_delete(&gWarp);
    OBJ_delete(&object_);
  }
  OBJ* object_ = nullptr;
};

TEST_F(WarpedTextEngineObjects, TheGridBecomesTheTextTransformWhenTheObjectIsMadeCurrent) {
  RL_set_object(object_, 0);
  EXPECT_EQ(TEXT_get_transform()->grid, gWarp);
  EXPECT_EQ(TEXT_get_transform()->grid_flag, 7);
  // Without a grid the placement matrix is the transform (kind 0: moved to the origin point).
  VGRID* grid = gWarp;
  gWarp = nullptr;
  gWarpKind = 0;
  RL_set_object(object_, 0);
  gWarp = grid;
  const TEXT_TRANSFORM* t = TEXT_get_transform();
  EXPECT_EQ(t->grid, nullptr);
  EXPECT_EQ((std::vector<double>{t->matrix.a, t->matrix.b, t->matrix.c, t->matrix.d, t->matrix.tx, t->matrix.ty}),
            (std::vector<double>{2, 0, 0, 4, 1, 2}));
}

TEST_F(WarpedTextEngineObjects, TheBoxGoesThroughTheGridNotTheMatrix) {
  float box[4];
  ASSERT_EQ(TXE_bounds(object_, box), 1);
  // The trapezoid's box; the matrix would have given (10, 20) - (30, 40).
  EXPECT_NEAR(box[0], 95, 1e-3);
  EXPECT_NEAR(box[1], 50, 1e-3);
  EXPECT_NEAR(box[2], 115, 1e-3);
  EXPECT_NEAR(box[3], 55, 1e-3);
  // A grid whose middle column lifts the top side and lowers the bottom one: the box holds the
  // bent sides, not just the corners (which stay at 50 and 55).
  VGRID_delete(&gWarp);
  gWarp = Grid(2, 3, {{0, 0}, {5, 0}, {10, 0}, {0, 5}, {5, 5}, {10, 5}},
               {{100, 50}, {105, 40}, {110, 50}, {100, 55}, {105, 65}, {110, 55}});
  ASSERT_EQ(TXE_bounds(object_, box), 1);
  EXPECT_NEAR(box[0], 100, 1e-3);
  EXPECT_NEAR(box[1], 40, 1e-3);
  EXPECT_NEAR(box[2], 110, 1e-3);
  EXPECT_NEAR(box[3], 65, 1e-3);
}

struct KindCase {
  const char* name;
  int kind;
  bool grid;
  std::vector<float> matrix;     // the matrix the text is built with
  std::vector<float> positions;  // the runs' positions it sees
};
const KindCase kKindCases[] = {
    // Kind 2 warped: positions back through the inverse matrix, the matrix cut to its scales.
    {"kind 2 with a grid", 2, true, {2, 0, 0, 4, 0, 0}, {3, 1, 4, 2}},
    // Kind 2 without a grid, and kind 1 with one: the placement as it is, runs untouched.
    {"kind 2 without a grid", 2, false, {2, 0, 0, 4, 10, 20}, {16, 24, 18, 28}},
    {"kind 1 with a grid", 1, true, {2, 0, 0, 4, 10, 20}, {16, 24, 18, 28}},
};

TEST_F(WarpedTextEngineObjects, ConversionOfKindTwoObjectsWithAGrid) {
  for (const KindCase& c : kKindCases) {
    SCOPED_TRACE(c.name);
    gWarpKind = c.kind;
    VGRID* grid = gWarp;
    if (!c.grid) gWarp = nullptr;
    TEXT_reset_transform();
    OBJ* text = TXE_to_text_object(object_);
    gWarp = grid;
    ASSERT_NE(text, nullptr);
    OBJ_delete(&text);
    EXPECT_EQ(gMatrixSeen, c.matrix);
    ASSERT_EQ(gPositionsSeen.size(), c.positions.size());
    for (std::size_t i = 0; i < c.positions.size(); ++i) EXPECT_NEAR(gPositionsSeen[i], c.positions[i], 1e-5) << i;
    EXPECT_EQ(TEXT_get_transform()->grid, c.grid ? gWarp : nullptr);
    EXPECT_EQ(RL_depth(), 0);
  }
}

}  // namespace

// Run-length render modes and text-engine objects (see rlbuffer.h).
#include "geometry/rlbuffer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/warppoint.h"
#include "compositing/worktime.h"
#include "containers/darray.h"
#include "containers/sgenlist.h"
#include "document/grotxt.h"
#include "document/kmessage.h"
#include "model/ctxt.h"
#include "model/attr.h"
#include "model/object.h"
#include "model/superclass.h"
#include "tools/objtools.h"

namespace {

constexpr const char* kModule = "rlbuffer";
constexpr int kMessageForgetObjects = 131;
// The twelfth int of a run: -1 when the run carries no mark.
constexpr int kMarkIndex = 11;

RL_STATE Initial() {
  RL_STATE s{};
  s.matrix[0] = s.matrix[3] = 1.0f;
  s.pending_work_time = -1;
  return s;
}

RL_STATE gState = Initial();
std::array<RL_STATE, kRL_StackDepth> gStack{};
int gDepth = 0;
bool gInitialised = false;

// The run-buffer mode's record and its stack of buffers.
RL_MODE gBufferMode{};
DA* gBuffer = nullptr;
std::array<DA*, kRL_StackDepth> gBuffers{};
int gBufferDepth = 0;

TXE_ENGINE gEngine{};

// The text module's two object lists (made at its start).
std::array<SGL*, 2> gLists{};

void BufferPush() {
  if (gBufferDepth >= kRL_StackDepth) LWQ_Raise(kModule, __LINE__, 4297);
  gBuffers[std::size_t(gBufferDepth++)] = gBuffer;
}
void BufferPop() {
  if (gBufferDepth <= 0) LWQ_Raise(kModule, __LINE__, 4297);
  gBuffer = gBuffers[std::size_t(--gBufferDepth)];
}
void BufferRun(const void* run, int length) {
  if (!gBuffer || !run) return;
  // Each run is one 48-byte record; a shorter run is padded with zero bytes.
  unsigned char record[kRL_RunBytes] = {};
  std::memcpy(record, run, std::size_t(std::clamp(length, 0, kRL_RunBytes)));
  DA_append(gBuffer, record, 1);
}

void OnForget(void*) {
  for (int i = 0; i < gDepth; ++i) {
    gStack[std::size_t(i)].object = nullptr;
    gStack[std::size_t(i)].fill = nullptr;
  }
  gState.object = nullptr;
  gState.fill = nullptr;
}

ATTR* FirstFill(OBJ* o) {
  for (ATTR* a = o ? o->attributes : nullptr; a; a = a->next)
    if (ATTR_is_fillpaint(a)) return a;
  return nullptr;
}

// The object's placement matrix: the stored one, moved for kind-0 objects so that it maps the
// origin to the object's origin point.
void PlacementOf(OBJ* o, float m[6]) {
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  std::memcpy(m, identity, sizeof identity);
  float origin[2] = {0, 0};
  if (gEngine.placement) gEngine.placement(o, m, origin);
  if ((gEngine.kind ? gEngine.kind(o) : 0) == 0) {
    m[4] = origin[0];
    m[5] = origin[1];
  }
}

LWQ_TMatrix AsMatrix(const float f[6]) { return LWQ_TMatrix{f[4], f[5], f[0], f[1], f[2], f[3]}; }

VGRID* WarpOf(OBJ* o, int* flag) {
  *flag = 0;
  return gEngine.warp_grid ? gEngine.warp_grid(o, flag) : nullptr;
}

// Runs and collects the object's drawing in a buffer of its own; the caller frees it.
DA* Collect(OBJ* o) {
  DA* runs = RL_buffer_mode();
  struct Pop {
    ~Pop() { RL_pop_mode(); }
  } pop;
  RL_set_object(o, 0);
  if (gEngine.draw) gEngine.draw(o);
  return runs;
}

}  // namespace

void RL_init() {
  if (gInitialised) return;
  gInitialised = true;
  add_standing_message_handler(kMessageForgetObjects, &OnForget);
  gState.run_counter = 0;
  gState.state_value = -1;
  for (SGL*& list : gLists)
    if (!list) list = SGL_new_ptrlist();
  WT_register_memory_size("text objects", &TXE_memory_size);
}

SGL* TXE_object_list(int which) { return which == 0 || which == 1 ? gLists[std::size_t(which)] : nullptr; }

long TXE_memory_size() {
  long bytes = 24;
  for (SGL* list : gLists) {
    if (!list) continue;
    bytes += 24;
    SGL_each_ptr<OBJ>(list, [&bytes](OBJ* o) { bytes += 24 + (o ? OBJ_memory_size(o) : 0); });
  }
  return bytes;
}

void RL_reset() {
  TEXT_reset_transform();
  gDepth = 0;
  gState = Initial();
  gBuffer = nullptr;
  gBufferDepth = 0;
}

void RL_push_mode() {
  if (gDepth >= kRL_StackDepth) LWQ_Raise(kModule, __LINE__, 4297);
  gStack[std::size_t(gDepth++)] = gState;
  if (gState.mode.push) gState.mode.push();
}

void RL_pop_mode() {
  if (gDepth <= 0) LWQ_Raise(kModule, __LINE__, 4297);
  OBJ* before = gState.object;
  const RL_STATE restored = gStack[std::size_t(--gDepth)];
  // The pending work-time state is given back first (there is none in this kernel) and cleared.
  gState = restored;
  gState.pending_work_time = -1;
  const RL_MODE mode = restored.mode;
  RL_set_mode(&mode);
  if (gState.mode.pop) gState.mode.pop();
  if (gState.object != before && gState.object) RL_set_object(gState.object, 1);
}

void RL_set_mode(const RL_MODE* m) {
  if (gState.mode.leave) gState.mode.leave();
  if (m) {
    gState.mode.push = m->push;
    gState.mode.pop = m->pop;
    gState.mode.set_object = m->set_object;
    gState.mode.run = m->run;
    gState.mode.data = m->data;
    gState.mode.data2 = m->data2;
  }
  if (gState.mode.enter) gState.mode.enter();
}

void RL_set_object(OBJ* o, int flag) {
  if (!o) return;
  if (gState.mode.set_object) gState.mode.set_object(o, flag);
  float m[6];
  PlacementOf(o, m);
  int gridFlag = 0;
  if (VGRID* grid = WarpOf(o, &gridFlag)) {
    TEXT_set_transform_grid(grid, gridFlag);
  } else {
    const LWQ_TMatrix matrix = AsMatrix(m);
    TEXT_set_transform_matrix(&matrix);
  }
  gState.state_value = 0;
  gState.object = o;
  std::memcpy(gState.matrix, m, sizeof m);
  gState.fill = FirstFill(o);
}

void RL_emit_run(const void* run, int length) {
  ++gState.run_counter;
  if (gState.mode.run) gState.mode.run(run, length);
}

DA* RL_buffer_mode() {
  if (!gBufferMode.run) {
    gBufferMode.push = &BufferPush;
    gBufferMode.pop = &BufferPop;
    gBufferMode.run = &BufferRun;
  }
  // The push calls the hook of the mode being left: a run-buffer mode keeps its buffer on the
  // buffer stack, and its pop hook gives it back when it is restored.
  RL_push_mode();
  RL_set_mode(&gBufferMode);
  gBuffer = DA_new(kRL_RunBytes, kRL_RunBufferStep);
  return gBuffer;
}

DA* RL_current_buffer() { return gState.mode.run == &BufferRun ? gBuffer : nullptr; }
const RL_STATE* RL_state() { return &gState; }
int RL_depth() { return gDepth; }

// ---------------------------------------------------------------- text-engine objects

TXE_ENGINE TXE_set_engine(const TXE_ENGINE* engine) {
  const TXE_ENGINE previous = gEngine;
  gEngine = engine ? *engine : TXE_ENGINE{};
  return previous;
}

int TXE_is_text_engine_object(OBJ* o) {
  return o && gEngine.is_text_engine_object && gEngine.is_text_engine_object(o) ? 1 : 0;
}

int TXE_kind(OBJ* o) { return TXE_is_text_engine_object(o) && gEngine.kind ? gEngine.kind(o) : 0; }

OBJ* TXE_to_text_object(OBJ* o) {
  if (!TXE_is_text_engine_object(o) || !gEngine.text_from_runs) return nullptr;
  DA* runs = Collect(o);
  struct Free {
    DA* runs;
    ~Free() { DA_free(runs); }
  } owned{runs};
  float m[6];
  PlacementOf(o, m);
  int gridFlag = 0;
  VGRID* grid = WarpOf(o, &gridFlag);
  if (TXE_kind(o) == 2 && grid) {
    // The grid does the placement: the runs go back into the object's own space and the text
    // keeps only the object's two scales.
    TEXT_set_transform_grid(grid, gridFlag);
    const LWQ_TMatrix matrix = AsMatrix(m);
    LWQ_TMatrix inverse;
    if (!LWQ_MatrixInvert(&inverse, &matrix)) return nullptr;
    if (gEngine.run_position) {
      for (int i = 0; i < DA_count(runs); ++i)
        if (float* p = gEngine.run_position(DA_at(runs, i))) LWQ_MatrixTransformXY(&inverse, &p[0], &p[1]);
    }
    double sx = 0, sy = 0, rotation = 0, skew = 0, sign = 1;
    LWQ_MatrixGetRotation(&matrix, &sx, &sy, &rotation, &skew, &sign);
    const float scales[6] = {float(sx), 0, 0, float(sy), 0, 0};
    std::memcpy(m, scales, sizeof scales);
  }
  return gEngine.text_from_runs(o, runs, m);
}

OBJ* TXE_copy_as_text(OBJ* o) {
  OBJ* text = TXE_to_text_object(o);
  if (text) OBJ_copy_attributes(text, o);
  return text;
}

int TXE_has_marked_runs(OBJ* o) {
  if (!TXE_is_text_engine_object(o)) return 0;
  DA* runs = Collect(o);
  int marked = 0;
  for (int i = 0; i < DA_count(runs) && !marked; ++i) {
    std::int32_t v = 0;
    std::memcpy(&v, static_cast<const unsigned char*>(DA_at(runs, i)) + kMarkIndex * sizeof(std::int32_t), sizeof v);
    marked = v != -1;
  }
  DA_free(runs);
  return marked;
}

int TXE_bounds(OBJ* o, float box[4]) {
  if (!TXE_is_text_engine_object(o) || !gEngine.extent || !box) return 0;
  float e[4] = {0, 0, 0, 0};
  gEngine.extent(o, e);
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  auto add = [&](float x, float y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  };
  int gridFlag = 0;
  if (VGRID* grid = WarpOf(o, &gridFlag)) {
    // A grid bends the box's sides: their warped points, a few per side, bound it.
    constexpr int kSteps = 16;
    VGRID_begin(grid);
    struct End {
      VGRID* grid;
      ~End() { VGRID_end(grid); }
    } end{grid};
    for (int i = 0; i <= kSteps; ++i) {
      const double t = double(i) / kSteps;
      const double x = e[0] + (e[2] - e[0]) * t, y = e[1] + (e[3] - e[1]) * t;
      for (const auto& p : {std::array<double, 2>{x, e[1]}, std::array<double, 2>{x, e[3]},
                            std::array<double, 2>{e[0], y}, std::array<double, 2>{e[2], y}}) {
        double wx = p[0], wy = p[1];
        VGRID_warp_point(grid, &wx, &wy);
        add(float(wx), float(wy));
      }
    }
  } else {
    float m[6];
    PlacementOf(o, m);
    for (const auto& p : {std::array<float, 2>{e[0], e[1]}, std::array<float, 2>{e[2], e[1]},
                          std::array<float, 2>{e[2], e[3]}, std::array<float, 2>{e[0], e[3]}})
      add(m[0] * p[0] + m[2] * p[1] + m[4], m[1] * p[0] + m[3] * p[1] + m[5]);
  }
  box[0] = x0;
  box[1] = y0;
  box[2] = x1;
  box[3] = y1;
  return 1;
}

namespace {

// The kernel text object that stands for the object: itself, or a temporary conversion of a
// text-engine object (*temporary, which the caller deletes); null for other objects.
OBJ* TextOf(OBJ* o, OBJ** temporary) {
  *temporary = nullptr;
  if (!o) return nullptr;
  if (OBJ_is_textobj(o)) return o;
  if (!TXE_is_text_engine_object(o)) return nullptr;
  *temporary = TXE_to_text_object(o);
  return *temporary && OBJ_is_textobj(*temporary) ? *temporary : nullptr;
}

struct Temporary {
  OBJ* object = nullptr;
  ~Temporary() {
    if (object) OBJ_delete(&object);
  }
};

}  // namespace

DA* TXE_text_content(OBJ* o) {
  Temporary t;
  OBJ* text = TextOf(o, &t.object);
  if (!text) return nullptr;
  const int n = CTXT_item_count(text);
  DA* items = DA_new(int(sizeof(TXT_ITEM)), n > 0 ? n : 1);
  if (n > 0) DA_append(items, CTXT_item(text, 0), n);
  return items;
}

int TXE_text_value(OBJ* o, int n, TXT_ITEM* item) {
  Temporary t;
  OBJ* text = TextOf(o, &t.object);
  if (!text || n < 0 || n >= CTXT_item_count(text) || !item) return 0;
  *item = *CTXT_item(text, n);
  return 1;
}

int TXE_write_gro(OBJ* o, double scale, int level, int flags) {
  if (!o) return 0;
  if (OBJ_is_textobj(o)) return CTXT_write_gro(o, scale, level, 0);
  if (!TXE_is_text_engine_object(o)) return 0;
  float f[6] = {1, 0, 0, 1, 0, 0};
  float origin[2] = {0, 0};
  if (gEngine.placement) gEngine.placement(o, f, origin);
  const int kind = TXE_kind(o);
  LWQ_TMatrix m{f[4], f[5], f[0], f[1], f[2], f[3]};
  double sx = 0, sy = 0, rotation = 0, skew = 0, sign = 1;
  LWQ_MatrixGetRotation(&m, &sx, &sy, &rotation, &skew, &sign);
  if (std::fabs(skew) < 1e-6) skew = 0;
  if (level < 4 && (skew != 0 || sign < 0)) return 0;
  if (kind == 2 || (flags == 0 && TXE_has_marked_runs(o))) {
    Temporary t;
    t.object = TXE_to_text_object(o);
    if (!t.object || !OBJ_is_textobj(t.object)) return 0;
    return CTXT_write_gro(t.object, scale, level, 0);
  }
  if (level < 4) {
    // A positioned text at the origin point: kind 0 objects have the matrix moved there.
    LWQ_FPoint p{origin[0], origin[1]};
    if (kind != 0) {
      LWQ_MatrixTransformPoint(&m, &p);
    }
    m.tx = p.x;
    m.ty = p.y;
  } else if (kind == 0) {
    m.tx = origin[0];
    m.ty = origin[1];
  }
  GROTXT_begin_placement(&m, scale, level);
  if (gEngine.write_scale) gEngine.write_scale(o, scale / 7200.0);
  GROTXT_end_placement(scale, level);
  return 1;
}

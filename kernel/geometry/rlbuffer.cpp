// Run-length render modes and text-engine objects (see rlbuffer.h).
#include "geometry/rlbuffer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ZADaduBase/LWQRaise.h"
#include "containers/darray.h"
#include "document/kmessage.h"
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
  add_message_handler(kMessageForgetObjects, &OnForget);
  gState.run_counter = 0;
  gState.state_value = -1;
}

void RL_reset() {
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
  float m[6] = {1, 0, 0, 1, 0, 0};
  float origin[2] = {0, 0};
  if (gEngine.placement) gEngine.placement(o, m, origin);
  const int kind = gEngine.kind ? gEngine.kind(o) : 0;
  if (kind == 0) {
    // Moved so that the matrix maps the origin to the object's origin point.
    m[4] = origin[0];
    m[5] = origin[1];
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

OBJ* TXE_to_text_object(OBJ* o) {
  if (!TXE_is_text_engine_object(o) || !gEngine.text_from_runs) return nullptr;
  DA* runs = Collect(o);
  float m[6];
  std::memcpy(m, gState.matrix, sizeof m);
  float origin[2] = {0, 0};
  if (gEngine.placement) gEngine.placement(o, m, origin);
  OBJ* text = gEngine.text_from_runs(o, runs, m);
  DA_free(runs);
  return text;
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
  float m[6] = {1, 0, 0, 1, 0, 0};
  float origin[2] = {0, 0};
  if (gEngine.placement) gEngine.placement(o, m, origin);
  if ((gEngine.kind ? gEngine.kind(o) : 0) == 0) {
    m[4] = origin[0];
    m[5] = origin[1];
  }
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (const auto& p : {std::array<float, 2>{e[0], e[1]}, std::array<float, 2>{e[2], e[1]},
                        std::array<float, 2>{e[2], e[3]}, std::array<float, 2>{e[0], e[3]}}) {
    const float x = m[0] * p[0] + m[2] * p[1] + m[4], y = m[1] * p[0] + m[3] * p[1] + m[5];
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  box[0] = x0;
  box[1] = y0;
  box[2] = x1;
  box[3] = y1;
  return 1;
}

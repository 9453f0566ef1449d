// The pipe base: forwarding of every operation to the next component, the own graphics state
// of OWNGSTATE, halftone id translation and stored proc definitions through the pipe.
#include "odl/odl_pipeclass.h"

#include <cstddef>
#include <cstring>

#include "odl/odl_keys.h"
#include "odl/zrm_shading.h"
#include "vuro/broadcaster.h"

ODL_TPipe::ODL_TPipe(ODL_TEnvironment* env) : ODL_TBase(env) {}

ODL_TPipe::~ODL_TPipe() {
  ClearProcStack();
  Link(nullptr);
  baseMap_.ids.clear();
  currentMap_ = &baseMap_;
}

const char* ODL_TPipe::ClassName() const { return "ODL_TPipe"; }
const char* ODL_TPipe::Version() const { return "3.3"; }

void ODL_TPipe::ClearProcStack() {
  while (!procs_.empty()) {
    ODL_TBase* next = procs_.back().next;
    procs_.pop_back();
    ODL_ConsumerRelease(next);
  }
}

void ODL_TPipe::Reset() {
  ClearProcStack();
  Link(nullptr);
  baseMap_.ids.clear();
  currentMap_ = &baseMap_;
  ODL_TBase::Reset();
}

bool ODL_TPipe::Linked(int line) {
  if (next_) return true;
  Message(line, ODL_LEVEL_ERROR, "NONEXT", "No next ODL component linked");
  return false;
}

void ODL_TPipe::Link(ODL_TBase* next) {
  if (next == this) {
    Message(__LINE__, ODL_LEVEL_LINK, "CNT2MSLF", "Failed to link to next ODL component");
    ODL_ConsumerRelease(next);
    return;
  }
  if (pageDevice_) {
    VURO_Object* device = next ? next->GetPageDevice() : nullptr;
    if (device != pageDevice_) {
      VURO_RemoveCListener(pageDevice_, this);
      pageDevice_ = device;
      if (device && VURO_AddCListener(device, this, ListenThunk) != 0) {
        pageDevice_ = nullptr;
        Message(__LINE__, ODL_LEVEL_LIMIT, "NOINIT", "PageDevice initialisation failed");
      }
    }
  }
  current_ = (next && !OwnGstate()) ? &next->State() : &state_;
  if (next) {
    if (next->InPage())
      pageFlags_ |= 1;
    else
      pageFlags_ &= static_cast<uint8_t>(~1u);
  }
  ODL_TBase* old = next_;
  next_ = next;  // the handed reference is kept
  ODL_ConsumerRelease(old);
  if (next_ && OwnGstate()) BaseSetMatrix(next_->GetMatrix());
}

ODL_TBase* ODL_TPipe::Next() { return ODL_ConsumerAddRef(next_); }

int32_t ODL_TPipe::Listen(void* sender, uint32_t event, void*) {
  if (event == ODL_EVENT_KILL && pageDevice_ && sender == pageDevice_) {
    pageDevice_ = nullptr;
  } else if (event == ODL_EVENT_PSET && OwnGstate() && InPage() && next_) {
    double m[6];
    BaseSetMatrix(GetHWResolution(m));
  } else if (event == ODL_EVENT_QUIT) {
    stop_ = 2;
  } else if (event == ODL_EVENT_STOP) {
    stop_ = 1;
  }
  return 0;
}

namespace {
struct PipeOptions {
  int32_t ownGstate;
};
const VURO_Option kPipeOptions[] = {
    {"OWNGSTATE", kVURO_Boolean, 0, offsetof(PipeOptions, ownGstate), 4, 0, 0, 1},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};
}  // namespace

void ODL_TPipe::Option(const char* name, const void* value, int32_t type) {
  if (!name) return;
  PipeOptions o{ownGstate_};
  const int result = VURO_SetTypedField(ClassName(), kPipeOptions, &o, name, value, type);
  if (result == 1) {
    ODL_TBase::Option(name, value, type);
    return;
  }
  if (result != 0) {
    OptionMessage(result, name);
    return;
  }
  const bool was = OwnGstate();
  ownGstate_ = o.ownGstate;
  if (OwnGstate()) {
    const int32_t bits = 240;
    Option("REGISTER_CC", &bits, ODL_TYPE_INT);
  }
  if (was != OwnGstate() && next_) {
    current_ = OwnGstate() ? &state_ : &next_->State();
    if (OwnGstate()) BaseSetMatrix(next_->GetMatrix());
  }
}

VURO_Object* ODL_TPipe::GetPageDevice() {
  if (pageDevice_) return pageDevice_;
  VURO_Object* device = next_ ? next_->GetPageDevice() : nullptr;
  if (!device || VURO_AddCListener(device, this, ListenThunk) != 0) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "NOINIT", "PageDevice initialisation failed");
    return nullptr;
  }
  pageDevice_ = device;
  return pageDevice_;
}

// A handed-over value stays with the next component: the own copy sees it lent.
static int32_t LentType(int32_t type) {
  return type == ODL_TYPE_OBJECT_GIVEN ? ODL_TYPE_OBJECT : type == ODL_TYPE_MEMORY_GIVEN ? ODL_TYPE_MEMORY : type;
}

void ODL_TPipe::JobInfo(const char* key, void* value, int32_t type) {
  if (!next_) {
    ODL_DisposeTypedValue(value, type);
    Linked(__LINE__);
    return;
  }
  if (OwnGstate()) ODL_TBase::JobInfo(key, value, LentType(type));
  next_->JobInfo(key, value, type);
}

void ODL_TPipe::JobStructure(const char* name, void* value, int32_t type) {
  if (!next_) {
    ODL_DisposeTypedValue(value, type);
    Linked(__LINE__);
    return;
  }
  ODL_TBase* next = ODL_ConsumerAddRef(next_);
  const bool first = name && (std::strcmp(name, ODL_BEGINJOB) == 0 || std::strcmp(name, ODL_BEGINPAGE) == 0);
  if (first) {
    // The own copy is made before the next component disposes of the value.
    next->JobStructure(name, value, type);
    if (OwnGstate()) ODL_TBase::JobStructure(name, nullptr, ODL_TYPE_NONE);
  } else {
    if (OwnGstate()) ODL_TBase::JobStructure(name, value, LentType(type));
    next->JobStructure(name, value, type);
  }
  if (next_) {
    if (next_->InPage())
      pageFlags_ |= 1;
    else
      pageFlags_ &= static_cast<uint8_t>(~1u);
  }
  ODL_ConsumerRelease(next);
}

// Forwarding helpers.
#define PIPE_NEXT_OR(result) \
  if (!Linked(__LINE__)) return result
#define PIPE_NEXT() \
  if (!Linked(__LINE__)) return

void ODL_TPipe::Xfrm(const double m[6]) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::Xfrm(m);
  next_->Xfrm(m);
}
void ODL_TPipe::Translate(double tx, double ty) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::Translate(tx, ty);
  next_->Translate(tx, ty);
}
void ODL_TPipe::Rotate(double angle) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::Rotate(angle);
  next_->Rotate(angle);
}
void ODL_TPipe::Scale(double sx, double sy) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::Scale(sx, sy);
  next_->Scale(sx, sy);
}

void ODL_TPipe::Transform(double x, double y, double* ox, double* oy) {
  PIPE_NEXT();
  if (OwnGstate())
    ODL_TBase::Transform(x, y, ox, oy);
  else
    next_->Transform(x, y, ox, oy);
}
void ODL_TPipe::DTransform(double x, double y, double* ox, double* oy) {
  PIPE_NEXT();
  if (OwnGstate())
    ODL_TBase::DTransform(x, y, ox, oy);
  else
    next_->DTransform(x, y, ox, oy);
}
void ODL_TPipe::ITransform(double x, double y, double* ox, double* oy) {
  PIPE_NEXT();
  if (OwnGstate())
    ODL_TBase::ITransform(x, y, ox, oy);
  else
    next_->ITransform(x, y, ox, oy);
}
void ODL_TPipe::IDTransform(double x, double y, double* ox, double* oy) {
  PIPE_NEXT();
  if (OwnGstate())
    ODL_TBase::IDTransform(x, y, ox, oy);
  else
    next_->IDTransform(x, y, ox, oy);
}

void ODL_TPipe::SetMatrix(const double m[6]) {
  PIPE_NEXT();
  if (OwnGstate()) {
    // The next component's CTM changes by the same relative transformation.
    double relative[6];
    ODL_ConcatMatrix(relative, m, state_.gs->ictm);
    next_->Xfrm(relative);
    BaseSetMatrix(m);
  } else {
    next_->SetMatrix(m);
  }
}

void ODL_TPipe::GstateSave() {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::GstateSave();
  next_->GstateSave();
}
void ODL_TPipe::GstateRestore() {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::GstateRestore();
  next_->GstateRestore();
}

const double* ODL_TPipe::GetMatrix() {
  if (OwnGstate() || !next_) return ODL_TBase::GetMatrix();
  return next_->GetMatrix();
}
const double* ODL_TPipe::GetIMatrix() {
  if (OwnGstate() || !next_) return ODL_TBase::GetIMatrix();
  return next_->GetIMatrix();
}
const double* ODL_TPipe::GetPathBBox() {
  if (OwnGstate() || !next_) return ODL_TBase::GetPathBBox();
  return next_->GetPathBBox();
}
bool ODL_TPipe::HasCurrentPath() {
  if (OwnGstate() || !next_) return ODL_TBase::HasCurrentPath();
  return next_->HasCurrentPath();
}
uint32_t ODL_TPipe::GetCTMID() {
  if (OwnGstate() || !next_) return ODL_TBase::GetCTMID();
  return next_->GetCTMID();
}
double* ODL_TPipe::GetHWResolution(double out[6]) {
  if (!next_) return ODL_TBase::GetHWResolution(out);
  return next_->GetHWResolution(out);
}

void ODL_TPipe::DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::DefColorant(index, kind, name, a);
  next_->DefColorant(index, kind, name, a);
}
void ODL_TPipe::DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                                      const double* values) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::DefColorantSimulation(index, simulation, names, values);
  next_->DefColorantSimulation(index, simulation, names, values);
}

// Halftones.

void ODL_TPipe::DefHalftone(int32_t index, uint32_t halftone) {
  PIPE_NEXT();
  if (!OwnGstate()) {
    next_->DefHalftone(index, halftone);
    return;
  }
  ODL_TBase::DefHalftone(index, halftone);
  for (IDMap* map = currentMap_; map; map = map->enclosing) {
    auto it = map->ids.find(halftone);
    if (it != map->ids.end()) {
      next_->DefHalftone(index, it->second.first);
      return;
    }
  }
}

uint32_t ODL_TPipe::FileHalftone(uint32_t own, uint32_t (*forward)(ODL_TPipe*, ODL_TBase*, const void*),
                                 const void* args) {
  if (own == 0) return 0;
  auto it = currentMap_->ids.find(own);
  if (it != currentMap_->ids.end()) {
    ++it->second.second;
    return own;
  }
  const uint32_t theirs = forward(this, next_, args);
  if (theirs != 0) currentMap_->ids[own] = {theirs, 1};
  return own;
}

uint32_t ODL_TPipe::GblDefScreen(const char* name, double frequency, double angle, const char* spot) {
  PIPE_NEXT_OR(0);
  if (!OwnGstate()) return next_->GblDefScreen(name, frequency, angle, spot);
  struct Args {
    const char* name;
    double frequency, angle;
    const char* spot;
  } args{name, frequency, angle, spot};
  const uint32_t own = ODL_TBase::GblDefScreen(name, frequency, angle, spot);
  return FileHalftone(
      own,
      [](ODL_TPipe*, ODL_TBase* next, const void* p) {
        const auto* a = static_cast<const Args*>(p);
        return next->GblDefScreen(a->name, a->frequency, a->angle, a->spot);
      },
      &args);
}

uint32_t ODL_TPipe::GblDefSampledScreen(double frequency, double angle, int32_t kind, uint32_t width, uint32_t height,
                                        const uint16_t* samples) {
  PIPE_NEXT_OR(0);
  if (!OwnGstate()) return next_->GblDefSampledScreen(frequency, angle, kind, width, height, samples);
  struct Args {
    double frequency, angle;
    int32_t kind;
    uint32_t width, height;
    const uint16_t* samples;
  } args{frequency, angle, kind, width, height, samples};
  const uint32_t own = ODL_TBase::GblDefSampledScreen(frequency, angle, kind, width, height, samples);
  return FileHalftone(
      own,
      [](ODL_TPipe*, ODL_TBase* next, const void* p) {
        const auto* a = static_cast<const Args*>(p);
        return next->GblDefSampledScreen(a->frequency, a->angle, a->kind, a->width, a->height, a->samples);
      },
      &args);
}

uint32_t ODL_TPipe::GblDefThresholds(uint32_t width, uint32_t height, uint32_t width2, uint32_t height2,
                                     const uint16_t* thresholds) {
  PIPE_NEXT_OR(0);
  if (!OwnGstate()) return next_->GblDefThresholds(width, height, width2, height2, thresholds);
  struct Args {
    uint32_t width, height, width2, height2;
    const uint16_t* thresholds;
  } args{width, height, width2, height2, thresholds};
  const uint32_t own = ODL_TBase::GblDefThresholds(width, height, width2, height2, thresholds);
  return FileHalftone(
      own,
      [](ODL_TPipe*, ODL_TBase* next, const void* p) {
        const auto* a = static_cast<const Args*>(p);
        return next->GblDefThresholds(a->width, a->height, a->width2, a->height2, a->thresholds);
      },
      &args);
}

void ODL_TPipe::FlushHalftone(uint32_t halftone) {
  PIPE_NEXT();
  if (!OwnGstate()) {
    next_->FlushHalftone(halftone);
    return;
  }
  ODL_TBase::FlushHalftone(halftone);
  auto it = currentMap_->ids.find(halftone);
  if (it == currentMap_->ids.end()) return;
  if (--it->second.second <= 0) {
    const uint32_t theirs = it->second.first;
    currentMap_->ids.erase(it);
    next_->FlushHalftone(theirs);
  }
}

void ODL_TPipe::SetScreenRegister(double x, double y, double angle) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::SetScreenRegister(x, y, angle);
  next_->SetScreenRegister(x, y, angle);
}

void ODL_TPipe::DefColor(int32_t index, const int32_t* colorants, const double* values) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::DefColor(index, colorants, values);
  next_->DefColor(index, colorants, values);
}
void ODL_TPipe::SetColor(int32_t number, const int32_t* colorants, const double* values) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::SetColor(number, colorants, values);
  next_->SetColor(number, colorants, values);
}
void ODL_TPipe::SetGroupColor(int32_t number, const double* values, int32_t count) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::SetGroupColor(number, values, count);
  next_->SetGroupColor(number, values, count);
}
void ODL_TPipe::SetIdxColor(int32_t number, int32_t index) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::SetIdxColor(number, index);
  next_->SetIdxColor(number, index);
}
void ODL_TPipe::SetInten(int32_t number, double intensity) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::SetInten(number, intensity);
  next_->SetInten(number, intensity);
}
void ODL_TPipe::SetProcColor(uint32_t proc) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::SetProcColor(proc);
  next_->SetProcColor(proc);
}

void ODL_TPipe::SetShadingColor(ZRMShading* shading, const double m[6]) {
  if (!next_) {
    ZRM_ShadingRelease(shading);
    Linked(__LINE__);
    return;
  }
  // The own state keeps a reference of its own; the handed one goes on.
  if (OwnGstate()) ODL_TBase::SetShadingColor(ZRM_ShadingAddRef(shading), m);
  next_->SetShadingColor(shading, m);
}

int32_t ODL_TPipe::ObjectShading(ZRMShading* shading) {
  if (!next_) {
    ZRM_ShadingRelease(shading);
    Linked(__LINE__);
    return 0;
  }
  return next_->ObjectShading(shading);
}

void ODL_TPipe::BlendMode(int32_t mode) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::BlendMode(mode);
  next_->BlendMode(mode);
}
void ODL_TPipe::AIS(int32_t flag) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::AIS(flag);
  next_->AIS(flag);
}
void ODL_TPipe::SetSoftMask(const SoftMask* mask) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::SetSoftMask(mask);
  next_->SetSoftMask(mask);
}
void ODL_TPipe::ConstantAlpha(double alpha) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::ConstantAlpha(alpha);
  next_->ConstantAlpha(alpha);
}
void ODL_TPipe::OverPrint(int32_t flag) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::OverPrint(flag);
  next_->OverPrint(flag);
}

// Stored procs.

uint32_t ODL_TPipe::GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) {
  if (body) {
    ODL_ConsumerRelease(*body);
    *body = nullptr;
  }
  PIPE_NEXT_OR(0);
  ODL_TBase* store = RefCopy(nullptr);
  const uint32_t id = next_->GblDefProc(kind, params, &store);
  if (id == 0 || !store) {
    ODL_ConsumerRelease(store);
    return 0;
  }
  ODL_TClipStack clips;
  if (OwnGstate()) {
    ODL_TBase::GstateSave();
    ResetGstate();
    clips = SaveClipStack();
  }
  auto map = std::make_unique<IDMap>();
  map->enclosing = currentMap_;
  currentMap_ = map.get();
  procs_.push_back(ProcFrame{ODL_ConsumerAddRef(next_), id, std::move(clips), std::move(map)});
  Link(store);
  if (body) *body = RefCopy(nullptr);
  return id;
}

void ODL_TPipe::EndGblDefProc(uint32_t proc) {
  PIPE_NEXT();
  if (procs_.empty() || procs_.back().id != proc) {
    Message(__LINE__, ODL_LEVEL_ERROR, "PROCEND", "End of proc 0x%x does not match an open proc definition", proc);
    return;
  }
  ProcFrame frame = std::move(procs_.back());
  procs_.pop_back();
  next_->EndGblDefProc(proc);
  Link(frame.next);
  currentMap_ = procs_.empty() ? &baseMap_ : procs_.back().map.get();
  if (OwnGstate()) {
    RestoreClipStack(std::move(frame.clips));
    ODL_TBase::GstateRestore();
  }
}

void ODL_TPipe::FlushProc(uint32_t proc) {
  PIPE_NEXT();
  next_->FlushProc(proc);
}
void ODL_TPipe::ExecProc(uint32_t proc, VURO_Object* params) {
  PIPE_NEXT();
  next_->ExecProc(proc, params);
}

// Objects.

int32_t ODL_TPipe::ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) {
  PIPE_NEXT_OR(-1);
  if (OwnGstate()) ODL_TBase::ObjectLineart(id, x, y, hints);
  return next_->ObjectLineart(id, x, y, hints);
}

int32_t ODL_TPipe::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                               uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                               RequestedDataMode* requested, const ImageHints* hints) {
  PIPE_NEXT_OR(ODL_RefuseImage);
  return next_->ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
}
void ODL_TPipe::EndObjectImage() {
  PIPE_NEXT();
  next_->EndObjectImage();
}

void ODL_TPipe::ExtendFromNext() {
  if (!OwnGstate() || !next_) return;
  ODL_TStateRecord& theirs = next_->State();
  if (theirs.pathFlag) {
    const double* box = theirs.pathBox;
    const double* inverse = next_->GetIMatrix();
    const double xs[4] = {box[0], box[2], box[0], box[2]}, ys[4] = {box[1], box[1], box[3], box[3]};
    for (int i = 0; i < 4; ++i) {
      const double ux = xs[i] * inverse[0] + ys[i] * inverse[2] + inverse[4];
      const double uy = xs[i] * inverse[1] + ys[i] * inverse[3] + inverse[5];
      double dx, dy;
      ODL_TBase::Transform(ux, uy, &dx, &dy);
      if (!state_.pathFlag) {
        state_.pathBox[0] = state_.pathBox[2] = dx;
        state_.pathBox[1] = state_.pathBox[3] = dy;
        state_.pathFlag = true;
      } else {
        ExtendBox(dx, dy);
      }
    }
  }
  state_.pathFlag = theirs.pathFlag;
}

int32_t ODL_TPipe::ObjectImagePath(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                                   uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                                   RequestedDataMode* requested, const ImageHints* hints) {
  PIPE_NEXT_OR(-1);
  const int32_t result =
      next_->ObjectImagePath(id, name, type, m, planes, request, instance, offered, requested, hints);
  ExtendFromNext();
  return result;
}
void ODL_TPipe::EndObjectImagePath() {
  PIPE_NEXT();
  next_->EndObjectImagePath();
}

int32_t ODL_TPipe::ObjectExternal(const char* name, const double* box, int32_t logicalPage, int32_t physicalPage,
                                  const ColorantRemap* remap, ExternalHints* hints) {
  PIPE_NEXT_OR(-1);
  return next_->ObjectExternal(name, box, logicalPage, physicalPage, remap, hints);
}
void ODL_TPipe::EndObjectExternal() {
  PIPE_NEXT();
  next_->EndObjectExternal();
}
void ODL_TPipe::Binary(int64_t length, const void* data) {
  PIPE_NEXT();
  next_->Binary(length, data);
}
int32_t ODL_TPipe::BinaryImagePath(int64_t length, const void* data) {
  PIPE_NEXT_OR(-1);
  return next_->BinaryImagePath(length, data);
}
void ODL_TPipe::FlushObject(int32_t kind, uint32_t id) {
  PIPE_NEXT();
  next_->FlushObject(kind, id);
}

// Paths.

void ODL_TPipe::Moveto(double x, double y) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::Moveto(x, y);
  next_->Moveto(x, y);
}
void ODL_TPipe::RMoveto(double dx, double dy) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::RMoveto(dx, dy);
  next_->RMoveto(dx, dy);
}
void ODL_TPipe::Lineto(double x, double y) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::Lineto(x, y);
  next_->Lineto(x, y);
}
void ODL_TPipe::RLineto(double dx, double dy) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::RLineto(dx, dy);
  next_->RLineto(dx, dy);
}
void ODL_TPipe::Curveto(double x1, double y1, double x2, double y2, double x3, double y3) {
  PIPE_NEXT();
  if (OwnGstate()) {
    // The own path follows the curve without sending pieces: the next component flattens.
    const int32_t vectorise = options_.vectorise;
    options_.vectorise = 0;
    ODL_TBase::Curveto(x1, y1, x2, y2, x3, y3);
    options_.vectorise = vectorise;
  }
  next_->Curveto(x1, y1, x2, y2, x3, y3);
}
void ODL_TPipe::RCurveto(double x1, double y1, double x2, double y2, double x3, double y3) {
  PIPE_NEXT();
  if (OwnGstate()) {
    const int32_t vectorise = options_.vectorise;
    options_.vectorise = 0;
    ODL_TBase::RCurveto(x1, y1, x2, y2, x3, y3);
    options_.vectorise = vectorise;
  }
  next_->RCurveto(x1, y1, x2, y2, x3, y3);
}
void ODL_TPipe::ClosePath() {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::ClosePath();
  next_->ClosePath();
}

void ODL_TPipe::SetStrokeWidth(double width) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::SetStrokeWidth(width);
  next_->SetStrokeWidth(width);
}
void ODL_TPipe::SetStrokeParams(int32_t cap, int32_t join, double miter) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::SetStrokeParams(cap, join, miter);
  next_->SetStrokeParams(cap, join, miter);
}
void ODL_TPipe::SetDash(uint32_t count, const double* lengths, double phase) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::SetDash(count, lengths, phase);
  next_->SetDash(count, lengths, phase);
}
void ODL_TPipe::SetSAC(double value, int32_t mode) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::SetSAC(value, mode);
  next_->SetSAC(value, mode);
}
void ODL_TPipe::SetFlatness(double flatness) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::SetFlatness(flatness);
  next_->SetFlatness(flatness);
}

uint32_t ODL_TPipe::StrokePath() {
  PIPE_NEXT_OR(0);
  if (OwnGstate()) ODL_TBase::StrokePath();
  return next_->StrokePath();
}

void ODL_TPipe::Render(int32_t mode) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::Render(ODL_NO_RENDER);
  next_->Render(mode);
}

int32_t ODL_TPipe::SetTag(int32_t type, const char* text) {
  PIPE_NEXT_OR(0);
  if (OwnGstate()) ODL_TBase::SetTag(type, text);
  return next_->SetTag(type, text);
}

void ODL_TPipe::EOClip() {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::EOClip();
  next_->EOClip();
}
void ODL_TPipe::NZWClip() {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::NZWClip();
  next_->NZWClip();
}
int32_t ODL_TPipe::PopClip() {
  PIPE_NEXT_OR(0);
  if (OwnGstate()) ODL_TBase::PopClip();
  return next_->PopClip();
}

void ODL_TPipe::SetFont(const GFFont* font) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::SetFont(font);
  next_->SetFont(font);
}

void ODL_TPipe::SetFontEncoding(GFEncoding* encoding) {
  PIPE_NEXT();
  if (OwnGstate()) ODL_TBase::SetFontEncoding(encoding);
  next_->SetFontEncoding(encoding);
}

void ODL_TPipe::AWidthShow(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                           ODL_CharCode code, const double m[6]) {
  PIPE_NEXT();
  next_->AWidthShow(text, length, ax, ay, cx, cy, code, m);
}

int32_t ODL_TPipe::AWidthCharPath(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                                  ODL_CharCode code, const double m[6]) {
  PIPE_NEXT_OR(-1);
  const int32_t result = next_->AWidthCharPath(text, length, ax, ay, cx, cy, code, m);
  ExtendFromNext();
  return result;
}

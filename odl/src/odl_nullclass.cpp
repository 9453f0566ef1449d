// The null consumer.
#include "odl/odl_nullclass.h"

ODL_TNull::ODL_TNull(ODL_TEnvironment* env) : ODL_TBase(env) {}
ODL_TNull::~ODL_TNull() = default;

void ODL_TNull::Reset() {
  procs_ = 0;
  ODL_TBase::Reset();
}

const char* ODL_TNull::ClassName() const { return "ODL_TNull"; }
const char* ODL_TNull::Version() const { return "3.3"; }

void ODL_TNull::SetProcColor(uint32_t) {}

uint32_t ODL_TNull::GblDefProc(const char*, VURO_Object*, ODL_TBase** body) {
  if (body) {
    ODL_ConsumerRelease(*body);
    *body = RefCopy(nullptr);
  }
  ODL_TBase::GstateSave();
  return ++procs_;
}

void ODL_TNull::EndGblDefProc(uint32_t) { ODL_TBase::GstateRestore(); }
void ODL_TNull::FlushProc(uint32_t) {}
void ODL_TNull::ExecProc(uint32_t, VURO_Object*) {}

int32_t ODL_TNull::ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) {
  if (id == 0) return -1;
  return ODL_TBase::ObjectLineart(id, x, y, hints);
}

int32_t ODL_TNull::ObjectImage(uint32_t id, const char*, int32_t, const double*, uint32_t, uint32_t, uint32_t,
                               const OfferedDataMode*, RequestedDataMode*, const ImageHints*) {
  return id == 0 ? -1 : 0;
}

int32_t ODL_TNull::ObjectExternal(const char*, const double*, int32_t, int32_t, const ColorantRemap*, ExternalHints*) {
  return -1;
}

void ODL_TNull::Render(int32_t) { ODL_TBase::Render(ODL_NO_RENDER); }

void ODL_TNull::AWidthShow(const uint8_t*, int32_t, double, double, double, double, ODL_CharCode, const double*) {}

ODL_TNull* ODL_NullCreate(ODL_TEnvironment* env) {
  auto* consumer = new ODL_TNull(ODL_ContextAddRef(env));
  ++consumer->refCount;
  return consumer;
}

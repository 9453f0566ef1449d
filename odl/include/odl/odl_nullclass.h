// ODL_TNull: a consumer that accepts every operation and draws, stores and forwards nothing. It
// keeps ODL_TBase's state bookkeeping, so matrices, transforms, path boxes and the page device
// still answer. It swallows a stretch of a stream that has nowhere to go (the body of a proc the
// real consumer cannot take).
#pragma once

#include "odl/odl_baseclass.h"

class ODL_TNull : public ODL_TBase {
 public:
  explicit ODL_TNull(ODL_TEnvironment* env);
  ~ODL_TNull() override;

  void Reset() override;
  const char* ClassName() const override;
  const char* Version() const override;
  void SetProcColor(uint32_t proc) override;
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override;
  void EndGblDefProc(uint32_t proc) override;
  void FlushProc(uint32_t proc) override;
  void ExecProc(uint32_t proc, VURO_Object* params) override;
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) override;
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override;
  int32_t ObjectExternal(const char* name, const double* box, int32_t logicalPage, int32_t physicalPage,
                         const ColorantRemap* remap, ExternalHints* hints) override;
  void Render(int32_t mode) override;
  void AWidthShow(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy, ODL_CharCode code,
                  const double m[6]) override;

  uint32_t ProcCount() const { return procs_; }

 private:
  uint32_t procs_ = 0;
};

// A new null consumer with one reference; env is lent (the consumer takes its own reference).
ODL_TNull* ODL_NullCreate(ODL_TEnvironment* env);

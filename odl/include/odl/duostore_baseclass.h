// Duo stores: consumers that record the body of one proc (a pattern cell or a form) into a
// memory stream and, when the body ends, hand the recording to a fetcher of the matching kind
// that they file in the environment's proc registry under the proc's identifier. The recording
// is the ODLF token stream without a header, led by the store parameters (a Dict); shadings are
// kept in a list beside the stream and the stream holds their sequence numbers.
#pragma once

#include <vector>

#include "odl/odlstore_baseclass.h"

class ODLP_TFetchDuo;

class ODL_TStoreDuo : public ODL_TStore {
 public:
  explicit ODL_TStoreDuo(ODL_TEnvironment* env);  // env handed over
  ~ODL_TStoreDuo() override;

  void Reset() override;
  const char* ClassName() const override;
  void Option(const char* name, const void* value, int32_t type) override;
  VURO_Object* GetPageDevice() override;
  double* GetHWResolution(double out[6]) override;
  void JobStructure(const char* name, void* value, int32_t type) override;
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override;
  void EndGblDefProc(uint32_t proc) override;
  void SetShadingColor(ZRMShading* shading, const double m[6]) override;
  int32_t ObjectShading(ZRMShading* shading) override;
  void FlushHalftone(uint32_t halftone) override;
  void FlushObject(int32_t kind, uint32_t id) override;
  int32_t ListenPageDevice(void* sender, uint32_t event, void* data) override;
  int32_t InstallStream() override;
  int32_t DeinstallStream() override;
  int32_t OpenOutput() override;
  void ReleaseOutput() override;
  void WriteHeader() override;

  // A new fetcher of the matching class with one reference.
  virtual ODLP_TFetchDuo* CreateFetcher() = 0;
  // Makes device the store's page device (detaching one attached before) and listens to it;
  // false after the NOINIT report.
  bool AttachPageDevice(VURO_Object* device);
  void DetachPageDevice();
  int32_t DuoId() const { return duoId_; }

 protected:
  int32_t duoId_ = 0;
  VURO_Object* params_ = nullptr;  // not owned
  std::vector<ZRMShading*> shadings_;
  int32_t shadingCount_ = 0;
  bool installing_ = false;
};

class ODL_TStoreDuoPattern : public ODL_TStoreDuo {
 public:
  using ODL_TStoreDuo::ODL_TStoreDuo;
  ~ODL_TStoreDuoPattern() override;
  const char* ClassName() const override;
  ODLP_TFetchDuo* CreateFetcher() override;
};
class ODL_TStoreDuoUncoloredPattern : public ODL_TStoreDuoPattern {
 public:
  using ODL_TStoreDuoPattern::ODL_TStoreDuoPattern;
  ~ODL_TStoreDuoUncoloredPattern() override;
  const char* ClassName() const override;
  ODLP_TFetchDuo* CreateFetcher() override;
};
class ODL_TStoreDuoForm : public ODL_TStoreDuo {
 public:
  using ODL_TStoreDuo::ODL_TStoreDuo;
  ~ODL_TStoreDuoForm() override;
  const char* ClassName() const override;
  ODLP_TFetchDuo* CreateFetcher() override;
};
class ODL_TStoreDuoUncoloredForm : public ODL_TStoreDuoForm {
 public:
  using ODL_TStoreDuoForm::ODL_TStoreDuoForm;
  ~ODL_TStoreDuoUncoloredForm() override;
  const char* ClassName() const override;
  ODLP_TFetchDuo* CreateFetcher() override;
};

// The factories of the four kinds (ODL_TDuoFactory): the requester is handed over, the store
// returned with one reference.
ODL_TBase* CreatePatternStore(ODL_TBase* requester, VURO_Object* params, uint32_t id);
ODL_TBase* CreateUncoloredPatternStore(ODL_TBase* requester, VURO_Object* params, uint32_t id);
ODL_TBase* CreateFormStore(ODL_TBase* requester, VURO_Object* params, uint32_t id);
ODL_TBase* CreateUncoloredFormStore(ODL_TBase* requester, VURO_Object* params, uint32_t id);
// Registers the factories chosen by mask (bit 0 pattern, 1 uncoloured pattern, 2 form, 3
// uncoloured form) under their kind names.
void ODL_RegisterDuoFactories(ODL_TDuoRegistry* registry, uint32_t mask);

// ODL_TPipeLayeredSep: turns separated job data (one producer page per printing plate, each
// announced by a "PLATECOLOR" job information) into composite pages. The plates of one composite
// page go onto one output page between "BEGINCOMBI" and "ENDCOMBI", each plate between
// "BEGINSEPARATION" and "ENDSEPARATION"; colorants defined inside a plate become the plate's
// colorant, overprint is always on so that the plates add up, and shadings keep only their black
// channel. Job structure out of order (the stream comes from outside files) is reported and the
// operation ignored. Page device parameters set through the pipe go to the next component's
// page device and are absorbed between plates.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "odl/odl_pipeclass.h"

class ODL_TPipeLayeredSep : public ODL_TPipe {
 public:
  explicit ODL_TPipeLayeredSep(ODL_TEnvironment* env);  // env handed over, may be null
  ~ODL_TPipeLayeredSep() override;

  void Reset() override;
  const char* ClassName() const override;
  const char* Version() const override;
  // The pipe's page-device pipe: parameters set through it between plates are absorbed.
  VURO_Object* GetPageDevice() override;
  void JobInfo(const char* key, void* value, int32_t type) override;
  void JobStructure(const char* name, void* value, int32_t type) override;
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* attributes) override;
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override;
  void SetShadingColor(ZRMShading* shading, const double m[6]) override;
  int32_t ObjectShading(ZRMShading* shading) override;
  void OverPrint(int32_t flag) override;
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override;
  void EndGblDefProc(uint32_t proc) override;
  int32_t ObjectExternal(const char* name, const double* box, int32_t logicalPage, int32_t physicalPage,
                         const ColorantRemap* remap, ExternalHints* hints) override;
  void Link(ODL_TBase* next) override;
  const char* ModuleName() const override { return "odl_layeredseppipeclass"; }

  // The operating mode: before any job structure, inside a job begun here, joined to a running
  // job, or plates without job structure.
  enum Mode : int32_t { kIdle = -1, kOwnJob = 1, kJoinedJob = 2, kPlatesOnly = 3 };
  Mode CurrentMode() const { return mode_; }
  int32_t CompositePage() const { return compositePage_; }

 private:
  void ResetSeparationState();
  // Reports a job structure operation out of order with its error number; the caller ignores it.
  void OutOfOrder(int32_t number, const char* name, void* value, int32_t type);
  void Structure(const char* name, const char* text);
  void StructureInt(const char* name, int32_t value);
  void StructureBool(const char* name, int32_t value);
  void CloseSeparation();
  void CloseCombination();
  void ForgetBlack() { blackColor_ = blackColorant_ = -1; }
  void PlateColor(VURO_Object* dict);
  bool RegisterSeparation(const std::string& group, const std::string& name, const std::string& pageKey);
  // The shading reduced to its black channel (a new reference), the handed one released.
  ZRMShading* ReduceShading(ZRMShading* shading);
  // The steps of a relink; false when the page-device pipe cannot follow.
  bool Deactivate();
  bool Activate(ODL_TBase* next);
  bool InstallPageDevice();
  void FreePageDevice();
  static int32_t BeforeSet(void* data, VURO_Object* params, int32_t* decision);
  static int32_t AfterSet(void* data, VURO_Object* params);

  std::string plateGroup_, plateName_;
  double simulation_[4] = {0, 0, 0, 0};
  bool hasSimulation_ = false, inPage_ = false, firstPagePending_ = true, separationOpen_ = false,
       combinationOpen_ = false;
  std::map<std::pair<std::string, std::string>, int32_t> plates_;  // (name, group) -> composite page
  int32_t compositePage_ = 0;
  std::string pageKey_;
  Mode mode_ = kIdle;
  int32_t depth_ = 0;
  bool pageShown_ = false;
  int32_t blackColor_ = -1, blackColorant_ = -1;
  VURO_Object* device_ = nullptr;  // "PageDeviceLayeredSepPipe", owned
};

// A new layered-separation pipe joined to env (handed over), with one reference.
ODL_TPipeLayeredSep* ODL_NewPipeLayeredSep(ODL_TEnvironment* env);

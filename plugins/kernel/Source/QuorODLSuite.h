// "QD QuorODL Suite" 4: load requests that load the active host document into the kernel job
// (the host document exporter producing into the kernel document builder), and the session
// calls. The load count and the load marks behind the session state are process-wide.
#pragma once

#include <cstdint>

#include "QuorKernelSuites.h"
#include "ZRInkSuite.h"
#include "zrw_aiplugin.h"

// The load request: the builder job of a load in progress, the message of the last load and
// the caller's extra options (names and values not copied).
struct QuorLoadOption {
  const char* name;
  const void* value;
  int32_t type;
};
struct QuorLoadRequest {
  void* job = nullptr;
  char message[256] = {};
  QuorLoadOption* optionsBegin = nullptr;
  QuorLoadOption* optionsEnd = nullptr;
  QuorLoadOption* optionsCapacity = nullptr;
};
static_assert(sizeof(QuorLoadRequest) == 288);
static_assert(sizeof(QuorLoadOption) == 24);

// The kernel's load count (incremented by every successful load through either suite) and the
// mark of the loaded state: a load stamps the newest state with the count, a job reset with 0.
uint32_t QuorSession_LoadCount();
uint32_t QuorSession_NextLoad();
void QuorSession_SetNewestMark(uint32_t mark);
void QuorSession_SetLoadComplete(bool complete);
int32_t QuorSession_State();

void QuorODLSuite_FillProcedures(QuorODLSuite* suite);

// The publisher of "QD QuorODL Suite" 4 (internal version 2): it keeps the plug-in object, the
// block of the 10 procedures and the host's reference of the added suite, and registers the
// document notifiers of the controlled sessions (whether or not the suite could be added).
class ZRW_AIPlugin;
class QuorODLSuiteImp {
 public:
  explicit QuorODLSuiteImp(ZRW_AIPlugin* plugin);
  virtual ~QuorODLSuiteImp() = default;
  bool IsPublished() const { return published_; }
  SPSuiteRef SuiteRef() const { return suiteRef_; }
  const QuorODLSuite* Block() const { return block_; }

  static QuorLoadRequest* NewLoadRequest();
  static ASInt32 LoadHostDocument(QuorLoadRequest* request);
  static void DisposeLoadRequest(QuorLoadRequest* request);
  static ASInt32 GetLoadMessage(const QuorLoadRequest* request, char* out, ASInt32 size);
  static ASInt32 GetSessionState();
  static void* OpenSession(QuorSessionChangeProc change, void* data, ASInt32 options);
  static void CloseSession();
  static void CancelControlledSession();
  static ASInt32 AddLoadOption(QuorLoadRequest* request, const char* name, const void* value, ASInt32 type);
  static ASInt32 ResetSessionCount();

 private:
  ZRW_AIPlugin* plugin_ = nullptr;
  QuorODLSuite* block_ = nullptr;
  SPSuiteRef suiteRef_ = nullptr;
  bool published_ = false;
};
// Publishes "QD QuorODL Suite" through a new publisher; false when the block or the suite could
// not be had.
bool QuorODLSuite_Publish(ZRW_AIPlugin* plugin);

// The load's ink steps: at the kernel's load message the host document's used inks become
// kernel inks (each with its exceptional screenings), and the kernel's ink comparisons ignore
// ink type and book for the rest of the load; the builder's page device at 2400 x 2400.
void QuorODL_LoadInksHook(void*);
void QuorODL_LoadInks();
void QuorODL_LoadInk(const ZR_InkSuite* suite, ZR_InkRef hostInk);
class ODL_TQUORPDF;
void QuorODL_SetDeviceResolution(ODL_TQUORPDF* builder);

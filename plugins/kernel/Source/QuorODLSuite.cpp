#include "QuorODLSuite.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "QuorColorSettings.h"
#include "QuorPlugin.h"
#include "QuorSessions.h"
#include "QuorSuite.h"
#include "aiodl/aiodl_control.h"
#include "aiodl/odlp_aiclass.h"
#include "document/iooptions.h"
#include "document/settings.h"
#include "odl/odl_keys.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_utils.h"
#include "vuro/vuro.h"
#include "zrw_suites.h"

namespace {

// The controller's own initialisation and clearing, through its class table.
void ControllerInit(VURO_Object* o) { VURO_Slot<int32_t (*)(VURO_Object*)>(o, kVURO_Init)(o); }
void ControllerClear(VURO_Object* o) { VURO_Slot<void (*)(VURO_Object*)>(o, kVURO_Clear)(o); }

struct LoadState {
  uint32_t loadCount = 0;
  bool loadComplete = false;
  int32_t loadingFromHost = 0;
};

LoadState& L() {
  static LoadState state;
  return state;
}

QuorLoadRequest* NewLoadRequest() { return new (std::nothrow) QuorLoadRequest(); }

void DisposeLoadRequest(QuorLoadRequest* request) {
  if (!request) return;
  if (request->job) ODLQUORPDF_FreeJob(static_cast<ODLQUORPDF_Job*>(request->job));
  std::free(request->optionsBegin);
  delete request;
}

ASInt32 AddLoadOption(QuorLoadRequest* request, const char* name, const void* value, ASInt32 type) {
  if (!request || !name) return kQuorBadParameter;
  if (request->optionsEnd == request->optionsCapacity) {
    const size_t used = size_t(request->optionsEnd - request->optionsBegin);
    const size_t capacity = std::max<size_t>(4, used * 2);
    auto* grown = static_cast<QuorLoadOption*>(std::realloc(request->optionsBegin, capacity * sizeof(QuorLoadOption)));
    if (!grown) return kQuorBadParameter;
    request->optionsBegin = grown;
    request->optionsEnd = grown + used;
    request->optionsCapacity = grown + capacity;
  }
  *request->optionsEnd++ = QuorLoadOption{name, value, type};
  return 0;
}

ASInt32 GetLoadMessage(const QuorLoadRequest* request, char* out, ASInt32 size) {
  if (out && size > 0) out[0] = '\0';
  if (!request || !out || size <= 0) return 0;
  const size_t n = std::min(std::strlen(request->message), size_t(size) - 1);
  std::memcpy(out, request->message, n);
  out[n] = '\0';
  return request->message[0] ? 1 : 0;
}

ASInt32 LoadHostDocument(QuorLoadRequest* request) {
  if (!request || request->job) return 0;
  if (!QuorPlugin_StartKernel()) {
    std::snprintf(request->message, sizeof request->message, "%s", "The kernel could not be started.");
    return 0;
  }
  const int32_t outerLoading = L().loadingFromHost;
  L().loadingFromHost = 1;
  const char* debugText = std::getenv("QUOR_ODLPAI_DEBUG");
  const int debug = debugText ? std::atoi(debugText) : 0;
  // A load leaves the host document's modified state as it found it.
  AIBoolean modified = false;
  const bool haveModified = sAIDocumentSuite && sAIDocumentSuite->GetDocumentModified &&
                            sAIDocumentSuite->GetDocumentModified(&modified) == kNoErr;

  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  request->job = job;
  // The exporter's controller counts the export's messages; the job's own comes back after.
  VURO_Object* controller = VURO_ControlAiClass() ? VURO_New(VURO_ControlAiClass()) : nullptr;
  if (controller) {
    ControllerInit(controller);
    job->environment->Set(ODL_ENTRY_CONTROLLER, controller, kVURO_Object);
  }
  ODLP_TBase* exporter = ODLP_TAI_New(ODL_ContextAddRef(job->environment));
  const int32_t yes = 1;
  uint8_t placeholderRastersSent = 0;
  exporter->Option("OUTLINETEXT", &yes, kVURO_Boolean);
  exporter->Option("UPDATEAIDOCUMENTXMP", &yes, kVURO_Boolean);
  exporter->Option("GET1x1RASTERSSENT", &placeholderRastersSent, kVURO_Ptr);
  exporter->Option("KEEPSELECTION", &yes, kVURO_Boolean);
  exporter->Option("TAGTRAPLAYER", &yes, kVURO_Boolean);
  // The caller's options after the built-in ones, so that they override them.
  for (const QuorLoadOption* o = request->optionsBegin; o != request->optionsEnd; ++o)
    exporter->Option(o->name, o->value, o->type);
  ODLQUORPDF_SetDeviceResolution(job->builder, 2400, 2400);
  IO_init_load_options();
  job->builder->Option("ODLPAIMODE", &yes, kVURO_Integer);
  job->builder->Option("KEEPSELECTION", &yes, kVURO_Integer);
  job->builder->Option("OFFSET_PAGENUMBER", &yes, kVURO_Integer);
  QuorPlugin_ResetKernelMessages();
  const int32_t r = ODLQUORPDF_RunJob("ODLPAI", job, exporter);

  // The exporter's components listen to the exporter's controller: they are released while it is
  // still the environment's, before the job's own controller comes back.
  ODL_ObjectRelease(exporter);
  int32_t serious = 0;
  if (controller) {
    job->environment->Set(ODL_ENTRY_CONTROLLER, job->controller, kVURO_Object);
    char message[256] = {};
    if (ControlAi::GetPendingError(controller, message, sizeof message))
      std::snprintf(request->message, sizeof request->message, "%s", message);
    else
      request->message[0] = '\0';
    for (int32_t level : {3, 4, 5}) serious += ControlAi::MessageCount(controller, level);
  }
  ODLQUORPDF_FreeJob(job);
  request->job = nullptr;
  if (controller) {
    ControllerClear(controller);
    VURO_Destruct(controller);
  }
  if (debug & 4) QuorPlugin_DebugPrintf("=== AFTER LOAD ===\n");
  if (haveModified && sAIDocumentSuite->SetDocumentModified) sAIDocumentSuite->SetDocumentModified(modified);
  if (r != 0) {
    QuorSession_SetNewestMark(QuorSession_NextLoad());
    QuorSession_SetLoadComplete(placeholderRastersSent == 0);
  }
  L().loadingFromHost = outerLoading;
  if (r == 0) return 0;
  QuorPlugin_SyncColorSettings();
  return serious == 0 ? r : 0;
}

ASInt32 GetSessionState() { return QuorSession_State(); }

void* OpenSession(QuorSessionChangeProc change, void* data, ASInt32 options) {
  return QuorSessions_Open(change, data, options);
}
void CloseSession() { QuorPlugin_DebugPrintf("CloseSession\n"); }
void CancelControlledSession() { QuorSessions_Cancel(); }

ASInt32 ResetSessionCount() {
  QuorSession_SetNewestMark(0);
  return 0;
}

}  // namespace

uint32_t QuorSession_LoadCount() { return L().loadCount; }
uint32_t QuorSession_NextLoad() { return ++L().loadCount; }
void QuorSession_SetNewestMark(uint32_t mark) { QuorSessions_SetNewestMark(mark); }
void QuorSession_SetLoadComplete(bool complete) { L().loadComplete = complete; }

int32_t QuorSession_State() { return QuorSessions_State(L().loadCount, L().loadComplete); }

void QuorODLSuite_FillProcedures(QuorODLSuite* s) {
  *s = QuorODLSuite{};
  s->NewLoadRequest = &NewLoadRequest;
  s->LoadHostDocument = &LoadHostDocument;
  s->DisposeLoadRequest = &DisposeLoadRequest;
  s->GetLoadMessage = &GetLoadMessage;
  s->GetSessionState = &GetSessionState;
  s->OpenSession = &OpenSession;
  s->CloseSession = &CloseSession;
  s->CancelControlledSession = &CancelControlledSession;
  s->AddLoadOption = &AddLoadOption;
  s->ResetSessionCount = &ResetSessionCount;
}

bool QuorODLSuite_Publish(SPPluginRef plugin) {
  if (!sSPBlocksSuite || !sSPSuitesSuite) return false;
  void* block = nullptr;
  if (sSPBlocksSuite->AllocateBlock(sizeof(QuorODLSuite), "QuorODLSuite", &block) || !block) return false;
  QuorODLSuite s{};
  QuorODLSuite_FillProcedures(&s);
  std::memcpy(block, &s, sizeof s);
  return sSPSuitesSuite->AddSuite(nullptr, plugin, kQDQuorODLSuite, kQDQuorODLSuiteVersion, 2, block, nullptr) ==
         kNoErr;
}

#include "QuorODLSuite.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "QuorColorSettings.h"
#include "QuorKernelHost.h"
#include "QuorPlugin.h"
#include "QuorSessions.h"
#include "QuorSuite.h"
#include "VornInkBookSuite.h"
#include "ZRInkSuite.h"
#include "aiodl/aiodl_control.h"
#include "aiodl/odlp_aiclass.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "document/settings.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/object.h"
#include "model/quor_docobj.h"
#include "odl/odl_keys.h"
#include "tools/krnexit.h"
#include "tools/seprec.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_halftone.h"
#include "odlquorpdf_utils.h"
#include "rasterart/odlairast_options.h"
#include "vuro/vuro.h"
#include "zrw_suites.h"

namespace {

// The controller's own initialisation and clearing, through its class table.
void ControllerInit(VURO_Object* o) { VURO_Slot<int32_t (*)(VURO_Object*)>(o, kVURO_Init)(o); }
void ControllerClear(VURO_Object* o) { VURO_Slot<void (*)(VURO_Object*)>(o, kVURO_Clear)(o); }

struct LoadState {
  uint32_t loadCount = 0;
  bool loadComplete = false;
};

LoadState& L() {
  static LoadState state;
  return state;
}

// ---- the host document's inks, taken at the kernel's load message

// The kernel's message sent when a load into the current document begins.
constexpr int kLoadBeginsMessage = 244;
// Kernel errors of colour records the ink's colour cannot be read from.
constexpr int kUnknownColorKind = 811;
constexpr int kUnknownCustomColorKind = 810;

int gLoadDebug = 0;

void PrintActiveInks() {
  for (int i = 0, n = INKDB_count(); i < n; ++i)
    if (const INK* ink = INKDB_get(i)) QuorPlugin_DebugPrintf("  ink %d: %s\n", i, ink->name);
}

// The kernel ink of a host ink name: "Process " and a process ink's name (any case) is that
// process ink, a name the ink books know is the book's colour, any other a colour of no book.
INK* KernelInkOfName(const char* name) {
  if (strncasecmp(name, "Process ", 8) == 0) return INK_create_process(name + 8);
  char book[256] = {}, colour[256] = {};
  if (VornInkBookSuite_Procedures().FindBookOfColorInDocument(name, book, colour) == 0 && book[0] && colour[0])
    if (INK* ink = INK_create_by_book_name(book, colour)) return ink;
  return INK_create(nullptr, name);
}

void SetProcessValues(INK* ink, const float cmyk[4]) {
  for (int i = 0; i < 4; ++i) ink->cmyk[i] = std::clamp(cmyk[i], 0.0f, 1.0f);
  ink->colour_flags |= INK_CMYK_VALID;
}

void SetDisplayColour(INK* ink, const AIFloat rgb[3]) {
  for (int i = 0; i < 3; ++i) ink->rgb[i] = std::clamp(float(rgb[i]), 0.0f, 1.0f);
  ink->colour_flags |= INK_RGB_VALID;
  ink->state |= INK_COLOUR_GIVEN;
}

// The display colour of device or Lab values through the host's sample conversion.
void ConvertForDisplay(INK* ink, ASInt32 source, const AIFloat* in) {
  AIFloat rgb[4] = {};
  AIBoolean inGamut = true;
  if (sAIColorConversionSuite &&
      sAIColorConversionSuite->ConvertSampleColor(source, in, kAIRGBColorSpace, rgb, &inGamut) == kNoErr)
    SetDisplayColour(ink, rgb);
}

void SetFourColour(INK* ink, const AIFourColorStyle& f) {
  const float cmyk[4] = {float(f.cyan), float(f.magenta), float(f.yellow), float(f.black)};
  SetProcessValues(ink, cmyk);
  const AIFloat in[4] = {cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
  ConvertForDisplay(ink, kAICMYKColorSpace, in);
}

// The ink's colour from the host's colour record. A kind this load cannot read is reported
// through the kernel plug-in's error reporter; the ink keeps its defaults and the load goes on.
void TakeHostColour(INK* ink, const AIColor& c) {
  switch (c.kind) {
    case kGrayColor:
      SetFourColour(ink, AIFourColorStyle{0, 0, 0, c.c.g.gray});
      return;
    case kFourColor:
      SetFourColour(ink, c.c.f);
      return;
    case kCustomColor:
      break;
    default:
      QuorPlugin_ReportKernelError3(kUnknownColorKind);
      return;
  }
  AICustomColor custom{};
  if (!sAICustomColorSuite || !c.c.c.color || sAICustomColorSuite->GetCustomColor(c.c.c.color, &custom) != kNoErr)
    return;
  switch (custom.kind) {
    case kCustomFourColor:
      SetFourColour(ink, custom.c.f);
      return;
    case kCustomThreeColor: {
      const AIFloat rgb[3] = {custom.c.rgb.red, custom.c.rgb.green, custom.c.rgb.blue};
      SetDisplayColour(ink, rgb);
      return;
    }
    case kCustomLabColor: {
      const AIFloat lab[3] = {custom.c.lab.l, custom.c.lab.a, custom.c.lab.b};
      ConvertForDisplay(ink, kAILabColorSpace, lab);
      return;
    }
    default:
      QuorPlugin_ReportKernelError3(kUnknownCustomColorKind);
      return;
  }
}

// The kernel's dot-shape id of a host dot-shape code; an empty or unknown code leaves the
// ink's own (the kernel's default shape, so that the ink equals the one the stream defines).
void TakeDotShape(INK* ink, const char* code) {
  const int32_t shape = code && code[0] ? XMP_DotShapeId(0, code) : -1;
  if (shape >= 0) ink->dot_shape = shape;
}

bool IsUnknownMethod(const ZR_InkSuite* s, const char* method) {
  if (!s->GetUnknownPrintingMethod) return false;
  for (ASBoolean keyForm : {ASBoolean(false), ASBoolean(true)})
    if (const char* unknown = s->GetUnknownPrintingMethod(keyForm); unknown && strcasecmp(unknown, method) == 0)
      return true;
  return false;
}

// One ink of the host's list and its exceptional screenings, each a kernel ink of the
// document's ink table.
}  // namespace

void QuorODL_LoadInk(const ZR_InkSuite* s, ZR_InkRef hostInk) {
  char name[kZRInkNameBytes] = {};
  if (s->GetInkName(hostInk, name) != kNoErr || !name[0]) return;
  name[sizeof name - 1] = '\0';
  INK* ink = KernelInkOfName(name);
  if (!ink) return;
  AIColor colour{};
  if (s->GetInkColor(hostInk, &colour) == kNoErr) TakeHostColour(ink, colour);
  switch (s->GetInkType(hostInk)) {
    case kZRInkOpaque:
      INK_set_type(ink, INK_TYPE_OPAQUE);
      break;
    case kZRInkVarnish:
      INK_set_type(ink, INK_TYPE_VARNISH);
      break;
    case kZRInkTechnical:
      INK_set_type(ink, INK_TYPE_TECHNICAL);
      break;
    default:
      break;
  }
  TakeDotShape(ink, s->GetInkDotShape(hostInk));
  ink->lineature = s->GetInkLPI(hostInk);
  ink->angle = s->GetInkAngle(hostInk);
  // The printing method when the ink manager knows one: an ink of no known method stays equal
  // to the one the stream defines.
  if (s->GetInkPrintingMethod)
    if (const char* method = s->GetInkPrintingMethod(hostInk, false);
        method && method[0] && !IsUnknownMethod(s, method))
      INK_set_method(ink, method);
  // A copy before registering: the table may take the ink over or give back an equal one.
  INK* base = INK_copy(ink);
  IO_register_ink(ink);
  ZR_HandleVector handles{};
  if (base && s->GetExceptionalInkHandles(hostInk, &handles) == kNoErr) {
    for (const ASInt32* h = handles.begin; h != handles.end; ++h) {
      INK* variant = INK_copy(base);
      if (!variant) break;
      char dot[kZRInkNameBytes] = {};
      s->GetExceptionalInkDotShapeName(hostInk, *h, dot);
      dot[sizeof dot - 1] = '\0';
      char code[kZRInkNameBytes] = {};
      if (s->ParseDotShapeDisplayName(dot, code)) TakeDotShape(variant, code);
      variant->lineature = s->GetExceptionalInkLPI(hostInk, *h);
      variant->angle = s->GetExceptionalInkAngle(hostInk, *h);
      IO_register_ink(variant);
    }
  }
  std::free(handles.begin);
  if (base) INK_free(&base);
}

void QuorODL_LoadInks() {
  const ZR_InkSuite* s = VornInkBookSuite_InkSuite();
  if (!s) return;
  ZR_InkListRef list = nullptr;
  if (s->NewInkList(&list) != kNoErr || !list) return;
  s->UpdateInkList(list, false, true);
  if (s->ResetInkIterator(list) != 0) {
    s->DisposeInkList(list);
    return;
  }
  ZR_InkRef ink = nullptr;
  while (s->NextUsedInk(list, &ink))
    if (ink) QuorODL_LoadInk(s, ink);
  s->DisposeInkList(list);
  if (gLoadDebug & 4) {
    QuorPlugin_DebugPrintf("=== AFTER LOADINKS ===\n");
    PrintActiveInks();
  }
}

namespace {

// While a load runs, inks of the exported art match the host's inks loaded at its start
// whatever ink type or book the export gives them: the kernel's ink comparisons ignore both.
// The switches are put back when the load ends: left on, a later load of a native file or PDF
// page would merge its inks of different books or types into one separation.
struct InkSwitches {
  bool held = false;
  int ignoreType = 0, ignoreBook = 0;
};
InkSwitches gInkSwitches;

}  // namespace

void QuorODL_LoadInksHook(void*) {
  // A host document prints on the four process plates whether or not its art uses them: they
  // are the job's first separations (empty ones included), the document's inks follow.
  INKDB_for_process_inks(nullptr);
  QuorODL_LoadInks();
  const int type = INK_set_compare_ignore_type(1);
  const int book = INK_set_compare_ignore_book(1);
  if (!gInkSwitches.held) gInkSwitches = InkSwitches{true, type, book};
}

void QuorODL_SetDeviceResolution(ODL_TQUORPDF* builder) { ODLQUORPDF_SetDeviceResolution(builder, 2400, 2400); }

namespace {

void RestoreInkSwitches() {
  if (!gInkSwitches.held) return;
  INK_set_compare_ignore_type(gInkSwitches.ignoreType);
  INK_set_compare_ignore_book(gInkSwitches.ignoreBook);
  gInkSwitches = InkSwitches{};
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
  // The kernel's preview-load flag is set while the host document loads (the builder keeps the
  // job's pages valid, runs under the preview's guard, the kernel's reads and writes take the
  // host's ways); a nested load puts back the value it found.
  const int outerLoading = KRN_set_preview_load_flag(1);
  // The kernel is in proof mode while it loads a host document (the proof window may bind),
  // and back in the mode it was in on every way out.
  struct ProofMode {
    int outer = KRN_set_proof_mode(1);
    bool on = true;
    void End() {
      if (on) KRN_set_proof_mode(outer);
      on = false;
    }
    ~ProofMode() { End(); }
  } proofMode;
  const char* debugText = std::getenv("QUOR_ODLPAI_DEBUG");
  const int debug = debugText ? std::atoi(debugText) : 0;
  gLoadDebug = debug;
  // A load leaves the host document's modified state as it found it.
  AIBoolean modified = false;
  const bool haveModified = sAIDocumentSuite && sAIDocumentSuite->GetDocumentModified &&
                            sAIDocumentSuite->GetDocumentModified(&modified) == kNoErr;

  // The host document's inks join the kernel's as the builder's load begins.
  IO_timing_mark("before load");
  add_message_handler(kLoadBeginsMessage, &QuorODL_LoadInksHook);
  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  request->job = job;
  // The exporter's controller counts the export's messages; the job's own comes back after.
  VURO_Object* controller = VURO_ControlAiClass() ? VURO_New(VURO_ControlAiClass()) : nullptr;
  if (controller) {
    ControllerInit(controller);
    job->environment->Set(ODL_ENTRY_CONTROLLER, controller, kVURO_Object);
  }
  ODLP_TBase* exporter = nullptr;
  ODLAIRAST_NewOptionSet(&exporter, ODL_ContextAddRef(job->environment));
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
  QuorODL_SetDeviceResolution(job->builder);
  IO_init_load_options();
  job->builder->Option("ODLPAIMODE", &yes, kVURO_Integer);
  job->builder->Option("KEEPSELECTION", &yes, kVURO_Integer);
  job->builder->Option("OFFSET_PAGENUMBER", &yes, kVURO_Integer);
  QuorPlugin_ResetKernelMessages();
  // The builder runs with the object model's attribute updates off; the previous value after.
  const int32_t attributeUpdates = OBJ_attr_update_switch;
  OBJ_attr_update_switch = 0;
  const int32_t r = ODLQUORPDF_RunJob("ODLPAI", job, exporter);
  OBJ_attr_update_switch = attributeUpdates;

  // The exporter's components listen to the exporter's controller: they are released while it is
  // still the environment's, before the job's own controller comes back.
  ODL_ObjectRelease(exporter);
  int32_t serious = 0;
  if (controller) {
    job->environment->Set(ODL_ENTRY_CONTROLLER, job->controller, kVURO_Object);
    char message[256] = {};
    char missing[sizeof request->message] = {};
    const int32_t missingImages = ControlAi::MissingImageCount(controller, missing, sizeof missing);
    if (ControlAi::GetPendingError(controller, message, sizeof message))
      std::snprintf(request->message, sizeof request->message, "%s", message);
    else if (missingImages == 1)
      // The job is made, without the placed files it could not draw: the load's message says so.
      std::snprintf(request->message, sizeof request->message, "%s", missing);
    else if (missingImages > 1)
      std::snprintf(request->message, sizeof request->message,
                    "%d placed files are missing from the job; the last: %.180s", int(missingImages), missing);
    else
      request->message[0] = '\0';
    for (int32_t level : {3, 4, 5}) serious += ControlAi::MessageCount(controller, level);
  }
  ODLQUORPDF_FreeJob(job);
  request->job = nullptr;
  remove_message_handler(kLoadBeginsMessage, &QuorODL_LoadInksHook);
  RestoreInkSwitches();
  if (controller) {
    ControllerClear(controller);
    VURO_Destruct(controller);
  }
  IO_timing_mark("after load");
  if ((debug & 8) && KRN_current_document()) OBJ_dump(KRN_current_document(), 0);
  if (debug & 4) {
    QuorPlugin_DebugPrintf("=== AFTER LOAD ===\n");
    PrintActiveInks();
  }
  if (haveModified && sAIDocumentSuite->SetDocumentModified) sAIDocumentSuite->SetDocumentModified(modified);
  if (r != 0) {
    // (the process inks the art does not use were active but had no separation yet)
    INKDB_for_process_inks(nullptr);
    SEP_rebuild();
    QuorSuite_SetJobHeld();
    QuorSession_SetNewestMark(QuorSession_NextLoad());
    QuorSession_SetLoadComplete(placeholderRastersSent == 0);
  }
  KRN_set_preview_load_flag(outerLoading);
  proofMode.End();
  if (r == 0) return 0;
  QuorPlugin_SyncColorSettings();
  return serious == 0 ? r : 0;
}

ASInt32 GetSessionState() { return QuorSession_State(); }

void* OpenSession(QuorSessionChangeProc change, void* data, ASInt32 options) {
  return QuorSessions_Open(change, data, options);
}
void CloseSession() { QuorSessions_Close(); }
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

QuorODLSuiteImp::QuorODLSuiteImp(ZRW_AIPlugin* plugin) : plugin_(plugin) {
  const SPPluginRef ref = plugin ? plugin->GetPluginRef() : nullptr;
  void* block = nullptr;
  if (sSPBlocksSuite && sSPSuitesSuite &&
      sSPBlocksSuite->AllocateBlock(sizeof(QuorODLSuite), "QuorODLSuite", &block) == kNoErr && block) {
    QuorODLSuite_FillProcedures(static_cast<QuorODLSuite*>(block));
    block_ = static_cast<QuorODLSuite*>(block);
    published_ = sSPSuitesSuite->AddSuite(nullptr, ref, kQDQuorODLSuite, kQDQuorODLSuiteVersion, 2, block_,
                                          &suiteRef_) == kNoErr;
  }
  // The sessions of the open documents, which tell the viewer whether its job is current, in
  // every case.
  QuorPlugin_RegisterDocumentNotifiers(plugin);
}

QuorLoadRequest* QuorODLSuiteImp::NewLoadRequest() { return ::NewLoadRequest(); }
ASInt32 QuorODLSuiteImp::LoadHostDocument(QuorLoadRequest* request) { return ::LoadHostDocument(request); }
void QuorODLSuiteImp::DisposeLoadRequest(QuorLoadRequest* request) { ::DisposeLoadRequest(request); }
ASInt32 QuorODLSuiteImp::GetLoadMessage(const QuorLoadRequest* request, char* out, ASInt32 size) {
  return ::GetLoadMessage(request, out, size);
}
ASInt32 QuorODLSuiteImp::GetSessionState() { return ::GetSessionState(); }
void* QuorODLSuiteImp::OpenSession(QuorSessionChangeProc change, void* data, ASInt32 options) {
  return ::OpenSession(change, data, options);
}
void QuorODLSuiteImp::CloseSession() { ::CloseSession(); }
void QuorODLSuiteImp::CancelControlledSession() { ::CancelControlledSession(); }
ASInt32 QuorODLSuiteImp::AddLoadOption(QuorLoadRequest* request, const char* name, const void* value, ASInt32 type) {
  return ::AddLoadOption(request, name, value, type);
}
ASInt32 QuorODLSuiteImp::ResetSessionCount() { return ::ResetSessionCount(); }

bool QuorODLSuite_Publish(ZRW_AIPlugin* plugin) {
  // The newest plug-in object's publication; the block it handed over stays with the host.
  static std::unique_ptr<QuorODLSuiteImp> imp;
  imp = std::make_unique<QuorODLSuiteImp>(plugin);
  return imp->IsPublished();
}

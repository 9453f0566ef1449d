// The builder's message channels and traces, and the build jobs.
#include "odlquorpdf_utils.h"

#include "odl/odlp_pdfclass.h"

#include <strings.h>

#include <reuse/pfs.h>
#include <reuse/qx_messages.h>
#include <reuse/reuse_msg.h>
#include <reuse/reuse_text.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/settings.h"
#include "fontdb/fontdb.h"
#include "model/control_quor.h"
#include "model/inkdb.h"
#include "model/kpdf.h"
#include "model/quor_docobj.h"
#include "odl/duostore_baseclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_shadingpipeclass.h"
#include "odl/odl_subsamplepipeclass.h"
#include "odl/simpleimage.h"
#include "odlquorpdf_guard.h"
#include "platform/os/os.h"
#include "pdfdict.h"
#include "vuro/array_baseclass.h"
#include "vuro/pagedevice_baseclass.h"
#include "vuro/typed_baseclass.h"

// ------------------------------------------------------------------------------ messages

void ODLQUORPDF_Format(char* out, size_t size, const char* format, va_list args) {
  if (!out || size == 0) return;
  out[0] = '\0';
  if (format) std::vsnprintf(out, size, format, args);
}

namespace {

void Send(ODL_TQUORPDF* builder, int32_t level, const char* format, va_list args) {
  ODL_VReport(builder ? builder->Environment() : nullptr, "ODLQUORPDF", "odlquorpdf_utils", 0, level, "NONM", format,
              args);
}

}  // namespace

void ODLQUORPDF_Error(ODL_TQUORPDF* builder, const char* format, ...) {
  va_list a;
  va_start(a, format);
  Send(builder, 3, format, a);
  va_end(a);
}

void ODLQUORPDF_Warning(ODL_TQUORPDF* builder, const char* format, ...) {
  va_list a;
  va_start(a, format);
  Send(builder, 2, format, a);
  va_end(a);
}

void ODLQUORPDF_Info(ODL_TQUORPDF* builder, const char* format, ...) {
  va_list a;
  va_start(a, format);
  Send(builder, 1, format, a);
  va_end(a);
}

void ODLQUORPDF_Record(ODL_TQUORPDF* builder, const char* format, ...) {
  if (!builder || !builder->Recorder()) return;
  char text[1024];
  va_list a;
  va_start(a, format);
  ODLQUORPDF_Format(text, sizeof text, format, a);
  va_end(a);
  builder->Recorder()->PrintLine("***ODLQUORPDF : %s", text);
}

void ODLQUORPDF_Trace(const ODL_TQUORPDF* builder, int32_t mask, const char* format, ...) {
  if (!builder || (builder->DebugMask() & mask) == 0) return;
  va_list a;
  va_start(a, format);
  std::vprintf(format, a);
  va_end(a);
}

void ODLQUORPDF_TraceIndented(const ODL_TQUORPDF* builder, int32_t mask, int32_t level, const char* format, ...) {
  if (!builder || (builder->DebugMask() & mask) == 0) return;
  for (int32_t i = 0; i < level; ++i) std::fputs("  ", stdout);
  va_list a;
  va_start(a, format);
  std::vprintf(format, a);
  va_end(a);
}

// ------------------------------------------------------------------------------ jobs

namespace {

ODL_TQUORPDF* runningBuilder = nullptr;

// A switch of the chain: on when absent or when its value begins with "1".
bool SwitchOn(const char* variable) {
  const char* v = std::getenv(variable);
  return !v || v[0] == '1';
}

const char* NonEmpty(const char* variable) {
  const char* v = std::getenv(variable);
  return v && *v ? v : nullptr;
}

int32_t IntegerOf(const char* text, int32_t fallback) {
  if (!text || !*text) return fallback;
  return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

// Makes pipe (one reference, handed over) the new head of the chain.
void PushHead(ODLQUORPDF_Job* job, ODL_TPipe* pipe, ODL_TPipe** slot) {
  if (!pipe) return;
  pipe->Link(job->head);  // the head's reference moves to the pipe
  job->head = ODL_ConsumerAddRef(pipe);
  *slot = pipe;
}

// The builder's options in the job's dictionary order, and the kernel's load settings.
void ApplyOne(ODLP_TBase* producer, ODLQUORPDF_Job* job, const char* key, void* value, int32_t kind) {
  if (reuse_strncmp_nocase(key, "QUOR_", 5) == 0) {
    if (kind == kVURO_Integer)
      IO_set_load_option(key, kIO_Integer, value);
    else if (kind == kVURO_Double)
      IO_set_load_option(key, kIO_Number, value);
    else if (kind == kVURO_String || kind == kVURO_StringCopy)
      IO_set_load_option(key, kIO_Text, value);
    return;
  }
  if (reuse_strncmp_nocase(key, "ODLQUORPDF_", 11) == 0) {
    const char* rest = key + 11;
    const bool ct = reuse_strcmp_nocase(rest, "CTSUBSAMPLERESOLUTION") == 0;
    if (ct || reuse_strcmp_nocase(rest, "LPSUBSAMPLERESOLUTION") == 0) {
      if (job->subsamplePipe) job->subsamplePipe->Option(ct ? "CTPPI" : "LPPPI", value, kind);
      return;
    }
    job->builder->Option(rest, value, kind);
    return;
  }
  if (reuse_strncmp_nocase(key, "PDF_", 4) == 0) {
    if (producer) producer->Option(key + 4, value, kind);
    return;
  }
  ODLQUORPDF_Warning(job->builder, "Unhandled option %s", key);
}

}  // namespace

ODL_TQUORPDF* ODLQUORPDF_RunningBuilder() { return runningBuilder; }

ODLQUORPDF_Job* ODLQUORPDF_NewJob() {
  auto* job = new ODLQUORPDF_Job();
  job->environment = ODL_ContextAddRef(new ODL_TEnvironment());
  job->controller = KRN_get_controller();
  KRN_reset_message_counts();
  job->environment->Set(ODL_ENTRY_CONTROLLER, job->controller, kVURO_Object);
  job->builder = new ODL_TQUORPDF(ODL_ContextAddRef(job->environment));
  ODL_ConsumerAddRef(job->builder);              // the job's builder
  job->head = ODL_ConsumerAddRef(job->builder);  // and the head of the chain
  if (SwitchOn("ODLQUORPDF_USE_SHADINGPIPE"))
    PushHead(job, ODL_NewPipeShading(ODL_ContextAddRef(job->environment)), &job->shadingPipe);
  if (SwitchOn("ODLQUORPDF_USE_SUBSAMPLEPIPE"))
    PushHead(job, ODL_NewPipeSubSample(ODL_ContextAddRef(job->environment)), &job->subsamplePipe);
  if (SwitchOn("ODLQUORPDF_USE_SIMPLEIMAGEPIPE"))
    PushHead(job, ODL_SimpleImageCreate(ODL_ContextAddRef(job->environment)), &job->simpleImagePipe);
  if (const char* duo = NonEmpty("ODLQUORPDF_USE_DUOREGISTRY")) {
    auto* registry = new ODL_TDuoRegistry();
    ++registry->refCount;
    if (job->environment->SetDuoRegistry(registry) != 0) msg_printf("FAILED TO INSERT DUOREGISTRY\n");
    const int32_t mask = IntegerOf(duo, 0);
    ODL_RegisterDuoFactories(registry, static_cast<uint32_t>(mask) & 15u);
    ODL_RegistryRelease(registry);  // the environment holds it
    job->builder->Option("USEDUOREGISTRY", &mask, kVURO_Integer);
  }
  ODLQUORPDF_InsertRecorder(job);
  return job;
}

void ODLQUORPDF_FreeJob(ODLQUORPDF_Job* job) {
  if (!job) return;
  ODL_ConsumerRelease(job->recorder);
  ODL_ConsumerRelease(job->simpleImagePipe);
  ODL_ConsumerRelease(job->shadingPipe);
  ODL_ConsumerRelease(job->head);
  ODL_ContextRelease(job->environment);
  ODL_ConsumerRelease(job->builder);
  ODL_ConsumerRelease(job->subsamplePipe);
  delete job;
}

void ODLQUORPDF_InsertRecorder(ODLQUORPDF_Job* job) {
  const char* file = NonEmpty("ODLQUORPDF_RECORD");
  if (!job || job->recorder || !file) return;
  ODL_TPipeRecord* recorder = ODL_RecordCreate(job->environment);
  job->recorder = recorder;
  recorder->Option("FILE", file, kVURO_StringCopy);
  const int32_t debug = IntegerOf(std::getenv("ODLQUORPDF_RECORDDEBUG"), 1);
  recorder->Option("RECORDDEBUG", &debug, kVURO_Integer);
  // The pipes from the head up to the builder.
  int32_t n = 0;
  for (ODL_TBase* c = job->head; auto* pipe = dynamic_cast<ODL_TPipe*>(c);) {
    ++n;
    ODL_TBase* next = pipe->Next();
    ODL_ConsumerRelease(next);  // the chain keeps it
    c = next;
  }
  const int32_t k = IntegerOf(std::getenv("ODLQUORPDF_RECPOS"), 1);
  const int32_t p = n - k + 1;
  if (p < 1) {
    recorder->Link(job->head);  // the head's reference moves to the recorder
    job->head = ODL_ConsumerAddRef(recorder);
  } else if (p <= n) {
    auto* pipe = dynamic_cast<ODL_TPipe*>(job->head);
    for (int32_t i = 1; i < p; ++i) {
      ODL_TBase* next = pipe->Next();
      ODL_ConsumerRelease(next);
      pipe = dynamic_cast<ODL_TPipe*>(next);
    }
    recorder->Link(pipe->Next());
    pipe->Link(ODL_ConsumerAddRef(recorder));
  }
  if (k == 1 || k > n) job->builder->SetRecorder(recorder);
}

void ODLQUORPDF_ApplyOptions(ODLP_TBase* producer, ODLQUORPDF_Job* job, VURO_Object* options) {
  if (!job || !options || !VURO_IsA(options, "Dict")) return;
  const int32_t n = DictAccess::Entries(options);
  for (int32_t i = 0; i < n; ++i) {
    const char* key = VURO_DiGetStringSymbol(options, i);
    void* value = nullptr;
    int32_t kind = kVURO_Null;
    if (!key || VURO_ArGetAt(options, &value, &kind, i) != 0) continue;
    // Containers stay with the options dictionary: receivers get them lent.
    if (kind == kVURO_ObjectCopy) kind = kVURO_Object;
    ApplyOne(producer, job, key, value, kind);
  }
}

int32_t ODLQUORPDF_RunProducer(const char* inputName, ODLQUORPDF_Job* job, ODLP_TBase* producer) {
  const char* input = inputName ? inputName : "";
  int32_t result = 0;
  LWQ_TExceptionModeScope mode(1);
  try {
    producer->Run(ODL_ConsumerAddRef(job->head));
  } catch (LWQ_EKernelError code) {
    result = 1;
    const LWQ_TRaiseRecord* r = LWQ_LastRaise();
    if (code == 4397) {
      ODLQUORPDF_Error(job->builder, "ERROR-FILE %s INVALID FORMAT", input);
    } else if (code == 4398) {
      const int error = r ? r->osError : 0;
      ODLQUORPDF_Error(job->builder, "ERROR-FILE IO ERROR [%d] %s %s", error, input, std::strerror(error));
    } else {
      ODLQUORPDF_Error(job->builder, "Unhandled Exception Line %d Module %s", r ? r->line : 0, r ? r->file : "");
    }
  } catch (const LWQ_TSystemException& e) {
    result = 1;
    const LWQ_TRaiseRecord* r = LWQ_LastRaise();
    (void)e;
    ODLQUORPDF_Error(job->builder, "Unhandled Exception Line %d Module %s", r ? r->line : 0, r ? r->file : "");
  } catch (const std::exception& e) {
    // The standard library's exceptions and QX_EException, whose text is its message.
    result = 1;
    ODLQUORPDF_Error(job->builder, "Unhandled Exception during import : %s", e.what());
  }
  return result;
}

std::string ODLQUORPDF_CutUnique(const char* text, size_t bytes) {
  if (!text) return std::string();
  const size_t length = std::strlen(text);
  if (length <= bytes) return std::string(text, length);
  std::uint32_t hash = 2166136261u;  // FNV-1a of the whole text
  for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(text[i])) * 16777619u;
  char tail[16];
  std::snprintf(tail, sizeof tail, "~%08x", static_cast<unsigned>(hash));
  const size_t tailLength = std::strlen(tail);
  if (bytes < tailLength) return std::string(tail + tailLength - bytes);
  size_t keep = bytes - tailLength;
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  return std::string(text, keep) + tail;
}

namespace {
// Whether the producer of the last job run read its input to the end (no exception, no system
// fault), whatever it reported on the way.
bool gLastRunCompleted = false;
}  // namespace

int32_t ODLQUORPDF_LastRunCompleted() { return gLastRunCompleted ? 1 : 0; }

int32_t ODLQUORPDF_RunJob(const char* inputName, ODLQUORPDF_Job* job, ODLP_TBase* producer) {
  gLastRunCompleted = false;
  if (!job || !producer) return 0;
  const char* input = inputName ? inputName : "";
  const int32_t yes = 1;
  producer->Option("THROWEXCEPTIONS", &yes, kVURO_Boolean);
  const std::string folder = qxos::FolderOf(input);
  fontdb_updateFontLists(folder.c_str(), 3);
  // The load bracket of the kernel (its own copy of the load options, progress and clock).
  IO_push_load_options();
  if (!IO_begin_load_document(input)) {
    // The input is being loaded further out (a file that places itself): reported, not run.
    job->builder->RegisterValid(KRN_preview_load_flag() ? 1 : 0);
    return IO_load_document(0);
  }
  const bool preview = KRN_preview_load_flag() != 0;
  job->builder->SetInputPath(input);
  int32_t ended = 0;
  struct RunArgs {
    const char* input;
    ODLQUORPDF_Job* job;
    ODLP_TBase* producer;
    int32_t result;
  } args{input, job, producer, 0};
  const int32_t fault = ODLQUORPDF_Guarded(
      preview,
      [](void* a) {
        auto* r = static_cast<RunArgs*>(a);
        r->result = ODLQUORPDF_RunProducer(r->input, r->job, r->producer);
      },
      &args);
  // The error of a fault goes through the controller, so that it counts: the status is 0.
  if (fault)
    ODLQUORPDF_Error(job->builder, "Unhandled System Error");
  else
    ended = args.result;
  // A producer run that stopped before the job's end (cancelled, failed, aborted) built only part
  // of the page: the page is not kept as read to its end.
  const auto* pdf = dynamic_cast<const ODLP_TPDF*>(producer);
  gLastRunCompleted = !fault && !ended && !(pdf && pdf->LastRunStopped());
  int32_t status = 1;
  if (ended || KRN_message_count(3) > 0)
    status = 0;
  else if (KRN_message_count(2) > 0)
    status = 2;
  // The page files are told whether the job is valid: always during a preview load.
  job->builder->RegisterValid(preview ? 1 : status);
  const int32_t errors = KRN_message_count(3), warnings = KRN_message_count(2);
  status = IO_load_document(status);
  // Messages of the load's completion turn the status as the completion's own would.
  if (KRN_message_count(3) > errors)
    status = 0;
  else if (status == 1 && KRN_message_count(2) > warnings)
    status = 2;
  return status;
}

namespace {
int32_t gJobPageCount = 0;
double gShownResolution = 0;  // pixels per inch; 0: images keep their own resolution
}  // namespace

double ODLQUORPDF_ShownResolution() { return gShownResolution; }
void ODLQUORPDF_SetShownResolution(double ppi) {
  gShownResolution = std::isfinite(ppi) && ppi >= 1 && ppi <= 1e5 ? ppi : 0;
}

int32_t ODLQUORPDF_JobPageCount() { return gJobPageCount; }
void ODLQUORPDF_ResetJobPageCount() { gJobPageCount = 0; }
void ODLQUORPDF_NoteJobPageCount(int32_t pages) { gJobPageCount = pages > 0 ? pages : 0; }

int32_t ODLQUORPDF_ImportFile(const char* path, VURO_Object* options) {
  return ODLQUORPDF_ImportFileWith(path, options, "ODLP_TPDF");
}

int32_t ODLQUORPDF_ImportFileWith(const char* path, VURO_Object* options, const char* producerClass) {
  gLastRunCompleted = false;
  char resolved[1536] = {};
  if (!path || !PFS_find_file(resolved, path, nullptr)) {
    report_file_io_error(path ? path : "", 2);
    return 0;
  }
  // The placed-PDF support table is made ready (a failure is printed once and the import goes
  // on without it).
  (void)KPDF_table();
  // The counters are pushed before the job clears them, so that the counts of the caller survive
  // the import (and get its counts added when it ends).
  KRN_push_message_counts(1);
  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  ODLP_TBase* producer = ODLP_CreateByClass(producerClass, ODL_ContextAddRef(job->environment));
  // The objects of the import reach the document without the filters installed for other loads.
  IO_add_object_filter(nullptr);
  if (!producer) {
    ODLQUORPDF_Error(job->builder, "ERROR-NO PRODUCER %s FOR %s", producerClass ? producerClass : "", resolved);
    ODLQUORPDF_FreeJob(job);
    KRN_pop_message_counts(1);
    return 0;
  }
  producer->Option("INFILE", resolved, kVURO_StringCopy);
  runningBuilder = job->builder;
  CTRL_push_message_table(ODLQUORPDF_ImportMessageTable());
  // The import's own load settings end with it.
  IO_push_load_options();
  if (options) ODLQUORPDF_ApplyOptions(producer, job, options);
  const std::string jobFolder = IO_get_output_folder();
  producer->Option("JOBDIR", jobFolder.c_str(), kVURO_StringCopy);
  ODLQUORPDF_SetDeviceResolution(job->builder, 4800, 4800);
  // The job's colorants take the document's equal inks of earlier loads instead of joining as
  // second inks of the same names; the ink table is the process's, so the switch ends with the
  // import.
  const int reuseEarlierInks = INKDB_set_reuse_earlier(1);
  fontdb_setreplacemode(1);
  const int32_t status = ODLQUORPDF_RunJob(resolved, job, producer);
  fontdb_setreplacemode(0);
  INKDB_set_reuse_earlier(reuseEarlierInks);
  IO_pop_load_options();
  runningBuilder = nullptr;
  CTRL_pop_message_table();
  KRN_pop_message_counts(1);
  // The document keeps the folder of the job that built it.
  if (OBJ* doc = KRN_current_document()) DOC_set_job_folder(doc, jobFolder.c_str());
  // The page device the builder made for the import goes with it, whoever still holds the
  // builder.
  job->builder->ReleasePageDevice();
  ODLQUORPDF_FreeJob(job);
  ODL_ObjectRelease(producer);
  return status;
}

void ODLQUORPDF_SetDeviceResolution(ODL_TQUORPDF* builder, int32_t x, int32_t y) {
  VURO_Object* device = builder ? builder->GetPageDevice() : nullptr;
  VURO_Object* dict = device ? VURO_PdGetDict(device) : nullptr;
  void* value = nullptr;
  int32_t kind = 0;
  if (!dict || VURO_DiGetStringKey(dict, &value, &kind, ODL_PD_HWRESOLUTION) != 0 || !value ||
      (kind != kVURO_Object && kind != kVURO_ObjectCopy))
    return;
  // The device's own array takes the resolution even when it is locked or read-only: both are
  // switched off for the change and back to what they were afterwards.
  auto* stored = static_cast<VURO_Object*>(value);
  VURO_TypedPart* typed = VURO_IsA(stored, "ArrayTyped") ? &reinterpret_cast<VURO_ArrayTyped*>(stored)->typed : nullptr;
  const int32_t lock = typed ? typed->lock : 0, access = typed ? typed->access : 0;
  if (typed) {
    VURO_TypedSetLock(stored, 0);
    VURO_TypedSetAccess(stored, 0);
  }
  // A change of the page device: checked against its types, merged and broadcast.
  VURO_Object* array = VURO_New(VURO_ArrayClass());
  VURO_Object* change = VURO_New(VURO_DictClass());
  if (array && change && VURO_ArPutIntAt(array, x, -2) == 0 && VURO_ArPutIntAt(array, y, -2) == 0 &&
      VURO_DiPutStringKey(change, array, kVURO_ObjectCopy, ODL_PD_HWRESOLUTION) == 0) {
    array = nullptr;  // the change holds it
    VURO_PdSetDict(device, change);
  }
  if (array) VURO_Destruct(array);
  if (change) VURO_Destruct(change);
  if (typed) {
    VURO_TypedSetAccess(stored, access);
    VURO_TypedSetLock(stored, lock);
  }
}

// ------------------------------------------------------------------------------ decisions

int32_t PDFEXT_DecideWrongObject(const char*, const char*, va_list) {
  return runningBuilder && runningBuilder->Options().noNative ? 2 : 3;
}
int32_t ODLQUORPDF_DecideNoHalftone(const char* key) {
  if (!key || strcasecmp(key, "NOHT") != 0 || !runningBuilder) return 3;
  return runningBuilder->DecideNoHalftone();
}
int32_t PDFEXT_DecideNoHalftone(const char* code, const char*, va_list) { return ODLQUORPDF_DecideNoHalftone(code); }
int32_t PDFEXT_DecideAccessNoFile(const char*, const char*, va_list) { return IO_is_obj_mode_4() ? 3 : 2; }

namespace {

int32_t DecideError(const char*, const char*, va_list) { return 3; }
int32_t DecideDrop(const char*, const char*, va_list) { return 0; }
int32_t DecideInfo(const char*, const char*, va_list) { return 1; }
const KRN_ErrorHandler kImportDecisions[] = {
    {"FILENORD", DecideError},
    {"FILEPASS", DecideError},
    {"BDPGRG", DecideError},
    {"PAGE", DecideDrop},
    {"OPIFULL", DecideDrop},
    {"INKNOTFOUND", DecideDrop},
    {"FNTACCREG", DecideDrop},
    {"PDFRENDERCANCEL", DecideDrop},
    {"WRONGOBJECT", PDFEXT_DecideWrongObject},
    {"SHFILL", PDFEXT_DecideWrongObject},
    {"NOHT", PDFEXT_DecideNoHalftone},
    {"NOTPDFSCO", DecideInfo},
    {"PDFNAT2NEW", DecideInfo},
    {"GSINHNSUP", DecideInfo},
    {"ACCNOFILE", PDFEXT_DecideAccessNoFile},
    {nullptr, nullptr},
};

}  // namespace

const KRN_ErrorHandler* ODLQUORPDF_ImportMessageTable() { return kImportDecisions; }

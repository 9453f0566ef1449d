// The PDF producer: construction (the library, colour management, name atoms, the cancel and
// abort codes, fonts), the run with its exception model, stop and quit requests, and the class
// factory.
#include "odl/odlp_pdfclass.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "fontdb/fontdb.h"
#include "odl/decode_control.h"
#include "fontformats/GFLibrary.h"
#include "odl/odl_keys.h"
#include "odl/odl_pipeclass.h"
#include "odl/odl_shadingpipeclass.h"
#include "odl/twm_colorconvertor.h"
#include "odlppdf_job.h"
#include "odlppdf_utils.h"
#include "pdflib/pdflib_calls.h"
#include "tcms_base.h"
#include "vuro/broadcaster.h"

namespace {

// Drives a PDF job from library start-up to the closing message. Run puts a shading pipe before
// the consumer if screening is on, BeginRun makes the job, the job does the work, and EndRun drops
// it again. Stop and quit events only raise abortLevel_; Abort turns that level into an exception,
// and Run reads state_ to tell a cancelled or aborted job from a failed one. Component references
// are counted by hand, so each path through Run has to release what it was given.
constexpr const char* kModule = "odlp_pdfclass";

// The stream decoders' messages, to the environment's Controller.
class DecodeControl : public odl::Control {
 public:
  explicit DecodeControl(ODL_TEnvironment* env) : env_(env) {}
  void Message(const char* sender, const char* file, int line, int severity, const char* id,
               const char* text) override {
    // The text goes through "%s" so that percent signs in a decoder's message are not read as
    // format directives.
    ODL_Report(env_, sender, file, line, severity, id, "%s", text);
  }

 private:
  ODL_TEnvironment* env_;
};

// The decoders of this thread report to a controller for the time of a run.
class DecodeBinding {
 public:
  // Keeps the controller that was bound before, and the destructor puts it back, also when an
  // exception leaves the run.
  explicit DecodeBinding(odl::Control* control) : previous_(PDFLIB_SetDecodeControl(control)) {}
  ~DecodeBinding() { PDFLIB_SetDecodeControl(previous_); }
  DecodeBinding(const DecodeBinding&) = delete;
  DecodeBinding& operator=(const DecodeBinding&) = delete;

 private:
  odl::Control* previous_;
};

}  // namespace

// A constructor that throws gets no destructor call, so each failure path here undoes the steps
// already done. The fonts start last, outside the try block, and so need no undoing in it.
ODLP_TPDF::ODLP_TPDF(ODL_TEnvironment* env) : ODLP_TBase(env) {
  if (const char* failure = PDFLIB_Start()) {
    Report(kModule, __LINE__, PDF_SEVERE, "INITF", "PDFLib initialization failed (%s)", failure);
    throw WPDFLibException(pdfl::ErrorCode(pdfl::kSysGeneral, pdfl::kErrNotStarted));
  }
  started_ = true;
  if (const int32_t code = TCMS_Init()) {
    Report(kModule, __LINE__, PDF_SEVERE, "BDCMSINIT", "Cannot initialise CMS (error code %d)", code);
    PDFLIB_Stop();
    started_ = false;
    throw WPDFLibException(pdfl::ErrorCode(pdfl::kSysGeneral, pdfl::kErrNotStarted));
  }
  cmsStarted_ = true;
  try {
    PDFAtoms_Init();
    cancelCode_ = wpdf::ASRegisterErrorString(1, "Job conversion canceled");
    abortCode_ = wpdf::ASRegisterErrorString(1, "Job conversion aborted");
    softMaskDepth_ = 0;
    state_ = Idle;
    abortLevel_ = 0;
    ODLPPDF_MatrixIdentity(patternMatrix_);
    ODLP_TPDF::Reset();
  } catch (...) {
    TCMS_Exit();
    PDFLIB_Stop();
    cmsStarted_ = started_ = false;
    throw;
  }
  fontdb_init();
  GFInitialize();
  fontsStarted_ = true;
}

ODLP_TPDF::~ODLP_TPDF() {
  // Each started flag guards its own shutdown, so only what was started is stopped.
  if (fontsStarted_) {
    fontdb_exit();
    GFTerminate();
  }
  // The options back to their defaults, the base's references dropped; a failure to find the
  // working folder is reported but cannot end a destruction.
  try {
    ODLP_TPDF::Reset();
  } catch (...) {
  }
  if (cmsStarted_) TCMS_Exit();
  if (started_) PDFLIB_Stop();
  job_.reset();
  if (shadingPipe_) ODL_ConsumerRelease(shadingPipe_);
  shadingPipe_ = nullptr;
  references_.clear();
  convertor_.reset();
  defaultHalftones_.clear();
  ++defaultHalftonesVersion_;
}

// Does not return normally when the identifier starts with "DARAROZE:", because Abort(1) throws;
// callers must be ready for that.
void ODLP_TPDF::VReport(const char* module, int32_t line, int32_t severity, const char* id, const char* format,
                        va_list args) {
  ODL_VReport(env_, ClassName(), module, line, severity, id, format, args);
  if (id && std::strncmp(id, "DARAROZE:", 9) == 0) Abort(1);
}

void ODLP_TPDF::Report(const char* module, int32_t line, int32_t severity, const char* id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Calls ODL_VReport directly, since the VReport method could throw before va_end is reached.
  ODL_VReport(env_, ClassName(), module, line, severity, id, format, args);
  va_end(args);
  // The message goes out before a cancelling identifier throws.
  if (id && std::strncmp(id, "DARAROZE:", 9) == 0) Abort(1);
}

// The higher of the argument and the pending level decides: Abort(1) with a quit pending (2)
// throws the abort code, and Abort(0) with a stop pending (1) throws the cancel code. Only when
// neither 1 nor 2 results is the pending level cleared and its old value returned.
int32_t ODLP_TPDF::Abort(int32_t level) {
  const int32_t previous = abortLevel_;
  const int32_t wanted = level > abortLevel_ ? level : abortLevel_;
  if (wanted == 1) {
    state_ = Cancelled;
    throw WPDFLibException(cancelCode_);
  }
  if (wanted == 2) {
    state_ = Aborted;
    throw WPDFLibException(abortCode_);
  }
  abortLevel_ = 0;
  return previous;
}

// Acts only on requests above the given level: CheckAbort(1) lets a pending stop wait but throws
// for a quit, while CheckAbort(0) throws for both.
void ODLP_TPDF::CheckAbort(int32_t level) {
  if (abortLevel_ > level) Abort(abortLevel_);
}

// Records the request without throwing into the sender; the run acts on it at its next check. The
// level is only raised, so a stop that follows a quit does not weaken it.
int32_t ODLP_TPDF::Listen(void* sender, uint32_t event, void* data) {
  if (event == static_cast<uint32_t>(kVURO_MsgStop)) {
    Report(kModule, __LINE__, PDF_INFO, "JOBABRTNG", "Job aborting...");
    if (abortLevel_ < 1) abortLevel_ = 1;
  } else if (event == static_cast<uint32_t>(kVURO_MsgQuit)) {
    Report(kModule, __LINE__, PDF_INFO, "INTABRTNG", "PDF parser aborting...");
    if (abortLevel_ < 2) abortLevel_ = 2;
  }
  return ODLP_TBase::Listen(sender, event, data);
}

void ODLP_TPDF::SetPatternMatrix(const double m[6]) { std::memcpy(patternMatrix_, m, sizeof patternMatrix_); }

TWMColorConvertor* ODLP_TPDF::EnsureColorConvertor() {
  if (!convertor_) convertor_ = std::make_unique<TWMColorConvertor>();
  return convertor_.get();
}

// True means there is nothing to run and the caller must not call EndRun; false means job_ exists
// and EndRun is due.
bool ODLP_TPDF::BeginRun(ODL_TBase* next) {
  if (ODLP_TBase::BeginRun(next)) return true;
  job_.reset();
  try {
    job_ = std::make_unique<Job_t>(this);
    EnsureColorConvertor();
  } catch (...) {
    // No job (its message is out): the run ends here with the next component's state closed.
    job_.reset();
    ODLP_TBase::EndRun(ODL_ConsumerAddRef(Consumer()));
    return true;
  }
  return false;
}

void ODLP_TPDF::EndRun(ODL_TBase* next) {
  ODLP_TBase::EndRun(next);
  job_.reset();
  convertor_.reset();
}

// Takes the reference of next and returns one for the head of the chain: next itself if a shading
// pipe is already there or none can be made, otherwise the own pipe, which then holds next.
ODL_TBase* ODLP_TPDF::InsertShadingPipe(ODL_TBase* next) {
  // A shading pipe somewhere down the chain serves; pipes are followed by their next component.
  ODL_TBase* component = ODL_ConsumerAddRef(next);
  while (component) {
    if (std::strcmp(component->ClassName(), "ODL_TPipeShading") == 0) {
      ODL_ConsumerRelease(component);
      return next;
    }
    auto* pipe = dynamic_cast<ODL_TPipe*>(component);
    // The following component is fetched before the current one is released, which might be what
    // keeps it alive. A component that is not a pipe ends the walk.
    ODL_TBase* following = pipe ? pipe->Next() : nullptr;
    ODL_ConsumerRelease(component);
    component = following;
  }
  if (!shadingPipe_) {
    shadingPipe_ = ODL_NewPipeShading(ODL_ContextAddRef(env_));
    if (!shadingPipe_) return next;
  } else {
    // The pipe is kept between runs, so settings from the last one are cleared before it is linked
    // again.
    shadingPipe_->Reset();
  }
  shadingPipe_->Link(next);  // the pipe takes the reference of next
  const int32_t no = 0;
  shadingPipe_->Option("ALWAYSRASTERIZING", &no, ODL_TYPE_BOOLEAN);
  return ODL_ConsumerAddRef(shadingPipe_);
}

void ODLP_TPDF::Run(ODL_TBase* next) {
  // AbortedAll outlasts the run that set it: later calls only release next and return.
  if (state_ == AbortedAll) {
    ODL_ConsumerRelease(next);
    return;
  }
  // A quit that is still pending ends this run before it starts. A pending stop (1) does not, and
  // is cleared below.
  if (abortLevel_ > 1) {
    try {
      Abort(abortLevel_);
    } catch (const WPDFLibException&) {
    }
    state_ = AbortedAll;
    ODL_ConsumerRelease(next);
    return;
  }
  state_ = Running;
  abortLevel_ = 0;
  lastRunStopped_ = false;
  DecodeControl decodeControl(env_);
  // Declared after decodeControl and so destroyed first, which unbinds the controller while it
  // still exists.
  DecodeBinding decodeBinding(&decodeControl);
  ODL_TBase* head = next;
  if (options_.screen != 0) head = InsertShadingPipe(next);
  // head holds one reference: next's own, or the shading pipe's (which holds next).
  const std::string infile = options_.infile;
  if (!BeginRun(ODL_ConsumerAddRef(head))) {
    try {
      job_->Run(Consumer(), options_.infile);
      // Catches a request that arrived too late for the job's own checks, so the job still ends as
      // cancelled or aborted.
      if (abortLevel_ > 0) Abort(abortLevel_);
      EndRun(ODL_ConsumerAddRef(Consumer()));
      state_ = Idle;
    } catch (const WPDFLibException& e) {
      EndRun(ODL_ConsumerAddRef(Consumer()));
      lastRunStopped_ = true;
      // Abort sets state_ before it throws, so Running here means the exception came from
      // elsewhere, as a failure of this job alone. Cancelled also returns to Idle and lets further
      // jobs run; an abort does not.
      switch (state_) {
        case Running:
          Report(kModule, __LINE__, PDF_INFO, "PDFRENDERFAIL", "Error rendering job <%s>. Job canceled.",
                 infile.c_str());
          state_ = Idle;
          if (e.Code() != kPDFErrorReported) ODLPPDF_ReportLibraryError(this, e.Code());
          break;
        case Cancelled:
          Report(kModule, __LINE__, PDF_INFO, "PDFRENDERCANCEL", "Job %s canceled", infile.c_str());
          state_ = Idle;
          break;
        default:
          state_ = AbortedAll;
          Report(kModule, __LINE__, PDF_ERROR, "PDFRENDERABORT", "Job %s (and all following conversions) aborted",
                 infile.c_str());
          break;
      }
    } catch (...) {
      EndRun(ODL_ConsumerAddRef(Consumer()));
      lastRunStopped_ = true;
      state_ = AbortedAll;
      Report(kModule, __LINE__, PDF_ERROR, "PDFRENDERABORT", "Job %s (and all following conversions) aborted",
             infile.c_str());
      // The clean-up at the end of the method is repeated here because this handler rethrows or
      // returns before reaching it.
      if (shadingPipe_) shadingPipe_->Link(nullptr);
      ODL_ConsumerRelease(head);
      if (options_.throwExceptions) throw;
      return;
    }
  } else {
    state_ = Idle;  // nothing was run
  }
  // The kept pipe must let go of next, or it would hold the consumer beyond the run.
  if (shadingPipe_) shadingPipe_->Link(nullptr);
  ODL_ConsumerRelease(head);
}

ODLP_TPDF* ODLP_TPDF_Create(ODL_TEnvironment* env) {
  // The factory holds one reference of the environment while the producer is made.
  ODL_TEnvironment* held = ODL_ContextAddRef(env);
  ODLP_TPDF* producer = nullptr;
  try {
    producer = new ODLP_TPDF(env);
  } catch (...) {
    ODL_ContextRelease(held);
    throw;
  }
  ODL_ContextRelease(held);
  // This reference belongs to the caller.
  ODL_ObjectAddRef(producer);
  return producer;
}

namespace {
ODLP_TBase* PDFFactory(ODL_TEnvironment* env) {
  try {
    return ODLP_TPDF_Create(env);
  } catch (...) {
    // Any failure of the construction is the absence of a producer.
    return nullptr;
  }
}
}  // namespace

void ODLP_TPDF_RegisterClass() {
  static std::once_flag once;
  // Repeated or concurrent calls register the class once.
  std::call_once(once, [] { ODLP_RegisterClass("ODLP_TPDF", PDFFactory); });
}

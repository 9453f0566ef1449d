// ODLP_TAcquire: the options, the job and page frame, the clip of the line-work mask, the
// choice of the application object and the instances of the image, and the reports.
#include "odl/odlp_acquireclass.h"

#include <ftd/ftd_magic.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_utils.h>
#include <tcms_base.h>

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <new>
#include <exception>
#include <mutex>
#include <typeinfo>

#include "odl/odlp_acquire_application.h"
#include "vuro/vuro.h"

// The version list of this source, offered to the optional version registry.
#include <iobase/iob_version.h>
// Drives a whole run of the producer, from stored options to finished output. Option writes values
// into one options record through a table, and RunJob reads that record to reuse or rebuild the
// image job, open the job and page frame, compute the placement, set the mask's clip and choose
// the application object. Only then is the job asked for instances, since these use the placement
// and the application. The job and the application object survive between runs, so a repeated run
// with the same settings can skip their construction. Scope objects close the clip and then the
// frame on every way out, and Run turns exceptions into reports.
IOB_VERSION_LIST("ODLPACQUIRECLASS")
#include <iobase/iobase_version.h>
#include <acquire/acquire_version.h>
IOB_VERSION_REQUIRES("ACQUIRE", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)

namespace {

using Options = ODLP_TAcquire::Options;

// Option kinds of the object framework's tables.
constexpr uint8_t kInt = 1, kReal = 2, kText = 4, kPointer = 7, kBool = 9;

// Each row ties an option name to a field by kind, offset and size, so changing a field's type in
// the options record means changing its row too. Text limits are one below the buffer size to
// leave room for the terminating zero. The row with a null name ends the table.
const VURO_Option kOptions[] = {
    {"FI*LE", kText, 0, offsetof(Options, file), 256, 0, 0, 255},
    {"TY*PE", kInt, 0, offsetof(Options, type), 4, 0, -1, 256},
    {"REFP*OINT", kInt, 0, offsetof(Options, refpoint), 4, 0, 0, 2},
    {"OFF*SETFILE", kReal, 0, offsetof(Options, offsetfile), 8, 0, 0, 0},
    {"NOREFERENCE", kBool, 0, offsetof(Options, noreference), 4, 0, 0, 0},
    {"MA*SK", kBool, 0, offsetof(Options, mask), 4, 0, 0, 0},
    {"EMBEDDED", kBool, 0, offsetof(Options, embedded), 4, 0, 0, 0},
    {"IGNOREIMGSIZE", kBool, 0, offsetof(Options, ignoreimgsize), 4, 0, 0, 0},
    {"IGNOREALPHA", kBool, 0, offsetof(Options, ignorealpha), 4, 0, 0, 0},
    {"SKIP*CC", kInt, 0, offsetof(Options, skipcc), 4, 0, 0, 2},
    {"FTD*_SELECTION", kText, 0, offsetof(Options, ftdSelection), 128, 0, 0, 127},
    {"DIM*_CFS", kText, 0, offsetof(Options, dimCfs), 128, 0, 0, 127},
    {"ITM", kPointer, 0, offsetof(Options, itm), sizeof(void*), 0, 0, 0},
    {"IMAGEID", kPointer, 0, offsetof(Options, imageid), sizeof(void*), 0, 0, 0},
    {"INVERTDATATYPE", kBool, 0, offsetof(Options, invertdatatype), 4, 0, 0, 0},
    {"APPLICATION", kInt, 0, offsetof(Options, application), 4, 0, 0, 8},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};

// The once-flag of the first run in the process.
bool g_firstRunDone = false;

}  // namespace

ODLP_TAcquire::ODLP_TAcquire(ODL_TEnvironment* env) : ODLP_TBase(env) {
  // The result is remembered so that the destructor calls TCMS_Exit only after a successful start.
  // A failed start is reported, but the object is still constructed.
  cmsStarted_ = TCMS_Init() == 0;
  if (!cmsStarted_) Report(__LINE__, ODL_LEVEL_ERROR, "CMSFLD", "Failed to initialise CMS");
  ODLP_TAcquire::Reset();
}

ODLP_TAcquire::~ODLP_TAcquire() {
  ODLP_TAcquire::Reset();
  if (cmsStarted_) TCMS_Exit();
  application_.reset();
  job_.reset();
}

// Defaults are set through Option, so they take the same route as values from a caller. The type
// starts at -1 because ProduceInstance treats any value from 0 upwards as a request to change the
// type.
void ODLP_TAcquire::Reset() {
  const int32_t minusOne = -1, zero = 0;
  const double none = 0;
  Option("FILE", "", kText);
  Option("TYPE", &minusOne, kInt);
  Option("REFPOINT", &zero, kInt);
  Option("OFFSETFILE", &none, kReal);
  Option("NOREFERENCE", &zero, kBool);
  Option("MASK", &zero, kBool);
  Option("EMBEDDED", &zero, kBool);
  Option("IGNOREIMGSIZE", &zero, kBool);
  Option("IGNOREALPHA", &zero, kBool);
  Option("SKIPCC", &zero, kInt);
  Option("FTD_SELECTION", "", kText);
  Option("DIM_CFS", "", kText);
  Option("ITM", nullptr, 0);
  Option("IMAGEID", nullptr, 0);
  Option("INVERTDATATYPE", &zero, kBool);
  Option("APPLICATION", &zero, kInt);
  ODLP_TBase::Reset();
}

// A name missing from the table is handed to the base class, whose result is returned. A value
// that is out of range or of the wrong type only causes a warning, and the return value is 0 just
// as on success.
int32_t ODLP_TAcquire::Option(const char* name, const void* value, int32_t type) {
  switch (VURO_SetTypedField("ODLP_TAcquire", kOptions, &acq_, name, value, type)) {
    case 0:
      break;
    case 1:
      return ODLP_TBase::Option(name, value, type);
    case 2:
      Report(__LINE__, ODL_LEVEL_WARNING, "ACQOPTOOR", "Value of option <%s> out of range", name);
      break;
    case 3:
      Report(__LINE__, ODL_LEVEL_WARNING, "ACQOPTOOB", "Value of option <%s> out of bounds", name);
      break;
    default:
      Report(__LINE__, ODL_LEVEL_WARNING, "ACQOPTMSM", "Type of option <%s> mismatch", name);
      break;
  }
  return 0;
}

void ODLP_TAcquire::Report(int32_t line, int32_t level, const char* code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ODL_VReport(Environment(), ClassName(), "odlp_acquireclass", line, level, code, format, args);
  va_end(args);
}

// Reports a nested exception before the one that carries it, so the original cause comes first.
// Each report names the place where its exception was raised, not this function.
void ODLP_TAcquire::ReportException(const QX_EException& e) {
  if (const auto* inner = static_cast<const QX_EException*>(e.GetData().DynamicCast("QX_EException")))
    ReportException(*inner);
  const std::string text = IOB_ExceptionToText(e, true, 0).ToUTF8();
  const std::string file = e.GetRaisedAtFile().ToUTF8();
  // The text is passed as an argument to "%s" because a percent sign in a message or file name
  // would otherwise be read as a format.
  ODL_Report(Environment(), e.GetClassName(), file.c_str(), static_cast<int32_t>(e.GetRaisedAtLine()), ODL_LEVEL_ERROR,
             "QXTFLD", "%s", text.c_str());
}

void ODLP_TAcquire::Run(ODL_TBase* consumer) {
  // A nonzero result ends the run at once, and EndRun is not called for it.
  if (BeginRun(consumer)) return;
  try {
    if (!g_firstRunDone) {
      __QX_INITIALIZATION_FUNCTION_ODLPACQUIRECLASS__();
      FTD_TMagic::UpdateDefaultSelection(QX_TString(""));
      // Set only after both steps have succeeded, so a first run that throws here leaves them to
      // be tried again by the next.
      g_firstRunDone = true;
    }
    RunJob();
  } catch (const QX_EException& e) {
    ReportException(e);
  } catch (const std::exception& e) {
    Report(__LINE__, ODL_LEVEL_ERROR, "STDEXC", "Internal error : %s", e.what());
  }
  EndRun(consumer_ ? ODL_ConsumerAddRef(consumer_) : nullptr);
}

namespace {

enum class AppClass { kNone, kPassOn, kCS3, kCS502 };

// Splitting is chosen only for TIFF and PSD; every other format is passed on whatever splitting
// was asked for. Stripping needs option value 2 and a TIFF: value 2 with a PSD selects the CS3
// class without stripping, and value 4 with another format gives pass-on.
AppClass ChooseApplication(int32_t application, const std::string& format, bool& strip) {
  strip = false;
  const bool tiff = format == "TIFF", psd = format == "PSD";
  switch (application) {
    case 1:
    case 3:
    case 6:
    case 7:
      return tiff || psd ? AppClass::kCS3 : AppClass::kPassOn;
    case 2:
      strip = tiff;
      return tiff || psd ? AppClass::kCS3 : AppClass::kPassOn;
    case 4:
    case 5:
      return tiff || psd ? AppClass::kCS502 : AppClass::kPassOn;
    case 8:
      // No application object of its own: the image is passed on unchanged.
      return AppClass::kNone;
    default:
      return AppClass::kPassOn;
  }
}

}  // namespace

void ODLP_TAcquire::RunJob() {
  ODL_TBase* consumer = Consumer();
  offset_ = acq_.offsetfile > 0 ? static_cast<QX_TUInt64>(acq_.offsetfile) : 0;
  // Preset to -1 so that the caller can tell an image that was never accepted from one that
  // failed, for which Emit stores 0.
  if (acq_.imageid) *acq_.imageid = -1;
  const bool offsetAddressing = offset_ != 0 || acq_.noreference;
  const std::string file = acq_.file, selection = acq_.ftdSelection, dim = acq_.dimCfs;
  // A job with equal settings is kept together with its cached pipes, and only needs preparing for
  // this run.
  if (job_ && job_->Matches(offsetAddressing, offset_, file, selection, acq_.ignorealpha != 0, acq_.type, dim)) {
    job_->Prepare(*this);
  } else {
    // The old job is released first, so its resources are free while the new one is built.
    job_.reset();
    try {
      job_ = std::make_unique<A2O_TImageJob>(*this, offsetAddressing, offset_, file, selection, acq_.ignorealpha != 0,
                                             acq_.type, dim);
    } catch (const std::bad_alloc&) {
      A2O_RAISE(A2O_EOutOfMemory());
    }
  }
  A2O_TImageJob& job = *job_;
  // Leaving before BEGINJOB means that an invalid job writes nothing to the consumer.
  if (!job.Valid()) return;

  const double W = job.rotatedWidth, H = job.rotatedHeight;
  bool framed = false;
  // A job that an exception ends still closes the frame it began, so the consumer's job and
  // page structure stays balanced.
  struct Frame {
    ODL_TBase* consumer;
    bool& open;
    ~Frame() {
      // This refers to the caller's flag, which is set only once BEGINJOB has returned; an
      // embedded image never sets it and so gets no closing calls.
      if (!open) return;
      int32_t yes = 1;
      consumer->JobStructure("ENDPAGE", &yes, ODL_TYPE_BOOLEAN);
      consumer->JobStructure("ENDJOB", nullptr, ODL_TYPE_NONE);
    }
  } frame{consumer, framed};
  if (!acq_.embedded) {
    consumer->JobStructure("BEGINJOB", nullptr, ODL_TYPE_NONE);
    framed = true;
    // Sizes are converted to points at 72 per unit, so a width of 8.5 becomes 612. A failure here
    // or at the boxes is reported and the run continues.
    if (RequestPageSize(72 * W, 72 * H)) Report(__LINE__, ODL_LEVEL_ERROR, "PGSTFAIL", "Could not setup pagesize");
    const double trim[4] = {0, 0, 72 * W, 72 * H};
    if (WriteBox("TrimBox", trim)) Report(__LINE__, ODL_LEVEL_ERROR, "TBXFAIL", "Could not setup TrimBox");
    // The media box is the trim box widened by the margins; a left margin of 0.5 puts its left
    // edge at -36.
    const double media[4] = {-72 * job.marginLeft, -72 * job.marginBottom, 72 * W + 72 * job.marginRight,
                             72 * H + 72 * job.marginTop};
    if (WriteBox("MediaBox", media)) Report(__LINE__, ODL_LEVEL_ERROR, "MBXFAIL", "Could not setup MediaBox");
    int32_t one = 1;
    consumer->JobStructure("BEGINPAGE", &one, ODL_TYPE_INT);
  }

  double p[6] = {1, 0, 0, 1, 0, 0};
  // Image rows run downwards, and the scale of -72 below turns them upwards. Subtracting the
  // height first puts the lower left corner at the origin: with H at 10, row position 0 maps to
  // 720 and position 10 to 0. Value 1 puts the reference point there instead, and value 2 leaves
  // the upper left corner.
  if (acq_.refpoint == 0) p[5] = -H;
  if (acq_.refpoint == 1) p[4] = -job.hReference, p[5] = -job.vReference;
  const double points[6] = {72, 0, 0, -72, 0, 0};
  ODL_ConcatMatrix(p, p, points);
  if (acq_.itm) ODL_ConcatMatrix(p, p, acq_.itm);

  // The mask's clip is closed however the job ends, before the frame that holds it.
  struct ClipScope {
    ODL_TBase* consumer;
    int32_t clip = -1;
    ~ClipScope() {
      // A negative number means no clip was opened. Zero still has to be popped but has no object
      // to flush. This object is declared after the frame, so it is destroyed before it.
      if (clip < 0) return;
      consumer->PopClip();
      if (clip > 0) consumer->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(clip));
    }
  } clipScope{consumer};
  int32_t& clip = clipScope.clip;
  if (acq_.mask) {
    // The unit scaling goes into a copy because ProduceInstance applies the same scaling itself;
    // changing p here would scale the image twice.
    double m[6];
    std::memcpy(m, p, sizeof m);
    if (acq_.ignoreimgsize && W > 0 && H > 0) {
      const double unit[6] = {1.0 / (72 * W), 0, 0, 1.0 / (72 * H), 0, 0};
      ODL_ConcatMatrix(m, m, unit);
    }
    clip = job.EmitMaskClip(consumer, m);
  }

  bool strip = false;
  const AppClass wanted = ChooseApplication(acq_.application, job.Ticket().FileFormat.ToUTF8(), strip);
  Application_TBase* held = application_.get();
  // The CS3 test uses typeid because a dynamic_cast would also accept a class derived from it.
  // When no application is wanted, nothing matches and the held object is released;
  // ProduceInstance then falls back to a local pass-on object.
  const bool same =
      (wanted == AppClass::kPassOn && dynamic_cast<Application_TPassOn*>(held)) ||
      (wanted == AppClass::kCS502 && dynamic_cast<Application_TSplitInProcessTBAndSpotCS502*>(held)) ||
      (wanted == AppClass::kCS3 && held && typeid(*held) == typeid(Application_TSplitInProcessTBAndSpotCS3));
  if (!same) {
    application_.reset();
    if (wanted == AppClass::kPassOn) application_ = std::make_unique<Application_TPassOn>();
    if (wanted == AppClass::kCS3) application_ = std::make_unique<Application_TSplitInProcessTBAndSpotCS3>();
    if (wanted == AppClass::kCS502) application_ = std::make_unique<Application_TSplitInProcessTBAndSpotCS502>();
  }
  if (auto* split = dynamic_cast<Application_TSplitInProcessTBAndSpotCS3*>(application_.get())) {
    // Set on every run, since a reused object may still hold the choice of an earlier one.
    split->SetStrip(strip);
    // The splitting reads the colorants of the image's colours back from the consumer, which
    // keeps them only when asked to.
    const int32_t all = consumer->RegisterCC() | 8191;
    consumer->Option("REGISTER_CC", &all, ODL_TYPE_INT);
  }

  // Every instance gets the same placement and a number counting from 0, until one reports that no
  // further instance is wanted.
  for (QX_TUInt32 i = 0; job.ProduceInstance(*this, p, i); ++i) {
  }
}

// The object is returned with a reference already added for the caller. A failed allocation gives
// null instead of an exception.
ODLP_TAcquire* ODLP_NewAcquireProducer(ODL_TEnvironment* env) {
  auto* producer = new (std::nothrow) ODLP_TAcquire(env);
  if (producer) ODL_ObjectAddRef(producer);
  return producer;
}

void ODLP_TAcquire_RegisterClass() {
  // The PDF producer's private images and placed files find the image-file producer by class name.
  static std::once_flag once;
  // Repeated or concurrent calls register the class only once.
  std::call_once(once, [] {
    ODLP_RegisterClass("ODLP_TAcquire",
                       [](ODL_TEnvironment* env) -> ODLP_TBase* { return ODLP_NewAcquireProducer(env); });
  });
}

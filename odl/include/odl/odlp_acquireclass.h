// ODLP_TAcquire: the image-file producer. It turns one image stored in a file (or at a byte
// offset inside another file) into graphics-stream output: optionally a job and page frame, a
// clip from the image's line-work mask, the image's colorants and one or more image objects
// with their pixel rows. The file is recognised by file-type detection and read through the
// acquisition pipe; every image object is negotiated with the consumer through an application
// object (odlp_acquire_application.h) that may split images with transparency and spot planes.
//
// Failures inside a run are exceptions of the A2O_ family (and of the image I/O below); the run
// catches them and reports them through the environment's "Controller" (code "QXTFLD"), so
// nothing is thrown to the caller. One run at a time in the process: the display-image set-up
// and the once-flag of the first run are process-wide.
#pragma once

#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_turl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "odl/odlp_baseclass.h"

class IOB_TImageTicket;
class IOB_TImageProxy;
class FTD_TCore;
class ACQ_TPipeFactory;
class ACQ_TDataTransfer;
class ACQ_TInkInfo;
struct ACQ_ProducerRequest;
class ODLP_TAcquire;
class Application_TBase;

// The producer's exceptions, parents before children, in the order the module registers them.
#define A2O_EXCEPTION_FAMILY(X)                   \
  X(A2O_EInvalidValue, QX_EException)             \
  X(A2O_EInvalidChannelEnc, A2O_EInvalidValue)    \
  X(A2O_EInvalidRotationValue, A2O_EInvalidValue) \
  X(A2O_EInvalidBps, A2O_EInvalidValue)           \
  X(A2O_EInvalidAlpha, A2O_EInvalidValue)         \
  X(A2O_EInvalidInterleave, A2O_EInvalidValue)    \
  X(A2O_EInvalidTransfer, A2O_EInvalidValue)      \
  X(A2O_EInvalidModeGroup, A2O_EInvalidValue)     \
  X(A2O_ENoWayToProduce, A2O_EInvalidValue)       \
  X(A2O_ECannotAddAcqFilter, A2O_EInvalidValue)   \
  X(A2O_EInconsistentNrPlanes, A2O_EInvalidValue) \
  X(A2O_EInvalidROI, A2O_EInvalidValue)           \
  X(A2O_EOutOfMemory, QX_EException)              \
  X(A2O_EImageAndCopydot, QX_EException)

A2O_EXCEPTION_FAMILY(QX_DECLARE_EXCEPTION)

// The raise step of the producer: the raise point is recorded as the source "odlp_acquireclass"
// and the line, then a copy typed as the most-derived class is thrown.
[[noreturn]] void A2O_Raise(QX_EException&& exception, QX_TUInt32 line);
#define A2O_RAISE(exception) A2O_Raise((exception), __LINE__)

// The module start: the modules below (base types, image I/O base, file-type detection, the
// acquisition pipe, its basic and optional filters, the display-image manager) in that order,
// then the exception classes. True when initialised; a failed start is tried again next time.
extern "C" bool __QX_INITIALIZATION_FUNCTION_ODLPACQUIRECLASS__();

// The steps of the module start, for tests that make one of them fail: null restores them.
using A2O_TInitStep = bool (*)();
void A2O_SetInitStepsForTesting(const std::vector<A2O_TInitStep>* steps);
void A2O_ForgetInitialisationForTesting();

// ---- Image description, pipe set, job ------------------------------------------------------

// What is offered to the consumer for one image (copied freely).
class A2O_TImageDescription {
 public:
  A2O_TImageDescription(const IOB_TImageTicket& ticket, ACQ_TDataTransfer& transfer, const QX_TURL& url);
  A2O_TImageDescription(const A2O_TImageDescription&) = default;
  A2O_TImageDescription& operator=(const A2O_TImageDescription&) = default;
  ~A2O_TImageDescription() = default;

  // The 1-based plane of a single-plane (or single plane with alpha) selection, else 0; the
  // standard library's out-of-range error for a plane map of the wrong length.
  QX_TInt32 GetSinglePlaneSelection() const;
  bool SetImageType(QX_TInt32 type);
  void InvertDataType();
  // One entry per offered plane: 0 drops it, k puts it at offered position k. False when
  // nothing changes; out-of-range errors for lists that cannot be carried out.
  bool DoRequestPlanesOfInterest(const uint32_t* list);
  // In offered pixels; A2O_EInvalidROI outside the offered image or reversed.
  void DoRequestRegionOfInterest(QX_TInt32 rowEnd, QX_TInt32 rowStart, QX_TInt32 colStart, QX_TInt32 colEnd);
  // RLE data becomes Basic (RLE_Inverted Basic_Inverted) when that is the requested type; any
  // other request leaves the data type. True when it changed.
  bool DoRequestDataTypeChange(QX_TInt32 requestedType);
  // The forward identifier of what is offered, in the description's own buffer.
  const char* GetForwardID();
  // Same NrInks, encodings, plane counts, types, offered mode and plane map.
  bool SameVariant(const A2O_TImageDescription& other) const;
  // The requested data mode made again from the offered one.
  void ResetRequested();
  // The three records of Object Image, pointing into this description.
  OfferedDataMode Offered() const;
  RequestedDataMode* Requested() { return &requested; }
  ImageHints Hints();

  QX_TInt32 nrInks = 0;
  QX_TInt32 encodingFound = 0, encodingOffered = 0;
  QX_TInt32 rowStart = 0, rowEnd = 0, colStart = 0, colEnd = 0;
  QX_TInt32 planesFound = 0, planesOffered = 0, typeFound = 0, typeOffered = 0;
  double originalWidth = 0, originalHeight = 0;
  QX_TInt32 reuse = 0;
  std::string masterFile;
  std::vector<std::string> planeFiles;
  QX_TUInt32 rowsFound = 0, colsFound = 0, bitsFound = 0;
  // The size of the file's image itself: a description of a stored preview keeps the full
  // image's, so that the forward identifier tells the preview from the image.
  QX_TUInt32 imageRows = 0, imageColumns = 0;
  QX_TInt32 alphaFound = 0, orgFound = 0, dataTypeFound = 0;
  std::vector<uint32_t> planeMap;              // per plane as found: the offered plane (1-based) or 0
  std::vector<uint32_t> colorIndex;            // per offered plane without alpha: its colour number
  QX_TUInt32 rows = 0, columns = 0, bits = 0;  // the offered data mode
  QX_TInt32 alpha = 0, organisation = 0, dataType = 0;
  QX_TInt32 pipeAlphaStart = 0;  // the alpha kind the pipe's alpha filter starts from
  RequestedDataMode requested{};
  std::vector<uint32_t> planesOfInterest;
  double samplingH = 1.0, samplingV = 1.0;
  std::string url;

 private:
  char forwardId_[2048] = {0};
  std::vector<const char*> planeFilePointers_;
};

// One acquisition pipe for one description.
class A2O_TPipeSet {
 public:
  // Without a description the pipe delivers the image as found.
  A2O_TPipeSet(const IOB_TImageTicket& ticket, const A2O_TImageDescription* description);
  ~A2O_TPipeSet();
  A2O_TPipeSet(const A2O_TPipeSet&) = delete;
  A2O_TPipeSet& operator=(const A2O_TPipeSet&) = delete;

  ACQ_TDataTransfer* Transfer() const;
  const IOB_TImageTicket& Ticket() const;
  // Sends every line of the pipe as Binary data to `target` (null: the producer's consumer).
  void SendData(ODLP_TAcquire& producer, ODL_TBase* target = nullptr);
  // A used pipe is restarted; false when it cannot be.
  bool MakeReady();

  std::unique_ptr<ACQ_TPipeFactory> factory;
  QX_TUInt8 pipe = 0;
  std::unique_ptr<ACQ_ProducerRequest> request;
  bool used = false;
  // The planes (as delivered, 0-based) sent when the pipe cannot select them itself; empty:
  // every plane.
  std::vector<QX_TUInt32> pick;
};

// The image job: one image file recognised once and kept while runs ask for the same image.
class A2O_TImageJob {
 public:
  A2O_TImageJob(ODLP_TAcquire& producer, bool offsetAddressing, QX_TUInt64 offset, const std::string& file,
                const std::string& selection, bool stripAlpha, QX_TInt32 type, const std::string& dimConfiguration);
  ~A2O_TImageJob();
  A2O_TImageJob(const A2O_TImageJob&) = delete;
  A2O_TImageJob& operator=(const A2O_TImageJob&) = delete;

  bool Matches(bool offsetAddressing, QX_TUInt64 offset, const std::string& file, const std::string& selection,
               bool stripAlpha, QX_TInt32 type, const std::string& dimConfiguration) const;
  void Prepare(ODLP_TAcquire& producer);
  // The clip of the line-work mask: the line-art object's answer, -1 without a mask.
  int32_t EmitMaskClip(ODL_TBase* consumer, const double m[6]);
  // Negotiates and emits one instance; true when the consumer asked for another one.
  bool ProduceInstance(ODLP_TAcquire& producer, const double placement[6], QX_TUInt32 instance);
  QX_TUInt32 AddDisplayImages(ODLP_TAcquire& producer);
  QX_TUInt32 FindSampledImage(QX_TUInt32 rows, QX_TUInt32 columns, double delta);

  bool Valid() const { return valid_; }
  const IOB_TImageTicket& Ticket() const;
  IOB_TImageProxy& Proxy() { return *proxy_; }
  const A2O_TImageDescription* Slot(int i) const { return slots_[i].description.get(); }
  const A2O_TPipeSet* SlotPipe(int i) const { return slots_[i].pipes.get(); }
  // How often the file was recognised (tests: a reused job recognises it once).
  int Recognitions() const { return recognitions_; }
  // The job's number, counted up from 1 over the process by each job made: tells a job made
  // anew from the one kept, which the allocator may well have put at the same address.
  QX_TUInt64 Serial() const { return serial_; }

  double width = 0, height = 0, hReference = 0, vReference = 0;
  double rotatedWidth = 0, rotatedHeight = 0;
  double marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
  double rotation[6] = {1, 0, 0, 1, 0, 0};
  QX_TUInt32 nrRows = 0, nrColumns = 0;

 private:
  struct CacheSlot {
    std::unique_ptr<A2O_TPipeSet> pipes;
    std::unique_ptr<A2O_TImageDescription> description;
  };
  void Emit(ODLP_TAcquire& producer, A2O_TImageDescription& d, int32_t answer);
  void Sample(ODLP_TAcquire& producer, A2O_TImageDescription& d, std::unique_ptr<A2O_TPipeSet>& sampled,
              A2O_TPipeSet*& working);

  bool offsetAddressing_;
  QX_TUInt64 offset_;
  std::string file_, selection_, dimConfiguration_;
  bool stripAlpha_;
  QX_TInt32 type_;
  QX_TURL url_;
  std::unique_ptr<FTD_TCore> ftd_;
  std::unique_ptr<IOB_TImageProxy> proxy_;
  bool valid_ = false;
  CacheSlot slots_[2];
  int recognitions_ = 0;
  bool displayImagesAdded_ = false;
  static QX_TUInt64 NextSerial();
  QX_TUInt64 serial_ = NextSerial();
};

// The image type and plane count of a ticket; raises the value errors of the family.
void A2O_ImageTypeAndPlanes(const IOB_TImageTicket& ticket, QX_TInt32& type, QX_TInt32& planes);
// The offered data type of a transfer, starting from a base type.
QX_TInt32 A2O_OfferedDataType(ACQ_TDataTransfer& transfer, QX_TInt32 base);
// Whether data of a channel encoding with these 0% and 100% values counts as inverted. A value
// not given is the first ink's (the ink record's own when it lists none; 0 and 255 without ink
// information). Light-additive encodings (IndexedRgb, Rgb, Labcolor, YCbCr, Hsv) are inverted
// when 0% is not above 100%, the others when it is.
bool A2O_IsInvertedRange(QX_TUInt32 encoding, const ACQ_TInkInfo* inks, std::optional<QX_TInt32> zero = {},
                         std::optional<QX_TInt32> hundred = {});

// ---- The producer ---------------------------------------------------------------------------

class ODLP_TAcquire : public ODLP_TBase {
 public:
  explicit ODLP_TAcquire(ODL_TEnvironment* env);
  ~ODLP_TAcquire() override;

  void Reset() override;
  const char* ClassName() const override { return "ODLP_TAcquire"; }
  const char* Version() const override { return "4.1"; }
  // Sets one option (a table name or its abbreviation); problems are reported. Answers 0.
  int32_t Option(const char* name, const void* value, int32_t type) override;
  // One job into the consumer (handed over); failures are reported, never thrown.
  void Run(ODL_TBase* consumer) override;

  void ReportException(const QX_EException& exception);
  // A report through the environment's controller; the format takes the controller's
  // specifiers (%s, %d, %u, %x, %f, %g, %p and %I64u for an unsigned 64-bit value).
  void Report(int32_t line, int32_t level, const char* code, const char* format, ...);
  void DefineColorants(const IOB_TImageTicket& ticket, ACQ_TDataTransfer& transfer, bool notIndexed);

  // The option values (the fields the option table writes).
  struct Options {
    char file[256];
    int32_t type;
    int32_t refpoint;
    double offsetfile;
    int32_t noreference;
    int32_t mask;
    int32_t embedded;
    int32_t ignoreimgsize;
    int32_t ignorealpha;
    int32_t skipcc;
    char ftdSelection[128];
    char dimCfs[128];
    const double* itm;
    int32_t* imageid;
    int32_t invertdatatype;
    int32_t application;
  };
  const Options& Settings() const { return acq_; }
  A2O_TImageJob* Job() const { return job_.get(); }
  Application_TBase* Application() const { return application_.get(); }
  bool CMSStarted() const { return cmsStarted_; }

 private:
  void RunJob();

  Options acq_{};
  QX_TUInt64 offset_ = 0;
  std::unique_ptr<A2O_TImageJob> job_;
  std::unique_ptr<Application_TBase> application_;
  bool cmsStarted_ = false;
};

// A new producer with one reference held by the caller, or null.
ODLP_TAcquire* ODLP_NewAcquireProducer(ODL_TEnvironment* env);

// Registers "ODLP_TAcquire" with the producer registry (once per process).
void ODLP_TAcquire_RegisterClass();

// The process-wide display-image configuration name, written at every job creation.
const char* A2O_DisplayImageConfiguration();
// The built-in parameters of the private display-image manager (made for "NoCfs").
QX_TDict A2O_PrivateDisplayImageParameters();

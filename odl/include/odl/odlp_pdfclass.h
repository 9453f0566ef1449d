// ODLP_TPDF: the producer that turns a PDF file into the operations of the next graphics-stream
// component. It is made by ODLP_TPDF_Create (or through the producer class factory under
// "ODLP_TPDF"), configured by SetOption and run once per job; the job itself lives in Job_t
// (odl/pdf/odlppdf_job.h).
//
// Failures inside a job are WPDFLibException: library errors keep the library's code; a stop
// and a quit carry the cancel and abort codes the producer registers with the library; code 20
// marks an error its site has already reported. The run catches them all and reports the
// outcome once.
#pragma once

class GFEncodingSimple;

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "odl/odlp_baseclass.h"

class TWMColorConvertor;
class ZRMColorSpace;
class CosObj;
class ODL_TPipeShading;
class Job_t;

// The option record, in the order of its option table. Strings are terminated arrays.
struct PDFProducerOptions_t {
  char infile[512];
  char jobdir[512];
  char pagelist[256];
  int32_t embedded;
  int32_t nonprintable;
  int32_t physicalPageSelection;
  int32_t screen;
  char screenFilter[512];
  int32_t makeComposite;
  char authorisation[256];
  int32_t forceReuseIdInOnePage;
  int32_t useOutputIntent;
  int32_t setDocumentProfile;
  char substituteFont[64];
  char substituteFontJ[64];
  double hscale;
  double vscale;
  double rotate;
  double htranslate;
  double vtranslate;
  int32_t maximumSupportedPDFNVersion;
  int32_t translateByLLOfTrimBox;
  char imgDir[512];
  char outputName[512];
  int32_t extractJpeg;
  int32_t throwExceptions;
};

// A default halftone of the DEFAULTHALFTONE option.
struct PDFDefaultHalftone_t {
  double angle = 0;
  double frequency = 150;
  std::string spotFunction;
};

// The external references being expanded (recursion check of nested files).
struct PDFReference_t {
  std::string fileName;
  int32_t pageNumber = 0;
};
using ReferenceChain = std::vector<PDFReference_t>;

// Severities of the subsystem's messages.
enum : int32_t { PDF_INFO = 1, PDF_WARN = 2, PDF_ERROR = 3, PDF_CANCEL = 4, PDF_SEVERE = 5 };

// The code of an error its site has already reported.
inline constexpr int32_t kPDFErrorReported = 20;
// Malformed private data and PDF objects.
inline constexpr int32_t kPDFErrorMalformed = 23;
// A private dictionary of a form whose Private entry is no dictionary.
inline constexpr int32_t kPDFErrorPrivateData = 14;

class ODLP_TPDF : public ODLP_TBase {
 public:
  enum JobState : int32_t { Idle = 0, Running = 1, Cancelled = 2, Aborted = 3, AbortedAll = 4 };

  explicit ODLP_TPDF(ODL_TEnvironment* env);  // env handed over; throws WPDFLibException
  ~ODLP_TPDF() override;

  void Reset() override;
  const char* ClassName() const override { return "ODLP_TPDF"; }
  const char* Version() const override { return "2.8"; }
  int32_t Listen(void* sender, uint32_t event, void* data) override;
  int32_t Option(const char* name, const void* value, int32_t type) override;
  void Run(ODL_TBase* next) override;
  bool BeginRun(ODL_TBase* next) override;
  void EndRun(ODL_TBase* next) override;

  // Raises the pending request to level and acts on it: 1 cancels the job, 2 aborts it (both
  // throw); otherwise clears the abort level and returns its previous value.
  int32_t Abort(int32_t level);
  // Abort with the pending level when it is above level (the check points of the job).
  void CheckAbort(int32_t level);

  void SetPatternMatrix(const double m[6]);
  const double* PatternMatrix() const { return patternMatrix_; }
  // The default halftone of name (lower-cased), else the "default" entry; false without both.
  bool FindDefaultHalftone(const char* name, double* frequency, double* angle, std::string* spot) const;
  // Changes whenever the default halftones change (never 0): an answer of FindDefaultHalftone
  // kept with the version it was given in holds while the version stays.
  uint64_t DefaultHalftonesVersion() const { return defaultHalftonesVersion_; }
  TWMColorConvertor* EnsureColorConvertor();
  TWMColorConvertor* ColorConvertor() const { return convertor_.get(); }

  // The backdrop of a luminosity soft mask from its BC entry: groupSpace is the group's space
  // when it is converted (its backdrop goes through the colour convertor), else null, and gray
  // whether the group is DeviceGray.
  // A Type 3 font's Encoding entry (a base name, or a dictionary with BaseEncoding and
  // Differences) into its code-to-glyph-name encoding.
  void ReadType3Encoding(CosObj encoding, GFEncodingSimple& out);
  void SoftMaskBackdrop(CosObj bc, const ZRMColorSpace* groupSpace, bool gray, double background[4]);
  // Whether a soft mask's TR inverts it (1 - x); the identity and anything refused do not.
  bool SoftMaskTransferInverted(CosObj tr);

  const PDFProducerOptions_t& Options() const { return options_; }
  JobState State() const { return state_; }
  // Whether the last run stopped before the job's end (cancelled, failed or aborted): what it
  // built is not the whole page.
  bool LastRunStopped() const { return lastRunStopped_; }
  int32_t PendingAbortLevel() const { return abortLevel_; }
  int32_t CancelCode() const { return cancelCode_; }
  int32_t AbortCode() const { return abortCode_; }
  int32_t& SoftMaskDepth() { return softMaskDepth_; }
  ReferenceChain& References() { return references_; }
  // The external reference of a page being expanded (file name, physical page), and its end.
  void PushReference(const std::string& fileName, int32_t pageNumber) {
    references_.push_back(PDFReference_t{fileName, pageNumber});
  }
  void PopReference() {
    if (!references_.empty()) references_.pop_back();
  }
  Job_t* Job() const { return job_.get(); }
  // The page device page sizes are asked of; the page walk makes it the current consumer's for
  // a page and gives the previous one back afterwards.
  VURO_Object* SwapPageDevice(VURO_Object* device) {
    VURO_Object* previous = pageDevice_;
    pageDevice_ = device;
    return previous;
  }

  // One message through the environment's Controller with this producer's class name; an
  // identifier that begins "DARAROZE:" cancels the job after it (Abort (1)).
  void Report(const char* module, int32_t line, int32_t severity, const char* id, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  void VReport(const char* module, int32_t line, int32_t severity, const char* id, const char* format, va_list args);

 private:
  int32_t StoreRecordOption(const char* name, const void* value, int32_t type);
  bool SetDefaultHalftones(VURO_Object* dict);
  void SetTransformOptions(VURO_Object* dict);
  void SetColorManagementOptions(VURO_Object* dict);
  void Warn(const char* text, const char* name);
  ODL_TBase* InsertShadingPipe(ODL_TBase* next);

  // Keyed by lower-cased name; looked up by a name read in place (every colorant of every colour
  // space a page selects asks it).
  std::map<std::string, PDFDefaultHalftone_t, std::less<>> defaultHalftones_;
  uint64_t defaultHalftonesVersion_ = 1;  // raised at every change of defaultHalftones_
  int32_t softMaskDepth_ = 0;
  PDFProducerOptions_t options_{};
  std::unique_ptr<TWMColorConvertor> convertor_;
  int32_t cancelCode_ = 0;
  int32_t abortCode_ = 0;
  double patternMatrix_[6] = {1, 0, 0, 1, 0, 0};
  ReferenceChain references_;
  JobState state_ = Idle;
  bool lastRunStopped_ = false;
  int32_t abortLevel_ = 0;
  ODL_TPipeShading* shadingPipe_ = nullptr;
  std::unique_ptr<Job_t> job_;
  bool started_ = false, cmsStarted_ = false, fontsStarted_ = false;
};

// A new producer on env (handed over) with one reference; throws when the construction fails.
ODLP_TPDF* ODLP_TPDF_Create(ODL_TEnvironment* env);
// Registers the factory of "ODLP_TPDF" with the producer class factory (once per process; the
// environment's construction calls it, so every environment's users find the class).
void ODLP_TPDF_RegisterClass();

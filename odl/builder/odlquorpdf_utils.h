// The document builder's message channels and traces, and its build jobs: the chain of pipes in
// front of the builder, the optional trace recorder, the routing of options, running a producer
// under the system-exception guard and the status of the run, and the import of one file.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "model/control_quor.h"
#include "odl/odlp_baseclass.h"
#include "odl/odl_pipeclass.h"
#include "odl_quorpdfclass.h"

// Messages through the environment's "Controller" (module "ODLQUORPDF", source
// "odlquorpdf_utils", code "NONM"): errors at level 3, warnings at 2, information at 1.
void ODLQUORPDF_Error(ODL_TQUORPDF* builder, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ODLQUORPDF_Warning(ODL_TQUORPDF* builder, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ODLQUORPDF_Info(ODL_TQUORPDF* builder, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A line "***ODLQUORPDF : text" in the builder's recording (text at most 1023 characters);
// nothing without a recorder.
void ODLQUORPDF_Record(ODL_TQUORPDF* builder, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text on standard output when a bit of mask is in the builder's debug mask; the indented
// form puts two blanks per level first.
void ODLQUORPDF_Trace(const ODL_TQUORPDF* builder, int32_t mask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void ODLQUORPDF_TraceIndented(const ODL_TQUORPDF* builder, int32_t mask, int32_t level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// A bounded copy of a formatted text: at most size - 1 characters, always terminated.
void ODLQUORPDF_Format(char* out, size_t size, const char* format, va_list args);

// A build job: the environment, the kernel's controller, the builder, the optional pipes and the
// optional recorder, each component held by a counted reference.
struct ODLQUORPDF_Job {
  ODL_TEnvironment* environment = nullptr;
  VURO_Object* controller = nullptr;  // process-wide, not counted
  ODL_TQUORPDF* builder = nullptr;
  ODL_TPipeRecord* recorder = nullptr;
  ODL_TPipe* shadingPipe = nullptr;
  ODL_TPipe* simpleImagePipe = nullptr;
  ODL_TPipe* subsamplePipe = nullptr;
  ODL_TBase* head = nullptr;
};

// A new job with its chain built from the environment variables; never null.
ODLQUORPDF_Job* ODLQUORPDF_NewJob();
void ODLQUORPDF_FreeJob(ODLQUORPDF_Job* job);
// Inserts the trace recorder of ODLQUORPDF_RECORD at ODLQUORPDF_RECPOS (nothing when the job has
// one or the variable is absent or empty).
void ODLQUORPDF_InsertRecorder(ODLQUORPDF_Job* job);
// Routes each option by its key's prefix: "QUOR_" to the kernel's load settings,
// "ODLQUORPDF_" to the builder (the subsample resolutions to the subsample pipe), "PDF_" to the
// producer; any other key is warned about.
void ODLQUORPDF_ApplyOptions(ODLP_TBase* producer, ODLQUORPDF_Job* job, VURO_Object* options);
// 0 when the producer's run ended normally, 1 when it ended with an exception (reported).
int32_t ODLQUORPDF_RunProducer(const char* inputName, ODLQUORPDF_Job* job, ODLP_TBase* producer);
// Runs the producer into the job: 0 failed, 1 succeeded, 2 succeeded with warnings.
int32_t ODLQUORPDF_RunJob(const char* inputName, ODLQUORPDF_Job* job, ODLP_TBase* producer);
// A name kept in a field of at most bytes bytes: the name itself when it fits; else cut at a
// whole UTF-8 character and ended by "~" and eight hexadecimal digits of a hash of the whole
// name, so that names which agree in the part kept stay apart.
std::string ODLQUORPDF_CutUnique(const char* text, size_t bytes);
// 1 when the producer of the last ODLQUORPDF_RunJob read its input to the end (no exception, no
// system fault), even when errors it reported made the job's status 0; else 0.
int32_t ODLQUORPDF_LastRunCompleted();
// Imports one file through the PDF producer ("ODLP_TPDF") with a dictionary of options (or
// null): the status of the run, 0 when the file is not found or no producer could be made.
int32_t ODLQUORPDF_ImportFile(const char* path, VURO_Object* options);
// The number of pages of the PDF file an import read (whichever pages it walked), as the
// producer announced it; 0 after ODLQUORPDF_ResetJobPageCount until an import announces one.
int32_t ODLQUORPDF_JobPageCount();
void ODLQUORPDF_ResetJobPageCount();
void ODLQUORPDF_NoteJobPageCount(int32_t pages);
// The resolution (pixels per inch) the job of the next imports is shown at, 0 (the default) for
// none: an image finer than one and a half times it is stored at it, as a final subsampling
// stores it, so that a large image is never whole in memory for a view that shows it smaller.
// Values below 1 or beyond 100000 are taken as 0.
double ODLQUORPDF_ShownResolution();
void ODLQUORPDF_SetShownResolution(double ppi);
// The same through the producer class registered under producerClass.
int32_t ODLQUORPDF_ImportFileWith(const char* path, VURO_Object* options, const char* producerClass);
// The builder of the import that runs, else null.
ODL_TQUORPDF* ODLQUORPDF_RunningBuilder();
// Sets the builder's page-device resolution (elements 0 and 1 of "HWResolution").
void ODLQUORPDF_SetDeviceResolution(ODL_TQUORPDF* builder, int32_t x, int32_t y);
// The message decisions an import installs (message code, decision), ended by an empty entry.
const KRN_ErrorHandler* ODLQUORPDF_ImportMessageTable();
// Three of its decisions: WRONGOBJECT and SHFILL give 2 when the running builder's NONATIVE is
// set, else 3; NOHT the running builder's decision (3 without one); ACCNOFILE 3 in the kernel's
// object mode 4, else 2.
int32_t PDFEXT_DecideWrongObject(const char* code, const char* format, va_list arguments);
int32_t PDFEXT_DecideNoHalftone(const char* code, const char* format, va_list arguments);
int32_t PDFEXT_DecideAccessNoFile(const char* code, const char* format, va_list arguments);
// The running builder's halftone decision for a message key: 3 for a key other than "NOHT"
// (case ignored) or without a running builder; for "NOHT" the builder's decision (the first of
// a run 2 with NONATIVE, else 3; every later one 0).
int32_t ODLQUORPDF_DecideNoHalftone(const char* key);

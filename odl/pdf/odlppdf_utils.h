// Shared routines of the PDF import: opening a document (password, repair, permissions and the
// ODLPPDF_RANDOMFAIL test switch), the report of a library error, element type names, PDF
// objects as graphics-stream values, stream, metadata and Creator reads, the external-file
// table, file specifications, and matrix and rectangle helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "odlppdf_job.h"
#include "pdflib/pdflib_calls.h"

class XMPJobMeta;

// Opens the file; failures are reported and abort the job (FILEPASS, FILENORD), a damaged file
// is reported (FILEDAMAGED) and opened again with repair.
PDDoc ODLPPDF_OpenDocument(ODLP_TPDF* producer, const char* fileName, bool repair);
// The PDF library's text of the error that made the newest ODLPPDF_OpenDocument fail, "" when it
// succeeded (a user's reason for a job that does not open).
const char* ODLPPDF_LastOpenFailure();
void ODLPPDF_ClearOpenFailure();
// Resets the process-wide random-failure switch (tests): the variable is read again.
void ODLPPDF_ResetRandomFail();
void ODLPPDF_ReportLibraryError(ODLP_TPDF* producer, int32_t code);
// Reports what the library repaired or skipped in the document since the last report (a
// rebuilt cross reference, renumbered objects, stream lengths, damaged streams read up to the
// damage, skipped operators): each a warning "PDFREPAIRED" "%s: %s" with where it was met
// (the file, a page), also written to standard error. The number of notes reported.
int32_t ODLPPDF_ReportRepairs(ODLP_TPDF* producer, PDDoc doc, const std::string& where);
const char* ODLPPDF_PDETypeName(int32_t type);
const char* ODLPPDF_PDETypeName(PDEObject element);

// A PDF object as a graphics-stream value: kind 0 none, 1 integer, 2 real, 4 text, 6 object
// (owned by the value until Release or handed on), 9 boolean.
struct ODLPPDF_Value {
  int32_t kind = 0;
  int32_t integer = 0;
  double real = 0;
  std::string text;
  VURO_Object* object = nullptr;
  ODLPPDF_Value() = default;
  ODLPPDF_Value(const ODLPPDF_Value&) = delete;
  ODLPPDF_Value& operator=(const ODLPPDF_Value&) = delete;
  ~ODLPPDF_Value();
  // The pointer a typed-value call takes.
  const void* Pointer() const;
  // Gives the object away (kind 6 passed on).
  VURO_Object* Release();
};
void ODLPPDF_CosToValue(CosObj object, ODLPPDF_Value* out);

// Reads a stream's decoded data into out after room bytes; the data length, or -1 (out empty).
int32_t ODLPPDF_ReadStream(CosObj stream, int32_t room, std::vector<char>* out);
// The catalog's Metadata stream as text; false when there is none or it cannot be read.
bool ODLPPDF_ReadMetadata(PDDoc document, std::string* text);
std::string ODLPPDF_GetCreator(PDDoc document);
std::unique_ptr<ExternalFileTable> ODLPPDF_ReadExternalFiles(ODLP_TPDF* producer, XMPJobMeta& ticket);
int32_t ODLPPDF_FindExternalFile(const ExternalFileTable* table, const std::string& name, int32_t page);
// The file of a file specification searched beside INFILE: the path layer's result (1 found, 0
// not found, -1 skipped, -2 cancelled, others as the path layer gives them).
int32_t ODLPPDF_ResolveFileSpec(ODLP_TPDF* producer, std::string* out, CosObj spec);

// Matrices [a b c d e f] on row vectors; rectangles (x0, y0, x1, y1).
bool ODLPPDF_ReadNumbers(CosObj array, int32_t n, double* out);
bool ODLPPDF_ReadRect(CosObj array, double r[4]);
bool ODLPPDF_ReadMatrix(CosObj array, double m[6]);
void ODLPPDF_FixedRectToRect(const ASFixedRect& in, double r[4]);
void ODLPPDF_FixedMatrixToMatrix(const ASFixedMatrix& in, double m[6]);
void ODLPPDF_MatrixIdentity(double m[6]);
void ODLPPDF_MatrixCopy(double out[6], const double m[6]);
bool ODLPPDF_MatrixEqual(const double a[6], const double b[6]);
bool ODLPPDF_MatrixIsIdentity(const double m[6]);
bool ODLPPDF_MatrixIsZero(const double m[6]);
void ODLPPDF_ScaleMatrix(double sx, double sy, double m[6]);
void ODLPPDF_TranslateMatrix(double tx, double ty, double m[6]);
void ODLPPDF_RotateMatrix(double degrees, double m[6]);
// out = a × b (a applied first); out may be a or b.
void ODLPPDF_MatrixConcat(double out[6], const double a[6], const double b[6]);
// False when the matrix is singular.
bool ODLPPDF_MatrixInvert(double out[6], const double m[6]);
// The bounding rectangle of r transformed by m.
void ODLPPDF_TransformRect(const double m[6], const double r[4], double out[4]);

// Progress levels of the import: the page loop of every job (nested jobs of external references
// included) and the walks inside them open levels from one budget of kODLPPDF_MaxProgressLevels,
// since the controller nests 20 levels in all and the levels around the import hold the first
// ones. Past the budget, or when the controller refuses, no level is opened (0) and the progress
// goes to the level around it; ending level 0 does nothing.
inline constexpr int kODLPPDF_MaxProgressLevels = 13;
int32_t ODLPPDF_ProgressBegin(VURO_Object* controller, const char* text);
void ODLPPDF_ProgressEnd(VURO_Object* controller, int32_t level);
// 8-bit text of the system code page as UTF-8: every byte is converted, also when the bytes
// happen to form valid UTF-8 (file names of file specifications).
std::string ODLPPDF_CodePageToUTF8(const char* bytes, int32_t length);
// A name's text as UTF-8: kept when it is valid UTF-8, else converted from the system code page
// (colorant names).
std::string ODLPPDF_NameToUTF8(const char* bytes, int32_t length);
// A library text object as UTF-8; the object is destroyed.
std::string ODLPPDF_TextToUTF8(ASText text);

// The text of a name object, or null when the object is no name.
const char* ODLPPDF_OptionalName(CosObj name);
// Whether an optional-content group is visible in the document's context (true when the query
// fails).
bool ODLPPDF_IsOCGVisible(PDDoc document, CosObj group);

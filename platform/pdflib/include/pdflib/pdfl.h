// The PDF library: documents, pages, Cos objects and decoded streams over qpdf, with interned
// name atoms, 16.16 fixed-point helpers and the library's error codes and texts.
//
// Every operation either returns its result or throws pdfl::Error carrying a 32-bit error code
// (the same code ASGetExceptionErrorCode gives afterwards on that thread). Callers that want a
// plain code instead use pdfl::Guard. The low 16 bits of a code name the error; the codes the
// PDF import relies on are kErrBadObject (23), kErrDamaged (29) and kErrPassword (39).
//
// Objects are small values: CosObj holds a reference to the object and its document and stays
// valid while the document is open. The header needs no qpdf header (and compiles as C++20
// with clang, which qpdf 11.3's headers do not). One document is used by one thread at a time; atoms,
// registered errors and the start-up state are process-wide and guarded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using ASInt32 = std::int32_t;
using ASUns32 = std::uint32_t;
using ASInt16 = std::int16_t;
using ASBool = bool;
using ASAtom = std::uint32_t;  // 0 is no atom
using ASFixed = std::int32_t;  // 16.16
using ASErrorCode = std::int32_t;
using ASSize_t = std::size_t;

inline constexpr ASAtom ASAtomNull = 0;
inline constexpr ASFixed fixedOne = 0x10000;

struct ASFixedPoint {
  ASFixed h = 0, v = 0;
};
// A rectangle as the page boxes give it: left, top, right, bottom.
struct ASFixedRect {
  ASFixed left = 0, top = 0, right = 0, bottom = 0;
};
struct ASFixedMatrix {
  ASFixed a = fixedOne, b = 0, c = 0, d = fixedOne, h = 0, v = 0;
};

namespace pdfl {

// ------------------------------------------------------------------------------ errors
enum ErrorSystem : ASInt32 {
  kSysGeneral = 0,
  kSysFile = 1,
  kSysDoc = 2,
  kSysCos = 3,
  kSysFilter = 4,
  kSysRegistered = 15
};
enum ErrorNumber : ASInt32 {
  kErrNoMemory = 1,
  kErrNotStarted = 2,      // the calling thread has not started the library
  kErrFileOpen = 3,        // the file cannot be opened or read
  kErrNotPDF = 4,          // no PDF header
  kErrBadArgument = 5,     // a page number, index or argument out of range
  kErrBadObject = 23,      // a malformed object, or one of the wrong type
  kErrDamaged = 29,        // the file is damaged (repair may open it)
  kErrPassword = 39,       // the file needs a password
  kErrJBIG2 = 40,          // JBIG2 data is refused
  kErrCCITT = 41,          // CCITT fax data its decoder refuses (bad parameters)
  kErrJPX = 42,            // JPEG 2000 data behind another filter
  kErrFilter = 43,         // an unknown filter, or data its filter rejects
  kErrTooLarge = 44,       // decoded data beyond the limit, or sizes that overflow
  kErrTooDeep = 45,        // objects nested beyond the limit
  kErrNoPermission = 46,   // the document's permissions forbid the operation
  kErrSecurity = 47,       // a security handler or encryption parameters the library does not support
  kErrImageTooLarge = 48,  // an image whose samples would not fit the memory the library may use
};
// severity 2 (error) in the top byte, the system, the number.
constexpr ASErrorCode ErrorCode(ASInt32 system, ASInt32 number) {
  return static_cast<ASErrorCode>(0x40000000u | (static_cast<ASUns32>(system) << 16) | static_cast<ASUns32>(number));
}
constexpr ASInt32 ErrorNumberOf(ASErrorCode code) { return code & 0xFFFF; }

class Error : public std::exception {
 public:
  explicit Error(ASErrorCode code);
  ASErrorCode code() const noexcept { return code_; }
  const char* what() const noexcept override;

 private:
  ASErrorCode code_;
};

// Throws Error(code) after recording it as the thread's last raised code.
[[noreturn]] void Raise(ASErrorCode code);
// Runs fn; 0 when it returns, else the code it raised (other exceptions become kErrBadObject,
// bad_alloc kErrNoMemory).
ASErrorCode Guard(const std::function<void()>& fn);
// Converts the exception in flight (inside a catch block) into a library error and raises it.
[[noreturn]] void RaiseCurrent();

// Largest decoded stream the library hands out (bytes); settable for tests and for big jobs.
void SetDecodeLimit(std::size_t bytes);
std::size_t DecodeLimit();

// ------------------------------------------------------------------------------ library
struct InitOptions {
  std::string cmapFolder;     // UTF-8
  std::string unicodeFolder;  // UTF-8
};
// Once per process; later calls only count. Terminate undoes one Initialize.
ASErrorCode Initialize(const InitOptions& options);
void Terminate();
bool Initialized();
const InitOptions& Options();

}  // namespace pdfl

// ---------------------------------------------------------------------------------- core
ASErrorCode ASGetExceptionErrorCode();
ASAtom ASAtomFromString(const char* name);
const char* ASAtomGetString(ASAtom atom);  // "" for an unknown atom; valid for the process
bool ASAtomExistsForString(const char* name);

// ---------------------------------------------------------------------------- AcroSupport
void* ASmalloc(ASSize_t size);
void* ASrealloc(void* block, ASSize_t size);
void ASfree(void* block);
// The text of a code into buf (size bytes, always terminated); returns buf.
char* ASGetErrorString(ASErrorCode code, char* buf, ASSize_t size);
// A new code for a text; severity 0..7. The text is kept for the process.
ASErrorCode ASRegisterErrorString(ASInt32 severity, const char* text);

ASFixed ASFixedMul(ASFixed a, ASFixed b);
ASFixed ASFixedDiv(ASFixed a, ASFixed b);  // division by 0 saturates with the sign of a
ASFixed ASFloatToFixed(double value);      // saturating
double ASFixedToFloat(ASFixed value);
// false (and *out unchanged) when the matrix is singular.
bool ASFixedMatrixInvert(ASFixedMatrix* out, const ASFixedMatrix* m);
void ASFixedMatrixTransformRect(ASFixedRect* out, const ASFixedMatrix* m, const ASFixedRect* r);

// Streams of bytes (decoded stream data).
struct ASStmRec;
using ASStm = ASStmRec*;
ASSize_t ASStmRead(void* buf, ASSize_t itemSize, ASSize_t count, ASStm stm);  // items read
void ASStmClose(ASStm stm);

// File systems and path objects. Paths are kept as UTF-8 file names.
struct ASFileSysRec;
using ASFileSys = const ASFileSysRec*;
struct ASPathNameRec;
using ASPathName = ASPathNameRec*;
ASFileSys ASGetDefaultFileSys();
ASFileSys ASGetDefaultUnicodeFileSys();
// pathSpecType "WinUnicodePath": pathSpec is a terminated UTF-16 (char16_t) name;
// "Cstring": a UTF-8 name. Any other type is refused with kErrBadArgument.
ASPathName ASFileSysCreatePathName(ASFileSys fs, ASAtom pathSpecType, const void* pathSpec, const void* options);
void ASFileSysReleasePath(ASFileSys fs, ASPathName path);
const char* ASPathNameUTF8(ASPathName path);

// ------------------------------------------------------------------------------- ASExtra
struct ASTextRec;
using ASText = ASTextRec*;
ASText ASTextNew();
// From a PDF text string (PDFDocEncoding, or UTF-16BE with its byte-order mark).
ASText ASTextFromPDText(const char* bytes, ASInt32 length);
ASText ASTextFromUTF8(const char* text);
// A terminated UTF-8 copy, freed with ASfree.
char* ASTextGetUTF8Copy(ASText text);
void ASTextDestroy(ASText text);

// Cabinets: named values handed to an operation (the drawing switches "UseAnnotFaces",
// "SmoothText", "SmoothLineArt", "SmoothImage"). Keys are copied; a key put again replaces.
struct ASCabRec;
using ASCab = ASCabRec*;
ASCab ASCabNew();
void ASCabDestroy(ASCab cab);
void ASCabPutBool(ASCab cab, const char* key, bool value);
void ASCabPutInt(ASCab cab, const char* key, ASInt32 value);
bool ASCabKnown(ASCab cab, const char* key);
// The value of key, or fallback when the cabinet has none of that kind under it.
bool ASCabGetBool(ASCab cab, const char* key, bool fallback);
ASInt32 ASCabGetInt(ASCab cab, const char* key, ASInt32 fallback);
ASInt32 ASCabNumEntries(ASCab cab);

// ----------------------------------------------------------------------------------- Cos
enum CosType : ASInt32 {
  CosNull = 0,
  CosInteger = 1,
  CosFixed = 2,  // a real number
  CosBoolean = 3,
  CosName = 4,
  CosString = 5,
  CosDict = 6,
  CosArray = 7,
  CosStream = 8,
};

struct PDDocRec;
using CosDoc = PDDocRec*;
using PDDoc = PDDocRec*;

// A Cos object: a reference to the object (kept opaque, so that this header needs none of the
// backing library's) and its document.
class CosObj {
 public:
  CosObj() noexcept;
  CosObj(const CosObj& other) noexcept;
  CosObj& operator=(const CosObj& other) noexcept;
  ~CosObj();
  PDDocRec* doc = nullptr;
  alignas(8) unsigned char ref[16];  // the library's object reference
};
using CosObjEnumProc = bool (*)(CosObj key, CosObj value, void* clientData);  // false stops
using CosID = ASUns32;
using CosGeneration = ASUns32;

CosType CosObjGetType(CosObj obj);
bool CosObjEqual(CosObj a, CosObj b);  // the same object (identity for indirect ones)
bool CosObjIsIndirect(CosObj obj);
CosID CosObjGetID(CosObj obj);                  // 0 for a direct object
CosGeneration CosObjGetGeneration(CosObj obj);  // 0 for a direct object
CosDoc CosObjGetDoc(CosObj obj);
CosObj CosNewNull();
bool CosObjIsNull(CosObj obj);
// true for every object but null and the boolean false.
bool CosObjIsTrue(CosObj obj);
// Calls proc for each entry of a dictionary (or stream dictionary) or element of an array
// (key null); false when proc stopped the walk.
bool CosObjEnum(CosObj obj, CosObjEnumProc proc, void* clientData);

ASInt32 CosIntegerValue(CosObj obj);  // a real is truncated; out of range saturates
bool CosBooleanValue(CosObj obj);
ASFixed CosFixedValue(CosObj obj);
double CosFloatValue(CosObj obj);
ASAtom CosNameValue(CosObj obj);
// The bytes of a string (not terminated: use *length), valid while the object lives.
const char* CosStringValue(CosObj obj, ASInt32* length);
// A copy of a string's bytes, freed with ASfree (terminated, *length bytes of data).
char* CosCopyStringValue(CosObj obj, ASInt32* length);

CosObj CosDictGet(CosObj dict, ASAtom key);  // null when missing
bool CosDictKnown(CosObj dict, ASAtom key);
CosObj CosDictGetKeyString(CosObj dict, const char* key);
bool CosDictKnownKeyString(CosObj dict, const char* key);
CosObj CosArrayGet(CosObj array, ASInt32 index);  // null when out of range
ASInt32 CosArrayLength(CosObj array);

CosObj CosStreamDict(CosObj stream);
// Length of the stream's data as CosStreamOpenStm(mode) gives it (decoded for mode 2).
ASInt32 CosStreamLength(CosObj stream);
enum CosStreamOpenMode : ASInt32 { cosOpenRaw = 0, cosOpenUnfiltered = 1, cosOpenFiltered = 2 };
// mode 2: every filter undone (refused filters raise their error); 1: the encrypted data
// decrypted but still encoded; 0: the bytes as stored.
ASStm CosStreamOpenStm(CosObj stream, ASInt32 mode);
CosObj CosDocGetRoot(CosDoc doc);
CosObj CosDocGetObjByID(CosDoc doc, CosID id, CosGeneration generation);  // null when none
CosObj CosDocGetTrailer(CosDoc doc);

// ------------------------------------------------------------------------------- PDModel
struct PDPageRec;
using PDPage = PDPageRec*;
using PDAuthProc = bool (*)(PDDoc doc, void* clientData);
using PDPerms = ASInt32;
inline constexpr PDPerms pdPermOpen = 1;

// Opens a document. Without repair a damaged file raises kErrDamaged; with it the cross
// reference is rebuilt. When the file needs a password, authProc is called with the document
// (which then allows nothing but PDDocAuthorize); when it returns false or does not
// authorise the opening, kErrPassword is raised.
// A file is parsed once for successive openings: the parse of a document opened from a path
// without a password is kept at its close for the next opening of the same file, which takes it
// while the file is unchanged (the same device, inode, size, modification and change times and
// first and last bytes, read again at that opening) and had settled two seconds before it was
// parsed. The repair setting, the repair notes and the password are each opening's own: a parse
// that needed repair serves only an opening with repair (it is told the same notes), one that
// needed none serves both, and a password is always checked by a parse of its own. A parse is
// handed over once, and not kept when anything after its opening noted a repair or added objects
// to it; at most one parse is kept, the next opening of another file drops it.
PDDoc PDDocOpenEx(ASPathName path, ASFileSys fs, PDAuthProc authProc, void* authData, bool doRepair);
PDDoc PDDocOpenFromMemory(const void* data, std::size_t size, PDAuthProc authProc, void* authData, bool doRepair);
// Tries password; granted permissions (pdPermOpen when it opened the document), 0 when refused.
PDPerms PDDocAuthorize(PDDoc doc, PDPerms permsWanted, const char* password);
// -1 denied, 1 unknown object kind, 2 unknown operation, 0 allowed. Object kind 1 is the
// document; operation 21 is extracting its content.
ASInt32 PDDocPermRequest(PDDoc doc, ASInt32 objectKind, ASInt32 operation, void* authData);
void PDDocClose(PDDoc doc);
// Drops the parse kept for the next opening, if any (an importer calls it once its job's
// document is open, so that nothing of the file outlives the opening).
void PDDocDropKept();
// The number of files and memory documents parsed so far in the process.
std::size_t PDDocParseCount();
CosDoc PDDocGetCosDoc(PDDoc doc);
ASInt32 PDDocGetNumPages(PDDoc doc);
void PDDocGetVersion(PDDoc doc, ASInt16* major, ASInt16* minor);
bool PDDocIsRepaired(PDDoc doc);  // opened through a rebuilt cross reference
// What the library repaired or skipped in the document since the last call (a rebuilt cross
// reference, an object read at an offset that names another, a stream length taken from its
// endstream, a stream decoded up to its damage, an operator skipped), one text per note, and
// clears them. Empty for a sound file.
std::vector<std::string> PDDocTakeRepairNotes(PDDoc doc);
bool PDDocIsEncrypted(PDDoc doc);
inline constexpr ASInt32 PDDocNeedsSave = 1;
ASInt32 PDDocGetFlags(PDDoc doc);
void PDDocSetFlags(PDDoc doc, ASInt32 flags);
void PDDocClearFlags(PDDoc doc, ASInt32 flags);
// Bytes of the information entry key copied into buffer (at most bufSize); with no buffer,
// the size needed. 0 when the entry is missing.
ASInt32 PDDocGetInfo(PDDoc doc, const char* key, char* buffer, ASInt32 bufSize);
// Element index (0 or 1) of the file identifier; with no buffer, its size. 0 when missing.
ASInt32 PDDocGetID(PDDoc doc, ASInt32 index, void* buffer, ASInt32 bufSize);
CosObj PDDocGetPageObjByNum(PDDoc doc, ASInt32 pageNum);

PDPage PDDocAcquirePage(PDDoc doc, ASInt32 pageNum);  // 0-based
void PDPageRelease(PDPage page);
CosObj PDPageGetCosObj(PDPage page);
PDDoc PDPageGetDoc(PDPage page);
ASInt32 PDPageGetNumber(PDPage page);
ASInt32 PDPageGetRotate(PDPage page);  // 0, 90, 180 or 270
void PDPageGetMediaBox(PDPage page, ASFixedRect* box);
// The named box (MediaBox, CropBox, BleedBox, TrimBox, ArtBox) as the page gives it, with
// inheritance for MediaBox and CropBox, normalised; false when the page has none.
bool PDPageGetBox(PDPage page, ASAtom boxName, ASFixedRect* box);
double PDPageGetUserUnitSize(PDPage page);  // 1 when not set
CosObj PDPageGetResources(PDPage page);     // inherited; null when none

// Page labels: a label object is a label dictionary of the document (null when none).
using PDPageLabel = CosObj;
PDPageLabel PDDocGetPageLabel(PDDoc doc, ASInt32 pageNum, ASInt32* firstPage, ASInt32* lastPage);
bool PDPageLabelIsValid(PDPageLabel label);
bool PDPageLabelEqual(PDPageLabel a, PDPageLabel b);
ASInt32 PDPageLabelGetStart(PDPageLabel label);  // 1 when not given
ASAtom PDPageLabelGetStyle(PDPageLabel label);   // D, R, r, A, a, or ASAtomNull
ASText PDPageLabelGetPrefix(PDPageLabel label);  // destroy with ASTextDestroy
// The label text of a page: prefix and number in the style; the page number from 1 when the
// document has no labels.
ASText PDDocGetLabelForPageNum(PDDoc doc, ASInt32 pageNum);

// Annotations.
using PDAnnot = CosObj;
ASInt32 PDPageGetNumAnnots(PDPage page);
PDAnnot PDPageGetAnnot(PDPage page, ASInt32 index);
bool PDAnnotIsValid(PDAnnot annot);
ASAtom PDAnnotGetSubtype(PDAnnot annot);
void PDAnnotGetRect(PDAnnot annot, ASFixedRect* rect);
ASInt32 PDAnnotGetFlags(PDAnnot annot);
// Bits of an annotation's flags (/F).
inline constexpr ASInt32 kAnnotInvisible = 1, kAnnotHidden = 2, kAnnotPrint = 4, kAnnotNoView = 32;
CosObj PDAnnotGetCosObj(PDAnnot annot);

// Shared routines of the PDF import: opening, library error reports, type names, values,
// streams, the external-file table, file specifications and matrices.
#include "odlppdf_utils.h"

#include <strings.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <new>
#include <vector>

#include "jobmeta/xmp_jobmeta.h"
#include "odl/odl_limits.h"
#include "odl/odl_types.h"
#include "pdflib/pdoc.h"
#include "reuse/pfs.h"
#include "reuse/reuse_utf8.h"
#include "vuro/array_baseclass.h"
#include "vuro/control_baseclass.h"

namespace {

// Opens PDF documents for the import and turns what the PDF library holds into plain values: UTF-8
// text, containers, stream bytes, resolved file paths, rectangles and matrices. An opening goes
// from path to document, is tried again with repair if the file is damaged, and then asks for
// permission; failure ends in an exception. Several of the small readers instead catch library
// errors and return a neutral answer. State kept between calls is the random-failure switch, the
// text of the last failed opening and a per-thread count of progress levels.
constexpr const char* kModule = "odlppdf_utils";

// The random-failure switch: read once per process.
std::mutex gRandomMutex;
bool gRandomRead = false;
int gRandomEvery = 0;
// Atomic because it is raised outside gRandomMutex, which guards the two values above.
std::atomic<long> gOpenCount{0};

// Carries the password through the library's untyped callback argument. The pointer is borrowed
// from the producer's options, which must stay unchanged during the opening and the permission
// request.
struct AuthData {
  const char* password;
};

// Answers the library while PDDocOpenEx runs. A missing password is sent as an empty one, and only
// the pdPermOpen bit of the result decides.
bool Authorise(PDDoc doc, void* data) {
  const auto* auth = static_cast<const AuthData*>(data);
  // Called by the library inside its own frame: its errors stay there.
  return (::PDDocAuthorize(doc, pdPermOpen, auth && auth->password ? auth->password : "") & pdPermOpen) != 0;
}

}  // namespace

std::string ODLPPDF_CodePageToUTF8(const char* bytes, int32_t length) {
  if (!bytes || length <= 0) return "";
  // Three bytes of UTF-8 for each input byte plus the terminator: 10 bytes get a buffer of 31. The
  // string is then cut to the length the conversion returns, or to nothing if it fails.
  std::string out(static_cast<size_t>(length) * 3 + 1, '\0');
  const int n = text_acp_to_utf8(bytes, length, out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string ODLPPDF_NameToUTF8(const char* bytes, int32_t length) {
  if (!bytes || length <= 0) return "";
  std::string raw(bytes, static_cast<size_t>(length));
  // Tested first so that text already in UTF-8 is not converted a second time: the bytes C3 A9
  // stay one letter instead of being read as two code-page characters.
  if (text_is_utf8(raw.c_str())) return raw;
  return ODLPPDF_CodePageToUTF8(bytes, length);
}

// Takes over the text and destroys it on the normal path and when the copy throws, so the caller
// must not use or destroy it afterwards. A null text gives an empty string.
std::string ODLPPDF_TextToUTF8(ASText text) {
  if (!text) return "";
  char* utf8 = nullptr;
  try {
    utf8 = wpdf::ASTextGetUTF8Copy(text);
  } catch (...) {
    wpdf::ASTextDestroy(text);
    throw;
  }
  std::string s = utf8 ? utf8 : "";
  wpdf::ASfree(utf8);
  wpdf::ASTextDestroy(text);
  return s;
}

// Makes the next opening read the environment variable again and starts the count of openings
// afresh.
void ODLPPDF_ResetRandomFail() {
  std::lock_guard<std::mutex> lock(gRandomMutex);
  gRandomRead = false;
  gRandomEvery = 0;
  gOpenCount = 0;
}

namespace {
// The PDF library's text of the error that made the newest opening fail; never destroyed, so that
// it may be asked at any time.
std::string& OpenFailure() {
  static std::string* text = new std::string;
  return *text;
}
}  // namespace

// The pointer leads into the shared string, so a later opening or ODLPPDF_ClearOpenFailure can
// invalidate it. Copy the text to keep it.
const char* ODLPPDF_LastOpenFailure() { return OpenFailure().c_str(); }
void ODLPPDF_ClearOpenFailure() { OpenFailure().clear(); }

namespace {
// Drops the parse the PDF library keeps for the next opening once the job's document is open (or
// could not be opened): the information reader's parse of the file serves that opening only.
struct DropKeptParse {
  // Library errors are swallowed here because an exception leaving a destructor would end the
  // program.
  ~DropKeptParse() {
    try {
      wpdf::PDDocDropKept();
    } catch (const WPDFLibException&) {
    }
  }
};
}  // namespace

// Returns an open document that the caller has to close, or leaves by an exception; it does not
// return null. The job is cancelled through Report and Abort before the exception goes out.
PDDoc ODLPPDF_OpenDocument(ODLP_TPDF* producer, const char* fileName, bool repair) {
  if (!repair) OpenFailure().clear();
  // The opening without repair is the first; the one with repair it falls back on runs inside it.
  std::optional<DropKeptParse> dropKept;
  // Filled only in the outer call, so the kept parse is still there for the retry with repair. Its
  // destructor then runs on a normal return as well as on a throw.
  if (!repair) dropKept.emplace();
  bool announce = false;
  int every = 0;
  {
    std::lock_guard<std::mutex> lock(gRandomMutex);
    if (!gRandomRead) {
      gRandomRead = true;
      const char* text = std::getenv("ODLPPDF_RANDOMFAIL");
      if (text && *text) {
        gRandomEvery = std::atoi(text);
        announce = true;
      }
    }
    every = gRandomEvery;
  }
  // Reported after the lock is released, and only by the call that has just read the variable.
  if (announce)
    producer->Report(kModule, __LINE__, PDF_INFO, "NOMNM", "Generating random failures every %d file\n", every);
  // With a setting of 3, openings 3, 6, 9 and so on fail. A retry with repair raises the count
  // too, as an opening of its own.
  const long count = ++gOpenCount;
  const char* name = fileName ? fileName : "";
  AuthData auth{producer->Options().authorisation};
  PDDoc doc = nullptr;
  ASPathName path = nullptr;
  int32_t code = 0;
  try {
    if (every > 0 && count % every == 0) throw WPDFLibException(pdfl::ErrorCode(pdfl::kSysDoc, kPDFErrorMalformed));
    path = utf8_make_path_name(name);
    if (!path) throw WPDFLibException(pdfl::ErrorCode(pdfl::kSysFile, pdfl::kErrFileOpen));
    doc = wpdf::PDDocOpenEx(path, PDFLIB_UnicodeFileSys(), Authorise, &auth, repair);
  } catch (const WPDFLibException& e) {
    code = e.Code();
  }
  // The path is released whether or not the document opened, and an error in doing so does not
  // replace the result of the opening.
  if (path) {
    try {
      wpdf::ASFileSysReleasePath(PDFLIB_UnicodeFileSys(), path);
    } catch (const WPDFLibException&) {
    }
  }
  if (!doc) {
    const int32_t number = pdfl::ErrorNumberOf(code);
    // The test of repair limits this to one retry: a file still damaged in the repairing call
    // falls through to the failure reports below.
    if (number == pdfl::kErrDamaged && !repair) {
      producer->Report(kModule, __LINE__, PDF_WARN, "FILEDAMAGED", "PDF file <%s> is damaged, but is being repaired",
                       name);
      return ODLPPDF_OpenDocument(producer, fileName, true);
    }
    char text[512] = {};
    try {
      wpdf::ASGetErrorString(code, text, sizeof text);
    } catch (const WPDFLibException&) {
      text[0] = '\0';
    }
    // Stored before the reports, since Abort throws and nothing after it would run. A fixed
    // sentence stands in when the library has no text for the code.
    OpenFailure() = text[0] ? text : "The PDF file could not be opened";
    if (number == pdfl::kErrPassword)
      producer->Report(kModule, __LINE__, PDF_CANCEL, "FILEPASS",
                       "No permission to open %s. Please specify the password.", name);
    else
      producer->Report(kModule, __LINE__, PDF_CANCEL, "FILENORD", "Failed to open PDF file <%s> for reading", name);
    producer->Abort(1);
    throw WPDFLibException(producer->CancelCode());  // not reached: Abort (1) throws
  }
  int32_t answer = 0;
  // The caller does not have the document yet, so an exception from here on must close it before
  // passing on.
  try {
    ODLPPDF_ReportRepairs(producer, doc, std::string("PDF file <") + name + ">");
    answer = wpdf::PDDocPermRequest(doc, 1, 21, &auth);
  } catch (...) {
    wpdf::PDDocClose(doc);
    throw;
  }
  // The answers -1, 1 and 2 refuse the document, each with its own message; other answers let the
  // opening go on.
  const char* refusal = answer == -1  ? "No Permission to get contents"
                        : answer == 1 ? "Target object unknown for the permisson request."
                        : answer == 2 ? "Target operation unknown for the permission request."
                                      : nullptr;
  if (refusal) {
    // The document is closed before the job is cancelled, so nothing of it outlives the job.
    wpdf::PDDocClose(doc);
    producer->Report(kModule, __LINE__, PDF_ERROR, "DARAROZE:NOPERMISSION", "%s", refusal);
    producer->Abort(1);
  }
  return doc;
}

// Takes the library's repair notes and issues each as a warning and on stderr, prefixed with
// where. Returns the number of notes, or 0 if they cannot be fetched; that failure does not
// disturb the caller.
int32_t ODLPPDF_ReportRepairs(ODLP_TPDF* producer, PDDoc doc, const std::string& where) {
  std::vector<std::string> notes;
  try {
    notes = wpdf::PDDocTakeRepairNotes(doc);
  } catch (const WPDFLibException&) {
    return 0;
  }
  for (const std::string& note : notes) {
    producer->Report(kModule, __LINE__, PDF_WARN, "PDFREPAIRED", "%s: %s", where.c_str(), note.c_str());
    std::fprintf(stderr, "PDF import: %s: %s\n", where.c_str(), note.c_str());
  }
  return static_cast<int32_t>(notes.size());
}

void ODLPPDF_ReportLibraryError(ODLP_TPDF* producer, int32_t code) {
  char text[512] = {};
  // Fetching the text may itself fail, and then the report falls back to the bare code, so the
  // error is not lost.
  try {
    wpdf::ASGetErrorString(code, text, sizeof text);
  } catch (const WPDFLibException&) {
    text[0] = '\0';
  }
  if (text[0])
    producer->Report(kModule, __LINE__, PDF_ERROR, "ACROERR2", "%s (error code %d)", text, code);
  else
    producer->Report(kModule, __LINE__, PDF_ERROR, "ACROERR1", "Error code %d", code);
}

const char* ODLPPDF_PDETypeName(int32_t type) {
  // Indexed by the library's type number, so entries must keep their places: 3 is PDEImage. The
  // table has 28 entries, and -1 or 28 gives \"(Unknown)\".
  static const char* const kNames[] = {
      "PDEContent",   "PDEText",           "PDEPath",         "PDEImage",         "PDEForm",      "(Unknown)",
      "PDEXObject",   "PDEClip",           "PDEFont",         "PDEColorSpace",    "PDEExtGState", "PDEPlace",
      "PDEContainer", "PDSysFont",         "PDEPattern",      "PDEDeviceNColors", "PDEShading",   "PDEGroup",
      "PDEUnknown",   "PDEBeginContainer", "PDEEndContainer", "PDEBeginGroup",    "PDEEndGroup",  "PDEXGroup",
      "PDESoftMask",  "PDSysEncoding",     "PDEDoc",          "PDEPage",
  };
  if (type < 0 || type >= static_cast<int32_t>(sizeof kNames / sizeof kNames[0])) return "(Unknown)";
  return kNames[type];
}

const char* ODLPPDF_PDETypeName(PDEObject element) {
  try {
    return ODLPPDF_PDETypeName(wpdf::PDEObjectGetType(element));
  } catch (const WPDFLibException&) {
    return "(Unknown)";
  }
}

// ------------------------------------------------------------------------------ values

ODLPPDF_Value::~ODLPPDF_Value() {
  // The value owns its container until Release hands it over.
  if (object) VURO_Destruct(object);
}

// The address points into this value or at its container, so it is good only while the value lives
// and is not changed. A kind without a value gives null.
const void* ODLPPDF_Value::Pointer() const {
  switch (kind) {
    case ODL_TYPE_INT:
    case ODL_TYPE_BOOLEAN:
      return &integer;
    case ODL_TYPE_REAL:
      return &real;
    case ODL_TYPE_TEXT2:
      return text.c_str();
    case ODL_TYPE_OBJECT_GIVEN:
      return object;
    default:
      return nullptr;
  }
}

// The caller now has to destroy the container or pass it on. The kind stays as it was, so Pointer
// gives null for an object value from here on.
VURO_Object* ODLPPDF_Value::Release() {
  VURO_Object* o = object;
  object = nullptr;
  return o;
}

namespace {

// Stores a converted value into a container: at key (dictionaries) or appended (arrays).
bool Store(VURO_Object* container, const char* key, ODLPPDF_Value& v) {
  // Kind 0 marks a value that could not be converted. Refusing it here makes the whole enclosing
  // container fail.
  if (v.kind == 0) return false;
  if (key) {
    if (v.kind == ODL_TYPE_OBJECT_GIVEN) {
      // Released before it is stored, so that v's destructor cannot destroy what the container now
      // holds. If storing fails the object belongs to nobody, and it is destroyed here.
      VURO_Object* o = v.Release();
      if (VURO_DiPutStringKey(container, o, kVURO_ObjectCopy, key) == 0) return true;
      VURO_Destruct(o);
      return false;
    }
    return VURO_DiPutStringKey(container, v.Pointer(), v.kind == ODL_TYPE_TEXT2 ? kVURO_StringCopy : v.kind, key) == 0;
  }
  // The position -2 appends. Elements must arrive in array order, since no index is passed along.
  switch (v.kind) {
    case ODL_TYPE_INT:
      return VURO_ArPutIntAt(container, v.integer, -2) == 0;
    case ODL_TYPE_BOOLEAN:
      return VURO_ArPutBooleanAt(container, v.integer, -2) == 0;
    case ODL_TYPE_REAL:
      return VURO_ArPutDoubleAt(container, v.real, -2) == 0;
    case ODL_TYPE_TEXT2:
      return VURO_ArPutStringCopyAt(container, v.text.c_str(), -2) == 0;
    default: {
      VURO_Object* o = v.Release();
      if (VURO_ArPutObjectCopyAt(container, o, -2) == 0) return true;
      VURO_Destruct(o);
      return false;
    }
  }
}

// One conversion: the indirect dictionaries and arrays being converted (a value that refers
// back to one of them cannot be a value of its own) and the count of values made so far.
struct ConvertWalk {
  std::vector<CosID> open;
  std::size_t values = 0;
};

// One per container being filled. The walk is shared by pointer, so the open list and the value
// count span the whole tree, while failed tells Convert that an entry was refused.
struct EnumState {
  VURO_Object* container;
  bool failed = false;
  int depth;
  ConvertWalk* walk;
};

void Convert(CosObj object, ODLPPDF_Value* out, int depth, ConvertWalk& walk);

bool EnumEntry(CosObj key, CosObj value, void* data) {
  auto* state = static_cast<EnumState*>(data);
  ODLPPDF_Value v;
  Convert(value, &v, state->depth + 1, *state->walk);
  const char* name = nullptr;
  if (wpdf::CosObjGetType(key) == CosName) name = wpdf::ASAtomGetString(wpdf::CosNameValue(key));
  // A null key stands for an array element and selects appending. A key that is neither null nor a
  // readable name is stored under the empty string.
  if (!Store(state->container, wpdf::CosObjGetType(key) == CosNull ? nullptr : (name ? name : ""), v)) {
    // Returning false stops the enumeration, and the flag lets Convert tell this from a normal
    // end.
    state->failed = true;
    return false;
  }
  return true;
}

// Nesting deeper than kODL_MaxValueDepth, a container inside itself and values beyond
// kODL_MaxConvertedValues are refused like a value that does not store.
void Convert(CosObj object, ODLPPDF_Value* out, int depth, ConvertWalk& walk) {
  // Set first, so every early return below means refused. One refused entry empties its container,
  // and through Store each container above it as well.
  out->kind = 0;
  if (depth > kODL_MaxValueDepth || walk.values >= kODL_MaxConvertedValues) return;
  // Containers count along with their contents: an array of three integers uses four of the
  // allowed values.
  ++walk.values;
  switch (wpdf::CosObjGetType(object)) {
    case CosInteger:
      out->kind = ODL_TYPE_INT;
      out->integer = wpdf::CosIntegerValue(object);
      return;
    case CosFixed:
      out->kind = ODL_TYPE_REAL;
      out->real = wpdf::CosFloatValue(object);
      return;
    case CosBoolean:
      out->kind = ODL_TYPE_BOOLEAN;
      out->integer = wpdf::CosBooleanValue(object) ? 1 : 0;
      return;
    case CosName:
      out->kind = ODL_TYPE_TEXT2;
      out->text = wpdf::ASAtomGetString(wpdf::CosNameValue(object));
      return;
    case CosString: {
      ASInt32 length = 0;
      const char* bytes = wpdf::CosStringValue(object, &length);
      out->kind = ODL_TYPE_TEXT2;
      out->text.assign(bytes ? bytes : "", bytes ? static_cast<size_t>(length) : 0);
      return;
    }
    case CosDict:
    case CosArray: {
      const bool dict = wpdf::CosObjGetType(object) == CosDict;
      const CosID id = wpdf::CosObjGetID(object);
      // Only containers on the path down to this one are in the list. An array used twice side by
      // side is therefore converted twice, while one that contains itself is refused. Direct
      // objects have ID 0 and are not tracked.
      if (id != 0 && std::find(walk.open.begin(), walk.open.end(), id) != walk.open.end()) return;
      VURO_Object* container = VURO_New(dict ? VURO_DictClass() : VURO_ArrayClass());
      if (!container) return;
      EnumState state{container, false, depth, &walk};
      if (id != 0) walk.open.push_back(id);
      try {
        wpdf::CosObjEnum(object, EnumEntry, &state);
      } catch (...) {
        if (id != 0) walk.open.pop_back();
        VURO_Destruct(container);
        throw;
      }
      if (id != 0) walk.open.pop_back();
      if (state.failed) {
        VURO_Destruct(container);
        return;
      }
      out->kind = ODL_TYPE_OBJECT_GIVEN;
      out->object = container;
      return;
    }
    default:
      return;
  }
}

}  // namespace

// Starts at depth 0 with a fresh walk, so the limits apply to each call separately. On refusal out
// has kind 0; a library exception passes through to the caller.
void ODLPPDF_CosToValue(CosObj object, ODLPPDF_Value* out) {
  ConvertWalk walk;
  Convert(object, out, 0, walk);
}

// ----------------------------------------------------------------------------- streams

int32_t ODLPPDF_ReadStream(CosObj stream, int32_t room, std::vector<char>* out) {
  out->clear();
  if (room < 0) return -1;
  try {
    char chunk[1024];
    int64_t n = 0;
    ASStm stm = wpdf::CosStreamOpenStm(stream, cosOpenFiltered);
    for (;;) {
      const ASSize_t got = wpdf::ASStmRead(chunk, 1, sizeof chunk, stm);
      n += static_cast<int64_t>(got);
      // A short read marks the end. A stream of exactly 2048 bytes takes a third read that returns
      // 0.
      if (got < sizeof chunk) break;
    }
    wpdf::ASStmClose(stm);
    // Room and data together must fit the 32-bit sizes the callers work with.
    if (n + room > INT32_MAX) return -1;
    out->resize(static_cast<size_t>(n + room));
    stm = wpdf::CosStreamOpenStm(stream, cosOpenFiltered);
    int64_t again = 0;
    for (;;) {
      const ASSize_t got = wpdf::ASStmRead(chunk, 1, sizeof chunk, stm);
      // The bound keeps a second pass that delivers more than the first from writing past the
      // vector. The total goes on counting, so the comparison below notices the difference.
      if (got > 0 && again + static_cast<int64_t>(got) <= n) std::memcpy(out->data() + room + again, chunk, got);
      again += static_cast<int64_t>(got);
      if (got < sizeof chunk) break;
    }
    wpdf::ASStmClose(stm);
    if (again != n) {
      out->clear();
      return -1;
    }
    return static_cast<int32_t>(n);
  } catch (const WPDFLibException&) {
    out->clear();
    return -1;
  }
}

bool ODLPPDF_ReadMetadata(PDDoc document, std::string* text) {
  text->clear();
  try {
    CosObj root = wpdf::CosDocGetRoot(wpdf::PDDocGetCosDoc(document));
    CosObj metadata = wpdf::CosDictGet(root, PDFATOM("Metadata"));
    if (wpdf::CosObjGetType(metadata) != CosStream) return false;
    const ASInt32 length = wpdf::CosStreamLength(metadata);
    if (length < 0) return false;
    // Read into a local buffer and moved out only when complete, so that a failure leaves the text
    // empty and not cut short.
    std::string buffer(static_cast<size_t>(length) + 1, '\0');
    ASStm stm = wpdf::CosStreamOpenStm(metadata, cosOpenFiltered);
    const ASSize_t got = length > 0 ? wpdf::ASStmRead(buffer.data(), 1, static_cast<ASSize_t>(length), stm) : 0;
    wpdf::ASStmClose(stm);
    if (got != static_cast<ASSize_t>(length)) return false;
    buffer.resize(static_cast<size_t>(length));
    *text = std::move(buffer);
    return true;
  } catch (const WPDFLibException&) {
    return false;
  }
}

std::string ODLPPDF_GetCreator(PDDoc document) {
  try {
    // The first call, without a buffer, asks for the size and the second fetches the bytes. A
    // missing or empty entry ends here with an empty string.
    const ASInt32 size = wpdf::PDDocGetInfo(document, "Creator", nullptr, 0);
    if (size <= 0) return "";
    std::string bytes(static_cast<size_t>(size), '\0');
    const ASInt32 got = wpdf::PDDocGetInfo(document, "Creator", bytes.data(), size);
    bytes.resize(got > 0 && got <= size ? static_cast<size_t>(got) : 0);
    return ODLPPDF_TextToUTF8(wpdf::ASTextFromPDText(bytes.data(), static_cast<ASInt32>(bytes.size())));
  } catch (const WPDFLibException&) {
    return "";
  }
}

// ------------------------------------------------------------------------ external files

bool ExternalFileKeyLess::operator()(const std::pair<std::string, int32_t>& a,
                                     const std::pair<std::string, int32_t>& b) const {
  // Names are compared without regard to case and then by page, so A.pdf and a.pdf with the same
  // page are one key. The lookup uses the same order.
  const int c = strcasecmp(a.first.c_str(), b.first.c_str());
  if (c != 0) return c < 0;
  return a.second < b.second;
}

// Builds the table from the ticket's references, or returns null if there are none. Each name is
// looked for beside the input file first and then as given: with the input /jobs/a.pdf, the name
// b.pdf is tried as /jobs/b.pdf. A name found in neither place is kept unresolved as the key.
std::unique_ptr<ExternalFileTable> ODLPPDF_ReadExternalFiles(ODLP_TPDF* producer, XMPJobMeta& ticket) {
  std::vector<XMPExtRef> refs;
  if (!ticket.ReadExtFiles(refs) || refs.empty()) return nullptr;
  auto table = std::make_unique<ExternalFileTable>();
  std::string folder = producer->Options().infile;
  const size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  for (const XMPExtRef& ref : refs) {
    char resolved[kPFS_FoundPathMax] = {};
    std::string name = ref.instanceID;
    const std::string relative = folder + ref.instanceID;
    // An absolute name skips the folder attempt. The lengths are checked first so that only names
    // below kPFS_PathMax reach the search.
    if (!ref.instanceID.empty() && ref.instanceID[0] != '/' && relative.size() < kPFS_PathMax &&
        PFS_find_file(resolved, relative.c_str(), nullptr))
      name = resolved;
    else if (!ref.instanceID.empty() && ref.instanceID.size() < kPFS_PathMax &&
             PFS_find_file(resolved, ref.instanceID.c_str(), nullptr))
      name = resolved;
    // Pages are stored one higher than in the ticket: pageNr 0 is looked up as page 1. The first
    // of several equal keys keeps its count.
    table->emplace(std::make_pair(name, ref.pageNr + 1), ref.count);  // an equal key is dropped
  }
  return table;
}

// Gives 0 for a null table as well as for a missing entry. The name must be in the resolved form
// that the table was built with.
int32_t ODLPPDF_FindExternalFile(const ExternalFileTable* table, const std::string& name, int32_t page) {
  if (!table) return 0;
  auto it = table->find(std::make_pair(name, page));
  return it == table->end() ? 0 : it->second;
}

// Takes a string, or a dictionary with a string under F, and searches for the file it names. The
// search's positive result comes with the found path in out. If nothing is found, out holds the
// plain name and the result is 0, -1 if the search was skipped or -2 if it was cancelled. A
// malformed specification throws.
int32_t ODLPPDF_ResolveFileSpec(ODLP_TPDF* producer, std::string* out, CosObj spec) {
  std::string name;
  CosObj text = spec;
  if (wpdf::CosObjGetType(spec) == CosDict) text = wpdf::CosDictGet(spec, PDFATOM("F"));
  if (wpdf::CosObjGetType(text) != CosString)
    throw WPDFLibException(pdfl::ErrorCode(pdfl::kSysCos, kPDFErrorMalformed));
  ASInt32 length = 0;
  const char* bytes = wpdf::CosStringValue(text, &length);
  if (!bytes || length <= 0) throw WPDFLibException(pdfl::ErrorCode(pdfl::kSysCos, kPDFErrorMalformed));
  const bool dictionary = wpdf::CosObjGetType(spec) == CosDict;
  try {
    if (dictionary && length >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
      std::u16string wide;
      // Joins two bytes, high byte first, after the two-byte mark: FE FF 00 41 gives the letter A.
      // An odd byte at the end is ignored.
      for (ASInt32 i = 2; i + 1 < length; i += 2)
        wide.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                             static_cast<unsigned char>(bytes[i + 1])));
      // Three bytes for each 16-bit unit are enough, since a surrogate pair takes two units and
      // only four bytes.
      std::string utf8(wide.size() * 3 + 1, '\0');
      const int n = wide_to_utf8(wide.c_str(), utf8.data(), static_cast<int>(utf8.size()));
      utf8.resize(n > 0 ? static_cast<size_t>(n) : 0);
      name = utf8;
    } else {
      name = ODLPPDF_CodePageToUTF8(bytes, length);
    }
  } catch (const std::bad_alloc&) {
    producer->Report(kModule, __LINE__, PDF_CANCEL, "NOMEM", "Not enough memory to complete task");
    producer->Abort(1);
    throw;  // not reached: the abort throws
  }
  if (name.empty()) throw WPDFLibException(pdfl::ErrorCode(pdfl::kSysCos, kPDFErrorMalformed));
  std::string folder = producer->Options().infile;
  const size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  char found[kPFS_FoundPathMax] = {};
  int result = PFS_search_file(found, name.c_str(), folder.empty() ? nullptr : folder.c_str());
  // A file picked by the user counts as an ordinary find for the callers.
  if (result == kPFS_FoundByUser) result = 1;
  if (result == kPFS_NotFound) {
    *out = name;
    return PFS_search_cancelled() ? -2 : PFS_search_skipped() ? -1 : 0;
  }
  *out = found;
  return result;
}

// ------------------------------------------------------------------------------ matrices

bool ODLPPDF_ReadNumbers(CosObj array, int32_t n, double* out) {
  try {
    if (wpdf::CosObjGetType(array) != CosArray || wpdf::CosArrayLength(array) < n) return false;
    for (int32_t i = 0; i < n; ++i) {
      CosObj v = wpdf::CosArrayGet(array, i);
      const CosType t = wpdf::CosObjGetType(v);
      if (t != CosInteger && t != CosFixed) return false;
      out[i] = wpdf::CosFloatValue(v);
    }
    return true;
  } catch (const WPDFLibException&) {
    return false;
  }
}

bool ODLPPDF_ReadRect(CosObj array, double r[4]) {
  // Read into a local array, so r is untouched on failure. The corners may come in either order:
  // 100 200 0 50 becomes 0 50 100 200.
  double v[4];
  if (!ODLPPDF_ReadNumbers(array, 4, v)) return false;
  r[0] = std::fmin(v[0], v[2]);
  r[1] = std::fmin(v[1], v[3]);
  r[2] = std::fmax(v[0], v[2]);
  r[3] = std::fmax(v[1], v[3]);
  return true;
}

// Fills m directly, so after a false result its contents must not be used.
bool ODLPPDF_ReadMatrix(CosObj array, double m[6]) { return ODLPPDF_ReadNumbers(array, 6, m); }

void ODLPPDF_FixedRectToRect(const ASFixedRect& in, double r[4]) {
  r[0] = ASFixedToFloat(in.left);
  r[1] = ASFixedToFloat(in.bottom);
  r[2] = ASFixedToFloat(in.right);
  r[3] = ASFixedToFloat(in.top);
}

void ODLPPDF_FixedMatrixToMatrix(const ASFixedMatrix& in, double m[6]) {
  m[0] = ASFixedToFloat(in.a);
  m[1] = ASFixedToFloat(in.b);
  m[2] = ASFixedToFloat(in.c);
  m[3] = ASFixedToFloat(in.d);
  // In the library's fixed matrix h and v are the translation, which goes to the last two places.
  m[4] = ASFixedToFloat(in.h);
  m[5] = ASFixedToFloat(in.v);
}

void ODLPPDF_MatrixIdentity(double m[6]) {
  m[0] = m[3] = 1;
  m[1] = m[2] = m[4] = m[5] = 0;
}

// Uses memmove so that out and m may be the same matrix or overlap.
void ODLPPDF_MatrixCopy(double out[6], const double m[6]) { std::memmove(out, m, 6 * sizeof(double)); }

namespace {
constexpr double kMatrixTolerance = 1.1920928955078125e-7;  // 2^-23
}

bool ODLPPDF_MatrixEqual(const double a[6], const double b[6]) {
  for (int i = 0; i < 6; ++i)
    if (!(std::fabs(a[i] - b[i]) < kMatrixTolerance)) return false;
  return true;
}

bool ODLPPDF_MatrixIsIdentity(const double m[6]) {
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  return ODLPPDF_MatrixEqual(m, identity);
}

bool ODLPPDF_MatrixIsZero(const double m[6]) {
  const double zero[6] = {0, 0, 0, 0, 0, 0};
  return ODLPPDF_MatrixEqual(m, zero);
}

void ODLPPDF_ScaleMatrix(double sx, double sy, double m[6]) {
  m[0] = sx;
  m[1] = m[2] = 0;
  m[3] = sy;
  m[4] = m[5] = 0;
}

void ODLPPDF_TranslateMatrix(double tx, double ty, double m[6]) {
  m[0] = m[3] = 1;
  m[1] = m[2] = 0;
  m[4] = tx;
  m[5] = ty;
}

void ODLPPDF_RotateMatrix(double degrees, double m[6]) {
  double c, s;
  // Quarter turns get exact values, because the cosine of a rounded pi/2 is not quite 0 and would
  // leave a tiny skew. 90 gives 0 1 -1 0 0 0. Angles beyond one turn, such as 450, take the
  // general branch.
  if (degrees == 90 || degrees == -270) {
    c = 0;
    s = 1;
  } else if (degrees == -90 || degrees == 270) {
    c = 0;
    s = -1;
  } else if (degrees == 180 || degrees == -180) {
    c = -1;
    s = 0;
  } else if (degrees == 0) {
    c = 1;
    s = 0;
  } else {
    const double r = degrees * M_PI / 180.0;
    c = std::cos(r);
    s = std::sin(r);
  }
  m[0] = c;
  m[1] = s;
  m[2] = -s;
  m[3] = c;
  m[4] = m[5] = 0;
}

// The stream's own matrix and box helpers under the import's names.
void ODLPPDF_MatrixConcat(double out[6], const double a[6], const double b[6]) { ODL_ConcatMatrix(out, a, b); }

bool ODLPPDF_MatrixInvert(double out[6], const double m[6]) {
  // Computed in a local matrix, so out may be m itself and stays unchanged on failure. An inverse
  // with all six values within the tolerance of 0 counts as none.
  double r[6];
  ODL_InvertMatrix(r, m);
  if (ODLPPDF_MatrixIsZero(r)) return false;
  std::memcpy(out, r, sizeof r);
  return true;
}

void ODLPPDF_TransformRect(const double m[6], const double r[4], double out[4]) { ODL_TransformBBox(out, r, m); }

const char* ODLPPDF_OptionalName(CosObj name) {
  try {
    if (wpdf::CosObjGetType(name) != CosName) return nullptr;
    return wpdf::ASAtomGetString(wpdf::CosNameValue(name));
  } catch (const WPDFLibException&) {
    return nullptr;
  }
}

bool ODLPPDF_IsOCGVisible(PDDoc document, CosObj group) {
  try {
    return wpdf::PDOCContextIsVisible(wpdf::PDDocGetOCContext(document), group);
  } catch (const WPDFLibException&) {
    // A group whose state cannot be read counts as visible, so its content is kept.
    return true;
  }
}

namespace {
// Levels of the import open at the moment on this thread: the nested jobs of external references
// run on their producer's thread, and producers on other threads have budgets of their own.
thread_local int gProgressLevels = 0;
}  // namespace

// Returns 0 if no level was opened, which happens without a controller, at the limit of this
// thread or if the controller refuses. Only a level actually opened is counted.
int32_t ODLPPDF_ProgressBegin(VURO_Object* controller, const char* text) {
  if (!controller || gProgressLevels >= kODLPPDF_MaxProgressLevels) return 0;
  const int32_t level = Control_ProgressInit(controller, text);
  if (level <= 0) return 0;
  ++gProgressLevels;
  return level;
}

// Pass the result of ODLPPDF_ProgressBegin unchecked, since 0 does nothing here. It must run on
// the thread that opened the level, because the count is per thread, and once per level, or the
// budget drifts.
void ODLPPDF_ProgressEnd(VURO_Object* controller, int32_t level) {
  if (!controller || level <= 0) return;
  Control_ProgressEnd(controller, level);
  --gProgressLevels;
}

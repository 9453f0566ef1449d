// Errors and their texts, atoms, memory, fixed point, text, streams and path objects.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <variant>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QUtil.hh>

#include "pdfl_internal.h"

namespace pdfl {
namespace {

// Holds the code of the latest error raised on this thread. A later success does not set it back
// to 0, so it has a meaning only after a failure.
thread_local ASErrorCode tLastError = 0;
// 1 GiB unless SetDecodeLimit changes it. It is atomic because decoding threads read it without a
// lock.
std::atomic<std::size_t> gDecodeLimit{std::size_t{1} << 30};

struct Registered {
  std::mutex mutex;
  // A deque, because appending to it leaves the existing strings in place: Error::what() returns a
  // pointer into one of them after the lock is released.
  std::deque<std::string> texts;  // code number 1000 + index
};
Registered& Registry() {
  static Registered r;
  return r;
}

// Null means that the number has no built-in text, and Error::what() then looks among the
// registered ones.
const char* BuiltInText(ASInt32 number) {
  switch (number) {
    case 0:
      return "No error";
    case kErrNoMemory:
      return "Not enough memory to complete operation";
    case kErrNotStarted:
      return "The PDF library has not been started on this thread";
    case kErrFileOpen:
      return "The file could not be opened or read";
    case kErrNotPDF:
      return "The file is not a PDF file";
    case kErrBadArgument:
      return "A page number, index or argument is out of range";
    case kErrBadObject:
      return "The PDF file contains a bad object, or an object of the wrong type";
    case kErrDamaged:
      return "The PDF file is damaged and could not be read";
    case kErrPassword:
      return "A password is needed to open the PDF file";
    case kErrJBIG2:
      return "JBIG2 compressed images are not supported";
    case kErrCCITT:
      return "CCITT fax compressed data is damaged or its parameters are not valid";
    case kErrJPX:
      return "JPEG 2000 compressed data behind another filter can not be decoded";
    case kErrFilter:
      return "The stream uses an unknown filter or its data is corrupt";
    case kErrTooLarge:
      return "The decoded data is larger than the library's limit";
    case kErrTooDeep:
      return "Objects are nested too deeply";
    case kErrNoPermission:
      return "The document's permissions do not allow this operation";
    case kErrSecurity:
      return "The PDF file is encrypted with a security handler or parameters the library does not support";
    case kErrImageTooLarge:
      return "An image of the page is too large for the memory the PDF library may use";
    default:
      return nullptr;
  }
}

// byName and names are kept in step: the atom stored for a name is its index in names. Entries are
// never removed, so atoms and the pointers ASAtomGetString gives stay valid, which again relies on
// the deque. The empty string at index 0 is not in byName, so interning an empty name gives an
// atom above 0.
struct AtomTable {
  std::shared_mutex mutex;
  std::unordered_map<std::string, ASAtom> byName;
  std::deque<std::string> names{std::string()};  // atom 0 is no atom
};
AtomTable& Atoms() {
  static AtomTable t;
  return t;
}

}  // namespace

Error::Error(ASErrorCode code) : code_(code) {}
// The low 16 bits of a code are its number and bits 16 to 23 its subsystem. A registered code
// skips the built-in texts; number 1000 is the first registered text, 1001 the second.
const char* Error::what() const noexcept {
  const ASInt32 n = code_ & 0xFFFF;
  if (const char* t = BuiltInText(n); t && ((code_ >> 16) & 0xFF) != kSysRegistered) return t;
  Registered& r = Registry();
  std::lock_guard lock(r.mutex);
  if (n >= 1000 && static_cast<std::size_t>(n - 1000) < r.texts.size())
    return r.texts[static_cast<std::size_t>(n - 1000)].c_str();
  return "Unknown error";
}

void Raise(ASErrorCode code) {
  // Set before the throw, so that a handler can already ask ASGetExceptionErrorCode.
  tLastError = code;
  throw Error(code);
}

// May be called only from inside a catch block, because the bare throw needs an exception in
// flight. It rethrows that exception to sort it by type and raises the library's code for it.
// QPDFExc has to be caught before std::exception, its base, or the password, damage and file codes
// would all turn into kErrBadObject.
void RaiseCurrent() {
  try {
    throw;
  } catch (const Error& e) {
    tLastError = e.code();
    throw;
  } catch (const QPDFExc& e) {
    // The cases need no break, since Raise does not return.
    switch (e.getErrorCode()) {
      case qpdf_e_password:
        Raise(ErrorCode(kSysDoc, kErrPassword));
      case qpdf_e_damaged_pdf:
        Raise(ErrorCode(kSysDoc, kErrDamaged));
      case qpdf_e_system:
        Raise(ErrorCode(kSysFile, kErrFileOpen));
      default:
        Raise(ErrorCode(kSysCos, kErrBadObject));
    }
  } catch (const std::bad_alloc&) {
    Raise(ErrorCode(kSysGeneral, kErrNoMemory));
  } catch (const std::exception&) {
    // qpdf reports wrong types and broken filters with std::runtime_error / logic_error.
    Raise(ErrorCode(kSysCos, kErrBadObject));
  }
  // Anything else is the caller's own exception leaving a callback: it passes unchanged.
}

// The inner try lets RaiseCurrent translate whatever fn threw; the outer one turns the resulting
// Error into a return value. Foreign exceptions, which RaiseCurrent passes on, end here as
// kErrBadObject, so nothing thrown by fn gets out.
ASErrorCode Guard(const std::function<void()>& fn) {
  try {
    try {
      fn();
      return 0;
    } catch (...) {
      RaiseCurrent();
    }
  } catch (const Error& e) {
    return e.code();
  } catch (...) {
    return ErrorCode(kSysCos, kErrBadObject);
  }
}

// The limit counts for all threads, and it is read anew at each check, so a change also touches
// streams being decoded.
void SetDecodeLimit(std::size_t bytes) { gDecodeLimit = bytes; }
std::size_t DecodeLimit() { return gDecodeLimit; }

}  // namespace pdfl

using namespace pdfl;

// ---------------------------------------------------------------------------------- core
ASErrorCode ASGetExceptionErrorCode() { return tLastError; }

ASAtom ASAtomFromString(const char* name) {
  if (!name) Raise(ErrorCode(kSysGeneral, kErrBadArgument));
  AtomTable& t = Atoms();
  {
    // Most lookups find a known name, and the shared lock lets them run side by side.
    std::shared_lock lock(t.mutex);
    if (auto it = t.byName.find(name); it != t.byName.end()) return it->second;
  }
  std::unique_lock lock(t.mutex);
  // Another thread may have added the name between the two locks, so try_emplace looks again and
  // keeps an atom already there. The size of names before the append is the new atom: the first
  // name interned gets 1.
  auto [it, added] = t.byName.try_emplace(name, static_cast<ASAtom>(t.names.size()));
  if (added) t.names.emplace_back(name);
  return it->second;
}

const char* ASAtomGetString(ASAtom atom) {
  AtomTable& t = Atoms();
  std::shared_lock lock(t.mutex);
  // An atom that was never given out reads as an empty string, not as an error.
  return atom < t.names.size() ? t.names[atom].c_str() : "";
}

// Asks without interning, so a lookup does not make the table grow.
bool ASAtomExistsForString(const char* name) {
  AtomTable& t = Atoms();
  std::shared_lock lock(t.mutex);
  return name && t.byName.count(name) != 0;
}

// ---------------------------------------------------------------------------- AcroSupport
void* ASmalloc(ASSize_t size) { return std::malloc(size ? size : 1); }
// What realloc does with size 0 differs between C libraries and may free the block; asking for one
// byte keeps a valid one.
void* ASrealloc(void* block, ASSize_t size) { return std::realloc(block, size ? size : 1); }
void ASfree(void* block) { std::free(block); }

char* ASGetErrorString(ASErrorCode code, char* buf, ASSize_t size) {
  if (!buf || size == 0) return buf;
  // The Error is gone after this statement, but its text is a literal or a registered string, and
  // both outlive it.
  const char* text = Error(code).what();
  // One byte is kept for the terminator, so a long text is cut: with size 3, "No error" becomes
  // "No".
  std::size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(buf, text, n);
  buf[n] = '\0';
  return buf;
}

ASErrorCode ASRegisterErrorString(ASInt32 severity, const char* text) {
  Registered& r = Registry();
  std::lock_guard lock(r.mutex);
  // The number has to fit the code's low 16 bits: at most 64535 texts are taken, and the last one
  // gets 65534.
  if (r.texts.size() >= 0xFFFF - 1000) Raise(ErrorCode(kSysGeneral, kErrNoMemory));
  r.texts.emplace_back(text ? text : "");
  const auto n = static_cast<ASUns32>(1000 + r.texts.size() - 1);
  // Three bits of severity go to bits 28 to 30, which leaves the sign bit clear; a severity of 9
  // is stored as 1.
  return static_cast<ASErrorCode>((static_cast<ASUns32>(severity & 7) << 28) |
                                  (static_cast<ASUns32>(kSysRegistered) << 16) | n);
}

namespace {
// The range is tested before rounding, because lround has no defined result for a value that does
// not fit long. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
ASFixed Saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<ASFixed>::max();
  if (v <= -2147483648.0) return std::numeric_limits<ASFixed>::min();
  return static_cast<ASFixed>(std::lround(v));
}
}  // namespace

ASFixed ASFixedMul(ASFixed a, ASFixed b) {
  // The product is formed in 64 bits, where two 32-bit factors cannot overflow; only the scaled
  // result is saturated.
  return Saturate(static_cast<double>(static_cast<std::int64_t>(a) * b) / fixedOne);
}
ASFixed ASFixedDiv(ASFixed a, ASFixed b) {
  // Division by zero gives the limit on the side of a's sign, and 0 / 0 the upper one.
  if (b == 0) return a >= 0 ? std::numeric_limits<ASFixed>::max() : std::numeric_limits<ASFixed>::min();
  return Saturate(static_cast<double>(a) * fixedOne / b);
}
ASFixed ASFloatToFixed(double value) { return Saturate(value * fixedOne); }
double ASFixedToFloat(ASFixed value) { return static_cast<double>(value) / fixedOne; }

// False for a matrix that cannot be inverted, with out left as it was. The input is read in full
// before out is written, so both may be the same matrix. Scaling by 2 with h = 10 has the
// determinant 4 and inverts to scaling by 0.5 with h = (0 - 2 * 10) / 4 = -5, which takes 10 back
// to 0.
bool ASFixedMatrixInvert(ASFixedMatrix* out, const ASFixedMatrix* m) {
  const double a = ASFixedToFloat(m->a), b = ASFixedToFloat(m->b), c = ASFixedToFloat(m->c), d = ASFixedToFloat(m->d),
               h = ASFixedToFloat(m->h), v = ASFixedToFloat(m->v);
  const double det = a * d - b * c;
  if (std::fabs(det) < 1e-12) return false;
  out->a = ASFloatToFixed(d / det);
  out->b = ASFloatToFixed(-b / det);
  out->c = ASFloatToFixed(-c / det);
  out->d = ASFloatToFixed(a / det);
  out->h = ASFloatToFixed((c * v - d * h) / det);
  out->v = ASFloatToFixed((b * h - a * v) / det);
  return true;
}

// All four corners are mapped, since a turn or a mirroring changes which of them are the
// outermost. The quarter turn a = 0, b = 1, c = -1, d = 0 takes a rectangle 2 wide and 1 high at
// the origin to left -1, right 0, bottom 0, top 2. A rectangle given with its sides swapped comes
// out in order.
void ASFixedMatrixTransformRect(ASFixedRect* out, const ASFixedMatrix* m, const ASFixedRect* r) {
  const double a = ASFixedToFloat(m->a), b = ASFixedToFloat(m->b), c = ASFixedToFloat(m->c), d = ASFixedToFloat(m->d),
               h = ASFixedToFloat(m->h), v = ASFixedToFloat(m->v);
  const double xs[2] = {ASFixedToFloat(r->left), ASFixedToFloat(r->right)};
  const double ys[2] = {ASFixedToFloat(r->bottom), ASFixedToFloat(r->top)};
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  for (double x : xs)
    for (double y : ys) {
      const double tx = a * x + c * y + h, ty = b * x + d * y + v;
      x0 = std::min(x0, tx), x1 = std::max(x1, tx), y0 = std::min(y0, ty), y1 = std::max(y1, ty);
    }
  out->left = ASFloatToFixed(x0);
  out->right = ASFloatToFixed(x1);
  out->bottom = ASFloatToFixed(y0);
  out->top = ASFloatToFixed(y1);
}

ASSize_t ASStmRead(void* buf, ASSize_t itemSize, ASSize_t count, ASStm stm) {
  if (!stm || itemSize == 0 || !buf) return 0;
  // A stream decoded as it is read: what was read goes, and the next bytes are decoded until
  // the request is met or the data ends.
  while (stm->more && (stm->data.size() - stm->pos) / itemSize < count) {
    // Pull appends to data, so the unread rest moves to the front first and pos has to follow it.
    stm->data.erase(0, stm->pos);
    stm->pos = 0;
    bool pulled = false;
    try {
      pulled = stm->more->Pull(&stm->data);
    } catch (...) {
      pulled = false;  // the data ends where its decoding failed
    }
    // Dropping the source ends this loop and keeps later reads from asking again; what is already
    // in data can still be read.
    if (!pulled) stm->more.reset();
  }
  // Counted in whole items, by dividing, so that a huge count cannot overflow a product. With 10
  // bytes left and items of 4, a request for 5 gives 2 items, and the last 2 bytes stay unread.
  const std::size_t left = (stm->data.size() - stm->pos) / itemSize;
  const std::size_t n = std::min(left, count);
  std::memcpy(buf, stm->data.data() + stm->pos, n * itemSize);
  stm->pos += n * itemSize;
  return n;
}
void ASStmClose(ASStm stm) { delete stm; }

namespace {
// The two records serve as identities: ASFileSysCreatePathName goes by the type of the path and
// ignores the file system it is given.
const ASFileSysRec kDefaultFs{"plain"};
const ASFileSysRec kUnicodeFs{"unicode"};
}  // namespace
ASFileSys ASGetDefaultFileSys() { return &kDefaultFs; }
ASFileSys ASGetDefaultUnicodeFileSys() { return &kUnicodeFs; }

ASPathName ASFileSysCreatePathName(ASFileSys, ASAtom pathSpecType, const void* pathSpec, const void*) {
  if (!pathSpec) Raise(ErrorCode(kSysFile, kErrBadArgument));
  const std::string type = ASAtomGetString(pathSpecType);
  auto* path = new ASPathNameRec;
  if (type == "WinUnicodePath") {
    const auto* s = static_cast<const char16_t*>(pathSpec);
    std::string be;  // UTF-16BE for qpdf's converter, bounded like any path
    // Reading stops at the zero unit or after 32768 units. Each unit is split high byte first, so
    // U+00E9 becomes the bytes 00 E9.
    for (std::size_t i = 0; s[i] && i < 32768; ++i) {
      be.push_back(static_cast<char>(s[i] >> 8));
      be.push_back(static_cast<char>(s[i] & 0xFF));
    }
    path->utf8 = QUtil::utf16_to_utf8(be);
  } else if (type == "Cstring") {
    path->utf8 = static_cast<const char*>(pathSpec);
  } else {
    delete path;
    Raise(ErrorCode(kSysFile, kErrBadArgument));
  }
  return path;
}
void ASFileSysReleasePath(ASFileSys, ASPathName path) { delete path; }
const char* ASPathNameUTF8(ASPathName path) { return path ? path->utf8.c_str() : ""; }

// ------------------------------------------------------------------------------- ASExtra
ASText ASTextNew() { return new ASTextRec; }
ASText ASTextFromPDText(const char* bytes, ASInt32 length) {
  // A null pointer or a length of zero or less gives an empty text.
  std::string raw(bytes ? bytes : "", bytes && length > 0 ? static_cast<std::size_t>(length) : 0);
  auto* t = new ASTextRec;
  // The bytes FE FF at the start mark UTF-16 in a PDF text string; without them the bytes are
  // PDFDocEncoding.
  const bool utf16 =
      raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFE && static_cast<unsigned char>(raw[1]) == 0xFF;
  t->utf8 = utf16 ? QUtil::utf16_to_utf8(raw) : QUtil::pdf_doc_to_utf8(raw);
  return t;
}
ASText ASTextFromUTF8(const char* text) { return new ASTextRec{text ? text : ""}; }
// The copy comes from ASmalloc, so the caller releases it with ASfree. A null text gives an empty
// string.
char* ASTextGetUTF8Copy(ASText text) {
  const std::string& s = text ? text->utf8 : std::string();
  char* out = static_cast<char*>(ASmalloc(s.size() + 1));
  if (!out) Raise(ErrorCode(kSysGeneral, kErrNoMemory));
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}
void ASTextDestroy(ASText text) { delete text; }

// ------------------------------------------------------------------------------ cabinets
struct ASCabRec {
  // An entry remembers whether it was put as a bool or as an integer, and putting the key again
  // replaces both value and type.
  std::map<std::string, std::variant<bool, ASInt32>> entries;
};

namespace {
ASCabRec& CabOf(ASCab cab, const char* key) {
  if (!cab || !key) pdfl::Raise(pdfl::ErrorCode(pdfl::kSysGeneral, pdfl::kErrBadArgument));
  return *cab;
}
template <class T>
T CabGet(ASCab cab, const char* key, T fallback) {
  const auto& e = CabOf(cab, key).entries;
  auto it = e.find(key);
  // Types are not converted: an integer 1 read with ASCabGetBool gives the fallback, although
  // ASCabKnown reports the key.
  return it != e.end() && std::holds_alternative<T>(it->second) ? std::get<T>(it->second) : fallback;
}
}  // namespace

ASCab ASCabNew() { return new ASCabRec; }
void ASCabDestroy(ASCab cab) { delete cab; }
void ASCabPutBool(ASCab cab, const char* key, bool value) { CabOf(cab, key).entries[key] = value; }
void ASCabPutInt(ASCab cab, const char* key, ASInt32 value) { CabOf(cab, key).entries[key] = value; }
bool ASCabKnown(ASCab cab, const char* key) { return CabOf(cab, key).entries.count(key) != 0; }
bool ASCabGetBool(ASCab cab, const char* key, bool fallback) { return CabGet<bool>(cab, key, fallback); }
ASInt32 ASCabGetInt(ASCab cab, const char* key, ASInt32 fallback) { return CabGet<ASInt32>(cab, key, fallback); }
ASInt32 ASCabNumEntries(ASCab cab) {
  if (!cab) pdfl::Raise(pdfl::ErrorCode(pdfl::kSysGeneral, pdfl::kErrBadArgument));
  return static_cast<ASInt32>(cab->entries.size());
}

// ------------------------------------------------------------------------------- library
namespace pdfl {
namespace {
std::mutex gInitMutex;
int gInitCount = 0;
InitOptions gOptions;
}  // namespace

ASErrorCode Initialize(const InitOptions& options) {
  std::lock_guard lock(gInitMutex);
  // Just the call that raises the count from 0 sets the options; nested calls are counted and
  // their options ignored. New ones take effect after as many Terminate calls as there were
  // Initialize calls.
  if (gInitCount++ == 0) gOptions = options;
  return 0;
}
void Terminate() {
  std::lock_guard lock(gInitMutex);
  // A surplus Terminate is ignored, since a negative count would make the next Initialize skip its
  // options.
  if (gInitCount > 0) --gInitCount;
}
bool Initialized() {
  std::lock_guard lock(gInitMutex);
  return gInitCount > 0;
}
// A reference to the one shared copy, which holds default values until the first Initialize.
const InitOptions& Options() { return gOptions; }
}  // namespace pdfl

// Documents, pages, boxes, labels, information entries and annotations.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>

#include "pdfl_internal.h"
#include "pdflib/pde.h"

using namespace pdfl;

namespace {

constexpr int kMaxInheritDepth = 64;  // page tree levels searched for inherited entries
constexpr std::size_t kHeaderWindow = 1024;

PDDocRec* Opened(PDDoc doc) {
  if (!doc || !doc->opened) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  return doc;
}

bool HasPdfHeader(const char* data, std::size_t size) {
  const std::size_t n = std::min(size, kHeaderWindow);
  for (std::size_t i = 0; i + 5 <= n; ++i)
    if (std::memcmp(data + i, "%PDF-", 5) == 0) return true;
  return false;
}

// The encryption the library decrypts: the standard security handler with the revisions and
// crypt filters qpdf implements and their key lengths. Anything else is refused before a byte
// is decrypted, since decrypting with parameters outside these sizes is not safe to attempt.
bool CryptFilterSupported(QPDFObjectHandle encrypt, QPDFObjectHandle name, int v) {
  if (!name.isName()) return name.isNull();  // absent: the identity filter
  const std::string n = name.getName();
  if (n == "/Identity") return true;
  QPDFObjectHandle cf = encrypt.getKey("/CF");
  if (!cf.isDictionary() || !cf.getKey(n).isDictionary()) return false;
  QPDFObjectHandle filter = cf.getKey(n);
  QPDFObjectHandle cfm = filter.getKey("/CFM");
  if (!cfm.isNull() && !cfm.isName()) return false;
  const std::string method = cfm.isName() ? cfm.getName() : "/None";
  if (method == "/None") return true;
  if (v == 4) return method == "/V2" || method == "/AESV2";
  return method == "/AESV3";
}

void CheckSecurity(QPDF& q) {
  QPDFObjectHandle encrypt = q.getTrailer().getKey("/Encrypt");
  if (encrypt.isNull()) return;
  auto integer = [&](const char* key, long long fallback) {
    QPDFObjectHandle v = encrypt.getKey(key);
    return v.isNull() ? fallback : v.isInteger() ? v.getIntValue() : -1;
  };
  bool ok = encrypt.isDictionary() && encrypt.getKey("/Filter").isName() &&
            encrypt.getKey("/Filter").getName() == "/Standard";
  const long long v = ok ? integer("/V", 0) : -1, r = ok ? integer("/R", -1) : -1;
  const long long length = ok ? integer("/Length", 40) : -1;
  if (v == 1) ok = ok && r == 2 && (length == 40 || encrypt.getKey("/Length").isNull());
  else if (v == 2) ok = ok && (r == 2 || r == 3) && length >= 40 && length <= 128 && length % 8 == 0;
  else if (v == 4) ok = ok && r == 4;
  else if (v == 5) ok = ok && (r == 5 || r == 6);
  else ok = false;
  if (ok && (v == 4 || v == 5)) {
    for (const char* key : {"/StmF", "/StrF", "/EFF"})
      ok = ok && CryptFilterSupported(encrypt, encrypt.getKey(key), static_cast<int>(v));
  }
  for (const char* key : {"/O", "/U"}) {
    QPDFObjectHandle s = ok ? encrypt.getKey(key) : QPDFObjectHandle::newNull();
    ok = ok && s.isString() && s.getStringValue().size() >= (v == 5 ? 48u : 32u);
  }
  if (!ok) Raise(ErrorCode(kSysDoc, kErrSecurity));
  QPDF::encryption_method_e stream = QPDF::e_none, string = QPDF::e_none, file = QPDF::e_none;
  int R = 0, P = 0, V = 0;
  if (q.isEncrypted(R, P, V, stream, string, file) &&
      (stream == QPDF::e_unknown || string == QPDF::e_unknown || file == QPDF::e_unknown))
    Raise(ErrorCode(kSysDoc, kErrSecurity));
}

// Loads the document with a password (null: none). Raises on failure; leaves the document
// unopened when only the password is wrong and rethrows that.
void Load(PDDocRec* doc, const char* password) {
  auto q = std::make_unique<QPDF>();
  q->setSuppressWarnings(true);
  q->setAttemptRecovery(doc->repair);
  try {
    if (doc->path.empty()) {
      q->processMemoryFile("memory", doc->memory.data(), doc->memory.size(), password);
    } else {
      FILE* f = std::fopen(doc->path.c_str(), "rb");
      if (!f) Raise(ErrorCode(kSysFile, kErrFileOpen));
      q->processFile(doc->path.c_str(), f, true, password);
    }
    CheckSecurity(*q);
    // Walk the page tree now, so that a broken tree is reported at opening.
    doc->pages = q->getAllPages();
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) Raise(ErrorCode(kSysDoc, kErrPassword));
    if (e.getErrorCode() == qpdf_e_unsupported) Raise(ErrorCode(kSysDoc, kErrSecurity));
    if (e.getErrorCode() == qpdf_e_system) Raise(ErrorCode(kSysFile, kErrFileOpen));
    Raise(ErrorCode(kSysDoc, kErrDamaged));
  } catch (const Error&) {
    throw;
  } catch (const std::bad_alloc&) {
    Raise(ErrorCode(kSysGeneral, kErrNoMemory));
  } catch (const std::exception&) {
    Raise(ErrorCode(kSysDoc, kErrDamaged));
  }
  doc->repaired = q->anyWarnings();
  doc->qpdf = std::move(q);
  doc->opened = true;
}

PDDoc Open(std::unique_ptr<PDDocRec> doc, PDAuthProc authProc, void* authData) {
  try {
    Load(doc.get(), nullptr);
  } catch (const Error& e) {
    if (ErrorNumberOf(e.code()) != kErrPassword) throw;
    if (!authProc || !authProc(doc.get(), authData) || !doc->opened)
      Raise(ErrorCode(kSysDoc, kErrPassword));
  }
  return doc.release();
}

QPDFObjectHandle Inherited(QPDFObjectHandle page, const char* key) {
  QPDFObjectHandle node = page;
  for (int depth = 0; depth < kMaxInheritDepth && node.isDictionary(); ++depth) {
    QPDFObjectHandle v = node.getKey(key);
    if (!v.isNull()) return v;
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

bool ReadRect(QPDFObjectHandle a, ASFixedRect* out) {
  if (!a.isArray() || a.getArrayNItems() != 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle e = a.getArrayItem(i);
    if (!e.isNumber()) return false;
    v[i] = e.getNumericValue();
    if (!std::isfinite(v[i])) return false;
  }
  out->left = ASFloatToFixed(std::min(v[0], v[2]));
  out->right = ASFloatToFixed(std::max(v[0], v[2]));
  out->bottom = ASFloatToFixed(std::min(v[1], v[3]));
  out->top = ASFloatToFixed(std::max(v[1], v[3]));
  return true;
}

std::string RomanNumeral(long long n) {
  static const std::pair<int, const char*> kDigits[] = {
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  std::string s;
  if (n <= 0 || n > 100000) return std::to_string(n);  // beyond roman numerals' sensible range
  for (const auto& [value, text] : kDigits)
    while (n >= value) s += text, n -= value;
  return s;
}

std::string LetterNumeral(long long n) {
  if (n <= 0 || n > 26 * 1000) return std::to_string(n);
  // A..Z, then AA..ZZ, AAA..: the letter repeated ((n-1)/26 + 1) times.
  return std::string(static_cast<std::size_t>((n - 1) / 26 + 1), static_cast<char>('A' + (n - 1) % 26));
}

}  // namespace

PDDoc PDDocOpenEx(ASPathName path, ASFileSys, PDAuthProc authProc, void* authData, bool doRepair) {
  PDFL_TRY
  if (!path) Raise(ErrorCode(kSysFile, kErrBadArgument));
  auto doc = std::make_unique<PDDocRec>();
  doc->path = path->utf8;
  doc->repair = doRepair;
  char head[kHeaderWindow];
  FILE* f = std::fopen(doc->path.c_str(), "rb");
  if (!f) Raise(ErrorCode(kSysFile, kErrFileOpen));
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (!HasPdfHeader(head, n)) Raise(ErrorCode(kSysDoc, kErrNotPDF));
  return Open(std::move(doc), authProc, authData);
  PDFL_CATCH
}

PDDoc PDDocOpenFromMemory(const void* data, std::size_t size, PDAuthProc authProc, void* authData,
                          bool doRepair) {
  PDFL_TRY
  if (!data && size) Raise(ErrorCode(kSysFile, kErrBadArgument));
  if (!HasPdfHeader(static_cast<const char*>(data), size)) Raise(ErrorCode(kSysDoc, kErrNotPDF));
  auto doc = std::make_unique<PDDocRec>();
  doc->memory.assign(static_cast<const char*>(data), size);
  doc->repair = doRepair;
  return Open(std::move(doc), authProc, authData);
  PDFL_CATCH
}

PDPerms PDDocAuthorize(PDDoc doc, PDPerms permsWanted, const char* password) {
  PDFL_TRY
  if (!doc) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  if (!doc->opened) {
    try {
      Load(doc, password ? password : "");
    } catch (const Error& e) {
      if (ErrorNumberOf(e.code()) == kErrPassword) return 0;
      throw;
    }
  }
  return permsWanted & pdPermOpen ? pdPermOpen : permsWanted;
  PDFL_CATCH
}

ASInt32 PDDocPermRequest(PDDoc doc, ASInt32 objectKind, ASInt32 operation, void*) {
  PDFL_TRY
  Opened(doc);
  if (objectKind != 1) return 1;
  if (operation != 21) return 2;
  if (!doc->qpdf->isEncrypted() || doc->qpdf->ownerPasswordMatched()) return 0;
  return doc->qpdf->allowExtractAll() ? 0 : -1;
  PDFL_CATCH
}

void PDDocClose(PDDoc doc) {
  if (!doc) return;
  for (auto& [number, page] : doc->acquired) {
    if (page->content) PDERelease(page->content);
    delete page;
  }
  for (auto& fn : doc->onClose) fn();
  delete doc;
}

CosDoc PDDocGetCosDoc(PDDoc doc) { return Opened(doc); }
ASInt32 PDDocGetNumPages(PDDoc doc) { return static_cast<ASInt32>(Opened(doc)->pages.size()); }

void PDDocGetVersion(PDDoc doc, ASInt16* major, ASInt16* minor) {
  PDFL_TRY
  const std::string v = Opened(doc)->qpdf->getPDFVersion();
  int ma = 1, mi = 0;
  if (std::sscanf(v.c_str(), "%d.%d", &ma, &mi) < 1) ma = 1, mi = 0;
  if (major) *major = static_cast<ASInt16>(std::clamp(ma, 0, 99));
  if (minor) *minor = static_cast<ASInt16>(std::clamp(mi, 0, 99));
  PDFL_CATCH
}

bool PDDocIsRepaired(PDDoc doc) { return Opened(doc)->repaired; }
bool PDDocIsEncrypted(PDDoc doc) { return Opened(doc)->qpdf->isEncrypted(); }
ASInt32 PDDocGetFlags(PDDoc doc) { return Opened(doc)->flags; }
void PDDocSetFlags(PDDoc doc, ASInt32 flags) { Opened(doc)->flags |= flags; }
void PDDocClearFlags(PDDoc doc, ASInt32 flags) { Opened(doc)->flags &= ~flags; }

namespace {
ASInt32 CopyOut(const std::string& bytes, void* buffer, ASInt32 bufSize) {
  if (bytes.size() > INT32_MAX) Raise(ErrorCode(kSysCos, kErrTooLarge));
  if (!buffer) return static_cast<ASInt32>(bytes.size());
  const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(std::max(bufSize, 0)));
  std::memcpy(buffer, bytes.data(), n);
  return static_cast<ASInt32>(n);
}
}  // namespace

ASInt32 PDDocGetInfo(PDDoc doc, const char* key, char* buffer, ASInt32 bufSize) {
  PDFL_TRY
  QPDFObjectHandle info = Opened(doc)->qpdf->getTrailer().getKey("/Info");
  if (!info.isDictionary() || !key) return 0;
  QPDFObjectHandle v = info.getKey(std::string("/") + key);
  if (!v.isString()) return 0;
  return CopyOut(v.getStringValue(), buffer, bufSize);
  PDFL_CATCH
}

ASInt32 PDDocGetID(PDDoc doc, ASInt32 index, void* buffer, ASInt32 bufSize) {
  PDFL_TRY
  QPDFObjectHandle id = Opened(doc)->qpdf->getTrailer().getKey("/ID");
  if (!id.isArray() || index < 0 || index >= id.getArrayNItems()) return 0;
  QPDFObjectHandle v = id.getArrayItem(index);
  if (!v.isString()) return 0;
  return CopyOut(v.getStringValue(), buffer, bufSize);
  PDFL_CATCH
}

CosObj PDDocGetPageObjByNum(PDDoc doc, ASInt32 pageNum) {
  Opened(doc);
  if (pageNum < 0 || static_cast<std::size_t>(pageNum) >= doc->pages.size())
    Raise(ErrorCode(kSysDoc, kErrBadArgument));
  return Wrap(doc->pages[static_cast<std::size_t>(pageNum)], doc);
}

PDPage PDDocAcquirePage(PDDoc doc, ASInt32 pageNum) {
  CosObj obj = PDDocGetPageObjByNum(doc, pageNum);
  PDPageRec*& page = doc->acquired[pageNum];
  if (page) {
    ++page->refs;
  } else {
    page = new PDPageRec{doc, pageNum, H(obj), 1};
  }
  return page;
}

void PDPageRelease(PDPage page) {
  if (!page || --page->refs > 0) return;
  if (page->content) PDERelease(page->content);
  page->doc->acquired.erase(page->number);
  delete page;
}

CosObj PDPageGetCosObj(PDPage page) { return Wrap(page->obj, page->doc); }
PDDoc PDPageGetDoc(PDPage page) { return page->doc; }
ASInt32 PDPageGetNumber(PDPage page) { return page->number; }

ASInt32 PDPageGetRotate(PDPage page) {
  PDFL_TRY
  QPDFObjectHandle r = Inherited(page->obj, "/Rotate");
  if (!r.isInteger()) return 0;
  const long long v = r.getIntValue();
  if (v % 90 != 0) return 0;  // only multiples of 90 are rotations
  return static_cast<ASInt32>(((v % 360) + 360) % 360);
  PDFL_CATCH
}

bool PDPageGetBox(PDPage page, ASAtom boxName, ASFixedRect* box) {
  PDFL_TRY
  const std::string key = std::string("/") + ASAtomGetString(boxName);
  const bool inheritable = key == "/MediaBox" || key == "/CropBox";
  QPDFObjectHandle v = inheritable ? Inherited(page->obj, key.c_str()) : page->obj.getKey(key);
  ASFixedRect r;
  if (!ReadRect(v, &r)) return false;
  if (box) *box = r;
  return true;
  PDFL_CATCH
}

void PDPageGetMediaBox(PDPage page, ASFixedRect* box) {
  if (!PDPageGetBox(page, ASAtomFromString("MediaBox"), box) && box) {
    // A page without a usable media box is taken as US Letter, as readers do.
    *box = ASFixedRect{0, 792 * fixedOne, 612 * fixedOne, 0};
  }
}

double PDPageGetUserUnitSize(PDPage page) {
  PDFL_TRY
  QPDFObjectHandle u = page->obj.getKey("/UserUnit");
  if (!u.isNumber()) return 1.0;
  const double v = u.getNumericValue();
  return std::isfinite(v) && v > 0 ? v : 1.0;
  PDFL_CATCH
}

CosObj PDPageGetResources(PDPage page) {
  PDFL_TRY
  return Wrap(Inherited(page->obj, "/Resources"), page->doc);
  PDFL_CATCH
}

// ----------------------------------------------------------------------------- labels
PDPageLabel PDDocGetPageLabel(PDDoc doc, ASInt32 pageNum, ASInt32* firstPage, ASInt32* lastPage) {
  PDFL_TRY
  Opened(doc);
  const auto count = static_cast<ASInt32>(doc->pages.size());
  if (pageNum < 0 || pageNum >= count) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  ASInt32 first = 0, last = count - 1;
  CosObj label = CosNewNull();
  QPDFObjectHandle tree = doc->qpdf->getRoot().getKey("/PageLabels");
  if (tree.isDictionary()) {
    auto ranges = QPDFNumberTreeObjectHelper(tree, *doc->qpdf).getAsMap();
    auto after = ranges.upper_bound(pageNum);
    if (after != ranges.end()) last = static_cast<ASInt32>(std::min<long long>(after->first - 1, count - 1));
    if (after != ranges.begin()) {
      auto it = std::prev(after);
      first = static_cast<ASInt32>(std::max<long long>(it->first, 0));
      if (it->second.isDictionary()) label = Wrap(it->second, doc);
    }
  }
  if (firstPage) *firstPage = first;
  if (lastPage) *lastPage = last;
  return label;
  PDFL_CATCH
}

bool PDPageLabelIsValid(PDPageLabel label) { return CosObjGetType(label) == CosDict; }
bool PDPageLabelEqual(PDPageLabel a, PDPageLabel b) { return CosObjEqual(a, b); }

ASInt32 PDPageLabelGetStart(PDPageLabel label) {
  PDFL_TRY
  if (!PDPageLabelIsValid(label)) return 1;
  QPDFObjectHandle st = H(label).getKey("/St");
  return st.isInteger() ? static_cast<ASInt32>(std::clamp<long long>(st.getIntValue(), 1, INT32_MAX)) : 1;
  PDFL_CATCH
}

ASAtom PDPageLabelGetStyle(PDPageLabel label) {
  PDFL_TRY
  if (!PDPageLabelIsValid(label)) return ASAtomNull;
  QPDFObjectHandle s = H(label).getKey("/S");
  return s.isName() ? ASAtomFromString(s.getName().c_str() + 1) : ASAtomNull;
  PDFL_CATCH
}

ASText PDPageLabelGetPrefix(PDPageLabel label) {
  PDFL_TRY
  if (!PDPageLabelIsValid(label)) return ASTextNew();
  QPDFObjectHandle p = H(label).getKey("/P");
  if (!p.isString()) return ASTextNew();
  const std::string raw = p.getStringValue();
  return ASTextFromPDText(raw.data(), static_cast<ASInt32>(std::min<std::size_t>(raw.size(), INT32_MAX)));
  PDFL_CATCH
}

ASText PDDocGetLabelForPageNum(PDDoc doc, ASInt32 pageNum) {
  PDFL_TRY
  ASInt32 first = 0, last = 0;
  PDPageLabel label = PDDocGetPageLabel(doc, pageNum, &first, &last);
  if (!PDPageLabelIsValid(label)) {
    QPDFObjectHandle tree = doc->qpdf->getRoot().getKey("/PageLabels");
    // With no labels at all a page is known by its number; inside a labelled document a
    // page outside every range has an empty label.
    return ASTextFromUTF8(tree.isDictionary() ? "" : std::to_string(pageNum + 1).c_str());
  }
  ASText text = PDPageLabelGetPrefix(label);
  const long long n = static_cast<long long>(PDPageLabelGetStart(label)) + (pageNum - first);
  const std::string style = ASAtomGetString(PDPageLabelGetStyle(label));
  std::string number;
  if (style == "D") number = std::to_string(n);
  else if (style == "R") number = RomanNumeral(n);
  else if (style == "r") {
    number = RomanNumeral(n);
    std::transform(number.begin(), number.end(), number.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  } else if (style == "A") number = LetterNumeral(n);
  else if (style == "a") {
    number = LetterNumeral(n);
    std::transform(number.begin(), number.end(), number.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  text->utf8 += number;
  return text;
  PDFL_CATCH
}

// ------------------------------------------------------------------------ annotations
ASInt32 PDPageGetNumAnnots(PDPage page) {
  PDFL_TRY
  QPDFObjectHandle a = page->obj.getKey("/Annots");
  return a.isArray() ? a.getArrayNItems() : 0;
  PDFL_CATCH
}

PDAnnot PDPageGetAnnot(PDPage page, ASInt32 index) {
  PDFL_TRY
  QPDFObjectHandle a = page->obj.getKey("/Annots");
  if (!a.isArray() || index < 0 || index >= a.getArrayNItems()) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  return Wrap(a.getArrayItem(index), page->doc);
  PDFL_CATCH
}

bool PDAnnotIsValid(PDAnnot annot) { return CosObjGetType(annot) == CosDict; }

ASAtom PDAnnotGetSubtype(PDAnnot annot) {
  PDFL_TRY
  RequireType(annot, CosDict);
  QPDFObjectHandle s = H(annot).getKey("/Subtype");
  return s.isName() ? ASAtomFromString(s.getName().c_str() + 1) : ASAtomNull;
  PDFL_CATCH
}

void PDAnnotGetRect(PDAnnot annot, ASFixedRect* rect) {
  PDFL_TRY
  RequireType(annot, CosDict);
  ASFixedRect r;
  if (!ReadRect(H(annot).getKey("/Rect"), &r)) Raise(ErrorCode(kSysCos, kErrBadObject));
  if (rect) *rect = r;
  PDFL_CATCH
}

ASInt32 PDAnnotGetFlags(PDAnnot annot) {
  PDFL_TRY
  RequireType(annot, CosDict);
  QPDFObjectHandle f = H(annot).getKey("/F");
  return f.isInteger() ? static_cast<ASInt32>(f.getIntValue() & 0x7FFFFFFF) : 0;
  PDFL_CATCH
}

CosObj PDAnnotGetCosObj(PDAnnot annot) { return annot; }

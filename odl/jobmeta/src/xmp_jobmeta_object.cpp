// The job-metadata object's own machinery: the namespaces of the job ticket and their one-time
// registration, the toolkit's errors, the number text of the packets, the process-wide table of
// toolkit objects with its lock, parsing, serialisation and the diagnostic dump.
#include "jobmeta/xmp_jobmeta.h"

#include <exempi/xmp.h>
#include <exempi/xmperrors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

const char* const XMPJobMeta_NamespaceBase = "http://ns.quor.org/xmp/";

namespace {

struct Row {
  const char* prefix;
  const char* uri;  // the path below the system's base, or a standard namespace's whole URI
  bool system;
};

// Every namespace of the job ticket in the order it is registered.
constexpr Row kRows[] = {
    {"xmpMM", "http://ns.adobe.com/xap/1.0/mm/", false},
    {"stRef", "http://ns.adobe.com/xap/1.0/sType/ResourceRef#", false},
    {"xmp", "http://ns.adobe.com/xap/1.0/", false},
    {"stLoc", "http://ns.adobe.com/xap/1.0/sType/DataLocation#", false},
    {"xmpBJ", "http://ns.adobe.com/xap/1.0/bj/", false},
    {"stVer", "http://ns.adobe.com/xap/1.0/sType/Version#", false},
    {"pdfxid", "http://www.npes.org/pdfx/ns/id/", false},
    {"pdf", "http://ns.adobe.com/pdf/1.3/", false},
    {"zrJob", "jobinfo/1.0/", true},
    {"zrProd", "prodinfo/1.0/", true},
    {"zrPrF", "prodfile/1.0/", true},
    {"zrGr", "grinfo/1.0/", true},
    {"zrInk", "inkinfo/1.0/", true},
    {"stMfs", "http://ns.adobe.com/xap/1.0/sType/ManifestItem#", false},
    {"zrFontL", "fontlist/1.0/", true},
    {"zrFont", "fontinfo/1.0/", true},
    {"zrSmNameL", "smnamelist/1.0/", true},
    {"zrSmName", "smname/1.0/", true},
    {"zrSrLayout", "srlayout/1.0/", true},
    {"zrSRRep", "zrRepeat/1.0/", true},
    {"zrCadL", "cadlist/1.0/", true},
    {"zrCadReg", "cadreg/1.0/", true},
    {"zrExtFL", "extfileslist/1.0/", true},
    {"zrExtFL2", "extfileslist/2.0/", true},
    {"zrExtF", "extfile/1.0/", true},
    {"zrBarcL", "tarnodelist/1.0/", true},
    {"zrBarc", "tarnode/1.0/", true},
    {"zrInkCovL", "inkcovlist/1.0/", true},
    {"zrInkCov", "inkcov/1.0/", true},
    {"zrSmartID", "smartid/1.0/", true},
    {"zrLay", "layer/1.0/", true},
    {"zrLayL", "laylist/1.0/", true},
    {"zrPagL", "pagerangelist/1.0/", true},
    {"zrPag", "pagerange/1.1/", true},
    {"zrPDFNat", "pdfnatversion/1.0/", true},
    {"zrGrainfx", "grainfxversion/1.0/", true},
    {"zrScreenC", "screencontainer/1.0/", true},
    {"zrScreenL", "screenlist/1.0/", true},
    {"zrScreen", "screeninfo/1.0/", true},
    {"zrDGCL", "dgclist/1.0/", true},
    {"zrDGC", "dgc/1.0/", true},
    {"zrUsedFL", "usedfileslist/1.0/", true},
    {"zrUsedF", "usedfile/1.0/", true},
    {"zrDigJob", "digjobversion/1.0/", true},
    {"zrGrainfxRefs", "grainfxreflist/1.0/", true},
    {"zrGrainfxRef", "grainfxref/1.0/", true},
    {"zrGrainfxMetaDataList", "grainfxmetadatalist/1.0/", true},
    {"zrGrainfxMetaData", "grainfxmetadata/1.0/", true},
    {"zrImp", "impose/1.0/", true},
    {"zrSurf", "surface/1.0/", true},
    {"zrPlate", "plate/1.0/", true},
    {"zrDynCont", "dyncont/1.0/", true},
    {"zrDynDat", "dyndat/1.0/", true},
    {"zrCpEl", "cpel/1.0/", true},
    {"zrBCEl", "bcel/1.0/", true},
    {"zrNFEl", "nfel/1.0/", true},
    {"vornVDP", "vdpinfo/1.0/", true},
    {"dc", "http://purl.org/dc/elements/1.1/", false},
};

// A toolkit string for the length of one call.
struct Str {
  XmpStringPtr s = xmp_string_new();
  Str() = default;
  ~Str() {
    if (s) xmp_string_free(s);
  }
  Str(const Str&) = delete;
  Str& operator=(const Str&) = delete;
  const char* c() const {
    const char* t = s ? xmp_string_cstr(s) : nullptr;
    return t ? t : "";
  }
};

// The process-wide table of toolkit objects. An entry is free when its count is below 1 (its
// object is then null); the table only grows and its entries are reused, lowest first. Its being
// empty means that the toolkit has not been started. The lock is constant-initialised, so it
// exists before any object; the table is never destroyed, so objects that end during the
// process's exit still find it.
struct Entry {
  XmpPtr meta = nullptr;
  std::int32_t refCount = 0;
};
std::mutex g_lock;
std::vector<Entry>& Table() {
  static auto* table = new std::vector<Entry>;
  return *table;
}

// The deepest element nesting of the text, by a plain scan of its tags (comments, processing
// instructions and declarations do not count). The toolkit builds its tree recursively, so a
// packet nested deeper than any real one is refused before it is parsed.
std::size_t NestingDepth(const char* text, std::size_t length) {
  std::size_t depth = 0, deepest = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] != '<' || i + 1 >= length) continue;
    const char next = text[i + 1];
    std::size_t end = i + 1;
    while (end < length && text[end] != '>') ++end;
    if (next == '/') {
      if (depth > 0) --depth;
    } else if (next != '?' && next != '!' && !(end < length && text[end - 1] == '/')) {
      deepest = std::max(deepest, ++depth);
    }
    i = end;
  }
  return deepest;
}

const char* ErrorMessage(std::int32_t id) {
  switch (id) {
    case XMPErr_TBD:
      return "XMP toolkit: not yet defined";
    case XMPErr_Unavailable:
      return "XMP toolkit: unavailable";
    case XMPErr_BadObject:
      return "XMP toolkit: bad object";
    case XMPErr_BadParam:
      return "XMP toolkit: bad parameter";
    case XMPErr_BadValue:
      return "XMP toolkit: bad value";
    case XMPErr_AssertFailure:
      return "XMP toolkit: assertion failure";
    case XMPErr_EnforceFailure:
      return "XMP toolkit: enforcement failure";
    case XMPErr_Unimplemented:
      return "XMP toolkit: not implemented";
    case XMPErr_InternalFailure:
      return "XMP toolkit: internal failure";
    case XMPErr_Deprecated:
      return "XMP toolkit: deprecated";
    case XMPErr_ExternalFailure:
      return "XMP toolkit: external failure";
    case XMPErr_UserAbort:
      return "XMP toolkit: user abort";
    case XMPErr_StdException:
      return "XMP toolkit: standard exception";
    case XMPErr_UnknownException:
      return "XMP toolkit: unknown exception";
    case XMPErr_NoMemory:
      return "XMP toolkit: out of memory";
    case XMPErr_BadSchema:
      return "XMP toolkit: bad schema";
    case XMPErr_BadXPath:
      return "XMP toolkit: bad XPath";
    case XMPErr_BadOptions:
      return "XMP toolkit: bad options";
    case XMPErr_BadIndex:
      return "XMP toolkit: bad index";
    case XMPErr_BadIterPosition:
      return "XMP toolkit: bad iteration position";
    case XMPErr_BadParse:
      return "XMP toolkit: bad parse";
    case XMPErr_BadSerialize:
      return "XMP toolkit: bad serialisation";
    case XMPErr_BadFileFormat:
      return "XMP toolkit: bad file format";
    case XMPErr_NoFileHandler:
      return "XMP toolkit: no file handler";
    case XMPErr_TooLargeForJPEG:
      return "XMP toolkit: too large for JPEG";
    case XMPErr_BadXML:
      return "XMP toolkit: bad XML";
    case XMPErr_BadRDF:
      return "XMP toolkit: bad RDF";
    case XMPErr_BadXMP:
      return "XMP toolkit: bad XMP";
    case XMPErr_EmptyIterator:
      return "XMP toolkit: empty iterator";
    case XMPErr_BadUnicode:
      return "XMP toolkit: bad Unicode";
    case XMPErr_BadTIFF:
      return "XMP toolkit: bad TIFF";
    case XMPErr_BadJPEG:
      return "XMP toolkit: bad JPEG";
    case XMPErr_BadPSD:
      return "XMP toolkit: bad PSD";
    case XMPErr_BadPSIR:
      return "XMP toolkit: bad PSIR";
    case XMPErr_BadIPTC:
      return "XMP toolkit: bad IPTC";
    case XMPErr_BadMPEG:
      return "XMP toolkit: bad MPEG";
    default:
      return "XMP toolkit: unknown error";
  }
}

void ToStdout(const char* text) { std::fputs(text, stdout); }

}  // namespace

XMP_Error::XMP_Error(std::int32_t id) : id_(id), message_(ErrorMessage(id)) {}

const std::vector<XMPJobMeta_Namespace>& XMPJobMeta_Namespaces() {
  static const std::vector<XMPJobMeta_Namespace> all = [] {
    std::vector<XMPJobMeta_Namespace> v;
    for (const Row& r : kRows)
      v.push_back({r.prefix, r.system ? std::string(XMPJobMeta_NamespaceBase) + r.uri : std::string(r.uri)});
    return v;
  }();
  return all;
}

std::string XMPJobMeta_NamespaceURI(const std::string& prefix) {
  for (const Row& r : kRows)
    if (r.system && prefix == r.prefix) return std::string(XMPJobMeta_NamespaceBase) + r.uri;
  return std::string();
}

void XMPFormatReal(double value, std::int32_t digits, char* out) {
  char* p = out;
  if (std::isnan(value)) value = 0;
  if (value < 0) *p++ = '-';
  const double magnitude = std::fabs(value);
  // The digits and the position of the point, as a conversion to 'digits' significant digits
  // gives them (zero has its point after its first digit).
  char mantissa[64] = "";
  int decpt = 1;
  const int n = std::clamp(digits, 1, 40);
  if (std::isinf(magnitude)) {
    decpt = digits + 1;
  } else if (magnitude != 0) {
    char e[96];
    std::snprintf(e, sizeof e, "%.*e", n - 1, magnitude);
    const char* exp = std::strchr(e, 'e');
    decpt = std::atoi(exp + 1) + 1;
    int k = 0;
    for (const char* c = e; c < exp && k < n; ++c)
      if (*c >= '0' && *c <= '9') mantissa[k++] = *c;
    mantissa[k] = 0;
  } else {
    std::memset(mantissa, '0', static_cast<std::size_t>(n));
    mantissa[n] = 0;
  }
  if (digits < 1) mantissa[0] = 0;
  const int count = static_cast<int>(std::strlen(mantissa));
  if (decpt < -digits) {
    std::strcpy(p, "0.");
    return;
  }
  if (decpt > digits) {
    for (int i = 0; i < digits; ++i) *p++ = '9';
    *p = 0;
    return;
  }
  char* const start = p;
  if (decpt <= 0) {
    *p++ = '.';
    for (int i = 0; i < -decpt; ++i) *p++ = '0';
    for (int i = 0; i < count; ++i) *p++ = mantissa[i];
    while (p > start && p[-1] == '0') --p;
    if (p == start + 1) {  // only the point is left
      std::strcpy(start, "0.");
      return;
    }
    *p = 0;
    return;
  }
  for (int i = 0; i < decpt; ++i) *p++ = i < count ? mantissa[i] : '0';
  char* const point = p;
  *p++ = '.';
  for (int i = decpt; i < count; ++i) *p++ = mantissa[i];
  while (p > point + 1 && p[-1] == '0') --p;
  *p = 0;
}

std::string XMPFormatReal(double value, std::int32_t digits) {
  std::vector<char> text(static_cast<std::size_t>(2 * std::max(digits, 1) + 3) + 1, '\0');
  XMPFormatReal(value, digits, text.data());
  return std::string(text.data());
}

XMPJobMeta::XMPJobMeta() { CreateMeta(); }

XMPJobMeta::XMPJobMeta(const XMPJobMeta& other) : slot_(other.slot_), meta_(other.meta_) {
  parseFailed_ = other.parseFailed_;
  if (slot_ < 0) return;
  std::lock_guard<std::mutex> hold(g_lock);
  ++Table()[static_cast<std::size_t>(slot_)].refCount;
}

XMPJobMeta& XMPJobMeta::operator=(const XMPJobMeta& other) {
  if (this == &other) return *this;
  std::lock_guard<std::mutex> hold(g_lock);
  ReleaseMeta();
  slot_ = other.slot_;
  meta_ = other.meta_;
  parseFailed_ = other.parseFailed_;
  if (slot_ >= 0) ++Table()[static_cast<std::size_t>(slot_)].refCount;
  error_.clear();
  packet_.clear();
  return *this;
}

XMPJobMeta::~XMPJobMeta() {
  std::lock_guard<std::mutex> hold(g_lock);
  ReleaseMeta();
}

std::int32_t XMPJobMeta::SlotHolders(std::int32_t slot) {
  std::lock_guard<std::mutex> hold(g_lock);
  const std::vector<Entry>& table = Table();
  if (slot < 0 || static_cast<std::size_t>(slot) >= table.size()) return 0;
  return std::max<std::int32_t>(0, table[static_cast<std::size_t>(slot)].refCount);
}

void XMPJobMeta::ReleaseMeta() {
  if (slot_ < 0) return;
  Entry& entry = Table()[static_cast<std::size_t>(slot_)];
  if (--entry.refCount < 1) {
    if (entry.meta) xmp_free(entry.meta);
    entry.meta = nullptr;
  }
  slot_ = -1;
  meta_ = nullptr;
}

void XMPJobMeta::CreateMeta() {
  error_.clear();
  parseFailed_ = false;
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<Entry>& table = Table();
  if (table.empty()) {
    // The first object of the process starts the toolkit and registers the namespaces in the
    // table's order; the first failure ends the registration for the life of the process. A
    // prefix that another namespace of the process already holds is no failure: the toolkit
    // then answers false without an error and registers the namespace under a prefix of its
    // own, which it reports back (properties are found by namespace, not by prefix).
    if (!xmp_init()) {
      error_ = XMP_Error(xmp_get_error()).what();
    } else {
      for (const XMPJobMeta_Namespace& ns : XMPJobMeta_Namespaces()) {
        Str registered;
        if (!xmp_register_namespace(ns.uri.c_str(), ns.prefix, registered.s)) {
          if (xmp_get_error() == 0 && xmp_namespace_prefix(ns.uri.c_str(), nullptr)) continue;
          error_ = XMP_Error(xmp_get_error()).what();
          break;
        }
      }
    }
  }
  ReleaseMeta();
  std::size_t slot = 0;
  while (slot < table.size() && table[slot].refCount >= 1) ++slot;
  if (slot == table.size()) table.push_back(Entry{});
  Entry& entry = table[slot];
  entry.meta = xmp_new_empty();
  if (!entry.meta) {
    error_ = "Create XAP failed";
    entry.refCount = 0;
    return;
  }
  entry.refCount = 1;
  slot_ = static_cast<std::int32_t>(slot);
  meta_ = entry.meta;
}

bool XMPJobMeta::ParseFromBuffer(const std::string& packet) {
  error_.clear();
  CreateMeta();
  if (!error_.empty() && !meta_) return false;
  error_.clear();  // a failed registration is reported by the first object's construction only
  if (packet.size() > kMaxPacket) {
    error_ = "The XMP packet is larger than " + std::to_string(kMaxPacket) + " bytes";
    parseFailed_ = true;
    return true;
  }
  // The packet ends at its first NUL (a tag's value may be padded with them).
  const std::size_t length = std::min(packet.size(), packet.find('\0'));
  if (NestingDepth(packet.data(), length) > kMaxDepth) {
    error_ = "The XMP packet nests its elements deeper than " + std::to_string(kMaxDepth);
    parseFailed_ = true;
    return true;
  }
  if (!xmp_parse(static_cast<XmpPtr>(meta_), packet.data(), length)) {
    error_ = XMP_Error(xmp_get_error()).what();
    // Whatever the toolkit built of the packet is dropped: the object is left empty.
    std::lock_guard<std::mutex> hold(g_lock);
    Entry& entry = Table()[static_cast<std::size_t>(slot_)];
    XmpPtr fresh = xmp_new_empty();
    if (fresh) {
      xmp_free(entry.meta);
      entry.meta = fresh;
      meta_ = fresh;
    }
    parseFailed_ = true;
  }
  return true;
}

const std::string& XMPJobMeta::SerializeToString(bool, std::uint32_t padding) {
  packet_.clear();
  error_.clear();
  if (!meta_) return packet_;
  Str text;
  if (!xmp_serialize(static_cast<XmpPtr>(meta_), text.s, 0, padding)) error_ = XMP_Error(xmp_get_error()).what();
  packet_ = text.c();
  return packet_;
}

const std::string& XMPJobMeta::SerializeNoWrapper() {
  packet_.clear();
  error_.clear();
  if (!meta_) return packet_;
  Str text;
  if (!xmp_serialize(static_cast<XmpPtr>(meta_), text.s, XMP_SERIAL_OMITPACKETWRAPPER, 0))
    error_ = XMP_Error(xmp_get_error()).what();
  packet_ = text.c();
  return packet_;
}

bool XMPJobMeta::SetRealProperty(const std::string& ns, const std::string& path, double value) {
  if (!Ready()) return false;
  const std::string text = XMPFormatReal(value, 10);
  if (!xmp_set_property(static_cast<XmpPtr>(meta_), ns.c_str(), path.c_str(), text.c_str(), 0))
    throw XMP_Error(xmp_get_error());
  return true;
}

void XMPJobMeta::Dump() { Dump(ToStdout); }

void XMPJobMeta::Dump(void (*line)(const char* text)) {
  if (!meta_) return;
  XmpIteratorPtr it = xmp_iterator_new(static_cast<XmpPtr>(meta_), nullptr, nullptr, static_cast<XmpIterOptions>(0));
  if (!it) throw XMP_Error(xmp_get_error());
  Str schema, path, value;
  std::uint32_t options = 0;
  std::string text;
  while (xmp_iterator_next(it, schema.s, path.s, value.s, &options)) {
    text = std::string(schema.c()) + " " + path.c() + " = \"" + value.c() + "\", ";
    char bits[16];
    std::snprintf(bits, sizeof bits, "0x%X\n", options);
    text += bits;
    line(text.c_str());
  }
  const int error = xmp_get_error();
  xmp_iterator_free(it);
  if (error != 0) throw XMP_Error(error);
}

bool XMPJobMeta::Ready() {
  error_.clear();
  if (meta_) return true;
  error_ = "Illegal XAP";
  return false;
}

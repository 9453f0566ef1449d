// The job-metadata object over exempi. The system's schemas are registered with the toolkit
// once per process under their preferred prefixes, so that the readers' item paths, which
// name fields by prefix ("inks/*[1]/zrInk:name"), find fields written under any prefix of the
// same URI.
#include "jobmeta/xmp_jobmeta.h"

#include <exempi/xmp.h>

#include <algorithm>
#include <mutex>

const char* const XMPJobMeta_NamespaceBase = "http://ns.quor.org/xmp/";

namespace {

struct Schema {
  const char* prefix;
  const char* path;
};

// The system's schemas that the readers here use, by prefix and path below the base.
constexpr Schema kSchemas[] = {
    {"zrJob", "jobinfo/1.0/"},
    {"zrGr", "grinfo/1.0/"},
    {"zrInk", "inkinfo/1.0/"},
    {"zrGrainfx", "grainfxversion/1.0/"},
    {"zrInkCovL", "inkcovlist/1.0/"},
    {"zrInkCov", "inkcov/1.0/"},
    {"zrUsedFL", "usedfileslist/1.0/"},
    {"zrUsedF", "usedfile/1.0/"},
    {"zrFontL", "fontlist/1.0/"},
    {"zrFont", "fontinfo/1.0/"},
    {"zrSrLayout", "srlayout/1.0/"},
    {"zrSRRep", "zrRepeat/1.0/"},
    {"zrCadL", "cadlist/1.0/"},
    {"zrExtFL", "extfileslist/1.0/"},
    {"zrExtFL2", "extfileslist/2.0/"},
    {"zrExtF", "extfile/1.0/"},
    {"zrLay", "layer/1.0/"},
    {"zrLayL", "laylist/1.0/"},
    {"zrPagL", "pagerangelist/1.0/"},
    {"zrPag", "pagerange/1.1/"},
    {"zrPDFNat", "pdfnatversion/1.0/"},
};

constexpr const char* kXmpBasic = "http://ns.adobe.com/xap/1.0/";
constexpr const char* kDublinCore = "http://purl.org/dc/elements/1.1/";
constexpr const char* kBasicJob = "http://ns.adobe.com/xap/1.0/bj/";
constexpr const char* kDataLocation = "http://ns.adobe.com/xap/1.0/sType/DataLocation#";

std::once_flag g_started;
bool g_ready = false;
std::string g_startError;

// A toolkit string for the length of one call.
struct Str {
  XmpStringPtr s = xmp_string_new();
  ~Str() {
    if (s) xmp_string_free(s);
  }
  Str() = default;
  Str(const Str&) = delete;
  Str& operator=(const Str&) = delete;
  std::string text() const {
    const char* c = xmp_string_cstr(s);
    return c ? std::string(c) : std::string();
  }
};

std::string ToolkitMessage(const char* what) {
  return std::string(what) + " (XMP toolkit error " + std::to_string(xmp_get_error()) + ")";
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

}  // namespace

std::string XMPJobMeta_NamespaceURI(const std::string& prefix) {
  for (const Schema& s : kSchemas)
    if (prefix == s.prefix) return std::string(XMPJobMeta_NamespaceBase) + s.path;
  return std::string();
}

XMPJobMeta::XMPJobMeta() = default;

XMPJobMeta::~XMPJobMeta() {
  if (meta_) xmp_free(static_cast<XmpPtr>(meta_));
}

bool XMPJobMeta::Start() {
  std::call_once(g_started, [] {
    if (!xmp_init()) {
      g_startError = ToolkitMessage("The XMP toolkit cannot be started");
      return;
    }
    {
      Str registered;
      if (!xmp_register_namespace(kDataLocation, "stLoc", registered.s)) {
        g_startError = ToolkitMessage("A namespace cannot be registered");
        return;
      }
    }
    for (const Schema& s : kSchemas) {
      Str registered;  // the prefix the toolkit reports back is not checked
      const std::string uri = std::string(XMPJobMeta_NamespaceBase) + s.path;
      if (!xmp_register_namespace(uri.c_str(), s.prefix, registered.s)) {
        g_startError = ToolkitMessage("A namespace cannot be registered");
        return;
      }
    }
    g_ready = true;
  });
  if (!g_ready) error_ = g_startError;
  return g_ready;
}

bool XMPJobMeta::ParseFromBuffer(const std::string& packet) {
  error_.clear();
  if (!Start()) return false;
  if (meta_) {
    xmp_free(static_cast<XmpPtr>(meta_));
    meta_ = nullptr;
  }
  if (packet.size() > kMaxPacket) {
    error_ = "The XMP packet is larger than " + std::to_string(kMaxPacket) + " bytes";
    return true;
  }
  // The packet ends at its first NUL (a tag's value may be padded with them).
  const std::size_t length = std::min(packet.size(), packet.find('\0'));
  if (NestingDepth(packet.data(), length) > kMaxDepth) {
    error_ = "The XMP packet nests its elements deeper than " + std::to_string(kMaxDepth);
    return true;
  }
  XmpPtr meta = xmp_new_empty();
  if (!meta) {
    error_ = ToolkitMessage("No XMP object");
    return false;
  }
  if (!xmp_parse(meta, packet.data(), length)) {
    error_ = ToolkitMessage("The XMP packet cannot be parsed");
    xmp_free(meta);
    return true;
  }
  meta_ = meta;
  return true;
}

bool XMPJobMeta::Text(const char* prefix, const std::string& path, std::string& out) {
  const std::string uri = prefix[0] == 'z' ? XMPJobMeta_NamespaceURI(prefix) : std::string(prefix);
  Str value;
  std::uint32_t bits = 0;
  if (!xmp_get_property(static_cast<XmpPtr>(meta_), uri.c_str(), path.c_str(), value.s, &bits)) {
    if (xmp_get_error() != 0) throw XMPJobMeta_Error(ToolkitMessage(("Cannot read " + path).c_str()));
    return false;
  }
  out = value.text();
  return true;
}

bool XMPJobMeta::Real(const char* prefix, const std::string& path, double& out) {
  const std::string uri = XMPJobMeta_NamespaceURI(prefix);
  std::uint32_t bits = 0;
  double value = 0;
  if (!xmp_get_property_float(static_cast<XmpPtr>(meta_), uri.c_str(), path.c_str(), &value, &bits)) {
    if (xmp_get_error() != 0) throw XMPJobMeta_Error(ToolkitMessage(("Cannot read the number " + path).c_str()));
    return false;
  }
  out = value;
  return true;
}

bool XMPJobMeta::Int(const char* prefix, const std::string& path, std::int32_t& out) {
  const std::string uri = XMPJobMeta_NamespaceURI(prefix);
  std::uint32_t bits = 0;
  std::int32_t value = 0;
  if (!xmp_get_property_int32(static_cast<XmpPtr>(meta_), uri.c_str(), path.c_str(), &value, &bits)) {
    if (xmp_get_error() != 0) throw XMPJobMeta_Error(ToolkitMessage(("Cannot read the integer " + path).c_str()));
    return false;
  }
  out = value;
  return true;
}

bool XMPJobMeta::Bool(const char* prefix, const std::string& path, bool& out) {
  const std::string uri = XMPJobMeta_NamespaceURI(prefix);
  std::uint32_t bits = 0;
  bool value = false;
  if (!xmp_get_property_bool(static_cast<XmpPtr>(meta_), uri.c_str(), path.c_str(), &value, &bits)) {
    if (xmp_get_error() != 0) throw XMPJobMeta_Error(ToolkitMessage(("Cannot read the flag " + path).c_str()));
    return false;
  }
  out = value;
  return true;
}

bool XMPJobMeta::ReadBasic(XMPBasic& out) {
  error_.clear();
  if (!meta_) {
    error_ = "Illegal XAP";
    return false;
  }
  XMPBasic basic;
  bool any = false;
  any |= Text(kXmpBasic, "BaseURL", basic.baseURL);
  any |= Text(kXmpBasic, "CreateDate", basic.createDate);
  any |= Text(kXmpBasic, "ModifyDate", basic.modifyDate);
  any |= Text(kXmpBasic, "MetadataDate", basic.metadataDate);
  any |= Text(kXmpBasic, "CreatorTool", basic.creatorTool);
  any |= Text(kDublinCore, "description[?xml:lang=\"x-default\"]", basic.description);
  if (!any) return false;
  out = basic;
  return true;
}

bool XMPJobMeta::ReadJobRef(XMPJobRef& out) {
  error_.clear();
  if (!meta_) {
    error_ = "Illegal XAP";
    return false;
  }
  XMPJobRef job;
  bool any = false;
  any |= Text(kBasicJob, "JobRef/*[last()]/stLoc:name", job.name);
  any |= Text(kBasicJob, "JobRef/*[last()]/stLoc:id", job.id);
  any |= Text(kBasicJob, "JobRef/*[last()]/stLoc:url", job.url);
  any |= Text("zrJob", "description", job.description);
  any |= Text("zrJob", "orderid", job.orderId);
  any |= Text("zrJob", "suborderid", job.subOrderId);
  if (!any) return false;
  out = job;
  return true;
}

bool XMPJobMeta::ReadGrainfxVersion(std::int32_t& version) {
  version = 0;
  error_.clear();
  if (!meta_) {
    error_ = "Illegal XAP";
    return false;
  }
  return Int("zrGrainfx", "version", version);
}

bool XMPJobMeta::ReadGrainfxInks(std::vector<XMPGrainfxInk>& out) {
  out.clear();
  error_.clear();
  if (!meta_) {
    error_ = "Illegal XAP";
    return false;
  }
  for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
    const std::string item = "inks/*[" + std::to_string(n) + "]/";
    XMPGrainfxInk ink;
    // The required fields in order: the first one missing ends the list.
    if (!Text("zrGr", item + "zrInk:name", ink.name) || !Text("zrGr", item + "zrInk:type", ink.type)) break;
    Text("zrGr", item + "zrInk:book", ink.book);
    Text("zrGr", item + "zrInk:zrname", ink.zrName);
    if (!Real("zrGr", item + "zrInk:r", ink.red) || !Real("zrGr", item + "zrInk:g", ink.green) ||
        !Real("zrGr", item + "zrInk:b", ink.blue) || !Text("zrGr", item + "zrInk:attribute", ink.attribute))
      break;
    Text("zrGr", item + "zrInk:printingmethod", ink.printingMethod);
    if (!Real("zrGr", item + "zrInk:opacity", ink.opacity)) break;
    Text("zrGr", item + "zrInk:inknrsoriginal", ink.inknrsoriginal);
    out.push_back(std::move(ink));
  }
  return !out.empty();
}

bool XMPJobMeta::ReadGrainfxDimensions(XMPGrainfxDimensions& out) {
  error_.clear();
  if (!meta_) {
    error_ = "Illegal XAP";
    return false;
  }
  auto merged = [&out] {
    out.mergedfilm = true;
    out.hasMargins = false;
    out.margtop = out.margbot = out.margleft = out.margright = 0;
  };
  if (!Text("zrGr", "units", out.units) || !Real("zrGr", "vsize", out.vsize) || !Real("zrGr", "hsize", out.hsize) ||
      !Real("zrGr", "vresolution", out.vresolution) || !Real("zrGr", "hresolution", out.hresolution)) {
    merged();
    return false;
  }
  if (!Real("zrGr", "vdist", out.vdist) || !Real("zrGr", "hdist", out.hdist) || !Real("zrGr", "vscale", out.vscale) ||
      !Real("zrGr", "hscale", out.hscale) || !Bool("zrGr", "reverse", out.reverse) ||
      !Int("zrGr", "scanlinedirection", out.scanlinedirection)) {
    merged();
    return true;
  }
  out.mergedfilm = false;
  out.hasMargins = Real("zrGr", "margtop", out.margtop) && Real("zrGr", "margbot", out.margbot) &&
                   Real("zrGr", "margleft", out.margleft) && Real("zrGr", "margright", out.margright);
  if (!out.hasMargins) out.margtop = out.margbot = out.margleft = out.margright = 0;
  return true;
}

bool XMPJobMeta::Ready() {
  error_.clear();
  if (meta_) return true;
  error_ = "Illegal XAP";
  return false;
}

namespace {

std::string Item(const char* list, std::uint32_t n) { return std::string(list) + "/*[" + std::to_string(n) + "]/"; }

}  // namespace

bool XMPJobMeta::ReadSizes(XMPSizes& out) {
  if (!Ready()) return false;
  // The reading order puts the bottom margin before the top one.
  return Real("zrGr", "vsize", out.vsize) && Real("zrGr", "hsize", out.hsize) && Real("zrGr", "margbot", out.margbot) &&
         Real("zrGr", "margtop", out.margtop) && Real("zrGr", "margleft", out.margleft) &&
         Real("zrGr", "margright", out.margright) && Real("zrGr", "vshrink", out.vshrink) &&
         Real("zrGr", "hshrink", out.hshrink) && Text("zrGr", "units", out.units) &&
         Bool("zrGr", "readerspread", out.readerSpread);
}

bool XMPJobMeta::ReadNrPages(std::int32_t& out) {
  out = 0;
  return Ready() && Int("zrGr", "nrpages", out);
}

bool XMPJobMeta::ReadTrapped(bool& out) {
  out = false;
  return Ready() && Bool("zrGr", "trapped", out);
}

bool XMPJobMeta::ReadScreenReg(bool& out) {
  out = false;
  return Ready() && Bool("zrGr", "screenreg", out);
}

bool XMPJobMeta::ReadPageList(std::vector<XMPPageRange>& out) {
  out.clear();
  if (!Ready()) return false;
  std::int32_t probe = 0;
  if (!Int("zrPagL", Item("pagelist", 1) + "zrPag:start", probe)) return false;
  for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
    const std::string item = Item("pagelist", n);
    XMPPageRange range;
    const bool start = Int("zrPagL", item + "zrPag:start", range.start);
    const bool end = start && Int("zrPagL", item + "zrPag:end", range.end);
    for (std::uint32_t k = 1; k <= kMaxItems; ++k) {
      std::int32_t ink = 0;
      if (!Int("zrPagL", item + "zrPag:inks/*[" + std::to_string(k) + "]", ink)) break;
      range.inks.push_back(static_cast<std::uint32_t>(ink));
    }
    if (!start || !end) break;
    out.push_back(std::move(range));
  }
  return true;
}

bool XMPJobMeta::ReadLayers(std::vector<XMPLayer>& out) {
  out.clear();
  if (!Ready()) return false;
  for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
    const std::string item = Item("layers", n);
    XMPLayer layer;
    if (!Text("zrLayL", item + "zrLay:name", layer.name) ||
        !Bool("zrLayL", item + "zrLay:printable", layer.printable) ||
        !Bool("zrLayL", item + "zrLay:locked", layer.locked))
      break;
    out.push_back(std::move(layer));
  }
  return !out.empty();
}

bool XMPJobMeta::ReadColorProfile(XMPColorProfile& out) {
  out = XMPColorProfile();
  if (!Ready()) return false;
  Text("zrGr", "colorprofloc", out.location);
  Text("zrGr", "colorprofname", out.name);
  return Text("zrGr", "colorprofdesc", out.description);
}

bool XMPJobMeta::RefList(const char* prefix, std::vector<XMPExtRef>& out) {
  for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
    const std::string item = Item("files", n);
    XMPExtRef ref;
    if (!Text(prefix, item + "stRef:instanceID", ref.instanceID) ||
        !Text(prefix, item + "stRef:renditionClass", ref.renditionClass))
      break;
    out.push_back(std::move(ref));
  }
  return !out.empty();
}

bool XMPJobMeta::ReadCADFiles(std::vector<XMPExtRef>& out) {
  out.clear();
  return Ready() && RefList("zrCadL", out);
}

bool XMPJobMeta::ReadExtFiles(std::vector<XMPExtRef>& out) {
  out.clear();
  if (!Ready()) return false;
  std::string probe;
  bool current = false;
  try {
    current = Text("zrExtFL2", Item("files", 1) + "zrExtF:instanceID", probe);
  } catch (const XMPJobMeta_Error&) {
    current = false;
  }
  if (!current) return RefList("zrExtFL", out);
  for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
    const std::string item = Item("files", n);
    XMPExtRef ref;
    ref.pageNr = ref.count = 0;
    if (!Text("zrExtFL2", item + "zrExtF:instanceID", ref.instanceID) ||
        !Text("zrExtFL2", item + "zrExtF:renditionClass", ref.renditionClass) ||
        !Int("zrExtFL2", item + "zrExtF:pagenr", ref.pageNr))
      break;
    Text("zrExtFL2", item + "zrExtF:type", ref.type);
    if (!Int("zrExtFL2", item + "zrExtF:count", ref.count)) break;
    out.push_back(std::move(ref));
  }
  return !out.empty();
}

bool XMPJobMeta::ReadFonts(std::vector<XMPFont>& out, bool raw) {
  out.clear();
  if (!Ready()) return false;
  for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
    const std::string item = Item("fonts", n);
    XMPFont font;
    if (!Text("zrFontL", item + "zrFont:name", font.name) || !Text("zrFontL", item + "zrFont:type", font.type) ||
        !Text("zrFontL", item + "zrFont:location", font.location) ||
        !Text("zrFontL", item + "zrFont:fontfile", font.fontFile) ||
        !Bool("zrFontL", item + "zrFont:protection", font.protection))
      break;
    out.push_back(std::move(font));
  }
  if (out.empty()) return false;
  if (!raw) {
    // An embedded font whose file (the text after the last ';') is also a font of another
    // location is dropped.
    const auto tail = [](const std::string& file, std::string& out) {
      const std::size_t semi = file.rfind(';');
      if (semi == std::string::npos) return false;
      out = file.substr(semi + 1);
      return true;
    };
    for (std::size_t i = 0; i < out.size();) {
      std::string mine, other;
      bool drop = false;
      if (out[i].location == "embedded" && tail(out[i].fontFile, mine))
        for (const XMPFont& f : out)
          if (f.location != "embedded" && tail(f.fontFile, other) && other == mine) {
            drop = true;
            break;
          }
      if (drop)
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
      else
        ++i;
    }
  }
  return true;
}

bool XMPJobMeta::ReadRepeats(std::vector<XMPRepeat>& out) {
  out.clear();
  if (!Ready()) return false;
  for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
    const std::string item = Item("repeats", n);
    XMPRepeat r;
    const char* s = "zrSrLayout";
    if (!Text(s, item + "zrSRRep:type", r.type)) break;
    Text(s, item + "zrSRRep:name", r.name);
    if (r.type == "die" && !Text(s, item + "zrSRRep:stationname", r.stationName)) break;
    if (r.type == "grid" && (!Int(s, item + "zrSRRep:vnr", r.vnr) || !Int(s, item + "zrSRRep:hnr", r.hnr))) break;
    if (!Text(s, item + "zrSRRep:front", r.front) || !Int(s, item + "zrSRRep:frontpage", r.frontPage) ||
        !Text(s, item + "zrSRRep:back", r.back) || !Int(s, item + "zrSRRep:backpage", r.backPage) ||
        !Int(s, item + "zrSRRep:count", r.count))
      break;
    out.push_back(std::move(r));
  }
  return !out.empty();
}

bool XMPJobMeta::ReadInks(std::vector<XMPInk>& out, bool skipOmask) {
  out.clear();
  if (!Ready()) return false;
  const bool exists = xmp_has_property(static_cast<XmpPtr>(meta_), XMPJobMeta_NamespaceURI("zrGr").c_str(), "inks");
  for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
    const std::string item = Item("inks", n);
    XMPInk ink;
    if (!Text("zrGr", item + "zrInk:name", ink.name) || !Text("zrGr", item + "zrInk:type", ink.type)) break;
    Text("zrGr", item + "zrInk:book", ink.book);
    Text("zrGr", item + "zrInk:zrname", ink.zrName);
    if (!Real("zrGr", item + "zrInk:frequency", ink.frequency) || !Real("zrGr", item + "zrInk:angle", ink.angle)) break;
    Text("zrGr", item + "zrInk:dotshape", ink.dotShape);
    if (!Real("zrGr", item + "zrInk:r", ink.red) || !Real("zrGr", item + "zrInk:g", ink.green) ||
        !Real("zrGr", item + "zrInk:b", ink.blue) || !Text("zrGr", item + "zrInk:attribute", ink.attribute))
      break;
    Text("zrGr", item + "zrInk:printingmethod", ink.printingMethod);
    bool omask = false;
    if (Bool("zrGr", item + "zrInk:omask", omask) && omask) ink.attribute = "omask";
    // A coverage that cannot be read is no coverage, not a failure of the list.
    try {
      const std::string cov = Item("coverage", n);
      ink.hasCoverage = Real("zrInkCovL", cov + "zrInkCov:pct", ink.coveragePct) &&
                        Real("zrInkCovL", cov + "zrInkCov:mm2", ink.coverageMm2);
    } catch (const XMPJobMeta_Error&) {
      ink.hasCoverage = false;
    }
    if (!ink.hasCoverage) ink.coveragePct = ink.coverageMm2 = 0;
    if (skipOmask && ink.attribute == "omask") continue;
    out.push_back(std::move(ink));
  }
  return exists;
}

bool XMPJobMeta::ReadInkProperties(std::vector<XMPInkProperty>& out) {
  out.clear();
  if (!Ready()) return false;
  const bool exists =
      xmp_has_property(static_cast<XmpPtr>(meta_), XMPJobMeta_NamespaceURI("zrGr").c_str(), "inkproperties");
  for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
    const std::string item = Item("inkproperties", n);
    XMPInkProperty p;
    if (!Text("zrGr", item + "zrInk:name", p.name)) break;
    Text("zrGr", item + "zrInk:book", p.book);
    Text("zrGr", item + "zrInk:type", p.type);
    Text("zrGr", item + "zrInk:printingmethod", p.printingMethod);
    out.push_back(std::move(p));
  }
  return exists;
}

bool XMPJobMeta::GetVersion(std::int32_t& version) {
  version = 0;
  return Ready() && Int("zrPDFNat", "version", version);
}

// Merging job metadata: the lists a placed file brings (inks, external files, fonts, CAD files,
// tarnodes, layers), a whole packet of them, and the properties of foreign schemas.
#include "jobmeta/xmp_jobmeta.h"
#include "xmp_jobmeta_internal.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

using namespace xmp_jobmeta_detail;

namespace {

// The option bit of the iterator's schema nodes.
constexpr std::uint32_t kSchemaNode = 0x80000000u;

// Appends the entries of 'in' that 'present' does not find in 'list'; answers how many.
template <class T, class Same>
std::size_t AppendMissing(std::vector<T>& list, const std::vector<T>& in, Same present) {
  std::size_t added = 0;
  for (const T& entry : in) {
    if (std::any_of(list.begin(), list.end(), [&](const T& have) { return present(have, entry); })) continue;
    list.push_back(entry);
    ++added;
  }
  return added;
}

// References of files: present when the instance id and the page agree; a present one counts
// the incoming placements (-1, unknown, stays unknown). Answers whether anything changed.
bool MergeRefs(std::vector<XMPExtRef>& list, const std::vector<XMPExtRef>& in) {
  bool changed = false;
  for (const XMPExtRef& ref : in) {
    auto have = std::find(list.begin(), list.end(), ref);
    if (have == list.end()) {
      list.push_back(ref);
      changed = true;
    } else if (ref.count == -1) {
      changed |= have->count != -1;
      have->count = -1;
    } else if (have->count != -1 && ref.count != 0) {
      have->count += ref.count;
      changed = true;
    }
  }
  return changed;
}

}  // namespace

// Every merge reads the current list first. A list that cannot be read (a toolkit error, a
// malformed pattern) is not written over: the merge answers false and keeps the reader's
// message, so that a damaged ticket does not lose its entries.
bool XMPJobMeta::MergeInks(const std::vector<XMPInk>& inks, bool withBookNames) {
  if (!Ready()) return false;
  std::vector<XMPInk> list;
  if (!ReadInks(list, false) && !error_.empty()) return false;
  if (AppendMissing(list, inks, [](const XMPInk& a, const XMPInk& b) { return a == b; }) == 0) return true;
  for (XMPInk& ink : list) ink.hasCoverage = false;
  WriteInks(list, withBookNames);
  return true;
}

bool XMPJobMeta::MergeExtFiles(const std::vector<XMPExtRef>& files) {
  if (!Ready()) return false;
  std::vector<XMPExtRef> list;
  if (!ReadExtFiles(list, false) && !error_.empty()) return false;
  if (MergeRefs(list, files)) WriteExtFiles(list, false);
  return true;
}

bool XMPJobMeta::MergeFonts(const std::vector<XMPFont>& fonts) {
  if (!Ready()) return false;
  std::vector<XMPFont> list;
  if (!ReadFonts(list, true) && !error_.empty()) return false;
  if (AppendMissing(list, fonts, [](const XMPFont& a, const XMPFont& b) { return a == b; }) > 0) WriteFonts(list);
  return true;
}

bool XMPJobMeta::MergeCADFiles(const std::vector<XMPExtRef>& files) {
  if (!Ready()) return false;
  std::vector<XMPExtRef> list;
  if (!ReadCADFiles(list) && !error_.empty()) return false;
  const std::size_t before = list.size();
  MergeRefs(list, files);
  if (list.size() > before) WriteCADFiles(list);
  return true;
}

bool XMPJobMeta::MergeTarnodes(const std::vector<XMPTarnode>& tarnodes) {
  if (!Ready()) return false;
  std::vector<XMPTarnode> list;
  if (!ReadTarnodes(list) && !error_.empty()) return false;
  if (AppendMissing(list, tarnodes, [](const XMPTarnode& a, const XMPTarnode& b) { return a == b; }) > 0)
    WriteTarnodes(list);
  return true;
}

bool XMPJobMeta::MergeLayers(const std::vector<XMPLayer>& layers) {
  if (!Ready()) return false;
  std::vector<XMPLayer> list;
  if (!ReadLayers(list) && !error_.empty()) return false;
  if (AppendMissing(list, layers, [](const XMPLayer& a, const XMPLayer& b) { return a.name == b.name; }) > 0)
    WriteLayers(list);
  return true;
}

bool XMPJobMeta::MergeFromPacket(const std::string& packet, bool withBookNames) {
  error_.clear();
  XMPJobMeta other;
  // A packet the toolkit cannot read merges nothing.
  if (!other.ParseFromBuffer(packet) || !other.GetErrorText().empty()) {
    error_ = other.GetErrorText();
    return false;
  }
  if (!Ready()) return false;
  std::vector<XMPInk> inks;
  if (other.ReadInks(inks, false)) MergeInks(inks, withBookNames);
  std::vector<XMPExtRef> files;
  if (other.ReadExtFiles(files, false)) MergeExtFiles(files);
  std::vector<XMPFont> fonts;
  if (other.ReadFonts(fonts, true)) MergeFonts(fonts);
  std::vector<XMPExtRef> cad;
  if (other.ReadCADFiles(cad)) MergeCADFiles(cad);
  std::vector<XMPTarnode> tarnodes;
  if (other.ReadTarnodes(tarnodes)) MergeTarnodes(tarnodes);
  std::vector<XMPLayer> layers;
  if (other.ReadLayers(layers)) MergeLayers(layers);
  return true;
}

bool XMPJobMeta::CopyForeignProperties(XMPJobMeta& source) {
  if (!Ready()) return false;
  if (!source.meta_) return false;
  XmpIteratorPtr it =
      xmp_iterator_new(static_cast<XmpPtr>(source.meta_), nullptr, nullptr, static_cast<XmpIterOptions>(0));
  if (!it) throw XMP_Error(xmp_get_error());
  struct Free {
    XmpIteratorPtr it;
    ~Free() { xmp_iterator_free(it); }
  } freeIt{it};
  const auto begins = [](const std::string& text, const char* start) { return text.rfind(start, 0) == 0; };
  Str schema, path, value;
  std::uint32_t options = 0;
  bool copied = false;
  while (xmp_iterator_next(it, schema.s, path.s, value.s, &options)) {
    const std::string ns = schema.text(), name = path.text();
    if (options & kSchemaNode) continue;
    if (begins(ns, XMPJobMeta_NamespaceBase) || begins(ns, "http://ns.adobe.com/xap/")) continue;
    if (ns == kDublinCore && (begins(name, "dc:description") || begins(name, "dc:format"))) continue;
    if (begins(ns, "http://ns.adobe.com/pdf/") &&
        (name == "pdf:Producer" || name == "pdf:Version" || name == "pdf:Trapped"))
      continue;
    copied = true;
    if (xmp_has_property(static_cast<XmpPtr>(meta_), ns.c_str(), name.c_str())) continue;
    const std::uint32_t form = options & 0x1F00u;
    const bool set =
        form != 0 ? xmp_set_property(static_cast<XmpPtr>(meta_), ns.c_str(), name.c_str(), "", form)
                  : xmp_set_property(static_cast<XmpPtr>(meta_), ns.c_str(), name.c_str(), value.text().c_str(), 0);
    if (!set) throw XMP_Error(xmp_get_error());
  }
  if (xmp_get_error() != 0) throw XMP_Error(xmp_get_error());
  return copied;
}

namespace {

// The parts of a screened-output ticket that the merge of several films combines.
struct GrainfxTicket {
  XMPGrainfxStructure structure;
  XMPBasic basic;
  XMPJobRef job;
  bool hasJob = false;
  XMPGrainfxDimensions dimensions;
  std::vector<XMPGrainfxInk> inks;
  XMPColorProfile profile;
  std::vector<std::vector<XMPScreen>> screens;
  std::vector<XMPDGC> curves;
  std::vector<XMPUsedFile> files;
  std::vector<XMPPageRange> pages;
};

// Whether the packet holds every part a base ticket needs; its toolkit errors make it unusable.
bool ReadBase(XMPJobMeta& meta, const std::string& packet, GrainfxTicket& t) {
  if (!meta.ParseFromBuffer(packet) || !meta.GetErrorText().empty()) return false;
  try {
    if (meta.ReadGrainfxStructure(t.structure) && meta.ReadBasic(t.basic)) t.hasJob = meta.ReadJobRef(t.job);
    if (!meta.ReadGrainfxDimensions(t.dimensions) || !meta.ReadGrainfxInks(t.inks) ||
        !meta.ReadColorProfile(t.profile) || !meta.ReadScreens(t.screens))
      return false;
    meta.ReadDGCs(t.curves);
    return meta.ReadUsedFiles(t.files) && meta.ReadPageList(t.pages);
  } catch (const XMP_Error&) {
    return false;
  }
}

}  // namespace

bool XMPJobMeta::MergeGrainfxPackets(const std::vector<std::string>& packets, std::int32_t mode, bool inkFlag) {
  if (packets.empty()) return true;
  if (packets.size() == 1) {
    ParseFromBuffer(packets[0]);
    return true;
  }
  error_.clear();
  GrainfxTicket base;
  std::size_t first = packets.size();
  for (std::size_t i = 0; i < packets.size() && first == packets.size(); ++i) {
    XMPJobMeta other;
    GrainfxTicket t;
    if (ReadBase(other, packets[i], t)) {
      base = std::move(t);
      first = i;
    }
  }
  if (first == packets.size()) {
    ParseFromBuffer(packets[0]);
    return true;
  }
  const auto lastInk = [](const XMPPageRange& r, std::size_t fallback) {
    return r.inks.empty() ? static_cast<std::int32_t>(fallback) : r.inks.back();
  };
  for (std::size_t i = first + 1; i < packets.size(); ++i) {
    XMPJobMeta other;
    std::vector<XMPGrainfxInk> inks;
    std::vector<std::vector<XMPScreen>> screens;
    std::vector<XMPPageRange> pages;
    std::vector<XMPDGC> curves;
    try {
      if (!other.ParseFromBuffer(packets[i]) || !other.GetErrorText().empty() || !other.ReadGrainfxInks(inks) ||
          !other.ReadScreens(screens) || !other.ReadPageList(pages) || pages.empty())
        continue;
      other.ReadDGCs(curves);
    } catch (const XMP_Error&) {
      continue;  // a film whose ticket cannot be read is not merged
    }
    for (std::size_t k = 0; k < inks.size() && base.inks.size() < kMaxItems; ++k) {
      base.inks.push_back(inks[k]);
      if (k < screens.size()) base.screens.push_back(screens[k]);
      if (mode == 0 && !base.pages.empty()) {
        // Without ink numbers the first range counts the inks listed before this one.
        XMPPageRange& range = base.pages.front();
        range.inks.push_back(lastInk(range, base.inks.size() - 1) + 1);
      }
    }
    if (mode == 0) {
      base.structure.structure = "Composite";
    } else if (mode == 1 && !base.pages.empty()) {
      const XMPPageRange& last = base.pages.back();
      XMPPageRange range = pages.front();
      const std::int32_t shift = last.end + 1, inkShift = lastInk(last, 0) + 1;
      range.start += shift;
      range.end += shift;
      for (std::int32_t& ink : range.inks) ink += inkShift;
      base.pages.push_back(std::move(range));
      if (strcasecmp(base.structure.structure.c_str(), "Composite") != 0) base.structure.structure = "Separated";
    }
    std::vector<std::string> seen;
    for (const XMPDGC& curve : curves) {
      if (std::find(seen.begin(), seen.end(), curve.name) != seen.end()) continue;
      seen.push_back(curve.name);
      base.curves.push_back(curve);
    }
  }
  // The merged ticket is written into this object as it stands: what it held before and is not
  // part of the ticket stays.
  try {
    WriteGrainfxStructure(base.structure);
    WriteBasic(base.basic);
    if (base.hasJob) WriteJobRef(base.job);
    WriteGrainfxDimensions(base.dimensions);
    WriteGrainfxInks(base.inks, inkFlag);
    WriteColorProfile(base.profile);
    WriteScreenList(base.screens);
    WriteDGCs(base.curves);
    WriteUsedFiles(base.files);
    WritePageList(base.pages);
  } catch (const XMP_Error& e) {
    error_ = e.what();
  }
  return true;
}

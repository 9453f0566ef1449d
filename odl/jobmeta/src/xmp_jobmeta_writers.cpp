// The writing side of the job-metadata object: the typed setters every writer uses, the
// standard properties of the document (PDF/X, identity) and the external-file patterns.
#include "jobmeta/xmp_jobmeta.h"
#include "xmp_jobmeta_internal.h"

#include <algorithm>
#include <cstdio>
#include <map>

using namespace xmp_jobmeta_detail;

namespace {

XmpPtr Meta(void* meta) { return static_cast<XmpPtr>(meta); }

void Check(bool done) {
  if (!done) throw XMP_Error(xmp_get_error());
}

std::string Padded(long n, int width) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*ld", width, n);
  return digits;
}

}  // namespace

void XMPJobMeta::SetText(const char* ns, const std::string& path, const std::string& value, std::uint32_t bits) {
  const std::string uri = UriOf(ns);
  Check(xmp_set_property(Meta(meta_), uri.c_str(), path.c_str(), value.c_str(), bits));
}

void XMPJobMeta::SetBool(const char* ns, const std::string& path, bool value) {
  const std::string uri = UriOf(ns);
  Check(xmp_set_property_bool(Meta(meta_), uri.c_str(), path.c_str(), value, 0));
}

void XMPJobMeta::SetInt(const char* ns, const std::string& path, std::int32_t value) {
  const std::string uri = UriOf(ns);
  Check(xmp_set_property_int32(Meta(meta_), uri.c_str(), path.c_str(), value, 0));
}

void XMPJobMeta::SetReal(const char* ns, const std::string& path, double value) {
  if (!SetRealProperty(UriOf(ns), path, value)) throw XMP_Error(XMPErr_BadObject, error_);
}

void XMPJobMeta::SetFloat(const char* ns, const std::string& path, double value) {
  const std::string uri = UriOf(ns);
  Check(xmp_set_property_float(Meta(meta_), uri.c_str(), path.c_str(), value, 0));
}

void XMPJobMeta::Delete(const char* ns, const std::string& path) {
  const std::string uri = UriOf(ns);
  // Deleting what is not there is no error; a bad path is.
  if (!xmp_delete_property(Meta(meta_), uri.c_str(), path.c_str()) && xmp_get_error() != 0)
    throw XMP_Error(xmp_get_error());
}

void XMPJobMeta::NewArray(const char* ns, const std::string& path, std::uint32_t bits) {
  Delete(ns, path);
  SetText(ns, path, "", bits);
}

bool XMPJobMeta::Has(const char* ns, const std::string& path) {
  const std::string uri = UriOf(ns);
  return xmp_has_property(Meta(meta_), uri.c_str(), path.c_str());
}

void XMPJobMeta::SetDefaultText(const char* ns, const std::string& path, const std::string& value) {
  // The x-default item is set in place when there is one, so that the other languages keep
  // their texts (the toolkit's own setter may copy the value into another language).
  // The item is set by its index: set through a language selector, the toolkit also changes
  // items that held the same text.
  const std::string uri = UriOf(ns);
  for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
    const std::string item = ItemPath(path, n);
    if (!Has(ns, item)) break;
    Str lang;
    std::uint32_t bits = 0;
    if (xmp_get_property(Meta(meta_), uri.c_str(), (item + "/?xml:lang").c_str(), lang.s, &bits) &&
        lang.text() == "x-default") {
      SetText(ns, item, value);
      return;
    }
  }
  Check(xmp_set_localized_text(Meta(meta_), uri.c_str(), path.c_str(), "", "x-default", value.c_str(), 0));
}

bool XMPJobMeta::WritePDFX(const XMPPDFXInfo& info) {
  if (!Ready()) return false;
  return Caught([&] {
    if (!info.producer.empty())
      SetText(kPdf, "Producer", info.producer);
    else
      Delete(kPdf, "Producer");
    if (!info.gtsPDFXVersion.empty())
      SetText(kPdfxId, "GTS_PDFXVersion", info.gtsPDFXVersion);
    else
      Delete(kPdfxId, "GTS_PDFXVersion");
    if (!info.title.empty())
      SetDefaultText(kDublinCore, "title", info.title);
    else
      Delete(kDublinCore, "title");
    if (info.hasTrapped)
      SetBool(kPdf, "Trapped", info.trapped);
    else
      Delete(kPdf, "Trapped");
    return true;
  });
}

bool XMPJobMeta::WriteDocumentID(const XMPDocumentIdentity& identity) {
  if (!Ready()) return false;
  return Caught([&] {
    const std::pair<const char*, const std::string*> fields[] = {{"DocumentID", &identity.documentID},
                                                                 {"VersionID", &identity.versionID},
                                                                 {"DerivedFrom", &identity.derivedFrom},
                                                                 {"RenditionClass", &identity.renditionClass}};
    for (const auto& [name, value] : fields) {
      if (!value->empty())
        SetText(kMediaManagement, name, *value);
      else
        Delete(kMediaManagement, name);
    }
    return true;
  });
}

bool XMPJobMeta::ReadExtFilesV1(std::vector<XMPExtRef>& out) {
  out.clear();
  if (!Ready()) return false;
  return Caught([&] { return ReadRefList("zrExtFL", out); });
}

bool XMPJobMeta::WriteExtFilesV1(const std::vector<XMPExtRef>& files) {
  if (!Ready()) return false;
  return Caught([&] {
    NewArray("zrExtFL", "files", XMP_PROP_VALUE_IS_ARRAY);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string item = ItemPath("files", i + 1);
      SetText("zrExtFL", item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetText("zrExtFL", item + "/stRef:instanceID", files[i].instanceID);
      SetText("zrExtFL", item + "/stRef:renditionClass", files[i].renditionClass);
    }
    return true;
  });
}

std::vector<XMPExtRef> XMPCompressExtRefs(const std::vector<XMPExtRef>& in) {
  struct Group {
    std::string prefix, extension;
    int width;
    XMPExtRef first;
    std::vector<long> numbers;
  };
  std::vector<XMPExtRef> out;
  std::vector<Group> groups;
  for (const XMPExtRef& ref : in) {
    const std::string& id = ref.instanceID;
    const std::size_t under = id.rfind('_');
    if (ref.type != "image" || ref.pageNr != 0 || under == std::string::npos) {
      out.push_back(ref);
      continue;
    }
    const std::size_t dot = id.find('.', under), lastDot = id.rfind('.');
    const std::size_t width = dot == std::string::npos ? 0 : dot - under - 1;
    const bool digits = width >= 3 && width <= 9 && dot == lastDot &&
                        std::all_of(id.begin() + static_cast<long>(under) + 1, id.begin() + static_cast<long>(dot),
                                    [](char c) { return c >= '0' && c <= '9'; });
    // A name whose prefix or extension passes the group's capacity is left as it is.
    if (!digits || under + 1 > 511 || id.size() - dot > 15) {
      out.push_back(ref);
      continue;
    }
    const std::string prefix = id.substr(0, under + 1), extension = id.substr(dot);
    const long number = std::stol(id.substr(under + 1, width));
    auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
      return g.width == static_cast<int>(width) && g.prefix == prefix && g.extension == extension;
    });
    if (group == groups.end()) {
      groups.push_back(Group{prefix, extension, static_cast<int>(width), ref, {}});
      group = groups.end() - 1;
    }
    group->numbers.push_back(number);
  }
  for (Group& g : groups) {
    std::sort(g.numbers.begin(), g.numbers.end());
    const std::string bare = g.prefix.rfind("file:", 0) == 0 ? g.prefix.substr(5) : g.prefix;
    for (std::size_t i = 0; i < g.numbers.size();) {
      std::size_t j = i + 1;
      while (j < g.numbers.size() && g.numbers[j] == g.numbers[j - 1] + 1) ++j;
      XMPExtRef ref;
      ref.renditionClass = g.first.renditionClass;
      ref.type = g.first.type;
      ref.pageNr = 0;
      const long first = g.numbers[i], last = g.numbers[j - 1];
      if (j - i == 1) {
        ref.instanceID = g.prefix + Padded(first, g.width) + g.extension;
        ref.count = 1;
      } else {
        ref.instanceID =
            "files:" + bare + "*" + g.extension + "#" + Padded(first, g.width) + "-" + Padded(last, g.width);
        ref.count = static_cast<std::int32_t>(last - first + 1);
      }
      out.push_back(std::move(ref));
      i = j;
    }
  }
  return out;
}

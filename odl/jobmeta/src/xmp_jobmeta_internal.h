// What the sources of the job-metadata object share: the standard namespaces by URI, item
// paths, the toolkit's strings and the catching of toolkit errors.
#pragma once

#include "jobmeta/xmp_jobmeta.h"

#include <exempi/xmp.h>
#include <exempi/xmperrors.h>

#include <exception>
#include <string>

namespace xmp_jobmeta_detail {

inline constexpr const char* kXmpBasic = "http://ns.adobe.com/xap/1.0/";
inline constexpr const char* kDublinCore = "http://purl.org/dc/elements/1.1/";
inline constexpr const char* kBasicJob = "http://ns.adobe.com/xap/1.0/bj/";
inline constexpr const char* kDataLocation = "http://ns.adobe.com/xap/1.0/sType/DataLocation#";
inline constexpr const char* kResourceRef = "http://ns.adobe.com/xap/1.0/sType/ResourceRef#";
inline constexpr const char* kMediaManagement = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr const char* kPdf = "http://ns.adobe.com/pdf/1.3/";
inline constexpr const char* kPdfxId = "http://www.npes.org/pdfx/ns/id/";
inline constexpr const char* kVersionType = "http://ns.adobe.com/xap/1.0/sType/Version#";

// The namespace of a prefix of the system's schemas, or the text itself (a standard URI).
inline std::string UriOf(const char* prefix) {
  const std::string uri = XMPJobMeta_NamespaceURI(prefix);
  return uri.empty() ? std::string(prefix) : uri;
}

// The path of item n (from 1) of an array for reading its fields: "array/*[n]/".
inline std::string Item(const char* array, std::uint32_t n) {
  return std::string(array) + "/*[" + std::to_string(n) + "]/";
}

// The composed path of item n (from 1) of an array: "array[n]".
inline std::string ItemPath(const std::string& array, std::size_t n) { return array + "[" + std::to_string(n) + "]"; }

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

}  // namespace xmp_jobmeta_detail

// A toolkit error inside 'read' becomes the error text and the answer false.
template <class F>
bool XMPJobMeta::Caught(F&& read) {
  try {
    return read();
  } catch (const XMP_Error& e) {
    error_ = e.what();
    return false;
  }
}

// A failure of the operation's own text and list handling (a standard exception) inside 'step'
// becomes the error text and the answer false; toolkit errors pass through.
template <class F>
bool XMPJobMeta::Own(F&& step) {
  try {
    return step();
  } catch (const std::exception& e) {
    error_ = e.what();
    return false;
  }
}

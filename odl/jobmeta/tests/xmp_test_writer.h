// Test packets built and serialised by the XMP toolkit (exempi) itself, property by property,
// under the system's schemas (registered by making a job-metadata object first).
#pragma once

#include <jobmeta/xmp_jobmeta.h>

#include <exempi/xmp.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

class XMPTestWriter {
 public:
  XMPTestWriter() {
    XMPJobMeta start;  // registers the schemas
    start.ParseFromBuffer("");
    m_xmp = xmp_new_empty();
  }
  ~XMPTestWriter() { xmp_free(m_xmp); }
  XMPTestWriter(const XMPTestWriter&) = delete;
  XMPTestWriter& operator=(const XMPTestWriter&) = delete;

  // A namespace by the prefix of one of the system's schemas, or a URI as it stands.
  static std::string Ns(const char* prefixOrUri) {
    const std::string uri = XMPJobMeta_NamespaceURI(prefixOrUri);
    return uri.empty() ? std::string(prefixOrUri) : uri;
  }
  XMPTestWriter& Set(const char* ns, const std::string& path, const std::string& value) {
    EXPECT_TRUE(xmp_set_property(m_xmp, Ns(ns).c_str(), path.c_str(), value.c_str(), 0)) << path;
    return *this;
  }
  XMPTestWriter& Array(const char* ns, const std::string& path, bool ordered = true) {
    const std::uint32_t bits = XMP_PROP_VALUE_IS_ARRAY | (ordered ? XMP_PROP_ARRAY_IS_ORDERED : 0);
    EXPECT_TRUE(xmp_set_property(m_xmp, Ns(ns).c_str(), path.c_str(), "", bits)) << path;
    return *this;
  }
  // Item n (from 1) of an array as a structure with the given fields ("prefix:name", value).
  XMPTestWriter& Item(const char* ns, const std::string& array, int n,
                      std::initializer_list<std::pair<const char*, std::string>> fields) {
    const std::string item = array + "[" + std::to_string(n) + "]";
    EXPECT_TRUE(xmp_set_property(m_xmp, Ns(ns).c_str(), item.c_str(), "", XMP_PROP_VALUE_IS_STRUCT)) << item;
    for (const auto& [field, value] : fields) Set(ns, item + "/" + field, value);
    return *this;
  }
  std::string Packet() const {
    XmpStringPtr s = xmp_string_new();
    EXPECT_TRUE(xmp_serialize(m_xmp, s, XMP_SERIAL_OMITPACKETWRAPPER, 0));
    std::string text = xmp_string_cstr(s);
    xmp_string_free(s);
    return text;
  }

 private:
  XmpPtr m_xmp;
};

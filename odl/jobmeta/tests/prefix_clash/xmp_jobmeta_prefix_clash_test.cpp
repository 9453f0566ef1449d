// Another part of the process registers a namespace of its own under a prefix of the job
// ticket's table before the first job-ticket object is made (the barcode export does so with
// "zrBarcL"). The toolkit then gives the ticket's namespace another prefix and answers false
// without an error; the registration goes on, so every namespace of the table is registered and
// the ticket's later schemas still read and write.
#include <jobmeta/xmp_jobmeta.h>

#include <exempi/xmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

bool Registered(const std::string& uri) { return xmp_namespace_prefix(uri.c_str(), nullptr); }

TEST(XMPJobMetaPrefixClash, ATakenPrefixLeavesEveryNamespaceOfTheTableRegistered) {
  ASSERT_TRUE(xmp_init());
  const std::vector<XMPJobMeta_Namespace>& rows = XMPJobMeta_Namespaces();
  std::size_t clash = rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (std::string(rows[i].prefix) == "zrBarcL") clash = i;
  ASSERT_LT(clash, rows.size() - 1);  // rows follow it
  XmpStringPtr got = xmp_string_new();
  ASSERT_TRUE(xmp_register_namespace("http://example.com/other-barcode-list/", "zrBarcL", got));
  xmp_string_free(got);

  XMPJobMeta first;
  EXPECT_EQ(first.GetErrorText(), "");
  for (const XMPJobMeta_Namespace& ns : rows) EXPECT_TRUE(Registered(ns.uri)) << ns.prefix;

  // The ticket writes and reads back.
  EXPECT_TRUE(first.WriteNrPages(3));
  XMPJobMeta second;
  ASSERT_TRUE(second.ParseFromBuffer(first.SerializeToString()));
  EXPECT_EQ(second.GetErrorText(), "");
  std::int32_t pages = 0;
  EXPECT_TRUE(second.ReadNrPages(pages));
  EXPECT_EQ(pages, 3);
}

}  // namespace

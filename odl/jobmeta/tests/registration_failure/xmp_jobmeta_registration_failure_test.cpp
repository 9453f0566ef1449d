// The toolkit refuses a namespace while the first object of the process registers the job
// ticket's namespaces: the toolkit's registration is wrapped at link time
// (-Wl,--wrap=xmp_register_namespace) so that it refuses the graphics-information schema as it
// refuses a bad prefix. The first object reports the toolkit's message, keeps a usable toolkit
// object, and the namespaces after the refused one stay unregistered for the life of the process;
// nothing tries again and no other object reports it.
#include <jobmeta/xmp_jobmeta.h>

#include <exempi/xmp.h>
#include <exempi/xmperrors.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
int g_calls = 0;        // registrations asked of the toolkit
std::string g_refused;  // the namespace the toolkit refuses
}  // namespace

extern "C" {
bool __real_xmp_register_namespace(const char* uri, const char* prefix, XmpStringPtr registered);
bool __wrap_xmp_register_namespace(const char* uri, const char* prefix, XmpStringPtr registered);
bool __wrap_xmp_register_namespace(const char* uri, const char* prefix, XmpStringPtr registered) {
  ++g_calls;
  // A prefix that is no XML name: the toolkit itself refuses it with its error.
  if (!g_refused.empty() && g_refused == uri) return __real_xmp_register_namespace(uri, "1bad", registered);
  return __real_xmp_register_namespace(uri, prefix, registered);
}
}

namespace {

bool Registered(const std::string& uri) { return xmp_namespace_prefix(uri.c_str(), nullptr); }

TEST(XMPJobMetaRegistrationFailure, FirstObjectReportsItAndTheLaterNamespacesStayUnregistered) {
  // Row 12 of the table is the graphics-information schema.
  const std::vector<XMPJobMeta_Namespace>& rows = XMPJobMeta_Namespaces();
  ASSERT_STREQ(rows[11].prefix, "zrGr");
  g_refused = rows[11].uri;

  XMPJobMeta first;
  // The registration stopped at the refused row: twelve asked, the toolkit's message reported.
  EXPECT_EQ(g_calls, 12);
  EXPECT_EQ(first.GetErrorText(), XMP_Error(XMPErr_BadXPath).what());
  EXPECT_GE(first.Slot(), 0);
  EXPECT_TRUE(first.HasMetadata());

  // The system's rows before are registered, the refused one and those after are not (the
  // standard namespaces the toolkit knows by itself).
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].uri.rfind(XMPJobMeta_NamespaceBase, 0) != 0) continue;
    EXPECT_EQ(Registered(rows[i].uri), i < 11) << rows[i].prefix;
  }

  // The object is usable: its next operation clears the message and writes a schema that was
  // registered; one of the unregistered schemas is the toolkit's error like any other.
  XMPDocumentIdentity identity;
  identity.documentID = "uuid:1";
  EXPECT_TRUE(first.WriteDocumentID(identity));
  EXPECT_EQ(first.GetErrorText(), "");
  EXPECT_NE(first.SerializeNoWrapper().find("<xmpMM:DocumentID>uuid:1</xmpMM:DocumentID>"), std::string::npos);
  EXPECT_FALSE(first.WriteNrPages(3));
  EXPECT_FALSE(first.GetErrorText().empty());

  // Nothing tries again: a second object asks for no registration and reports nothing.
  XMPJobMeta second;
  EXPECT_EQ(g_calls, 12);
  EXPECT_EQ(second.GetErrorText(), "");
  EXPECT_FALSE(Registered(rows[12].uri));
  // A parse does not report it either.
  ASSERT_TRUE(second.ParseFromBuffer(second.SerializeToString()));
  EXPECT_EQ(second.GetErrorText(), "");
}

}  // namespace

// The REST call base: server fail-over, downloads, the user-details call, conversions, time stamps.
#include "RestMethod.h"

#include <stdexcept>

#include "VelmoraLiveConnectAPI.h"
#include "cloud_test_fixture.h"

namespace {

using VelmoraLive::RestMethod;
using VelmoraLive::ServerEntry;
using VelmoraLive::Session;

// Sessions are built straight from a list of servers, without a login, so each test decides which
// addresses a call has to try.
class RestMethodTest : public qxtest::CloudTest {
 protected:
  std::unique_ptr<Session> MakeSession(const std::vector<ServerEntry>& servers) {
    return std::make_unique<Session>("alice", "secret", "QKV-CBVNEW", "m1", 3, servers);
  }
  // A server address where nothing listens.
  ServerEntry Dead() { return {"https://127.0.0.1:1", 0}; }
  ServerEntry Live() { return {server.baseUrl(), 0}; }
};

TEST_F(RestMethodTest, NullSessionThrows) {
  try {
    RestMethod m(nullptr);
    // FAIL() returns from the test body, so a constructor that does not throw is reported here.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not create the RestMethod object because the session was NULL");
  }
}

TEST_F(RestMethodTest, FailOverTriesEveryServerAndRemembersTheOneThatAnswered) {
  // The dead address stands ahead of the live one, so a call that gave up at the first failure
  // would find no answer.
  auto session = MakeSession({Dead(), Live()});
  VelmoraLive::UserDetailsRestMethod call(session.get());
  std::string answer = "before";
  ASSERT_TRUE(call.GetDetails(0, answer));
  EXPECT_NE(answer.find("<UserID>alice</UserID>"), std::string::npos);
  // The first argument picks the format: 0 asked for the XML resource above, 1 asks for the JSON
  // one. The live server sees one request for each.
  ASSERT_TRUE(call.GetDetails(1, answer));
  EXPECT_EQ(CountRequests("/3/User/DetailsXML\""), 1);
  EXPECT_EQ(CountRequests("/3/User/DetailsJSON\""), 1);

  auto deadOnly = MakeSession({Dead()});
  VelmoraLive::UserDetailsRestMethod failing(deadOnly.get());
  // A marker that must outlive the failed call, since the answer is written only on success.
  answer = "kept";
  EXPECT_FALSE(failing.GetDetails(0, answer));
  EXPECT_EQ(answer, "kept");
}

TEST_F(RestMethodTest, UnreadableServerAddressGivesNoClient) {
  // The bytes FF and FE never occur in UTF-8, so the address cannot be converted. No client is
  // made for it, and the call fails with nothing to try.
  auto session = MakeSession({{"https://\xff\xfe", 0}});
  VelmoraLive::UserDetailsRestMethod call(session.get());
  EXPECT_EQ(call.ClientCount(), 0u);
  std::string answer;
  EXPECT_FALSE(call.GetDetails(0, answer));
}

TEST_F(RestMethodTest, ProxyTextOfTheClients) {
  auto session = MakeSession({Live(), Dead()});
  session->SetProxy(VelmoraLive::ProxySettings("proxy.example", 0, "pu", "pp"));
  RestMethod bare(session.get());
  ASSERT_EQ(bare.ClientCount(), 2u);
  // Port 0 leaves the port off the text, and user and password do not appear in it.
  EXPECT_EQ(bare.Client(0).Proxy(), u"proxy.example");
  session->SetProxy(VelmoraLive::ProxySettings("proxy.example", 3128, nullptr, nullptr));
  RestMethod withPort(session.get());
  EXPECT_EQ(withPort.Client(1).Proxy(), u"proxy.example:3128");
}

TEST_F(RestMethodTest, ProxyCredentialsNeverReachTheLog) {
  ::setenv("VELMORALIVE_DEBUG", "4", 1);
  VelmoraLive_SetLogCallback(&qxtest::CollectLog);
  // Nothing listens on the proxy's port: the login finds no server.
  EXPECT_EQ(VelmoraLive_Init(store, "alice", "secret", server.baseUrl().c_str(), "QKV-CBVNEW", "127.0.0.1", 9,
                             "proxyuser", "proxy-secret", false, false),
            -9);
  // The request is not sent directly when the proxy cannot be reached.
  EXPECT_TRUE(server.Requests().empty());
  // Without a single log line the loop below would check nothing.
  ASSERT_FALSE(qxtest::CollectedLog().empty());
  for (const auto& l : qxtest::CollectedLog()) {
    EXPECT_EQ(l.text.find("proxy-secret"), std::string::npos) << l.text;
    EXPECT_EQ(l.text.find("secret"), std::string::npos) << l.text;
  }
}

TEST_F(RestMethodTest, RetriedDownloadStartsFromAnEmptySink) {
  // The first attempt breaks off after part of the body; the second one delivers it whole.
  ASSERT_TRUE(server.Configure(
      qxtest::ServiceJson(qxtest::StandardLibraries(), "[{\"op\": \"file\", \"kind\": \"short\", \"times\": 1}]")));
  auto session = MakeSession({Live()});
  RestMethod call(session.get());
  VelmoraLive::StringSink sink;
  ASSERT_TRUE(call.DownloadUrl(server.baseUrl() + "/files/a1.cxf.gz", &sink));
  std::string text;
  // Bytes left over from the broken attempt would stand in front of the whole body and spoil the
  // gzip stream.
  EXPECT_TRUE(VelmoraLive_GunzipString(sink.Data(), text));
  EXPECT_EQ(CountRequests("/files/a1.cxf.gz"), 2);
}

TEST(Utf8Test, ConversionsAreStrict) {
  std::u16string w;
  // The last four bytes are one character, U+1F3A8, which takes two UTF-16 units: D83C DFA8.
  EXPECT_TRUE(VelmoraLive::Utf8ToWide("gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\xA8", w));
  EXPECT_EQ(w, u"gr\u00fc\u00df \U0001F3A8");
  std::string back;
  EXPECT_TRUE(VelmoraLive::WideToUtf8(w, back));
  EXPECT_EQ(back, "gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\xA8");
  // In order: a byte UTF-8 never uses, a lead byte without its continuation, an overlong form of
  // "/", an encoded surrogate (U+D800), and a continuation byte without a lead.
  for (const char* bad : {"\xff", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "a\x80"}) {
    w = u"kept";
    EXPECT_FALSE(VelmoraLive::Utf8ToWide(bad, w)) << bad;
    EXPECT_EQ(w, u"kept");
  }
  // A high surrogate without its low half has no UTF-8 form.
  EXPECT_FALSE(VelmoraLive::WideToUtf8(std::u16string(1, char16_t(0xD800)), back));
  EXPECT_TRUE(VelmoraLive::Utf8ToWide("", w));
  EXPECT_EQ(w, u"");
}

TEST(IsoDateTest, Table) {
  // 0 stands both for the epoch itself and for a text that is refused, such as month 13 or a date
  // without a time. Fractions of a second are dropped: 23:59:59.5 on 29 February gives 1456790399,
  // one second before March begins.
  const std::pair<const char16_t*, int64_t> cases[] = {{u"2015-10-23T08:15:00.000Z", 1445588100},
                                                       {u"2015-10-23T08:15:00Z", 1445588100},
                                                       {u"1970-01-01T00:00:00Z", 0},
                                                       {u"2015-10-23", 0},
                                                       {u"2015-13-23T08:15:00Z", 0},
                                                       {u"garbage", 0},
                                                       {u"2016-02-29T23:59:59.5Z", 1456790399}};
  for (const auto& [text, value] : cases) EXPECT_EQ(VelmoraLive::ParseIsoDateTime(text), value);
}

}  // namespace

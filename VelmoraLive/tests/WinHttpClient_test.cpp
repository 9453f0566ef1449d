// The HTTPS client: form bodies, escaping, the sink protocol under every answer shape, ports.
#include "WinHttpClient.h"

#include "RestMethod.h"
#include "cloud_test_fixture.h"

namespace {

using VelmoraLive::WinHttpClient;
using VelmoraLive::WString;

std::u16string W(const std::string& s) {
  std::u16string w;
  VelmoraLive::Utf8ToWide(s, w);
  return w;
}

// Records every call the client makes on it.
struct RecordingSink : VelmoraLive::StringSink {
  std::vector<std::string> calls;
  std::size_t written = 0;
  int stopAfterWrites = -1;
  bool Begin(std::size_t total) override {
    calls.push_back("Begin(" + std::to_string(total) + ")");
    return StringSink::Begin(total);
  }
  void End(bool ok) override { calls.push_back(ok ? "End(true)" : "End(false)"); }
  bool Write(const char* b, std::size_t n) override {
    written += n;
    if (stopAfterWrites == 0) return false;
    if (stopAfterWrites > 0) --stopAfterWrites;
    return StringSink::Write(b, n);
  }
};

TEST(UrlEscapeTest, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"Xr4ilOzQ+PCOq3a/Q0qbuaQ==", "Xr4ilOzQ%2BPCOq3a/Q0qbuaQ=="},
      {"a b", "a%20b"},
      {"   ", "%20%20%20"},
      {"100%", "100%25"},
      {"x&Password=evil", "x%26Password=evil"},
      {"what?#frag", "what?%23frag"},
      {"\"<>{}|\\^~[]`", "%22%3C%3E%7B%7D%7C%5C%5E%7E%5B%5D%60"},
      {"line\nbreak\x01", "line%0Abreak%01"},
      {"gr\xC3\xBC\xC3\x9F", "gr%C3%BC%C3%9F"},
      {"", ""},
      {"plain-text_1.0", "plain-text_1.0"},
  };
  for (const auto& [in, out] : cases) {
    std::string escaped = "old";
    VelmoraLive::UrlEscape(in, escaped);
    EXPECT_EQ(escaped, out) << in;
  }
}

TEST(WinHttpClientTest, FindCapturesNeedsOneBlankOrTab) {
  struct Case {
    const char* headers;
    bool found;
    const char* value;
  };
  const Case cases[] = {{"HTTP/1.1 200 OK\r\nContent-Length: 120\r\n\r\n", true, "120"},
                        {"HTTP/1.1 200 OK\r\ncontent-length: 5\r\n", true, "5"},
                        {"Content-Length:\t7\r\n", true, "7"},
                        {"Content-Length:5\r\n", false, ""},
                        {"Content-Length:  5\r\n", false, ""},
                        {"X: y\r\n", false, ""}};
  for (const Case& c : cases) {
    std::vector<WString> out;
    EXPECT_EQ(WinHttpClient::FindCaptures(W(c.headers), u"Content-Length:[\t ]([0-9]+)", out), c.found) << c.headers;
    if (c.found) {
      EXPECT_EQ(out.front(), W(c.value));
    }
  }
}

TEST(WinHttpClientTest, PortAndSchemeFromTheUrl) {
  struct Case {
    const char* url;
    uint16_t port, expectedPort;
    bool secure;
  };
  const Case cases[] = {{"https://service.example", 0, 443, true},
                        {"http://service.example", 443, 443, false},
                        {"https://service.example:8443/path", 0, 8443, true},
                        {"https://service.example:8443", 443, 443, true}};
  for (const Case& c : cases) {
    WinHttpClient client(W(c.url), c.port);
    EXPECT_EQ(client.Port(), c.expectedPort) << c.url;
    EXPECT_EQ(client.Secure(), c.secure) << c.url;
    EXPECT_EQ(client.Host(), u"service.example");
  }
  WinHttpClient broken(u"not a url", 0);
  VelmoraLive::StringSink sink;
  EXPECT_FALSE(broken.Post(u"3/User/DetailsXML", u"POST", {}, &sink));
}

class WinHttpClientServerTest : public qxtest::CloudTest {};

TEST_F(WinHttpClientServerTest, FormFieldsGoOutSortedAndEscaped) {
  WinHttpClient client(W(server.baseUrl()), 0);
  VelmoraLive::FormFields fields;
  fields["UserID"] = "u s";
  fields["Password"] = "ab+/=";
  fields["ApplicationID"] = "a&b=c";
  fields["MachineID"] = "m";
  VelmoraLive::StringSink sink;
  ASSERT_TRUE(client.Post(u"3/Palette/ListXML/", u"POST", fields, &sink));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\"body\": \"ApplicationID=a%26b=c&MachineID=m&Password=ab%2B/=&UserID=u%20s\""),
            std::string::npos)
      << requests[0];
  EXPECT_NE(requests[0].find("\"user_agent\": \"VelmoraLive REST Client/1.0\""), std::string::npos);
  EXPECT_NE(requests[0].find("\"path\": \"/3/Palette/ListXML/\""), std::string::npos);
}

TEST_F(WinHttpClientServerTest, OverLongBodyOrProxyTextIsNeverSent) {
  WinHttpClient client(W(server.baseUrl()), 0);
  VelmoraLive::FormFields fields;
  fields["UserID"] = std::string(1100, 'x');
  VelmoraLive::StringSink sink;
  EXPECT_FALSE(client.Post(u"3/Palette/ListXML/", u"POST", fields, &sink));
  fields["UserID"] = std::string(1023 - 7, 'x');  // "UserID=" + value is exactly 1023 bytes
  EXPECT_TRUE(client.Post(u"3/Palette/ListXML/", u"POST", fields, &sink));
  EXPECT_EQ(server.Requests().size(), 1u);
  client.SetProxy(WString(260, u'p'), u"", u"");
  EXPECT_FALSE(client.Post(u"3/Palette/ListXML/", u"POST", fields, &sink));
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_FALSE(client.Post(u"3/Palette/ListXML/", u"POST", fields, nullptr));
  EXPECT_FALSE(client.Get(W(server.baseUrl() + "/files/a1.cxf.gz"), nullptr));
}

// Every shape of answer, for a form POST and a file GET: the calls the sink receives and the result.
TEST_F(WinHttpClientServerTest, SinkProtocolUnderEveryAnswer) {
  struct Case {
    const char* op;
    const char* fault;  // fault JSON fields, or "" for none
    bool result;
    const char* calls;  // "B" Begin, "W" some writes, "T" End(true), "F" End(false), "" none
  };
  const Case cases[] = {
      {"list", "", true, "BWT"},
      {"list", "\"kind\": \"status\", \"code\": 500", false, "BWT"},
      {"list", "\"kind\": \"short\"", false, "BWF"},
      {"list", "\"kind\": \"long\"", true, "BWT"},
      {"list", "\"kind\": \"chunked\"", false, ""},
      {"list", "\"kind\": \"no_length\"", false, ""},
      {"list", "\"kind\": \"empty\"", false, ""},
      {"list", "\"kind\": \"slow\", \"delay\": 0.05", true, "BWT"},
      {"file", "", true, "BWT"},
      {"file", "\"kind\": \"status\", \"code\": 404", false, "BWT"},
      {"file", "\"kind\": \"short\"", false, "BWF"},
      {"file", "\"kind\": \"chunked\"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.fault);
    const std::string faults =
        *c.fault ? std::string("[{\"op\": \"") + c.op + "\", " + c.fault + "}]" : std::string("[]");
    ASSERT_TRUE(server.Configure(qxtest::ServiceJson(qxtest::StandardLibraries(), faults)));
    WinHttpClient client(W(server.baseUrl()), 0);
    RecordingSink sink;
    bool result;
    if (std::string(c.op) == "list")
      result = client.Post(u"3/Palette/ListXML/", u"POST",
                           {{"UserID", "alice"}, {"Password", "Xr4ilOzQ4PCOq3aQ0qbuaQ=="}}, &sink);
    else
      result = client.Get(W(server.baseUrl() + "/files/a1.cxf.gz"), &sink);
    EXPECT_EQ(result, c.result);
    std::string shape;
    for (const std::string& call : sink.calls)
      shape += call.rfind("Begin", 0) == 0 ? "B" : call == "End(true)" ? "T" : "F";
    if (sink.written > 0) shape.insert(1, "W");
    EXPECT_EQ(shape, c.calls);
    if (!sink.calls.empty() && sink.calls.back() == "End(true)") {
      EXPECT_EQ(sink.calls.front(), "Begin(" + std::to_string(sink.Data().size()) + ")");
    }
  }
}

TEST_F(WinHttpClientServerTest, ProgressCallbackStopsTheTransfer) {
  static int calls;
  calls = 0;
  auto stop = [](uint32_t value, const char* text) -> int32_t {
    ++calls;
    EXPECT_EQ(value, 42u);
    EXPECT_STREQ(text, "");
    return 1;
  };
  WinHttpClient client(W(server.baseUrl()), 0);
  StringSinkWithProgress sink(stop, 42);
  EXPECT_FALSE(client.Get(W(server.baseUrl() + "/files/a1.cxf.gz"), &sink));
  EXPECT_EQ(calls, 1);
}

TEST(StringSinkTest, RefusesBodiesOverItsLimitAndStartsAfresh) {
  VelmoraLive::StringSink sink(100);
  EXPECT_FALSE(sink.Begin(101));
  ASSERT_TRUE(sink.Begin(10));
  ASSERT_TRUE(sink.Write("abc", 3));
  ASSERT_TRUE(sink.Begin(10));
  EXPECT_EQ(sink.Data(), "");
  EXPECT_FALSE(sink.Write(std::string(101, 'x').data(), 101));
}

}  // namespace

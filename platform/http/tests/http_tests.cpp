// Tests of the HTTPS transport against the loopback service over real TLS.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "cloud_server.h"
#include "platform/http/http.h"

namespace {

// Keeps what the transport delivers. A status of -1 means Headers was never called, which differs
// from the 0 that libcurl gives when there was no answer.
struct Collector : qxhttp::Receiver {
  long status = -1;
  std::string headers, body;
  int headerCalls = 0;
  std::size_t largestPiece = 0;
  std::size_t stopAfter = 0;  // bytes; 0 = never stop
  bool Headers(long s, const std::string& raw) override {
    ++headerCalls;
    status = s;
    headers = raw;
    return true;
  }
  bool Body(const char* d, std::size_t n) override {
    body.append(d, n);
    largestPiece = std::max(largestPiece, n);
    // The piece is appended before the check, so body can end up longer than stopAfter. With 1,
    // the first piece that is not empty is kept and ends the transfer.
    return stopAfter == 0 || body.size() < stopAfter;
  }
};

// mkdtemp replaces the six X's in place, so it needs the string's own buffer. The result is empty
// when no folder could be made.
std::string MakeTemp(const char* tag) {
  std::string t = std::string(QX_TEST_TMP_DIR) + "/" + tag + "XXXXXX";
  return ::mkdtemp(t.data()) ? t : std::string();
}

// Each test starts its own server, so it can choose the server's arguments. The CA setting belongs
// to the whole process; StartServer points it at the new server's CA, replacing whatever an
// earlier test left.
class HttpTest : public ::testing::Test {
 protected:
  void StartServer(const std::vector<std::string>& extra = {}) {
    std::string error;
    ASSERT_TRUE(server.Start(MakeTemp("http"), ::qx_test::Join(QX_TESTDATA_DIR, "/cxf3"), &error, extra)) << error;
    qxhttp::SetExtraCaFile(server.caFile());
  }
  qxhttp::Request Get(const std::string& path) {
    qxhttp::Request r;
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(qxhttp::SplitUrl(server.baseUrl() + path, r.url));
    r.timeouts.connectMs = 20000;
    r.timeouts.receiveMs = 20000;
    return r;
  }
  qxtest::CloudServer server;
};

TEST(HttpUrl, SplitTable) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
    const char* target;
  };
  // The first four rows are accepted; the others are refused for their scheme, user name, port, a
  // forbidden character, an empty host or a missing scheme.
  const Case cases[] = {
      {"https://example.com", true, "example.com", 443, "/"},
      {"HTTPS://example.com:8443/a/b?x=1#frag", true, "example.com", 8443, "/a/b?x=1"},
      {"http://example.com/f.gz", true, "example.com", 80, "/f.gz"},
      {"http://[::1]:81/x", true, "::1", 81, "/x"},
      {"ftp://example.com/", false, "", 0, ""},
      {"file:///etc/passwd", false, "", 0, ""},
      {"https://user:pw@example.com/", false, "", 0, ""},
      {"https://example.com:0/", false, "", 0, ""},
      {"https://example.com:70000/", false, "", 0, ""},
      {"https://example.com:/", false, "", 0, ""},
      {"https://exa mple.com/", false, "", 0, ""},
      {"https://example.com/a\nb", false, "", 0, ""},
      {"https:///path", false, "", 0, ""},
      {"example.com/path", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    qxhttp::Url u;
    EXPECT_EQ(qxhttp::SplitUrl(c.url, u), c.ok) << c.url;
    // A refused URL leaves u as it was, so there are no parts to compare.
    if (!c.ok) continue;
    EXPECT_EQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.port, c.port) << c.url;
    EXPECT_EQ(u.target, c.target) << c.url;
  }
  qxhttp::Url u;
  // At 1120 characters the URL is below the limit for the whole text. Its target of 1101 is what
  // exceeds the 1023 allowed.
  EXPECT_FALSE(qxhttp::SplitUrl("https://example.com/" + std::string(1100, 'a'), u));
}

TEST_F(HttpTest, FetchesOverVerifiedTlsInPieces) {
  StartServer();
  Collector c;
  qxhttp::Result r = qxhttp::Perform(Get("/files/extensions.cxf.gz"), c);
  ASSERT_TRUE(r.complete) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(c.headerCalls, 1);
  // The match includes the line end, so it also shows that the header block reaches the receiver
  // raw, and that the announced length equals the bytes delivered.
  EXPECT_NE(c.headers.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"), std::string::npos)
      << c.headers;
  ASSERT_GT(c.body.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(c.body[0]), 0x1f);  // gzip
  // The request leaves maxPiece at its default, so this checks the default piece size.
  EXPECT_LE(c.largestPiece, 5120u);
}

TEST_F(HttpTest, CertificateChecksAreNeverRelaxed) {
  StartServer();
  Collector c;
  // Has to follow StartServer, which sets the test CA. Setting an empty path, unlike never setting
  // one, also keeps QX_HTTP_CA_FILE from supplying a CA.
  qxhttp::SetExtraCaFile("");  // the test CA is not among the system's roots
  qxhttp::Result r = qxhttp::Perform(Get("/files/extensions.cxf.gz"), c);
  EXPECT_FALSE(r.complete);
  // Without Debian's bundle (package ca-certificates) the client says so instead.
  ASSERT_EQ(r.error.find("the system's CA bundle is missing"), std::string::npos) << r.error;
  EXPECT_EQ(r.failure, qxhttp::Failure::kCertificateNotTrusted) << r.error;
  // The handshake fails before any HTTP is exchanged, so the receiver must not have been called at
  // all.
  EXPECT_EQ(c.headerCalls, 0);
  EXPECT_TRUE(c.body.empty());
}

// Without the system's bundle of trusted roots nothing is sent: the failure names the bundle
// and its package, and an extra CA file still works alone.
TEST_F(HttpTest, AMissingSystemBundleIsNamed) {
  StartServer();
  // The folder has just been created and is empty, so the bundle's path names a file that does not
  // exist.
  qxhttp::SetSystemCaBundleForTests(MakeTemp("bundle") + "/ca-certificates.crt");
  qxhttp::SetExtraCaFile("");
  Collector c;
  const qxhttp::Result r = qxhttp::Perform(Get("/files/extensions.cxf.gz"), c);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.failure, qxhttp::Failure::kCaFileUnreadable);
  EXPECT_NE(r.error.find("the system's CA bundle is missing"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("ca-certificates"), std::string::npos) << r.error;
  EXPECT_EQ(c.headerCalls, 0);
  qxhttp::SetExtraCaFile(server.caFile());
  Collector d;
  const qxhttp::Result ok = qxhttp::Perform(Get("/files/extensions.cxf.gz"), d);
  // Restored before the last checks, so that later tests in this process see the real bundle
  // again. The checks above do not end the test when they fail, so this line is reached either
  // way.
  qxhttp::SetSystemCaBundleForTests("");
  EXPECT_TRUE(ok.complete) << ok.error;
  EXPECT_EQ(d.status, 200);
}

// Each way of not reaching the service is told apart, in words a user reads.
TEST_F(HttpTest, FailuresSayWhatFailed) {
  StartServer();
  // This file can be read but holds no certificate, so the failure comes from libcurl loading it
  // and not from a missing file.
  const std::string garbage = MakeTemp("ca") + "/garbage.pem";
  {
    std::FILE* f = std::fopen(garbage.c_str(), "w");
    std::fputs("not a certificate\n", f);
    std::fclose(f);
  }
  struct Case {
    const char* what;
    std::string url, caFile;
    qxhttp::Failure failure;
    const char* words;
  };
  // In the last row the server expects a TLS handshake and gets a plain request, so the connection
  // ends without an HTTP answer.
  const Case cases[] = {
      {"closed port", "https://127.0.0.1:1/", server.caFile(), qxhttp::Failure::kConnectionRefused,
       "connection refused"},
      {"CA file of garbage", server.baseUrl() + "/", garbage, qxhttp::Failure::kCaFileUnreadable, "CA file unreadable"},
      {"plain http to a TLS port", "http://127.0.0.1:" + std::to_string(server.port()) + "/", server.caFile(),
       qxhttp::Failure::kCutShort, "answer cut short"},
  };
  for (const Case& k : cases) {
    // Set anew for each row, because the setting is global and the garbage file would otherwise
    // still apply to the row after it.
    qxhttp::SetExtraCaFile(k.caFile);
    qxhttp::Request request;
    ASSERT_TRUE(qxhttp::SplitUrl(k.url, request.url)) << k.what;
    request.timeouts.connectMs = 20000;
    Collector c;
    const qxhttp::Result r = qxhttp::Perform(request, c);
    EXPECT_FALSE(r.complete) << k.what;
    EXPECT_EQ(r.failure, k.failure) << k.what << ": " << r.error;
    EXPECT_STREQ(qxhttp::FailureWords(r.failure), k.words) << k.what;
  }
  // The host is empty, so Perform returns before it touches the network or the CA file left by the
  // loop.
  qxhttp::Request bad;  // no URL at all
  Collector c;
  EXPECT_EQ(qxhttp::Perform(bad, c).failure, qxhttp::Failure::kMalformedUrl);
}

TEST_F(HttpTest, HostNameMustMatchTheCertificate) {
  // The certificate still comes from the trusted test CA, but names another host than the one in
  // the base URL. Only the host name check can refuse it.
  StartServer({"--names", "DNS:elsewhere.invalid"});
  Collector c;
  qxhttp::Result r = qxhttp::Perform(Get("/files/extensions.cxf.gz"), c);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.failure, qxhttp::Failure::kCertificateNotTrusted) << r.error;
  EXPECT_EQ(c.headerCalls, 0);
}

TEST_F(HttpTest, PostSendsBodyAndHeaders) {
  StartServer();
  qxhttp::Request r = Get("/3/Palette/ListXML/");
  r.method = "POST";
  r.body = "ApplicationID=x&UserID=u";
  r.userAgent = "Agent/1.0";
  r.headers.push_back("Content-Type: application/x-www-form-urlencoded");
  Collector c;
  qxhttp::Result res = qxhttp::Perform(r, c);
  ASSERT_TRUE(res.complete) << res.error;
  EXPECT_NE(c.body.find("<PaletteList>"), std::string::npos);
  const auto lines = server.Requests();
  // One line means that the POST reached the service once. ASSERT, because the checks below read
  // lines[0].
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"body\": \"ApplicationID=x&UserID=u\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"user_agent\": \"Agent/1.0\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("application/x-www-form-urlencoded"), std::string::npos) << lines[0];
}

// The shapes of broken answers as the transport reports them; the client decides what they mean.
TEST_F(HttpTest, BrokenAnswersTable) {
  StartServer();
  struct Case {
    const char* kind;
    bool complete;
    long status;
  };
  const Case cases[] = {
      {"short", false, 200},  // closed before the announced length
      {"long", true, 200},    // what lies beyond the announced length is not taken
      {"status", true, 404},  // an error page is still a complete answer
      {"chunked", true, 200}, {"slow", true, 200},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(
        server.Configure(std::string("{\"faults\":[{\"op\":\"file\",\"kind\":\"") + k.kind + "\",\"delay\":0.05}]}"));
    Collector c;
    qxhttp::Result r = qxhttp::Perform(Get("/files/extensions.cxf.gz"), c);
    EXPECT_EQ(r.complete, k.complete) << k.kind << ": " << r.error;
    // The only incomplete row is the short answer, so the expected failure follows from complete.
    // Even there the status is 200, since the status line came before the connection closed.
    EXPECT_EQ(r.failure, k.complete ? qxhttp::Failure::kNone : qxhttp::Failure::kCutShort) << k.kind << ": " << r.error;
    EXPECT_EQ(r.status, k.status) << k.kind;
    if (std::string(k.kind) == "long") {
      // The receiver got as many bytes as the header announced, although the server sent more.
      EXPECT_NE(c.headers.find("Content-Length: " + std::to_string(c.body.size())), std::string::npos);
    }
  }
}

TEST_F(HttpTest, RedirectsAreFollowedButNeverFromHttpsToHttp) {
  StartServer();
  struct Case {
    const char* location;
    bool complete;
    long status;
  };
  // The http and file targets are refused by the protocols allowed for redirects, before any
  // connection to them. Their status column is not compared.
  const Case cases[] = {{"/files/extensions.cxf.gz", true, 200},
                        {"http://127.0.0.1:9/files/x.cxf.gz", false, 0},
                        {"file:///etc/passwd", false, 0}};
  for (const Case& c : cases) {
    // Only the first request is redirected; the one it leads to is answered.
    ASSERT_TRUE(server.Configure(std::string("{\"faults\":[{\"op\":\"file\",\"kind\":\"redirect\",\"times\":1,"
                                             "\"location\":\"") +
                                 c.location + "\"}]}"));
    Collector col;
    qxhttp::Result r = qxhttp::Perform(Get("/files/extensions.cxf.gz"), col);
    EXPECT_EQ(r.complete, c.complete) << c.location << ": " << r.error;
    if (c.complete) {
      EXPECT_EQ(r.status, c.status);
      // rfind with position 0 tests for a prefix. The block must start with the final answer's
      // status line, which shows that OnHeader dropped the redirect's own headers.
      EXPECT_EQ(col.headers.rfind("HTTP/1.1 200", 0), 0u) << col.headers;
    }
  }
}

TEST_F(HttpTest, ReceiverStopsTheTransfer) {
  StartServer();
  Collector c;
  c.stopAfter = 1;
  qxhttp::Result r = qxhttp::Perform(Get("/files/extensions.cxf.gz"), c);
  EXPECT_FALSE(r.complete);
  // Tells a refusal by the receiver from a failure of the network; both leave complete false.
  EXPECT_TRUE(r.stopped);
}

TEST_F(HttpTest, StalledAnswerFailsAfterTheReceiveLimit) {
  StartServer();
  ASSERT_TRUE(server.Configure("{\"faults\":[{\"op\":\"file\",\"kind\":\"hang\",\"delay\":30}]}"));
  qxhttp::Request r = Get("/files/extensions.cxf.gz");
  // Perform takes the larger of the send and receive limits, so the default send limit has a part
  // in how long this test waits. The server hangs for 30 seconds.
  r.timeouts.receiveMs = 1000;
  Collector c;
  qxhttp::Result res = qxhttp::Perform(r, c);
  EXPECT_FALSE(res.complete);
}

TEST_F(HttpTest, EnvironmentProxyIsIgnoredAndGivenProxyIsUsed) {
  StartServer();
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  Collector c;
  // If the variables were honoured, this request would go to port 9 and fail. They stay set for
  // the rest of the process, so later tests also depend on Perform naming its proxy itself.
  qxhttp::Result r = qxhttp::Perform(Get("/files/extensions.cxf.gz"), c);
  EXPECT_TRUE(r.complete) << r.error;
  qxhttp::Request viaProxy = Get("/files/extensions.cxf.gz");
  viaProxy.proxy.server = "127.0.0.1:9";  // nothing listens there
  viaProxy.proxy.user = "proxyuser";
  viaProxy.proxy.password = "proxy-secret";
  Collector d;
  qxhttp::Result p = qxhttp::Perform(viaProxy, d);
  EXPECT_FALSE(p.complete);
  // The error text comes from libcurl and may be shown or logged, so it must not repeat the
  // password.
  EXPECT_EQ(p.error.find("proxy-secret"), std::string::npos);
}

TEST_F(HttpTest, CacheKeepsOneConnectionForTheSessionsCalls) {
  StartServer();
  qxhttp::ConnectionCache cache;
  qxhttp::Request post = Get("/3/Palette/ListXML/");
  post.method = "POST";
  post.body = "ApplicationID=x&UserID=u";
  // GET and POST alternate, so the connection has to be reused across a change of method as well
  // as for a repeated call.
  const qxhttp::Request calls[] = {Get("/files/extensions.cxf.gz"), post, Get("/files/extensions.cxf.gz"), post};
  std::string firstBody;
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    Collector c;
    qxhttp::Result r = qxhttp::Perform(calls[i], c, &cache);
    ASSERT_TRUE(r.complete) << i << ": " << r.error;
    EXPECT_EQ(r.status, 200) << i;
    // Only the first call may connect: the counts for the four calls are 1, 0, 0, 0.
    EXPECT_EQ(r.newConnections, i == 0 ? 1 : 0) << i;
    if (i == 0) firstBody = c.body;
    if (i == 2) {
      // The third call repeats the first, so its body must be the same; bytes left over from the
      // POST between them would show here.
      EXPECT_EQ(c.body, firstBody);
    }
  }
  // Without a cache every call has a connection of its own.
  for (int i = 0; i < 2; ++i) {
    Collector c;
    qxhttp::Result r = qxhttp::Perform(Get("/files/extensions.cxf.gz"), c);
    ASSERT_TRUE(r.complete) << r.error;
    EXPECT_EQ(r.newConnections, 1);
  }
}

TEST_F(HttpTest, CachedConnectionNeverSkipsCertificateChecks) {
  StartServer();
  qxhttp::ConnectionCache cache;
  Collector first;
  ASSERT_TRUE(qxhttp::Perform(Get("/files/extensions.cxf.gz"), first, &cache).complete);
  // Once the test CA is no longer trusted, the open connection and the kept TLS session must not
  // let a request through.
  qxhttp::SetExtraCaFile("");
  Collector refused;
  // The CA file is part of what libcurl compares before it reuses a connection, so this call needs
  // a new handshake, which then fails.
  qxhttp::Result r = qxhttp::Perform(Get("/files/extensions.cxf.gz"), refused, &cache);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(refused.headerCalls, 0);
  EXPECT_TRUE(refused.body.empty());
  qxhttp::SetExtraCaFile(server.caFile());
  Collector again;
  // The refused attempt must not spoil the cache: with the CA trusted again, the same cache serves
  // the request.
  EXPECT_TRUE(qxhttp::Perform(Get("/files/extensions.cxf.gz"), again, &cache).complete);
  EXPECT_EQ(again.body, first.body);
}

// A call that ended early or on a broken answer leaves nothing behind for the next call.
TEST_F(HttpTest, CachedConnectionAfterBrokenOrStoppedAnswer) {
  StartServer();
  qxhttp::ConnectionCache cache;
  Collector whole;
  ASSERT_TRUE(qxhttp::Perform(Get("/files/extensions.cxf.gz"), whole, &cache).complete);
  // "stop" is not a fault of the server: there the receiver ends the call early. The other kinds
  // are set up at the server.
  const char* faults[] = {"stop", "short", "long", "status", "chunked"};
  for (const char* kind : faults) {
    Collector c;
    if (std::string(kind) == "stop") {
      c.stopAfter = 1;
    } else {
      ASSERT_TRUE(
          server.Configure(std::string("{\"faults\":[{\"op\":\"file\",\"kind\":\"") + kind + "\",\"times\":1}]}"));
    }
    // The result is ignored because it depends on the kind: "long", for example, completes and
    // "short" does not. What counts is the call after it, which the fault no longer touches.
    qxhttp::Perform(Get("/files/extensions.cxf.gz"), c, &cache);
    Collector next;
    qxhttp::Result r = qxhttp::Perform(Get("/files/extensions.cxf.gz"), next, &cache);
    ASSERT_TRUE(r.complete) << kind << ": " << r.error;
    EXPECT_EQ(r.status, 200) << kind;
    // Surplus bytes of the "long" answer, or the unread rest of a stopped one, would corrupt this
    // body if their connection were used again.
    EXPECT_EQ(next.body, whole.body) << kind;
  }
}

}  // namespace

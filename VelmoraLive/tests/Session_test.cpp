// The session record, the password digest and Base64.
#include "Session.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using VelmoraLive::Session;

TEST(SessionTest, DigestIsBase64OfMd5) {
  // Letter case changes the digest, and a password outside ASCII is hashed as its UTF-8 bytes.
  const std::pair<const char*, const char*> cases[] = {{"secret", "Xr3iwEcK8GOQv6kT6hwscZ=="},
                                                       {"Secret", "HmlHrH+zqVKalybraSyMxQ=="},
                                                       {"p\xC3\xA4sswort", "gsgeEgjvKHQW8j4PFefi7Q=="}};
  for (const auto& [password, digest] : cases) {
    Session s("u", password, "app", "m", 3, {});
    EXPECT_EQ(s.passwordDigest, digest) << password;
    // An MD5 digest has 16 bytes: five groups of three give 20 characters, and the last byte gives
    // 4 more with its "==".
    EXPECT_EQ(s.passwordDigest.size(), 24u);
  }
  Session none("u", nullptr, "app", "m", 3, {{"https://a", 443}});
  EXPECT_EQ(none.passwordDigest, "");
  Session empty("u", "", "app", "m", 3, {});
  EXPECT_EQ(empty.passwordDigest, "");
  EXPECT_EQ(none.servers.size(), 1u);
  // The proxy stays off until SetProxy is called.
  EXPECT_FALSE(none.proxyOn);
}

TEST(SessionTest, ProxySettings) {
  Session s("u", "p", "app", "m", 3, {});
  s.SetProxy(VelmoraLive::ProxySettings("proxy.example", 8080, nullptr, nullptr));
  EXPECT_TRUE(s.proxyOn);
  EXPECT_EQ(s.proxyHost, "proxy.example");
  EXPECT_EQ(s.proxyPort, 8080);
  EXPECT_EQ(s.proxyUser, "");
  EXPECT_EQ(s.proxyPassword, "");
}

TEST(SessionTest, Md5DigestRefusesSmallBuffersUntouched) {
  char buffer[33];
  // The fill shows whether a refused call wrote to the start of the buffer, and makes strlen below
  // depend on the terminator being written.
  std::memset(buffer, 'z', sizeof buffer);
  // 33 bytes is the least size accepted here, although the digest text takes only 24 and its
  // terminator; 32 is refused.
  EXPECT_EQ(VelmoraLive::Md5Digest(reinterpret_cast<const unsigned char*>("x"), 1, buffer, 32), nullptr);
  EXPECT_EQ(buffer[0], 'z');
  // A length of zero and a null input are refused even when the buffer is large enough.
  EXPECT_EQ(VelmoraLive::Md5Digest(reinterpret_cast<const unsigned char*>("x"), 0, buffer, 33), nullptr);
  EXPECT_EQ(VelmoraLive::Md5Digest(nullptr, 1, buffer, 33), nullptr);
  EXPECT_NE(VelmoraLive::Md5Digest(reinterpret_cast<const unsigned char*>("x"), 1, buffer, 33), nullptr);
  EXPECT_EQ(std::strlen(buffer), 24u);
}

TEST(SessionTest, Base64Vectors) {
  // The lengths cover each remainder of three, so no, one and two padding characters occur. The
  // last entry reaches the end of the alphabet: FB FF splits into 62, 63 and 60, which are "+",
  // "/" and "8".
  const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"},
                                                       {"\xfb\xff", "+/8="}};
  for (const auto& [in, out] : cases) {
    // Old content must be replaced, not added to.
    std::string text = "old";
    EXPECT_TRUE(VelmoraLive::Base64Encode(reinterpret_cast<const unsigned char*>(in), unsigned(std::strlen(in)), text));
    EXPECT_EQ(text, out);
  }
}

}  // namespace

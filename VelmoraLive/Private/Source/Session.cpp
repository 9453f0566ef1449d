/*
 * Holds what one login needs for its requests: identity, password digest, server list, proxy
 * settings and a shared connection cache. The constructor turns the password into text through
 * Md5Digest, which in turn uses Base64Encode, and keeps only that digest. RestMethod later reads
 * these fields to set up its clients and fill its standard fields.
 */
#include "Session.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "platform/http/http.h"

namespace VelmoraLive {

// Null user or password pointers become empty strings, which RestMethod treats as not given.
ProxySettings::ProxySettings(const std::string& h, uint16_t p, const char* u, const char* pw)
    : host(h), user(u ? u : ""), password(pw ? pw : ""), port(p) {}

Session::Session(const std::string& user, const char* password, const std::string& application,
                 const std::string& machine, int version, const std::vector<ServerEntry>& list)
    : userId(user),
      applicationId(application),
      machineId(machine),
      apiVersion(version),
      servers(list),
      connections(std::make_unique<qxhttp::ConnectionCache>()) {
  // A null or empty password leaves the digest empty, since Md5Digest refuses a count of 0.
  if (password) {
    char buffer[64];
    if (Md5Digest(reinterpret_cast<const unsigned char*>(password), int(std::strlen(password)), buffer, sizeof buffer))
      passwordDigest = buffer;
  }
}

Session::~Session() {
  // The digest and the proxy password do not outlive the session in freed memory.
  std::fill(passwordDigest.begin(), passwordDigest.end(), '\0');
  std::fill(proxyPassword.begin(), proxyPassword.end(), '\0');
}

void Session::SetProxy(const ProxySettings& s) {
  proxyHost = s.host;
  proxyUser = s.user;
  proxyPassword = s.password;
  proxyPort = s.port;
  // RestMethod ignores the proxy fields until this flag is set.
  proxyOn = true;
}

bool Base64Encode(const unsigned char* bytes, unsigned count, std::string& text) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  text.clear();
  // Each started group of three bytes gives four characters, so a 16-byte digest takes 24.
  text.reserve((count + 2) / 3 * 4);
  for (unsigned i = 0; i < count; i += 3) {
    const unsigned b0 = bytes[i];
    // Bytes missing from the last group count as 0 and their characters become '=': the single
    // byte "M" gives "TQ==".
    const unsigned b1 = i + 1 < count ? bytes[i + 1] : 0;
    const unsigned b2 = i + 2 < count ? bytes[i + 2] : 0;
    const unsigned v = (b0 << 16) | (b1 << 8) | b2;
    text += kAlphabet[(v >> 18) & 63];
    text += kAlphabet[(v >> 12) & 63];
    text += i + 1 < count ? kAlphabet[(v >> 6) & 63] : '=';
    text += i + 2 < count ? kAlphabet[v & 63] : '=';
  }
  return true;
}

// Writes the digest as Base64 text, not hexadecimal. Returns the caller's buffer, or null, with
// the buffer untouched, for bad arguments or a failed digest.
char* Md5Digest(const unsigned char* bytes, int count, char* buffer, unsigned bufferSize) {
  if (!buffer || bufferSize <= 32 || !bytes || count <= 0) return nullptr;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes, std::size_t(count), digest, &length, EVP_md5(), nullptr) != 1 || length != 16) return nullptr;
  std::string text;
  Base64Encode(digest, 16, text);
  // Clearing the whole buffer first supplies the closing zero, as the copy below moves only the 24
  // characters.
  std::memset(buffer, 0, bufferSize);
  std::memcpy(buffer, text.data(), text.size());
  return buffer;
}

}  // namespace VelmoraLive

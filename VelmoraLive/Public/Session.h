// The session with the colour-standards service: who asks (user id and the digest of the
// password), from which application and machine, in which interface version, at which
// servers and through which proxy. The password itself never enters the record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qxhttp {
class ConnectionCache;
}

namespace VelmoraLive {

struct ServerEntry {
  std::string URL;    // UTF-8, scheme and host
  uint16_t port = 0;  // 0 = the URL's own port
};

struct ProxySettings {
  ProxySettings() = default;
  ProxySettings(const std::string& host, uint16_t port, const char* user, const char* password);
  std::string host;
  std::string user;
  std::string password;
  uint16_t port = 0;
};

class Session {
 public:
  Session(const std::string& userId, const char* password, const std::string& applicationId,
          const std::string& machineId, int apiVersion, const std::vector<ServerEntry>& servers);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void SetProxy(const ProxySettings& settings);

  std::string userId;
  std::string passwordDigest;  // Base64 of the MD5 digest of the password; "" without one
  std::string applicationId;
  std::string machineId;
  int apiVersion = 0;
  std::vector<ServerEntry> servers;
  std::string proxyHost;
  std::string proxyUser;
  std::string proxyPassword;  // kept as given: it must reach the proxy; never logged
  uint16_t proxyPort = 0;
  bool proxyOn = false;
  // Connections the session's calls leave open for its next calls to the same server: a sync
  // then pays one TLS handshake per server instead of one per call.
  std::unique_ptr<qxhttp::ConnectionCache> connections;
};

// Writes the Base64 text of the MD5 digest of the bytes (24 characters, zero-terminated) into
// buffer. Null (buffer untouched) when the buffer is null or holds 32 bytes or less, the bytes
// are null or count is 0, or the digest cannot be made.
char* Md5Digest(const unsigned char* bytes, int count, char* buffer, unsigned bufferSize);
// Standard Base64 (RFC 4648) with padding, no line breaks. Always true.
bool Base64Encode(const unsigned char* bytes, unsigned count, std::string& text);

}  // namespace VelmoraLive

// The transport of the cloud client: one HTTPS client per server of the colour-standards
// service, the sinks that receive answer bodies, and the escaping of form values.
//
// Every call is synchronous on the calling thread; nothing is logged and nothing is thrown:
// every failure is a false result. Certificates and host names are always verified (the
// platform's HTTPS layer, platform/http, may trust one extra CA file by setting).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "VelmoraLiveLimits.h"

namespace qxhttp {
class ConnectionCache;
}

namespace VelmoraLive {

// Wide text of the client's interfaces: UTF-16.
using WString = std::u16string;

class noncopyable {
 public:
  noncopyable() = default;
  virtual ~noncopyable() = default;
  noncopyable(const noncopyable&) = delete;
  noncopyable& operator=(const noncopyable&) = delete;
};

// Receiver of one answer body. Begin is called at most once per request and is then always
// followed by exactly one End; Write is called only between them.
class Sink {
 public:
  virtual bool Begin(std::size_t total) = 0;                     // false refuses the body
  virtual void End(bool ok) = 0;                                 // ok: the whole body was taken
  virtual bool Write(const char* bytes, std::size_t count) = 0;  // false stops the transfer
  virtual ~Sink() = default;
};

// Collects the body in memory. Begin starts the body afresh (so a retried request never
// appends to what a failed attempt left) and refuses a body above the sink's limit.
class StringSink : public Sink {
 public:
  static constexpr std::size_t kDefaultLimit = kMaxPackedBytes;
  explicit StringSink(std::size_t limit = kDefaultLimit) : limit_(limit) {}
  bool Begin(std::size_t total) override;
  void End(bool ok) override;
  bool Write(const char* bytes, std::size_t count) override;
  const std::string& Data() const { return data_; }
  std::string& Data() { return data_; }

 protected:
  std::string data_;
  std::size_t limit_;
};

// Progress callback of the library download: a percentage and a text in, non-zero = stop.
using ProgressCallback = int32_t (*)(uint32_t percent, const char* text);

// Escapes one form value (application/x-www-form-urlencoded): every byte other than letters,
// digits and - _ . / ! * ' ( ) , ; : @ $ = ? becomes %XX, so blanks, the unsafe marks
// (" < > # { } | \ ^ ~ [ ] `), "%", "+" (as %2B), "&", control and non-ASCII bytes are escaped;
// "&" too, so that a value can never add or split a field. "/", "=" and "?" stay as they are.
void UrlEscape(const std::string& value, std::string& escaped);

// Ordered form fields: the body lists them in ascending byte order of their names.
using FormFields = std::map<std::string, std::string>;

class WinHttpClient : public noncopyable {
 public:
  // A port of 0 means the URL's own port (the scheme's default when it names none).
  WinHttpClient(const WString& serverUrl, uint16_t port);
  ~WinHttpClient() override;

  void SetProxy(const WString& proxy, const WString& user, const WString& password);
  // The session's open connections, used by every call of this client; null: a connection per call.
  void SetConnections(qxhttp::ConnectionCache* connections) { connections_ = connections; }

  // POST (or another verb) of a form to path below the server's root. True only when the
  // whole announced body arrived, the sink took it and the status was 200. A body over
  // kMaxFormBody bytes or a proxy text over kMaxProxyText characters is refused: nothing is sent.
  bool Post(const WString& path, const WString& verb, const FormFields& fields, Sink* sink);
  // GET of any http or https URL. True only on status 200 with the whole announced body.
  bool Get(const WString& url, Sink* sink);

  // Capture group 1 of every match of pattern (ECMAScript, letter case ignored) in text.
  static bool FindCaptures(const WString& text, const WString& pattern, std::vector<WString>& out);

  const WString& Host() const { return host_; }
  uint16_t Port() const { return port_; }
  bool Secure() const { return secure_; }
  const WString& Proxy() const { return proxy_; }

 private:
  bool Exchange(const std::string& method, const std::string& url, const std::string& body, bool form, Sink* sink,
                long connectMs, long receiveMs);

  WString userAgent_;
  bool session_ = false;
  WString host_;
  bool secure_ = false;
  uint16_t port_ = 0;
  bool urlOk_ = false;
  WString proxy_, proxyUser_, proxyPassword_;
  qxhttp::ConnectionCache* connections_ = nullptr;
};

}  // namespace VelmoraLive

// A StringSink that reports a fixed percentage after every piece; a non-zero answer stops.
class StringSinkWithProgress : public VelmoraLive::StringSink {
 public:
  StringSinkWithProgress(VelmoraLive::ProgressCallback callback, int32_t value, std::size_t limit = kDefaultLimit)
      : StringSink(limit), callback_(callback), value_(value) {}
  bool Write(const char* bytes, std::size_t count) override;

 private:
  VelmoraLive::ProgressCallback callback_;
  int32_t value_;
};

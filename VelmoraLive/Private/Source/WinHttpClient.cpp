// The HTTPS client of the cloud client over the platform's HTTPS layer (platform/http).
#include "WinHttpClient.h"

#include <cstring>
#include <limits>
#include <new>
// GCC 12 reports a false "may be used uninitialized" inside std::regex's compiler at -O1.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>

#include "RestMethod.h"
#include "VelmoraLiveLog.h"
#include "platform/http/http.h"

namespace VelmoraLive {
namespace {

constexpr const char16_t* kUserAgent = u"VelmoraLive REST Client/1.0";
// Time-outs of a form request (connect, send, receive) and of a file fetch.
constexpr long kPostConnectMs = 60000;
constexpr long kPostReceiveMs = 1800000;
constexpr long kGetConnectMs = 60000;
constexpr long kGetReceiveMs = 30000;

std::string Narrow(const WString& w) {
  std::string s;
  WideToUtf8(w, s);
  return s;
}

// Reads the answer's headers, announces the body to the sink and feeds it the pieces.
class SinkFeeder : public qxhttp::Receiver {
 public:
  explicit SinkFeeder(Sink* sink) : sink_(sink) {}
  bool Headers(long, const std::string& raw) override {
    std::vector<WString> captures;
    WString wide(raw.begin(), raw.end());  // header text is ASCII; other bytes cannot match
    if (!WinHttpClient::FindCaptures(wide, u"Content-Length:[\t ]([0-9]+)", captures)) return false;
    const std::string digits = Narrow(captures.front());
    unsigned long long v = 0;
    for (char c : digits) {
      v = v * 10 + unsigned(c - '0');
      if (v > std::numeric_limits<uint32_t>::max()) return false;
    }
    if (v == 0) return false;
    length_ = std::size_t(v);
    begun_ = true;
    ok_ = sink_->Begin(length_);
    refused_ = !ok_;
    return ok_;
  }
  bool Body(const char* data, std::size_t size) override {
    if (size > length_ - received_) return false;  // never more than announced
    received_ += size;
    ok_ = sink_->Write(data, size);
    return ok_;
  }
  // The sink refused the body at its start (its announced length is over the sink's bound).
  bool Refused() const { return refused_; }
  // Ends the sink (when the body was announced) with the outcome; true when the whole
  // announced body was taken.
  bool Finish(bool transferComplete) {
    if (!begun_) return false;
    const bool ok = ok_ && transferComplete && received_ == length_;
    sink_->End(ok);
    return ok;
  }

 private:
  Sink* sink_;
  std::size_t length_ = 0;
  std::size_t received_ = 0;
  bool begun_ = false;
  bool ok_ = false;
  bool refused_ = false;
};

// Bytes a form value carries as they are: letters, digits and the marks the canonicalisation of
// the form leaves alone ("=" and "?" included, as a Base64 digest ends in "=" and the service
// reads a value up to the next "&"). "&" is escaped, so that no value can add or split a field.
bool IsUnescaped(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("-_./!*'(),;:@$=?", c) != nullptr && c != 0;
}

}  // namespace

bool StringSink::Begin(std::size_t total) {
  data_.clear();
  if (total > limit_) return false;
  try {
    data_.reserve(total);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void StringSink::End(bool) {}

bool StringSink::Write(const char* bytes, std::size_t count) {
  if (count > limit_ - std::min(limit_, data_.size())) return false;
  try {
    data_.append(bytes, count);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void UrlEscape(const std::string& value, std::string& escaped) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    if (IsUnescaped(c)) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  escaped.swap(out);
}

WinHttpClient::WinHttpClient(const WString& serverUrl, uint16_t port)
    : userAgent_(kUserAgent), session_(true), host_(serverUrl), port_(port) {
  qxhttp::Url u;
  std::string narrow;
  if (WideToUtf8(serverUrl, narrow) && qxhttp::SplitUrl(narrow, u)) {
    Utf8ToWide(u.host, host_);
    if (port_ == 0) port_ = u.port;
    secure_ = u.scheme == "https";
    urlOk_ = true;
  }
}

WinHttpClient::~WinHttpClient() = default;

void WinHttpClient::SetProxy(const WString& proxy, const WString& user, const WString& password) {
  proxy_ = proxy;
  proxyUser_ = user;
  proxyPassword_ = password;
}

bool WinHttpClient::FindCaptures(const WString& text, const WString& pattern, std::vector<WString>& out) {
  try {
    const std::wstring t(text.begin(), text.end());
    const std::wstring p(pattern.begin(), pattern.end());
    const std::wregex re(p, std::regex::ECMAScript | std::regex::icase);
    for (auto it = std::wsregex_iterator(t.begin(), t.end(), re); it != std::wsregex_iterator(); ++it) {
      const std::wstring m = (*it)[1].str();
      out.emplace_back(m.begin(), m.end());
    }
  } catch (const std::exception&) {
    return false;
  }
  return !out.empty();
}

bool WinHttpClient::Exchange(const std::string& method, const std::string& url, const std::string& body, bool form,
                             Sink* sink, long connectMs, long receiveMs) {
  if (proxy_.size() > kMaxProxyText || proxyUser_.size() > kMaxProxyText || proxyPassword_.size() > kMaxProxyText)
    return false;
  qxhttp::Request request;
  if (!qxhttp::SplitUrl(url, request.url)) {
    VelmoraLive_SetFailure(std::string(qxhttp::FailureWords(qxhttp::Failure::kMalformedUrl)) + " (" + url + ")");
    return false;
  }
  request.method = method;
  request.userAgent = Narrow(userAgent_);
  if (form) request.headers.push_back("Content-Type: application/x-www-form-urlencoded");
  request.body = body;
  request.maxPiece = kAnswerPiece;
  request.timeouts.connectMs = connectMs;
  request.timeouts.sendMs = 30000;
  request.timeouts.receiveMs = receiveMs;
  if (!proxy_.empty()) {
    request.proxy.server = Narrow(proxy_);
    if (!proxyUser_.empty()) {
      request.proxy.user = Narrow(proxyUser_);
      if (!proxyPassword_.empty()) request.proxy.password = Narrow(proxyPassword_);
    }
  }
  SinkFeeder feeder(sink);
  const qxhttp::Result result = qxhttp::Perform(request, feeder, connections_);
  const bool ok = feeder.Finish(result.complete);
  if (!result.complete) {
    // A refused body (over its bound) reads as the receiver's stop: say that it was too large.
    std::string words = result.failure == qxhttp::Failure::kStopped && feeder.Refused()
                            ? std::string("answer too large to take")
                            : std::string(qxhttp::FailureWords(result.failure));
    VelmoraLive_SetFailure(words + " (" + request.url.scheme + "://" + request.url.host + ":" +
                           std::to_string(request.url.port) + ": " + result.error + ")");
  } else if (result.status != 200) {
    VelmoraLive_SetFailure("the service answered HTTP status " + std::to_string(result.status) + " (" +
                           request.url.host + ":" + std::to_string(request.url.port) + request.url.target + ")");
  } else if (!ok) {
    VelmoraLive_SetFailure("answer refused (" + request.url.host + ":" + std::to_string(request.url.port) +
                           request.url.target + ")");
  }
  return ok && result.status == 200;
}

bool WinHttpClient::Post(const WString& path, const WString& verb, const FormFields& fields, Sink* sink) {
  if (!session_ || !sink) return false;
  if (!urlOk_) {
    VelmoraLive_SetFailure(std::string(qxhttp::FailureWords(qxhttp::Failure::kMalformedUrl)) +
                           " (the service's address is not an http or https URL)");
    return false;
  }
  std::string body;
  for (const auto& [name, value] : fields) {
    std::string escaped;
    UrlEscape(value, escaped);
    if (!body.empty()) body += '&';
    body += name;
    body += '=';
    body += escaped;
    if (body.size() > kMaxFormBody) return false;  // never sent cut
  }
  std::string p, v, host;
  if (!WideToUtf8(path, p) || !WideToUtf8(verb, v) || !WideToUtf8(host_, host)) return false;
  if (v.empty() || p.size() > kMaxUrlPart) return false;
  const bool ipv6 = host.find(':') != std::string::npos;
  const std::string url = std::string(secure_ ? "https" : "http") + "://" + (ipv6 ? "[" + host + "]" : host) + ":" +
                          std::to_string(port_) + "/" + p;
  return Exchange(v, url, body, true, sink, kPostConnectMs, kPostReceiveMs);
}

bool WinHttpClient::Get(const WString& url, Sink* sink) {
  if (!session_ || !sink) return false;
  std::string u;
  if (!WideToUtf8(url, u)) return false;
  return Exchange("GET", u, std::string(), false, sink, kGetConnectMs, kGetReceiveMs);
}

}  // namespace VelmoraLive

bool StringSinkWithProgress::Write(const char* bytes, std::size_t count) {
  if (!StringSink::Write(bytes, count)) return false;
  if (callback_ && callback_(uint32_t(value_), "") != 0) return false;
  return true;
}

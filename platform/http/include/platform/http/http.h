// HTTP and HTTPS requests over libcurl, for the cloud client's transport.
//
// One call of Perform() makes one request and blocks until the answer has been received, the
// receiver stopped it or a time-out struck. Without a ConnectionCache the request has a
// connection of its own; with one, it may reuse a connection an earlier request of the same
// cache left open. Nothing is retried
// and nothing is logged. TLS certificates and host names are always verified against the
// system's trusted roots, plus the one extra CA file that SetExtraCaFile() (or the environment
// variable QX_HTTP_CA_FILE) names. Only the proxy given with a request is used: the proxy
// variables of the environment are ignored. Only the schemes http and https are accepted,
// also for redirects, and a redirect never leaves https for http.
//
// Functions are safe to call from several threads; a Request and a Receiver belong to one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qxhttp {

// The extra CA file trusted beside the system's roots; "" for none. The setting is process-wide;
// until it is set, QX_HTTP_CA_FILE of the environment gives it.
void SetExtraCaFile(const std::string& path);
std::string ExtraCaFile();
// The file of the system's trusted roots (Debian's ca-certificates bundle); tests name another
// ("" restores it). Without the bundle and without an extra CA file, an https request fails
// before it starts with kCaFileUnreadable and "the system's CA bundle is missing".
void SetSystemCaBundleForTests(const std::string& path);
// The longest wait of any request, in seconds (0: each request's own limits): for a connection,
// and for the next bytes of an answer that has stopped coming. It shortens a request's own
// limits, never lengthens them. Process-wide; until it is set, QX_HTTP_TIMEOUT of the
// environment (whole seconds, 1 to 86400) gives it.
void SetWaitLimit(long seconds);
long WaitLimit();

// The parts of an absolute http or https URL.
struct Url {
  std::string scheme;         // "http" or "https", lower case
  std::string host;           // host name or address, without brackets for IPv6
  std::uint16_t port = 0;     // the URL's port, else the scheme's default (80, 443)
  bool explicitPort = false;  // the URL names its port
  std::string target;         // path and query, "/" when the URL has none; never the fragment
};
// False for another scheme, an empty or over-long (1023 bytes) host or target, a bad port, user
// information in the authority, or control characters and blanks anywhere in the URL.
bool SplitUrl(const std::string& url, Url& out);

struct Proxy {
  std::string server;    // "host" or "host:port"; empty = no proxy
  std::string user;      // empty = none
  std::string password;  // empty = none
};

// Limits of one request in milliseconds; 0 = no limit of its own.
struct Timeouts {
  long connectMs = 0;
  long sendMs = 0;  // reported together with receiving: no data moving for this long fails
  long receiveMs = 0;
};

// Receives the answer of one request.
class Receiver {
 public:
  virtual ~Receiver() = default;
  // The status code and the raw header block (CRLF lines, ending with an empty line) of the
  // final answer, once, before any body byte. False stops the transfer.
  virtual bool Headers(long status, const std::string& rawHeaders) = 0;
  // One piece of the body (at most Request::maxPiece bytes). False stops the transfer.
  virtual bool Body(const char* data, std::size_t size) = 0;
};

struct Request {
  std::string method = "GET";  // "GET" or "POST" (or another verb, sent with the body)
  Url url;                     // as SplitUrl gives it
  std::string userAgent;
  std::vector<std::string> headers;  // "Name: value" lines
  std::string body;                  // sent with a Content-Length; only for non-GET verbs
  Proxy proxy;
  Timeouts timeouts;
  std::size_t maxPiece = 5120;
  int maxRedirects = 5;
};

// What kind of failure ended a request, so that a caller can say in words what went wrong.
enum class Failure {
  kNone,                   // the answer arrived (whatever its status)
  kMalformedUrl,           // the request's URL is not an http or https URL
  kHostNotFound,           // the host name does not resolve
  kConnectionRefused,      // nothing listens at the host and port (or it refused)
  kTimedOut,               // no connection, or no data, within the time allowed
  kCaFileUnreadable,       // the extra CA file cannot be read as certificates
  kCertificateNotTrusted,  // the server's certificate or host name failed the check
  kTlsFailed,              // the TLS handshake failed (a server that does not speak TLS, ...)
  kCutShort,               // the connection ended before the whole answer had arrived
  kStopped,                // the receiver stopped the transfer
  kOther,
};
// The failure in a few words, e.g. "connection refused", "certificate not trusted".
const char* FailureWords(Failure failure);

struct Result {
  Failure failure = Failure::kNone;
  bool complete = false;    // the whole answer arrived and the receiver took every piece
  bool stopped = false;     // the receiver answered false
  long status = 0;          // status of the final answer, 0 when none arrived
  std::string error;        // text of the failure, "" when complete; never holds a credential
  long newConnections = 0;  // connections the request opened; 0 when it reused an open one
};

// Connections left open between the requests of one client session, and the TLS sessions of
// its servers for resuming. A connection is reused only for a request to the same host and port
// with the same TLS settings and proxy; every new connection's certificate and host name are
// verified as for a request without a cache. An answer that was cut, stopped or marked to close
// ends its connection. A cache may be used from several threads; it must outlive its requests.
class ConnectionCache {
 public:
  ConnectionCache();
  ~ConnectionCache();
  ConnectionCache(const ConnectionCache&) = delete;
  ConnectionCache& operator=(const ConnectionCache&) = delete;

  struct Impl;

 private:
  friend Result Perform(const Request& request, Receiver& receiver, ConnectionCache* connections);
  std::unique_ptr<Impl> impl_;
};

Result Perform(const Request& request, Receiver& receiver);
// As above; with a null cache the request has a connection of its own.
Result Perform(const Request& request, Receiver& receiver, ConnectionCache* connections);

}  // namespace qxhttp

// HTTP and HTTPS requests over libcurl (see http.h).
#include "platform/http/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace qxhttp {
namespace {

// Guards the process-wide settings below. Readers copy a value out under the lock, so a setter
// called while a transfer runs affects later Perform calls and not that one.
std::mutex g_settingsLock;
// Tells "set to the empty path" from "never set": once true, ExtraCaFile no longer looks at the
// environment, even when g_caFile is empty.
bool g_caSet = false;
std::string g_caFile;
bool g_waitSet = false;
long g_waitSeconds = 0;

// Folder of the system's trusted roots, kept when an extra CA file replaces curl's bundle.
constexpr const char* kSystemCaFolder = "/etc/ssl/certs";
constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";
// The bundle looked for; tests point it elsewhere (SetSystemCaBundleForTests).
std::string g_systemCaBundle = kSystemCaBundle;
// Limits the host and the target separately. SplitUrl also refuses a whole URL longer than three
// times this, 3069 characters, before it parses anything.
constexpr std::size_t kMaxUrlPart = 1023;

// Both the ConnectionCache constructor and Perform call this, since either may come first and from
// several threads at once.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsFolder(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The loop variable must be unsigned: as a signed char, a byte from 0x80 up would be negative and
// count as a control character.
bool HasBadCharacter(const std::string& s) {
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7f) return true;
  return false;
}

// Five digits at most keep v at or below 99999, so it cannot overflow. "70000" passes the loop and
// fails the range check. The port is written only on success.
bool ParsePort(const std::string& text, std::uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
  }
  if (v == 0 || v > 65535) return false;
  port = static_cast<std::uint16_t>(v);
  return true;
}

// State of one transfer, passed to both libcurl callbacks as their user pointer. It lives on
// Perform's stack, which is enough because curl_easy_perform returns only when the transfer is
// over.
struct Transfer {
  const Request* request = nullptr;
  Receiver* receiver = nullptr;
  CURL* curl = nullptr;
  std::string rawHeaders;
  bool headersGiven = false;
  bool stopped = false;

  bool GiveHeaders() {
    // Set before the receiver is called, so the receiver gets one Headers call even when it
    // refuses the answer.
    headersGiven = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!receiver->Headers(status, rawHeaders)) stopped = true;
    return !stopped;
  }
};

// libcurl passes one header line at a time, without a terminating zero. Returning anything but n
// aborts the transfer.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Each answer of a redirect chain (and each interim answer) starts with its status line:
  // only the last one's headers are kept.
  if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) t->rawHeaders.clear();
  if (t->rawHeaders.size() + n > (1u << 20)) return 0;  // a header block of a megabyte is no answer
  t->rawHeaders.append(data, n);
  return n;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t->headersGiven && !t->GiveHeaders()) return 0;
  // A maxPiece of 0 passes libcurl's block on whole. With 5120, a block of 12000 bytes goes out as
  // 5120, 5120 and 1760.
  const std::size_t piece = t->request->maxPiece ? t->request->maxPiece : n;
  for (std::size_t done = 0; done < n;) {
    const std::size_t k = std::min(piece, n - done);
    if (!t->receiver->Body(data + done, k)) {
      // Recorded before the abort, because libcurl itself reports only a write error for the 0
      // returned here.
      t->stopped = true;
      return 0;
    }
    done += k;
  }
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

struct ConnectionCache::Impl {
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by libcurl's own constant, so a thread using
  // the DNS cache does not wait for one using the connection pool.
  std::mutex locks[CURL_LOCK_DATA_LAST];

  // The access kind is ignored and the lock is always exclusive: Unlock is not told which kind was
  // taken, so the two could not be paired otherwise.
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) self->locks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) self->locks[data].unlock();
  }
};

ConnectionCache::ConnectionCache() : impl_(std::make_unique<Impl>()) {
  GlobalInit();
  CURLSH* share = curl_share_init();
  if (!share) return;  // requests then go without a cache
  // The && chain stops at the first refused option. The share is stored in impl_ only when all of
  // them took effect; a partly configured one is freed and the cache stays empty.
  bool ok = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::Lock) == CURLSHE_OK &&
            curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock) == CURLSHE_OK &&
            curl_share_setopt(share, CURLSHOPT_USERDATA, impl_.get()) == CURLSHE_OK &&
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
  if (!ok) {
    curl_share_cleanup(share);
    return;
  }
  impl_->share = share;
}

// No Perform may still be using the cache here. The share is cleaned up before impl_ goes, since
// libcurl may call Lock and Unlock with that pointer during the cleanup.
ConnectionCache::~ConnectionCache() {
  if (impl_->share) curl_share_cleanup(impl_->share);
}

// The path is not checked here; an unreadable file shows up as a failure of the next HTTPS
// request. An empty path means no extra CA file.
void SetExtraCaFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  g_caFile = path;
  g_caSet = true;
}

void SetSystemCaBundleForTests(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  g_systemCaBundle = path.empty() ? std::string(kSystemCaBundle) : path;
}

std::string ExtraCaFile() {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  if (g_caSet) return g_caFile;
  const char* env = std::getenv("QX_HTTP_CA_FILE");
  return env ? std::string(env) : std::string();
}

// Zero or a negative number means no limit, and it also overrides QX_HTTP_TIMEOUT. The 86400
// ceiling applies only to the environment's value.
void SetWaitLimit(long seconds) {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  g_waitSeconds = seconds > 0 ? seconds : 0;
  g_waitSet = true;
}

long WaitLimit() {
  {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    if (g_waitSet) return g_waitSeconds;
  }
  const char* env = std::getenv("QX_HTTP_TIMEOUT");
  if (!env || !*env) return 0;
  char* end = nullptr;
  const long v = std::strtol(env, &end, 10);
  // The whole text must be a number: "30" gives 30, while "30s" leaves end on the 's' and gives 0,
  // no limit. "0" and "90000" are out of range and give 0 too.
  return *end == '\0' && v >= 1 && v <= 86400 ? v : 0;
}

// Writes out only on success, so a caller's Url keeps its old value when the text is refused.
bool SplitUrl(const std::string& url, Url& out) {
  if (url.size() > 3 * kMaxUrlPart || HasBadCharacter(url)) return false;
  const std::size_t sep = url.find("://");
  if (sep == std::string::npos) return false;
  std::string scheme = url.substr(0, sep);
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  const std::size_t hostStart = sep + 3;
  std::size_t end = url.find_first_of("/?#", hostStart);
  if (end == std::string::npos) end = url.size();
  const std::string authority = url.substr(hostStart, end - hostStart);
  if (authority.find('@') != std::string::npos) return false;
  std::string host, portText;
  // An IPv6 address is stored without its brackets: "[::1]:81" gives host "::1" and port text
  // "81". Perform puts the brackets back.
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    host = authority.substr(1, close - 1);
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      portText = rest.substr(1);
      if (portText.empty()) return false;
    }
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return false;
    }
  }
  if (host.empty() || host.size() > kMaxUrlPart) return false;
  Url u;
  u.scheme = scheme;
  u.host = host;
  u.port = scheme == "https" ? 443 : 80;
  if (!portText.empty()) {
    if (!ParsePort(portText, u.port)) return false;
    u.explicitPort = true;
  }
  std::string target = url.substr(end);
  const std::size_t hash = target.find('#');
  // The fragment is never sent to a server. It is cut before the slash is added, so "#frag" alone
  // becomes "/", and before the length is checked, so it does not count.
  if (hash != std::string::npos) target.resize(hash);
  // One character inserted, not a literal: GCC 12 at -O3 falsely reports an overlapping copy
  // when a literal goes in front of a string (GCC bug 105651).
  if (target.empty() || target[0] != '/') target.insert(0, 1, '/');
  if (target.size() > kMaxUrlPart) return false;
  u.target = target;
  out = u;
  return true;
}

// Returns string literals, which the caller must not free. Without a default label, a compiler can
// warn when a new Failure has no words.
const char* FailureWords(Failure failure) {
  switch (failure) {
    case Failure::kNone:
      return "no failure";
    case Failure::kMalformedUrl:
      return "malformed URL";
    case Failure::kHostNotFound:
      return "host not found";
    case Failure::kConnectionRefused:
      return "connection refused";
    case Failure::kTimedOut:
      return "timed out";
    case Failure::kCaFileUnreadable:
      return "CA file unreadable";
    case Failure::kCertificateNotTrusted:
      return "certificate not trusted";
    case Failure::kTlsFailed:
      return "TLS handshake failed";
    case Failure::kCutShort:
      return "answer cut short";
    case Failure::kStopped:
      return "stopped by the receiver";
    case Failure::kOther:
      break;
  }
  return "transfer failed";
}

namespace {

Failure FailureOf(CURLcode rc) {
  switch (rc) {
    case CURLE_OK:
      return Failure::kNone;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Failure::kMalformedUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Failure::kHostNotFound;
    case CURLE_COULDNT_CONNECT:
      return Failure::kConnectionRefused;
    case CURLE_OPERATION_TIMEDOUT:
      return Failure::kTimedOut;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
      return Failure::kCaFileUnreadable;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return Failure::kCertificateNotTrusted;
    case CURLE_SSL_CONNECT_ERROR:
      return Failure::kTlsFailed;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
      return Failure::kCutShort;
    case CURLE_WRITE_ERROR:
      return Failure::kStopped;
    default:
      return Failure::kOther;
  }
}

}  // namespace

Result Perform(const Request& request, Receiver& receiver) { return Perform(request, receiver, nullptr); }

// Blocks until the transfer ends and calls the receiver on the calling thread. Each call has a
// fresh easy handle, so no option carries over; only the share in connections outlives it.
Result Perform(const Request& request, Receiver& receiver, ConnectionCache* connections) {
  GlobalInit();
  Result result;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    result.error = "could not start a transfer";
    result.failure = Failure::kOther;
    return result;
  }
  CURL* c = curl.get();
  const Url& u = request.url;
  // A Request can be filled without SplitUrl, so the URL is checked again. A default Request ends
  // here, before anything is sent.
  if (u.host.empty() || (u.scheme != "http" && u.scheme != "https")) {
    result.error = "no usable URL";
    result.failure = Failure::kMalformedUrl;
    return result;
  }
  const bool ipv6 = u.host.find(':') != std::string::npos;
  const std::string full = u.scheme + "://" + (ipv6 ? "[" + u.host + "]" : u.host) + ":" + std::to_string(u.port) +
                           (u.target.empty() ? "/" : u.target);
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  Transfer t;
  t.request = &request;
  t.receiver = &receiver;
  t.curl = c;

  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  // Keeps libcurl from using signals for its timeouts, which would disturb a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_URL, full.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may lead from http to https but not back, and to no other scheme.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, u.scheme == "https" ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, long(request.maxRedirects));
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  CURLSH* share = connections ? connections->impl_->share : nullptr;
  // A cache whose share could not be made counts as no cache. The connection is then closed after
  // the transfer.
  if (share)
    curl_easy_setopt(c, CURLOPT_SHARE, share);
  else
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  if (!request.userAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());

  // TLS: verification stays on; an extra CA file is trusted beside the system's roots.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string ca = ExtraCaFile();
  std::string bundle;
  {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    bundle = g_systemCaBundle;
  }
  // The bundle is not checked in this branch, so an extra CA file works on a system without one.
  if (!ca.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    if (IsFolder(kSystemCaFolder)) curl_easy_setopt(c, CURLOPT_CAPATH, kSystemCaFolder);
  } else if (u.scheme == "https" && ::access(bundle.c_str(), R_OK) != 0) {
    // Without the bundle no server can be trusted; curl would only say "error setting
    // certificate file", which reads as the user's own CA file.
    result.error = "the system's CA bundle is missing (" + bundle + ", from the package ca-certificates)";
    result.failure = Failure::kCaFileUnreadable;
    return result;
  } else if (IsFolder(kSystemCaFolder)) {
    // Plain http requests come here too, because a redirect may lead them to https.
    curl_easy_setopt(c, CURLOPT_CAINFO, bundle.c_str());
  }

  // Only the given proxy: an empty text switches off the environment's proxy variables too.
  std::string proxyUrl;
  if (!request.proxy.server.empty()) proxyUrl = "http://" + request.proxy.server;
  curl_easy_setopt(c, CURLOPT_PROXY, proxyUrl.c_str());
  if (!proxyUrl.empty()) {
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!request.proxy.user.empty()) {
      curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, request.proxy.user.c_str());
      if (!request.proxy.password.empty()) curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
    }
  }

  // The process's wait limit shortens the request's own.
  const long limitMs = WaitLimit() * 1000;
  // With a limit of 30 seconds, 20000 ms stays, 60000 becomes 30000, and 0, no limit of the
  // request's own, becomes 30000 as well.
  auto shortened = [limitMs](long ms) { return limitMs > 0 && (ms <= 0 || ms > limitMs) ? limitMs : ms; };
  const long connectMs = shortened(request.timeouts.connectMs);
  if (connectMs > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  // libcurl has one stall timer for both directions, so the larger of the two limits applies to
  // each.
  const long stallMs = shortened(std::max(request.timeouts.sendMs, request.timeouts.receiveMs));
  if (stallMs > 0) {
    // Ends a transfer that stays below one byte a second for the whole time, not one that is slow
    // but moving. The time is rounded up to whole seconds: 1500 ms gives 2.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (stallMs + 999) / 1000));
  }

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const std::string& h : request.headers) {
    // On failure the append returns null and leaves the old list alone, so headers still owns and
    // frees it.
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (!next) {
      result.error = "out of memory";
      result.failure = Failure::kOther;
      return result;
    }
    // The append returns the same head for a list that was not empty. Without the release, reset
    // would free the very list it is about to own.
    headers.release();
    headers.reset(next);
  }
  // No "Expect: 100-continue" round trip for bodies.
  curl_slist* next = curl_slist_append(headers.get(), "Expect:");
  if (next) {
    headers.release();
    headers.reset(next);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy the body, so the request must live until the transfer ends. The
    // explicit size lets the body hold zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &result.newConnections);
  // Must come before t.stopped is read below, as the receiver can refuse the answer here too.
  if (rc == CURLE_OK && !t.headersGiven) t.GiveHeaders();  // an answer without a body
  result.stopped = t.stopped;
  // Complete says that the whole answer arrived, whatever its status: a 404 is complete.
  result.complete = rc == CURLE_OK && !t.stopped;
  if (!result.complete) {
    // Checked before rc, which is CURLE_OK when the receiver refused an answer without a body.
    if (t.stopped) {
      result.error = "stopped by the receiver";
      result.failure = Failure::kStopped;
    } else {
      result.error = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc));
      result.failure = FailureOf(rc);
    }
  }
  return result;
}

}  // namespace qxhttp

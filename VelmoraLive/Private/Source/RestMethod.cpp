/*
 * Sends the cloud client's form requests and converts the text they carry. A RestMethod makes one
 * HTTP client for each usable server of the session; derived methods build a path with MakePath,
 * start from StandardFields, add filters and call Post, which moves from server to server until
 * one answers. The server that answered is remembered in current_ and tried first next time. The
 * session is kept as a plain pointer and read again for each request, so it must outlive the
 * method object.
 */
#include "RestMethod.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace VelmoraLive {
namespace {

// Escapes one path segment: everything but unreserved characters becomes %XX.
std::string EscapeSegment(const std::string& s) {
  // The loop reads bytes as unsigned so that c >> 4 stays within 0 to 15 for UTF-8 bytes too. "a
  // b/c" becomes "a%20b%2Fc": an escaped slash cannot start a new path segment.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// An empty value leaves the field out of the request altogether, rather than sending it empty.
void AddFieldIfSet(FormFields& fields, const char* name, const std::string& value) {
  if (!value.empty()) fields[name] = value;
}

void AddFlagIfSet(FormFields& fields, const char* name, bool flag) {
  if (flag) fields[name] = "1";
}

// The condition code takes precedence: when it is set, the OIDs are not sent, even if some are
// given. Only all five values together are refused, before any field is added.
bool AddConditionGroup(FormFields& fields, const std::string& dsConditionCode, const std::string& substrateOID,
                       const std::string& workflowOID, const std::string& finishOID,
                       const std::string& printingConditionOID) {
  if (!dsConditionCode.empty() && !substrateOID.empty() && !workflowOID.empty() && !finishOID.empty() &&
      !printingConditionOID.empty())
    return false;
  if (!dsConditionCode.empty()) {
    fields["DSConditionCode"] = dsConditionCode;
    return true;
  }
  AddFieldIfSet(fields, "SubstrateOID", substrateOID);
  AddFieldIfSet(fields, "WorkflowOID", workflowOID);
  AddFieldIfSet(fields, "FinishOID", finishOID);
  AddFieldIfSet(fields, "PrintingConditionOID", printingConditionOID);
  return true;
}

// Adds substrate, workflow and finish directly, without AddConditionGroup, so this path has no
// refused combination.
void CollectionFilters::AddTo(FormFields& fields) const {
  AddFieldIfSet(fields, "BrandOwnerOID", brandOwnerOID);
  AddFieldIfSet(fields, "MasterStandardOID", masterStandardOID);
  AddFieldIfSet(fields, "SubstrateOID", substrateOID);
  AddFieldIfSet(fields, "WorkflowOID", workflowOID);
  AddFieldIfSet(fields, "FinishOID", finishOID);
  AddFieldIfSet(fields, "ColorSpecification", colorSpecification);
  AddFlagIfSet(fields, "ListLibraryRevisions", listLibraryRevisions);
  AddFlagIfSet(fields, "IncludePreRelease", includePreRelease);
  AddFlagIfSet(fields, "Drawdown", drawdown);
}

// Reads the proxy settings once, so Session::SetProxy must run before the method object is made;
// later changes do not reach its clients.
RestMethod::RestMethod(Session* session) : session_(session) {
  if (!session) throw std::runtime_error("Could not create the RestMethod object because the session was NULL");
  for (const ServerEntry& server : session->servers) {
    WString url;
    // A server whose address is not valid UTF-8 gets no client, so clients_ can be shorter than
    // the server list, or empty; requests then fail.
    if (!Utf8ToWide(server.URL, url)) continue;
    auto client = std::make_unique<WinHttpClient>(url, server.port);
    // The connection cache belongs to the session, so method objects made one after another can
    // share it.
    client->SetConnections(session->connections.get());
    if (session->proxyOn) {
      WString host, user, password;
      if (Utf8ToWide(session->proxyHost, host)) {
        // Port 0 means none was given and the host stands alone; otherwise host "proxy" with port
        // 8080 becomes "proxy:8080".
        if (session->proxyPort != 0) {
          WString port;
          Utf8ToWide(":" + std::to_string(session->proxyPort), port);
          host += port;
        }
        if (!session->proxyUser.empty()) Utf8ToWide(session->proxyUser, user);
        if (!session->proxyPassword.empty()) Utf8ToWide(session->proxyPassword, password);
        client->SetProxy(host, user, password);
      }
    }
    clients_.push_back(std::move(client));
  }
  current_ = 0;
}

RestMethod::~RestMethod() = default;

bool RestMethod::Post(const WString& path, const WString& verb, const FormFields& fields, std::string& answer) {
  if (current_ < clients_.size()) {
    // Each attempt gets its own sink, so a partial body from a failed server cannot mix with the
    // next answer. The caller's answer changes only on success.
    StringSink sink(kMaxAnswerBytes);
    if (clients_[current_]->Post(path, verb, fields, &sink)) {
      answer = std::move(sink.Data());
      return true;
    }
  }
  // The search restarts at the first server and may try the one that just failed again. If all
  // fail, current_ ends equal to the client count, and the next call skips the first attempt above
  // and comes straight here.
  for (current_ = 0; current_ < clients_.size(); ++current_) {
    StringSink sink(kMaxAnswerBytes);
    if (clients_[current_]->Post(path, verb, fields, &sink)) {
      answer = std::move(sink.Data());
      return true;
    }
  }
  return false;
}

bool RestMethod::Download(const WString& url, Sink* sink) {
  // Each attempt that reaches the body starts the sink afresh (Sink::Begin of StringSink).
  if (current_ < clients_.size() && clients_[current_]->Get(url, sink)) return true;
  for (current_ = 0; current_ < clients_.size(); ++current_)
    if (clients_[current_]->Get(url, sink)) return true;
  return false;
}

bool RestMethod::DownloadUrl(const std::string& url, Sink* sink) {
  WString wide;
  if (!Utf8ToWide(url, wide)) return false;
  return Download(wide, sink);
}

FormFields RestMethod::StandardFields() const {
  FormFields f;
  f["UserID"] = session_->userId;
  f["Password"] = session_->passwordDigest;
  f["ApplicationID"] = session_->applicationId;
  f["MachineID"] = session_->machineId;
  return f;
}

bool RestMethod::MakePath(const char* resource, const char* operation, bool slashAfterOperation, const std::string& id,
                          int number, WString& path) const {
  // The number -1 stands for no number; 0 is a real one and gives "/0".
  std::string numberSegment;
  if (number != -1) {
    numberSegment = "/" + std::to_string(number);
    if (numberSegment.size() > kMaxNumberSegment) return false;
  }
  const std::string p = std::to_string(session_->apiVersion) + "/" + resource + "/" + operation +
                        (slashAfterOperation ? "/" : "") + EscapeSegment(id) + numberSegment;
  // The length is measured after escaping, where one escaped byte takes three characters.
  if (p.size() > kMaxRequestPath) return false;
  return Utf8ToWide(p, path);
}

bool UserDetailsRestMethod::GetDetails(int format, std::string& answer) {
  WString path;
  if (!MakePath("User", format != 0 ? "DetailsJSON" : "DetailsXML", false, "", -1, path)) return false;
  return Post(path, u"POST", StandardFields(), answer);
}

// Strict decoding to UTF-16. The result is built in w and swapped in at the end, so out keeps its
// old value when the text is refused.
bool Utf8ToWide(const std::string& text, WString& out) {
  WString w;
  w.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned c = s[i];
    if (c == 0) break;  // the text ends at its first zero
    uint32_t cp;
    std::size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end is refused
    // without reading past it.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Refuses overlong forms, values above U+10FFFF and encoded surrogates. The bytes C0 80, for
    // instance, decode to 0 in two bytes and fail the first test.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // U+1F600 less 0x10000 is 0xF600; its upper ten bits give D83D and its lower ten DE00.
      w += char16_t(0xD800 + (cp >> 10));
      w += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      w += char16_t(cp);
    }
    i += len;
  }
  out.swap(w);
  return true;
}

// The reverse of Utf8ToWide, under the same rules: it stops at the first zero and leaves out alone
// on failure.
bool WideToUtf8(const WString& text, std::string& out) {
  std::string s;
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp == 0) break;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate needs a low one right behind it; the pair is then consumed as one
      // character.
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    if (cp < 0x80) {
      s += char(cp);
    } else if (cp < 0x800) {
      s += char(0xC0 | (cp >> 6));
      s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // U+20AC takes this branch and becomes E2 82 AC.
      s += char(0xE0 | (cp >> 12));
      s += char(0x80 | ((cp >> 6) & 0x3F));
      s += char(0x80 | (cp & 0x3F));
    } else {
      s += char(0xF0 | (cp >> 18));
      s += char(0x80 | ((cp >> 12) & 0x3F));
      s += char(0x80 | ((cp >> 6) & 0x3F));
      s += char(0x80 | (cp & 0x3F));
    }
  }
  out.swap(s);
  return true;
}

// Gives seconds since 1970 in UTC, or 0 for text it cannot use: "1970-01-02T00:00:00Z" gives
// 86400.
int64_t ParseIsoDateTime(const WString& text) {
  std::string s;
  if (!WideToUtf8(text, s)) return 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, fraction = 0;
  // Six fields are enough, so the fraction may be missing; when present it is read but does not
  // affect the result.
  if (std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &y, &mo, &d, &h, &mi, &se, &fraction) < 6) return 0;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 60 || y < 1900 ||
      y > 9999)
    return 0;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  // timegm reads the fields as UTC; mktime would shift the result by the machine's time zone.
  const time_t t = ::timegm(&tm);
  return t == time_t(-1) ? 0 : int64_t(t);
}

}  // namespace VelmoraLive

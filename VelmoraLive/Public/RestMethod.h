// Base of every REST call of the colour-standards service: one HTTPS client per server of the
// session, the form POST that tries the servers in a fixed order, and the download of a file
// address through the same clients. Also the UTF-8 / UTF-16 conversions and the service's
// time stamps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Session.h"
#include "WinHttpClient.h"

namespace VelmoraLive {

class RestMethod : public noncopyable {
 public:
  // Throws std::runtime_error for a null session.
  explicit RestMethod(Session* session);
  ~RestMethod() override;

  // True when a server answered with status 200; the answer then replaces the caller's text,
  // which is left as it was otherwise.
  bool Post(const WString& path, const WString& verb, const FormFields& fields, std::string& answer);
  // Fetches the URL into the sink, through the clients in the same order as Post.
  bool Download(const WString& url, Sink* sink);
  bool DownloadUrl(const std::string& url, Sink* sink);

  std::size_t ClientCount() const { return clients_.size(); }
  const WinHttpClient& Client(std::size_t i) const { return *clients_.at(i); }

 protected:
  // The four fields of every request: UserID, Password, ApplicationID, MachineID.
  FormFields StandardFields() const;
  // The request path: "<version>/<resource>/<operation>/" followed by the escaped identifier
  // (one path segment) and the number segment ("/n", none for -1). False, nothing formatted,
  // when the path would exceed 63 characters or the number segment 7.
  bool MakePath(const char* resource, const char* operation, bool slashAfterOperation, const std::string& id,
                int number, WString& path) const;
  Session* session_;

 private:
  std::vector<std::unique_ptr<WinHttpClient>> clients_;
  std::size_t current_ = 0;
};

class UserDetailsRestMethod : public RestMethod {
 public:
  explicit UserDetailsRestMethod(Session* session) : RestMethod(session) {}
  // Format 0: "DetailsXML", else "DetailsJSON".
  bool GetDetails(int format, std::string& answer);
};

// Strict conversions: false for malformed input (nothing is replaced silently).
bool Utf8ToWide(const std::string& text, WString& out);
bool WideToUtf8(const WString& text, std::string& out);

// "%d-%d-%dT%d:%d:%d.%dZ" as UTC, in seconds since 1970; 0 when unreadable.
int64_t ParseIsoDateTime(const WString& text);

}  // namespace VelmoraLive

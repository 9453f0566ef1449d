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

// Form fields of the list calls: a filter goes into the request only when it is set.
void AddFieldIfSet(FormFields& fields, const char* name, const std::string& value);
void AddFlagIfSet(FormFields& fields, const char* name, bool flag);
// The condition group of the palette calls: a DS condition code stands for the four OIDs, which
// are then not sent. False, nothing added, when all five are set: such a request is refused.
bool AddConditionGroup(FormFields& fields, const std::string& dsConditionCode, const std::string& substrateOID,
                       const std::string& workflowOID, const std::string& finishOID,
                       const std::string& printingConditionOID);

// The filters shared by the library and dependent-standard lists.
struct CollectionFilters {
  std::string brandOwnerOID;
  std::string masterStandardOID;
  std::string substrateOID;
  std::string workflowOID;
  std::string finishOID;
  std::string colorSpecification;
  bool listLibraryRevisions = false;
  bool includePreRelease = false;
  bool drawdown = false;

  void AddTo(FormFields& fields) const;
};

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

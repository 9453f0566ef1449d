// The connect API of the cloud client (see VelmoraLiveConnectAPI.h).
#include "VelmoraLiveConnectAPI.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "ClientState.h"
#include "ListRestMethods.h"
#include "RestMethod.h"
#include "VelmoraLiveCache.h"
#include "VelmoraLiveLog.h"
#include "lmx/lmx_core.h"
#include "platform/http/http.h"
#include "platform/os/os.h"
#include "reuse/reuse_error.h"
#include "reuse/reuse_text.h"

using namespace VelmoraLive;

namespace VelmoraLive {
// The one state shared by the functions of the client, made at the first call. Session, library
// and current book are therefore the same for all callers in the process.
ClientState& State() {
  static ClientState state;
  return state;
}
}  // namespace VelmoraLive

namespace {

constexpr int kApiVersion = 3;
constexpr int32_t kImportKind = 2;

// Lets a null argument be logged with %s or copied into a std::string, neither of which accepts a
// null pointer.
const char* Text(const char* s) { return s ? s : ""; }

// Both conditions are needed: while VelmoraLive_Init is still waiting for its answers, the session
// exists but the count is 0, and that is not yet a login.
bool LoggedIn() { return State().loginCount > 0 && State().session != nullptr; }

// Ends the login whatever the count is, unlike VelmoraLive_End, which takes back one login at a
// time. The library handle is not touched.
void CloseSession() {
  State().loginCount = 0;
  State().session.reset();
}

// Maps a share of one step onto the whole progress range, rounded to the nearest number: start 33,
// span 33 and share 0.8 give 26.4 + 33 + 0.5 = 59.9, cut to 59.
int32_t Percent(int32_t start, int32_t span, double share) { return int32_t(double(span) * share + start + 0.5); }

// True means that the callback asks to stop; without a callback nothing is ever stopped. A
// negative percentage is passed as 0, since the cast to unsigned would turn -1 into 4294967295.
bool Report(ProgressCallback callback, int32_t percent, const char* text) {
  return callback && callback(uint32_t(percent < 0 ? 0 : percent), text) != 0;
}

// A name or identifier of the service that the client can keep as a book and in its cache.
bool NameAllowed(const std::string& name) { return !name.empty() && CacheTextAllowed(name, false); }
// An id serves both as the name of a book and as part of a cache topic. Hence path separators, "."
// and ".." are refused, and the length is tested together with "library ", the same sum
// Cache_Write_Cachefile checks.
bool IdAllowed(const std::string& id) {
  return !id.empty() && CacheTextAllowed(id, true) && id.find_first_of("/\\") == std::string::npos && id != "." &&
         id != ".." && std::strlen("library ") + id.size() <= kMaxCacheText;
}

// Parallel vectors: index i describes one palette in all six.
struct ServiceList {
  std::vector<std::string> names, ids, created, modified;
  std::vector<int32_t> revisions, statuses;
  void Clear() { *this = ServiceList(); }
};

// Asks the service for the user's palettes. Returns 0 or -1 (an answer that is no palette list,
// or a malformed palette); listed is true only when a complete, error-free, well-formed list
// arrived, so that an empty list can be told from a failed request.
int32_t ListLibraries(ServiceList& out, bool& listed) {
  listed = false;
  std::string answer;
  bool answered = false;
  {
    ListPaletteRestMethod call(State().session.get());
    answered = call.List(0, answer);
  }
  // A missing answer and an error answer both return 0, as a success does; a caller tells them
  // apart by listed alone.
  if (!answered || answer.empty()) {
    VelmoraLive_LogError("Could not get the list of libraries from the server");
    return 0;
  }
  std::string errorText;
  const int32_t code = VelmoraLive_GetErrorCode(answer, &errorText);
  if (code != 0) {
    VelmoraLive_LogError("Could not get the list of libraries: error %d: %s", code, errorText.c_str());
    return 0;
  }
  AnswerDocument doc(answer);
  xercesc::DOMElement* root = doc.Root();
  if (!root) {
    VelmoraLive_LogError("Received an invalid list of libraries");
    return -1;
  }
  xercesc::DOMNodeList* palettes = root->getElementsByTagName(u"Palette");
  const XMLSize_t count = palettes ? palettes->getLength() : 0;
  for (XMLSize_t i = 0; i < count; ++i) {
    const xercesc::DOMNode* palette = palettes->item(i);
    std::string statusText, name, id, created, modified, revisionText;
    int32_t status = 0, revision = 0;
    const xercesc::DOMNode* e = CFind("Status", palette);
    if (!e || !ElementText(e, statusText) || !ReadDecimal(statusText, status)) {
      VelmoraLive_LogError("Error retrieving statusNumberElement for palette");
      return -1;
    }
    // Skipped before name and id are looked at, so a palette with status 0 cannot spoil the list
    // by a malformed name.
    if (status == 0) continue;
    e = CFind("Name", palette);
    if (!e || !ElementText(e, name)) {
      VelmoraLive_LogError("Error retrieving name for palette");
      return -1;
    }
    // One refused palette ends the whole listing with listed still false. Skipping it instead
    // would make its library look deleted, and the sync would remove its book.
    if (!NameAllowed(name)) {
      VelmoraLive_LogError("Refused the name of palette %d: empty, over 255 bytes or holding control characters",
                           int(i + 1));
      return -1;
    }
    e = CFind("PaletteOID", palette);
    if (!e || !ElementText(e, id)) {
      VelmoraLive_LogError("Error retrieving ID for palette");
      return -1;
    }
    if (!IdAllowed(id)) {
      VelmoraLive_LogError(
          "Refused the ID of palette %s: empty, over-long or holding control characters, \"]\" or \"/\"", name.c_str());
      return -1;
    }
    e = CFind("CreationDate", palette);
    if (!e) {
      VelmoraLive_LogError("Error retrieving CreationDate for palette");
      return -1;
    }
    // The date element must be there, but its text is not required: when it cannot be read, the
    // date stays empty, because the string is new for each palette.
    ElementText(e, created);
    e = CFind("ModificationDate", palette);
    if (!e) {
      VelmoraLive_LogError("Error retrieving ModificationDate for palette");
      return -1;
    }
    ElementText(e, modified);
    e = CFind("LibraryRevisionNumber", palette);
    if (!e || !ElementText(e, revisionText) || !ReadDecimal(revisionText, revision)) {
      VelmoraLive_LogError("Error retrieving LibraryRevisionNumber for palette");
      return -1;
    }
    // Filled only after every check of this palette has passed, one entry in each vector, so the
    // lengths stay equal even when a later palette ends the listing.
    out.statuses.push_back(status);
    out.names.push_back(name);
    out.ids.push_back(id);
    out.created.push_back(created);
    out.modified.push_back(modified);
    out.revisions.push_back(revision);
  }
  listed = true;
  return 0;
}

// Makes the given library the current one, downloading it when another one is current.
int32_t MakeCurrent(const char* id) {
  // The ids are compared exactly. The state compared with is set by the last import that
  // succeeded.
  if (State().currentLibraryId == id) return 0;
  char book[kBookNameSize] = {0};
  // The name written to the local buffer can be dropped, since a successful import also leaves it
  // in currentBookName. No callback is given, so nothing can stop this download.
  const int32_t r = VelmoraLive_Library_to_Inkbook(id, book, nullptr, 0, 0);
  return r < 0 ? r : 0;
}

}  // namespace

// =========================================================================== login and logout

int32_t VelmoraLive_Init(LibraryHandle library, const char* userId, const char* password, const char* serverAddress,
                         const char* applicationId, const char* proxyHost, uint16_t proxyPort, const char* proxyUser,
                         const char* proxyPassword, bool useMachineId, bool force) {
  // Logs in with two requests, first the user's details, then the palette list, and judges the
  // login by their answers. Results 0 and -7 leave the user logged in, and each such call is to be
  // matched by one VelmoraLive_End; any other result makes no new login.
  ClientState& s = State();
  VelmoraLive_Log(1, "API - VelmoraLive_Init(%s, %s, %s)", Text(userId), Text(serverAddress), Text(applicationId));
  // The new library is put in place at once, because the cache functions called below work on
  // State().library.
  LibraryHandle previous = s.library;
  s.library = library;
  bool keepLibrary = false;
  // Puts the earlier library back on every return that has not set keepLibrary. The members are
  // references, so a flag set later is still seen when the destructor runs.
  struct Restore {
    ClientState& s;
    LibraryHandle& previous;
    bool& keep;
    ~Restore() {
      if (!keep) s.library = previous;
    }
  } restore{s, previous, keepLibrary};

  // Read only when no login is running. A cache that cannot be read counts as having no last user,
  // and then no user switch is found below.
  if (s.loginCount == 0 && Cache_Get_LastUsed_UserId(s.lastUserId) != 0) s.lastUserId.clear();

  const std::string user = Text(userId), server = Text(serverAddress), pHost = Text(proxyHost), pUser = Text(proxyUser),
                    pPassword = Text(proxyPassword);
  if (user.empty() || !password || !*password) return -5;
  if (server.empty()) return -6;
  // Texts the login cannot remember whole are refused, never cut.
  if (user.size() > kMaxLoginText || std::strlen(password) > kMaxLoginText) {
    VelmoraLive_LogError("The user id or password is longer than %d bytes", int(kMaxLoginText));
    return -5;
  }
  if (server.size() > kMaxLoginText || pHost.size() > kMaxLoginText || pUser.size() > kMaxLoginText ||
      pPassword.size() > kMaxLoginText) {
    VelmoraLive_LogError("The server address or a proxy setting is longer than %d bytes", int(kMaxLoginText));
    return -6;
  }
  // Zeroed, so that it reads as an empty string if no digest is written into it; the test below
  // takes that as the failure.
  char digestBuffer[64] = {0};
  Md5Digest(reinterpret_cast<const unsigned char*>(password), int(std::strlen(password)), digestBuffer,
            sizeof digestBuffer);
  const std::string digest = digestBuffer;
  if (digest.empty()) {  // no MD5 from the cryptographic library (a FIPS-only setup)
    VelmoraLive_LogError("Could not make the password digest");
    return -1;
  }

  if (s.loginCount > 0) {
    // The two libraries are compared by their data path, so a second handle to the same place
    // still counts as the same login.
    const bool samePlace = previous && library && previous->GetCmsDataPath() == library->GetCmsDataPath();
    // A repeated login with the same settings only raises the count and sends no request. On this
    // return the earlier library handle is put back. A different applicationId or useMachineId
    // alone does not make it a new login.
    if (samePlace && !force && s.session && user == s.session->userId && digest == s.rememberedDigest &&
        server == s.rememberedServer && pHost == s.rememberedProxyHost && proxyPort == s.rememberedProxyPort &&
        pUser == s.rememberedProxyUser && pPassword == s.rememberedProxyPassword) {
      ++s.loginCount;
      return 0;
    }
    // A changed setting or force drops the running login together with its count: after three
    // equal logins, a fourth with another server starts again at 1.
    CloseSession();
  }

  // One server: the address given, on port 443 unless the address names its own port.
  ServerEntry entry;
  entry.URL = server;
  entry.port = 443;
  qxhttp::Url parts;
  if (qxhttp::SplitUrl(server, parts) && parts.explicitPort) entry.port = 0;

  std::string machine = kDefaultMachineId;
  if (useMachineId) {
    const std::string id = qxos::MachineId();
    if (!id.empty()) machine = id;
  }
  // The request objects below work on this session, so it is stored before the login is known to
  // succeed; each failure after this point has to call CloseSession.
  s.session = std::make_unique<Session>(user, password, Text(applicationId), machine, kApiVersion,
                                        std::vector<ServerEntry>{entry});
  if (!pHost.empty()) s.session->SetProxy(ProxySettings(pHost, proxyPort, pUser.c_str(), pPassword.c_str()));

  std::string answer;
  bool answered;
  {
    UserDetailsRestMethod details(s.session.get());
    answered = details.GetDetails(0, answer);
  }
  if (!answered) {
    VelmoraLive_LogError("No connection to server");
    CloseSession();
    return -9;
  }
  // Only code 13 ends the login here. Other error codes of this first request are passed over,
  // because the palette request below decides.
  if (VelmoraLive_GetErrorCode(answer, nullptr) == 13) {
    VelmoraLive_LogError("Account not activated yet");
    CloseSession();
    return -8;
  }
  // The book chosen under an earlier login must not count as current for the new one; with the id
  // cleared, MakeCurrent downloads again.
  s.currentLibraryId.clear();
  s.currentBookName.clear();

  answer.clear();
  {
    ListPaletteRestMethod list(s.session.get());
    answered = list.List(0, answer);
  }
  std::string errorText;
  const int32_t code = VelmoraLive_GetErrorCode(answer, &errorText);
  // Code 11 and an error-free answer that is not empty are accepted. Otherwise the session is
  // closed first and the result chosen after that: no answer gives -6, codes 4 to 7 give -2 to -5,
  // any other code -1.
  if (!(code == 11 || (code == 0 && !answer.empty()))) {
    CloseSession();
    if (!answered || answer.empty()) return -6;
    switch (code) {
      case 4:
        VelmoraLive_LogError("Password change required");
        return -2;
      case 5:
        VelmoraLive_LogError("Registration not approved");
        return -3;
      case 6:
        VelmoraLive_LogError("User locked out");
        return -4;
      case 7:
        VelmoraLive_LogError("Wrong ID or password");
        return -5;
      default:
        VelmoraLive_LogError("Initialization error %d: %s", code, errorText.c_str());
        return -1;
    }
  }

  s.loginCount = 1;
  keepLibrary = true;
  // The login stands when -7 is returned; clearing the cache is left to the caller. lastUserId
  // already holds the new user by then, so VelmoraLive_Clear_Cache records that user in the file.
  if (!s.lastUserId.empty() && s.lastUserId != user) {
    VelmoraLive_Log(1, "User switch (\"%s\"->\"%s\"): cache should be cleared", s.lastUserId.c_str(), user.c_str());
    s.lastUserId = user;
    return -7;
  }
  // The result of the write is not looked at: a cache that cannot be written does not undo the
  // login.
  if (s.lastUserId.empty()) {
    s.lastUserId = user;
    Cache_Set_LastUsed_UserId(user);
  }
  s.rememberedDigest = digest;
  s.rememberedServer = server;
  s.rememberedProxyHost = pHost;
  s.rememberedProxyPort = proxyPort;
  s.rememberedProxyUser = pUser;
  s.rememberedProxyPassword = pPassword;
  return 0;
}

int32_t VelmoraLive_End() {
  VelmoraLive_Log(1, "API - VelmoraLive_End()");
  ClientState& s = State();
  // Calls beyond the number of logins change nothing. The last one also gives up the library
  // handle, so functions that fall back on State().library need one passed in from then on.
  if (s.loginCount == 0) return 0;
  if (--s.loginCount == 0) {
    s.session.reset();
    s.library.reset();
  }
  return 0;
}

int32_t VelmoraLive_GetLoginCount() { return State().loginCount; }

int32_t VelmoraLive_Get_NumberOfLibraries() {
  VelmoraLive_Log(2, "API - VelmoraLive_Get_NumberOfLibraries()");
  if (!LoggedIn()) return 0;
  std::string answer;
  {
    ListPaletteRestMethod list(State().session.get());
    list.List(0, answer);
  }
  int32_t result = 0;
  if (!answer.empty()) {
    AnswerDocument doc(answer);
    if (xercesc::DOMElement* root = doc.Root()) {
      // Counts every Palette element, those with status 0 included, which ListLibraries leaves
      // out: an answer with five palettes, one of them with status 0, gives 5 here and four names
      // there.
      xercesc::DOMNodeList* all = root->getOwnerDocument()->getElementsByTagName(u"Palette");
      result = all ? int32_t(all->getLength()) : 0;
    }
  }
  VelmoraLive_Log(2, " ...returning %d", result);
  return result;
}

// ================================================================= library list and sync state

int32_t VelmoraLive_Get_LibraryNamesAndIDs(std::vector<std::string>& names, std::vector<std::string>& ids,
                                           std::vector<std::string>& creationDates,
                                           std::vector<std::string>& modificationDates, std::vector<int32_t>& revisions,
                                           std::vector<int32_t>& statuses) {
  VelmoraLive_Log(2, "API - VelmoraLive_Get_LibraryNamesAndIDs()");
  // Without a login the caller's vectors stay as they were. After the request they are replaced,
  // also when the listing failed.
  if (!LoggedIn()) return 0;
  ServiceList list;
  bool listed = false;
  const int32_t result = ListLibraries(list, listed);
  names = list.names;
  ids = list.ids;
  creationDates = list.created;
  modificationDates = list.modified;
  revisions = list.revisions;
  statuses = list.statuses;
  VelmoraLive_Log(2, " ...%d libraries", int(names.size()));
  return result;
}

// Returns one state per name: 0 for a cached library that is up to date, 1 for one with a newer
// revision at the service, 3 for one that is offered but not cached, and 2 for the rest, such as a
// cached library that is not listed.
int32_t VelmoraLive_Get_SyncStatusOfLibraries(std::vector<std::string>& names, std::vector<int32_t>& states) {
  VelmoraLive_Log(2, "API - VelmoraLive_Get_SyncStatusOfLibraries()");
  states.clear();
  std::vector<std::string> cachedIds;
  std::vector<int32_t> cachedVersions;
  if (State().library) VelmoraLive_ReadCachedLibraries(State().library, names, cachedIds, cachedVersions);
  ServiceList service;
  VelmoraLive_Get_LibraryNamesAndIDs(service.names, service.ids, service.created, service.modified, service.revisions,
                                     service.statuses);
  // When the cache was not read, names still holds whatever the caller passed in while
  // cachedVersions is empty; the smaller size, 0, then empties names as well.
  const std::size_t cached = std::min(names.size(), cachedVersions.size());
  names.resize(cached);
  states.assign(cached, 2);
  for (std::size_t i = 0; i < service.names.size(); ++i) {
    bool found = false;
    for (std::size_t k = 0; k < cached; ++k) {
      // Cached and listed libraries are matched by name, not by id.
      if (names[k] != service.names[i]) continue;
      found = true;
      // With version 4 in the cache and status 1 at the service, revision 5 gives 1 and revision 4
      // gives 0; any other status gives 2 whatever the revision.
      states[k] = service.statuses[i] != 1 ? 2 : service.revisions[i] > cachedVersions[k] ? 1 : 0;
    }
    if (!found) {
      names.push_back(service.names[i]);
      states.push_back(service.statuses[i] == 1 ? 3 : 2);
    }
  }
  VelmoraLive_Log(2, " ...returning %d statuses", int(names.size()));
  return 0;
}

int32_t VelmoraLive_SelectLibrary(const char* id) {
  VelmoraLive_Log(2, "API - VelmoraLive_SelectLibrary(%s)", Text(id));
  // The result 0 can mean no login or no id as well as a library without shades.
  if (!LoggedIn() || !id) return 0;
  const int32_t r = MakeCurrent(id);
  return r < 0 ? r : State().shadeCount;
}

int32_t VelmoraLive_Get_NumberOfShades(const char* id) {
  VelmoraLive_Log(2, "API - VelmoraLive_Get_NumberOfShades(%s)", Text(id));
  // A null id asks about the book that is already current and sends no request.
  if (id) {
    const int32_t r = MakeCurrent(id);
    if (r < 0) return r;
  }
  if (!State().library) return -1;
  return State().library->TIDB_GetNumberOfInks(State().currentBookName.c_str());
}

int32_t VelmoraLive_Get_ShadeInfo(const char* id, std::string& bookName, std::vector<std::string>& inkNames,
                                  std::vector<double>& labValues) {
  VelmoraLive_Log(2, "API - VelmoraLive_Get_ShadeInfo(%s,%s)", Text(id), bookName.c_str());
  if (id) {
    const int32_t r = MakeCurrent(id);
    if (r < 0) return r;
  }
  if (State().library) {
    std::vector<std::string> names;
    std::vector<double> labs;
    State().library->TIDB_Inks(State().currentBookName.c_str(), names, labs);
    // The shades are added behind what the caller's vectors already hold, while bookName is
    // overwritten; its incoming value is only logged.
    inkNames.insert(inkNames.end(), names.begin(), names.end());
    labValues.insert(labValues.end(), labs.begin(), labs.end());
  }
  bookName = State().currentBookName;
  return 0;
}

int32_t VelmoraLive_Get_NumberOfToneValuesForOneShade(const char* id, const char* inkName) {
  VelmoraLive_Log(2, "API - VelmoraLive_Get_NumberOfToneValuesForOneShade(%s,%s)", Text(id), Text(inkName));
  if (!LoggedIn() || !id || !inkName) return 0;
  // Has to come before the lookup, which uses the currentBookName that the import sets.
  const int32_t r = MakeCurrent(id);
  if (r < 0) return r;
  const int32_t n = State().library->TInk_NrOfToneValues(State().currentBookName.c_str(), inkName);
  // A negative count from the library is returned as 0, so a negative result of this function
  // means that the download failed.
  return n < 0 ? 0 : n;
}

void* VelmoraLive_Get_Ink(const char* id, const char* inkName) {
  VelmoraLive_Log(2, "API - VelmoraLive_Get_Ink(%s,%s)", Text(id), Text(inkName));
  if (!LoggedIn() || !id || !inkName) return nullptr;
  // A failed download gives nullptr; its error code is not passed on.
  if (MakeCurrent(id) < 0) return nullptr;
  return State().library->TInk_New(State().currentBookName.c_str(), inkName);
}

// ===================================================================== download into a book

namespace VelmoraLive {

// The inflate state of one gzip stream. Only a stream that reached its end is a whole file.
struct GunzipSink::Inflater {
  // Must stay declared before ready, whose initialiser already uses it. The braces zero the
  // allocator fields, which inflateInit2 reads.
  z_stream z{};
  bool ready = false;     // the state could be made
  bool ended = false;     // the stream reached its end; what follows it is ignored
  bool failed = false;    // damaged stream, text over its bound or no memory
  bool tooLarge = false;  // (failed) the text passed its bound
  // 31 is 15 + 16: the largest window, and gzip as the only format accepted.
  Inflater() : ready(inflateInit2(&z, 31) == Z_OK) {}
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
  // A copy would share the memory behind the stream, and inflateEnd would then free it twice.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

// Whatever bound a caller asks for, the text never gets more than kMaxUnpackedBytes.
GunzipSink::GunzipSink(std::size_t limit, std::size_t textLimit)
    : limit_(limit), textLimit_(std::min(textLimit, kMaxUnpackedBytes)) {}

// Defined here because deleting the Inflater needs its complete type, which only this source file
// has.
GunzipSink::~GunzipSink() = default;

// Prepares for a new stream. A working inflate state is reused through inflateReset; otherwise a
// new one is made. If there is no memory for it, inflater_ stays null, and Unpacked and Problem
// report that once bytes have arrived.
void GunzipSink::Reset() {
  packed_ = 0;
  text_.clear();
  zero_ = std::string::npos;
  if (inflater_ && inflater_->ready && inflateReset(&inflater_->z) == Z_OK) {
    inflater_->ended = inflater_->failed = inflater_->tooLarge = false;
    return;
  }
  inflater_.reset();
  try {
    inflater_ = std::make_unique<Inflater>();
  } catch (const std::exception&) {
  }
}

bool GunzipSink::Begin(std::size_t total) {
  Reset();
  if (total > limit_) return false;
  // Text packs some 4 to 10 times: room for 16 times is made once (pages are only taken as
  // the text fills them), so the text is not moved as it grows; a larger one grows as it is
  // unpacked.
  try {
    // Dividing the limit avoids an overflow of total * 16. With a limit of 1600 bytes, a total of
    // 50 reserves 800 and a total of 101 reserves 1600. Running out of memory here is no failure,
    // as the text can still grow later.
    text_.reserve(total > textLimit_ / 16 ? textLimit_ : total * 16);
  } catch (const std::exception&) {
  }
  return true;
}

// Nothing is left to do: whether the stream was complete is known from ended and asked through
// Unpacked.
void GunzipSink::End(bool) {}

// Takes the next piece, of any size. False means only that more packed bytes came than limit_
// allows; a damaged or over-large stream still returns true and is found out through Unpacked and
// Problem.
bool GunzipSink::Write(const char* bytes, std::size_t count) {
  // Written as a subtraction so that packed_ + count cannot overflow. With a limit of 100 and 90
  // bytes taken, a piece of 10 passes and one of 11 is refused.
  if (count > limit_ - std::min(limit_, packed_)) return false;
  if (packed_ == 0 && !inflater_) Reset();  // bytes without Begin
  packed_ += count;
  Inflater* f = inflater_.get();
  if (f && f->ready && !f->ended && !f->failed) {
    z_stream& z = f->z;
    char buffer[std::size_t(1) << 16];
    std::size_t offset = 0;
    try {
      for (;;) {
        if (z.avail_in == 0 && offset < count) {
          // avail_in has 32 bits, so a larger piece is handed over in several parts.
          const std::size_t more = std::min<std::size_t>(count - offset, UINT32_MAX);
          z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes + offset));
          z.avail_in = uInt(more);
          offset += more;
        }
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = uInt(sizeof buffer);
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof buffer - z.avail_out;
        // The text never grows past textLimit_, which keeps this subtraction from going below
        // zero. The block that would pass the limit is not appended at all.
        if (produced > textLimit_ - text_.size()) {
          f->failed = f->tooLarge = true;
          break;
        }
        // Has to run before the append, while text_.size() is still the position where this block
        // starts: with 65536 bytes present, a zero at offset 10 of the buffer is at 65546. Later
        // zeros do not move the mark.
        if (zero_ == std::string::npos && produced > 0) {
          if (const void* at = std::memchr(buffer, 0, produced))
            zero_ = text_.size() + std::size_t(static_cast<const char*>(at) - buffer);
        }
        text_.append(buffer, produced);
        if (rc == Z_STREAM_END) {
          f->ended = true;
          break;
        }
        // Z_BUF_ERROR: nothing more to do until the next piece arrives.
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && offset >= count) break;
        // Z_BUF_ERROR is no damage as long as the round still produced text; other codes, such as
        // a bad block or a demand for a dictionary, end the stream as failed.
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && produced > 0)) {
          f->failed = true;
          break;
        }
        // A full output buffer means that inflate may hold back more text although the input is
        // used up, so the loop goes round again; if nothing was left, that round ends at the
        // Z_BUF_ERROR test above.
        if (z.avail_in == 0 && offset >= count && z.avail_out != 0) break;  // the piece is used up
      }
    } catch (const std::exception&) {
      f->failed = true;
    }
    // The caller's bytes are valid only during this call, so no pointer to them is kept. This also
    // drops bytes that follow the end of the stream.
    z.next_in = nullptr;
    z.avail_in = 0;
  }
  return true;
}

bool GunzipSink::Unpacked() const {
  // No bytes at all count as unpacked, with an empty text.
  if (packed_ == 0) return true;
  return inflater_ && inflater_->ended && !inflater_->failed;
}

bool GunzipSink::TextTooLarge() const { return inflater_ && inflater_->tooLarge; }

// The order of the tests matters: passing the bound also sets failed, so it is asked first, or an
// over-large file would be called damaged. The last case is a stream that was sound so far but has
// not reached its end.
std::string GunzipSink::Problem() const {
  if (Unpacked()) return "";
  if (!inflater_ || !inflater_->ready) return "no memory to unpack it";
  if (TextTooLarge())
    return "its unpacked text passes the " + std::to_string(textLimit_ >> 20) + " MB the client takes";
  if (inflater_->failed) return "it is not a sound gzip-packed file (damaged, or not packed)";
  return "it arrived cut short: the packed data ends after " + std::to_string(packed_) +
         " bytes, before the end of its gzip stream";
}

}  // namespace VelmoraLive

namespace {

// What a failed CxF3 import says about the file, as its user reads it.
std::string ImportFailureWords(int32_t code) {
  // Built ahead of the switch because several cases append it. Result -1 does not come from the
  // reader, so that case leaves it out.
  const std::string reader =
      " (the CxF3 reader: " + std::string(lmx::GetErrorText(code)) + ", code " + std::to_string(code) + ")";
  switch (code) {
    case -1:
      return "its CxF3 document could not be made into an ink book (import result -1)";
    case lmx::ELMX_ELEMENT_NOT_FOUND:
    case lmx::ELMX_MANDATORY_ELEMENT_MISSING:
      return "its file is not a CxF3 document: the elements of a CxF3 colour file are missing" + reader;
    case lmx::ELMX_BADLY_FORMED:
    case lmx::ELMX_NOT_WELL_FORMED:
    case lmx::ELMX_BAD_END_OF_ELEMENT:
    case lmx::ELMX_BAD_END_TAG:
    case lmx::ELMX_BAD_CLOSE_TAG_SYNTAX:
    case lmx::ELMX_BAD_XML_DECL:
    case lmx::ELMX_BAD_COMMENT:
    case lmx::ELMX_UNEXPECTED_END_OF_MESSAGE:
      return "its file is not well-formed XML (damaged, cut short, or no XML at all)" + reader;
    case lmx::ELMX_LENGTH_TOO_LONG:
    case lmx::ELMX_OCCURRENCES:
    case lmx::ELMX_OCCURRENCE_ERROR:
      return "its CxF3 document holds more than the reader takes (an element or a list too large)" + reader;
    default:
      return "its CxF3 document could not be read" + reader;
  }
}

// The system's reason of a failed write into the colour database, when errno holds one the
// user can act on (a full or read-only disk, a missing permission); "" for any other value,
// which may be left over from a step that failed harmlessly before.
std::string StorageWords(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EACCES:
    case EPERM:
    case EIO:
    case EFBIG:
      return std::strerror(error);
    default:
      return "";
  }
}

// A failure of the colour database's files, with the system's reason when there is one.
std::string StorageFailure(const std::string& what, int error) {
  // A full disk turns "the list could not be written" into the same words followed by a colon and
  // the system's text; an errno of 0 leaves them unchanged.
  const std::string why = StorageWords(error);
  return why.empty() ? what : what + ": " + why;
}

}  // namespace

namespace {

// Unpacks a whole gzip file held in memory into sink (see GunzipSink).
void UnpackInto(const std::string& packed, VelmoraLive::GunzipSink& sink) {
  if (!sink.Begin(packed.size())) return;
  // The gzip trailer names the unpacked size (modulo 2^32): room for it is made once. The
  // number is outside input, so it is only a hint, trusted up to 32 times the packed size.
  if (packed.size() >= 18) {
    // The size is stored with its lowest byte first: the bytes 0x00 0x10 0x00 0x00 mean 4096. A
    // gzip file has at least a 10-byte header and an 8-byte trailer, hence the test for 18.
    const auto* t = reinterpret_cast<const unsigned char*>(packed.data() + packed.size() - 4);
    const std::size_t hint =
        std::size_t(t[0]) | std::size_t(t[1]) << 8 | std::size_t(t[2]) << 16 | std::size_t(t[3]) << 24;
    try {
      // A packed size of 1000 with a named size of 50000 makes room for 32000. If the memory is
      // not there, unpacking still goes on and the text grows as it needs.
      sink.Text().reserve(std::min({hint, packed.size() * 32, kMaxUnpackedBytes}));
    } catch (const std::exception&) {
    }
  }
  if (!packed.empty()) sink.Write(packed.data(), packed.size());
  sink.End(true);
}

}  // namespace

// On failure out is empty, never partly filled. packed and out must be different strings, because
// out is cleared before packed is read.
bool VelmoraLive_GunzipString(const std::string& packed, std::string& out) {
  out.clear();
  // With the input's own size as the limit, the sink cannot refuse it as too long.
  GunzipSink sink(packed.size());
  UnpackInto(packed, sink);
  if (!sink.Unpacked()) return false;
  out.swap(sink.Text());
  return true;
}

int32_t VelmoraLive_Library_to_Inkbook(const char* id, char* bookName, ProgressCallback callback, int32_t start,
                                       int32_t span) {
  // Asks the service for the address of the library's file, downloads it, unpacks it and imports
  // it as a book. bookName must have room for kBookNameSize characters. Returns 0 on success, but
  // also without a login, and then nothing was touched; -3 when no address came, -2 for error code
  // 11 and -1 for other failures or a stop by the callback.
  ClientState& s = State();
  VelmoraLive_Log(2, "API - VelmoraLive_Library_to_Inkbook(%s,%d,%d)", Text(id), start, span);
  if (!LoggedIn()) return 0;
  if (!id || !bookName || !s.library) return -1;

  std::string answer;
  // On the heap because the same object makes the address request and the download, and is
  // released before the unpacking starts.
  auto call = std::make_unique<ListPaletteRestMethod>(s.session.get());
  call->drawdown = true;
  const int64_t t0 = VelmoraLive_GetTime(nullptr);
  const bool answered = call->GetColorData(id, answer, 1);
  const int64_t t1 = VelmoraLive_GetTime(nullptr);
  if (!answered) {
    VelmoraLive_LogError("GetFileURL(%s) failed, duration: %ds", id, int(t1 - t0));
    // The new text is put together before it is stored, so the reason recorded by the request is
    // read before it is replaced.
    VelmoraLive_SetFailure("the request for its file's address failed: " + VelmoraLive_LastFailure());
    return -3;
  }
  VelmoraLive_Log(2, "GetFileURL duration = %ds\n", int(t1 - t0));
  if (Report(callback, Percent(start, span, 0.5), "")) return -1;
  if (answer.empty()) {
    VelmoraLive_LogError("GetFileURL(%s) returned empty URL", id);
    VelmoraLive_SetFailure("the service gave no address for its file");
    return -3;
  }
  std::string errorText;
  const int32_t code = VelmoraLive_GetErrorCode(answer, &errorText);
  if (code != 0) {
    VelmoraLive_LogError("Could not download library %s: error %d: %s", id, code, errorText.c_str());
    VelmoraLive_SetFailure("the service refused its file: error " + std::to_string(code) + ": " + errorText);
    return code == 11 ? -2 : -1;
  }
  std::string url;
  {
    AnswerDocument doc(answer);
    xercesc::DOMElement* root = doc.Root();
    if (!root) {
      VelmoraLive_LogError("Received invalid URL: %s", answer.c_str());
      return -1;
    }
    const xercesc::DOMNode* fileUrl = CFind("FileURL", root);
    if (!fileUrl) {
      VelmoraLive_LogError("Error retrieving File URL");
      VelmoraLive_SetFailure("the service's answer named no address for its file");
      return -1;
    }
    if (!ElementText(fileUrl, url) || url.empty()) {
      VelmoraLive_LogError("Received invalid URL: %s", answer.c_str());
      return -1;
    }
  }
  // The file is received whole into memory; after every piece the callback is told the fixed
  // percentage of the download and may stop it.
  StringSinkWithProgress received(callback, Percent(start, span, 0.6), kMaxPackedBytes);
  const int64_t t2 = VelmoraLive_GetTime(nullptr);
  if (!call->DownloadUrl(url, &received)) {
    VelmoraLive_LogError("There was a problem downloading the CxF file %s\n", url.c_str());
    VelmoraLive_SetFailure("the download of " + url + " failed: " + VelmoraLive_LastFailure());
    return -1;
  }
  const int64_t t3 = VelmoraLive_GetTime(nullptr);
  VelmoraLive_Log(2, "URLString = %s\n", url.c_str());
  call.reset();
  VelmoraLive_Log(2, "GetFileData duration = %ds, size: %d\n", int(t3 - t2), int(received.Data().size()));
  // Last chance to stop: after this, unpacking and import run through without asking the callback.
  if (Report(callback, Percent(start, span, 0.8), "")) return -1;

  GunzipSink sink(received.Data().size());
  UnpackInto(received.Data(), sink);
  // Swapping with an empty string gives the memory back; clear() would usually keep it. The sink
  // has its own text by now, so nothing refers to the packed bytes any more.
  std::string().swap(received.Data());  // the packed copy is not needed beside the text
  if (!sink.Unpacked()) {
    VelmoraLive_LogError("There was a problem unzipping the CxF file %s\n", url.c_str());
    VelmoraLive_SetFailure("its file " + url + " could not be unpacked: " + sink.Problem());
    return -1;
  }
  const std::string& text = sink.Text();
  // The service's files begin with a UTF-8 byte-order mark; the document starts after it. The
  // text ends at its first zero byte (none of the mark's bytes is one).
  std::size_t from = 0;
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) from = 3;
  // FirstZero is npos when there is no zero byte, so the whole text counts. With the 3-byte mark
  // and a first zero at position 103, the document has 100 bytes.
  const std::size_t length = std::min(text.size(), sink.FirstZero()) - from;

  errno = 0;
  const int32_t imported = s.library->ImportCxF3(text.data() + from, length, kImportKind, bookName);
  if (imported != 0) {
    // Saved before the logging below can change it. It is used only for result -1; for a reader
    // error, errno would say nothing about the cause.
    const int e = errno;
    VelmoraLive_LogError("ZRCXF_Import_From_String failed: %d\n", imported);
    // An import that could not write its temporary book names the system's reason.
    const std::string why = imported == -1 ? StorageWords(e) : std::string();
    VelmoraLive_SetFailure(ImportFailureWords(imported) + (why.empty() ? "" : ": " + why));
    s.shadeCount = 0;
    return -1;
  }
  // Keeps the name terminated even if the import filled the buffer completely.
  bookName[kBookNameSize - 1] = '\0';
  // Set only after a successful import, since MakeCurrent trusts these values and skips the
  // download for the same id.
  s.currentLibraryId = id;
  s.currentBookName = bookName;
  s.shadeCount = s.library->TIDB_GetNumberOfInks(bookName);
  return 0;
}

int32_t VelmoraLive_SyncLibrary(const char* id, const char* name, int32_t revision, ProgressCallback callback,
                                int32_t start, int32_t span) {
  // Brings one library up to date: reads the cache lists, downloads into a temporary book, stores
  // that under the library's id and only then records the revision. This order makes an
  // interrupted sync repeat the download next time; recording first would pass an old book off as
  // current.
  ClientState& s = State();
  if (Report(callback, start, Text(name))) return -1;
  if (!id || !name || !IdAllowed(id) || !NameAllowed(name)) {
    VelmoraLive_LogError("Refused to store library \"%s\": its name or ID cannot be kept", Text(name));
    return -1;
  }
  if (!s.library) return -1;
  std::string user;
  std::vector<std::string> names, ids;
  std::vector<int32_t> versions;
  // Every failure below is recorded for the library: a library that was not stored is never
  // taken for one that is up to date.
  const std::string failure = "library \"" + std::string(name) + "\" (" + id + "): ";
  // Cleared so that a reason named below stems from this read and not from an earlier call.
  errno = 0;
  if (Cache_Read_Cachefile(s.library, user, names, ids, versions) != 0) {
    const int e = errno;
    reuse_error("Error when reading VelmoraLive Cache file", __FILE__, __LINE__);
    VelmoraLive_AddLibraryFailure(
        failure +
        StorageFailure("the client's list of stored libraries in the colour database cannot be read or made", e));
    return -1;
  }
  std::string standardId;
  // Looked up before the download, while the temporary book does not exist yet and so cannot be
  // the one found.
  s.library->TIDB_GetBookIdByName(name, standardId, 0);

  bool cached = false;
  for (const std::string& c : ids) cached |= c == id;

  // The new book is downloaded and imported first: the old one goes only once it is there.
  char temporary[kBookNameSize] = {0};
  // Emptied so that a reason left from another library is not recorded for this one.
  VelmoraLive_SetFailure("");
  const int32_t r = VelmoraLive_Library_to_Inkbook(id, temporary, callback, start, span);
  if (r < 0) {
    const std::string why = VelmoraLive_LastFailure();
    VelmoraLive_AddLibraryFailure("library \"" + std::string(name) + "\" (" + id +
                                  "): " + (why.empty() ? "stopped, or not logged in" : why));
    // The code is passed on as it is, so a caller can still tell -2 and -3 from -1.
    return r;
  }
  // Without a login the download function returns 0 and makes no book, so r alone does not prove
  // that temporary names one.
  if (!LoggedIn()) return -1;
  // If another existing book already goes by the name, the suffix tells them apart: for "Coated"
  // the new book is shown as "Coated (LIVE)". The cache list keeps the plain name, by which the
  // sync functions match.
  std::string displayName = name;
  // The library's own stored book, which the new one replaces, is no standard book beside it.
  if (!standardId.empty() && reuse_strcmp_nocase(standardId.c_str(), id) != 0 &&
      s.library->TIDB_BookExists(standardId.c_str()))
    displayName += " (LIVE)";
  // Stored protected at once where the store can (the protection below then finds it set). The
  // stored book is replaced only once the new one is written: a book that cannot be stored
  // (one too large to be read again, say) leaves the old one as it was.
  errno = 0;
  if (s.library->TIDB_ReplaceBookWriteProtected(temporary, id, displayName.c_str()) != 0) {
    const int e = errno;
    VelmoraLive_LogError("TIDB_FlushBookAs(%s, %s, %s) failed\n", temporary, id, displayName.c_str());
    VelmoraLive_LogError("Library \"%s\" could not be stored; the book it had stays as it was\n", name);
    const std::string why = StorageWords(e);
    VelmoraLive_AddLibraryFailure(failure + "its ink book could not be stored in the colour database" +
                                  (why.empty() ? std::string() : ": " + why) + "; the book it had stays");
    s.library->TIDB_RemoveBook(temporary);
    return -1;
  }
  s.library->TIDB_RemoveBook(temporary);
  s.library->TIDB_CloseBook(id);
  s.library->TIDB_SetBookWriteProtected(id, true);

  if (cached) {
    // The name is renewed too, since a library may have been renamed under the same id. There is
    // no break, so each entry with this id is updated.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] != id) continue;
      names[i] = name;
      versions[i] = revision;
    }
  } else {
    names.push_back(name);
    ids.push_back(id);
    versions.push_back(revision);
  }
  errno = 0;
  if (Cache_Write_Cachefile(s.library, user, names, ids, versions) != 0) {
    const int e = errno;
    reuse_error("Error when writing VelmoraLive Cache file", __FILE__, __LINE__);
    // The book is stored, but without its revision in the list the next run fetches it again.
    VelmoraLive_AddLibraryFailure(
        failure +
        StorageFailure("its book is stored, but the client's list of stored libraries could not be written", e));
    return -1;
  }
  // A stop at this point returns -1 although the book and its list entry are already stored.
  if (Report(callback, start + span, name)) return -1;
  return 0;
}

// ================================================================== synchronisation, clearing

int32_t VelmoraLive_SyncAllLibraries(ProgressCallback callback) {
  ClientState& s = State();
  VelmoraLive_Log(2, "API - VelmoraLive_SyncAllLibraries()");
  std::vector<std::string> cachedNames, cachedIds;
  std::vector<int32_t> cachedVersions;
  // Only a snapshot: VelmoraLive_SyncLibrary reads and rewrites the file by itself for each
  // library. If the cache cannot be read, the lists are empty and every listed library counts as
  // unknown.
  if (s.library) VelmoraLive_ReadCachedLibraries(s.library, cachedNames, cachedIds, cachedVersions);
  ServiceList service;
  bool listed = false;
  if (LoggedIn()) {
    VelmoraLive_Log(2, "API - VelmoraLive_Get_LibraryNamesAndIDs()");
    ListLibraries(service, listed);
  } else {
    VelmoraLive_LogError("Not logged in to the VelmoraLIVE server");
  }
  // A listing that broke off may hold some palettes; they are dropped, so a partial list is not
  // worked on.
  if (!listed) service.Clear();
  // 2 stands for not found at the service, 1 for fetched again, 0 for up to date. An entry that
  // still has 2 after the loop loses its book.
  std::vector<int32_t> seen(cachedNames.size(), 2);
  if (Report(callback, 0, "")) return -1;

  bool failed = !listed;
  const std::size_t n = service.names.size();
  // The test avoids a division by zero for an empty list. Three libraries give steps of 33.3: they
  // start at 0, 33 and 66, each with a span of 33.
  const double step = n ? 100.0 / double(n) : 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const int32_t start = int32_t(double(i) * step), span = int32_t(step);
    bool known = false;
    for (std::size_t k = 0; k < cachedNames.size(); ++k) {
      if (cachedNames[k] != service.names[i]) continue;
      known = true;
      // A failed sync does not end the run; the other libraries are still tried, and the final
      // result is -1.
      if (service.revisions[i] > cachedVersions[k]) {
        if (VelmoraLive_SyncLibrary(service.ids[i].c_str(), service.names[i].c_str(), service.revisions[i], callback,
                                    start, span) != 0)
          failed = true;
        // Set even when the sync failed, so that the old book, still in place, is not removed at
        // the end.
        seen[k] = 1;
      } else {
        seen[k] = 0;
      }
    }
    if (!known && VelmoraLive_SyncLibrary(service.ids[i].c_str(), service.names[i].c_str(), service.revisions[i],
                                          callback, start, span) != 0)
      failed = true;
    if (Report(callback, int32_t(double(i + 1) * step), service.names[i].c_str())) return -1;
  }
  // Only a listing that arrived whole may take books away.
  if (listed && s.library) {
    for (std::size_t k = 0; k < cachedNames.size(); ++k)
      if (seen[k] == 2) s.library->TIDB_RemoveBook(cachedIds[k].c_str());
  }
  if (Report(callback, 100, "")) return -1;
  if (failed) VelmoraLive_LogError("Not every library could be synchronised");
  return failed ? -1 : 0;
}

int32_t VelmoraLive_SyncOneLibrary(const char* name, ProgressCallback callback) {
  ClientState& s = State();
  VelmoraLive_Log(2, "API - VelmoraLive_SyncOneLibrary(%s)", Text(name));
  if (!name) return -1;
  ServiceList service;
  bool listed = false;
  if (LoggedIn()) ListLibraries(service, listed);
  // Without a complete listing the function stops here: a failed request must not look like a
  // library that is gone, which would be removed below.
  if (!listed) {
    VelmoraLive_LogError("Could not synchronise library %s: no list of libraries from the server", name);
    return -1;
  }
  for (std::size_t i = 0; i < service.names.size(); ++i) {
    // Only status 1 counts as available; a listed library with another status is handled like one
    // that is no longer there.
    if (service.names[i] == name && service.statuses[i] == 1)
      return VelmoraLive_SyncLibrary(service.ids[i].c_str(), name, service.revisions[i], callback, 0, 100);
  }
  VelmoraLive_Log(2, " ...library no longer in the cloud -> removing from the cache");
  if (!s.library) return -1;
  std::string user;
  std::vector<std::string> names, ids;
  std::vector<int32_t> versions;
  Cache_Read_Cachefile(s.library, user, names, ids, versions);
  std::vector<std::string> keptNames, keptIds;
  std::vector<int32_t> keptVersions;
  for (std::size_t k = 0; k < names.size(); ++k) {
    // Each entry with this name loses its book; the others are copied to the kept lists, which
    // then replace the stored ones.
    if (names[k] == name) {
      s.library->TIDB_RemoveBook(ids[k].c_str());
    } else {
      keptNames.push_back(names[k]);
      keptIds.push_back(ids[k]);
      keptVersions.push_back(versions[k]);
    }
  }
  // The user of the running client goes before the one in the file, so after a user switch the new
  // user is recorded.
  const std::string& keepUser = s.lastUserId.empty() ? user : s.lastUserId;
  if (Cache_Write_Cachefile(s.library, keepUser, keptNames, keptIds, keptVersions) != 0) {
    reuse_error("Error when writing VelmoraLive Cache file", __FILE__, __LINE__);
    return -1;
  }
  return 0;
}

// Removes the books of the recorded libraries, then writes a list without libraries that keeps
// only the user. Needs no login, but a library: the one passed in or, for a null handle, the one
// in State(). A nonzero flag goes further and removes every book of kind kImportKind, recorded or
// not.
int32_t VelmoraLive_Clear_Cache(uint32_t flag, LibraryHandle library) {
  if (!library) library = State().library;
  VelmoraLive_Log(2, "API - VelmoraLive_Clear_Cache(%d)", int(flag));
  if (!library) return -1;
  std::string user;
  std::vector<std::string> names, ids;
  std::vector<int32_t> versions;
  Cache_Read_Cachefile(library, user, names, ids, versions);
  for (const std::string& id : ids) library->TIDB_RemoveBook(id.c_str());
  const std::string& keepUser = State().lastUserId.empty() ? user : State().lastUserId;
  if (Cache_Write_Cachefile(library, keepUser, {}, {}, {}) != 0) {
    reuse_error("Error when writing VelmoraLive Cache file", __FILE__, __LINE__);
    return -1;
  }
  if (flag != 0) {
    // The books are collected first and removed afterwards, so no removal can make the walk
    // pass over one.
    for (const std::string& book : library->TIDB_BookNames(kImportKind)) library->TIDB_RemoveBook(book.c_str());
  }
  return 0;
}

// Forgets one library: removes its book and its entry in the list. An id that is not recorded is
// no error; the list is then written back as it was, and the result is 0.
int32_t VelmoraLive_Clear_Cache_OneLibrary(const char* id, LibraryHandle library) {
  if (!library) library = State().library;
  VelmoraLive_Log(2, "API - VelmoraLive_Clear_Cache_OneLibrary(%s)", Text(id));
  if (!library || !id) return -1;
  std::string user;
  std::vector<std::string> names, ids;
  std::vector<int32_t> versions;
  Cache_Read_Cachefile(library, user, names, ids, versions);
  for (std::size_t k = 0; k < ids.size(); ++k) {
    // The ids are compared without regard to case, and only the first match is removed.
    if (reuse_strcmp_nocase(ids[k].c_str(), id) != 0) continue;
    // Comes before the erasing, which takes ids[k] away. All three lists must lose the same
    // position, or names and versions would belong to the wrong ids.
    library->TIDB_RemoveBook(ids[k].c_str());
    names.erase(names.begin() + std::ptrdiff_t(k));
    ids.erase(ids.begin() + std::ptrdiff_t(k));
    versions.erase(versions.begin() + std::ptrdiff_t(k));
    break;
  }
  const std::string& keepUser = State().lastUserId.empty() ? user : State().lastUserId;
  if (Cache_Write_Cachefile(library, keepUser, names, ids, versions) != 0) {
    reuse_error("Error when writing VelmoraLive Cache file", __FILE__, __LINE__);
    return -1;
  }
  return 0;
}

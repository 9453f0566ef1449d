// The connect API of the cloud client: login and logout, the user's libraries and their sync
// state, the download of a library into an ink book, synchronisation and cache clearing.
//
// Every function runs synchronously on the caller's thread (the host's user-interface thread)
// and throws nothing; results are 0 for success and negative for failures. Failures are
// written to the client's log (VelmoraLiveLog.h); cache-file failures go to reuse_error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "InkBookStore.h"
#include "VelmoraLiveLimits.h"
#include "WinHttpClient.h"

namespace VelmoraLive {
// The fixed machine identifier sent when the caller does not ask for the machine's own.
constexpr const char* kDefaultMachineId = "5b07e2c9,0d3a86f4";
}  // namespace VelmoraLive

// ---- login and logout ---------------------------------------------------------------------
// 0 logged in (or the same login nested); -1 other service error, or no password digest could be
// made; -2 password change required;
// -3 registration not approved; -4 user locked out; -5 wrong ID or password, or user id or
// password empty or over 255 bytes; -6 no server address (or an over-long server or proxy
// text), or no answer to the palette listing; -7 logged in as another user than the last one;
// -8 account not activated; -9 no connection to the server.
int32_t VelmoraLive_Init(VelmoraLive::LibraryHandle library, const char* userId, const char* password,
                         const char* serverAddress, const char* applicationId, const char* proxyHost,
                         uint16_t proxyPort, const char* proxyUser, const char* proxyPassword, bool useMachineId,
                         bool force);
int32_t VelmoraLive_End();
int32_t VelmoraLive_Get_NumberOfLibraries();
// The login nesting count (0 without a session).
int32_t VelmoraLive_GetLoginCount();

// ---- library list and sync state ----------------------------------------------------------
// 0, or -1 when the service's answer is no palette list or a palette lacks an element or holds
// a name or identifier the client cannot keep (control characters, over 255 bytes, "]", a path
// separator). The six lists stay parallel.
int32_t VelmoraLive_Get_LibraryNamesAndIDs(std::vector<std::string>& names, std::vector<std::string>& ids,
                                           std::vector<std::string>& creationDates,
                                           std::vector<std::string>& modificationDates, std::vector<int32_t>& revisions,
                                           std::vector<int32_t>& statuses);
// States: 0 up to date, 1 newer revision on the service, 2 not available, 3 not downloaded.
int32_t VelmoraLive_Get_SyncStatusOfLibraries(std::vector<std::string>& names, std::vector<int32_t>& states);

int32_t VelmoraLive_SelectLibrary(const char* id);
int32_t VelmoraLive_Get_NumberOfShades(const char* id);
int32_t VelmoraLive_Get_ShadeInfo(const char* id, std::string& bookName, std::vector<std::string>& inkNames,
                                  std::vector<double>& labValues);
int32_t VelmoraLive_Get_NumberOfToneValuesForOneShade(const char* id, const char* inkName);
// A new ink object of the current book (deleted with the library's TCMS_ObjDelete), or null.
void* VelmoraLive_Get_Ink(const char* id, const char* inkName);

// ---- download into an ink book ---------------------------------------------------------------
// 0 (also when not logged in: nothing done); -1 failure or stop; -2 the service refused the
// library (error 11); -3 the colour-data request failed or gave an empty answer.
int32_t VelmoraLive_Library_to_Inkbook(const char* id, char* bookName, VelmoraLive::ProgressCallback callback,
                                       int32_t start, int32_t span);
// True only for a complete gzip stream whose unpacked size stays within kMaxUnpackedBytes.
bool VelmoraLive_GunzipString(const std::string& packed, std::string& out);

namespace VelmoraLive {
// Unpacks a gzip file handed to it in pieces (the received library file, piece by piece from
// memory). The packed data is bounded by limit, the text by textLimit (at most
// kMaxUnpackedBytes). A failed unpacking (a damaged stream, a text over its bound, no memory)
// does not refuse further pieces: the whole file is still taken, so that the reason can be told.
// Begin starts afresh.
class GunzipSink : public Sink {
 public:
  explicit GunzipSink(std::size_t limit = kMaxPackedBytes, std::size_t textLimit = kMaxUnpackedBytes);
  ~GunzipSink() override;
  GunzipSink(const GunzipSink&) = delete;
  GunzipSink& operator=(const GunzipSink&) = delete;

  bool Begin(std::size_t total) override;
  void End(bool ok) override;
  bool Write(const char* bytes, std::size_t count) override;

  std::size_t PackedSize() const { return packed_; }
  // True only when a complete gzip stream arrived whose text stays within its bound
  // (or no byte at all: an empty text).
  bool Unpacked() const;
  // Why Unpacked() is false, in words: the packed data ends before its stream does (a file cut
  // short), the data is not a sound gzip stream, or its text passes the bound. "" when unpacked.
  std::string Problem() const;
  // The unpacked text passed its bound (then Unpacked() is false).
  bool TextTooLarge() const;
  std::string& Text() { return text_; }
  // Position of the first zero byte of the text (where the text ends), std::string::npos: none.
  std::size_t FirstZero() const { return zero_; }

 private:
  struct Inflater;
  void Reset();

  std::size_t limit_;
  std::size_t textLimit_;
  std::size_t packed_ = 0;
  std::string text_;
  std::size_t zero_ = std::string::npos;
  std::unique_ptr<Inflater> inflater_;
};
}  // namespace VelmoraLive
// Downloads and imports the library, and only then replaces its old ink book; records it in
// the cache file. 0, -1, or the result of VelmoraLive_Library_to_Inkbook.
int32_t VelmoraLive_SyncLibrary(const char* id, const char* name, int32_t revision,
                                VelmoraLive::ProgressCallback callback, int32_t start, int32_t span);

// ---- synchronisation and cache clearing ------------------------------------------------------
// 0 when every library is up to date; -1 when the callback stopped the run, the service's list
// could not be had (nothing is then removed) or any library failed (the others were tried).
int32_t VelmoraLive_SyncAllLibraries(VelmoraLive::ProgressCallback callback);
int32_t VelmoraLive_SyncOneLibrary(const char* name, VelmoraLive::ProgressCallback callback);
// flag non-zero: also removes every book the CxF3 import made. An empty handle means the
// client library. 0, or -1 when the cache file cannot be written.
int32_t VelmoraLive_Clear_Cache(uint32_t flag, VelmoraLive::LibraryHandle library);
int32_t VelmoraLive_Clear_Cache_OneLibrary(const char* id, VelmoraLive::LibraryHandle library);

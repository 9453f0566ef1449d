#include "VelmoraLIVESuite.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ClientState.h"
#include "VelmoraLiveCache.h"
#include "VelmoraLiveConnectAPI.h"
#include "VelmoraLiveLog.h"
#include "reuse/reuse_utf8.h"

namespace VelmoraLIVESuite {
namespace {

struct SuiteState {
  KernelHooks hooks;
  std::vector<std::string> names;
  std::vector<int32_t> states;
  int64_t lastRefresh = 0;
  bool loggedInThroughSuite = false;
  SyncCallback syncCallback = nullptr;
  // The client's failures of libraries the caller has been told of in this synchronisation.
  std::size_t failuresRelayed = 0;
};

SuiteState& S() {
  static SuiteState state;
  return state;
}

const char* Translate(const char* text) {
  const char* t = S().hooks.translate ? S().hooks.translate(text) : nullptr;
  return t ? t : text;
}

// QX_CopyText: at most size - 1 bytes, zero-terminated, never a part of a UTF-8 character at
// the end (the base library's copy, which the localisation library's QX_CopyText is).
void CopyText(char* destination, const char* source, int32_t size) {
  if (!destination || size <= 0) return;
  utf8_copy_text(destination, source, std::size_t(size));
}

VelmoraLive::LibraryHandle ProcessLibrary() {
  return S().hooks.processLibrary ? S().hooks.processLibrary() : VelmoraLive::LibraryHandle();
}

void ClearBookLists() {
  if (S().hooks.clearBookLists) S().hooks.clearBookLists();
}

// Each library the client failed to download or store since the last call, to the caller as an
// error line in the client's words ("library \"NAME\" (ID): why"): the caller's client is not
// this one, so it learns of a failed library only so.
void RelayLibraryFailures() {
  const std::vector<std::string>& failures = VelmoraLive_LibraryFailures();
  if (S().failuresRelayed > failures.size()) S().failuresRelayed = 0;  // the client began a new list
  for (; S().failuresRelayed < failures.size(); ++S().failuresRelayed)
    if (S().syncCallback) S().syncCallback(2, 0, failures[S().failuresRelayed].c_str());
}

// A library's failure is relayed before the progress that follows it, so that the caller
// knows it before the next library's report ends this one's step.
int32_t ProgressRelay(uint32_t percent, const char* text) {
  RelayLibraryFailures();
  return S().syncCallback ? S().syncCallback(0, int32_t(percent), text) : 0;
}

// Runs one synchronisation with the caller's callback and relays the failures left at its end.
template <class Sync>
int32_t RelayedSync(SyncCallback callback, Sync sync) {
  S().syncCallback = callback;
  VelmoraLive_ClearFailure();
  S().failuresRelayed = 0;
  const int32_t r = sync(callback ? &ProgressRelay : nullptr);
  RelayLibraryFailures();
  return r;
}

void LogRelay(int32_t kind, const char* text) {
  if (S().syncCallback) S().syncCallback(kind == 1 ? 2 : 1, 0, text);
}

void Refresh() {
  S().names.clear();
  S().states.clear();
  VelmoraLive_Get_SyncStatusOfLibraries(S().names, S().states);
  // Without a session the client holds no colour database, but the libraries an earlier
  // synchronisation left in the process's database are still there: they count as cached and
  // not available (no connection), not as no libraries at all. Only the login starts the
  // kernel: before any login the process has no colour database open to look in.
  if (S().names.empty() && !VelmoraLive::State().library) {
    if (VelmoraLive::LibraryHandle library = ProcessLibrary()) {
      std::vector<std::string> ids;
      std::vector<int32_t> versions;
      VelmoraLive_ReadCachedLibraries(library, S().names, ids, versions);
      S().names.resize(std::min(S().names.size(), versions.size()));
      S().states.assign(S().names.size(), 2);
    }
  }
  S().lastRefresh = VelmoraLive_GetTime(nullptr);
}

void RefreshStatusList(bool useCachedList) {
  const int64_t now = VelmoraLive_GetTime(nullptr);
  if (now - S().lastRefresh <= 1) return;
  if (useCachedList && S().lastRefresh != 0) return;
  Refresh();
}

int32_t ComputeStatus(int32_t* state, bool useCachedList) {
  RefreshStatusList(useCachedList);
  int32_t s = 3, code = 16;
  if (S().names.empty()) {
    s = 3;
    code = 9;
  } else {
    int count[4] = {0, 0, 0, 0};
    for (int32_t v : S().states)
      if (v >= 0 && v <= 3) ++count[v];
    if (count[0] > 0 && count[1] == 0) {
      s = count[3] > 0 ? 1 : 0;
      code = 0;
    } else if (count[0] > 0) {
      s = 2;
      code = 0;
    } else if (count[2] == int(S().states.size()) && !S().loggedInThroughSuite) {
      s = 3;
      code = 16;
    } else {
      s = 2;
      code = 0;
    }
  }
  if (state) *state = s;
  return code;
}

// The connection's code: that of the status computation, with 7 (update required) for a good
// connection whose libraries are not all up to date.
int32_t ConnectionCode(bool useCachedList) {
  int32_t state = 0;
  const int32_t code = ComputeStatus(&state, useCachedList);
  return code == 0 && state == 2 ? 7 : code;
}

// The lamp and the localised short and long texts of a connection code.
void StatusTexts(int32_t code, char* shortText, int32_t shortSize, char* longText, int32_t longSize, int32_t* lamp) {
  const char* shortMessage;
  const char* longMessage;
  int32_t colour;
  switch (code) {
    case 0:
      colour = 0;
      shortMessage = "Connection OK";
      longMessage = "VelmoraLIVE Libraries are up to date.";
      break;
    case 7:
      colour = 1;
      shortMessage = "Update required";
      longMessage = "VelmoraLIVE Libraries are not up to date.";
      break;
    case 9:
      colour = 2;
      shortMessage = "No libraries";
      longMessage = "No color libraries found for current user on VelmoraLIVE Server.";
      break;
    default:
      colour = 2;
      shortMessage = "No connection";
      longMessage =
          "Please check your Internet connection and/or your VelmoraLIVE account settings in Preferences > "
          "VelmoraLIVE.";
      break;
  }
  CopyText(shortText, Translate(shortMessage), shortSize);
  CopyText(longText, Translate(longMessage), longSize);
  if (lamp) *lamp = colour;
}

// Nothing leaves a suite procedure as an exception: an unexpected one (memory exhausted) is
// the code for any other failure.
template <class F>
int32_t Guarded(F&& body) {
  try {
    return body();
  } catch (...) {
    return 16;
  }
}

int32_t MapLogin(int32_t result, int32_t previous) {
  switch (result) {
    case 0:
      return 0;
    case -7:
      return 1;
    case -2:
      return 2;
    case -3:
      return 3;
    case -4:
      return 4;
    case -5:
      return 5;
    case -6:
      return 6;
    case -8:
      return 11;
    case -1:
      return 16;
    default:
      return previous;
  }
}

}  // namespace

void SetKernelHooks(const KernelHooks& hooks) { S().hooks = hooks; }

int32_t Login(const char* userId, const char* password, const char* serverAddress, int32_t* reserved1,
              int32_t* reserved2, const char* proxyHost, uint16_t proxyPort, const char* proxyUser,
              const char* proxyPassword) {
  return Guarded([&]() -> int32_t {
    S().loggedInThroughSuite = false;
    if (reserved1) *reserved1 = 0;
    if (reserved2) *reserved2 = 0;
    if (!S().hooks.startKernel || !S().hooks.startKernel()) return 16;
    if (!userId || !*userId || !password || !*password || !serverAddress || !*serverAddress) return 5;
    VelmoraLive_ClearStatusList();
    const char* applications[] = {"QKV-CBVNEW", "QKV-CBKNEW"};
    int32_t code = 16;
    for (const char* application : applications) {
      const int32_t result =
          VelmoraLive_Init(ProcessLibrary(), userId, password, serverAddress, application, proxyHost ? proxyHost : "",
                           proxyPort, proxyUser ? proxyUser : "", proxyPassword ? proxyPassword : "", true, false);
      code = MapLogin(result, code);
      if (result != -8) break;  // the account may be activated for the other application only
    }
    if (code == 0 || code == 1) S().loggedInThroughSuite = true;
    return code;
  });
}

int32_t Logout() {
  return Guarded([&]() -> int32_t {
    VelmoraLive_ClearStatusList();
    S().loggedInThroughSuite = false;
    return VelmoraLive_End() != 0 ? 16 : 0;
  });
}

int32_t GetStatus(int32_t* state) {
  return Guarded([&]() -> int32_t {
    if (!state) return 16;
    return ComputeStatus(state, false);
  });
}

int32_t ClearCache() {
  return Guarded([&]() -> int32_t {
    VelmoraLive_ClearStatusList();
    ClearBookLists();
    return VelmoraLive_Clear_Cache(1, ProcessLibrary()) != 0 ? 16 : 0;
  });
}

int32_t SyncAllLibraries(SyncCallback callback) {
  return Guarded([&]() -> int32_t {
    VelmoraLive_ClearStatusList();
    ClearBookLists();
    return RelayedSync(callback,
                       [](VelmoraLive::ProgressCallback progress) { return VelmoraLive_SyncAllLibraries(progress); }) !=
                   0
               ? 16
               : 0;
  });
}

int32_t SyncOneLibrary(const char* libraryName, SyncCallback callback) {
  return Guarded([&]() -> int32_t {
    VelmoraLive_ClearStatusList();
    ClearBookLists();
    S().syncCallback = callback;
    if (!libraryName) return 16;
    const int32_t r = RelayedSync(callback, [libraryName](VelmoraLive::ProgressCallback progress) {
      return VelmoraLive_SyncOneLibrary(libraryName, progress);
    });
    return r == 0 ? 0 : r == -3 ? 15 : r == -2 ? 14 : 16;
  });
}

int32_t GetLibrarySyncStatus(int32_t index, char* name, int32_t size) {
  return Guarded([&]() -> int32_t {
    if (VelmoraLive_GetTime(nullptr) - S().lastRefresh > 1) Refresh();
    if (S().names.empty() || index < 0 || std::size_t(index) >= S().names.size()) return 10;
    if (!name || size <= 0) return 16;
    CopyText(name, S().names[std::size_t(index)].c_str(), size);
    switch (S().states[std::size_t(index)]) {
      case 0:
        return 0;
      case 1:
        return 7;
      case 2:
        return 9;
      case 3:
        return 8;
      default:
        return 16;
    }
  });
}

int32_t GetConnectionStatusText(char* shortText, int32_t shortSize, char* longText, int32_t longSize, int32_t* lamp,
                                int32_t useCachedList) {
  return Guarded([&]() -> int32_t {
    const int32_t code = ConnectionCode(useCachedList != 0);
    StatusTexts(code, shortText, shortSize, longText, longSize, lamp);
    return code;
  });
}

void Shutdown() { VelmoraLive_ClearStatusList(); }

void ConnectDiagnostics(bool diagnosticsSuitePresent) {
  if (!diagnosticsSuitePresent) return;
  VelmoraLive_SetLogCallback(&LogRelay);
  ::setenv("VELMORALIVE_DEBUG", "3", 1);
}

void FillProcedureBlock(void* slots[kProcedureCount]) {
  slots[0] = reinterpret_cast<void*>(&Login);
  slots[1] = reinterpret_cast<void*>(&Logout);
  slots[2] = nullptr;
  slots[3] = reinterpret_cast<void*>(&GetStatus);
  slots[4] = reinterpret_cast<void*>(&ClearCache);
  slots[5] = reinterpret_cast<void*>(&SyncAllLibraries);
  slots[6] = reinterpret_cast<void*>(&SyncOneLibrary);
  slots[7] = reinterpret_cast<void*>(&GetLibrarySyncStatus);
  slots[8] = reinterpret_cast<void*>(&GetConnectionStatusText);
}

}  // namespace VelmoraLIVESuite

void VelmoraLive_ClearStatusList() {
  VelmoraLIVESuite::S().lastRefresh = 0;
  VelmoraLIVESuite::S().names.clear();
  VelmoraLIVESuite::S().states.clear();
}

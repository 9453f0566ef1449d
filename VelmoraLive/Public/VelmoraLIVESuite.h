// The procedures of the cloud suite ("QD Quor QD Suite", version 1): login and logout, the
// connection and library states that the feature plug-ins show as a lamp, cache clearing and
// synchronisation. They are plain functions here; the kernel plug-in fills its published
// procedure block from FillProcedureBlock. No procedure throws; each returns a status code:
//   0 success / up to date / connection good   1 another user than the last one
//   2 password change required   3 registration not approved   4 user locked out
//   5 wrong user id or password (or a missing one)   6 no server address or no answer
//   7 update required   8 offered but not downloaded   9 no libraries / not available
//   10 no such entry   11 account not activated   14 library refused by the service
//   15 no file address for the library   16 any other failure
// Everything runs on the host's main thread; the suite's state has no lock.
#pragma once

#include <cstdint>

#include "InkBookStore.h"

namespace VelmoraLIVESuite {

// Caller's callback of the synchronisation: kind 0 progress (value in percent, text empty,
// non-zero answer stops), kind 1 a log line, kind 2 an error line (value 0).
using SyncCallback = int32_t (*)(int32_t kind, int32_t value, const char* text);

// What the suite takes from the kernel plug-in: starting the kernel, the process-wide colour
// library, emptying the ink-book suite's book lists, and the localisation lookup. Unset hooks
// mean: the kernel cannot be started, no library, nothing to empty, English texts.
struct KernelHooks {
  bool (*startKernel)() = nullptr;
  VelmoraLive::LibraryHandle (*processLibrary)() = nullptr;
  void (*clearBookLists)() = nullptr;
  const char* (*translate)(const char* text) = nullptr;
};
void SetKernelHooks(const KernelHooks& hooks);

int32_t Login(const char* userId, const char* password, const char* serverAddress, int32_t* reserved1,
              int32_t* reserved2, const char* proxyHost, uint16_t proxyPort, const char* proxyUser,
              const char* proxyPassword);
int32_t Logout();
int32_t GetStatus(int32_t* state);
int32_t ClearCache();
int32_t SyncAllLibraries(SyncCallback callback);
int32_t SyncOneLibrary(const char* libraryName, SyncCallback callback);
int32_t GetLibrarySyncStatus(int32_t index, char* name, int32_t size);
int32_t GetConnectionStatusText(char* shortText, int32_t shortSize, char* longText, int32_t longSize, int32_t* lamp,
                                int32_t useCachedList);

// At the host's application shut-down: forgets the status list.
void Shutdown();
// When the kernel is opened: with the host's diagnostics suite present, the client's log goes
// to the sync callback and VELMORALIVE_DEBUG is set to 3.
void ConnectDiagnostics(bool diagnosticsSuitePresent);

// The nine procedure slots in order (slot 2 reserved and null), for the published block.
constexpr int kProcedureCount = 9;
void FillProcedureBlock(void* slots[kProcedureCount]);

}  // namespace VelmoraLIVESuite

// Forgets the suite's list of library names and states.
void VelmoraLive_ClearStatusList();

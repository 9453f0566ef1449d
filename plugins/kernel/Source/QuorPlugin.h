// The kernel plug-in object and its process-wide state: the suites it publishes, the lazy
// start of the colour-management system from the common-documents folder, the kernel's
// message record and the shut-down.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>

#include "zrw_aiplugin.h"
#include "zrw_ktwdiag.h"

class QuorSuiteImp;
class VornInkBookSuiteImpl;

class QuorPlugin : public ZRW_AIPlugin {
 public:
  explicit QuorPlugin(SPMessageData* message);
  ~QuorPlugin() override;

  ASErr Startup(AINotifierMessage* message) override;
  ASErr Shutdown(AINotifierMessage* message) override;

  VornInkBookSuiteImpl* InkBookSuite() const { return inkBookSuite_; }

 private:
  // Suites whose subsystems are not in this build (the document-load suite, the export
  // notifier, channel mapping) keep their fields null until they land.
  std::unique_ptr<QuorSuiteImp> quorSuite_;  // the kernel suite's publisher, deleted with the object
  void* quorODLSuite_ = nullptr;
  void* exportNotifierSuite_ = nullptr;
  bool cloudSuitePublished_ = false;
  VornInkBookSuiteImpl* inkBookSuite_ = nullptr;
};

ZRW_AIPlugin* QuorPlugin_Create(SPMessageData* message);
QuorPlugin* QuorPlugin_Get();

// 1 once the colour-management data has been found and opened, 0 (after the alert) when not.
int32_t QuorPlugin_PrepareCmsResources();
// The whole lazy start: the colour management, then the graphics kernel with its fonts folder
// (below the localisation folder) and the preview defaults.
int32_t QuorPlugin_StartKernel();
bool QuorPlugin_IsKernelStarted();
// Finds the colour-management data below the common-documents folder; the folder goes to out
// (size bytes). 0 and the "Missing CMS resources" alert when it is not there.
int32_t QuorPlugin_LocateCmsResources(char* out, size_t size);
int32_t QuorPlugin_SetCmsDataFolder(const char* folder);
bool QuorPlugin_HasCmsResources();
void QuorPlugin_ShutdownKernel();
// Registered at process exit once the colour management has started: without a normal host
// shut-down, shows the newest error the colour management collected.
void QuorPlugin_FatalExitAlert();

// The outside diagnostics suite "KTWDIAG Suite" (zrw_ktwdiag.h): the kernel's source name is
// "QuorKernelQD".
// The cloud client's diagnostics, hooked at kernel open: acquires the diagnostics suite when not
// held; with it present the client's log goes to its callback at level 3 (VELMORALIVE_DEBUG).
void VelmoraLive_HookDiagnostics();

// Channel mapping's start-up when the application has started: the message centre, "QD Ink
// Suite", the kernel's fatal-error reporters and the "trelvosuite" strings.
void TrelvoSuite_Startup();
// Registers another catalogue of the plug-in's localisation folder and loads it.
void QuorPlugin_AddLocalisationCatalogue(const char* name);

// Diagnostics: DEBUG_PRINT switches the debug output on (unset, empty or "0..." keep it off).
void QuorPlugin_InitDiagnostics();
bool QuorPlugin_DebugPrintOn();
void QuorPlugin_DiagLog(const char* text, const char* level, bool translate);

// The kernel's output: its message handler on the kernel's stack, the C base library's text
// sinks and debug-print hooks (written to the debug output when printing is on), and the alert
// at process exit. Installed once, with the colour-management folder.
void QuorPlugin_InstallKernelMessageSinks();
int QuorPlugin_KernelTextSink(const char* text, int newline);
void QuorPlugin_DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The kernel's message record.
void QuorPlugin_KernelMessage(int32_t severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
void QuorPlugin_KernelMessageHandler(int32_t severity, const char* format, va_list arguments);
void QuorPlugin_ResetKernelMessages();
// The errors since the reset as the user reads them (arguments filled in), each text once in the
// order they came: how many are listed (at most 16), how many errors of other texts came after
// those (into unlisted), and the text of one (null past the end).
int32_t QuorPlugin_GetKernelErrorTextCount(int32_t* unlisted);
const char* QuorPlugin_GetKernelErrorText(int32_t index);
void QuorPlugin_GetKernelMessageCounts(int32_t* errors, int32_t* warnings);
// out holds 1024 bytes.
void QuorPlugin_GetLastKernelMessage(char* out);
// The last warning or error as QuorPlugin_GetLastKernelMessage gives it, its arguments filled in
// (the record above keeps the format): "" when none came. out holds 1024 bytes.
void QuorPlugin_GetLastKernelMessageText(char* out);

// Process-wide values for the tests of the module's state: the kernel closed as the shut-down
// closes it, then the module's state as a new process finds it (the close keeps the start
// flags, so a test that starts the kernel again stands for the next process).
void QuorPlugin_ResetProcessStateForTests();

// The plug-in entry and the plug-in base.
//
// Every plug-in file links this library and supplies ZRW_CreatePlugin and
// ZRW_GetPluginDisplayName. PluginMain (exported here) refuses to start while the Ctrl key is
// held (-1) or under a host of another major version (0x53214664, 'S!Fd'), creates the plug-in
// object on "SP Interface"/"Startup", hands every message to ZRW_AIPlugin::Dispatch and deletes
// the object on "Shutdown". Nothing thrown crosses PluginMain: an exception from plug-in code is
// answered with '!MEM' (out of memory) or 'Parm'.
//
// The derived constructor requires its suites (RequireSuite, RequirePanelSuites), enters the
// suite manager once with AcquireSuites and never leaves it, so the suites required up to the
// end of construction stay acquired for the life of the plug-in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "qxhost/ai_messages.h"
#include "zrw_aihandlers.h"
#include "zrw_aisuitemanager.h"
#include "zrw_keystrokes.h"

class ZRW_AIPlugin;

// Supplied by the plug-in.
ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData* message);
const char* ZRW_GetPluginDisplayName();

extern "C" __attribute__((visibility("default"))) SPErr PluginMain(const char* caller, const char* selector,
                                                                   void* message);

// The host version this build accepts, as the entry compares it: the host's major version
// formatted with "0x%d000001" and read back as hexadecimal.
#ifndef ZRW_ACCEPTED_HOST_VERSION
#define ZRW_ACCEPTED_HOST_VERSION 0x19000001
#endif
constexpr ASErr kZRW_WrongHostVersion = 0x53214664;  // 'S!Fd'
constexpr ASErr kZRW_TextTooSmall = QXFourCC("SMAL");

// Whether the Ctrl key is held at this moment. Linux has no process-independent key state that
// a module inside a host can read; the host (or a test) installs the probe. Without one the key
// counts as not held.
using ZRW_KeyProbe = bool (*)();
ZRW_KeyProbe ZRW_SetControlKeyProbe(ZRW_KeyProbe probe);

// A dialog that the plug-in base closes at application shut-down (the dialog kit's non-modal
// dialogs derive from it).
class ZRW_NonModalDialog {
 public:
  virtual ~ZRW_NonModalDialog() = default;
  virtual void OnDestroy(ASInt32 result) { (void)result; }
};

// The widget manager's dialog count, raised around the closing of the non-modal dialogs, and
// the critical message box of queued start-up messages and of the help item. The dialog kit
// installs its own when a plug-in gives it its plug-in reference
// (qQXADM::QXADM_Dialog::SetPluginRef); without them the count is not kept and the messages go
// to the host's error alert.
struct ZRW_UIHooks {
  void (*increaseDialogCount)() = nullptr;
  void (*decreaseDialogCount)() = nullptr;
  // False when the box cannot be shown (the host allows no user interaction): the message then
  // goes to the host's error alert, so that it is not lost.
  bool (*showCriticalMessage)(const char* title, const char* text) = nullptr;
  // The key source of the key-stroke listener: hands each key of the process's widgets to
  // deliver (virtual key, pressed, whether the focused widget keeps keys: a caret or strong
  // keyboard focus), which answers true to consume the key. False when no source can be
  // installed.
  bool (*startKeySource)(bool (*deliver)(int virtualKey, bool pressed, bool blocked)) = nullptr;
  void (*stopKeySource)() = nullptr;
};
void ZRW_SetUIHooks(const ZRW_UIHooks& hooks);
const ZRW_UIHooks& ZRW_GetUIHooks();

using ZRW_StartupAction = void (*)(void* data);

// The form of the host layer a plug-in object runs with. The kernel plug-in runs the older
// kernel form: its constructor requires only the notifier, folders, file path, Unicode string
// and blocks suites and gives the host no display name; its notifier registry is a fixed
// registry of 100 slots ('ErAN' when full); its tool registry does not route "AI Reselect";
// its panel suites are the panel, panel flyout menu and context suites.
enum class ZRW_FrameworkBuild { kShared, kKernel };
// The form of this module's plug-in object: set by its constructor, back to the shared form
// when it is deleted. The wrappers that differ between the forms read it.
ZRW_FrameworkBuild ZRW_GetFrameworkBuild();

class ZRW_AIPlugin {
 public:
  explicit ZRW_AIPlugin(SPMessageData* message) : ZRW_AIPlugin(message, ZRW_FrameworkBuild::kShared) {}
  ZRW_AIPlugin(SPMessageData* message, ZRW_FrameworkBuild build);
  virtual ~ZRW_AIPlugin();
  ZRW_AIPlugin(const ZRW_AIPlugin&) = delete;
  ZRW_AIPlugin& operator=(const ZRW_AIPlugin&) = delete;

  virtual ASErr Startup(AINotifierMessage* message);
  virtual ASErr Shutdown(AINotifierMessage* message);
  virtual ASErr GetFolder1Path(ai::FilePath& path);
  virtual ASErr GetFolder1Text(char* text, int size);
  virtual ASErr GetFolder24Path(ai::FilePath& path);
  virtual ASErr GetFolder24Text(char* text, int size);

  ASErr Dispatch(const char* caller, const char* selector, void* message);

  ASErr RequireSuite(const char* name);
  ASErr RequireSuiteVersion(const char* name, ASInt32 version);
  ASErr RequirePanelSuites();
  ASErr AcquireSuites();
  ASErr ReleaseSuites();

  SPPluginRef GetPluginRef() const { return pluginRef_; }
  SPAccessRef GetAccessRef() const { return accessRef_; }
  ASErr GetStartupError() const { return startupError_; }
  void SetStartupError(ASErr e) { startupError_ = e; }

  ASErr AddAnnotation(ZRW_AIAnnotation* w);
  ASErr RemoveAnnotation(ZRW_AIAnnotation* w);
  ASErr AddFileFormat(ZRW_AIFileFormat* w);
  ASErr RemoveFileFormat(ZRW_AIFileFormat* w);
  ASErr AddFilter(ZRW_AIFilter* w);
  ASErr RemoveFilter(ZRW_AIFilter* w);
  ASErr AddMenu(ZRW_AIMenu* w);
  ASErr RemoveMenu(ZRW_AIMenu* w);
  ASErr AddNotifier(ZRW_AINotifier* w);
  ASErr RemoveNotifier(ZRW_AINotifier* w);
  ASErr AddPluginGroup(ZRW_AIPluginGroup* w);
  ASErr RemovePluginGroup(ZRW_AIPluginGroup* w);
  ASErr AddTimer(ZRW_AITimer* w);
  ASErr RemoveTimer(ZRW_AITimer* w);
  ASErr AddToolBox(ZRW_AIToolBox* w);
  ASErr RemoveToolBox(ZRW_AIToolBox* w);
  ASErr AddTool(ZRW_AITool* w);
  ASErr RemoveTool(ZRW_AITool* w);
  ZRW_AITimerHandler* GetTimerHandler() const { return timers_; }
  ZRW_AIMenuHandler* GetMenuHandler() const { return menus_; }
  ZRW_AINotifierHandler* GetNotifierHandler() const { return notifiers_; }
  ZRW_AIToolHandler* GetToolHandler() const { return tools_; }
  ZRW_FrameworkBuild GetFrameworkBuild() const { return build_; }
  bool HasRegistries() const { return menus_ != nullptr; }

  ASErr AddNonModalDialog(ZRW_NonModalDialog* dialog);
  // Queues an action run once, on the first timer pass after the host has started.
  std::pair<ZRW_StartupAction, void*>* AddStartupAction(ZRW_StartupAction action, void* data);
  // Queues a critical message (translated now) shown after start-up.
  std::pair<ZRW_StartupAction, void*>* QueueStartupMessage(const char* title, const char* text);
  size_t CountStartupActions() const { return actions_.size(); }
  ASErr OnApplicationShutdown(AINotifierMessage* message);
  ASErr SetCursor(ASInt16 cursorId);
  // The framework's raw-input key listener (zrw_keystrokes.h) for this plug-in: it owns the
  // listener or joins the plug-in that does; removed again at shut-down.
  ASErr StartKeyStrokeListener() { return ZRW_StartKeyStrokeListener(this); }
  // The viewer's form: starts or joins the listener and registers this plug-in as the viewer,
  // which gets the modifier keys' state as "VB Modifier Key Stroke Notifier".
  ASErr InstallKeyListener() {
    ASErr e = StartKeyStrokeListener();
    return e ? e : ZRW_RegisterViewerWithListener(this);
  }
  bool RemoveKeyListener() { return ZRW_RemoveRawInputWindow(); }

  // The localisation folder: folderName below the plug-ins' data folder (type 24). Sets
  // LOCALE_PATH to it and LANG to the chosen language (see zrw_ailanguage.h).
  ASErr SetLocalePath(const char* folderName);
  const char* GetLocalePath() const { return localePath_.c_str(); }
  void SetLocalePathText(const std::string& path) { localePath_ = path; }

  // Help items (see zrw_ailanguage.h): an item in the group of groupTitle below "Help Menu".
  ASErr AddHelpMenu(const char* groupTitle, const char* itemText, const char* target);
  ASErr AddProductHelpMenu(const char* itemText, const char* target);
  ASErr AddLibraryHelpMenu(const char* itemText);
  ASErr AddSupportSearchMenu(const char* product, int major, int minor);
  // The getting-started page of the plug-in's help: 0 found, -1 not.
  int GetHelpTarget(std::string& destination);

  // Used by the start-up timer.
  void RunStartupActions();
  void ForgetStartupTimer() { startupTimer_ = nullptr; }

 private:
  ZRW_FrameworkBuild build_ = ZRW_FrameworkBuild::kShared;
  std::vector<std::pair<ZRW_StartupAction, void*>> actions_;
  ZRW_AIAnnotationHandler* annotations_ = nullptr;
  ZRW_AIFileFormatHandler* fileFormats_ = nullptr;
  ZRW_AIFilterHandler* filters_ = nullptr;
  ZRW_AIMenuHandler* menus_ = nullptr;
  ZRW_AINotifierHandler* notifiers_ = nullptr;
  ZRW_AIPluginGroupHandler* pluginGroups_ = nullptr;
  ZRW_AITimerHandler* timers_ = nullptr;
  ZRW_AIToolBoxHandler* toolBoxes_ = nullptr;
  ZRW_AIToolHandler* tools_ = nullptr;
  ZRW_AINotifier* appStartupNotifier_ = nullptr;
  ZRW_AINotifier* appShutdownNotifier_ = nullptr;
  void* cursorManager_ = nullptr;
  ZRW_AISuiteManager* suiteManager_ = nullptr;
  SPAccessRef accessRef_ = nullptr;
  SPPluginRef pluginRef_ = nullptr;
  std::vector<ZRW_NonModalDialog*> dialogs_;
  ASErr startupError_ = kNoErr;
  ZRW_AITimer* startupTimer_ = nullptr;
  std::string localePath_;
  class ZRW_AIHelpMenu* helpMenu_ = nullptr;

  void DeleteRegistries();
  ASErr FolderPath(AIFolderType type, ai::FilePath& path);
  ASErr FolderText(AIFolderType type, char* text, int size);
};

// The plug-in object of this file (null before start-up and after shut-down).
ZRW_AIPlugin* ZRW_GetPlugin();

// Host file paths as text: see zrw_utilities.h.
ASErr ZRW_FilePathToText(const ai::FilePath& path, char* text, int size);

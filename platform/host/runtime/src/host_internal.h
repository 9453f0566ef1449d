// State of the host runtime shared by its source files. One instance per process, never
// destroyed: suite blocks and every handle given to a plug-in stay valid until exit.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qxhost/host.h"

namespace qxhost {

struct Plugin {
  std::string name;  // display name (SetPluginName), else the module's file name
  std::string path;
  void* module = nullptr;
  SPPluginMainProc entry = nullptr;
  void* globals = nullptr;
  bool started = false;       // answered Startup with 0 (or SetPluginStarted for run-time ones)
  bool broken = false;        // refused to start or failed: gets no further message
  bool runtimeAdded = false;  // added by AddPlugin: its entry is a named export of the module
  bool selfAdded = false;     // a module of this process added itself (AddPlugin): kept on unload
  ASInt32 accessCount = 0;
  SPPlatformAccessInfo access{};
};

struct Notifier {
  Plugin* plugin;
  std::string name, type;
  bool active = true;
};
struct Timer {
  Plugin* plugin;
  std::string name;
  ASInt32 period;
  bool active = true;
  int64_t due = 0;
};
struct Tool {
  Plugin* plugin;
  std::string name, title, tooltip;
  ASInt32 options;
  ASInt32 icons[2];
  bool alive = true;
};
// A file format, filter or toolbox a plug-in added (kind names which).
struct Registration {
  Plugin* plugin;
  std::string kind, name;
  ASInt32 options;
};
struct Annotator {
  Plugin* plugin;
  std::string name;
  bool active = true;
};
struct MenuGroup {
  std::string name;
  ASInt32 options = 0;
  struct MenuItem* parentItem = nullptr;
};
struct MenuItem {
  Plugin* plugin;
  std::string name, text;
  MenuGroup* group;
  ASInt32 options;
  bool enabled = true, checked = false, alive = true;
};

struct SuiteEntry {
  void* block;
  ASInt32 slots;      // 0 for suites published by plug-ins (size unknown)
  Plugin* publisher;  // null for the host's own
  ASInt32 acquired = 0;
};

// The unique id of an art object: made on first request and kept for the process; the
// reference count is that of the id's references ("AI UIDREF Suite").
struct UidRecord {
  uint64_t id = 0;
  Art* art = nullptr;
  ASInt32 refs = 0;
};

// A parameter block of an action ("AI Action Manager Suite"): texts by key.
struct ActionParams {
  std::map<ActionParamKeyID, std::string> texts;
};

// A panel's fly-out menu ("AI Panel Flyout Menu Suite"): items in the order shown.
struct FlyoutMenu {
  struct Item {
    ASUInt32 id = 0;
    std::string text;
    bool separator = false, enabled = true;
    ASInt32 mark = 0;
    FlyoutMenu* subMenu = nullptr;
  };
  std::vector<Item> items;
  std::vector<Item>::iterator find(ASUInt32 id) {
    for (auto it = items.begin(); it != items.end(); ++it)
      if (it->id == id) return it;
    return items.end();
  }
};

// A host panel ("AI Panel Suite"): its place, sizes, state and the plug-in's handlers. The host
// is headless: the panel has no platform window, the plug-in's own widget shows its content.
struct Panel {
  Plugin* plugin = nullptr;
  std::string id, title;
  ASInt32 stateCount = 1, style = 0, x = 0, y = 0;
  AIReal width = 0, height = 0, minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
  AIReal preferredWidth = 0, preferredHeight = 0, verticalStep = 0;
  ASInt32 lightIcon = 0, darkIcon = 0;
  bool shown = false;
  void* userData = nullptr;
  FlyoutMenu* menu = nullptr;
  AIPanelFlyoutMenuProc flyoutProc = nullptr;
  AIPanelFlyoutMenuPreVisibilityProc flyoutOpeningProc = nullptr;
  AIPanelVisibilityChangedNotifyProc visibilityProc = nullptr;
  AIPanelSizeChangedNotifyProc sizeProc = nullptr;
  AIPanelStateChangedNotifyProc stateProc = nullptr;
};

struct HostState {
  HostSettings settings;
  TraceSink traceSink;
  std::map<std::pair<std::string, ASInt32>, SuiteEntry> suites;
  std::vector<void*> retiredBlocks;              // of suites whose plug-in was unloaded, kept for the process
  std::vector<std::unique_ptr<Plugin>> plugins;  // load order
  std::vector<std::unique_ptr<Notifier>> notifiers;
  std::vector<std::unique_ptr<Timer>> timers;
  std::vector<std::unique_ptr<MenuGroup>> menuGroups;
  std::vector<std::unique_ptr<MenuItem>> menuItems;
  std::vector<std::unique_ptr<Tool>> tools;
  Tool* selectedTool = nullptr;
  std::vector<std::unique_ptr<Annotator>> annotators;
  std::vector<std::unique_ptr<Registration>> registrations;
  int64_t clock = 0;  // ticks of 1/60 s
  std::vector<std::string> alerts;
  std::vector<std::string> mainWindowMessages;  // posted to the main window, not yet taken
  uintptr_t foregroundWindow = 0;
  std::function<void(const std::string&, const void*)> notifyWatcher;
  std::map<std::string, std::string> prefs;  // "prefix/suffix" -> typed text ("i:3", "b:1" ...)
  std::vector<std::unique_ptr<Document>> documents;
  Document* current = nullptr;
  Host::DocumentReader documentReader;
  std::vector<SPPluginRef> contexts;
  bool allowAllChanges = false;
  bool allowProgress = true;
  int cancelQuestions = 0;
  int rasterTileWrites = 0;  // SetRasterTile calls since the last configuration
  std::size_t alertAnswersUsed =
      0;                     // of settings.alertAnswers   // Cancel questions asked since the settings were made
  std::string progressText;  // the last text a plug-in set for the progress bar (UTF-8)
  // Cursor resource managers of the plug-ins ("AI User Suite"), the plug-in of each, and the
  // cursor shown last (0: the host's own).
  std::vector<std::unique_ptr<Plugin*>> cursorManagers;
  ASInt32 cursor = 0;
  AIWindowRef modalParent = nullptr;
  ASInt32 renderingIntent = 1;
  // Profiles handed out by GetProfileOfKind (the profile's name), until ReleaseProfile.
  std::vector<std::unique_ptr<std::string>> profiles;
  AIBoolean blackPointCompensation = 1;
  std::map<Art*, std::unique_ptr<UidRecord>> uids;
  uint64_t nextUid = 1;
  std::map<ActionParams*, std::unique_ptr<ActionParams>> actionParams;  // live blocks
  std::map<std::string, Host::Action> actions;                          // by name
  std::vector<std::unique_ptr<Host::DrawerState>> drawers;
  std::vector<std::unique_ptr<Panel>> panels;  // creation order
  std::vector<std::unique_ptr<FlyoutMenu>> flyoutMenus;
};

HostState& state();

// Sends one message to a plug-in, guarded: an exception is caught and reported, a crash or a
// hang is reported by the guards (installMessageGuards). Returns the plug-in's result.
SPErr sendMessage(Plugin* p, const char* caller, const char* selector, SPMessageData* msg);
Plugin* pluginOf(SPPluginRef ref);  // null when not a loaded plug-in
inline SPPluginRef refOf(Plugin* p) { return reinterpret_cast<SPPluginRef>(p); }

// Installs the suite functions into the host's blocks.
void installCoreSuites();
void installDocumentSuites();
void installStyleSuites();
void installPanelSuites();
void installRasterizeSuites();
void installFlattenerSuite();
void installTextSuites();
template <class S>
S* hostBlock(const char* name, ASInt32 version) {
  auto it = state().suites.find({name, version});
  return it == state().suites.end() ? nullptr : static_cast<S*>(it->second.block);
}

// Fires a notifier type at every plug-in (host side of "AI Notifier Suite" Notify).
void broadcast(const char* type, void* data);
Document* currentDoc();
Art* artOf(AIArtHandle h);  // live art of an open document, else null
inline AIArtHandle handleOf(Art* a) { return reinterpret_cast<AIArtHandle>(a); }

}  // namespace qxhost

// The host runtime: loads plug-in modules, drives them with messages and serves the host
// suites over an in-memory document.
//
// There is one host per process (suite blocks must stay valid for the life of the process,
// so the host is never destroyed). Every entry point here is for the driver (hostsim, tests);
// plug-ins reach the host only through the suites.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "qxhost/ai_suites.h"
#include "qxhost/document.h"

namespace qxhost {

struct HostSettings {
  ASInt32 appMajorVersion = 19;  // what "AI Runtime Suite" reports
  // Suites an older host does not have: "SP Basic Suite" AcquireSuite does not find them.
  std::set<std::string> withheldSuites;
  ASInt32 appMinorVersion = 0;
  ASInt32 appRevisionVersion = 0;
  std::string appPath;                          // the host executable ("" = this process)
  std::map<AIFolderType, std::string> folders;  // FindFolder answers; others are 'NFND'
  ASInt32 interactionLevel = -1;                // -1: no dialogs (tests and batch runs)
  unsigned messageTimeoutSeconds = 0;           // 0: wait for ever; else report and stop
  // The user cancels a progress: "AI User Suite" Cancel answers true from its (n+1)-th question
  // on; -1: never.
  int cancelProgressAfter = -1;
  // The user's answers to the yes/no and OK/cancel alerts, in order (1 yes or OK, 0 no or
  // cancel); once they are used up, or without any, every such alert answers 0.
  std::vector<int> alertAnswers;
  // The colour the user picks in the host's colour picker ("AI User Suite" ChooseColor): none
  // means the user cancels.
  std::optional<AIColor> pickedColor;
  // The path the user chooses in the host's save, open and folder dialogs ("AI User Suite"
  // PutFileDialog, GetFileDialog, GetDirectoryDialog): none means the user cancels.
  std::optional<std::string> chosenPath;
  // The colour settings: the name of the profile of each kind ("Override AI Color Conversion
  // Suite" GetProfileOfKind; 2 is the working CMYK). Kinds without a name have no profile.
  std::map<ASInt32, std::string> colorProfiles;
  // A host that refuses new custom colours (a full or locked swatch store): "AI Custom Color
  // Suite" NewCustomColor answers 'FULL' and makes nothing.
  bool refuseNewCustomColors = false;
  // Dictionary writes the host refuses with 'FULL' and leaves the entry as it was: every write
  // into the current document's non-recorded dictionary, and writes of the listed keys into any
  // dictionary.
  bool refuseNonRecordedWrites = false;
  std::vector<std::string> refusedDictionaryKeys;
  // A host that runs out of memory while filling raster art: "AI Raster Suite" SetRasterTile
  // answers kOutOfMemoryErr from its (n+1)-th call on; -1: never.
  int failRasterTilesAfter = -1;
  // Whether the host runs actions now ("AI Action Manager Suite" ActionsAllowed).
  bool actionsAllowed = true;
  // What only a developer needs is said on standard error too: the module variants of a
  // plug-in folder passed over (the trace has them always).
  bool verbose = false;
};

// One line per suite call the driver asks for, and per message, when tracing is on.
using TraceSink = std::function<void(const std::string&)>;

class Host {
 public:
  static Host& instance();

  void configure(const HostSettings& s);
  const HostSettings& settings() const;
  void setTrace(TraceSink sink);
  // Traces every call of a plug-in into the host's suites (and the driver's own suite calls)
  // to the trace sink: "call "AI Art Suite" NewArt(2, 3, _, _) -> 0".
  void traceSuiteCalls();
  void trace(const std::string& line);

  // ---- suites
  // The block of a suite at exactly that version, or null.
  const void* findSuite(const std::string& name, ASInt32 version) const;
  // How many acquisitions of a suite plug-ins hold (acquired and not yet released).
  int suiteAcquisitions(const std::string& name, ASInt32 version) const;
  SPBasicSuite* basicSuite() const;

  // ---- plug-ins
  // Loads one module by its full path (a path without a leading "/" is refused: no search
  // path is ever consulted). False with a message naming the file.
  bool loadPlugin(const std::string& fullPath, std::string& error);
  // Loads the plug-ins of a folder: the five known plug-ins in their fixed order (preferences
  // first), then every other module there that exports PluginMain, by name.
  bool loadPluginFolder(const std::string& folder, std::string& error);
  // "SP Interface"/"Startup" to each loaded plug-in in load order. A plug-in that answers an
  // error is reported, marked broken and gets no further message. Returns the reports.
  std::vector<std::string> startPlugins();
  // Start-up as the host application runs it: startPlugins, "AI Application Started
  // Notifier", one timer pass.
  std::vector<std::string> startApplication();
  // Shut-down: "AI Application Shutdown Notifier", then "SP Interface"/"Shutdown" to each
  // started plug-in in reverse load order.
  void shutdownApplication();
  // Unloads every plug-in (the application is shut down first when a plug-in is still
  // started): what the plug-ins registered (suites they published, notifiers, timers, menus,
  // panels) leaves the host, and the plug-ins can be loaded and started again. Their modules
  // stay in the process (the blocks of their suites too), so a plug-in loaded again runs in
  // the module it ran in before. Documents and preferences stay, and so does a module that
  // added itself as a plug-in at run time ("SP Plug-ins Suite" AddPlugin) with its notifiers.
  void unloadPlugins();
  // A plug-in whose code already runs in this process (a test's own objects standing in for a
  // module): it has no module and gets no message, and its access record names the resource
  // folder given (a full path), as a loaded module's names the folder beside it.
  SPPluginRef addLocalPlugin(const std::string& name, const std::string& resourceFolder);
  struct PluginInfo {
    std::string name, path;
    bool started, broken;
    std::string resourceFolder;  // what the plug-in's access record names
  };
  std::vector<PluginInfo> plugins() const;

  // ---- messages the host application sends
  void notify(const std::string& type, void* data);
  int timerPass(int ticks = 1);  // advances the clock, fires the timers due; returns how many
  // Chooses a menu item by its name: "AI Update" first when it asked for it, then "AI Go"
  // when enabled. False when there is no such item or it is disabled.
  bool chooseMenuItem(const std::string& name);
  std::vector<std::string> menuItemNames() const;
  // The cursor a plug-in set last through a cursor resource manager ("AI User Suite"; 0 for
  // none) and the number of managers not yet disposed.
  ASInt32 cursor() const;
  int cursorManagerCount() const;
  // Selects a plug-in's tool by its name, as the user does in the toolbox: the host's
  // selected tool becomes that tool and its plug-in gets "AI Tool" / "AI Select". False when
  // there is no such tool.
  bool selectTool(const std::string& name);
  // The tools the plug-ins added: name, the title shown and the two icon ids.
  struct ToolInfo {
    std::string name, title;
    ASInt32 icons[2];
  };
  std::vector<ToolInfo> tools() const;
  // The file formats, filters and toolboxes the plug-ins added: kind ("file format",
  // "filter", "toolbox") and name.
  std::vector<std::pair<std::string, std::string>> registrations() const;
  // The annotators the plug-ins added, each with whether it is active.
  std::vector<std::pair<std::string, bool>> annotators() const;
  std::vector<std::string> notifierTypes() const;
  std::vector<std::string> timerNames() const;

  // The host's preference store ("AI Preference Suite") kept in a file between runs. Lines of
  // "prefix/suffix", a tab and the typed value; load refuses a damaged file with its line and
  // keeps the store as it was, save replaces the file whole.
  bool loadPreferences(const std::string& path, std::string& error);
  bool savePreferences(const std::string& path, std::string& error) const;

  // The user's interface brightness, between 0 (darkest) and 1 (lightest): the real-number
  // preference "uiBrightness" (no prefix), 1 while it is not set. "AI User Interface Theme
  // Suite" answers the colours of this brightness. Setting it is the user changing the
  // brightness in the host's preferences: the preference is written and "AI UI Brightness
  // Changed Notifier" sent.
  double uiBrightness() const;
  void setUIBrightness(double brightness);

  // The text of every alert the plug-ins showed, in order.
  const std::vector<std::string>& alerts() const;
  // The host's main window: the messages posted to it, in order (a plug-in panel forwards the
  // keys typed into it that the host should see as well: "key-down 83", "char 83 \"s\"",
  // "key-up 83"), and the ones not yet taken, which taking forgets.
  void postToMainWindow(const std::string& message);
  std::vector<std::string> takeMainWindowMessages();
  // The host window brought to the foreground last (a floating panel window a click went
  // into); 0 while none was.
  void bringToForeground(uintptr_t window);
  uintptr_t foregroundWindow() const;
  // Called with the type and data of every notification a plug-in sends ("AI Notifier Suite"
  // Notify), before the notifiers of that type are called; the data is valid only during the
  // call. None: no watcher.
  void setNotifyWatcher(std::function<void(const std::string& type, const void* data)> watcher);

  // ---- annotation drawers ("AI Annotator Drawer Suite")
  // What a drawer draws with. The driver makes a drawer for an annotation pass; drawers live
  // as long as the host.
  struct DrawerState {
    AIRGBColor colour{0, 0, 0};
    AIReal lineWidth = 1;
    AIReal opacity = 1;
    bool highlight = false;
  };
  AIAnnotatorDrawer* newAnnotatorDrawer();
  // The state of one of the host's drawers; null for any other pointer.
  DrawerState* drawerState(AIAnnotatorDrawer* drawer) const;

  // ---- panels ("AI Panel Suite") as the user sees them
  struct PanelMenuEntry {
    std::string text;  // "-" for a separator
    bool enabled;
  };
  struct PanelInfo {
    std::string id, title, plugin;
    bool shown;
    AIReal width, height, minWidth, minHeight;
    std::vector<PanelMenuEntry> menu;  // the fly-out menu in order
  };
  std::vector<PanelInfo> panels() const;
  // The user shows or hides a panel (by title or identifier), resizes it, or picks an entry of
  // its fly-out menu by text; the plug-in's handlers run. False when there is no such panel
  // (or no such enabled entry).
  bool showPanel(const std::string& title, bool show);
  bool resizePanel(const std::string& title, AIReal width, AIReal height);
  bool choosePanelMenuItem(const std::string& title, const std::string& text);

  // ---- documents (see document.h); the builder API
  Document& newDocument(AIReal width, AIReal height, AIDocumentColorModel model,
                        const std::string& title = "Untitled-1");
  // Makes a document current and fires "AI Document Opened" and "AI Document Changed".
  void openDocument(Document& d);
  // How "AI Document List Suite" opens a file: the driver gives a reader (hostsim reads scene
  // files). Without one, Open answers 'NIMP'. The reader returns null with a message on failure.
  using DocumentReader = std::function<Document*(const std::string& path, std::string& error)>;
  void setDocumentReader(DocumentReader reader);
  void closeDocument(Document& d);
  // Removes a document no plug-in has seen (a scene that failed to load), without notifiers.
  void discardDocument(Document& d);
  Document* currentDocument() const;
  // Ends a change the driver made: one undo transaction and "AI Document Changed".
  void documentChanged();
  // The user's Undo and Redo of the current document: the command notifiers before and after,
  // the transaction counts moved, "AI Document Changed". False when there is nothing to undo
  // or redo.
  bool undo();
  bool redo();

  // ---- actions ("AI Action Manager Suite" RunAction)
  // An action the host can run by name: it changes the current document and answers a result
  // code; the run ends as one undo transaction with "AI Document Changed".
  using Action = std::function<AIErr(Document& d, AIActionParamValueRef parameters)>;
  void registerAction(const std::string& name, Action action);
  // The user runs an action: through the suite's RunAction as the block holds it now (a
  // plug-in may have put its own procedure there). Without a current document: 'NIMP'.
  AIErr runAction(const std::string& name, AIActionParamValueRef parameters = nullptr);

 private:
  Host();
};

// The crash and hang reports of a driver: a fatal signal or a message that does not return
// within messageTimeoutSeconds is reported on stderr with the plug-in's name, caller and
// selector, and the process stops with exitCode.
void installMessageGuards(int exitCode = 70);

}  // namespace qxhost

// The basic suite outside host calls, for modules that look it up by name in the process
// (the widget manager does, before any message reaches it): the host program exports this.
extern "C" SPErr SPBasicAcquireSuite(const char* name, ASInt32 version, const void** suite);

namespace qxhost {

// Result codes in their four-character form ("NIMP", "S!Fd"); plain numbers otherwise.
std::string resultText(ASErr e);

}  // namespace qxhost

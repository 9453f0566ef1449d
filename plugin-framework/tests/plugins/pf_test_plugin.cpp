// A plug-in on the framework for the framework's tests. It requires its suites, publishes
// "QX PF Test Suite" 1 (through which the test reads its log), adds a menu item, a notifier and
// a timer, queues start-up actions, and records every handler that runs.
//
// QX_PFTEST_MODE chooses a variant: "" (normal), "start-error" (start error 5), "throw" (its
// constructor throws), "throw-handler" (its menu handler throws).
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "zrw_ailanguage.h"
#include "zrw_aiplugin.h"
#include "zrw_keystrokes.h"
#include "zrw_utilities.h"

namespace {

// Each event adds one line to a module-wide log, and the texts, numbers and order of those lines
// are what the test reads. ZRW_CreatePlugin builds the TestPlugin, whose constructor acquires the
// suites, publishes the function table and then tries the menu, help and notifier calls. Startup
// goes on with queued actions, images, the key listener, a tool, annotators and the other host
// objects. The menu, notifier and tool handlers write to the same log, so rewording or reordering
// a Log call changes the test's input.
struct QXPFTestSuite {
  const char* (*GetLog)();
  ASInt32 (*Ping)(ASInt32 value);
  ASInt32 (*DeliverKey)(ASInt32 virtualKey, ASInt32 pressed);  // as the widget layer does
};

// Kept outside the plug-in object so that the destructor's "deleted" line can still be read once
// the object is gone.
std::string gLog;
void Log(const std::string& s) { gLog += s + "\n"; }
// Read afresh on each call, so the mode seen by the menu handler is the one set when it runs. An
// unset variable counts as the normal mode.
std::string Mode() {
  const char* m = std::getenv("QX_PFTEST_MODE");
  return m ? m : "";
}

class TestMenu : public ZRW_AIMenu {
 public:
  using ZRW_AIMenu::ZRW_AIMenu;
  ASErr Go(AIMenuMessage*) override {
    Log("menu go");
    // Thrown after logging, so the log shows that the handler was entered even in this mode.
    if (Mode() == "throw-handler") throw std::runtime_error("handler failed");
    return kNoErr;
  }
  ASErr Update(AIMenuMessage*) override {
    Log("menu update");
    return kNoErr;
  }
};

class TestNotifier : public ZRW_AINotifier {
 public:
  using ZRW_AINotifier::ZRW_AINotifier;
  ASErr Notify(AINotifierMessage* m) override {
    Log(std::string("notify ") + (m->type ? m->type : "?"));
    // The data is read as an ASInt32 for this notifier type only; for another type, or without
    // data, just the type is logged.
    if (m->type && std::string(m->type) == "VB Modifier Key Stroke Notifier" && m->notifyData)
      Log("modifiers " + std::to_string(*static_cast<ASInt32*>(m->notifyData)));
    return kNoErr;
  }
};

// A tool that takes the key strokes the listener sends while it is selected.
class TestTool : public ZRW_AITool {
 public:
  using ZRW_AITool::ZRW_AITool;
  ASErr Select(AIToolMessage*) override {
    // Asked inside the handler, to record whether the tool already counts as selected when Select
    // is called.
    Log("tool select " + std::to_string(IsSelected()));
    return kNoErr;
  }
  ASErr KeyStroke(void* message) override {
    auto* m = static_cast<AIKeyStrokeMessage*>(message);
    Log("key " + std::to_string(m->keyCode));
    // Marks the stroke as taken by this tool.
    m->handled = 1;
    return kNoErr;
  }
  ASErr EscKeyPressed(void*) override {
    Log("escape");
    return kNoErr;
  }
};

class TestPlugin : public ZRW_AIPlugin {
 public:
  explicit TestPlugin(SPMessageData* m) : ZRW_AIPlugin(m) {
    // The base is already constructed but this class is not, so the base destructor runs and
    // ~TestPlugin does not: no "deleted" line appears.
    if (Mode() == "throw") throw std::runtime_error("constructor failed");
    RequireSuite(kSPSuitesSuite);
    RequireSuite(kAITimerSuite);
    RequireSuite(kAIMenuSuite);
    RequireSuite(kAIUserSuite);
    // Publish calls through suite pointers, so acquiring comes first. Each later step runs only
    // while e is zero, which leaves the first failure as the start-up error.
    ASErr e = AcquireSuites();
    if (!e) e = Publish();
    if (!e) e = SetLocalePath("PFTest");
    if (!e) Log(std::string("locale ") + GetLocalePath());
    // Set after Publish, so the log can be reached through the suite although the start fails; it
    // then ends at the "locale" line.
    if (!e && Mode() == "start-error") e = 5;
    SetStartupError(e);
    if (e) return;
    Log(std::string("group ") + std::to_string(ZRW_AddMenuGroup(GetPluginRef(), "VelmoraLIVE", nullptr, false)));
    Log(std::string("group again ") + std::to_string(ZRW_AddMenuGroup(GetPluginRef(), "VelmoraLIVE", nullptr, false)));
    if (ZRW_MenuGroupExists("QDWindowsMenuGroup")) Log("group exists");
    AIMenuGroup sub = nullptr;
    const ASErr subResult = ZRW_AddSubMenuGroup(GetPluginRef(), "PF Sub", "VelmoraLIVE", &sub, 0);
    Log("sub group " + std::to_string(subResult) + " " + std::to_string(sub != nullptr) + " " +
        std::to_string(ZRW_MenuGroupExists("PF Sub")));
    AddMenu(new TestMenu(this, "VelmoraLIVE", "PF Test Item", true));
    // The item is looked up by its title with "_QD" appended, not by the plain title given to
    // TestMenu.
    if (ZRW_MenuItemExists("PF Test Item_QD", "VelmoraLIVE")) Log("item exists");
    Log("help " + std::to_string(AddProductHelpMenu("PF Help", "https://help.example/pf")));
    std::string target;
    if (GetHelpTarget(target) == 0) Log("help target " + target);
    AddNotifier(new TestNotifier(this, "PF Test", "QX PF Notifier"));
    Log("constructed");
  }
  ~TestPlugin() override { Log("deleted"); }

  ASErr Startup(AINotifierMessage*) override {
    Log("startup");
    AddStartupAction(
        [](void*) {
          Log("action 1");
          // Queued only once action 1 runs, so the queue grows while it is being worked through.
          ZRW_GetPlugin()->AddStartupAction([](void*) { Log("action 3"); }, nullptr);
        },
        nullptr);
    AddStartupAction([](void*) { Log("action 2"); }, nullptr);
    QueueStartupMessage("PF Title", "PF Text");
    // Images shipped beside the module.
    Log("png 310 " + std::to_string(ZRW_HasPNGResource(GetPluginRef(), 310)) + " 4310 " +
        std::to_string(ZRW_HasPNGResource(GetPluginRef(), 4310)) + " 311 " +
        std::to_string(ZRW_HasPNGResource(GetPluginRef(), 311)) + " state300 " +
        std::to_string(ZRW_HasStatePNGResources(GetPluginRef(), 300)) + " state400 " +
        std::to_string(ZRW_HasStatePNGResources(GetPluginRef(), 400)));
    // A failure is only logged; Startup goes on and returns kNoErr.
    ASErr started = InstallKeyListener();
    Log("listener " + std::to_string(started) + " owner " + std::to_string(ZRW_IsKeyStrokeListenerOwner()));
    AddNotifier(new TestNotifier(this, "PF Test", "VB Modifier Key Stroke Notifier"));
    auto* tool = new TestTool(this, "PF Tool", 300);
    AddTool(tool);
    Log("tool icons " + std::to_string(tool->GetIcon(0)) + " " + std::to_string(tool->GetIcon(1)));
    Log("tool selected " + std::to_string(tool->IsSelected()));
    // A cursor of the host's cursor manager, and one of the system's.
    Log("cursor " + std::to_string(SetCursor(1001)) + " " + std::to_string(SetCursor(32512)));
    tool->SetText("PF Tool Text");
    // Two annotators; the one removed again is switched off in the host.
    auto* kept = new ZRW_AIAnnotation(this, "PF Annotator");
    auto* gone = new ZRW_AIAnnotation(this, "PF Gone Annotator");
    AddAnnotation(kept);
    AddAnnotation(gone);
    // Removed before it is deleted, so the plug-in is not left with a pointer to a dead object.
    Log("annotation removed " + std::to_string(RemoveAnnotation(gone)));
    delete gone;
    // The other host objects, each registered and in its registry.
    auto* format = new ZRW_AIFileFormat(this, "PF Format");
    auto* filter = new ZRW_AIFilter(this, "PF Filter");
    auto* group = new ZRW_AIPluginGroup(this, "PF Group");
    auto* box = new ZRW_AIToolBox(this, "PF Toolbox");
    // The four digits after "registered" show whether construction alone gave each object a host
    // handle, "1111" when all did; those after "added" are the results of the Add calls.
    Log("registered " + std::to_string(format->GetRawHandle() != nullptr) +
        std::to_string(filter->GetRawHandle() != nullptr) + std::to_string(group->GetRawHandle() != nullptr) +
        std::to_string(box->GetRawHandle() != nullptr) + " added " + std::to_string(AddFileFormat(format)) +
        std::to_string(AddFilter(filter)) + std::to_string(AddPluginGroup(group)) + std::to_string(AddToolBox(box)));
    return kNoErr;
  }
  ASErr Shutdown(AINotifierMessage*) override {
    Log("shutdown");
    return kNoErr;
  }

 private:
  ASErr Publish() {
    void* block = nullptr;
    // The block is raw memory, so every member of QXPFTestSuite must be assigned below before
    // AddSuite hands it out.
    if (ASErr e = sSPBlocksSuite->AllocateBlock(sizeof(QXPFTestSuite), "QX PF Test Suite", &block)) return e;
    auto* s = static_cast<QXPFTestSuite*>(block);
    // The pointer leads into gLog itself and may dangle after the next Log call, so a caller
    // copies the text first.
    s->GetLog = [] { return gLog.c_str(); };
    s->Ping = [](ASInt32 v) { return v + 1; };
    s->DeliverKey = [](ASInt32 vk, ASInt32 pressed) -> ASInt32 {
      return ZRW_DeliverKeyStroke(vk, pressed != 0, false);
    };
    return sSPSuitesSuite->AddSuite(nullptr, GetPluginRef(), "QX PF Test Suite", 1, 1, s, nullptr);
  }
};

}  // namespace

// In "throw" mode the exception leaves here and no pointer is returned.
ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData* message) { return new TestPlugin(message); }
const char* ZRW_GetPluginDisplayName() { return "PF Test Plug-in"; }

/*
 * Takes the host's messages in PluginMain, keeps the module's single plug-in object in gPlugin,
 * and passes messages through that object's registries until one answers a nonzero code. Two
 * notifiers added by the constructor bring the application's start and shut-down back into the
 * object as Startup and OnApplicationShutdown. Work queued by AddStartupAction waits for a
 * one-shot timer, which runs the queue and then deletes itself. Suite pointers are shared globals
 * filled and emptied by the suite manager, so code that uses them has to run between a matching
 * acquire and release. Exceptions are turned into error codes by Guarded.
 */
#include "zrw_aiplugin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qx_locale.h"
#include "zrw_translate.h"

namespace {

ZRW_AIPlugin* gPlugin = nullptr;
ZRW_FrameworkBuild gFrameworkBuild = ZRW_FrameworkBuild::kShared;
ZRW_KeyProbe gControlKeyProbe = nullptr;
ZRW_UIHooks gUIHooks;

// Runs plug-in code so that nothing thrown leaves it: host calls and PluginMain answer a code.
template <class F>
ASErr Guarded(F&& f) {
  try {
    return f();
  } catch (const ai::Error& e) {
    // An ai::Error carrying code 0 would read as success to the caller, so it is replaced by a
    // real error code.
    return e.code() ? e.code() : kSPBadParameterError;
  } catch (const std::bad_alloc&) {
    return kSPOutOfMemoryError;
  } catch (...) {
    return kSPBadParameterError;
  }
}

bool IsStartupMessage(const char* caller, const char* selector) {
  return ZRW_IsEqual(caller, kSPInterfaceCaller) && ZRW_IsEqual(selector, kSPInterfaceStartupSelector);
}
bool IsShutdownMessage(const char* caller, const char* selector) {
  return ZRW_IsEqual(caller, kSPInterfaceCaller) && ZRW_IsEqual(selector, kSPInterfaceShutdownSelector);
}

// The host's version test: major version as "0x%d000001", read back as hexadecimal.
ASErr CheckHostVersion(bool& accepted, bool& haveSuite) {
  accepted = false;
  haveSuite = false;
  // Remembers whether this check made the acquisition, so that a runtime suite already held by
  // other code is not released under it and its pointer is left alone.
  bool acquiredHere = false;
  if (!sAIRuntimeSuite) {
    const void* p = nullptr;
    ASErr e = sSPBasicSuite->AcquireSuite(kAIRuntimeSuite, 12, &p);
    if (e) return e;
    sAIRuntimeSuite = static_cast<AIRuntimeSuite*>(const_cast<void*>(p));
    acquiredHere = true;
  }
  if (!sAIRuntimeSuite) return kNoErr;
  haveSuite = true;
  // The longest text is 2 characters of prefix, 11 for a 32-bit int with sign, 6 fixed digits and
  // the terminator, 20 in all.
  char text[32];
  std::snprintf(text, sizeof text, "0x%d000001", sAIRuntimeSuite->GetAppMajorVersion());
  unsigned int value = 0;
  if (std::sscanf(text, "%x", &value) != 1) value = 0;
  if (acquiredHere) {
    sSPBasicSuite->ReleaseSuite(kAIRuntimeSuite, 12);
    sAIRuntimeSuite = nullptr;
  }
  accepted = value == static_cast<unsigned int>(ZRW_ACCEPTED_HOST_VERSION);
  return kNoErr;
}

// The one-shot timer that runs the queued start-up actions once the host has started.
class ZRW_StartupActionTimer : public ZRW_AITimer {
 public:
  explicit ZRW_StartupActionTimer(ZRW_AIPlugin* plugin) : ZRW_AITimer(plugin, "ZRW_StartupErrorTimer", 0) {}
  ASErr OnTimer(AITimerMessage*) override {
    // Stopped before any action runs, so the host does not fire the timer again while an action is
    // still busy.
    if (sAITimerSuite && GetHandle()) sAITimerSuite->SetTimerActive(GetHandle(), false);
    ZRW_AIPlugin* plugin = GetPlugin();
    // The plug-in's pointer is cleared before this object goes away. Actions queued while the
    // queue runs need no new timer, because the queue is not empty until the pass ends; one queued
    // after that finds no timer recorded and makes a fresh one.
    plugin->ForgetStartupTimer();
    plugin->RunStartupActions();
    delete this;  // removes it from the Timer registry
    return kNoErr;
  }
};

class ZRW_AppNotifier : public ZRW_AINotifier {
 public:
  ZRW_AppNotifier(ZRW_AIPlugin* plugin, const char* owner, const char* type, bool startup)
      : ZRW_AINotifier(plugin, owner, type), startup_(startup) {}
  ASErr Notify(AINotifierMessage* message) override {
    // The results are dropped and kNoErr is answered, because a nonzero answer would end the
    // routing in ZRW_AIPlugin::Dispatch. The shut-down branch has no guard here since
    // OnApplicationShutdown guards the plug-in code it calls.
    if (startup_)
      Guarded([&] { return GetPlugin()->Startup(message); });
    else
      GetPlugin()->OnApplicationShutdown(message);
    return kNoErr;
  }

 private:
  bool startup_;
};

struct QueuedMessage {
  std::string title, text;
};

// Owns data and frees it after showing. The function's address also marks queue entries whose data
// is a QueuedMessage, which the plug-in's destructor relies on to free messages that were never
// shown.
void ShowQueuedMessage(void* data) {
  QueuedMessage* m = static_cast<QueuedMessage*>(data);
  const bool shown = gUIHooks.showCriticalMessage && gUIHooks.showCriticalMessage(m->title.c_str(), m->text.c_str());
  if (!shown && sAIUserSuite) sAIUserSuite->ErrorAlert(ai::UnicodeString(m->title + "\n\n" + m->text));
  delete m;
}

}  // namespace

// Returns the probe it replaces, so that a caller can put it back afterwards.
ZRW_KeyProbe ZRW_SetControlKeyProbe(ZRW_KeyProbe probe) {
  ZRW_KeyProbe old = gControlKeyProbe;
  gControlKeyProbe = probe;
  return old;
}

void ZRW_SetUIHooks(const ZRW_UIHooks& hooks) { gUIHooks = hooks; }
const ZRW_UIHooks& ZRW_GetUIHooks() { return gUIHooks; }

ZRW_AIPlugin* ZRW_GetPlugin() { return gPlugin; }

extern "C" SPErr PluginMain(const char* caller, const char* selector, void* message) {
  return Guarded([&]() -> ASErr {
    SPMessageData* msg = static_cast<SPMessageData*>(message);
    if (!msg) return kSPBadParameterError;
    sSPBasicSuite = msg->basic;
    ASErr result = kNoErr;
    // A start-up message that arrives while an object exists skips creation and is dispatched like
    // any other. While no object exists, other messages fall through and answer kNoErr.
    if (!gPlugin && msg->SPCheck == kSPValidSPMessageData && sSPBasicSuite && IsStartupMessage(caller, selector)) {
      if (gControlKeyProbe && gControlKeyProbe()) return -1;
      bool accepted = false, haveSuite = false;
      if (ASErr e = CheckHostVersion(accepted, haveSuite)) return e;
      // A null runtime suite after a successful acquisition gives 0 and no object.
      if (!haveSuite) return kNoErr;
      if (!accepted) return kZRW_WrongHostVersion;
      try {
        gPlugin = ZRW_CreatePlugin(msg);
      } catch (...) {
        gPlugin = nullptr;
        throw;
      }
      if (!gPlugin) return kSPOutOfMemoryError;
      // A constructor has no return value, so a failed start is read from the object. Deleting it
      // leaves gPlugin null, and a later start-up message can try again.
      result = gPlugin->GetStartupError();
      if (result) {
        delete gPlugin;
        gPlugin = nullptr;
        return result;
      }
    }
    // Set again because the base constructor ends with ReleaseAll, which clears this global when
    // the last level is left.
    sSPBasicSuite = msg->basic;
    if (gPlugin) result = gPlugin->Dispatch(caller, selector, message);
    // Dispatch may have cleared the global in the same way, and the destructor below may run code
    // that needs it.
    sSPBasicSuite = msg->basic;
    if (gPlugin && IsShutdownMessage(caller, selector)) {
      delete gPlugin;
      gPlugin = nullptr;
    }
    return result;
  });
}

ZRW_FrameworkBuild ZRW_GetFrameworkBuild() { return gFrameworkBuild; }

ZRW_AIPlugin::ZRW_AIPlugin(SPMessageData* message, ZRW_FrameworkBuild build) : build_(build) {
  // Has to come before the first Require: the suite manager reads this form to decide which names
  // its table contains.
  gFrameworkBuild = build;
  suiteManager_ = &ZRW_AISuiteManager::Instance();
  pluginRef_ = message ? message->self : nullptr;
  SPBasicSuite* basic = message ? message->basic : nullptr;
  if (!basic) return;
  const void* p = nullptr;
  if (basic->AcquireSuite(kSPAccessSuite, 3, &p) == kNoErr && p) {
    auto* access = static_cast<SPAccessSuite*>(const_cast<void*>(p));
    // Without an access reference the constructor stops early and creates no registries. The
    // object still exists, but HasRegistries is false and Dispatch answers kNoErr to everything.
    if (access->AcquirePlugin(pluginRef_, &accessRef_) != kNoErr) accessRef_ = nullptr;
    basic->ReleaseSuite(kSPAccessSuite, 3);
  }
  sSPAccessSuite = nullptr;
  if (!accessRef_) return;

  // Reset clears the manager's basic suite as well as its depth, so SetBasicSuite must follow it;
  // in the reverse order every acquisition would fail with kSPBadParameterError.
  suiteManager_->Reset();
  suiteManager_->SetBasicSuite(basic);
  const bool kernel = build == ZRW_FrameworkBuild::kKernel;
  for (const char* name : {kAINotifierSuite, kAIFoldersSuite, kAIFilePathSuite, kAIUnicodeStringSuite, kSPBlocksSuite})
    suiteManager_->Require(name, -1);
  if (kernel) {
    // The kernel form enters the suite manager without looking at the result and names
    // nothing to the host.
    suiteManager_->AcquireAll();
  } else {
    for (const char* name : {kAICommandManagerSuite, kSPPluginsSuite}) suiteManager_->Require(name, -1);
    if (suiteManager_->AcquireAll() == kNoErr && sSPPluginsSuite)
      sSPPluginsSuite->SetPluginName(pluginRef_, ZRW_GetPluginDisplayName());
  }

  annotations_ = new ZRW_AIAnnotationHandler;
  fileFormats_ = new ZRW_AIFileFormatHandler;
  filters_ = new ZRW_AIFilterHandler;
  menus_ = new ZRW_AIMenuHandler;
  notifiers_ = new ZRW_AINotifierHandler(kernel);
  pluginGroups_ = new ZRW_AIPluginGroupHandler;
  timers_ = new ZRW_AITimerHandler;
  toolBoxes_ = new ZRW_AIToolBoxHandler;
  tools_ = new ZRW_AIToolHandler(!kernel);

  // Added only after the registries exist, since AddNotifier answers kZRW_NotifierAbsent while
  // notifiers_ is null.
  appStartupNotifier_ =
      new ZRW_AppNotifier(this, "AIPlugWrap Plugin Startup Notifier", kAIApplicationStartedNotifier, true);
  AddNotifier(appStartupNotifier_);
  appShutdownNotifier_ =
      new ZRW_AppNotifier(this, "AIPlugWrap Plugin Shutdown Notifier", kAIApplicationShutdownNotifier, false);
  AddNotifier(appShutdownNotifier_);
  // Balances AcquireAll above and brings the depth back to 0. The required marks stay, so the
  // derived constructor's AcquireSuites acquires these suites again together with its own.
  suiteManager_->ReleaseAll();
}

ZRW_AIPlugin::~ZRW_AIPlugin() {
  // A plug-in deleted without the "Shutdown" message (a start error) still frees its wrappers.
  DeleteRegistries();
  // Only entries of ShowQueuedMessage have data of a type known here. The data of other actions is
  // not freed by the queue.
  for (auto& [action, data] : actions_) {
    if (action == ShowQueuedMessage) delete static_cast<QueuedMessage*>(data);
  }
  actions_.clear();
  dialogs_.clear();
  QX_LocaleTerminate();
  gFrameworkBuild = ZRW_FrameworkBuild::kShared;
  // The suites the plug-in held for its life are given back with it.
  if (suiteManager_) suiteManager_->Leave();
}

// Runs twice in a normal shut-down, first from Dispatch and then from the destructor; the second
// pass finds null pointers and does nothing.
void ZRW_AIPlugin::DeleteRegistries() {
  // Each pointer is cleared after its registry is gone; wrappers removing themselves while
  // their registry is deleted find it still there.
  delete annotations_;
  annotations_ = nullptr;
  delete fileFormats_;
  fileFormats_ = nullptr;
  delete filters_;
  filters_ = nullptr;
  delete menus_;
  menus_ = nullptr;
  delete notifiers_;
  notifiers_ = nullptr;
  delete pluginGroups_;
  pluginGroups_ = nullptr;
  delete timers_;
  timers_ = nullptr;
  delete toolBoxes_;
  toolBoxes_ = nullptr;
  delete tools_;
  tools_ = nullptr;
  appStartupNotifier_ = appShutdownNotifier_ = nullptr;
  startupTimer_ = nullptr;
  helpMenu_ = nullptr;
}

ASErr ZRW_AIPlugin::Startup(AINotifierMessage*) { return kNoErr; }
ASErr ZRW_AIPlugin::Shutdown(AINotifierMessage*) { return kNoErr; }

ASErr ZRW_AIPlugin::FolderPath(AIFolderType type, ai::FilePath& path) {
  // RequireSuite fills the pointer at once only while the manager's depth is at least 1. At depth
  // 0 it just marks the suite, and the test below answers kSPSuiteNotFoundError.
  if (!sAIFoldersSuite) RequireSuite(kAIFoldersSuite);
  if (!sAIFoldersSuite) return kSPSuiteNotFoundError;
  return sAIFoldersSuite->FindFolder(type, false, path);
}

ASErr ZRW_AIPlugin::FolderText(AIFolderType type, char* text, int size) {
  ai::FilePath p;
  if (ASErr e = FolderPath(type, p)) return e;
  return ZRW_FilePathToText(p, text, size);
}

ASErr ZRW_AIPlugin::GetFolder1Path(ai::FilePath& path) { return FolderPath(kAIPluginsFolderType, path); }
ASErr ZRW_AIPlugin::GetFolder1Text(char* text, int size) { return FolderText(kAIPluginsFolderType, text, size); }
ASErr ZRW_AIPlugin::GetFolder24Path(ai::FilePath& path) { return FolderPath(kAIPluginDataFolderType, path); }
ASErr ZRW_AIPlugin::GetFolder24Text(char* text, int size) { return FolderText(kAIPluginDataFolderType, text, size); }

ASErr ZRW_AIPlugin::Dispatch(const char* caller, const char* selector, void* message) {
  if (!menus_) return kNoErr;  // no access reference: the base ignores every message
  return Guarded([&]() -> ASErr {
    SPMessageData* msg = static_cast<SPMessageData*>(message);
    suiteManager_->SetBasicSuite(msg->basic);
    // Nests inside the level a plug-in holds for its life: the depth goes from 1 to 2 and back,
    // and no suite is acquired or released. Without such a level, the required suites are acquired
    // and given back around this one message.
    suiteManager_->AcquireAll();
    ASErr result = kNoErr;
    if (IsShutdownMessage(caller, selector)) {
      // The registries go while the suites are still acquired, so wrappers can reach the host as
      // they are destroyed.
      DeleteRegistries();
    } else {
      result = annotations_->Dispatch(caller, selector, message);
      if (!result) result = fileFormats_->Dispatch(caller, selector, message);
      if (!result) result = filters_->Dispatch(caller, selector, message);
      if (!result) result = menus_->Dispatch(caller, selector, message);
      if (!result) result = notifiers_->Dispatch(caller, selector, message);
      if (!result && pluginGroups_) result = pluginGroups_->Dispatch(caller, selector, message);
      if (!result && timers_) result = timers_->Dispatch(caller, selector, message);
      if (!result && toolBoxes_) result = toolBoxes_->Dispatch(caller, selector, message);
      if (!result && tools_) result = tools_->Dispatch(caller, selector, message);
    }
    suiteManager_->ReleaseAll();
    return result;
  });
}

ASErr ZRW_AIPlugin::RequireSuite(const char* name) { return suiteManager_->Require(name, -1); }
ASErr ZRW_AIPlugin::RequireSuiteVersion(const char* name, ASInt32 version) {
  return suiteManager_->Require(name, version);
}
// The kernel list leaves out the theme and modal parent suites because FindEntry does not find
// them in that form.
ASErr ZRW_AIPlugin::RequirePanelSuites() {
  ASErr e = kNoErr;
  if (build_ == ZRW_FrameworkBuild::kKernel) {
    for (const char* name : {kAIPanelSuite, kAIPanelFlyoutMenuSuite, kAIContextSuite}) e = RequireSuite(name);
    return e;
  }
  for (const char* name : {kAIPanelSuite, kAIPanelFlyoutMenuSuite, kAIUserInterfaceThemeSuite, kAIContextSuite,
                           kAIUserSuite, kAIModalParentSuite})
    e = RequireSuite(name);
  return e;
}
ASErr ZRW_AIPlugin::AcquireSuites() { return suiteManager_->AcquireAll(); }
ASErr ZRW_AIPlugin::ReleaseSuites() { return suiteManager_->ReleaseAll(); }

// Defines an Add and Remove pair that answers the absent code once the registry is gone. Some
// kinds share a code: filters use the file format's, tool boxes and tools the timer's.
#define ZRW_ADD_REMOVE(Kind, Type, member, absent)                                    \
  ASErr ZRW_AIPlugin::Add##Kind(Type* w) { return member ? member->Add(w) : absent; } \
  ASErr ZRW_AIPlugin::Remove##Kind(Type* w) { return member ? member->Remove(w) : absent; }
ASErr ZRW_AIPlugin::AddAnnotation(ZRW_AIAnnotation* w) {
  return annotations_ ? annotations_->Add(w) : kZRW_AnnotationAbsent;
}
ASErr ZRW_AIPlugin::RemoveAnnotation(ZRW_AIAnnotation* w) {
  // The host's annotator stops drawing before the wrapper leaves the registry.
  if (w && w->GetRawHandle() && sAIAnnotatorSuite)
    sAIAnnotatorSuite->SetAnnotatorActive(static_cast<AIAnnotatorHandle>(w->GetRawHandle()), false);
  return annotations_ ? annotations_->Remove(w) : kZRW_AnnotationAbsent;
}
ZRW_ADD_REMOVE(FileFormat, ZRW_AIFileFormat, fileFormats_, kZRW_FileFormatAbsent)
ZRW_ADD_REMOVE(Filter, ZRW_AIFilter, filters_, kZRW_FileFormatAbsent)
ZRW_ADD_REMOVE(Menu, ZRW_AIMenu, menus_, kZRW_MenuAbsent)
ZRW_ADD_REMOVE(Notifier, ZRW_AINotifier, notifiers_, kZRW_NotifierAbsent)
ZRW_ADD_REMOVE(PluginGroup, ZRW_AIPluginGroup, pluginGroups_, kZRW_PluginGroupAbsent)
ZRW_ADD_REMOVE(Timer, ZRW_AITimer, timers_, kZRW_TimerAbsent)
ZRW_ADD_REMOVE(ToolBox, ZRW_AIToolBox, toolBoxes_, kZRW_TimerAbsent)
ZRW_ADD_REMOVE(Tool, ZRW_AITool, tools_, kZRW_TimerAbsent)
#undef ZRW_ADD_REMOVE

ASErr ZRW_AIPlugin::AddNonModalDialog(ZRW_NonModalDialog* dialog) {
  // Null is ignored and still answers kNoErr. A dialog added here is deleted by
  // OnApplicationShutdown, so the caller must not delete it as well.
  if (dialog) dialogs_.push_back(dialog);
  return kNoErr;
}

// One timer serves the whole queue, created with its first entry. The returned pointer refers into
// a vector: it goes stale when another action is added or the queue is cleared.
std::pair<ZRW_StartupAction, void*>* ZRW_AIPlugin::AddStartupAction(ZRW_StartupAction action, void* data) {
  if (actions_.empty() && !startupTimer_ && timers_) {
    auto* t = new ZRW_StartupActionTimer(this);
    if (AddTimer(t) == kNoErr) {
      startupTimer_ = t;
    } else {
      delete t;  // a full registry: the queue is never run
    }
  }
  actions_.emplace_back(action, data);
  return &actions_.back();
}

void ZRW_AIPlugin::RunStartupActions() {
  // Actions queued by an action run in the same pass.
  for (size_t i = 0; i < actions_.size(); ++i) {
    // Copied, not referenced, because an action that queues another can move the vector's storage.
    // With one entry that adds a second, size() grows from 1 to 2 and the loop goes on to index 1.
    auto [action, data] = actions_[i];
    if (action)
      Guarded([&] {
        action(data);
        return kNoErr;
      });
  }
  actions_.clear();
}

std::pair<ZRW_StartupAction, void*>* ZRW_AIPlugin::QueueStartupMessage(const char* title, const char* text) {
  auto* m = new QueuedMessage{ZRW_Translate(title ? title : ""), ZRW_Translate(text ? text : "")};
  return AddStartupAction(ShowQueuedMessage, m);
}

ASErr ZRW_AIPlugin::OnApplicationShutdown(AINotifierMessage* message) {
  // The plug-in's own Shutdown comes first, while its dialogs and cursor manager still exist.
  Guarded([&] { return Shutdown(message); });
  if (!dialogs_.empty()) {
    if (gUIHooks.increaseDialogCount) gUIHooks.increaseDialogCount();
    for (ZRW_NonModalDialog* d : dialogs_) {
      // An exception from OnDestroy ends here, so the dialog is still deleted and the remaining
      // ones are still closed.
      Guarded([&] {
        d->OnDestroy(0);
        return kNoErr;
      });
      delete d;
    }
    if (gUIHooks.decreaseDialogCount) gUIHooks.decreaseDialogCount();
    dialogs_.clear();
  }
  if (cursorManager_) {
    if (sAIUserSuite) sAIUserSuite->DisposeCursorResourceMgr(cursorManager_);
    // Cleared so that a repeated call does not dispose of it twice.
    cursorManager_ = nullptr;
  }
  return kNoErr;
}

ASErr ZRW_AIPlugin::SetCursor(ASInt16 cursorId) {
  // System cursors (32000..33000) belong to the window system; a headless host has none to set.
  if (cursorId >= 32000) return kNoErr;  // 32000..33000 (the largest 16-bit id is 32767)
  // Cursors of the plug-in's own module: this system ships none as resources, so the host's
  // cursor manager sets them.
  if (!sAIUserSuite) RequireSuite(kAIUserSuite);
  if (!sAIUserSuite) return kSPSuiteNotFoundError;
  // Created on the first cursor set and kept for later ones until OnApplicationShutdown disposes
  // of it.
  if (!cursorManager_) {
    if (ASErr e = sAIUserSuite->CreateCursorResourceMgr(pluginRef_, &cursorManager_)) return e;
  }
  return sAIUserSuite->SetSVGCursor(cursorId, cursorManager_);
}

#include "zrw_keystrokes.h"

#include <cstring>
#include <set>

#include "zrw_aiplugin.h"

namespace {

const char* const kTimerName = "vorn.extensioneventtimer";
const char* const kRegisterType = "vorn.extensioneventNotify";
const char* const kModifierType = "VB Modifier Key Stroke Notifier";

class SendExtensionEventTimer;
SendExtensionEventTimer* gListener = nullptr;
bool gKeySource = false;
ASInt32 gModifiers = 0;

// The host's selected tool and the plug-in that added it; false when there is no tool suite,
// no selected tool or the host does not name its plug-in.
bool SelectedTool(AIToolHandle* tool, SPPluginRef* plugin) {
  *tool = nullptr;
  *plugin = nullptr;
  if (!sAIToolSuite) return false;
  AIToolHandle t = nullptr;
  SPPluginRef p = nullptr;
  if (sAIToolSuite->GetSelectedTool(&t) != kNoErr || !t || sAIToolSuite->GetToolPlugin(t, &p) != kNoErr || !p)
    return false;
  *tool = t;
  *plugin = p;
  return true;
}

class SendExtensionEventTimer : public ZRW_AITimer {
 public:
  explicit SendExtensionEventTimer(ZRW_AIPlugin* plugin) : ZRW_AITimer(plugin, kTimerName, 1) {
    plugins_.insert(plugin->GetPluginRef());
    if (GetHandle() && sAITimerSuite) sAITimerSuite->SetTimerActive(GetHandle(), false);
  }
  ~SendExtensionEventTimer() override {
    plugins_.clear();
    if (gListener == this) gListener = nullptr;
  }
  ASErr Go(AITimerMessage* message) override {
    (void)message;
    AIToolHandle tool = nullptr;
    SPPluginRef owner = nullptr;
    if (SelectedTool(&tool, &owner) && plugins_.count(owner) && sSPInterfaceSuite) {
      AIKeyStrokeMessage m{};
      sSPInterfaceSuite->SetupMessageData(owner, &m.d);
      m.tool = tool;
      SPErr result = 0;
      sSPInterfaceSuite->SendMessage(owner, kCallerAITool, "Selector VBESCKey Pressed", &m, &result);
      sSPInterfaceSuite->EmptyMessageData(owner, &m.d);
    }
    if (GetHandle() && sAITimerSuite) sAITimerSuite->SetTimerActive(GetHandle(), false);
    return kNoErr;
  }
  void Add(SPPluginRef p) { plugins_.insert(p); }
  void SetViewer(SPPluginRef p) { viewer_ = p; }
  SPPluginRef Viewer() const { return viewer_; }
  bool Knows(SPPluginRef p) const { return plugins_.count(p) != 0; }

 private:
  std::set<SPPluginRef> plugins_;
  SPPluginRef viewer_ = nullptr;
};

class ExtensionListenerAddNotifier : public ZRW_AINotifier {
 public:
  ExtensionListenerAddNotifier(ZRW_AIPlugin* plugin, SendExtensionEventTimer* timer)
      : ZRW_AINotifier(plugin, kTimerName, kRegisterType), timer_(timer) {}
  ASErr Notify(AINotifierMessage* message) override {
    if (!message || !message->notifyData || gListener != timer_) return kNoErr;
    ZRW_ListenerRegistration r;
    std::memcpy(&r, message->notifyData, sizeof r);
    if (r.request == kZRW_RegisterAppend)
      timer_->Add(r.plugin);
    else if (r.request == kZRW_RegisterViewer)
      timer_->SetViewer(r.plugin);
    return kNoErr;
  }

 private:
  SendExtensionEventTimer* timer_;
};

ASErr Register(ZRW_AIPlugin* plugin, ASInt32 request) {
  if (!sAINotifierSuite) return kSPSuiteNotFoundError;
  ZRW_ListenerRegistration r{};
  r.request = request;
  r.plugin = plugin->GetPluginRef();
  return sAINotifierSuite->Notify(kRegisterType, &r);
}

}  // namespace

ASErr ZRW_StartKeyStrokeListener(ZRW_AIPlugin* plugin) {
  if (!plugin) return kSPBadParameterError;
  for (const char* name : {kAIToolSuite, kAITimerSuite, kAINotifierSuite, kSPInterfaceSuite}) {
    int i = ZRW_AISuiteManager::FindEntry(name, -1);
    if (i >= 0 && !ZRW_AISuiteManager::EntrySuite(i)) {
      if (ASErr e = plugin->RequireSuite(name)) return e;
      if (!ZRW_AISuiteManager::EntrySuite(i)) return kSPSuiteNotFoundError;
    }
  }
  ASInt32 count = 0;
  if (sAITimerSuite->CountTimers(&count) == kNoErr) {
    for (ASInt32 i = 0; i < count; ++i) {
      AITimerHandle t = nullptr;
      const char* name = nullptr;
      if (sAITimerSuite->GetNthTimer(i, &t) || sAITimerSuite->GetTimerName(t, &name) || !name ||
          std::strcmp(name, kTimerName) != 0)
        continue;
      SPPluginRef owner = nullptr;
      if (ASErr e = sAITimerSuite->GetTimerPlugin(t, &owner)) return e;
      return Register(plugin, kZRW_RegisterAppend);
    }
  }
  auto* timer = new SendExtensionEventTimer(plugin);
  if (plugin->AddTimer(timer)) {
    delete timer;
    return kZRW_TimerFull;
  }
  gListener = timer;
  plugin->AddNotifier(new ExtensionListenerAddNotifier(plugin, timer));
  // The widget layer's key source stands for the raw-input window; without a widget layer the
  // keys come only through ZRW_DeliverKeyStroke. A source that cannot be installed leaves the
  // owner without keys.
  const ZRW_UIHooks& ui = ZRW_GetUIHooks();
  gKeySource = !ui.startKeySource || ui.startKeySource(&ZRW_DeliverKeyStroke);
  return kNoErr;
}

ASErr ZRW_RegisterViewerWithListener(ZRW_AIPlugin* plugin) {
  if (!plugin) return kSPBadParameterError;
  if (!sAINotifierSuite) plugin->RequireSuite(kAINotifierSuite);
  return Register(plugin, kZRW_RegisterViewer);
}

bool ZRW_RemoveRawInputWindow() {
  if (gKeySource && ZRW_GetUIHooks().stopKeySource) ZRW_GetUIHooks().stopKeySource();
  gKeySource = false;
  return true;
}
bool ZRW_HasRawInputWindow() { return gKeySource; }
bool ZRW_IsKeyStrokeListenerOwner() { return gListener != nullptr; }
ASInt32 ZRW_GetModifierState() { return gModifiers; }

ASInt32 ZRW_KeyCodeOf(int vk) {
  switch (vk) {
    case 8:
      return 8;
    case 33:
      return 6;
    case 34:
      return 7;
    case 37:
      return 28;
    case 38:
      return 30;
    case 39:
      return 29;
    case 40:
      return 31;
    case 46:
      return 127;
    default:
      return 0;
  }
}

bool ZRW_DeliverKeyStroke(int vk, bool pressed, bool caretShown) {
  if (!gKeySource || !gListener) return false;
  if (vk == 27 && pressed && sAITimerSuite && gListener->GetHandle())
    sAITimerSuite->SetTimerActive(gListener->GetHandle(), true);
  AIToolHandle tool = nullptr;
  SPPluginRef toolPlugin = nullptr;
  SelectedTool(&tool, &toolPlugin);
  if (!toolPlugin && !gListener->Viewer()) return false;
  ASInt32 before = gModifiers, bit = 0;
  if (vk == 16 || vk == 160 || vk == 161)
    bit = kZRW_ModShift;
  else if (vk == 17 || vk == 162 || vk == 163)
    bit = kZRW_ModCtrl;
  else if (vk == 18 || vk == 164 || vk == 165)
    bit = kZRW_ModAlt;
  else if (vk == 32)
    bit = kZRW_ModSpace;
  if (bit) gModifiers = pressed ? (gModifiers | bit) : (gModifiers & ~bit);
  if (gListener->Viewer() && gModifiers != before && sAINotifierSuite)
    sAINotifierSuite->Notify(kModifierType, &gModifiers);
  ASInt32 code = ZRW_KeyCodeOf(vk);
  if (!toolPlugin || !code || !pressed || caretShown || !sSPInterfaceSuite) return false;
  AIKeyStrokeMessage m{};
  sSPInterfaceSuite->SetupMessageData(toolPlugin, &m.d);
  m.tool = tool;
  m.keyCode = code;
  SPErr result = 0;
  SPErr e = sSPInterfaceSuite->SendMessage(toolPlugin, kCallerAITool, "Selector VBKeyStroke", &m, &result);
  sSPInterfaceSuite->EmptyMessageData(toolPlugin, &m.d);
  return e == kNoErr && result == kNoErr && m.handled != 0;
}

#include "VistrelPlugin.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QDPreferencesSuite.h"
#include "ServiceStatus.h"
#include "ViewerSuites.h"
#include "platform/os/os.h"
#include "reuse/pfs.h"
#include "reuse/pfs_path.h"
#include "zrw_ailanguage.h"
#include "zrw_keystrokes.h"

const ViewerDiagSuite* gViewerDiagSuite = nullptr;
const QuorSuite* gQuorSuite = nullptr;
const QuorODLSuite* gQuorODLSuite = nullptr;
const ZR_InkSuite* gViewerInkSuite = nullptr;

namespace {

constexpr const char* kViewerSection = "VelmoraLIVE/Viewer";
constexpr const char* kViewerGroup = "Viewer";

VistrelPlugin* gVistrelPlugin = nullptr;
bool gFolderMessageLogged = false;

ASInt32 PreferenceInteger(const char* key, ASInt32 fallback) {
  ASInt32 value = fallback;
  if (!sQDPreferencesSuite || sQDPreferencesSuite->GetInteger(kViewerSection, key, &value)) return fallback;
  return value;
}

ASInt32 PreferenceBoolean(const char* key, ASInt32 fallback) {
  ASInt32 value = fallback;
  if (!sQDPreferencesSuite || sQDPreferencesSuite->GetBoolean(kViewerSection, key, &value)) return fallback;
  return value;
}

void FolderMessage(const char* level, const char* text) {
  if (gFolderMessageLogged) return;
  gFolderMessageLogged = true;  // also without the diagnostics suite: one message per run
  ViewerLog(level, text);
}

bool IsFolder(const std::string& path) { return !path.empty() && qxos::IsDirectory(path); }

// The local folder of a share "\\server\name" (or "//server/name"): a share this machine gives
// to one of its folders when the server is this machine, else a mounted folder of that server.
std::string ShareFolder(const std::string& unc) {
  std::string s = unc;
  for (char& c : s)
    if (c == '\\') c = '/';
  if (s.rfind("//", 0) != 0) return {};
  const size_t slash = s.find('/', 2);
  if (slash == std::string::npos) return {};
  const std::string server = s.substr(2, slash - 2), share = s.substr(slash + 1);
  if (server.empty() || share.empty() || share.find('/') != std::string::npos) return {};
  if (server == "localhost" || server == "127.0.0.1" || strcasecmp(server.c_str(), qxos::HostName().c_str()) == 0)
    for (const qxos::ShareInfo& local : qxos::LocalShares())
      if (strcasecmp(local.name.c_str(), share.c_str()) == 0) return local.path;
  for (const qxos::NetworkMount& m : qxos::NetworkMounts())
    if (strcasecmp(m.server.c_str(), server.c_str()) == 0 && strcasecmp(m.share.c_str(), share.c_str()) == 0)
      return m.mountPoint;
  return {};
}

void Copy(char* buffer, size_t size, const std::string& text) {
  if (!buffer || size == 0) return;
  if (text.size() >= size) {
    buffer[0] = '\0';
    return;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

// The dialog kit of a module with the user interface takes the plug-in reference; without it
// there is nothing to tell.
__attribute__((weak)) void VistrelInitDialogKit(SPPluginRef) {}
__attribute__((weak)) VistrelPanel* CreateVistrelDialog(VistrelPlugin*) { return nullptr; }

const void* ViewerAcquireSuite(const char* name, ASInt32 version) {
  SPBasicSuite* basic = ZRW_AISuiteManager::Instance().GetBasicSuite();
  const void* suite = nullptr;
  if (!basic || basic->AcquireSuite(name, version, &suite) != kNoErr) return nullptr;
  return suite;
}

void ViewerForgetSuites() {
  gViewerDiagSuite = nullptr;
  gQuorSuite = nullptr;
  gQuorODLSuite = nullptr;
  gViewerInkSuite = nullptr;
}

void ViewerLog(const char* level, const char* text) {
  if (gViewerDiagSuite && gViewerDiagSuite->Log) gViewerDiagSuite->Log("VelmoraLIVE Viewer", level, text);
}

PressSettingsStore& ThePressSettingsStore() {
  static PressSettingsStore store;
  return store;
}

void ResetPressSettingsFolderMessage() { gFolderMessageLogged = false; }

void LocatePressSettingsFolder(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  // 1. The folder the preferences name, when they name one: a missing folder is not replaced.
  char configured[kQDPreferencesTextCapacity] = "";
  if (sQDPreferencesSuite && sQDPreferencesSuite->GetString(kViewerSection, "PressSettingsFolder", configured) == 0 &&
      configured[0]) {
    if (IsFolder(configured)) {
      Copy(buffer, size, configured);
    } else {
      FolderMessage("WARNING", QX_TranslateText("Press Settings Folder not Found"));
    }
    return;
  }
  // 2. The workflow server's shared folder: \\<server>\TraylineContainer\Settings\Press.
  if (const char* server = std::getenv("QX_SERVER"); server && *server) {
    char unc[kPRESS_PathMax];
    if (std::snprintf(unc, sizeof unc, "\\\\%s\\TraylineContainer", server) < static_cast<int>(size)) {
      const std::string share = ShareFolder(unc);
      if (!share.empty() && ::access(share.c_str(), R_OK) == 0) {
        // Each folder is made when missing (the path layer's results are not needed: the
        // final folder is looked at below), and the path ends with a separator.
        // A name the layer cannot hold leaves its buffer empty, and nothing further is made.
        char settings[kPFS_DirNameMax] = "", press[kPFS_DirNameMax] = "", spec[kPFS_DirNameMax] = "";
        PFS_create_folder(settings, share.c_str(), "Settings");
        if (settings[0]) PFS_create_folder(press, settings, "Press");
        if (press[0] && PFS_make_dirspec(spec, press) == 0 && IsFolder(spec)) {
          Copy(buffer, size, spec);
          if (buffer[0]) return;
        }
      }
    }
    buffer[0] = '\0';
  }
  // 3. The machine's common documents: VornBrennick/Settings/Press, when it exists.
  const std::string common = qxos::CommonDocumentsFolder();
  if (!common.empty()) {
    const std::string folder = WithSlash(common) + "VornBrennick/Settings/Press";
    if (IsFolder(folder)) {
      Copy(buffer, size, folder);
      if (buffer[0]) {
        char line[kPRESS_PathMax + 128];
        QX_FormatMessage(line, sizeof line, QX_TranslateText("The press settings folder is located in %s."), buffer);
        FolderMessage("INFO", line);
      }
    }
  }
  if (!buffer[0]) FolderMessage("WARNING", QX_TranslateText("Press Settings Folder not Found"));
}

// ------------------------------------------------------------------ menus and notifier

CGenerateMenu::CGenerateMenu(VistrelPlugin* plugin, const char* group) : ZRW_AIMenu(plugin, group, "Generate", false) {}

ASErr CGenerateMenu::Go(AIMenuMessage*) {
  VistrelPlugin* p = GetVistrelPlugin();
  if (!p || !p->Panel()) return kNoErr;
  p->Panel()->Show(true);
  p->Panel()->ClickGenerate();
  return kNoErr;
}

CShowViewerMenu::CShowViewerMenu(VistrelPlugin* plugin, const char* group)
    : ZRW_AIMenu(plugin, group, "Viewer", true) {}

ASErr CShowViewerMenu::Go(AIMenuMessage*) {
  VistrelPlugin* p = GetVistrelPlugin();
  if (p && p->Panel()) p->Panel()->Show(!p->Panel()->IsShown());
  return kNoErr;
}

ASErr CShowViewerMenu::Update(AIMenuMessage*) {
  VistrelPlugin* p = GetVistrelPlugin();
  const bool shown = p && p->Panel() && p->Panel()->IsShown();
  if (sAIMenuSuite && GetHandle()) sAIMenuSuite->CheckItem(GetHandle(), shown);
  return kNoErr;
}

CColorSettingsChangedNotifier::CColorSettingsChangedNotifier(VistrelPlugin* plugin)
    : ZRW_AINotifier(plugin, "VBViewerColorPrefsNotif", "AI Command Notifier: After Color Matching Preferences") {}

ASErr CColorSettingsChangedNotifier::Notify(AINotifierMessage*) {
  if (gQuorSuite) gQuorSuite->SyncColorSettings();
  // The kernel's copy of the document is now out of date: the button reads "Update".
  if (gQuorODLSuite) gQuorODLSuite->ResetSessionCount();
  return kNoErr;
}

// ------------------------------------------------------------------ plug-in object

VistrelPlugin* CreateVistrelPlugin(SPMessageData* message) {
  auto* plugin = new VistrelPlugin(message);
  gVistrelPlugin = plugin;
  return plugin;
}

const char* GetPluginDisplayName() { return "Viewer for Illustrator"; }

VistrelPlugin* GetVistrelPlugin() { return gVistrelPlugin; }

VistrelPlugin::VistrelPlugin(SPMessageData* message) : ZRW_AIPlugin(message) {
  RequirePanelSuites();
  static const char* const kRequired[] = {"AI Action Manager Suite", "AI Art Suite",
                                          "AI Art Set Suite",        "AI Custom Color Suite",
                                          "AI Dictionary Suite",     "AI Document Suite",
                                          "AI Document List Suite",  "AI Document View Suite",
                                          "AI User Suite",           "AI Folders Suite",
                                          "AI Layer Suite",          "AI Menu Suite",
                                          "AI Path Suite",           kQDPreferencesSuite,
                                          "AI Rasterize Suite",      "AI Real Math Suite",
                                          "AI Runtime Suite",        "AI Tag Suite",
                                          "SP Basic Suite",          "SP Blocks Suite",
                                          "SP Suites Suite",         "SP Runtime Suite",
                                          "AI Undo Suite",           "AI URL Suite",
                                          "AI Paint Style Suite",    "AI Color Conversion Suite",
                                          "AI Group Suite",          "AI Artboard Suite"};
  for (const char* name : kRequired) RequireSuite(name);
  ASErr e = AcquireSuites();
  if (!e) e = SetLocalePath("Viewer");
  if (!e) {
    ZRW_LoadStringDomain("vistrel");
    ZRW_LoadStringDomain("velmoralive");
    VistrelInitDialogKit(GetPluginRef());
    e = AddMenus();
  }
  SetStartupError(e);
}

VistrelPlugin::~VistrelPlugin() {
  // Items never entered in the menu registry are the object's own.
  if (!menusRegistered_) {
    delete generateMenu_;
    delete viewerMenu_;
  }
  // The framework deletes the panel at the host's shut-down (it then forgets itself here);
  // without that message (a host that unloads the plug-in only) the panel is deleted now.
  delete panel_;
  panel_ = nullptr;
  // The module may be loaded again in this process: the next run starts as this one did.
  ViewerForgetSuites();
  ForgetServiceSuites();
  gFolderMessageLogged = false;
  if (gVistrelPlugin == this) gVistrelPlugin = nullptr;
}

ASErr VistrelPlugin::AddMenus() {
  ZRW_AddMenuGroup(GetPluginRef(), "VelmoraLIVE", "Tool Palettes", true);
  // The "Viewer" sub-menu: an item of the "VelmoraLIVE" group made a group of its own.
  if (!ZRW_MenuGroupExists(ZRW_MenuGroupName(kViewerGroup)))
    ZRW_AddSubMenuGroup(GetPluginRef(), kViewerGroup, "VelmoraLIVE", &viewerGroup_, 1, &viewerGroupItem_);
  viewerMenu_ = new CShowViewerMenu(this, kViewerGroup);
  generateMenu_ = new CGenerateMenu(this, kViewerGroup);
  if (generateMenu_->GetHandle()) ZRW_AIMenu::Disable(generateMenu_, false);
  return kNoErr;
}

void VistrelPlugin::RemoveMenus() {
  if (!sAIMenuSuite) return;
  if (viewerMenu_ && viewerMenu_->GetHandle()) sAIMenuSuite->RemoveMenuItem(viewerMenu_->GetHandle());
  if (generateMenu_ && generateMenu_->GetHandle()) sAIMenuSuite->RemoveMenuItem(generateMenu_->GetHandle());
  if (viewerGroupItem_) sAIMenuSuite->RemoveMenuItem(viewerGroupItem_);
  if (viewerGroup_) sAIMenuSuite->RemoveMenuGroup(viewerGroup_);
  viewerGroupItem_ = nullptr;
  viewerGroup_ = nullptr;
}

ASErr VistrelPlugin::Startup(AINotifierMessage*) {
  InstallKeyListener();
  gViewerDiagSuite = static_cast<const ViewerDiagSuite*>(ViewerAcquireSuite(kViewerDiagSuite, kViewerDiagSuiteVersion));
  gQuorSuite = static_cast<const QuorSuite*>(ViewerAcquireSuite(kQDQuorSuite, kQDQuorSuiteVersion));
  gQuorODLSuite = static_cast<const QuorODLSuite*>(ViewerAcquireSuite(kQDQuorODLSuite, kQDQuorODLSuiteVersion));
  gViewerInkSuite = static_cast<const ZR_InkSuite*>(ViewerAcquireSuite(kQDInkSuite, kQDInkSuiteVersion));
  if (gQuorSuite && gQuorODLSuite) {
    panel_ = CreateVistrelDialog(this);
    if (panel_ && panel_->NonModal()) AddNonModalDialog(panel_->NonModal());
    AddStartupAction(&VistrelPlugin::DeferredStart, this);
    if (panel_) InitPressSettingsFolder();
    return kNoErr;
  }
  QueueStartupMessage("Viewer", "Viewer is unable to find the QuorKernel plug-in, it may be missing or corrupt.");
  RemoveMenus();
  return 1;
}

void VistrelPlugin::DeferredStart(void* plugin) { static_cast<VistrelPlugin*>(plugin)->RunDeferredStart(); }

ASErr VistrelPlugin::RunDeferredStart() {
  if (!gQuorSuite || gQuorSuite->StartKernel() == 0) {
    // Without a running kernel the viewer shows nothing and its items stay unregistered.
    gQuorSuite = nullptr;
    return kNoErr;
  }
  const ASInt32 quality = PreferenceInteger("QuorImageQuality", 2);
  gQuorSuite->SetImageQuality(quality == 1 ? 0 : quality == 3 ? 2 : 1);
  gQuorSuite->SetRoundedDensities(PreferenceBoolean("ShowRoundedDensities", 0) ? 1 : 0);
  const ASInt32 antialiasing = PreferenceInteger("AntialiasingMode", 0);
  gQuorSuite->SetAntialiasingMode(antialiasing == 1 || antialiasing == 2 ? antialiasing : 0);
  if (!menusRegistered_) {
    AddMenu(viewerMenu_);
    AddMenu(generateMenu_);
    menusRegistered_ = true;
  }
  if (!colorNotifier_) {
    colorNotifier_ = new CColorSettingsChangedNotifier(this);
    return AddNotifier(colorNotifier_);
  }
  return kNoErr;
}

void VistrelPlugin::InitPressSettingsFolder() {
  char folder[256];
  LocatePressSettingsFolder(folder, sizeof folder);
  ThePressSettingsStore().SetFolder(folder);
}

ASErr VistrelPlugin::Shutdown(AINotifierMessage*) {
  RemoveKeyListener();
  return kNoErr;
}

// The framework's factory and display name.
ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData* message) { return CreateVistrelPlugin(message); }
const char* ZRW_GetPluginDisplayName() { return GetPluginDisplayName(); }

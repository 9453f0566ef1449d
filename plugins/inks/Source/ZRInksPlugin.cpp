#include "ZRInksPlugin.h"

#include <string>
#include <utility>

#include "InkHost.h"
#include "InkPanelHook.h"
#include "JobSetupTracker.h"
#include "LibraryMatch.h"
#include "OutsideSuites.h"
#include "ZRArtInkScanner.h"
#include "zrw_ailanguage.h"

namespace {

ZR_InksPlugin* gInksPlugin = nullptr;
ZR_TInkSuiteImp* gPublisher = nullptr;  // published once for each load of the plug-in

void SetTimerActive(ZRW_AITimer* t, bool on) {
  if (t && t->GetHandle() && sAITimerSuite) sAITimerSuite->SetTimerActive(t->GetHandle(), on);
}

// Keeps the document's modified flag as it was around a refresh of the ink list.
class KeepModified {
 public:
  KeepModified() {
    if (sAIDocumentSuite && InkHaveDocument()) sAIDocumentSuite->GetDocumentModified(&modified_);
  }
  ~KeepModified() {
    if (sAIDocumentSuite && InkHaveDocument() && !modified_) sAIDocumentSuite->SetDocumentModified(false);
  }

 private:
  AIBoolean modified_ = true;
};

// One-shot: switches itself off, then rescans the document ink list.
class ZR_UpdateInksTimer : public ZRW_AITimer {
 public:
  explicit ZR_UpdateInksTimer(ZRW_AIPlugin* p) : ZRW_AITimer(p, "ZRUpdateInksTimer", 0) {}
  ASErr OnTimer(AITimerMessage*) override {
    SetTimerActive(this, false);
    if (const ZR_InkSuite* s = AcquireInkSuite()) s->UpdateInkList(nullptr, false, false);
    return kNoErr;
  }
};

// A document was opened: the next change notification rewrites its screenings' descriptions.
class InkListDocOpenedNotifier : public ZRW_AINotifier {
 public:
  explicit InkListDocOpenedNotifier(ZRW_AIPlugin* p)
      : ZRW_AINotifier(p, "ZR InkList DocOpened", "AI Document Opened Notifier") {}
  ASErr Notify(AINotifierMessage*) override {
    justOpened = true;
    return kNoErr;
  }
  bool justOpened = false;
};

// One-shot, one tick after a document switch: reloads the ink list from the document; while
// the panel is shown, rescans it when the stored list is empty or out of date (else recomputes
// the library matches); keeps the modified flag as it was.
class InkListDocChangedTimer : public ZRW_AITimer {
 public:
  explicit InkListDocChangedTimer(ZR_InksPlugin* p) : ZRW_AITimer(p, "InkListDocChangedTimer", 1), plugin_(p) {}
  ASErr OnTimer(AITimerMessage*) override {
    KeepModified keep;
    SetTimerActive(this, false);
    if (const ZR_InkSuite* s = AcquireInkSuite()) {
      ASInt32 upToDate = 1;
      const bool stale = s->LoadInkList(nullptr, &upToDate) || !upToDate || s->CountUsedInks(nullptr) == 0;
      if (plugin_->PanelShown()) {
        if (stale) {
          plugin_->PanelStatus("Updating colors...");
          s->UpdateInkList(nullptr, false, false);
          plugin_->PanelStatus("");
        } else {
          RecomputeAllLibraryMatches();
        }
      }
      if (restoreDescriptions) {
        restoreDescriptions = false;
        s->WriteExceptionalInkDescriptions(nullptr);
      }
    }
    active = false;
    return kNoErr;
  }
  bool active = false, restoreDescriptions = false;

 private:
  ZR_InksPlugin* plugin_;
};

// Document switches: only a change of the current document (or a just opened one) counts.
class InkListDocChangedNotifier : public ZRW_AINotifier {
 public:
  InkListDocChangedNotifier(ZR_InksPlugin* p, InkListDocOpenedNotifier* opened)
      : ZRW_AINotifier(p, "ZR InkList DocChanged", "AI Document Changed Notifier"), plugin_(p), opened_(opened) {}
  ASErr Notify(AINotifierMessage*) override {
    AIDocumentHandle doc = nullptr;
    ASErr e = sAIDocumentSuite ? sAIDocumentSuite->GetDocument(&doc) : kNoErr;
    if (e == QXFourCC("DOC?")) {
      doc = nullptr;
    } else if (e) {
      opened_->justOpened = false;
      return kNoErr;
    }
    if (doc != last_ || opened_->justOpened) {
      last_ = doc;
      ClearInkSwatchNames();
      if (!timer_) {
        timer_ = new InkListDocChangedTimer(plugin_);
        plugin_->AddTimer(timer_);
        timer_->active = true;
      } else if (!timer_->active) {
        timer_->active = true;
        SetTimerActive(timer_, true);
      }
      timer_->restoreDescriptions = opened_->justOpened;
      plugin_->PanelStatus("");
    }
    opened_->justOpened = false;
    return kNoErr;
  }

 private:
  ZR_InksPlugin* plugin_;
  InkListDocOpenedNotifier* opened_;
  InkListDocChangedTimer* timer_ = nullptr;
  AIDocumentHandle last_ = nullptr;
};

// A closed document is forgotten by the QX-ink warning: opened again, it is warned again.
class InkListDocClosedNotifier : public ZRW_AINotifier {
 public:
  explicit InkListDocClosedNotifier(ZRW_AIPlugin* p)
      : ZRW_AINotifier(p, "ZR InkList DocClosed", kAIDocumentClosedNotifier) {}
  ASErr Notify(AINotifierMessage* message) override {
    if (message) ForgetDocumentWarning(static_cast<AIDocumentHandle>(message->notifyData));
    return kNoErr;
  }
};

// Pasted or placed art brings the screening descriptions of another document: its tags are
// rebuilt from them.
class ArtPastedNotifier : public ZRW_AINotifier {
 public:
  ArtPastedNotifier(ZRW_AIPlugin* p, const char* owner, const char* type) : ZRW_AINotifier(p, owner, type) {}
  ASErr Notify(AINotifierMessage*) override {
    if (!sAIArtSetSuite) return kNoErr;
    AIArtSet set = nullptr;
    if (ASErr e = sAIArtSetSuite->NewArtSet(&set)) return e;
    ASErr e = sAIArtSetSuite->SelectedArtSet(set);
    if (!e)
      if (const ZR_InkSuite* s = AcquireInkSuite()) e = s->RestoreExceptionalInkTags(set);
    sAIArtSetSuite->DisposeArtSet(&set);
    return e;
  }
};

// Swatch and custom-colour changes rescan the list and are passed on.
class ZR_SwatchListChangedNotifier : public ZRW_AINotifier {
 public:
  ZR_SwatchListChangedNotifier(ZRW_AIPlugin* p, const char* type)
      : ZRW_AINotifier(p, "ZRInk SwatchChanged Notifier", type) {}
  ASErr Notify(AINotifierMessage*) override {
    {
      KeepModified keep;
      if (const ZR_InkSuite* s = AcquireInkSuite()) s->UpdateInkList(nullptr, false, false);
    }
    if (sAINotifierSuite) sAINotifierSuite->Notify("QD Inks SwatchList Changed", nullptr);
    return kNoErr;
  }
};

// A renamed spot colour renames its ink.
class ZR_CustomColorChangedNotifier : public ZRW_AINotifier {
 public:
  explicit ZR_CustomColorChangedNotifier(ZRW_AIPlugin* p)
      : ZRW_AINotifier(p, "ZRInk CustomColorChanged Notifier", "AI Art Custom Color Changed Notifier") {}
  ASErr Notify(AINotifierMessage*) override {
    {
      KeepModified keep;
      ApplySwatchRenames();
    }
    if (sAINotifierSuite) sAINotifierSuite->Notify("QD Inks SwatchList Changed", nullptr);
    return kNoErr;
  }
};

// Art and layer changes mark the stored list out of date and let the user update it; the list
// is not rescanned here.
class ArtPropsChangedNotifier : public ZRW_AINotifier {
 public:
  ArtPropsChangedNotifier(ZR_InksPlugin* p, const char* owner, const char* type)
      : ZRW_AINotifier(p, owner, type), p_(p) {}
  ASErr Notify(AINotifierMessage*) override {
    if (const ZR_InkSuite* s = AcquireInkSuite()) s->SetInkDatabaseUpToDate(0);
    p_->PanelEnableUpdate(true);
    return kNoErr;
  }

 private:
  ZR_InksPlugin* p_;
};

// After our list changed: tell other ink managers; when one of them changed its list: follow.
// The panel empties its list before an update and keeps the selected names.
// Layer option changes are handled as art property changes.
using LayerPropsChangedNotifier = ArtPropsChangedNotifier;

class InkListWillUpdateNotifier : public ZRW_AINotifier {
 public:
  explicit InkListWillUpdateNotifier(ZR_InksPlugin* p)
      : ZRW_AINotifier(p, "ZR InkList Will Update", "QD Inks Will Update"), p_(p) {}
  ASErr Notify(AINotifierMessage*) override {
    p_->PanelInksWillUpdate();
    return kNoErr;
  }

 private:
  ZR_InksPlugin* p_;
};
// "Color Manager" shows and hides the panel (made at its first use when start-up had none);
// its check mark tells whether the panel is shown.
class ShowHideInkMenu : public ZRW_AIMenu {
 public:
  explicit ShowHideInkMenu(ZR_InksPlugin* p) : ZRW_AIMenu(p, "VelmoraLIVE", "Color Manager", true), p_(p) {}
  ASErr Go(AIMenuMessage*) override {
    p_->TogglePanel();
    return kNoErr;
  }
  ASErr Update(AIMenuMessage*) override {
    p_->MakePanel();
    if (sAIMenuSuite && GetHandle()) sAIMenuSuite->CheckItem(GetHandle(), p_->PanelShown());
    return kNoErr;
  }

 private:
  ZR_InksPlugin* p_;
};

class InkListUpdatedNotifier : public ZRW_AINotifier {
 public:
  explicit InkListUpdatedNotifier(ZR_InksPlugin* p)
      : ZRW_AINotifier(p, "ZR InkList Updated", "QD Inks Updated"), p_(p) {}
  ASErr Notify(AINotifierMessage*) override {
    // The panel follows every update, also one made in answer to another ink manager; only
    // the broadcast is kept from echoing.
    p_->PanelInksUpdated();
    if (p_->BroadcastGuard() || !sAINotifierSuite) return kNoErr;
    p_->SetBroadcastGuard(true);
    sAINotifierSuite->Notify("ZRInks Updated", nullptr);
    p_->SetBroadcastGuard(false);
    return kNoErr;
  }

 private:
  ZR_InksPlugin* p_;
};
class BrotherInkManUpdatedNotifier : public ZRW_AINotifier {
 public:
  explicit BrotherInkManUpdatedNotifier(ZR_InksPlugin* p)
      : ZRW_AINotifier(p, "Brother InkManager Updated Inks", "ZRInks Updated"), p_(p) {}
  ASErr Notify(AINotifierMessage*) override {
    // Only a panel's list follows another ink manager.
    if (!p_->HasPanel() || p_->BroadcastGuard()) return kNoErr;
    p_->SetBroadcastGuard(true);
    if (const ZR_InkSuite* s = AcquireInkSuite()) s->UpdateInkList(nullptr, false, false);
    p_->SetBroadcastGuard(false);
    return kNoErr;
  }

 private:
  ZR_InksPlugin* p_;
};

// One-shot: after a job ink setup arrived, a shown panel's list gets the new library matches
// and its rows are rebuilt with them.
class JobSetupTimer : public ZRW_AITimer {
 public:
  explicit JobSetupTimer(ZR_InksPlugin* p) : ZRW_AITimer(p, "ZRJobSetupTimer", 60), plugin_(p) {}
  ASErr OnTimer(AITimerMessage*) override {
    SetTimerActive(this, false);
    if (plugin_->PanelHasList() && plugin_->PanelShown()) {
      RecomputeAllLibraryMatches();
      plugin_->PanelRefreshList();
    }
    return kNoErr;
  }

 private:
  ZR_InksPlugin* plugin_;
};

class JobSetupNotifier : public ZRW_AINotifier {
 public:
  JobSetupNotifier(ZR_InksPlugin* p, ZRW_AITimer* timer)
      : ZRW_AINotifier(p, "ZR Job Setup", kKTWEventBrokerNotifier), plugin_(p), timer_(timer) {}
  ASErr Notify(AINotifierMessage* message) override {
    JobSetupTracker* tracker = plugin_->Tracker();  // none after shut-down
    if (tracker && message && tracker->OnBrokerEvent(static_cast<KTWDictRef>(message->notifyData)))
      SetTimerActive(timer_, true);
    return kNoErr;
  }

 private:
  ZR_InksPlugin* plugin_;
  ZRW_AITimer* timer_;
};

}  // namespace

ZR_InksPlugin::ZR_InksPlugin(SPMessageData* message) : ZRW_AIPlugin(message) {
  RequirePanelSuites();
  // The host suites the ink manager cannot work without, acquired now and held for the life of
  // the plug-in. The notifier suite is the framework's own; the colour space suite is asked for
  // by the scan when it first meets a raster.
  static const char* const kRequired[] = {kSPBlocksSuite,
                                          kSPBasicSuite,
                                          kSPSuitesSuite,
                                          kAIContextSuite,
                                          kAIArtSuite,
                                          kAIArtStyleSuite,
                                          kAIArtStyleParserSuite,
                                          kAIBlendStyleSuite,
                                          kAIColorConversionSuite,
                                          kAICustomColorSuite,
                                          kAIDictionarySuite,
                                          kAIDictionaryIteratorSuite,
                                          kAIDocumentSuite,
                                          kAIEntrySuite,
                                          kAIFoldersSuite,
                                          kAIGradientSuite,
                                          kAILayerSuite,
                                          kAIMdMemorySuite,
                                          kAIMenuSuite,
                                          kAIMeshSuite,
                                          kAIMeshVertexSuite,
                                          kAIPathSuite,
                                          kAIPathStyleSuite,
                                          kAIPatternSuite,
                                          kAIPlacedSuite,
                                          kAIPluginGroupSuite,
                                          kQDPreferencesSuite,
                                          kAIRasterSuite,
                                          kAIRuntimeSuite,
                                          kAISwatchListSuite,
                                          kAIArraySuite,
                                          kAIArtSetSuite,
                                          kAISymbolSuite,
                                          kAIATEPaintSuite,
                                          kAITextFrameSuite,
                                          kATEApplicationPaintSuite,
                                          kATEArrayApplicationPaintRefSuite,
                                          kATECharFeaturesSuite,
                                          kATECharInspectorSuite,
                                          kAILegacyTextConversionSuite,
                                          kATETextFrameSuite,
                                          kATETextRangeSuite,
                                          kATEStorySuite,
                                          kATETextRunsIteratorSuite,
                                          kATEWordsIteratorSuite,
                                          kAIFOConversionSuite,
                                          kAITagSuite,
                                          kAITimerSuite,
                                          kAIUserSuite,
                                          kAIUndoSuite,
                                          kAIURLSuite,
                                          kAIPaintStyleSuite,
                                          kATEArrayRealSuite};
  for (const char* name : kRequired) RequireSuite(name);
  ASErr e = AcquireSuites();
  if (!e) e = SetLocalePath("Brindle");
  if (!e) {
    ZRW_LoadStringDomain("inks");
    SetMessageTitle(this, "Ink Manager");  // loads "inksgroup"
    ZRW_LoadStringDomain("velmoralive");
    if (!gPublisher) {
      auto* publisher = new ZR_TInkSuiteImp(this);
      if (publisher->Publish(GetPluginRef()))
        gPublisher = publisher;
      else
        delete publisher;
    }
    if (const ZR_InkPanelOps* ops = ZR_GetInkPanelOps(); ops && ops->initDialogKit) ops->initDialogKit(GetPluginRef());
    SetInkSuitePlugin(this);
    e = CreateMenus();
  }
  SetStartupError(e);
}

ZR_InksPlugin::~ZR_InksPlugin() {
  // Without the shut-down message (a host that unloads the plug-in without closing the
  // application) the framework only forgets its dialogs: the panel is deleted here.
  if (panel_) ZR_GetInkPanelOps()->destroy(panel_);
  panel_ = nullptr;
  // The module may stay loaded when the host unloads the plug-in, and a later load runs in it
  // again: what this run held for the process is given back and forgotten, so that the next run
  // starts as the first did.
  ReleaseDynamicSymbolSuite();
  ReleaseInkSuite();
  ReleaseOutsideSuites();
  ForgetAllRasterAnalyses();
  ForgetInkSuiteState();
  ClearLibraryInkRecords();
  delete gPublisher;  // its block stays with the host, which keeps suite blocks for the process
  gPublisher = nullptr;
  if (gInksPlugin == this) gInksPlugin = nullptr;
  SetInkSuitePlugin(nullptr);
}

ASErr ZR_InksPlugin::CreateMenus() {
  ZRW_AddMenuGroup(GetPluginRef(), "VelmoraLIVE", "Tool Palettes", true);
  auto* item = new ShowHideInkMenu(this);
  ASErr e = AddMenu(item);
  if (e) delete item;
  return e;
}

ASErr ZR_InksPlugin::Startup(AINotifierMessage*) {
  InkPrefs_PutBoolean(kInkManagerSection, "INKPREF_SHOW_NON_PRINTING", true);
  InkPrefs_PutBoolean(kInkManagerSection, "INKPREF_SHOW_NON_VISIBLE", true);
  // The workflow server's list suite (when installed) and our own suite, bound once here.
  listSuite_ = AcquireListSuite();
  inkSuite_ = AcquireInkSuite();
  // The tracker exists before any notifier that may reach it.
  tracker_ = new JobSetupTracker;
  // The notifiers in the order the host calls them for one event.
  AddNotifier(new InkListUpdatedNotifier(this));
  auto* opened = new InkListDocOpenedNotifier(this);
  AddNotifier(opened);
  AddNotifier(new InkListDocChangedNotifier(this, opened));
  AddNotifier(new InkListDocClosedNotifier(this));
  AddNotifier(new InkListWillUpdateNotifier(this));
  AddNotifier(new ArtPropsChangedNotifier(this, "ZR ArtProp Changed", "AI Art Properties Changed Notifier"));
  AddNotifier(new LayerPropsChangedNotifier(this, "ZR LayerProp Changed", "AI Layer Options Notifier"));
  AddNotifier(new ZR_SwatchListChangedNotifier(this, "AI Swatch List Changed Notifier"));
  AddNotifier(new ZR_CustomColorChangedNotifier(this));
  AddNotifier(new BrotherInkManUpdatedNotifier(this));
  const std::pair<const char*, const char*> pasted[] = {
      {"ZR Art Pasted", "AI Command Notifier: After Paste"},
      {"ZR Art Pasted in Front", "AI Command Notifier: After Paste in Front"},
      {"ZR Art Pasted in Back", "AI Command Notifier: After Paste in Back"},
      {"ZR Art Pasted in Place", "AI Command Notifier: After Paste in Place"},
      {"ZR Art Pasted in All Artboards", "AI Command Notifier: After Paste in All Artboards"},
      {"ZR Art Placed", "AI Command Notifier: After AI Place"}};
  for (const auto& [owner, type] : pasted) AddNotifier(new ArtPastedNotifier(this, owner, type));
  updateTimer_ = new ZR_UpdateInksTimer(this);
  AddTimer(updateTimer_);
  SetTimerActive(updateTimer_, false);
  auto* jobTimer = new JobSetupTimer(this);
  AddTimer(jobTimer);
  SetTimerActive(jobTimer, false);
  AddNotifier(new JobSetupNotifier(this, jobTimer));
  // The one panel (also one the menu made before the start) goes on the framework's list of
  // non-modal dialogs, which closes and deletes it after Shutdown.
  MakePanel();
  if (panel_ && !panelRegistered_) {
    if (ZRW_NonModalDialog* d = ZR_GetInkPanelOps()->nonModal(panel_); d && AddNonModalDialog(d) == kNoErr)
      panelRegistered_ = true;
  }
  return kNoErr;
}

ASErr ZR_InksPlugin::Shutdown(AINotifierMessage*) {
  // A registered panel is the framework's to delete, right after this.
  if (panel_ && !panelRegistered_) ZR_GetInkPanelOps()->destroy(panel_);
  panel_ = nullptr;
  panelRegistered_ = false;
  ClearInkSwatchNames();
  updateTimer_ = nullptr;  // the framework's registry deletes it
  delete tracker_;
  tracker_ = nullptr;
  // What the start bound outside the framework's suite manager is given back.
  ReleaseInkBookSuite();
  ReleaseDynamicSymbolSuite();
  ReleaseInkSuite();
  inkSuite_ = nullptr;
  ReleaseListSuite();
  listSuite_ = nullptr;
  return kNoErr;
}

namespace {
std::string& MessageTitle() {
  static std::string title;
  return title;
}
}  // namespace

void SetMessageTitle(ZRW_AIPlugin* plugin, const char* title) {
  if (plugin && plugin->GetLocalePath()[0]) ZRW_LoadStringDomain("inksgroup");
  MessageTitle() = title ? title : "";
}

void ShowInkMessage(const char* text) {
  const char* shown = QX_TranslateText(text ? text : "");
  const ZR_InkPanelOps* ops = ZR_GetInkPanelOps();
  if (ops && ops->message && sASUserInteractionSuite && sASUserInteractionSuite->InteractWithUser())
    ops->message(MessageTitle().c_str(), shown);
  else
    ZRW_MessageAlert("%s", shown);
}

// The module without the Qt part has no panel.
__attribute__((weak)) const ZR_InkPanelOps* ZR_GetInkPanelOps() { return nullptr; }

void ZR_InksPlugin::MakePanel() {
  const ZR_InkPanelOps* ops = ZR_GetInkPanelOps();
  if (panel_ || !ops || !gPublisher) return;
  panel_ = ops->create(gPublisher->Block());
}
void ZR_InksPlugin::TogglePanel() {
  MakePanel();
  if (panel_) ZR_GetInkPanelOps()->show(panel_, !ZR_GetInkPanelOps()->shown(panel_));
}
bool ZR_InksPlugin::PanelShown() { return panel_ && ZR_GetInkPanelOps()->shown(panel_); }
void ZR_InksPlugin::PanelInksWillUpdate() {
  if (panel_) ZR_GetInkPanelOps()->willUpdate(panel_);
}
void ZR_InksPlugin::PanelInksUpdated() {
  if (panel_) ZR_GetInkPanelOps()->updated(panel_);
}
void ZR_InksPlugin::PanelEnableUpdate(bool on) {
  if (panel_) ZR_GetInkPanelOps()->enableUpdate(panel_, on);
}
void ZR_InksPlugin::PanelStatus(const char* text) {
  if (panel_) ZR_GetInkPanelOps()->status(panel_, text);
}
bool ZR_InksPlugin::PanelHasList() { return panel_ && ZR_GetInkPanelOps()->hasList(panel_); }
void ZR_InksPlugin::PanelRefreshList() {
  if (panel_) ZR_GetInkPanelOps()->refreshList(panel_);
}
void ZR_InksPlugin::RefreshInkCounter() {
  if (panel_) ZR_GetInkPanelOps()->counter(panel_);
}

void ZR_InksPlugin::ScheduleInkListUpdate() { SetTimerActive(updateTimer_, true); }

namespace {
const ZR_InkSuite* gInkSuite = nullptr;  // held from the first acquisition to shut-down
SPBasicSuite* BasicSuite() {
  SPBasicSuite* basic = ZRW_AISuiteManager::Instance().GetBasicSuite();
  return basic ? basic : sSPBasicSuite;
}
}  // namespace

const ZR_InkSuite* AcquireInkSuite() {
  if (gInkSuite) return gInkSuite;
  SPBasicSuite* basic = BasicSuite();
  const void* block = nullptr;
  if (!basic || basic->AcquireSuite(kQDInkSuite, kQDInkSuiteVersion, &block) || !block) return nullptr;
  gInkSuite = static_cast<const ZR_InkSuite*>(block);
  return gInkSuite;
}

void ReleaseInkSuite() {
  if (!gInkSuite) return;
  if (SPBasicSuite* basic = BasicSuite()) basic->ReleaseSuite(kQDInkSuite, kQDInkSuiteVersion);
  gInkSuite = nullptr;
}

ZR_InksPlugin* CreateInksPlugin(SPMessageData* message) {
  auto* p = new ZR_InksPlugin(message);
  gInksPlugin = p;
  return p;
}
ZR_InksPlugin* GetInksPlugin() { return gInksPlugin; }

ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData* message) { return CreateInksPlugin(message); }
const char* ZRW_GetPluginDisplayName() { return "Ink Manager"; }

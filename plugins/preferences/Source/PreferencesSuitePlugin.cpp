#include "PreferencesSuitePlugin.h"

#include <memory>

#include "zrw_aisuitemanager.h"

namespace {

// The store record of the running plug-in: its host reference and the shared store.
struct StoreRecord {
  SPPluginRef plugin = nullptr;
  std::unique_ptr<PreferencesStore> store;
};

PreferencesSuitePlugin* gPlugin = nullptr;
StoreRecord* gRecord = nullptr;
PreferencesStore* gTestStore = nullptr;
AIPreferenceSuite* gHostPreferences = nullptr;  // held from the first start to the end of the process
PreferencesSuiteImpl* gPublisher = nullptr;     // published once for each load of the plug-in

}  // namespace

PreferencesStore* PreferencesSuite_Store() {
  if (gTestStore) return gTestStore;
  return gRecord ? gRecord->store.get() : nullptr;
}
AIPreferenceSuite* PreferencesSuite_HostPreferences() { return gHostPreferences; }
void PreferencesSuite_SetForTests(PreferencesStore* store, AIPreferenceSuite* host) {
  gTestStore = store;
  gHostPreferences = host;
}

PreferencesSuitePlugin::PreferencesSuitePlugin(SPMessageData* message) : ZRW_AIPlugin(message) {
  RequirePanelSuites();
  for (const char* name : {kSPBlocksSuite, kSPBasicSuite, kSPSuitesSuite, kAIFoldersSuite}) RequireSuite(name);
  ASErr e = AcquireSuites();
  if (!e && gHostPreferences) {
    hostPreferences_ = gHostPreferences;  // held since an earlier load in this process
  } else if (!e) {
    SPBasicSuite* basic = ZRW_AISuiteManager::Instance().GetBasicSuite();
    const void* block = nullptr;
    e = basic ? basic->AcquireSuite(kAIPreferenceSuite, 6, &block) : kSPSuiteNotFoundError;
    if (!e && !block) e = kSPSuiteNotFoundError;
    if (!e) {
      hostPreferences_ = static_cast<AIPreferenceSuite*>(const_cast<void*>(block));
      gHostPreferences = hostPreferences_;
    }
  }
  if (!e) {
    gRecord = new StoreRecord{GetPluginRef(),
                              std::unique_ptr<PreferencesStore>(PreferencesStore::CreateForHost(sAIFoldersSuite))};
    if (!gPublisher) {
      auto* publisher = new PreferencesSuiteImpl(this);
      if (publisher->Publish(GetPluginRef()))
        gPublisher = publisher;
      else
        delete publisher;
    }
    publisher_ = gPublisher;
  }
  SetStartupError(e);
}

PreferencesSuitePlugin::~PreferencesSuitePlugin() {
  if (gRecord) {
    if (gRecord->store) gRecord->store->Save();
    delete gRecord;
    gRecord = nullptr;
  }
  // The host's preference suite is not given back: the suite's functions without a section
  // reach it from other plug-ins' host calls for the rest of the process, also after this
  // shut-down. The module stays loaded when the host unloads the plug-in; a later load in it
  // takes the suite held and publishes the suite anew.
  hostPreferences_ = nullptr;
  if (gPublisher && gPublisher == publisher_) {
    delete gPublisher;  // its block stays with the host, which keeps suite blocks for the process
    gPublisher = nullptr;
  }
  publisher_ = nullptr;
  if (gPlugin == this) gPlugin = nullptr;
}

ASErr PreferencesSuitePlugin::Startup(AINotifierMessage*) { return kNoErr; }
ASErr PreferencesSuitePlugin::Shutdown(AINotifierMessage*) { return kNoErr; }

ZRW_AIPlugin* CreatePreferencesSuitePlugin(SPMessageData* message) {
  auto* p = new PreferencesSuitePlugin(message);
  gPlugin = p;
  return p;
}

ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData* message) { return CreatePreferencesSuitePlugin(message); }
const char* ZRW_GetPluginDisplayName() { return "Vorn Preferences for Illustrator"; }

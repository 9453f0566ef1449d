// The preferences plug-in: at host start-up it takes the host's own preference store ("AI
// Preference Suite" version 6, held for the life of the process), creates the shared store and
// publishes "QD Preferences Suite" version 1; at shut-down it saves the shared store.
#pragma once

#include "PreferencesStore.h"
#include "QDPreferencesSuite.h"
#include "zrw_aiplugin.h"

class PreferencesSuitePlugin;

// Publishes the suite block "VornPreferencesSuite": created once and never destroyed, since the
// suite stays registered for the life of the process.
class PreferencesSuiteImpl {
 public:
  explicit PreferencesSuiteImpl(PreferencesSuitePlugin* plugin);
  virtual ~PreferencesSuiteImpl() = default;
  // Allocates and fills the block and adds the suite to the host; false when nothing was
  // published.
  bool Publish(SPPluginRef plugin);
  const QDPreferencesSuite* Block() const { return block_; }

  // Fills a block with the suite's functions (slots 58 to 60 stay null).
  static void Fill(QDPreferencesSuite& block);

 private:
  PreferencesSuitePlugin* plugin_;
  QDPreferencesSuite* block_ = nullptr;
  SPSuiteRef suite_ = nullptr;
};

class PreferencesSuitePlugin : public ZRW_AIPlugin {
 public:
  explicit PreferencesSuitePlugin(SPMessageData* message);
  ~PreferencesSuitePlugin() override;
  ASErr Startup(AINotifierMessage* message) override;
  ASErr Shutdown(AINotifierMessage* message) override;

 private:
  AIPreferenceSuite* hostPreferences_ = nullptr;
  PreferencesSuiteImpl* publisher_ = nullptr;
};

ZRW_AIPlugin* CreatePreferencesSuitePlugin(SPMessageData* message);

// The process-wide state the suite's plain functions work on. The shared store exists from a
// successful start-up to shut-down; the host's preference suite stays once acquired.
PreferencesStore* PreferencesSuite_Store();
AIPreferenceSuite* PreferencesSuite_HostPreferences();
// For tests: work on this store and host suite (null clears).
void PreferencesSuite_SetForTests(PreferencesStore* store, AIPreferenceSuite* host);

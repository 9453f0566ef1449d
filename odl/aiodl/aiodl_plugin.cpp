// The exporter's plug-in hooks of the kernel plug-in.
#include "aiodl/aiodl_plugin.h"

#include "aiodl/aiodl_annotations.h"
#include "aiodl/aiodl_barcode.h"
#include "aiodl/aiodl_exportsuites.h"
#include "aiodl/aiodl_object.h"
#include "aiodl/aiodl_suites.h"
#include "zrw_ailanguage.h"

namespace {
bool gStarted = false;
}  // namespace

int ODLPAI_PluginSetup::RequireSuites() { return ODLPAI_RegisterHostSuites(); }

ASErr ODLPAI_PluginSetup::LoadStringDomain() { return ZRW_LoadStringDomain("odlpai"); }

ODLPAI_NotifierRegistry* ODLPAI_PluginSetup::CreateNotifierSuite(SPPluginRef owner) {
  return ODLPAI_NewNotifierRegistry(owner);
}

void ODLPAI_PluginSetup::Start(ZRW_AIPlugin* plugin) {
  if (gStarted) return;
  gStarted = true;
  KestrinStart(plugin);
  BlendStart(plugin);
  ForeignArtStart(plugin);
  StartArtHandlers();
}

void ODLPAI_PluginSetup::Stop() {
  if (!gStarted) return;
  gStarted = false;
  StopArtHandlers();
  ForeignArtStop();
  BlendStop();
  KestrinStop();
}

bool ODLPAI_PluginSetup::Started() { return gStarted; }

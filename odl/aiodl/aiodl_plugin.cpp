// The exporter's plug-in hooks of the kernel plug-in.
#include "aiodl/aiodl_plugin.h"

#include "aiodl/aiodl_annotations.h"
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
  // The barcode module, first of the start order, comes with the placed and plug-in art kinds.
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
}

bool ODLPAI_PluginSetup::Started() { return gStarted; }

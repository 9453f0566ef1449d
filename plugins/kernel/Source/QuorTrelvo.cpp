// Channel mapping in the kernel plug-in: the start-up entry run when the application has
// started (the suite object and its host suites are set up with the plug-in object).
#include "QuorKernelHost.h"
#include "QuorPlugin.h"
#include "rasterart/trelvo_module.h"
#include "rasterart/trelvo_suite.h"
#include "reuse/reuse_hooks.h"
#include "zrw_ailanguage.h"

void TrelvoSuite_Startup() {
  // The message centre and "QD Ink Suite" (channel discovery finds no channels without it).
  TrelvoSuite_StartLinks();
  set_fatal_error_hook3(&QuorPlugin_ReportKernelError3);
  set_fatal_error_hook4(&QuorPlugin_ReportKernelError4);
  __QX_INITIALIZATION_FUNCTION_odlairast__();
  QuorPlugin_AddLocalisationCatalogue("trelvosuite");
}

void QuorPlugin_AddLocalisationCatalogue(const char* name) { ZRW_LoadStringDomain(name); }

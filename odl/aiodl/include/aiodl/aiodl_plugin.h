// The exporter's plug-in hooks, run by the kernel plug-in's object: the host suites the exporter
// needs, its string domain "odlpai", the notifier registry behind "QD ODLPAI Notifier Suite"
// version 2, and the start and stop of the built-in annotation modules.
#pragma once

#include "qxhost/ai_types.h"

class ZRW_AIPlugin;
class ODLPAI_NotifierRegistry;

struct ODLPAI_PluginSetup {
  // Marks the exporter's host suites required (before the plug-in acquires its suites); 0 or the
  // suite manager's first refusal.
  static int RequireSuites();
  // Loads the string domain "odlpai"; the localisation's result.
  static ASErr LoadStringDomain();
  // Makes the process-wide notifier registry and publishes its suite for the plug-in.
  static ODLPAI_NotifierRegistry* CreateNotifierSuite(SPPluginRef owner);
  // Starts the built-in modules on the published suite: the barcode module, the blend module,
  // the foreign-art module and the text-frame handler, in that order. A second start does nothing.
  static void Start(ZRW_AIPlugin* plugin);
  // Stops them again in the opposite order (their registrations removed); the registry and its
  // suite stay for the life of the process, as published suites do.
  static void Stop();
  static bool Started();
};

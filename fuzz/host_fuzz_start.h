// The host stand-in of a fuzz program that drives the host document exporter: the framework's
// suite manager entered once with the suites the program needs, and the plug-in entry the
// framework wants of every plug-in file (a fuzz program is none).
#pragma once

#include <initializer_list>

#include "aiodl/odlp_aiclass.h"
#include "odl/odl_baseclass.h"
#include "qxhost/host.h"
#include "zrw_aiplugin.h"
#include "zrw_aisuitemanager.h"

inline void StartFuzzHost(std::initializer_list<const char*> suites) {
  static bool started = false;
  if (started) return;
  started = true;
  ZRW_AISuiteManager& manager = ZRW_AISuiteManager::Instance();
  manager.SetBasicSuite(qxhost::Host::instance().basicSuite());
  for (const char* name : suites) manager.Require(name);
  manager.AcquireAll();
}

// Defines the plug-in entry of the program named name.
#define QX_FUZZ_HOST_PLUGIN_ENTRY(name)                              \
  ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData*) { return nullptr; } \
  const char* ZRW_GetPluginDisplayName() { return name " fuzzer"; }

// A new open CMYK document of the host.
inline qxhost::Document& OpenFuzzDocument() {
  qxhost::Document& doc = qxhost::Host::instance().newDocument(612, 792, kDocCMYKColor);
  qxhost::Host::instance().openDocument(doc);
  return doc;
}

// The exporter's consumer for one run (the run's own hold and the exporter's), in a colorant scope.
inline void StartFuzzExport(ODLP_TAI* exporter, ODL_TBase* sink) {
  ODL_ConsumerAddRef(sink);
  exporter->PushConsumer(ODL_ConsumerAddRef(sink));
  exporter->Colors().PushColorantScope();
}
// The end of a run: the consumers, the exporter and the document go.
inline void EndFuzzExport(ODLP_TAI* exporter, ODL_TBase* sink, qxhost::Document& doc) {
  exporter->ClearConsumers();
  ODL_ConsumerRelease(sink);
  ODL_ObjectRelease(exporter);
  qxhost::Host::instance().discardDocument(doc);
}

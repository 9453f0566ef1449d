// A stand-in feature plug-in: opens and closes one counted panel through the shared manager.
#include <QCoreApplication>
#include <QWidget>

#include "QXADMQtManager/QtManager.h"

using QXADMQtManager::QtManager;

namespace {
QWidget* g_panel = nullptr;
}

extern "C" __attribute__((visibility("default"))) void* OpenPanel() {
  QtManager::IncreaseDialogCount();
  g_panel = new QWidget();
  QtManager::MakeDVAStyleAware(g_panel, true);
  return QCoreApplication::instance();
}

extern "C" __attribute__((visibility("default"))) void ClosePanel() {
  QWidget* panel = g_panel;
  g_panel = nullptr;
  QtManager::DecreaseDialogCountLater(panel);
  delete panel;
}

#include "kit_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>

#include "QXADMQtManager/QtManager.h"
#include "zrw_aiplugin.h"

// The leak checker reads the suppressions of the offscreen platform's own leaks.
extern "C" const char* __lsan_default_options() { return "suppressions=lsan-qt.supp"; }

namespace {
struct OffscreenPlatform {
  OffscreenPlatform() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }
} g_offscreen;
}  // namespace

namespace dk_test {

using QXADMQtManager::QtManager;

void Flush() {
  if (!QCoreApplication::instance()) return;
  // Deferred deletions run from an event loop one level deeper than where they were asked for.
  for (int i = 0; i < 3; ++i) {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

void KitTest::SetUp() {}

RecordingDialog* KitTest::MakeDialog(std::function<void(RecordingDialog*)> create) {
  auto* d = new RecordingDialog();
  d->create = std::move(create);
  d->Prepare();
  dialog_ = d;
  return d;
}

void KitTest::Drop(RecordingDialog*& dialog) {
  delete dialog;
  if (dialog == dialog_) dialog_ = nullptr;
  dialog = nullptr;
  Flush();
}

void KitTest::TearDown() {
  if (dialog_) Drop(dialog_);
  Flush();
  while (QtManager::DialogCount() > 0) QtManager::DecreaseDialogCount();
}

}  // namespace dk_test

// Every program on the framework names its plug-in; the kit's tests create none.
ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData*) { return nullptr; }
const char* ZRW_GetPluginDisplayName() { return "Dialog kit tests"; }

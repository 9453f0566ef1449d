// The two commands' dialogs, run modally inside the host call that opened them: one Qt dialog
// count is held for their time, the thread's other windows are disabled, and the dialog's parent
// is the host's application window wrapped for Qt, in the host's look. Without user interaction
// (batch runs, the command-line host) nothing is shown. Also the shared icon provider, made at
// start-up and deleted at shut-down.
#include "AIInkBooksPlugin.h"
#include "AddColorFromLibraryDialog.h"
#include "DocumentInks.h"
#include "QXADMQtManager/QWinWidget.h"
#include "QXADMQtManager/QtManager.h"
#include "ReplaceInkWindow.h"
#include "SharedIcons.h"
#include "qxadm/qxadm_dialog.h"
#include "qxadm/qxadm_hostwindows.h"
#include "qxadm/qxadm_standarddialogs.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

#include <QApplication>
#include <QPointer>

namespace {

bool CanShowDialogs() {
  if (!sASUserInteractionSuite) ZRW_AISuiteManager::Instance().Require(kASUserInteractionSuite, -1);
  return !sASUserInteractionSuite || sASUserInteractionSuite->InteractWithUser();
}

// The host's application window as a Qt widget: the parent of every dialog of the plug-in.
class QtWidgetWrapper : public QWinWidget {
 public:
  explicit QtWidgetWrapper(uintptr_t hostWindow) : QWinWidget(hostWindow) {}
};

QPointer<QtWidgetWrapper> gDialogParent;
HuemillQt::HuemillIconsImpl* gIcons = nullptr;

// The bracket of a modal dialog: the dialog count, the other windows of the thread disabled (and
// enabled again, also when the dialog ends by an exception), the dialog run on the host's parent.
template <typename Run>
void RunOnDialogParent(Run run) {
  QXADMQtManager::QtManager::IncreaseDialogCount();
  struct CountBack {
    ~CountBack() { QXADMQtManager::QtManager::DecreaseDialogCount(); }
  } countBack;
  QWidget* parent = GetDialogParentWidget();
  // The parent itself stays enabled: a disabled parent would disable the dialog with it.
  ZRW_DisableThreadWindows others({parent});
  run(parent);
}

}  // namespace

QWidget* GetDialogParentWidget() {
  if (!gDialogParent) {
    AIWindowRef window = nullptr;
    if (sAIContextSuite && sAIContextSuite->GetPlatformAppWindow(&window) != kNoErr) window = nullptr;
    gDialogParent = new QtWidgetWrapper(reinterpret_cast<uintptr_t>(window));
    // The dialogs take the host's look, dark theme included.
    QXADMQtManager::QtManager::MakeDVAStyleAware(gDialogParent, true);
  }
  return gDialogParent;
}

bool AskUpdateOrNo(const char* question) {
  // The box is shown by its constructor; its result is the index of the button that ended it.
  QXADM_MessageDialog box(question, false, nullptr, false, "Update", "No", true);
  return box.GetResult() == 0;
}

void SetDialogKitPluginRef(void* plugin) { qQXADM::QXADM_Dialog::SetPluginRef(plugin); }

void DestroyDialogParent() { delete gDialogParent.data(); }

void* ActiveModalDialogWindow() {
  QWidget* dialog = qApp ? QApplication::activeModalWidget() : nullptr;
  return dialog ? reinterpret_cast<void*>(dialog->winId()) : nullptr;
}

void CreateSharedIcons() {
  if (!gIcons) {
    // The provider's pictures need the Qt application: it holds a dialog count of its own.
    QXADMQtManager::QtManager::IncreaseDialogCount();
    gIcons = new HuemillQt::HuemillIconsImpl;
  }
  HuemillQt::PublishSharedIcons(gIcons);
}

void DestroySharedIcons() {
  HuemillQt::PublishSharedIcons(nullptr);
  if (!gIcons) return;
  delete gIcons;
  gIcons = nullptr;
  QXADMQtManager::QtManager::DecreaseDialogCount();
}

ASErr OpenAddColorFromLibrary() {
  if (!DocumentInkServicesReady() || !CanShowDialogs()) return kNoErr;
  try {
    RunOnDialogParent([](QWidget* parent) { HuemillQt::OpenAddSeparationWindow(parent); });
  } catch (...) {
    // Nothing crosses the suite; the bracket has already enabled the windows again.
  }
  return kNoErr;
}

ASErr OpenReplaceColor(const char* inkName, ASInt32 mode) {
  if (!DocumentInkServicesReady() || !CanShowDialogs()) return kNoErr;
  try {
    RunOnDialogParent([inkName, mode](QWidget* parent) { HuemillQt::OpenReplaceInkWindow(inkName, mode, parent); });
  } catch (...) {
  }
  return kNoErr;
}

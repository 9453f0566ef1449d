// The two commands' dialogs, run modally inside the host call that opened them with one Qt
// dialog count held for their time. Without user interaction (batch runs, the command-line
// host) nothing is shown.
#include "AIInkBooksPlugin.h"
#include "AddColorFromLibraryDialog.h"
#include "ReplaceInkWindow.h"
#include "DocumentInks.h"
#include "QXADMQtManager/QtManager.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace {

bool CanShowDialogs() {
  if (!sASUserInteractionSuite) ZRW_AISuiteManager::Instance().Require(kASUserInteractionSuite, -1);
  return !sASUserInteractionSuite || sASUserInteractionSuite->InteractWithUser();
}

}  // namespace

ASErr OpenAddColorFromLibrary() {
  if (!DocumentInkServicesReady() || !CanShowDialogs()) return kNoErr;
  QXADMQtManager::QtManager::IncreaseDialogCount();
  HuemillQt::OpenAddSeparationWindow(nullptr);
  QXADMQtManager::QtManager::DecreaseDialogCount();
  return kNoErr;
}

ASErr OpenReplaceColor(const char* inkName, ASInt32 mode) {
  if (!DocumentInkServicesReady() || !CanShowDialogs()) return kNoErr;
  QXADMQtManager::QtManager::IncreaseDialogCount();
  HuemillQt::OpenReplaceInkWindow(nullptr, inkName, mode);
  QXADMQtManager::QtManager::DecreaseDialogCount();
  return kNoErr;
}

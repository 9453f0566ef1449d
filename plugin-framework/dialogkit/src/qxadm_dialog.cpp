/*
 * Runs plug-in dialogs on Qt and ties them to the host's user-interaction and application-context
 * suites. SetPluginRef stores the plug-in reference and installs the hooks the plug-in framework
 * calls back into. A modal dialog goes from Run through Prepare, which creates the items, to exec,
 * and EndDialog or reject closes it. Item signals arrive in the Slot methods, which find the
 * sending item and pass it to NotifyItem. A ready flag keeps layout from starting too early or
 * re-entering itself.
 */
#include "qxadm/qxadm_dialog.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QTimerEvent>
#include <QWindow>

#include "QXADMQtManager/QtManager.h"
#include "qxadm/qxadm_standarddialogs.h"
#include "qxadm_internal.h"
#include "zrw_aihandlers.h"
#include "zrw_aiplugin.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace qQXADM {

using QXADMQtManager::QtManager;

namespace {
// Shared by all dialogs. While it is null, ScopedAppContext pushes no context.
void* gPluginRef = nullptr;
}  // namespace

// Answers true when the suite cannot be obtained, so a missing suite never silences dialogs.
bool CanInteractWithUser() {
  if (!sASUserInteractionSuite) ZRW_AISuiteManager::Instance().Require(kASUserInteractionSuite, -1);
  return !sASUserInteractionSuite || sASUserInteractionSuite->InteractWithUser();
}

// ------------------------------------------------------------------ dialog base

void QXADM_Dialog::SetPluginRef(void* plugin) {
  gPluginRef = plugin;
  // The plug-in base closes its non-modal dialogs inside one raise of the widget manager's
  // dialog count and shows its start-up and help messages in the kit's critical message box.
  ZRW_UIHooks hooks;
  hooks.increaseDialogCount = &QtManager::IncreaseDialogCount;
  hooks.decreaseDialogCount = &QtManager::DecreaseDialogCount;
  hooks.showCriticalMessage = [](const char* title, const char* text) {
    // Returning false tells the caller that no message was shown.
    if (!CanInteractWithUser()) return false;
    QXADM_CriticalMessageDialog box(title, false, text, false, "OK", nullptr, true);
    return true;
  };
  // The key-stroke listener's keys come from the Qt application's windows.
  hooks.startKeySource = &internal::StartKeySource;
  hooks.stopKeySource = &internal::StopKeySource;
  ZRW_SetUIHooks(hooks);
  // The framework's modal-parent scope (alerts, file dialogs) parents host dialogs to the
  // kit's active modal dialog: its native window, when it has one.
  ZRW_SetModalWindowFinder([]() -> AIWindowRef {
    if (!qApp) return nullptr;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->windowHandle()) return nullptr;
    // internalWinId only reports an existing native handle, where winId would create one as a side
    // effect.
    const WId id = modal->internalWinId();
    return id ? reinterpret_cast<AIWindowRef>(id) : nullptr;
  });
}
void* QXADM_Dialog::GetPluginRef() { return gPluginRef; }

void QXADM_Dialog::Invalidate() {
  if (QWidget* w = GetWidget()) w->update();
}

// The order matters: Relayout does nothing until ready_ is set, so the size change and item
// creation cannot trigger a layout of a half-built dialog. OnInit then runs with all items
// present, and the layout sees what OnInit changed.
int QXADM_Dialog::Prepare() {
  SetMarginsFromStyle(GetStyle());
  SetSize(100, 100);
  CreateItems();
  ready_ = true;
  OnInit();
  Relayout();
  return 0;
}

void QXADM_Dialog::Relayout() {
  if (!ready_) return;
  // Clearing the flag makes a nested Relayout, started from inside OnLayout, return at once.
  ready_ = false;
  OnLayout();
  ready_ = true;
}

namespace internal {
ScopedAppContext::ScopedAppContext() {
  if (!sAIContextSuite) ZRW_AISuiteManager::Instance().Require(kAIContextSuite, -1);
  AIAppContextHandle handle = nullptr;
  // Only a successful push is recorded, and the destructor pops only then, so the host's context
  // stack stays balanced.
  if (sAIContextSuite && gPluginRef)
    pushed_ = sAIContextSuite->PushAppContext(static_cast<SPPluginRef>(gPluginRef), &handle) == kNoErr;
  handle_ = handle;
}
ScopedAppContext::~ScopedAppContext() {
  if (pushed_ && sAIContextSuite) sAIContextSuite->PopAppContext(static_cast<AIAppContextHandle>(handle_));
}
}  // namespace internal

using AppContext = internal::ScopedAppContext;

// The host context is held for just the length of the notification. The modal dialog overrides
// this and pushes none.
void QXADM_Dialog::NotifyItem(QXADM_Item* item, int kind) {
  if (!item) return;
  AppContext context;
  item->Notify(kind);
}

void QXADM_Dialog::CallInContext(void (QXADM_Dialog::*member)(QXADM_Item*), QXADM_Item* item) {
  if (!member || !item) return;
  AppContext context;
  (this->*member)(item);
}

// Only bit 0x20000 has an effect, and it is kept as the widget's mouse tracking. GetOptions
// rebuilds its answer from that: 0x60006 with tracking on, 0x40006 with it off or without a
// widget.
void QXADM_Dialog::SetOptions(int options) {
  if (QWidget* w = GetWidget()) w->setMouseTracking((options & 0x20000) != 0);
}

int QXADM_Dialog::GetOptions() {
  QWidget* w = GetWidget();
  return w && w->hasMouseTracking() ? 0x60006 : 0x40006;
}

void QXADM_Dialog::SlotListBoxDoubleClicked() {
  QXADM_Item* item = GetSenderItem();
  // A double click in a list acts as a user action on another item, provided there is one and it
  // is enabled.
  if (QXADM_Item* target = internal::DoubleClickTarget(item))
    if (target->IsEnabled()) NotifyItem(target, kNotifyUserAction);
}

void QXADM_Dialog::SlotTextEditChanged() {
  QXADM_Item* item = GetSenderItem();
  bool isTextEdit = false;
  const bool modified = internal::TakeTextEditModified(item, &isTextEdit);
  // A text edit notifies only when its content was modified, while any other kind of sender always
  // does.
  if (!isTextEdit || modified) NotifyItem(item, kNotifyUserAction);
}

void QXADM_Dialog::SlotNumericTextEditChanged() {
  QXADM_Item* item = GetSenderItem();
  if (internal::TakeNumericEditModified(item)) NotifyItem(item, kNotifyUserAction);
}

// ------------------------------------------------------------------ modal dialog

namespace {
// CustomizeWindowHint switches off Qt's default title bar buttons, leaving just the title.
constexpr Qt::WindowFlags kModalFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;

QWidget* CountedModalParent() {
  // Called while the base class is being initialised, so the count is already raised when the
  // parent is looked up. The destructor's later decrease is its counterpart.
  QtManager::IncreaseDialogCount();
  return QtManager::GetModalDialogParent(nullptr, true);
}
}  // namespace

// The (-1, -1) layout size matches no real size, so the first Relayout is sure to run.
QXADM_ModalDialog::QXADM_ModalDialog(bool resizable)
    : QDialog(CountedModalParent(), resizable ? kModalFlags : kModalFlags | Qt::MSWindowsFixedSizeDialogHint),
      lastLayoutSize_(-1, -1) {
  QtManager::MakeDVAStyleAware(this, true);
  setWindowModality(Qt::ApplicationModal);
  setSizeGripEnabled(resizable);
  if (resizable)
    if (auto* grip = findChild<QSizeGrip*>()) {
      // The grip must have its style before its size hint means anything.
      grip->ensurePolished();
      grip->resize(grip->sizeHint());
    }
}

QXADM_ModalDialog::~QXADM_ModalDialog() {
  // The dialog leaves its modal parent first: a substitute parent then schedules its own
  // deletion while the application still exists, since the last dialog's count decrease (when
  // Qt destroys this widget) stops the application.
  StopTimer();
  if (parentWidget()) setParent(nullptr);
  QtManager::DecreaseDialogCountLater(this);
}

// Despite reading like a getter, each call raises the dialog count, which the caller has to
// balance with a decrease.
QWidget* QXADM_ModalDialog::GetModalParent(QWidget* widget) {
  QtManager::IncreaseDialogCount();
  return QtManager::GetModalDialogParent(widget, true);
}

void QXADM_ModalDialog::GetLocalRect(QXADM_Rect& out) { out = {0, 0, width(), height()}; }

void QXADM_ModalDialog::SetLocalRect(const QXADM_Rect& r) { SetSize(r.Width(), r.Height()); }

void QXADM_ModalDialog::SetText(const char* text, bool translate) {
  const char* shown = text ? text : "";
  if (translate && text) shown = internal::Translate(text);
  // A null or empty title becomes a single space, and GetText will then return that space.
  setWindowTitle(*shown ? QString::fromUtf8(shown) : QStringLiteral(" "));
}

void QXADM_ModalDialog::GetText(char* buffer, int size) { internal::CopyUtf8(windowTitle().toUtf8(), buffer, size); }

void QXADM_ModalDialog::CenterOnParent() {
  QRect ref;
  if (QWidget* p = parentWidget()) {
    ref = p->frameGeometry();
  } else {
    QScreen* screen = nullptr;
    // Without a parent, the reference is the dialog's own screen if it is showing, then the one
    // under the cursor, then the primary one.
    if (isVisible() && windowHandle()) screen = windowHandle()->screen();
    if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    ref = screen->geometry();
  }
  const QRect f = frameGeometry();
  const QPoint c((ref.left() + ref.right()) / 2, (ref.top() + ref.bottom()) / 2);
  const QPoint cf((f.left() + f.right()) / 2, (f.top() + f.bottom()) / 2);
  // Moves by the distance between the two centres. A parent frame at (100, 100) of 800x600 has its
  // centre at (499, 399); a 300x200 dialog at the origin has (149, 99), so it goes to (350, 300).
  move(pos() + c - cf);
}

void QXADM_ModalDialog::SetSize(int w, int h) {
  if (!isSizeGripEnabled())
    setFixedSize(w, h);
  else if (QWindow* win = windowHandle())
    win->resize(w, h);
  else
    resize(w, h);
}

void QXADM_ModalDialog::GetBoundsRect(QXADM_Rect& out) { out = ToKitRect(frameGeometry()); }

void QXADM_ModalDialog::Relayout() {
  if (!IsReady()) return;
  const QSize s = size();
  // Repeated resize events of the same size cost no second layout.
  if (s == lastLayoutSize_) return;
  lastLayoutSize_ = s;
  SetReady(false);
  OnLayout();
  SetReady(true);
  // A size change made by OnLayout was ignored while the ready flag was off, so an event is posted
  // to lay out again at the new size. If layout at 300x200 widens the dialog to 320x200, the
  // posted event runs it once more. Qt owns the posted event.
  if (size() != lastLayoutSize_) QCoreApplication::postEvent(this, new QResizeEvent(size(), lastLayoutSize_));
}

QXADM_Item* QXADM_ModalDialog::GetSenderItem() {
  // sender() is only set while a slot runs; otherwise the current item stands in.
  if (auto* item = dynamic_cast<QXADM_Item*>(sender())) return item;
  return GetCurrentItem();
}

void QXADM_ModalDialog::NotifyItem(QXADM_Item* item, int kind) {
  if (item) item->Notify(kind);
}

void QXADM_ModalDialog::CallInContext(void (QXADM_Dialog::*member)(QXADM_Item*), QXADM_Item* item) {
  if (member && item) (this->*member)(item);
}

int QXADM_ModalDialog::Run(const char* title, bool translate) {
  // No items are created and nothing is shown when the host forbids interaction; the caller gets
  // -1.
  if (!CanInteractWithUser()) return -1;
  SetText(title, translate);
  Prepare();
  return exec();
}

void QXADM_ModalDialog::EndDialog(int result, bool skipDestroy) {
  if (!skipDestroy) OnDestroy(result);
  // Set before done so that reject, if it is waiting on the cancel item, knows the dialog has
  // already closed.
  ended_ = true;
  done(result);
}

void QXADM_ModalDialog::SetDefaultButton(QXADM_Item* item) {
  if (!item) return;
  if (auto* b = qobject_cast<QPushButton*>(item->GetWidget())) {
    b->setDefault(true);
    b->setProperty("_qxadm_isdefault", true);
  }
}

void QXADM_ModalDialog::StartTimer(int milliseconds) {
  // A second start is ignored and the first interval stays in force.
  if (timerRunning_) return;
  timerId_ = startTimer(milliseconds, Qt::CoarseTimer);
  timerRunning_ = timerId_ != 0;
}

void QXADM_ModalDialog::StopTimer() {
  if (!timerRunning_) return;
  killTimer(timerId_);
  timerRunning_ = false;
  timerId_ = 0;
}

void QXADM_ModalDialog::MoveTo(int x, int y) { move(x, y); }

void QXADM_ModalDialog::SetWidthIncrement(int dx) { setSizeIncrement(dx, sizeIncrement().height()); }

void QXADM_ModalDialog::SetHeightIncrement(int dy) { setSizeIncrement(sizeIncrement().width(), dy); }

void QXADM_ModalDialog::SetResizable(bool on) {
  setSizeGripEnabled(on);
  if (on) {
    if (auto* grip = findChild<QSizeGrip*>()) {
      grip->ensurePolished();
      grip->resize(grip->sizeHint());
    }
    // Qt hides a window whose flags change, so this belongs before the dialog is shown.
    if (windowFlags() & Qt::MSWindowsFixedSizeDialogHint)
      setWindowFlags(windowFlags() & ~Qt::MSWindowsFixedSizeDialogHint);
  } else {
    setFixedSize(size());
  }
}

void QXADM_ModalDialog::reject() {
  // The cancel item's handler may call EndDialog, which sets the flag and supplies its own result.
  // If it does not, or there is no cancel item, the plain reject still closes the dialog.
  ended_ = false;
  if (cancelItem_) cancelItem_->Notify(kNotifyUserAction);
  if (!ended_) QDialog::reject();
}

bool QXADM_ModalDialog::event(QEvent* e) {
  if (e->type() == QXADMQtManager::ThemeFlipEventType) OnThemeChanged(e);
  return QDialog::event(e);
}

void QXADM_ModalDialog::timerEvent(QTimerEvent* e) {
  if (timerRunning_ && e->timerId() == timerId_) {
    // OnTimer returns false to end the timer. It may also have stopped it itself, hence the second
    // check.
    if (!OnTimer() && timerRunning_) StopTimer();
    return;
  }
  QDialog::timerEvent(e);
}

void QXADM_ModalDialog::resizeEvent(QResizeEvent* e) {
  // Items are laid out before the base class puts the size grip in its corner.
  Relayout();
  QDialog::resizeEvent(e);
}

}  // namespace qQXADM

// The palette widget and the window helpers.
#include "qxadm/qxadm_hostwindows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include <algorithm>

#include "QXADMQtManager/QtManager.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace qQXADM {

namespace {

// The top-level widget whose native window has the id, or null.
QWidget* WidgetOfHandle(void* handle) {
  // Compares existing window handles and creates none: a top-level widget without a QWindow yet is
  // passed over, because calling winId() on it would force a native window into being.
  if (!handle) return nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    QWindow* window = w->windowHandle();
    if (window && reinterpret_cast<void*>(window->winId()) == handle) return w;
  }
  return nullptr;
}

// Keeps the application from giving native windows to siblings while a handle is asked for.
class NoNativeSiblings {
 public:
  // Saves the application-wide attribute so that the destructor can put back the earlier value,
  // which also makes nested use work.
  NoNativeSiblings() : was_(QCoreApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings)) {
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
  }
  ~NoNativeSiblings() { QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, was_); }
  NoNativeSiblings(const NoNativeSiblings&) = delete;
  NoNativeSiblings& operator=(const NoNativeSiblings&) = delete;

 private:
  bool was_;
};

}  // namespace

// A parent that is not a QWidget casts to null, which makes the palette a top-level widget.
QAIPaletteWidget::QAIPaletteWidget(void* nativeParent, QObject* parent)
    : QWidget(qobject_cast<QWidget*>(parent)), nativeParent_(nativeParent) {
  // Without this, giving the palette a native window would make its ancestors native too.
  setAttribute(Qt::WA_DontCreateNativeAncestors);
  setAutoFillBackground(true);
}

bool QAIPaletteWidget::focusNextPrevChild(bool next) {
  // The focus chain of a top-level widget wraps; so does the palette's, instead of leaving it.
  QWidget* start = focusWidget();
  // With no focus widget inside the palette there is no point to start from, so Qt's default
  // handling decides.
  if (!start || !isAncestorOf(start)) return QWidget::focusNextPrevChild(next);
  QWidget* w = start;
  for (;;) {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    // The focus chain is circular, so coming back to the start means no other child can take the
    // focus.
    if (!w || w == start) return false;
    // Visibility is tested relative to the palette, so a child counts even while the palette
    // itself is hidden. The chain also runs through widgets outside the palette, which
    // isAncestorOf filters out.
    if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
}

// Returns the id of the top-level window around the widget. A missing native window is created
// only when the widget is itself a window; for a child of a window not yet created the result is
// null.
void* NativeWindowHandle(QWidget* widget) {
  if (!widget) return nullptr;
  const NoNativeSiblings quiet;
  QWidget* top = widget->window();
  QWindow* window = top->windowHandle();
  if (!window && widget->isWindow()) {
    widget->winId();
    window = widget->windowHandle();
  }
  return window ? reinterpret_cast<void*>(window->winId()) : nullptr;
}

void BringToFront(QWidget* widget, bool force) {
  // The call is made for its side effect as well: it creates the native window of a top-level
  // widget before that is raised.
  if (!NativeWindowHandle(widget)) return;
  QWidget* top = widget->window();
  if (!force && QApplication::activeWindow() == top) return;
  top->raise();
  top->activateWindow();
}

// No host window group exists on Linux.
void* FindPaletteLayerWindow() { return nullptr; }

void SendWindowToBottom(void* handle) {
  if (QWidget* w = WidgetOfHandle(handle)) w->lower();
}

void* GetHostMainWindow() {
  // The suite is requested again on each call while its pointer is null, so the pointer has to be
  // tested once more afterwards.
  if (!sAIContextSuite) ZRW_AISuiteManager::Instance().Require(kAIContextSuite, -1);
  if (!sAIContextSuite || !sAIContextSuite->GetPlatformAppWindow) return nullptr;
  AIWindowRef window = nullptr;
  if (sAIContextSuite->GetPlatformAppWindow(&window) != kNoErr) return nullptr;
  return window;
}

void FocusHostMainWindow() {
  void* main = GetHostMainWindow();
  if (!main) return;
  if (QWidget* w = WidgetOfHandle(main)) {
    w->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The host's window is not a Qt window here: the kit's widgets give up the keyboard focus.
  if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
}

QXADM_DisabledWindows* DisableOtherWindows(void* handle) {
  std::vector<QWidget*> keep;
  // Walks up the owner chain: for a dialog owned by a second dialog owned by a main window, all
  // three are kept. Disabling an owner would disable its children, the dialog included. A handle
  // that matches no Qt window gives an empty chain.
  for (QWidget* w = WidgetOfHandle(handle); w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
    keep.push_back(w);
  if (QWidget* main = WidgetOfHandle(GetHostMainWindow())) keep.push_back(main);
  auto* list = new QXADM_DisabledWindows();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Windows already disabled are not recorded, so RestoreWindows does not enable something that
    // was off before.
    if (std::find(keep.begin(), keep.end(), w) != keep.end() || !w->isEnabled()) continue;
    list->records.push_back({w, true});
  }
  // Disabling starts once the list is complete. Disabled earlier, an owner would make its child
  // windows look disabled already, and they would go unrecorded.
  for (auto& r : list->records) r.window->setEnabled(false);
  return list;
}

// Takes ownership of the list and deletes it, so each list can be passed here once.
void RestoreWindows(QXADM_DisabledWindows* windows) {
  if (!windows) return;
  for (auto& r : windows->records)
    if (r.window) r.window->setEnabled(r.enabled);
  delete windows;
}

bool IsOnNonModalDialog(QWidget* widget) { return QXADMQtManager::QtManager::IsOnNonModalDialog(widget); }

}  // namespace qQXADM

// Exceptions may be child widgets, as each stands for its whole window. Unlike
// DisableOtherWindows, neither owners nor the host's window are spared unless they are listed.
ZRW_DisableThreadWindows::ZRW_DisableThreadWindows(const std::vector<QWidget*>& except) {
  std::vector<QWidget*> keep;
  for (QWidget* w : except)
    if (w) keep.push_back(w->window());
  QThread* here = QThread::currentThread();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Widgets may be touched only from their own thread, so windows of other threads are left out.
    if (w->thread() != here || !w->isEnabled() || std::find(keep.begin(), keep.end(), w) != keep.end()) continue;
    disabled_.emplace_back(w);
  }
  for (auto& w : disabled_) w->setEnabled(false);
}

// Enables just the windows this object disabled, skipping entries that read as null.
ZRW_DisableThreadWindows::~ZRW_DisableThreadWindows() {
  for (auto& w : disabled_)
    if (w) w->setEnabled(true);
}

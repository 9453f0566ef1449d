// Parents of modal plug-in dialogs, and the blocking of input to every other window while a
// dialog that opened straight over the host is shown.
#include <QApplication>
#include <QChildEvent>
#include <QCursor>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QWidget>

#include "Internal.h"
#include "QXADMQtManager/QtManager.h"

namespace QXADMQtManager {

namespace {

// A hidden widget that stands in as parent of a modal dialog: a child covering a dialog of the
// other look, or a 2 by 2 window in the middle of the screen under the mouse when the dialog
// opens straight over the host. Qt centres the dialog over it.
class ModalDialogParent : public QWidget {
 public:
  ModalDialogParent(QWidget* parent, uintptr_t hostWindow)
      : QWidget(parent, Qt::FramelessWindowHint), m_hostWindow(hostWindow) {
    if (parent != nullptr) {
      setGeometry(parent->rect());
      return;
    }
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
      screen = QGuiApplication::primaryScreen();
    }
    const QRect g = screen != nullptr ? screen->geometry() : QRect(0, 0, 2, 2);
    const int cx = (g.left() + g.right()) / 2;
    const int cy = (g.top() + g.bottom()) / 2;
    setGeometry(QRect(QPoint(cx - 1, cy - 1), QPoint(cx, cy)));
  }

 protected:
  void childEvent(QChildEvent* event) override {
    QWidget::childEvent(event);
    QObject* child = event->child();
    if (event->type() == QEvent::ChildAdded && child->isWidgetType() && parent() == nullptr) {
      child->installEventFilter(this);
    } else if (event->type() == QEvent::ChildRemoved) {
      if (parent() == nullptr) {
        child->removeEventFilter(this);
      }
      if (children().isEmpty()) {
        deleteLater();
      }
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
        if (watched->isWidgetType()) {
          detail::BlockOtherWindows(static_cast<QWidget*>(watched));
        }
        break;
      case QEvent::Hide:
        detail::UnblockWindows();
        break;
      case QEvent::WindowActivate:
        // The host's main window owns the dialog, so the dialog stays above the host.
        if (m_hostWindow != 0 && watched->isWidgetType()) {
          const QXADM_HostInterface* host = detail::Host();
          auto* dialog = static_cast<QWidget*>(watched);
          const auto id = static_cast<uintptr_t>(dialog->effectiveWinId());
          if (host != nullptr && host->SetWindowOwner != nullptr && id != m_ownedWindow) {
            host->SetWindowOwner(host->context, id, m_hostWindow);
            m_ownedWindow = id;
          }
        }
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  uintptr_t m_hostWindow;
  uintptr_t m_ownedWindow = 0;  // the dialog window last given to the host as owned
};

// Stand-in of the thread message hooks: an application event filter that eats input meant for
// the blocked windows and brings the modal dialog forward instead.
class ModalInputBlocker : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

QSet<const QWidget*> BlockedWindows;
ModalInputBlocker* g_blocker = nullptr;
bool g_hostBlocked = false;
// The window activated last, so that an activation can tell whether it passes from one blocked
// window to another (Qt tells the new window before the old one).
QPointer<QWidget> g_lastActivated;
// Whether the arrow cursor is shown over the blocked windows (the override is ours to undo).
bool g_arrowCursor = false;
int g_lastRaise = -1;

void RaiseModalWindow(bool flash) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) {
    return;
  }
  g_lastRaise = flash ? 1 : 0;
  if (flash) {
    // About six flashes of 75 ms of the dialog's caption.
    QApplication::alert(modal, 450);
  } else {
    modal->activateWindow();
  }
  modal->raise();
}

// Over a blocked window the mouse shows the plain arrow: its own cursor would promise input
// that the window does not take while the dialog is up.
void ShowArrowCursor(bool on) {
  if (on == g_arrowCursor) {
    return;
  }
  g_arrowCursor = on;
  if (on) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

bool ModalInputBlocker::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) {
    return false;
  }
  QWidget* window = static_cast<QWidget*>(watched)->window();
  const QEvent::Type type = event->type();
  QPointer<QWidget> previous;
  if (type == QEvent::WindowActivate && watched == window) {
    previous = g_lastActivated;
    g_lastActivated = window;
  }
  if (!BlockedWindows.contains(window)) {
    if (type == QEvent::Enter) {
      ShowArrowCursor(false);
    }
    return false;
  }
  switch (type) {
    case QEvent::WindowActivate: {
      // Activation moving from one blocked window to another flashes the dialog; otherwise
      // the dialog simply comes forward.
      const bool fromBlocked = !previous.isNull() && previous != window && BlockedWindows.contains(previous.data());
      RaiseModalWindow(fromBlocked);
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // A press into a blocked window flashes the dialog when the dialog is already the active
      // window; otherwise it activates the dialog.
      const QWidget* modal = QApplication::activeModalWidget();
      RaiseModalWindow(modal != nullptr && modal->isActiveWindow());
      return true;
    }
    case QEvent::Enter:
      ShowArrowCursor(true);
      return false;
    case QEvent::Leave:
      if (watched == window) {
        ShowArrowCursor(false);
      }
      return false;
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
      return true;
    default:
      // Button releases pass, so that a drag that began before the dialog ends cleanly.
      return false;
  }
}

}  // namespace

namespace detail {

void BlockOtherWindows(QWidget* dialog) {
  BlockedWindows.clear();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == dialog || dialog->isAncestorOf(top)) {
      continue;
    }
    // Windows that belong to the dialog (its popups and child windows) stay usable.
    bool ownedByDialog = false;
    for (QWidget* p = top->parentWidget(); p != nullptr; p = p->parentWidget()) {
      if (p == dialog) {
        ownedByDialog = true;
      }
    }
    if (!ownedByDialog) {
      BlockedWindows.insert(top);
    }
  }
  g_lastActivated = QApplication::activeWindow();
  if (g_blocker == nullptr && qApp != nullptr) {
    g_blocker = new ModalInputBlocker();
    qApp->installEventFilter(g_blocker);
  }
  const QXADM_HostInterface* host = Host();
  if (!g_hostBlocked && host != nullptr && host->SetHostWindowsBlocked != nullptr) {
    host->SetHostWindowsBlocked(host->context, 1);
    g_hostBlocked = true;
  }
}

void UnblockWindows() {
  ShowArrowCursor(false);
  g_lastActivated = nullptr;
  if (g_blocker != nullptr) {
    if (qApp != nullptr) {
      qApp->removeEventFilter(g_blocker);
    }
    delete g_blocker;
    g_blocker = nullptr;
  }
  const QXADM_HostInterface* host = Host();
  if (g_hostBlocked && host != nullptr && host->SetHostWindowsBlocked != nullptr) {
    host->SetHostWindowsBlocked(host->context, 0);
  }
  g_hostBlocked = false;
  BlockedWindows.clear();
}

bool WindowsBlocked() { return g_blocker != nullptr; }

bool IsBlockedWindow(const QWidget* window) { return BlockedWindows.contains(window); }

int LastModalRaise() { return g_lastRaise; }

}  // namespace detail

QWidget* QtManager::GetModalDialogParent(QWidget* parent, bool hostLook) {
  QWidget* widget = parent != nullptr ? parent : QApplication::activeModalWidget();
  if (widget != nullptr && IsDVAStyleAware(widget) == hostLook) {
    return widget;
  }
  uintptr_t hostWindow = 0;
  const QXADM_HostInterface* host = detail::Host();
  if (widget == nullptr && host != nullptr && host->GetPlatformAppWindow != nullptr) {
    hostWindow = host->GetPlatformAppWindow(host->context);
  }
  auto* substitute = new ModalDialogParent(widget, hostWindow);
  MakeDVAStyleAware(substitute, hostLook);
  return substitute;
}

}  // namespace QXADMQtManager

// The key source of the framework's key-stroke listener: an event filter on the Qt application
// that hands every key typed into a window of the process to the listener, as the raw-input
// window does where the system offers one.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "qxadm_internal.h"

namespace qQXADM::internal {

namespace {

using Deliver = bool (*)(int virtualKey, bool pressed, bool blocked);

// The virtual key of a Qt key, for the keys the listener knows; 0 for the others.
int VirtualKeyOf(int key) {
  switch (key) {
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Space:
      return 32;
    case Qt::Key_PageUp:
      return 33;
    case Qt::Key_PageDown:
      return 34;
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Down:
      return 40;
    case Qt::Key_Delete:
      return 46;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
      return 18;
    default:
      return 0;
  }
}

// Whether the focused widget keeps the keys: it shows a caret (a text field) or takes strong
// keyboard focus.
bool FocusKeepsKeys() {
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return false;
  if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
      qobject_cast<QAbstractSpinBox*>(focus))
    return true;
  if (auto* combo = qobject_cast<QComboBox*>(focus); combo && combo->isEditable()) return true;
  return (focus->focusPolicy() & Qt::StrongFocus) == Qt::StrongFocus;
}

class KeySource : public QObject {
 public:
  explicit KeySource(Deliver deliver) : deliver_(deliver) {}
  bool eventFilter(QObject* object, QEvent* event) override {
    // Each key reaches its window first; what the window hands on to its widgets is not seen
    // again.
    if (!object->isWindowType() || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
      return false;
    auto* key = static_cast<QKeyEvent*>(event);
    int vk = VirtualKeyOf(key->key());
    if (!vk) return false;
    return deliver_(vk, event->type() == QEvent::KeyPress, FocusKeepsKeys());
  }

 private:
  Deliver deliver_;
};

KeySource* gSource = nullptr;

}  // namespace

bool StartKeySource(bool (*deliver)(int virtualKey, bool pressed, bool blocked)) {
  if (gSource) return true;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || !deliver) return false;
  gSource = new KeySource(deliver);
  gSource->setParent(app);  // goes with the application
  app->installEventFilter(gSource);
  QObject::connect(gSource, &QObject::destroyed, [] { gSource = nullptr; });
  return true;
}

void StopKeySource() {
  if (!gSource) return;
  KeySource* s = gSource;
  gSource = nullptr;
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(s);
  delete s;
}

bool HasKeySource() { return gSource != nullptr; }

}  // namespace qQXADM::internal

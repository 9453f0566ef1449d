// Look markers: which widgets use the host look and which sit on a non-modal panel, kept as
// dynamic properties on the windows and cached on the widgets below them; the style factories
// and the debugging aids for widget layouts.
#include <QApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QStyleFactory>
#include <QWidget>

#include "Internal.h"
#include "QDVAStyle.h"
#include "QXADMQtManager/QtManager.h"

namespace QXADMQtManager {

namespace {

constexpr const char* kLookMarker = "_qxadm_dvagui_style";
constexpr const char* kNonModalMarker = "_qxadm_onnonmodaldlg";

// Outlines every visible child of the widgets it watches.
class DrawBordersHelper : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

QPointer<DrawBordersHelper> g_bordersHelper;
bool g_noAntialiasing = false;

bool BoolProperty(const QWidget* widget, const char* name, bool* value) {
  const QVariant v = widget->property(name);
  if (v.userType() != QMetaType::Bool) {
    return false;
  }
  *value = v.toBool();
  return true;
}

bool DrawBordersHelper::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && watched->isWidgetType() && !watched->inherits("QGLWidget")) {
    auto* widget = static_cast<QWidget*>(watched);
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPalette::ColorRole role = widget->backgroundRole();
    if (role == QPalette::NoRole) {
      role = QPalette::Window;
    }
    const QColor background = widget->palette().color(QPalette::Active, role);
    const bool dark = detail::Luminance(background.rgb()) < 128;
    QColor penColour;
    if (QtManager::IsDVAStyleAware(widget)) {
      penColour = dark ? QColor(Qt::green) : QColor(Qt::darkGreen);
    } else {
      penColour = dark ? QColor(Qt::red) : QColor(Qt::darkRed);
    }
    const qreal width = 1.0 / widget->devicePixelRatioF();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(penColour, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    for (QObject* child : widget->children()) {
      if (!child->isWidgetType()) {
        continue;
      }
      auto* childWidget = static_cast<QWidget*>(child);
      if (childWidget->testAttribute(Qt::WA_WState_Hidden)) {
        continue;
      }
      const qreal h = width / 2;
      painter.drawRect(QRectF(childWidget->geometry()).adjusted(-h, -h, h, h));
    }
  } else if (event->type() == QEvent::ChildAdded) {
    QObject* child = static_cast<QChildEvent*>(event)->child();
    if (child->isWidgetType()) {
      child->installEventFilter(this);
      for (QWidget* w : child->findChildren<QWidget*>()) {
        w->installEventFilter(this);
      }
    }
  }
  return false;
}

}  // namespace

namespace detail {

bool IsWindowBoundary(const QWidget* widget) {
  return (static_cast<int>(widget->windowType()) & 0x1e) != 0 || widget->inherits("QWinWidget");
}

void InstallBordersHelper(QWidget* widget) {
  if (!g_bordersHelper.isNull() && widget != nullptr) {
    widget->installEventFilter(g_bordersHelper.data());
  }
}

bool DebugNoAntialiasing() { return g_noAntialiasing; }

}  // namespace detail

bool QtManager::IsDVAStyleAware(QWidget* widget) { return IsDVAStyleAware(widget, nullptr); }

bool QtManager::IsDVAStyleAware(QWidget* widget, bool* decided) {
  if (widget == nullptr) {
    return false;
  }
  if (decided != nullptr) {
    *decided = false;
  }
  bool answer = false;
  bool cache = false;
  for (QWidget* current = widget; current != nullptr; current = current->parentWidget()) {
    bool value = false;
    if (BoolProperty(current, kLookMarker, &value)) {
      answer = value;
      if (decided != nullptr) {
        *decided = true;
      }
      cache = current != widget;
      break;
    }
    if (detail::IsWindowBoundary(current)) {
      if (decided != nullptr) {
        *decided = true;
      }
      cache = true;
      break;
    }
  }
  if (cache) {
    widget->setProperty(kLookMarker, answer);
  }
  return answer;
}

void QtManager::MakeDVAStyleAware(QWidget* widget, bool hostLook) {
  if (widget == nullptr) {
    return;
  }
  widget->setProperty(kLookMarker, hostLook);
  for (QWidget* child : widget->findChildren<QWidget*>()) {
    child->setProperty(kLookMarker, QVariant());
  }
  if (!hostLook && widget->testAttribute(Qt::WA_SetStyle)) {
    widget->setStyle(nullptr);
  }
  widget->ensurePolished();
}

bool QtManager::IsOnNonModalDialog(QWidget* widget) { return IsOnNonModalDialog(widget, nullptr); }

bool QtManager::IsOnNonModalDialog(QWidget* widget, bool* decided) {
  if (decided != nullptr) {
    *decided = false;
  }
  if (widget == nullptr) {
    return false;
  }
  bool answer = false;
  bool cache = false;
  for (QWidget* current = widget; current != nullptr; current = current->parentWidget()) {
    bool value = false;
    if (BoolProperty(current, kNonModalMarker, &value)) {
      answer = value;
      if (decided != nullptr) {
        *decided = true;
      }
      cache = current != widget;
      break;
    }
    if (current->inherits("QXADM_NonModalDialog") || current->windowType() == Qt::Popup) {
      answer = true;
      if (decided != nullptr) {
        *decided = true;
      }
      cache = true;
      break;
    }
    if (detail::IsWindowBoundary(current)) {
      if (decided != nullptr) {
        *decided = true;
      }
      cache = true;
      break;
    }
  }
  if (cache) {
    widget->setProperty(kNonModalMarker, answer);
  }
  return answer;
}

QStyle* QtManager::CreateNativeStyleInstance(QObject* owner) {
  // The desktop's native look on Linux is Qt's own "Fusion" style.
  QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
  if (style != nullptr && owner != nullptr) {
    style->setParent(owner);
  }
  return style;
}

QStyle* QtManager::CreateDVAStyleInstance(QObject* owner) {
  auto* style = new QDVAStyle(false);
  if (owner != nullptr) {
    style->setParent(owner);
  }
  return style;
}

void QtManager::EnableDebugOption(EDebugOption option) {
  if (qApp == nullptr) {
    return;
  }
  switch (option) {
    case DebugDrawBorders:
      if (!g_bordersHelper.isNull()) {
        return;
      }
      g_bordersHelper = new DrawBordersHelper();
      for (QWidget* w : QApplication::allWidgets()) {
        w->installEventFilter(g_bordersHelper.data());
        w->update();
      }
      break;
    case DebugNoAntialiasing:
      if (g_noAntialiasing) {
        return;
      }
      g_noAntialiasing = true;
      for (QWidget* w : QApplication::allWidgets()) {
        w->update();
      }
      break;
    case DebugNativeWindows:
      if (QCoreApplication::testAttribute(Qt::AA_NativeWindows)) {
        return;
      }
      QCoreApplication::setAttribute(Qt::AA_NativeWindows, true);
      for (QWidget* w : QApplication::allWidgets()) {
        w->setAttribute(Qt::WA_NativeWindow, true);
        w->update();
      }
      break;
  }
}

void QtManager::DisableDebugOption(EDebugOption option) {
  switch (option) {
    case DebugDrawBorders:
      if (g_bordersHelper.isNull()) {
        return;
      }
      if (qApp != nullptr) {
        for (QWidget* w : QApplication::allWidgets()) {
          w->removeEventFilter(g_bordersHelper.data());
          w->update();
        }
      }
      delete g_bordersHelper.data();
      g_bordersHelper = nullptr;
      break;
    case DebugNoAntialiasing:
      if (!g_noAntialiasing) {
        return;
      }
      g_noAntialiasing = false;
      if (qApp != nullptr) {
        for (QWidget* w : QApplication::allWidgets()) {
          w->update();
        }
      }
      break;
    case DebugNativeWindows:
      if (!QCoreApplication::testAttribute(Qt::AA_NativeWindows)) {
        return;
      }
      QCoreApplication::setAttribute(Qt::AA_NativeWindows, false);
      if (qApp != nullptr) {
        for (QWidget* w : QApplication::allWidgets()) {
          w->setAttribute(Qt::WA_NativeWindow, false);
          w->update();
        }
      }
      break;
  }
}

}  // namespace QXADMQtManager

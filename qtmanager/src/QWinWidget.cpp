/*
 * Wraps plug-in content in a frameless Qt window that the host embeds into one of its own windows:
 * the constructor keeps the host handle, and the first show event with a usable host passes the
 * native window over.
 */
#include "QXADMQtManager/QWinWidget.h"

#include <QGuiApplication>
#include <QScreen>

#include "Internal.h"

QWinWidget::QWinWidget(uintptr_t hostWindow, QObject* parent, Qt::WindowFlags flags)
    : QWidget(nullptr, flags | Qt::FramelessWindowHint), m_hostWindow(hostWindow) {
  // The widget belongs to its owner object without being its child widget.
  if (parent != nullptr) {
    QObject::setParent(parent);
    setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint);
  }
}

QWinWidget::~QWinWidget() = default;

void QWinWidget::showCentered() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
  show();
}

void QWinWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  const QXADM_HostInterface* host = QXADMQtManager::detail::Host();
  if (!m_embedded && m_hostWindow != 0 && host != nullptr && host->EmbedWindow != nullptr) {
    // winId() creates the native window if needed; m_embedded keeps later shows from embedding it
    // again.
    host->EmbedWindow(host->context, m_hostWindow, static_cast<uintptr_t>(winId()));
    m_embedded = true;
  }
}

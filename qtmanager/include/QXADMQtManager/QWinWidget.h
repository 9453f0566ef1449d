// A Qt widget that shows plug-in content inside a window of the host (a panel). On Linux the
// host's windows are not native windows of this process, so the widget is a frameless Qt window
// that the host places where its panel is; the host learns its native window id through
// QXADM_HostInterface::EmbedWindow. The look markers treat it as a window boundary.
#pragma once

#include <QWidget>

#include <cstdint>

#include "QXADMQtManager/QtManager.h"

class QXADM_EXPORT QWinWidget : public QWidget {
  Q_OBJECT
 public:
  // hostWindow: the host panel's window handle (0 for none).
  explicit QWinWidget(uintptr_t hostWindow, QObject* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~QWinWidget() override;

  uintptr_t hostWindow() const { return m_hostWindow; }
  // Shows the widget over the middle of the host window (or of the screen without one).
  void showCentered();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  uintptr_t m_hostWindow;
  bool m_embedded = false;
};

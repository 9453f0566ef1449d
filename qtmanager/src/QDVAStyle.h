// The host-look style: paints plug-in dialogs like the host's own panels, in the light or dark
// colour scheme of the host theme.
#pragma once

#include <QCommonStyle>
#include <QHash>

#include "Internal.h"

class QElapsedTimer;
class QStyleOptionHeader;
class QStyleOptionSlider;

namespace QXADMQtManager {

class ComboPopupDelegate;

class QXADM_INTERNAL QDVAStyle : public QCommonStyle {
  Q_OBJECT
 public:
  // The item delegate polish gives the popup lists of combo boxes (ComboPopupDelegate.h).
  using ComboPopupDelegate = QXADMQtManager::ComboPopupDelegate;

  explicit QDVAStyle(bool shared);
  ~QDVAStyle() override;

  // The shared instance, created on first use.
  static QDVAStyle* SharedStyleInstance();
  // The shared instance or null, without creating it.
  static QDVAStyle* ExistingSharedInstance();

  // Switches a widget marked for the host look to this style (see the .cpp); returns the
  // host-look style the widget now uses, or null.
  static QStyle* ResolveWidgetStyle(QWidget* widget, QStyle* appStyle, bool* decided);
  static bool IsTextContextMenu(const QWidget* widget);

  void polish(QWidget* widget) override;
  void unpolish(QWidget* widget) override;
  using QCommonStyle::polish;
  QPalette standardPalette() const override;

  void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal, bool enabled,
                    const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget = nullptr) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sc,
                       const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
  QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* option) const override;
  int layoutSpacing(QSizePolicy::ControlType control1, QSizePolicy::ControlType control2, Qt::Orientation orientation,
                    const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;

  // A header section's rectangle, overlapping its neighbours by one pixel.
  static QRect HeaderSectionRect(const QStyleOptionHeader* header, const QRect& rect, const QWidget* widget);
  // The area a scroll bar paints and lays out in (grown over a scroll area's frame).
  static QRect ScrollBarArea(const QStyleOptionSlider* option, const QWidget* widget);

  // Button state index of a style option: 0 normal, 1 hover, 2 pressed, 3 checked, 4 disabled.
  static int ButtonStateIndex(const QStyleOption* option);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void StartBusyAnimation(QWidget* bar);
  void StopBusyAnimation(QObject* bar);
  qint64 BusyOffset(const QWidget* bar) const;

  QHash<const QObject*, qint64> m_busyBars;
  QElapsedTimer* m_elapsed = nullptr;
  int m_timerId = 0;
};

}  // namespace QXADMQtManager

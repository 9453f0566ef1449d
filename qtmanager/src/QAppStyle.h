// The application style of the shared Qt application: a proxy over the native style that hands
// host-look widgets over to the host-look style and adjusts a few native behaviours.
#pragma once

#include <QPointer>
#include <QProxyStyle>
#include <QSet>

#include "Internal.h"

namespace QXADMQtManager {

class QXADM_INTERNAL QAppStyle : public QProxyStyle {
  Q_OBJECT
 public:
  QAppStyle();
  ~QAppStyle() override;

  void polish(QWidget* widget) override;
  using QProxyStyle::polish;
  bool event(QEvent* e) override;
  void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal, bool enabled,
                    const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
  QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* option) const override;

  // The text actually drawn by drawItemText: elided at the right when a single line does not fit.
  static QString ItemText(const QFontMetrics& metrics, const QRect& rect, int flags, const QString& text,
                          QPalette::ColorRole textRole);

 private slots:
  void RepolishUnresolvedWidgets();

 private:
  // Widgets whose look was undecided when they were polished, in the order they were met, and
  // the same widgets as a set for membership tests.
  QList<QPointer<QWidget>> UnresolvedWidgets;
  QSet<QWidget*> UnresolvedSet;
};

}  // namespace QXADMQtManager

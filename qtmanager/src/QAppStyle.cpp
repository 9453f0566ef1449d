/*
 * Acts as the application-wide style over a native base style and moves widgets that belong in a
 * host-look window over to the host-look style. The move happens in polish, which asks
 * ResolveWidgetStyle; widgets whose look is still undecided go into UnresolvedWidgets and
 * UnresolvedSet, and one queued call to RepolishUnresolvedWidgets polishes them again. The two
 * containers are filled and cleared together. The remaining overrides adjust drawn text, metrics,
 * hints and icon pixmaps and pass other requests on to QProxyStyle.
 */
#include "QAppStyle.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "Internal.h"
#include "QDVAStyle.h"
#include "QXADMQtManager/QtManager.h"

namespace QXADMQtManager {

QAppStyle::QAppStyle() : QProxyStyle(static_cast<QStyle*>(nullptr)) {
  setBaseStyle(QtManager::CreateNativeStyleInstance(nullptr));
}

QAppStyle::~QAppStyle() = default;

void QAppStyle::polish(QWidget* widget) {
  detail::InstallBordersHelper(widget);
  if (!QDVAStyle::IsTextContextMenu(widget)) {
    bool decided = false;
    if (QStyle* style = QDVAStyle::ResolveWidgetStyle(widget, this, &decided)) {
      style->polish(widget);
      return;
    }
    // Polished before it was placed in a marked window: look again once the event loop runs.
    if (!decided && !UnresolvedSet.contains(widget)) {
      // The first widget queues the call; later ones join the same pass.
      const bool wasEmpty = UnresolvedWidgets.isEmpty();
      UnresolvedWidgets.append(QPointer<QWidget>(widget));
      UnresolvedSet.insert(widget);
      if (wasEmpty) {
        QMetaObject::invokeMethod(this, "RepolishUnresolvedWidgets", Qt::QueuedConnection);
      }
    }
  }
  QProxyStyle::polish(widget);
}

namespace {

// A widget to polish again and its depth below its top-level ancestor (-1: not yet known).
struct DepthEntry {
  QPointer<QWidget> widget;
  int depth;
};

// Orders the widgets parents first: by ascending depth, the number of parentWidget steps to
// the top-level ancestor, computed once for each widget and kept in its entry.
void SortByDepth(std::vector<DepthEntry>& entries) {
  for (DepthEntry& e : entries) {
    if (e.depth >= 0 || e.widget.isNull()) {
      continue;
    }
    int depth = 0;
    for (QWidget* p = e.widget->parentWidget(); p != nullptr; p = p->parentWidget()) {
      ++depth;
    }
    e.depth = depth;
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const DepthEntry& a, const DepthEntry& b) { return a.depth < b.depth; });
}

}  // namespace

void QAppStyle::RepolishUnresolvedWidgets() {
  std::vector<DepthEntry> entries;
  for (const QPointer<QWidget>& w : UnresolvedWidgets) {
    if (w.isNull()) {
      continue;
    }
    entries.push_back({w, -1});
    // Descendants that were already polished need the new look too; those in UnresolvedSet get an
    // entry of their own.
    for (QWidget* child : w->findChildren<QWidget*>()) {
      if (!UnresolvedSet.contains(child) && child->testAttribute(Qt::WA_WState_Polished)) {
        entries.push_back({child, -1});
      }
    }
  }
  // Cleared before the polishing starts, so that a widget still undecided can register again and
  // queue a fresh pass.
  UnresolvedWidgets.clear();
  UnresolvedSet.clear();
  SortByDepth(entries);
  for (DepthEntry& e : entries) {
    if (e.widget.isNull()) {
      continue;
    }
    QWidget* w = e.widget.data();
    w->style()->unpolish(w);
    QEvent polishEvent(QEvent::Polish);
    // A sent Polish event reaches the widget's current style even though the widget counts as
    // polished; ensurePolished would skip it.
    QCoreApplication::sendEvent(w, &polishEvent);
    // Handling the event may delete the widget, so the QPointer is tested before w is used.
    if (!e.widget.isNull() && w->testAttribute(Qt::WA_WState_Visible)) {
      w->update();
    }
  }
}

bool QAppStyle::event(QEvent* e) {
  // Queued slot calls arrive as MetaCall events. QProxyStyle::event hands events to the base
  // style, so this object must take them itself or RepolishUnresolvedWidgets would not run.
  if (e->type() == QEvent::MetaCall) {
    return QObject::event(e);
  }
  return QProxyStyle::event(e);
}

QString QAppStyle::ItemText(const QFontMetrics& fm, const QRect& rect, int flags, const QString& text,
                            QPalette::ColorRole textRole) {
  if ((flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere)) != 0 || textRole == QPalette::ButtonText) {
    return text;
  }
  if (text.isEmpty()) {
    return text;
  }
  const QRect bounds = fm.boundingRect(rect, flags, text);
  if (bounds.width() <= rect.width()) {
    return text;
  }
  // A height above that of one line means the text has line breaks and is left whole.
  const QSize single = fm.size(flags | Qt::TextSingleLine, text);
  if (bounds.height() > single.height()) {
    return text;
  }
  // Blank space right of the last glyph need not fit: with a 100 pixel rect, bounds of 102 and a
  // right bearing of 3 give 99, so nothing is cut.
  if (bounds.width() - fm.rightBearing(text.back()) <= rect.width()) {
    return text;
  }
  return fm.elidedText(text, Qt::ElideRight, rect.width());
}

void QAppStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal, bool enabled,
                             const QString& text, QPalette::ColorRole textRole) const {
  QProxyStyle::drawItemText(painter, rect, flags, pal, enabled,
                            ItemText(painter->fontMetrics(), rect, flags, text, textRole), textRole);
}

int QAppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  if (metric == PM_ButtonShiftHorizontal || metric == PM_ButtonShiftVertical) {
    return 0;
  }
  return QProxyStyle::pixelMetric(metric, option, widget);
}

int QAppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
  if (hint == SH_ComboBox_Popup) {
    // Resolving may set the widget's style, hence the casts; a null widget resolves to null and
    // takes the base answer.
    if (QStyle* style =
            QDVAStyle::ResolveWidgetStyle(const_cast<QWidget*>(widget), const_cast<QAppStyle*>(this), nullptr)) {
      return style->styleHint(hint, option, widget, returnData);
    }
  }
  if (hint == SH_Slider_AbsoluteSetButtons) {
    return Qt::LeftButton;
  }
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QPixmap QAppStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* option) const {
  if (mode == QIcon::Disabled) {
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int grey = detail::Luminance(line[x]);
        // Alpha falls to a quarter: 255 becomes 63, and clear pixels stay clear.
        line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) >> 2);
      }
    }
    return QPixmap::fromImage(image);
  }
  if (mode == QIcon::Selected) {
    return pixmap;
  }
  return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
}

}  // namespace QXADMQtManager

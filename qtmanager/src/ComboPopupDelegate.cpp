/*
 * Draws the rows of a combo box popup on top of QItemDelegate, which still lays out the text.
 * paint settles separators itself, fills the selection and passes the base class a copy of the
 * option, and the base class comes back through drawDecoration for the icon. sizeHint reserves the
 * 16 pixels by which paint shifts the content, so both numbers must change together. The check
 * mark relies on the parent chain from delegate to view to popup container to combo box.
 */
#include "ComboPopupDelegate.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace QXADMQtManager {

ComboPopupDelegate::~ComboPopupDelegate() = default;

bool ComboPopupDelegate::IsSeparator(const QModelIndex& index) {
  // QComboBox::insertSeparator marks its rows with this text.
  return index.data(Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
}

QSize ComboPopupDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (IsSeparator(index)) {
    return QSize(4, 4);
  }
  const QSize s = QItemDelegate::sizeHint(option, index);
  return QSize(s.width() + 16, std::max(s.height() + 4, option.fontMetrics.height() + 7));
}

void ComboPopupDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : nullptr;
  if (IsSeparator(index)) {
    if (style != nullptr) {
      style->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &option, painter, widget);
    }
    return;
  }
  // The fill covers the check mark column too, which the shifted copy below leaves out.
  if ((option.state & QStyle::State_Selected) != 0) {
    painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
  }
  QStyleOptionViewItem copy = option;
  copy.rect.setLeft(option.rect.left() + 16);
  copy.rect.setBottom(option.rect.bottom() - 1);
  // drawDecoration gets no index, so the icon travels in the option.
  copy.icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
  QItemDelegate::paint(painter, copy, index);

  auto* view = qobject_cast<const QAbstractItemView*>(parent());
  QObject* container = view != nullptr ? view->parent() : nullptr;
  auto* combo = container != nullptr ? qobject_cast<QComboBox*>(container->parent()) : nullptr;
  // Valid data in role UserRole + 10 suppresses the check mark for that row.
  if (combo != nullptr && index.row() == combo->currentIndex() && !index.data(Qt::UserRole + 10).isValid()) {
    QStyleOptionViewItem check = option;
    check.rect.setRight(option.rect.left() + 19);
    view->style()->drawPrimitive(QStyle::PE_IndicatorMenuCheckMark, &check, painter, view);
  }
}

void ComboPopupDelegate::drawDecoration(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                        const QPixmap& pixmap) const {
  QPixmap icon;
  if (!option.icon.isNull()) {
    const QIcon::Mode mode = (option.state & QStyle::State_Enabled) != 0 ? QIcon::Normal : QIcon::Disabled;
    const QIcon::State state = option.checkState == Qt::Checked ? QIcon::On : QIcon::Off;
    QSize best;
    // The largest size that fits wins, so a small icon isn't enlarged; the Normal/Off sizes serve
    // modes without their own.
    for (const QSize& s :
         option.icon.availableSizes(mode, state) + option.icon.availableSizes(QIcon::Normal, QIcon::Off)) {
      if (s.width() <= option.decorationSize.width() && s.height() <= option.decorationSize.height() &&
          (!best.isValid() || s.width() * s.height() > best.width() * best.height())) {
        best = s;
      }
    }
    if (!best.isValid()) {
      best = option.decorationSize;
    }
    const QWidget* window = option.widget != nullptr ? option.widget->window() : nullptr;
    icon = window != nullptr && window->windowHandle() != nullptr
               ? option.icon.pixmap(window->windowHandle(), best, mode, state)
               : option.icon.pixmap(best, mode, state);
  }
  if (icon.isNull()) {
    QItemDelegate::drawDecoration(painter, option, rect, pixmap);
    return;
  }
  // Device pixels become logical ones: 32 pixels at ratio 2 count as 16.
  const int w = static_cast<int>(std::lround(icon.width() / icon.devicePixelRatio()));
  const int h = static_cast<int>(std::lround(icon.height() / icon.devicePixelRatio()));
  painter->drawPixmap(rect.left() + (rect.width() - w) / 2, rect.top() + (rect.height() - h) / 2, icon);
}

}  // namespace QXADMQtManager

// Item delegate of combo box popups under the host look: room for a check mark at the left, a
// check mark on the current item, thin separators, and icons at their natural size.
#pragma once

#include <QItemDelegate>

#include "Internal.h"

namespace QXADMQtManager {

class QXADM_INTERNAL ComboPopupDelegate : public QItemDelegate {
  Q_OBJECT
 public:
  using QItemDelegate::QItemDelegate;
  ~ComboPopupDelegate() override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  static bool IsSeparator(const QModelIndex& index);

 protected:
  void drawDecoration(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                      const QPixmap& pixmap) const override;
};

}  // namespace QXADMQtManager

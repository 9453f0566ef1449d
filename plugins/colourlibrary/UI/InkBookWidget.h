// The ink-book grid: the pages of a book side by side, each a grid of colour swatches with the
// colour's name below, scrolled by hand-placed scroll bars; a click selects a colour, a double
// click reports it. Cells and page titles are read from the dialog services once.
#pragma once

#include <QColor>
#include <QWidget>
#include <map>
#include <optional>

#include "HuemillInterface.h"

class QScrollBar;

namespace HuemillQt {

class InkBookWidget : public QWidget {
  Q_OBJECT

 public:
  InkBookWidget(QWidget* parent, int book, HuemillInterface* services);
  void SetInkBook(int book);
  std::optional<InkHandle> GetSelectedInk() const { return selection_; }
  void SelectInk(const InkHandle& ink);
  std::optional<InkHandle> HitTest(const QPoint& p) const;
  QSize sizeHint() const override;
  QScrollBar* HorizontalBar() const { return hbar_; }
  QScrollBar* VerticalBar() const { return vbar_; }
  // The swatch rectangle of a cell in widget coordinates at the current scroll values.
  QRect SwatchRect(int page, int column, int row) const;

 signals:
  void SelectionChanged();
  void InkDoubleClicked();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  bool event(QEvent* e) override;

 private:
  struct Cell {
    InkHandle handle;
    std::optional<QColor> colour;
    QString name;
  };
  const Cell& GetCell(int page, int column, int row) const;
  QString GetPageTitle(int page) const;
  void PlaceScrollBars();
  int PitchX() const { return kCellWidth + kHSpacing; }
  int PitchY() const;

  static constexpr int kMargin = 5, kTitleExtra = 10, kCellWidth = 120, kCellHeight = 25, kHSpacing = 10,
                       kVSpacing = 10;
  HuemillInterface* services_;
  int book_ = -1, pages_ = 0, rows_ = 0, columns_ = 0;
  QScrollBar* hbar_ = nullptr;
  QScrollBar* vbar_ = nullptr;
  std::optional<InkHandle> selection_;
  mutable std::map<int, QString> titles_;
  mutable std::map<int, Cell> cells_;
};

}  // namespace HuemillQt

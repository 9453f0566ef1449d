// The "FIND BEST MATCH" page of Replace Color: the ten colours of a chosen ink book closest to a
// document ink under a chosen colour-difference formula (the kernel's search), listed with their
// difference, and the selected match beside the ink in a two-patch comparison. Also the drawing
// of a colour patch with its name that the lists share.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ExtraQtWidgets.h"
#include "HuemillInterface.h"

class QFont;
class QFontMetrics;
class QPainter;
class QPalette;
class QTableView;

namespace HuemillQt {

void DrawColorPatchAndName(QPainter& painter, const QFont& font, const QPoint& topLeft, const QString& text, double red,
                           double green, double blue, bool selected, const QPalette& palette);
QSize ColorPatchAndNameSize(const QFontMetrics& metrics, const QString& text);

struct BestMatch {
  double dE = 0;
  QString name;
  double rgb[3] = {0, 0, 0};
  InkHandle handle;
};

class BestMatchesModel : public QAbstractTableModel {
 public:
  BestMatchesModel(QObject* parent, HuemillInterface* services) : QAbstractTableModel(parent), services_(services) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void FillBestMatches(int book, double l, double a, double b, int method);
  void ClearBestMatches();
  const BestMatch* Match(int row) const;

 private:
  HuemillInterface* services_;
  std::vector<BestMatch> matches_;
};

class ColorCompareWidget : public QWidget {
 public:
  explicit ColorCompareWidget(QWidget* parent = nullptr);
  void SetCurrentColor(const double rgb[3]);
  void SetNewColor(const double rgb[3]);
  void ClearCurrentColor();
  void ClearNewColor();
  void SetDeltaE(double dE);
  QSize sizeHint() const override;
  bool HasNewColor() const { return newColour_.has_value(); }
  double DeltaE() const { return dE_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<std::array<int, 3>> current_, newColour_;
  double dE_ = 0;
  QPoint origin_;
};

class BestMatchSelector : public QWidget {
  Q_OBJECT

 public:
  BestMatchSelector(QWidget* parent, HuemillInterface* services);
  // Takes a document ink (by name) as the colour to match.
  void SetSourceInk(const std::string& ink);
  // Takes a Lab colour (shown in the RGB given) as the colour to match.
  void SetSourceColour(const double lab[3], const double rgb[3]);
  void ClearSourceInk();
  std::optional<InkHandle> GetSelectedMatch() const;
  QTableView* GetMatchTable() const { return table_; }
  BestMatchesModel* Model() const { return model_; }
  ExtraQt::ComboBox* BookCombo() const { return books_; }
  ExtraQt::ComboBox* FormulaCombo() const { return formulas_; }
  ColorCompareWidget* Compare() const { return compare_; }

 signals:
  void SelectionChanged();

 public slots:
  void MatchListNeedsUpdating();
  void ListSelectionChanged();
  void ModelDataChanged();

 private:
  void UpdateCompare();
  int CurrentBook() const;
  HuemillInterface* services_;
  ExtraQt::ComboBox* books_ = nullptr;
  ExtraQt::ComboBox* formulas_ = nullptr;
  QTableView* table_ = nullptr;
  BestMatchesModel* model_ = nullptr;
  ColorCompareWidget* compare_ = nullptr;
  std::optional<std::array<double, 3>> lab_;
};

}  // namespace HuemillQt

// The colours of the active document in a one-selection list: one row per colour entry (the
// four process inks, then the spot swatches) with a colour patch and the name, and a column
// that marks colours of an installed ink book. A row stands for the document ink of that name
// when the document ink list has one (kind 0), else for the bare entry (kind 1); the rows
// without a document ink are hidden while "HIDE UNUSED INKS" is checked.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HuemillInterface.h"

class QCheckBox;
class QTableView;

namespace HuemillQt {

struct DocumentInkSelection {
  int kind = 0;  // 0 a document ink, 1 a colour entry
  std::string name;
};

// One row: a colour by name, whether it is a document ink, and its ink-book answers, each
// asked for once and kept for the life of the row.
struct InkRow {
  std::string name;
  bool documentInk = false;
  double rgb[3] = {1, 1, 1};
  mutable int inBook = -1, inLiveBook = -1;  // -1 not asked yet
};

class DocumentInkListModel : public QAbstractTableModel {
 public:
  explicit DocumentInkListModel(HuemillInterface* services, QObject* parent = nullptr)
      : QAbstractTableModel(parent), services_(services) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void Refill();
  const InkRow* Row(int row) const;
  bool IsInInkBook(const InkRow& r) const;
  bool IsInLiveInkBook(const InkRow& r) const;

 private:
  HuemillInterface* services_;
  std::vector<InkRow> rows_;
};

class UnusedInkFilter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void SetShowUnused(bool on);
  bool ShowUnused() const { return showUnused_; }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

 private:
  bool showUnused_ = false;
};

class DocumentInkList : public QWidget {
  Q_OBJECT

 public:
  DocumentInkList(QWidget* parent, const QString& preselect, bool wide, HuemillInterface* services);
  std::optional<DocumentInkSelection> GetSelectedInk() const;
  void SelectFirstRow();
  void SetIndicatorColumnVisible(bool on);
  void SetHideUnusedCheckBoxVisible(bool on);
  void Refresh();
  QTableView* Table() const { return table_; }
  QCheckBox* HideUnused() const { return hideUnused_; }
  // The names of the rows shown, in order.
  std::vector<std::string> ShownNames() const;

 signals:
  void SelectionChanged();

 private:
  void ShowUnusedInksStateChanged(int state);
  QTableView* table_ = nullptr;
  DocumentInkListModel* model_ = nullptr;
  UnusedInkFilter* filter_ = nullptr;
  QCheckBox* hideUnused_ = nullptr;
};

// The name of a selection (the document ink's or the entry's).
std::string GetSelectionName(const DocumentInkSelection& s);

}  // namespace HuemillQt

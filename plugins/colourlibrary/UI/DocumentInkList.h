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

#include "DocumentInks.h"
#include "HuemillInterface.h"

class QCheckBox;
class QTableView;

namespace HuemillQt {

// The references the rows carry, as opaque pointers: a document ink (its InkRef) and a colour
// entry (0 to 3 the process inks, else a host swatch). Never dereferenced; they convert back to
// the InkRef and the colour entry they were made from. A colour entry is carried one above its
// value, so that entry 0 (the cyan process ink) is not the null reference of "no entry".
struct DocumentInkStruct;
struct RepositoryInkStruct;
inline DocumentInkStruct* ToDocumentInkStruct(InkRef ink) { return reinterpret_cast<DocumentInkStruct*>(ink); }
inline InkRef ToInkRef(DocumentInkStruct* ink) { return reinterpret_cast<InkRef>(ink); }
inline RepositoryInkStruct* ToRepositoryInkStruct(ColorEntry entry) {
  return reinterpret_cast<RepositoryInkStruct*>(entry + 1);
}
inline ColorEntry ToColorEntry(RepositoryInkStruct* entry) { return reinterpret_cast<ColorEntry>(entry) - 1; }

// The selected row: its kind tags which reference it carries.
struct DocumentInkSelection {
  int kind = 0;  // 0 a document ink, 1 a colour entry
  std::string name;
  InkRef ink = nullptr;  // kind 0: the document ink
  ColorEntry entry = 0;  // kind 1: the colour entry
  // The reference asked for by its type; null when the selection is of the other kind.
  DocumentInkStruct* GetDocumentInk() const { return kind == 0 ? ToDocumentInkStruct(ink) : nullptr; }
  RepositoryInkStruct* GetRepositoryInk() const { return kind == 1 ? ToRepositoryInkStruct(entry) : nullptr; }
};

// Whether a colour of that name comes from an installed ink book (false without the dialog
// services or when they are not available), and whether that book is a cloud library.
bool IsColorNameInInkBook(HuemillInterface* services, const std::string& name);
bool IsColorNameInLiveInkBook(HuemillInterface* services, const std::string& name);

// One row of the list: a document ink or a bare colour entry. Its name and colour are read
// once, when the row is made; the two ink-book answers on first use, and kept for the life of
// the row (the indicator column asks on every paint).
class InkModel {
 public:
  virtual ~InkModel() = default;
  virtual const std::string& GetName() const = 0;
  virtual const DisplayColor& GetColor() const = 0;
  virtual bool IsDocumentInk() const = 0;
  bool IsInInkBook(HuemillInterface* services) const;
  bool IsInLiveInkBook(HuemillInterface* services) const;

 private:
  mutable int inBook_ = -1, inLiveBook_ = -1;  // -1 not asked yet
};

// A document ink of the ink manager's list.
class DocumentInkModel final : public InkModel {
 public:
  DocumentInkModel(DocumentInkListInterface& list, InkRef ink);
  const std::string& GetName() const override { return name_; }
  const DisplayColor& GetColor() const override { return colour_; }
  bool IsDocumentInk() const override { return true; }
  InkRef GetInk() const { return ToInkRef(ink_); }
  DocumentInkStruct* GetInkStruct() const { return ink_; }

 private:
  DocumentInkStruct* ink_;
  std::string name_;
  DisplayColor colour_;
};

// A colour entry of the document (a process ink or a swatch) that no document ink stands for.
class RepositoryInkModel final : public InkModel {
 public:
  RepositoryInkModel(DocumentInkListInterface& list, ColorEntry entry);
  const std::string& GetName() const override { return name_; }
  const DisplayColor& GetColor() const override { return colour_; }
  bool IsDocumentInk() const override { return false; }
  ColorEntry GetEntry() const { return ToColorEntry(entry_); }
  RepositoryInkStruct* GetEntryStruct() const { return entry_; }

 private:
  RepositoryInkStruct* entry_;
  std::string name_;
  DisplayColor colour_;
};

class DocumentInkListModel : public QAbstractTableModel {
 public:
  explicit DocumentInkListModel(HuemillInterface* services, QObject* parent = nullptr)
      : QAbstractTableModel(parent), services_(services) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void Refill();
  const InkModel* Row(int row) const;
  HuemillInterface* Services() const { return services_; }

 private:
  friend void RefillDocumentInkListModel(DocumentInkListModel& model);
  HuemillInterface* services_;
  std::vector<std::unique_ptr<InkModel>> rows_;
};

// Rebuilds the rows from the document: one per colour entry (the process inks, then the spot
// swatches), standing for the document ink of that name where the ink list has one.
void RefillDocumentInkListModel(DocumentInkListModel& model);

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

 public slots:
  // The check box's state changed: rows without a document ink are hidden while it is checked.
  void ShowUnusedInksStateChanged(int inState);
  // The table's selection changed.
  void ListSelectionChanged() { emit SelectionChanged(); }

 private:
  QTableView* table_ = nullptr;
  DocumentInkListModel* model_ = nullptr;
  UnusedInkFilter* filter_ = nullptr;
  QCheckBox* hideUnused_ = nullptr;
};

// The name of a selection (the document ink's or the entry's).
std::string GetSelectionName(const DocumentInkSelection& s);

}  // namespace HuemillQt

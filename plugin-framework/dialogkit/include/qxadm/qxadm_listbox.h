// List entries and the list box (single or extended selection, with a short window after a
// press in which the selection commands of a click are gathered into one change).
#pragma once

#include <QItemDelegate>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QListWidgetItem>
#include <QVector>

#include <utility>
#include <vector>

#include "qxadm/qxadm_drawer.h"
#include "qxadm/qxadm_item.h"

namespace qQXADM {

class QXADM_ListBox;

class QXADM_ListEntryBase {
 public:
  virtual ~QXADM_ListEntryBase() = default;
};

// The root of the list and the drop-down list.
class QXADM_ListBase : public QXADM_Item {
 public:
  QXADM_ListBase(QXADM_ItemParent* parent, int kind) : QXADM_Item(parent, kind) {}
  virtual int NumberOfEntries() = 0;
  virtual QXADM_ListEntryBase* GetEntry(int index) = 0;
  virtual QXADM_ListEntryBase* FindEntry(const char* text) = 0;
  virtual QXADM_ListEntryBase* GetActiveEntry() = 0;
  virtual void RemoveAllEntries() = 0;
  void DeleteEntry(QXADM_ListEntryBase* entry);
  void DeleteEntryAt(int index);
};

class QXADM_ListEntry : public QXADM_ListEntryBase, public QListWidgetItem {
 public:
  QXADM_ListEntry(QXADM_ListBox* listBox, const char* text, bool translate);
  // A negative index sorts the list from now on and lets the row take its sorted place.
  QXADM_ListEntry(int index, QXADM_ListBox* listBox, const char* text, bool translate);
  ~QXADM_ListEntry() override;
  QXADM_ListEntry(const QXADM_ListEntry&) = delete;
  QXADM_ListEntry& operator=(const QXADM_ListEntry&) = delete;

  virtual void Notify(int kind);
  // Paints the row: the row's look as Qt's item delegate paints it (DefaultDraw). Releases the
  // drawer it is given.
  virtual void Draw(IADMDrawer drawer);
  // Mouse presses, releases and double clicks on the row, and its tool-tip request (action
  // 1001); an entry that takes the event sets the tracker's handled flag. The answer is unused.
  virtual bool Track(IADMTracker& tracker);

  void SetText(const char* text, bool translate);
  void GetText(char* buffer, int size, bool fromWidget);
  int GetTextW(unsigned short* buffer, int count, bool fromWidget);
  void SetToolTip(const char* text, bool translate, bool richText);
  void Select(bool select);
  // The other name of Select.
  void SetSelected(bool select) { Select(select); }
  bool IsSelected() const { return isSelected(); }
  void MakeCheckable() { setFlags(flags() | Qt::ItemIsUserCheckable); }
  void Check(bool on) { setCheckState(on ? Qt::Checked : Qt::Unchecked); }
  bool IsChecked() const { return checkState() != Qt::Unchecked; }
  void Enable(bool on) { SetFlag(Qt::ItemIsEnabled, on); }
  bool IsEnabled() const { return flags() & Qt::ItemIsEnabled; }
  void EnableDrag(bool on) { SetFlag(Qt::ItemIsDragEnabled, on); }
  bool IsDragEnabled() const { return flags() & Qt::ItemIsDragEnabled; }
  void EnableDrop(bool on) { SetFlag(Qt::ItemIsDropEnabled, on); }
  bool IsDropEnabled() const { return flags() & Qt::ItemIsDropEnabled; }
  void ScrollIntoView();
  int GetIndex() const;
  QXADM_Dialog* GetDialog();
  QXADM_ListBox* GetListBox() const { return listBox_; }
  void Invalidate();
  void GetBoundsRect(QXADM_Rect& out);
  void GetLocalRect(QXADM_Rect& out);
  void LocalToScreenPoint(QXADM_Point& p);
  void LocalToScreenRect(QXADM_Rect& r);

 private:
  void SetFlag(Qt::ItemFlag flag, bool on);
  char* text_ = nullptr;
  QXADM_ListBox* listBox_ = nullptr;
};

class QXADM_ListSeparator : public QXADM_ListEntry {
 public:
  explicit QXADM_ListSeparator(QXADM_ListBox* listBox) : QXADM_ListEntry(listBox, "", false) {}
};

namespace internal {

// Paints each row through its entry's Draw, sizes rows by the list's entry height and row
// separators, and hands mouse events on a row to its entry's Track.
class QXADM_ListEntryDelegate : public QItemDelegate {
 public:
  explicit QXADM_ListEntryDelegate(QXADM_ListBox* list);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The row's look as Qt's item delegate paints it.
  void PaintDefault(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QItemDelegate::paint(painter, option, index);
  }

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  QXADM_ListBox* list_;
};

// Gathers the selection commands of a short window after a press and applies them as one
// change.
class QXADM_DelayedSelectionModel : public QItemSelectionModel {
  Q_OBJECT

 public:
  explicit QXADM_DelayedSelectionModel(QAbstractItemView* view);
  void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags flags) override;
  using QItemSelectionModel::select;
  bool IsWindowOpen() const { return timerId_ != 0; }
  int PendingCount() const { return static_cast<int>(queue_.size()); }

 public slots:
  void beginPendingCommands();
  void commitPendingCommands();
  void discardPendingCommands();
  void clear() override;
  void reset() override;

 protected:
  bool event(QEvent* e) override;

 private:
  std::vector<std::pair<QItemSelection, QItemSelectionModel::SelectionFlags>> queue_;
  int timerId_ = 0;
};

}  // namespace internal

class QXADM_ListBox : public QXADM_QMetaObjectProxy<QXADM_ListBase, QListWidget> {
  Q_OBJECT

 public:
  QXADM_ListBox(QXADM_ItemParent* parent, bool multiSelect);
  ~QXADM_ListBox() override;

  int NumberOfEntries() override { return count(); }
  QXADM_ListEntry* GetEntry(int index) override;
  QXADM_ListEntry* FindEntry(const char* text) override;
  QXADM_ListEntry* GetActiveEntry() override;
  void RemoveAllEntries() override;
  void Invalidate() override;
  virtual QXADM_ListEntry* EntryFromIndex(const QModelIndex& index);
  virtual QXADM_ListEntry* GetSelectedEntry(int n);
  virtual int GetHeightForRows(int rows);

  int NumberOfSelectedEntries();
  // Other names of NumberOfEntries, NumberOfSelectedEntries and SetEntryHeight.
  int CountEntries() { return NumberOfEntries(); }
  int CountSelected() { return NumberOfSelectedEntries(); }
  void SetItemHeight(int height) { SetEntryHeight(height); }
  std::vector<QXADM_ListEntry*> GetSelectedEntries();
  void SelectByText(const char* text, bool translate);
  void DeselectAll();
  bool IsMultiSelect() const;
  void SetDelayedSelection(bool on);
  void SetEntryHeight(int height);
  int GetEntryHeight();
  int FixedEntryHeight() const { return entryHeight_; }
  void SetRowSeparators(bool on);
  bool HasRowSeparators() const { return rowSeparators_; }
  void SetBottomOverlap(bool on);
  int SnapHeightToRows(int width, int height);
  int GetContentWidth();
  void SetContentWidth(int width);
  void SizeWidthToContents();
  void SetDoubleClickItem(QXADM_Item* item) { doubleClickItem_ = item; }
  QXADM_Item* GetDoubleClickItem() const { return doubleClickItem_; }
  QModelIndex IndexFromEntry(QXADM_ListEntry* entry) const;
  internal::QXADM_DelayedSelectionModel* DelayedModel() const { return model_; }
  bool HasBottomOverlap() const { return bottomOverlap_; }
  void GetLocalRect(QXADM_Rect& out);
  void SetLocalSize(const QXADM_Rect& r);
  // A kit colour id: a palette role becomes the background role, any other colour the brush of
  // the current background role.
  void SetBackgroundColor(int colourId);
  // A tool tip at point (relative to the entry's rectangle, or to the viewport without entry),
  // bound to rect (relative to the same) or to the entry's rectangle when given.
  void ShowEntryToolTip(const QXADM_Point& point, const char* text, bool translate, QXADM_ListEntry* entry,
                        const QXADM_Rect* rect);
  static void HideToolTip();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;

 private slots:
  // With row separators or bottom overlap, the last pixel row of the range is not scrolled to.
  void VerticalSliderRangeChanged(int minimum, int maximum);

 private:
  int32_t entryHeight_ = 0;
  QXADM_Item* doubleClickItem_ = nullptr;
  bool delayedSelection_ = false;
  bool rowSeparators_ = false;
  bool bottomOverlap_ = false;
  internal::QXADM_DelayedSelectionModel* model_ = nullptr;
};

}  // namespace qQXADM

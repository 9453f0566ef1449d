// The tab list box: a list box whose rows are divided into columns by tab stops (fixed widths and
// proportional weights), with an optional header that drags column boundaries and chooses the
// sort column. The stops are kept in the shared preference store.
#pragma once

#include <vector>

#include "qxadm/qxadm_containers.h"
#include "qxadm/qxadm_drawer.h"
#include "qxadm/qxadm_listbox.h"

namespace qQXADM {

class QXADM_TabListBoxHeader;

// The flag of a stop whose column has a fixed width.
constexpr int32_t kFixedColumnFlag = 8192;
constexpr int kMaxTabColumns = 16;

// A column layout being declared between BeginColumns and EndColumns.
struct QXADM_ColumnPlan {
  std::vector<int32_t> current;  // fixed widths positive, proportional widths negative
  int32_t currentFixedTotal = 0;
  int32_t currentFixedCount = 0;
  int32_t currentProportionalCount = 0;
  std::vector<int32_t> columns;  // fixed widths positive, proportional weights negative
  int32_t fixedTotal = 0;
  int32_t fixedCount = 0;
  int32_t proportionalCount = 0;
};

class QXADM_TabListBox : public QXADM_ListBox {
 public:
  QXADM_TabListBox(QXADM_ItemParent* parent, bool multiSelect, bool sortingActive);
  ~QXADM_TabListBox() override;

  int GetHeightForRows(int rows) override;
  // Called after a header click changed the sort column or direction.
  virtual void SortChanged() {}

  bool SetSort(int column, bool ascending);
  bool IsSortingActive() const { return sortingActive_; }
  bool IsAscending() const { return ascending_; }
  int GetSortColumn() const { return sortColumn_; }
  // Borrowed texts: the caller keeps them alive as long as the list.
  void SetPreferenceKey(const char* prefix, const char* key);
  void SaveColumns();
  // Other names: the stored layout of (section, key) is read and applied; written back; the
  // height of n rows with the header.
  void LoadColumnLayout(const char* section, const char* key) { SetPreferenceKey(section, key); }
  void SaveColumnLayout() { SaveColumns(); }
  int HeightForRows(int rows) { return GetHeightForRows(rows); }

  QXADM_ColumnPlan* BeginColumns();
  static void ClearColumns(QXADM_ColumnPlan* plan);
  static void AddFixedColumn(QXADM_ColumnPlan* plan, int width);
  static void AddProportionalColumn(QXADM_ColumnPlan* plan, int weight);
  void EndColumns(QXADM_ColumnPlan* plan);

  int GetColumnCount() const { return columnCount_; }
  // Stop i with its fixed flag; StopX without it.
  int32_t GetStop(int i) const { return i >= 0 && i < columnCount_ ? stops_[i] : 0; }
  int32_t StopX(int i) const { return i < 0 ? 0 : GetStop(i) & ~kFixedColumnFlag; }
  bool IsFixedColumn(int i) const { return (GetStop(i) & kFixedColumnFlag) != 0; }
  QXADM_TabListBoxHeader* GetHeader() const { return header_; }

  // Used by the header.
  void AttachHeader(QXADM_TabListBoxHeader* header) { header_ = header; }
  void SetStopX(int i, int32_t x) {
    if (i >= 0 && i < kMaxTabColumns) stops_[i] = x | (stops_[i] & kFixedColumnFlag);
  }
  // All stops at once, fixed flags included, for a layout the list's owner computes itself; a
  // count outside 0 to 16 changes nothing. Not saved: SaveColumns stores them.
  void SetStops(const int32_t* stops, int count);
  void SetSortFromHeader(int column);
  void SetHeaderMargin(int height) { setViewportMargins(0, height, 0, 0); }
  void InvalidateAll();

 private:
  int32_t columnCount_ = 0;
  int32_t stops_[kMaxTabColumns] = {};
  bool sortingActive_ = false;
  bool ascending_ = false;
  int32_t sortColumn_ = 0;
  QXADM_TabListBoxHeader* header_ = nullptr;
  const char* prefPrefix_ = nullptr;
  const char* prefKey_ = nullptr;
};

class QXADM_TabListEntry : public QXADM_ListEntry {
 public:
  explicit QXADM_TabListEntry(QXADM_TabListBox* listBox);
  QXADM_TabListEntry(int index, QXADM_TabListBox* listBox);
  QXADM_TabListBox* GetTabList() const;
  bool GetColumnRect(const QXADM_Rect& rowRect, int column, QXADM_Rect& out) const;
  // The selection fill, row separator and column lines of a row; leaves the text colour set.
  void DrawColumnGrid(IADMDrawer drawer, int firstColumn);
};

// The drawing context a list row paints with: the kit's drawer (font and colour ids, shading,
// 16-bit colours, rectangles, text elided at the right) together with the row's columns.
class QXADM_ListDrawContext {
 public:
  QXADM_ListDrawContext(IADMDrawer& drawer, const QXADM_TabListEntry* row) : drawer_(drawer), row_(row) {}
  void SetFont(int fontCode) { drawer_.SetFontId(fontCode); }
  // Pen and fill colour by a colour code of the kit's palette.
  void SetColour(int colourCode) { drawer_.SetColourId(colourCode); }
  // Shades the current colour by a percentage towards the opposite lightness.
  void Shade(int percent) { drawer_.FadeColour(percent); }
  // The colour of a 16-bit triple (its high bytes).
  void SetRGBColour(const QXADM_RGBColor& colour) { drawer_.SetRGBColour(colour); }
  void FillRect(const QXADM_Rect& r) { drawer_.FillRect(r); }
  void OutlineRect(const QXADM_Rect& r) { drawer_.DrawRect(r); }
  // Left-aligned, vertically centred, elided at the right to the rectangle's width.
  void DrawText(const char* utf8, const QXADM_Rect& r) { drawer_.DrawTextLeft(utf8, r); }
  void DrawText(const char16_t* text, const QXADM_Rect& r) { drawer_.DrawTextLeftW(text, r); }
  // A number, right-aligned in the rectangle.
  void DrawNumber(long long value, const QXADM_Rect& r);
  // The rectangle of column k of the row's rectangle (QXADM_TabListEntry::GetColumnRect); false
  // without a row.
  bool ColumnRect(const QXADM_Rect& rowRect, int column, QXADM_Rect& out) const {
    return row_ && row_->GetColumnRect(rowRect, column, out);
  }
  // Whether the painter draws on the list itself (not into a drag image).
  bool PaintsOnList() const { return drawer_.IsPaintingOnWidget(); }
  IADMDrawer& Drawer() { return drawer_; }

 private:
  IADMDrawer& drawer_;
  const QXADM_TabListEntry* row_;
};

class QXADM_TabListBoxHeader : public QXADM_CustomItem {
 public:
  QXADM_TabListBoxHeader(QXADM_TabListBox* tabList, bool interactive, bool attach);
  ~QXADM_TabListBoxHeader() override;

  void SetColumnTitle(int column, const char* text);
  void SetColumnToolTip(int column, const char* text);
  void SetColumnAlignment(int column, int alignment);
  void SetColumnPicture(int column, int pictureId);
  const char* GetColumnTitle(int column) const;
  bool IsDragging() const { return dragging_; }
  // The list is going away before its child header.
  void ForgetList();

  bool Track(IADMTracker& tracker) override;
  void Draw(IADMDrawer drawer) override;
  void SetBoundsRect(const QXADM_Rect& r) override;
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QRect SectionRect(int column) const;
  int ColumnRight(int column) const;

  QXADM_TabListBox* list_;
  QWidget* viewport_ = nullptr;
  bool dragging_ = false;
  bool interactive_ = false;
  int32_t draggedStop_ = 0;
  const char* titles_[kMaxTabColumns];
  const char* toolTips_[kMaxTabColumns];
  int32_t alignments_[kMaxTabColumns] = {};
  QXADM_Icon* pictures_[kMaxTabColumns] = {};
};

namespace internal {
// The shared preference store as the tab list uses it; tests put their own here. Null members
// mean there is no store.
struct PreferenceStore {
  int (*getString)(const char* section, const char* key, char* buffer, int size) = nullptr;
  int (*putString)(const char* section, const char* key, const char* text) = nullptr;
};
void SetPreferenceStore(const PreferenceStore* store);
}  // namespace internal

}  // namespace qQXADM

// The ink list of the ink manager panel: one row per used ink of the document ink list, in the
// list's order, with its number and swatch, name, type and library. The palette keeps the
// user's selection across updates and carries out the panel's commands on the selected rows,
// all through "QD Ink Suite".
#pragma once

#include <string>
#include <vector>

#include "ZRInkSuite.h"
#include "qxadm/qxadm_tablistbox.h"

struct VornInkBookSuite;

// What the panel hears from its list: every change of the selection, and mouse presses and
// double-clicks offered before the list handles them (true: taken).
class ZR_TCallback {
 public:
  virtual ~ZR_TCallback() = default;
  virtual void OnSelectionChanged() = 0;
  virtual bool OnListEvent(int kind) {
    (void)kind;
    return false;
  }
};

class InkListPalette;

// A row of an ink list: the ink it shows.
class ZR_BaseInkListEntry : public qQXADM::QXADM_TabListEntry {
 public:
  ZR_BaseInkListEntry(qQXADM::QXADM_TabListBox* list, ZR_InkRef ink) : QXADM_TabListEntry(list), ink_(ink) {}
  ZR_InkRef Ink() const { return ink_; }
  virtual bool IsVariantRow() const { return false; }

 private:
  ZR_InkRef ink_;
};

class ZR_InkListEntry : public ZR_BaseInkListEntry {
 public:
  ZR_InkListEntry(qQXADM::QXADM_TabListBox* list, ZR_InkRef ink);
  // The swatch colour, converted once; false while the colour has no RGB form.
  bool ComputeSwatchColor(const ZR_InkSuite* suite);
  bool SwatchComputed() const { return computed_; }
  // Paints the row with the kit's drawer: number and swatch, name, type and library.
  void Draw(qQXADM::IADMDrawer drawer) override;
  unsigned short rgb[3] = {0, 0, 0};

 private:
  bool computed_ = false;
};

class ZR_InkList : public qQXADM::QXADM_TabListBox {
 public:
  // An editable list (the panel's) moves its rows by drag and drop and opens the ink
  // properties on a double-click; a list that is not editable takes those events and does
  // nothing with them.
  ZR_InkList(qQXADM::QXADM_ItemParent* parent, InkListPalette* palette, bool editable = true);
  bool Editable() const { return editable_; }
  void SetColumns(bool type, bool library) { type_ = type, library_ = library; }
  bool ShowsType() const { return type_; }
  bool ShowsLibrary() const { return library_; }
  bool Busy() const { return busy_; }
  void CollectSelection(std::vector<InkUsageEntry>& out);
  // Opens the ink properties dialog for the selected rows and applies what the user confirms.
  void ShowSelectionProperties();
  InkListPalette* Palette() const { return palette_; }
  // After the rows were moved (a drop): the document ink list takes the order shown and
  // "QD Inks Updated" rebuilds the rows.
  void TakeShownOrder();
  // A row's event that the row does not handle itself (framework kind 1000 a double-click, 2 a
  // mouse press; `row` may be null between rows): true when consumed. A list that is not
  // editable consumes every one; otherwise a double-click while the list is not busy is offered
  // to the panel's callback and, unless the callback takes it, opens the ink properties; a
  // mouse press is offered to the callback only.
  bool OnEntryEvent(ZR_InkListEntry* row, int kind);
  // A drag of rows begins: with a row selected the panel hears of the selection first, so
  // that its buttons and menu entries follow it during the drag.
  void NotifyDragStart();

 protected:
  void startDrag(Qt::DropActions supported) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  InkListPalette* palette_;
  bool type_ = true, library_ = true, busy_ = false;
  bool editable_;
};

class InkListPalette {
 public:
  InkListPalette(qQXADM::QXADM_ItemParent* panel, const ZR_InkSuite* suite, ZR_TCallback* callback,
                 bool editable = true);
  ~InkListPalette();
  InkListPalette(const InkListPalette&) = delete;
  InkListPalette& operator=(const InkListPalette&) = delete;

  ZR_InkList* List() const { return list_; }
  qQXADM::QXADM_TabListBoxHeader* Header() const { return header_; }
  const ZR_InkSuite* Suite() const { return suite_; }
  const VornInkBookSuite* BookSuite() const { return books_; }
  ZR_TCallback* Callback() const { return callback_; }
  int RowHeight() const { return rowHeight_; }

  void SetColumns(bool showType);
  // Rewrites the header's titles and tooltips for the columns shown, left-aligned after the name.
  void SetColumnHeaders();
  void LayoutColumns(const qQXADM::QXADM_Rect& r);
  void RememberSelection();
  int Refresh();
  void UpdateInks();
  void ShowInkProperties() { list_->ShowSelectionProperties(); }
  int CountSelected();
  void GetSelectedInkName(int n, char* buffer);
  void GetInkNameAt(int index, char* buffer);
  bool IsExceptionalRowAt(int index);
  void SelectArtUsingSelection();
  bool SelectionHasSpotInk();
  bool HasSpotInk();
  void ConvertSelectedToCMYK();
  void ConvertAllSpotsToCMYK();
  void ConvertSelectedTo(const char* target);
  // Rows in order, for the drop and the commands.
  std::vector<ZR_InkListEntry*> Rows();
  std::vector<ZR_InkListEntry*> SelectedRows();

 private:
  bool IsSpot(ZR_InkRef ink) const;
  const ZR_InkSuite* suite_;
  const VornInkBookSuite* books_ = nullptr;
  ZR_TCallback* callback_;
  ZR_InkList* list_ = nullptr;
  qQXADM::QXADM_TabListBoxHeader* header_ = nullptr;
  bool type_ = true, library_ = true;
  int rowHeight_ = 20;
  int typeWidth_ = 0, libraryWidth_ = 0;
  std::vector<InkUsageEntry> remembered_;
};

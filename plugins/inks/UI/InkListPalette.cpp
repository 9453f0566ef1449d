/*
 * Keeps a list box of inks in step with the ink suite and turns clicks, drops and commands into
 * suite calls. The palette holds the suite, the callback and the column switches; the list and its
 * rows reach them through it. An update runs as RememberSelection, which stores the selected names
 * and empties the list, then Refresh, which builds new rows and selects by name. A drop goes the
 * other way: the list box moves its rows, then TakeShownOrder repeats that order in the document.
 * Commands collect ink refs from the current rows at each call.
 */
#include "InkListPalette.h"

#include "OutsideSuites.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cstring>
#include <vector>

#include "InkPropDialog.h"
#include "ZRInksPlugin.h"
#include "QuorKernelSuites.h"
#include "qxadm/qxadm_labels.h"
#include "zrw_ailanguage.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

using namespace qQXADM;

namespace {

// Width of the fixed first column: the number ends at pixel 16 and the swatch spans 20 to 37,
// which leaves 4 pixels before the name. A change to those offsets in Draw has to be matched here.
constexpr int kFirstColumn = 41;
constexpr const char* kColumnsSection = "VelmoraLIVE/InkManager/Palette";

// strncpy pads with zeros, so even an empty text writes nearly the whole buffer, which must hold
// kZRInkNameBytes bytes. A longer text is cut and still terminated.
void CopyName(char* buffer, const char* text) {
  if (!buffer) return;
  std::strncpy(buffer, text ? text : "", kZRInkNameBytes - 1);
  buffer[kZRInkNameBytes - 1] = 0;
}

InkUsageEntry MainScreeningOf(const ZR_InkSuite* suite, ZR_InkRef ink) {
  InkUsageEntry e{};
  e.kind = kZRUsageMainScreening;
  suite->GetInkName(ink, e.inkName);
  return e;
}

}  // namespace

// ---------------------------------------------------------------- rows

ZR_InkListEntry::ZR_InkListEntry(QXADM_TabListBox* list, ZR_InkRef ink) : ZR_BaseInkListEntry(list, ink) {}

// Tries the four process names, then the ink's own colour, and for a custom colour its definition.
// On failure rgb stays black and computed_ false, so Draw tries again at the next paint.
bool ZR_InkListEntry::ComputeSwatchColor(const ZR_InkSuite* suite) {
  AIFloat in[4] = {0, 0, 0, 0}, out[4] = {0, 0, 0, 0};
  ASInt32 space = -1;
  char name[kZRInkNameBytes] = {};
  suite->GetInkName(Ink(), name);
  static const char* const kProcess[4] = {"Process Cyan", "Process Magenta", "Process Yellow", "Process Black"};
  // The loop ends at the first match because space is then no longer negative. Process Yellow
  // gives p = 2 and in = {0, 0, 1, 0}, without asking GetInkColor.
  for (int p = 0; p < 4 && space < 0; ++p)
    if (std::strcmp(name, kProcess[p]) == 0) in[p] = 1, space = kAICMYKColorSpace;
  if (space < 0) {
    AIColor c{};
    if (suite->GetInkColor(Ink(), &c)) return false;
    if (c.kind == kGrayColor) {
      in[3] = static_cast<AIFloat>(c.c.g.gray), space = kAICMYKColorSpace;
    } else if (c.kind == kFourColor) {
      in[0] = c.c.f.cyan, in[1] = c.c.f.magenta, in[2] = c.c.f.yellow, in[3] = c.c.f.black;
      space = kAICMYKColorSpace;
    } else if (c.kind == kCustomColor && sAICustomColorSuite) {
      AICustomColor cc{};
      if (sAICustomColorSuite->GetCustomColor(c.c.c.color, &cc)) return false;
      if (cc.kind == kCustomFourColor) {
        in[0] = cc.c.f.cyan, in[1] = cc.c.f.magenta, in[2] = cc.c.f.yellow, in[3] = cc.c.f.black;
        space = kAICMYKColorSpace;
      } else if (cc.kind == kCustomThreeColor) {
        in[0] = cc.c.rgb.red, in[1] = cc.c.rgb.green, in[2] = cc.c.rgb.blue;
        space = kAIRGBColorSpace;
      } else {
        in[0] = cc.c.lab.l, in[1] = cc.c.lab.a, in[2] = cc.c.lab.b;
        space = kAILabColorSpace;
      }
    }
  }
  if (space < 0) return false;
  if (space == kAIRGBColorSpace) {
    for (int i = 0; i < 3; ++i) out[i] = in[i];
  } else {
    AIBoolean inGamut = true;
    if (!sAIColorConversionSuite ||
        sAIColorConversionSuite->ConvertSampleColor(space, in, kAIRGBColorSpace, out, &inGamut))
      return false;
  }
  for (int i = 0; i < 3; ++i) {
    // Clamped before the cast because a value outside 0 to 1 would not fit an unsigned short. The
    // cast truncates: 0.5 becomes 32767 and 1.0 becomes 65535.
    const double v = std::min(1.0, std::max(0.0, static_cast<double>(out[i])));
    rgb[i] = static_cast<unsigned short>(v * 65535);
  }
  computed_ = true;
  return true;
}

// Colour codes of the kit's palette the rows paint with.
constexpr int kSelectionFill = 2, kSelectionText = 3, kRowFill = 5, kRowText = 15, kRowLine = 112, kSwatchFrame = 255;
constexpr int kRowFont = 2;

// Each way out has to pass DestroyDrawer, the early return included. The row needs a ZR_InkList as
// its owner, since the suite, the books and the column switches come from there.
void ZR_InkListEntry::Draw(IADMDrawer drawer) {
  auto* list = dynamic_cast<ZR_InkList*>(GetTabList());
  if (!list) {
    DestroyDrawer(drawer);
    return;
  }
  const ZR_InkSuite* suite = list->Palette()->Suite();
  QXADM_ListDrawContext dc(drawer, this);
  const QXADM_Rect r = drawer.GetBounds();
  dc.SetFont(kRowFont);
  const bool selected = IsSelected() && list->Editable();
  dc.SetColour(selected ? kSelectionFill : kRowFill);
  dc.FillRect(r);
  // The line under the row belongs to the list, not to the picture of a dragged row.
  if (dc.PaintsOnList()) {
    dc.SetColour(kRowLine);
    drawer.DrawLine({r.left, r.bottom - 1}, {r.right - 1, r.bottom - 1});
  }
  dc.SetColour(selected ? kSelectionText : kRowText);
  // Number, right-aligned in the first 16 pixels; the swatch 20 pixels in, centred.
  dc.DrawNumber(list->IndexFromEntry(this).row() + 1, {r.left, r.top, r.left + 16, r.bottom});
  if (!computed_) ComputeSwatchColor(suite);
  // Centres the 17 pixel swatch. In a row of 20 pixels the integer division gives 1, so the swatch
  // covers 1 to 18 and stays clear of the line at 19.
  const int top = r.top + (r.bottom - r.top - 17) / 2;
  const QXADM_Rect swatch{r.left + 20, top, r.left + 37, top + 17};
  dc.SetRGBColour({rgb[0], rgb[1], rgb[2]});
  dc.FillRect(swatch);
  dc.SetColour(kSwatchFrame);
  dc.OutlineRect(swatch);
  dc.SetColour(selected ? kSelectionText : kRowText);
  // Column 0 is the number and swatch. The counter advances with each call of cell, even for a
  // column dragged shut, so later columns keep their place. A hidden type column makes no call,
  // and the library then becomes column 2 instead of 3.
  int column = 1;
  auto cell = [&](QXADM_Rect& c) {
    dc.ColumnRect(r, column++, c);
    c.left += 3;
    return c.right > c.left;
  };
  QXADM_Rect c;
  char name[kZRInkNameBytes] = {};
  suite->GetInkName(Ink(), name);
  if (cell(c)) dc.DrawText(QX_TranslateDomainText("inkname", name, false), c);
  if (list->ShowsType()) {
    char type[kZRInkNameBytes] = {};
    suite->GetInkTypeName(Ink(), type);
    if (cell(c)) dc.DrawText(QX_TranslateText(type), c);
  }
  if (list->ShowsLibrary() && cell(c))
    if (const VornInkBookSuite* books = list->Palette()->BookSuite()) {
      char kind[kZRInkNameBytes] = {};
      suite->GetInkKindName(Ink(), kind);
      const char* colour = name;
      // The book is asked for the bare colour when both name and kind start with "Process ":
      // Process Cyan of kind Process Color is looked up as Cyan. A spot ink called Process Blue
      // keeps its full name because its kind is Spot Color.
      if (std::strncmp(name, "Process ", 8) == 0 && std::strncmp(kind, "Process ", 8) == 0) colour = name + 8;
      ASUnicode wide[256] = {};
      if (books->GetBookUnicodeNameOfColor(colour, wide, 256)) {
        wide[255] = 0;
        dc.DrawText(reinterpret_cast<const char16_t*>(wide), c);
      }
    }
  DestroyDrawer(drawer);
}

// ---------------------------------------------------------------- the list box

ZR_InkList::ZR_InkList(QXADM_ItemParent* parent, InkListPalette* palette, bool editable)
    : QXADM_TabListBox(parent, true, false), palette_(palette), editable_(editable) {
  setUniformItemSizes(true);
  setDragDropMode(editable ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setDragEnabled(editable);
  setDropIndicatorShown(editable);
  // The panel's mode: font code 2 and rows of 20 pixels, all of one height.
  SetFontKind(kRowFont);
  SetEntryHeight(20);
}

void ZR_InkList::NotifyDragStart() {
  if (palette_->Callback() && !palette_->SelectedRows().empty()) palette_->Callback()->OnSelectionChanged();
}

void ZR_InkList::startDrag(Qt::DropActions supported) {
  // Has to come before the base call, which in Qt runs the drag's own event loop and returns when
  // the drag is over.
  NotifyDragStart();
  QXADM_TabListBox::startDrag(supported);
}

void ZR_InkList::CollectSelection(std::vector<InkUsageEntry>& out) {
  out.clear();
  for (ZR_InkListEntry* row : palette_->SelectedRows()) out.push_back(MainScreeningOf(palette_->Suite(), row->Ink()));
}

void ZR_InkList::ShowSelectionProperties() {
  const ZR_InkSuite* suite = palette_->Suite();
  // The entries carry ink names, not pointers to rows, so they stay usable if the rows are rebuilt
  // while the dialog is open.
  std::vector<InkUsageEntry> rows;
  CollectSelection(rows);
  // busy_ stays set while the modal dialog runs, so a second request arriving from its event loop
  // ends here.
  if (rows.empty() || busy_) return;
  busy_ = true;
  ZR_InkPropDialog dialog(suite, rows.data(), static_cast<int>(rows.size()));
  if (!dialog.Cancelled()) {
    // The previous state is kept for nesting: if notifications were already suspended, both
    // notices are left out and the suspension stays in force afterwards.
    const bool was = suite->SetInkNotificationsSuspended(true) != 0;
    if (!was && sAINotifierSuite) sAINotifierSuite->Notify("QD Inks Will Update", nullptr);
    ZR_ApplyInkProperties(suite, rows, dialog.Type(), dialog.Ruling(), dialog.Angle(), dialog.DotShape().c_str());
    suite->SetInkNotificationsSuspended(was);
    if (!was && sAINotifierSuite) sAINotifierSuite->Notify("QD Inks Updated", nullptr);
  }
  busy_ = false;
}

bool ZR_InkList::OnEntryEvent(ZR_InkListEntry* row, int kind) {
  (void)row;
  if (!editable_) return true;  // consumed: neither the panel nor the list acts on it
  ZR_TCallback* callback = palette_->Callback();
  if (kind == 1000) {
    if (busy_) return false;
    if (callback && callback->OnListEvent(1000)) return true;
    ShowSelectionProperties();
    return true;
  }
  if (kind == 2) return callback && callback->OnListEvent(2);
  return false;
}

namespace {
ZR_InkListEntry* RowAt(ZR_InkList* list, const QPoint& at) {
  const QModelIndex index = list->indexAt(at);
  return index.isValid() ? dynamic_cast<ZR_InkListEntry*>(list->EntryFromIndex(index)) : nullptr;
}
}  // namespace

// A row offers its mouse events to the list first; only an event the list leaves unhandled
// reaches the list box itself.
void ZR_InkList::mousePressEvent(QMouseEvent* e) {
  if (OnEntryEvent(RowAt(this, e->pos()), 2)) {
    e->accept();
    return;
  }
  QXADM_TabListBox::mousePressEvent(e);
}

void ZR_InkList::mouseDoubleClickEvent(QMouseEvent* e) {
  if (OnEntryEvent(RowAt(this, e->pos()), 1000)) {
    e->accept();
    return;
  }
  QXADM_TabListBox::mouseDoubleClickEvent(e);
}

void ZR_InkList::dragMoveEvent(QDragMoveEvent* e) {
  if (!editable_) {
    e->ignore();
    return;
  }
  // The base class goes first because it works out the indicator position read below. A gap
  // between rows takes the drop; on a row or on empty space the event is refused, whatever the
  // base class answered.
  QXADM_TabListBox::dragMoveEvent(e);
  const DropIndicatorPosition at = dropIndicatorPosition();
  if (at == AboveItem || at == BelowItem)
    e->acceptProposedAction();
  else
    e->ignore();
}

void ZR_InkList::dropEvent(QDropEvent* e) {
  // Read before the base class handles the drop and may change it. The test repeats that of
  // dragMoveEvent, so a drop onto a row moves nothing.
  const DropIndicatorPosition at = dropIndicatorPosition();
  if (!editable_ || (at != AboveItem && at != BelowItem)) {
    e->ignore();
    return;
  }
  QXADM_TabListBox::dropEvent(e);
  TakeShownOrder();
}

void ZR_InkList::TakeShownOrder() {
  // The document ink list takes the order shown, one undoable move per row after the first.
  const ZR_InkSuite* suite = palette_->Suite();
  std::vector<ZR_InkListEntry*> rows = palette_->Rows();
  AIAppContextHandle context = nullptr;
  if (sAIContextSuite)
    sAIContextSuite->PushAppContext(GetInksPlugin() ? GetInksPlugin()->GetPluginRef() : nullptr, &context);
  // Suspended so that the moves are not announced one by one: rows points at the list's entries,
  // and the update notice rebuilds them. For the same reason rows is not used after the notice at
  // the end.
  const bool was = suite->SetInkNotificationsSuspended(true) != 0;
  // Each row is placed behind the one before it. With A, B, C in the document and C, A, B shown, A
  // goes after C (B, C, A), then B after A (C, A, B). An empty list or a single row makes no move.
  for (size_t i = 1; i < rows.size(); ++i) suite->MoveInkAfter(rows[i - 1]->Ink(), rows[i]->Ink());
  suite->SetInkNotificationsSuspended(was);
  if (sAIContextSuite) sAIContextSuite->PopAppContext(context);
  if (sAINotifierSuite) sAINotifierSuite->Notify("QD Inks Updated", nullptr);
}

// ---------------------------------------------------------------- the palette

InkListPalette::InkListPalette(QXADM_ItemParent* panel, const ZR_InkSuite* suite, ZR_TCallback* callback, bool editable)
    : suite_(suite), callback_(callback) {
  // The book suite comes first because it decides whether the library column starts out shown. The
  // list must exist before the header, which is attached to it.
  books_ = GetInkBookSuite();
  library_ = books_ != nullptr;
  list_ = new ZR_InkList(panel, this, editable);
  list_->SetColumns(type_, library_);
  header_ = new QXADM_TabListBoxHeader(list_, true, true);
  list_->SetPreferenceKey(kColumnsSection, "Columns");
  {
    // A temporary label measures the text height of the row font. RowHeight() reports the result
    // plus one pixel, while the list's own rows keep the height set in its constructor.
    QXADM_Label probe(panel, "Dummy Label", false);
    probe.SetFontKind(kRowFont);  // the list's font
    int size[2] = {0, 0};
    probe.GetPreferredSize(size);
    rowHeight_ = size[1] + 1;
  }
}

InkListPalette::~InkListPalette() = default;

// The switches must be set before SetColumnHeaders, which counts its columns from them. The stops
// are left alone here; LayoutColumns computes them.
void InkListPalette::SetColumns(bool showType) {
  type_ = showType;
  library_ = true;
  list_->SetColumns(type_, library_);
  SetColumnHeaders();
  list_->InvalidateAll();
  header_->Invalidate();
}

void InkListPalette::SetColumnHeaders() {
  // The index moves on after each shown column, so Library is titled at 3 with the type column and
  // at 2 without it, the same numbering as in Draw.
  int column = 1;
  header_->SetColumnTitle(column, QX_TranslateText("Color Name"));
  header_->SetColumnToolTip(column++, QX_TranslateText("Color Name"));
  if (type_) {
    header_->SetColumnTitle(column, QX_TranslateText("Type"));
    header_->SetColumnToolTip(column, QX_TranslateText("Type"));
    header_->SetColumnAlignment(column++, 0);
  }
  if (!library_) return;
  header_->SetColumnTitle(column, QX_TranslateText("Library"));
  header_->SetColumnToolTip(column, QX_TranslateText("Library"));
  header_->SetColumnAlignment(column, 0);
}

void InkListPalette::LayoutColumns(const QXADM_Rect& r) {
  // The proportions the list has now: each proportional column's share of the width left of
  // the fixed columns, at least 5 percent, so that a column dragged almost shut reopens.
  const int width = r.right - r.left;
  const int count = list_->GetColumnCount();
  int fixedCount = 0, fixedTotal = 0;
  std::vector<int> proportional;
  for (int i = 0; i < count; ++i) {
    const int w = list_->StopX(i) - list_->StopX(i - 1);
    if (list_->IsFixedColumn(i)) {
      ++fixedCount;
      fixedTotal += w;
    } else {
      proportional.push_back(w);
    }
  }
  // Measured against the list's present width, not that of r, because the present stops belong to
  // it. The new bounds are therefore set after the shares have been read.
  const int space = list_->GetWidth() - fixedTotal;
  // The weights of the columns shown: name 10, type 5, library 7, unless the list already has
  // one fixed column and as many proportional ones, whose proportions then carry over.
  std::vector<double> weights{10};
  if (type_) weights.push_back(5);
  if (library_) weights.push_back(7);
  if (fixedCount == 1 && proportional.size() == weights.size() && space > 0)
    for (size_t k = 0; k < weights.size(); ++k) weights[k] = std::max(double(proportional[k]) / space, 0.05);
  double total = 0;
  for (double w : weights) total += w;
  // Each stop is the first column's width plus the rounded running share of the rest; a list
  // narrower than the first column gives its proportional columns no width.
  const double scale = std::max(0, width - kFirstColumn) / total;
  int32_t stops[kMaxTabColumns] = {kFirstColumn | kFixedColumnFlag};
  double running = 0;
  // With weights 10, 5, 7 and a width of 261, 220 pixels are shared by a total of 22: the stops
  // fall at 41, 141, 191 and 261. Rounding the running sum instead of each width keeps rounding
  // errors from adding up, so the last stop meets the right edge.
  for (size_t k = 0; k < weights.size(); ++k) {
    running += weights[k];
    stops[k + 1] = kFirstColumn + static_cast<int32_t>(scale * running + 0.5);
  }
  const int columns = static_cast<int>(weights.size()) + 1;
  list_->SetStops(stops, columns);
  int c = 2;
  typeWidth_ = type_ ? list_->StopX(c) - list_->StopX(c - 1) : 0;
  if (type_) ++c;
  libraryWidth_ = library_ ? list_->StopX(c) - list_->StopX(c - 1) : 0;
  list_->SetBoundsRect(r);
  list_->SaveColumns();
}

// Skips entries that are not ink rows, so an index into the result counts ink rows and need not
// equal the list's own entry index.
std::vector<ZR_InkListEntry*> InkListPalette::Rows() {
  std::vector<ZR_InkListEntry*> rows;
  for (int i = 0; i < list_->NumberOfEntries(); ++i)
    if (auto* row = dynamic_cast<ZR_InkListEntry*>(list_->GetEntry(i))) rows.push_back(row);
  return rows;
}
std::vector<ZR_InkListEntry*> InkListPalette::SelectedRows() {
  std::vector<ZR_InkListEntry*> rows;
  for (ZR_InkListEntry* row : Rows())
    if (row->IsSelected()) rows.push_back(row);
  return rows;
}

void InkListPalette::RememberSelection() {
  remembered_.clear();
  list_->CollectSelection(remembered_);
  list_->RemoveAllEntries();
}

int InkListPalette::Refresh() {
  suite_->ResetInkIterator(nullptr);
  list_->RemoveAllEntries();
  ZR_InkRef ink = nullptr;
  while (suite_->NextUsedInk(nullptr, &ink) && ink) {
    auto* row = new ZR_InkListEntry(list_, ink);
    char name[kZRInkNameBytes] = {};
    suite_->GetInkName(ink, name);
    // Compares names, not refs, so an ink renamed since RememberSelection comes back unselected.
    for (const InkUsageEntry& e : remembered_)
      if (e.kind == kZRUsageMainScreening && std::strcmp(e.inkName, name) == 0) {
        row->Select(true);
        break;
      }
  }
  list_->InvalidateAll();
  if (callback_) callback_->OnSelectionChanged();
  // Cleared once used: a further Refresh without a new RememberSelection leaves all rows
  // unselected.
  remembered_.clear();
  return 0;
}

void InkListPalette::UpdateInks() { suite_->UpdateInkList(nullptr, false, false); }

int InkListPalette::CountSelected() { return static_cast<int>(SelectedRows().size()); }

void InkListPalette::GetSelectedInkName(int n, char* buffer) {
  std::vector<ZR_InkListEntry*> rows = SelectedRows();
  CopyName(buffer, "");
  if (n >= 0 && static_cast<size_t>(n) < rows.size()) suite_->GetInkName(rows[static_cast<size_t>(n)]->Ink(), buffer);
}

void InkListPalette::GetInkNameAt(int index, char* buffer) {
  std::vector<ZR_InkListEntry*> rows = Rows();
  CopyName(buffer, "");
  if (index >= 0 && static_cast<size_t>(index) < rows.size())
    suite_->GetInkName(rows[static_cast<size_t>(index)]->Ink(), buffer);
}

bool InkListPalette::IsExceptionalRowAt(int index) {
  std::vector<ZR_InkListEntry*> rows = Rows();
  return index >= 0 && static_cast<size_t>(index) < rows.size() && rows[static_cast<size_t>(index)]->IsVariantRow();
}

void InkListPalette::SelectArtUsingSelection() {
  std::vector<InkUsageEntry> entries;
  list_->CollectSelection(entries);
  // Borrows the vector's memory, so entries must live until the suite call returns.
  ZR_InkUsageList usage{entries.data(), entries.data() + entries.size(), entries.data() + entries.size()};
  suite_->SelectArtUsingInks(&usage);
  if (sAIUndoSuite) sAIUndoSuite->SetTagOfCurrentTransaction("VB_TransactionIsQUORTransparent", 1);
}

// Decided by the wording of the suite's kind name; the spot checks and both CMYK commands depend
// on this text.
bool InkListPalette::IsSpot(ZR_InkRef ink) const {
  char kind[kZRInkNameBytes] = {};
  suite_->GetInkKindName(ink, kind);
  return std::strcmp(kind, "Spot Color") == 0;
}

bool InkListPalette::SelectionHasSpotInk() {
  for (ZR_InkListEntry* row : SelectedRows())
    if (IsSpot(row->Ink())) return true;
  return false;
}
bool InkListPalette::HasSpotInk() {
  for (ZR_InkListEntry* row : Rows())
    if (IsSpot(row->Ink())) return true;
  return false;
}

// Selected inks that are not spot colours are passed over, and with none left the suite is not
// called. The refs are collected first, so the loop over the rows is finished when the suite
// starts converting.
void InkListPalette::ConvertSelectedToCMYK() {
  std::vector<ZR_InkRef> inks;
  for (ZR_InkListEntry* row : SelectedRows())
    if (IsSpot(row->Ink())) inks.push_back(row->Ink());
  if (!inks.empty()) suite_->ConvertInksToCMYK(inks.data(), static_cast<ASInt32>(inks.size()));
}
void InkListPalette::ConvertAllSpotsToCMYK() {
  std::vector<ZR_InkRef> inks;
  for (ZR_InkListEntry* row : Rows())
    if (IsSpot(row->Ink())) inks.push_back(row->Ink());
  if (!inks.empty()) suite_->ConvertInksToCMYK(inks.data(), static_cast<ASInt32>(inks.size()));
}
// The target is looked up by exact name among all rows, not just the selected ones; a null or
// unknown name changes nothing. Unlike the CMYK commands, this one does not filter the selection
// by kind.
void InkListPalette::ConvertSelectedTo(const char* target) {
  if (!target) return;
  ZR_InkRef to = nullptr;
  for (ZR_InkListEntry* row : Rows()) {
    char name[kZRInkNameBytes] = {};
    suite_->GetInkName(row->Ink(), name);
    if (std::strcmp(name, target) == 0) {
      to = row->Ink();
      break;
    }
  }
  if (!to) return;
  std::vector<ZR_InkRef> inks;
  for (ZR_InkListEntry* row : SelectedRows()) inks.push_back(row->Ink());
  if (!inks.empty()) suite_->ConvertInks(inks.data(), static_cast<ASInt32>(inks.size()), to);
}

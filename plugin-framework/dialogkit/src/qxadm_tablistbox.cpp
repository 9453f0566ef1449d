// The tab list box, its entries and its header.
#include "qxadm/qxadm_tablistbox.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QToolTip>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "QXADMQtManager/QtManager.h"
#include "qxadm/qxadm_dialog.h"
#include "qxadm_internal.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace qQXADM {

namespace {

// Not read by any logic here; the constructor below mentions it solely to avoid an unused warning.
constexpr int kKindTabListBox = 4;
constexpr int kMinColumnWidth = 15;
constexpr int kPreferenceBytes = 512;

// The shared preference store through "QD Preferences Suite" (slot 6 reads a text, slot 7 stores
// one), when the host has it.
int SuiteGetString(const char* section, const char* key, char* buffer, int size) {
  if (!sQDPreferencesSuite) ZRW_AISuiteManager::Instance().Require("QD Preferences Suite", -1);
  // The suite's read function is not told the buffer size, so a buffer smaller than
  // kPreferenceBytes is refused here.
  if (!sQDPreferencesSuite || size < kPreferenceBytes) return -1;
  using Fn = ASErr (*)(const char*, const char*, char*);
  // The suite is read as a plain array of function pointers, so the slot numbers and signatures
  // must match the host's suite exactly. An empty slot counts as failure.
  const auto* table = reinterpret_cast<void* const*>(sQDPreferencesSuite);
  auto fn = reinterpret_cast<Fn>(table[6]);
  return fn ? fn(section, key, buffer) : -1;
}

int SuitePutString(const char* section, const char* key, const char* text) {
  if (!sQDPreferencesSuite) ZRW_AISuiteManager::Instance().Require("QD Preferences Suite", -1);
  if (!sQDPreferencesSuite) return -1;
  using Fn = ASErr (*)(const char*, const char*, const char*);
  const auto* table = reinterpret_cast<void* const*>(sQDPreferencesSuite);
  auto fn = reinterpret_cast<Fn>(table[7]);
  return fn ? fn(section, key, text) : -1;
}

const internal::PreferenceStore kSuiteStore{&SuiteGetString, &SuitePutString};
// The list box reads and writes through this pointer. A store set by SetPreferenceStore is not
// copied, so it must stay alive as long as it is in use.
const internal::PreferenceStore* gStore = &kSuiteStore;

// Reads the next decimal integer; false when there is none.
bool ReadInt(const char*& p, long long& out) {
  while (*p == ' ') ++p;
  const char* start = p;
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  long long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    // Keeps the result within the int range and v itself from overflowing. A failed read may leave
    // p partly advanced, so the callers give up on the whole text.
    if (v > 0x7fffffffLL) return false;
    ++p;
  }
  out = *start == '-' ? -v : v;
  return true;
}

const char* Tr(const char* text) { return text ? internal::Translate(text) : ""; }

}  // namespace

namespace internal {
void SetPreferenceStore(const PreferenceStore* store) { gStore = store ? store : &kSuiteStore; }
}  // namespace internal

// ------------------------------------------------------------------ tab list box

QXADM_TabListBox::QXADM_TabListBox(QXADM_ItemParent* parent, bool multiSelect, bool sortingActive)
    : QXADM_ListBox(parent, multiSelect), sortingActive_(sortingActive) {
  (void)kKindTabListBox;
  if (QXADMQtManager::QtManager::IsOnNonModalDialog(this)) setFocusPolicy(Qt::NoFocus);
}

// An attached header is a child widget, which Qt destroys after this body. Without ForgetList its
// destructor would still call into a list that is half gone.
QXADM_TabListBox::~QXADM_TabListBox() {
  if (header_) header_->ForgetList();
  header_ = nullptr;
}

// Adds the header's height, so that the asked number of rows stays visible below it.
int QXADM_TabListBox::GetHeightForRows(int rows) {
  const int h = QXADM_ListBox::GetHeightForRows(rows);
  return header_ ? h + header_->height() : h;
}

// A negative column switches sorting off. Only the state is stored; the entries are not reordered
// here.
bool QXADM_TabListBox::SetSort(int column, bool ascending) {
  sortColumn_ = column;
  ascending_ = ascending;
  sortingActive_ = column >= 0;
  return sortingActive_;
}

// A second click on the same column flips the direction, while a click on another column keeps the
// current one.
void QXADM_TabListBox::SetSortFromHeader(int column) {
  if (column == sortColumn_)
    ascending_ = !ascending_;
  else
    sortColumn_ = column;
}

void QXADM_TabListBox::InvalidateAll() {
  for (int i = 0; i < count(); ++i)
    if (auto* e = GetEntry(i)) e->Invalidate();
  viewport()->update();
}

// Loads a saved layout, if there is one, as numbers in the order version, list width, column
// count, stops: "1 240 2 80 240" means 240 wide with two columns that end at 80 and 240. Both
// strings are also kept for SaveColumns.
void QXADM_TabListBox::SetPreferenceKey(const char* prefix, const char* key) {
  prefPrefix_ = prefix;
  prefKey_ = key;
  if (!prefix || !key || !gStore->getString) return;
  char text[kPreferenceBytes] = {};
  if (gStore->getString(prefix, key, text, kPreferenceBytes) != 0) return;
  text[kPreferenceBytes - 1] = 0;  // a store that filled the buffer completely is cut, not overrun
  if (!text[0]) return;
  const char* p = text;
  long long version = 0, width = 0, n = 0;
  if (!ReadInt(p, version) || !ReadInt(p, width) || !ReadInt(p, n)) return;
  // The upper limit on n keeps the loop below within the stops array.
  if (version != 1 || width < 0 || n < 0 || n > kMaxTabColumns) return;
  int32_t stops[kMaxTabColumns] = {};
  for (long long i = 0; i < n; ++i) {
    long long v = 0;
    // The stops go into a local array first, so a damaged text leaves width and columns as they
    // were.
    if (!ReadInt(p, v)) return;
    stops[i] = static_cast<int32_t>(v);
  }
  SetWidth(static_cast<int>(width));
  std::copy(stops, stops + kMaxTabColumns, stops_);
  columnCount_ = static_cast<int32_t>(n);
}

void QXADM_TabListBox::SaveColumns() {
  if (!prefPrefix_ || !prefKey_ || !gStore->putString) return;
  // Must write the order that SetPreferenceKey reads; a changed format needs a new version number
  // on both sides. The stops go out as stored, including the mark for fixed columns.
  std::string text = "1 " + std::to_string(GetWidth()) + " " + std::to_string(columnCount_);
  for (int i = 0; i < columnCount_; ++i) text += " " + std::to_string(stops_[i]);
  gStore->putString(prefPrefix_, prefKey_, text.c_str());
}

// Starts a change of columns: the caller may clear the plan and add columns, then hands it to
// EndColumns, which deletes it. A fixed column is held as a positive width and a proportional one
// as a negative weight, so a fixed 100 followed by a proportional 150 gives 100, -150.
QXADM_ColumnPlan* QXADM_TabListBox::BeginColumns() {
  auto* plan = new QXADM_ColumnPlan();
  for (int i = 0; i < columnCount_; ++i) {
    const int32_t w = StopX(i) - StopX(i - 1);
    if (IsFixedColumn(i)) {
      plan->current.push_back(w);
      plan->currentFixedTotal += w;
      ++plan->currentFixedCount;
    } else {
      plan->current.push_back(-w);
      ++plan->currentProportionalCount;
    }
  }
  // The plan begins as a copy of the present columns, so ending it without a change fits the same
  // columns to the list's current width.
  plan->columns = plan->current;
  plan->fixedTotal = plan->currentFixedTotal;
  plan->fixedCount = plan->currentFixedCount;
  plan->proportionalCount = plan->currentProportionalCount;
  return plan;
}

// Leaves the current columns and their counts alone, because EndColumns compares the new plan with
// them.
void QXADM_TabListBox::ClearColumns(QXADM_ColumnPlan* plan) {
  if (!plan) return;
  plan->columns.clear();
  plan->fixedTotal = plan->fixedCount = plan->proportionalCount = 0;
}

// The width must be above 0, because EndColumns recognises a fixed column by its sign.
void QXADM_TabListBox::AddFixedColumn(QXADM_ColumnPlan* plan, int width) {
  if (!plan) return;
  plan->columns.push_back(width);
  plan->fixedTotal += width;
  ++plan->fixedCount;
}

void QXADM_TabListBox::AddProportionalColumn(QXADM_ColumnPlan* plan, int weight) {
  if (!plan) return;
  plan->columns.push_back(-weight);
  ++plan->proportionalCount;
}

// Turns the plan into stops, stores them and deletes the plan, so the caller must not touch it
// afterwards. With a width of 300, a fixed 60 and new weights 1 and 3, the remaining 240 splits
// into 60 and 180, and the stops are 60, 120 and 300.
void QXADM_TabListBox::EndColumns(QXADM_ColumnPlan* plan) {
  if (!plan) return;
  // A plan of more than 16 columns cannot be stored: it is dropped and the stops stay.
  if (plan->columns.size() > static_cast<size_t>(kMaxTabColumns)) {
    delete plan;
    return;
  }
  // The user's proportions survive a re-layout with the same number of proportional columns.
  // Fixed widths are positive; everything else is a proportional column.
  std::vector<double> weights;
  // With an equal count the present widths serve as weights and those in the plan are ignored:
  // columns dragged to 150 and 50 keep their ratio of 3 to 1 even if the plan says 1 and 1.
  const bool keep = plan->proportionalCount == plan->currentProportionalCount;
  for (int32_t c : keep ? plan->current : plan->columns)
    if (c <= 0) weights.push_back(-static_cast<double>(c));
  double space = GetWidth() - plan->fixedTotal;
  double weight = 0;
  for (double w : weights) weight += w;
  columnCount_ = static_cast<int32_t>(plan->columns.size());
  int32_t x = 0;
  size_t next = 0;
  for (size_t i = 0; i < plan->columns.size(); ++i) {
    const int32_t c = plan->columns[i];
    if (c > 0) {
      x += c;
      // The flag marks the column as fixed, while x itself stays a plain position for the columns
      // that follow.
      stops_[i] = x | kFixedColumnFlag;
      continue;
    }
    const double f = next < weights.size() ? weights[next++] : 0.0;
    // Each column takes its share of what is still left, so rounding and enforced minimum widths
    // are made up for by later columns. With 100 to share and weights 1 and 19, the first is
    // raised from 5 to 15 and the second gets the other 85.
    int w = weight > 0 ? static_cast<int>(space / weight * f + 0.5) : 0;
    w = std::max(w, kMinColumnWidth);
    space = std::max(space - w, 0.0);
    // Never falls below 1, so the next division cannot be by zero.
    weight = std::max(weight - f, 1.0);
    x += w;
    stops_[i] = x;
  }
  delete plan;
  SaveColumns();
  if (header_) header_->update();
  viewport()->update();
}

// Sets the stops directly and, unlike EndColumns, does not save them. Bad arguments change
// nothing, and places past count are zeroed.
void QXADM_TabListBox::SetStops(const int32_t* stops, int count) {
  if (count < 0 || count > kMaxTabColumns || (count > 0 && !stops)) return;
  std::fill(stops_, stops_ + kMaxTabColumns, 0);
  std::copy(stops, stops + count, stops_);
  columnCount_ = count;
  if (header_) header_->update();
  viewport()->update();
}

// ------------------------------------------------------------------ entries

QXADM_TabListEntry::QXADM_TabListEntry(QXADM_TabListBox* listBox) : QXADM_ListEntry(listBox, nullptr, false) {}

QXADM_TabListEntry::QXADM_TabListEntry(int index, QXADM_TabListBox* listBox)
    : QXADM_ListEntry(index, listBox, nullptr, false) {}

// Gives null when the entry's list is not a tab list box, so the callers check the result.
QXADM_TabListBox* QXADM_TabListEntry::GetTabList() const { return dynamic_cast<QXADM_TabListBox*>(GetListBox()); }

bool QXADM_TabListEntry::GetColumnRect(const QXADM_Rect& row, int column, QXADM_Rect& out) const {
  const QXADM_TabListBox* list = GetTabList();
  const int count = list ? list->GetColumnCount() : 0;
  out.top = row.top;
  out.bottom = row.bottom;
  // The first column starts at the row's left edge and the last runs to its right edge whatever
  // its stop says. With stops 80, 160 and 240 in a row from 0 to 230, the last column covers 160
  // to 230.
  out.left = column == 0 || !list ? row.left : list->StopX(column - 1);
  out.right = list && column < count - 1 ? list->StopX(column) : row.right;
  return true;
}

void QXADM_TabListEntry::DrawColumnGrid(IADMDrawer drawer, int firstColumn) {
  QXADM_TabListBox* list = GetTabList();
  const QXADM_Rect r = drawer.GetBounds();
  drawer.SetClipRect(r);
  if (IsSelected()) {
    // The highlight starts one pixel past the stop before firstColumn, so the columns to its left
    // stay unmarked.
    const int x = firstColumn == 0 || !list ? 1 : list->StopX(firstColumn - 1) + 1;
    drawer.SetColourId(2);
    drawer.FillRect({x, r.top, r.right, r.bottom});
  }
  // The drawer's bounds are the row's own; where the row lies in the list decides whether a
  // line closes it (the last row of a full list ends at the list's edge instead).
  const int rowBottom = list ? list->visualRect(list->IndexFromEntry(this)).bottom() + 1 : 0;
  if (list && !list->HasRowSeparators() && rowBottom < list->viewport()->height()) {
    drawer.SetColourId(112);
    drawer.DrawLine({r.left, r.bottom - 1}, {r.right - 1, r.bottom - 1});
  }
  if (list) {
    drawer.SetColourId(112);
    for (int i = 0; i < list->GetColumnCount() - 2; ++i)
      drawer.DrawLine({list->StopX(i), r.top}, {list->StopX(i), r.bottom - 1});
  }
  drawer.SetColourId(IsSelected() ? 3 : 15);
  DestroyDrawer(drawer);
}

// ------------------------------------------------------------------ header

QXADM_TabListBoxHeader::QXADM_TabListBoxHeader(QXADM_TabListBox* tabList, bool interactive, bool attach)
    : QXADM_CustomItem(tabList ? static_cast<QXADM_ItemParent*>(tabList->GetDialog()) : nullptr),
      list_(tabList),
      interactive_(interactive) {
  // Fills every place, so no title or tooltip is ever null; the setters keep this by turning null
  // into an empty text.
  for (int i = 0; i < kMaxTabColumns; ++i) titles_[i] = toolTips_[i] = "";
  SetFontKind(0);
  SetOptions(0x60006);
  if (attach && list_) {
    list_->AttachHeader(this);
    setParent(list_);
    // Read before SetHeaderMargin moves the viewport down, so the header takes over the strip at
    // the viewport's present top.
    const QRect vp = list_->viewport()->geometry();
    const int h = sizeHint().height();
    setGeometry(vp.left(), vp.top(), vp.width(), h);
    list_->SetHeaderMargin(h);
    viewport_ = list_->viewport();
    // The filter lets the header follow the width of the viewport when that is resized.
    viewport_->installEventFilter(this);
    // Needed because Qt hides a widget when it gets a new parent.
    show();
  }
}

// Called by the list's destructor while the viewport still exists. Afterwards the header's methods
// take their branches for a missing list.
void QXADM_TabListBoxHeader::ForgetList() {
  if (viewport_) viewport_->removeEventFilter(this);
  viewport_ = nullptr;
  list_ = nullptr;
}

QXADM_TabListBoxHeader::~QXADM_TabListBoxHeader() {
  // Covers the header going first: the list must not keep a dead pointer, but a different header
  // attached since then stays.
  if (list_ && list_->GetHeader() == this) list_->AttachHeader(nullptr);
  if (viewport_) viewport_->removeEventFilter(this);
  for (QXADM_Icon*& p : pictures_) {
    DestroyIcon(p);
    p = nullptr;
  }
}

void QXADM_TabListBoxHeader::SetColumnTitle(int column, const char* text) {
  if (column < 0 || column >= kMaxTabColumns) return;
  // The pointer is kept, not the text, so the caller's string must live as long as the header
  // shows it. The translation happens at each use, not here.
  titles_[column] = text ? text : "";
  update();
}

void QXADM_TabListBoxHeader::SetColumnToolTip(int column, const char* text) {
  if (column < 0 || column >= kMaxTabColumns) return;
  toolTips_[column] = text ? text : "";
  update();
}

void QXADM_TabListBoxHeader::SetColumnAlignment(int column, int alignment) {
  if (column < 0 || column >= kMaxTabColumns) return;
  alignments_[column] = alignment;
  update();
}

void QXADM_TabListBoxHeader::SetColumnPicture(int column, int pictureId) {
  if (column < 0 || column >= kMaxTabColumns) return;
  // The header owns the picture, so the old one is freed before it is replaced; an id of 0 or
  // below just removes it.
  DestroyIcon(pictures_[column]);
  pictures_[column] = pictureId > 0 ? CreateResourceIcon(pictureId, this) : nullptr;
  update();
}

const char* QXADM_TabListBoxHeader::GetColumnTitle(int column) const {
  return column >= 0 && column < kMaxTabColumns ? titles_[column] : "";
}

int QXADM_TabListBoxHeader::ColumnRight(int column) const {
  if (!list_) return width() - 1;
  const int count = list_ ? list_->GetColumnCount() : 0;
  // The last section reaches the header's edge, and the others end one pixel before their stop:
  // stops 80 and 160 of three columns give 79 and 159.
  return column == count - 1 ? width() - 1 : list_->StopX(column) - 1;
}

QRect QXADM_TabListBoxHeader::SectionRect(int column) const {
  // A section starts right after the previous one's right edge: at the stop between them.
  const int left = column == 0 ? 0 : ColumnRight(column - 1) + 1;
  return QRect(QPoint(left, 0), QPoint(ColumnRight(column), height() - 1));
}

// Lets the widget style measure each section the way Draw will show it, then adds up the widths
// and takes the greatest height. Without a list there are no sections and the font alone sets the
// height.
QSize QXADM_TabListBoxHeader::sizeHint() const {
  int h = fontMetrics().height() + 2;
  if (list_ && parentWidget() != list_) h += 1;
  int w = 0;
  const int count = list_ ? list_->GetColumnCount() : 0;
  for (int i = 0; i < count; ++i) {
    QStyleOptionHeader o;
    o.initFrom(this);
    o.text = QString::fromUtf8(Tr(titles_[i]));
    if (pictures_[i]) o.text.prepend(QLatin1Char(' '));
    o.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    o.section = i;
    o.position = count == 1       ? QStyleOptionHeader::OnlyOneSection
                 : i == 0         ? QStyleOptionHeader::Beginning
                 : i == count - 1 ? QStyleOptionHeader::End
                                  : QStyleOptionHeader::Middle;
    // The arrow takes up room in the style's measurement, so the sorted column must carry it here
    // too.
    if (list_->IsSortingActive() && i == list_->GetSortColumn())
      o.sortIndicator = list_->IsAscending() ? QStyleOptionHeader::SortUp : QStyleOptionHeader::SortDown;
    const QSize s = style()->sizeFromContents(QStyle::CT_HeaderSection, &o, QSize(), this);
    w += s.width();
    h = std::max(h, s.height());
  }
  return QSize(w, h);
}

void QXADM_TabListBoxHeader::Draw(IADMDrawer drawer) {
  QPainter* p = drawer.GetPainter();
  const int count = list_ ? list_->GetColumnCount() : 0;
  for (int i = 0; p && i < count; ++i) {
    QStyleOptionHeader o;
    o.initFrom(this);
    // The state comes from the whole header widget, so leaving this bit in would highlight all
    // sections as soon as the mouse is over one.
    o.state &= ~QStyle::State_MouseOver;
    o.state |= QStyle::State_Horizontal;
    o.orientation = Qt::Horizontal;
    o.rect = SectionRect(i);
    o.text = QString::fromUtf8(Tr(titles_[i]));
    const Qt::Alignment h = alignments_[i] == 1   ? Qt::AlignHCenter
                            : alignments_[i] == 2 ? Qt::AlignRight
                                                  : Qt::AlignLeft;
    o.textAlignment = h | Qt::AlignVCenter;
    o.iconAlignment = h | Qt::AlignVCenter;
    o.icon = GetIconQIcon(pictures_[i]);
    o.section = i;
    o.position = count == 1       ? QStyleOptionHeader::OnlyOneSection
                 : i == 0         ? QStyleOptionHeader::Beginning
                 : i == count - 1 ? QStyleOptionHeader::End
                                  : QStyleOptionHeader::Middle;
    o.sortIndicator = QStyleOptionHeader::None;
    if (list_->IsSortingActive() && i == list_->GetSortColumn())
      o.sortIndicator = list_->IsAscending() ? QStyleOptionHeader::SortUp : QStyleOptionHeader::SortDown;
    style()->drawControl(QStyle::CE_Header, &o, p, this);
  }
  DestroyDrawer(drawer);
}

void QXADM_TabListBoxHeader::SetBoundsRect(const QXADM_Rect& r) {
  QXADM_Item::SetBoundsRect(r);
  update();
}

// Works in two phases. Until a drag starts it looks for a boundary under the mouse, then for a
// click that sorts; while dragging_ is set it only moves the grabbed stop, and releasing the mouse
// saves the columns.
bool QXADM_TabListBoxHeader::Track(IADMTracker& t) {
  if (!interactive_ || !list_) return true;
  const int count = list_->GetColumnCount();
  const int x = t.x;
  auto proportional = [this](int i) { return !list_->IsFixedColumn(i); };
  if (!dragging_) {
    for (int k = 0; k < count; ++k) {
      const int s = list_->StopX(k);
      // A boundary is caught within 2 pixels: a stop at 80 reacts to x from 78 to 82.
      if (!(x - 3 < s && s < x + 3)) continue;
      bool before = false, after = false;
      for (int i = 0; i <= k; ++i) before = before || proportional(i);
      for (int i = k + 1; i < count; ++i) after = after || proportional(i);
      // Moving a boundary needs a proportional column on both sides to give and take the space.
      // Otherwise it is no handle, and the code goes on to treat the position as part of a
      // section.
      if (!before || !after) break;
      SetCursor(-7);
      if (t.IsMouseDown()) {
        dragging_ = true;
        draggedStop_ = k;
      }
      return true;
    }
    SetCursor(-4);
    for (int i = 0; i < count; ++i) {
      const int a = list_->StopX(i - 1);
      const int b = i == count - 1 ? list_->GetWidth() : list_->StopX(i);
      if (b <= 0) continue;
      // The sections overlap by a pixel or so at their edges, and the break below makes the left
      // one win.
      if (a < x + 2 && x - 2 < b && t.IsMouseUp()) {
        list_->SetSortFromHeader(i);
        update();
        // Called after the new sort state is stored, so that the handler can already read it.
        list_->SortChanged();
        break;
      }
    }
    return true;
  }
  if (t.action == kTrackMouseUp) {
    dragging_ = false;
    // The layout is stored once at the end of the drag, not at each mouse move.
    list_->SaveColumns();
    return true;
  }
  if (t.action != kTrackDrag) return true;
  const int k = draggedStop_;
  // L and R are the nearest proportional columns on either side of the grabbed stop. Only they
  // change their width; fixed columns between them are pushed along.
  int L = -1, R = -1;
  for (int i = std::min(k, count - 1); i >= 0; --i)
    if (proportional(i)) {
      L = i;
      break;
    }
  for (int i = k + 1; i < count; ++i)
    if (proportional(i)) {
      R = i;
      break;
    }
  if (L < 0 || R < 0) return true;
  const int lL = list_->StopX(L - 1);
  const int rR = R == count - 1 ? list_->GetWidth() : list_->StopX(R);
  const int e = list_->StopX(k);
  // f is the width of the fixed columns between L and the grabbed stop, and c that of the fixed
  // ones between the stop and R.
  const int f = e - list_->StopX(L);
  const int c = list_->StopX(R - 1) - e;
  int nx = x;
  // Stops L from getting narrower than the minimum. With L from 0 to 100, a fixed column to 130
  // and R to 300, dragging the stop at 130 to x = 20 gives 0 + 15 + 30 = 45, so L ends at 15.
  if (nx - f < lL + kMinColumnWidth) nx = lL + kMinColumnWidth + f;
  // Does the same for R: in that example x = 290 is held at 300 - 0 - 15 = 285. It is applied
  // second, so it decides when there is too little room for both.
  const int g = rR - kMinColumnWidth < c + nx ? rR - c - kMinColumnWidth : nx;
  if (g != e) {
    // All stops from L up to the one before R move by the same amount, which keeps the fixed
    // widths between them.
    for (int i = L; i <= R - 1; ++i) list_->SetStopX(i, list_->StopX(i) + g - e);
    update();
    list_->InvalidateAll();
  }
  return true;
}

bool QXADM_TabListBoxHeader::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip && list_) {
    auto* help = static_cast<QHelpEvent*>(e);
    for (int i = 0; i < list_->GetColumnCount(); ++i) {
      const QRect r = SectionRect(i);
      if (!r.contains(help->pos())) continue;
      // A section without a tooltip text falls through to the base class.
      if (!toolTips_[i] || !toolTips_[i][0]) break;
      // Passing the section's rectangle makes Qt hide the tip once the mouse leaves that section.
      QToolTip::showText(help->globalPos(), MakeDisplayText(toolTips_[i], true, false), this, r);
      return true;
    }
  }
  return QXADM_CustomItem::event(e);
}

// Follows only the viewport's width and keeps the height. The event is passed on to the base
// class, so the viewport still handles its own resize.
bool QXADM_TabListBoxHeader::eventFilter(QObject* watched, QEvent* e) {
  if (viewport_ && watched == viewport_ && e->type() == QEvent::Resize)
    resize(static_cast<QResizeEvent*>(e)->size().width(), height());
  return QXADM_CustomItem::eventFilter(watched, e);
}

}  // namespace qQXADM

namespace qQXADM {

void QXADM_ListDrawContext::DrawNumber(long long value, const QXADM_Rect& r) {
  // Writes plain decimal digits without group separators, aligned right so that the units line up
  // from row to row.
  drawer_.DrawTextRight(std::to_string(value).c_str(), r);
}

}  // namespace qQXADM

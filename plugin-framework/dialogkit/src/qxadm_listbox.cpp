/*
 * Implements a list box of custom-drawn rows on top of QListWidget, together with its entries,
 * item delegate and selection model. Painting and mouse events reach an entry through the
 * delegate, which hands it a drawer or tracker in row-local coordinates; tooltip events take the
 * same route from the list's viewport. The selection model can hold back selection commands for a
 * while after a mouse press, so that a double-click can drop them. Queries about the selection
 * therefore commit the queue first. Row separators and bottom overlap are single-pixel adjustments
 * that the size, paint and scroll range code must apply consistently.
 */
#include "qxadm/qxadm_listbox.h"

#include <QApplication>
#include <QItemDelegate>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimerEvent>
#include <QToolTip>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "QXADMQtManager/QtManager.h"
#include "qxadm/qxadm_style.h"
#include "qxadm_internal.h"

namespace qQXADM {

namespace {

constexpr int kKindListBox = 4;

// The row's look as Qt's item delegate paints it, with antialiasing off for the call.
class RowDefaultPainter : public IADMDrawer::DefaultPainter {
 public:
  // Keeps references to the option and index, so it must not outlive the paint call that created
  // it.
  RowDefaultPainter(const internal::QXADM_ListEntryDelegate* delegate, const QStyleOptionViewItem& option,
                    const QModelIndex& index)
      : delegate_(delegate), option_(option), index_(index) {}
  void paint(QPainter* painter) override {
    if (!painter) return;
    // The previous hint is put back afterwards because an entry may go on drawing with the same
    // painter after its default look.
    const bool aa = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, false);
    delegate_->PaintDefault(painter, option_, index_);
    painter->setRenderHint(QPainter::Antialiasing, aa);
  }

 private:
  const internal::QXADM_ListEntryDelegate* delegate_;
  const QStyleOptionViewItem& option_;
  const QModelIndex& index_;
};

// Only lists on panels call the plug-in inside the host's application context from here; a
// modal dialog's lists are inside it already.
class PanelContext {
 public:
  explicit PanelContext(QWidget* list) {
    // When the context is entered, it lasts until this object goes out of scope, so callers keep a
    // named local alive across the call to Track.
    if (QXADMQtManager::QtManager::IsOnNonModalDialog(list)) context_.emplace();
  }

 private:
  std::optional<internal::ScopedAppContext> context_;
};

// Buttons other than left, middle and right are dropped.
int MouseButtonBits(Qt::MouseButtons b) {
  return ((b & Qt::LeftButton) ? kTrackModLeftButton : 0) | ((b & Qt::MiddleButton) ? kTrackModMiddleButton : 0) |
         ((b & Qt::RightButton) ? kTrackModRightButton : 0);
}

// Keeps the range handler from running again for the range change it makes.
bool gInRangeChange = false;

}  // namespace

// ------------------------------------------------------------------ list base

void QXADM_ListBase::DeleteEntry(QXADM_ListEntryBase* entry) {
  if (!entry) return;
  // Removing a selected row changes the selection; with the widget's signals blocked, its
  // listeners are not told about a deletion made by code.
  const QSignalBlocker quiet(GetWidget());
  delete entry;
}

// An index without an entry yields null, which DeleteEntry ignores.
void QXADM_ListBase::DeleteEntryAt(int index) { DeleteEntry(GetEntry(index)); }

// ------------------------------------------------------------------ entries

// The text is set before the row joins the list: a row that is already in the list announces
// every change of its data to the views, which costs a model signal per row when lists are
// filled with many entries.
QXADM_ListEntry::QXADM_ListEntry(QXADM_ListBox* listBox, const char* text, bool translate)
    : QListWidgetItem(), listBox_(listBox) {
  if (text) SetText(text, translate);
  if (listBox) listBox->addItem(this);
}

QXADM_ListEntry::QXADM_ListEntry(int index, QXADM_ListBox* listBox, const char* text, bool translate)
    : QListWidgetItem(), listBox_(listBox) {
  if (text) SetText(text, translate);
  if (!listBox) return;
  if (index < 0) {
    // A negative index asks for sorted placement. Sorting is switched on for the whole list and
    // stays on after this call. The text must already be set here, since it decides the row's
    // position.
    listBox->setSortingEnabled(true);
    listBox->addItem(this);
  } else {
    listBox->insertItem(index, this);
  }
}

QXADM_ListEntry::~QXADM_ListEntry() { std::free(text_); }

void QXADM_ListEntry::Notify(int kind) {
  if (listBox_) listBox_->Notify(kind);
}

// The drawer passed in belongs to this call: the delegate hands over a copy, and Draw destroys it.
// An override has to do the same.
void QXADM_ListEntry::Draw(IADMDrawer drawer) {
  drawer.DefaultDraw();
  DestroyDrawer(drawer);
}

// The list box code ignores this return value; it asks the tracker whether the event was handled.
bool QXADM_ListEntry::Track(IADMTracker&) { return true; }

// Stores two forms: the display text in the item, and the untouched source string in text_, which
// GetText returns when fromWidget is false.
void QXADM_ListEntry::SetText(const char* text, bool translate) {
  setText(QXADM_Item::MakeDisplayText(text, translate, true));
  // Copied before the old string is freed, so passing the entry's own text_ is fine. Null text
  // leaves text_ null, which GetText reads as empty.
  char* copy = text ? strdup(text) : nullptr;
  std::free(text_);
  text_ = copy;
}

void QXADM_ListEntry::GetText(char* buffer, int size, bool fromWidget) {
  internal::CopyUtf8(fromWidget ? text().toUtf8() : QByteArray(text_ ? text_ : ""), buffer, size);
}

// Writes UTF-16 units and a terminating zero. Just the displayed text is available in this form;
// with fromWidget false the buffer becomes an empty string. The result is 0 on every path, so it
// carries no length.
int QXADM_ListEntry::GetTextW(unsigned short* buffer, int count, bool fromWidget) {
  if (!buffer || count <= 0) return 0;
  if (!fromWidget) {
    buffer[0] = 0;
    return 0;
  }
  const QString s = text();
  // The count includes the terminator: for "Hello" and a count of 4, n is 4, three units are
  // copied and buffer[3] is 0.
  const int n = std::min(count, static_cast<int>(s.size()) + 1);
  for (int i = 0; i < n - 1; ++i) buffer[i] = s.at(i).unicode();
  buffer[n - 1] = 0;
  return 0;
}

void QXADM_ListEntry::SetToolTip(const char* text, bool translate, bool richText) {
  setToolTip(QXADM_Item::MakeDisplayText(text, translate, richText));
}

void QXADM_ListEntry::Select(bool select) {
  QListWidget* list = listWidget();
  if (!list) return;
  // The widget's own signals are blocked, not the selection model's: the view repaints the rows
  // through those, and the dialog hears only the widget's.
  const QSignalBlocker quiet(list);
  setSelected(select);
  // GetActiveEntry returns the current item, so selecting must also move the current item.
  // NoUpdate does that without touching the selection a second time.
  if (select) list->setCurrentItem(this, QItemSelectionModel::NoUpdate);
}

void QXADM_ListEntry::SetFlag(Qt::ItemFlag flag, bool on) { setFlags(on ? flags() | flag : flags() & ~flag); }

void QXADM_ListEntry::ScrollIntoView() {
  if (QListWidget* list = listWidget()) list->scrollToItem(this, QAbstractItemView::EnsureVisible);
}

// Returns -1 for an entry that is in no list.
int QXADM_ListEntry::GetIndex() const {
  QListWidget* list = listWidget();
  return list ? list->row(this) : -1;
}

QXADM_Dialog* QXADM_ListEntry::GetDialog() { return listBox_ ? listBox_->GetDialog() : nullptr; }

void QXADM_ListEntry::Invalidate() {
  if (QListWidget* list = listWidget()) list->viewport()->update(list->visualItemRect(this));
}

// The rectangle is in viewport coordinates and moves with scrolling. An entry outside a list gets
// an all-zero rectangle.
void QXADM_ListEntry::GetBoundsRect(QXADM_Rect& out) {
  QListWidget* list = listWidget();
  out = list ? ToKitRect(list->visualItemRect(this)) : QXADM_Rect{};
}

// Same size as the bounds but with its origin at the row's corner: bounds of {0, 40, 200, 60} give
// {0, 0, 200, 20}.
void QXADM_ListEntry::GetLocalRect(QXADM_Rect& out) {
  QXADM_Rect b;
  GetBoundsRect(b);
  out = {0, 0, b.Width(), b.Height()};
}

void QXADM_ListEntry::LocalToScreenPoint(QXADM_Point& p) {
  QListWidget* list = listWidget();
  // Without a list there is no screen position, and the point is left unchanged.
  if (!list) return;
  const QPoint g = list->viewport()->mapToGlobal(list->visualItemRect(this).topLeft() + QPoint(p.x, p.y));
  p = {g.x(), g.y()};
}

// Converts the top left corner and carries the size over. With the row at (100, 200) on screen,
// {2, 3, 12, 9} becomes {102, 203, 112, 209}.
void QXADM_ListEntry::LocalToScreenRect(QXADM_Rect& r) {
  QXADM_Point p{r.left, r.top};
  LocalToScreenPoint(p);
  r = {p.x, p.y, p.x + r.Width(), p.y + r.Height()};
}

// ------------------------------------------------------------------ delayed selection

namespace internal {

QXADM_DelayedSelectionModel::QXADM_DelayedSelectionModel(QAbstractItemView* view)
    : QItemSelectionModel(view->model(), view) {
  QAbstractItemModel* m = view->model();
  // Queued commands name rows: they must not outlive a change of the model's shape.
  for (const char* signal : {SIGNAL(modelAboutToBeReset()), SIGNAL(layoutAboutToBeChanged()),
                             SIGNAL(rowsAboutToBeInserted(const QModelIndex&, int, int)),
                             SIGNAL(rowsAboutToBeMoved(const QModelIndex&, int, int, const QModelIndex&, int)),
                             SIGNAL(rowsAboutToBeRemoved(const QModelIndex&, int, int)),
                             SIGNAL(columnsAboutToBeInserted(const QModelIndex&, int, int)),
                             SIGNAL(columnsAboutToBeMoved(const QModelIndex&, int, int, const QModelIndex&, int)),
                             SIGNAL(columnsAboutToBeRemoved(const QModelIndex&, int, int))})
    connect(m, signal, this, SLOT(discardPendingCommands()));
}

// Starts the holding period, or restarts it if one is running. The extra 25 ms put its nominal end
// past the double-click interval: an interval of 400 ms gives a timer of 425 ms.
void QXADM_DelayedSelectionModel::beginPendingCommands() {
  if (timerId_) killTimer(timerId_);
  timerId_ = startTimer(QApplication::doubleClickInterval() + 25, Qt::CoarseTimer);
}

// A running timer is what marks the holding period. Commands arriving during it are stored in
// order with their flags; outside it they apply at once.
void QXADM_DelayedSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags flags) {
  if (timerId_) {
    queue_.emplace_back(selection, flags);
    return;
  }
  QItemSelectionModel::select(selection, flags);
}

bool QXADM_DelayedSelectionModel::event(QEvent* e) {
  if (e->type() == QEvent::Timer && timerId_ && static_cast<QTimerEvent*>(e)->timerId() == timerId_)
    commitPendingCommands();
  return QItemSelectionModel::event(e);
}

// Replays the queue as one change. Signals stay blocked during the replay, then a single
// selectionChanged is emitted for the difference between the selections before and after; equal
// selections emit nothing. Because listeners run from here, a plain query such as GetActiveEntry
// can trigger selection handlers.
void QXADM_DelayedSelectionModel::commitPendingCommands() {
  if (!timerId_ && queue_.empty()) return;
  const bool wasBlocked = blockSignals(true);
  const QItemSelection old = selection();
  // The queue is moved out first because discardPendingCommands empties queue_. That call also
  // stops the timer, so handlers that select something during the final signal are not queued.
  auto queue = std::move(queue_);
  discardPendingCommands();
  // Calls the base class directly, as these commands have already been through the queue.
  for (const auto& [sel, flags] : queue) QItemSelectionModel::select(sel, flags);
  const QItemSelection now = selection();
  blockSignals(wasBlocked);
  emitSelectionChanged(now, old);
}

void QXADM_DelayedSelectionModel::discardPendingCommands() {
  if (timerId_) killTimer(timerId_);
  timerId_ = 0;
  queue_.clear();
}

// Stops the holding period first; otherwise the clearing command could itself be queued, and older
// commands could reselect rows afterwards.
void QXADM_DelayedSelectionModel::clear() {
  discardPendingCommands();
  QItemSelectionModel::clear();
}

void QXADM_DelayedSelectionModel::reset() {
  discardPendingCommands();
  QItemSelectionModel::reset();
}

}  // namespace internal

// ------------------------------------------------------------------ entry delegate

namespace internal {

QXADM_ListEntryDelegate::QXADM_ListEntryDelegate(QXADM_ListBox* list) : QItemDelegate(list), list_(list) {}

// The separator's pixel is added on top of the fixed height: an entry height of 20 gives rows of
// 21 with separators.
QSize QXADM_ListEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize s = QItemDelegate::sizeHint(option, index);
  if (list_->FixedEntryHeight() > 0) s.setHeight(list_->FixedEntryHeight());
  if (list_->HasRowSeparators()) s.rheight() += 1;
  return s;
}

void QXADM_ListEntryDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Rows that are not QXADM_ListEntry objects get Qt's stock painting.
  QXADM_ListEntry* entry = list_->EntryFromIndex(index);
  if (!p || !entry) {
    QItemDelegate::paint(p, option, index);
    return;
  }
  p->save();
  p->setRenderHint(QPainter::Antialiasing, true);
  // The entry draws in a rectangle of the row's size at the origin; a separator takes the row's
  // last pixel row.
  p->translate(option.rect.topLeft());
  const QRect bounds(0, 0, option.rect.width(), option.rect.height() - (list_->HasRowSeparators() ? 1 : 0));
  p->setFont(list_->font());
  QStyleOptionViewItem local = option;
  local.rect = bounds;
  // Refers to the local option, whose rectangle starts at the origin to match the translated
  // painter.
  RowDefaultPainter defaults(this, local, index);
  IADMDrawer drawer = CreateDrawerOnPainter(list_, p, bounds, &defaults);
  drawer.SetStateFromStyle(static_cast<int>(option.state));
  {
    internal::ScopedAppContext context;
    // Draw destroys the copy it receives; the original stays owned here and is destroyed after the
    // context has ended.
    entry->Draw(CopyDrawer(drawer));
  }
  DestroyDrawer(drawer);
  // Separators are drawn just on the viewport itself, so a row rendered to another device, such as
  // a pixmap, has none.
  if (list_->HasRowSeparators() && p->device() == list_->viewport()) {
    p->setPen(QXADMQtManager::QtManager::GetControlColor(list_, QXADMQtManager::ColorBorder, list_->isEnabled()));
    // Half a pixel up from the bottom edge is the centre of the last pixel row, which keeps the
    // antialiased line one pixel thick. A row height of 21 puts it at 20.5, just below the 20
    // pixels the entry draws in.
    const qreal y = option.rect.height() - 0.5;
    p->drawLine(QPointF(0, y), QPointF(option.rect.width(), y));
  }
  p->restore();
}

bool QXADM_ListEntryDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) {
  // Qt's own handling, such as toggling a check box, comes first; an event it consumes does not
  // reach the entry.
  if (QItemDelegate::editorEvent(event, model, option, index)) return true;
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
    return false;
  QXADM_ListEntry* entry = list_->EntryFromIndex(index);
  if (!entry) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QRect row = list_->visualRect(index);
  const QPoint at = mouse->pos() - row.topLeft();
  const int action = type == QEvent::MouseButtonPress     ? kTrackMouseDown
                     : type == QEvent::MouseButtonRelease ? kTrackMouseUp
                                                          : kTrackDoubleClick;
  IADMTracker t =
      InitTracker(action, MouseButtonBits(mouse->buttons() | mouse->button()) | TrackerModifierBits(mouse->modifiers()),
                  0, at.x(), at.y());
  const PanelContext context(list_);
  entry->Track(t);
  // True tells the view that the event has been consumed.
  return t.IsHandled();
}

}  // namespace internal

// ------------------------------------------------------------------ list box

QXADM_ListBox::QXADM_ListBox(QXADM_ItemParent* parent, bool multiSelect)
    : QXADM_QMetaObjectProxy(parent, kKindListBox), delayedSelection_(multiSelect) {
  setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  QItemSelectionModel* first = selectionModel();
  // Parented to the list, which owns it. It must be created and installed before any method that
  // uses model_ runs.
  model_ = new internal::QXADM_DelayedSelectionModel(this);
  setSelectionModel(model_);
  // setSelectionModel does not delete the model it replaces.
  if (first) first->deleteLater();
  // The unique connection keeps one selection change from being announced twice if the same
  // connection already exists.
  connect(model_, SIGNAL(selectionChanged(QItemSelection, QItemSelection)), this, SIGNAL(itemSelectionChanged()),
          Qt::UniqueConnection);
  // setItemDelegate takes no ownership; the delegate is freed as a child of the list.
  setItemDelegate(new internal::QXADM_ListEntryDelegate(this));
  SetFontKind(0);
  ensurePolished();
  // Lists on panels do not take the keyboard focus when clicked.
  if (QXADMQtManager::QtManager::IsOnNonModalDialog(this)) setFocusPolicy(Qt::NoFocus);
  // VerticalSliderRangeChanged takes one off the range to hide one pixel, which holds just while
  // the scroll bar counts pixels.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(verticalScrollBar(), SIGNAL(rangeChanged(int, int)), this, SLOT(VerticalSliderRangeChanged(int, int)));
  // The digits are the prefixes that Qt's SIGNAL and SLOT macros put before a signature: 2 for a
  // signal, 1 for a slot.
  ConnectToDialogSlot("2itemSelectionChanged()", "1OnListBoxChanged()", false);
  ConnectToDialogSlot("2itemSelectionChanged()", "1OnListBoxChangedAsync()", true);
  ConnectToDialogSlot("2itemDoubleClicked(QListWidgetItem*)", "1OnListBoxItemDoubleClicked()", false);
}

// Rows are deleted while this object is still complete, so the blockers and model_ are usable and
// no selection signals go out during teardown.
QXADM_ListBox::~QXADM_ListBox() { RemoveAllEntries(); }

QXADM_ListEntry* QXADM_ListBox::GetEntry(int index) { return dynamic_cast<QXADM_ListEntry*>(item(index)); }

QXADM_ListEntry* QXADM_ListBox::EntryFromIndex(const QModelIndex& index) {
  return dynamic_cast<QXADM_ListEntry*>(itemFromIndex(index));
}

QModelIndex QXADM_ListBox::IndexFromEntry(QXADM_ListEntry* entry) const { return indexFromItem(entry); }

// Matches the start of the displayed text and returns the first hit, so "Foo" also finds "Foobar".
// Null text or no match gives null.
QXADM_ListEntry* QXADM_ListBox::FindEntry(const char* text) {
  if (!text) return nullptr;
  const QList<QListWidgetItem*> found = findItems(QString::fromUtf8(text), Qt::MatchStartsWith);
  return found.isEmpty() ? nullptr : dynamic_cast<QXADM_ListEntry*>(found.first());
}

QXADM_ListEntry* QXADM_ListBox::GetActiveEntry() {
  model_->commitPendingCommands();
  // The current item can remain after its selection has been removed, so without a selection there
  // is no active entry.
  return model_->hasSelection() ? dynamic_cast<QXADM_ListEntry*>(currentItem()) : nullptr;
}

int QXADM_ListBox::NumberOfSelectedEntries() {
  model_->commitPendingCommands();
  return static_cast<int>(model_->selectedRows().size());
}

std::vector<QXADM_ListEntry*> QXADM_ListBox::GetSelectedEntries() {
  model_->commitPendingCommands();
  QModelIndexList rows = model_->selectedRows();
  // selectedRows() does not promise row order, so the result is sorted to run from top to bottom.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<QXADM_ListEntry*> out;
  out.reserve(static_cast<size_t>(rows.size()));
  for (const QModelIndex& i : rows)
    if (auto* e = EntryFromIndex(i)) out.push_back(e);
  return out;
}

// Here n counts selected entries in row order, not list rows. Each call rebuilds and sorts the
// whole selection, so loops are better served by GetSelectedEntries.
QXADM_ListEntry* QXADM_ListBox::GetSelectedEntry(int n) {
  if (n < 0) return nullptr;
  const auto all = GetSelectedEntries();
  return static_cast<size_t>(n) < all.size() ? all[static_cast<size_t>(n)] : nullptr;
}

void QXADM_ListBox::SelectByText(const char* text, bool translate) {
  // Committed before the blocker is set: the user's pending selection is still announced, while
  // the change made by this call stays silent.
  model_->commitPendingCommands();
  const QList<QListWidgetItem*> found = findItems(MakeDisplayText(text, translate, false), Qt::MatchStartsWith);
  if (found.isEmpty()) return;
  const QSignalBlocker quiet(this);
  found.first()->setSelected(true);
  setCurrentItem(found.first());
}

void QXADM_ListBox::DeselectAll() {
  // Without this commit the clearing command could be queued behind the user's earlier ones
  // instead of taking effect now.
  model_->commitPendingCommands();
  const QSignalBlocker quiet(this);
  clearSelection();
}

void QXADM_ListBox::RemoveAllEntries() {
  const QSignalBlocker quiet(this);
  // The selection model needs its own blocker, since blocking the list does not silence listeners
  // connected directly to the model.
  const QSignalBlocker quietModel(model_);
  model_->discardPendingCommands();
  // clear() deletes every row through its virtual destructor, in one model reset rather than
  // one removal per row, so that large lists empty quickly.
  clear();
}

void QXADM_ListBox::Invalidate() { viewport()->update(); }

bool QXADM_ListBox::IsMultiSelect() const {
  return selectionMode() != QAbstractItemView::SingleSelection && selectionMode() != QAbstractItemView::NoSelection;
}

void QXADM_ListBox::SetDelayedSelection(bool on) {
  // With the flag off, a mouse press no longer commits. A timer left running would then queue that
  // press's selection instead of applying it.
  model_->commitPendingCommands();
  delayedSelection_ = on;
}

void QXADM_ListBox::SetEntryHeight(int height) {
  entryHeight_ = height;
  // A fixed height makes all rows equally tall, which lets the view avoid measuring each one. Zero
  // or less returns to measured heights.
  setUniformItemSizes(height > 0);
  updateGeometry();
}

// Returns the height without the separator. If none is fixed, the first row is measured and stands
// for the rest; an empty list gives 0.
int QXADM_ListBox::GetEntryHeight() {
  if (entryHeight_ > 0) return entryHeight_;
  if (count() == 0) return 0;
  QStyleOptionViewItem option;
  option.initFrom(this);
  option.font = font();
  const int h = itemDelegate()->sizeHint(option, model()->index(0, 0)).height();
  return rowSeparators_ ? h - 1 : h;
}

void QXADM_ListBox::SetRowSeparators(bool on) {
  rowSeparators_ = on;
  updateGeometry();
}

void QXADM_ListBox::SetBottomOverlap(bool on) {
  bottomOverlap_ = on;
  updateGeometry();
}

// Leaves out the pixel below the last row. Five rows of 20 take 104 pixels plus margins with
// separators, or 99 plus margins with bottom overlap. Zero rows give just the margins.
int QXADM_ListBox::GetHeightForRows(int rows) {
  const QMargins m = contentsMargins();
  int h = m.top() + m.bottom() + rows * GetEntryHeight();
  if (rows > 0) {
    if (rowSeparators_)
      h += rows - 1;
    else if (bottomOverlap_)
      h -= 1;
  }
  return h;
}

// Rounds down to whole rows, agreeing with GetHeightForRows. With separators, entries of 20 and
// margins of 1 above and below, row is 21 and frame is 1; a height of 100 fits 99 / 21 = 4 rows
// and becomes 85. If the row height is unknown, the height is kept.
int QXADM_ListBox::SnapHeightToRows(int width, int height) {
  const int row = GetEntryHeight() + (rowSeparators_ ? 1 : 0);
  const QMargins m = contentsMargins();
  const int frame = m.top() + m.bottom() - (rowSeparators_ ? 1 : 0);
  const int snapped = row > 0 ? frame + row * ((height - frame) / row) : height;
  SetSize(width, snapped);
  return snapped;
}

int QXADM_ListBox::GetContentWidth() {
  const QMargins m = contentsMargins();
  int w = width() - m.left() - m.right();
  // Space for the scroll bar is set aside whenever the policy lets it appear, even if it is hidden
  // now, so the content width does not depend on the number of rows. SetContentWidth adds the same
  // amount back.
  if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
    w -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  return w;
}

void QXADM_ListBox::SetContentWidth(int w) {
  const QMargins m = contentsMargins();
  int extra = m.left() + m.right();
  if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
    extra += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  resize(w + extra, height());
}

void QXADM_ListBox::SizeWidthToContents() { SetContentWidth(sizeHintForColumn(0)); }

// The order matters. Committing ends any earlier holding period, so this press selects at once;
// the new period starts afterwards and holds back the commands that follow, such as those from the
// release.
void QXADM_ListBox::mousePressEvent(QMouseEvent* e) {
  if (delayedSelection_) model_->commitPendingCommands();
  QListWidget::mousePressEvent(e);
  if (delayedSelection_) model_->beginPendingCommands();
}

void QXADM_ListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  // Drops what was queued since the first press and stops the timer, so the rest of the
  // double-click acts on the selection directly.
  model_->discardPendingCommands();
  QListWidget::mouseDoubleClickEvent(e);
}

bool QXADM_ListBox::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    const QPoint at = static_cast<QHelpEvent*>(e)->pos();
    const QModelIndex index = indexAt(at);
    if (QXADM_ListEntry* entry = index.isValid() ? EntryFromIndex(index) : nullptr) {
      const QPoint local = at - visualRect(index).topLeft();
      // A help event carries no modifiers, so the current keyboard state is used.
      IADMTracker t = InitTracker(kTrackToolTip, internal::TrackerModifierBits(QApplication::keyboardModifiers()), 0,
                                  local.x(), local.y());
      const PanelContext context(this);
      entry->Track(t);
      // An entry that handles the event replaces the standard tooltip; otherwise the base class
      // shows the text set with SetToolTip.
      if (t.IsHandled()) return true;
    }
  }
  return QListWidget::viewportEvent(e);
}

// Hides the last row's extra pixel from scrolling. Five rows of 21 in a 104-pixel viewport give a
// range of 0 to 1, which becomes 0 to 0, so the list does not scroll by one pixel.
void QXADM_ListBox::VerticalSliderRangeChanged(int minimum, int maximum) {
  if (gInRangeChange || !(rowSeparators_ || bottomOverlap_) || minimum >= maximum) return;
  gInRangeChange = true;
  // setRange emits rangeChanged again. Without the flag, each nested call would take off another
  // pixel until the range was empty.
  verticalScrollBar()->setRange(minimum, maximum - 1);
  gInRangeChange = false;
}

void QXADM_ListBox::GetLocalRect(QXADM_Rect& out) { out = {0, 0, width(), height()}; }

void QXADM_ListBox::SetLocalSize(const QXADM_Rect& r) { resize(r.right - r.left, r.bottom - r.top); }

void QXADM_ListBox::SetBackgroundColor(int colourId) {
  // A colour that maps to a palette role is set as that role and so follows the palette. Others
  // are written as a fixed colour into this widget's own palette, for all colour groups.
  const QPalette::ColorRole role = ColourRole(colourId, this);
  if (role != QPalette::NoRole) {
    setBackgroundRole(role);
    return;
  }
  QColor c;
  ColourValue(colourId, c, this);
  QPalette p = palette();
  QPalette::ColorRole current = backgroundRole();
  if (current == QPalette::NoRole) current = QPalette::Base;
  p.setBrush(QPalette::All, current, c);
  setPalette(p);
}

// The point and rect are relative to the entry's row, or to the viewport when entry is null. The
// tip stays up while the cursor is inside the bound, which is rect clipped to the row, or the
// whole row without a rect.
void QXADM_ListBox::ShowEntryToolTip(const QXADM_Point& point, const char* text, bool translate, QXADM_ListEntry* entry,
                                     const QXADM_Rect* rect) {
  const QString tip = MakeDisplayText(text, translate, false);
  QRect reference = viewport()->rect();
  if (entry) {
    reference = visualRect(IndexFromEntry(entry));
    // Leaves the separator or overlap pixel out of the row's area.
    if (rowSeparators_ || bottomOverlap_) reference.setBottom(reference.bottom() - 1);
  }
  const QPoint global = viewport()->mapToGlobal(reference.topLeft() + QPoint(point.x, point.y));
  QRect bound;
  if (rect) {
    // The kit's right and bottom are exclusive while QRect's corners are inclusive: {0, 0, 10, 20}
    // becomes corners (0, 0) and (9, 19), still 10 by 20.
    bound = QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1))
                .translated(reference.topLeft())
                .intersected(reference);
  } else if (entry) {
    bound = reference;
  }
  if (!bound.isEmpty())
    QToolTip::showText(global, tip, viewport(), bound);
  else
    QToolTip::showText(global, tip, viewport());
}

void QXADM_ListBox::HideToolTip() { QToolTip::hideText(); }

QItemSelectionModel::SelectionFlags QXADM_ListBox::selectionCommand(const QModelIndex& index,
                                                                    const QEvent* event) const {
  // Moving the mouse with a button held does not extend the selection unless drag and drop is
  // enabled. The event may be null, for instance when the current item is changed by code.
  if (event && event->type() == QEvent::MouseMove && dragDropMode() == QAbstractItemView::NoDragDrop)
    return QItemSelectionModel::NoUpdate;
  return QListWidget::selectionCommand(index, event);
}

}  // namespace qQXADM

/*
 * Turns the document's ink list into table rows, filters them and paints them with one delegate
 * per column. A refill reads names and colours into row objects, the proxy hides rows without a
 * document ink until told otherwise, and the widget reports the selected row as a tagged
 * reference. The view works in the proxy's row numbers while the model's Row takes source row
 * numbers, so each crossing goes through mapToSource or mapFromSource. Ink-book membership is
 * looked up by colour name through the services and cached in the row.
 */
#include "DocumentInkList.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "BestMatchSelector.h"
#include "CMYKColorWidget.h"
#include "Pictures.h"
#include "DocumentInks.h"

namespace HuemillQt {

namespace {

// Column 0: the colour patch and the name, on the highlight when selected.
class ColorPatchAndNameDelegate : public QStyledItemDelegate {
 public:
  // Model and filter are borrowed, not owned. Both have to outlive the delegate, since each paint
  // and size request goes through them.
  ColorPatchAndNameDelegate(const DocumentInkListModel* model, const QSortFilterProxyModel* filter, bool wide,
                            QObject* parent)
      : QStyledItemDelegate(parent), model_(model), filter_(filter), wide_(wide) {}
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const override {
    const bool selected = o.state & QStyle::State_Selected;
    p->fillRect(o.rect, selected ? o.palette.highlight() : o.palette.base());
    const InkModel* r = model_->Row(filter_->mapToSource(index).row());
    if (!r) return;
    const double* rgb = r->GetColor().rgb;
    DrawColorPatchAndName(*p, o.font, QPoint(1, o.rect.top() + 1), QString::fromStdString(r->GetName()), rgb[0], rgb[1],
                          rgb[2], selected, o.palette);
  }
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& index) const override {
    const InkModel* r = model_->Row(filter_->mapToSource(index).row());
    const QFontMetrics m(o.font);
    QSize size = ColorPatchAndNameSize(m, QString::fromStdString(r ? r->GetName() : std::string()));
    // The wide list is as wide as a long book colour name, whatever its own names.
    if (wide_) size.setWidth(m.boundingRect(QStringLiteral("VELMORA Polytinta Magenta C")).width());
    // paint starts one pixel in from the top, so the size gets two pixels more than the patch and
    // name need.
    return size + QSize(2, 2);
  }

 private:
  const DocumentInkListModel* model_;
  const QSortFilterProxyModel* filter_;
  bool wide_;
};

// Column 1: the picture of the ink book a colour comes from, a cloud library's or a local
// book's, at the cell's right edge.
class InkInInkBookIndicatorDelegate : public QStyledItemDelegate {
 public:
  // Both pictures are fetched once here, so that painting a cell only picks one of them.
  InkInInkBookIndicatorDelegate(const DocumentInkListModel* model, const QSortFilterProxyModel* filter, QObject* parent)
      : QStyledItemDelegate(parent),
        model_(model),
        filter_(filter),
        book_(BookPixmap(false)),
        live_(BookPixmap(true)) {}
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const override {
    const bool selected = o.state & QStyle::State_Selected;
    p->fillRect(o.rect, selected ? o.palette.highlight() : o.palette.base());
    const InkModel* r = model_->Row(filter_->mapToSource(index).row());
    if (!r || !r->IsInInkBook(model_->Services())) return;
    const QPixmap& image = r->IsInLiveInkBook(model_->Services()) ? live_ : book_;
    // QRect::right() is the last pixel inside the cell, so one pixel stays free on the right. In a
    // cell from x 0 to 29 a 16 pixel picture starts at 13 and ends at 28. In a 20 pixel high cell
    // it sits 2 pixels below the top.
    p->drawPixmap(o.rect.right() - image.width(), o.rect.top() + (o.rect.height() - image.height()) / 2, image);
  }
  // The same size for each row, with or without a picture, so measuring the column needs no
  // ink-book lookup.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return book_.size(); }

 private:
  const DocumentInkListModel* model_;
  const QSortFilterProxyModel* filter_;
  QPixmap book_, live_;
};

}  // namespace

int DocumentInkListModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int DocumentInkListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

// Null for a row out of range. An invalid index has row -1, so callers may pass the row of a
// mapped index unchecked, as long as they test the result.
const InkModel* DocumentInkListModel::Row(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)].get() : nullptr;
}

QVariant DocumentInkListModel::data(const QModelIndex& index, int role) const {
  const InkModel* r = Row(index.row());
  if (!r) return {};
  // The name is the row's text (the delegate paints it): a scripted user finds rows by it.
  if (index.column() == 0 && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
    return QString::fromStdString(r->GetName());
  if (index.column() == 1 && role == Qt::ToolTipRole && r->IsInInkBook(services_))
    return r->IsInLiveInkBook(services_) ? Translate("VELMORALIVE") : Translate("HUEMILL");
  return {};
}

namespace {

// The book index of a colour name's ink book, -1 when it comes from none.
int BookOfColorName(HuemillInterface* services, const std::string& name) {
  // The lookup takes two steps, from the colour name to the book's name and from there to its
  // index. Callers test for 0 or more, so a negative answer from FindInkBook counts as no book
  // too.
  if (!services || !services->IsAvailable()) return -1;
  std::string book, colour;
  services->FindBookOfColor(name, book, colour);
  return book.empty() ? -1 : services->FindInkBook(book);
}

DocumentInkListInterface& InkList() { return CurrentDocumentInkList(); }

}  // namespace

bool IsColorNameInInkBook(HuemillInterface* services, const std::string& name) {
  return BookOfColorName(services, name) >= 0;
}

bool IsColorNameInLiveInkBook(HuemillInterface* services, const std::string& name) {
  const int book = BookOfColorName(services, name);
  // An index of 0 or more is only returned when services is set, so the pointer needs no test of
  // its own here.
  return book >= 0 && services->IsLiveInkBook(book);
}

bool InkModel::IsInInkBook(HuemillInterface* services) const {
  // Only the first call looks at the services. A "no" given while they are unavailable stays until
  // a refill makes a new row object.
  if (inBook_ < 0) inBook_ = IsColorNameInInkBook(services, GetName()) ? 1 : 0;
  return inBook_ == 1;
}

bool InkModel::IsInLiveInkBook(HuemillInterface* services) const {
  if (inLiveBook_ < 0) inLiveBook_ = IsColorNameInLiveInkBook(services, GetName()) ? 1 : 0;
  return inLiveBook_ == 1;
}

// A row shows the colour the ink list gives, also when it cannot read one: the list then leaves
// black, which the row keeps.
DocumentInkModel::DocumentInkModel(DocumentInkListInterface& list, InkRef ink) : ink_(ToDocumentInkStruct(ink)) {
  list.GetInkName(ink, name_);
  list.GetInkColor(ink, colour_);
}

RepositoryInkModel::RepositoryInkModel(DocumentInkListInterface& list, ColorEntry entry)
    : entry_(ToRepositoryInkStruct(entry)) {
  list.GetEntryName(entry, name_);
  list.GetEntryColor(entry, colour_);
}

void DocumentInkListModel::Refill() { RefillDocumentInkListModel(*this); }

// Destroys the old row objects, so a pointer obtained earlier from Row must not be used after this
// call.
void RefillDocumentInkListModel(DocumentInkListModel& model) {
  auto& rows = model.rows_;
  // Qt expects the last row not to lie before the first. With no rows the range would be 0 to -1,
  // hence the test; the return on empty entries below avoids the same range for the insertion.
  if (!rows.empty()) {
    model.beginRemoveRows(QModelIndex(), 0, static_cast<int>(rows.size()) - 1);
    rows.clear();
    model.endRemoveRows();
  }
  DocumentInkListInterface& list = InkList();
  std::vector<InkRef> used;
  list.GetUsedInks(used);
  std::vector<ColorEntry> entries;
  list.GetColorEntries(entries);
  if (entries.empty()) return;
  // Of two document inks with one name the later one stands for it.
  std::map<std::string, InkRef> inks;
  for (InkRef ink : used) {
    std::string name;
    list.GetInkName(ink, name);
    inks[name] = ink;
  }
  // The number of rows announced here has to match what the loop adds. Both of its branches push
  // exactly one row per entry.
  model.beginInsertRows(QModelIndex(), 0, static_cast<int>(entries.size()) - 1);
  for (ColorEntry entry : entries) {
    std::string name;
    list.GetEntryName(entry, name);
    auto it = inks.find(name);
    // The first entry of a name takes the ink and a later one of that name becomes a bare entry.
    // With entries A, B, B and one ink B, the rows are entry A, ink B, entry B. An ink whose name
    // matches no entry gets no row.
    if (it != inks.end()) {
      rows.push_back(std::make_unique<DocumentInkModel>(list, it->second));
      inks.erase(it);  // one row per document ink
    } else {
      rows.push_back(std::make_unique<RepositoryInkModel>(list, entry));
    }
  }
  model.endInsertRows();
}

void UnusedInkFilter::SetShowUnused(bool on) {
  if (on == showUnused_) return;
  showUnused_ = on;
  // Makes the proxy ask filterAcceptsRow again, which adds or removes rows in the view without
  // touching the source model.
  invalidateFilter();
}

bool UnusedInkFilter::filterAcceptsRow(int row, const QModelIndex&) const {
  // The cast is unchecked, so the source model of this filter has to be a DocumentInkListModel.
  const auto* m = static_cast<const DocumentInkListModel*>(sourceModel());
  const InkModel* r = m ? m->Row(row) : nullptr;
  return r && (showUnused_ || r->IsDocumentInk());
}

DocumentInkList::DocumentInkList(QWidget* parent, const QString& preselect, bool wide, HuemillInterface* services)
    : QWidget(parent) {
  table_ = new QTableView(this);
  model_ = new DocumentInkListModel(services, this);
  // The first fill happens before anything listens to the model, so the row heights are set
  // explicitly further down.
  model_->Refill();
  filter_ = new UnusedInkFilter(this);
  filter_->setSourceModel(model_);
  table_->setModel(filter_);
  table_->horizontalHeader()->hide();
  table_->verticalHeader()->hide();
  table_->setShowGrid(false);
  // A view does not take ownership of its delegates; the table as their parent deletes them.
  table_->setItemDelegateForColumn(0, new ColorPatchAndNameDelegate(model_, filter_, wide, table_));
  table_->setItemDelegateForColumn(1, new InkInInkBookIndicatorDelegate(model_, filter_, table_));
  // Measures the picture column through its delegate, so it follows the delegate's installation.
  // The Fixed mode set below then keeps that width while column 0 takes the rest.
  table_->resizeColumnToContents(1);
  table_->resizeRowsToContents();
  table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setMinimumWidth(180);
  // Runs before selectionChanged is connected, so a preselected row does not emit
  // SelectionChanged. If the filter hides the wanted row, its mapped index is invalid and nothing
  // is selected.
  if (!preselect.isEmpty()) {
    const std::string wanted = preselect.toStdString();
    for (int i = 0; i < model_->rowCount(); ++i)
      if (model_->Row(i)->GetName() == wanted) {
        const QModelIndex shown = filter_->mapFromSource(model_->index(i, 0));
        if (shown.isValid()) table_->selectRow(shown.row());
        break;  // the first row of that name, shown or not
      }
  }
  hideUnused_ = new QCheckBox(Translate("HIDE UNUSED INKS", "HuemillQtVelmoraLive"), this);
  hideUnused_->setObjectName(QStringLiteral("hideUnused"));
  // Matches the filter's initial state, which hides unused inks. The slot is connected later and
  // need not run for this.
  hideUnused_->setChecked(true);
  hideUnused_->hide();
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(table_, 1);
  v->addWidget(hideUnused_);
  connect(hideUnused_, &QCheckBox::stateChanged, this, [this](int s) { ShowUnusedInksStateChanged(s); });
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { ListSelectionChanged(); });
  // Rows arrive after a refill and also when the filter starts to show unused inks; both need
  // their heights fitted to the delegates.
  connect(filter_, &QAbstractItemModel::rowsInserted, table_, &QTableView::resizeRowsToContents);
}

void DocumentInkList::ShowUnusedInksStateChanged(int inState) { filter_->SetShowUnused(inState != Qt::Checked); }

std::optional<DocumentInkSelection> DocumentInkList::GetSelectedInk() const {
  QItemSelectionModel* s = table_->selectionModel();
  if (!s || !s->hasSelection()) return std::nullopt;
  // Selecting a row selects its cells in both columns. Any of them will do, because only the row
  // number is used.
  const QModelIndexList rows = s->selectedIndexes();
  if (rows.isEmpty()) return std::nullopt;
  const InkModel* r = model_->Row(filter_->mapToSource(rows.first()).row());
  if (!r) return std::nullopt;
  DocumentInkSelection selected{r->IsDocumentInk() ? 0 : 1, r->GetName()};
  // Just the reference that belongs to the row's kind is filled in; the other keeps its default
  // value.
  if (const auto* ink = dynamic_cast<const DocumentInkModel*>(r)) selected.ink = ink->GetInk();
  if (const auto* entry = dynamic_cast<const RepositoryInkModel*>(r)) selected.entry = entry->GetEntry();
  return selected;
}

void DocumentInkList::SelectFirstRow() {
  // Counts the proxy's rows, so row 0 is the first one shown, not the first one in the model.
  if (filter_->rowCount() > 0) table_->selectRow(0);
}

void DocumentInkList::SetIndicatorColumnVisible(bool on) { table_->setColumnHidden(1, !on); }
void DocumentInkList::SetHideUnusedCheckBoxVisible(bool on) { hideUnused_->setVisible(on); }
// The old rows are removed from the model, so the selection goes with them and has to be set again
// if it is wanted.
void DocumentInkList::Refresh() { model_->Refill(); }

std::vector<std::string> DocumentInkList::ShownNames() const {
  std::vector<std::string> names;
  // Walks the proxy, which leaves out the rows hidden as unused.
  for (int i = 0; i < filter_->rowCount(); ++i)
    if (const InkModel* r = model_->Row(filter_->mapToSource(filter_->index(i, 0)).row()))
      names.push_back(r->GetName());
  return names;
}

std::string GetSelectionName(const DocumentInkSelection& s) { return s.name; }

}  // namespace HuemillQt

/*
 * Searches an ink book for the inks nearest to a source colour, lists them and compares the
 * selected one with the source. The source is kept in lab_; setting it, or changing either combo
 * box, makes the model ask the services again and replace its rows. The model then emits
 * dataChanged, on which the page selects row 0. That selection fills the new half of the compare
 * widget and emits SelectionChanged, after which GetSelectedMatch answers the ink.
 */
#include "BestMatchSelector.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTableView>
#include <algorithm>

#include "AddColorFromLibraryDialog.h"
#include "CMYKColorWidget.h"
#include "DocumentInks.h"
#include "Pictures.h"

namespace HuemillQt {

namespace {

// A name begins 25 - 18 = 7 pixels after its square. kMatchCount is the number asked of the
// search; the list takes as many rows as come back.
constexpr int kPatch = 18, kTextOffset = 25, kMatchCount = 10;

// The delegates below do not call the base class's paint, so the cell's background, highlighted or
// plain, has to be laid down here before they draw on it.
void FillCell(QPainter* p, const QStyleOptionViewItem& option) {
  const bool selected = option.state & QStyle::State_Selected;
  p->fillRect(option.rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
}

class dEDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    p->save();
    FillCell(p, option);
    const bool selected = option.state & QStyle::State_Selected;
    p->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics fm(option.font);
    p->setFont(option.font);
    // The baseline centres the line in the row: a row 20 high with a font of height 14 and ascent
    // 11 gives 3 + 11 + 1 = 15 pixels below the row's top.
    p->drawText(option.rect.left() + 1, option.rect.top() + (option.rect.height() - fm.height()) / 2 + fm.ascent() + 1,
                index.data(Qt::DisplayRole).toString());
    p->restore();
  }
};

// Takes name and colour from the BestMatch itself, since the model's data() gives nothing for
// column 1. index.row() is used directly as a row of model_, so the view must show that model
// without a sorting or filtering proxy in between.
class ColorPatchAndNameDelegate : public QStyledItemDelegate {
 public:
  ColorPatchAndNameDelegate(QObject* parent, const BestMatchesModel* model)
      : QStyledItemDelegate(parent), model_(model) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const BestMatch* m = model_->Match(index.row());
    if (!m) return;
    p->save();
    FillCell(p, option);
    p->restore();
    DrawColorPatchAndName(*p, option.font, option.rect.topLeft() + QPoint(1, 1), m->name, m->rgb[0], m->rgb[1],
                          m->rgb[2], option.state & QStyle::State_Selected, option.palette);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const BestMatch* m = model_->Match(index.row());
    // The 2 extra pixels each way make up for the 1-pixel offset that paint() gives the patch and
    // name, and leave the same on the far side.
    return ColorPatchAndNameSize(QFontMetrics(option.font), m ? m->name : QString()) + QSize(2, 2);
  }

 private:
  const BestMatchesModel* model_;
};

}  // namespace

// Used by the match list and by ColorPatchAndNameWidget, so patch and name keep the same places in
// both. The background is left to the caller, and the painter's state is put back at the end.
void DrawColorPatchAndName(QPainter& painter, const QFont& font, const QPoint& topLeft, const QString& text, double red,
                           double green, double blue, bool selected, const QPalette& palette) {
  painter.save();
  const QFontMetrics fm(font);
  const QRect bounds = fm.boundingRect(text);
  // The taller of text and square sets the height, and the other is centred in it. With text and
  // font 14 high, h is 18: the square starts at the top, and the baseline lies (18 - 14) / 2 = 2
  // pixels plus the ascent below it.
  const int h = std::max(bounds.height(), kPatch);
  const QRect square(topLeft.x(), topLeft.y() + (h - kPatch) / 2, kPatch, kPatch);
  painter.setPen(Qt::NoPen);
  // Values outside 0 to 1 would make an invalid QColor, hence the clamp. The cast cuts off the
  // fraction, so 0.5 becomes 127.
  auto c = [](double v) { return int(std::clamp(v, 0.0, 1.0) * 255); };
  painter.fillRect(square, QColor(c(red), c(green), c(blue)));
  painter.setPen(QColor(Qt::black));
  // drawRect also fills with the current brush; one left on the caller's painter would cover the
  // colour just painted.
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(square);
  painter.setFont(font);
  painter.setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  painter.drawText(topLeft.x() + kTextOffset, topLeft.y() + fm.ascent() + (h - fm.height()) / 2, text);
  painter.restore();
}

// Has to agree with where DrawColorPatchAndName puts things. A name 60 pixels wide in a font 14
// high needs 85 by 18.
QSize ColorPatchAndNameSize(const QFontMetrics& metrics, const QString& text) {
  return QSize(metrics.horizontalAdvance(text) + kTextOffset, std::max(metrics.height(), kPatch));
}

// ---- the model

int BestMatchesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(matches_.size()); }
// A table's cells have no children, so a valid parent answers 0 here and in rowCount.
int BestMatchesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

// The pointer reaches into matches_ and holds only until the next fill or clear, so use it at once
// and do not keep it. A row outside the list, such as the -1 of an invalid index, gives null.
const BestMatch* BestMatchesModel::Match(int row) const {
  return row >= 0 && row < int(matches_.size()) ? &matches_[std::size_t(row)] : nullptr;
}

QVariant BestMatchesModel::data(const QModelIndex& index, int role) const {
  const BestMatch* m = Match(index.row());
  if (!m || role != Qt::DisplayRole) return QVariant();
  if (index.column() == 0) return QString::number(m->dE, 'f', 2);
  return QVariant();
}

QVariant BestMatchesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  if (section == 0) return QStringLiteral("dE");
  if (section == 1) return Translate("INK NAME");
  return QVariant();
}

// Replaces the rows with the search's answer, in the order it came. The new rows are built aside,
// so matches_ keeps its old content until the views have been told. Without services, or when the
// search fails, the list is emptied.
void BestMatchesModel::FillBestMatches(int book, double l, double a, double b, int method) {
  std::vector<InkHandle> inks;
  std::vector<double> distances;
  if (!services_ || !services_->FindClosestInks(book, l, a, b, method, kMatchCount, inks, distances)) {
    ClearBestMatches();
    return;
  }
  std::vector<BestMatch> rows;
  // Stops at the end of the shorter list, so neither is read past its end.
  for (std::size_t i = 0; i < inks.size() && i < distances.size(); ++i) {
    BestMatch m;
    m.dE = distances[i];
    m.name = QString::fromStdString(services_->GetInkDisplayName(inks[i]));
    const InkColorRecord rec = services_->GetInkColorRecord(inks[i]);
    // An ink without a valid RGB value gets a white patch.
    for (int k = 0; k < 3; ++k) m.rgb[k] = rec.rgbValid ? rec.rgb[k] : 1.0;
    m.handle = inks[i];
    rows.push_back(m);
  }
  // Only the difference in length is announced as removed or inserted: going from 10 rows to 4
  // removes rows 4 to 9, and going back inserts them. Qt wants the begin call before the data
  // changes and the end call after it, so the swap stands between them. With equal lengths neither
  // pair runs, and dataChanged alone tells the views.
  const int had = int(matches_.size()), has = int(rows.size());
  if (has < had) beginRemoveRows(QModelIndex(), has, had - 1);
  if (has > had) beginInsertRows(QModelIndex(), had, has - 1);
  matches_.swap(rows);
  if (has < had) endRemoveRows();
  if (has > had) endInsertRows();
  // The change is announced once the rows are in place, so that its listeners (which select
  // row 0) never act inside an insertion or removal.
  if (has > 0) emit dataChanged(index(0, 0), index(has - 1, 1));
}

void BestMatchesModel::ClearBestMatches() {
  // An empty list would hand beginRemoveRows the range 0 to -1, which Qt does not accept.
  if (matches_.empty()) return;
  beginRemoveRows(QModelIndex(), 0, int(matches_.size()) - 1);
  matches_.clear();
  endRemoveRows();
}

// ---- the compare widget

ColorCompareWidget::ColorCompareWidget(QWidget* parent) : QWidget(parent) {
  // The fixed policy makes layouts keep the widget at its sizeHint, which suits the fixed pixel
  // sizes in paintEvent.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  const QFontMetrics fm(font());
  const int w =
      std::max(fm.boundingRect(Translate("PATCH/NEW")).width(), fm.boundingRect(Translate("PATCH/CURRENT")).width());
  // The wider caption ends 5 pixels before the patches and so begins at about the widget's left
  // edge.
  origin_ = QPoint(w + 5, 5);
}

QSize ColorCompareWidget::sizeHint() const {
  // Computed once for the life of the process, so every compare widget is drawn alike.
  static const QSize hint = [this] {
    const QFontMetrics fm(font());
    const int w =
        std::max(fm.boundingRect(Translate("PATCH/NEW")).width(), fm.boundingRect(Translate("PATCH/CURRENT")).width());
    // The height of 100 is two patches of 45 with 5 pixels above and 5 below.
    return QSize(w + fm.horizontalAdvance(QStringLiteral("dE 555.555")) + 100, 100);
  }();
  return hint;
}

namespace {
std::array<int, 3> ToInts(const double rgb[3]) {
  auto c = [](double v) { return int(std::clamp(v, 0.0, 1.0) * 255); };
  return {c(rgb[0]), c(rgb[1]), c(rgb[2])};
}
}  // namespace

void ColorCompareWidget::SetCurrentColor(const double rgb[3]) {
  current_ = ToInts(rgb);
  update();
}
void ColorCompareWidget::SetNewColor(const double rgb[3]) {
  newColour_ = ToInts(rgb);
  update();
}
// Having no colour is a state of its own, distinct from black: paintEvent crosses out that half.
void ColorCompareWidget::ClearCurrentColor() {
  current_.reset();
  update();
}
void ColorCompareWidget::ClearNewColor() {
  newColour_.reset();
  update();
}
void ColorCompareWidget::SetDeltaE(double dE) {
  dE_ = dE;
  update();
}

void ColorCompareWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int ox = origin_.x(), oy = origin_.y();
  p.setPen(palette().color(QPalette::WindowText));
  auto patch = [&](const std::optional<std::array<int, 3>>& c, int top) {
    const QRect r(ox, top, 90, 45);
    if (c) {
      p.fillRect(r, QColor((*c)[0], (*c)[1], (*c)[2]));
    } else {
      p.drawLine(ox, top, ox + 90, top + 45);
      p.drawLine(ox, top + 45, ox + 90, top);
    }
  };
  patch(newColour_, oy);
  patch(current_, oy + 45);
  p.setBrush(Qt::NoBrush);
  // One frame surrounds both halves and no line parts them, so the two colours touch.
  p.drawRect(ox, oy, 90, 90);
  const QFontMetrics fm(font());
  const QString upper = Translate("PATCH/NEW"), lower = Translate("PATCH/CURRENT");
  // Centres the caption in its half: with ascent 11 and height 14 the baseline is 5 + 11 + 15 =
  // 31, and the lower one is 76.
  const int base = oy + fm.ascent() + (45 - fm.height()) / 2;
  p.drawText(ox - fm.horizontalAdvance(upper) - 5, base, upper);
  p.drawText(ox - fm.horizontalAdvance(lower) - 5, base + 45, lower);
  QString dE = QStringLiteral("dE ");
  // dE_ keeps its last value when a colour is cleared, so the number appears only while both
  // colours are set.
  if (current_ && newColour_) dE += QString::number(dE_, 'f', 2);
  p.drawText(ox + 100, base, dE);
}

// ---- the page

BestMatchSelector::BestMatchSelector(QWidget* parent, HuemillInterface* services)
    : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("bestMatch"));
  const std::string preferred = ReadRootText("PreferredVornInkBook");
  books_ = new ExtraQt::ComboBox(this);
  books_->setObjectName(QStringLiteral("matchBook"));
  const int n = services_ ? services_->CountInkBooks() : 0;
  int current = -1, lastSeparator = -1;
  for (int i = 0; i < n; ++i) {
    const std::string name = services_->GetInkBookDisplayName(i);
    if (name.empty()) {
      // A run of nameless books gives one separator; none after the last book or before book 0.
      if (i != n - 1 && i != lastSeparator + 1) {
        books_->insertSeparator(books_->count());
        lastSeparator = i;
      }
      continue;
    }
    // The book's index travels as item data because combo positions can differ from it. With book
    // A, two nameless books and book B, B stands at position 2 but carries index 3. The preference
    // is compared with GetInkBookName, not with the name shown.
    books_->addItem(BookIcon(services_->IsLiveInkBook(i)), QString::fromStdString(name), i);
    if (current < 0 && !preferred.empty() && services_->GetInkBookName(i) == preferred) current = books_->count() - 1;
  }
  if (current < 0) current = books_->findData(books_->count() > 0 ? books_->itemData(0) : QVariant());
  if (current >= 0) books_->setCurrentIndex(current);
  formulas_ = new ExtraQt::ComboBox(this);
  formulas_->setObjectName(QStringLiteral("formula"));
  if (services_)
    for (const std::string& name : services_->GetDeltaEMethodNames()) formulas_->addItem(QString::fromStdString(name));
  if (formulas_->count()) formulas_->setCurrentIndex(0);
  model_ = new BestMatchesModel(this, services_);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("matches"));
  table_->setModel(model_);
  // This must follow setModel: the header has a section 1 only once a model with two columns is
  // set.
  table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  table_->horizontalHeader()->setHighlightSections(false);
  table_->verticalHeader()->hide();
  table_->setShowGrid(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The view does not take ownership of a column's delegate; the parent given here deletes both.
  table_->setItemDelegateForColumn(0, new dEDelegate(table_));
  table_->setItemDelegateForColumn(1, new ColorPatchAndNameDelegate(table_, model_));
  compare_ = new ColorCompareWidget(this);
  compare_->setObjectName(QStringLiteral("compare"));
  auto* grid = new QGridLayout(this);
  grid->setColumnStretch(1, 1);
  grid->addWidget(new QLabel(Translate("INK BOOK:", "HuemillQtVelmoraLive"), this), 0, 0, Qt::AlignRight);
  grid->addWidget(books_, 0, 1, Qt::AlignLeft);
  grid->addWidget(new QLabel(Translate("DE FORMULA:"), this), 1, 0, Qt::AlignRight);
  grid->addWidget(formulas_, 1, 1, Qt::AlignLeft);
  grid->addWidget(table_, 2, 0, 1, 2);
  grid->addWidget(compare_, 3, 0, 1, 2, Qt::AlignHCenter);
  // Connected after the boxes are filled and set, so building the page starts no search.
  connect(books_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &BestMatchSelector::MatchListNeedsUpdating);
  connect(formulas_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &BestMatchSelector::MatchListNeedsUpdating);
  // setModel gives the view a new selection model, so this has to come after it. Setting another
  // model later would leave the connection on the old one.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &BestMatchSelector::ListSelectionChanged);
  connect(model_, &QAbstractItemModel::dataChanged, this, &BestMatchSelector::ModelDataChanged);
  connect(model_, &QAbstractItemModel::rowsInserted, table_, &QTableView::resizeRowsToContents);
}

int BestMatchSelector::CurrentBook() const {
  const QVariant v = books_->currentData();
  return v.isValid() ? v.toInt() : -1;
}

void BestMatchSelector::SetSourceInk(const std::string& ink) {
  double lab[3], rgb[3];
  if (!GetInkLab(ink, lab)) {
    ClearSourceInk();
    return;
  }
  GetColourRGB(ink, rgb);
  SetSourceColour(lab, rgb);
}

// Keeps the colour before searching, so that a later change of book or formula can repeat the
// search. With no formula to choose the combo box's index is -1, which std::max turns into method
// 0.
void BestMatchSelector::SetSourceColour(const double lab[3], const double rgb[3]) {
  lab_ = std::array<double, 3>{lab[0], lab[1], lab[2]};
  model_->FillBestMatches(CurrentBook(), lab[0], lab[1], lab[2], std::max(0, formulas_->currentIndex()));
  // The model emits dataChanged only when it has rows, so after an empty answer the comparison is
  // refreshed from here.
  if (model_->rowCount() == 0) UpdateCompare();
  table_->resizeRowsToContents();
  compare_->SetCurrentColor(rgb);
}

void BestMatchSelector::ClearSourceInk() {
  // With lab_ empty, changes in the combo boxes do nothing until a source is set again.
  lab_.reset();
  model_->ClearBestMatches();
  compare_->ClearCurrentColor();
  UpdateCompare();
}

void BestMatchSelector::MatchListNeedsUpdating() {
  if (!lab_) return;
  model_->FillBestMatches(CurrentBook(), (*lab_)[0], (*lab_)[1], (*lab_)[2], std::max(0, formulas_->currentIndex()));
  if (model_->rowCount() == 0) UpdateCompare();
}

void BestMatchSelector::ModelDataChanged() {
  if (model_->rowCount() > 0) {
    // Row 0 may be selected already while its content is new. Clearing first makes selecting it a
    // real change, so that ListSelectionChanged runs and the comparison takes the new match.
    table_->clearSelection();
    table_->selectRow(0);
    if (table_->isVisible()) table_->resizeRowsToContents();
  } else {
    UpdateCompare();
  }
}

void BestMatchSelector::ListSelectionChanged() {
  // The comparison comes first, so a listener of SelectionChanged finds it up to date.
  UpdateCompare();
  emit SelectionChanged();
}

// Returns a copy of the handle, which unlike the pointer from Match does not depend on the row
// staying in the list.
std::optional<InkHandle> BestMatchSelector::GetSelectedMatch() const {
  const QModelIndexList rows = table_->selectionModel() ? table_->selectionModel()->selectedRows() : QModelIndexList();
  if (rows.isEmpty()) return std::nullopt;
  const BestMatch* m = model_->Match(rows.first().row());
  return m ? std::optional<InkHandle>(m->handle) : std::nullopt;
}

void BestMatchSelector::UpdateCompare() {
  const QModelIndexList rows = table_->selectionModel() ? table_->selectionModel()->selectedRows() : QModelIndexList();
  const BestMatch* m = rows.isEmpty() ? nullptr : model_->Match(rows.first().row());
  if (m) {
    compare_->SetNewColor(m->rgb);
    compare_->SetDeltaE(m->dE);
  } else {
    compare_->ClearNewColor();
  }
  compare_->update();
}

}  // namespace HuemillQt

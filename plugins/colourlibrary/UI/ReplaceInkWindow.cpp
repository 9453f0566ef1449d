#include "ReplaceInkWindow.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "CMYKColorWidget.h"
#include "DocumentInks.h"

namespace HuemillQt {

namespace {

constexpr int kMatchCount = 10;

QListWidget* NewList(QWidget* parent, const char* name) {
  auto* list = new QListWidget(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

// Book colours carry their handle as item data.
QVariant HandleData(const InkHandle& h) { return QVariantList{h.book, h.page, h.column, h.row}; }

}  // namespace

ReplaceInkWindow::ReplaceInkWindow(QWidget* parent, const char* inkName, int option, HuemillInterface* services)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      services_(services && services->IsAvailable() ? services : nullptr) {
  setObjectName(QStringLiteral("ReplaceColor"));
  setWindowTitle(Translate("TITLE/REPLACE INK", "HuemillQtVelmoraLive"));
  setSizeGripEnabled(true);
  // The source: the inks of the document ink list (the rows without one stay hidden).
  source_ = new DocumentInkList(this, QString::fromUtf8(inkName ? inkName : ""), true, services_);
  source_->setObjectName(QStringLiteral("source"));
  details_ = new DocumentInkDetailsWidgetVelmoraLive(this, services_);
  details_->setObjectName(QStringLiteral("details"));
  status_ = new VelmoraLIVEStatusWidget(services_, this);
  status_->setObjectName(QStringLiteral("status"));
  mode_ = new ExtraQt::ComboBox(this);
  mode_->setObjectName(QStringLiteral("mode"));
  mode_->addItem(QIcon(), Translate("A DOCUMENT INK", "HuemillQtVelmoraLive"), kReplaceByDocumentInk);
  mode_->addItem(Translate("CMYK COLOR"), kReplaceByCMYK);
  if (services_) {
    mode_->addItem(Translate("FIND BEST MATCH"), kReplaceByBestMatch);
    mode_->addItem(Translate("INK BOOK COLOR", "HuemillQtVelmoraLive"), kReplaceByBookColor);
  }
  // The pages of the modes in a box frame.
  auto* frame = new QFrame(this);
  frame->setFrameStyle(QFrame::Box);
  frame->setLineWidth(1);
  pages_ = new QStackedWidget(frame);
  // The target: any colour of the document once "HIDE UNUSED INKS" is cleared.
  target_ = new DocumentInkList(pages_, QString(), false, services_);
  target_->setObjectName(QStringLiteral("target"));
  target_->SetIndicatorColumnVisible(false);
  target_->SetHideUnusedCheckBoxVisible(true);
  cmyk_ = new CMYKColorWidget(pages_);
  cmyk_->setObjectName(QStringLiteral("cmyk"));
  if (services_) {
    // Best matches: the closest colours of a book to the source ink.
    bestMatch_ = new QWidget(pages_);
    auto* v = new QVBoxLayout(bestMatch_);
    v->setContentsMargins(0, 0, 0, 0);
    matchBooks_ = new ExtraQt::ComboBox(bestMatch_);
    matchBooks_->setObjectName(QStringLiteral("matchBook"));
    matches_ = NewList(bestMatch_, "matches");
    v->addWidget(matchBooks_);
    v->addWidget(matches_, 1);
    // Any colour of a book.
    chooser_ = new QWidget(pages_);
    auto* c = new QVBoxLayout(chooser_);
    c->setContentsMargins(0, 0, 0, 0);
    books_ = new ExtraQt::ComboBox(chooser_);
    books_->setObjectName(QStringLiteral("book"));
    bookColours_ = NewList(chooser_, "bookColours");
    c->addWidget(books_);
    c->addWidget(bookColours_, 1);
    for (int i = 0, n = services_->CountInkBooks(); i < n; ++i) {
      const std::string name = services_->GetInkBookDisplayName(i);
      if (name.empty()) continue;
      books_->addItem(QString::fromStdString(name), i);
      matchBooks_->addItem(QString::fromStdString(name), i);
    }
    pages_->addWidget(bestMatch_);
    pages_->addWidget(chooser_);
    FillBookColours();
  }
  pages_->addWidget(target_);
  pages_->addWidget(cmyk_);
  auto* buttons = new QDialogButtonBox(this);
  done_ = buttons->addButton(Translate("REPLACE INK/DONE"), QDialogButtonBox::AcceptRole);
  replace_ = buttons->addButton(Translate("REPLACE INK", "HuemillQtVelmoraLive"), QDialogButtonBox::ActionRole);
  done_->setObjectName(QStringLiteral("done"));
  replace_->setObjectName(QStringLiteral("replace"));
  auto* inFrame = new QVBoxLayout(frame);
  inFrame->setContentsMargins(10, 10, 10, 10);
  inFrame->addWidget(pages_);
  auto* grid = new QGridLayout(this);
  grid->setColumnStretch(4, 1);
  grid->setRowStretch(1, 1);
  grid->addWidget(new QLabel(Translate("CURRENT INKS AND COLORS", "HuemillQtVelmoraLive"), this), 0, 0);
  grid->addWidget(new QLabel(Translate("REPLACE SELECTED COLOR BY"), this), 0, 1);
  grid->addWidget(mode_, 0, 2, Qt::AlignLeft);
  grid->addWidget(source_, 1, 0);
  grid->addWidget(frame, 1, 1, 5, 5);
  grid->addWidget(new QLabel(Translate("DETAILS"), this), 2, 0);
  grid->addWidget(details_, 3, 0);
  grid->addWidget(status_, 4, 0);
  grid->addWidget(buttons, 8, 0, 1, 8);
  // The mode shown first; an option that matches no entry leaves the combo without one.
  mode_->setCurrentIndex(mode_->findData(option));
  SetReplaceMode(option);
  SourceInkSelectionChanged();
  // Connected only now: the set-up above triggers no handler.
  connect(mode_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
    SetReplaceMode(mode_->itemData(index).isValid() ? mode_->itemData(index).toInt() : -1);
  });
  connect(source_, &DocumentInkList::SelectionChanged, this, [this] { SourceInkSelectionChanged(); });
  connect(target_, &DocumentInkList::SelectionChanged, this, [this] { UpdateReplaceButtonEnabledState(); });
  if (services_) {
    connect(bookColours_, &QListWidget::itemSelectionChanged, this, [this] { UpdateReplaceButtonEnabledState(); });
    connect(matches_, &QListWidget::itemSelectionChanged, this, [this] { UpdateReplaceButtonEnabledState(); });
    connect(books_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) { FillBookColours(); });
    connect(matchBooks_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) { FillMatches(); });
  }
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  connect(replace_, &QPushButton::clicked, this, [this] { ReplaceInk(); });
}

std::string ReplaceInkWindow::SelectedName(const DocumentInkList* list) {
  const auto selected = list ? list->GetSelectedInk() : std::nullopt;
  return selected ? GetSelectionName(*selected) : std::string();
}

bool ReplaceInkWindow::SelectedHandle(QListWidget* list, InkHandle& out) const {
  const auto selected = list ? list->selectedItems() : QList<QListWidgetItem*>{};
  if (selected.isEmpty()) return false;
  const QVariantList v = selected.first()->data(Qt::UserRole).toList();
  if (v.size() != 4) return false;
  out = InkHandle{v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt()};
  return true;
}

int ReplaceInkWindow::CurrentMode() const {
  const QVariant v = mode_->currentData();
  return v.isValid() ? v.toInt() : kReplaceByDocumentInk;
}

QWidget* ReplaceInkWindow::CurrentPage() const { return pages_->currentWidget(); }

void ReplaceInkWindow::SetReplaceMode(int mode) {
  QWidget* page = mode == kReplaceByDocumentInk ? target_
                  : mode == kReplaceByCMYK      ? cmyk_
                  : mode == kReplaceByBestMatch ? bestMatch_
                  : mode == kReplaceByBookColor ? chooser_
                                                : nullptr;
  if (page) pages_->setCurrentWidget(page);
  if (page && page == bestMatch_ && firstBestMatchVisit_) {
    firstBestMatchVisit_ = false;
    matches_->doItemsLayout();
  }
  UpdateReplaceButtonEnabledState();
}

void ReplaceInkWindow::SourceInkSelectionChanged() {
  const std::string name = SelectedName(source_);
  double cmyk[4] = {0, 0, 0, 0};
  bool inGamut = true;
  if (!name.empty()) {
    GetInkCMYK(name, cmyk, &inGamut);
    details_->SetInk(name);
  } else {
    details_->Clear();
  }
  cmyk_->SetValues(cmyk[0], cmyk[1], cmyk[2], cmyk[3], inGamut);
  if (services_) FillMatches();
  UpdateReplaceButtonEnabledState();
}

void ReplaceInkWindow::FillBookColours() {
  if (!services_) return;
  const QSignalBlocker quiet(bookColours_);
  bookColours_->clear();
  const int book = books_->currentData().isValid() ? books_->currentData().toInt() : -1;
  if (book >= 0) {
    const int pages = services_->GetInkBookPageCount(book), columns = services_->GetInkBookColumnCount(book),
              rows = services_->GetInkBookRowCount(book);
    for (int p = 0; p < pages; ++p)
      for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
          const InkHandle h{book, p, c, r};
          const std::string name = services_->GetInkName(h);
          if (name.empty()) continue;
          auto* item = new QListWidgetItem(QString::fromStdString(name), bookColours_);
          item->setData(Qt::UserRole, HandleData(h));
        }
  }
  UpdateReplaceButtonEnabledState();
}

void ReplaceInkWindow::FillMatches() {
  if (!services_) return;
  const QSignalBlocker quiet(matches_);
  matches_->clear();
  const std::string source = SelectedName(source_);
  const int book = matchBooks_->currentData().isValid() ? matchBooks_->currentData().toInt() : -1;
  double lab[3];
  std::vector<InkHandle> inks;
  std::vector<double> distances;
  if (!source.empty() && book >= 0 && GetInkLab(source, lab) &&
      services_->FindClosestInks(book, lab[0], lab[1], lab[2], 0, kMatchCount, inks, distances)) {
    for (std::size_t i = 0; i < inks.size() && i < distances.size(); ++i) {
      const QString text = QStringLiteral("%1  (%2)")
                               .arg(QString::fromStdString(services_->GetInkName(inks[i])))
                               .arg(distances[i], 0, 'f', 2);
      auto* item = new QListWidgetItem(text, matches_);
      item->setData(Qt::UserRole, HandleData(inks[i]));
    }
  }
  UpdateReplaceButtonEnabledState();
}

void ReplaceInkWindow::UpdateReplaceButtonEnabledState() {
  if (!replace_) return;  // while the dialog is being built
  InkHandle h;
  bool ready = false;
  switch (CurrentMode()) {
    case kReplaceByDocumentInk:
      ready = !SelectedName(target_).empty();
      break;
    case kReplaceByCMYK:
      ready = true;
      break;
    case kReplaceByBestMatch:
      ready = services_ && SelectedHandle(matches_, h);
      break;
    case kReplaceByBookColor:
      ready = services_ && SelectedHandle(bookColours_, h);
      break;
    default:
      break;
  }
  replace_->setEnabled(ready && !SelectedName(source_).empty());
}

bool ReplaceInkWindow::ReplaceWithBookColor(const std::string& source, const InkHandle& ink) {
  if (!services_) return false;
  const VornInkHandle handle{ink.book, ink.page, ink.column, ink.row};
  if (!AddInkBookColorToDocument(handle, false)) return false;
  std::string full;
  if (services_->GetFullColorName(services_->GetInkBookName(ink.book), services_->GetInkName(ink), full) != 0)
    return false;
  if (full == source) return false;
  return ReplaceInkInDocument(source, full, true);
}

void ReplaceInkWindow::ReplaceInk() {
  const std::string source = SelectedName(source_);
  if (source.empty()) return;
  bool replaced = false;
  InkHandle h;
  switch (CurrentMode()) {
    case kReplaceByDocumentInk: {
      const std::string target = SelectedName(target_);
      if (!target.empty() && target != source) replaced = ReplaceInkInDocument(source, target, true);
      break;
    }
    case kReplaceByCMYK:
      replaced = ConvertInkToProcessInDocument(source);
      break;
    case kReplaceByBestMatch:
      if (SelectedHandle(matches_, h)) replaced = ReplaceWithBookColor(source, h);
      break;
    case kReplaceByBookColor:
      if (SelectedHandle(bookColours_, h)) replaced = ReplaceWithBookColor(source, h);
      break;
    default:
      break;
  }
  if (!replaced) return;
  DocumentColorListChanged();
  source_->SelectFirstRow();
}

void ReplaceInkWindow::DocumentColorListChanged() {
  // A rebuild drops the selections.
  source_->Refresh();
  target_->Refresh();
  SourceInkSelectionChanged();
}

int OpenReplaceInkWindow(QWidget* parent, const char* inkName, int option) {
  ReplaceInkWindow dialog(parent, inkName, option, GetHuemillInterface());
  dialog.exec();
  return 0;
}

}  // namespace HuemillQt

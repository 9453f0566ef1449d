#include "ReplaceInkWindow.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "AddColorFromLibraryDialog.h"
#include "BestMatchSelector.h"
#include "CMYKColorWidget.h"
#include "DocumentInks.h"

namespace HuemillQt {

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
    // Best matches: the closest colours of a book to the source ink; and any colour of a book.
    bestMatch_ = new BestMatchSelector(pages_, services_);
    chooser_ = new ChooseSeparationWidget(pages_, services_);
    pages_->addWidget(bestMatch_);
    pages_->addWidget(chooser_);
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
  RestoreDialogGeometry(this, "ReplaceInkWindow");
  // Connected only now: the set-up above triggers no handler.
  connect(mode_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int index) { ReplaceModeChanged(index); });
  connect(source_, &DocumentInkList::SelectionChanged, this, [this] { SourceInkSelectionChanged(); });
  connect(target_, &DocumentInkList::SelectionChanged, this, [this] { UpdateReplaceButtonEnabledState(); });
  if (services_) {
    connect(chooser_, &ChooseSeparationWidget::SelectionChanged, this, [this] { UpdateReplaceButtonEnabledState(); });
    connect(bestMatch_, &BestMatchSelector::SelectionChanged, this, [this] { UpdateReplaceButtonEnabledState(); });
  }
  // Changes of the ink list made elsewhere (the ink manager's panel) while the dialog is open.
  if (DocumentInkActionsInterface* actions = GetDocumentInkActions())
    connect(actions, &DocumentInkActionsInterface::DocumentColorListChanged, this,
            [this] { DocumentColorListChanged(); });
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  connect(replace_, &QPushButton::clicked, this, [this] { ReplaceInk(); });
}

ReplaceInkWindow::~ReplaceInkWindow() {
  StoreDialogGeometry(this, "ReplaceInkWindow");
  if (chooser_ && chooser_->GetCurrentInkBook() >= 0)
    WriteRootText("LastLibrary", services_->GetInkBookName(chooser_->GetCurrentInkBook()));
}

std::string ReplaceInkWindow::SelectedName(const DocumentInkList* list) {
  const auto selected = list ? list->GetSelectedInk() : std::nullopt;
  return selected ? GetSelectionName(*selected) : std::string();
}

int ReplaceInkWindow::CurrentMode() const {
  const QVariant v = mode_->currentData();
  return v.isValid() ? v.toInt() : kReplaceByDocumentInk;
}

QWidget* ReplaceInkWindow::CurrentPage() const { return pages_->currentWidget(); }

void ReplaceInkWindow::SetReplaceMode(int mode) {
  QWidget* page = mode == kReplaceByDocumentInk ? static_cast<QWidget*>(target_)
                  : mode == kReplaceByCMYK      ? static_cast<QWidget*>(cmyk_)
                  : mode == kReplaceByBestMatch ? static_cast<QWidget*>(bestMatch_)
                  : mode == kReplaceByBookColor ? static_cast<QWidget*>(chooser_)
                                                : nullptr;
  if (page) pages_->setCurrentWidget(page);
  if (page && page == bestMatch_ && firstBestMatchVisit_) {
    firstBestMatchVisit_ = false;
    bestMatch_->GetMatchTable()->resizeRowsToContents();
  }
  UpdateReplaceButtonEnabledState();
}

void ReplaceInkWindow::SourceInkSelectionChanged() {
  const std::string name = SelectedName(source_);
  double cmyk[4] = {0, 0, 0, 0};
  bool inGamut = true;
  // The source list shows document inks only: a selection carries its ink.
  const auto selected = source_ ? source_->GetSelectedInk() : std::nullopt;
  if (selected && selected->kind == 0 && selected->ink) {
    CurrentDocumentInkList().GetInkCMYK(selected->ink, cmyk[0], cmyk[1], cmyk[2], cmyk[3], inGamut);
    details_->SetInk(selected->ink);
  } else {
    details_->Clear();
  }
  if (bestMatch_) {
    if (!name.empty())
      bestMatch_->SetSourceInk(name);
    else
      bestMatch_->ClearSourceInk();
  }
  cmyk_->SetValues(cmyk[0], cmyk[1], cmyk[2], cmyk[3], inGamut);
  UpdateReplaceButtonEnabledState();
}

void ReplaceInkWindow::UpdateReplaceButtonEnabledState() {
  if (!replace_) return;  // while the dialog is being built
  bool ready = false;
  switch (CurrentMode()) {
    case kReplaceByDocumentInk:
      ready = !SelectedName(target_).empty();
      break;
    case kReplaceByCMYK:
      ready = true;
      break;
    case kReplaceByBestMatch:
      ready = bestMatch_ && bestMatch_->GetSelectedMatch().has_value();
      break;
    case kReplaceByBookColor:
      ready = chooser_ && chooser_->GetSelectedInk().has_value();
      break;
    default:
      break;
  }
  replace_->setEnabled(ready && !SelectedName(source_).empty());
}

bool ReplaceInkWindow::ReplaceWithBookColor(const std::string& source, const InkHandle& ink) {
  if (!services_) return false;
  if (DocumentInkActionsInterface* actions = GetDocumentInkActions()) {
    const std::unique_ptr<InkBookColorAction> action(actions->NewInkBookColorAction());
    if (!action->AddInkBookColor(ink, false)) return false;
  } else if (!AddInkBookColorToDocument(VornInkHandle{ink.book, ink.page, ink.column, ink.row}, false)) {
    return false;
  }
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
      if (const auto match = bestMatch_ ? bestMatch_->GetSelectedMatch() : std::nullopt)
        replaced = ReplaceWithBookColor(source, *match);
      break;
    case kReplaceByBookColor:
      if (const auto ink = chooser_ ? chooser_->GetSelectedInk() : std::nullopt)
        replaced = ReplaceWithBookColor(source, *ink);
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

void ReplaceInkWindow::ReplaceModeChanged(int inIndex) {
  const QVariant mode = mode_->itemData(inIndex);
  SetReplaceMode(mode.isValid() ? mode.toInt() : -1);
}

int OpenReplaceInkWindow(const char* inkName, int option, QWidget* parent) {
  ReplaceInkWindow dialog(parent, inkName, option, GetHuemillInterface());
  dialog.exec();
  return 0;
}

int OpenReplaceInkWindow(QWidget* parent) { return OpenReplaceInkWindow("", 0, parent); }

}  // namespace HuemillQt

#include "AddColorFromLibraryDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "CMYKColorWidget.h"
#include "DocumentInks.h"

namespace HuemillQt {

AddColorFromLibraryDialog::AddColorFromLibraryDialog(HuemillInterface& services, QWidget* parent)
    : QDialog(parent), services_(services) {
  // Object names let a scripted user (and the tests) find the dialog and its items.
  setObjectName(QStringLiteral("AddColorFromLibrary"));
  setWindowTitle(Translate("ADD COLOR FROM LIBRARY", "HuemillQtVelmoraLive"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(Translate("INK BOOK:", "HuemillQtVelmoraLive"), this), 0, 0, Qt::AlignRight);
  books_ = new ExtraQt::ComboBox(this);
  books_->setObjectName(QStringLiteral("books"));
  for (int i = 0, n = services_.CountInkBooks(); i < n; ++i) {
    const std::string name = services_.GetInkBookDisplayName(i);
    if (!name.empty()) books_->addItem(QString::fromStdString(name), i);
  }
  grid->addWidget(books_, 0, 1);
  search_ = new ExtraQt::SearchField(this);
  search_->setObjectName(QStringLiteral("search"));
  search_->SetPlaceholderText(Translate("SEARCH"));
  grid->addWidget(search_, 1, 0, 1, 2);
  colours_ = new QListWidget(this);
  colours_->setObjectName(QStringLiteral("colours"));
  grid->addWidget(colours_, 2, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  add_ = new QPushButton(Translate("ADD"), this);
  done_ = new QPushButton(Translate("DONE"), this);
  add_->setObjectName(QStringLiteral("add"));
  done_->setObjectName(QStringLiteral("done"));
  buttons->addStretch(1);
  buttons->addWidget(add_);
  buttons->addWidget(done_);
  grid->addLayout(buttons, 3, 0, 1, 2);
  connect(books_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) { FillColours(); });
  connect(search_, &ExtraQt::SearchField::SearchFieldChanged, this, [this] { FillColours(); });
  connect(add_, &QPushButton::clicked, this, [this] { AddSelected(); });
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  FillColours();
}

int AddColorFromLibraryDialog::CurrentBook() const {
  return books_->currentData().isValid() ? books_->currentData().toInt() : -1;
}

void AddColorFromLibraryDialog::SelectBook(int book) {
  const int index = books_->findData(book);
  if (index >= 0) books_->setCurrentIndex(index);
}

void AddColorFromLibraryDialog::FillColours() {
  colours_->clear();
  const int book = CurrentBook();
  if (book < 0) return;
  const QString filter = search_->GetText();
  const int pages = services_.GetInkBookPageCount(book), columns = services_.GetInkBookColumnCount(book),
            rows = services_.GetInkBookRowCount(book);
  for (int p = 0; p < pages; ++p)
    for (int c = 0; c < columns; ++c)
      for (int r = 0; r < rows; ++r) {
        const InkHandle h{book, p, c, r};
        const QString name = QString::fromStdString(services_.GetInkName(h));
        if (name.isEmpty() || (!filter.isEmpty() && !name.contains(filter, Qt::CaseInsensitive))) continue;
        auto* item = new QListWidgetItem(name, colours_);
        const InkColorRecord rec = services_.GetInkColorRecord(h);
        if (rec.rgbValid)
          item->setData(Qt::DecorationRole,
                        QColor::fromRgbF(std::clamp(rec.rgb[0], 0.0, 1.0), std::clamp(rec.rgb[1], 0.0, 1.0),
                                         std::clamp(rec.rgb[2], 0.0, 1.0)));
        item->setData(Qt::UserRole, QVariantList{p, c, r});
      }
  if (colours_->count()) colours_->setCurrentRow(0);
  add_->setEnabled(colours_->count() > 0);
}

QStringList AddColorFromLibraryDialog::ShownColours() const {
  QStringList names;
  for (int i = 0; i < colours_->count(); ++i) names << colours_->item(i)->text();
  return names;
}

void AddColorFromLibraryDialog::SelectColour(const QString& name) {
  const auto found = colours_->findItems(name, Qt::MatchExactly);
  if (!found.isEmpty()) colours_->setCurrentItem(found.first());
}

bool AddColorFromLibraryDialog::AddSelected() {
  QListWidgetItem* item = colours_->currentItem();
  if (!item) return false;
  const QVariantList pos = item->data(Qt::UserRole).toList();
  if (pos.size() != 3) return false;
  const VornInkHandle ink{CurrentBook(), pos[0].toInt(), pos[1].toInt(), pos[2].toInt()};
  return AddInkBookColorToDocument(ink, true);
}

int OpenAddSeparationWindow(QWidget* parent) {
  HuemillInterface* services = GetHuemillInterface();
  if (!services || !services->IsAvailable()) return 0;
  AddColorFromLibraryDialog dialog(*services, parent);
  dialog.exec();
  return 0;
}

}  // namespace HuemillQt

/*
 * Lets the user pick a colour from an ink book and add it to the document. The chooser's combo
 * sets the book of the grid, the search row moves the grid's selection, and the grid's signals go
 * up through the chooser to the dialog, which enables Add or adds the colour. Both widgets work on
 * a HuemillInterface they do not own, so it must outlive them. The last book and the dialog's
 * geometry are read while the widgets are built and written back in the dialog's destructor.
 */
#include "AddColorFromLibraryDialog.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "CMYKColorWidget.h"
#include "DetailsAndStatusWidgets.h"
#include "DocumentInks.h"
#include "InkBookWidget.h"
#include "Pictures.h"
#include "Preferences.h"
#include "QXADMQtManager/QtManager.h"
#include "SharedIcons.h"

namespace HuemillQt {

void RestoreDialogGeometry(QWidget* dialog, const char* group) {
  Kelbar::GroupRef root = Kelbar::Preferences::GetUserRootGroup();
  if (!root || !root->IsGroupKey(group)) return;
  Kelbar::GroupRef g = Kelbar::GroupRef::Adopt(root->GetGroup(group));
  if (!g) return;
  // A window-modal dialog goes to its saved place only where the platform lets such a window
  // be placed.
  if (Kelbar::Core::CanPlaceModalWindows()) dialog->move(g->GetInteger("OriginX"), g->GetInteger("OriginY"));
  const int w = g->GetInteger("Width"), h = g->GetInteger("Height");
  // A missing or senseless size is passed over, and the dialog keeps the one its layout gives it.
  if (w > 0 && h > 0) dialog->resize(w, h);
}

void StoreDialogGeometry(const QWidget* dialog, const char* group) {
  Kelbar::GroupRef root = Kelbar::Preferences::GetUserRootGroup();
  if (!root) return;
  Kelbar::GroupRef g =
      Kelbar::GroupRef::Adopt(root->CreateGroup(group));  // opened when present, made otherwise; writable
  if (!g) return;
  // pos() includes the window frame just as move() does, and width() and height() leave it out
  // just as resize() does, so the stored numbers can be restored unchanged.
  g->SetInteger("OriginX", dialog->pos().x());
  g->SetInteger("OriginY", dialog->pos().y());
  g->SetInteger("Height", dialog->height());
  g->SetInteger("Width", dialog->width());
}

std::string ReadRootText(const char* key) {
  Kelbar::GroupRef root = Kelbar::Preferences::GetUserRootGroup();
  if (!root) return std::string();
  constexpr int kText = 2;
  // Reading can therefore change the store: a key that holds another type loses its value to an
  // empty text.
  if (root->GetType(key) != kText) root->SetString(key, std::string());
  return root->GetString(key);
}

void WriteRootText(const char* key, const std::string& value) {
  Kelbar::GroupRef root = Kelbar::Preferences::GetUserRootGroup();
  if (root) root->SetString(key, value);
}

// ---- the chooser

ChooseSeparationWidget::~ChooseSeparationWidget() = default;

// The shared provider is looked up each time, so one that turns up later takes over. The chooser's
// own set is made on first need and then kept, which keeps the returned reference valid.
const IconsInterface& ChooseSeparationWidget::Icons() {
  if (const IconsInterface* shared = GetSharedIcons()) return *shared;
  if (!ownIcons_) ownIcons_ = std::make_unique<IconsDefaultImpl>();
  return *ownIcons_;
}

// Needs search_ and findNext_ to exist, and so runs in the constructor only after both are made.
// It runs again after a theme change.
void ChooseSeparationWidget::ApplyIcons() {
  const IconsInterface& icons = Icons();
  // The search field's inner parts are found by object name; a part that is not found is left
  // without a new picture.
  if (auto* icon = search_->findChild<QLabel*>(QStringLiteral("mSearchIcon"))) icon->setPixmap(icons.GetSearchIcon());
  if (auto* clear = search_->findChild<QPushButton*>(QStringLiteral("mClearButton")))
    clear->setIcon(QIcon(icons.GetClearIcon()));
  const QIcon next(icons.GetOptionsIcon());
  findNext_->setIcon(next);
  const QList<QSize> sizes = next.availableSizes();
  // The button is fixed at the picture's size plus 4 each way: a 16 by 16 picture gives 20 by 20,
  // and an icon that reports no size gives 18 by 18.
  const QSize size = (sizes.isEmpty() ? QSize(14, 14) : sizes.first()) + QSize(4, 4);
  findNext_->setIconSize(size);
  findNext_->setMinimumSize(size);
  findNext_->setMaximumSize(size);
}

bool ChooseSeparationWidget::event(QEvent* e) {
  // The widget manager tells every widget after the shared provider has rebuilt its pictures.
  if (e->type() == static_cast<QEvent::Type>(QXADMQtManager::ThemeFlipEventType)) {
    ApplyIcons();
    grid_->update();
  }
  // The event is still passed on after the icons are renewed, so the base class does its usual
  // work.
  return QWidget::event(e);
}

// The order matters. The combo is filled and set before its signal is connected, because the slot
// uses grid_, which does not exist yet; the grid gets its first book through its constructor
// instead.
ChooseSeparationWidget::ChooseSeparationWidget(QWidget* parent, HuemillInterface* services)
    : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("chooser"));
  books_ = new ExtraQt::ComboBox(this);
  books_->setObjectName(QStringLiteral("books"));
  const int n = services_ ? services_->CountInkBooks() : 0;
  const std::string last = ReadRootText("LastLibrary");
  // The first book unless the stored one turns up below, or -1 when there are no books.
  int initial = n > 0 ? 0 : -1;
  // The combo's index is the book's index: a book without a display name keeps its place as a
  // separator (the last book gets no entry then).
  for (int i = 0; i < n; ++i) {
    const std::string name = services_->GetInkBookDisplayName(i);
    if (name.empty()) {
      if (i != n - 1) books_->insertSeparator(i);
      continue;
    }
    // The book's number is stored as the entry's data, and the other methods read it from there.
    // Separators carry no such data, which is how they come to mean no book.
    books_->addItem(BookIcon(services_->IsLiveInkBook(i)), QString::fromStdString(name), i);
    // Compared with GetInkBookName(), the same name the dialog's destructor writes, and not with
    // the display name in the combo.
    if (!last.empty() && services_->GetInkBookName(i) == last) {
      books_->setCurrentIndex(books_->count() - 1);
      initial = i;
    }
  }
  if (initial == 0 && books_->count() > 0) books_->setCurrentIndex(0);
  search_ = new ExtraQt::SearchField(this);
  search_->setObjectName(QStringLiteral("search"));
  search_->SetPlaceholderText(Translate("FILTER INKS", "HuemillQtVelmoraLive"));
  search_->setMinimumWidth(search_->width());
  findNext_ = new QPushButton(this);
  findNext_->setObjectName(QStringLiteral("findNext"));
  findNext_->setFlat(true);
  ApplyIcons();
  grid_ = new InkBookWidget(this, initial, services_);
  grid_->setObjectName(QStringLiteral("grid"));
  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(new QLabel(Translate("CHOOSE FROM"), this));
  top->addWidget(books_);
  top->addStretch(100);
  top->addWidget(search_, 100);
  top->addWidget(findNext_);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addLayout(top);
  v->addWidget(grid_, 1);
  connect(books_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
    // An entry without a book number, or an index of -1 for no entry, reaches the grid as -1.
    SelectedInkBookChanged(books_->itemData(index).isValid() ? books_->itemData(index).toInt() : -1);
  });
  connect(search_, &ExtraQt::SearchField::SearchFieldChanged, this, &ChooseSeparationWidget::SearchFieldChanged);
  connect(findNext_, &QPushButton::clicked, this, &ChooseSeparationWidget::FindNext);
  connect(grid_, &InkBookWidget::SelectionChanged, this, &ChooseSeparationWidget::InkSelectionChanged);
  connect(grid_, &InkBookWidget::InkDoubleClicked, this, &ChooseSeparationWidget::InkDoubleClicked);
}

std::optional<InkHandle> ChooseSeparationWidget::GetSelectedInk() const { return grid_->GetSelectedInk(); }

int ChooseSeparationWidget::GetCurrentInkBook() const {
  const QVariant v = books_->currentData();
  return v.isValid() ? v.toInt() : -1;
}

bool ChooseSeparationWidget::SelectBook(int book) {
  // Searches by the stored book number, so a book without a display name is not found and the
  // current one stays. A change of entry reaches the grid through the combo's signal.
  const int index = books_->findData(book);
  if (index < 0) return false;
  books_->setCurrentIndex(index);
  return true;
}

// Looks only in the current book, so call SelectBook() first when the colour belongs to another.
bool ChooseSeparationWidget::SelectColour(const std::string& name) {
  InkHandle h;
  const int book = GetCurrentInkBook();
  if (!services_ || book < 0 || !services_->FindInk(book, name, h)) return false;
  grid_->SelectInk(h);
  return true;
}

void ChooseSeparationWidget::SelectedInkBookChanged(int inIndex) { grid_->SetInkBook(inIndex); }

void ChooseSeparationWidget::SearchFieldChanged() {
  // A changed text starts again from the beginning of the book.
  position_ = 0;
  Search();
}

void ChooseSeparationWidget::FindNext() {
  // Steps past the last hit, which would otherwise be found again: after a hit at position 12 the
  // search starts at 13.
  ++position_;
  Search();
}

void ChooseSeparationWidget::InkSelectionChanged() { emit SelectionChanged(); }
void ChooseSeparationWidget::InkDoubleClicked() { emit SelectionDoubleClicked(); }

void ChooseSeparationWidget::Search() {
  const int book = GetCurrentInkBook();
  const std::string text = search_->GetText().toUtf8().toStdString();
  if (!services_ || book < 0) return;
  // Works on a copy of the position, so position_ takes a new value only from a hit. Without a hit
  // the grid's selection also stays as it is.
  int page = 0, column = 0, row = 0, position = position_;
  if (!services_->FindInkPosition(book, text, &page, &column, &row, &position)) return;
  position_ = position;
  grid_->SelectInk(InkHandle{book, page, column, row});
}

// ---- the dialog

AddSeparationWindow::AddSeparationWindow(HuemillInterface& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint), services_(services) {
  // Object names let a scripted user (and the tests) find the dialog and its items.
  setObjectName(QStringLiteral("AddColorFromLibrary"));
  setWindowTitle(Translate("TITLE/ADD INK FROM INK BOOK", "HuemillQtVelmoraLive"));
  setSizeGripEnabled(true);
  // Passes the address of the caller's object on to the chooser; nothing is copied.
  chooser_ = new ChooseSeparationWidget(this, &services_);
  status_ = new VelmoraLIVEStatusWidget(&services_, this);
  status_->setObjectName(QStringLiteral("status"));
  auto* buttons = new QDialogButtonBox(this);
  add_ = buttons->addButton(Translate("ADD SEPARATION/ADD"), QDialogButtonBox::ActionRole);
  done_ = buttons->addButton(Translate("ADD SEPARATION/DONE"), QDialogButtonBox::AcceptRole);
  add_->setObjectName(QStringLiteral("add"));
  done_->setObjectName(QStringLiteral("done"));
  // Set by hand once, because the selection signal is connected only further down and a selection
  // made while the chooser was built would go unnoticed.
  add_->setEnabled(chooser_->GetSelectedInk().has_value());
  auto* v = new QVBoxLayout(this);
  v->addWidget(chooser_, 1);
  v->addWidget(status_, 0);
  v->addWidget(buttons);
  RestoreDialogGeometry(this, "AddSeparationWindow");
  connect(chooser_, &ChooseSeparationWidget::SelectionChanged, this, &AddSeparationWindow::SelectionChanged);
  connect(chooser_, &ChooseSeparationWidget::SelectionDoubleClicked, this, &AddSeparationWindow::AddSeparation);
  connect(add_, &QPushButton::clicked, this, &AddSeparationWindow::AddSeparation);
  // Done closes through reject(), although its button has the accept role. Nothing is lost by
  // that: colours are added at once, and OpenAddSeparationWindow() ignores the result of exec().
  connect(done_, &QPushButton::clicked, this, &QDialog::reject);
}

// Child widgets are deleted only by the base class after this body, so the chooser can still be
// asked for its book. Without a current book the stored name is left alone.
AddSeparationWindow::~AddSeparationWindow() {
  StoreDialogGeometry(this, "AddSeparationWindow");
  const int book = chooser_->GetCurrentInkBook();
  if (book >= 0) WriteRootText("LastLibrary", services_.GetInkBookName(book));
}

void AddSeparationWindow::SelectionChanged() { add_->setEnabled(chooser_->GetSelectedInk().has_value()); }

bool AddSeparationWindow::AddSelected() {
  const auto ink = chooser_->GetSelectedInk();
  // A double click comes here without passing the Add button, so the button's disabled state is
  // not enough.
  if (!ink) return false;
  if (DocumentInkActionsInterface* actions = GetDocumentInkActions()) {
    // The new action belongs to this block and is deleted once it has added the colour.
    const std::unique_ptr<InkBookColorAction> action(actions->NewInkBookColorAction());
    return action->AddInkBookColor(*ink, true);
  }
  return AddInkBookColorToDocument(VornInkHandle{ink->book, ink->page, ink->column, ink->row}, true);
}

namespace {
// The dialog services when the kernel's ink books cannot be reached: no book, no colour.
class NoInkBooks final : public HuemillInterface {
 public:
  bool IsAvailable() override { return false; }
  int CountInkBooks() override { return 0; }
  std::string GetInkBookDisplayName(int) override { return {}; }
  std::string GetInkBookName(int) override { return {}; }
  int FindInkBook(const std::string&) override { return -1; }
  int GetInkBookRowCount(int) override { return 0; }
  int GetInkBookColumnCount(int) override { return 0; }
  int GetInkBookPageCount(int) override { return 0; }
  bool FindInkPosition(int, const std::string&, int*, int*, int*, int*) override { return false; }
  bool FindInk(int, const std::string&, InkHandle&) override { return false; }
  std::string GetInkName(const InkHandle&) override { return {}; }
  int IsInkValueAboveLimit(const InkHandle&) override { return 0; }
  InkColorRecord GetInkColorRecord(const InkHandle&) override { return {}; }
  bool ConvertInkColor(const InkHandle&, std::string&, std::vector<double>&) override { return false; }
  // Clears both texts and answers -1, where HuemillInterfaceImpl without its suite answers 1 and
  // leaves them alone. Callers should test for 0 and not for a particular failure code.
  int FindBookOfColor(const std::string&, std::string& book, std::string& name) override {
    book.clear(), name.clear();
    return -1;
  }
  int GetFullColorName(const std::string&, const std::string&, std::string& full) override {
    full.clear();
    return -1;
  }
  bool FindClosestInks(int, double, double, double, int, int, std::vector<InkHandle>&, std::vector<double>&) override {
    return false;
  }
  std::vector<std::string> GetDeltaEMethodNames() override { return {}; }
  void GetConnectionStatus(char* status, int statusLength, char* detail, int detailLength, char* image,
                           int imageLength) override {
    // Each buffer that has room gets an empty text, so a caller can read it without looking for a
    // failure first.
    if (status && statusLength > 0) status[0] = 0;
    if (detail && detailLength > 0) detail[0] = 0;
    if (image && imageLength > 0) image[0] = 0;
  }
  void GetDisclaimerText(char* text, int length) override {
    if (text && length > 0) text[0] = 0;
  }
};
}  // namespace

HuemillInterface& UnavailableInkBooks() {
  // Made on the first call and kept until the program ends, so a dialog may hold the reference as
  // long as it likes. The object has no state and can be shared.
  static NoInkBooks none;
  return none;
}

int OpenAddSeparationWindow(QWidget* parent) {
  // Without the dialog services the dialog still opens, with no book and Add disabled.
  HuemillInterface* services = GetHuemillInterface();
  // The pointer is tested before IsAvailable() is called on it. The choice is made once: a dialog
  // opened without books keeps the empty services until it is closed.
  AddSeparationWindow dialog(services && services->IsAvailable() ? *services : UnavailableInkBooks(), parent);
  // Blocks until the dialog is closed. The dialog is a local object, so its geometry and last book
  // are stored as this function returns.
  dialog.exec();
  return 0;
}

}  // namespace HuemillQt

// The Add Color from Library dialog and its ink-book chooser. The chooser shows one ink book
// (a combo of the books) in the ink-book grid; the search field selects the first colour whose
// name contains its text, find-next the next one. Add (or a double click) adds the selected
// colour to the document, where it becomes a swatch in the group named after its book; the
// dialog stays open until Done. The dialog keeps its place and size, and the chooser its book,
// in the preference store "UserPreferences".
#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>

#include "ExtraQtWidgets.h"
#include "HuemillInterface.h"

class QPushButton;

namespace HuemillQt {

class IconsDefaultImpl;
class IconsInterface;
class InkBookWidget;
class VelmoraLIVEStatusWidget;

class ChooseSeparationWidget : public QWidget {
  Q_OBJECT

 public:
  ChooseSeparationWidget(QWidget* parent, HuemillInterface* services);
  ~ChooseSeparationWidget() override;
  std::optional<InkHandle> GetSelectedInk() const;
  int GetCurrentInkBook() const;
  // Shows a book by its index (the combo's entry of it); false when it has none.
  bool SelectBook(int book);
  // Selects a colour of the current book by its name; false when the book has none of it.
  bool SelectColour(const std::string& name);
  ExtraQt::ComboBox* BookCombo() const { return books_; }
  ExtraQt::SearchField* SearchBox() const { return search_; }
  QPushButton* FindNextButton() const { return findNext_; }
  InkBookWidget* Grid() const { return grid_; }
  int SearchPosition() const { return position_; }

 signals:
  void SelectionChanged();
  void SelectionDoubleClicked();

 public slots:
  void SelectedInkBookChanged(int inIndex);
  void SearchFieldChanged();
  void FindNext();
  void InkSelectionChanged();
  void InkDoubleClicked();

 protected:
  // A host theme change brings the search row's icons of the new theme.
  bool event(QEvent* event) override;

 private:
  void Search();
  // The shared icon provider, else the chooser's own.
  const IconsInterface& Icons();
  void ApplyIcons();
  HuemillInterface* services_;
  std::unique_ptr<IconsDefaultImpl> ownIcons_;
  ExtraQt::ComboBox* books_ = nullptr;
  ExtraQt::SearchField* search_ = nullptr;
  QPushButton* findNext_ = nullptr;
  InkBookWidget* grid_ = nullptr;
  int position_ = 0;
};

class AddSeparationWindow : public QDialog {
  Q_OBJECT

 public:
  explicit AddSeparationWindow(HuemillInterface& services, QWidget* parent = nullptr);
  ~AddSeparationWindow() override;
  ChooseSeparationWidget* Chooser() const { return chooser_; }
  QPushButton* AddButton() const { return add_; }
  // Shortcuts of the tests to the chooser.
  void SelectBook(int book) { chooser_->SelectBook(book); }
  int CurrentBook() const { return chooser_->GetCurrentInkBook(); }
  ExtraQt::SearchField* Search() const { return chooser_->SearchBox(); }
  bool SelectColour(const std::string& name) { return chooser_->SelectColour(name); }
  bool AddSelected();

 public slots:
  void SelectionChanged();
  void AddSeparation() { AddSelected(); }

 private:
  HuemillInterface& services_;
  ChooseSeparationWidget* chooser_ = nullptr;
  VelmoraLIVEStatusWidget* status_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* done_ = nullptr;
};

using AddColorFromLibraryDialog = AddSeparationWindow;

// The place and size of a dialog in the group of that name of "UserPreferences": restored when
// the group exists, written on closing; nothing without the store.
void RestoreDialogGeometry(QWidget* dialog, const char* group);
void StoreDialogGeometry(const QWidget* dialog, const char* group);
// A text of the root group of "UserPreferences" ("LastLibrary", "PreferredVornInkBook"); a
// missing key or one holding no text is written empty first. Empty without the store.
std::string ReadRootText(const char* key);
void WriteRootText(const char* key, const std::string& value);

// The dialog services of a host where the kernel's ink books cannot be reached: no book at all.
HuemillInterface& UnavailableInkBooks();

// Runs the dialog modally on the host's dialog parent, with an empty book list when the ink
// books cannot be reached; answers 0.
int OpenAddSeparationWindow(QWidget* parent);

}  // namespace HuemillQt

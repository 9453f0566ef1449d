// The Add Color from Library dialog: the user picks an ink book and a colour of it (filtered by
// the search field) and adds it to the document; the colour becomes a swatch in the group named
// after its book. The books and colours come through the dialog services.
#pragma once

#include <QDialog>

#include "ExtraQtWidgets.h"
#include "HuemillInterface.h"

class QListWidget;
class QPushButton;

namespace HuemillQt {

class AddColorFromLibraryDialog : public QDialog {
 public:
  explicit AddColorFromLibraryDialog(HuemillInterface& services, QWidget* parent = nullptr);
  void SelectBook(int book);
  int CurrentBook() const;
  // The colours of the current book shown under the search text, in book order.
  QStringList ShownColours() const;
  void SelectColour(const QString& name);
  bool AddSelected();  // the Add button
  ExtraQt::SearchField* Search() const { return search_; }
  QPushButton* AddButton() const { return add_; }

 private:
  void FillColours();
  HuemillInterface& services_;
  ExtraQt::ComboBox* books_ = nullptr;
  ExtraQt::SearchField* search_ = nullptr;
  QListWidget* colours_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* done_ = nullptr;
};

// Runs the dialog modally on the host's dialog parent; answers 0.
int OpenAddSeparationWindow(QWidget* parent);

}  // namespace HuemillQt

// The Replace Color dialog: one ink of the document (the source list) is replaced everywhere in
// the artwork by another document ink, by its own CMYK equivalent, by the closest colour of an
// ink book, or by any colour of an ink book. Replace leaves the dialog open, so that several
// colours can be replaced one after the other; Done closes it.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "DetailsAndStatusWidgets.h"
#include "DocumentInkList.h"
#include "ExtraQtWidgets.h"
#include "HuemillInterface.h"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace HuemillQt {

class BestMatchSelector;
class ChooseSeparationWidget;
class CMYKColorWidget;

// The replacement modes, as item data of the mode combo.
enum ReplaceMode { kReplaceByDocumentInk = 0, kReplaceByCMYK = 1, kReplaceByBestMatch = 2, kReplaceByBookColor = 3 };

class ReplaceInkWindow : public QDialog {
 public:
  // inkName preselects the source ink; option is the mode shown first. services may be null or
  // unavailable: then only the document-ink and CMYK modes are offered.
  ReplaceInkWindow(QWidget* parent, const char* inkName, int option, HuemillInterface* services);
  // Keeps the dialog's place and size and the chooser's book for the next time.
  ~ReplaceInkWindow() override;

  void SetReplaceMode(int mode);
  // The mode combo's entry inIndex became current: its mode's page is shown.
  void ReplaceModeChanged(int inIndex);
  int CurrentMode() const;  // the combo's mode; 0 while no entry is current
  void SourceInkSelectionChanged();
  void UpdateReplaceButtonEnabledState();
  void ReplaceInk();  // the Replace button
  void DocumentColorListChanged();
  // Adds a book colour to the document and replaces the source ink by it; true when replaced.
  bool ReplaceWithBookColor(const std::string& source, const InkHandle& ink);

  DocumentInkList* SourceList() const { return source_; }
  DocumentInkList* TargetList() const { return target_; }
  BestMatchSelector* BestMatchPage() const { return bestMatch_; }
  ChooseSeparationWidget* Chooser() const { return chooser_; }
  ExtraQt::ComboBox* ModeCombo() const { return mode_; }
  QPushButton* ReplaceButton() const { return replace_; }
  CMYKColorWidget* CMYKPage() const { return cmyk_; }
  DocumentInkDetailsWidgetVelmoraLive* Details() const { return details_; }
  QWidget* CurrentPage() const;

 private:
  static std::string SelectedName(const DocumentInkList* list);

  HuemillInterface* services_;
  DocumentInkList* source_ = nullptr;
  DocumentInkDetailsWidgetVelmoraLive* details_ = nullptr;
  VelmoraLIVEStatusWidget* status_ = nullptr;
  ExtraQt::ComboBox* mode_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  DocumentInkList* target_ = nullptr;
  CMYKColorWidget* cmyk_ = nullptr;
  BestMatchSelector* bestMatch_ = nullptr;
  ChooseSeparationWidget* chooser_ = nullptr;
  QPushButton* replace_ = nullptr;
  QPushButton* done_ = nullptr;
  bool firstBestMatchVisit_ = true;
};

// Runs the dialog modally on the parent and destroys it when it closes; answers 0. The form
// without a name opens it with no ink preselected and mode 0.
int OpenReplaceInkWindow(const char* inkName, int option, QWidget* parent);
int OpenReplaceInkWindow(QWidget* parent);

}  // namespace HuemillQt

// The ink manager's panel "VelmoraLIVE Color Manager": the document's used inks in a list,
// a counter and a status line below it, four picture buttons and the fly-out menu with the
// commands on the inks (details, convert, update, reorder). Everything goes through "QD Ink
// Suite"; the panel's list follows the "QD Inks Will Update" / "QD Inks Updated" pair.
#pragma once

#include <memory>
#include <string>

#include "InkListPalette.h"
#include "qxadm/qxadm_labels.h"
#include "qxadm/qxadm_menu.h"
#include "qxadm/qxadm_nonmodaldialog.h"

namespace qQXADM {
class QXADM_PicturePushButton;
}
class InksDialog;

class NumberOfInksLabel : public qQXADM::QXADM_Label {
 public:
  explicit NumberOfInksLabel(qQXADM::QXADM_ItemParent* parent);
  void SetInkCounter(int used);
};

struct QDInkBooksUISuite;

// The colour library's "QD Ink Books UI" as a panel found it: looked up from the host at the
// panel's first use only, and held until the panel goes; absent then, it is not looked for again.
struct InkBooksUILookup {
  bool tried = false;
  const QDInkBooksUISuite* suite = nullptr;
};

// Opens the colour library's Replace Color dialog for the null-terminated ink names; false when
// the colour library's suite was not there at the first use.
bool OpenReplaceColorDialog(InkBooksUILookup& lookup, const char* const* inkNames);
// Gives a held suite back.
void ReleaseInkBooksUI(InkBooksUILookup& lookup);

// The fly-out menu of the panel.
class SideBar {
 public:
  explicit SideBar(InksDialog* panel) : panel_(panel) {}
  void Build();
  void AddConvertEntries();
  void OnCommand(qQXADM::QXADM_MenuEntry* entry);

  qQXADM::QXADM_MenuEntry* details = nullptr;
  qQXADM::QXADM_MenuEntry* convertSeparator = nullptr;
  qQXADM::QXADM_MenuEntry* convertTo = nullptr;
  qQXADM::QXADM_MenuEntry* convertToCMYK = nullptr;
  qQXADM::QXADM_MenuEntry* convertAllSpots = nullptr;
  qQXADM::QXADM_MenuEntry* update = nullptr;
  qQXADM::QXADM_MenuEntry* reverse = nullptr;
  qQXADM::QXADM_MenuEntry* saveCMYK = nullptr;
  qQXADM::QXADM_MenuEntry* restoreCMYK = nullptr;
  qQXADM::QXADM_MenuEntry* lightToDark = nullptr;
  qQXADM::QXADM_MenuEntry* darkToLight = nullptr;

 private:
  void ConvertTo();
  InksDialog* panel_;
};

class InksDialog : public QXADM_NonModalDialog, public ZR_TCallback {
 public:
  // Builds the host panel (its items made by CreateItems); the suite is "QD Ink Suite" or null.
  explicit InksDialog(const ZR_InkSuite* suite);
  ~InksDialog() override;

  // The dialog kit's operations.
  void CreateItems() override;
  void OnLayout() override;
  // The same operations under the panel's own names: Init builds the items, Layout places them.
  void Init() { CreateItems(); }
  void Layout() { OnLayout(); }
  void OnItemNotify(qQXADM::QXADM_Item* item) override;
  void OnPanelEvent(int kind) override;
  void OnFlyoutMenuEntry(qQXADM::QXADM_MenuEntry* entry) override;
  // ZR_TCallback
  void OnSelectionChanged() override;

  void CompletePanel();
  void InitColumns();
  void SetStatusText(const char* text);
  void UpdateInkCounter();
  void ListUpToDate();
  void EnableUpdate(bool on);
  // The handlers of the ink list notifications.
  void OnInksWillUpdate() {
    if (inkList_) inkList_->RememberSelection();
  }
  void OnInksUpdated();

  const ZR_InkSuite* Suite() const { return suite_; }
  InkListPalette* Palette() const { return inkList_.get(); }
  SideBar* Menu() const { return sideBar_.get(); }
  InkBooksUILookup& BooksUI() { return booksUI_; }
  // The "Update Color List" button beside the counter, which the art and layer changes enable.
  qQXADM::QXADM_PicturePushButton* RefreshInksButton() const { return refreshInks; }
  // "Select Art Using Color", and the two convert buttons (null until CompletePanel).
  qQXADM::QXADM_PicturePushButton* SelectArtButton() const { return selectArt; }
  qQXADM::QXADM_PicturePushButton* ConvertCMYKButton() const { return convertCMYK; }
  qQXADM::QXADM_PicturePushButton* ConvertOtherButton() const { return convertOther; }
  qQXADM::QXADM_PicturePushButton* selectArt = nullptr;
  qQXADM::QXADM_PicturePushButton* refreshInks = nullptr;
  qQXADM::QXADM_PicturePushButton* convertCMYK = nullptr;
  qQXADM::QXADM_PicturePushButton* convertOther = nullptr;
  NumberOfInksLabel* counter = nullptr;
  qQXADM::QXADM_Label* status = nullptr;

 private:
  const ZR_InkSuite* suite_;
  std::unique_ptr<InkListPalette> inkList_;
  std::unique_ptr<SideBar> sideBar_;
  bool completed_ = false;
  InkBooksUILookup booksUI_;
};

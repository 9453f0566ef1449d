/*
 * Drives a dockable panel that lists a document's inks and runs commands on them through an ink
 * suite that may be null. CreateItems builds the list, labels, first two buttons and menu;
 * CompletePanel later adds the convert buttons and menu entries, so much of the code tolerates
 * null pointers. Menu picks and most button clicks meet in SideBar::OnCommand, which works on the
 * list's selection or on the suite. List notifications come back through OnInksUpdated and
 * OnSelectionChanged, which refresh the rows, the counter and what is enabled. One status line
 * shares busy messages with a standing note.
 */
#include "InksDialog.h"

#include <cstring>
#include <vector>

#include "ConvertToDialog.h"
#include "InkBooksUISuite.h"
#include "InkOrder.h"
#include "LibraryMatch.h"
#include "qxadm/qxadm_buttons.h"
#include "zrw_ailanguage.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

using namespace qQXADM;

namespace {

constexpr const char* kPanelTitle = "VelmoraLIVE Color Manager";
constexpr int kRowHeight = 17;  // the bottom row of items
constexpr int kGrip = 17;       // the panel's resize grip

QXADM_PicturePushButton* MakeButton(InksDialog* d, int picture, const char* tip, bool enabled) {
  auto* b = new QXADM_PicturePushButton(d, picture, 0);
  b->SetAutoRaise(true);
  b->SetStyleHint(2);
  b->SetToolTip(tip, true, false);
  b->Enable(enabled);
  return b;
}

}  // namespace

bool OpenReplaceColorDialog(InkBooksUILookup& lookup, const char* const* inkNames) {
  if (!lookup.tried) {
    // Set before the lookup, so a failed search is remembered as well and the suite is acquired at
    // most once per lookup, matching the single release in ReleaseInkBooksUI.
    lookup.tried = true;
    SPBasicSuite* basic = ZRW_AISuiteManager::Instance().GetBasicSuite();
    const void* block = nullptr;
    // AcquireSuite returns zero on success; the pointer is stored only then, so a non-null suite
    // also means that a release is owed.
    if (basic && !basic->AcquireSuite(kQDInkBooksUISuite, kQDInkBooksUISuiteVersion, &block) && block)
      lookup.suite = static_cast<const QDInkBooksUISuite*>(block);
  }
  if (!lookup.suite || !lookup.suite->ReplaceInk) return false;
  lookup.suite->ReplaceInk(inkNames, 0);
  return true;
}

void ReleaseInkBooksUI(InkBooksUILookup& lookup) {
  if (lookup.suite)
    if (SPBasicSuite* basic = ZRW_AISuiteManager::Instance().GetBasicSuite())
      basic->ReleaseSuite(kQDInkBooksUISuite, kQDInkBooksUISuiteVersion);
  // Clears both fields even when nothing was held, so a second release does nothing and a later
  // open would search again.
  lookup = InkBooksUILookup{};
}

// ---------------------------------------------------------------- counter

NumberOfInksLabel::NumberOfInksLabel(QXADM_ItemParent* parent) : QXADM_Label(parent, "", false) { SetInkCounter(0); }

void NumberOfInksLabel::SetInkCounter(int used) {
  std::string text;
  QX_FormatMessage(text, "%s: %i", QX_TranslateText("Base Colors"), used);
  // The bounds are read before the text changes and put back afterwards, so a new count does not
  // move or resize the label. A label without width has not been laid out yet and is left alone.
  QXADM_Rect before;
  GetBoundsRect(before);
  SetText(text.c_str(), false, false);
  if (before.right > before.left) SetBoundsRect(before);
}

// ---------------------------------------------------------------- fly-out menu

void SideBar::Build() {
  details = new QXADM_MenuEntry(panel_, "Color Details...", true);
  new QXADM_MenuEntry(panel_, nullptr, true);
  update = new QXADM_MenuEntry(panel_, "Update Color List", true);
  new QXADM_MenuEntry(panel_, nullptr, true);
  reverse = new QXADM_MenuEntry(panel_, "Reverse Color Order", true);
  saveCMYK = new QXADM_MenuEntry(panel_, "Save CMYK Color Order as Default", true);
  restoreCMYK = new QXADM_MenuEntry(panel_, "Restore Default CMYK Order", true);
  lightToDark = new QXADM_MenuEntry(panel_, "Sort Light To Dark", true);
  darkToLight = new QXADM_MenuEntry(panel_, "Sort Dark To Light", true);
  panel_->InitColumns();
  details->Enable(false);
}

void SideBar::AddConvertEntries() {
  // convertTo doubles as the "already added" mark, so a repeated call adds no second set. Each new
  // entry is given the previous one as its anchor, which chains the group on from details.
  if (convertTo) return;
  convertSeparator = new QXADM_MenuEntry(panel_, details, nullptr, true);
  convertTo = new QXADM_MenuEntry(panel_, convertSeparator, "Convert Color to...", true);
  convertToCMYK = new QXADM_MenuEntry(panel_, convertTo, "Convert Color to CMYK", true);
  convertAllSpots = new QXADM_MenuEntry(panel_, convertToCMYK, "Convert all Spot Colors to CMYK", true);
  // Disabled until the list reports: OnSelectionChanged switches the first two, OnInksUpdated the
  // third.
  convertTo->Enable(false);
  convertToCMYK->Enable(false);
  convertAllSpots->Enable(false);
}

void SideBar::ConvertTo() {
  InkListPalette* palette = panel_->Palette();
  std::vector<std::string> names;
  for (int i = 0, n = palette->CountSelected(); i < n; ++i) {
    char name[kZRInkNameBytes] = {};
    palette->GetSelectedInkName(i, name);
    names.emplace_back(name);
  }
  // Pointers are taken only once names is complete, since a growing vector may move its strings
  // and leave earlier c_str() pointers dangling. The closing null ends the list for the library's
  // dialog.
  std::vector<const char*> array;
  for (const std::string& n : names) array.push_back(n.c_str());
  array.push_back(nullptr);
  // When the colour library's dialog opens, this path ends without converting anything here or
  // marking the list up to date. Otherwise the panel's own dialog offers the listed inks as
  // targets.
  if (OpenReplaceColorDialog(panel_->BooksUI(), array.data())) return;
  std::vector<std::string> rows;
  for (ZR_InkListEntry* row : palette->Rows()) {
    if (row->IsVariantRow()) continue;  // a screening of an ink is no target of its own
    char name[kZRInkNameBytes] = {};
    panel_->Suite()->GetInkName(row->Ink(), name);
    rows.emplace_back(name);
  }
  ConvertToDialog dialog(names, rows);
  // Zero-filled, so a target that was never written reads as empty and stops the conversion like a
  // cancel does.
  char target[257] = {};
  dialog.GetTargetName(target, sizeof target);
  if (dialog.Cancelled() || !target[0]) return;
  palette->ConvertSelectedTo(target);
  panel_->ListUpToDate();
}

void SideBar::OnCommand(QXADM_MenuEntry* entry) {
  InkListPalette* palette = panel_->Palette();
  const ZR_InkSuite* suite = panel_->Suite();
  // Needed before the comparisons: convertTo and its companions are null until AddConvertEntries,
  // so a null entry would match one of them and start a conversion.
  if (!entry) return;
  if (entry == details) {
    palette->ShowInkProperties();
  } else if (entry == convertTo) {
    ConvertTo();
  } else if (entry == convertToCMYK) {
    palette->ConvertSelectedToCMYK();
    panel_->ListUpToDate();
  } else if (entry == convertAllSpots) {
    palette->ConvertAllSpotsToCMYK();
    panel_->ListUpToDate();
  } else if (entry == update) {
    panel_->SetStatusText("Updating colors...");
    palette->UpdateInks();
    // Empty text does more than clear the busy message: SetStatusText then works out the standing
    // note again.
    panel_->SetStatusText("");
    panel_->ListUpToDate();
  } else if (entry == reverse) {
    ReverseInkOrder(suite);
  } else if (entry == saveCMYK) {
    SaveDefaultCMYKOrder(suite);
  } else if (entry == restoreCMYK) {
    RestoreDefaultCMYKOrder(suite);
  } else if (entry == lightToDark) {
    SortInksByLightness(suite, false);
  } else if (entry == darkToLight) {
    SortInksByLightness(suite, true);
  }
}

// ---------------------------------------------------------------- the panel

InksDialog::InksDialog(const ZR_InkSuite* suite) : suite_(suite) { CreatePanel(kPanelTitle, 5, 1, 16100); }

// The body runs before the members are destroyed, so booksUI_ is still valid when its suite is
// given back.
InksDialog::~InksDialog() { ReleaseInkBooksUI(booksUI_); }

void InksDialog::CreateItems() {
  QXADM_NonModalDialog::CreateItems();
  inkList_ = std::make_unique<InkListPalette>(this, suite_, this);
  status = new QXADM_Label(this, "", false);
  status->CentreVertically();
  selectArt = MakeButton(this, 16202, "Select Art Using Color", false);
  refreshInks = MakeButton(this, 16024, "Update Color List", true);
  counter = new NumberOfInksLabel(this);
  counter->CentreVertically();
  sideBar_ = std::make_unique<SideBar>(this);
  sideBar_->Build();
  SetPanelMinimumWidth(250);
  // The 16 is the strip OnLayout takes off the list's height, so five rows still fit at the
  // smallest panel size.
  SetPanelMinimumHeight(inkList_->List()->GetHeightForRows(5) + 16);
  SetResizeStep(20);
  SetStatusText("");
}

void InksDialog::CompletePanel() {
  if (completed_ || !sideBar_) return;  // once, and only on a panel the host made
  completed_ = true;
  convertOther = MakeButton(this, 16201, "Convert To Other", false);
  convertCMYK = MakeButton(this, 16200, "Convert To CMYK", false);
  // Both buttons must be shown before OnLayout, which reserves room only for convert buttons that
  // are visible.
  convertOther->Show(true);
  convertCMYK->Show(true);
  OnLayout();
  sideBar_->AddConvertEntries();
}

void InksDialog::OnLayout() {
  // A layout request may come before CreateItems has made the list and the labels; there is
  // nothing to place then.
  if (!inkList_) return;
  QXADM_Rect r;
  GetLocalRect(r);
  const int L = r.left, T = r.top, R = r.right, B = r.bottom;
  inkList_->LayoutColumns({0, 0, R - L, B - T - 16});
  int size[2] = {0, 0};
  counter->GetPreferredSize(size);
  QXADM_Rect c;
  counter->GetBoundsRect(c);
  // The counter keeps its width, but never less than its text needs: a label laid out before
  // it was first shown (or whose count grew a digit) would otherwise cut "Base Colors: n".
  const int counterWidth = std::max(c.right - c.left, size[0]);
  counter->SetBoundsRect({L + 5, B - kRowHeight, L + 5 + counterWidth, B});
  // The buttons take the update button's width, at least a 17-pixel picture and its frame: a
  // button sized to a missing picture would otherwise leave the row without clickable room.
  const int W = std::max(refreshInks->GetWidth(), kRowHeight + 4);
  // Buttons are placed from the right edge leftwards, clear of the grip. With R = 250 and W = 21,
  // x starts at 231; convertOther takes 206 to 231, convertCMYK 181 to 206, selectArt 160 to 181
  // and refreshInks 139 to 160. The status line ends at 129, or has zero width if the counter
  // already reaches that far.
  int x = R - kGrip - 2;
  for (QXADM_PicturePushButton* b : {convertOther, convertCMYK})
    if (b && b->IsVisible()) {
      x -= W + 4;
      b->SetBoundsRect({x, B - kRowHeight, x + W + 4, B});
    }
  x -= W;
  selectArt->SetBoundsRect({x, B - kRowHeight, x + W, B});
  refreshInks->SetBoundsRect({x - W, B - kRowHeight, x, B});
  status->SetBoundsRect(
      {L + 5 + counterWidth + 10, B - kRowHeight, std::max(L + 5 + counterWidth + 10, x - W - 10), B});
}

void InksDialog::OnItemNotify(QXADM_Item* item) {
  // The null check also keeps a null item from matching a convert button that does not exist yet.
  if (!inkList_ || !item) return;
  if (item == inkList_->List()) {
    OnSelectionChanged();
  } else if (item == selectArt) {
    inkList_->SelectArtUsingSelection();
  } else if (item == refreshInks) {
    // Buttons reuse the menu's commands, so both ways in share the same status texts and follow-up
    // steps.
    sideBar_->OnCommand(sideBar_->update);
  } else if (item == convertOther) {
    sideBar_->OnCommand(sideBar_->convertTo);
  } else if (item == convertCMYK) {
    sideBar_->OnCommand(sideBar_->convertToCMYK);
  }
}

void InksDialog::OnFlyoutMenuEntry(QXADM_MenuEntry* entry) {
  if (sideBar_) sideBar_->OnCommand(entry);
}

void InksDialog::OnPanelEvent(int kind) {
  QXADM_NonModalDialog::OnPanelEvent(kind);
  if (kind != 5 || !suite_) return;
  // Starts at 0, so if the suite leaves it untouched the list counts as outdated and is rebuilt. A
  // current list with inks in it only has its library matches recomputed.
  ASInt32 upToDate = 0;
  suite_->LoadInkList(nullptr, &upToDate);
  if (suite_->CountUsedInks(nullptr) == 0 || !upToDate) {
    SetStatusText("Updating colors...");
    suite_->UpdateInkList(nullptr, false, false);
    SetStatusText("");
  } else {
    RecomputeAllLibraryMatches();
  }
}

void InksDialog::OnSelectionChanged() {
  if (!inkList_) return;
  const int selected = inkList_->CountSelected();
  const int rows = inkList_->List()->NumberOfEntries();
  const bool spot = inkList_->SelectionHasSpotInk();
  if (sideBar_ && sideBar_->details) sideBar_->details->Enable(selected > 0);
  // Convert Color to... depends on the list having rows, not on a selection; the CMYK conversion
  // needs a spot ink among the selected rows.
  if (sideBar_ && sideBar_->convertTo) sideBar_->convertTo->Enable(rows >= 1);
  if (ConvertOtherButton()) ConvertOtherButton()->Enable(rows >= 1);
  if (sideBar_ && sideBar_->convertToCMYK) sideBar_->convertToCMYK->Enable(spot);
  if (ConvertCMYKButton()) ConvertCMYKButton()->Enable(spot);
  if (SelectArtButton()) SelectArtButton()->Enable(selected > 0);
}

void InksDialog::OnInksUpdated() {
  if (!inkList_ || !sideBar_) return;
  inkList_->Refresh();
  UpdateInkCounter();
  // Looks at the whole list rather than the selection, so it is set here after a refresh and not
  // in OnSelectionChanged.
  if (sideBar_->convertAllSpots) sideBar_->convertAllSpots->Enable(inkList_->HasSpotInk());
}

void InksDialog::InitColumns() {
  if (!inkList_) return;
  inkList_->SetColumns(true);
  // The columns are set first, then the suite is asked to update the inks that fill them.
  if (suite_) suite_->UpdateInkList(nullptr, false, false);
}

void InksDialog::SetStatusText(const char* text) {
  if (!status) return;
  // A given text is translated and shown as it is; null or empty text falls through to the note on
  // process inks disabled in images, which may itself be empty.
  if (text && text[0]) {
    status->SetText(QX_TranslateText(text), false, false);
    return;
  }
  std::string note;
  // In C, M, Y, K order, matching kLetters; a zero puts the letter in the note. Flags 1, 0, 1, 0
  // give "M, K" after the prefix.
  ASUInt8 on[4] = {1, 1, 1, 1};
  if (suite_ && sAIDocumentSuite) {
    AIDocumentHandle doc = nullptr;
    if (!sAIDocumentSuite->GetDocument(&doc) && doc &&
        !suite_->GetNoProcessInkInImagesFlags(&on[0], &on[1], &on[2], &on[3])) {
      static const char kLetters[4] = {'C', 'M', 'Y', 'K'};
      for (int i = 0; i < 4; ++i)
        if (!on[i]) {
          if (!note.empty()) note += ", ";
          note += kLetters[i];
        }
      if (!note.empty()) {
        std::string prefix = QX_TranslateText("Disabled in Images: ");
        note = prefix + note;
        // At most 255 bytes, cut before a whole UTF-8 character.
        if (note.size() > 255) {
          // If a two-byte character fills bytes 254 and 255, note[255] is a continuation byte, so
          // n steps back to 254 and the whole character is dropped.
          size_t n = 255;
          while (n > 0 && (static_cast<unsigned char>(note[n]) & 0xC0) == 0x80) --n;
          note.resize(n);
        }
      }
    }
  }
  status->SetText(note.c_str(), false, false);
}

void InksDialog::UpdateInkCounter() {
  if (counter && suite_) counter->SetInkCounter(suite_->CountUsedInks(nullptr));
}

// The button and the menu entry are switched together, so neither offers an update the other
// refuses.
void InksDialog::EnableUpdate(bool on) {
  if (RefreshInksButton()) RefreshInksButton()->Enable(on);
  if (sideBar_ && sideBar_->update) sideBar_->update->Enable(on);
}

// Called after the update and convert commands; updating stays disabled until EnableUpdate(true)
// is called.
void InksDialog::ListUpToDate() { EnableUpdate(false); }

/*
 * Condenses the properties of one or more inks into a single set of values, shows them in a modal
 * dialog and writes confirmed values back. The constructor gathers the values before it runs the
 * dialog, because CreateItems builds the labels and the type list from them. OK passes through
 * StoreValues, which reads back the type alone; ruling, angle and dot shape stay as gathered. The
 * caller checks Cancelled() and then hands the values to ZR_ApplyInkProperties.
 */
#include "InkPropDialog.h"

#include <QString>

#include <algorithm>
#include <set>

#include "OutsideSuites.h"
#include "QuorKernelSuites.h"
#include "qxadm/qxadm_buttons.h"
#include "qxadm/qxadm_combobox.h"
#include "qxadm/qxadm_containers.h"
#include "qxadm/qxadm_labels.h"
#include "zrw_ailanguage.h"

using namespace qQXADM;

namespace {

// The library of one row: the display name of the installed ink book that holds the ink's name,
// else the ink's kind ("Process Color" or "Spot Color").
std::string LibraryOf(const char* name, const char* kind) {
  // Each step that fails, from a missing suite or function to an empty display name, falls back to
  // the kind, so the result is usable without any ink book installed.
  const VornInkBookSuite* books = GetInkBookSuite();
  if (!books || !books->FindBookOfColorInDocument || !books->FindBook || !books->GetBookUnicodeName) return kind;
  char book[256] = {}, colour[256] = {};
  if (books->FindBookOfColorPreferNamed(name, book, colour) != 0) return kind;
  book[sizeof book - 1] = 0;
  const ASInt32 index = book[0] ? books->FindBook(book) : -1;
  const ASUnicode* display = index >= 0 ? books->GetBookUnicodeName(index) : nullptr;
  if (!display) return kind;
  std::string text = QString::fromUtf16(reinterpret_cast<const char16_t*>(display)).toStdString();
  if (text.size() > 255) text.resize(255);
  return text.empty() ? std::string(kind) : text;
}

}  // namespace

void ZR_ApplyInkProperties(const ZR_InkSuite* suite, const std::vector<InkUsageEntry>& rows, ASInt32 type, float ruling,
                           float angle, const char* dotShape) {
  if (!suite) return;
  for (const InkUsageEntry& row : rows) {
    ZR_InkRef ink = nullptr;
    // A nonzero result means failure; an ink that can no longer be found is skipped and the
    // remaining rows are still applied.
    if (suite->FindInkOfUsageEntry(&row, &ink) || !ink) continue;
    // A screening row changes that screening; an ink row the ink's own, technical inks last.
    if (row.kind == kZRUsageExceptionalScreening)
      suite->SetExceptionalInkProperties(ink, row.variantHandle, ruling, angle, dotShape);
    else
      suite->SetInkPropertiesEx(ink, type, ruling, angle, dotShape, 1);
  }
  // Runs once after the loop, when all rows have their new values.
  suite->RefreshExceptionalInksInArt();
}

ZR_InkPropDialog::ZR_InkPropDialog(const ZR_InkSuite* suite, const InkUsageEntry* rows, int count, bool run)
    : QXADM_ModalDialog(false), suite_(suite) {
  std::set<std::string> libraries;
  bool first = true;
  for (int i = 0; suite_ && rows && i < count; ++i) {
    const InkUsageEntry& row = rows[i];
    ZR_InkRef ink = nullptr;
    if (suite_->FindInkOfUsageEntry(&row, &ink) || !ink) continue;
    char name[kZRInkNameBytes], kind[kZRInkNameBytes];
    suite_->GetInkName(ink, name);
    suite_->GetInkKindName(ink, kind);
    libraries.insert(LibraryOf(name, kind));
    bool variant = row.kind == kZRUsageExceptionalScreening;
    float r = variant ? suite_->GetExceptionalInkLPI(ink, row.variantHandle) : suite_->GetInkLPI(ink);
    float a = variant ? suite_->GetExceptionalInkAngle(ink, row.variantHandle) : suite_->GetInkAngle(ink);
    std::string d = variant ? suite_->GetExceptionalInkDotShape(ink, row.variantHandle) : suite_->GetInkDotShape(ink);
    ASInt32 t = suite_->GetInkType(ink);
    if (!variant) screeningsOnly_ = false;
    if (!suite_->IsMetallicInk(ink)) allMetallic_ = false;
    // The first ink found supplies the values and later ones are compared with them. Rulings 60,
    // 60, 85 end as -1, and a further 85 leaves it at -1. A differing type also becomes -1, a
    // differing angle -999.
    if (first) {
      first = false;
      name_ = name;
      type_ = t;
      ruling_ = r;
      angle_ = a;
      dotShape_ = d;
      continue;
    }
    if (name_ != name) name_ = QX_TranslateText("Multiple Colors Selected");
    if (t != type_) type_ = -1;
    if (r != ruling_) ruling_ = -1;
    if (a != angle_) angle_ = -999;
    if (d != dotShape_) dotShape_ = QX_TranslateText("Multiple Dotshapes Defined");
  }
  // Process Color alone shows as Process, and a single book shows its own name. Process Color
  // together with a book gives "Process and Spot colors"; two books without it give "Spot Color".
  if (libraries.size() == 1)
    library_ = *libraries.begin() == "Process Color" ? "Process" : *libraries.begin();
  else if (libraries.size() > 1)
    library_ = libraries.count("Process Color") ? "Process and Spot colors" : "Spot Color";
  // Comes last because the dialog's items are built from the members set above. Virtual calls made
  // during construction reach this class's overrides, not those of a class derived from it.
  if (run) Run("Color Details", true);
}

void ZR_InkPropDialog::CreateItems() {
  SetSize(kWidth, kHeight);
  nameCaption_ = new QXADM_Label(this, "Color Name:", true);
  // Ink names are shown in their translation where the ink-name table has one.
  nameLabel_ = new QXADM_Label(this, QX_TranslateDomainText("inkname", name_.c_str(), false), false);
  libraryCaption_ = new QXADM_Label(this, "Library:", true);
  libraryLabel_ = new QXADM_Label(this, library_.c_str(), false);
  frame_ = new QXADM_Frame(this, true);
  typeCaption_ = new QXADM_Label(this, "Color Type:", true);
  types_ = new QXADM_DropDownList(this);
  static const char* const kTypes[4] = {"Normal", "Opaque", "Varnish", "Technical"};
  // Compares with the text the constructor stores, so both must change together. Process inks and
  // all-metallic selections get one preselected entry, which OK then stores as type 0 or 1.
  if (library_ == "Process") {
    (new QXADM_ComboEntry(types_, "Normal", true))->Select(true);
  } else if (allMetallic_ && !name_.empty()) {
    (new QXADM_ComboEntry(types_, "Opaque", true))->Select(true);
  } else {
    // The position in kTypes is the type code. With mixed types type_ is -1, so no entry is
    // selected.
    for (int i = 0; i < 4; ++i) {
      auto* e = new QXADM_ComboEntry(types_, kTypes[i], true);
      if (i == type_) e->Select(true);
    }
  }
  if (screeningsOnly_) types_->Enable(false);
  ok_ = new QXADM_TextPushButton(this, "OK");
  cancel_ = new QXADM_TextPushButton(this, "Cancel");
  SetDefaultButton(ok_);
  SetCancelButton(cancel_);
  OnLayout();
}

void ZR_InkPropDialog::OnLayout() {
  // The buttons are created last, so once both exist the other items do too.
  if (!ok_ || !cancel_) return;
  SetSize(kWidth, kHeight);
  constexpr int kMargin = 10, kGap = 10, kRow = 20;
  // The captions stand in a column as wide as the widest of them; the values fill what the
  // captions, the Cancel button and 30 pixels leave.
  int captions = 0;
  for (QXADM_Label* c : {nameCaption_, libraryCaption_, typeCaption_})
    captions = std::max(captions, c->GetWidget()->sizeHint().width());
  const int buttons = std::max(ok_->GetWidget()->sizeHint().width(), cancel_->GetWidget()->sizeHint().width());
  const int valueLeft = kMargin + captions + kGap;
  // The caption width cancels out: valueRight becomes kWidth - buttons - 10, exactly the left edge
  // of the Cancel button, unless the minimum of 20 pixels applies.
  const int valueWidth = std::max(kRow, kWidth - captions - buttons - 30);
  const int valueRight = valueLeft + valueWidth;
  nameCaption_->SetBoundsRect({kMargin, 15, kMargin + captions, 15 + kRow});
  nameLabel_->SetBoundsRect({valueLeft, 15, valueRight, 15 + kRow});
  libraryCaption_->SetBoundsRect({kMargin, 45, kMargin + captions, 45 + kRow});
  libraryLabel_->SetBoundsRect({valueLeft, 45, valueRight, 45 + kRow});
  frame_->SetBoundsRect({kMargin, 77, valueRight, 79});
  const int listHeight = std::max(kRow, types_->GetWidget()->sizeHint().height());
  types_->SetBoundsRect({valueLeft, 92, valueRight, 92 + listHeight});
  // The type caption is centred vertically on the type list.
  const int captionHeight = typeCaption_->GetWidget()->sizeHint().height();
  const int captionTop = 92 + (listHeight - captionHeight) / 2;
  typeCaption_->SetBoundsRect({kMargin, captionTop, kMargin + captions, captionTop + captionHeight});
  const int buttonHeight = std::max(22, cancel_->GetWidget()->sizeHint().height());
  const int bottom = kHeight - 13;
  cancel_->SetBoundsRect({kWidth - kMargin - buttons, bottom - buttonHeight, kWidth - kMargin, bottom});
  ok_->SetBoundsRect(
      {kWidth - kMargin - 2 * buttons - kGap, bottom - buttonHeight, kWidth - kMargin - buttons - kGap, bottom});
}

void ZR_InkPropDialog::StoreValues() {
  cancelled_ = false;
  static const char* const kTypes[4] = {"Normal", "Opaque", "Varnish", "Technical"};
  // The type is found by text because the position can differ: a lone Opaque is entry 0 but type
  // 1. Both the English and the translated text are accepted. With nothing selected type_ keeps
  // its value, -1 for mixed types.
  for (int i = 0; types_ && i < types_->NumberOfEntries(); ++i)
    if (QXADM_ComboEntry* e = types_->GetEntry(i); e && e->IsSelected()) {
      char text[32] = {};
      e->GetText(text, sizeof text, false);
      for (int t = 0; t < 4; ++t)
        if (std::string(text) == kTypes[t] || std::string(text) == QX_TranslateText(kTypes[t])) type_ = t;
    }
}

void ZR_InkPropDialog::OnItemNotify(QXADM_Item* item) {
  if (item == ok_) {
    // The values are stored while the dialog is still open; Cancel skips this and leaves
    // cancelled_ untouched.
    StoreValues();
    EndDialog(0, false);
  } else if (item == cancel_) {
    EndDialog(1, false);
  }
}

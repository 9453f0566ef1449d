#include "InkPropDialog.h"

#include <set>

#include "qxadm/qxadm_buttons.h"
#include "qxadm/qxadm_combobox.h"
#include "qxadm/qxadm_containers.h"
#include "qxadm/qxadm_labels.h"
#include "zrw_ailanguage.h"

using namespace qQXADM;

ZR_InkPropDialog::ZR_InkPropDialog(const ZR_InkSuite* suite, const InkUsageEntry* rows, int count, bool run)
    : QXADM_ModalDialog(false), suite_(suite) {
  std::set<std::string> libraries;
  for (int i = 0; suite_ && rows && i < count; ++i) {
    const InkUsageEntry& row = rows[i];
    ZR_InkRef ink = nullptr;
    if (suite_->FindInkOfUsageEntry(&row, &ink) || !ink) continue;
    char name[kZRInkNameBytes], kind[kZRInkNameBytes];
    suite_->GetInkName(ink, name);
    suite_->GetInkKindName(ink, kind);
    libraries.insert(kind);
    bool variant = row.kind == kZRUsageExceptionalScreening;
    float r = variant ? suite_->GetExceptionalInkLPI(ink, row.variantHandle) : suite_->GetInkLPI(ink);
    float a = variant ? suite_->GetExceptionalInkAngle(ink, row.variantHandle) : suite_->GetInkAngle(ink);
    std::string d = variant ? suite_->GetExceptionalInkDotShape(ink, row.variantHandle) : suite_->GetInkDotShape(ink);
    ASInt32 t = suite_->GetInkType(ink);
    if (!variant) screeningsOnly_ = false;
    if (!suite_->IsMetallicInk(ink)) allMetallic_ = false;
    if (i == 0) {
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
  if (libraries.size() == 1)
    library_ = *libraries.begin() == "Process Color" ? "Process" : *libraries.begin();
  else if (libraries.size() > 1)
    library_ = libraries.count("Process Color") ? "Process and Spot colors" : "Spot Color";
  if (run) Run("Color Details", true);
}

void ZR_InkPropDialog::CreateItems() {
  SetSize(510, 215);
  const int captionRight = 110, valueLeft = 120, valueRight = 510 - 30 - 80;
  auto* nameCaption = new QXADM_Label(this, "Color Name:", true);
  nameCaption->SetBoundsRect({10, 15, captionRight, 31});
  auto* name = new QXADM_Label(this, name_.c_str(), false);
  name->SetBoundsRect({valueLeft, 15, valueRight, 31});
  auto* libraryCaption = new QXADM_Label(this, "Library:", true);
  libraryCaption->SetBoundsRect({10, 45, captionRight, 61});
  auto* library = new QXADM_Label(this, library_.c_str(), false);
  library->SetBoundsRect({valueLeft, 45, valueRight, 61});
  auto* frame = new QXADM_Frame(this, true);
  frame->SetBoundsRect({10, 75, valueRight, 77});
  auto* typeCaption = new QXADM_Label(this, "Color Type:", true);
  typeCaption->SetBoundsRect({10, 95, captionRight, 111});
  types_ = new QXADM_DropDownList(this);
  types_->SetBoundsRect({valueLeft, 93, valueRight, 113});
  static const char* const kTypes[4] = {"Normal", "Opaque", "Varnish", "Technical"};
  if (library_ == "Process") {
    (new QXADM_ComboEntry(types_, "Normal", true))->Select(true);
  } else if (allMetallic_ && !name_.empty()) {
    (new QXADM_ComboEntry(types_, "Opaque", true))->Select(true);
  } else {
    for (int i = 0; i < 4; ++i) {
      auto* e = new QXADM_ComboEntry(types_, kTypes[i], true);
      if (i == type_) e->Select(true);
    }
  }
  if (screeningsOnly_) types_->Enable(false);
  ok_ = new QXADM_TextPushButton(this, "OK");
  cancel_ = new QXADM_TextPushButton(this, "Cancel");
  ok_->SetBoundsRect({510 - 10 - 80 - 10 - 80, 180, 510 - 10 - 80 - 10, 202});
  cancel_->SetBoundsRect({510 - 10 - 80, 180, 500, 202});
  SetDefaultButton(ok_);
  SetCancelButton(cancel_);
}

void ZR_InkPropDialog::StoreValues() {
  cancelled_ = false;
  static const char* const kTypes[4] = {"Normal", "Opaque", "Varnish", "Technical"};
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
    StoreValues();
    EndDialog(0, false);
  } else if (item == cancel_) {
    EndDialog(1, false);
  }
}

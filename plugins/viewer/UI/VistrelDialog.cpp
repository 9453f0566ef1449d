/*
 * Builds a panel with the job view above a strip of controls and keeps both in step with the
 * host's current document. Each section makes and places its own items; the panel creates them,
 * lays them out from left to right and routes clicks to them. Host notifiers and timers find the
 * panel through GetVistrelDialog: document and session changes set the Generate or Update button,
 * and view changes move the job view. A click on that button has the kernel load the document and
 * ends in JobViewSection::LoadCompleted, which shows the picture. While linked, views travel both
 * ways between panel and host, and pushing_ keeps a view sent out from coming straight back.
 */
#include "VistrelDialog.h"

#include <QApplication>
#include <QCursor>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "DotGainDialogs.h"
#include "DotGainSettings.h"
#include "ViewerSuites.h"
#include "qxadm/qxadm_buttons.h"
#include "qxadm/qxadm_combobox.h"
#include "qxadm/qxadm_containers.h"
#include "qxadm/qxadm_labels.h"
#include "qxadm/qxadm_menu.h"
#include "qxadm/qxadm_standarddialogs.h"
#include "zrw_ailanguage.h"
#include "zrw_suites.h"

using namespace qQXADM;

namespace {

// A missing suite and a host error both give null, so callers treat them as no open document.
AIDocumentHandle CurrentDocument() {
  AIDocumentHandle d = nullptr;
  if (!sAIDocumentSuite || sAIDocumentSuite->GetDocument(&d)) return nullptr;
  return d;
}

// Only compares handles and never looks into the document, so it can be asked about one that is
// already closed. An error from the host counts as not open.
bool DocumentOpen(AIDocumentHandle document) {
  if (!document || !sAIDocumentListSuite) return false;
  ASInt32 count = 0;
  if (sAIDocumentListSuite->Count(&count)) return false;
  for (ASInt32 i = 0; i < count; ++i) {
    AIDocumentHandle d = nullptr;
    if (!sAIDocumentListSuite->GetNthDocument(i, &d) && d == document) return true;
  }
  return false;
}

AIDocumentViewHandle FirstView() {
  AIDocumentViewHandle v = nullptr;
  if (!sAIDocumentViewSuite || sAIDocumentViewSuite->GetNthDocumentView(0, &v)) return nullptr;
  return v;
}

// The null test matters because Register returns null when the panel has no plug-in object.
void SetTimerActive(ZRW_AITimer* t, bool on) {
  if (t && t->GetHandle() && sAITimerSuite) sAITimerSuite->SetTimerActive(t->GetHandle(), on);
}

// ---------------------------------------------------------------- host registrations

class DocChangedNotifier : public ZRW_AINotifier {
 public:
  explicit DocChangedNotifier(ZRW_AIPlugin* p)
      : ZRW_AINotifier(p, "ZRVistrelUpdateGenSectionDocChanged", "AI Document Changed Notifier") {}
  // The host's answer when asked for the current document, else 0.
  ASErr Notify(AINotifierMessage*) override {
    VistrelDialog* d = GetVistrelDialog();
    return d ? d->UpdateGen()->DocumentChanged(false) : ASErr(kNoErr);
  }
};

class DocClosedNotifier : public ZRW_AINotifier {
 public:
  explicit DocClosedNotifier(ZRW_AIPlugin* p)
      : ZRW_AINotifier(p, "ZRVistrelUpdateGenSectionDocChanged", "AI Document Closed Notifier") {}
  // The host's answer when asked for the current document, else 0.
  ASErr Notify(AINotifierMessage*) override {
    VistrelDialog* d = GetVistrelDialog();
    return d ? d->UpdateGen()->DocumentClosed() : ASErr(kNoErr);
  }
};

// Another component loaded the current document into the kernel: show it (fitted unless the
// notification carries a text).
class SyncWithQuorNotifier : public ZRW_AINotifier {
 public:
  explicit SyncWithQuorNotifier(ZRW_AIPlugin* p)
      : ZRW_AINotifier(p, "ZRVistrelUpdateGenSectionSyncWithQuor", "Vistrel Sync") {}
  ASErr Notify(AINotifierMessage* message) override {
    VistrelDialog* d = GetVistrelDialog();
    if (!d) return kNoErr;
    const char* text = message ? static_cast<const char*>(message->notifyData) : nullptr;
    d->UpdateGen()->LoadSucceeded(!text || !*text);
    return kNoErr;
  }
};

// Asks whether the viewer wants full loads: yes while its panel is shown.
class QuorODLLoadTypeQueryNotifier : public ZRW_AINotifier {
 public:
  explicit QuorODLLoadTypeQueryNotifier(ZRW_AIPlugin* p)
      : ZRW_AINotifier(p, "ZRVistrel QuorLoadType", "QuorODL Load Type Query") {}
  ASErr Notify(AINotifierMessage* message) override {
    VistrelDialog* d = GetVistrelDialog();
    // The answer is the byte at offset 4 of the sender's record. It is only ever set to 1, so a
    // hidden panel leaves the sender's value as it was.
    if (message && message->notifyData && d && d->IsShown()) static_cast<unsigned char*>(message->notifyData)[4] = 1;
    return kNoErr;
  }
};

class DirtyDocumentTimer : public ZRW_AITimer {
 public:
  explicit DirtyDocumentTimer(ZRW_AIPlugin* p) : ZRW_AITimer(p, "ZRVistrelUpdateGenSectionDirtyTester", 120) {}
  ASErr OnTimer(AITimerMessage*) override { return Go(); }
  // Every 120 ticks: the document tracking's check of the kernel session.
  ASErr Go() {
    if (VistrelDialog* d = GetVistrelDialog()) d->UpdateGen()->DirtyTimer();
    return kNoErr;
  }
};

class AIViewSyncTimer : public ZRW_AITimer {
 public:
  explicit AIViewSyncTimer(ZRW_AIPlugin* p) : ZRW_AITimer(p, "ZRVistrelVieSyncTimer", 1) {}
  ASErr OnTimer(AITimerMessage*) override { return Go(); }
  // One shot: the job view takes the host's view.
  ASErr Go() {
    // Switched off before the sync, not after it: SyncFromHostView switches the timer on again
    // when there is still no host view, and stopping it afterwards would end those retries.
    SetTimerActive(this, false);
    if (VistrelDialog* d = GetVistrelDialog()) d->JobView()->SyncFromHostView(FirstView());
    return kNoErr;
  }
};

// The modifier keys from the framework's key listener reach the view while the mouse is over it
// (the keyboard focus stays with the host's document window).
class EventExtensionNotifier : public ZRW_AINotifier {
 public:
  explicit EventExtensionNotifier(ZRW_AIPlugin* p)
      : ZRW_AINotifier(p, "VB Modifier Key Stroke Notifier", "VB Modifier Key Stroke Notifier") {}
  ASErr Notify(AINotifierMessage* message) override {
    VistrelDialog* d = GetVistrelDialog();
    if (!d || !message || !message->notifyData) return kNoErr;
    JobViewFrame* view = d->JobView()->View();
    if (QApplication::widgetAt(QCursor::pos()) == view)
      view->OnModifierKeys(*static_cast<const uint32_t*>(message->notifyData));
    return kNoErr;
  }
};

// Brings the host's scrolling and zooming to the job view. The null handle makes SyncFromHostView
// look up the first view itself and retry by timer if there is none. A notification caused by the
// panel's own push is dropped there through pushing_.
class LinkSectionViewChangeNTFY : public ZRW_AINotifier {
 public:
  explicit LinkSectionViewChangeNTFY(ZRW_AIPlugin* p)
      : ZRW_AINotifier(p, "LinkSection DocView Changed", "AI Document View Changed Notifier") {}
  ASErr Notify(AINotifierMessage*) override {
    if (VistrelDialog* d = GetVistrelDialog()) d->JobView()->SyncFromHostView(nullptr);
    return kNoErr;
  }
};

// A panel made without the plug-in object (its pictures in tests) registers nothing.
template <class T>
T* Register(ZRW_AIPlugin* plugin, T* handler) {
  // Register takes over the handler: without a plug-in, or when adding it fails (a nonzero
  // result), the handler is deleted and null comes back. Callers must therefore keep the returned
  // pointer and not the one they passed in.
  if (!plugin) {
    delete handler;
    return nullptr;
  }
  if constexpr (std::is_base_of_v<ZRW_AITimer, T>) {
    if (plugin->AddTimer(handler)) {
      delete handler;
      return nullptr;
    }
  } else if (plugin->AddNotifier(handler)) {
    delete handler;
    return nullptr;
  }
  return handler;
}

int PreferredWidth(QXADM_Item* item) {
  int size[2] = {0, 0};
  item->GetPreferredSize(size);
  return size[0];
}

// The strip's pictures (the lamps, the ink warning) are 16 by 16 pixels.
constexpr int kPictureSize = 16;

// Items made after the panel was shown are shown with it (Qt shows only the children present
// when their parent is shown).
void ShowWithPanel(VistrelDialog* panel, std::initializer_list<QXADM_Item*> items) {
  if (!panel->isVisible()) return;
  for (QXADM_Item* item : items) item->Show(true);
}

}  // namespace

// Null when there is no plug-in, no panel, or a panel of another type. The handlers above ask anew
// at each call instead of keeping a pointer, because they can be called when no panel exists.
VistrelDialog* GetVistrelDialog() {
  VistrelPlugin* p = GetVistrelPlugin();
  return p ? dynamic_cast<VistrelDialog*>(p->Panel()) : nullptr;
}

// ---------------------------------------------------------------- job view section

void JobViewSection::Build() {
  view_ = new JobViewFrame(panel_);
  view_->SetOptions(0x20000);  // hover events without buttons
  view_->Show(false);
  view_->onViewChanged = [this] {
    panel_->Zoom()->ShowZoom(view_->ComputeZoom());
    PushViewToHost();
  };
  if (VistrelPlugin* p = panel_->Plugin()) Register(p, new EventExtensionNotifier(p));
  if (VistrelPlugin* p = panel_->Plugin()) syncTimer_ = Register(p, new AIViewSyncTimer(p));
  // Idle until SyncFromHostView finds no host view to copy.
  SetTimerActive(syncTimer_, false);
}

// The view gets what the strip and the margin leave, but never a negative height. KeepZoom comes
// after the new bounds because it reads the widget's size.
void JobViewSection::Layout(int width, int height) {
  view_->SetBoundsRect({0, 0, width, std::max(0, height - panel_->BottomStrip() - panel_->Margin())});
  view_->KeepZoom();
}

// Kind 4 gives up the job only if its document has been closed, and otherwise returns with
// everything left as it is. Kind 5 also clears the job in the kernel. Other kinds, such as 6, just
// forget the document. Whenever the job is given up, the zoom controls are disabled and the view
// is hidden.
void JobViewSection::Reset(int kind) {
  if (kind == 4) {
    if (DocumentOpen(view_->JobDocument())) return;
    view_->SetJobDocument(nullptr);
  } else if (kind == 5) {
    if (gQuorSuite && gQuorSuite->ResetJob) gQuorSuite->ResetJob();
    view_->SetJobDocument(nullptr);
  } else {
    view_->SetJobDocument(nullptr);
  }
  panel_->Zoom()->SetEnabled(false);
  view_->Invalidate();
  view_->Show(false);
}

// True when the loaded job belongs to the current document, which is then shown again without a
// new load. On false the view is only hidden and its document stays remembered, so switching back
// to that document brings the picture back. jobChanged forces false until the next load.
bool JobViewSection::CheckDocument() {
  if (jobChanged || !view_->JobDocument() || CurrentDocument() != view_->JobDocument()) {
    panel_->Zoom()->SetEnabled(false);
    view_->Invalidate();
    view_->Show(false);
    return false;
  }
  LoadCompleted(false);
  return true;
}

// The job is taken to come from the document that is current at this moment, so this has to run
// before the user can switch to another.
void JobViewSection::LoadCompleted(bool fit) {
  view_->SetJobDocument(CurrentDocument());
  jobChanged = false;
  AIDocumentSetup setup{};
  AIRealPoint origin{};
  if (sAIDocumentSuite) {
    sAIDocumentSuite->GetDocumentSetup(&setup);
    sAIDocumentSuite->GetDocumentRulerOrigin(&origin);
  }
  // Converts the ruler origin from points to millimetres, 72 points being 25.4 mm: 36 points give
  // 12.7. Vertically the distance is taken from the page height, so a height of 720 with an origin
  // at 72 gives 648 points, or 228.6 mm.
  x0_ = origin.h * 25.4 / 72;
  y0_ = (setup.height - origin.v) * 25.4 / 72;
  jobHeight_ = jobWidth_ = 0;
  if (gQuorSuite && gQuorSuite->GetJobSize) gQuorSuite->GetJobSize(&jobHeight_, &jobWidth_);
  // The rectangle is the whole job. While linked it is only a starting value, since the sync at
  // the end replaces it with the host's view. Unlinked and without fit, the view stays where the
  // user left it.
  if (fit || panel_->Link()->IsLinked()) view_->SetViewRect({0, jobHeight_, 0, jobWidth_});
  panel_->UpdateGen()->Ready();
  panel_->Zoom()->SetEnabled(true);
  panel_->Zoom()->ShowZoom(view_->ComputeZoom());
  // The trap layer choice is sent again with each load, and before Invalidate, so that the next
  // render already follows it.
  if (gQuorSuite && gQuorSuite->ShowTrapLayers) gQuorSuite->ShowTrapLayers(showTrapLayers_ ? 1 : 0);
  view_->Invalidate();
  view_->Show(true);
  // Comes last because it does nothing without a job document and converts with the origin worked
  // out above.
  SyncFromHostView(nullptr);
}

// Copies the host's view into the job view, but only while linked, with a job loaded, and when the
// change is not the panel's own. pushing_ is cleared at the end on each path, so one push silences
// one call and the next change by the user is followed again.
void JobViewSection::SyncFromHostView(AIDocumentViewHandle given) {
  if (panel_->Link()->IsLinked() && !pushing_ && view_->JobDocument()) {
    AIDocumentViewHandle view = given ? given : FirstView();
    AIRealRect b{};
    if (view && sAIDocumentViewSuite && !sAIDocumentViewSuite->GetDocumentViewBounds(view, &b)) {
      double top = ToJobY(b.top), bottom = ToJobY(b.bottom);
      // A JobRect needs its top no larger than its bottom, whichever way the conversion turns the
      // axis.
      if (top > bottom) std::swap(top, bottom);
      view_->SetViewRect({top, bottom, ToJobX(b.left), ToJobX(b.right)});
      view_->Invalidate();
      AIReal zoom = 0;
      // The host's zoom is applied after the rectangle, because fitting that rectangle to a widget
      // of another shape can give a different zoom.
      if (!sAIDocumentViewSuite->GetDocumentViewZoom(view, &zoom) && zoom > 0) {
        panel_->Zoom()->ShowZoom(zoom);
        view_->SetZoom(zoom);
      }
    } else if (!given) {
      // No view to read yet, so the timer tries again. A view handed in by the caller that cannot
      // be read is not retried.
      SetTimerActive(syncTimer_, true);
    }
  }
  pushing_ = false;
}

// Takes host artwork coordinates, converts them and sorts the edges. Only the job view and the
// zoom text change here; ZoomSection::OnChange calls PushViewToHost afterwards to move the host as
// well.
void JobViewSection::FitArtworkRect(double left, double top, double right, double bottom) {
  double l = ToJobX(left), r = ToJobX(right), t = ToJobY(top), b = ToJobY(bottom);
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  view_->SetViewRect({t, b, l, r});
  view_->Invalidate();
  const double zoom = view_->ComputeZoom();
  panel_->Zoom()->ShowZoom(zoom);
  view_->SetZoom(zoom);
}

void JobViewSection::PushViewToHost() {
  if (!panel_->Link()->IsLinked()) return;
  // Set before the host is called, because its view-changed notification may arrive while the
  // calls below are still running.
  pushing_ = true;
  AIDocumentViewHandle view = FirstView();
  if (!view || !sAIDocumentViewSuite) return;
  const JobRect& r = view_->Geometry().View();
  // The host is given a centre and a zoom, not a rectangle: a view from 100 to 300 is sent as its
  // middle, 200, converted to artwork coordinates.
  const AIRealPoint centre{static_cast<AIReal>(ToArtX((r.left + r.right) / 2)),
                           static_cast<AIReal>(ToArtY((r.top + r.bottom) / 2))};
  sAIDocumentViewSuite->SetDocumentViewCenter(view, &centre);
  const double zoom = view_->ComputeZoom();
  sAIDocumentViewSuite->SetDocumentViewZoom(view, zoom);
  panel_->Zoom()->ShowZoom(zoom);
}

// ---------------------------------------------------------------- zoom and link sections

ZoomEntry::ZoomEntry(ZoomMenu* menu, const char* text, bool translate, double value)
    : QXADM_ComboEntry(menu, text, translate), value_(value) {}

ZoomMenu::ZoomMenu(VistrelDialog* panel, ZoomSection* section) : QXADM_TextComboBox(panel), section_(section) {}

// Gives 0 for an index outside the menu, including the -1 that stands for no selection.
double ZoomMenu::ValueAt(int index) {
  if (index < 0 || index >= NumberOfEntries()) return 0;
  auto* entry = dynamic_cast<ZoomEntry*>(GetEntry(index));
  return entry ? entry->Value() : 0;  // the separator carries none
}

void ZoomMenu::OnChange() { section_->OnChange(GetCurrentIndex()); }

ZoomInButton::ZoomInButton(VistrelDialog* panel, ZoomSection* section)
    : QXADM_PicturePushButton(panel, 16028, 0), section_(section) {
  setAutoRaise(true);
}

void ZoomInButton::OnClick() { section_->ZoomIn(); }

ZoomOutButton::ZoomOutButton(VistrelDialog* panel, ZoomSection* section)
    : QXADM_PicturePushButton(panel, 16029, 0), section_(section) {
  setAutoRaise(true);
}

void ZoomOutButton::OnClick() { section_->ZoomOut(); }

void ZoomSection::Build() {
  // The frame first, so that it lies below the section's items.
  frame_ = new QXADM_Frame(panel_, true);
  frame_->Show(false);
  zoomOut_ = new ZoomOutButton(panel_, this);
  menu_ = new ZoomMenu(panel_, this);
  zoomIn_ = new ZoomInButton(panel_, this);
  // The zoom steps must come first in the menu: OnChange and ZoomIn use a menu index as a step
  // index, and anything from kStepCount on is not a step.
  for (int i = 0; i < ZoomSteps::kStepCount; ++i)
    new ZoomEntry(menu_, ZoomSteps::StepText(i), false, ZoomSteps::Step(i));
  new QXADM_ComboEntrySeparator(menu_);
  new ZoomEntry(menu_, "Fit ArtBoard", true, ZoomSteps::kFitArtBoard);
  new ZoomEntry(menu_, "Fit Graphics", true, ZoomSteps::kFitGraphics);
  // One height for the row: the larger of the menu's and the zoom-out button's; the buttons
  // keep their widths and the menu is five times as wide as it is high.
  int menuSize[2] = {0, 0}, buttonSize[2] = {0, 0};
  menu_->GetPreferredSize(menuSize);
  zoomOut_->GetPreferredSize(buttonSize);
  itemHeight_ = std::max({menuSize[1], buttonSize[1], 1});
  SetEnabled(false);
}

// Places the frame at x and moves x on for the next section. With buttons 24 wide and rows 20 high
// the frame is 4 + 24 + 100 + 24 + 4 = 156 wide, and x advances by 154. The frame is at least 22
// high, and the items are centred in it.
void ZoomSection::Layout(int& x, int top, int height) {
  const int h = itemHeight_, frameHeight = std::max(height, 22), y = top + (frameHeight - h) / 2;
  const auto width = [](QXADM_Item* button) {
    int size[2] = {0, 0};
    button->GetPreferredSize(size);
    return std::max(size[0], 1);
  };
  const int outWidth = width(zoomOut_), inWidth = width(zoomIn_);
  const int w = 4 + outWidth + 5 * h + inWidth + 4;
  frame_->SetBoundsRect({x, top, x + w, top + frameHeight});
  int at = x + 4;
  zoomOut_->SetBoundsRect({at, y, at + outWidth, y + h});
  at += outWidth;
  menu_->SetBoundsRect({at, y, at + 5 * h, y + h});
  at += 5 * h;
  zoomIn_->SetBoundsRect({at, y, at + inWidth, y + h});
  x += w - 2;  // the next frame overlaps this one by 2 pixels
}

void ZoomSection::SetEnabled(bool on) {
  // The frame is hidden until the first load and follows the section's state after it.
  if (on && !frame_->IsVisible()) frame_->Show(true);
  frame_->Enable(on);
  for (QXADM_Item* i :
       {static_cast<QXADM_Item*>(zoomOut_), static_cast<QXADM_Item*>(menu_), static_cast<QXADM_Item*>(zoomIn_)})
    i->Enable(on);
  if (!on) {
    steps_.Clear();
    // Without the blocker, emptying the menu would be reported like a choice made by the user.
    const QSignalBlocker quiet(menu_);
    menu_->setCurrentIndex(-1);
    menu_->setEditText(QString());
  }
}

// Takes a factor, not a percentage: 1 is 100%. It only updates the display and leaves the view
// alone.
void ZoomSection::ShowZoom(double zoom) {
  steps_.Show(zoom);
  const QSignalBlocker quiet(menu_);
  // The index goes first, because setting it in an editable combo box also replaces the text; the
  // exact zoom is written over it afterwards.
  menu_->setCurrentIndex(steps_.Current());
  menu_->setEditText(QString::fromStdString(steps_.Text()));
}

std::string ZoomSection::Text() const { return menu_->currentText().toStdString(); }

// Returns false for an item of another section, so that OnItemNotify goes on to compare the
// remaining controls.
bool ZoomSection::OnItem(QXADM_Item* item) {
  if (item == menu_) {
    menu_->OnChange();
  } else if (item == zoomIn_) {
    zoomIn_->OnClick();
  } else if (item == zoomOut_) {
    zoomOut_->OnClick();
  } else {
    return false;
  }
  return true;
}

// Handles the three kinds of menu entry: a fixed step, the whole artboard, and the bounds of the
// job's graphics. ZoomIn and ZoomOut come through here too when they land on a step.
void ZoomSection::OnChange(int index) {
  JobViewSection* section = panel_->JobView();
  JobViewFrame* view = section->View();
  const double value = menu_->ValueAt(index);
  if (value > 0 && index < ZoomSteps::kStepCount) {
    // The entries hold percentages and the views take factors, so 150 becomes 1.5.
    const double z = value / 100;
    steps_.Choose(index);
    AIDocumentViewHandle host = FirstView();
    if (panel_->Link()->IsLinked() && host && sAIDocumentViewSuite) sAIDocumentViewSuite->SetDocumentViewZoom(host, z);
    view->SetZoom(z);
    ShowZoom(view->ComputeZoom());
    view->Invalidate();
  } else if (value == ZoomSteps::kFitArtBoard) {
    AIDocumentSetup setup{};
    AIRealPoint origin{};
    if (sAIDocumentSuite) {
      sAIDocumentSuite->GetDocumentSetup(&setup);
      sAIDocumentSuite->GetDocumentRulerOrigin(&origin);
    }
    // The page corners relative to the ruler origin: a page of 612 by 792 with its origin at (36,
    // 72) gives left -36, top 720, right 576, bottom -72.
    section->FitArtworkRect(-origin.h, setup.height - origin.v, setup.width - origin.h, -origin.v);
    section->PushViewToHost();
  } else if (value == ZoomSteps::kFitGraphics) {
    QuorDocRect b{};
    if (gQuorSuite && gQuorSuite->GetJobBounds) gQuorSuite->GetJobBounds(&b);
    // The corners are sorted because the kernel's rectangle is not assumed to be in order. If the
    // kernel cannot be asked, all four values stay zero.
    double left = std::min(b.x0, b.x1), right = std::max(b.x0, b.x1);
    double top = std::min(b.y0, b.y1), bottom = std::max(b.y0, b.y1);
    // Graphics more than 100 units across get a margin of 2 on both sides: 10 to 160 becomes 8 to
    // 162, while a width of 80 is left alone. Each direction is tested by itself.
    if (right - left > 100) left -= 2, right += 2;
    if (bottom - top > 100) top -= 2, bottom += 2;
    view->ShowRect({top, bottom, left, right});
    ShowZoom(view->ComputeZoom());
    section->PushViewToHost();
  }
}

// Applies a zoom that is not one of the menu's steps. It arrives as a percentage, so it is divided
// by 100 for the host, the view and the display.
void ZoomSection::Beyond(double percent, bool in) {
  JobViewFrame* view = panel_->JobView()->View();
  AIDocumentViewHandle host = FirstView();
  if (panel_->Link()->IsLinked() && host && sAIDocumentViewSuite)
    sAIDocumentViewSuite->SetDocumentViewZoom(host, percent / 100);
  panel_->JobView()->SetPushing();
  steps_.SetCustom(percent);
  view->SetZoom(percent / 100);
  // Zooming in shows the zoom the geometry ended up with, zooming out the one that was asked for.
  ShowZoom(in ? view->Geometry().Zoom() : percent / 100);
  view->Invalidate();
}

void ZoomSection::ZoomIn() {
  const ZoomSteps::Action a = steps_.ZoomIn();
  if (a.kind == ZoomSteps::Action::kChoose) {
    {
      // The selection is made silently and OnChange is then called by hand, so the step is applied
      // once and not twice. The inner block ends the silence before that call.
      const QSignalBlocker quiet(menu_);
      menu_->setCurrentIndex(a.index);
    }
    OnChange(a.index);
  } else if (a.kind == ZoomSteps::Action::kBeyond) {
    Beyond(a.percent, true);
  }
}

void ZoomSection::ZoomOut() {
  const ZoomSteps::Action a = steps_.ZoomOut();
  if (a.kind == ZoomSteps::Action::kChoose) {
    {
      const QSignalBlocker quiet(menu_);
      menu_->setCurrentIndex(a.index);
    }
    OnChange(a.index);
  } else if (a.kind == ZoomSteps::Action::kBeyond) {
    Beyond(a.percent, false);
  }
}

SyncViewButton::SyncViewButton(VistrelDialog* panel, LinkSection* section)
    : QXADM_PictureToggle(panel, 16052, 16051), panel_(panel), section_(section) {
  setAutoRaise(true);
}

void SyncViewButton::OnClick() {
  // The toggle has already changed its state with the click: that state is the link state.
  const bool on = IsChecked();
  section_->SetLinked(on);
  // On linking, the host's view wins and the job view takes it over. Unlinking leaves both views
  // where they are.
  if (on) panel_->JobView()->SyncFromHostView(nullptr);
}

void LinkSection::Build() {
  frame_ = new QXADM_Frame(panel_, true);
  toggle_ = new SyncViewButton(panel_, this);
  toggle_->SetToolTip("Link with the document window", true, false);
  if (VistrelPlugin* p = panel_->Plugin()) Register(p, new LinkSectionViewChangeNTFY(p));
  // The section starts out linked, so the first load shows the part of the document that the host
  // shows.
  SetLinked(true);
}

void LinkSection::Layout(int& x, int top, int height) {
  // A toggle of 22 pixels with 4 on each side makes a frame of 30.
  const int w = 4 + 22 + 4, y = top + (height - 22) / 2;
  frame_->SetBoundsRect({x, top, x + w, top + height});
  toggle_->SetBoundsRect({x + 4, y, x + 4 + 22, y + 22});
  x += w;
}

void LinkSection::SetLinked(bool on) {
  linked_ = on;
  toggle_->setCheckable(true);
  // After a click the toggle already has the new state, so SetChecked is called only when the two
  // differ.
  if (toggle_->IsChecked() != on) toggle_->SetChecked(on);
}

// Once the toggle exists its own state is the answer, since a click changes it before OnClick
// runs; linked_ serves only until then.
bool LinkSection::IsLinked() const { return toggle_ ? toggle_->IsChecked() : linked_; }

SyncViewButton* LinkSection::Toggle() const { return toggle_; }

// ---------------------------------------------------------------- Generate / Update

UpdateGenButton::UpdateGenButton(VistrelDialog* panel, UpdateGenSection* section, const char* text)
    : QXADM_TextPushButton(panel, text), section_(section) {}

void UpdateGenButton::OnClick() { section_->OnClick(); }

void UpdateGenSection::Build() {
  const std::string generate = QX_TranslateText("Generate"), update = QX_TranslateText("Update");
  frame_ = new QXADM_Frame(panel_, true);
  // The button is made with the longer of the two translations and keeps that width as its
  // minimum, so a later change between the texts needs no new layout.
  button_ = new UpdateGenButton(panel_, this, generate.size() >= update.size() ? "Generate" : "Update");
  int size[2] = {0, 0};
  button_->GetPreferredSize(size);
  button_->setMinimumWidth(size[0]);  // the width fits both texts
  button_->SetText("Generate", true, false);
  if (VistrelPlugin* p = panel_->Plugin()) {
    Register(p, new DocChangedNotifier(p));
    Register(p, new DocClosedNotifier(p));
    // Both notifiers deal with loads, and OnClick cannot load without this suite either.
    if (gQuorODLSuite) {
      Register(p, new SyncWithQuorNotifier(p));
      Register(p, new QuorODLLoadTypeQueryNotifier(p));
    }
    Register(p, new DirtyDocumentTimer(p));
  }
  SetState(kNoDocument);
}

// Placed from the right edge, unlike the other sections: with right at 480 and a button 80 wide,
// the frame runs from 384 to 480 and the button from 392 to 472.
void UpdateGenSection::Layout(int right, int top, int height) {
  int size[2] = {0, 0};
  button_->GetPreferredSize(size);
  const int w = std::max(size[0], button_->minimumWidth());
  // The frame is the button's width plus 16 at the strip's right end; the button is centred in it.
  frame_->SetBoundsRect({right - 16 - w, top, right, top + height});
  const int y = top + (height - 22) / 2;
  button_->SetBoundsRect({right - 8 - w, y, right - 8, y + 22});
}

int UpdateGenSection::Left() const {
  QXADM_Rect r;
  frame_->GetBoundsRect(r);
  return r.left;
}

std::string UpdateGenSection::ButtonText() const {
  char text[64] = "";
  button_->GetText(text, sizeof text, true);
  return text;
}

// Sets the button and the host's menu item together, so that both offer the same action. The menu
// item may be missing, in which case only the button changes.
void UpdateGenSection::SetState(int s) {
  panel_->RefreshInkWarning();
  state_ = s;
  CGenerateMenu* menu = panel_->Plugin() ? panel_->Plugin()->GenerateMenu() : nullptr;
  auto menuText = [&](const char* text, bool enabled) {
    if (!menu || !menu->GetHandle() || !sAIMenuSuite) return;
    if (text) menu->SetText(text);
    if (enabled)
      sAIMenuSuite->EnableItem(menu->GetHandle());
    else
      ZRW_AIMenu::Disable(menu, false);
  };
  if (s == kGenerate || s == kUpdate) {
    // "Update" is offered only while a job picture is on screen and the load suite is there;
    // otherwise the same state reads "Generate".
    const char* text = s == kUpdate && gQuorODLSuite && panel_->JobView()->View()->isVisible() ? "Update" : "Generate";
    button_->SetText(text, true, false);
    button_->Enable(true);
    button_->Show(true);
    menuText(text, true);
  } else if (s == kNoDocument) {
    button_->Show(false);
    menuText("Generate", false);
  } else {
    button_->Show(false);
    // The null text leaves the menu item's wording as it is and only disables the item.
    menuText(nullptr, false);
  }
}

// The picture matches the document, so there is nothing to offer: the button is hidden and the
// menu item disabled.
void UpdateGenSection::Ready() {
  panel_->RefreshInkWarning();
  state_ = kReady;
  button_->Show(false);
  CGenerateMenu* menu = panel_->Plugin() ? panel_->Plugin()->GenerateMenu() : nullptr;
  if (menu && menu->GetHandle()) ZRW_AIMenu::Disable(menu, false);
}

void UpdateGenSection::LoadSucceeded(bool fit) {
  panel_->JobView()->LoadCompleted(fit);
  Ready();
}

void UpdateGenSection::OnClick() {
  docNotifierOn_ = false;  // the export itself changes nothing the user should see
  // In the other states a click has nothing to do, and without both suites there is nothing to
  // load with; only the two refreshes at the end then run.
  if ((state_ == kGenerate || state_ == kUpdate) && gQuorSuite && gQuorODLSuite) {
    ASInt16 model = kDocCMYKColor;
    const bool known = sAIDocumentSuite && sAIDocumentSuite->GetDocumentColorModel(&model) == kNoErr;
    // An RGB document is refused before the kernel's job is reset, so a job already loaded stays
    // as it is. If the colour model cannot be read, the load goes ahead.
    if (known && model == kDocRGBColor) {
      QXADM_MessageDialog box("RGB documents not supported", true, "RGB documents cannot be viewed in Viewer.", true,
                              "OK", nullptr, true);
    } else if (!gQuorSuite->ResetJob || gQuorSuite->ResetJob() == 0) {
      // Reached when ResetJob is missing or returns 0: no load is tried, the old job is forgotten
      // and the button offers Generate again.
      panel_->JobView()->Reset(6);
      SetState(kGenerate);
    } else {
      // A first load fits the whole job, while an update keeps the user's view. This has to be
      // read here, because a successful load changes state_.
      const bool fit = state_ == kGenerate;
      QuorLoadRequest* request = gQuorODLSuite->NewLoadRequest ? gQuorODLSuite->NewLoadRequest() : nullptr;
      const int32_t task = MessageCenter::Suite() ? MessageCenter::BeginTask() : 0;
      // A request that could not be made counts as a failed load and ends in the same message,
      // then with an empty text.
      const bool loaded = request && gQuorODLSuite->LoadHostDocument && gQuorODLSuite->LoadHostDocument(request) != 0;
      if (loaded) {
        LoadSucceeded(fit);
      } else {
        char message[256] = "";
        if (request && gQuorODLSuite->GetLoadMessage) gQuorODLSuite->GetLoadMessage(request, message, sizeof message);
        // Ends the text inside the buffer even if the kernel filled it completely.
        message[sizeof message - 1] = '\0';
        QXADM_MessageDialog box("Generating Viewer preview failed", true, message, false, "OK", nullptr, true);
        panel_->JobView()->Reset(5);
        SetState(kGenerate);
      }
      // The request is given back only now because the failure message is read from it. It is
      // disposed of after success and failure alike.
      if (request && gQuorODLSuite->DisposeLoadRequest) gQuorODLSuite->DisposeLoadRequest(request);
      if (MessageCenter::Suite()) MessageCenter::EndTask(task);
    }
  }
  // Each branch above ends up here. An early return would leave DocumentChanged switched off for
  // good.
  docNotifierOn_ = true;
  panel_->RefreshStatus();
  panel_->RefreshInkWarning();
}

// Brings the button in line with the document that is now current. lastSeen_ makes repeated
// notifications for one document harmless. It is recorded only while the panel is shown, so a
// change made behind a hidden panel is still handled later.
ASErr UpdateGenSection::DocumentChanged(bool forget) {
  // Comes before the switch is tested, so the request to forget holds even if this call does
  // nothing else.
  if (forget) lastSeen_ = nullptr;
  if (!docNotifierOn_) return kNoErr;
  AIDocumentHandle current = nullptr;
  const ASErr asked = sAIDocumentSuite ? sAIDocumentSuite->GetDocument(&current) : ASErr(kNoErr);
  if (sAIDocumentSuite && asked == kNoErr && current && current != lastSeen_ && panel_->IsShown()) {
    if (panel_->JobView()->CheckDocument()) {
      // The job belongs to this document; session state 1 means that it is also up to date, and
      // anything else offers an update.
      if (gQuorODLSuite && gQuorODLSuite->GetSessionState && gQuorODLSuite->GetSessionState() == 1)
        Ready();
      else
        SetState(kUpdate);
    } else {
      SetState(kGenerate);
    }
    lastSeen_ = current;
  }
  // Gives up the job if its own document has been closed in the meantime; otherwise this call
  // changes nothing.
  panel_->JobView()->Reset(4);
  return asked;
}

// If another document is current and the panel is shown, nothing happens here. Otherwise the
// button goes away, and the job is dropped if its document is no longer open.
ASErr UpdateGenSection::DocumentClosed() {
  AIDocumentHandle current = nullptr;
  const ASErr asked = sAIDocumentSuite ? sAIDocumentSuite->GetDocument(&current) : ASErr(kNoErr);
  if (asked == kNoErr && current && panel_->IsShown()) return kNoErr;
  panel_->JobView()->Reset(4);
  SetState(kNoDocument);
  return asked;
}

// Polls the kernel's session state: 1 is up to date, 2 needs an update, and 3 or an unlisted value
// needs a new load. Without a document the kernel is not asked at all.
void UpdateGenSection::DirtyTimer() {
  if (!CurrentDocument()) {
    SetState(kNoDocument);
    return;
  }
  if (!gQuorODLSuite || !gQuorODLSuite->GetSessionState) return;
  switch (gQuorODLSuite->GetSessionState()) {
    case 1:
      Ready();
      break;
    case 2:
      SetState(kUpdate);
      break;
    case 3:
      // The timer keeps running, so state 3 drops the job only once, on the change to Generate.
      if (state_ == kGenerate) return;
      panel_->JobView()->Reset(6);
      SetState(kGenerate);
      break;
    default:
      SetState(kGenerate);
  }
}

// ---------------------------------------------------------------- the panel

// ---------------------------------------------------------------- bottom strip sections

void InkWarningSection::CreateItems() {
  frame_ = new InkWarningFrame(panel_);
  picture_ = new QXADM_PictureLabel(panel_, kInkWarningPicture);
  Update();
  ShowWithPanel(panel_, {frame_, picture_});
}

// The picture of 16 pixels plus 16 makes a frame of 32, and x advances by 30. In a strip 30 high
// the picture sits 7 pixels below the top.
void InkWarningSection::Layout(int& x, int top, int height) {
  const int w = kPictureSize + 16, y = top + (height - kPictureSize) / 2;
  frame_->SetBoundsRect({x, top, x + w, top + height});
  picture_->SetBoundsRect({x + 4, y, x + 4 + kPictureSize, y + kPictureSize});
  x += w - 2;  // the next frame overlaps this one by 2 pixels
}

void InkWarningSection::Update() {
  // Nothing to update until CreateItems has made the picture.
  if (!picture_) return;
  on_ = InkWarningNeeded();
  picture_->Enable(on_);
  picture_->SetToolTip(on_ ? kInkWarningText : "", on_, false);
}

void VelmoraLIVESection::CreateItems() {
  frame_ = new VelmoraLIVEFrame(panel_);
  lamp_ = new QXADM_PictureLabel(panel_, status_.pictureId);
  text_ = new QXADM_Label(panel_, status_.shortText, true);
  Update();
  ShowWithPanel(panel_, {frame_, lamp_, text_});
}

// The width follows the status text: 60 pixels of text give a frame of 92, with the lamp at 4 and
// the text at 24.
void VelmoraLIVESection::Layout(int& x, int top, int height) {
  const int y = top + (height - kPictureSize) / 2, textWidth = PreferredWidth(text_);
  const int w = textWidth + kPictureSize + 16;
  frame_->SetBoundsRect({x, top, x + w, top + height});
  lamp_->SetBoundsRect({x + 4, y, x + 4 + kPictureSize, y + kPictureSize});
  // the text at the style's default gap of 4 pixels
  text_->SetBoundsRect({x + 8 + kPictureSize, y, x + 8 + kPictureSize + textWidth, y + 16});
  x += w - 2;  // the next frame overlaps this one by 2 pixels
}

void VelmoraLIVESection::Update() {
  if (!text_) return;
  // Measured before the text changes, to be compared at the end.
  const int before = PreferredWidth(text_);
  FetchStatus(status_.CachedFlag(ViewerHostSeconds()));
  status_.PictureFromLamp();
  text_->SetText(status_.shortText, true, true);
  text_->SetToolTip(status_.longText, true, false);
  lamp_->SetPicture(status_.pictureId);
  lamp_->SetToolTip(status_.longText, true, false);
  // The sections to the right start where this one ends, so a new width means a new layout. While
  // the panel is still being built the call has no effect, because OnResize waits for
  // initialised_.
  if (PreferredWidth(text_) != before) panel_->OnLayout();
}

DotGainList::DotGainList(VistrelDialog* panel) : QXADM_DropDownList(panel), panel_(panel) {
  DotGainSettingsFolder();
  Fill(nullptr);
  // Fill selects an entry silently, so the curve has to be applied separately.
  ApplyCurve();
}

// Rebuilds the list with "Automatic" at index 0, which Chosen relies on. It selects the entry with
// the given name; a null name, or one that is no longer there, falls back to "Automatic".
void DotGainList::Fill(const char* select) {
  const int widthBefore = PreferredWidth(this);
  while (NumberOfEntries() > 0) DeleteEntryAt(0);
  auto* automatic = new QXADM_ComboEntry(this, "Automatic", true);
  const PressSettingsStore& store = TheDotGainSettingsStore();
  const int count = store.Count();
  QXADM_ComboEntry* chosen = nullptr;
  char name[512];
  for (int i = 0; i < count; ++i) {
    try {
      store.NameAt(i, name, sizeof name);
    } catch (...) {
      break;  // the folder changed while it was listed
    }
    if (!store.Load(name)) continue;  // an entry that does not load is not offered
    auto* e = new QXADM_ComboEntry(this, name, false);
    if (!chosen && select && std::strcmp(select, name) == 0) chosen = e;
  }
  // Keeps the selection from being taken for a user's choice; callers that want the curve applied
  // do so afterwards.
  const QSignalBlocker quiet(this);
  (chosen ? chosen : automatic)->Select(true);
  // The strip is laid out again only when the list needs another width.
  if (panel_->IsReady() && PreferredWidth(this) != widthBefore) panel_->OnLayout();
}

// An empty name stands for "Automatic" and for no selection at all, index 0 and -1.
std::string DotGainList::Chosen() {
  const int i = GetCurrentIndex();
  if (i <= 0) return {};
  char text[512] = "";
  if (QXADM_ComboEntry* e = GetEntry(i)) e->GetText(text, sizeof text, false);
  return text;
}

// The curve call wants null for "Automatic", not an empty name. The text it returns becomes the
// tooltip.
void DotGainList::ApplyCurve() {
  const std::string name = Chosen();
  const std::string tooltip = DotGainApplyCurve(name.empty() ? nullptr : name.c_str());
  SetToolTip(tooltip.c_str(), false, false);
}

// The choice is carried over by name, because the indexes shift when settings are added or
// removed. The curve is applied again even if the name is unchanged, since its contents may have
// been edited.
void DotGainList::Refresh() {
  const std::string kept = Chosen();
  Fill(kept.empty() ? nullptr : kept.c_str());
  Notify(2);
}

void DotGainList::Notify(int kind) {
  if (kind != 2) return;
  ApplyCurve();
  // The view rectangle has not changed, so without this RenderTile would keep returning the
  // picture made with the old curve.
  panel_->JobView()->View()->Invalidate();
}

void DotGainSection::CreateItems() {
  frame_ = new DotGainFrame(panel_);
  label_ = new QXADM_Label(panel_, "Dot Gain Curve:", true);
  list_ = new DotGainList(panel_);
  ShowWithPanel(panel_, {frame_, label_, list_});
}

// The list gets at least 80 pixels plus 16. A label of 90 and a list of 100 give a frame of 90 +
// 116 + 12 = 218, and x advances by 226.
void DotGainSection::Layout(int& x, int top, int height) {
  const int labelWidth = PreferredWidth(label_);
  const int listWidth = std::max(PreferredWidth(list_), 80) + 16;
  const int w = labelWidth + listWidth + 12;
  frame_->SetBoundsRect({x, top, x + w, top + height});
  label_->SetBoundsRect({x + 4, top + (height - 16) / 2, x + 4 + labelWidth, top + (height - 16) / 2 + 16});
  list_->SetBoundsRect(
      {x + 8 + labelWidth, top + (height - 22) / 2, x + 8 + labelWidth + listWidth, top + (height - 22) / 2 + 22});
  x += w + 8;  // the zoom section after a gap
}

void SideBar::Build() { dotGain_ = new QXADM_MenuEntry(panel_, "Dot Gain Settings...", true); }

void SideBar::OnMenu(QXADM_MenuEntry* entry) {
  if (!entry || entry != dotGain_) return;
  { DotGainDialog dialog; }
  // The dialog's block has ended by now, so the dialog is closed and destroyed before the list
  // reads the settings again.
  panel_->DotGain()->List()->Refresh();
}

// ---------------------------------------------------------------- the panel

VistrelDialog::VistrelDialog(VistrelPlugin* plugin) : plugin_(plugin) {
  // The sections must all exist before CreatePanel, because Init and the event handlers use them
  // without testing for null.
  jobView_ = std::make_unique<JobViewSection>(this);
  inkWarning_ = std::make_unique<InkWarningSection>(this);
  status_ = std::make_unique<VelmoraLIVESection>(this);
  dotGain_ = std::make_unique<DotGainSection>(this);
  zoom_ = std::make_unique<ZoomSection>(this);
  link_ = std::make_unique<LinkSection>(this);
  updateGen_ = std::make_unique<UpdateGenSection>(this);
  sideBar_ = std::make_unique<SideBar>(this);
  CreatePanel("VelmoraLIVE Viewer", 5, 0, 16100);
}

VistrelDialog::~VistrelDialog() {
  // The plug-in is told only while it still holds this panel, so that a newer one is not dropped
  // by mistake.
  if (plugin_ && plugin_->Panel() == this) plugin_->ForgetPanel();
}

void VistrelDialog::CreateItems() { Init(); }

void VistrelDialog::Init() {
  // Holds back OnResize, which SetSize and the sections can trigger before all the items exist.
  initialised_ = false;
  QXADM_NonModalDialog::CreateItems();  // the fly-out menu
  SetSize(480, 494);
  jobView_->Build();
  // Made before the strip's items, so that it lies below them.
  sideBarFrame_ = new QXADM_Frame(this, false);
  inkWarning_->CreateItems();
  status_->CreateItems();
  dotGain_->CreateItems();
  zoom_->Build();
  link_->Build();
  updateGen_->Build();
  sideBar_->Build();
  initialised_ = true;
}

void VistrelDialog::OnLayout() { OnResize(); }

// Lays out the strip from left to right, each section moving x on, while the Generate button is
// placed from the right edge. Below a height of 101 the items keep their old places.
void VistrelDialog::OnResize() {
  if (!initialised_) return;
  QXADM_Rect r;
  GetLocalRect(r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (h < 101) return;
  jobView_->Layout(w, h);
  const int top = h - BottomStrip(), height = BottomStrip();
  int x = 0;
  inkWarning_->Layout(x, top, height);
  status_->Layout(x, top, height);
  dotGain_->Layout(x, top, height);
  zoom_->Layout(x, top, height);
  link_->Layout(x, top, height);
  updateGen_->Layout(w, top, height);
  // The link toggle and the button stay at least 20 pixels apart: the panel's minimum width
  // keeps that gap, and a panel narrower than that is widened by the missing amount.
  const int missing = x + 20 - updateGen_->Left();
  // missing can be negative, and the minimum is then smaller than the present width. With w = 480,
  // x = 400 and the button's frame at 384 it is 36: the minimum becomes 516, and the frame moves
  // to 420, 20 pixels after the toggle.
  SetPanelMinimumWidth(w + missing);
  if (missing > 0) updateGen_->Layout(w + missing, top, height);
  sideBarFrame_->SetBoundsRect({0, top, std::max(0, updateGen_->Left()), top + height});
  if (missing > 0) {
    SetSize(w + missing, h);
    // The host's size changed while this layout runs (the kit does not lay out again inside
    // it): the widened panel is laid out once control is back in the event loop. A host that
    // keeps the width (a maximum) gets no second round, so this never repeats.
    QXADM_Rect now;
    GetLocalRect(now);
    if (now.right - now.left > w)
      QMetaObject::invokeMethod(
          this, [this] { QXADM_NonModalDialog::OnPanelEvent(1); }, Qt::QueuedConnection);
  }
}

// Sends a click or choice to its section by comparing pointers; an item that matches none of them
// is ignored.
void VistrelDialog::OnItemNotify(QXADM_Item* item) {
  if (zoom_->OnItem(item)) {
    return;
  } else if (item == updateGen_->Button()) {
    updateGen_->Button()->OnClick();
  } else if (item == link_->Toggle()) {
    link_->Toggle()->OnClick();
  } else if (item == dotGain_->List()) {
    dotGain_->List()->Notify(2);
  }
}

// The base class sees each event first. Kind 5 makes DocumentChanged forget the last document
// seen, so a reopened panel is checked even if the document is still the same.
void VistrelDialog::OnPanelEvent(int kind) {
  QXADM_NonModalDialog::OnPanelEvent(kind);
  // A panel opened on a changed document shows the right state at once.
  if (kind == 5) updateGen_->DocumentChanged(true);
}

void VistrelDialog::OnFlyoutMenuEntry(QXADM_MenuEntry* entry) { OnFlyoutMenu(entry); }

void VistrelDialog::OnFlyoutMenu(QXADM_MenuEntry* entry) { sideBar_->OnMenu(entry); }

void VistrelDialog::RefreshInkWarning() {
  if (inkWarning_) inkWarning_->Update();
}

// Called at the end of each click on the Generate button. It may lay the whole strip out again if
// the status text gets another width.
void VistrelDialog::RefreshStatus() {
  if (status_) status_->Update();
}

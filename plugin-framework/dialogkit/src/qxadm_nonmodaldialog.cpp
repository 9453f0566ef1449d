// The non-modal dialog in a host panel over "AI Panel Suite".
#include "qxadm/qxadm_nonmodaldialog.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QTimerEvent>

#include <cstdio>
#include <string>

#include "QXADMQtManager/QtManager.h"
#include "qxadm/qxadm_hostwindows.h"
#include "qxadm/qxadm_images.h"
#include "qxadm/qxadm_menu.h"
#include "qxadm_internal.h"
#include "qxlocale/qx_text.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"
#include "zrw_utilities.h"

using namespace qQXADM;
using QXADMQtManager::QtManager;

namespace {

// Same lazy fetch as for the menu suite. The result may be null, and callers also test each
// function pointer before using it.
AIPanelSuite* Panels() {
  if (!sAIPanelSuite) ZRW_AISuiteManager::Instance().Require(kAIPanelSuite, -1);
  return sAIPanelSuite;
}

// The golden section: a new panel's first place on the screen.
constexpr double kFirstPlace = 0.3819644876794621;

// The dialog a panel handler is for; err is the user-data query's failure.
QXADM_NonModalDialog* DialogOf(AIPanelRef panel, ASErr* err) {
  *err = kNoErr;
  AIPanelSuite* s = Panels();
  // Null is returned with *err still kNoErr, so the handler reports success to the host and does
  // nothing. A failed query instead hands the host its own error code.
  if (!s || !s->GetUserData) return nullptr;
  void* data = nullptr;
  *err = s->GetUserData(panel, &data);
  if (*err != kNoErr) return nullptr;
  return static_cast<QXADM_NonModalDialog*>(data);
}

}  // namespace

namespace {
// The dialog is counted before its widget exists: the first count creates the application.
QWidget* CountedNoParent() {
  QtManager::IncreaseDialogCount();
  return nullptr;
}
}  // namespace

// The count has to rise inside the base initializer, since the constructor body runs only after
// the QWidget exists, and Qt needs its application before that. The destructor gives the count
// back.
QXADM_NonModalDialog::QXADM_NonModalDialog() : QWidget(CountedNoParent(), Qt::WindowFlags()) {
  QtManager::MakeDVAStyleAware(this, true);
}

QXADM_NonModalDialog::~QXADM_NonModalDialog() {
  if (focusTimerId_) killTimer(focusTimerId_);
  // Prepare made this widget a child of palette_. Qt deletes children with their parent, so
  // without this detachment deleting the palette would destroy the dialog a second time.
  setParent(nullptr);
  // The menu goes before the panel, because its entries still remove their items from the host
  // menu attached there.
  delete menu_;
  menu_ = nullptr;
  if (palette_) {
    palette_->setParent(nullptr);
    delete palette_;
    palette_ = nullptr;
  }
  if (panel_) {
    // The icon registration is keyed by the panel reference, so it is dropped while that reference
    // is still valid.
    QXADMQtManager::SharedResources::UnregisterPanelIcon(panel_);
    if (AIPanelSuite* s = Panels(); s && s->Destroy) s->Destroy(panel_);
    panel_ = nullptr;
  }
  QtManager::DecreaseDialogCountLater(this);
}

// Gives Qt units per host unit: lengths sent to the host are divided by it, and those read back
// are multiplied. With a host scale of 2 and a pixel ratio of 1 the result is 2, so a width of 206
// is sent as 103; with both at 1.5 it is 1 and lengths pass unchanged.
double QXADM_NonModalDialog::UnitScale() {
  double scale = 1.0;
  if (!sAIUserSuite) ZRW_AISuiteManager::Instance().Require(kAIUserSuite, -1);
  if (sAIUserSuite && sAIUserSuite->GetUIScaleFactor) scale = sAIUserSuite->GetUIScaleFactor();
  const double ratio = ApplicationPixelRatio();
  // A host that answers no usable scale counts as scale 1.
  if (!(scale > 0.0) || !(ratio > 0.0)) return 1.0;
  return scale / ratio;
}

void QXADM_NonModalDialog::CreatePanel(const char* title, int style, int states, int iconId) {
  AIPanelSuite* s = Panels();
  if (!s || !s->Create) return;
  const double q = UnitScale();
  const char* shown = internal::Translate(title ? title : "");
  AIPanelRef panel = nullptr;
  // The raw title goes in beside the translated one and does not vary with the language. The
  // dialog's own pointer is stored as the panel's user data, which is how DialogOf finds the
  // dialog again in the handlers.
  const ASErr err = s->Create(static_cast<SPPluginRef>(GetPluginRef()), ai::UnicodeString(title ? title : ""),
                              ai::UnicodeString(shown), states != 0 ? 2 : 1, 206 / q, 100 / q, style == 5 ? 1 : 0,
                              nullptr, static_cast<void*>(this), &panel);
  // On failure the function stops before Prepare, so neither a panel nor a palette is set up;
  // other methods test panel_ and palette_ for this.
  if (err != kNoErr || !panel) return;
  panel_ = panel;
  if (s->SetSizeChangedNotifyProc) s->SetSizeChangedNotifyProc(panel_, &PanelSizeChanged);
  if (s->SetVisibilityChangedNotifyProc) s->SetVisibilityChangedNotifyProc(panel_, &PanelVisibilityChanged);
  // Without a plug-in reference there are no plug-in resources to look at.
  auto* plugin = static_cast<SPPluginRef>(GetPluginRef());
  // With iconId 50 and state images present, the light icon is 1050 and the dark one 2050;
  // otherwise 50 serves for both.
  if (plugin && ZRW_HasStatePNGResources(plugin, iconId))
    SetPanelIcon(iconId + 1000, iconId + 2000);
  else
    SetPanelIcon(iconId, iconId);
  if (states != 0 && s->SetStateChangedNotifyProc) s->SetStateChangedNotifyProc(panel_, &PanelStateChanged);
  // Needs panel_ to be set, because it asks the panel for its platform window.
  Prepare();
  if (palette_) palette_->setObjectName(QString::fromUtf8(title ? title : ""));
}

int QXADM_NonModalDialog::Prepare() {
  AIPanelSuite* s = Panels();
  AIWindowRef window = nullptr;
  // Without a panel or this function, window stays null and the palette is created with no native
  // parent. OnPanelEvent then shows and hides it itself.
  if (s && s->GetPlatformWindow && panel_) s->GetPlatformWindow(panel_, &window);
  palette_ = new QAIPaletteWidget(window);
  // The dialog becomes a child inside the palette and both start at 0, 0. The destructor has to
  // undo this link before deleting the palette.
  setParent(palette_);
  palette_->setAttribute(Qt::WA_AlwaysShowToolTips);
  const int result = QXADM_Dialog::Prepare();
  move(0, 0);
  palette_->move(0, 0);
  palette_->show();
  setFocusPolicy(Qt::ClickFocus);
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // The first position is a fixed share of the free screen area. For an area of 1920 by 1040 at 0,
  // 0 this gives x = 733 and y = 397; with a unit scale of 2 the host receives 366 and 198, as
  // fractions are cut off.
  if (screen && s && s->Move && panel_) {
    const QRect a = screen->availableGeometry();
    const double q = UnitScale();
    const int x = static_cast<int>(a.left() + a.width() * kFirstPlace);
    const int y = static_cast<int>(a.top() + a.height() * kFirstPlace);
    s->Move(panel_, static_cast<ASInt32>(x / q), static_cast<ASInt32>(y / q));
  }
  return result;
}

void QXADM_NonModalDialog::ShowPanel(bool show) {
  if (AIPanelSuite* s = Panels(); s && s->Show && panel_) s->Show(panel_, show ? 1 : 0);
}

// Reports false when there is no panel or the host cannot answer.
bool QXADM_NonModalDialog::IsPanelShown() {
  AIPanelSuite* s = Panels();
  AIBoolean shown = 0;
  if (s && s->IsShown && panel_) s->IsShown(panel_, &shown);
  return shown != 0;
}

void QXADM_NonModalDialog::MovePanelTo(int x, int y) {
  AIPanelSuite* s = Panels();
  if (!s || !s->Move || !panel_) return;
  // While the dialog is not ready, a size notice coming back during the call stops at the check in
  // OnPanelEvent. The earlier value is restored instead of true, so a dialog that was not ready
  // yet does not become so here.
  const bool wasReady = IsReady();
  SetReady(false);
  const double q = UnitScale();
  s->Move(panel_, static_cast<ASInt32>(x / q), static_cast<ASInt32>(y / q));
  SetReady(wasReady);
}

namespace {
enum Which { kWidth, kHeight };
// The host takes width and height as a pair, so the current pair is read, one side replaced and
// both written back. Setting a width of 300 on a 206 by 100 minimum at unit scale 2 writes 150 by
// 100.
void ChangePair(AIPanelRef panel, bool maximum, Which which, int value) {
  AIPanelSuite* s = Panels();
  if (!s || !panel) return;
  auto get = maximum ? s->GetMaximumSize : s->GetMinimumSize;
  auto set = maximum ? s->SetMaximumSize : s->SetMinimumSize;
  if (!get || !set) return;
  AIReal w = 0, h = 0;
  // Without the current pair nothing is written, since the other side would otherwise be set to 0.
  if (get(panel, &w, &h) != kNoErr) return;
  const double q = QXADM_NonModalDialog::UnitScale();
  (which == kWidth ? w : h) = value / q;
  set(panel, w, h);
}
}  // namespace

void QXADM_NonModalDialog::SetPanelMinimumWidth(int w) { ChangePair(panel_, false, kWidth, w); }
void QXADM_NonModalDialog::SetPanelMinimumHeight(int h) { ChangePair(panel_, false, kHeight, h); }
void QXADM_NonModalDialog::SetPanelMaximumWidth(int w) { ChangePair(panel_, true, kWidth, w); }
void QXADM_NonModalDialog::SetPanelMaximumHeight(int h) { ChangePair(panel_, true, kHeight, h); }

// Only right and bottom are used, as width and height; the rectangle is expected to start at 0, 0.
void QXADM_NonModalDialog::SetPanelPreferredSize(const QXADM_Rect& r) {
  const double q = UnitScale();
  if (AIPanelSuite* s = Panels(); s && s->SetPreferredSize && panel_)
    s->SetPreferredSize(panel_, r.right / q, r.bottom / q);
}

void QXADM_NonModalDialog::SetPanelVerticalStep(int v) {
  const double q = UnitScale();
  if (AIPanelSuite* s = Panels(); s && s->SetVerticalStep && panel_) s->SetVerticalStep(panel_, v / q);
}

// Also records both ids for the panel in the shared resources; the destructor removes that record.
void QXADM_NonModalDialog::SetPanelIcon(int lightId, int darkId) {
  AIPanelSuite* s = Panels();
  if (!s || !panel_) return;
  const ASInt32 light[1] = {lightId};
  const ASInt32 dark[1] = {darkId};
  if (s->SetIcon) s->SetIcon(panel_, light, dark);
  QXADMQtManager::SharedResources::RegisterPanelIcon(panel_, static_cast<uint32_t>(lightId),
                                                     static_cast<uint32_t>(darkId));
}

// A square of 17 by 17 in the lower right corner: a 300 by 200 panel gives 283, 183, 300, 200.
void QXADM_NonModalDialog::GetGripRect(QXADM_Rect& out) {
  QXADM_Rect r;
  GetLocalRect(r);
  out = {r.right - 17, r.bottom - 17, r.right, r.bottom};
}

// Called from the menu's constructor. The first handler passes a choice to menu_, the second runs
// before the menu appears so that the dialog can update its entries.
void QXADM_NonModalDialog::AttachFlyoutMenu(AIPanelFlyoutMenuRef menu) {
  AIPanelSuite* s = Panels();
  if (!s || !panel_) return;
  if (s->SetFlyoutMenu) s->SetFlyoutMenu(panel_, menu);
  if (s->SetFlyoutMenuProc) s->SetFlyoutMenuProc(panel_, &PanelFlyoutChosen);
  if (s->SetFlyoutMenuPreVisibilityProc) s->SetFlyoutMenuPreVisibilityProc(panel_, &PanelFlyoutOpening);
}

void QXADM_NonModalDialog::GetLocalRect(QXADM_Rect& out) { GetBoundsRect(out); }

// Takes only the size from the rectangle; its position is ignored.
void QXADM_NonModalDialog::SetLocalRect(const QXADM_Rect& r) { SetSize(r.right - r.left, r.bottom - r.top); }

// Makes at most one menu, which the dialog owns and its destructor deletes. Later calls return the
// same one.
qQXADM::QXADM_Menu* QXADM_NonModalDialog::CreateFlyoutMenu() {
  if (!menu_) menu_ = new QXADM_Menu(this);
  return menu_;
}

// Entries built from a dialog pointer look up their menu through GetFlyoutMenu, so the menu must
// exist before the first of them is created.
void QXADM_NonModalDialog::CreateItems() { CreateFlyoutMenu(); }

void QXADM_NonModalDialog::SetText(const char* title, bool translate) {
  const char* shown = title ? title : "";
  if (translate) shown = internal::Translate(shown);
  if (AIPanelSuite* s = Panels(); s && s->SetTitle && panel_) s->SetTitle(panel_, ai::UnicodeString(shown));
}

void QXADM_NonModalDialog::GetText(char* buffer, int size) {
  if (!buffer || size <= 0) return;
  // Emptied first, so that each early return below leaves a valid empty string. A null buffer or a
  // size of 0 or less is not touched at all.
  buffer[0] = 0;
  AIPanelSuite* s = Panels();
  if (!s || !s->GetTitle || !panel_) return;
  ai::UnicodeString title;
  if (s->GetTitle(panel_, title) != kNoErr) return;
  internal::CopyUtf8(QByteArray::fromStdString(title.as_UTF8()), buffer, size);
}

// Without a usable panel the widget is resized directly, in Qt's own units. Otherwise the host
// resizes the panel, with the ready flag off as in MovePanelTo.
void QXADM_NonModalDialog::SetSize(int width, int height) {
  AIPanelSuite* s = Panels();
  if (!s || !s->SetSize || !panel_) {
    resize(width, height);
    return;
  }
  const bool wasReady = IsReady();
  SetReady(false);
  const double q = UnitScale();
  s->SetSize(panel_, width / q, height / q);
  SetReady(wasReady);
}

// The rectangle starts at 0, 0 and carries only a size, converted from host units with fractions
// cut off. If the host cannot supply it, the widget's own size is used.
void QXADM_NonModalDialog::GetBoundsRect(QXADM_Rect& out) {
  AIPanelSuite* s = Panels();
  AIReal w = 0, h = 0;
  if (!s || !s->GetSize || !panel_ || s->GetSize(panel_, &w, &h) != kNoErr) {
    out = {0, 0, width(), height()};
    return;
  }
  const double q = UnitScale();
  out = {0, 0, static_cast<int32_t>(w * q), static_cast<int32_t>(h * q)};
}

// The handlers pass 1 for a size change, 4 for a state change, 5 for shown and 6 for hidden. Kind
// 4 has no effect here.
void QXADM_NonModalDialog::OnPanelEvent(int kind) {
  // A host without platform windows (headless) gives the palette none: it is a window of its
  // own then, and is shown and hidden with the host's panel.
  if ((kind == 5 || kind == 6) && palette_ && !palette_->NativeParent()) palette_->setVisible(kind == 5);
  if (kind != 1) return;
  QXADM_Rect r;
  GetBoundsRect(r);
  if (!IsReady()) return;
  // Resizing and layout may cause further size notices; with the ready flag off these return at
  // the check above instead of running a nested layout.
  SetReady(false);
  resize(r.Width(), r.Height());
  OnLayout();
  if (palette_) palette_->setGeometry(ToQtRect(r));
  SetReady(true);
}

// Qt's sender() is set only while a slot runs because of a signal. Outside that, or when the
// sender is not an item, the current item is returned.
QXADM_Item* QXADM_NonModalDialog::GetSenderItem() {
  if (auto* item = dynamic_cast<QXADM_Item*>(sender())) return item;
  return GetCurrentItem();
}

// ------------------------------------------------------------------ panel handlers

ASErr QXADM_NonModalDialog::PanelSizeChanged(AIPanelRef panel) {
  ASErr err = kNoErr;
  QXADM_NonModalDialog* d = DialogOf(panel, &err);
  if (!d) return err;
  // Kept alive until the handler returns, so that all of the dialog's work runs within it. The
  // other handlers do the same.
  internal::ScopedAppContext context;
  d->OnPanelEvent(1);
  return kNoErr;
}

ASErr QXADM_NonModalDialog::PanelVisibilityChanged(AIPanelRef panel, ASBoolean visible) {
  ASErr err = kNoErr;
  QXADM_NonModalDialog* d = DialogOf(panel, &err);
  if (!d) return err;
  internal::ScopedAppContext context;
  d->OnPanelEvent(visible ? 5 : 6);
  return kNoErr;
}

ASErr QXADM_NonModalDialog::PanelStateChanged(AIPanelRef panel, ASInt32) {
  ASErr err = kNoErr;
  QXADM_NonModalDialog* d = DialogOf(panel, &err);
  if (!d) return err;
  internal::ScopedAppContext context;
  d->OnPanelEvent(4);
  return kNoErr;
}

ASErr QXADM_NonModalDialog::PanelFlyoutChosen(AIPanelRef panel, ASUInt32 itemId) {
  ASErr err = kNoErr;
  QXADM_NonModalDialog* d = DialogOf(panel, &err);
  if (!d) return err;
  internal::ScopedAppContext context;
  // A choice without a menu is dropped, yet still reported to the host as handled.
  if (d->menu_) d->menu_->OnItemSelected(itemId);
  return kNoErr;
}

ASErr QXADM_NonModalDialog::PanelFlyoutOpening(AIPanelRef panel) {
  ASErr err = kNoErr;
  QXADM_NonModalDialog* d = DialogOf(panel, &err);
  if (!d) return err;
  internal::ScopedAppContext context;
  d->OnUpdateFlyoutMenu();
  return kNoErr;
}

// ------------------------------------------------------------------ Qt events

void QXADM_NonModalDialog::StartFocusReturnTimer(int milliseconds) {
  // At most one timer runs; a new call replaces the old timer and starts the wait afresh.
  if (focusTimerId_) killTimer(focusTimerId_);
  focusTimerId_ = startTimer(milliseconds);
}

bool QXADM_NonModalDialog::event(QEvent* e) {
  if (e->type() == QXADMQtManager::ThemeFlipEventType) {
    OnThemeChanged(e);
    return true;
  }
  // The id is compared so that other timers of this widget still reach QWidget. Killing the timer
  // at once makes it fire a single time.
  if (e->type() == QEvent::Timer && focusTimerId_ != 0 && static_cast<QTimerEvent*>(e)->timerId() == focusTimerId_) {
    killTimer(focusTimerId_);
    focusTimerId_ = 0;
    const bool focused = QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget());
    // Focus goes back to the host only if it is still inside this dialog and no popup is open;
    // otherwise the user would be pulled away from an open list or from another window.
    if ((focused || hasFocus()) && !QApplication::activePopupWidget()) FocusHostMainWindow();
    return true;
  }
  return QWidget::event(e);
}

void QXADM_NonModalDialog::keyPressEvent(QKeyEvent* e) {
  // The base class ignores keys it has no use for, so it must run first: called after accept(), it
  // would let Escape travel on to the parent.
  QWidget::keyPressEvent(e);
  if (e->key() == Qt::Key_Escape) {
    e->accept();
    FocusHostMainWindow();
  }
}

void QXADM_NonModalDialog::focusInEvent(QFocusEvent* e) {
  e->accept();
  BringToFront(this, true);
}

// The viewer panel "VelmoraLIVE Viewer": the job view above a bottom strip of sections (ink
// warning, service status, dot-gain curve, zoom, the link toggle and the Generate/Update
// button), and the fly-out menu entry "Dot Gain Settings...". The sections live as long as the
// panel; their host notifiers and timers belong to the plug-in object and reach the panel
// through it, so that a notification after the panel has gone finds nothing to change.
#pragma once

#include <memory>
#include <string>

#include "JobViewFrame.h"
#include "ServiceStatus.h"
#include "ZoomSteps.h"
#include "VistrelPlugin.h"
#include "qxadm/qxadm_buttons.h"
#include "qxadm/qxadm_combobox.h"
#include "qxadm/qxadm_containers.h"
#include "qxadm/qxadm_nonmodaldialog.h"

namespace qQXADM {
class QXADM_DropDownList;
class QXADM_Label;
class QXADM_PictureLabel;
class QXADM_PicturePushButton;
class QXADM_PictureToggle;
class QXADM_TextComboBox;
class QXADM_TextPushButton;
class QXADM_MenuEntry;
}  // namespace qQXADM

class VistrelDialog;

// The job view and what it shows: the job's document, the page offsets between host artwork
// points (vertical axis up) and job millimetres (vertical axis down), the link with the host's
// document view.
class JobViewSection {
 public:
  explicit JobViewSection(VistrelDialog* panel) : panel_(panel) {}
  virtual ~JobViewSection() = default;
  void Build();
  void Layout(int width, int height);
  // 4: the host closed or changed documents (nothing when the job's document is still open);
  // 5: a load failed (the kernel job is reset); 6: the kernel no longer holds the job.
  void Reset(int kind);
  bool CheckDocument();
  void LoadCompleted(bool fit);
  void SyncFromHostView(AIDocumentViewHandle view);
  void PushViewToHost();
  // Shows an artwork rectangle (points: left, top, right, bottom) in the job view.
  void FitArtworkRect(double left, double top, double right, double bottom);
  void SetPushing() { pushing_ = true; }
  JobViewFrame* View() const { return view_; }
  double JobHeight() const { return jobHeight_; }
  double JobWidth() const { return jobWidth_; }
  // Artwork points to job millimetres and back, with the offsets of the last load.
  double ToJobX(double x) const { return x * 25.4 / 72 + x0_; }
  double ToJobY(double y) const { return y0_ - y * 25.4 / 72; }
  double ToArtX(double x) const { return (x - x0_) * 72 / 25.4; }
  double ToArtY(double y) const { return (y0_ - y) * 72 / 25.4; }
  bool jobChanged = false;  // the document tracking's mark

 private:
  VistrelDialog* panel_;
  JobViewFrame* view_ = nullptr;
  ZRW_AITimer* syncTimer_ = nullptr;
  bool pushing_ = false;
  bool showTrapLayers_ = true;
  double jobHeight_ = 0, jobWidth_ = 0, x0_ = 0, y0_ = 0;
};

class ZoomSection;
class ZoomMenu;

// An entry of the zoom list with its value: a zoom in percent, or ZoomSteps::kFitArtBoard (-1)
// and ZoomSteps::kFitGraphics (-2) for the fit commands.
class ZoomEntry : public qQXADM::QXADM_ComboEntry {
 public:
  ZoomEntry(ZoomMenu* menu, const char* text, bool translate, double value);
  double Value() const { return value_; }

 private:
  double value_;
};

// The zoom list: the thirty steps, a separator and the two fit commands. The text field shows a
// zoom between the steps.
class ZoomMenu : public qQXADM::QXADM_TextComboBox {
 public:
  ZoomMenu(VistrelDialog* panel, ZoomSection* section);
  // The value of the entry at index (0 for the separator or no entry).
  double ValueAt(int index);
  // A new entry chosen.
  void OnChange();

 private:
  ZoomSection* section_;
};

class ZoomInButton : public qQXADM::QXADM_PicturePushButton {
 public:
  ZoomInButton(VistrelDialog* panel, ZoomSection* section);
  void OnClick();

 private:
  ZoomSection* section_;
};

class ZoomOutButton : public qQXADM::QXADM_PicturePushButton {
 public:
  ZoomOutButton(VistrelDialog* panel, ZoomSection* section);
  void OnClick();

 private:
  ZoomSection* section_;
};

// The zoom-out button, the zoom list (steps and fit commands) and the zoom-in button; the list
// shows the job view's zoom, empty while no job is shown.
class ZoomSection {
 public:
  explicit ZoomSection(VistrelDialog* panel) : panel_(panel) {}
  virtual ~ZoomSection() = default;
  void Build();
  void Layout(int& x, int top, int height);
  void SetEnabled(bool on);
  void ShowZoom(double zoom);
  std::string Text() const;
  // An item of the section was used: true when it was one of the section's.
  bool OnItem(qQXADM::QXADM_Item* item);
  // The zoom list's entry at index chosen: by its value a step, "Fit ArtBoard" or
  // "Fit Graphics".
  void OnChange(int index);
  ZoomMenu* Menu() const { return menu_; }
  ZoomInButton* InButton() const { return zoomIn_; }
  ZoomOutButton* OutButton() const { return zoomOut_; }
  qQXADM::QXADM_Frame* Frame() const { return frame_; }
  void ZoomIn();
  void ZoomOut();

 private:
  void Beyond(double percent, bool in);
  VistrelDialog* panel_;
  qQXADM::QXADM_Frame* frame_ = nullptr;  // below the items, hidden until the first load
  int itemHeight_ = 22;                   // the larger of the menu's and the buttons' heights
  ZoomOutButton* zoomOut_ = nullptr;
  ZoomMenu* menu_ = nullptr;
  ZoomInButton* zoomIn_ = nullptr;
  ZoomSteps steps_;
};

class LinkSection;

// The link toggle: its own checked state is the link state.
class SyncViewButton : public qQXADM::QXADM_PictureToggle {
 public:
  SyncViewButton(VistrelDialog* panel, LinkSection* section);
  // A click: the link follows the toggle's new state; switched on, the job view takes the
  // host's view at once.
  void OnClick();

 private:
  VistrelDialog* panel_;
  LinkSection* section_;
};

class LinkSection {
 public:
  explicit LinkSection(VistrelDialog* panel) : panel_(panel) {}
  virtual ~LinkSection() = default;
  void Build();
  void Layout(int& x, int top, int height);
  bool IsLinked() const;
  void SetLinked(bool on);
  SyncViewButton* Toggle() const;
  qQXADM::QXADM_Frame* Frame() const { return frame_; }

 private:
  VistrelDialog* panel_;
  qQXADM::QXADM_Frame* frame_ = nullptr;
  SyncViewButton* toggle_ = nullptr;
  bool linked_ = true;
};

class UpdateGenSection;

// "Generate" or "Update": a click runs the section's generation.
class UpdateGenButton : public qQXADM::QXADM_TextPushButton {
 public:
  UpdateGenButton(VistrelDialog* panel, UpdateGenSection* section, const char* text);
  void OnClick();

 private:
  UpdateGenSection* section_;
};

// The Generate/Update button and the tracking of the host document.
class UpdateGenSection {
 public:
  enum State { kNoDocument = 0, kGenerate = 1, kUpdate = 3, kReady = 5 };
  explicit UpdateGenSection(VistrelDialog* panel) : panel_(panel) {}
  virtual ~UpdateGenSection() = default;
  void Build();
  void Layout(int right, int top, int height);
  void SetState(int state);
  int GetState() const { return state_; }
  void Ready();
  void LoadSucceeded(bool fit);
  // The preview road: a click of the button (or of the "Generate" menu item).
  void OnClick();
  // The document notifiers' work; the host's answer when it was asked for the current
  // document, else 0.
  ASErr DocumentChanged(bool forget);
  ASErr DocumentClosed();
  void DirtyTimer();
  UpdateGenButton* Button() const { return button_; }
  qQXADM::QXADM_Frame* Frame() const { return frame_; }
  std::string ButtonText() const;
  // The left edge of the section's frame.
  int Left() const;

 private:
  VistrelDialog* panel_;
  qQXADM::QXADM_Frame* frame_ = nullptr;
  UpdateGenButton* button_ = nullptr;
  int state_ = kNoDocument;
  bool docNotifierOn_ = true;
  AIDocumentHandle lastSeen_ = nullptr;
};

// The framed boxes of the bottom strip's sections, drawn below their items (the items belong to
// the panel, not to the frame; a frame lets the mouse through to them).
class VelmoraLIVEFrame : public qQXADM::QXADM_Frame {
 public:
  explicit VelmoraLIVEFrame(qQXADM::QXADM_ItemParent* parent) : QXADM_Frame(parent, true) {}
};

class InkWarningFrame : public qQXADM::QXADM_Frame {
 public:
  explicit InkWarningFrame(qQXADM::QXADM_ItemParent* parent) : QXADM_Frame(parent, true) {}
};

class DotGainFrame : public qQXADM::QXADM_Frame {
 public:
  explicit DotGainFrame(qQXADM::QXADM_ItemParent* parent) : QXADM_Frame(parent, true) {}
};

// The service status: the lamp and the short status text, the long text as tooltip.
class VelmoraLIVESection {
 public:
  explicit VelmoraLIVESection(VistrelDialog* panel) : panel_(panel) {}
  virtual ~VelmoraLIVESection() = default;
  void CreateItems();
  void Layout(int& x, int top, int height);
  void Update();
  // Asks the kernel for the status (cached 1: its last library check will do); 0, or -1 with
  // the texts of no connection when "QD Quor QD Suite" is missing.
  int FetchStatus(int32_t cached) { return status_.FetchStatus(cached); }
  const VelmoraLIVEStatus& Status() const { return status_; }
  VelmoraLIVEFrame* Frame() const { return frame_; }
  qQXADM::QXADM_PictureLabel* Lamp() const { return lamp_; }
  qQXADM::QXADM_Label* Text() const { return text_; }

 private:
  VistrelDialog* panel_;
  VelmoraLIVEFrame* frame_ = nullptr;
  qQXADM::QXADM_PictureLabel* lamp_ = nullptr;
  qQXADM::QXADM_Label* text_ = nullptr;
  VelmoraLIVEStatus status_;
};

// The warning picture, enabled while an ink of the document has no ink book.
class InkWarningSection {
 public:
  explicit InkWarningSection(VistrelDialog* panel) : panel_(panel) { AcquireInkWarningSuites(); }
  virtual ~InkWarningSection() = default;
  void CreateItems();
  void Layout(int& x, int top, int height);
  void Update();
  bool On() const { return on_; }
  InkWarningFrame* Frame() const { return frame_; }
  qQXADM::QXADM_PictureLabel* Picture() const { return picture_; }

 private:
  VistrelDialog* panel_;
  InkWarningFrame* frame_ = nullptr;
  qQXADM::QXADM_PictureLabel* picture_ = nullptr;
  bool on_ = false;
};

// The curve list: "Automatic", then the dot-gain settings entries whose files load.
class DotGainList : public qQXADM::QXADM_DropDownList {
 public:
  explicit DotGainList(VistrelDialog* panel);
  void Fill(const char* select);
  void ApplyCurve();
  // After the list dialog closed: the choice kept by name (or "Automatic"), applied again.
  void Refresh();
  void Notify(int kind) override;

 private:
  std::string Chosen();
  VistrelDialog* panel_;
};

class DotGainSection {
 public:
  explicit DotGainSection(VistrelDialog* panel) : panel_(panel) {}
  virtual ~DotGainSection() = default;
  void CreateItems();
  void Layout(int& x, int top, int height);
  DotGainList* List() const { return list_; }
  DotGainFrame* Frame() const { return frame_; }
  qQXADM::QXADM_Label* Label() const { return label_; }

 private:
  VistrelDialog* panel_;
  DotGainFrame* frame_ = nullptr;
  qQXADM::QXADM_Label* label_ = nullptr;
  DotGainList* list_ = nullptr;
};

// The fly-out menu: "Dot Gain Settings...".
class SideBar {
 public:
  explicit SideBar(VistrelDialog* panel) : panel_(panel) {}
  void Build();
  void OnMenu(qQXADM::QXADM_MenuEntry* entry);

 private:
  VistrelDialog* panel_;
  qQXADM::QXADM_MenuEntry* dotGain_ = nullptr;
};

class VistrelDialog : public QXADM_NonModalDialog, public VistrelPanel {
 public:
  explicit VistrelDialog(VistrelPlugin* plugin);
  ~VistrelDialog() override;

  // VistrelPanel
  bool IsShown() override { return IsPanelShown(); }
  void Show(bool show) override { ShowPanel(show); }
  void ClickGenerate() override { updateGen_->OnClick(); }
  ZRW_NonModalDialog* NonModal() override { return this; }

  // The framework's calls: CreateItems runs Init, OnLayout runs OnResize and
  // OnFlyoutMenuEntry runs OnFlyoutMenu.
  void CreateItems() override;
  void OnLayout() override;
  // The panel's size and its sections, built in their order.
  void Init();
  // Nothing before Init or below 101 pixels of height; else the sections in their order, the
  // gap between the link toggle and the button kept.
  void OnResize();
  void OnFlyoutMenu(qQXADM::QXADM_MenuEntry* entry);
  void OnItemNotify(qQXADM::QXADM_Item* item) override;
  void OnPanelEvent(int kind) override;
  void OnFlyoutMenuEntry(qQXADM::QXADM_MenuEntry* entry) override;

  // The sections after a generation or a document change.
  void RefreshInkWarning();
  void RefreshStatus();

  VistrelPlugin* Plugin() const { return plugin_; }
  JobViewSection* JobView() const { return jobView_.get(); }
  ZoomSection* Zoom() const { return zoom_.get(); }
  LinkSection* Link() const { return link_.get(); }
  UpdateGenSection* UpdateGen() const { return updateGen_.get(); }
  InkWarningSection* InkWarning() const { return inkWarning_.get(); }
  VelmoraLIVESection* ServiceStatus() const { return status_.get(); }
  DotGainSection* DotGain() const { return dotGain_.get(); }
  // The strip's ground left of the Generate/Update button, below the sections' frames.
  qQXADM::QXADM_Frame* SideBarFrame() const { return sideBarFrame_; }
  int BottomStrip() const { return 28; }
  int DisplayMode() const { return displayMode_; }  // always 1: the full panel
  int Margin() const { return margin_; }            // the gap below the job view

 private:
  VistrelPlugin* plugin_;
  int displayMode_ = 1;
  int margin_ = 9;
  bool initialised_ = false;
  std::unique_ptr<JobViewSection> jobView_;
  qQXADM::QXADM_Frame* sideBarFrame_ = nullptr;  // the panel's item
  std::unique_ptr<ZoomSection> zoom_;
  std::unique_ptr<LinkSection> link_;
  std::unique_ptr<UpdateGenSection> updateGen_;
  std::unique_ptr<InkWarningSection> inkWarning_;
  std::unique_ptr<VelmoraLIVESection> status_;
  std::unique_ptr<DotGainSection> dotGain_;
  std::unique_ptr<SideBar> sideBar_;
};

VistrelDialog* GetVistrelDialog();

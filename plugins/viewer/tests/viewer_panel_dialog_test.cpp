// The viewer panel in this process, offscreen: the zoom section following the job view and the
// panel's picture against its reference. The kernel's picture and job size come from a recorder
// of "QD Quor Suite".
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <vector>

#include "QXADMQtManager/QtManager.h"
#include "DotGainSettings.h"
#include "ServiceStatus.h"
#include "ViewerSuites.h"
#include "VistrelDialog.h"
#include "viewer_dialog_script.h"
#include "qxadm/qxadm_dialog.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"

namespace {

QuorDocRect& Bounds() {
  static QuorDocRect b{};
  return b;
}

std::vector<double>& Curve() {
  static std::vector<double> c;
  return c;
}

class Panel : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::string(QX_TEST_TMP_DIR) + "/panel_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    QDir(QString::fromStdString(root)).removeRecursively();
    setenv("QX_COMMON_DOCUMENTS", root.c_str(), 1);
    qxhost::Host& host = qxhost::Host::instance();
    qxhost::HostSettings s;
    s.interactionLevel = 1;
    host.configure(s);
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.Reset();
    m.SetBasicSuite(host.basicSuite());
    for (const char* name : {kAIDocumentSuite, kAIDocumentListSuite, kAIDocumentViewSuite, kAIUserSuite, kAITimerSuite,
                             kAIMenuSuite, kASUserInteractionSuite})
      m.Require(name);
    m.AcquireAll();
    QXADMQtManager::QtManager::IncreaseDialogCount();
    static QuorSuite quor{};
    quor.GetJobSize = [](double* height, double* width) {
      *height = 100;
      *width = 100;
      return ASInt32{1};
    };
    quor.CreateDotGain = [](double a, double b, double c, double d, double e) {
      Curve() = {a, b, c, d, e};
      return ASInt32{1};
    };
    quor.ShowTrapLayers = [](ASInt32) { return ASInt32{1}; };
    quor.GetJobBounds = [](QuorDocRect* out) {
      *out = Bounds();
      return ASInt32{1};
    };
    quor.RenderArea = [](ASInt32 top, ASInt32 bottom, ASInt32 left, ASInt32 right, const QuorDocRect* view,
                         ASUInt32* pixels) {
      // A grey page with a red square in its middle third, in job millimetres.
      const int w = right - left, h = bottom - top;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const double jx = view->x0 + (view->x1 - view->x0) * (x + 0.5) / w;
          const double jy = view->y0 + (view->y1 - view->y0) * (y + 0.5) / h;
          const bool page = jx >= 0 && jx <= 100 && jy >= 0 && jy <= 100;
          const bool red = jx > 33 && jx < 66 && jy > 33 && jy < 66;
          pixels[y * w + x] = red ? 0xffe02020u : page ? 0xffffffffu : 0xff808080u;
        }
      return ASInt32{1};
    };
    gQuorSuite = &quor;
    doc = &host.newDocument(283.46456692913387, 283.46456692913387, kDocCMYKColor);  // 100 x 100 mm
    host.openDocument(*doc);
    // The panel's pictures come from the viewer's resource folder, as the host names it to the
    // module: the test's own code stands for the module.
    static SPPluginRef viewer = host.addLocalPlugin("Peerlin_DAD19o", VIEWER_RESOURCE_DIR);
    ASSERT_NE(viewer, nullptr);
    qQXADM::QXADM_Dialog::SetPluginRef(viewer);
    panel = new VistrelDialog(nullptr);
    ASSERT_NE(panel->GetPanel(), nullptr);
    ASSERT_TRUE(host.resizePanel("VelmoraLIVE Viewer", 480, 494));
    ASSERT_TRUE(host.showPanel("VelmoraLIVE Viewer", true));
    panel->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    delete panel;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qxhost::Host::instance().closeDocument(*doc);
    gQuorSuite = nullptr;
    while (QXADMQtManager::QtManager::DialogCount() > 0) QXADMQtManager::QtManager::DecreaseDialogCount();
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  std::string root;
  qxhost::Document* doc = nullptr;
  VistrelDialog* panel = nullptr;
};

// The zoom list's entries carry their values; "Fit ArtBoard" shows the page again, "Fit Graphics"
// the job's bounds with 2 mm more on each side of an extent over 100 mm only.
TEST_F(Panel, TheFitCommandsShowThePageAndTheGraphics) {
  ZoomMenu* menu = panel->Zoom()->Menu();
  ASSERT_EQ(menu->NumberOfEntries(), ZoomSteps::kEntryCount);
  EXPECT_EQ(menu->ValueAt(0), 64000);
  EXPECT_EQ(menu->ValueAt(19), 100);
  EXPECT_EQ(menu->ValueAt(29), 3.13);
  EXPECT_EQ(menu->ValueAt(30), 0) << "the separator";
  EXPECT_EQ(menu->ValueAt(31), -1);
  EXPECT_EQ(menu->ValueAt(32), -2);
  panel->Link()->SetLinked(false);
  panel->UpdateGen()->LoadSucceeded(true);
  JobViewFrame* view = panel->JobView()->View();
  // The shown rectangle holds the wanted one, centred on it, and one of its extents is the
  // wanted one's (the other follows the view's shape).
  const auto expectShows = [&](double top, double bottom, double left, double right, const char* what) {
    const JobRect& v = view->Geometry().View();
    EXPECT_NEAR((v.top + v.bottom) / 2, (top + bottom) / 2, 1e-6) << what;
    EXPECT_NEAR((v.left + v.right) / 2, (left + right) / 2, 1e-6) << what;
    EXPECT_LE(v.top, top + 1e-6) << what;
    EXPECT_GE(v.bottom, bottom - 1e-6) << what;
    EXPECT_LE(v.left, left + 1e-6) << what;
    EXPECT_GE(v.right, right - 1e-6) << what;
    const bool tight =
        std::abs((v.bottom - v.top) - (bottom - top)) < 1e-6 || std::abs((v.right - v.left) - (right - left)) < 1e-6;
    EXPECT_TRUE(tight) << what << ": " << v.top << " " << v.bottom << " " << v.left << " " << v.right;
  };
  panel->Zoom()->OnChange(16);  // "300%"
  ASSERT_EQ(panel->Zoom()->Text(), "300%");
  panel->Zoom()->OnChange(31);
  expectShows(0, 100, 0, 100, "Fit ArtBoard");
  EXPECT_NE(panel->Zoom()->Text(), "300%");
  struct Case {
    const char* what;
    QuorDocRect bounds;  // x0, x1, y0, y1 (job millimetres, y down)
    double top, bottom, left, right;
  };
  const Case cases[] = {
      {"80 x 80 mm: no margin", {10, 90, 10, 90}, 10, 90, 10, 90},
      {"exactly 100 mm: no margin", {0, 100, 0, 100}, 0, 100, 0, 100},
      {"120 mm wide: 2 mm each side", {-10, 110, 20, 80}, 20, 80, -12, 112},
      {"120 mm high: 2 mm above and below", {20, 80, -10, 110}, -12, 112, 20, 80},
      {"corners given the other way round", {110, -10, 80, 20}, 20, 80, -12, 112},
      {"both over 100 mm", {-5, 105, -20, 130}, -22, 132, -7, 107},
  };
  for (const Case& c : cases) {
    Bounds() = c.bounds;
    panel->Zoom()->OnChange(16);
    panel->Zoom()->OnChange(32);
    expectShows(c.top, c.bottom, c.left, c.right, c.what);
  }
}

// The link toggle's own state is the link: a click switches it off, and switched on again the
// job view takes the host's view at once.
TEST_F(Panel, TheLinkToggleClickedSetsTheLink) {
  AIDocumentViewHandle host = nullptr;
  ASSERT_EQ(sAIDocumentViewSuite->GetNthDocumentView(0, &host), kNoErr);
  panel->UpdateGen()->LoadSucceeded(true);
  SyncViewButton* toggle = panel->Link()->Toggle();
  ASSERT_TRUE(toggle->IsChecked());
  ASSERT_TRUE(panel->Link()->IsLinked());
  QTest::mouseClick(toggle, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_FALSE(toggle->IsChecked());
  EXPECT_FALSE(panel->Link()->IsLinked());
  ASSERT_EQ(sAIDocumentViewSuite->SetDocumentViewZoom(host, 2), kNoErr);
  panel->JobView()->SyncFromHostView(nullptr);
  JobViewFrame* view = panel->JobView()->View();
  EXPECT_NE(panel->Zoom()->Text(), "200%") << "not linked: the host's zoom is not taken";
  QTest::mouseClick(toggle, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_TRUE(toggle->IsChecked());
  EXPECT_TRUE(panel->Link()->IsLinked());
  EXPECT_NEAR(view->Geometry().Zoom(), 2, 1e-9) << "linked again: the host's view at once";
  EXPECT_EQ(panel->Zoom()->Text(), "200%");
}

// With the link off an update keeps the view the user chose; a first generation shows the
// whole job. Closing another document leaves the view; closing the job's hides it and clears
// the zoom text.
TEST_F(Panel, UpdatesKeepTheViewAndClosingTheJobsDocumentHidesIt) {
  panel->Link()->SetLinked(false);
  panel->UpdateGen()->LoadSucceeded(true);
  JobViewFrame* view = panel->JobView()->View();
  panel->Zoom()->OnChange(16);  // "300%"
  view->PanBy(-10, 5);
  const JobRect chosen = view->Geometry().View();
  panel->UpdateGen()->LoadSucceeded(false);
  EXPECT_EQ(view->Geometry().View(), chosen) << "an update keeps the view";
  EXPECT_EQ(panel->Zoom()->Text(), "300%");
  panel->UpdateGen()->LoadSucceeded(true);
  const JobRect& whole = view->Geometry().View();
  EXPECT_NEAR((whole.top + whole.bottom) / 2, 50, 1e-9) << "a first generation shows the whole job";
  EXPECT_NEAR((whole.left + whole.right) / 2, 50, 1e-9);
  panel->Zoom()->OnChange(16);
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::Document& other = host.newDocument(100, 100, kDocCMYKColor, "Other");
  host.openDocument(other);
  host.closeDocument(other);
  panel->JobView()->Reset(4);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(panel->Zoom()->Text(), "300%");
  // The next document is made before the job's is closed, so that it cannot take the closed
  // one's address (the job's document is known by its handle, as the host gives it).
  qxhost::Document& next = host.newDocument(283.46456692913387, 283.46456692913387, kDocCMYKColor);
  host.openDocument(next);
  host.closeDocument(*doc);  // the host forgets the document
  doc = &next;
  panel->JobView()->Reset(4);
  EXPECT_FALSE(view->isVisible());
  EXPECT_EQ(panel->Zoom()->Text(), "");
}

// The button in the ready state does nothing but refresh; the session check answers the
// kernel's session states: 1 ready, 2 "Update", 3 (placeholders) drops the view and offers
// "Generate" unless that is offered already.
TEST_F(Panel, TheSessionCheckAndAClickWhenReady) {
  static QuorODLSuite odl{};
  static int loads = 0;
  static ASInt32 session = 1;
  loads = 0;
  odl.NewLoadRequest = []() -> QuorLoadRequest* {
    ++loads;
    return nullptr;
  };
  odl.LoadHostDocument = [](QuorLoadRequest*) {
    ++loads;
    return ASInt32{1};
  };
  odl.GetSessionState = []() { return session; };
  gQuorODLSuite = &odl;
  UpdateGenSection* gen = panel->UpdateGen();
  JobViewFrame* view = panel->JobView()->View();
  gen->LoadSucceeded(true);
  ASSERT_EQ(gen->GetState(), UpdateGenSection::kReady);
  gen->OnClick();
  EXPECT_EQ(loads, 0) << "ready: nothing to generate";
  EXPECT_EQ(gen->GetState(), UpdateGenSection::kReady);
  session = 2;
  gen->DirtyTimer();
  EXPECT_EQ(gen->GetState(), UpdateGenSection::kUpdate);
  EXPECT_EQ(gen->ButtonText(), "Update");
  session = 1;
  gen->DirtyTimer();
  EXPECT_EQ(gen->GetState(), UpdateGenSection::kReady);
  // Placeholders while "Generate" is offered: nothing changes.
  gen->SetState(UpdateGenSection::kGenerate);
  session = 3;
  gen->DirtyTimer();
  EXPECT_EQ(gen->GetState(), UpdateGenSection::kGenerate);
  EXPECT_TRUE(view->isVisible());
  // Placeholders while ready: the view goes and "Generate" is offered.
  gen->Ready();
  gen->DirtyTimer();
  EXPECT_EQ(gen->GetState(), UpdateGenSection::kGenerate);
  EXPECT_EQ(gen->ButtonText(), "Generate");
  EXPECT_FALSE(view->isVisible());
  EXPECT_EQ(panel->Zoom()->Text(), "");
  gQuorODLSuite = nullptr;
  session = 1;
}

// The document notifiers answer the host's result of asking for the current document: 0 with
// a document, the host's error without one (the job view then goes and the button with it).
TEST_F(Panel, TheDocumentNotifiersAnswerTheHostsResultForTheCurrentDocument) {
  UpdateGenSection* gen = panel->UpdateGen();
  gen->LoadSucceeded(true);
  EXPECT_EQ(gen->DocumentClosed(), kNoErr);
  EXPECT_EQ(gen->GetState(), UpdateGenSection::kReady) << "a document is open and the panel shown";
  EXPECT_EQ(gen->DocumentChanged(true), kNoErr);
  qxhost::Host::instance().closeDocument(*doc);
  AIDocumentHandle none = nullptr;
  const ASErr noDocument = sAIDocumentSuite->GetDocument(&none);
  ASSERT_NE(noDocument, kNoErr);
  EXPECT_EQ(gen->DocumentClosed(), noDocument);
  EXPECT_EQ(gen->GetState(), UpdateGenSection::kNoDocument);
  EXPECT_FALSE(panel->JobView()->View()->isVisible());
  EXPECT_EQ(gen->DocumentChanged(false), noDocument);
  doc = &qxhost::Host::instance().newDocument(283.46456692913387, 283.46456692913387, kDocCMYKColor);
  qxhost::Host::instance().openDocument(*doc);
}

// The panel's width (or its minimum width) as the host holds it.
double panelInfoWidth(bool minimum) {
  for (const auto& p : qxhost::Host::instance().panels())
    if (p.title == "VelmoraLIVE Viewer") return minimum ? p.minWidth : p.width;
  ADD_FAILURE() << "no panel";
  return 0;
}

TEST_F(Panel, TheZoomSectionFollowsTheJobView) {
  EXPECT_EQ(panel->Zoom()->Text(), "") << "no job shown";
  panel->Link()->SetLinked(false);
  panel->UpdateGen()->LoadSucceeded(true);
  EXPECT_TRUE(panel->JobView()->View()->isVisible());
  const JobRect& v = panel->JobView()->View()->Geometry().View();
  EXPECT_NEAR((v.top + v.bottom) / 2, 50, 1e-9);  // the whole job, centred
  EXPECT_NEAR((v.left + v.right) / 2, 50, 1e-9);
  panel->Zoom()->OnChange(16);  // "300%"
  EXPECT_EQ(panel->Zoom()->Text(), "300%");
  EXPECT_NEAR(panel->JobView()->View()->Geometry().Zoom(), 3, 1e-9);
  panel->Zoom()->ZoomIn();
  EXPECT_EQ(panel->Zoom()->Text(), "400%");
  panel->Zoom()->OnChange(0);  // "64000%"
  for (const char* expected : {" 96000%", "144000%", "150000%"}) {
    panel->Zoom()->ZoomIn();
    EXPECT_EQ(panel->Zoom()->Text(), expected);
  }
  panel->Zoom()->ZoomOut();
  EXPECT_EQ(panel->Zoom()->Text(), "100000%");
  panel->Zoom()->ZoomOut();
  EXPECT_EQ(panel->Zoom()->Text(), " 66667%");  // divided by 1.5 until within 32000 % of the list
  panel->Zoom()->ZoomOut();
  EXPECT_EQ(panel->Zoom()->Text(), "64000%");
  // The job's document closed: the view goes and the zoom text with it.
  panel->JobView()->Reset(6);
  EXPECT_EQ(panel->Zoom()->Text(), "");
  EXPECT_FALSE(panel->JobView()->View()->isVisible());
}

// Linked views: the job view adopts the host view's zoom after a load, and a tool's change goes
// to the host without coming back with the host's notification.
TEST_F(Panel, LinkedViewsFollowEachOther) {
  AIDocumentViewHandle host = nullptr;
  ASSERT_EQ(sAIDocumentViewSuite->GetNthDocumentView(0, &host), kNoErr);
  ASSERT_EQ(sAIDocumentViewSuite->SetDocumentViewZoom(host, 3), kNoErr);
  ASSERT_TRUE(panel->Link()->IsLinked());
  panel->UpdateGen()->LoadSucceeded(true);
  JobViewFrame* view = panel->JobView()->View();
  EXPECT_NEAR(view->Geometry().Zoom(), 3, 1e-9);
  EXPECT_EQ(panel->Zoom()->Text(), "300%");
  // A zoom-in click: the host's window is centred on the clicked point at twice the zoom.
  const int x = view->width() / 4, y = view->height() / 4;
  const double jx = view->Geometry().ToJobX(x), jy = view->Geometry().ToJobY(y);
  view->HandleInput({2, 0x04, x, y});
  view->HandleInput({-2, 0, x, y});
  AIReal zoom = 0;
  AIRealPoint centre{};
  sAIDocumentViewSuite->GetDocumentViewZoom(host, &zoom);
  sAIDocumentViewSuite->GetDocumentViewCenter(host, &centre);
  EXPECT_NEAR(zoom, 6, 1e-6);
  EXPECT_NEAR(centre.h, jx * 72 / 25.4, 1e-3);          // artwork points, vertical axis up
  EXPECT_NEAR(centre.v, (100 - jy) * 72 / 25.4, 1e-3);  // from the page's bottom edge
  EXPECT_EQ(panel->Zoom()->Text(), "600%");
  const JobRect pushed = view->Geometry().View();
  panel->JobView()->SyncFromHostView(nullptr);  // the host's notification of its own change
  EXPECT_EQ(view->Geometry().View(), pushed);
}

// Linked views: the host's view moved and zoomed (its view-changed notification) moves the job
// view to the same centre at the same zoom; with the link off the job view stays.
TEST_F(Panel, ALinkedViewFollowsTheHostsZoomAndCentre) {
  AIDocumentViewHandle host = nullptr;
  ASSERT_EQ(sAIDocumentViewSuite->GetNthDocumentView(0, &host), kNoErr);
  panel->UpdateGen()->LoadSucceeded(true);
  JobViewFrame* view = panel->JobView()->View();
  const AIRealPoint centre{30 * 72 / 25.4, 80 * 72 / 25.4};  // 30 mm across, 20 mm down
  ASSERT_EQ(sAIDocumentViewSuite->SetDocumentViewCenter(host, &centre), kNoErr);
  ASSERT_EQ(sAIDocumentViewSuite->SetDocumentViewZoom(host, 4), kNoErr);
  panel->JobView()->SyncFromHostView(nullptr);
  JobRect v = view->Geometry().View();
  EXPECT_NEAR((v.left + v.right) / 2, 30, 1e-6);
  EXPECT_NEAR((v.top + v.bottom) / 2, 20, 1e-6);
  EXPECT_NEAR(view->Geometry().Zoom(), 4, 1e-9);
  EXPECT_EQ(panel->Zoom()->Text(), "400%");
  panel->Link()->SetLinked(false);
  const AIRealPoint elsewhere{70 * 72 / 25.4, 30 * 72 / 25.4};
  ASSERT_EQ(sAIDocumentViewSuite->SetDocumentViewCenter(host, &elsewhere), kNoErr);
  ASSERT_EQ(sAIDocumentViewSuite->SetDocumentViewZoom(host, 2), kNoErr);
  panel->JobView()->SyncFromHostView(nullptr);
  EXPECT_EQ(view->Geometry().View(), v);
  EXPECT_NEAR(view->Geometry().Zoom(), 4, 1e-9);
}

// Generate on an RGB document: the refusal's message, nothing loaded, the shown job kept.
TEST_F(Panel, GenerateOnAnRgbDocumentShowsTheRefusal) {
  static QuorODLSuite odl{};
  static int loads = 0;
  loads = 0;
  odl.NewLoadRequest = []() -> QuorLoadRequest* {
    ++loads;
    return nullptr;
  };
  odl.LoadHostDocument = [](QuorLoadRequest*) {
    ++loads;
    return ASInt32{1};
  };
  gQuorODLSuite = &odl;
  panel->UpdateGen()->LoadSucceeded(true);
  ASSERT_TRUE(panel->JobView()->View()->isVisible());
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::Document& rgb = host.newDocument(100, 100, kDocRGBColor, "RGB");
  host.openDocument(rgb);
  panel->UpdateGen()->SetState(1);
  {
    Script script({[](QWidget* w) { Click(w, "OK"); }});
    panel->UpdateGen()->OnClick();
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_NE(script.boxes[0].find("RGB documents not supported"), std::string::npos) << script.boxes[0];
    EXPECT_NE(script.boxes[0].find("RGB documents cannot be viewed in Viewer."), std::string::npos) << script.boxes[0];
  }
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(panel->UpdateGen()->GetState(), 1);
  EXPECT_TRUE(panel->JobView()->View()->isVisible());
  host.closeDocument(rgb);
  host.openDocument(*doc);
  gQuorODLSuite = nullptr;
}

TEST_F(Panel, TheCurveListOffersTheEntriesThatLoadAndTellsTheKernel) {
  EXPECT_EQ(Curve(), (std::vector<double>{0, 0, 0, 0, 0})) << "the panel starts at Automatic";
  PressSettings r;
  PressSettings::Init(&r, "Coated");
  r.SetDotGain(2, 30, 60, 85, 98);
  TheDotGainSettingsStore().Save(r, "Coated", false);
  std::ofstream(root + "/VelmoraLIVE/dot_gain_curves/Broken.press") << "Version: 3\n";
  DotGainList* list = panel->DotGain()->List();
  list->Refresh();
  ASSERT_EQ(list->NumberOfEntries(), 2);  // "Automatic" and "Coated"; "Broken" does not load
  list->SetCurrentIndex(1);
  list->Notify(2);
  EXPECT_EQ(Curve(), (std::vector<double>{0.02, 0.3, 0.6, 0.85, 0.98}));
  EXPECT_EQ(list->toolTip().split('\n').first().toStdString(), "Minimum dot 2.0 %");
  // The chosen entry removed outside the viewer: the next refresh falls back to "Automatic".
  std::remove((root + "/VelmoraLIVE/dot_gain_curves/Coated.press").c_str());
  list->Refresh();
  EXPECT_EQ(list->GetCurrentIndex(), 0);
  EXPECT_EQ(Curve(), (std::vector<double>{0, 0, 0, 0, 0}));
  EXPECT_EQ(list->toolTip().toStdString(), "Automatic");
}

TEST_F(Panel, ResizingKeepsTheStripTogetherAndIgnoresTinyHeights) {
  panel->UpdateGen()->LoadSucceeded(true);
  const QRect before = panel->JobView()->View()->geometry();
  ASSERT_TRUE(qxhost::Host::instance().resizePanel("VelmoraLIVE Viewer", 480, 80));
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->JobView()->View()->geometry(), before) << "below 101 pixels nothing is laid out";
  ASSERT_TRUE(qxhost::Host::instance().resizePanel("VelmoraLIVE Viewer", 200, 400));
  QCoreApplication::processEvents();
  EXPECT_GT(panelInfoWidth(true), 200) << "the strip needs more than 200 pixels";
  EXPECT_EQ(panelInfoWidth(false), panelInfoWidth(true)) << "the host keeps the panel at its minimum";
}

// A panel the host lets become narrower than the strip needs is widened by the missing amount:
// the link toggle and the button stay 20 pixels apart and the button stays inside the panel. A
// wider panel may shrink again down to the width that keeps the gap.
TEST_F(Panel, ANarrowPanelIsWidenedForTheStrip) {
  panel->UpdateGen()->LoadSucceeded(true);
  const int needed = static_cast<int>(panelInfoWidth(true));
  EXPECT_GT(needed, 300);
  ASSERT_TRUE(qxhost::Host::instance().resizePanel("VelmoraLIVE Viewer", needed + 100, 400));
  QCoreApplication::processEvents();
  EXPECT_EQ(panelInfoWidth(false), needed + 100);
  EXPECT_EQ(panelInfoWidth(true), needed) << "the minimum is the width that keeps the gap, not the width";
  for (const int narrow : {200, needed - 1}) {
    panel->SetPanelMinimumWidth(0);  // as a host that lets the user drag the panel narrower
    ASSERT_TRUE(qxhost::Host::instance().resizePanel("VelmoraLIVE Viewer", narrow, 400));
    QCoreApplication::processEvents();
    EXPECT_EQ(panelInfoWidth(false), needed) << narrow;
    EXPECT_EQ(panel->width(), needed) << narrow;
    const QRect toggle = panel->Link()->Toggle()->geometry();
    const QRect button = panel->UpdateGen()->Button()->geometry();
    EXPECT_GE(button.left() - 8 - (toggle.right() + 1), 20) << narrow;
    EXPECT_LE(button.right(), panel->width()) << narrow;
  }
}

// The strip's sections stand in framed boxes below their items, left to right: the ink
// warning, the service status and the dot-gain curve, each overlapping its left neighbour by 2
// pixels, at the strip's height 9 pixels below the job view. The side bar's frame is the strip's
// unframed ground up to the Generate/Update button. The frames let the mouse through to the
// items, and follow a wider curve list.
// The status section shows the kernel's status: the lamp by its code, the short text with the
// long one as tooltip; a wider text lays the strip out again, one of the same width does not.
// The cloud client's answers ("QD Quor QD Suite") are a recorder of the kernel plug-in's.
TEST_F(Panel, TheStatusSectionShowsTheKernelsStatusAndWidensForALongerText) {
  struct Answer {
    std::string shortText;
    int32_t code = 0;
    std::vector<int32_t> cachedFlags;
  };
  static Answer answer;
  answer = Answer{"OK", 0, {}};
  static void* block[9] = {};
  block[8] = reinterpret_cast<void*>(+[](char* s, int32_t ss, char* l, int32_t ls, int32_t* code, int32_t cached) {
    answer.cachedFlags.push_back(cached);
    std::snprintf(s, static_cast<size_t>(ss), "%s", answer.shortText.c_str());
    std::snprintf(l, static_cast<size_t>(ls), "long text %d", answer.code);
    *code = answer.code;
    return int32_t{0};
  });
  const void* suites = nullptr;
  qxhost::Host::instance().basicSuite()->AcquireSuite(kSPSuitesSuite, 2, &suites);
  static_cast<const SPSuitesSuite*>(suites)->AddSuite(nullptr, nullptr, kQDQuorQDSuite, kQDQuorQDSuiteVersion, 1, block,
                                                      nullptr);
  panel->UpdateGen()->LoadSucceeded(true);
  QCoreApplication::processEvents();
  VelmoraLIVESection* status = panel->ServiceStatus();
  // Built without the kernel's suite: red, "No connection".
  EXPECT_EQ(status->Lamp()->GetPicture(), kVelmoraLIVELampRed);
  EXPECT_EQ(status->Text()->text().toStdString(), "No connection");
  const int narrow = status->Frame()->width();

  answer.shortText = "Update required, please update the colour libraries now";
  answer.code = 1;
  status->Update();
  EXPECT_EQ(status->Lamp()->GetPicture(), kVelmoraLIVELampOrange);
  EXPECT_EQ(status->Text()->text().toStdString(), answer.shortText);
  EXPECT_EQ(status->Text()->toolTip().toStdString(), "long text 1");
  EXPECT_EQ(status->Lamp()->toolTip().toStdString(), "long text 1");
  EXPECT_GT(status->Frame()->width(), narrow) << "the strip is laid out again for the wider text";
  EXPECT_EQ(status->Frame()->width(), status->Text()->width() + status->Lamp()->width() + 16);

  // The same text again: no layout (a frame moved by hand stays where it is).
  const QRect laidOut = status->Frame()->geometry();
  status->Frame()->move(laidOut.x(), laidOut.y() + 3);
  answer.code = 0;
  status->Update();
  EXPECT_EQ(status->Lamp()->GetPicture(), kVelmoraLIVELampGreen);
  EXPECT_EQ(status->Frame()->y(), laidOut.y() + 3);
  // A code other than 0 and 1 is the red lamp. The fresh request was the section's first
  // update (without the suite): within 600 seconds every later one asks for the cached status.
  answer.code = 5;
  status->Update();
  EXPECT_EQ(status->Lamp()->GetPicture(), kVelmoraLIVELampRed);
  EXPECT_EQ(answer.cachedFlags, (std::vector<int32_t>{1, 1, 1}));
  ForgetServiceSuites();
}

TEST_F(Panel, TheStripSectionsStandInTheirFrames) {
  panel->UpdateGen()->LoadSucceeded(true);
  QCoreApplication::processEvents();
  InkWarningSection* ink = panel->InkWarning();
  VelmoraLIVESection* status = panel->ServiceStatus();
  DotGainSection* dotGain = panel->DotGain();
  const QRect view = panel->JobView()->View()->geometry();
  const int top = view.bottom() + 1 + 9;
  const auto expectStrip = [&](const QFrame* frame, QFrame::Shape shape, const char* what) {
    ASSERT_NE(frame, nullptr) << what;
    EXPECT_TRUE(frame->isVisible()) << what;
    EXPECT_EQ(frame->frameShape(), shape) << what;
    EXPECT_EQ(frame->y(), top) << what;
    EXPECT_EQ(frame->height(), 28) << what;
  };
  // An item inside its frame at its left margin, or right of the item before it.
  const auto expectInside = [](const QWidget* item, const QWidget* frame, const char* what) {
    EXPECT_TRUE(frame->geometry().contains(item->geometry())) << what;
    EXPECT_TRUE(item->isVisible()) << what;
  };
  expectStrip(ink->Frame(), QFrame::Box, "ink warning");
  expectStrip(status->Frame(), QFrame::Box, "service status");
  expectStrip(dotGain->Frame(), QFrame::Box, "dot gain");
  expectStrip(panel->SideBarFrame(), QFrame::NoFrame, "side bar");

  EXPECT_EQ(ink->Frame()->x(), 0);
  EXPECT_EQ(ink->Frame()->width(), 16 + 16) << "the picture's width plus 16";
  EXPECT_EQ(ink->Picture()->x(), 4);
  expectInside(ink->Picture(), ink->Frame(), "warning picture");

  EXPECT_EQ(status->Frame()->x(), ink->Frame()->geometry().right() + 1 - 2);
  EXPECT_EQ(status->Frame()->width(), status->Text()->width() + 16 + 16) << "text plus lamp plus 16";
  EXPECT_EQ(status->Lamp()->x(), status->Frame()->x() + 4);
  EXPECT_GT(status->Text()->x(), status->Lamp()->geometry().right());
  expectInside(status->Lamp(), status->Frame(), "lamp");
  expectInside(status->Text(), status->Frame(), "status text");

  const auto expectDotGain = [&](const char* what) {
    EXPECT_EQ(dotGain->Frame()->x(), status->Frame()->geometry().right() + 1 - 2) << what;
    EXPECT_EQ(dotGain->Frame()->width(), dotGain->Label()->width() + dotGain->List()->width() + 12)
        << what << ": label plus list plus 12";
    EXPECT_EQ(dotGain->Label()->x(), dotGain->Frame()->x() + 4) << what;
    EXPECT_GT(dotGain->List()->x(), dotGain->Label()->geometry().right()) << what;
    expectInside(dotGain->Label(), dotGain->Frame(), what);
    expectInside(dotGain->List(), dotGain->Frame(), what);
    // The zoom section follows the dot-gain frame.
    EXPECT_GT(panel->Zoom()->Menu()->x(), dotGain->Frame()->geometry().right()) << what;
  };
  expectDotGain("Automatic only");

  EXPECT_EQ(panel->SideBarFrame()->x(), 0);
  EXPECT_EQ(panel->SideBarFrame()->geometry().right() + 1, panel->UpdateGen()->Left());
  // The frames are below their items and let the mouse through to them.
  for (QWidget* item : std::initializer_list<QWidget*>{ink->Picture(), status->Lamp(), status->Text(), dotGain->Label(),
                                                       dotGain->List()})
    EXPECT_EQ(panel->childAt(item->geometry().center()), item) << item->metaObject()->className();
  const QObjectList& children = panel->children();
  EXPECT_LT(children.indexOf(panel->SideBarFrame()), children.indexOf(ink->Frame()));
  EXPECT_LT(children.indexOf(ink->Frame()), children.indexOf(ink->Picture()));
  EXPECT_LT(children.indexOf(status->Frame()), children.indexOf(status->Lamp()));
  EXPECT_LT(children.indexOf(dotGain->Frame()), children.indexOf(dotGain->List()));

  // A curve with a long name widens the list; its frame and the strip follow.
  const int before = dotGain->Frame()->width();
  PressSettings r;
  PressSettings::Init(&r, "A curve with a rather long name for the list");
  TheDotGainSettingsStore().Save(r, "A curve with a rather long name for the list", false);
  dotGain->List()->Refresh();
  QCoreApplication::processEvents();
  EXPECT_GT(dotGain->Frame()->width(), before);
  expectDotGain("a long entry");
  EXPECT_EQ(panel->SideBarFrame()->geometry().right() + 1, panel->UpdateGen()->Left());
}

// The zoom, link and Generate/Update sections stand in framed boxes below their items too. The
// zoom frame is hidden until the first load; its row is as high as the larger of the menu and
// the zoom-out button, the menu five times as wide as high. The Generate/Update frame is the
// button's width plus 16 with the button centred, and the side bar ends at it.
TEST_F(Panel, TheZoomLinkAndButtonSectionsStandInTheirFrames) {
  ZoomSection* zoom = panel->Zoom();
  LinkSection* link = panel->Link();
  UpdateGenSection* gen = panel->UpdateGen();
  QCoreApplication::processEvents();
  EXPECT_FALSE(zoom->Frame()->isVisible()) << "no load yet";
  gen->LoadSucceeded(true);
  QCoreApplication::processEvents();
  const int top = panel->JobView()->View()->geometry().bottom() + 1 + 9;
  for (const QFrame* frame :
       {static_cast<QFrame*>(zoom->Frame()), static_cast<QFrame*>(link->Frame()), static_cast<QFrame*>(gen->Frame())}) {
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->frameShape(), QFrame::Box);
    EXPECT_EQ(frame->y(), top);
    EXPECT_GE(frame->height(), 22);
  }
  EXPECT_GT(zoom->Frame()->x(), panel->DotGain()->Frame()->geometry().right());
  int menuSize[2] = {0, 0}, buttonSize[2] = {0, 0};
  zoom->Menu()->GetPreferredSize(menuSize);
  zoom->OutButton()->GetPreferredSize(buttonSize);
  const int h = std::max(menuSize[1], buttonSize[1]);
  EXPECT_EQ(zoom->Menu()->height(), h);
  EXPECT_EQ(zoom->Menu()->width(), 5 * h);
  for (QWidget* item : std::initializer_list<QWidget*>{zoom->OutButton(), zoom->Menu(), zoom->InButton()}) {
    EXPECT_EQ(item->height(), h) << item->metaObject()->className();
    EXPECT_TRUE(zoom->Frame()->geometry().contains(item->geometry())) << item->metaObject()->className();
  }
  EXPECT_LT(zoom->OutButton()->x(), zoom->Menu()->x());
  EXPECT_LT(zoom->Menu()->x(), zoom->InButton()->x());
  EXPECT_TRUE(zoom->OutButton()->autoRaise());
  EXPECT_TRUE(zoom->InButton()->autoRaise());
  EXPECT_TRUE(link->Toggle()->autoRaise());
  EXPECT_TRUE(link->Frame()->geometry().contains(link->Toggle()->geometry()));
  EXPECT_GT(link->Frame()->x(), zoom->Frame()->x());
  const QRect frame = gen->Frame()->geometry(), button = gen->Button()->geometry();
  EXPECT_EQ(frame.width(), button.width() + 16);
  EXPECT_EQ(frame.center().x(), button.center().x());
  EXPECT_LE(std::abs(frame.center().y() - button.center().y()), 1);
  EXPECT_EQ(frame.left(), gen->Left());
  EXPECT_EQ(frame.right() + 1, panel->width());
  EXPECT_GE(frame.left() - (link->Frame()->geometry().right() + 1), 20);
  EXPECT_EQ(panel->SideBarFrame()->geometry().right() + 1, frame.left());
  // Below their items, which get the mouse.
  const QObjectList& children = panel->children();
  EXPECT_LT(children.indexOf(zoom->Frame()), children.indexOf(zoom->OutButton()));
  EXPECT_LT(children.indexOf(link->Frame()), children.indexOf(link->Toggle()));
  EXPECT_LT(children.indexOf(gen->Frame()), children.indexOf(gen->Button()));
  // (The ready state hides the button; the frame stays.)
  for (QWidget* item :
       std::initializer_list<QWidget*>{zoom->OutButton(), zoom->Menu(), zoom->InButton(), link->Toggle()}) {
    QWidget* hit = panel->childAt(item->geometry().center());
    EXPECT_TRUE(hit == item || item->isAncestorOf(hit)) << item->metaObject()->className();
  }
  // A job view hidden again disables the section; its frame stays shown.
  panel->JobView()->Reset(6);
  EXPECT_TRUE(zoom->Frame()->isVisible());
  EXPECT_FALSE(zoom->Frame()->isEnabled());
}

// The colour most of a picture's opaque pixels have, and how many have it.
struct PictureInk {
  QRgb colour = 0;
  int count = 0;
};
PictureInk MainInk(const QImage& image) {
  const QImage picture = image.convertToFormat(QImage::Format_ARGB32);
  std::map<QRgb, int> counts;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (qAlpha(picture.pixel(x, y)) == 255) ++counts[picture.pixel(x, y)];
  PictureInk best;
  for (const auto& [colour, count] : counts)
    if (count > best.count) best = {colour, count};
  return best;
}

// The viewer's own pictures of a number: the light and the dark variant (id + 1000, id + 2000),
// as the theme chooses one.
std::vector<QImage> ViewerPictures(int id) {
  std::vector<QImage> out;
  for (int variant : {id + 1000, id + 2000}) {
    const QImage picture(QString::fromUtf8(::qx_test::Join(VIEWER_RESOURCE_DIR, "/%1.png")).arg(variant));
    EXPECT_FALSE(picture.isNull()) << variant;
    out.push_back(picture);
  }
  return out;
}

// The widget manager's built-in picture of a number (light and dark).
std::vector<QImage> BuiltinPictures(int id) {
  std::vector<QImage> out;
  for (uint32_t dark : {0u, 1u}) {
    uint32_t flags = dark;
    void* data = nullptr;
    const uint32_t size = QXADMQtManager::SharedResources::GetBuiltinResource(uint32_t(id), &flags, &data);
    QImage picture;
    if (size) picture.loadFromData(static_cast<const uchar*>(data), int(size), "PNG");
    std::free(data);
    EXPECT_FALSE(picture.isNull()) << id;
    out.push_back(picture);
  }
  return out;
}

// How many pixels of the item's place in the shot stand out from its ground (its most common
// colour) by more than 12 levels: a disabled picture is drawn faint, a blank item not at all.
int DrawnPixels(const QImage& shot, const QWidget* item) {
  const QRect r = QRect(item->mapTo(item->window(), QPoint(0, 0)), item->size()) & shot.rect();
  std::map<QRgb, int> counts;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++counts[shot.pixel(x, y)];
  QRgb ground = 0;
  int most = 0;
  for (const auto& [colour, count] : counts)
    if (count > most) ground = colour, most = count;
  int drawn = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      drawn += std::max({std::abs(qRed(p) - qRed(ground)), std::abs(qGreen(p) - qGreen(ground)),
                         std::abs(qBlue(p) - qBlue(ground))}) > 12;
    }
  return drawn;
}

// Whether the item's place in the shot shows one of the pictures: at least half of a picture's
// pixels of its main colour are there (a blank item has its frame and ground only).
bool ShowsPicture(const QImage& shot, const QWidget* item, const std::vector<QImage>& pictures) {
  const QRect r = QRect(item->mapTo(item->window(), QPoint(0, 0)), item->size()) & shot.rect();
  for (const QImage& picture : pictures) {
    const PictureInk ink = MainInk(picture);
    int found = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QRgb p = shot.pixel(x, y);
        found += std::abs(qRed(p) - qRed(ink.colour)) <= 2 && std::abs(qGreen(p) - qGreen(ink.colour)) <= 2 &&
                 std::abs(qBlue(p) - qBlue(ink.colour)) <= 2;
      }
    if (ink.count > 0 && found * 2 >= ink.count) return true;
  }
  return false;
}

// The mean difference per channel between a picture and its reference in testdata (written
// afresh with VIEWER_WRITE_REFERENCE set); -1 when the reference is missing or of another size.
double DifferenceFromReference(const QImage& shot, const char* file) {
  const QString reference = QString(::qx_test::Join(VIEWER_REFERENCE_DIR, "/")) + file;
  if (std::getenv("VIEWER_WRITE_REFERENCE")) {
    EXPECT_TRUE(shot.save(reference, "PNG", 9));
  }
  QImage expected(reference);
  if (expected.isNull() || expected.size() != shot.size()) return -1;
  expected = expected.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb a = shot.pixel(x, y), b = expected.pixel(x, y);
      sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    }
  return sum / (3.0 * shot.width() * shot.height());
}

// The zoom section alone, enabled after a load at a zoom that is a list step: its frame, the two
// glasses and the list showing "200%".
TEST_F(Panel, TheZoomSectionMatchesItsReference) {
  panel->Link()->SetLinked(false);
  panel->UpdateGen()->LoadSucceeded(true);
  panel->Zoom()->OnChange(17);  // "200%"
  QCoreApplication::processEvents();
  ASSERT_EQ(panel->Zoom()->Text(), "200%");
  ASSERT_TRUE(panel->Zoom()->Menu()->isEnabled());
  const QImage shot = panel->grab(panel->Zoom()->Frame()->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shot.isNull());
  const double difference = DifferenceFromReference(shot, "zoom_section.png");
  ASSERT_GE(difference, 0) << "missing reference zoom_section.png or another size";
  // Text rendering differs a little between font versions; the look itself must not.
  EXPECT_LT(difference, 3.0);
}

TEST_F(Panel, ThePictureMatchesTheReference) {
  panel->Link()->SetLinked(false);
  panel->UpdateGen()->LoadSucceeded(true);
  QCoreApplication::processEvents();
  const QImage shot = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shot.isNull());
  // The red square is in the middle of the job view.
  const QRect view = panel->JobView()->View()->geometry();
  EXPECT_EQ(shot.pixel(view.center()), 0xffe02020u);
  // Every picture item shows its picture: the labels the viewer's own (the ink warning, the
  // service lamp), the buttons the widget manager's built-in ones.
  // (No ink warning is needed: its picture is drawn disabled, faint.)
  ASSERT_FALSE(panel->InkWarning()->Picture()->isEnabled());
  ASSERT_FALSE(ViewerPictures(16003).empty());
  EXPECT_GE(DrawnPixels(shot, panel->InkWarning()->Picture()), 8) << "ink warning";
  std::vector<QImage> lamps;
  for (int id : {16209, 16210, 16211})
    for (const QImage& p : ViewerPictures(id)) lamps.push_back(p);
  EXPECT_TRUE(ShowsPicture(shot, panel->ServiceStatus()->Lamp(), lamps)) << "service lamp";
  EXPECT_TRUE(ShowsPicture(shot, panel->Zoom()->InButton(), BuiltinPictures(16028))) << "zoom in";
  EXPECT_TRUE(ShowsPicture(shot, panel->Zoom()->OutButton(), BuiltinPictures(16029))) << "zoom out";
  std::vector<QImage> links = BuiltinPictures(16051);
  for (const QImage& p : BuiltinPictures(16052)) links.push_back(p);
  EXPECT_TRUE(ShowsPicture(shot, panel->Link()->Toggle(), links)) << "link toggle";
  // The zoom-in glass is no zoom-out glass, and no plain box.
  EXPECT_NE(BuiltinPictures(16028)[0], BuiltinPictures(16029)[0]);
  const QString reference = QString::fromUtf8(::qx_test::Join(VIEWER_REFERENCE_DIR, "/viewer_panel.png"));
  if (std::getenv("VIEWER_WRITE_REFERENCE")) {
    ASSERT_TRUE(shot.save(reference, "PNG", 9));
  }
  QImage expected(reference);
  ASSERT_FALSE(expected.isNull()) << "missing reference " << reference.toStdString();
  expected = expected.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(expected.size(), shot.size());
  double sum = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb a = shot.pixel(x, y), b = expected.pixel(x, y);
      sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    }
  // Text rendering differs a little between font versions; the look itself must not.
  EXPECT_LT(sum / (3.0 * shot.width() * shot.height()), 3.0);
}

}  // namespace

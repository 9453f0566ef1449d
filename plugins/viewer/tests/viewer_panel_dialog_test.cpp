// The viewer panel in this process, offscreen: the zoom section following the job view and the
// panel's picture against its reference. The kernel's picture and job size come from a recorder
// of "QD Quor Suite".
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "QXADMQtManager/QtManager.h"
#include "DotGainSettings.h"
#include "ViewerSuites.h"
#include "VistrelDialog.h"
#include "viewer_dialog_script.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"

namespace {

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
  for (const auto& p : qxhost::Host::instance().panels())
    if (p.title == "VelmoraLIVE Viewer") {
      EXPECT_GT(p.minWidth, 200) << "the strip needs more than 200 pixels";
    }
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
  const QString reference = QStringLiteral(VIEWER_REFERENCE_DIR "/viewer_panel.png");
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

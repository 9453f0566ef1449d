// The job view offscreen: what it asks the kernel to render (a recorder of "QD Quor Suite"
// stands in for the kernel's picture), when it renders again, and that it shows nothing for a
// document other than the job's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWheelEvent>
#include <vector>

#include "JobViewFrame.h"
#include "QXADMQtManager/QtManager.h"
#include "ViewerSuites.h"
#include "qxadm/qxadm_dialog.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"

namespace {

struct Render {
  ASInt32 top, bottom, left, right;
  QuorDocRect view;
};
std::vector<Render>& Renders() {
  static std::vector<Render> r;
  return r;
}

class Holder : public qQXADM::QXADM_ModalDialog {
 public:
  Holder() : QXADM_ModalDialog(false) {}
};

class JobView : public ::testing::Test {
 protected:
  void SetUp() override {
    qxhost::Host& host = qxhost::Host::instance();
    host.configure(qxhost::HostSettings{});
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.Reset();
    m.SetBasicSuite(host.basicSuite());
    m.Require(kAIDocumentSuite);
    m.AcquireAll();
    QXADMQtManager::QtManager::IncreaseDialogCount();
    static QuorSuite quor{};
    quor.RenderArea = [](ASInt32 top, ASInt32 bottom, ASInt32 left, ASInt32 right, const QuorDocRect* view,
                         ASUInt32* pixels) -> ASInt32 {
      Renders().push_back({top, bottom, left, right, *view});
      for (ASInt32 y = 0; y < bottom - top; ++y)
        for (ASInt32 x = 0; x < right - left; ++x)
          pixels[y * (right - left) + x] = x < (right - left) / 2 ? 0xffff0000u : 0xff0000ffu;
      return 1;
    };
    gQuorSuite = &quor;
    Renders().clear();
    doc = &host.newDocument(283.465, 283.465, kDocCMYKColor);
    host.openDocument(*doc);
    holder = std::make_unique<Holder>();
    holder->SetSize(300, 200);
    frame = new JobViewFrame(holder.get());
    frame->SetBoundsRect({0, 0, 200, 100});
    frame->Show(true);
    holder->show();
  }
  void TearDown() override {
    holder.reset();
    qxhost::Host::instance().closeDocument(*doc);
    gQuorSuite = nullptr;
    while (QXADMQtManager::QtManager::DialogCount() > 0) QXADMQtManager::QtManager::DecreaseDialogCount();
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  QImage Shot() { return frame->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  AIDocumentHandle Current() {
    AIDocumentHandle d = nullptr;
    sAIDocumentSuite->GetDocument(&d);
    return d;
  }
  qxhost::Document* doc = nullptr;
  std::unique_ptr<Holder> holder;
  JobViewFrame* frame = nullptr;
};

TEST_F(JobView, RendersTheVisibleAreaOnceAndShowsWhatTheKernelDrew) {
  frame->SetJobDocument(Current());
  frame->ShowRect({0, 100, 0, 100});
  const QImage shot = Shot();
  ASSERT_EQ(Renders().size(), 1u);
  const Render& r = Renders()[0];
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, 100);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 200);
  EXPECT_DOUBLE_EQ(r.view.x0, -50);  // left, right, top, bottom in job units
  EXPECT_DOUBLE_EQ(r.view.x1, 150);
  EXPECT_DOUBLE_EQ(r.view.y0, 0);
  EXPECT_DOUBLE_EQ(r.view.y1, 100);
  EXPECT_EQ(shot.pixel(10, 50), 0xffff0000u);
  EXPECT_EQ(shot.pixel(190, 50), 0xff0000ffu);
  // Repaints reuse the picture; a new size or a new view renders again.
  Shot();
  EXPECT_EQ(Renders().size(), 1u);
  frame->SetBoundsRect({0, 0, 240, 100});
  Shot();
  EXPECT_EQ(Renders().size(), 2u);
  EXPECT_EQ(Renders()[1].right, 240);
  frame->PanBy(10, 0);
  Shot();
  ASSERT_EQ(Renders().size(), 3u);
  EXPECT_DOUBLE_EQ(Renders()[2].view.x0 + Renders()[2].view.x1, Renders()[1].view.x0 + Renders()[1].view.x1 + 20);
}

TEST_F(JobView, AnotherDocumentIsNeverShownAndAZeroSizeRendersNothing) {
  frame->SetJobDocument(reinterpret_cast<AIDocumentHandle>(doc + 1));  // not the current one
  frame->ShowRect({0, 100, 0, 100});
  const QImage shot = Shot();
  EXPECT_TRUE(Renders().empty());
  EXPECT_NE(shot.pixel(10, 50), 0xffff0000u);
  frame->SetJobDocument(Current());
  EXPECT_FALSE(frame->RenderTile(frame->Geometry().View(), 0, 100));
  EXPECT_TRUE(Renders().empty());
  EXPECT_TRUE(frame->RenderTile(frame->Geometry().View(), 20, 10));
  EXPECT_EQ(Renders().size(), 1u);
}

TEST_F(JobView, TheRubberBandIsDrawnWithXorOverThePicture) {
  frame->SetJobDocument(Current());
  frame->ShowRect({0, 100, 0, 100});
  Shot();
  frame->Overlay().Reset();
  frame->Overlay().AddRect(20, 20, 60, 60);
  frame->Overlay().Flush();
  const QImage with = Shot();
  EXPECT_EQ(with.pixel(20, 40), 0xffff0000u ^ 0x00ffffffu);  // white XOR red
  EXPECT_EQ(with.pixel(40, 40), 0xffff0000u);                // inside: the picture
  frame->Overlay().Reset();
  frame->Overlay().Flush();
  EXPECT_EQ(Shot().pixel(20, 40), 0xffff0000u);
  EXPECT_EQ(Renders().size(), 1u) << "the rubber band never renders the preview again";
}

// The tools as the inputs choose them, and what a click or a drag does to the view.
TEST_F(JobView, ToolsFollowTheKeysAndChangeTheView) {
  frame->SetJobDocument(Current());
  frame->SetBoundsRect({0, 0, 200, 200});
  frame->ShowRect({0, 100, 0, 100});
  int changes = 0;
  frame->onViewChanged = [&] { ++changes; };
  JobViewGeometry& g = frame->Geometry();
  const double zoom = g.Zoom();
  // A zoom-in click doubles the zoom around the clicked point.
  frame->HandleInput({2, 0x04, 50, 50});
  frame->HandleInput({-2, 0, 50, 50});
  EXPECT_NEAR(g.Zoom(), 2 * zoom, 1e-9);
  EXPECT_NEAR((g.View().left + g.View().right) / 2, 25, 1e-9);
  EXPECT_EQ(changes, 1);
  // A drag zooms to its rectangle (here the view's top-left quarter: the zoom doubles again).
  frame->HandleInput({2, 0x04, 0, 0});
  frame->HandleInput({1, 0x04, 100, 100});
  EXPECT_EQ(frame->Overlay().RectCount(), 1u);
  frame->HandleInput({-2, 0, 100, 100});
  EXPECT_NEAR(g.Zoom(), 4 * zoom, 1e-9);
  EXPECT_EQ(frame->Overlay().RectCount(), 0u) << "the rubber band is erased";
  // Alt alone: the zoom-out tool; a click halves the zoom; releasing Alt brings back zoom-in.
  frame->HandleInput({-1, 0x80, 100, 100});
  EXPECT_EQ(frame->CurrentTool(), JobViewFrame::kZoomOutTool);
  EXPECT_EQ(JobViewFrame::CursorInEffect(), 16205);
  frame->HandleInput({2, 0x84, 100, 100});
  frame->HandleInput({-2, 0x80, 100, 100});
  EXPECT_NEAR(g.Zoom(), 2 * zoom, 1e-9);
  frame->HandleInput({-1, 0, 100, 100});
  EXPECT_EQ(frame->CurrentTool(), JobViewFrame::kZoomInTool);
  // Space: the pan tool; with Control the zoom-in tool, with Control and Alt the zoom-out tool.
  frame->HandleInput({5, 0x200, 100, 100});
  EXPECT_EQ(frame->CurrentTool(), JobViewFrame::kPanTool);
  const double cx = (g.View().left + g.View().right) / 2;
  frame->HandleInput({2, 0x204, 100, 100});
  frame->HandleInput({1, 0x204, 150, 100});
  frame->HandleInput({-2, 0x200, 150, 100});
  EXPECT_NEAR((g.View().left + g.View().right) / 2, cx - 50 * g.ScaleX(), 1e-9) << "the picture follows the mouse";
  frame->HandleInput({-5, 0, 100, 100});
  EXPECT_EQ(frame->CurrentTool(), JobViewFrame::kZoomInTool);
  frame->HandleInput({-1, 0x40, 100, 100});
  frame->HandleInput({5, 0x240, 100, 100});  // space pressed with Control held
  EXPECT_EQ(frame->CurrentTool(), JobViewFrame::kZoomInTool);
  frame->HandleInput({-5, 0x40, 100, 100});
  frame->HandleInput({-1, 0xc0, 100, 100});
  frame->HandleInput({5, 0x2c0, 100, 100});  // with Control and Alt held
  EXPECT_EQ(frame->CurrentTool(), JobViewFrame::kZoomOutTool);
  frame->HandleInput({-5, 0xc0, 100, 100});  // space released with Control held: the tool stays
  EXPECT_EQ(frame->CurrentTool(), JobViewFrame::kZoomOutTool);
  frame->HandleInput({-1, 0, 100, 100});
  // The right button zooms out once and returns to the zoom-in tool.
  const double before = g.Zoom();
  frame->HandleInput({4, 0x10, 100, 100});
  EXPECT_EQ(frame->CurrentTool(), JobViewFrame::kZoomOutTool);
  frame->HandleInput({-4, 0, 100, 100});
  EXPECT_NEAR(g.Zoom(), before / 2, 1e-9);
  EXPECT_EQ(frame->CurrentTool(), JobViewFrame::kZoomInTool);
  // At the largest zoom a zoom-in click does nothing and the cursor is the arrow.
  frame->SetZoom(JobViewGeometry::kMaxZoom);
  const JobRect kept = g.View();
  frame->HandleInput({2, 0x04, 10, 10});
  frame->HandleInput({-2, 0, 10, 10});
  EXPECT_EQ(g.View(), kept);
  frame->SelectTool(JobViewFrame::kZoomInTool, {});
  EXPECT_EQ(JobViewFrame::CursorInEffect(), -4);
}

// The keys reaching the view through the key listener while the host keeps the focus: the tool
// and the cursor change at once; space held there stays held through a space release the view
// itself sees. A zoom-out drag draws nothing, and the wheel does nothing.
TEST_F(JobView, TheKeyListenerChoosesToolsAndTheWheelDoesNothing) {
  frame->SetJobDocument(Current());
  frame->SetBoundsRect({0, 0, 200, 200});
  frame->ShowRect({0, 100, 0, 100});
  frame->HandleInput({-1, 0, 100, 100});
  ASSERT_EQ(frame->CurrentTool(), JobViewFrame::kZoomInTool);
  frame->OnModifierKeys(0x80);  // Alt
  EXPECT_EQ(frame->CurrentTool(), JobViewFrame::kZoomOutTool);
  EXPECT_EQ(JobViewFrame::CursorInEffect(), 16205);
  // A zoom-out drag: no rubber band; its release zooms out once.
  JobViewGeometry& g = frame->Geometry();
  const double zoom = g.Zoom();
  frame->HandleInput({2, 0x84, 50, 50});
  frame->HandleInput({1, 0x84, 150, 150});
  EXPECT_EQ(frame->Overlay().RectCount(), 0u);
  frame->HandleInput({-2, 0x80, 150, 150});
  EXPECT_NEAR(g.Zoom(), zoom / 2, 1e-9);
  frame->OnModifierKeys(0);
  EXPECT_EQ(frame->CurrentTool(), JobViewFrame::kZoomInTool);
  EXPECT_EQ(JobViewFrame::CursorInEffect(), 16204);
  frame->OnModifierKeys(0x200);  // space, held in the host's window
  EXPECT_EQ(frame->CurrentTool(), JobViewFrame::kPanTool);
  EXPECT_EQ(JobViewFrame::CursorInEffect(), 16207);
  frame->HandleInput({-5, 0, 100, 100});  // a space release record while the listener holds space
  EXPECT_EQ(frame->CurrentTool(), JobViewFrame::kPanTool);
  frame->OnModifierKeys(0);
  EXPECT_EQ(frame->CurrentTool(), JobViewFrame::kZoomInTool);
  // The wheel: neither the view nor the picture changes.
  Shot();
  const size_t renders = Renders().size();
  const JobRect kept = g.View();
  QWheelEvent wheel(QPointF(100, 100), frame->mapToGlobal(QPoint(100, 100)), QPoint(0, 120), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(frame, &wheel);
  QCoreApplication::processEvents();
  Shot();
  EXPECT_EQ(g.View(), kept);
  EXPECT_EQ(Renders().size(), renders);
}

}  // namespace

/*
 * Tests the nine-point selector, the helpers that run a custom item's tracking and drawing inside
 * a host context, and the panel's show and hide. The selector is driven by mouse events and
 * hand-made trackers and judged by its index, the dialog's notifications and sampled pixels. The
 * context test replaces a global suite with counting stubs and restores it at the end.
 */
#include "qxadm/qxadm_panels.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <vector>

#include "kit_fixture.h"
#include "zrw_suites.h"

using namespace qQXADM;

namespace {

class PanelsTest : public dk_test::KitTest {};

TEST_F(PanelsTest, NinePointSelectorPicksByGridCell) {
  QXADM_9PointSel* s = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) { s = new QXADM_9PointSel(self); });
  d->show();
  EXPECT_EQ(s->size(), QSize(19, 19));
  struct Case {
    QPoint at;
    int index;
  };
  // The index is row * 3 + column. On the 19 pixel square x = 5 still falls in column 0, 6 in
  // column 1 and 13 in column 2, so (0, 6) is row 1, column 0, index 3.
  for (const Case& c : {Case{{1, 1}, 0}, Case{{5, 5}, 0}, Case{{6, 0}, 1}, Case{{13, 0}, 2}, Case{{0, 6}, 3},
                        Case{{9, 9}, 4}, Case{{18, 18}, 8}}) {
    QTest::mouseClick(s, Qt::LeftButton, {}, c.at);  // (a null point would mean the centre)
    EXPECT_EQ(s->GetSelection(), c.index) << c.at.x() << "," << c.at.y();
  }
  // Seven clicks give seven notifications, although the second one picks cell 0 again: a click
  // reports even when the index stays.
  EXPECT_EQ(d->notified.size(), 7u);
  EXPECT_EQ(d->notified[0], s);
  s->SetSelection(2);
  EXPECT_EQ(s->GetSelection(), 2);
  // A program's index is stored as given and told to nobody.
  s->SetSelection(9);
  EXPECT_EQ(s->GetSelection(), 9);
  s->SetSelection(-1);
  EXPECT_EQ(s->GetSelection(), -1);
  EXPECT_EQ(d->notified.size(), 7u);
  // A press alone picks nothing; a double click picks; points off the grid take the edge cells.
  s->SetSelection(0);
  QTest::mousePress(s, Qt::LeftButton, {}, QPoint(13, 13));
  EXPECT_EQ(s->GetSelection(), 0);
  QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(13, 13));
  EXPECT_EQ(s->GetSelection(), 8);
  QTest::mouseDClick(s, Qt::LeftButton, {}, QPoint(13, 1));
  EXPECT_EQ(s->GetSelection(), 2);
  // Each coordinate is clamped by itself: x = 30 goes to column 2 and y = -4 to row 0, index 2.
  // The next tracker ends in column 0, row 2, index 6.
  IADMTracker off = InitTracker(kTrackMouseUp, 0, 0, 30, -4);
  EXPECT_TRUE(s->Track(off));
  EXPECT_EQ(s->GetSelection(), 2);
  off = InitTracker(kTrackMouseUp, 0, 0, -5, 30);
  s->Track(off);
  EXPECT_EQ(s->GetSelection(), 6);
  d->hide();
}

// The selector paints its squares through the drawer: the selected one filled, the others
// outlined, in the foreground colour, or the disabled text colour when disabled.
TEST_F(PanelsTest, NinePointSelectorPaintsItsSquares) {
  QXADM_9PointSel* s = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* self) { s = new QXADM_9PointSel(self); });
  s->SetSelection(4);
  // Pixel (6, 6) lies in the gap between the squares and stands for the background; a pixel of
  // another colour counts as ink.
  auto inkAt = [&](const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y)) != QColor(image.pixel(6, 6));
  };
  const QImage on = s->grab().toImage();
  EXPECT_TRUE(inkAt(on, 9, 9)) << "the centre square is filled";
  EXPECT_FALSE(inkAt(on, 2, 2)) << "the others are outlines";
  EXPECT_TRUE(inkAt(on, 0, 0));
  EXPECT_TRUE(inkAt(on, 5, 2)) << "a stroke joins the top squares";
  EXPECT_EQ(QColor(on.pixel(9, 9)), s->palette().color(QPalette::Active, s->foregroundRole()));
  s->Enable(false);
  const QImage off = s->grab().toImage();
  // The disabled text colour may be translucent: it is laid over the background.
  const QColor c = s->palette().color(QPalette::Disabled, QPalette::WindowText), bg(off.pixel(6, 6));
  const QColor seen(off.pixel(9, 9));
  // Alpha blending by hand: text colour times a plus background times 1 - a. Black at alpha 0.5
  // over 240 gives 120. The tolerance of 2 absorbs rounding.
  const double a = c.alphaF();
  EXPECT_NEAR(seen.red(), c.red() * a + bg.red() * (1 - a), 2);
  EXPECT_NEAR(seen.green(), c.green() * a + bg.green() * (1 - a), 2);
  EXPECT_NEAR(seen.blue(), c.blue() * a + bg.blue() * (1 - a), 2);
  s->SetSelection(9);
  EXPECT_FALSE(inkAt(s->grab().toImage(), 9, 9)) << "an index off the grid fills no square";
}

// An item that records what the two context helpers hand it.
class Recorder : public QXADM_CustomItem {
 public:
  explicit Recorder(QXADM_ItemParent* p) : QXADM_CustomItem(p) {}
  // Logs the action before overwriting it, so tracked holds what the helper passed in.
  bool Track(IADMTracker& t) override {
    tracked.push_back(t.action);
    t.action = 77;  // a copy: the caller's record stays
    return answer;
  }
  // Ends with DestroyDrawer on the drawer it was handed. The test later destroys its own drawer
  // too, so this call must not use up the caller's.
  void Draw(IADMDrawer d) override {
    ++draws;
    DestroyDrawer(d);
  }
  std::vector<int> tracked;
  int draws = 0;
  bool answer = false;
};

int gPushes = 0, gPops = 0;
// The handle is a marker that these stubs never dereference. Only the numbers of pushes and pops
// are compared.
AIErr Push(SPPluginRef, AIAppContextHandle* h) {
  ++gPushes;
  *h = reinterpret_cast<AIAppContextHandle>(0x10);
  return kNoErr;
}
AIErr Pop(AIAppContextHandle) {
  ++gPops;
  return kNoErr;
}

TEST_F(PanelsTest, ItemsTrackAndDrawInsideTheHostsContext) {
  Recorder* r = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* self) { r = new Recorder(self); });
  AIContextSuite context{};
  context.PushAppContext = &Push;
  context.PopAppContext = &Pop;
  AIContextSuite* saved = sAIContextSuite;
  void* savedRef = QXADM_Dialog::GetPluginRef();
  sAIContextSuite = &context;
  QXADM_Dialog::SetPluginRef(reinterpret_cast<void*>(0x77));
  gPushes = gPops = 0;
  const IADMTracker t = InitTracker(kTrackMouseDown, 0, 0, 3, 4);
  EXPECT_FALSE(TrackItemInContext(r, t));
  r->answer = true;
  EXPECT_TRUE(TrackItemInContext(r, t));
  EXPECT_EQ(t.action, kTrackMouseDown);
  EXPECT_EQ(r->tracked, (std::vector<int>{kTrackMouseDown, kTrackMouseDown}));
  QImage image(10, 10, QImage::Format_ARGB32);
  QPainter painter(&image);
  IADMDrawer d = CreateDrawerOnPainter(r, &painter, image.rect(), nullptr);
  DrawItemInContext(r, d);
  DestroyDrawer(d);
  EXPECT_EQ(r->draws, 1);
  // Two tracking calls and one drawing call make three pushes, each matched by a pop. The false
  // answer of the first Track must not skip its pop.
  EXPECT_EQ(gPushes, 3);
  EXPECT_EQ(gPops, 3);
  EXPECT_FALSE(TrackItemInContext(nullptr, t));
  sAIContextSuite = saved;
  QXADM_Dialog::SetPluginRef(savedRef);
}

TEST(NinePointTest, ConvertReferencePoint) {
  double x = 10, y = 20;
  const double w = 100, h = 50;
  // The point moves by half the width or height per column or row. From 0 to 8 is two of each: 10
  // + 100 = 110 and 20 + 50 = 70. From 8 back to 4 is one of each: 110 - 50 = 60 and 70 - 25 = 45.
  QXADM_9PointSel::ConvertReferencePoint(0, 8, &x, &y, &w, &h);
  EXPECT_DOUBLE_EQ(x, 110);
  EXPECT_DOUBLE_EQ(y, 70);
  QXADM_9PointSel::ConvertReferencePoint(8, 4, &x, &y, &w, &h);
  EXPECT_DOUBLE_EQ(x, 60);
  EXPECT_DOUBLE_EQ(y, 45);
  // An index off the grid or a null pointer cancels the whole conversion. Without that, the second
  // call would move y from 45 to 20.
  QXADM_9PointSel::ConvertReferencePoint(4, 12, &x, &y, &w, &h);
  QXADM_9PointSel::ConvertReferencePoint(4, 0, nullptr, &y, &w, &h);
  EXPECT_DOUBLE_EQ(x, 60);
  EXPECT_DOUBLE_EQ(y, 45);
}

TEST_F(PanelsTest, PanelShowsAndHides) {
  QXADM_Panel* p = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* self) { p = new QXADM_Panel(self); });
  p->HidePanel();
  EXPECT_FALSE(p->IsVisible());
  p->ShowPanel();
  EXPECT_TRUE(p->IsVisible());
}

}  // namespace

#include "qxadm/qxadm_panels.h"

#include <QTest>

#include "kit_fixture.h"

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
  for (const Case& c : {Case{{1, 1}, 0}, Case{{5, 5}, 0}, Case{{6, 0}, 1}, Case{{13, 0}, 2}, Case{{0, 6}, 3},
                        Case{{9, 9}, 4}, Case{{18, 18}, 8}}) {
    QTest::mouseClick(s, Qt::LeftButton, {}, c.at);  // (a null point would mean the centre)
    EXPECT_EQ(s->GetSelection(), c.index) << c.at.x() << "," << c.at.y();
  }
  EXPECT_EQ(d->notified.size(), 7u);
  EXPECT_EQ(d->notified[0], s);
  s->SetSelection(2);
  EXPECT_EQ(s->GetSelection(), 2);
  s->SetSelection(9);
  s->SetSelection(-1);
  EXPECT_EQ(s->GetSelection(), 2);
  EXPECT_EQ(d->notified.size(), 7u);
  s->grab();
  d->hide();
}

TEST(NinePointTest, ConvertReferencePoint) {
  double x = 10, y = 20;
  const double w = 100, h = 50;
  QXADM_9PointSel::ConvertReferencePoint(0, 8, &x, &y, &w, &h);
  EXPECT_DOUBLE_EQ(x, 110);
  EXPECT_DOUBLE_EQ(y, 70);
  QXADM_9PointSel::ConvertReferencePoint(8, 4, &x, &y, &w, &h);
  EXPECT_DOUBLE_EQ(x, 60);
  EXPECT_DOUBLE_EQ(y, 45);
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

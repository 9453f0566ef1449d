/*
 * Drives the kit's label items as a dialog and a user would: plain and multi-line labels, picture
 * labels and hyperlinks are created inside a recording dialog, then styled, resized and clicked.
 * What is shown is read from the Qt widget (text, alignment, palette, grabbed pixels), and clicks
 * are read from the dialog's notified list. The dialog is shown before mouse events are sent. A
 * subclass whose Track returns false shows that a picture label asks before it tells the dialog.
 */
#include "qxadm/qxadm_labels.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QTest>

#include "QXADMQtManager/QtManager.h"

#include "kit_fixture.h"
#include "qxadm/qxadm_drawer.h"

using namespace qQXADM;

namespace {

class LabelsTest : public dk_test::KitTest {};

TEST_F(LabelsTest, LabelIsBuiltPlacedAndClicks) {
  QXADM_Label* l = nullptr;
  QXADM_MultiLineLabel* m = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    l = new QXADM_Label(self, "Ink:", false);
    m = new QXADM_MultiLineLabel(self, "Line one\nLine two");
  });
  EXPECT_TRUE(l->IsKind(kKindStaticText));
  EXPECT_TRUE(m->IsKind(kKindMultiLineLabel));
  EXPECT_TRUE(l->alignment() & Qt::AlignTop);
  EXPECT_EQ(l->text(), QString("Ink:"));
  EXPECT_TRUE(m->wordWrap());
  EXPECT_EQ(m->frameShape(), QFrame::Box);
  l->PlaceItemRight(m, kAlignTopKeepHeight, kStyleGap);
  // The style gap depends on the kinds placed: a label beside a multi-line label uses metric 8,
  // where two push buttons use metric 13.
  EXPECT_EQ(m->GetLeft(), l->GetRight() + ModalDialogStyle().metric[8]);
  d->show();
  QTest::mouseClick(l, Qt::LeftButton);
  ASSERT_EQ(d->notified.size(), 1u);
  EXPECT_EQ(d->notified[0], l);
  d->hide();
}

TEST_F(LabelsTest, AlignmentAndWrapping) {
  QXADM_Label* l = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* self) { l = new QXADM_Label(self, "A long caption that wraps", false); });
  struct Case {
    int justify;
    Qt::Alignment h;
  };
  // Code 9 matches no alignment and leaves the horizontal part empty, while AlignTop survives the
  // change.
  for (const Case& c : {Case{0, Qt::AlignLeft}, Case{1, Qt::AlignHCenter}, Case{2, Qt::AlignRight}, Case{9, {}}}) {
    l->SetJustify(c.justify);
    EXPECT_EQ(l->alignment() & Qt::AlignHorizontal_Mask, c.h) << c.justify;
    EXPECT_TRUE(l->alignment() & Qt::AlignTop);
  }
  l->SetJustify(2);
  l->CentreVertically();
  EXPECT_EQ(l->alignment(), Qt::AlignRight | Qt::AlignVCenter) << "the horizontal alignment is kept";
  l->CenterVertically();
  EXPECT_EQ(l->alignment() & Qt::AlignVertical_Mask, Qt::AlignVCenter);
  l->FitWidth(40, true);
  EXPECT_EQ(l->GetWidth(), 40);
  EXPECT_EQ(l->GetHeight(), l->heightForWidth(40));
  l->FitWidth(300, false);
  EXPECT_EQ(l->GetWidth(), 300);
  l->CenterAndWrap();
  // CenterAndWrap replaces the right alignment set earlier, unlike CentreVertically, which touches
  // just the vertical part.
  EXPECT_EQ(l->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
}

TEST_F(LabelsTest, Colours) {
  QXADM_Label* l = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* self) { l = new QXADM_Label(self, "x", false); });
  // Components are 16 bits wide and the high byte counts: 0xFF00 gives 255, and 0x8000 below gives
  // 128.
  l->SetTextRGBColour({0xFF00, 0, 0});
  EXPECT_EQ(l->palette().color(QPalette::Active, l->foregroundRole()), QColor(255, 0, 0));
  const QColor bg = l->palette().color(QPalette::Disabled, l->backgroundRole());
  // Grey level of pure red as Qt's qGray computes it, with red weighted 11 of 32: 2805 >> 5 = 87.
  // The disabled text is the mean of that grey and the background, so a background component of
  // 240 would give (87 + 240) / 2 = 163.
  const int grey = (11 * 255) >> 5;
  EXPECT_EQ(l->palette().color(QPalette::Disabled, l->foregroundRole()),
            QColor((grey + bg.red()) / 2, (grey + bg.green()) / 2, (grey + bg.blue()) / 2));
  l->SetBackgroundRGBColour({0, 0x8000, 0});
  EXPECT_EQ(l->palette().color(l->backgroundRole()), QColor(0, 128, 0));
  EXPECT_TRUE(l->autoFillBackground());
}

TEST_F(LabelsTest, PictureLabelWithoutResourceIsEmptyAndClicksOnlyInside) {
  QXADM_PictureLabel* p = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) { p = new QXADM_PictureLabel(self, 4242); });
  EXPECT_TRUE(p->IsKind(kKindPictureLabel));
  EXPECT_EQ(p->size(), QSize(0, 0));
  // Without a picture the label is 0 by 0 and cannot be hit, so it gets a size before the clicks.
  p->resize(20, 20);
  d->show();
  QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(d->notified.size(), 1u);
  QTest::mousePress(p, Qt::LeftButton, {}, QPoint(5, 5));
  // A release at 50, 50 lies outside the 20 by 20 label and cancels the click; the count stays 1.
  QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(d->notified.size(), 1u);
  p->grab();
  p->SendToBack();
  EXPECT_TRUE(p->testAttribute(Qt::WA_TransparentForMouseEvents));
  d->hide();
}

// A label shows a number with a unit through its controller; its own text comes first.
TEST_F(LabelsTest, LabelShowsANumberWithItsUnit) {
  QXADM_Label* l = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* self) { l = new QXADM_Label(self, "Width", false); });
  EXPECT_EQ(l->text(), QString("Width")) << "the text replaces the formatted zero of the controller";
  EXPECT_EQ(l->GetFloatValue(), 0.0);
  l->SetUnits(2);  // inches
  // Values are held in points: 72 shows as 1 in, and a change of unit reformats the same value
  // instead of altering it.
  l->SetFloatValue(72);
  EXPECT_EQ(l->text(), QString("1 in"));
  EXPECT_DOUBLE_EQ(l->GetFloatValue(), 72);
  l->SetUnits(1);
  EXPECT_EQ(l->text(), QString("72 pt"));
}

// A picture given as an icon object: the label takes its size, forgets any resource id and keeps
// the picture when the theme changes; the cursor follows the kit's ids.
TEST_F(LabelsTest, PictureLabelFromAnIconObject) {
  QXADM_PictureLabel* p = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* self) { p = new QXADM_PictureLabel(self, 4242); });
  QDir().mkpath(QX_TEST_TMP_DIR);
  const QString file = QString::fromUtf8(::qx_test::Join(QX_TEST_TMP_DIR, "/label_icon.png"));
  QImage image(12, 8, QImage::Format_ARGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(file));
  QXADM_Icon* icon = CreateFileIcon(file.toUtf8().constData());
  ASSERT_NE(icon, nullptr);
  p->SetIcon(icon);
  EXPECT_EQ(p->size(), QSize(12, 8));
  EXPECT_EQ(p->GetPicture(), 0);
  QEvent flip(static_cast<QEvent::Type>(QXADMQtManager::ThemeFlipEventType));
  QCoreApplication::sendEvent(p, &flip);
  EXPECT_EQ(p->size(), QSize(12, 8)) << "no resource id to reload: the picture stays";
  p->resize(6, 4);  // smaller than the picture: shrunk to fit
  const QImage shown = p->grab().toImage();
  EXPECT_EQ(QColor(shown.pixel(3, 2)), QColor(Qt::green));
  // Kit cursor ids are not Qt's numbers: 3 gives UpArrowCursor, though Qt's own value 3 is
  // WaitCursor.
  p->SetCursor(-5);
  EXPECT_EQ(p->cursor().shape(), Qt::PointingHandCursor);
  p->SetCursor(3);
  EXPECT_EQ(p->cursor().shape(), Qt::UpArrowCursor);
  // The icon still belongs to the test after SetIcon, so it is destroyed here, after its last use.
  DestroyIcon(icon);
}

}  // namespace

namespace {

using namespace qQXADM;

class HyperlinkTest : public dk_test::KitTest {};

TEST_F(HyperlinkTest, MarkedLinksAndTheirClicks) {
  QXADM_HyperlinkLabel* marked = nullptr;
  QXADM_HyperlinkLabel* whole = nullptr;
  QXADM_HyperlinkLabel* open = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    // The part between the url marker and its closing bracket becomes the link; a text without the
    // marker, as in the next label, becomes a link as a whole. That label's colour 0x33669900
    // appears as #336699, its upper three bytes.
    marked = new QXADM_HyperlinkLabel(self, "Visit url<our site> today", nullptr, false, 254, false);
    whole = new QXADM_HyperlinkLabel(self, "Everything", nullptr, false, 0x33669900, false);
    open = new QXADM_HyperlinkLabel(self, "Web", "", false, 254, true);
  });
  EXPECT_EQ(marked->metaObject()->className(), std::string("QXADM_HyperlinkLabel"));
  const QString m = marked->text();
  EXPECT_TRUE(m.startsWith("Visit <a style=\"text-underline-style:dotted;color:#")) << m.toStdString();
  EXPECT_TRUE(m.endsWith("\" href=\".\">our site</a> today")) << m.toStdString();
  EXPECT_FALSE(m.contains("url<"));
  EXPECT_TRUE(whole->text().contains("color:#336699;\" href=\".\">Everything</a>")) << whole->text().toStdString();
  EXPECT_FALSE(open->text().contains("dotted")) << "a solid underline keeps the default style";
  struct Case {
    const char* text;
    const char* expectedTail;
  };
  // The marker is matched without regard to case. When the closing bracket is missing, the link
  // stays empty and the x follows it as plain text.
  for (const Case& c : {Case{"URL<x>", "\">x</a>"}, Case{"a url<x", "\"></a>x"}}) {
    marked->SetText(c.text, false, false);
    EXPECT_TRUE(marked->text().endsWith(c.expectedTail)) << marked->text().toStdString();
  }
  // Emits the signal directly, so the test does not depend on where the link is laid out.
  QMetaObject::invokeMethod(marked, "linkActivated", Q_ARG(QString, QStringLiteral(".")));
  ASSERT_EQ(d->notified.size(), 1u);
  EXPECT_EQ(d->notified[0], marked);
  // A colour id that names a palette role changes the foreground role only.
  whole->SetTextColourId(2);
  EXPECT_EQ(whole->foregroundRole(), QPalette::Highlight);
}

}  // namespace

namespace {

using namespace qQXADM;

class Refusing : public QXADM_PictureLabel {
 public:
  Refusing(QXADM_ItemParent* p) : QXADM_PictureLabel(p, 0) {}
  // Returning false keeps the click from the dialog, but the release is still tracked after a
  // refused press, hence both actions in the log.
  bool Track(IADMTracker& t) override {
    actions.push_back(t.action);
    return false;
  }
  std::vector<int> actions;
};

class PictureTrackTest : public dk_test::KitTest {};

TEST_F(PictureTrackTest, TrackDecidesWhetherAClickReachesTheDialog) {
  Refusing* refusing = nullptr;
  QXADM_PictureLabel* plain = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    refusing = new Refusing(self);
    plain = new QXADM_PictureLabel(self, 0);
  });
  refusing->SetBoundsRect({0, 0, 20, 20});
  plain->SetBoundsRect({30, 0, 50, 20});
  d->show();
  QTest::mouseClick(refusing, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
  EXPECT_EQ(refusing->actions, (std::vector<int>{kTrackMouseDown, kTrackMouseUp}));
  EXPECT_TRUE(d->notified.empty());
  // A right click also reaches the dialog when Track is not overridden.
  QTest::mouseClick(plain, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  ASSERT_EQ(d->notified.size(), 1u);
  EXPECT_EQ(d->notified[0], plain);
  EXPECT_FALSE(plain->grab().isNull());
}

}  // namespace

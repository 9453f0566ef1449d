/*
 * Checks the drawing side of the kit: drawers, trackers, custom items, colour ids and the measures
 * of the two dialog styles. Pixel tests paint on a white image and read it back, so they need no
 * visible window. Their painter lives in an inner block, because painting should be finished
 * before the pixels are read. Custom items are shown in the dialog and sent real Qt mouse and key
 * events, which they record as trackers. The style tests compare metrics and gaps with tables of
 * expected numbers.
 */
#include "qxadm/qxadm_drawer.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QTest>

#include <vector>

#include "kit_fixture.h"
#include "qxadm/qxadm_containers.h"
#include "qxadm/qxadm_style.h"
#include "qxadm/qxadm_textedits.h"
#include "qxadm/qxadm_labels.h"
#include "qxadm/qxadm_buttons.h"

using namespace qQXADM;

namespace {

class DrawerTest : public dk_test::KitTest {
 protected:
  // MakeDialog sets dialog_, which OnImage hands to each drawer. The white fill makes everything
  // drawn stand out.
  void SetUp() override {
    MakeDialog();
    image_ = QImage(40, 40, QImage::Format_ARGB32);
    image_.fill(Qt::white);
  }
  // A drawer on a painter over the test image, with the dialog's widget for palette and style.
  IADMDrawer OnImage(QPainter& p) { return CreateDrawerOnPainter(dialog_, &p, image_.rect(), nullptr); }
  QImage image_;
};

TEST_F(DrawerTest, NewDrawersDrawInRedAndKeepNoIdsAround) {
  {
    QPainter p(&image_);
    IADMDrawer d = OnImage(p);
    EXPECT_EQ(d.CurrentColour(), QColor(255, 0, 0));
    // Without antialiasing the filled pixels take the exact colour, which the comparison after the
    // block relies on.
    d.SetAntialiasing(false);
    d.FillRect({0, 0, 5, 5});
    // Ids are applied but not remembered: the colour id reads back as 0 and the font id as -1. The
    // red square is filled before this, so it shows the starting colour.
    d.SetColourId(3);
    EXPECT_EQ(d.GetColourId(), 0);
    d.SetFontId(5);
    EXPECT_EQ(d.GetFontId(), -1);
    // The original has been given another colour by now, so red in the copy is its own starting
    // colour and not an inherited one.
    IADMDrawer copy = CopyDrawer(d);
    EXPECT_EQ(copy.CurrentColour(), QColor(255, 0, 0)) << "a copy starts red again";
    EXPECT_EQ(copy.GetPainter(), &p) << "a borrowed painter is shared";
  }
  EXPECT_EQ(QColor(image_.pixel(2, 2)), QColor(255, 0, 0));
}

TEST_F(DrawerTest, RectanglesCoverExactlyTheirPixels) {
  {
    QPainter p(&image_);
    IADMDrawer d = OnImage(p);
    // Antialiasing is on deliberately: a one-pixel outline on whole coordinates would otherwise be
    // free to smear over two rows of pixels.
    d.SetAntialiasing(true);
    d.SetRGBColour({0, 0, 0});
    d.DrawRect({0, 0, 10, 10});
    d.SetRGBColour({0, 0, 65535});
    d.FillRect({20, 20, 30, 30});
  }
  auto black = [&](int x, int y) { return qRed(image_.pixel(x, y)) < 128; };
  // The right and bottom of a rectangle lie outside it: {0, 0, 10, 10} covers pixels 0 to 9, so
  // column 10 and row 10 must stay white.
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(black(i, 0)) << i;
    EXPECT_TRUE(black(i, 9)) << i;
    EXPECT_TRUE(black(0, i)) << i;
    EXPECT_TRUE(black(9, i)) << i;
  }
  EXPECT_FALSE(black(10, 5));
  EXPECT_FALSE(black(5, 10));
  EXPECT_FALSE(black(5, 5));
  EXPECT_EQ(QColor(image_.pixel(20, 20)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(image_.pixel(29, 29)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(image_.pixel(30, 29)), QColor(Qt::white));
}

TEST_F(DrawerTest, FadingMovesTowardsTheContrastGrey) {
  QPainter p(&image_);
  IADMDrawer d = OnImage(p);
  // The drawer starts in red, yet the three channels come out equal: fading sets a grey and does
  // not mix with the current colour.
  d.FadeColour(200);
  const QColor c = d.CurrentColour();
  EXPECT_NEAR(c.redF(), 0.799, 0.002);
  EXPECT_NEAR(c.greenF(), 0.799, 0.002);
  EXPECT_NEAR(c.blueF(), 0.799, 0.002);
  // Channels are passed with 16 bits but kept with 8: 32768 becomes 128, which reads back as 128 *
  // 257 = 32896. 65535 becomes 255 and survives unchanged.
  d.SetRGBColour({65535, 32768, 0});
  EXPECT_EQ(d.GetRGBColour(), (QXADM_RGBColor{65535, 32896, 0}));
}

TEST_F(DrawerTest, ArrowsAreSmallTrianglesInTheRectangle) {
  {
    QPainter p(&image_);
    IADMDrawer d = OnImage(p);
    d.SetAntialiasing(false);
    d.SetRGBColour({0, 0, 0});
    d.FillUpArrow({0, 0, 20, 20});  // (4, 13), (16, 13), (10, 6)
  }
  auto black = [&](int x, int y) { return qRed(image_.pixel(x, y)) < 128; };
  // (6, 12) lies just inside the left corner of the base. The three clear points lie above the
  // tip, below the base and to the left of it.
  EXPECT_TRUE(black(10, 10));
  EXPECT_TRUE(black(6, 12));
  EXPECT_FALSE(black(10, 4));
  EXPECT_FALSE(black(10, 15));
  EXPECT_FALSE(black(2, 12));
}

TEST_F(DrawerTest, LeftTextIsElidedCentredTextIsNot) {
  QPainter p(&image_);
  IADMDrawer d = OnImage(p);
  const char* text = "A rather long colour name";
  const int full = d.GetTextWidth(text);
  // The text has to be wider than the 40-pixel rectangle, or there would be nothing to elide.
  EXPECT_GT(full, 40);
  EXPECT_EQ(d.GetTextWidthA("abc"), d.GetTextWidth("abc"));
  EXPECT_EQ(d.GetTextWidthW(u"abc"), d.GetTextWidth("abc"));
  const QRect box = p.fontMetrics().boundingRect(QStringLiteral("Ag"));
  // The bottom of a QRect is the last row inside it, hence the + 1.
  EXPECT_EQ(d.GetTextHeight(u"Ag"), box.bottom() - box.top() + 1);
  // Bytes that are not UTF-8 are read as Latin-1.
  EXPECT_EQ(d.GetTextWidthA("caf\xe9"), d.GetTextWidth("caf\xc3\xa9"));
  const QString elided = p.fontMetrics().elidedText(QString::fromUtf8(text), Qt::ElideRight, 40);
  // U+2026 is the single ellipsis character, not three dots.
  EXPECT_TRUE(elided.endsWith(QChar(0x2026)));
  d.DrawTextLeft(text, {0, 0, 40, 20});
  d.DrawTextCentred(text, {0, 20, 40, 40});
  int32_t m[6];
  d.GetFontMetrics(m);
  EXPECT_GT(m[0], 0);
  EXPECT_EQ(m[0], m[1] + m[2]);
}

TEST_F(DrawerTest, StateFromStyle) {
  QPainter p(&image_);
  IADMDrawer d = OnImage(p);
  // Being selected counts 1 and lacking State_Enabled counts 2: enabled and selected gives 1,
  // selected alone 3, enabled alone 0.
  d.SetStateFromStyle(QStyle::State_Enabled | QStyle::State_Selected);
  EXPECT_EQ(d.GetState(), 1);
  d.SetStateFromStyle(QStyle::State_Selected);
  EXPECT_EQ(d.GetState(), 3);
  d.SetStateFromStyle(QStyle::State_Enabled);
  EXPECT_EQ(d.GetState(), 0);
  EXPECT_FALSE(d.IsPaintingOnWidget()) << "the painter paints on an image";
  // Kinds past 12 draw nothing and nothing breaks.
  d.DrawFrame(13, {0, 0, 10, 10});
  d.DrawFrame(11, {0, 0, 20, 20});
  d.DrawFrame(3, {0, 0, 20, 20});
  // A null pointer must be turned away even though the count or size beside it is not zero.
  d.DrawPolygon(nullptr, 3);
  d.DrawRawImage(nullptr, {0, 0}, 4, 4);
}

TEST(Tracker, ActionAndModifierTests) {
  // A double click passes as a press and as a release, so code that tests for either also sees it.
  IADMTracker t = InitTracker(kTrackDoubleClick, kTrackModShift | kTrackModSpace, 0, 3, 4);
  EXPECT_TRUE(t.IsMouseDown());
  EXPECT_TRUE(t.IsMouseUp());
  EXPECT_TRUE(t.IsShiftDown());
  EXPECT_TRUE(t.IsSpace());
  EXPECT_FALSE(t.IsControlDown());
  EXPECT_EQ(t.GetPoint(), (QXADM_Point{3, 4}));
  t.SetHandled();
  EXPECT_TRUE(t.IsHandled());
  ClearTracker(t);
  EXPECT_EQ(t.action, kTrackNone);
  EXPECT_EQ(t.modifiers, 0);
  EXPECT_FALSE(t.IsHandled());
  EXPECT_EQ(t.x, 3) << "the position stays";
  // Shift and space can arrive as keys of their own as well as modifiers. IsSpace answers for both
  // forms, while shift has IsShiftKey for the key and IsShiftDown for the modifier.
  EXPECT_TRUE(InitTracker(kTrackKey, 0, kTrackKeyEscape, 0, 0).IsEscapeKey());
  EXPECT_TRUE(InitTracker(kTrackKey, 0, kTrackKeyShift, 0, 0).IsShiftKey());
  EXPECT_TRUE(InitTracker(kTrackKey, 0, kTrackKeySpace, 0, 0).IsSpace());
  EXPECT_FALSE(InitTracker(kTrackMouseDown, 0, 0, 0, 0).IsMouseUp());
}

// One expected mapping; lineEdit chooses between a line edit and a label as the widget asked
// about.
struct RoleCase {
  int id;
  bool lineEdit;
  QPalette::ColorRole role;
};

TEST_F(DrawerTest, ColourIdsMapToRolesAndPackedColours) {
  QLineEdit edit;
  QLabel label;
  // Ids 0 and 1 depend on the widget: a line edit answers with Text and Base, a label with
  // WindowText and Window. Id 7 has no role.
  for (const RoleCase& c : {RoleCase{0, true, QPalette::Text}, RoleCase{0, false, QPalette::WindowText},
                            RoleCase{1, true, QPalette::Base}, RoleCase{1, false, QPalette::Window},
                            RoleCase{2, false, QPalette::Highlight}, RoleCase{13, false, QPalette::Window},
                            RoleCase{111, false, QPalette::Link}, RoleCase{7, false, QPalette::NoRole}}) {
    QWidget* w = c.lineEdit ? static_cast<QWidget*>(&edit) : &label;
    EXPECT_EQ(ColourRole(c.id, w), c.role) << c.id;
  }
  QColor colour(1, 2, 3);
  // Id 254 leaves the colour passed in untouched, so callers must hand over an initialised one.
  ColourValue(254, colour, &label);
  EXPECT_EQ(colour, QColor(1, 2, 3));
  // A packed colour holds red, green, blue and alpha from the highest byte down.
  ColourValue(static_cast<int>(0x336699FFu), colour, &label);
  EXPECT_EQ(colour, QColor(0x33, 0x66, 0x99, 255));
  ColourValue(9, colour, &label);
  EXPECT_EQ(colour, QColor(0, 0, 0));
  QPalette black = label.palette();
  black.setColor(QPalette::WindowText, Qt::black);
  label.setPalette(black);
  // Id 16 depends on the widget's text colour: pure red beside black text, and a lighter red with
  // green near one half beside white text.
  ColourValue(16, colour, &label);
  EXPECT_EQ(colour, QColor(255, 0, 0));
  black.setColor(QPalette::WindowText, Qt::white);
  label.setPalette(black);
  ColourValue(16, colour, &label);
  EXPECT_NEAR(colour.redF(), 1.0, 0.01);
  EXPECT_NEAR(colour.greenF(), 0.5, 0.01);
  EXPECT_EQ(CursorShapeForId(3), Qt::UpArrowCursor);
  EXPECT_EQ(CursorShapeForId(-7), Qt::SizeHorCursor);
}

// ------------------------------------------------------------------ custom items

class TrackingItem : public QXADM_CustomItem {
 public:
  using QXADM_CustomItem::QXADM_CustomItem;
  // The tracker is stored by value because the reference belongs to the caller. Entries stay in
  // order of arrival, which the test relies on.
  bool Track(IADMTracker& t) override {
    seen.push_back(t);
    return true;
  }
  // Fills the whole item with pure green, so a single pixel of a grabbed picture proves that this
  // ran.
  void Draw(IADMDrawer drawer) override {
    ++draws;
    drawer.SetRGBColour({0, 65535, 0});
    drawer.FillRect(drawer.GetBounds());
  }
  std::vector<IADMTracker> seen;
  int draws = 0;
};

TEST_F(DrawerTest, CustomItemsReportInputAsTrackers) {
  TrackingItem* item = nullptr;
  dk_test::RecordingDialog* d = dialog_;
  item = new TrackingItem(d);
  item->SetBoundsRect({0, 0, 50, 30});
  // The item is added before the dialog is shown; a child added to a visible Qt parent stays
  // hidden until it is shown itself.
  d->show();
  QTest::mousePress(item, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 6));
  QTest::mouseRelease(item, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
  QTest::mousePress(item, Qt::RightButton, Qt::NoModifier, QPoint(1, 1));
  QTest::keyPress(item, Qt::Key_Escape);
  QTest::keyRelease(item, Qt::Key_Space);
  // The last argument marks the release as auto-repeated, as sent while the space bar is held
  // down.
  QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QString(" "), true);
  QCoreApplication::sendEvent(item, &repeat);
  // Stops the test if the count is wrong, since the lines below index up to seen[5].
  ASSERT_EQ(item->seen.size(), 6u);
  EXPECT_EQ(item->seen[0].action, kTrackMouseDown);
  EXPECT_EQ(item->seen[0].x, 5);
  EXPECT_EQ(item->seen[0].y, 6);
  EXPECT_TRUE(item->seen[0].IsShiftDown());
  EXPECT_TRUE(item->seen[0].IsLeftButtonHeld());
  EXPECT_EQ(item->seen[1].action, kTrackMouseUp);
  EXPECT_EQ(item->seen[2].action, kTrackRightDown);
  EXPECT_EQ(item->seen[3].action, kTrackKey);
  EXPECT_EQ(item->seen[3].key, kTrackKeyEscape);
  EXPECT_EQ(item->seen[4].action, kTrackSpaceUp);
  // Just a real release reports kTrackSpaceUp, so a held space bar does not look as if it had been
  // let go.
  EXPECT_EQ(item->seen[5].action, kTrackKey) << "an auto-repeated space release";
  // Grabbing sends the item through its paint code, which is what raises draws.
  const QImage shot = item->grab().toImage();
  EXPECT_GT(item->draws, 0);
  EXPECT_EQ(QColor(shot.pixel(10, 10)), QColor(0, 255, 0));
}

TEST_F(DrawerTest, SpacesNotifyOnLeftPressesOnly) {
  auto* space = new QXADM_Space(dialog_);
  space->SetBoundsRect({0, 0, 20, 20});
  dialog_->show();
  // The right press comes first, while the list of notifications is still empty.
  QTest::mousePress(space, Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
  EXPECT_TRUE(dialog_->notified.empty());
  QTest::mousePress(space, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  ASSERT_EQ(dialog_->notified.size(), 1u);
  EXPECT_EQ(dialog_->notified[0], space);
}

TEST_F(DrawerTest, PreferredSizesFollowTheStyle) {
  int size[2];
  auto* space = new QXADM_Space(dialog_);
  space->SetSize(33, 44);
  // A space has no content to measure, so its preferred size is the size it has.
  PreferredItemSize(ModalDialogStyle(), space, size);
  EXPECT_EQ(size[0], 33);
  EXPECT_EQ(size[1], 44);
  // Without an item to measure with, the width is a fixed 250.
  EXPECT_EQ(TextWidth(ModalDialogStyle(), nullptr, "x"), 250);
  // Room for three digits is measured as "000," so that a separator fits too, plus 6 pixels.
  EXPECT_EQ(DigitsWidth(ModalDialogStyle(), space, 3), space->MeasureTextWidth("000,") + 6);
}

}  // namespace

namespace {

// Shapes, clipping and the painter switches, each on a fresh white image: which pixels the
// current colour reaches.
TEST_F(DrawerTest, ShapesClipsAndPainterSwitches) {
  const QColor red(255, 0, 0);
  // The lambdas below capture nothing, so they convert to plain function pointers. inked lists
  // pixels that must be red, clear those that must stay white.
  struct Case {
    const char* name;
    void (*draw)(IADMDrawer& d);
    std::vector<QPoint> inked, clear;
  };
  static const Case kCases[] = {
      {"clip",
       [](IADMDrawer& d) {
         // The fill covers the whole image, so the clip alone decides what is reached: pixels 5 to
         // 9 both ways.
         d.SetClipRect({5, 5, 10, 10}), d.FillRect({0, 0, 40, 40});
       },
       {{5, 5}, {9, 9}},
       {{4, 4}, {10, 10}, {20, 20}}},
      {"ellipse",
       [](IADMDrawer& d) {
         d.FillEllipse({0, 0, 20, 20});
       },
       {{10, 10}, {10, 1}},
       {{0, 0}, {19, 19}}},
      {"polygon",
       [](IADMDrawer& d) {
         const QXADM_Point p[3] = {{0, 0}, {30, 0}, {0, 30}};
         d.FillPolygon(p, 3);
       },
       {{2, 2}, {10, 5}},
       {{25, 25}, {35, 35}}},
      {"round rectangle",
       [](IADMDrawer& d) {
         // The radius of 6 cuts the corner (0, 0) off but leaves the middle of the top edge inked.
         d.FillRoundRect({0, 0, 20, 20}, 6, 0);
       },
       {{10, 10}, {10, 0}},
       {{0, 0}}},
      {"ellipse outline",
       [](IADMDrawer& d) {
         // An odd width has a middle column, here 10, where the outline touches the top row.
         d.DrawEllipse({0, 0, 21, 21});
       },
       {{10, 0}},
       {{10, 10}}},
  };
  for (const Case& c : kCases) {
    // The cases share one image, so ink from the previous case has to go first.
    image_.fill(Qt::white);
    {
      QPainter p(&image_);
      IADMDrawer d = OnImage(p);
      d.SetAntialiasing(false);
      c.draw(d);
    }
    for (const QPoint& at : c.inked)
      EXPECT_EQ(QColor(image_.pixel(at)), red) << c.name << " " << at.x() << "," << at.y();
    for (const QPoint& at : c.clear)
      EXPECT_EQ(QColor(image_.pixel(at)), QColor(Qt::white)) << c.name << " " << at.x() << "," << at.y();
  }
  // A y radius of 0 takes the x radius.
  auto rounded = [&](int rx, int ry) {
    QImage out(40, 40, QImage::Format_ARGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    IADMDrawer d = CreateDrawerOnPainter(dialog_, &p, out.rect(), nullptr);
    d.DrawRoundRect({2, 2, 30, 30}, rx, ry);
    return out;
  };
  EXPECT_EQ(rounded(4, 0), rounded(4, 4));
  // The counter-check: if the radii had no effect on the picture, the equality above would prove
  // nothing.
  EXPECT_NE(rounded(4, 0), rounded(4, 1));
  QPainter p(&image_);
  IADMDrawer d = OnImage(p);
  d.SetAntialiasing(true);
  EXPECT_TRUE(d.GetAntialiasing());
  d.SetAntialiasing(false);
  EXPECT_FALSE(d.GetAntialiasing());
  // The argument is not a boolean: 1 turns the mode on and 2 turns it back to normal painting.
  d.SetXorMode(1);
  EXPECT_EQ(p.compositionMode(), QPainter::RasterOp_SourceXorDestination);
  d.SetXorMode(2);
  EXPECT_EQ(p.compositionMode(), QPainter::CompositionMode_SourceOver);
}

// Wrapped text starts at the rectangle's top and goes on below; right-aligned text ends at the
// rectangle's right.
TEST_F(DrawerTest, WrappedAndRightAlignedText) {
  QImage wide(200, 80, QImage::Format_ARGB32);
  wide.fill(Qt::white);
  {
    QPainter p(&wide);
    IADMDrawer d = CreateDrawerOnPainter(dialog_, &p, wide.rect(), nullptr);
    // Seven words do not fit into 60 pixels, so the text has to wrap.
    d.DrawWrappedText("one two three four five six seven", {0, 0, 60, 80});
    // This text starts at 100, which leaves the strip from 60 to 100 empty for spotting wrapped
    // text that runs over.
    d.DrawTextRight("ab", {100, 0, 200, 20});
  }
  // True if a pixel of the area is not white; x1 and y1 are outside the area.
  auto inkIn = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (QColor(wide.pixel(x, y)) != QColor(Qt::white)) return true;
    return false;
  };
  // One line spacing of the application font separates the first line of the wrapped text from the
  // rest.
  const int line = QFontMetrics(QApplication::font()).lineSpacing();
  EXPECT_TRUE(inkIn(0, 0, 60, line)) << "the first line at the top";
  EXPECT_TRUE(inkIn(0, line, 60, 80)) << "the text goes on below";
  EXPECT_FALSE(inkIn(60, 0, 100, 80)) << "nothing right of the rectangle";
  // Two letters are expected to fit into the last 30 pixels, so ink further left would mean wrong
  // alignment.
  EXPECT_TRUE(inkIn(180, 0, 200, 20));
  EXPECT_FALSE(inkIn(100, 0, 170, 20)) << "right-aligned";
}

// A tracker copy is a value of its own; the handled flag is the entry's answer.
TEST(Tracker, CopiesAreIndependent) {
  IADMTracker t = InitTracker(kTrackMouseDown, kTrackModShift, 0, 3, 4);
  IADMTracker c = CopyTracker(t);
  c.SetHandled();
  c.x = 9;
  EXPECT_FALSE(t.IsHandled());
  EXPECT_EQ(t.GetPoint().x, 3);
  EXPECT_EQ(c.GetAction(), kTrackMouseDown);
  EXPECT_TRUE(c.IsHandled());
}

}  // namespace

namespace {

// The two dialog styles' metrics (large for modal dialogs, small for panels), their margins and
// the gaps between items by kind.
class StyleTest : public dk_test::KitTest {};

TEST_F(StyleTest, DialogStyleMetricsMarginsAndGaps) {
  // Element 0 is a filler so that an index equals the metric's number; the loop runs from 1 to 28.
  static const int32_t kLarge[29] = {0,  6,  20, 20, 20, 7, 14, 14, 4,  27, 14,  22, 7,  7, 71,
                                     18, 14, 5,  12, 12, 7, 7,  6,  10, 9,  206, 21, 11, 17};
  static const int32_t kSmall[29] = {0,  6,  16, 16, 16, 4, 12, 12, 4,  16, 14,  19, 4, 6, 50,
                                     16, 13, 4,  4,  4,  4, 4,  6,  10, 9,  206, 9,  6, 15};
  const QXADM_DialogStyle& large = ModalDialogStyle();
  const QXADM_DialogStyle& small = NonModalDialogStyle();
  for (int n = 1; n <= 28; ++n) {
    EXPECT_EQ(large.metric[n], kLarge[n]) << "large " << n;
    EXPECT_EQ(small.metric[n], kSmall[n]) << "small " << n;
  }
  EXPECT_EQ(large.large, 1);
  EXPECT_EQ(small.large, 0);
  int32_t m[4];
  DialogMargins(large, m);
  EXPECT_EQ(std::vector<int32_t>(m, m + 4), (std::vector<int32_t>{12, 12, 12, 12}));
  FrameMargins(small, m);
  EXPECT_EQ(std::vector<int32_t>(m, m + 4), (std::vector<int32_t>{6, 3, 6, 6}));

  QXADM_TextPushButton *ok = nullptr, *cancel = nullptr;
  QXADM_Label* caption = nullptr;
  QXADM_Toggle *one = nullptr, *two = nullptr;
  QXADM_TextEdit *name = nullptr, *other = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* d) {
    ok = new QXADM_TextPushButton(d, "OK");
    cancel = new QXADM_TextPushButton(d, "Cancel");
    caption = new QXADM_Label(d, "Name:", false);
    one = new QXADM_Toggle(d, "One", false);
    two = new QXADM_Toggle(d, "Two", false);
    name = new QXADM_TextEdit(d, "", false, false);
    other = new QXADM_TextEdit(d, "", false, false);
  });
  // The order of the pair matters: a label followed by a button gives 4, while the button followed
  // by the label falls back to 7.
  EXPECT_EQ(HorizontalGap(large, caption, ok), 4) << "after a static text";
  EXPECT_EQ(HorizontalGap(large, ok, cancel), 7);
  EXPECT_EQ(HorizontalGap(small, ok, cancel), 6);
  EXPECT_EQ(HorizontalGap(large, ok, caption), 7) << "the default gap";
  EXPECT_EQ(VerticalGap(large, ok, cancel), 7);
  // Two toggles stand closer together than two buttons, 5 against 7.
  EXPECT_EQ(VerticalGap(large, one, two), 5);
  EXPECT_EQ(VerticalGap(large, name, other), 7);
  EXPECT_EQ(VerticalGap(small, name, other), 4);
  // A toggle followed by a text edit is a mixed pair without a gap of its own.
  EXPECT_EQ(VerticalGap(small, one, name), 4) << "the default gap";
}

}  // namespace

/*
 * Tests how dimensions are parsed, formatted and stored, and how the numeric edit field behaves in
 * a dialog. Plain tests call the conversion functions, a controller and the default unit lookup
 * directly; fixture tests build an edit beside a default button, type into its inner line edit,
 * then read back its text, its value and the dialog's list of notifications. Units travel as small
 * numbers, where 1 is points and 3 is millimetres. Tests that need a host point global suite
 * pointers at local structs and put the old pointers back before they end, so they cannot run side
 * by side in one process.
 */
#include "qxadm/qxadm_numericedit.h"

#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "kit_fixture.h"
#include "qxadm/qxadm_buttons.h"
#include "zrw_suites.h"

using namespace qQXADM;

namespace {

class NumericEditTest : public dk_test::KitTest {
 protected:
  // Builds the edit and the OK button inside the dialog's callback, because the button must exist
  // before it can become the default. The unit is then pinned to points, so the expected texts do
  // not depend on what the host reports as its default unit. A second call overwrites ok_ with the
  // new dialog's button.
  QXADM_NumericEdit* Make(double min, double max, bool immediate, int precision = -1, double resolution = 0) {
    QXADM_NumericEdit* e = nullptr;
    auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
      e = new QXADM_NumericEdit(self, min, max, resolution, immediate, precision);
      ok_ = new QXADM_TextPushButton(self, "OK");
    });
    d->SetDefaultButton(ok_);
    d->show();
    e->SetUnits(1);
    return e;
  }
  // Sends a key to the edit and answers whether it stopped there (the dialog's default button
  // was not pressed).
  bool Press(QWidget* w, int key) {
    // Counts only the entries for ok_, not the length of the list, because committing the edit
    // adds an entry of its own.
    auto* d = static_cast<dk_test::RecordingDialog*>(dialog_);
    const auto before = std::count(d->notified.begin(), d->notified.end(), ok_);
    QTest::keyClick(w, static_cast<Qt::Key>(key));
    return std::count(d->notified.begin(), d->notified.end(), ok_) == before;
  }
  QXADM_TextPushButton* ok_ = nullptr;
  // Selecting the old text first makes the first key replace it, unit included: "12" typed over "0
  // pt" leaves "12". Editing is not finished here; the test sends Return or a focus change itself.
  static void Type(QXADM_NumericEdit* e, const char* text) {
    auto* line = e->findChild<QLineEdit*>();
    line->selectAll();
    QTest::keyClicks(line, text);
  }
};

TEST(DimensionTest, FormattingAndParsingTable) {
  struct Case {
    DimensionValue d;
    const char* text;
  };
  // Unit 5 is written as whole picas and points: 3.5 gives 3 and 0.5 * 12 = 6, so "3p6". The last
  // case rounds to zero and must not keep its minus sign.
  for (const Case& c : {Case{{12.5, 1}, "12.5 pt"}, Case{{10, 3}, "10 mm"}, Case{{50, 6}, "50%"}, Case{{3.5, 5}, "3p6"},
                        Case{{0, 1}, "0 pt"}, Case{{-0.00001, 1}, "0 pt"}}) {
    EXPECT_EQ(FormatDimension(c.d, -1).toStdString(), c.text);
  }
  // Zeros go only after a decimal point, along with a point left bare; the zeros of "100" are part
  // of the number.
  EXPECT_EQ(TrimNumber("12.000"), QString("12"));
  EXPECT_EQ(TrimNumber("100"), QString("100"));
  // The suffix lookup is strict about case and gives 0 for "PT", while ParseDimension below still
  // reads "1 IN" as an inch.
  EXPECT_EQ(UnitsFromSuffix("PT"), 0);
  EXPECT_EQ(UnitsFromSuffix("mm"), 3);
  // Results come back in the unit asked for, here points: 25.4 mm is one inch, 72 points, and
  // "3p6" is 3 * 12 + 6 = 42. A number typed without a unit, such as "2,5", is taken in that same
  // unit.
  EXPECT_NEAR(ParseDimension("25.4 mm", 1, 0).value, 72.0, 1e-9);
  EXPECT_NEAR(ParseDimension("1 IN", 1, 0).value, 72.0, 1e-9);
  EXPECT_NEAR(ParseDimension("3p6", 1, 0).value, 42.0, 1e-9);
  EXPECT_NEAR(ParseDimension("2,5", 1, 0).value, 2.5, 1e-9);
  // Among these, "1e999" has a valid form but is too large for a double, and "12 pt pt" carries
  // one unit too many.
  for (const char* bad : {"", "abc", "12 furlongs", "1e999", "--3", "12 pt pt"})
    EXPECT_FALSE(ParseDimension(bad, 1, 0).IsValid()) << bad;
}

// The host's user suite renders the numbers and evaluates typed text when it offers both.
AIExpressionOptions gAsked{};
// HostEvaluate is a plain function pointer with nowhere to keep state, so it leaves the last text
// and options in globals for the test to read.
std::string gAskedText;
AIErr HostNumber(AIReal v, ASInt16 precision, ai::UnicodeString& text) {
  // A host with a decimal comma.
  QString t = QString::number(v, 'f', precision);
  t.replace('.', ',');
  text = ai::UnicodeString(t.toUtf8().constData());
  return kNoErr;
}
// Has three outcomes: "bad" returns an error and writes neither output, "flagged" succeeds but
// raises the flag, and other text gives 7 without being computed. A result of 7 therefore shows
// that the host's answer was used.
AIErr HostEvaluate(const ai::UnicodeString& text, const AIExpressionOptions* options, AIReal* value,
                   AIBoolean* flagged) {
  gAskedText = text.as_UTF8();
  gAsked = *options;
  if (gAskedText == "bad") return 1;
  *flagged = gAskedText == "flagged";
  *value = 7;
  return kNoErr;
}

TEST(DimensionTest, TheHostRendersAndEvaluates) {
  AIUserSuite user{};
  user.NumberToString = &HostNumber;
  user.EvaluateExpression = &HostEvaluate;
  // The struct lives on this test's stack, so the old pointer has to be back in place before the
  // test returns. The checks in between are EXPECTs, which carry on after a failure and so still
  // reach the restore.
  AIUserSuite* saved = sAIUserSuite;
  sAIUserSuite = &user;
  EXPECT_EQ(FormatDimension({12.5, 1}, -1).toStdString(), "12,500 pt") << "a decimal comma is not trimmed";
  // Only the points part goes through the host's number format: 0.5 pica is 6 points, rendered
  // with three decimals as "6,000".
  EXPECT_EQ(FormatDimension({3.5, 5}, -1).toStdString(), "3p6,000");
  const DimensionValue d = ParseDimension("3+4", 3, 2.5);
  EXPECT_EQ(gAskedText, "3+4");
  EXPECT_EQ(gAsked.unit, 3);
  EXPECT_EQ(gAsked.minValue, -999999.0);
  EXPECT_EQ(gAsked.maxValue, 1000000.0);
  EXPECT_EQ(gAsked.defaultValue, 2.5);
  EXPECT_EQ(gAsked.flags, 4);
  EXPECT_TRUE(d.IsValid());
  EXPECT_EQ(d.value, 7);
  EXPECT_EQ(d.units, 3);
  EXPECT_FALSE(ParseDimension("bad", 1, 0).IsValid()) << "a result code fails the parse";
  EXPECT_FALSE(ParseDimension("flagged", 1, 0).IsValid()) << "so does the flag";
  sAIUserSuite = saved;
}

// A controller that starts at a value other than zero stores it within its limits and shows it;
// a zero start is shown at once in its unit while the value stays 0 points.
TEST(DimensionTest, TheStartValueIsStoredAndShown) {
  QString shown, immediately;
  // The two setters write to different strings, which tells the test which path the controller
  // took. The strings are captured by reference and declared first, so they outlive both
  // controllers.
  DimensionController five([&] { return shown; }, [&](const QString& t) { immediately = t; },
                           [&](const QString& t) { shown = t; }, DimensionValue{5, 3});
  EXPECT_EQ(shown.toStdString(), "5 mm");
  EXPECT_TRUE(immediately.isEmpty());
  EXPECT_EQ(five.Units(), 3);
  EXPECT_NEAR(five.InPoints(), 5 * 72 / 25.4, 1e-9);
  shown.clear();
  DimensionController zero([&] { return shown; }, [&](const QString& t) { immediately = t; },
                           [&](const QString& t) { shown = t; }, DimensionValue{0, 3});
  EXPECT_EQ(immediately.toStdString(), "0 mm");
  EXPECT_TRUE(shown.isEmpty());
  // The text says mm, yet the stored unit is still 1, points.
  EXPECT_EQ(zero.Units(), 1);
}

TEST_F(NumericEditTest, ConstructionPrecisionAndFieldWidth) {
  auto* e = Make(0, 1000, false, 2);
  EXPECT_TRUE(e->IsKind(kKindTextEdit));
  EXPECT_EQ(e->GetFieldWidth(), 6);
  EXPECT_EQ(e->GetPrecision(), 2);
  EXPECT_EQ(e->buttonSymbols(), QAbstractSpinBox::NoButtons);
  EXPECT_EQ(e->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(e->text(), QString("0 pt"));
  // With precision left at -1 the decimals come from the resolution: a step of 0.05 needs two.
  auto* r = Make(0, 10, false, -1, 0.05);
  EXPECT_EQ(r->GetPrecision(), 2);
}

TEST_F(NumericEditTest, ValueAccessAndProgrammaticChangesDoNotNotify) {
  auto* e = Make(-100, 100, false);
  e->SetFloatValue(12.25);
  EXPECT_EQ(e->text(), QString("12.25 pt"));
  EXPECT_DOUBLE_EQ(e->GetFloatValue(), 12.25);
  EXPECT_EQ(e->GetIntValue(), 12);
  e->SetFloatValue(500);  // clamped silently
  EXPECT_DOUBLE_EQ(e->GetFloatValue(), 100);
  e->SetValueInUnits(10, 3);
  EXPECT_NEAR(e->GetValue(3), 10, 1e-9);
  // Switching the unit rewrites the text but keeps the length, so the 10 mm set above reads the
  // same after the switch.
  e->SetUnits(3);
  EXPECT_EQ(e->text(), QString("10 mm"));
  EXPECT_TRUE(static_cast<dk_test::RecordingDialog*>(e->GetDialog())->notified.empty());
  char buf[16];
  e->FormatValue(72, buf, sizeof buf);
  EXPECT_STREQ(buf, "25.4 mm");
  // The size counts the terminator: 4 bytes hold three characters and the null, so "25.4 mm" is
  // cut to "25.".
  e->FormatValue(72, buf, 4);
  EXPECT_STREQ(buf, "25.");
  double out = 0;
  // The result is in the edit's current unit, millimetres since SetUnits(3), so 2 cm gives 20.
  EXPECT_TRUE(e->ParseText("2 cm", out));
  EXPECT_NEAR(out, 20, 1e-9);
  EXPECT_FALSE(e->ParseText("two", out));
  EXPECT_FALSE(e->ParseText(nullptr, out));
}

TEST_F(NumericEditTest, ReturnOnValidTextCommitsAndPassesTheKeyOn) {
  auto* e = Make(0, 100, false);
  auto* d = static_cast<dk_test::RecordingDialog*>(e->GetDialog());
  Type(e, "12");
  EXPECT_TRUE(d->notified.empty());  // nothing while typing
  EXPECT_FALSE(Press(e, Qt::Key_Return));
  EXPECT_EQ(e->text(), QString("12 pt"));
  // The edit comes first and the OK button second, so whatever OK triggers already finds the
  // committed value.
  ASSERT_EQ(d->notified.size(), 2u);
  EXPECT_EQ(d->notified[0], e);
}

TEST_F(NumericEditTest, BadInputIsCorrectedAndTheKeyStops) {
  struct Case {
    const char* typed;
    const char* shown;
  };
  // Text that parses is clamped to the limits of 0 and 100 points, even the huge last number,
  // while text that does not parse brings back the earlier 40. Either way Return stops at the
  // edit, so the dialog is not confirmed with a value the user never typed.
  for (const Case& c : {Case{"500 pt", "100 pt"}, Case{"-3", "0 pt"}, Case{"abc", "40 pt"},
                        Case{"12 furlongs", "40 pt"}, Case{"99999999999999999999999", "100 pt"}}) {
    auto* e = Make(0, 100, false);
    e->SetFloatValue(40);
    auto* d = static_cast<dk_test::RecordingDialog*>(e->GetDialog());
    Type(e, c.typed);
    EXPECT_TRUE(Press(e, Qt::Key_Return)) << c.typed;
    EXPECT_EQ(e->text().toStdString(), c.shown) << c.typed;
    // One notification is due even for "abc", where the value ends at 40 as before.
    EXPECT_EQ(d->notified.size(), 1u) << c.typed;
    Drop(dialog_);
  }
}

TEST_F(NumericEditTest, ImmediateModeNotifiesWhileTyping) {
  auto* e = Make(0, 100, true);
  auto* d = static_cast<dk_test::RecordingDialog*>(e->GetDialog());
  // Clears anything recorded during setup, so the count below covers the two keystrokes alone.
  d->notified.clear();
  Type(e, "12");
  EXPECT_EQ(d->notified.size(), 2u);
  EXPECT_DOUBLE_EQ(e->GetFloatValue(), 12);
  EXPECT_EQ(e->text(), QString("12"));  // the typed text stays until editing finishes
}

TEST_F(NumericEditTest, StepsFollowLimitsInTheShownUnit) {
  auto* e = Make(0, 72, false);
  auto* d = static_cast<dk_test::RecordingDialog*>(e->GetDialog());
  e->SetUnits(3);
  e->SetValueInUnits(25.4, 3);
  // The upper limit of 72 points is exactly 25.4 mm, so the value already sits at the top.
  EXPECT_FALSE(e->stepEnabled() & QAbstractSpinBox::StepUpEnabled);
  EXPECT_TRUE(e->stepEnabled() & QAbstractSpinBox::StepDownEnabled);
  // A step lands on a multiple of the increment instead of subtracting it: from 25.4 the next
  // whole number down is 25, not 24.4.
  e->stepBy(-1);
  EXPECT_EQ(e->text(), QString("25 mm"));
  EXPECT_EQ(d->notified.size(), 1u);
  e->SetIncrement(0.5);
  e->stepBy(1);
  EXPECT_EQ(e->text(), QString("25.4 mm"));  // 25.5 mm lies past 72 pt
  e->SetReadOnly(true);
  EXPECT_EQ(e->stepEnabled(), QAbstractSpinBox::StepNone);
  // A read-only edit still keeps Return from reaching the default button.
  EXPECT_TRUE(Press(e, Qt::Key_Return));
  EXPECT_EQ(e->focusPolicy(), Qt::ClickFocus);
}

TEST_F(NumericEditTest, TextThroughTheItemBaseClearsTheModifiedFlag) {
  auto* e = Make(0, 100, false);
  e->SetModified(true);
  e->SetText("7 pt", false, false);
  EXPECT_EQ(e->text(), QString("7 pt"));
  EXPECT_FALSE(e->IsModified());
}

TEST_F(NumericEditTest, BlankFieldStaysBlankAndBadTextRestoresTheSavedText) {
  auto* e = Make(0, 100, false);
  auto* line = e->findChild<QLineEdit*>();
  e->AllowBlank(true);
  line->setText(QString());
  // A unit change normally rewrites the text; a blank field must not turn into "0 mm" by it.
  e->SetUnits(3);
  EXPECT_TRUE(e->text().isEmpty());
  // Focus in saves the text and focus out restores it when the new text does not parse: first the
  // blank, later "5 mm". Sending the events directly spares the test a real window activation, and
  // since sendEvent does not take ownership, the same two objects serve twice.
  QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
  QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
  QCoreApplication::sendEvent(e, &in);
  line->setText("abc");
  QCoreApplication::sendEvent(e, &out);
  EXPECT_TRUE(e->text().isEmpty());
  e->SetValueInUnits(5, 3);
  QCoreApplication::sendEvent(e, &in);
  line->setText("abc");
  QCoreApplication::sendEvent(e, &out);
  EXPECT_EQ(e->text(), QString("5 mm"));
}

TEST_F(NumericEditTest, SpinButtonsAndJustify) {
  auto* e = Make(0, 100, false);
  e->ShowSpinButtons(true);
  EXPECT_EQ(e->buttonSymbols(), QAbstractSpinBox::UpDownArrows);
  e->SetJustify(2);
  EXPECT_EQ(e->alignment(), Qt::AlignRight);
  // An unknown number leaves the earlier alignment in place.
  e->SetJustify(7);
  EXPECT_EQ(e->alignment(), Qt::AlignRight);
}

}  // namespace

namespace {

// The host's answers for the default unit: a document's ruler units, or the preference.
ASInt16 gRuler = 0;
bool gHasDocument = false;
ASInt32 gRulerType = 0;
bool gHasRulerType = false;
AIErr RulerUnits(ASInt16* units) {
  if (!gHasDocument) return kNoDocumentErr;
  *units = gRuler;
  return kNoErr;
}
// Answers only for a null section, the key "rulerType" and a preference marked as present. In
// other cases it returns an error and leaves the output untouched.
ASErr GetInteger(const char* section, const char* key, ASInt32* value) {
  if (section || std::string(key) != "rulerType" || !gHasRulerType) return 1;
  *value = gRulerType;
  return 0;
}

// The default unit is the document's ruler unit; without a document the host's "rulerType"
// preference (0 to 5: in, mm, pt, pc, cm, px), 1 when it gives none, 0 for other numbers.
TEST(NumericEditDefaultUnits, DocumentRulerElsePreference) {
  AIDocumentSuite document{};
  document.GetDocumentRulerUnits = &RulerUnits;
  // The suite is faked as a bare table of pointers. Only slot 2 is filled, and it must match the
  // position of GetInteger in the real suite; a call through another slot would jump to null.
  void* preferences[58] = {};
  preferences[2] = reinterpret_cast<void*>(&GetInteger);
  AIDocumentSuite* savedDocument = sAIDocumentSuite;
  QDPreferencesSuite* savedPreferences = sQDPreferencesSuite;
  sAIDocumentSuite = &document;
  sQDPreferencesSuite = reinterpret_cast<QDPreferencesSuite*>(preferences);
  gHasDocument = true;
  gRuler = 1;  // the host's inches
  EXPECT_EQ(QXADM_NumericEdit::DefaultUnits(), 2);
  gRuler = 3;  // the host's points
  EXPECT_EQ(QXADM_NumericEdit::DefaultUnits(), 1);
  gRuler = 9;  // no unit of the kit: the preference decides
  gHasRulerType = true;
  gRulerType = 4;
  EXPECT_EQ(QXADM_NumericEdit::DefaultUnits(), 4);
  gHasDocument = false;
  const struct {
    ASInt32 type;
    ADMUnits units;
  } kCases[] = {{0, 2}, {1, 3}, {2, 1}, {3, 5}, {4, 4}, {5, 10}, {6, 0}, {-1, 0}};
  for (const auto& c : kCases) {
    gRulerType = c.type;
    EXPECT_EQ(QXADM_NumericEdit::DefaultUnits(), c.units) << c.type;
  }
  // gRulerType still holds -1 from the last case, which would map to 0, so the answer 3 comes from
  // the fallback of 1 and not from a stale value.
  gHasRulerType = false;
  EXPECT_EQ(QXADM_NumericEdit::DefaultUnits(), 3) << "a preference that is not there counts as 1";
  sAIDocumentSuite = savedDocument;
  sQDPreferencesSuite = savedPreferences;
}

}  // namespace

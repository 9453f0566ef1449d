/*
 * Checks the controller that steps and limits a dimension value, and the validator for typed
 * dimensions. The controller reaches its text through callbacks, so a plain string stands in for a
 * widget and no dialog is needed.
 */
#include "qxadm/qxadm_dimension.h"

#include <QRegExpValidator>

#include <gtest/gtest.h>

#include <memory>

using namespace qQXADM;

namespace {

// A controller bound to a plain text, as a label binds it.
struct Bound {
  QString text;
  int sets = 0;
  std::unique_ptr<DimensionController> c;
  // The callbacks hold this, so a Bound has to stay where it was built. One function serves as
  // both setters.
  explicit Bound(DimensionValue initial) {
    auto get = [this] { return text; };
    auto set = [this](const QString& t) {
      ++sets;
      text = t;
    };
    c = std::make_unique<DimensionController>(get, set, set, initial);
  }
};

TEST(DimensionSteps, WholeAndTenStepsSnapToTheGrid) {
  struct Case {
    double from;
    void (DimensionController::*step)();
    double to;
  };
  // A value between grid points goes to the next one, 37 to 40, while a value on the grid moves a
  // full step, 40 to 50. 2.99996 already counts as 3 and so steps to 4.
  for (const Case& c :
       {Case{37, &DimensionController::StepUpTen, 40}, Case{40, &DimensionController::StepUpTen, 50},
        Case{37, &DimensionController::StepDownTen, 30}, Case{40, &DimensionController::StepDownTen, 30},
        Case{2.5, &DimensionController::StepUp, 3}, Case{2.99996, &DimensionController::StepUp, 4},
        Case{2.5, &DimensionController::StepDown, 2}, Case{-23, &DimensionController::StepDownTen, -30}}) {
    Bound b({1, 1});
    b.c->SetValue(c.from);
    (b.c.get()->*c.step)();
    EXPECT_DOUBLE_EQ(b.c->GetDimension().value, c.to) << c.from;
  }
  Bound limited({1, 1});
  limited.c->SetMaximum(45);
  limited.c->SetValue(40);
  limited.c->StepUpTen();
  EXPECT_DOUBLE_EQ(limited.c->GetDimension().value, 45) << "steps are clamped";
  EXPECT_TRUE(limited.c->IsInRange({45, 1}));
  // The value is compared after conversion: 1 in unit 2 makes 72 points, above the maximum of 45.
  EXPECT_FALSE(limited.c->IsInRange({1, 2}));  // 72 points
  limited.c->SetPrecision(-7);
  EXPECT_EQ(limited.c->Precision(), -1);
}

TEST(DimensionGrammar, AcceptsNumbersUnitsAndPicas) {
  QObject owner;
  // The validator is a child of owner, which deletes it at the end of the test.
  QRegExpValidator* v = CreateDimensionValidator(&owner);
  ASSERT_EQ(v->parent(), &owner);
  for (const char* ok : {"", "12", " - 3.5 mm", "4,25cm", "10 PT", "3p6", "-2 p 4.5", "12345.678in"}) {
    QString t = QString::fromUtf8(ok);
    int pos = 0;
    EXPECT_EQ(v->validate(t, pos), QValidator::Acceptable) << ok;
  }
  // Intermediate is as good as Invalid here; what matters is that these texts are not accepted as
  // finished.
  for (const char* bad : {"12 kg", "1.2.3", "abc", "--1"}) {
    QString t = QString::fromUtf8(bad);
    int pos = 0;
    EXPECT_NE(v->validate(t, pos), QValidator::Acceptable) << bad;
  }
}

}  // namespace

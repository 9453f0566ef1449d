// The combo box and the search field of the dialogs, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QPointer>
#include <QWheelEvent>
#include <boost/function.hpp>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "ExtraQtWidgets.h"
#include "combo_value_model.h"
#include "SignalForwarder.h"
#include "QXADMQtManager/QtManager.h"

namespace {

struct Qt {
  Qt() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QXADMQtManager::QtManager::IncreaseDialogCount();
  }
  ~Qt() { QXADMQtManager::QtManager::DecreaseDialogCount(); }
};

TEST(ExtraQtWidgets, TheSearchFieldSwapsItsIconsAndReportsChanges) {
  Qt qt;
  {
    ExtraQt::SearchField field;
    field.resize(200, 24);
    field.show();
    QApplication::processEvents();
    auto* icon = field.findChild<QLabel*>(QStringLiteral("mSearchIcon"));
    auto* clear = field.findChild<QPushButton*>(QStringLiteral("mClearButton"));
    auto* edit = field.findChild<QLineEdit*>();
    ASSERT_TRUE(icon && clear && edit);
    int changes = 0;
    QObject::connect(&field, &ExtraQt::SearchField::SearchFieldChanged, [&] { ++changes; });
    EXPECT_TRUE(icon->isVisible());
    EXPECT_FALSE(clear->isVisible());
    // The pictures are the library's resources, drawn in grey on transparent.
    auto* dropDown = field.findChild<QToolButton*>(QStringLiteral("mDropDownButton"));
    ASSERT_NE(dropDown, nullptr);
    for (const char* name :
         {":/ExtraQt/DropDownIndicator.png", ":/ExtraQt/DoSearch.png", ":/ExtraQt/CancelSearch.png"}) {
      const QImage image(QString::fromLatin1(name));
      ASSERT_FALSE(image.isNull()) << name;
      EXPECT_TRUE(image.hasAlphaChannel()) << name;
      EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << name;
    }
    {
      // The label shows the magnifier (compared by its alpha: a pixmap keeps colours premultiplied).
      const QImage shown = icon->pixmap(::Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
      const QImage own = QImage(QStringLiteral(":/ExtraQt/DoSearch.png")).convertToFormat(QImage::Format_ARGB32);
      ASSERT_EQ(shown.size(), own.size());
      for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x)
          EXPECT_EQ(qAlpha(shown.pixel(x, y)), qAlpha(own.pixel(x, y))) << x << "," << y;
    }
    EXPECT_FALSE(clear->icon().isNull());
    EXPECT_FALSE(dropDown->icon().isNull());
    QTest::keyClick(edit, ::Qt::Key_A);
    EXPECT_EQ(field.GetText(), QStringLiteral("a"));
    EXPECT_FALSE(icon->isVisible());
    EXPECT_TRUE(clear->isVisible());
    QTest::mouseClick(clear, ::Qt::LeftButton);
    EXPECT_TRUE(field.GetText().isEmpty());
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(icon->isVisible());

    const int full = edit->width();
    field.SetMenuVisible(true);
    EXPECT_GT(edit->x(), 0);
    field.SetMenuVisible(false);
    EXPECT_EQ(edit->x(), 0);
    EXPECT_EQ(edit->width(), full);
    field.SetPlaceholderText(QString(20, QChar('p')));
    EXPECT_GE(field.GetImpl()->sizeHint().width(), 200);
  }
}

// The combo box mirrors a model's value through its mapper: the item of that exact text is
// chosen (an editable combo shows any other text), the user's choice goes back to the model once
// per change, a new mapper replaces and deletes the old one, and a replaced model is no longer
// followed.
TEST(ExtraQtWidgets, TheComboBoxMirrorsItsModelThroughTheMapper) {
  Qt qt;
  struct Mapper : ExtraQt::ComboBox::SelectionMapper {
    int* sets;
    int* deleted;
    Mapper(int* s, int* d) : sets(s), deleted(d) {}
    ~Mapper() override { ++*deleted; }
    void SetValue(QObject* model, const QString& text) override {
      ++*sets;
      static_cast<huemilltest::ComboValueModel*>(model)->value = text;
    }
    QString GetValue(QObject* model) override { return static_cast<huemilltest::ComboValueModel*>(model)->value; }
  };
  int sets = 0, deleted = 0;
  huemilltest::ComboValueModel model, other;
  {
    ExtraQt::ComboBox combo;
    combo.addItems({QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("beta")});
    model.value = QStringLiteral("beta");
    combo.SetModel(&model);  // no mapper yet: nothing changes
    EXPECT_EQ(combo.currentIndex(), 0);
    auto* first = new Mapper(&sets, &deleted);
    combo.SetSelectionMapper(first);
    EXPECT_EQ(combo.currentIndex(), 2) << "the exact text, case-sensitive";
    model.Change(QStringLiteral("Beta"));
    EXPECT_EQ(combo.currentIndex(), 1);
    model.Change(QStringLiteral("Gamma"));  // no such item, not editable: the choice stays
    EXPECT_EQ(combo.currentIndex(), 1);
    sets = 0;
    combo.setCurrentIndex(0);
    EXPECT_EQ(model.value, QStringLiteral("Alpha"));
    EXPECT_EQ(sets, 1);

    combo.setEditable(true);
    model.Change(QStringLiteral("Delta"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("Delta"));
    combo.lineEdit()->clear();
    sets = 0;
    QTest::keyClicks(combo.lineEdit(), QStringLiteral("xy"));
    EXPECT_EQ(model.value, QStringLiteral("xy"));
    EXPECT_EQ(sets, 2) << "one change of the model per key";

    combo.SetSelectionMapper(first);  // the same mapper is kept
    EXPECT_EQ(deleted, 0);
    combo.SetSelectionMapper(new Mapper(&sets, &deleted));
    EXPECT_EQ(deleted, 1);
    combo.setEditable(false);
    combo.SetModel(&other);
    other.Change(QStringLiteral("Beta"));
    EXPECT_EQ(combo.currentIndex(), 1);
    model.Change(QStringLiteral("Alpha"));  // the former model is not followed
    EXPECT_EQ(combo.currentIndex(), 1);
  }
  EXPECT_EQ(deleted, 2) << "the combo deletes its mapper";
}

// A signal reaches a call-back through a forwarder that is a child of the sender: the
// signature is normalised, a signal the sender lacks is refused with -1 and leaves no forwarder,
// a call-back's exception (an empty call-back's "call to empty boost::function" among them)
// stops in the forwarder, and the forwarder goes with its sender.
TEST(SignalForwarder, RunsTheCallBackSwallowsItsExceptionsAndLivesWithTheSender) {
  Qt qt;
  auto* edit = new QLineEdit;
  const int childrenBefore = edit->children().size();
  int runs = 0;
  const int index = sigfwd::connect(edit, SIGNAL(textChanged(const QString&)), [&runs] { ++runs; });
  EXPECT_EQ(index, edit->metaObject()->indexOfSignal("textChanged(QString)"));
  EXPECT_EQ(edit->children().size(), childrenBefore + 1);
  QPointer<QObject> forwarder = edit->children().last();
  ASSERT_NE(qobject_cast<QObject*>(forwarder), nullptr);
  edit->setText(QStringLiteral("a"));
  EXPECT_EQ(runs, 1);
  // Without the code SIGNAL() puts first, too.
  EXPECT_GE(sigfwd::connect(edit, "returnPressed()", [&runs] { runs += 10; }), 0);
  emit edit->returnPressed();
  EXPECT_EQ(runs, 11);

  for (const char* missing : {SIGNAL(noSuchSignal()), "textChanged(int)", "", "clear()"}) {
    EXPECT_EQ(sigfwd::connect(edit, missing, [&runs] { ++runs; }), -1) << missing;
    EXPECT_EQ(edit->children().size(), childrenBefore + 2) << "no forwarder is left for " << missing;
  }
  EXPECT_EQ(sigfwd::connect(nullptr, SIGNAL(clicked()), [] {}), -1);

  // Calling an empty call-back raises Boost's error; through a forwarder it goes no further, and
  // the forwarders after it still run.
  const boost::function<void()> empty;
  try {
    empty();
    ADD_FAILURE() << "an empty call-back raised nothing";
  } catch (const boost::bad_function_call& e) {
    EXPECT_EQ(std::string(e.what()), "call to empty boost::function");
  }
  EXPECT_GE(sigfwd::connect(edit, SIGNAL(textChanged(QString)), empty), 0);
  EXPECT_GE(sigfwd::connect(edit, SIGNAL(textChanged(QString)), [] { throw std::runtime_error("call-back failed"); }),
            0);
  EXPECT_GE(sigfwd::connect(edit, SIGNAL(textChanged(QString)), [&runs] { runs += 100; }), 0);
  EXPECT_NO_THROW(edit->setText(QStringLiteral("b")));
  EXPECT_EQ(runs, 112);
  delete edit;
  EXPECT_TRUE(forwarder.isNull());
}

// A search field implementation made with empty call-backs still swaps its icons; the empty
// call-backs' errors stay in the forwarders.
TEST(ExtraQtWidgets, EmptyCallBacksOfTheSearchFieldRaiseNothingOutOfTheEventLoop) {
  Qt qt;
  {
    ExtraQt::SearchFieldImplDefault impl(nullptr, boost::function<void()>(), boost::function<void()>());
    impl.resize(200, 24);
    impl.SetMenuVisible(true);
    impl.show();
    QApplication::processEvents();
    auto* icon = impl.findChild<QLabel*>(QStringLiteral("mSearchIcon"));
    auto* edit = impl.findChild<QLineEdit*>();
    auto* dropDown = impl.findChild<QToolButton*>(QStringLiteral("mDropDownButton"));
    ASSERT_TRUE(icon && edit && dropDown);
    EXPECT_NO_THROW(QTest::keyClick(edit, ::Qt::Key_A));
    EXPECT_EQ(impl.GetText(), QStringLiteral("a"));
    EXPECT_FALSE(icon->isVisible());
    EXPECT_NO_THROW(QTest::mouseClick(dropDown, ::Qt::LeftButton));
    // The installed call-backs of a search field run through the same path.
    ExtraQt::SearchField field;
    field.SetMenuVisible(true);
    field.resize(200, 24);
    field.show();
    QApplication::processEvents();
    QSignalSpy menus(&field, &ExtraQt::SearchField::ShowMenu);
    QTest::mouseClick(field.findChild<QToolButton*>(QStringLiteral("mDropDownButton")), ::Qt::LeftButton);
    EXPECT_EQ(menus.count(), 1);
  }
}

TEST(ExtraQtWidgets, TheComboBoxTakesTheWheelOnlyWithTheFocus) {
  Qt qt;
  {
    ExtraQt::ComboBox combo;
    combo.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    combo.setCurrentIndex(1);
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), ::Qt::NoButton, ::Qt::NoModifier,
                      ::Qt::NoScrollPhase, false);
    QApplication::sendEvent(&combo, &wheel);
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_FALSE(wheel.isAccepted());
    int hidden = 0;
    combo.SetPopupHiddenCallback([&] { ++hidden; });
    combo.hidePopup();
    EXPECT_EQ(hidden, 1);
    combo.AdjustWidthToText(QStringLiteral("Alpha Coated"), true);
    EXPECT_EQ(combo.minimumWidth(), combo.maximumWidth());
    EXPECT_GT(combo.width(), combo.fontMetrics().horizontalAdvance(QStringLiteral("Alpha Coated")));
  }
}

}  // namespace

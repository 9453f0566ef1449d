// The Replace Color dialog without dialog services and without a document ink list: only the
// document-ink and CMYK modes are offered, an option that matches no mode leaves the combo
// without an entry, and nothing can be replaced. (The replacements themselves run end to end
// through hostsim --interact, see the e2e tests.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTableView>

#include <cstdlib>

#include "AddColorFromLibraryDialog.h"
#include "BestMatchSelector.h"
#include "CMYKColorWidget.h"
#include "DetailsAndStatusWidgets.h"
#include "DocumentInkList.h"
#include "DocumentInks.h"
#include "HuemillInterface.h"
#include "Pictures.h"
#include "QXADMQtManager/QtManager.h"
#include "ReplaceInkWindow.h"

namespace {

TEST(ReplaceInkWindow, WithoutServicesOffersTwoModesAndReplacesNothing) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXADMQtManager::QtManager::IncreaseDialogCount();
  {
    // Option 2 (best match) needs the services: no entry is current, the page stays the first
    // one added, and every mode test reads mode 0.
    HuemillQt::ReplaceInkWindow w(nullptr, "Gold", HuemillQt::kReplaceByBestMatch, nullptr);
    ASSERT_EQ(w.ModeCombo()->count(), 2);
    // The texts are the English tables' (the keys are never shown).
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Replace Color"));
    EXPECT_EQ(w.ModeCombo()->itemText(0), QStringLiteral("A Document Ink"));
    EXPECT_EQ(w.ModeCombo()->itemText(1), QStringLiteral("CMYK Color"));
    EXPECT_EQ(w.ReplaceButton()->text(), QStringLiteral("Replace"));
    EXPECT_EQ(w.ModeCombo()->itemData(0).toInt(), HuemillQt::kReplaceByDocumentInk);
    EXPECT_EQ(w.ModeCombo()->itemData(1).toInt(), HuemillQt::kReplaceByCMYK);
    EXPECT_EQ(w.ModeCombo()->currentIndex(), -1);
    EXPECT_EQ(w.CurrentMode(), HuemillQt::kReplaceByDocumentInk);
    EXPECT_EQ(w.BestMatchPage(), nullptr);
    EXPECT_EQ(w.Chooser(), nullptr);
    EXPECT_EQ(w.CurrentPage(), w.TargetList());
    // No document ink list: no rows, no selection, 0 % four times inside the gamut.
    EXPECT_TRUE(w.SourceList()->ShownNames().empty());
    EXPECT_FALSE(w.SourceList()->GetSelectedInk());
    EXPECT_FALSE(w.ReplaceButton()->isEnabled());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w.CMYKPage()->ValueText(i), QStringLiteral("0.0%"));
    EXPECT_FALSE(w.CMYKPage()->WarningShown());
    EXPECT_TRUE(w.Details()->Patch()->Name().isEmpty());
    EXPECT_FALSE(w.Details()->Patch()->HasColour());
    EXPECT_TRUE(w.Details()->BookLabel()->isHidden());
    w.SetReplaceMode(HuemillQt::kReplaceByCMYK);
    EXPECT_EQ(w.CurrentPage(), w.CMYKPage());
    w.SetReplaceMode(HuemillQt::kReplaceByBookColor);  // no chooser: the page does not change
    EXPECT_EQ(w.CurrentPage(), w.CMYKPage());
    w.SetReplaceMode(42);
    EXPECT_EQ(w.CurrentPage(), w.CMYKPage());
    // The user picks "CMYK COLOR": the target side is ready, but there is no source ink.
    w.ModeCombo()->setCurrentIndex(1);
    EXPECT_EQ(w.CurrentMode(), HuemillQt::kReplaceByCMYK);
    EXPECT_FALSE(w.ReplaceButton()->isEnabled());
    w.ReplaceInk();  // does nothing without a source
    EXPECT_TRUE(w.SourceList()->ShownNames().empty());
  }
  QXADMQtManager::QtManager::DecreaseDialogCount();
}

// The status line of both dialogs without the kernel: the services still answer, so the notice,
// "No connection" with its advice as the tool tip, and the red lamp are shown.
TEST(VelmoraLIVEStatusWidget, WithoutTheKernelShowsNoConnectionTheLampAndTheNotice) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXADMQtManager::QtManager::IncreaseDialogCount();
  {
    HuemillInterfaceImpl services;
    if (services.IsAvailable()) GTEST_SKIP() << "this process reached the kernel";
    HuemillQt::VelmoraLIVEStatusWidget w(&services);
    EXPECT_EQ(w.Status()->text(), QStringLiteral("No connection"));
    const QString advice = QStringLiteral(
        "Please check your Internet connection and/or your VelmoraLIVE account settings in Preferences > VelmoraLIVE.");
    EXPECT_EQ(w.Status()->toolTip(), advice);
    EXPECT_EQ(w.Lamp()->toolTip(), advice);
    EXPECT_FALSE(w.Lamp()->pixmap(Qt::ReturnByValue).isNull());
    char notice[1024] = {};
    services.GetDisclaimerText(notice, sizeof notice);
    EXPECT_EQ(w.Notice()->text(), QString::fromUtf8(notice));
    EXPECT_TRUE(w.Notice()->text().contains(QStringLiteral("VELMORA")));
    EXPECT_TRUE(w.Notice()->wordWrap());
    // The red lamp: its picture's middle is mostly red.
    const QImage lamp = w.Lamp()->pixmap(Qt::ReturnByValue).toImage();
    const QColor middle = lamp.pixelColor(lamp.width() / 2, lamp.height() / 2);
    EXPECT_GT(middle.red(), middle.green() + 60);
    // Without any services the widget stays empty.
    HuemillQt::VelmoraLIVEStatusWidget bare(nullptr);
    EXPECT_TRUE(bare.Status()->text().isEmpty());
  }
  QXADMQtManager::QtManager::DecreaseDialogCount();
}

// Without document inks every row is a bare colour entry: the list always holds the four process
// inks, shown only while "HIDE UNUSED INKS" is cleared, and then of kind 1.
TEST(AddColorFromLibraryDialog, WithoutTheInkBooksOpensWithNoBookAndAddDisabled) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXADMQtManager::QtManager::IncreaseDialogCount();
  {
    HuemillQt::AddColorFromLibraryDialog dialog(HuemillQt::UnavailableInkBooks());
    EXPECT_EQ(dialog.Chooser()->BookCombo()->count(), 0);
    EXPECT_EQ(dialog.CurrentBook(), -1);
    EXPECT_FALSE(dialog.AddButton()->isEnabled());
    EXPECT_FALSE(dialog.SelectColour("Alpha Coated 100"));
    EXPECT_FALSE(dialog.AddSelected());
  }
  QXADMQtManager::QtManager::DecreaseDialogCount();
}

TEST(DocumentInkList, RowsWithoutADocumentInkShowOnlyWithTheUnusedInks) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXADMQtManager::QtManager::IncreaseDialogCount();
  {
    // The name to preselect belongs to a hidden row: nothing is selected.
    HuemillQt::DocumentInkList list(nullptr, QStringLiteral("Process Cyan"), false, nullptr);
    EXPECT_TRUE(list.ShownNames().empty());
    EXPECT_FALSE(list.GetSelectedInk());
    int changes = 0;
    QObject::connect(&list, &HuemillQt::DocumentInkList::SelectionChanged, [&changes] { ++changes; });
    list.HideUnused()->setChecked(false);
    EXPECT_EQ(list.ShownNames(),
              (std::vector<std::string>{"Process Cyan", "Process Magenta", "Process Yellow", "Process Black"}));
    list.SelectFirstRow();
    ASSERT_TRUE(list.GetSelectedInk());
    EXPECT_EQ(list.GetSelectedInk()->kind, 1);
    EXPECT_EQ(HuemillQt::GetSelectionName(*list.GetSelectedInk()), "Process Cyan");
    EXPECT_EQ(changes, 1);
    // A colour entry's row carries the entry as a repository reference, never as a document ink.
    EXPECT_EQ(list.GetSelectedInk()->GetDocumentInk(), nullptr);
    list.Table()->selectRow(1);
    ASSERT_TRUE(list.GetSelectedInk());
    EXPECT_EQ(HuemillQt::GetSelectionName(*list.GetSelectedInk()), "Process Magenta");
    EXPECT_EQ(HuemillQt::ToColorEntry(list.GetSelectedInk()->GetRepositoryInk()), HuemillQt::ColorEntry(1));
    EXPECT_EQ(list.GetSelectedInk()->GetDocumentInk(), nullptr);
    list.Refresh();  // a rebuild drops the selection
    EXPECT_FALSE(list.GetSelectedInk());
    list.HideUnused()->setChecked(true);
    EXPECT_TRUE(list.ShownNames().empty());
  }
  QXADMQtManager::QtManager::DecreaseDialogCount();
}

// Without the host's colour conversion no process ink yields a colour: the ink list leaves black,
// and the row paints that black patch (not a colour of its own).
TEST(DocumentInkList, ARowWhoseColourCannotBeReadPaintsWhatTheInkListLeaves) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXADMQtManager::QtManager::IncreaseDialogCount();
  {
    HuemillQt::DocumentInkListImpl inks;
    HuemillQt::DisplayColor leftByTheList;
    for (double& v : leftByTheList.rgb) v = 0.5;
    ASSERT_FALSE(inks.GetEntryColor(HuemillQt::ColorEntry(2), leftByTheList));
    for (double v : leftByTheList.rgb) ASSERT_EQ(v, 0.0);
    HuemillQt::DocumentInkList list(nullptr, QString(), false, nullptr);
    list.HideUnused()->setChecked(false);
    ASSERT_EQ(list.ShownNames().size(), 4u);
    QAbstractItemDelegate* cell = list.Table()->itemDelegateForColumn(0);
    for (int row = 0; row < 4; ++row) {
      const QModelIndex index = list.Table()->model()->index(row, 0);
      QStyleOptionViewItem option;
      option.font = list.Table()->font();
      option.palette = list.Table()->palette();
      option.rect = QRect(QPoint(0, 0), cell->sizeHint(option, index));
      QImage image(option.rect.size(), QImage::Format_ARGB32);
      image.fill(Qt::transparent);
      {
        QPainter painter(&image);
        cell->paint(&painter, option, index);
      }
      // The middle of the patch, which starts one pixel in from the cell's left.
      const QColor patch = image.pixelColor(6, image.height() / 2);
      EXPECT_EQ(patch, QColor(0, 0, 0)) << row << " " << patch.name().toStdString();
    }
  }
  QXADMQtManager::QtManager::DecreaseDialogCount();
}

// The rows are the patch-and-name cells of the match table; the wide list is as wide as a long
// book colour name; the indicator column is as wide as the ink book's picture.
TEST(DocumentInkList, RowsAreThePatchAndNameCellsAndTheIndicatorTheBookPicture) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXADMQtManager::QtManager::IncreaseDialogCount();
  {
    HuemillQt::DocumentInkList narrow(nullptr, QString(), false, nullptr);
    HuemillQt::DocumentInkList wide(nullptr, QString(), true, nullptr);
    for (HuemillQt::DocumentInkList* list : {&narrow, &wide}) list->HideUnused()->setChecked(false);
    QStyleOptionViewItem option;
    option.font = narrow.Table()->font();
    const QFontMetrics fm(option.font);
    auto hint = [&option](HuemillQt::DocumentInkList& list, int column) {
      return list.Table()->itemDelegateForColumn(column)->sizeHint(option, list.Table()->model()->index(1, column));
    };
    EXPECT_EQ(hint(narrow, 0), HuemillQt::ColorPatchAndNameSize(fm, QStringLiteral("Process Magenta")) + QSize(2, 2));
    EXPECT_EQ(hint(wide, 0).width(), fm.boundingRect(QStringLiteral("VELMORA Polytinta Magenta C")).width() + 2);
    EXPECT_EQ(hint(wide, 0).height(), hint(narrow, 0).height());
    EXPECT_EQ(hint(narrow, 1), HuemillQt::BookPixmap(false).size());
  }
  QXADMQtManager::QtManager::DecreaseDialogCount();
}

}  // namespace

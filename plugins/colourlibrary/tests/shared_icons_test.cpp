// The shared icon provider of the dialogs and the theme it follows, the pictures of the
// plug-in's resources, and the colour patch of the details box, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "AIInkBooksPlugin.h"
#include "AddColorFromLibraryDialog.h"
#include "BestMatchSelector.h"
#include "DetailsAndStatusWidgets.h"
#include "InkBookWidget.h"
#include "Localization.h"
#include "Pictures.h"
#include "QXADMQtManager/QtManager.h"
#include "SharedIcons.h"

namespace {

namespace fs = std::filesystem;

struct Qt {
  Qt() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QXADMQtManager::QtManager::IncreaseDialogCount();
  }
  ~Qt() { QXADMQtManager::QtManager::DecreaseDialogCount(); }
};

bool SamePicture(const QPixmap& a, const QPixmap& b) {
  return !a.isNull() &&
         a.toImage().convertToFormat(QImage::Format_ARGB32) == b.toImage().convertToFormat(QImage::Format_ARGB32);
}

QRgb FramePixel(HuemillQt::InkBookWidget& grid) { return grid.grab().toImage().pixel(0, 0); }

TEST(SharedIcons, TheProviderFollowsTheHostTheme) {
  Qt qt;
  QXADMQtManager::QtManager::SetupUIColorScheme(0.9);  // light
  EXPECT_EQ(HuemillQt::GetSharedIcons(), nullptr);
  HuemillQt::ChooseSeparationWidget chooser(nullptr, &HuemillQt::UnavailableInkBooks());
  auto* searchIcon = chooser.SearchBox()->findChild<QLabel*>(QStringLiteral("mSearchIcon"));
  ASSERT_NE(searchIcon, nullptr);
  // Without the shared provider the chooser uses its own pictures; the grid's frame is light.
  const QPixmap own = searchIcon->pixmap(::Qt::ReturnByValue);
  EXPECT_FALSE(own.isNull());
  HuemillQt::InkBookWidget grid(nullptr, -1, nullptr);
  grid.resize(150, 150);
  EXPECT_EQ(FramePixel(grid), QColor("lightgray").rgb());

  CreateSharedIcons();
  const int held = QXADMQtManager::QtManager::DialogCount();
  CreateSharedIcons();  // once per process
  EXPECT_EQ(QXADMQtManager::QtManager::DialogCount(), held);
  const HuemillQt::IconsInterface* icons = HuemillQt::GetSharedIcons();
  ASSERT_NE(icons, nullptr);
  EXPECT_FALSE(icons->IsDarkMode());
  const QPixmap lightSearch = icons->GetSearchIcon(), lightClear = icons->GetClearIcon();
  EXPECT_FALSE(lightSearch.isNull());
  EXPECT_FALSE(icons->GetOptionsIcon().isNull());
  EXPECT_FALSE(lightClear.isNull());
  EXPECT_TRUE(SamePicture(lightSearch, QXADMQtManager::SharedResources::GetBuiltinPixmap(16046, nullptr)));

  // The host turns dark: the provider's pictures and the open chooser follow, and the grid's
  // frame turns black, without anything being reopened.
  QXADMQtManager::QtManager::SetupUIColorScheme(0.2);
  EXPECT_TRUE(icons->IsDarkMode());
  EXPECT_FALSE(SamePicture(icons->GetSearchIcon(), lightSearch));
  EXPECT_TRUE(SamePicture(icons->GetSearchIcon(), QXADMQtManager::SharedResources::GetBuiltinPixmap(16046, nullptr)));
  EXPECT_TRUE(SamePicture(searchIcon->pixmap(::Qt::ReturnByValue), icons->GetSearchIcon()));
  EXPECT_EQ(FramePixel(grid), QColor("black").rgb());
  QXADMQtManager::QtManager::SetupUIColorScheme(0.9);
  EXPECT_FALSE(icons->IsDarkMode());
  EXPECT_TRUE(SamePicture(icons->GetSearchIcon(), lightSearch));

  // Withdrawn and deleted at shut-down, with its dialog count; a later theme change is harmless.
  DestroySharedIcons();
  EXPECT_EQ(HuemillQt::GetSharedIcons(), nullptr);
  EXPECT_EQ(QXADMQtManager::QtManager::DialogCount(), held - 1);
  QXADMQtManager::QtManager::SetupUIColorScheme(0.2);
  EXPECT_EQ(FramePixel(grid), QColor("lightgray").rgb());
  QXADMQtManager::QtManager::SetupUIColorScheme(0.9);
  DestroySharedIcons();  // nothing left to delete
  EXPECT_EQ(QXADMQtManager::QtManager::DialogCount(), held - 1);
}

// A folder of the package stack holding the plug-in's pictures.
class ResourcePictures : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(QX_TEST_TMP_DIR) / ("huemill_pictures_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void Push() {
    auto* bundle = new Kelbar::Packages::FolderPackage;
    bundle->SetFolder(Kelbar::FileSpec::FromUTF8(folder_.string() + "/"));
    Kelbar::Packages::PackageStack::Get().Push(bundle);
  }
  fs::path folder_;
};

TEST_F(ResourcePictures, FoundThroughThePackageStack) {
  Qt qt;
  QImage forward(9, 7, QImage::Format_ARGB32);
  forward.fill(QColor(10, 200, 30));
  ASSERT_TRUE(forward.save(QString::fromStdString((folder_ / "HuemillQt_Forward.png").string())));
  EXPECT_TRUE(HuemillQt::FindResourceImage("HuemillQt_Forward.png").isEmpty()) << "not on the stack yet";
  Push();
  EXPECT_EQ(HuemillQt::FindResourceImage("HuemillQt_Forward.png"),
            QString::fromStdString((folder_ / "HuemillQt_Forward.png").string()));
  EXPECT_TRUE(HuemillQt::FindResourceImage("QD_Led_Green.png").isEmpty());
  EXPECT_TRUE(HuemillQt::FindResourceImage("").isEmpty());
  EXPECT_TRUE(HuemillQt::FindResourceImage(nullptr).isEmpty());
  // A dialog's own provider takes that picture for all three icons; it is always light.
  HuemillQt::IconsDefaultImpl own;
  EXPECT_FALSE(own.IsDarkMode());
  for (const QPixmap* p : {&own.GetSearchIcon(), &own.GetOptionsIcon(), &own.GetClearIcon()}) {
    EXPECT_EQ(p->size(), QSize(9, 7));
    EXPECT_EQ(p->toImage().pixel(4, 3), QColor(10, 200, 30).rgb());
  }
  Kelbar::Packages::PackageStack::Get().PopAndDelete();

  EXPECT_EQ(HuemillQt::WideToQString(u"Gr\u00fcn \u4e2d"), QString::fromUtf8("Gr\xc3\xbcn \xe4\xb8\xad"));
  EXPECT_TRUE(HuemillQt::WideToQString(u"").isEmpty());
}

TEST(ColorPatchAndNameWidget, ThePatchShowsItsColourOnlyWhileItHasOne) {
  Qt qt;
  HuemillQt::ColorPatchAndNameWidget patch(nullptr, 5);
  patch.SetName(QStringLiteral("Alpha Coated 100"));
  patch.resize(patch.sizeHint());
  patch.SetColor(1, 0, 0);
  patch.SetHasColor(true);
  EXPECT_TRUE(patch.HasColour());
  const QPoint inside(5 + 12, patch.height() / 2);
  EXPECT_EQ(patch.grab().toImage().pixel(inside), QColor(255, 0, 0).rgb());
  patch.SetColor(0, 0, 1);
  EXPECT_EQ(patch.grab().toImage().pixel(inside), QColor(0, 0, 255).rgb());
  patch.SetHasColor(false);
  EXPECT_NE(patch.grab().toImage().pixel(inside), QColor(0, 0, 255).rgb());
  // A wider margin moves the patch and widens the widget by twice the difference.
  HuemillQt::ColorPatchAndNameWidget wide(nullptr, 15);
  wide.SetName(QStringLiteral("Alpha Coated 100"));
  EXPECT_EQ(wide.sizeHint().width(), patch.sizeHint().width() + 20);
  EXPECT_EQ(patch.Name(), QStringLiteral("Alpha Coated 100"));
}

// The widget is the patch-and-name cell of the lists with its margin: its size, a colour from
// the start, and a height that stays as it is.
TEST(ColorPatchAndNameWidget, ItIsThePatchAndNameCellWithItsMargin) {
  Qt qt;
  HuemillQt::ColorPatchAndNameWidget patch(nullptr, 5);
  EXPECT_TRUE(patch.HasColour());
  EXPECT_EQ(patch.sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
  EXPECT_EQ(patch.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  for (const QString& name : {QString(), QStringLiteral("Alpha Coated 100")}) {
    patch.SetName(name);
    EXPECT_EQ(patch.sizeHint(), HuemillQt::ColorPatchAndNameSize(QFontMetrics(patch.font()), name) + QSize(30, 10));
  }
  // The patch is the 18-pixel square of the cell, 5 pixels in.
  patch.SetColor(0, 1, 0);
  patch.resize(patch.sizeHint());
  const QImage shown = patch.grab().toImage();
  EXPECT_EQ(shown.pixel(5, 5 + 9), QColor(0, 0, 0).rgb()) << "the square's black outline";
  EXPECT_EQ(shown.pixel(5 + 9, 5 + 9), QColor(0, 255, 0).rgb());
  EXPECT_EQ(shown.pixel(5 + 20, 5 + 9), shown.pixel(shown.width() - 1, 0)) << "no patch beyond 18 pixels";
}

}  // namespace

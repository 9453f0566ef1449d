/*
 * Pins down how picture numbers become pixmaps, images and icons, using byte sources that the
 * fixture installs. A request goes from GetResourcePixmap to PluginSource or BuiltinSource, which
 * log the number and hand back PNG bytes from the maps in Resources. Tests fill those maps, make
 * requests, then compare the log as well as the result, so both the fallback order and the use of
 * remembered results show up.
 */
#include "qxadm/qxadm_images.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPixmapCache>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "QXADMQtManager/QtManager.h"
#include "kit_fixture.h"

using namespace qQXADM;

namespace {

// A resource set of the test: id → PNG bytes, and the order in which ids were asked for.
struct Resources {
  std::map<int, QByteArray> plugin;
  std::map<int, QByteArray> builtin;
  std::vector<int> asked;
  std::vector<std::pair<int, uint32_t>> builtinAsked;
};
// The source callbacks have no context parameter, so they find the running test's data through
// this pointer. It has to be set while they are installed.
Resources* gRes = nullptr;

QByteArray Png(int w, int h, QColor c = Qt::blue) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(c);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Copies the bytes because the receiver gets a malloc buffer of its own, independent of the map
// entry; the test keeps no pointer to it.
size_t Load(const QByteArray& bytes, void** out) {
  *out = std::malloc(static_cast<size_t>(bytes.size()));
  std::memcpy(*out, bytes.data(), static_cast<size_t>(bytes.size()));
  return static_cast<size_t>(bytes.size());
}

// The number is logged before the lookup, so failed requests appear in asked too. A result of 0
// means no picture and leaves out untouched.
size_t PluginSource(int id, void** out) {
  gRes->asked.push_back(id);
  auto it = gRes->plugin.find(id);
  return it == gRes->plugin.end() ? 0 : Load(it->second, out);
}

uint32_t BuiltinSource(uint32_t id, uint32_t* flags, void** out) {
  gRes->builtinAsked.emplace_back(static_cast<int>(id), *flags);
  auto it = gRes->builtin.find(static_cast<int>(id));
  return it == gRes->builtin.end() ? 0 : static_cast<uint32_t>(Load(it->second, out));
}

class ImagesTest : public dk_test::KitTest {
 protected:
  void SetUp() override {
    gRes = &res_;
    internal::SetPictureSources({&PluginSource, &BuiltinSource});
    MakeDialog();
  }
  void TearDown() override {
    // The sources go before gRes is cleared, because both dereference it without a check and a
    // late request would hit null.
    internal::SetPictureSources({});
    gRes = nullptr;
    KitTest::TearDown();
  }
  Resources res_;
};

struct VariantCase {
  const char* name;
  int id;
  double ratio;
  int theme;
  std::vector<int> pluginAsked;  // none present: every fallback is tried
};

TEST_F(ImagesTest, MissingPicturesWalkTheirFallbacksOnceAndAreRemembered) {
  // The offsets can be read from the numbers: dark at double size is +6000 (16500 gives 22500),
  // double size without a theme is +4000 (20500, 4300), light is +1000 (17500), and the base
  // number comes last. Number 300 is asked for without a themed variant.
  const VariantCase cases[] = {
      {"themed dark hires", 16500, 2.0, kThemeDark, {22500, 20500, 16500}},
      {"plain hires", 300, 2.0, kThemeLight, {4300, 300}},
      {"plain", 300, 1.0, kThemeLight, {300}},
      {"themed light", 16500, 1.0, kThemeLight, {17500, 16500}},
  };
  for (const VariantCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Numbers 16500 and 300 each appear in two cases, so the expected requests come only if
    // installing the sources again also forgets earlier failures.
    internal::SetPictureSources({&PluginSource, &BuiltinSource});
    res_.asked.clear();
    EXPECT_TRUE(GetResourcePixmap(c.id, c.ratio, c.theme).isNull());
    EXPECT_EQ(res_.asked, c.pluginAsked);
    res_.asked.clear();
    EXPECT_TRUE(GetResourcePixmap(c.id, c.ratio, c.theme).isNull());
    EXPECT_TRUE(res_.asked.empty()) << "a failed variant is not loaded again";
  }
}

TEST_F(ImagesTest, BuiltinRangeAsksTheWidgetManagerFirstWithThemeAndResolutionFlags) {
  res_.builtin[16005] = Png(8, 8);
  const QPixmap p = GetResourcePixmap(16005, 2.0, kThemeDark);
  ASSERT_FALSE(p.isNull());
  ASSERT_EQ(res_.builtinAsked.size(), 1u);
  // A value of 3 has both flag bits set, for the dark theme and for ratio 2.0; which bit is which
  // is not checked.
  EXPECT_EQ(res_.builtinAsked[0], (std::pair<int, uint32_t>{16005, 3u}));
  EXPECT_TRUE(res_.asked.empty());
  EXPECT_DOUBLE_EQ(p.devicePixelRatio(), 2.0);
}

TEST_F(ImagesTest, FallbackToTheBaseIdDrawsAtRatioOne) {
  res_.plugin[16500] = Png(10, 10);
  // Just the base picture exists, so it is used after 22500 and 20500 fail; marking it 2.0 would
  // draw it at half size. For 300 the +4000 picture exists and gets ratio 2.0.
  EXPECT_DOUBLE_EQ(GetResourcePixmap(16500, 2.0, kThemeDark).devicePixelRatio(), 1.0);
  res_.plugin[4300] = Png(20, 20);
  EXPECT_DOUBLE_EQ(GetResourcePixmap(300, 2.0, kThemeLight).devicePixelRatio(), 2.0);
}

TEST_F(ImagesTest, OppositeThemeLoadsTheOtherVariant) {
  res_.plugin[17600] = Png(4, 4, Qt::white);
  res_.plugin[18600] = Png(4, 4, Qt::black);
  // The test host is light: the opposite is dark.
  const bool dark = QXADMQtManager::QtManager::IsInDarkMode(nullptr);
  const QImage i = GetResourcePixmap(16600, 1.0, kThemeOpposite).toImage();
  ASSERT_FALSE(i.isNull());
  EXPECT_EQ(QColor(i.pixel(0, 0)), dark ? QColor(Qt::white) : QColor(Qt::black));
}

TEST_F(ImagesTest, OnlySmallPixmapsAreCached) {
  // The size limit is inclusive: 128 by 128 is kept, while one more column is already too large.
  // Both still load.
  res_.plugin[500] = Png(128, 128);
  res_.plugin[501] = Png(129, 128);
  ASSERT_FALSE(GetResourcePixmap(500, 1.0, kThemeLight).isNull());
  ASSERT_FALSE(GetResourcePixmap(501, 1.0, kThemeLight).isNull());
  bool negative = true;
  EXPECT_TRUE(internal::IsPictureCached(500, &negative));
  EXPECT_FALSE(negative);
  EXPECT_FALSE(internal::IsPictureCached(501, &negative));
  res_.asked.clear();
  GetResourcePixmap(500, 1.0, kThemeLight);
  GetResourcePixmap(501, 1.0, kThemeLight);
  EXPECT_EQ(res_.asked, std::vector<int>{501});
}

// A picture that Qt's pixmap cache dropped (evicted, or cleared with the application) is read
// again, not taken for a missing one; a picture label takes the plug-in's own picture even in
// the widget manager's number range.
TEST_F(ImagesTest, APictureDroppedFromQtsCacheLoadsAgain) {
  res_.plugin[510] = Png(6, 6);
  ASSERT_FALSE(GetResourcePixmap(510, 1.0, kThemeLight).isNull());
  QPixmapCache::clear();
  res_.asked.clear();
  EXPECT_FALSE(GetResourcePixmap(510, 1.0, kThemeLight).isNull());
  EXPECT_EQ(res_.asked, std::vector<int>{510});
  bool negative = true;
  EXPECT_TRUE(internal::IsPictureCached(510, &negative));
  EXPECT_FALSE(negative);
  // Stored under 17005, the light variant of 16005, so the icon is found through the plug-in's own
  // theme fallback on a light host.
  res_.plugin[17005] = Png(5, 5);
  res_.builtinAsked.clear();
  EXPECT_FALSE(GetPluginResourceIcon(16005).isNull());
  EXPECT_TRUE(res_.builtinAsked.empty());
}

TEST_F(ImagesTest, UndecodableBytesAreAFailureNotACrash) {
  // Length 17 covers the eight-byte PNG signature, eight characters of text and the terminating
  // zero, so the data passes for PNG until it is decoded.
  res_.plugin[600] = QByteArray("\x89PNG\r\n\x1a\n garbage", 17);
  EXPECT_TRUE(GetResourcePixmap(600, 1.0, kThemeLight).isNull());
  bool negative = false;
  EXPECT_TRUE(internal::IsPictureCached(600, &negative));
  EXPECT_TRUE(negative);
  QXADM_PNGPicture picture;
  EXPECT_FALSE(LoadResourcePicture(600, picture));
  EXPECT_EQ(picture.Size(), 0u);
  EXPECT_FALSE(LoadResourcePicture(601, picture));
  res_.plugin[602] = Png(7, 5);
  ASSERT_TRUE(LoadResourcePicture(602, picture));
  EXPECT_EQ(picture.width, 7);
  EXPECT_EQ(picture.height, 5);
  EXPECT_EQ(picture.Size(), static_cast<size_t>(res_.plugin[602].size()));
}

TEST_F(ImagesTest, ImagePixelsUseSixteenBitComponents) {
  QXADM_Image* image = CreateImage(4, 4);
  SetImagePixel(image, {1, 2}, {65535, 32768, 255});
  // Writing keeps the high byte of a component: 65535 gives 255, 32768 gives 128 and 255 gives 0.
  // Reading multiplies by 257, so 128 comes back as 32896. The point is x first, then y.
  const QRgb v = GetImageQImage(image)->pixel(1, 2);
  EXPECT_EQ(qRed(v), 255);
  EXPECT_EQ(qGreen(v), 128);
  EXPECT_EQ(qBlue(v), 0);
  EXPECT_EQ(qAlpha(v), 255);
  EXPECT_EQ(GetImagePixel(image, {1, 2}), (QXADM_RGBColor{65535, 32896, 0}));
  // Outside the image nothing is written or read.
  SetImagePixel(image, {4, 0}, {1, 1, 1});
  SetImagePixel(image, {-1, 0}, {1, 1, 1});
  EXPECT_EQ(GetImagePixel(image, {9, 9}), (QXADM_RGBColor{}));
  DestroyImage(image);
  DestroyImage(nullptr);
}

TEST_F(ImagesTest, IconsKeepTheirSizeAndAnswerDevicePixels) {
  res_.plugin[700] = Png(16, 16);
  QXADM_Icon* icon = CreateResourceIcon(700, nullptr);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(GetIconWidth(icon), 16);
  EXPECT_EQ(GetIconHeight(icon), 16);
  EXPECT_EQ(GetIconPixmap(icon, 0.75, 0).size(), QSize(12, 12));
  ResizeIcon(icon, 8, 8, true);
  EXPECT_EQ(GetIconWidth(icon), 8);
  EXPECT_EQ(icon->resourceId, 0) << "a resized icon no longer follows the theme";
  ResizeIcon(icon, 0, 8, true);
  EXPECT_EQ(GetIconWidth(icon), 8);
  DestroyIcon(icon);
  EXPECT_EQ(CreateResourceIcon(701, nullptr), nullptr);
  EXPECT_EQ(CreateFileIcon("/no/such/file.png"), nullptr);
  EXPECT_EQ(GetIconWidth(nullptr), 0);
  EXPECT_TRUE(GetIconPixmap(nullptr, 1.0, 0).isNull());
  DestroyIcon(nullptr);
}

TEST(ImageStates, StateToIconMode) {
  EXPECT_EQ(StateToIconMode(1), QIcon::Selected);
  EXPECT_EQ(StateToIconMode(3), QIcon::Disabled);
  EXPECT_EQ(StateToIconMode(0), QIcon::Normal);
  EXPECT_EQ(StateToIconMode(2), QIcon::Normal);
}

}  // namespace

namespace {

// The themed-pixmap form: the variant chooses the picture, the scale the double-size one.
TEST_F(ImagesTest, ThemedPixmapsByVariantAndScale) {
  res_.plugin[17700] = Png(4, 4, Qt::white);
  res_.plugin[18700] = Png(4, 4, Qt::black);
  res_.plugin[22700] = Png(8, 8, Qt::red);
  res_.plugin[16700] = Png(4, 4, Qt::green);
  struct Case {
    int variant;
    double scale;
    QColor colour;
    double ratio;
  };
  // In the last case the light picture 17700 exists, yet scale 2.0 does not use it: the lookup
  // ends at 16700, whose ratio is 1.0.
  const Case cases[] = {
      {kThemeLight, 1.0, Qt::white, 1.0},
      {kThemeDark, 1.0, Qt::black, 1.0},
      {kThemeDark, 2.0, Qt::red, 2.0},
      {kThemeLight, 2.0, Qt::green, 1.0},  // no double-size light picture: the base number's
  };
  for (const Case& c : cases) {
    QPixmap p;
    ASSERT_TRUE(QXADM_GetThemedPixmap(p, 16700, c.scale, c.variant)) << c.variant << " " << c.scale;
    EXPECT_EQ(QColor(p.toImage().pixel(0, 0)), c.colour) << c.variant << " " << c.scale;
    EXPECT_DOUBLE_EQ(p.devicePixelRatio(), c.ratio);
  }
  // Starts non-null so that the check proves the failed call cleared it.
  QPixmap none(3, 3);
  EXPECT_FALSE(QXADM_GetThemedPixmap(none, 16701, 1.0, kThemeLight));
  EXPECT_TRUE(none.isNull()) << "a number without a picture gives an empty pixmap";
}

}  // namespace

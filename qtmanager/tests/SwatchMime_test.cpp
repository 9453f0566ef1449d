#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "QXADMQtManager/QtManager.h"
#include "test_support.h"

using QXADMQtManager::QtAIMimeSupports;
using QXADMQtManager::QtManager;

namespace {

struct FormatCase {
  const char* name;
  const char* format;
  bool swatch;
};

class SwatchClipboard : public ::testing::TestWithParam<FormatCase> {
 protected:
  void SetUp() override { QtManager::IncreaseDialogCount(); }
  void TearDown() override { QtManager::DecreaseDialogCount(); }
};

TEST_P(SwatchClipboard, FormatRoundTripsThroughTheClipboard) {
  const FormatCase& c = GetParam();
  const QByteArray payload("\x01\x02swatch-bytes\x00\xff", 16);
  auto* data = new QMimeData();
  data->setData(QString::fromLatin1(c.format), payload);
  QGuiApplication::clipboard()->setMimeData(data);

  const QMimeData* back = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(QtAIMimeSupports::IsSwatchMime(back), c.swatch);
  EXPECT_EQ(back->data(QString::fromLatin1(c.format)), payload);
  QGuiApplication::clipboard()->clear();
}

INSTANTIATE_TEST_SUITE_P(Formats, SwatchClipboard,
                         ::testing::Values(FormatCase{"Exact", "Adobe Illustrator Swatch", true},
                                           FormatCase{"LongerName", "Adobe Illustrator Swatch List", true},
                                           FormatCase{"OtherCase", "adobe illustrator swatch", false},
                                           FormatCase{"Text", "text/plain", false},
                                           FormatCase{"Prefix", "Adobe Illustrator Swat", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SwatchMime, NullAndEmptyDataAreNoSwatches) {
  EXPECT_FALSE(QtAIMimeSupports::IsSwatchMime(nullptr));
  QMimeData empty;
  EXPECT_FALSE(QtAIMimeSupports::IsSwatchMime(&empty));
}

}  // namespace

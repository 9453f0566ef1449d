// The host's swatch clipboard and drag format, made visible to plug-in widgets as the MIME type
// "Adobe Illustrator Swatch". On Linux clipboard formats are MIME type names already, so the
// converter works on format names: a format whose name begins with the swatch name (exactly, in
// letter case too) is the swatch format. The swatch data itself is never converted.
#include <QMimeData>
#include <QStringList>
#include <QVariant>

#include "Internal.h"
#include "QXADMQtManager/QtManager.h"

namespace QXADMQtManager {

class QWinSwatchMime {
 public:
  static const QString& SwatchMimeName() {
    static const QString name = QStringLiteral("Adobe Illustrator Swatch");
    return name;
  }

  static bool MatchesSwatchFormat(const QString& formatName) {
    return formatName.startsWith(SwatchMimeName(), Qt::CaseSensitive);
  }

  bool canConvertFromMime(const QString& format, const QMimeData*) const { return MatchesSwatchFormat(format); }
  bool convertFromMime(const QString&, const QMimeData*, QByteArray* medium) const {
    if (medium != nullptr) {
      medium->clear();
    }
    return true;
  }
  QStringList formatsForMime(const QString&, const QMimeData*) const { return {}; }
  bool canConvertToMime(const QString& mimeType, const QMimeData*) const { return mimeType == SwatchMimeName(); }
  QVariant convertToMime(const QString&, const QMimeData*, QVariant::Type) const { return QVariant(); }
  QString mimeForFormat(const QString& format) const {
    return MatchesSwatchFormat(format) ? SwatchMimeName() : QString();
  }
};

namespace {

// Holds the one converter of the current application object.
struct SwatchMimeRegistration {
  QWinSwatchMime converter;
};

SwatchMimeRegistration* g_registration = nullptr;

}  // namespace

namespace detail {

void CreateSwatchMimeRegistration() {
  if (g_registration == nullptr) {
    g_registration = new SwatchMimeRegistration();
  }
}

void DeleteSwatchMimeRegistration() {
  delete g_registration;
  g_registration = nullptr;
}

}  // namespace detail

bool QtAIMimeSupports::IsSwatchMime(const QMimeData* data) {
  if (data == nullptr) {
    return false;
  }
  if (data->hasFormat(QWinSwatchMime::SwatchMimeName())) {
    return true;
  }
  // A format registered under a longer name that begins with the swatch name is the same
  // format (the converter maps it to the swatch MIME type).
  const QWinSwatchMime converter;
  for (const QString& format : data->formats()) {
    if (!converter.mimeForFormat(format).isEmpty()) {
      return true;
    }
  }
  return false;
}

}  // namespace QXADMQtManager

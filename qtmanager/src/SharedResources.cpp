// Built-in icons and the owners of icons that depend on the host's brightness.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <map>

#include "Internal.h"
#include "QXADMQtManager/QtManager.h"

namespace QXADMQtManager {

namespace {

std::map<void*, SharedResources::DynamicIconCallback>& DynamicIconRegistry() {
  static std::map<void*, SharedResources::DynamicIconCallback> registry;
  return registry;
}

// The library's own icons, drawn at their design size: the check mark of check boxes (16082)
// and the resize gripper of size grips (16087). Light icons are dark grey, dark ones light.
QByteArray EmbeddedPng(uint32_t id, uint32_t flags) {
  const bool dark = (flags & SharedResources::ResourceFlagDark) != 0;
  const int scale = (flags & SharedResources::ResourceFlagDouble) != 0 ? 2 : 1;
  const QColor ink = dark ? QColor(0xd6, 0xd6, 0xd6) : QColor(0x32, 0x32, 0x32);
  QImage image;
  if (id == 16082) {
    image = QImage(10 * scale, 10 * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(1.5, 5.0);
    path.lineTo(4.0, 7.5);
    path.lineTo(8.5, 2.0);
    p.drawPath(path);
  } else if (id == 16087) {
    image = QImage(10 * scale, 10 * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(scale, scale);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j <= i; ++j) {
        p.fillRect(QRect(8 - 3 * j, 2 + 3 * i, 2, 2), ink);
      }
    }
  } else {
    return QByteArray();
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

uint32_t LoadEmbedded(uint32_t id, uint32_t flags, void** data) {
  const QByteArray png = EmbeddedPng(id, flags);
  if (png.isEmpty()) {
    return 0;
  }
  void* copy = std::malloc(static_cast<size_t>(png.size()));
  if (copy == nullptr) {
    return 0;
  }
  std::memcpy(copy, png.constData(), static_cast<size_t>(png.size()));
  *data = copy;
  return static_cast<uint32_t>(png.size());
}

}  // namespace

namespace detail {

void RegisterIconResources() {}
void UnregisterIconResources() {}

void RefreshDynamicIcons(bool dark) {
  (void)dark;
  // Copy first: a callback must not change the registry, but a copy keeps us safe if it does.
  const auto owners = DynamicIconRegistry();
  for (const auto& [owner, callback] : owners) {
    if (callback != nullptr) {
      callback(owner);
    }
  }
  if (qApp == nullptr) {
    return;
  }
  for (QWidget* w : QApplication::allWidgets()) {
    QEvent event(static_cast<QEvent::Type>(ThemeFlipEventType));
    QCoreApplication::sendEvent(w, &event);
  }
}

}  // namespace detail

uint32_t SharedResources::GetBuiltinResource(uint32_t id, uint32_t* flags, void** data) {
  if (flags == nullptr || data == nullptr) {
    return 0;
  }
  uint32_t tried = *flags;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (const uint32_t size = LoadEmbedded(id, tried, data); size != 0) {
      *flags = tried | ResourceFlagEmbedded;
      return size;
    }
    if ((tried & ResourceFlagDouble) != 0) {
      tried &= ~static_cast<uint32_t>(ResourceFlagDouble);
    } else if ((tried & ResourceFlagDark) != 0) {
      tried &= ~static_cast<uint32_t>(ResourceFlagDark);
    } else {
      break;
    }
  }
  return 0;
}

bool SharedResources::AddBuiltinIcon(QIcon& icon, uint32_t id, QWidget* widget, QIcon::Mode mode,
                                     QIcon::State state) {
  uint32_t flags = QtManager::IsInDarkMode(widget) ? uint32_t{ResourceFlagDark} : 0u;
  void* data = nullptr;
  const uint32_t size = GetBuiltinResource(id, &flags, &data);
  if (size == 0) {
    return false;
  }
  QPixmap pixmap;
  pixmap.loadFromData(static_cast<const uchar*>(data), size);
  std::free(data);
  if (pixmap.isNull()) {
    return false;
  }
  icon.addPixmap(pixmap, mode, state);
  if (qApp != nullptr && qApp->devicePixelRatio() > 1) {
    flags |= ResourceFlagDouble;
    data = nullptr;
    if (const uint32_t s2 = GetBuiltinResource(id, &flags, &data); s2 != 0) {
      QPixmap large;
      large.loadFromData(static_cast<const uchar*>(data), s2);
      std::free(data);
      if (!large.isNull()) {
        large.setDevicePixelRatio(2);
        icon.addPixmap(large, mode, state);
      }
    }
  }
  return true;
}

QIcon SharedResources::GetBuiltinIcon(uint32_t id, QWidget* widget) {
  QIcon icon;
  AddBuiltinIcon(icon, id, widget, QIcon::Normal, QIcon::Off);
  return icon;
}

QPixmap SharedResources::GetBuiltinPixmap(uint32_t id, QWidget* widget) {
  uint32_t flags = QtManager::IsInDarkMode(widget) ? uint32_t{ResourceFlagDark} : 0u;
  void* data = nullptr;
  QPixmap pixmap;
  if (const uint32_t size = GetBuiltinResource(id, &flags, &data); size != 0) {
    pixmap.loadFromData(static_cast<const uchar*>(data), size);
    std::free(data);
  }
  return pixmap;
}

void SharedResources::RegisterDynamicIcon(void* owner, DynamicIconCallback callback) {
  DynamicIconRegistry()[owner] = callback;
}

void SharedResources::UnregisterDynamicIcon(void* owner) { DynamicIconRegistry().erase(owner); }

}  // namespace QXADMQtManager

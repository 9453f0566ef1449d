// Resource pictures, theme-following icons, image handles and PNG pictures.
#include "qxadm/qxadm_images.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmapCache>
#include <QStyle>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "QXADMQtManager/QtManager.h"
#include "qxadm/qxadm_dialog.h"
#include "zrw_utilities.h"

namespace qQXADM {

namespace {

using QXADMQtManager::QtManager;
using QXADMQtManager::SharedResources;

// Pictures are small interface images; a resource larger than this is not a picture of ours.
constexpr size_t kMaxPictureBytes = 16u << 20;
// Pixmaps up to this many pixels are kept in QPixmapCache.
constexpr long long kMaxCachedPixels = 0x4000;

size_t PluginResource(int id, void** out) {
  return ZRW_LoadPNGResource(static_cast<SPPluginRef>(QXADM_Dialog::GetPluginRef()), id, out);
}

uint32_t BuiltinResource(uint32_t id, uint32_t* flags, void** out) {
  return SharedResources::GetBuiltinResource(id, flags, out);
}

// One shared table for all lookups here; SetPictureSources replaces its functions.
internal::PictureSources& Sources() {
  static internal::PictureSources sources{&PluginResource, &BuiltinResource};
  return sources;
}

// Variant id → QPixmapCache key; an invalid key records a variant that failed to load.
// A failed variant is remembered as failed; a loaded one by its QPixmapCache key, which turns
// invalid when Qt's cache drops the pixmap (eviction, or the cache cleared with the
// application): the picture is then loaded again, not taken for missing.
struct CacheEntry {
  bool failed = false;
  QPixmapCache::Key key;
};
std::map<int, CacheEntry>& CacheMap() {
  // Allocated once and not deleted, so the map stays usable while static objects are being
  // destroyed.
  static auto* map = new std::map<int, CacheEntry>();
  return *map;
}

bool IsBuiltinRange(int id) { return (id >= 16000 && id <= 16099) || (id >= 16800 && id <= 16899); }
// Covers both built-in ranges, so each built-in picture is also a themed one.
bool IsThemed(int id) { return id >= 16000 && id <= 16999; }

bool DarkFor(int theme) {
  if (theme == kThemeLight) return false;
  if (theme == kThemeDark) return true;
  // A theme value that is none of the named ones falls through to here and acts as the current
  // theme.
  const bool dark = QtManager::IsInDarkMode(nullptr);
  return theme == kThemeOpposite ? !dark : dark;
}

// Loads the plug-in resource into bytes; false when missing or unreasonably large.
bool LoadPlugin(int id, void** data, size_t* size) {
  *data = nullptr;
  *size = 0;
  if (id < 0 || !Sources().plugin) return false;
  void* block = nullptr;
  const size_t n = Sources().plugin(id, &block);
  // The block is freed here on failure, so callers own memory only after a true result and then
  // release it with std::free.
  if (n == 0 || !block || n > kMaxPictureBytes) {
    std::free(block);
    return false;
  }
  *data = block;
  *size = n;
  return true;
}

QPixmap RecordFailure(int variant) {
  // Later lookups of this key answer a null pixmap at once, without asking the sources again,
  // until SetPictureSources clears the map.
  CacheMap()[variant] = CacheEntry{true, QPixmapCache::Key()};
  return QPixmap();
}

// The weights add up to 32, so the result stays within 0 to 255. Pure green gives 16 * 255 / 32 =
// 127 and so still counts as dark against the threshold of 128; pure red gives 87.
int GreyOf(const QColor& c) { return (11 * c.red() + 16 * c.green() + 5 * c.blue()) / 32; }

// Selected items show the opposite theme's picture when the highlight text and the base
// colour are both light or both dark.
void AdaptToPalette(QXADM_Icon* icon) {
  QWidget* w = icon->widget.data();
  if (!w || icon->resourceId == 0) return;
  // The style may change the palette when it polishes the widget, so the colours are read after
  // that.
  w->ensurePolished();
  const QPalette& p = w->palette();
  const int a = GreyOf(p.color(QPalette::Active, QPalette::HighlightedText));
  const int b = GreyOf(p.color(QPalette::Active, QPalette::Base));
  // White highlighted text (255) on a white base (255) falls on the same side and adds the
  // opposite picture; white text with a base of grey 30 does not.
  if ((a < 128) == (b < 128))
    AddResourcePixmaps(icon->icon, icon->resourceId, kThemeOpposite, QIcon::Selected, QIcon::Off);
}

void ThemeChanged(void* owner) {
  auto* icon = static_cast<QXADM_Icon*>(owner);
  // A resource id of 0 marks an icon with no resource to reload, such as one that went through
  // ResizeIcon.
  if (!icon || icon->resourceId == 0) return;
  QIcon fresh;
  // Loading goes into a separate icon, so a failed load leaves the old pictures in place.
  if (!AddResourcePixmaps(fresh, icon->resourceId, kThemeCurrent, QIcon::Normal, QIcon::Off)) return;
  icon->icon = fresh;
  // The fresh icon holds Normal pictures only, so the picture for selected items has to be added
  // again.
  AdaptToPalette(icon);
}

// Runs with Qt::AA_UseHighDpiPixmaps off so that icons answer pixmaps in device pixels.
class HighDpiPixmapsOff {
 public:
  HighDpiPixmapsOff() : was_(QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps)) {
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, false);
  }
  ~HighDpiPixmapsOff() { QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, was_); }
  HighDpiPixmapsOff(const HighDpiPixmapsOff&) = delete;
  HighDpiPixmapsOff& operator=(const HighDpiPixmapsOff&) = delete;

 private:
  bool was_;
};

}  // namespace

QIcon::Mode StateToIconMode(int state) {
  if (state == 1) return QIcon::Selected;
  if (state == 3) return QIcon::Disabled;
  return QIcon::Normal;
}

namespace {

// Cache keys of the plug-in-only lookup, apart from those of the lookup that may answer with a
// built-in picture for the same variant.
constexpr int kPluginOnlyKey = 0x20000000;

QPixmap ResourcePixmap(int id, double ratio, int theme, bool builtins) {
  const bool dark = DarkFor(theme);
  const bool hires = ratio > 1.0;
  // Themed ids move by 1000 for light or 2000 for dark, and high resolution adds 4000. Id 16005
  // becomes 17005 in light at ratio 1.0 and 22005 in dark at 2.0; an unthemed id 500 stays 500 or
  // becomes 4500.
  int variant = IsThemed(id) ? id + (dark ? 2000 : 1000) : id;
  if (hires) variant += 4000;
  // Within the built-in ranges the two kinds of lookup can give different pictures, so they need
  // separate keys. Outside them both end in the same plug-in resource and share one entry.
  const int key = builtins || !IsBuiltinRange(id) ? variant : variant + kPluginOnlyKey;

  auto& map = CacheMap();
  if (auto it = map.find(key); it != map.end()) {
    if (it->second.failed) return QPixmap();
    QPixmap cached;
    if (QPixmapCache::find(it->second.key, &cached)) return cached;
    // The entry was good but Qt has dropped the pixmap; it is removed and the picture loaded again
    // below.
    map.erase(it);
  }

  void* data = nullptr;
  size_t size = 0;
  double r = ratio;
  if (builtins && IsBuiltinRange(id) && Sources().builtin) {
    // Built-in pictures are asked for by the plain id, with theme and resolution in the flags: bit
    // 0 for dark, bit 1 for high resolution.
    uint32_t flags = (dark ? 1u : 0u) | (hires ? 2u : 0u);
    void* block = nullptr;
    const uint32_t n = Sources().builtin(static_cast<uint32_t>(id), &flags, &block);
    if (n > 0 && block && n <= kMaxPictureBytes) {
      data = block;
      size = n;
    } else {
      // An empty or oversized answer is released, and the search goes on in the plug-in's
      // resources.
      std::free(block);
    }
  }
  // Tries the exact variant, then the unthemed high-resolution picture, then the plain id. For
  // 16005 in dark at ratio 2.0 that is 22005, 20005, 16005. The middle step is skipped when it
  // would repeat the first, as for an unthemed id.
  if (!data && !LoadPlugin(variant, &data, &size) && variant != id) {
    if (!(hires && id + 4000 != variant && LoadPlugin(id + 4000, &data, &size))) {
      // The plain picture has one pixel per logical unit; keeping a ratio of 2.0 would draw it at
      // half its size.
      if (LoadPlugin(id, &data, &size)) r = 1.0;
    }
  }
  if (!data) return RecordFailure(key);

  QPixmap pixmap;
  const bool decoded = pixmap.loadFromData(static_cast<const uchar*>(data), static_cast<uint>(size), "PNG");
  // The pixmap holds its own decoded copy, so the block can go whether or not decoding worked.
  std::free(data);
  if (!decoded || pixmap.isNull()) return RecordFailure(key);
  pixmap.setDevicePixelRatio(r);
  // A picture of 128 by 128 is exactly 16384 pixels and is still cached; one of 129 by 128 is not
  // and is decoded anew on each request. The product is computed as long long so that it cannot
  // overflow int.
  if (static_cast<long long>(pixmap.width()) * pixmap.height() <= kMaxCachedPixels)
    map[key] = CacheEntry{false, QPixmapCache::insert(pixmap)};
  return pixmap;
}

}  // namespace

QPixmap GetResourcePixmap(int id, double ratio, int theme) { return ResourcePixmap(id, ratio, theme, true); }

// Looks in the plug-in's resources alone, even for ids in the built-in ranges. The picture at
// ratio 1.0 is required, while a missing high-resolution one is tolerated.
QIcon GetPluginResourceIcon(int id) {
  QIcon icon;
  const QPixmap base = ResourcePixmap(id, 1.0, kThemeCurrent, false);
  if (base.isNull()) return icon;
  icon.addPixmap(base, QIcon::Normal, QIcon::Off);
  const double appRatio = ApplicationPixelRatio();
  if (appRatio > 1.0) {
    const QPixmap hires = ResourcePixmap(id, appRatio, kThemeCurrent, false);
    if (!hires.isNull()) icon.addPixmap(hires, QIcon::Normal, QIcon::Off);
  }
  return icon;
}

bool QXADM_GetThemedPixmap(QPixmap& out, int pictureId, double scale, int variant) {
  // The output is overwritten on failure too, with a null pixmap.
  out = GetResourcePixmap(pictureId, scale, variant);
  return !out.isNull();
}

// On false the icon is unchanged. The high-resolution picture is an extra that is added when the
// application's ratio is above 1.0, and its absence is no failure.
bool AddResourcePixmaps(QIcon& icon, int id, int theme, QIcon::Mode mode, QIcon::State state) {
  const QPixmap base = GetResourcePixmap(id, 1.0, theme);
  if (base.isNull()) return false;
  icon.addPixmap(base, mode, state);
  const double appRatio = ApplicationPixelRatio();
  if (appRatio > 1.0) {
    const QPixmap hires = GetResourcePixmap(id, appRatio, theme);
    if (!hires.isNull()) icon.addPixmap(hires, mode, state);
  }
  return true;
}

QIcon GetResourceIcon(int id) {
  QIcon icon;
  AddResourcePixmaps(icon, id, kThemeCurrent, QIcon::Normal, QIcon::Off);
  return icon;
}

// Reads the resource under exactly this id, with no theme or resolution variants and no built-in
// pictures. After a non-zero result the caller releases the block with std::free.
size_t LoadResourceData(int id, void** out) {
  if (!out) return 0;
  size_t size = 0;
  return LoadPlugin(id, out, &size) ? size : 0;
}

// ------------------------------------------------------------------ icons

QXADM_Icon* CreateResourceIcon(int id, QXADM_Item* item) {
  QIcon qicon;
  if (!AddResourcePixmaps(qicon, id, kThemeCurrent, QIcon::Normal, QIcon::Off)) return nullptr;
  auto* icon = new QXADM_Icon();
  icon->icon = qicon;
  const QList<QSize> sizes = qicon.availableSizes(QIcon::Normal, QIcon::Off);
  if (!sizes.isEmpty()) {
    icon->width = sizes.first().width();
    icon->height = sizes.first().height();
  }
  // Keeping the id is what lets ThemeChanged reload the picture in the other theme.
  icon->resourceId = id;
  icon->widget = item ? item->GetWidget() : nullptr;
  AdaptToPalette(icon);
  // Registration comes last, when the icon is completely filled in. From here on it must be
  // released through DestroyIcon, which takes it off the list.
  SharedResources::RegisterDynamicIcon(icon, &ThemeChanged);
  return icon;
}

QXADM_Icon* CreateFileIcon(const char* utf8Path) {
  if (!utf8Path) return nullptr;
  QPixmap pixmap;
  if (!pixmap.load(QString::fromUtf8(utf8Path), "png") || pixmap.isNull()) return nullptr;
  auto* icon = new QXADM_Icon();
  icon->icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
  icon->width = pixmap.width();
  icon->height = pixmap.height();
  SharedResources::RegisterDynamicIcon(icon, &ThemeChanged);
  return icon;
}

void DestroyIcon(QXADM_Icon* icon) {
  if (!icon) return;
  // Must come before the delete, or a theme change could call ThemeChanged with a dangling
  // pointer.
  SharedResources::UnregisterDynamicIcon(icon);
  delete icon;
}

int GetIconWidth(const QXADM_Icon* icon) { return icon ? icon->width : 0; }
int GetIconHeight(const QXADM_Icon* icon) { return icon ? icon->height : 0; }
QIcon GetIconQIcon(const QXADM_Icon* icon) { return icon ? icon->icon : QIcon(); }

QPixmap GetIconPixmap(const QXADM_Icon* icon, double ratio, int state) {
  if (!icon) return QPixmap();
  // The stored size is multiplied to get device pixels: a 16 by 16 icon at ratio 1.5 asks for 24
  // by 24.
  const QSize size(qRound(icon->width * ratio), qRound(icon->height * ratio));
  // Has to live until the pixmap is made; with the attribute on, Qt would multiply the size by the
  // application's ratio a second time.
  const HighDpiPixmapsOff deviceSized;
  return icon->icon.pixmap(size, StateToIconMode(state), QIcon::Off);
}

void ResizeIcon(QXADM_Icon* icon, int width, int height, bool keepAspect) {
  if (!icon || width <= 0 || height <= 0) return;
  QPixmap p = icon->icon.pixmap(QSize(width, height), QIcon::Normal, QIcon::Off);
  // QIcon may answer smaller than asked but does not enlarge, so the rest is done by scaling. With
  // the aspect kept, a 16 by 32 picture put into 32 by 32 stays 16 by 32.
  if (p.size() != QSize(width, height))
    p = p.scaled(width, height, keepAspect ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  icon->icon = QIcon(p);
  // Takes the size actually reached, which can be below the requested one when the aspect is kept.
  icon->width = p.width();
  icon->height = p.height();
  // Cuts the tie to the resource, so a theme change does not replace the resized picture with one
  // of the original size.
  icon->resourceId = 0;
  icon->widget = nullptr;
}

// ------------------------------------------------------------------ images

QXADM_Image* CreateImage(int width, int height) {
  auto* handle = new QXADM_Image();
  // Negative sizes become 0, and a zero side gives a null QImage inside a valid handle. QImage
  // leaves the pixels uninitialised, so they need to be set before they are read.
  handle->image = new QImage(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32);
  return handle;
}

QXADM_Image* CreateResourceImage(int id) {
  auto* handle = new QXADM_Image();
  // A missing picture still gives a handle, holding a null QImage, so a non-null result does not
  // prove that loading worked.
  handle->image = new QImage(GetResourcePixmap(id, 1.0, kThemeCurrent).toImage());
  return handle;
}

// The handle owns its QImage, so a pointer obtained from GetImageQImage is no longer valid after
// this.
void DestroyImage(QXADM_Image* image) {
  if (!image) return;
  delete image->image;
  delete image;
}

void SetImagePixel(QXADM_Image* image, const QXADM_Point& p, const QXADM_RGBColor& c) {
  if (!image || !image->image || !image->image->valid(p.x, p.y)) return;
  // Channels go from 16 to 8 bits by dropping the low byte, so 0x80FF is stored as 0x80, and the
  // pixel becomes fully opaque.
  image->image->setPixel(p.x, p.y, qRgba(c.red >> 8, c.green >> 8, c.blue >> 8, 255));
}

QXADM_RGBColor GetImagePixel(const QXADM_Image* image, const QXADM_Point& p) {
  if (!image || !image->image || !image->image->valid(p.x, p.y)) return {};
  const QRgb v = image->image->pixel(p.x, p.y);
  // Multiplying by 257 repeats the byte in both halves: 255 becomes 65535 and 128 becomes 0x8080.
  // SetImagePixel shifts these back to the same bytes.
  return {static_cast<uint16_t>(qRed(v) * 257), static_cast<uint16_t>(qGreen(v) * 257),
          static_cast<uint16_t>(qBlue(v) * 257)};
}

QImage* GetImageQImage(QXADM_Image* image) { return image ? image->image : nullptr; }

// ------------------------------------------------------------------ PNG pictures

bool LoadPNGPicture(QXADM_PNGPicture& picture, const void* data, size_t length) {
  // The upper limit also keeps the length within int for the cast below.
  if (!data || length == 0 || length > kMaxPictureBytes) return false;
  QImage decoded;
  if (!decoded.loadFromData(static_cast<const uchar*>(data), static_cast<int>(length), "PNG") || decoded.isNull())
    return false;
  // Decoding served to check the data and get the size; what is kept is a copy of the encoded PNG
  // bytes. The picture is first written here, so a failed load leaves it as it was.
  const auto* bytes = static_cast<const unsigned char*>(data);
  picture.bytes.assign(bytes, bytes + length);
  picture.width = decoded.width();
  picture.height = decoded.height();
  return true;
}

bool LoadResourcePicture(int id, QXADM_PNGPicture& picture) {
  void* data = nullptr;
  const size_t size = LoadResourceData(id, &data);
  if (size == 0) return false;
  const bool ok = LoadPNGPicture(picture, data, size);
  // LoadPNGPicture has made its own copy, so the block is released on success and on failure
  // alike.
  std::free(data);
  return ok;
}

// ------------------------------------------------------------------ resolution

double ApplicationPixelRatio() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // Without a QGuiApplication the ratio is taken as 1.0, so the icon functions then skip the
  // high-resolution pictures.
  return app ? app->devicePixelRatio() : 1.0;
}

bool IsHighDPI() { return ApplicationPixelRatio() > 1.0; }

// The cast cuts off fractions: 33 pixels at ratio 2.0 give 16.
int LogicalWidth(const QPixmap& p) { return static_cast<int>(p.width() / p.devicePixelRatio()); }
int LogicalHeight(const QPixmap& p) { return static_cast<int>(p.height() / p.devicePixelRatio()); }
int LogicalWidth(const QImage& i) { return static_cast<int>(i.width() / i.devicePixelRatio()); }
int LogicalHeight(const QImage& i) { return static_cast<int>(i.height() / i.devicePixelRatio()); }

namespace internal {

// A null function selects the default source again. Remembered pictures and failures came from the
// earlier sources, so both caches are emptied; QPixmapCache is shared by the whole application, so
// other users' pixmaps go too.
void SetPictureSources(const PictureSources& sources) {
  Sources().plugin = sources.plugin ? sources.plugin : &PluginResource;
  Sources().builtin = sources.builtin ? sources.builtin : &BuiltinResource;
  CacheMap().clear();
  QPixmapCache::clear();
}

// Takes the shifted id, such as 17005 for 16005 in light, not the plain one. True means an entry
// exists, though Qt may have dropped its pixmap since; on false the flag is not written.
bool IsPictureCached(int variantId, bool* negative) {
  auto it = CacheMap().find(variantId);
  if (it == CacheMap().end()) return false;
  if (negative) *negative = it->second.failed;
  return true;
}

}  // namespace internal

}  // namespace qQXADM

// Pictures of the kit: numbered PNG resources as pixmaps for the host theme and the screen
// resolution (with a process-wide cache), icons that follow theme changes, image handles with
// 16-bit colour access, and raw PNG pictures.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qxadm/qxadm_item.h"

namespace qQXADM {

// 16-bit components; the 8-bit value is the high byte, and 8 bits become 16 by × 257.
struct QXADM_RGBColor {
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;
  bool operator==(const QXADM_RGBColor&) const = default;
};

// Theme choice of a picture request.
enum : int {
  kThemeCurrent = 0,
  kThemeOpposite = 1,
  kThemeLight = 2,
  kThemeDark = 3,
};

// Drawing state of an item: 0 normal, 1 selected, 3 disabled.
QIcon::Mode StateToIconMode(int state);

// The pixmap of a resource for the theme at the device pixel ratio; null when none loads.
// Missing variants are remembered for the life of the process.
QPixmap GetResourcePixmap(int id, double ratio, int theme);
// The same as GetResourcePixmap into a pixmap the caller gives: the picture's number, the scale
// factor (above 1 asks for the double-size picture) and the theme variant (kTheme...); false,
// with an empty pixmap, when the number has no picture.
bool QXADM_GetThemedPixmap(QPixmap& out, int pictureId, double scale, int variant);
// Adds the resource's pixmaps (ratio 1 and, on high-resolution screens, the application's
// ratio) for the mode and state; false when the base pixmap does not load.
bool AddResourcePixmaps(QIcon& icon, int id, int theme, QIcon::Mode mode, QIcon::State state);
// The current theme's icon of a resource (mode Normal, state Off); empty when missing.
QIcon GetResourceIcon(int id);
// The same from the plug-in's own pictures only: the numbers 16000 to 16099 and 16800 to 16899
// are not taken from the widget manager's built-in pictures (the picture labels' lookup).
QIcon GetPluginResourceIcon(int id);
// The resource's bytes in a malloc block the caller frees with free; 0 when missing.
size_t LoadResourceData(int id, void** out);

// An icon that follows the host theme.
struct QXADM_Icon {
  QIcon icon;
  int32_t width = 0;
  int32_t height = 0;
  int32_t resourceId = 0;
  QPointer<QWidget> widget;
};

QXADM_Icon* CreateResourceIcon(int id, QXADM_Item* item);
QXADM_Icon* CreateFileIcon(const char* utf8Path);
void DestroyIcon(QXADM_Icon* icon);
int GetIconWidth(const QXADM_Icon* icon);
int GetIconHeight(const QXADM_Icon* icon);
QIcon GetIconQIcon(const QXADM_Icon* icon);
QPixmap GetIconPixmap(const QXADM_Icon* icon, double ratio, int state);
void ResizeIcon(QXADM_Icon* icon, int width, int height, bool keepAspect);

// A handle that owns one image.
struct QXADM_Image {
  QImage* image = nullptr;
};

QXADM_Image* CreateImage(int width, int height);
QXADM_Image* CreateResourceImage(int id);
void DestroyImage(QXADM_Image* image);
void SetImagePixel(QXADM_Image* image, const QXADM_Point& p, const QXADM_RGBColor& c);
QXADM_RGBColor GetImagePixel(const QXADM_Image* image, const QXADM_Point& p);
QImage* GetImageQImage(QXADM_Image* image);

// The raw bytes of a PNG picture with its decoded size.
struct QXADM_PNGPicture {
  std::vector<unsigned char> bytes;
  int32_t width = 0;
  int32_t height = 0;
  const unsigned char* Data() const { return bytes.data(); }
  size_t Size() const { return bytes.size(); }
};

bool LoadPNGPicture(QXADM_PNGPicture& picture, const void* data, size_t length);
bool LoadResourcePicture(int id, QXADM_PNGPicture& picture);

double ApplicationPixelRatio();
bool IsHighDPI();
int LogicalWidth(const QPixmap& p);
int LogicalHeight(const QPixmap& p);
int LogicalWidth(const QImage& i);
int LogicalHeight(const QImage& i);

namespace internal {
// Where pictures come from; tests put their own sources here. The plug-in's resources
// (malloc block or 0), and the widget manager's built-in resources (flags: 1 dark, 2 double).
struct PictureSources {
  size_t (*plugin)(int id, void** out) = nullptr;
  uint32_t (*builtin)(uint32_t id, uint32_t* flags, void** out) = nullptr;
};
// Replaces the sources (null members restore the defaults) and empties the cache.
void SetPictureSources(const PictureSources& sources);
// Whether the cache holds an entry (positive or negative) for the variant id.
bool IsPictureCached(int variantId, bool* negative);
}  // namespace internal

}  // namespace qQXADM

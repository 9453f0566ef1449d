// Font ids and picture resources of the kit.
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPixmap>

#include <cstdlib>

#include "QXADMQtManager/QtManager.h"
#include "qxadm/qxadm_dialog.h"
#include "qxadm/qxadm_style.h"
#include "zrw_utilities.h"

namespace qQXADM {

void ApplyFontId(int fontId, QFont& font) {
  struct Entry {
    int pixels;
    bool bold;
    bool italic;
    bool mono;
  };
  static constexpr Entry kTable[14] = {
      {0, false, false, false}, {12, false, false, false}, {10, false, false, false},
      {12, false, true, false}, {10, false, true, false},  {12, true, false, false},
      {10, true, false, false}, {12, true, true, false},   {10, true, true, false},
      {12, false, false, true}, {12, false, true, true},   {12, true, false, true},
      {12, true, true, true},   {11, false, false, false}};
  if (fontId < 1 || fontId > 13) {
    font = QApplication::font();
    return;
  }
  const Entry& e = kTable[fontId];
  font.setPixelSize(e.pixels);
  font.setWeight(e.bold ? QFont::Bold : QFont::Normal);
  font.setItalic(e.italic);
  if (e.mono) {
    font.setFamily(QStringLiteral("Consolas,Lucida Console,Courier New"));
    // None of those families is usually installed on Linux: the style hint lets fontconfig
    // pick the system's fixed-pitch font instead.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
  }
}

namespace {

bool IsBuiltinId(int id) { return (id >= 16000 && id <= 16099) || (id >= 16800 && id <= 16899); }

// The resource id of the variant for the theme: themed ids (16000 to 16999) have a light
// variant at + 1000 and a dark one at + 2000.
int ThemedId(int id, QWidget* widget) {
  if (id < 16000 || id > 16999) return id;
  return id + (QXADMQtManager::QtManager::IsInDarkMode(widget) ? 2000 : 1000);
}

QPixmap LoadPixmap(int id) {
  void* data = nullptr;
  const size_t size = ZRW_LoadPNGResource(static_cast<SPPluginRef>(QXADM_Dialog::GetPluginRef()), id, &data);
  QPixmap pixmap;
  if (size > 1 && data) pixmap.loadFromData(static_cast<const uchar*>(data), static_cast<uint>(size), "PNG");
  std::free(data);
  return pixmap;
}

}  // namespace

bool AddResourcePixmaps(QIcon& icon, int id, QWidget* widget, int mode, int state) {
  if (id <= 0) return false;
  const auto m = static_cast<QIcon::Mode>(mode);
  const auto s = static_cast<QIcon::State>(state);
  if (IsBuiltinId(id) &&
      QXADMQtManager::SharedResources::AddBuiltinIcon(icon, static_cast<uint32_t>(id), widget, m, s))
    return true;
  const int themed = ThemedId(id, widget);
  QPixmap pixmap = LoadPixmap(themed);
  if (pixmap.isNull() && themed != id) pixmap = LoadPixmap(id);
  if (pixmap.isNull()) return false;
  icon.addPixmap(pixmap, m, s);
  const QPixmap hires = LoadPixmap(themed + 4000);
  if (!hires.isNull()) {
    QPixmap h = hires;
    h.setDevicePixelRatio(2.0);
    icon.addPixmap(h, m, s);
  }
  return true;
}

QIcon GetResourceIcon(int id, QWidget* widget) {
  QIcon icon;
  AddResourcePixmaps(icon, id, widget, QIcon::Normal, QIcon::Off);
  return icon;
}

}  // namespace qQXADM

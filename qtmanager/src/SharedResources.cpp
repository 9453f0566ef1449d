// Built-in icons and the owners of icons that depend on the host's brightness.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Internal.h"
#include "QXADMQtManager/QtManager.h"

namespace QXADMQtManager {

namespace {

// Decides in LoadHostResource which module file is asked: a fixed file for HostApplication, the
// row's module plus ".dll" or ".aip" for the next two, and no host request at all for
// EmbeddedOnly.
enum ResourceSource : int32_t { HostApplication = 0, HostLibrary = 1, HostPlugin = 2, EmbeddedOnly = 3 };

struct BuiltinResourceEntry {
  int32_t id;
  ResourceSource source;
  const char* module;
  // Null means the module has the same name in every host version; otherwise this one is used for
  // version codes below 180.
  const char* olderModule;
  const char* name;
  const char* olderName;  // empty: the older host has no such resource
  // First version code that uses name. With a threshold of 190, a host reporting 180 gets
  // olderName and one reporting 190 gets name. It has no effect when olderName is null.
  int32_t threshold;
};

// Rows must stay in ascending order of id, compared as unsigned, because FindRow does a binary
// search.
constexpr BuiltinResourceEntry BuiltinResourceTable[] = {
#include "BuiltinResourceTable.inc"
};

// Returns null for an unknown id. If 16053 had no row, lower_bound would stop at the next greater
// id or at the end, and the final test turns both into null.
const BuiltinResourceEntry* FindRow(uint32_t id) {
  const auto* begin = std::begin(BuiltinResourceTable);
  const auto* end = std::end(BuiltinResourceTable);
  const auto* it = std::lower_bound(
      begin, end, id, [](const BuiltinResourceEntry& e, uint32_t key) { return static_cast<uint32_t>(e.id) < key; });
  return it != end && static_cast<uint32_t>(it->id) == id ? it : nullptr;
}

// The host's version code (major times 10 plus minor), asked of the host once and kept: the
// host does not change its version while it runs. 999 (the newest names) without the host's
// version service. Attaching the library to another host forgets it.
struct HostVersionCache {
  bool known = false;
  // Version tests all have the form "code below limit", so 999 selects the newest names and
  // modules everywhere.
  int code = 999;
};

HostVersionCache& VersionCache() {
  static HostVersionCache cache;
  return cache;
}

int HostVersionCode() {
  const QXADM_HostInterface* host = detail::Host();
  // Nothing is cached while no host is attached, so a host set later is still asked for its
  // version.
  if (host == nullptr) {
    return 999;
  }
  HostVersionCache& cache = VersionCache();
  if (!cache.known) {
    cache.known = true;
    cache.code = host->GetHostVersionCode != nullptr ? host->GetHostVersionCode(host->context) : 999;
  }
  return cache.code;
}

// Maps an owner to the function that rebuilds its icons. The owner pointer is only a key and the
// callback's argument; it is not dereferenced here.
std::map<void*, SharedResources::DynamicIconCallback>& DynamicIconRegistry() {
  static std::map<void*, SharedResources::DynamicIconCallback> registry;
  return registry;
}

// Icons of one panel, as PNG buffers with their byte sizes or as resource ids, each for the normal
// and the dark theme. The record owns the buffers, which must come from malloc because
// ClearPanelIconRecord releases them with free.
struct PanelIconRecord {
  std::vector<void*> normalPngs;
  std::vector<uint32_t> normalSizes;
  std::vector<uint32_t> normalIds;
  std::vector<void*> darkPngs;
  std::vector<uint32_t> darkSizes;
  std::vector<uint32_t> darkIds;
};

std::map<void*, PanelIconRecord>& PanelIconRegistry() {
  static std::map<void*, PanelIconRecord> registry;
  return registry;
}

// Frees each distinct buffer once (the same image may serve both themes).
void ClearPanelIconRecord(PanelIconRecord& record) {
  std::set<void*> freed;
  for (auto* list : {&record.normalPngs, &record.darkPngs}) {
    for (void* buffer : *list) {
      if (buffer != nullptr && freed.insert(buffer).second) {
        std::free(buffer);
      }
    }
  }
  // Drops the freed pointers too, so clearing the same record again releases nothing twice.
  record = PanelIconRecord{};
}

// Sends a record to the host. PNG buffers win over ids, and either form is sent only when both
// themes have at least one entry and the host offers the matching function.
void ApplyPanelIcons(void* panel, const PanelIconRecord& r) {
  const QXADM_HostInterface* host = detail::Host();
  if (host == nullptr || panel == nullptr || host->panelVersion <= 0) {
    return;
  }
  // Panel interface version 1 is told of one icon per theme, so only the first list entry counts;
  // from version 2 the whole lists are passed.
  const bool lists = host->panelVersion >= 2;
  if (!r.normalPngs.empty() && !r.darkPngs.empty() && host->SetPanelPNGIcons != nullptr) {
    // The host gets one count for two parallel arrays, so the shorter one limits it: three buffers
    // with two sizes are announced as two icons.
    const size_t n = std::min(r.normalPngs.size(), r.normalSizes.size());
    const size_t d = std::min(r.darkPngs.size(), r.darkSizes.size());
    host->SetPanelPNGIcons(host->context, panel, r.normalPngs.data(), r.normalSizes.data(),
                           lists ? static_cast<int32_t>(n) : 1, r.darkPngs.data(), r.darkSizes.data(),
                           lists ? static_cast<int32_t>(d) : 1);
  } else if (!r.normalIds.empty() && !r.darkIds.empty() && host->SetPanelIconIds != nullptr) {
    host->SetPanelIconIds(host->context, panel, r.normalIds.data(),
                          lists ? static_cast<int32_t>(r.normalIds.size()) : 1, r.darkIds.data(),
                          lists ? static_cast<int32_t>(r.darkIds.size()) : 1);
  }
}

// The design size of an icon from its resource name: an explicit "WxH", else the size word
// (Xs 10, Sm 16, Md 20, Wi 24 by 18, Lg 24, Xl 32).
QSize DesignSize(const QString& name) {
  // The size must stand between underscores: "A_24x18_N" gives 24 by 18, while "A_24x18" does not
  // match and goes on to the size words.
  static const QRegularExpression explicitSize(QStringLiteral("_(\\d+)x(\\d+)_"));
  const QRegularExpressionMatch m = explicitSize.match(name);
  if (m.hasMatch()) {
    return QSize(m.captured(1).toInt(), m.captured(2).toInt());
  }
  if (name.contains("_Xs_")) return QSize(10, 10);
  if (name.contains("_Md_")) return QSize(20, 20);
  if (name.contains("_Wi_")) return QSize(24, 18);
  if (name.contains("_Lg_")) return QSize(24, 24);
  if (name.contains("_Xl_")) return QSize(32, 32);
  // Covers "_Sm_" as well as names without any size word.
  return QSize(16, 16);
}

// The library's own copy of every icon, drawn at its design size: the check mark (16082), the
// grippers, the zoom glasses (16028, 16029) and the chain links (16051, 16052) as the controls
// need them, the others as a plain glyph of their size.
QByteArray EmbeddedPng(const BuiltinResourceEntry& row, uint32_t flags) {
  // Only the dark and double bits matter here; the dark one picks a light ink for dark
  // backgrounds.
  const bool dark = (flags & SharedResources::ResourceFlagDark) != 0;
  const int scale = (flags & SharedResources::ResourceFlagDouble) != 0 ? 2 : 1;
  const QColor ink = dark ? QColor(0xd6, 0xd6, 0xd6) : QColor(0x32, 0x32, 0x32);
  const QSize size = DesignSize(QString::fromUtf8(row.name));
  // A 24 by 18 icon with the double flag becomes an image of 48 by 36 pixels. The painter is
  // scaled by the same factor, so all coordinates below stay in design units.
  QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(scale, scale);
  const qreal w = size.width(), h = size.height();
  if (row.id == 16082) {
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    // On a 16 by 16 icon the stroke runs from (2.4, 8) down to (6.4, 12) and up to (13.6, 3.2).
    path.moveTo(0.15 * w, 0.5 * h);
    path.lineTo(0.4 * w, 0.75 * h);
    path.lineTo(0.85 * w, 0.2 * h);
    p.drawPath(path);
  } else if (row.id == 16087) {
    // Builds a triangle of six dots against the right edge: row i holds i + 1 dots, each 3 units
    // left of the one before. At width 16 the last row has dots at x = 14, 11 and 8.
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j <= i; ++j) {
        p.fillRect(QRectF(w - 2 - 3 * j, 2 + 3 * i, 2, 2), ink);
      }
    }
  } else if (row.id == 16085 || row.id == 16086) {
    // Four bars 2 units thick, repeated every 5 units: upright for 16085, lying for 16086.
    for (int i = 0; i < 4; ++i) {
      if (row.id == 16085) {
        p.fillRect(QRectF(1 + 5 * i, 1, 2, h - 2), ink);
      } else {
        p.fillRect(QRectF(1, 1 + 5 * i, w - 2, 2), ink);
      }
    }
  } else if (row.id == 16028 || row.id == 16029) {
    // The zoom buttons: a magnifying glass with a plus (in) or a minus (out).
    p.setRenderHint(QPainter::Antialiasing, false);
    // The glass sits up and left of the middle to leave room for the handle. At 16 by 16, r is 4.8
    // and the centre 6.32, so the handle runs from 9.92 to 14.48 on both axes.
    const qreal r = std::min(w, h) * 0.3, cx = w / 2 - r * 0.35, cy = h / 2 - r * 0.35;
    p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(cx, cy), r, r);
    p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(cx + r * 0.75, cy + r * 0.75), QPointF(cx + r * 1.7, cy + r * 1.7));
    p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(cx - r * 0.5, cy), QPointF(cx + r * 0.5, cy));
    if (row.id == 16028) p.drawLine(QPointF(cx, cy - r * 0.5), QPointF(cx, cy + r * 0.5));
  } else if (row.id == 16051 || row.id == 16052) {
    // The link toggle: two chain links, joined (16051) or apart (16052).
    p.setRenderHint(QPainter::Antialiasing, false);
    // A negative gap makes the links overlap. At width 16 each link is 6.72 wide; the gap is -1.92
    // for 16051 and 1.28 for 16052, and left becomes 2.24 or 0.64, which keeps the pair centred.
    const qreal lw = w * 0.42, lh = h * 0.36, gap = row.id == 16051 ? -w * 0.12 : w * 0.08;
    const qreal left = (w - 2 * lw - gap) / 2, top = (h - lh) / 2;
    p.setPen(QPen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(left, top, lw, lh), lh / 2, lh / 2);
    p.drawRoundedRect(QRectF(left + lw + gap, top, lw, lh), lh / 2, lh / 2);
  } else {
    p.setPen(QPen(ink, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), 2, 2);
  }
  // Painting has to finish before the image is saved, while the painter still refers to it.
  p.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

// Copies into malloc memory so that callers can release embedded and host images alike with free.
// Returns 0 and leaves *data alone when there is nothing to copy or memory runs out.
uint32_t CopyOut(const QByteArray& bytes, void** data) {
  if (bytes.isEmpty()) {
    return 0;
  }
  void* copy = std::malloc(static_cast<size_t>(bytes.size()));
  if (copy == nullptr) {
    return 0;
  }
  std::memcpy(copy, bytes.constData(), static_cast<size_t>(bytes.size()));
  *data = copy;
  return static_cast<uint32_t>(bytes.size());
}

uint32_t LoadEmbeddedResource(const BuiltinResourceEntry& row, uint32_t flags, void** data) {
  return CopyOut(EmbeddedPng(row, flags), data);
}

// Builds module and resource names from the row, the flags and the host version, then asks the
// host. Returns the byte count and hands the buffer to the caller, or returns 0 so that
// GetBuiltinResource goes on to the embedded copy.
uint32_t LoadHostResource(const BuiltinResourceEntry& row, uint32_t flags, void** data) {
  // Rows without a host resource are answered by the library's copy in the next step, which
  // also marks them as embedded.
  if (row.source == EmbeddedOnly) {
    return 0;
  }
  const QXADM_HostInterface* host = detail::Host();
  if (host == nullptr || host->LoadModuleResource == nullptr) {
    return 0;
  }
  const int code = HostVersionCode();
  // A null olderName means that the name did not change, so the threshold is then ignored.
  const bool older = row.olderName != nullptr && code < row.threshold;
  const char* name = older ? row.olderName : row.name;
  if (name == nullptr || *name == '\0') {
    return 0;
  }
  std::string suffix;
  if ((flags & SharedResources::ResourceFlagDark) != 0) {
    suffix = "_D";
  } else if (older) {
    // Older light images carry "_N", added only if the name lacks it. An older name "Foo" with the
    // double flag alone becomes "Foo_N_at_2x"; the dark flag gives "Foo_D_at_2x".
    const size_t len = std::strlen(name);
    if (len < 3 || std::strcmp(name + len - 2, "_N") != 0) {
      suffix = "_N";
    }
  }
  if ((flags & SharedResources::ResourceFlagDouble) != 0) {
    suffix += "_at_2x";
  }
  std::string module;
  const char* moduleName = row.olderModule != nullptr && code < 180 ? row.olderModule : row.module;
  switch (row.source) {
    case HostApplication:
      module = code < 171 ? "AIRes.dll" : "Illustrator.exe";
      break;
    case HostLibrary:
      module = std::string(moduleName) + ".dll";
      break;
    case HostPlugin:
      module = std::string(moduleName) + ".aip";
      break;
    default:
      return 0;
  }
  // A leading "~" marks a resource named like a file: the mark is dropped and ".png" is added
  // after the suffix, so "~Foo" in dark becomes "Foo_D.png".
  const std::string resource = name[0] == '~' ? std::string(name + 1) + suffix + ".png" : std::string(name) + suffix;
  void* bytes = nullptr;
  uint32_t size = 0;
  int32_t result = host->LoadModuleResource(host->context, module.c_str(), resource.c_str(), "PNG", &bytes, &size);
  // Hosts below 171 get a second request for the same name under another resource type.
  if (result != 0 && code < 171) {
    result = host->LoadModuleResource(host->context, module.c_str(), resource.c_str(), "PNGI", &bytes, &size);
  }
  // A success code with no bytes counts as a failure too. A buffer the host did set is released
  // here, since the caller sees only 0.
  if (result != 0 || bytes == nullptr || size == 0) {
    std::free(bytes);
    return 0;
  }
  *data = bytes;
  return size;
}

}  // namespace

ThemeChangeEvent::~ThemeChangeEvent() = default;

namespace detail {

// Called when another host is attached; the next HostVersionCode call then asks the new host.
void ForgetHostVersion() { VersionCache() = HostVersionCache{}; }

// Embedded icons are drawn on demand, so application start and stop have nothing to load or
// release here.
void RegisterIconResources() {}
void UnregisterIconResources() {}

// Runs the owners' callbacks first, then sends every widget a theme event, and last passes the
// panel icons to the host again. Callbacks receive only their owner, not the brightness.
void RefreshDynamicIcons(bool dark) {
  (void)dark;
  // Copy first: a callback must not change the registry, but a copy keeps us safe if it does.
  const auto owners = DynamicIconRegistry();
  for (const auto& [owner, callback] : owners) {
    if (callback != nullptr) {
      callback(owner);
    }
  }
  if (qApp != nullptr) {
    for (QWidget* w : QApplication::allWidgets()) {
      // Each widget gets a fresh event, so an accepted state set by one receiver does not reach
      // the next. sendEvent returns after delivery, so the event can live on the stack.
      ThemeChangeEvent event;
      QCoreApplication::sendEvent(w, &event);
    }
  }
  for (const auto& [panel, record] : PanelIconRegistry()) {
    ApplyPanelIcons(panel, record);
  }
}

}  // namespace detail

// On success the caller owns *data and must free it, and *flags tells which variant was found. On
// failure the result is 0 and *flags is unchanged.
uint32_t SharedResources::GetBuiltinResource(uint32_t id, uint32_t* flags, void** data) {
  if (flags == nullptr || data == nullptr) {
    return 0;
  }
  const BuiltinResourceEntry* row = FindRow(id);
  if (row == nullptr) {
    return 0;
  }
  // Dark and double requested: dark double, dark single, plain single; each from the host
  // first, then from the library's own copy.
  uint32_t tried = *flags;
  // The embedded copy for the current flags comes before a host image with fewer flags. Each pass
  // without a result clears one flag, double before dark, so the loop ends after three passes at
  // most.
  for (;;) {
    if (const uint32_t size = LoadHostResource(*row, tried, data); size != 0) {
      *flags = tried;
      return size;
    }
    if (const uint32_t size = LoadEmbeddedResource(*row, tried, data); size != 0) {
      *flags = tried | ResourceFlagEmbedded;
      return size;
    }
    if ((tried & ResourceFlagDouble) != 0) {
      tried &= ~static_cast<uint32_t>(ResourceFlagDouble);
    } else if ((tried & ResourceFlagDark) != 0) {
      tried &= ~static_cast<uint32_t>(ResourceFlagDark);
    } else {
      return 0;
    }
  }
}

// Adds the icon at normal size and, on screens with a pixel ratio above 1, a double-size pixmap
// too. The result depends on the normal size alone; a failed large one leaves it true.
bool SharedResources::AddBuiltinIcon(QIcon& icon, uint32_t id, QWidget* widget, QIcon::Mode mode, QIcon::State state) {
  uint32_t flags = QtManager::IsInDarkMode(widget) ? uint32_t{ResourceFlagDark} : 0u;
  void* data = nullptr;
  const uint32_t size = GetBuiltinResource(id, &flags, &data);
  if (size == 0) {
    return false;
  }
  QPixmap pixmap;
  pixmap.loadFromData(static_cast<const uchar*>(data), size);
  // The pixmap holds its own decoded image by now, so the PNG bytes can go whether or not decoding
  // worked.
  std::free(data);
  if (pixmap.isNull()) {
    return false;
  }
  icon.addPixmap(pixmap, mode, state);
  if (qApp != nullptr && qApp->devicePixelRatio() > 1) {
    // The flags come back from the first load, so the large image starts from the theme that was
    // really found. A set embedded bit does not matter, as the loaders test only dark and double.
    flags |= ResourceFlagDouble;
    data = nullptr;
    if (const uint32_t s2 = GetBuiltinResource(id, &flags, &data); s2 != 0) {
      QPixmap large;
      large.loadFromData(static_cast<const uchar*>(data), s2);
      std::free(data);
      if (!large.isNull()) {
        // With ratio 2, an image of 32 by 32 pixels takes up 16 by 16 units, the same as the
        // normal one.
        large.setDevicePixelRatio(2);
        icon.addPixmap(large, mode, state);
      }
    }
  }
  return true;
}

// An unknown id or undecodable image gives an empty icon, because the result of AddBuiltinIcon is
// not passed on.
QIcon SharedResources::GetBuiltinIcon(uint32_t id, QWidget* widget) {
  QIcon icon;
  AddBuiltinIcon(icon, id, widget, QIcon::Normal, QIcon::Off);
  return icon;
}

// Asks for the single-size image whatever the screen's ratio; the pixmap is null when nothing
// could be loaded.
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

// One callback per owner: registering again replaces it. The owner has to unregister before it is
// destroyed, since a theme change passes the stored pointer to the callback.
void SharedResources::RegisterDynamicIcon(void* owner, DynamicIconCallback callback) {
  DynamicIconRegistry()[owner] = callback;
}

void SharedResources::UnregisterDynamicIcon(void* owner) { DynamicIconRegistry().erase(owner); }

// Takes over the buffers but copies the lists. Earlier buffers of the panel are freed before the
// new ones are stored, so the lists must not contain buffers from the previous registration.
void SharedResources::SetAndRegisterPanelPNGIcon(void* panel, const std::vector<void*>& normalPngs,
                                                 const std::vector<uint32_t>& normalSizes,
                                                 const std::vector<void*>& darkPngs,
                                                 const std::vector<uint32_t>& darkSizes) {
  PanelIconRecord& record = PanelIconRegistry()[panel];
  ClearPanelIconRecord(record);
  record.normalPngs = normalPngs;
  record.normalSizes = normalSizes;
  record.darkPngs = darkPngs;
  record.darkSizes = darkSizes;
  ApplyPanelIcons(panel, record);
}

// Replaces the panel's earlier icons, PNG buffers included. The ids are only stored here; they go
// to the host on the next RefreshDynamicIcons, unlike PNG icons, which are sent at once.
void SharedResources::RegisterPanelIcon(void* panel, uint32_t normalId, uint32_t darkId) {
  PanelIconRecord& record = PanelIconRegistry()[panel];
  ClearPanelIconRecord(record);
  record.normalIds.push_back(normalId);
  record.darkIds.push_back(darkId);
}

void SharedResources::UnregisterPanelIcon(void* panel) {
  auto& registry = PanelIconRegistry();
  // Uses find because operator[] would create an empty record for an unknown panel.
  const auto it = registry.find(panel);
  if (it == registry.end()) {
    return;
  }
  // The vectors hold raw pointers, so erasing the record alone would leak the buffers.
  ClearPanelIconRecord(it->second);
  registry.erase(it);
}

}  // namespace QXADMQtManager

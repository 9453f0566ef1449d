#include "SharedIcons.h"

#include "Pictures.h"
#include "QXADMQtManager/QtManager.h"

namespace HuemillQt {

namespace {

IconsInterface* gShared = nullptr;

constexpr uint32_t kSearchImage = 16046;
constexpr uint32_t kOptionsImage = 16049;
constexpr uint32_t kClearImage = 16088;

}  // namespace

IconsInterface* GetSharedIcons() { return gShared; }
void PublishSharedIcons(IconsInterface* icons) { gShared = icons; }

HuemillIconsImpl::HuemillIconsImpl() {
  Rebuild();
  QXADMQtManager::SharedResources::RegisterDynamicIcon(this, &HuemillIconsImpl::ThemeChanged);
}

// The registration goes with the provider, so the widget manager never calls back a provider
// that no longer exists.
HuemillIconsImpl::~HuemillIconsImpl() { QXADMQtManager::SharedResources::UnregisterDynamicIcon(this); }

void HuemillIconsImpl::Rebuild() {
  // The variant follows the host theme (no widget: the host's own look).
  search_ = QPixmap();
  options_ = QPixmap();
  clear_ = QPixmap();
  search_ = QXADMQtManager::SharedResources::GetBuiltinPixmap(kSearchImage, nullptr);
  options_ = QXADMQtManager::SharedResources::GetBuiltinPixmap(kOptionsImage, nullptr);
  clear_ = QXADMQtManager::SharedResources::GetBuiltinPixmap(kClearImage, nullptr);
  dark_ = QXADMQtManager::QtManager::IsInDarkMode(nullptr);
}

void HuemillIconsImpl::ThemeChanged(void* owner) {
  // Only the published provider follows the theme.
  auto* icons = static_cast<HuemillIconsImpl*>(owner);
  if (icons && static_cast<IconsInterface*>(icons) == gShared) icons->Rebuild();
}

IconsDefaultImpl::IconsDefaultImpl() {
  const QPixmap forward = ResourcePixmap("HuemillQt_Forward.png");
  search_ = forward.isNull() ? SearchPixmap() : forward;
  options_ = forward.isNull() ? FindNextPixmap() : forward;
  clear_ = forward.isNull() ? ClearPixmap() : forward;
}

}  // namespace HuemillQt

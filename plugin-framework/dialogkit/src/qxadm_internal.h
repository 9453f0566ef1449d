// Helpers of the kit that plug-ins do not see.
#pragma once

#include <QByteArray>
#include <QString>
#include <Qt>

#include "qxadm/qxadm_internal_api.h"

namespace qQXADM {
class QXADM_ItemParent;
namespace internal {

// The translation of text with the empty domain, or text itself.
const char* Translate(const char* text);
// Copies at most size - 1 bytes, terminates, and cuts a character split by the limit.
void CopyUtf8(const QByteArray& bytes, char* buffer, int size);
// The key source of the framework's key-stroke listener (qxadm_keysource.cpp): an event
// filter on the Qt application; false without a Qt application.
bool StartKeySource(bool (*deliver)(int virtualKey, bool pressed, bool blocked));
void StopKeySource();
bool HasKeySource();

}  // namespace internal
}  // namespace qQXADM

namespace qQXADM {
class QXADM_Item;
namespace internal {
// The double-click item of a list box, or null for other items.
QXADM_Item* DoubleClickTarget(QXADM_Item* item);
// Reads and clears a text edit's modified flag; isTextEdit tells whether item is one.
bool TakeTextEditModified(QXADM_Item* item, bool* isTextEdit);
// Reads and clears a numeric edit's modified flag; false for other items.
bool TakeNumericEditModified(QXADM_Item* item);
// The tracker's modifier bits of Qt's keyboard modifiers: Shift 0x20, Control 0x40, Alt 0x80.
inline int TrackerModifierBits(Qt::KeyboardModifiers m) {
  return ((m & Qt::ShiftModifier) ? 0x20 : 0) | ((m & Qt::ControlModifier) ? 0x40 : 0) |
         ((m & Qt::AltModifier) ? 0x80 : 0);
}
// Pushes the host's application context for the plug-in around a call from a Qt event.
class ScopedAppContext {
 public:
  ScopedAppContext();
  ~ScopedAppContext();
  ScopedAppContext(const ScopedAppContext&) = delete;
  ScopedAppContext& operator=(const ScopedAppContext&) = delete;

 private:
  void* handle_ = nullptr;
  bool pushed_ = false;
};
}  // namespace internal
}  // namespace qQXADM

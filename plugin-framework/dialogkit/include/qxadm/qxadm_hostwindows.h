// Qt widgets inside the host's windows: the palette widget that carries a panel's Qt content,
// and window helpers (native handles, bringing a window forward, giving the keyboard focus back
// to the host, disabling the other windows around a modal interaction).
//
// Linux: the host's windows are Qt windows of this process, found among the application's
// top-level windows by their native id; there is no palette layer window.
#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace qQXADM {

// The Qt widget inside a host panel's native window. Tab and Backtab wrap around inside it.
class QAIPaletteWidget : public QWidget {
 public:
  explicit QAIPaletteWidget(void* nativeParent, QObject* parent = nullptr);
  ~QAIPaletteWidget() override = default;
  void* NativeParent() const { return nativeParent_; }

 protected:
  bool focusNextPrevChild(bool next) override;

 private:
  void* nativeParent_ = nullptr;
};

// The windows a modal interaction disabled, with the enabled state each had.
struct QXADM_DisabledWindows {
  struct Record {
    QPointer<QWidget> window;
    bool enabled = true;
  };
  std::vector<Record> records;
};

void* NativeWindowHandle(QWidget* widget);
void BringToFront(QWidget* widget, bool force);
void* FindPaletteLayerWindow();
void SendWindowToBottom(void* handle);
void* GetHostMainWindow();
void FocusHostMainWindow();
QXADM_DisabledWindows* DisableOtherWindows(void* handle);
void RestoreWindows(QXADM_DisabledWindows* windows);
bool IsOnNonModalDialog(QWidget* widget);
bool CanInteractWithUser();

}  // namespace qQXADM

// A scope that keeps the user out of the thread's other windows: at creation it disables every
// enabled top-level window of the current thread except those listed (and their children), at
// destruction it enables again exactly the windows it disabled that still exist.
class ZRW_DisableThreadWindows {
 public:
  explicit ZRW_DisableThreadWindows(const std::vector<QWidget*>& except = {});
  ~ZRW_DisableThreadWindows();
  ZRW_DisableThreadWindows(const ZRW_DisableThreadWindows&) = delete;
  ZRW_DisableThreadWindows& operator=(const ZRW_DisableThreadWindows&) = delete;
  size_t DisabledCount() const { return disabled_.size(); }

 private:
  std::vector<QPointer<QWidget>> disabled_;
};

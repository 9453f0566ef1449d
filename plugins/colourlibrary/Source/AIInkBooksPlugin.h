// The colour library plug-in object: the "Color Book" menu, the suite "QD Ink Books UI", the
// book-colour lookup that replaces slot 11 of the host's "AI Swatch Libraries Suite" (the
// host's procedure kept as the fallback), and the process-wide services the dialogs use.
#pragma once

#include "Localization.h"
#include "QuorKernelSuites.h"
#include "ZRInkSuite.h"
#include "zrw_aihandlers.h"
#include "zrw_aiplugin.h"

class AIInkBooksPlugin : public ZRW_AIPlugin {
 public:
  explicit AIInkBooksPlugin(SPMessageData* message);
  ~AIInkBooksPlugin() override;
  ASErr Startup(AINotifierMessage* message) override;
  ASErr Shutdown(AINotifierMessage* message) override;

 private:
  void PublishInkBooksUISuite();
  ASErr SetupMenus();
  bool kernelMissing_ = false;
};

// The localisation bundle: its resources lie in the plug-in's resources folder itself.
class CWinLocBundle : public Kelbar::Packages::Package {
 public:
  Kelbar::FileSpec GetResourcesFolder(bool) override { return folder_; }
};

// The host's book-colour procedure (slot 11) and its replacement.
using BookColorProc = AIBoolean (*)(const ai::UnicodeString& name, AICustomColor* color);
AIBoolean LookupBookColor(const ai::UnicodeString& name, AICustomColor* color);
BookColorProc SavedHostBookColorProc();

// Suites acquired once and held for the life of the process (null when absent).
const VornInkBookSuite* InkBookSuite();
const ZR_InkSuite* AcquireInkSuite();

// The dialogs of the two commands; answer 0.
ASErr OpenAddColorFromLibrary();
ASErr OpenReplaceColor(const char* inkName, ASInt32 mode);

// The parent of the plug-in's dialogs: the host's application window wrapped for Qt, made on
// first use and deleted at shut-down (before the plug-in gives back its hold on the shared Qt
// application, which the widget cannot outlive).
class QWidget;
QWidget* GetDialogParentWidget();
void DestroyDialogParent();
// The native window of the modal dialog that runs now, or null.
void* ActiveModalDialogWindow();
// The framework's message box with the (translated) question and the buttons "Update" and "No";
// true for "Update". Without user interaction the box answers "No".
bool AskUpdateOrNo(const char* question);
// Hands the plug-in reference to the dialog kit, which then keeps the widget manager's dialog
// count around the framework's dialogs and shows its messages in the kit's message box.
void SetDialogKitPluginRef(void* plugin);
// The shared icon provider of the dialogs (made at start-up, deleted at shut-down).
void CreateSharedIcons();
void DestroySharedIcons();

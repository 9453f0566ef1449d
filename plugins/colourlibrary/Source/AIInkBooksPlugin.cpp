/*
 * Connects the colour library to the host: it adds the menu commands, publishes the dialog suite,
 * hooks the host's book-colour lookup and sets up the services the dialogs share. The constructor
 * acquires suites and must succeed there before it publishes or adds menus. Startup then installs
 * the lookup and creates the services, and Shutdown takes the services down again. Menu items and
 * the published suite lead to the same two Open functions, and the suite pointers are kept for the
 * whole process.
 */
#include "AIInkBooksPlugin.h"

#include <cstdio>

#include "AIPreferences.h"
#include "DocumentInks.h"
#include "HuemillInterface.h"
#include "InkBooksUISuite.h"
#include "Preferences.h"
#include "QDPreferencesSuite.h"
#include "zrw_ailanguage.h"
#include "zrw_colors.h"
#include "zrw_suites.h"
#include "zrw_translate.h"

#ifdef HUEMILL_WITH_QT
#include "QXADMQtManager/QtManager.h"
#endif

namespace {

// Filled by InkBookSuite() or by Startup, whichever comes first. LookupBookColor only reads it and
// never acquires the suite itself.
const VornInkBookSuite* gInkBook = nullptr;
BookColorProc gHostBookColor = nullptr;
// Keeps a second Startup from saving LookupBookColor as the host's procedure, after which an
// unknown name would make it call itself without end.
bool gReplaced = false;
QDInkBooksUISuite* gUISuite = nullptr;  // published once for the process

// Startup takes the count and Shutdown gives it back, so the two must stay paired. Without Qt both
// do nothing.
void TakeDialogCount() {
#ifdef HUEMILL_WITH_QT
  QXADMQtManager::QtManager::IncreaseDialogCount();
#endif
}
void GiveDialogCount() {
#ifdef HUEMILL_WITH_QT
  QXADMQtManager::QtManager::DecreaseDialogCount();
#endif
}

// A null array and a null first name both become the empty name, which is also what the menu
// command passes.
ASErr UIReplaceInk(const char* const* inkNames, ASInt32 mode) {
  const char* first = inkNames ? inkNames[0] : nullptr;
  return OpenReplaceColor(first ? first : "", mode);
}
ASErr UIAddColorFromLibrary() { return OpenAddColorFromLibrary(); }

class ShowInkBooksMenuItem : public ZRW_AIMenu {
 public:
  explicit ShowInkBooksMenuItem(ZRW_AIPlugin* p) : ZRW_AIMenu(p, "Color Book", "Add Color from Library...", true) {}
  ASErr Go(AIMenuMessage*) override { return OpenAddColorFromLibrary(); }
};

class ReplaceInkMenuItem : public ZRW_AIMenu {
 public:
  explicit ReplaceInkMenuItem(ZRW_AIPlugin* p) : ZRW_AIMenu(p, "Color Book", "Replace Color...", true) {}
  ASErr Go(AIMenuMessage*) override {
    // The ink list is updated before the dialog opens. Without the ink suite the dialog opens all
    // the same.
    if (const ZR_InkSuite* s = AcquireInkSuite()) s->UpdateInkList(nullptr, false, false);
    return OpenReplaceColor("", 0);
  }
};

}  // namespace

const VornInkBookSuite* InkBookSuite() {
  // Acquired at start-up; code that runs before (or without) the plug-in object asks the host.
  if (!gInkBook) {
    SPBasicSuite* basic = ZRW_AISuiteManager::Instance().GetBasicSuite();
    const void* block = nullptr;
    // Only a successful, non-null result is stored, so a failed attempt is repeated on the next
    // call.
    if (basic && basic->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &block) == kNoErr && block)
      gInkBook = static_cast<const VornInkBookSuite*>(block);
  }
  return gInkBook;
}
BookColorProc SavedHostBookColorProc() { return gHostBookColor; }

const ZR_InkSuite* AcquireInkSuite() {
  static const ZR_InkSuite* kept = nullptr;
  if (kept) return kept;
  SPBasicSuite* basic = ZRW_AISuiteManager::Instance().GetBasicSuite();
  const void* block = nullptr;
  if (basic && basic->AcquireSuite(kQDInkSuite, kQDInkSuiteVersion, &block) == kNoErr && block)
    kept = static_cast<const ZR_InkSuite*>(block);
  return kept;
}

// Asks the ink books first and falls through to the host's procedure at whichever step fails: no
// book for the name, no such ink, or no spot colour for it. A null color skips the books as well.
// With no saved host procedure the answer is false.
AIBoolean LookupBookColor(const ai::UnicodeString& name, AICustomColor* color) {
  if (gInkBook && color) {
    const std::string utf8 = name.as_UTF8();
    char book[256] = {}, colour[256] = {};
    gInkBook->FindBookOfColorPreferNamed(utf8.c_str(), book, colour);
    // Ends both texts by force, so a name that fills all 256 bytes cannot be read past its buffer.
    book[sizeof book - 1] = colour[sizeof colour - 1] = 0;
    if (book[0]) {
      const ASInt32 index = gInkBook->FindBook(book);
      VornInkHandle ink{-1, -1, -1, -1};
      if (gInkBook->FindInk(index, colour, &ink)) {
        ZRW_CustomColorRecord record;
        if (gInkBook->GetHostSpotColor(&ink, &record)) {
          *color = ZRW_ToHostCustomColor(record);
          return 1;
        }
      }
    }
  }
  return gHostBookColor ? gHostBookColor(name, color) : AIBoolean(false);
}

// Each step runs only if those before it succeeded. A constructor has no result, so the first
// error is handed to SetStartupError.
AIInkBooksPlugin::AIInkBooksPlugin(SPMessageData* message) : ZRW_AIPlugin(message) {
  RequirePanelSuites();
  for (
      const char* name :
      {kSPAccessSuite,      kSPAdaptersSuite,        kSPBasicSuite,      kSPInterfaceSuite,     kAIColorSpaceSuite,
       kAIArtSuite,         kAICustomColorSuite,     kAIDocumentSuite,   kAILayerSuite,         kAIMenuSuite,
       kAIModalParentSuite, kAITimerSuite,           kAIToolSuite,       kAIUnicodeStringSuite, kAIDocumentListSuite,
       kSPSuitesSuite,      kSPBlocksSuite,          kAINotifierSuite,   kAIContextSuite,       kAIColorConversionSuite,
       kAITagSuite,         kAIArtSetSuite,          kAIPathSuite,       kAIUserSuite,          kAISwatchGroupSuite,
       kAISwatchListSuite,  kAISwatchLibrariesSuite, kQDPreferencesSuite})
    RequireSuite(name);
  // Fills the suite pointers that publishing and the menu set-up test and use below, so it has to
  // come first.
  ASErr e = AcquireSuites();
  if (!e) e = SetLocalePath("Huemill");
  if (!e) {
    ZRW_LoadStringDomain("hmp");
    ZRW_LoadStringDomain("velmoralive");
    PublishInkBooksUISuite();
#ifdef HUEMILL_WITH_QT
    SetDialogKitPluginRef(GetPluginRef());
#endif
    e = SetupMenus();
  }
  SetStartupError(e);
}

AIInkBooksPlugin::~AIInkBooksPlugin() = default;

// Publishing is optional: a failure is not reported, start-up goes on and gUISuite stays null.
void AIInkBooksPlugin::PublishInkBooksUISuite() {
  if (gUISuite || !sSPBlocksSuite || !sSPSuitesSuite) return;
  void* block = nullptr;
  if (sSPBlocksSuite->AllocateBlock(sizeof(QDInkBooksUISuite), "IllustratorInkBooksUISuiteImpl", &block) || !block)
    return;
  auto* suite = static_cast<QDInkBooksUISuite*>(block);
  // Both slots are set before AddSuite, because other plug-ins can acquire and call the suite once
  // it is added.
  suite->ReplaceInk = &UIReplaceInk;
  suite->AddColorFromLibrary = &UIAddColorFromLibrary;
  SPSuiteRef ref = nullptr;
  if (sSPSuitesSuite->AddSuite(nullptr, GetPluginRef(), kQDInkBooksUISuite, kQDInkBooksUISuiteVersion, 1, block,
                               &ref) == kNoErr)
    gUISuite = suite;
}

ASErr AIInkBooksPlugin::SetupMenus() {
  ZRW_AddMenuGroup(GetPluginRef(), "VelmoraLIVE", "Tool Palettes", true);
  // This group refers to the one above by name, and both menu items go into this one, hence the
  // order.
  ZRW_AddMenuGroup(GetPluginRef(), "Color Book", "VelmoraLIVE", false);
  ZRW_AIMenu* items[] = {new ShowInkBooksMenuItem(this), new ReplaceInkMenuItem(this)};
  for (ZRW_AIMenu* item : items) {
    if (sAIMenuSuite && item->GetHandle())
      sAIMenuSuite->UpdateMenuItemAutomatically(item->GetHandle(), 1, -1, 0, -1, 0, 64, 256);
    if (ASErr e = AddMenu(item)) {
      delete item;
      return e;
    }
  }
  return kNoErr;
}

ASErr AIInkBooksPlugin::Startup(AINotifierMessage*) {
  TakeDialogCount();
  SPBasicSuite* basic = ZRW_AISuiteManager::Instance().GetBasicSuite();
  const void* block = nullptr;
  if (!gInkBook && basic && basic->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &block) == kNoErr && block)
    gInkBook = static_cast<const VornInkBookSuite*>(block);
  // The host's block is shared and writable: the slot is replaced once for the process, and the
  // host's own procedure answers every name the ink books do not know.
  if (!gReplaced && sAISwatchLibrariesSuite) {
    auto* libs = const_cast<AISwatchLibrariesSuite*>(sAISwatchLibrariesSuite);
    // Saved before the slot is overwritten, because the replacement relies on it for names the ink
    // books do not know.
    gHostBookColor = libs->FindStandardBookColor;
    libs->FindStandardBookColor = &LookupBookColor;
    gReplaced = true;
  }
  // A missing kernel does not stop start-up. The services below are still created, and colour
  // lookups go to the host's procedure while gInkBook is null.
  if (!gInkBook && !kernelMissing_) {
    // Through the framework's alert, which shows nothing while the host allows no user
    // interaction (a batch run is not held up by a dialog); the flag is set either way, so the
    // alert is shown at most once.
    ZRW_MessageAlert("Error: No QuorKernel plugin is installed or is old version. Huemill plugin will not function.");
    kernelMissing_ = true;
  }
  auto* bundle = new CWinLocBundle;
  Kelbar::FileSpec resources = Kelbar::FileSpec::FromUTF8(GetLocalePath());
  // A missing folder is only printed, and the bundle is registered with that path anyway.
  if (!resources.IsExistingFolder()) std::printf("resources folder does not exists: \"%s\" \n", GetLocalePath());
  bundle->SetFolder(resources);
  // From here the bundle belongs to the package stack, and Shutdown deletes it from there.
  Kelbar::Packages::PackageStack::Get().Push(bundle);
  Kelbar::Preferences::RegisterOwned("UserPreferences", std::make_unique<AIPreferences>("VelmoraLIVE/Color Book"));
  CreateDocumentInkList();
  CreateDocumentInkActions(this);
  CreateHuemillInterface();
#ifdef HUEMILL_WITH_QT
  CreateSharedIcons();
#endif
  return kNoErr;
}

ASErr AIInkBooksPlugin::Shutdown(AINotifierMessage*) {
  DestroyDocumentInkList();
  DestroyDocumentInkActions();
  DestroyHuemillInterface();
#ifdef HUEMILL_WITH_QT
  DestroySharedIcons();
  DestroyDialogParent();
#endif
  // Removes whatever is on top, so packages pushed after Startup's bundle must be gone by now.
  Kelbar::Packages::PackageStack::Get().PopAndDelete();
  // Given back last, because the dialog parent destroyed above cannot outlive the shared Qt
  // application.
  GiveDialogCount();
  return kNoErr;
}

ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData* message) { return new AIInkBooksPlugin(message); }
const char* ZRW_GetPluginDisplayName() { return "Huemill"; }

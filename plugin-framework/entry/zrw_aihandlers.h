// Wrappers of the host objects a plug-in registers (menu items, notifiers, timers, annotators,
// file formats, filters, plug-in groups, toolboxes, tools) and the registries of the plug-in
// base that route each host message to the wrapper whose handle the message names.
//
// A wrapper's constructor requires its suite and registers the host object; a refused
// registration leaves the handle null (such a wrapper matches no message). The creator adds
// the wrapper to its registry with the plug-in's Add operation; deleting a wrapper removes it
// from its registry, and deleting a registry (the "Shutdown" message) deletes the wrappers
// still in it. No handler lets an exception out: the registries catch and answer '!MEM'/'Parm'.
#pragma once

#include <string>
#include <vector>

#include "qxhost/ai_messages.h"
#include "zrw_suites.h"

class ZRW_AIPlugin;

// Result codes of the registries.
constexpr ASErr kZRW_AnnotationFull = QXFourCC("ErAA");
constexpr ASErr kZRW_FileFormatFull = QXFourCC("ErAF");  // also filters
constexpr ASErr kZRW_MenuFull = QXFourCC("ErAM");
constexpr ASErr kZRW_NotifierFull = QXFourCC("ErAN");  // the kernel build's fixed notifier registry
constexpr ASErr kZRW_PluginGroupFull = QXFourCC("ErAP");
constexpr ASErr kZRW_TimerFull = QXFourCC("ErAT");  // also toolboxes and tools
constexpr ASErr kZRW_AnnotationAbsent = QXFourCC("ErRA");
constexpr ASErr kZRW_FileFormatAbsent = QXFourCC("ErRF");
constexpr ASErr kZRW_MenuAbsent = QXFourCC("ErRM");
constexpr ASErr kZRW_NotifierAbsent = QXFourCC("ErRN");
constexpr ASErr kZRW_PluginGroupAbsent = QXFourCC("ErRP");
constexpr ASErr kZRW_TimerAbsent = QXFourCC("ErRT");
constexpr ASErr kZRW_Done = QXFourCC("DONE");

// Caller and selector comparison as the host does it (its basic suite), byte-wise without one.
bool ZRW_IsEqual(const char* a, const char* b);

// The part every wrapper shares: the host handle and the plug-in it belongs to.
class ZRW_AIHandlerBase {
 public:
  ZRW_AIHandlerBase(const ZRW_AIHandlerBase&) = delete;
  ZRW_AIHandlerBase& operator=(const ZRW_AIHandlerBase&) = delete;
  virtual ~ZRW_AIHandlerBase() = default;
  void* GetRawHandle() const { return handle_; }
  ZRW_AIPlugin* GetPlugin() const { return plugin_; }
  ASErr GetLastError() const { return lastError_; }

 protected:
  explicit ZRW_AIHandlerBase(ZRW_AIPlugin* plugin) : plugin_(plugin) {}
  void* handle_ = nullptr;
  ZRW_AIPlugin* plugin_ = nullptr;
  ASErr lastError_ = kNoErr;
};

class ZRW_AIMenu : public ZRW_AIHandlerBase {
 public:
  // An item named itemText + "_QD" in the group of groupTitle (ZRW_MenuGroupName), shown with
  // the translated item text (a text beginning with "-" is shown as given).
  ZRW_AIMenu(ZRW_AIPlugin* plugin, const char* groupTitle, const char* itemText, bool wantsUpdate);
  // An item named hostName + "_QD" with the host's item data as given.
  ZRW_AIMenu(ZRW_AIPlugin* plugin, const char* hostName, const AIPlatformAddMenuItemData* data, ASInt32 options);
  ~ZRW_AIMenu() override;
  virtual ASErr Go(AIMenuMessage* message);
  virtual ASErr Update(AIMenuMessage* message);
  AIMenuItemHandle GetHandle() const { return static_cast<AIMenuItemHandle>(handle_); }
  ASErr SetItemText(const char* text);
  ASErr SetItemText(const ai::UnicodeString& text);
  // The item's translated text, as SetItemText.
  ASErr SetText(const char* text) { return SetItemText(text); }
  // Disables the host item; permanently also leaves it to the host's automatic updating and
  // takes it out of the menu registry (ZRW_DisableMenuItem with detach).
  static ASErr Disable(ZRW_AIMenu* item, bool permanently);
};

class ZRW_AINotifier : public ZRW_AIHandlerBase {
 public:
  ZRW_AINotifier(ZRW_AIPlugin* plugin, const char* ownerName, const char* type);
  ~ZRW_AINotifier() override;
  virtual ASErr Notify(AINotifierMessage* message);
  AINotifierHandle GetHandle() const { return static_cast<AINotifierHandle>(handle_); }
};

class ZRW_AITimer : public ZRW_AIHandlerBase {
 public:
  ZRW_AITimer(ZRW_AIPlugin* plugin, const char* name, ASInt32 periodTicks);
  ~ZRW_AITimer() override;
  virtual ASErr Go(AITimerMessage* message);  // calls OnTimer
  virtual ASErr OnTimer(AITimerMessage* message);
  AITimerHandle GetHandle() const { return static_cast<AITimerHandle>(handle_); }
  const std::string& GetName() const { return name_; }

 private:
  std::string name_;
};

// Every wrapper registers with the host; a refused registration leaves its handle null.
// AttachHandle gives a wrapper the handle of a host object registered by other means.
class ZRW_AIAnnotation : public ZRW_AIHandlerBase {
 public:
  ZRW_AIAnnotation(ZRW_AIPlugin* plugin, const char* name);
  ~ZRW_AIAnnotation() override;
  virtual ASErr Draw(AIAnnotatorMessage* message);
  virtual ASErr Invalidate(AIAnnotatorMessage* message);
  void AttachHandle(AIAnnotatorHandle h) { handle_ = h; }
};

class ZRW_AIFileFormat : public ZRW_AIHandlerBase {
 public:
  // A host file format named name with the host's data (null: the name as title) and options.
  ZRW_AIFileFormat(ZRW_AIPlugin* plugin, const char* name, const PlatformAddFileFormatData* data, ASInt32 options);
  ZRW_AIFileFormat(ZRW_AIPlugin* plugin, const char* name);
  ~ZRW_AIFileFormat() override;
  virtual ASErr GetParameters(AIFileFormatMessage* message);
  virtual ASErr Go(AIFileFormatMessage* message);
  virtual ASErr Check(AIFileFormatMessage* message);
  virtual ASErr Update(AIFileFormatMessage* message);
  void AttachHandle(AIFileFormatHandle h) { handle_ = h; }
};

class ZRW_AIFilter : public ZRW_AIHandlerBase {
 public:
  ZRW_AIFilter(ZRW_AIPlugin* plugin, const char* name, const PlatformAddFilterData* data, ASInt32 options);
  ZRW_AIFilter(ZRW_AIPlugin* plugin, const char* name);
  ~ZRW_AIFilter() override;
  virtual ASErr GetParameters(AIFilterMessage* message);
  virtual ASErr Go(AIFilterMessage* message);
  void AttachHandle(AIFilterHandle h) { handle_ = h; }
};

class ZRW_AIPluginGroup : public ZRW_AIHandlerBase {
 public:
  ZRW_AIPluginGroup(ZRW_AIPlugin* plugin, const char* name, const AIAddPluginGroupData* data, ASInt32 options);
  ZRW_AIPluginGroup(ZRW_AIPlugin* plugin, const char* name);
  ~ZRW_AIPluginGroup() override;
  virtual ASErr NotifyEdits(AIPluginGroupMessage* message);
  virtual ASErr Update(AIPluginGroupMessage* message);
  virtual ASErr DisallowArtType(AIPluginGroupMessage* message);
  virtual ASErr ApplyPaintStyles(AIPluginGroupMessage* message);
  virtual ASErr CollectPaintStyles(AIPluginGroupMessage* message);  // base: 'DONE'
  void AttachHandle(AIPluginGroupHandle h) { handle_ = h; }
};

class ZRW_AIToolBox : public ZRW_AIHandlerBase {
 public:
  ZRW_AIToolBox(ZRW_AIPlugin* plugin, const char* name);
  ~ZRW_AIToolBox() override;
  virtual ASErr StartToolbox(void* message);
  virtual ASErr EndToolbox(void* message);
  virtual ASErr StartToolGroup(void* message);
  virtual ASErr EndToolGroup(void* message);
  virtual ASErr StartToolSet(void* message);
  virtual ASErr EndToolSet(void* message);
  virtual ASErr AddTool(void* message);
  virtual ASErr ToolSelected(void* message);
  virtual ASErr AlternateToolActionSelected(void* message);
  virtual ASErr CycleTool(void* message);
  void AttachHandle(void* h) { handle_ = h; }
};

class ZRW_AITool : public ZRW_AIHandlerBase {
 public:
  // A host tool named name with the tool data (null: the name as title, no tip) and options.
  // Icon ids: icon+1000 and icon+2000 when the plug-in has both PNG resources, else icon twice;
  // they replace the two icon ids of the data.
  ZRW_AITool(ZRW_AIPlugin* plugin, const char* name, const AIAddToolData* data, ASInt32 options, ASInt32 icon);
  ZRW_AITool(ZRW_AIPlugin* plugin, const char* name, ASInt32 icon);
  ~ZRW_AITool() override;
  virtual ASErr EditOptions(AIToolMessage* message);
  virtual ASErr TrackCursor(AIToolMessage* message);
  virtual ASErr MouseDown(AIToolMessage* message);
  virtual ASErr MouseDrag(AIToolMessage* message);
  virtual ASErr MouseUp(AIToolMessage* message);
  virtual ASErr Select(AIToolMessage* message);
  virtual ASErr Deselect(AIToolMessage* message);
  virtual ASErr Reselect(AIToolMessage* message);
  virtual ASErr EscKeyPressed(void* message);
  virtual ASErr KeyStroke(void* message);
  AIToolHandle GetHandle() const { return static_cast<AIToolHandle>(handle_); }
  void AttachHandle(AIToolHandle h) { handle_ = h; }
  ASInt32 GetIcon(int which) const { return icons_[which & 1]; }
  // Whether this is the host's selected tool.
  bool IsSelected() const;
  // Shows the translated text (in the system code page) as the tool's title.
  ASErr SetText(const char* text);

 private:
  ASInt32 icons_[2] = {0, 0};
};

// ------------------------------------------------------------------ registries
// A registry of 100 slots; the count of used slots only grows, so at most 100 additions are
// possible over its life and a slot freed by removal is not used again.
template <class W>
class ZRW_FixedRegistry {
 public:
  static constexpr int kSlots = 100;
  ZRW_FixedRegistry(ASErr fullCode, ASErr absentCode) : full_(fullCode), absent_(absentCode) {}
  virtual ~ZRW_FixedRegistry() {
    for (int i = 0; i < count_; ++i) {
      W* w = slots_[i];
      if (!w) continue;
      for (int j = i; j < count_; ++j)
        if (slots_[j] == w) slots_[j] = nullptr;  // a wrapper added twice is deleted once
      delete w;
    }
  }
  ZRW_FixedRegistry(const ZRW_FixedRegistry&) = delete;
  ZRW_FixedRegistry& operator=(const ZRW_FixedRegistry&) = delete;
  ASErr Add(W* w) {
    if (count_ > kSlots - 1) return full_;
    slots_[count_++] = w;
    return kNoErr;
  }
  ASErr Remove(W* w) {
    for (int i = 0; i < count_; ++i) {
      if (slots_[i] == w) {
        slots_[i] = nullptr;
        return kNoErr;
      }
    }
    return absent_;
  }
  // The first registered wrapper whose handle is h.
  W* Find(const void* h) const {
    for (int i = 0; i < count_; ++i)
      if (slots_[i] && slots_[i]->GetRawHandle() == h) return slots_[i];
    return nullptr;
  }
  int GetCount() const { return count_; }
  W* GetSlot(int i) const { return i >= 0 && i < count_ ? slots_[i] : nullptr; }

 protected:
  W* slots_[kSlots] = {};
  int count_ = 0;
  ASErr full_, absent_;
};

class ZRW_AIAnnotationHandler : public ZRW_FixedRegistry<ZRW_AIAnnotation> {
 public:
  ZRW_AIAnnotationHandler() : ZRW_FixedRegistry(kZRW_AnnotationFull, kZRW_AnnotationAbsent) {}
  ASErr Dispatch(const char* caller, const char* selector, void* message);
};
class ZRW_AIFileFormatHandler : public ZRW_FixedRegistry<ZRW_AIFileFormat> {
 public:
  ZRW_AIFileFormatHandler() : ZRW_FixedRegistry(kZRW_FileFormatFull, kZRW_FileFormatAbsent) {}
  ASErr Dispatch(const char* caller, const char* selector, void* message);
};
class ZRW_AIFilterHandler : public ZRW_FixedRegistry<ZRW_AIFilter> {
 public:
  ZRW_AIFilterHandler() : ZRW_FixedRegistry(kZRW_FileFormatFull, kZRW_FileFormatAbsent) {}
  ASErr Dispatch(const char* caller, const char* selector, void* message);
};
class ZRW_AIMenuHandler : public ZRW_FixedRegistry<ZRW_AIMenu> {
 public:
  ZRW_AIMenuHandler() : ZRW_FixedRegistry(kZRW_MenuFull, kZRW_MenuAbsent) {}
  ASErr Dispatch(const char* caller, const char* selector, void* message);
};
class ZRW_AIPluginGroupHandler : public ZRW_FixedRegistry<ZRW_AIPluginGroup> {
 public:
  ZRW_AIPluginGroupHandler() : ZRW_FixedRegistry(kZRW_PluginGroupFull, kZRW_PluginGroupAbsent) {}
  ASErr Dispatch(const char* caller, const char* selector, void* message);
};
class ZRW_AITimerHandler : public ZRW_FixedRegistry<ZRW_AITimer> {
 public:
  ZRW_AITimerHandler() : ZRW_FixedRegistry(kZRW_TimerFull, kZRW_TimerAbsent) {}
  ASErr Dispatch(const char* caller, const char* selector, void* message);
  ZRW_AITimer* FindByName(const char* name) const;
};
class ZRW_AIToolBoxHandler : public ZRW_FixedRegistry<ZRW_AIToolBox> {
 public:
  ZRW_AIToolBoxHandler() : ZRW_FixedRegistry(kZRW_TimerFull, kZRW_TimerAbsent) {}
  ASErr Dispatch(const char* caller, const char* selector, void* message);
};
// The kernel build's tool registry routes every tool selector but "AI Reselect", which it
// answers with 0 without calling the tool.
class ZRW_AIToolHandler : public ZRW_FixedRegistry<ZRW_AITool> {
 public:
  explicit ZRW_AIToolHandler(bool routesReselect = true)
      : ZRW_FixedRegistry(kZRW_TimerFull, kZRW_TimerAbsent), routesReselect_(routesReselect) {}
  ASErr Dispatch(const char* caller, const char* selector, void* message);
  bool RoutesReselect() const { return routesReselect_; }

 private:
  bool routesReselect_;
};

// Notifiers: a growing list (never full), or in the kernel build a fixed registry of 100
// slots like the others ('ErAN' once 100 were added, a removal nulls the slot).
class ZRW_AINotifierHandler {
 public:
  static constexpr int kFixedSlots = 100;
  explicit ZRW_AINotifierHandler(bool fixed = false) : fixed_(fixed) { list_.reserve(fixed ? kFixedSlots : 16); }
  virtual ~ZRW_AINotifierHandler();
  ZRW_AINotifierHandler(const ZRW_AINotifierHandler&) = delete;
  ZRW_AINotifierHandler& operator=(const ZRW_AINotifierHandler&) = delete;
  ASErr Add(ZRW_AINotifier* n) {
    if (fixed_ && static_cast<int>(list_.size()) >= kFixedSlots) return kZRW_NotifierFull;
    list_.push_back(n);
    return kNoErr;
  }
  // Shared build: every occurrence; fixed: the first slot that holds it is nulled. 'ErRN' when
  // there was none.
  ASErr Remove(ZRW_AINotifier* n);
  ASErr Dispatch(const char* caller, const char* selector, void* message);
  // The slots used (fixed: the count of additions, which only grows).
  int GetCount() const { return static_cast<int>(list_.size()); }
  bool IsFixed() const { return fixed_; }

 private:
  std::vector<ZRW_AINotifier*> list_;
  bool fixed_;
};

// ------------------------------------------------------------------ menu helpers
// The host group name of a menu group title ("VelmoraLIVE" -> "QDWindowsMenuGroup"); a title
// not in the table is the group name itself.
const char* ZRW_MenuGroupName(const char* title);
bool ZRW_MenuGroupExists(const char* groupName);
bool ZRW_MenuItemExists(const char* itemName, const char* groupTitle);
ASErr ZRW_AddMenuGroup(SPPluginRef plugin, const char* title, const char* parentTitle, bool wantsUpdate);
// A sub-menu: an item named name + " Menu_QD" showing the translated name in the group of
// parentTitle, turned into the menu group of name (ZRW_MenuGroupName) with the options (1: the
// host sends update requests). group receives the new group, item (when given) the item that
// carries it, so that both can be removed again.
ASErr ZRW_AddSubMenuGroup(SPPluginRef plugin, const char* name, const char* parentTitle, AIMenuGroup* group,
                          ASInt32 options, AIMenuItemHandle* item = nullptr);
// Disables the item; with detach, first hands it to the host's automatic updating and takes
// the wrapper out of the Menu registry so that its handlers no longer run.
ASErr ZRW_DisableMenuItem(ZRW_AIMenu* menu, bool detach);

// ------------------------------------------------------------------ scoped helpers
// Sets the host's user-interaction level to "none" and restores it at the end.
class ZRW_NoInteraction {
 public:
  ZRW_NoInteraction();
  ~ZRW_NoInteraction();
  ZRW_NoInteraction(const ZRW_NoInteraction&) = delete;
  ZRW_NoInteraction& operator=(const ZRW_NoInteraction&) = delete;

 private:
  ASInt32 kept_ = 0;
  bool set_ = false;
};

// Allows all changes of the host's context ("AI Context Suite") and restores the setting.
class ZRW_ContextScope {
 public:
  ZRW_ContextScope();
  ~ZRW_ContextScope();
  ZRW_ContextScope(const ZRW_ContextScope&) = delete;
  ZRW_ContextScope& operator=(const ZRW_ContextScope&) = delete;

 private:
  AIBoolean previous_ = false;
  bool set_ = false;
};

// Keeps an annotation drawer's colour, line width, opacity and highlight mode ("AI Annotator
// Drawer Suite"), then turns the highlight mode on, for an annotator that draws its feedback
// over the artwork; the destructor writes the kept values back. Without the suite or a drawer
// it does nothing.
class ZRW_DrawerState {
 public:
  explicit ZRW_DrawerState(AIAnnotatorDrawer* drawer);
  ~ZRW_DrawerState();
  ZRW_DrawerState(const ZRW_DrawerState&) = delete;
  ZRW_DrawerState& operator=(const ZRW_DrawerState&) = delete;

 private:
  AIAnnotatorDrawer* drawer_ = nullptr;  // borrowed from the annotation message
  AIRGBColor colour_{0, 0, 0};
  AIReal lineWidth_ = 1;
  AIReal opacity_ = 1;
  AIBoolean highlight_ = false;
};

// The native window of the widget layer's active modal dialog, or null when there is no widget
// application or no modal dialog with a native window. The widget layer installs the finder;
// without one there is never a modal window. Returns the previous finder.
using ZRW_ModalWindowFinder = AIWindowRef (*)();
ZRW_ModalWindowFinder ZRW_SetModalWindowFinder(ZRW_ModalWindowFinder finder);

// Makes the active modal dialog's window the host's modal parent ("AI Modal Parent Suite") for
// the scope's life, so that host dialogs opened meanwhile sit above it; restored at the end
// only when it was set.
class ZRW_ModalParentScope {
 public:
  ZRW_ModalParentScope();
  ~ZRW_ModalParentScope();
  ZRW_ModalParentScope(const ZRW_ModalParentScope&) = delete;
  ZRW_ModalParentScope& operator=(const ZRW_ModalParentScope&) = delete;
  bool IsSet() const { return set_; }

 private:
  bool set_ = false;
};

// A new "Untitled" document of 612 x 792 points for the scope's life, closed at the end.
class ZRW_TempDocument {
 public:
  ZRW_TempDocument();
  ~ZRW_TempDocument();
  ZRW_TempDocument(const ZRW_TempDocument&) = delete;
  ZRW_TempDocument& operator=(const ZRW_TempDocument&) = delete;
  AIDocumentHandle Get() const { return doc_; }
  ASErr GetError() const { return err_; }

 private:
  AIDocumentHandle doc_ = nullptr;
  ASErr err_ = kNoErr;
};

// A host dictionary reference: a new empty dictionary or the current document's; its reference
// is released at the end.
class ZRW_DictionaryRef {
 public:
  enum Kind { kNew, kDocument };
  explicit ZRW_DictionaryRef(Kind kind = kNew);
  ~ZRW_DictionaryRef();
  ZRW_DictionaryRef(const ZRW_DictionaryRef&) = delete;
  ZRW_DictionaryRef& operator=(const ZRW_DictionaryRef&) = delete;
  AIDictionaryRef Get() const { return ref_; }
  ASErr GetError() const { return err_; }

 private:
  AIDictionaryRef ref_ = nullptr;
  ASErr err_ = kNoErr;
};

// A counted reference to the host's unique id of an art object ("AI UIDREF Suite"): taken from
// a reference (its count raised) or made for an art object ("AI UID Utils Suite"); copies raise
// the count, the end lowers it. References compare by their ids ("AI UID Suite").
class ZRW_UIDRef {
 public:
  ZRW_UIDRef() = default;
  explicit ZRW_UIDRef(AIUIDREFRef ref);
  explicit ZRW_UIDRef(AIArtHandle art);
  ZRW_UIDRef(const ZRW_UIDRef& other);
  ZRW_UIDRef& operator=(const ZRW_UIDRef& other);
  ~ZRW_UIDRef();
  AIUIDREFRef Get() const { return ref_; }
  ASErr GetError() const { return err_; }
  // The art the reference points to; null when there is none (any longer).
  AIArtHandle GetArt() const;
  // The name of the id as UTF-8; "" without reference.
  std::string GetName() const;
  bool operator==(const ZRW_UIDRef& other) const;
  bool operator<(const ZRW_UIDRef& other) const;

 private:
  AIUIDRef Uid() const;
  AIUIDREFRef ref_ = nullptr;
  ASErr err_ = kNoErr;
};

// A new empty host array, released at the end.
class ZRW_ArrayRef {
 public:
  ZRW_ArrayRef();
  ~ZRW_ArrayRef();
  ZRW_ArrayRef(const ZRW_ArrayRef&) = delete;
  ZRW_ArrayRef& operator=(const ZRW_ArrayRef&) = delete;
  AIArrayRef Get() const { return ref_; }

 private:
  AIArrayRef ref_ = nullptr;
};

/*
 * Wraps host registrations such as menus, notifiers, timers and tools as C++ objects and routes
 * the host's messages to them. A wrapper's constructor loads its suite, registers with the host
 * and keeps the handle, or sets lastError_; its destructor takes it out of the plug-in's registry.
 * Messages enter through a registry's Dispatch, which finds the wrapper by the handle in the
 * message and calls the member for the selector. The rest are menu group lookups and scope objects
 * that change a host setting, or hold a host object, until they are destroyed. Suites are global
 * pointers that may be null, so they are loaded on demand and tested.
 */
#include "zrw_aihandlers.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "zrw_ailanguage.h"
#include "zrw_aiplugin.h"
#include "zrw_translate.h"
#include "zrw_utilities.h"

// Null equals nothing, not even another null, so a message without a caller or selector matches no
// handler. strcmp does the work while the basic suite is not available.
bool ZRW_IsEqual(const char* a, const char* b) {
  if (!a || !b) return false;
  if (sSPBasicSuite) return sSPBasicSuite->IsEqual(a, b) != 0;
  return std::strcmp(a, b) == 0;
}

namespace {

// The host handle that follows the common message record.
void* MessageHandle(void* message) {
  // The handle lies straight behind the SPMessageData record, whatever the message type, so it can
  // be read without knowing that type. A null message gives a null handle.
  void* h = nullptr;
  if (message) std::memcpy(&h, static_cast<char*>(message) + sizeof(SPMessageData), sizeof h);
  return h;
}

// Runs f and turns exceptions into error codes, so that none leaves the plug-in through a host
// call. An ai::Error with code 0 becomes kSPBadParameterError, because 0 would read as success.
template <class F>
ASErr Guarded(F&& f) {
  try {
    return f();
  } catch (const ai::Error& e) {
    return e.code() ? e.code() : kSPBadParameterError;
  } catch (const std::bad_alloc&) {
    return kSPOutOfMemoryError;
  } catch (...) {
    return kSPBadParameterError;
  }
}

// One selector of a registry and the handler it calls.
template <class W, class M>
struct SelectorEntry {
  // The member pointer fixes both the wrapper and the message type, so a row with a handler of
  // another signature does not compile.
  const char* selector;
  ASErr (W::*handler)(M*);
};

// The common path of the registries: the caller must match, the handle must belong to a wrapper in
// r, and the first row with the selector is run under Guarded. A message that fails one of these
// steps is answered with kNoErr, so a registry passes over what is not its own without an error. N
// comes from the table, so a new row needs no count.
template <class Registry, class W, class M, size_t N>
ASErr DispatchTo(const Registry& r, const char* callerName, const SelectorEntry<W, M> (&table)[N], const char* caller,
                 const char* selector, void* message) {
  if (!ZRW_IsEqual(caller, callerName)) return kNoErr;
  W* w = r.Find(MessageHandle(message));
  if (!w) return kNoErr;
  for (const auto& e : table) {
    if (ZRW_IsEqual(selector, e.selector)) return Guarded([&] { return (w->*e.handler)(static_cast<M*>(message)); });
  }
  return kNoErr;
}

// A wrapper made without a plug-in falls back to the current one. The result can still be null,
// which is why the destructors test it.
ZRW_AIPlugin* Owner(ZRW_AIPlugin* p) { return p ? p : ZRW_GetPlugin(); }

// Without a plug-in the request goes straight to the suite manager. Constructors other than the
// annotation's ignore the result and test the suite pointer instead.
bool RequireSuite(ZRW_AIPlugin* plugin, const char* name) {
  ASErr e = plugin ? plugin->RequireSuite(name) : ZRW_AISuiteManager::Instance().Require(name, -1);
  return e == kNoErr;
}

}  // namespace

// ------------------------------------------------------------------ menus
ZRW_AIMenu::ZRW_AIMenu(ZRW_AIPlugin* plugin, const char* groupTitle, const char* itemText, bool wantsUpdate)
    : ZRW_AIHandlerBase(plugin) {
  // This must come before the test below, since the suite pointer may still be null when the first
  // menu is made. A missing suite and a null text both end in kSPSuiteNotFoundError without a
  // handle.
  RequireSuite(plugin, kAIMenuSuite);
  if (!sAIMenuSuite || !itemText) {
    lastError_ = kSPSuiteNotFoundError;
    return;
  }
  // The host knows the item by its untranslated text with a suffix, so "Open" is registered as
  // "Open_QD". That name does not change with the language, while the shown text does.
  std::string hostName = std::string(itemText) + "_QD";
  // A text that starts with a hyphen is passed on without translation.
  std::string shown = itemText[0] == '-' ? std::string(itemText) : ZRW_Translate(itemText);
  // The record only points into shown, so that string has to live until AddMenuItem has returned.
  AIPlatformAddMenuItemData data{ZRW_MenuGroupName(groupTitle ? groupTitle : ""), shown.c_str()};
  AIMenuItemHandle h = nullptr;
  lastError_ = sAIMenuSuite->AddMenuItem(plugin ? plugin->GetPluginRef() : nullptr, hostName.c_str(), &data,
                                         wantsUpdate ? 1 : 0, &h);
  // The handle is taken over only on success, so a null handle_ means that the host has no such
  // item.
  handle_ = lastError_ ? nullptr : h;
}

ZRW_AIMenu::ZRW_AIMenu(ZRW_AIPlugin* plugin, const char* hostName, const AIPlatformAddMenuItemData* data,
                       ASInt32 options)
    : ZRW_AIHandlerBase(plugin) {
  RequireSuite(plugin, kAIMenuSuite);
  if (!sAIMenuSuite || !hostName) {
    lastError_ = kSPSuiteNotFoundError;
    return;
  }
  // This form adds the suffix to the name but passes data and options on as they are, so a caller
  // who wants a translated text must put it into data.
  std::string name = std::string(hostName) + "_QD";
  AIMenuItemHandle h = nullptr;
  lastError_ = sAIMenuSuite->AddMenuItem(plugin ? plugin->GetPluginRef() : nullptr, name.c_str(), data, options, &h);
  handle_ = lastError_ ? nullptr : h;
}

ZRW_AIMenu::~ZRW_AIMenu() {
  // The registry has to forget the wrapper before its memory goes, or a later message would be
  // dispatched to a deleted object. The other wrappers' destructors do the same.
  if (ZRW_AIPlugin* p = Owner(plugin_)) p->RemoveMenu(this);
}
ASErr ZRW_AIMenu::Go(AIMenuMessage*) { return kNoErr; }
ASErr ZRW_AIMenu::Update(AIMenuMessage*) { return kNoErr; }

ASErr ZRW_AIMenu::SetItemText(const char* text) {
  // Works only on an item the host accepted. The text is translated on the way, and null counts as
  // an empty text.
  if (!sAIMenuSuite || !handle_) return kSPBadParameterError;
  return sAIMenuSuite->SetItemText(GetHandle(), ai::UnicodeString(ZRW_Translate(text ? text : "")));
}

// Ends in the overload for plain text, so a Unicode text is run through the translation as well.
ASErr ZRW_AIMenu::SetItemText(const ai::UnicodeString& text) {
  std::string s = text.as_UTF8();
  if (s.size() > 1023) {
    // At most 1023 bytes of whole characters.
    size_t n = 1023;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    // Example: a three-byte character in bytes 1022 to 1024 has a continuation byte at 1023, so n
    // steps back to 1022 and the whole character is dropped. If byte 1023 starts a character, n
    // stays at 1023.
    s.resize(n);
  }
  return SetItemText(s.c_str());
}

// ------------------------------------------------------------------ notifiers and timers
ZRW_AINotifier::ZRW_AINotifier(ZRW_AIPlugin* plugin, const char* ownerName, const char* type)
    : ZRW_AIHandlerBase(plugin) {
  RequireSuite(plugin, kAINotifierSuite);
  if (!sAINotifierSuite) {
    lastError_ = kSPSuiteNotFoundError;
    return;
  }
  AINotifierHandle h = nullptr;
  lastError_ = sAINotifierSuite->AddNotifier(plugin ? plugin->GetPluginRef() : nullptr, ownerName, type, &h);
  // As with menus, a null handle_ after construction means that nothing was registered, and
  // lastError_ tells why.
  handle_ = lastError_ ? nullptr : h;
}
ZRW_AINotifier::~ZRW_AINotifier() {
  if (ZRW_AIPlugin* p = Owner(plugin_)) p->RemoveNotifier(this);
}
ASErr ZRW_AINotifier::Notify(AINotifierMessage*) { return kNoErr; }

ZRW_AITimer::ZRW_AITimer(ZRW_AIPlugin* plugin, const char* name, ASInt32 periodTicks)
    : ZRW_AIHandlerBase(plugin), name_(name ? name : "") {
  RequireSuite(plugin, kAITimerSuite);
  if (!sAITimerSuite) {
    lastError_ = kSPSuiteNotFoundError;
    return;
  }
  AITimerHandle h = nullptr;
  // name_ is a string of the wrapper's own, so a null name reaches the host as an empty text and
  // not as a null pointer.
  lastError_ = sAITimerSuite->AddTimer(plugin ? plugin->GetPluginRef() : nullptr, name_.c_str(), periodTicks, &h);
  handle_ = lastError_ ? nullptr : h;
}
ZRW_AITimer::~ZRW_AITimer() {
  if (ZRW_AIPlugin* p = Owner(plugin_)) p->RemoveTimer(this);
}
// Host messages arrive at Go, which passes them on to OnTimer, so a timer's work can be put in
// either of them.
ASErr ZRW_AITimer::Go(AITimerMessage* message) { return OnTimer(message); }
ASErr ZRW_AITimer::OnTimer(AITimerMessage*) { return kNoErr; }

// ------------------------------------------------------------------ the other wrappers
ZRW_AIAnnotation::ZRW_AIAnnotation(ZRW_AIPlugin* plugin, const char* name) : ZRW_AIHandlerBase(plugin) {
  // Without the suite the annotation stays unregistered.
  if (!RequireSuite(plugin, kAIAnnotatorSuite) || !sAIAnnotatorSuite || !name) {
    // This wrapper also gives up when the suite request itself fails, where the others look at the
    // pointer alone.
    lastError_ = kSPSuiteNotFoundError;
    return;
  }
  AIAnnotatorHandle h = nullptr;
  lastError_ = sAIAnnotatorSuite->AddAnnotator(plugin ? plugin->GetPluginRef() : nullptr, name, &h);
  handle_ = lastError_ ? nullptr : h;
}
ZRW_AIAnnotation::~ZRW_AIAnnotation() {
  if (ZRW_AIPlugin* p = Owner(plugin_)) p->RemoveAnnotation(this);
}
ASErr ZRW_AIAnnotation::Draw(AIAnnotatorMessage*) { return kNoErr; }
ASErr ZRW_AIAnnotation::Invalidate(AIAnnotatorMessage*) { return kNoErr; }

ZRW_AIFileFormat::ZRW_AIFileFormat(ZRW_AIPlugin* plugin, const char* name, const PlatformAddFileFormatData* data,
                                   ASInt32 options)
    : ZRW_AIHandlerBase(plugin) {
  RequireSuite(plugin, kAIFileFormatSuite);
  if (!sAIFileFormatSuite || !name) {
    lastError_ = kSPSuiteNotFoundError;
    return;
  }
  // The host gets a copy, so the caller's record is not handed out for writing. The copy is also
  // what lets the short constructor below pass null: a record built around name then takes its
  // place.
  PlatformAddFileFormatData d = data ? *data : PlatformAddFileFormatData{0, name, 0, ""};
  AIFileFormatHandle h = nullptr;
  lastError_ = sAIFileFormatSuite->AddFileFormat(plugin ? plugin->GetPluginRef() : nullptr, name, &d, options, 0, &h);
  handle_ = lastError_ ? nullptr : h;
}
ZRW_AIFileFormat::ZRW_AIFileFormat(ZRW_AIPlugin* plugin, const char* name)
    : ZRW_AIFileFormat(plugin, name, nullptr, 0) {}
ZRW_AIFileFormat::~ZRW_AIFileFormat() {
  if (ZRW_AIPlugin* p = Owner(plugin_)) p->RemoveFileFormat(this);
}
ASErr ZRW_AIFileFormat::GetParameters(AIFileFormatMessage*) { return kNoErr; }
ASErr ZRW_AIFileFormat::Go(AIFileFormatMessage*) { return kNoErr; }
ASErr ZRW_AIFileFormat::Check(AIFileFormatMessage*) { return kNoErr; }
ASErr ZRW_AIFileFormat::Update(AIFileFormatMessage*) { return kNoErr; }

ZRW_AIFilter::ZRW_AIFilter(ZRW_AIPlugin* plugin, const char* name, const PlatformAddFilterData* data, ASInt32 options)
    : ZRW_AIHandlerBase(plugin) {
  RequireSuite(plugin, kAIFilterSuite);
  if (!sAIFilterSuite || !name) {
    lastError_ = kSPSuiteNotFoundError;
    return;
  }
  // As with file formats, null data is replaced by a record that carries name.
  PlatformAddFilterData d = data ? *data : PlatformAddFilterData{"", name};
  AIFilterHandle h = nullptr;
  lastError_ = sAIFilterSuite->AddFilter(plugin ? plugin->GetPluginRef() : nullptr, name, &d, options, &h);
  handle_ = lastError_ ? nullptr : h;
}
ZRW_AIFilter::ZRW_AIFilter(ZRW_AIPlugin* plugin, const char* name) : ZRW_AIFilter(plugin, name, nullptr, 0) {}
ZRW_AIFilter::~ZRW_AIFilter() {
  if (ZRW_AIPlugin* p = Owner(plugin_)) p->RemoveFilter(this);
}
ASErr ZRW_AIFilter::GetParameters(AIFilterMessage*) { return kNoErr; }
ASErr ZRW_AIFilter::Go(AIFilterMessage*) { return kNoErr; }

ZRW_AIPluginGroup::ZRW_AIPluginGroup(ZRW_AIPlugin* plugin, const char* name, const AIAddPluginGroupData* data,
                                     ASInt32 options)
    : ZRW_AIHandlerBase(plugin) {
  RequireSuite(plugin, kAIPluginGroupSuite);
  if (!sAIPluginGroupSuite || !name) {
    lastError_ = kSPSuiteNotFoundError;
    return;
  }
  AIAddPluginGroupData d = data ? *data : AIAddPluginGroupData{1, 0, name};
  AIPluginGroupHandle h = nullptr;
  lastError_ = sAIPluginGroupSuite->AddAIPluginGroup(plugin ? plugin->GetPluginRef() : nullptr, name, &d, options, &h);
  handle_ = lastError_ ? nullptr : h;
}
ZRW_AIPluginGroup::ZRW_AIPluginGroup(ZRW_AIPlugin* plugin, const char* name)
    : ZRW_AIPluginGroup(plugin, name, nullptr, 0) {}
ZRW_AIPluginGroup::~ZRW_AIPluginGroup() {
  if (ZRW_AIPlugin* p = Owner(plugin_)) p->RemovePluginGroup(this);
}
ASErr ZRW_AIPluginGroup::NotifyEdits(AIPluginGroupMessage*) { return kNoErr; }
ASErr ZRW_AIPluginGroup::Update(AIPluginGroupMessage*) { return kNoErr; }
ASErr ZRW_AIPluginGroup::DisallowArtType(AIPluginGroupMessage*) { return kNoErr; }
ASErr ZRW_AIPluginGroup::ApplyPaintStyles(AIPluginGroupMessage*) { return kNoErr; }
// Unlike the group handlers above it, this one answers kZRW_Done, and Dispatch returns that value
// to its caller unchanged.
ASErr ZRW_AIPluginGroup::CollectPaintStyles(AIPluginGroupMessage*) { return kZRW_Done; }

ZRW_AIToolBox::ZRW_AIToolBox(ZRW_AIPlugin* plugin, const char* name) : ZRW_AIHandlerBase(plugin) {
  RequireSuite(plugin, kAIToolboxSuite);
  if (!sAIToolboxSuite || !name) {
    lastError_ = kSPSuiteNotFoundError;
    return;
  }
  AIToolboxHandle h = nullptr;
  lastError_ = sAIToolboxSuite->AddToolbox(plugin ? plugin->GetPluginRef() : nullptr, name, &h);
  handle_ = lastError_ ? nullptr : h;
}
ZRW_AIToolBox::~ZRW_AIToolBox() {
  if (ZRW_AIPlugin* p = Owner(plugin_)) p->RemoveToolBox(this);
}
// The toolbox handlers get the message as void*, so a handler that reads it has to cast it itself.
ASErr ZRW_AIToolBox::StartToolbox(void*) { return kNoErr; }
ASErr ZRW_AIToolBox::EndToolbox(void*) { return kNoErr; }
ASErr ZRW_AIToolBox::StartToolGroup(void*) { return kNoErr; }
ASErr ZRW_AIToolBox::EndToolGroup(void*) { return kNoErr; }
ASErr ZRW_AIToolBox::StartToolSet(void*) { return kNoErr; }
ASErr ZRW_AIToolBox::EndToolSet(void*) { return kNoErr; }
ASErr ZRW_AIToolBox::AddTool(void*) { return kNoErr; }
ASErr ZRW_AIToolBox::ToolSelected(void*) { return kNoErr; }
ASErr ZRW_AIToolBox::AlternateToolActionSelected(void*) { return kNoErr; }
ASErr ZRW_AIToolBox::CycleTool(void*) { return kNoErr; }

ZRW_AITool::ZRW_AITool(ZRW_AIPlugin* plugin, const char* name, const AIAddToolData* data, ASInt32 options, ASInt32 icon)
    : ZRW_AIHandlerBase(plugin) {
  RequireSuite(plugin, kAIToolSuite);
  // Set before the suite is tested, so the icon ids are filled in even for a tool that could not
  // be registered.
  icons_[0] = icons_[1] = icon;
  // The light and dark variants when the plug-in ships both.
  if (plugin && ZRW_HasStatePNGResources(plugin->GetPluginRef(), icon)) {
    // Example: icon 5000 gives 6000 as the normal id and 7000 as the dark one when the resources
    // exist; otherwise both stay at 5000.
    icons_[0] = icon + 1000;
    icons_[1] = icon + 2000;
  }
  if (!sAIToolSuite || !name) {
    lastError_ = kSPSuiteNotFoundError;
    return;
  }
  AIAddToolData d = data ? *data : AIAddToolData{name, "", 0, 0};
  // Written after the copy, so the icon argument wins over the ids in the caller's data.
  d.normalIconResID = icons_[0];
  d.darkIconResID = icons_[1];
  AIToolHandle h = nullptr;
  lastError_ = sAIToolSuite->AddTool(plugin ? plugin->GetPluginRef() : nullptr, name, &d, options, &h);
  handle_ = lastError_ ? nullptr : h;
}
ZRW_AITool::ZRW_AITool(ZRW_AIPlugin* plugin, const char* name, ASInt32 icon)
    : ZRW_AITool(plugin, name, nullptr, 0, icon) {}

bool ZRW_AITool::IsSelected() const {
  // An unregistered tool has a null handle, which would equal the null that the host may report
  // for no selection, so it is ruled out first. A failing query counts as not selected.
  if (!handle_ || !sAIToolSuite) return false;
  AIToolHandle selected = nullptr;
  return sAIToolSuite->GetSelectedTool(&selected) == kNoErr && selected == GetHandle();
}

ASErr ZRW_AITool::SetText(const char* text) {
  if (!handle_ || !sAIToolSuite) return kSPBadParameterError;
  // Tool titles go through QX_TranslateTextToSystem, whereas menu texts use ZRW_Translate.
  return sAIToolSuite->SetToolTitle(GetHandle(), ai::UnicodeString(QX_TranslateTextToSystem(text ? text : "")));
}
ZRW_AITool::~ZRW_AITool() {
  if (ZRW_AIPlugin* p = Owner(plugin_)) p->RemoveTool(this);
}
ASErr ZRW_AITool::EditOptions(AIToolMessage*) { return kNoErr; }
ASErr ZRW_AITool::TrackCursor(AIToolMessage*) { return kNoErr; }
ASErr ZRW_AITool::MouseDown(AIToolMessage*) { return kNoErr; }
ASErr ZRW_AITool::MouseDrag(AIToolMessage*) { return kNoErr; }
ASErr ZRW_AITool::MouseUp(AIToolMessage*) { return kNoErr; }
ASErr ZRW_AITool::Select(AIToolMessage*) { return kNoErr; }
ASErr ZRW_AITool::Deselect(AIToolMessage*) { return kNoErr; }
ASErr ZRW_AITool::Reselect(AIToolMessage*) { return kNoErr; }
ASErr ZRW_AITool::EscKeyPressed(void*) { return kNoErr; }
ASErr ZRW_AITool::KeyStroke(void*) { return kNoErr; }

// ------------------------------------------------------------------ registries
ASErr ZRW_AIAnnotationHandler::Dispatch(const char* caller, const char* selector, void* message) {
  // The table is static, so it is set up once and not on each message.
  static const SelectorEntry<ZRW_AIAnnotation, AIAnnotatorMessage> table[] = {
      {"AI Draw", &ZRW_AIAnnotation::Draw}, {"AI Invalidate", &ZRW_AIAnnotation::Invalidate}};
  return DispatchTo(*this, kCallerAIAnnotation, table, caller, selector, message);
}
ASErr ZRW_AIFileFormatHandler::Dispatch(const char* caller, const char* selector, void* message) {
  // Selectors are compared as whole strings, so the update selector has to keep its suffix to be
  // found.
  static const SelectorEntry<ZRW_AIFileFormat, AIFileFormatMessage> table[] = {
      {"AI Get Parameters", &ZRW_AIFileFormat::GetParameters},
      {"AI Go", &ZRW_AIFileFormat::Go},
      {"AI Check", &ZRW_AIFileFormat::Check},
      {"AI Update AI140", &ZRW_AIFileFormat::Update}};
  return DispatchTo(*this, kCallerAIFileFormat, table, caller, selector, message);
}
ASErr ZRW_AIFilterHandler::Dispatch(const char* caller, const char* selector, void* message) {
  static const SelectorEntry<ZRW_AIFilter, AIFilterMessage> table[] = {
      {"AI Get Parameters", &ZRW_AIFilter::GetParameters}, {"AI Go", &ZRW_AIFilter::Go}};
  return DispatchTo(*this, kCallerAIFilter, table, caller, selector, message);
}
ASErr ZRW_AIMenuHandler::Dispatch(const char* caller, const char* selector, void* message) {
  // Example: a message with kCallerAIMenu, kSelectorAIGoMenuItem and the handle of an item reaches
  // Go of the wrapper that holds this handle, and the result of Go is returned.
  static const SelectorEntry<ZRW_AIMenu, AIMenuMessage> table[] = {{kSelectorAIGoMenuItem, &ZRW_AIMenu::Go},
                                                                   {kSelectorAIUpdateMenuItem, &ZRW_AIMenu::Update}};
  return DispatchTo(*this, kCallerAIMenu, table, caller, selector, message);
}
ASErr ZRW_AIPluginGroupHandler::Dispatch(const char* caller, const char* selector, void* message) {
  static const SelectorEntry<ZRW_AIPluginGroup, AIPluginGroupMessage> table[] = {
      {"AI Notify Edits", &ZRW_AIPluginGroup::NotifyEdits},
      {"AI Update", &ZRW_AIPluginGroup::Update},
      {"AI Plugin Group Disallow Art Type", &ZRW_AIPluginGroup::DisallowArtType},
      {"AI Plugin Group Collect Paint Styles", &ZRW_AIPluginGroup::CollectPaintStyles},
      {"AI Plugin Group Apply Paint Styles", &ZRW_AIPluginGroup::ApplyPaintStyles}};
  return DispatchTo(*this, kCallerAIPluginGroup, table, caller, selector, message);
}
ASErr ZRW_AITimerHandler::Dispatch(const char* caller, const char* selector, void* message) {
  (void)selector;
  // The selector is not looked at: a message from the timer caller with a known handle fires the
  // timer. Errors and exceptions from the handler are dropped, and the answer is kNoErr.
  if (!ZRW_IsEqual(caller, kCallerAITimer)) return kNoErr;
  if (ZRW_AITimer* t = Find(MessageHandle(message)))
    Guarded([&] { return t->Go(static_cast<AITimerMessage*>(message)); });
  return kNoErr;
}
ZRW_AITimer* ZRW_AITimerHandler::FindByName(const char* name) const {
  if (!name) return nullptr;
  // Slots can be empty, hence the null test. If two timers share a name, the one in the lower slot
  // is returned.
  for (int i = 0; i < count_; ++i)
    if (slots_[i] && slots_[i]->GetName() == name) return slots_[i];
  return nullptr;
}
ASErr ZRW_AIToolBoxHandler::Dispatch(const char* caller, const char* selector, void* message) {
  // The message type is void here to fit the handlers, so DispatchTo passes the pointer on without
  // giving it a type.
  static const SelectorEntry<ZRW_AIToolBox, void> table[] = {
      {"AI Toolbox Start Toolbox", &ZRW_AIToolBox::StartToolbox},
      {"AI Toolbox End Toolbox", &ZRW_AIToolBox::EndToolbox},
      {"AI Toolbox Start Tool Group", &ZRW_AIToolBox::StartToolGroup},
      {"AI Toolbox End Tool Group", &ZRW_AIToolBox::EndToolGroup},
      {"AI Toolbox Start Tool Set", &ZRW_AIToolBox::StartToolSet},
      {"AI Toolbox End Tool Set", &ZRW_AIToolBox::EndToolSet},
      {"AI Toolbox Add Tool", &ZRW_AIToolBox::AddTool},
      {"AI Toolbox Tool Selected", &ZRW_AIToolBox::ToolSelected},
      {"AI Toolbox Alternate Tool Action Selected", &ZRW_AIToolBox::AlternateToolActionSelected},
      {"AI Toolbox Cycle Tool", &ZRW_AIToolBox::CycleTool}};
  return DispatchTo(*this, kCallerAIToolbox, table, caller, selector, message);
}
ASErr ZRW_AIToolHandler::Dispatch(const char* caller, const char* selector, void* message) {
  // Follows the steps of DispatchTo by hand, because reselect messages can be switched off and two
  // selectors are handled outside the table.
  if (!ZRW_IsEqual(caller, kCallerAITool)) return kNoErr;
  ZRW_AITool* t = Find(MessageHandle(message));
  if (!t) return kNoErr;
  static const SelectorEntry<ZRW_AITool, AIToolMessage> table[] = {
      {"AI Edit Options", &ZRW_AITool::EditOptions}, {"AI Track Cursor", &ZRW_AITool::TrackCursor},
      {"AI Mouse Down", &ZRW_AITool::MouseDown},     {"AI Mouse Drag", &ZRW_AITool::MouseDrag},
      {"AI Mouse Up", &ZRW_AITool::MouseUp},         {"AI Select", &ZRW_AITool::Select},
      {"AI Deselect", &ZRW_AITool::Deselect},        {"AI Reselect", &ZRW_AITool::Reselect}};
  for (const auto& e : table)
    if (ZRW_IsEqual(selector, e.selector)) {
      // With routing switched off the message is answered with success and the tool does not hear
      // of it.
      if (!routesReselect_ && e.handler == &ZRW_AITool::Reselect) return kNoErr;
      return Guarded([&] { return (t->*e.handler)(static_cast<AIToolMessage*>(message)); });
    }
  // These two handlers take void*, so their member pointers do not fit the table's type and the
  // selectors are compared one by one.
  if (ZRW_IsEqual(selector, "Selector VBESCKey Pressed")) return Guarded([&] { return t->EscKeyPressed(message); });
  if (ZRW_IsEqual(selector, "Selector VBKeyStroke")) return Guarded([&] { return t->KeyStroke(message); });
  return kNoErr;
}

ZRW_AINotifierHandler::~ZRW_AINotifierHandler() {
  // The wrappers remove themselves while being deleted: walk a copy, each wrapper once.
  std::vector<ZRW_AINotifier*> list;
  // The swap leaves list_ empty, so a Remove called by a dying wrapper finds nothing and cannot
  // shift the entries being walked.
  list.swap(list_);
  // The search ends before i: with a, b, a the third entry is found at index 0 and is not deleted
  // again. Empty slots do no harm, as deleting null does nothing.
  for (size_t i = 0; i < list.size(); ++i) {
    if (std::find(list.begin(), list.begin() + static_cast<long>(i), list[i]) == list.begin() + static_cast<long>(i))
      delete list[i];
  }
}
ASErr ZRW_AINotifierHandler::Remove(ZRW_AINotifier* n) {
  // A fixed list keeps its length and the positions of its entries, so the slot is only emptied.
  // Otherwise the entry is erased and the later ones move up.
  if (fixed_) {
    auto slot = std::find(list_.begin(), list_.end(), n);
    // Emptied slots hold null, so searching for null could succeed; the second test reports it as
    // absent.
    if (slot == list_.end() || !n) return kZRW_NotifierAbsent;
    *slot = nullptr;
    return kNoErr;
  }
  // Takes out all occurrences of n, so a notifier that was listed twice is gone after one call.
  auto it = std::remove(list_.begin(), list_.end(), n);
  if (it == list_.end()) return kZRW_NotifierAbsent;
  list_.erase(it, list_.end());
  return kNoErr;
}
ASErr ZRW_AINotifierHandler::Dispatch(const char* caller, const char* selector, void* message) {
  (void)selector;
  if (!ZRW_IsEqual(caller, kCallerAINotifier)) return kNoErr;
  void* h = MessageHandle(message);
  // The first wrapper with the handle gets the message, and its result is dropped. Leaving the
  // loop right after the call matters, since Notify may add or remove notifiers and so invalidate
  // the iterator.
  for (ZRW_AINotifier* n : list_) {
    if (n && n->GetRawHandle() == h) {
      Guarded([&] { return n->Notify(static_cast<AINotifierMessage*>(message)); });
      break;
    }
  }
  return kNoErr;
}

// ------------------------------------------------------------------ menu groups
const char* ZRW_MenuGroupName(const char* title) {
  // Some titles differ only in the number of spaces at their end and lead to different groups, so
  // a title must not be trimmed before the lookup.
  static const std::map<std::string, const char*> table = {
      {"VelmoraLIVE", "QDWindowsMenuGroup"}, {"VelmoraLIVE ", "QDPreferencesMenuGroup"},
      {"VelmoraLIVE  ", "QDHelpMenuGroup"},  {"VelmoraLIVE Help", "QDPluginHelpMenuGroup"},
      {"Ferrowin", "QDServerPreferences"},   {"Color Book", "QDColorBookMenuGroup"},
      {"Viewer", "QDViewerMenuGroup"}};
  if (!title) return "";
  auto it = table.find(title);
  // An unknown title comes back as the caller's own pointer and lives only as long as the caller's
  // string; a known one gives a literal. "Viewer" becomes "QDViewerMenuGroup".
  return it == table.end() ? title : it->second;
}

// Expects a group name, so a title has to go through ZRW_MenuGroupName first. Without the suite,
// or when counting fails, the answer is false, which therefore does not prove that the group is
// absent.
bool ZRW_MenuGroupExists(const char* groupName) {
  if (!sAIMenuSuite) ZRW_AISuiteManager::Instance().Require(kAIMenuSuite, -1);
  if (!sAIMenuSuite || !groupName) return false;
  ASInt32 count = 0;
  if (sAIMenuSuite->CountMenuGroups(&count)) return false;
  for (ASInt32 i = 0; i < count; ++i) {
    AIMenuGroup g = nullptr;
    const char* name = nullptr;
    if (sAIMenuSuite->GetNthMenuGroup(i, &g) == kNoErr && sAIMenuSuite->GetMenuGroupName(g, &name) == kNoErr && name &&
        std::strcmp(name, groupName) == 0)
      return true;
  }
  return false;
}

bool ZRW_MenuItemExists(const char* itemName, const char* groupTitle) {
  if (!sAIMenuSuite) ZRW_AISuiteManager::Instance().Require(kAIMenuSuite, -1);
  // The name is compared as it is given: an item made by ZRW_AIMenu is found with its suffix, not
  // by its plain text.
  if (!sAIMenuSuite || !itemName) return false;
  // Here the group is given by title and mapped; null means the "Tool Palettes" group.
  const char* wanted = groupTitle ? ZRW_MenuGroupName(groupTitle) : "Tool Palettes";
  ASInt32 count = 0;
  if (sAIMenuSuite->CountMenuItems(&count)) return false;
  for (ASInt32 i = 0; i < count; ++i) {
    AIMenuItemHandle item = nullptr;
    const char* name = nullptr;
    if (sAIMenuSuite->GetNthMenuItem(i, &item) || sAIMenuSuite->GetMenuItemName(item, &name) || !name ||
        std::strcmp(name, itemName) != 0)
      continue;
    // The name alone does not decide. An item of the same name in another group is passed over and
    // the search goes on.
    AIMenuGroup g = nullptr;
    const char* groupName = nullptr;
    if (sAIMenuSuite->GetItemMenuGroup(item, &g) == kNoErr && sAIMenuSuite->GetMenuGroupName(g, &groupName) == kNoErr &&
        groupName && std::strcmp(groupName, wanted) == 0)
      return true;
  }
  return false;
}

ASErr ZRW_AddMenuGroup(SPPluginRef plugin, const char* title, const char* parentTitle, bool wantsUpdate) {
  if (!title) return kSPBadParameterError;
  const char* groupName = ZRW_MenuGroupName(title);
  // Makes a repeated call harmless. It also loads the menu suite, so the pointer can be tested
  // only after it.
  if (ZRW_MenuGroupExists(groupName)) return kNoErr;
  if (!sAIMenuSuite) return kSPSuiteNotFoundError;
  const char* parent = parentTitle ? ZRW_MenuGroupName(parentTitle) : "Tool Palettes";
  // Example: the title "Viewer" gives the item "Viewer_QD", which opens the group
  // "QDViewerMenuGroup".
  std::string itemName = std::string(title) + "_QD";
  std::string shown = ZRW_Translate(title);
  AIPlatformAddMenuItemData data{parent, shown.c_str()};
  AIMenuItemHandle item = nullptr;
  ASErr e = sAIMenuSuite->AddMenuItem(plugin, itemName.c_str(), &data, 0, &item);
  if (e) return e;
  AIMenuGroup group = nullptr;
  // The submenu hangs on the item made above, so the item has to exist first.
  return sAIMenuSuite->AddMenuGroupAsSubMenu(groupName, wantsUpdate ? 1 : 0, item, &group);
}

ASErr ZRW_AddSubMenuGroup(SPPluginRef plugin, const char* name, const char* parentTitle, AIMenuGroup* group,
                          ASInt32 options, AIMenuItemHandle* item) {
  // Cleared before the arguments are checked, so a caller who passes them finds null after an
  // early failure too. group is required, item is optional.
  if (group) *group = nullptr;
  if (item) *item = nullptr;
  if (!name || !parentTitle || !group) return kSPBadParameterError;
  // The suite is not loaded here: an earlier call, such as ZRW_MenuGroupExists, must have done it.
  if (!sAIMenuSuite) return kSPSuiteNotFoundError;
  // For "Viewer" the item is "Viewer Menu_QD". Unlike ZRW_AddMenuGroup, this function does not
  // look for an existing group first.
  const std::string itemName = std::string(name) + " Menu_QD";
  const std::string shown = ZRW_Translate(name);
  AIPlatformAddMenuItemData data{ZRW_MenuGroupName(parentTitle), shown.c_str()};
  AIMenuItemHandle carrier = nullptr;
  ASErr e = sAIMenuSuite->AddMenuItem(plugin, itemName.c_str(), &data, 0, &carrier);
  if (e) return e;
  e = sAIMenuSuite->AddMenuGroupAsSubMenu(ZRW_MenuGroupName(name), options, carrier, group);
  if (e) {
    // A group that cannot be made leaves no empty item behind.
    sAIMenuSuite->RemoveMenuItem(carrier);
    *group = nullptr;
    return e;
  }
  // Handed out only now, because the failure path above removes the item and its handle would be
  // stale.
  if (item) *item = carrier;
  return kNoErr;
}

ASErr ZRW_AIMenu::Disable(ZRW_AIMenu* item, bool permanently) { return ZRW_DisableMenuItem(item, permanently); }

ASErr ZRW_DisableMenuItem(ZRW_AIMenu* menu, bool detach) {
  if (!menu || !sAIMenuSuite) return kSPBadParameterError;
  if (detach) {
    sAIMenuSuite->UpdateMenuItemAutomatically(menu->GetHandle(), 1, 0, 0, 0, 0, 0, 0);
    if (ZRW_AIPlugin* p = menu->GetPlugin()) p->RemoveMenu(menu);
  }
  return sAIMenuSuite->DisableItem(menu->GetHandle());
}

// ------------------------------------------------------------------ scoped helpers
ZRW_NoInteraction::ZRW_NoInteraction() {
  if (!sASUserInteractionSuite) ZRW_AISuiteManager::Instance().Require(kASUserInteractionSuite, -1);
  if (!sASUserInteractionSuite) return;
  // The old setting must be read before it is changed, as it is what the destructor restores.
  kept_ = sASUserInteractionSuite->GetInteractionAllowed();
  // set_ is true only if the change took effect; otherwise the destructor leaves the host's
  // setting alone.
  set_ = sASUserInteractionSuite->SetInteractionAllowed(-1) == kNoErr;
}
ZRW_NoInteraction::~ZRW_NoInteraction() {
  if (set_ && sASUserInteractionSuite) sASUserInteractionSuite->SetInteractionAllowed(kept_);
}

ZRW_ContextScope::ZRW_ContextScope() {
  if (!sAIContextSuite) ZRW_AISuiteManager::Instance().Require(kAIContextSuite, -1);
  // The host hands back the earlier setting in previous_ in the same call that allows changes.
  if (sAIContextSuite) set_ = sAIContextSuite->AllowAllChanges(true, &previous_) == kNoErr;
}
ZRW_ContextScope::~ZRW_ContextScope() {
  AIBoolean ignored = false;
  // Restores the earlier setting and not simply false, so the end of an inner scope does not take
  // the permission from an outer one.
  if (set_ && sAIContextSuite) sAIContextSuite->AllowAllChanges(previous_, &ignored);
}

ZRW_DrawerState::ZRW_DrawerState(AIAnnotatorDrawer* drawer) {
  if (!sAIAnnotatorDrawerSuite) ZRW_AISuiteManager::Instance().Require(kAIAnnotatorDrawerSuite, -1);
  if (!drawer || !sAIAnnotatorDrawerSuite) return;
  // Set only once the suite is known to be there; a null drawer_ tells the destructor that nothing
  // was saved.
  drawer_ = drawer;
  sAIAnnotatorDrawerSuite->GetColor(drawer_, &colour_);
  lineWidth_ = sAIAnnotatorDrawerSuite->GetLineWidth(drawer_);
  opacity_ = sAIAnnotatorDrawerSuite->GetOpacity(drawer_);
  highlight_ = sAIAnnotatorDrawerSuite->GetHighlightMode(drawer_);
  // The scope does not just save the state, it also turns highlight mode on. This has to follow
  // the reading of the old mode above.
  sAIAnnotatorDrawerSuite->SetHighlightMode(drawer_, true);
}
ZRW_DrawerState::~ZRW_DrawerState() {
  if (!drawer_ || !sAIAnnotatorDrawerSuite) return;
  sAIAnnotatorDrawerSuite->SetColor(drawer_, &colour_);
  sAIAnnotatorDrawerSuite->SetLineWidth(drawer_, lineWidth_);
  sAIAnnotatorDrawerSuite->SetOpacity(drawer_, opacity_);
  sAIAnnotatorDrawerSuite->SetHighlightMode(drawer_, highlight_);
}

namespace {
// While this is null no modal window is found, and the modal parent scopes do nothing.
ZRW_ModalWindowFinder gModalWindowFinder = nullptr;
}

ZRW_ModalWindowFinder ZRW_SetModalWindowFinder(ZRW_ModalWindowFinder finder) {
  // The previous finder is returned so that a caller can put it back; setting null and then the
  // returned value serves to read it.
  ZRW_ModalWindowFinder previous = gModalWindowFinder;
  gModalWindowFinder = finder;
  return previous;
}

ZRW_ModalParentScope::ZRW_ModalParentScope() {
  // The finder is asked once, when the scope begins. Without a modal window the suite is not even
  // loaded, and set_ keeps the destructor from restoring a parent that was not set.
  AIWindowRef window = gModalWindowFinder ? gModalWindowFinder() : nullptr;
  if (!window) return;
  if (!sAIModalParentSuite) ZRW_AISuiteManager::Instance().Require(kAIModalParentSuite, -1);
  if (sAIModalParentSuite) set_ = sAIModalParentSuite->SetModalParent(window) == kNoErr;
}
ZRW_ModalParentScope::~ZRW_ModalParentScope() {
  if (set_ && sAIModalParentSuite) sAIModalParentSuite->RestoreModalParent();
}

namespace {
AIUIDREFSuite* UidRefs() {
  // Loads the suite on first use and tries again on later calls as long as the pointer is null.
  // Callers therefore test the result, here and in the two functions below.
  if (!sAIUIDREFSuite) ZRW_AISuiteManager::Instance().Require(kAIUIDREFSuite, -1);
  return sAIUIDREFSuite;
}
AIUIDSuite* Uids() {
  if (!sAIUIDSuite) ZRW_AISuiteManager::Instance().Require(kAIUIDSuite, -1);
  return sAIUIDSuite;
}
AIUIDUtilsSuite* UidUtils() {
  if (!sAIUIDUtilsSuite) ZRW_AISuiteManager::Instance().Require(kAIUIDUtilsSuite, -1);
  return sAIUIDUtilsSuite;
}
}  // namespace

// Takes a count of its own, so the caller still owns the reference it passed in. Without the suite
// ref_ is dropped, which keeps the destructor from releasing a count that was not taken.
ZRW_UIDRef::ZRW_UIDRef(AIUIDREFRef ref) : ref_(ref) {
  if (ref_ && UidRefs())
    UidRefs()->AddRef(ref_);
  else
    ref_ = nullptr;
}
ZRW_UIDRef::ZRW_UIDRef(AIArtHandle art) {
  if (!art || !UidUtils() || !UidRefs()) {
    err_ = kSPBadParameterError;
    return;
  }
  // The reference from the host is kept without a further AddRef, and the destructor's Release
  // balances it. After an error ref_ is cleared, so nothing is released.
  if ((err_ = UidUtils()->GetArtUIDREF(art, &ref_))) ref_ = nullptr;
}
ZRW_UIDRef::ZRW_UIDRef(const ZRW_UIDRef& other) : ZRW_UIDRef(other.ref_) {}
ZRW_UIDRef& ZRW_UIDRef::operator=(const ZRW_UIDRef& other) {
  // Example: assigning an object to itself with a count of 1 takes the count to 2 and back to 1;
  // releasing first would bring it to 0.
  if (other.ref_ && UidRefs()) UidRefs()->AddRef(other.ref_);  // first: other may be this
  if (ref_ && UidRefs()) UidRefs()->Release(ref_);
  ref_ = other.ref_;
  err_ = other.err_;
  return *this;
}
ZRW_UIDRef::~ZRW_UIDRef() {
  if (ref_ && UidRefs()) UidRefs()->Release(ref_);
}
AIUIDRef ZRW_UIDRef::Uid() const {
  AIUIDRef uid = nullptr;
  // Null stands for an empty reference, a missing suite and a failed query alike, and the
  // comparisons below treat them the same.
  if (!ref_ || !UidRefs() || UidRefs()->GetUID(ref_, &uid) != kNoErr) return nullptr;
  return uid;
}
AIArtHandle ZRW_UIDRef::GetArt() const {
  AIArtHandle art = nullptr;
  if (!ref_ || !UidUtils() || UidUtils()->GetReferencedArt(ref_, &art) != kNoErr) return nullptr;
  return art;
}
std::string ZRW_UIDRef::GetName() const {
  AIUIDRef uid = Uid();
  ai::UnicodeString name;
  // An empty string is also the answer when the name cannot be read, so it does not prove that the
  // object has no name.
  if (!uid || !Uids() || Uids()->GetName(uid, name) != kNoErr) return {};
  return name.as_UTF8();
}
bool ZRW_UIDRef::operator==(const ZRW_UIDRef& other) const {
  AIUIDRef a = Uid(), b = other.Uid();
  // Two references without a uid are equal; one without a uid differs from one that has it.
  if (!a || !b) return a == b;
  return Uids() && Uids()->IsEqual(a, b);
}
bool ZRW_UIDRef::operator<(const ZRW_UIDRef& other) const {
  AIUIDRef a = Uid(), b = other.Uid();
  // References without a uid sort first: if only a is null the answer is true, if only b or both
  // are null it is false. This keeps the order consistent for sorting and for map keys.
  if (!a || !b) return !a && b;
  return Uids() && Uids()->Compare(a, b) < 0;
}

ZRW_TempDocument::ZRW_TempDocument() {
  err_ = ZRW_NewDocument("Untitled", 612, 792, kDocCMYKColor, 3, &doc_);
  // A failed call can still have handed out a document, which is closed here so that it does not
  // stay open with no owner.
  if (err_ && doc_ && sAIDocumentListSuite) sAIDocumentListSuite->Close(doc_);
  if (err_) doc_ = nullptr;
}
ZRW_TempDocument::~ZRW_TempDocument() {
  if (!doc_ || !sAIDocumentListSuite) return;
  // The modified mark has to be cleared while the document is still open, hence before the close.
  if (sAIDocumentSuite) sAIDocumentSuite->SetDocumentModified(false);
  sAIDocumentListSuite->Close(doc_);
}

ZRW_DictionaryRef::ZRW_DictionaryRef(Kind kind) {
  // The document kind fetches a dictionary that belongs to the document, the other kind creates a
  // new one. Each loads just the suite it needs for that.
  if (kind == kDocument) {
    if (!sAIDocumentSuite) ZRW_AISuiteManager::Instance().Require(kAIDocumentSuite, -1);
    err_ = sAIDocumentSuite ? sAIDocumentSuite->GetDictionary(&ref_) : kSPSuiteNotFoundError;
  } else {
    if (!sAIDictionarySuite) ZRW_AISuiteManager::Instance().Require(kAIDictionarySuite, -1);
    err_ = sAIDictionarySuite ? sAIDictionarySuite->CreateDictionary(&ref_) : kSPSuiteNotFoundError;
  }
  // After an error ref_ may hold anything, so it is cleared to keep the destructor from releasing
  // it.
  if (err_) ref_ = nullptr;
}
ZRW_DictionaryRef::~ZRW_DictionaryRef() {
  if (ref_ && sAIDictionarySuite) sAIDictionarySuite->Release(ref_);
}

ZRW_ArrayRef::ZRW_ArrayRef() {
  if (!sAIArraySuite) ZRW_AISuiteManager::Instance().Require(kAIArraySuite, -1);
  // No error is kept here: a missing suite and a failed creation both show as a null ref_.
  if (sAIArraySuite && sAIArraySuite->CreateArray(&ref_) != kNoErr) ref_ = nullptr;
}
ZRW_ArrayRef::~ZRW_ArrayRef() {
  if (ref_ && sAIArraySuite) sAIArraySuite->Release(ref_);
}

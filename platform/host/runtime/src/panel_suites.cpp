// The host's panels and their fly-out menus ("AI Panel Suite", "AI Panel Flyout Menu Suite").
// A panel keeps what the plug-in set (title, sizes, icons, handlers); the host calls the
// handlers when the panel is shown or hidden, resized, or an entry of its fly-out menu is
// chosen, whether a plug-in or the driver (the user) asked for it.
#include <algorithm>

#include "host_internal.h"

namespace qxhost {
namespace {

// The live panel or menu behind a handle; null for anything else (a destroyed one among them).
Panel* panelOf(AIPanelRef ref) {
  for (auto& p : state().panels)
    if (reinterpret_cast<AIPanelRef>(p.get()) == ref) return p.get();
  return nullptr;
}
FlyoutMenu* menuOf(AIPanelFlyoutMenuRef ref) {
  for (auto& m : state().flyoutMenus)
    if (reinterpret_cast<AIPanelFlyoutMenuRef>(m.get()) == ref) return m.get();
  return nullptr;
}
AIPanelRef refOf(Panel* p) { return reinterpret_cast<AIPanelRef>(p); }

// A size within the panel's limits (a limit of 0 is no limit).
void clampSize(const Panel& p, AIReal& w, AIReal& h) {
  if (p.maxWidth > 0) w = std::min(w, p.maxWidth);
  if (p.maxHeight > 0) h = std::min(h, p.maxHeight);
  w = std::max(w, p.minWidth);
  h = std::max(h, p.minHeight);
}

// Gives the panel a new size and tells its plug-in when it changed.
void resize(Panel* p, AIReal w, AIReal h) {
  clampSize(*p, w, h);
  if (w == p->width && h == p->height) return;
  p->width = w, p->height = h;
  Host::instance().trace("panel \"" + p->title + "\" size " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
  if (p->sizeProc) p->sizeProc(refOf(p));
}

// Shows or hides a panel; a panel shown below its minimum size grows to it first, as a host
// opens a panel at no less than the size it can lay out.
void show(Panel* p, bool on) {
  if (p->shown == on) return;
  if (on) resize(p, p->width, p->height);
  p->shown = on;
  Host::instance().trace("panel \"" + p->title + "\" " + (on ? "shown" : "hidden"));
  // The handler may destroy the panel: nothing of it is read after the call.
  if (p->visibilityProc) p->visibilityProc(refOf(p), on ? 1 : 0);
}

void detachMenu(FlyoutMenu* m) {
  for (auto& p : state().panels)
    if (p->menu == m) p->menu = nullptr;
  for (auto& other : state().flyoutMenus)
    for (auto& item : other->items)
      if (item.subMenu == m) item.subMenu = nullptr;
}

AIErr addItem(AIPanelFlyoutMenuRef ref, bool insert, ASUInt32 before, ASUInt32 id, const std::string& text,
              bool separator) {
  FlyoutMenu* m = menuOf(ref);
  if (!m || m->find(id) != m->items.end()) return kBadParameterErr;  // ids are unique in a menu
  auto at = m->items.end();
  if (insert) {
    at = m->find(before);
    if (at == m->items.end()) return kBadParameterErr;
  }
  FlyoutMenu::Item item;
  item.id = id, item.text = text, item.separator = separator;
  m->items.insert(at, item);
  return kNoErr;
}

Panel* panelByTitle(const std::string& title) {
  for (auto& p : state().panels)
    if (p->title == title || p->id == title) return p.get();
  return nullptr;
}

}  // namespace

void installPanelSuites() {
  if (auto* b = hostBlock<AIPanelSuite>(kAIPanelSuite, kAIPanelSuiteVersion)) {
    b->Create = [](SPPluginRef plugin, const ai::UnicodeString& id, const ai::UnicodeString& title, ASInt32 states,
                   AIReal w, AIReal h, ASInt32 style, AIPanelFlyoutMenuRef menu, void* data, AIPanelRef* out) -> AIErr {
      if (!out) return kBadParameterErr;
      *out = nullptr;
      if (id.empty() || states < 1 || !(w >= 0) || !(h >= 0) || (menu && !menuOf(menu))) return kBadParameterErr;
      for (auto& p : state().panels)
        if (p->id == id.as_UTF8()) return kBadParameterErr;  // one panel per identifier
      auto p = std::make_unique<Panel>();
      p->plugin = pluginOf(plugin);
      p->id = id.as_UTF8(), p->title = title.as_UTF8();
      p->stateCount = states, p->style = style;
      p->width = w, p->height = h;
      p->menu = menuOf(menu);
      p->userData = data;
      *out = refOf(p.get());
      Host::instance().trace("panel \"" + p->title + "\" created");
      state().panels.push_back(std::move(p));
      return kNoErr;
    };
    b->Destroy = [](AIPanelRef ref) -> AIErr {
      auto& all = state().panels;
      auto it = std::find_if(all.begin(), all.end(), [ref](auto& p) { return refOf(p.get()) == ref; });
      if (it == all.end()) return kBadParameterErr;
      all.erase(it);
      return kNoErr;
    };
    // Headless: there is no platform window; the plug-in's widget is a window of its own.
    b->GetPlatformWindow = [](AIPanelRef ref, AIWindowRef* w) -> AIErr {
      if (!w) return kBadParameterErr;
      *w = nullptr;
      return panelOf(ref) ? kNoErr : kBadParameterErr;
    };
    b->Show = [](AIPanelRef ref, AIBoolean on) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p) return kBadParameterErr;
      show(p, on != 0);
      return kNoErr;
    };
    b->IsShown = [](AIPanelRef ref, AIBoolean* on) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p || !on) return kBadParameterErr;
      *on = p->shown;
      return kNoErr;
    };
    b->GetUserData = [](AIPanelRef ref, void** data) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p || !data) return kBadParameterErr;
      *data = p->userData;
      return kNoErr;
    };
    b->SetTitle = [](AIPanelRef ref, const ai::UnicodeString& t) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p) return kBadParameterErr;
      p->title = t.as_UTF8();
      return kNoErr;
    };
    b->GetTitle = [](AIPanelRef ref, ai::UnicodeString& t) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p) return kBadParameterErr;
      t = ai::UnicodeString(p->title);
      return kNoErr;
    };
    b->SetIcon = [](AIPanelRef ref, const ASInt32* light, const ASInt32* dark) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p) return kBadParameterErr;
      p->lightIcon = light ? *light : 0;
      p->darkIcon = dark ? *dark : 0;
      return kNoErr;
    };
    b->GetSize = [](AIPanelRef ref, AIReal* w, AIReal* h) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p || !w || !h) return kBadParameterErr;
      *w = p->width, *h = p->height;
      return kNoErr;
    };
    b->SetSize = [](AIPanelRef ref, AIReal w, AIReal h) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p || !(w >= 0) || !(h >= 0)) return kBadParameterErr;
      resize(p, w, h);
      return kNoErr;
    };
    b->SetMinimumSize = [](AIPanelRef ref, AIReal w, AIReal h) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p || !(w >= 0) || !(h >= 0)) return kBadParameterErr;
      p->minWidth = w, p->minHeight = h;
      return kNoErr;
    };
    b->GetMinimumSize = [](AIPanelRef ref, AIReal* w, AIReal* h) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p || !w || !h) return kBadParameterErr;
      *w = p->minWidth, *h = p->minHeight;
      return kNoErr;
    };
    b->SetMaximumSize = [](AIPanelRef ref, AIReal w, AIReal h) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p || !(w >= 0) || !(h >= 0)) return kBadParameterErr;
      p->maxWidth = w, p->maxHeight = h;
      return kNoErr;
    };
    b->GetMaximumSize = [](AIPanelRef ref, AIReal* w, AIReal* h) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p || !w || !h) return kBadParameterErr;
      *w = p->maxWidth, *h = p->maxHeight;
      return kNoErr;
    };
    b->SetPreferredSize = [](AIPanelRef ref, AIReal w, AIReal h) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p || !(w >= 0) || !(h >= 0)) return kBadParameterErr;
      p->preferredWidth = w, p->preferredHeight = h;
      return kNoErr;
    };
    b->SetVerticalStep = [](AIPanelRef ref, AIReal step) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p || !(step >= 0)) return kBadParameterErr;
      p->verticalStep = step;
      return kNoErr;
    };
    b->SetFlyoutMenu = [](AIPanelRef ref, AIPanelFlyoutMenuRef menu) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p || (menu && !menuOf(menu))) return kBadParameterErr;
      p->menu = menuOf(menu);
      return kNoErr;
    };
    b->Move = [](AIPanelRef ref, ASInt32 x, ASInt32 y) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p) return kBadParameterErr;
      p->x = x, p->y = y;
      return kNoErr;
    };
    b->SetFlyoutMenuPreVisibilityProc = [](AIPanelRef ref, AIPanelFlyoutMenuPreVisibilityProc proc) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p) return kBadParameterErr;
      p->flyoutOpeningProc = proc;
      return kNoErr;
    };
    b->SetFlyoutMenuProc = [](AIPanelRef ref, AIPanelFlyoutMenuProc proc) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p) return kBadParameterErr;
      p->flyoutProc = proc;
      return kNoErr;
    };
    b->SetVisibilityChangedNotifyProc = [](AIPanelRef ref, AIPanelVisibilityChangedNotifyProc proc) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p) return kBadParameterErr;
      p->visibilityProc = proc;
      return kNoErr;
    };
    b->SetSizeChangedNotifyProc = [](AIPanelRef ref, AIPanelSizeChangedNotifyProc proc) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p) return kBadParameterErr;
      p->sizeProc = proc;
      return kNoErr;
    };
    b->SetStateChangedNotifyProc = [](AIPanelRef ref, AIPanelStateChangedNotifyProc proc) -> AIErr {
      Panel* p = panelOf(ref);
      if (!p) return kBadParameterErr;
      p->stateProc = proc;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIPanelFlyoutMenuSuite>(kAIPanelFlyoutMenuSuite, kAIPanelFlyoutMenuSuiteVersion)) {
    b->Create = [](AIPanelFlyoutMenuRef* out) -> AIErr {
      if (!out) return kBadParameterErr;
      state().flyoutMenus.push_back(std::make_unique<FlyoutMenu>());
      *out = reinterpret_cast<AIPanelFlyoutMenuRef>(state().flyoutMenus.back().get());
      return kNoErr;
    };
    b->Destroy = [](AIPanelFlyoutMenuRef ref) -> AIErr {
      FlyoutMenu* m = menuOf(ref);
      if (!m) return kBadParameterErr;
      detachMenu(m);
      auto& all = state().flyoutMenus;
      all.erase(std::find_if(all.begin(), all.end(), [m](auto& x) { return x.get() == m; }));
      return kNoErr;
    };
    b->AppendItem = [](AIPanelFlyoutMenuRef ref, ASUInt32 id, const ai::UnicodeString& text) -> AIErr {
      return addItem(ref, false, 0, id, text.as_UTF8(), false);
    };
    b->InsertItem = [](AIPanelFlyoutMenuRef ref, ASUInt32 before, ASUInt32 id, const ai::UnicodeString& text) -> AIErr {
      return addItem(ref, true, before, id, text.as_UTF8(), false);
    };
    b->AppendSeparator = [](AIPanelFlyoutMenuRef ref, ASUInt32 id) -> AIErr {
      return addItem(ref, false, 0, id, "", true);
    };
    b->InsertSeparator = [](AIPanelFlyoutMenuRef ref, ASUInt32 before, ASUInt32 id) -> AIErr {
      return addItem(ref, true, before, id, "", true);
    };
    b->RemoveItem = [](AIPanelFlyoutMenuRef ref, ASUInt32 id) -> AIErr {
      FlyoutMenu* m = menuOf(ref);
      if (!m) return kBadParameterErr;
      auto it = m->find(id);
      if (it == m->items.end()) return kBadParameterErr;
      m->items.erase(it);
      return kNoErr;
    };
    b->SetItemEnabled = [](AIPanelFlyoutMenuRef ref, ASUInt32 id, AIBoolean on) -> AIErr {
      FlyoutMenu* m = menuOf(ref);
      auto it = m ? m->find(id) : std::vector<FlyoutMenu::Item>::iterator{};
      if (!m || it == m->items.end()) return kBadParameterErr;
      it->enabled = on != 0;
      return kNoErr;
    };
    b->SetItemMark = [](AIPanelFlyoutMenuRef ref, ASUInt32 id, ASInt32 mark) -> AIErr {
      FlyoutMenu* m = menuOf(ref);
      auto it = m ? m->find(id) : std::vector<FlyoutMenu::Item>::iterator{};
      if (!m || it == m->items.end()) return kBadParameterErr;
      it->mark = mark;
      return kNoErr;
    };
    b->GetItemMark = [](AIPanelFlyoutMenuRef ref, ASUInt32 id, ASInt32* mark) -> AIErr {
      FlyoutMenu* m = menuOf(ref);
      auto it = m ? m->find(id) : std::vector<FlyoutMenu::Item>::iterator{};
      if (!m || !mark || it == m->items.end()) return kBadParameterErr;
      *mark = it->mark;
      return kNoErr;
    };
    b->SetItemText = [](AIPanelFlyoutMenuRef ref, ASUInt32 id, const ai::UnicodeString& text) -> AIErr {
      FlyoutMenu* m = menuOf(ref);
      auto it = m ? m->find(id) : std::vector<FlyoutMenu::Item>::iterator{};
      if (!m || it == m->items.end()) return kBadParameterErr;
      it->text = text.as_UTF8();
      return kNoErr;
    };
    b->SetItemSubMenu = [](AIPanelFlyoutMenuRef ref, ASUInt32 id, AIPanelFlyoutMenuRef sub) -> AIErr {
      FlyoutMenu* m = menuOf(ref);
      auto it = m ? m->find(id) : std::vector<FlyoutMenu::Item>::iterator{};
      if (!m || it == m->items.end() || (sub && (!menuOf(sub) || menuOf(sub) == m))) return kBadParameterErr;
      it->subMenu = menuOf(sub);
      return kNoErr;
    };
    b->CountItems = [](AIPanelFlyoutMenuRef ref, ASUInt32* n) -> AIErr {
      FlyoutMenu* m = menuOf(ref);
      if (!m || !n) return kBadParameterErr;
      *n = static_cast<ASUInt32>(m->items.size());
      return kNoErr;
    };
    b->GetItemId = [](AIPanelFlyoutMenuRef ref, ASUInt32 index, ASUInt32* id) -> AIErr {
      FlyoutMenu* m = menuOf(ref);
      if (!m || !id || index >= m->items.size()) return kBadParameterErr;
      *id = m->items[index].id;
      return kNoErr;
    };
  }
}

// ------------------------------------------------------------------ the driver's side

std::vector<Host::PanelInfo> Host::panels() const {
  std::vector<PanelInfo> out;
  for (auto& p : state().panels) {
    PanelInfo i;
    i.id = p->id, i.title = p->title;
    i.plugin = p->plugin ? p->plugin->name : std::string();
    i.shown = p->shown;
    i.width = p->width, i.height = p->height, i.minWidth = p->minWidth, i.minHeight = p->minHeight;
    if (p->menu)
      for (auto& item : p->menu->items) i.menu.push_back({item.separator ? "-" : item.text, item.enabled});
    out.push_back(std::move(i));
  }
  return out;
}

bool Host::showPanel(const std::string& title, bool on) {
  Panel* p = panelByTitle(title);
  if (!p) return false;
  show(p, on);
  return true;
}

bool Host::resizePanel(const std::string& title, AIReal width, AIReal height) {
  Panel* p = panelByTitle(title);
  if (!p || !(width >= 0) || !(height >= 0)) return false;
  resize(p, width, height);
  return true;
}

// The user opens the fly-out menu (the plug-in may enable and disable entries then) and picks
// the first entry of that text; a disabled entry or a separator is not chosen.
bool Host::choosePanelMenuItem(const std::string& title, const std::string& text) {
  Panel* p = panelByTitle(title);
  if (!p || !p->menu) return false;
  const AIPanelRef ref = refOf(p);
  if (p->flyoutOpeningProc) p->flyoutOpeningProc(ref);
  p = panelOf(ref);
  if (!p || !p->menu) return false;
  for (auto& item : p->menu->items)
    if (!item.separator && item.text == text) {
      if (!item.enabled) return false;
      trace("panel \"" + p->title + "\" menu \"" + text + "\"");
      if (p->flyoutProc) p->flyoutProc(ref, item.id);
      return true;
    }
  return false;
}

}  // namespace qxhost

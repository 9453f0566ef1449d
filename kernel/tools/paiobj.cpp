// Paint objects and the current paint.
#include "tools/paiobj.h"

#include <cstring>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "compositing/worktime.h"
#include "containers/kheap.h"
#include "document/kmessage.h"
#include "model/paint.h"
#include "tools/ptb.h"

namespace {

enum : int { kHistory = 0x4, kCurrent = 0x8, kRunning = 0x2000 };

// The state behind the current paint. The index is -2 with nothing selected, -1 when a solid paint
// is its own component, and otherwise the position of the component among a vignette's parts. The
// announced serials remember what messages 126 and 127 last reported, and keep makes the history
// grow across selections. Handles are borrowed, so PAI_forget_handle must run before one is freed.
struct Selection {
  PAINT_HANDLE* current = nullptr;
  PAINT_HANDLE* component = nullptr;
  int index = -2;
  int announced_paint = -1;
  int announced_component = -1;
  std::vector<PAINT_HANDLE*> history;
  std::vector<PAINT_HANDLE*> second;
  bool keep = false;
};
Selection& S() {
  static Selection s;
  return s;
}

// The memory report's figure for the two selection lists.
long SelectionListsSize() { return long(S().history.size() + S().second.size() + 2) * 24; }
void RegisterSize() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  WT_register_memory_size("PAI selection lists", SelectionListsSize);
}

template <typename Fn>
void Parts(PAINT* p, Fn fn) {
  // Visits direct parts only; callers that need the whole tree recurse from their callback. Paints
  // that are not composite have none.
  OBJ_PCLASS* cls = PAI_class(p);
  if (!cls->is_composite || !cls->sub_paints) return;
  PAINT_HANDLE* part = nullptr;
  for (int i = 0; cls->sub_paints(p, i, &part); ++i)
    if (part) fn(part);
}

// Climbs the mother chain to the outermost paint. The handle must not be null, while a handle
// without a paint gives null.
PAINT* Top(PAINT_HANDLE* h) {
  PAINT* p = h->paint;
  // Bounded: a longer chain of containers is a cycle.
  for (int guard = 0; guard < 10000 && p && p->mother && p->mother->paint && p->mother->paint != p; ++guard)
    p = p->mother->paint;
  return p;
}

}  // namespace

void PAI_prepare(PAINT* p) {
  if (!p || (p->flags & PAI_PREPARED)) return;
  // Set before the parts are visited, so a paint reached again through a shared part or a cycle
  // returns at once.
  p->flags |= PAI_PREPARED;
  if (p->flags & kRunning) {
    LWQ_Raise("paiobj", __LINE__, kLWQ_ErrorAssertion);
  }
  p->flags |= kRunning;
  OBJ_PCLASS* cls = PAI_class(p);
  // A class with its own activate takes over the whole step; the parts are prepared from here only
  // when it has none.
  if (cls->activate)
    cls->activate(p);
  else
    Parts(p, [](PAINT_HANDLE* part) { PAI_prepare(part->paint); });
  p->flags &= ~kRunning;
}

void PAI_refresh(PAINT* p) {
  if (!p) return;
  if (PAI_class(p)->refresh_inks) PAI_class(p)->refresh_inks(p);
  Parts(p, [](PAINT_HANDLE* part) { PAI_refresh(part->paint); });
}

void PAI_refresh_tree(PAINT* p) {
  PAINT* c = p;
  // Goes from the nearest container outwards and refreshes each container's own inks, without its
  // other parts. The paint and its parts follow last.
  for (int guard = 0; guard < 10000 && c && c->mother && c->mother->paint && c->mother->paint != c; ++guard) {
    c = c->mother->paint;
    if (PAI_class(c)->refresh_inks) PAI_class(c)->refresh_inks(c);
  }
  PAI_refresh(p);
}

void PAI_set_name(PAINT* p, const char* text) {
  if (!text) {
    KRN_free(p->name);
    p->name = nullptr;
    return;
  }
  // Copied before the old name is freed, so the text passed in may be the paint's present name.
  char* copy = KRN_strdup(text);
  KRN_free(p->name);
  p->name = copy;
}

void PAI_clear_history() {
  for (PAINT_HANDLE* h : S().history)
    if (h && h->paint) h->paint->flags &= ~kHistory;
  S().history.clear();
}

int PAI_history_count() { return static_cast<int>(S().history.size()); }

int PAI_set_keep_selection(int on) {
  const int old = S().keep;
  S().keep = on != 0;
  return old;
}

void PAI_reset_selection() {
  RegisterSize();
  Selection& s = S();
  s.index = -2;
  s.current = s.component = nullptr;
  // No announced serial remains, so the next selection reports its paint even if it is the one
  // reported before.
  s.announced_paint = s.announced_component = -1;
  PAI_clear_history();
  s.second.clear();
  if (PAINT_HANDLE* first = PTB_first_ink_paint()) PAI_select(first);
}

void PAI_forget_handle(PAINT_HANDLE* handle) {
  if (!handle) return;
  // An entry goes when it is the handle or reaches it through its mother chain: the selection's
  // readers walk that chain, which must never lead to a freed handle. Every handle is deleted
  // through here, so the chains of the entries that stay are whole.
  auto reaches = [handle](PAINT_HANDLE* h) {
    for (int guard = 0; guard < 10000 && h; ++guard) {
      if (h == handle) return true;
      // A handle that is its own mother ends the chain, as does one without a paint.
      if (!h->paint || h->paint->mother == h) return false;
      h = h->paint->mother;
    }
    return false;
  };
  // A dropped entry that lives on (it only led to the handle) loses its selection marks, so a
  // later selection of it is counted and marked again.
  auto unmark = [handle](PAINT_HANDLE* h, int flags) {
    if (h != handle && h->paint) h->paint->flags &= ~flags;
  };
  Selection& s = S();
  // The component is tested separately below, since it can be a part whose chain reaches the
  // handle when the current one does not. A null entry reaches nothing.
  if (reaches(s.current)) {
    unmark(s.current, kCurrent);
    s.current = nullptr;
    s.index = -2;
  }
  if (reaches(s.component)) {
    unmark(s.component, kCurrent);
    s.component = nullptr;
  }
  std::erase_if(s.history, [&](PAINT_HANDLE* h) {
    if (!reaches(h)) return false;
    unmark(h, kHistory);
    return true;
  });
  std::erase_if(s.second, reaches);
}

int PAI_selection_holds(PAINT_HANDLE* slot) {
  if (!slot) return 0;
  // A selected handle holds the slot when it is the slot or one of its mother chain is.
  auto holds = [slot](PAINT_HANDLE* h) {
    for (int guard = 0; guard < 10000 && h; ++guard) {
      if (h == slot) return true;
      if (!h->paint || h->paint->mother == h) return false;
      h = h->paint->mother;
    }
    return false;
  };
  const Selection& s = S();
  if (holds(s.current) || holds(s.component)) return 1;
  for (PAINT_HANDLE* h : s.history)
    if (holds(h)) return 1;
  for (PAINT_HANDLE* h : s.second)
    if (holds(h)) return 1;
  return 0;
}

PAINT_HANDLE* PAI_current() { return S().current; }
PAINT_HANDLE* PAI_current_component() { return S().component; }

void PAI_select(PAINT_HANDLE* h) {
  if (!h || !h->paint) return;
  PAINT* p = h->paint;
  // An unprepared or fixed paint is refused before anything changes, and no message is sent.
  if (!(p->flags & PAI_PREPARED) || (p->flags & PAI_FIXED)) return;
  RegisterSize();
  Selection& s = S();
  PAI_mark_used_chain(h);
  if (PAINT* top = Top(h); top && top->owner) PAI_mark_used_chain(top->owner);
  if (!s.keep) PAI_clear_history();
  // Old marks go before the new one is set, so selecting the same paint again leaves it marked.
  if (s.current && s.current->paint) s.current->paint->flags &= ~kCurrent;
  if (s.component && s.component != s.current && s.component->paint) s.component->paint->flags &= ~kCurrent;
  // Keeps a paint from entering the history twice while keep is on.
  if (!(p->flags & kHistory)) {
    p->flags |= kHistory;
    s.history.push_back(h);
  }
  p->flags |= kCurrent;
  s.current = h;
  if (PAI_is_solid(p)) {
    s.component = h;
    s.index = -1;
  } else if (PAI_is_vignette(p)) {
    std::vector<PAINT_HANDLE*> parts;
    Parts(p, [&](PAINT_HANDLE* part) { parts.push_back(part); });
    if (!parts.empty()) {
      // Holds the earlier part position as far as the new vignette allows: index 3 with two parts
      // gives 1, and -1 or -2 gives 0.
      int i = 0;
      while (i < s.index && i + 1 < static_cast<int>(parts.size())) ++i;
      // The comparison with current protects the mark just set on the vignette itself.
      if (s.component && s.component != s.current && s.component->paint) s.component->paint->flags &= ~kCurrent;
      s.component = parts[static_cast<std::size_t>(i)];
      s.index = i;
      if (s.component->paint) s.component->paint->flags |= kCurrent;
    }
  }
  send_message(125);
  // Message 125 goes out on each accepted selection, but 126 and 127 only when the serial differs
  // from the last one announced. The serial is stored before sending, so a handler that selects
  // the same paint does not trigger the message again.
  if (p->hdr.serial != s.announced_paint) {
    s.announced_paint = p->hdr.serial;
    send_object_message(126, h);
  }
  if (s.component && s.component->paint && s.component->paint->hdr.serial != s.announced_component) {
    s.announced_component = s.component->paint->hdr.serial;
    send_object_message(127, s.component);
  }
}

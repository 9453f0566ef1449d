// The kernel's message registry.
#include "document/kmessage.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "reuse/reuse_msg.h"

namespace {

struct Entry {
  MSG_handler handler;
  int priority;
  bool removed;
};

struct HandlerList {
  std::list<Entry> entries;
  int busy = 0;
  bool hasRemoved = false;

  void Purge() {
    if (busy || !hasRemoved) return;
    entries.remove_if([](const Entry& e) { return e.removed; });
    hasRemoved = false;
  }
};

struct Registry {
  std::unique_ptr<HandlerList> slots[kMSG_Count];
  int enabled = 1;
};

Registry& R() {
  static Registry r;
  return r;
}

bool InRange(int number) { return static_cast<unsigned>(number) < static_cast<unsigned>(kMSG_Count); }

void DropIfEmpty(int number) {
  HandlerList* list = R().slots[number].get();
  if (list && !list->busy && list->entries.empty()) R().slots[number].reset();
}

void Call(int number, void* argument) {
  HandlerList* list = R().slots[number].get();
  if (!list) return;
  // The call ends when its handlers return or when one of them raises a kernel error.
  struct Busy {
    HandlerList* list;
    int number;
    explicit Busy(HandlerList* l, int n) : list(l), number(n) { ++list->busy; }
    ~Busy() {
      --list->busy;
      list->Purge();
      DropIfEmpty(number);
    }
  } busy(list, number);
  // std::list iterators stay valid while other entries are added; removed entries stay in
  // the list (marked) until no call of it runs.
  for (auto it = list->entries.begin(); it != list->entries.end(); ++it)
    if (!it->removed) it->handler(argument);
}

}  // namespace

void add_message_handler(int number, MSG_handler handler) {
  add_message_handler_priority(number, handler, kMSG_DefaultPriority);
}

void add_message_handler_priority(int number, MSG_handler handler, int priority) {
  if (!InRange(number) || !handler) return;
  auto& slot = R().slots[number];
  if (!slot) slot = std::make_unique<HandlerList>();
  HandlerList& list = *slot;
  list.Purge();
  auto firstLive = list.entries.end(), lastLive = list.entries.end();
  for (auto it = list.entries.begin(); it != list.entries.end(); ++it) {
    if (it->removed) continue;
    if (it->handler == handler) {
      KRN_error_print("adding the same handler twice!\n");
      KRN_print("adding the same message handler twice : %d!\n", number);
      return;
    }
    if (firstLive == list.entries.end()) firstLive = it;
    lastLive = it;
  }
  const Entry entry{handler, priority, false};
  if (firstLive != list.entries.end() && priority == 10) {
    if (firstLive->priority == 10) KRN_error_print("handler priority conflict\n");
    list.entries.insert(firstLive, entry);
    return;
  }
  if (firstLive != list.entries.end() && priority == 0) {
    if (lastLive->priority == 0) KRN_error_print("handler priority conflict\n");
    list.entries.insert(std::next(lastLive), entry);
    return;
  }
  auto at = list.entries.begin();
  while (at != list.entries.end() && at->priority >= priority) ++at;
  list.entries.insert(at, entry);
}

void remove_message_handler(int number, MSG_handler handler) {
  if (!InRange(number)) return;
  HandlerList* list = R().slots[number].get();
  if (!list) return;
  for (Entry& e : list->entries) {
    if (!e.removed && e.handler == handler) {
      e.removed = true;
      list->hasRemoved = true;
      break;
    }
  }
  list->Purge();
  DropIfEmpty(number);
}

int set_messages_enabled(int on) {
  const int previous = R().enabled;
  R().enabled = on;
  return previous;
}

int messages_enabled() { return R().enabled; }

void send_message(int number) {
  Registry& r = R();
  if (!r.enabled) return;
  if (number == 131) {
    // The handlers of a document reset cannot send messages of their own.
    const int previous = r.enabled;
    r.enabled = 0;
    Call(number, nullptr);
    r.enabled = previous;
    return;
  }
  if (InRange(number)) Call(number, nullptr);
}

void send_int_message(int number, int value) {
  if (!R().enabled || !InRange(number)) return;
  Call(number, reinterpret_cast<void*>(static_cast<std::intptr_t>(value)));
}

void send_object_message(int number, void* object) {
  if (!R().enabled || !InRange(number)) return;
  Call(number, object);
}

void send_pointer_message(int number, void* pointer) { send_object_message(number, pointer); }

void send_pointer_message_always(int number, void* pointer) {
  if (InRange(number)) Call(number, pointer);
}

void send_message_always(int number, void*, void*) {
  if (InRange(number)) Call(number, nullptr);
}

int message_handler_count(int number) {
  if (!InRange(number) || !R().slots[number]) return 0;
  int n = 0;
  for (const Entry& e : R().slots[number]->entries) n += e.removed ? 0 : 1;
  return n;
}

namespace {

struct Standing {
  int number;
  MSG_handler handler;
  int priority;
};

std::vector<Standing>& StandingHandlers() {
  static std::vector<Standing> handlers;
  return handlers;
}

bool Registered(int number, MSG_handler handler) {
  const auto& slot = R().slots[number];
  if (!slot) return false;
  for (const auto& e : slot->entries)
    if (!e.removed && e.handler == handler) return true;
  return false;
}

}  // namespace

void add_standing_message_handler(int number, MSG_handler handler, int priority) {
  if (!InRange(number) || !handler) return;
  std::vector<Standing>& standing = StandingHandlers();
  bool known = false;
  for (const Standing& s : standing) known = known || (s.number == number && s.handler == handler);
  if (!known) standing.push_back(Standing{number, handler, priority});
  if (!Registered(number, handler)) add_message_handler_priority(number, handler, priority);
}

void reset_message_handlers() {
  for (auto& slot : R().slots) slot.reset();
  R().enabled = 1;
  for (const Standing& s : StandingHandlers()) add_message_handler_priority(s.number, s.handler, s.priority);
}

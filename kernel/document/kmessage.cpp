// The kernel's message registry.
#include "document/kmessage.h"

#include <atomic>
#include <cstdint>
#include <vector>

#include "reuse/reuse_msg.h"
#include "tools/handler_list.h"
#include "tools/rendercontext.h"

namespace {

struct Registry {
  HANDLER_LIST* slots[kMSG_Count] = {};
  int enabled = 1;
  void (*hook)() = nullptr;
  bool passes_hook[kMSG_Count] = {};
  unsigned serial = 0;
};

Registry& R() {
  static Registry r;
  return r;
}

// Before the handlers change: the hook runs, and the serial moves on.
void Changing() {
  if (R().hook) R().hook();
  ++R().serial;
}

bool InRange(int number) { return static_cast<unsigned>(number) < static_cast<unsigned>(kMSG_Count); }

// A list left without entries while no call runs over it goes: the next registration makes a
// new one.
void DropIfUnused(int number) {
  HANDLER_LIST*& list = R().slots[number];
  if (list && HANDLER_LIST_is_unused(list)) HANDLER_LIST_free(&list);
}

// Sends that reached handlers from a thread rendering in a context of its own (a band drawn
// beside others): the render pool reads it to find a render that sends messages.
std::atomic<long long> gSendsFromBands{0};

void Call(int number, void* argument) {
  HANDLER_LIST* list = R().slots[number];
  if (!list) return;
  if (&RENDER_context() != &render_context_detail::gProcess.context)
    gSendsFromBands.fetch_add(1, std::memory_order_relaxed);
  if (R().hook && !R().passes_hook[number]) {
    R().hook();
    list = R().slots[number];
    if (!list) return;
  }
  // The list stays while its call runs (the busy depth keeps it); a removal by a handler that
  // emptied it frees it when the call ends, also when a handler raised a kernel error.
  struct Drop {
    int number;
    ~Drop() { DropIfUnused(number); }
  } drop{number};
  HANDLER_LIST_call_ptr(list, argument);
}

}  // namespace

long long message_sends_from_bands() { return gSendsFromBands.load(std::memory_order_relaxed); }

void add_message_handler(int number, MSG_handler handler) {
  add_message_handler_priority(number, handler, kMSG_DefaultPriority);
}

void add_message_handler_priority(int number, MSG_handler handler, int priority) {
  if (!InRange(number) || !handler) return;
  Changing();
  HANDLER_LIST*& list = R().slots[number];
  if (!list) list = HANDLER_LIST_new();
  if (!HANDLER_LIST_add(list, handler, priority)) KRN_print("adding the same message handler twice : %d!\n", number);
}

void remove_message_handler(int number, MSG_handler handler) {
  if (!InRange(number)) return;
  HANDLER_LIST* list = R().slots[number];
  if (!list) return;
  Changing();
  HANDLER_LIST_remove(list, handler);
  DropIfUnused(number);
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

int message_handler_count(int number) { return InRange(number) ? HANDLER_LIST_count(R().slots[number]) : 0; }

int message_handlers(int number, MSG_handler* out, int max) {
  const HANDLER_LIST* list = InRange(number) ? R().slots[number] : nullptr;
  if (!list) return 0;
  int n = 0;
  for (auto* e = static_cast<const HANDLER_ENTRY*>(list->entries->first); e; e = e->next) {
    if (e->flags & 1u) continue;
    if (n < max && out) out[n] = e->handler;
    ++n;
  }
  return n;
}

void set_message_send_hook(void (*hook)()) { R().hook = hook; }
void set_message_passes_hook(int number, int on) {
  if (InRange(number)) R().passes_hook[number] = on != 0;
}
unsigned message_handlers_serial() { return R().serial; }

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

bool Registered(int number, MSG_handler handler) { return HANDLER_LIST_contains(R().slots[number], handler); }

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
  Changing();
  // A list being called stays (its call frees what it no longer needs); its entries go.
  for (HANDLER_LIST*& slot : R().slots) {
    if (!slot) continue;
    if (slot->busy) {
      for (auto* e = static_cast<HANDLER_ENTRY*>(slot->entries->first); e; e = e->next)
        HANDLER_LIST_remove(slot, e->handler);
    } else {
      HANDLER_LIST_free(&slot);
    }
  }
  R().enabled = 1;
  for (const Standing& s : StandingHandlers()) add_message_handler_priority(s.number, s.handler, s.priority);
}

void send_message_args(int number, void* first, void* second) {
  if (!R().enabled || !InRange(number)) return;
  MSG_ARGS args{first, second};
  Call(number, &args);
}

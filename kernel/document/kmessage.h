// The kernel's numbered messages: a registry of 1024 handler lists (message numbers 0 to
// 1023), each ordered by descending priority (equal priorities in the order added), and a
// global switch that silences the sends that honour it. Handlers may send, add and remove
// during a send: a list being called keeps removed entries until its outermost call ends.
#pragma once

#include <cstdint>

// A handler gets the send's argument: null for plain messages, the integer (as intptr_t) for
// integer messages, the pointer for object and pointer messages.
typedef void (*MSG_handler)(void* argument);

constexpr int kMSG_Count = 1024;
constexpr int kMSG_DefaultPriority = 5;

void add_message_handler(int number, MSG_handler handler);
void add_message_handler_priority(int number, MSG_handler handler, int priority);
inline void add_message_handler_at(int number, MSG_handler handler, int priority) {
  add_message_handler_priority(number, handler, priority);
}
void remove_message_handler(int number, MSG_handler handler);
// Sets the switch; the previous value.
int set_messages_enabled(int on);
int messages_enabled();
void send_message(int number);
void send_int_message(int number, int value);
void send_object_message(int number, void* object);
void send_pointer_message(int number, void* pointer);
void send_pointer_message_always(int number, void* pointer);
void send_message_always(int number, void* unused1, void* unused2);
// The object-model services' names: an integer message, and a pointer message sent whatever
// the switch says.
inline void send_message_value(int number, int value) { send_int_message(number, value); }
inline void send_message_ptr(int number, void* pointer) { send_pointer_message_always(number, pointer); }
// Sends with an integer argument whatever the handlers expect (the logger's form).
inline void send_message_arg(int number, int value) { send_int_message(number, value); }
// A message with two arguments: its handlers get a pointer to the pair, valid during the send;
// sent only while messages are enabled.
struct MSG_ARGS {
  void* first;
  void* second;
};
void send_message_args(int number, void* first, void* second);
// A handler the kernel keeps for the whole process (registered once by a module's set-up,
// which runs once): added unless it is registered already, and added again by
// reset_message_handlers.
void add_standing_message_handler(int number, MSG_handler handler, int priority = kMSG_DefaultPriority);
// The sends that reached handlers from threads rendering in a render context other than the
// process's (tools/rendercontext.h), since the start: a band of a render drawn beside others
// must send none, so the render pool checks that this did not move while its bands ran.
long long message_sends_from_bands();
// Handlers registered for a number (tests and diagnostics).
int message_handler_count(int number);
// The live handlers of a number in calling order, at most max of them written; their count.
int message_handlers(int number, MSG_handler* out, int max);
// A function called before every send of a number that has handlers and before every change
// of the handlers (the record release batch hands over what it holds before any handler runs
// or the handlers change); null for none.
void set_message_send_hook(void (*hook)());
// A number whose sends the hook passes over (its handlers read nothing the hook hands over).
void set_message_passes_hook(int number, int on);
// A number that changes whenever a handler is added or removed.
unsigned message_handlers_serial();
// Drops every handler but the standing ones and switches messages on (tests): the kernel's own
// handlers survive, so later users of the kernel in the process behave as in a fresh one.
void reset_message_handlers();

// The kernel's exit handlers.
#include "tools/krnexit.h"

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "containers/sgenlist.h"

namespace {

// One registration: the list links first, as the kernel's generic lists expect. Never freed:
// the list lives as long as the process.
struct KRN_EXIT_HANDLER {
  KRN_EXIT_HANDLER* previous;
  KRN_EXIT_HANDLER* next;
  KRN_ExitHandlerProc handler;
  std::int64_t argument;
  std::int32_t level;
};

SGL* gHandlers = nullptr;

}  // namespace

void KRN_add_exit_handler(KRN_ExitHandlerProc handler, std::intptr_t argument, int level) {
  if (!handler) return;
  if (!gHandlers) gHandlers = SGL_new();
  auto* h = new KRN_EXIT_HANDLER{nullptr, nullptr, handler, static_cast<std::int64_t>(argument), level};
  SGL_append(gHandlers, h);
}

void KRN_exit() {
  if (!gHandlers) return;
  LWQ_PushExceptionMode(0);
  for (int level = 10; level >= 0; --level) {
    SGL_iterator it;
    SGL_iter_first(&it, gHandlers);
    void* e = nullptr;
    while (SGL_iter_next(&it, &e)) {
      const auto* h = static_cast<KRN_EXIT_HANDLER*>(e);
      if (h->level != level) continue;
      try {
        h->handler(static_cast<std::intptr_t>(h->argument));
      } catch (const LWQ_TSystemException&) {
      } catch (const LWQ_EKernelError&) {
      }
    }
  }
  LWQ_PopExceptionMode();
}

int KRN_exit_handler_count() { return gHandlers ? static_cast<int>(gHandlers->count) : 0; }

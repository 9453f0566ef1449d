// The kernel's exit handlers.
#include "tools/krnexit.h"

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "containers/sgenlist.h"
#include "tcms_base.h"

namespace {

// One registration: the list links first, as the kernel's generic lists expect. Freed when
// the exit has run it.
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
  // The handlers of this open leave the list before they run: each runs once, and one that
  // registers again (for the next open) lands in a new list.
  SGL* handlers = gHandlers;
  gHandlers = nullptr;
  LWQ_PushExceptionMode(0);
  for (int level = 10; level >= 0; --level) {
    SGL_iterator it;
    SGL_iter_first(&it, handlers);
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
  SGL_delete(&handlers, [](void** e) {
    delete static_cast<KRN_EXIT_HANDLER*>(*e);
    *e = nullptr;
  });
}

int KRN_exit_handler_count() { return gHandlers ? static_cast<int>(gHandlers->count) : 0; }

namespace {

bool gCmsOnDemand = false;

void EndCmsOnDemand(std::intptr_t) {
  if (!gCmsOnDemand) return;
  gCmsOnDemand = false;
  TCMS_Exit();
}

}  // namespace

bool KRN_cms_on_demand(bool (*start)()) {
  // A session that someone else's extra exits ended is no session: it starts again (the exit
  // handler already registered ends the new one).
  if (gCmsOnDemand && TCMS_IsInitialized()) return true;
  if (gCmsOnDemand) {
    if (!start || !start()) {
      gCmsOnDemand = false;
      return false;
    }
    return true;
  }
  if (!start || !start()) return false;
  gCmsOnDemand = true;
  // Level 0: the last step of the exit, after every module that may still use the session.
  KRN_add_exit_handler(&EndCmsOnDemand, 0, 0);
  return true;
}

#include "model/grostack.h"

#include <reuse/reuse_msg.h>

#include "model/control_quor.h"
#include "libgro/grofio.h"
#include "tools/krnexit.h"

namespace {

int gSaved[kGROSTACK_Size];
int gDepth = 0;
int gOverflow = 0;
int gBeforeOverflow = 0;
int gKernel = -1;
int gAux = -1;
bool gReleaseRegistered = false;

// The kernel's contexts go with the kernel: its close frees them (a later open makes them
// afresh), so no context of an earlier open stays taken. A push still open keeps them for the
// next close.
void ReleaseContexts(std::intptr_t) {
  gReleaseRegistered = false;
  const int current = gro_set_context(-1);
  bool kept = gDepth + gOverflow > 0;
  if (!kept) {
    for (int* context : {&gKernel, &gAux}) {
      if (*context <= 0) continue;
      gro_free_context(*context);  // refused while a file is open in it
      if (gro_context_in_use(*context))
        kept = true;
      else
        *context = -1;
    }
  }
  // The caller's context stays current when it was not one of them.
  if (current > 0 && gro_context_in_use(current)) gro_set_context(current);
  if (kept) {
    gReleaseRegistered = true;
    KRN_add_exit_handler(&ReleaseContexts, 0, 1);
  }
}

void Push(int* context) {
  const int current = gro_set_context(-1);
  if (gDepth >= kGROSTACK_Size) {
    KRN_print("GRO STACK OVERFLOW\n");
    // Counted like the exception stack: the pop of the first push beyond the stack restores
    // the context current before it.
    if (gOverflow++ == 0) gBeforeOverflow = current;
  } else {
    gSaved[gDepth++] = current;
  }
  if (*context < 0) {
    // The kernel's contexts report through the kernel controller. gro_new_context makes the
    // new context current.
    gro_set_controller(KRN_get_controller());
    const int made = gro_new_context();
    if (made > 0) {
      *context = made;
      if (!gReleaseRegistered) {
        gReleaseRegistered = true;
        KRN_add_exit_handler(&ReleaseContexts, 0, 1);
      }
    }
  }
  if (*context > 0) gro_set_context(*context);
}

}  // namespace

void grostack_push() { Push(&gKernel); }
void grostack_push_aux() { Push(&gAux); }

void grostack_pop() {
  int restore;
  if (gOverflow > 0) {
    restore = --gOverflow == 0 ? gBeforeOverflow : gro_set_context(-1);
  } else {
    if (gDepth > 0)
      --gDepth;
    else
      KRN_print("GRO STACK MISMATCH\n");
    restore = gSaved[gDepth];
  }
  if (restore > 0) gro_set_context(restore);
}

int grostack_open_silent(const char* path) {
  grostack_push();
  KRN_push_error_handlers(KRN_silent_error_handlers());
  KRN_reset_messages();
  const int opened = gro_open_file(path, 0);
  if (opened) gro_close();
  KRN_pop_error_handlers();
  grostack_pop();
  return opened ? 1 : 0;
}

int grostack_depth() { return gDepth + gOverflow; }

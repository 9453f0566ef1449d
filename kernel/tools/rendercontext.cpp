// The render contexts: the process's and the ones threads set.
#include "tools/rendercontext.h"

namespace render_context_detail {

constinit ProcessContext gProcess;
constinit thread_local Context* tCurrent = &gProcess.context;

Context::~Context() {
  for (int i = kRENDER_PartCount - 1; i >= 0; --i)
    if (parts[i]) drop[i](parts[i]);
}

void* Make(Context& c, RENDER_TContextPart part, void* (*make)(), void (*drop)(void*)) {
  c.parts[part] = make();
  c.drop[part] = drop;
  return c.parts[part];
}

}  // namespace render_context_detail

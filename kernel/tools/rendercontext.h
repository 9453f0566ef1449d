// The state of one render, one context per thread that renders.
//
// Every unit whose file-level state a render writes (the parts listed below) keeps that state
// in a part of the calling thread's render context instead of in one object of the process. A
// thread renders in the process's own context until it sets another with RENDER_CONTEXT_SCOPE:
// bands drawn side by side each get their own, and the single-core path keeps the one context
// of the process, so it behaves exactly as before.
//
// A part is made on the first access in its context (value-initialised, as the unit's
// namespace-level object was) and deleted with the context.
#pragma once

namespace render_context_detail {
struct Context;
}

enum RENDER_TContextPart : int {
  kRENDER_PartScan,              // compositing/cvscan.cpp: edges, rows, clip, scan mode, outputs
  kRENDER_PartCompo,             // compositing/compo.cpp: window, matrices, span functions, record stack
  kRENDER_PartMask,              // compositing/mask.cpp: the mask stack
  kRENDER_PartNoise,             // compositing/vigmask.cpp: the vignettes' noise sequence
  kRENDER_PartRender,            // tools/render.cpp: state, save stack, slot cache, tables, path sinks
  kRENDER_PartPdfCompositor,     // compositing/pdfcomp_render.cpp: the compositions and their stack
  kRENDER_PartDeviceTransform,   // compositing/dbtrafo.cpp: the stack of transform levels
  kRENDER_PartVignetteStack,     // compositing/vigstack.cpp: the modifiers' stack and frames
  kRENDER_PartRgbaCompositor,    // compositing/rgbacomp.cpp: state and save stack
  kRENDER_PartClutCompositor,    // compositing/clutcomp.cpp: state, save stack, nearest indexes
  kRENDER_PartBitmapCompositor,  // compositing/bmpcomp.cpp: state and save stack
  kRENDER_PartPatterns,          // compositing/patrender.cpp: the patterns being filled
  kRENDER_PartContourFeed,       // tools/cntfeed.cpp: the renderer's feed of contours and the snapping sink
  kRENDER_PartInkSlots,          // compositing/micm.cpp: the open slots of the multi-ink output
  kRENDER_PartBandIndex,         // tools/objrender.cpp: the band index set for the render, the glyph fills
  kRENDER_PartPaintDraws,        // tools/solpai.cpp: slot keys, RGB groups, ink-mask values
  kRENDER_PartScratch,           // compositing/visu.cpp: the scratch buffers
  kRENDER_PartWorkTime,          // compositing/worktime.cpp: the work's progress, its ranges and cancel
  kRENDER_PartWarpGrid,          // compositing/warppoint.cpp: the warp grid's evaluation state and saves
  kRENDER_PartImageLines,        // compositing/xlibvisu.cpp: the native display images' line and pixel buffers
  kRENDER_PartCount
};

using RENDER_CONTEXT = render_context_detail::Context;

namespace render_context_detail {

struct Context {
  constexpr Context() = default;
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  void* parts[kRENDER_PartCount] = {};
  void (*drop[kRENDER_PartCount])(void*) = {};
};

// The process's context, never destroyed: units may still reach their part while the process's
// other objects are destroyed at exit.
union ProcessContext {
  Context context;
  constexpr ProcessContext() : context() {}
  ~ProcessContext() {}
};
extern constinit ProcessContext gProcess;
// The calling thread's context: the process's until a scope sets another.
extern constinit thread_local Context* tCurrent;
void* Make(Context& c, RENDER_TContextPart part, void* (*make)(), void (*drop)(void*));

}  // namespace render_context_detail

// The calling thread's render context.
inline RENDER_CONTEXT& RENDER_context() { return *render_context_detail::tCurrent; }

// The unit's part of the calling thread's context, made on first use.
template <class T>
T& RENDER_context_part(RENDER_TContextPart part) {
  RENDER_CONTEXT& c = RENDER_context();
  void* p = c.parts[part];
  if (!p) [[unlikely]]
    p = render_context_detail::Make(
        c, part, []() -> void* { return new T(); }, [](void* q) { delete static_cast<T*>(q); });
  return *static_cast<T*>(p);
}

// Sets the calling thread's render context for the scope's life (null: the process's), and
// gives back the one it replaced at its end.
class RENDER_CONTEXT_SCOPE {
 public:
  explicit RENDER_CONTEXT_SCOPE(RENDER_CONTEXT* context) : saved_(render_context_detail::tCurrent) {
    render_context_detail::tCurrent = context ? context : &render_context_detail::gProcess.context;
  }
  ~RENDER_CONTEXT_SCOPE() { render_context_detail::tCurrent = saved_; }
  RENDER_CONTEXT_SCOPE(const RENDER_CONTEXT_SCOPE&) = delete;
  RENDER_CONTEXT_SCOPE& operator=(const RENDER_CONTEXT_SCOPE&) = delete;

 private:
  RENDER_CONTEXT* saved_;
};

// The render pool: a few threads, made once and kept, that draw the bands of one render side by
// side, each in a render context of its own kept with its thread (tools/rendercontext.h).
//
// A band on a worker starts from the caller's set-up, copied when the run starts: the worker's
// context is made ready once (RENDER_init_context), then takes for every run the caller's render
// settings record (a copy the worker keeps), text level, glyph cache switch and pattern
// targeting, and the compositor's preview mode, display flag and view rectangle. Everything a
// band sets itself (output, window, matrix, cache level, scan mode, the band index, the
// vignettes' noise of its first row) it sets in its own context.
#pragma once

#include <functional>

// The threads a render draws its bands on: `count` (at most the machine's cores; 1 draws them on
// the calling thread, and no thread is made), or with 0 the default: QX_RENDER_THREADS when it
// holds a count, else the cores, at most 8.
void RENDERPOOL_set_threads(int count);
int RENDERPOOL_threads();

// How RENDERPOOL_run drew the bands: side by side, or on the calling thread and why.
enum RENDERPOOL_TMode : int {
  kRENDERPOOL_SideBySide,
  kRENDERPOOL_OneThread,  // the pool has one thread, or the run one band
  kRENDERPOOL_Hooks,      // work-time hooks are installed: a band could reach them
  kRENDERPOOL_Nested,     // the caller is inside a render
  kRENDERPOOL_Messages,   // the bands of this document sent messages: drawn again, and from now on, here
  kRENDERPOOL_Unsafe,     // the caller's pass before the bands found what they cannot share
};

// Draws band(0) .. band(count - 1), each band writing only what is its own. Side by side on the
// pool's threads when it has more than one and nothing the bands cannot share is active; else on
// the calling thread, in order, as a plain loop. A band that sends a message (a datum of the job
// made lazily, a render that reports) makes the run draw every band again on the calling thread,
// and the renders of the document as it stands (its change serial) stay there. The first kernel
// error a band raises leaves the bands not begun undrawn and is raised again here once the
// others have ended.
// `prepare`, when given, runs on the calling thread before bands are drawn side by side (and only
// then): the pass that settles what the bands will share; false when the render meets what the
// bands cannot share, and they are drawn on the calling thread.
RENDERPOOL_TMode RENDERPOOL_run(int count, const std::function<void(int)>& band,
                                const std::function<bool()>& prepare = nullptr);

// The runs drawn side by side since the start (diagnostics and tests).
long long RENDERPOOL_runs_side_by_side();

// Ends the pool's threads (the kernel's exit; the next run makes them again).
void RENDERPOOL_stop();

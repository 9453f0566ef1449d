// Pattern rendering: fills the outline pending in the scan converter with the tiles of the
// current pattern definition. By the area A of one cell in scan pixels (the pattern matrix, the
// cell and the compositor's scan matrix) the fill is
// - a coverage fill (A < 64, cell caching allowed): the current paint at its opacity times the
//   cell's mean coverage (a 32 x 32 rasterisation of one cell) over the outline;
// - a cached cell (A < 65536, cell caching allowed, no object chain): the contents rasterised
//   once into a cell bitmap stamped at every tile position (the window filled solid when tiles
//   are denser than four per window pixel);
// - direct tiles otherwise: every tile drawn into a bitmap over the visible window.
// The outline limits each through the clip mask. Content drawn inside a cell runs in a nested
// render, which starts with no pattern current; there another pattern fills as usual, while a
// pattern whose fill is drawing the contents is never filled again inside its own cell. Kernel errors (module
// "patrender"): 4297 for a current pattern that is not a pattern definition, 4198 for a save
// stack overflow (64 entries) or underflow. Process-wide state on the rendering thread.
#pragma once

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQGeometry.h"

struct OBJ;
struct ATTR;

constexpr int kPATRENDER_StackDepth = 64;

void PATRENDER_set(OBJ* pattern);
void PATRENDER_push();
void PATRENDER_pop();
// Saves the state and leaves no pattern current: the renderer's state save (RENDER_push) calls
// it, its restore (RENDER_pop) calls PATRENDER_resume, so a nested render starts without one.
void PATRENDER_suspend();
// The number of saved states.
int PATRENDER_depth();
inline void PATRENDER_resume() { PATRENDER_pop(); }
// 1 when the pattern filled the pending outline, 0 when there is nothing to do (no current
// pattern, no contents, not armed): the caller then fills the outline as usual. The paint is
// the renderer's current one (a small cell scales its opacity), whatever attribute is given.
int PATRENDER_fill(int rule, OBJ* object, ATTR* attribute);
// The strategy the last fill took: 1 coverage, 2 cached cell, 3 direct tiles (tests).
int PATRENDER_last_strategy();
// The area of one cell in scan pixels under the current compositor.
double PATRENDER_cell_area(OBJ* pattern);
// Every tile of the pattern touching the one-bit bitmap drawn into it (the object places the
// pattern, or none; PAT_render_coverage through the inverse matrix, so tiles denser than four a
// pixel set the whole bitmap); the matrix maps bitmap pixels to user space. 1 and the drawn box
// (inclusive) when anything was drawn.
int PATDEF_draw_tiles(OBJ* pattern, OBJ* object, LWQ_TBitmap* bitmap, const LWQ_TMatrix* toUser, int* firstRow,
                      int* lastRow, int* firstColumn, int* lastColumn);
// Kernel content rendered into a one-bit bitmap; the matrix maps bitmap pixels to content space.
// 1 and the box of the set pixels (inclusive) when any was set.
int OBJRENDER_to_bitmap(OBJ* content, LWQ_TBitmap* bitmap, const LWQ_TMatrix* toContent, int* firstRow, int* lastRow,
                        int* firstColumn, int* lastColumn);
// Registers the pattern fill with the renderer (its fills of pattern paints); once.
void PATRENDER_install();
// Back to no pattern and an empty stack (tests).
void PATRENDER_reset();

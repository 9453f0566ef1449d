// Pattern rendering.
#include "compositing/patrender.h"

#include <cmath>
#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "compositing/mask.h"
#include "model/attr.h"
#include "model/objbox.h"
#include "model/patdef.h"
#include "model/superclass.h"
#include "tools/objrender.h"
#include "tools/objtools.h"
#include "tools/render.h"
#include "tools/rendercontext.h"

namespace {

constexpr char kModule[] = "patrender";

struct State {
  OBJ* pattern = nullptr;
  bool armed = false;
  bool chain = false;
  LWQ_TMatrix chainMatrix;
  struct Saved {
    OBJ* pattern;
    bool armed;
  } stack[kPATRENDER_StackDepth];
  int depth = 0;
  // The patterns whose fills are drawing their contents, innermost last: a pattern among them is
  // never filled again inside its own cell (that would recurse without end); any other pattern
  // met there fills as usual.
  OBJ* filling[kPATRENDER_StackDepth];
  int fillingDepth = 0;
  int strategy = 0;
};
// One per render context (the calling thread's render).
State& S() { return RENDER_context_part<State>(kRENDER_PartPatterns); }

double Det(const LWQ_TMatrix& m) { return m.a * m.d - m.b * m.c; }

LWQ_TMatrix Linear(const LWQ_TMatrix& m) { return LWQ_TMatrix{0, 0, m.a, m.b, m.c, m.d}; }

// The box of the set pixels (inclusive); false when none is set.
bool SetBox(const LWQ_TBitmap* b, int* r0, int* r1, int* c0, int* c1) {
  *r0 = *c0 = 0x7fffffff;
  *r1 = *c1 = -0x7fffffff;
  for (int r = b->firstRow; r <= b->lastRow; ++r)
    for (int c = b->firstColumn; c <= b->lastColumn; ++c)
      if (LWQ_BitmapTestPixel(b, r, c)) {
        *r0 = std::min(*r0, r);
        *r1 = std::max(*r1, r);
        *c0 = std::min(*c0, c);
        *c1 = std::max(*c1, c);
      }
  return *r0 <= *r1;
}

// Every tile of the pattern touching the bitmap drawn into it (the bitmap set whole when the
// tiles are denser than four a pixel); the matrix maps bitmap pixels to user space. 1 and the
// box the tiles touched when anything was drawn.
int DrawTiles(OBJ* pattern, OBJ* object, LWQ_TBitmap* bitmap, const LWQ_TMatrix& toUser, int* r0, int* r1, int* c0,
              int* c1) {
  LWQ_TMatrix toBitmap;
  if (!LWQ_MatrixInvert(&toBitmap, &toUser)) return 0;
  return PAT_render_coverage(pattern, object, bitmap, &toBitmap, c0, c1, r0, r1);
}

struct BitmapOwner {
  LWQ_TBitmap* b;
  ~BitmapOwner() { LWQ_BitmapFree(&b); }
};

void CoverageFill(OBJ* pattern, double cellWidth, double cellHeight) {
  double c = 0;
  if (PATDEF_get_contents(pattern)) {
    BitmapOwner cell{LWQ_BitmapNew(0, 31, 0, 31)};
    if (!cell.b) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAllocation);
    LWQ_TMatrix m, scale, shrink, pm;
    PATDEF_get_matrix(pattern, &pm);
    LWQ_MatrixScale(&scale, cellWidth, cellHeight);
    LWQ_MatrixScale(&shrink, 1.0 / 32, 1.0 / 32);
    LWQ_MatrixConcat(&m, &scale, &pm);
    LWQ_MatrixConcat(&m, &m, &shrink);
    int r0, r1, c0, c1;
    DrawTiles(pattern, nullptr, cell.b, m, &r0, &r1, &c0, &c1);
    c = double(LWQ_BitmapCount(cell.b)) / 1024.0;
  }
  // The renderer's current paint again with its opacity times the coverage (without a paint
  // the compositor's opacity alone is scaled), and back to the plain paint afterwards.
  RENDER_apply_paint_scaled(c);
  try {
    int y0, y1, x0, x1;
    COMPO_get_scan_window(&y0, &y1, &x0, &x1);
    if (y0 < y1 && x0 < x1) COMPO_fill_rect(y0, y1 - 1, x0, x1 - 1);
  } catch (...) {
    RENDER_apply_paint_scaled(1.0);
    throw;
  }
  RENDER_apply_paint_scaled(1.0);
}

struct CompoScope {
  CompoScope() {
    COMPO_push();
    COMPO_clear_inner_transforms();
    COMPO_clear_offset();
  }
  ~CompoScope() { COMPO_pop(); }
  CompoScope(const CompoScope&) = delete;
  CompoScope& operator=(const CompoScope&) = delete;
};

void CachedCell(OBJ* pattern, OBJ* object) {
  int y0, y1, x0, x1;
  if (!COMPO_get_visible_window(1, &y0, &y1, &x0, &x1)) return;
  LWQ_FBox user;
  COMPO_get_visible_user_box(&user);
  if (LWQ_BoxIsEmpty(&user)) return;
  CompoScope compo;
  LWQ_TMatrix scan, pm;
  COMPO_get_scan_matrix(&scan);
  PAT_matrix(&pm, pattern, object);
  OBJ* contents = PATDEF_get_contents(pattern);
  LWQ_FBox tight, box;
  BOX_get_tight_bbox(&tight, contents);
  if (LWQ_BoxIsEmpty(&tight)) return;
  const LWQ_TMatrix pl = Linear(pm), sl = Linear(scan);
  LWQ_BoxTransform(&box, &tight, &pl);
  const double bx = box.xmin, by = box.ymin;
  LWQ_FBox cellBox, zero{0, box.xmax - box.xmin, 0, box.ymax - box.ymin};
  LWQ_BoxTransform(&cellBox, &zero, &sl);
  const int rows = std::max(1, int(std::ceil(double(cellBox.ymax) - cellBox.ymin)));
  const int columns = std::max(1, int(std::ceil(double(cellBox.xmax) - cellBox.xmin)));
  BitmapOwner cell{LWQ_BitmapNew(0, rows - 1, 0, columns - 1)};
  if (!cell.b) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAllocation);
  // Contents through the pattern's linear part, moved to the cell's corner, then the scan
  // matrix's linear part (and its offset into the cell bitmap).
  LWQ_TMatrix device, shift;
  LWQ_MatrixTranslate(&shift, -bx, -by);
  LWQ_MatrixConcat(&device, &pl, &shift);
  LWQ_MatrixConcat(&device, &device, &sl);
  LWQ_TMatrix corner;
  LWQ_MatrixTranslate(&corner, -cellBox.xmin, -cellBox.ymin);
  LWQ_MatrixConcat(&device, &device, &corner);
  try {
    (void)OBJRENDER_into_bitmap(contents, cell.b, &device, nullptr, nullptr, nullptr, nullptr);
  } catch (const LWQ_EKernelError e) {
    // Contents that cannot be rendered paint nothing and the fill still answers done; a stop
    // request is no such failure and ends the render.
    if (e == kLWQ_ErrorCancelled) throw;
    return;
  } catch (const LWQ_TSystemException& e) {
    if (e.code == kLWQ_ErrorCancelled) throw;
    return;
  } catch (...) {
    return;
  }
  BitmapOwner window{LWQ_BitmapNew(y0, y1 - 1, x0, x1 - 1)};
  if (!window.b) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAllocation);
  PAT_tiles tiles;
  PAT_tiles_begin(&tiles, pattern, object, &user);
  const std::int64_t count = PAT_tile_count(&tiles);
  if (4 * std::int64_t(y1 - y0) * std::int64_t(x1 - x0) < count) {
    LWQ_BitmapFill(window.b, 1);
  } else {
    LWQ_TMatrix tile;
    while (PAT_tiles_next(&tiles, &tile)) {
      // The tile's origin plus the cell's corner, in scan pixels (no inner transform is left).
      double x = 0, y = 0;
      LWQ_MatrixApply(&scan, tile.tx + bx, tile.ty + by, &x, &y);
      const int c0 = int(std::lround(x + cellBox.xmin)), r0 = int(std::lround(y + cellBox.ymin));
      cell.b->firstRow = r0;
      cell.b->lastRow = r0 + rows - 1;
      cell.b->firstColumn = c0;
      cell.b->lastColumn = c0 + columns - 1;
      LWQ_BitmapOrRect(cell.b, std::max(r0, y0), std::min(r0 + rows - 1, y1 - 1), std::max(c0, x0),
                       std::min(c0 + columns - 1, x1 - 1), window.b);
    }
  }
  COMPO_fill_bitmap(window.b, y0, y1 - 1, x0, x1 - 1, 1);
}

void DirectTiles(OBJ* pattern, OBJ* object) {
  int y0, y1, x0, x1;
  if (!COMPO_get_visible_window(1, &y0, &y1, &x0, &x1)) return;
  CompoScope compo;
  BitmapOwner bitmap{LWQ_BitmapNew(y0, y1 - 1, x0, x1 - 1)};
  if (!bitmap.b) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAllocation);
  LWQ_TMatrix device, scan;
  COMPO_get_scan_matrix(&scan);
  if (S().chain)
    LWQ_MatrixConcat(&device, &S().chainMatrix, &scan);
  else
    device = scan;
  LWQ_TMatrix toUser;
  if (!LWQ_MatrixInvert(&toUser, &device)) return;
  int r0, r1, c0, c1;
  if (DrawTiles(pattern, object, bitmap.b, toUser, &r0, &r1, &c0, &c1)) COMPO_fill_bitmap(bitmap.b, r0, r1, c0, c1, 1);
}

// The renderer's pattern fill: the definition slot of the attribute being drawn.
int RendererFill(void* definition, int rule) {
  OBJ* pattern = definition ? *static_cast<OBJ**>(definition) : nullptr;
  if (!pattern) return 0;
  for (int i = 0; i < S().fillingDepth; ++i)
    if (S().filling[i] == pattern) return 0;
  if (pattern != S().pattern) PATRENDER_set(pattern);
  return PATRENDER_fill(rule, RENDER_get_object(), RENDER_get_attribute());
}

}  // namespace

int PATDEF_draw_tiles(OBJ* pattern, OBJ* object, LWQ_TBitmap* bitmap, const LWQ_TMatrix* toUser, int* r0, int* r1,
                      int* c0, int* c1) {
  if (!pattern || !bitmap || !toUser) return 0;
  int a, b, c, d;
  return DrawTiles(pattern, object, bitmap, *toUser, r0 ? r0 : &a, r1 ? r1 : &b, c0 ? c0 : &c, c1 ? c1 : &d);
}

int OBJRENDER_to_bitmap(OBJ* content, LWQ_TBitmap* bitmap, const LWQ_TMatrix* toContent, int* r0, int* r1, int* c0,
                        int* c1) {
  LWQ_TMatrix device;
  if (!content || !bitmap || !toContent || !LWQ_MatrixInvert(&device, toContent)) return 0;
  (void)OBJRENDER_into_bitmap(content, bitmap, &device, nullptr, nullptr, nullptr, nullptr);
  int a, b, c, d;
  return SetBox(bitmap, r0 ? r0 : &a, r1 ? r1 : &b, c0 ? c0 : &c, c1 ? c1 : &d) ? 1 : 0;
}

void PATRENDER_set(OBJ* pattern) {
  if (!pattern) {
    S().pattern = nullptr;
    S().armed = false;
    return;
  }
  if (!OBJ_is_patdef(pattern)) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAssertion);
  S().pattern = pattern;
  S().armed = true;
  LWQ_TMatrix chain;
  const int present = COMPO_get_object_chain(&chain);
  LWQ_TMatrix identity;
  LWQ_MatrixIdentity(&identity);
  S().chain = present && !LWQ_MatrixEqual(&chain, &identity);
  S().chainMatrix = chain;
}

void PATRENDER_push() {
  if (S().depth >= kPATRENDER_StackDepth) LWQ_Raise(kModule, __LINE__, 4198);
  S().stack[S().depth++] = {S().pattern, S().armed};
}

void PATRENDER_pop() {
  if (S().depth <= 0) LWQ_Raise(kModule, __LINE__, 4198);
  const State::Saved& s = S().stack[--S().depth];
  S().pattern = s.pattern;
  S().armed = s.armed;
}

int PATRENDER_depth() { return S().depth; }

void PATRENDER_suspend() {
  PATRENDER_push();
  S().pattern = nullptr;
  S().armed = false;
}

double PATRENDER_cell_area(OBJ* pattern) {
  if (!pattern) return 0;
  LWQ_TMatrix pm, scan;
  PATDEF_get_matrix(pattern, &pm);
  COMPO_get_scan_matrix(&scan);
  double h = 0, v = 0;
  PATDEF_get_steps(pattern, &h, &v);
  return std::fabs(Det(pm) * h * v * Det(scan));
}

int PATRENDER_fill(int rule, OBJ* object, ATTR* /*attribute*/) {
  OBJ* pattern = S().pattern;
  if (!pattern || !PATDEF_get_contents(pattern) || !S().armed) return 0;
  if (S().fillingDepth >= kPATRENDER_StackDepth) LWQ_Raise(kModule, __LINE__, 4198);
  S().armed = false;
  S().filling[S().fillingDepth++] = pattern;
  struct Rearm {
    ~Rearm() {
      --S().fillingDepth;
      S().armed = true;
    }
  } rearm;
  const double area = PATRENDER_cell_area(pattern);
  MASK_push();
  struct PopMask {
    ~PopMask() { MASK_pop(); }
  } popMask;
  MASK_intersect_path(rule);
  const bool cache = !RENDER_no_cell_cache();
  double h = 0, v = 0;
  PATDEF_get_steps(pattern, &h, &v);
  if (area < 64 && cache) {
    S().strategy = 1;
    CoverageFill(pattern, h, v);
  } else if (area < 65536 && cache && !S().chain) {
    S().strategy = 2;
    CachedCell(pattern, object);
  } else {
    S().strategy = 3;
    DirectTiles(pattern, object);
  }
  return 1;
}

int PATRENDER_last_strategy() { return S().strategy; }

void PATRENDER_install() { RENDER_set_pattern_renderer(RendererFill); }

void PATRENDER_reset() {
  S().pattern = nullptr;
  S().armed = false;
  S().depth = 0;
  S().fillingDepth = 0;
  S().strategy = 0;
}

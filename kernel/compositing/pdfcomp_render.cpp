// The multi-ink transparency compositor: binds a plane buffer to a compositing stack and
// installs the span functions through which the renderer's fills reach it.
#include <algorithm>
#include <memory>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "compositing/pdfcomp.h"
#include "compositing/visu.h"
#include "containers/kheap.h"
#include "tools/rendercontext.h"

namespace {

// Keeps one compositing stack for the page being rendered and turns the renderer's row and span
// calls into compositing on it. PDFCOMP_bind_buffer creates the current composition, and the paint
// setters and group calls act on its stack. Row stores the row that later Span calls use.
// PDFCOMP_push and PDFCOMP_pop set a composition aside during nested work and bring it back. With
// nothing bound, the setters change no paint and spans are ignored.
struct Composition {
  Compo_TStack* stack = nullptr;
  int aaLevel = 0;
  int row = 0;
};

// Limit on nested pushes: the seventeenth without a pop raises 4198.
constexpr int kDepth = 16;

// Takes the pointer by reference and nulls it, so destroying the same slot again does nothing.
void Destroy(Composition*& c) {
  if (!c) return;
  if (c->stack) COMPOENV_delete(c->stack);
  delete c;
  c = nullptr;
}

// The current composition and the saved ones, and the count of extended blends: one per render
// context (the calling thread's render); a context's compositions go with it.
struct Compositions {
  Composition* current = nullptr;
  // Slots below depth are in use and owned here. A slot can be null, when the push happened with
  // nothing bound.
  Composition* saved[kDepth] = {};
  int depth = 0;
  int extendedBlends = 0;
  Compositions() = default;
  Compositions(const Compositions&) = delete;
  Compositions& operator=(const Compositions&) = delete;
  ~Compositions() {
    Destroy(current);
    while (depth > 0) Destroy(saved[--depth]);
  }
};
Compositions& Ctx() { return RENDER_context_part<Compositions>(kRENDER_PartPdfCompositor); }

// A row set while nothing is bound is dropped and not remembered for a later binding.
void Row(int row) {
  if (Composition* c = Ctx().current) c->row = row;
}

void Span(int first, int last) {
  const Composition* c = Ctx().current;
  if (!c || last < first) return;
  // The renderer's last column is inclusive and the stack's end is exclusive: columns 10 to 19 are
  // passed as 10 and 20.
  COMPOENV_compose(c->stack, c->row, first, last + 1);
}

int NoBlock(LWQ_TBitmap*, int, int, int, int) { return 0; }

// The installed functions look up the current composition at each call, so they need no
// reinstalling when it changes and do nothing when there is none.
void Install() { COMPO_set_span_functions(Row, Span, NoBlock); }

Compo_TStack* Stack() {
  const Composition* c = Ctx().current;
  return c ? c->stack : nullptr;
}

// The extent of the current group, to which group bounds are clamped.
bool TopExtent(int* r0, int* r1, int* c0, int* c1) {
  // On false the four bounds are left as they were. On true they may be reversed if the request
  // lies outside the group: rows 200 to 300 in a group ending at 100 give 200 to 100.
  Compo_TStack* s = Stack();
  if (!s || !*s || !(*s)->layer) return false;
  const Compo_TLayer* l = (*s)->layer;
  *r0 = std::max(*r0, l->firstRow);
  *r1 = std::min(*r1, l->endRow);
  *c0 = std::max(*c0, l->firstColumn);
  *c1 = std::min(*c1, l->endColumn);
  return true;
}

// The table's alpha byte of an entry as opacity or shape.
void AlphaPointers(const std::uint8_t* alpha, int alphaIsShape, const std::uint8_t** opacity,
                   const std::uint8_t** shape) {
  *opacity = alphaIsShape ? nullptr : alpha;
  *shape = alphaIsShape ? alpha : nullptr;
}

}  // namespace

void PDFCOMP_bind_buffer(PBUF* buffer, const Compo_TInkSet* inks, int useAlphaPlane, int inkMapping) {
  // The old composition goes even if the arguments are null, so a null buffer or ink set serves to
  // unbind. Saved compositions are not affected.
  Destroy(Ctx().current);
  if (!buffer || !inks) return;
  // Memory running out raises 4197 and leaves nothing bound and nothing allocated.
  Composition* c = KRN_guard_allocation("pdfcomp", __LINE__, [&] {
    // Held by a unique_ptr until the stack exists, so an exception from COMPOENV_new does not leak
    // it.
    auto made = std::make_unique<Composition>();
    made->stack =
        COMPOENV_new(buffer->planes, inks, buffer->y0, buffer->y1, buffer->x0, buffer->x1, 0,
                     useAlphaPlane ? buffer->alpha : nullptr, nullptr, inkMapping, buffer->planes2, buffer->alpha2);
    return made.release();
  });
  // A stack object without an element on it counts as a failed binding and is destroyed before it
  // can become current.
  if (!*c->stack) {
    Destroy(c);
    return;
  }
  Ctx().current = c;
  Install();
}

// The level is read when a mask or image is set, so it has to be set beforehand. Each new binding
// starts again at 0.
void PDFCOMP_set_aa_level(int level) {
  if (Ctx().current) Ctx().current->aaLevel = level;
}

// Ends the current composition only; those saved by PDFCOMP_push wait for their pop.
void PDFCOMP_finish() { Destroy(Ctx().current); }

void PDFCOMP_push() {
  Compositions& x = Ctx();
  // Checked before the slot is written, so the array is not overrun.
  if (x.depth >= kDepth) LWQ_Raise("pdfcomp", __LINE__, 4198);
  // A null current is saved as well, which keeps pushes and pops paired. Afterwards nothing is
  // bound until PDFCOMP_bind_buffer is called.
  x.saved[x.depth++] = x.current;
  x.current = nullptr;
}

void PDFCOMP_pop() {
  Compositions& x = Ctx();
  if (x.depth <= 0) LWQ_Raise("pdfcomp", __LINE__, 4198);
  // Whatever is still bound at the inner level is destroyed before the saved composition takes its
  // place.
  Destroy(x.current);
  x.current = x.saved[--x.depth];
  x.saved[x.depth] = nullptr;
  if (x.current) Install();
}

int PDFCOMP_depth() { return Ctx().depth; }
int PDFCOMP_bound() { return Ctx().current ? 1 : 0; }
Compo_TStack* PDFCOMP_stack() { return Stack(); }

// Drops the saved levels too and is the one place that sets the extended blend count back to 0.
void PDFCOMP_reset() {
  Compositions& x = Ctx();
  Destroy(x.current);
  while (x.depth > 0) Destroy(x.saved[--x.depth]);
  x.extendedBlends = 0;
}

void PDFCOMP_count_extended_blend() { ++Ctx().extendedBlends; }
int PDFCOMP_extended_blend_count() { return Ctx().extendedBlends; }

void PDFCOMP_clear_paint() {
  if (Stack()) COMPOENV_reset(Stack());
  Install();
}

void PDFCOMP_set_blend_mode(int mode) {
  if (Stack()) COMPOENV_set_blend_mode(Stack(), mode);
  Install();
}

void PDFCOMP_set_overprint(int flag) {
  if (Stack()) COMPOENV_set_overprint(Stack(), flag);
  Install();
}

void PDFCOMP_set_opacity(int value, int which) {
  if (Compo_TStack* s = Stack()) {
    // Brings the value into 0 to 255, then replaces the shape if which is 1 and the opacity
    // otherwise, leaving the other setting alone.
    value = std::clamp(value, 0, 255);
    if (which == 1) {
      COMPOENV_clear_shape(s);
      COMPOENV_set_shape(s, value);
    } else {
      COMPOENV_clear_opacity(s);
      COMPOENV_set_opacity(s, value);
    }
  }
  Install();
}

void PDFCOMP_set_opacity_mask(const LWQ_TBitmap* bitmap, const std::uint8_t* table, int which) {
  Compo_TStack* s = Stack();
  // Only a byte bitmap with data is accepted. Anything else leaves the earlier mask in force.
  if (s && bitmap && bitmap->kind == kLWQ_BitmapBytes && bitmap->data) {
    const int level = Ctx().current->aaLevel;
    // Bitmap bounds are inclusive, so 1 is added to the last row and column to get exclusive ends.
    const int r0 = bitmap->firstRow, r1 = bitmap->lastRow + 1, c0 = bitmap->firstColumn, c1 = bitmap->lastColumn + 1;
    if (which == 1) {
      COMPOENV_clear_shape(s);
      if (table)
        COMPOENV_set_shape_mask(s, bitmap->data, r0, r1, c0, c1, level, table, 256);
      else
        COMPOENV_set_shape_mask(s, bitmap->data, r0, r1, c0, c1, level);
    } else {
      COMPOENV_clear_opacity(s);
      if (table)
        COMPOENV_set_opacity_mask(s, bitmap->data, r0, r1, c0, c1, level, table, 256);
      else
        COMPOENV_set_opacity_mask(s, bitmap->data, r0, r1, c0, c1, level);
    }
  }
  Install();
}

void PDFCOMP_set_colour(const PDFCOMP_TColourTable* table, const Compo_TInkSet* inks, int entry, int alphaIsShape) {
  Compo_TStack* s = Stack();
  // The paint is reset before the arguments are checked, so a refused table or entry leaves no
  // colour from the previous object behind.
  if (s) COMPOENV_reset(s);
  if (s && table && inks && table->values && entry >= 0 && entry < table->entries && table->planes >= inks->Count()) {
    const std::uint8_t *opacity, *shape;
    AlphaPointers(table->alpha ? table->alpha + entry : nullptr, alphaIsShape, &opacity, &shape);
    // The values lie plane by plane, entries bytes apart. With 256 entries, entry 5 has its first
    // ink at byte 5 and its second at byte 261, hence the check that the table has at least as
    // many planes as there are inks.
    COMPOENV_set_colour(s, table->values + entry, inks, table->entries, opacity, shape);
  }
  Install();
}

void PDFCOMP_set_bitmap_source(const LWQ_TBitmap* bitmap, const Compo_TInkSet* inks, int alphaIsShape) {
  Compo_TStack* s = Stack();
  if (s) COMPOENV_reset(s);
  (void)alphaIsShape;  // a one-channel image has no alpha of its own
  // The rows must be packed without padding: columns 0 to 99 require exactly 100 bytes per row.
  if (s && bitmap && inks && bitmap->kind == kLWQ_BitmapBytes && bitmap->data &&
      bitmap->rowBytes == bitmap->lastColumn - bitmap->firstColumn + 1)
    COMPOENV_set_image(s, bitmap->data, inks, bitmap->firstRow, bitmap->lastRow + 1, bitmap->firstColumn,
                       bitmap->lastColumn + 1, Ctx().current->aaLevel, nullptr, nullptr);
  Install();
}

void PDFCOMP_set_image_source(const PDFCOMP_TImage* image, const Compo_TInkSet* inks, int alphaIsShape) {
  Compo_TStack* s = Stack();
  if (s) COMPOENV_reset(s);
  if (s && image && inks && image->pixels) {
    const std::uint8_t *opacity, *shape;
    AlphaPointers(image->alpha, alphaIsShape, &opacity, &shape);
    // The image's end row and end column are already exclusive, so nothing is added, unlike for
    // bitmaps.
    COMPOENV_set_image(s, image->pixels, inks, image->firstRow, image->endRow, image->firstColumn, image->endColumn,
                       Ctx().current->aaLevel, opacity, shape);
  }
  Install();
}

void PDFCOMP_set_index_source(const LWQ_TBitmap* indexes, const PDFCOMP_TColourTable* table, const Compo_TInkSet* inks,
                              int alphaIsShape) {
  Compo_TStack* s = Stack();
  if (s) COMPOENV_reset(s);
  if (s && indexes && indexes->data && table && table->values && inks && table->planes >= inks->Count()) {
    const std::uint8_t *opacity, *shape;
    AlphaPointers(table->alpha, alphaIsShape, &opacity, &shape);
    const int r0 = indexes->firstRow, r1 = indexes->lastRow + 1, c0 = indexes->firstColumn,
              c1 = indexes->lastColumn + 1;
    // The element size picks the call: byte indexes or 16-bit ones. Any other kind leaves the
    // stack reset and without a source.
    if (indexes->kind == kLWQ_BitmapBytes)
      COMPOENV_set_index8(s, indexes->data, r0, r1, c0, c1, Ctx().current->aaLevel, table->values, inks, table->entries,
                          opacity, shape);
    else if (indexes->kind == kLWQ_BitmapWords)
      COMPOENV_set_index16(s, reinterpret_cast<const std::uint16_t*>(indexes->data), r0, r1, c0, c1,
                           Ctx().current->aaLevel, table->values, inks, table->entries, opacity, shape);
  }
  Install();
}

void PDFCOMP_begin_group(int r0, int r1, int c0, int c1, int knockout, int isolated) {
  Compo_TStack* s = Stack();
  if (s) {
    COMPOENV_reset(s);
    // The bounds are cut to the current group in place. If there is no current layer, no group is
    // begun.
    if (TopExtent(&r0, &r1, &c0, &c1)) COMPOENV_begin_group(s, r0, r1, c0, c1, knockout, isolated);
  }
  Install();
}

void PDFCOMP_begin_ink_group(const Compo_TInkSet* inks, int r0, int r1, int c0, int c1, int knockout, int inkMapping) {
  Compo_TStack* s = Stack();
  if (s) {
    COMPOENV_reset(s);
    // An ink group's own layer is as large as its bounds: keep them within the current group.
    if (inks && TopExtent(&r0, &r1, &c0, &c1))
      COMPOENV_begin_ink_group(s, inks, r0, std::max(r0, r1), c0, std::max(c0, c1), knockout, inkMapping);
  }
  Install();
}

void PDFCOMP_end_group() {
  if (Stack()) COMPOENV_end_group(Stack());
  Install();
}

// Answers 0 when nothing is bound.
int PDFCOMP_is_knockout() { return Stack() ? COMPOENV_is_knockout(Stack()) : 0; }

void PDFCOMP_fill_all() {
  // Goes to the stack directly and not through Row and Span, so the span functions need not be
  // installed for it.
  if (Stack()) COMPOENV_fill(Stack());
}

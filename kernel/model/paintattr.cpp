// Paint, mask and runaround attributes.
#include "model/paintattr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "model/alfvig.h"
#include "containers/kheap.h"
#include "model/paint.h"
#include "model/patdef.h"
#include "reuse/reuse_msg.h"

namespace {

// A dash record handed to KREC_delete goes through the float-list deleter.
void DeleteDashRecord(void** r) {
  // DASH_delete wants a DASH** and nulls the pointer it is given, so it works on a typed local
  // here and the caller's void pointer is cleared separately.
  DASH* d = static_cast<DASH*>(*r);
  DASH_delete(&d);
  *r = nullptr;
}

// Makes a zeroed record, so whatever ATTR_init and the caller leave unset reads as zero or null.
// The ATTR header `a` must be the first member of T: the slots below cast between ATTR* and T*,
// and FreeRecord frees the block through the ATTR address. The init function of the class has to
// run before this, because the record takes its class from the KRN_classes variable passed in.
template <typename T>
T* Alloc(OBJ_ACLASS* cls) {
  T* r = static_cast<T*>(KRN_calloc(sizeof(T)));
  ATTR_init(&r->a, cls);
  return r;
}

// Frees the block alone; whatever the record owns must be released first. T must be the type given
// to Alloc, since its size goes to KRN_free.
template <typename T>
void FreeRecord(ATTR** a) {
  KRN_free(*a, sizeof(T));
  *a = nullptr;
}

// A record of the wrong class is reported, but the size of T is still returned.
template <typename T>
int SizeOf(ATTR* a, int (*is)(const void*)) {
  if (!is(a)) KRN_error_print("class_error");
  return sizeof(T);
}

void PrintRef(const PAINTREF& r, bool fill) {
  // The low byte of the flags is read as a signed number, so 0xff prints as BM=-1.
  KRN_print(fill ? "(BM=%d" : "(BM=%2d", static_cast<int>(static_cast<std::int8_t>(r.flags & 0xff)));
  KRN_print(" OP=%1d", (r.flags & PAINTREF_OVERPRINT) ? 1 : 0);
  if (r.opacity < 1.0f) KRN_print(" CA=%f", static_cast<double>(r.opacity));
  if (fill && (r.flags & PAINTREF_ALPHA_IS_SHAPE)) KRN_print(" AIS");
  // The serial is that of the paint, not of its handle. A '#' after it marks a paint whose
  // PAI_PREPARED flag is not set.
  if (r.paint && r.paint->paint)
    KRN_print(" P=%04d%c)", r.paint->paint->hdr.serial, (r.paint->paint->flags & PAI_PREPARED) ? ' ' : '#');
  else
    KRN_print(" P=NULL)");
}

// A pattern definition is counted by every attribute that points to it, so that the document's
// clean-up keeps it while one does; other definitions are not counted here.
void AcquireDefinition(void* definition) {
  if (definition && OBJ_is_patdef(definition)) PATDEF_acquire(static_cast<OBJ*>(definition));
}
void ReleaseDefinition(void*& definition) {
  // The slot is emptied before the count drops, so it no longer names the pattern while
  // PATDEF_release runs.
  void* d = definition;
  definition = nullptr;
  if (d && OBJ_is_patdef(d)) PATDEF_release(static_cast<OBJ*>(d));
}

// ---- FILLPAINT
ATTR* FillCopy(ATTR* a) {
  FILLPAINT* s = reinterpret_cast<FILLPAINT*>(a);
  FILLPAINT* d = reinterpret_cast<FILLPAINT*>(FILLPAINT_new());
  // FILLPAINT_new has already run PAINTREF_init on the destination, which matters because
  // PAINTREF_assign clears the old contents before it copies.
  PAINTREF_assign(&d->ref, &s->ref);
  d->definition = s->definition;
  // The plain pointer copy above adds no count. This one is paired with the ReleaseDefinition in
  // FillFree; without it, freeing the copy would take away the count held by the source.
  AcquireDefinition(d->definition);
  return &d->a;
}
// The paint reference and the definition go first, because both are reached through the record
// that FreeRecord then frees.
void FillFree(ATTR** a) {
  PAINTREF_release(&reinterpret_cast<FILLPAINT*>(*a)->ref);
  ReleaseDefinition(reinterpret_cast<FILLPAINT*>(*a)->definition);
  FreeRecord<FILLPAINT>(a);
}
int FillPaints(ATTR*) { return 1; }
int FillSize(ATTR* a) { return SizeOf<FILLPAINT>(a, &ATTR_is_fillpaint); }
// The geometric vignette one level deeper (a fill's vignette paint marked "VGP", with "+ALPHA"
// when that paint is transparent), then the alpha vignette one level deeper.
void PrintVignettes(const PAINTREF& r, int depth, bool fill) {
  if (r.vignette) {
    KRN_print("\n");
    VIG_print(static_cast<const VIG*>(r.vignette), depth + 1);
    PAINT* p = r.paint ? r.paint->paint : nullptr;
    if (fill && p && PAI_is_vignette(p)) {
      // The is_transparent slot of a paint class may be empty, so it is tested before the call;
      // such a paint prints as plain VGP.
      const bool alpha = PAI_class(p)->is_transparent && PAI_class(p)->is_transparent(p);
      OBJ_dump_indent(depth + 1);
      KRN_print(alpha ? "VGP+ALPHA" : "VGP");
    }
  }
  if (r.alpha_vignette) {
    KRN_print("\n");
    ALFVIG_print(static_cast<const ALFVIG*>(r.alpha_vignette), depth + 1);
  }
}

void FillPrint(ATTR* a, int depth) {
  FILLPAINT* f = reinterpret_cast<FILLPAINT*>(a);
  ATTR_print_header(a, "FILLPAINT", depth);
  PrintRef(f->ref, true);
  if (f->definition) KRN_print("PAT=%d\n", static_cast<KREC*>(f->definition)->serial);
  PrintVignettes(f->ref, depth, true);
}
// Fills the paint_changed slot of all five classes: these attributes do nothing there.
void NoPaintChange(ATTR*) {}
PAINTREF* FillRef(ATTR* a) { return &reinterpret_cast<FILLPAINT*>(a)->ref; }
void* FillDef(ATTR* a) { return &reinterpret_cast<FILLPAINT*>(a)->definition; }

// ---- STROKEPAINT
ATTR* StrokeCopy(ATTR* a) {
  STROKEPAINT* s = reinterpret_cast<STROKEPAINT*>(a);
  STROKEPAINT* d = reinterpret_cast<STROKEPAINT*>(STROKEPAINT_new());
  PAINTREF_assign(&d->ref, &s->ref);
  d->definition = s->definition;
  AcquireDefinition(d->definition);
  // STROKE_assign copies the dash, pen matrix and width vignette, so the source and the copy can
  // be freed independently.
  STROKE_assign(&d->stroke, &s->stroke);
  return &d->a;
}
void StrokeFree(ATTR** a) {
  STROKEPAINT* s = reinterpret_cast<STROKEPAINT*>(*a);
  PAINTREF_release(&s->ref);
  ReleaseDefinition(s->definition);
  STROKE_release(&s->stroke);
  FreeRecord<STROKEPAINT>(a);
}
int StrokeSize(ATTR* a) { return SizeOf<STROKEPAINT>(a, &ATTR_is_strokepaint); }
void StrokePrint(ATTR* a, int depth) {
  STROKEPAINT* s = reinterpret_cast<STROKEPAINT*>(a);
  ATTR_print_header(a, "STROKEPAINT", depth);
  PrintRef(s->ref, false);
  // Bit 1 of the stroke flags marks a hairline; the stored width is then not printed.
  if (s->stroke.flags & 1)
    KRN_print(" HAIRLINE ");
  else
    KRN_print(" W=%8.3f ", static_cast<double>(s->stroke.width));
  if (s->stroke.matrix) {
    const double* m = s->stroke.matrix;
    const LWQ_TMatrix t{m[0], m[1], m[2], m[3], m[4], m[5]};
    LWQ_MatrixPrint("ANISO", &t);
  }
  PrintVignettes(s->ref, depth, false);
}
PAINTREF* StrokeRef(ATTR* a) { return &reinterpret_cast<STROKEPAINT*>(a)->ref; }
void* StrokeDef(ATTR* a) { return &reinterpret_cast<STROKEPAINT*>(a)->definition; }
void* StrokeStroke(ATTR* a) { return &reinterpret_cast<STROKEPAINT*>(a)->stroke; }

// ---- masks and runaround
ATTR* FillMaskCopy(ATTR*) { return FILLMASK_new(); }
void FillMaskFree(ATTR** a) { FreeRecord<FILLMASK>(a); }
int FillMaskSize(ATTR* a) { return SizeOf<FILLMASK>(a, &ATTR_is_fillmask); }
void FillMaskPrint(ATTR* a, int depth) { ATTR_print_header(a, "FILLMASK", depth); }
int IsMask(ATTR*) { return 1; }

ATTR* StrokeMaskCopy(ATTR* a) {
  STROKEMASK* d = reinterpret_cast<STROKEMASK*>(STROKEMASK_new());
  STROKE_assign(&d->stroke, &reinterpret_cast<STROKEMASK*>(a)->stroke);
  return &d->a;
}
void StrokeMaskFree(ATTR** a) {
  STROKE_release(&reinterpret_cast<STROKEMASK*>(*a)->stroke);
  FreeRecord<STROKEMASK>(a);
}
int StrokeMaskSize(ATTR* a) { return SizeOf<STROKEMASK>(a, &ATTR_is_strokemask); }
void StrokeMaskPrint(ATTR* a, int depth) {
  ATTR_print_header(a, "STROKEMASK", depth);
  if (reinterpret_cast<STROKEMASK*>(a)->stroke.matrix) KRN_print(" ANISO");
}
void* StrokeMaskStroke(ATTR* a) { return &reinterpret_cast<STROKEMASK*>(a)->stroke; }

ATTR* RunCopy(ATTR* a) {
  RUNAROUND* s = reinterpret_cast<RUNAROUND*>(a);
  RUNAROUND* d = reinterpret_cast<RUNAROUND*>(RUNAROUND_new());
  // These four assignments are the whole copy, so a field added to RUNAROUND must be added here
  // too. The Type of 2 set by RUNAROUND_new is overwritten.
  d->Type = s->Type;
  d->Distance = s->Distance;
  d->Alpha = s->Alpha;
  d->AlphaValue = s->AlphaValue;
  return &d->a;
}
void RunFree(ATTR** a) { FreeRecord<RUNAROUND>(a); }
int RunPaints(ATTR*) { return 0; }
int RunSize(ATTR* a) { return SizeOf<RUNAROUND>(a, &ATTR_is_runaround); }
void RunPrint(ATTR* a, int depth) { ATTR_print_header(a, "RUNAROUND", depth); }

// Creates the class on the first call and returns the same object later, so running an init
// function again refills its slots and existing records keep a valid class pointer.
OBJ_ACLASS* Class(OBJ_ACLASS** variable) {
  if (!*variable) *variable = CLS_new_attribute_class();
  return *variable;
}

}  // namespace

// The copy slots of the five attribute classes under their own names.
ATTR* FILLPAINT_copy(ATTR* a) { return FillCopy(a); }
ATTR* FILLMASK_copy(ATTR* a) { return FillMaskCopy(a); }
ATTR* STROKEPAINT_copy(ATTR* a) { return StrokeCopy(a); }
ATTR* STROKEMASK_copy(ATTR* a) { return StrokeMaskCopy(a); }
ATTR* RUNAROUND_copy(ATTR* a) { return RunCopy(a); }

void ATTR_set_definition(ATTR* a, void* definition) {
  // An attribute that yields no slot is left alone. Setting the definition it already has returns
  // early too, so the pattern's count does not move.
  void** slot = static_cast<void**>(ATTR_get_definition_ref(a));
  if (!slot || *slot == definition) return;
  // The new one first: releasing the old may be the last count of a pattern that is the new one.
  AcquireDefinition(definition);
  ReleaseDefinition(*slot);
  *slot = definition;
}

OBJ_ACLASS* FILLPAINT_init_class() {
  OBJ_ACLASS* c = Class(&KRN_classes.fillpaint);
  c->copy = &FillCopy;
  c->free = &FillFree;
  c->paints = &FillPaints;
  c->size = &FillSize;
  c->print = &FillPrint;
  c->paint_changed = &NoPaintChange;
  c->paint_ref = &FillRef;
  c->definition_ref = &FillDef;
  return c;
}

OBJ_ACLASS* STROKEPAINT_init_class() {
  OBJ_ACLASS* c = Class(&KRN_classes.strokepaint);
  c->copy = &StrokeCopy;
  c->free = &StrokeFree;
  c->paints = &FillPaints;
  c->size = &StrokeSize;
  c->print = &StrokePrint;
  c->paint_changed = &NoPaintChange;
  c->paint_ref = &StrokeRef;
  c->stroke = &StrokeStroke;
  c->definition_ref = &StrokeDef;
  return c;
}

// Masks set no paint_ref or definition_ref slot: they answer 1 to paints but carry neither a
// PAINTREF nor a definition. The stroke mask below differs in having a stroke slot.
OBJ_ACLASS* FILLMASK_init_class() {
  OBJ_ACLASS* c = Class(&KRN_classes.fillmask);
  c->copy = &FillMaskCopy;
  c->free = &FillMaskFree;
  c->paints = &FillPaints;
  c->size = &FillMaskSize;
  c->print = &FillMaskPrint;
  c->paint_changed = &NoPaintChange;
  c->is_mask = &IsMask;
  return c;
}

OBJ_ACLASS* STROKEMASK_init_class() {
  OBJ_ACLASS* c = Class(&KRN_classes.strokemask);
  c->copy = &StrokeMaskCopy;
  c->free = &StrokeMaskFree;
  c->paints = &FillPaints;
  c->size = &StrokeMaskSize;
  c->print = &StrokeMaskPrint;
  c->paint_changed = &NoPaintChange;
  c->is_mask = &IsMask;
  c->stroke = &StrokeMaskStroke;
  return c;
}

// The one class here whose paints slot answers 0; it sets no paint, stroke, definition or mask
// slot.
OBJ_ACLASS* RUNAROUND_init_class() {
  OBJ_ACLASS* c = Class(&KRN_classes.runaround);
  c->copy = &RunCopy;
  c->free = &RunFree;
  c->paints = &RunPaints;
  c->size = &RunSize;
  c->print = &RunPrint;
  c->paint_changed = &NoPaintChange;
  return c;
}

ATTR* FILLPAINT_new() {
  FILLPAINT* f = Alloc<FILLPAINT>(KRN_classes.fillpaint);
  PAINTREF_init(&f->ref);
  return &f->a;
}
ATTR* FILLPAINT_new_with(PAINT_HANDLE* handle) {
  ATTR* a = FILLPAINT_new();
  // The handle itself is stored, not a copy as in PAINTREF_assign, so passing one handle to two
  // attributes makes them share it.
  reinterpret_cast<FILLPAINT*>(a)->ref.paint = handle;
  return a;
}
ATTR* STROKEPAINT_new() {
  STROKEPAINT* s = Alloc<STROKEPAINT>(KRN_classes.strokepaint);
  PAINTREF_init(&s->ref);
  STROKE_init(&s->stroke);
  return &s->a;
}
ATTR* FILLMASK_new() { return &Alloc<FILLMASK>(KRN_classes.fillmask)->a; }
ATTR* STROKEMASK_new() {
  STROKEMASK* s = Alloc<STROKEMASK>(KRN_classes.strokemask);
  STROKE_init(&s->stroke);
  return &s->a;
}
ATTR* RUNAROUND_new() {
  RUNAROUND* r = Alloc<RUNAROUND>(KRN_classes.runaround);
  // The other fields stay zero from the zeroed allocation.
  r->Type = 2;
  return &r->a;
}

void* ATTR_first_member(ATTR* a) { return reinterpret_cast<char*>(a) + sizeof(ATTR); }
STROKE* STROKEPAINT_get_stroke(ATTR* a) { return &reinterpret_cast<STROKEPAINT*>(a)->stroke; }

// Overwrites every field without freeing anything, so it suits fresh memory. A stroke that already
// owns a dash, matrix or vignette needs STROKE_free_contents first, or those are lost.
void STROKE_reset(STROKE* s) {
  *s = STROKE{};
  s->miter_limit = 4.0;
}

STROKE* STROKE_new() {
  STROKE* s = static_cast<STROKE*>(KRN_alloc(sizeof(STROKE)));
  STROKE_reset(s);
  return s;
}

// A pen matrix is six doubles; null means the stroke has none and stays null in the copy.
double* MAT_copy(const double* m) {
  if (!m) return nullptr;
  double* c = static_cast<double*>(KRN_alloc(6 * sizeof(double)));
  std::memcpy(c, m, 6 * sizeof(double));
  return c;
}

void MAT_free(double** m) {
  KRN_free(*m);
  *m = nullptr;
}

void STROKE_assign(STROKE* d, const STROKE* s) {
  // Freeing the contents of d would destroy the source if both were the same stroke.
  if (d == s) return;
  // d must hold valid or null pointers here. The structure copy that follows makes d share the
  // three owned pointers of s for a moment, and the next lines replace each with a copy or null.
  STROKE_free_contents(d);
  *d = *s;
  d->width_vignette = s->width_vignette ? ALFVIG_copy(static_cast<const ALFVIG*>(s->width_vignette)) : nullptr;
  d->dash = s->dash ? DASH_copy(s->dash) : nullptr;
  d->matrix = MAT_copy(s->matrix);
}

// Leaves the dash, matrix and width vignette null but keeps the plain values such as width, and
// does not free the STROKE itself.
void STROKE_free_contents(STROKE* s) {
  DASH_delete(&s->dash);
  MAT_free(&s->matrix);
  ALFVIG* w = static_cast<ALFVIG*>(s->width_vignette);
  ALFVIG_delete(&w);
  s->width_vignette = nullptr;
}

// For a stroke allocated on its own, as by STROKE_new. One embedded in an attribute is part of
// that record and must not be freed this way.
void STROKE_delete(STROKE** s) {
  if (!*s) return;
  STROKE_free_contents(*s);
  KRN_free(*s, sizeof(STROKE));
  *s = nullptr;
}

void PAINTREF_assign(PAINTREF* d, const PAINTREF* s) {
  // Clearing d would empty the source if both were the same reference.
  if (d == s) return;
  PAINTREF_clear(d);
  d->opacity = s->opacity;
  d->flags = s->flags;
  d->paint = s->paint ? PAI_handle_copy(s->paint) : nullptr;
  // The vignettes are owned: each reference has its own.
  d->vignette = s->vignette ? VIG_copy(static_cast<const VIG*>(s->vignette)) : nullptr;
  d->alpha_vignette = s->alpha_vignette ? ALFVIG_copy(static_cast<const ALFVIG*>(s->alpha_vignette)) : nullptr;
}

// ---------------------------------------------------------------- dashes

DASH* DASH_new(int capacity) {
  DASH* d = static_cast<DASH*>(KRN_calloc(sizeof(DASH)));
  KREC_init(d, DASH_init_class());
  if (capacity > 0) {
    // Capacity and count are 16-bit, hence the ceiling of 32767. A capacity of zero or less gives
    // no array, and DASH_set_length allocates one when needed.
    const int c = capacity > 32767 ? 32767 : capacity;
    d->lengths = static_cast<float*>(KRN_calloc(sizeof(float) * static_cast<std::size_t>(c)));
    d->capacity = static_cast<std::int16_t>(c);
  }
  return d;
}

DASH* DASH_copy(const DASH* s) {
  DASH* d = DASH_new(s->count);
  DASH_assign(d, s);
  return d;
}

void DASH_assign_lengths(DASH* d, const DASH* s) {
  // Going through DASH_set_length lets the destination array grow as needed.
  for (int i = 0; i < s->count; ++i) DASH_set_length(d, i, s->lengths[i]);
  // Shortens a longer destination: copying 2 lengths over 4 leaves a count of 2, with the old
  // values still in the array beyond it.
  d->count = s->count;
  d->begin_offset = s->begin_offset;
  d->end_offset = s->end_offset;
}

void DASH_assign_adaptation(DASH* d, const DASH* s) {
  d->auto_adapt = s->auto_adapt;
  d->adapt_black_white = s->adapt_black_white;
  d->adapt_at_corner = s->adapt_at_corner;
}

void DASH_assign(DASH* d, const DASH* s) {
  DASH_assign_lengths(d, s);
  DASH_assign_adaptation(d, s);
}

void DASH_delete(DASH** d) {
  if (!d || !*d) return;
  // The kernel record is released while its memory is still valid, and the lengths are freed
  // before the record that points to them.
  KREC_release(*d);
  KRN_free((*d)->lengths);
  KRN_free(*d, sizeof(DASH));
  *d = nullptr;
}

void DASH_set_length(DASH* d, int i, double value) {
  // The highest index is 32766, so that i + 1 still fits the 16-bit count and capacity.
  if (i < 0 || i >= 32767) LWQ_Raise("dash", __LINE__, kLWQ_ErrorAssertion);
  if (d->capacity < i + 1) {
    d->lengths = static_cast<float*>(KRN_realloc(d->lengths, sizeof(float) * static_cast<std::size_t>(d->capacity),
                                                 sizeof(float) * static_cast<std::size_t>(i + 1)));
    d->capacity = static_cast<std::int16_t>(i + 1);
  }
  if (d->count < i + 1) {
    // Entries between the old count and i are zeroed, as they may be new memory or leftovers from
    // a longer pattern. With a count of 1, setting index 3 zeroes entries 1 to 3, then writes
    // entry 3.
    for (int k = d->count; k <= i; ++k) d->lengths[k] = 0;
    d->count = static_cast<std::int16_t>(i + 1);
  }
  d->lengths[i] = static_cast<float>(value);
}

void DASH_set_begin_offset(DASH* d, double v) { d->begin_offset = static_cast<float>(v); }
void DASH_set_end_offset(DASH* d, double v) { d->end_offset = static_cast<float>(v); }
void DASH_set_auto_adapt(DASH* d, int kind) { d->auto_adapt = static_cast<std::int16_t>(kind); }
void DASH_set_adapt_black_white(DASH* d, int mode) { d->adapt_black_white = static_cast<std::int16_t>(mode); }
void DASH_set_adapt_at_corner(DASH* d, int on) { d->adapt_at_corner = static_cast<std::int16_t>(on); }
// DASH_new calls this for each dash, so the deleter is registered before the record exists.
OBJ_CLASS* DASH_init_class() {
  KREC_deleters.flist = &DeleteDashRecord;
  return KRN_record_class(&KRN_classes.flist);
}

// Compares lengths and offsets with an absolute tolerance of 0.001, whatever their size. The
// counts are checked first, so the loop stays within both arrays. Adaptation settings are left to
// DASH_equal_adaptation.
int DASH_equal_lengths(const DASH* a, const DASH* b) {
  if (a->count != b->count) return 0;
  if (std::fabs(static_cast<double>(a->begin_offset) - b->begin_offset) > 0.001) return 0;
  for (int i = 0; i < a->count; ++i)
    if (std::fabs(static_cast<double>(a->lengths[i]) - b->lengths[i]) > 0.001) return 0;
  return std::fabs(static_cast<double>(a->end_offset) - b->end_offset) > 0.001 ? 0 : 1;
}

int DASH_equal_adaptation(const DASH* a, const DASH* b) {
  if (a->auto_adapt != b->auto_adapt) return 0;
  // With adaptation off in both, the other two settings are ignored, even if they differ.
  if (a->auto_adapt == 0) return 1;
  return a->adapt_black_white == b->adapt_black_white && a->adapt_at_corner == b->adapt_at_corner ? 1 : 0;
}

// Takes the larger of the join and cap reach, then halves it. With width 2, join 1 and miter limit
// 4, the join gives 8 and the result is 4 before any pen matrix; with another join and cap 1 it is
// about 1.414.
double STROKE_half_extent(const STROKE* s) {
  if (!s) return 0;
  const double w = s->width;
  const double join = s->join == 1 ? w * s->miter_limit : w;
  const double cap = s->cap == 1 ? w * std::sqrt(2.0) : w;
  double e = std::max(join, cap) / 2;
  // A pen matrix reaches as far as its longer column stretches the pen.
  if (const double* m = s->matrix) {
    const LWQ_TMatrix pen{m[0], m[1], m[2], m[3], m[4], m[5]};
    e *= LWQ_MatrixMeanScale(&pen);
  }
  return e;
}

namespace {
// The scale factor of a matrix: the square root of the absolute determinant of its linear part
// (for a uniform scale, its common factor).
double ScaleFactor(const LWQ_TMatrix& m) { return std::sqrt(std::fabs(m.a * m.d - m.b * m.c)); }
// Rotations, uniform scales and mirrors of them: a pen with such a matrix draws as a plain
// pen of a scaled width.
bool IsSimilarity(const LWQ_TMatrix& m) {
  // The tolerance grows with the size of the entries, and the added 1 keeps it above zero for tiny
  // matrices. The first test below accepts rotations with uniform scale (a = d, b = -c), the
  // second their mirrors (a = -d, b = c).
  const double tol = 1e-9 * (std::fabs(m.a) + std::fabs(m.b) + std::fabs(m.c) + std::fabs(m.d) + 1);
  return (std::fabs(m.a - m.d) <= tol && std::fabs(m.b + m.c) <= tol) ||
         (std::fabs(m.a + m.d) <= tol && std::fabs(m.b - m.c) <= tol);
}
// The six stored numbers put the translation first, in slots 0 and 1, and the linear part in slots
// 2 to 5. ToSix writes the same order, and the end of STROKE_transform relies on it.
LWQ_TMatrix FromSix(const double* v) {
  LWQ_TMatrix m;
  m.tx = v[0], m.ty = v[1], m.a = v[2], m.b = v[3], m.c = v[4], m.d = v[5];
  return m;
}
void ToSix(const LWQ_TMatrix& m, double* v) {
  v[0] = m.tx, v[1] = m.ty, v[2] = m.a, v[3] = m.b, v[4] = m.c, v[5] = m.d;
}
}  // namespace

// Splits the transform into a size, which goes into the width and dashes, and a shape, which stays
// in the pen matrix. Mode 0 changes nothing, mode 1 applies just the uniform factor of m, and mode
// 2 applies m in full. For a = 2, d = 8 and b = c = 0 the factor is 4: mode 2 turns width 1 into 4
// and keeps a matrix of 0.5 and 2, while mode 1 sets the same width and no matrix.
void STROKE_transform(STROKE* s, const LWQ_TMatrix* m, int mode) {
  if (!s || !m || mode == 0 || (s->flags & STROKE_LOCKED)) return;
  double b = 0;
  if (s->matrix) {
    LWQ_TMatrix pen = FromSix(s->matrix), second = *m, out;
    // In mode 1 the matrix is replaced by a uniform scale of the same factor, so an existing pen
    // changes size but keeps its shape.
    if (mode == 1) {
      const double f = ScaleFactor(*m);
      LWQ_MatrixIdentity(&second);
      LWQ_MatrixScale(&second, f, f);
    }
    LWQ_MatrixConcat(&out, &pen, &second);
    ToSix(out, s->matrix);
    // A pen matrix normalised by the last step has a factor of 1, so b is what m adds. A pen of
    // 0.5 and 2 scaled by 3 becomes 1.5 and 6 with b = 3; the width triples and the division
    // restores 0.5 and 2.
    b = ScaleFactor(out);
    // The distortions have cancelled out, so the width alone describes the pen and the matrix can
    // go.
    if (IsSimilarity(out)) {
      KRN_free(s->matrix);
      s->matrix = nullptr;
    } else if (b == 0) {
      return;
    }
  } else {
    b = ScaleFactor(*m);
    if (!IsSimilarity(*m) && mode == 2) {
      s->matrix = static_cast<double*>(KRN_alloc(6 * sizeof(double)));
      ToSix(*m, s->matrix);
    }
    // A zero factor would wipe out the width and dash lengths and divide by zero in the matrix
    // step below.
    if (b == 0) return;
  }
  if (b == 1) return;
  s->width = static_cast<float>(s->width * b);
  // Dash lengths and offsets scale with the width, so the pattern keeps its proportions to the
  // line.
  if (DASH* d = s->dash) {
    d->begin_offset = static_cast<float>(d->begin_offset * b);
    d->end_offset = static_cast<float>(d->end_offset * b);
    for (int i = 0; i < d->count; ++i) d->lengths[i] = static_cast<float>(d->lengths[i] * b);
  }
  if (double* p = s->matrix) {
    // The translation is dropped because a pen has a shape but no position. Dividing the linear
    // part by b removes the size already moved into the width, which would otherwise count twice.
    p[0] = p[1] = 0;
    for (int i = 2; i < 6; ++i) p[i] /= b;
  }
}

// Gives 0 when ATTR_get_stroke returns no stroke.
double ATTR_stroke_extent(ATTR* a) { return STROKE_half_extent(static_cast<const STROKE*>(ATTR_get_stroke(a))); }

// Groups.
#include "model/cmbobj.h"

#include <cstdio>

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "model/objbox.h"
#include "reuse/reuse_msg.h"

namespace {

// Keeps the atomic and is-atomic bits and drops the others, so flags 0xB become 0x3 in the copy.
// The children are not copied here.
OBJ* CopyShell(OBJ* o) {
  OBJ* copy = COMBI_new();
  COMBI_of(copy)->group_flags = COMBI_of(o)->group_flags & (COMBI_ATOMIC | COMBI_IS_ATOMIC);
  return copy;
}

void Free(OBJ** o) {
  if ((*o)->first_child) LWQ_Raise("cmbobj", __LINE__, kLWQ_ErrorAssertion);
  KRN_free(*o, sizeof(COMBI));
  *o = nullptr;
}

LWQ_FBox* TightBox(LWQ_FBox* out, OBJ* o) {
  if (OBJ_class(o)->is_leaf) LWQ_Raise("cmbobj", __LINE__, kLWQ_ErrorAssertion);
  LWQ_FBox total;
  // The union runs over direct children; a group without children returns the box as LWQ_FBox
  // constructs it.
  for (OBJ* c = o->first_child; c; c = c->next) {
    LWQ_FBox b;
    BOX_get_tight_bbox(&b, c);
    LWQ_BoxUnion(&total, &total, &b);
  }
  *out = total;
  return out;
}

LWQ_FBox* RotatedBox(LWQ_FBox* out, OBJ* o, double angle) {
  if (OBJ_class(o)->is_leaf) LWQ_Raise("cmbobj", __LINE__, kLWQ_ErrorAssertion);
  LWQ_FBox total;
  for (OBJ* c = o->first_child; c; c = c->next) {
    LWQ_FBox b;
    // The children are measured at the angle themselves, because turning the finished upright box
    // of the group could give a looser result.
    BOX_get_rotated_bbox(&b, c, angle);
    LWQ_BoxUnion(&total, &total, &b);
  }
  *out = total;
  return out;
}

// The axes stay parallel to the page: a box of x 10 to 30 and y 5 to 12 gives origin (10, 5), x
// (20, 0) and y (0, 7).
int Frame(OBJ* o, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) {
  LWQ_FBox b;
  BOX_get_tight_bbox(&b, o);
  *origin = LWQ_FPoint{b.xmin, b.ymin};
  *x = LWQ_FPoint{b.xmax - b.xmin, 0.0f};
  *y = LWQ_FPoint{0.0f, b.ymax - b.ymin};
  return 1;
}

int AtomicKind(OBJ* o) {
  const std::uint32_t f = COMBI_of(o)->group_flags;
  // Is-atomic wins when both bits are set, so flags 0x3 answer 2; the deep and inline bits play no
  // part.
  return (f & COMBI_IS_ATOMIC) ? 2 : (f & COMBI_ATOMIC) ? 1 : 0;
}

int Size(OBJ* o) {
  if (!OBJ_is_combi(o)) KRN_error_print("class error");
  return sizeof(COMBI);
}

void Print(OBJ* o, int depth) {
  const std::uint32_t f = COMBI_of(o)->group_flags;
  const char* label = (f & COMBI_IS_ATOMIC) ? "COMBI:ISATOMIC"
                      : (f & COMBI_ATOMIC)  ? "COMBI:ATOMIC"
                      : (f & COMBI_INLINE)  ? "COMBI:INLINEU"
                                            : "COMBI";
  OBJ_print_header(o, label, depth);
}

void Describe(OBJ* o, int, char* text) {
  std::sprintf(text, (COMBI_of(o)->group_flags & COMBI_ATOMIC) ? "Atomic group with %d components" : "Group with %d components",
               OBJ_child_count(o));
}

void SetBit(std::uint32_t& flags, std::uint32_t bit, int value) {
  // The cast turns -1 into a huge unsigned number, so one comparison rejects negative values as
  // well as those above 1 and leaves the bit alone.
  if (static_cast<unsigned>(value) >= 2) return;
  flags = value ? (flags | bit) : (flags & ~bit);
}

}  // namespace

OBJ_GCLASS* COMBI_init_class() {
  OBJ_GCLASS* cls = CLS_new_object_class();
  cls->caches_boxes = 1;
  // Must stay 0, since TightBox and RotatedBox raise an assertion for a leaf class.
  cls->is_leaf = 0;
  cls->copy_shell = &CopyShell;
  cls->free = &Free;
  cls->tight_bbox = &TightBox;
  cls->rotated_bbox = &RotatedBox;
  cls->frame = &Frame;
  cls->atomic_kind = &AtomicKind;
  cls->size = &Size;
  cls->print = &Print;
  cls->describe = &Describe;
  cls->instance_size = sizeof(COMBI);
  return cls;
}

OBJ* COMBI_new() { return OBJ_new(KRN_classes.combi); }

void COMBI_set_flags(OBJ* o, int is_atomic, int atomic, int deep) {
  std::uint32_t& f = COMBI_of(o)->group_flags;
  SetBit(f, COMBI_IS_ATOMIC, is_atomic);
  SetBit(f, COMBI_ATOMIC, atomic);
  SetBit(f, COMBI_DEEP, deep);
}

void COMBI_set_atomic_level(OBJ* o, int level) {
  // Level 0 clears the three bits, 1 sets atomic, 2 and 3 add is-atomic, and 4 upwards adds deep.
  // The inline bit is untouched.
  COMBI_set_flags(o, level > 1 ? 1 : 0, level > 0 ? 1 : 0, level > 3 ? 1 : 0);
}

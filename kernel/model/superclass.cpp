// Class records, kernel records and the class set-up at kernel start.
#include "model/superclass.h"

#include <cstring>
#include <new>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/blendobj.h"
#include "model/bxo.h"
#include "containers/kheap.h"
#include "model/klist.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctxt.h"
#include "tools/contour.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/pagobj.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "tools/seprec.h"
#include "model/smallobj.h"
#include "model/layer.h"
#include "model/libobj.h"
#include "model/tags.h"
#include "document/kmessage.h"
#include "geometry/pointref.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/ptra.h"
#include "reuse/reuse_msg.h"
#include "model/xlib.h"

KERNEL_CLASSES KRN_classes = {};
KREC_DELETERS KREC_deleters = {};

namespace {
std::uint32_t gClassCount = 0;
// Every class record, for the life of the process.
OBJ_CLASS* gClasses[kCLS_MaxClasses + 1] = {};
std::int32_t gSerial = 0;
bool gSetUp = false;

bool Is(const void* record, const void* cls) { return cls && record && KREC_class(record) == cls; }
}  // namespace

// ---------------------------------------------------------------- class creation

OBJ_CLASS* CLS_new(int kind, int size) {
  OBJ_CLASS* cls = static_cast<OBJ_CLASS*>(KRN_calloc(static_cast<size_t>(size)));
  if (++gClassCount >= 60) {
    --gClassCount;
    KRN_free(cls);
    LWQ_Raise("superclass", 102, kLWQ_ErrorAssertion);
  }
  cls->id = gClassCount;
  cls->kind = kind;
  gClasses[gClassCount] = cls;
  return cls;
}

OBJ_CLASS* CLS_new_record_class() { return CLS_new(KIND_RECORD, sizeof(OBJ_CLASS)); }
OBJ_GCLASS* CLS_new_object_class() { return reinterpret_cast<OBJ_GCLASS*>(CLS_new(KIND_OBJECT, sizeof(OBJ_GCLASS))); }
OBJ_ACLASS* CLS_new_attribute_class() {
  return reinterpret_cast<OBJ_ACLASS*>(CLS_new(KIND_ATTRIBUTE, sizeof(OBJ_ACLASS)));
}
OBJ_PCLASS* CLS_new_paint_class() { return reinterpret_cast<OBJ_PCLASS*>(CLS_new(KIND_PAINT, sizeof(OBJ_PCLASS))); }
std::uint32_t CLS_count() { return gClassCount; }
OBJ_CLASS* CLS_at(std::uint32_t id) { return id >= 1 && id <= gClassCount ? gClasses[id] : nullptr; }

OBJ_CLASS* KRN_record_class(OBJ_CLASS** variable) {
  if (!*variable) *variable = CLS_new_record_class();
  return *variable;
}

// ---------------------------------------------------------------- kernel records

namespace {

struct ReleaseForm {
  MSG_handler one;
  KREC_RELEASE_BATCH many;
};

struct ReleaseBatch {
  std::vector<ReleaseForm> forms;
  std::vector<KREC_RELEASED> pending;
  int depth = 0;
  bool flushing = false;
  // Whether every listener of 198 has a batch form, as of the handlers' serial checked.
  bool usable = false;
  unsigned checked = 0;
};

// Never destroyed: a host may close the kernel from a static object's destructor at its exit,
// which deletes documents after the statics made later are gone.
ReleaseBatch& Batch() {
  static auto* b = new ReleaseBatch();
  return *b;
}

KREC_RELEASE_BATCH FormOf(MSG_handler one) {
  for (const ReleaseForm& f : Batch().forms)
    if (f.one == one) return f.many;
  return nullptr;
}

constexpr int kMaxReleaseListeners = 64;

bool EveryListenerBatches() {
  MSG_handler handlers[kMaxReleaseListeners];
  const int n = message_handlers(198, handlers, kMaxReleaseListeners);
  if (n > kMaxReleaseListeners) return false;
  for (int i = 0; i < n; ++i)
    if (!FormOf(handlers[i])) return false;
  return true;
}

// Hands the noted records to the batch form of each listener of 198, in the listeners' order.
// Releases made meanwhile (a listener freeing what it kept) are announced at once.
void Flush() {
  ReleaseBatch& b = Batch();
  if (b.flushing || b.pending.empty()) return;
  b.flushing = true;
  struct Done {
    bool& flushing;
    ~Done() { flushing = false; }
  } done{b.flushing};
  std::vector<KREC_RELEASED> records;
  records.swap(b.pending);
  MSG_handler handlers[kMaxReleaseListeners];
  const int n = message_handlers(198, handlers, kMaxReleaseListeners);
  for (int i = 0; i < n && i < kMaxReleaseListeners; ++i)
    if (KREC_RELEASE_BATCH many = FormOf(handlers[i])) many(records.data(), records.size());
  // The storage is kept for the next batch of the same walk.
  records.clear();
  if (b.pending.empty()) b.pending.swap(records);
}

// The records some listener reads when they go.
bool AnnouncedAtOnce(const OBJ_CLASS* cls) {
  const KERNEL_CLASSES& k = KRN_classes;
  const void* c = cls;
  return c == k.ink || c == k.seprecord || c == k.vig || c == k.combict || c == k.ctdef || c == k.xlib || c == k.libdef;
}

bool Noted(void* record, OBJ_CLASS* cls) {
  ReleaseBatch& b = Batch();
  if (b.depth == 0 || b.flushing || AnnouncedAtOnce(cls)) return false;
  if (b.checked != message_handlers_serial()) {
    b.checked = message_handlers_serial();
    b.usable = EveryListenerBatches();
  }
  if (!b.usable) return false;
  try {
    b.pending.push_back(KREC_RELEASED{record, cls});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

void KREC_init(void* record, OBJ_CLASS* cls) {
  // A new record may take the place of one noted: the listeners hear of the old one first.
  if (!Batch().pending.empty()) Flush();
  KREC* r = static_cast<KREC*>(record);
  r->cls = cls;
  r->serial = gSerial++;
  r->own = nullptr;
  r->newer = nullptr;
  r->older = cls->newest;
  if (cls->newest) cls->newest->newer = r;
  cls->newest = r;
  ++cls->live;
}

void KREC_set_release_batch_form(MSG_handler one, KREC_RELEASE_BATCH many) {
  if (one && many && !FormOf(one)) Batch().forms.push_back(ReleaseForm{one, many});
}

void KREC_add_release_listener(MSG_handler one, KREC_RELEASE_BATCH many, int priority) {
  if (!one) return;
  KREC_set_release_batch_form(one, many);
  add_standing_message_handler(198, one, priority);
}

void KREC_release_batch_ignored(const KREC_RELEASED*, std::size_t) {}

void KREC_release_batch_begin() {
  ReleaseBatch& b = Batch();
  if (b.depth++ > 0) return;
  set_message_send_hook(&Flush);
  // The announcement of a deleted contour (159) goes to handlers that follow point positions
  // (the selection's hit, a followed position): none reads what the listeners of 198 keep.
  set_message_passes_hook(kCPOS_Message, 1);
  b.checked = message_handlers_serial() - 1;  // the listeners are looked at on the first release
  // Room for every live record at once, so that the list never moves while it grows (the
  // pages of a large list are touched only as far as it fills).
  std::size_t live = 0;
  for (std::uint32_t id = 1; id <= CLS_count(); ++id)
    if (const OBJ_CLASS* cls = CLS_at(id)) live += std::size_t(cls->live > 0 ? cls->live : 0);
  try {
    b.pending.reserve(live);
  } catch (const std::bad_alloc&) {
    // The list grows as it can; a release it cannot note is announced at once.
  }
}

void KREC_release_batch_end() {
  ReleaseBatch& b = Batch();
  if (b.depth == 0) return;
  if (b.depth > 1) {
    --b.depth;
    return;
  }
  struct Last {
    ReleaseBatch& b;
    ~Last() {
      b.depth = 0;
      set_message_send_hook(nullptr);
      std::vector<KREC_RELEASED>().swap(b.pending);
    }
  } last{b};
  Flush();
}

KREC_RELEASE_BATCH_SCOPE::~KREC_RELEASE_BATCH_SCOPE() {
  // A listener that raises while taking the batch leaves the others without it; the batch
  // ends either way.
  try {
    end();
  } catch (...) {
  }
}

std::size_t KREC_release_batch_pending() { return Batch().pending.size(); }

void KREC_release(void* record) {
  KREC* r = static_cast<KREC*>(record);
  OBJ_forget_record(record);
  OBJ_CLASS* cls = r->cls;
  if (r->newer) {
    r->newer->older = r->older;
  } else if (cls->newest == r) {
    cls->newest = r->older;
  }
  if (r->older) r->older->newer = r->newer;
  r->newer = r->older = nullptr;
  r->serial = 0;
  --cls->live;
  if (!Noted(record, cls)) send_pointer_message_always(198, record);
}

void KREC_delete(void** record) {
  if (!record || !*record) return;
  void* r = *record;
  const KERNEL_CLASSES& c = KRN_classes;
  if (OBJ_is_graphic(r)) {
    OBJ* o = static_cast<OBJ*>(r);
    OBJ_delete(&o);
  } else if (OBJ_is_attribute(r)) {
    ATTR* a = static_cast<ATTR*>(r);
    ATTR_delete(&a);
  } else if (OBJ_is_paint(r)) {
    PAINT* p = static_cast<PAINT*>(r);
    PAI_delete(&p);
  } else if (Is(r, c.flist) && KREC_deleters.flist) {
    KREC_deleters.flist(record);
  } else if (Is(r, c.alfvig) && KREC_deleters.alfvig) {
    KREC_deleters.alfvig(record);
  } else if (Is(r, c.vig) && KREC_deleters.vig) {
    KREC_deleters.vig(record);
  } else if (Is(r, c.seprecord) && KREC_deleters.seprecord) {
    KREC_deleters.seprecord(record);
  } else if (Is(r, c.ink) && KREC_deleters.ink) {
    KREC_deleters.ink(record);
  } else if (PAI_is_handle(r)) {
    PAINT_HANDLE* h = static_cast<PAINT_HANDLE*>(r);
    PAI_handle_delete(&h);
  } else if (PTRA_is(r)) {
    PTRA* a = static_cast<PTRA*>(r);
    PTRA_delete(&a);
  } else if (KLIST_is(r)) {
    KLIST* l = static_cast<KLIST*>(r);
    KLIST_delete(&l, nullptr);
  } else {
    LWQ_DebugBreak();
  }
  *record = nullptr;
}

void PTR_assign(void** destination, void* const* source) { *destination = *source; }

// ---------------------------------------------------------------- tests

int OBJ_is_graphic(const void* r) { return r && KREC_class(r)->kind == KIND_OBJECT ? 1 : 0; }
int OBJ_is_attribute(const void* r) { return r && KREC_class(r)->kind == KIND_ATTRIBUTE ? 1 : 0; }
int OBJ_is_paint(const void* r) { return r && KREC_class(r)->kind == KIND_PAINT ? 1 : 0; }

#define KRN_CLASS_TEST(name, field) \
  int name(const void* r) { return Is(r, KRN_classes.field) ? 1 : 0; }
KRN_CLASS_TEST(INK_is_ink, ink)
KRN_CLASS_TEST(PAI_is_solid, solid)
KRN_CLASS_TEST(PAI_is_vignette, vignette)
KRN_CLASS_TEST(ATTR_is_fillpaint, fillpaint)
KRN_CLASS_TEST(ATTR_is_strokepaint, strokepaint)
KRN_CLASS_TEST(ATTR_is_fillmask, fillmask)
KRN_CLASS_TEST(ATTR_is_strokemask, strokemask)
KRN_CLASS_TEST(ATTR_is_runaround, runaround)
KRN_CLASS_TEST(ATTR_is_tag, tag)
KRN_CLASS_TEST(OBJ_is_cntobj, cntobj)
KRN_CLASS_TEST(OBJ_is_contour, contour)
KRN_CLASS_TEST(OBJ_is_combi, combi)
KRN_CLASS_TEST(OBJ_is_layer, layer)
KRN_CLASS_TEST(OBJ_is_page, page)
KRN_CLASS_TEST(OBJ_is_document, document)
KRN_CLASS_TEST(OBJ_is_refobj, refobj)
KRN_CLASS_TEST(OBJ_is_xlib, xlib)
KRN_CLASS_TEST(OBJ_is_libdef, libdef)
KRN_CLASS_TEST(OBJ_is_patdef, patdef)
KRN_CLASS_TEST(OBJ_is_box, box)
KRN_CLASS_TEST(OBJ_is_ctdef, ctdef)
KRN_CLASS_TEST(OBJ_is_ctobj, ctobj)
KRN_CLASS_TEST(OBJ_is_qdo, qdo)
KRN_CLASS_TEST(OBJ_is_vigobj, vigobj)
KRN_CLASS_TEST(OBJ_is_combict, combict)
KRN_CLASS_TEST(OBJ_is_bmpobj, bmpobj)
KRN_CLASS_TEST(OBJ_is_dynobj, dynobj)
KRN_CLASS_TEST(OBJ_is_guide, guide)
KRN_CLASS_TEST(OBJ_is_textobj, textobj)
KRN_CLASS_TEST(OBJ_is_blend, blend)
KRN_CLASS_TEST(VIG_is, vig)
KRN_CLASS_TEST(ALFVIG_is, alfvig)
KRN_CLASS_TEST(FLIST_is, flist)
KRN_CLASS_TEST(SEP_is_record, seprecord)
KRN_CLASS_TEST(PTRA_is, ptra)
KRN_CLASS_TEST(KLIST_is, klist)
KRN_CLASS_TEST(PAI_is_handle, paint_handle)
#undef KRN_CLASS_TEST

// The reserved class slots are never filled.
int OBJ_is_reserved_class(const void*) { return 0; }
int OBJ_is_reserved_class2(const void*) { return 0; }

// ---------------------------------------------------------------- set-up

namespace {}  // namespace

void KERNEL_setup_classes() {
  if (gSetUp) return;
  gSetUp = true;
  KERNEL_CLASSES& c = KRN_classes;
  INK_init_class();
  c.solid = PAI_init_solid_class();
  c.vignette = PAI_init_vignette_class();
  c.fillpaint = FILLPAINT_init_class();
  c.strokepaint = STROKEPAINT_init_class();
  c.fillmask = FILLMASK_init_class();
  c.strokemask = STROKEMASK_init_class();
  c.runaround = RUNAROUND_init_class();
  c.tag = TAG_init_class();
  c.cntobj = CNTOBJ_init_class();
  c.contour = CNT_init_class();
  c.combi = COMBI_init_class();
  c.layer = LAYER_init_class();
  c.page = PAGE_init_class();
  c.document = DOC_init_class();
  c.refobj = REFOBJ_init_class();
  c.xlib = XLIB_init_class();
  c.libdef = LIBDEF_init_class();
  c.patdef = PATDEF_init_class();
  c.box = BXO_init_class();
  c.ctdef = CTDEF_init_class();
  c.ctobj = CTOBJ_init_class();
  c.qdo = QDO_init_class();
  c.vigobj = VIGOBJ_init_class();
  c.combict = COMBICT_init_class();
  c.bmpobj = BMPOBJ_init_class();
  c.dynobj = DYNOBJ_init_class();
  c.guide = GUIDE_init_class();
  c.textobj = CTXT_class_init();
  c.blend = BLO_init_class();
  VIG_init_class();
  ALFVIG_init_class();
  KRN_record_class(&c.flist);
  KRN_record_class(&c.seprecord);
  SEP_init_class();
}

int KERNEL_classes_ready() { return gSetUp ? 1 : 0; }

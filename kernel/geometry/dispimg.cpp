// The display-image table (see dispimg.h).
#include "geometry/dispimg.h"

#include <algorithm>
#include <vector>

#include "compositing/ict.h"
#include "compositing/imagepool.h"
#include "containers/kheap.h"
#include "containers/plut.h"
#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "document/settings.h"
#include "model/ctobj.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/quor_docobj.h"
#include "model/object.h"
#include "model/superclass.h"
#include "model/xlib.h"
#include "reuse/reuse_msg.h"
#include "tools/ctlist.h"

namespace {

bool gInitialised = false;
PHT* gTable = nullptr;
DISP_BUILD gMakers[kDISP_MakerKinds] = {};

// Kernel message: clear all display caches of an object.
constexpr int kMessageClearDisplayCaches = 112;

DISP_GENERATOR* NewGenerator(OBJ* definition, DISP_BUILD build, int quality) {
  auto* g = static_cast<DISP_GENERATOR*>(KRN_calloc(sizeof(DISP_GENERATOR)));
  g->definition = definition;
  g->build = build;
  g->quality = quality;
  return g;
}

// Runs the build on first use; a failed build is not tried again.
void Build(DISP_GENERATOR* g) {
  if (g->built) return;
  g->built = 1;
  g->image = nullptr;
  DISPIMG_generate(g, &g->image);
}

int ClassOf(DISP_GENERATOR* g) {
  Build(g);
  return g->image ? g->image_class : 0;
}

void DeleteGenerator(DISP_GENERATOR** g) {
  if (!*g) return;
  ICT_free_packed_rgb(&(*g)->packed);
  if ((*g)->image) ICT_delete(&(*g)->image);
  KRN_free(*g);
  *g = nullptr;
}

void ReleaseTiles(DISP_GENERATOR* g) { DISPIMG_release_caches(g); }

void OnRelease(void* record) { DISP_forget(static_cast<OBJ*>(record)); }
void OnReleases(const KREC_RELEASED* records, std::size_t count) {
  for (std::size_t i = 0; i < count && gTable && PHT_count(gTable) > 0; ++i) OnRelease(records[i].record);
}

DISP_ENTRY* Lookup(OBJ* definition) {
  return gTable && definition ? static_cast<DISP_ENTRY*>(PHT_lookup(gTable, definition)) : nullptr;
}

DISP_ENTRY* Entry(OBJ* definition) {
  DISP_init();
  if (DISP_ENTRY* e = Lookup(definition)) return e;
  auto* e = static_cast<DISP_ENTRY*>(KRN_calloc(sizeof(DISP_ENTRY)));
  e->quality = IO_get_ct_quality();
  PHT_insert(gTable, definition, e);
  return e;
}

// The build function of a generator of the definition: by the kind of the definition, when its
// maker registered one.
DISP_BUILD MakerFor(OBJ* definition, bool second) {
  if (OBJ_is_xlib(definition)) return gMakers[second ? kDISP_PlacedSecond : kDISP_PlacedMain];
  if (!second && OBJ_is_ctdef(definition)) return gMakers[kDISP_CtMain];
  return nullptr;
}

// A new generator's class is read at once (which builds its image) and kept as the entry's.
void TakeClass(DISP_ENTRY* e, DISP_GENERATOR* g) {
  const int c = ClassOf(g);
  if (c != 0 && c != e->image_class) {
    if (e->image_class != 0) LWQ_DebugBreak();
    e->image_class = c;
  }
}

DISP_GENERATOR* Main(OBJ* definition, DISP_ENTRY** entry = nullptr) {
  DISP_ENTRY* e = Entry(definition);
  if (entry) *entry = e;
  if (!e->image) {
    e->image = NewGenerator(definition, MakerFor(definition, false), e->quality);
    TakeClass(e, e->image);
  }
  return e->image;
}

DISP_GENERATOR* Second(OBJ* definition, DISP_ENTRY** entry = nullptr) {
  DISP_ENTRY* e = Entry(definition);
  if (entry) *entry = e;
  if (!e->image2) {
    const int building = e->building2;
    e->building2 = 1;
    DISP_GENERATOR* g = NewGenerator(definition, MakerFor(definition, true), e->quality);
    e->image2 = g;
    // The build may send messages that reach this entry: it stays while building2 is set.
    TakeClass(e, g);
    e->building2 = building;
  }
  return e->image2;
}

// The objects of the tree below root that show the CT definition.
void CtUsers(OBJ* root, OBJ* definition, std::vector<OBJ*>* users) {
  for (OBJ* o = root ? root->first_child : nullptr; o; o = o->next) {
    if (OBJ_is_ctobj(o) && CTOBJ_of(o)->definition == definition) users->push_back(o);
    CtUsers(o, definition, users);
  }
}

// The CT definitions of the CT objects below root, once each.
void CtDefinitions(OBJ* root, std::vector<OBJ*>* out) {
  for (OBJ* o = root ? root->first_child : nullptr; o; o = o->next) {
    if (OBJ_is_ctobj(o) && CTOBJ_of(o)->definition) {
      OBJ* d = CTOBJ_of(o)->definition;
      bool known = false;
      for (OBJ* k : *out) known = known || k == d;
      if (!known) out->push_back(d);
    }
    CtDefinitions(o, out);
  }
}

void LibraryUsers(OBJ* root, OBJ* definition, std::vector<OBJ*>* users) {
  if (!root) return;
  SGL* list = LIBDEF_users(root, definition);
  SGL_iterator it{};
  SGL_iter_first(&it, list);
  void* p = nullptr;
  while (SGL_next_ptr(&it, &p)) users->push_back(static_cast<OBJ*>(p));
  SGL_free_ptrlist(&list);
}

// The walk of DISP_reset (reset) and DISP_drop over the definitions reachable from o.
void Walk(OBJ* o, bool reset, int mode, std::vector<OBJ*>* users, std::vector<OBJ*>& walked_files) {
  if (!o) return;
  OBJ* document = KRN_current_document();
  if (OBJ_is_libdef(o)) {
    if (OBJ* xlib = XLIBDEF_xlib(o)) {
      Walk(xlib, reset, mode, users, walked_files);
    } else if (LIBDEF_is_library(o) || LIBDEF_is_form(o)) {
      Walk(LIBDEF_of(o)->contents, reset, mode, users, walked_files);
    }
    if (reset) LibraryUsers(document, o, users);
  } else if (OBJ_is_ctdef(o)) {
    if (!reset) {
      DISP_forget(o);
      return;
    }
    CtUsers(document, o, users);
  } else if (OBJ_is_xlib(o)) {
    // The second display image of the placed file is being built right now.
    if (const DISP_ENTRY* e = Lookup(o); e && e->building2 > 0) return;
    // The file's own definitions that have display images: its CT definitions, its images and
    // the placed files it places. A file that places itself (directly or further down) is
    // walked once.
    if (std::find(walked_files.begin(), walked_files.end(), o) == walked_files.end()) {
      walked_files.push_back(o);
      const XLIB* x = XLIB_of(o);
      for (OBJ* linked : {x->local_cts, x->local_images, x->local_library})
        Walk(linked, reset, mode, users, walked_files);
    }
  } else if (OBJ_is_combi(o)) {
    for (OBJ* c = o->first_child; c; c = c->next) Walk(c, reset, mode, users, walked_files);
  }
  DISP_forget(o);
}

void Invalidate(OBJ* o, int mode) {
  OBJ_changed(o, 255);
  OBJ_invalidate_bbox(o);
  if (mode != 0)
    OBJ_notify_changed(o, 255);
  else
    OBJ_changed_here(o, 255);
  send_object_message(kMessageClearDisplayCaches, o);
}

}  // namespace

DISPIMG* DISPIMG_new(OBJ* owner, DISPIMG_GENERATOR generator, int parameter) {
  return NewGenerator(owner, generator, parameter);
}

int DISPIMG_get_info(DISPIMG* record, int* width, int* height, int* third, int* flag1, int* flag2) {
  if (!record) return 0;
  Build(record);
  if (!record->image) return 0;
  if (width) *width = record->columns;
  if (height) *height = record->rows;
  if (third) *third = record->samples;
  if (flag1) *flag1 = record->bits;
  if (flag2) *flag2 = record->flag;
  return 1;
}

ICT_Image* DISPIMG_get_image(DISPIMG* record) {
  if (!record) return nullptr;
  Build(record);
  return record->image;
}

int DISPIMG_get_id(DISPIMG* record) {
  if (!record) return 0;
  Build(record);
  return record->image ? record->image_class : 0;
}

int DISPIMG_generate(DISPIMG* record, ICT_Image** image) {
  if (!record || !record->build) return 0;
  ICT_Image* made = nullptr;
  int rows = 0, columns = 0, samples = 0, bits = 0, flag = 0, image_class = 0;
  const int ok =
      record->build(record->definition, &made, &rows, &columns, &samples, &bits, &flag, &image_class, record->quality);
  if (!ok || !made) {
    // A build that reports success without an image made nothing usable.
    if (made) ICT_delete(&made);
    return 0;
  }
  // The record owns the image; the caller's place receives it borrowed. A packed copy was of
  // the image before.
  ICT_free_packed_rgb(&record->packed);
  record->packed_tried = 0;
  if (record->image && record->image != made) ICT_delete(&record->image);
  record->image = made;
  if (image) *image = made;
  record->rows = rows;
  record->columns = columns;
  record->samples = samples;
  record->bits = bits;
  record->flag = flag;
  record->image_class = image_class;
  return ok;
}

void DISPIMG_release_caches(DISPIMG* record) {
  if (!record) return;
  ICT_free_packed_rgb(&record->packed);
  record->packed_tried = 0;
  if (record->image && record->image->pixels) record->image->pixels->MarkTilesLeastRecentlyUsed();
}

const ICT_TPackedRgb* DISPIMG_get_packed_rgb(DISPIMG* record) {
  if (!record) return nullptr;
  Build(record);
  if (!record->image) return nullptr;
  if (!record->packed_tried) {
    record->packed_tried = 1;
    record->packed = ICT_pack_rgb(record->image);
  }
  return record->packed;
}

void DISPIMG_delete(DISPIMG** record) {
  if (record) DeleteGenerator(record);
}

DISP_BUILD DISP_set_maker(int kind, DISP_BUILD build) {
  if (kind < 0 || kind >= kDISP_MakerKinds) return nullptr;
  const DISP_BUILD previous = gMakers[kind];
  gMakers[kind] = build;
  return previous;
}

void DISP_init() {
  if (gInitialised) return;
  gInitialised = true;
  // Standing handlers: the table is the process's, and an entry whose object went without its
  // release message would be found again by a new object at the same address.
  add_standing_message_handler(157, &DISP_on_quality);
  KREC_add_release_listener(&OnRelease, &OnReleases);
  add_standing_message_handler(209, &DISP_on_change);
  gTable = PHT_new(0, 6);
}

ICT_Image* DISP_get_image(OBJ* definition) {
  if (!definition) return nullptr;
  DISP_GENERATOR* g = Main(definition);
  Build(g);
  return g->image;
}

int DISP_get_class(OBJ* definition) {
  if (!definition) return 0;
  DISP_ENTRY* e = Entry(definition);
  if (e->image_class == 0) Main(definition);
  return e->image_class;
}

namespace {
// The figures of one display image of a definition, built first when needed.
int GeneratorInfo(DISP_GENERATOR* g, int* rows, int* columns, int* samples, int* bits, int* flag) {
  Build(g);
  if (rows) *rows = g->rows;
  if (columns) *columns = g->columns;
  if (samples) *samples = g->samples;
  if (bits) *bits = g->bits;
  if (flag) *flag = g->flag;
  return g->image ? 1 : 0;
}
}  // namespace

int DISP_get_info(OBJ* definition, int* rows, int* columns, int* samples, int* bits, int* flag) {
  return definition ? GeneratorInfo(Main(definition), rows, columns, samples, bits, flag) : 0;
}

int DISP_get_info2(OBJ* definition, int* rows, int* columns, int* samples, int* bits, int* flag) {
  return definition ? GeneratorInfo(Second(definition), rows, columns, samples, bits, flag) : 0;
}

int DISP_get_class2(OBJ* definition) {
  if (!definition) return 0;
  DISP_ENTRY* e = Entry(definition);
  if (e->image_class == 0) Second(definition);
  return e->image_class;
}

ICT_Image* DISP_get_image2(OBJ* definition) {
  if (!definition) return nullptr;
  DISP_GENERATOR* g = Second(definition);
  Build(g);
  return g->image;
}

const ICT_TPackedRgb* DISP_get_packed_rgb(OBJ* definition) {
  return definition ? DISPIMG_get_packed_rgb(Main(definition)) : nullptr;
}

void DISP_release_pixels(OBJ* definition) {
  if (DISP_ENTRY* e = Lookup(definition)) {
    ReleaseTiles(e->image);
    ReleaseTiles(e->image2);
  }
}

void DISP_forget(OBJ* definition) {
  DISP_ENTRY* e = Lookup(definition);
  if (!e) return;
  PHT_remove(gTable, definition);
  DeleteGenerator(&e->image);
  DeleteGenerator(&e->image2);
  KRN_free(e);
}

void DISP_reset(OBJ* object, int mode) {
  std::vector<OBJ*> users, walked_files;
  Walk(object, true, mode, &users, walked_files);
  for (OBJ* o : users) Invalidate(o, mode);
}

void DISP_drop(OBJ* object, int mode) {
  std::vector<OBJ*> walked_files;
  Walk(object, false, mode, nullptr, walked_files);
}

void DISP_on_quality(void*) {
  OBJ* document = KRN_current_document();
  if (!document) return;
  // The CT definitions the document shows or lists, and its library definitions.
  std::vector<OBJ*> definitions;
  CtDefinitions(document, &definitions);
  for (OBJ* d : definitions) DISP_drop(d, 1);
  DISP_drop(CTLIST_current(), 1);
  if (OBJ* libraries = DOC_of(document)->containers[kDOC_DefinitionContainer]) DISP_drop(libraries, 1);
  Invalidate(document, 1);
}

void DISP_on_change(void* definition) { DISP_reset(static_cast<OBJ*>(definition), 0); }

int DISP_entry_count() { return gTable ? PHT_count(gTable) : 0; }

const DISP_ENTRY* DISP_entry(OBJ* definition) { return Lookup(definition); }

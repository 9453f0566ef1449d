// Layers.
#include "model/layer.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "containers/kheap.h"
#include "document/kmessage.h"
#include "reuse/reuse_msg.h"
#include "model/tags.h"

namespace {

void (*gDeactivated)(OBJ*) = nullptr;

OBJ* CopyShell(OBJ* o) {
  OBJ* copy = LAYER_new();
  LAYER* s = LAYER_of(o);
  LAYER* d = LAYER_of(copy);
  d->number = s->number;
  d->kind = s->kind;
  d->non_printable = s->non_printable;
  d->layer_flags = s->layer_flags & 1;
  if (d->layer_flags & 1) OBJ_set_name(copy, o->name);
  return copy;
}

void Free(OBJ** o) {
  KRN_free(*o, sizeof(LAYER));
  *o = nullptr;
}

int Size(OBJ* o) {
  if (!OBJ_is_layer(o)) KRN_error_print("class error");
  return sizeof(LAYER);
}

void Print(OBJ* o, int depth) {
  OBJ_print_header(o, "LAYER", depth);
  OBJ_dump_indent(depth + 1);
  KRN_print("NUM=%d", LAYER_of(o)->number);
  if (LAYER_of(o)->non_printable) KRN_print(" NONPRINTABLE");
  if (!(o->flags & OBJ_VISIBLE)) KRN_print(" NONVISIBLE");
}

void Describe(OBJ* o, int, char* text) { std::sprintf(text, "Layer with %d components", OBJ_child_count(o)); }

void ActiveChanged(OBJ* o, int on) {
  if (!on && (o->flags & OBJ_ATTACHED) && gDeactivated) gDeactivated(o);
}

}  // namespace

OBJ_GCLASS* LAYER_init_class() {
  OBJ_GCLASS* cls = CLS_new_object_class();
  cls->caches_boxes = 0;
  cls->is_leaf = 0;
  cls->copy_shell = &CopyShell;
  cls->free = &Free;
  cls->size = &Size;
  cls->print = &Print;
  cls->describe = &Describe;
  cls->active_changed = &ActiveChanged;
  cls->instance_size = sizeof(LAYER);
  return cls;
}

OBJ* LAYER_new() { return OBJ_new(KRN_classes.layer); }

int LAYER_is_special(const OBJ* o) { return reinterpret_cast<const LAYER*>(o)->kind != 0 ? 1 : 0; }
int LAYER_is_printable(const OBJ* o) { return reinterpret_cast<const LAYER*>(o)->non_printable == 0 ? 1 : 0; }
int LAYER_is_trap_layer(OBJ* o) { return LAYER_of(o)->kind == 0 && TAG_find(o, "trapbltin", nullptr) ? 1 : 0; }

namespace {
constexpr const char* kLayerKindNames[] = {"layer", "grid", "markup", "technical", "trapbltin", "traplayer"};
constexpr int kLayerKindCount = int(sizeof kLayerKindNames / sizeof kLayerKindNames[0]);
constexpr int kFirstTaggedKind = 4;

bool IsKind(OBJ* o, int kind) {
  if (kind < 0 || kind >= kLayerKindCount) return false;
  if (kind < kFirstTaggedKind) return LAYER_of(o)->kind == kind;
  // The kernel's own trap layers are ordinary layers with their tag; a trapping module's tag
  // marks its layers whatever their record kind.
  if (kind == kFirstTaggedKind) return LAYER_is_trap_layer(o) != 0;
  return TAG_find(o, kLayerKindNames[kind], nullptr) != nullptr;
}
}  // namespace

int LAYER_kind_id(const char* name) {
  if (!name) return 0;
  for (int i = 0; i < kLayerKindCount; ++i)
    if (strcasecmp(name, kLayerKindNames[i]) == 0) return i;
  return -1;
}

int LAYER_is_kind(OBJ* o, int kind_a, int kind_b) {
  if (!o) return 0;
  return IsKind(o, kind_a) || IsKind(o, kind_b) ? 1 : 0;
}

int LAYER_set_name(OBJ* o, const char* name) {
  LAYER* l = LAYER_of(o);
  if ((l->layer_flags & 1) && o->name && name && std::strcmp(o->name, name) == 0) return 1;
  // A clash is noted only for a layer that already had a name other than the new one: a layer
  // named for the first time is not reported, though it is renamed all the same.
  bool clash = false;
  if (name && o->parent && o->name && strcasecmp(o->name, name) != 0) {
    for (OBJ* s = o->parent->first_child; s; s = s->next)
      if (s != o && s->name && strcasecmp(s->name, name) == 0) clash = true;
  }
  OBJ_set_name(o, name);
  l->layer_flags |= 1;
  send_object_message(223, o);
  return clash ? 0 : 1;
}

void LAYER_set_printable(OBJ* o, int printable) {
  LAYER* l = LAYER_of(o);
  if ((printable != 0) == (l->non_printable == 0)) return;
  l->non_printable = printable ? 0 : 1;
  send_object_message(223, o);
}

void LAYER_copy_settings(OBJ* group, OBJ* page) {
  if (!group || !page) return;
  constexpr std::uint32_t kSettings = OBJ_VISIBLE | OBJ_SELECTABLE;
  OBJ* sub = group->first_child;
  for (OBJ* layer = page->first_child; layer && sub; layer = layer->next) {
    if (!OBJ_is_layer(layer)) continue;
    // The group is made for the read and hangs in no document yet: the settings are stored as
    // they are, the objects below keep their own.
    sub->flags = (sub->flags & ~kSettings) | (layer->flags & kSettings);
    sub->selectable_mask = layer->selectable_mask;
    sub->visible_mask = layer->visible_mask;
    sub = sub->next;
  }
}

void LAYER_set_deactivation_hook(void (*hook)(OBJ*)) { gDeactivated = hook; }

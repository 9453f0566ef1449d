// The CT list (see ctlist.h).
#include "tools/ctlist.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <reuse/qx_messages.h>

#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "containers/kheap.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "geometry/ictio.h"
#include "model/cmbobj.h"
#include "model/ctdef.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/logger.h"
#include "model/object.h"
#include "model/quor_docobj.h"
#include "model/superclass.h"
#include "reuse/reuse_msg.h"

namespace {

constexpr const char* kModule = "ctlist";
// The document's container that holds its CT list.
constexpr int kCtListContainer = 0;
// Messages: a CT definition was added; the inks of a CT definition changed.
constexpr int kMessageCtAdded = 145, kMessageCtInks = 215;
// The file type of text-headed CT and LP files.
constexpr int kTextHeadedType = 32;

const CTLIST_INKS kAny{-1, nullptr};

// The flags a look-up compares: bits 0, 1 and 2 of the flag word.
bool SameFlags(const CTDEF* d, int flag0, int flag1, int flag2) {
  return ((d->flags & 0x1) != 0) == (flag0 != 0) && ((d->flags & 0x2) != 0) == (flag1 != 0) &&
         ((d->flags & 0x4) != 0) == (flag2 != 0);
}

// The ink rule of a look-up: any ink list; with a list the definition's equal at each of its
// positions; without one the definition has none (its inks are the image's own).
bool InksMatch(OBJ* def, const CTLIST_INKS* inks) {
  if (inks == &kAny) return true;
  if (!inks) return !CTDEF_of(def)->list_inks;
  if (!CTDEF_of(def)->list_inks) return false;
  INK** own = nullptr;
  const int n = CTDEF_get_document_inks(def, &own);
  if (n == 0 || n > inks->count) return false;
  for (int i = 0; i < n; ++i)
    if (!own[i] || !inks->inks[i] || !INK_equal(own[i], inks->inks[i])) return false;
  return true;
}

// Same inks: both lists absent, or present with equal counts and equal inks at every position.
bool SameInks(OBJ* a, OBJ* b) {
  if (CTDEF_of(a)->list_inks != CTDEF_of(b)->list_inks) return false;
  if (!CTDEF_of(a)->list_inks) return true;
  INK** ia = nullptr;
  INK** ib = nullptr;
  const int na = CTDEF_get_document_inks(a, &ia), nb = CTDEF_get_document_inks(b, &ib);
  if (na != nb) return false;
  for (int i = 0; i < na; ++i) {
    if (!ia[i] != !ib[i]) return false;
    if (ia[i] && !INK_equal(ia[i], ib[i])) return false;
  }
  return true;
}

OBJ* ListOf(OBJ* document_or_list) {
  return document_or_list && OBJ_is_document(document_or_list) ? CTLIST_of(document_or_list) : document_or_list;
}

// The definition's document inks become the given ones, one per channel, each the document's
// registered ink (a copy registered when it is not) unless it is an image ink.
void TakeInks(OBJ* def, const CTLIST_INKS* inks) {
  CTDEF* d = CTDEF_of(def);
  const int channels = CTDEF_channel_count(def);
  if (channels <= 0) return;
  if (d->document_inks) KRN_free(d->document_inks);
  d->document_inks = static_cast<INK**>(KRN_calloc(sizeof(INK*) * static_cast<size_t>(channels)));
  d->list_inks = 1;
  for (int i = 0; i < channels && i < inks->count; ++i) {
    INK* ink = inks->inks[i];
    if (ink && !(ink->state & (INK_REGISTERED | INK_IMAGE)) && INKDB_table()) ink = INKDB_find_or_add(ink);
    d->document_inks[i] = ink;
  }
}

// The undo record of one document-ink slot of a definition: undoing puts the slot's ink back
// (and keeps the one it takes for a redo). The record holds a reference on the definition.
struct InkSlotRecord {
  LOG_TRANSACTION t;
  OBJ* definition;
  std::int32_t slot;
  INK* ink;
};
LOG_CLASS* gInkSlotClass = nullptr;

void FreeInkSlot(LOG_TRANSACTION** t) {
  InkSlotRecord* r = reinterpret_cast<InkSlotRecord*>(*t);
  CTDEF_release(&r->definition);
  KRN_free(r, sizeof(InkSlotRecord));
  *t = nullptr;
}
void InvertInkSlot(LOG_TRANSACTION* t) {
  InkSlotRecord* r = reinterpret_cast<InkSlotRecord*>(t);
  INK** inks = nullptr;
  if (r->slot >= CTDEF_get_document_inks(r->definition, &inks)) return;
  INK* current = inks[r->slot];
  inks[r->slot] = r->ink;
  r->ink = current;
  send_object_message(kMessageCtInks, r->definition);
}
void PrintInkSlot(LOG_TRANSACTION* t) {
  const InkSlotRecord* r = reinterpret_cast<const InkSlotRecord*>(t);
  KRN_print("CTDEF_INK : %s %d\n", CTDEF_of(r->definition)->file_name, r->slot);
}
int SizeInkSlot(LOG_TRANSACTION*) { return sizeof(InkSlotRecord); }

void LogInkSlot(OBJ* def, int slot, INK* ink) {
  if (!gInkSlotClass) {
    gInkSlotClass = LOGGER_new_class();
    gInkSlotClass->free = &FreeInkSlot;
    gInkSlotClass->invert = &InvertInkSlot;
    gInkSlotClass->print = &PrintInkSlot;
    gInkSlotClass->size = &SizeInkSlot;
  }
  auto* r = static_cast<InkSlotRecord*>(KRN_calloc(sizeof(InkSlotRecord)));
  r->t.cls = gInkSlotClass;
  r->definition = CTDEF_ref(def);
  r->slot = slot;
  r->ink = ink;
  LOGGER_add(&r->t);
}

}  // namespace

const CTLIST_INKS* CTLIST_any_inks() { return &kAny; }

OBJ* CTLIST_of(OBJ* document) {
  if (!document || !OBJ_is_document(document)) return nullptr;
  OBJ*& list = DOC_of(document)->containers[kCtListContainer];
  if (!list) list = COMBI_new();
  return list;
}

OBJ* CTLIST_current() { return CTLIST_of(KRN_ct_list_document()); }

namespace {

// A new definition of the file with the keys given, outside every list; null when the image is
// refused (with the warning). *named tells whether the file name was taken (a name too long
// for a definition leaves one without a file).
OBJ* NewDefinition(const char* name, int internal, int tag, const CTLIST_INKS* inks, int flag0, int flag1, int flag2,
                   bool* named) {
  OBJ* def = nullptr;
  if (internal) {
    ICT_Image* image = ICTIO_load_file(name);
    if (!image) LWQ_Raise(kModule, __LINE__, 4397);
    def = CTDEF_new_from_image(image);
    if (!def) {
      ICT_delete(&image);
      LWQ_Raise(kModule, __LINE__, 4397);
    }
  } else {
    def = CTDEF_new();
  }
  // A file that is not found is still named (the analysis then refuses it).
  CTDEF_set_filename(def, name);
  *named = CTDEF_of(def)->file_name[0] != 0;
  if (*named) {
    CTDEF* d = CTDEF_of(def);
    if (tag > 0) d->list_tag = tag;
    CTDEF_set_FA1(def, flag0);
    CTDEF_set_FCP(def, flag1);
    CTDEF_set_FIM(def, flag2);
    if (!CTDEF_analyse(def) || d->storage_kind < 0) {
      if (IO_get_file_type(name) == kTextHeadedType)
        QX_MessageError("WARNING-UNSUPPORTED PLENTOR CT TYPE %s", name);
      else
        QX_MessageError("WARNING-UNSUPPORTED CT TYPE %s", name);
      OBJ_delete(&def);
      return nullptr;
    }
    if ((d->colour_mode & 0xF) == 3) {
      QX_MessageError("WARNING-DONT LOAD RGB CT %s", name);
      OBJ_delete(&def);
      return nullptr;
    }
    if (d->colour_mode == 16 && CTDEF_has_alpha(def))
      QX_MessageWarning("WARNING-DONT SUPPORT MONOCHROME CT WITH ALPHA CHANNEL");
    if (inks && inks != &kAny) TakeInks(def, inks);
  }
  return def;
}

}  // namespace

OBJ* CTLIST_get(OBJ* document_or_list, const char* name, int internal, int tag, const CTLIST_INKS* inks, int flag0,
                int flag1, int flag2) {
  OBJ* list = ListOf(document_or_list);
  if (!name) return nullptr;
  for (OBJ* c = list ? list->first_child : nullptr; c; c = c->next) {
    if (!OBJ_is_ctdef(c)) continue;
    CTDEF* d = CTDEF_of(c);
    if (d->list_temporary || !d->file_name[0] || std::strcmp(d->file_name, name) != 0) continue;
    if (d->list_tag != tag || !SameFlags(d, flag0, flag1, flag2) || CTDEF_is_internal(c) != (internal ? 1 : 0))
      continue;
    if (!InksMatch(c, inks)) continue;
    if (!d->analysed) CTDEF_analyse(c);
    return c;
  }
  bool named = false;
  OBJ* def = NewDefinition(name, internal, tag, inks, flag0, flag1, flag2, &named);
  if (!def) return nullptr;
  CTLIST_add_to(def, list);
  return def;
}

OBJ* CTDEF_load_unlisted(const char* path, int mode) {
  if (!path || !*path) return nullptr;
  bool named = false;
  OBJ* def = NewDefinition(path, mode != 0 ? 1 : 0, 0, nullptr, 0, 0, 0, &named);
  if (def && !named) OBJ_delete(&def);
  return def;
}

OBJ* CTDEF_find_or_load(const char* name) { return CTLIST_get(CTLIST_current(), name, 0, 0, nullptr, 0, 0, 0); }

OBJ* CTDEF_find_or_load_with_inks(const char* name, const CTLIST_INKS* inks) {
  return CTLIST_get(CTLIST_current(), name, 0, 0, inks, 0, 0, 0);
}

OBJ* CTLIST_find_by_name(const char* name) {
  OBJ* list = CTLIST_current();
  for (OBJ* c = list && name ? list->first_child : nullptr; c; c = c->next)
    if (OBJ_is_ctdef(c) && std::strcmp(CTDEF_of(c)->file_name, name) == 0) return c;
  return nullptr;
}

OBJ* CTDEF_find_twin(OBJ* def, int flag0, OBJ* list) {
  if (!def || !list) return nullptr;
  const CTDEF* d = CTDEF_of(def);
  for (OBJ* c = list->first_child; c; c = c->next) {
    if (c == def || !OBJ_is_ctdef(c)) continue;
    const CTDEF* t = CTDEF_of(c);
    if (t->list_temporary || std::strcmp(t->file_name, d->file_name) != 0 || t->list_tag != d->list_tag) continue;
    if (SameFlags(t, flag0, d->flags & 0x2, d->flags & 0x4) && SameInks(c, def)) return c;
  }
  return nullptr;
}

OBJ* CTDEF_find_twin_in_document(OBJ* def, OBJ* document) {
  if (!def || !document) return nullptr;
  const CTDEF* d = CTDEF_of(def);
  if (d->list_temporary || !d->file_name[0]) return nullptr;
  OBJ* list = CTLIST_of(document);
  if (def->parent == list) return def;
  for (OBJ* c = list->first_child; c; c = c->next) {
    if (!OBJ_is_ctdef(c)) continue;
    const CTDEF* t = CTDEF_of(c);
    if (t->list_temporary || std::strcmp(t->file_name, d->file_name) != 0 || t->list_tag != d->list_tag) continue;
    if (SameFlags(t, d->flags & 0x1, d->flags & 0x2, d->flags & 0x4) && SameInks(c, def)) return c;
  }
  return nullptr;
}

int CTDEF_is_listed(OBJ* def) { return def && def->parent ? 1 : 0; }

int CTDEF_is_in_document(OBJ* def, OBJ* document) {
  return def && document && def->parent && def->parent == DOC_of(document)->containers[kCtListContainer] ? 1 : 0;
}

void CTLIST_add(OBJ* def) { CTLIST_add_to(def, CTLIST_current()); }

OBJ* CTDEF_find_or_add(OBJ* def) {
  if (!def) return nullptr;
  OBJ* found = CTDEF_find_twin_in_document(def, KRN_current_document());
  if (found && found != def) {
    OBJ_delete(&def);
    return found;
  }
  if (!found) CTLIST_add(def);
  return def;
}

void CTLIST_add_to_document(OBJ* def, OBJ* document) { CTLIST_add_to(def, CTLIST_of(document)); }

void CTLIST_add_to(OBJ* def, OBJ* list) {
  if (!def || !list || def->parent) return;
  OBJ_insert_last(list, def);
  send_object_message(kMessageCtAdded, def);
}

void CTLIST_reset(OBJ* document) {
  if (!document || !OBJ_is_document(document)) return;
  OBJ*& list = DOC_of(document)->containers[kCtListContainer];
  if (!list) {
    list = COMBI_new();
  } else {
    // The definitions of kind 0 go, with the list's conversion marks off meanwhile and set again
    // over the list and what stays. A definition still referenced (a CT object or an image
    // vignette shows it, also from outside the document) stays: destroying it would leave its
    // users pointing at freed memory.
    OBJ_mark_for_conversion(list, 0);
    for (OBJ* c = list->first_child; c;) {
      OBJ* next = c->next;
      if (OBJ_is_ctdef(c) && CTDEF_of(c)->list_kind == 0 && CTDEF_refcount(c) == 0) {
        OBJ_unlink(c);
        OBJ_delete(&c);
      }
      c = next;
    }
    OBJ_mark_for_conversion(list, 1);
  }
  KRN_set_ct_list_document(document);
}

void CTLIST_replace_ink(INK* ink, INK* replacement) {
  OBJ* list = CTLIST_current();
  if (!ink || !list) return;
  for (OBJ* c = list->first_child; c; c = c->next) {
    if (!OBJ_is_ctdef(c)) continue;
    INK** inks = nullptr;
    const int n = CTDEF_get_document_inks(c, &inks);
    bool changed = false;
    for (int i = 0; i < n; ++i) {
      if (!inks[i] || !INK_equal(inks[i], ink)) continue;
      if (!replacement) {
        // One copy for the whole call, registered in the document's ink table.
        replacement = INK_copy(ink);
        if (INKDB_table()) replacement = INKDB_register(&replacement);
      } else if (!INK_is_registered(replacement) && INKDB_table()) {
        // A replacement the caller gave is stored as its registered counterpart (the caller
        // keeps its own record): a definition's inks are document inks.
        replacement = INKDB_find_or_add(replacement);
      }
      // The slot is logged first when the definition is attached and the logger records.
      if (((c->flags & OBJ_ATTACHED) || CTDEF_of(c)->attach_count > 0) && LOGGER_active(0)) LogInkSlot(c, i, inks[i]);
      inks[i] = replacement;
      changed = true;
    }
    if (changed) send_object_message(kMessageCtInks, c);
  }
}

namespace {
// One use for each CT object and each image vignette on a definition of the list.
void CountUse(OBJ* def, void* list) {
  if (def->parent == static_cast<OBJ*>(list)) ++CTDEF_of(def)->list_uses;
}

// Every object below the root at any depth, without recursion.
void CountUses(OBJ* root, OBJ* list) {
  std::vector<OBJ*> stack;
  for (OBJ* o = root ? root->first_child : nullptr; o; o = o->next) stack.push_back(o);
  while (!stack.empty()) {
    OBJ* o = stack.back();
    stack.pop_back();
    CTDEF_visit_uses(o, &CountUse, list);
    for (OBJ* c = o->first_child; c; c = c->next) stack.push_back(c);
  }
}
}  // namespace

void CTLIST_count_uses() {
  OBJ* list = CTLIST_current();
  if (!list) return;
  for (OBJ* d = list->first_child; d; d = d->next)
    if (OBJ_is_ctdef(d)) CTDEF_of(d)->list_uses = 0;
  CountUses(KRN_current_document(), list);
}

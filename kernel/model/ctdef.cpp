// Continuous-tone image definitions.
#include "model/ctdef.h"

#include "compositing/warppoint.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "containers/kheap.h"
#include "geometry/groct.h"
#include "containers/sgenlist.h"
#include "model/ctobj.h"
#include "compositing/ict.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/klist.h"
#include "document/iooptions.h"
#include "document/ctogrs.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "libgro/ctmgr.h"
#include "libgro/ctpreview.h"
#include "platform/os/os.h"
#include "reuse/fdb.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "reuse/pfs.h"
#include "reuse/reuse_msg.h"
#include "model/smallobj.h"

namespace {

// A new array of the document inks of a definition's image inks: in object mode 4 the readers'
// ink look-up's answer when one is installed, else (and where it knows no ink) null entries
// for the caller to fill from the document's ink table.
INK** LookedUpInks(int count, INK* const* image_inks) {
  auto* out = static_cast<INK**>(KRN_calloc(sizeof(INK*) * static_cast<std::size_t>(count)));
  if (!IO_is_obj_mode_4()) return out;
  if (INK** found = IO_ink_lookup_hook(count, image_inks)) {
    std::memcpy(out, found, sizeof(INK*) * static_cast<std::size_t>(count));
    KRN_free(found);
  }
  return out;
}

[[noreturn]] void Fatal(int line) { LWQ_Raise("ctdef", line, kLWQ_ErrorAssertion); }

// The definitions whose analysis is running, innermost last, each with whether its source
// changed meanwhile. Registering an image's inks sends the ink table's messages, and their
// handlers may query the definition, or change it, before its analysis has finished: a query
// then answers from what the running analysis has read so far instead of analysing again
// (which would free the arrays the running one fills), and a change makes the running
// analysis drop what it found, so that the next query reads the new source.
struct RunningAnalysis {
  const OBJ* def;
  bool changed;
};
std::vector<RunningAnalysis> gRunning;

RunningAnalysis* RunningFor(const OBJ* o) {
  for (auto it = gRunning.rbegin(); it != gRunning.rend(); ++it)
    if (it->def == o) return &*it;
  return nullptr;
}

void NoteSourceChange(const OBJ* o) {
  for (RunningAnalysis& r : gRunning)
    if (r.def == o) r.changed = true;
}

// Marks the definition's analysis as running for the life of the scope (also when it raises).
class AnalysisScope {
 public:
  explicit AnalysisScope(const OBJ* o) : def_(o) { gRunning.push_back({o, false}); }
  ~AnalysisScope() {
    for (auto it = gRunning.rbegin(); it != gRunning.rend(); ++it)
      if (it->def == def_) {
        gRunning.erase(std::next(it).base());
        break;
      }
  }
  AnalysisScope(const AnalysisScope&) = delete;
  AnalysisScope& operator=(const AnalysisScope&) = delete;

 private:
  const OBJ* def_;
};

// The inks an analysis found, owned by it until the definition takes them: the image inks
// (copies, marked as image inks) and the document inks they stand for.
class FoundInks {
 public:
  explicit FoundInks(const std::vector<INK*>& image) : count_(static_cast<int>(image.size())) {
    if (!count_) return;
    image_ = static_cast<INK**>(KRN_calloc(sizeof(INK*) * image.size()));
    for (int i = 0; i < count_; ++i) {
      image_[i] = image[static_cast<std::size_t>(i)];
      if (image_[i]) image_[i]->state |= INK_IMAGE;
    }
  }
  ~FoundInks() {
    if (image_)
      for (int i = 0; i < count_; ++i)
        if (image_[i]) {
          image_[i]->state &= ~INK_IMAGE;
          INK_release(&image_[i]);
        }
    KRN_free(image_);
    KRN_free(document_);
  }
  FoundInks(const FoundInks&) = delete;
  FoundInks& operator=(const FoundInks&) = delete;

  int count() const { return count_; }
  INK** image() const { return image_; }
  INK**& document() { return document_; }
  // Gives both arrays to the definition, which owns them from now on.
  void HandTo(CTDEF* d) {
    d->image_inks = image_;
    d->document_inks = document_;
    d->ink_count = count_;
    image_ = document_ = nullptr;
  }

 private:
  int count_ = 0;
  INK** image_ = nullptr;
  INK** document_ = nullptr;
};

INK* RegisterCutInk(INK* ink, INK* const* taken, int count);

// Gives the definition the image inks its analysis found (the copies are taken over): their
// document inks come from the readers' look-up, else from the ink table, where an ink not yet
// there is registered (with cut set, an ink of a cut name takes a table ink whose first fifteen
// characters it is). The registrations fill the analysis' own arrays, which the definition
// takes whole at the end: a handler of the table's messages that queries the definition meets
// no half-filled arrays and frees none. False (the inks dropped, the definition left
// unanalysed) when a handler changed the definition's source meanwhile: they are the old
// source's.
bool InstallInks(OBJ* o, std::vector<INK*>& image_inks, bool cut) {
  CTDEF* d = CTDEF_of(o);
  FoundInks found(image_inks);
  image_inks.clear();
  const int count = found.count();
  if (count && d->image_index <= 0 && INKDB_table()) {
    found.document() = LookedUpInks(count, found.image());
    INK** slots = found.document();
    for (int i = 0; i < count; ++i) {
      if (slots[i] || !found.image()[i]) continue;
      slots[i] = cut ? RegisterCutInk(found.image()[i], slots, i) : INKDB_register_copy(found.image()[i]);
    }
  }
  if (const RunningAnalysis* r = RunningFor(o); r && r->changed) return false;
  // A handler may have given the definition inks of its own meanwhile: the analysis' are the
  // ones of its source.
  if (d->image_inks || d->document_inks) CTDEF_free_inks(o);
  if (count) found.HandTo(d);
  return true;
}

std::int32_t Long(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
int Word(const unsigned char* p) { return p[0] | (p[1] << 8); }

std::int32_t& Refs(OBJ* o) { return *reinterpret_cast<std::int32_t*>(&o->class_data); }

void UpdateAttached(OBJ* o) {
  const bool on = CTDEF_of(o)->attach_count > 0 || (o->parent && (o->parent->flags & OBJ_ATTACHED));
  if (on)
    o->flags |= OBJ_ATTACHED;
  else
    o->flags &= ~OBJ_ATTACHED;
}

void Analyse(OBJ* o) {
  if (!CTDEF_of(o)->analysed) CTDEF_analyse(o);
}

std::string DefaultName(OBJ* o);

// A copy of a definition named by default gets its own default name (with its own serial);
// any other name is copied.
void CopyName(OBJ* source, OBJ* copy) {
  if (!source->name || CTDEF_has_default_name(source))
    OBJ_set_name(copy, DefaultName(copy).c_str());
  else
    OBJ_set_name(copy, source->name);
}

// A copy keeps the warp grid and the sizes it gives.
void CopyWarp(OBJ* source, OBJ* copy) {
  const CTDEF* s = CTDEF_of(source);
  if (!s->warp) return;
  CTDEF* d = CTDEF_of(copy);
  VGRID_copy(s->warp, &d->warp);
  d->vsize = s->vsize;
  d->hsize = s->hsize;
  d->flags = (d->flags & ~0x1u) | (s->flags & 0x1u);
}

OBJ* Copy(OBJ* o) {
  Analyse(o);
  CTDEF* s = CTDEF_of(o);
  if (s->image) {
    ICT_Image* image = ICT_copy(s->image);
    if (!image) LWQ_Raise("ctdef", __LINE__, kLWQ_ErrorAllocation);
    OBJ* c = CTDEF_new_from_image(image);
    CTDEF_of(c)->flags |= s->flags & 0x7;
    CTDEF_of(c)->access_mode = s->access_mode;
    CopyName(o, c);
    CopyWarp(o, c);
    CTDEF_set_separate(c, s->separate, s->separate_off);
    return c;
  }
  // The copy takes the source's header as it stands rather than reading the file again: a
  // placeholder, whose file is missing, keeps its sizes and inks in the copy.
  OBJ* c = CTDEF_new();
  CTDEF_set_filename(c, s->file_name);
  CTDEF* d = CTDEF_of(c);
  d->image_index = s->image_index;
  d->flags = s->flags & (0x7f | 0x100);
  d->access_mode = s->access_mode;
  d->storage_kind = s->storage_kind;
  d->resolution = s->resolution;
  d->vsize = s->vsize;
  d->hsize = s->hsize;
  d->unwarped_vsize = s->unwarped_vsize;
  d->unwarped_hsize = s->unwarped_hsize;
  d->rows = s->rows;
  d->columns = s->columns;
  d->colour_mode = s->colour_mode;
  d->bits = s->bits;
  d->orientation = s->orientation;
  d->ref_x = s->ref_x;
  d->ref_y = s->ref_y;
  d->modification_time = s->modification_time;
  d->file_type = s->file_type;
  std::copy(std::begin(s->placement), std::end(s->placement), std::begin(d->placement));
  d->eps_dcs = s->eps_dcs;
  if (s->ink_count > 0 && s->image_inks) {
    const std::size_t bytes = sizeof(INK*) * static_cast<std::size_t>(s->ink_count);
    d->image_inks = static_cast<INK**>(KRN_calloc(bytes));
    d->ink_count = s->ink_count;
    for (int i = 0; i < s->ink_count; ++i)
      if (s->image_inks[i]) {
        d->image_inks[i] = INK_copy(s->image_inks[i]);
        d->image_inks[i]->state |= INK_IMAGE;
      }
    if (s->document_inks) {
      d->document_inks = static_cast<INK**>(KRN_calloc(bytes));
      std::memcpy(d->document_inks, s->document_inks, bytes);
    }
  }
  // A source that could not be analysed leaves the copy to analyse itself when asked.
  d->analysed = s->analysed;
  CopyName(o, c);
  CopyWarp(o, c);
  CTDEF_set_separate(c, s->separate, s->separate_off);
  return c;
}

// Its holders still point to it: it is reported and kept whole (not freed under them).
int RefusesDelete(OBJ* o) {
  if (Refs(o) <= 0) return 0;
  const CTDEF* d = CTDEF_of(o);
  KRN_print("TRYING TO RELEASE CT WITH REFCOUNT : %s\n", d->file_name[0] ? d->file_name : "Internal CT");
  return 1;
}

// The class's delete operation: the record, once the generic delete has freed the header.
void Delete(OBJ** o) {
  CTDEF* d = CTDEF_of(*o);
  // A definition still shown somewhere tells its users and listeners that it goes, while it
  // is whole: a listener that asks for its channels would otherwise read the file again into
  // inks that nobody frees.
  if ((*o)->flags & OBJ_ATTACHED) {
    CTDEF_changed(*o, 1);
    send_object_message(209, *o);
    // A listener's query analyses the definition again, which names it anew.
    KRN_free((*o)->name);
    (*o)->name = nullptr;
  }
  CTDEF_free_inks(*o);
  CTDEF_drop_mask_caches(*o);
  ICT_delete(&d->image);
  VGRID_delete(&d->warp);
  KRN_free(*o, sizeof(CTDEF));
  *o = nullptr;
}

LWQ_FBox* Box(LWQ_FBox* out, OBJ* o) {
  Analyse(o);
  const CTDEF* d = CTDEF_of(o);
  if (d->resolution <= 0) {
    *out = LWQ_FBox{};
    return out;
  }
  *out = LWQ_FBox{0.0f, static_cast<float>(d->hsize * 25.4 / d->resolution), 0.0f,
                  static_cast<float>(d->vsize * 25.4 / d->resolution)};
  return out;
}

int Size(OBJ* o) {
  if (!OBJ_is_ctdef(o)) KRN_error_print("class_error");
  // The record and the warp grid it owns.
  return static_cast<int>(sizeof(CTDEF) + VGRID_memory_size(CTDEF_of(o)->warp));
}

void Print(OBJ* o, int depth) {
  CTDEF* d = CTDEF_of(o);
  OBJ_print_header(o, "CTDEF", depth);
  KRN_print("#=%-4d/%-4d(%d)\n", Refs(o), d->total_use, d->use_count);
  OBJ_dump_indent(depth);
  int bits = CTDEF_is_one_bit(o) ? 1 : 8;
  if (d->image) {
    bits = ICT_get_bits(d->image);
    KRN_print("%s ", CTDEF_get_name(o));
  } else {
    KRN_print("@ %s ", d->file_name);
  }
  if (d->image_index) KRN_print("::%d ", d->image_index);
  KRN_print("%d x %d x %d%s x %d", d->rows, d->columns, d->ink_count, (d->flags & 0x8) ? "+1" : "", bits);
  static const struct {
    std::uint32_t bit;
    const char* text;
  } kFlags[] = {{0x1, "FA1 "}, {0x2, "FCP "}, {0x4, "FIM "}, {0x10, "HA1 "}, {0x20, "IM "}, {0x40, "CP "}};
  for (const auto& f : kFlags)
    if (d->flags & f.bit) KRN_print("%s", f.text);
  if (d->image && ICT_has_preview(d->image)) KRN_print("PRE ");
  // The document inks the image's inks stand for, one line each (an empty slot as NULL-INK).
  if (d->document_inks) {
    KRN_print("\n");
    for (int i = 0; i < d->ink_count; ++i) {
      OBJ_dump_indent(depth + 1);
      INK_print(d->document_inks[i]);
    }
  }
  if (d->warp) {
    KRN_print("\n");
    OBJ_dump_indent(depth);
    KRN_print("VGRID : %d x %d -> %d x %d\n", d->warp->source_columns, d->warp->source_rows,
              d->warp->destination_columns, d->warp->destination_rows);
  }
}

int MarkInks(OBJ* o) {
  CTDEF* d = CTDEF_of(o);
  if (d->document_inks)
    for (int i = 0; i < d->ink_count; ++i)
      if (d->document_inks[i]) INK_mark_in_use(d->document_inks[i]);
  return 0;
}

}  // namespace

OBJ_GCLASS* CTDEF_init_class() {
  if (!KRN_classes.ctdef) KRN_classes.ctdef = CLS_new_object_class();
  OBJ_GCLASS* c = KRN_classes.ctdef;
  c->caches_boxes = 0;
  c->is_leaf = 1;
  c->copy = &Copy;
  c->del = &Delete;
  c->refuses_delete = &RefusesDelete;
  c->bbox = c->tight_bbox = &Box;
  c->size = &Size;
  c->print = &Print;
  c->paint_usage = &MarkInks;
  c->paint_update = &CTDEF_refresh_inks;
  c->instance_size = sizeof(CTDEF);
  return c;
}

OBJ* CTDEF_new() { return OBJ_new(KRN_classes.ctdef ? KRN_classes.ctdef : CTDEF_init_class()); }

int CTDEF_get_separate(OBJ* o) {
  if (!o || !OBJ_is_ctdef(o)) return -1;
  const CTDEF* d = CTDEF_of(o);
  return d->separate_off == 0 ? d->separate : -1;
}

void CTDEF_set_separate(OBJ* o, int separate, int off) {
  if (!o || !OBJ_is_ctdef(o)) return;
  CTDEF_of(o)->separate = separate;
  CTDEF_of(o)->separate_off = off;
}

OBJ* CTDEF_ref(OBJ* o) {
  ++Refs(o);
  return o;
}

void CTDEF_release(OBJ** def) {
  if (!def || !*def || !OBJ_is_ctdef(*def)) return;
  OBJ* o = *def;
  if (Refs(o) <= 0) Fatal(__LINE__);
  if (--Refs(o) > 0) return;
  send_object_message(145, o);
  if (o->parent) return;  // the document's list keeps it
  OBJ_delete(def);
}

int CTDEF_refcount(OBJ* o) { return Refs(o); }
int CTDEF_live_count() { return KRN_classes.ctdef ? KRN_classes.ctdef->hdr.live : 0; }

// The total follows the display uses, except while the document switches its current page:
// the switch only moves the uses from one page to the other.
void CTDEF_use(OBJ* o) {
  ++CTDEF_of(o)->use_count;
  if (!DOC_page_switch_active()) ++CTDEF_of(o)->total_use;
  send_object_message(172, o);
}

void CTDEF_unuse(OBJ* o) {
  if (--CTDEF_of(o)->use_count < 0) Fatal(__LINE__);
  if (!DOC_page_switch_active()) --CTDEF_of(o)->total_use;
  send_object_message(172, o);
  // No display uses the definition any more: its loaded data and previews go.
  if (CTDEF_of(o)->use_count == 0) CTDEF_release_display_caches(o);
}

void CTDEF_delete(OBJ** def) {
  if (!def || !*def) return;
  // A definition still referenced is reported and kept.
  if (RefusesDelete(*def)) return;
  OBJ_delete(def);
}

void CTDEF_attach(OBJ* o) {
  ++CTDEF_of(o)->attach_count;
  UpdateAttached(o);
}

void CTDEF_detach(OBJ* o) {
  --CTDEF_of(o)->attach_count;
  UpdateAttached(o);
}

int CTDEF_set_filename(OBJ* o, const char* name) {
  CTDEF* d = CTDEF_of(o);
  const bool attached = o->flags & OBJ_ATTACHED;
  // The objects that show the definition are redrawn with it.
  if (attached) CTDEF_changed(o, OBJ_LEVEL_STRUCTURE);
  if (!name || !*name) {
    d->file_name[0] = 0;
    return 0;
  }
  if (std::strlen(name) >= sizeof d->file_name) return 0;
  // The name as the path layer resolves it. A file that is not found keeps the name as given:
  // the definition still names its file (a placeholder stands for it and is written back under
  // that name), but the answer says that it was not found.
  char resolved[kPFS_PathMax];
  const bool found = PFS_find_file(resolved, name, nullptr) != 0;
  std::snprintf(d->file_name, sizeof d->file_name, "%s", found ? resolved : name);
  CTDEF_unload(o);
  if (attached) {
    CTDEF_changed_here(o, OBJ_LEVEL_STRUCTURE);
    send_object_message(209, o);
  }
  return found ? 1 : 0;
}

void CTDEF_set_image_index(OBJ* o, int n) {
  CTDEF* d = CTDEF_of(o);
  // Objects that show another image of the file report the change, and the displays of the
  // old image are dropped (message 209).
  const bool attached = o->flags & OBJ_ATTACHED;
  if (attached) CTDEF_changed(o, OBJ_LEVEL_STRUCTURE);
  KRN_free(d->document_inks);
  d->document_inks = nullptr;
  d->image_index = n;
  CTDEF_unload(o);
  if (attached) {
    CTDEF_changed_here(o, OBJ_LEVEL_STRUCTURE);
    send_object_message(209, o);
  }
}

void CTDEF_free_inks(OBJ* o) {
  CTDEF* d = CTDEF_of(o);
  if (d->image_inks)
    for (int i = 0; i < d->ink_count; ++i) {
      if (d->image_inks[i]) d->image_inks[i]->state &= ~INK_IMAGE;
      INK_release(&d->image_inks[i]);
    }
  KRN_free(d->image_inks);
  KRN_free(d->document_inks);
  d->image_inks = d->document_inks = nullptr;
  d->ink_count = 0;
}

void CTDEF_drop_mask_caches(OBJ* o) {
  CTDEF* d = CTDEF_of(o);
  if (d->mask_default) OBJ_delete(&d->mask_default);
  if (d->mask_threshold) OBJ_delete(&d->mask_threshold);
}

void CTDEF_unload(OBJ* o) {
  CTDEF* d = CTDEF_of(o);
  NoteSourceChange(o);
  CTDEF_drop_mask_caches(o);
  if (!(d->flags & 0x100) && !d->image) CTDEF_free_inks(o);
  // The display image and the previews show what the definition showed until now, also for a
  // definition that is not attached (and so sends no message 209).
  CTDEF_release_previews(o);
  d->analysed = 0;
}

namespace {

// With a warp grid the sizes are the grid's extent in resolution units (truncated); the
// unwarped sizes keep those of the image.
void ApplyWarpSizes(CTDEF* d) {
  if (!d->warp || d->resolution <= 0) return;
  LWQ_FBox box;
  WARP_destination_box(&box, d->warp);
  if (LWQ_BoxIsEmpty(&box)) return;
  d->hsize = static_cast<std::int32_t>((double(box.xmax) - box.xmin) * d->resolution / 25.4);
  d->vsize = static_cast<std::int32_t>((double(box.ymax) - box.ymin) * d->resolution / 25.4);
}

// The header of an internal image: its geometry, flags and copies of its inks.
int AnalyseInternal(OBJ* o) {
  CTDEF* d = CTDEF_of(o);
  const ICT_Image* i = d->image;
  d->storage_kind = 6;
  d->resolution = ICT_get_units_per_inch(i);
  d->vsize = d->unwarped_vsize = ICT_get_vsize(i);
  d->hsize = d->unwarped_hsize = ICT_get_hsize(i);
  d->rows = ICT_get_height(i);
  d->columns = ICT_get_width(i);
  d->colour_mode = static_cast<std::uint32_t>(ICT_get_mode(i) & 0xF);
  d->bits = static_cast<std::uint32_t>(ICT_get_bits(i));
  d->orientation = 0;
  const double mm = d->resolution > 0 ? 25.4 / d->resolution : 0;
  d->ref_x = static_cast<float>(ICT_get_href(i) * mm);
  d->ref_y = static_cast<float>(ICT_get_vref(i) * mm);
  d->flags &= ~static_cast<std::uint32_t>(0x8 | 0x10 | 0x20 | 0x40);
  if (ICT_get_mode(i) & ICT_MODE_ALPHA) d->flags |= 0x8;
  if (ICT_is_contone(i)) d->flags |= 0x20;
  if (ICT_is_copydot(i)) d->flags |= 0x40;
  CTDEF_free_inks(o);
  std::vector<INK*> inks(static_cast<std::size_t>(std::max(0, ICT_get_ink_count(i))), nullptr);
  for (std::size_t k = 0; k < inks.size(); ++k)
    if (INK* ink = ICT_get_ink(i, static_cast<int>(k))) inks[k] = INK_copy(ink);
  ApplyWarpSizes(d);
  d->modification_time = 0;
  // The image is not read past this point: a handler of the ink registrations may replace it.
  if (!InstallInks(o, inks, false)) return 1;
  d->analysed = 1;
  return 1;
}

}  // namespace

OBJ* CTDEF_new_from_image(ICT_Image* image) {
  if (!image) return nullptr;
  const int mode = ICT_get_mode(image);
  if ((mode & 0x2) || (mode & 0x8) || (mode & 0xF) == 5) return nullptr;
  OBJ* o = CTDEF_new();
  CTDEF_of(o)->image = image;
  CTDEF_analyse(o);
  return o;
}

ICT_Image* CTDEF_get_image(OBJ* o) { return CTDEF_of(o)->image; }

int CTDEF_set_image(OBJ* o, ICT_Image* image) {
  CTDEF* d = CTDEF_of(o);
  const bool attached = (o->flags & (OBJ_ATTACHED | OBJ_LOGGED)) == (OBJ_ATTACHED | OBJ_LOGGED);
  // The objects that show the definition are redrawn with the new image.
  if (attached) CTDEF_changed(o, OBJ_LEVEL_STRUCTURE);
  NoteSourceChange(o);
  if (d->image != image) {
    // No undo record holds images, so the old one goes in every case (kept, it would be lost).
    ICT_delete(&d->image);
    d->image = image;
  }
  if (image) d->storage_kind = 6;
  CTDEF_drop_mask_caches(o);
  CTDEF_free_inks(o);
  d->analysed = 0;
  if (image) CTDEF_analyse(o);
  if (attached) {
    CTDEF_changed_here(o, OBJ_LEVEL_STRUCTURE);
    if (d->image || d->file_name[0]) send_object_message(209, o);
  }
  return 1;
}

namespace {

// The plane selection of a record opened here: a selection that raises (a colour model
// without planes) closes the record before the error leaves.
void SelectOrClose(CTM_FILE** f, int plane) {
  try {
    CTM_select_plane(*f, plane);
  } catch (...) {
    CTM_close(f);
    throw;
  }
}

// What the data is used as is the definition's to say: copydot data, or an image mask
// (stencil data such as an LP file's line work).
CTM_FILE* Marked(OBJ* o, CTM_FILE* f) {
  if (f) {
    f->copydot = CTDEF_is_copydot(o);
    f->image_mask = CTDEF_is_image(o);
  }
  return f;
}

// Whether the definition's file lies on another computer: the node part of its file name,
// compared without case with this computer's name. A name without a node part (every local
// name: this system's file names carry none) or one that cannot be parsed lies here.
bool OnOtherNode(const char* name) {
  if (!name || !*name) return false;
  char node[FDB_SPEC_MAX] = {};
  if (path_get_part(node, name, nullptr, "NODE") <= 0 || !node[0]) return false;
  return strcasecmp(node, qxos::HostName().c_str()) != 0;
}

// The memory source of a definition for a plane: the whole data the definition keeps as an
// internal image (in page orientation, its header says so). None for a separation other than
// the plane, a placeholder or an internal definition; a copy already held is taken at once, and
// one is loaded only for a file on another computer.
CTM_FILE* OpenMemorySource(OBJ* o, int plane) {
  CTDEF* d = CTDEF_of(o);
  const int separation = CTDEF_get_separation(o);
  if ((separation > 0 && separation != plane) || (d->flags & 0x100) || CTDEF_is_internal(o)) return nullptr;
  ICT_Image* copy = CTDEF_peek_display_image(o);
  if (!copy && OnOtherNode(d->file_name)) copy = CTDEF_get_display_image(o);
  return copy ? Marked(o, CTM_open(nullptr, copy)) : nullptr;
}

// The data source of a definition: its internal image, else its file (none for placeholders
// and definitions without a name).
CTM_FILE* OpenSource(OBJ* o) {
  CTDEF* d = CTDEF_of(o);
  if (d->flags & 0x100) return nullptr;
  return Marked(o, d->image ? CTM_open(nullptr, d->image) : d->file_name[0] ? CTM_open(d->file_name) : nullptr);
}

}  // namespace

namespace {
// A source opened for a plane: a plane it does not hold gives none; the selection follows.
CTM_FILE* Selected(CTM_FILE* f, int plane) {
  if (!f) return nullptr;
  if (plane < 0 || plane > f->src_planes) {
    CTM_close(&f);
    return nullptr;
  }
  SelectOrClose(&f, plane);
  return f;
}
}  // namespace

CTM_FILE* CTDEF_open_ct_data(OBJ* o) { return Selected(OpenSource(o), CTDEF_get_separation(o)); }

int CTDEF_get_separation(OBJ* o) { return CTDEF_of(o)->image_index > 0 ? CTDEF_of(o)->image_index : 0; }

CTM_FILE* CTDEF_open_ct(OBJ* o, int plane) {
  // The memory source first: the copy of a separation holds that plane alone.
  if (CTM_FILE* memory = OpenMemorySource(o, plane)) return Selected(memory, CTDEF_get_separation(o) > 0 ? 0 : plane);
  return Selected(OpenSource(o), plane);
}

CTM_FILE* CTDEF_open_region(OBJ* o) {
  CTM_FILE* f = OpenSource(o);
  if (f) SelectOrClose(&f, 0);
  return f;
}

CTM_FILE* CTDEF_open_ct_mapped(OBJ* o, int p1, int p2, int p3, int p4) {
  CTM_FILE* f = OpenMemorySource(o, 0);
  if (!f) f = OpenSource(o);
  try {
    if (f && !CTM_map_planes(f, p1, p2, p3, p4)) CTM_close(&f);
  } catch (...) {
    CTM_close(&f);  // a map the source cannot give: the record goes before the error leaves
    throw;
  }
  return f;
}

bool CTDEF_get_ct_header(OBJ* o, std::uint8_t* header) {
  CTDEF* d = CTDEF_of(o);
  if ((d->flags & 0x100) || !header) return false;
  if (d->image) return ICT_fill_ct_header(d->image, header);
  return CTM_read_file_header(d->file_name, header);
}
int CTDEF_is_internal(OBJ* o) { return CTDEF_of(o)->storage_kind == 6 ? 1 : 0; }
int CTDEF_get_plane_selector(OBJ* o) {
  if (!o || !CTDEF_is_internal(o)) return 0;
  return std::max(0, CTDEF_of(o)->channel_selector);
}

namespace {

std::string DefaultName(OBJ* o) {
  CTDEF* d = CTDEF_of(o);
  if (d->image) return "Internal Image " + std::to_string(o->hdr.serial);
  const char* slash = std::strrchr(d->file_name, '/');
  return slash ? slash + 1 : d->file_name;
}

}  // namespace

const char* CTDEF_get_name(OBJ* o) {
  if (!o->name) OBJ_set_name(o, DefaultName(o).c_str());
  return o->name;
}

int CTDEF_has_default_name(OBJ* o) { return DefaultName(o) == CTDEF_get_name(o) ? 1 : 0; }

namespace {
// The document ink of an ink of a CT or LP file's ink table. The table keeps 15 characters of
// a name (the reader drops trailing blanks): a name that is no document ink's may be cut, and
// stands for the first active document ink whose longer name is cut to it and that no earlier
// ink of the file took (two inks sharing their first 15 characters stay two); otherwise the ink
// is registered as it is.
INK* RegisterCutInk(INK* ink, INK* const* taken, int count) {
  constexpr std::size_t kField = 15;
  if (ink && ink->name[0] && std::strlen(ink->name) <= kField && !INKDB_find_active(ink)) {
    INK* match = nullptr;
    KLIST_ITER it;
    INKDB_iter_inks(&it);
    for (void* r = nullptr; !match && KLIST_iter_next(&it, &r);) {
      INK* candidate = static_cast<INK*>(r);
      if (std::strlen(candidate->name) <= kField) continue;
      std::string cut(candidate->name, kField);
      while (!cut.empty() && cut.back() == ' ') cut.pop_back();
      if (cut != ink->name) continue;
      bool used = false;
      for (int j = 0; j < count && !used; ++j) used = taken[j] == candidate;
      if (!used) match = candidate;
    }
    if (match) return match;
  }
  return INKDB_register_copy(ink);
}
}  // namespace

void CTDEF_free_warp(OBJ* o) {
  if (o) VGRID_delete(&CTDEF_of(o)->warp);
}

namespace {
// Whether the name's extension (from its last '.') begins with ".ct" or ".lp", in any case:
// those files are read as CT or LP files, any other through the image proxy.
bool HasCtOrLpExtension(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot && (strncasecmp(dot, ".ct", 3) == 0 || strncasecmp(dot, ".lp", 3) == 0);
}
}  // namespace

namespace {
int AnalyseForeign(OBJ* o);

int AnalyseNow(OBJ* o) {
  CTDEF* d = CTDEF_of(o);
  if (!d->image && !d->file_name[0]) return 0;
  // An analysed definition has a name: the default one unless it was given another.
  if (!o->name) CTDEF_set_default_name(o);
  // The file type code and the placement box come from the bridge alone; a native file, an
  // internal image or a file no reader knows has neither.
  d->file_type = 0;
  std::fill(std::begin(d->placement), std::end(d->placement), 0);
  d->eps_dcs = 0;
  if (d->image) return AnalyseInternal(o);
  d->storage_kind = -1;
  if (!HasCtOrLpExtension(d->file_name)) return AnalyseForeign(o);
  unsigned char h[512];
  std::ifstream in(d->file_name, std::ios::binary);
  in.read(reinterpret_cast<char*>(h), sizeof h);
  if (!in || in.gcount() != static_cast<std::streamsize>(sizeof h)) return AnalyseForeign(o);
  const int ident = Word(h);
  const int version = Word(h + 2), level = Word(h + 4), flags = Word(h + 8);
  if (ident != 0x3149 && !(ident == 0x3148 && level == 0)) return AnalyseForeign(o);
  const std::int32_t res = Long(h + 16);
  d->storage_kind = ident == 0x3148 ? 7 : version >= 3 ? 4 : 0;
  d->colour_mode = ident == 0x3148 ? 0 : static_cast<std::uint32_t>(level & 0xF);
  d->resolution = res;
  d->vsize = Long(h + 24);
  d->hsize = Long(h + 28);
  d->rows = Long(h + 32);
  d->columns = Long(h + 36);
  if (flags & 0x1000) std::swap(d->rows, d->columns);
  d->orientation = static_cast<std::uint32_t>(flags & 0x7000);
  const double mm = res > 0 ? 25.4 / res : 0;
  if (flags & 0x8000) {
    d->ref_x = static_cast<float>(Long(h + 52) * mm);
    d->ref_y = static_cast<float>(Long(h + 48) * mm);
  } else {
    d->ref_x = 0;
    d->ref_y = static_cast<float>(d->vsize * mm);
  }
  d->bits = ident == 0x3148 ? 1 : 8;
  // "HA1" is the header's own mark (FLAGS 0x400) that the extra plane is not an alpha
  // channel; the extra-channel flag is the file's, found anew at every analysis.
  d->flags &= ~static_cast<std::uint32_t>(0x8 | 0x10);
  if (flags & 0x400) d->flags |= 0x10;
  if (ident == 0x3149 && (level & 0x10) && !(d->flags & 0x10)) d->flags |= 0x8;
  // The data found in the file: a CT file sets neither "IM" nor "CP"; an LP file is copydot
  // data ("CP") when its comment marks it as a copydot wrapper, else image-mask data ("IM").
  // Whether the data is continuous tone is CTDEF_holds_contone's to say.
  d->flags &= ~static_cast<std::uint32_t>(0x20 | 0x40);
  if (ident == 0x3148) d->flags |= CTM_lp_file_is_copydot(d->file_name) ? 0x40 : 0x20;
  // Inks: the standard inks of the colour mode (the process inks of a CMYK image, black for a
  // one-plane image), the inks a multi-ink file names in its ink table (none when the table
  // cannot be read). An image without inks has no extra channel either.
  CTDEF_free_inks(o);
  std::vector<INK*> named;
  if (ident == 0x3149 && d->colour_mode == 1) {
    try {
      if (CTM_FILE* f = CTM_open(d->file_name)) {
        for (int i = 0; i < CTM_get_ink_count(f) && i < 4096; ++i) named.push_back(INK_copy(CTM_get_ink(f, i)));
        CTM_close(&f);
      }
    } catch (const LWQ_EKernelError&) {
    } catch (const LWQ_TSystemException&) {
    }
  }
  if (ident == 0x3149 && (d->colour_mode == 0 || d->colour_mode == 4)) {
    INK** standard = nullptr;
    const int n = GROCT_standard_inks(d->colour_mode, &standard);
    named.assign(standard, standard + n);
    if (standard) KRN_free(standard, sizeof(INK*) * static_cast<std::size_t>(n));
  }
  if (ident == 0x3149 && named.empty()) d->flags &= ~0x8u;
  d->unwarped_vsize = d->vsize;
  d->unwarped_hsize = d->hsize;
  ApplyWarpSizes(d);
  std::error_code ec;
  const auto t = std::filesystem::last_write_time(d->file_name, ec);
  d->modification_time = ec ? 0 : static_cast<std::int32_t>(t.time_since_epoch().count() & 0x7fffffff);
  if (!InstallInks(o, named, true)) return 1;
  d->analysed = 1;
  return 1;
}

int AnalyseForeign(OBJ* o) {
  CTDEF* d = CTDEF_of(o);
  const CTM_FOREIGN_SOURCE* bridge = CTM_foreign_source();
  CTM_FOREIGN_HEADER f;
  if (!bridge || !d->file_name[0] || bridge->header(d->file_name, &f, 2) != 1) return d->storage_kind != -1;
  const unsigned char* h = f.header;
  const int flags = Word(h + 8), level = Word(h + 4);
  // A foreign file-type code (4096 or less) is a file the bridge reads (an EPS or DCS file
  // marked so); a native code takes the kind the file-type detection gives its name.
  const bool eps_dcs = !strcasecmp(f.format.c_str(), "EPS") || !strcasecmp(f.format.c_str(), "DCS");
  if (f.file_type <= 4096) {
    d->storage_kind = CTM_FOREIGN;
    d->eps_dcs = eps_dcs ? 1 : 0;
  } else {
    const int kind = GRS_image_file_kind(d->file_name);
    d->storage_kind = kind == -1 ? CTM_FOREIGN : kind;
    d->eps_dcs = 0;
  }
  d->file_type = f.file_type;
  std::copy(std::begin(f.placement), std::end(f.placement), std::begin(d->placement));
  d->resolution = Long(h + 16);
  d->vsize = d->unwarped_vsize = Long(h + 24);
  d->hsize = d->unwarped_hsize = Long(h + 28);
  d->rows = Long(h + 32);
  d->columns = Long(h + 36);
  if (flags & 0x1000) std::swap(d->rows, d->columns);
  d->orientation = static_cast<std::uint32_t>(flags & 0x7000);
  const double mm = d->resolution > 0 ? 25.4 / d->resolution : 0;
  d->ref_x = static_cast<float>(Long(h + 52) * mm);
  d->ref_y = static_cast<float>((d->vsize - Long(h + 48)) * mm);
  d->colour_mode = static_cast<std::uint32_t>(level & 0xF);
  // The mask flags of the bridge: image mask 0x20, copydot 0x40, bitmap 0x80; an alpha plane 0x8.
  d->flags &= ~0xE8u;
  if (f.flags & 2) d->flags |= 0x20;
  if (f.flags & 1) d->flags |= 0x40;
  if (f.flags & 4) d->flags |= 0x80;
  if (level & 0x10) d->flags |= 0x8;
  // The bits per plane the ticket names (0 when it names none); whether the data is one bit is
  // the bitmap flag's to say (CTDEF_is_one_bit).
  d->bits = f.bits_per_plane;
  CTDEF_free_inks(o);
  std::vector<INK*> inks;
  const std::size_t count = std::min<std::size_t>(f.inks.size(), 4096);
  inks.reserve(count);
  try {
    for (std::size_t i = 0; i < count; ++i) inks.push_back(CTM_ink_from_foreign(f.inks[i]));
  } catch (...) {
    for (INK*& ink : inks) INK_release(&ink);
    throw;
  }
  ApplyWarpSizes(d);
  if (!InstallInks(o, inks, false)) return 1;
  d->analysed = 1;
  return 1;
}
}  // namespace

// An analysis asked for while one of the same definition runs (from a handler of the messages
// its ink registrations send) answers 1 at once: the running one has read the header already
// and alone fills the inks.
int CTDEF_analyse(OBJ* o) {
  if (RunningFor(o)) return 1;
  AnalysisScope running(o);
  return AnalyseNow(o);
}

int CTDEF_analyse_foreign(OBJ* o) {
  if (RunningFor(o)) return 1;
  AnalysisScope running(o);
  return AnalyseForeign(o);
}

int CTDEF_get_storage_kind(OBJ* o) {
  Analyse(o);
  return CTDEF_of(o)->storage_kind;
}
int CTDEF_get_resolution(OBJ* o) {
  Analyse(o);
  return CTDEF_of(o)->resolution;
}
int CTDEF_get_rows(OBJ* o) {
  Analyse(o);
  return CTDEF_of(o)->rows;
}
int CTDEF_get_columns(OBJ* o) {
  Analyse(o);
  return CTDEF_of(o)->columns;
}
int CTDEF_get_colour_mode(OBJ* o) {
  Analyse(o);
  return static_cast<int>(CTDEF_of(o)->colour_mode);
}
int CTDEF_get_bits(OBJ* o) {
  Analyse(o);
  return static_cast<int>(CTDEF_of(o)->bits);
}
int CTDEF_ink_count(OBJ* o) {
  Analyse(o);
  return CTDEF_of(o)->ink_count;
}
INK* CTDEF_get_document_ink(OBJ* o, int i) {
  Analyse(o);
  CTDEF* d = CTDEF_of(o);
  return d->document_inks && i >= 0 && i < d->ink_count ? d->document_inks[i] : nullptr;
}
const char* CTDEF_get_filename(OBJ* o) {
  return CTDEF_of(o)->storage_kind != 6 && CTDEF_of(o)->file_name[0] ? CTDEF_of(o)->file_name : nullptr;
}
int CTDEF_channel_count(OBJ* o) {
  Analyse(o);
  return CTDEF_of(o)->colour_mode ? CTDEF_of(o)->ink_count : 1;
}
// One-bit by the bits per sample, for every storage kind: a file read through the bridge has
// bits 1 exactly when it has flag 0x80, and a copy or a placeholder, which keep the bits but not
// that flag, stay one-bit. Like the other queries it analyses the header first.
int CTDEF_is_one_bit(OBJ* o) {
  Analyse(o);
  // A file read through the bridge is one bit when it is a bitmap (flag 0x80); a copy of its
  // definition keeps the bits but not that flag, so one bit per plane counts too.
  if (CTDEF_of(o)->storage_kind == CTM_FOREIGN && (CTDEF_of(o)->flags & 0x80)) return 1;
  return CTDEF_of(o)->bits == 1 ? 1 : 0;
}
void CTDEF_get_reference(OBJ* o, float* x, float* y) {
  Analyse(o);
  if (x) *x = CTDEF_of(o)->ref_x;
  if (y) *y = CTDEF_of(o)->ref_y;
}
void CTDEF_set_FA1(OBJ* o, int on) {
  if (on)
    CTDEF_of(o)->flags |= 0x1;
  else
    CTDEF_of(o)->flags &= ~0x1u;
}
void CTDEF_set_FCP(OBJ* o, int on) {
  if (on)
    CTDEF_of(o)->flags |= 0x2;
  else
    CTDEF_of(o)->flags &= ~0x2u;
}
void CTDEF_set_FIM(OBJ* o, int on) {
  if (on)
    CTDEF_of(o)->flags |= 0x4;
  else
    CTDEF_of(o)->flags &= ~0x4u;
}

// ---------------------------------------------------------------- further queries

int CTDEF_get_height_units(OBJ* o) {
  Analyse(o);
  return CTDEF_of(o)->vsize;
}
int CTDEF_get_width_units(OBJ* o) {
  Analyse(o);
  return CTDEF_of(o)->hsize;
}
int CTDEF_get_file_type(OBJ* o) {
  Analyse(o);
  return CTDEF_of(o)->file_type;
}
LWQ_FPoint CTDEF_get_reference_pair(OBJ* o) {
  Analyse(o);
  return LWQ_FPoint{CTDEF_of(o)->ref_x, CTDEF_of(o)->ref_y};
}
int CTDEF_get_image_index(OBJ* o) { return CTDEF_of(o)->image_index; }
const char* CTDEF_get_path(OBJ* o) { return CTDEF_of(o)->file_name[0] ? CTDEF_of(o)->file_name : nullptr; }

int CTDEF_get_inks(OBJ* o, INK*** inks) {
  Analyse(o);
  CTDEF* d = CTDEF_of(o);
  if (inks) *inks = d->image_inks;
  return d->image_inks ? d->ink_count : 0;
}
int CTDEF_get_document_inks(OBJ* o, INK*** inks) {
  Analyse(o);
  CTDEF* d = CTDEF_of(o);
  if (inks) *inks = d->document_inks;
  return d->document_inks ? d->ink_count : 0;
}
INK** CTDEF_get_ink(OBJ* o, int i) {
  Analyse(o);
  CTDEF* d = CTDEF_of(o);
  return d->image_inks && i >= 0 && i < d->ink_count ? &d->image_inks[i] : nullptr;
}

int CTDEF_has_alpha(OBJ* o) {
  Analyse(o);
  const std::uint32_t f = CTDEF_of(o)->flags;
  return (f & 0x8) && !(f & 0x1) ? 1 : 0;
}
int CTDEF_transparency_mode(OBJ* o) {
  Analyse(o);
  const CTDEF* d = CTDEF_of(o);
  if (!d->analysed) return -1;
  return d->storage_kind == 0 ? 0 : 1;
}
int CTDEF_is_named_ink_model(OBJ* o) {
  Analyse(o);
  return CTDEF_of(o)->colour_mode == 1 ? 1 : 0;
}
int CTDEF_is_process(OBJ* o) {
  Analyse(o);
  const CTDEF* d = CTDEF_of(o);
  INK* const* inks = d->image_inks ? d->image_inks : d->document_inks;
  for (int i = 0; i < d->ink_count; ++i)
    if (!inks || !inks[i] || INK_process_index(inks[i], 0) <= 0) return 0;
  return 1;
}
int CTDEF_total_channels(OBJ* o) { return CTDEF_channel_count(o) + CTDEF_has_alpha(o); }
int CTDEF_is_copydot(OBJ* o) {
  Analyse(o);
  return (CTDEF_of(o)->flags & (0x2 | 0x40)) ? 1 : 0;
}
int CTDEF_is_image(OBJ* o) {
  Analyse(o);
  const std::uint32_t f = CTDEF_of(o)->flags;
  return !(f & (0x2 | 0x40)) && (f & (0x4 | 0x20)) ? 1 : 0;
}
int CTDEF_holds_contone(OBJ* o) {
  Analyse(o);
  const CTDEF* d = CTDEF_of(o);
  const std::uint32_t f = d->flags;
  if (f & (0x2 | 0x40)) return 0;
  if (f & 0x4) return 1;
  // A CT file holds continuous-tone data; the image mask of an LP file is line work; other
  // sources (internal images, placed image files) say so in "IM".
  if (!d->image && d->file_name[0] && (d->storage_kind == 0 || d->storage_kind == 4)) return 1;
  if (d->storage_kind == 7) return 0;
  return (f & 0x20) ? 1 : 0;
}
int CTDEF_has_data(OBJ* o) {
  Analyse(o);
  const CTDEF* d = CTDEF_of(o);
  return !d->colour_mode || d->image_index > 0 ? 1 : 0;
}
int CTDEF_is_plain_grey(OBJ* o) {
  Analyse(o);
  return CTDEF_of(o)->colour_mode == 1 && CTDEF_of(o)->image_index == 0 ? 1 : 0;
}
int CTDEF_flag_0x100(OBJ* o) { return (CTDEF_of(o)->flags & 0x100) ? 1 : 0; }

namespace {

// Whether each document-ink slot holds an ink equal to its image ink (and, when asked, one that
// is the first ink of its name in the table).
bool InksMatch(OBJ* o, bool resolved) {
  Analyse(o);
  const CTDEF* d = CTDEF_of(o);
  if (!d->document_inks) return true;
  for (int i = 0; i < d->ink_count; ++i) {
    const INK* doc = d->document_inks[i];
    const INK* img = d->image_inks ? d->image_inks[i] : nullptr;
    if (!doc || !img || !INK_equal(doc, img)) return false;
    if (resolved && !(doc->state & INK_FIRST_OF_NAME)) return false;
  }
  return true;
}

}  // namespace

int CTDEF_inks_changed(OBJ* o) { return InksMatch(o, false) ? 0 : 1; }
int CTDEF_inks_resolved(OBJ* o) { return InksMatch(o, true) ? 1 : 0; }

void CTDEF_set_access(OBJ* o, int mode) {
  if (o && OBJ_is_ctdef(o)) CTDEF_of(o)->access_mode = mode;
}
int CTDEF_get_access(OBJ* o) { return o && OBJ_is_ctdef(o) ? CTDEF_of(o)->access_mode : 0; }

void CTDEF_set_name(OBJ* o, const char* name) {
  const bool attached = o->flags & OBJ_ATTACHED;
  if (attached) CTDEF_changed(o, 1);
  OBJ_set_name(o, name);
  if (attached) send_object_message(209, o);
}
void CTDEF_set_default_name(OBJ* o) { OBJ_set_name(o, DefaultName(o).c_str()); }

LWQ_FBox* CTDEF_bbox(OBJ* o, LWQ_FBox* box) { return Box(box, o); }
LWQ_FBox* CTDEF_unwarped_bbox(OBJ* o, LWQ_FBox* box) {
  Analyse(o);
  const CTDEF* d = CTDEF_of(o);
  *box = d->resolution > 0 ? LWQ_FBox{0.0f, static_cast<float>(d->unwarped_hsize * 25.4 / d->resolution), 0.0f,
                                      static_cast<float>(d->unwarped_vsize * 25.4 / d->resolution)}
                           : LWQ_FBox{};
  return box;
}

void CTDEF_count_total_use(OBJ* o) { ++CTDEF_of(o)->total_use; }
void CTDEF_reset_total_uses(OBJ* o) { CTDEF_of(o)->total_use = 0; }
int CTDEF_total_uses(OBJ* o) { return CTDEF_of(o)->total_use; }
void CTDEF_update_attached(OBJ* o) { UpdateAttached(o); }

// ---------------------------------------------------------------- users

namespace {

thread_local OBJ* gUserTarget = nullptr;

// What one object uses by itself: its image's definition, and the image definitions and library
// definitions that the vignettes of its group and of its attributes' paints and stroke widths
// name. Images go to `image` (non-zero stops), library definitions to `placed`.
struct UseWalk {
  int (*image)(OBJ* def, void* context);
  void* context;
  std::vector<OBJ*> placed;
  std::unordered_set<OBJ*> seen;  // library definitions already placed on the list
  bool stopped = false;
};

void Vignette(const void* vignette, UseWalk& w) {
  const VIG* v = static_cast<const VIG*>(vignette);
  if (w.stopped || !v || !v->definition) return;
  if (v->VigGeoType == 8 && OBJ_is_ctdef(v->definition)) w.stopped = w.image(v->definition, w.context) != 0;
  if (v->VigGeoType == 22 && OBJ_is_libdef(v->definition) && w.seen.insert(v->definition).second)
    w.placed.push_back(v->definition);
}

void Ref(const PAINTREF* r, UseWalk& w) {
  if (!r) return;
  Vignette(r->vignette, w);
  if (const ALFVIG* a = static_cast<const ALFVIG*>(r->alpha_vignette)) Vignette(a->vignette, w);
}

void OwnUses(OBJ* o, UseWalk& w) {
  if (OBJ_is_ctobj(o) && CTOBJ_of(o)->definition) w.stopped = w.image(CTOBJ_of(o)->definition, w.context) != 0;
  Ref(o->group, w);
  OBJ_ITER it;
  ATTR_chain_iter_first(&it, o->attributes);
  ATTR* a = nullptr;
  while (!w.stopped && ATTR_iter_next(&it, &a)) {
    Ref(ATTR_get_paint_ref(a), w);
    if (const STROKE* s = static_cast<const STROKE*>(ATTR_get_stroke(a))) {
      const ALFVIG* width = static_cast<const ALFVIG*>(s->width_vignette);
      if (width) Vignette(width->vignette, w);
    }
  }
}

// The object, then the contents of every library definition it places, at any nesting of
// objects and of definitions placed inside definitions: without recursion, each definition's
// contents walked once (a definition placed inside itself, or many times over, is not walked
// again). Answers whether `image` stopped the walk.
bool WalkUses(OBJ* o, UseWalk& w) {
  OwnUses(o, w);
  while (!w.stopped && !w.placed.empty()) {
    OBJ* library = w.placed.back();
    w.placed.pop_back();
    DYNOBJ_walk_deep(
        library,
        [](OBJ* x, void* context) {
          auto& walk = *static_cast<UseWalk*>(context);
          OwnUses(x, walk);
          return walk.stopped ? 1 : 0;
        },
        &w);
  }
  return w.stopped;
}

}  // namespace

int CTDEF_uses(OBJ* o, OBJ* def) {
  if (!o || !def) return 0;
  UseWalk w{[](OBJ* image, void* target) { return image == target ? 1 : 0; }, def, {}, {}};
  return WalkUses(o, w) ? 1 : 0;
}

void CTDEF_visit_uses(OBJ* o, void (*visit)(OBJ* def, void* context), void* context, int /*depth*/) {
  if (!o || !visit) return;
  struct Relay {
    void (*visit)(OBJ*, void*);
    void* context;
  } relay{visit, context};
  UseWalk w{[](OBJ* image, void* r) {
              auto* to = static_cast<Relay*>(r);
              to->visit(image, to->context);
              return 0;
            },
            &relay,
            {},
            {}};
  WalkUses(o, w);
}

void CTDEF_set_used_by(OBJ* def) { gUserTarget = def; }
int CTDEF_is_used_by(OBJ* o) { return CTDEF_uses(o, gUserTarget); }

namespace {

struct CtSearch {
  OBJ* def;
  SGL* list;
};

int VisitCt(OBJ* o, void* context) {
  auto* s = static_cast<CtSearch*>(context);
  if (OBJ_is_ctobj(o) && CTOBJ_of(o)->definition == s->def) SGL_add_ptr(s->list, o);
  return 0;
}

// Every image object of the definition at any depth, without recursion (DYNOBJ_walk_deep).
void CollectCt(OBJ* o, OBJ* def, SGL* list) {
  CtSearch search{def, list};
  DYNOBJ_walk_deep(o, &VisitCt, &search);
}

// Every object under the current page that uses the definition.
SGL* Users(OBJ* def) {
  SGL* list = SGL_new_ptrlist();
  OBJ* doc = KRN_current_document();
  OBJ* page = doc ? DOC_get_current_page(doc) : nullptr;
  if (!page) return list;
  OBJ* saved = gUserTarget;
  gUserTarget = def;
  OBJ_collect(&CTDEF_is_used_by, page, list);
  gUserTarget = saved;
  return list;
}

void Report(OBJ* def, int level, void (*report)(OBJ*, int)) {
  const CTDEF* d = CTDEF_of(def);
  if (!d->file_name[0] && !d->image) {
    report(def, level);
    return;
  }
  SGL* users = Users(def);
  SGL_iterator it;
  SGL_iter_first(&it, users);
  void* user = nullptr;
  while (SGL_next_ptr(&it, &user)) report(static_cast<OBJ*>(user), level);
  SGL_free_ptrlist(&users);
}

}  // namespace

SGL* CTDEF_collect_ct_objects(OBJ* root, OBJ* def) {
  SGL* list = SGL_new_ptrlist();
  CollectCt(root, def, list);
  return list;
}

void CTDEF_changed(OBJ* def, int level) { Report(def, level, &OBJ_changed); }
void CTDEF_changed_here(OBJ* def, int level) { Report(def, level, &OBJ_changed_here); }

int CTDEF_mark_inks(OBJ* o) { return MarkInks(o); }
int CTDEF_refresh_inks(OBJ* o) {
  CTDEF* d = CTDEF_of(o);
  if (d->document_inks)
    for (int i = 0; i < d->ink_count; ++i)
      if (d->document_inks[i]) INK_apply_defaults(d->document_inks[i]);
  return 0;
}

void CTDEF_relink_inks(OBJ* o) {
  CTDEF* d = CTDEF_of(o);
  if (!d->document_inks || !INKDB_table()) return;
  for (int i = 0; i < d->ink_count; ++i) {
    INK*& slot = d->document_inks[i];
    // An active ink of the table stays; any other slot takes the table's ink equal to it, or a
    // copy registered now, which becomes active.
    if (!slot || (slot->state & INK_ACTIVE)) continue;
    INK* table = INKDB_find_active(slot);
    if (!table) table = INKDB_find_inactive(slot);
    if (!table) table = INKDB_register_copy(slot);
    slot = table;
    INKDB_reactivate(slot);
    INKDB_renumber(slot);
  }
}

int CTDEF_save_internal(OBJ* o, const char* file) {
  CTDEF* d = CTDEF_of(o);
  if (!file || !*file || !d->image) return 0;
  if (std::strlen(file) >= sizeof d->file_name || !ICT_save(d->image, file)) return 0;
  CTDEF_set_image(o, nullptr);
  d->storage_kind = -1;
  CTDEF_set_filename(o, file);
  return 1;
}

int CTDEF_load_into_internal(OBJ* o, const char* name) {
  CTDEF* d = CTDEF_of(o);
  if (d->image || !d->file_name[0] || (d->flags & 0x100)) return 0;
  ICT_Image* image = ICT_load_file(d->file_name, d->image_index > 0 ? d->image_index : 0);
  if (!image) return 0;
  const std::int32_t analysed = d->analysed;
  const bool had_index = d->image_index != 0;
  d->file_name[0] = 0;
  CTDEF_set_image(o, image);
  d->storage_kind = 6;
  if (had_index) {
    d->image_index = 0;
    CTDEF_analyse(o);
  }
  d->orientation = 0;
  if (name) CTDEF_set_name(o, name);
  d->analysed = analysed;
  return 1;
}

int CTDEF_make_internal(OBJ* o) { return CTDEF_load_into_internal(o, nullptr); }

// The class slots under their own names (deleting goes through OBJ_delete, which unlinks the
// record first).
OBJ* CTDEF_copy(OBJ* def) { return Copy(def); }
void CTDEF_print(OBJ* def, int depth) { Print(def, depth); }
int CTDEF_size(OBJ* def) { return Size(def); }

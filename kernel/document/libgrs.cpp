// Form definitions (LIBDEF sections in the LIBRARY_LIST) and the reference objects that place
// them (REF_OBJECT). A definition is numbered in the file by its object index; references
// name it by that number. Linked files (XLIBDEF) are external definitions holding a placed file
// (XLIB) with its page, sizes and ink mapping. Image definitions (IMGDEF) hold one contour
// object, kept as a contour image of the file. A link section naming an image (file types 7, 15
// and 16) becomes a CT definition, and references to it CT objects.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <memory>
#include <vector>

#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/control_quor.h"
#include "document/ctogrs.h"
#include "document/groout.h"
#include "document/grswrite.h"
#include "document/grshelpers.h"
#include "document/ionames.h"
#include "document/iotools.h"
#include "document/iooptions.h"
#include "document/kmessage.h"
#include "model/ink.h"
#include "platform/os/os.h"
#include "reuse/pfs.h"
#include "reuse/qx_messages.h"
#include "model/xlib.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "model/libobj.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "document/settings.h"
#include "model/tags.h"
#include "containers/darray.h"
#include "libgro/grodispatch.h"
#include "libgro/gro_icoltable.h"
#include "libgro/grofio.h"
#include "libgro/gro_records.h"
#include "model/superclass.h"

namespace {

constexpr int kFormContainer = 1;

void DefOpen(GRS_SECTION* s, int count, const int32_t* args) {
  s->word[0] = count > 0 ? args[0] : 0;
  s->object = FORMDEF_new(nullptr);
}

int DefName(int, const int32_t*) {
  GRS_SECTION* s = GRS_section_stack();
  if (s && s->object) OBJ_set_name(static_cast<OBJ*>(s->object), GRS_current_string());
  return 1;
}

// Definitions read inside a vignette's geometry section, held by the reader until its read ends
// (the vignette holds its own count; a vignette dropped by its close lets its definition go).
struct HeldDefinition {
  OBJ* def;
  int depth;
};
std::vector<HeldDefinition> gHeld;

void DefClose(GRS_SECTION* s) {
  OBJ* def = static_cast<OBJ*>(s->object);
  s->object = nullptr;
  if (!def) return;
  // Inside a vignette's geometry the definition is the vignette's soft-mask contents, not one of
  // the document's definitions.
  GRS_SECTION* outer = GRS_section_stack();
  if (outer && outer->cls && outer->cls->code == kGRS_VIGNETTE_GEOMETRY && outer->object && VIG_is(outer->object)) {
    // Its contents may be a single object: it stays a form all the same.
    LIBDEF_of(def)->def_flags &= ~8;
    if (s->word[0] <= 0 || !VIG_set_library_definition(static_cast<VIG*>(outer->object), def)) {
      OBJ_delete(&def);
      return;
    }
    LIBDEF_acquire(def);
    gHeld.push_back(HeldDefinition{def, grs_context_depth()});
    grs_register_object(def, static_cast<int>(s->word[0]));
    return;
  }
  OBJ* doc = KRN_current_document();
  if (!doc || s->word[0] <= 0) {
    OBJ_delete(&def);
    return;
  }
  // The document's definition group, made as every maker of it makes it (the document as its
  // parent).
  OBJ* container = LIBDEF_document_container_made(doc);
  OBJ_insert_last(container, def);
  grs_register_object(def, static_cast<int>(s->word[0]));
}

void DefDiscard(GRS_SECTION* s) {
  OBJ* def = static_cast<OBJ*>(s->object);
  s->object = nullptr;
  if (def && !def->parent) OBJ_delete(&def);
}

// ---------------------------------------------------------------- image definitions
// Open: index, I1, I2 (the definition's keys), the fill rule of its contents and the library
// flag; IMG names the contour image holding the contents.
void ImageDefOpen(GRS_SECTION* s, int count, const int32_t* args) {
  s->word[0] = count > 0 ? args[0] : 0;
  s->word[1] = count > 3 ? args[3] : 0;
  OBJ* def = LIBDEF_new(nullptr);
  LIBDEF* d = LIBDEF_of(def);
  d->key1 = count > 1 ? args[1] : 0;
  d->key2 = count > 2 ? args[2] : 0;
  if (d->key1 != 0 || d->key2 != 0) d->def_flags |= 4;
  s->object = def;
}

// Image definitions of a document read for placing are read at their first reference: until
// then an empty contour object with the definition's fill rule stands for the contents. The
// table names the contour image of each such definition of the file being read.
struct Deferred {
  OBJ* def;
  int image;
  int depth;  // the read's context depth: a read inside another keeps the outer read's entries
};
std::vector<Deferred> gDeferred;

// Reads the contour image of a deferred definition into its contents.
void CompleteDeferred(OBJ* def) {
  for (size_t i = 0; i < gDeferred.size(); ++i) {
    if (gDeferred[i].def != def || gDeferred[i].depth != grs_context_depth()) continue;
    const int image = gDeferred[i].image;
    gDeferred.erase(gDeferred.begin() + static_cast<long>(i));
    LIBDEF* d = LIBDEF_of(def);
    OBJ* placeholder = d->contents;
    const int rule = placeholder && OBJ_is_cntobj(placeholder) ? CNTOBJ_of(placeholder)->fill_rule : 0;
    gro_tracef(2, "reading %d\n", image);
    OBJ* c = GRS_read_contour_image(image, rule);
    if (!c) return;  // the placeholder stays: an empty image places nothing
    if (placeholder) OBJ_remove_and_delete(placeholder);
    OBJ_insert_first(def, c);
    d->contents = c;
    return;
  }
}

int ImageDefImage(int count, const int32_t* args) {
  GRS_SECTION* s = GRS_section_stack();
  OBJ* def = s ? static_cast<OBJ*>(s->object) : nullptr;
  if (!def || count < 1 || LIBDEF_of(def)->contents) return 1;
  if (IO_is_obj_mode_4() && args[0] > 0) {
    OBJ* placeholder = CNTOBJ_new();
    CNTOBJ_set_fill_rule(placeholder, s->word[1] >= 0 && s->word[1] <= 3 ? static_cast<int>(s->word[1]) : 0);
    OBJ_insert_first(def, placeholder);
    LIBDEF_of(def)->contents = placeholder;
    gDeferred.push_back(Deferred{def, args[0], grs_context_depth()});
    return 1;
  }
  gro_tracef(2, "reading %d\n", args[0]);
  if (OBJ* c = GRS_read_contour_image(args[0], static_cast<int>(s->word[1]))) {
    OBJ_insert_first(def, c);
    LIBDEF_of(def)->contents = c;
  }
  return 1;
}

void ForgetDeferred(OBJ* def) {
  for (size_t i = 0; i < gDeferred.size(); ++i)
    if (gDeferred[i].def == def) gDeferred.erase(gDeferred.begin() + static_cast<long>(i--));
}

void ImageDefDiscard(GRS_SECTION* s) {
  ForgetDeferred(static_cast<OBJ*>(s->object));
  DefDiscard(s);
}

void ImageDefClose(GRS_SECTION* s) {
  OBJ* def = static_cast<OBJ*>(s->object);
  // An empty image leaves nothing to place: the definition goes.
  if (def && !LIBDEF_of(def)->contents) {
    s->object = nullptr;
    OBJ_delete(&def);
    return;
  }
  DefClose(s);
}

// A library definition whose contents is a bare contour object is an image definition: the
// contour image keeps its shape and fill rule only. Contents that carry attributes of their own
// (their fills and strokes with their paints, as a kept form of one painted contour) are
// written as a definition with its contents as objects, so that nothing of them is lost; read
// back, a single object that is not a group makes it a library definition again.
bool IsImageDefinition(OBJ* def) {
  OBJ* contents = LIBDEF_of(def)->contents;
  return LIBDEF_is_library(def) && contents && OBJ_is_cntobj(contents) && !OBJ_get_attributes(contents);
}

// Writes an image definition; false when its contents give no contour image (the caller
// writes it as a LIBDEF then, so that its contents are not lost).
bool WriteImageDefinition(OBJ* def) {
  LIBDEF* d = LIBDEF_of(def);
  if (!d->contents || !OBJ_is_cntobj(d->contents)) {
    // Only contour objects have an image form.
    gro_tracef(1, "general ilib not yet implemented\n");
    return true;
  }
  const int image = GRS_write_contour_image(d->contents);
  if (image <= 0) return false;
  const int index = grs_register_object(def, 0);
  grs_register_image(def, image);
  const int32_t keys[2] = {(d->def_flags & 4) ? d->key1 : 0, (d->def_flags & 4) ? d->key2 : 0};
  grs_open(124, 5, index, keys[0], keys[1], CNTOBJ_of(d->contents)->fill_rule, 1);
  if (def->name) grs_field_name(def->name);
  grs_field(14, 1, image);
  grs_close(124);
  return true;
}

// ---------------------------------------------------------------- linked files
// What a link section gathers until its close: the XLIB and the values the close checks.
struct LinkRecord {
  OBJ* xlib = nullptr;
  int index = 0;
  std::string name;
  std::vector<int32_t> table;  // the file's ink table as indices of this file's inks
  bool has_table = false;
  std::vector<int32_t> map;  // the document ink given for each file ink
  bool map_given = false;
  OBJ* ctdef = nullptr;  // a linked image: the CT definition in place of the XLIB
};

LinkRecord* Link(GRS_SECTION* s) { return s ? static_cast<LinkRecord*>(s->object) : nullptr; }
LinkRecord* CurrentLink() { return Link(GRS_section_stack()); }

void LinkOpen(GRS_SECTION* s, int count, const int32_t* args) {
  auto* r = new LinkRecord;
  r->index = count > 0 ? args[0] : 0;
  r->xlib = XLIB_new(nullptr, count > 2 ? args[2] : 0);
  XLIB* x = XLIB_of(r->xlib);
  x->x1 = count > 1 ? args[1] : 0;
  x->x2 = -1;
  XLIB_take_reading_chain(r->xlib);
  s->object = r;
}

void LinkDiscard(GRS_SECTION* s) {
  LinkRecord* r = Link(s);
  s->object = nullptr;
  if (!r) return;
  if (r->xlib) OBJ_delete(&r->xlib);
  delete r;
}

int LinkInfo(int count, const int32_t* args) {
  LinkRecord* r = CurrentLink();
  if (!r || !r->xlib) return 1;
  if (count < 6) return 0;
  const int type = args[2];
  if (type == 7 || type == 15 || type == 16) {
    // A linked image is held as a CT definition. Its information comes from the sizes: at
    // resolution 254000 a size N gives N x 25.4 / R millimetres back; one row and column, the
    // channels and mode left to the file's own header; the reference point from arguments 7
    // and 8 (the first size and 0 when they are missing).
    OBJ_delete(&r->xlib);
    OBJ* def = GRS_new_read_ct_definition();
    CTDEF* d = CTDEF_of(def);
    auto scaled = [](int32_t units) {
      const double v = std::round(grs_from_units(units) * 10000.0);
      return static_cast<int32_t>(v > 2147483647.0 ? 2147483647.0 : v < -2147483647.0 ? -2147483647.0 : v);
    };
    d->resolution = kGRS_Resolution;
    d->vsize = scaled(args[0]);
    d->hsize = scaled(args[1]);
    d->rows = 1;
    d->columns = 1;
    d->colour_mode = 0;
    d->storage_kind = type == 7 ? 7 : 5;
    d->ref_y = static_cast<float>(count >= 8 ? grs_from_units(args[6]) : grs_from_units(args[0]));
    d->ref_x = static_cast<float>(count >= 8 ? grs_from_units(args[7]) : 0);
    if (!r->name.empty()) OBJ_set_name(def, r->name.c_str());
    r->ctdef = def;
    return 1;
  }
  XLIB* x = XLIB_of(r->xlib);
  x->box_height = grs_from_units(args[0]);
  x->box_width = grs_from_units(args[1]);
  x->file_kind = type;
  x->x1 = args[3];
  x->x2 = args[4];
  x->z1 = count >= 8 ? grs_from_units(args[6]) : x->box_height;
  x->z2 = count >= 8 ? grs_from_units(args[7]) : 0;
  x->level = count >= 9 ? args[8] : (type == 2 ? 5 : 3);
  return 1;
}

int LinkInkTable(int count, const int32_t* args) {
  LinkRecord* r = CurrentLink();
  if (!r || !r->xlib) return 1;
  r->table.assign(args, args + count);
  r->has_table = true;
  return 1;
}

int LinkInkMap(int count, const int32_t* args) {
  LinkRecord* r = CurrentLink();
  if (!r || !r->xlib) return 1;
  r->map.assign(args, args + count);
  if (!r->has_table) {
    r->table = r->map;
    r->has_table = true;
  }
  r->map_given = true;
  return 1;
}

int LinkName(int, const int32_t*) {
  LinkRecord* r = CurrentLink();
  if (r && r->ctdef)
    OBJ_set_name(r->ctdef, GRS_current_string());
  else if (r)
    r->name = GRS_current_string();
  return 1;
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The linked file through the path layer's search (as named, the load's search folders, the
// remembered folders, beside the file being read); the name itself when it is not found.
std::string FindLinked(const std::string& path) {
  const char* reading = grs_file_name();
  std::string folder = reading ? qxos::FolderOf(reading) : std::string();
  if (folder.empty()) folder = ".";
  char found[kPFS_FoundPathMax];
  return PFS_search_file(found, path.c_str(), folder.c_str()) != kPFS_NotFound ? std::string(found) : path;
}

int LinkFileName(int, const int32_t*) {
  // What goes wrong with the linked file is the link's, not the document's.
  const XLIB_PlacedErrorScope placed;
  LinkRecord* r = CurrentLink();
  if (r && r->ctdef) {
    // A linked image is searched as the image of a CT definition, its information the link's.
    bool dropped = false;
    const std::string name = GRS_current_string();
    const int result = GRS_search_image_file(r->ctdef, name.c_str(), true, &dropped);
    if (dropped) r->ctdef = nullptr;  // the read's own reference releases it at the end
    return result;
  }
  if (!r || !r->xlib) return 1;
  const std::string given = GRS_current_string();
  if (given.size() >= static_cast<size_t>(kXLIB_PathSize)) {
    // A cut path would name another file: the link is dropped.
    KRN_error("ERROR-FILE IO ERROR [%d] %.64s... %s", ENAMETOOLONG, given.c_str(), std::strerror(ENAMETOOLONG));
    OBJ_delete(&r->xlib);
    return 1;
  }
  const std::string found = FindLinked(given);
  // A document cannot place itself, nor a file that places it: such a link is refused as a
  // missing file and ends the read.
  if (XLIB_path_is_being_read(found.c_str())) {
    KRN_error("ERROR-FILE IO ERROR [%d] %s %s", ENOENT, given.c_str(), std::strerror(ENOENT));
    OBJ_delete(&r->xlib);
    return 0;
  }
  if (found != given) {
    // Found elsewhere: the load may ask whether to take it. A cancel ends the read; it and the
    // last choice are remembered for the files that follow.
    if (IO_get_confirm_if_image_not_found()) {
      const std::string folder = qxos::FolderOf(found);
      const int answer = IO_confirm_missing_image(given.c_str(), found.c_str(), folder.c_str());
      PFS_set_search_cancelled(answer == 0);
      if (answer != 0) PFS_set_search_accepts(answer != 2);
    }
    if (PFS_search_cancelled()) {
      KRN_error("ERROR-FILE IO ERROR [%d] %s %s", ENOENT, given.c_str(), std::strerror(ENOENT));
      OBJ_delete(&r->xlib);
      return 0;
    }
    if (!PFS_search_accepts()) {
      QX_MessageWarning("Linked file %s not loaded", given.c_str());
      std::snprintf(XLIB_of(r->xlib)->path, kXLIB_PathSize, "%s", given.c_str());
      return 1;
    }
    QX_MessageWarning("Linked file %s found at %s", given.c_str(), found.c_str());
  }
  if (found.size() >= static_cast<size_t>(kXLIB_PathSize)) {
    OBJ_delete(&r->xlib);
    return 1;
  }
  std::snprintf(XLIB_of(r->xlib)->path, kXLIB_PathSize, "%s", found.c_str());
  return 1;
}

// Inks of the file's ink table and of the link's table are the same when each position names
// equal inks (by the 15 characters and no book the file's table keeps) or none on both sides.
bool SameInkTable(XLIB* x, const std::vector<int32_t>& table) {
  if (static_cast<int>(table.size()) != (x->ink_count > 0 ? x->ink_count : 0)) return false;
  const int saved = INK_set_compare_ignore_book(1);
  bool same = true;
  for (size_t i = 0; same && i < table.size(); ++i) {
    const INK* given = table[i] > 0 ? static_cast<const INK*>(grs_ink_at(table[i])) : nullptr;
    const INK* file = x->file_inks[i];
    same = (!given && !file) || (given && file && INK_equal_ex(given, file, 1));
  }
  INK_set_compare_ignore_book(saved);
  return same;
}

struct SameLink {
  XLIB* x;
  OBJ* found;
};
void FindSameLink(OBJ* o, void* data) {
  auto* s = static_cast<SameLink*>(data);
  XLIB* other = XLIB_of(o);
  if (s->found || other == s->x || other->page != s->x->page || std::strcmp(other->path, s->x->path) != 0) return;
  if (other->ink_count != s->x->ink_count) return;
  for (int i = 0; i < other->ink_count; ++i) {
    INK* a = other->db_map ? other->db_map[i] : nullptr;
    INK* b = s->x->db_map ? s->x->db_map[i] : nullptr;
    if (a != b) return;
  }
  s->found = o;
}

OBJ* DefinitionOf(OBJ* doc, OBJ* xlib) {
  OBJ* defs = doc ? DOC_of(doc)->containers[kFormContainer] : nullptr;
  for (OBJ* d = defs ? defs->first_child : nullptr; d; d = d->next)
    if (XLIBDEF_xlib(d) == xlib) return d;
  return nullptr;
}

void LinkClose(GRS_SECTION* s) {
  const XLIB_PlacedErrorScope placed;
  std::unique_ptr<LinkRecord> r(Link(s));
  s->object = nullptr;
  if (r && r->ctdef) {
    // The reader's own reference keeps the definition until the read ends.
    if (r->index > 0) grs_register_object(r->ctdef, r->index);
    return;
  }
  if (!r || !r->xlib) return;
  OBJ* doc = KRN_current_document();
  XLIB* x = XLIB_of(r->xlib);
  const std::string path = x->path;
  if (!doc || r->index <= 0 || path.empty()) {
    OBJ_delete(&r->xlib);
    return;
  }
  // Only a regular file is opened: a link naming a pipe or a device would stall the read.
  qxos::FileStat st;
  if (qxos::StatPath(path, st) && !st.isRegular) {
    KRN_error("ERROR-FILE %s INVALID FORMAT", path.c_str());
    OBJ_delete(&r->xlib);
    return;
  }
  if (!XLIB_set_file(r->xlib, path.c_str(), x->page)) {
    if (x->page_count <= 0) KRN_error("ERROR-FILE %s INVALID FORMAT", path.c_str());
    OBJ_delete(&r->xlib);
    return;
  }
  if (r->has_table && !SameInkTable(x, r->table)) QX_MessageWarning("WARNING-FILE INKTABLE CHANGED %s", path.c_str());
  // The document inks the link chose for the file's inks; positions without a choice keep the
  // ink the header's mapping found.
  if (r->map_given && x->db_map && static_cast<int>(r->map.size()) == x->ink_count) {
    for (int i = 0; i < x->ink_count; ++i) {
      INK* given =
          r->map[static_cast<size_t>(i)] > 0 ? static_cast<INK*>(grs_ink_at(r->map[static_cast<size_t>(i)])) : nullptr;
      if (given && given != x->db_map[i]) {
        x->db_map[i] = given;
        x->map_changed = 1;
      }
    }
  }
  SameLink same{x, nullptr};
  XLIB_for_each_in_document(doc, &FindSameLink, &same);
  OBJ* def = nullptr;
  if (same.found) {
    OBJ_delete(&r->xlib);
    def = DefinitionOf(doc, same.found);
  } else {
    def = XLIBDEF_new(r->xlib);
    r->xlib = nullptr;
    if (!r->name.empty()) OBJ_set_name(def, r->name.c_str());
    OBJ_insert_last(LIBDEF_document_container_made(doc), def);
  }
  if (def) grs_register_object(def, r->index);
}

void RefOpen(GRS_SECTION* s, int count, const int32_t* args) {
  OBJ* def = count > 0 ? static_cast<OBJ*>(grs_object_at(args[0])) : nullptr;
  if (count > 0 && !def) {
    GRS_skip_section();
    return;
  }
  const LWQ_TMatrix identity;
  if (def && OBJ_is_libdef(def)) CompleteDeferred(def);
  if (def && OBJ_is_ctdef(def))
    s->object = CTOBJ_new(&identity, def);
  else
    s->object = def ? REFOBJ_new(&identity, def) : REFOBJ_new_empty();
}

int RefTrafo(int count, const int32_t* args) {
  GRS_SECTION* s = GRS_section_stack();
  OBJ* o = s ? static_cast<OBJ*>(s->object) : nullptr;
  if (!o || (!OBJ_is_refobj(o) && !OBJ_is_ctobj(o))) return 1;
  double m[6];
  grs_matrix_from_units(count, args, m);
  const LWQ_TMatrix matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
  if (OBJ_is_ctobj(o))
    CTOBJ_of(o)->matrix = matrix;
  else
    REFOBJ_of(o)->matrix = matrix;
  return 1;
}

int RefRef(int count, const int32_t* args) {
  GRS_SECTION* s = GRS_section_stack();
  OBJ* o = s ? static_cast<OBJ*>(s->object) : nullptr;
  if (!o || !OBJ_is_refobj(o) || count < 1) return 1;
  OBJ* def = static_cast<OBJ*>(grs_object_at(args[0]));
  if (!def) {
    // A reference to nothing places nothing: it goes with the rest of its section.
    s->object = nullptr;
    OBJ_delete(&o);
    GRS_skip_section();
    return 1;
  }
  if (!OBJ_is_ctdef(def)) {
    if (OBJ_is_libdef(def)) CompleteDeferred(def);
    REFOBJ_set_definition(o, def);
    if (!IO_is_obj_mode_4()) OBJ_changed(o, OBJ_LEVEL_STRUCTURE);
    return 1;
  }
  // A linked image: the reference becomes a CT object with its attributes, masks and placement.
  OBJ* ct = CTOBJ_new(&REFOBJ_of(o)->matrix, def);
  ATTR* chain = o->attributes;
  o->attributes = nullptr;
  if (chain) OBJ_set_attributes(ct, chain);
  ct->selectable_mask = o->selectable_mask;
  ct->visible_mask = o->visible_mask;
  // What the fields before REF gave the reference: its state, selection, name, origin, tags
  // and own paint reference.
  const uint32_t kept = OBJ_VISIBLE | OBJ_SELECTABLE | OBJ_TRANSLATION_LOCK | OBJ_ROTATION_LOCK | OBJ_SCALE_LOCK |
                        OBJ_SELECTION_A | OBJ_SELECTION_B;
  ct->flags = (ct->flags & ~kept) | (o->flags & kept);
  if (o->name) OBJ_set_name(ct, o->name);
  if (const float* p = OBJ_get_ref_point(o)) OBJ_set_ref_point(ct, p[0], p[1]);
  OBJ_move_tags(ct, o);
  if (o->group && !ct->group) {
    ct->group = o->group;
    o->group = nullptr;
  }
  s->object = ct;
  OBJ_delete(&o);
  if (!IO_is_obj_mode_4()) OBJ_changed(ct, OBJ_LEVEL_STRUCTURE);
  return 1;
}

}  // namespace

void GRS_register_library_readers() {
  GRS_register_class(nullptr, kGRS_LIBRARY_LIST, nullptr, nullptr, "LIBRARY_LIST");
  GRS_CLASS* def = GRS_register_class(nullptr, 120, DefOpen, DefClose, "LIBDEF");
  GRS_set_discard(def, DefDiscard);
  GRS_set_field_handler(def, 11, DefName);
  GRS_CLASS* link = GRS_register_class(nullptr, 121, LinkOpen, LinkClose, "XLIBDEF");
  GRS_set_discard(link, LinkDiscard);
  GRS_set_field_handler(link, 122, LinkInfo);
  GRS_set_field_handler(link, 123, LinkInkTable);
  GRS_set_field_handler(link, 206, LinkInkMap);
  GRS_set_field_handler(link, 11, LinkName);
  GRS_set_field_handler(link, 16, LinkFileName);
  GRS_CLASS* image = GRS_register_class(nullptr, 124, ImageDefOpen, ImageDefClose, "IMGDEF");
  GRS_set_discard(image, ImageDefDiscard);
  GRS_set_field_handler(image, 11, DefName);
  GRS_set_field_handler(image, 14, ImageDefImage);
  GRS_CLASS* ref = GRS_register_class(GRS_object_base(), 108, RefOpen, nullptr, "REF_OBJECT");
  GRS_set_field_handler(ref, 15, RefTrafo);
  GRS_set_field_handler(ref, 10, RefRef);
}

namespace {

std::string Lower(std::string t) {
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// The output folder of the write in progress: that of the save path, else that of the file
// being written.
std::string OutputFolder() {
  const char* save = IO_get_save_path();
  std::string folder = qxos::FolderOf(save && *save ? save : grs_file_name());
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace

int GRS_link_output_name(char* out, size_t size, OBJ* xo, int format_version, int stream_version) {
  if (!out || size == 0 || !xo) return 0;
  XLIB* x = XLIB_of(xo);
  std::string result = x->path;
  int converted = 0;
  const std::string name_type = NameOf(x->path);
  const size_t dot = name_type.rfind('.');
  const std::string name = dot == std::string::npos || dot == 0 ? name_type : name_type.substr(0, dot);
  const std::string type = dot == std::string::npos || dot == 0 ? std::string() : name_type.substr(dot);
  const int level = x->level < 0 ? -x->level : x->level;
  // The current format names every linked file by its own name.
  if (format_version >= kGRS_Version) {
    std::snprintf(out, size, "%s", result.c_str());
    return 0;
  }
  if (x->file_kind == 17) {
    char mapped[kXLIB_PathSize];
    if (GRS_map_output_path(mapped, sizeof mapped, x->path)) {
      result = mapped;
      converted = 1;
    }
  } else if (format_version < kGRS_Version && stream_version <= 5 && level > 5) {
    // A file that needs a newer stream than the output carries is placed as a converted copy.
    std::string n = name;
    if (Lower(type) != ".grs" && !type.empty()) n += "_" + type.substr(1);
    char tail[32];
    if (x->page <= 0 || x->page_count < 2)
      std::snprintf(tail, sizeof tail, "_94.grs");
    else
      std::snprintf(tail, sizeof tail, "_%03d_94.grs", x->page);
    result = OutputFolder() + "/" + n + tail;
    converted = 1;
  } else if (format_version < 400 && x->file_kind == 2 && XLIB_grs_version(xo) >= 400) {
    // A newer native document is placed as its copy in the older format.
    result = OutputFolder() + "/" + name_type;
    if (Lower(result) == Lower(x->path)) result = OutputFolder() + "/" + name + "_320" + type;
    converted = 1;
  }
  std::snprintf(out, size, "%s", result.c_str());
  return converted;
}

namespace {

// A linked file: its page, sizes and level, the file's inks as the document inks they stand
// for (INKMAP only when the mapping is not the file's own), and its path in the output.
void WriteLink(OBJ* def) {
  OBJ* xo = XLIBDEF_xlib(def);
  // A link without a file (its path was refused) is not written, nor are its references.
  if (!xo || !XLIB_of(xo)->path[0]) return;
  XLIB* x = XLIB_of(xo);
  const int index = grs_register_object(def, 0);
  grs_open(121, 3, index, x->x1, x->page);
  char converted[kXLIB_PathSize];
  if (GRS_link_output_name(converted, sizeof converted, xo, grs_get_version(), grs_get_stream_version())) {
    std::string name = NameOf(converted);
    if (x->page > 0) name += "/" + std::to_string(x->page);
    grs_field_name(name.c_str());
  } else if (def->name) {
    grs_field_name(def->name);
  }
  const int level = x->level ? x->level : (x->file_kind == 2 ? 5 : 3);
  grs_field(122, 9, grs_to_units(x->box_height), grs_to_units(x->box_width), x->file_kind, x->x1, x->x2, x->page_count,
            grs_to_units(x->z1), grs_to_units(x->z2), level);
  const int count = x->ink_count > 0 ? x->ink_count : 0;
  if (count > 0) {
    std::vector<int32_t> indices(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
      INK* mapped = x->db_map ? x->db_map[i] : nullptr;
      if (mapped && grs_ink_registered(mapped)) indices[static_cast<size_t>(i)] = grs_ink_index(mapped);
    }
    grs_field_array(123, count, indices.data());
    if (XLIB_ink_map_differs(xo)) grs_field_array(206, count, indices.data());
  }
  char mapped[kXLIB_PathSize];
  const char* out = GRS_map_output_path(mapped, sizeof mapped, x->path) ? mapped : x->path;
  grs_put_string(out);
  grs_field(16, 0);
  GRS_note_external_file(x->path, GRS_FileKind::PlacedDocument);
  grs_close(121);
}

}  // namespace

void GRS_reset_file_search(int cancelled, int accepts) {
  PFS_set_search_cancelled(cancelled != 0);
  PFS_set_search_accepts(accepts != 0);
}
int GRS_file_search_cancelled() { return PFS_search_cancelled() ? 1 : 0; }
int GRS_file_search_accepts() { return PFS_search_accepts() ? 1 : 0; }

void GRS_forget_deferred_images() {
  const int depth = grs_context_depth();
  std::erase_if(gDeferred, [depth](const Deferred& d) { return d.depth >= depth; });
  std::erase_if(gHeld, [depth](HeldDefinition& h) {
    if (h.depth < depth) return false;
    LIBDEF_release(&h.def);
    return true;
  });
}

std::vector<OBJ*> GRS_written_library_definitions(OBJ* doc) {
  std::vector<OBJ*> out;
  OBJ* container = doc ? DOC_of(doc)->containers[kFormContainer] : nullptr;
  if (!container) return out;
  const bool all = IO_get_save_all_defs() != 0 || grs_is_old_version();
  if (!all) {
    LIB_clear_used(doc);
    LIB_mark_used(doc);
  }
  for (OBJ* def = container->first_child; def; def = def->next)
    if (OBJ_is_libdef(def) && (all || LIB_is_used(def))) out.push_back(def);
  if (!all) LIB_clear_used(doc);
  return out;
}

void GRS_write_library_list(OBJ* doc) {
  // Only the definitions the document uses go into the file (all of them with
  // QUOR_SAVE_ALL_DEFS): a definition nothing places any more is not saved again. Below 108
  // library placements are written in place, so the file places none of its definitions: they
  // are all written, as they were, and a file read and written again keeps the same bytes.
  // The CT definitions written first take the used marks too.
  const bool all = IO_get_save_all_defs() != 0 || grs_is_old_version();
  if (!all) {
    LIB_clear_used(doc);
    LIB_mark_used(doc);
    send_message(167);
  }
  const auto Taken = [all](OBJ* def) { return all || LIB_is_used(def); };
  grs_open(kGRS_LIBRARY_LIST, 0);
  GRS_write_ct_definitions(doc);
  OBJ* container = DOC_of(doc)->containers[kFormContainer];
  // Linked files first: forms may place them.
  for (OBJ* def = container ? container->first_child : nullptr; def; def = def->next)
    if (OBJ_is_libdef(def) && LIBDEF_is_external(def) && Taken(def)) WriteLink(def);
  for (OBJ* def = container ? container->first_child : nullptr; def; def = def->next) {
    if (!OBJ_is_libdef(def) || LIBDEF_is_external(def) || !LIBDEF_of(def)->contents || !Taken(def)) continue;
    if (IsImageDefinition(def) && WriteImageDefinition(def)) continue;
    const int index = grs_register_object(def, 0);
    grs_open(120, 1, index);
    // The definition's own items: its name and its tags (a form's borders and margins).
    GRS_write_common_items(def);
    {
      // A definition is drawn where it is placed, never where it lies: its contents carry no
      // drawing records of their own (a reader of the plain drawing would paint them at the
      // definition's origin). The switch comes back however the write ends.
      struct TDrawingOff {
        int was = grs_set_gro_output(0);
        ~TDrawingOff() { grs_set_gro_output(was); }
      } off;
      GRS_write_object(LIBDEF_of(def)->contents);
    }
    grs_close(120);
  }
  grs_close(kGRS_LIBRARY_LIST);
  if (!all) LIB_clear_used(doc);
}

namespace {

// A placement the file cannot carry as a reference: a transform value that the units of the
// file do not reach (translations in millimetres, the others as fractions).
bool TransformOverflows(const LWQ_TMatrix& m) {
  const double r = grs_get_resolution();
  for (double v : {m.tx / 25.4, m.ty / 25.4})
    if (std::fabs(v * r) >= 2147483647.0) return true;
  for (double v : {m.a, m.b, m.c, m.d})
    if (std::fabs(v * r) >= 2147483647.0) return true;
  return false;
}

}  // namespace

namespace {

constexpr const char* kViewKey = "GRS320VIEWPROVIDER";
// Forms place forms; an expansion goes no deeper than this (a form that places itself would
// otherwise never end).
constexpr int kMaxExpansionDepth = kGRS_MaxExpansionDepth;
int gExpansionDepth = 0;

// A value as the file gives it back: a tag's doubles are kept in coordinate units.
double AsStored(double v) { return grs_from_units(grs_to_units(v)); }

// Copies of paints do not keep the palette slot they were made from, by which the file numbers
// them: the copies of a written-out copy get the slots of the originals back, attribute by
// attribute, where the two chains and trees pair up.
void KeepSlots(ATTR* from, ATTR* to) {
  for (; from && to; from = from->next, to = to->next) {
    PAINTREF* a = ATTR_get_paint_ref(from);
    PAINTREF* b = ATTR_get_paint_ref(to);
    if (!a || !b || !a->paint || !b->paint || !a->paint->paint || !b->paint->paint) continue;
    if (!b->paint->paint->mother) b->paint->paint->mother = a->paint->paint->mother;
  }
}

void KeepSlotsDeep(OBJ* from, OBJ* to, int depth) {
  if (!from || !to || depth > kGRS_MaxSlotCopyDepth) return;
  KeepSlots(from->attributes, to->attributes);
  OBJ* c = to->first_child;
  for (OBJ* o = from->first_child; o && c; o = o->next) {
    if (OBJ_is_empty(o)) continue;  // the copy leaves empty objects out
    KeepSlotsDeep(o, c, depth + 1);
    c = c->next;
  }
}

// The common data of a reference passed to the object that stands for it: name, state and
// visibility, separation mask, selection marks (on the object and all its parts), origin, tags
// and the attributes.
void TakeCommonData(OBJ* to, OBJ* from) {
  const uint32_t kept = OBJ_VISIBLE | OBJ_SELECTABLE | OBJ_TRANSLATION_LOCK | OBJ_ROTATION_LOCK | OBJ_SCALE_LOCK;
  to->flags = (to->flags & ~kept) | (from->flags & kept);
  to->visible_mask = from->visible_mask;
  to->selectable_mask = from->selectable_mask;
  if (from->name) OBJ_set_name(to, from->name);
  if (const float* p = OBJ_get_ref_point(from)) OBJ_set_ref_point(to, p[0], p[1]);
  if (OBJ_tags(from)) {
    ATTR* tags = ATTR_copy_chain(OBJ_tags(from));
    for (ATTR* t = tags; t; t = t->next) t->owner = to;
    to->hdr.own = tags;
  }
  // A group holds no attributes: a form reference's own are not written below 400.
  if (ATTR* chain = OBJ_get_attributes(from); chain && OBJ_accepts_attributes(to)) {
    OBJ_set_attributes(to, ATTR_copy_chain(chain));
    KeepSlots(chain, to->attributes);
  }
  struct Marks {
    uint32_t bits;
  } marks{from->flags & (OBJ_SELECTION_A | OBJ_SELECTION_B)};
  OBJ_for_all(
      [](OBJ* x, void* data) {
        const uint32_t bits = static_cast<Marks*>(data)->bits;
        x->flags = (x->flags & ~(OBJ_SELECTION_A | OBJ_SELECTION_B)) | bits;
        return 1;
      },
      to, &marks);
}

// Files below 400 know no form references: the form is written as a group of its transformed
// contents. The group takes the reference's common data and a view-provider tag with the
// form's number, the placement and 201, from which the reader makes the reference again. The
// placement is taken as the tag gives it back, so that the group written again is the same.
void WriteExpandedForm(OBJ* o) {
  REFOBJ* r = REFOBJ_of(o);
  OBJ* contents = LIBDEF_of(r->definition)->contents;
  if (!contents || gExpansionDepth >= kMaxExpansionDepth) return;
  const LWQ_TMatrix m{AsStored(r->matrix.tx), AsStored(r->matrix.ty), AsStored(r->matrix.a),
                      AsStored(r->matrix.b),  AsStored(r->matrix.c),  AsStored(r->matrix.d)};
  OBJ* group = COMBI_new();
  struct Drop {
    OBJ* o;
    ~Drop() { OBJ_delete(&o); }
  } drop{group};
  OBJ* copy = OBJ_copy(contents);
  if (!copy) return;
  KeepSlotsDeep(contents, copy, 0);
  OBJ_transform(copy, &m);
  if (OBJ_is_combi(copy) && !copy->attributes && !OBJ_tags(copy) && !copy->name) {
    // The contents' own group adds nothing: its members go to the new group in their order.
    while (OBJ* c = OBJ_last_child(copy)) {
      OBJ_unlink(c);
      OBJ_insert_first(group, c);
    }
    OBJ_delete(&copy);
  } else {
    OBJ_insert_first(group, copy);
  }
  TakeCommonData(group, o);
  OBJ_remove_tags(group, kViewKey, nullptr);
  DA* values = DA_new(sizeof(double), 8);
  const double index = grs_object_registered(r->definition) ? grs_object_index(r->definition) : 0;
  for (double v : {index, m.tx, m.ty, m.a, m.b, m.c, m.d, 201.0}) DA_append(values, &v, 1);
  TAG_new(group, kViewKey, "InternalForm", TAG_DOUBLES, values);
  ++gExpansionDepth;
  struct Depth {
    ~Depth() { --gExpansionDepth; }
  } depth;
  GRS_write_object(group);
}

void WriteMatrix(const LWQ_TMatrix& matrix) {
  const double m[6] = {matrix.tx, matrix.ty, matrix.a, matrix.b, matrix.c, matrix.d};
  grs_field_trafo(m);
}

}  // namespace

// A reference section: after the open the leading items (selection, common items, own paint
// reference), the attributes, then the placement. A linked file's reference opens without its
// definition and names it by REF after the placement.
void GRS_write_reference(OBJ* o) {
  REFOBJ* r = REFOBJ_of(o);
  if (!r->definition) return;
  OBJ* def = r->definition;
  if (OBJ_is_libdef(def) && LIBDEF_is_external(def)) {
    if (!grs_object_registered(def)) return;
    grs_open(108, 0);
    GRS_write_leading_items(o);
    GRS_write_attributes(o);
    WriteMatrix(r->matrix);
    grs_field(10, 1, grs_object_index(def));
    GRS_write_painting(o, 0);
    grs_close(108);
    return;
  }
  // Files before 108 know no references to library definitions: the contents are written in
  // place, with the reference's attributes and transform; so are placements out of range.
  if (OBJ_is_libdef(def) && LIBDEF_is_library(def) && LIBDEF_of(def)->contents &&
      (grs_is_old_version() || TransformOverflows(r->matrix))) {
    OBJ* copy = OBJ_copy(LIBDEF_of(def)->contents);
    if (!copy) return;
    KeepSlotsDeep(LIBDEF_of(def)->contents, copy, 0);
    if (ATTR* chain = OBJ_get_attributes(o)) {
      OBJ_delete_attributes(copy);
      OBJ_set_attributes(copy, ATTR_copy_chain(chain));
      KeepSlots(chain, copy->attributes);
    }
    OBJ_transform(copy, &r->matrix);
    struct Drop {
      OBJ* o;
      ~Drop() { OBJ_delete(&o); }
    } drop{copy};
    GRS_write_object(copy);
    return;
  }
  if (OBJ_is_libdef(def) && LIBDEF_is_form(def) && grs_get_version() < 400) {
    WriteExpandedForm(o);
    return;
  }
  if (!grs_object_registered(def)) return;
  grs_open(108, 1, grs_object_index(def));
  GRS_write_leading_items(o);
  GRS_write_attributes(o);
  WriteMatrix(r->matrix);
  GRS_write_painting(o, grs_image_registered(def) ? grs_image_index(def) : 0);
  grs_close(108);
}

// ---------------------------------------------------------------- GRO output of references
namespace {

// A name not yet taken in the output folder: the name itself, else with _1, _2, ... before
// its type.
std::string UniqueInFolder(const std::string& folder, const std::string& name) {
  const std::string first = folder + "/" + name;
  if (::access(first.c_str(), F_OK) != 0) return first;
  const size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string type = dot == std::string::npos ? std::string() : name.substr(dot);
  for (int i = 1; i < 10000; ++i) {
    const std::string candidate = folder + "/" + base + "_" + std::to_string(i) + type;
    if (::access(candidate.c_str(), F_OK) != 0) return candidate;
  }
  return first;
}

// The ink entry each colour of a placed native file's own colour table is (-1 for a colour that
// is not one ink at full value, as colour 0 and the mixed paints), read from the file; empty
// when the file has no colour table to read, and the link then numbers colour i + 1 as its
// ink i.
std::vector<int> FileInkPositions(const char* path) {
  std::vector<int> positions;
  if (!path || !*path || ::access(path, R_OK) != 0) return positions;
  // Read in a context of its own: the drawing being written stays open and current.
  const GRO_OwnContext context;
  if (context.number() == 0 || !gro_open_file(path, 0)) return positions;
  struct Close {
    ~Close() { gro_close(); }
  } close;
  if (gro_select_colour_table(1) != 1) return positions;
  const int32_t full = gro_max_intensity();
  std::vector<GRO_ColourPair> pairs(static_cast<std::size_t>(std::max<int32_t>(gro_inks_used(), 0)) + 64);
  int next = 0;
  for (int32_t colour = 0; colour <= 65535; ++colour) {
    const int32_t n = gro_get_colour_def(colour, pairs.data());
    if (n < 0) break;
    positions.push_back(n == 1 && pairs[0].intensity == full ? next++ : -1);
  }
  return positions;
}

// The colour table of a placed file in a scope of its own (popped, with the table, when the
// placement is done): each colour of the file that is an ink entry holds the document ink that
// the file's ink maps to, left empty for a technical ink while technical inks are not printed.
// The colours are the file's own positions for a native file whose colour table can be read
// (positions are a native file's); otherwise colour 0 is empty and colour i + 1 holds ink i.
// Made only when asked for (always) or when the map says otherwise than the file: the map
// differs from the file's inks, or a technical ink is left out. A native file whose ink entries
// are not as many as the link's inks gets no table, with a warning.
class TLinkInkTable {
 public:
  TLinkInkTable(OBJ* xo, bool always, bool native = false) {
    XLIB* x = XLIB_of(xo);
    if (x->ink_count <= 0 || !x->db_map) return;
    const bool technical = IO_get_print_technical() != 0;
    bool needed = always || XLIB_ink_map_differs(xo);
    for (int i = 0; i < x->ink_count && !needed; ++i)
      needed = !technical && x->db_map[i] && INK_is_technical(x->db_map[i]);
    if (!needed) return;
    std::vector<int> positions = native ? FileInkPositions(x->path) : std::vector<int>{};
    if (positions.empty()) {
      positions.push_back(-1);
      for (int i = 0; i < x->ink_count; ++i) positions.push_back(i);
    } else if (std::count_if(positions.begin(), positions.end(), [](int k) { return k >= 0; }) != x->ink_count) {
      QX_MessageWarning("WARNING-INKMAP DOES NOT MATCH INKTABLE %s", x->path);
      return;
    }
    grs_push_scope();
    fPushed = true;
    fTable = grs_begin_colour_tables();
    for (std::size_t p = 0; p < positions.size(); ++p) {
      const int i = positions[p];
      INK* ink = i >= 0 ? x->db_map[i] : nullptr;
      if (!ink || (!technical && INK_is_technical(ink))) continue;
      GRO_colour_entry(static_cast<int>(p), grs_ink_registered(ink) ? grs_ink_index(ink) : GRS_register_ink_entry(ink));
    }
  }
  ~TLinkInkTable() {
    if (fPushed) grs_pop_scope(1);
  }
  TLinkInkTable(const TLinkInkTable&) = delete;
  TLinkInkTable& operator=(const TLinkInkTable&) = delete;
  int table() const { return fTable; }

 private:
  bool fPushed = false;
  int fTable = 0;
};

}  // namespace

int GRS_write_link_placement(OBJ* xo, const LWQ_TMatrix* transform) {
  if (!xo || !transform) return 0;
  XLIB* x = XLIB_of(xo);
  if (!x->path[0]) return 0;
  GRS_TPlacementSection section(*transform);
  const int32_t v = grs_to_units(x->z1), h = grs_to_units(x->z2);
  const int kind = x->file_kind;
  char mapped[kXLIB_PathSize];
  const std::string own = GRS_map_output_path(mapped, sizeof mapped, x->path) ? mapped : x->path;
  if (kind >= 2 && kind <= 5) {
    const int stream = grs_get_file_version();
    const int version = grs_get_version();
    std::string name = own;
    int page = x->page;
    int level = x->level;
    const int magnitude = level < 0 ? -level : level;
    auto convert = [&](const char* type) {
      char converted[kXLIB_PathSize];
      GRS_link_output_name(converted, sizeof converted, xo, version, stream);
      if (IO_is_conversion_current(converted, x->path, nullptr, type))
        GRO_list_refer(converted);
      else
        GRO_list_convert(converted, x->path, x->page);
      name = converted;
      page = 0;
    };
    bool converted = false;
    if (stream <= 5 && magnitude > 5) {
      char type[32];
      std::snprintf(type, sizeof type, "TOGRS%d", version);
      convert(type);
      level = level < 0 ? -5 : 5;
      converted = true;
    } else if (version < 400 && kind == 2 && XLIB_grs_version(xo) >= 400) {
      convert("TOGRS320");
      converted = true;
    }
    if (level < 0 || level > stream) {
      if (grs_gro_allowed()) {
        // Ripped beforehand into a drawing of its own, placed from its first page.
        std::string base = NameOf(x->path);
        char tail[32];
        if (x->page <= 0 || x->page_count < 2)
          std::snprintf(tail, sizeof tail, ".gro");
        else
          std::snprintf(tail, sizeof tail, "_%03d.gro", x->page);
        const std::string ripped = UniqueInFolder(OutputFolder(), base + tail);
        GRO_list_convert(ripped.c_str(), x->path, x->page);
        name = ripped;
        page = 0;
        converted = true;
      } else {
        grs_clear_rippable();
      }
    }
    if (!converted) GRO_list_refer(name.c_str());
    const TLinkInkTable inks(xo, false, true);
    grs_place_gro_file(name.c_str(), v, h, 1.0f, 0, page, 0, inks.table());
    return 0;
  }
  switch (kind) {
    case 6:
      GRO_list_refer(own.c_str());
      gro_place_img(own.c_str(), 0, v, h, 1.0f, 0);
      return 1;
    case 7:
      GRO_list_refer(own.c_str());
      gro_place_pix(own.c_str(), 0, v, h, 1.0f, 0, x->copydot ? 2 : 0, 0);
      return 0;
    case 8:
      gro_tracef(1, "groout for ct as external lib not yet implemented\n");
      return 0;
    case 17: {
      // The drawing places the PDF's converted copy at every format version.
      char converted[kXLIB_PathSize];
      if (!GRS_map_output_path(converted, sizeof converted, x->path))
        std::snprintf(converted, sizeof converted, "%s", own.c_str());
      const TLinkInkTable inks(xo, true);
      grs_place_gro_file(converted, v, h, 1.0f, 0, x->page, 0, inks.table());
      return 0;
    }
    default:
      return 0;
  }
}

void REFOBJ_write_gro(OBJ* o, ATTR* a, int image) {
  if (!o || !OBJ_is_refobj(o) || !a) return;
  REFOBJ* r = REFOBJ_of(o);
  OBJ* def = r->definition;
  if (!def || !OBJ_is_libdef(def)) return;
  PAINTREF* ref = ATTR_get_paint_ref(a);
  auto colour = [&] {
    if (ref && ref->paint) grs_write_colour_of(ref->paint);
  };
  if (LIBDEF_is_external(def)) {
    // A linked file is placed by its fill alone.
    if (!ATTR_is_fillpaint(a)) return;
    OBJ* xo = XLIBDEF_xlib(def);
    if (!xo) return;
    colour();
    gro_pathmode(XLIB_of(xo)->file_kind == 6 ? 0 : -1);
    if (GRS_write_link_placement(xo, &r->matrix)) gro_fill();
    return;
  }
  OBJ* contents = LIBDEF_of(def)->contents;
  if (!contents || !OBJ_is_cntobj(contents)) {
    gro_tracef(1, "general ilib not yet implemented\n");
    return;
  }
  if (image <= 0 && grs_image_registered(def)) image = grs_image_index(def);
  if (image <= 0) {
    // No contour image of the definition in this file: its contours, transformed, in place.
    if (!ATTR_is_fillpaint(a)) return;
    OBJ* copy = OBJ_copy(contents);
    if (!copy) return;
    struct Drop {
      OBJ* o;
      ~Drop() { OBJ_delete(&o); }
    } drop{copy};
    OBJ_transform(copy, &r->matrix);
    colour();
    gro_pathmode(-1);
    GRO_begin_contour();
    const int written = GRO_output_contours(copy, 0);
    GRO_end_contour();
    if (written) gro_fill();
    return;
  }
  const double m[6] = {r->matrix.tx, r->matrix.ty, r->matrix.a, r->matrix.b, r->matrix.c, r->matrix.d};
  if (ATTR_is_fillpaint(a)) {
    // A pattern fill is framed by its start and end records.
    OBJ* pattern = GRS_attribute_pattern(a);
    if (pattern) PAT_gro_begin(pattern, o);
    gro_pathmode(-1);
    colour();
    grs_place_image_matrix(image, m, 1);
    gro_fill();
    if (pattern) PAT_gro_end(pattern);
  } else if (ATTR_is_fillmask(a)) {
    gro_pathmode(-1);
    grs_place_image_matrix(image, m, 1);
    grs_begin_clip();
  } else if (ATTR_is_strokepaint(a)) {
    const STROKE* s = STROKEPAINT_get_stroke(a);
    gro_pathmode(-1);
    colour();
    GRS_write_gro_stroke_style(s);
    grs_place_image_matrix(image, m, 1);
    GRS_write_pen_stroke(s);
  }
}

// The forms of the document, for the walks that look at every object the file holds.
OBJ* GRS_form_container(OBJ* doc) { return doc ? DOC_of(doc)->containers[kFormContainer] : nullptr; }

// The old-format compatibility check and the spot-mask fix-up on load.
#include "tools/oldformat.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "ZADaduBase/LWQGeometry.h"
#include "geometry/rlbuffer.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/ink.h"
#include "model/ptra.h"
#include "model/inkdb.h"
#include "model/klist.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "model/quor_docobj.h"
#include "reuse/rdb.h"
#include "tools/attrtools.h"
#include "tools/cocosfm.h"
#include "tools/ctlist.h"
#include "tools/objgroup.h"
#include "tools/objtools.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

// Both maps are keyed by the document pointer and filled by the setters below.
// DOC_fix_spot_masks_on_load reads them and converts nothing for a document that has no header
// entry.
std::map<const OBJ*, DOC_FILE_HEADER> gHeaders;
std::map<const OBJ*, std::string> gCreators;
DOC_FLATTEN_FN gFlatten = nullptr;

constexpr double kZeroTint = 0.0001;

// Compares the text from the last dot with the extension, ignoring case: "a.b.LP" matches ".lp". A
// null name or one without a dot does not match.
bool Lower(const char* name, const char* extension) {
  const char* dot = name ? std::strrchr(name, '.') : nullptr;
  return dot && strcasecmp(dot, extension) == 0;
}

// Step 1: a definition the old format cannot hold.
bool DefinitionFails(OBJ* d) {
  if (OBJ_is_ctdef(d)) {
    const int kind = CTDEF_of(d)->storage_kind;
    if (kind == 6) return true;
    if (kind == 7 && !Lower(CTDEF_of(d)->file_name, ".lp")) return true;
    return false;
  }
  if (OBJ_is_patdef(d)) {
    // A kind 8 pattern with no contents, or with contents of another type, passes here;
    // AttributeFails is stricter and rejects kind 8 whatever it contains.
    OBJ* contents = PATDEF_get_contents(d);
    return PATDEF_of(d)->kind == 8 && contents && (OBJ_is_cntobj(contents) || OBJ_is_ctobj(contents));
  }
  return false;
}

bool DefinitionsFail(OBJ* o) {
  if (DefinitionFails(o)) return true;
  // The walk ends at a definition: what lies inside a CT or pattern definition is judged by
  // DefinitionFails alone, not searched for further definitions.
  if (OBJ_is_ctdef(o) || OBJ_is_patdef(o)) return false;
  for (OBJ* c = o->first_child; c; c = c->next)
    if (DefinitionsFail(c)) return true;
  return false;
}

// A SOLID paint that gives some ink a tint of 0.0001 or less.
bool HasZeroTint(PAINT* p) {
  if (!p || !PAI_is_solid(p)) return false;
  // One entry at or below the limit is enough; missing entries are skipped, and a null or
  // non-solid paint has answered false before this.
  for (int i = 0; i < SOLID_ink_count(p); ++i)
    if (const SOLID_ENTRY* e = SOLID_entry(p, i); e && e->tint <= kZeroTint) return true;
  return false;
}

bool IsSimilarity(const VIG* v) {
  // The geometry's 2 x 2 part: the edges from the first point.
  const double a = v->p[1].x - v->p[0].x, b = v->p[1].y - v->p[0].y;
  // With edges (a, b) and (c, d), the map is a similarity when the second edge is the first turned
  // by a right angle at equal length. Edges (2, 0) and (0, 2) pass, (2, 0) and (0, -2) pass as the
  // mirrored case, and (2, 0) and (0, 3) fail.
  const double c = v->p[2].x - v->p[0].x, d = v->p[2].y - v->p[0].y;
  // The tolerance grows with the coordinates, and the added 1 keeps it above zero for tiny or
  // degenerate geometry: edges (2, 0) and (0, 2) give 5e-9.
  const double eps = 1e-9 * (std::abs(a) + std::abs(b) + std::abs(c) + std::abs(d) + 1);
  auto same = [eps](double x, double y) { return std::abs(x - y) <= eps; };
  return (same(d, a) && same(c, -b)) || (same(d, -a) && same(c, b));
}

// The null test must stay first, since DefinitionFails reads through the pointer. A definition
// outside the document fails even if its kind could be written.
bool CtDefinitionFails(OBJ* def, OBJ* doc) { return !def || !CTDEF_is_in_document(def, doc) || DefinitionFails(def); }

// Steps 2.4 to 2.8 for one attribute of an object (in_ct: the object is a CT object).
bool AttributeFails(ATTR* a, OBJ* doc, bool in_ct) {
  PAINTREF* r = ATTR_get_paint_ref(a);
  if (r) {
    const int blend = static_cast<int>(r->flags & PAINTREF_BLEND_MASK);
    const bool overprint = (r->flags & PAINTREF_OVERPRINT) != 0;
    const int code = PMODE_from_blend(blend, overprint ? 1 : 0);
    // The attribute's vignettes: the geometric one and that of its alpha vignette.
    const ALFVIG* av = static_cast<const ALFVIG*>(r->alpha_vignette);
    const VIG* vignettes[2] = {static_cast<const VIG*>(r->vignette), av ? av->vignette : nullptr};
    // A transparent attribute may use mode codes 0 and 4 only and may have no type 22 vignette in
    // either slot; an opaque one may also use 6 and 7, and type 22 does not fail it here.
    if (ATTR_is_transparent(a)) {
      if (code != 0 && code != 4) return true;
      for (const VIG* v : vignettes)
        if (v && v->VigGeoType == 22) return true;
    } else if (code != 0 && code != 4 && code != 6 && code != 7) {
      return true;
    }
    for (const VIG* v : vignettes) {
      // These geometry rules hold for opaque and transparent attributes alike, and for the
      // vignette inside the alpha vignette as well as the direct one.
      if (v && v->VigGeoType == 8 && CtDefinitionFails(VIG_get_ct_definition(v), doc)) return true;
      if (v && (v->VigGeoType == 7 || v->VigGeoType == 9) && !IsSimilarity(v)) return true;
    }
    // The zero-tint rule concerns plain overprint, that is blend 0 with the overprint flag, and is
    // waived for CT objects.
    if (!in_ct && blend == 0 && overprint && r->paint && HasZeroTint(r->paint->paint)) return true;
  }
  // Stands outside the paint reference block, so the stroke and the definition slot are checked
  // even for an attribute without a paint reference.
  if (const STROKE* s = static_cast<const STROKE*>(ATTR_get_stroke(a)); s && s->matrix) {
    const LWQ_TMatrix m{s->matrix[0], s->matrix[1], s->matrix[2], s->matrix[3], s->matrix[4], s->matrix[5]};
    if (!LWQ_MatrixClassify(&m, 1, 0, 2)) return true;
  }
  // The attribute's definition slot holds its definition.
  void** slot = static_cast<void**>(ATTR_get_definition_ref(a));
  if (OBJ* def = slot ? static_cast<OBJ*>(*slot) : nullptr; def && OBJ_is_patdef(def) && PATDEF_of(def)->kind == 8)
    return true;
  return false;
}

// The old format's paint-mode code of a paint reference.
int ModeCode(const PAINTREF* r) {
  // A missing reference counts as code 0, which the mode tests accept.
  if (!r) return 0;
  return PMODE_from_blend(static_cast<int>(r->flags & PAINTREF_BLEND_MASK), (r->flags & PAINTREF_OVERPRINT) ? 1 : 0);
}

// The text rule for one attribute of a text: the attribute's own finding (transparent, or an
// overprint that gives some ink a zero tint), then the text's runs of paint and paint-mode
// code (null and -1: the attribute's own), each run looked at once. A text whose runs are all
// the attribute's own passes.
bool TextAttributeFails(OBJ* text, ATTR* a) {
  PAINTREF* r = ATTR_get_paint_ref(a);
  if (!r) return false;
  const bool transparent = ATTR_is_transparent(a) != 0;
  const bool overprint = (r->flags & PAINTREF_BLEND_MASK) == 0 && (r->flags & PAINTREF_OVERPRINT);
  // The attribute's own finding is only remembered here. It counts once some run departs from the
  // attribute, which is not known until the loop has ended.
  const bool first = transparent || (overprint && r->paint && HasZeroTint(r->paint->paint));
  bool looked = false, own = true, failed = false;
  PAINT_HANDLE* last_paint = nullptr;
  int last_code = -1;
  const int n = CTXT_item_count(text);
  for (int i = 0; i < n; ++i) {
    const TXT_ITEM* item = CTXT_item(text, i);
    if (!item) continue;
    PAINT_HANDLE* paint = item->paint;
    const int code = item->blend;
    // Only neighbouring runs are merged: the sequence A, A, B, A is looked at three times. The
    // looked flag is needed because the starting values, null and -1, are also those of a run that
    // uses the attribute's own paint and mode.
    if (looked && paint == last_paint && code == last_code) continue;
    // A first item that uses the attribute's own paint and mode is passed over without becoming
    // the last run seen.
    if (!looked && i == 0 && !paint && code == -1) continue;
    looked = true;
    last_paint = paint;
    last_code = code;
    if (paint || code != -1) own = false;
    // Paint and mode fall back separately: a run with its own paint and code -1 is tested with
    // that paint and the attribute's mode.
    const int c = code == -1 ? ModeCode(r) : code;
    PAINT* p = paint ? paint->paint : (r->paint ? r->paint->paint : nullptr);
    // For code 6 or 7 the result depends on the attribute: an opaque one passes this line, a
    // transparent one fails. Codes 0 and 4 pass for both.
    if (c != 0 && c != 4 && (transparent || (c != 6 && c != 7))) failed = true;
    if (c == 6 && HasZeroTint(p)) failed = true;
    if (p && PAI_is_vignette(p)) failed = true;
  }
  // When no run overrides anything, the findings are dropped, including the attribute's own, and
  // the text passes.
  if (own) return false;
  return first || failed;
}

// Declared ahead because the two functions call each other: OneObjectFails follows a reference
// object to its target and needs the whole subtree test for it.
bool ObjectFails(OBJ* o, OBJ* doc, int depth);

bool OneObjectFails(OBJ* o, OBJ* doc, int depth) {
  // Texts are settled entirely in this branch, so the group, CT and general attribute rules below
  // do not apply to them.
  if (OBJ_is_textobj(o)) {
    // A text without a first character has nothing the old format writes.
    TXT_ITEM first{};
    if (!TXE_text_value(o, 0, &first)) return true;
    if (OBJ_accepts_attributes(o))
      for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
        if (TextAttributeFails(o, a)) return true;
    return false;
  }
  const bool ct = OBJ_is_ctobj(o);
  if (ct) {
    OBJ* def = CTOBJ_of(o)->definition;
    if (CtDefinitionFails(def, doc)) return true;
    // Both flag bits must be set for the fill to matter. The fill then fails as blend 0 with
    // overprint or as blend 2 without it; other combinations are left to AttributeFails.
    if (def && (CTDEF_of(def)->flags & 0x1) && (CTDEF_of(def)->flags & 0x8)) {
      if (ATTR* fill = OBJ_get_fillpaint(o)) {
        const PAINTREF* r = ATTR_get_paint_ref(fill);
        const int blend = r ? static_cast<int>(r->flags & PAINTREF_BLEND_MASK) : 0;
        const bool overprint = r && (r->flags & PAINTREF_OVERPRINT);
        if ((blend == 0 && overprint) || (blend == 2 && !overprint)) return true;
      }
    }
  }
  if (o->group && OBJ_group_ref_matters(o)) {
    const PAINTREF* g = o->group;
    // The group passes only at full opacity, without an alpha vignette, with the low flag byte
    // zero and with bits 0x400 and 0x800 clear; an opacity of 0.99 already fails.
    if (g->opacity < 1.0f || g->alpha_vignette || (g->flags & 0xFF) || (g->flags & 0x400) || (g->flags & 0x800))
      return true;
  }
  if (OBJ_accepts_attributes(o))
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
      if (AttributeFails(a, doc, ct)) return true;
  if (OBJ_is_refobj(o)) {
    OBJ* target = OBJ_resolve(o);
    // The depth grows only here, so it counts references followed and not tree nesting. The
    // comparison with the object itself stops a reference that resolves to its own object.
    if (target && target != o && ObjectFails(target, doc, depth + 1)) return true;
  }
  return false;
}

bool ObjectFails(OBJ* o, OBJ* doc, int depth) {
  // Ends chains of references that lead back to themselves. Running past the limit is not a
  // finding: the branch counts as passing, as does a null object.
  if (!o || depth > 64) return false;
  if (OneObjectFails(o, doc, depth)) return true;
  if (OBJ_is_leaf(o)) return false;
  for (OBJ* c = o->first_child; c; c = c->next)
    if (ObjectFails(c, doc, depth)) return true;
  return false;
}

bool StartsWithCarto(const char* text) { return text && strncasecmp(text, "carto_vel", 9) == 0; }

// A library-content vignette (type 22) whose contents use a separation of a spot ink that
// has an ink book.
bool LibraryVignetteUsesBookSpots(const VIG* v) {
  if (!v || v->VigGeoType != 22 || !v->definition) return false;
  PTRA_ITER it;
  SEP_iter_used_by_object(&it, v->definition);
  void* record = nullptr;
  while (PTRA_iter_next(&it, &record)) {
    const INK* ink = SEP_first_ink(static_cast<SEP_RECORD*>(record));
    // An ink counts only if it is not one of the process inks and belongs to a book; records
    // without an ink are skipped, and the first match ends the search.
    if (ink && !INK_process_index(ink, 4) && ink->book) return true;
  }
  return false;
}

bool RefUsesBookSpots(const PAINTREF* r) {
  if (!r) return false;
  if (LibraryVignetteUsesBookSpots(static_cast<const VIG*>(r->vignette))) return true;
  const ALFVIG* av = static_cast<const ALFVIG*>(r->alpha_vignette);
  // The alpha vignette wraps a vignette of its own, which goes through the same test as the direct
  // one.
  return av && LibraryVignetteUsesBookSpots(av->vignette);
}

bool UsesLibrarySpots(OBJ* o) {
  if (RefUsesBookSpots(o->group)) return true;
  if (OBJ_accepts_attributes(o))
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
      if (RefUsesBookSpots(ATTR_get_paint_ref(a))) return true;
  if (OBJ_is_leaf(o)) return false;
  for (OBJ* c = o->first_child; c; c = c->next)
    if (UsesLibrarySpots(c)) return true;
  return false;
}

}  // namespace

int GRS_old_format_compatible() {
  // Without a current document there is nothing to reject, so the answer is 1. The definition
  // lists are checked before the page trees.
  OBJ* doc = KRN_current_document();
  if (!doc) return 1;
  for (int i = 0; i < 4; ++i)
    if (OBJ* list = DOC_of(doc)->containers[i]; list && DefinitionsFail(list)) return 0;
  for (OBJ* page = doc->first_child; page; page = page->next)
    if (ObjectFails(page, doc, 0)) return 0;
  return 1;
}

void DOC_set_file_header(OBJ* doc, const DOC_FILE_HEADER* header) {
  if (!doc) return;
  // The header is copied, so the caller's structure need not outlive the call; a null header
  // removes the entry.
  if (header)
    gHeaders[doc] = *header;
  else
    gHeaders.erase(doc);
}

void DOC_set_creator(OBJ* doc, const char* creator) {
  if (!doc) return;
  if (creator && *creator)
    gCreators[doc] = creator;
  else
    gCreators.erase(doc);
}

void DOC_set_spot_mask_flattener(DOC_FLATTEN_FN flatten) { gFlatten = flatten; }

namespace {
int Flatten(OBJ* doc, int mode) { return gFlatten ? gFlatten(doc, mode) : DOC_flatten_spot_alpha_masks(doc, mode); }
}  // namespace

int DOC_is_customer_mode() {
  const char* v = nullptr;
  // The setting can only switch the mode on: with any value other than 1 the inks below still
  // decide.
  if (cfg_get("USER SETUP", "cartovelmode", &v) && v && std::strtol(v, nullptr, 10) == 1) return 1;
  KLIST_ITER it;
  INKDB_iter_inks(&it);
  void* p = nullptr;
  static const char* const kNames[] = {"P0097", "P0083", "P0053", "P0014"};
  while (KLIST_iter_next(&it, &p)) {
    const INK* ink = static_cast<const INK*>(p);
    for (const char* n : kNames)
      if (strcasecmp(ink->name, n) == 0) return 1;
    // An ink with a book is judged by the book's name, one without by its own book text. Only the
    // first nine characters are compared, so "Carto_Vel 3" matches.
    if (ink->book ? StartsWithCarto(ink->book->name) : StartsWithCarto(ink->book_text)) return 1;
  }
  return 0;
}

int DOC_uses_library_spot_content(OBJ* doc) {
  if (!doc) return 0;
  for (OBJ* page = doc->first_child; page; page = page->next)
    if (UsesLibrarySpots(page)) return 1;
  if (OBJ* second = DOC_of(doc)->containers[1]; second && UsesLibrarySpots(second)) return 1;
  return 0;
}

int DOC_fix_spot_masks_on_load(OBJ* doc) {
  const auto h = gHeaders.find(doc);
  if (!doc || h == gHeaders.end() || !h->second.valid) return 0;
  // Documents of other producers are left alone.
  if (const auto c = gCreators.find(doc); c != gCreators.end() && c->second.find("Vorn") == std::string::npos) return 0;
  // Version 9 and lower flattens at once with mode 2. Versions 10 and 11, and 12 without the
  // extension flag, go on to the tests below; 12 with the flag and 13 upwards are left as they
  // are.
  const int version = h->second.version;
  if (version < 10) return Flatten(doc, 2);
  if ((version == 12 && h->second.extension) || version > 12) return 0;
  // In customer mode, or without book spots in library contents, the function returns before any
  // ink or setting is touched.
  if (DOC_is_customer_mode() || !DOC_uses_library_spot_content(doc)) return 0;
  // Spot inks of books lose their CMYK recipe while the masks flatten without CMYK
  // simulation; then every ink's recipe is computed again.
  KLIST_ITER it;
  void* p = nullptr;
  INKDB_iter_inks(&it);
  while (KLIST_iter_next(&it, &p)) {
    INK* ink = static_cast<INK*>(p);
    // Has to happen before the flattening; the recipes are requested again in restore, once the
    // flattening has ended.
    if (ink->book && (ink->colour_flags & 0x2)) ink->colour_flags &= ~0x2u;
  }
  // The setting and the recipes come back also when a kernel error passes.
  const int previous = COCOSFM_set_disallow_cmyk_simulation(1);
  // Puts the setting back before asking for the recipes, so they are computed under the caller's
  // setting. The iterator is shared with the loop above and is therefore started anew.
  auto restore = [&]() {
    COCOSFM_set_disallow_cmyk_simulation(previous);
    INKDB_iter_inks(&it);
    while (KLIST_iter_next(&it, &p)) INK_get_cmyk(static_cast<INK*>(p));
  };
  int result = 0;
  try {
    result = Flatten(doc, 1);
  } catch (...) {
    // Restores before rethrowing, so the caller receives the error with the setting already put
    // back.
    restore();
    throw;
  }
  restore();
  return result;
}

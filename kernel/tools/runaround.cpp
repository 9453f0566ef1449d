// Runaround affected objects.
#include "tools/runaround.h"

#include <vector>

#include "containers/sgenlist.h"
#include "geometry/rlbuffer.h"
#include "model/object.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "tools/objtools.h"

namespace {

// Works out which kind 0 text objects the runarounds within one object reach. RA_affected gathers
// those runarounds through RA_collect, climbs to the nearest ancestor that holds text, and tests
// each runaround against the texts found there. The list of runarounds is only a working list,
// freed before returning; the result is a separate list that holds each text once.
bool IsText(OBJ* o) { return TXE_is_text_engine_object(o) != 0; }

// The text's box through the text engine; false when it has none.
bool TextBox(OBJ* o, LWQ_FBox* box) {
  // The engine fills xmin, ymin, xmax, ymax, while LWQ_FBox takes both x values first, so the
  // middle two change places.
  float b[4];
  if (!TXE_bounds(o, b)) return false;
  *box = LWQ_FBox{b[0], b[2], b[1], b[3]};
  return true;
}

bool HasText(OBJ* o) {
  if (IsText(o)) return true;
  if (OBJ_is_leaf(o)) return false;
  for (OBJ* c = o->first_child; c; c = c->next)
    if (HasText(c)) return true;
  return false;
}

void CollectText(OBJ* o, std::vector<OBJ*>* out) {
  if (IsText(o)) {
    out->push_back(o);
    return;
  }
  if (OBJ_is_leaf(o)) return;
  for (OBJ* c = o->first_child; c; c = c->next) CollectText(c, out);
}

bool Intersects(const LWQ_FBox& a, const LWQ_FBox& b) {
  // Boxes that only share an edge count as intersecting.
  return a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}

}  // namespace

int RA_collect(OBJ* o, SGL** list, OBJ* excluded) {
  if (!o) return 0;
  // The excluded object is not collected itself, but the walk goes on into it, so runarounds below
  // it can still be.
  if (o != excluded && OBJ_get_runaround(o)) {
    if (!*list) *list = SGL_new_ptrlist();
    SGL_add_ptr(*list, o);
    return kRA_Runaround;
  }
  if (IsText(o)) return kRA_Text;
  if (OBJ_is_leaf(o) || OBJ_get_attributes(o)) return 0;
  int result = 0;
  for (OBJ* c = o->first_child; c; c = c->next) result |= RA_collect(c, list, excluded);
  // A group with one text child and one runaround child gives 1 | 2 = 3 and reports 1, although
  // the runaround stays in the list.
  return result == 3 ? kRA_Text : result;
}

SGL* RA_affected(OBJ* o) {
  if (!o) return nullptr;
  if (OBJ_is_leaf(o) && !OBJ_get_attributes(o) && o->parent) o = o->parent;
  SGL* runarounds = nullptr;
  if (RA_collect(o, &runarounds, nullptr) != kRA_Runaround) {
    SGL_free_ptrlist(&runarounds);
    return nullptr;
  }
  // The scope: the first ancestor whose subtree holds text-engine objects, never past a layer.
  OBJ* scope = nullptr;
  for (OBJ* a = o->parent; a; a = a->parent) {
    if (HasText(a)) {
      scope = a;
      break;
    }
    // Tested after HasText, so a layer can itself be the scope.
    if (OBJ_is_layer(a)) break;
  }
  SGL* result = nullptr;
  if (scope) {
    std::vector<OBJ*> texts;
    CollectText(scope, &texts);
    std::vector<OBJ*> affected;
    SGL_iterator it;
    SGL_iter_first(&it, runarounds);
    void* p = nullptr;
    while (SGL_next_ptr(&it, &p)) {
      OBJ* r = static_cast<OBJ*>(p);
      const RUNAROUND* ra = reinterpret_cast<const RUNAROUND*>(OBJ_get_runaround(r));
      LWQ_FBox box;
      BOX_get_bbox(&box, r);
      const bool near = ra->Type == 2;
      if (near) {
        // With a distance of 10, a box from x 100 to 200 becomes 90 to 210, and a text starting at
        // 205 is reached.
        const float d = static_cast<float>(ra->Distance);
        box = LWQ_FBox{box.xmin - d, box.xmax + d, box.ymin - d, box.ymax + d};
      }
      for (OBJ* t : texts) {
        if (t == r || TXE_kind(t) != 0) continue;
        LWQ_FBox textBox;
        if (ra->Type != 1 && !(near && TextBox(t, &textBox) && Intersects(textBox, box))) continue;
        bool seen = false;
        for (OBJ* x : affected) seen = seen || x == t;
        if (!seen) affected.push_back(t);
      }
    }
    if (!affected.empty()) {
      result = SGL_new_ptrlist();
      for (OBJ* t : affected) SGL_add_ptr(result, t);
    }
  }
  SGL_free_ptrlist(&runarounds);
  return result;
}

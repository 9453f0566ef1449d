// Arrow objects: a record of two parameters and a setting over child point objects.
#include "model/arrowobj.h"

#include <cstdio>

#include "containers/kheap.h"
#include "model/attr.h"
#include "model/smallobj.h"
#include "model/superclass.h"

namespace {

OBJ_GCLASS* gArrowClass = nullptr;

ARROWOBJ* Of(OBJ* o) { return reinterpret_cast<ARROWOBJ*>(o); }

OBJ* ArrowShell(OBJ* o) {
  OBJ* c = ARROW_new();
  const ARROWOBJ* a = Of(o);
  ARROWOBJ* b = Of(c);
  b->parameters[0] = a->parameters[0];
  b->parameters[1] = a->parameters[1];
  b->setting = a->setting;
  b->has_parameters = a->has_parameters;
  return c;
}
void ArrowFree(OBJ** o) {
  KRN_free(*o, sizeof(ARROWOBJ));
  *o = nullptr;
}
int ArrowAccepts(OBJ*, ATTR* a) { return ATTR_is_fillpaint(a) || ATTR_is_strokepaint(a); }
int ArrowSize(OBJ*) { return static_cast<int>(sizeof(ARROWOBJ)); }
void ArrowPrint(OBJ* o, int depth) { OBJ_print_header(o, "ARROW", depth); }
void ArrowDescribe(OBJ*, int, char* text) { std::sprintf(text, "Arrow"); }

}  // namespace

OBJ_GCLASS* ARROW_init_class() {
  if (gArrowClass) return gArrowClass;
  OBJ_GCLASS* c = CLS_new_object_class();
  c->caches_boxes = 1;
  c->is_leaf = 0;
  c->instance_size = sizeof(ARROWOBJ);
  c->copy_shell = &ArrowShell;
  c->free = &ArrowFree;
  c->accepts_attribute = &ArrowAccepts;
  c->size = &ArrowSize;
  c->print = &ArrowPrint;
  c->describe = &ArrowDescribe;
  gArrowClass = c;
  return c;
}

OBJ* ARROW_new() {
  OBJ* o = OBJ_new(ARROW_init_class());
  o->flags |= OBJ_ACTIVE;
  return o;
}

int OBJ_is_arrow(const void* r) {
  return r && gArrowClass && KREC_class(r) == reinterpret_cast<OBJ_CLASS*>(gArrowClass);
}

void ARROW_set_parameters(OBJ* arrow, double first, double second, int setting) {
  ARROWOBJ* a = Of(arrow);
  a->parameters[0] = first;
  a->parameters[1] = second;
  a->setting = setting;
  a->has_parameters = 1;
}

int ARROW_get_parameters(OBJ* arrow, double* first, double* second, int* setting) {
  const ARROWOBJ* a = Of(arrow);
  if (!a->has_parameters) return 0;
  if (first) *first = a->parameters[0];
  if (second) *second = a->parameters[1];
  if (setting) *setting = a->setting;
  return 1;
}

void ARROW_add_point(OBJ* arrow, double x, double y) {
  OBJ_insert_last(arrow, QDO_new(LWQ_FPoint{static_cast<float>(x), static_cast<float>(y)}));
}

int ARROW_points(OBJ* arrow, double xy[6]) {
  int n = 0;
  for (OBJ* c = arrow->first_child; c && n < 3; c = c->next) {
    if (!OBJ_is_qdo(c)) continue;
    xy[2 * n] = reinterpret_cast<QDO*>(c)->point.x;
    xy[2 * n + 1] = reinterpret_cast<QDO*>(c)->point.y;
    ++n;
  }
  return n;
}

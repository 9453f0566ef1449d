// The page of the renderer benchmarks: the kernel's classes, a document with two spot inks
// beside the process inks and their separations, the renderer started, and a group of
// contour objects of the given points, each filled with a SOLID of one process ink in turn at
// 60 % (and stroked in black at the given width when it is positive).
#pragma once

#include <cstdint>
#include <vector>

#include "compositing/micm.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "tools/contour.h"
#include "tools/dcache.h"
#include "tools/objrender.h"
#include "tools/ptb.h"
#include "tools/render.h"
#include "tools/seprec.h"
#include "tools/solid.h"

struct BenchRenderPage {
  OBJ* doc = nullptr;
  OBJ* group = nullptr;
  std::vector<INK*> inks;
  BenchRenderPage(int contours, int points, LWQ_FPoint (*at)(int contour, int point), double strokeWidth) {
    KERNEL_setup_classes();
    INKDB_init();
    doc = DOC_new(1);
    DOC_of(doc)->ink_table = INKDB_table();
    KRN_set_current_document(doc);
    DOC_reset_paint_table(doc);
    for (const char* name : {"Spot A", "Spot B"}) INKDB_activate(INK_create(nullptr, name));
    INKDB_for_process_inks(nullptr);
    SEP_rebuild();
    for (const char* letter : {"C", "M", "Y", "K"}) inks.push_back(INKDB_process_ink(letter));
    MICM_reset();
    RENDER_init();
    RENDER_install_draw_operations();
    DCACHE_install();
    group = COMBI_new();
    for (int c = 0; c < contours; ++c) {
      OBJ* o = CNTOBJ_new();
      OBJ* k = CNT_new_vector(points);
      for (int i = 0; i < points; ++i) (i == 0 ? CNT_moveto : CNT_lineto)(k, at(c, i));
      CNT_close(k);
      CNTOBJ_add_contour(o, k);
      if (strokeWidth > 0) {
        ATTR* stroke = STROKEPAINT_new();
        PAINTREF_set_paint(ATTR_get_paint_ref(stroke), SOLID_new_handle(inks[3], 1.0));
        STROKE* s = STROKEPAINT_get_stroke(stroke);
        s->width = float(strokeWidth);
        s->cap = 2;
        s->join = 1;
        OBJ_append_attribute(o, stroke);
      }
      OBJ_append_attribute(o, FILLPAINT_new_with(SOLID_new_handle(inks[std::size_t(c % 4)], 0.6)));
      OBJ_insert_last(group, o);
    }
  }
};

// The renderer tests' fixture and builders: the kernel's classes, ink table and separations
// (process inks and one spot), the renderer started, and contour objects with fill and stroke
// attributes of SOLID paints. In an unnamed namespace like the kernel tests' other helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "compositing/micm.h"
#include "compositing/visu.h"
#include "kernel_test_util.h"
#include "model/attr.h"
#include "model/cntobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "tools/dcache.h"
#include "tools/objrender.h"
#include "tools/ptb.h"
#include "tools/render.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

// The kernel error a call raises (0 when it raises none), in either of its forms: kernel
// operations run in exception mode 0, where it arrives as the system exception.
template <typename F>
int RaisedBy(F f) {
  LWQ_PushExceptionMode(1);
  int code = 0;
  try {
    f();
  } catch (LWQ_EKernelError e) {
    code = e;
  } catch (const LWQ_TSystemException& e) {
    code = e.code;
  }
  LWQ_PopExceptionMode();
  return code;
}

class RenderTest : public KernelTest {
 public:
  void SetUp() override {
    KERNEL_setup_classes();
    INKDB_init();
    doc = DOC_new(1);
    DOC_of(doc)->ink_table = INKDB_table();
    KRN_set_current_document(doc);
    DOC_reset_paint_table(doc);
    spot = INK_create(nullptr, "Spot");
    INKDB_activate(spot);
    INKDB_for_process_inks(nullptr);
    SEP_rebuild();
    MICM_reset();
    RENDER_init();
    RENDER_install_draw_operations();
    DCACHE_install();
  }
  void TearDown() override {
    RENDER_reset_for_tests();
    MICM_reset();
    KRN_set_current_document(nullptr);
    DOC_delete(&doc);
    INKDB_exit();
    SEP_exit();
    PTB_exit_used();
    INK_reset_settings_for_tests();
  }

  static PAINT_HANDLE* Solid(INK* ink, double tint, double opacity = 1.0) {
    PAINT* p = SOLID_new();
    SOLID_add_ink(p, ink, tint);
    SOLID_of(p)->opacity = opacity;
    return PAI_handle_new(p);
  }
  static ATTR* Fill(OBJ* o, PAINT_HANDLE* h, std::uint32_t flags = 0) {
    ATTR* a = FILLPAINT_new_with(h);
    ATTR_get_paint_ref(a)->flags = flags;
    OBJ_append_attribute(o, a);
    return a;
  }
  static ATTR* Stroke(OBJ* o, PAINT_HANDLE* h, float width) {
    ATTR* a = STROKEPAINT_new();
    PAINTREF_set_paint(ATTR_get_paint_ref(a), h);
    STROKEPAINT_get_stroke(a)->width = width;
    OBJ_append_attribute(o, a);
    return a;
  }
  // A render of the object into an RGBA buffer of rows x columns at the given scale.
  static void RenderRgba(OBJ* o, VISU_BUFFER* b, double scale = 1.0) {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, scale, 0, 0, scale};
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    RENDER_set_paint_filter(1);
    RENDER_set_window_buffer(b);
    RENDER_object(o);
    RENDER_flush();
  }
  // A render of the object into a multi-ink buffer of the separations at the given scale.
  static void RenderPlates(OBJ* o, PBUF* b, double scale, int cacheLevel = -1) {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, scale, 0, 0, scale};
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(cacheLevel);
    RENDER_set_paint_filter(1);
    RENDER_set_composite_buffer(b, nullptr, 1);
    RENDER_object(o);
    RENDER_flush();
  }
  static std::uint32_t Pixel(const VISU_BUFFER* b, int r, int c) {
    return b->pixels[std::size_t(r - b->y0) * std::size_t(b->x1 - b->x0) + std::size_t(c - b->x0)];
  }

  OBJ* doc = nullptr;
  INK* spot = nullptr;
};

}  // namespace

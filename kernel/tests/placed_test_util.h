// Helpers shared by the tests of placed files: the inks, the fresh document and its current
// layer, the placing of a file, the writing of the document and of LP rasters. In an unnamed
// namespace like grs_test_util.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "document/grswrite.h"
#include "document/iooptions.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/layer.h"
#include "libgro/ctlp.h"
#include "libgro/grofio.h"
#include "model/cmbobj.h"
#include "model/refobj.h"
#include "model/xlib.h"
#include "model/pagobj.h"
#include "model/quor_docobj.h"
#include "open_kernel_test.h"

namespace {

// The process ink of that name ("Cyan"...), registered in the ink database.
inline INK* Process(const char* name) {
  char out[256];
  INKBOOK* b = INK_resolve_name(name, out, "process");
  INK* ink = INK_create(b, out);
  return INKDB_register(&ink);
}

// The current layer of the current document.
inline OBJ* Layer() { return PAGE_current_layer(DOC_get_current_page(KRN_current_document())); }

// A fresh current document of the given page size and margins, without the definitions no
// object places any more.
inline void Fresh(double h, double v, double margin = 0) {
  OBJ* doc = KRN_current_document();
  DOC_clear(doc);
  OBJ_delete(&DOC_of(doc)->containers[1]);
  DOC_set_page_size(doc, h, v);
  DOC_set_margins(doc, margin, margin, margin, margin);
  for (OBJ* p = doc->first_child; p; p = p->next) {
    PAGE_set_size(p, h, v);
    PAGE_set_margins(p, margin, margin, margin, margin);
  }
}

// Places the file's page in the current document at (tx, ty) through a library definition of
// its own; the placed file, and the placement when asked for.
inline OBJ* PlaceFile(const std::string& path, int page, double tx = 0, double ty = 0, OBJ** placement = nullptr) {
  OBJ* xlib = XLIB_new(path.c_str(), page);
  OBJ* def = XLIBDEF_new(xlib);
  OBJ*& defs = DOC_of(KRN_current_document())->containers[1];
  if (!defs) defs = COMBI_new();
  OBJ_insert_last(defs, def);
  LWQ_TMatrix m;
  m.tx = tx;
  m.ty = ty;
  OBJ* reference = REFOBJ_new(&m, def);
  OBJ_insert_last(Layer(), reference);
  if (placement) *placement = reference;
  return xlib;
}

// Writes the current document to path in the given format version ("QUOR_SAVE_ICON" icon when
// it is 0 or more); the writer's answer.
inline int Write(const std::string& path, int version = 500, int icon = -1) {
  GRS_reset_write_options();
  GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
  if (icon >= 0) IO_set_save_option("QUOR_SAVE_ICON", 0, &icon);
  return GRS_write_file(path.c_str(), nullptr);
}

// A bi-level LP file of the rows ('#' ink), 1 mm per pixel.
inline std::string WriteLp(const std::string& path, const std::vector<std::string>& rows) {
  const int columns = static_cast<int>(rows[0].size());
  EXPECT_EQ(ct_lp_openw(path.c_str(), columns, 1, 1, 0), 1);
  for (const auto& [key, value] :
       std::vector<std::pair<const char*, int32_t>>{{"GUPI", 254},
                                                    {"VSIZE", 10 * static_cast<int32_t>(rows.size())},
                                                    {"HSIZE", 10 * columns},
                                                    {"NROWS", static_cast<int32_t>(rows.size())},
                                                    {"NCOLS", columns}})
    gro_set_header_key(key, value);
  for (const std::string& r : rows) {
    std::vector<uint8_t> line(static_cast<size_t>((columns + 7) / 8), 0);
    for (int c = 0; c < columns; ++c)
      if (r[static_cast<size_t>(c)] == '#') line[static_cast<size_t>(c / 8)] |= static_cast<uint8_t>(0x80 >> (c % 8));
    EXPECT_EQ(ct_lp_write_line(line.data(), static_cast<int32_t>(line.size())), 0);
  }
  EXPECT_EQ(ct_lp_close(), 0);
  return path;
}

}  // namespace

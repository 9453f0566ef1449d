// External object references of the document builder.
#include "odlquorpdf_external.h"

#include <reuse/reuse_msg.h>
#include <reuse/reuse_text.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "document/iooptions.h"
#include "document/iotools.h"
#include "model/ink.h"
#include "model/libobj.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/xlib.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_utils.h"
#include "model/paint.h"
#include "tools/solid.h"

namespace {

// Turns a request to place a page of another file into a reference object in the kernel document.
// ObjectExternal checks the file against the document's own path and the job settings, then finds
// or creates a library definition for the file and page. InkMap matches the stream's colorant
// remap to the library's inks, and the reference gets its matrix and paint before it is inserted.
// The settings come from the values given to Start, or from the builder's options before that
// call.
bool Accepted(int kind, bool pdf) { return (kind >= 2 && kind <= 6) || kind == 17 || (kind == 19 && pdf); }

// A null definition and one without contents both give null, so callers test the result before
// reading pages, inks or origin.
XLIB* XlibOf(OBJ* def) {
  return def && LIBDEF_of(def)->contents ? reinterpret_cast<XLIB*>(LIBDEF_of(def)->contents) : nullptr;
}

// "/a/b.pdf" gives "b.pdf"; a path without a slash comes back whole and null gives an empty
// string.
std::string BaseName(const char* path) {
  std::string s = path ? path : "";
  const size_t slash = s.find_last_of('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

}  // namespace

void ODLQUORPDF_ExternalHandler::Start(bool keepExternal, bool trace, bool native, int32_t acceptPdf) {
  started_ = true;
  keepExternal_ = keepExternal;
  trace_ = trace;
  native_ = native;
  acceptPdf_ = acceptPdf;
}

bool ODLQUORPDF_ExternalHandler::Tracing() const {
  return started_ ? trace_ : (builder_.DebugMask() & kODLQUORPDF_XFILE) != 0;
}
bool ODLQUORPDF_ExternalHandler::KeepExternal() const {
  return started_ ? keepExternal_ : builder_.Options().keepExternal != 0;
}
bool ODLQUORPDF_ExternalHandler::Native() const { return started_ ? native_ : builder_.Options().noNative == 0; }
int32_t ODLQUORPDF_ExternalHandler::AcceptPdf() const { return started_ ? acceptPdf_ : builder_.Options().acceptPdf; }

void ODLQUORPDF_ExternalHandler::Trace(const char* format, ...) const {
  if (!Tracing()) return;
  va_list a;
  va_start(a, format);
  std::vprintf(format, a);
  va_end(a);
}

bool ODLQUORPDF_ExternalHandler::InkMap(const ColorantRemap* remap, INK* const* inks, int32_t e, bool native,
                                        std::vector<INK*>* map) const {
  // Pairs count up to the first 0 in either list, at most 4096; a null remap or list gives n = 0.
  int32_t n = 0;
  while (remap && remap->from && remap->to && remap->from[n] != 0 && remap->to[n] != 0 && n < 4096) ++n;
  map->assign(static_cast<size_t>(e > 0 ? e : 0), nullptr);
  if (native) {
    if (n > e) return false;
    int32_t j = 0;
    // Native mode goes by position: surplus library inks must be exactly the leading technical
    // ones. With e = 6 and n = 4, inks 0 and 1 must be technical, j ends at 2 and the pairs fill
    // entries 2 to 5. A third leading technical ink makes j 3, and 3 + 4 != 6 refuses the map.
    if (n < e)
      while (j < e && inks[j] && INK_is_technical(inks[j])) ++j;
    if (n + j != e) return false;
    for (int32_t i = 0; i < n; ++i) {
      // The from numbers are not compared here, they only count the pairs. A target ink named
      // "None" leaves its entry null, as the skipped technical inks are.
      INK* ink = builder_.ColorState().ColorantInk(remap->to[i]);
      (*map)[static_cast<size_t>(j + i)] =
          ink && std::string(ink->name) == "None" ? nullptr : builder_.ColorState().ColorantDocInk(remap->to[i]);
    }
    return true;
  }
  // Outside native mode the order is free: inks are matched by equality, and a from colorant that
  // has no ink or matches none is passed over. A library ink matched twice, or not at all, makes
  // the map invalid.
  std::vector<bool> matched(static_cast<size_t>(e), false);
  for (int32_t i = 0; i < n; ++i) {
    INK* from = builder_.ColorState().ColorantInk(remap->from[i]);
    for (int32_t k = 0; k < e; ++k) {
      if (!from || !inks[k] || !INK_equal(inks[k], from)) continue;
      if (matched[static_cast<size_t>(k)]) return false;
      matched[static_cast<size_t>(k)] = true;
      (*map)[static_cast<size_t>(k)] = builder_.ColorState().ColorantDocInk(remap->to[i]);
    }
  }
  for (bool m : matched)
    if (!m) return false;
  return true;
}

int32_t ODLQUORPDF_ExternalHandler::ObjectExternal(const char* name, int32_t logicalPage, int32_t physicalPage,
                                                   const ColorantRemap* remap) {
  OBJ* doc = KRN_current_document();
  if (!name || !*name || !doc) return 0;
  const int kind = IO_get_file_type(name);
  const char* own = DOC_of(doc)->file_path[0] ? DOC_of(doc)->file_path : nullptr;
  const std::string input = builder_.InputPath();
  if ((own && reuse_strcmp_nocase(own, name) == 0) ||
      (!input.empty() && reuse_strcmp_nocase(input.c_str(), name) == 0)) {
    // For these two kinds -1 drops the object altogether; for the others 0 lets the content follow
    // in the stream.
    if (kind == 17 || kind == 19) {
      ODL_Report(builder_.Environment(), "ODLQUORPDF", "odlquorpdf_external", __LINE__, 3, "RECREF",
                 "Recursive Reference");
      return -1;
    }
    return 0;
  }
  Trace("ObjectExternal %s page=%d\n", name, logicalPage);
  for (int32_t i = 0; remap && remap->from && remap->to && remap->from[i] && remap->to[i] && i < 4096; ++i)
    Trace("\t%d -> %d\n", remap->from[i], remap->to[i]);
  if (!KeepExternal()) {
    Trace("Refused because of KeepExternal=0\n");
    return 0;
  }
  // Accepted would refuse this case too; leaving here only keeps the unsupported-format line out
  // of the trace.
  if (kind == 19 && !AcceptPdf()) return 0;
  if (!Accepted(kind, AcceptPdf() != 0)) {
    Trace("Refused because of unsupported format\n");
    return 0;
  }
  OBJ* group = LIBDEF_document_container_made(doc);
  // A logical page from the physical one through the file's page table.
  if (logicalPage == 0) {
    OBJ* def = XLIBDEF_find_in(name, -1, -1, nullptr, group);
    const bool temporary = def == nullptr;
    if (!def) def = XLIBDEF_new(nullptr, name, 0);
    XLIB* x = XlibOf(def);
    if (x && x->page_numbers && physicalPage >= 1 && physicalPage <= x->page_count) {
      // Physical pages count from 1 and the table from 0, so physical page 3 reads
      // page_numbers[2].
      logicalPage = x->page_numbers[physicalPage - 1];
    } else {
      msg_printf("WARNING : INVALID PAGENUMBER\n");
      logicalPage = 0;
    }
    // A definition made only to read the page table was never inserted into the document, so it is
    // deleted here; one that was found stays.
    if (temporary && def) OBJ_delete(&def);
  }
  OBJ* def = XLIBDEF_find_in(name, logicalPage, -1, nullptr, group);
  // Marks a definition created by this call. Only such a one takes the ink map and is inserted
  // into the document further down.
  bool loaded = false;
  if (!def) {
    def = XLIBDEF_new(BaseName(name).c_str(), name, logicalPage);
    loaded = def != nullptr;
  }
  if (!def) return 0;
  XLIB* x = XlibOf(def);
  std::vector<INK*> map;
  bool mapped = false;
  // An invalid map is reported but does not stop the placement: the page goes in without
  // LIB_set_inkmap being called.
  if (remap && remap->from && remap->to && x && x->ink_count > 0) {
    mapped = InkMap(remap, x->file_inks, x->ink_count, Native(), &map);
    if (!mapped)
      ODL_Report(builder_.Environment(), "ODLQUORPDF", "odlquorpdf_external", __LINE__, 3, "INVINKMAP",
                 "Invalid Inkmap for %s\n", name);
  }
  // The first lookup named no inks, so the definition it found may carry a different map. If
  // loading the file again fails, that first definition is still used.
  if (mapped && !loaded) {
    // Another definition of the file, page and inks, or the file loaded again for this map.
    OBJ* same = XLIBDEF_find_in(name, logicalPage, x->ink_count, map.data(), group);
    if (!same) {
      same = XLIBDEF_new(BaseName(name).c_str(), name, logicalPage);
      loaded = same != nullptr;
    }
    if (same) def = same;
    x = XlibOf(def);
  }
  // A definition that was found may already serve other references, so its map is left alone.
  if (mapped && loaded) LIB_set_inkmap(def, map.data());
  // While the kernel reads a placed file (object mode 4) the library's document inks are the
  // load's substitutes of them.
  if (IO_get_obj_mode() == 4 && x && x->db_map)
    for (int32_t i = 0; i < x->ink_count; ++i)
      if (x->db_map[i]) x->db_map[i] = IO_map_ink(x->db_map[i]);
  if (Tracing()) OBJ_print(def, 0);
  if (loaded) LIBDEF_insert_for(def, doc);
  // The reference's matrix: the file's origin, millimetres to points at the page's scale, the
  // stream's transform (the file's y axis points down).
  double s = builder_.PreviewScale();
  if (s <= 0) s = 1;
  const double ox = x ? x->origin_x : 0, oy = x ? x->origin_y : 0;
  const auto device = [&](double mx, double my, double* dx, double* dy) {
    builder_.Transform(mx * 72 / 25.4 / s, my * 72 / 25.4 / s, dx, dy);
  };
  double d0x, d0y, d1x, d1y, d2x, d2y;
  // Three points fix the matrix: the file's origin, one millimetre along x and one along y.
  // Subtracting the first from the others removes the translation. With scale 1, no offset and an
  // identity transform, a is 72 / 25.4, about 2.835, and d is about -2.835.
  device(-ox, oy, &d0x, &d0y);
  device(1 - ox, oy, &d1x, &d1y);
  device(-ox, oy - 1, &d2x, &d2y);
  LWQ_TMatrix m;
  m.tx = d0x;
  m.ty = d0y;
  m.a = d1x - d0x;
  m.b = d1y - d0y;
  m.c = d2x - d0x;
  m.d = d2y - d0y;
  Trace("trafo %g %g %g %g %g %g\n", m.a, m.b, m.c, m.d, m.tx, m.ty);
  OBJ* reference = REFOBJ_new(&m, def);
  // A library is painted by the graphics state's fill paint; a form by an empty solid paint.
  if (!LIBDEF_is_form(def)) {
    builder_.PaintObject(reference);
  } else {
    ATTR* fill = FILLPAINT_new();
    reinterpret_cast<FILLPAINT*>(fill)->ref.paint = PAI_new_solid_handle();
    OBJ_set_attributes(reference, fill);
  }
  builder_.InsertObject(reference);
  return -1;
}

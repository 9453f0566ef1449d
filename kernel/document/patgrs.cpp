// Pattern definitions in native files: one PATDEF section (class 160) at the top level per
// definition of the document, registered under an object code that fill and stroke
// attributes name (field 258). Standard patterns carry their kind and two sizes, file patterns
// the name of their file; the placement matrix is a TRAFO from version 300 and a position
// (offsets, one scale, an angle) before. Object patterns whose cell is a contour object keep
// it as a contour image of the file (its header carries the cell size as VSIZE and HSIZE); a
// cell image that cannot be read ends the reading pass. A CT cell over an internal image keeps
// it as a CT image of the file (PATTERN_CT).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "ZADaduBase/LWQGeometry.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "document/ionames.h"
#include "ZADaduBase/LWQRaise.h"
#include "libgro/grodispatch.h"
#include "model/attr.h"
#include "tools/objtools.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "reuse/pfs.h"
#include "tools/contour.h"
#include "document/iooptions.h"
#include "libgro/gro_records.h"
#include "libgro/grofio.h"
#include "model/paintattr.h"
#include "reuse/qx_messages.h"
#include "model/object.h"
#include "model/patdef.h"
#include "model/quor_docobj.h"

namespace {

constexpr int kPatternClass = 160;
constexpr int kPatternContainer = 2;

int32_t Arg(int count, const int32_t* args, int i, int32_t absent) { return i < count ? args[i] : absent; }

OBJ* Innermost() {
  GRS_SECTION* s = GRS_section_stack();
  OBJ* o = s ? static_cast<OBJ*>(s->object) : nullptr;
  return o && OBJ_is_patdef(o) ? o : nullptr;
}

double Degrees(double d) {
  d = std::fmod(d, 360.0);
  return d < 0 ? d + 360.0 : d;
}

void Open(GRS_SECTION* s, int count, const int32_t* args) {
  s->word[0] = Arg(count, args, 0, 0);
  s->object = PATDEF_new();
}

int Name(int, const int32_t*) {
  if (OBJ* p = Innermost()) OBJ_set_name(p, GRS_current_string());
  return 1;
}

int Trafo(int count, const int32_t* args) {
  OBJ* p = Innermost();
  if (!p) return 1;
  double m[6];
  grs_matrix_from_units(count, args, m);
  PATDEF_of(p)->matrix = LWQ_TMatrix{m[0], m[1], m[2], m[3], m[4], m[5]};
  return 1;
}

int Position(int count, const int32_t* args) {
  OBJ* p = Innermost();
  if (!p) return 1;
  const double v = grs_from_units(Arg(count, args, 0, 0));
  const double h = grs_from_units(Arg(count, args, 1, 0));
  const double scale = Arg(count, args, 2, 10000) / 10000.0;
  const double angle = Degrees(Arg(count, args, 3, 0) / 10000.0);
  LWQ_TMatrix s, r, t, m;
  LWQ_MatrixScale(&s, scale, scale);
  LWQ_MatrixRotate(&r, angle * M_PI / 180.0);
  LWQ_MatrixTranslate(&t, h, v);
  LWQ_MatrixConcat(&m, &s, &r);
  LWQ_MatrixConcat(&m, &m, &t);
  PATDEF_of(p)->matrix = m;
  return 1;
}

int Flags(int count, const int32_t* args) {
  OBJ* p = Innermost();
  if (!p) return 1;
  const uint32_t a = static_cast<uint32_t>(Arg(count, args, 0, 0)) & 1;
  const uint32_t b = static_cast<uint32_t>(Arg(count, args, 1, 0)) & 3;
  const uint32_t c = static_cast<uint32_t>(Arg(count, args, 2, 0)) & 3;
  PATDEF* d = PATDEF_of(p);
  d->pattern_flags = (d->pattern_flags & ~0xF8u) | (a << 3) | (b << 4) | (c << 6);
  return 1;
}

int Standard(int count, const int32_t* args) {
  OBJ* p = Innermost();
  if (!p) return 1;
  const int kind = Arg(count, args, 0, 0);
  PATDEF* d = PATDEF_of(p);
  d->kind = kind >= 1 && kind <= 5 ? kind : 0;
  d->hstep = d->vstep = grs_from_units(Arg(count, args, 1, 0));
  d->line_width = grs_from_units(Arg(count, args, 2, 0));
  d->pattern_flags &= ~4u;
  return 1;
}

// PATTERN_CONTOURS: the cell is contour image `image`; cell size (vertical, horizontal).
int Contours(int count, const int32_t* args) {
  OBJ* p = Innermost();
  if (!p) return 1;
  OBJ* cell = count > 0 ? GRS_read_contour_image(args[0], 0) : nullptr;
  if (!cell) return 0;
  OBJ_append_attribute(cell, FILLPAINT_new());
  PATDEF_set_contents(p, cell, grs_from_units(Arg(count, args, 2, 0)), grs_from_units(Arg(count, args, 1, 0)));
  return 1;
}

// PATTERN_CT: the cell is a CT object placing, with the identity, a CT definition over internal
// image `image` of the file; cell size (vertical, horizontal). An image that cannot be read ends
// the reading pass.
int CtCell(int count, const int32_t* args) {
  OBJ* p = Innermost();
  if (!p) return 1;
  ICT_Image* image = count > 0 ? IMG_open_internal(args[0], 0) : nullptr;
  if (!image) return 0;
  OBJ* def = CTDEF_ref(CTDEF_new());
  CTDEF_set_image(def, image);
  const LWQ_TMatrix identity;
  OBJ* cell = CTOBJ_new(&identity, def);
  CTDEF_release(&def);
  OBJ_append_attribute(cell, FILLPAINT_new());
  PATDEF_set_contents(p, cell, grs_from_units(Arg(count, args, 2, 0)), grs_from_units(Arg(count, args, 1, 0)));
  return 1;
}

// The cell of an object pattern as a contour image of the file being written: its number, 0
// when it has no contours or the image cannot be made.
int WriteCell(OBJ* cell, double vsize, double hsize) {
  if (!cell || !OBJ_is_cntobj(cell) || CNTOBJ_contour_count(cell) <= 0) return 0;
  const int image = gro_create(nullptr, 0, 0, kGRO_DefaultBuffer, kGRO_Drawing);
  if (image <= 0) return 0;
  gro_set_header_key("IDENT", kGRO_IdentG1);
  gro_set_header_key("GUPI", grs_get_resolution());
  gro_set_header_key("VSIZE", grs_to_units(vsize));
  gro_set_header_key("HSIZE", grs_to_units(hsize));
  const int32_t one = 1;
  gro_attr(&one, 1);
  GRS_write_contours_here(cell, 0);
  return gro_close() == 0 ? image : 0;
}

int FileName(int count, const int32_t* args) {
  OBJ* p = Innermost();
  if (!p) return 1;
  // The current string, or with an argument the name of that entry of the file's image table.
  const char* given = count > 0 ? grs_string_at(1, args) : GRS_current_string();
  const std::string name = given ? given : "";
  if (name.empty()) return 1;
  // Searched as the path layer searches: as named, in the search folders, beside the folder of
  // the file being loaded.
  const char* folder = IO_get_load_folder();
  char where[kPFS_FoundPathMax] = "";
  const std::string found =
      PFS_search_file(where, name.c_str(), folder && *folder ? folder : ".") != kPFS_NotFound ? where : "";
  PATDEF* d = PATDEF_of(p);
  // After the user cancelled a search for a missing file in this load, a missing pattern file
  // ends the read.
  if (found.empty() && GRS_file_search_cancelled()) {
    errno = ENOENT;
    QX_MessageError("ERROR-FILE IO ERROR [%d] %s %s", ENOENT, name.c_str(), std::strerror(ENOENT));
    return 0;
  }
  // A missing file leaves the definition without it; the pattern keeps its name.
  const std::string& kept = found.empty() ? name : found;
  if (kept.size() >= sizeof d->file_path) return 1;
  std::memcpy(d->file_path, kept.c_str(), kept.size() + 1);
  d->pattern_flags |= 4u;
  // A file found gives its kind (6 an image, 7 a line-work raster) and the steps of its size;
  // its contents are read when first asked for.
  if (!found.empty()) PATDEF_detect_file_type(p);
  if (d->kind < 6 || d->kind > 7) d->kind = 6;
  return 1;
}

bool SameContours(OBJ* a, OBJ* b) {
  if (!a || !b || !OBJ_is_cntobj(a) || !OBJ_is_cntobj(b)) return false;
  if (CNTOBJ_contour_count(a) != CNTOBJ_contour_count(b)) return false;
  OBJ* x = a->first_child;
  OBJ* y = b->first_child;
  for (; x && y; x = x->next, y = y->next)
    if (!CNT_equal(x, y)) return false;
  return !x && !y;
}

OBJ* FindEqualCell(OBJ* p, OBJ* container) {
  PATDEF* d = PATDEF_of(p);
  for (OBJ* c = container ? container->first_child : nullptr; c; c = c->next) {
    if (c == p || !OBJ_is_patdef(c)) continue;
    PATDEF* e = PATDEF_of(c);
    if (e->kind != 8 || e->hstep != d->hstep || e->vstep != d->vstep) continue;
    if ((e->pattern_flags & 0xF8u) != (d->pattern_flags & 0xF8u) || !LWQ_MatrixEqual(&e->matrix, &d->matrix)) continue;
    if ((c->name == nullptr) != (p->name == nullptr) || (c->name && std::strcmp(c->name, p->name) != 0)) continue;
    if (SameContours(e->contents, d->contents)) return c;
  }
  return nullptr;
}

void Close(GRS_SECTION* s) {
  OBJ* p = static_cast<OBJ*>(s->object);
  s->object = nullptr;
  if (!p) return;
  OBJ* doc = KRN_current_document();
  if (!doc) {
    OBJ_delete(&p);
    return;
  }
  // An equal definition already in the document stands for the new one (object patterns
  // compare their cells by their contours).
  OBJ* container = DOC_of(doc)->containers[kPatternContainer];
  OBJ* same = PATDEF_of(p)->kind == 8 ? FindEqualCell(p, container) : PATDEF_find_equal(p, container);
  if (same && same != p) {
    OBJ_delete(&p);
    p = same;
  } else {
    PATDEF_register_in(p, doc);
  }
  if (s->word[0] > 0) grs_register_object(p, static_cast<int>(s->word[0]));
}

void Discard(GRS_SECTION* s) {
  OBJ* p = static_cast<OBJ*>(s->object);
  s->object = nullptr;
  if (p && !p->parent) OBJ_delete(&p);
}

void WriteDefinition(OBJ* o) {
  PATDEF* p = PATDEF_of(o);
  const int index = grs_register_object(o, 0);
  grs_open(kPatternClass, 1, index);
  if (o->name) grs_field_name(o->name);
  if (grs_get_version() < 300) {
    double tx = 0, ty = 0, sx = 1, sy = 1, rotation = 0, skew = 0;
    LWQ_MatrixDecompose(&p->matrix, &tx, &ty, &sx, &sy, &rotation, &skew);
    grs_field(162, 4, grs_to_units(ty), grs_to_units(tx), grs_round(sx * 10000.0),
              grs_round(Degrees(rotation * 180.0 / M_PI) * 10000.0));
  } else {
    const double m[6] = {p->matrix.tx, p->matrix.ty, p->matrix.a, p->matrix.b, p->matrix.c, p->matrix.d};
    grs_field_trafo(m);
  }
  grs_field(163, 3, static_cast<int32_t>((p->pattern_flags >> 3) & 1),
            static_cast<int32_t>((p->pattern_flags >> 4) & 3), static_cast<int32_t>((p->pattern_flags >> 6) & 3));
  if (p->kind >= 1 && p->kind <= 5) {
    grs_field(161, 3, p->kind, grs_to_units(p->vstep), grs_to_units(p->line_width));
  } else if (p->pattern_flags & 4u) {
    // The name the pattern's file is linked under in the saved document.
    char link[4096] = "";
    IO_link_file_name(link, sizeof link, p->file_path);
    grs_field_filename(link[0] ? link : p->file_path);
  } else if (p->kind == 8 && p->contents && OBJ_is_ctobj(p->contents)) {
    // A CT cell over an internal image: the image goes into the file as one of its CT images.
    OBJ* def = CTOBJ_of(p->contents)->definition;
    ICT_Image* image = def && CTDEF_is_internal(def) ? CTDEF_get_image(def) : nullptr;
    if (const int number = image ? GRS_internal_ct_index(image) : 0) {
      grs_register_image(o, number);
      grs_field(kGRS_PATTERN_CT, 3, number, grs_to_units(p->vstep), grs_to_units(p->hstep));
    } else {
      grs_warning(1, "PATTERN CELL NOT WRITTEN");
    }
  } else if (p->kind == 8) {
    if (const int image = WriteCell(p->contents, p->vstep, p->hstep)) {
      grs_register_image(o, image);
      grs_field(kGRS_PATTERN_CONTOURS, 3, image, grs_to_units(p->vstep), grs_to_units(p->hstep));
    } else {
      grs_warning(1, "PATTERN CELL NOT WRITTEN");
    }
  }
  grs_close(kPatternClass);
}

}  // namespace

void GRS_register_pattern_readers() {
  GRS_CLASS* c = GRS_register_class(nullptr, kPatternClass, Open, Close, "PATDEF");
  GRS_set_discard(c, Discard);
  GRS_set_field_handler(c, 11, Name);
  GRS_set_field_handler(c, 162, Position);
  GRS_set_field_handler(c, 15, Trafo);
  GRS_set_field_handler(c, 163, Flags);
  GRS_set_field_handler(c, 161, Standard);
  GRS_set_field_handler(c, 164, Contours);
  GRS_set_field_handler(c, 165, CtCell);
  GRS_set_field_handler(c, 16, FileName);
}

void GRS_write_pattern_definitions(OBJ* doc) {
  OBJ* container = doc ? DOC_of(doc)->containers[kPatternContainer] : nullptr;
  for (OBJ* o = container ? container->first_child : nullptr; o; o = o->next)
    if (OBJ_is_patdef(o)) WriteDefinition(o);
}

// ---------------------------------------------------------------- pattern fills in drawings
namespace {

constexpr int kGroPattern = 74;       // a standard pattern
constexpr int kGroImagePattern = 78;  // an object or file pattern

bool IsStandard(const PATDEF* p) { return p->kind >= 1 && p->kind <= 5; }
bool IsFilePattern(const PATDEF* p) { return (p->pattern_flags & 4u) || p->kind == 6 || p->kind == 7; }

}  // namespace

OBJ* GRS_attribute_pattern(ATTR* a) {
  void** ref = a ? static_cast<void**>(ATTR_get_definition_ref(a)) : nullptr;
  OBJ* d = ref ? static_cast<OBJ*>(*ref) : nullptr;
  return d && OBJ_is_patdef(d) ? d : nullptr;
}

void PAT_gro_begin(OBJ* definition, OBJ* painted) {
  if (definition && !OBJ_is_patdef(definition)) LWQ_Raise("patgrs", __LINE__, 4297);
  const PATDEF* p = definition ? PATDEF_of(definition) : nullptr;
  if (!p || p->kind == 0) {
    gro_univ(kGroPattern, nullptr, 0);
    return;
  }
  LWQ_TMatrix m;
  PAT_matrix(&m, definition, painted);
  double tx = 0, ty = 0, sx = 1, sy = 1, rotation = 0, skew = 0;
  LWQ_MatrixDecompose(&m, &tx, &ty, &sx, &sy, &rotation, &skew);
  const double res = grs_get_resolution();
  const int32_t turn = grs_round(Degrees(rotation * 180.0 / M_PI) * 128.0) % (360 * 128);
  const int32_t slant = grs_round(skew * 180.0 / M_PI * 128.0);
  const bool standard = IsStandard(p);
  const bool uniform = grs_round(res * sx) == grs_round(res * sy) && slant == 0 && (standard || turn == 0);
  double scale = sx;
  int32_t angle = turn;
  double first = tx, second = ty;
  if (!uniform) {
    // The placement goes into a section of its own; the record then places at scale 1.
    const double values[6] = {m.tx, m.ty, m.a, m.b, m.c, m.d};
    grs_begin_section(values);
    scale = 1;
    angle = 0;
    first = second = 0;
  }
  const int32_t t2 = grs_round(grs_to_units(second) * scale), t1 = grs_round(grs_to_units(first) * scale);
  if (standard) {
    const int32_t v[6] = {
        p->kind, grs_round(grs_to_units(p->line_width) * scale), grs_round(grs_to_units(p->vstep) * scale), angle, t2,
        t1};
    gro_univ(kGroPattern, v, 6);
  } else if (IsFilePattern(p)) {
    // The name the file is linked under; one mapped through the link table is copied there.
    char link[4096] = "";
    const int linked = IO_link_file_name(link, sizeof link, p->file_path);
    if (!link[0]) std::snprintf(link, sizeof link, "%s", p->file_path);
    if (linked < 0)
      GRO_list_copy(link, p->file_path);
    else
      GRO_list_refer(link);
    gro_univ(kGRO_c_string, link, 0);
    const int32_t v[7] = {1, grs_round(res * scale), 0, p->kind == 6 ? 1 : 0, 0, t2, t1};
    gro_univ(kGroImagePattern, v, 7);
  } else {
    const int32_t image = grs_image_registered(definition) ? grs_image_index(definition) : 0;
    const int32_t v[7] = {1, grs_round(res * scale), image, 1, 0, t2, t1};
    gro_univ(kGroImagePattern, v, 7);
  }
  if (!uniform) grs_end_section();
}

void PAT_gro_end(OBJ* definition) {
  if (definition && !OBJ_is_patdef(definition)) LWQ_Raise("patgrs", __LINE__, 4297);
  const PATDEF* p = definition ? PATDEF_of(definition) : nullptr;
  gro_univ(p && p->kind != 0 && !IsStandard(p) ? kGroImagePattern : kGroPattern, nullptr, 0);
}

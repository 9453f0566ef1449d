// Document settings, palettes, markup, notes and the output intent of the document builder.
#include "odlquorpdf_settings.h"

#include <reuse/reuse_text.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "containers/egenlist.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/settings.h"
#include "geometry/note.h"
#include "geometry/vigpro.h"
#include "model/ink.h"
#include "model/layer.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/quor_docobj.h"
#include "model/smallobj.h"
#include "model/vigpai.h"
#include "model/xlib.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_page.h"
#include "odlquorpdf_utils.h"
#include "odlquorpdf_vignette.h"
#include "pdfdict.h"
#include "tools/solid.h"
#include "vuro/array_baseclass.h"
#include "vuro/typed_baseclass.h"

namespace {

// Element i of an array as a container, or null.
VURO_Object* ElementObject(VURO_Object* array, int32_t i) {
  void* value = nullptr;
  int32_t kind = 0;
  if (!array || VURO_ArGetAt(array, &value, &kind, i) != 0) return nullptr;
  return kind == kVURO_Object || kind == kVURO_ObjectCopy ? static_cast<VURO_Object*>(value) : nullptr;
}

// Half away from zero to the number of decimals, of the value the double holds: a product that
// lands on a half only through its own rounding goes the way the exact product lies (0.12345 is
// held a little above, 0.1235 a little below; so 0.12345 gives 0.1235 to 4 decimals and that
// 0.123 to 3).
double RoundTo(double v, int decimals) {
  const double f = std::pow(10.0, decimals);  // exact for the few decimals used here
  const double p = v * f;
  const double error = std::fma(v, f, -p);  // v * f is exactly p + error
  double r = std::round(p);
  if (std::fabs(p - std::trunc(p)) == 0.5 && error != 0) {
    const bool away = (p > 0) == (error > 0);
    r = away ? std::round(p) : std::trunc(p);
  }
  return r / f;
}

VIGSHAPE* ShapeOf(VURO_Object* transition) {
  DictAccess t(transition, false);
  switch (t.ElementInt(0, 0)) {
    case 1:
      return VIGSHAPE_new_curve(t.ElementReal(2, 0), t.ElementReal(3, 0), t.ElementReal(4, 0), t.ElementReal(5, 0));
    case 2:
      return VIGSHAPE_new_mid(t.ElementReal(2, 0.5));
    case 3:
      return VIGSHAPE_new_value(t.ElementReal(2, 0));
    default:
      return VIGSHAPE_new_mid(0.5);
  }
}

// The solid stops of a vignette description ([0, solid, value] entries); with values, the
// optional third element (a real, or an integer taken as a real) is the stop's value.
void ReadStops(ODL_TQUORPDF* builder, PAINT* vignette, VURO_Object* stops, bool values) {
  const int32_t n = DictAccess::Entries(stops);
  for (int32_t i = 0; i < n; ++i) {
    VURO_Object* stop = ElementObject(stops, i);
    DictAccess s(stop, false);
    if (!stop || s.ElementInt(0, -1) != 0) continue;
    PAINT* solid = ODLQUORPDF_ReadSolid(builder, ElementObject(stop, 1));
    PAINT_HANDLE* h = PAI_handle_new(solid);
    VIGPAI_append_stop(vignette, h);
    PAI_handle_delete(&h);
    const double value = values ? s.ElementReal(2, std::nan("")) : std::nan("");
    if (!std::isnan(value)) VIGPAI_set_stop_value(vignette, VIGPAI_stop_count(vignette) - 1, value);
  }
}

void SetStateDeep(OBJ* object) {
  OBJ_set_selectable(object, 0);
  for (OBJ* c = object->first_child; c; c = c->next) SetStateDeep(c);
}

// A markup layer of a description [kind, name, elements...], or null for other kinds.
OBJ* MarkupLayer(VURO_Object* description) {
  DictAccess d(description, false);
  const char* kind = d.ElementString(0, "");
  int32_t type = 0;
  if (std::strcmp(kind, "markup") == 0) type = 2;
  if (std::strcmp(kind, "grid") == 0) type = 1;
  if (type == 0) return nullptr;
  OBJ* layer = LAYER_new();
  LAYER_of(layer)->kind = type;
  std::string name = d.ElementString(1, "");
  if (name.size() > static_cast<size_t>(kODLQUORPDF_MarkupNameMax)) name.resize(kODLQUORPDF_MarkupNameMax);
  bool locked = false;
  if (!name.empty() && name.back() == '#') {
    name.pop_back();
    locked = true;
  }
  LAYER_set_name(layer, name.c_str());
  const int32_t n = d.Count();
  for (int32_t i = 2; i < n; ++i) {
    DictAccess e(ElementObject(description, i), false);
    const char* code = e.ElementString(0, "");
    static const char kLetters[] = "HVADGRL";
    const char* at = *code ? std::strchr(kLetters, code[0]) : nullptr;
    if (!at) continue;
    const LWQ_FPoint position{static_cast<float>(e.ElementReal(1, 0)), static_cast<float>(e.ElementReal(2, 0))};
    OBJ_insert_last(layer,
                    GUIDE_new(static_cast<int>(at - kLetters), position, e.ElementReal(3, 0), e.ElementReal(4, 0)));
  }
  if (locked) SetStateDeep(layer);
  return layer;
}

}  // namespace

ODLQUORPDF_PaletteState::~ODLQUORPDF_PaletteState() {
  if (privateDict) VURO_Destruct(privateDict);
  for (NOTE* n : notes) NOTE_delete(&n);
  // The inks and paints are the document's (its ink and paint tables keep them).
}

void ODLQUORPDF_ReadDocumentSettings(ODL_TQUORPDF* builder, const void* value, int32_t kind) {
  if (!builder || !value || builder->Options().noNative != 0) return;
  VURO_Object* dict = nullptr;
  // A text block handed over (its text form) or a dictionary handed over; other kinds are not
  // document settings.
  if (kind == kVURO_PtrCopy) {
    dict = ParseDictText(static_cast<const char*>(value));
  } else if (kind == kVURO_ObjectCopy) {
    VURO_Object* source = const_cast<VURO_Object*>(static_cast<const VURO_Object*>(value));
    if (IsDictObject(source)) dict = CopyContainer(source);
  }
  if (!dict) return;
  ODLQUORPDF_PaletteState& p = builder->Palettes();
  if (p.privateDict) VURO_Destruct(p.privateDict);
  p.privateDict = dict;
  if (builder->DebugMask() & kODLQUORPDF_META) {
    // The dictionary as the stream writes it, on the trace's output.
    ODLQUORPDF_Trace(builder, kODLQUORPDF_META, "DOCUMENTSETTINGS ");
    std::fflush(stdout);
    VURO_PrintDict(dict, 0, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  LWQ_TExceptionModeScope mode(1);
  try {
    const int32_t n = DictAccess::Entries(dict);
    for (int32_t i = 0; i < n; ++i) {
      const char* key = VURO_DiGetStringSymbol(dict, i);
      void* v = nullptr;
      int32_t k = 0;
      if (!key || VURO_ArGetAt(dict, &v, &k, i) != 0) continue;
      VURO_Object* o = k == kVURO_Object || k == kVURO_ObjectCopy ? static_cast<VURO_Object*>(v) : nullptr;
      if (!o) continue;
      if (std::strcmp(key, "PDB") == 0) ODLQUORPDF_ReadPaletteDb(builder, o);
      if (std::strcmp(key, "IDB") == 0) ODLQUORPDF_ReadInkDb(builder, o);
      if (std::strcmp(key, "SETTINGS") == 0) ODLQUORPDF_ReadSettings(builder, o);
      if (std::strcmp(key, "RDB") == 0 && IsDictObject(o))
        if (OBJ* doc = KRN_current_document()) DOC_set_resources(doc, ODLQUORPDF_ReadResources(o));
    }
  } catch (...) {
    // What was read stays; the job's status tells that the rest was lost.
    ODLQUORPDF_Warning(builder, "Document settings not read completely");
  }
}

namespace {

NVL* ReadResourceLevel(VURO_Object* dict, int depth) {
  NVL* list = NVL_new();
  // A failed allocation frees what was read of this level (its nested lists are in it).
  struct Guard {
    NVL* list;
    ~Guard() { NVL_free(&list); }
  } guard{list};
  const int32_t n = DictAccess::Entries(dict);
  for (int32_t i = 0; i < n; ++i) {
    const char* key = VURO_DiGetStringSymbol(dict, i);
    void* v = nullptr;
    int32_t k = 0;
    if (!key || VURO_ArGetAt(dict, &v, &k, i) != 0) continue;
    DICT_value item{};
    switch (k) {
      case kVURO_Integer:
      case kVURO_Boolean:
        item.type = DICT_INT;
        item.v.i = v ? *static_cast<int32_t*>(v) : 0;
        break;
      case kVURO_Double:
        item.type = DICT_DOUBLE;
        item.v.d = v ? *static_cast<double*>(v) : 0.0;
        break;
      case kVURO_String:
      case kVURO_StringCopy:
        item.type = DICT_STRING;
        item.v.s = static_cast<char*>(v ? v : const_cast<char*>(""));
        break;
      case kVURO_Object:
      case kVURO_ObjectCopy: {
        VURO_Object* inner = static_cast<VURO_Object*>(v);
        if (!IsDictObject(inner) || depth + 1 >= kDICT_MaxDepth) continue;
        item.type = DICT_DICT;
        item.v.dict = ReadResourceLevel(inner, depth + 1);
        break;
      }
      default:
        continue;
    }
    NVL_put(list, key, &item);
  }
  guard.list = nullptr;
  return list;
}

}  // namespace

DICT* ODLQUORPDF_ReadResources(VURO_Object* dict) { return dict ? ReadResourceLevel(dict, 0) : nullptr; }

void ODLQUORPDF_ReadPaletteDb(ODL_TQUORPDF* builder, VURO_Object* value) {
  builder->Palettes().paintCount = 0;
  if (IsDictObject(value)) {
    DictAccess d(value, false);
    if (d.Has("MainPalet")) ODLQUORPDF_ReadPalette(builder, d.SubDict("MainPalet").Object(), 1);
    if (d.Has("AuxPalet")) ODLQUORPDF_ReadPalette(builder, d.SubDict("AuxPalet").Object(), 2);
    return;
  }
  ODLQUORPDF_ReadPalette(builder, value, 1);
}

void ODLQUORPDF_ReadPalette(ODL_TQUORPDF* builder, VURO_Object* array, int32_t kind) {
  if (!array || IsDictObject(array)) return;
  // The kernel's palette kind for the duration, back as it was on every path.
  struct KindScope {
    int previous = IO_get_palette_kind();
    ~KindScope() { IO_set_palette_kind(previous); }
  } scope;
  IO_set_palette_kind(kind);
  ODLQUORPDF_PaletteState& p = builder->Palettes();
  const int32_t n = DictAccess::Entries(array);
  for (int32_t i = 0; i < n; ++i) {
    VURO_Object* entry = ElementObject(array, i);
    DictAccess e(entry, false);
    const int32_t paintKind = e.ElementInt(0, -1);
    PAINT* paint = nullptr;
    if (paintKind == 0) paint = ODLQUORPDF_ReadSolid(builder, ElementObject(entry, 1));
    if (paintKind == 1) paint = ODLQUORPDF_ReadVignette(builder, ElementObject(entry, 1));
    PAINT_HANDLE* registered = nullptr;
    if (paint) {
      const char* name = e.ElementString(2, "");
      if (*name) paint->name = KRN_strdup(name);
      PAINT_HANDLE* handle = PAI_handle_new(paint);
      const char* marker = e.ElementString(3, "");
      if (std::strncmp(marker, "#REG=", 5) == 0) {
        const double tint = std::atof(marker + 5);
        PAI_handle_delete(&handle);
        INK* ink = INK_create(nullptr, "Registration");
        INK_set_rgb_percent(ink, 0, 0, 0);
        INK* doc = IO_register_ink(ink);
        PAINT* solid = SOLID_new();
        SOLID_add_ink(solid, doc, tint);
        SOLID_of(solid)->registration = 1;
        SOLID_of(solid)->registration_value = tint;
        handle = PAI_handle_new(solid);
      }
      registered = IO_register_palette_paint(handle);
    }
    const size_t at = static_cast<size_t>(p.paintCount) + 1;
    if (p.paintList.size() <= at) p.paintList.resize(at + 1, nullptr);
    p.paintList[at] = registered;
    ++p.paintCount;
  }
}

PAINT* ODLQUORPDF_ReadSolid(ODL_TQUORPDF* builder, VURO_Object* array) {
  PAINT* solid = SOLID_new();
  const std::vector<INK*>& inks = builder->Palettes().inkList;
  const int32_t n = DictAccess::Entries(array);
  for (int32_t i = 0; i < n; ++i) {
    DictAccess pair(ElementObject(array, i), false);
    const int32_t index = pair.ElementInt(0, 0);
    if (index < 1 || static_cast<size_t>(index) >= inks.size() || !inks[static_cast<size_t>(index)]) continue;
    SOLID_add_ink(solid, inks[static_cast<size_t>(index)], RoundTo(RoundTo(pair.ElementReal(1, 0), 4), 3));
  }
  return solid;
}

PAINT* ODLQUORPDF_ReadVignette(ODL_TQUORPDF* builder, VURO_Object* array) {
  DictAccess d(array, false);
  const int32_t kind = d.ElementInt(0, 0);
  if (kind != 2 && kind != 3) return nullptr;
  PAINT* paint = VIGNET_new(kind);
  VIGPAI* v = VIGPAI_of(paint);
  ReadStops(builder, paint, ElementObject(array, 1), kind == 2);
  VURO_Object* transitions = ElementObject(array, 2);
  const int32_t n = DictAccess::Entries(transitions);
  DictAccess t(transitions, false);
  if (kind == 2) {
    ELIST_add_double(v->profile->stops, 0);
    for (int32_t i = 0; i < n; ++i) {
      VURO_Object* transition = ElementObject(transitions, i);
      SGL_append(v->profile->shapes, ShapeOf(transition));
      ELIST_add_double(v->profile->stops, DictAccess(transition, false).ElementReal(1, 0));
    }
  } else {
    // The positions of the stops, with a midpoint shape for each gap between two of them: a
    // shape per position would leave the profile one shape too many, and the kernel's joins
    // and copies take the shapes of a profile as one per gap.
    for (int32_t i = 0; i < n; ++i) {
      ELIST_add_double(v->profile->stops, t.ElementReal(i, 0));
      if (i > 0) SGL_append(v->profile->shapes, VIGSHAPE_new_mid(0.5));
    }
  }
  ODLQUORPDF_CompleteStops(paint);
  return paint;
}

void ODLQUORPDF_ReadInkDb(ODL_TQUORPDF* builder, VURO_Object* array) {
  if (IO_get_obj_mode() == 4) return;
  const std::vector<INK*>& inks = builder->Palettes().inkList;
  const int32_t n = DictAccess::Entries(array);
  for (int32_t i = 0; i < n; ++i) {
    const size_t index = static_cast<size_t>(i) + 1;
    if (index >= inks.size() || !inks[index]) continue;
    INK* ink = inks[index];
    DictAccess e(ElementObject(array, i), false);
    const char* name = e.GetString("NAME", nullptr);
    if (!name || reuse_strcmp_nocase(name, ink->name) != 0 || (ink->colour_flags & INK_CMYK_VALID)) continue;
    DictAccess cmyk = e.SubDict("CMYK");
    if (cmyk.Count() < 4) continue;
    for (int j = 0; j < 4; ++j) ink->cmyk[j] = static_cast<float>(cmyk.ElementReal(j, 0));
    ink->colour_flags |= INK_CMYK_VALID;
  }
}

void ODLQUORPDF_ReadSettings(ODL_TQUORPDF*, VURO_Object* dict) {
  OBJ* doc = KRN_current_document();
  if (!doc || !IsDictObject(dict)) return;
  DictAccess d(dict, false);
  if (d.Has("DocumentOrigin")) {
    DictAccess o = d.SubDict("DocumentOrigin");
    DOC_set_origin(doc, o.ElementReal(0, 0), o.ElementReal(1, 0));
  }
  if (d.Has("ReferencePoints")) {
    DictAccess r = d.SubDict("ReferencePoints");
    float points[2 * kODLQUORPDF_ReferencePointsMax];
    int count = 0;
    for (int32_t i = 0; i < r.Count() && count < kODLQUORPDF_ReferencePointsMax; ++i, ++count) {
      DictAccess pair = r.Element(i);
      points[2 * count] = static_cast<float>(pair.ElementReal(0, 0));
      points[2 * count + 1] = static_cast<float>(pair.ElementReal(1, 0));
    }
    KRN_set_reference_points(count, points);
  }
  const double ppmm = d.GetReal("CTPPMM", 0);
  if (ppmm > 0) DOC_set_ct_ppmm(doc, ppmm);
}

void ODLQUORPDF_BuildMarkup(ODL_TQUORPDF* builder, int32_t pageNumber) {
  VURO_Object* settings = builder->Palettes().privateDict;
  if (IO_get_obj_mode() == 4 || !settings) return;
  DictAccess d(settings, false);
  if (!d.Has("MARKUP")) return;
  OBJ* page = KRN_current_document() ? DOC_get_current_page(KRN_current_document()) : nullptr;
  if (!page) return;
  DictAccess markup = d.SubDict("MARKUP");
  const int32_t n = markup.Count();
  for (int32_t i = 0; i + 1 < n; i += 2) {
    if (markup.ElementInt(i, -1) != pageNumber) continue;
    VURO_Object* layers = ElementObject(markup.Object(), i + 1);
    DictAccess l(layers, false);
    for (int32_t j = 0; j + 1 < l.Count(); j += 2) {
      int32_t position = l.ElementInt(j, 1);
      OBJ* layer = MarkupLayer(ElementObject(layers, j + 1));
      if (!layer) continue;
      if (position < 1) position = 1;
      OBJ* target = page->first_child;
      for (int32_t k = 1; target && k < position; ++k) target = target->next;
      OBJ_insert_last(target ? target : page, layer);
    }
  }
}

void ODLQUORPDF_AddNote(ODL_TQUORPDF* builder, VURO_Object* dict) {
  if (!IsDictObject(dict)) return;
  DictAccess d(dict, false);
  NOTE* note = NOTE_new(d.GetString("TITLE", nullptr), d.GetString("DATE", nullptr), d.GetString("TEXT", nullptr));
  if (!note) return;
  NOTE_set_rect(note, d.GetReal("T", 0), d.GetReal("B", 0), d.GetReal("L", 0), d.GetReal("R", 0));
  builder->Palettes().notes.push_back(note);
}

void ODLQUORPDF_PlaceNotes(ODL_TQUORPDF* builder, OBJ* page) {
  std::vector<NOTE*>& notes = builder->Palettes().notes;
  // The notes' boxes come in the stream's points, measured upwards from the page's bottom; the
  // kernel page measures millimetres downwards from its top edge.
  const ODLQUORPDF_PageState* state = builder->PageState();
  const double height = state ? state->heightMm : 0;
  const double k = kODLQUORPDF_MmPerPoint;
  for (NOTE*& n : notes) {
    if (page) {
      NOTE_set_rect(n, height - n->top * k, height - n->bottom * k, n->left * k, n->right * k);
      PAGE_add_annotation(page, n);
    } else {
      NOTE_delete(&n);
    }
  }
  notes.clear();
}

void ODLQUORPDF_SetOutputIntent(ODL_TQUORPDF* builder, const char* text) {
  OBJ* doc = KRN_current_document();
  if (!doc) {
    // Without a current document (objects read for another one) the intent belongs to the input
    // file: the main document's colour settings keep it under the file's name, and the colour
    // conversion of the document being built does not follow it.
    DOC_set_input_output_intent(KRN_main_document(), builder ? builder->InputPath().c_str() : nullptr, text);
    return;
  }
  DOC_set_print_process(doc, text && *text ? text : nullptr);
  // The colour conversion takes the output intent as the document now holds it (cut to the
  // document's length, and cleared with it, so no earlier intent stays behind).
  if (builder) builder->ColorMgt().SetOutputIntentProfile(DOC_of(doc)->print_process);
}

PAINT_HANDLE* ODLQUORPDF_FindPaint(ODL_TQUORPDF* builder, int32_t index) {
  const std::vector<PAINT_HANDLE*>& list = builder->Palettes().paintList;
  PAINT_HANDLE* h = index > 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : nullptr;
  if (!h && index != 0) ODLQUORPDF_Error(builder, "Unregistered Paint");
  return h;
}

PAINT_HANDLE* ODLQUORPDF_FindPaint(ODL_TQUORPDF* builder, int32_t index, void*, void*) {
  return ODLQUORPDF_FindPaint(builder, index);
}

// INK_LIST with its INK sections and PAINT_LIST with its SOLID_PAINT and VIGNETTE_PAINT
// sections: the inks and paints of a document, numbered in the file, with the GRO ink and
// colour table entries the paint sections refer to.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "document/grsapi.h"
#include "document/grswrite.h"
#include "document/grshelpers.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "model/ink.h"
#include "document/iooptions.h"
#include "model/xlib.h"
#include "model/inkdb.h"
#include "document/iotools.h"
#include "model/klist.h"
#include "libgro/gro_icoltable.h"
#include "libgro/gro_spottable.h"
#include "libgro/grofio.h"
#include "libgro/gro_records.h"
#include "libgro/grodispatch.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "model/ptra.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "tools/solid.h"
#include "model/superclass.h"
#include "model/smallobj.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/alfvig.h"
#include "model/vigpai.h"
#include "containers/egenlist.h"
#include "containers/sgenlist.h"

namespace {

constexpr int kScale = 10000;  // maximum intensity of the written colour tables
constexpr int kMaxColourPairs = 256;

int32_t Arg(int count, const int32_t* args, int i, int32_t absent) { return i < count ? args[i] : absent; }

// ---------------------------------------------------------------- INK reading
struct InkRecord {
  int code = 0;
  int in_table = 0;
  INKBOOK* book = nullptr;
  INK* ink = nullptr;
  INK* found = nullptr;  // a document ink that stands for an in-table section
};

InkRecord* Rec(GRS_SECTION* s) { return s ? reinterpret_cast<InkRecord*>(s->word[0]) : nullptr; }

void InkOpen(GRS_SECTION* s, int count, const int32_t* args) {
  auto* r = new InkRecord;
  r->code = Arg(count, args, 0, 0);
  r->in_table = Arg(count, args, 1, 0);
  s->word[0] = reinterpret_cast<intptr_t>(r);
}

int InkBook(int, const int32_t*) {
  if (InkRecord* r = Rec(GRS_section_stack())) r->book = INKBOOK_find(GRS_current_string());
  return 1;
}

// An in-table section of a file below version 400: the GRO ink table held the name cut to 15
// characters, so an ink of the document stands for it when its name starts the full name and
// its colour values (percentages) exceed the section's by at most 1/25.5.
INK* OldTableInk(const InkRecord& r, const char* name, int count, const int32_t* args) {
  if (std::strlen(name) < 16) return nullptr;
  // The ink the table entry of the section's code bound stands for it only when it is such an
  // ink: of no book, its name starting the full name. A damaged code names another entry,
  // whose ink (a process ink, another spot) is not renamed.
  const auto starts = [name](const INK* ink) {
    const size_t n = std::strlen(ink->name);
    return !ink->book && n > 0 && strncasecmp(ink->name, name, n) == 0;
  };
  INK* registered = static_cast<INK*>(grs_ink_at(r.code));
  if (registered && IO_get_obj_mode() != 4 && INKDB_index_of(registered) >= r.code - 1 && starts(registered))
    return registered;
  for (int i = 0; INK* ink = INKDB_get(i); ++i) {
    if (!starts(ink)) continue;
    bool close = true;
    for (int k = 0; k < 3; ++k) {
      const double difference = ink->rgb[k] * 100.0 - Arg(count, args, 2 + k, 0) / 100.0;
      if (difference < 0 || difference > 1.0 / 25.5) close = false;
    }
    if (close) return ink;
  }
  return nullptr;
}

int gReadingJobFile = 0;

int InkDef(int count, const int32_t* args) {
  InkRecord* r = Rec(GRS_section_stack());
  if (!r) return 1;
  if (r->ink) INK_free(&r->ink);
  const int kind = Arg(count, args, 0, 3);
  const char* name = GRS_current_string();
  // An ink that is also an entry of the file's ink table may already stand for the section.
  if (r->in_table) {
    if (grs_get_version() < 400 && !gReadingJobFile) {
      if (kind == 3) {
        if (INK* found = OldTableInk(*r, name, count, args)) {
          std::strncpy(found->name, name, sizeof found->name - 1);
          found->name[sizeof found->name - 1] = 0;
          INKDB_changed(found);
          r->found = found;
          return 1;
        }
      }
    } else if (INK* registered = static_cast<INK*>(grs_ink_at(r->code))) {
      if (GRS_ink_matches(registered, name, r->book)) {
        r->found = registered;
        return 1;
      }
    }
  }
  if (kind == 2) {
    r->ink = INK_create_process(name);
  } else if (kind == 1) {
    r->ink = INK_create(r->book ? r->book : INKDB_default_book(), name);
  } else {
    r->ink = INK_create(nullptr, name);
    // An ink the default book knows by its name is that book's, with the book's colours; only
    // an ink of no book takes the section's values (percentages, each at most 100).
    if (!INK_find_book(r->ink, 1)) {
      const auto percent = [&](int i) { return std::min(Arg(count, args, i, 0) / 100.0, 100.0); };
      INK_set_rgb_percent(r->ink, percent(2), percent(3), percent(4));
    }
  }
  if (count > 5) {
    for (int i = 0; i < 4; ++i) r->ink->cmyk[i] = static_cast<float>(Arg(count, args, 5 + i, 0) / 10000.0);
    r->ink->colour_flags |= INK_CMYK_VALID;
  }
  return 1;
}

int InkAttr(int count, const int32_t* args) {
  InkRecord* r = Rec(GRS_section_stack());
  if (!r || !r->ink) return 1;
  r->ink->lineature = Arg(count, args, 0, 0);
  r->ink->angle = Arg(count, args, 1, 0);
  r->ink->dot_shape = Arg(count, args, 2, 0);
  const int given = Arg(count, args, 3, 1);
  const int type = given >= 1 && given <= 4 ? given : 1;
  INK_set_type(r->ink, type);
  if (r->ink->type != type) GRS_report_ink_type_change(r->ink, type);
  return 1;
}

void InkClose(GRS_SECTION* s) {
  std::unique_ptr<InkRecord> r(Rec(s));  // freed on every way out, a refused number included
  s->word[0] = 0;
  if (!r) return;
  // A document ink that stands for the section is the ink of its code, and its palette paint
  // the paint of that code, also when the file's ink table already bound the ink to the code.
  if (!r->ink && r->found && r->code > 0) {
    if (!grs_ink_at(r->code)) grs_register_ink(r->found, r->code);
    if (PAINT_HANDLE* h = PTB_find_palette_paint(r->found)) grs_register_paint(h, r->code);
  }
  if (r->ink) {
    INK* ink = IO_register_ink(r->ink);
    r->ink = nullptr;
    if (r->code > 0) grs_register_ink(ink, r->code);
    // A document being loaded takes the file's ink order: code 1 first, every other after the
    // ink at position code - 1 (last when there is none).
    if (ink && r->code > 0 && IO_get_loading_document()) {
      if (r->code == 1) {
        INKDB_move_to_front(ink);
      } else if (INK* before = INKDB_get(r->code - 2); before && before != ink) {
        INKDB_place_after(before, ink);
      } else if (!before) {
        INKDB_move_to_back(ink);
      }
    }
    // The ink's palette paint stands under the ink's code for readers that look a paint up by
    // ink code, unless a paint section already gave that code to its own paint.
    if (PAINT_HANDLE* h = PTB_find_palette_paint(ink)) {
      if (r->code > 0 && !grs_paint_at(r->code)) grs_register_paint(h, r->code);
    }
  }
}

void InkDiscard(GRS_SECTION* s) {
  InkRecord* r = Rec(s);
  s->word[0] = 0;
  if (!r) return;
  if (r->ink) INK_free(&r->ink);
  delete r;
}

// ---------------------------------------------------------------- SOLID_PAINT reading
struct PaintRecord {
  int code = 0, outside = 0, position = -1, group = 1, registration = 0;
};

void RecordOpen(GRS_SECTION* s, int count, const int32_t* args, PAINT* paint) {
  auto* r = new PaintRecord;
  r->code = Arg(count, args, 0, 0);
  r->outside = Arg(count, args, 1, 0);
  r->position = Arg(count, args, 2, -1);
  r->group = Arg(count, args, 3, 1);
  r->registration = Arg(count, args, 4, 0);
  s->word[0] = reinterpret_cast<intptr_t>(r);
  s->object = paint;
}

void PaintOpen(GRS_SECTION* s, int count, const int32_t* args) { RecordOpen(s, count, args, SOLID_new()); }
void VignetteOpen(GRS_SECTION* s, int count, const int32_t* args) { RecordOpen(s, count, args, VIGPAI_new_empty()); }

PAINT* InnermostPaint() {
  GRS_SECTION* s = GRS_section_stack();
  return s ? static_cast<PAINT*>(s->object) : nullptr;
}

int PaintName(int, const int32_t*) {
  if (PAINT* p = InnermostPaint()) {
    KRN_free(p->name);
    p->name = KRN_strdup(GRS_current_string());
  }
  return 1;
}

// Adds the inks of a GRO colour-table entry to a SOLID paint (unregistered inks left out); 0
// when the entry cannot be read.
int AddColourInks(PAINT* p, int32_t colour) {
  GRO_ColourPair pairs[kMaxColourPairs + 64];
  const int32_t n = gro_get_colour_def(colour, pairs);
  if (n < 0) return 0;
  const int32_t max = gro_max_intensity() > 0 ? gro_max_intensity() : kScale;
  for (int32_t i = 0; i < n && i < kMaxColourPairs; ++i) {
    if (INK* ink = static_cast<INK*>(grs_ink_at(pairs[i].ink)))
      SOLID_add_ink(p, ink, static_cast<double>(pairs[i].intensity) / max);
  }
  return 1;
}

// A file without colour tables and without inks: what earlier writers wrote for a document
// whose only paints had no inks, naming colour entries they did not write.
bool NoColoursAtAll() { return gro_max_intensity() < 0 && !grs_has_inks(); }

int PaintRef(int count, const int32_t* args) {
  PAINT* p = InnermostPaint();
  if (!p || count < 1 || !PAI_is_solid(p)) return 1;
  // There the paint has no inks; elsewhere an entry that cannot be read ends the read.
  if (!AddColourInks(p, args[0]) && !NoColoursAtAll()) return 0;
  GRS_SECTION* s = GRS_section_stack();
  if (auto* r = reinterpret_cast<PaintRecord*>(s->word[0]))
    grs_register_colour(reinterpret_cast<void*>(static_cast<intptr_t>(r->code)), args[0]);
  return 1;
}

int PaintZeroTints(int count, const int32_t* args) {
  PAINT* p = InnermostPaint();
  if (!p) return 1;
  for (int i = 0; i < count; ++i) {
    INK* ink = static_cast<INK*>(grs_ink_at(args[i]));
    if (!ink) continue;
    if (PAI_is_vignette(p)) {
      for (int k = 0; PAINT* stop = VIGPAI_stop_solid(p, k); ++k) SOLID_add_ink(stop, ink, 0);
    } else if (PAI_is_solid(p)) {
      SOLID_add_ink(p, ink, 0);
    }
  }
  return 1;
}

// ---------------------------------------------------------------- vignette profiles
// A profile field is checked whole against its count before it is read; a field that does not
// fit its layout, a colour that cannot be read or a scale of 0 or less fails the read (4397).
[[noreturn]] void BadProfile(int line) { LWQ_Raise("paigrs", line, 4397); }

// The most stops (and base colours) a profile may name: far beyond the 256 entries of a ramp.
constexpr int kMaxVignetteStops = 1024;

// The SOLID paint of a GRO colour index, a new one.
PAINT* ColourPaint(int32_t colour) {
  PAINT* p = SOLID_new();
  if (!AddColourInks(p, colour) && !NoColoursAtAll()) {
    PAI_delete(&p);
    BadProfile(__LINE__);
  }
  return p;
}

void AppendStop(PAINT* v, PAINT* solid) { KLIST_append(VIGPAI_of(v)->stops, PAI_handle_new(solid)); }

double Clamp01(double x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

// The layouts of VIGNETTE_PROFILE: 0 mixed inks (profile kind 1), 1 stops with shapes (kind 2),
// 2 stops at positions (kind 3).
void ReadProfile(PAINT* v, int count, const int32_t* a) {
  if (count < 2 || a[1] < 0 || a[1] > kMaxVignetteStops) BadProfile(__LINE__);
  const int layout = a[0];
  VIGPAI* vp = VIGPAI_of(v);
  PAI_handle_list_delete(&vp->stops);
  vp->stops = KLIST_new();
  VIGPRO_delete(&vp->profile);
  vp->profile = VIGPRO_new_default();  // kind 2, no stops, no shapes
  VIGPRO* profile = vp->profile;
  if (layout == 0) {
    const int n = a[1];
    if (count < 2 + n + 3) BadProfile(__LINE__);
    const int steps = a[2 + n];
    const int32_t scale = a[3 + n];
    if (steps < 0 || steps > kMaxVignetteStops || scale <= 0 || count < 5 + n + steps * n) BadProfile(__LINE__);
    // The base paints are freed on every path (a colour that cannot be read raises).
    struct Bases {
      std::vector<PAINT*> paints;
      ~Bases() {
        for (PAINT*& b : paints) PAI_delete(&b);
      }
    } bases;
    bases.paints.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) bases.paints.push_back(ColourPaint(a[2 + i]));
    for (int step = 0; step < steps; ++step) {
      PAINT* stop = SOLID_new();
      AppendStop(v, stop);  // owned by the vignette from here on
      for (int i = 0; i < n; ++i) {
        const double w = static_cast<double>(a[5 + n + step * n + i]) / scale;
        for (int k = 0; SOLID_ENTRY* e = SOLID_entry(bases.paints[static_cast<size_t>(i)], k); ++k)
          SOLID_add_ink(stop, e->ink, e->tint * w);
      }
      ELIST_add_double(profile->stops, steps > 1 ? static_cast<double>(step) / (steps - 1) : 0.0);
      if (step > 0) SGL_append(profile->shapes, VIGSHAPE_new_mid(0.5));
    }
    profile->kind = 1;
    profile->param = static_cast<double>(a[4 + n]) * 0.01 / scale;
    return;
  }
  if (layout != 1 && layout != 2) BadProfile(__LINE__);
  const int g = a[1];
  const int head = 2 + (g + 1) + 2 + (g + 1);  // colours, two scales, further values
  if (count < head) BadProfile(__LINE__);
  const int32_t* colours = a + 2;
  const int32_t scale = a[2 + g + 1];
  const int32_t* further = a + 2 + (g + 1) + 2;
  if (scale <= 0) BadProfile(__LINE__);
  int at = head;
  if (layout == 2) {
    profile->kind = 3;
    if (count < head + g + 1) BadProfile(__LINE__);
    const bool skip_start = g >= 1 && colours[0] == colours[1] && further[0] == further[1];
    const bool skip_end = g >= 1 && colours[g - 1] == colours[g] && further[g - 1] == further[g];
    for (int i = 0; i <= g; ++i) {
      if ((i == 0 && skip_start) || (i == g && skip_end)) continue;
      AppendStop(v, ColourPaint(colours[i]));
      ELIST_add_double(profile->stops, Clamp01(static_cast<double>(a[at + i]) / scale));
      SGL_append(profile->shapes, VIGSHAPE_new_mid(0.5));
    }
    return;
  }
  profile->kind = 2;
  double start = 0, previous = 0;
  bool started = false;
  for (int i = 0; i < g; ++i) {
    if (at + 2 > count) BadProfile(__LINE__);
    const int kind = a[at];
    static const int kSizes[4] = {2, 6, 3, 3};
    if (kind < 0 || kind > 3 || at + kSizes[kind] > count) BadProfile(__LINE__);
    const int32_t* rec = a + at;
    at += kSizes[kind];
    const double position = static_cast<double>(rec[1]) / scale;
    if (i == 0 && g > 1 && colours[0] == colours[1]) {
      start = previous = Clamp01(position);
      continue;
    }
    if (i == g - 1 && g > 1 && colours[g - 1] == colours[g]) continue;
    if (!started) {
      AppendStop(v, ColourPaint(colours[i]));
      ELIST_add_double(profile->stops, start);
      previous = start;
      started = true;
    }
    VIGSHAPE* shape = nullptr;
    switch (kind) {
      case 0:
        shape = VIGSHAPE_new_plain();
        break;
      case 1:
        shape = VIGSHAPE_new_curve(static_cast<double>(rec[2]) / scale, static_cast<double>(rec[3]) / scale,
                                   static_cast<double>(rec[4]) / scale, static_cast<double>(rec[5]) / scale);
        break;
      case 2:
        shape = VIGSHAPE_new_mid(static_cast<double>(rec[2]) / scale);
        break;
      default:
        shape = VIGSHAPE_new_value(static_cast<double>(rec[2]) / 100.0);
        break;
    }
    SGL_append(profile->shapes, shape);
    AppendStop(v, ColourPaint(colours[i + 1]));
    const double p = std::max(previous, std::min(1.0, position));
    ELIST_add_double(profile->stops, p);
    previous = p;
  }
}

int VignetteProfile(int count, const int32_t* args) {
  PAINT* p = InnermostPaint();
  if (p && PAI_is_vignette(p)) ReadProfile(p, count, args);
  return 1;
}

int VignetteAlphaValues(int count, const int32_t* args) {
  PAINT* p = InnermostPaint();
  if (!p || !PAI_is_vignette(p) || count < 1) return 1;
  if (args[0] <= 0) BadProfile(__LINE__);
  for (int i = 1; i < count; ++i) {
    PAINT* stop = VIGPAI_stop_solid(p, i - 1);
    if (!stop) break;
    SOLID_of(stop)->opacity = Clamp01(static_cast<double>(args[i]) / args[0]);
  }
  return 1;
}

constexpr int kMaxPalettePosition = 65535;

// A document load empties the document before it reads (the paint table stays): a slot at the
// position a paint section gives, which the document's earlier contents left marked used but
// nothing holds any more (PTB_slot_in_use: no object of the document or of its trees, not the
// paint selection, not the attribute templates, no undo history) and this read has not
// placed, takes the read paint, so that the paints come back at the positions they were saved
// at (a slot with an equal paint stands for it, as it does for any placing). A slot still held
// is kept and the read paint goes where any placing puts it. Loads that add to what the
// document holds keep every slot.
void FreeStaleSlot(int position, PAINT* paint) {
  if (position < 0 || IO_load_depth() != 1 || IO_get_obj_mode() != 0 || IO_get_pdb_mode() != 0) return;
  // A paint of group 9 goes to the group's special list, not to a slot.
  if (PTB_current_set() == 9) return;
  OBJ* doc = KRN_current_document();
  void* target = IO_get_target_document();
  if (!doc || (target && target != doc)) return;
  PAINT_HANDLE* at = PTB_slot_at(position);
  if (!at || !at->paint || !(at->paint->flags & PAI_USED) || grs_paint_registered(at)) return;
  if (PAINT_equal(at->paint, paint)) return;
  if (!PTB_slot_in_use(doc, at)) PTB_release_slot(at);
}

void PaintClose(GRS_SECTION* s) {
  std::unique_ptr<PaintRecord> r(reinterpret_cast<PaintRecord*>(s->word[0]));
  PAINT* p = static_cast<PAINT*>(s->object);
  s->word[0] = 0;
  s->object = nullptr;
  if (p) {
    if (r && r->registration) {
      if (PAI_is_vignette(p)) {
        for (int k = 0; PAINT* stop = VIGPAI_stop_solid(p, k); ++k) SOLID_set_registration(stop, 1);
      } else {
        SOLID_set_registration(p, 1);
      }
    }
    // A paint outside the palette goes to group 9 at its end; a palette paint to the section's
    // group (the current group needs no switch) at the section's position (-1: the next one).
    const int group = !r ? 1 : r->outside ? 9 : r->group;
    // A position beyond any palette (a damaged file) is taken as none: the slots before it
    // would be made.
    const int position = r && !r->outside && r->position <= kMaxPalettePosition ? r->position : -1;
    const int previous = group != 1 ? PTB_set_group(group) : 1;
    FreeStaleSlot(position, p);
    PAINT_HANDLE* slot = IO_register_palette_paint(PAI_handle_new(p), position);
    if (group != 1) PTB_set_group(previous);
    if (r && r->code > 0) grs_register_paint(slot, r->code);
  }
}

void PaintDiscard(GRS_SECTION* s) {
  delete reinterpret_cast<PaintRecord*>(s->word[0]);
  s->word[0] = 0;
  if (auto* p = static_cast<PAINT*>(s->object)) PAI_delete(&p);
  s->object = nullptr;
}

void Nothing(GRS_SECTION*) {}
void NothingOpen(GRS_SECTION*, int, const int32_t*) {}

// ---------------------------------------------------------------- writing
// The paint a paint reference stands for in the file: the paint-table slot it was copied from.
PAINT_HANDLE* Slot(PAINT_HANDLE* h) {
  if (!h || !h->paint) return h;
  return h->paint->mother ? h->paint->mother : h;
}

void CollectPaint(PAINT_HANDLE* h, std::vector<PAINT_HANDLE*>& out, std::unordered_set<PAINT_HANDLE*>& seen) {
  h = Slot(h);
  if (!h || !h->paint || !(PAI_is_solid(h->paint) || PAI_is_vignette(h->paint))) return;
  if (seen.insert(h).second) out.push_back(h);
}

struct Collect {
  std::vector<PAINT_HANDLE*> paints;
  std::unordered_set<PAINT_HANDLE*> seen;
  int depth = 0;  // dynamic objects inside the contents of dynamic objects
};
constexpr int kMaxContentDepth = kGRS_MaxPaintWalkDepth;

int CollectObject(OBJ* o, void* data);

// The contents of a soft mask of the group type are written inside the vignette's section
// and name their paints as any object does.
void CollectMaskContents(VIG* v, Collect* c) {
  OBJ* contents = v ? VIG_get_library_contents(v) : nullptr;
  if (!contents || c->depth >= kMaxContentDepth) return;
  ++c->depth;
  OBJ_for_all(CollectObject, contents, c);
  --c->depth;
}

int CollectObject(OBJ* o, void* data) {
  auto* c = static_cast<Collect*>(data);
  // The soft masks the object is drawn through: those of its own paint reference and of its
  // attributes' references and strokes.
  VIG* v = nullptr;
  if (o->group) {
    ATTR_VIG_ITER gi{o->group, nullptr, 0};
    while (ATTR_vignette_iter_next(&gi, &v)) CollectMaskContents(v, c);
  }
  for (ATTR* a = o->attributes; a; a = a->next) {
    ATTR_VIG_ITER ai = ATTR_vignette_iter(a);
    while (ATTR_vignette_iter_next(&ai, &v)) CollectMaskContents(v, c);
  }
  for (ATTR* a = o->attributes; a; a = a->next) {
    if (ATTR_is_fillpaint(a))
      CollectPaint(reinterpret_cast<FILLPAINT*>(a)->ref.paint, c->paints, c->seen);
    else if (ATTR_is_strokepaint(a))
      CollectPaint(reinterpret_cast<STROKEPAINT*>(a)->ref.paint, c->paints, c->seen);
  }
  // The paints the object's sections name besides its attributes: its own paint reference, the
  // channel paints of a CT object, and what the contents of a dynamic object (which are no
  // children of it) paint with. A paint left out here would be written as the number of
  // another paint.
  if (o->group && o->group->paint && Slot(o->group->paint) != PTB_get_nil_paint())
    CollectPaint(o->group->paint, c->paints, c->seen);
  // A text names the paints of its characters (written with the characters, or with the
  // outlines that stand for them).
  if (OBJ_is_textobj(o))
    for (int i = 0; i < CTXT_item_count(o); ++i)
      if (const TXT_ITEM* it = CTXT_item(o, i); it && it->paint) CollectPaint(it->paint, c->paints, c->seen);
  if (OBJ_is_ctobj(o) && CTOBJ_has_channel_paints(o))
    for (int i = 0; i < CTOBJ_of(o)->channel_count; ++i)
      CollectPaint(CTOBJ_get_channel_paint(o, i), c->paints, c->seen);
  if (OBJ_is_dynobj(o) && reinterpret_cast<DYNOBJ*>(o)->content) {
    if (c->depth < kMaxContentDepth) {
      ++c->depth;
      OBJ_for_all(CollectObject, reinterpret_cast<DYNOBJ*>(o)->content, c);
      --c->depth;
    }
  }
  return 1;
}

// The palette items of a paint's section: outside the palette (1 for a paint of group 9 that
// the table keeps apart from its palette slots, PTB_add_special) and its palette group. A paint
// of another document's table (a document written while another is current) is no slot of the
// current table but no paint outside the palette either.
int OutsidePalette(PAINT_HANDLE* h) { return h->paint->ink_set == 9 && !PTB_is_ink_paint(h) ? 1 : 0; }
int PaletteGroup(PAINT_HANDLE* h) { return h->paint->ink_set > 0 ? h->paint->ink_set : 1; }

void WriteSolid(PAINT_HANDLE* h, int code, int position) {
  PAINT* p = h->paint;
  grs_open(kGRS_SOLID_PAINT, 5, code, OutsidePalette(h), position, PaletteGroup(h), SOLID_is_registration(p) ? 1 : 0);
  if (p->name && *p->name) grs_field_name(p->name);
  const int colour = grs_register_colour(h, 0);
  if (!grs_get_nocolours_flag()) GRS_write_paint_colour(colour, p);
  grs_field(10, 1, colour);
  std::vector<int32_t> zero;
  for (int i = 0; i < SOLID_ink_count(p); ++i) {
    SOLID_ENTRY* e = SOLID_entry(p, i);
    if (e && e->ink && e->tint == 0) zero.push_back(grs_ink_index(e->ink));
  }
  if (!zero.empty()) grs_field_array(272, static_cast<int>(zero.size()), zero.data());
  grs_close(kGRS_SOLID_PAINT);
}

int32_t Fraction(double x) { return grs_round(x * kScale); }

// A stop registered as a GRO colour of its own (its entry written unless the context writes no
// colour table); a stop that is not a SOLID cannot be written.
int StopColour(PAINT_HANDLE* stop) {
  if (!stop || !stop->paint || !PAI_is_solid(stop->paint)) LWQ_Raise("paigrs", __LINE__, 4397);
  if (grs_colour_registered(stop)) return grs_colour_index(stop);
  const int colour = grs_register_colour(stop, 0);
  if (!grs_get_nocolours_flag()) GRS_write_paint_colour(colour, stop->paint);
  return colour;
}

void AppendShape(std::vector<int32_t>& out, const VIGSHAPE* shape, int32_t position, bool old_file) {
  const int kind = shape ? shape->kind : 0;
  if (old_file && kind != 2) {
    out.insert(out.end(), {2, position, 5000});
    return;
  }
  switch (kind) {
    case 1:
      out.insert(out.end(), {1, position, Fraction(shape->value_a), Fraction(shape->value_b), Fraction(shape->value_c),
                             Fraction(shape->value_d)});
      break;
    case 2:
      out.insert(out.end(), {2, position, Fraction(shape->value_a)});
      break;
    case 3:
      out.insert(out.end(), {3, position, grs_round(shape->value_a * 100)});
      break;
    default:
      out.insert(out.end(), {0, position});
      break;
  }
}

std::vector<const VIGSHAPE*> Shapes(const VIGPRO* profile) {
  std::vector<const VIGSHAPE*> out;
  if (!profile || !profile->shapes) return out;
  const VIGSHAPE* shape = static_cast<const VIGSHAPE*>(profile->shapes->first);
  for (std::uint32_t i = 0; i < profile->shapes->count && shape; ++i, shape = shape->next) out.push_back(shape);
  return out;
}

// The stop records of a profile of type 2: one per pair of consecutive colours (g of them),
// each with the position of the pair's second colour and the shape between them; a first
// position above 0 gives a first kind-2 record with that position.
void AppendStopRecords(std::vector<int32_t>& out, const VIGPRO* profile, const std::vector<double>& positions,
                       bool lead, int g, bool old_file) {
  const std::vector<const VIGSHAPE*> shapes = Shapes(profile);
  size_t next_position = 1, next_shape = 0;
  for (int pair = 0; pair < g; ++pair) {
    if (pair == 0 && lead) {
      out.insert(out.end(), {2, Fraction(positions.front()), 5000});
      continue;
    }
    const int32_t position = next_position < positions.size() ? Fraction(positions[next_position]) : 10000;
    ++next_position;
    const VIGSHAPE* shape = next_shape < shapes.size() ? shapes[next_shape] : nullptr;
    ++next_shape;
    AppendShape(out, shape, position, old_file);
  }
}

std::vector<double> StopPositions(const VIGPRO* profile) {
  std::vector<double> positions;
  for (int i = 0; i < (profile ? VIGPRO_stop_count(profile) : 0); ++i) positions.push_back(VIGPRO_stop(profile, i));
  return positions;
}

// The profile field of a vignette for the file version (layouts 0, 1 and 2).
std::vector<int32_t> ProfileField(PAINT* v, int version) {
  const VIGPRO* profile = VIGPAI_of(v)->profile;
  const int n = VIGPAI_stop_count(v);
  std::vector<int32_t> out;
  const int kind = profile ? profile->kind : 2;
  if (kind == 1) {
    if (version < 300) {
      out = {
          1,     1,   StopColour(VIGPAI_stop(v, 0)), StopColour(VIGPAI_stop(v, n - 1)), 10000, 10000, 10000, 10000, 2,
          10000, 5000};
      return out;
    }
    std::vector<INK*> inks;
    if (version >= 320) {
      for (int i = 0; i < n; ++i)
        for (int k = 0; SOLID_ENTRY* e = SOLID_entry(VIGPAI_stop_solid(v, i), k); ++k)
          if (std::find(inks.begin(), inks.end(), e->ink) == inks.end()) inks.push_back(e->ink);
    }
    const int bases = version >= 320 ? static_cast<int>(inks.size()) : n;
    out = {0, bases};
    for (int b = 0; b < bases; ++b)
      out.push_back(version >= 320 ? grs_ink_index(inks[static_cast<size_t>(b)]) : StopColour(VIGPAI_stop(v, b)));
    out.insert(out.end(), {n, 10000, grs_round((profile ? profile->param : 0) * 10000 * 100)});
    for (int i = 0; i < n; ++i)
      for (int b = 0; b < bases; ++b)
        out.push_back(version >= 320 ? Fraction(SOLID_tint_of(VIGPAI_stop_solid(v, i), inks[static_cast<size_t>(b)]))
                                     : (i == b ? 10000 : 0));
    return out;
  }
  const std::vector<double> positions = StopPositions(profile);
  const bool lead = !positions.empty() && positions.front() > 0;
  const bool trail = !positions.empty() && positions.back() < 1;
  std::vector<int32_t> colours;
  if (lead) colours.push_back(StopColour(VIGPAI_stop(v, 0)));
  for (int i = 0; i < n; ++i) colours.push_back(StopColour(VIGPAI_stop(v, i)));
  if (trail) colours.push_back(StopColour(VIGPAI_stop(v, n - 1)));
  const int g = static_cast<int>(colours.size()) - 1;
  out = {kind == 3 ? 2 : 1, g};
  out.insert(out.end(), colours.begin(), colours.end());
  out.insert(out.end(), {10000, 10000});
  out.insert(out.end(), static_cast<size_t>(g + 1), 10000);
  if (kind == 3) {
    if (lead) out.push_back(0);
    for (size_t i = 0; i < static_cast<size_t>(n); ++i)
      out.push_back(i < positions.size() ? Fraction(positions[i]) : 10000);
    if (trail) out.push_back(10000);
    return out;
  }
  AppendStopRecords(out, profile, positions, lead, g, version < 300);
  return out;
}

// The stops of a vignette paint as the plain drawing's transparency record carries them: the
// layouts of the profile field for files of version 320 and later, each colour replaced by the
// stop's opacity times the factor (x 10000); type 1 as 0, n, 10000, the spread, the n stops.
std::vector<int32_t> OpacityProfile(PAINT* v, double factor) {
  const VIGPRO* profile = VIGPAI_of(v)->profile;
  const int n = VIGPAI_stop_count(v);
  const auto opacity = [&](int i) {
    PAINT* stop = VIGPAI_stop_solid(v, i);
    return Fraction(factor * (stop ? SOLID_of(stop)->opacity : 1.0));
  };
  const int kind = profile ? profile->kind : 2;
  std::vector<int32_t> out;
  if (n <= 0) return out;
  if (kind == 1) {
    out = {0, n, 10000, grs_round((profile ? profile->param : 0) * 10000 * 100)};
    for (int i = 0; i < n; ++i) out.push_back(opacity(i));
    return out;
  }
  const std::vector<double> positions = StopPositions(profile);
  const bool lead = !positions.empty() && positions.front() > 0;
  const bool trail = !positions.empty() && positions.back() < 1;
  std::vector<int32_t> stops;
  if (lead) stops.push_back(opacity(0));
  for (int i = 0; i < n; ++i) stops.push_back(opacity(i));
  if (trail) stops.push_back(opacity(n - 1));
  const int g = static_cast<int>(stops.size()) - 1;
  out = {kind == 3 ? 2 : 1, g, 10000, 10000};
  out.insert(out.end(), stops.begin(), stops.end());
  if (kind == 3) {
    if (lead) out.push_back(0);
    for (size_t i = 0; i < static_cast<size_t>(n); ++i)
      out.push_back(i < positions.size() ? Fraction(positions[i]) : 10000);
    if (trail) out.push_back(10000);
    return out;
  }
  AppendStopRecords(out, profile, positions, lead, g, false);
  return out;
}

void WriteVignette(PAINT_HANDLE* h, int code, int position) {
  PAINT* v = h->paint;
  const int version = grs_get_version();
  grs_open(kGRS_VIGNETTE_PAINT, 4, code, 0, position, PaletteGroup(h));
  if (v->name && *v->name) grs_field_name(v->name);
  GRS_write_vignette_geometry(VIGPAI_of(v)->geometry, 3);
  const int n = VIGPAI_stop_count(v);
  for (int i = 0; i < n; ++i)
    if (!VIGPAI_stop_solid(v, i)) LWQ_Raise("paigrs", __LINE__, 4397);
  if (n > 0) {
    // A mixed-ink profile of this version names inks, not stops; a vignette of equal stops still
    // registers its first stop, the colour its drawing takes.
    const VIGPRO* kind = VIGPAI_of(v)->profile;
    if (kind && kind->kind == 1 && version >= 320 && VIGNET_stops_equal(v)) StopColour(VIGPAI_stop(v, 0));
    const std::vector<int32_t> profile = ProfileField(v, version);
    grs_field_array(kGRS_VIGNETTE_PROFILE, static_cast<int>(profile.size()), profile.data());
  }
  if (VIGPAI_has_transparent_stop(v)) {
    std::vector<int32_t> alpha{10000};
    for (int i = 0; i < n; ++i) alpha.push_back(Fraction(SOLID_of(VIGPAI_stop_solid(v, i))->opacity));
    grs_field_array(kGRS_VIGNETTE_ALPHAVALUES, static_cast<int>(alpha.size()), alpha.data());
  }
  std::vector<int32_t> zero;
  for (int i = 0; i < n; ++i) {
    PAINT* stop = VIGPAI_stop_solid(v, i);
    for (int k = 0; SOLID_ENTRY* e = SOLID_entry(stop, k); ++k) {
      if (!e->ink || e->tint != 0) continue;
      const int32_t index = grs_ink_index(e->ink);
      if (std::find(zero.begin(), zero.end(), index) == zero.end()) zero.push_back(index);
    }
  }
  if (!zero.empty()) grs_field_array(272, static_cast<int>(zero.size()), zero.data());
  grs_close(kGRS_VIGNETTE_PAINT);
}

// ---------------------------------------------------------------- plain drawing records
// A SOLID paint in the plain drawing: c_color with the colour index the file registered for the
// handle (a vignette's stop registers its own) or else for its paint-table slot, and c_inten
// 100; nothing when neither has a colour index.
void SolidGro(PAINT_HANDLE* h, ATTR*) {
  if (!h) return;
  if (grs_colour_registered(h)) return grs_write_colour_of(h);
  PAINT_HANDLE* slot = GRS_paint_slot(h);
  if (slot && grs_colour_registered(slot)) return grs_write_colour_of(slot);
  // The nil paint is colour 0, the colour a read takes for it.
  if (slot && slot == PTB_get_nil_paint()) {
    gro_color(0);
    gro_inten(100);
  }
}

// The first stop of a vignette as a SOLID (the nil paint for a vignette without stops).
void FirstStopGro(PAINT* v, ATTR* a) {
  PAINT_HANDLE* first = v ? VIGPAI_stop(v, 0) : nullptr;
  SolidGro(first ? first : PTB_get_nil_paint(), a);
}

void PushPoint(std::vector<int32_t>& out, LWQ_FPoint p) {
  out.push_back(grs_to_units(p.y));
  out.push_back(grs_to_units(p.x));
}

// A VIGNET paint in the plain drawing: c_mgrint with the ramp of its geometry (the attribute's
// own, else the paint's) as the stream can draw it and the profile in the layouts of files of
// version 320 and later. A CT object of line work, a vignette of equal stops and a geometry the
// stream cannot give as a ramp are painted with the first stop.
void VignetteGro(PAINT_HANDLE* h, ATTR* a) {
  PAINT_HANDLE* slot = GRS_paint_slot(h);
  PAINT* v = slot && slot->paint && PAI_is_vignette(slot->paint) ? slot->paint : h->paint;
  OBJ* owner = a ? static_cast<OBJ*>(a->owner) : nullptr;
  if (owner && OBJ_is_ctobj(owner)) {
    OBJ* def = CTOBJ_of(owner)->definition;
    if (def && !CTDEF_holds_contone(def)) return FirstStopGro(v, a);
  }
  if (VIGPAI_stop_count(v) == 0 || VIGNET_stops_equal(v)) return FirstStopGro(v, a);
  for (int i = 0; i < VIGPAI_stop_count(v); ++i)
    if (!VIGPAI_stop_solid(v, i)) return FirstStopGro(v, a);
  PAINTREF* r = a ? ATTR_get_paint_ref(a) : nullptr;
  const VIG* geometry = r && r->vignette ? static_cast<const VIG*>(r->vignette) : VIGPAI_of(v)->geometry;
  int code = 0;
  LWQ_FPoint p[4]{};
  const int points =
      geometry ? VIG_get_shading_ext(geometry, std::max(3, grs_get_file_version()), owner, &code, p, 4) : 0;
  if (points < 3) return FirstStopGro(v, a);
  std::vector<int32_t> values;
  PushPoint(values, p[0]);
  PushPoint(values, LWQ_FPoint{p[1].x - p[0].x, p[1].y - p[0].y});
  PushPoint(values, LWQ_FPoint{p[2].x - p[0].x, p[2].y - p[0].y});
  values.push_back(code);
  if (points > 3) PushPoint(values, LWQ_FPoint{p[3].x - p[0].x, p[3].y - p[0].y});
  const std::vector<int32_t> profile = ProfileField(v, 320);
  values.insert(values.end(), profile.begin(), profile.end());
  gro_univ(kGRO_c_mgrint, values.data(), static_cast<int32_t>(values.size()));
}

int InkKind(const INK* ink) {
  if (ink->book == INKBOOK_process()) return 2;
  return ink->book ? 1 : 3;
}

}  // namespace

void GRS_install_paint_writers() {
  for (OBJ_PCLASS* cls : {PAI_init_solid_class(), PAI_init_vignette_class()}) {
    if (!cls) continue;
    const bool solid = cls == PAI_init_solid_class();
    cls->write_grs = solid ? &WriteSolid : &WriteVignette;
    cls->write_gro = solid ? &SolidGro : &VignetteGro;
  }
}

void PAI_write_gro(PAINT_HANDLE* handle, ATTR* attribute) {
  if (!handle || !handle->paint) return;
  const OBJ_PCLASS* cls = PAI_class(handle->paint);
  if (cls && !cls->write_gro && (PAI_is_solid(handle->paint) || PAI_is_vignette(handle->paint)))
    GRS_install_paint_writers();
  if (cls && cls->write_gro) cls->write_gro(handle, attribute);
}

std::vector<int32_t> GRS_vignette_opacity_profile(PAINT* vignette, double factor) {
  return vignette && PAI_is_vignette(vignette) ? OpacityProfile(vignette, factor) : std::vector<int32_t>{};
}

void GRS_register_ink_paint_readers() {
  GRS_register_class(nullptr, kGRS_INK_LIST, NothingOpen, Nothing, "INK_LIST");
  GRS_CLASS* ink = GRS_register_class(nullptr, kGRS_INK, InkOpen, InkClose, "INK");
  GRS_set_discard(ink, InkDiscard);
  GRS_set_field_handler(ink, 208, InkDef);
  GRS_set_field_handler(ink, 213, InkBook);
  GRS_set_field_handler(ink, 209, InkAttr);
  GRS_register_class(nullptr, kGRS_PAINT_LIST, nullptr, nullptr, "PAINT_LIST");
  GRS_CLASS* base = GRS_register_class(nullptr, 0, nullptr, PaintClose, "PAINT");
  GRS_set_discard(base, PaintDiscard);
  GRS_CLASS* solid = GRS_register_class(base, kGRS_SOLID_PAINT, PaintOpen, nullptr, "SOLID_PAINT");
  GRS_set_field_handler(solid, 10, PaintRef);
  GRS_set_field_handler(solid, 11, PaintName);
  GRS_set_field_handler(solid, 272, PaintZeroTints);
  GRS_CLASS* vignette = GRS_register_class(base, kGRS_VIGNETTE_PAINT, VignetteOpen, nullptr, "VIGNETTE_PAINT");
  GRS_set_field_handler(vignette, 11, PaintName);
  GRS_set_field_handler(vignette, kGRS_VIGNETTE_PROFILE, VignetteProfile);
  GRS_set_field_handler(vignette, kGRS_VIGNETTE_ALPHAVALUES, VignetteAlphaValues);
  GRS_set_field_handler(vignette, 272, PaintZeroTints);
}

namespace {

// An ink-table name: trailing blanks removed, a leading blank replaced by 'X', at most 15
// characters.
std::string TableName(const char* name) {
  std::string n(name, strnlen(name, 15));
  while (!n.empty() && n.back() == ' ') n.pop_back();
  if (!n.empty() && n[0] == ' ') n[0] = 'X';
  return n;
}

}  // namespace

int GRS_set_reading_job_file(int on) {
  const int was = gReadingJobFile;
  gReadingJobFile = on ? 1 : 0;
  return was;
}
int GRS_reading_job_file() { return gReadingJobFile; }

INK* GRS_read_ink(int index, int with_attributes, int source) {
  int kind = 0;
  int32_t code = 0, category = 0, d1 = 0, d2 = 0, d3 = 0;
  char name[16] = {};
  if (!gro_get_ink_def(index, &kind, &code, name, &category, &d1, &d2, &d3)) return nullptr;
  name[15] = 0;
  if (kind == -1 && source == 1) LWQ_Raise("grsread", __LINE__, 4297);
  // The type the entry gives (2 to 4, else 1), and the screen with the attributes; the type the
  // ink ends with (high opacity makes a normal ink opaque) is reported when it differs from the
  // one given, as the INK sections report it.
  const int given = category >= 2 && category <= 4 ? category : INK_TYPE_NORMAL;
  const auto finish = [&](INK* made) {
    made->type = static_cast<uint8_t>(given);
    INK_set_type(made, given);
    int32_t ruling = 0, angle = 0, dot = 0;
    if (with_attributes && gro_get_ink_screen(index, &ruling, &angle, &dot) &&
        (source == 1 || ruling || angle || dot)) {
      made->lineature = ruling;
      made->angle = angle;
      made->dot_shape = dot;
      if (made->type != given) GRS_report_ink_type_change(made, given);
    }
    return made;
  };
  INK* ink = nullptr;
  if (kind == 2) {
    static const char* const kByCode[] = {"Y", "M", "C", "K"};
    if (code < 1 || code > 4) return nullptr;
    ink = INK_create_process(kByCode[code - 1]);
  } else if (kind == 1 || kind == 3 || kind == -1) {
    // A book colour: kind 1 names it by its spot-colour code, kind -1 (current colour table
    // only) by a name of the spot table. It is an ink of the default book when the book knows
    // it; otherwise the table entry is an ink of its own (kind 1 of the current table: none).
    char spot[kGRO_SpotNameMax + 1] = {};
    int32_t number = 0;
    bool named = false;
    if (kind == 1) {
      named = gro_spot_by_code(code, spot, &number) != 0;
    } else if (kind == -1 && gro_basic_colour_code(name) > 0) {
      // The spot table's names keep at most 15 characters; spot is zero-filled.
      std::memcpy(spot, name, std::min<size_t>(std::strlen(name), 15));
      named = true;
    }
    if (named && INKDB_default_book()) {
      INK* book_ink = INK_create(INKDB_default_book(), spot);
      char known[256] = {};
      if (INK_check_in_book(book_ink, INKDB_default_book(), known)) return finish(book_ink);
      INK_free(&book_ink);
    }
    if (kind == 1 && source == 0) return nullptr;
    const std::string n = source == 1 ? TableName(name) : std::string(name, strnlen(name, 15));
    if (n.empty()) return nullptr;
    ink = INK_create(nullptr, n.c_str());
    // An ink the default book knows by the name is the book's; only an ink of no book takes the
    // table's values: 0 to 200 in files of header version below 6, 0 to 255 from 6;
    // percentages in the current colour table.
    if (given == INK_TYPE_TECHNICAL || !INK_find_book(ink, 1)) {
      const float scale = source == 1 ? (gro_header_word(2) < 6 ? 200.0f : 255.0f) : 100.0f;
      ink->rgb[0] = static_cast<float>(d1) / scale;
      ink->rgb[1] = static_cast<float>(d2) / scale;
      ink->rgb[2] = static_cast<float>(d3) / scale;
      ink->colour_flags |= INK_RGB_VALID;
    }
  } else {
    return nullptr;
  }
  return finish(ink);
}

int GRS_write_ink_section(INK* ink) {
  const int code = grs_register_ink(ink, 0);
  const int kind = InkKind(ink);
  const int type = ink->type >= 1 && ink->type <= 4 ? ink->type : 1;
  // A technical ink that is not printed has an empty entry in the GRO ink table, and the
  // section alone says what it is; every other ink is held there under the same number.
  const int in_table = INK_is_technical(ink) && !IO_get_print_technical() ? 0 : 1;
  GRS_write_gro_ink_entry(code, in_table ? ink : nullptr, in_table);
  grs_open(kGRS_INK, 2, code, in_table);
  int sub = 0;
  if (kind == 2) {
    sub = GRS_process_code(ink);
  } else if (kind == 1) {
    // The spot-colour code of the name, -1 when the spot table has none.
    const int32_t spot = gro_basic_colour_code(ink->name);
    sub = spot >= 0 ? spot : -1;
    grs_put_string(INKDB_book_name(ink->book));
    grs_field(213, 0);
  }
  grs_put_string(ink->name);
  // The ink's display colour, found now when nothing asked for it yet (a reload finds it too).
  INK_get_display_colour(ink);
  int32_t def[9] = {kind,
                    sub,
                    grs_fraction_to_units(ink->rgb[0]),
                    grs_fraction_to_units(ink->rgb[1]),
                    grs_fraction_to_units(ink->rgb[2]),
                    0,
                    0,
                    0,
                    0};
  int n = 5;
  if (ink->colour_flags & INK_CMYK_VALID) {
    for (int i = 0; i < 4; ++i) def[5 + i] = grs_fraction_to_units(ink->cmyk[i]);
    n = 9;
  }
  grs_field_array(208, n, def);
  grs_field(209, 4, grs_round(ink->lineature), grs_round(ink->angle), ink->dot_shape, type);
  grs_close(kGRS_INK);
  return code;
}

namespace {
void ColourPair(std::vector<GRO_ColourPair>& pairs, const INK* ink, double tint) {
  if (!ink) return;
  const int index = grs_ink_index(const_cast<INK*>(ink));
  // Levels outside 0..1 (a damaged paint) are held to the table's range.
  const double t = !(tint == tint) ? 0.0 : tint < 0 ? 0.0 : tint > 1 ? 1.0 : tint;
  pairs.push_back(GRO_ColourPair{static_cast<uint16_t>(index), static_cast<uint16_t>(grs_round(kScale * t))});
}
}  // namespace

void GRS_write_paint_colour(int index, PAINT* paint) {
  std::vector<GRO_ColourPair> pairs;
  PAINT* solid = paint && PAI_is_solid(paint) ? paint : nullptr;
  // A vignette is coloured by the SOLID paint of its first stop.
  if (paint && !solid && PAI_is_vignette(paint)) {
    const OBJ_PCLASS* cls = PAI_class(paint);
    PAINT_HANDLE* first = nullptr;
    if (cls && cls->sub_paints && cls->sub_paints(paint, 0, &first) && first && first->paint &&
        PAI_is_solid(first->paint))
      solid = first->paint;
  }
  if (solid && SOLID_is_registration(solid)) {
    // The all-inks form: every ink of the document ink table at the paint's value.
    KLIST_ITER it;
    INKDB_iter_inks(&it);
    void* r = nullptr;
    while (KLIST_iter_next(&it, &r))
      if (grs_ink_registered(static_cast<INK*>(r)))
        ColourPair(pairs, static_cast<INK*>(r), SOLID_of(solid)->registration_value);
  } else if (solid) {
    for (int i = 0; i < SOLID_ink_count(solid); ++i)
      if (SOLID_ENTRY* e = SOLID_entry(solid, i); e && e->ink) ColourPair(pairs, e->ink, e->tint);
  }
  gro_define_colour(index, pairs.data(), static_cast<int32_t>(pairs.size()));
}

namespace {
// The inks a write puts into the file's tables: every document ink, or with
// "QUOR_SAVE_ALL_INKS" off those in use (by the page being saved when a part of the document
// is saved), in the order of the document ink table.
std::vector<INK*> InksToWrite() { return GRS_inks_to_write(); }
}  // namespace

std::vector<INK*> GRS_inks_to_write() {
  std::vector<INK*> inks;
  KLIST_ITER it;
  if (!IO_get_only_used_inks()) {
    INKDB_iter_inks(&it);
  } else {
    // The inks of the part saved, then those of every definition the write puts into the file:
    // the library and form definitions of the library list and all the pattern definitions
    // (their contents, which paint the tiles), whether the part saved places them or not.
    OBJ* doc = KRN_current_document();
    OBJ* root = IO_get_save_selection() != 0 ? GRS_save_page() : doc;
    INKDB_clear_marks();
    int process = root ? OBJ_paint_usage_default(root) : 0;
    if (doc) {
      for (OBJ* d : GRS_written_library_definitions(doc)) process |= OBJ_paint_usage_default(d);
      OBJ* patterns = DOC_of(doc)->containers[kDOC_PatternContainer];
      for (OBJ* p = patterns ? patterns->first_child : nullptr; p; p = p->next)
        if (OBJ_is_patdef(p) && PATDEF_is_given(p) && PATDEF_of(p)->contents)
          process |= OBJ_paint_usage_default(PATDEF_of(p)->contents);
    }
    if (process) INKDB_for_process_inks(&INK_mark_in_use);
    INKDB_iter_marked(&it);
  }
  void* r = nullptr;
  while (KLIST_iter_next(&it, &r)) inks.push_back(static_cast<INK*>(r));
  return inks;
}

namespace {
// The paints the paint list writes: those of the document, or of the part of it being saved,
// and of the definitions the save writes, each once, in the order they are met.
std::vector<PAINT_HANDLE*> PaintsToWrite(OBJ* doc) {
  Collect c;
  // A save of a part of the document lists the paints of that part (and of the definitions).
  const int mode = doc == KRN_current_document() ? IO_get_save_selection() : 0;
  if (mode == 1) {
    if (OBJ* page = GRS_save_page())
      for (OBJ* layer = page->first_child; layer; layer = layer->next)
        for (OBJ* o = layer->first_child; o; o = o->next)
          if (OBJ_is_selected(o)) OBJ_for_all(CollectObject, o, &c);
  } else if (mode != 0) {
    if (OBJ* o = GRS_save_object(mode)) OBJ_for_all(CollectObject, o, &c);
  } else {
    OBJ_for_all(CollectObject, doc, &c);
  }
  // The paints of the definitions the save writes (the library list writes those the document
  // places, or all of them): a paint only an unplaced definition used is not listed.
  for (OBJ* d : GRS_written_library_definitions(doc)) OBJ_for_all(CollectObject, d, &c);
  return std::move(c.paints);
}

void WriteInkList(OBJ* doc, const std::vector<INK*>& inks) {
  // Entry 0 of both tables stays empty.
  GRS_write_gro_ink_entry(0, nullptr, 0);
  gro_define_colour(0, nullptr, 0);
  GRS_add_null_inks(doc ? doc : KRN_current_document());
  grs_open(kGRS_INK_LIST, 0);
  for (INK* ink : inks) {
    const int code = GRS_write_ink_section(ink);
    if (PAINT_HANDLE* h = PTB_find_palette_paint(ink)) {
      grs_register_paint(h, code);
      grs_register_colour(h, code);
    } else {
      grs_register_colour(ink, code);
    }
    const GRO_ColourPair pair{static_cast<uint16_t>(code), static_cast<uint16_t>(kScale)};
    gro_define_colour(code, &pair, 1);
  }
  grs_close(kGRS_INK_LIST);
}
}  // namespace

void GRS_write_ink_list(OBJ* doc) { WriteInkList(doc, InksToWrite()); }

void GRS_write_colour_tables_and_inks(OBJ* doc) {
  const std::vector<INK*> inks = InksToWrite();
  // Only a file without inks and without paints goes without colour tables: a paint section
  // names its colour entry in them, also when the paint has no inks (an empty entry).
  if (inks.empty() && PaintsToWrite(doc ? doc : KRN_current_document()).empty()) {
    grs_set_nocolours_flag();
    return;
  }
  grs_begin_colour_tables();
  WriteInkList(doc, inks);
}

void GRS_write_colour_tables(int create_process_inks) {
  // The four process inks join the document ink table when missing.
  if (create_process_inks && INKDB_table()) INKDB_for_process_inks([](INK*) {});
  GRS_write_colour_tables_and_inks(KRN_current_document());
}

int PAI_write_section(PAINT_HANDLE* handle) {
  if (!handle || !handle->paint) return 0;
  if (!PAI_is_solid(handle->paint) && !PAI_is_vignette(handle->paint)) return 0;
  const int code = grs_register_paint(handle, 0);
  // The palette position is kept only when every paint of the palette is saved.
  PAI_write_section_at(handle, code, IO_get_only_used_paints() ? -1 : PTB_position_in_group(handle));
  return code;
}

void PAI_write_section_as(PAINT_HANDLE* handle, int code) { PAI_write_section_at(handle, code, -1); }

void PAI_write_section_at(PAINT_HANDLE* handle, int code, int position) {
  if (!handle || !handle->paint) return;
  const OBJ_PCLASS* cls = PAI_class(handle->paint);
  if (cls && !cls->write_grs && (PAI_is_solid(handle->paint) || PAI_is_vignette(handle->paint)))
    GRS_install_paint_writers();
  if (cls && cls->write_grs) cls->write_grs(handle, code, position);
}

int GRS_ink_matches(INK* ink, const char* name, INKBOOK* book) {
  if (!ink || !name) return 0;
  const size_t n = std::strlen(ink->name);
  const std::string table = TableName(name);
  const bool prefix = n > 0 && (strncasecmp(ink->name, name, n) == 0 ||
                                (n <= table.size() && strncasecmp(ink->name, table.c_str(), n) == 0));
  if (!prefix) return 0;
  std::strncpy(ink->name, name, sizeof ink->name - 1);
  ink->name[sizeof ink->name - 1] = 0;
  if (book) ink->book = book;
  INKDB_changed(ink);
  return 1;
}

void PTB_iter_grs_paints(PTRA_ITER* it) {
  static PTRA* listed = nullptr;
  if (!listed) listed = PTRA_new(16);
  PTRA_clear(listed);
  if (OBJ* doc = KRN_current_document())
    for (PAINT_HANDLE* h : PaintsToWrite(doc)) PTRA_push(listed, h);
  PTRA_iter_init(it, listed);
}

void GRS_write_paint_list(OBJ* doc) {
  grs_open(kGRS_PAINT_LIST, 0);
  for (PAINT_HANDLE* h : PaintsToWrite(doc)) {
    if (grs_paint_registered(h)) continue;
    PAI_write_section(h);
  }
  grs_close(kGRS_PAINT_LIST);
}

// Text and box objects in native files: the text sections (LINE_TEXT_OBJECT,
// BOX_TEXT_OBJECT, CURVE_TEXT_OBJECT, COMPOSED_TEXT_OBJECT), the character list
// COMPOSED_CHARS with its COMPOSED_CHAR records or the older GRO text records of the text
// stream form, and BOX_OBJECT. Reading normalises a text: one text object per baseline,
// each moved so that its first character lies at the origin. Writing normalises tiny scales
// and drops texts of blanks only.
//
// Characters name their font by the file's font table (the c_font numbers of the GRO layer).
// A text whose font has no number in the file (an older stream without a font table, a font
// the table cannot name) is written as its outlines, so that nothing visible is lost.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/attr.h"
#include "model/bxo.h"
#include "reuse/pfs.h"
#include "model/cmbobj.h"
#include "model/ctxt.h"
#include "model/fontd.h"
#include "model/libobj.h"
#include "fontdb/FontMapping.h"
#include "fontdb/QxGlyphContext.h"
#include "tools/selection.h"
#include "fontdb/fontdb.h"
#include "document/groout.h"
#include "document/grotxt.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "document/kmessage.h"
#include "libgro/gro_fonttable.h"
#include "libgro/gro_records.h"
#include "model/paintattr.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/quor_docobj.h"
#include "reuse/rdb.h"
#include "model/superclass.h"

namespace {

enum : int {
  kBOX_TEXT_OBJECT = 140,
  kLINE_TEXT_OBJECT = 141,
  kCURVE_TEXT_OBJECT = 142,
  kCOMPOSED_TEXT_OBJECT = 143,
  kCOMPOSED_CHARS = 144,
  kCOMPOSED_CHAR = 145,
  kBOX_OBJECT = 110,
};

// The kernel's text resolution: item space is in 1/7200 inch.
constexpr int kTextResolution = 7200;
constexpr double kTextUnit = 25.4 / kTextResolution;
// The most characters one list may announce (room is made for at most this many up front).
constexpr int32_t kMaxAnnounced = 1 << 16;

int32_t Arg(int count, const int32_t* args, int i, int32_t absent) { return i < count ? args[i] : absent; }

OBJ* SectionObject(GRS_SECTION* s) { return static_cast<OBJ*>(s ? s->object : nullptr); }

// The text a section stands for: its object, or the first child of the group a curve text
// became.
OBJ* TextOf(GRS_SECTION* s) {
  OBJ* o = SectionObject(s);
  if (!o) return nullptr;
  if (OBJ_is_textobj(o)) return o;
  if (OBJ_is_combi(o) && o->first_child && OBJ_is_textobj(o->first_child)) return o->first_child;
  return nullptr;
}

// ---------------------------------------------------------------- the section state
// word[0] of a text section: the box offsets of BOX_TEXT_OBJECT (dy low, dx high halves are
// too narrow for units, so they are kept here).
struct TextState {
  int32_t dy = 0, dx = 0;
  bool has_offsets = false;
  bool empty = false;  // the character list held nothing visible
};

std::vector<TextState> gStates;

TextState* StateOf(GRS_SECTION* s) {
  const intptr_t i = s ? s->word[0] : 0;
  return i > 0 && static_cast<size_t>(i) <= gStates.size() ? &gStates[static_cast<size_t>(i - 1)] : nullptr;
}

void NewState(GRS_SECTION* s) {
  gStates.emplace_back();
  s->word[0] = static_cast<intptr_t>(gStates.size());
}

// The character list being read: the text it fills and the last warning given.
struct CharsReader {
  GRS_SECTION* owner = nullptr;
  OBJ* text = nullptr;
  bool stream_form = false;
  int32_t warned_code = -1, warned_font = -1;
};
CharsReader gChars;

void AppendOne(TXT_ITEM item);

// A character of a composite font goes in as its component glyphs: each with the component's
// font and code, its scales applied to the height and width, and moved by its offsets (1/1000
// of the height and width). Text items hold the font's base number; the font database composes
// characters through its glyph-access number.
void AppendCharacter(TXT_ITEM item) {
  if (!gChars.text) return;
  std::vector<FONTDB_GLYPH_PIECE> pieces;
  if (TXT_is_glyph(item) && item.font > 0 && item.code >= 0 &&
      fontdb_glyph_pieces((item.font & ~3) | 1, static_cast<uint32_t>(item.code), &pieces, nullptr) > 0) {
    for (const FONTDB_GLYPH_PIECE& p : pieces) {
      TXT_ITEM piece = item;
      piece.font = p.font;
      piece.code = p.code;
      piece.vs = static_cast<int32_t>(std::lround(item.vs * p.vscale));
      piece.hs = static_cast<int32_t>(std::lround(item.hs * p.hscale));
      piece.v = item.v + static_cast<int32_t>(std::lround(item.vs * p.y / 1000));
      piece.h = item.h + static_cast<int32_t>(std::lround(item.hs * p.x / 1000));
      AppendOne(piece);
    }
    return;
  }
  AppendOne(item);
}

void AppendOne(TXT_ITEM item) {
  if (TXT_is_glyph(item)) {
    if (!CTXT_select_font(item.font) || CTXT_code_undefined(item.code)) {
      if (item.code != gChars.warned_code || item.font != gChars.warned_font) {
        char text[96];
        std::snprintf(text, sizeof text, "WARNING-CHAR %d NOT IN FONT %d", item.code, item.font);
        grs_warning(1, text);
      }
      gChars.warned_code = item.code;
      gChars.warned_font = item.font;
    }
  }
  CTXT_add_item(gChars.text, &item);
}

PAINT_HANDLE* PaintOf(int32_t index) {
  if (index <= 0) return nullptr;
  return static_cast<PAINT_HANDLE*>(grs_paint_at(index));
}

int FieldChar(int count, const int32_t* a) {
  if (!gChars.text || count < 2) return 1;
  const int32_t f = a[0], c = a[1];
  TXT_ITEM item{};
  if (f != 0) {
    item.font = GROTXT_text_font(gro_font_of(f));
    if (item.font <= 0) return 1;
    item.code = c;
  } else if (c > 0) {
    // A character drawn from an image file that the string table names: the text's inline
    // image of that file, its id in the code. A file not found drops the character, and ends
    // the read only when the search was cancelled.
    const char* name = grs_name_text(c);
    const int id = name ? txt_image_filename2id(name, 1) : 0;
    if (id <= 0) return PFS_search_cancelled() ? 0 : 1;
    item.code = id;
  }
  item.index = Arg(count, a, 2, 0);
  item.v = Arg(count, a, 3, 0);
  item.h = Arg(count, a, 4, 0);
  item.vs = Arg(count, a, 5, 0);
  item.hs = Arg(count, a, 6, 0);
  item.a = static_cast<float>(Arg(count, a, 7, 0) / 128.0);
  item.sl = static_cast<float>(Arg(count, a, 8, 0) / 128.0);
  item.reserved = 200.0f;
  item.paint = PaintOf(Arg(count, a, 9, -1));
  item.blend = Arg(count, a, 10, -1);
  AppendCharacter(item);
  return 1;
}

// The text records of the stream form, decoded into characters (a composite character
// arrives already as its pieces).
void StreamCharacter(const TXT_ITEM* item, void*) {
  TXT_ITEM copy = *item;
  copy.reserved = 200.0f;
  if (GROTXT_decoding_marked())
    AppendOne(copy);
  else
    AppendCharacter(copy);
}

GRO_Handler gTextOverlay[256];

void CharsOpen(GRS_SECTION* s, int count, const int32_t* args) {
  gChars = CharsReader{};
  gChars.owner = s;
  gChars.text = TextOf(GRS_section_stack());  // the enclosing section (this one is not pushed yet)
  s->object = nullptr;
  if (!gChars.text) return;  // a list outside a text is read without effect
  const int32_t announced = Arg(count, args, 0, 0);
  if (announced > 0 && CTXT_item_count(gChars.text) == 0)
    CTXT_reserve_items(gChars.text, announced < kMaxAnnounced ? announced : kMaxAnnounced);
  if (Arg(count, args, 1, 0) == 1) {
    gChars.stream_form = true;
    GROTXT_decoder_begin(gTextOverlay, StreamCharacter, nullptr);
    GRS_push_dispatch(gTextOverlay);
  }
}

bool HasVisibleCharacter(OBJ* text) {
  for (int i = 0; i < CTXT_item_count(text); ++i) {
    const TXT_ITEM* it = CTXT_item(text, i);
    if (!TXT_is_glyph(*it)) return true;
    FONTD_BOX b;
    if (FONTD_item_box(it, &b) && (b.xmax > b.xmin || b.ymax > b.ymin)) return true;
  }
  return false;
}

void CharsClose(GRS_SECTION* s) {
  if (gChars.stream_form) {
    GROTXT_decoder_end();
    GRS_pop_dispatch();
  }
  if (gChars.text && !HasVisibleCharacter(gChars.text))
    if (TextState* st = StateOf(s->outer)) st->empty = true;
  gChars = CharsReader{};
}

void CharsDiscard(GRS_SECTION* s) {
  if (gChars.stream_form) {
    GROTXT_decoder_end();
    GRS_pop_dispatch();
  }
  gChars = CharsReader{};
  s->object = nullptr;
}

// ---------------------------------------------------------------- the text sections
void TextOpen(GRS_SECTION* s, int count, const int32_t* args) {
  OBJ* t = CTXT_new();
  s->object = t;
  NewState(s);
  const int cls = s->cls ? s->cls->code : 0;
  TextState* st = StateOf(s);
  if (cls == kBOX_TEXT_OBJECT && count >= 6) {
    st->dy = args[3];
    st->dx = args[5];
    st->has_offsets = true;
  }
  // The box values of COMPOSED_TEXT_OBJECT (arguments 2 to 5) are not taken: the item box is
  // computed from the characters read, so a file cannot give a text bounds it does not have.
}

// The first diagonal values of a text transform that lie within 0.00001 of the text unit are
// the text unit exactly: the file's matrix units cannot hold it.
void SnapToTextUnit(double* v) {
  if (std::fabs(*v - kTextUnit) <= 0.00001) *v = kTextUnit;
}

int FieldTrafo(int count, const int32_t* args) {
  OBJ* t = TextOf(GRS_section_stack());
  if (!t) return 1;
  double m[6];
  grs_matrix_from_units(count, args, m);
  SnapToTextUnit(&m[2]);
  SnapToTextUnit(&m[5]);
  CTXT_of(t)->matrix = LWQ_TMatrix{m[0], m[1], m[2], m[3], m[4], m[5]};
  return 1;
}

int FieldIgnored(int, const int32_t*) { return 1; }

// REF in a curve text: the text goes into a new group, the section's object from now on.
int FieldCurveRef(int, const int32_t*) {
  GRS_SECTION* s = GRS_section_stack();
  OBJ* o = SectionObject(s);
  if (!o || !OBJ_is_textobj(o)) return 1;
  OBJ* g = COMBI_new();
  OBJ_insert_first(g, o);
  s->object = g;
  return 1;
}

// Moves a text so that its first character lies at the origin of item space.
void MoveToOrigin(OBJ* t) {
  if (CTXT_item_count(t) == 0) return;
  const TXT_ITEM first = *CTXT_item(t, 0);
  const int32_t y0 = first.v, x0 = first.h;
  if (y0 == 0 && x0 == 0) return;
  for (int i = 0; i < CTXT_item_count(t); ++i) {
    TXT_ITEM* it = CTXT_item(t, i);
    it->v -= y0;
    it->h -= x0;
    if (TXT_is_rule(*it)) {
      it->vs -= y0;
      it->hs -= x0;
    }
  }
  CTXT* c = CTXT_of(t);
  if (c->box_valid) {
    c->vmin -= y0;
    c->vmax -= y0;
    c->hmin -= x0;
    c->hmax -= x0;
  }
  LWQ_FPoint p{static_cast<float>(x0), static_cast<float>(y0)};
  const double tx = c->matrix.a * x0 + c->matrix.c * y0 + c->matrix.tx;
  const double ty = c->matrix.b * x0 + c->matrix.d * y0 + c->matrix.ty;
  (void)p;
  c->matrix.tx = tx;
  c->matrix.ty = ty;
}

// A text of several baselines becomes a group of one text per run of characters on the same
// baseline; a text of one baseline is only moved to the origin. The result replaces the
// section's object.
OBJ* SplitIntoLines(OBJ* t) {
  const int n = CTXT_item_count(t);
  int runs = 0;
  for (int i = 0; i < n; ++i)
    if (i == 0 || CTXT_item(t, i)->v != CTXT_item(t, i - 1)->v) ++runs;
  if (runs <= 1) {
    MoveToOrigin(t);
    return t;
  }
  OBJ* g = COMBI_new();
  OBJ* last = nullptr;
  for (int i = 0; i < n;) {
    int j = i + 1;
    while (j < n && CTXT_item(t, j)->v == CTXT_item(t, i)->v) ++j;
    OBJ* line = CTXT_new();
    CTXT_of(line)->matrix = CTXT_of(t)->matrix;
    if (t->attributes) OBJ_set_attributes(line, ATTR_copy_chain(t->attributes));
    for (int k = i; k < j; ++k) CTXT_add_item(line, CTXT_item(t, k));
    MoveToOrigin(line);
    if (last)
      OBJ_insert_after(last, line);
    else
      OBJ_insert_first(g, line);
    last = line;
    i = j;
  }
  OBJ_delete(&t);
  return g;
}

// The text paint record of the text whose attributes are being read (texts do not nest).
struct TextPaint {
  OBJ* text = nullptr;
  int mode = -1;
  PAINT_HANDLE* paint = nullptr;
  bool converted = false;
};
TextPaint gTextPaint;

}  // namespace

void GRS_note_text_paint(OBJ* text, int mode, PAINT_HANDLE* paint, int converted) {
  gTextPaint = TextPaint{text, mode, paint, converted != 0};
}

void GRS_convert_text_modes(OBJ* text) {
  if (!text || !OBJ_is_textobj(text)) return;
  const TextPaint record = gTextPaint.text == text ? gTextPaint : TextPaint{};
  if (gTextPaint.text == text) gTextPaint = TextPaint{};
  if (grs_get_version() > 500) return;
  // Runs of characters with the same paint and mode convert once.
  PAINT_HANDLE* last_paint = nullptr;
  int last_mode = -2;
  PAINT_HANDLE* out_paint = nullptr;
  int out_mode = -1;
  bool changed = false;
  for (int i = 0; i < CTXT_item_count(text); ++i) {
    TXT_ITEM* it = CTXT_item(text, i);
    if (!it->paint && it->blend == -1) continue;
    if (it->paint != last_paint || it->blend != last_mode) {
      last_paint = it->paint;
      last_mode = it->blend;
      PAINT_HANDLE* paint = it->paint ? it->paint : record.paint;
      const int mode = it->blend != -1 ? it->blend : record.mode;
      changed = GRS_convert_old_mode_char(mode, paint, &out_paint, &out_mode) != 0;
      if (!changed && record.converted && (!it->paint || it->blend == -1)) {
        // The fill converted while the character lacks its own: it takes what it resolves to.
        out_paint = paint;
        out_mode = mode;
        changed = true;
      }
    }
    if (!changed) continue;
    it->paint = out_paint;
    it->blend = out_mode;
  }
}

namespace {

void TextClose(GRS_SECTION* s) {
  OBJ* o = SectionObject(s);
  TextState* st = StateOf(s);
  if (!o) return;
  if (st && st->empty) {
    s->object = nullptr;
    OBJ_delete(&o);
    return;
  }
  const int cls = s->cls ? s->cls->code : 0;
  // The characters' old paint modes first (a curve text's text is its group's last child).
  GRS_convert_text_modes(OBJ_is_combi(o) ? OBJ_last_child(o) : o);
  if (cls == kCURVE_TEXT_OBJECT) {
    if (OBJ_is_combi(o)) {
      // The text that followed a path keeps its translation and scale, not its rotation.
      OBJ* t = OBJ_last_child(o);
      if (t && OBJ_is_textobj(t)) {
        LWQ_TMatrix& m = CTXT_of(t)->matrix;
        double sx = 1, sy = 1;
        LWQ_MatrixGetScale(&m, &sx, &sy);
        m = LWQ_TMatrix{m.tx, m.ty, sx, 0, 0, sy};
      }
    }
  } else if (OBJ_is_textobj(o)) {
    if (st && st->has_offsets && (st->dx != 0 || st->dy != 0)) {
      LWQ_TMatrix& m = CTXT_of(o)->matrix;
      const double tx = m.a * st->dx + m.c * st->dy + m.tx;
      const double ty = m.b * st->dx + m.d * st->dy + m.ty;
      m.tx = tx;
      m.ty = ty;
    }
    // A text with an old outline offset becomes its outlines with the offset's geometry.
    OBJ* outlines = GRS_has_sac_outline(o) ? GRS_sac_convert_text(o) : nullptr;
    if (outlines) {
      s->object = outlines;
      OBJ_delete(&o);
    } else {
      s->object = SplitIntoLines(o);
    }
  }
  GRS_CLASS* base = GRS_object_base();
  if (base && base->close) base->close(s);
}

// ---------------------------------------------------------------- BOX_OBJECT
void BoxOpen(GRS_SECTION* s, int count, const int32_t* args) {
  OBJ* b = BXO_new_empty();
  BXO* x = reinterpret_cast<BXO*>(b);
  x->height = static_cast<float>(grs_from_units(Arg(count, args, 0, 0)));
  x->width = static_cast<float>(grs_from_units(Arg(count, args, 1, 0)));
  s->object = b;
}

int BoxTrafo(int count, const int32_t* args) {
  OBJ* o = SectionObject(GRS_section_stack());
  if (!o || !OBJ_is_box(o)) return 1;
  double m[6];
  grs_matrix_from_units(count, args, m);
  reinterpret_cast<BXO*>(o)->matrix = LWQ_TMatrix{m[0], m[1], m[2], m[3], m[4], m[5]};
  return 1;
}

// ---------------------------------------------------------------- writing
struct Scaled {
  LWQ_TMatrix matrix;
  std::vector<TXT_ITEM> items;
  int32_t box[4];
};

// The scale normalisation: a smaller scale below 0.001 takes the smallest power of ten that
// lifts it to 0.001 into the matrix, out of the characters.
Scaled Normalise(OBJ* t) {
  Scaled s;
  s.matrix = CTXT_of(t)->matrix;
  for (int i = 0; i < CTXT_item_count(t); ++i) s.items.push_back(*CTXT_item(t, i));
  CTXT_get_item_box(t, &s.box[0], &s.box[1], &s.box[2], &s.box[3]);
  double sx = 1, sy = 1;
  LWQ_MatrixGetScale(&s.matrix, &sx, &sy);
  const double smaller = std::fabs(sx) < std::fabs(sy) ? std::fabs(sx) : std::fabs(sy);
  if (smaller >= 0.001 || smaller <= 0) return s;
  double c = 10;
  while (c * smaller < 0.001 && c < 1e12) c *= 10;
  s.matrix.a *= c;
  s.matrix.b *= c;
  s.matrix.c *= c;
  s.matrix.d *= c;
  const auto div = [c](int32_t v) { return static_cast<int32_t>(v / c); };
  for (TXT_ITEM& it : s.items) {
    it.v = div(it.v);
    it.h = div(it.h);
    it.vs = div(it.vs);
    it.hs = div(it.hs);
  }
  for (int32_t& b : s.box) b = div(b);
  return s;
}

// A text of blanks only is not written: every character has a font, its code converted for
// writing is the space, and the font database gives the space of that font a glyph of a plain,
// tabular or composite kind (below 3). A rule makes the text be written.
bool OnlyBlanks(const std::vector<TXT_ITEM>& items) {
  for (const TXT_ITEM& it : items) {
    if (!TXT_is_glyph(it)) return false;
    if (fontdb_code_convert(it.font, it.code, nullptr) != 32) return false;
    // The kind of the font's glyph for code 32, by its code in the metrics font.
    int32_t glyphs = 0;
    const int32_t access = fontdb_map_char(it.font, 32, &glyphs);
    GlyphComposition space;
    if (access < 0 || !fontdb_getGlyphComposition(glyphs, access, &space) || space.kind >= 3) return false;
  }
  return true;
}

int32_t PaintIndexOf(const TXT_ITEM& it) {
  if (!it.paint || !grs_paint_registered(it.paint)) return -1;
  return grs_paint_index(it.paint);
}

// The string-table number of the file name of the image a character is drawn from, 0 when the
// table holds none.
int32_t ImageNameIndex(const TXT_ITEM& it) { return GRS_file_name_index(txt_image_filename(it.code)); }

void WriteCharacter(const TXT_ITEM& it) {
  const int32_t a2 = static_cast<int32_t>(std::lround(it.a * 128.0));
  const int32_t a1 = static_cast<int32_t>(std::lround(it.sl * 128.0));
  const int32_t paint = PaintIndexOf(it);
  // A glyph's code as converted for writing: a code that shows the space is stored as 32.
  const int32_t converted = TXT_is_glyph(it) ? fontdb_code_convert(it.font, it.code, nullptr) : -1;
  int32_t v[11] = {TXT_is_glyph(it) ? gro_font_number(it.font, 1) : 0,
                   TXT_is_embedded(it) ? ImageNameIndex(it)
                   : converted >= 0    ? converted
                                       : it.code,
                   it.index,
                   it.v,
                   it.h,
                   it.vs,
                   it.hs,
                   a2,
                   a1,
                   paint,
                   it.blend};
  const int n = it.blend != -1 ? 11 : paint != -1 ? 10 : a1 != 0 ? 9 : a2 != 0 ? 8 : 7;
  grs_field_array(kCOMPOSED_CHAR, n, v);
}

// The stream form: every character in the first one's font and sizes, none rotated. It is the
// text's GRO drawing output, so a file without GRO output (version 400 and later) keeps the
// characters as COMPOSED_CHAR records, at their exact positions (the stream form places a
// character where the reader predicts it when that lies within one unit).
bool StreamFormApplies(const std::vector<TXT_ITEM>& items) {
  if (grs_get_version() < 108 || items.empty() || !grs_gro_output_on()) return false;
  // Below stream version 4 the encoder may rescale the characters to place them: the stream
  // would no longer hold the text's own characters.
  if (GRO_output_settings()->stream_version <= 3) return false;
  return GROTXT_is_uniform_run(static_cast<int>(items.size()), items.data());
}

}  // namespace

void GRS_register_text_readers() {
  GRS_CLASS* base = GRS_object_base();
  const struct {
    int code;
    const char* name;
  } kTexts[] = {{kBOX_TEXT_OBJECT, "BOX_TEXT_OBJECT"},
                {kLINE_TEXT_OBJECT, "LINE_TEXT_OBJECT"},
                {kCURVE_TEXT_OBJECT, "CURVE_TEXT_OBJECT"},
                {kCOMPOSED_TEXT_OBJECT, "COMPOSED_TEXT_OBJECT"}};
  for (const auto& k : kTexts) {
    GRS_CLASS* c = GRS_register_class(base, k.code, TextOpen, TextClose, k.name);
    GRS_set_field_handler(c, 15, FieldTrafo);
    GRS_set_field_handler(c, 10, k.code == kCURVE_TEXT_OBJECT ? FieldCurveRef : FieldIgnored);
    if (k.code == kCOMPOSED_TEXT_OBJECT) GRS_set_field_handler(c, 146, FieldIgnored);
  }
  GRS_CLASS* chars = GRS_register_class(nullptr, kCOMPOSED_CHARS, CharsOpen, CharsClose, "COMPOSED_CHARS");
  GRS_set_discard(chars, CharsDiscard);
  GRS_set_field_handler(chars, kCOMPOSED_CHAR, FieldChar);
  GRS_CLASS* box = GRS_register_class(base, kBOX_OBJECT, BoxOpen, nullptr, "BOX_OBJECT");
  GRS_set_field_handler(box, 15, BoxTrafo);
}

void GRS_end_text_read() {
  gStates.clear();
  gChars = CharsReader{};
}

// 1 when every glyph's font has a number in the file being written.
static bool FontsNumbered(const std::vector<TXT_ITEM>& items) {
  for (const TXT_ITEM& it : items)
    if (TXT_is_glyph(it) && gro_font_number(it.font, 1) <= 0) return false;
  return true;
}

namespace {

// The characters of the text being written, while its painting records are written: they go
// into the GRO stream once per painting, the first time inside the COMPOSED_CHARS section of
// the stream form when that form applies.
struct TextPainting {
  OBJ* text = nullptr;
  LWQ_TMatrix matrix;  // the text transform as written
  const std::vector<TXT_ITEM>* items = nullptr;
  bool stream = false;
  bool written = false;  // the COMPOSED_CHARS section of the stream form is written
};
TextPainting* gPainting = nullptr;

// The characters placed by the text transform for the output's resolution and stream version,
// with their own paint modes; 0 when the encoder cannot place them (nothing written).
int WritePlacedCharacters(const LWQ_TMatrix& matrix, const std::vector<TXT_ITEM>& items) {
  OBJ* placed = CTXT_new_with_items(&matrix, nullptr);
  if (!placed) return 0;
  CTXT_reserve_items(placed, static_cast<int>(items.size()));
  for (const TXT_ITEM& it : items) CTXT_add_item(placed, &it);
  const GRO_OUTPUT_SETTINGS* out = GRO_output_settings();
  const int n = CTXT_write_gro(placed, out->resolution, out->stream_version, 1);
  OBJ_delete(&placed);
  return n;
}

void WritePaintedCharacters(OBJ* o) {
  std::vector<TXT_ITEM> own;
  const std::vector<TXT_ITEM>* items = nullptr;
  TextPainting* p = gPainting && gPainting->text == o ? gPainting : nullptr;
  LWQ_TMatrix matrix = CTXT_of(o)->matrix;
  if (p) {
    items = p->items;
    matrix = p->matrix;
  } else {
    // A text painted outside its own writer: its characters as they stand.
    for (int i = 0; i < CTXT_item_count(o); ++i)
      if (!TXT_is_embedded(*CTXT_item(o, i))) own.push_back(*CTXT_item(o, i));
    items = &own;
  }
  const int count = static_cast<int>(items->size());
  if (count <= 0) return;
  if (p && p->stream && !p->written) {
    grs_open(kCOMPOSED_CHARS, 2, count, 1);
    p->written = WritePlacedCharacters(matrix, *items) != 0;
    grs_close(kCOMPOSED_CHARS);
    return;
  }
  WritePlacedCharacters(matrix, *items);
}

// The four corners of a box in millimetres: its origin, then along its width, then its height.
void BoxCorners(const BXO* b, double h[4], double v[4]) {
  const LWQ_TMatrix& m = b->matrix;
  const double x[4] = {0, b->width, b->width, 0}, y[4] = {0, 0, b->height, b->height};
  for (int i = 0; i < 4; ++i) {
    h[i] = m.tx + m.a * x[i] + m.c * y[i];
    v[i] = m.ty + m.b * x[i] + m.d * y[i];
  }
}

// The box as one closed rectangle path.
void WriteBoxPath(const BXO* b) {
  double h[4], v[4];
  BoxCorners(b, h, v);
  gro_cntr_begin(0, 0, 0, 0, 1, 128);
  gro_cntr_moveto(grs_to_units(v[0]), grs_to_units(h[0]));
  for (int i = 1; i < 4; ++i) gro_cntr_lineto(grs_to_units(v[i]), grs_to_units(h[i]));
  gro_cntr_closepath();
  gro_cntr_end();
}

}  // namespace

void CTXT_write_gro_painting(OBJ* o, ATTR* a) {
  if (!o || !OBJ_is_textobj(o) || !a || !ATTR_is_fillpaint(a)) return;
  gro_pathmode(0);
  // An overprinting SOLID first knocks out the inks it holds at 0 under the characters.
  if (GRS_write_gro_knockout(a, o)) WritePaintedCharacters(o);
  if (GRS_write_gro_paint_mode(a, o)) WritePaintedCharacters(o);
}

void BXO_write_gro(OBJ* o, ATTR* a) {
  if (!o || !OBJ_is_box(o) || !a) return;
  const BXO* b = reinterpret_cast<const BXO*>(o);
  if (ATTR_is_fillmask(a)) {
    gro_pathmode(-1);
    WriteBoxPath(b);
    grs_begin_clip();
    return;
  }
  if (ATTR_is_fillpaint(a)) {
    gro_pathmode(-1);
    GRS_write_gro_paint_mode(a, o);
    WriteBoxPath(b);
    gro_fill();
    return;
  }
  if (ATTR_is_strokepaint(a)) {
    const STROKE* s = STROKEPAINT_get_stroke(a);
    if (!s) return;
    gro_pathmode(-1);
    GRS_write_gro_paint_mode(a, o);
    GRS_write_gro_stroke_style(s);
    WriteBoxPath(b);
    GRS_write_pen_stroke(s);
  }
}

bool GRS_text_written_as_outlines(OBJ* o) {
  if (!o || !OBJ_is_textobj(o) || !gro_has_font_table()) return false;
  const int count = CTXT_item_count(o);
  for (int i = 0; i < count; ++i)
    if (const TXT_ITEM* it = CTXT_item(o, i); TXT_is_glyph(*it) && !gro_font_nameable(it->font)) return true;
  return false;
}

void GRS_write_text_object(OBJ* o) {
  if (!o || !OBJ_is_textobj(o)) return;
  Scaled s = Normalise(o);
  // A character drawn from an image is kept by the string-table number of the image's file
  // name; one whose name the table lacks cannot be written. The drawing records (GRO text)
  // carry the glyphs and rules only.
  std::vector<TXT_ITEM> items, drawn;
  for (const TXT_ITEM& it : s.items) {
    if (TXT_is_embedded(it) && ImageNameIndex(it) <= 0) {
      char text[64];
      std::snprintf(text, sizeof text, "IMAGE OF TEXT CHARACTER %d NOT WRITTEN", static_cast<int>(it.code));
      grs_warning(1, text);
      continue;
    }
    items.push_back(it);
    if (!TXT_is_embedded(it)) drawn.push_back(it);
  }
  if (OnlyBlanks(items)) return;
  if (!FontsNumbered(items)) {
    grs_warning(1, "TEXT WRITTEN AS OUTLINES");
    OBJ* outlines = CTXT_to_outlines(o);
    if (outlines) {
      // Each glyph's contour object carries the text's paint.
      GRS_write_object(outlines);
      OBJ_delete(&outlines);
    }
    return;
  }
  grs_open(kCOMPOSED_TEXT_OBJECT, 5, kTextResolution, s.box[0], s.box[1], s.box[2], s.box[3]);
  GRS_write_leading_items(o);
  GRS_write_attributes(o);
  const double m[6] = {s.matrix.tx, s.matrix.ty, s.matrix.a, s.matrix.b, s.matrix.c, s.matrix.d};
  grs_field_trafo(m);
  // The painting records write the characters, in the stream form when it applies; otherwise
  // (or when no painting wrote them) they follow as COMPOSED_CHAR records.
  TextPainting painting;
  painting.text = o;
  painting.matrix = s.matrix;
  painting.items = &drawn;
  // Never with an image character (its font is 0): the stream form then writes all of them.
  painting.stream = StreamFormApplies(items);
  struct Scope {
    TextPainting* before;
    explicit Scope(TextPainting* p) : before(gPainting) { gPainting = p; }
    ~Scope() { gPainting = before; }
  } scope(&painting);
  GRS_write_painting(o, 0);
  if (!painting.written) {
    grs_open(kCOMPOSED_CHARS, 1, static_cast<int>(items.size()));
    for (const TXT_ITEM& it : items) WriteCharacter(it);
    grs_close(kCOMPOSED_CHARS);
  }
  grs_close(kCOMPOSED_TEXT_OBJECT);
}

void GRS_write_box_object(OBJ* o) {
  if (!o || !OBJ_is_box(o)) return;
  BXO* b = reinterpret_cast<BXO*>(o);
  grs_open(kBOX_OBJECT, 2, grs_to_units(b->height), grs_to_units(b->width));
  GRS_write_leading_items(o);
  GRS_write_attributes(o);
  const double m[6] = {b->matrix.tx, b->matrix.ty, b->matrix.a, b->matrix.b, b->matrix.c, b->matrix.d};
  grs_field_trafo(m);
  GRS_write_painting(o, 0);
  grs_close(kBOX_OBJECT);
}

namespace {

int RegisterImageNames(OBJ* o, void*) {
  if (OBJ_is_textobj(o))
    for (int i = 0; i < CTXT_item_count(o); ++i)
      if (const TXT_ITEM* it = CTXT_item(o, i); it && TXT_is_embedded(*it))
        GRS_register_file_name(txt_image_filename(it->code));
  return 1;
}

}  // namespace

void GRS_register_text_image_names(OBJ* root) {
  if (!root) return;
  OBJ_for_all(RegisterImageNames, root, nullptr);
  if (!OBJ_is_document(root)) return;
  // The document's definitions: library and form contents, patterns. A placed file is written
  // as its link (its texts stay in its own file), and asking for its contents would build its
  // representation: external definitions are passed over.
  DOC* d = DOC_of(root);
  if (OBJ* library = d->containers[kDOC_DefinitionContainer])
    for (OBJ* def = library->first_child; def; def = def->next)
      if (OBJ_is_libdef(def) && !LIBDEF_is_external(def))
        if (OBJ* contents = LIBDEF_of(def)->contents) OBJ_for_all(RegisterImageNames, contents, nullptr);
  if (OBJ* patterns = d->containers[kDOC_PatternContainer]) OBJ_for_all(RegisterImageNames, patterns, nullptr);
}

// ---------------------------------------------------------------- texts to outlines
namespace {

int CollectText(OBJ* o, void* data) {
  if (OBJ_is_textobj(o) && o->parent) static_cast<std::vector<OBJ*>*>(data)->push_back(o);
  return 1;
}

}  // namespace

int GRS_texts_to_outlines(int all_documents, int outline) {
  OBJ* doc = KRN_current_document();
  if (!doc) return 0;
  std::vector<OBJ*> texts;
  OBJ_for_all(CollectText, doc, &texts);
  int converted = 0;
  for (OBJ* t : texts) {
    const bool selected = OBJ_is_selected(t) != 0;
    // Without the all-documents flag only the selected texts are converted.
    if (!all_documents && !selected) continue;
    // The kernel has no text-layout renderer: both forms are the text's outline conversion.
    (void)outline;
    OBJ* group = CTXT_to_outlines(t);
    if (!group) continue;
    CTXT_keep_outlines(group, t);
    OBJ_insert_after(t, group);
    // A selected text hands its selection to its outlines (every object of them selected).
    if (selected)
      OBJ_for_all(
          [](OBJ* x, void*) {
            SEL_set_state(x, 1);
            return 1;
          },
          group, nullptr);
    if (selected) send_object_message(205, t);
    OBJ_detach(t);
    OBJ_delete(&t);
    if (selected) send_object_message(204, group);
    ++converted;
  }
  // A conversion of the selection leaves the selection list holding the outlines.
  if (!all_documents) SEL_refresh();
  send_int_message(111, 254);
  return converted;
}

// ---------------------------------------------------------------- the text module switch
namespace {

int gTextModule = -1;  // -1 not read yet, else 0 off / 1 on
CTXT_TEXT_HANDLER gTextHandler = nullptr;
bool gTextHosted = false;

}  // namespace

bool CTXT_text_module_on() {
  if (gTextModule < 0) {
    const char* value = nullptr;
    gTextModule = cfg_get("MODULES", "TEXT", &value) && value && value[0] == '0' ? 0 : 1;
    if (gTextModule) CTXT_fonts_init();
  }
  return gTextModule == 1;
}

void CTXT_text_module_reset() { gTextModule = -1; }

void CTXT_set_text_handler(CTXT_TEXT_HANDLER handler, bool hosted) {
  gTextHandler = handler;
  gTextHosted = hosted;
}

int CTXT_text_notify(void* value) {
  if (!gTextHandler || !CTXT_text_module_on()) return 0;
  if (gTextHosted)
    send_object_message(211, value);
  else
    gTextHandler(value);
  return 1;
}

// The GRO text encoder and decoder (see grotxt.h).
#include "document/grotxt.h"

#include <cmath>
#include <string>

#include "model/ctxt.h"
#include "fontdb/fontdb.h"
#include "document/grsapi.h"
#include "libgro/gro_fonttable.h"

namespace {

enum : int {
  kFont = 1,
  kSize = 2,
  kHSize = 3,
  kKern = 4,
  kColour = 5,
  kSpaceWidth = 7,
  kPaintMode = 10,
  kSlant = 11,
  kSetX = 21,
  kSetY = 22,
  kRule = 23,
  kEndText = 30,
  kSet = 34,
  kSect = 39,
  kEndSect = 40,
  kText = 48,
};

int32_t SlantUnits(float degrees) { return static_cast<int32_t>(std::lround(degrees * 128.0)); }

void Put(int command, int32_t value) { gro_univ(command, &value, 1); }

// ---------------------------------------------------------------- encoder
struct Encoder {
  bool valid = false;
  int32_t font = 0, paint = -1, blend = -1, vs = 0, hs = 0, slant = 0, v = 0, h = 0, w = -1;
  bool blend_codes = false;
};
Encoder gE;

int32_t PaintIndex(const TXT_ITEM* it) {
  if (!it->paint || !grs_paint_registered(it->paint)) return -1;
  return grs_paint_index(it->paint);
}

// ---------------------------------------------------------------- decoder
struct Decoder {
  bool active = false;
  GROTXT_CharFn fn = nullptr;
  void* data = nullptr;
  int32_t font = 0, paint = -1, blend = -1, vs = 0, hs = 0, slant = 0, v = 0, h = 0, w = 0;
};
Decoder gD;

void ResetDecoderState() {
  const Decoder keep = gD;
  gD = Decoder{};
  gD.active = keep.active;
  gD.fn = keep.fn;
  gD.data = keep.data;
}

TXT_ITEM Current(int32_t code) {
  TXT_ITEM it{};
  it.font = gD.font;
  it.code = code;
  it.index = gD.w++;
  it.v = gD.v;
  it.h = gD.h;
  it.vs = gD.vs;
  it.hs = gD.hs;
  it.sl = static_cast<float>(gD.slant / 128.0);
  it.a = 0;
  it.reserved = 1.0f;
  it.paint =
      gD.paint > 0 && grs_get_mode() == kGRS_Reading ? static_cast<PAINT_HANDLE*>(grs_paint_at(gD.paint)) : nullptr;
  it.blend = gD.blend;
  return it;
}

void Emit(const TXT_ITEM& it) {
  if (gD.fn) gD.fn(&it, gD.data);
}

void Flush() {
  int32_t n = 0;
  const char* text = gro_take_text(&n);
  if (!text || n <= 0) return;
  // Copied first: the callback may read further records.
  const std::string bytes(text, static_cast<size_t>(n));
  for (unsigned char b : bytes) {
    if (gD.font == 0) continue;  // no font yet: the bytes set nothing
    Emit(Current(b));
  }
}

int32_t ReadOne(int command, int32_t count) {
  int32_t v = 0;
  if (count >= 1) gro_read_ints(1, &v);
  if (count > 1) gro_skip_args(command, count - 1);
  return v;
}

void OnState(int command, int32_t count) {
  Flush();
  const int32_t v = ReadOne(command, count);
  switch (command) {
    case kFont: {
      const int32_t f = GROTXT_text_font(gro_font_of(v));
      gD.font = f > 0 ? f : 0;
      break;
    }
    case kSize:
      gD.vs = v;
      break;
    case kHSize:
      gD.hs = v;
      break;
    case kKern:
      gD.h += v;
      break;
    case kColour:
      gD.paint = v;
      break;
    case kSpaceWidth:
      gD.w = v;
      break;
    case kPaintMode:
      gD.blend = v;
      break;
    case kSlant:
      gD.slant = v;
      break;
    case kSetX:
      gD.h = v;
      break;
    case kSetY:
      gD.v = v;
      break;
    default:
      break;
  }
}

void OnSet(int command, int32_t count) {
  Flush();
  const int32_t code = ReadOne(command, count);
  if (gD.font != 0) Emit(Current(code));
}

void OnRule(int, int32_t count) {
  Flush();
  int32_t a[3] = {};
  gro_read_ints(count < 3 ? count : 3, a);
  if (count > 3) gro_skip_args(kRule, count - 3);
  TXT_ITEM it = Current(0);
  it.font = 0;
  it.code = 0;
  it.index = a[0];
  it.vs = gD.v + a[1];
  it.hs = gD.h + a[2];
  it.sl = 0;
  Emit(it);
}

void OnText(int command, int32_t count) {
  Flush();
  gro_skip_args(command, count);
  ResetDecoderState();
}

void OnEndText(int command, int32_t count) {
  Flush();
  gro_skip_args(command, count);
}

}  // namespace

int32_t GROTXT_text_font(int32_t found) {
  // A number the font table resolves is one of the font's access numbers; text items hold the
  // font's base number (its own encoding), the number with the two access bits cleared.
  if (found <= 0) found = fontdb_getdefaultfont(0, nullptr);
  return found > 0 ? found & ~3 : 0;
}

void GROTXT_reset() {
  const bool blend = gE.blend_codes;
  gE = Encoder{};
  gE.blend_codes = blend;
}

int GROTXT_set_blend_codes(int on) {
  const int old = gE.blend_codes ? 1 : 0;
  gE.blend_codes = on != 0;
  return old;
}

void GROTXT_emit_state(const TXT_ITEM* it) {
  const bool all = !gE.valid;
  gE.valid = true;
  if (TXT_is_glyph(*it)) {
    if (all || it->font != gE.font) {
      gE.font = it->font;
      Put(kFont, gro_font_number(it->font, 1));
    }
    if (all || it->vs != gE.vs) {
      gE.vs = it->vs;
      Put(kSize, it->vs);
    }
    if (all || it->hs != gE.hs) {
      gE.hs = it->hs;
      Put(kHSize, it->hs);
    }
    const int32_t slant = SlantUnits(it->sl);
    if (slant != gE.slant) {
      gE.slant = slant;
      Put(kSlant, slant);
    }
  }
  const int32_t paint = PaintIndex(it);
  if (paint != gE.paint) {
    gE.paint = paint;
    Put(kColour, paint);
  }
  if (gE.blend_codes && it->blend != gE.blend) {
    gE.blend = it->blend;
    Put(kPaintMode, it->blend);
  }
  if (it->v != gE.v) {
    gE.v = it->v;
    Put(kSetY, it->v);
  }
  if (it->h != gE.h) {
    Put(kKern, it->h - gE.h);
    gE.h = it->h;
  }
  if (it->index != gE.w + 1) Put(kSpaceWidth, it->index);
}

void GROTXT_emit_glyph(const TXT_ITEM* it) {
  if (TXT_is_rule(*it)) {
    const int32_t v[3] = {it->index, it->vs - it->v, it->hs - it->h};
    gro_univ(kRule, v, 3);
  } else if (TXT_is_glyph(*it)) {
    if (it->code >= 32 && it->code <= 255) {
      const unsigned char b = static_cast<unsigned char>(it->code);
      gro_literal(&b, 1);
    } else {
      Put(kSet, it->code);
    }
  } else {
    return;  // embedded graphics are not kept by this kernel
  }
  gE.w = it->index;
}

void GROTXT_emit_run_spacing(int, const TXT_ITEM*) {}

bool GROTXT_is_uniform_run(int count, const TXT_ITEM* items) {
  if (count <= 0 || items[0].font == 0) return false;
  for (int i = 0; i < count; ++i) {
    const TXT_ITEM& it = items[i];
    if (it.a != 0 || it.font != items[0].font || it.vs != items[0].vs || it.hs != items[0].hs) return false;
  }
  return true;
}

void GROTXT_write_characters(int count, const TXT_ITEM* items) {
  const int old = GROTXT_set_blend_codes(1);
  gro_univ(kText, nullptr, 0);
  GROTXT_reset();
  for (int i = 0; i < count; ++i) {
    GROTXT_emit_state(&items[i]);
    GROTXT_emit_glyph(&items[i]);
  }
  gro_univ(kEndText, nullptr, 0);
  GROTXT_set_blend_codes(old);
}

void GROTXT_decoder_begin(GRO_Handler* table, GROTXT_CharFn fn, void* data) {
  gD = Decoder{};
  gD.active = true;
  gD.fn = fn;
  gD.data = data;
  // Text bytes read before the list belong to no character of it.
  int32_t n = 0;
  gro_take_text(&n);
  for (int c : {kFont, kSize, kHSize, kKern, kColour, kSpaceWidth, kPaintMode, kSlant, kSetX, kSetY, kSect, kEndSect})
    table[c] = OnState;
  table[kSet] = OnSet;
  table[kRule] = OnRule;
  table[kText] = OnText;
  table[kEndText] = OnEndText;
}

void GROTXT_decoder_end() {
  if (gD.active) Flush();
  gD = Decoder{};
}

// ---------------------------------------------------------------- text objects in GRO output

namespace {

constexpr double kUnit = 25.4 / 7200.0;
enum : int { kCharMode = 12, kTransform = 76 };

// Level 4 and above: a transform record (c_ctm) with the linear part in 1/65536 and the
// translation in 1/7200 inch; an empty c_ctm ends it.
void PushMatrix(const LWQ_TMatrix& m) {
  const int32_t v[6] = {
      static_cast<int32_t>(std::lround(m.a * 65536)),  static_cast<int32_t>(std::lround(m.b * 65536)),
      static_cast<int32_t>(std::lround(m.c * 65536)),  static_cast<int32_t>(std::lround(m.d * 65536)),
      static_cast<int32_t>(std::lround(m.tx / kUnit)), static_cast<int32_t>(std::lround(m.ty / kUnit))};
  gro_univ(kTransform, v, 6);
}
void PopMatrix() { gro_univ(kTransform, nullptr, 0); }

// Level 3 and below: a positioned group (c_sect with V and H in device dots and the angle in
// 1/128 degree), ended by c_esect.
void Position(double y, double x, double degrees) {
  const int32_t v[3] = {static_cast<int32_t>(std::lround(y)), static_cast<int32_t>(std::lround(x)),
                        static_cast<int32_t>(std::lround(degrees * 128))};
  gro_univ(kSect, v, 3);
}
void EndGroup() { gro_univ(kEndSect, nullptr, 0); }

struct Output {
  double dpi;
  int level;
};

void OpenTransform(const Output& out, const LWQ_TMatrix& m, bool run) {
  if (out.level > 3) {
    LWQ_TMatrix p = m;
    p.a *= 7200 / 25.4;
    p.b *= 7200 / 25.4;
    p.c *= 7200 / 25.4;
    p.d *= 7200 / 25.4;
    PushMatrix(p);
    return;
  }
  double angle = 0;
  if (run) {
    double sx, sy, rotation, skew, mirror;
    LWQ_MatrixGetRotation(&m, &sx, &sy, &rotation, &skew, &mirror);
    angle = rotation;
  } else {
    angle = std::atan2(m.b, m.a);
  }
  if (std::fabs(angle) < 1e-6) angle = 0;
  Position(m.ty * out.dpi / 25.4, m.tx * out.dpi / 25.4, angle * 180 / M_PI);
}

void CloseTransform(const Output& out) {
  if (out.level > 3)
    PopMatrix();
  else
    EndGroup();
}

void BeginBlock(const Output& out, const LWQ_TMatrix& m, bool run) {
  OpenTransform(out, m, run);
  gro_univ(kText, nullptr, 0);
  Put(kCharMode, 8);
}

void EndBlock(const Output& out) {
  Put(kCharMode, 0);
  gro_univ(kEndText, nullptr, 0);
  CloseTransform(out);
}

}  // namespace

int CTXT_write_gro(OBJ* text, double dpi, int level, int with_blend_codes) {
  if (!text) return 0;
  OBJ* work = text;
  OBJ* copy = nullptr;
  if (level <= 3) {
    double sx, sy, rotation, skew, mirror;
    LWQ_MatrixGetRotation(&CTXT_of(text)->matrix, &sx, &sy, &rotation, &skew, &mirror);
    if (std::fabs(skew) >= 0.001 || mirror < 0) return 0;
    if (std::fabs(sx - kUnit) > 1e-6 || std::fabs(sy - kUnit) > 1e-6) {
      copy = OBJ_copy(text);
      CTXT_rescale_items(copy, sx / kUnit, sy / kUnit);
      work = copy;
    }
  }
  const int old = GROTXT_set_blend_codes(with_blend_codes);
  const Output out{dpi, level};
  const LWQ_TMatrix& m = CTXT_of(work)->matrix;
  const int n = CTXT_item_count(work);
  const TXT_ITEM* items = n > 0 ? CTXT_item(work, 0) : nullptr;
  if (n > 0 && GROTXT_is_uniform_run(n, items)) {
    BeginBlock(out, m, true);
    GROTXT_reset();
    GROTXT_emit_state(&items[0]);
    GROTXT_emit_run_spacing(n, items);
    for (int i = 0; i < n; ++i) {
      GROTXT_emit_state(&items[i]);
      GROTXT_emit_glyph(&items[i]);
    }
    EndBlock(out);
  } else {
    bool open = false;
    for (int i = 0; i < n; ++i) {
      const TXT_ITEM& it = items[i];
      if (it.a == 0) {
        if (!open) {
          BeginBlock(out, m, false);
          GROTXT_reset();
          open = true;
        }
        GROTXT_emit_state(&it);
        GROTXT_emit_glyph(&it);
        continue;
      }
      if (open) {
        EndBlock(out);
        open = false;
      }
      // A rotated item gets a transform of its own: its rotation about its origin, its
      // position, then the text matrix; inside it the item stands at the origin.
      LWQ_TMatrix own, step;
      LWQ_MatrixRotate(&own, it.a * M_PI / 180);
      LWQ_MatrixConcat(&own, &own, LWQ_MatrixTranslate(&step, it.h, it.v));
      LWQ_MatrixConcat(&own, &own, &m);
      BeginBlock(out, own, false);
      GROTXT_reset();
      TXT_ITEM local = it;
      local.a = 0;
      if (TXT_is_rule(local)) {
        local.vs -= local.v;
        local.hs -= local.h;
      }
      local.v = local.h = 0;
      GROTXT_emit_state(&local);
      GROTXT_emit_glyph(&local);
      EndBlock(out);
    }
    if (open) EndBlock(out);
  }
  GROTXT_set_blend_codes(old);
  if (copy) OBJ_delete(&copy);
  return 1;
}

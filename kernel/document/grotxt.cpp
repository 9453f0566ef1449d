// The GRO text records (see grotxt.h).
#include "document/grotxt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "document/grsapi.h"
#include "document/iooptions.h"
#include "document/settings.h"
#include "tools/ctlist.h"
#include "fontdb/FontMapping.h"
#include "fontdb/fontdb.h"
#include "libgro/gro_fonttable.h"
#include "libgro/gro_records.h"
#include "libgro/grodispatch.h"
#include "model/ctxt.h"
#include "document/kmessage.h"
#include "model/control_quor.h"
#include "model/ctdef.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/refobj.h"
#include "model/quor_docobj.h"
#include "reuse/lwq_messages.h"
#include "reuse/fdb.h"
#include "reuse/pfs.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "document/grsread.h"

#include <cerrno>
#include <strings.h>
#include <vector>

namespace {

// The text stream's records (the drawing records' command codes).
enum : int {
  kFont = kGRO_c_font,
  kSize = kGRO_c_size,
  kHSize = kGRO_c_hsize,
  kKern = kGRO_c_kern,
  kColour = kGRO_c_color,
  kSpaceWidth = kGRO_c_spwid,
  kPaintMode = kGRO_c_pmode,
  kSlant = kGRO_c_slant,
  kIndex = 13,
  kSetX = kGRO_c_setx,
  kSetY = kGRO_c_sety,
  kRule = kGRO_c_rule,
  kEndText = kGRO_c_etx,
  kSet = 34,
  kSect = kGRO_c_sect,
  kEndSect = kGRO_c_esect,
  kText = kGRO_c_text,
};

// Widths are in 1/1000 em.
constexpr int32_t kUnitsPerEm = 1000;
// The longest escape, braces included.
constexpr int kEscapeMax = 127;

int32_t SlantUnits(float degrees) { return static_cast<int32_t>(std::lround(degrees * 128.0)); }
int32_t Round(double v) { return static_cast<int32_t>(std::lround(v)); }

void Put(int command, int32_t value) { gro_univ(command, &value, 1); }

TXT_STATE gS;
bool gPmodeOutput = true;

void ResetState() {
  const int32_t metrics = gS.metrics_font;
  gS = TXT_STATE{};
  gS.colour = -1;
  gS.pmode = -1;
  gS.metrics_font = metrics;
}

int32_t PaintIndex(const TXT_ITEM* it) {
  if (!it->paint || !grs_paint_registered(it->paint)) return -1;
  return grs_paint_index(it->paint);
}

// The advance of a code in 1/1000 em (0 without a glyph).
double Advance(int32_t font, int32_t code) {
  double dx = 0, dy = 0;
  if (font <= 0 || !CTXT_advance_vector(font, code, &dx, &dy)) return 0;
  return dx;
}

bool LiteralByte(int32_t k) {
  return (k >= 32 && k <= 33) || (k >= 35 && k <= 59) || k == 61 || (k >= 63 && k <= 90) || (k >= 94 && k <= 122) ||
         k == 124 || k == 126 || (k >= 128 && k <= 189) || (k >= 191 && k <= 207) || (k >= 209 && k <= 239) ||
         (k >= 241 && k <= 253);
}

// The glyph name of a code in a font, or empty.
std::string GlyphName(int32_t font, int32_t code) {
  if (font <= 0 || code < 0) return {};
  GFEncoding* e = fontdb_getEncoding(font);
  if (!e) return {};
  std::string name;
  try {
    e->AddRef();
    const GSmallByteString bytes = fontdb_code_to_bytes(e, static_cast<uint32_t>(code));
    GBuffer text;
    if (!bytes.IsEmpty() && e->CodeToGlyphName(bytes, text) && !text.IsEmpty())
      name.assign(text.GetCString(), static_cast<size_t>(text.GetLength()));
  } catch (const GException&) {
    name.clear();
  }
  GRefCount::Release(e);
  return name;
}

// The code of a glyph name in a font, or -1.
int32_t CodeOfName(int32_t font, const std::string& name) {
  if (font <= 0 || name.empty()) return -1;
  GFEncoding* e = fontdb_getEncoding(font);
  if (!e) return -1;
  int32_t code = -1;
  try {
    GSmallByteString bytes;
    e->GlyphNameToCode(GBuffer(name.data(), static_cast<int32_t>(name.size())), bytes);
    if (!bytes.IsEmpty()) code = static_cast<int32_t>(bytes.ToUInt());
  } catch (const GException&) {
    code = -1;
  }
  GRefCount::Release(e);
  return code;
}

// A name an escape can carry whole: printable, no braces, and short enough.
bool EscapableName(const std::string& name) {
  if (name.empty() || name.size() + 2 > static_cast<size_t>(kEscapeMax)) return false;
  for (unsigned char c : name)
    if (c <= 32 || c >= 127 || c == '{' || c == '}') return false;
  return true;
}

// Whether the font database holds the space of a font with a blank outline: its glyph record
// (under the glyph-access number) of at most two elements, which draw nothing.
bool SpaceOutlineBlank(int32_t font) {
  int32_t glyphs = 0;
  const int32_t k = fontdb_convertCode(font, 32, &glyphs);
  FONTDB_METRICS metrics;
  if (k < 0 || !fontdb_load_metrics(&metrics, glyphs)) return false;
  const uint8_t* record = fontdb_char_outline(&metrics, k);
  return record && (record[0] | record[1] << 8) <= 2;
}

// The reader's advance of a character, as the writer predicts it.
int32_t ReaderAdvance(int32_t font, int32_t code, int32_t hs) {
  if (code == 32 && gS.spwid > 0 && txt_is_blank_glyph(font, code)) return hs * gS.spwid / kUnitsPerEm + gS.kern;
  return Round(hs * Advance(font, code) / 1000.0) + gS.kern;
}

}  // namespace

int32_t GROTXT_text_font(int32_t found) {
  // A number the font table resolves is one of the font's access numbers; text items hold the
  // font's base number (its own encoding), the number with the two access bits cleared.
  if (found <= 0) found = fontdb_getdefaultfont(0, nullptr);
  return found > 0 ? found & ~3 : 0;
}

const TXT_STATE& txt_state() { return gS; }

void txt_reset_state() { ResetState(); }

int txt_set_pmode_output(int on) {
  const int old = gPmodeOutput ? 1 : 0;
  gPmodeOutput = on != 0;
  return old;
}

bool txt_is_blank_glyph(int32_t font, int32_t code) {
  if (font <= 0) return false;
  double dx = 0, dy = 0;
  if (!CTXT_advance_vector(font, code, &dx, &dy)) return false;
  // The glyph's outline as the font database holds it (under the glyph-access number): empty
  // when its record has no elements. A font without such records: the outline drawn, by its box.
  int32_t glyphs = 0;
  const int32_t k = fontdb_convertCode(font, static_cast<uint32_t>(code), &glyphs);
  FONTDB_METRICS metrics;
  if (k >= 0 && fontdb_load_metrics(&metrics, glyphs))
    if (const uint8_t* record = fontdb_char_outline(&metrics, k)) return (record[0] | record[1] << 8) == 0;
  TXT_ITEM probe{};
  probe.font = font;
  probe.code = code;
  probe.vs = probe.hs = 1000;
  FONTD_BOX box;
  return !FONTD_item_box(&probe, &box) || (box.xmax <= box.xmin && box.ymax <= box.ymin);
}

// ---------------------------------------------------------------- writer

void txt_set_state(const TXT_ITEM* it) {
  if (it->font != 0 && it->font != gS.font) {
    gS.font = it->font;
    gS.slant = 0;
    Put(kFont, gro_font_number(it->font, 1));
    gS.metrics_font = it->font;
  }
  const int32_t colour = PaintIndex(it);
  if (colour != gS.colour) {
    gS.colour = colour;
    Put(kColour, colour);
  }
  if (gPmodeOutput && it->blend != gS.pmode) {
    gS.pmode = it->blend;
    Put(kPaintMode, it->blend);
  }
  if (it->font != 0) {
    if (it->vs != gS.vsize) {
      gS.vsize = gS.hsize = it->vs;
      Put(kSize, it->vs);
    }
    if (it->hs != gS.hsize) {
      gS.hsize = it->hs;
      Put(kHSize, it->hs);
    }
    const int32_t s = SlantUnits(it->sl);
    if (s != gS.slant) {
      gS.slant = s;
      Put(kSlant, s);
    }
  }
  if (it->v != gS.sety) {
    gS.sety = it->v;
    Put(kSetY, it->v);
  }
  if (std::abs(it->h - gS.curx) >= 2) {
    // The reader takes the position given; the prediction follows the reader.
    Put(kSetX, it->h);
    gS.curx = it->h;
  }
}

std::string txt_code_bytes(int32_t font, int32_t code) {
  if (LiteralByte(code)) return std::string(1, static_cast<char>(code));
  const std::string name = GlyphName(font, code);
  if (EscapableName(name)) return "{" + name + "}";
  char hex[16];
  const unsigned u = static_cast<unsigned>(code);
  std::snprintf(hex, sizeof hex, u <= 255 ? "{00%x}" : u <= 4095 ? "{0%x}" : "{%x}", u);
  return hex;
}

void txt_put_char(const TXT_ITEM* it) {
  if (TXT_is_glyph(*it)) {
    if (it->index != gS.index) Put(kIndex, it->index);
    gS.index = it->index + 1;
    const std::string bytes = txt_code_bytes(gS.metrics_font > 0 ? gS.metrics_font : it->font, it->code);
    gro_literal(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The reader's next position: its own rounded advance from where it stands.
    gS.curx += ReaderAdvance(it->font, it->code, gS.hsize);
    return;
  }
  if (TXT_is_rule(*it)) {
    const int32_t length = it->vs != it->v ? it->vs - it->v : it->hs - it->h;
    const int32_t v[3] = {length, it->index, it->index / 2};
    gro_univ(kRule, v, 3);
  }
}

void txt_fit_spacing(int count, const TXT_ITEM* items) {
  int spaces = 0, gaps = 0, steady = 0;
  int64_t spacesum = 0, gapsum = 0, steadysum = 0;
  int32_t end = 0, previous_gap = 0;
  bool counted = false, previous_blank = false;
  // The line's font becomes the font layer's current font as well.
  if (count > 0 && items[0].font != 0) CTXT_select_font(items[0].font);
  for (int i = 0; i < count; ++i) {
    const TXT_ITEM& it = items[i];
    if (it.font == 0 || it.code == 0) continue;
    if (counted) {
      if (previous_blank) {
        ++spaces;
        spacesum += it.h - end;
      } else {
        const int32_t gap = it.h - end;
        ++gaps;
        gapsum += gap;
        if (gaps >= 2 && std::abs(gap - previous_gap) <= 2) {
          ++steady;
          steadysum += gap;
        }
        previous_gap = gap;
      }
    }
    counted = true;
    previous_blank = it.code == 32 && SpaceOutlineBlank(it.font);
    // The end as the reader will place the next character before its kerning (its own rounded
    // advance), so that a line read back gives the same kerning when it is written again.
    end = previous_blank ? it.h : it.h + std::abs(Round(Advance(it.font, it.code) * it.hs / 1000.0));
  }
  int32_t kern = 0;
  if (gaps == 1)
    kern = static_cast<int32_t>(gapsum);
  else if (gaps > 1)
    kern = steady > 0 ? Round(double(steadysum) / steady) : Round(double(gapsum) / gaps);
  if (kern != gS.kern) {
    gS.kern = kern;
    Put(kKern, kern);
  }
  if (spaces > 0 && gS.hsize != 0) {
    const double h = double(spacesum - int64_t(spaces) * kern) / spaces;
    // The spaces' own width in font units (a line of zero width has none to give).
    const int32_t spwid = Round(kUnitsPerEm * h / gS.hsize);
    if (spwid != gS.spwid) {
      gS.spwid = spwid;
      Put(kSpaceWidth, spwid);
    }
  }
}

int txt_is_uniform_line(int count, const TXT_ITEM* items) {
  if (count <= 0 || items[0].font == 0) return 0;
  for (int i = 0; i < count; ++i) {
    const TXT_ITEM& it = items[i];
    if (it.a != 0 || it.font != items[0].font || it.vs != items[0].vs || it.hs != items[0].hs) return 0;
  }
  return 1;
}

namespace {
// The two values of the c_text that marks a stream of this form.
void PutMarkedText() {
  const int32_t v[2] = {1, 0};
  gro_univ(kText, v, 2);
}
}  // namespace

void GROTXT_write_characters(int count, const TXT_ITEM* items) {
  const int old = txt_set_pmode_output(1);
  PutMarkedText();
  txt_reset_state();
  if (count > 0) {
    txt_set_state(&items[0]);
    txt_fit_spacing(count, items);
  }
  for (int i = 0; i < count; ++i) {
    txt_set_state(&items[i]);
    txt_put_char(&items[i]);
  }
  gro_univ(kEndText, nullptr, 0);
  txt_set_pmode_output(old);
}

// ---------------------------------------------------------------- reader

namespace {
// The paint of a document colour index while a native file is read.
PAINT_HANDLE* PaintOfColour(int32_t colour) {
  return colour > 0 && grs_get_mode() == kGRS_Reading ? static_cast<PAINT_HANDLE*>(grs_paint_at(colour)) : nullptr;
}

void EnsureReaderFont() {
  if (gS.font <= 0) {
    int32_t f = fontdb_getdefaultfont(0, nullptr);
    if (f <= 0) f = fontdb_getdefaultfont(2, nullptr);
    gS.font = f > 0 ? f & ~3 : 0;
  }
  if (gS.font != gS.metrics_font) gS.metrics_font = gS.font;
}

// A character goes to the sink as the pieces the font database composes it from (a base
// letter and its accent for a composite character, else the character itself), each with its
// scales applied to the sizes and its offsets (1/1000 of the scaled sizes) to the position;
// the position then advances by the character's own advance.
void Character(int32_t code, GROTXT_CharFn sink, void* data) {
  TXT_ITEM it{};
  it.font = gS.font;
  it.code = code;
  it.index = gS.index++;
  it.v = gS.sety;
  it.h = gS.setx;
  it.vs = gS.vsize;
  it.hs = gS.hsize;
  it.sl = static_cast<float>(gS.slant / 128.0);
  it.a = 0;
  it.reserved = 200.0f;
  it.paint = PaintOfColour(gS.colour);
  it.blend = gS.pmode;
  // Text items hold the font's base number; the font database composes characters through
  // its glyph-access number.
  std::vector<FONTDB_GLYPH_PIECE> pieces;
  FONTDB_GLYPH_METRICS composed;
  if (code >= 0 && fontdb_glyph_pieces((gS.font & ~3) | 1, static_cast<uint32_t>(code), &pieces, &composed) > 0) {
    for (const FONTDB_GLYPH_PIECE& p : pieces) {
      TXT_ITEM piece = it;
      piece.font = p.font;
      piece.code = p.code;
      piece.hs = Round(gS.hsize * p.hscale);
      piece.vs = Round(gS.vsize * p.vscale);
      piece.h = gS.setx + Round(piece.hs * p.x / 1000.0);
      piece.v = gS.sety + Round(piece.vs * p.y / 1000.0);
      if (sink) sink(&piece, data);
    }
    gS.setx += Round(gS.hsize * composed.advance / 1000.0) + gS.kern;
    return;
  }
  if (sink) sink(&it, data);
  gS.setx += ReaderAdvance(it.font, code, it.hs);
}

// The code an escape's text names, or -1.
int32_t EscapeCode(const std::string& text) {
  const int32_t named = CodeOfName(gS.metrics_font, text);
  if (named >= 0) return named;
  if (text.empty() || text.size() > 8) return -1;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (!end || *end != 0 || text[0] == '-' || text[0] == '+' || text[0] == ' ') return -1;
  return v <= 0x7fffffffUL ? static_cast<int32_t>(v) : -1;
}
}  // namespace

void txt_apply_command(int command, int count, const int32_t* values) {
  const int32_t v = count >= 1 && values ? values[0] : 0;
  switch (command) {
    case kFont: {
      const int32_t f = GROTXT_text_font(gro_font_of(v));
      gS.font = f > 0 ? f : 0;
      gS.slant = 0;
      break;
    }
    case kSize:
      gS.vsize = gS.hsize = v;
      break;
    case kHSize:
      gS.hsize = v;
      break;
    case kKern:
      gS.kern = v;
      break;
    case kColour:
      gS.colour = v;
      break;
    case kSpaceWidth:
      gS.spwid = v;
      break;
    case kPaintMode:
      gS.pmode = v;
      break;
    case kSlant:
      gS.slant = v;
      break;
    case kSetX:
      gS.setx = v;
      break;
    case kSetY:
      gS.sety = v;
      break;
    case kSect:
      for (int i = 0; i < 3; ++i) gS.section[i] = i < count && values ? values[i] : 0;
      break;
    case kEndSect:
      gS.section[0] = gS.section[1] = gS.section[2] = 0;
      break;
    default:
      break;
  }
}

void txt_render_string(int length, const uint8_t* bytes, GROTXT_CharFn sink, void* data) {
  if (length <= 0 || !bytes) return;
  EnsureReaderFont();
  if (gS.font <= 0) return;  // no font at all: the bytes make no characters
  for (int i = 0; i < length;) {
    const uint8_t b = bytes[i];
    if (b == '{') {
      int close = -1;
      for (int j = i + 1; j < length && j - i < kEscapeMax; ++j)
        if (bytes[j] == '}') {
          close = j;
          break;
        }
      if (close < 0) {
        // No "}" within the longest escape: the characters end here.
        const int n = std::min(length - i - 1, kEscapeMax - 1);
        const std::string text(reinterpret_cast<const char*>(bytes + i + 1), static_cast<size_t>(n));
        QX_MessageInfo("WARNING-CHAR %s NOT IN FONT %d", text.c_str(), gS.font);
        return;
      }
      const std::string text(reinterpret_cast<const char*>(bytes + i + 1), static_cast<size_t>(close - i - 1));
      i = close + 1;
      const int32_t code = EscapeCode(text);
      if (code < 0) {
        QX_MessageInfo("WARNING-CHAR %s NOT IN FONT %d", text.c_str(), gS.font);
        continue;
      }
      Character(code, sink, data);
      continue;
    }
    if (b == 0xFF) {
      if (i + 2 >= length) return;  // a code cut off: nothing more
      Character(bytes[i + 1] | bytes[i + 2] << 8, sink, data);
      i += 3;
      continue;
    }
    Character(b, sink, data);
    ++i;
  }
}

void txt_put_underline(int32_t first, int32_t second, int32_t, GROTXT_CharFn sink, void* data) {
  TXT_ITEM it{};
  it.font = 0;
  it.code = 0;
  it.index = second;  // the thickness
  it.v = it.vs = gS.sety;
  it.h = gS.setx;
  it.hs = gS.setx + first;
  it.reserved = 200.0f;
  it.paint = PaintOfColour(gS.colour);
  it.blend = gS.pmode;
  if (sink) sink(&it, data);
}

// ---------------------------------------------------------------- the decoder of both forms
namespace {

// The earlier encoder's state: every position and the item index travel glyph by glyph.
struct OldDecoder {
  int32_t font = 0, paint = -1, blend = -1, vs = 0, hs = 0, slant = 0, v = 0, h = 0, w = 0;
};

struct Decoder {
  bool active = false;
  bool marked = false;
  GROTXT_CharFn fn = nullptr;
  void* data = nullptr;
  OldDecoder old;
};
Decoder gD;

TXT_ITEM OldCurrent(int32_t code) {
  OldDecoder& o = gD.old;
  TXT_ITEM it{};
  it.font = o.font;
  it.code = code;
  it.index = o.w++;
  it.v = o.v;
  it.h = o.h;
  it.vs = o.vs;
  it.hs = o.hs;
  it.sl = static_cast<float>(o.slant / 128.0);
  it.a = 0;
  it.reserved = 1.0f;
  it.paint = PaintOfColour(o.paint);
  it.blend = o.blend;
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
  if (gD.marked) {
    txt_render_string(n, reinterpret_cast<const uint8_t*>(bytes.data()), gD.fn, gD.data);
    return;
  }
  for (unsigned char b : bytes) {
    if (gD.old.font == 0) continue;  // no font yet: the bytes set nothing
    Emit(OldCurrent(b));
  }
}

// Reads up to three values of a record and skips the rest; the number read.
int ReadValues(int command, int32_t count, int32_t* values) {
  const int n = count < 3 ? (count > 0 ? count : 0) : 3;
  if (n > 0) gro_read_ints(n, values);
  if (count > n) gro_skip_args(command, count - n);
  return n;
}

void OldState(int command, int32_t v) {
  OldDecoder& o = gD.old;
  switch (command) {
    case kFont: {
      const int32_t f = GROTXT_text_font(gro_font_of(v));
      o.font = f > 0 ? f : 0;
      break;
    }
    case kSize:
      o.vs = v;
      break;
    case kHSize:
      o.hs = v;
      break;
    case kKern:
      o.h += v;
      break;
    case kColour:
      o.paint = v;
      break;
    case kSpaceWidth:
      o.w = v;
      break;
    case kPaintMode:
      o.blend = v;
      break;
    case kSlant:
      o.slant = v;
      break;
    case kSetX:
      o.h = v;
      break;
    case kSetY:
      o.v = v;
      break;
    default:
      break;
  }
}

void OnState(int command, int32_t count) {
  Flush();
  int32_t values[3] = {0, 0, 0};
  const int n = ReadValues(command, count, values);
  if (gD.marked)
    txt_apply_command(command, n, values);
  else
    OldState(command, values[0]);
}

// The item index of the next glyph (the kernel's own field, not a text command).
void OnIndex(int command, int32_t count) {
  Flush();
  int32_t values[3] = {0, 0, 0};
  const int n = ReadValues(command, count, values);
  if (gD.marked && n >= 1) gS.index = values[0];
}

void OnSet(int command, int32_t count) {
  Flush();
  int32_t values[3] = {0, 0, 0};
  ReadValues(command, count, values);
  if (!gD.marked && gD.old.font != 0) Emit(OldCurrent(values[0]));
}

void OnRule(int command, int32_t count) {
  Flush();
  int32_t a[3] = {0, 0, 0};
  ReadValues(command, count, a);
  if (gD.marked) {
    txt_put_underline(a[0], a[1], a[2], gD.fn, gD.data);
    return;
  }
  TXT_ITEM it = OldCurrent(0);
  it.font = 0;
  it.code = 0;
  it.index = a[0];
  it.vs = gD.old.v + a[1];
  it.hs = gD.old.h + a[2];
  it.sl = 0;
  Emit(it);
}

void OnText(int command, int32_t count) {
  Flush();
  // The mark: a c_text with values opens a stream of this form.
  gD.marked = count >= 1;
  if (GRS_get_trace()) {
    int32_t first[2] = {0, 0};
    const int32_t n = count < 2 ? count : 2;
    if (n > 0) gro_read_ints(n, first);
    gro_skip_args(command, count - n);
    KRN_print("C_TEXT %d %d\n", first[0], first[1]);
  } else {
    gro_skip_args(command, count);
  }
  gD.old = OldDecoder{};
  txt_reset_state();
}

void OnEndText(int command, int32_t count) {
  Flush();
  gro_skip_args(command, count);
  if (GRS_get_trace()) KRN_print("C_ETX\n");
}

}  // namespace

void GROTXT_decoder_begin(GRO_Handler* table, GROTXT_CharFn fn, void* data) {
  gD = Decoder{};
  gD.active = true;
  gD.fn = fn;
  gD.data = data;
  txt_reset_state();
  // Text bytes read before the list belong to no character of it.
  int32_t n = 0;
  gro_take_text(&n);
  for (int c : {kFont, kSize, kHSize, kKern, kColour, kSpaceWidth, kPaintMode, kSlant, kSetX, kSetY, kSect, kEndSect})
    table[c] = OnState;
  table[kIndex] = OnIndex;
  table[kSet] = OnSet;
  table[kRule] = OnRule;
  table[kText] = OnText;
  table[kEndText] = OnEndText;
}

void GROTXT_decoder_end() {
  if (gD.active) Flush();
  gD = Decoder{};
}

int GROTXT_decoding_marked() { return gD.marked ? 1 : 0; }

// ---------------------------------------------------------------- inline images
namespace {

constexpr size_t kImagesMax = 254;
struct ImageEntry {
  std::string name;
  OBJ* def;
};
std::vector<ImageEntry>& Images() {
  static std::vector<ImageEntry> images;
  return images;
}

// A released definition leaves the table (its id and the later ones are then gone: texts read
// afterwards number their images afresh).
void OnRecordReleased(void* record) {
  std::vector<ImageEntry>& images = Images();
  for (size_t i = 0; i < images.size(); ++i)
    if (images[i].def == record || (images[i].def && LIBDEF_get_contents(images[i].def, 0) == record)) {
      images.resize(i);
      return;
    }
}
void OnRecordsReleased(const KREC_RELEASED* records, std::size_t count) {
  for (std::size_t i = 0; i < count && !Images().empty(); ++i) OnRecordReleased(records[i].record);
}

void EnsureHandler() {
  static bool registered = false;
  if (registered) return;
  KREC_add_release_listener(&OnRecordReleased, &OnRecordsReleased);
  registered = true;
}

// The library definition of the document that holds a CT definition of the file, or null.
OBJ* FindImage(OBJ* doc, const char* path) {
  OBJ* group = doc ? LIBDEF_document_container(doc) : nullptr;
  for (OBJ* d = group ? OBJ_first_child(group) : nullptr; d; d = d->next) {
    if (!OBJ_is_libdef(d)) continue;
    OBJ* contents = LIBDEF_get_contents(d, 0);
    if (contents && OBJ_is_ctdef(contents)) {
      const char* file = CTDEF_get_filename(contents);
      if (file && std::strcmp(file, path) == 0) return d;
    }
  }
  return nullptr;
}

}  // namespace

namespace {

// The name resolved relative to a folder by the path layer: an empty folder, an absolute name
// or a name with a logical device of its own takes the name as given. The layer keeps every
// folder part of the name, ".." included.
bool FindIn(char* out, const char* folder, const char* name) {
  char joined[kPFS_PathMax];
  const char* candidate = name;
  if (folder && *folder && name[0] != '/' && !(fdb_spec_parts(name) & 2)) {
    if (!PFS_concat(joined, folder, name)) return false;
    candidate = joined;
  }
  return PFS_find_file(out, candidate, nullptr) != 0;
}

// The kernel's load mode off for the time of a side load, put back on every way out.
class LoadModeOff {
 public:
  LoadModeOff() : previous_(KRN_set_load_mode(0)) {}
  ~LoadModeOff() { KRN_set_load_mode(previous_); }
  LoadModeOff(const LoadModeOff&) = delete;
  LoadModeOff& operator=(const LoadModeOff&) = delete;

 private:
  int previous_;
};

// A new library definition of the document over the CT definition of the file (access mode 3),
// named by the file's name and type; null when the image cannot be loaded.
OBJ* NewImageDefinition(OBJ* doc, const char* path) {
  const LoadModeOff off;
  OBJ* ct = CTDEF_load_unlisted(path, 0);
  if (!ct) return nullptr;
  CTDEF_set_access(ct, 3);
  OBJ* def = nullptr;
  try {
    def = LIBDEF_new(ct);
  } catch (...) {
    OBJ_delete(&ct);
    throw;
  }
  char label[kPFS_PathMax] = {};
  FileNameGetNameType(path, label);
  OBJ_set_name_if_unset(def, label);
  LIBDEF_insert_for(def, doc);
  return def;
}

}  // namespace

int txt_image_filename2id(const char* name, int search) {
  if (!name || !*name) return 0;
  EnsureHandler();
  std::vector<ImageEntry>& images = Images();
  for (size_t i = 0; i < images.size(); ++i)
    if (strcasecmp(images[i].name.c_str(), name) == 0) return static_cast<int>(i + 1);
  char path[kPFS_FoundPathMax] = {};
  if (search && IO_search_mode()) {
    // The path layer's search: the name as given, then its name and type in the search folders
    // (and beside the current folder).
    const char* current = IO_current_folder();
    if (PFS_search_file(path, name, *current ? current : nullptr) == kPFS_NotFound) {
      errno = ENOENT;
      if (const KRN_FileErrorReporter report = KRN_get_file_error_reporter())
        report(name);
      else if (!LWQ_MessagesSuppressed())
        QX_MessageWarning("ERROR-FILE IO ERROR [%d] %s %s", ENOENT, name, std::strerror(ENOENT));
      return 0;
    }
  } else {
    const char* current = IO_current_folder();
    const char* second = IO_second_folder();
    if (std::strlen(name) >= static_cast<size_t>(kPFS_PathMax)) return 0;
    if (!FindIn(path, current, name) && (std::strcmp(second, current) == 0 || !FindIn(path, second, name))) return 0;
  }
  if (images.size() >= kImagesMax) {
    msg_printf("txt_image_filename2id : Too much images in the text.\n");
    return 0;
  }
  OBJ* doc = KRN_current_document();
  if (!doc) return 0;  // the definitions belong to the document's library
  OBJ* def = FindImage(doc, path);
  if (!def) def = NewImageDefinition(doc, path);
  if (!def) return 0;
  images.push_back({name, def});
  return static_cast<int>(images.size());
}

OBJ* txt_image_object(int id) {
  const std::vector<ImageEntry>& images = Images();
  return id >= 1 && static_cast<size_t>(id) <= images.size() ? images[size_t(id) - 1].def : nullptr;
}

const char* txt_image_filename(int id) {
  const std::vector<ImageEntry>& images = Images();
  return id >= 1 && static_cast<size_t>(id) <= images.size() ? images[size_t(id) - 1].name.c_str() : nullptr;
}

namespace {
// The reference point of an inline image's CT definition (millimetres), the origin for others.
LWQ_FPoint ReferencePoint(OBJ* def) {
  if (OBJ* ct = LIBDEF_get_contents(def, 0); ct && OBJ_is_ctdef(ct)) return {CTDEF_of(ct)->ref_x, CTDEF_of(ct)->ref_y};
  return {0, 0};
}
}  // namespace

int txt_image_box(int id, double y0, double x0, double scale, double box[4]) {
  OBJ* def = txt_image_object(id);
  if (!def || !box) return 0;
  LWQ_FBox b;
  BOX_get_bbox(&b, def);
  if (!(b.xmin <= b.xmax && b.ymin <= b.ymax)) return 0;
  const LWQ_FPoint ref = ReferencePoint(def);
  const double rx = ref.x, ry = ref.y;
  const double k = scale / 25.4;
  box[0] = x0 + (b.xmin - rx) * k;
  box[1] = x0 + (b.xmax - rx) * k;
  box[2] = y0 + (b.ymin - ry) * k;
  box[3] = y0 + (b.ymax - ry) * k;
  return 1;
}

int txt_image_place(int id, double y0, double x0, double scale, OBJ** instance, LWQ_TMatrix* matrix) {
  OBJ* def = txt_image_object(id);
  if (!def) return 0;
  const double k = scale / 25.4;
  const LWQ_FPoint o = FONTD_map_point({static_cast<float>(x0), static_cast<float>(y0)});
  const LWQ_FPoint u = FONTD_map_point({static_cast<float>(x0 + k), static_cast<float>(y0)});
  const LWQ_FPoint v = FONTD_map_point({static_cast<float>(x0), static_cast<float>(y0 + k)});
  LWQ_TMatrix m;
  m.a = u.x - o.x;
  m.b = u.y - o.y;
  m.c = v.x - o.x;
  m.d = v.y - o.y;
  // The image's reference point goes to (x0, y0), where txt_image_box puts it: the image
  // stands on the text's line as its box says.
  const LWQ_FPoint ref = ReferencePoint(def);
  m.tx = o.x - (m.a * ref.x + m.c * ref.y);
  m.ty = o.y - (m.b * ref.x + m.d * ref.y);
  if (matrix) *matrix = m;
  if (!instance) return 1;
  *instance = REFOBJ_new(&m, def);
  if (!*instance) return 0;
  OBJ_set_separation_mask(*instance, -1);
  return 1;
}

int txt_image_count() { return static_cast<int>(Images().size()); }

void txt_image_reset() { Images().clear(); }

// ---------------------------------------------------------------- text objects in GRO output

namespace {

constexpr double kUnit = 25.4 / 7200.0;
enum : int { kCharMode = 12 };

// Level 4 and above: a section under the matrix (c_sect, c_xfrm in the file's units: the
// translation at the output's resolution), ended by c_esect.
void PushMatrix(const LWQ_TMatrix& m) {
  const double t[6] = {m.tx, m.ty, m.a, m.b, m.c, m.d};
  GRS_push_matrix(t);
}
void PopMatrix() { GRS_pop_matrix(); }

// Level 3 and below: a positioned group (c_sect with V and H in device dots and the angle in
// 1/128 degree), ended by c_esect.
void Position(double y, double x, double degrees) {
  const int32_t v[3] = {static_cast<int32_t>(std::lround(y)), static_cast<int32_t>(std::lround(x)),
                        static_cast<int32_t>(std::lround(degrees * 128))};
  gro_univ(kSect, v, 3);
}
void EndGroup() { gro_univ(kEndSect, nullptr, 0); }

// A character written alone: its font, sizes and slant, its colour (an index above 0) and its
// paint mode (with PMODE output on) whatever the state holds.
void WriteWholeState(const TXT_ITEM* it) {
  if (it->font != 0) {
    gS.font = gS.metrics_font = it->font;
    Put(kFont, gro_font_number(it->font, 1));
    gS.vsize = gS.hsize = it->vs;
    Put(kSize, it->vs);
    gS.hsize = it->hs;
    Put(kHSize, it->hs);
    gS.slant = SlantUnits(it->sl);
    Put(kSlant, gS.slant);
  }
  const int32_t colour = PaintIndex(it);
  if (colour > 0) {
    gS.colour = colour;
    Put(kColour, colour);
  }
  if (gPmodeOutput) {
    gS.pmode = it->blend;
    Put(kPaintMode, it->blend);
  }
}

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
  PutMarkedText();
  Put(kCharMode, 8);
}

void EndBlock(const Output& out) {
  Put(kCharMode, 0);
  gro_univ(kEndText, nullptr, 0);
  CloseTransform(out);
}

}  // namespace

void GROTXT_begin_placement(const LWQ_TMatrix* matrix, double dpi, int level) {
  BeginBlock(Output{dpi, level}, *matrix, true);
  GROTXT_reset();
}

void GROTXT_end_placement(double dpi, int level) { EndBlock(Output{dpi, level}); }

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
      WriteWholeState(&local);
      txt_put_char(&local);
      EndBlock(out);
    }
    if (open) EndBlock(out);
  }
  GROTXT_set_blend_codes(old);
  if (copy) OBJ_delete(&copy);
  return 1;
}

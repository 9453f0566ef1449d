// Pattern fills, transparent pattern forms and the reuse of symbols and grid copies.
#include "aiodl/aiodl_pattern.h"

#include <cmath>
#include <cstring>

#include "aiodl/aiodl_object.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_keys.h"
#include "vuro/array_baseclass.h"
#include "zrw_aipath.h"
#include "zrw_suites.h"

namespace {

constexpr const char* kSource = "aiodl_pattern";
constexpr int32_t kLevelError = 3;
constexpr double kColourTolerance = 0.001;

const AIRealMatrix kIdentity{1, 0, 0, 1, 0, 0};

// Row-vector products: Concat(a, b) applies a first, then b.
AIRealMatrix Concat(const AIRealMatrix& a, const AIRealMatrix& b) {
  return AIRealMatrix{a.a * b.a + a.b * b.c, a.a * b.b + a.b * b.d,          a.c * b.a + a.d * b.c,
                      a.c * b.b + a.d * b.d, a.tx * b.a + a.ty * b.c + b.tx, a.tx * b.b + a.ty * b.d + b.ty};
}
bool Invert(AIRealMatrix* m) {
  const double det = m->a * m->d - m->b * m->c;
  if (det == 0 || !std::isfinite(det)) return false;
  const AIRealMatrix r{m->d / det, -m->b / det, -m->c / det, m->a / det, 0, 0};
  AIRealMatrix out = r;
  out.tx = -(m->tx * r.a + m->ty * r.c);
  out.ty = -(m->tx * r.b + m->ty * r.d);
  *m = out;
  return true;
}
AIRealPoint Apply(const AIRealMatrix& m, double x, double y) {
  return AIRealPoint{m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty};
}
AIRealMatrix Translate(double x, double y) { return AIRealMatrix{1, 0, 0, 1, x, y}; }
void ToArray6(const AIRealMatrix& m, double out[6]) {
  out[0] = m.a, out[1] = m.b, out[2] = m.c, out[3] = m.d, out[4] = m.tx, out[5] = m.ty;
}
void Xfrm(ODL_TBase* out, const AIRealMatrix& m) {
  double v[6];
  ToArray6(m, v);
  out->Xfrm(v);
}

ASInt16 TypeOf(AIArtHandle art) {
  ASInt16 type = -1;
  if (!art || !sAIArtSuite || sAIArtSuite->GetArtType(art, &type) != kNoErr) return -1;
  return type;
}

VURO_Object* NumberArray(const double* values, int count) {
  VURO_Object* array = VURO_New(VURO_ArrayClass());
  if (!array) return nullptr;
  for (int i = 0; i < count; ++i) VURO_ArPutDoubleAt(array, values[i], -2);
  return array;
}
bool PutArray(VURO_Object* d, const char* key, const double* values, int count) {
  VURO_Object* array = NumberArray(values, count);
  if (!array) return false;
  if (VURO_DiPutStringKey(d, array, kVURO_ObjectCopy, key) == 0) return true;
  VURO_Destruct(array);
  return false;
}
bool PutReal(VURO_Object* d, const char* key, double value) {
  return VURO_DiPutStringKey(d, &value, kVURO_Double, key) == 0;
}
bool PutInt(VURO_Object* d, const char* key, int32_t value) {
  return VURO_DiPutStringKey(d, &value, kVURO_Integer, key) == 0;
}
bool PutBool(VURO_Object* d, const char* key, bool on) {
  const int32_t value = on ? 1 : 0;
  return VURO_DiPutStringKey(d, &value, kVURO_Boolean, key) == 0;
}

// The tile as left, lower, right, upper.
void Normalise(const AIRealRect& r, double out[4]) {
  out[0] = r.left;
  out[1] = std::min(r.top, r.bottom);
  out[2] = r.right;
  out[3] = std::max(r.top, r.bottom);
}

bool NoneColour(const AIColor& c) { return c.kind == kNoneColor; }
AIColor MakeNone() {
  AIColor none{};
  none.kind = kNoneColor;
  return none;
}

// The definition art of a pattern or symbol must be a group: anything else is the document's
// fault, reported, and that art is left out (the export goes on).
bool RequireGroup(ODLP_TAI* exporter, AIArtHandle art, const char* code, const char* what) {
  const ASInt16 type = TypeOf(art);
  if (type == kGroupArt) return true;
  exporter->Report(kSource, __LINE__, kLevelError, code, "The art of %s is not a group (type %d) and is left out", what,
                   int(type));
  return false;
}

// The symbol's name in UTF-8, empty when it cannot be read.
std::string SymbolName(AIPatternHandle symbol) {
  if (!sAISymbolSuite || !sAISymbolSuite->GetSymbolPatternName) return "";
  ai::UnicodeString name;
  if (sAISymbolSuite->GetSymbolPatternName(symbol, name) != kNoErr) return "";
  return name.as_UTF8();
}

// "AI Dynamic Symbol Suite", looked for once per process.
const AIDynamicSymbolSuite* DynamicSymbols() {
  static bool looked = false;
  static const AIDynamicSymbolSuite* suite = nullptr;
  if (!looked) {
    looked = true;
    const void* block = nullptr;
    if (sSPBasicSuite && sSPBasicSuite->AcquireSuite(kAIDynamicSymbolSuite, 1, &block) == kNoErr && block)
      suite = static_cast<const AIDynamicSymbolSuite*>(block);  // held for the process
  }
  return suite;
}

// A text and a real of the art's host dictionary.
bool ArtString(AIArtHandle art, const char* key, std::string* out) {
  AIDictionaryRef dict = nullptr;
  if (!art || !sAIArtSuite || !sAIDictionarySuite || sAIArtSuite->GetDictionary(art, &dict) != kNoErr || !dict)
    return false;
  const char* text = nullptr;
  const bool ok = sAIDictionarySuite->GetStringEntry(dict, sAIDictionarySuite->Key(key), &text) == kNoErr && text;
  if (ok) *out = text;
  sAIDictionarySuite->Release(dict);
  return ok;
}
double ArtReal(AIArtHandle art, const char* key, double fallback) {
  AIDictionaryRef dict = nullptr;
  if (!art || !sAIArtSuite || !sAIDictionarySuite || sAIArtSuite->GetDictionary(art, &dict) != kNoErr || !dict)
    return fallback;
  AIReal value = fallback;
  if (sAIDictionarySuite->GetRealEntry(dict, sAIDictionarySuite->Key(key), &value) != kNoErr) value = fallback;
  sAIDictionarySuite->Release(dict);
  return value;
}

// The pattern art flattened: a copy in an art set, flattened by the host into an empty
// temporary group, the group's handle. Null when the host cannot flatten (no flattener, a copy
// that cannot be made, a failed flattening): the art then goes out as it is.
ODLPAI_CopyHandle FlattenPatternArt(AIArtHandle art) {
  if (!sAIMaskFlattenerSuite || !sAIMaskFlattenerSuite->FlattenArt || !sAIArtSetSuite) return nullptr;
  struct Holds {
    ODLPAI_CopyHandle copy = nullptr, group = nullptr;
    AIArtSet set = nullptr;
    ~Holds() {
      if (set) sAIArtSetSuite->DisposeArtSet(&set);
      ReleaseHandle(copy);
      ReleaseHandle(group);
    }
  } h;
  h.copy = MakeTemporaryCopy(art);
  h.group = MakeTemporaryCopy(nullptr);
  if (!h.copy || !h.group) return nullptr;
  if (sAIArtSetSuite->NewArtSet(&h.set) != kNoErr || !h.set) return nullptr;
  if (sAIArtSetSuite->AddArtToArtSet(h.set, HandleArt(h.copy)) != kNoErr) return nullptr;
  AIFlatteningOptions options{};
  options.flags = 0x210;
  options.balance = 100;
  options.rasterResolution = 300;
  options.meshResolution = 300;
  if (sAIMaskFlattenerSuite->FlattenArt(h.set, &options, kPlaceInsideOnTop, HandleArt(h.group)) != kNoErr)
    return nullptr;
  ODLPAI_CopyHandle group = h.group;
  h.group = nullptr;
  return group;
}

}  // namespace

bool ColoursMatch(const AIColor& c, AIColor* colour) {
  if (c.kind == kNoneColor) return true;
  if (c.kind != kGrayColor && c.kind != kFourColor) return false;
  if (colour->kind == kNoneColor) {
    *colour = c;
    return true;
  }
  if (c.kind != colour->kind) return false;
  if (c.kind == kGrayColor) return std::fabs(c.c.g.gray - colour->c.g.gray) < kColourTolerance;
  const AIFourColorStyle &a = c.c.f, &b = colour->c.f;
  return std::fabs(a.cyan - b.cyan) < kColourTolerance && std::fabs(a.magenta - b.magenta) < kColourTolerance &&
         std::fabs(a.yellow - b.yellow) < kColourTolerance && std::fabs(a.black - b.black) < kColourTolerance;
}

bool ArtIsSingleColour(AIArtHandle art, AIColor* colour) {
  if (!art || !colour) return false;
  if (sAIBlendStyleSuite && (sAIBlendStyleSuite->GetOpacity(art) < 1 || sAIBlendStyleSuite->GetBlendingMode(art) != 0))
    return false;
  AIArtHandle styled = nullptr;
  if (sAIArtStyleSuite && sAIArtStyleSuite->GetStyledArt(art, &styled) == kNoErr && styled && styled != art)
    return ArtIsSingleColour(styled, colour);
  switch (TypeOf(art)) {
    case kGroupArt:
    case kChartArt: {
      AIArtHandle child = nullptr;
      AIErr error = sAIArtSuite->GetArtFirstChild(art, &child);
      while (error == kNoErr && child) {
        if (!ArtIsSingleColour(child, colour)) return false;
        error = sAIArtSuite->GetArtSibling(child, &child);
      }
      return true;
    }
    case kPathArt:
    case kCompoundPathArt: {
      AIPathStyle style{};
      if (ZRW_AIPath(art).GetPathStyle(&style, nullptr, false) != kNoErr) return true;
      if (style.fillPaint && !ColoursMatch(style.fill.color, colour)) return false;
      if (style.strokePaint && !ColoursMatch(style.stroke.color, colour)) return false;
      return true;
    }
    case kPluginArt: {
      AIArtHandle result = nullptr;
      if (!sAIPluginGroupSuite || sAIPluginGroupSuite->GetPluginArtResultArt(art, &result) != kNoErr || !result)
        return false;
      return ArtIsSingleColour(result, colour);
    }
    default:
      return false;
  }
}

bool ArtHasTransparency(ODLP_TAI* exporter, AIArtHandle art) {
  if (!art) return false;
  if (GetTransparencyFlags(exporter, art) != 0) return true;
  const ASInt16 type = TypeOf(art);
  if (type != kGroupArt && type != kChartArt) return false;
  AIArtHandle child = nullptr;
  AIErr error = sAIArtSuite->GetArtFirstChild(art, &child);
  while (error == kNoErr && child) {
    if (ArtHasTransparency(exporter, child)) return true;
    error = sAIArtSuite->GetArtSibling(child, &child);
  }
  return false;
}

bool ClipPatternTile(ODLP_TAI* exporter, const AIRealRect& tile, const AIRealRect& artBounds, const AIRealMatrix& f) {
  if (!exporter || !exporter->Options().expandPatterns) return false;
  double box[4];
  Normalise(tile, box);
  auto inside = [&box](const AIRealPoint& p) {
    return p.h >= box[0] && p.h <= box[2] && p.v >= box[1] && p.v <= box[3];
  };
  if (inside(Apply(f, artBounds.left, artBounds.top)) && inside(Apply(f, artBounds.right, artBounds.bottom)))
    return false;
  ODL_TBase* out = exporter->Current();
  if (!out) return false;
  LineartHints hints{};
  hints.consume = ODL_CONSUME_NZW_CLIP;
  hints.reuse = ODL_REUSE_NEVER;
  if (out->ObjectLineart(0, 0, 0, &hints) < 0) return false;
  // The tile's rectangle, from its left and bottom edges round to its left and top.
  out->Moveto(tile.left, tile.bottom);
  out->Lineto(tile.right, tile.bottom);
  out->Lineto(tile.right, tile.top);
  out->Lineto(tile.left, tile.top);
  out->ClosePath();
  out->NZWClip();
  return true;
}

AIRealMatrix AlignPatternPhase(const AIRealMatrix& t, const AIRealRect& tile, const AIRealMatrix* stackTop) {
  const double w = tile.right - tile.left, h = tile.bottom - tile.top;
  AIRealPoint o{0, 0};
  if (stackTop) {
    o = AIRealPoint{stackTop->tx, -stackTop->ty};
  } else if (sAIHardSoftSuite) {
    const AIRealPoint zero{0, 0};
    if (sAIHardSoftSuite->AIRealPointHarden(&zero, &o) != kNoErr) o = zero;
  }
  // A tile without extent has no phase to align: the transform's own linear part.
  AIRealMatrix r{t.a, -t.b, -t.c, t.d, 0, 0};
  if (w == 0 || h == 0) return r;
  const AIRealPoint p{o.h - std::floor(o.h / w) * w - w, o.v - std::floor(o.v / h) * h - h};
  AIRealMatrix shifted = Concat(Translate(p.h, p.v), t);
  if (!Invert(&shifted)) return r;
  AIRealPoint q = Apply(shifted, o.h, o.v);
  q = AIRealPoint{q.h - std::floor(q.h / w) * w, q.v - std::floor(q.v / h) * h};
  const AIRealPoint qq = Apply(r, q.h, h - q.v);
  const AIRealPoint b = Apply(r, tile.left, tile.top);
  r.tx = -qq.h - b.h;
  r.ty = -qq.v - b.v;
  return r;
}

int32_t SetPatternColour(ODLP_TAI* exporter, const AIColor& colour, int32_t index) {
  ODL_TBase* out = exporter ? exporter->Current() : nullptr;
  if (!out) return 0;
  out->SetProcColor(0);
  exporter->Colors().SetHostColor(index, colour, false);
  return 0;
}

int32_t DefinePatternFill(int32_t index, ODLP_TAI* exporter, const AIPatternStyle& pattern, uint32_t* idOut) {
  uint32_t dummy = 0;
  uint32_t& id = idOut ? *idOut : dummy;
  id = 0;
  ODL_TBase* out = exporter ? exporter->Current() : nullptr;
  if (!out) return 0;
  ODLPAI_RepeatState& state = exporter->Repeats();
  state.lastPatternId = 0;
  auto use = [&](uint32_t procId, const AIColor& colour) {
    out->SetProcColor(procId);
    if (!NoneColour(colour)) exporter->Colors().SetHostColor(index, colour, false);
    id = procId;
    state.lastPatternId = procId;
  };
  // 1. A procedure defined for this pattern and transform.
  for (const ODLPAI_PatternCacheEntry& entry : state.patterns) {
    if (entry.style.pattern != pattern.pattern ||
        std::memcmp(&entry.style.transform, &pattern.transform, sizeof(AIRealMatrix)) != 0)
      continue;
    if (entry.id == 0) break;
    use(entry.id, entry.colour);
    return 0;
  }
  if (!sAIPatternSuite) return 0;
  // 2. The pattern's art, a group.
  AIArtHandle art = nullptr;
  if (AIErr error = sAIPatternSuite->GetPatternArt(pattern.pattern, &art)) return error;
  if (!RequireGroup(exporter, art, "925", "a pattern")) return 0;
  // 3. The tile.
  AIRealRect tile{0, 0, 0, 0};
  if (AIErr error = sAIPatternSuite->GetPatternTileBounds(pattern.pattern, &tile)) return error;
  double bbox[4];
  Normalise(tile, bbox);
  // 4. The flip from art to pattern space.
  AIRealMatrix f{1, 0, 0, -1, 0, 0};
  if (sAIHardSoftSuite) sAIHardSoftSuite->AIRealMatrixSoften(&f);
  if (!Invert(&f)) f = AIRealMatrix{1, 0, 0, -1, 0, 0};
  // 5. The pattern matrix: the style's scale, then the phase, moved to the page origin.
  const AIRealMatrix scale{pattern.scale.h / 100, 0, 0, pattern.scale.v / 100, 0, 0};
  const AIRealMatrix* top = state.symbolMatrices.empty() ? nullptr : &state.symbolMatrices.back();
  AIRealMatrix m = Concat(scale, AlignPatternPhase(pattern.transform, tile, top));
  const double* origin = exporter->PageTranslation();
  m.tx += origin[0];
  m.ty += origin[1];
  VURO_Object* dict = VURO_New(VURO_DictClass());
  if (!dict) return 0;
  double matrix[6];
  ToArray6(m, matrix);
  const bool filled = PutArray(dict, ODL_PROC_KEY_BBOX, bbox, 4) && PutArray(dict, ODL_PROC_KEY_MATRIX, matrix, 6) &&
                      PutReal(dict, ODL_PROC_KEY_XSTEP, tile.right - tile.left) &&
                      PutReal(dict, ODL_PROC_KEY_YSTEP, tile.bottom - tile.top) &&
                      PutInt(dict, ODL_PROC_KEY_TILINGTYPE, 4);
  if (!filled) {
    VURO_Destruct(dict);
    return 0;
  }
  // 6. Art of at most one grey or four-colour colour makes it an uncoloured pattern (art that
  // paints nothing too: it has no colour to give).
  AIColor colour = MakeNone();
  const bool uncoloured = ArtIsSingleColour(art, &colour);
  if (!uncoloured) colour = MakeNone();
  // 7. The procedure.
  ODL_TBase* body = nullptr;
  const uint32_t procId = out->GblDefProc(uncoloured ? ODL_PROC_UNCOLOREDPATTERN : ODL_PROC_PATTERN, dict, &body);
  VURO_Destruct(dict);
  if (procId == 0) {
    ODL_ConsumerRelease(body);
    return 0;
  }
  if (!body) body = ODL_ConsumerAddRef(out);
  exporter->PushConsumer(body);
  // The cells declare their colorants and screens in a scope of their own, so that the
  // procedure replays alike wherever it is executed.
  exporter->Colors().PushColorantScope();
  {
    // The definition ends however its contents end (a cancellation unwinds through here).
    struct End {
      ODLP_TAI* exporter;
      uint32_t id;
      bool clipped = false;
      ~End() {
        exporter->Colors().PopColorantScope();
        if (ODL_TBase* b = exporter->Current()) {
          if (clipped) b->PopClip();
          b->EndGblDefProc(id);
        }
        exporter->PopConsumer();
      }
    } end{exporter, procId};
    AIRealRect bounds{0, 0, 0, 0};
    sAIArtSuite->GetArtBounds(art, &bounds);
    end.clipped = ClipPatternTile(exporter, tile, bounds, f);
    Xfrm(exporter->Current(), f);
    // Expanded patterns are painted cell by cell without the transparency their art asks
    // for: transparent art goes out flattened.
    ODLPAI_CopyHandle flattened =
        exporter->Options().expandPatterns && ArtHasTransparency(exporter, art) ? FlattenPatternArt(art) : nullptr;
    ExportGroupArt(exporter, flattened ? HandleArt(flattened) : art, false, nullptr);
    ReleaseHandle(flattened);
  }
  state.patterns.push_front(ODLPAI_PatternCacheEntry{procId, pattern, colour});
  // 8. Paint with it.
  use(procId, colour);
  return 0;
}

uint32_t OpenTransparentPatternForm(ODLP_TAI* exporter, AIArtHandle art) {
  ODL_TBase* out = exporter ? exporter->Current() : nullptr;
  if (!out || !art || !sAIBlendStyleSuite) return 0;
  if (sAIBlendStyleSuite->GetBlendingMode(art) == 0 && sAIBlendStyleSuite->GetOpacity(art) >= 1) return 0;
  AIRealRect bounds{0, 0, 0, 0};
  sAIArtSuite->GetArtBounds(art, &bounds);
  VURO_Object* dict = VURO_New(VURO_DictClass());
  VURO_Object* group = VURO_New(VURO_DictClass());
  if (!dict || !group) {
    if (dict) VURO_Destruct(dict);
    if (group) VURO_Destruct(group);
    return 0;
  }
  const double box[4] = {bounds.left, bounds.bottom, bounds.right, bounds.top};
  bool filled = VURO_DiPutStringKey(group, "DeviceCMYK", kVURO_StringCopy, "CS") == 0 && PutBool(group, "I", false) &&
                PutBool(group, "K", false) && PutArray(dict, ODL_PROC_KEY_BBOX, box, 4);
  if (filled && VURO_DiPutStringKey(dict, group, kVURO_ObjectCopy, "Group") == 0)
    group = nullptr;
  else
    filled = false;
  if (group) VURO_Destruct(group);
  if (!filled) {
    VURO_Destruct(dict);
    return 0;
  }
  ODL_TBase* body = nullptr;
  const uint32_t id = out->GblDefProc(ODL_PROC_FORM, dict, &body);
  VURO_Destruct(dict);
  if (id == 0) {
    ODL_ConsumerRelease(body);
    return 0;
  }
  exporter->PushConsumer(body ? body : ODL_ConsumerAddRef(out));
  return id;
}

int32_t ExportSymbolArt(ODLP_TAI* exporter, AIArtHandle art, VURO_Object* privateDictionary) {
  struct Hold {
    VURO_Object* dictionary;
    ~Hold() {
      if (dictionary) VURO_Destruct(dictionary);
    }
  } hold{privateDictionary};
  ODL_TBase* out = exporter ? exporter->Current() : nullptr;
  if (!out || !art) return 0;
  ODLPAI_RepeatState& state = exporter->Repeats();
  const ASInt16 type = TypeOf(art);
  AIArtHandle definition = nullptr;
  AIRealMatrix m1 = kIdentity, m2 = kIdentity;
  double g = 0, e = 0, d = 0, c = 0, f = 0, angle = 0;
  uint32_t id = 0;
  std::string key;
  bool place = false;  // the form is known: go to the placement
  if (type == kSymbolArt) {
    if (const AIDynamicSymbolSuite* dynamic = DynamicSymbols()) {
      AIArtHandle own = nullptr;
      if (dynamic->GetDynamicSymbolArt(art, &own) == kNoErr && own) return ExportArtObject(exporter, own, false);
    }
    if (!sAISymbolSuite) return 0;
    AIPatternHandle symbol = nullptr;
    if (AIErr error = sAISymbolSuite->GetSymbolPatternOfSymbolArt(art, &symbol)) return error;
    if (AIErr error = sAISymbolSuite->GetSymbolPatternArt(symbol, &definition)) return error;
    if (sAISymbolSuite->GetHardTransformOfSymbolArt) sAISymbolSuite->GetHardTransformOfSymbolArt(art, &m1);
    if (sAISymbolSuite->GetSoftTransformOfSymbolArt) sAISymbolSuite->GetSoftTransformOfSymbolArt(art, &m2);
    g = m1.tx - m2.tx;
    e = -m1.ty - m2.ty;
    key = SymbolName(symbol);
    if (!key.empty())
      for (const ODLPAI_SymbolCacheEntry& entry : state.symbols)
        if (entry.key == key) {
          id = entry.id, g = entry.g, e = entry.e;
          place = id != 0;
          break;
        }
  } else if (type == kGroupArt) {
    definition = art;
    // A group marked as grid content without its seed's name is a copy of nothing known: it is
    // never taken for another group's form (nor for an unnamed symbol's).
    const bool named = ArtString(art, "VB_PLS_SuboptimalGridContentForPatternSeed", &key) && !key.empty();
    f = ArtReal(art, "VB_PLS_SuboptimalGridContentRotation", -1);
    AIRealRect bounds{0, 0, 0, 0};
    if (sAIArtSuite->GetArtTransformBounds(art, nullptr, 65, &bounds) != kNoErr) {
      f = 0;  // define at the origin
    } else {
      d = -(bounds.left + bounds.right) / 2;
      c = -(bounds.top + bounds.bottom) / 2;
      const ODLPAI_SymbolCacheEntry* seed = nullptr;
      for (const ODLPAI_SymbolCacheEntry& entry : state.symbols)
        if (named && entry.key == key) {
          seed = &entry;
          break;
        }
      if (seed && seed->id != 0) {
        id = seed->id, g = seed->g, e = seed->e;
        m1.tx = seed->d - d;
        m1.ty = c - seed->c;
        angle = (f - seed->f) * M_PI / 180;
        place = true;
      } else if (HasPatternFill(art)) {
        return -1;
      } else {
        g = d, e = c;
      }
    }
  } else {
    return ODLPAI_Code("!Unk");
  }
  if (!place) {
    // 3. The definition as a form, once.
    if (!RequireGroup(exporter, definition, "928", type == kSymbolArt ? "a symbol" : "a grid seed")) return 0;
    const AIRealMatrix offset = Translate(g, e);
    state.symbolMatrices.push_back(offset);
    struct Pop {
      ODLPAI_RepeatState& state;
      ~Pop() { state.symbolMatrices.pop_back(); }
    } pop{state};
    const bool isolated = sAIBlendStyleSuite && sAIBlendStyleSuite->GetIsolated(definition);
    const bool knockout = sAIBlendStyleSuite && sAIBlendStyleSuite->GetInheritedKnockout(definition) == 1;
    VURO_Object* dictionary = hold.dictionary;
    hold.dictionary = nullptr;
    id = ExportGroupProcedure(exporter, definition, isolated, knockout, dictionary, &offset);
    if (id != 0)
      state.symbols.push_front(ODLPAI_SymbolCacheEntry{id, g, e, type == kSymbolArt ? 0 : d, type == kSymbolArt ? 0 : c,
                                                       type == kSymbolArt ? 0 : f, key});
  }
  // 4. The placement.
  out = exporter->Current();
  out->GstateSave();
  struct Restore {
    ODL_TBase* out;
    ~Restore() { out->GstateRestore(); }
  } restore{out};
  AIRealMatrix q = m2;
  if (angle != 0) {
    AIRealMatrix first = m2;
    first.tx = m1.tx - g;
    first.ty = -e - m1.ty;
    Xfrm(out, first);
    Xfrm(out, AIRealMatrix{std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0});
    q = Translate(g - m1.tx, m1.ty + e);
  }
  Xfrm(out, q);
  Xfrm(out, Translate(m1.tx - m2.tx, -m1.ty - m2.ty));
  Xfrm(out, Translate(-g, -e));
  if (id != 0) {
    exporter->Colors().SetBlendState(art, false);
    out->ExecProc(id, nullptr);
  } else {
    ExportGroupArt(exporter, definition, false, nullptr);
  }
  return 0;
}

void ODLPAI_InstallRepeatExporters() {
  ODLPAI_SetArtExporter(kSymbolArt, ExportSymbolArt);
  ODLPAI_SetGridContentExporter(ExportSymbolArt);
}

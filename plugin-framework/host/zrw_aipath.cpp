// Host art helpers shared by the kernel plug-in and the document exporter: the tagged-layer
// test, dictionary reads of an art object and the path wrapper's style query.
#include "zrw_aipath.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "zrw_suites.h"

ASInt32 ZRW_IsTaggedNonGuideLayer(AILayerHandle layer, AIBoolean* tagged) {
  if (tagged) *tagged = false;
  if (!sAIArtSuite) return kSPSuiteNotFoundError;
  AIArtHandle group = nullptr;
  if (const ASErr e = sAIArtSuite->GetFirstArtOfLayer(layer, &group)) return e;
  if (!sAITagSuite) return kNoErr;
  const void* value = nullptr;
  if (sAITagSuite->GetTag(group, "VUD_CG_LayerType", "string", &value) != kNoErr || !value) return kNoErr;
  const char* text = static_cast<const char*>(value);
  const size_t n = ::strnlen(text, 1024);
  if (tagged && n > 0 && n < 1024 && std::strcmp(text, "ZR_3DGuideLayer") != 0) *tagged = true;
  return kNoErr;
}

namespace {

// The dictionary of the art (or of the current document), released at the end of the scope.
class Dictionary {
 public:
  explicit Dictionary(AIArtHandle art) {
    if (!sAIDictionarySuite) return;
    if (art ? (sAIArtSuite && sAIArtSuite->GetDictionary(art, &ref_) == kNoErr)
            : (sAIDocumentSuite && sAIDocumentSuite->GetDictionary(&ref_) == kNoErr))
      return;
    ref_ = nullptr;
  }
  ~Dictionary() {
    if (ref_) sAIDictionarySuite->Release(ref_);
  }
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  AIDictionaryRef get() const { return ref_; }

 private:
  AIDictionaryRef ref_ = nullptr;
};

}  // namespace

AIReal ZRW_ReadDictReal(AIArtHandle art, const char* key) {
  Dictionary d(art);
  AIReal v = 0;
  if (!d.get() || !key || sAIDictionarySuite->GetRealEntry(d.get(), sAIDictionarySuite->Key(key), &v) != kNoErr)
    return -1;
  return v;
}

ASInt32 ZRW_ReadDictInteger(AIArtHandle art, const char* key) {
  Dictionary d(art);
  ASInt32 v = 0;
  if (!d.get() || !key || sAIDictionarySuite->GetIntegerEntry(d.get(), sAIDictionarySuite->Key(key), &v) != kNoErr)
    return -1;
  return v;
}

std::string ZRW_ReadDictString(AIArtHandle art, const char* key) {
  Dictionary d(art);
  const char* v = nullptr;
  if (!d.get() || !key || sAIDictionarySuite->GetStringEntry(d.get(), sAIDictionarySuite->Key(key), &v) != kNoErr || !v)
    return {};
  const size_t n = ::strnlen(v, 1024);
  return n < 1024 ? std::string(v, n) : std::string();
}

double ZRW_VectorAngle(double x, double y) {
  const double pi = std::acos(-1.0);
  if (x != 0) return std::atan(y / x) + (x < 0 ? pi : 0);
  return y > 0 ? pi / 2 : -pi / 2;
}

namespace {

// a then b, as the host's matrix concatenation.
AIRealMatrix Concat(const AIRealMatrix& a, const AIRealMatrix& b) {
  return AIRealMatrix{a.a * b.a + a.b * b.c, a.a * b.b + a.b * b.d,          a.c * b.a + a.d * b.c,
                      a.c * b.b + a.d * b.d, a.tx * b.a + a.ty * b.c + b.tx, a.tx * b.b + a.ty * b.d + b.ty};
}

// The first transform effect among the style's entries, as the host's parser gives them:
// true with its values when there is one.
bool FindTransformEffect(AIArtStyleHandle artStyle, AIReal values[kAIStyleEffectValueCount]) {
  AIArtStyleParser parser = nullptr;
  if (sAIArtStyleParserSuite->NewParser(&parser) != kNoErr || !parser) return false;
  bool found = false;
  if (sAIArtStyleParserSuite->ParseStyle(parser, artStyle) == kNoErr) {
    const ASInt32 count = sAIArtStyleParserSuite->CountStyleEntries(parser);
    for (ASInt32 i = 0; i < count && !found; ++i) {
      void* entry = nullptr;
      if (sAIArtStyleParserSuite->GetNthStyleEntry(parser, i, &entry) != kNoErr || !entry ||
          !sAIArtStyleParserSuite->IsEffectEntry(entry))
        continue;
      ASInt32 kind = kAIStyleEffectOther;
      // Values the effect does not have stay at the largest real and fail every range test.
      for (int k = 0; k < kAIStyleEffectValueCount; ++k) values[k] = std::numeric_limits<AIReal>::max();
      if (sAIArtStyleParserSuite->GetEffectEntryValues(entry, &kind, values, kAIStyleEffectValueCount) != kNoErr)
        continue;
      found = kind == kAIStyleEffectTransform;
    }
  }
  sAIArtStyleParserSuite->DisposeParser(parser);
  return found;
}

AIRealPoint Centre(const AIRealRect& r) { return AIRealPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

}  // namespace

ASInt32 ZRW_AIPath::GetPathStyle(AIPathStyle* style, AIArtHandle art, bool keep) {
  if (!style) return kBadParameterErr;
  if (!sAIPathStyleSuite) return kSPSuiteNotFoundError;
  AIArtHandle of = art ? art : art_;
  if (const ASErr e = sAIPathStyleSuite->GetPathStyle(of, style, nullptr)) return e;
  // A radial gradient fill of this path's own style may carry a transform effect in the path's
  // art style that moves and scales the gradient; everything else is the host's style as it is.
  if (style->fill.color.kind != kGradient || !sAIGradientSuite || !sAIArtStyleParserSuite || art) return kNoErr;
  ASInt16 gradientType = kLinearGradient;
  if (sAIGradientSuite->GetGradientType(style->fill.color.c.b.gradient, &gradientType) != kNoErr ||
      gradientType != kRadialGradient)
    return kNoErr;
  ASInt16 type = kUnknownArt;
  if (!sAIArtSuite || sAIArtSuite->GetArtType(art_, &type) != kNoErr || (type != kPathArt && type != kCompoundPathArt))
    return kNoErr;
  AIArtStyleHandle artStyle = nullptr;
  if (!sAIArtStyleSuite || sAIArtStyleSuite->GetArtStyle(art_, &artStyle) != kNoErr || !artStyle) return kNoErr;

  AIReal v[kAIStyleEffectValueCount];
  if (!FindTransformEffect(artStyle, v)) return kNoErr;
  const bool move = v[0] >= -1000 && v[0] <= 1000 && v[1] >= -1000 && v[1] <= 1000;
  // A vertical scale of 0 would make the gradient matrix infinite: such an effect is ignored
  // like one out of range.
  const bool scale = v[3] >= -100 && v[3] <= 100 && v[3] != 0;
  if (!scale) return kNoErr;

  AIGradientStyle& g = style->fill.color.c.b;
  AIRealMatrix m = Concat(AIRealMatrix{1, 0, 0, 1 / v[3], 0, 0}, g.matrix);
  if (keep || !move) {
    g.matrix = m;
    return kNoErr;
  }

  // Re-centre the gradient on the path: turn the path about the origin by the angle between
  // the gradient's direction and its origin seen from the matrix's translation, move it by its
  // centre, and shift the gradient by how far the centre moved, scaled by the effect's moves.
  AIRealRect bounds{};
  if (sAIArtSuite->GetArtTransformBounds(art_, nullptr, 64, &bounds) != kNoErr || !(bounds.right > bounds.left))
    return kNoErr;
  const double pi = std::acos(-1.0);
  const double direction = ZRW_VectorAngle(std::cos(g.gradientAngle * pi / 180), std::sin(g.gradientAngle * pi / 180));
  const double rotation = direction - ZRW_VectorAngle(g.gradientOrigin.h - m.tx, g.gradientOrigin.v - m.ty);
  const AIRealPoint before = Centre(bounds);
  const AIRealMatrix turn{std::cos(rotation), std::sin(rotation), -std::sin(rotation),
                          std::cos(rotation), before.h,           before.v};
  AIRealRect moved{};
  if (sAIArtSuite->GetArtTransformBounds(art_, &turn, 102, &moved) != kNoErr) return kNoErr;
  const AIRealPoint after = Centre(moved);
  const AIReal dh = (after.h - before.h) * v[0], dv = (after.v - before.v) * v[1];
  if (!std::isfinite(dh) || !std::isfinite(dv)) return kNoErr;
  m.tx += dh;
  m.ty += dv;
  g.matrix = m;
  g.gradientOrigin.h += dh;
  g.gradientOrigin.v += dv;
  return kNoErr;
}

// Charstrings by first byte: 0 a Type 2 charstring and 1 a Type 1 charstring,
// each run as glyph 0 of a small font whose other bytes split into local
// subroutines at every 0xFF; 2 a whole CFF font program. Every glyph is drawn,
// checked and converted; a walk ends (nesting, operands and work are bounded),
// and converted Type 1 charstrings read back as Type 2 without error.
#include <cstdint>
#include <vector>

#include "fontformats/GFCFFFromType1.h"
#include "fuzz_util.h"

namespace {
GFCFFRef Number(int32_t v) {
  GCharBuffer b;
  GFCFFAppendInteger(b, v);
  GHolder<GCharBuffer> h(new GCharBuffer(b), true);
  return GFCFFRef(new GFCFFData(h));
}

void Exercise(GFCFFFontSet& set, int32_t maxGlyphs) {
  GFCFFOutlineBuilder builder(&set);
  int32_t n = std::min(builder.GetGlyphCount(), maxGlyphs);
  for (int32_t g = 0; g < n; ++g) {
    GOutlinePath path;
    double advance = 0;
    GFReport r;
    bool ok = builder.BuildGlyph(g, path, advance, r);
    qxfuzz::Check(ok || r.HasErrors(), "a glyph that fails says why");
  }
  GFCFFCharStringChecker2 checker(&set);
  GFReport checks;
  checker.CheckAll(checks);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20))
    return 0;
  int32_t kind = data[0] % 3;
  const uint8_t* p = data + 1;
  int32_t n = int32_t(size - 1);
  if (kind == 2) {
    GFCFFFontSet set;
    GFReport target;
    GFReportCFF report(&target, &set);
    if (GFCFFReadFontProgram(p, n, set, report))
      Exercise(set, 64);
    return 0;
  }
  // Glyph 0 is the bytes up to the first 0xFF; each following piece is a subroutine.
  std::vector<GCharBuffer> pieces(1);
  for (int32_t i = 0; i < n; ++i) {
    if (p[i] == 0xFF && pieces.size() < 64) {
      pieces.emplace_back();
      continue;
    }
    pieces.back().AppendByte(p[i]);
  }
  GFCFFFontSet set;
  auto* top = new GFCFFDict;
  set.GetTopDictIndex()->AppendDict(GFCFFRef(top));
  std::vector<GCharBuffer> glyphs{pieces[0], pieces[0]};
  top->Set(17, GFCFFRef(new GFCFFIndex(glyphs)), GFCFFDict::kOffset);
  if (kind == 1)
    top->Set(0x0C06, Number(1), GFCFFDict::kInline);
  std::vector<GCharBuffer> subrs(pieces.begin() + 1, pieces.end());
  auto* priv = new GFCFFDict;
  priv->Set(19, GFCFFRef(new GFCFFIndex(subrs)), GFCFFDict::kLocalOffset);
  top->Set(18, GFCFFRef(priv), GFCFFDict::kSizeOffset);
  set.GetGlobalSubrIndex()->SetItems(subrs);
  Exercise(set, 2);
  if (kind == 1) {
    GFCFFCharStringToType2 convertor(&set);
    convertor.SetWeightVector({0.5, 0.5});
    GFReport r;
    if (convertor.ConvertFont(r, false)) {
      GFReport again;
      GFCFFOutlineBuilder builder(&set);
      GOutlinePath path;
      double advance = 0;
      qxfuzz::Check(builder.BuildGlyph(0, path, advance, again), "a converted charstring reads back");
    }
  }
  return 0;
}

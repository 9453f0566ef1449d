// Font and CMap opening from memory: whatever the bytes open as, every query of
// the object answers without a fault.
#include <cstdint>

#include "fontformats/GFCMap.h"
#include "fontformats/GFFont.h"
#include "fontformats/GFLibrary.h"

namespace {
void Exercise(const GFFont& f) {
  int32_t n = f.GetGlyphCount();
  for (int32_t g = 0; g < n && g < 64; ++g) {
    f.GetGlyph(g).GetOutline();
    GBuffer name;
    f.GetGlyphName(g, 0, name);
    GSmallByteString u;
    f.GetGlyphUnicode(g, 0, u);
    double x, y;
    f.GetKerning(g, 1, x, y);
  }
  GStringArray names;
  f.GetNames(names);
  f.GetStemV();
  f.GetStemH();
  f.IsSerif();
  f.GetItalicAngle();
  GFGlyphIndexArray enc;
  f.GetBuiltInEncoding(enc);
  GInStream* s = nullptr;
  GFKindTag tag = nullptr;
  try {
    f.GetFontStream(s, tag);
    GBuffer all;
    s->ReadAll(all);
  } catch (const GException&) {
  }
  delete s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    GFInitialize();
    return true;
  }();
  (void)started;
  try {
    auto* b = new GBuffer(data, int32_t(size));
    GFParsedStream h(b);
    GFParsedStreamImp* imp = h.GetImp();
    if (imp->IsKind(&kGFKindFont)) {
      Exercise(GFFont(h));
    } else if (imp->IsKind(&kGFKindFontCollection)) {
      GFFontCollection c(h);
      for (int32_t i = 0; i < c.GetCount() && i < 4; ++i) {
        try {
          Exercise(c.GetFont(i));
        } catch (const GException&) {
        }
      }
    } else if (imp->IsKind(&kGFKindCMapCID)) {
      GFCMapCID m(h);
      GFCIDArray cids;
      m.TextToCIDs(GBuffer(data, int32_t(size < 64 ? size : 64)), cids);
      GSmallByteString code;
      m.CIDToCode(1, code);
    }
  } catch (const GException&) {
  }
  return 0;
}

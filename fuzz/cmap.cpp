// The CMap parser over any text: the CMap it yields (if any) decodes and maps a
// text made of the input's own bytes, both ways, and a usecmap link to itself is
// refused.
#include <cstdint>

#include "fontformats/GFCMap.h"
#include "fontformats/GFCMapParser.h"
#include "fontformats/GFOpener.h"
#include "fontformats/GFLibrary.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    GFInitialize();
    return true;
  }();
  (void)started;
  GBuffer text(data, int32_t(size));
  GMemoryInStream s(text);
  try {
    GFParsedStreamImp* imp = GFParsedStreamFactory::GetInstance()->GetCMapParser()->Parse(s);
    GFParsedStream h(imp);
    if (!imp) return 0;
    GFCMap m(h);
    GFCodeArray codes;
    m.GetCMapImp()->Decode(GBuffer(data, int32_t(size < 256 ? size : 256)), codes);
    bool refused = false;
    try {
      m.SetUseCMap(m);
    } catch (const GException&) {
      refused = true;
    }
    qxfuzz::Check(refused, "a CMap cannot use itself");
    if (imp->IsKind(&kGFKindCMapCID)) {
      GFCMapCID c(h);
      for (const GSmallByteString& code : codes) {
        int32_t cid = -1;
        if (c.CodeToCID(code, cid)) {
          GSmallByteString back;
          qxfuzz::Check(c.CIDToCode(cid, back), "a mapped CID has a code");
        }
      }
    } else if (imp->IsKind(&kGFKindCMapUnicode)) {
      GFCMapUnicode u(h);
      for (const GSmallByteString& code : codes) {
        // A one-unit target (odd hexadecimal digits give other lengths) leads back to a code.
        GFCode c;
        std::string target;
        if (GFCode::From(code, c) && u.Get()->CodeToUnicode(c, target) && target.size() == 2) {
          GBuffer back;
          uint16_t unit = uint16_t((uint8_t(target[0]) << 8) | uint8_t(target[1]));
          qxfuzz::Check(u.UnicodeToCodeBytes(unit, back), "a mapped unit has a code");
        }
      }
    }
  } catch (const GException&) {
  }
  return 0;
}

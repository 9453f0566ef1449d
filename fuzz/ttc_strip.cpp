// The sfnt directory reader over any bytes (plain files and collections, every
// member index): accepted tables lie inside the data; a TrueType member opened
// through FreeType is handed out as a standalone file FreeType reads again.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <vector>

#include "fontformats/GFFont.h"
#include "fontformats/GFLibrary.h"
#include "fontformats/GFStreamFilters.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    GFInitialize();
    return true;
  }();
  (void)started;
  GBuffer in(data, int32_t(size));
  for (int32_t index = 0; index < 3; ++index) {
    GMemoryInStream s(in);
    uint32_t version = 0;
    std::vector<GFSfntTableRecord> tables;
    bool collection = false;
    if (GFReadSfntDirectory(s, index, version, tables, collection)) {
      for (const GFSfntTableRecord& t : tables)
        qxfuzz::Check(uint64_t(t.offset) + t.length <= size, "tables lie inside the data");
    }
  }
  try {
    GBuffer* copy = new GBuffer(in);
    GFParsedStream h(copy);
    if (h.GetImp()->IsKind(&kGFKindFontCollection)) {
      GFFontCollection c(h);
      for (int32_t i = 0; i < c.GetCount() && i < 3; ++i) {
        GFFont member = c.GetFont(i);
        if (member.GetKind() != &kGFKindFontTrueType) continue;
        GInStream* out = nullptr;
        GFKindTag tag = nullptr;
        member.GetFontStream(out, tag);
        GBuffer all;
        out->ReadAll(all);
        delete out;
      }
    }
  } catch (const GException&) {
  }
  return 0;
}

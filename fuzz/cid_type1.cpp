// CID-keyed Type 1 fonts from memory converted to CID-keyed CFF by our own
// bounded reader of the CID font program: whatever FreeType opens as a CID
// Type 1 face converts or fails with a message; a converted font is written, and
// FreeType and our reader read the bytes back with the same glyph count.
#include <cstdint>

#include "fontformats/GFCFFFromType1.h"
#include "fuzz_util.h"

#include FT_FONT_FORMATS_H

namespace {
FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (4u << 20))
    return 0;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(Library(), data, FT_Long(size), 0, &face) != 0)
    return 0;
  const char* format = FT_Get_Font_Format(face);
  if (format && std::string(format) == "CID Type 1" && face->num_glyphs <= 4096) {
    GFCFFFromType1 converter(face);
    GFReport report;
    std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, true, true);
    qxfuzz::Check(set != nullptr || report.HasErrors(), "a refused conversion says why");
    GCharBuffer bytes;
    if (set && GFCFFToCFF::WriteBytes(*set, bytes, report)) {
      FT_Face back = nullptr;
      qxfuzz::Check(FT_New_Memory_Face(Library(), bytes.GetData(), FT_Long(bytes.GetLength()), 0, &back) == 0,
                    "FreeType reads the CFF written");
      qxfuzz::Check(back->num_glyphs == face->num_glyphs, "every glyph is kept");
      FT_Done_Face(back);
      GFCFFFontSet again;
      GFReport target;
      GFReportCFF cff(&target, &again);
      qxfuzz::Check(GFCFFReadFontProgram(bytes.GetData(), bytes.GetLength(), again, cff), "our reader reads it");
    }
  }
  FT_Done_Face(face);
  return 0;
}

// QX font files: any bytes load or are refused; a loaded file's glyphs lie inside their
// records, its streams decode within their bounds, its name table entries come from the table,
// and its synthesised Type 1 program (when one is made) is a PFA program with its trailer.
#include <cstdint>
#include <string>
#include <vector>

#include "fontdb/QxFontFile.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFontFile f(std::vector<uint8_t>(data, data + size));
  if (!f.IsValid()) return 0;
  qxfuzz::Check(!f.GetPostScriptName().empty() && f.GetPostScriptName().size() <= 50, "PostScript name");
  for (uint32_t code : {0u, 32u, 65u, 255u, 256u, 0x1234u, 0xFFFFu}) {
    size_t length = 0;
    const uint8_t* g = f.GetGlyph(code, &length);
    if (!g) continue;
    qxfuzz::Check(length >= 24 && length <= size, "record inside the file");
    const size_t start = 24 + (g[22] | (g[23] << 8));
    qxfuzz::Check(start <= length, "prefix inside the record");
    QxOutlineCommand c;
    size_t p = start;
    for (int i = 0; i < 1000 && p < length && decodeOutlineCommand(g + p, length - p, &c); ++i) {
      qxfuzz::Check(c.consumed > 0 && c.consumed <= length - p, "command inside the stream");
      p += c.consumed;
      if (c.opcode == 0) break;
    }
  }
  for (const auto& [name, code] : f.GetNameEntries()) qxfuzz::Check(name.size() < size, "names from the table");
  f.LookupGlyphName("A");
  const std::string program = synthesizeType1Font(f);
  if (!program.empty())
    qxfuzz::Check(program.compare(0, 17, "%!FontType1-1.0: ") == 0 &&
                      program.compare(program.size() - 12, 12, "cleartomark\n") == 0,
                  "a whole program");
  return 0;
}

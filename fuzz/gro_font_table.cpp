// Font tables of native files from any bytes: either refused with an empty table, or read with
// every name inside the table; a table read is written and read again to the same names. The
// rest of the input feeds the font information of the table and `ParseFontSpec`, the reader of
// font-description texts.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fontdb/fontdb.h"
#include "libgro/gro_fontinfo.h"
#include "libgro/gro_fonttable.h"
#include "vuro/control_baseclass.h"
#include "libgro/grodispatch.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    ready = true;
    const int32_t one = 1;
    VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
    // No fonts: an empty central folder and no system fonts.
    static std::string dir = qxfuzz::ScratchDir() + "/fonts";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ::setenv("QX_DATA_FONTS", dir.c_str(), 1);
    fontdb_setSystemFonts(0);
    fontdb_setreplacemode(0);
    fontdb_init();
  }
  GRO_FontTable t;
  // The first byte chooses where the table starts in the file.
  const size_t skip = size ? data[0] % 8 : 0;
  const int64_t offset = static_cast<int64_t>(size ? 1 + skip : 0);
  const int64_t length = static_cast<int64_t>(size) - offset;
  if (gro_font_table_read(t, data, size, offset, length, nullptr)) {
    for (size_t i = 1; i <= t.entries.size(); ++i) {
      const GRO_FontEntry& e = t.entries[i - 1];
      if (e.namePosition < 0 || e.nameLength < 0 ||
          static_cast<size_t>(e.namePosition) + static_cast<size_t>(e.nameLength) > t.pool.size())
        std::abort();
      gro_font_lookup(t, static_cast<int32_t>(i), nullptr);
    }
    std::vector<std::string> names;
    for (size_t i = 1; i <= t.entries.size(); ++i) names.push_back(gro_font_table_name(t, static_cast<int32_t>(i)));
    const std::vector<uint8_t> again = gro_font_table_bytes(t);
    GRO_FontTable r;
    if (!gro_font_table_read(r, again.data(), again.size(), 0, static_cast<int64_t>(again.size()), nullptr))
      std::abort();
    if (r.entries.size() != names.size()) std::abort();
    for (size_t i = 1; i <= names.size(); ++i)
      if (gro_font_table_name(r, static_cast<int32_t>(i)) != names[i - 1]) std::abort();
  } else if (!t.entries.empty()) {
    std::abort();
  }
  if (length > 0) {
    GRO_FontInfo info;
    GRO_font_info(data + offset, static_cast<size_t>(length), "/tmp/fuzz_gro_font_table_job", &info);
    if (info.names.size() != info.files.size() || info.names.size() != info.types.size()) std::abort();
    const std::string spec(reinterpret_cast<const char*>(data), size);
    std::string name, file;
    int location, kind;
    ParseFontSpec(spec.c_str(), &name, &file, &location, &kind);
  }
  return 0;
}

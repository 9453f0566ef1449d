// Font specification texts: the parser stays within its field limits, a parsed text is one
// the interface answers without leaving its buffers, and reading one through
// fontdb_findFontStd gives a number, 0 or an error, never a crash.
#include <cstdint>
#include <cstring>
#include <string>

#include "fontdb/FontSpec.h"
#include "fontdb/fontdb.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    fontdb_init();
    started = true;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string spec = text.substr(0, text.find('\0'));
  FontSpecParts parts;
  const int32_t rc = internal_parsespec(spec.c_str(), &parts);
  qxfuzz::Check(rc == 0 || rc == FONTDB_ERR_SPECIFIER || rc == FONTDB_ERR_FONT_UNKNOWN, "parser codes");
  if (rc == 0) {
    qxfuzz::Check(parts.charsetName.size() <= 9 && parts.cmapName.size() <= 49 && parts.locationPath.size() <= 1535 &&
                      parts.name.size() <= 127 && parts.fileName.size() <= 1535 && parts.postScriptName.size() <= 1535,
                  "fields within their limits");
  }
  char info[300];
  fontdb_specInfo(spec.c_str(), info);
  qxfuzz::Check(std::strlen(info) < sizeof info || rc != 0, "description within its buffer");
  FontSpecSummary summary;
  fontdb_specParseInfo(spec.c_str(), &summary);
  int32_t replaced = 0;
  const int32_t n = fontdb_findFontStd(spec.c_str(), "/nonexistent-job/", &replaced);
  qxfuzz::Check(n <= 0, "no font of an empty database is found");
  char error[FONTDB_ERROR_TEXT_SIZE];
  fontdb_getErrorString(n, error);
  qxfuzz::Check(std::strlen(fontdb_getErrorArgument()) < FONTDB_ERROR_ARGUMENT_SIZE, "error argument bounded");
  return 0;
}

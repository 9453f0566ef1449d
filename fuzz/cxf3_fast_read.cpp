// The single-pass CxF3 reader of the ink-book import against the element classes: a document
// the single-pass reader takes must read with the element classes to an equal result.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "ZRCxF_Document.h"
#include "cxf3_core.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ZRCXF_Document fast;
  if (!ZRCXF_ReadDocumentFast(text, fast)) return 0;
  lmx::elmx_error code = 0;
  cc::CxF doc(cc::CxF::ConstructFromString, std::string(text), &code);
  qxfuzz::Check(code == 0, "a document the single-pass reader takes reads with the element classes");
  std::string difference;
  const bool same = ZRCXF_DocumentsEqual(fast, ZRCXF_DocumentFromBinding(doc), &difference);
  if (!same) std::fprintf(stderr, "differs: %s\n", difference.c_str());
  qxfuzz::Check(same, "both readers give the same document");
  return 0;
}

// Fuzz target: a whole PDF file opened (with repair) and its first pages drawn into memory at
// small sizes by the page drawer; every failure must be a library error, never a crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdfdraw/pdf_draw.h"
#include "pdflib/pde.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PDDoc doc = nullptr;
  pdfl::Guard([&] { doc = PDDocOpenFromMemory(data, size, nullptr, nullptr, true); });
  if (!doc) return 0;
  for (ASInt32 index = 0; index < 2; ++index) {
    PDPage page = nullptr;
    pdfl::Guard([&] { page = PDDocAcquirePage(doc, index); });
    if (!page) break;
    pdfl::Guard([&] {
      std::vector<std::uint8_t> rgb;
      std::size_t rowBytes = 0;
      PDFDRAW_RenderPage(page, 48 + index * 13, 40, rgb, rowBytes);
    });
    pdfl::Guard([&] { PDPageRelease(page); });
  }
  pdfl::Guard([&] { PDDocClose(doc); });
  return 0;
}

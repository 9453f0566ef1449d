// Drawing an A4 page at 72 dpi into memory against poppler's page renderer (poppler-cpp) drawing
// the same page of the same open document, both without antialiasing. The page, written once by
// Ghostscript's pdfwrite from a PostScript recipe, is a mixed one: an axial and a radial shading,
// 400 filled curves and 200 stroked rectangles in CMYK, 30 lines of text in three embedded CFF
// fonts (the URW fonts) and a 300 x 300 CMYK image.
// Measured (release build, a shared machine): 15 to 19 ms against poppler's 21 to 30 ms (0.7x to
// 0.9x); callgrind: 132 M instructions a page against poppler's 170 M (0.78x), of ours 23 % the
// image's samples read and unpacked, 27 % the glyphs, 17 % cairo's fills, 11 % the content
// interpretation. Before the drawer kept glyph outlines and converted image pixels by colour
// family it took 130 ms (6x; 538 M instructions, 3.2x): 38 % went to the image's colours (a name
// lookup per colour-space test and a map keyed by vectors per pixel), 14 % to FreeType loading
// every glyph again.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pdfdraw/pdf_draw.h"
#include "pdflib/pde.h"

namespace {

constexpr int kColumns = 595, kRows = 842;  // A4 (595.28 x 841.89 points) at 72 dpi

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()))).string();
}

// The page, written once; "" when Ghostscript is missing or failed.
const std::string& Page() {
  static const std::string path = [] {
    const std::string ps = TempPath("draw-bench.ps"), pdf = TempPath("draw-bench.pdf");
    std::ofstream(ps)
        << "<< /PageSize [595.28 841.89] >> setpagedevice\n"
           "gsave 40 700 515 100 rectclip\n"
           "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [40 0 555 0] /Extend [true true]\n"
           "   /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 [0 0.6 1 0] /N 1 >> >> shfill\n"
           "grestore\n"
           "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [450 560 0 450 560 90] /Extend [false false]\n"
           "   /Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.3 0.6] /N 1 >> >> shfill\n"
           "0 1 399 { /i exch def /x i 20 mod 13 mul 40 add def /y i 20 idiv 17 mul 320 add def\n"
           "  i 7 mod 7 div i 11 mod 11 div i 13 mod 13 div 0.1 setcmykcolor\n"
           "  newpath x y moveto x 20 add y 6 add x 4 add y 14 add x 22 add y 14 add curveto closepath fill\n"
           "  i 2 mod 0 eq { 0 0 0 1 setcmykcolor 0.5 setlinewidth x y 10 8 rectstroke } if } for\n"
           "0 0 0 1 setcmykcolor\n"
           "/faces [/NimbusSans-Regular /NimbusRoman-Bold /NimbusMonoPS-Regular] def\n"
           "0 1 29 { /l exch def faces l 3 mod get findfont 7 scalefont setfont\n"
           "  40 300 l 9 mul sub moveto (The quick brown fox jumps over the lazy dog; 0123456789 AVAWAY fi fl) show\n"
           "} for\n"
           "/W 300 def /N 30000 def /base N string def\n"
           "0 1 N 1 sub { /i exch def base i i 97 mod 2 mul i 4 mod 40 mul add rand 31 and add 255 and put } for\n"
           "/r 0 def\n"
           "gsave 330 40 translate 225 225 scale /DeviceCMYK setcolorspace\n"
           "<< /ImageType 1 /Width W /Height W /BitsPerComponent 8 /Decode [0 1 0 1 0 1 0 1]\n"
           "   /ImageMatrix [W 0 0 W neg 0 W]\n"
           "   /DataSource { base r 7919 mul N W 4 mul sub mod W 4 mul getinterval /r r 1 add def } >> image\n"
           "grestore\n"
           "showpage\n";
    const std::string command =
        "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps + "' >/dev/null 2>&1";
    const bool made = std::system(command.c_str()) == 0;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove(TempPath("draw-bench.ps"), ignored);
      std::filesystem::remove(TempPath("draw-bench.pdf"), ignored);
    });
    return made ? pdf : std::string();
  }();
  return path;
}

void BM_PdfdrawA4PageAt72Dpi(benchmark::State& state) {
  if (Page().empty()) {
    state.SkipWithError("no page (Ghostscript missing?)");
    return;
  }
  ASPathName p = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), Page().c_str(), nullptr);
  PDDoc doc = PDDocOpenEx(p, nullptr, nullptr, nullptr, false);
  ASFileSysReleasePath(nullptr, p);
  std::vector<std::uint8_t> rgb;
  std::size_t rowBytes = 0;
  PDFDRAW_SetTrace(nullptr, nullptr);
  for (auto _ : state) {
    PDPage page = PDDocAcquirePage(doc, 0);
    if (!PDFDRAW_RenderPage(page, kColumns, kRows, rgb, rowBytes)) state.SkipWithError("the page was not drawn");
    benchmark::DoNotOptimize(rgb.data());
    PDPageRelease(page);
  }
  PDDocClose(doc);
  state.counters["reports"] = static_cast<double>(PDFDRAW_TakeReportCount());
}
BENCHMARK(BM_PdfdrawA4PageAt72Dpi)->Unit(benchmark::kMillisecond);

void BM_PopplerA4PageAt72Dpi(benchmark::State& state) {
  if (Page().empty()) {
    state.SkipWithError("no page (Ghostscript missing?)");
    return;
  }
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(Page()));
  if (!doc || !poppler::page_renderer::can_render()) {
    state.SkipWithError("poppler cannot open or render the page");
    return;
  }
  poppler::page_renderer renderer;
  renderer.set_render_hints(0);  // antialiasing off, as the drawer's
  renderer.set_image_format(poppler::image::format_rgb24);
  for (auto _ : state) {
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    poppler::image image = renderer.render_page(page.get(), 72.0, 72.0);
    benchmark::DoNotOptimize(image.const_data());
  }
}
BENCHMARK(BM_PopplerA4PageAt72Dpi)->Unit(benchmark::kMillisecond);

}  // namespace
